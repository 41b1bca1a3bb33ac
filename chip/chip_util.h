// Bit fields and bit operations on 32-bit words, binary printing, in-place
// text helpers and the size of an open file, shared by the UOF loader and
// host code of the chip environment.
#pragma once

#include <cstdint>
#include <cstdio>

// Bits start .. start+width-1 of word replaced by the low width bits of
// value. A field reaching beyond bit 31 is reported on standard output and
// the word comes back unchanged.
uint32_t setField(uint32_t word, uint32_t start, uint32_t width, uint32_t value);
// Bits start .. start+width-1 of word, right-aligned (same check).
uint32_t getField(uint32_t word, uint32_t start, uint32_t width);

int count_bits(uint32_t word);
// 1 for an odd number of set bits.
int word_parity(uint32_t word);
// 1 for a non-zero power of two.
int is_power_of_two(uint32_t word);
// Inverts bits i and j when they differ (i, j below 32).
uint32_t swap_two_bits(uint32_t word, unsigned i, unsigned j);
uint32_t rotate_right(uint32_t word, unsigned n);
uint32_t rotate_left(uint32_t word, unsigned n);

// Eight (or 32) binary digits, most significant first, no line end.
void print_byte_binary(uint8_t byte);
void print_word_binary(uint32_t word);

// Text helpers: they scan or change the caller's text in place; a null
// text gives null.
char* skip_blanks(char* text);
// The last character that is not a blank (or the first character).
char* blank_tail(char* text);
char* trim_blanks(char* text);
char* lower_in_place(char* text);
char* upper_in_place(char* text);
// Re-entrant tokenizer: a null text continues at *save. The delimiter
// after a token is overwritten with a terminator. A text of nothing but
// delimiters comes back whole.
char* next_token(char* text, const char* delimiters, char** save);

// Length of an open file; its position is kept. -1 when it cannot be told.
long file_size(FILE* f);
