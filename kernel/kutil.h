// Small routines shared by the simulator and the assembler: opening files
// through the search path, the length-prefixed strings of save files,
// counting semaphores, text helpers, the deposit width test and the joining
// of console commands that span several lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "kernel/node_list.h"
#include "platform/sync.h"

namespace platform {
class Output_file;
}

// ---- Files ---------------------------------------------------------------

// Opens a file; null when it cannot be opened.
//  name          '\' (from files made on Windows) is taken as '/'.
//  mode          as fopen; a 't' is accepted and ignored.
//  full_name     when given, receives the name actually tried ("" at first).
//  def_ext_name  default extension, with or without its leading '.'.
//  replace       non-zero: the name's extension is replaced by (or, without
//                one, extended with) the default extension, which is then
//                required.
//                zero: when the name has no extension and does not open as
//                it is, it is tried again with the default extension.
//  report        non-zero: a failure is reported as an error.
// A name without a folder part opened for reading is looked for in each
// folder of the search path in turn.
// The search path is that of the top object (none while there is none).
FILE* open_file(const char* name, const char* mode, std::string* full_name = nullptr,
                const char* def_ext_name = nullptr, int replace = 0, int report = 0);

// open_file with a search path of the caller's (null: none).
FILE* open_file_in(const Node_list<char>* search_path, const char* name, const char* mode,
                   std::string* full_name = nullptr, const char* def_ext_name = nullptr, int replace = 0,
                   int report = 0);

// Starts an output under the name open_file would write to (the same
// extension rules; never searched for), written aside and put in place by
// out.commit(). False, with the error reported when report is non-zero,
// when it cannot be made.
bool open_output_file(platform::Output_file& out, const char* name, std::string* full_name = nullptr,
                      const char* def_ext_name = nullptr, int replace = 0, int report = 0);
// The name open_output_file writes first: name with '\' as '/' and, when
// replace is non-zero, its extension replaced by the default one.
std::string output_file_name(const char* name, const char* def_ext_name, int replace);

// Writes a 4-byte little-endian length (-1 for null) and the characters
// without terminator. 1, or 0 when the file refused the bytes.
int fwrite_str(const char* text, FILE* f);

// Reads a string written by fwrite_str into buffer (size bytes, terminated;
// a null string reads as ""). 1 on success; 0 after a reported error.
int fread_str(char* buffer, FILE* f, int size);

// Reads a string written by fwrite_str into a malloc'ed copy (null for a
// null string), first freeing (free) what *text held. 1 on success; 0 after
// a reported error.
int fread_str_alloc(char** text, FILE* f);

// ---- Counting semaphores (maximum count 10) --------------------------------

using Semaphore_handle = platform::Semaphore*;

// Null when the initial count lies outside 0..10.
Semaphore_handle create_semaphore(long initial);
// Destroys the semaphore; returns 0.
int close_handle(Semaphore_handle h);
// 0 when a unit was taken, 2 on time-out, 1 on failure (null handle).
// ms = 0xFFFFFFFF (-1) waits without limit.
int wait_semaphore(Semaphore_handle h, uint32_t ms);
// Adds one unit; false when the maximum would be passed or h is null.
bool release_semaphore(Semaphore_handle h);

// ---- Text ----------------------------------------------------------------

// Lower-cases text in place and returns it.
char* text_to_lower(char* text);

// With dest: copies text there (at most dest_size - 1 characters) and
// lower-cases the copy. Without (null): lower-cases text in place.
// Returns the lower-cased text.
char* text_lower_copy(char* dest, std::size_t dest_size, char* text);

// Strips every character of set from both ends of text. With dest the
// trimmed text is copied there (at most dest_size - 1 characters, text left
// unchanged) and dest returned; without, text is cut in place after its last
// kept character and a pointer to its first kept character is returned.
char* trim_chars(char* dest, std::size_t dest_size, char* text, const char* set);

// Whether value fits a field of width bits: unsigned, no bits above the
// width; signed, within -2^(width-1) .. 2^(width-1)-1. Widths of 32 and more
// take every value.
bool value_fits_width(int width, int32_t value, int is_unsigned);

// ---- Commands spanning several lines ---------------------------------------

// Scans one line of a console command. *state is the open-brace depth, or
// its complement (~depth) inside a /* comment. Gives 1 when the command goes
// on with the next line: braces or a comment are open, or the line ends in a
// backslash (which is then replaced by a blank). A '}' without its '{' is
// reported; the state becomes 0 and the result 0.
int brace_depth_scan(char* line, int* state);

// Without text: a new multi-line text holding line. With text (made by this
// function): a new text holding text, '\n' and line; the old one is freed.
// The text is preceded by a zero byte, so a backward scan stops there.
// Free the result with free_command_text.
char* append_command_line(char* text, const char* line);
void free_command_text(char* text);
