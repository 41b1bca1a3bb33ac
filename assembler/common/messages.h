// Message plumbing of the microcode assembler: one registered callback
// receives every message with its file, line and one of three severities;
// the report routines below format a text and hand it on.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#ifndef KIT_PRINTF
#define KIT_PRINTF(f, a) __attribute__((format(printf, f, a)))
#endif

enum MCASM_MSG_SEVERITY {
    MCASM_MSG_PLAIN = 0,
    MCASM_MSG_WARNING = 1,
    MCASM_MSG_ERROR = 2,
};

// file is null for a message without position; the text lives only for the
// duration of the call.
using Mcasm_msg_callback = void (*)(const char* file, int line, MCASM_MSG_SEVERITY severity,
                                    const char* text);

// Installs callback (null silences the assembler); returns the one replaced.
Mcasm_msg_callback mcasm_register_msg_callback(Mcasm_msg_callback callback);

// A place in a source file. A line of 0 or less means no position; file
// names are interned by the front end and live until the file is assembled.
struct Source_pos {
    int line = 0;
    const char* file = nullptr;
};

// Errors reported with a position during the current file.
extern int mcasm_error_count;

// Warnings of the current file, one "; WARNING:  " line each, at most 5000
// characters; copied to the end of the intermediate file.
extern std::string warning_list;
void add_warning_text(const char* text);

// Macro expansions open at the current line, innermost last; the notes
// after a positioned message walk it from the innermost outwards.
extern std::vector<Source_pos> mcasm_macro_context;

// The intermediate file while the front end writes it, else null.
void mcasm_set_intermediate_file(FILE* f);
FILE* mcasm_intermediate_file();

// Errors emitted since the driver last cleared it (registered callback or
// not): a call of the assembler that reported one fails.
extern int mcasm_reported_errors;

// Hands the four values to the registered callback, if any.
void mcasm_emit(const char* file, int line, int severity, const char* text);

// Ends the run for a condition the assembler cannot continue from: sends
// the fatal text and unwinds; mcasm_main assembles nothing more and fails,
// and the mcasm program exits with the status. The process goes on and
// nothing waits for input.
struct Mcasm_fatal_abort {
    int status;
};
[[noreturn]] void mcasm_fatal(int status);
// The status of the fatal stop of the current call of mcasm_main (0 when
// none); the driver clears it when a call starts.
extern int mcasm_fatal_status;

// Into the intermediate file when it is open, else a plain message.
void mcasm_print(const char* format, ...) KIT_PRINTF(1, 2);
// Into the given file; with none, a plain message.
void mcasm_fprint(FILE* f, const char* format, ...) KIT_PRINTF(2, 3);

void mcasm_error(const char* format, ...) KIT_PRINTF(1, 2);
void mcasm_warning(const char* format, ...) KIT_PRINTF(1, 2);
void mcasm_warning_at(const Source_pos& pos, const char* format, ...) KIT_PRINTF(2, 3);
void mcasm_error_at(const Source_pos& pos, const char* format, ...) KIT_PRINTF(2, 3);
void mcasm_error_at_line(int line, const char* format, ...) KIT_PRINTF(2, 3);

// "%s(%d)" of the position, or "" without a line; one static buffer.
const char* position_text(const Source_pos& pos);
// "--" when whole is 0, else part/whole in percent as "%5.2f"; one static
// buffer.
const char* percent_text(double part, double whole);

// printf into a string of any length.
std::string mcasm_vformat(const char* format, va_list args);
std::string mcasm_format(const char* format, ...) KIT_PRINTF(1, 2);
