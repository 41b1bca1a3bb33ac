// The three tool libraries the build runs in this process: the assembler
// (libmcasm.so), the C-compiler driver (libmccomp.so) and the linker. Each
// takes an argument vector and reports every message through one callback:
// file (or null), line, severity (0 plain, 1 warning, 2 error), text.
#pragma once

#include "linker/mclink.h"
#include "toollibs/mccomp/mccomp_dll.h"

extern "C" {
typedef void (*Tool_msg_callback)(const char* file, int line, int severity, const char* text);
int mcasm_main_dll(int argc, char** argv);
Tool_msg_callback mcasm_register_msg_callback_dll(Tool_msg_callback callback);
}
