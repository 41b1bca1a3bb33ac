/*
 * Stores a large memory as fixed-size pages that are created when first written. An address is
 * checked against count_, passed through the optional bank-bit swap, and split into a page number
 * and an offset; the page, itself an Array, then does the access. The memory keeps what spans
 * pages: the count of valid words, the writer tags, the protected low region and the
 * expected-writes history. The bank functions at the end set the masks and shifts the swap uses,
 * and reset clears the swap, so they have to be called again after it. save_state and rest_state
 * share one fixed record order.
 */
#include "kernel/state/memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "kernel/kutil.h"
#include "kernel/messages.h"
#include "kernel/sim/schedule.h"
#include "kernel/state/kinds_io.h"

using kinds_io::get_word;
using kinds_io::put_word;

namespace {

int lowest_bit(uint32_t m)
{
    // The count-trailing-zeros builtin is undefined for 0, hence the separate -1.
    return m ? __builtin_ctz(m) : -1;
}

int highest_bit(uint32_t m)
{
    // For 0x180 there are 23 leading zeros, so the result is 31 - 23 = 8. Zero is kept from the
    // builtin, which is undefined for it.
    return m ? 31 - __builtin_clz(m) : -1;
}

// One bit alone, or it and the next bit.
bool one_or_two_adjacent(uint32_t m)
{
    // m must not be 0, since lo would be -1 and the shift undefined; both callers refuse 0 first.
    // With m = 0x180, lo is 7 and 3 << 7 matches; 0x280 has a gap and fails. The lo < 31 test
    // keeps a pair from running off the top of the word.
    const int lo = lowest_bit(m);
    return m == (1u << lo) || (lo < 31 && m == (3u << lo));
}

bool all_zero(const Data& d)
{
    const uint32_t* w = d.raw_words();
    for (int i = 0; i < d.word_count(); ++i)
        if (w[i])
            return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------- Memory_tag

const char* Memory_tag::tag_str(bool sram) const
{
    // Shared by every tag, so a caller that needs two texts at once must copy the first.
    static char buffer[200];
    const uint32_t writer = writer_word & 0xF;
    if (writer == 7) {
        std::snprintf(buffer, sizeof buffer, " (written at cycle %d; issued by CORE at cycle %d)",
                      write_cycle, issue_cycle);
        return buffer;
    }
    if (writer == 8) {
        std::snprintf(buffer, sizeof buffer, " (written at cycle %d; issued by PCI at cycle %d)", write_cycle,
                      issue_cycle);
        return buffer;
    }
    if (writer == 9) {
        std::snprintf(buffer, sizeof buffer, " (artificially written at cycle %d)", write_cycle);
        return buffer;
    }
    // Undoes the packing of Memory_tag::set. Engine 2, thread 1, command 1 and PC 5 pack to 0xA52:
    // the low three bits give 2, bits 4-5 give 1, bits 6-8 give 1, and the rest gives 5.
    const uint32_t command = (writer_word >> 6) & 7;
    const char* cmd = "";
    if (sram) {
        switch (command) {
        case 1: cmd = "SRAM_WRITE"; break;
        case 3: cmd = "SRAM_PUSH"; break;
        case 5: cmd = "SRAM_WRITE_UNLOCK"; break;
        case 6: cmd = "SRAM_BIT_WR"; break;
        default: sim_error("Should not get here in Memory_tag::tag_str()\n"); break;
        }
    } else {
        switch (command) {
        case 1: cmd = "SDRAM_WRITE"; break;
        case 3: cmd = "SDRAM_WR_FR_RFIFO"; break;
        default: sim_error("Should not get here in Memory_tag::tag_str()..\n"); break;
        }
    }
    // An unknown command has been reported by now and leaves cmd empty, but the text is still
    // built. The PC is cut to ten bits here, although set stores more.
    std::snprintf(buffer, sizeof buffer,
                  " (written at cycle %d; %s issued by Fbox/thread %d/%d at PC %d during cycle %d)",
                  write_cycle, cmd, static_cast<int>(writer_word & 7),
                  static_cast<int>((writer_word >> 4) & 3), static_cast<int>((writer_word >> 9) & 0x3FF),
                  issue_cycle);
    return buffer;
}

int Memory_tag::save_state(FILE* f) const
{
    return put_word(f, static_cast<int32_t>(writer_word)) & put_word(f, issue_cycle) &
           put_word(f, write_cycle);
}

int Memory_tag::rest_state(FILE* f)
{
    int32_t w = 0;
    if (!get_word(f, &w) || !get_word(f, &issue_cycle) || !get_word(f, &write_cycle))
        return 0;
    // The writer is taken over once all three words are in; the two cycles are read straight into
    // their fields, so a short read may already have changed them.
    writer_word = static_cast<uint32_t>(w);
    return 1;
}

// ---------------------------------------------------------------- Memory

Memory::Memory(Chip* chip, const char* name, int count, int width, int page_addr_width, int keep_tags)
    : Array(name, count, width, MEMORY, 1), chip_(chip)
{
    own_valid_rule_ = true;  // the bits and words live in pages
    if (!name) {
        sim_error("No name specified when creating array.\n");
        // With no entries, the range checks refuse every address, so the half-built memory has no
        // page that could be reached.
        count_ = 0;
        return;
    }
    if (count_ == 0)  // the geometry was refused and reported
        return;
    // Pages of 2^31 words and more cannot be addressed by an int.
    if (page_addr_width <= 0 || page_addr_width > 30) {
        sim_error("\"%s\" array creation attempted with invalid page_addr_width.\n", name);
        count_ = 0;
        return;
    }
    page_addr_width_ = page_addr_width;
    page_mask_ = (1 << page_addr_width) - 1;
    // Rounds up so a partly filled last page gets a slot: 1000 words in pages of 256 give (1000 +
    // 255) >> 8 = 4. The sum is 64-bit because a count near the int limit would overflow.
    page_count_ = static_cast<int>((static_cast<int64_t>(count) + page_mask_) >> page_addr_width);
    keep_tags_ = keep_tags != 0;
    try {
        // Makes empty slots only; the pages themselves wait for the first access that asks for
        // creation.
        pages_.resize(static_cast<std::size_t>(page_count_));
    } catch (const std::bad_alloc&) {
        sim_error("Array creation for \"%s\" failed.\n", name);
        count_ = 0;
        return;
    }
    reset();
}

Memory::~Memory() = default;

int Memory::pages_in_use() const
{
    int n = 0;
    for (const Page_slot& s : pages_)
        n += s.page ? 1 : 0;
    return n;
}

Array* Memory::make_page(Page_slot& slot)
{
    // Every page has the full size, even the last one when count_ is not a multiple of it. Range
    // checks against count_ therefore belong to the memory, as the page would accept offsets past
    // the end.
    slot.page = std::make_unique<Array>(nullptr, page_mask_ + 1, width_, ARRAY, 0);
    return slot.page.get();
}

// Swaps the physical and virtual bank bits and keeps the others. With masks 0x180 and 0x18 the
// shift is 4, and address 0x105 becomes 0x15: bit 8 moves down to bit 4 and the low 5 stays. Masks
// without a common bit make the swap its own inverse, so 0x15 gives 0x105 again.
int Memory::transpose_address(int address) const
{
    if (transpose_shift_ == 0)
        return address;
    const uint32_t a = static_cast<uint32_t>(address);
    const uint32_t t = ((a & phys_bank_mask_) >> transpose_shift_) |
                       ((a & virt_bank_mask_) << transpose_shift_) |
                       (a & ~phys_bank_mask_ & ~virt_bank_mask_);
    // When count_ is not a power of two, an address in range can swap to one past the end. It is
    // reported, and 0 is returned as the address.
    if (t >= static_cast<uint32_t>(count_)) {
        sim_error("Transposed memory address, %08X, is out of bounds of \"%s\" array.\n",
                  static_cast<unsigned>(address), display_name());
        return 0;
    }
    return static_cast<int>(t);
}

// Null has two meanings: an address out of range, which is reported and leaves *offset unset, or a
// page that does not exist while create is 0, which is silent. Callers that must tell them apart
// check the range themselves, as read does.
Array* Memory::page_for_address(int address, int* offset, int create)
{
    if (address < 0 || address >= count_) {
        sim_error("Memory address, %08X, is out of bounds of \"%s\" array.\n", static_cast<unsigned>(address),
                  display_name());
        return nullptr;
    }
    // With 8 page address bits, a swapped address of 0x345 is page 3, offset 0x45.
    const int t = transpose_address(address);
    *offset = t & page_mask_;
    Page_slot& slot = pages_[static_cast<std::size_t>(t >> page_addr_width_)];
    // The table is made even when create is 0, so a slot can have tags and no page. Its entries
    // start null and are filled by set_tag or rest_state.
    if (keep_tags_ && !slot.tags)
        slot.tags = std::make_unique<std::unique_ptr<Memory_tag>[]>(static_cast<std::size_t>(page_mask_ + 1));
    if (!slot.page && create)
        make_page(slot);
    return slot.page.get();
}

int Memory::bank_of_address(int address) const
{
    if (!phys_bank_mask_) {
        sim_error("Physical bank mask must be specified for %s\n", display_name());
        return 0;
    }
    // Works on the address as given, before any transpose. Mask 0x180 with shift 7 puts address
    // 0x105 in bank 2.
    return static_cast<int>((static_cast<uint32_t>(address) & phys_bank_mask_) >> phys_bank_shift_);
}

int Memory::valid_bit(int address, int change, int set)
{
    int off = 0;
    // Passing change as create means a mere query makes no page; a word on a missing page counts
    // as not valid.
    Array* p = page_for_address(address, &off, change);
    if (!p)
        return 0;
    const int before = p->valid_bit(off, 0, 0);
    const int after = p->valid_bit(off, change, set);
    // Adding the difference keeps the total right when the bit already had the requested value:
    // setting a set bit adds 0, clearing it adds -1.
    valid_count_ += after - before;
    return after;
}

int Memory::model_written_bit(int address, int change, int set)
{
    int off = 0;
    Array* p = page_for_address(address, &off, change);
    return p ? p->model_written_bit(off, change, set) : 0;
}

uint32_t* Memory::word_ptr(int address)
{
    // Checked here first so that a bad address gives this one report and not a second from
    // page_for_address.
    if (address < 0 || address >= count_) {
        sim_error("Address, %08X, is out of bounds of \"%s\" array.\n", static_cast<unsigned>(address),
                  display_name());
        return nullptr;
    }
    int off = 0;
    // Creates the page even if the caller only wants to look. The pointer goes stale at reset or
    // rest_state, which drop the pages, and writes through it bypass valid_count_ and the tags.
    Array* p = page_for_address(address, &off, 1);
    return p ? p->word_ptr(off) : nullptr;
}

void Memory::protection_notice(int address, bool zero) const
{
    // -1 means no protected region. Otherwise the bound is inclusive: with 0xFF, a write at 0xFF
    // is announced and one at 0x100 is not. The unsigned comparison makes a negative address
    // large, leaving it to the range check. The notice does not stop the write.
    if (validated_through_ == -1 ||
        static_cast<uint32_t>(address) > static_cast<uint32_t>(validated_through_))
        return;
    // Address 0 of the SRAM is cleared by the chip itself.
    if (name_ == "sram" && address == 0 && zero)
        return;
    sim_print("Write of memory, \"%s\" at address:  %08X is protected from write access.\n", display_name(),
              static_cast<unsigned>(address));
}

int Memory::write_lw(int address, uint32_t value, const Data* tag_source, int)
{
    protection_notice(address, value == 0);
    int off = 0;
    Array* p = page_for_address(address, &off, 1);
    if (!p)
        return 0;
    // Has to be asked before the page write, so that a word already valid is not counted twice.
    if (!p->valid_bit(off, 0, 0))
        ++valid_count_;
    if (keep_tags_)
        set_tag(address, tag_source);
    // The page gets no tag source because tags are kept by the memory, and it gets the full
    // address beside the offset, for its reports.
    return p->write_lw(off, value, nullptr, address);
}

int Memory::write(int address, const Data& value, const Data* tag_source, int)
{
    // Refused before the page lookup, so a value of the wrong width creates no page, tag or count.
    if (value.width() != width_) {
        sim_error("Data of bit width, %d, specified for write into array, \"%s\" with bit width, "
                  "%d\n",
                  value.width(), display_name(), width_);
        return 0;
    }
    protection_notice(address, all_zero(value));
    int off = 0;
    Array* p = page_for_address(address, &off, 1);
    if (!p)
        return 0;
    if (!p->valid_bit(off, 0, 0))
        ++valid_count_;
    if (keep_tags_)
        set_tag(address, tag_source);
    return p->write(off, value, nullptr, address);
}

int Memory::write_word(int address, uint32_t value, int word_number, const Data* tag_source)
{
    protection_notice(address, value == 0);
    int off = 0;
    Array* p = page_for_address(address, &off, 1);
    if (!p)
        return 0;
    if (keep_tags_)
        set_tag(address, tag_source);
    // Counted only once the word is really written, so a refused word
    // number leaves the count right.
    const int was_valid = p->valid_bit(off, 0, 0);
    const int r = p->set_entry_word(off, value, word_number);
    if (r && !was_valid)
        ++valid_count_;
    return r;
}

Data Memory::read(int address, int* status, int force, const char*, int)
{
    if (!status) {
        sim_error("NULL ptr for rtn status specified when performing read from \"%s\" array.\n",
                  display_name());
        return Data(width_ > 0 ? width_ : 1);
    }
    int off = 0;
    // Reading never creates a page. This call also reports a bad address, so the range test below
    // only has to set the status.
    Array* p = page_for_address(address, &off, 0);
    if (address < 0 || address >= count_) {
        *status = 0;
        return Data(width_ > 0 ? width_ : 1);
    }
    // force skips the valid test, but a page that was never made still has nothing to return and
    // falls through.
    if (p && (force || p->valid_bit(off, 0, 0)))
        return p->read(off, status, 1, display_name(), address);
    *status = 1;
    // Without force, uninitialised_read decides the status the caller sees; with force the status
    // stays 1.
    if (!force)
        *status = uninitialised_read(display_name(), address, width_, true);
    return Data(width_);
}

uint32_t Memory::read_lw(int address, int* status, int force, const char*, int)
{
    if (!status) {
        sim_error("NULL ptr for rtn status specified when performing read from \"%s\" array.\n",
                  display_name());
        return 0;
    }
    // One word cannot carry a wider entry, so such a memory has to be read through read.
    if (width_ > 32) {
        sim_error("Data greater than %d bits...cannot be returned by Memory::read_lw().\n", 32);
        *status = 0;
        return 0;
    }
    int off = 0;
    Array* p = page_for_address(address, &off, 0);
    if (address < 0 || address >= count_) {
        *status = 0;
        return 0;
    }
    if (p && (force || p->valid_bit(off, 0, 0))) {
        *status = 1;
        return *p->word_ptr(off);
    }
    *status = 1;
    if (!force)
        *status = uninitialised_read(display_name(), address, width_, true);
    return 0;
}

int Memory::write_untransposed(int address, const Data& value, const Data* tag_source)
{
    const int keep = transpose_shift_;
    // A shift of 0 makes transpose_address return its argument. The tag lookup inside write sees
    // the same 0, so data and tag land in the same place.
    transpose_shift_ = 0;
    const int r = write(address, value, tag_source);
    transpose_shift_ = keep;
    return r;
}

Data Memory::read_untransposed(int address, int* status, int force, const char* name)
{
    const int keep = transpose_shift_;
    transpose_shift_ = 0;
    Data r = read(address, status, force, name);
    transpose_shift_ = keep;
    return r;
}

// Drops pages and tags instead of clearing them, so the memory is back to using no pages and reads
// find nothing valid. Zeroing the masks also turns the transpose off and makes bank_of_address
// refuse until a bank mask is set again.
void Memory::reset()
{
    valid_count_ = 0;
    alloc_mark_ = 0;
    validated_through_ = -1;
    phys_bank_mask_ = virt_bank_mask_ = 0;
    transpose_shift_ = 0;
    for (Page_slot& s : pages_) {
        s.page.reset();
        s.tags.reset();
    }
    history_.clear();
}

bool Memory::zero_elements(int first, int count)
{
    // Comparing first with count_ - count avoids the overflow that first + count could give. Under
    // a transpose, neighbouring addresses need not be neighbours in a page, so runs cannot be
    // cleared in bulk.
    if (transpose_shift_ != 0 || first < 0 || count < 0 || first > count_ - count)
        return false;
    const int end = first + count;
    for (int a = first; a < end;) {
        int off = 0;
        Array* p = page_for_address(a, &off, 1);
        if (!p)
            return false;
        // The run stops at the page end or the range end. With 256-word pages, first 250 and count
        // 20 take 6 words, then 14 from the next page.
        const int n = std::min(page_mask_ + 1 - off, end - a);
        valid_count_ += p->zero_entries(off, n);
        a += n;
    }
    return true;
}

int Memory::load_binary(FILE* f, const char* file_name, int first)
{
    // Each loaded word takes the write_word path, so it is counted, checked for protection and,
    // where tags are kept, marked as an artificial write.
    return load_binary_words(f, file_name, first,
                             [this](int index, uint32_t v, int k) { return write_word(index, v, k) != 0; });
}

// The tag slot is the data word's own: the page and the offset both come
// from the transposed address, so two addresses never share a tag.
std::unique_ptr<Memory_tag>* Memory::tag_ptr(int address)
{
    if (!keep_tags_)
        return nullptr;
    if (address < 0 || address >= count_) {
        sim_error("Write address, %08X, is out of bounds of \"%s\" array.\n", static_cast<unsigned>(address),
                  display_name());
        return nullptr;
    }
    const int t = transpose_address(address);
    Page_slot& slot = pages_[static_cast<std::size_t>(t >> page_addr_width_)];
    // A tag table may exist without a page, since page_for_address can make it during a read; both
    // are required here.
    if (!slot.page || !slot.tags)
        return nullptr;
    return &slot.tags[static_cast<std::size_t>(t & page_mask_)];
}

void Memory::set_tag(int address, const Data* packet)
{
    if (!keep_tags_)
        return;
    int off = 0;
    // Creates the page first, because tag_ptr gives null for an address whose page does not exist.
    if (!page_for_address(address, &off, 1))
        return;
    std::unique_ptr<Memory_tag>* slot = tag_ptr(address);
    if (!slot)
        return;
    if (!*slot)
        *slot = std::make_unique<Memory_tag>();
    int32_t write_cycle = 0;
    // The cycle stays 0 when there is no scheduler or its core clock period is 0, which also
    // avoids a division by zero.
    if (sched && sched->core_clk_period)
        write_cycle = static_cast<int32_t>(sched->time() / sched->core_clk_period);
    if (!packet) {
        (*slot)->set(write_cycle, -1, 9, 0, 0);
        return;
    }
    const uint32_t tag = static_cast<uint32_t>(packet->extract_field_int(99, 68));
    int32_t issue = -1, pc = 0;
    // The hook is optional and may have touched its outputs before failing, so both are put back
    // to their defaults.
    if (!kind_hooks.meta_tag || !kind_hooks.meta_tag(chip_, tag, &issue, &pc)) {
        issue = -1;
        pc = 0;
    }
    const uint32_t thread = static_cast<uint32_t>(packet->extract_field_int(34, 33));
    const uint32_t engine = static_cast<uint32_t>(packet->extract_field_int(28, 26));
    // An engine field of 7 ends up in the low four bits of the writer word, where tag_str prints
    // it as CORE.
    const uint32_t command = static_cast<uint32_t>(packet->extract_field_int(25, 23));
    (*slot)->set(write_cycle, issue, (engine & ~0x30u) | (thread << 4), static_cast<uint32_t>(pc), command);
}

const char* Memory::tag_str(int address)
{
    // The range is tested before tag_ptr, which would report a bad address; here one just gives an
    // empty text.
    if (!keep_tags_ || address < 0 || address >= count_)
        return "";
    std::unique_ptr<Memory_tag>* slot = tag_ptr(address);
    if (!slot || !*slot)
        return "";
    return (*slot)->tag_str(width_ == 32);
}

int Memory::check_end_of_test()
{
    // An empty history switches the check off, rather than meaning that no write was expected.
    if (history_.empty())
        return 1;
    // For a flash the hook calls 16-bit, one history address stands for two entries: 3 excuses
    // entries 6 and 7.
    const bool pairs = name_ == "flash" && kind_hooks.flash_16bit && kind_hooks.flash_16bit(chip_);
    const int n = pairs ? count_ / 2 : count_;
    const bool sram = name_ == "sram";
    std::size_t h = 0;
    int clean = 1;
    auto check = [&](int a) {
        if (sram && a == 0)
            return;
        // A plain query, so pages never created count as not written and are not made by the
        // check.
        if (model_written_bit(a, 0, 0)) {
            sim_error("%s[ 0x%X ] was unexpectedly validated at end of test.\n", display_name(),
                      static_cast<unsigned>(a));
            clean = 0;
        }
    };
    // Walks addresses and history together, which needs the history ascending. With 2, 2, 5 the
    // first 2 excuses address 2, the second is skipped at address 3, and 5 waits for its turn.
    for (int a = 0; a < n; ++a) {
        // Entries below the address (repeats) cannot match any more.
        while (h < history_.size() && history_[h] < a)
            ++h;
        if (h < history_.size() && history_[h] == a) {
            ++h;
            continue;
        }
        if (pairs) {
            check(2 * a);
            check(2 * a + 1);
        } else {
            check(a);
        }
    }
    return clean;
}

void Memory::print() const
{
    // Widened before multiplying, as the byte size may exceed an int. 2097152 entries of one word
    // are 8388608 bytes, shown as 8 MB; a size that is not a whole number of KB is left out.
    const int64_t bytes = static_cast<int64_t>(count_) * words_per_entry_ * 4;
    std::string size_text;
    if (bytes > 0 && bytes % (1024 * 1024) == 0)
        size_text = sim_format(" (%d MB)", static_cast<int>(bytes / (1024 * 1024)));
    else if (bytes > 0 && bytes % 1024 == 0)
        size_text = sim_format(" (%d KB)", static_cast<int>(bytes / 1024));
    sim_print("%s:  memory array of %d %d-bit words%s;  %d words currently valid.\n", display_name(), count_,
              width_, size_text.c_str(), valid_count_);
}

int Memory::save_state(FILE* f) const
{
    int ok = fwrite_str(name(), f);
    // These fifteen words are read back by position as v[0] to v[14] in rest_state, so a change of
    // order or number must be made in both.
    for (int32_t v : {width_, count_, validated_through_, valid_count_, page_addr_width_, page_mask_,
                      page_count_, alloc_mark_, static_cast<int32_t>(phys_bank_mask_),
                      static_cast<int32_t>(virt_bank_mask_), transpose_shift_, phys_bank_shift_,
                      virt_bank_shift_, static_cast<int32_t>(keep_tags_ ? 1 : 0), pages_in_use()})
        ok &= put_word(f, v);
    for (int i = 0; i < page_count_; ++i) {
        const Page_slot& s = pages_[static_cast<std::size_t>(i)];
        if (!s.page)
            continue;
        // Missing pages are skipped, so each record starts with its page number; the reader knows
        // how many follow from the pages_in_use word.
        ok &= put_word(f, i);
        ok &= s.page->save_state(f);
        if (keep_tags_) {
            int tags = 0;
            // The tags are counted first because the reader needs their number ahead of the slot
            // and tag pairs.
            for (int k = 0; s.tags && k <= page_mask_; ++k)
                tags += s.tags[static_cast<std::size_t>(k)] ? 1 : 0;
            ok &= put_word(f, tags);
            for (int k = 0; s.tags && k <= page_mask_; ++k)
                if (s.tags[static_cast<std::size_t>(k)]) {
                    ok &= put_word(f, k);
                    ok &= s.tags[static_cast<std::size_t>(k)]->save_state(f);
                }
        }
    }
    ok &= put_word(f, static_cast<int32_t>(history_.size()));
    for (int32_t a : history_)
        ok &= put_word(f, a);
    return ok;
}

int Memory::rest_state(FILE* f)
{
    // Starts from an empty memory so that pages absent from the file do not survive. Even a
    // refused record therefore costs the old contents.
    reset();
    char name[81];
    int32_t v[15];
    if (!fread_str(name, f, sizeof name))
        return 0;
    for (int32_t& x : v)
        if (!get_word(f, &x))
            return 0;
    // The page layout is part of the build; a record of another layout
    // cannot be laid over this memory.
    if (name_ != name || v[0] != width_ || v[1] != count_ || v[13] != (keep_tags_ ? 1 : 0) ||
        v[4] != page_addr_width_ || v[6] != page_count_ || v[14] < 0 || v[14] > page_count_) {
        sim_error("Restore file incompatible with current build configuration.\n");
        return 0;
    }
    validated_through_ = v[2];
    valid_count_ = v[3];
    alloc_mark_ = v[7];
    phys_bank_mask_ = static_cast<uint32_t>(v[8]);
    virt_bank_mask_ = static_cast<uint32_t>(v[9]);
    transpose_shift_ = v[10];
    phys_bank_shift_ = v[11];
    virt_bank_shift_ = v[12];
    // Checked before any address is translated, since shifting a 32-bit word by 32 or more, or by
    // a negative amount, is undefined. The reset also removes the fields just taken over.
    if (transpose_shift_ < 0 || transpose_shift_ > 31 || phys_bank_shift_ < 0 || phys_bank_shift_ > 31 ||
        virt_bank_shift_ < 0 || virt_bank_shift_ > 31) {
        sim_error("Restore file incompatible with current build configuration.\n");
        reset();
        return 0;
    }
    // Failures from here on return 0 without a reset, leaving what was read so far; the caller
    // must not treat the memory as restored.
    for (int32_t i = 0; i < v[14]; ++i) {
        int32_t number = 0;
        if (!get_word(f, &number))
            return 0;
        if (number < 0 || number >= page_count_) {
            sim_error("Restore file incompatible with current build configuration.\n");
            return 0;
        }
        Page_slot& s = pages_[static_cast<std::size_t>(number)];
        Array* page = s.page ? s.page.get() : make_page(s);
        if (!page->rest_state(f))
            return 0;
        if (keep_tags_) {
            if (!s.tags)
                s.tags =
                    std::make_unique<std::unique_ptr<Memory_tag>[]>(static_cast<std::size_t>(page_mask_ + 1));
            int32_t tags = 0;
            if (!get_word(f, &tags))
                return 0;
            for (int32_t k = 0; k < tags; ++k) {
                int32_t slot = 0;
                if (!get_word(f, &slot))
                    return 0;
                // The slot indexes the tag table directly, so it must lie within the page.
                if (slot < 0 || slot > page_mask_) {
                    sim_error("Restore file incompatible with current build configuration.\n");
                    return 0;
                }
                auto tag = std::make_unique<Memory_tag>();
                if (!tag->rest_state(f))
                    return 0;
                s.tags[static_cast<std::size_t>(slot)] = std::move(tag);
            }
        }
    }
    int32_t hcount = 0;
    if (!get_word(f, &hcount))
        return 0;
    // Bounds the allocation below: a history of distinct addresses cannot be longer than the
    // memory.
    if (hcount < 0 || hcount > count_) {
        sim_error("Restore file incompatible with current build configuration.\n");
        return 0;
    }
    history_.resize(static_cast<std::size_t>(hcount));
    for (int32_t& a : history_)
        if (!get_word(f, &a))
            return 0;
    return 1;
}

// ---------------------------------------------------------------- bank bits

int set_phys_bank_bits(Memory* m, uint32_t mask)
{
    if (mask == 0) {
        sim_error("The value 0 was passed to set_phys_bank_bits()\n");
        return 0;
    }
    if (mask == m->phys_bank_mask_)
        return 1;
    if (lowest_bit(mask) >= 25) {
        sim_error("Physical bank bits are out of range for memory, %s\n", m->display_name());
        return 0;
    }
    if (!one_or_two_adjacent(mask)) {
        sim_error("Invalid physical bank bit specification in set_phys_bank_bits()\n");
        return 0;
    }
    m->phys_bank_mask_ = mask;
    // Mask and shift are stored together because bank_of_address uses both.
    m->phys_bank_shift_ = lowest_bit(mask);
    return 1;
}

int set_transpose_bits(Memory* m, uint32_t phys_mask, uint32_t virt_mask)
{
    // Equal masks leave nothing to swap; the call succeeds without changing a transpose set
    // earlier.
    if (phys_mask == virt_mask)
        return 1;
    if (phys_mask == 0 || virt_mask == 0) {
        sim_error("1 or more arguments of value 0 were passed to set_transpose_bits()\n");
        return 0;
    }
    const int plo = lowest_bit(phys_mask);
    const int vlo = lowest_bit(virt_mask);
    if (plo >= 25) {
        sim_error("Physical bank bits are out of range for memory, %s\n", m->display_name());
        return 0;
    }
    // The virtual bits must lie lower so that plo - vlo is positive; a shift of 0 means no
    // transpose.
    if (vlo >= plo) {
        sim_error("Virtual bank bits are >= physical bank bits for memory, %s\n", m->display_name());
        return 0;
    }
    if (!one_or_two_adjacent(phys_mask)) {
        sim_error("Invalid physical bank bit specification in set_transpose_bits()\n");
        return 0;
    }
    // Both masks must have the same shape once moved to bit 0: 0x180 >> 7 and 0x18 >> 3 are both
    // 3. This also holds the virtual mask to one bit or two adjacent ones.
    if ((virt_mask >> vlo) != (phys_mask >> plo)) {
        sim_error("Virtual bank bit specification is not consistent with physical, in "
                  "set_transpose_bits()\n");
        return 0;
    }
    // The memory must reach at least up to the highest physical bit: for 0x180 that is bit 8, so a
    // count of 255 is refused and 256 passes.
    if ((int64_t{1} << highest_bit(phys_mask)) - 1 >= m->count_) {
        sim_error("Specified physical bank bits, %6X, are larger than allocated sdram size, (%d, "
                  "words).\n",
                  phys_mask, m->count_);
        return 0;
    }
    // Stored only after all checks, so a refusal keeps the earlier setting. Words already written
    // are not moved, and an address whose swap changes will then reach a different word.
    m->phys_bank_mask_ = phys_mask;
    m->virt_bank_mask_ = virt_mask;
    m->phys_bank_shift_ = plo;
    m->virt_bank_shift_ = vlo;
    m->transpose_shift_ = plo - vlo;
    return 1;
}
