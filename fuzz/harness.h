// What the fuzz harnesses share: a private scratch folder for the files an
// input becomes, the simulator started as chipsim starts it, a chip built
// and taken down again between inputs, the stop that ends runaway runs, and
// the report of a broken invariant.
//
// Every harness defines LLVMFuzzerInitialize and LLVMFuzzerTestOneInput;
// libFuzzer drives them when fuzzing, replay_main.cpp when the tests replay
// the regression inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fuzz {

// Once per process: makes the scratch folder the working folder (so every
// file an input names lands there) and sends the console's output to
// /dev/null unless KIT_FUZZ_VERBOSE is set.
void init_process(const char* harness);

// The input's bytes written to a file of the scratch folder.
void write_file(const std::string& name, const uint8_t* data, size_t size);
void write_file(const std::string& name, const std::string& text);
// The file's bytes; empty when it cannot be read.
std::string read_file(const std::string& name);
bool file_exists(const std::string& name);
void remove_file(const std::string& name);
// A seed that only the built model can make (a save file of this build's
// geometry): written into the folder KIT_FUZZ_SEED_DIR names, if any.
void offer_seed(const std::string& name, const std::string& bytes);

// A property that must hold does not: the message goes to stderr and the
// process aborts, so libFuzzer keeps the input as a crash.
[[noreturn]] void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// True for one input in n, chosen by the input's bytes, so that a saved
// input takes the same way again.
bool one_in(const uint8_t* data, size_t size, unsigned n);
// The same, but true for every input the tests replay: for checks that
// cost more than the input itself.
bool sampled(const uint8_t* data, size_t size, unsigned n);

// ---- the simulator ----------------------------------------------------------

// DIRA_initialize and the in-process assembler, as the chipsim program
// starts; once per process.
void start_simulator();
// One console line through the dispatcher; the handler status.
int run(const std::string& line);
// Errors counted so far.
uint32_t errors();
// chip, mem_init and init: a session's usual start.
void build_chip();
// The same with other lines (another chip's memories); each must succeed.
void build_chip(const std::vector<std::string>& lines);
// Everything a session made goes: chips, user states, macros, files,
// traces, settings and open conditionals; errors and halts are cleared.
void clear_session();
// The whole model saved into the file and read back ("" when the save
// failed).
std::string save_bytes(const std::string& file);
// Captured console output since the last clear (only the harness's own
// checks read it).
std::string& output();

// Every registered name with a hash of its state's kind, width, flags and
// value words, in name order. Memories only when asked: they are reset
// with everything else, and walking them costs more than the rest.
// The names are held once for the whole run (a snapshot points at them), so
// that taking one copies no name.
using Model_snapshot = std::vector<std::pair<const std::string*, uint64_t>>;
Model_snapshot snapshot(bool with_memories);
// The names that came, went or changed between two snapshots (the first
// few), for the reports.
std::string difference(const Model_snapshot& before, const Model_snapshot& after);
// Fails when the model (memories included) differs from before, the state
// named except aside; what says what refused the input.
void check_unchanged(const Model_snapshot& before, const char* what, const char* except = nullptr);
// The same against a snapshot taken already (with memories).
void check_unchanged(const Model_snapshot& before, Model_snapshot now, const char* what,
                     const char* except = nullptr);

// The session every input starts from: a built chip, then what the
// harness adds (may be null). reset() after an input brings it back, by
// sim_reset where that is enough and by a new chip otherwise; a model that
// a new chip does not bring back fails (an input leaked into the next).
class Session {
public:
    explicit Session(void (*after_build)() = nullptr);
    // The session of the chip the lines build.
    Session(std::vector<std::string> build_lines, void (*after_build)());
    void reset();

private:
    std::vector<std::string> build_lines_;
    void (*after_build_)();
    Model_snapshot reference_;
};

// The model's state must equal the reference taken after the first
// build; a difference means an input leaked into the next one.
void check_same_as_reference(const std::string& reference, const char* after);

// ---- runaway runs -----------------------------------------------------------

// While one is alive, a model run that goes on past 250 ms (anything else:
// 3 s; KIT_FUZZ_BUDGET_MS sets the first) gets what a double Ctrl-C gives
// it, and so does every command after it; an input still going on 10 s
// after that does not stop at Ctrl-C, and fails. A console without a
// simulator gets the console's own stop instead. No shell runs for the
// script language's system() meanwhile.
class Time_budget {
public:
    Time_budget();
    ~Time_budget();
    // True once the stop was requested: the harness feeds no further lines.
    bool expired() const;
    Time_budget(const Time_budget&) = delete;
    Time_budget& operator=(const Time_budget&) = delete;
};

// The input's lines, one at a time, through the host's console entry (as
// a front end feeds them), under a time budget.
void feed_console_lines(const uint8_t* data, size_t size);

// ---- assembler and linker -----------------------------------------------------

// A listing the assembler wrote must read back without a complaint: by the
// linker, and (with the simulator started and a session built) into a
// control store. Fails otherwise.
void check_listing_rereads(const std::string& listing);

// mcasm_main over the argument vector (element 0 added); messages kept in
// assembler_messages(). 1 on success.
int assemble(const std::vector<std::string>& args);
std::string& assembler_messages();
// mclink_main over the argument vector (element 0 added); messages kept in
// linker_messages(). 0 on success, as the linker returns.
int link(const std::vector<std::string>& args);
std::string& linker_messages();

}  // namespace fuzz
