// The monitor's traces of core signals: a variable trace printed in the
// examine layout once per cycle, and a binary trace that hands the values
// of the chosen signals to a trace-file writer (a VCD file).
#pragma once

#include <cstdint>
#include <cstdio>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "platform/output_file.h"

// The trace-file writer: identifiers handed out per traced value, then
// the values cycle after cycle.
class Trace_writer {
public:
    virtual ~Trace_writer() = default;
    // Nonzero on success; on failure error(path) has been called.
    virtual int open(const char* path, void (*error)(const char* path)) = 0;
    // An identifier >= 0, or negative on failure. Names end in a bit range
    // "<n:0>".
    virtual int create_name_and_get_id(const char* name) = 0;
    // Every identifier is made: the file's header may be written. Nonzero
    // on success.
    virtual int begin() = 0;
    virtual void start_cycle(uint32_t cycle) = 0;
    virtual void write_value(int id, const uint32_t* words, int width) = 0;
    // Closes the file; with remove_file it is deleted, if this writer made it.
    virtual void close(bool remove_file) = 0;
};

// Writes a VCD value-change dump; an existing file is replaced only once
// the trace has begun, and is never deleted.
class Vcd_trace_writer : public Trace_writer {
public:
    ~Vcd_trace_writer() override;
    int open(const char* path, void (*error)(const char* path)) override;
    int create_name_and_get_id(const char* name) override;
    int begin() override;
    void start_cycle(uint32_t cycle) override;
    void write_value(int id, const uint32_t* words, int width) override;
    void close(bool remove_file) override;

private:
    struct Var {
        std::string name;
        int width = 1;
        std::string code;
        std::vector<uint32_t> last;
        bool written = false;
    };
    platform::Output_file out_;
    FILE* f_ = nullptr;
    std::string path_;
    bool begun_ = false;
    std::vector<Var> vars_;
};

struct Trace_range {
    int first = 0, last = 0;
    std::vector<int> ids;  // binary trace: part-major
};

struct Trace_node {
    int signal = 0;
    bool scalar = false;
    std::list<Trace_range> ranges;
    int ids[4] = {-1, -1, -1, -1};
};

using Trace_list = std::list<Trace_node>;

// The two lists of the monitor.
Trace_list& variable_trace_list();
Trace_list& binary_trace_list();

// A writer for the binary trace; replaceable by tests. Null restores the
// VCD writer.
void set_trace_writer_factory(std::unique_ptr<Trace_writer> (*factory)());

int trace_command();
int trace_add_command(Trace_list& list);
int untrace_command();
int trace_list_add_range(Trace_list& list, int signal, int first, int last);
int trace_list_remove_range(int signal, int first, int last);
void print_variable_traces();
int open_binary_trace();
int close_binary_trace();
int bin_trace_write_header();
void bin_trace_record_cycle(uint32_t cycle);
void trace_reset();
