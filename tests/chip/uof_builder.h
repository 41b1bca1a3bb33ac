// A small writer of UOF images for the reader's tests: builds the
// "UOF_OBJS" chunk from a description and frames it in a file image, and
// remembers where the fields lie so that a test can damage one of them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "chip/crc16.h"

namespace uoftest {

// Twelve bytes make four triples. The default fills them with 0x20, and the three-argument
// constructor overwrites the first triple and leaves the other nine bytes at 0x20.
struct Fields {
    uint8_t bytes[12] = {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};
    Fields() = default;
    // One (high, low, shift) triple.
    Fields(uint8_t hi, uint8_t lo, uint8_t shift)
    {
        bytes[0] = hi;
        bytes[1] = lo;
        bytes[2] = shift;
    }
};

struct Fixup {
    std::string name;
    uint8_t kind = 0;
    uint32_t address = 0;
    uint32_t value = 0;
    Fields fields;
};

struct Import {
    std::string name;
    uint32_t address = 0;
    Fields fields;
};

struct Export {
    std::string name;
    uint16_t address = 0;
    uint8_t threads = 0;
    uint8_t kind = 1;
    uint16_t in_words = 0, out_words = 0;
};

// A missing name is written as FFFFFFFF instead of a string offset. The low and high words are
// separate lists with their own counts, so a test can make them differ in length. With has_page
// false the words, fixups, imports and exports are left out.
struct Image {
    std::optional<std::string> name;
    uint32_t fill = 0;
    uint16_t engine_word = 0;
    bool has_page = true;
    std::vector<uint32_t> low, high;
    std::vector<Fixup> fixups;
    std::vector<Import> imports;
    std::vector<Export> exports;
};

// The number of words is stored in 16 bits, so keep the list below 65536 words.
struct Imem {
    uint8_t type = 0;
    uint32_t address = 0;
    std::vector<uint32_t> words;
};

struct Object {
    uint16_t min_rev = 0, max_rev = 0xFFFF;
    std::vector<Image> images;
    std::vector<Imem> imem;
    bool mseg = true;
    uint32_t segments[6] = {1, 8, 0, 16, 0, 4};
};

// Appends values in little-endian order by shifting, whatever the host's byte order: u32(0xC6C2)
// gives C2 C6 00 00.
class Bytes {
public:
    std::vector<uint8_t> b;
    size_t size() const { return b.size(); }
    void u8(uint8_t v) { b.push_back(v); }
    void u16(uint16_t v) { u8(uint8_t(v)), u8(uint8_t(v >> 8)); }
    void u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            u8(uint8_t(v >> (8 * i)));
    }
    // Copies exactly eight characters without a terminator, so shorter ids must be padded with
    // blanks, as in "Lnkr    ".
    void id(const char* s)
    {
        for (int i = 0; i < 8; ++i)
            u8(uint8_t(s[i]));
    }
    void raw(const uint8_t* p, size_t n) { b.insert(b.end(), p, p + n); }
    // Overwrites bytes that already exist. It fills in offsets and sizes that are known only after
    // later data has been appended.
    void set32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[at + i] = uint8_t(v >> (8 * i));
    }
    void set16(size_t at, uint16_t v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); }
};

// Where fields of the built chunk lie (offsets from the chunk start).
using Marks = std::map<std::string, size_t>;

inline std::vector<uint8_t> build_chunk(const Object& o, Marks* marks = nullptr)
{
    Marks m;
    std::map<std::string, uint32_t> strings;
    std::string table;
    // Returns a string's offset in the table, adding it on first use, so equal names share one
    // entry.
    auto str = [&](const std::string& s) -> uint32_t {
        auto it = strings.find(s);
        if (it != strings.end())
            return it->second;
        uint32_t at = uint32_t(table.size());
        table += s;
        table += '\0';
        strings[s] = at;
        return at;
    };
    // Collects the names first, because the table is written ahead of the images that refer to it.
    // A name not collected here would get an offset beyond the table as written.
    for (const Image& i : o.images) {
        if (i.name)
            str(*i.name);
        for (auto& f : i.fixups)
            str(f.name);
        for (auto& f : i.imports)
            str(f.name);
        for (auto& f : i.exports)
            str(f.name);
    }
    Bytes c;
    // Three fixed items, one for initialized memory if there is any, and one per image: two images
    // with memory make 3 + 1 + 2 = 6. It must equal the number of record() calls, since the
    // entries are reserved before the data.
    size_t items = 3 + (o.imem.empty() ? 0 : 1) + o.images.size();
    c.u32(0xFFFFFFFF);
    c.u16(o.min_rev);
    c.u16(o.max_rev);
    c.u16(uint16_t(items));
    m["items_used"] = c.size();
    c.u16(uint16_t(items));
    c.u32(0);
    c.u32(0);
    size_t table_at = c.size();
    for (size_t k = 0; k < items; ++k) {
        c.id("        ");
        c.u32(0);
        c.u32(0);
    }
    size_t slot = 0;
    // Fills the next reserved 16-byte entry. Call it right after an item's last byte, because the
    // size is taken as the distance from the item's start to the current end.
    auto record = [&](const char* id, size_t at) {
        size_t e = table_at + 16 * slot++;
        for (int i = 0; i < 8; ++i)
            c.b[e + i] = uint8_t(id[i]);
        c.set32(e + 8, uint32_t(at));
        c.set32(e + 12, uint32_t(c.size() - at));
    };
    size_t at = c.size();
    c.id("Lnkr    ");
    c.u32(11);
    c.u32(0);
    c.u32(0);
    record("UOF_GTID", at);
    at = c.size();
    m["strt_size"] = at;
    c.u32(uint32_t(table.size()));
    c.raw(reinterpret_cast<const uint8_t*>(table.data()), table.size());
    record("UOF_STRT", at);
    // Padding follows record(), so it aligns the next item without counting in the string table's
    // size.
    while (c.size() % 4)
        c.u8(0);
    if (o.mseg) {
        at = c.size();
        c.u32(1);
        for (uint32_t s : o.segments)
            c.u32(s);
        record("UOF_MSEG", at);
    } else {
        // An empty entry under another id takes the slot, which keeps the item count right while
        // the segment item is missing.
        record("UOF_XXXX", c.size());
    }
    if (!o.imem.empty()) {
        at = c.size();
        m["imem_count"] = at;
        c.u32(uint32_t(o.imem.size()));
        // The words start after the count and the 12-byte entries. With two entries of 3 and 1
        // words, the first data offset is at + 28 and the second at + 40.
        size_t data = at + 4 + 12 * o.imem.size();
        for (size_t k = 0; k < o.imem.size(); ++k) {
            const Imem& e = o.imem[k];
            m["imem_entry" + std::to_string(k)] = c.size();
            c.u8(e.type);
            c.u8(0);
            c.u16(uint16_t(e.words.size()));
            c.u32(e.address);
            c.u32(uint32_t(data));
            data += 4 * e.words.size();
        }
        for (const Imem& e : o.imem)
            for (uint32_t w : e.words)
                c.u32(w);
        record("UOF_IMEM", at);
    }
    for (size_t k = 0; k < o.images.size(); ++k) {
        const Image& i = o.images[k];
        std::string p = "image" + std::to_string(k) + ".";
        at = c.size();
        m[p + "header"] = at;
        c.u32(i.name ? str(*i.name) : 0xFFFFFFFF);
        c.u32(i.fill);
        c.u32(0);
        c.u32(0);
        c.u32(0xFFFFFFFF);
        c.u16(0xFFFF);
        c.u16(0);
        c.u16(i.engine_word);
        c.u16(0);
        c.u16(0);
        c.u16(i.has_page ? 1 : 0);
        if (i.has_page) {
            size_t d = c.size();
            m[p + "page"] = d;
            // The page record is reserved as 24 zero bytes and completed as its parts are written:
            // fixups at +8, imports at +12, words at +16 and exports at +20, each an offset from
            // the chunk start.
            for (int z = 0; z < 24; ++z)
                c.u8(0);
            c.set32(d + 16, uint32_t(c.size()));
            m[p + "words"] = c.size();
            c.u32(uint32_t(i.low.size()));
            c.u32(uint32_t(i.high.size()));
            for (uint32_t w : i.low)
                c.u32(w);
            for (uint32_t w : i.high)
                c.u32(w);
            c.set32(d + 8, uint32_t(c.size()));
            m[p + "fixups"] = c.size();
            c.u32(uint32_t(i.fixups.size()));
            for (auto& f : i.fixups) {
                c.u32(str(f.name));
                c.u8(f.kind);
                c.u8(0);
                c.u16(0);
                c.u32(f.address);
                c.u32(f.value);
                c.raw(f.fields.bytes, 12);
            }
            c.set32(d + 12, uint32_t(c.size()));
            m[p + "imports"] = c.size();
            c.u32(uint32_t(i.imports.size()));
            for (auto& f : i.imports) {
                c.u32(str(f.name));
                c.u32(f.address);
                c.raw(f.fields.bytes, 12);
            }
            c.set32(d + 20, uint32_t(c.size()));
            m[p + "exports"] = c.size();
            c.u32(uint32_t(i.exports.size()));
            for (auto& f : i.exports) {
                c.u32(str(f.name));
                c.u16(f.address);
                c.u8(f.threads);
                c.u8(f.kind);
                c.u16(f.in_words);
                c.u16(f.out_words);
            }
        }
        record("UOF_IMAG", at);
    }
    if (marks)
        *marks = m;
    return c.b;
}

// A file image: header, one chunk entry (at 12), the chunk data at 32.
inline std::vector<uint8_t> frame(const std::vector<uint8_t>& chunk, const char* id = "UOF_OBJS")
{
    Bytes f;
    f.u32(0xC6C2);
    f.u32(0xC3CC);
    f.u16(1);
    f.u16(1);
    f.id(id);
    // The 12-byte header and the 8-byte id put this checksum at byte 20, the offset at 24 and the
    // size at 28. reseal() relies on these places.
    f.u32(crc16_buffer(chunk.data(), chunk.size()));
    f.u32(32);
    f.u32(uint32_t(chunk.size()));
    f.raw(chunk.data(), chunk.size());
    return f.b;
}

// Recomputes the checksum of the one chunk of a framed image.
inline void reseal(std::vector<uint8_t>& file)
{
    // The size comes from the file's own entry, so bytes 28 to 31 must still describe data inside
    // the buffer. The cast before the last shift keeps a top byte of 80 or more out of the sign
    // bit.
    uint32_t size = uint32_t(file[28] | file[29] << 8 | file[30] << 16 | uint32_t(file[31]) << 24);
    uint32_t crc = crc16_buffer(file.data() + 32, size);
    for (int i = 0; i < 4; ++i)
        file[20 + i] = uint8_t(crc >> (8 * i));
}

}  // namespace uoftest
