// An independent reader of UOF object files for the tests, written from the
// file layout alone: it checks magics, offsets, alignment, contiguity and
// every chunk's CRC-16, and returns what it found.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace uof_walk {

// CRC-16/XMODEM, bit by bit.
inline uint16_t crc16_bitwise(const uint8_t* p, size_t n)
{
    // The sum starts at zero and is kept in 32 bits, so bits shifted past bit 15 stay in v until
    // the mask after the eight steps.
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        v ^= static_cast<uint32_t>(p[i]) << 8;
        // Only bit 15 decides whether the polynomial is applied, so leftovers above it do no harm.
        // For the single byte 0x01, v starts as 0x0100, is 0x8000 after seven steps, becomes
        // 0x11021 in the eighth and is masked to 0x1021.
        for (int b = 0; b < 8; ++b)
            v = (v & 0x8000) ? ((v << 1) ^ 0x1021) : (v << 1);
        v &= 0xFFFF;
    }
    return static_cast<uint16_t>(v);
}

// The name here, as in the other records, is an offset into the string table that Walk::str turns
// into text. The fields are the twelve raw bytes of the record: three for each bit range, then
// 0x20.
struct Fixup {
    uint32_t name;
    uint8_t scope;
    uint32_t address;
    uint32_t value;
    std::vector<uint8_t> fields;
};
struct Import {
    uint32_t name;
    uint32_t address;
    std::vector<uint8_t> fields;
};
struct Export {
    uint32_t name;
    uint16_t address;
    uint8_t threads;
    uint8_t kind;
    uint16_t in_length, out_length;
};
// The words vector holds the lower extent and the upper one end to end, so words[low] is the first
// word of the upper extent and the size is low + high.
struct Page {
    uint32_t low = 0, high = 0;
    std::vector<uint32_t> words;
    std::vector<Fixup> fixups;
    std::vector<Import> imports;
    std::vector<Export> exports;
};
// Bit n of engines stands for engine n, so 0x05 is engines 0 and 2.
struct Image {
    uint32_t name;
    uint32_t fill;
    uint32_t cpu_type;
    uint16_t max_rev, min_rev;
    uint8_t engines;
    uint8_t flags;
    uint16_t entry_page, entry_address;
    std::vector<Page> pages;
};
// The words member counts four-byte words, and data gets that many; a count of zero leaves data
// empty.
struct Variable {
    uint8_t region;
    int16_t words;
    uint32_t address;
    std::vector<uint32_t> data;
};
struct Debug_line {
    uint32_t file, text;
    uint16_t line, address, breakpoint;
};
struct Debug_image {
    uint32_t path;
    uint16_t engines;
    std::vector<std::pair<uint32_t, uint32_t>> registers;  // name, class << 16 | value
    std::vector<std::pair<uint32_t, uint16_t>> labels;
    std::vector<Debug_line> lines;
};

// What walk found, filled in as it goes. After a failure ok is false, error gives the first fault
// met, and the members hold whatever was read before it; they are complete only when ok is true.
struct Walk {
    bool ok = false;
    std::string error;
    int16_t chunk_table_size = 0, chunks_used = 0;
    std::vector<std::string> chunk_ids;
    uint32_t cpu_type = 0;
    uint16_t min_rev = 0, max_rev = 0;
    int16_t entry_table_size = 0, entries_used = 0;
    std::vector<std::string> entry_ids;
    std::vector<uint32_t> entry_offsets, entry_sizes;
    uint32_t string_bytes = 0;
    std::map<uint32_t, std::string> strings;  // by offset
    std::vector<std::string> string_order;
    uint32_t gtid_word = 0;
    std::string gtid;
    uint32_t mseg[7] = {};
    std::vector<Variable> variables;
    std::vector<Image> images;
    bool has_debug = false;
    std::map<uint32_t, std::string> debug_strings;
    std::vector<std::string> debug_string_order;
    std::vector<Debug_image> debug_images;

    // Offsets count from the first string byte, behind the table's count. Only the start of a
    // string is found: an offset into the middle of one gives "<bad>", so a wrong reference shows
    // up as a failed comparison.
    std::string str(uint32_t off) const
    {
        auto it = strings.find(off);
        return it == strings.end() ? "<bad>" : it->second;
    }
    // The debug chunk has a string table of its own, and its offsets mean nothing to str.
    std::string dstr(uint32_t off) const
    {
        auto it = debug_strings.find(off);
        return it == debug_strings.end() ? "<bad>" : it->second;
    }
};

// Reads little-endian numbers at byte offsets from the start of the file. The number readers go
// through vector::at, so an offset past the end throws std::out_of_range instead of reading stray
// memory.
class Reader {
public:
    Reader(const std::vector<uint8_t>& b) : b_(b) {}
    // Subtracting after the first comparison keeps a huge n from wrapping around, as at + n could.
    bool has(size_t at, size_t n) const { return at <= b_.size() && n <= b_.size() - at; }
    uint8_t u8(size_t at) const { return b_.at(at); }
    uint16_t u16(size_t at) const { return static_cast<uint16_t>(b_.at(at) | b_.at(at + 1) << 8); }
    uint32_t u32(size_t at) const
    {
        return static_cast<uint32_t>(b_.at(at)) | static_cast<uint32_t>(b_.at(at + 1)) << 8 |
               static_cast<uint32_t>(b_.at(at + 2)) << 16 | static_cast<uint32_t>(b_.at(at + 3)) << 24;
    }
    // Exactly eight characters with no terminator, so padding stays in the text, as in "Lnkr    ".
    std::string id(size_t at) const { return std::string(b_.begin() + at, b_.begin() + at + 8); }

private:
    // Only a reference is kept: the vector has to outlive the Reader.
    const std::vector<uint8_t>& b_;
};

// Records the reason and returns false, so read_strings can return the call itself, while walk
// puts it before a comma and returns w.
inline bool fail(Walk& w, const std::string& why)
{
    w.error = why;
    w.ok = false;
    return false;
}

// A string table at base (u32 byte count, then NUL-terminated strings,
// each distinct, greatest first).
inline bool read_strings(Walk& w, const Reader& r, size_t base, uint32_t entry_size,
                         std::map<uint32_t, std::string>& out, std::vector<std::string>& order)
{
    // The count leaves out its own four bytes: "abcdef" with its NUL is 7, and the entry's size is
    // 11.
    uint32_t n = r.u32(base);
    if (entry_size != 4 + n)
        return fail(w, "string table size does not match its count");
    if (!r.has(base + 4, n))
        return fail(w, "string table beyond its chunk");
    uint32_t at = 0;
    while (at < n) {
        std::string s;
        uint32_t start = at;
        // Stops at a NUL or at the end of the counted bytes; the test behind the loop tells the
        // two apart, since at equals n only when no NUL came.
        while (at < n && r.u8(base + 4 + at) != 0)
            s.push_back(static_cast<char>(r.u8(base + 4 + at++)));
        if (at >= n)
            return fail(w, "unterminated string");
        ++at;
        // The strict comparison covers two rules at once: a repeated string fails just as one out
        // of order does. The first string has nothing before it to compare with.
        if (!order.empty() && !(order.back() > s))
            return fail(w, "strings not in descending order");
        out[start] = s;
        order.push_back(s);
    }
    return true;
}

inline Walk walk(const std::vector<uint8_t>& bytes)
{
    Walk w;
    Reader r(bytes);
    // Twelve bytes are the two magics and the two 16-bit counts read below.
    if (bytes.size() < 12)
        return fail(w, "short file"), w;
    if (bytes.size() % 4)
        return fail(w, "file size not a multiple of 4"), w;
    if (r.u32(0) != 0xC6C2 || r.u32(4) != 0xC3CC)
        return fail(w, "bad magic"), w;
    w.chunk_table_size = static_cast<int16_t>(r.u16(8));
    w.chunks_used = static_cast<int16_t>(r.u16(10));
    if (w.chunk_table_size < 1 || w.chunks_used < 1 || w.chunks_used > w.chunk_table_size)
        return fail(w, "bad chunk counts"), w;
    // Unused entries take up room too, so the first chunk's place comes from the table size, not
    // from the count in use: 32 with one entry, 52 with two.
    size_t expect = 12 + 20 * static_cast<size_t>(w.chunk_table_size);
    for (int k = 0; k < w.chunks_used; ++k) {
        size_t e = 12 + 20 * static_cast<size_t>(k);
        std::string cid = r.id(e);
        uint32_t sum = r.u32(e + 8), off = r.u32(e + 12), size = r.u32(e + 16);
        w.chunk_ids.push_back(cid);
        // Each chunk has to start where the one before ended. That rules out gaps and overlaps,
        // and lets the last test of the function account for the whole file.
        if (off != expect)
            return fail(w, cid + " not right behind what precedes it"), w;
        if (!r.has(off, size))
            return fail(w, cid + " beyond the file"), w;
        if (off % 4 || size % 4)
            return fail(w, cid + " misaligned"), w;
        // The range test above must come first, because the sum reads size bytes through a bare
        // pointer. The sum covers the chunk alone, not the file header or the chunk table.
        if (sum != crc16_bitwise(bytes.data() + off, size))
            return fail(w, cid + " checksum"), w;
        expect = off + size;

        if (cid == "UOF_OBJS") {
            // From here on offsets stored in the chunk count from its own start, so c is added
            // before each read.
            size_t c = off;
            w.cpu_type = r.u32(c);
            w.min_rev = r.u16(c + 4);
            w.max_rev = r.u16(c + 6);
            w.entry_table_size = static_cast<int16_t>(r.u16(c + 8));
            w.entries_used = static_cast<int16_t>(r.u16(c + 10));
            // The sub-chunks begin behind a 20-byte header and 16 bytes for each entry, used or
            // not. With five entries that is 100.
            size_t next = 20 + 16 * static_cast<size_t>(w.entry_table_size);
            for (int i = 0; i < w.entries_used; ++i) {
                size_t en = c + 20 + 16 * static_cast<size_t>(i);
                std::string sid = r.id(en);
                uint32_t so = r.u32(en + 8), ss = r.u32(en + 12);
                w.entry_ids.push_back(sid);
                w.entry_offsets.push_back(so);
                w.entry_sizes.push_back(ss);
                if (so % 4)
                    return fail(w, sid + " offset not a multiple of 4"), w;
                if (so != next)
                    return fail(w, sid + " not contiguous"), w;
                if (so + ss > size)
                    return fail(w, sid + " beyond UOF_OBJS"), w;
                // Sizes are exact and the next offset is rounded up to a multiple of four: a
                // string table at 120 of size 9 ends at 129, and the next sub-chunk starts at 132.
                next = (so + ss + 3) & ~size_t{3};
                size_t s = c + so;
                if (sid == "UOF_GTID") {
                    w.gtid = r.id(s);
                    w.gtid_word = r.u32(s + 8);
                } else if (sid == "UOF_STRT") {
                    w.string_bytes = r.u32(s);
                    // On failure read_strings has already set the error, so w is returned as it
                    // is.
                    if (!read_strings(w, r, s, ss, w.strings, w.string_order))
                        return w;
                    // The rounding leaves at most three bytes behind the table, and they have to
                    // be zero.
                    for (size_t g = s + ss; g < c + next; ++g)
                        if (r.u8(g) != 0)
                            return fail(w, "string padding not zero"), w;
                } else if (sid == "UOF_MSEG") {
                    // Seven words of four bytes.
                    if (ss != 28)
                        return fail(w, "MSEG size"), w;
                    for (int m = 0; m < 7; ++m)
                        w.mseg[m] = r.u32(s + 4 * static_cast<size_t>(m));
                } else if (sid == "UOF_IMEM") {
                    uint32_t n = r.u32(s);
                    // The variables' words lie behind all the 12-byte records. This is the offset
                    // within the chunk at which the next variable's words are due.
                    size_t data = so + 4 + 12 * static_cast<size_t>(n);
                    for (uint32_t v = 0; v < n; ++v) {
                        size_t ve = s + 4 + 12 * v;
                        Variable var{r.u8(ve), static_cast<int16_t>(r.u16(ve + 2)), r.u32(ve + 4), {}};
                        // The stored offset has to match the running one, so the variables' words
                        // lie in the same order as their records, with nothing between.
                        if (r.u32(ve + 8) != data)
                            return fail(w, "IMEM words not contiguous"), w;
                        for (int16_t k2 = 0; k2 < var.words; ++k2)
                            var.data.push_back(r.u32(c + data + 4 * static_cast<size_t>(k2)));
                        data += 4 * static_cast<size_t>(var.words);
                        w.variables.push_back(var);
                    }
                    if (data != so + ss)
                        return fail(w, "IMEM size"), w;
                } else if (sid == "UOF_IMAG") {
                    Image im{};
                    im.name = r.u32(s);
                    im.fill = r.u32(s + 4);
                    im.cpu_type = r.u32(s + 16);
                    // The image has the greatest revision first, while the chunk header above has
                    // the least first.
                    im.max_rev = r.u16(s + 20);
                    im.min_rev = r.u16(s + 22);
                    im.engines = r.u8(s + 24);
                    im.flags = r.u8(s + 25);
                    im.entry_page = r.u16(s + 26);
                    im.entry_address = r.u16(s + 28);
                    int16_t pages = static_cast<int16_t>(r.u16(s + 30));
                    // The page blocks begin behind the 32-byte image header and 24 bytes for each
                    // page; block then moves from page to page.
                    size_t block = so + 32 + 24 * static_cast<size_t>(pages);
                    for (int p = 0; p < pages; ++p) {
                        size_t ph = s + 32 + 24 * static_cast<size_t>(p);
                        // The sizes come in the order imports, microwords, exports, fixups, which
                        // is not the order in which the blocks lie.
                        uint16_t isz = r.u16(ph), usz = r.u16(ph + 2), esz = r.u16(ph + 4),
                                 fsz = r.u16(ph + 6);
                        uint32_t fo = r.u32(ph + 8), io = r.u32(ph + 12), uo = r.u32(ph + 16),
                                 eo = r.u32(ph + 20);
                        // The blocks lie as microwords, fixups, imports, exports. In the tiny
                        // image they start at 216, 232, 236 and 240, and the page ends at 244.
                        if (uo != block || fo != uo + usz || io != fo + fsz || eo != io + isz)
                            return fail(w, "page blocks not contiguous"), w;
                        block = eo + esz;
                        Page pg;
                        pg.low = r.u32(c + uo);
                        pg.high = r.u32(c + uo + 4);
                        // Two extent counts come before the words: the tiny image's two microwords
                        // give 8 + 4 * 2 = 16.
                        if (usz != 8 + 4 * (pg.low + pg.high))
                            return fail(w, "microword block size"), w;
                        for (uint32_t k2 = 0; k2 < pg.low + pg.high; ++k2)
                            pg.words.push_back(r.u32(c + uo + 8 + 4 * k2));
                        uint32_t nf = r.u32(c + fo);
                        // An empty block still has its count, so its size is 4 and not 0. A record
                        // is 16 bytes and the twelve field bytes.
                        if (fsz != 4 + 28 * nf)
                            return fail(w, "fixup block size"), w;
                        for (uint32_t k2 = 0; k2 < nf; ++k2) {
                            size_t fe = c + fo + 4 + 28 * k2;
                            // Bytes 5 to 7 of the record carry nothing and have to be zero.
                            if (r.u8(fe + 5) || r.u16(fe + 6))
                                return fail(w, "fixup reserved bytes"), w;
                            Fixup f{r.u32(fe), r.u8(fe + 4), r.u32(fe + 8), r.u32(fe + 12), {}};
                            for (int b = 0; b < 12; ++b)
                                f.fields.push_back(r.u8(fe + 16 + static_cast<size_t>(b)));
                            pg.fixups.push_back(f);
                        }
                        uint32_t ni = r.u32(c + io);
                        // A record is the name, the address and the twelve field bytes, 20 in all.
                        if (isz != 4 + 20 * ni)
                            return fail(w, "import block size"), w;
                        for (uint32_t k2 = 0; k2 < ni; ++k2) {
                            size_t ie = c + io + 4 + 20 * k2;
                            Import im2{r.u32(ie), r.u32(ie + 4), {}};
                            for (int b = 0; b < 12; ++b)
                                im2.fields.push_back(r.u8(ie + 8 + static_cast<size_t>(b)));
                            pg.imports.push_back(im2);
                        }
                        uint32_t ne = r.u32(c + eo);
                        if (esz != 4 + 12 * ne)
                            return fail(w, "export block size"), w;
                        for (uint32_t k2 = 0; k2 < ne; ++k2) {
                            size_t ee = c + eo + 4 + 12 * k2;
                            pg.exports.push_back({r.u32(ee), r.u16(ee + 4), r.u8(ee + 6), r.u8(ee + 7),
                                                  r.u16(ee + 8), r.u16(ee + 10)});
                        }
                        im.pages.push_back(pg);
                    }
                    // The last page's exports have to end exactly where the sub-chunk does.
                    if (block != so + ss)
                        return fail(w, "image size"), w;
                    w.images.push_back(im);
                } else {
                    // An unknown name is an error, so a new kind of sub-chunk in the writer needs
                    // a branch here as well.
                    return fail(w, "unknown sub-chunk " + sid), w;
                }
            }
            // Entries beyond those in use are checked for a zero offset and size; their name is
            // not looked at.
            for (int i = w.entries_used; i < w.entry_table_size; ++i) {
                size_t en = c + 20 + 16 * static_cast<size_t>(i);
                if (r.u32(en + 8) || r.u32(en + 12))
                    return fail(w, "unused entry not zero"), w;
            }
            // Here next is the end of the last sub-chunk with its padding, which has to be the end
            // of the chunk.
            if (next != size)
                return fail(w, "UOF_OBJS size"), w;
        } else if (cid == "DBG_OBJS") {
            w.has_debug = true;
            size_t c = off;
            int16_t n = static_cast<int16_t>(r.u16(c + 10));
            // Unlike UOF_OBJS, the debug chunk may have no unused entries: both counts have to be
            // equal.
            if (static_cast<int16_t>(r.u16(c + 8)) != n)
                return fail(w, "DBG entry counts"), w;
            size_t next = 20 + 16 * static_cast<size_t>(n);
            for (int i = 0; i < n; ++i) {
                size_t en = c + 20 + 16 * static_cast<size_t>(i);
                std::string sid = r.id(en);
                uint32_t so = r.u32(en + 8), ss = r.u32(en + 12);
                if (so != next || so % 4)
                    return fail(w, sid + " misplaced"), w;
                next = (so + ss + 3) & ~size_t{3};
                size_t s = c + so;
                // The string table comes first, and the entries after it have to be images.
                if (i == 0) {
                    if (sid != "DBG_STRT")
                        return fail(w, "first debug entry not DBG_STRT"), w;
                    if (!read_strings(w, r, s, ss, w.debug_strings, w.debug_string_order))
                        return w;
                    continue;
                }
                if (sid != "DBG_IMAG")
                    return fail(w, "debug entry " + sid), w;
                Debug_image d;
                d.path = r.u32(s);
                d.engines = r.u16(s + 4);
                uint16_t rs = r.u16(s + 6), ls = r.u16(s + 8), ns = r.u16(s + 10);
                uint32_t ro = r.u32(s + 12), lo = r.u32(s + 16), no = r.u32(s + 20);
                // Behind the 24-byte header come registers, labels and lines, each starting where
                // the one before ends, and the lines end with the entry.
                if (ro != so + 24 || lo != ro + rs || no != lo + ls || no + ns != so + ss)
                    return fail(w, "debug blocks not contiguous"), w;
                // Readers take the first four bytes as the count.
                uint32_t nr = r.u32(c + ro), nl = r.u32(c + lo), nn = r.u32(c + no);
                if (rs != 4 + 8 * nr || ls != 4 + 8 * nl || ns != 4 + 16 * nn)
                    return fail(w, "debug block sizes"), w;
                // The class goes into the upper 16 bits and the value into the lower: class 7 and
                // value 0x8A give 0x0007008A.
                for (uint32_t k2 = 0; k2 < nr; ++k2)
                    d.registers.push_back(
                        {r.u32(c + ro + 4 + 8 * k2), static_cast<uint32_t>(r.u16(c + ro + 8 + 8 * k2)) << 16 |
                                                         r.u16(c + ro + 10 + 8 * k2)});
                for (uint32_t k2 = 0; k2 < nl; ++k2) {
                    // The address takes 32 bits in the file but is kept in 16, so a larger one is
                    // refused here rather than silently cut.
                    if (r.u32(c + lo + 8 + 8 * k2) > 0xFFFF)
                        return fail(w, "label address word"), w;
                    d.labels.push_back({r.u32(c + lo + 4 + 8 * k2), r.u16(c + lo + 8 + 8 * k2)});
                }
                for (uint32_t k2 = 0; k2 < nn; ++k2) {
                    // Line records are 16 bytes apart, of which the first 14 are read.
                    size_t le = c + no + 4 + 16 * k2;
                    d.lines.push_back(
                        {r.u32(le), r.u32(le + 4), r.u16(le + 8), r.u16(le + 10), r.u16(le + 12)});
                }
                w.debug_images.push_back(d);
            }
            if (next != size)
                return fail(w, "DBG_OBJS size"), w;
        } else {
            return fail(w, "unknown chunk " + cid), w;
        }
    }
    // Together with the contiguity test this leaves no byte of the file outside the header, the
    // table and the chunks.
    if (expect != bytes.size())
        return fail(w, "bytes after the last chunk"), w;
    // The only place where ok becomes true, so an early return cannot pass for success.
    w.ok = true;
    return w;
}

}  // namespace uof_walk
