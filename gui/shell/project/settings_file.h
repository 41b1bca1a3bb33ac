// The line machinery the project file (.fdp) and the options file (.fdo)
// share: their three header lines, the text gathered line by line and
// saved in one piece, the lines read with their number kept for the error
// that names it, "KEY = value" attributes and the values they hold.
#pragma once

#include <string>

class CLineReader;

class CSettingsFile {
public:
    int GetLineNumber() const { return line_number_; }
    double GetVersionRead() const { return version_read_; }

protected:
    // "TRUE" or "FALSE", and the attribute lines "KEY = value".
    static const char* boolean(bool b);
    static std::string attr(const char* key, const std::string& value);
    static std::string attr(const char* key, int value);
    static std::string attr_hex(const char* key, unsigned value);
    static std::string attr_bool(const char* key, bool value);

    // Writing: every line goes into the text, which SaveText writes
    // atomically to path_ (a CFatalError when it cannot).
    void WriteLine(const std::string& text);
    void WriteBlankLine() { WriteLine(std::string()); }
    // The title, "# Format Version " with the version written, the warning.
    void WriteHeader(const char* title, double version);
    void SaveText();

    // Reading from in_. The next line (the next non-empty one when
    // skip_empty); the end of the file or a read error is a CFatalError.
    std::string ReadLine(bool skip_empty = true);
    // The three header lines: the title (or the old one), the version,
    // kept in version_read_ (one whose integer part is above
    // version_written's is refused with newer_message), the warning.
    void ReadHeader(const char* title, const char* old_title, double version_written,
                    const std::string& newer_message);
    // The message with the line and the file it was met in.
    std::string LineErrorText(const std::string& message) const;
    [[noreturn]] void ThrowLineError(const std::string& message);
    // A line without "=" is refused as invalid content.
    void SplitKeyValue(const std::string& line, std::string& key, std::string& value);
    // TRUE or FALSE; another value is refused with error.
    bool ReadBool(const std::string& value, const std::string& error);
    // Read as the C scanner reads them (leading blanks, a sign, digits; the
    // rest ignored); a value without any, or out of range, is refused.
    int ReadDecimal(const std::string& value);
    unsigned ReadHex(const std::string& value);

    std::string text_;
    double version_read_ = 0;
    int line_number_ = 0;
    std::string path_;
    CLineReader* in_ = nullptr;
};
