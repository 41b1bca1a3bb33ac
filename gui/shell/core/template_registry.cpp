/*
 * Keeps typed values in one shared settings store, where a key is a section path and the prefix of
 * a value's text tells its type. AttachBoardSettings has to come first, and Open must succeed
 * before a key reads or writes. The typed writers encode and go through Store, which saves at once
 * and undoes a change that fails to save; the typed readers look up the text and decode it. The
 * template functions sit on top: they open keys under Templates and move lists of fields in or
 * out, reporting failures through ErrorReporter.
 */
#include "gui/shell/core/template_registry.h"

#include "gui/shell/core/error.h"
#include "gui/shell/core/settings_store.h"
#include "gui/shell/core/strings.h"

#include <cstdio>

namespace {

// Not owned: nothing here deletes it. It must stay attached while a key is open, because IsOpen
// looks only at the path and the methods then use this pointer directly.
CSettingsStore* attached = nullptr;

constexpr const char kDword[] = "dword:";
constexpr const char kBinary[] = "hex:";

// A settings line holds one value: names and texts must not end it early.
bool IsLineSafe(const std::string& text)
{
    return text.find_first_of("\r\n") == std::string::npos;
}

// A key path: parts between backslashes, none empty; the settings file
// reads "[" and "]" only at a line's ends, so they may stand inside.
bool IsKeyPath(const std::string& path)
{
    if (path.empty() || !IsLineSafe(path) || path.front() == '\\' || path.back() == '\\')
        return false;
    return path.find("\\\\") == std::string::npos;
}

}  // namespace

void AttachBoardSettings(CSettingsStore* store)
{
    attached = store;
}
CSettingsStore* BoardSettings()
{
    return attached;
}

std::string EncodeDword(uint32_t value)
{
    return Format("%s%08x", kDword, value);
}

std::string EncodeBinary(const std::vector<uint8_t>& bytes)
{
    std::string text = kBinary;
    for (uint8_t b : bytes)
        text += Format("%02x", b);
    return text;
}

bool DecodeDword(const std::string& text, uint32_t& value)
{
    // The array size counts the closing null, hence the - 1. The text must be exactly 6 + 8
    // characters, so the eight digits fill 32 bits and no shift loses one: "dword:0000001f" gives
    // 31.
    if (!StartsWith(text, kDword) || text.size() != sizeof kDword - 1 + 8)
        return false;
    uint32_t v = 0;
    for (size_t i = sizeof kDword - 1; i < text.size(); ++i) {
        int d = HexDigit(text[i]);
        if (d < 0)
            return false;
        v = v << 4 | static_cast<uint32_t>(d);
    }
    value = v;
    return true;
}

bool DecodeBinary(const std::string& text, std::vector<uint8_t>& bytes)
{
    // The even digit count keeps text[i + 1] in range below. "hex:01ff" gives the bytes 1 and 255,
    // and "hex:" alone is a valid empty value.
    if (!StartsWith(text, kBinary) || (text.size() - (sizeof kBinary - 1)) % 2 != 0)
        return false;
    std::vector<uint8_t> out;
    for (size_t i = sizeof kBinary - 1; i < text.size(); i += 2) {
        int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    // Handed over only when every pair was valid, so a bad digit leaves the caller's bytes as they
    // were.
    bytes = std::move(out);
    return true;
}

bool CRegKey::Open(const std::string& path)
{
    // Cleared first, so a failed Open leaves the key closed even if it was open on another path
    // before.
    path_.clear();
    if (!attached || !IsKeyPath(path))
        return false;
    if (!attached->HasSection(path)) {
        attached->AddSection(path);
        if (!attached->Save()) {
            // Takes the new section out again, so the store in memory does not show a key that was
            // never saved.
            attached->RemoveSection(path);
            return false;
        }
    }
    path_ = path;
    return true;
}

bool CRegKey::Store(const std::string& name, const std::string& text)
{
    if (!IsOpen() || name.empty() || !IsLineSafe(name) || name.find('=') != std::string::npos ||
        !IsLineSafe(text))
        return false;
    const auto& values = attached->Values(path_);
    auto old = values.find(name);
    bool had = old != values.end();
    if (had && old->second == text)
        return true;  // nothing to save
    // Copied before SetString replaces it, since a failed save has to put the old text back; a
    // name that is new is removed instead.
    std::string before = had ? old->second : std::string();
    attached->SetString(path_, name, text);
    if (attached->Save())
        return true;
    if (had)
        attached->SetString(path_, name, before);
    else
        attached->RemoveValue(path_, name);
    return false;
}

bool CRegKey::WriteDword(const std::string& name, uint32_t value)
{
    return Store(name, EncodeDword(value));
}
bool CRegKey::WriteBinary(const std::string& name, const std::vector<uint8_t>& bytes)
{
    return Store(name, EncodeBinary(bytes));
}
bool CRegKey::WriteString(const std::string& name, const std::string& text)
{
    return Store(name, text);
}

bool CRegKey::ReadDword(const std::string& name, uint32_t& value) const
{
    if (!IsOpen())
        return false;
    const auto& values = attached->Values(path_);
    auto v = values.find(name);
    return v != values.end() && DecodeDword(v->second, value);
}

bool CRegKey::ReadBinary(const std::string& name, std::vector<uint8_t>& bytes) const
{
    if (!IsOpen())
        return false;
    const auto& values = attached->Values(path_);
    auto v = values.find(name);
    return v != values.end() && DecodeBinary(v->second, bytes);
}

std::string CRegKey::ReadString(const std::string& name) const
{
    return IsOpen() ? attached->GetString(path_, name) : std::string();
}

bool CRegKey::ReadString(const std::string& name, std::string& text) const
{
    if (!IsOpen())
        return false;
    const auto& values = attached->Values(path_);
    auto v = values.find(name);
    uint32_t word = 0;
    std::vector<uint8_t> bytes;
    // The type lives only in the text, so a string that itself spells a valid "dword:" or "hex:"
    // value counts as another type here, while the one-argument ReadString returns it as it
    // stands.
    if (v == values.end() || DecodeDword(v->second, word) || DecodeBinary(v->second, bytes))
        return false;
    text = v->second;
    return true;
}

bool CRegKey::DeleteValue(const std::string& name)
{
    if (!IsOpen() || !attached->Values(path_).count(name))
        return false;
    attached->RemoveValue(path_, name);
    attached->Save();
    return true;
}

bool CRegKey::DeleteSubKey(const std::string& name)
{
    std::string sub = path_ + "\\" + name;
    // A closed key would give a path that starts with a backslash, and an empty name one that ends
    // with it; neither gets as far as RemoveSection.
    if (!IsOpen() || !IsKeyPath(sub) || !attached->HasSection(sub))
        return false;
    attached->RemoveSection(sub);
    attached->Save();
    return true;
}

int CRegKey::CountBinaryValues() const
{
    if (!IsOpen())
        return 0;
    int count = 0;
    std::vector<uint8_t> bytes;
    for (const auto& [name, text] : attached->Values(path_))
        if (DecodeBinary(text, bytes))
            ++count;
    return count;
}

int CRegKey::CountDwordValues() const
{
    if (!IsOpen())
        return 0;
    int count = 0;
    uint32_t value = 0;
    for (const auto& [name, text] : attached->Values(path_))
        if (DecodeDword(text, value))
            ++count;
    return count;
}

namespace {

bool OpenOrReport(const std::string& path, CRegKey& key)
{
    if (key.Open(path))
        return true;
    if (attached)
        ErrorReporter().ReportStringId(IDS_TEMPLATE_KEY_FAILED);
    return false;
}

}  // namespace

bool OpenTemplateTypeKey(const std::string& type, CRegKey& key)
{
    return OpenOrReport("Templates\\" + type, key);
}

bool OpenTemplateKey(const std::string& type, const std::string& name, CRegKey& key)
{
    // A name is one key: a backslash would make keys below keys (the empty
    // path is no key, and says so).
    bool one_key = name.find('\\') == std::string::npos;
    return OpenOrReport(one_key ? "Templates\\" + type + "\\" + name : std::string(), key);
}

bool GetTemplateNames(const std::string& type, std::vector<std::string>& names)
{
    CRegKey key;
    // Opening creates a missing type key, so merely asking for the names of a new type adds and
    // saves its section.
    if (!OpenTemplateTypeKey(type, key))
        return false;
    names = attached->SubSectionNames(key.Path());
    return true;
}

bool WriteTemplateValues(CRegKey& key, const std::vector<TemplateValue>& values)
{
    for (const TemplateValue& v : values) {
        // The flag is tried first, then word, then index, which is dereferenced unchecked: each
        // entry needs at least one of the three set. An index of -1 is stored as "dword:ffffffff".
        bool written = v.flag ? key.WriteBinary(v.name, {static_cast<uint8_t>(*v.flag ? 1 : 0)})
                              : key.WriteDword(v.name, v.word ? *v.word : static_cast<uint32_t>(*v.index));
        // Each value was saved on its own, so those written before the failing one stay in the
        // settings.
        if (!written) {
            ErrorReporter().ReportFatalError(CFatalError(IDS_TEMPLATE_WRITE_FAILED));
            return false;
        }
    }
    return true;
}

bool ReadTemplateValues(const CRegKey& key, const std::vector<TemplateValue>& values)
{
    for (const TemplateValue& v : values) {
        bool read = false;
        if (v.flag) {
            std::vector<uint8_t> bytes;
            // A flag is exactly one byte: "hex:01" reads as true, but "hex:0102" fails although it
            // is valid binary.
            read = key.ReadBinary(v.name, bytes) && bytes.size() == 1;
            if (read)
                *v.flag = bytes[0] != 0;
        } else {
            uint32_t word = 0;
            read = key.ReadDword(v.name, word);
            if (read && v.word)
                *v.word = word;
            if (read && v.index)
                *v.index = static_cast<int>(word);
        }
        if (!read) {
            ErrorReporter().ReportFatalError(CFatalError(IDS_TEMPLATE_READ_FAILED));
            return false;
        }
    }
    return true;
}

bool DeleteTemplateKey(const std::string& type, const std::string& name)
{
    CRegKey key;
    if (!OpenTemplateTypeKey(type, key))
        return false;
    // The result is dropped on purpose: a template that does not exist counts as deleted.
    key.DeleteSubKey(name);
    return true;
}
