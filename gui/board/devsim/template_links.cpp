#include "gui/board/devsim/template_links.h"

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
    if (!GetTemplateNames(type, names)) return;
    for (const std::string& name : names) {
        CRegKey key;
        if (!OpenTemplateKey(type, name, key)) return;
        std::string path;
        if (!key.ReadString(kFileLink, path)) {
            ErrorReporter().ReportStringId(IDS_TEMPLATE_READ_FAILED);
            continue;
        }
        key.Close();
        found(path);
    }
}

void WriteTemplateLink(const std::string& type, const std::string& name, const std::string& path)
{
    CRegKey key;
    if (!OpenTemplateKey(type, name, key)) return;
    if (!key.WriteString(kFileLink, path)) ErrorReporter().ReportStringId(IDS_TEMPLATE_WRITE_FAILED);
}
