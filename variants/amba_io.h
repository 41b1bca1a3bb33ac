// The variant builds' way to the chip's AMBA bus: a script's read or write
// becomes one bus-master request of the named chip, and the console thread
// runs the simulation a cycle at a time ("go 1") until the chip has served
// it, as the chip's own control core would see the access.
#pragma once

#include <cstdint>

namespace amba_io {

// Cycles a request may take before it is given up: a chip whose core is
// still held in reset, or whose memories never saw a reset, serves none.
constexpr int MAX_CYCLES = 20000;

// Opens the link of a chip ("" the unnamed one): writes bits 31 and 30 of
// the FBI unit's IREG through it, so the link is ready once that write has
// been served. 1 when the link is ready, 0 when the chip has none (there
// is no such chip, or the write was not served in time; it says why).
int setup(const char* chip);
// 1 when the chip's link is set up.
int ready(const char* chip);
// Forgets every link (a reset of the simulation).
void release_all();

// 1 when served, 0 when the chip has no link or the request failed (the
// value read is then left as it was).
int read(const char* chip, uint32_t address, uint32_t* value);
int write(const char* chip, uint32_t address, uint32_t value);

// The same, opening the chip's link first when it has none: what the
// scripts' word and register functions use.
int open_read(const char* chip, uint32_t address, uint32_t* value);
int open_write(const char* chip, uint32_t address, uint32_t value);

// In place of the chip's bus (tests): every request goes to fn, which
// answers as the bus would (a read fills *value). Null restores the bus.
using Transport = int (*)(const char* chip, int write, uint32_t address, uint32_t* value);
void use_transport(Transport fn);

}  // namespace amba_io
