// What the New Project and Chip Name dialogs decide, without windows: the
// chip list of a new project (the first chip must be named before a second
// can be added), the check of a chip's name against the others, and the
// check of the project's name.
#pragma once

#include <string>
#include <vector>

// A chip's new name: accepted (empty message), or the message that
// refuses it. An empty name is refused only in a project of several chips;
// the chip's own name is always accepted; another chip's name, compared
// exactly, is refused.
std::string ValidateChipName(const std::string& name, const std::string& current,
                             const std::vector<std::string>& others, bool only_chip);

// The project name as taken (trimmed); the message that refuses it, or
// empty when it is accepted.
std::string CheckProjectName(std::string& name);

// The chip type of the dialog's radio buttons 0, 1 and 2.
int ChipTypeForChoice(int choice);

class CNewProjectChips {
public:
    // One unnamed chip, selected.
    CNewProjectChips();

    // The list as shown: a chip without a name reads "<unnamed>".
    const std::vector<std::string>& Items() const { return items_; }
    int Selected() const { return selected_; }
    void Select(int index) { selected_ = index >= 0 && index < Count() ? index : -1; }
    int Count() const { return static_cast<int>(items_.size()); }

    // The names of every chip but one ("" for an unnamed chip).
    std::vector<std::string> NamesExcept(int index) const;
    // The name the chip name dialog starts with for an item.
    std::string NameOf(int index) const;
    // An empty name is listed as "<unnamed>".
    void Add(const std::string& name);
    void Rename(int index, const std::string& name);
    void DeleteSelected();

    struct Controls {
        bool add_enabled;
        bool delete_enabled;
        bool hint_shown;
    };
    Controls ControlState() const;

    // The chips of the new project, in list order ("" for unnamed ones).
    std::vector<std::string> Result() const;

private:
    std::vector<std::string> items_;
    int selected_ = 0;
};
