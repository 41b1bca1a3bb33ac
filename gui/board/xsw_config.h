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

    // The template list lives with the templates; without a template folder
    // or registry there is nothing to scan.
    void ScanTemplateFiles() {}
    void LoadTemplateList() {}
    // No connection names are defined for this build: every name is unknown.
    int FindConnectionIndex(const std::string& name) const;

    std::string GetTemplateLink() const;
    std::string GetBitmapLink() const;
    // chip_names: the names of the project's chips, in project order.
    std::string BuildForeignModelCommand(const std::vector<std::string>& chip_names);
    std::string GetChipEntry(int index) const;
    int GetChipBusMode(int index) const;
    std::string GetLinkPeerA(int index) const;
    std::string GetLinkPeerB(int index) const;
    std::string GetChipBusName(int index) const;
    bool IsOddChip(int index) const;
    std::string GetOddChipBusName(int index) const;
    std::string GetEvenChipBusName(int index) const;
};
