// listconv: turns the microword lines of a listing into 32-bit data lines
// of an assembly source for the board's control processor.
#pragma once

#include <cstdio>

namespace utils {

int listconv_main(int argc, char** argv, FILE* out);

}  // namespace utils
