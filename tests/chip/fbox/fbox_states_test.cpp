// Microengine registration, reset, lookup and statistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "fbox_rig.h"

using namespace fbox_test;

namespace {

struct Expected_state {
    int kind;
    int width;
};

// The state list of one microengine, taken from the unit's description.
std::map<std::string, Expected_state> expected_states()
{
    std::map<std::string, Expected_state> m;
    std::ifstream in(std::string(KIT_TEST_DATA) + "/fbox/states.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream ls(line);
        std::string name;
        Expected_state e{};
        ls >> name >> e.kind >> e.width;
        m[name] = e;
    }
    return m;
}

TEST(FboxStates, RegisteredNamesKindsAndWidthsMatchTheUnitsList)
{
    Rig rig;
    const auto expected = expected_states();
    ASSERT_EQ(expected.size(), 378u);

    std::map<std::string, Expected_state> seen;
    const std::string prefix = "t1.f0.";
    for (Name* n = name_list(); n; n = n->next()) {
        const std::string s = n->name();
        if (s.compare(0, prefix.size(), prefix) != 0)
            continue;
        const State* st = dynamic_cast<const State*>(n);
        ASSERT_NE(st, nullptr) << s;
        seen[s.substr(prefix.size())] = {st->type(), st->width()};
    }
    for (const auto& [name, e] : expected) {
        auto it = seen.find(name);
        ASSERT_NE(it, seen.end()) << "missing " << name;
        EXPECT_EQ(it->second.kind, e.kind) << name;
        if (e.width) {
            EXPECT_EQ(it->second.width, e.width) << name;
        }
    }
    for (const auto& [name, e] : seen)
        EXPECT_TRUE(expected.count(name)) << "unexpected " << name;
    EXPECT_EQ(rig.take(), "");
}

TEST(FboxStates, NamedStatesReachTheRecordsFields)
{
    Rig rig;
    State* s = dynamic_cast<State*>(find_name("t1.f0.ctl.p3_uword"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->word_ptr(), &rig.f.ctl.p3_uword);
    s = dynamic_cast<State*>(find_name("t1.f0.dp.w_bus"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->word_ptr(), &rig.f.dp.w_bus);
    // A binding follows its state.
    rig.f.ctl.cc_carry = 1;
    EXPECT_EQ(rig.f.mux.cc_carry.read(), 1u);
    EXPECT_EQ(rig.f.mux.gpr_b.state(), rig.f.dp.gpr_b->state());
}

TEST(FboxStates, ControlStoreSizeFollowsTheChipRevision)
{
    struct Case {
        uint32_t stepping;
        int words;
        bool large;
    } cases[] = {{1, 1024, false}, {2, 1024, false}, {3, 2048, true}, {4, 2048, true}};
    for (const Case& c : cases) {
        Rig rig(c.stepping);
        EXPECT_EQ(rig.f.ctl.ustore->size(), c.words) << c.stepping;
        EXPECT_EQ(rig.f.large_store, c.large);
        EXPECT_EQ(rig.f.stat.thread2_pc_during_idle_cycles->bucket_count(), c.words);
    }
}

TEST(FboxStates, StatisticTitlesNameTheMicroengine)
{
    Rig rig;
    EXPECT_STREQ(rig.f.stat.compute_cycles->title(), "Breakdown of compute cycles for f0");
    EXPECT_STREQ(rig.f.stat.thread_latency->title(),
                 "Thread latency defined from t1.f0.art.thread_start_addr to "
                 "t1.f0.art.thread_stop_addr for f0");
    EXPECT_STREQ(rig.f.stat.time_slice_thread3->title(),
                 "Time slice durations for thread-3 execution for f0");
    EXPECT_STREQ(rig.f.stat.thread_latency->units(), "fbox cycles");
    EXPECT_EQ(rig.f.stat.thread_latency->bucket_count(), 5000);
    EXPECT_EQ(rig.f.stat.thread_latency->bucket_width(), 10);
    EXPECT_STREQ(rig.f.stat.compute_cycles->bucket_name(0), "ctx 0 non-aborted cycles:");
    EXPECT_STREQ(rig.f.stat.compute_cycles->bucket_name(5), "ctx 1 stalled cycles:");
    EXPECT_STREQ(rig.f.stat.compute_cycles->bucket_name(12), "no ctx active cycles:");
}

TEST(FboxStates, ResetSetsTheModelsStartValues)
{
    Rig rig;
    rig.f.ctl.ctx_enables_csr = 3;
    rig.f.art.enable = 0;
    rig.start();
    EXPECT_EQ(rig.f.ctl.ctx_enables_csr, 15u);
    EXPECT_EQ(rig.f.ctl.cc_enables_csr, 2u);
    EXPECT_EQ(rig.f.art.thread_start_addr, 0xFFFFFFFFu);
    EXPECT_EQ(rig.f.art.thread_stop_addr, 0xFFFFFFFFu);
    EXPECT_EQ(rig.f.art.enable, 1u);
    EXPECT_EQ(rig.f.time_slice_counter, -1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(rig.f.art.thread_start_cycle.words()[i], 0xFFFFFFFFu);
    for (Lw_array* row : {&rig.f.art.pending_meta_tags_0, &rig.f.art.pending_meta_tags_3}) {
        ASSERT_EQ(row->count(), 10);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(row->words()[i], 0xFFFFFFFFu);
    }
    // Registers are the state reset's business, not this one's.
    rig.f.ctl.p3_uword = 0x1234;
    rig.start();
    EXPECT_EQ(rig.f.ctl.p3_uword, 0x1234u);
}

// Names are held whole: a long one registers every state under it (a
// fixed buffer once cut such names off or refused them).
TEST(FboxStates, RegisteringTwiceIsRefusedALongNameIsKeptWhole)
{
    Rig rig;
    EXPECT_EQ(create_chip_fbox(rig.chip, rig.f, "f0", 0), 0);
    EXPECT_TRUE(rig.saw("is already registered"));
    EXPECT_EQ(create_chip_fbox(rig.chip, rig.chip.fboxes[2], nullptr, 2), 0);
    EXPECT_EQ(fbox_count(&rig.chip), 1);
    const std::string long_name(200, 'x');
    ASSERT_EQ(create_chip_fbox(rig.chip, rig.chip.fboxes[1], long_name.c_str(), 1), 1);
    EXPECT_EQ(rig.chip.fboxes[1].prefix, std::string(rig.chip.prefix()) + long_name + ".");
    const std::string state = std::string(rig.chip.prefix()) + long_name + ".ctl.p3_uword";
    EXPECT_NE(find_name(state.c_str()), nullptr);
    EXPECT_EQ(fbox_count(&rig.chip), 2);
}

TEST(FboxStates, ChipListAndLookupByNumber)
{
    Rig rig;
    for (int n = 1; n < 6; ++n) {
        const std::string name = "f" + std::to_string(n);
        ASSERT_EQ(create_chip_fbox(rig.chip, rig.chip.fboxes[n], name.c_str(), n), 1);
    }
    EXPECT_EQ(fbox_count(&rig.chip), 6);
    int n = 0;
    for (Fbox* f = fbox_list(&rig.chip); f; f = f->next)
        EXPECT_EQ(f->number, n++);
    EXPECT_EQ(find_fbox_by_number(&rig.chip, 4), &rig.chip.fboxes[4]);
    EXPECT_EQ(rig.take(), "");
    EXPECT_EQ(find_fbox_by_number(&rig.chip, 6), nullptr);
    EXPECT_TRUE(rig.saw("Fbox address, 6, is invalid.\n"));
}

TEST(FboxStates, FindFboxOfState)
{
    Rig rig(1, "mychip");
    ASSERT_EQ(create_chip_fbox(rig.chip, rig.chip.fboxes[3], "f3", 3), 1);
    EXPECT_EQ(find_fbox_of_state("mychip.f3.ctl.p3_uword"), &rig.chip.fboxes[3]);
    EXPECT_EQ(find_fbox_of_state("mychip.f0.dp.w_bus"), &rig.f);
    EXPECT_EQ(find_fbox_of_state("mychip.sc.enable"), nullptr);
    // Names of the unnamed chip.
    Chip unnamed("");
    ASSERT_EQ(create_chip_fbox(unnamed, unnamed.fboxes[2], "f2", 2), 1);
    EXPECT_EQ(find_fbox_of_state("f2.ctl.p3_uword"), &unnamed.fboxes[2]);
    EXPECT_EQ(find_fbox_of_state("f6.x"), nullptr);
    EXPECT_EQ(find_fbox_of_state("fbi.x"), nullptr);
    EXPECT_EQ(find_fbox_of_state("f3.ctl.p3_uword"), nullptr);
}

TEST(FboxStates, ReadLatencyTagsTheTargetsTransferRegisters)
{
    Rig rig;
    rig.start();
    rig.cycle(5);
    Array& sram = *rig.f.art.sram_xfer_read_latency;
    Array& sdram = *rig.f.art.sdram_xfer_read_latency;
    // One SRAM word into register 5 of context 1: entry 13, kind 1.
    fbox_tag_read_latency(rig.f, 0, 13, 0, 1, 0);
    int st = 0;
    EXPECT_EQ(sram.read_lw(13, &st), (5u << 4) | (1u << 1));
    // Two quadwords of SDRAM into register 0: entries 0..2 zero, 3 the tag.
    fbox_tag_read_latency(rig.f, 0, 0, 1, 2, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sdram.read_lw(i, &st), 0u);
    EXPECT_EQ(sdram.read_lw(3, &st), (5u << 4) | (2u << 1));
    EXPECT_EQ(rig.take(), "");

    // Data arriving four cycles later samples the latency once.
    rig.cycle(4);
    fbox_sample_read_latency(rig.f, false, 13);
    fbox_sample_read_latency(rig.f, false, 13);
    EXPECT_EQ(rig.f.stat.sram_read_latency->samples(), 1);
    EXPECT_EQ(rig.f.stat.sram_read_latency->last_sample(), 4);
    EXPECT_EQ(sram.read_lw(13, &st), 0xFFFFFFFFu);
    fbox_sample_read_latency(rig.f, true, 3);
    EXPECT_EQ(rig.f.stat.sdram_read_latency->last_sample(), 4);

    // A read-lock tag samples the lock statistic; a tag past the array is
    // refused by the array.
    fbox_tag_read_latency(rig.f, 0, 30, 0, 1, 1);
    fbox_sample_read_latency(rig.f, false, 30);
    EXPECT_EQ(rig.f.stat.sram_read_lk_latency->samples(), 1);
    fbox_tag_read_latency(rig.f, 0, 31, 1, 1, 0);
    EXPECT_TRUE(rig.saw("is out of bounds of \"t1.f0.art.sram_xfer_read_latency\" array"));
}

// A context passing the start and stop address (the same one) samples the
// time since its previous pass.
TEST(FboxStates, ThreadLatencyBetweenPassesOverOneAddress)
{
    Rig rig;
    rig.load_fixture("loop.txt");
    rig.start();
    rig.f.art.thread_start_addr = rig.f.art.thread_stop_addr = 0;
    rig.cycle(40);
    Statistic& lat = *rig.f.stat.thread_latency;
    ASSERT_GE(lat.samples(), 3);
    // Alone, context 0 goes round its three-word loop (the switch finds no
    // other context and costs nothing; the branch loses one word): four
    // cycles a pass.
    EXPECT_EQ(lat.min(), lat.max());
    EXPECT_EQ(lat.last_sample(), 4);
    // Without a start address nothing is sampled.
    Rig quiet;
    quiet.load_fixture("loop.txt");
    quiet.start();
    quiet.cycle(40);
    EXPECT_EQ(quiet.f.stat.thread_latency->samples(), 0);
    EXPECT_GT(quiet.f.stat.compute_cycles->samples(), 30);
}

// Only a live word samples: the word fetched behind the branch (address 3)
// passes p1 aborted every pass and samples nothing, while the branch word
// itself (address 2) samples each pass; so does the live word at the start
// address whose context number was made out of range, never.
TEST(FboxStates, ThreadLatencySampledOnlyByALiveWordOfAContext)
{
    struct Case {
        uint32_t addr;
        bool ctx_out_of_range;
        bool sampled;
    };
    for (const Case& k : {Case{2, false, true}, Case{3, false, false}, Case{0, true, false}}) {
        Rig rig;
        rig.load_fixture("loop.txt");
        rig.start();
        rig.f.art.thread_start_addr = rig.f.art.thread_stop_addr = k.addr;
        for (int cycle = 0; cycle < 40; ++cycle) {
            rig.begin_cycle();
            if (k.ctx_out_of_range && rig.f.art.p1_uaddr == k.addr)
                rig.f.ctl.p1_ctx = 4;
            rig.end_cycle();
        }
        Statistic& lat = *rig.f.stat.thread_latency;
        if (k.sampled) {
            EXPECT_GE(lat.samples(), 3) << k.addr;
            EXPECT_EQ(lat.last_sample(), 4) << k.addr;
        } else {
            EXPECT_EQ(lat.samples(), 0) << k.addr;
            EXPECT_EQ(rig.f.art.thread_start_cycle.words()[0], 0xFFFFFFFFu) << k.addr;
        }
    }
}

// With the start and stop at different addresses, each pass samples the
// time from the start word to the stop word, and a start waits for the next
// pass over the start address.
TEST(FboxStates, ThreadLatencyFromStartToStopAddress)
{
    Rig rig;
    rig.load_fixture("loop.txt");
    rig.start();
    rig.f.art.thread_start_addr = 0;
    rig.f.art.thread_stop_addr = 2;
    rig.cycle(40);
    Statistic& lat = *rig.f.stat.thread_latency;
    ASSERT_GE(lat.samples(), 3);
    // The branch word comes two words after the start word.
    EXPECT_EQ(lat.min(), 2);
    EXPECT_EQ(lat.max(), 2);
    EXPECT_EQ(rig.take(), "");
}

// The compute-cycle breakdown and the contexts' addresses in idle cycles,
// counted in the microengine and handed over when read, give at every read
// what sampling them every cycle gives: their figures, their charts'
// buckets, their last samples and their saved records, with reads every
// cycle, seldom or only at the end, with a restore in between, with the
// addresses moved while idle and with a sample out of the buckets' range
// (a context number past 3).
struct Compute_run {
    std::vector<std::string> readings;
    int32_t max = 0;
    std::vector<int32_t> buckets;
    int32_t idle_samples = 0;
};

Compute_run compute_cycle_readings(const std::vector<int>& reads, bool counted)
{
    fbox_stat_counts = counted;
    Rig rig;
    rig.load_fixture("loop.txt");
    rig.start();
    rig.f.ctl.thread_trigger_mask_1 = rig.f.ctl.thread_trigger_mask_2 = rig.f.ctl.thread_trigger_mask_3 =
        SIG_SELF;
    Statistic& s = *rig.f.stat.compute_cycles;
    const Statistic* const stats[] = {
        &s, rig.f.stat.thread0_pc_during_idle_cycles.get(), rig.f.stat.thread1_pc_during_idle_cycles.get(),
        rig.f.stat.thread2_pc_during_idle_cycles.get(), rig.f.stat.thread3_pc_during_idle_cycles.get()};
    Compute_run run;
    std::vector<std::string>& out = run.readings;
    FILE* saved = std::tmpfile();
    FILE* saved_idle = std::tmpfile();
    bool pending_seen = false;
    auto reading = [&](int cycle) {
        for (int32_t n : rig.f.compute_counts)
            pending_seen |= n != 0;
        pending_seen |= rig.f.idle_run_cycles != 0;
        std::ostringstream o;
        o << cycle << ":";
        // Read in turn, so that one statistic's read hands the others'
        // counts over before they are read themselves.
        for (const Statistic* st : stats) {
            o << " [" << st->samples() << ' ' << st->min() << ' ' << st->max() << ' ' << st->total() << ' '
              << st->last_bucket() << ' ' << st->last_sample() << " |";
            for (int i = 0; i < st->bucket_count(); ++i)
                if (st->bucket(i))
                    o << ' ' << i << '=' << st->bucket(i);
            FILE* rec = std::tmpfile();
            EXPECT_EQ(st->save_state(rec), 1);
            std::rewind(rec);
            o << " | record";
            for (int c; (c = std::fgetc(rec)) != EOF;)
                o << ' ' << c;
            std::fclose(rec);
            o << ']';
        }
        out.push_back(o.str());
    };
    for (int cycle = 1; cycle <= 120; ++cycle) {
        // Reset for a few cycles, then the engine idles until context 0 is
        // enabled again; meanwhile a context's address moves twice and the
        // addresses go back to where they were.
        rig.reset_level = cycle >= 60 && cycle < 63;
        if (cycle == 72)
            rig.f.ctl.pc_ctx_1 = 9;
        if (cycle == 76)
            rig.f.ctl.pc_ctx_3 = 0x3F0;
        if (cycle == 80)
            rig.f.ctl.pc_ctx_1 = rig.f.ctl.pc_ctx_3 = 0;
        if (cycle == 85) {
            rig.f.ctl.ctx_enables_csr = 1;
            rig.f.ctl.thread_trigger_mask_0 = SIG_SELF;
        }
        rig.begin_cycle();
        if (cycle == 40)
            rig.f.ctl.p1_ctx = 5;
        rig.end_cycle();
        // The compute cycles and an idle address's statistic are saved
        // and restored later.
        Statistic& idle1 = *rig.f.stat.thread1_pc_during_idle_cycles;
        if (cycle == 45) {
            std::rewind(saved);
            EXPECT_EQ(s.save_state(saved), 1);
        }
        if (cycle == 74) {
            std::rewind(saved_idle);
            EXPECT_EQ(idle1.save_state(saved_idle), 1);
        }
        if (cycle == 78) {
            std::rewind(saved_idle);
            EXPECT_EQ(idle1.rest_state(saved_idle), 1);
        }
        if (cycle == 100) {
            std::rewind(saved);
            EXPECT_EQ(s.rest_state(saved), 1);
        }
        if (std::find(reads.begin(), reads.end(), cycle) != reads.end() || reads.empty())
            reading(cycle);
    }
    reading(121);
    std::fclose(saved);
    std::fclose(saved_idle);
    // The counted run did count between its reads.
    EXPECT_EQ(pending_seen, counted);
    run.max = s.max();
    for (int i = 0; i < s.bucket_count(); ++i)
        run.buckets.push_back(s.bucket(i));
    run.idle_samples = rig.f.stat.thread1_pc_during_idle_cycles->samples();
    fbox_stat_counts = true;
    return run;
}

TEST(FboxStates, CountedComputeCyclesReadAsSampledEveryCycle)
{
    const std::vector<std::vector<int>> schedules = {
        {},                               // every cycle
        {120},                            // at the end only
        {7, 14, 21, 39, 40, 41, 61, 62},  // around the odd sample and the reset
        {30, 99, 101},                    // around the restore
        {73, 75, 77, 79, 81},             // between the idle addresses' moves
    };
    for (const auto& reads : schedules) {
        const std::vector<std::string> sampled = compute_cycle_readings(reads, false).readings;
        const std::vector<std::string> counted = compute_cycle_readings(reads, true).readings;
        ASSERT_EQ(sampled.size(), counted.size());
        for (std::size_t i = 0; i < sampled.size(); ++i)
            EXPECT_EQ(counted[i], sampled[i]) << "reading " << i;
    }
    // The run went through the buckets the check relies on: every
    // context's, the idle one and the one past the range.
    const Compute_run end = compute_cycle_readings({120}, true);
    EXPECT_GE(end.max, 15);
    EXPECT_GT(end.idle_samples, 15);
    for (int b : {0, 1, 3, 4, 6, 7, 9, 10, 12})
        EXPECT_GT(end.buckets[static_cast<std::size_t>(b)], 0) << "bucket " << b;
}

// A word that waits in p1 for the reference latches (both full, no grant)
// makes stalled cycles, whose bucket the counted breakdown keeps apart from
// the aborted and running ones of the same context: read every cycle, now
// and then or at the end, it reads as sampled every cycle, and its latest
// sample is the stalled bucket while the stall lasts.
std::vector<std::string> stalled_cycle_readings(const std::vector<int>& reads, bool counted)
{
    fbox_stat_counts = counted;
    Rig rig;
    for (int a = 0; a < 32; ++a)
        rig.load(a, NOP);
    const uint32_t read = 0xA0301108u;  // sram[read, $x, a, b, 1]
    rig.load({read, read, read});
    rig.start();
    Statistic& s = *rig.f.stat.compute_cycles;
    std::vector<std::string> out;
    auto reading = [&](int cycle) {
        std::ostringstream o;
        o << cycle << ": " << s.samples() << ' ' << s.min() << ' ' << s.max() << ' ' << s.total() << ' '
          << s.last_bucket() << ' ' << s.last_sample() << " |";
        for (int i = 0; i < s.bucket_count(); ++i)
            o << ' ' << s.bucket(i);
        out.push_back(o.str());
    };
    for (int cycle = 1; cycle <= 30; ++cycle) {
        rig.cycle();
        if (reads.empty() || std::find(reads.begin(), reads.end(), cycle) != reads.end())
            reading(cycle);
    }
    fbox_stat_counts = true;
    return out;
}

TEST(FboxStates, CountedStalledCyclesReadAsSampledEveryCycle)
{
    const std::vector<std::vector<int>> schedules = {{}, {30}, {3, 4, 5, 9, 17}};
    for (const auto& reads : schedules) {
        const std::vector<std::string> sampled = stalled_cycle_readings(reads, false);
        const std::vector<std::string> counted = stalled_cycle_readings(reads, true);
        ASSERT_EQ(sampled.size(), counted.size());
        for (std::size_t i = 0; i < sampled.size(); ++i)
            EXPECT_EQ(counted[i], sampled[i]) << "reading " << i;
    }
    // The run stalled: context 0's stalled bucket holds most of its cycles
    // and is the latest sample.
    fbox_stat_counts = true;
    Rig rig;
    for (int a = 0; a < 32; ++a)
        rig.load(a, NOP);
    rig.load({0xA0301108u, 0xA0301108u, 0xA0301108u});
    rig.start();
    rig.cycle(30);
    Statistic& s = *rig.f.stat.compute_cycles;
    EXPECT_GT(s.bucket(2), 15);
    EXPECT_EQ(s.last_sample(), 2);
    EXPECT_EQ(s.samples(), 30);
}

}  // namespace
