/*
 * Keeps a project's multi-chip bus configuration, fills it from template files and answers which
 * bus a chip uses and how. SelectTemplate() finds a known template and ReadTemplateFile() loads it
 * into the fields; BuildForeignModelCommand() then puts the chips' names into the command. The
 * entry, mode and bus name getters parse the built_command it leaves, so the command has to be
 * built before they are asked, and again after the template or the chips change. The registry
 * keeps the known templates' files and the current choice.
 */
#include "gui/board/xsw_config.h"

#include "gui/board/store_field.h"
#include "gui/board/template_file.h"
#include "gui/shell/core/error.h"
#include "gui/shell/core/fdskfile.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/core/template_registry.h"
#include "platform/paths.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>

namespace {

// Only the low 16 bits count, read as signed, before the limits apply: 65537 becomes 1, and 40000
// becomes -25536 and so gives low.
int clamp_count(int value, int low, int high)
{
    int v = static_cast<int16_t>(value);
    return v > high ? high : v < low ? low : v;
}

constexpr int kMaxChips = 8;

const char kCurrentTemplate[] = "Current Template";
const char kFileLink[] = "File Link";

// The bus switch reads any white space between words, and '/' within an
// entry.
bool IsBlank(char c)
{
    // The cast matters because isspace() is undefined for negative values other than EOF, which a
    // plain char above 127 can be.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}
bool IsSeparator(char c)
{
    return IsBlank(c) || c == '/';
}

// A blank in a name would add a word to the built command, and GetChipEntry(), which counts words,
// would return the wrong entry for the chips after it.
bool IsUsableChipName(const std::string& name)
{
    if (name.empty())
        return false;
    for (unsigned char c : name)
        if (c == '/' || IsBlank(static_cast<char>(c)) || c < 0x20)
            return false;
    return true;
}

// The placeholder number of a part of the command, or -1.
int PlaceholderNumber(const std::string& part)
{
    // Exactly "qnv" and one digit from 0 to 7 pass: "qnv3" gives 3, while "qnv8" and "qnv10" give
    // -1.
    if (part.size() != 4 || part.compare(0, 3, "qnv") != 0 || part[3] < '0' || part[3] >= '0' + kMaxChips)
        return -1;
    return part[3] - '0';
}

}  // namespace

void CXswQzBusConfig::SetUseConfig(bool use)
{
    StoreField(use_config, use, modified);
}

// A changed chip count also sets the bus count to the same number, so a bus count of its own must
// be set after this call. An unchanged count returns early and leaves num_buses alone.
void CXswQzBusConfig::SetNumChips(int count)
{
    int value = clamp_count(count, 1, 8);
    if (value == num_chips)
        return;
    num_chips = value;
    SetNumBuses(value);
    modified = true;
}

void CXswQzBusConfig::SetNumXsw(int count)
{
    StoreField(num_xsw, clamp_count(count, 0, 4), modified);
}
void CXswQzBusConfig::SetNumBuses(int count)
{
    StoreField(num_buses, clamp_count(count, 1, 8), modified);
}
void CXswQzBusConfig::SetTemplateName(const std::string& text)
{
    StoreField(template_name, text, modified);
}
void CXswQzBusConfig::SetTemplateDesc(const std::string& text)
{
    StoreField(template_desc, text, modified);
}
void CXswQzBusConfig::SetTemplateLink(const std::string& text)
{
    StoreField(template_link, text, modified);
}
void CXswQzBusConfig::SetBitmapLink(const std::string& text)
{
    StoreField(bitmap_link, text, modified);
}
void CXswQzBusConfig::SetForeignModelCommand(const std::string& text)
{
    StoreField(foreign_model_command, text, modified);
}

int CXswQzBusConfig::FindConnectionIndex(const std::string& name) const
{
    return PlaceholderNumber(name);
}

std::string CXswQzBusConfig::GetTemplateLink() const
{
    return template_link.empty() ? std::string() : MakeRelativePath(template_link, platform::program_dir());
}

std::string CXswQzBusConfig::GetBitmapLink() const
{
    return bitmap_link.empty() ? std::string() : MakeRelativePath(bitmap_link, platform::program_dir());
}

// An absolute or empty link is returned as stored. Of the others, "pics/a.bmp" is passed on as
// "./pics/a.bmp", while one that starts with a dot, such as "../a.bmp", goes on unchanged.
std::string CXswQzBusConfig::GetBitmapPath() const
{
    if (bitmap_link.empty() || platform::is_absolute(bitmap_link))
        return bitmap_link;
    // The path helpers take "dir/name" for a full path, as it was on the
    // drive-letter system; a link below the program's folder is not.
    return MakeAbsolutePath(bitmap_link[0] == '.' ? bitmap_link : "./" + bitmap_link,
                            platform::program_dir());
}

// Both results are cleared first, so an early return leaves no old command for the getters. A chip
// count that differs from the project's, a num_xsw of 0 or an empty template gives an empty string
// without a message; a bad chip name also sets build_error and reports it. With chips a and b, "x
// y qnv0/m/qzbus0 qnv1/s" becomes "x y a/m/qzbus0 b/s".
std::string CXswQzBusConfig::BuildForeignModelCommand(const std::vector<std::string>& chips)
{
    built_command.clear();
    build_error.clear();
    if (num_chips != static_cast<int>(chips.size()) || num_xsw <= 0 || foreign_model_command.empty())
        return {};
    for (const std::string& name : chips)
        if (!IsUsableChipName(name))
            build_error = FormatId(IDS_XSW_CHIP_NAME, name.c_str());
    // One pass over the template's parts: a chip name never meets the
    // placeholders of the chips after it.
    std::string result;
    const std::string& text = foreign_model_command;
    // Each turn copies one part and the separator behind it, so the template's spacing and slashes
    // are kept. After the last part end equals the size, and at = end + 1 stops the loop.
    for (size_t at = 0; at <= text.size() && build_error.empty();) {
        size_t end = at;
        while (end < text.size() && !IsSeparator(text[end]))
            ++end;
        std::string part = text.substr(at, end - at);
        int n = PlaceholderNumber(part);
        // A placeholder beyond the given chips, such as qnv5 with two chips, stays in the text.
        result += n >= 0 && n < static_cast<int>(chips.size()) ? chips[static_cast<size_t>(n)] : part;
        if (end < text.size())
            result += text[end];
        at = end + 1;
    }
    if (!build_error.empty()) {
        ErrorReporter().ReportText(build_error);
        return {};
    }
    built_command = result;
    return result;
}

// The first two words of the command belong to no chip, so index 0 is the third word: in "x y
// a/m/qzbus0 b/s" index 1 gives "b/s". An index outside 0 to num_chips - 1 returns the whole
// command.
std::string CXswQzBusConfig::GetChipEntry(int index) const
{
    if (index < 0 || index >= num_chips)
        return built_command;
    std::string text = built_command;
    // Removes the first word and the space after it. Without a space it changes nothing, so the
    // last word is never dropped.
    auto drop = [&text] {
        size_t blank = text.find(' ');
        if (blank != std::string::npos)
            text.erase(0, blank + 1);
    };
    drop();
    drop();
    for (int i = 0; i < index; ++i)
        drop();
    size_t blank = text.find(' ');
    if (blank != std::string::npos)
        text.erase(blank);
    return text;
}

// The letter after the first slash decides: "a/m/qzbus0" gives 3, "b/s" gives 2, and another
// letter or a missing one gives 0. While the configuration is not in use the answer is 1 and the
// command is not read.
int CXswQzBusConfig::GetChipBusMode(int index) const
{
    if (!use_config)
        return 1;
    std::string entry = GetChipEntry(index);
    size_t slash = entry.find('/');
    if (slash == std::string::npos || slash + 1 >= entry.size())
        return 0;
    char mode = entry[slash + 1];
    return mode == 'm' ? 3 : mode == 's' ? 2 : 0;
}

// Takes the text before the first slash, where GetLinkPeerB() takes the text after the last:
// "a/m/qzbus0" gives "a" and "qzbus0". An entry without a slash is returned whole by both.
std::string CXswQzBusConfig::GetLinkPeerA(int index) const
{
    std::string entry = GetChipEntry(index);
    size_t slash = entry.find('/');
    return slash == std::string::npos ? entry : entry.substr(0, slash);
}

std::string CXswQzBusConfig::GetLinkPeerB(int index) const
{
    std::string entry = GetChipEntry(index);
    size_t slash = entry.rfind('/');
    return slash == std::string::npos ? entry : entry.substr(slash + 1);
}

// A mode 3 entry carries its bus name as its last part. Other chips get a name by parity: chip 4
// "qzbus0", chip 5 "qzbus1".
std::string CXswQzBusConfig::GetChipBusName(int index) const
{
    if (GetChipBusMode(index) == 3)
        return GetLinkPeerB(index);
    int i = static_cast<int16_t>(index);
    return "qzbus" + std::to_string(i % 2);
}

// The test is against 0 because the remainder of a negative odd number is -1 in C++, not 1.
bool CXswQzBusConfig::IsOddChip(int index) const
{
    return static_cast<int16_t>(index) % 2 != 0;
}

// Chips pair up as 0 and 1, 2 and 3 and so on: index 2 asks for chip 3 here, and index 3 asks for
// chip 2 in GetEvenChipBusName().
std::string CXswQzBusConfig::GetOddChipBusName(int index) const
{
    return GetChipBusName(IsOddChip(index) ? index : index + 1);
}

std::string CXswQzBusConfig::GetEvenChipBusName(int index) const
{
    return GetChipBusName(IsOddChip(index) ? index - 1 : index);
}

// A file that does not open leaves the record untouched. Once it is open the result is true, even
// if the section is absent.
bool CXswQzBusConfig::ReadTemplateFile(const std::string& path)
{
    CTemplateFile file;
    if (!file.Open(path, CTemplateFile::kQzBusConfig, CTemplateFile::kRead))
        return false;
    if (file.EnterSection(GetCategoryName())) {
        file.ReadString("Template Name", template_name);
        file.ReadString("Template Description", template_desc);
        file.ReadString("Bmp File Link", bitmap_link);
        file.ReadString("Xsw Foreign Model Command", foreign_model_command);
        // A count the file lacks leaves the record's count as it was.
        std::string count;
        // The chip count is read before the bus count because SetNumChips() overwrites the latter;
        // in this order the file's own bus count wins. Text that is no number reads as 0, which
        // the setter raises to 1.
        if (file.ReadString("Number of QNV", count))
            SetNumChips(std::atoi(count.c_str()));
        if (file.ReadString("Number of XSW", count))
            SetNumXsw(std::atoi(count.c_str()));
        if (file.ReadString("Number of QZBus", count))
            SetNumBuses(std::atoi(count.c_str()));
        SetTemplateLink(path);
    }
    // The texts above are read straight into the fields, past the setters that would raise the
    // flag.
    modified = true;
    return true;
}

// Forgets the old list, rebuilds it from the program's folder and stores it in the registry. A
// file that does not open or has no readable name is skipped.
bool CXswQzBusConfig::ScanTemplateFiles()
{
    known_templates.clear();
    const std::string& folder = platform::program_dir();
    std::vector<std::pair<std::string, std::string>> files;
    ListTemplateFiles(files, folder, "fgt", CTemplateFile::kQzBusConfig);
    for (const auto& [dir, name] : files) {
        CTemplateFile file;
        std::string template_title;
        if (file.Open(dir + name, CTemplateFile::kQzBusConfig, CTemplateFile::kRead) &&
            file.ReadString("Template Name", template_title))
            known_templates.emplace(template_title, dir + name);
    }
    SaveTemplateList();
    return true;
}

// A registry entry counts only if its linked file still opens, so links to deleted files drop out.
// If no entry survives, the folder scan replaces the list; if the names cannot be fetched, the
// result is false without a scan.
bool CXswQzBusConfig::LoadTemplateList()
{
    std::vector<std::string> names;
    if (!GetTemplateNames(GetCategoryName(), names))
        return false;
    bool found = false;
    for (const std::string& name : names) {
        CRegKey key;
        if (!OpenTemplateKey(GetCategoryName(), name, key))
            continue;
        std::string link = key.ReadString(kFileLink);
        CTemplateFile file;
        if (!link.empty() && file.Open(link, CTemplateFile::kQzBusConfig, CTemplateFile::kRead)) {
            known_templates.emplace(name, link);
            found = true;
        }
    }
    return found ? true : ScanTemplateFiles();
}

// Keys that cannot be opened are skipped and the result is still true. The record's own
// template_name is stored as the current template.
bool CXswQzBusConfig::SaveTemplateList()
{
    for (const auto& [name, path] : known_templates) {
        CRegKey key;
        if (OpenTemplateKey(GetCategoryName(), name, key))
            key.WriteString(kFileLink, path);
    }
    CRegKey category;
    if (OpenTemplateTypeKey(GetCategoryName(), category))
        category.WriteString(kCurrentTemplate, template_name);
    return true;
}

// The list must have been loaded or scanned before. A name not in it, or a file that cannot be
// read, returns false and leaves the stored choice as it was, since the registry is written only
// after a successful read.
bool CXswQzBusConfig::SelectTemplate(const std::string& name)
{
    CRegKey category;
    std::string current;
    if (BoardSettings() && OpenTemplateTypeKey(GetCategoryName(), category))
        current = category.ReadString(kCurrentTemplate);
    std::string chosen = name.empty() ? current : name;
    auto known = known_templates.find(chosen);
    if (known == known_templates.end() || !ReadTemplateFile(known->second))
        return false;
    if (chosen != current && category.IsOpen())
        category.WriteString(kCurrentTemplate, chosen);
    return true;
}
