// Reading text files that may come from Windows.
#pragma once

#include <cstdio>
#include <string>

namespace platform {

// Reads one whole line of any length into line, without the line end; a CR
// before the LF (or at end of file) is dropped. False at end of file with
// nothing read.
bool read_line(FILE* f, std::string& line);

// The same, keeping at most max characters: a longer line is still read
// to its end (so the next call starts on the next line), line holds its
// first max characters and *too_long is set.
bool read_line(FILE* f, std::string& line, size_t max, bool* too_long);

// True when f reads from a regular file or a pipe: not a folder or a
// device, which yield no lines or lines without end.
bool is_file_or_pipe(FILE* f);

}  // namespace platform
