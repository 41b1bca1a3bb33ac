// A linked microcode image read for its debug information: which
// microengines each image serves, with the labels of its code. The build
// keeps these for the debugger and the code windows.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct CSourceLabel {
    std::string name;
    uint32_t address;
};

// A source line that produced code: its file, its line (counted from 1)
// and the microstore address of its first word.
struct CSourceLineRecord {
    std::string file;
    int line;
    uint32_t address;
};

// What an image says about the engines it serves.
class CMicrostoreDebugData {
public:
    uint16_t engine_mask = 0;
    std::string listing_path;
    std::vector<CSourceLabel> labels;
    int line_count = 0;  // listing records
    std::vector<CSourceLineRecord> lines;

    bool FindLabel(const std::string& name, const CSourceLabel*& label) const;
    // Lines of the engine's root source (the file of the first record),
    // counted from 0: the address of the first line at or after line that
    // has code, -1 when none has; and the line of an address, -1 when no
    // line of the root source produced it.
    int GetAddressOfLine(int line, int* code_line = nullptr) const;
    int GetLineOfAddress(uint32_t address) const;
};

class CImageFile {
public:
    explicit CImageFile(std::string path) : path_(std::move(path)) {}

    const std::string& GetPath() const { return path_; }
    bool Exists() const;
    // Reads the debug objects; an image without any gives false quietly, a
    // damaged one is reported and gives false.
    bool ReadDebugInfo();
    bool GetEngineData(int engine, CMicrostoreDebugData*& data) const;

private:
    std::string path_;
    std::array<CMicrostoreDebugData*, 6> slots_{};
    std::vector<std::unique_ptr<CMicrostoreDebugData>> data_;
};
