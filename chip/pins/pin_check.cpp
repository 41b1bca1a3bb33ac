/*
 * Keeps the timing values of the SRAM and slow-port devices and moves them to and from a save
 * file. The setters fill the members that the save methods write out as plain words. No names or
 * tags go with those words, so each restore must read them in the order its save wrote them. A
 * restore collects its whole record in locals first, so a truncated file leaves the object
 * unchanged.
 */
#include "chip/pins/pin_check.h"

#include "kernel/kinds_io.h"
#include "kernel/save_restore.h"

using kinds_io::get_word;
using kinds_io::put_word;

namespace {

int put_words(FILE* f, const uint32_t* w, int n)
{
    int ok = 1;
    // The cast keeps the bit pattern: 0xFFFFFFFF goes out as -1 and get_words turns it back. A
    // failed word clears ok for good, though the remaining words are still tried.
    for (int i = 0; i < n; ++i)
        ok &= put_word(f, static_cast<int32_t>(w[i]));
    return ok;
}

// Stops at the first failed read with the earlier words already stored in w, so callers pass a
// scratch array.
int get_words(FILE* f, uint32_t* w, int n)
{
    for (int i = 0; i < n; ++i) {
        int32_t v = 0;
        if (!get_word(f, &v))
            return 0;
        w[i] = static_cast<uint32_t>(v);
    }
    return 1;
}

// A flag word followed by n words, read whole before anything changes.
int get_flag_and_words(FILE* f, bool* flag, uint32_t* w, int n, const char* what)
{
    // Room for the flag and at most 10 words, so n must not exceed 10.
    uint32_t words[1 + 10];
    if (!get_words(f, words, 1 + n) || words[0] > 1)
        return save_file_damaged(what);
    *flag = words[0] != 0;
    for (int i = 0; i < n; ++i)
        w[i] = words[1 + i];
    return 1;
}

}  // namespace

int Sram_Timing::set_sram_timing_params(uint32_t t_cl, uint32_t hi_lo_en_addr_bit,
                                        uint32_t use_rdy_pin)
{
    // The first call wins: later ones return 0 and change nothing, even with equal values.
    if (locked_)
        return 0;
    t_cl_ = t_cl;
    hi_lo_en_addr_bit_ = hi_lo_en_addr_bit;
    use_rdy_pin_ = use_rdy_pin;
    locked_ = true;
    return 1;
}

int Slowport_Timing::set_flash_timing_params(uint32_t latency, uint32_t ce_addr_bit,
                                             uint32_t ce_assert, uint32_t ce_deassert,
                                             uint32_t rdwr_assert, uint32_t rdwr_deassert,
                                             uint32_t cycles)
{
    // The last slot is the ready-pin value, fixed at 0 here, so flash and MAC share one record
    // layout.
    const uint32_t p[8] = {latency,     ce_addr_bit,   ce_assert, ce_deassert,
                           rdwr_assert, rdwr_deassert, cycles,    0};
    for (int i = 0; i < 8; ++i)
        params_[i] = p[i];
    has_timing_ = true;
    return 1;
}

int Slowport_Timing::set_mac_timing_params(uint32_t latency, uint32_t ce_addr_bit,
                                           uint32_t ce_assert, uint32_t ce_deassert,
                                           uint32_t rdwr_assert, uint32_t rdwr_deassert,
                                           uint32_t cycles, uint32_t use_rdy_pin)
{
    const uint32_t p[8] = {latency,     ce_addr_bit,   ce_assert, ce_deassert,
                           rdwr_assert, rdwr_deassert, cycles,    use_rdy_pin};
    for (int i = 0; i < 8; ++i)
        params_[i] = p[i];
    has_timing_ = true;
    return 1;
}

int sram_pin_check_cycle(Chip&)
{
    return 0;
}

int flash_pin_check_cycle(Chip&)
{
    return 0;
}

int mac_pin_check_cycle(Chip&)
{
    return 0;
}

int Sram_Timing::save_state(FILE* f) const
{
    const uint32_t w[3] = {t_cl_, hi_lo_en_addr_bit_, use_rdy_pin_};
    return put_words(f, w, 3);
}

int Sram_Timing::rest_state(FILE* f)
{
    uint32_t w[3];
    if (!get_words(f, w, 3))
        return save_file_damaged("SRAM pin checker record");
    // The lock is not in the record, so locked_ stays as it was.
    t_cl_ = w[0];
    hi_lo_en_addr_bit_ = w[1];
    use_rdy_pin_ = w[2];
    return 1;
}

int Slowport_Timing::save_state(FILE* f) const
{
    // Nine words in all; the parameters are skipped if the flag fails to write.
    return put_word(f, has_timing_ ? 1 : 0) && put_words(f, params_, 8);
}

int Slowport_Timing::rest_state(FILE* f)
{
    return get_flag_and_words(f, &has_timing_, params_, 8, "slow-port pin checker record");
}
