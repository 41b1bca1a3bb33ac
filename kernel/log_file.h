// Log files and the list of every open log and trace file. The message
// output copies its text into the logs whose kinds match the output mask;
// the dispatcher echoes command lines; the pin checkers write their logs.
// Trace files (the binary, verilog and VCD kinds) derive from Log_file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace platform {
class Output_file;
}

enum Log_kind : int {
    LOG_RESPONSES = 0x01,
    LOG_COMMANDS = 0x02,
    LOG_SDRAM_PINS = 0x04,
    LOG_SRAM_PINS = 0x08,
    LOG_BINARY_TRACE = 0x10,
    LOG_VERILOG_TRACE = 0x20,
    LOG_USER_OUTPUT = 0x40,
    LOG_VCD_TRACE = 0x80,
};
constexpr int LOG_TRACE_KINDS = LOG_BINARY_TRACE | LOG_VERILOG_TRACE | LOG_VCD_TRACE;

// A log or trace file is written under a temporary name beside its own and
// put in place when it is closed: until then the file of that name is the
// one of the run before, and a file that could not be written whole (a
// full disk) leaves it so, with an error.
class Log_file {
public:
    // Takes over an open output; links itself at the head of the list.
    Log_file(const char* name, int kinds, std::unique_ptr<platform::Output_file> out);
    // Finishes (a trace subclass first), puts the file in place, prints the
    // closed line and unlinks the file.
    virtual ~Log_file();
    Log_file(const Log_file&) = delete;
    Log_file& operator=(const Log_file&) = delete;

    const char* name() const { return name_.c_str(); }
    int kinds() const { return kinds_; }
    FILE* file() const { return file_; }
    uint64_t start_time() const { return start_time_; }
    Log_file* next() const { return next_; }
    bool is_trace() const { return kinds_ & LOG_TRACE_KINDS; }

    // Writes text unchanged.
    void write(const char* text, size_t length);
    // Prints the file's description.
    virtual void print() const;
    // Traced signals of a trace file.
    virtual int traced_signal_count() const { return 0; }

private:
    Log_file* next_ = nullptr;
    std::string name_;
    int kinds_;
    std::unique_ptr<platform::Output_file> out_;
    FILE* file_;
    uint64_t start_time_;
};

// Union of the kinds of every open file: producers test it before they
// format text that no file would take. Both counts are read every cycle:
// inline.
extern int log_kinds_open __attribute__((visibility("hidden")));
extern int log_files_open __attribute__((visibility("hidden")));
inline int log_mask()
{
    return log_kinds_open;
}
void update_log_mask();
inline int open_log_count()
{
    return log_files_open;
}

// Opens and links a log; kinds -1 means commands and responses. Null after
// a warning (name already open) or an error (cannot open).
Log_file* open_log_file(const char* name, int kinds);
Log_file* find_log_file(const char* name);
// The next file after previous (from the head when null) whose kinds meet
// the mask; mask 0 matches every file.
Log_file* next_log_file(Log_file* previous, int mask);

// Closes the open file of exactly this name; otherwise "/all" (or "/a",
// "/al") closes every file.
void close_named_log_file(const char* name);
void close_all_log_files();
void close_all_trace_files();

// Console workers of log and close: without a name lists the open logs;
// with one, keywords (commands, responses, sdram, sram, output: any
// abbreviation by their first letters) choose the kinds. Both return 1.
int log_files_command(const char* name, const char* const* keywords, int keyword_count);
int close_log_command(const char* name);

// Writes text to every file the mask selects (the message output's step).
void write_to_logs(int mask, const char* text, size_t length);
