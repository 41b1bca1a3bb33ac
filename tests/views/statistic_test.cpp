// The simulator's statistics as the environment mirrors them: fixed-width
// and named buckets, their tables (empty fixed-width buckets give no row),
// percentages and summaries, and the simulator's refusals.
#include "gui/shell/core/error.h"
#include "gui/views/dira_statistic.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace {

// Stands in for the simulator: it answers from a record and a bucket list that a test fills in,
// and can be told to refuse either kind of read.
class Reader : public IStatisticReader {
public:
    DIRA_STAT_CHARACTERISTIC record{};
    std::vector<std::pair<std::string, int32_t>> buckets;
    bool refuse_record = false, refuse_bucket = false;
    bool GetCharacteristic(int, DIRA_STAT_CHARACTERISTIC& r) override
    {
        // The record is handed over even on a refusal, so only the return value tells the caller
        // that the read failed.
        r = record;
        return !refuse_record;
    }
    bool GetBucket(int, int bucket, int32_t& count, std::string* name) override
    {
        if (refuse_bucket || bucket >= static_cast<int>(buckets.size()))
            return false;
        count = buckets[static_cast<size_t>(bucket)].second;
        // Callers that want just the count may pass null for the name.
        if (name)
            *name = buckets[static_cast<size_t>(bucket)].first;
        return true;
    }
    void Describe(int samples, int count, int named, const char* title, const char* units)
    {
        record.samples = samples;
        record.bucket_count = count;
        record.has_bucket_names = named;
        // The copy stops one byte short of the array. As record starts out zeroed, that last byte
        // stays zero and the text is terminated however long it is.
        std::strncpy(record.title, title, sizeof record.title - 1);
        std::strncpy(record.units, units, sizeof record.units - 1);
    }
};

// Collects the cells as a view would show them. A bucket that gives no text in any column adds no
// row, which is how skipped buckets disappear from the result.
std::vector<std::vector<std::string>> Table(const CDiraStatistic& s)
{
    std::vector<std::vector<std::string>> rows;
    for (int b = 0; b < s.bucket_count; ++b) {
        std::vector<std::string> row;
        std::string text;
        for (int c = 0; c < s.GetColumnCount(); ++c)
            if (s.GetCellText(b, c, text))
                row.push_back(text);
        if (!row.empty())
            rows.push_back(row);
    }
    return rows;
}

TEST(Statistics, FixedWidthBucketsSkipTheEmptyOnesAndAccumulate)
{
    Reader r;
    r.Describe(8, 4, 0, "Queue fill", "entries");
    r.record.first_bucket_value = 10;
    r.record.bucket_width = 5;
    r.record.min = 10;
    r.record.max = 25;
    r.record.total = 123;
    r.buckets = {{"", 2}, {"", 0}, {"", 5}, {"", 1}};
    std::unique_ptr<CDiraStatistic> s = CDiraStatistic::Build("f0.stat.fill", 7, r);
    ASSERT_NE(dynamic_cast<CDiraDistStatistic*>(s.get()), nullptr);
    EXPECT_EQ(s->description, "Queue fill");
    EXPECT_EQ(s->GetColumnTitle(0), "entries");
    EXPECT_EQ(s->GetColumnTitle(3), "Cumulative percent");
    // A row's value is 10 + 5 * bucket, so the empty bucket 1 would have been 15 and is missing.
    // Bucket 2 shows 20 with 5 of 8 samples, 62.5 percent, and 25.0 + 62.5 = 87.5 cumulative.
    EXPECT_EQ(Table(*s),
              (std::vector<std::vector<std::string>>{
                  {"10", "2", "25.0", "25.0"}, {"20", "5", "62.5", "87.5"}, {"25", "1", "12.5", "100.0"}}));
    // The average is total over samples, 123 / 8 = 15.375, shown without its fraction.
    EXPECT_EQ(s->GetSummary(), "Total samples: 8,  Min = 10, Max = 25, Ave = 15");
    std::string text;
    // Columns run from 0 to 3 and buckets from 0 to 3, so index 4 is refused in either place.
    EXPECT_FALSE(s->GetCellText(0, 4, text));
    EXPECT_FALSE(s->GetCellText(4, 0, text));
}

TEST(Statistics, NamedBucketsShowEveryRowAndNoSamplesGiveZero)
{
    Reader r;
    r.Describe(0, 2, 1, "Bandwidth", "sram cycles");
    r.buckets = {{"read cycles", 0}, {"idle cycles", 0}};
    std::unique_ptr<CDiraStatistic> s = CDiraStatistic::Build("sc.stat.bandwidth", 3, r);
    ASSERT_NE(dynamic_cast<CDiraNamedStatistic*>(s.get()), nullptr);
    // With no samples there is nothing to divide by, and the percentage is a plain 0 without a
    // decimal. Named buckets have no cumulative column.
    EXPECT_EQ(Table(*s),
              (std::vector<std::vector<std::string>>{{"read cycles", "0", "0"}, {"idle cycles", "0", "0"}}));
    EXPECT_EQ(s->GetSummary(), "Total samples: 0");
    r.Describe(4, 2, 1, "Bandwidth", "sram cycles");
    r.buckets = {{"read cycles", 1}, {"idle cycles", 3}};
    // Fetch reads the same object again, and the new counts replace the old: 1 of 4 is 25.0 and 3
    // of 4 is 75.0.
    s->Fetch(r);
    EXPECT_EQ(Table(*s), (std::vector<std::vector<std::string>>{{"read cycles", "1", "25.0"},
                                                                {"idle cycles", "3", "75.0"}}));
}

TEST(Statistics, TheSimulatorsRefusalsAreTheirMessages)
{
    Reader r;
    r.Describe(1, 1, 0, "t", "u");
    r.buckets = {{"", 1}};
    // Returns the message Build throws, or "no error" if it succeeds. That text is spelled as a
    // std::string because all returns of the lambda must have one type.
    auto refusal = [&] {
        try {
            CDiraStatistic::Build("x", 1, r);
        } catch (const CFatalError& e) {
            return e.GetMessage();
        }
        return std::string("no error");
    };
    r.refuse_record = true;
    EXPECT_EQ(refusal(), "Error getting statistics characteristics from transactor.");
    // Cleared so that the bucket read is the only thing left to fail.
    r.refuse_record = false;
    r.refuse_bucket = true;
    EXPECT_EQ(refusal(), "Error getting bucket data from the transactor.");
}

}  // namespace
