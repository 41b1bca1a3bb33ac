// The FBI's side of the SDRAM FIFO buses, the crossing of the ZE Rav
// signals into the core clock, receive requests and receive-control words,
// the ready bits, the get queue and the interrupt lines to the core.
#include <string>

#include "chip/base/sim_params.h"
#include "chip/fbi/fbi.h"
#include "chip/fbi/fbi_internal.h"
#include "chip/refs/meta_tag.h"
#include "kernel/messages.h"
#include "kernel/names.h"
#include "kernel/state/state.h"

using namespace fbi_detail;

namespace {

inline bool valid(Array& a, int i)
{
    return a.entry_valid(i);
}

inline void set_entry(Array& a, int i, uint64_t v, bool mark_valid = true)
{
    uint32_t* dst = a.entry_words(i);
    if (!dst)
        return;
    dst[0] = static_cast<uint32_t>(v);
    if (a.words_per_entry() > 1)
        dst[1] = static_cast<uint32_t>(v >> 32);
    if (mark_valid)
        a.set_entry_valid(i, true);
}

inline uint32_t entry_word(Array& a, int i)
{
    const uint32_t* w = a.entry_words(i);
    return w ? w[0] : 0;
}

// Entries 0 to last hold the same words and none is valid: a shift of the
// queue towards its head moves the same words over themselves.
bool empty_and_alike(Array& a, int last, bool check_valid)
{
    const uint32_t* first = a.entry_words(0);
    if (!first)
        return false;
    const int wpe = a.words_per_entry();
    for (int i = 0; i <= last; ++i) {
        if (check_valid && a.entry_valid(i))
            return false;
        const uint32_t* w = a.entry_words(i);
        if (!w)
            return false;
        for (int k = 0; k < wpe; ++k)
            if (w[k] != first[k])
                return false;
    }
    return true;
}

// A queue and its tags empty and alike, looked at once per write from
// outside (seen: the state write count it was last found so at): only the
// queue's own step, when it runs, and such writes change them.
bool queue_stands(uint64_t& seen, Array& q, Array& tags, int last)
{
    if (seen == state_write_generation)
        return true;
    if (!empty_and_alike(q, last, true) || !empty_and_alike(tags, last, false))
        return false;
    seen = state_write_generation;
    return true;
}

// The receive-request step changes nothing: no request written, read or
// cleared, the queue empty with its two entries (and their tags) alike.
bool receive_requests_stand(Fbi_unit& u)
{
    if (!fbi_receive_rest || (u.receive_req_we | u.rec_req_valid_p1 | u.rec_req_valid_1shot |
                              u.clear_rec_req_valid | u.clear_rec_req_valid_p1))
        return false;
    return queue_stands(u.rec_req_alike_writes, *u.rec_req, *u.rec_req_mtag, 1);
}

// The receive-control step changes nothing: no word loaded from the pins,
// none at the head or leaving it, no notification due, the queue empty
// with its four entries (and their tags) alike.
bool receive_control_stands(Fbi_unit& u)
{
    if (!fbi_receive_rest ||
        (u.rec_ctl_valid_last_cycle | u.rec_ctl_pop | u.rec_ctl_pop_1 | u.rec_ctl_pop_2 | u.pin_load_rec_ctl |
         u.new_rec_ctl | (u.clear_rec_control_second_notify & u.rec_control_second_notify)))
        return false;
    return queue_stands(u.rec_ctl_alike_writes, *u.rec_ctl, *u.rec_ctl_mtag, 3);
}

// The ZE Rav side's receive-control word (42 bits).
uint64_t pinside_word(const Fbi_unit& u)
{
    return u.fbus_pinside_rec_ctl ? data_quad(*u.fbus_pinside_rec_ctl) & 0x3FFFFFFFFFFull : 0;
}

inline bool rising(uint32_t now, uint32_t before)
{
    return (now & 1) && !(before & 1);
}

}  // namespace

void fbi_bind_fbus_links(Fbi_unit& u)
{
    const std::string f = u.prefix + "fbus.";
    u.fbus_xmit_valid_outptr.connect((f + "xmit_valid_outptr").c_str());
    u.fbus_rdybit_addr.connect((f + "rdybit_addr").c_str());
    u.fbus_rdybit_data.connect((f + "rdybit_data").c_str());
    u.fbus_get_collect_lw.connect((f + "get_collect_lw").c_str());
    u.fbus_pinside_rec_ctl_mtag.connect((f + "pinside_rec_ctl_mtag").c_str());
    u.fbus_pinside_rec_ctl = nullptr;
    if (State* s = dynamic_cast<State*>(find_name((f + "pinside_rec_ctl").c_str())))
        if (s->type() == WIDE_SIGNAL)
            u.fbus_pinside_rec_ctl = static_cast<const Data*>(s->object_ptr());
    u.fbus_sync_csr_write.connect((f + "fbusclk_sync_csr_write").c_str());
    u.fbus_sync_xmit_valid.connect((f + "fbusclk_sync_xmit_valid").c_str());
    u.fbus_rec_ctl_valid.connect((f + "fbusclk_rec_ctl_valid").c_str());
    u.fbus_rec_req_valid.connect((f + "fbusclk_rec_req_valid").c_str());
    u.fbus_getq_ready.connect((f + "fbusclk_getq_ready").c_str());
    // Whatever looks at a held line from outside the cycle sees the plain
    // line the settled drives would have left.
    u.fbus_lines_hook.sync = [](void* owner, const State*, int) {
        fbi_hand_back_fbus_lines(*static_cast<Fbi_unit*>(owner));
    };
    u.fbus_lines_hook.owner = &u;
    for (Line_out* o : {&u.fbus_sync_csr_write, &u.fbus_sync_xmit_valid, &u.fbus_rec_ctl_valid,
                        &u.fbus_rec_req_valid, &u.fbus_getq_ready})
        if (State* s = o->line() ? o->line()->state() : nullptr; s && !s->hook())
            s->set_hook(&u.fbus_lines_hook);
    u.sdram_xferdone.connect((std::string(u.chip_prefix.c_str()) + "dc.tbox_tfifo_xferdone").c_str());
}

// ---------------------------------------------------------------------------
// The SDRAM FIFO ports.

void fbi_sdram_fifo_ports(Fbi_unit& u)
{
    const Fbi_wires& l = u.wires;
    // 1.
    u.sdram_to_tfifo_write = line_out(*l.sdram_push_id) == 6;
    u.sdram_to_tfifo_addr = line_out(*l.sdram_push_addr) & 0x1FF;
    u.sdram_to_tfifo_data = line_out(*l.sdram_push_data);
    u.sdram_to_rfifo_addr = line_out(*l.sdram_pull_addr) & 0x1FF;
    // 2. One read port: the push machine on odd cycles, the SDRAM on even.
    const uint32_t a = u.odd_cycle ? u.push_addr : u.sdram_to_rfifo_addr;
    uint32_t* out = u.rfifo_read_data.raw_words();
    if (a >= 160) {
        out[0] = out[1] = 0xBADDBADDu;
    } else if (const uint32_t* w = u.rfifo->word_ptr(static_cast<int>(a))) {
        out[0] = w[0];
        out[1] = w[1];
    }
    // 3. The SDRAM controller takes a quadword's low half from the line
    //    in the odd cycle after the even one that read it, and its high
    //    half one cycle later: the low half goes out as it is read.
    drive_unless_default(*l.fbi_sdram_pull_data,
                         u.odd_cycle ? u.sdram_outgoing_data_msw : u.rfifo_read_data.raw_words()[0]);
    // 4.
    u.sdram_xmit_validate_set_bits =
        u.sdram_tfifo_xfer_done_p2 ? 1u << ((u.sdram_to_tfifo_addr >> 3) & 15) : 0;
}

// Clock edge: the R-FIFO quadword for the SDRAM (step 12) and the SDRAM's
// T-FIFO writes (step 13).
void fbi_sdram_fifo_updates(Fbi_unit& u)
{
    // 12.
    if (!u.odd_cycle) {
        u.sdram_outgoing_data_msw = u.rfifo_read_data.raw_words()[1];
        u.sdram_outgoing_data_lsw = u.rfifo_read_data.raw_words()[0];
    }
    // 13. The SDRAM controller pushes a quadword's low half in an even
    //     cycle and its high half in the odd one after: both are in hand
    //     once that odd cycle's line has been read, after an even cycle.
    if (u.sdram_tfifo_write_enable_p1 && !u.odd_cycle) {
        if (u.sdram_to_tfifo_addr > 159) {
            sim_warning("SDRAM attempted write to invalid TFIFO Address 0x%x. Max address is "
                        "0x%x.\n",
                        u.sdram_to_tfifo_addr, 159u);
        } else {
            data_set_quad(u.sdram_tfifo_write_data,
                          uint64_t{u.sdram_to_tfifo_data} << 32 | u.sdram_write_lsw);
            u.tfifo->write(static_cast<int>(u.sdram_to_tfifo_addr), u.sdram_tfifo_write_data);
        }
    }
    u.sdram_tfifo_xfer_done_p2 = u.sdram_tfifo_xfer_done_p1 && u.sdram_tfifo_write_enable;
    u.sdram_tfifo_xfer_done_p1 = u.sdram_xferdone.value() & 1;
    u.sdram_write_lsw = u.sdram_to_tfifo_data;
    u.sdram_tfifo_write_enable_p1 = u.sdram_tfifo_write_enable;
    u.sdram_tfifo_write_enable = u.sdram_to_tfifo_write;
}

// ---------------------------------------------------------------------------
// The ZE Rav signals into the core clock: the core side acts once on each
// rising edge of a level the ZE Rav side holds.

void fbi_sync_fbus_signals(Fbi_unit& u)
{
    // 1.
    u.xmit_clear_valid = line_out(*u.fboxclk_clear_tfifo_valid) & 1;
    u.xmit_clear_valid_1shot = rising(u.xmit_clear_valid, u.xmit_clear_valid_p1);
    const uint32_t outptr = u.fbus_xmit_valid_outptr.value();
    u.xmit_validate_clear_bits = u.xmit_clear_valid_1shot ? 1u << ((outptr - 1) & 15) : 0;
    // 2.
    uint32_t v = u.xmit_valid_bits;
    if (u.art.release_version != 1 && field(u.xmit_ready_control, 11, 11))
        v &= u.sdram_xmit_valid_bits;
    u.fbus_sync_xmit_valid.drive((v >> (outptr & 15)) & 1);
    // 3.
    u.fbus_rec_ctl_valid.drive(valid(*u.rec_ctl, 3) || valid(*u.rec_ctl, 2) ? 1 : 0);
    // 4.
    u.rec_ctl_we = line_out(*u.fboxclk_rec_ctl_we) & 1;
    u.pin_load_rec_ctl = rising(u.rec_ctl_we, u.rec_ctl_we_p1);
    // 5.
    u.inc_rx_ready_count = line_out(*u.fboxclk_inc_rx_ready_count) & 1;
    u.inc_collection_count = line_out(*u.fboxclk_inc_collection_count) & 1;
    u.sample_collection_count = line_out(*u.fboxclk_sample_collection_count) & 1;
    u.next_rx_ready_count = rising(u.inc_rx_ready_count, u.inc_rx_ready_count_p1)
                                ? (u.rec_ready_count + 1) & 0xFF
                                : u.rec_ready_count;
    u.next_rdy_collection_count = rising(u.inc_collection_count, u.inc_collection_count_p1)
                                      ? (u.rdy_collection_count + 1) & 0xFF
                                      : u.rdy_collection_count;
    u.sample_collection_count_1shot = rising(u.sample_collection_count, u.sample_collection_count_p1);
    // 6.
    u.rdybit_we = line_out(*u.fboxclk_valid_rdybits) & 1;
    const bool we = rising(u.rdybit_we, u.rdybit_we_p1);
    const bool tx = (u.fbus_rdybit_addr.value() >> 8) & 1;
    u.tx_rdybit_we_1shot = we && tx;
    u.rx_rdybit_we_1shot = we && !tx;
    // 7.
    u.cint = line_out(*u.fboxclk_cint) & 1;
    if (u.art.release_version == 1)
        u.cint_1shot = rising(u.cint, u.cint_p1);
    // 8.
    u.putq_full = line_out(*u.fboxclk_sendq_full) & 1;
    // 9. A longword the full queue cannot take is reported and counted.
    u.push_getq_p1 = u.push_getq;
    u.push_getq = line_out(*u.fboxclk_push_getq) & 1;
    if (rising(u.push_getq, u.push_getq_p1)) {
        if (u.getq->full()) {
            ++u.getq_lost;
            sim_error("FBI GETQ overflow.`n");
        } else {
            u.getq_word.raw_words()[0] = u.fbus_get_collect_lw.value();
            u.getq->push(u.getq_word);
        }
    }
    // 10.
    u.update_xmit_outptr = line_out(*u.fboxclk_update_xmit_outptr) & 1;
    u.update_xmit_outptr_1shot = rising(u.update_xmit_outptr, u.update_xmit_outptr_p1);
}

// Clock edge: what completes the crossing, with the ready counts and bits.
void fbi_sync_updates(Fbi_unit& u)
{
    if (u.update_xmit_outptr_1shot)
        u.xmit_ptr = u.sync_xmit_valid_ptr;
    if (u.xmit_clear_valid_1shot)
        u.sync_xmit_valid_ptr = u.fbus_xmit_valid_outptr.value() & 15;
    u.xmit_clear_valid_p1 = u.xmit_clear_valid;
    u.update_xmit_outptr_p1 = u.update_xmit_outptr;
    u.rec_ctl_we_p1 = u.rec_ctl_we;
    u.inc_rx_ready_count_p1 = u.inc_rx_ready_count;
    u.inc_collection_count_p1 = u.inc_collection_count;
    u.rdybit_we_p1 = u.rdybit_we;
    u.rec_ready_count = u.next_rx_ready_count;
    if (u.sample_collection_count_1shot)
        u.frozen_collection_count = u.rdy_collection_count;
    u.sample_collection_count_p1 = u.sample_collection_count;
    u.rdy_collection_count = u.next_rdy_collection_count;
    if (u.rx_rdybit_we_1shot || u.tx_rdybit_we_1shot) {
        const uint32_t d = u.fbus_rdybit_data.value() & 0xFF;
        const uint32_t sel = u.fbus_rdybit_addr.value() & 0xFF;
        uint32_t& lo = u.rx_rdybit_we_1shot ? u.rec_ready_bits_lo : u.xmit_ready_bits_lo;
        uint32_t& hi = u.rx_rdybit_we_1shot ? u.rec_ready_bits_hi : u.xmit_ready_bits_hi;
        for (int k = 0; k < 8; ++k) {
            if (!((sel >> k) & 1))
                continue;
            uint32_t& r = k < 4 ? lo : hi;
            const int s = 8 * (k & 3);
            r = (r & ~(0xFFu << s)) | d << s;
        }
    }
}

// ---------------------------------------------------------------------------
// The get queue at the clock edge: the pop of a GET_CMD read (step 7) and
// the output register (step 18).

void fbi_getq_updates(Fbi_unit& u)
{
    if (u.set_getq_pop) {
        if (!u.getq->pop_into(u.temp_rd))
            sim_error(" Problem with popping the RDYBUS GETQ`n");
    }
    u.getq_ready = u.getq->count() < 5;
    u.fbus_getq_ready.drive(u.getq_ready);
}

// ---------------------------------------------------------------------------
// Meta tags of receive requests and receive-control words.

void create_receive_request_tag(Fbi_unit& u)
{
    const int index = Meta_tag::create();
    Meta_tag* t = index >= 0 ? Meta_tag::get_meta_tag(index, u.chip) : nullptr;
    if (!t) {
        if (index >= 0)
            Meta_tag::discard(index);
        set_entry(*u.rec_req_mtag, 1, 0xFFFFFFFFu);
        return;
    }
    const uint32_t w = u.csr_write_data;
    const int32_t now = meta_now();
    t->chip = u.chip;
    t->unit = META_UNIT_FBI;
    t->issue_cycle = now;
    t->space = 6;
    t->sig_type = META_TAG_SIG__REC_REQ;
    t->cmd = 25;
    t->sig_fbox = static_cast<int32_t>((w >> 8) & 7);
    t->sig_ctx = static_cast<int32_t>((w >> 6) & 3);
    t->fbox = 7;
    t->ctx = 0;
    t->upc = 0;
    t->rmw = 0;
    t->count = 1;
    t->rdy_load_cycle = 0;
    t->report_event(META_EVENT_CREATED);
    set_entry(*u.rec_req_mtag, 1, static_cast<uint32_t>(t->index));
    t->stamp(META_EVENT_STARTED, now);
    t->rdy_sig_pending = static_cast<int32_t>((w >> 11) & 1);
    if (t->rdy_sig_pending) {
        const uint32_t r = field(u.rec_ready_control, 14, 0);
        t->rdy_sig_fbox = static_cast<int32_t>((r >> 2) & 7);
        t->rdy_sig_ctx = static_cast<int32_t>(r & 3);
    }
}

void link_start_receive_tag(Fbi_unit& u, int32_t index, int32_t f, int32_t c)
{
    // 1.
    if (!meta_tag_index_valid(index, u.chip))
        return;
    Meta_tag* t = Meta_tag::get_meta_tag(index, u.chip);
    if (!t)
        return;
    // 2.
    t->sig_fbox = f;
    t->sig_ctx = c;
    // 3.
    if (f == 7 && c == 3) {
        bool followed = false;
        t->record_wakeup_time(&followed);
        return;
    }
    if (f < 0 || f > 5) {
        sim_error("Unexpected fbox unit value, %d, in rec_ctl tag creation.\n", f);
        return;
    }
    if (c < 0 || c > 3) {
        sim_error("Unexpected ctx value, %d, in rec_ctl tag creation.\n", c);
        return;
    }
    if (!u.wires.fbox_present[f])
        return;
    // 4. Slot 6 of the context's row: its outstanding start_receive tag.
    Lw_array* const* rows = u.wires.pending_meta_tags[f];
    uint32_t* row = rows[c]->words();
    const int32_t old = static_cast<int32_t>(row[6]);
    if (old != -1) {
        const std::string prefix = *u.wires.chip_name ? std::string("chip=") + u.wires.chip_name + "/" : "";
        const char* text =
            "start_receive reference created that signals %sfbox=%d/ctx=%d when this thread "
            "already has an outstanding start_receive signal.\n\n"
            "\"param.suppress_outstanding_sig_err\" and \"param.suppress_outstanding_sig_warn\" "
            "control display of this message.\n";
        if (!sim_params.suppress_outstanding_sig_err)
            sim_error(text, prefix.c_str(), f, c);
        else if (!sim_params.suppress_outstanding_sig_warn)
            sim_warning(text, prefix.c_str(), f, c);
        if (Meta_tag* o = Meta_tag::get_meta_tag(old, u.chip))
            o->record_reference_superseded();
        t->older_tag = old;
    }
    // 5.
    row[6] = static_cast<uint32_t>(index);
}

// ---------------------------------------------------------------------------
// The combinational half of the receive side.

void fbi_read_and_receive_logic(Fbi_unit& u)
{
    // Entry 0 of the receive-control queue, which RCV_CNTL reads.
    {
        const uint32_t* e = u.rec_ctl->entry_words(0);
        uint32_t* d = u.another_rec_ctl_data.raw_words();
        d[0] = e ? e[0] : 0;
        d[1] = e ? e[1] & 0x3F : 0;
    }
    fbi_csr_read_value(u);

    // Receive requests.
    const bool req0 = valid(*u.rec_req, 0);
    u.rec_req_valid_1shot = req0 && !u.rec_req_valid_p1;
    u.fbus_rec_req_valid.drive(u.new_rec_req_valid);
    u.clear_rec_req_valid = line_out(*u.fboxclk_clear_rec_req_valid) & 1;

    // Notification of a receive-control word reaching the head.
    const uint64_t e = data_quad(u.another_rec_ctl_data);
    u.rec_ctl_notify_sched = (e >> 37) & 1;
    u.new_rec_ctl = 0;
    u.clear_rec_control_second_notify = 0;
    const bool head_valid = valid(*u.rec_ctl, 0);
    const int32_t head_tag = static_cast<int32_t>(entry_word(*u.rec_ctl_mtag, 0));
    if (head_valid && !u.rec_ctl_valid_last_cycle) {
        u.new_rec_ctl = 1;
        const uint32_t f = static_cast<uint32_t>(e >> 34) & 7, c = static_cast<uint32_t>(e >> 32) & 3;
        drive_unless_default(*u.signal_rec_ctl_fbox, f);
        drive_unless_default(*u.signal_rec_ctl_ctx, c);
        Meta_tag::stamp_tag_index(head_tag, u.chip, META_EVENT_SIGNALLED, meta_now());
        link_start_receive_tag(u, head_tag, static_cast<int32_t>(f), static_cast<int32_t>(c));
    } else if (u.rec_control_second_notify) {
        const uint32_t r = field(u.rec_ready_control, 14, 0);
        drive_unless_default(*u.signal_rec_ctl_fbox, (r >> 2) & 7);
        drive_unless_default(*u.signal_rec_ctl_ctx, r & 3);
        u.clear_rec_control_second_notify = 1;
        if (meta_tag_index_valid(head_tag, u.chip))
            if (Meta_tag* t = Meta_tag::get_meta_tag(head_tag, u.chip))
                t->rdy_load_cycle = meta_now();
        link_start_receive_tag(u, head_tag, static_cast<int32_t>((r >> 2) & 7), static_cast<int32_t>(r & 3));
    }

    // The fields of a word being loaded.
    if (u.pin_load_rec_ctl || u.fbus_pinside_rec_ctl) {
        const uint64_t w = pinside_word(u);
        const uint32_t S = w & 1, F = (w >> 41) & 1;
        const bool T = ((w >> 30) & 3) == 3;
        const uint32_t p = T ? 0 : static_cast<uint32_t>(w >> 38) & 3;
        const uint32_t Z = field(u.rec_ready_control, 13, 13);
        const uint32_t Y = field(u.rec_ready_control, 14, 14);
        const uint32_t wt = static_cast<uint32_t>(w >> 32) & 31;
        const uint32_t wp = static_cast<uint32_t>(w >> 24) & 63;
        if ((p == 1 || p == 2) && !Y) {
            const uint32_t expecting = p == 1 ? u.fast_port1_expecting_2nd : u.fast_port2_expecting_2nd;
            const uint32_t body = p == 1 ? u.fast_port1_body_thread : u.fast_port2_body_thread;
            const uint32_t header = p == 1 ? u.fast_port1_header_thread : u.fast_port2_header_thread;
            bool port_set = false;
            if (S || F || expecting || T) {
                u.selected_thread = wt;
                if (S || F || T) {
                    u.selected_port = wp;
                    port_set = true;
                }
            } else {
                u.selected_thread = body;
            }
            if (!port_set)
                u.selected_port = Z ? header : wt;
        } else if (p == 3 && !Y) {
            // Both keep their values.
        } else {
            u.selected_thread = wt;
            u.selected_port = wp;
        }
        if (S || F) {
            u.incr_sop_seq1 = (u.sop_seq1 + 1) & 15;
            u.incr_sop_seq2 = (u.sop_seq2 + 1) & 15;
        } else {
            u.incr_sop_seq1 = (u.mpkt_seq1 + 1) & 15;
            u.incr_sop_seq2 = (u.mpkt_seq2 + 1) & 15;
        }
    }

    // The get queue's output.
    u.getq_valid = (u.push_starting_rfifo_csr || !u.getq_gap_ff) && !u.getq->empty();
    {
        int status = 0;
        const Data* h = u.getq->empty() ? nullptr : u.getq->elem_ptr(0, &status);
        u.getq_output.raw_words()[0] = h ? h->raw_words()[0] : 0;
    }
    u.set_getq_gap_ff = !u.getq_valid;

    // The interrupt lines: IREG bits 31:28 route the thread bits and the
    // ZE Rav bit to the core's two lines.
    const uint32_t r = u.ireg;
    const uint32_t threads = (r & 0x07FFFFFFu) != 0;
    const uint32_t ze = (r >> 27) & 1;
    drive_unless_default(*u.cint_to_core_fiq, ze & (r >> 29) & 1);
    drive_unless_default(*u.cint_to_core_nfiq, ze & (r >> 28) & 1);
    drive_unless_default(*u.fint_to_core_fiq, threads & (r >> 31));
    drive_unless_default(*u.fint_to_core_nfiq, threads & (r >> 30) & 1);

    // The cycle counter's increment.
    if (!u.odd_cycle) {
        u.cycle_count_incr_result = u.cycle_count_lsw + 2;
        u.cycle_count_carry_out = carry_out_32(u.cycle_count_lsw, 2, 1);
    } else {
        u.cycle_count_incr_result = u.cycle_count_msw + 1;
        u.cycle_count_carry_out = carry_out_32(u.cycle_count_msw, 1, 1);
    }
}

// ---------------------------------------------------------------------------
// Clock edge: receive requests (step 6, in two parts around the CSR
// updates) and the receive-control queue.

void fbi_receive_request_updates(Fbi_unit& u)
{
    if (receive_requests_stand(u)) {
        ++u.receive_rests;
        return;
    }
    u.rec_req_alike_writes = ~uint64_t{0};
    Array& q = *u.rec_req;
    // 1.
    if (u.receive_req_we && valid(q, 1))
        sim_error("Overwriting a valid receive request CSR.\n");
    // 2.
    u.rec_req_valid_p1 = valid(q, 0);
    // 3.
    if (u.rec_req_valid_1shot)
        u.new_rec_req_valid = 1;
    if (u.clear_rec_req_valid)
        u.new_rec_req_valid = 0;
    // 4.
    if (!valid(q, 0) && !u.clear_rec_req_valid) {
        q.move_entry(1, 0);
        set_entry(*u.rec_req_mtag, 0, entry_word(*u.rec_req_mtag, 1), false);
    }
    // 6.
    if (u.receive_req_we) {
        set_entry(q, 1, u.csr_write_data);
        create_receive_request_tag(u);
    }
    // 8.
    if (u.clear_rec_req_valid && !u.clear_rec_req_valid_p1) {
        q.set_entry_valid(0, false);
        const int32_t index = static_cast<int32_t>(entry_word(*u.rec_req_mtag, 0));
        if (meta_tag_index_valid(index, u.chip))
            if (Meta_tag* t = Meta_tag::get_meta_tag(index, u.chip)) {
                t->stamp(META_EVENT_SERVICED, meta_now());
                t->record_reference_done(7);
            }
    }
    u.clear_rec_req_valid_p1 = u.clear_rec_req_valid;
}

void fbi_receive_control_updates(Fbi_unit& u)
{
    if (receive_control_stands(u)) {
        ++u.receive_rests;
        return;
    }
    u.rec_ctl_alike_writes = ~uint64_t{0};
    Array& q = *u.rec_ctl;
    // 1.
    u.rec_ctl_valid_last_cycle = valid(q, 0) && !u.rec_ctl_pop;
    if (u.rec_ctl_pop)
        q.set_entry_valid(0, false);
    // 2. One place per cycle towards the head, the tags alongside.
    u.rec_ctl_mtag->follow_shift(q.shift_towards_head(3), 3);
    // 3. and 4.
    if (u.pin_load_rec_ctl) {
        const uint64_t w = pinside_word(u);
        const uint32_t seq = ((w >> 8) & 1) ? u.incr_sop_seq2 : u.incr_sop_seq1;
        const uint64_t word = (w & 0xFFFFF) | (w & 0xC0000000ull) | uint64_t{seq & 15} << 20 |
                              uint64_t{u.selected_port & 63} << 24 | uint64_t{u.selected_thread & 31} << 32 |
                              (w & (1ull << 37));
        data_set_quad(u.rec_ctl_data, word);
        if (valid(q, 3))
            sim_error("FBI pinside overwriting valid receive_control register.\n");
        set_entry(q, 3, word);
        const uint32_t tag = u.fbus_pinside_rec_ctl_mtag.value();
        set_entry(*u.rec_ctl_mtag, 3, tag, false);
        Meta_tag::stamp_tag_index(static_cast<int32_t>(tag), u.chip, META_EVENT_REC_CTL, meta_now());

        const uint32_t S = w & 1, F = (w >> 41) & 1, V = (w >> 40) & 1;
        const uint32_t p = ((w >> 30) & 3) == 3 ? 0 : static_cast<uint32_t>(w >> 38) & 3;
        const uint32_t wt = static_cast<uint32_t>(w >> 32) & 31;
        const uint32_t H = field(u.rec_ready_control, 13, 13);
        const uint32_t U = S | F;
        auto port = [&](uint32_t& sop, uint32_t& mpkt, uint32_t incr, uint32_t& header, uint32_t& body,
                        uint32_t& expecting) {
            if (S)
                sop = incr;
            mpkt = incr;
            if (U) {
                header = wt;
                if (H)
                    expecting = 1;
            }
            if (((expecting || V) && H) || U) {
                body = wt;
                expecting = 0;
            }
        };
        if (p == 1)
            port(u.sop_seq1, u.mpkt_seq1, u.incr_sop_seq1, u.fast_port1_header_thread,
                 u.fast_port1_body_thread, u.fast_port1_expecting_2nd);
        else if (p == 2)
            port(u.sop_seq2, u.mpkt_seq2, u.incr_sop_seq2, u.fast_port2_header_thread,
                 u.fast_port2_body_thread, u.fast_port2_expecting_2nd);
    }
    // 5. A word with bit 37 leaves after its second RCV_CNTL read.
    if (u.rec_ctl_read) {
        u.rec_ctl_pop = u.rec_ctl_pop_1;
        u.rec_ctl_pop_1 = u.rec_ctl_pop_2;
        u.rec_ctl_pop_2 = 0;
    } else {
        u.rec_ctl_pop = 0;
    }
    if (u.new_rec_ctl) {
        if (!u.rec_ctl_notify_sched) {
            u.rec_ctl_pop_1 = 1;
        } else {
            u.rec_ctl_pop_2 = 1;
            u.rec_control_second_notify = 1;
        }
    }
    if (u.clear_rec_control_second_notify)
        u.rec_control_second_notify = 0;
}
