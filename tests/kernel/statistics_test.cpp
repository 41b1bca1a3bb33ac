/*
 * Checks a histogram collector that sorts integer samples into buckets of equal width, keeps
 * count, minimum, maximum and total beside them, and prints a chart. A test feeds samples, drains
 * the output captured so far, prints, and compares the text with a stored chart or a literal. The
 * layout is given as bucket count, first low bound and width, so the bucket of a value can be
 * worked out by hand. Other tests cover the characteristics record, saving and restoring, and
 * samples that a hook brings in when the collector is read.
 */
#include "kernel/state/statistics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kinds_capture.h"

namespace {

std::string golden(const char* name)
{
    // A file that cannot be opened gives an empty string instead of an error, so a missing golden
    // file shows up as a mismatch in the comparison.
    std::ifstream in(std::string(KIT_TEST_DATA) + "/kinds/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Statistic, BucketsOpenAtBothEnds)
{
    Kinds_capture cap;
    Statistic s("st.lat", "Latency", nullptr, 5, 0, 10);
    for (int v : {-3, 5, 12, 47, 100})
        s.add_sample(v);
    // The last bucket starts at 0 + (5 - 1) * 10 = 40. Both end buckets are open, so -3 joins 5 in
    // bucket 0 and 100 joins 47 in bucket 4; 12 falls in bucket 1.
    EXPECT_EQ(s.last_low(), 40);
    const int want[5] = {2, 1, 0, 0, 2};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(s.bucket(i), want[i]) << i;
    EXPECT_EQ(s.samples(), 5);
    EXPECT_EQ(s.min(), -3);
    EXPECT_EQ(s.max(), 100);
    EXPECT_EQ(s.last_bucket(), 4);
    cap.take();
    s.print();
    EXPECT_EQ(cap.take(), golden("column_chart.txt"));
    s.reset();
    s.print();
    EXPECT_EQ(cap.take(), "statistics collector:  \"Latency\"\n   No data samples collected\n\n");
}

TEST(Statistic, NamedChart)
{
    Kinds_capture cap;
    Statistic s("st.named", "Engine state", "cycles", 4, 0, 1);
    s.define_bucket_name(0, "idle");
    s.define_bucket_name(2, "busy");
    for (int i = 0; i < 47; ++i)
        s.add_sample(0);
    for (int i = 0; i < 3; ++i)
        s.add_sample(1);
    for (int i = 0; i < 50; ++i)
        s.add_sample(2);
    EXPECT_STREQ(s.bucket_name(2), "busy:");
    cap.take();
    s.print();
    EXPECT_EQ(cap.take(), golden("named_chart.txt"));
    // The first argument is a sample value, not an index; with four buckets of width 1 from 0, the
    // value 4 is one past the end.
    s.define_bucket_name(4, "beyond");
    EXPECT_TRUE(cap.saw("Specified bucket value is outside of defined range in "
                        "Statistic::define_bucket_name.\n"));
}

TEST(Statistic, WidthOneCellsAndNoChartCases)
{
    Kinds_capture cap;
    Statistic s("st.w1", "Depth", nullptr, 4, 2, 1);
    for (int v : {0, 3, 9})
        s.add_sample(v);
    cap.take();
    s.print();
    const std::string out = cap.take();
    // Width-1 buckets are labelled with a single value, while the open ends take their outer
    // bounds from the minimum 0 and the maximum 9. Value 4 has no samples and gets no cell, so 3
    // stands next to 5:9.
    EXPECT_NE(out.find("|0:2|  3| 5:9|"), std::string::npos) << out;

    // One bucket, or a width of zero, gives no chart; the summary line is still printed, with ave
    // = (4 + 8) / 2 = 6.
    for (auto layout : {std::pair{1, 5}, std::pair{4, 0}}) {
        Statistic n("st.nochart", "Plain", "ns", layout.first, 0, layout.second);
        n.add_sample(4);
        n.add_sample(8);
        cap.take();
        n.print();
        EXPECT_EQ(cap.take(), "statistics collector:  \"Plain\"\n"
                              "   samples = 2;  min = 4;  ave = 6;  max = 8;  data units = ns\n");
    }
}

TEST(Statistic, WideChartContinues)
{
    Kinds_capture cap;
    Statistic s("st.wide", "Wide", nullptr, 40, 1000, 1);
    for (int v = 1000; v < 1040; ++v)
        s.add_sample(v);
    cap.take();
    s.print();
    const std::string out = cap.take();
    EXPECT_NE(out.find("|...\n"), std::string::npos);
    EXPECT_NE(out.find("   (cont) sample distrib |"), std::string::npos);
    EXPECT_NE(out.find("   (cont) cumul %        |"), std::string::npos);
    std::istringstream lines(out);
    for (std::string l; std::getline(lines, l);)
        EXPECT_LE(l.size(), 108u) << l;
}

TEST(Statistic, CharacteristicsAndRoundTrip)
{
    Kinds_capture cap;
    Statistic s("st.rt", "Round trip", "bytes", 3, 10, 5);
    s.define_bucket_name(15, "middle");
    // With buckets starting at 10, 15 and 20, the samples 1 and 12 go to bucket 0, 16 to bucket 1
    // and 40 to bucket 2; the total is 69.
    for (int v : {1, 12, 16, 40})
        s.add_sample(v);
    unsigned char rec[STAT_CHARACTERISTICS_SIZE] = {};
    EXPECT_EQ(s.dump_characteristics(rec), 1);
    // The numbers checked here are below 256, so comparing the first byte of each field is enough
    // on a little-endian machine.
    EXPECT_EQ(rec[0], 1);    // min
    EXPECT_EQ(rec[4], 40);   // max
    EXPECT_EQ(rec[8], 4);    // samples
    EXPECT_EQ(rec[20], 20);  // last_low
    EXPECT_EQ(rec[32], 1);   // names defined
    EXPECT_STREQ(reinterpret_cast<char*>(rec + 36), "Round trip");
    EXPECT_STREQ(reinterpret_cast<char*>(rec + 336), "bytes");
    EXPECT_EQ(s.dump_characteristics(nullptr), 0);

    Temp_file t;
    ASSERT_EQ(s.save_state(t.get()), 1);
    s.reset();
    t.rewind();
    ASSERT_EQ(s.rest_state(t.get()), 1);
    EXPECT_EQ(s.samples(), 4);
    EXPECT_EQ(s.total(), 69);
    EXPECT_EQ(s.bucket(0), 2);
    EXPECT_EQ(s.bucket(2), 1);
    EXPECT_STREQ(s.bucket_name(1), "middle:");
    Statistic other("st.other", "x", nullptr, 4, 10, 5);
    t.rewind();
    EXPECT_EQ(other.rest_state(t.get()), 0);

    Statistic nameless(nullptr, "t", nullptr, 0, 0, 0);
    EXPECT_TRUE(cap.saw("No name assigned to statistic element.\n"));
}

// A model counts a run of one value itself and brings it in through the
// read hook: whatever reads the collector (the values, a bucket, the chart,
// a save) sees what one sample per cycle would have given, the last sample
// included; a reset drops the run with the rest.
TEST(Statistic, ARunBroughtInByTheReadHookReadsAsSingleSamples)
{
    Kinds_capture cap;
    struct Run {
        Statistic* s = nullptr;
        int32_t value = 0;
        int32_t n = 0;
    };
    auto flush = [](void* owner) {
        Run& r = *static_cast<Run*>(owner);
        const int32_t n = r.n;
        // The count is cleared before the samples are added, so a repeated or nested call finds an
        // empty run and cannot add it twice.
        r.n = 0;
        r.s->add_samples(r.value, n);
    };
    const struct {
        int32_t buckets, first, width;  // width 1 is counted, others folded at once
        std::vector<int32_t> before;
        int32_t run_value, run_length;
        std::vector<int32_t> after;
    } cases[] = {
        {8, 0, 1, {3, 5}, 2, 1000, {7}}, {8, 0, 1, {6}, 1, 3, {}},  // the run's value is the last sample
        {4, 10, 5, {1, 40}, 12, 7, {}},                             // not one value per bucket
        {8, 0, 1, {}, 9, 4, {}},                                    // past the last bucket
        {8, 0, 1, {2}, 4, 0, {5}},                                  // an empty run
    };
    for (const auto& c : cases) {
        Statistic each("st.each", "Depth", nullptr, c.buckets, c.first, c.width);
        Statistic run("st.run", "Depth", nullptr, c.buckets, c.first, c.width);
        Run r{&run, c.run_value, 0};
        run.set_read_hook(flush, &r);
        for (int32_t v : c.before) {
            each.add_sample(v);
            run.add_sample(v);
        }
        for (int32_t i = 0; i < c.run_length; ++i)
            each.add_sample(c.run_value);
        r.n = c.run_length;
        // The run has to go in before the later samples: in the first case the last sample must be
        // 7, and it would be 2 if the run arrived after it.
        if (!c.after.empty()) {
            run.samples();  // a read in between brings the run in
            EXPECT_EQ(r.n, 0);
        }
        for (int32_t v : c.after) {
            each.add_sample(v);
            run.add_sample(v);
        }
        EXPECT_EQ(run.samples(), each.samples());
        EXPECT_EQ(run.min(), each.min());
        EXPECT_EQ(run.max(), each.max());
        EXPECT_EQ(run.total(), each.total());
        EXPECT_EQ(run.last_sample(), each.last_sample());
        EXPECT_EQ(run.last_bucket(), each.last_bucket());
        for (int i = 0; i < c.buckets; ++i)
            EXPECT_EQ(run.bucket(i), each.bucket(i)) << i;
        for (int i = 0; i < 2; ++i)  // a run pending when the chart is printed
            each.add_sample(c.run_value);
        r.n = 2;
        cap.take();
        each.print();
        const std::string want = cap.take();
        run.print();
        EXPECT_EQ(cap.take(), want);
        r.n = 5;  // a reset drops a pending run with the rest
        run.reset();
        // Only the hook clears this count, so zero shows that reset called it.
        EXPECT_EQ(r.n, 0);
        EXPECT_EQ(run.samples(), 0);
    }
}

}  // namespace
