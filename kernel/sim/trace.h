// Signal traces: the values of a list of states written after every time
// step into a trace file. Three formats: the "BT01" binary trace (a
// waveform format of outside viewers), a VCD value-change dump and a
// verilog stimulus file. Trace files are entries of the open-file list of
// log_file.h; while none is open the event loop's trace hook stays null.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "kernel/log_file.h"

class State;

// One traced signal of a trace file.
struct Trace_sig {
    State* state = nullptr;
    int index = -1;                    // array element, or -1
    int msb = -1, lsb = -1;            // traced bit range; both -1 for the whole state
    int state_width = 0;               // bits of one value of the state
    int width = 0;                     // bits traced
    const uint32_t* direct = nullptr;  // the value words when they can be read in place
    std::vector<uint32_t> raw;         // one value of the state as read
    std::vector<uint32_t> bits;        // the traced bits, least significant first
    std::vector<uint32_t> last;        // the last sample (VCD)
    bool invalid = false;
    bool sampled = false;
    // VCD.
    std::string vcd_id;
    State* inen = nullptr;  // the "__inen" companion, when there is one
    std::vector<uint32_t> inen_raw;
    // Binary.
    int bit_pos = 0;  // of the lowest bit in the record
    // Verilog: the name as written.
    std::string verilog_name;

    int bit_width() const { return width; }
    // Reads the current value into bits; false when the value is not valid.
    bool read_bits();
    // read_bits and compare with the last sample: 1 when it changed or its
    // validity did.
    int sample();
};

class Trace_file : public Log_file {
public:
    // kind: LOG_BINARY_TRACE, LOG_VERILOG_TRACE or LOG_VCD_TRACE.
    Trace_file(const char* name, int kind, std::unique_ptr<platform::Output_file> out);
    // A binary trace rewrites its record count first.
    ~Trace_file() override;

    int traced_signal_count() const override { return static_cast<int>(sigs_.size()); }

    // Adds one signal (element index or -1; msb and lsb or -1). 0 on
    // failure; 1 when added or skipped with a warning.
    int add_trace_signal(State* s, int index, int msb, int lsb);
    // Writes the header (and the first record or the first values). Call
    // once, after the signals are added; 0 when the file could not be
    // written.
    int start();
    // One time step of this file.
    void trace_step();

    bool dots_to_underscores = false;
    // The command's file-and-signals text (kept for save and restore).
    std::string command_text;

    const std::vector<Trace_sig>& signals() const { return sigs_; }
    uint32_t record_count() const { return records_; }
    // Whether the trace holds this state.
    bool traces(const State* s) const;

private:
    void reorder_trace();
    int flush_binary_trace(int header);
    void write_vcd_header();
    void write_vcd_value(Trace_sig& s);
    void write_verilog_values(int first);
    std::string binary_name(const Trace_sig& s) const;
    std::string plain_name(const Trace_sig& s) const;
    void put(const char* text, size_t n);
    void put(const std::string& text) { put(text.data(), text.size()); }
    void write_failed();

    std::vector<Trace_sig> sigs_;
    // Binary.
    std::vector<uint32_t> record_;
    std::vector<unsigned char> record_bytes_;
    uint32_t records_ = 0;
    bool pad_ = false;
    // Verilog.
    uint64_t last_step_time_ = 0;
    std::string line_;
    bool started_ = false;
    bool failed_ = false;
};

// Opens a trace file of the kind and links it; null after a warning (the
// name is open already) or an error (it cannot be opened).
Trace_file* open_trace_file(const char* name, int kind);

// Every open trace file writes its step (the event loop's hook).
void trace_all_files();
int trace_file_count();
// Prints the description of every open trace file, or that there is none.
void list_trace_files();

// Save files: every open binary trace as its text and start time, then a
// null string.
int save_log_files(FILE* f);

// One trace entry of a save file.
struct Saved_trace {
    std::string text;
    uint32_t start_time = 0;
};
// Reads the entries; 0 after a report when the section is damaged.
int read_saved_traces(FILE* f, std::vector<Saved_trace>* out);

// VCD identifiers: "!" .. "~", then "!!", "\"!" ... (at most four
// characters).
class Vcd_id_gen {
public:
    std::string next();

private:
    unsigned char chars_[4] = {0, 0, 0, 0};
    int len_ = 0;
};
