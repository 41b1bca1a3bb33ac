// FMon: the transmit side of the MAC devices on the ZE Rav, and what both
// traffic models share: the bus set-up (fb_init), the per-cycle sampling of
// the chip's bus and the one callback on sim.fbus_clk_cycle that runs both
// models. Transmit ports hold what the chip sends in buffers that drain at
// the line rate and write it to text files.
#pragma once

#include <cstdint>

#include "variants/traffic.h"

namespace fmon {

// Registers the console functions; false after a refused one.
bool fmon_model_initialize();

// chipsim_route's reset: the per-cycle work stops until the next fb_init.
void stop();
bool running();

int fb_help();
int fb_break();
int fb_init(int bus_size, int mac_count);
int fb_big(int big);
int fb_print();
int fb_noprint();
int tport_on(int mac, int port);
int tport_off(int mac, int port);
int tport_fopen(const char* fname, int mac, int port);
int port_show(int mac, int port);
int tmac_set_rate(int mac, int mbits, int mfclocks);
int tmac_set_rdy_threshold(int mac, int rdy);
int tmac_set_send_threshold(int mac, int rdy);
int mac_show(int mac);
int fm_go(int n);
int fm_fclose();

// Bytes a transmit data cycle carries, from its byte enables.
int byte_count(int wide, int big, uint32_t fbe_hi_l, uint32_t fbe_lo_l);

// Whether the fbus callback was defined (tests of repeated fb_init).
int callbacks_defined();

// One fbus cycle of both models on the given bus values instead of the
// sampled ones (tests).
void cycle_on(const traffic::Samples& values);

}  // namespace fmon
