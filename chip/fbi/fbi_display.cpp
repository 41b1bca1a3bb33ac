// The FBI's text displays: CSR names, the print of an FBI reference, the
// arbiter and the whole debug dump.
#include <cstring>

#include "chip/fbi/fbi.h"
#include "chip/fbi/fbi_internal.h"
#include "chip/refs/meta_tag.h"
#include "chip/refs/ref_display.h"
#include "kernel/messages.h"

using namespace fbi_detail;

const char* csr_name(uint32_t number)
{
    // One buffer: each call overwrites the last name.
    static char buffer[32];
    const Fbi_csr_info* c = fbi_csr_info(number);
    if (!c || !c->name) {
        sim_error("Unexpected CSR address in csr_name routine.\n ");
        return buffer;
    }
    std::strncpy(buffer, c->name, sizeof buffer - 1);
    return buffer;
}

const char* print_req_ref(uint32_t kind)
{
    if (const char* n = fbi_req_name(kind))
        return n;
    sim_error("Invalid req state in print_req_ref:  %d\n", static_cast<int>(kind));
    return "";
}

void print_fbi_ref(const Data& packet, Chip& chip)
{
    unsigned addr = 0, cmd = 0, cnt = 0, chain = 0, sig = 0, target = 0, misc = 0, crc = 0;
    decode_sdram_ref_packet(packet, addr, cmd, cnt, chain, sig, target, misc, crc);
    sim_print("  ");
    const uint32_t csr = ref_get(packet, ref::FBI_CSR);
    const uint32_t fifo = ref_get(packet, Ref_field{50, 44});
    switch (cmd) {
    case 0: sim_print("CSR_RD:  reg = %s;", csr_name(csr)); break;
    case 2: sim_print("FBI_FAST_WR:  reg = %s;", csr_name(csr)); break;
    case 4: sim_print("CSR_WR:  reg = %s;", csr_name(csr)); break;
    case 6: sim_print("R-FIFO:  R-FIFO addr:  %02X  (%d);", fifo, static_cast<int>(fifo)); break;
    case 7: sim_print("T-FIFO:  T-FIFO addr:  %02X  (%d);", fifo, static_cast<int>(fifo)); break;
    default: sim_error("Unexpected ref cmd in print_fbi_ref.\n"); break;
    }
    if (cmd != 2) {
        sim_print(" %s %s ", chain ? "chained_ref" : "", sig ? "sig_when_done" : "");
        print_ref_issuer(target, false);
    }
    print_ref_meta_tag(packet, &chip);
}

void register_fbi_ref_printer()
{
    set_ref_printer(6, print_fbi_ref);
}

void print_fbi_arbiter(Fbi_unit& u)
{
    for (int i = 0; i < FBI_FBOXES && u.wires.fbox_present[i]; ++i) {
        sim_print("fbox %d:  ", i);
        const bool pong_first = u.req_rd_select[i] != 0;
        const uint32_t first_valid = pong_first ? u.fbox_req_pong_valid[i] : u.fbox_req_ping_valid[i];
        const uint32_t first = pong_first ? u.fbox_req_pong[i] : u.fbox_req_ping[i];
        const uint32_t second_valid = pong_first ? u.fbox_req_ping_valid[i] : u.fbox_req_pong_valid[i];
        const uint32_t second = pong_first ? u.fbox_req_ping[i] : u.fbox_req_pong[i];
        if (first_valid)
            sim_print("1st: %s;  ", print_req_ref(first));
        if (second_valid)
            sim_print("2nd: %s", print_req_ref(second));
        if (static_cast<uint32_t>(i) == u.selected_fbox)
            sim_print("  (last_gnt)");
        if (u.last_sdram_ref_was_chained && static_cast<uint32_t>(i) == u.last_sdram_chained_fbox)
            sim_print("  (sdram_chained_arb)");
        sim_print("\n");
    }
    if (u.sdram_accept && line_out(*u.sdram_accept) == 0)
        sim_print("sdram_queue_full ");
    if (u.last_req_sdram_ff)
        sim_print("inhibit_sdram(s)_grant ");
    if (u.sram_accept && line_out(*u.sram_accept) == 0)
        sim_print("sram_queue(s)_full ");
    if (u.last_req_fbi_ff)
        sim_print("inhibit_fbi_grant ");
    if (line_out(*u.accept_new_refs) == 0)
        sim_print("fbi_queue(s)_full ");
    if (u.arbed_cmd_valid)
        sim_print("\n ==> arb decision:  fbox %d:  %s\n\n", static_cast<int>(u.selected_fbox),
                  print_req_ref(u.selected_req));
    else
        sim_print("\n ==> no arb performed\n\n");
}

namespace {

const char* const pull_lines[29] = {
    nullptr,
    "PULL STATE: FBI_PULL_STATE_FETCH_HASH\n",
    "PULL STATE: FBI_PULL_STATE_HASH_2\n",
    "PULL STATE: FBI_PULL_STATE_HASH_3\n",
    "PULL STATE: FBI_PULL_STATE_HASH_4\n",
    "PULL STATE: FBI_PULL_STATE_HASH_5\n",
    "PULL STATE: FBI_PULL_STATE_HASH_6\n",
    "PULL STATE: FBI_PULL_STATE_HASH_7\n",
    "PULL STATE: FBI_PULL_STATE_FETCH_CSR_SCRATCH\n",
    "PULL STATE: FBI_PULL_STATE_CSR_SCRATCH_WR_2\n",
    "PULL STATE: FBI_PULL_STATE_CSR_SCRATCH_WR_3\n",
    "PULL STATE: FBI_PULL_STATE_CSR_SCRATCH_WR_4\n",
    "PULL STATE: FBI_PULL_STATE_CSR_WR\n",
    "PULL STATE: FBI_PULL_STATE_SCRATCH_WR\n",
    "PULL STATE: FBI_PULL_STATE_CSR_SCRATCH_WR_2\n",
    "PULL STATE: FBI_PULL_STATE_SCRATCH_BIT_WR\n",
    "PULL STATE: FBI_PULL_STATE_FETCH_TFIFO\n",
    "PULL STATE: FBI_PULL_STATE_TFIFO2\n",
    "PULL STATE: FBI_PULL_STATE_TFIFO2\n",
    "PULL STATE: FBI_PULL_STATE_TFIFO2\n",
    "PULL STATE: FBI_PULL_STATE_TFIFO2\n",
    "PULL STATE: FBI_PULL_STATE_TFIFO6\n",
    "PULL STATE: FBI_PULL_STATE_TFIFO7\n",
    "PULL STATE: FBI_PULL_STATE_TFIFO8\n",
    "PULL STATE: FBI_PULL_STATE_TFIFO9\n",
    "PULL STATE: FBI_PULL_STATE_FBOX_TO_AMBA1\n",
    "PULL STATE: FBI_PULL_STATE_SCRATCH_INCR\t\n",
    "PULL STATE: FBI_PULL_STATE_SCRATCH_INCR2\n",
    "PULL STATE: FBI_PULL_STATE_SCRATCH_BIT_WR2\n",
};

const char* const push_lines[24] = {
    nullptr,
    "PUSH STATE: FBI_PUSH_STATE_RTN_HASH\n",
    "PUSH STATE: FBI_PUSH_STATE_RTN_HASH2\n",
    "PUSH STATE: FBI_PUSH_STATE_RTN_HASH3\n",
    "PUSH STATE: FBI_PUSH_STATE_READ_CSR\n",
    "PUSH STATE: FBI_PUSH_STATE_READ_CSR_1\n",
    "PUSH STATE: FBI_PUSH_STATE_READ_CSR_2\n",
    "PUSH STATE: FBI_PUSH_STATE_READ_RFIFO\n",
    "PUSH STATE: FBI_PUSH_STATE_READ_RFIFO_2\n",
    "PUSH STATE: FBI_PUSH_STATE_READ_RFIFO_3\n",
    "PUSH STATE: FBI_PUSH_STATE_READ_RFIFO_4\n",
    "PUSH STATE: FBI_PUSH_STATE_READ_RFIFO_5\n",
    "PUSH STATE: FBI_PUSH_STATE_READ_SCRATCH\n",
    "PUSH STATE: FBI_PUSH_STATE_READ_SCRATCH_1\n",
    "PUSH STATE: FBI_PUSH_STATE_READ_SCRATCH_2\n",
    "PUSH STATE: FBI_PUSH_STATE_SCRATCH_TEST_RTN \n",
    "PUSH STATE: FBI_PUSH_STATE_AMBA_TO_FBOX1\n",
    "PUSH STATE: FBI_PUSH_STATE_AMBA_TO_FBOX2\n",
    "PUSH STATE: FBI_PUSH_STATE_AMBA_TO_FBOX3\n",
    "PUSH STATE: FBI_PUSH_STATE_AUTOPUSH_1\n",
    "PUSH STATE: FBI_PUSH_STATE_AUTOPUSH_2\n",
    "PUSH STATE: FBI_PUSH_STATE_AUTOPUSH_3\n",
    "PUSH STATE: FBI_PUSH_STATE_READ_CYCLE_COUNT \n",
    "PUSH STATE: FBI_PUSH_STATE_READ_CYCLE_COUNT_1 \n",
};

unsigned hi(uint64_t v)
{
    return static_cast<unsigned>(v >> 32);
}
unsigned lo(uint64_t v)
{
    return static_cast<unsigned>(v);
}

int fbox_of(const Data& c)
{
    return static_cast<int>(ref_get(c, ref::Q_FBOX));
}
int ctx_of(const Data& c)
{
    return static_cast<int>(ref_get(c, ref::Q_CTX));
}
int swd_of(const Data& c)
{
    return static_cast<int>(ref_get(c, ref::Q_SIG_DONE));
}

}  // namespace

void fbi_debug_dump(Fbi_unit& u)
{
    const Fbi_hash& h = u.hash;
    // 1.
    sim_print("===================== FBI DEBUG at cycle %d =======================\n",
              static_cast<int>(meta_now()));
    // 2.
    print_fbi_arbiter(u);
    // 3.-5.
    sim_print("fbi.load_queue = %x   fbi.scratch_command = %x   fbi.fast.csr_write = %x\n", u.load_queue,
              u.scratch_command, u.fast_csr_write);
    sim_print("fbi push_fifo valid entries: %d\n", u.push_fifo->count());
    sim_print("fbi pull_fifo valid entries: %d\n", u.pull_fifo->count());
    sim_print("fbi hash_fifo valid entries: %d\n", u.hash_fifo->count());
    sim_print("AMBA command valid: %d\n", static_cast<int>(u.amba_command_valid));
    sim_print("\n");
    // 6.
    if (u.hash_command_valid)
        sim_print("hash_command_valid-- fbox: %d  ctx: %d  swd: %d ref_count: %d\n", fbox_of(u.hash_command),
                  ctx_of(u.hash_command), swd_of(u.hash_command),
                  static_cast<int>(ref_get(u.hash_command, ref::Q_COUNT)));
    if (u.hash_input_prefetch_valid)
        sim_print("hash_input_prefetch_valid-- fbox: %d  ctx: %d  data: %x %x  swd:%d\n",
                  fbox_of(u.hash_input_control_prefetch), ctx_of(u.hash_input_control_prefetch),
                  hi(data_quad(u.hash_input_prefetch)), lo(data_quad(u.hash_input_prefetch)),
                  swd_of(u.hash_input_control_prefetch));
    if (u.hash_input_valid)
        sim_print("hash_input_valid-- fbox: %d  ctx: %d  data: %x %x  swd:%d\n",
                  fbox_of(u.hash_input_control), ctx_of(u.hash_input_control), hi(data_quad(u.hash_input)),
                  lo(data_quad(u.hash_input)), swd_of(u.hash_input_control));
    if (u.hash_result_valid)
        sim_print("hash_result_valid-- fbox: %d  ctx: %d  data: %x %x\n", fbox_of(u.hash_result_control),
                  ctx_of(u.hash_result_control), hi(data_quad(u.hash_result)), lo(data_quad(u.hash_result)));
    if (u.hash_result_p1_valid)
        sim_print("hash_result_p1_valid-- fbox: %d  ctx: %d  data: %x %x\n",
                  fbox_of(u.hash_result_control_p1), ctx_of(u.hash_result_control_p1),
                  hi(data_quad(u.hash_result_p1)), lo(data_quad(u.hash_result_p1)));
    // 7.
    if (u.pull_state != 0) {
        if (u.pull_state < 29)
            sim_print("%s", pull_lines[u.pull_state]);
        sim_print("   Pull ref_count: %d  Pull xfer_addr: %x  Pull addr: %x  fbox: %d  ctx: %d\n",
                  static_cast<int>(u.pull_ref_count), u.pull_xfer_addr, u.pull_addr,
                  fbox_of(u.current_pull_command), ctx_of(u.current_pull_command));
    }
    // 8.
    if (u.push_state != 0) {
        if (u.push_state < 24)
            sim_print("%s", push_lines[u.push_state]);
        sim_print("   Push ref_count: %d  Push xfer_addr: %x  Push addr: %x  fbox: %d  ctx: %d\n",
                  static_cast<int>(u.push_ref_count), u.push_xfer_addr, u.push_addr,
                  fbox_of(u.current_push_command), ctx_of(u.current_push_command));
    }
    // 9.
    if (u.pull_state == 1 || h.count_enable || u.load_hash_msw || u.load_hash_input || h.push_busy_flag_h ||
        h.hashout_flag_h || h.shift_busy_flag_h || h.hash_busy_flag_h) {
        const uint64_t data_in = bits_value(h.data_in, 64);
        const uint64_t m = h.hash_64mode_stage2
                               ? uint64_t{u.hash_multiplier_64_hi} << 32 | u.hash_multiplier_64_lo
                               : uint64_t{u.hash_multiplier_48_hi} << 32 | u.hash_multiplier_48_lo;
        const uint64_t shift = bits_value(h.shift_data, 64);
        const uint64_t ro = bits_value(h.ro, 64), r = bits_value(h.r, 64);
        sim_print("  data in    = %08x %08x\n ", hi(data_in), lo(data_in));
        sim_print(" multiplier = %08x %08x\n ", hi(m), lo(m));
        sim_print(" shift_data = %08x %08x\n ", hi(shift), lo(shift));
        sim_print(" ro         = %08x %08x\n ", hi(ro), lo(ro));
        sim_print(" r          = %08x %08x\n\n", hi(r), lo(r));
        sim_print(u.pull_state == 1 ? "pull state: fetch hash = 1\n" : "pull state: fetch hash = 0\n");
        sim_print("load_hash_msw\t       = %d\n", static_cast<int>(u.load_hash_msw));
        sim_print("load_hash_input        = %d\n", static_cast<int>(u.load_hash_input));
        sim_print("hash_busy_flag_h       = %d\n", static_cast<int>(h.hash_busy_flag_h));
        sim_print("shift_busy_flag_h      = %d\n", static_cast<int>(h.shift_busy_flag_h));
        sim_print("hashout_flag_h         = %d\n", static_cast<int>(h.hashout_flag_h));
        sim_print("hash_done_h            = %d\n\n", static_cast<int>(h.hash_done_h));
        sim_print("hash->curcount     = %d\n", static_cast<int>(h.curcount));
        sim_print("hash->count_enable = %d\n\n ", static_cast<int>(h.count_enable));
    }
}

void print_fbi_ready_bit_writes(Fbi_unit& u)
{
    const uint32_t addr = u.fbus_rdybit_addr.value() & 0xFF;
    const uint32_t data = u.fbus_rdybit_data.value() & 0xFF;
    if (u.tx_rdybit_we_1shot)
        sim_print("Write xmit ready bits to addr_enable:%x  data:%x\n", addr, data);
    if (u.rx_rdybit_we_1shot)
        sim_print("Write receive ready bits to addr_enable:%x  data:%x\n", addr, data);
    if (u.rec_autopush_good_to_go)
        sim_print("receive autopush is good to go\n");
    if (u.xmit_autopush_good_to_go)
        sim_print("transmit autopush is good to go\n");
}
