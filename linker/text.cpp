/*
 * Parses numbers and splits words over string views, mostly without copying. The unsigned parsers
 * pick a base and share one digit loop that takes the whole word or fails. The word reader shrinks
 * its view from the front as it goes, so the characters behind it must outlive it.
 */
#include "linker/text.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace mclink {
namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// value is written on success alone.
bool parse_digits(std::string_view s, unsigned base, uint32_t& value)
{
    if (s.empty())
        return false;
    uint64_t v = 0;
    for (char c : s) {
        int d = hex_value(c);
        if (d < 0 || static_cast<unsigned>(d) >= base)
            return false;
        v = v * base + static_cast<unsigned>(d);
        // Checked after each digit, so v stays below 2^32 before the next step and the 64-bit
        // product cannot wrap.
        if (v > 0xFFFFFFFFull)
            return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

bool parse_number(std::string_view word, uint32_t& value)
{
    if (word.empty() || !is_digit(word[0]))
        return false;
    if (word.size() > 1 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X'))
        return parse_digits(word.substr(2), 16, value);
    // The 0 itself goes through the octal parse too: "0" gives 0, "017" gives 15, "08" fails.
    if (word[0] == '0')
        return parse_digits(word, 8, value);
    return parse_digits(word, 10, value);
}

bool parse_decimal(std::string_view word, uint32_t& value)
{
    return parse_digits(word, 10, value);
}

bool parse_hex_word(std::string_view word, uint32_t& value)
{
    if (word.empty() || hex_value(word[0]) < 0)
        return false;
    // A bare "0x" keeps its prefix and then fails on the x.
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X'))
        word.remove_prefix(2);
    return parse_digits(word, 16, value);
}

int32_t read_signed(std::string_view text, int base, bool& saturated, std::string_view* rest)
{
    // strtoll needs a terminator, which a view does not promise.
    std::string s(text);
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, base);
    if (rest)
        *rest = text.substr(static_cast<size_t>(end - s.c_str()));
    // 3000000000 becomes 2147483647 and counts as saturated, as does that limit itself when read
    // exactly.
    if (v > INT32_MAX)
        v = INT32_MAX;
    if (v < INT32_MIN)
        v = INT32_MIN;
    saturated = v == INT32_MAX || v == INT32_MIN;
    return static_cast<int32_t>(v);
}

std::string_view Word_reader::next(std::string_view delimiters)
{
    size_t start = text_.find_first_not_of(delimiters);
    if (start == std::string_view::npos) {
        text_ = {};
        return {};
    }
    size_t end = text_.find_first_of(delimiters, start);
    std::string_view word = text_.substr(start, end == std::string_view::npos ? end : end - start);
    // The delimiter behind the word stays in the view; the next call skips it.
    text_.remove_prefix(end == std::string_view::npos ? text_.size() : end);
    return word;
}

std::string_view Word_reader::rest(std::string_view delimiters)
{
    size_t start = text_.find_first_not_of(delimiters);
    text_.remove_prefix(start == std::string_view::npos ? text_.size() : start);
    return text_;
}

// Moves the reader past leading delimiters, so it is not a pure query.
bool Word_reader::at_end(std::string_view delimiters)
{
    return rest(delimiters).empty();
}

std::string_view base_name(std::string_view path)
{
    size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string to_lower(std::string_view s)
{
    std::string out(s);
    // The cast keeps bytes above 0x7F from reaching tolower as negative values, which it does not
    // accept.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string to_upper(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace mclink
