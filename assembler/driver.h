// The command-line face of the microcode assembler: options, the choice of
// the definition files by chip revision, and the run over every source
// file (preprocessor, front end, back end). The same entry serves the
// command-line program, the tool library and the simulator's console.
#pragma once

#include <string>

#include "assembler/messages.h"

// Version text of the assembler (usage, listing header).
extern const char* const mcasm_version_text;

// Options of one call of mcasm_main, reached through mcasm_options while
// the call runs.
struct Mcasm_options {
    int revision_min = -1;  // -1 until set; 0 when nothing sets it
    int revision_max = -1;  // -1 until set; 15 when nothing sets it
    int cpu = 0;            // -CPU=n; 1 selects the Tolvern definition file
    bool special_definition = false;  // needs uword3.def (-2, revision above 2)
    bool relaxed_gpr_check = false;   // -i
    bool fill_microstore = false;     // -f
    bool new_allocator = false;       // -new
    int debug_mask = 0;               // -d<hex>
};

// Trace switches of -d.
enum : int {
    MCASM_DEBUG_LIVE_SETS = 0x1,
    MCASM_DEBUG_SPLIT_TRACE = 0x2,
    MCASM_DEBUG_STOP_BEFORE_SPLIT = 0x4,
    MCASM_DEBUG_UWORD_TRACE = 0x8,
    MCASM_DEBUG_INTERFERENCE = 0x10,
    MCASM_DEBUG_GROUPS = 0x20,
    MCASM_DEBUG_EXTRA_LISTING = 0x40,
    MCASM_DEBUG_COLOUR_ADDRESSES = 0x80,
    MCASM_DEBUG_COLOUR_FAILURE = 0x100,
    MCASM_DEBUG_COLOUR_SUCCESS = 0x200,
};

// The options of the call in progress (null between calls).
extern Mcasm_options* mcasm_options;

// Runs the assembler over an argument vector like a C program's (element 0
// is ignored and may be null). 1 when every source file was processed
// without an error (and for -h and -v), 0 otherwise. Never ends the process
// and never reads standard input.
int mcasm_main(int argc, const char* const* argv);

// The microword and parse definition files that the latest call of
// mcasm_main chose ("" when it stopped before choosing).
const std::string& mcasm_definition_file();
const std::string& mcasm_parse_file();

// For the simulator's script function: builds the vector from the
// arguments (empty names and a revision of -1 are left out), installs
// mcasm_console_msg_callback and runs mcasm_main.
int mcasm_run(const char* definition_file, const char* parse_file, const char* source_file, int optimize,
              int skip_front_end, int revision);

// For the simulator's console command: installs mcasm_console_msg_callback
// and runs mcasm_main on the vector as it is.
int mcasm_run_argv(int argc, char** argv);

// Prints an assembler message on the simulator console: cut to 200
// characters, "%s(%d): %s" when a file is given, then by severity plain,
// warning or error.
void mcasm_console_msg_callback(const char* file, int line, MCASM_MSG_SEVERITY severity, const char* text);

// The usage text, through mcasm_print.
void mcasm_usage();

// 2 and 4 are no chip revisions: they become 3 and 5 after a warning.
int check_chip_revision(int revision);

// The back end (definition pass, listing pass, listing file) of one source
// file; 1 when the listing was written.
int mcasm_back_end(const char* parse_file, const char* source_file, const char* output_file,
                   Mcasm_options* options);
