#include "gui/debug/image_file.h"

#include "gui/shell/core/error.h"
#include "gui/shell/core/strings.h"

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

    void Need(uint64_t at, uint64_t n) const
    {
        if (at > data_.size() || n > data_.size() - at) throw CFatalError(IDS_PREMATURE_EOF, path_);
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
    bool Id(uint64_t at, const char* id) const
    {
        Need(at, 8);
        return std::strncmp(reinterpret_cast<const char*>(&data_[at]), id, 8) == 0;
    }
    // A zero-terminated text inside [table, table + size).
    std::string Text(uint64_t table, uint64_t size, uint32_t offset) const
    {
        if (offset >= size) return std::string();
        Need(table, size);
        const char* begin = reinterpret_cast<const char*>(&data_[table + offset]);
        size_t max = static_cast<size_t>(size - offset);
        return std::string(begin, strnlen(begin, max));
    }

private:
    std::vector<uint8_t> data_;
    std::string path_;
};

}  // namespace

bool CMicrostoreDebugData::FindLabel(const std::string& name, const CSourceLabel*& label) const
{
    // As written first; then with its trailing "#" added or taken away,
    // since listings name labels either way.
    const std::string other =
        !name.empty() && name.back() == '#' ? name.substr(0, name.size() - 1) : name + "#";
    for (const std::string* wanted : {&name, &other})
        for (const CSourceLabel& l : labels)
            if (l.name == *wanted) {
                label = &l;
                return true;
            }
    label = nullptr;
    return false;
}

int CMicrostoreDebugData::GetAddressOfLine(int line, int* code_line) const
{
    const CSourceLineRecord* best = nullptr;
    for (const CSourceLineRecord& r : lines)
        if (r.file == lines.front().file && r.line - 1 >= line && (!best || r.line < best->line)) best = &r;
    if (!best) return -1;
    if (code_line) *code_line = best->line - 1;
    return static_cast<int>(best->address);
}

int CMicrostoreDebugData::GetLineOfAddress(uint32_t address) const
{
    // A record of line 0 names no line (a damaged image may hold one beside
    // the address's real record); the line look-up passes it over too.
    for (const CSourceLineRecord& r : lines)
        if (r.file == lines.front().file && r.line >= 1 && r.address == address) return r.line - 1;
    return -1;
}

bool CImageFile::Exists() const
{
    struct stat st;
    return stat(path_.c_str(), &st) == 0;
}

bool CImageFile::ReadDebugInfo()
{
    try {
        FILE* f = std::fopen(path_.c_str(), "rb");
        if (!f) throw CFatalError(IDS_ERROR_OPENING_FILE, path_, SystemError{errno});
        std::vector<uint8_t> data;
        uint8_t buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.insert(data.end(), buffer, buffer + n);
        bool failed = std::ferror(f) != 0;
        if (std::fclose(f) != 0 && !failed) throw CFatalError(IDS_ERROR_CLOSING_FILE, path_, SystemError{errno});
        if (failed) throw CFatalError(IDS_ERROR_READING_FILE, path_);
        Bytes file(std::move(data), path_);

        const uint16_t chunks = file.U16(8);
        bool found = false;
        for (uint32_t k = 0; k < chunks; ++k) {
            const uint64_t entry = 12 + 20ull * k;
            if (!file.Id(entry, "DBG_OBJS")) continue;
            found = true;
            const uint64_t object = file.U32(entry + 12);
            const uint16_t entries = file.U16(object + 8);
            uint64_t strings = 0, strings_size = 0;
            for (uint32_t i = 0; i < entries; ++i) {
                const uint64_t e = object + 20 + 16ull * i;
                if (!file.Id(e, "DBG_STRT")) continue;
                uint64_t size = file.U32(e + 12);
                if (size < 4) throw CFatalError(IDS_PREMATURE_EOF, path_);
                strings = object + file.U32(e + 8) + 4;
                strings_size = size - 4;
                file.Need(strings, strings_size);
            }
            for (uint32_t i = 0; i < entries; ++i) {
                const uint64_t e = object + 20 + 16ull * i;
                if (!file.Id(e, "DBG_IMAG")) continue;
                const uint64_t header = object + file.U32(e + 8);
                auto debug = std::make_unique<CMicrostoreDebugData>();
                debug->listing_path = file.Text(strings, strings_size, file.U32(header));
                debug->engine_mask = file.U16(header + 4);
                const uint64_t labels = object + file.U32(header + 16);
                const uint16_t label_count = file.U16(labels);
                for (uint32_t l = 0; l < label_count; ++l) {
                    const uint64_t at = labels + 4 + 8ull * l;
                    debug->labels.push_back({file.Text(strings, strings_size, file.U32(at)), file.U16(at + 4)});
                }
                const uint64_t line_table = object + file.U32(header + 20);
                debug->line_count = file.U16(line_table);
                for (uint32_t l = 0; l < static_cast<uint32_t>(debug->line_count); ++l) {
                    const uint64_t at = line_table + 4 + 16ull * l;
                    debug->lines.push_back({file.Text(strings, strings_size, file.U32(at)), file.U16(at + 8),
                                            file.U16(at + 10)});
                }
                for (int engine = 0; engine < 6; ++engine)
                    if (debug->engine_mask & (1u << engine)) slots_[static_cast<size_t>(engine)] = debug.get();
                data_.push_back(std::move(debug));
            }
        }
        return found;
    } catch (const CFatalError& error) {
        ErrorReporter().ReportFatalError(error);
        return false;
    }
}

bool CImageFile::GetEngineData(int engine, CMicrostoreDebugData*& data) const
{
    data = engine >= 0 && engine < 6 ? slots_[static_cast<size_t>(engine)] : nullptr;
    return data != nullptr;
}
