// The two DMA channels: their registers as software and descriptors write
// them, the channel state machine with its delay timer, the done, error
// and interrupt flags, the count of PCI writes in flight, and the
// selector that grants the data mover to one channel at a time.
#include <cstdio>

#include "chip/pci/pci_model.h"

namespace {

// Per-channel names: dmac0/DC0 for channel A, dmac1/DC1 for channel B.
#define CH(x) (N ? S.dma__dmac1__##x : S.dma__dmac0__##x)
// Both channels' names are spelled out in each expansion and N picks one, so a field used through
// these macros must exist for both channels. They also need a local S and the template's N in
// scope.
#define CHD(x) (N ? S.dma__DC1_##x : S.dma__DC0_##x)
// Picks this channel's bit out of a word shared by the two channels: bit 0 for channel A, bit 1
// for channel B.
#define BIT(v) (((v) >> N) & 1)

// Replaces bit N and keeps the other channel's bit. Only the lowest bit of v counts, so callers
// may pass an unmasked shift: with_bit<1>(1, d >> 31) gives 3 when bit 31 of d is set.
template <int N>
uint32_t with_bit(uint32_t word, uint32_t v)
{
    return (word & ~(1u << N)) | ((v & 1) << N);
}

// The format must hold exactly one unsigned conversion. Text beyond the 160-byte buffer is cut
// off.
void say(Pci_ctx& c, char sev, const char* fmt, uint32_t v)
{
    char text[160];
    std::snprintf(text, sizeof text, fmt, v);
    c.display(sev, text);
}

// The byte count's views, the channel state machine and its delay timer.
template <int N>
void channel_state(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    // Both channels' encodings hold the same values; each reads its own.
    const uint32_t idle = N ? S._dma__dmac1___DC_IDLE : S._dma__dmac0___DC_IDLE;
    const uint32_t rd = N ? S._dma__dmac1___DC_RD_DESC : S._dma__dmac0___DC_RD_DESC;
    const uint32_t dly = N ? S._dma__dmac1___DC_DLY : S._dma__dmac0___DC_DLY;
    const uint32_t rq = N ? S._dma__dmac1___DC_REQ : S._dma__dmac0___DC_REQ;
    const uint32_t upd = N ? S._dma__dmac1___DC_UPD : S._dma__dmac0___DC_UPD;
    const uint32_t flsh = N ? S._dma__dmac1___DC_FLSH : S._dma__dmac0___DC_FLSH;
    const uint32_t run = b0(S.dma__RSTF_L);

    const uint32_t cnt = CH(DC_BYTE_CNT_R);
    c.set(CHD(LBYTE_CNT_R), cnt & 0x7f);
    c.set(CHD(LPCI_ADDR_R), CH(DC_PCI_ADDR_R) & 0x7f);
    c.set(CHD(LDRAM_ADDR_R), CH(DC_DRAM_ADDR_R) & 3);
    // Tests bits 6 to 23, so it is set for counts below 64. The next line tests bits 7 to 23 and
    // is set for counts below 128.
    c.set(CHD(UBYTE_CNT_ZERO), ((cnt >> 6) & 0x3ffff) == 0);
    c.set(N ? S.dma__UBYTE_CNT_ZERO4DMAWR1 : S.dma__UBYTE_CNT_ZERO4DMAWR0, ((cnt >> 7) & 0x1ffff) == 0);
    const uint32_t cz = (cnt & 0xffffff) == 0;
    c.set(CH(DCI_BYTE_CNT_ZERO), cz);

    // Channel state machine, one state bit after another, lowest first.
    const uint32_t st = CH(DC_STATE_R);
    const uint32_t en = b0(CH(DC_EN_R)), err = b0(CHD(CHAN_ERR_R)), done = b0(CH(DC_CHAN_DONE_R)),
                   ddone = b0(CH(DC_DESC_DONE_R));
    const uint32_t req_done = BIT(S.dma__DMI_REQ_DONE_ACK);
    // Starting from the present value keeps the next state unchanged when no state bit is set;
    // that case is only reported.
    uint32_t next = CH(DC_STATE_NEXT);
    // The branches below go by the lowest set bit alone. This reports a state that has further
    // bits set, but the branch is still taken.
    auto check = [&](uint32_t value, const char* text) {
        if (run && st != value)
            c.display('E', text);
    };
    if (st & 1) {
        check(idle, "Case Error: DC_STATE_R != _DC_IDLE\n");
        // A channel starts only when it is enabled and its done, error and descriptor-done flags
        // are all clear, so software has to clear old flags before a restart. With DC_RINIT_DESC_R
        // clear it first reads a descriptor; with it set it uses the registers as already loaded,
        // and a zero count skips straight to the flush.
        next = (!en || done || err || ddone) ? idle : !b0(CH(DC_RINIT_DESC_R)) ? rd : cz ? flsh : dly;
    } else if (st & 2) {
        check(rd, "Case Error: DC_STATE_R != _DC_RD_DESC\n");
        next = !req_done ? rd : cz ? flsh : dly;
    } else if (st & 4) {
        check(dly, "Case Error: DC_STATE_R != _DC_DLY\n");
        // An error is looked at before the timeout, so a failed channel does not issue another
        // request from here.
        next = err ? flsh : b0(CH(DC_TIMEOUT_R)) ? rq : dly;
    } else if (st & 8) {
        check(rq, "Case Error: DC_STATE_R != _DC_REQ\n");
        // Errors and a cleared enable are not looked at while a request is pending; they take
        // effect in the update state, after the acknowledge.
        next = req_done ? upd : rq;
    } else if (st & 16) {
        check(upd, "Case Error: DC_STATE_R != _DC_UPD\n");
        // The update state lasts one clock. It returns to the delay state for the next part of the
        // transfer, or goes to the flush when the count has run out or the channel must stop.
        next = (!en || err || cz) ? flsh : dly;
    } else if (st & 32) {
        check(flsh, "Case Error: DC_STATE_R != _DC_FLSH\n");
        // Writes still in flight hold the channel here even after an error or a cleared enable, so
        // it does not go idle before they have drained.
        if ((CH(DC_WACTIVE_CNT_R) & 3) != 0) {
            next = flsh;
        } else {
            const uint32_t C = BIT(S.dma__DC_CHAIN_END_R), Nw = BIT(S.dma__DC_DRAM_NWR_R);
            // Set in the first flush clock after a descriptor read, through the delayed copy of
            // the request. An empty last descriptor moves no data, so this lets it finish without
            // waiting for a report of an SDRAM write.
            const uint32_t Q = b0(CH(DC_DESC_REQ_D1R)) | BIT(S.dma__DC_DESC_REQ_R);
            const uint32_t W = BIT(S.c_sdr__dma_write_done_r);
            if (!en || err)
                next = idle;
            else if (!cz)
                next = flsh;
            else if (!C)
                next = rd;
            else if (Nw || Q || W)
                next = idle;
            else
                next = flsh;  // the chain's last SDRAM write is not reported yet
        }
    } else if (run) {
        c.display('E', "DMAC: bad dc_state_r\n");
    }
    c.set(CH(DC_STATE_NEXT), next);
    // Marks the step from delay to request. It clears the timeout flag so that the next delay
    // needs a new timer match.
    c.set(CH(DC_RESET_TIMEOUT), st == dly && next == rq);
    // The timer also runs through request and update, so the delay spaces the requests themselves
    // and not the gaps between them. If a transfer outlasts the delay, the timeout is already set
    // when the channel is back in the delay state.
    c.set(CH(TIME_RUN), st == dly || st == rq || st == upd);
    // Leaving the flush for the next descriptor, or for idle with a zero count, finishes a
    // descriptor. A stop by error or cleared enable with bytes left sets channel done but not
    // descriptor done.
    const uint32_t set_ddone = st == flsh && (next == rd || (next == idle && cz));
    const uint32_t set_done = st != idle && next == idle;
    c.set(CH(SET_DESC_DONE), set_ddone);
    c.set(CH(SET_CHAN_DONE), set_done);
    // Only the byte count load is gated by this. It is open in idle for software and during a
    // descriptor read for the descriptor's own words.
    c.set(CH(UNLOCK_CHAN_REG), st == idle || st == rd);

    // Delay timer.
    const uint32_t time = CH(DC_TIME_R);
    c.set(CH(DC_TIME_INCR), (time + 1) & 0x7ff);
    // The delay field is scaled by 4, 8, 16 or 32: a delay of 5 with scale 1 gives 5 << 3 = 40
    // clocks. The largest target, 63 << 5 = 2016, still fits the 11-bit timer. A delay of 0
    // matches at time 0, so the timeout is set at once.
    const uint32_t target = ((CH(DC_CHAN_DLY_R) & 0x3f) << (2 + (CH(DC_DLY_SCALE_R) & 3)));
    c.set(CH(DC_TIMEOUT_NEXT), time == target);
}

// Register writes by software and descriptors, the data mover's
// write-back, the done and error flags.
template <int N>
void channel_writes(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const uint32_t run = b0(S.dma__RSTF_L);
    const uint32_t cnt = CH(DC_BYTE_CNT_R);
    const uint32_t err = b0(CHD(CHAN_ERR_R)), done = b0(CH(DC_CHAN_DONE_R)), ddone = b0(CH(DC_DESC_DONE_R));
    const uint32_t set_ddone = b0(CH(SET_DESC_DONE)), set_done = b0(CH(SET_CHAN_DONE));
    const uint32_t wreq = BIT(S.dma__DCSR_WREQ);
    // Register numbers are 0 for the byte count, 1 for the PCI address, 2 for the SDRAM address, 3
    // for the descriptor pointer and 4 for control.
    const uint32_t addr = S.dma__DMI_C_ADDR & 7;
    const uint32_t d = S.dma__DCSR_WRITE_DATA;
    const uint32_t d4 = b0(CH(DMAC_D4_MODE_BIT_R));
    // Uses the unlock flag from channel_state. A blocked write loses the whole word, since the
    // delay, DC_DRAM_NWR_R and DC_CHAIN_END_R bits in its top byte are loaded by this same strobe.
    const uint32_t ld_cnt = wreq && addr == 0 && b0(CH(UNLOCK_CHAN_REG));
    const uint32_t ld_pci = wreq && addr == 1, ld_dram = wreq && addr == 2;
    // With the D4 mode bit set, a write to register 3 ignores its data and steps the pointer to
    // the next entry instead of loading it.
    const uint32_t ld_ptr = wreq && addr == 3 && !d4, add_ptr = wreq && addr == 3 && d4;
    const uint32_t wr_ctl = wreq && addr == 4;
    c.set(CH(LD_BYTE_CNT_CSR), ld_cnt);
    c.set(CH(LD_PCI_ADR_CSR), ld_pci);
    c.set(CH(LD_DRAM_ADR_CSR), ld_dram);
    c.set(CH(LD_D4_MODE_BIT_CSR), ld_dram);
    c.set(CH(LD_DESC_PTR_CSR), ld_ptr);
    c.set(CH(LD_DESC_PTR_ADD), add_ptr);
    c.set(CH(DCI_WR_CTL), wr_ctl);
    // The D4 mode lasts until the channel finishes, so it has to be set again for the next run.
    // This clear wins over a load in the same clock.
    const uint32_t d4_rst = !run || set_done;
    c.set(CH(LD_D4_MODE_BIT_RST), d4_rst);

    // Write-back from the data mover.
    const uint32_t ld = BIT(S.dma__LD_CHAN_REG_R), wadr = S.dma__DS_CSR_WADR_R & 3;
    // Write address 0 is the count and 1 the PCI address; 2 and 3 both select the SDRAM address.
    const uint32_t wb_cnt = ld && wadr == 0, wb_pci = ld && wadr == 1, wb_dram = ld && (wadr & 2);
    c.set(CH(LD_BYTE_CNT_CHAN), wb_cnt);
    c.set(CH(LD_PCI_ADR_CHAN), wb_pci);
    c.set(CH(LD_DRAM_ADR_CHAN), wb_dram);
    // Channel B takes the adder result through DMI_RD_DATA_OUT0. That signal carries the adder
    // output while B holds the grant, because bit 0 of RD_CHAN_REG_R is then clear.
    const uint32_t sum = N ? S.dma__DMI_RD_DATA_OUT0 : S.dma__UPD_ADDER_OUT;
    const uint32_t cnt_a = ld_cnt ? (d & 0xffffff) : cnt;
    c.set(CH(DC_BYTE_CNT_E1A), cnt_a);
    // Bit 23 rising from 0 to 1 is taken as the count passing below zero, and the count is then
    // stored as 0. With a held count of 0x10 and a sum of 0xffffd0, the register gets 0 and not a
    // huge remainder.
    const uint32_t under = ((sum >> 23) & 1) && !((cnt >> 23) & 1);
    // The data mover's write-back wins over a register write in the same clock; the addresses
    // below follow the same rule.
    c.set(CH(DC_BYTE_CNT_E1B), wb_cnt ? (under ? 0 : (sum & 0xffffff)) : cnt_a);
    const uint32_t pci_a = ld_pci ? d : CH(DC_PCI_ADDR_R);
    c.set(CH(DC_PCI_ADR_E1A), pci_a);
    c.set(CH(DC_PCI_ADR_E1B), wb_pci ? sum : pci_a);
    const uint32_t dram_a = ld_dram ? (d & 0xfffffff) : CH(DC_DRAM_ADDR_R);
    c.set(CH(DC_DRAM_ADR_E1A), dram_a);
    c.set(CH(DC_DRAM_ADR_E1B), wb_dram ? (sum & 0xfffffff) : dram_a);
    const uint32_t ptr = CH(DC_DESC_PTR_R);
    // The pointer is kept without its low four bits: writing 0x1230 stores 0x123, and it reads
    // back as 0x1230. Adding one therefore moves it by 16.
    const uint32_t ptr_a = ld_ptr ? ((d >> 4) & 0xffffff) : ptr;
    c.set(CH(DC_DESC_PTR_E1A), ptr_a);
    c.set(CH(DC_DESC_PTR_E1B), add_ptr ? ((ptr + 1) & 0xffffff) : ptr_a);
    // The mode bit travels in bit 31 of the SDRAM address word, above the 28 address bits, so each
    // write of that address also rewrites the mode.
    const uint32_t d4_a = ld_dram ? (d >> 31) : d4;
    c.set(CH(DMAC_D4_MODE_BIT_E1A), d4_a);
    c.set(CH(DMAC_D4_MODE_BIT_E1B), d4_rst ? 0 : d4_a);

    // Flags.
    c.set(CH(DC_CHAN_DONE_NEXT), set_done ? 1 : (wr_ctl && ((d >> 7) & 1)) ? 0 : done);
    c.set(CH(DC_DESC_DONE_NEXT), set_ddone ? 1 : (wr_ctl && ((d >> 2) & 1)) ? 0 : ddone);
    // Clearing the error takes a one in bit 3 and a zero in bit 1, the bit that also shields some
    // of the control fields. A new error wins over the clear.
    c.set(CH(DC_CHAN_ERR_NEXT), BIT(S.dma__DMI_SET_CHAN_ERR)                    ? 1
                                : (wr_ctl && ((d >> 3) & 1) && !((d >> 1) & 1)) ? 0
                                                                                : err);
}

// The count of PCI writes in flight and the register reads.
template <int N>
void channel_reads(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const uint32_t cnt = CH(DC_BYTE_CNT_R);
    const uint32_t en = b0(CH(DC_EN_R)), err = b0(CHD(CHAN_ERR_R)), done = b0(CH(DC_CHAN_DONE_R)),
                   ddone = b0(CH(DC_DESC_DONE_R));
    const uint32_t req_done = BIT(S.dma__DMI_REQ_DONE_ACK);
    const uint32_t addr = S.dma__DMI_C_ADDR & 7;
    const uint32_t d4 = b0(CH(DMAC_D4_MODE_BIT_R));
    const uint32_t ptr = CH(DC_DESC_PTR_R);
    // Counts an acknowledged request as a write in flight only when DC_DRAM_NWR_R is set and the
    // request was not for a descriptor.
    const uint32_t D = req_done && BIT(S.dma__DC_DRAM_NWR_R) && !BIT(S.dma__DC_DESC_REQ_R);
    c.set(CH(DC_WREQ_DONE_ACK), D);
    const uint32_t O = BIT(S.dma__DMI_WREQ_OUT_ACK);
    const uint32_t wa = CH(DC_WACTIVE_CNT_R) & 3;
    uint32_t wn = wa;
    // The two-bit count cannot wrap: an O alone at 0 leaves it at 0, and a D at 3 does not raise
    // it. At 1 and 2, a D and an O in the same clock cancel out.
    if (wa == 0)
        wn = D ? 1 : 0;
    else if (wa == 3)
        wn = O ? 2 : 3;
    else if (D && !O)
        wn = wa + 1;
    else if (O && !D)
        wn = wa - 1;
    c.set(CH(DC_WACTIVE_CNT_E1), wn);

    // Register reads.
    uint32_t low1 = 0;
    switch (addr) {
    case 0:
        low1 = (BIT(S.dma__DC_CHAIN_END_R) << 31) | (BIT(S.dma__DC_DRAM_NWR_R) << 30) |
               ((CH(DC_CHAN_DLY_R) & 0x3f) << 24) | (cnt & 0xffffff);
        break;
    case 1: low1 = CH(DC_PCI_ADDR_R); break;
    case 2: low1 = (d4 << 31) | (CH(DC_DRAM_ADDR_R) & 0xfffffff); break;
    case 3: low1 = (ptr & 0xffffff) << 4; break;
    default: break;
    }
    c.set(CH(DCSR_RDATA_DLOW_1), low1);
    // The fields sit at the same bit positions as in a control write. Bit 1 only qualifies a write
    // and is not stored, so it reads as 0.
    const uint32_t low2 = en | (ddone << 2) | (err << 3) | (b0(CH(DC_RINIT_DESC_R)) << 4) |
                          ((CHD(PCI_RTYPE_R) & 3) << 5) | (done << 7) | ((CH(DC_DLY_SCALE_R) & 3) << 8) |
                          (BIT(S.dma__DC_PCI_MAX_WSIZE_R) << 15) | ((CHD(PCI_MAX_RSIZE_R) & 7) << 16) |
                          ((CH(DC_SOURCE_R) & 0xff) << 19);
    c.set(CH(DCSR_RDATA_DLOW_2), low2);
    // Register numbers 5 to 7 read as 0.
    c.set(CHD(CSR_RDATA), addr < 4 ? low1 : addr == 4 ? low2 : 0);
    uint32_t rdo = 0;
    // A second read port with its own address, which returns the bare values without the flag bits
    // that share their words. The selector passes it on as DMI_RD_DATA_OUT.
    switch (S.dma__DS_CSR_RADR & 3) {
    case 0: rdo = cnt & 0xffffff; break;
    case 1: rdo = CH(DC_PCI_ADDR_R); break;
    case 2: rdo = CH(DC_DRAM_ADDR_R) & 0xfffffff; break;
    default: rdo = (ptr & 0xffffff) << 4; break;
    }
    c.set(CH(DCI_RD_DATA_OUT), rdo);
}

// Messages on the values held at entry.
template <int N>
void channel_messages(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const uint32_t run = b0(S.dma__RSTF_L);
    const uint32_t st = CH(DC_STATE_R), next = CH(DC_STATE_NEXT);
    const uint32_t rd = N ? S._dma__dmac1___DC_RD_DESC : S._dma__dmac0___DC_RD_DESC;
    const uint32_t dly = N ? S._dma__dmac1___DC_DLY : S._dma__dmac0___DC_DLY;
    const uint32_t upd = N ? S._dma__dmac1___DC_UPD : S._dma__dmac0___DC_UPD;
    const uint32_t d = S.dma__DCSR_WRITE_DATA;
    if (run) {
        const uint32_t wa = CH(DC_WACTIVE_CNT_R) & 3;
        if (wa == 0 && BIT(S.dma__DMI_WREQ_OUT_ACK))
            c.display('E', "DMAC: write out FB pins before initial DONE_ACK\n");
        if (wa == 3 && b0(CH(DC_WREQ_DONE_ACK)))
            c.display('E', "DMAC: Too many DONE_ACK's received\n");
        // Requests are pending only in the descriptor read and request states, so an acknowledge
        // during the delay belongs to none.
        if (BIT(S.dma__DMI_REQ_DONE_ACK) && st == dly)
            c.display('E', "DMAC: 'di_req_done_ack' at wrong time\n");
        // Comparing with the present state reports the entry only, not each clock spent reading.
        if (next == rd && st != rd)
            c.display('I', "DMAC: started to read DMA descriptor from memory\n");
        if (st == upd)
            c.display('I', "Finished DMA transaction\n");
        if (BIT(S.dma__DCSR_WREQ) && (S.dma__DMI_C_ADDR & 7) == 0 && !b0(CH(UNLOCK_CHAN_REG)))
            c.display('E', "DMAC: write to BYTE_CNT REG blocked while channel in progress\n");
        if (b0(CH(LD_DRAM_ADR_CSR)))
            say(c, 'I', "DMAC: loading SDRAM address register: %x\n", d & 0xfffffff);
        if (b0(CH(LD_DRAM_ADR_CHAN)))
            say(c, 'I', "DMAC: channel is updating SDRAM address register: %x\n",
                (N ? S.dma__DMI_RD_DATA_OUT0 : S.dma__UPD_ADDER_OUT) & 0xfffffff);
        if (b0(CH(LD_D4_MODE_BIT_CSR)))
            say(c, 'I', "DMAC: D4 mode bit is written by CSR-type access: %x\n", d >> 31);
        if (b0(CH(LD_D4_MODE_BIT_RST)))
            say(c, 'I', "DMAC: D4 mode bit register is being cleared: %x\n", b0(CH(DMAC_D4_MODE_BIT_R)));
        if (b0(CH(LD_BYTE_CNT_CHAN))) {
            // The flag stays set until the count is loaded anew, so this catches a further
            // write-back to a transfer that has already run below zero.
            if (b0(CH(DC_DBG_BYTE_COUNT_OVERFLOW_R)))
                c.display('E', "DMAC: byte count register update after overflow\n");
            const uint32_t sum = N ? S.dma__DMI_RD_DATA_OUT0 : S.dma__UPD_ADDER_OUT;
            if (((sum >> 23) & 1) && !((CH(DC_BYTE_CNT_R) >> 23) & 1))
                c.display('W', "DMAC: byte count register overflow\n");
        }
    }
}

// State, requests, timer and the registers the data mover writes back.
template <int N>
void channel_registers(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const uint32_t run = b0(S.dma__RSTF_L);
    const uint32_t idle = N ? S._dma__dmac1___DC_IDLE : S._dma__dmac0___DC_IDLE;
    const uint32_t next = CH(DC_STATE_NEXT);
    pci_upd(c, CH(DC_STATE_R), run ? next : idle);
    // One clock behind the shared request bit; the flush state uses it to recognise a descriptor
    // read that has just ended.
    pci_upd(c, CH(DC_DESC_REQ_D1R), BIT(S.dma__DC_DESC_REQ_R));
    // Outside the delay, request and update states the timer is held at zero, so a new descriptor
    // begins with a full delay.
    if (!run || !b0(CH(TIME_RUN))) {
        pci_upd(c, CH(DC_TIME_R), 0);
        pci_upd(c, CH(DC_TIMEOUT_R), 0);
    } else if (b0(CH(DC_TIMEOUT_NEXT))) {
        // A match restarts the timer and sets the timeout, which then holds until the channel
        // moves on to a request. A match in that same clock wins and keeps it set.
        pci_upd(c, CH(DC_TIME_R), 0);
        pci_upd(c, CH(DC_TIMEOUT_R), 1);
    } else {
        pci_upd(c, CH(DC_TIME_R), CH(DC_TIME_INCR));
        if (b0(CH(DC_RESET_TIMEOUT)))
            pci_upd(c, CH(DC_TIMEOUT_R), 0);
    }
    pci_upd(c, CH(DC_WACTIVE_CNT_R), run ? CH(DC_WACTIVE_CNT_E1) : 0);

    // Registers after writes and write-backs.
    pci_upd(c, CH(DC_BYTE_CNT_R), CH(DC_BYTE_CNT_E1B));
    pci_upd(c, CH(DC_PCI_ADDR_R), CH(DC_PCI_ADR_E1B));
    // Of the count, addresses and pointer, only the SDRAM address is cleared by reset. The others
    // keep their values until they are written.
    pci_upd(c, CH(DC_DRAM_ADDR_R), run ? CH(DC_DRAM_ADR_E1B) : 0);
    pci_upd(c, CH(DC_DESC_PTR_R), CH(DC_DESC_PTR_E1B));
    pci_upd(c, CH(DMAC_D4_MODE_BIT_R), CH(DMAC_D4_MODE_BIT_E1B));
    // Remembers that a write-back took the count below zero. Reset or a new count load clears it.
    uint32_t ovf = b0(CH(DC_DBG_BYTE_COUNT_OVERFLOW_R));
    if (!run || b0(CH(LD_BYTE_CNT_CSR)))
        ovf = 0;
    else if (b0(CH(LD_BYTE_CNT_CHAN))) {
        const uint32_t sum = N ? S.dma__DMI_RD_DATA_OUT0 : S.dma__UPD_ADDER_OUT;
        if (((sum >> 23) & 1) && !((CH(DC_BYTE_CNT_R) >> 23) & 1))
            ovf = 1;
    }
    pci_upd(c, CH(DC_DBG_BYTE_COUNT_OVERFLOW_R), ovf);
}

// The fields software writes, and the done and error flags.
template <int N>
void channel_controls(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const uint32_t run = b0(S.dma__RSTF_L);
    const uint32_t d = S.dma__DCSR_WRITE_DATA;
    const uint32_t set_done = b0(CH(SET_CHAN_DONE));
    if (b0(CH(LD_BYTE_CNT_CSR))) {
        pci_upd(c, CH(DC_CHAN_DLY_R), (d >> 24) & 0x3f);
    }

    // Control register fields; a finishing clock keeps only the clears.
    const uint32_t wr_ctl = b0(CH(DCI_WR_CTL));
    // With bit 1 of the word set, the request type, delay scale and size limits keep their values.
    // DC_RINIT_DESC_R and DC_SOURCE_R are not shielded: writing 0x3 sets the enable but zeroes
    // both of them.
    const uint32_t take = wr_ctl && !set_done, guarded = take && !((d >> 1) & 1);
    // Finishing drops the enable even if software writes a one in the same clock, so each run has
    // to be enabled again.
    pci_upd(c, CH(DC_EN_R), !run ? 0 : set_done ? 0 : wr_ctl ? (d & 1) : b0(CH(DC_EN_R)));
    pci_upd(c, CH(DC_RINIT_DESC_R), !run ? 0 : take ? ((d >> 4) & 1) : CH(DC_RINIT_DESC_R));
    pci_upd(c, CH(DC_SOURCE_R), !run ? 0 : take ? ((d >> 19) & 0xff) : CH(DC_SOURCE_R));
    pci_upd(c, CHD(PCI_RTYPE_R), !run ? 0 : guarded ? ((d >> 5) & 3) : CHD(PCI_RTYPE_R));
    pci_upd(c, CH(DC_DLY_SCALE_R), !run ? 0 : guarded ? ((d >> 8) & 3) : CH(DC_DLY_SCALE_R));
    pci_upd(c, CHD(PCI_MAX_RSIZE_R), !run ? 4 : guarded ? ((d >> 16) & 7) : CHD(PCI_MAX_RSIZE_R));
    const uint32_t nd = run ? b0(CH(DC_CHAN_DONE_NEXT)) : 0, ne = run ? b0(CH(DC_CHAN_ERR_NEXT)) : 0;
    pci_upd(c, CH(DC_CHAN_DONE_R), nd);
    pci_upd(c, CH(DC_DESC_DONE_R), run ? b0(CH(DC_DESC_DONE_NEXT)) : 0);
    pci_upd(c, CHD(CHAN_ERR_R), ne);
    // Built from the new flag values, so the interrupt changes in the same clock as done and
    // error. It falls only once both are clear.
    pci_upd(c, CHD(CHAN_INT_R), nd | ne);
}

// The two-bit per-channel registers, both channels in one write.
void pair_clock(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const uint32_t run = b0(S.dma__RSTF_L);
    const uint32_t rq0 = S._dma__dmac0___DC_REQ, rq1 = S._dma__dmac1___DC_REQ;
    const uint32_t rd0 = S._dma__dmac0___DC_RD_DESC, rd1 = S._dma__dmac1___DC_RD_DESC;
    const uint32_t n0 = S.dma__dmac0__DC_STATE_NEXT, n1 = S.dma__dmac1__DC_STATE_NEXT;
    // Decoded from the next state, so a request bit rises together with the state it belongs to
    // and not a clock later.
    pci_upd(c, S.dma__DC_DMA_REQ_R, (n0 == rq0 ? 1u : 0u) | (n1 == rq1 ? 2u : 0u));
    pci_upd(c, S.dma__DC_DESC_REQ_R, (n0 == rd0 ? 1u : 0u) | (n1 == rd1 ? 2u : 0u));
    const uint32_t d = S.dma__DCSR_WRITE_DATA;
    // Both channels' changes are gathered in local copies first. Separate writes built from the
    // held word could each undo the other channel's bit.
    uint32_t nwr = S.dma__DC_DRAM_NWR_R, end = S.dma__DC_CHAIN_END_R, ws = S.dma__DC_PCI_MAX_WSIZE_R;
    if (b0(S.dma__dmac0__LD_BYTE_CNT_CSR)) {
        nwr = with_bit<0>(nwr, d >> 30);
        end = with_bit<0>(end, d >> 31);
    }
    if (b0(S.dma__dmac1__LD_BYTE_CNT_CSR)) {
        nwr = with_bit<1>(nwr, d >> 30);
        end = with_bit<1>(end, d >> 31);
    }
    // Reset sets this bit for both channels. The other two words have no reset value and wait for
    // a count load.
    if (!run)
        ws = 3;
    else {
        // Same condition as the shielded fields in channel_controls: a control write, no finish in
        // this clock, and bit 1 clear. The two places must stay in step.
        if (b0(S.dma__dmac0__DCI_WR_CTL) && !b0(S.dma__dmac0__SET_CHAN_DONE) && !((d >> 1) & 1))
            ws = with_bit<0>(ws, d >> 15);
        if (b0(S.dma__dmac1__DCI_WR_CTL) && !b0(S.dma__dmac1__SET_CHAN_DONE) && !((d >> 1) & 1))
            ws = with_bit<1>(ws, d >> 15);
    }
    pci_upd(c, S.dma__DC_DRAM_NWR_R, nwr);
    pci_upd(c, S.dma__DC_CHAIN_END_R, end);
    pci_upd(c, S.dma__DC_PCI_MAX_WSIZE_R, ws);
}

#undef CH
#undef CHD
#undef BIT

}  // namespace

// The steps depend on each other both ways. The channels use the write strobes and data from the
// first two steps, while the selector uses address views, count views and read data that the
// channel steps set. Within a channel, the state step comes before the writes step, which uses its
// done strobes and unlock flag.
void pci_dma_chan_comb(Pci_ctx& c)
{
    pci_dma_write_data_comb(c);
    pci_dma_select_comb(c);
    pci_dma_chan_a_state(c);
    pci_dma_chan_a_writes(c);
    pci_dma_chan_a_reads(c);
    pci_dma_chan_b_state(c);
    pci_dma_chan_b_writes(c);
    pci_dma_chan_b_reads(c);
    pci_dma_chan_out_comb(c);
}

// Register access: software writes, or descriptor words from SDRAM.
void pci_dma_write_data_comb(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const uint32_t sreg = b0(S.c_T__dma_sreg_write_r);
    c.set(S.dma__DCSR_WRITE_DATA, sreg ? S.c_T__csr_write_data : S.c_sdr__write_data);
}

// Which register an access addresses, and the selector that grants the
// data mover to a channel.
void pci_dma_select_comb(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const uint32_t run = b0(S.dma__RSTF_L);
    const uint32_t sreg = b0(S.c_T__dma_sreg_write_r);
    const uint32_t ds = S.dma__ds__DSTATE_R;
    c.set(S.dma__ds__DESC_STATE, (ds >> 14) & 0xf);
    const uint32_t desc_wr = b0(S.dma__DMI_DESC_WR);
    // A descriptor's four words go to registers 0 to 3 in turn, so a descriptor can load the
    // count, addresses and pointer but not the control register. If no word state matches, the
    // last address is kept.
    uint32_t caddr = S.dma__DMI_C_ADDR;
    if (!desc_wr)
        caddr = S.c_T__dma_raddr & 7;
    else if (ds & S._dma__ds___D_DESC_R1)
        caddr = 0;
    else if (ds & S._dma__ds___D_DESC_R2)
        caddr = 1;
    else if (ds & S._dma__ds___D_DESC_R3)
        caddr = 2;
    else if (ds & S._dma__ds___D_DESC_R4)
        caddr = 3;
    else if (run)
        c.display('E', "DMA_DS: bad dmi_c_addr decode\n");
    c.set(S.dma__DMI_C_ADDR, caddr);
    const uint32_t sel = b0(S.dma__DMI_CHAN_SEL);
    // Bit 3 of the software address picks the channel and the low three bits the register: address
    // 12 is channel B, register 4, its control register.
    const uint32_t rb3 = (S.c_T__dma_raddr >> 3) & 1;
    c.set(S.dma__DCSR_WREQ,
          ((desc_wr && !sel) || (sreg && !rb3) ? 1u : 0u) | ((desc_wr && sel) || (sreg && rb3) ? 2u : 0u));
    c.set(S.dma__DMI_CSR_RDATA_SEL, desc_wr ? sel : rb3);

    // Selector, highest bit first.
    const uint32_t IDLE = S._dma___DSC_IDLE, A = S._dma___DSC_A, B = S._dma___DSC_B;
    const uint32_t act = S.dma__DSC_ACTIVE_R;
    const uint32_t reqA = b0(S.dma__DC_DMA_REQ_R) | b0(S.dma__DC_DESC_REQ_R);
    const uint32_t reqB = ((S.dma__DC_DMA_REQ_R | S.dma__DC_DESC_REQ_R) >> 1) & 1;
    const uint32_t tdone = b0(S.dma__DMI_TRANS_DONE);
    uint32_t an = S.dma__DSC_ACTIVE_NEXT;
    if (act & 4) {
        if (run && act != IDLE)
            c.display('E', "Case Error: DSC_ACTIVE_R != _DSC_IDLE\n");
        // Channel A wins when both ask from idle. After a transfer the selector offers the grant
        // to the other channel or goes idle, so a busy channel is not granted twice in a row while
        // the other one waits.
        an = reqA ? A : reqB ? B : IDLE;
    } else if (act & 2) {
        if (run && act != A)
            c.display('E', "Case Error: DSC_ACTIVE_R != _DSC_A\n");
        an = !tdone ? A : reqB ? B : IDLE;
    } else if (act & 1) {
        if (run && act != B)
            c.display('E', "Case Error: DSC_ACTIVE_R != _DSC_B\n");
        an = !tdone ? B : reqA ? A : IDLE;
    } else if (run) {
        c.display('E', "DMA: dc_active_r bad state decode\n");
    }
    c.set(S.dma__DSC_ACTIVE_NEXT, an);

    // The granted channel's parameters toward the data mover.
    const uint32_t b = act & 1;
    c.set(S.dma__DMI_CHAN_SEL, b);
    c.set(S.dma__DMI_A_CHAN_ACTIVE, (act >> 1) & 1);
    c.set(S.dma__DMI_B_CHAN_ACTIVE, b);
    c.set(S.dma__DMI_DRAM_NWR, (S.dma__DC_DRAM_NWR_R >> b) & 1);
    c.set(S.dma__DMI_PCI_RTYPE, b ? S.dma__DC1_PCI_RTYPE_R : S.dma__DC0_PCI_RTYPE_R);
    c.set(S.dma__DMI_PCI_MAX_WSIZE, (S.dma__DC_PCI_MAX_WSIZE_R >> b) & 1);
    c.set(S.dma__DMI_PCI_MAX_RSIZE, b ? S.dma__DC1_PCI_MAX_RSIZE_R : S.dma__DC0_PCI_MAX_RSIZE_R);
    c.set(S.dma__LPCI_ADDR_OUT, b ? S.dma__DC1_LPCI_ADDR_R : S.dma__DC0_LPCI_ADDR_R);
    c.set(S.dma__LDRAM_ADDR_OUT, b ? S.dma__DC1_LDRAM_ADDR_R : S.dma__DC0_LDRAM_ADDR_R);
    c.set(S.dma__LBYTE_CNT_OUT, b ? S.dma__DC1_LBYTE_CNT_R : S.dma__DC0_LBYTE_CNT_R);
    c.set(S.dma__UBYTE_CNT_ZERO, b ? S.dma__DC1_UBYTE_CNT_ZERO : S.dma__DC0_UBYTE_CNT_ZERO);
    c.set(S.dma__DC_CHAIN_END, (S.dma__DC_CHAIN_END_R >> b) & 1);
    c.set(S.dma__UBYTE_CNT_ZERO4DMAWR, b ? S.dma__UBYTE_CNT_ZERO4DMAWR1 : S.dma__UBYTE_CNT_ZERO4DMAWR0);
    const uint32_t any = act & 3;
    c.set(S.dma__DMI_DMA_REQ, any ? (S.dma__DC_DMA_REQ_R >> b) & 1 : 0);
    c.set(S.dma__DMI_DESC_REQ, any ? (S.dma__DC_DESC_REQ_R >> b) & 1 : 0);
    c.set(S.dma__RD_CHAN_REG_R, b ? 2 : 1);
    // Two selections in a row: channel A's register or the adder output here, then channel B's
    // register or this result. The middle value is also what channel B takes as its write-back
    // sum.
    c.set(S.dma__DMI_RD_DATA_OUT0,
          (S.dma__RD_CHAN_REG_R & 1) ? S.dma__dmac0__DCI_RD_DATA_OUT : S.dma__UPD_ADDER_OUT);
    c.set(S.dma__DMI_RD_DATA_OUT,
          (S.dma__RD_CHAN_REG_R & 2) ? S.dma__dmac1__DCI_RD_DATA_OUT : S.dma__DMI_RD_DATA_OUT0);
    const uint32_t ld = b0(S.dma__DS_LD_CHAN_REG_R);
    // The data mover has one load strobe; it is steered to the granted channel and dropped when
    // neither has the grant.
    c.set(S.dma__LD_CHAN_REG_R, (ld && b ? 2u : 0u) | (ld && ((act >> 1) & 1) ? 1u : 0u));

    // Error sources.
    const uint32_t wack = S.dma__DMI_WREQ_OUT_ACK, werr = b0(S.dma__PSM_DMA_WERR_D1CVR);
    const uint32_t rerr = b0(S.dma__DMI_RD_ERR_D1R);
    const uint32_t par = b0(S.dma__ADATA_AVAIL_R) & b0(S.c_sdr__par_err_h);
    // A write error is charged to the channel whose write-out acknowledge is up, not to the
    // granted one, as the grant may have moved on by then. Read errors follow the channel select,
    // and SDRAM parity errors need data available and an actual grant.
    const uint32_t e0 = ((wack & 1) && werr) || (!b && rerr) || (((act >> 1) & 1) && par);
    const uint32_t e1 = (((wack >> 1) & 1) && werr) || (b && rerr) || (b && par);
    c.set(S.dma__DMI_SET_CHAN_ERR, e0 | (e1 << 1));
}

void pci_dma_chan_a_state(Pci_ctx& c)
{
    channel_state<0>(c);
}
void pci_dma_chan_a_writes(Pci_ctx& c)
{
    channel_writes<0>(c);
}
void pci_dma_chan_a_reads(Pci_ctx& c)
{
    channel_reads<0>(c);
}
void pci_dma_chan_b_state(Pci_ctx& c)
{
    channel_state<1>(c);
}
void pci_dma_chan_b_writes(Pci_ctx& c)
{
    channel_writes<1>(c);
}
void pci_dma_chan_b_reads(Pci_ctx& c)
{
    channel_reads<1>(c);
}

// The channels' flags toward the rest of the unit.
void pci_dma_chan_out_comb(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    // Channels A and B appear outside as channels 1 and 2. The read data comes from a register, so
    // it follows the access by a clock.
    c.set(S.A_CSR_DMA_RDATA, S.dma__A_CSR_DMA_RDATA_R);
    c.set(S.D_CHANNEL_1_INT_R, S.dma__DC0_CHAN_INT_R);
    c.set(S.D_CHANNEL_2_INT_R, S.dma__DC1_CHAN_INT_R);
    c.set(S.D_CHANNEL_1_ERR_R, S.dma__DC0_CHAN_ERR_R);
    c.set(S.D_CHANNEL_2_ERR_R, S.dma__DC1_CHAN_ERR_R);
}

// Each step tests for the rising core clock itself, so outside that edge the whole call does
// nothing. The steps use the strobes and next values that the combinational functions set, so
// those must be settled beforehand.
void pci_dma_chan_clock(Pci_ctx& c)
{
    pci_dma_reset_clock(c);
    pci_dma_chan_a_messages(c);
    pci_dma_chan_a_registers(c);
    pci_dma_chan_a_controls(c);
    pci_dma_chan_b_messages(c);
    pci_dma_chan_b_registers(c);
    pci_dma_chan_b_controls(c);
    pci_dma_pair_clock(c);
    pci_dma_select_clock(c);
}

void pci_dma_reset_clock(Pci_ctx& c)
{
    if (!c.core_rise())
        return;
    Pci_sigs& S = c.S;
    const uint32_t run = b0(S.dma__RSTF_L);
    // The reset is registered here and is active low: while RSTF_L is 0, the state machines are
    // held in idle.
    pci_upd(c, S.dma__RSTF_L, S.c__pcore_rst_r_l);
    if (run && b0(S.dma__DMI_A_CHAN_ACTIVE) && b0(S.dma__DMI_B_CHAN_ACTIVE))
        c.display('E', "DMA: Multiple channels active at once\n");
}

void pci_dma_chan_a_messages(Pci_ctx& c)
{
    if (!c.core_rise())
        return;
    channel_messages<0>(c);
}

void pci_dma_chan_a_registers(Pci_ctx& c)
{
    if (!c.core_rise())
        return;
    channel_registers<0>(c);
}

void pci_dma_chan_a_controls(Pci_ctx& c)
{
    if (!c.core_rise())
        return;
    channel_controls<0>(c);
}

void pci_dma_chan_b_messages(Pci_ctx& c)
{
    if (!c.core_rise())
        return;
    channel_messages<1>(c);
}

void pci_dma_chan_b_registers(Pci_ctx& c)
{
    if (!c.core_rise())
        return;
    channel_registers<1>(c);
}

void pci_dma_chan_b_controls(Pci_ctx& c)
{
    if (!c.core_rise())
        return;
    channel_controls<1>(c);
}

void pci_dma_pair_clock(Pci_ctx& c)
{
    if (!c.core_rise())
        return;
    pair_clock(c);
}

// The selector's state and the register read data toward the core.
void pci_dma_select_clock(Pci_ctx& c)
{
    if (!c.core_rise())
        return;
    Pci_sigs& S = c.S;
    const uint32_t run = b0(S.dma__RSTF_L);
    // In reset the grant is withdrawn from both channels.
    pci_upd(c, S.dma__DSC_ACTIVE_R, run ? S.dma__DSC_ACTIVE_NEXT : S._dma___DSC_IDLE);
    // Takes the read data of the channel that the current access addresses, which for software is
    // bit 3 of its address and not the granted channel.
    pci_upd(c, S.dma__A_CSR_DMA_RDATA_R,
            b0(S.dma__DMI_CSR_RDATA_SEL) ? S.dma__DC1_CSR_RDATA : S.dma__DC0_CSR_RDATA);
}
