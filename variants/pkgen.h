// PkGen: the test-packet generator of the variant builds. One Ethernet
// frame carrying an IPv4 header at a time, kept as 16-bit halfwords (the
// earlier byte high), edited from scripts and handed to FDrive's pool.
#pragma once

#include <cstdint>
#include <cstdio>

namespace pkgen {

constexpr int HALFWORDS = 920;
// Creation clears four bytes from the largest even index not above the
// size, so the area holds packets of at most this many bytes.
constexpr int MAX_SIZE = HALFWORDS * 2 - 4;
constexpr int FILE_SLOTS = 64;
constexpr int IP_OFFSET = 7;  // halfword of the IP header (byte 14)

struct Packet {
    int32_t size = 0;
    uint16_t data[HALFWORDS] = {};
};

// The packet being edited (what pkpool_add copies).
const Packet& current();

// Registers the PkGen console functions; false after a refused one.
bool pkgen_model_initialize();
// Prints PkGen's part of the traffic models' help text.
void print_help();

// The console functions, as scripts call them.
int pk_create(int byte_size);
int pk_show();
int pk_zero(int start_hw, int count_hw);
int pk_endian_swap();
int pk_set_field(int field_id, int value);
int pk_set_mac_addr(int which, int hi32, int lo16);
int pk_get_field(int field_id);
int pk_fopen(const char* fname, const char* mode);
int pk_fclose(int fileptr);
int pk_write(int fileptr);

// The IP header checksum over h7..h16 without h12.
uint16_t ip_checksum(const uint16_t* data);

// Back to the state at program start (tests).
void reset_for_test();

}  // namespace pkgen
