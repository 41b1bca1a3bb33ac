// The FBI's hash unit: a 48- or 64-bit value times a programmable
// multiplier over GF(2), reduced modulo a fixed polynomial, 8 bits per core
// cycle through an input, a multiply and an output stage; and the simple
// stand-in that returns its input after a fixed latency.
#include "chip/fbi/fbi.h"
#include "chip/fbi/fbi_internal.h"
#include "kernel/messages.h"

using namespace fbi_detail;

namespace {

// One step: R·x^8 + m·M, reduced. *q gets the product's bits 71:64.
uint64_t hash_step(uint64_t r, uint32_t m, uint64_t mult, bool mode64, uint32_t* q)
{
    // T = R·x^8 + m·M over bits 71:0, as a high byte and 64 low bits.
    uint64_t lo = r << 8;
    uint32_t hi = static_cast<uint32_t>(r >> 56);
    for (int j = 0; j < 8; ++j) {
        if (!((m >> j) & 1))
            continue;
        // Addition over GF(2) is XOR, so nothing carries: m = 5 adds mult and mult << 2. The
        // overflow into hi is skipped for j = 0, where a shift by 64 would be undefined.
        lo ^= mult << j;
        if (j)
            hi ^= static_cast<uint32_t>(mult >> (64 - j));
    }
    hi &= 0xFF;
    *q = hi;
    if (mode64) {
        // x^64 = x^54 + x^35 + x^17 + 1
        const uint64_t qq = hi;
        // One fold is enough: the highest term reaches bit 7 + 54 = 61, so no new overflow arises.
        // With hi = 1 the low bits are XORed with 0x0040000800020001.
        return lo ^ qq ^ (qq << 17) ^ (qq << 35) ^ (qq << 54);
    }
    // x^48 = x^36 + x^25 + x^10 + 1 on bits 47:0; bits 63:48 stay.
    const uint64_t t = (lo >> 48) & 0xFF;
    const uint64_t low = (lo ^ t ^ (t << 10) ^ (t << 25) ^ (t << 36)) & 0xFFFFFFFFFFFFull;
    // Bits 55:48 have been folded in but stay in the result. They do not enter the next fold,
    // because the next step's shift by 8 moves them to 63:56 first.
    return (lo & 0xFFFF000000000000ull) | low;
}

uint64_t multiplier(const Fbi_unit& u, bool mode64)
{
    return mode64 ? uint64_t{u.hash_multiplier_64_hi} << 32 | u.hash_multiplier_64_lo
                  : uint64_t{u.hash_multiplier_48_hi} << 32 | u.hash_multiplier_48_lo;
}

// The control fields of a command, as the 46 entries of the stage
// registers: fbox, context, signal, transfer register, tag, last.
uint64_t control_fields(const Data& c, uint32_t swd, uint32_t last)
{
    // Layout, which control_packet must match: fbox from bit 0, context from 3, signal at 5,
    // transfer register from 6, tag from 13, last at 45. The signal comes from the argument, not
    // from the command, so that the caller can hold it back.
    return uint64_t{ref_get(c, ref::Q_FBOX)} | uint64_t{ref_get(c, ref::Q_CTX)} << 3 |
           uint64_t{swd & 1} << 5 | uint64_t{ref_get(c, ref::Q_XFER)} << 6 |
           uint64_t{ref_get(c, ref::TAG_INDEX)} << 13 | uint64_t{last & 1} << 45;
}

void control_packet(Data& out, uint64_t f)
{
    ref_clear(out);
    ref_set(out, ref::Q_FBOX, static_cast<uint32_t>(f & 7));
    ref_set(out, ref::Q_CTX, static_cast<uint32_t>(f >> 3) & 3);
    ref_set(out, ref::Q_SIG_DONE, static_cast<uint32_t>(f >> 5) & 1);
    ref_set(out, ref::Q_XFER, static_cast<uint32_t>(f >> 6) & 31);
    // The cast keeps bits 44:13 and so cuts off the last flag at bit 45.
    ref_set(out, ref::TAG_INDEX, static_cast<uint32_t>(f >> 13));
    ref_set(out, Ref_field{29, 29}, static_cast<uint32_t>(f >> 45) & 1);
}

}  // namespace

// Computes in one call what the clocked unit spreads over its multiply cycles: Horner's scheme,
// taking the operand's top byte first and multiplying the running remainder by x^8 before each
// further byte. In 48-bit mode bits 63:48 of the return value are leftovers of the steps, not part
// of the reduced value.
uint64_t fbi_hash_value(uint64_t d, uint64_t m, bool mode64)
{
    // A 48-bit operand is moved to the top so that both modes take their bytes from bits 63:56:
    // 0x112233445566 gives 0x11 first and 0x66 in the sixth step.
    uint64_t shift = mode64 ? d : d << 16;
    uint64_t r = 0;
    uint32_t q = 0;
    for (int step = 0; step < (mode64 ? 8 : 6); ++step) {
        r = hash_step(r, static_cast<uint32_t>(shift >> 56), m, mode64, &q);
        shift <<= 8;
    }
    return r;
}

// ---------------------------------------------------------------------------
// The real unit.

void fbi_hash_cycle(Fbi_unit& u)
{
    // Works out the next remainder without changing r; fbi_hash_update copies ro into r at the
    // clock edge. With count_enable off, ro keeps its last value.
    Fbi_hash& h = u.hash;
    u.hash_done = 0;
    if (!h.count_enable)
        return;
    const uint64_t shift = bits_value(h.shift_data, 64);
    const uint32_t m = static_cast<uint32_t>(shift >> 56);
    set_bits(h.hash_8bit_mcand, 8, m);
    uint32_t q = 0;
    // The mode that travelled with the operand in the multiply stage; hash_64mode may already
    // belong to the next one.
    const bool mode64 = h.hash_64mode_stage2 != 0;
    const uint64_t ro = hash_step(bits_value(h.r, 64), m, multiplier(u, mode64), mode64, &q);
    set_bits(h.q, 8, q);
    set_bits(h.ro, 64, ro);
}

void fbi_hash_update(Fbi_unit& u)
{
    // An operand completed at edge 0 enters a free multiply stage at edge 1. In 64-bit mode edges
    // 2 to 9 each take one byte, and edge 10 hands the result over if the push side is free;
    // 48-bit mode takes edges 2 to 7 and hands over at 8.
    Fbi_hash& h = u.hash;
    // 1.
    if (u.reset) {
        h.curcount = h.prev_curcount = h.count_enable = 0;
        h.hash_busy_flag_h = h.shift_busy_flag_h = h.hashout_flag_h = h.hash_done_h = 0;
        h.push_busy_flag_h = 0;
    }
    // 2.
    if (u.push_free_hash_result)
        h.push_busy_flag_h = 0;
    const bool busy = h.hash_busy_flag_h | h.shift_busy_flag_h | h.hashout_flag_h | h.hash_done_h |
                      h.push_busy_flag_h | h.count_enable;
    if (!busy && !u.load_hash_msw && !u.load_hash_input) {
        h.prev_curcount = h.curcount;
        u.hash_unit_available = 1;
        u.hash_input_valid = 0;
        return;
    }
    // 3.
    if (h.shift_busy_flag_h && h.curcount == 0)
        h.maxcount = h.hash_64mode_stage2 ? 7 : 5;
    // 4.
    h.prev_curcount = h.curcount;
    // 5.
    if (h.count_enable && h.maxcount >= h.curcount) {
        const uint64_t s = bits_value(h.shift_data, 64);
        // Shifts the operand up by a byte. The lowest byte keeps its old bits, but at most eight
        // steps run, so that copy is never multiplied.
        set_bits(h.shift_data + 8, 56, s & 0x00FFFFFFFFFFFFFFull);
        for (int k = 0; k < 64; ++k)
            h.r[k] = h.ro[k];
        if (h.curcount == h.maxcount) {
            h.hash_done_h = 1;
            h.curcount = 0;
            h.count_enable = 0;
        } else {
            h.curcount = (h.curcount + 1) & 15;
        }
    }
    const uint32_t w = u.xfer_reg_pull_data;
    // 6.
    if (u.load_hash_msw) {
        h.hash_64mode = u.current_pull_command.raw_words()[0] & 1;
        // A 48-bit operand lies in bits 63:16: its upper 16 bits go to 63:48 here and the low word
        // to 47:16 in step 8. Bits 15:0 are left over and do not reach the multiplier in six
        // steps.
        uint64_t d = bits_value(h.data_in, 64);
        if (h.hash_64mode)
            d = (d & 0xFFFFFFFFull) | uint64_t{w} << 32;
        else
            d = (d & 0x0000FFFFFFFFFFFFull) | uint64_t{w & 0xFFFF} << 48;
        set_bits(h.data_in, 64, d);
        const Data& c = u.current_pull_command;
        const uint64_t f =
            u.defer_hash_swd ? control_fields(c, 0, 0) : control_fields(c, ref_get(c, ref::Q_SIG_DONE), 1);
        set_bits(h.addr_in, 46, f);
    }
    // 7.
    if (!h.shift_busy_flag_h && h.hash_busy_flag_h) {
        for (int k = 0; k < 64; ++k) {
            h.shift_data[k] = h.data_in[k];
            h.r[k] = 0;
        }
        for (int k = 0; k < 46; ++k)
            h.shift_addr[k] = h.addr_in[k];
        h.shift_busy_flag_h = 1;
        h.hash_busy_flag_h = 0;
        h.hash_64mode_stage2 = h.hash_64mode;
    }
    // 8.
    if (u.load_hash_input) {
        if (u.hash_input_prefetch_valid)
            sim_error("Overloading valid input to hash unit.\n");
        uint64_t d = bits_value(h.data_in, 64);
        if (h.hash_64mode)
            d = (d & 0xFFFFFFFF00000000ull) | w;
        else
            d = (d & 0xFFFF00000000FFFFull) | uint64_t{w} << 16;
        set_bits(h.data_in, 64, d);
        h.hash_busy_flag_h = 1;
    }
    // 9.
    u.hash_unit_available =
        !(h.hash_busy_flag_h && h.shift_busy_flag_h && (h.maxcount - h.prev_curcount) > 2);
    // 10.
    if (!h.push_busy_flag_h && h.hashout_flag_h) {
        data_set_quad(u.hash_result_p1, bits_value(h.hash_done_data, 64));
        control_packet(u.hash_result_control_p1, bits_value(h.addr_out, 46));
        h.hashout_flag_h = 0;
        h.push_busy_flag_h = 1;
        u.hash_result_p1_valid = 1;
    }
    // 11.
    if (h.hash_done_h) {
        // hash_done_data is free here: step 10 has just moved an older result out if it could, and
        // step 12 stops the counting while both this register and the push register are taken.
        for (int k = 0; k < 64; ++k)
            h.hash_done_data[k] = h.ro[k];
        for (int k = 0; k < 46; ++k)
            h.addr_out[k] = h.shift_addr[k];
        h.hash_done_h = 0;
        h.hashout_flag_h = 1;
        h.shift_busy_flag_h = 0;
    }
    // 12.
    h.count_enable = h.shift_busy_flag_h && (!h.hashout_flag_h || !h.push_busy_flag_h);
    // 13.
    u.hash_input_valid = h.shift_busy_flag_h;
}

// ---------------------------------------------------------------------------
// The stand-in: the input comes back unchanged after six states.

void fbi_fake_hash_cycle(Fbi_unit& u)
{
    u.hash_done = 0;
    switch (u.hash_state) {
    // Starts only with an empty result register, since step 6 of the update writes it without
    // looking.
    case 0: u.next_hash_state = u.hash_input_valid && !u.hash_result_valid ? 1 : 0; break;
    case 1:
    case 2:
    case 3:
    case 4: u.next_hash_state = u.hash_state + 1; break;
    default:
        u.next_hash_state = 0;
        u.hash_done = 1;
        break;
    }
}

void fbi_fake_hash_update(Fbi_unit& u)
{
    // Step 2 empties the prefetch register before step 3 fills it, and step 5 empties the result
    // register before step 6 fills that, so an operand moves by one stage per edge at most.
    const uint32_t w = u.xfer_reg_pull_data;
    // 1.
    if (u.load_hash_msw) {
        u.hash_input_prefetch.raw_words()[1] = w;
        u.hash_input_control_prefetch = u.current_pull_command;
        if (u.defer_hash_swd)
            ref_set(u.hash_input_control_prefetch, ref::Q_SIG_DONE, 0);
        // Marked as the command's last hash, as the real unit does, so the
        // push machine completes the reference.
        ref_set(u.hash_input_control_prefetch, Ref_field{29, 29}, u.defer_hash_swd ? 0 : 1);
    }
    // 2.
    if (!u.hash_input_valid && u.hash_input_prefetch_valid) {
        u.hash_input = u.hash_input_prefetch;
        u.hash_input_control = u.hash_input_control_prefetch;
        u.hash_input_valid = 1;
        u.hash_input_prefetch_valid = 0;
    }
    // 3.
    if (u.load_hash_input) {
        if (u.hash_input_prefetch_valid)
            sim_error("Overloading valid input to hash unit.\n");
        u.hash_input_prefetch.raw_words()[0] = w;
        u.hash_input_prefetch_valid = 1;
    }
    // 4.
    u.hash_unit_available = !(u.hash_input_prefetch_valid && u.hash_input_valid && u.hash_state <= 2);
    // 5.
    if (u.hash_result_valid && !u.hash_result_p1_valid) {
        u.hash_result_p1 = u.hash_result;
        u.hash_result_control_p1 = u.hash_result_control;
        u.hash_result_valid = 0;
        u.hash_result_p1_valid = 1;
    }
    // 6.
    if (u.hash_done) {
        u.hash_result = u.hash_input;
        u.hash_result_control = u.hash_input_control;
        u.hash_input_valid = 0;
        u.hash_result_valid = 1;
    }
    // 7.
    u.hash_state = u.next_hash_state;
}
