/*
 * Formats the engines' recorded run statistics and the memories' shares as rows of text, and turns
 * one statistic into a table of strings. The row builders lock an engine's history while they read
 * it and return plain strings, so showing the rows needs no lock. CStatsLists holds raw pointers
 * into the complete list it was given, which must therefore outlive it. Rows sorts a copy, so a
 * row number is a place in the sorted view and not in the customised list itself.
 */
#include "gui/perf/stats_model.h"

#include "gui/debug/chip.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/project/project.h"
#include "gui/views/dira_statistic.h"

#include <algorithm>
#include <mutex>

int CStatsLists::complete_row = -1;
int CStatsLists::custom_row = -1;

namespace {

std::string Percent(double p)
{
    return Format(stats_text::kPercent, p);
}

}  // namespace

std::string ChipRowText(const CChip& chip)
{
    return "Chip [" + chip.GetName() + "]";
}

int StatisticsStartCycle(CProject& project)
{
    const std::vector<CChip*> chips = project.ChipPointers();
    if (chips.empty())
        return 0;
    // The lock guard is released only after the return value has been read. A project without
    // chips never gets here and gives 0.
    CMicroEngineHistory& e = chips.front()->ThreadHistory().Engine(0);
    std::lock_guard<std::mutex> hold(e.Lock());
    return e.StatisticsFirstCycle();
}

std::vector<CStatsRow> SummaryRows(CChip& chip, int64_t frequency, float sdram, float sram)
{
    std::vector<CStatsRow> rows;
    const double f = static_cast<double>(frequency);
    double total = 0;
    for (int e = 0; e < CChip::kEngines; ++e) {
        float executing = 0, aborted = 0, stalled = 0, idle = 0;
        CMicroEngineHistory& h = chip.ThreadHistory().Engine(e);
        {
            std::lock_guard<std::mutex> hold(h.Lock());
            h.GetEngineStats(executing, aborted, stalled, idle);
        }
        // The executing share is a percentage, hence the 0.01: at a frequency of 200 and 45
        // percent the rate is 200 * 45 * 0.01 = 90.0. The total adds the rates before they are
        // rounded for display.
        const double rate = f * executing * 0.01;
        total += rate;
        rows.push_back(
            {1, chip.GetEngine(e).GetTitle(), {Percent(executing), Format(stats_text::kMips, rate)}});
    }
    rows.push_back({1, stats_text::kTotal, {"", Format(stats_text::kMips, total)}});
    rows.push_back({1, "", {"", ""}});
    // These shares run from 0 to 1, so they are scaled for the percent text: 0.25 shows as 25.0%,
    // and at a frequency of 200 the bandwidth is 200 * 0.25 * 64 * 0.5 = 1600.0.
    rows.push_back(
        {1, stats_text::kSdram, {Percent(sdram * 100.0), Format(stats_text::kMbps, f * sdram * 64 * 0.5)}});
    rows.push_back(
        {1, stats_text::kSram, {Percent(sram * 100.0), Format(stats_text::kMbps, f * sram * 32 * 0.5)}});
    return rows;
}

std::vector<CStatsRow> EngineRows(CChip& chip)
{
    std::vector<CStatsRow> rows;
    for (int e = 0; e < CChip::kEngines; ++e) {
        CMicroEngineHistory& h = chip.ThreadHistory().Engine(e);
        // One lock spans the engine's row and its four threads' rows, so the five come from the
        // same state of the history.
        std::lock_guard<std::mutex> hold(h.Lock());
        float executing = 0, aborted = 0, stalled = 0, idle = 0;
        h.GetEngineStats(executing, aborted, stalled, idle);
        rows.push_back({1,
                        chip.GetEngine(e).GetTitle(),
                        {Percent(executing), Percent(aborted), Percent(stalled), Percent(idle), ""}});
        for (int c = 0; c < 4; ++c) {
            float swapped = 0;
            h.GetThreadStats(c, executing, aborted, stalled, swapped);
            rows.push_back({2,
                            chip.GetThread(e, c).GetName(),
                            {Percent(executing), Percent(aborted), Percent(stalled), "", Percent(swapped)}});
        }
    }
    return rows;
}

CStatsTable BuildTable(const CDiraStatistic& statistic)
{
    CStatsTable table;
    const int n = statistic.GetColumnCount();
    for (int c = 0; c < n; ++c)
        table.titles.push_back(statistic.GetColumnTitle(c));
    for (int b = 0; b < statistic.bucket_count; ++b) {
        std::string text;
        if (!statistic.GetCellText(b, 0, text))
            continue;
        std::vector<std::string> row{text};
        for (int c = 1; c < n; ++c) {
            // Emptied first, so that a column that gives no text shows blank and not the text of
            // the column before it.
            text.clear();
            statistic.GetCellText(b, c, text);
            row.push_back(text);
        }
        table.rows.push_back(std::move(row));
    }
    return table;
}

// ---- the "All" page's lists ----

void CStatsLists::ResetSelection()
{
    complete_row = custom_row = -1;
}

void CStatsLists::SetCustomStatList(bool show, const std::vector<std::string>& names)
{
    show_custom = show;
    custom.clear();
    if (!all_)
        return;
    // Walking the complete list, not the names, means that a name given twice still adds its
    // statistic once.
    for (const auto& s : *all_)
        if (std::find(names.begin(), names.end(), s->name) != names.end())
            custom.push_back(s.get());
}

void CStatsLists::GetCustomStatList(bool& show, std::vector<std::string>& names) const
{
    show = show_custom;
    names.clear();
    for (const CDiraStatistic* s : custom)
        names.push_back(s->name);
}

std::vector<CDiraStatistic*> CStatsLists::Rows(bool custom_list) const
{
    std::vector<CDiraStatistic*> rows;
    if (custom_list)
        rows = custom;
    else if (all_)
        for (const auto& s : *all_)
            rows.push_back(s.get());
    std::stable_sort(rows.begin(), rows.end(),
                     [](const CDiraStatistic* a, const CDiraStatistic* b) { return a->name < b->name; });
    return rows;
}

bool CStatsLists::Add(CDiraStatistic* statistic)
{
    if (!statistic)
        return false;
    for (const CDiraStatistic* s : custom)
        if (s->name == statistic->name)
            return false;
    custom.push_back(statistic);
    return true;
}

int CStatsLists::Remove(int row)
{
    // The row counts in sorted order, so it is turned into a pointer before the erase. With three
    // rows, removing row 2 leaves two and selects min(2, 1) = 1; removing row 0 selects the new
    // row 0. A row out of range removes nothing and also gives -1.
    const std::vector<CDiraStatistic*> rows = Rows(true);
    if (row < 0 || row >= static_cast<int>(rows.size()))
        return -1;
    custom.erase(std::find(custom.begin(), custom.end(), rows[static_cast<size_t>(row)]));
    const int left = static_cast<int>(custom.size());
    return left == 0 ? -1 : std::min(row, left - 1);
}
