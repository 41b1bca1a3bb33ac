#include "chip/pins/pin_check.h"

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

int Sram_Timing::set_sram_timing_params(uint32_t t_cl, uint32_t hi_lo_en_addr_bit,
                                        uint32_t use_rdy_pin)
{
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

int sdram_pin_check_cycle(Chip&)
{
    return 0;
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
