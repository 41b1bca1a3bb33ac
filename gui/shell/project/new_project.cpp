/*
 * Checks the names typed for a new project and keeps its list of chips while they are edited. The
 * checks return an empty string for a good name and otherwise the message to show. In the list an
 * unnamed chip is stored as a placeholder text, which NameOf turns back into an empty string, so
 * callers deal only with real or empty names.
 */
#include "gui/shell/project/new_project.h"

#include "gui/shell/core/strings.h"

namespace {

const char* kSpaces = " \t\r\n\f\v";

std::string Unnamed()
{
    return LoadString(IDS_UNNAMED);
}

}  // namespace

std::string ValidateChipName(const std::string& name, const std::string& current,
                             const std::vector<std::string>& others, bool only_chip)
{
    // Tested before the unchanged name, so an empty name is refused among several chips even if it
    // was empty already.
    if (name.empty() && !only_chip)
        return LoadString(IDS_CHIP_NEEDS_NAME);
    if (name == current)
        return std::string();
    // Unnamed chips are no names to clash with: the only chip may go back
    // to having none.
    if (!name.empty())
        for (const std::string& other : others)
            if (other == name)
                return FormatId(IDS_CHIP_NAME_TAKEN, name.c_str());
    return std::string();
}

std::string CheckProjectName(std::string& name)
{
    size_t b = name.find_first_not_of(kSpaces);
    if (b == std::string::npos) {
        name.clear();
        return LoadString(IDS_PROJECT_NAME_MISSING);
    }
    // The caller's string is trimmed in place, even when the name is then refused. For " my proj "
    // the first character is at 1 and the last at 7, giving 7 characters, "my proj", and the inner
    // space brings the message.
    name = name.substr(b, name.find_last_not_of(kSpaces) - b + 1);
    if (name.find_first_of(kSpaces) != std::string::npos)
        return LoadString(IDS_PROJECT_NAME_SPACES);
    return std::string();
}

int ChipTypeForChoice(int choice)
{
    switch (choice) {
    case 1: return 3;
    case 2: return 5;
    default: return 1;
    }
}

CNewProjectChips::CNewProjectChips() : items_{Unnamed()} {}

std::string CNewProjectChips::NameOf(int index) const
{
    if (index < 0 || index >= Count())
        return std::string();
    const std::string& item = items_[static_cast<size_t>(index)];
    return item == Unnamed() ? std::string() : item;
}

std::vector<std::string> CNewProjectChips::NamesExcept(int index) const
{
    std::vector<std::string> names;
    for (int i = 0; i < Count(); ++i)
        if (i != index)
            names.push_back(NameOf(i));
    return names;
}

void CNewProjectChips::Add(const std::string& name)
{
    items_.push_back(name.empty() ? Unnamed() : name);
}

void CNewProjectChips::Rename(int index, const std::string& name)
{
    if (index < 0 || index >= Count())
        return;
    items_[static_cast<size_t>(index)] = name.empty() ? Unnamed() : name;
    // The renamed chip becomes the selected one.
    selected_ = index;
}

void CNewProjectChips::DeleteSelected()
{
    if (selected_ < 0 || selected_ >= Count())
        return;
    items_.erase(items_.begin() + selected_);
    // Later chips move down one place, so the old index would point at a different chip. With -1 a
    // repeated delete does nothing.
    selected_ = -1;
}

CNewProjectChips::Controls CNewProjectChips::ControlState() const
{
    if (Count() == 1) {
        bool unnamed = items_.front() == Unnamed();
        return {!unnamed, false, unnamed};
    }
    return {true, true, false};
}

std::vector<std::string> CNewProjectChips::Result() const
{
    // No chip has index -1, so nothing is left out.
    return NamesExcept(-1);
}
