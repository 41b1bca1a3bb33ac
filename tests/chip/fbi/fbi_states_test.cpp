// The FBI unit's states: every name, kind and width of the unit's list
// (data/fbi/states.txt), the queue depths and their statistics, and what
// the unit's reset leaves after init and after sim_reset.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "chip/fbi/fbi.h"
#include "kernel/state/array.h"
#include "kernel/state/fifo.h"
#include "kernel/state/lw_array.h"
#include "kernel/state/statistics.h"
#include "tests/chip/chip_model_fixture.h"

namespace {

using chip_test::Chip_model_test;
using chip_test::output;

// The initializer runs before main, so the environment is registered before any test starts; env
// exists only to make that call happen. googletest takes ownership of the object, so nothing here
// may delete it.
testing::Environment* const env = testing::AddGlobalTestEnvironment(new chip_test::Simulator_environment);

// Gives the spelling used in the second column of states.txt, which is compared letter by letter.
// A kind without a case here comes back as "other", so a listed state of that kind fails the
// comparison under its full name.
const char* kind_name(STATE_TYPE k)
{
    switch (k) {
    case REGISTER: return "REGISTER";
    case SIGNAL: return "SIGNAL";
    case MODEL_ARTIFACT: return "MODEL_ARTIFACT";
    case WIDE_SIGNAL: return "WIDE_SIGNAL";
    case LONGWORD_ARRAY: return "LONGWORD_ARRAY";
    case FIFO: return "FIFO";
    case ARRAY: return "ARRAY";
    case DELAY_ELEMENT: return "DELAY_ELEMENT";
    case STATISTIC: return "STATISTIC";
    default: return "other";
    }
}

// Checks the list in both directions: each listed name must be found with its kind and width, then
// the number of registered names must equal the number of lines.
TEST_F(Chip_model_test, EveryFbiStateOfTheListWithItsKindAndWidth)
{
    init_one_chip("c0");
    std::ifstream in(std::string(KIT_TEST_DATA) + "/fbi/states.txt");
    ASSERT_TRUE(in.good());
    std::string line;
    int listed = 0;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string name, kind;
        int width = 0;
        // Each line needs all three fields, so a blank line fails the test. A STATISTIC needs a
        // number too, although its width is not compared.
        ASSERT_TRUE(static_cast<bool>(ls >> name >> kind >> width)) << line;
        ++listed;
        const std::string full = "c0.fbi." + name;
        State* s = state(full.c_str());
        ASSERT_NE(s, nullptr) << full;
        EXPECT_STREQ(kind_name(s->type()), kind.c_str()) << full;
        if (kind != "STATISTIC") {
            EXPECT_EQ(s->width(), width) << full;
        }
    }
    // Nothing more is registered under the unit (the ZE Rav group aside).
    int registered = 0;
    // Searching backwards from position 0 can match only at the start, which makes rfind a prefix
    // test: "c0.fbi.hash_state" is counted, "c0.fbi.fbus.rdybit_addr" is not.
    for (Name* n = name_list(); n; n = n->next()) {
        const std::string s = n->name();
        if (s.rfind("c0.fbi.", 0) == 0 && s.rfind("c0.fbi.fbus.", 0) != 0)
            ++registered;
    }
    // Every listed name was found above, so equal counts rule out an unlisted state, provided that
    // no name is listed twice.
    EXPECT_EQ(registered, listed);
    EXPECT_EQ(errors(), 0) << output();
}

TEST_F(Chip_model_test, QueueDepthsAndTheirStatistics)
{
    set("param.fbi_hash_queue_size", 4);
    // The parameter has to be set before this call, which builds the queues.
    init_one_chip("chip0");
    Fbi_unit& u = find_chip("chip0")->fbi;
    EXPECT_EQ(u.pull_fifo->capacity(), 8);
    EXPECT_EQ(u.push_fifo->capacity(), 8);
    EXPECT_EQ(u.hash_fifo->capacity(), 4);
    EXPECT_EQ(u.getq->capacity(), 8);
    // There is one bucket for each fill level from empty to full, hence depth plus one: 8 entries
    // give 9, 4 give 5.
    EXPECT_EQ(u.stat.pull_queue_fullness->bucket_count(), 9);
    EXPECT_EQ(u.stat.hash_queue_fullness->bucket_count(), 5);
    EXPECT_STREQ(u.stat.hash_queue_fullness->title(),
                 "FBI Hash Queue Fullness Statistics for chip0.fbi; queue size = 4");
    EXPECT_STREQ(u.stat.push_queue_fullness->title(),
                 "FBI Push Queue Fullness Statistics for chip0.fbi; queue size = 8");
    EXPECT_STREQ(u.stat.pull_queue_fullness->units(), "queue entries");
    // The depth is the one at registration.
    set("param.fbi_hash_queue_size", 8);
    EXPECT_EQ(u.hash_fifo->capacity(), 4);
    // One sample per cycle each, the fill level.
    cycles(10);
    EXPECT_EQ(u.stat.push_queue_fullness->samples(), 10);
    // Nothing is pushed, so all ten samples fall in the bucket of level 0.
    EXPECT_EQ(u.stat.push_queue_fullness->bucket(0), 10);
}

TEST_F(Chip_model_test, WhatTheFbiResetLeavesAfterInitAndSimReset)
{
    init_one_chip("chip0");
    // Round 0 sees the state after init, round 1 the state after the sim_reset that ends round 0.
    for (int round = 0; round < 2; ++round) {
        const struct {
            const char* name;
            int index;
            uint32_t hi, lo;
        } fifo[] = {
            {"chip0.fbi.rfifo", 3, 0xABCDABCD, 0xDDEBDDEB},
            {"chip0.fbi.rfifo", 8, 0xF0000000, 0x00001000},
            {"chip0.fbi.rfifo", 9, 2000, 0},
            {"chip0.fbi.rfifo", 127, 0x88888888, 0xDDDDDDDD},
            {"chip0.fbi.rfifo", 159, 31 * 0x100000u, 31 * 0x10000u},
        };
        for (const auto& e : fifo) {
            uint32_t w[2] = {};
            ASSERT_EQ(state(e.name)->read(w, e.index), 1);
            // Word 1 is the high longword and word 0 the low one; entry 159 thus reads 0x01F00000
            // and 0x001F0000.
            EXPECT_EQ(w[1], e.hi) << e.index;
            EXPECT_EQ(w[0], e.lo) << e.index;
        }
        EXPECT_EQ(value("chip0.fbi.art.enable"), 1u);
        EXPECT_EQ(value("chip0.fbi.art.release_version"), 2u);
        // 7 selects no microengine, so no thread is being signalled.
        EXPECT_EQ(value("chip0.fbi.fbi_sdone_fbox"), 7u);
        EXPECT_EQ(value("chip0.fbi.ithread_sdone_fbox"), 7u);
        EXPECT_EQ(value("chip0.fbi.signal_rec_ctl_fbox"), 7u);
        EXPECT_EQ(value("chip0.fbi.scratch_pad_write_en_l"), 1u);
        EXPECT_EQ(value("chip0.fbi.odd_cycle"), 1u);
        EXPECT_EQ(value("chip0.fbi.art.arbitor_grant_type"), 0u);
        // Whatever was deposited, sim_reset brings them back.
        set("chip0.fbi.art.enable", 0);
        set("chip0.fbi.art.release_version", 1);
        set("chip0.fbi.art.fake_hash", 1);
        set("chip0.fbi.hash_state", 5);
        run("sim_reset");
    }
    // The loop does not check these two, so they are checked here, after the second sim_reset.
    EXPECT_EQ(value("chip0.fbi.art.fake_hash"), 0u);
    EXPECT_EQ(value("chip0.fbi.hash_state"), 0u);
    State* bits = state("chip0.fbi.hash.data_in");
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(bits->object_as<Lw_array>()->count(), 64);
    EXPECT_EQ(bits->width(), 1);
}

TEST_F(Chip_model_test, TheZeRavPinsAreDeassertedByTheReset)
{
    init_one_chip("chip0");
    Chip* c = find_chip("chip0");
    Bus* portctl = c->zerav_clients[ZC_PORTCTL_L]->bus();
    ASSERT_NE(portctl, nullptr);
    // Starting from 3 makes the 0xF below the work of the reset and not a leftover value.
    portctl->deposit(3);
    set("chip0.gpio", 0xF);
    reset_fbi_unit(c->fbi);
    EXPECT_EQ(portctl->value, 0xFu);
    // The value stays on the bus although no driver is counted on it.
    EXPECT_EQ(portctl->driver_count, 0);
    EXPECT_EQ(c->zerav_clients[ZC_RDYCTL]->bus()->value, 0xFu);
    EXPECT_EQ(c->zerav_clients[ZC_RDYCTL_4]->bus()->value, 1u);
    // Only bit 0 differs from the 0xF deposited above.
    EXPECT_EQ(value("chip0.gpio"), 0xEu);
}

}  // namespace
