// The FBI's command-bus arbiter, its request latches, the command intake
// into the push, pull and hash queues, and the check of the command type
// that the granted microengine drove.
#include "chip/fbi/fbi.h"
#include "chip/refs/meta_tag.h"
#include "chip/refs/ref_packet.h"
#include "kernel/messages.h"

namespace {

// The request a microengine has up for service: the latch that the read
// select names, when it is valid. The other latch waits its turn.
inline uint32_t current_request(const Fbi_unit& u, int i)
{
    if (u.req_rd_select[i])
        return u.fbox_req_pong_valid[i] ? u.fbox_req_pong[i] : 0;
    return u.fbox_req_ping_valid[i] ? u.fbox_req_ping[i] : 0;
}

// A line's output this cycle, without the division of Delay::output.
inline uint32_t output_of(const Delay& d)
{
    if (d.quiet())
        return d.default_value();
    return d.staged_output();
}

inline uint32_t line_out(const Delay* d, uint32_t absent)
{
    return d ? output_of(*d) : absent;
}

// The microengines the arbiter serves (created in number order).
int fbox_total(const Fbi_unit& u)
{
    int n = 0;
    while (n < FBI_FBOXES && u.wires.fbox_present[n])
        ++n;
    return n;
}

// The first microengine after start (wrapping) whose current request is
// one of the two kinds; -1 when none.
int search(const uint32_t* current, int n, int start, uint32_t kind_a, uint32_t kind_b)
{
    int i = start;
    for (int k = 0; k < n; ++k) {
        i = i + 1 == n ? 0 : i + 1;
        if (current[i] == kind_a || current[i] == kind_b)
            return i;
    }
    return -1;
}

}  // namespace

void fbi_cmd_bus_arbiter(Fbi_unit& u)
{
    const int n = fbox_total(u);

    // 1. Defaults.
    u.next_sdram_ref_is_chained = u.last_sdram_ref_was_chained;
    u.selected_fbox = u.last_selected_fbox;
    u.adv_fbox_ptr = 0;
    u.last_req_fbi = 0;
    u.last_req_sdram = 0;
    for (int i = 0; i < FBI_FBOXES; ++i) {
        u.next_req_rd_select[i] = u.req_rd_select[i];
        u.clr_ping_vb[i] = 0;
        u.clr_pong_vb[i] = 0;
    }
    if (n == 0)
        return;
    const int start = static_cast<int>(u.last_selected_fbox % static_cast<uint32_t>(n));
    // Each microengine's request up for service.
    uint32_t current[FBI_FBOXES];
    uint32_t any = 0;
    for (int i = 0; i < n; ++i)
        any |= current[i] = current_request(u, i);
    int granted = -1;
    uint32_t kind = 0;
    bool searched = false;

    // 2. A chained SDRAM stream goes on first.
    if (!u.last_req_sdram_ff && u.last_sdram_ref_was_chained) {
        const int g = static_cast<int>(u.last_sdram_chained_fbox);
        const uint32_t r = g < n ? current[g] : 0;
        if (r == sdram_req || r == chained_sdram_req) {
            granted = g;
            kind = r;
            u.next_sdram_ref_is_chained = r == chained_sdram_req;
            u.last_req_sdram = 1;
        }
    }
    // 3. SRAM.
    if (granted < 0 && line_out(u.sram_accept, 0) == 1) {
        searched = true;
        granted = any ? search(current, n, start, sram_req, sram_req) : -1;
        if (granted >= 0)
            kind = sram_req;
    }
    // 4. SDRAM, unless a chain holds the bus or the last grant was SDRAM.
    if (granted < 0 && !u.last_req_sdram_ff && !u.last_sdram_ref_was_chained &&
        line_out(u.sdram_accept, 0) == 1) {
        searched = true;
        granted = any ? search(current, n, start, sdram_req, chained_sdram_req) : -1;
        if (granted >= 0) {
            kind = current[granted];
            if (kind == chained_sdram_req) {
                u.next_sdram_ref_is_chained = 1;
                u.last_sdram_chained_fbox = static_cast<uint32_t>(granted);
            }
            u.last_req_sdram = 1;
        }
    }
    // 5. FBI, unless the last grant was FBI.
    if (granted < 0 && !u.last_req_fbi_ff && output_of(*u.accept_new_refs) == 1) {
        searched = true;
        granted = any ? search(current, n, start, fbi_req, fbi_req) : -1;
        if (granted >= 0) {
            kind = fbi_req;
            u.last_req_fbi = 1;
        }
    }

    // 6. The previous cycle's grant lines up with its command type; the
    //    kind of a failed search is that of the last microengine examined
    //    (the start position itself), or the count when none ran.
    if (u.arbed_cmd_valid)
        u.cmd_type_valid->drive(1);
    if (granted < 0)
        kind = searched ? current[start] : static_cast<uint32_t>(n);
    u.selected_req = kind;
    if (kind != 0)
        u.art.arbitor_grant_type->drive(kind);

    // 7. The grant.
    if (granted >= 0) {
        const int g = granted;
        u.selected_fbox = static_cast<uint32_t>(g);
        u.cmd_drv_en->drive(1u << g);
        u.cmd_drive_enable->drive(0);
        if (u.req_rd_select[g])
            u.clr_pong_vb[g] = 1;
        else
            u.clr_ping_vb[g] = 1;
        // The start position moves on once the microengine has nothing more
        // waiting: its other latch holds no valid request. (Testing the
        // latches' kinds, which stay after they are served, stopped the
        // rotation for good once every microengine had used both latches.)
        const uint32_t other_valid = u.req_rd_select[g] ? u.fbox_req_ping_valid[g] : u.fbox_req_pong_valid[g];
        u.adv_fbox_ptr = other_valid ? 0 : 1;
        u.next_req_rd_select[g] = u.req_rd_select[g] ? 0 : 1;
        u.arbed_cmd_valid = 1;
    } else {
        u.arbed_cmd_valid = 0;
    }

    // 8. The FBI drove the idle bus last cycle: no command on it.
    if (output_of(*u.cmd_drive_enable) == 1)
        *u.wires.cmd_type = 0;
}

void fbi_cmd_intake(Fbi_unit& u)
{
    // 1.
    u.scratch_command = u.cmd_type == REF_SCRATCH;
    u.load_queue = u.cmd_type == REF_FBI || u.cmd_type == REF_SCRATCH;
    // 2. Queue choice.
    u.load_hash_queue = u.load_pull_queue = u.load_push_queue = 0;
    if (u.load_queue) {
        const uint32_t code = ref_get(u.cmd_bus, ref::Q_CMD);
        const uint32_t sub = ref_get(u.cmd_bus, Ref_field{9, 4});
        if (u.scratch_command) {
            u.load_pull_queue = code == 1 || code == 5 || code == 6;
            u.load_push_queue = code == 0;
        } else {
            u.load_hash_queue = code == 4 && sub == 4;
            u.load_pull_queue = code == 7 || (code == 4 && sub != 4);
            u.load_push_queue = code == 6 || code == 0;
        }
    }
    // 3. The core's command through the address translation unit.
    u.atu_command = u.wires.atu_cbus_to_fbi->output();
    //    A core write's words share the line; the core's next command can
    //    come while the last word is being written and must not be lost.
    u.load_amba_command = ((u.atu_command >> 21) & 1) && !fbi_atu_word_due(u);
    // 4. Its translation into a reference packet.
    const uint32_t a = u.atu_command;
    const uint32_t write = (a >> 17) & 1;
    const uint32_t s = (a >> 12) & 0x1F;
    uint32_t code = 0, scratch = 0, count = 0, pull = 0;
    switch (write << 5 | s) {
    // A write into a microengine's CSRs or transfer registers carries its
    // burst length as a scratchpad write does: every word is pushed.
    case 1u << 5 | 0:
        code = 6;
        count = (a >> 18) & 7;
        break;
    case 1u << 5 | 1:
        code = 2;
        count = (a >> 18) & 7;
        break;
    case 1u << 5 | 16:
        code = 4;
        pull = 1;
        break;
    case 1u << 5 | 17:
        code = 1;
        scratch = 1;
        count = (a >> 18) & 7;
        pull = 1;
        break;
    case 0:
        code = 5;
        pull = 1;
        break;
    case 1:
        code = 1;
        pull = 1;
        break;
    case 16: code = 0; break;
    case 17:
        code = 0;
        scratch = 1;
        break;
    default:
        if (u.load_amba_command)
            sim_error(write ? "illegal encoding on AMBA command bus of the ATU write Command.\n"
                            : "illegal encoding on AMBA command bus of the ATU read Command.\n");
        break;
    }
    Data& t = u.translated_atu_command;
    ref_set(t, Ref_field{22, 22}, 0);
    ref_set(t, ref::Q_ADDR, a & 0x3FF);
    ref_set(t, ref::Q_CMD, code);
    ref_set(t, ref::Q_SCRATCH, scratch);
    ref_set(t, ref::Q_COUNT, count);
    ref_set(t, ref::Q_XFER, a & 0x1F);
    ref_set(t, ref::Q_FBOX, ((a >> 16) & 1) ? 6 : (a >> 9) & 7);
    u.incoming_amba_pull_command = pull;
    // 5. What the queues take.
    u.command_fifo_input_data = u.cmd_bus;
    ref_set(u.command_fifo_input_data, ref::Q_SCRATCH, u.scratch_command);
    // 6. Room: each queue keeps space for the references already on their
    //    way.
    const int margin = u.load_queue ? 3 : 2;
    const bool room = u.push_fifo->count() < u.push_fifo->capacity() - margin &&
                      u.pull_fifo->count() < u.pull_fifo->capacity() - margin &&
                      u.hash_fifo->count() < u.hash_fifo->capacity() - margin;
    if (!room)
        u.accept_new_refs->drive(0);
}

void check_fbi_cmd_type(Fbi_unit& u)
{
    if (output_of(*u.cmd_type_valid) != 1)
        return;
    const uint32_t a = output_of(*u.art.arbitor_grant_type);
    const uint32_t t = u.cmd_type;
    switch (a) {
    case chained_sram_req:
    case sram_req:
        // An SRAM CSR reference is posted as an SRAM request.
        if (t != REF_NONE && !ref_type_for_sram(t))
            sim_error("Unexpected cmd_type driven (expected SRAM cmd)\n");
        break;
    case chained_sdram_req:
    case sdram_req:
        if (t != REF_NONE && t != REF_SDRAM && t != REF_PCI)
            sim_error("Unexpected cmd_type driven (expected SDRAM cmd)\n");
        break;
    case fbi_req:
        if (t != REF_NONE && t != REF_FBI && t != REF_SCRATCH)
            sim_error("Unexpected cmd_type driven (expected FBI or SCRATCH cmd)\n");
        break;
    case pci_req:
        if (t != REF_NONE && t != REF_PCI)
            sim_error("Unexpected cmd_type driven (expected PCI cmd)\n");
        break;
    default: break;
    }
}

void fbi_latch_protocol_update(Fbi_unit& u)
{
    // 1. Arbiter registers.
    u.last_sdram_ref_was_chained = u.next_sdram_ref_is_chained;
    if (u.adv_fbox_ptr)
        u.last_selected_fbox = u.selected_fbox;
    u.last_req_fbi_ff = u.last_req_fbi;
    u.last_req_sdram_ff = u.last_req_sdram;
    // 2. Request latches.
    for (int i = 0; i < FBI_FBOXES; ++i) {
        const Delay* req = u.fbox_cmd_req[i];
        const uint32_t r = req ? output_of(*req) : 0;
        if (r != 0) {
            if (u.req_ld_select[i]) {
                u.fbox_req_pong[i] = r;
                if (u.fbox_req_pong_valid[i])
                    sim_error("Attempted to set an already set fbox_req_pong_valid latch.\n");
                u.fbox_req_pong_valid[i] = 1;
            } else {
                u.fbox_req_ping[i] = r;
                if (u.fbox_req_ping_valid[i])
                    sim_error("Attempted to set an already set fbox_req_ping_valid latch.\n");
                u.fbox_req_ping_valid[i] = 1;
            }
            u.req_ld_select[i] ^= 1;
        }
        if (u.clr_ping_vb[i]) {
            if (!u.fbox_req_ping_valid[i])
                sim_error("Attempted to clear an already clear fbox_req_ping_valid latch.\n");
            u.fbox_req_ping_valid[i] = 0;
        }
        if (u.clr_pong_vb[i]) {
            if (!u.fbox_req_pong_valid[i])
                sim_error("Attempted to clear an already clear fbox_req_pong_valid latch.\n");
            u.fbox_req_pong_valid[i] = 0;
        }
        u.req_rd_select[i] = u.next_req_rd_select[i];
    }
}

namespace {

// A command the queue refused: reported with the reference, counted as an
// error, and taken out of its context's signal bookkeeping so the thread's
// later signals are attributed to the right references.
void refuse_command(Fbi_unit& u, const char* message, const Data& entry)
{
    const uint32_t fbox = ref_get(entry, ref::Q_FBOX);
    const uint32_t ctx = ref_get(entry, ref::Q_CTX);
    const uint32_t scratch = ref_get(entry, ref::Q_SCRATCH);
    const uint32_t code = ref_get(entry, ref::Q_CMD);
    const char* name = scratch ? sram_cmd_name(code) : fbi_cmd_name(code);
    sim_error("%sThe refused %s %s command of %sf%u, context %u, address 0x%X, is lost.\n", message,
              scratch ? "scratchpad" : "FBI", name ? name : "(unknown)", u.chip_prefix.c_str(), fbox, ctx,
              ref_get(entry, ref::Q_ADDR));
    const int32_t index = ref_tag_index(entry);
    if (!meta_tag_index_valid(index, u.chip))
        return;
    Meta_tag* t = Meta_tag::get_meta_tag(index, u.chip);
    if (!t)
        return;
    if (t->sig_type != META_TAG_SIG__NONE)
        fbox_forget_pending_tag(*u.chip, *t);
    t->retire();
}

void load(Fbi_unit& u, Fifo& q, const char* message)
{
    // One report for the refusal, the FBI's own (the fifo would add its
    // generic one).
    if (q.full() || q.push(u.command_fifo_input_data) < 0) {
        refuse_command(u, message, u.command_fifo_input_data);
        return;
    }
    Meta_tag::stamp_tag_index(ref_tag_index(u.command_fifo_input_data), u.chip, META_EVENT_STARTED,
                              meta_now());
}

void pop(Fbi_unit& u, Fifo& q, const char* message)
{
    if (!q.pop_into(u.temp_rd)) {
        sim_error("%s", message);
        return;
    }
    Meta_tag::stamp_tag_index(ref_tag_index(u.temp_rd), u.chip, META_EVENT_SERVICED, meta_now());
}

}  // namespace

void fbi_queue_loads(Fbi_unit& u)
{
    // 3. Push first, then pull, then hash.
    if (u.load_push_queue)
        load(u, *u.push_fifo, "FBI push input queue overflow.\n");
    if (u.load_pull_queue)
        load(u, *u.pull_fifo, "FBI pull input queue overflow.\n");
    if (u.load_hash_queue)
        load(u, *u.hash_fifo, "FBI hash input queue overflow.\n");
    // 4. The command on the bus, its fields moved into the queue layout.
    const Fbi_wires& l = u.wires;
    u.cmd_type = output_of(*u.cmd_type_valid) == 1 ? *l.cmd_type : 0;
    fbi_queue_entry_from_command(*l.cmd_bus, u.cmd_bus);
    u.csr_fast_write_data = ref_get(*l.cmd_bus, ref::FAST_WR_DATA);
}

void fbi_queue_pops(Fbi_unit& u)
{
    // 5. Hash first, then pull, then push.
    if (u.pop_fifo_hash)
        pop(u, *u.hash_fifo, "Problem in hash_fifo pop.\n");
    if (u.pop_fifo_pull)
        pop(u, *u.pull_fifo, "Problem in pull_fifo pop.\n");
    if (u.pop_fifo_push)
        pop(u, *u.push_fifo, "Problem in push_fifo pop.\n");
}
