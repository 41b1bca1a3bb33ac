// The command-line face of the microcode assembler: options, the choice of
// the definition files by chip revision, and the run over every source
// file (preprocessor, front end, back end). The same entry serves the
// command-line program, the tool library and the simulator's console.
#pragma once

#include <string>

#include "assembler/common/messages.h"
#include "assembler/common/options.h"

// Runs the assembler over an argument vector like a C program's (element 0
// is ignored and may be null). 1 when every source file was processed
// without an error (and for -h and -v), 0 otherwise. Never ends the process
// and never reads standard input; after a fatal stop mcasm_fatal_status
// holds the status the command-line program exits with.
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
