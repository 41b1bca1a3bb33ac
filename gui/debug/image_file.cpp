/*
 * Two separate readers of a linked image work here, and both load the whole file into memory
 * before they parse it. ReadUofObjectImage cuts one chunk out into a small image of its own and
 * returns false without a report. CImageFile::ReadDebugInfo walks chunk table, debug object and
 * tables through the checked Bytes reader, whose errors it catches and reports. It fills data_,
 * which owns the debug data, and slots_, which points into it and which GetEngineData reads.
 * LoadStringTable opens the file again at the offset and size that ReadDebugInfo stored, so it has
 * to run after it.
 */
#include "gui/debug/image_file.h"

#include "gui/shell/core/error.h"
#include "gui/shell/core/strings.h"
#include "linker/uof_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

// The file's bytes with checked little-endian reads: an offset or count
// that points outside the file ends the read as a premature end.
class Bytes {
public:
    Bytes(std::vector<uint8_t> data, std::string path) : data_(std::move(data)), path_(std::move(path)) {}

    // The second test subtracts instead of adding, because at + n could wrap round and pass. With
    // 100 bytes, at 98 and n 4, 4 > 2 throws; at 100 with n 0 is accepted.
    void Need(uint64_t at, uint64_t n) const
    {
        if (at > data_.size() || n > data_.size() - at)
            throw CFatalError(IDS_PREMATURE_EOF, path_);
    }
    uint16_t U16(uint64_t at) const
    {
        Need(at, 2);
        return static_cast<uint16_t>(data_[at] | data_[at + 1] << 8);
    }
    uint32_t U32(uint64_t at) const
    {
        Need(at, 4);
        return static_cast<uint32_t>(data_[at]) | static_cast<uint32_t>(data_[at + 1]) << 8 |
               static_cast<uint32_t>(data_[at + 2]) << 16 | static_cast<uint32_t>(data_[at + 3]) << 24;
    }
    // The comparison stops at a zero byte, so an id shorter than eight characters matches when it
    // is zero-padded in the file.
    bool Id(uint64_t at, const char* id) const
    {
        Need(at, 8);
        return std::strncmp(reinterpret_cast<const char*>(&data_[at]), id, 8) == 0;
    }
    std::vector<char> Block(uint64_t at, uint64_t n) const
    {
        Need(at, n);
        return std::vector<char>(data_.begin() + static_cast<std::ptrdiff_t>(at),
                                 data_.begin() + static_cast<std::ptrdiff_t>(at + n));
    }

private:
    std::vector<uint8_t> data_;
    std::string path_;
};

// Unlike Bytes::U32 this checks nothing: the caller must know that four bytes are there.
uint32_t le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// Uses the first chunk with the right id. The caller's vector is not touched until the bounds and
// the CRC have passed, so a false result leaves its old contents.
bool ReadUofObjectImage(const std::string& path, std::vector<uint8_t>& image)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::vector<uint8_t> file;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        file.insert(file.end(), buffer, buffer + n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    // The size test comes first because the reads after it reach up to byte 11.
    if (failed || file.size() < 12 || le32(file.data()) != 0xC6C2 || le32(file.data() + 4) != 0xC3CC)
        return false;
    // The count is taken as signed: 0x8000 or more turns negative, the loop does not run and the
    // result is false.
    const int entries = static_cast<int16_t>(file[10] | file[11] << 8);
    for (int i = 0; i < entries; ++i) {
        const size_t at = 12 + 20 * static_cast<size_t>(i);
        if (at + 20 > file.size())
            return false;
        if (std::memcmp(file.data() + at, "UOF_OBJS", 8) != 0)
            continue;
        const uint32_t sum = le32(file.data() + at + 8), offset = le32(file.data() + at + 12),
                       size = le32(file.data() + at + 16);
        if (offset > file.size() || size > file.size() - offset)
            return false;
        // Only the low 16 bits of the stored sum take part.
        if (mclink::crc16(file.data() + offset, size) != (sum & 0xFFFF))
            return false;
        // 32 is the 12-byte header plus one 20-byte entry. The zero fill also supplies the high
        // bytes of the two 16-bit fields set to 1 below.
        image.assign(32 + static_cast<size_t>(size), 0);
        std::memcpy(image.data(), file.data(), 8);
        image[8] = 1;
        image[10] = 1;
        // Id and sum are copied unchanged; offset and size follow at 12 + 12 = 24 and 12 + 16 =
        // 28.
        std::memcpy(image.data() + 12, file.data() + at, 12);
        put32(image.data() + 24, 32);
        put32(image.data() + 28, size);
        std::memcpy(image.data() + 32, file.data() + offset, size);
        return true;
    }
    return false;
}

// True for anything stat can reach, a directory included.
bool CImageFile::Exists() const
{
    struct stat st;
    return stat(path_.c_str(), &st) == 0;
}

bool CImageFile::ReadDebugInfo()
{
    try {
        FILE* f = std::fopen(path_.c_str(), "rb");
        if (!f)
            throw CFatalError(IDS_ERROR_OPENING_FILE, path_, SystemError{errno});
        std::vector<uint8_t> data;
        uint8_t buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            data.insert(data.end(), buffer, buffer + n);
        bool failed = std::ferror(f) != 0;
        if (std::fclose(f) != 0 && !failed)
            throw CFatalError(IDS_ERROR_CLOSING_FILE, path_, SystemError{errno});
        // Thrown only after the close, so a failed read does not leave the file open.
        if (failed)
            throw CFatalError(IDS_ERROR_READING_FILE, path_);
        Bytes file(std::move(data), path_);

        const uint16_t chunks = file.U16(8);
        bool found = false;
        for (uint32_t k = 0; k < chunks; ++k) {
            // Entries are 20 bytes after a 12-byte header, so entry 2 starts at 52.
            const uint64_t entry = 12 + 20ull * k;
            if (!file.Id(entry, "DBG_OBJS"))
                continue;
            found = true;
            const uint64_t object = file.U32(entry + 12);
            const uint16_t entries = file.U16(object + 10);
            CImageStrings strings;
            // The string table gets its own pass, since the images need it for their names and may
            // come before it in the entry list.
            for (uint32_t i = 0; i < entries; ++i) {
                const uint64_t e = object + 20 + 16ull * i;
                if (!file.Id(e, "DBG_STRT"))
                    continue;
                uint64_t size = file.U32(e + 12);
                // The first four bytes of the table are skipped. A smaller size would wrap in size
                // - 4; a size of 100 leaves 96 bytes of strings.
                if (size < 4)
                    throw CFatalError(IDS_PREMATURE_EOF, path_);
                strings_offset_ = object + file.U32(e + 8) + 4;
                strings_size_ = size - 4;
                strings = CImageStrings(file.Block(strings_offset_, strings_size_));
            }
            for (uint32_t i = 0; i < entries; ++i) {
                const uint64_t e = object + 20 + 16ull * i;
                if (!file.Id(e, "DBG_IMAG"))
                    continue;
                const uint64_t header = object + file.U32(e + 8);
                file.Need(header, 24);
                auto debug = std::make_unique<CMicrostoreDebugData>(this);
                debug->listing_path = strings.Text(file.U32(header));
                // Bit n stands for engine n: a mask of 0x05 fills slots 0 and 2. A later image
                // with the same bit takes the slot over.
                debug->engine_mask = file.U16(header + 4);
                // Stays valid after the move into data_, which moves the owning pointer and not
                // the object.
                CMicrostoreDebugData* d = debug.get();
                // The engines it serves and the file's list hold it before its
                // tables are read: a damaged table leaves what came before.
                for (int engine = 0; engine < 6; ++engine)
                    if (d->engine_mask & (1u << engine))
                        slots_[static_cast<size_t>(engine)] = d;
                data_.push_back(std::move(debug));

                // Each of the three tables starts with a 16-bit count, and its records begin four
                // bytes in. Their offsets count from the start of the debug object.
                const uint64_t registers = object + file.U32(header + 12);
                std::vector<CRegisterRecord> regs(file.U16(registers));
                for (size_t r = 0; r < regs.size(); ++r) {
                    const uint64_t at = registers + 4 + 8ull * r;
                    regs[r] = {file.U32(at), file.U16(at + 4), file.U16(at + 6)};
                }
                d->AddRegisters(regs, strings);
                const uint64_t labels = object + file.U32(header + 16);
                std::vector<CLabelRecord> label_records(file.U16(labels));
                for (size_t l = 0; l < label_records.size(); ++l) {
                    const uint64_t at = labels + 4 + 8ull * l;
                    label_records[l] = {file.U32(at), file.U32(at + 4)};
                }
                d->AddLabels(label_records, strings);
                const uint64_t line_table = object + file.U32(header + 20);
                std::vector<CListingRecord> lines(file.U16(line_table));
                for (size_t l = 0; l < lines.size(); ++l) {
                    // Records are 16 bytes apart, though only the first 14 are read.
                    const uint64_t at = line_table + 4 + 16ull * l;
                    lines[l] = {file.U32(at), file.U32(at + 4), file.U16(at + 8), file.U16(at + 10),
                                file.U16(at + 12)};
                }
                d->SetListing(std::move(lines));
                d->BuildLineMap(strings);
            }
        }
        // The chunk alone decides this: a debug object without image entries still gives true.
        return found;
    } catch (const CFatalError& error) {
        ErrorReporter().ReportFatalError(error);
        return false;
    }
}

// The caller's strings are replaced only on success. Before ReadDebugInfo has found a table the
// size is 0, so an existing file gives an empty table and true.
bool CImageFile::LoadStringTable(CImageStrings& strings) const
{
    // Opened outside the try block so that the handler can see f and close it.
    FILE* f = std::fopen(path_.c_str(), "rb");
    try {
        if (!f)
            throw CFatalError(IDS_ERROR_OPENING_FILE, path_, SystemError{errno});
        std::vector<char> bytes(static_cast<size_t>(strings_size_));
        if (std::fseek(f, static_cast<long>(strings_offset_), SEEK_SET) != 0)
            throw CFatalError(IDS_ERROR_SEEKING_FILE, path_, SystemError{errno});
        if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
            throw CFatalError(std::feof(f) ? IDS_PREMATURE_EOF : IDS_ERROR_READING_FILE, path_);
        // f is cleared first because a stream is gone after fclose even when that fails, and the
        // handler must not close it twice.
        FILE* closing = f;
        f = nullptr;
        if (std::fclose(closing) != 0)
            throw CFatalError(IDS_ERROR_CLOSING_FILE, path_, SystemError{errno});
        strings = CImageStrings(std::move(bytes));
        return true;
    } catch (const CFatalError& error) {
        if (f)
            std::fclose(f);
        ErrorReporter().ReportFatalError(error);
        return false;
    }
}

// An engine outside 0 to 5, or one no image serves, gives null and false. The object belongs to
// data_, so the pointer must not outlive this CImageFile.
bool CImageFile::GetEngineData(int engine, CMicrostoreDebugData*& data) const
{
    data = engine >= 0 && engine < 6 ? slots_[static_cast<size_t>(engine)] : nullptr;
    return data != nullptr;
}
