// The script built-ins' reach into the environment devices: the AMBA
// bus-master transactor's request queue and the PCI bus transactor's
// master and slave calls. The devices know nothing of the console; the
// chip's top level fills the built-ins' hook table with them.
#include <vector>

#include "chip/amba/amba_xactor.h"
#include "chip/chip_model.h"
#include "chip/pcit/pcit.h"
#include "chip/unit_console.h"
#include "console/script/script_builtins.h"

namespace {

// Flattens the script's request structs into the fixed-size word records that the transactor
// takes, then queues them in one call.
int script_amba_add_req(const char* chip_name, int count, const Amba_request* requests, int end_marker)
{
    Amba_xactor* ax = amba_xactor_named(chip_name);
    // A negative count would become a huge size in the allocation below. A null array is accepted
    // only with a count of 0, and such a call still reaches amba_add_req, so the end marker alone
    // can be passed on.
    if (!ax || count < 0 || (count && !requests))
        return 0;
    // The vector starts zeroed, so a record word that the loop does not assign is 0. Widening
    // count first keeps the product out of int arithmetic.
    std::vector<uint32_t> records(static_cast<size_t>(count) * AMBA_REQ_WORDS);
    for (int i = 0; i < count; ++i) {
        const Amba_request& q = requests[i];
        // Record i starts i whole records in; request 2, for instance, begins at word 2 *
        // AMBA_REQ_WORDS.
        uint32_t* r = records.data() + static_cast<size_t>(i) * AMBA_REQ_WORDS;
        r[AMBA_WRITE] = static_cast<uint32_t>(q.write);
        r[AMBA_ADDRESS] = static_cast<uint32_t>(q.address);
        r[AMBA_SIZE] = static_cast<uint32_t>(q.size);
        r[AMBA_BURST] = static_cast<uint32_t>(q.burst);
        for (int d = 0; d < 8; ++d)
            r[AMBA_DATA + d] = static_cast<uint32_t>(q.data[d]);
        r[AMBA_NPBC] = static_cast<uint32_t>(q.blank_cycles);
    }
    // The records are freed on return, so amba_add_req must not hold on to this pointer.
    return amba_add_req(*ax, count, records.data(), end_marker);
}

}  // namespace

// Functions whose signatures fit go into the table directly; the lambdas adapt the others. They
// capture nothing, so the hooks depend on no local of this function.
void install_script_device_hooks()
{
    Script_device_hooks& s = script_device_hooks;
    s.amba_add_req = script_amba_add_req;
    s.pcit_set_msg_callback = Pcit_SetMsgCallback;
    s.pcit_m_init_bus = Pcit_MInitBus;
    // The script side passes plain ints where the transactor takes unsigned words. The cast keeps
    // the bit pattern, so -1 arrives as 0xFFFFFFFF.
    s.pcit_m_command = [](int bus, int device, int unused, uint32_t address, int command, int option1,
                          int option2, int burst, int delay) {
        Pcit_MCommand(bus, device, static_cast<uint32_t>(unused), address, command, option1, option2, burst,
                      delay);
    };
    s.pcit_m_set_data = Pcit_MSetData;
    s.pcit_m_set_byte_enables = [](int bus, int device, int phase, int enables) {
        Pcit_MSetByteEnables(bus, device, phase, static_cast<uint32_t>(enables));
    };
    s.pcit_m_validate = Pcit_MValidate;
    s.pcit_m_queue_room = Pcit_MQueueRoom;
    s.pcit_m_set_slave_address = [](int bus, int device, int unused1, uint32_t bottom, int unused2,
                                    uint32_t top) {
        Pcit_MSetSlaveAddress(bus, device, static_cast<uint32_t>(unused1), bottom,
                              static_cast<uint32_t>(unused2), top);
    };
    // This hook must return a value, so it yields a constant 1, which says nothing about how the
    // bus call went.
    s.pcit_m_slave_read = [](int bus, int device, int command, int unused, uint32_t address, uint32_t* word) {
        Pcit_MSlaveRead(bus, device, command, static_cast<uint32_t>(unused), address, word);
        return 1;
    };
    // As with the read hook, the 1 is constant. Only the unused word and the byte disables change
    // type; the data word passes through as it is.
    s.pcit_m_slave_write = [](int bus, int device, int command, int unused, uint32_t address, uint32_t word,
                              int byte_disables) {
        Pcit_MSlaveWrite(bus, device, command, static_cast<uint32_t>(unused), address, word,
                         static_cast<uint32_t>(byte_disables));
        return 1;
    };
    s.pcit_m_set_irdy_delay = Pcit_MSetIrdyDelay;
    s.pcit_m_set_cmd_delay = Pcit_MSetCmdDelay;
    s.pcit_m_set_max_retry = Pcit_MSetMaxRetry;
    s.pcit_m_set_discard_limit = Pcit_MSetDiscardLimit;
    s.pcit_m_set_mark_disc_as_err = Pcit_MSetMarkDiscAsErr;
    s.pcit_m_set_id_sel_range = Pcit_MSetIdSelRange;
    s.pcit_m_unset_bit64_device = Pcit_MUnSetBit64Device;
    s.pcit_m_unset_slv64_device = Pcit_MUnSetSlv64Device;
    // The kind and count stay signed; only the unused word is converted.
    s.pcit_m_add_slave_behavior = [](int bus, int device, int unused, uint32_t address, int kind, int count) {
        Pcit_MAddSlaveBehavior(bus, device, static_cast<uint32_t>(unused), address, kind, count);
    };
    s.pcit_m_add_slave_behavior_once = [](int bus, int device, int unused, uint32_t address, int kind) {
        Pcit_MAddSlaveBehaviorOnce(bus, device, static_cast<uint32_t>(unused), address, kind);
    };
}
