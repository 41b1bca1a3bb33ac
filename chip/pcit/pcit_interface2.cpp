// The interface layer: master commands built and released, device
// configuration, error injection and the configuration dump.
#include <new>

#include "chip/pcit/pcit_interface.h"

namespace {

constexpr Pcit_module MOD = PCIT_MOD_INTERFACE;

// Keeps the low 32 bits, so -1 becomes 0xFFFFFFFF, both in stored values and in the numbers shown
// in messages.
uint32_t u32(int64_t v)
{
    return static_cast<uint32_t>(v);
}

// Device 0, the central agent, is not a master here: only 1 to b.masters can have commands queued.
bool is_master(const Pcit_bus& b, int64_t device)
{
    return device >= 1 && device <= b.masters;
}

// Checks against the size of the dev array, not the configured number of masters or slaves, so
// device 0 passes.
bool is_device(int64_t device)
{
    return device >= 0 && device < PCIT_DEVICES;
}

// The command being built on a master: the one at its last index.
Pcit_command* building(Pcit_bus& b, int device, const char* subject, const char* tail)
{
    if (!is_master(b, device)) {
        pcit_error_v(b, MOD, __LINE__, subject, u32(device), tail);
        return nullptr;
    }
    Pcit_master& M = b.dev[device].m;
    if (M.last_index < 1) {
        // Entry 0 is the working copy of a running command.
        pcit_error_v(b, MOD, __LINE__, subject, u32(device), "has no command queued! Ignoring...");
        return nullptr;
    }
    // PcitI_Validate does not move last_index, so a setter called after it still reaches this
    // entry. Its padding may have shifted the phases by then, which is why phase values belong
    // between PcitI_Command and PcitI_Validate.
    return &b.dev[device].queue[M.last_index];
}

enum Phase_field { F_DATA, F_BYTE_ENABLES, F_IRDY };

// Common body of the data, byte-enable and IRDY-delay setters. The values are a device followed by
// (phase, value) pairs, and they go to the newest command of that device.
void set_phases(Pcit_bus& b, int count, const int64_t* v, Phase_field field)
{
    if (count < 1) {
        pcit_error(b, MOD, __LINE__, "arg DeviceId", "missing! Aborting...");
        return;
    }
    Pcit_command* c = building(b, static_cast<int>(v[0]), "arg DeviceId", "is too big! Aborting...");
    if (!c)
        return;
    auto set = [&](int phase, int64_t value) {
        switch (field) {
        case F_DATA:
            c->data[phase] = u32(value);
            // This data value doubles as a marker: storing it in any phase also lets the whole
            // command end in a master abort.
            if (u32(value) == 0xDEADDEADu)
                c->master_abort_ok = 1;
            break;
        case F_BYTE_ENABLES: c->byte_enables[phase] = u32(value); break;
        case F_IRDY: c->irdy_delay[phase] = static_cast<int32_t>(value); break;
        }
    };
    // The bound i + 1 < count drops a last phase that has no value. With count 5 the pairs start
    // at 1 and 3; with count 4 only the pair at 1 is used.
    for (int i = 1; i + 1 < count; i += 2) {
        const int64_t phase = v[i];
        // Phase 0 fills the whole array, beyond the burst as well, and the pairs after it are not
        // read. Pairs before it are overwritten.
        if (phase == 0) {
            for (int p = 0; p < PCIT_PHASES; ++p)
                set(p, v[i + 1]);
            return;
        }
        // Pairs handled before the bad one stay stored; only the rest of the list is dropped.
        if (phase < 0 || phase > PCIT_MAX_BURST) {
            pcit_error_v(b, MOD, __LINE__, "arg index", u32(phase), "is too big! Aborting...");
            return;
        }
        set(static_cast<int>(phase), v[i + 1]);
    }
}

// Sets one flag bit in the behaviour entry of each listed phase. The caller picks the bit, the
// message texts and the device check: 1 to b.masters with masters_only, otherwise 0 to b.slaves.
void slave_parity_flags(Pcit_bus& b, int count, const int64_t* v, uint32_t bit, bool masters_only,
                        const char* insufficient, const char* bad_device, const char* unable,
                        const char* bad_index)
{
    // A missing device goes through pcit_fatal, whereas a bad device or phase is only reported.
    if (count < 1) {
        pcit_error(b, MOD, __LINE__, insufficient, "Exiting...");
        pcit_fatal(b, 2, false);
        return;
    }
    const int64_t dev = v[0];
    if (masters_only ? !is_master(b, dev) : !(dev >= 0 && dev <= b.slaves)) {
        pcit_error_v(b, MOD, __LINE__, bad_device, u32(dev), "is illegal! Aborting...");
        return;
    }
    for (int i = 1; i < count; ++i) {
        const int64_t phase = v[i];
        if (phase == 0)
            return;
        if (phase < 0 || phase > 255) {
            pcit_error_v(b, MOD, __LINE__, bad_index, u32(phase), "is illegal! Aborting...");
            return;
        }
        // The entry is shared with the slip count, which uses bits 16 to 23. OR-ing the flag in
        // leaves that count and the other flag as they were.
        uint32_t* e = FindSlaveBehavior(b, static_cast<int>(dev), static_cast<int>(phase));
        if (!e) {
            pcit_error_v2(b, MOD, __LINE__, unable, u32(dev), u32(phase), "Aborting...");
            return;
        }
        *e |= bit;
    }
}

const char* yes_no(bool on)
{
    return on ? "YES" : "NO";
}

}  // namespace

// Starts a command in the slot after the last one. The setters then fill in its phases and
// PcitI_Validate releases it. last_index moves only at the end, so a command refused on the way
// leaves the queue length unchanged.
void PcitI_Command(Pcit_bus& b, int count, const int64_t* v)
{
    // The pending mark belongs to the bus, not to a device: an unreleased command on master 1 also
    // blocks a new one on master 2.
    if (b.command_pending) {
        // A script fault: the command being built was never released.
        const Pcit_device& d = b.dev[b.pending_device];
        const Pcit_command& r = d.queue[d.m.last_index];
        pcit_error(b, MOD, __LINE__, "PcitI_Command: Previous Command not validated", "reference follows...");
        pcit_info_v(b, MOD, __LINE__, "    ... LoAddress", r.addr_lo, "");
        pcit_info_v(b, MOD, __LINE__, "    ... HiAddress", r.addr_hi, "");
        pcit_info_v(b, MOD, __LINE__, "    ... Command", r.command, "");
        pcit_error(b, MOD, __LINE__, "PcitI_Command: Bailing out", "Exiting...");
        pcit_fatal(b, 1, false);
        return;
    }
    if (count < 1) {
        pcit_error(b, MOD, __LINE__, "PcitI_Command: Missing DeviceId arg", "Ignoring Command...");
        return;
    }
    const int64_t dev = v[0];
    if (!is_master(b, dev)) {
        pcit_error_v(b, MOD, __LINE__, "arg DeviceId", u32(dev), "is too big! Ignoring Command...");
        return;
    }
    Pcit_device& d = b.dev[dev];
    // Commands start at index 1 because entry 0 is the working copy, so a master can have at most
    // 149 queued.
    const int index = d.m.last_index + 1;
    if (index >= PCIT_QUEUE) {
        pcit_error_v(b, MOD, __LINE__, "CommandQ of master", u32(dev), "is full! Ignoring Command...");
        return;
    }
    Pcit_command& c = d.queue[index];
    // Slots are reused, so the whole entry is reset first. This also leaves valid at 0 until
    // PcitI_Validate sets it.
    c = Pcit_command{};
    if (count < 2) {
        pcit_error(b, MOD, __LINE__, "PcitI_Command: Missing Address arg", "Ignoring Command...");
        return;
    }
    c.addr_hi = u32(v[1]);
    // The width is copied now, while PcitI_Validate reads the configuration again.
    // PcitI_SetBit64Device should therefore be called before the command is started, so that both
    // see the same setting.
    c.bit64 = d.cfg.bit64_master;
    if (count < 4) {
        pcit_error(b, MOD, __LINE__, "PcitI_Command: Missing PCI-Command arg", "Ignoring Command...");
        return;
    }
    c.addr_lo = u32(v[2]);
    c.command = u32(v[3]);
    // Command 1 is the PCI special cycle, which no target claims, so a master abort is its normal
    // end.
    if (c.command == 1)
        c.master_abort_ok = 1;
    // Code 16 does not fit the four command bits of the bus. It is turned into a memory read (6)
    // of one data phase that keeps the bus (access bit 0) and carries the semaphore mark.
    if (c.command == 16) {
        c.command = 6;
        c.access = 1;
        c.lock_continue = 0;
        c.burst = 1;
        c.semaphore = 1;
        if (count < 5)
            pcit_error(b, MOD, __LINE__, "PcitI_Command: Missing PCI-Command arg", "Ignoring Command...");
        // The four values of a semaphore are v[4] to v[7], and the delay timer is the last of
        // them.
        if (count >= 8)
            c.delay_timer = static_cast<int32_t>(v[7]);
    } else {
        // LockContinue is present only with access bit 1, so the later values shift. Without it
        // the burst is v[5] and the timer v[6]; with it they are v[6] and v[7].
        int i = 4;
        auto missing = [&](const char* what) { pcit_error(b, MOD, __LINE__, what, "Ignoring Command..."); };
        if (count <= i)
            return missing("PcitI_Command: Missing AccessMode arg");
        c.access = u32(v[i++]);
        if (c.access & 2) {
            if (count <= i)
                return missing("PcitI_Command: Missing LockContinue arg");
            c.lock_continue = v[i++] ? 1 : 0;
        }
        if (count <= i)
            return missing("PcitI_Command: Missing BurstCount arg");
        // Kept in 64 bits until the range check, so that a huge count cannot wrap into 1..140 and
        // pass.
        const int64_t burst = v[i++];
        if (count <= i)
            return missing("PcitI_Command: Missing DelayTimer arg");
        c.delay_timer = static_cast<int32_t>(v[i++]);
        // The queue entry holds 140 data phases.
        if (burst < 1 || burst > PCIT_MAX_BURST) {
            pcit_error_v(b, MOD, __LINE__, "PcitI_Command: arg BurstCount", u32(burst),
                         "is out of range (1..140)! Ignoring Command...");
            return;
        }
        c.burst = static_cast<int32_t>(burst);
        c.adr_par_lo = c.adr_par_hi = c.dac_par_lo = c.dac_par_hi = 0;
        // Gives the phases in the burst a recognisable filler word and byte enables of 0, which
        // enable all four bytes because they are active low. Phases the script does not set keep
        // these defaults.
        for (int p = 0; p <= c.burst; ++p) {
            c.data[p] = 0xDEADBEEFu;
            c.byte_enables[p] = 0;
            c.irdy_delay[p] = 0;
            c.data_par[p] = 0;
        }
    }
    // From here the command counts as queued, and the setters find it through last_index.
    // pending_device lets a later error report show which command was left open.
    d.m.last_index = index;
    b.command_pending = 1;
    b.pending_device = static_cast<int32_t>(dev);
}

// Releases the newest command of a device. For a 64-bit master, memory commands are first padded
// so that they start on a quadword and have an even number of 32-bit phases; semaphores are left
// as they are.
void PcitI_Validate(Pcit_bus& b, int count, int device)
{
    if (count < 1 || !is_master(b, device)) {
        pcit_error_v(b, MOD, __LINE__, "PcitI_Validate: arg DeviceId", u32(device),
                     "is too big! Aborting...");
        return;
    }
    Pcit_device& d = b.dev[device];
    if (d.m.last_index < 1) {
        pcit_error_v(b, MOD, __LINE__, "PcitI_Validate: arg DeviceId", u32(device),
                     "has no command queued! Ignoring...");
        return;
    }
    Pcit_command& c = d.queue[d.m.last_index];
    if (!c.semaphore && d.cfg.bit64_master && pcit_is_memory(c.command)) {
        pcit_info(b, MOD, __LINE__, "PcitI_Validate: Command for a 64-Bit Device!",
                  "Data-Phases may have to be padded...");
        // Bit 2 set means the address is the upper half of a quadword. For example, address 0x1004
        // with burst 3 becomes address 0x1000 with burst 4: phase 1 is the filler and the old
        // phases 1 to 3 move to 2 to 4.
        if (c.addr_lo & 4) {
            if (c.burst >= PCIT_MAX_BURST) {
                // No room for the leading phase: the command cannot run.
                pcit_error_v(b, MOD, __LINE__, "PcitI_Validate: Quadword-UnAligned address!", c.addr_lo,
                             "140 Data-Phases leave no room to pad! Ignoring Command...");
                // Withdraws the command completely: the slot is cleared and last_index steps back.
                // The pending mark is dropped only if it belongs to this device, so another
                // master's open command stays open.
                c = Pcit_command{};
                --d.m.last_index;
                if (b.pending_device == device)
                    b.command_pending = 0;
                return;
            }
            pcit_info(b, MOD, __LINE__, "PcitI_Validate: Quadword-UnAligned address!",
                      "adding a NOP leading Data-Phase...");
            // Copies from the last phase down. Going upwards would overwrite each phase before it
            // had been moved.
            for (int p = c.burst; p >= 1; --p) {
                c.data[p + 1] = c.data[p];
                c.byte_enables[p + 1] = c.byte_enables[p];
                c.irdy_delay[p + 1] = c.irdy_delay[p];
                c.data_par[p + 1] = c.data_par[p];
            }
            c.data[1] = 0xDEADBEEFu;
            // Enables are active low, so 15 disables all four bytes and the added phase transfers
            // nothing.
            c.byte_enables[1] = 15;
            ++c.burst;
            c.addr_lo &= ~4u;
        }
        // Runs after the leading pad because that can make the count odd: burst 2 at an unaligned
        // address becomes 3 and then 4. An odd burst is at most 139, so the added phase still
        // fits.
        if (c.burst < PCIT_MAX_BURST && (c.burst & 1)) {
            pcit_info(b, MOD, __LINE__, "PcitI_Validate: Odd number of Data-Phases!",
                      "adding a NOP trailing Data-Phase...");
            ++c.burst;
            c.data[c.burst] = 0xDEADBEEFu;
            c.byte_enables[c.burst] = 15;
        }
    }
    // Set last, once the address, burst and phases have their final form.
    c.valid = 1;
    b.command_pending = 0;
}

void PcitI_SetData(Pcit_bus& b, int count, const int64_t* v)
{
    set_phases(b, count, v, F_DATA);
}

// The enables are active low: 0 selects all four bytes of a phase, 15 none, and 14 only the
// lowest.
void PcitI_SetByteEnables(Pcit_bus& b, int count, const int64_t* v)
{
    set_phases(b, count, v, F_BYTE_ENABLES);
}

void PcitI_SetIrdyDelay(Pcit_bus& b, int count, const int64_t* v)
{
    set_phases(b, count, v, F_IRDY);
}

// The delay belongs to the newest queued command, not to the device, so it has to be set again for
// each command.
void PcitI_SetCmdDelay(Pcit_bus& b, int device, int cycles)
{
    if (Pcit_command* c = building(b, device, "mastId: ", " is out of range! Aborting..."))
        c->grant_delay = cycles;
}

// The limit is kept in the master's record rather than in a command, so it can be set with nothing
// queued.
void PcitI_SetMaxRetry(Pcit_bus& b, int device, int count)
{
    if (!is_device(device)) {
        pcit_error_v(b, MOD, __LINE__, "arg iDevId", u32(device), "is illegal! Aborting...");
        return;
    }
    b.dev[device].m.max_retry = count;
}

// Stores a slip count per data phase in the slave's behaviour table. A phase outside 1 to 255
// takes the same error path as a full table, and pairs before it stay set.
void PcitI_SetSlipCount(Pcit_bus& b, int count, const int64_t* v)
{
    // v[0] is read only when count shows that it exists; the message below prints 0 in its place
    // otherwise.
    if (count < 1 || !is_device(v[0])) {
        pcit_error_v(b, MOD, __LINE__, "arg DeviceId", count < 1 ? 0u : u32(v[0]), "is illegal! Aborting...");
        return;
    }
    const int dev = static_cast<int>(v[0]);
    for (int i = 1; i + 1 < count; i += 2) {
        const int64_t phase = v[i];
        // Only the low eight bits are kept and they replace bits 16 to 23 of the entry: a slip of
        // 5 is stored as 0x00050000, and 300 as 44. The parity flags 0x100 and 0x200 are
        // preserved.
        const int64_t slip = v[i + 1];
        if (phase == 0)
            return;
        uint32_t* e =
            phase > 0 && phase <= 255 ? FindSlaveBehavior(b, dev, static_cast<int>(phase)) : nullptr;
        if (!e) {
            pcit_error_v2(b, MOD, __LINE__, "PcitI_SetSlipCount: Unable to set SlipCount {P#}", u32(slip),
                          u32(phase), "Aborting...");
            return;
        }
        *e = (*e & ~0x00FF0000u) | ((u32(slip) & 0xFF) << 16);
    }
}

// Appends one entry to the device's sequence queue, so the order of the calls is the order of the
// entries.
void PcitI_SetSpecialBehavior(Pcit_bus& b, int count, const int64_t* v)
{
    if (count < 1 || !is_device(v[0])) {
        pcit_error_v(b, MOD, __LINE__, "arg DeviceId", count < 1 ? 0u : u32(v[0]), "is illegal! Aborting...");
        return;
    }
    // Too few values, or phase 0, end the call without a message.
    if (count < 4 || v[1] == 0)
        return;
    Pcit_device& d = b.dev[v[0]];
    try {
        // The caller gives phase, kind, count, but the entry holds kind, count, phase, hence the
        // mixed indices.
        d.seq.push_back(Pcit_seq_entry{static_cast<int32_t>(v[2]), static_cast<int32_t>(v[3]),
                                       static_cast<int32_t>(v[1])});
    } catch (const std::bad_alloc&) {
        pcit_error(b, MOD, __LINE__, "PcitI_SetSpecialBehavior: No More Mem .. Bailing out", "Exiting...");
        pcit_fatal(b, 1, false);
    }
}

void PcitI_SetDevSelDelay(Pcit_bus& b, int device, int delay)
{
    if (!is_device(device)) {
        pcit_error_v(b, MOD, __LINE__, "arg DeviceId", u32(device), "is illegal! Aborting...");
        return;
    }
    // A delay above 3 is lowered with a message instead of being refused: 5 is stored as 3.
    if (delay > 3) {
        pcit_info_v(b, MOD, __LINE__, "MAX Delay 4 cycles; Changing Delay", u32(delay), "to 3...");
        delay = 3;
    }
    b.dev[device].cfg.devsel_delay = u32(delay);
}

// Stores only the value to compare with; filter_enable is a separate field and does not change
// here.
void PcitI_SetIntAckFilter(Pcit_bus& b, uint32_t value)
{
    b.filter_value = value;
}

// Marks one half of the address phase of the newest command. It has to follow PcitI_Command, which
// clears these flags; two calls can mark both halves.
void PcitI_AdrsParityError(Pcit_bus& b, int device, int high)
{
    if (Pcit_command* c =
            building(b, device, "PcitI_AdrsParityError: arg DeviceId", "is illegal! Aborting...")) {
        if (high)
            c->adr_par_hi = 1;
        else
            c->adr_par_lo = 1;
    }
}

// Works like PcitI_AdrsParityError, but for the dual address cycle, which has its own pair of
// flags.
void PcitI_DacParityError(Pcit_bus& b, int device, int high)
{
    if (Pcit_command* c =
            building(b, device, "PcitI_DacParityError: arg DeviceId", "is illegal! Aborting...")) {
        if (high)
            c->dac_par_hi = 1;
        else
            c->dac_par_lo = 1;
    }
}

// Marks data phases of the newest command. The marks are stored with the phases, so a leading pad
// added by PcitI_Validate moves them along with their data.
void PcitI_MasterDataParityError(Pcit_bus& b, int count, const int64_t* v)
{
    if (count < 1) {
        pcit_error(b, MOD, __LINE__, "PcitI_MasterDataParityError: Insufficient arguments", "Exiting...");
        pcit_fatal(b, 2, false);
        return;
    }
    Pcit_command* c = building(b, static_cast<int>(v[0]), "arg DeviceId", "is illegal! Aborting...");
    if (!c)
        return;
    for (int i = 1; i < count; ++i) {
        const int64_t phase = v[i];
        // Phase 0 marks every entry and the loop goes on, so a bad phase later in the list is
        // still reported.
        if (phase == 0) {
            for (uint16_t& f : c->data_par)
                f = 1;
            continue;
        }
        if (phase < 0 || phase > PCIT_MAX_BURST) {
            pcit_error_v(b, MOD, __LINE__, "arg index", u32(phase), "is too big! Aborting...");
            return;
        }
        c->data_par[phase] = 1;
    }
}

// Uses flag 0x100 and accepts device 0 as well as the numbered slaves. Phase 0 ends the list here;
// it does not mean all phases.
void PcitI_SlaveDataParityError(Pcit_bus& b, int count, const int64_t* v)
{
    slave_parity_flags(b, count, v, 0x100, false, "PcitI_SlaveDataParityError: Insufficient arguments",
                       "arg SlaveId", "PcitI_SlaveDataParityError: Unable to set T# {P#}", "arg index");
}

// Uses flag 0x200, independent of 0x100, so a phase can carry both. The device must be in 1 to
// b.masters, which leaves out device 0.
void PcitI_SlaveData64ParityError(Pcit_bus& b, int count, const int64_t* v)
{
    slave_parity_flags(b, count, v, 0x200, true, "PcitI_SlaveData64ParityError: Insufficient arguments",
                       "arg DeviceId", "PcitI_SlaveData64ParityError: Unable to set Device# {P#}",
                       "PcitI_SlaveData64ParityError: arg index");
}

// The same permission is given by command 1, by the data word 0xDEADDEAD and by
// PcitI_ExpectMasterAbort.
void PcitI_SetMasterAbortOk(Pcit_bus& b, int device)
{
    if (Pcit_command* c =
            building(b, device, "PcitI_SetMasterAbortOk: arg DeviceId", "is illegal! Aborting..."))
        c->master_abort_ok = 1;
}

void PcitI_ExpectMasterAbort(Pcit_bus& b, int device)
{
    if (Pcit_command* c =
            building(b, device, "PcitI_ExpectMasterAbort: arg DeviceId", "is illegal! Aborting...")) {
        // Expecting an abort also has to permit it, so both flags are set together.
        c->expect_master_abort = 1;
        c->master_abort_ok = 1;
    }
}

// Sets the bottom and top of a slave's address range, each as a high and a low word. Device 0 has
// no range to set through this call.
void PcitI_SetSlaveAddress(Pcit_bus& b, int slave, uint32_t bh, uint32_t bl, uint32_t th, uint32_t tl)
{
    if (slave < 1 || slave > b.slaves) {
        pcit_error_v(b, MOD, __LINE__, "arg SlaveId", u32(slave), "is illegal! Aborting...");
        return;
    }
    Pcit_config& c = b.dev[slave].cfg;
    const uint32_t s = u32(slave);
    pcit_info_v2(b, MOD, __LINE__, "PcitI_SetSlaveAddress: Changing region Top limit address high   {T#}", th,
                 s, "");
    pcit_info_v2(b, MOD, __LINE__, "PcitI_SetSlaveAddress: Changing region Top limit address Low    {T#}", tl,
                 s, "");
    pcit_info_v2(b, MOD, __LINE__, "PcitI_SetSlaveAddress: Changing region Bottom limit addr high   {T#}", bh,
                 s, "");
    pcit_info_v2(b, MOD, __LINE__, "PcitI_SetSlaveAddress: Changing region Bottom limit addr Low    {T#}", bl,
                 s, "");
    c.bor_hi = bh;
    c.bor_lo = bl;
    c.tor_hi = th;
    c.tor_lo = tl;
}

// Sets a part of the slave's range in which it answers with a target abort. PcitI_SetSlaveAddress
// has to come first, because the window is checked against the limits in force now.
void PcitI_SetTargetAbortWindow(Pcit_bus& b, int slave, uint32_t bh, uint32_t bl, uint32_t th, uint32_t tl)
{
    if (slave < 1 || slave > b.slaves) {
        pcit_error_v(b, MOD, __LINE__, "arg SlaveId", u32(slave), "is illegal! Aborting...");
        return;
    }
    Pcit_config& c = b.dev[slave].cfg;
    // The limits themselves are allowed. With a slave at 0x1000 to 0x1FFF, a window of 0x1F00 to
    // 0x1FFF passes and one of 0x1F00 to 0x2000 is refused, which leaves any earlier window in
    // place.
    if (bl < c.bor_lo || tl > c.tor_lo || bh < c.bor_hi || th > c.tor_hi) {
        pcit_error_v(b, MOD, __LINE__, "The Specified range is outside of slave ", u32(slave),
                     " Address range.  Ignoring...");
        return;
    }
    const uint32_t s = u32(slave);
    pcit_info_v2(b, MOD, __LINE__,
                 "PcitI_SetTargetAbortWindow: Setting Target Abort region Top limit address high   {T#}", th,
                 s, "");
    pcit_info_v2(b, MOD, __LINE__,
                 "PcitI_SetTargetAbortWindow: Setting Target Abort region Top limit address Low    {T#}", tl,
                 s, "");
    pcit_info_v2(b, MOD, __LINE__,
                 "PcitI_SetTargetAbortWindow: Setting Target Abort region Bottom limit addr high   {T#}", bh,
                 s, "");
    pcit_info_v2(b, MOD, __LINE__,
                 "PcitI_SetTargetAbortWindow: Setting Target Abort region Bottom limit addr Low    {T#}", bl,
                 s, "");
    c.ta_bor_hi = bh;
    c.ta_bor_lo = bl;
    c.ta_tor_hi = th;
    c.ta_tor_lo = tl;
    c.ta_enable = 1;
}

// The range belongs to the central agent, so it is stored in device 0's configuration. The high
// bit comes first in the list.
void PcitI_SetIdSelRange(Pcit_bus& b, int count, const int64_t* v)
{
    Pcit_config& c = b.dev[0].cfg;
    if (count < 1) {
        pcit_error(b, MOD, __LINE__, "PcitI_SetIdSelRange: Missing Range parameter args",
                   "Ignoring Request...");
        return;
    }
    c.idsel_hi = static_cast<int32_t>(v[0]);
    if (count < 2) {
        pcit_error(b, MOD, __LINE__, "PcitI_SetIdSelRange: Missing Range parameter args",
                   "Ignoring Request...");
        return;
    }
    const int32_t hi = static_cast<int32_t>(v[0]);
    const int32_t lo = static_cast<int32_t>(v[1]);
    // Equal values pass and give a range of one pin. A reversed pair puts the range back to 11..31
    // instead of keeping the previous one.
    if (hi < lo) {
        pcit_error(b, MOD, __LINE__, "PcitI_SetIdSelRange: Low Range value is greater than High Range value",
                   "");
        c.idsel_lo = 11;
        c.idsel_hi = 31;
        return;
    }
    c.idsel_lo = lo;
    pcit_info_v2(b, MOD, __LINE__, "IdSel range set between Address pins;  {Hi}  low   ", u32(hi), u32(lo),
                 "Using this range now...");
}

void PcitI_SetBit64Device(Pcit_bus& b, int device, bool on)
{
    if (!is_master(b, device)) {
        pcit_error_v(b, MOD, __LINE__, "PcitI_SetBit64Device: arg DeviceId", u32(device),
                     "is illegal! Aborting...");
        return;
    }
    b.dev[device].cfg.bit64_master = on;
}

// The slave width is separate from the master width, so one device can be 64 bits wide in one role
// and 32 in the other. The flag on also selects the name shown in the error.
void PcitI_SetSlv64Device(Pcit_bus& b, int device, bool on)
{
    if (device < 1 || device > b.slaves) {
        pcit_error_v(b, MOD, __LINE__,
                     on ? "PcitI_SetBit64Device: arg DeviceId" : "PcitI_UnSetSlv64Device: arg DeviceId",
                     u32(device), "is illegal! Aborting...");
        return;
    }
    b.dev[device].cfg.bit64_slave = on;
}

void PcitI_SetMasterParity(Pcit_bus& b, int device, bool on)
{
    if (!is_master(b, device)) {
        pcit_error_v(b, MOD, __LINE__, "arg MasterId", u32(device), "is illegal! Aborting...");
        return;
    }
    b.dev[device].cfg.master_parity = on;
}

// Unlike PcitI_SetMasterParity, this accepts device 0, because the central agent has a slave side
// too.
void PcitI_SetSlaveParity(Pcit_bus& b, int device, bool on)
{
    if (device < 0 || device > b.slaves) {
        pcit_error_v(b, MOD, __LINE__, "arg SlaveId", u32(device), "is illegal! Aborting...");
        return;
    }
    b.dev[device].cfg.slave_parity = on;
}

void PcitI_SetDebugLevel(Pcit_bus& b, int level)
{
    uint32_t mask = 0;
    // Builds a mask with as many ones as the level has binary digits: 5 (binary 101) gives 7, 8
    // gives 15 and 0 gives 0.
    for (uint32_t v = u32(level); v; v >>= 1)
        mask = mask << 1 | 1u;
    b.debug_mask = static_cast<int32_t>(mask);
    pcit_info_v(b, MOD, __LINE__, "New DebugLevel", mask, "...");
}

// Stored as given, not widened to a mask as PcitI_SetDebugLevel does.
void PcitI_SetMasterDebugLevel(Pcit_bus& b, int level)
{
    b.master_debug = level;
    pcit_info_v(b, MOD, __LINE__, "New iMasterDebugLevel", u32(level), "...");
}

void PcitI_SetSlaveDebugLevel(Pcit_bus& b, int level)
{
    b.slave_debug = level;
    pcit_info_v(b, MOD, __LINE__, "New iSlaveDebugLevel", u32(level), "...");
}

// Reports the configuration as information messages and changes nothing. It accepts device 0 as
// well.
void PcitI_DumpConfig(Pcit_bus& b, int count, int device)
{
    if (count < 1) {
        pcit_error(b, MOD, __LINE__, "PcitI_DumpConfig: Insufficient arguments", "Need DevId...");
        return;
    }
    if (!is_device(device)) {
        pcit_error_v(b, MOD, __LINE__, "arg DevId", u32(device), "is illegal! Aborting...");
        return;
    }
    const Pcit_config& c = b.dev[device].cfg;
    auto s = [&](const char* what, const char* text) { pcit_info_s(b, MOD, __LINE__, what, text, ""); };
    auto v = [&](const char* what, uint32_t x) { pcit_info_v(b, MOD, __LINE__, what, x, ""); };
    pcit_info_v(b, MOD, __LINE__, "!!!!!!!!!!! CONFIGuration Information DEVICE#", u32(device), "!!!!!!!!!");
    s("Bit64Device Master        :", yes_no(c.bit64_master));
    s("Bit64Device Slave        :", yes_no(c.bit64_slave));
    v("InterruptVector     :", c.int_vector);
    s("MasterActive        :", yes_no(c.master_active));
    v("MasterEnableParity  :", c.master_parity);
    s("SlaveActive         :", yes_no(c.slave_active));
    v("SlaveLoAddrBOR      :", c.bor_lo);
    v("SlaveHiAddrBOR      :", c.bor_hi);
    v("SlaveLoAddrTOR      :", c.tor_lo);
    v("SlaveHiAddrTOR      :", c.tor_hi);
    v("SlaveMode           :", c.slave_mode);
    v("DeviceSelectDelay   :", c.devsel_delay);
    v("SlaveEnableParity   :", c.slave_parity);
    // Bounded by the array size as well as the count, so a count above 40 cannot read past the
    // table.
    for (int i = 0; i < c.behavior_count && i < PCIT_BEHAVIORS; ++i)
        v("SlaveBehavior       :", c.behavior[i]);
}
