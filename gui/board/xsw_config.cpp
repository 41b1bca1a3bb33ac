#include "gui/board/xsw_config.h"

#include "gui/board/store_field.h"
#include "gui/shell/core/fdskfile.h"
#include "platform/paths.h"

#include <cstdint>

namespace {

int clamp_count(int value, int low, int high)
{
    int v = static_cast<int16_t>(value);
    return v > high ? high : v < low ? low : v;
}

}  // namespace

void CXswQzBusConfig::SetUseConfig(bool use) { StoreField(use_config, use, modified); }

void CXswQzBusConfig::SetNumChips(int count)
{
    int value = clamp_count(count, 1, 8);
    if (value == num_chips) return;
    num_chips = value;
    SetNumBuses(value);
    modified = true;
}

void CXswQzBusConfig::SetNumXsw(int count) { StoreField(num_xsw, clamp_count(count, 0, 4), modified); }
void CXswQzBusConfig::SetNumBuses(int count) { StoreField(num_buses, clamp_count(count, 1, 8), modified); }
void CXswQzBusConfig::SetTemplateName(const std::string& text) { StoreField(template_name, text, modified); }
void CXswQzBusConfig::SetTemplateDesc(const std::string& text) { StoreField(template_desc, text, modified); }
void CXswQzBusConfig::SetTemplateLink(const std::string& text) { StoreField(template_link, text, modified); }
void CXswQzBusConfig::SetBitmapLink(const std::string& text) { StoreField(bitmap_link, text, modified); }
void CXswQzBusConfig::SetForeignModelCommand(const std::string& text)
{
    StoreField(foreign_model_command, text, modified);
}

int CXswQzBusConfig::FindConnectionIndex(const std::string&) const { return -1; }

std::string CXswQzBusConfig::GetTemplateLink() const
{
    return template_link.empty() ? std::string() : MakeRelativePath(template_link, platform::program_dir());
}

std::string CXswQzBusConfig::GetBitmapLink() const
{
    return bitmap_link.empty() ? std::string() : MakeRelativePath(bitmap_link, platform::program_dir());
}

std::string CXswQzBusConfig::BuildForeignModelCommand(const std::vector<std::string>& chips)
{
    std::string result;
    if (num_chips == static_cast<int>(chips.size()) && num_xsw > 0 && !foreign_model_command.empty()) {
        result = foreign_model_command;
        for (size_t n = 0; n < chips.size(); ++n) {
            std::string placeholder = "qnv" + std::to_string(n);
            const std::string& name = chips[n];
            size_t at = 0;
            while ((at = result.find(placeholder, at)) != std::string::npos) {
                result.replace(at, placeholder.size(), name);
                at += name.size();
            }
        }
    }
    built_command = result;
    return result;
}

std::string CXswQzBusConfig::GetChipEntry(int index) const
{
    if (index < 0 || index >= num_chips) return built_command;
    std::string text = built_command;
    auto drop = [&text] {
        size_t blank = text.find(' ');
        if (blank != std::string::npos) text.erase(0, blank + 1);
    };
    drop();
    drop();
    for (int i = 0; i < index; ++i) drop();
    size_t blank = text.find(' ');
    if (blank != std::string::npos) text.erase(blank);
    return text;
}

int CXswQzBusConfig::GetChipBusMode(int index) const
{
    if (!use_config) return 1;
    std::string entry = GetChipEntry(index);
    size_t slash = entry.find('/');
    if (slash == std::string::npos || slash + 1 >= entry.size()) return 0;
    char mode = entry[slash + 1];
    return mode == 'm' ? 3 : mode == 's' ? 2 : 0;
}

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

std::string CXswQzBusConfig::GetChipBusName(int index) const
{
    if (GetChipBusMode(index) == 3) return GetLinkPeerB(index);
    int i = static_cast<int16_t>(index);
    return "qzbus" + std::to_string(i % 2);
}

bool CXswQzBusConfig::IsOddChip(int index) const { return static_cast<int16_t>(index) % 2 != 0; }

std::string CXswQzBusConfig::GetOddChipBusName(int index) const
{
    return GetChipBusName(IsOddChip(index) ? index : index + 1);
}

std::string CXswQzBusConfig::GetEvenChipBusName(int index) const
{
    return GetChipBusName(IsOddChip(index) ? index - 1 : index);
}
