/*
 * Reads UOF object files and images and turns their object chunk into a Uof_object of strings,
 * initial memory, segments, images and pages. A chunk is found through the file's chunk table and
 * checked against its CRC-16, then Uof_parser decodes it with each table bounded by the chunk
 * size. The object keeps pointers into the chunk, so the chunk must outlive it, and code words may
 * be patched in place there. Values common to all engines are patched during the parse; imported
 * variables and engine-specific values are patched afterwards by uof_bind_import_var and
 * uof_fix_for_engine. Failures come back as UOF_ codes, null, -1 or an empty vector, and running
 * out of memory while a chunk is read or parsed is caught here.
 */
#include "chip/uof_reader.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include "chip/base/sim_params.h"
#include "chip/chip_util.h"
#include "chip/crc16.h"

namespace {

constexpr uint32_t MAGIC_1 = 0xC6C2;
constexpr uint32_t MAGIC_2 = 0xC3CC;
// These are record sizes in the stored format, used as strides. No struct is laid over the data:
// fields are picked out at byte offsets, so padding and host byte order do not matter.
constexpr size_t FILE_HEADER = 12;
constexpr size_t CHUNK_ENTRY = 20;
constexpr size_t OBJECT_HEADER = 20;
constexpr size_t OBJECT_ENTRY = 16;
constexpr size_t IMAGE_HEADER = 32;
constexpr size_t PAGE_DESCRIPTOR = 24;
constexpr size_t IMEM_ENTRY = 12;
constexpr size_t FIXUP_ENTRY = 28;
constexpr size_t IMPORT_ENTRY = 20;
constexpr size_t EXPORT_ENTRY = 12;
// Zero bytes kept behind the data that uof_read_chunk returns. The size it reports leaves them
// out, so the parser's bounds end before them.
constexpr size_t CHUNK_SPARE = 512;
// The low four bits are clear, leaving room for the stepping that uof_chip_id puts there.
constexpr uint32_t CHIP_PRODUCT_CODE = 0x00770000;

// Builds the value byte by byte, so p needs no alignment.
uint16_t le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
void put_le16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put_le32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Compares exactly eight bytes with no regard for a terminator, so id must supply at least eight,
// as "UOF_OBJS" does.
bool id_is(const uint8_t* p, const char* id)
{
    return std::memcmp(p, id, 8) == 0;
}

// ---- chunk tables --------------------------------------------------------------

struct Chunk_entry {
    uint32_t checksum = 0;
    // Signed as stored: readers refuse a negative offset, and chunk_table_end passes over it.
    int32_t offset = 0;
    uint32_t size = 0;
};

// An entry is an eight-byte id followed by three 32-bit words: checksum at 8, offset at 12 and
// size at 16, which makes the 20 bytes of CHUNK_ENTRY.
Chunk_entry decode_entry(const uint8_t* e)
{
    return {le32(e + 8), static_cast<int32_t>(le32(e + 12)), le32(e + 16)};
}

// The entry count is a signed 16-bit value at byte 10, so a stored 0x8000 or more reads as
// negative and is refused along with zero. After true the count lies in 1 to 32767 and callers can
// widen it without a sign check.
bool header_ok(const uint8_t* h, int16_t* entries)
{
    if (le32(h) != MAGIC_1 || le32(h + 4) != MAGIC_2)
        return false;
    *entries = static_cast<int16_t>(le16(h + 10));
    return *entries > 0;
}

// Finds the first chunk-table entry of id in an open file; false when the
// header is bad, the table ends early or there is no such entry.
bool find_file_entry(FILE* f, const char* id, Chunk_entry* found)
{
    uint8_t h[FILE_HEADER];
    int16_t entries = 0;
    if (!f || std::fseek(f, 0, SEEK_SET) != 0 || std::fread(h, 1, sizeof h, f) != sizeof h ||
        !header_ok(h, &entries))
        return false;
    // Reading the header left the file position at the first entry, so the table is walked with
    // plain successive reads.
    for (int16_t i = 0; i < entries; ++i) {
        uint8_t e[CHUNK_ENTRY];
        if (std::fread(e, 1, sizeof e, f) != sizeof e)
            return false;
        if (id_is(e, id)) {
            *found = decode_entry(e);
            return true;
        }
    }
    return false;
}

// Where a complete file or image ends: after its chunk table and after the
// data of its last chunk. Bytes beyond are not part of any UOF image.
uint64_t chunk_table_end(const uint8_t* table, int16_t entries)
{
    // Starts from the end of the table, so a table whose chunks are all empty still counts in
    // full. With two entries the table ends at 12 + 2 * 20 = 52; a chunk of 100 bytes at offset 52
    // then moves the end to 152. The sums are 64-bit because offset plus size can pass 32 bits.
    uint64_t end = FILE_HEADER + CHUNK_ENTRY * static_cast<uint64_t>(entries);
    for (int16_t i = 0; i < entries; ++i) {
        const Chunk_entry e = decode_entry(table + CHUNK_ENTRY * static_cast<size_t>(i));
        if (e.offset >= 0)
            end = std::max(end, static_cast<uint64_t>(e.offset) + e.size);
    }
    return end;
}

// True when nothing follows the last chunk of the open file.
bool file_ends_at_last_chunk(FILE* f)
{
    uint8_t h[FILE_HEADER];
    int16_t entries = 0;
    if (!f || std::fseek(f, 0, SEEK_SET) != 0 || std::fread(h, 1, sizeof h, f) != sizeof h ||
        !header_ok(h, &entries))
        return false;
    // The count is at most 32767, so this allocation stays under 656 KB whatever the header says.
    std::vector<uint8_t> table(CHUNK_ENTRY * static_cast<size_t>(entries));
    if (std::fread(table.data(), 1, table.size(), f) != table.size())
        return false;
    const long length = file_size(f);
    // The lengths must be equal, so a truncated file fails here as well as one with extra bytes.
    return length >= 0 && chunk_table_end(table.data(), entries) == static_cast<uint64_t>(length);
}

// Reads and checks the data of an entry into buf at data_at.
bool read_entry_data(FILE* f, const Chunk_entry& e, std::vector<uint8_t>& buf, size_t data_at, size_t spare)
{
    long length = file_size(f);
    // The size is checked against the file before anything is allocated.
    if (e.offset < 0 || length < 0 ||
        static_cast<uint64_t>(e.offset) + e.size > static_cast<uint64_t>(length))
        return false;
    // Leaves data_at zero bytes in front for a header the caller fills in, and spare zero bytes
    // behind. The allocation can throw bad_alloc, which both callers catch.
    buf.assign(data_at + e.size + spare, 0);
    if (std::fseek(f, e.offset, SEEK_SET) != 0 || std::fread(buf.data() + data_at, 1, e.size, f) != e.size)
        return false;
    // The checksum covers only the chunk's own data, not the room in front or behind.
    return crc16_buffer(buf.data() + data_at, e.size) == e.checksum;
}

// ---- the parser ------------------------------------------------------------------

std::string lower_copy(const char* s)
{
    std::string r(s ? s : "");
    for (char& c : r)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// Anything may follow the prefix, so "__chip_id" also accepts longer names that begin with it. A
// null s, as uof_string gives for a bad offset, never matches.
bool starts_with(const char* s, const char* prefix)
{
    return s && std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// Compares a stored name with a wanted one; folded, the wanted name is
// taken in lower case and so is the stored one (the caller's text is not
// changed). A missing stored name never matches.
bool name_matches(const char* stored, const char* wanted, bool fold)
{
    if (!stored || !wanted)
        return false;
    // The unfolded comparison is exact, so a caller that lower-cases only the wanted name matches
    // only names stored in lower case.
    if (!fold)
        return std::strcmp(stored, wanted) == 0;
    return lower_copy(stored) == lower_copy(wanted);
}

uint32_t chip_revision()
{
    return uof_chip_id() & 0xF;
}

}  // namespace

// The whole parse of one chunk, every read bounded by the chunk.
class Uof_parser {
public:
    // Takes the chunk pointer and size as they are now, so both must be set in the object before
    // the parser is made.
    explicit Uof_parser(Uof_object& o) : o_(o), base_(o.chunk), size_(o.chunk_size) {}

    int parse(int copy);

private:
    // Offsets and counts come from 32-bit fields and are widened before they are added or
    // multiplied, so the sum cannot wrap. A zero length at the very end of the chunk fits.
    bool fits(uint64_t offset, uint64_t length) const { return offset + length <= size_; }
    // Does no check of its own: the range must have passed fits first.
    const uint8_t* at(uint64_t offset) const { return base_ + offset; }
    // -1 stands for no name; any other name is an offset into the string table. The table must
    // therefore be read before any record that carries a name.
    bool name_ok(int32_t name) const { return name == -1 || (name >= 0 && name < o_.strings.size); }

    // Offset of the first object-table entry of id, or -1.
    int64_t find_item(const char* id) const;
    // Each of these readers treats a missing item as success and leaves its part of the object
    // untouched.
    int read_strings();
    int read_imem();
    int read_segments();
    int read_gtid();
    int read_images(int copy);
    int read_page(const uint8_t* descriptor, Uof_page& page, int copy);
    int check_shared_fixups() const;
    void write_initial_memory() const;

    Uof_object& o_;
    // Not const, because pages that keep their words in the chunk are patched through it.
    uint8_t* base_;
    uint64_t size_;
    int16_t items_ = 0;
};

// Returns the 32-bit offset widened to 64 bits, so offsets from 0x80000000 up stay positive and
// cannot be confused with -1. The offset is not checked here. The object table itself was bounded
// in parse, so the loop needs no check.
int64_t Uof_parser::find_item(const char* id) const
{
    for (int16_t i = 0; i < items_; ++i) {
        const uint8_t* e = at(OBJECT_HEADER + OBJECT_ENTRY * static_cast<uint64_t>(i));
        if (id_is(e, id))
            return le32(e + 8);
    }
    return -1;
}

// The item is a 32-bit byte count followed by the names. Testing only the last byte for a
// terminator is enough: a name starting anywhere in the table ends there at the latest.
int Uof_parser::read_strings()
{
    int64_t item = find_item("UOF_STRT");
    if (item < 0)
        return UOF_OK;
    if (!fits(static_cast<uint64_t>(item), 4))
        return UOF_BAD_CONTENT;
    uint32_t n = le32(at(static_cast<uint64_t>(item)));
    uint64_t first = static_cast<uint64_t>(item) + 4;
    // Names are stored as int32_t offsets, so the table may not grow past what they can reach.
    if (n > INT32_MAX || !fits(first, n))
        return UOF_BAD_CONTENT;
    // Every name must end inside the table.
    if (n > 0 && *at(first + n - 1) != '\0')
        return UOF_BAD_CONTENT;
    o_.strings.base = reinterpret_cast<const char*>(at(first));
    o_.strings.size = static_cast<int32_t>(n);
    return UOF_OK;
}

// The item is a count followed by 12-byte entries: memory type at 0, word count at 2, target
// address at 4 and the data's chunk offset at 8.
int Uof_parser::read_imem()
{
    int64_t item = find_item("UOF_IMEM");
    if (item < 0)
        return UOF_OK;
    if (!fits(static_cast<uint64_t>(item), 4))
        return UOF_BAD_CONTENT;
    uint32_t count = le32(at(static_cast<uint64_t>(item)));
    uint64_t first = static_cast<uint64_t>(item) + 4;
    if (!fits(first, static_cast<uint64_t>(count) * IMEM_ENTRY))
        return UOF_BAD_CONTENT;
    // Comes after the bounds check, so a false count cannot ask for more entries than the chunk
    // can hold.
    o_.imem.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = at(first + IMEM_ENTRY * i);
        Uof_imem_entry m;
        m.type = e[0];
        m.words = static_cast<int16_t>(le16(e + 2));
        m.address = le32(e + 4);
        m.data_offset = le32(e + 8);
        // Accepts only the three memory types that uof_write_initial_memory knows. One word at
        // 0xFFFFFFFF passes the address test and two do not, so adding the word index later cannot
        // wrap.
        if (m.type > 2 || m.words < 0 || !fits(m.data_offset, 4ull * static_cast<uint64_t>(m.words)) ||
            static_cast<uint64_t>(m.address) + static_cast<uint64_t>(m.words) > 0x100000000ull)
            return UOF_BAD_CONTENT;
        o_.imem.push_back(m);
    }
    return UOF_OK;
}

int Uof_parser::read_segments()
{
    int64_t item = find_item("UOF_MSEG");
    if (item < 0)
        return UOF_OK;
    if (!fits(static_cast<uint64_t>(item), 4 + 24))
        return UOF_BAD_CONTENT;
    // The six words start four bytes into the item; those first four bytes are required to be
    // present but are not read.
    for (int i = 0; i < 6; ++i)
        o_.segments[static_cast<size_t>(i)] = le32(at(static_cast<uint64_t>(item) + 4 + 4 * i));
    o_.has_segments = true;
    return UOF_OK;
}

// Walks the table itself instead of using find_item because it also needs the item size, stored at
// byte 12 of the entry. The data is not copied: gtid points into the chunk.
int Uof_parser::read_gtid()
{
    for (int16_t i = 0; i < items_; ++i) {
        const uint8_t* e = at(OBJECT_HEADER + OBJECT_ENTRY * static_cast<uint64_t>(i));
        if (!id_is(e, "UOF_GTID"))
            continue;
        uint32_t offset = le32(e + 8), size = le32(e + 12);
        if (!fits(offset, size))
            return UOF_BAD_CONTENT;
        o_.gtid = at(offset);
        o_.gtid_size = size;
        return UOF_OK;
    }
    return UOF_OK;
}

// Fills a page from its 24-byte descriptor, which holds the chunk offsets of four tables: fix-ups
// at 8, imports at 12, code words at 16 and exports at 20. The first three record tables follow
// one pattern: check the count field, check the whole table, then size the vector, so no count is
// trusted before it is bounded.
int Uof_parser::read_page(const uint8_t* d, Uof_page& page, int copy)
{
    const uint64_t fixup_at = le32(d + 8), import_at = le32(d + 12), word_at = le32(d + 16),
                   export_at = le32(d + 20);

    if (!fits(fixup_at, 4))
        return UOF_BAD_CONTENT;
    uint32_t n = le32(at(fixup_at));
    if (!fits(fixup_at + 4, static_cast<uint64_t>(n) * FIXUP_ENTRY))
        return UOF_BAD_CONTENT;
    page.fixups.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* e = at(fixup_at + 4 + FIXUP_ENTRY * i);
        Uof_fixup& f = page.fixups[i];
        f.name = static_cast<int32_t>(le32(e));
        f.kind = e[4];
        f.address = le32(e + 8);
        f.value = le32(e + 12);
        // Kept as raw bytes; uof_apply_fields reads them as groups of high bit, low bit and shift.
        std::memcpy(f.fields.data(), e + 16, f.fields.size());
        if (!name_ok(f.name))
            return UOF_BAD_CONTENT;
    }

    if (!fits(import_at, 4))
        return UOF_BAD_CONTENT;
    n = le32(at(import_at));
    if (!fits(import_at + 4, static_cast<uint64_t>(n) * IMPORT_ENTRY))
        return UOF_BAD_CONTENT;
    page.imports.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* e = at(import_at + 4 + IMPORT_ENTRY * i);
        Uof_import& m = page.imports[i];
        m.name = static_cast<int32_t>(le32(e));
        m.address = le32(e + 4);
        std::memcpy(m.fields.data(), e + 8, m.fields.size());
        if (!name_ok(m.name))
            return UOF_BAD_CONTENT;
    }

    if (!fits(export_at, 4))
        return UOF_BAD_CONTENT;
    n = le32(at(export_at));
    if (!fits(export_at + 4, static_cast<uint64_t>(n) * EXPORT_ENTRY))
        return UOF_BAD_CONTENT;
    page.exports.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* e = at(export_at + 4 + EXPORT_ENTRY * i);
        Uof_export_entry& x = page.exports[i];
        x.name = static_cast<int32_t>(le32(e));
        x.address = le16(e + 4);
        x.threads = e[6];
        x.kind = e[7];
        x.in_words = le16(e + 8);
        x.out_words = le16(e + 10);
        if (!name_ok(x.name))
            return UOF_BAD_CONTENT;
    }

    // The word table begins with two counts, one for each half of the control store, and the words
    // of both halves follow without a gap.
    if (!fits(word_at, 8))
        return UOF_BAD_CONTENT;
    page.low_count = le32(at(word_at));
    page.high_count = le32(at(word_at + 4));
    // Each half of the control store holds 1024 words.
    if (page.low_count > UOF_USTORE_HALF || page.high_count > UOF_USTORE_HALF ||
        !fits(word_at + 8, 4ull * page.word_count()))
        return UOF_BAD_CONTENT;
    uint8_t* words = base_ + word_at + 8;
    // Only a page that has something to patch gets its own words; the others share the chunk even
    // when copy is set. With copy zero all patches go into the chunk itself, so its data may no
    // longer match its stored checksum.
    if (copy && (!page.fixups.empty() || !page.imports.empty())) {
        page.own_words_.assign(words, words + 4ull * page.word_count());
        page.words_ = page.own_words_.data();
    } else {
        page.words_ = words;
    }
    return UOF_OK;
}

// Collects the images in table order and stops quietly at UOF_MAX_IMAGES; further images are
// ignored, not reported.
int Uof_parser::read_images(int copy)
{
    for (int16_t i = 0; i < items_ && o_.images.size() < UOF_MAX_IMAGES; ++i) {
        const uint8_t* e = at(OBJECT_HEADER + OBJECT_ENTRY * static_cast<uint64_t>(i));
        if (!id_is(e, "UOF_IMAG"))
            continue;
        // The image header is 32 bytes, with the name at 0, fill word at 4, engine word at 24 and
        // page count at 30. The page descriptors follow it directly.
        uint64_t h = le32(e + 8);
        if (!fits(h, IMAGE_HEADER))
            return UOF_BAD_CONTENT;
        Uof_image image;
        image.name = static_cast<int32_t>(le32(at(h)));
        image.fill_word = le32(at(h + 4));
        image.engine_word = le16(at(h + 24));
        int16_t pages = static_cast<int16_t>(le16(at(h + 30)));
        if (!name_ok(image.name) || pages < 0 ||
            !fits(h + IMAGE_HEADER, PAGE_DESCRIPTOR * static_cast<uint64_t>(pages)))
            return UOF_BAD_CONTENT;
        image.pages.resize(static_cast<size_t>(pages));
        for (int16_t p = 0; p < pages; ++p) {
            int r = read_page(at(h + IMAGE_HEADER + PAGE_DESCRIPTOR * static_cast<uint64_t>(p)),
                              image.pages[static_cast<size_t>(p)], copy);
            if (r != UOF_OK)
                return r;
        }
        // Moved in, not copied, because a page's words_ may point into that page's own_words_
        // buffer.
        o_.images.push_back(std::move(image));
    }
    return UOF_OK;
}

// The shared fix-ups must all land inside their pages; checked before the
// chip is touched, so that a refused object leaves no trace there.
int Uof_parser::check_shared_fixups() const
{
    // Selects the same entries as uof_fix_shared: fix-ups of kind 0 and imports named for the chip
    // revision or id. The two must stay in step, or the patching could fail after initial memory
    // has been written. Only the low 16 bits of an address are used to find its word.
    for (const Uof_image& image : o_.images) {
        for (const Uof_page& page : image.pages) {
            for (const Uof_fixup& f : page.fixups)
                if (f.kind == 0 && page.index_of(f.address & 0xFFFF) < 0)
                    return UOF_FAILED;
            for (const Uof_import& m : page.imports) {
                const char* name = uof_string(o_.strings, m.name);
                if ((starts_with(name, "__chip_revision") || starts_with(name, "__chip_id")) &&
                    page.index_of(m.address & 0xFFFF) < 0)
                    return UOF_FAILED;
            }
        }
    }
    return UOF_OK;
}

void Uof_parser::write_initial_memory() const
{
    uof_write_initial_memory(&o_);
}

void uof_write_initial_memory(const Uof_object* object)
{
    if (!object || !object->chunk)
        return;
    // The entries' data were found inside the chunk when it was read.
    for (const Uof_imem_entry& m : object->imem) {
        const uint8_t* data = object->chunk + m.data_offset;
        for (int32_t k = 0; k < m.words; ++k) {
            uint32_t word = le32(data + 4 * k);
            // Advances by one for each 32-bit word: three words at 0x100 go to 0x100, 0x101 and
            // 0x102. read_imem has made sure that the sum does not wrap.
            uint32_t address = m.address + static_cast<uint32_t>(k);
            // Failed writes are not fatal here: the chip may lack a memory.
            switch (m.type) {
            case 0: xactio_fast_write_word(XACT_SRAM, word, address); break;
            // The linker numbers SDRAM variables in 4-byte words, as this
            // layer does: word k lands in byte (address + k) * 4 of SDRAM,
            // which is where the microcode's quadword references point.
            case 1: xactio_fast_write_word(XACT_SDRAM, word, address); break;
            case 2: xactio_fast_write_word(XACT_SCRATCH, word, address); break;
            default: break;
            }
        }
    }
}

// Reads and checks everything first, then writes memory, then patches the words. After an error
// the object may be partly filled, so the loaders in this code discard it.
int Uof_parser::parse(int copy)
{
    if (!base_ || size_ < OBJECT_HEADER)
        return UOF_BAD_CONTENT;
    // Revisions are unsigned 16-bit: 0xFFFF is the open top of the range.
    o_.min_revision = le16(at(4));
    o_.max_revision = le16(at(6));
    items_ = static_cast<int16_t>(le16(at(10)));
    // Bounds the object table once; find_item and the other table walks rely on it.
    if (items_ < 0 || !fits(OBJECT_HEADER, OBJECT_ENTRY * static_cast<uint64_t>(items_)))
        return UOF_BAD_CONTENT;

    int r;
    // The strings must come first because read_images checks names against them. The first failure
    // ends the chain and becomes the result.
    if ((r = read_strings()) != UOF_OK || (r = read_imem()) != UOF_OK || (r = read_segments()) != UOF_OK ||
        (r = read_gtid()) != UOF_OK || (r = read_images(copy)) != UOF_OK)
        return r;

    // The revision range is inclusive and is tested only when the object has images. The chip's
    // revision lies in 0 to 15, so a minimum of 16 or more refuses every chip.
    if (!o_.images.empty()) {
        uint32_t rev = chip_revision();
        if (rev < o_.min_revision || rev > o_.max_revision)
            return UOF_BAD_REVISION;
    }
    if ((r = check_shared_fixups()) != UOF_OK)
        return r;

    // When the write is deferred, the object's holder does it later through
    // uof_write_initial_memory.
    if (!o_.defer_initial_memory)
        write_initial_memory();

    // Bit e of an image's engine word claims engine e, and the first image that claims it wins.
    // With engine words 0x03 and 0x06, engines 0 and 1 get image 0 and engine 2 gets image 1,
    // although image 1 also claims engine 1. An engine nobody claims keeps its initial entry.
    for (int e = 0; e < UOF_ENGINES; ++e) {
        for (size_t i = 0; i < o_.images.size(); ++i) {
            if (o_.images[i].engine_word >> e & 1) {
                o_.engine_image[static_cast<size_t>(e)] = static_cast<int>(i);
                break;
            }
        }
    }
    // Only values that are the same for every engine go in here. Those that depend on the engine
    // number wait for uof_fix_for_engine.
    for (Uof_image& image : o_.images)
        for (Uof_page& page : image.pages)
            if (uof_fix_shared(o_.strings, page) != UOF_OK)
                return UOF_FAILED;
    // Records what the caller asked for, even if no page needed words of its own.
    o_.copied_words = copy != 0;
    return UOF_OK;
}

// ---- pages ---------------------------------------------------------------------------

uint32_t Uof_page::word(uint32_t i) const
{
    // The index is a position in the packed word table, not a control store address. It must come
    // from index_of or be below word_count, since nothing is checked here.
    return le32(words_ + 4ull * i);
}

void Uof_page::set_word(uint32_t i, uint32_t value)
{
    put_le32(words_ + 4ull * i, value);
}

// Maps a control store address to its place in the packed table, or -1 when the page has no such
// word. With a low_count of 100, address 99 gives 99 and address 100 gives -1, while address 1030
// is the seventh word of the upper half and gives 100 + 6 = 106, provided high_count is at least
// 7.
int64_t Uof_page::index_of(uint32_t address) const
{
    if (address < UOF_USTORE_HALF)
        return address < low_count ? static_cast<int64_t>(address) : -1;
    uint64_t i = static_cast<uint64_t>(low_count) + (address - UOF_USTORE_HALF);
    return i < word_count() ? static_cast<int64_t>(i) : -1;
}

// ---- objects -------------------------------------------------------------------------

Uof_object* uof_new_object()
{
    Uof_object* o = new (std::nothrow) Uof_object;
    return o;
}

uint32_t uof_chip_id()
{
    // Steppings above 15 are held at 15 so that they stay within the four revision bits. Stepping
    // 3 gives 0x00770003.
    uint32_t rev = sim_params.major_stepping > 15 ? 15 : sim_params.major_stepping;
    return CHIP_PRODUCT_CODE | rev;
}

// The chunk and its size must be set first. Run it once per object: images and initial-memory
// entries are appended, so a second parse would add them again.
int uof_parse_object(Uof_object* object, int copy)
{
    if (!object || !object->chunk)
        return UOF_NO_OBJECT;
    try {
        Uof_parser parser(*object);
        return parser.parse(copy);
    } catch (const std::bad_alloc&) {
        // The tables are held in vectors, whose allocation failures arrive as exceptions and are
        // turned into a code here.
        return UOF_NO_MEMORY;
    }
}

// The returned vector is longer than the chunk by CHUNK_SPARE, so take the length from size, not
// from the vector. Even an empty chunk gives a vector that is not empty, which leaves empty to
// mean failure. The file stays open, and its position on entry does not matter.
std::vector<uint8_t> uof_read_chunk(FILE* f, const char* id, uint32_t* size)
{
    Chunk_entry e;
    std::vector<uint8_t> buf;
    if (!id || !find_file_entry(f, id, &e))
        return {};
    try {
        if (!read_entry_data(f, e, buf, 0, CHUNK_SPARE))
            return {};
    } catch (const std::bad_alloc&) {
        return {};
    }
    if (size)
        *size = e.size;
    return buf;
}

// Builds a complete file image that holds just this chunk: 12 bytes of header, one 20-byte entry,
// then the data at offset 32. It ends exactly at its last chunk, as uof_load_object_from_image
// demands.
std::vector<uint8_t> uof_read_chunk_image(FILE* f, const char* id)
{
    Chunk_entry e;
    std::vector<uint8_t> buf;
    constexpr size_t data_at = FILE_HEADER + CHUNK_ENTRY;
    if (!id || !find_file_entry(f, id, &e))
        return {};
    try {
        if (!read_entry_data(f, e, buf, data_at, 0))
            return {};
    } catch (const std::bad_alloc&) {
        return {};
    }
    put_le32(buf.data(), MAGIC_1);
    put_le32(buf.data() + 4, MAGIC_2);
    put_le16(buf.data() + 8, 1);
    // Bytes 10 and 11 are the entry count that header_ok reads.
    put_le16(buf.data() + 10, 1);
    std::memcpy(buf.data() + FILE_HEADER, id, 8);
    // The checksum covers the data alone, so it carries over unchanged; the offset is rewritten
    // because the data has moved.
    put_le32(buf.data() + FILE_HEADER + 8, e.checksum);
    put_le32(buf.data() + FILE_HEADER + 12, static_cast<uint32_t>(data_at));
    put_le32(buf.data() + FILE_HEADER + 16, e.size);
    return buf;
}

// Returns a pointer into the caller's image, not a copy. The first entry with the id decides: if
// its range or checksum is bad the result is null, and later entries are not tried.
uint8_t* uof_find_image_chunk(uint8_t* image, size_t length, const char* id, uint32_t* size)
{
    int16_t entries = 0;
    if (!image || !id || length < FILE_HEADER || !header_ok(image, &entries))
        return nullptr;
    for (int16_t i = 0; i < entries; ++i) {
        uint64_t at = FILE_HEADER + CHUNK_ENTRY * static_cast<uint64_t>(i);
        // The table is bounded entry by entry as it is walked, so an entry beyond the match may
        // still lie outside the image.
        if (at + CHUNK_ENTRY > length)
            return nullptr;
        if (!id_is(image + at, id))
            continue;
        Chunk_entry e = decode_entry(image + at);
        if (e.offset < 0 || static_cast<uint64_t>(e.offset) + e.size > length ||
            crc16_buffer(image + e.offset, e.size) != e.checksum)
            return nullptr;
        if (size)
            *size = e.size;
        return image + e.offset;
    }
    return nullptr;
}

// On success the caller owns the object in out; once the arguments are accepted, every failure
// leaves it null. With write_memory false the chip's memories are left alone and the caller must
// write them later.
int uof_read_object_file(Uof_object** out, const char* path, bool write_memory)
{
    if (!out || !path)
        return UOF_BAD_ARGUMENT;
    *out = nullptr;
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return UOF_BAD_FILE;
    if (!file_ends_at_last_chunk(f)) {
        std::fclose(f);
        return UOF_BAD_FILE;
    }
    // The unique_ptr frees the object on each failing return below, until release hands it over.
    std::unique_ptr<Uof_object> o(uof_new_object());
    if (!o) {
        std::fclose(f);
        return UOF_NO_MEMORY;
    }
    uint32_t size = 0;
    o->owned_chunk = uof_read_chunk(f, "UOF_OBJS", &size);
    std::fclose(f);
    if (o->owned_chunk.empty())
        return UOF_BAD_FILE;
    // The object points into its own vector, so owned_chunk must not be resized or replaced while
    // the object is in use.
    o->chunk = o->owned_chunk.data();
    o->chunk_size = size;
    o->owns_chunk = true;
    o->defer_initial_memory = !write_memory;
    // No copy is needed: the object owns the chunk, so patching it in place changes nobody else's
    // data.
    int r = uof_parse_object(o.get(), 0);
    if (r != UOF_OK)
        return r;
    *out = o.release();
    return UOF_OK;
}

// The object points into the caller's image, which must stay alive as long as the object does.
// With copy zero the fix-ups are written into that image; with copy set, the pages that need
// patching get words of their own.
int uof_load_object_from_image(Uof_object** out, uint8_t* image, size_t length, int copy)
{
    if (!out || !image || length < 24)
        return UOF_BAD_ARGUMENT;
    *out = nullptr;
    std::unique_ptr<Uof_object> o(uof_new_object());
    if (!o)
        return UOF_NO_MEMORY;
    uint32_t size = 0;
    o->chunk = uof_find_image_chunk(image, length, "UOF_OBJS", &size);
    if (!o->chunk)
        return UOF_BAD_CONTENT;
    // The chunk was found, so the header and the table up to it are sound.
    int16_t entries = 0;
    header_ok(image, &entries);
    // The search stopped at the matching entry, so the whole table is bounded here before
    // chunk_table_end reads it. The image must then end exactly where its last chunk does.
    if (FILE_HEADER + CHUNK_ENTRY * static_cast<uint64_t>(entries) > length ||
        chunk_table_end(image + FILE_HEADER, entries) != length)
        return UOF_BAD_CONTENT;
    o->chunk_size = size;
    int r = uof_parse_object(o.get(), copy);
    if (r != UOF_OK)
        return r;
    *out = o.release();
    return UOF_OK;
}

// Keeps only the object chunk, repacked as a small image of its own; other chunks in the file are
// dropped. A file that cannot be opened leaves image as it was, while one that fails a later check
// leaves it empty.
int uof_read_file_image(const char* path, std::vector<uint8_t>* image)
{
    if (!path || !image)
        return UOF_BAD_ARGUMENT;
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return UOF_BAD_FILE;
    if (!file_ends_at_last_chunk(f)) {
        std::fclose(f);
        image->clear();
        return UOF_BAD_FILE;
    }
    *image = uof_read_chunk_image(f, "UOF_OBJS");
    std::fclose(f);
    return image->empty() ? UOF_BAD_FILE : UOF_OK;
}

// An object without a chunk is refused and not deleted, so it remains the caller's.
int uof_free_object(Uof_object* object)
{
    if (!object || !object->chunk)
        return UOF_NO_OBJECT;
    delete object;
    return UOF_OK;
}

// ---- strings and look-ups -------------------------------------------------------------

const char* uof_string(const Uof_string_table& strings, int32_t offset)
{
    // The three results differ: -1 gives an empty name, an offset outside the table gives null,
    // and anything else points into the table, where read_strings has ensured a terminator. The
    // pointer lives only as long as the chunk.
    if (offset == -1)
        return "";
    if (offset < 0 || offset >= strings.size || !strings.base)
        return nullptr;
    return strings.base + offset;
}

namespace {

bool usable(const Uof_object* o)
{
    return o && o->chunk;
}

const Uof_image* find_image(const Uof_object* o, const char* name, bool fold)
{
    if (!usable(o) || !name)
        return nullptr;
    for (const Uof_image& image : o->images)
        if (name_matches(uof_string(o->strings, image.name), name, fold))
            return &image;
    return nullptr;
}

// Accepts a null image, so the result of find_image can be passed straight in. All pages are
// searched in order and the first match is returned.
const Uof_export_entry* find_export(const Uof_object* o, const Uof_image* image, const char* func, bool fold)
{
    if (!image || !func)
        return nullptr;
    for (const Uof_page& page : image->pages)
        for (const Uof_export_entry& x : page.exports)
            if (name_matches(uof_string(o->strings, x.name), func, fold))
                return &x;
    return nullptr;
}

}  // namespace

const Uof_image* uof_find_image(const Uof_object* object, const char* name)
{
    return find_image(object, name, false);
}

// Writes value into every word of the image that imports the variable. The image name is compared
// without regard to case, but the variable name is lower-cased and compared with stored names as
// they are, so "Foo" binds an import stored as "foo" and not one stored as "Foo".
int uof_bind_import_var(Uof_object* object, const char* image_name, const char* var_name, uint32_t value)
{
    if (!usable(object))
        return UOF_NO_OBJECT;
    if (!image_name || !var_name)
        return UOF_BAD_ARGUMENT;
    const Uof_image* found = find_image(object, image_name, true);
    if (!found)
        return UOF_NO_IMAGE;
    // find_image returns a const pointer; its index in the vector gives the same image with write
    // access.
    Uof_image& image = object->images[static_cast<size_t>(found - object->images.data())];
    std::string wanted = lower_copy(var_name);
    // Every entry is checked before any word changes.
    int matches = 0;
    for (Uof_page& page : image.pages)
        for (const Uof_import& m : page.imports)
            if (name_matches(uof_string(object->strings, m.name), wanted.c_str(), false)) {
                if (page.index_of(m.address & 0xFFFF) < 0)
                    return UOF_BAD_CONTENT;
                ++matches;
            }
    if (matches == 0)
        return UOF_NO_IMPORT;
    for (Uof_page& page : image.pages)
        for (const Uof_import& m : page.imports)
            if (name_matches(uof_string(object->strings, m.name), wanted.c_str(), false)) {
                // The first pass matched the same entries and found all their words, so index_of
                // cannot give -1 here.
                uint32_t i = static_cast<uint32_t>(page.index_of(m.address & 0xFFFF));
                page.set_word(i, uof_apply_fields(page.word(i), m.fields, value));
            }
    return UOF_OK;
}

const Uof_export_entry* uof_find_export_func(const Uof_object* object, const char* image_name,
                                             const char* func_name)
{
    return find_export(object, find_image(object, image_name, false), func_name, false);
}

// Searches the images in order and reports the first export of that name, compared exactly. The
// name in out points into the string table and is valid only while the chunk is.
int uof_get_export_func(const Uof_object* object, const char* func_name, Uof_export_func* out)
{
    if (!usable(object) || !func_name || !out)
        return UOF_BAD_ARGUMENT;
    for (const Uof_image& image : object->images) {
        const Uof_export_entry* x = find_export(object, &image, func_name, false);
        if (!x)
            continue;
        out->name = uof_string(object->strings, x->name);
        out->kind = x->kind;
        // The file counts parameters in 32-bit words: 3 words become 12 bytes.
        out->in_bytes = static_cast<uint8_t>(x->in_words * 4);
        out->out_bytes = static_cast<uint8_t>(x->out_words * 4);
        out->threads = x->threads;
        out->address = x->address;
        return UOF_OK;
    }
    return UOF_FAILED;
}

// The alias must be new and is compared exactly, while image and function names ignore case. A
// full table is reported before a duplicate alias.
int uof_add_call_entry(Uof_object* object, const char* alias, const char* image_name, const char* func_name)
{
    if (!usable(object))
        return UOF_NO_OBJECT;
    if (!alias || !image_name || !func_name)
        return UOF_BAD_ARGUMENT;
    if (object->calls.size() >= UOF_CALL_TABLE_SIZE)
        return UOF_CALL_TABLE_FULL;
    for (const Uof_call_entry& c : object->calls)
        if (c.alias == alias)
            return UOF_ALIAS_EXISTS;
    const Uof_image* image = find_image(object, image_name, true);
    const Uof_export_entry* x = find_export(object, image, func_name, true);
    if (!x)
        return UOF_FAILED;
    // A match implies that image is not null, because find_export returns null without one. The
    // export entry is stored by value beside the image's engine mask.
    object->calls.push_back({alias, image->engine_mask(), *x});
    return UOF_OK;
}

// Unlike uof_get_export_func, this looks only at the first page of each image and ignores case.
int32_t uof_export_func_address(const Uof_object* object, const char* func_name)
{
    if (!usable(object) || !func_name)
        return -1;
    for (const Uof_image& image : object->images) {
        if (image.pages.empty())
            continue;
        for (const Uof_export_entry& x : image.pages[0].exports)
            if (name_matches(uof_string(object->strings, x.name), func_name, true))
                return static_cast<int16_t>(x.address);
    }
    return -1;
}

int uof_get_segments(const Uof_object* object, uint32_t out[6])
{
    if (!usable(object))
        return UOF_NO_OBJECT;
    if (!out)
        return UOF_BAD_ARGUMENT;
    // Without a segment table the object allocated nothing: all zero.
    for (size_t i = 0; i < 6; ++i)
        out[i] = object->has_segments ? object->segments[i] : 0;
    return UOF_OK;
}

// Points into the chunk; its length is in the object's gtid_size.
const uint8_t* uof_get_gtid(const Uof_object* object)
{
    return usable(object) ? object->gtid : nullptr;
}

// ---- fix-ups -------------------------------------------------------------------------

uint32_t uof_apply_fields(uint32_t word, const Uof_fields& fields, uint32_t value)
{
    // Up to four groups of high bit, low bit and right shift spread one value over separate bit
    // fields of an instruction word. For the value 0x12345, the group 15, 8, 8 makes width 15 - 8
    // + 1 = 8 and passes 0x123 for the field that starts at bit 8.
    for (size_t t = 0; t < 4; ++t) {
        int8_t high = static_cast<int8_t>(fields[3 * t]);
        // The byte is read as signed, so 32 to 127 end the list, while 0x80 and above become
        // negative and do not.
        if (high > 31)
            break;
        uint32_t low = fields[3 * t + 1];
        // Keeps the shift below 32, since shifting a 32-bit value further is undefined.
        uint32_t shift = fields[3 * t + 2] & 31;
        // A low bit above the high bit makes a width that setField refuses.
        uint32_t width = static_cast<uint32_t>(static_cast<int32_t>(high) - static_cast<int32_t>(low) + 1);
        word = setField(word, low, width, value >> shift);
    }
    return word;
}

// Stops at the first word it cannot find, with earlier patches already made. The parser avoids
// that by running check_shared_fixups first.
int uof_fix_shared(const Uof_string_table& strings, Uof_page& page)
{
    for (const Uof_fixup& f : page.fixups) {
        if (f.kind != 0)
            continue;
        int64_t i = page.index_of(f.address & 0xFFFF);
        if (i < 0)
            return UOF_FAILED;
        page.set_word(static_cast<uint32_t>(i),
                      uof_apply_fields(page.word(static_cast<uint32_t>(i)), f.fields, f.value));
    }
    uint32_t id = uof_chip_id();
    // Both values come from uof_chip_id: for 0x00770003 the revision is 3 and the id is 0x77000.
    // Imports with other names are left for uof_bind_import_var or uof_fix_for_engine.
    for (const Uof_import& m : page.imports) {
        const char* name = uof_string(strings, m.name);
        uint32_t value;
        if (starts_with(name, "__chip_revision"))
            value = id & 0xF;
        else if (starts_with(name, "__chip_id"))
            value = static_cast<uint32_t>(static_cast<int32_t>(id) >> 4);
        else
            continue;
        int64_t i = page.index_of(m.address & 0xFFFF);
        if (i < 0)
            return UOF_FAILED;
        page.set_word(static_cast<uint32_t>(i),
                      uof_apply_fields(page.word(static_cast<uint32_t>(i)), m.fields, value));
    }
    return UOF_OK;
}

namespace {

// The engine's fix-ups of a page: applied, or (apply false) only checked to
// find their words in the page.
int fix_for_engine(const Uof_string_table& strings, Uof_page& page, int engine, bool apply)
{
    char prefix[16];
    // The exclamation mark ends the number, so engine 1 looks for "1!" and does not pick up names
    // that begin with "12!".
    std::snprintf(prefix, sizeof prefix, "%d!", engine);
    for (const Uof_fixup& f : page.fixups) {
        if (f.kind != 1 || !starts_with(uof_string(strings, f.name), prefix))
            continue;
        int64_t i = page.index_of(f.address & 0xFFFF);
        if (i < 0)
            return UOF_FAILED;
        if (apply)
            page.set_word(static_cast<uint32_t>(i),
                          uof_apply_fields(page.word(static_cast<uint32_t>(i)), f.fields, f.value));
    }
    // Imports named for the engine id receive the engine number itself, in addition to the named
    // fix-ups above.
    for (const Uof_import& m : page.imports) {
        if (!starts_with(uof_string(strings, m.name), "__uengine_id"))
            continue;
        int64_t i = page.index_of(m.address & 0xFFFF);
        if (i < 0)
            return UOF_FAILED;
        if (apply)
            page.set_word(static_cast<uint32_t>(i),
                          uof_apply_fields(page.word(static_cast<uint32_t>(i)), m.fields,
                                           static_cast<uint32_t>(engine)));
    }
    return UOF_OK;
}

}  // namespace

// Lets a caller learn whether the engine's fix-ups fit the page while leaving its words unchanged.
int uof_fixes_resolve(const Uof_string_table& strings, Uof_page& page, int engine)
{
    return fix_for_engine(strings, page, engine, false);
}

// Checked whole first: a fix-up whose word is missing leaves the page as
// it was.
int uof_fix_for_engine(const Uof_string_table& strings, Uof_page& page, int engine)
{
    if (fix_for_engine(strings, page, engine, false) != UOF_OK)
        return UOF_FAILED;
    // Both passes select the same entries, so after a clean check this one cannot stop halfway.
    // The page then holds this engine's values, and a call for another engine writes the engine id
    // fields again.
    return fix_for_engine(strings, page, engine, true);
}

void uof_load_hook() {}
