// A project's multi-chip system configuration: the template that joins
// several chips' ZE Raves through bus-switch devices, and the answers the
// bus binding needs (which chips an entry joins, the bus's name and mode).
#pragma once

#include <map>
#include <string>
#include <vector>

class CXswQzBusConfig {
public:
    bool use_config = false;
    int num_chips = 1;
    int num_xsw = 0;
    int num_buses = 1;
    std::string template_name;
    std::string template_desc;
    std::string template_link;
    std::string bitmap_link;
    std::string foreign_model_command;
    std::string built_command;
    std::map<std::string, std::string> known_templates;
    // Connection lines read from a project file, by connection index.
    std::map<int, std::string> connections;
    bool modified = false;

    void SetUseConfig(bool use);
    void SetNumChips(int count);
    void SetNumXsw(int count);
    void SetNumBuses(int count);
    void SetTemplateName(const std::string& text);
    void SetTemplateDesc(const std::string& text);
    void SetTemplateLink(const std::string& text);
    void SetBitmapLink(const std::string& text);
    void SetForeignModelCommand(const std::string& text);

    // Why the last build gave an empty command although the template and
    // the project's chips fit together (a chip name the bus switch cannot
    // read, a command too long for it); empty otherwise.
    std::string build_error;

    // The registry category and the template file section.
    static const char* GetCategoryName() { return "QZBus Configuration"; }

    // Known templates: the system configuration templates of the program's
    // folder (a scan) and those the registry names ("File Link" of
    // Templates\QZBus Configuration\<name>), with "Current Template", the
    // one chosen last. A name already known keeps its file.
    bool ScanTemplateFiles();
    bool LoadTemplateList();
    bool SaveTemplateList();
    // An empty name selects the current template.
    bool SelectTemplate(const std::string& name);
    bool ReadTemplateFile(const std::string& path);

    // Connection lines of a project file are named by the chip placeholders
    // "qnv0" to "qnv7"; the index is the chip's. Other names give -1.
    int FindConnectionIndex(const std::string& name) const;

    std::string GetTemplateLink() const;
    std::string GetBitmapLink() const;
    std::string GetBitmapPath() const;
    // chip_names: the names of the project's chips, in project order. Each
    // placeholder that stands as a whole part of an entry (between blanks
    // and '/') becomes its chip's name; a name within a name stays as it is.
    // A chip name with blanks or '/', or an empty one, would break the bus
    // switch's configuration: the build refuses it with a message.
    std::string BuildForeignModelCommand(const std::vector<std::string>& chip_names);
    std::string GetChipEntry(int index) const;
    int GetChipBusMode(int index) const;
    std::string GetEntryHead(int index) const { return GetLinkPeerA(index); }
    std::string GetEntryTail(int index) const { return GetLinkPeerB(index); }
    std::string GetLinkPeerA(int index) const;
    std::string GetLinkPeerB(int index) const;
    std::string GetChipBusName(int index) const;
    bool IsOddChip(int index) const;
    std::string GetOddChipBusName(int index) const;
    std::string GetEvenChipBusName(int index) const;
};
