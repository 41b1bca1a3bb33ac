// Where configuration templates are kept: one settings key per template,
// "Templates\<type>\<name>", under the application's settings.
#pragma once

#include <string>
#include <vector>

class CSettingsStore;

// The key of a template type, or of one template; false, after the box
// "Failed to create registry key for template.", when a name cannot be a
// key (empty, or with a "\", "[", "]" or line end in it).
bool OpenTemplateTypeKey(const std::string& type, std::string& key);
bool OpenTemplateKey(const std::string& type, const std::string& name, std::string& key);
// Appends the names of the stored templates of a type, in name order.
bool GetTemplateNames(const CSettingsStore& store, const std::string& type, std::vector<std::string>& names);
