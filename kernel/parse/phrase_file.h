// The fixed-phrase parser: named phrases read at run time from a phrase file
// (the assembler's parse definition file), each a sequence of subphrases.
// Parsing a text against a phrase fills a table of results, one position
// per subphrase, with the text, integer or floating-point value it matched.
//
// Phrase file: a line starting with '!' is a comment; a line starting in
// column 1 names a phrase (its first word); the lines after it that start
// with a space are its subphrases:
//   EOL                      end of the text or a newline
//   LIT "text"               the literal ("" inside stands for ")
//   SKIP_LIT "text"          the literal, or nothing
//   CHAR n "set"             n characters of the set (0: one or more)
//   SKIP_CHAR n "set"        the same, or nothing
//   INUM|HNUM|FNUM [op v [op v]]
//                            decimal, 0x-hex or decimal-point number, within
//                            bounds (op: <= <> >< >= > < =)
//   OR ... ENDOR             the subphrase lines between are alternatives
// Blank lines are ignored. Numbers are not preceded by implicit blank
// skipping: phrases skip blanks explicitly (SKIP_CHAR 0 " \t").
//
// Errors in a phrase file are reported and fail the load (the phrases read
// before stay in force); errors in a parse request are reported and fail the
// parse. Neither ends the program. One thread at a time.
#pragma once

#include <cstdint>
#include <string>

constexpr int PHRASE_NAME_MAX = 51;           // characters of a phrase name
constexpr int PHRASE_RESULT_COUNT = 20;       // result positions
constexpr int PHRASE_RESULT_TEXT_MAX = 1599;  // characters kept of a result text

enum Subphrase_kind : int {
    SUB_EOL = 1,
    SUB_LIT = 2,
    SUB_SKIP_LIT = 3,
    SUB_CHAR = 4,
    SUB_SKIP_CHAR = 5,
    SUB_INUM = 6,
    SUB_HNUM = 7,
    SUB_FNUM = 8,
    SUB_OR = 9,
    SUB_ENDOR = 10,  // ends an OR while the file is read; never in a phrase
};

enum Phrase_compare : int {
    CMP_LE = 1,
    CMP_NE = 2,  // <> or ><
    CMP_GE = 3,
    CMP_GT = 4,
    CMP_LT = 5,
    CMP_EQ = 6,
    CMP_NONE = 7,
};

struct Subphrase {
    int kind = SUB_EOL;
    int count = 0;  // CHAR, SKIP_CHAR: characters to take, 0 for one or more
    float bound1 = 0, bound2 = 0;
    int op1 = CMP_NONE, op2 = CMP_NONE;
    std::string text;                   // literal, or the character set
    uint32_t members[8] = {};           // CHAR, SKIP_CHAR: the set's characters as bits
    Subphrase* alternatives = nullptr;  // OR: the first alternative
    Subphrase* next = nullptr;          // next of the phrase, or of the OR's alternatives
};

struct Fixed_phrase {
    char name[PHRASE_NAME_MAX + 1] = {};
    Subphrase* first = nullptr;
    Fixed_phrase* chain = nullptr;      // next phrase of one parse request
    Fixed_phrase* list_link = nullptr;  // next phrase of the list (newest first)
};

// Reads a phrase file (opened with open_file, mode "r", through the search
// path) into the phrase list, which it replaces. 1 on success; 0 when the
// file cannot be opened or holds an error (reported; the previous list
// stays).
int read_phrase_defs(const char* file_name);

// Parses text against the phrase named in names, or, for several names
// separated by blanks, against each in turn until one matches. Returns the
// number of result positions filled (from position 0), 0 when nothing
// matched or the request is invalid (reported). *end_pos, when asked for,
// is where parsing stopped. With report 1 failing subphrases print why.
int parse_fixed_phrase(const char* text, const char* names, int report, const char** end_pos = nullptr);

// Results of the latest parse, by position (empty text and zeros outside
// the table).
const char* phrase_result_text(int position);
float phrase_result_float(int position);
int32_t phrase_result_int(int position);

// The phrase of that name (the last defined), or null.
const Fixed_phrase* find_fixed_phrase(const char* name);

// Empties the phrase list.
void free_phrase_defs();
