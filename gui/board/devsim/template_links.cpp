/*
 * Finds template files in the program folder and through registry links, and hands each path to a
 * loader that the caller supplies. The caller also owns the two flags that keep either source from
 * being read twice.
 */
#include "gui/board/devsim/template_links.h"

#include "gui/board/template_file.h"
#include "gui/shell/core/error.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/core/template_registry.h"

#include <vector>

namespace {

constexpr const char* kFileLink = "File Link";

}  // namespace

void ReadTemplateLinks(const std::string& type, const std::function<void(const std::string&)>& found)
{
    std::vector<std::string> names;
    if (!GetTemplateNames(type, names))
        return;
    for (const std::string& name : names) {
        CRegKey key;
        if (!OpenTemplateKey(type, name, key))
            return;
        std::string path;
        if (!key.ReadString(kFileLink, path)) {
            ErrorReporter().ReportStringId(IDS_TEMPLATE_READ_FAILED);
            continue;
        }
        // Closed before the callback runs, so the loader does not work with the link's key still
        // open.
        key.Close();
        found(path);
    }
}

void WriteTemplateLink(const std::string& type, const std::string& name, const std::string& path)
{
    CRegKey key;
    if (!OpenTemplateKey(type, name, key))
        return;
    if (!key.WriteString(kFileLink, path))
        ErrorReporter().ReportStringId(IDS_TEMPLATE_WRITE_FAILED);
}

void ScanTemplates(const std::string& program_folder, int file_type, const std::string& type,
                   bool& folder_scanned, bool& links_read,
                   const std::function<void(const std::string&)>& load)
{
    if (!folder_scanned) {
        folder_scanned = true;
        std::vector<std::pair<std::string, std::string>> files;
        ListTemplateFiles(files, program_folder, "fgt", file_type);
        // Folder and name are joined as they are, so the folder part has to end with its
        // separator.
        for (const auto& [folder, name] : files)
            load(folder + name);
    }
    if (!links_read) {
        links_read = true;
        ReadTemplateLinks(type, load);
    }
}

bool ReadTemplateName(const std::string& path, int file_type, std::string& name)
{
    CTemplateFile file;
    // The name is read only if the file opened as the wanted type; otherwise name is left
    // untouched.
    return file.Open(path, file_type, CTemplateFile::kRead) && file.ReadString("Template Name", name);
}
