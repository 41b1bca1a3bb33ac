/*
 * Builds the settings path of a template type or of a single template, checking each part before
 * it is joined on. OpenTemplateKey goes through OpenTemplateTypeKey, so a bad type stops it before
 * the name is looked at and only one box appears. The result is plain text; no key is created in a
 * store.
 */
#include "gui/shell/core/template_keys.h"

#include "gui/shell/core/host.h"
#include "gui/shell/core/settings_store.h"
#include "gui/shell/core/strings.h"

namespace {

// A name that would break the settings file's "[section]" lines or nest
// keys where none was meant.
bool IsKeyName(const std::string& name)
{
    return !name.empty() && name.find_first_of("\\[]\r\n") == std::string::npos;
}

bool Refuse()
{
    AskUser(LoadString(IDS_TEMPLATE_KEY_FAILED), Buttons::Ok, BoxIcon::Warning);
    return false;
}

}  // namespace

bool OpenTemplateTypeKey(const std::string& type, std::string& key)
{
    if (!IsKeyName(type)) return Refuse();
    key = "Templates\\" + type;
    return true;
}

bool OpenTemplateKey(const std::string& type, const std::string& name, std::string& key)
{
    std::string type_key;
    if (!OpenTemplateTypeKey(type, type_key)) return false;
    if (!IsKeyName(name)) return Refuse();
    // Set only once both parts have passed, so a refusal leaves the caller's key unchanged.
    key = type_key + "\\" + name;
    return true;
}

bool GetTemplateNames(const CSettingsStore& store, const std::string& type, std::vector<std::string>& names)
{
    std::string key;
    if (!OpenTemplateTypeKey(type, key)) return false;
    for (const std::string& name : store.SubKeys(key)) names.push_back(name);
    return true;
}
