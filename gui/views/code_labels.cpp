/*
 * Edits the code labels chosen for each engine on working copies, which reach the engines' own
 * lists only through Apply. The constructor makes one Info per engine, Select makes one of them
 * current and loads its source labels into all_, and Add and Remove change that Info's chosen
 * list. With no engine selected, Add and Remove do nothing and Chosen is empty. The engines' label
 * lists are held by pointer and must outlive the editor.
 */
#include "gui/views/code_labels.h"

#include <algorithm>
#include <cctype>

CCodeLabelsEditor::CCodeLabelsEditor(std::vector<Chip> chips) : chips_(std::move(chips))
{
    for (size_t c = 0; c < chips_.size(); ++c)
        for (size_t e = 0; e < chips_[c].engines.size(); ++e) {
            const Engine& engine = chips_[c].engines[e];
            Info info;
            info.chip = static_cast<int>(c);
            info.engine = static_cast<int>(e);
            std::vector<CCodeLabel> all;
            // Only the success counts here; the labels are read again by Select.
            info.has_debug = engine.source_labels && engine.source_labels(all);
            if (engine.labels)
                info.chosen = engine.labels->Resolved();
            Sort(info.chosen);
            infos_.push_back(std::move(info));
        }
}

std::string CCodeLabelsEditor::ChipText(const std::string& name)
{
    return "Chip [" + name + "]";
}

std::string CCodeLabelsEditor::ShownName(const CCodeLabel& label)
{
    // Only the "#" goes: a label written without one keeps its last letter.
    const std::string& n = label.name;
    return !n.empty() && n.back() == '#' ? n.substr(0, n.size() - 1) : n;
}

void CCodeLabelsEditor::Sort(std::vector<CCodeLabel>& labels)
{
    // Orders by shown name without regard to case. The cast to unsigned char matters, as tolower
    // is undefined for negative values.
    auto key = [](const CCodeLabel& l) {
        std::string k = ShownName(l);
        std::transform(k.begin(), k.end(), k.begin(), [](unsigned char ch) { return std::tolower(ch); });
        return k;
    };
    std::stable_sort(labels.begin(), labels.end(),
                     [&](const CCodeLabel& a, const CCodeLabel& b) { return key(a) < key(b); });
}

void CCodeLabelsEditor::Select(int chip, int engine)
{
    // Cleared first, so an unknown pair leaves nothing selected.
    current_ = -1;
    all_.clear();
    for (size_t i = 0; i < infos_.size(); ++i)
        if (infos_[i].chip == chip && infos_[i].engine == engine)
            current_ = static_cast<int>(i);
    if (current_ < 0)
        return;
    Info& info = infos_[static_cast<size_t>(current_)];
    const Engine& e = chips_[static_cast<size_t>(chip)].engines[static_cast<size_t>(engine)];
    if (!info.has_debug || !e.source_labels || !e.source_labels(all_))
        all_.clear();
    Sort(all_);
}

const std::vector<CCodeLabel>& CCodeLabelsEditor::Chosen() const
{
    static const std::vector<CCodeLabel> none;
    return current_ < 0 ? none : infos_[static_cast<size_t>(current_)].chosen;
}

void CCodeLabelsEditor::Add(const std::vector<int>& all_indexes)
{
    if (current_ < 0)
        return;
    std::vector<CCodeLabel>& chosen = infos_[static_cast<size_t>(current_)].chosen;
    for (int i : all_indexes) {
        // Indexes refer to the sorted all_, which stays unchanged during the loop.
        if (i < 0 || i >= static_cast<int>(all_.size()))
            continue;
        const CCodeLabel& label = all_[static_cast<size_t>(i)];
        const std::string text = ShownName(label);
        // Unlike the sort, this respects case: "Loop" and "loop" can both be chosen, but "loop#"
        // and "loop" cannot.
        if (std::none_of(chosen.begin(), chosen.end(),
                         [&](const CCodeLabel& l) { return ShownName(l) == text; }))
            chosen.push_back(label);
    }
    Sort(chosen);
}

void CCodeLabelsEditor::Remove(int chosen_index)
{
    if (current_ < 0)
        return;
    std::vector<CCodeLabel>& chosen = infos_[static_cast<size_t>(current_)].chosen;
    if (chosen_index >= 0 && chosen_index < static_cast<int>(chosen.size()))
        chosen.erase(chosen.begin() + chosen_index);
}

void CCodeLabelsEditor::Apply()
{
    for (const Info& info : infos_) {
        CHistoryLabels* labels =
            chips_[static_cast<size_t>(info.chip)].engines[static_cast<size_t>(info.engine)].labels;
        // Skipped before Clear(), so an engine without debug labels keeps its list.
        if (!labels || !info.has_debug)
            continue;
        labels->Clear();
        for (const CCodeLabel& l : info.chosen)
            labels->InsertByAddress(l);
    }
}
