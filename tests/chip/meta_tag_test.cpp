// Meta tags: the table's growth, retirement and deletion, lookups, the
// filling of a tag from a reference, the chains of superseding tags, the
// record the host receives, and the save-file section.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "chip/refs/meta_tag.h"
#include "chip_model_fixture.h"
#include "kernel/dira/dira.h"
#include "kernel/kutil.h"
#include "kernel/state/kinds_io.h"

namespace {

using chip_test::Chip_model_test;
using chip_test::output;

testing::Environment* const env = testing::AddGlobalTestEnvironment(new chip_test::Simulator_environment);

class Meta_tags : public Chip_model_test {
protected:
    void SetUp() override
    {
        Chip_model_test::SetUp();
        Meta_tag::free_all();
        init_one_chip("m");
        chip = find_chip("m");
        ASSERT_NE(chip, nullptr);
        output().clear();
    }
    void TearDown() override
    {
        Meta_tag::free_all();
        Chip_model_test::TearDown();
    }

    // The core cycle as the tags read it, and the cycle the retirement uses.
    static void at_cycle(uint32_t n)
    {
        sched->set_time(static_cast<uint64_t>(n) * sched->core_clk_period);
        sched->core_clk_cycle = n;
    }

    Meta_tag* make(int unit, int kind, uint32_t address, int count_minus_1, int sig = 1)
    {
        const int i = Meta_tag::create();
        Meta_tag* t = Meta_tag::get_meta_tag(i, chip);
        EXPECT_NE(t, nullptr);
        Meta_tag_init a;
        a.chip = chip;
        a.unit = unit;
        a.kind = kind;
        a.address = address;
        a.count_minus_1 = count_minus_1;
        a.sig_requested = sig;
        a.fbox = 1;
        a.ctx = 2;
        a.sig_fbox = 1;
        a.sig_ctx = 2;
        a.upc = 77;
        a.byte_mask = 0xFF;
        t->init(a);
        return t;
    }

    Chip* chip = nullptr;
};

TEST_F(Meta_tags, TheTableGrowsByFiftyEvenWithRetiredTagsInIt)
{
    EXPECT_EQ(Meta_tag::slot_count(), 0);
    EXPECT_EQ(Meta_tag::create(), 0);
    EXPECT_EQ(Meta_tag::slot_count(), 50);
    for (int i = 1; i < 50; ++i)
        EXPECT_EQ(Meta_tag::create(), i);
    EXPECT_EQ(Meta_tag::slot_count(), 50);
    EXPECT_EQ(Meta_tag::create(), 50);
    EXPECT_EQ(Meta_tag::slot_count(), 100);

    // 30 live and 20 retired fill 50 slots: the next creation grows too.
    Meta_tag::free_all();
    at_cycle(10);
    for (int i = 0; i < 50; ++i)
        Meta_tag::create();
    for (int i = 0; i < 20; ++i)
        Meta_tag::get_meta_tag(i, nullptr)->retire();
    EXPECT_EQ(Meta_tag::live_count(), 30);
    EXPECT_EQ(Meta_tag::retired_count(), 20);
    EXPECT_EQ(Meta_tag::create(), 50);
    EXPECT_EQ(Meta_tag::slot_count(), 100);
}

TEST_F(Meta_tags, ARetiredTagGoesAHundredCyclesLaterAndItsSlotIsReused)
{
    at_cycle(1000);
    EXPECT_EQ(Meta_tag::create(), 0);
    EXPECT_EQ(Meta_tag::create(), 1);
    Meta_tag::get_meta_tag(0, chip)->retire();
    EXPECT_EQ(Meta_tag::get_meta_tag(0, chip), nullptr);
    EXPECT_TRUE(said("Attempted to reference a retired meta tag.\n"));
    at_cycle(1099);
    Meta_tag::free_retired();
    EXPECT_EQ(Meta_tag::retired_count(), 1);  // still in its slot
    EXPECT_EQ(Meta_tag::create(), 2);
    at_cycle(1100);
    Meta_tag::free_retired();
    EXPECT_EQ(Meta_tag::retired_count(), 0);
    EXPECT_EQ(Meta_tag::create(), 0);
}

TEST_F(Meta_tags, LookupsOfIndexesThatNameNoLiveTag)
{
    EXPECT_EQ(Meta_tag::get_meta_tag(-1, chip), nullptr);
    EXPECT_EQ(errors(), 0);
    EXPECT_EQ(Meta_tag::get_meta_tag(5, chip), nullptr);
    EXPECT_TRUE(said("PROGRAM ERROR:  Screw-up in Meta_tag::get_meta_tag().\n"));
    Meta_tag::create();
    output().clear();
    EXPECT_EQ(Meta_tag::get_meta_tag(3, chip), nullptr);
    EXPECT_TRUE(said("PROGRAM ERROR2:  Screw-up in Meta_tag::get_meta_tag().\n"));
    EXPECT_FALSE(meta_tag_index_valid(3, nullptr));
    EXPECT_FALSE(meta_tag_index_valid(-1, nullptr));
    EXPECT_TRUE(meta_tag_index_valid(0, nullptr));
}

// The tags of a chip are not touched while one of its microengines is not
// evaluated, unless the model check is off.
TEST_F(Meta_tags, AChipWithAMicroengineOffFindsNoTags)
{
    const int i = Meta_tag::create();
    set("sim.v_model_disable", 0);
    EXPECT_NE(Meta_tag::get_meta_tag(i, chip), nullptr);
    set("m.f3.art.enable", 0);
    EXPECT_EQ(Meta_tag::get_meta_tag(i, chip), nullptr);
    EXPECT_FALSE(meta_tag_index_valid(i, chip));
    EXPECT_EQ(errors(), 0);
    EXPECT_NE(Meta_tag::get_meta_tag(i, nullptr), nullptr);
    set("sim.v_model_disable", 1);  // the simulator's default
    EXPECT_NE(Meta_tag::get_meta_tag(i, chip), nullptr);
}

struct Init_case {
    const char* what;
    int unit, kind;
    uint32_t address;
    int count_minus_1, sig;
    int cmd, sig_type, space, count, last_addr, rmw;
};

class Tag_init : public Meta_tags, public testing::WithParamInterface<Init_case> {};

TEST_P(Tag_init, FillsTheTagFromTheReference)
{
    const Init_case& c = GetParam();
    Meta_tag* t = make(c.unit, c.kind, c.address, c.count_minus_1, c.sig);
    EXPECT_EQ(t->cmd, c.cmd) << c.what;
    EXPECT_EQ(t->sig_type, c.sig_type) << c.what;
    EXPECT_EQ(t->space, c.space) << c.what;
    EXPECT_EQ(t->count, c.count) << c.what;
    EXPECT_EQ(t->last_addr, c.last_addr) << c.what;
    EXPECT_EQ(t->rmw, c.rmw) << c.what;
    EXPECT_EQ(t->upc, 77);
    EXPECT_EQ(errors(), 0) << output();
}

INSTANTIATE_TEST_SUITE_P(MetaTag, Tag_init,
                         testing::Values(Init_case{"sram write 4 at 0x10", 2, 1, 0x10, 3, 1, 3, 1, 0, 4, 0x13,
                                                   0},
                                         // Bits 22:20 all set pick the other device and leave the address.
                                         Init_case{"sram device 1", 2, 0, 0x700005, 0, 1, 1, 1, 1, 1, 5, 0},
                                         Init_case{"sram bit 21", 2, 0, 0x200005, 1, 1, 1, 1, 2, 2, 6, 0},
                                         Init_case{"sram bit_wr", 2, 6, 0x40, 5, 1, 6, 1, 0, 1, 0x40, 1},
                                         Init_case{"sram unlock", 2, 7, 0x40, 0, 0, 5, 0, 0, 1, 0x40, 0},
                                         Init_case{"sdram read", 1, 0, 0x100, 1, 1, 9, 2, 4, 2, 0x101, 0},
                                         Init_case{"sdram write", 1, 1, 0x100, 0, 1, 11, 2, 4, 1, 0x100, 0},
                                         Init_case{"fbi csr read", 6, 0, 0x10, 0, 1, 14, 3, 5, 1, 0x10, 0},
                                         Init_case{"fbi hash write", 6, 4, 0x41, 2, 1, 23, 3, 5, 3, 0x43, 0},
                                         Init_case{"fbi csr write", 6, 4, 0x50, 0, 1, 16, 3, 5, 1, 0x50, 0},
                                         Init_case{"fbi fast write", 6, 2, 0x71, 0, 0, 18, 0, 5, 1, 0x71, 0},
                                         // A fast write to CSR 0x70 signals the thread in its data, always.
                                         Init_case{"inter-thread", 6, 2, 0x70, 0, 0, 24, 5, 5, 1, 0x70, 0},
                                         Init_case{"rfifo", 6, 6, 0x5, 1, 1, 17, 3, 5, 2, 0x6, 0},
                                         Init_case{"tfifo", 6, 7, 0x5, 1, 1, 15, 3, 5, 2, 0x6, 0},
                                         Init_case{"scratch incr", 7, 5, 0x9, 0, 1, 22, 3, 5, 1, 0x9, 0},
                                         // Only the SRAM bit write counts as read-modify-write.
                                         Init_case{"scratch bit_wr", 7, 6, 0x9, 3, 1, 21, 3, 5, 1, 0x9, 0}));

TEST_F(Meta_tags, SdramDetailsOfRmwAndTheFifoRead)
{
    Meta_tag* t = make(1, 1, 0, 0);
    EXPECT_EQ(t->rmw, 0);  // a full byte mask
    const int i = Meta_tag::create();
    Meta_tag* w = Meta_tag::get_meta_tag(i, chip);
    Meta_tag_init a;
    a.chip = chip;
    a.unit = 1;
    a.kind = 1;
    a.byte_mask = 0x0F;
    w->init(a);
    EXPECT_EQ(w->rmw, 1);
    // A READ_TO_TFIFO with a length flag that does not continue the last
    // one reaches a word further.
    for (int prev : {0, 1}) {
        const int j = Meta_tag::create();
        Meta_tag* f = Meta_tag::get_meta_tag(j, chip);
        Meta_tag_init b;
        b.chip = chip;
        b.unit = 1;
        b.kind = 2;
        b.address = 0x20;
        b.count_minus_1 = 1;
        b.sdram_len_flag = 3;
        b.tfifo_prev = prev;
        f->init(b);
        EXPECT_EQ(f->cmd, 12);
        EXPECT_EQ(f->last_addr, prev ? 0x21 : 0x22);
    }
}

TEST_F(Meta_tags, UnsupportedKindsAreReported)
{
    make(2, 9, 0, 0);
    EXPECT_TRUE(said("Unexpected/unsupported cmd type (9) detected in Meta_tag::init().\n"));
    make(7, 3, 0, 0);
    EXPECT_TRUE(said("Unexpected/unsupported cmd type (3) detected in Meta_tag::meta_tag_update().\n"));
}

TEST_F(Meta_tags, CompletionComesWithTheLastAddress)
{
    at_cycle(40);
    Meta_tag* t = make(2, 1, 0x10, 3, 0);  // no signal: retires when done
    for (int a = 0x10; a <= 0x12; ++a)
        t->record_reference_done(a);
    EXPECT_EQ(t->done_cycle, -1);
    at_cycle(41);
    t->record_reference_done(0x13);
    EXPECT_EQ(t->done_cycle, 41);
    EXPECT_TRUE(t->retired());
    // A push completes on any call.
    Meta_tag* p = make(2, 3, 0x10, 3, 1);
    p->record_reference_done(0);
    EXPECT_EQ(p->done_cycle, 41);
    EXPECT_FALSE(p->retired());  // its signal is still expected
}

// Three references of one context with the same signal kind, each
// superseding the last, signalled in issue order: the wake-ups, all
// reported on the newest tag, land on the oldest, the middle and the newest
// in turn, and only the third leaves the context's slot empty.
TEST_F(Meta_tags, AChainOfThreeTakesItsWakeUpsOldestFirst)
{
    at_cycle(5);
    Meta_tag* t1 = make(2, 0, 0, 0);
    Meta_tag* t2 = make(2, 0, 0, 0);
    Meta_tag* t3 = make(2, 0, 0, 0);
    const int i1 = t1->index, i2 = t2->index, i3 = t3->index;
    t2->older_tag = i1;
    t3->older_tag = i2;
    // Each signal arrives in issue order and is consumed before the next.
    const int order[3] = {i1, i2, i3};
    std::vector<bool> kept;
    for (int step = 0; step < 3; ++step) {
        at_cycle(10 + 10 * step);
        Meta_tag::get_meta_tag(order[step], nullptr)->signal_cycle = 9 + 10 * step;
        Meta_tag* newest = Meta_tag::get_meta_tag(i3, chip);
        ASSERT_NE(newest, nullptr);
        bool followed = false;
        newest->record_wakeup_time(&followed);
        kept.push_back(followed);
    }
    EXPECT_EQ(kept, (std::vector<bool>{true, true, false}));
    // Each tag took one wake-up; the references were not done, so the
    // first two are still live.
    EXPECT_EQ(Meta_tag::get_meta_tag(i1, nullptr)->wakeup_cycle, 10);
    EXPECT_EQ(Meta_tag::get_meta_tag(i2, nullptr)->wakeup_cycle, 20);
    EXPECT_EQ(Meta_tag::get_meta_tag(i3, nullptr)->wakeup_cycle, 30);
    EXPECT_EQ(Meta_tag::get_meta_tag(i3, nullptr)->older_tag, -1);
}

TEST_F(Meta_tags, SupersededSignalsMarkTheWholeOlderChain)
{
    at_cycle(3);
    Meta_tag* t1 = make(2, 0, 0, 0);
    Meta_tag* t2 = make(2, 0, 0, 0);
    Meta_tag* t3 = make(2, 0, 0, 0);
    t2->older_tag = t1->index;
    t3->older_tag = t2->index;
    // The newest one was signalled: nothing older can still be consumed.
    t3->signal_cycle = 2;
    at_cycle(4);
    t3->supersede_older_signals();
    EXPECT_EQ(t3->older_tag, -1);
    EXPECT_EQ(t2->wakeup_cycle, 4);
    EXPECT_EQ(t1->wakeup_cycle, 4);
    EXPECT_EQ(t2->older_tag, -1);
    // A tag without a signal kind is an internal error.
    Meta_tag* n = make(2, 0, 0, 0, 0);
    n->record_signal_superseded();
    EXPECT_TRUE(said("INTERNAL ERROR in Meta_tag::record_signal_superseded().\n"));
    bool followed = true;
    n->record_wakeup_time(&followed);
    EXPECT_FALSE(followed);
    EXPECT_TRUE(said("INTERNAL ERROR in Meta_tag::record_wakeup_time(): sig_type == "
                     "META_TAG_SIG__NONE.\n"));
}

// The host gets the record of a tag: unit codes mapped, the chip's name
// beside it. A signal aimed at microengine 7 keeps its values, with a
// warning.
TEST_F(Meta_tags, TheHostRecordAndTheEventReport)
{
    static std::vector<std::vector<uint32_t>> records;
    static std::vector<std::string> names;
    records.clear();
    names.clear();
    ASSERT_EQ(DIRA_Define_Callback_Ref_Status([](const char* chip_name, uint32_t* r) {
                  names.emplace_back(chip_name);
                  records.emplace_back(r, r + DIRA_REF_STATUS_WORDS);
              }),
              1);
    at_cycle(12);
    Meta_tag* t = make(6, 4, 0x50, 0);
    t->stamp(META_EVENT_STARTED, 13);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(names[0], "m");
    const std::vector<uint32_t>& r = records[0];
    EXPECT_EQ(r[0], 0u);
    EXPECT_EQ(r[1], 2u);   // FBI
    EXPECT_EQ(r[2], 16u);  // CSR write
    EXPECT_EQ(r[3], 3u);
    EXPECT_EQ(r[4], 77u);
    EXPECT_EQ(r[12], 12u);
    EXPECT_EQ(r[13], 1u);  // started
    EXPECT_EQ(r[14], 13u);

    t->sig_fbox = 7;
    t->sig_ctx = 3;
    uint32_t copy[DIRA_REF_STATUS_WORDS] = {};
    t->copy_to_ref_record(copy);
    EXPECT_EQ(copy[7], 7u);
    EXPECT_EQ(copy[8], 3u);
    EXPECT_TRUE(said("Illegal microengine=7 and context=3 to be signaled.\n"));

    // The interface's copy through the packet's tag bits.
    const uint32_t packet[4] = {0, 0, static_cast<uint32_t>(t->index) << 4, 0};
    uint32_t host[DIRA_REF_STATUS_WORDS] = {};
    ASSERT_EQ(DIRA_get_meta_tag(packet, host), 1);
    EXPECT_EQ(host[2], 16u);
    EXPECT_EQ(host[13], 6u);
    DIRA_Define_Callback_Ref_Status(nullptr);
}

// ---- the save-file section ----

class Meta_tag_files : public Meta_tags {
protected:
    std::string path(const char* name) const { return testing::TempDir() + name; }

    // Writes the section through the save routine; true when written.
    bool save(const std::string& file)
    {
        FILE* f = std::fopen(file.c_str(), "wb");
        if (!f)
            return false;
        const int ok = save_meta_tags(f);
        std::fclose(f);
        return ok == 1;
    }
    int restore(const std::string& file)
    {
        FILE* f = std::fopen(file.c_str(), "rb");
        if (!f)
            return -1;
        const int ok = rest_meta_tags(f);
        std::fclose(f);
        return ok;
    }
};

TEST_F(Meta_tag_files, ARoundTripKeepsIndexesFieldsChipAndRetirement)
{
    at_cycle(200);
    Meta_tag* a = make(2, 1, 0x10, 3);
    Meta_tag* b = make(1, 0, 0x80, 1);
    Meta_tag* c = make(6, 2, 0x70, 0, 0);
    b->older_tag = a->index;
    b->stamp(META_EVENT_SERVICED, 205);
    c->retire();  // deadline 300
    const int ia = a->index, ib = b->index, ic = c->index;
    Meta_tag::get_meta_tag(Meta_tag::create(), nullptr)->retire();
    const std::string file = path("tags.sav");
    ASSERT_TRUE(save(file));
    Meta_tag::free_all();
    ASSERT_EQ(restore(file), 1) << output();

    EXPECT_EQ(Meta_tag::slot_count(), 50);
    EXPECT_EQ(Meta_tag::live_count(), 2);
    EXPECT_EQ(Meta_tag::retired_count(), 2);
    Meta_tag* rb = Meta_tag::get_meta_tag(ib, chip);
    ASSERT_NE(rb, nullptr);
    EXPECT_EQ(rb->chip, chip);
    EXPECT_EQ(rb->older_tag, ia);
    EXPECT_EQ(rb->service_cycle, 205);
    EXPECT_EQ(rb->cmd, 9);
    EXPECT_EQ(rb->last_addr, 0x81);
    // A retired tag stays retired and still goes at its deadline.
    EXPECT_FALSE(meta_tag_index_valid(ic, nullptr));
    at_cycle(300);
    Meta_tag::free_retired();
    EXPECT_EQ(Meta_tag::retired_count(), 0);
    EXPECT_EQ(Meta_tag::create(), ic);
}

TEST_F(Meta_tag_files, AnEmptyTableRestoresEmpty)
{
    const std::string file = path("empty.sav");
    ASSERT_TRUE(save(file));
    make(2, 0, 0, 0);
    ASSERT_EQ(restore(file), 1);
    EXPECT_EQ(Meta_tag::slot_count(), 0);
    EXPECT_EQ(Meta_tag::create(), 0);
    EXPECT_EQ(Meta_tag::slot_count(), 50);
}

// Damaged sections are refused with a report: a count that the file
// cannot hold, a truncated tag, a tag in the wrong slot.
TEST_F(Meta_tag_files, DamagedSectionsAreRefused)
{
    using kinds_io::put_word;
    struct Damage {
        const char* what;
        std::vector<int32_t> words;
    };
    std::vector<int32_t> tag(21, -1);
    tag[19] = 1;  // index field: slot 1, but written into slot 0
    std::vector<int32_t> wrong_slot = {1, 1};
    wrong_slot.insert(wrong_slot.end(), tag.begin(), tag.end());
    const Damage cases[] = {
        {"huge count", {0x7FFFFFFF, 0}},
        {"negative count", {-4}},
        {"truncated tag", {2, 1, 5, 6}},
        {"wrong slot", wrong_slot},
    };
    for (const Damage& d : cases) {
        const std::string file = path("damaged.sav");
        FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        for (int32_t w : d.words)
            put_word(f, w);
        if (std::string(d.what) == "wrong slot") {
            fwrite_str(nullptr, f);
            put_word(f, 0);
        }
        std::fclose(f);
        output().clear();
        EXPECT_EQ(restore(file), 0) << d.what;
        EXPECT_TRUE(said("Restore file damaged: meta-tag table")) << d.what << output();
    }
}

}  // namespace
