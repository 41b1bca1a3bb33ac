// One source file through the stages: the front end parses and checks it,
// the analyses allocate its registers and optimise it, the intermediate
// (.uci) file is written, and the back end turns that into the listing.
#pragma once

#include <cstddef>

struct Mcasm_options;

// Front end and back end of one source file: 1 on success. The text is
// text_length bytes long (it may hold NUL bytes).
int mcasm_assemble_file(const char* definition_file, const char* parse_file, const char* source_file,
                        bool optimize, bool skip_front_end, const char* text, size_t text_length,
                        const char* output_file, bool debug_info, Mcasm_options* options);

// Parses text, checks, allocates and writes the intermediate file.
int mcasm_front_end(const char* definition_file, const char* source_file, bool optimize, const char* text,
                    size_t text_length, bool debug_info, bool relaxed_check);

// The back end (definition pass, listing pass, listing file) of one source
// file; 1 when the listing was written.
int mcasm_back_end(const char* parse_file, const char* source_file, const char* output_file,
                   Mcasm_options* options);
