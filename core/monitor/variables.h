// Core signals by name for the monitor: the command-line parser shared by
// the examine, deposit and trace commands, name patterns with '*'
// wildcards, the typed accessors of the signal table's storage kinds, and
// the ex and de commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/monitor/signal_table.h"

struct Core_model;

// A name pattern: segments split at runs of '*'.
struct Monitor_pattern {
    std::vector<std::string> segments;
    bool wildcard = false;
    bool trailing_wildcard = false;
    int length = 0;  // segments and separators
    // The text as typed, each run of '*' as one.
    std::string text() const;
};

// ---- the parser of the current command line ----
void parse_set_line(const char* text);
void parse_rewind();
// What is left of the line from the read position.
const char* parse_rest();
size_t parse_position();
void parse_set_position(size_t pos);
int parse_identifier(std::string& out);
int parse_qualifier(std::string& out);
int parse_switch(std::string& out);
int parse_path(std::string& out);
int parse_pattern(Monitor_pattern& out);
int parse_expect(char c);
// A number of up to 32 bits in the base; 0, or -1 when none was read or
// it does not fit.
int parse_number(int base, uint32_t* value);
// A pattern and an optional "[index]"; index -1 without one.
int parse_variable_spec(Monitor_pattern& pattern, int* index);

// The first entry at or after first that matches, or -1.
int find_signal(const Monitor_pattern& pattern, int first);
// A command's variable and its first signal; -1 when there is none, with
// result what the command returns (the message is printed).
int first_named_signal(Monitor_pattern& pattern, int* index, int* result);
bool monitor_pattern_matches(const Monitor_pattern& pattern, const char* name);

// ---- accessors, by the entry's kind ----
// Up to four words of element index: the values the kind's print shows.
int monitor_read_element(const Core_model& core, int entry, int index, uint32_t words[4]);
void monitor_print_element(const Core_model& core, int entry, int index);
// Reads the kind's numbers from the parser's line and stores them; 0, or
// -1 (nothing stored) when one is missing or bad.
int monitor_deposit_element(Core_model& core, int entry, int index);

int examine_command();
int deposit_command();
int classify_command();
int execute_variable_command();
int report_changed_variables(uint32_t value);
char* monitor_strdup(const char* text);
