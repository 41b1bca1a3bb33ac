/*
 * Keeps numbered entries of one bit width in a flat vector of 32-bit words, entry i starting at
 * word i * words_per_entry_, with bitmaps beside it. set_geometry() lays out the storage; when it
 * fails the size stays 0 and the index checks refuse access. Writes check the index, store the
 * words and set the valid bit, which reads consult before they hand out a value. Code about to
 * change words calls before_write() first; the fast paths of the queue shifts skip it because they
 * are not taken once a watch is set. Saving and restoring walk the same vectors in one fixed
 * order.
 */
#include "kernel/state/array.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>

#include "kernel/kutil.h"
#include "kernel/messages.h"
#include "kernel/state/kinds_io.h"
#include "platform/textio.h"

using kinds_io::get_word;
using kinds_io::put_word;

// The pointers start out null, so a caller tests an entry before calling it, as
// uninitialised_read() does.
Kind_hooks kind_hooks;

// Walks the line once and writes the outputs only after the whole pattern has matched, so a false
// result leaves them untouched. ".12 1f4 main" gives address 12, value 0x1F4 and page "main".
bool parse_uword_line(const std::string& line, int64_t* address, uint32_t* value, std::string* page)
{
    const char* p = line.c_str();
    if (*p != '.')
        return false;
    ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return false;
    int64_t a = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        a = a * 10 + (*p++ - '0');
        // Checked after each digit, so a long run of digits is refused before the 64-bit sum could
        // overflow.
        if (a > INT32_MAX)
            return false;
    }
    if (!std::isspace(static_cast<unsigned char>(*p)))
        return false;
    // Steps over a single blank; a second one fails the digit test that follows.
    ++p;
    if (!std::isxdigit(static_cast<unsigned char>(*p)))
        return false;
    uint64_t v = 0;
    while (std::isxdigit(static_cast<unsigned char>(*p))) {
        const int c = std::tolower(static_cast<unsigned char>(*p++));
        v = (v << 4) | static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
        if (v > 0xFFFFFFFFull)
            return false;
    }
    if (!std::isspace(static_cast<unsigned char>(*p)))
        return false;
    ++p;
    const char* w = p;
    while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_')
        ++p;
    // An empty page name makes the whole line a mismatch, even when the caller does not ask for
    // the name.
    if (p == w)
        return false;
    *address = a;
    *value = static_cast<uint32_t>(v);
    if (page)
        page->assign(w, static_cast<std::size_t>(p - w));
    return true;
}

// The state is created even when set_geometry() has failed; the array then has size 0. An unnamed
// array gets no state, and state_ stays null.
Array::Array(const char* name, int count, int width, STATE_TYPE kind, int no_storage) : kind_(kind)
{
    set_geometry(name, count, width, no_storage);
    if (name)
        state_ = new State(name, kind, width, static_cast<State_object*>(this));
}

Array::~Array()
{
    // The array owns its state; for an unnamed array this deletes a null pointer, which does
    // nothing.
    delete state_;
}

// Discards the old contents and builds new storage. Sizes are set to 0 first and filled in only
// after every allocation has succeeded, so a failure part way leaves an array whose index checks
// refuse every entry.
int Array::set_geometry(const char* name, int count, int width, int no_storage)
{
    // The watcher must hear of the change while the old words still exist, as the vectors are
    // emptied just below.
    before_write();
    has_name_ = name != nullptr;
    name_ = name ? name : "";
    words_.clear();
    valid_bits_.clear();
    written_bits_.clear();
    width_ = count_ = words_per_entry_ = bitmap_words_ = 0;
    if (count < 1) {
        sim_error("\"%s\" array creation attempted with invalid number of words.\n", display_name());
        return 0;
    }
    if (width < 1) {
        sim_error("\"%s\" array creation attempted with invalid word width.\n", display_name());
        return 0;
    }
    // Rounds up to whole words: 32 bits take 1 word, 33 bits take 2.
    const int wpe = (width + 31) / 32;
    valid_count_ = 0;
    if (!no_storage) {
        // Multiplied in 64 bits, since count times words per entry can exceed an int.
        const int64_t nwords = static_cast<int64_t>(count) * wpe;
        try {
            words_.assign(static_cast<std::size_t>(nwords), 0);
        } catch (const std::bad_alloc&) {
            sim_error("Array creation for \"%s\" failed.\n", display_name());
            return 0;
        } catch (const std::length_error&) {
            sim_error("Array creation for \"%s\" failed.\n", display_name());
            return 0;
        }
        try {
            // Sized by the number of words, not entries: 100 entries of 64 bits make 200 words and
            // so 7 bitmap words, though 4 would cover the entries. The size is part of the save
            // record and rest_fields() compares it, so another formula would make existing save
            // files incompatible.
            const auto bw = static_cast<std::size_t>((nwords + 31) / 32);
            valid_bits_.assign(bw, 0);
            written_bits_.assign(bw, 0);
        } catch (const std::bad_alloc&) {
            words_.clear();
            sim_error("Creating array, \"%s\", failed.\n", display_name());
            return 0;
        }
        bitmap_words_ = static_cast<int>(valid_bits_.size());
    }
    width_ = width;
    count_ = count;
    words_per_entry_ = wpe;
    // Comes after the sizes are set. During construction this runs Array's own reset(); a later
    // call, as from resize(), reaches a derived class's override.
    if (!no_storage)
        reset();
    return 1;
}

// Gives the array new, cleared storage, even if it had none before; the old entries are not
// carried over.
int Array::resize(int count, int width)
{
    // set_geometry() assigns name_, so it is given a copy and not a pointer into that same string.
    const std::string keep = name_;
    const bool named = has_name_;
    return set_geometry(named ? keep.c_str() : nullptr, count, width, 0);
}

// Returns the bit as it stands after any change. Index 37 is bit 5 of bitmap word 1. An index
// outside the array, or an array without storage, gives 0 without a message.
int Array::valid_bit(int index, int change, int set)
{
    if (index < 0 || index >= count_ || valid_bits_.empty())
        return 0;
    uint32_t& w = valid_bits_[static_cast<std::size_t>(index) / 32];
    const uint32_t bit = 1u << (index % 32);
    if (change) {
        // The count moves only when the bit really flips, so marking an entry valid twice counts
        // it once.
        if (set && !(w & bit)) {
            w |= bit;
            ++valid_count_;
        } else if (!set && (w & bit)) {
            w &= ~bit;
            --valid_count_;
        }
    }
    return (w & bit) ? 1 : 0;
}

// Works like valid_bit() on the second bitmap, but no count is kept for it.
int Array::model_written_bit(int index, int change, int set)
{
    if (index < 0 || index >= count_ || written_bits_.empty())
        return 0;
    uint32_t& w = written_bits_[static_cast<std::size_t>(index) / 32];
    const uint32_t bit = 1u << (index % 32);
    if (change) {
        if (set)
            w |= bit;
        else
            w &= ~bit;
    }
    return (w & bit) ? 1 : 0;
}

// Clears contents, both bitmaps and the marks but keeps the geometry and the storage, so word
// pointers handed out earlier still point at live memory.
void Array::reset()
{
    before_write();
    valid_count_ = 0;
    alloc_mark_ = 0;
    validated_through_ = -1;
    std::fill(valid_bits_.begin(), valid_bits_.end(), 0);
    std::fill(written_bits_.begin(), written_bits_.end(), 0);
    std::fill(words_.begin(), words_.end(), 0);
}

uint32_t* Array::word_ptr(int index)
{
    // Called before the index check because the caller may write through the returned pointer at
    // any later time; this is the last chance to tell the watcher.
    before_write();
    if (index < 0 || index >= count_ || words_.empty()) {
        sim_error("Array index, %08X, is out of bounds of \"%s\" array.\n", static_cast<unsigned>(index),
                  display_name());
        return nullptr;
    }
    return &words_[static_cast<std::size_t>(index) * words_per_entry_];
}

// Fetches both pointers before touching anything, so a bad index on either side leaves words and
// valid bits as they were. The valid bit of from is read before it is cleared.
void Array::move_entry_virtual(int from, int to)
{
    const uint32_t* src = word_ptr(from);
    uint32_t* dst = word_ptr(to);
    if (!src || !dst)
        return;
    for (int k = 0; k < words_per_entry_; ++k)
        dst[k] = src[k];
    valid_bit(to, 1, valid_bit(from, 0, 0));
    valid_bit(from, 1, 0);
}

namespace {

// The entry after dst (wpe words) into dst; queues hold one or two words
// an entry, which get straight moves.
inline void copy_to_previous(uint32_t* dst, std::size_t wpe)
{
    if (wpe == 1) {
        dst[0] = dst[1];
    } else if (wpe == 2) {
        const uint32_t a = dst[2], b = dst[3];
        dst[0] = a;
        dst[1] = b;
    } else {
        // Source and destination are neighbouring entries that do not overlap, so the copying
        // order does not matter.
        for (std::size_t k = 0; k < wpe; ++k)
            dst[k] = dst[wpe + k];
    }
}

}  // namespace

// Closes gaps by one place per call. With entries 0, 2 and 3 valid and last = 3, entry 1 is the
// gap: entry 2 moves to 1, which frees 2 for entry 3. The valid bits go from 1101 to 0111 and the
// result is 110 in binary. An invalid entry behind a gap is moved, and reported as moved, too.
uint32_t Array::shift_towards_head(int last)
{
    uint32_t moved = 0;
    // The fast path needs bits 0 to last in one bitmap word and plain inline access; if entry last
    // is inside the array, so are the lower ones. A write watch switches inline access off, so
    // watched arrays take the entry-by-entry way.
    if (last < 1 || last > 31 || !inline_entry(last)) {
        for (int i = 1; i <= last; ++i)
            if (!entry_valid(i - 1)) {
                move_entry(i, i - 1);
                moved |= 1u << ((i - 1) & 31);
            }
        return moved;
    }
    // Entries 0 .. last share bitmap word 0.
    uint32_t bits = valid_bits_[0];
    const std::size_t wpe = static_cast<std::size_t>(words_per_entry_);
    for (int i = 1; i <= last; ++i) {
        if (bits & (1u << (i - 1)))
            continue;
        copy_to_previous(&words_[static_cast<std::size_t>(i - 1) * wpe], wpe);
        // Entry i's bit must be copied down before the next line clears it. The cleared bit is
        // then the gap that lets entry i + 1 move in the next round.
        bits |= ((bits >> i) & 1u) << (i - 1);
        bits &= ~(1u << i);
        moved |= 1u << (i - 1);
    }
    // Compares with the old bitmap word, so it has to stay ahead of the assignment below.
    valid_count_ += __builtin_popcount(bits) - __builtin_popcount(valid_bits_[0]);
    valid_bits_[0] = bits;
    return moved;
}

// Replays the moves in the same rising order as shift_towards_head(): entry i - 1 must have been
// copied away before entry i overwrites it. Pass the same last that produced the mask.
void Array::follow_shift(uint32_t moved, int last)
{
    if (last >= 1 && last <= 31 && inline_entry(last)) {
        const std::size_t wpe = static_cast<std::size_t>(words_per_entry_);
        for (int i = 1; i <= last; ++i)
            if (moved & (1u << (i - 1))) {
                copy_to_previous(&words_[static_cast<std::size_t>(i - 1) * wpe], wpe);
            }
        return;
    }
    // The mask has 32 bits, so entry 32, held in bit 31, is the last one it can describe.
    for (int i = 1; i <= last && i <= 32; ++i) {
        if (!(moved & (1u << (i - 1))))
            continue;
        const uint32_t* src = entry_words(i);
        uint32_t* dst = entry_words(i - 1);
        if (!src || !dst)
            continue;
        for (int k = 0; k < words_per_entry_; ++k)
            dst[k] = src[k];
    }
}

int Array::write_lw(int index, uint32_t value, const Data*, int reported)
{
    before_write();
    // The unsigned comparison also catches negative indices, which become very large numbers.
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(count_) || words_.empty()) {
        sim_error("Write address, %08X, is out of bounds of \"%s\" array.\n",
                  static_cast<unsigned>(reported == -1 ? index : reported), display_name());
        return 0;
    }
    uint32_t* w = &words_[static_cast<std::size_t>(index) * words_per_entry_];
    w[0] = value;
    // Clears the upper words of a wide entry, which would otherwise keep part of its former value.
    for (int i = 1; i < words_per_entry_; ++i)
        w[i] = 0;
    valid_bit(index, 1, 1);
    return 1;
}

int Array::write(int index, const Data& value, const Data*, int reported)
{
    before_write();
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(count_) || words_.empty()) {
        sim_error("Write address, %08X, is out of bounds of \"%s\" array.\n",
                  static_cast<unsigned>(reported == -1 ? index : reported), display_name());
        return 0;
    }
    // Must come before the copy, which takes words_per_entry_ words from the value without looking
    // at its size.
    if (value.width() != width_) {
        sim_error("Data of bit width, %d, specified for write into array, \"%s\" with bit width, "
                  "%d\n",
                  value.width(), display_name(), width_);
        return 0;
    }
    uint32_t* w = &words_[static_cast<std::size_t>(index) * words_per_entry_];
    const uint32_t* src = value.raw_words();
    for (int i = 0; i < words_per_entry_; ++i)
        w[i] = src[i];
    valid_bit(index, 1, 1);
    return 1;
}

// The entry's other words keep what they held, and the first word written already makes the whole
// entry valid. A wide entry therefore needs all its words set before it is read.
int Array::set_entry_word(int index, uint32_t value, int word_number, const Data*, int)
{
    before_write();
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(count_) || words_.empty()) {
        sim_error("Write address, %08X, is out of bounds of \"%s\" array.\n", static_cast<unsigned>(index),
                  display_name());
        return 0;
    }
    if (word_number < 0 || word_number >= words_per_entry_) {
        sim_error("Attempted to write to non-existent lw in in array \"%s\"\n", display_name());
        return 0;
    }
    words_[static_cast<std::size_t>(index) * words_per_entry_ + word_number] = value;
    valid_bit(index, 1, 1);
    return 1;
}

// Decides whether reading an entry never written is a warning (1, the read counts as good) or an
// error (0). The test looks for "sdram" anywhere in the name shown, which may be the caller's and
// not the array's.
int Array::uninitialised_read(const char* name, int reported, int width, bool memory)
{
    const bool sdram = std::strstr(name, "sdram") != nullptr;
    // A width of 72 counts only for callers that are not memories. It can be excused by the
    // initialised chip alone, since the parameter below is consulted just for width 64.
    const bool wide = width == 64 || (!memory && width == 72);
    if (sdram && wide && kind_hooks.first_chip_initialised && kind_hooks.first_chip_initialised()) {
        sim_warning("Read of array, \"%s\" at address:  %08X returns uninitialized data.\n", name,
                    static_cast<unsigned>(reported));
        return 1;
    }
    if (sdram && width == 64) {
        auto* p = static_cast<State*>(find_name("param.uninitialized_sdram_rds_reported_as_warnings"));
        if (p && p->word_ptr() && *p->word_ptr()) {
            sim_warning("Read of array, \"%s\" at address:  %08X returns uninitialized data.\n", name,
                        static_cast<unsigned>(reported));
            return 1;
        }
    }
    sim_error("Read of array, \"%s\" at address:  %08X returns uninitialized data.\n", name,
              static_cast<unsigned>(reported));
    return 0;
}

Data Array::read(int index, int* status, int force, const char* name, int reported)
{
    const char* n = name ? name : display_name();
    const int shown = reported == -1 ? index : reported;
    if (!status) {
        sim_error("NULL ptr for rtn status specified when performing read from \"%s\" array.\n", n);
        return Data(width_ > 0 ? width_ : 1);
    }
    *status = 1;
    // An array whose geometry failed has width 0; the result is still given at least one bit.
    Data out(width_ > 0 ? width_ : 1);
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(count_) || words_.empty()) {
        sim_error("Read address, %08X, is out of bounds of \"%s\" array.\n", static_cast<unsigned>(shown), n);
        *status = 0;
        return out;
    }
    // Without force, an invalid entry's stored words are not copied out, even when the status ends
    // up as 1 after a warning.
    if (force || valid_bit(index, 0, 0)) {
        const uint32_t* w = &words_[static_cast<std::size_t>(index) * words_per_entry_];
        uint32_t* dst = out.raw_words();
        for (int i = 0; i < words_per_entry_; ++i)
            dst[i] = w[i];
        return out;
    }
    *status = uninitialised_read(n, shown, width_, false);
    return out;
}

uint32_t Array::read_lw(int index, int* status, int force, const char* name, int reported)
{
    const char* n = name ? name : display_name();
    const int shown = reported == -1 ? index : reported;
    if (!status) {
        sim_error("NULL ptr for rtn status specified when performing read from \"%s\" array.\n", n);
        return 0;
    }
    *status = 1;
    if (width_ > 32) {
        sim_error("%s data width is > %d bits and cannot be used with Array::read_lw()\n", n, width_);
        *status = 0;
        return 0;
    }
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(count_) || words_.empty()) {
        sim_error("Read address, %08X, is out of bounds of \"%s\" array.\n", static_cast<unsigned>(shown), n);
        *status = 0;
        return 0;
    }
    // Stricter than read(): an uninitialised entry is an error here whatever the array is called,
    // because uninitialised_read() is not asked.
    if (!force && !valid_bit(index, 0, 0)) {
        sim_error("Read of array, \"%s\" at address:  %08X returns uninitialized data.\n", n,
                  static_cast<unsigned>(shown));
        *status = 0;
        return 0;
    }
    return words_[static_cast<std::size_t>(index) * words_per_entry_];
}

int Array::zero_entries(int first, int count)
{
    before_write();
    // Written as a subtraction so that first + count cannot overflow. A refused range returns 0
    // without a message, the same result as a range that was already fully valid.
    if (first < 0 || count <= 0 || first > count_ - count || words_.empty() || valid_bits_.empty())
        return 0;
    const auto wpe = static_cast<std::size_t>(words_per_entry_);
    std::fill_n(words_.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(first) * wpe),
                static_cast<std::size_t>(count) * wpe, 0u);
    // The valid bits a bitmap word at a time, counting those newly set.
    int fresh = 0;
    const int end = first + count;
    for (int i = first; i < end;) {
        const int bit = i % 32;
        const int n = std::min(32 - bit, end - i);
        // For first = 30 and count = 40 the rounds cover 2, 32 and 6 bits, with masks C0000000,
        // FFFFFFFF and 3F. The full word is a separate case because shifting a 32-bit value by 32
        // is undefined.
        const uint32_t mask = (n == 32 ? ~0u : ((1u << n) - 1)) << bit;
        uint32_t& w = valid_bits_[static_cast<std::size_t>(i) / 32];
        fresh += __builtin_popcount(mask & ~w);
        w |= mask;
        i += n;
    }
    valid_count_ += fresh;
    return fresh;
}

// Entries already valid keep their values. A last of -1 writes nothing and sets the mark back to
// none.
int Array::validate_through(int last)
{
    // An index past the end would write outside the array: refused.
    if (last < -1 || last >= count_) {
        sim_error("Validate-through index, %d, is out of bounds of \"%s\" array.\n", last, display_name());
        return 0;
    }
    for (int i = 0; i <= last; ++i)
        if (!valid_bit(i, 0, 0))
            write_lw(i, 0);
    validated_through_ = last;
    return 1;
}

int Array::allocate(int n)
{
    // The comparison is strict, so the last entry is never handed out: with 100 entries and the
    // mark at 0, a request for 99 succeeds and one for 100 fails. The sum is made in 64 bits to
    // avoid overflow, and n = 0 returns the mark unchanged.
    if (n >= 0 && static_cast<int64_t>(alloc_mark_) + n < count_) {
        const int first = alloc_mark_;
        alloc_mark_ += n;
        return first;
    }
    sim_error("Insufficient memory for %s to perform requested memory allocation.\n", display_name());
    return -1;
}

// The file stays open and belongs to the caller. Data running past the end of the array makes
// set_entry_word() report and the load fail, with the entries stored so far left in place.
int Array::load_binary(FILE* f, const char* file_name, int first)
{
    return load_binary_words(f, file_name, first, [this](int index, uint32_t v, int k) {
        return set_entry_word(index, v, k) != 0;
    });
}

int Array::load_binary_words(FILE* f, const char* file_name, int first,
                             const std::function<bool(int, uint32_t, int)>& store)
{
    if (!f)
        return 0;
    int index = first;
    for (;;) {
        unsigned char b[4];
        for (int k = 0; k < words_per_entry_; ++k) {
            const std::size_t got = std::fread(b, 1, 4, f);
            // The data may end only between entries. For 64-bit entries a 12-byte file fails on
            // the second word of the second entry, after the first word has been stored.
            if (got == 0 && k == 0)
                return 1;
            if (got != 4) {
                sim_error("Number of 32-bit data words in binary file, %s, is inconsistent with "
                          "%d-bit word size of %s\n",
                          file_name ? file_name : "", width_, display_name());
                return 0;
            }
            // Built from single bytes, so the result does not depend on the byte order of the
            // host.
            const uint32_t v = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                               (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
            if (!store(index, v, k))
                return 0;
        }
        ++index;
    }
}

// Lines that are not microword lines are skipped, and so are words that write_lw() refuses;
// neither makes the load fail. Check *loaded to learn how many words really arrived.
int Array::load_list_file(const char* file_name, int first, int report, int* loaded)
{
    FILE* f = open_file(file_name, "r");
    if (!f) {
        sim_error("Could not open file, \"%s\".\n", file_name ? file_name : "");
        return 0;
    }
    if (first < 0 || first >= count_) {
        std::fclose(f);
        sim_error("Starting index for .list file load is out of range of %s\n", display_name());
        return 0;
    }
    int n = 0;
    int64_t last = 0;
    std::string line;
    while (platform::read_line(f, line)) {
        int64_t a = 0;
        uint32_t v = 0;
        if (line.empty() || line[0] != '.' || !parse_uword_line(line, &a, &v))
            continue;
        // The sum is tested in 64 bits before it is narrowed to an int index.
        if (a + first > INT32_MAX || !write_lw(static_cast<int>(a + first), v))
            continue;
        last = a;
        ++n;
    }
    std::fclose(f);
    if (report) {
        // Based on the last line stored, not the highest address seen: first = 16 and a final
        // address of 5 print as 16:21.
        const int hi = static_cast<int>(first + last);
        sim_print("Loaded %d words from \"%s\", into %s[%d:%d] (%s[0x%X:0x%X])\n", n, file_name,
                  display_name(), first, hi, display_name(), static_cast<unsigned>(first),
                  static_cast<unsigned>(hi));
    }
    if (loaded)
        *loaded = n;
    return 1;
}

// The size is shown in MB or KB only when it divides evenly: 262144 entries of 32 bits give 1 MB,
// 1536 give 6 KB, and 100 give no size at all.
void Array::print() const
{
    const int64_t bytes = static_cast<int64_t>(count_) * words_per_entry_ * 4;
    std::string size_text;
    if (bytes > 0 && bytes % (1024 * 1024) == 0)
        size_text = sim_format(" (%d MB)", static_cast<int>(bytes / (1024 * 1024)));
    else if (bytes > 0 && bytes % 1024 == 0)
        size_text = sim_format(" (%d KB)", static_cast<int>(bytes / 1024));
    sim_print("%s:  array of %d %d-bit words%s;  %d words currently valid.\n", display_name(), count_, width_,
              size_text.c_str(), valid_count_);
}

// The order written here is the file format: rest_state() reads the name, width and count, and
// rest_fields() the other five numbers and the three vectors. Vector lengths are not stored
// separately, as they follow from the geometry.
int Array::save_state(FILE* f) const
{
    int ok = fwrite_str(name(), f);
    for (int32_t v :
         {width_, count_, words_per_entry_, validated_through_, valid_count_, bitmap_words_, alloc_mark_})
        ok &= put_word(f, v);
    for (uint32_t w : valid_bits_)
        ok &= put_word(f, static_cast<int32_t>(w));
    for (uint32_t w : written_bits_)
        ok &= put_word(f, static_cast<int32_t>(w));
    for (uint32_t w : words_)
        ok &= put_word(f, static_cast<int32_t>(w));
    return ok;
}

int Array::rest_state(FILE* f)
{
    char name[81];
    int32_t width = 0, count = 0;
    if (!fread_str(name, f, sizeof name) || !get_word(f, &width) || !get_word(f, &count))
        return 0;
    // The array must already have the saved geometry, since restoring never resizes it. Nothing is
    // changed before this test passes; an unnamed array matches only an empty name.
    const bool match = has_name_ ? (name_ == name && count == count_ && width == width_)
                                 : (name[0] == 0 && count == count_ && width == width_);
    if (!match) {
        sim_error("Restore file incompatible with current build configuration.\n");
        return 0;
    }
    return rest_fields(f);
}

// The five numbers are words per entry, validated-through mark, valid count, bitmap words and
// allocation mark, in that order. The valid count is taken from the file, not recounted from the
// bits.
int Array::rest_fields(FILE* f)
{
    before_write();
    int32_t v[5];
    for (int32_t& x : v)
        if (!get_word(f, &x))
            return 0;
    // The storage layout follows from the geometry; a record that disagrees
    // would read past the bit maps.
    if (v[0] != words_per_entry_ || v[3] != bitmap_words_) {
        sim_error("Restore file incompatible with current build configuration.\n");
        return 0;
    }
    validated_through_ = v[1];
    valid_count_ = v[2];
    alloc_mark_ = v[4];
    // The same order as in save_state(). If the file ends early, the marks and the words read so
    // far have already replaced the old ones, so after a 0 the contents are a mixture.
    for (auto* vec : {&valid_bits_, &written_bits_, &words_})
        for (uint32_t& w : *vec) {
            int32_t x = 0;
            if (!get_word(f, &x))
                return 0;
            w = static_cast<uint32_t>(x);
        }
    return 1;
}
