// Device templates: named sets of ZE Rav device parameters (a description,
// a number of ports and the ports' default characteristics) in typed
// template files. They are found in the program's folder and through
// links in the registry ("Templates\QzBusDevices"), once per program run;
// the Add ZE Rav Device dialog picks, imports, saves and deletes them and
// keeps, for the whole run, the parameters and the template last chosen.
#pragma once

#include "gui/board/qzbus.h"

#include <memory>
#include <string>
#include <vector>

class CTemplateFile;

// "DeviceDescrip", "NumPorts", then the port parameters, in the file's
// current section.
void SaveDeviceParamsToTemplate(const CQzBusDeviceParams& params, CTemplateFile& file);
// False as soon as one key is missing (the record may be partly changed).
bool LoadDeviceParamsFromTemplate(CQzBusDeviceParams& params, CTemplateFile& file);

struct CDeviceTemplateInfo {
    std::string name;  // the file's "Template Name"
    std::string path;  // absolute
};

class CDeviceTemplates {
public:
    // The program run's one list.
    static CDeviceTemplates& Instance();

    // In the order found, imported or saved; a template found twice is
    // listed twice.
    std::vector<std::unique_ptr<CDeviceTemplateInfo>> list;
    // What the next new device gets, and the template it came from (empty
    // when the user typed the values).
    CQzBusDeviceParams current_params;
    std::string current_name;
    bool folder_scanned = false;
    bool links_read = false;

    // The first time in a run: the program folder's device templates in
    // name order, then every registry link in key order. Each step runs
    // once, whatever happens in it.
    void BuildList(const std::string& program_folder);
    // Appends the file's entry; none when the file is no device template
    // or has no "Template Name". An entry of the same file may exist.
    CDeviceTemplateInfo* ImportTemplateFile(const std::string& path);
    // Writes the current parameters under the entry's name; false, with
    // nothing written and nothing said, when the file cannot be made.
    bool SaveDeviceTemplate(const CDeviceTemplateInfo& entry) const;
    bool LoadDeviceTemplate(const CDeviceTemplateInfo& entry);
    void WriteFileLink(const CDeviceTemplateInfo& entry) const;
    void DeleteFileLink(const CDeviceTemplateInfo& entry) const;

    // The dialog's choices.
    // A template picked: it becomes the current one and its parameters
    // the current parameters; false (no template chosen) when it does not
    // load.
    bool Select(CDeviceTemplateInfo* entry);
    // The user changed a field: no template is chosen any more.
    void OnEdit() { current_name.clear(); }
    // Saves the current parameters as the template name at path: into the
    // entry of that name when the user agreed to overwrite it, else into a
    // new entry, which gets a registry link and joins the list (added).
    // The saved template becomes the current one. None when the file could
    // not be written: a new entry is dropped, an existing one keeps the
    // new path.
    CDeviceTemplateInfo* Save(const std::string& name, const std::string& path, bool overwrite, bool& added);
    // Forgets a template: its registry link and its entry go, the file
    // stays.
    void Delete(CDeviceTemplateInfo* entry);
    // Back to the start of a program run (tests).
    void Reset();
};
