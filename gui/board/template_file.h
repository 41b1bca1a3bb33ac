// Typed template files (".fgt"): a header block that names the template's
// type, then named sections of "key=value" lines. System configuration
// templates, device templates and stream maps share the format.
//
// The reader finds sections and keys by their exact names (Device1Port1 is
// never the section Device1Port10), searching forward and then once more
// from the section's start, so that keys may be read in any order. Once a
// search has run into the end of the file, every later search of the same
// object fails, so a missing section ends the reading.
//
// A file opened for writing is written beside its final name and takes
// that name only when closed whole: a write that fails leaves the old file
// as it was, and Close says so.
#pragma once

#include <fstream>
#include <string>
#include <utility>
#include <vector>

class CTemplateFile {
public:
    enum Type { kUnknown = 0, kQzBusConfig = 1, kQzBusDevice = 2, kStreamsMap = 3 };
    enum Mode { kRead = 1, kWrite = 2, kReadAppend = 3 };

    CTemplateFile() = default;
    CTemplateFile(const CTemplateFile&) = delete;
    CTemplateFile& operator=(const CTemplateFile&) = delete;
    ~CTemplateFile() { Close(); }

    // Opening for reading checks the header: a file of another known type
    // fails silently; one of no known type, or without a header, fails
    // with the warning "Incorrect file type or format." naming the path.
    bool Open(const std::string& path, int type, int mode);
    // False when a file written here could not be completed.
    bool Close();

    bool BeginSection(const std::string& name);
    bool EndSection();
    bool WriteString(const std::string& key, const std::string& value);
    bool WriteInt(const std::string& key, int value);

    bool EnterSection(const std::string& name);
    bool LeaveSection();
    bool ReadString(const std::string& key, std::string& value);
    // Fails, leaving the integer as it was, unless the value is a decimal
    // number (blanks around it allowed).
    bool ReadInt(const std::string& key, int& value);
    bool FindLine(const std::string& first, const std::string& second);

    static const char* TypeName(int type);
    const std::string& Path() const { return path_; }

private:
    bool Usable() const { return open_ && !broken_; }
    bool ReadHeader();
    bool WriteHeader();
    bool WriteLine(const std::string& line);
    // The next line without its line end; false at the end of the text.
    bool NextLine(std::string& line);

    std::string path_ = "<unknown>";
    int type_ = kUnknown;
    int mode_ = 0;
    bool open_ = false;
    bool broken_ = false;
    bool at_end_ = false;  // a search ran into the end: later searches fail
    bool write_failed_ = false;
    std::string temp_path_;  // where a file opened for writing is written
    std::string text_;       // the file's bytes when reading
    size_t pos_ = 0;
    std::string section_;
    std::ofstream out_;
};

// Appends (folder, file name) for every file "*.<extension>" of the folder
// (which ends with a separator) that opens as a template of the type;
// returns how many it appended. Files are taken in name order.
int ListTemplateFiles(std::vector<std::pair<std::string, std::string>>& list, const std::string& folder,
                      const std::string& extension, int type);
