// The assembler's back end from the intermediate (.uci) file to the listing:
// the definition pass (backend_def.h), then the listing pass and the .list
// writer (backend_list.h).
#pragma once

struct Mcasm_options;

// Front to back: phrases, reset, definition pass, listing pass, listing
// file. 1 only when every stage succeeded and no error was reported.
int run_back_end(const char* parse_file, const char* source_file, const char* output_file,
                 Mcasm_options* options);
