// The multi-bus operations: each checks the bus it names, then calls the
// interface operation on it.
#include <utility>

#include "chip/pcit/pcit_interface.h"

namespace {

// Passed together with __LINE__ to the message and error calls below, so a report carries the
// module and the source line it was raised from.
constexpr Pcit_module MOD = PCIT_MOD_MULTIPLE;

// Ignores all its arguments and gives the same answer, 1, for every message. Pcit_MInitQuiet
// installs it.
int quiet_callback(int, const char*, int, const char*)
{
    return 1;
}

// Packs the arguments into an int64_t array and passes op their count and the array. Values have
// no names there, so their order at the call site is the contract with op. Widening follows each
// argument's own type: a uint32_t of 0xFFFFFFFF arrives as 4294967295, an int of -1 arrives as -1.
// The array lives only for the duration of the call, and at least one value is needed, since an
// array cannot be empty.
template <typename... T>
void with_values(Pcit_bus& b, void (*op)(Pcit_bus&, int, const int64_t*), T... values)
{
    const int64_t v[] = {static_cast<int64_t>(values)...};
    op(b, static_cast<int>(sizeof...(T)), v);
}

// A bus without a board has no pull-ups: a control line that no device
// drives any more returns to its idle level here, as the board's undriven
// value returns it, or the next transaction would see the last target's
// DEVSEL and TRDY still asserted.
void pull_up_undriven(Pcit_bus& b)
{
    bool frame = false, irdy = false, lock = false, trdy = false, stop = false, devsel = false, perr = false;
    // One enabled driver anywhere on the bus is enough to keep a line. PERR can be driven from
    // either the master or the slave side of a device, so it collects both enables.
    for (const Pcit_device& d : b.dev) {
        frame = frame || d.m.en_FRAME;
        irdy = irdy || d.m.en_IRDY;
        lock = lock || d.m.en_LOCK;
        trdy = trdy || d.s.en_TRDY;
        stop = stop || d.s.en_STOP;
        devsel = devsel || d.s.en_DEVSEL;
        perr = perr || d.m.en_PERR || d.s.en_PERR;
    }
    Pcit_pins& p = b.pins;
    // Driven pins keep their level and only the undriven ones go to 1, the idle level of these
    // active-low PCI signals. The first element spells out std::pair because the list's element
    // type is deduced from it; the bare pairs after it convert to that type, so a pin added here
    // must have the same type as FRAME.
    for (auto [driven, pin] : {std::pair{frame, &p.FRAME},
                               {irdy, &p.IRDY},
                               {lock, &p.LOCK},
                               {trdy, &p.TRDY},
                               {stop, &p.STOP},
                               {devsel, &p.DEVSEL},
                               {perr, &p.PERR}})
        if (!driven)
            *pin = 1;
}

}  // namespace

void Pcit_MInitBus(int bus)
{
    // The range is tested here directly, without pcit_select, and a bad number leaves every bus
    // untouched. The number is reported twice, as a decimal and as an unsigned word, so -1 is
    // passed as -1 and as 0xFFFFFFFF. The range in the message text is a literal and has to be
    // kept in step with PCIT_BUS_COUNT.
    if (bus < 0 || bus >= PCIT_BUS_COUNT) {
        pcit_message(0, MOD, __LINE__,
                     pcit_format("%s |%d ns  Bus#:%d  %s:: %s = %08X %s\n",
                                 {"!* - E - ", 0, bus, "PCIT", "Pcit_MInitBus: arg BusNumber",
                                  static_cast<uint32_t>(bus), "is out of range (0..3)! Ignoring..."}));
        return;
    }
    pcit_init_bus(bus);
}

void Pcit_MInitQuiet()
{
    // The callback goes in before the bus is set up, so it is already in place for anything the
    // initialisation reports. Only bus 0 is initialised; other buses need their own Pcit_MInitBus
    // call.
    Pcit_SetMsgCallback(quiet_callback);
    Pcit_MInitBus(0);
}

void Pcit_MCommand(int bus, int device, uint32_t address_hi, uint32_t address_lo, int command,
                   int access_mode, int lock_continue, int burst, int delay)
{
    // The pattern used by nearly all operations below: pcit_select takes the bus number and the
    // name of the called operation, and a null result means the call ends with no effect on any
    // bus.
    Pcit_bus* b = pcit_select(bus, "Pcit_MCommand");
    if (!b)
        return;
    // Lock-continue goes with every access mode that locks.
    if (access_mode & 2)
        with_values(*b, PcitI_Command, device, address_hi, address_lo, command, access_mode, lock_continue,
                    burst, delay);
    else
        with_values(*b, PcitI_Command, device, address_hi, address_lo, command, access_mode, burst, delay);
}

void Pcit_MSetData(int bus, int device, int phase, uint32_t value)
{
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MSetData"))
        with_values(*b, PcitI_SetData, device, phase, value);
}

void Pcit_MSetByteEnables(int bus, int device, int phase, uint32_t value)
{
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MSetByteEnables"))
        with_values(*b, PcitI_SetByteEnables, device, phase, value);
}

// The value is signed, unlike the data and byte enable values, so a negative delay reaches
// PcitI_SetIrdyDelay still negative.
void Pcit_MSetIrdyDelay(int bus, int device, int phase, int32_t value)
{
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MSetIrdyDelay"))
        with_values(*b, PcitI_SetIrdyDelay, device, phase, value);
}

void Pcit_MValidate(int bus, int device)
{
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MValidate")) {
        PcitI_Validate(*b, 1, device);
        // Cleared after PcitI_Validate returns, so whatever that call leaves in done is
        // overwritten with 0.
        b->done = 0;
    }
}

void Pcit_MSetCmdDelay(int bus, int device, int cycles)
{
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MSetCmdDelay"))
        PcitI_SetCmdDelay(*b, device, cycles);
}

void Pcit_MSetMaxRetry(int bus, int device, int count)
{
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MSetMaxRetry"))
        PcitI_SetMaxRetry(*b, device, count);
}

void Pcit_MSetSlipCount(int bus, int device, int phase, int slip)
{
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MSetSlipCount"))
        with_values(*b, PcitI_SetSlipCount, device, phase, slip);
}

void Pcit_MSetSpecialBehavior(int bus, int device, int phase, int kind, int count)
{
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MSetSpecialBehavior"))
        with_values(*b, PcitI_SetSpecialBehavior, device, phase, kind, count);
}

void Pcit_MSetDevSelDelay(int bus, int device, int delay)
{
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MSetDevSelDelay"))
        PcitI_SetDevSelDelay(*b, device, delay);
}

// The device argument is accepted but unused: the filter belongs to the bus as a whole.
void Pcit_MSetIntAckFilter(int bus, int, uint32_t value)
{
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MSetIntAckFilter")) {
        PcitI_SetIntAckFilter(*b, value);
        // Setting a value also switches the filter on, even when the value is 0. No operation here
        // switches it off again.
        b->filter_enable = 1;
    }
}

void Pcit_MAdrsParityError(int bus, int device, int flag)
{
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MAdrsParityError"))
        PcitI_AdrsParityError(*b, device, flag);
}

void Pcit_MDacParityError(int bus, int device, int flag)
{
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MDacParityError"))
        PcitI_DacParityError(*b, device, flag);
}

void Pcit_MMasterDataParityError(int bus, int device, int phase)
{
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MMasterDataParityError"))
        with_values(*b, PcitI_MasterDataParityError, device, phase);
}

void Pcit_MSlaveDataParityError(int bus, int device, int phase)
{
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MSlaveDataParityError"))
        with_values(*b, PcitI_SlaveDataParityError, device, phase);
}

void Pcit_MSlaveData64ParityError(int bus, int device, int phase)
{
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MSlaveData64ParityError"))
        with_values(*b, PcitI_SlaveData64ParityError, device, phase);
}

void Pcit_MSetMasterAbortOk(int bus, int device)
{
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MSetMasterAbortOk"))
        PcitI_SetMasterAbortOk(*b, device);
}

void Pcit_MExpectMasterAbort(int bus, int device)
{
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MExpectMasterAbort"))
        PcitI_ExpectMasterAbort(*b, device);
}

// Each bound travels as two 32-bit words, high word first and bottom before top. A bottom_hi of 1
// with a bottom_lo of 0 means 0x100000000.
void Pcit_MSetSlaveAddress(int bus, int slave, uint32_t bottom_hi, uint32_t bottom_lo, uint32_t top_hi,
                           uint32_t top_lo)
{
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MSetSlaveAddress"))
        PcitI_SetSlaveAddress(*b, slave, bottom_hi, bottom_lo, top_hi, top_lo);
}

void Pcit_MSetTargetAbortWindow(int bus, int slave, uint32_t bottom_hi, uint32_t bottom_lo, uint32_t top_hi,
                                uint32_t top_lo)
{
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MSetTargetAbortWindow"))
        PcitI_SetTargetAbortWindow(*b, slave, bottom_hi, bottom_lo, top_hi, top_lo);
}

void Pcit_MSetIdSelRange(int bus, int high_bit, int low_bit)
{
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MSetIdSelRange"))
        with_values(*b, PcitI_SetIdSelRange, high_bit, low_bit);
}

// This and the following Set and UnSet pairs, down to slave parity, share one interface function
// per pair and differ only in the final flag, so a change in that function affects both
// directions.
void Pcit_MSetBit64Device(int bus, int device)
{
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MSetBit64Device"))
        PcitI_SetBit64Device(*b, device, true);
}

void Pcit_MUnSetBit64Device(int bus, int device)
{
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MUnSetBit64Device"))
        PcitI_SetBit64Device(*b, device, false);
}

void Pcit_MSetSlv64Device(int bus, int device)
{
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MSetSlv64Device"))
        PcitI_SetSlv64Device(*b, device, true);
}

void Pcit_MUnSetSlv64Device(int bus, int device)
{
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MUnSetSlv64Device"))
        PcitI_SetSlv64Device(*b, device, false);
}

void Pcit_MSetMasterParity(int bus, int device)
{
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MSetMasterParity"))
        PcitI_SetMasterParity(*b, device, true);
}

void Pcit_MUnSetMasterParity(int bus, int device)
{
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MUnSetMasterParity"))
        PcitI_SetMasterParity(*b, device, false);
}

void Pcit_MSetSlaveParity(int bus, int device)
{
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MSetSlaveParity"))
        PcitI_SetSlaveParity(*b, device, true);
}

void Pcit_MUnSetSlaveParity(int bus, int device)
{
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MUnSetSlaveParity"))
        PcitI_SetSlaveParity(*b, device, false);
}

// The switches from here to Pcit_MDisableType1Config write the bus record directly instead of
// going through an interface call. They take no device, so they hold for the whole bus.
void Pcit_MEnableReadCompare(int bus)
{
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MEnableReadCompare"))
        b->read_compare = 1;
}

void Pcit_MDisableReadCompare(int bus)
{
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MDisableReadCompare"))
        b->read_compare = 0;
}

void Pcit_MEnableType1Config(int bus)
{
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MEnableType1Config"))
        b->type1_enable = 1;
}

void Pcit_MDisableType1Config(int bus)
{
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MDisableType1Config"))
        b->type1_enable = 0;
}

void Pcit_MSetDiscardLimit(int bus, int limit)
{
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MSetDiscardLimit"))
        b->discard_limit = limit;
}

void Pcit_MSetMarkDiscAsErr(int bus, int flag)
{
    Pcit_bus* b = pcit_select(bus, "Pcit_MSetMarkDiscAsErr");
    if (!b)
        return;
    // Tested on the full int, before the narrowing to uint16_t below; afterwards 65536 would have
    // become 0 and passed as valid. A rejected flag leaves the earlier setting in force.
    if (flag < 0 || flag > 1) {
        pcit_error_v(*b, MOD, __LINE__, "Pcit_MSetMarkDiscAsErr: Bad argument Flag",
                     static_cast<uint32_t>(flag), "!! Ignoring Command...");
        return;
    }
    b->mark_discard_as_error = static_cast<uint16_t>(flag);
}

void Pcit_MSetSeed(int bus, int value)
{
    // The cast keeps the bit pattern, so a negative seed is accepted: -1 becomes 4294967295.
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MSetSeed"))
        b->seed = static_cast<uint32_t>(value);
}

void Pcit_MSetDebugLevel(int bus, int level)
{
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MSetDebugLevel"))
        PcitI_SetDebugLevel(*b, level);
}

void Pcit_MSetMasterDebugLevel(int bus, int level)
{
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MSetMasterDebugLevel"))
        PcitI_SetMasterDebugLevel(*b, level);
}

void Pcit_MSetSlaveDebugLevel(int bus, int level)
{
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MSetSlaveDebugLevel"))
        PcitI_SetSlaveDebugLevel(*b, level);
}

void Pcit_MSetRandomRequests(int bus, int percentage, int max_hold)
{
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MSetRandomRequests"))
        PcitA_SetRandomRequests(*b, percentage, max_hold);
}

void Pcit_MDumpConfig(int bus, int device)
{
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MDumpConfig"))
        PcitI_DumpConfig(*b, 1, device);
}

// Changes nothing on the bus. It only prints the notice, and only when pcit_select accepts the bus
// number.
void Pcit_MSetDefData(int bus)
{
    if (pcit_select(bus, "Pcit_MSetDefData"))
        pcit_stdout(" ! pcit_projfuncty.c:Pcit_FSetDefData is no longer needed with slave sparse "
                    "memory model \n");
}

// Advances the bus by one clock edge. Grants are copied to the masters first, then the devices are
// updated, undriven lines return to idle, and the masters' requests are copied back to the pins.
// The grants of one call therefore come from arbiter state that existed before its update.
void Pcit_MUpdate(int bus)
{
    Pcit_bus* b = pcit_select(bus, "Pcit_MUpdate");
    // A stopped bus is frozen completely: the clock does not toggle and no request or grant moves.
    if (!b || b->stopped)
        return;
    // With no board, the masters take the transactor arbiter's grants.
    for (int i = 1; i <= 2; ++i)
        b->dev[i].m.GNT = static_cast<uint32_t>(b->arb.gnt[i]);
    // Each call flips the clock once, so a full cycle takes two calls unless a double step is
    // pending.
    b->pins.CLK ^= 1u;
    Pcit_Update(*b);
    // Read after the first update, so a double step requested during that update is carried out in
    // the same call. It adds a low and a high phase: the updates see CLK as 1, 0, 1 or as 0, 0, 1,
    // depending on the toggle above. Either way CLK ends at 1 and the next call takes it low. The
    // flag is cleared, so one request gives one extra pair.
    if (b->double_step) {
        b->pins.CLK = 0;
        Pcit_Update(*b);
        b->pins.CLK = 1;
        Pcit_Update(*b);
        b->double_step = 0;
    }
    // Has to follow the last update, because the output enables it reads are those the devices
    // have just left behind.
    pull_up_undriven(*b);
    Pcit_UpdateDone(bus);
    // Replaces only bits 1 and 2 of REQ and keeps the rest. With REQ at binary 111, master 1 at 0
    // and master 2 at 1, the first pass gives 101 and the second leaves it at 101. The mask on the
    // master's value keeps stray upper bits from spilling into other request lines.
    for (int i = 1; i <= 2; ++i)
        b->pins.REQ = (b->pins.REQ & ~(1u << i)) | ((b->dev[i].m.REQ & 1u) << i);
    // Runs after REQ has been rebuilt from the masters; called earlier, any change it made to bits
    // 1 and 2 there would be overwritten by the loop above.
    PcitA_RandomRequests(*b);
}

void Pcit_MSlaveRead(int bus, int slave, int command, uint32_t address_hi, uint32_t address_lo,
                     uint32_t* value)
{
    // Cleared before the bus is checked, so a caller who names a bad bus reads 0 and not an old
    // value.
    if (value)
        *value = 0;
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MSlaveRead"))
        Pcit_FSlaveRead(*b, slave, command, address_hi, address_lo, value);
}

void Pcit_MSlaveWrite(int bus, int slave, int command, uint32_t address_hi, uint32_t address_lo,
                      uint32_t value, uint32_t mask)
{
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MSlaveWrite"))
        Pcit_FSlaveWrite(*b, slave, command, address_hi, address_lo, value, mask);
}

void Pcit_MCompareSlaveData(int bus, int slave, int command, uint32_t address_hi, uint32_t address_lo,
                            uint32_t expected, uint32_t mask)
{
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MCompareSlaveData"))
        Pcit_FCompareSlaveData(*b, slave, command, address_hi, address_lo, expected, mask);
}

void Pcit_MCheckSlaveDataCompared(int bus, int slave, int command)
{
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MCheckSlaveDataCompared"))
        Pcit_FCheckSlaveDataCompared(*b, slave, command);
}

void Pcit_MAddSlaveBehavior(int bus, int slave, uint32_t address_hi, uint32_t address_lo, int kind, int count)
{
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MAddSlaveBehavior"))
        Pcit_FLoadSlaveBehavior(*b, slave, address_hi, address_lo, kind, count);
}

// The same loader as Pcit_MAddSlaveBehavior with the count fixed at 1.
void Pcit_MAddSlaveBehaviorOnce(int bus, int slave, uint32_t address_hi, uint32_t address_lo, int kind)
{
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MAddSlaveBehaviorOnce"))
        Pcit_FLoadSlaveBehavior(*b, slave, address_hi, address_lo, kind, 1);
}

void Pcit_MClearSlaveBehaviors(int bus, int slave)
{
    if (Pcit_bus* b = pcit_select(bus, "Pcit_MClearSlaveBehaviors"))
        Pcit_FClearSlaveBehaviors(*b, slave);
}

// Returns 0 on success. A rejected bus gives 1 without the failure message below; otherwise the
// result of Pcit_FSave is passed on unchanged, and any nonzero value is also reported on the bus.
int Pcit_MSave(int bus)
{
    Pcit_bus* b = pcit_select(bus, "Pcit_MSave");
    if (!b)
        return 1;
    const int r = Pcit_FSave(*b);
    if (r)
        pcit_error(*b, MOD, __LINE__, "Pcit Save FAILED", "");
    return r;
}

int Pcit_MRestore(int bus)
{
    Pcit_bus* b = pcit_select(bus, "Pcit_MRestore");
    if (!b)
        return 1;
    // From here on b is not used again: the failure path looks the bus up afresh by number, so it
    // does not depend on the old pointer surviving the restore. If that lookup finds nothing, the
    // message is skipped but the nonzero result still reaches the caller.
    const int r = Pcit_FRestore(*b);
    if (r) {
        // The record in the table is still the one from before.
        if (Pcit_bus* still = pcit_bus(bus))
            pcit_error(*still, MOD, __LINE__, "Pcit Restore FAILED", "");
    }
    return r;
}
