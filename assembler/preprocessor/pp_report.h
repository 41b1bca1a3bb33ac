// Messages of the preprocessor. Five internal severities: 0 note,
// 1 warning, 2 error (processing goes on, the preprocessing fails), 3 fatal
// for the current buffer, 4 fatal for every buffer. They reach the
// assembler's callback as plain, warning and error.
#pragma once

#include <cstddef>
#include <new>

#include "assembler/common/messages.h"

class ucp_Buffer_abs;

enum {
    UCP_NOTE = 0,
    UCP_WARNING = 1,
    UCP_ERROR = 2,
    UCP_FATAL_FILE = 3,
    UCP_FATAL = 4,
};

// Ends the current operation when memory runs out; caught by the entry.
struct ucp_NoMemory : std::bad_alloc {
    size_t size = 0;
};
[[noreturn]] void ucp_out_of_memory(size_t size);

// Without position.
void ucp_report(int severity, const char* format, ...) KIT_PRINTF(2, 3);
// At the buffer's current line.
void report(ucp_Buffer_abs& buf, int severity, const char* format, ...) KIT_PRINTF(3, 4);
// At the current line plus line_offset (-1 once the line end was read).
void report_at(ucp_Buffer_abs& buf, int line_offset, int severity, const char* format, ...) KIT_PRINTF(4, 5);
// At a given line of the buffer's file.
void report_line(ucp_Buffer_abs& buf, int line, int severity, const char* format, ...) KIT_PRINTF(4, 5);
void raise_severity(ucp_Buffer_abs& buf, int severity);

// The message text without formatting (a '%' in it stays as it is).
void report_text(ucp_Buffer_abs& buf, int line, int severity, const char* text);
