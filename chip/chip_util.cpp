/*
 * Packs and unpacks bit fields of 32-bit words, prints words in binary, edits C strings in place
 * and measures an open file. No function keeps state between calls: the tokenizer's position lives
 * in the caller's save pointer, and the string helpers return pointers into the caller's own
 * buffer.
 */
#include "chip/chip_util.h"

#include <bit>
#include <cctype>
#include <cstring>

namespace {

// Mask of bits start .. start+width-1; the caller checked start+width <= 32.
uint32_t field_mask(uint32_t start, uint32_t width)
{
    // Shifting a 32-bit value by 32 is undefined, so the full width has its own mask. Width 4 at
    // start 8 gives 0xF, then 0xF00.
    uint32_t low = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
    return low << start;
}

}  // namespace

uint32_t setField(uint32_t word, uint32_t start, uint32_t width, uint32_t value)
{
    // Widened so that a huge start cannot wrap below 32.
    if (static_cast<uint64_t>(start) + width > 32) {
        std::printf("setField: field exceeds the size of the word\n");
        return word;
    }
    // Start 32 with width 0 passes the check above; leaving here keeps the shifts below 32.
    if (width == 0)
        return word;
    uint32_t mask = field_mask(start, width);
    // Word 0xFFFF, start 4, width 8 and value 0x12 give mask 0xFF0 and result 0xF12F.
    return ((value << start) & mask) | (word & ~mask);
}

uint32_t getField(uint32_t word, uint32_t start, uint32_t width)
{
    if (static_cast<uint64_t>(start) + width > 32) {
        std::printf("getField: field exceeds the size of the word\n");
        return word;
    }
    if (width == 0)
        return 0;
    return (word & field_mask(start, width)) >> start;
}

int count_bits(uint32_t word)
{
    return std::popcount(word);
}

int word_parity(uint32_t word)
{
    return std::popcount(word) & 1;
}

int is_power_of_two(uint32_t word)
{
    return std::has_single_bit(word) ? 1 : 0;
}

uint32_t swap_two_bits(uint32_t word, unsigned i, unsigned j)
{
    if (i > 31 || j > 31)
        return word;
    // Equal bits need no swap; differing ones swap when both are inverted, so 0b0001 with bits 0
    // and 3 becomes 0b1000.
    if (((word >> i) ^ (word >> j)) & 1)
        word ^= (1u << i) | (1u << j);
    return word;
}

uint32_t rotate_right(uint32_t word, unsigned n)
{
    return std::rotr(word, static_cast<int>(n % 32));
}

uint32_t rotate_left(uint32_t word, unsigned n)
{
    return std::rotl(word, static_cast<int>(n % 32));
}

void print_byte_binary(uint8_t byte)
{
    std::printf("%d%d%d%d%d%d%d%d", byte >> 7 & 1, byte >> 6 & 1, byte >> 5 & 1, byte >> 4 & 1, byte >> 3 & 1,
                byte >> 2 & 1, byte >> 1 & 1, byte & 1);
}

void print_word_binary(uint32_t word)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        print_byte_binary(static_cast<uint8_t>(word >> shift));
}

char* skip_blanks(char* text)
{
    if (!text)
        return nullptr;
    while (*text == ' ' || *text == '\t')
        ++text;
    return text;
}

char* blank_tail(char* text)
{
    if (!text)
        return nullptr;
    if (!*text)
        return text;
    // The text is not empty here, so this cannot point before its start.
    char* p = text + std::strlen(text) - 1;
    while (p > text && (*p == ' ' || *p == '\t'))
        --p;
    return p;
}

char* trim_blanks(char* text)
{
    return blank_tail(skip_blanks(text));
}

char* lower_in_place(char* text)
{
    if (!text)
        return nullptr;
    // The cast matters: tolower is undefined for negative values other than EOF.
    for (char* p = text; *p; ++p)
        *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    return text;
}

char* upper_in_place(char* text)
{
    if (!text)
        return nullptr;
    for (char* p = text; *p; ++p)
        *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    return text;
}

char* next_token(char* text, const char* delimiters, char** save)
{
    if (!text) {
        if (!save || !*save)
            return nullptr;
        text = *save;
    }
    // Cleared first, so that after a token ending at the terminator the next null-text call
    // returns null.
    if (save)
        *save = nullptr;
    if (!delimiters)
        delimiters = "";
    char* token = text + std::strspn(text, delimiters);
    if (!*token)
        return text;
    char* end = token + std::strcspn(token, delimiters);
    if (*end) {
        *end = '\0';
        if (save)
            *save = end + 1;
    }
    return token;
}

long file_size(FILE* f)
{
    if (!f)
        return -1;
    long here = std::ftell(f);
    if (here < 0 || std::fseek(f, 0, SEEK_END) != 0)
        return -1;
    long size = std::ftell(f);
    // Measuring moved the position to the end.
    std::fseek(f, here, SEEK_SET);
    return size;
}
