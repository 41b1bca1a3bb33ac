/*
 * Turns a thread's pipeline state and breakpoints into plain values that say what the margin and
 * the title show. PlacePcs comes first: its PcPlacement feeds both PcTitle and ArrowsOfLine, and
 * the latter relies on swapped_line being set only for a thread outside the pipeline. The
 * breakpoint functions form a second chain, from context mask to marks to symbol, and TipNameAt
 * stands alone. Nothing here keeps state between calls.
 */
#include "gui/debug/windows/model/code_marks.h"

#include "gui/debug/elements/debug_data.h"
#include "gui/shell/core/strings.h"

#include <cctype>

namespace codewnd {

PcPlacement PlacePcs(const std::array<CStagePC, kStages>& records, int pc, int current_stage,
                     const CAddressLineMap& map)
{
    PcPlacement p;
    // A real PC takes precedence over the stage records: they are not looked at, so every stage
    // stays unoccupied and the resume line doubles as the current line.
    if (pc != -1) {
        p.swapped_line = map.GetLineOfAddress(static_cast<uint32_t>(pc));
        p.current_line = p.swapped_line;
        p.titled = true;
        p.shown_pc = pc;
        p.active = false;
        return p;
    }
    for (int i = 0; i < kStages; ++i) {
        const CStagePC& r = records[static_cast<size_t>(i)];
        if (r.pc == -1)
            continue;
        p.stages[static_cast<size_t>(i)] = {true, map.GetLineOfAddress(static_cast<uint32_t>(r.pc)), r.kind};
    }
    // The current stage when it holds the thread's instruction, else the
    // one nearest the end of the pipeline's work (execute first).
    int chosen = -1;
    if (current_stage >= 0 && current_stage < kStages &&
        p.stages[static_cast<size_t>(current_stage)].occupied)
        chosen = current_stage;
    // Once chosen is set, the remaining steps do nothing. With current_stage 2 empty and stages 1
    // and 4 occupied, 3 and 2 fail and 1 wins; stage 4 counts only when no other is occupied.
    for (int s : {3, 2, 1, 0, 4})
        if (chosen < 0 && p.stages[static_cast<size_t>(s)].occupied)
            chosen = s;
    if (chosen < 0)
        return p;
    p.current_line = p.stages[static_cast<size_t>(chosen)].line;
    p.titled = true;
    p.shown_pc = records[static_cast<size_t>(chosen)].pc;
    return p;
}

std::string PcTitle(const std::string& base_title, const PcPlacement& placement)
{
    if (!placement.titled)
        return base_title;
    return Format("%s - PC: %d (%s)", base_title.c_str(), placement.shown_pc,
                  placement.active ? "Active" : "Swapped out");
}

std::vector<Arrow> ArrowsOfLine(int line, const PcPlacement& p, const std::array<bool, kStages>& marked,
                                int current_stage)
{
    std::vector<Arrow> arrows;
    // A swapped-out thread has no occupied stage, so its resume line gets all five arrows in the
    // neutral fill, unlike a pipeline line, where empty stages get no arrow.
    if (line == p.swapped_line) {
        for (int i = kStages - 1; i >= 0; --i)
            arrows.push_back({i, -1, false});
        return arrows;
    }
    auto stage = [&](int i) -> const StageLine& { return p.stages[static_cast<size_t>(i)]; };
    auto is_marked = [&](int i) { return marked[static_cast<size_t>(i)]; };
    bool marked_here = false, marked_elsewhere = false;
    for (int i = 0; i < kStages; ++i) {
        if (!stage(i).occupied || !is_marked(i))
            continue;
        (stage(i).line == line ? marked_here : marked_elsewhere) = true;
    }
    int fallback = -1;
    if (!marked_here) {
        // A marked stage on another line shows the thread there.
        if (marked_elsewhere)
            return arrows;
        // With no marked stage at all, one occupied stage stands in: the later stages are searched
        // first, then the earlier ones. For current_stage 2 with stages 1 and 4 occupied the
        // fallback is 4, so only the line of stage 4 gets arrows.
        for (int i = current_stage + 1; i < kStages && fallback < 0; ++i)
            if (i >= 0 && stage(i).occupied)
                fallback = i;
        for (int i = current_stage - 1; i >= 0 && fallback < 0; --i)
            if (i < kStages && stage(i).occupied)
                fallback = i;
        if (fallback < 0 || stage(fallback).line != line)
            return arrows;
    }
    for (int i = kStages - 1; i >= 0; --i) {
        if (!stage(i).occupied)
            continue;
        // Only stages that belong to this line are filled by state; the other occupied ones are
        // drawn neutral and unframed. A state outside 0 to 3 also becomes -1, so a fill never
        // exceeds the known brushes.
        if ((stage(i).line == line && is_marked(i)) || i == fallback)
            arrows.push_back(
                {i, stage(i).state >= 0 && stage(i).state <= 3 ? stage(i).state : -1, i == current_stage});
        else
            arrows.push_back({i, -1, false});
    }
    return arrows;
}

BreakMarks BreakpointMarks(bool all_contexts, int context_mask, int context)
{
    if (all_contexts)
        return {true, true};
    // Bit n of the mask stands for context n. Mask 5 (binary 101) seen from context 1 gives 5 >> 1
    // = 2, whose low bit is 0, so only the other-contexts mark is set.
    const bool mine = (context_mask >> context) & 1;
    return {mine, !mine};
}

BreakSymbol BreakpointSymbol(bool this_context, bool other_contexts, bool enabled)
{
    const Fill on = enabled ? Fill::Red : Fill::White;
    if (this_context && other_contexts)
        return {on, Fill::None};
    if (this_context)
        return {on, Fill::Neutral};
    if (other_contexts)
        return {Fill::Neutral, on};
    return {};
}

namespace {

bool IsNameChar(char c)
{
    const auto u = static_cast<unsigned char>(c);
    // isalnum is undefined for negative values, hence the unsigned char; the 0x80 limit keeps the
    // locale from adding letters beyond ASCII.
    return (u < 0x80 && std::isalnum(u)) || c == '!' || c == '$' || c == '@' || c == '_';
}

}  // namespace

bool TipNameAt(const std::string& line, int column, std::string& name)
{
    // The word is taken around the pointed column itself, so that a word
    // that also ends an earlier one ("ab b") is the one under the pointer.
    if (column < 0 || static_cast<size_t>(column) >= line.size())
        return false;
    size_t at = static_cast<size_t>(column);
    if (!IsNameChar(line[at]))
        return false;
    // The word grows both ways from the pointed character, with end one past its last. In "alu[r0,
    // !w1]" column 9 gives first 8 and end 11, so the name is "!w1".
    size_t first = at, end = at + 1;
    while (first > 0 && IsNameChar(line[first - 1]))
        --first;
    while (end < line.size() && IsNameChar(line[end]))
        ++end;
    if (end < line.size() && line[end] == '#')
        return false;
    name = line.substr(first, end - first);
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return true;
}

}  // namespace codewnd
