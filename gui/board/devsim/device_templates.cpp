/*
 * Holds the run's list of device templates and moves the current parameters to and from their
 * files. BuildList fills the list through ImportTemplateFile, Select loads an entry into
 * current_params, and Save writes current_params out and links a new entry in the registry. Saving
 * and loading use the same section and the same keys, so a change to one side needs the same
 * change on the other.
 */
#include "gui/board/devsim/device_templates.h"

#include "gui/board/devsim/template_links.h"
#include "gui/board/qzbus_config.h"
#include "gui/board/template_file.h"
#include "gui/shell/core/template_registry.h"

#include <algorithm>

namespace {

// The folder scan, the link writer and the link removal share this name; if one of them used
// another, links would no longer be matched up.
constexpr const char* kType = "QzBusDevices";
constexpr const char* kSection = "Device Parameters";

}  // namespace

void SaveDeviceParamsToTemplate(const CQzBusDeviceParams& params, CTemplateFile& file)
{
    file.WriteString("DeviceDescrip", params.description);
    file.WriteInt("NumPorts", params.num_ports);
    SavePortParamsToTemplate(params.port_params, file);
}

bool LoadDeviceParamsFromTemplate(CQzBusDeviceParams& params, CTemplateFile& file)
{
    return file.ReadString("DeviceDescrip", params.description) &&
           file.ReadInt("NumPorts", params.num_ports) && LoadPortParamsFromTemplate(params.port_params, file);
}

CDeviceTemplates& CDeviceTemplates::Instance()
{
    static CDeviceTemplates templates;
    return templates;
}

// Assigning a fresh object also clears the two scan flags, so the next BuildList searches again.
// The old entries are destroyed, and pointers to them handed out earlier become invalid.
void CDeviceTemplates::Reset()
{
    *this = CDeviceTemplates();
}

void CDeviceTemplates::BuildList(const std::string& program_folder)
{
    ScanTemplates(program_folder, CTemplateFile::kQzBusDevice, kType, folder_scanned, links_read,
                  [this](const std::string& path) { ImportTemplateFile(path); });
}

CDeviceTemplateInfo* CDeviceTemplates::ImportTemplateFile(const std::string& path)
{
    std::string name;
    if (!ReadTemplateName(path, CTemplateFile::kQzBusDevice, name))
        return nullptr;
    // Entries live on the heap behind unique_ptr, so the returned pointer stays valid when the
    // list grows and moves its elements.
    list.push_back(std::make_unique<CDeviceTemplateInfo>(CDeviceTemplateInfo{name, path}));
    return list.back().get();
}

bool CDeviceTemplates::SaveDeviceTemplate(const CDeviceTemplateInfo& entry) const
{
    CTemplateFile file;
    if (!file.Open(entry.path, CTemplateFile::kQzBusDevice, CTemplateFile::kWrite))
        return false;
    file.BeginSection(kSection);
    file.WriteString("Template Name", entry.name);
    SaveDeviceParamsToTemplate(current_params, file);
    file.EndSection();
    // The result of Close is the result of the save, so a failure reported only on closing still
    // counts as a failed save.
    return file.Close();
}

bool CDeviceTemplates::LoadDeviceTemplate(const CDeviceTemplateInfo& entry)
{
    // Read into a copy: a template that fails half-way leaves the current
    // parameters as the fields show them.
    CQzBusDeviceParams params = current_params;
    CTemplateFile file;
    if (!file.Open(entry.path, CTemplateFile::kQzBusDevice, CTemplateFile::kRead) ||
        !file.EnterSection(kSection) || !LoadDeviceParamsFromTemplate(params, file))
        return false;
    current_params = params;
    return true;
}

void CDeviceTemplates::WriteFileLink(const CDeviceTemplateInfo& entry) const
{
    WriteTemplateLink(kType, entry.name, entry.path);
}

void CDeviceTemplates::DeleteFileLink(const CDeviceTemplateInfo& entry) const
{
    DeleteTemplateKey(kType, entry.name);
}

bool CDeviceTemplates::Select(CDeviceTemplateInfo* entry)
{
    // The name is set before the load and cleared again if the load fails; current_params then
    // still holds the earlier values. The entry must not be null.
    current_name = entry->name;
    if (LoadDeviceTemplate(*entry))
        return true;
    current_name.clear();
    return false;
}

CDeviceTemplateInfo* CDeviceTemplates::Save(const std::string& name, const std::string& path, bool overwrite,
                                            bool& added)
{
    added = false;
    CDeviceTemplateInfo* entry = nullptr;
    // Without overwrite the name is not looked up, so a second entry of the same name can join the
    // list.
    if (overwrite) {
        auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e->name == name; });
        if (it != list.end())
            entry = it->get();
    }
    // Owns a new entry until its file is written. On failure it is destroyed on return, and
    // neither the list nor the registry has seen it.
    std::unique_ptr<CDeviceTemplateInfo> fresh;
    if (!entry) {
        fresh = std::make_unique<CDeviceTemplateInfo>(CDeviceTemplateInfo{name, path});
        entry = fresh.get();
    }
    // The path has to be set before the save, which opens the file through the entry.
    entry->path = path;
    if (!SaveDeviceTemplate(*entry))
        return nullptr;
    if (fresh) {
        WriteFileLink(*entry);
        list.push_back(std::move(fresh));
        added = true;
    }
    current_name = name;
    return entry;
}

void CDeviceTemplates::Delete(CDeviceTemplateInfo* entry)
{
    // The link goes first because its removal needs the entry's name; the erase below destroys the
    // entry, and the caller's pointer with it. The current name is cleared even if another
    // template was the current one.
    DeleteFileLink(*entry);
    current_name.clear();
    std::erase_if(list, [&](const auto& e) { return e.get() == entry; });
}
