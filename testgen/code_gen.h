// The random microcode test generator: marks of the code it generates.
#pragma once

// The line in the source text of a generated program's first microword.
constexpr const char* code_gen_banner = "********** RANDOM FBOX CODE GENERATOR *********";
// The memory configuration comment; "size:" and the SDRAM words the test
// needs follow it later in the same text.
constexpr const char* code_gen_sdram_config = "\t; Memory Configuration for sdram";
constexpr const char* code_gen_sdram_size = "size:";
