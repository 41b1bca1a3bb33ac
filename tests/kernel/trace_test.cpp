// Signal traces: the BT01 binary layout, the VCD and verilog texts, and a
// VCD read back by an independent tool.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "kernel/kernel_hooks.h"
#include "kernel/log_file.h"
#include "kernel/sim/schedule.h"
#include "kernel/sim/trace.h"
#include "kernel/state/array.h"
#include "kernel/state/data.h"
#include "kernel/state/state.h"

namespace {

// Collects the text the kernel hands to the output_message callback. SetUp empties it after the
// schedule and signals exist, so a test searches only what was printed from then on.
std::string g_out;

// The value words are declared ahead of the State objects that point at them, so they are
// initialized first and, since members are destroyed in reverse order, outlive those states.
struct Signals {
    uint32_t odd = 0, bit = 0, nib = 0, nib_inen = 0xF, byte = 0;
    State odd_state{"art.fbox_odd_cycle", MODEL_ARTIFACT, 32, &odd};
    State bit_state{"u.bit", SIGNAL, 1, &bit};
    State nib_state{"u.nib", SIGNAL, 4, &nib};
    State inen_state{"u.nib__inen", SIGNAL, 4, &nib_inen};
    State byte_state{"u.byte", REGISTER, 8, &byte};
    Data wide{"u.wide", 64};
    // Four elements of 32 bits, so the valid indexes are 0 to 3. No test writes an element, which
    // is why the VCD test can expect x for one.
    Array mem{"u.mem", 4, 32, MEMORY};
};

// Lets the core clock hook, a lambda without captures, reach the signals of the running test.
Signals* g_sig = nullptr;

class TraceTest : public ::testing::Test {
protected:
    // The order matters: the hooks are reset before the schedule is built, and the states are
    // registered after it. The stimulus hook is installed once g_sig points at live signals.
    void SetUp() override
    {
        kernel_hooks = Kernel_hooks{};
        schedule = std::make_unique<Schedule>();
        schedule->callbacks.output_message = [](const char* t) { g_out += t; };
        schedule->error_handle_mode = 0;
        schedule->model_initialized = true;
        sig = std::make_unique<Signals>();
        g_sig = sig.get();
        sig->nib_inen = 0xF;  // registering the state cleared it
        // Each core edge: the byte counts, the bit toggles every other
        // cycle, the nibble steps through 1, 2, 4, 8.
        kernel_hooks.domain_step[0] = [] {
            Signals& s = *g_sig;
            // The count has already advanced when the hook runs: the first edge sees 1, giving
            // byte 1, nib 2, bit 0 and odd 1.
            const uint32_t c = sched->core_clk_cycle;
            s.byte = c & 0xFF;
            s.bit = (c / 2) & 1;
            s.nib = 1u << (c % 4);
            s.odd = c & 1;
            // Word 1 is the upper half of the 64 bits, so cycle 1 makes the whole value
            // 0000000100000000 in hex. A trace that drops or swaps the upper word shows up at
            // once.
            s.wide.raw_words()[1] = c;
        };
        g_out.clear();
        // This is a file name prefix, not a directory. The process id keeps test processes running
        // at the same time from writing to the same files.
        dir = testing::TempDir() + "trace_" + std::to_string(getpid()) + "_";
    }
    // Traces are closed while the states they refer to still exist, then the states go, then the
    // schedule. The hooks are cleared last.
    void TearDown() override
    {
        close_all_log_files();
        sig.reset();
        schedule.reset();
        kernel_hooks = Kernel_hooks{};
    }

    // Gives null if the name is unknown or belongs to something that is not a State.
    State* st(const char* name) { return dynamic_cast<State*>(find_name(name)); }

    // Opens a binary trace and adds five 32-bit signals. They take bits 0 to 159 of a record, so
    // what a test adds itself starts at bit 160.
    Trace_file* binary_with_autos(const std::string& name)
    {
        Trace_file* t = open_trace_file(name.c_str(), LOG_BINARY_TRACE);
        for (const char* n : {"sim.time", "art.fbox_odd_cycle", "sim.core_clk_cycle", "sim.fbus_clk_cycle",
                              "sim.pci_clk_cycle"})
            EXPECT_EQ(t->add_trace_signal(st(n), -1, -1, -1), 1) << n;
        return t;
    }

    // A file that cannot be opened yields an empty string, so check the size before taking words
    // from the result.
    static std::string read_file(const std::string& name)
    {
        std::ifstream f(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    // Reads four bytes, lowest first, whatever the host byte order: A1 00 00 00 gives 161. The top
    // byte is widened to unsigned before the shift so that it cannot run into a sign bit. The
    // offset is not checked; the caller must keep offset + 4 within the string.
    static uint32_t word(const std::string& b, size_t offset)
    {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(b.data()) + offset;
        return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24));
    }

    std::unique_ptr<Schedule> schedule;
    std::unique_ptr<Signals> sig;
    std::string dir;
};

TEST_F(TraceTest, BinaryTraceOfOneBitSignal)
{
    const std::string name = dir + "one.bt";
    Trace_file* t = binary_with_autos(name);
    ASSERT_EQ(t->add_trace_signal(st("u.bit"), -1, -1, -1), 1);
    ASSERT_EQ(t->start(), 1);
    // The write hook is set while a started trace is open and is null again once the last one is
    // gone.
    EXPECT_NE(kernel_hooks.write_traces, nullptr);
    sched->go(4, CLK_CORE);
    // Taken before the delete, because the file is complete only after the trace object is
    // destroyed and the object cannot be asked any more by then.
    const uint32_t records = t->record_count();
    delete t;
    EXPECT_EQ(kernel_hooks.write_traces, nullptr);

    const std::string b = read_file(name);
    // The fixed header is six words: the mark, the offset of the first record, the signal count,
    // the record count, the bits in use and the bits with padding.
    ASSERT_GE(b.size(), 24u);
    EXPECT_EQ(b.substr(0, 4), "BT01");
    const uint32_t header = word(b, 4);
    EXPECT_EQ(word(b, 8), 6u);
    EXPECT_EQ(word(b, 12), records);
    // 5 x 32 + 1 bits are in use. They fill six words, an even number, so the padded size is 192
    // with no extra word.
    EXPECT_EQ(word(b, 16), 161u);
    EXPECT_EQ(word(b, 20), 192u);
    // Entries: kind, position, width, name length, padded name.
    const std::vector<std::pair<std::string, uint32_t>> expect = {{"sim.time", 0},
                                                                  {"art.fbox_odd_cycle", 32},
                                                                  {"sim.core_clk_cycle", 64},
                                                                  {"sim.fbus_clk_cycle", 96},
                                                                  {"sim.pci_clk_cycle", 128},
                                                                  {"u.bit", 160}};
    size_t at = 24;
    for (size_t i = 0; i < expect.size(); ++i) {
        EXPECT_EQ(word(b, at), i == 0 ? 8u : 1u);
        EXPECT_EQ(word(b, at + 4), expect[i].second);
        EXPECT_EQ(word(b, at + 8), i < 5 ? 32u : 1u);
        const uint32_t n = word(b, at + 12);
        EXPECT_EQ(b.substr(at + 16, n), expect[i].first);
        // Four words precede the name, and the name is padded to a multiple of 8: "u.bit" has 5
        // characters and takes 8 bytes, "art.fbox_odd_cycle" has 18 and takes 24.
        at += 16 + (n + 7) / 8 * 8;
    }
    // The entries must end exactly where the records begin. Here that is 24 + 6 x 16 + 112 bytes
    // of padded names, or 232.
    EXPECT_EQ(at, header);
    // One record at the start and one per time step: 6 words each.
    ASSERT_EQ(b.size(), header + records * 24u);
    // The starting record plus at least one for each of the four core cycles. Time steps of other
    // clocks may add more, hence no exact number.
    EXPECT_GE(records, 5u);
    std::vector<uint32_t> times;
    for (uint32_t r = 0; r < records; ++r) {
        const size_t rec = header + r * 24;
        times.push_back(word(b, rec));
        const uint32_t core = word(b, rec + 8);
        // The expected values are derived from the cycle count in the same record, so the check
        // also holds for records written at a time without a core edge.
        EXPECT_EQ(word(b, rec + 4), core & 1) << r;
        EXPECT_EQ(word(b, rec + 20), (core / 2) & 1) << r;
    }
    EXPECT_EQ(times.front(), 0u);
    EXPECT_EQ(times.back(), sched->time_word);
}

TEST_F(TraceTest, WholeWordSignalsGoFirstAndOddRecordsArePadded)
{
    const std::string name = dir + "order.bt";
    Trace_file* t = binary_with_autos(name);
    ASSERT_EQ(t->add_trace_signal(st("u.bit"), -1, -1, -1), 1);
    ASSERT_EQ(t->add_trace_signal(st("u.wide"), -1, -1, -1), 1);
    ASSERT_EQ(t->add_trace_signal(st("u.nib"), -1, -1, -1), 1);
    ASSERT_EQ(t->start(), 1);
    ASSERT_EQ(t->signals().size(), 8u);
    // u.wide was added after u.bit but moves ahead of it, right behind the five whole-word
    // signals. It takes bits 160 to 223, which puts u.bit at 224 and u.nib at 225.
    EXPECT_STREQ(t->signals()[5].state->name(), "u.wide");
    EXPECT_EQ(t->signals()[5].bit_pos, 160);
    EXPECT_STREQ(t->signals()[6].state->name(), "u.bit");
    EXPECT_EQ(t->signals()[6].bit_pos, 224);
    EXPECT_EQ(t->signals()[7].bit_pos, 225);
    sched->go(2, CLK_CORE);
    const uint32_t records = t->record_count();
    delete t;
    const std::string b = read_file(name);
    // 229 bits: 8 words, even, so no pad; record bits 256.
    EXPECT_EQ(word(b, 16), 229u);
    EXPECT_EQ(word(b, 20), 256u);
    EXPECT_EQ(b.size(), word(b, 4) + records * 32u);

    // 5 x 32 + 33 bits: 7 words and a pad word.
    const std::string odd = dir + "odd.bt";
    t = binary_with_autos(odd);
    // Bits 32 to 0 are 33 bits, one more than a word, which makes the word count of the record
    // odd.
    ASSERT_EQ(t->add_trace_signal(st("u.wide"), -1, 32, 0), 1);
    ASSERT_EQ(t->start(), 1);
    delete t;
    const std::string o = read_file(odd);
    EXPECT_EQ(word(o, 16), 193u);
    EXPECT_EQ(word(o, 20), 256u);
    // The trace was started but no cycle was run, so the file holds just the starting record of 8
    // words.
    EXPECT_EQ(o.size(), word(o, 4) + 32u);
    // The pad word is the eighth, at byte 28 of the record, and is written as zero.
    EXPECT_EQ(word(o, word(o, 4) + 28), 0u);
}

TEST_F(TraceTest, BinaryHeaderNames)
{
    // The five states can share one word because this test looks at names and not at values.
    uint32_t w = 0;
    State a("v.top.sig", SIGNAL, 8, &w), b("v.x", SIGNAL, 8, &w), c("abcdefg", SIGNAL, 8, &w),
        d("abcdefgh", SIGNAL, 8, &w), e("k.l.m", SIGNAL, 8, &w);
    struct Case {
        const char* state;
        int msb, lsb;
        bool dots;
        const char* written;
    };
    // In a name starting with "v." the last dot becomes an arrow, unless dots are turned into
    // underscores, which then replace them all. A bit select is appended as <3> for one bit and
    // <7:4> for a range; -1, -1 selects the full width and appends nothing.
    const Case cases[] = {
        {"v.top.sig", -1, -1, false, "v.top->sig"},
        {"v.top.sig", -1, -1, true, "v_top_sig"},
        {"v.x", -1, -1, false, "v->x"},
        {"k.l.m", -1, -1, false, "k.l.m"},
        {"k.l.m", 3, 3, false, "k.l.m<3>"},
        {"k.l.m", 7, 4, true, "k_l_m<7:4>"},
        {"abcdefg", -1, -1, false, "abcdefg"},
        {"abcdefgh", -1, -1, false, "abcdefgh"},
    };
    for (const Case& k : cases) {
        const std::string name = dir + "names.bt";
        Trace_file* t = open_trace_file(name.c_str(), LOG_BINARY_TRACE);
        ASSERT_NE(t, nullptr);
        t->dots_to_underscores = k.dots;
        ASSERT_EQ(t->add_trace_signal(st(k.state), -1, k.msb, k.lsb), 1);
        ASSERT_EQ(t->start(), 1);
        delete t;
        const std::string h = read_file(name);
        // With a single signal its entry starts at byte 24, so the name length is at 24 + 12 and
        // the name at 24 + 16.
        const uint32_t n = word(h, 36);
        EXPECT_EQ(h.substr(40, n), k.written) << k.state;
        // Padding to 8: a 7-character name one zero byte, 8 none.
        EXPECT_EQ(word(h, 4), 24 + 16 + (n + 7) / 8 * 8) << k.state;
    }
}

// A result of 1 covers both a signal that was added and one that was skipped with a warning; 0
// means the request was refused. The signal count is therefore checked as well.
TEST_F(TraceTest, SignalChecks)
{
    Trace_file* t = open_trace_file((dir + "checks.vcd").c_str(), LOG_VCD_TRACE);
    ASSERT_NE(t, nullptr);
    // A memory needs one element index; skipped with a warning.
    EXPECT_EQ(t->add_trace_signal(st("u.mem"), -1, -1, -1), 1);
    EXPECT_NE(g_out.find("Array index specification required for tracing, u.mem state; state "
                         "ignored.\n"),
              std::string::npos);
    EXPECT_EQ(t->add_trace_signal(st("u.mem"), -2, -1, -1), 1);
    EXPECT_NE(g_out.find("Non-wildcarded array index specification required"), std::string::npos);
    EXPECT_EQ(t->traced_signal_count(), 0);
    EXPECT_EQ(t->add_trace_signal(st("u.mem"), 4, -1, -1), 0);  // outside the memory
    // The highest bit of an 8-bit signal is 7, so an msb of 8 is refused.
    EXPECT_EQ(t->add_trace_signal(st("u.byte"), -1, 8, 0), 0);
    EXPECT_NE(g_out.find("Specified msb of \"u.byte\" is larger than width of signal.\n"), std::string::npos);
    EXPECT_EQ(t->add_trace_signal(st("u.byte"), 3, -1, -1), 1);
    EXPECT_NE(g_out.find("Ignoring array index specification for u.byte since it is not an "
                         "array.\n"),
              std::string::npos);
    // The index 3 is dropped and stored as -1, the value for no index, while the signal itself is
    // still traced.
    EXPECT_EQ(t->signals().back().index, -1);
    EXPECT_EQ(t->traced_signal_count(), 1);
}

TEST_F(TraceTest, VcdIdentifiers)
{
    // The identifiers count through the 94 characters from ! to ~ with the first character
    // changing fastest. Numbers 0 to 93 have one character; 94 to 187 end in !, and 188 is the
    // first to end in a double quote.
    Vcd_id_gen g;
    std::vector<std::string> ids;
    for (int i = 0; i < 95 + 94; ++i)
        ids.push_back(g.next());
    EXPECT_EQ(ids[0], "!");
    EXPECT_EQ(ids[1], "\"");
    EXPECT_EQ(ids[93], "~");
    EXPECT_EQ(ids[94], "!!");
    EXPECT_EQ(ids[95], "\"!");
    EXPECT_EQ(ids[94 + 94], "!\"");
}

TEST_F(TraceTest, VcdHeaderDumpAndChanges)
{
    const std::string name = dir + "t.vcd";
    Trace_file* t = open_trace_file(name.c_str(), LOG_VCD_TRACE);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->add_trace_signal(st("u.bit"), -1, -1, -1), 1);
    ASSERT_EQ(t->add_trace_signal(st("u.nib"), -1, -1, -1), 1);
    ASSERT_EQ(t->add_trace_signal(st("u.byte"), -1, 3, 0), 1);
    ASSERT_EQ(t->add_trace_signal(st("u.mem"), 2, -1, -1), 1);
    ASSERT_EQ(t->start(), 1);
    sched->go(4, CLK_CORE);
    // The input enable is changed halfway, after cycle 4, so one file shows the nibble both fully
    // driven and with its upper two bits as z.
    sig->nib_inen = 0x3;
    sched->go(4, CLK_CORE);
    delete t;
    const std::string v = read_file(name);
    // Header text ahead of $version is left out of the comparison.
    const std::string defs = v.substr(v.find("$version"));
    EXPECT_EQ(defs.substr(0, defs.find("$dumpvars")),
              "$version\n    TL5400 Transactor 1.2.76\n$end\n$timescale\n    1ns\n$end\n"
              "$var wire 1 ! u.bit $end\n$var wire 4 \" u.nib $end\n"
              "$var wire 4 # u.byte[3:0] $end\n$var wire 32 $ u.mem(2) $end\n"
              "$enddefinitions $end\n#0\n");
    // The memory element was never written: unknown.
    EXPECT_NE(v.find("$dumpvars\n0!\nb0 \"\nb0 #\nbx $\n$end\n"), std::string::npos) << v;
    // Core cycles at 6 ns. A leading run of 0 keeps one 0 (0010 is b010,
    // 0001 b01), a value starting with 1 is written in full; with __inen
    // 0011, 0010 shows as z10 and 0001 as z01.
    EXPECT_NE(v.find("\n#6\nb010 \"\nb01 #\n"), std::string::npos) << v;
    EXPECT_NE(v.find("\n#18\nb1000 \"\nb011 #\n"), std::string::npos) << v;
    EXPECT_NE(v.find("\n#30\nbz10 \"\nb0101 #\n"), std::string::npos) << v;
    // Cycle 8: the bit falls from 1 to 0 because 8 / 2 is even, and the nibble is back at 0001.
    EXPECT_NE(v.find("\n#48\n0!\nbz01 \"\n"), std::string::npos) << v;
    // Steps without a change write nothing.
    EXPECT_EQ(v.find("\n#12\n\n"), std::string::npos);
}

TEST_F(TraceTest, VerilogStimulus)
{
    const std::string name = dir + "t.v";
    Trace_file* t = open_trace_file(name.c_str(), LOG_VERILOG_TRACE);
    ASSERT_NE(t, nullptr);
    t->dots_to_underscores = true;
    ASSERT_EQ(t->add_trace_signal(st("u.byte"), -1, -1, -1), 1);
    ASSERT_EQ(t->add_trace_signal(st("u.wide"), -1, -1, -1), 1);
    // The same state may be traced twice. This second entry is 36 bits wide and must print nine
    // hex digits instead of sixteen.
    ASSERT_EQ(t->add_trace_signal(st("u.wide"), -1, 35, 0), 1);
    ASSERT_EQ(t->start(), 1);
    sched->go(2, CLK_CORE);
    delete t;
    // The # lines are delays from the step before, not absolute times as in VCD, so both cycles
    // print #6.
    EXPECT_EQ(read_file(name), "u_byte=8'h00;\nu_wide=64'h0000000000000000;\nu_wide=36'h000000000;\n"
                               "#6\nu_byte=8'h01;\nu_wide=64'h0000000100000000;\nu_wide=36'h100000000;\n"
                               "#6\nu_byte=8'h02;\nu_wide=64'h0000000200000000;\nu_wide=36'h200000000;\n");
}

TEST_F(TraceTest, DeletedStateClosesItsTrace)
{
    auto extra = std::make_unique<uint32_t>(0);
    auto s = std::make_unique<State>("u.temp", SIGNAL, 4, extra.get());
    Trace_file* t = open_trace_file((dir + "del.vcd").c_str(), LOG_VCD_TRACE);
    ASSERT_EQ(t->add_trace_signal(s.get(), -1, -1, -1), 1);
    ASSERT_EQ(t->start(), 1);
    EXPECT_EQ(trace_file_count(), 1);
    // Destroying the state also closes and frees the trace that refers to it, so t must not be
    // used or deleted after this.
    s.reset();
    EXPECT_EQ(trace_file_count(), 0);
    EXPECT_EQ(kernel_hooks.write_traces, nullptr);
    sched->go(2, CLK_CORE);  // nothing reads the freed state
}

TEST_F(TraceTest, ListingAndDuplicateNames)
{
    list_trace_files();
    EXPECT_NE(g_out.find("No trace files are currently open.\n"), std::string::npos);
    const std::string name = dir + "dup.vcd";
    Trace_file* t = open_trace_file(name.c_str(), LOG_VCD_TRACE);
    ASSERT_NE(t, nullptr);
    // The clash is on the file name alone: asking for another trace format does not get around it.
    EXPECT_EQ(open_trace_file(name.c_str(), LOG_BINARY_TRACE), nullptr);
    EXPECT_NE(g_out.find("is already open.\n"), std::string::npos);
    EXPECT_EQ(open_trace_file((dir + "no/such/dir/x.bt").c_str(), LOG_BINARY_TRACE), nullptr);
    EXPECT_NE(g_out.find("Could not open log file"), std::string::npos);
    ASSERT_EQ(t->add_trace_signal(st("u.bit"), -1, -1, -1), 1);
    // Drops the earlier messages so that the search below sees the listing alone.
    g_out.clear();
    list_trace_files();
    EXPECT_NE(g_out.find("  vcd trace file, \"" + name +
                         "\", established at t = 0;  traces 1 "
                         "signals:\n"),
              std::string::npos)
        << g_out;
}

// Values of "u.byte", "u.nib" and "u.bit" by time, from a VCD text: the
// last value line at or before each time.
std::map<uint64_t, std::map<std::string, std::string>> vcd_values(const std::string& text)
{
    // The current values carry over from one time to the next, so every stored time holds the full
    // set and not just what changed there.
    std::map<std::string, std::string> id_to_name, current;
    std::map<uint64_t, std::map<std::string, std::string>> out;
    std::istringstream in(text);
    std::string line;
    uint64_t now = 0;
    bool have_time = false;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        std::string w;
        l >> w;
        if (w == "$var") {
            std::string type, width, id, ref;
            // Text after the name, such as a separate bit range, is not read, so the key is the
            // bare signal name.
            l >> type >> width >> id >> ref;
            id_to_name[id] = ref;
        } else if (!w.empty() && w[0] == '#') {
            // A time is stored when the next one begins, since its value lines come after its #
            // line.
            if (have_time)
                out[now] = current;
            now = std::strtoull(w.c_str() + 1, nullptr, 10);
            have_time = true;
        } else if (!w.empty() && w[0] == 'b') {
            std::string id;
            l >> id;
            std::string bits = w.substr(1);
            // Values are kept as decimal text, so that 0101 and 101 compare equal however the
            // writer trims zeros. The conversion stops at an x or z, so bx becomes 0.
            current[id_to_name[id]] = std::to_string(std::strtoul(bits.c_str(), nullptr, 2));
        } else if (!w.empty() && (w[0] == '0' || w[0] == '1') && id_to_name.count(w.substr(1))) {
            // Requiring a known identifier keeps out other lines that begin with 0 or 1, such as
            // the 1ns of a timescale.
            current[id_to_name[w.substr(1)]] = w.substr(0, 1);
        }
    }
    // The last time has no # line after it to trigger the store.
    if (have_time)
        out[now] = current;
    return out;
}

std::string value_at(const std::map<uint64_t, std::map<std::string, std::string>>& v, uint64_t t,
                     const std::string& name)
{
    // upper_bound finds the first time after t, so the entry before it is the one in force: with
    // times 0, 6 and 12, asking for 8 gives 6. A question mark means t lies before the first time
    // or the signal has no value yet; it can never equal a number.
    auto it = v.upper_bound(t);
    if (it == v.begin())
        return "?";
    --it;
    auto f = it->second.find(name);
    return f == it->second.end() ? "?" : f->second;
}

TEST_F(TraceTest, VcdReadByIndependentTool)
{
    if (access("/usr/bin/vcd2fst", X_OK) != 0 || access("/usr/bin/fst2vcd", X_OK) != 0)
        GTEST_SKIP() << "vcd2fst or fst2vcd is not installed";
    const std::string vcd = dir + "tool.vcd", fst = dir + "tool.fst", back = dir + "back.vcd";
    Trace_file* t = open_trace_file(vcd.c_str(), LOG_VCD_TRACE);
    ASSERT_NE(t, nullptr);
    for (const char* n : {"u.byte", "u.nib", "u.bit"})
        ASSERT_EQ(t->add_trace_signal(st(n), -1, -1, -1), 1);
    ASSERT_EQ(t->start(), 1);
    // What examine shows after each step, by time.
    std::map<uint64_t, std::vector<uint32_t>> shown;
    for (int i = 0; i < 12; ++i) {
        sched->go(1, CLK_CORE);
        uint32_t w[3] = {0, 0, 0};
        st("u.byte")->read(&w[0]);
        st("u.nib")->read(&w[1]);
        st("u.bit")->read(&w[2]);
        // Keyed by simulation time, so the values read from the states can be matched with the
        // converted file, which may list only times with changes.
        shown[sched->time()] = {w[0], w[1], w[2]};
    }
    delete t;

    const std::string convert = "/usr/bin/vcd2fst " + vcd + " " + fst + " > " + dir + "vcd2fst.log 2>&1";
    ASSERT_EQ(std::system(convert.c_str()), 0) << read_file(dir + "vcd2fst.log");
    const std::string log = read_file(dir + "vcd2fst.log");
    // The first letter is left out so that both Error and error match; the same goes for the
    // warning below.
    EXPECT_EQ(log.find("rror"), std::string::npos) << log;
    EXPECT_EQ(log.find("arning"), std::string::npos) << log;
    // Converting back to text lets the comparison use what the other tool understood of the trace,
    // not what the kernel wrote.
    ASSERT_EQ(std::system(("/usr/bin/fst2vcd " + fst + " > " + back + " 2>/dev/null").c_str()), 0);

    const auto values = vcd_values(read_file(back));
    ASSERT_FALSE(values.empty());
    for (const auto& [time, w] : shown) {
        EXPECT_EQ(value_at(values, time, "u.byte"), std::to_string(w[0])) << time;
        EXPECT_EQ(value_at(values, time, "u.nib"), std::to_string(w[1])) << time;
        EXPECT_EQ(value_at(values, time, "u.bit"), std::to_string(w[2])) << time;
    }
}

}  // namespace
