// The files one run of the assembler reads: none of its outputs may be
// written over one of them, whatever name, link or path reaches it.
#pragma once

#include <string>

// Forgets the inputs of the run before.
void mcasm_clear_inputs();
// A file the run has read (a source, an included file, a definition file,
// the intermediate file the back end reads).
void mcasm_note_input(const std::string& name);
// True, after an error naming both files, when output is one of the run's
// inputs: the output is not to be written.
bool mcasm_output_is_input(const std::string& output);
