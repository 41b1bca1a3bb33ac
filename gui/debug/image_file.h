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

// What an image says about the engines it serves.
class CMicrostoreDebugData {
public:
    uint16_t engine_mask = 0;
    std::string listing_path;
    std::vector<CSourceLabel> labels;
    int line_count = 0;  // listing records

    bool FindLabel(const std::string& name, const CSourceLabel*& label) const;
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
