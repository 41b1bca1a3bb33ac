// The FIFOs of the core's peripherals (UARTs, serial ports, SDLC, USB
// device, codec ports) and the LCD controller's two palette RAMs: storage
// that the box equations leave out, modelled on the core's signals.
#pragma once

#include <cstdint>

struct Core_model;

// One clocked FIFO over the signals <prefix>_... of a core.
struct Fifo_desc {
    const char* name;
    int depth;  // entries, 8 to 20
    int width;  // bits per entry, 8 to 16
    uint32_t* nclr;
    uint32_t* rdclk;
    uint32_t* old_rdclk;
    uint32_t* wrclk;
    uint32_t* old_wrclk;
    uint32_t* data;   // depth words; entry 0 is the oldest
    uint32_t* valid;  // depth words of 0 or 1
    int error_scan;   // head entries looked at for the error flag
    uint32_t* error;  // or null
    uint32_t* din;    // or null: per-bit inputs instead
    uint32_t* din_bit;
    int din_bits;
    uint32_t* prev_din;
    uint32_t* dout;
    uint32_t* vout;      // or null
    uint32_t* vout_bit;  // depth words, or null
};

constexpr int peripheral_fifo_count = 18;

struct Peripheral_fifos {
    Core_model* core = nullptr;
    // In the order built; evaluated last built first.
    Fifo_desc fifos[peripheral_fifo_count] = {};
};

// Builds the descriptors over the core's signals and clears the palette's
// latched addresses.
void peripheral_fifos_init(Peripheral_fifos& p, Core_model& core);
// One evaluation of one FIFO of the core.
void fifo_step(Core_model& core, Fifo_desc& f);
// One evaluation of the palette RAMs.
void video_palette_step(Core_model& core);
// Every FIFO, then the palette, once.
void peripheral_fifos_cycle(Peripheral_fifos& p);
