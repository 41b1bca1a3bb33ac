// What the Execution Coverage dialog computes for one microengine: the
// counts summed over the chosen threads, the microstore that no code
// occupies, the listing's searches for executed and unexecuted words, and
// the bar graph's scales.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CAddressLineMap;
class CMicroEngine;

// One engine's counts as the dialog holds them.
class CCoverageSums {
public:
    // The engine's counts: the maximum over all four threads, the sums of
    // the checked ones. No engine gives no counts.
    void SetEngine(const CMicroEngine* engine, const std::array<bool, 4>& checked);
    // The checked threads changed or the counts were cleared: the sums
    // again; the maximum stays.
    void Sum(const std::array<bool, 4>& checked);

    const std::vector<uint32_t>& Counts() const { return counts_; }
    uint32_t Maximum() const { return maximum_; }
    int Size() const { return static_cast<int>(counts_.size()); }
    uint32_t At(uint32_t address) const { return address < counts_.size() ? counts_[address] : 0; }

private:
    const CMicroEngine* engine_ = nullptr;
    std::vector<uint32_t> counts_;
    uint32_t maximum_ = 0;
};

struct CCoverageSpan {
    uint32_t first, last;
    bool operator==(const CCoverageSpan&) const = default;
};

// The microstore no code occupies, from the engine's address-line map;
// without a map (no debug information) none.
std::vector<CCoverageSpan> UnusedSpans(CAddressLineMap* map, int microstore_size, bool has_debug_data);
bool InUnusedSpan(const std::vector<CCoverageSpan>& spans, uint32_t address);

// The listing's navigation over its mapped lines.
class CCoverageNavigator {
public:
    // Scans addresses 0 up to the highest mapped one (a gap in the map
    // counts as zero). No map: nothing to find.
    void SetData(const CAddressLineMap* map, const CCoverageSums* sums);
    bool HasListing() const { return map_ != nullptr; }

    bool CanNextZero(uint32_t selected) const;
    bool CanPrevZero(uint32_t selected) const;
    bool CanNextNonZero(uint32_t selected) const;
    bool CanPrevNonZero(uint32_t selected) const;
    // From the marked line to the next (or previous) mapped line whose
    // address's count is zero (or not); at the listing's end once more
    // from the other end. True with the line and address found.
    bool Search(bool forward, bool zero, int& line, uint32_t& address) const;

    bool has_zero = false, has_non_zero = false;
    uint32_t first_zero = 0, last_zero = 0, first_non_zero = 0, last_non_zero = 0;

private:
    const CAddressLineMap* map_ = nullptr;
    const CCoverageSums* sums_ = nullptr;
};

// The bar graph's scales.
namespace coverage_graph {

constexpr int kScaleCount = 14;
constexpr std::array<double, kScaleCount> kScales{20,  10,   5,     2,    1,     0.5,    0.25,
                                                  0.1, 0.05, 0.025, 0.01, 0.005, 0.0025, 0.0001};
constexpr int kMinBarWidth = 1, kMaxBarWidth = 10;
constexpr int kBottomMargin = 20, kTopPadding = 10, kRightPadding = 2;

// A count's bar: at least one pixel for any execution.
int BarHeight(uint32_t count, double scale);
// The whole graph's height: the highest bar and the top padding, at least
// the plot's height.
int TotalHeight(uint32_t maximum, double scale, int plot_height);
// The count axis's label step for the text height: 1, 2, 5, 10, 20, 50,
// 100, then multiples of 100.
int CountLabelStep(int text_height, double scale);
// The address axis's step for the widest label: 5, 10, 20, 50, 100, then
// multiples of 100.
int AddressLabelStep(int widest_label, int bar_width);
// A scroll position kept in proportion when its range changes.
int KeepProportion(int position, int old_maximum, int new_maximum);
// An address's bar: its left edge, width and centre.
int BarLeft(uint32_t address, int bar_width, int left_margin, int hpos);
int BarWidth(int bar_width);
int BarCentre(int bar_left, int bar_width);

// The count axis's labels: each label's count and its y.
struct Label {
    int64_t value;
    int y;
};
std::vector<Label> CountLabels(int total_height, int vpos, int plot_height, double scale, int text_height);

}  // namespace coverage_graph
