// The meta-data checks of generated tests: compare records against the
// chip's memories and registers, the per-word checks of a microengine, the
// AMBA read compares, the PCI slave compare and the journal check.
#include <gtest/gtest.h>

#include <vector>

#include "chip/chip_meta.h"
#include "chip/fbox/fbox_meta.h"
#include "chip/pci_slave_data.h"
#include "chip/refs/meta_tag.h"
#include "console/script/script_builtins.h"
#include "tests/chip/chip_model_fixture.h"

namespace {

using chip_test::Chip_model_test;
using chip_test::output;

testing::Environment* const env = testing::AddGlobalTestEnvironment(new chip_test::Simulator_environment);

class Meta_compare_test : public Chip_model_test {
protected:
    void SetUp() override
    {
        Chip_model_test::SetUp();
        init_one_chip();
        chip = chip_list();
        f0 = &chip->fboxes[0];
        records = std::make_unique<Array>("test_records", 64, 32, ARRAY);
        output().clear();
    }
    void TearDown() override
    {
        records.reset();
        Chip_model_test::TearDown();
    }
    void put(const std::vector<uint32_t>& words)
    {
        for (size_t i = 0; i < words.size(); ++i)
            records->write_lw(static_cast<int>(i), words[i]);
    }
    // Runs the record at 0 against a target; returns the next index.
    int compare(const Meta_target& t, const char* thread = "fbox/ctx 0/1")
    {
        counter = 0;
        output().clear();
        return meta_compare_entry(*records, 0, t, counter, thread, nullptr);
    }
    Meta_target target(State* s, int kind)
    {
        Meta_target t;
        t.state = s;
        t.kind = kind;
        return t;
    }
    // An expectation record of f0 at an index, and the meta data switched on.
    void expect(int index, const std::vector<uint32_t>& w)
    {
        f0->art.ustore_meta->resize(f0->ctl.ustore->size() + 1, 192);
        for (int k = 0; k < 6; ++k)
            f0->art.ustore_meta->set_entry_word(index, w[static_cast<size_t>(k)], k);
        f0->art.ustore_meta_valid = 1;
    }

    Chip* chip = nullptr;
    Fbox* f0 = nullptr;
    std::unique_ptr<Array> records;
    uint32_t counter = 0;
};

TEST_F(Meta_compare_test, SramWordsCountAndMiscompare)
{
    chip->sram_mem->write_lw(0x40, 0x11);
    chip->sram_mem->write_lw(0x41, 0x22);
    put({(0x40u << 8) | 2, 0x11, 0x23});
    EXPECT_EQ(compare(target(chip->lines.sram.state(), 0)), 3);
    EXPECT_EQ(counter, 2u);
    EXPECT_NE(output().find("for fbox/ctx 0/1;  sram[ 0x41 ]:  expected value = 00000023;  observed "
                            "value = 00000022\n"),
              std::string::npos)
        << output();
    EXPECT_EQ(output().find("sram[ 0x40 ]"), std::string::npos);
}

// SDRAM elements are 64 bits: a word address picks a half.
TEST_F(Meta_compare_test, SdramHalves)
{
    Memory& m = *chip->sdram_mem;
    m.write_word(2, 0xA0, 0);
    m.write_word(2, 0xA1, 1);
    m.write_word(3, 0xB0, 0);
    m.write_word(3, 0xB1, 1);
    const struct {
        uint32_t address;
        std::vector<uint32_t> data;
        const char* wrong;  // the miscompare the last expected word causes, when off by one
    } cases[] = {
        // Word 5: the high half of element 2, then element 3's low half.
        {5, {0xA1, 0xB0}, "sdram[ 0x3 ]:  expected value = 000000B1"},
        // Word 4: both halves of element 2 in one step.
        {4, {0xA0, 0xA1}, "sdram[ 0x2 ]:  expected value = 000000A2"},
        // A single word at an even address: the low half.
        {6, {0xB0}, "sdram[ 0x3 ]:  expected value = 000000B1"},
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> w = {(c.address << 8) | static_cast<uint32_t>(c.data.size()) | 0x10};
        w.insert(w.end(), c.data.begin(), c.data.end());
        put(w);
        compare(target(chip->lines.sdram.state(), 1));
        EXPECT_EQ(output(), "") << c.address;
        EXPECT_EQ(counter, c.data.size());
        w.back() += 1;
        put(w);
        compare(target(chip->lines.sdram.state(), 1));
        EXPECT_NE(output().find(c.wrong), std::string::npos) << c.address << "\n" << output();
    }
}

TEST_F(Meta_compare_test, SixteenBitFlashSplitsTheWord)
{
    Memory& flash = *chip->flash_mem;
    flash.write_lw(6, 0x5678);
    flash.write_lw(7, 0x1234);
    put({(3u << 8) | 0xC1, 0x12345678});
    Meta_target t = target(chip->lines.flash.state(), 12);
    t.flash_16 = true;
    compare(t);
    EXPECT_EQ(output(), "");
    put({(3u << 8) | 0xC1, 0x12355678});
    compare(t);
    EXPECT_NE(output().find("flash[ 0x7 ]:  expected value = 00001235;  observed value = 00001234"),
              std::string::npos)
        << output();
}

TEST_F(Meta_compare_test, KindFourMasksEvenWords)
{
    f0->dp.sram_read_xfer->write_lw(0, 0xFFFF0001);
    f0->dp.sram_read_xfer->write_lw(1, 0x00000002);
    put({2 | 0x40, 0x00000001, 0x00000002});
    compare(target(f0->mux.sram_read_xfer.state(), 4));
    EXPECT_EQ(output(), "");
    // Kind 3 compares the whole word.
    put({2 | 0x30, 0x00000001, 0x00000002});
    compare(target(f0->mux.sram_read_xfer.state(), 3));
    EXPECT_NE(output().find("expected value = 00000001;  observed value = FFFF0001"), std::string::npos)
        << output();
}

TEST_F(Meta_compare_test, ExtendedHeaderNamesTheAmbaWord)
{
    chip->sram_mem->write_lw(0x300, 7);
    put({0x80000001u, 42, 0x300, 8});
    EXPECT_EQ(compare(target(chip->lines.sram.state(), 0), nullptr), 4);
    EXPECT_NE(output().find("for \"amba uword\" 42;  sram[ 0x300 ]:  expected value = 00000008"),
              std::string::npos)
        << output();
    // A preamble word that cannot be read ends the record there.
    records->valid_bit(1, 1, 0);
    EXPECT_EQ(compare(target(chip->lines.sram.state(), 0), nullptr), 1);
    EXPECT_EQ(counter, 0u);
}

TEST_F(Meta_compare_test, UnreadableExpectedWordIsReportedAndSkipped)
{
    put({(0x10u << 8) | 2, 0, 0});
    records->valid_bit(1, 1, 0);
    chip->sram_mem->write_lw(0x11, 0);
    compare(target(chip->lines.sram.state(), 0));
    EXPECT_NE(output().find("Invalid read of test_records[ 1 ] during meta data compare operation "
                            "associated with fbox/ctx 0/1.\n"),
              std::string::npos)
        << output();
    EXPECT_EQ(counter, 2u);
}

TEST_F(Meta_compare_test, PerWordChecksUseTheRegistersWithoutLoadCc)
{
    const int u = 7;
    // Check condition codes (zero expected) and the ALU output.
    expect(u, {META_CMP_CC | META_CMP_ALU | META_EXP_ZERO, 0, 0, 0x99, 0, 0});
    f0->art.p3_uaddr = u;
    f0->ctl.p3_ctx = 1;
    f0->ctl.p3_load_cc_en = 0;
    f0->ctl.cc_zero = 1;
    f0->dp.p3_alu_zero = 0;  // would miscompare if taken
    f0->dp.alu_out = 0x99;
    meta_compare_p3(*f0, false);
    EXPECT_EQ(output(), "");
    EXPECT_EQ(f0->art.num_cc_compares, 1u);
    EXPECT_EQ(f0->art.num_alu_compares, 1u);
    f0->ctl.p3_load_cc_en = 1;
    meta_compare_p3(*f0, false);
    EXPECT_NE(output().find("Miscompare associated with fbox/ctx 0/1 in f0.dp.p3_alu_zero:  expected "
                            "value = 00000001;  observed value = 00000000\n"),
              std::string::npos)
        << output();
    // The checks are off for the chip.
    output().clear();
    chip->art.disable_codegen_checks = 1;
    meta_compare_p3(*f0, false);
    EXPECT_EQ(output(), "");
    EXPECT_EQ(f0->art.num_cc_compares, 2u);
}

TEST_F(Meta_compare_test, DestinationCheckInP4)
{
    expect(3, {META_CMP_DEST, 0, 0, 0x1234, (5u << 8) | 8, 0});
    f0->art.p4_uaddr = 3;
    f0->ctl.p4_ctx = 2;
    f0->dp.gpr_a->write_lw(5, 0x1234);
    meta_compare_p4(*f0);
    EXPECT_EQ(output(), "");
    EXPECT_EQ(f0->art.num_dest_compares, 1u);
    f0->dp.gpr_a->write_lw(5, 0x1235);
    meta_compare_p4(*f0);
    EXPECT_NE(output().find("for fbox/ctx 0/2;  f0.dp.gpr_a[ 0x5 ]:  expected value = 00001234"),
              std::string::npos)
        << output();
    expect(3, {META_CMP_DEST, 0, 0, 0x1234, 3, 0});
    output().clear();
    meta_compare_p4(*f0);
    EXPECT_NE(output().find("Unexpected compare type in meta_compare_p4()\n"), std::string::npos);
    EXPECT_EQ(f0->art.num_dest_compares, 3u);
}

TEST_F(Meta_compare_test, EndOfCycleChecks)
{
    // No meta data: no check and no count.
    f0->ctl.p1_abort = f0->ctl.p2_abort = f0->ctl.p3_abort = f0->ctl.p4_abort = 0;
    f0->art.p3_uaddr = 0;
    expect(0, {META_CMP_ALU, 0, 0, 1, 0, 0});
    f0->art.ustore_meta_valid = 0;
    f0->art.p1_uword_valid = 1;
    fbox_end_of_cycle_checks(*f0);
    EXPECT_EQ(f0->art.num_alu_compares, 0u);
    // Two unaborted branches evaluating the conditions.
    f0->art.cc_eval_stages = 5;
    fbox_end_of_cycle_checks(*f0);
    EXPECT_NE(output().find("More than one branch in f0. evaluated the conditions during this cycle.\n"),
              std::string::npos)
        << output();
    // The one in p1 aborted: no report, the masked set stays.
    output().clear();
    f0->art.cc_eval_stages = 5;
    f0->ctl.p1_abort = 1;
    fbox_end_of_cycle_checks(*f0);
    EXPECT_EQ(output(), "");
    EXPECT_EQ(f0->art.cc_eval_stages, 4u);
    // One branch alone: its stage aborted since, the set loses it; live,
    // the set stays; a bit outside the three stages is reported.
    const struct {
        uint32_t stages, p1_abort, p2_abort, p3_abort, left;
        bool reported;
    } one_branch[] = {
        {1, 1, 0, 0, 0, false}, {2, 0, 1, 0, 0, false}, {4, 0, 0, 1, 0, false}, {1, 0, 1, 1, 1, false},
        {2, 1, 0, 1, 2, false}, {4, 1, 1, 0, 4, false}, {8, 0, 0, 0, 8, true},  {6, 0, 1, 0, 4, false},
    };
    for (const auto& row : one_branch) {
        output().clear();
        f0->art.cc_eval_stages = row.stages;
        f0->ctl.p1_abort = row.p1_abort;
        f0->ctl.p2_abort = row.p2_abort;
        f0->ctl.p3_abort = row.p3_abort;
        fbox_end_of_cycle_checks(*f0);
        EXPECT_EQ(f0->art.cc_eval_stages, row.left) << row.stages;
        EXPECT_EQ(output().find("More than one branch") != std::string::npos, row.reported)
            << row.stages << ": " << output();
    }
    f0->ctl.p2_abort = f0->ctl.p3_abort = 0;
    // A loaded store running into an empty word.
    f0->ctl.p1_abort = 0;
    f0->art.cc_eval_stages = 0;
    f0->art.p1_uword_valid = 0;
    f0->ctl.ustore->Array::write_lw(0, 0xE0000001u);
    fbox_end_of_cycle_checks(*f0);
    EXPECT_NE(output().find("propagated into stage P1 without being aborted.\n"), std::string::npos)
        << output();
}

// A tag looked up while an engine is not evaluated is not lost silently.
TEST_F(Meta_compare_test, TagOfADisabledEngineIsReportedOnce)
{
    const int index = Meta_tag::create();
    ASSERT_GE(index, 0);
    const uint32_t v_model_disable = sched->v_model_disable;
    sched->v_model_disable = 0;
    chip->fboxes[3].art.enable = 0;
    EXPECT_EQ(Meta_tag::get_meta_tag(index, chip), nullptr);
    EXPECT_EQ(Meta_tag::get_meta_tag(index, chip), nullptr);
    size_t first = output().find("is not updated while the chip or one of its microengines has "
                                 "art.enable 0.\n");
    ASSERT_NE(first, std::string::npos) << output();
    EXPECT_EQ(output().find("is not updated", first + 1), std::string::npos) << output();
    chip->fboxes[3].art.enable = 1;
    EXPECT_NE(Meta_tag::get_meta_tag(index, chip), nullptr);
    Meta_tag::discard(index);
    sched->v_model_disable = v_model_disable;
}

// ---- the journal ----

class Journal_test : public Meta_compare_test {
protected:
    // Thread 1 of f0 expects the words; the area is 8 words at 0x100.
    void expect_journal(const std::vector<uint32_t>& words, uint32_t writes)
    {
        Array* a = thread_journal_array(*chip, 1);
        a->resize(static_cast<int>(words.size()), 32);
        for (size_t i = 0; i < words.size(); ++i)
            a->write_lw(static_cast<int>(i), words[i]);
        chip->art.journal_base = 0x100;
        chip->art.journal_end = 0x107;
        chip->art.num_journal_writes = writes;
    }
    static uint32_t w(uint32_t n) { return (1u << 27) | n; }  // a word of thread 1
};

TEST_F(Journal_test, WrappedAreaStartsAtTheOldestWord)
{
    std::vector<uint32_t> words;
    for (uint32_t n = 0; n < 10; ++n)
        words.push_back(w(n));
    expect_journal(words, 10);
    // Written as a ring: words 8 and 9 overwrote 0 and 1.
    for (uint32_t n = 0; n < 10; ++n)
        chip->sram_mem->write_lw(static_cast<int>(0x100 + n % 8), w(n));
    EXPECT_EQ(check_sram_journal(*chip), 1) << output();
    EXPECT_EQ(chip->art.num_sram_journal_compares, 8u);
    EXPECT_EQ(output(), "");
}

TEST_F(Journal_test, MissingThreadWarnsOnlyWhenWrapped)
{
    expect_journal({w(0)}, 1);
    chip->sram_mem->write_lw(0x100, (2u << 27) | 5);  // thread 2 expects nothing
    EXPECT_EQ(check_sram_journal(*chip), 0);
    EXPECT_NE(output().find("Unexpected journal entry detected for fbox=0; thread=2;  data = 10000005\n"),
              std::string::npos)
        << output();
    output().clear();
    chip->art.num_sram_journal_compares = 0;
    chip->art.num_journal_writes = 9;
    for (int a = 0x100; a < 0x108; ++a)
        chip->sram_mem->write_lw(a, (2u << 27) | 5);
    EXPECT_EQ(check_sram_journal(*chip), 1);
    EXPECT_NE(output().find("No valid journal entries for fbox=0; thread=2 were found in journal area.\n"),
              std::string::npos)
        << output();
}

TEST_F(Journal_test, BadThreadAndBadArea)
{
    expect_journal({w(0)}, 1);
    chip->sram_mem->write_lw(0x100, 0xF8000000u);  // thread 31
    EXPECT_EQ(check_sram_journal(*chip), 0);
    EXPECT_NE(output().find("Invalid journal data detected in journal area:  sram[0x100] = F8000000\n"),
              std::string::npos)
        << output();
    EXPECT_EQ(chip->art.num_sram_journal_compares, 1u);
    output().clear();
    chip->art.journal_end = 0xFF;
    EXPECT_EQ(check_sram_journal(*chip), 0);
    EXPECT_NE(output().find("Journal area does not exist when one was expected to.\n"), std::string::npos);
}

// ---- the AMBA stream's read compares ----

uint32_t g_read_data = 0;
bool g_read_done = false;

TEST_F(Meta_compare_test, AmbaReadDataIsComparedWhenTheReadCompletes)
{
    // One read of two words (command 0), one compare record of kind 3.
    chip->art.amba_meta->resize(4, 352);
    chip->art.amba_meta->set_entry_word(0, 0x13, 0);  // type 19 first: skipped
    chip->art.amba_meta->set_entry_word(1, 0x40, 0);  // read, 2 words
    chip->art.amba_meta->set_entry_word(1, 1, 2);     // one compare record at 0
    chip->art.amba_meta_1->resize(8, 32);
    const uint32_t rec[] = {0x80000032u, 17, 0, 0xAA, 0xBC};
    for (int i = 0; i < 5; ++i)
        chip->art.amba_meta_1->write_lw(i, rec[i]);
    chip->art.outstanding_amba_compares = 1;
    reset_amba_meta_cursor(*chip);
    auto saved = chip_env_hooks.amba_get_read_data;
    chip_env_hooks.amba_get_read_data = [](Amba_xactor&, uint32_t* d) {
        *d = g_read_data;
        const bool r = g_read_done;
        g_read_done = false;
        return r ? 1 : 0;
    };
    amba_meta_compare(*chip);  // nothing completed
    EXPECT_EQ(chip->art.amba_return_cnt, 0u);
    g_read_data = 0xAA;
    g_read_done = true;
    amba_meta_compare(*chip);
    EXPECT_EQ(chip->art.amba_return_cnt, 1u);
    g_read_data = 0xBB;
    g_read_done = true;
    amba_meta_compare(*chip);
    chip_env_hooks.amba_get_read_data = saved;
    EXPECT_EQ(chip->art.amba_return_cnt, 0u);
    EXPECT_EQ(chip->art.meta_index, 1u);
    EXPECT_EQ(chip->art.outstanding_amba_compares, 0u);
    EXPECT_EQ(chip->art.completed_amba_compares, 1u);
    EXPECT_EQ(chip->art.num_sram_amba_rd_compares, 2u);
    EXPECT_NE(output().find("for \"amba uword\" 17;  art.amba_xactor_rd_data[ 0x1 ]:  expected value = "
                            "000000BC;  observed value = 000000BB\n"),
              std::string::npos)
        << output();
}

// ---- the PCI slaves ----

struct Slave_read {
    int device, command;
    uint32_t address;
};
std::vector<Slave_read> g_reads;

TEST_F(Meta_compare_test, PciSlaveCompareAddressesTheSlaves)
{
    Script_device_hooks saved = script_device_hooks;
    script_device_hooks.pcit_m_slave_read = [](int, int device, int command, int, uint32_t address,
                                               uint32_t* word) {
        g_reads.push_back({device, command, address});
        *word = address & 0xFFFF;
        return 1;
    };
    const struct {
        uint32_t header;
        int device, command;
        uint32_t first;
    } cases[] = {
        {0x00012302, 1, 6, 0x0800048C},
        {0x00052302, 2, 6, 0x0800148C},  // bit 10: slave 2, its window above 0x08001000
        {0x00092302, 1, 2, 0x0800048C},  // bit 11: I/O space
    };
    for (const auto& c : cases) {
        g_reads.clear();
        put({c.header, c.first & 0xFFFF, (c.first + 4) & 0xFFFF});
        uint32_t count = 0;
        output().clear();
        EXPECT_EQ(meta_compare_pci_slave(count, 0, c.header, *records), 3);
        EXPECT_EQ(count, 2u);
        EXPECT_EQ(output(), "");
        ASSERT_EQ(g_reads.size(), 2u);
        EXPECT_EQ(g_reads[0].device, c.device);
        EXPECT_EQ(g_reads[0].command, c.command);
        EXPECT_EQ(g_reads[0].address, c.first);
        EXPECT_EQ(g_reads[1].address, c.first + 4);
    }
    // A wrong word is a miscompare of "PCI Slave Data".
    put({0x00012301, 0x0490});
    uint32_t count = 0;
    meta_compare_pci_slave(count, 0, 0x00012301, *records);
    EXPECT_NE(output().find("PCI Slave Data[ 0x1 ]:  expected value = 00000490;  observed value = "
                            "0000048C\n"),
              std::string::npos)
        << output();
    // An extended header whose preamble cannot be read returns at once.
    g_reads.clear();
    records->valid_bit(1, 1, 0);
    EXPECT_EQ(meta_compare_pci_slave(count, 0, 0x80012301u, *records), 1);
    EXPECT_TRUE(g_reads.empty());
    script_device_hooks = saved;
}

}  // namespace

// The chip's cycle makes the checks an engine's cycle left due, and only
// those: each case arranges one reason, with the flags and without.
TEST_F(Meta_compare_test, ChipCycleMakesTheChecksEachEngineLeftDue)
{
    enum Reason { TWO_BRANCHES, INVALID_WORD, EXPECTATIONS };
    struct Case {
        const char* name;
        Reason reason;
        const char* said;
    };
    const Case cases[] = {
        {"two branches decide", TWO_BRANCHES, "More than one branch in f0. evaluated"},
        {"invalid word in p1", INVALID_WORD, "propagated into stage P1 without being aborted.\n"},
        {"expectations loaded", EXPECTATIONS, "dp.alu_out"},
    };
    for (const bool flags : {true, false}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.name) + (flags ? ", flags" : ", every cycle"));
            TearDown();
            SetUp();
            fbox_end_check_flags = flags;
            switch (k.reason) {
            case TWO_BRANCHES:
                // Branch words that the edge moves into p2 and p3, each
                // deciding there on the conditions, neither turning back.
                f0->ctl.p1_uword = 0xE0200007u;
                f0->ctl.p1_branch_uword = 1;
                f0->ctl.p1_branch_stage = 1;
                f0->ctl.p1_defer_branch = 2;
                f0->ctl.p1_abort = 0;
                f0->ctl.p2_uword = 0xE0400007u;
                f0->ctl.p2_branch_uword = 1;
                f0->ctl.p2_branch_stage = 2;
                f0->ctl.p2_defer_branch = 3;
                f0->ctl.p2_abort = 0;
                break;
            case INVALID_WORD:
                // A loaded store; p0 holds an empty word unaborted, which
                // the edge moves into p1.
                f0->ctl.ustore->Array::write_lw(9, 0xE0000001u);
                f0->art.p0_uword_valid = 0;
                f0->ctl.p0_abort = 0;
                break;
            case EXPECTATIONS:
                // The word moving into p3 is expected to give an ALU output
                // it does not give.
                f0->art.p2_uaddr = 0;
                f0->ctl.p2_piped_abort = 0;
                f0->ctl.p2_abort = 0;
                expect(0, {META_CMP_ALU, 0, 0, 0x5A5A5A5A, 0, 0});
                break;
            }
            output().clear();
            cycles(1);
            EXPECT_TRUE(said(k.said)) << output();
        }
    }
    fbox_end_check_flags = true;
}
