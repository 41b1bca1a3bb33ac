/*
 * Turns the execution counts of an engine's four threads into the numbers behind a coverage
 * display: a saturated sum per microstore address, the address spans no code occupies, searches
 * for executed or unexecuted lines, and the pixel geometry of a bar graph. Sums come first:
 * SetEngine sizes and fills them, and Sum refills them for another choice of threads. The
 * navigator keeps pointers to the map and the sums and works out its first and last addresses only
 * in SetData, so that must run again once the sums change. The graph functions hold no state and
 * work from their arguments alone.
 */
#include "gui/perf/coverage_model.h"

#include "gui/debug/chip.h"
#include "gui/debug/elements/debug_data.h"

#include <algorithm>
#include <cmath>

// ---- sums ----

void CCoverageSums::SetEngine(const CMicroEngine* engine, const std::array<bool, 4>& checked)
{
    engine_ = engine;
    counts_.assign(engine ? static_cast<size_t>(std::max(engine->GetMicrostoreSize(), 0)) : 0, 0);
    // The maximum covers all four threads whatever is checked, so a graph scaled by it keeps its
    // scale when the choice of threads changes.
    maximum_ = 0;
    if (engine)
        for (size_t a = 0; a < counts_.size(); ++a) {
            uint64_t all = 0;
            for (int c = 0; c < 4; ++c)
                all += static_cast<uint32_t>(engine->GetThread(c).GetExecCount(static_cast<int>(a)));
            maximum_ =
                std::max<uint32_t>(maximum_, static_cast<uint32_t>(std::min<uint64_t>(all, UINT32_MAX)));
        }
    Sum(checked);
}

// Without an engine counts_ is empty, so the loop never reaches the null engine_. The 64-bit sum
// is capped at UINT32_MAX instead of wrapping round to a small count.
void CCoverageSums::Sum(const std::array<bool, 4>& checked)
{
    for (size_t a = 0; a < counts_.size(); ++a) {
        uint64_t sum = 0;
        for (int c = 0; c < 4; ++c)
            if (checked[static_cast<size_t>(c)])
                sum += static_cast<uint32_t>(engine_->GetThread(c).GetExecCount(static_cast<int>(a)));
        counts_[a] = static_cast<uint32_t>(std::min<uint64_t>(sum, UINT32_MAX));
    }
}

// ---- unused microstore ----

std::vector<CCoverageSpan> UnusedSpans(CAddressLineMap* map, int microstore_size, bool has_debug_data)
{
    std::vector<CCoverageSpan> spans;
    // Without debug data nothing is known about use, so the result is empty; a map with no ranges
    // instead makes the whole microstore one span.
    if (!has_debug_data || !map || microstore_size <= 0)
        return spans;
    const uint32_t last_word = static_cast<uint32_t>(microstore_size - 1);
    const int n = map->BuildRanges();
    if (n == 0)
        return {{0, last_word}};
    // Each span runs from the word after one range to the word before the next, which relies on
    // ascending ranges. Ranges 0-9 and 20-29 in a 40-word store give 10-19 and 30-39; adjoining
    // ranges give nothing.
    for (int i = 0; i < n; ++i) {
        const int64_t end = map->GetRangeEnd(i);
        const int64_t next = i + 1 < n ? map->GetRangeStart(i + 1) - 1 : static_cast<int64_t>(last_word);
        // Code up to the last word leaves no span after it; a map beyond
        // the microstore is cut at its end.
        if (end + 1 <= next && end + 1 <= static_cast<int64_t>(last_word))
            spans.push_back(
                {static_cast<uint32_t>(end + 1), static_cast<uint32_t>(std::min<int64_t>(next, last_word))});
    }
    return spans;
}

bool InUnusedSpan(const std::vector<CCoverageSpan>& spans, uint32_t address)
{
    for (const CCoverageSpan& s : spans)
        if (address >= s.first && address <= s.last)
            return true;
    return false;
}

// ---- navigation ----

void CCoverageNavigator::SetData(const CAddressLineMap* map, const CCoverageSums* sums)
{
    map_ = map && !map->Empty() ? map : nullptr;
    sums_ = sums;
    has_zero = has_non_zero = false;
    first_zero = last_zero = first_non_zero = last_non_zero = 0;
    if (!map_ || !sums_)
        return;
    const uint32_t highest = map_->GetLastAddress();
    for (uint32_t a = 0; a <= highest; ++a) {
        if (sums_->At(a) == 0) {
            if (!has_zero)
                first_zero = a;
            has_zero = true;
            last_zero = a;
        } else {
            if (!has_non_zero)
                first_non_zero = a;
            has_non_zero = true;
            last_non_zero = a;
        }
    }
}

bool CCoverageNavigator::CanNextZero(uint32_t selected) const
{
    // The comparison is strict: standing on the last zero address leaves nothing further to go to.
    return map_ && has_zero && selected < last_zero;
}
bool CCoverageNavigator::CanPrevZero(uint32_t selected) const
{
    return map_ && has_zero && first_zero < selected;
}
bool CCoverageNavigator::CanNextNonZero(uint32_t selected) const
{
    return map_ && has_non_zero && selected < last_non_zero;
}
bool CCoverageNavigator::CanPrevNonZero(uint32_t selected) const
{
    return map_ && has_non_zero && first_non_zero < selected;
}

// Steps line by line from the caller's line and wraps once at the end of the listing; running out
// a second time means no line matches. The line and address are written only on success.
bool CCoverageNavigator::Search(bool forward, bool zero, int& line, uint32_t& address) const
{
    if (!map_ || !sums_)
        return false;
    int l = line;
    uint32_t a = 0;
    bool restarted = false;
    for (;;) {
        const bool more = forward ? map_->GetNextLine(l, a) : map_->GetPreviousLine(l, a);
        if (!more) {
            if (restarted)
                return false;
            restarted = true;
            l = forward ? -1 : INT32_MAX;
            continue;
        }
        if ((sums_->At(a) == 0) == zero) {
            line = l;
            address = a;
            return true;
        }
    }
}

// ---- graph scales ----

namespace coverage_graph {

int BarHeight(uint32_t count, double scale)
{
    if (count == 0)
        return 0;
    // A count that ran at all keeps at least one pixel, so 3 at scale 0.1 still differs from zero.
    // The cap keeps the cast within int.
    const double h = std::trunc(static_cast<double>(count) * scale);
    return h < 1 ? 1 : static_cast<int>(std::min(h, 1e9));
}

int TotalHeight(uint32_t maximum, double scale, int plot_height)
{
    const int total =
        static_cast<int>(std::min(std::trunc(static_cast<double>(maximum) * scale), 1e9)) + kTopPadding;
    // A graph shorter than the plot is stretched to its height, so the bars stand on the plot's
    // bottom edge.
    return std::max(total, plot_height);
}

namespace {

int RoundStep(double wanted, const std::initializer_list<int>& steps)
{
    for (int s : steps)
        if (wanted <= s)
            return s;
    // Past the listed steps the value goes up to the next multiple of 100: 130 gives 200.
    const int64_t up = (static_cast<int64_t>(std::ceil(wanted)) + 99) / 100 * 100;
    return static_cast<int>(std::min<int64_t>(up, 1000000000));
}

}  // namespace

int CountLabelStep(int text_height, double scale)
{
    // The count that spans one text height plus 4 pixels, rounded up: height 12 at scale 0.5 needs
    // 32, so labels come every 50.
    return RoundStep(std::trunc((text_height + 4) / scale), {1, 2, 5, 10, 20, 50, 100});
}

int AddressLabelStep(int widest_label, int bar_width)
{
    return RoundStep(static_cast<double>((widest_label + 8) / std::max(bar_width, 1)), {5, 10, 20, 50, 100});
}

int KeepProportion(int position, int old_maximum, int new_maximum)
{
    if (old_maximum <= 0 || new_maximum <= 0)
        return 0;
    // Multiplies in 64 bits before dividing, to avoid overflow and keep precision: 50 of 200
    // becomes 100 of 400.
    const int64_t p = static_cast<int64_t>(position) * new_maximum / old_maximum;
    return static_cast<int>(std::clamp<int64_t>(p, 0, new_maximum));
}

int BarLeft(uint32_t address, int bar_width, int left_margin, int hpos)
{
    return left_margin + static_cast<int>(address) * bar_width - hpos;
}

int BarWidth(int bar_width)
{
    // One pixel of each slot stays free as a gap, unless the slot is only a pixel wide.
    return bar_width > 1 ? bar_width - 1 : 1;
}

int BarCentre(int bar_left, int bar_width)
{
    return bar_left + (bar_width < 2 ? 0 : (bar_width - 1) / 2);
}

std::vector<Label> CountLabels(int total_height, int vpos, int plot_height, double scale, int text_height)
{
    std::vector<Label> labels;
    const int n = CountLabelStep(text_height, scale);
    const int pixel_step = std::max(1, static_cast<int>(std::trunc(n * scale)));
    // The window's y of count zero; d is how many pixels of the graph lie below the plot's bottom
    // edge.
    const int baseline = total_height - vpos;
    const int d = baseline - plot_height;
    // The lowest count in view, held at 0 when nothing is hidden below, then raised to a multiple
    // of the step. With total 500, vpos 100, plot 300, scale 2 and text height 12, the step is 10,
    // d is 100 and a is 50, so labels run from 50 at y 300 to 200 at y 0.
    const int64_t a = std::max<int64_t>(0, static_cast<int64_t>(std::trunc((d + scale - 1) / scale)));
    const int64_t first = (a + n - 1) / n * n;
    int y = static_cast<int>(std::trunc(total_height - static_cast<double>(a) * scale - vpos)) -
            static_cast<int>(std::trunc(static_cast<double>(first - a) * scale));
    const int64_t top = static_cast<int64_t>(std::trunc(baseline / scale));
    // Labels above the window's top are not drawn: a tall graph scrolled
    // to its top would otherwise give millions.
    for (int64_t v = first; v <= top && y >= -text_height; v += n, y -= pixel_step)
        labels.push_back({v, y});
    return labels;
}

}  // namespace coverage_graph
