// The SDRAM controller's segmenter, the two bank state machines with the
// precharge selector, the pin pipeline and the pins.
#include "chip/refs/meta_tag.h"
#include "chip/refs/ref_packet.h"
#include "chip/sdram/sdram_ctl.h"
#include "kernel/messages.h"
#include "kernel/state/memory.h"

// Gives the index of the lowest set bit, so 0x600 gives 9. Zero has no such bit; it is reported
// and answered with 0, which also keeps it away from __builtin_ctz, whose result is undefined for
// it.
int find_1st_bit_set(uint32_t value)
{
    if (value == 0) {
        sim_error("input argument = 0 passed to find_1st_bit_set()\n");
        return 0;
    }
    return __builtin_ctz(value);
}

namespace {

// Keeps the last mask and its shift per slot, slot 0 for the bank and slot 1 for the row, so the
// bit search runs again only when a mask changes. A zero mask bypasses the stored value and is
// reported on every call.
int cached_shift(Sdram_segmenter& s, int which, uint32_t mask)
{
    if (s.shift_cache_mask[which] != mask || mask == 0) {
        s.shift_cache[which] = find_1st_bit_set(mask);
        s.shift_cache_mask[which] = mask;
    }
    return s.shift_cache[which];
}

// Addresses are remapped only when a virtual bank mask is set and a memory is attached; otherwise
// they pass unchanged.
uint32_t transpose(const Sdram_ctl& u, uint32_t addr)
{
    if (u.seg.virt_bank_mask && *u.wires.mem)
        return static_cast<uint32_t>((*u.wires.mem)->transpose_address(static_cast<int>(addr)));
    return addr;
}

}  // namespace

// A null output pointer skips that field. Bank and row are shifted down to start at bit 0, while
// the column is only masked. With a bank mask of 0x600, address 0x1234 leaves 0x200, which is bank
// 1.
void split_sdram_address(Sdram_segmenter& s, uint32_t address, uint32_t* bank, uint32_t* row, uint32_t* col)
{
    if (bank)
        *bank = (address & s.bank_mask) >> cached_shift(s, 0, s.bank_mask);
    if (row)
        *row = (address & s.row_mask) >> cached_shift(s, 1, s.row_mask);
    if (col)
        *col = address & s.col_mask;
}

// Takes the smallest of the remaining count, the maximum burst and the room up to the next burst
// boundary. With a maximum of 4, address 6 and 5 quadwords left, the room is 2, so bursts of 2 and
// then 3 follow. An unsupported maximum is reported and gives 0.
uint32_t calc_burst_size(const Sdram_ctl& u)
{
    uint32_t n = u.seg.xfer_cnt;
    const uint32_t b = u.max_burst_size;
    if (n > b)
        n = b;
    uint32_t room = 0;
    if (b == 2 || b == 4 || b == 8)
        room = b - (u.seg.cur_addr & (b - 1));
    else
        sim_error("Invalid sdram burst size detected in calc_burst_size()\n");
    return room < n ? room : n;
}

uint32_t encode_bank_state(uint32_t one_hot)
{
    switch (one_hot) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default:
        sim_error("Input to encode_bank_state, %d, is not a \"1-hot\" value.\n", static_cast<int>(one_hot));
        return 0;
    }
}

// Cuts the current reference into bursts, one per even cycle. It works on signals alone:
// sdram_burst_state_update latches the result into pkt and the next_ fields when post_seg_adv is
// set, so repeating a stalled cycle gives the same burst again.
void sdram_segmenter(Sdram_ctl& u)
{
    if (u.odd_cycle)
        return;
    Sdram_segmenter& s = u.seg;
    const uint32_t c = s.new_cmd;
    // Commands 0 and 2 read, 1 and 3 write; 2 and 3 are the fifo forms, which use a full byte mask
    // whatever the reference says.
    s.fifo_cmd = (c == 2 || c == 3) ? 1 : 0;
    s.byte_mask = s.fifo_cmd ? 255 : s.new_byte_mask;
    s.byte_align = s.fifo_cmd ? s.new_byte_align : 0;
    s.tfifo_done = c == 2 ? s.new_tfifo_done : 0;
    s.crc_info = s.new_crc_info;
    // A write with a partial mask takes two passes. With mask 0x0F the first pass raises rmw_read
    // and goes out as a read; step 8 of the update copies that into rmw_write, and the second pass
    // then goes out as the write. rd and wr below depend on this value.
    s.rmw_read = ((c == 1 || c == 3) && s.valid_ref && !s.rmw_write && s.byte_mask != 255) ? 1 : 0;
    s.rd = (s.valid_ref && (c == 0 || c == 2 || s.rmw_read)) ? 1 : 0;
    s.wr = (s.valid_ref && !s.rmw_read && (c == 1 || c == 3)) ? 1 : 0;
    s.rd_or_wr = s.rd | s.wr;
    const Data& nr = *u.new_ref;
    s.pci_ref = ref_get(nr, ref::PCI_REF);
    s.amba_ref = ref_get(nr, ref::AMBA_REF);
    s.tag_index = ref_get(nr, ref::TAG_INDEX);
    s.merge_with_next_ref = (s.fifo_cmd && s.rd && s.byte_align) ? 1 : 0;
    // The write pass of a read-modify-write counts as a first burst, so it starts again at the
    // reference's own address.
    s.first_burst = (s.rmw_write || (s.rd_or_wr && s.end_of_ref_dly)) ? 1 : 0;
    // new_xfer_cnt is one less than the number of quadwords. A count of 3 gives 4 when aligned and
    // 5 when not; a reference that continues a chain does not get the extra quadword again.
    if (s.byte_align == 0 || s.last_seg_ref_was_chained) {
        s.adjusted_xfer_cnt = s.new_xfer_cnt + 1;
        s.adjusted_fifo_qwd_addr = s.new_fifo_qwd_addr;
    } else {
        // An unaligned fifo transfer moves one more quadword, one earlier.
        s.adjusted_xfer_cnt = s.new_xfer_cnt + 2;
        s.adjusted_fifo_qwd_addr = (s.new_fifo_qwd_addr - 1) & 0xFF;
    }
    if (s.first_burst) {
        s.xfer_cnt = s.adjusted_xfer_cnt;
        s.cur_addr = s.new_addr;
        s.xfer_addr = s.new_xfer_addr;
        s.fifo_qwd_addr = s.adjusted_fifo_qwd_addr;
    } else {
        s.xfer_cnt = s.next_xfer_cnt;
        s.cur_addr = s.next_addr;
        s.xfer_addr = s.next_xfer_addr;
        s.fifo_qwd_addr = s.next_fifo_qwd_addr;
    }
    // Bank, row and column come from the transposed address, while burst boundaries, row crossing
    // and the next address follow the untransposed one.
    s.transposed_addr = transpose(u, s.cur_addr);
    split_sdram_address(s, s.transposed_addr, &s.bank_addr, &s.row_addr, &s.col_addr);
    s.burst_size = calc_burst_size(u);
    s.incomplete_burst = s.burst_size != u.max_burst_size ? 1 : 0;
    s.next_cnt = s.xfer_cnt - s.burst_size;
    s.updated_addr = (s.cur_addr + s.burst_size) & 0x1FFFFFF;
    // The transfer address advances by 2 per quadword and wraps at 32, the fifo address by 1 and
    // wraps at 256.
    s.next_xaddr = (s.xfer_addr + 2 * s.burst_size) & 0x1F;
    s.next_fifo_addr = (s.fifo_qwd_addr + s.burst_size) & 0xFF;
    s.end_of_ref = s.burst_size == s.xfer_cnt ? 1 : 0;
    s.chained_ref = ((s.byte_align && !s.end_of_ref) || s.new_chain_ref) ? 1 : 0;
    // Any difference above the column bits counts, bank bits included. With a column mask of 0xFF,
    // going from 0x1FE to 0x200 needs a new RAS, and from 0x1FC to 0x1FE does not.
    s.row_cross = ((s.last_addr ^ s.cur_addr) & ~s.col_mask) != 0 ? 1 : 0;
    // A gap without a valid reference also forces a RAS, because the burst before the gap was not
    // told to leave its row open.
    s.ras_ref = (s.row_cross || !s.rd_or_wr || !s.last_ref_valid) ? 1 : 0;
    s.dont_terminate = !s.ras_ref;
    s.sig_done = (s.new_sig_done && s.rd_or_wr && s.end_of_ref) ? 1 : 0;
    // The packet register can be refilled when a bank machine takes its content or when it holds
    // no command. gimme comes from burst_dispatch_update.
    u.post_seg_adv = (u.gimme || !(s.pkt.rd || s.pkt.wr)) ? 1 : 0;
    // A new reference is fetched once the last burst moves on, or at once when there is nothing to
    // do. The read pass of a read-modify-write holds the reference for its write pass.
    u.new_cmd_req = ((u.post_seg_adv && s.end_of_ref && !s.rmw_read) || !s.rd_or_wr) ? 1 : 0;
}

namespace {

bool is_cmd(uint32_t st)
{
    return st == SM_RAS || st == SM_CAS;
}

// Works out the next state of one machine without changing cur_state. The ok_to_ras and ok_to_cas
// flags and bank_bits must be set beforehand, which burst_dispatch_update does.
void sdram_state_machine(Sdram_ctl& u, Sdram_bank_sm& m)
{
    // A bank whose precharge is owed or was just issued may not be opened, so the machine waits in
    // SM_RAS_WAIT.
    m.prch_pending = (m.bank_bits & (u.prch_bank_in_prog | u.owe_prch)) ? 1 : 0;
    m.next_state = m.cur_state;
    const bool busy = m.pkt.rd || m.pkt.wr;
    switch (m.cur_state) {
    case SM_GET_ACCESS:
        if (busy) {
            // A burst that stays in the open row skips the RAS states.
            if (m.pkt.must_ras)
                m.next_state = (m.ok_to_ras && !m.prch_pending) ? SM_RAS : SM_RAS_WAIT;
            else
                m.next_state = m.ok_to_cas ? SM_CAS : SM_CAS_WAIT;
        }
        break;
    case SM_RAS_WAIT:
        if (m.ok_to_ras && !m.prch_pending)
            m.next_state = SM_RAS;
        break;
    case SM_RAS: m.next_state = SM_CAS_WAIT; break;
    case SM_CAS_WAIT:
        if (m.ok_to_cas)
            m.next_state = SM_CAS;
        break;
    case SM_CAS: m.next_state = SM_GET_ACCESS; break;
    default: sim_error("Unexpected state encountered in sdram_state_machine.\n"); break;
    }
    // Despite its name, this records that the bank will owe a precharge: the burst is starting its
    // CAS and the next one does not continue in the row.
    m.set_open_bank = (busy && !m.pkt.dont_close && m.next_state == SM_CAS) ? 1 : 0;
    m.cmd_bus_next_state = is_cmd(m.next_state) ? 1 : 0;
}

// Bank b of the bank bits as its one-hot value.
uint32_t bit_of(uint32_t bank)
{
    return 1u << (bank & 3);
}

// The one-hot bank of the lowest owing bank whose RAS-to-precharge time is
// over, 0 for none.
uint32_t lowest_ready(const Sdram_ctl& u, uint32_t banks)
{
    for (uint32_t b = 0; b < 4; ++b)
        if ((banks >> b) & 1 && u.T_rmin[b]->done())
            return 1u << b;
    return 0;
}

}  // namespace

// Decides one even cycle for both bank machines: who may issue RAS or CAS, which bank is
// precharged, the pin command and the data packet. The steps build on each other in order, and the
// state registers stay untouched until sdram_burst_state_update latches the results.
void burst_dispatch_update(Sdram_ctl& u)
{
    if (u.odd_cycle)
        return;
    Sdram_bank_sm& M = u.sm1_is_master ? u.sm1 : u.sm0;
    Sdram_bank_sm& S = u.sm1_is_master ? u.sm0 : u.sm1;
    for (Sdram_bank_sm* m : {&u.sm0, &u.sm1}) {
        if (m->pkt.bank > 3)
            sim_error("Unexpected bank value in sdram_state_machine()\n");
        else
            m->bank_bits = bit_of(m->pkt.bank);
    }
    const uint32_t mb = M.pkt.bank & 3, sb = S.pkt.bank & 3;
    // The bank's RAS-to-CAS time must be over, and the data bus must be free: writes look at
    // T_wr_cas_dly, which a preceding read makes longer, and reads at T_burst.
    auto cas_ok = [&](const Sdram_bank_sm& m, uint32_t bank) {
        return u.T_rcd[bank]->done() &&
               ((m.pkt.wr && u.T_wr_cas_dly.done()) || (m.pkt.rd && u.T_burst.done()));
    };
    // The slave may issue its CAS only in the cycle in which the master is in SM_CAS, so bursts
    // reach the pins in the order they were loaded.
    M.ok_to_cas = (M.cur_state == SM_CAS_WAIT && cas_ok(M, mb)) ? 1 : 0;
    S.ok_to_cas = (M.cur_state == SM_CAS && cas_ok(S, sb)) ? 1 : 0;
    // A burst count of 1 is refused because the precharge test below may take that cycle without
    // checking for a RAS.
    auto ras_ok = [&](uint32_t bank, uint32_t bits) {
        return u.T_rrd.cnt == 0 && u.T_rp[bank]->done() && (u.ras_bank_enable & bits) && u.T_burst.cnt != 1;
    };
    M.ok_to_ras = ras_ok(mb, M.bank_bits) ? 1 : 0;
    // The slave may not open a row in the bank that a busy master is using.
    S.ok_to_ras = (ras_ok(sb, S.bank_bits) && !((M.pkt.rd || M.pkt.wr) && mb == sb)) ? 1 : 0;
    sdram_state_machine(u, u.sm0);
    sdram_state_machine(u, u.sm1);
    // The master keeps the command bus.
    if (u.sm0.cmd_bus_next_state && u.sm1.cmd_bus_next_state)
        S.next_state |= 1;
    // Taken after the bus conflict is settled. An idle machine counts as retired too, since it
    // stays in SM_GET_ACCESS. A conflict cannot involve a slave CAS: that needs the master in
    // SM_CAS, whose next state is SM_GET_ACCESS.
    u.sm0.retire_burst = u.sm0.next_state == SM_GET_ACCESS ? 1 : 0;
    u.sm1.retire_burst = u.sm1.next_state == SM_GET_ACCESS ? 1 : 0;
    u.gimme = u.sm0.retire_burst | u.sm1.retire_burst;
    // The slave loads when it is free; a machine finishing its CAS reloads when the other is still
    // busy. If the master retires in the same cycle, the roles swap, so the packet loaded earlier
    // gets priority.
    u.sm0.ld_packet = ((u.sm0.retire_burst && u.sm1_is_master) ||
                       (u.sm1.next_state != SM_GET_ACCESS && u.sm0.cur_state == SM_CAS))
                          ? 1
                          : 0;
    u.sm1.ld_packet = ((u.sm1.retire_burst && !u.sm1_is_master) ||
                       (u.sm0.next_state != SM_GET_ACCESS && u.sm1.cur_state == SM_CAS))
                          ? 1
                          : 0;
    // Retiring without a new packet clears the commands; otherwise the machine would run the same
    // burst again.
    u.sm0.clr_packet = u.sm0.retire_burst && !u.sm0.ld_packet;
    u.sm1.clr_packet = u.sm1.retire_burst && !u.sm1.ld_packet;
    u.post_prch = (u.sm0.set_open_bank ? u.sm0.bank_bits : 0) | (u.sm1.set_open_bank ? u.sm1.bank_bits : 0);
    u.post_ras = (u.sm0.next_state == SM_RAS ? u.sm0.bank_bits : 0) |
                 (u.sm1.next_state == SM_RAS ? u.sm1.bank_bits : 0);
    const uint32_t w = u.T_burst.cnt;
    if (M.next_state == SM_CAS) {
        u.next_cas_bank_to_term = M.bank_bits;
        u.next_dont_close_cas_bank = M.pkt.dont_close;
    } else if (S.next_state == SM_CAS) {
        u.next_cas_bank_to_term = S.bank_bits;
        u.next_dont_close_cas_bank = S.pkt.dont_close;
    } else if (w > 1) {
        u.next_cas_bank_to_term = u.cas_bank_to_term;
        u.next_dont_close_cas_bank = u.dont_close_cas_bank;
    } else {
        u.next_cas_bank_to_term = 0;
        u.next_dont_close_cas_bank = 0;
    }
    // Precharge candidates and choice.
    u.possible_prch = 0;
    u.prch_selected = 0;
    u.enabled_prch_bank = 0;
    const bool m_owes = (u.owe_prch & M.bank_bits) != 0;
    const bool s_owes = (u.owe_prch & S.bank_bits) != 0;
    const bool m_free_of_cas = w < 2 || M.bank_bits != u.cas_bank_to_term;
    // Owing banks that neither active machine needs and that the running burst does not use.
    auto others = [&]() {
        uint32_t banks = u.owe_prch;
        if (M.next_state != SM_GET_ACCESS)
            banks &= ~M.bank_bits;
        if (S.next_state != SM_GET_ACCESS)
            banks &= ~S.bank_bits;
        if (w > 1)
            banks &= ~u.cas_bank_to_term;
        return banks & 0xF;
    };
    // CAS, RAS and precharge share one command bus. CAS is excluded here, and RAS by the
    // conditions below or by the count of 1 in ras_ok, so a precharge chosen here is never
    // displaced in the pin command.
    if (M.next_state != SM_CAS && S.next_state != SM_CAS) {
        if ((w == 1 && !u.dont_close_cas_bank) ||
            (M.next_state == SM_RAS_WAIT && S.next_state != SM_RAS && m_free_of_cas && m_owes))
            u.possible_prch = 1;
        else if (u.owe_prch && M.next_state != SM_RAS && S.next_state != SM_RAS && others())
            u.possible_prch = 1;
    }
    if (u.possible_prch) {
        // The master's waiting bank comes first, then the slave's, then the lowest free one that
        // owes. A bank whose T_rmin is still running is passed over, so the choice can stay 0 and
        // nothing is issued.
        uint32_t choice = 0;
        if (M.next_state == SM_RAS_WAIT && m_owes && m_free_of_cas && u.T_rmin[mb]->done())
            choice = M.bank_bits;
        else if (S.next_state == SM_RAS_WAIT && s_owes && !(w > 1 && S.bank_bits == u.cas_bank_to_term) &&
                 u.T_rmin[sb]->done() && !(sb == mb && M.cur_state != SM_GET_ACCESS))
            choice = S.bank_bits;
        else
            choice = lowest_ready(u, others());
        u.enabled_prch_bank = choice;
        u.prch_selected = choice ? 1 : 0;
    }
    // The next pin command.
    if (M.next_state == SM_RAS || S.next_state == SM_RAS) {
        const Sdram_bank_sm& m = M.next_state == SM_RAS ? M : S;
        // The codes sdram_pins decodes: 1 and 2 are RAS for a read or write, 3 and 4 the read and
        // write CAS, 5 a precharge and 0 no command.
        u.next_pin_cmd = m.pkt.rd ? 1 : 2;
        u.next_pin_bank = m.pkt.bank;
        u.next_pin_row = m.pkt.row;
    } else if (M.next_state == SM_CAS || S.next_state == SM_CAS) {
        const Sdram_bank_sm& m = M.next_state == SM_CAS ? M : S;
        u.next_pin_cmd = m.pkt.rd ? 3 : 4;
        u.next_pin_bank = m.pkt.bank;
        u.next_pin_row = m.pkt.row;
        u.next_pin_col = m.pkt.col;
        u.next_burst_tag_index = m.pkt.tag_index;
    } else if (u.prch_selected) {
        u.next_pin_cmd = 5;
        u.next_pin_bank = encode_bank_state(u.enabled_prch_bank);
    } else {
        u.next_pin_cmd = 0;
    }
    // Data packets.
    Sdram_burst_pkt& adj = u.adjusted_data_pkt;
    // Between CAS commands the last data packet steps on by one quadword. A length of 4 runs 4, 3,
    // 2, 1; after the 1 valid_data drops and stays 0 until the next CAS supplies a new packet.
    adj = u.last_data_pkt;
    adj.fifo_qwd_addr = (adj.fifo_qwd_addr + 1) & 0xFF;
    adj.qwd_addr = adj.qwd_addr + 1;
    adj.xfer_addr = (adj.xfer_addr + 2) & 0x1F;
    if (u.last_data_pkt.burst_len == 1)
        adj.valid_data = 0;
    adj.burst_len = adj.burst_len - 1;
    if (M.next_state == SM_CAS) {
        u.data_pkt = M.pkt;
        u.data_pkt.valid_data = 1;
    } else if (S.next_state == SM_CAS) {
        u.data_pkt = S.pkt;
        u.data_pkt.valid_data = 1;
    } else {
        u.data_pkt = adj;
    }
    Sdram_burst_pkt& in = u.pipe_inp_data_pkt;
    // Read data coming out of the CAS-latency line has priority. Otherwise the present packet
    // enters with rd cleared, so a read is not taken as data before its latency is over, while
    // write data goes in at once.
    if (u.c1.rd && u.c1.valid_data) {
        in = u.c1;
    } else {
        in = u.data_pkt;
        in.rd = 0;
    }
    // The command fields belong to this cycle, although the data fields beside them may come from
    // a CAS issued earlier.
    in.pin_cmd = u.next_pin_cmd;
    in.bank = u.next_pin_bank;
    in.row = u.next_pin_row;
    in.col = u.next_pin_col;
    // The done signal travels with the last quadword of the burst alone.
    if (in.burst_len != 1)
        in.sig_done = 0;
    if (!in.chained && in.burst_len == 1)
        in.merge_with_next_ref = 0;
}

// The registers of the burst side, latched in the first half of even
// cycles.
void sdram_burst_state_update(Sdram_ctl& u)
{
    // 2. The pin pipeline.
    u.p6 = u.p5;
    // Shifted from the far end, so that a packet moves one stage per call.
    u.p5 = u.p_pins;
    u.p_pins = u.p3;
    u.p3 = u.p2;
    u.p2 = u.p1;
    u.p1 = u.p0;
    u.last_data_pkt = u.data_pkt;
    u.p0 = u.pipe_inp_data_pkt;
    u.p0.pin_cmd = u.next_pin_cmd;
    u.p0.bank = u.next_pin_bank;
    u.p0.row = u.next_pin_row;
    u.p0.col = u.next_pin_col;
    u.p0.burst_tag_index = u.next_burst_tag_index;
    // 3. The CAS-latency line.
    const uint32_t L = u.T_cl_param;
    u.c1 = L == 1 ? u.data_pkt : u.c2;
    u.c2 = L == 2 ? u.data_pkt : u.c3;
    u.c3 = L == 3 ? u.data_pkt : u.c4;
    u.c4 = u.data_pkt;
    // 4. The machines.
    Sdram_bank_sm& M = u.sm1_is_master ? u.sm1 : u.sm0;
    // M is bound before the roles change; the swap below then makes the other machine the master.
    const bool master_retires = M.retire_burst != 0;
    const uint32_t sm0_next = u.sm0.next_state, sm1_next = u.sm1.next_state;
    u.sm0.cur_state = sm0_next;
    u.sm1.cur_state = sm1_next;
    u.cas_bank_to_term = u.next_cas_bank_to_term;
    u.dont_close_cas_bank = u.next_dont_close_cas_bank;
    if (master_retires)
        u.sm1_is_master ^= 1;
    // 5. Open banks and owed precharges.
    if (u.enabled_prch_bank & u.post_prch)
        sim_error("Simultaneous set/clr detected of a posted precharge in sdram_state_update()\n");
    // A precharge makes a bank ready for RAS and settles its debt; a RAS removes the readiness,
    // and a closing CAS creates the debt. prch_bank_in_prog covers one update, after which T_rp
    // holds back the RAS.
    u.ras_bank_enable = ((u.ras_bank_enable | u.enabled_prch_bank) & ~u.post_ras) & 0xF;
    u.owe_prch = ((u.owe_prch | u.post_prch) & ~u.enabled_prch_bank) & 0xF;
    u.prch_bank_in_prog = u.enabled_prch_bank;
    // 6. Timers: tick, then load.
    for (Sdram_timer* t :
         {&u.T_rp0,   &u.T_rp1,   &u.T_rp2,   &u.T_rp3,   &u.T_rcd0,     &u.T_rcd1,       &u.T_rcd2,
          &u.T_rcd3,  &u.T_rmin0, &u.T_rmin1, &u.T_rmin2, &u.T_rmin3,    &u.T_rmax0,      &u.T_rmax1,
          &u.T_rmax2, &u.T_rmax3, &u.T_rrd,   &u.T_burst, &u.T_data_cnt, &u.T_wr_cas_dly, &u.T_cl})
        t->tick();
    // Loading comes after the tick, so a fresh timer keeps its full value through this cycle.
    if (u.prch_selected)
        u.T_rp[encode_bank_state(u.enabled_prch_bank)]->load(static_cast<int>(u.T_rp_param));
    const Sdram_bank_sm* ras = sm0_next == SM_RAS ? &u.sm0 : sm1_next == SM_RAS ? &u.sm1 : nullptr;
    if (ras) {
        const uint32_t bits = ras->bank_bits;
        if (bits != 1 && bits != 2 && bits != 4 && bits != 8) {
            sim_error("Unexpected bank value detected in sdram_state_update()\n");
        } else {
            const uint32_t b = static_cast<uint32_t>(__builtin_ctz(bits));
            u.T_rcd[b]->load(static_cast<int>(u.T_rcd_param));
            u.T_rmax[b]->load(static_cast<int>(u.T_rmax_param));
            u.T_rmin[b]->load(static_cast<int>(u.T_rmin_param));
            u.T_rrd.load(static_cast<int>(u.T_rrd_param));
        }
    }
    const Sdram_bank_sm* cas = sm0_next == SM_CAS ? &u.sm0 : sm1_next == SM_CAS ? &u.sm1 : nullptr;
    if (cas) {
        const int len = static_cast<int>(cas->pkt.burst_len);
        u.T_burst.load(len);
        // A write after a read has to wait for the latency as well: length 4 with latency 2 loads
        // 7, while after a write it loads 4.
        u.T_wr_cas_dly.load(cas->pkt.rd ? len + static_cast<int>(L) + 1 : len);
    }
    // 7. The machines' packets.
    for (Sdram_bank_sm* m : {&u.sm0, &u.sm1}) {
        if (m->clr_packet)
            m->pkt.rd = m->pkt.wr = m->pkt.prch = 0;
        if (u.gimme && m->ld_packet) {
            m->pkt = u.seg.pkt;
            // seg.pkt holds the burst now being handed over, while the segmenter's signals already
            // describe the one after it. If that one needs no RAS, this burst leaves the row open.
            // The pairing depends on this step running before step 8.
            m->pkt.dont_close = u.seg.dont_terminate;
        }
    }
    Sdram_segmenter& s = u.seg;
    // 8. The segmenter's burst moves on.
    if (u.post_seg_adv) {
        Sdram_burst_pkt& p = s.pkt;
        p.qwd_addr = s.transposed_addr;
        p.bank = s.bank_addr;
        p.row = s.row_addr;
        p.col = s.col_addr;
        p.burst_len = s.burst_size;
        p.byte_info = s.byte_mask;
        p.rd = s.rd;
        p.wr = s.wr;
        p.rmw = s.rmw_read;
        p.pci_ref = s.pci_ref;
        p.amba_ref = s.amba_ref;
        p.fifo_cmd = s.fifo_cmd;
        p.prch = 0;
        p.must_ras = s.ras_ref;
        p.incomplete_burst = s.incomplete_burst;
        p.chained = s.chained_ref;
        p.sig_done = s.sig_done;
        p.crc_info = s.crc_info;
        p.fbox_addr = s.fbox_addr;
        p.ctx = s.ctx;
        p.xfer_addr = s.xfer_addr;
        p.fifo_qwd_addr = s.fifo_qwd_addr;
        p.byte_align = s.byte_align;
        p.merge_with_next_ref = s.merge_with_next_ref;
        p.tfifo_done = s.new_tfifo_done;
        p.valid_data = 0;
        p.tag_index = s.tag_index;
        p.pci_ctx = s.pci_ctx;
        s.last_ref_valid = s.rd_or_wr;
        s.last_addr = s.cur_addr;
        // Turns the read pass just latched into the write pass that follows, and clears the flag
        // again after that.
        s.rmw_write = s.rmw_read;
        s.end_of_ref_dly = s.end_of_ref;
        s.next_xfer_cnt = s.next_cnt;
        s.next_addr = s.updated_addr;
        s.next_xfer_addr = s.next_xaddr;
        s.next_fifo_qwd_addr = s.next_fifo_addr;
    }
    // 9. The next reference from the arbiter.
    if (u.new_cmd_req) {
        // The chain flag of the outgoing reference is saved before the new one replaces it, and an
        // invalid slot leaves the saved flag alone.
        if (s.valid_ref)
            s.last_seg_ref_was_chained = s.new_chain_ref;
        s.valid_ref = u.arb._W_ref_valid;
        *u.new_ref = *u.arb._W_request_pkt;
        const Data& p = *u.new_ref;
        // Only a valid reference that carries a tag is stamped as serviced. The fields below are
        // decoded either way, and valid_ref keeps an empty slot from becoming a command.
        if (s.valid_ref) {
            const int32_t tag = ref_tag_index(p);
            if (tag != -1)
                Meta_tag::stamp_tag_index(tag, u.chip, META_EVENT_SERVICED, meta_now());
        }
        unsigned addr, cmd, cnt, chain, sig, target, misc, crc;
        decode_sdram_ref_packet(p, addr, cmd, cnt, chain, sig, target, misc, crc);
        s.new_addr = addr;
        s.new_cmd = cmd;
        s.new_xfer_cnt = cnt;
        s.new_chain_ref = chain;
        s.new_sig_done = sig;
        s.new_crc_info = crc;
        // The target field holds three parts: 0x2C5 splits into fbox_addr 5, ctx 2 and transfer
        // address 5.
        s.fbox_addr = (target >> 7) & 7;
        s.ctx = (target >> 5) & 3;
        s.new_xfer_addr = target & 0x1F;
        s.new_fifo_qwd_addr = misc_fifo_qwd_addr(misc);
        s.new_byte_align = misc_byte_align(misc);
        s.new_tfifo_done = misc_tfifo_done(misc);
        s.new_byte_mask = misc_byte_mask(misc);
        s.pci_ctx = 0;
        if (ref_get(p, ref::PCI_REF)) {
            s.pci_ctx = ref_get(p, ref::PCI_CTX);
            // A count of 0 stands for one quadword, since the segmenter adds 1.
            s.new_xfer_cnt = 0;
        }
    }
}

// Drives the pins from the p_pins stage. The control lines are active low and return to 1 first,
// so a command pulls down just its own; without a command the address pins keep their last value.
void sdram_pins(Sdram_ctl& u)
{
    const Sdram_burst_pkt& p = u.p_pins;
    u.ras_l = u.cas_l = u.we_l = 1;
    // The bank number sits directly above the row bits: bank 2 with a row width of 12 gives
    // 0x2000.
    const uint32_t bank_bits = (p.bank & 3) << u.row_width;
    switch (p.pin_cmd) {
    case 3:
        u.cas_l = 0;
        u.address = ((p.col & u.seg.col_mask) | bank_bits) & 0x7FFF;
        break;
    case 4:
        u.cas_l = 0;
        u.we_l = 0;
        u.address = ((p.col & u.seg.col_mask) | bank_bits) & 0x7FFF;
        break;
    case 5:
        u.ras_l = 0;
        u.we_l = 0;
        u.address = bank_bits & 0x7FFF;
        break;
    case 1:
    case 2:
        u.ras_l = 0;
        // The row mask is brought down by the column width to fit the row number, which is held
        // shifted down to bit 0.
        u.address = (((u.seg.row_mask >> u.col_width) & p.row) | bank_bits) & 0x7FFF;
        break;
    default: break;
    }
    // High masks the data. Writes look at their own stage, while reads look at p2, two stages
    // earlier, so the mask opens ahead of the read data. The copy into p_pins lets the value
    // travel on with the packet.
    u.dqm = p.wr ? !p.valid_data : !(u.p2.valid_data && u.p2.rd);
    u.p_pins.dqm = u.dqm;
}
