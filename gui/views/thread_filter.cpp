/*
 * Translates a chip's thread masks into check boxes and back, and runs the editing of a filter on
 * top of that. The editor holds the boxes of one chip at a time: Show loads them from the masks,
 * clicks change only the boxes, and TakeShown writes them back. Whatever needs the whole filter,
 * such as Save or Accept, or moves to another chip, therefore calls TakeShown first. Saving and
 * deleting act directly on the caller's list, which must outlive the editor.
 */
#include "gui/views/thread_filter.h"

CThreadFilterBoxes ShowMasks(const CChipArtMasks& masks)
{
    CThreadFilterBoxes b;
    // Bit k stands for context k, so a context_mask of 0x5 checks the boxes of contexts 0 and 2.
    for (int k = 0; k < 4; ++k)
        b.chip_contexts[static_cast<size_t>(k)] = (masks.context_mask >> k) & 1;
    for (int e = 0; e < 6; ++e) {
        b.engines[static_cast<size_t>(e)] = (masks.microengine_mask >> e) & 1;
        for (int k = 0; k < 4; ++k)
            b.contexts[static_cast<size_t>(e)][static_cast<size_t>(k)] =
                (masks.engine_context_masks[static_cast<size_t>(e)] >> k) & 1;
    }
    ApplyEnablingRule(b);
    return b;
}

// Checks cleared with an engine do not come back when its box is checked again. Unchecking a
// chip-wide context leaves the engines' boxes checked but makes them changeable.
void ApplyEnablingRule(CThreadFilterBoxes& b)
{
    for (size_t e = 0; e < 6; ++e)
        for (size_t k = 0; k < 4; ++k) {
            if (!b.engines[e]) {
                b.contexts[e][k] = false;
                b.enabled[e][k] = false;
            } else if (b.chip_contexts[k]) {
                b.contexts[e][k] = true;
                b.enabled[e][k] = false;
            } else {
                b.enabled[e][k] = true;
            }
        }
}

// Engine masks take the boxes after the enabling rule. With only engine 2 and chip context 1
// checked, microengine_mask is 4, context_mask is 2, engine 2's mask is 2 and the other engines'
// masks are 0.
void TakeMasks(const CThreadFilterBoxes& b, CChipArtMasks& masks)
{
    masks.context_mask = 0;
    masks.microengine_mask = 0;
    for (int k = 0; k < 4; ++k)
        if (b.chip_contexts[static_cast<size_t>(k)])
            masks.context_mask |= 1 << k;
    for (int e = 0; e < 6; ++e) {
        if (b.engines[static_cast<size_t>(e)])
            masks.microengine_mask |= 1 << e;
        int& m = masks.engine_context_masks[static_cast<size_t>(e)];
        m = 0;
        for (int k = 0; k < 4; ++k)
            if (b.contexts[static_cast<size_t>(e)][static_cast<size_t>(k)])
                m |= 1 << k;
    }
}

CThreadFilterEditor::CThreadFilterEditor(const CThreadFilter& filter, std::vector<CThreadFilter>& saved)
    : saved_(saved)
{
    edited_.CopyFrom(filter);
    // The match is by name alone, and the first of several equal names wins.
    for (size_t i = 0; i < saved_.size() && selected_saved_ < 0; ++i)
        if (saved_[i].name == edited_.name)
            selected_saved_ = static_cast<int>(i);
    Show(edited_.chips.empty() ? -1 : 0);
}

std::vector<std::string> CThreadFilterEditor::ChipNames() const
{
    std::vector<std::string> names;
    for (const CChipArtMasks& c : edited_.chips)
        names.push_back(c.chip_name.empty() ? kUnnamedChip : c.chip_name);
    return names;
}

std::vector<std::string> CThreadFilterEditor::SavedNames() const
{
    std::vector<std::string> names;
    for (const CThreadFilter& f : saved_)
        names.push_back(f.name);
    return names;
}

// Overwrites the boxes without writing them back. The index must be -1 or that of an existing
// chip.
void CThreadFilterEditor::Show(int index)
{
    shown_ = index;
    boxes_ = index < 0 ? CThreadFilterBoxes{} : ShowMasks(edited_.chips[static_cast<size_t>(index)]);
}

void CThreadFilterEditor::TakeShown()
{
    if (shown_ >= 0 && shown_ < static_cast<int>(edited_.chips.size()))
        TakeMasks(boxes_, edited_.chips[static_cast<size_t>(shown_)]);
}

void CThreadFilterEditor::ClickChipContext(int context)
{
    if (shown_ < 0 || context < 0 || context >= 4)
        return;
    boxes_.chip_contexts[static_cast<size_t>(context)] = !boxes_.chip_contexts[static_cast<size_t>(context)];
    ApplyEnablingRule(boxes_);
}

void CThreadFilterEditor::ClickEngine(int engine)
{
    if (shown_ < 0 || engine < 0 || engine >= 6)
        return;
    boxes_.engines[static_cast<size_t>(engine)] = !boxes_.engines[static_cast<size_t>(engine)];
    ApplyEnablingRule(boxes_);
}

void CThreadFilterEditor::ClickContext(int engine, int context)
{
    if (shown_ < 0 || engine < 0 || engine >= 6 || context < 0 || context >= 4)
        return;
    const size_t e = static_cast<size_t>(engine), k = static_cast<size_t>(context);
    if (!boxes_.enabled[e][k])
        return;
    boxes_.contexts[e][k] = !boxes_.contexts[e][k];
    // The edited filter no longer equals the saved one.
    selected_saved_ = -1;
}

void CThreadFilterEditor::SelectChip(int index)
{
    if (index < 0 || index >= static_cast<int>(edited_.chips.size()) || index == shown_)
        return;
    // Must come before Show, which would discard the clicks made on the chip being left.
    TakeShown();
    Show(index);
}

void CThreadFilterEditor::SelectSaved(int index)
{
    if (index < 0 || index >= static_cast<int>(saved_.size()))
        return;
    // CopyFrom appends chips, so without clearing, the old filter's chips would stay in front of
    // the new ones.
    edited_.Clear();
    edited_.CopyFrom(saved_[static_cast<size_t>(index)]);
    selected_saved_ = index;
    Show(edited_.chips.empty() ? -1 : 0);
}

void CThreadFilterEditor::Save(const std::string& name)
{
    // Brings the clicks on the shown chip into the masks, which are what gets copied.
    TakeShown();
    CThreadFilter copy(name);
    copy.chips = edited_.chips;
    saved_.push_back(std::move(copy));
    selected_saved_ = static_cast<int>(saved_.size()) - 1;
}

void CThreadFilterEditor::DeleteSelected()
{
    if (selected_saved_ < 0 || selected_saved_ >= static_cast<int>(saved_.size()))
        return;
    // Only the list entry goes; the edited filter keeps its masks.
    saved_.erase(saved_.begin() + selected_saved_);
    selected_saved_ = -1;
}

void CThreadFilterEditor::EnableAllThreads()
{
    for (CChipArtMasks& c : edited_.chips) {
        c.microengine_mask = 0x3F;
        c.context_mask = 0xF;
        c.engine_context_masks.fill(0xF);
    }
    // Reloads the boxes from the new masks. Otherwise the next TakeShown would write the old boxes
    // back over them.
    Show(shown_);
    selected_saved_ = -1;
}

// The reference points into the editor, so it is valid only as long as the editor and follows
// later edits.
const CThreadFilter& CThreadFilterEditor::Accept()
{
    TakeShown();
    return edited_;
}
