// Variable traces (range merge and split) and the binary trace.
#include "core/monitor/traces.h"

#include <sys/stat.h>

#include <map>
#include <vector>

#include "core/monitor/variables.h"
#include "monitor_fixture.h"

namespace {

using Traces = MonitorTest;

// Goes through the parser the commands use, so it replaces the parser's current line, then returns
// the first table match from index 0. A name that matches nothing gives -1, which is passed on as
// it is.
int signal_index(const char* name)
{
    parse_set_line(name);
    Monitor_pattern p;
    parse_pattern(p);
    return find_signal(p, 0);
}

// The ranges of a signal in the variable trace, as "first-last ...".
std::string ranges_of(const char* name)
{
    const int s = signal_index(name);
    for (const Trace_node& n : variable_trace_list())
        if (n.signal == s) {
            // A scalar's node has no element ranges worth printing, so it gets a word of its own.
            if (n.scalar)
                return "scalar";
            // Each range is followed by a space, the last one too, which is why the expected
            // strings end in one.
            std::string t;
            for (const Trace_range& r : n.ranges)
                t += std::to_string(r.first) + "-" + std::to_string(r.last) + " ";
            return t;
        }
    // No node at all reads "none", while a node left behind with an empty range list would read
    // "". The tests can so tell whether the node itself was removed.
    return "none";
}

TEST_F(Traces, RangesMergeAndSplit)
{
    // r has 30 elements; the bare name stands for elements 0 to 9 only.
    EXPECT_EQ(run("tr r"), "WARNING: Big array, just tracing first ten elements...\n");
    EXPECT_EQ(ranges_of("r"), "0-9 ");
    // Elements 10 and 11 are still untraced, so 12 starts a range of its own.
    run("tr r[12]");
    EXPECT_EQ(ranges_of("r"), "0-9 12-12 ");
    // 10 touches the end of 0-9 and extends it. 11 is then the only gap left, and tracing it joins
    // both ranges into 0-12.
    run("tr r[10]");
    EXPECT_EQ(ranges_of("r"), "0-10 12-12 ");
    run("tr r[11]");
    EXPECT_EQ(ranges_of("r"), "0-12 ");
    // Taking an element out of the middle splits the range: 0-12 without 5 is 0-4 and 6-12.
    run("un r[5]");
    EXPECT_EQ(ranges_of("r"), "0-4 6-12 ");
    // The bare name takes off the same first ten elements that "tr r" puts on: 0-4 goes whole and
    // 6-12 is cut down to 10-12.
    run("un r");
    EXPECT_EQ(ranges_of("r"), "10-12 ");
    // Removing the last traced element must remove the node as well.
    run("un r[10]");
    run("un r[11]");
    run("un r[12]");
    EXPECT_EQ(ranges_of("r"), "none");
}

TEST_F(Traces, RangeListCases)
{
    struct Case {
        std::vector<std::pair<int, int>> adds;
        const char* ranges;
    };
    // Ranges are added in the order given and must come out sorted, with no two overlapping or
    // touching. In the fifth case 0-7 swallows 1-2 and 5-6 whole, but 9-9 stays apart because 8 is
    // covered by neither.
    const Case cases[] = {
        {{{5, 6}, {1, 2}}, "1-2 5-6 "},          // before, not touching
        {{{5, 6}, {3, 4}}, "3-6 "},              // touching from below
        {{{1, 2}, {5, 6}, {3, 4}}, "1-6 "},      // bridges two
        {{{1, 2}, {5, 6}, {3, 3}}, "1-3 5-6 "},  // touches one only
        {{{1, 2}, {5, 6}, {9, 9}, {0, 7}}, "0-7 9-9 "},
        {{{4, 8}, {5, 6}}, "4-8 "},  // inside
        {{{1, 1}, {3, 3}, {5, 5}, {7, 7}, {2, 6}}, "1-7 "},
    };
    // The ranges go straight into a local list, so one signal index serves every case.
    const int cc = signal_index("cc_valid");
    for (const Case& c : cases) {
        Trace_list list;
        for (auto [f, l] : c.adds)
            ASSERT_EQ(trace_list_add_range(list, cc, f, l), 0);
        // However many ranges are added, a signal has one node; front() below relies on that.
        ASSERT_EQ(list.size(), 1u);
        std::string t;
        for (const Trace_range& r : list.front().ranges)
            t += std::to_string(r.first) + "-" + std::to_string(r.last) + " ";
        EXPECT_EQ(t, c.ranges);
    }
}

TEST_F(Traces, ScalarTracedTwiceIsOneNodeAndPrints)
{
    run("tr cycle");
    run("tr cycle");
    EXPECT_EQ(variable_trace_list().size(), 1u);
    run("tr i_pc");
    core->c.cycle = 42;
    core->c.i_pc.q = 3;
    // Drops the text collected so far, so that the next take() returns the trace print alone.
    take();
    print_variable_traces();
    // Names are right-aligned: 30 spaces and "cycle", or 31 and "i_pc", both end in column 35. A
    // latch prints q as a and d as b, in hex and then in decimal.
    EXPECT_EQ(take(),
              "------------------- Trace at cycle :         42 -----------------------------------\n" +
                  std::string(30, ' ') + "cycle:\t0x2A    42\n" + std::string(31, ' ') +
                  "i_pc:\ta: 0x3 b: 0x0    a: 3 b: 0\n");
    // The node that remains is i_pc's. Had the second "tr cycle" made a node, the count would have
    // been off before this.
    run("un cycle");
    EXPECT_EQ(variable_trace_list().size(), 1u);
}

TEST_F(Traces, TraceRefusals)
{
    EXPECT_EQ(run("tr nothing*here"), "? Can't find variable name nothing*here.\nWhat?\n");
    EXPECT_EQ(run("tr cycle[2]"), "? Variable is not an array.\nWhat?\n");
    // The last element is r[29], so 30 is the first index out of range.
    EXPECT_EQ(run("tr r[30]"), "? Array index out of bounds.\nWhat?\n");
    EXPECT_EQ(run("tr/zap"), "? Bad qualifier.\n");
    EXPECT_EQ(run("un nothing"), "? Can't find variable name.\n");
}

// A writer that keeps what it is told.
struct Recorded {
    std::vector<std::string> names;
    std::vector<std::string> values;  // "cycle:id=value/width"
    // removed keeps the argument of close(), so it means something only once closed is set.
    bool closed = false, removed = false;
};
// The factory takes no arguments, so the test hands its record to the writer through this pointer.
// It must be set before any writer method that records is called.
Recorded* recorded = nullptr;

class Recording_writer : public Trace_writer {
public:
    int open(const char*, void (*)(const char*)) override { return 1; }
    // Ids start at 100: the first name makes the size 1, plus 99. That keeps an id distinct from a
    // list position in the recorded values.
    int create_name_and_get_id(const char* name) override
    {
        recorded->names.push_back(name);
        return static_cast<int>(recorded->names.size()) + 99;
    }
    int begin() override { return 1; }
    // The cycle arrives once, ahead of its values, and is kept to be put in front of each of them.
    void start_cycle(uint32_t cycle) override { cycle_ = cycle; }
    // Only the first word is recorded, which is enough for the parts traced here, 32 bits wide at
    // most.
    void write_value(int id, const uint32_t* words, int width) override
    {
        recorded->values.push_back(std::to_string(cycle_) + ":" + std::to_string(id) + "=" +
                                   std::to_string(words[0]) + "/" + std::to_string(width));
    }
    void close(bool remove_file) override
    {
        recorded->closed = true;
        recorded->removed = remove_file;
    }

private:
    uint32_t cycle_ = 0;
};

// The caller owns the writer. What it was told stays in the test's Recorded and can be read after
// the writer is gone.
std::unique_ptr<Trace_writer> make_recording()
{
    return std::make_unique<Recording_writer>();
}

TEST_F(Traces, BinaryTraceNamesPartsAndValues)
{
    Recorded rec;
    recorded = &rec;
    set_trace_writer_factory(make_recording);
    // The empty line ends the list. Were "not read" taken as a signal name, the command would
    // print an error instead of nothing.
    feed("cc_valid[3]\ni_pc\ncycle\n\nnot read\n");
    EXPECT_EQ(run("tr/bin out.vcd"), "");
    // In table order, whatever the order typed.
    const std::vector<std::string> names = {"cc_valid3<0:0>", "cycle<31:0>", "i_pc.a<31:0>", "i_pc.b<31:0>"};
    // An array element carries its index in its name, and a latch becomes two parts with an id
    // each, so three typed signals give ids 100 to 103.
    EXPECT_EQ(rec.names, names);
    core->c.cc_valid[3] = 1;
    core->c.i_pc.q = 5;
    core->c.i_pc.d = 6;
    core->c.cycle = 9;
    // The argument stamps the values, not the signal named cycle: "7:101=9/32" is that signal
    // holding 9, recorded at cycle 7.
    bin_trace_record_cycle(7);
    const std::vector<std::string> values = {"7:100=1/1", "7:101=9/32", "7:102=5/32", "7:103=6/32"};
    EXPECT_EQ(rec.values, values);
    EXPECT_EQ(run("tr/bin again.vcd"), "? Binary trace already in effect.\n");
    run("tr/close");
    EXPECT_TRUE(rec.closed);
    EXPECT_FALSE(rec.removed);
    EXPECT_TRUE(binary_trace_list().empty());
    // rec is a local, so neither the factory nor the pointer may stay in place after the test.
    set_trace_writer_factory(nullptr);
    recorded = nullptr;
}

bool exists(const std::string& path)
{
    // Any failure of stat counts as absent, and a directory counts as present.
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

TEST_F(Traces, FailingBinaryTraceDeletesOnlyWhatItMade)
{
    const std::string made = dir + "/made.vcd";
    feed("cycle\nno_such_signal\n\n");
    // The valid name ahead of the bad one does not save the trace: the new file is deleted and the
    // list emptied.
    EXPECT_EQ(run(("tr/bin " + made).c_str()), "? Can't find variable name no_such_signal.\n");
    EXPECT_FALSE(exists(made));
    EXPECT_TRUE(binary_trace_list().empty());
    // A file that was there before stays, untouched.
    const std::string kept = dir + "/kept.vcd";
    write_file(kept, "precious\n");
    feed("no_such_signal\n\n");
    run(("tr/bin " + kept).c_str());
    EXPECT_EQ(slurp(kept), "precious\n");
    // A bad switch.
    EXPECT_EQ(run(("tr/bin " + made + " -x").c_str()), "? Unrecognized switch.\n");
    EXPECT_FALSE(exists(made));
    EXPECT_EQ(run(("tr/bin " + made + " -i " + dir + "/none.txt").c_str()),
              "? Can't open binary trace input file.\n");
    EXPECT_FALSE(exists(made));
    EXPECT_EQ(run("tr/bin"), "? Bad binary trace output filename.\n");
}

TEST_F(Traces, VcdFileFromAnInputFile)
{
    const std::string list = dir + "/signals.txt";
    // With -i the names come from the file, and its end closes the list without an empty line.
    write_file(list, "cycle\nphiA\nr[2]\n");
    const std::string vcd = dir + "/trace.vcd";
    EXPECT_EQ(run(("tr/bin " + vcd + " -i " + list).c_str()), "");
    // Cycle 2 is the one checked below: phiA is 2 & 1 = 0 and r[2] is 0x20.
    for (uint32_t k = 1; k <= 3; ++k) {
        core->c.cycle = k;
        core->c.phiA = k & 1;
        core->c.r[2] = 0x10 * k;
        bin_trace_record_cycle(k);
    }
    // The file is read only after the close, when all of its text has been written.
    run("tr/close");
    const std::string text = slurp(vcd);
    // The parts get the identifiers !, " and # in turn. A one-bit part is declared without a bit
    // range.
    EXPECT_NE(text.find("$var wire 32 ! cycle [31:0] $end\n"), std::string::npos) << text;
    EXPECT_NE(text.find("$var wire 1 \" phiA $end\n"), std::string::npos) << text;
    EXPECT_NE(text.find("$var wire 32 # r2 [31:0] $end\n"), std::string::npos) << text;
    // Vectors are written in binary without leading zeros, then a space and the identifier: 2 is
    // b10 and 0x20 is b100000. A single bit stands directly before its identifier.
    EXPECT_NE(text.find("#2\nb10 !\n0\"\nb100000 #\n"), std::string::npos) << text;
    // gtkwave's converter reads it.
    if (system("command -v vcd2fst >/dev/null 2>&1") == 0) {
        // The conversion is tried only where vcd2fst is installed; elsewhere this check is
        // skipped.
        const std::string cmd = "vcd2fst " + vcd + " " + dir + "/trace.fst >/dev/null 2>&1";
        EXPECT_EQ(system(cmd.c_str()), 0);
        EXPECT_TRUE(exists(dir + "/trace.fst"));
    }
}

TEST_F(Traces, ResetEmptiesBothListsAndTheTransactorWords)
{
    run("tr cycle");
    // Non-zero values, so that words the reset left alone would show.
    core->c.asbt_done = 1;
    core->c.asbt_error_count = 4;
    trace_reset();
    EXPECT_TRUE(variable_trace_list().empty());
    EXPECT_EQ(core->c.asbt_done, 0u);
    EXPECT_EQ(core->c.asbt_error_count, 0u);
}

}  // namespace
