// Data: the simulator's value of any bit width from 1 to 32767, held as
// 32-bit words, least significant first. Values of up to 128 bits keep
// their words inside the object, so the models' many narrow values and
// temporaries never allocate.
//
// Every operation keeps the bits of the top word above the width at zero,
// except the raw setters operator=(int) and fill(), after which callers use
// mask_to_width(). Errors are reported through sim_error and the operation
// leaves its target as it was or returns the documented fallback.
#pragma once

#include <cstdint>
#include <cstdio>

class State;

class Data {
public:
    static constexpr int MAX_WIDTH = 32767;
    static constexpr int INLINE_WORDS = 4;

    // Flag bits (saved with the value).
    static constexpr uint8_t FLAG_INLINE = 0x01;         // exactly one word
    static constexpr uint8_t FLAG_NAMED = 0x04;          // registered as a state
    static constexpr uint8_t FLAG_INVALID_WIDTH = 0x08;  // made with a width <= 0

    // Empty: width -1, no words.
    Data();
    explicit Data(int width);
    Data(int width, int value);
    // Four initial words, most significant first; needs a width above 96.
    Data(int width, int w3, int w2, int w1, int w0);
    // Registered as a WIDE_SIGNAL state named so ("#": not registered).
    Data(const char* name, int width);
    Data(const char* name, int width, int value);
    Data(const char* prefix, const char* name, int width);
    // Same width and value; never named.
    Data(const Data& other);
    Data(Data&& other) noexcept;
    // Removes the state a named Data registered, so no name is left
    // pointing at freed storage.
    ~Data();

    // (Re)initialises: name or null, width, count initial words given most
    // significant first. Returns 1, or 0 when the width is refused (the
    // object is then left empty).
    int init(const char* name, int width, int count, const uint32_t* words_msb_first);

    int width() const { return width_; }
    int word_count() const { return nwords_; }
    uint8_t flags() const { return flags_; }
    State* state() const { return state_; }

    // The words, least significant first (width() says how many matter).
    uint32_t* raw_words() { return words_; }
    const uint32_t* raw_words() const { return words_; }

    // ---- assignment ----
    // A narrower source is zero-extended; a wider one is refused. The
    // models move values of one width from latch to latch every cycle, so
    // that case is copied here, inline; other widths go to assign_from.
    Data& operator=(const Data& other)
    {
        if (width_ != other.width_)
            return assign_from(other);
        for (int i = 0; i < nwords_; ++i)
            words_[i] = other.words_[i];
        return *this;
    }
    // The lowest word becomes value, every other word 0 (not masked).
    Data& operator=(int value);
    // Every word becomes value (not masked).
    void fill(int value);
    void mask_to_width();

    // ---- new values ----
    Data operator~() const;
    Data operator&(const Data& other) const;
    Data operator|(const Data& other) const;
    Data operator>>(int count) const;
    Data operator<<(int count) const;
    // Rotated towards the most significant end by n bytes (negative n:
    // towards the least significant end).
    Data rotate_bytes(int n) const;
    // Bits msb..lsb as a Data of width msb - lsb + 1.
    Data extract_field(int msb, int lsb) const;

    // ---- compare and convert ----
    bool operator==(const Data& other) const;
    bool operator!=(const Data& other) const;
    bool operator!=(int value) const;
    unsigned to_unsigned() const;
    // 1 with bits msb..lsb in *out, 0 after a reported error (*out = 0).
    int extract_field_uint(int msb, int lsb, unsigned* out) const;
    // Bits msb..lsb (at most 32 of them); 0 after a reported error.
    int extract_field_int(int msb, int lsb) const;
    // One bit; 0 after a reported error.
    int bit(int pos) const { return extract_field_int(pos, pos); }

    // ---- insert ----
    // Replaces bits msb..lsb by the low bits of value / src. 1, or 0 after a
    // reported error (nothing changed).
    int insert_field(int value, int msb, int lsb);
    int insert_field(const Data& src, int msb, int lsb);
    int set_bit(int pos, int value) { return insert_field(value & 1, pos, pos); }

    // ---- text ----
    // Hexadecimal text in a ring of five buffers: hex_text() starts the ring
    // again, hex_text_next() takes its next buffer, so up to five values
    // can appear in one message. A text stays valid until the ring comes
    // round to its buffer.
    const char* hex_text() const;
    const char* hex_text_next() const;

    // ---- save files: 2-byte width, flag byte, the words ----
    // 1, or 0 when the file refused the bytes.
    int save_state(FILE* f) const;
    // 1; 0 after a width mismatch (reported, nothing read) or a short read.
    int rest_state(FILE* f);

private:
    Data& assign_from(const Data& other);
    void release();
    void set_width(int width);
    int top_bits() const;
    uint32_t top_mask() const;

    int16_t width_ = -1;
    uint8_t flags_ = 0;
    uint16_t nwords_ = 0;
    uint32_t* words_ = inline_;
    State* state_ = nullptr;
    uint32_t inline_[INLINE_WORDS] = {};
};

// Writes word as upper-case hex digits, as many as bits needs (1 to 8,
// zero-padded); returns the position after them (a terminator is written
// there).
char* format_hex_digits(char* buffer, uint32_t word, int bits);

// A value of up to 64 bits as one number, and back; the top word keeps
// nothing above the width.
inline uint64_t data_quad(const Data& d)
{
    const uint32_t* w = d.raw_words();
    return d.word_count() > 1 ? (uint64_t{w[1]} << 32 | w[0]) : w[0];
}
inline void data_set_quad(Data& d, uint64_t v)
{
    uint32_t* w = d.raw_words();
    w[0] = static_cast<uint32_t>(v);
    if (d.word_count() > 1)
        w[1] =
            static_cast<uint32_t>(v >> 32) & (d.width() >= 64 ? 0xFFFFFFFFu : (1u << (d.width() - 32)) - 1);
}
