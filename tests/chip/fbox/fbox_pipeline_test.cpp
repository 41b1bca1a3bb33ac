// Microengine pipeline: the word timeline, fetch, decode, the clock edge.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "fbox_rig.h"

using namespace fbox_test;

namespace {

TEST(FboxPipeline, AfterResetContextZeroRunsFromAddressZero)
{
    Rig rig;
    for (int a = 0; a < 16; ++a)
        rig.load(a, NOP);
    rig.start();
    // Fetched in cycle t, a word is in p1 from t + 1, p4 from t + 4.
    for (uint32_t t = 1; t <= 8; ++t) {
        rig.cycle();
        EXPECT_EQ(rig.f.ctl.p0_ctx, 0u);
        if (t >= 2) {
            EXPECT_EQ(rig.f.art.p1_uaddr, t - 2) << t;
            EXPECT_EQ(rig.f.ctl.p1_abort, 0u) << t;
        }
        if (t >= 5) {
            EXPECT_EQ(rig.f.art.p4_uaddr, t - 5) << t;
        }
    }
    EXPECT_EQ(rig.f.ctl.p2_retry_ctx_arb_in_p2, 0u);
    EXPECT_EQ(rig.f.art.p1_uword_valid, 1u);
    // Context 0 running from the second cycle; the first has p1 empty.
    EXPECT_EQ(rig.f.stat.compute_cycles->bucket(0), 7);
    EXPECT_EQ(rig.f.stat.compute_cycles->bucket(1), 1);
    EXPECT_EQ(rig.take(), "");
}

// The state reset leaves zero words in the pipeline, which would decode as
// writes of register 0: they must not touch a value deposited before the
// run.
TEST(FboxPipeline, PipelineStartsEmptyAfterReset)
{
    Rig rig;
    for (int a = 0; a < 16; ++a)
        rig.load(a, NOP);
    rig.set_gpr_a(0, 0x1234);
    rig.set_gpr_b(0, 0x5678);
    rig.start();
    rig.cycle(8);
    EXPECT_EQ(rig.gpr_a(0), 0x1234u);
    EXPECT_EQ(rig.gpr_b(0), 0x5678u);
}

TEST(FboxPipeline, ProgramCounterIsSavedForTheContextInP1)
{
    Rig rig;
    for (int a = 0; a < 16; ++a)
        rig.load(a, NOP);
    rig.start();
    rig.cycle(6);
    // The word in p1 came from address 4; its context goes on at 5.
    EXPECT_EQ(rig.f.art.p1_uaddr, 4u);
    EXPECT_EQ(rig.f.ctl.cur_ctx_save_addr, 5u);
    rig.cycle();
    EXPECT_EQ(rig.f.ctl.pc_ctx_0, 5u);
    // A context number outside 0..3 saves nothing and is reported.
    rig.f.ctl.p1_ctx = 5;
    rig.cycle();
    EXPECT_TRUE(rig.saw("Invalid context number detected.\n"));
}

// Every way a word gets into the control store leaves the word decoded
// beside it before it is ever fetched; a reset or restore of the store
// redoes every address.
TEST(FboxPipeline, StoreWritesKeepTheDecodedWords)
{
    Rig rig;
    rig.start();
    Ucode& store = *rig.f.ctl.ustore;
    auto decoded_as = [&](int a, uint32_t w) {
        Fbox_decoded e;
        fbox_decode_word(w, e);
        return rig.f.decoded[static_cast<std::size_t>(a)] == e;
    };
    const uint32_t words[] = {alu_word(rel_a(2), ctx_field(1), ctx_field(2), 14),
                              immed_word(rel_b(3), 0x1234), branch_word(1, 1, 2, 1, 9),
                              ctx_arb_word(SIG_SRAM | SIG_SEQ_NUM2, 1), jump_word(rel_a(1), 5, 2)};
    store.write_lw(1, words[0]);
    Data d(32);
    d = static_cast<int>(words[1]);
    store.write_uword(2, d);
    store.Array::write(3, d);
    State* s = dynamic_cast<State*>(find_name("t1.f0.ctl.ustore"));
    ASSERT_NE(s, nullptr);
    s->write(&words[2], 4);
    store.Array::write_lw(5, words[3]);
    for (auto [a, w] : {std::pair{1, words[0]}, {2, words[1]}, {3, words[1]}, {4, words[2]}, {5, words[3]}})
        EXPECT_TRUE(decoded_as(a, w)) << a;

    // Words written behind the store's back and then a restore-like reset.
    *store.Array::word_ptr(6) = words[4];
    store.reset();
    for (int a : {1, 2, 3, 4, 5, 6})
        EXPECT_TRUE(decoded_as(a, 0)) << a;
    EXPECT_EQ(rig.take(), "");
}

// A word placed straight into the store's memory, past its operations, runs
// as written: its entry catches up when the word reaches p1.
TEST(FboxPipeline, WordPlacedPastTheStoreOperationsRunsAsWritten)
{
    Rig rig;
    for (int a = 0; a < 16; ++a)
        rig.load(a, NOP);
    rig.start();
    rig.cycle();
    *rig.f.ctl.ustore->Array::word_ptr(4) = immed_word(rel_a(4), 0x55);
    rig.cycle(12);
    EXPECT_EQ(rig.gpr_a(4), 0x55u);
    Fbox_decoded e;
    fbox_decode_word(immed_word(rel_a(4), 0x55), e);
    EXPECT_TRUE(rig.f.decoded[4] == e);
}

TEST(FboxPipeline, ControlStoreAddressCsrOverridesTheProgramCounter)
{
    Rig rig;
    for (int a = 0; a < 16; ++a)
        rig.load(a, immed_word(0xC0 | static_cast<uint32_t>(a), static_cast<uint32_t>(a)));
    rig.start();
    rig.f.ctl.ustore_addr_csr = 0x400 | 9;
    for (int i = 0; i < 6; ++i) {
        rig.cycle();
        EXPECT_EQ(rig.f.ctl.p0_addr, 9u);
        EXPECT_EQ(rig.f.ctl.p0_uword, immed_word(0xC9, 9));
    }
}

TEST(FboxPipeline, UnloadedWordIsFetchedAsInvalid)
{
    Rig rig;
    rig.load(0, NOP);
    rig.start();
    rig.cycle(2);
    EXPECT_EQ(rig.f.art.p1_uword_valid, 1u);
    rig.cycle();
    EXPECT_EQ(rig.f.art.p1_uword_valid, 0u);
    EXPECT_EQ(rig.take(), "");
}

struct Decode_case {
    const char* what;
    uint32_t word;
    uint32_t dest, alu_op, load_cc, shift_cntl, shift_amt, byte_mux, clear_mix;
};

// Stage p2 decode by class (context 1 for the relative fields).
TEST(FboxPipeline, StageP2DecodeByClass)
{
    const Decode_case cases[] = {
        {"no-operation class 111/1", 0xE0000001u, NO_DEST, 2, 0, 1, 0, 15, 0},
        {"ALU, relative A r3", alu_word(0xC3, 0x80, 0x80, 5), 0x13, 5, 1, 1, 0, 15, 0},
        {"ALU-shifter to 0x30: no register", (0x30u << 21) | 1, NO_REGISTER, 1, 1, 0, 0, 15, 0},
        {"immediate, word merge at 2", immed_word(0xD2, 7) | (1u << 20) | (2u << 17), 0x52, 0, 0, 0, 16, 12,
         0},
        {"immediate, plain", immed_word(0xD2, 7), 0x52, 0, 0, 0, 0, 15, 1},
        {"memory reference", 0xA0000008u, NO_DEST, 14, 0, 1, 0, 15, 0},
        {"computed jump", jump_word(0, 3, 0), NO_DEST, 14, 0, 1, 0, 15, 0},
        {"branch on a byte", 0x60000000u | (0x01u << 21) | (1u << 27), NO_DEST, 9, 1, 1, 8, 1, 1},
        {"ALU operation 10", alu_word(0xC3, 0x80, 0x80, 10), 0x13, 10, 1, 1, 0, 15, 1},
        {"ALU operation 13", alu_word(0xC3, 0x80, 0x80, 13), 0x13, 13, 1, 1, 0, 3, 1},
        {"context arbitration", ctx_arb_word(SIG_SELF), NO_DEST, 2, 0, 1, 0, 15, 0},
    };
    for (const Decode_case& c : cases) {
        Rig rig;
        rig.start();
        rig.f.ctl.p2_uword = c.word;
        rig.f.ctl.p2_ctx = 1;
        fbox_decode_p2(rig.f);
        const Fbox_ctl& k = rig.f.ctl;
        EXPECT_EQ(k.p2_dest_op_addr, c.dest) << c.what;
        EXPECT_EQ(k.p2_alu_op, c.alu_op) << c.what;
        EXPECT_EQ(k.p2_load_cc, c.load_cc) << c.what;
        EXPECT_EQ(k.p2_shift_cntl, c.shift_cntl) << c.what;
        EXPECT_EQ(k.p2_direct_shift_amt, c.shift_amt) << c.what;
        EXPECT_EQ(k.p2_byte_mux_set, c.byte_mux) << c.what;
        EXPECT_EQ(k.p2_clear_data_mix, c.clear_mix) << c.what;
    }
}

// The condition-code enable's bit 1 decides whether p2 loads the codes; a
// word that does not load them stays at 0 whatever the enable says.
TEST(FboxPipeline, StageP2LoadCcFollowsTheEnable)
{
    struct Case {
        const char* what;
        uint32_t word, cc_enables, load_cc;
    };
    const Case cases[] = {
        {"ALU, enable bit 1 set", alu_word(0xC3, 0x80, 0x80, 5), 2, 1},
        {"ALU, enable bits 1 and 0 set", alu_word(0xC3, 0x80, 0x80, 5), 3, 1},
        {"ALU, enable bit 1 clear", alu_word(0xC3, 0x80, 0x80, 5), 1, 0},
        {"ALU, enable clear", alu_word(0xC3, 0x80, 0x80, 5), 0, 0},
        {"memory reference, enable bit 1 set", 0xA0000008u, 2, 0},
    };
    for (const Case& t : cases) {
        for (const uint32_t before : {0u, 1u}) {
            Rig rig;
            rig.start();
            rig.f.ctl.p2_uword = t.word;
            rig.f.ctl.p2_ctx = 1;
            rig.f.ctl.cc_enables_csr = t.cc_enables;
            rig.f.ctl.p2_load_cc = before;
            fbox_decode_p2(rig.f);
            EXPECT_EQ(rig.f.ctl.p2_load_cc, t.load_cc) << t.what << ", before " << before;
        }
    }
}

TEST(FboxPipeline, StageP1DecodeOfOperandsAndArbitration)
{
    Rig rig;
    rig.start();
    Fbox_ctl& c = rig.f.ctl;
    c.p1_ctx = 2;

    // ALU: A field 0x25 is register 5 of context 1; 0x85 of the context.
    c.p1_uword = alu_word(0xC0, 0x25, 0x85, 0);
    fbox_decode_p1(rig.f);
    EXPECT_EQ(c.a_op_addr, 0x15u);
    EXPECT_EQ(c.b_op_addr, 0x65u);
    EXPECT_EQ(c.p1_alu_uword, 1u);

    // A memory reference with a context swap (bit 19) and a deferred slot
    // (bit 17) waiting for SRAM.
    c.p1_uword = 0xA0000008u | (1u << 19) | (1u << 18) | (1u << 17);
    fbox_decode_p1(rig.f);
    EXPECT_EQ(c.p1_mem_uword, 1u);
    EXPECT_EQ(c.p1_enable_ctx_arb_in_p1, 1u);
    EXPECT_EQ(c.p1_defer_branch, 1u);
    EXPECT_EQ(c.p1_wakeup_event, static_cast<uint32_t>(SIG_SRAM));
    // Without bit 17 the swap has no slot; with bits 19:18 = 10 the wake-up
    // is SELF only.
    c.p1_uword = 0xA0000008u | (1u << 19);
    fbox_decode_p1(rig.f);
    EXPECT_EQ(c.p1_defer_branch, 0u);
    EXPECT_EQ(c.p1_wakeup_event, 1u);
    // Scratchpad (bit 23) and SDRAM to the PCI signal (bits 25:24 = 10).
    c.p1_uword = 0xA0800008u;
    fbox_decode_p1(rig.f);
    EXPECT_EQ(c.p1_wakeup_event, static_cast<uint32_t>(SIG_FBI));
    c.p1_uword = 0xA2000000u;
    fbox_decode_p1(rig.f);
    EXPECT_EQ(c.p1_wakeup_event, static_cast<uint32_t>(SIG_PCI));

    // Context arbitration behind an undecided stage-1 branch waits for p2.
    c.p1_defer_ctx_arb_to_p2 = 1;
    c.p1_uword = ctx_arb_word(SIG_SDRAM | SIG_SEQ_NUM2);
    fbox_decode_p1(rig.f);
    EXPECT_EQ(c.p1_enable_ctx_arb_in_p1, 0u);
    EXPECT_EQ(c.p1_enable_ctx_arb_in_p2, 1u);
    EXPECT_EQ(c.p1_wakeup_event, static_cast<uint32_t>(SIG_SDRAM | SIG_SEQ_NUM2));

    // Immediate into a B-bank register: the immediate replaces A and the
    // operands swap.
    c.p1_uword = immed_word(0xD4, 0x1234);
    fbox_decode_p1(rig.f);
    EXPECT_EQ(c.a_op_addr, 0x64u);
    EXPECT_EQ(c.p1_operand_swap, 1u);
    EXPECT_EQ(c.p1_b_immed, 0u);
    EXPECT_EQ(c.p1_immed_data, 0x1234u);

    // With no context holding the pipeline bits 31:30 are cleared first.
    rig.f.art.p1_no_thrd_active = 1;
    c.p1_uword = 0xE0000001u;
    fbox_decode_p1(rig.f);
    EXPECT_EQ(c.p1_uword, 0x20000001u);
    EXPECT_EQ(c.p1_alu_shift_uword, 1u);
}

// The branch mask, context mask, deferral and immediate of p1 are the
// word's where it sets them and hold where it does not; the stage and the
// guess are every word's. One run of decodes, each step's expectations on
// the values the steps before left.
TEST(FboxPipeline, StageP1DecodeHoldsTheFieldsAWordDoesNotSet)
{
    struct Step {
        const char* what;
        uint32_t word;
        uint32_t mask, ctx_mask, stage, defer, immed, guess;
    };
    const uint32_t find_bset = 0xA0000004u | (1u << 5);
    const Step steps[] = {
        {"branch: sets all but the immediate", branch_word(5, 2, 3, 1, 0x12, 2), 5, 2, 2, 3, 0xABCD, 1},
        {"ALU: sets none", alu_word(0xC3, 0x80, 0x80, 5), 5, 2, 0, 3, 0xABCD, 0},
        {"immediate: sets the immediate", immed_word(0xD2, 0x1234), 5, 2, 0, 3, 0x1234, 0},
        {"context arbitration: sets the deferral", ctx_arb_word(SIG_SELF, 1), 5, 2, 0, 1, 0x1234, 0},
        {"bit search: the first result", find_bset | (1u << 22), 5, 2, 0, 1, 0x77, 0},
        {"bit search: the second result", find_bset | (1u << 21), 5, 2, 0, 1, 0x99, 0},
        {"bit search without an immediate", 0xA0000004u, 5, 2, 0, 1, 0x99, 0},
        {"branch on a bit: stage 2, no mask", 0xE0000005u | (2u << 5) | (1u << 4), 5, 2, 2, 2, 0x99, 1},
        {"branch: another mask and context mask", branch_word(9, 1, 0, 0, 0x30, 1), 9, 1, 1, 0, 0x99, 0},
    };
    Rig rig;
    rig.start();
    Fbox_ctl& c = rig.f.ctl;
    c.p1_ctx = 1;
    c.p1_immed_data = 0xABCD;
    c.bset_result1 = 0x77;
    c.bset_result2 = 0x99;
    for (const Step& s : steps) {
        c.p1_uword = s.word;
        fbox_decode_p1(rig.f);
        EXPECT_EQ(c.p1_branch_mask, s.mask) << s.what;
        EXPECT_EQ(c.p1_ctx_mask, s.ctx_mask) << s.what;
        EXPECT_EQ(c.p1_branch_stage, s.stage) << s.what;
        EXPECT_EQ(c.p1_defer_branch, s.defer) << s.what;
        EXPECT_EQ(c.p1_immed_data, s.immed) << s.what;
        EXPECT_EQ(c.p1_guess_branch, s.guess) << s.what;
    }
}

TEST(FboxPipeline, DisabledMicroengineIsFrozen)
{
    Rig rig;
    for (int a = 0; a < 16; ++a)
        rig.load(a, NOP);
    rig.start();
    rig.cycle(4);
    rig.f.art.enable = 0;
    const uint32_t uaddr = rig.f.art.p1_uaddr;
    const uint32_t pc = rig.f.ctl.p0_addr;
    rig.cycle(5);
    EXPECT_EQ(rig.f.art.p1_uaddr, uaddr);
    EXPECT_EQ(rig.f.ctl.p0_addr, pc);
    // Its command request line is still driven every cycle.
    EXPECT_EQ(rig.take(), "");
    rig.f.art.enable = 1;
    rig.cycle();
    EXPECT_EQ(rig.f.art.p1_uaddr, uaddr + 1);
}

// While no state is written, the p2 decode keeps the class flags the edge
// moved in from p1 instead of writing them again. A run over words of
// every class, with a flag and a word deposited between cycles and a word
// placed in p2 by hand, matches cycle by cycle the run that writes them
// every cycle.
TEST(FboxPipeline, P2ClassFlagsKeptFromTheEdgeMatchTheEveryCycleModel)
{
    const std::vector<uint32_t> words = {
        immed_word(0xD2, 7),
        alu_word(0xC3, 0x80, 0x80, 5),
        (0x30u << 21) | 1,
        immed_word(0xD2, 7) | (1u << 20) | (2u << 17),
        0x60000000u | (0x01u << 21) | (1u << 27),
        alu_word(0xC3, 0x80, 0x80, 13),
        ctx_arb_word(SIG_SELF),
        0xE0000001u,
    };
    auto word_state = [](const char* name) {
        return dynamic_cast<State*>(find_name((std::string("t1.f0.ctl.") + name).c_str()));
    };
    int kept_cycles = 0;
    auto run = [&](bool every_cycle) {
        std::vector<std::vector<uint32_t>> seen;
        Rig rig;
        Fbox_decoded other_word;
        for (int a = 0; a < 256; ++a)
            rig.load(a, words[static_cast<std::size_t>(a) % words.size()]);
        rig.start();
        Fbox_ctl& c = rig.f.ctl;
        for (int i = 0; i < 120; ++i) {
            if (i == 30) {
                State* flag = word_state("p1_mem_uword");
                EXPECT_NE(flag, nullptr);
                if (flag)
                    flag->write_int(1);
            }
            if (i == 45) {
                State* w = word_state("p2_uword");
                EXPECT_NE(w, nullptr);
                if (w)
                    w->write_int(static_cast<int32_t>(alu_word(0xC3, 0x80, 0x80, 9)));
            }
            if (i == 60)
                c.p1_uword = jump_word(0, 3, 0);  // as a test rig would, no deposit
            if (every_cycle) {
                // Either stands in for a write: the edge hands p2 an entry
                // of another word.
                rig.f.p1_flags_writes = ~uint64_t(0);
                other_word.word = ~c.p1_uword;
                rig.f.p1_entry = &other_word;
            } else if (rig.f.p1_flags_writes == state_write_generation &&
                       rig.f.p1_entry->word == c.p1_uword) {
                ++kept_cycles;
            }
            rig.cycle();
            std::vector<uint32_t> w(&c.ustore_addr_csr, &c.find_first_bit_result + 1);
            w.insert(w.end(), &c.p1_uword, &c.p4_piped_abort + 1);
            w.push_back(rig.f.dp.alu_out);
            seen.push_back(w);
        }
        return seen;
    };
    const auto every = run(true);
    const auto kept = run(false);
    EXPECT_GT(kept_cycles, 100);
    ASSERT_EQ(every.size(), kept.size());
    for (std::size_t i = 0; i < every.size(); ++i)
        ASSERT_EQ(every[i], kept[i]) << "cycle " << i;
}

// The stages' listing texts are those of their words' addresses while a
// listing is loaded, and all null while none is: both before one is loaded
// and once it is cleared again, the edge seeing the change in the next
// cycle. Word 5 has no text (a listing line left empty); the words run in
// sequence.
TEST(FboxPipeline, StageTextsFollowTheListingLoadedNow)
{
    const std::string path = testing::TempDir() + "fbox_stage_texts.list";
    {
        std::ofstream list(path);
        list << "+version:  12/21/2000\n.cpu_version 0xffffffff 1 3\n";
        for (int a = 0; a < 48; ++a) {
            char head[40];
            std::snprintf(head, sizeof head, ".%d %08X p0\n", a, NOP);
            list << head << (a == 5 ? "\n" : "\tword " + std::to_string(a) + "\n");
        }
    }
    Rig rig;
    Ucode& store = *rig.f.ctl.ustore;
    for (int w = 0; w < 48; ++w)
        rig.load(w, NOP);
    rig.start();
    Fbox_art& a = rig.f.art;
    const auto texts = [&] {
        return std::vector<const char*>{a.p1_uword_comment, a.p2_uword_comment, a.p3_uword_comment,
                                        a.p4_uword_comment};
    };
    const auto expect_texts = [&](bool listed, int cycle) {
        const uint32_t addrs[4] = {a.p1_uaddr, a.p2_uaddr, a.p3_uaddr, a.p4_uaddr};
        const std::vector<const char*> now = texts();
        for (int s = 0; s < 4; ++s) {
            const char* want = listed ? store.source_line(static_cast<int>(addrs[s])) : nullptr;
            EXPECT_EQ(now[s], want) << "p" << s + 1 << " at " << addrs[s] << ", cycle " << cycle;
        }
    };
    struct Phase {
        const char* what;
        bool listed;
        int cycles;
    };
    const Phase phases[] = {{"none loaded", false, 10}, {"loaded", true, 10}, {"cleared", false, 10}};
    int cycle = 0;
    bool seen_text = false;
    for (const Phase& phase : phases) {
        if (phase.listed) {
            // The same words again, now with their texts.
            ASSERT_EQ(read_ucode(&store, path.c_str(), 0, 1), 1) << phase.what;
            ASSERT_EQ(store.load_page("*", 0), 1) << phase.what;
            ASSERT_EQ(store.loaded_pages(), 1) << phase.what;
        } else if (store.loaded_pages()) {
            store.clear_pages(1);  // the words go too: invalid ones run on
        }
        ASSERT_EQ(store.loaded_pages() != 0, phase.listed) << phase.what;
        for (int i = 0; i < phase.cycles; ++i) {
            rig.cycle();
            ++cycle;
            SCOPED_TRACE(phase.what);
            expect_texts(phase.listed, cycle);
            for (const char* t : texts())
                seen_text |= t != nullptr;
        }
        if (phase.listed) {
            // The words passed every stage with their texts.
            EXPECT_TRUE(seen_text);
            EXPECT_STREQ(store.source_line(3), "\tword 3\n");
        }
    }
    std::remove(path.c_str());
    EXPECT_EQ(rig.take().find("rror"), std::string::npos) << rig.take();
}

}  // namespace
