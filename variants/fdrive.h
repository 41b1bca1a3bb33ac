// FDrive: the receive side of the MAC devices on the ZE Rav. Up to six
// receive MACs of eight ports deliver the packets of a host-side pool to
// the chip, each port modelling a receive buffer that fills at its line
// rate and drains as the chip takes the data. FMon's fbus-cycle callback
// runs it once per fbus cycle after fb_init.
#pragma once

#include <cstdint>

namespace fdrive {

constexpr int POOL_WORDS = 65536;
constexpr int POOL_PACKETS = 511;  // the start table also holds the next free word

// Registers the console functions and adds the bus clients (the built-in
// model's initialise hook); false after a refused registration.
bool fdrive_model_initialize();
void print_help();

// fb_init: driving on, the MACs in use reset.
void start();
// After a reset of chipsim_route: idle until the next fb_init.
void stop();
bool driving();
// One fbus cycle of every MAC in use, then the fd_go check.
void receive_cycle();
// The ready flags FMon answers a transmit poll with.
void drive_rdybus(uint32_t value);
void print_port_status(int mac, int port);
void print_mac_line(int mac);

// The pool as the console functions see it.
int pkpool_init();
int pkpool_add();
int pkpool_show(int n);
int pkpool_show_last();
int pkpool_count();
uint32_t pkpool_word(int index);
int rport_on(int mac, int port);
int rport_off(int mac, int port, int n);
int rport_first(int mac, int port, int n);
int rport_last(int mac, int port, int n);
int rport_next(int mac, int port, int n);
int rport_show(int mac, int port);
int rmac_set_rate(int mac, int mbits, int mfclocks);
int rmac_set_rdy_threshold(int mac, int rdy);
int fd_go(int n);

// The bus clients FDrive drives, and the value it last put on each.
enum Client { FDAT_LO, FDAT_HI, FBE_LO, FBE_HI, RDYBUS, SOP, EOP, RXFAIL, CLIENTS };
uint32_t driven_value(Client client);

// A port's buffer model, for tests and port_show.
struct Port_view {
    bool enabled, ready;
    int fast_kind, buffer_size, drive_state, current_packet, remaining;
    double rate, buffer_bytes;
};
Port_view port_view(int mac, int port);

}  // namespace fdrive
