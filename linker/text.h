// Small text readers shared by the command line and the listing reader.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mclink {

// A number word: a leading digit, then "0x"/"0X" hexadecimal, another
// leading 0 octal, else decimal. The whole word must be read and fit in
// 32 bits unsigned.
bool parse_number(std::string_view word, uint32_t& value);

// A word of decimal digits only; values above 0xFFFFFFFF are refused.
bool parse_decimal(std::string_view word, uint32_t& value);

// Hexadecimal digits with an optional "0x" prefix, fitting in 32 bits.
bool parse_hex_word(std::string_view word, uint32_t& value);

// A signed number at the start of text, read as the C library's strtol
// reads it with the given base; the result is clamped to 32 bits and
// saturated tells whether it reached either end. Nothing readable gives 0.
int32_t read_signed(std::string_view text, int base, bool& saturated, std::string_view* rest = nullptr);

// Word-by-word reading of one line.
class Word_reader {
public:
    explicit Word_reader(std::string_view text) : text_(text) {}

    // Next word between runs of delimiters; empty when the line holds no
    // further word.
    std::string_view next(std::string_view delimiters = " \t\n");
    // Skips delimiters and returns what is left.
    std::string_view rest(std::string_view delimiters = " \t\n");
    bool at_end(std::string_view delimiters = " \t\n");
    void advance(size_t n) { text_.remove_prefix(n < text_.size() ? n : text_.size()); }
    std::string_view remaining() const { return text_; }

private:
    std::string_view text_;
};

// Part of a path after its last '/' or '\'.
std::string_view base_name(std::string_view path);

std::string to_lower(std::string_view s);
std::string to_upper(std::string_view s);

}  // namespace mclink
