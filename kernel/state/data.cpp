/*
 * Implements a fixed-width bit value as an array of 32-bit words, with construction, arithmetic on
 * bit fields, text output and save-file records. Constructors that take a width funnel into
 * init(), which sizes zeroed storage through set_width() before loading any initial words and
 * registering a name. Shifts and field reads share get32() to pick 32 bits from any position, and
 * results that could spill above the width end in mask_to_width(). Comparisons and widening copies
 * work on whole words, so they depend on those upper bits being zero. The hex text buffers and the
 * first-bad-width marker are shared by the whole process, without locking.
 */
#include "kernel/state/data.h"

#include <cstring>
#include <string>
#include <utility>

#include "kernel/messages.h"
#include "kernel/state/state.h"

namespace {

// The first non-positive width of the process passes silently (marked in
// the flags); later ones are reported.
bool nonpositive_width_seen = false;

constexpr int ring_size = 5;
// Shared by all Data objects: a pointer returned by hex_text_next() points into one of these
// strings and goes stale when that string is rewritten.
std::string hex_ring[ring_size];
int hex_ring_next = 0;

inline uint32_t low_mask(int bits)
{
    // Shifting a 32-bit value by 32 is undefined, so a full word is a case of its own; 0 bits
    // gives 0 and 5 bits gives 0x1F.
    return bits >= 32 ? 0xFFFFFFFFu : ((uint32_t{1} << bits) - 1);
}

// 32 bits of words[0..n) starting at bit pos; bits beyond the words read 0.
inline uint32_t get32(const uint32_t* words, int n, int pos)
{
    // pos must not be negative. With pos 40, w is 1 and b is 8: the low 24 bits come from words[1]
    // and the top 8 from words[2].
    int w = pos >> 5;
    int b = pos & 31;
    if (w >= n)
        return 0;
    uint32_t v = words[w] >> b;
    // When b is 0 the first word already supplies all 32 bits, and the shift by 32 - b would be
    // undefined.
    if (b && w + 1 < n)
        v |= words[w + 1] << (32 - b);
    return v;
}

}  // namespace

// ---- construction -----------------------------------------------------------

Data::Data() = default;

Data::Data(int width)
{
    init(nullptr, width, 0, nullptr);
}

Data::Data(int width, int value)
{
    const uint32_t w = static_cast<uint32_t>(value);
    init(nullptr, width, 1, &w);
}

Data::Data(int width, int w3, int w2, int w1, int w0)
{
    if (width <= 96) {
        sim_error("Too much initialization data specified to initialize Data object of "
                  "width:  %d\n",
                  width);
        // The words would not fit: the value starts at 0 instead.
        init(nullptr, width, 0, nullptr);
        return;
    }
    const uint32_t w[4] = {static_cast<uint32_t>(w3), static_cast<uint32_t>(w2), static_cast<uint32_t>(w1),
                           static_cast<uint32_t>(w0)};
    init(nullptr, width, 4, w);
}

Data::Data(const char* name, int width)
{
    init(name, width, 0, nullptr);
}

Data::Data(const char* name, int width, int value)
{
    const uint32_t w = static_cast<uint32_t>(value);
    init(name, width, 1, &w);
}

Data::Data(const char* prefix, const char* name, int width)
{
    // Null parts count as empty. init() compares the joined text with "#", so a "#" after a
    // non-empty prefix no longer suppresses registration.
    std::string full = prefix ? prefix : "";
    full += name ? name : "";
    init(full.c_str(), width, 0, nullptr);
}

Data::Data(const Data& other)
{
    // Sets the one-word flag and clears the others, so the next statement keeps that flag as
    // computed here and takes only the remaining flags from the source. state_ stays null: the
    // copy has no registration to delete.
    set_width(other.width_);
    flags_ =
        static_cast<uint8_t>((flags_ & FLAG_INLINE) | (other.flags_ & ~(0x02 | FLAG_NAMED | FLAG_INLINE)));
    std::memcpy(words_, other.words_, sizeof(uint32_t) * nwords_);
}

Data::Data(Data&& other) noexcept
    : width_(other.width_), flags_(static_cast<uint8_t>(other.flags_ & ~(0x02 | FLAG_NAMED))),
      nwords_(other.nwords_)
{
    // Heap words change owner by pointer, but inline words must be copied, since words_ has to
    // point into this object's own inline_. A registered state stays with the source, whose
    // destructor still deletes it.
    if (other.words_ != other.inline_) {
        words_ = other.words_;
        other.words_ = other.inline_;
    } else {
        std::memcpy(inline_, other.inline_, sizeof inline_);
    }
    // The source becomes an empty Data. Its one-word flag must go too, because save_state() would
    // otherwise write one word for a value that has none.
    other.width_ = -1;
    other.nwords_ = 0;
    other.flags_ &= static_cast<uint8_t>(~FLAG_INLINE);
}

Data::~Data()
{
    release();
    delete state_;
}

// Returns to zeroed inline storage, freeing the words only if they were on the heap. width_ is
// left as it was, so set_width() assigns it straight afterwards.
void Data::release()
{
    if (words_ != inline_)
        delete[] words_;
    words_ = inline_;
    std::memset(inline_, 0, sizeof inline_);
    nwords_ = 0;
}

// Discards the old value and leaves every word zero, on the heap or inline. It also overwrites all
// flags, so callers add theirs afterwards. The width must already be at most MAX_WIDTH to fit the
// 16-bit field.
void Data::set_width(int width)
{
    release();
    width_ = static_cast<int16_t>(width > 0 ? width : -1);
    nwords_ = static_cast<uint16_t>(width > 0 ? (width + 31) / 32 : 0);
    if (nwords_ > INLINE_WORDS)
        words_ = new uint32_t[nwords_]();
    flags_ = nwords_ == 1 ? FLAG_INLINE : 0;
}

int Data::init(const char* name, int width, int count, const uint32_t* words)
{
    if (state_) {
        delete state_;
        state_ = nullptr;
    }
    flags_ = 0;
    if (width <= 0) {
        set_width(-1);
        if (!nonpositive_width_seen) {
            nonpositive_width_seen = true;
            // Must follow set_width(), which would clear the flag again.
            flags_ = FLAG_INVALID_WIDTH;
        } else {
            sim_error("Data width for Data object <= 0\n");
        }
        return 0;
    }
    if (width > MAX_WIDTH) {
        set_width(-1);
        sim_error("Data width for Data object > 32767\n");
        return 0;
    }
    set_width(width);

    // Given words fill from the top of what they cover down to word 0.
    const int m = words ? (count < nwords_ ? count : nwords_) : 0;
    for (int j = 0; j < m; ++j)
        words_[m - 1 - j] = words[j];

    // Only the top word can hold excess bits. Data(8, -1) loads 0xFFFFFFFF, is reported, and ends
    // as 0xFF.
    if ((width_ & 31) && (words_[nwords_ - 1] & ~top_mask())) {
        sim_error("Data to init Data object does not fit in specified %d-bit field.\n", width_);
        // Keep the value within its width, as every other operation does.
        mask_to_width();
    }

    if (!name || std::strcmp(name, "#") == 0)
        return 1;
    flags_ |= FLAG_NAMED;
    // The state receives this object's address, which is why neither copying nor moving hands the
    // name on.
    state_ = new State(name, WIDE_SIGNAL, width_, static_cast<void*>(this));
    return 1;
}

int Data::top_bits() const
{
    // A width that is a multiple of 32 fills its top word, so a remainder of 0 means 32 bits, not
    // none.
    int b = width_ & 31;
    return b ? b : 32;
}

uint32_t Data::top_mask() const
{
    return low_mask(top_bits());
}

// ---- assignment ---------------------------------------------------------------

Data& Data::assign_from(const Data& other)
{
    if (this == &other)
        return *this;
    if (width_ < other.width_) {
        sim_error("dest bit width < source bit width...assignment aborted.\n");
        return *this;
    }
    // The narrower source has no more words than the target, and its unused top bits are zero, so
    // the copy plus cleared upper words is already zero-extended and needs no mask.
    std::memcpy(words_, other.words_, sizeof(uint32_t) * other.nwords_);
    for (int i = other.nwords_; i < nwords_; ++i)
        words_[i] = 0;
    return *this;
}

Data& Data::operator=(int value)
{
    for (int i = 0; i < nwords_; ++i)
        words_[i] = 0;
    if (nwords_)
        words_[0] = static_cast<uint32_t>(value);
    return *this;
}

void Data::fill(int value)
{
    for (int i = 0; i < nwords_; ++i)
        words_[i] = static_cast<uint32_t>(value);
}

void Data::mask_to_width()
{
    if (nwords_)
        words_[nwords_ - 1] &= top_mask();
}

// ---- new values -----------------------------------------------------------------

Data Data::operator~() const
{
    Data r(*this);
    for (int i = 0; i < nwords_; ++i)
        r.words_[i] = ~words_[i];
    // Inverting turns the zeros above the width into ones; left there, they would make operator==
    // see a difference between equal values.
    r.mask_to_width();
    return r;
}

Data Data::operator&(const Data& other) const
{
    Data r(*this);
    // On a width mismatch the caller gets an unchanged copy of the left operand, not an empty
    // value.
    if (width_ != other.width_) {
        sim_error("Bit-wise AND operation involves 2 operands of different widths.\n");
        return r;
    }
    for (int i = 0; i < nwords_; ++i)
        r.words_[i] &= other.words_[i];
    return r;
}

Data Data::operator|(const Data& other) const
{
    Data r(*this);
    if (width_ != other.width_) {
        sim_error("Bit-wise OR operation involves 2 operands of different widths.\n");
        return r;
    }
    for (int i = 0; i < nwords_; ++i)
        r.words_[i] |= other.words_[i];
    return r;
}

Data Data::operator>>(int count) const
{
    Data r(*this);
    if (count < 0) {
        sim_error("Negative shift amt detected\n");
        return r;
    }
    for (int i = 0; i < nwords_; ++i)
        r.words_[i] = count >= width_ ? 0 : get32(words_, nwords_, i * 32 + count);
    r.mask_to_width();
    return r;
}

Data Data::operator<<(int count) const
{
    Data r(*this);
    if (count < 0) {
        sim_error("Negative shift amt detected\n");
        return r;
    }
    if (count >= width_) {
        r.fill(0);
        return r;
    }
    // A shift of 36 on a 40-bit value gives ws 1 and bs 4: word 1 becomes words_[0] << 4, word 0
    // becomes 0, and the mask then cuts word 1 to 8 bits.
    const int ws = count >> 5;
    const int bs = count & 31;
    for (int i = nwords_ - 1; i >= 0; --i) {
        uint32_t v = 0;
        if (i - ws >= 0)
            v = words_[i - ws] << bs;
        if (bs && i - ws - 1 >= 0)
            v |= words_[i - ws - 1] >> (32 - bs);
        r.words_[i] = v;
    }
    r.mask_to_width();
    return r;
}

Data Data::rotate_bytes(int n) const
{
    if (width_ <= 0 || (width_ & 7)) {
        sim_error("Byte rotate operation cannot be performed on a bit width that is not a "
                  "multiple of 8.\n");
        return *this;
    }
    const int bytes = width_ / 8;
    // The remainder takes the sign of n, so a negative one is moved into range: for 4 bytes and n
    // = -1, k becomes 3, and three bytes up equals one byte down.
    int k = n % bytes;
    if (k < 0)
        k += bytes;
    if (k == 0)
        return *this;
    // The two shifts fill disjoint bits, so OR joins them: 0x112233 at 24 bits with n = 1 gives
    // 0x223300 and 0x11, hence 0x223311.
    const int d = k * 8;
    Data hi = *this << d;
    Data lo = *this >> (width_ - d);
    for (int i = 0; i < nwords_; ++i)
        hi.words_[i] |= lo.words_[i];
    return hi;
}

namespace {

// The three checks of a field extraction; false after reporting one.
bool extract_bounds_ok(int width, int msb, int lsb)
{
    // Passing all three checks establishes 0 <= lsb <= msb < width, which get32() needs for a
    // valid position. An empty Data, with width -1, cannot pass.
    if (msb >= width) {
        sim_error("Specified msb in field extract operation is larger than data width.\n");
        return false;
    }
    if (lsb < 0) {
        sim_error("Specified lsb in field extract operation is a negative number.\n");
        return false;
    }
    if (lsb > msb) {
        sim_error("Specified lsb > msb in field extract operation is a negative number.\n");
        return false;
    }
    return true;
}

}  // namespace

// After a reported error the result is a copy of the whole value at its own width, so its width
// need not be msb - lsb + 1. For bits 75..36 the two result words are read from positions 36 and
// 68, and the second is cut to 8 bits.
Data Data::extract_field(int msb, int lsb) const
{
    if (!extract_bounds_ok(width_, msb, lsb))
        return *this;
    Data r(msb - lsb + 1);
    for (int i = 0; i < r.nwords_; ++i)
        r.words_[i] = get32(words_, nwords_, lsb + i * 32);
    r.mask_to_width();
    return r;
}

// ---- compare and convert -------------------------------------------------------

bool Data::operator==(const Data& other) const
{
    // Different widths count as unequal even when the numbers match, so operator!= then yields
    // true along with the report.
    if (width_ != other.width_) {
        sim_error("Logical compare of 2 bit fields cannot be performed because operands are of "
                  "different bit widths.\n");
        return false;
    }
    return std::memcmp(words_, other.words_, sizeof(uint32_t) * nwords_) == 0;
}

bool Data::operator!=(const Data& other) const
{
    return !(*this == other);
}

bool Data::operator!=(int value) const
{
    // The int is compared as an unsigned 32-bit number, so -1 equals a wider value only if its low
    // word is all ones and the others are zero. An empty Data differs from every int.
    const uint32_t v = static_cast<uint32_t>(value);
    if (nwords_ == 1 && (width_ & 31) && (v & ~top_mask()))
        sim_error("Data to init Data object does not fit in specified %d-bit field.\n", width_);
    if (nwords_ == 0)
        return true;
    if (words_[0] != v)
        return true;
    for (int i = 1; i < nwords_; ++i)
        if (words_[i])
            return true;
    return false;
}

unsigned Data::to_unsigned() const
{
    if (nwords_ == 0)
        return 0;
    for (int i = 1; i < nwords_; ++i) {
        if (words_[i]) {
            sim_error("Overflow detected when converting a %d-bit Data element to an unsigned "
                      "int.\n",
                      width_);
            return 0;
        }
    }
    return words_[0];
}

int Data::extract_field_uint(int msb, int lsb, unsigned* out) const
{
    unsigned v = 0;
    int ok = 0;
    if (extract_bounds_ok(width_, msb, lsb)) {
        const int bits = msb - lsb + 1;
        if (bits <= 32) {
            v = get32(words_, nwords_, lsb) & low_mask(bits);
            ok = 1;
        } else {
            // A field wider than 32 bits still succeeds if its upper words are zero. The overflow
            // flag is worked out separately because to_unsigned() returns 0 both for a real zero
            // and for an overflow, which it reports.
            Data f = extract_field(msb, lsb);
            bool overflow = false;
            for (int i = 1; i < f.nwords_; ++i)
                overflow |= f.words_[i] != 0;
            v = f.to_unsigned();
            ok = overflow ? 0 : 1;
        }
    }
    if (out)
        *out = v;
    return ok;
}

int Data::extract_field_int(int msb, int lsb) const
{
    if (!extract_bounds_ok(width_, msb, lsb))
        return 0;
    // Refuses by field size alone, even if the upper bits are zero, unlike extract_field_uint().
    // The result is not sign-extended: an 8-bit field of 0xFF gives 255, and only a full 32-bit
    // field can come out negative.
    if (msb - lsb >= 32) {
        sim_error("Specified msb - lsb is too large to fit into an integer.\n");
        return 0;
    }
    return static_cast<int>(get32(words_, nwords_, lsb) & low_mask(msb - lsb + 1));
}

// ---- insert -----------------------------------------------------------------------

namespace {

bool insert_order_ok(int msb, int lsb)
{
    if (lsb < 0) {
        sim_error("Specified lsb in field insertion is a negative number.\n");
        return false;
    }
    if (lsb > msb) {
        sim_error("Specified lsb > msb in field insertion operation.\n");
        return false;
    }
    return true;
}

}  // namespace

int Data::insert_field(int value, int msb, int lsb)
{
    if (!insert_order_ok(msb, lsb))
        return 0;
    // A value too big for the field is reported by this constructor and cut to fit, yet the
    // insertion goes on. In a field over 32 bits, the bits above the int become 0.
    Data src(msb - lsb + 1, value);
    return insert_field(src, msb, lsb);
}

int Data::insert_field(const Data& src, int msb, int lsb)
{
    if (!insert_order_ok(msb, lsb))
        return 0;
    if (src.width_ < msb - lsb + 1) {
        sim_error("Specified field insertion width is larger than the source data width.\n");
        return 0;
    }
    if (msb >= width_) {
        sim_error("Specified field insertion is outside of target bit width.\n");
        return 0;
    }
    // All checks are done before the first write, so a refused insertion changes nothing. Each
    // pass fills the part of the field inside one target word: for bits 67..28 the chunks are 4,
    // 32 and 4 bits, read from source positions 0, 4 and 36.
    int pos = lsb;
    while (pos <= msb) {
        const int off = pos & 31;
        int chunk = 32 - off;
        if (chunk > msb - pos + 1)
            chunk = msb - pos + 1;
        const uint32_t m = low_mask(chunk);
        const uint32_t v = get32(src.words_, src.nwords_, pos - lsb) & m;
        uint32_t& w = words_[pos >> 5];
        w = (w & ~(m << off)) | (v << off);
        pos += chunk;
    }
    return 1;
}

// ---- text -------------------------------------------------------------------------

char* format_hex_digits(char* buffer, uint32_t word, int bits)
{
    // Rounds up to whole digits, so 5 bits take 2. The buffer needs room for up to 8 digits and
    // the terminator; bits of word beyond the digits are dropped.
    int digits = (bits + 3) / 4;
    if (digits < 1)
        digits = 1;
    if (digits > 8)
        digits = 8;
    static const char hex[] = "0123456789ABCDEF";
    for (int i = digits - 1; i >= 0; --i) {
        buffer[i] = hex[word & 15];
        word >>= 4;
    }
    buffer[digits] = '\0';
    return buffer + digits;
}

const char* Data::hex_text() const
{
    hex_ring_next = 0;
    return hex_text_next();
}

const char* Data::hex_text_next() const
{
    // The ring does not wrap by itself: after five texts each further call reports and returns the
    // first buffer unchanged, until hex_text() restarts it.
    if (hex_ring_next >= ring_size) {
        sim_error("Exceeded temp_str_ind.\n");
        return hex_ring[0].c_str();
    }
    std::string& out = hex_ring[hex_ring_next++];
    out.clear();
    if (nwords_ == 0)
        return out.c_str();
    char digits[16];
    // Only the top word is shortened to its width; lower words keep all 8 digits so that positions
    // stay readable. A 40-bit value reads like "12 00000034", and an 8-bit 0xFF like "FF (255)".
    format_hex_digits(digits, words_[nwords_ - 1], top_bits());
    out += digits;
    for (int i = nwords_ - 2; i >= 0; --i) {
        format_hex_digits(digits, words_[i], 32);
        out += ' ';
        out += digits;
    }
    if (nwords_ == 1) {
        char dec[24];
        std::snprintf(dec, sizeof dec, " (%d)", static_cast<int>(words_[0]));
        out += dec;
    }
    return out.c_str();
}

// ---- save files -----------------------------------------------------------------------

int Data::save_state(FILE* f) const
{
    const uint16_t w = static_cast<uint16_t>(width_);
    const int count = (flags_ & FLAG_INLINE) ? 1 : nwords_;
    // Bytes are split out by shifts, low byte first, so the record does not depend on the host's
    // byte order. An empty Data writes width 0xFFFF and no words.
    unsigned char head[3] = {static_cast<unsigned char>(w), static_cast<unsigned char>(w >> 8), flags_};
    if (std::fwrite(head, 1, 3, f) != 3)
        return 0;
    for (int i = 0; i < count; ++i) {
        const uint32_t v = words_[i];
        const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                    static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
        if (std::fwrite(b, 1, 4, f) != 4)
            return 0;
    }
    return 1;
}

int Data::rest_state(FILE* f)
{
    unsigned char head[3];
    if (std::fread(head, 1, 3, f) != 3)
        return 0;
    // The cast to a signed 16-bit value turns a stored 0xFFFF back into -1, so an empty record
    // matches an empty object. The stored flags are only compared, never copied, so this object's
    // own name flag stands.
    const int16_t w = static_cast<int16_t>(static_cast<uint16_t>(head[0] | (head[1] << 8)));
    if (w != width_) {
        sim_error("inconsistent data bit width detected during restore operation.\n");
        return 0;
    }
    // The one-word form follows from the width: a record that says
    // otherwise would leave the other words behind.
    if ((head[2] & FLAG_INLINE) != (flags_ & FLAG_INLINE)) {
        sim_error("inconsistent data bit width detected during restore operation.\n");
        return 0;
    }
    const int count = (head[2] & FLAG_INLINE) ? 1 : nwords_;
    if (count > nwords_)
        return 0;
    // Read whole before storing, so a short file changes nothing.
    std::string bytes(static_cast<std::size_t>(count) * 4, '\0');
    if (count && std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
        return 0;
    for (int i = 0; i < nwords_; ++i) {
        uint32_t v = 0;
        if (i < count) {
            const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data()) + i * 4;
            v = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
        }
        words_[i] = v;
    }
    // The file's top word may carry bits above the width, which must be cleared before any
    // whole-word comparison.
    mask_to_width();
    return 1;
}
