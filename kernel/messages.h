// Message output of the simulator: one printer for the console, the open log
// files and the host's output callback, and the error, warning and
// miscompare reports on top of it.
#pragma once

#include <cstdarg>
#include <string>

#define KIT_PRINTF(f, a) __attribute__((format(printf, f, a)))

class Fbox;

// Where an erroneous item sits in a text that the console or a script
// parsed. The text must begin after a zero byte (the console keeps its lines
// that way), so that the excerpt's backward scan stops there. pos is the
// error position, end the end of the erroneous item (pos when unknown).
struct Src_pos {
    const char* pos = nullptr;
    const char* end = nullptr;
};

// A script object that remembers where it was parsed; sim_error_obj takes
// the object's own position, else its parent's.
class Parsed_object {
public:
    virtual ~Parsed_object() = default;
    // The object's position; pos is null when it has none.
    virtual Src_pos parse_position() const { return {}; }
    virtual const Parsed_object* parse_parent() const { return nullptr; }
};

// Output masks: bit 0 is the console and the log files taking responses;
// the other bits are the log-file kinds (see log_file.h). Mask 0 selects
// every log file but not the console.
constexpr int MSG_CONSOLE = 0x01;

// Plain output. The print routines return 1 (sim_print_fail returns 0) so
// that a handler can print and return in one step.
int sim_vprint_mask(int mask, const char* format, va_list args);
int sim_print_mask(int mask, const char* format, ...) KIT_PRINTF(2, 3);
int sim_vprint(const char* format, va_list args);
int sim_print(const char* format, ...) KIT_PRINTF(1, 2);
int sim_print_ok(const char* format, ...) KIT_PRINTF(1, 2);
int sim_print_fail(const char* format, ...) KIT_PRINTF(1, 2);

// Each non-null text unchanged (never taken as a format).
void sim_print_strings(const char* a, const char* b = nullptr, const char* c = nullptr);
void sim_print_strings_mask(int mask, const char* a, const char* b = nullptr, const char* c = nullptr);

// Formatted text; a format that cannot be estimated gives the empty text
// after the program-error report.
std::string sim_vformat(const char* format, va_list args);
std::string sim_format(const char* format, ...) KIT_PRINTF(1, 2);

// The length estimate of the printf-style format with its arguments, plus 1;
// -1 (after a report) for a conversion without a known type letter. Field
// widths are not counted: the printer measures exactly before it formats.
int format_length_estimate(const char* format, va_list args);

// Errors. Every error goes through sim_verror_at, which counts it, stops the
// run or the command files as sim.error_handle_mode says and prints the
// report. All return 0, the usual failure result of the caller.
int sim_verror_at(const Src_pos* pos, const char* format, va_list args);
int sim_error_at(const Src_pos& pos, const char* format, ...) KIT_PRINTF(2, 3);
int sim_verror(const char* format, va_list args);
int sim_error(const char* format, ...) KIT_PRINTF(1, 2);
int sim_verror_obj(const Parsed_object* obj, const char* format, va_list args);
int sim_error_obj(const Parsed_object* obj, const char* format, ...) KIT_PRINTF(2, 3);

// Warnings: printed with their header, neither counted nor stopping.
void sim_vwarning(const char* format, va_list args);
void sim_warning(const char* format, ...) KIT_PRINTF(1, 2);

// A data miscompare of the meta-data compares; fbox may be null.
void sim_miscompare(Fbox* fbox, const char* format, ...) KIT_PRINTF(2, 3);

// Messages of the PCI bus transactor, routed by their "%E", "%I", "%W"
// prefix.
void sim_print_pcit(const char* format, ...) KIT_PRINTF(1, 2);

// The excerpt of at most four lines shown under an error at a position,
// with the three marker lines.
std::string error_source_excerpt(const Src_pos& pos);

// Interface entries of the printer (with the other interface entries in
// dira_callbacks.cpp): each holds the top object's lock and returns 0 when
// no top object exists, else 1.
extern "C" {
int DIRA_output_to_console(const char* text);
int DIRA_printf(const char* format, ...) KIT_PRINTF(1, 2);
int DIRA_error_printf(const char* format, ...) KIT_PRINTF(1, 2);
}
