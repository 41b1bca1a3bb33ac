// romimage: builds a ROM image of a fixed size by laying binary files over
// a 32-bit fill pattern, from the command line or from a build script.
#pragma once

#include <cstdio>

namespace utils {

// Returns the exit status: 0 when the image was written.
int romimage_main(int argc, char** argv, FILE* err);

}  // namespace utils
