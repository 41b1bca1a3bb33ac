// The random microcode test generator: marks of the code it generates.
#pragma once

// The line in the source text of a generated program's first microword.
constexpr const char* code_gen_banner = "********** RANDOM FBOX CODE GENERATOR *********";
// The memory configuration comment; "size:" and the SDRAM words the test
// needs follow it later in the same text.
constexpr const char* code_gen_sdram_config = "\t; Memory Configuration for sdram";
constexpr const char* code_gen_sdram_size = "size:";

// One generation run: a test for the engines the mode word selects (bits
// 0-3 the engine count, 4 the bus-master stream, 8-11 PCI transactor
// streams, 12-15 PCI over the bus master, 16 the embedded-OS layout, 20-23
// the DMA test). index < 0 leaves the file names unnumbered; sdram_mb 0
// lets the generator choose. 1 when every file was written; on failure the
// files of the run are removed.
int run_code_gen(int seed, const char* char_file, const char* output_name, unsigned mode,
                 int threads_per_engine, int index, int sdram_mb, int chip_revision);
// The prefix of the files when the caller names none.
constexpr const char* code_gen_default_name = "cg";
