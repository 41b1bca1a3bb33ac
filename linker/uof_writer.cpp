/*
 * Serialises a finished link into one little-endian byte buffer: a file header with its chunk
 * table, the object chunk, and a debug chunk when the linker has debug set. Tables and headers
 * come before the data they describe, so their space is put first and patched once sizes and
 * offsets are known. Names are gathered from the listings and written ahead of the images, because
 * writing the string table is what assigns the offsets the image blocks store. When a step fails,
 * the buffer is left partly filled and is not a usable file.
 */
#include "linker/uof_writer.h"

#include <array>
#include <cstring>

#include "linker/linker.h"
#include "linker/messages.h"

namespace mclink {
namespace {

// Fills chunk-table entry k of the file header.
void fill_chunk_entry(Byte_buffer& out, int k, const char* id, size_t start)
{
    size_t at = file_header_size + chunk_entry_size * static_cast<size_t>(k);
    // The chunk is taken to run from start to the end of the buffer, so this must be called before
    // anything else is appended and after the last patch inside the chunk, or size and checksum go
    // wrong.
    size_t size = out.size() - start;
    out.patch_id(at, id);
    out.patch_u32(at + 8, crc16(out.bytes().data() + start, size));
    out.patch_u32(at + 12, static_cast<uint32_t>(start));
    out.patch_u32(at + 16, static_cast<uint32_t>(size));
}

// Guards the 16-bit size fields of the page header; a block past the limit is reported under the
// image's name and stops the link's output.
bool block_fits(size_t size, const Link_image& image)
{
    if (size <= max_page_block)
        return true;
    report_error(nullptr, 0, "Too many references in image '%s'; a page block may hold at most %zu bytes",
                 image.name.c_str(), max_page_block);
    return false;
}

// Microword, fixup, import and export blocks of a page, each right behind
// the one before; the page header at header_at gets their sizes and
// offsets (from the chunk start).
bool write_blocks(const Link_image& image, const Link_page& page, const String_table& strings,
                  Byte_buffer& out, size_t chunk_start, size_t header_at)
{
    auto here = [&] { return static_cast<uint32_t>(out.size() - chunk_start); };

    uint32_t uword_offset = here();
    uint32_t low = page.low_extent();
    // The upper extent counts from address 0, so the half's start is taken off: an extent of
    // ustore_half + 5 gives 5 words, and 0 means the upper half is empty.
    uint32_t high = page.high_extent() ? page.high_extent() - ustore_half : 0;
    out.put_u32(low);
    out.put_u32(high);
    // Both halves are written without a gap; the two counts in front tell a reader where the lower
    // one ends. With low = 10 and high = 0 the block is 8 + 40 = 48 bytes.
    for (uint32_t a = 0; a < low; ++a)
        out.put_u32(page.uword(a));
    for (uint32_t a = 0; a < high; ++a)
        out.put_u32(page.uword(ustore_half + a));
    uint32_t uword_size = here() - uword_offset;

    uint32_t fixup_offset = here();
    out.put_u32(static_cast<uint32_t>(page.fixups().size()));
    for (const auto& [key, f] : page.fixups()) {
        out.put_u32(strings.offset(f.qualified_name));
        out.put_u8(f.scope);
        out.put_u8(0);
        out.put_u16(0);
        out.put_u32(f.address & 0xFFFF);
        out.put_u32(f.value);
        out.put_bytes(f.fields.bytes.data(), f.fields.bytes.size());
    }
    uint32_t fixup_size = here() - fixup_offset;

    uint32_t import_offset = here();
    out.put_u32(static_cast<uint32_t>(page.imports().size()));
    for (const auto& [key, i] : page.imports()) {
        out.put_u32(strings.offset(i.name));
        out.put_u32(i.address & 0xFFFF);
        out.put_bytes(i.fields.bytes.data(), i.fields.bytes.size());
    }
    uint32_t import_size = here() - import_offset;

    uint32_t export_offset = here();
    out.put_u32(static_cast<uint32_t>(page.exports().size()));
    for (const auto& [key, e] : page.exports()) {
        out.put_u32(strings.offset(e.name));
        out.put_u16(e.address);
        out.put_u8(e.threads);
        out.put_u8(e.kind);
        out.put_u16(e.in_length);
        out.put_u16(e.out_length);
    }
    uint32_t export_size = here() - export_offset;

    // Must come before the patches below, whose casts to 16 bits would silently cut a larger size.
    if (!block_fits(uword_size, image) || !block_fits(fixup_size, image) || !block_fits(import_size, image) ||
        !block_fits(export_size, image))
        return false;
    out.patch_u16(header_at, static_cast<uint16_t>(import_size));
    out.patch_u16(header_at + 2, static_cast<uint16_t>(uword_size));
    out.patch_u16(header_at + 4, static_cast<uint16_t>(export_size));
    out.patch_u16(header_at + 6, static_cast<uint16_t>(fixup_size));
    out.patch_u32(header_at + 8, fixup_offset);
    out.patch_u32(header_at + 12, import_offset);
    out.patch_u32(header_at + 16, uword_offset);
    out.patch_u32(header_at + 20, export_offset);
    return true;
}

// Writes the image header and, if the image has a page, the page header and its blocks. An image
// without a page ends after a page count of 0. chunk_start is the start of the whole object chunk,
// not of this image, and page offsets count from there.
bool write_image_chunk(const Linker& linker, const Link_image& image, const String_table& strings,
                       Byte_buffer& out, size_t chunk_start)
{
    const Link_page* page = image.page();
    // 0xFFFFFFFF marks an image without a name, the same value the string table gives for a string
    // it does not hold.
    out.put_u32(image.has_name ? strings.offset(image.name) : 0xFFFFFFFF);
    out.put_u32(image.fill_word);
    out.put_u32(0);
    out.put_u32(0);
    out.put_u32(image.cpu_type);
    out.put_u16(image.max_revision);
    out.put_u16(image.min_revision);
    out.put_u8(static_cast<uint8_t>(image.engine_mask & 0x3F));
    // The low four bits carry the threads and bit 4 the full-output flag: threads 0x0F with the
    // flag set give 0x1F.
    out.put_u8(static_cast<uint8_t>((image.service_threads & 0x0F) | (linker.full_output ? 0x10 : 0)));
    out.put_u16(image.entry_page);
    out.put_u16(image.entry_address);
    out.put_u16(page ? 1 : 0);
    if (!page)
        return true;
    size_t header_at = out.size();
    // Holds the place of the page header; write_blocks fills it in when the block sizes are known.
    out.put_zeros(page_header_size);
    return write_blocks(image, *page, strings, out, chunk_start, header_at);
}

// Every name that write_image_chunk looks up has to be added here; one left out would be stored as
// offset 0xFFFFFFFF without any error.
String_table collect_uof_strings(const Linker& linker)
{
    String_table strings;
    for (const auto& list : linker.listings) {
        const Link_image& image = list->image;
        if (image.has_name)
            strings.add(image.name);
        const Link_page* page = image.page();
        if (!page)
            continue;
        for (const auto& [k, i] : page->imports())
            strings.add(i.name);
        for (const auto& [k, f] : page->fixups()) {
            strings.add(f.qualified_name);
            strings.add(f.plain_name);
        }
        for (const Func_table& t : page->func_tables())
            strings.add(t.name);
        for (const auto& [k, e] : page->exports())
            strings.add(e.name);
    }
    return strings;
}

bool write_uof_objs_chunk(const Linker& linker, Byte_buffer& out)
{
    const size_t start = out.size();
    const size_t images = linker.listings.size();
    // Four slots for the ident, string, segment and variable records, plus one for each image.
    // Without variables one slot stays blank, and the count patched at the end leaves it out.
    const size_t table_size = images + 4;
    out.put_u32(linker.cpu_type);
    out.put_u16(linker.min_revision);
    out.put_u16(linker.max_revision);
    out.put_u16(static_cast<uint16_t>(table_size));
    out.put_u16(0);
    out.put_u32(0);
    out.put_u32(0);
    for (size_t k = 0; k < table_size; ++k) {
        out.put_id("");
        out.put_u32(0);
        out.put_u32(0);
    }
    size_t used = 0;
    // Fills the next free table slot, so slots follow the order of the calls. Offsets are stored
    // relative to the chunk start, which keeps them independent of where the chunk lies in the
    // file.
    auto record = [&](const char* id, size_t offset, size_t size) {
        size_t at = start + object_header_size + object_entry_size * used++;
        out.patch_id(at, id);
        out.patch_u32(at + 8, static_cast<uint32_t>(offset - start));
        out.patch_u32(at + 12, static_cast<uint32_t>(size));
    };

    size_t at = out.size();
    out.put_id("Lnkr");
    out.put_u32(11);
    out.put_u32(0);
    out.put_u32(0);
    record("UOF_GTID", at, out.size() - at);

    at = out.size();
    String_table strings = collect_uof_strings(linker);
    // Writing fixes the string offsets, so it has to precede the image loop. The size recorded is
    // the table's own, without what align4 may add behind it.
    size_t strings_size = strings.write(out);
    record("UOF_STRT", at, strings_size);
    out.align4();

    at = out.size();
    out.put_u32(1);
    for (Region r : {region_sram, region_sdram, region_scratch}) {
        const Mem_segment& seg = linker.variables.segment(r);
        out.put_u32(seg.base_word);
        // The base goes out as a word address, the size in bytes: a segment filled from word 16 to
        // word 20 is written as 16 and 16.
        out.put_u32((seg.next_free - seg.base_word) * 4);
    }
    record("UOF_MSEG", at, out.size() - at);

    const auto& vars = linker.variables.all();
    if (!vars.empty()) {
        at = out.size();
        out.put_u32(static_cast<uint32_t>(vars.size()));
        // Offset of the first variable's data, past the count and all entries. With two variables
        // and 12-byte entries it lies 28 bytes into the block; if the first variable has 3 words,
        // the second one's data starts at 40.
        uint32_t data = static_cast<uint32_t>(at - start + 4 + imem_entry_size * vars.size());
        for (auto it = vars.rbegin(); it != vars.rend(); ++it) {
            const Link_variable& v = it->second;
            out.put_u8(static_cast<uint8_t>(v.region));
            out.put_u8(0);
            out.put_u16(static_cast<uint16_t>(v.size_words));
            out.put_u32(v.word_address);
            out.put_u32(data);
            data += 4 * v.size_words;
        }
        // Must walk in the same order as the entry loop, and words must hold size_words values, or
        // the data offsets already written point at the wrong variable.
        for (auto it = vars.rbegin(); it != vars.rend(); ++it)
            for (uint32_t w : it->second.words)
                out.put_u32(w);
        record("UOF_IMEM", at, out.size() - at);
    }

    for (const auto& list : linker.listings) {
        at = out.size();
        if (!write_image_chunk(linker, list->image, strings, out, start))
            return false;
        record("UOF_IMAG", at, out.size() - at);
    }
    // Slots actually filled, as opposed to the table size put just before it.
    out.patch_u16(start + 10, static_cast<uint16_t>(used));
    return true;
}

}  // namespace

void Byte_buffer::put_u16(uint16_t v)
{
    bytes_.push_back(static_cast<uint8_t>(v));
    bytes_.push_back(static_cast<uint8_t>(v >> 8));
}

void Byte_buffer::put_u32(uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// data must not point into this buffer, since the insert may move the storage it would be reading
// from.
void Byte_buffer::put_bytes(const void* data, size_t n)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + n);
}

void Byte_buffer::put_id(const char* id)
{
    size_t at = bytes_.size();
    put_zeros(8);
    patch_id(at, id);
}

// The patch functions overwrite bytes that were put earlier; they neither grow the buffer nor
// check the position.
void Byte_buffer::patch_u16(size_t at, uint16_t v)
{
    bytes_[at] = static_cast<uint8_t>(v);
    bytes_[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Byte_buffer::patch_u32(size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes_[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

void Byte_buffer::patch_id(size_t at, const char* id)
{
    size_t n = std::strlen(id);
    // Shorter ids are padded with blanks, not zeros, and longer ones are cut at 8 bytes; an empty
    // id gives 8 blanks.
    for (size_t i = 0; i < 8; ++i)
        bytes_[at + i] = i < n ? static_cast<uint8_t>(id[i]) : ' ';
}

// Offsets count from the first string, not from the length word in front: "ab" then "c" get 0 and
// 3, the length is 5, and 9 is returned.
size_t String_table::write(Byte_buffer& out)
{
    size_t count_at = out.size();
    out.put_u32(0);
    uint32_t offset = 0;
    offsets_.clear();
    for (const std::string& s : strings_) {
        offsets_[s] = offset;
        out.put_bytes(s.data(), s.size());
        out.put_u8(0);
        offset += static_cast<uint32_t>(s.size() + 1);
    }
    out.patch_u32(count_at, offset);
    return 4 + offset;
}

// Finds nothing until write has run, since that is what fills the offsets.
uint32_t String_table::offset(const std::string& s) const
{
    auto it = offsets_.find(s);
    return it == offsets_.end() ? 0xFFFFFFFF : it->second;
}

// out must come in empty: the chunk table and the count at byte 10 are patched at positions
// counted from the buffer's first byte.
bool write_uof_file(const Linker& linker, Byte_buffer& out)
{
    const int table_size = linker.debug ? 2 : 1;
    out.put_u32(uof_magic_1);
    out.put_u32(uof_magic_2);
    out.put_u16(static_cast<uint16_t>(table_size));
    out.put_u16(0);
    // The table is reserved at full length before the first chunk, because later growth would
    // shift every chunk offset.
    for (int k = 0; k < table_size; ++k) {
        out.put_id("");
        out.put_u32(0);
        out.put_u32(0);
        out.put_u32(0);
    }
    int used = 0;
    size_t start = out.size();
    if (!write_uof_objs_chunk(linker, out))
        return false;
    fill_chunk_entry(out, used++, "UOF_OBJS", start);
    if (linker.debug) {
        start = out.size();
        if (!write_dbg_objs_chunk(linker, out))
            return false;
        fill_chunk_entry(out, used++, "DBG_OBJS", start);
    }
    out.patch_u16(10, static_cast<uint16_t>(used));
    return true;
}

}  // namespace mclink
