// The Customize Thread History sheet's Code Labels page without its
// widgets: per microengine of every chip the labels chosen for the history
// graph, edited as a copy and written into the engines' histories on OK.
#pragma once

#include "gui/views/history_options.h"

#include <functional>
#include <string>
#include <vector>

class CCodeLabelsEditor {
public:
    struct Engine {
        std::string title;
        CHistoryLabels* labels = nullptr;
        // Every label of the engine's microcode; false without debug
        // information.
        std::function<bool(std::vector<CCodeLabel>&)> source_labels;
    };
    struct Chip {
        std::string name;
        std::vector<Engine> engines;
    };

    explicit CCodeLabelsEditor(std::vector<Chip> chips);

    // The tree's root text of a chip.
    static std::string ChipText(const std::string& name);
    // A label as the lists show it: the source writes labels with a
    // trailing "#", which the lists leave out.
    static std::string ShownName(const CCodeLabel& label);

    const std::vector<Chip>& Chips() const { return chips_; }
    // The tree's selection: an engine of a chip; a chip item (engine -1) or
    // nothing (chip -1) empties both lists.
    void Select(int chip, int engine);
    bool HasEngine() const { return current_ >= 0; }
    // Both lists in the order of their shown names, as sorted list boxes
    // keep them.
    const std::vector<CCodeLabel>& AllLabels() const { return all_; }
    const std::vector<CCodeLabel>& Chosen() const;
    // "Add ->": the selected entries of the left list, each unless the
    // right list shows that text already.
    void Add(const std::vector<int>& all_indexes);
    // The right list's entry was deleted.
    void Remove(int chosen_index);
    // OK: each engine's history labels become its chosen ones. An engine
    // without debug information could not be shown, so its kept names stay.
    void Apply();

private:
    struct Info {
        int chip = 0, engine = 0;
        bool has_debug = false;
        std::vector<CCodeLabel> chosen;
    };
    static void Sort(std::vector<CCodeLabel>& labels);
    std::vector<Chip> chips_;
    std::vector<Info> infos_;
    int current_ = -1;
    std::vector<CCodeLabel> all_;
};
