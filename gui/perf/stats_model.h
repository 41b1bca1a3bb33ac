// The Performance Statistics sheet's contents without windows: the rows of
// the Summary and MicroEngine pages, computed once from the engines' run
// statistics and the simulator's memory statistics, and the "All" page's
// complete and customised lists with the table of one statistic.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CChip;
class CDiraStatistic;
class CProject;

namespace stats_text {
inline constexpr const char* kCaption = "Performance Statistics";
inline constexpr const char* kStartCycle = "Statistics were gathered starting at cycle %d.";
inline constexpr const char* kActive = "Active";
inline constexpr const char* kRate = "Rate";
inline constexpr const char* kMips = "%.1f Mips   ";
inline constexpr const char* kMbps = "%.1f Mb/s   ";
inline constexpr const char* kPercent = "%2.1f%%";
inline constexpr const char* kTotal = "Total";
inline constexpr const char* kSdram = "SDRAM";
inline constexpr const char* kSram = "SRAM";
inline constexpr const char* kExecuting = "Executing";
inline constexpr const char* kAborted = "Aborted";
inline constexpr const char* kStalled = "Stalled";
inline constexpr const char* kIdle = "Idle";
inline constexpr const char* kSwappedOut = "Swapped out";
inline constexpr const char* kAddToList = "Add to Customize List";
inline constexpr const char* kRemove = "Remove";
inline constexpr const char* kClose = "Close";
}  // namespace stats_text

// One row of a page's tree: its depth (0 chip, 1 engine or memory, 2
// thread), its text and its columns' texts.
struct CStatsRow {
    int depth = 0;
    std::string text;
    std::vector<std::string> cells;
};

// "Chip [name]".
std::string ChipRowText(const CChip& chip);
// The first cycle the run statistics of the project's first chip's
// engine 0 counted.
int StatisticsStartCycle(CProject& project);

// The Summary page's rows of a chip: each engine's executing share and
// its instruction rate at the core clock frequency (MHz), their total, an
// empty row, and the memories' utilisation (shares 0 to 1) with their
// bandwidth.
std::vector<CStatsRow> SummaryRows(CChip& chip, int64_t frequency, float sdram, float sram);
// The MicroEngine page's rows of a chip: each engine's four shares and
// under it each thread's executing, aborted, stalled and swapped-out ones.
std::vector<CStatsRow> EngineRows(CChip& chip);

// One statistic's table: its columns' titles and one row a bucket that
// gives one.
struct CStatsTable {
    std::vector<std::string> titles;
    std::vector<std::vector<std::string>> rows;
};
CStatsTable BuildTable(const CDiraStatistic& statistic);

// The "All" page's lists.
class CStatsLists {
public:
    // The rows remembered for the process (-1: none); a project that
    // opens forgets them.
    static int complete_row;
    static int custom_row;
    static void ResetSelection();

    explicit CStatsLists(const std::vector<std::unique_ptr<CDiraStatistic>>* all) : all_(all) {}

    // The customised list: the statistics whose names are given, in the
    // complete list's order; names without one are dropped.
    void SetCustomStatList(bool show, const std::vector<std::string>& names);
    void GetCustomStatList(bool& show, std::vector<std::string>& names) const;

    // The rows shown, sorted by name as the list box keeps them.
    std::vector<CDiraStatistic*> Rows(bool custom) const;
    // Appends to the customised list unless one of that name is in it.
    bool Add(CDiraStatistic* statistic);
    // Removes the customised list's row: the row selected next (the same
    // index, the last one when the last went), -1 when none is left.
    int Remove(int row);

    bool show_custom = false;
    std::vector<CDiraStatistic*> custom;

private:
    const std::vector<std::unique_ptr<CDiraStatistic>>* all_;
};
