// The rules of the "Thread Filter for Go To" dialog, apart from the
// window: which of a chip's boxes are checked and which can be changed,
// the edited copy of the filter, the chip shown, and the saved filters,
// which the dialog edits in place (also when it is cancelled).
#pragma once

#include "gui/views/run_state.h"

#include <array>
#include <string>
#include <vector>

// The check boxes of one chip: the chip-wide context boxes, the
// microengine boxes and each engine's four context boxes.
struct CThreadFilterBoxes {
    std::array<bool, 4> chip_contexts{};
    std::array<bool, 6> engines{};
    std::array<std::array<bool, 4>, 6> contexts{};
    std::array<std::array<bool, 4>, 6> enabled{};
};

// The boxes as a chip's masks set them, with the enabling rule applied.
CThreadFilterBoxes ShowMasks(const CChipArtMasks& masks);
// An engine without its box has its contexts cleared and fixed; a context
// checked chip-wide is checked and fixed in every engine that has its box.
void ApplyEnablingRule(CThreadFilterBoxes& boxes);
// Every mask bit from its box, checked or not.
void TakeMasks(const CThreadFilterBoxes& boxes, CChipArtMasks& masks);

class CThreadFilterEditor {
public:
    static constexpr const char* kUnnamedChip = "<unnamed>";

    CThreadFilterEditor(const CThreadFilter& filter, std::vector<CThreadFilter>& saved);

    // The lists as the dialog shows them, and their selections (-1 none).
    std::vector<std::string> ChipNames() const;
    std::vector<std::string> SavedNames() const;
    int ShownChip() const { return shown_; }
    int SelectedSaved() const { return selected_saved_; }
    bool CanDelete() const { return selected_saved_ >= 0; }
    const CThreadFilterBoxes& Boxes() const { return boxes_; }

    void ClickChipContext(int context);
    void ClickEngine(int engine);
    // A box that is fixed does not change.
    void ClickContext(int engine, int context);
    void SelectChip(int index);
    void SelectSaved(int index);
    // "Save...": the edited filter under the name joins the saved ones.
    void Save(const std::string& name);
    void DeleteSelected();
    void EnableAllThreads();
    // OK: the shown chip's boxes are taken; the result is the edited filter.
    const CThreadFilter& Accept();
    const CThreadFilter& Edited() const { return edited_; }

private:
    void Show(int index);
    void TakeShown();

    CThreadFilter edited_;
    std::vector<CThreadFilter>& saved_;
    CThreadFilterBoxes boxes_;
    int shown_ = -1;
    int selected_saved_ = -1;
};
