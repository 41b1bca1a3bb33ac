/*
 * Collects the register, label and source-line records of a listing and serializes them into one
 * chunk. A source line stays pending while its text is appended, and is filed when the next one
 * opens or on an explicit flush. Writing goes over the listings twice: first to gather their
 * strings into a shared table, then to emit one image per listing that refers to those strings by
 * offset. The directory at the front is written as zeros and patched as each part is placed.
 */
#include "linker/debug_info.h"

#include "linker/linker.h"
#include "linker/messages.h"
#include "linker/uof_writer.h"

namespace mclink {
namespace {

constexpr size_t dbg_image_header_size = 24;
// Block sizes and record counts are 16-bit fields.
constexpr size_t max_debug_block = 0xFFFF;

// Judging the finished size also bounds the record count. A block is 4 bytes plus 8 per register
// or label, so 8191 records (65532 bytes) fit and 8192 do not; source lines take 16 bytes each, so
// 4095 fit.
bool debug_block_fits(size_t size, const Debug_info& info, const char* what)
{
    if (size <= max_debug_block)
        return true;
    report_error(info.path.c_str(), 0,
                 "Too many %s for the debug information; a block may hold at most %zu bytes", what,
                 max_debug_block);
    return false;
}

bool write_image(const Debug_info& info, uint16_t engine_mask, const String_table& strings, Byte_buffer& out,
                 size_t chunk_start)
{
    // Offsets in an image count from the start of the chunk, not from the image or the buffer,
    // since out may already hold other data.
    auto here = [&] { return static_cast<uint32_t>(out.size() - chunk_start); };
    size_t header_at = out.size();
    out.put_zeros(dbg_image_header_size);

    uint32_t reg_offset = here();
    out.put_u16(static_cast<uint16_t>(info.registers.size()));
    out.put_u16(0);
    for (const Register_def& r : info.registers) {
        out.put_u32(strings.offset(r.name));
        out.put_u16(r.reg_class);
        // Only the low 16 bits of the value are kept: 0x12345 is written as 0x2345.
        out.put_u16(static_cast<uint16_t>(r.value));
    }
    uint32_t reg_size = here() - reg_offset;

    uint32_t label_offset = here();
    out.put_u16(static_cast<uint16_t>(info.labels.size()));
    out.put_u16(0);
    for (const Label_def& l : info.labels) {
        out.put_u32(strings.offset(l.name));
        out.put_u16(l.address);
        out.put_u16(0);
    }
    uint32_t label_size = here() - label_offset;

    uint32_t line_offset = here();
    out.put_u16(static_cast<uint16_t>(info.lines.size()));
    out.put_u16(0);
    for (const Source_line& s : info.lines) {
        out.put_u32(strings.offset(s.file));
        out.put_u32(strings.offset(s.text));
        out.put_u16(s.line);
        out.put_u16(s.address);
        out.put_u16(s.breakpoint);
        out.put_u16(0);
    }
    uint32_t line_size = here() - line_offset;

    // Checked before the header is patched, because the sizes go into 16-bit fields. On failure
    // the blocks already appended stay in out, which then holds no complete chunk.
    if (!debug_block_fits(reg_size, info, "registers") || !debug_block_fits(label_size, info, "labels") ||
        !debug_block_fits(line_size, info, "source lines"))
        return false;
    out.patch_u32(header_at, strings.offset(info.path));
    out.patch_u16(header_at + 4, engine_mask);
    out.patch_u16(header_at + 6, static_cast<uint16_t>(reg_size));
    out.patch_u16(header_at + 8, static_cast<uint16_t>(label_size));
    out.patch_u16(header_at + 10, static_cast<uint16_t>(line_size));
    out.patch_u32(header_at + 12, reg_offset);
    out.patch_u32(header_at + 16, label_offset);
    out.patch_u32(header_at + 20, line_offset);
    return true;
}

}  // namespace

void Debug_info::add_register(std::string name, uint16_t reg_class, uint32_t value)
{
    registers.push_back({std::move(name), reg_class, value});
}

void Debug_info::add_label(std::string name, uint16_t address)
{
    labels.push_back({std::move(name), address});
}

void Debug_info::start_source_line(int32_t line, uint16_t address, std::string file, int16_t breakpoint)
{
    flush_source_line();
    pending_line_ = line;
    pending_address_ = address;
    pending_file_ = std::move(file);
    pending_breakpoint_ = breakpoint;
    pending_text_.clear();
}

void Debug_info::append_text(std::string_view line)
{
    if (!line_pending())
        return;
    pending_text_.append(line);
    pending_text_.push_back('\n');
}

void Debug_info::flush_source_line()
{
    // The number is reset to 0 below, so a second flush in a row adds no record.
    if (pending_line_ != 0) {
        lines.push_back({pending_file_, pending_text_, static_cast<uint16_t>(pending_line_), pending_address_,
                         static_cast<uint16_t>(pending_breakpoint_)});
    }
    pending_line_ = 0;
    pending_text_.clear();
}

bool write_dbg_objs_chunk(const Linker& linker, Byte_buffer& out)
{
    const size_t start = out.size();
    const size_t entries = linker.listings.size() + 1;
    out.put_zeros(8);
    out.put_u16(static_cast<uint16_t>(entries));
    out.put_u16(static_cast<uint16_t>(entries));
    out.put_zeros(8);
    for (size_t k = 0; k < entries; ++k) {
        out.put_id("");
        out.put_u32(0);
        out.put_u32(0);
    }
    // Fills directory entry k once the size of its part is known. An entry is 16 bytes: 8 of id,
    // then the offset from the chunk start and the size.
    auto record = [&](size_t k, const char* id, size_t offset, size_t size) {
        size_t at = start + object_header_size + object_entry_size * k;
        out.patch_id(at, id);
        out.patch_u32(at + 8, static_cast<uint32_t>(offset - start));
        out.patch_u32(at + 12, static_cast<uint32_t>(size));
    };

    // The strings are gathered in a pass of their own because the table precedes the images, and
    // write_image needs its offsets.
    String_table strings;
    for (const auto& list : linker.listings) {
        const Debug_info* info = list->debug.get();
        if (!info)
            continue;
        strings.add(info->path);
        for (const Register_def& r : info->registers)
            strings.add(r.name);
        for (const Label_def& l : info->labels)
            strings.add(l.name);
        for (const Source_line& s : info->lines) {
            strings.add(s.file);
            strings.add(s.text);
        }
    }
    size_t at = out.size();
    record(0, "DBG_STRT", at, strings.write(out));
    out.align4();

    for (size_t i = 0; i < linker.listings.size(); ++i) {
        const List_file& list = *linker.listings[i];
        Debug_info empty(list.path);
        const Debug_info& info = list.debug ? *list.debug : empty;
        at = out.size();
        if (!write_image(info, list.engine_mask, strings, out, start))
            return false;
        record(i + 1, "DBG_IMAG", at, out.size() - at);
    }
    return true;
}

}  // namespace mclink
