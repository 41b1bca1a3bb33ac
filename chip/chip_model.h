// Building a chip's model ("init"), resetting it, the chip's memories
// (mem_init) and the chip's bandwidth statistics. Chip::init_model and
// Chip::reset are declared with the Chip; the param.* parameters are in
// sim_params.h.
#pragma once

#include <cstdint>

#include "kernel/sim/shortcuts.h"

class Chip;
class Fbox;
struct Amba_xactor;
struct Ast_node;
struct Sdram_ctl;
struct Sram_ctl;

// Registers microengine f of the chip as number `number` under the chip's
// prefix + name + ".", with its wires bound to the chip (create_fbox_unit).
// Chip::init_model builds the six engines so; a test that builds an engine
// alone calls it too.
int create_chip_fbox(Chip& chip, Fbox& f, const char* name, int number);

// The bandwidth statistics of the chip under prefix + "stat.". Returns 1.
int create_bandwidth_stats(Chip& chip, const char* chip_prefix);
// One sample of each of the five bus statistics, taken in full (the chip's
// cycle counts a cycle of a quiet run itself, without this call).
void sample_bandwidth(Chip& chip);

// Declares the default drives of the chip-level lines (at the start of a
// cycle, or what an idle unit holds) as the lines' kernel defaults. Run
// once when the model is built.
void declare_chip_line_defaults(Chip& chip);

// Creates the chip's flash of 0x80000 words when it has none ("init").
void create_default_flash(Chip& chip);

// Drops every chip and the board and marks the model not initialised, so
// that a test can build another configuration in the same process.
void destroy_chip_model();

// What the units' console commands and the script built-ins find of the
// chips: the unit of the chip a name gives (the chip's naming rules; null
// when there is none, a controller counting only once its chip's model is
// built), the SDRAM controller after unit in the chips' order (the first
// for null), and the SDRAM pin checker's counts of commands at exactly the
// minimum spacing (false when the chip has no checker).
Sram_ctl* sram_ctl_of_chip(const char* chip_name);
Sdram_ctl* sdram_ctl_of_chip(const char* chip_name);
Sdram_ctl* sdram_ctl_after(const Sdram_ctl* unit);
Amba_xactor* amba_xactor_named(const char* chip_name);
bool sdram_pin_device_minimums(const Chip& chip, int32_t* t_rp, int32_t* t_rcd, int32_t* t_rrd,
                               int32_t* t_rmin);
