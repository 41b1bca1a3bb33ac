// The SDRAM controller's data path: pulls of write data and the byte merge
// of partial writes, the write data on the SDRAM data bus, read data
// rotation and residue merge for unaligned T-FIFO reads, pushes to the
// transfer registers or the T-FIFO, completion signals, the PCI and ASB
// access lines and the two CRC units.
#include <cstring>

#include "chip/base/sim_params.h"
#include "chip/refs/meta_tag.h"
#include "chip/sdram/crc_engine.h"
#include "chip/sdram/sdram_ctl.h"
#include "kernel/messages.h"
#include "kernel/state/memory.h"

namespace {

// Moves each quadword between the requesters and the SDRAM as two longwords, one per core cycle.
// sdram_data_state_update latches what the last cycle computed, and sdram_data_path then evaluates
// the write path, the read path and the PCI and ASB lines from the burst stages p0 to p5. Even
// cycles handle the 64-bit bus, alignment and CRC work; the low longword is pushed in the even
// cycle and the high one in the odd cycle. Partial writes are completed with read data that the
// read path left in p5_rd_data.
bool memory_ref(const Sdram_burst_pkt& p)
{
    return !p.pci_ref && !p.amba_ref;
}

// Word 0 is the low half, so byte k of the result is byte k of the packet in the masks and
// rotations below.
uint64_t data64(const Data& d)
{
    const uint32_t* w = d.raw_words();
    return static_cast<uint64_t>(w[0]) | static_cast<uint64_t>(w[1]) << 32;
}

void set_data64(Data& d, uint64_t v)
{
    uint32_t* w = d.raw_words();
    w[0] = static_cast<uint32_t>(v);
    w[1] = static_cast<uint32_t>(v >> 32);
}

// Byte k moves to byte (k + n) mod 8.
uint64_t rotate_left_bytes(uint64_t v, uint32_t n)
{
    n &= 7;
    // Zero is kept apart because shifting a 64-bit value by 64 is undefined. With n = 1, byte 7
    // wraps round to byte 0.
    return n ? (v << (8 * n)) | (v >> (64 - 8 * n)) : v;
}

// Widens each of the eight enable bits to a full byte: 0x81 gives 0xFF000000000000FF.
uint64_t byte_mask64(uint32_t byte_bits)
{
    uint64_t m = 0;
    for (int i = 0; i < 8; ++i)
        if ((byte_bits >> i) & 1)
            m |= 0xFFull << (8 * i);
    return m;
}

// The residue bytes of an unaligned read, by byte alignment.
uint32_t residue_bytes(uint32_t e, bool little)
{
    // A set bit takes that byte from the earlier quadword. Little-endian e = 3 gives 0x1F: bytes 0
    // to 4 are residue and 5 to 7 are new. The big-endian table differs because the first byte of
    // each longword is its top one. Entry 0 uses no residue at all.
    static const uint8_t le[8] = {0x00, 0x7F, 0x3F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
    static const uint8_t be[8] = {0x00, 0xEF, 0xCF, 0x8F, 0x0F, 0x0E, 0x0C, 0x08};
    return little ? le[e & 7] : be[e & 7];
}

// Reports the end of a reference to its issuer by fbox and context. A tag index of -1 means there
// is no tag to stamp.
void complete(Sdram_ctl& u, const Sdram_burst_pkt& p)
{
    u.sdram_sdone_fbox->drive(p.fbox_addr);
    u.sdram_sdone_ctx->drive(p.ctx);
    const int32_t tag = static_cast<int32_t>(p.tag_index);
    if (tag != -1)
        Meta_tag::stamp_tag_index(tag, u.chip, META_EVENT_SIGNALLED, meta_now() + 1);
}

// Addresses wrap at eight bits, so the high longword of a transfer at 255 goes to 0. The push id
// is driven separately by the caller.
void push(Sdram_ctl& u, uint32_t addr, uint32_t data)
{
    u.wires.sdram_push_addr->drive(addr & 0xFF);
    u.wires.sdram_push_data->drive(data);
}

// Carries out at most one CRC command per even cycle, taken from the write at the pins or the read
// in p5. The selections are cleared first so that a result never carries over into a later read.
void crc_step(Sdram_ctl& u)
{
    u.p5_sel_crc_rd_data = 0;
    u.p_pins_crc_cmd = 0;
    u.p5_crc_cmd = 0;
    uint32_t B = 0;
    if (u.p_pins.valid_data && u.p_pins.wr) {
        B = u.p_pins.crc_info;
        u.p_pins_crc_cmd = B & 7;
        if ((B & 7) == 4 && !((B >> 3) & 1))
            sim_error("CRC transmit unit is inconsistent with SDRAM WRITE\n");
    }
    if (u.p5.valid_data && u.p5.rd) {
        const uint32_t b5 = u.p5.crc_info;
        u.p5_crc_cmd = b5 & 7;
        if ((b5 & 7) == 4 && ((b5 >> 3) & 1))
            sim_error("CRC receive unit is inconsistent with SDRAM READ\n");
        // A read without a command leaves the write's command in B; a read with one replaces it.
        if (u.p5_crc_cmd)
            B = b5;
    }
    if (u.p_pins_crc_cmd && u.p5_crc_cmd)
        sim_error("INTERNAL ERROR: Simultaneous read/write CRC commands\n");
    const uint32_t K = B & 7;
    if (K == 0 || (!u.p_pins_crc_cmd && !u.p5_crc_cmd))
        return;
    // Above the three command bits, bit 3 picks the unit (1 is receive), bit 4 is L and bits 5 to
    // 7 are T. Command 3 ignores bit 3 and uses the unit that command 1 or 2 last set up.
    uint32_t R = (B >> 3) & 1;
    const uint32_t L = (B >> 4) & 1, T = (B >> 5) & 7;
    if (K == 3)
        R = u.crc_rx_initiated;
    Sdram_crc& unit = R ? u.rx_crc : u.tx_crc;
    uint32_t lo = u.p4_wr_data_lo, hi = u.p4_wr_data_hi;
    // The receive unit works on data being written to SDRAM and the transmit unit on data read
    // from it. Setup commands 1 and 2 take their operand from the write data for both units.
    if (!R && K != 1 && K != 2) {
        lo = u.p5_rd_data_lo;
        hi = u.p5_rd_data_hi;
    }
    uint8_t D[8];
    for (int i = 0; i < 4; ++i) {
        // Puts the bytes in memory order. For lo = 0x11223344, D[0] is 0x44 in little-endian mode
        // and 0x11 otherwise.
        const int src = u.little_endian_merge ? i : 3 - i;
        D[i] = static_cast<uint8_t>(lo >> (8 * src));
        D[4 + i] = static_cast<uint8_t>(hi >> (8 * src));
    }
    // Uses the swap setting already held by the unit; one given by command 1 or 2 is stored below
    // and applies from the next command.
    if (unit._R_bit_swap)
        reverse_bits_in_bytes(D, 8);
    if (K == 1 || K == 2) {
        unit._R_bit_swap = L;
        unit._R_type = T & 3;
        // Command 1 also loads the accumulator from the high longword, while command 2 changes
        // only the settings.
        if (K == 1)
            unit._R_accum = static_cast<uint32_t>(D[4]) | static_cast<uint32_t>(D[5]) << 8 |
                            static_cast<uint32_t>(D[6]) << 16 | static_cast<uint32_t>(D[7]) << 24;
        u.crc_rx_initiated = R;
    } else if (K == 3) {
        uint32_t w[2] = {unit._R_accum, unit._R_checksum};
        // The accumulator is built from bytes in memory order, so big-endian results are swapped
        // back before they replace read data.
        if (!u.little_endian_merge)
            byte_swap_words(w, 2);
        u.p5_crc_rd_data_hi = w[0];
        u.p5_crc_rd_data_lo = w[1];
        u.p5_sel_crc_rd_data = u.p5.rd;
    } else if (K == 4) {
        // T is the number of bytes to leave out, and L tells which end to keep. T = 3 gives five
        // bytes: D[0] to D[4] when L is set, otherwise D[3] to D[7].
        const size_t n = T > 8 ? 0 : 8 - T;
        const uint8_t* from = L ? D : D + (8 - n);
        unit._R_accum = crc_by_type(from, n, unit._R_accum, unit._R_type);
        unit._R_checksum = ones_complement_sum(from, n, unit._R_checksum);
    }
}

}  // namespace

void sdram_data_state_update(Sdram_ctl& u)
{
    // The odd update stores the high longword received from p3 in the even cycle before; the even
    // update stores the low one received from p2. Both halves are thus present when the odd data
    // path merges them.
    if (u.odd_cycle) {
        u.p3_wr_data_hi = u.wr_data_rec_mux;
        u.asb_rd_access_d5b = u.rd_access && u.p_pins.amba_ref;
    } else {
        u.p4_wr_data_lo = u.p3_muxed_wr_data_lo;
        u.p4_wr_data_hi = u.p3_muxed_wr_data_hi;
        u.p3_wr_data_lo = u.wr_data_rec_mux;
        *u.sdram_read_data = *u.sdram_data_bus;
        // The rotated quadword is saved before the next even cycle overwrites it, since an
        // unaligned read needs its tail. Other bursts in p5 leave the residue untouched.
        if (u.p5.valid_data && u.p5.rd) {
            *u.residue_data = *u.rotated_data;
            u.residue_data_valid_for_p5 = u.p5.merge_with_next_ref;
        }
        // Tells the burst that follows whether its predecessor left residue; idle cycles keep the
        // last answer.
        if (u.p_pins.rd || u.p_pins.wr)
            u.residue_data_valid_for_p4 = u.p_pins.merge_with_next_ref;
    }
}

void sdram_data_path(Sdram_ctl& u)
{
    const Sdram_wires& l = u.wires;
    const bool odd = u.odd_cycle != 0;
    const Sdram_burst_pkt& p0 = u.p0;
    const Sdram_burst_pkt& p2 = u.p2;
    const Sdram_burst_pkt& p3 = u.p3;
    const Sdram_burst_pkt& pp = u.p_pins;
    const Sdram_burst_pkt& p5 = u.p5;
    // ---- write path ----
    // The microengines and the FBI answer a pull three core cycles later:
    // asked from p1, the two longwords are on hand when the write reaches
    // p2 (low) and p3 (high), where they are received.
    const Sdram_burst_pkt& pull = u.p1;
    if (pull.valid_data && pull.wr && memory_ref(pull)) {
        if (pull.fifo_cmd) {
            l.sdram_pull_addr->drive(pull.fifo_qwd_addr & 0xFF);
            l.sdram_pull_id->drive(6);
        } else {
            // A transfer at address 5 asks for 5 in the even cycle and 6 in the odd one. The FIFO
            // pull above sends its quadword address both times.
            l.sdram_pull_addr->drive((pull.xfer_addr + u.odd_cycle) & 0xFF);
            l.sdram_pull_id->drive(pull.fbox_addr & 7);
        }
    }
    u.req_pci_wr_data = 0;
    const Sdram_burst_pkt& src = odd ? p2 : p3;
    if (!odd && p2.valid_data && p2.wr && p2.pci_ref)
        u.req_pci_wr_data = 1;
    if (src.pci_ref)
        u.wr_data_rec_mux = u.pci.pci_fifo_data;
    else if (src.amba_ref)
        u.wr_data_rec_mux = u.amba._R_asb_wr_data_in;
    else if (src.fifo_cmd)
        u.wr_data_rec_mux = l.fbi_sdram_pull_data->output();
    else
        u.wr_data_rec_mux = l.sdram_pull_data->output();
    if (odd) {
        // A full mask needs no read data. Otherwise enabled bytes come from the write and the rest
        // from p5_rd_data, so the matching read must be in p5 by now. A mask of 0x0F replaces only
        // the low longword.
        const uint32_t m = p3.byte_info;
        if (m == 255) {
            u.p3_muxed_wr_data_lo = u.p3_wr_data_lo;
            u.p3_muxed_wr_data_hi = u.p3_wr_data_hi;
        } else {
            const uint64_t keep = byte_mask64(m);
            const uint64_t w = static_cast<uint64_t>(u.p3_wr_data_lo) | static_cast<uint64_t>(u.p3_wr_data_hi)
                                                                            << 32;
            const uint64_t r = static_cast<uint64_t>(u.p5_rd_data_lo) | static_cast<uint64_t>(u.p5_rd_data_hi)
                                                                            << 32;
            const uint64_t v = (w & keep) | (r & ~keep);
            u.p3_muxed_wr_data_lo = static_cast<uint32_t>(v);
            u.p3_muxed_wr_data_hi = static_cast<uint32_t>(v >> 32);
        }
    } else {
        if (pp.valid_data && pp.wr) {
            set_data64(*u.sdram_data_bus,
                       static_cast<uint64_t>(u.p4_wr_data_lo) | static_cast<uint64_t>(u.p4_wr_data_hi) << 32);
            u.art.sdram_cntl_data_drv = 1;
        } else {
            u.art.sdram_cntl_data_drv = 0;
        }
    }
    // The low four enables belong to the even cycle and the high four to the odd, so a mask of
    // 0xF0 raises access only in the odd cycle.
    u.wr_dword_enable = (p0.byte_info & (odd ? 0xF0u : 0x0Fu)) ? 1 : 0;
    u.write_req = p0.wr && p0.valid_data;
    u._W_asb_wr_access = p0.amba_ref && u.wr_dword_enable && u.write_req;
    u._W_pci_wr_access = p0.pci_ref && u.wr_dword_enable && u.write_req;

    // ---- read path ----
    const uint32_t e = p5.byte_align & 7;
    if (!odd) {
        const bool little = u.little_endian_merge != 0;
        const uint64_t rd = data64(*u.sdram_read_data);
        // Brings the first wanted byte to the front. Little-endian e = 3 rotates left by 5, which
        // moves byte 3 to byte 0.
        const uint64_t rot = rotate_left_bytes(rd, little ? (e ? 8 - e : 0) : e);
        set_data64(*u.rotated_data, rot);
        const uint64_t M = byte_mask64(residue_bytes(e, little));
        const uint64_t aligned = (data64(*u.residue_data) & M) | (rot & ~M);
        set_data64(*u.aligned_data, aligned);
        u.p5_rd_data_lo = static_cast<uint32_t>(aligned);
        u.p5_rd_data_hi = static_cast<uint32_t>(aligned >> 32);
    }
    auto fifo_read = [](const Sdram_burst_pkt& p) { return p.rd && !p.rmw && p.fifo_cmd && memory_ref(p); };
    u.align_tfifo_rd_gt3_d5a = (!odd && fifo_read(p5) && u.residue_data_valid_for_p5 && e >= 4);
    // Must precede the next assignment, as it carries the previous cycle's value into this even
    // cycle.
    u.align_tfifo_rd_lt4_d4b_dly1 = !odd && u.align_tfifo_rd_lt4_d4b;
    u.align_tfifo_rd_lt4_d4b =
        odd && fifo_read(pp) && u.residue_data_valid_for_p4 && pp.byte_align >= 1 && pp.byte_align <= 3;
    u.lookahead_sel_d5_byte_alignment =
        u.align_tfifo_rd_gt3_d5a | u.align_tfifo_rd_lt4_d4b | u.align_tfifo_rd_lt4_d4b_dly1;
    {
        // In an odd cycle only the 1 to 3 alignment case can be set, so such FIFO reads report
        // done from p_pins, one stage earlier than the rest.
        const Sdram_burst_pkt& t = u.lookahead_sel_d5_byte_alignment ? pp : p5;
        u.tbox_tfifo_xferdone = odd && t.rd && !t.rmw && memory_ref(t) && t.sig_done && t.tfifo_done;
    }
    if (odd) {
        // Announces the target while the burst is still at the pins, ahead of its low longword
        // being pushed from p5. An unaligned FIFO read without residue gets no id, because its
        // first quadword only supplies residue.
        if (pp.valid_data && pp.rd && !pp.rmw && !pp.amba_ref) {
            if (pp.pci_ref)
                l.sdram_push_id->drive(7);
            else if (!pp.fifo_cmd)
                l.sdram_push_id->drive(pp.fbox_addr & 7);
            else if (pp.byte_align == 0 || u.residue_data_valid_for_p4)
                l.sdram_push_id->drive(6);
        }
        u._W_sdram_rd_data_out = u.p5_rd_data_hi;
        if (p5.valid_data && p5.rd && !p5.rmw && memory_ref(p5)) {
            if (!p5.fifo_cmd)
                push(u, p5.xfer_addr + 1, u.p5_rd_data_hi);
            else if (p5.byte_align == 0 || u.residue_data_valid_for_p5)
                push(u, p5.fifo_qwd_addr, u.p5_rd_data_hi);
            // Reads complete in odd cycles and writes in even ones, so the two never drive the
            // completion lines in the same cycle.
            if (p5.sig_done)
                complete(u, p5);
        }
    } else {
        // Needs the aligned read data from above and must run before the pushes, because a CRC
        // result can take the place of both longwords.
        crc_step(u);
        if (u.p5_sel_crc_rd_data && sim_params.major_stepping >= 5) {
            u.p5_rd_data_hi = u.p5_crc_rd_data_hi;
            u.p5_rd_data_lo = u.p5_crc_rd_data_lo;
        }
        if (p5.valid_data && p5.rd && !p5.rmw && !p5.amba_ref) {
            if (p5.pci_ref) {
                l.sdram_push_id->drive(7);
            } else if (!p5.fifo_cmd) {
                push(u, p5.xfer_addr, u.p5_rd_data_lo);
                l.sdram_push_id->drive(p5.fbox_addr & 7);
            } else if (p5.byte_align == 0 || u.residue_data_valid_for_p5) {
                push(u, p5.fifo_qwd_addr, u.p5_rd_data_lo);
                l.sdram_push_id->drive(6);
            }
        }
        u._W_sdram_rd_data_out = u.p5_rd_data_lo;
        // A write completes as its last data leaves p2.
        if (p2.valid_data && p2.wr && memory_ref(p2) && p2.sig_done)
            complete(u, p2);
    }
    // The odd cycle checks the low enables of the burst at the pins, and the even cycle the high
    // enables of the one in p5.
    u.rd_dword_enable = odd ? (pp.byte_info & 0x0F) != 0 : (p5.byte_info & 0xF0) != 0;
    u.rd_access = pp.rd && !pp.rmw && pp.valid_data;
    u._W_asb_rd_access = u.asb_rd_access_d5b && u.rd_dword_enable;
    u._W_asb_wr_sdone = !odd && p2.valid_data && p2.wr && p2.amba_ref && p2.sig_done;
    u._W_asb_rd_sdone = odd && pp.valid_data && pp.rd && pp.amba_ref && pp.sig_done;
    // ---- PCI lines ----
    const uint32_t F = p3.pci_ctx;
    const uint32_t sh = odd ? 3 : 0;
    // pci_ctx holds three bits per longword: two of context and a flag above them. For 0b101110
    // the even cycle sees context 2 and the odd cycle context 1, both flagged. The flag passes
    // only for a PCI read.
    u.pci_push_ctx_d1 = ((F >> sh) & 3) | (((F >> (sh + 2)) & 1) && p3.rd && p3.pci_ref) << 2;
    const uint32_t pull_ctx =
        ((p2.pci_ctx >> sh) & 3) | (((p2.pci_ctx >> (sh + 2)) & 1) && p2.pci_ref && p2.wr) << 2;
    if (pull_ctx)
        u.pci_pull_ctx_h->drive(pull_ctx);
    const uint32_t be = (p3.byte_info >> (odd ? 4 : 0)) & 0xF;
    // A longword with no enabled bytes is not pushed, so a mask of 0x0F pushes only in the even
    // cycle.
    u.pci_data_push_d1 = (p3.valid_data && p3.rd && !p3.rmw && p3.pci_ref && be) ? 1 : 0;
}
