// Reading text files that may come from Windows.
#pragma once

#include <cstdio>
#include <string>

namespace platform {

// Reads one whole line of any length into line, without the line end; a CR
// before the LF (or at end of file) is dropped. False at end of file with
// nothing read.
bool read_line(FILE* f, std::string& line);

}  // namespace platform
