#include "chip/pins/pin_check.h"

#include "kernel/kinds_io.h"
#include "kernel/save_restore.h"

using kinds_io::get_word;
using kinds_io::put_word;

namespace {

int put_words(FILE* f, const uint32_t* w, int n)
{
    int ok = 1;
    for (int i = 0; i < n; ++i)
        ok &= put_word(f, static_cast<int32_t>(w[i]));
    return ok;
}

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
    uint32_t words[1 + 10];
    if (!get_words(f, words, 1 + n) || words[0] > 1)
        return save_file_damaged(what);
    *flag = words[0] != 0;
    for (int i = 0; i < n; ++i)
        w[i] = words[1 + i];
    return 1;
}

}  // namespace

int Sdram_Timing::set_sdram_timing_params(uint32_t t_rp, uint32_t t_rcd, uint32_t t_cl,
                                          uint32_t t_rrd, uint32_t t_rmin, uint32_t t_rmax,
                                          uint32_t t_dqm, uint32_t max_burst, uint32_t row_width,
                                          uint32_t col_width)
{
    const uint32_t p[10] = {t_rp, t_rcd,   t_cl,      t_rrd,     t_rmin,
                            t_rmax, t_dqm, max_burst, row_width, col_width};
    for (int i = 0; i < 10; ++i)
        params_[i] = p[i];
    initialized_ = true;
    return 1;
}

int sdram_pin_check_cycle(Chip&)
{
    return 0;
}

int Sdram_Timing::save_state(FILE* f) const
{
    return put_word(f, initialized_ ? 1 : 0) && put_words(f, params_, 10);
}

int Sdram_Timing::rest_state(FILE* f)
{
    return get_flag_and_words(f, &initialized_, params_, 10, "SDRAM pin checker record");
}

