// A linked microcode image read for its debug information: which
// microengines each image serves, with the registers, labels and listing
// of its code. The build keeps these for the debugger and the code windows.
#pragma once

#include "gui/debug/elements/debug_data.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The file's "UOF_OBJS" chunk as a one-chunk image, as a board's loader
// takes it: the file header with one entry, the entry with its data offset
// set to 32, then the data, whose CRC-16 must match. False for a file that
// is no such image.
bool ReadUofObjectImage(const std::string& path, std::vector<uint8_t>& image);

class CImageFile {
public:
    explicit CImageFile(std::string path) : path_(std::move(path)) {}

    const std::string& GetPath() const { return path_; }
    bool Exists() const;
    // Reads the debug objects; an image without any gives false quietly, a
    // damaged one is reported and gives false (what was read before stays).
    bool ReadDebugInfo();
    bool GetEngineData(int engine, CMicrostoreDebugData*& data) const;
    // The string table again, from the file (a listing is built from it
    // each time a code window opens); false after a report.
    bool LoadStringTable(CImageStrings& strings) const;
    uint64_t GetStringTableOffset() const { return strings_offset_; }
    uint64_t GetStringTableSize() const { return strings_size_; }

private:
    std::string path_;
    uint64_t strings_offset_ = 0;
    uint64_t strings_size_ = 0;
    std::array<CMicrostoreDebugData*, 6> slots_{};
    std::vector<std::unique_ptr<CMicrostoreDebugData>> data_;
};
