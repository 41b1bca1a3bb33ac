// The registry keys that the board records keep their templates and lists
// in, held in the program's settings file: the key Templates\<type>\<name>
// under the application's key is the settings section of that path. Values
// keep their registry type in their text: "dword:" and eight hexadecimal
// digits, "hex:" and two digits a byte, or plain text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CSettingsStore;

// The settings the keys live in; the program attaches its own store. With
// none attached (a tool or test that keeps no settings) no key opens, and
// nothing is said about it.
void AttachBoardSettings(CSettingsStore* store);
CSettingsStore* BoardSettings();

// One open key. A key is created when it is opened; every change is saved
// at once, as the registry keeps it, and a change that cannot be saved is
// taken back and reported as failed.
class CRegKey {
public:
    // False when no settings are attached, the path is not a key name
    // (empty parts, line ends) or a new key cannot be saved.
    bool Open(const std::string& path);
    void Close() { path_.clear(); }
    bool IsOpen() const { return !path_.empty(); }
    const std::string& Path() const { return path_; }

    bool WriteDword(const std::string& name, uint32_t value);
    bool WriteBinary(const std::string& name, const std::vector<uint8_t>& bytes);
    bool WriteString(const std::string& name, const std::string& text);
    // False when the value is missing or of another type.
    bool ReadDword(const std::string& name, uint32_t& value) const;
    bool ReadBinary(const std::string& name, std::vector<uint8_t>& bytes) const;
    // A value that is missing reads as an empty text.
    std::string ReadString(const std::string& name) const;
    // False when the value is missing or of another type.
    bool ReadString(const std::string& name, std::string& text) const;
    // False when there was no such value.
    bool DeleteValue(const std::string& name);
    // False when there was no such sub key.
    bool DeleteSubKey(const std::string& name);
    int CountBinaryValues() const;
    int CountDwordValues() const;

private:
    bool Store(const std::string& name, const std::string& text);
    std::string path_;
};

// The value texts.
std::string EncodeDword(uint32_t value);
std::string EncodeBinary(const std::vector<uint8_t>& bytes);
bool DecodeDword(const std::string& text, uint32_t& value);
bool DecodeBinary(const std::string& text, std::vector<uint8_t>& bytes);

// The template keys: Templates\<type> and Templates\<type>\<name>. The two
// openers show "Failed to create registry key for template." when the key
// cannot be opened or created.
bool OpenTemplateTypeKey(const std::string& type, CRegKey& key);
bool OpenTemplateKey(const std::string& type, const std::string& name, CRegKey& key);
// The template names of a type, in name order; false when the type key
// cannot be opened.
bool GetTemplateNames(const std::string& type, std::vector<std::string>& names);

// One value of a register template: a 32-bit word (an index counts as
// one) or a one-byte flag.
struct TemplateValue {
    const char* name;
    uint32_t* word = nullptr;
    int* index = nullptr;
    bool* flag = nullptr;
};

// The values written in order; the first that cannot be written ends the
// writing with "Writing template value to registry failed." through the
// error reporter. False when it ended early.
bool WriteTemplateValues(CRegKey& key, const std::vector<TemplateValue>& values);
// The values read in order straight into their fields; the first that is
// missing or of another type ends the reading with "Reading template value
// from registry failed.", and what was read stays.
bool ReadTemplateValues(const CRegKey& key, const std::vector<TemplateValue>& values);
// Removes Templates\<type>\<name>; false only when the type key cannot be
// opened (the opener has said so).
bool DeleteTemplateKey(const std::string& type, const std::string& name);
