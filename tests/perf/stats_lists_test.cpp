// The statistics sheet's "All" page lists and tables, headless.
#include <gtest/gtest.h>

#include "gui/perf/stats_model.h"
#include "gui/views/dira_statistic.h"

namespace {

// Builds small sets of named statistics and checks, with no window, how CStatsLists filters and
// orders them and how BuildTable turns a statistic into titles and text rows. The vector made here
// owns the statistics, while the lists work on a pointer to it, so each test keeps the vector
// alive longer than its CStatsLists. Handles count up from 1.
std::vector<std::unique_ptr<CDiraStatistic>> Statistics(const std::vector<std::string>& names)
{
    std::vector<std::unique_ptr<CDiraStatistic>> out;
    int handle = 1;
    for (const std::string& n : names)
        out.push_back(std::make_unique<CDiraNamedStatistic>(n, handle++));
    return out;
}

TEST(StatsLists, CustomNamesAreKeptInTheCompleteListsOrderAndUnknownOnesDropped)
{
    auto all = Statistics({"stat.b", "f0.stat.a", "stat.c"});
    CStatsLists lists(&all);
    // Given as c, gone, b, the names come back as b, c: the caller's order is not kept.
    lists.SetCustomStatList(true, {"stat.c", "gone", "stat.b"});
    bool show = false;
    std::vector<std::string> names;
    lists.GetCustomStatList(show, names);
    EXPECT_TRUE(show);
    EXPECT_EQ(names, (std::vector<std::string>{"stat.b", "stat.c"}));
    // Names compare exactly.
    lists.SetCustomStatList(false, {"STAT.B"});
    EXPECT_TRUE(lists.custom.empty());
    const auto rows = lists.Rows(false);
    ASSERT_EQ(rows.size(), 3u);
    // Sorted by name, since this statistic was created second.
    EXPECT_EQ(rows[0]->name, "f0.stat.a");
}

TEST(StatsLists, AddingTwiceChangesNothingAndRemovingSelectsTheNextRow)
{
    auto all = Statistics({"a", "b", "c"});
    CStatsLists lists(&all);
    // Added as c, a, b, yet c ends up in row 2.
    EXPECT_TRUE(lists.Add(all[2].get()));
    EXPECT_TRUE(lists.Add(all[0].get()));
    EXPECT_TRUE(lists.Add(all[1].get()));
    EXPECT_FALSE(lists.Add(all[0].get()));
    EXPECT_EQ(lists.custom.size(), 3u);
    EXPECT_EQ(lists.Rows(true)[2]->name, "c");
    EXPECT_EQ(lists.Remove(2), 1);  // the last row: the new last is selected
    EXPECT_EQ(lists.Remove(0), 0);  // a: b stays at row 0
    EXPECT_EQ(lists.Rows(true)[0]->name, "b");
    EXPECT_EQ(lists.Remove(0), -1);  // the only row
    EXPECT_TRUE(lists.custom.empty());
    EXPECT_EQ(lists.Remove(0), -1);
}

TEST(StatsTables, DistributionRowsSkipEmptyBucketsNamedRowsShowAll)
{
    CDiraDistStatistic d("f0.stat.thread_latency", 1);
    d.units = "cycles";
    d.bucket_count = 3;
    d.values = {2, 0, 6};
    d.samples = 8;
    // Buckets start at 0, 10 and 20, so the third value gives row "20": 6 of 8 samples is 75.0
    // percent, and 2 + 6 of 8 is 100.0 cumulative.
    d.SetRange(0, 20, 10);
    CStatsTable t = BuildTable(d);
    EXPECT_EQ(t.titles,
              (std::vector<std::string>{"cycles", "# of Samples", "Percent", "Cumulative percent"}));
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_EQ(t.rows[1], (std::vector<std::string>{"20", "6", "75.0", "100.0"}));
    // No samples: an empty table.
    CDiraDistStatistic empty("e", 2);
    EXPECT_TRUE(BuildTable(empty).rows.empty());

    CDiraNamedStatistic n("sc.stat.bandwidth", 3);
    n.units = "cycles";
    n.bucket_count = 2;
    n.values.resize(2);
    n.names.resize(2);
    n.SetBucket(0, "idle cycles:", 0);
    n.SetBucket(1, "busy:", 0);
    t = BuildTable(n);
    ASSERT_EQ(t.rows.size(), 2u);
    // A named row stays even with a zero count, and its last cell then reads "0", not "0.0".
    EXPECT_EQ(t.rows[0], (std::vector<std::string>{"idle cycles:", "0", "0"}));
}

}  // namespace
