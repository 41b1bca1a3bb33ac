// The microengine's side of the memory system: the two reference latches
// with their claim in stage p1 and the command request to the FBI's
// arbiter, the packet and meta tag of stage p3, the drive of a granted
// latch onto the command bus, the transfer handshakes with the push and
// pull lines, the pending-signal bookkeeping of the meta tags and the
// local CSRs.
#include "chip/base/sim_params.h"
#include "chip/fbox/fbox_ref.h"
#include "chip/refs/cmd_req.h"
#include "chip/refs/meta_tag.h"
#include "chip/refs/ref_packet.h"
#include "kernel/messages.h"

namespace {

inline uint32_t bits(uint32_t w, int msb, int lsb)
{
    return (w >> lsb) & ((msb - lsb == 31) ? 0xFFFFFFFFu : ((1u << (msb - lsb + 1)) - 1));
}
inline uint32_t bit(uint32_t w, int n)
{
    return (w >> n) & 1;
}

// The packet type of a reference word as its request sees it: an FBI CSR
// word with bit 5 set asks for the SRAM bus.
uint32_t request_type(uint32_t w, bool mem, bool fast_wr_or_csr)
{
    if (mem)
        return bit(w, 3) ? (bit(w, 23) ? REF_SCRATCH : REF_SRAM) : REF_SDRAM;
    if (fast_wr_or_csr)
        return bit(w, 5) ? REF_SRAM : REF_FBI;
    return REF_FBI;  // R-FIFO, T-FIFO
}

uint32_t request_kind(uint32_t type, uint32_t w)
{
    switch (type) {
    case REF_SDRAM: return (bit(w, 17) && !bit(w, 19)) ? chained_sdram_req : sdram_req;
    case REF_SRAM: return sram_req;
    case REF_FBI:
    case REF_SCRATCH: return fbi_req;
    default: sim_error("Unexpected packet type decoded.\n"); return NO_REQ;
    }
}

// The units whose meta-tag enables decide whether a signal kind is kept.
bool unit_enabled_for_signal(const Fbox_wires& w, uint32_t sig)
{
    switch (sig) {
    case SIG_SRAM: return *w.sram_enable != 0;
    case SIG_SDRAM: return *w.sdram_enable != 0;
    case SIG_FBI:
    case SIG_INTER_THREAD:
    case SIG_REC_CTL: return *w.fbi_enable != 0;
    case SIG_PCI: return *w.pci_enable != 0;
    default: return false;
    }
}

// The signal kinds with a pending-row slot, in the order they are walked;
// a kind's slot is the number of its signal bit.
constexpr uint32_t tracked_signals[6] = {SIG_SRAM,         SIG_SDRAM,   SIG_FBI,
                                         SIG_INTER_THREAD, SIG_REC_CTL, SIG_PCI};
constexpr uint32_t TRACKED = SIG_SRAM | SIG_SDRAM | SIG_FBI | SIG_INTER_THREAD | SIG_REC_CTL | SIG_PCI;

const char* signal_kind_name(uint32_t sig)
{
    switch (sig) {
    case SIG_SRAM: return "SRAM";
    case SIG_SDRAM: return "SDRAM";
    case SIG_FBI: return "FBI";
    case SIG_INTER_THREAD: return "INTER_THREAD";
    case SIG_REC_CTL: return "REC_CTL";
    default: return "PCI";
    }
}

inline int slot_of(uint32_t sig)
{
    return __builtin_ctz(sig);
}

uint32_t* pending_row(Fbox& f, uint32_t ctx)
{
    switch (ctx) {
    case 0: return f.art.pending_meta_tags_0.words();
    case 1: return f.art.pending_meta_tags_1.words();
    case 2: return f.art.pending_meta_tags_2.words();
    case 3: return f.art.pending_meta_tags_3.words();
    default: return nullptr;
    }
}

// The pending-row slot of a tag's signal: SDRAM 2, SRAM 1, PCI 7, FBI 3
// (4 for an inter-thread signal), scratchpad 3; -1 for another unit.
int tag_slot(const Meta_tag& t)
{
    switch (t.unit) {
    case META_UNIT_SDRAM: return 2;
    case META_UNIT_SRAM: return 1;
    case META_UNIT_PCI: return 7;
    case META_UNIT_FBI: return t.sig_type == META_TAG_SIG__INTER_THREAD ? 4 : 3;
    case META_UNIT_SCRATCH: return 3;
    default: return -1;
    }
}

const char* tag_unit_name(const Meta_tag& t)
{
    switch (t.unit) {
    case META_UNIT_SDRAM: return "sdram";
    case META_UNIT_SRAM: return "sram";
    case META_UNIT_PCI: return "pci";
    case META_UNIT_FBI: return "fbi (non-scratch ref)";
    default: return "fbi (scratch ref)";
    }
}

// The microengine a tag signals: the issuer or another of its chip.
Fbox* signalled_fbox(Fbox& issuer, int32_t number)
{
    if (number == issuer.number)
        return &issuer;
    Fbox* engines = issuer.wires.engines;
    if (issuer.chip && engines && number >= 0 && number < 6 && engines[number].chip)
        return &engines[number];
    return nullptr;
}

void record_tag_creation(Fbox& f, Meta_tag& t)
{
    // 1.
    Fbox* target = signalled_fbox(f, t.sig_fbox);
    if (!target) {
        sim_error("Unexpected microengine number, %d, in record_tag_creation().\n", t.sig_fbox);
        return;
    }
    // 2.
    if (t.sig_type == META_TAG_SIG__NONE)
        return;
    const int slot = tag_slot(t);
    if (slot < 0) {
        sim_error("Unexpected dest unit value, %d, in record_tag_creation().\n", t.unit);
        return;
    }
    uint32_t* row = pending_row(*target, static_cast<uint32_t>(t.sig_ctx));
    if (!row) {
        sim_error("Unexpected ctx value, %d, in record_tag_creation().\n", t.sig_ctx);
        return;
    }
    // 3. The context's signal slot is still taken.
    const int32_t old = static_cast<int32_t>(row[slot]);
    if (old != -1) {
        const char* cn = f.chip ? f.wires.chip_name : "";
        const std::string chip_part = *cn ? std::string("chip=") + cn + "/" : std::string();
        const char* text =
            "Reference created that signals %sfbox=%d/ctx=%d with sig type = %s, when this "
            "thread already has an outstanding signal.\n\n\"param.suppress_outstanding_sig_err\" "
            "and \"param.suppress_outstanding_sig_warn\" control display of this message.\n";
        if (t.unit != META_UNIT_SDRAM && !sim_params.suppress_outstanding_sig_err)
            sim_error(text, chip_part.c_str(), t.sig_fbox, t.sig_ctx, tag_unit_name(t));
        else if (!sim_params.suppress_outstanding_sig_warn)
            sim_warning(text, chip_part.c_str(), t.sig_fbox, t.sig_ctx, tag_unit_name(t));
        if (Meta_tag* o = Meta_tag::get_meta_tag(old, f.chip))
            o->record_reference_superseded();
        t.older_tag = old;
    }
    // 4.
    row[slot] = static_cast<uint32_t>(t.index);
    // 5.
    t.report_event(META_EVENT_CREATED);
}

}  // namespace

// ---------------------------------------------------------------------------
// Step 2: a granted latch goes out on the command bus.

void fbox_drive_ref_latch_work(Fbox& f)
{
    Fbox_ctl& c = f.ctl;
    c.ref_latch_ping_clr = 0;
    c.ref_latch_pong_clr = 0;
    const bool pong = c.ref_latch_drv_select & 1;
    if (Data* bus = f.wires.cmd_bus ? f.wires.cmd_bus->get() : nullptr) {
        *bus = pong ? *c.ref_latch_pong : *c.ref_latch_ping;
        *f.wires.cmd_type = pong ? c.ref_latch_type_pong : c.ref_latch_type_ping;
        ++*f.wires.cmd_bus_writes;
    }
    if (pong) {
        if (c.ref_latch_pong_valid)
            c.ref_latch_pong_clr = 1;
        else
            sim_error("ref packet driven out of invalid ref_latch_pong reg.\n");
    } else {
        if (c.ref_latch_ping_valid)
            c.ref_latch_ping_clr = 1;
        else
            sim_error("ref packet driven out of invalid ref_latch_ping reg.\n");
    }
    c.next_ref_latch_drv_select = pong ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Step 8, stage p1: the latch claim. The request for the claimed latch
// leaves when the word reaches p2, so that the earliest grant (two cycles
// after the request) finds the packet that p3 built already in the latch.

// The word in p2 claimed a latch in p1 when the select moved on behind it.
void fbox_post_request(Fbox& f)
{
    const Fbox_ctl& c = f.ctl;
    const uint32_t type = request_type(c.p2_uword, c.p2_mem_uword, c.p2_fast_wr_uword || c.p2_csr_uword);
    f.cmd_req->drive(request_kind(type, c.p2_uword));
}

void fbox_ref_claim_p1_work(Fbox& f)
{
    Fbox_ctl& c = f.ctl;
    c.ref_latch_ping_set = 0;
    c.ref_latch_pong_set = 0;
    c.p1_packet_type = request_type(c.p1_uword, c.p1_mem_uword, c.p1_fast_wr_uword || c.p1_csr_uword);
    if (c.p1_ref_latch_ld_select & 1) {
        if (c.ref_latch_pong_valid)
            sim_error("ref_latch_pong loaded when valid bit already set.\n");
        else
            c.ref_latch_pong_set = 1;
    } else {
        if (c.ref_latch_ping_valid)
            sim_error("ref_latch_ping of fbox %d loaded when valid bit already set.\n", f.number);
        else
            c.ref_latch_ping_set = 1;
    }
    c.new_p1_ref_latch_ld_select = (c.p1_ref_latch_ld_select & 1) ^ 1;
}

// ---------------------------------------------------------------------------
// Step 8, stage p3: the packet, its meta tag and the read-latency tags.

void fbox_ref_packet_p3_work(Fbox& f)
{
    Fbox_ctl& c = f.ctl;
    const bool mem = c.p3_mem_uword;
    const bool csr = c.p3_csr_uword;
    const bool fast_wr = c.p3_fast_wr_uword;
    const bool rfifo = c.p3_rfifo_uword;
    const bool tfifo = c.p3_tfifo_uword;

    const uint32_t w = c.p3_uword;
    const uint32_t A = f.dp.alu_out;
    const uint32_t W = f.dp.w_bus;
    const bool indirect = bit(w, 6);
    auto from_w = [&](int b) { return indirect && bit(W, b); };

    // 1. Type and 2. unit command.
    uint32_t type;
    uint32_t cmd;
    if (mem) {
        type = bit(w, 3) ? (bit(w, 23) ? REF_SCRATCH : REF_SRAM) : REF_SDRAM;
        cmd = bits(w, 2, 0);
    } else if (csr || fast_wr) {
        type = bit(w, 5) ? REF_SRAM_CSR : REF_FBI;
        cmd = fast_wr ? 2 : (bit(w, 4) ? 4 : 0);
    } else {
        type = REF_FBI;
        cmd = tfifo ? 7 : 6;
    }

    // 3. A memory reference starts from an empty packet; 4. an FBI
    //    command keeps what the previous packet left in the bits it does
    //    not use.
    Data& P = *c.p3_mem_packet;
    uint32_t tag_address;
    uint32_t fast_operand = 0;
    const bool fifo_fields = mem && (bits(w, 3, 1) == 1);  // commands 2 and 3
    if (mem) {
        ref_clear(P);
        if (fifo_fields)
            ref_set(P, ref::MISC, bits(W, 15, 4));
        else
            ref_set(P, Ref_field{54, 44}, from_w(15) ? bits(W, 15, 5) : 0x3FC);
        set_sdram_ref_addr(P, A & 0x1FFFFFF);
        tag_address = A & 0x1FFFFFF;
    } else {
        if (rfifo || tfifo) {
            ref_set(P, ref::FBI_CSR, A & 0x3FF);
        } else {
            ref_set(P, ref::FBI_CSR, bits(w, 16, 7));
            if (fast_wr) {
                fast_operand = from_w(15) ? bits(W, 14, 5) : bits(w, 26, 17);
                ref_set(P, ref::FAST_WR_DATA, fast_operand);
            }
        }
        tag_address = ref_get(P, ref::FBI_CSR);
    }

    // 5. Transfer register: 3 bits of the word, or 6 of the indirect word
    //    (bit 5 set: absolute).
    const bool xfer_from_w = !fast_wr && from_w(27);
    const uint32_t field = xfer_from_w ? bits(W, 26, 21) : bits(w, 22, 20);
    const uint32_t reg = (field & 0x20) ? (field & 0x1F) : ((c.p3_ctx & 3) * 8 + (field & 7));

    // 6. Count and target.
    const uint32_t count = from_w(20) ? bits(W, 19, 16) : bits(w, 28, 26);
    const uint32_t target = from_w(31) ? bits(W, 30, 28) : static_cast<uint32_t>(f.number);
    if (target > 5) {
        // Refused: data and signal must not go to a microengine that does
        // not exist. The latch goes out empty, as for an aborted word.
        sim_error("Microengine %d, thread %d: invalid microengine %u specified in the indirect "
                  "reference for instruction at address %u.\n",
                  f.number, c.p3_ctx, target, f.art.p3_uaddr);
        return;
    }
    const uint32_t target_ctx = from_w(2) ? bits(W, 1, 0) : (c.p3_ctx & 3);

    // 7. Fields.
    ref_set(P, ref::CMD, cmd);
    ref_set(P, ref::XFER_CNT, count);
    const uint32_t chain = bit(w, 17) && !bit(w, 19);
    if (!fast_wr) {
        ref_set(P, ref::PRIORITY_REQ, bit(w, 25));
        ref_set(P, ref::ORDER_REQ, bit(w, 24) ^ 1);
        ref_set(P, ref::CHAIN_REF, chain);
        ref_set(P, ref::SIG_DONE, bit(w, 18));
    }
    ref_set(P, ref::FBOX_ADDR, target);
    ref_set(P, ref::CTX, target_ctx);
    if (!fast_wr) {
        ref_set(P, Ref_field{41, 39}, field & 7);
        uint32_t high;
        if (fifo_fields)
            high = bit(W, 4) << 1;
        else if (indirect && bit(W, 27) && bit(W, 26))
            high = bits(W, 25, 24);
        else
            high = target_ctx;
        ref_set(P, Ref_field{43, 42}, high);
    }
    c.p3_packet_type = type;

    // 8. Meta tag, when the unit keeps them.
    bool tagged = false;
    switch (type) {
    case REF_SDRAM: tagged = *f.wires.sdram_enable && bits(w, 25, 24) != 2; break;
    case REF_SRAM: tagged = *f.wires.sram_enable != 0; break;
    case REF_FBI:
    case REF_SCRATCH: tagged = *f.wires.fbi_enable != 0; break;
    default: break;
    }
    int32_t index = -1;
    if (tagged) {
        index = Meta_tag::create();
        Meta_tag* t = Meta_tag::get_meta_tag(index, f.chip);
        uint32_t sig_requested = fast_wr ? 0 : bit(w, 18);
        int32_t tfifo_prev = 0;
        const uint32_t len_flag = ref_get(P, ref::BYTE_ALIGN);
        if (type == REF_SDRAM) {
            if (*f.wires.sdram_ctl & 4) {
                // A write that starts a CRC raises no signal.
                int active = static_cast<int>(f.art.crc_active);
                int crc_cmd = 0, rcv = 0, left = 0, mask = 0;
                decode_crc_cmd(P, active, crc_cmd, rcv, left, mask);
                f.art.crc_active = static_cast<uint32_t>(active) & 1;
                if (crc_cmd == 1 || crc_cmd == 2)
                    sig_requested = 0;
            }
            // The controller continues a chain into whatever SDRAM reference
            // comes next, so the flag follows every one, aligned or not.
            if (cmd == 2 && len_flag != 0)
                tfifo_prev = static_cast<int32_t>(f.art.last_sdram_ref_was_chained);
            f.art.last_sdram_ref_was_chained = chain;
        }
        if (t) {
            Meta_tag_init a;
            a.chip = f.chip;
            a.unit = static_cast<int32_t>(type);
            a.kind = static_cast<int32_t>(cmd);
            a.address = tag_address;
            a.sdram_len_flag = (type == REF_SDRAM || type == REF_SRAM) ? static_cast<int32_t>(len_flag) : 0;
            a.byte_mask = type == REF_SDRAM ? static_cast<int32_t>(ref_get(P, ref::BYTE_MASK)) : 0;
            a.tfifo_prev = tfifo_prev;
            a.count_minus_1 = static_cast<int32_t>(count);
            a.sig_requested = static_cast<int32_t>(sig_requested);
            a.fbox = f.number;
            a.ctx = static_cast<int32_t>(c.p3_ctx & 3);
            a.sig_fbox = static_cast<int32_t>(target);
            a.sig_ctx = static_cast<int32_t>(target_ctx);
            a.upc = static_cast<int32_t>(f.art.p3_uaddr);
            a.thread_number = static_cast<int32_t>(fast_operand);
            t->init(a);
            record_tag_creation(f, *t);
        } else {
            // The chip's tags are not kept while a unit of it is switched
            // off: the new tag goes at once rather than fill the table.
            Meta_tag::discard(index);
            index = -1;
        }
    }
    ref_set(P, ref::TAG_INDEX, static_cast<uint32_t>(index));

    // 9. Read latency of the words that bring data back.
    if (mem) {
        const uint32_t code = bits(w, 3, 0);
        const bool scratch = bit(w, 23);
        switch (code) {
        case 0:
            fbox_tag_read_latency(f, static_cast<int>(target), static_cast<int>(reg), static_cast<int>(count),
                                  2, 0);
            break;
        case 8:
            fbox_tag_read_latency(f, static_cast<int>(target), static_cast<int>(reg), static_cast<int>(count),
                                  scratch ? 3 : 1, 0);
            break;
        case 12:
            fbox_tag_read_latency(f, static_cast<int>(target), static_cast<int>(reg), static_cast<int>(count),
                                  1, 1);
            break;
        case 10:
            if (scratch)
                sim_error("Should not get here:  scratch pad doesn't support pop operations.\n");
            else
                fbox_tag_read_latency(f, static_cast<int>(target), static_cast<int>(reg), 0, 1, 0);
            break;
        case 14:
            if (bit(w, 27))
                fbox_tag_read_latency(f, static_cast<int>(target), static_cast<int>(reg), 0, scratch ? 3 : 1,
                                      0);
            break;
        default: break;
        }
    } else if (rfifo) {
        fbox_tag_read_latency(f, static_cast<int>(target), static_cast<int>(reg), static_cast<int>(count), 4,
                              0);
    } else if (csr) {
        const uint32_t rw = bits(w, 5, 4);
        const uint32_t number = bits(w, 16, 7);
        if (rw == 0)
            fbox_tag_read_latency(f, static_cast<int>(target), static_cast<int>(reg), static_cast<int>(count),
                                  5, 0);
        else if (rw == 1 && (number == 64 || number == 65))
            fbox_tag_read_latency(f, static_cast<int>(target), static_cast<int>(reg), static_cast<int>(count),
                                  6, 0);
    }
}

// ---------------------------------------------------------------------------
// Clock edge: the transfer handshakes (step 4), the latch load (step 5)
// and the latch valid bits (step 9).

namespace {

// A transfer line that reads idle for this microengine: settled (unbound or
// quiet at its default) at a value that does not name it. *list collects
// the one delay list all such lines are on (null when none is bound).
bool settled_away(const Line_in& l, uint32_t me, uint32_t me_csr, const Delay_list** list, bool* one_list)
{
    uint32_t v;
    if (!l.settled(&v) || v == me || v == me_csr)
        return false;
    if (const Delay* d = l.line()) {
        if (*list && d->list() != *list)
            *one_list = false;
        *list = d->list();
    }
    return true;
}

}  // namespace

// The list of a microengine none of whose transfer lines is bound: no line
// of it ever wakes.
const Delay_list fbox_no_transfer_lines;

void fbox_ref_transfer_edge_work(Fbox& f)
{
    Fbox_ctl& c = f.ctl;
    const Fbox_links& k = f.links;
    const uint32_t n = static_cast<uint32_t>(f.number);
    // SDRAM: a push names the microengine one cycle before its address and
    // data; a pull names it and the register in the same cycle.
    c.p4_sdram_xfer_pull_addr = c.p3_sdram_xfer_pull_addr;
    c.p4_sdram_xfer_push_addr = k.sdram_push_addr.value();
    c.p3_sdram_xfer_pull_addr = k.sdram_pull_addr.value();
    c.p4_sdram_read_xfer_wr_en = c.p3_sdram_read_xfer_wr_en;
    c.p3_sdram_read_xfer_wr_en = k.sdram_push_id.value() == n;
    c.p4_sdram_write_xfer_rd_en = c.p3_sdram_write_xfer_rd_en;
    c.p3_sdram_write_xfer_rd_en = k.sdram_pull_id.value() == n;
    // SRAM bus: identifier n + 8 addresses the local CSRs.
    c.p4_sram_xfer_push_addr = k.sbus_push_addr.value();
    c.p4_sram_xfer_pull_addr = c.p3_sram_xfer_pull_addr;
    c.p3_sram_xfer_pull_addr = k.sbus_pull_addr.value();
    const uint32_t push_id = k.sbus_push_id.value();
    const uint32_t pull_id = k.sbus_pull_id.value();
    c.p4_sram_read_xfer_wr_en = c.p3_sram_read_xfer_wr_en;
    c.p4_fbox_csr_wr_en = c.p3_fbox_csr_wr_en;
    c.p3_sram_read_xfer_wr_en = push_id == n;
    c.p3_fbox_csr_wr_en = push_id == n + 8;
    c.p4_sram_write_xfer_rd_en = c.p3_sram_write_xfer_rd_en;
    c.p4_fbox_csr_rd_en = c.p3_fbox_csr_rd_en;
    c.p3_sram_write_xfer_rd_en = pull_id == n;
    c.p3_fbox_csr_rd_en = pull_id == n + 8;

    // Quiet from here on while the lines stay settled away from this
    // microengine and the registers moved nothing this time.
    const Delay_list* list = nullptr;
    bool one_list = true;
    bool away = true;
    const Line_in* lines[8] = {&k.sdram_push_id,   &k.sdram_pull_id,   &k.sbus_push_id,   &k.sbus_pull_id,
                               &k.sdram_push_addr, &k.sdram_pull_addr, &k.sbus_push_addr, &k.sbus_pull_addr};
    for (int i = 0; i < 8 && away; ++i) {
        // Identifiers must not name this microengine; addresses may be
        // anything.
        const uint32_t me = i < 4 ? n : ~0u;
        const uint32_t me_csr = i == 2 || i == 3 ? n + 8 : me;
        away = settled_away(*lines[i], me, me_csr, &list, &one_list);
        const Delay* d = lines[i]->line();
        f.xfer_lines[i] = d;
        f.xfer_defaults[i] = d ? d->default_value() : 0;
    }
    const bool still =
        c.p4_sdram_xfer_pull_addr == c.p3_sdram_xfer_pull_addr &&
        c.p4_sram_xfer_pull_addr == c.p3_sram_xfer_pull_addr &&
        !(c.p4_sdram_read_xfer_wr_en | c.p4_sdram_write_xfer_rd_en | c.p4_sram_read_xfer_wr_en |
          c.p4_fbox_csr_wr_en | c.p4_sram_write_xfer_rd_en | c.p4_fbox_csr_rd_en);
    f.xfer_quiet = away && one_list && still;
    f.xfer_lines_list = list ? list : &fbox_no_transfer_lines;
    f.xfer_quiet_wakes = f.xfer_lines_list->wake_count();
    f.xfer_quiet_writes = f.xfer_quiet ? state_write_generation : FBOX_NOT_QUIET;
}

// The word leaving p3 claimed a latch: the select moved on behind it.
void fbox_ref_latch_load_work(Fbox& f)
{
    Fbox_ctl& c = f.ctl;
    if (c.p3_ref_latch_ld_select & 1) {
        *c.ref_latch_pong = *c.p3_mem_packet;
        c.ref_latch_type_pong = c.p3_packet_type;
    } else {
        *c.ref_latch_ping = *c.p3_mem_packet;
        c.ref_latch_type_ping = c.p3_packet_type;
    }
}

void fbox_ref_latch_valid_work(Fbox& f)
{
    Fbox_ctl& c = f.ctl;
    Fbox_art& a = f.art;
    const uint32_t reset = fbox_reset_level(f);
    auto edge = [&](uint32_t& valid, uint32_t set, uint32_t clr, uint32_t& forming) {
        valid = !reset && !clr && (set || valid);
        // The packet forms in the pipe for two more cycles.
        if (set && valid)
            forming = 2;
        else if (forming)
            --forming;
    };
    edge(c.ref_latch_ping_valid, c.ref_latch_ping_set, c.ref_latch_ping_clr, a.ping_allocated_but_not_valid);
    edge(c.ref_latch_pong_valid, c.ref_latch_pong_set, c.ref_latch_pong_clr, a.pong_allocated_but_not_valid);
}

// ---------------------------------------------------------------------------
// The pending-signal bookkeeping of the meta tags.

void fbox_record_signal_supersession(Fbox& f, int ctx)
{
    if (!f.chip)
        return;
    const uint32_t kinds = f.set_sig_mask(ctx) & f.enabled_signals(ctx) & TRACKED;
    if (!kinds)
        return;
    uint32_t* row = pending_row(f, static_cast<uint32_t>(ctx));
    for (uint32_t sig : tracked_signals) {
        if (!(kinds & sig) || !unit_enabled_for_signal(f.wires, sig))
            continue;
        const int32_t index = static_cast<int32_t>(row[slot_of(sig)]);
        if (index == -1) {
            sim_warning("INTERNAL ERROR in record_signal_supersession():  No %s signal expected to "
                        "be consumed by Fbox %d, ctx %d, chip \"%s\"\n",
                        signal_kind_name(sig), f.number, ctx, f.wires.chip_name);
            return;
        }
        if (meta_tag_index_valid(index, f.chip))
            if (Meta_tag* t = Meta_tag::get_meta_tag(index, f.chip))
                t->supersede_older_signals();
    }
}

void fbox_record_wakeups_work(Fbox& f)
{
    if (!f.chip)
        return;
    for (int n = 0; n < 4; ++n) {
        const uint32_t consumed = f.clr_sig_mask(n) & TRACKED;
        if (!consumed)
            continue;
        uint32_t* row = pending_row(f, static_cast<uint32_t>(n));
        for (uint32_t sig : tracked_signals) {
            if (!(consumed & sig) || !unit_enabled_for_signal(f.wires, sig))
                continue;
            uint32_t& slot = row[slot_of(sig)];
            const int32_t index = static_cast<int32_t>(slot);
            if (index == -1) {
                sim_error("META TAG ERROR:  No %s signal expected to be consumed by Fbox %d, ctx "
                          "%d, chip \"%s\"\n",
                          signal_kind_name(sig), f.number, n, f.wires.chip_name);
                break;
            }
            bool followed = false;
            if (meta_tag_index_valid(index, f.chip)) {
                if (Meta_tag* t = Meta_tag::get_meta_tag(index, f.chip)) {
                    if (sig == SIG_REC_CTL && t->rdy_sig_fbox == f.number && t->rdy_sig_ctx == n)
                        t->record_rdy_signal_consumed();
                    else
                        t->record_wakeup_time(&followed);
                }
            }
            if (!followed)
                slot = 0xFFFFFFFFu;
        }
    }
}

void fbox_forget_pending(Fbox& f, const Meta_tag& t)
{
    const int slot = tag_slot(t);
    uint32_t* row = pending_row(f, static_cast<uint32_t>(t.sig_ctx));
    if (slot < 0 || !row || static_cast<int32_t>(row[slot]) != t.index)
        return;
    // The older reference of the context takes the slot back.
    row[slot] = meta_tag_index_valid(t.older_tag, nullptr) ? static_cast<uint32_t>(t.older_tag) : 0xFFFFFFFFu;
}

// ---------------------------------------------------------------------------
// Local CSRs.

uint32_t fbox_local_csr_access(Fbox& f, uint32_t csr, uint32_t value, bool write)
{
    Fbox_ctl& c = f.ctl;
    fbox_rest_end(f);
    if (++f.csr_access_count > 1)
        sim_error("Multiple fbox csr accesses occurred during the same cycle.\n");
    // The control-store path works without its enable bit, with a report.
    auto store_path = [&](bool writing) {
        if (c.ustore_addr_csr & 0x400)
            return;
        const char* name = c.ustore && c.ustore->name()[0] ? c.ustore->name() : "##un-named##";
        if (writing)
            sim_error("Attempting CSR write to %s[%d] when ustore_addr_csr<10> is not set.\n", name,
                      static_cast<int>(c.ustore_addr_csr));
        else
            sim_error("Attempting CSR read to %s[%d] when ustore_addr_csr<10> is not set.\n", name,
                      static_cast<int>(c.ustore_addr_csr));
    };
    switch (csr) {
    case 0:
        if (write)
            c.ustore_addr_csr = value;
        return write ? value : c.ustore_addr_csr;
    case 1: {
        const int index = static_cast<int>(c.ustore_addr_csr & 0x3FF);
        if (write) {
            store_path(true);
            c.ustore->Array::write_lw(index, value);
            return value;
        }
        store_path(false);
        return Fbox_array_access::word(*c.ustore, static_cast<uint32_t>(index));
    }
    case 2:
        if (write) {
            sim_error("Attempted a write to a read-only fbox csr:  addr = 0x%X.\n", csr);
            return value;
        }
        return c.alu_output_csr;
    case 4:
        if (write) {
            c.p0_ctx = value & 3;
            return value;
        }
        return (c.p1_ctx & 3) | (f.art.p1_no_thrd_active ? 0 : 4) | ((f.art.p1_uaddr & 0x7FF) << 3);
    case 9:
        if (write) {
            // The arbiter leaves the slave alone in this cycle.
            c.ctx_arb_cntl_slave = ((value >> 2) & 3) + 4 * (c.p1_ctx & 3);
            f.ctx_arb_cntl_written = true;
            fbox_ready_moving(f);
            return value;
        }
        return c.ctx_arb_cntl_csr * 4;
    case 10:
        if (write) {
            c.ctx_enables_csr = (value >> 8) & 0xF;
            fbox_ready_moving(f);
            return value;
        }
        return c.ctx_enables_csr * 256;
    case 11:
        if (write) {
            c.cc_enables_csr = (bit(value, 13) << 1) | bit(c.cc_enables_csr, 1);
            return value;
        }
        return c.cc_enables_csr * 4096;
    case 13:
    case 14:
    case 15:
    case 16: {
        const int n = static_cast<int>(csr - 13);
        if (write) {
            f.pc_ctx(n) = (value & 0x3FF) | (f.large_store ? bit(value, 14) << 10 : 0);
            return value;
        }
        const uint32_t pc = f.pc_ctx(n);
        return (pc & 0x3FF) | (f.large_store ? bit(pc, 10) << 14 : 0) | (f.thread_ready(n) ? 0x400u : 0) |
               ((c.p1_ctx & 3) << 11);
    }
    case 17:
    case 18:
    case 19:
    case 20: {
        const int n = static_cast<int>(csr - 17);
        if (write) {
            f.enabled_signals(n) = value * 2 + 1;
            fbox_ready_moving(f);
            return value;
        }
        return f.enabled_signals(n) / 2;
    }
    case 21:
    case 22:
    case 23:
    case 24: {
        const int n = static_cast<int>(csr - 21);
        if (write) {
            f.trigger_mask(n) = value;
            fbox_ready_moving(f);
            return value;
        }
        return f.trigger_mask(n);
    }
    default:
        if (write) {
            sim_error("Invalid Fbox CSR address detected during write op:  0x%X\n", csr);
            return value;
        }
        sim_error("Invalid Fbox CSR address detected during read op:  0x%X\n", csr);
        return csr;
    }
}
