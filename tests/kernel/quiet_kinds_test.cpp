// Lines with kernel defaults, quiet lines and buses, and statistics counted
// by bucket: each is checked against a twin run the plain way (a line whose
// default is driven by hand in every step, a bus evaluated every step, a
// collector whose every sample takes the slow path), comparing outputs,
// messages and save records after every step.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kernel/state/bus.h"
#include "kernel/state/delay.h"
#include "kernel/state/statistics.h"
#include "kinds_capture.h"

namespace {

std::string record_of_delay(const Delay& d)
{
    Temp_file t;
    EXPECT_EQ(d.save_state(t.get()), 1);
    const long n = std::ftell(t.get());
    t.rewind();
    std::string s(static_cast<std::size_t>(n), '\0');
    EXPECT_EQ(std::fread(s.data(), 1, s.size(), t.get()), s.size());
    return s;
}

std::string record_of_bus(const Bus& b)
{
    Temp_file t;
    EXPECT_EQ(b.save_state(t.get()), 1);
    const long n = std::ftell(t.get());
    t.rewind();
    std::string s(static_cast<std::size_t>(n), '\0');
    EXPECT_EQ(std::fread(s.data(), 1, s.size(), t.get()), s.size());
    return s;
}

std::string record_of_stat(const Statistic& st)
{
    Temp_file t;
    EXPECT_EQ(st.save_state(t.get()), 1);
    const long n = std::ftell(t.get());
    t.rewind();
    std::string s(static_cast<std::size_t>(n), '\0');
    EXPECT_EQ(std::fread(s.data(), 1, s.size(), t.get()), s.size());
    return s;
}

// ---------------------------------------------------------------- lines

// What the owner does in a step, for the line under test (kernel default)
// and for its twin (the owner's own drives).
struct Step {
    int drive = -1;        // explicit drive of this value, -1 none
    bool early = false;    // the explicit drive comes before the owner's default
    bool reset = false;    // Delay::reset before the step
    bool disable = false;  // the owner is switched off from this step on
};

struct Line_case {
    const char* name;
    Delay::Default_kind kind;
    int delay;
    std::vector<Step> steps;
};

// The twin: the owner drives its default itself in every step, the
// microengine way (start of step: drive(v, 0); end of step: unless driven;
// held: an explicit drive unless driven).
void twin_default(Delay& d, Delay::Default_kind kind, uint32_t v)
{
    const uint32_t wbits = (1u << d.write_pos) | (1u << (16 + d.write_pos));
    switch (kind) {
    case Delay::DEFAULT_FIRST: d.drive(v, 0); break;
    case Delay::DEFAULT_LAST:
        if (!(d.marks & wbits))
            d.drive(v, 0);
        break;
    case Delay::DEFAULT_HELD:
        if (!(d.marks & wbits))
            d.drive(v, 1);
        break;
    default: break;
    }
}

TEST(QuietLines, KernelDefaultsGiveTheRecordsOfDrivesByHand)
{
    const uint32_t idle = 7;
    std::vector<Step> quiet_then_busy(40);
    quiet_then_busy[20].drive = 3;
    quiet_then_busy[21].drive = 2;
    quiet_then_busy[21].early = true;
    std::vector<Step> with_reset(30);
    with_reset[12].reset = true;
    with_reset[16].drive = 5;
    std::vector<Step> switched_off(12);
    for (std::size_t i = 8; i < switched_off.size(); ++i)
        switched_off[i].disable = true;
    const Line_case cases[] = {
        {"last, one cycle", Delay::DEFAULT_LAST, 1, quiet_then_busy},
        {"first, one cycle", Delay::DEFAULT_FIRST, 1, quiet_then_busy},
        {"held, one cycle", Delay::DEFAULT_HELD, 1, quiet_then_busy},
        {"last, four cycles", Delay::DEFAULT_LAST, 4, quiet_then_busy},
        {"first, reset", Delay::DEFAULT_FIRST, 1, with_reset},
        {"last, reset", Delay::DEFAULT_LAST, 2, with_reset},
        {"last, owner off", Delay::DEFAULT_LAST, 1, switched_off},
    };
    for (const Line_case& c : cases) {
        SCOPED_TRACE(c.name);
        Kinds_capture cap;
        auto line = std::make_unique<Delay>("q.line", 8, c.delay, Delay::CLK_FBOX, 0);
        line->set_default(idle, c.kind);
        Delay_list list;
        list.take(Delay::delay_list_fbox_clk);
        auto twin = std::make_unique<Delay>("q.line", 8, c.delay, Delay::CLK_FBOX, 0);
        Delay::delay_list_fbox_clk = nullptr;
        line->reset();
        twin->reset();
        bool went_quiet = false;
        bool off = false;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            if (s.reset) {
                line->reset();
                twin->reset();
            }
            list.propagate();
            // The owner is switched off during the step (it makes no drive
            // in it), as the chip's cycle does.
            if (s.disable && !off) {
                line->set_default_enabled(false);
                off = true;
            }
            const std::string line_msgs = cap.take();
            twin->propagate();
            EXPECT_EQ(cap.take(), line_msgs) << "step " << i;
            EXPECT_EQ(line->output(), twin->output()) << "step " << i;
            // The step: drives around the owner's default.
            if (c.kind == Delay::DEFAULT_FIRST && !off)
                twin_default(*twin, c.kind, idle);
            if (s.drive >= 0 && s.early) {
                line->drive(static_cast<uint32_t>(s.drive));
                twin->drive(static_cast<uint32_t>(s.drive));
            }
            EXPECT_EQ(line->next_stage(), twin->stages[(twin->read_pos + 2) % twin->stage_count])
                << "step " << i;
            if (s.drive >= 0 && !s.early) {
                line->drive(static_cast<uint32_t>(s.drive));
                twin->drive(static_cast<uint32_t>(s.drive));
            }
            // An end-of-step default comes after every drive of the step.
            if (c.kind != Delay::DEFAULT_FIRST && !off)
                twin_default(*twin, c.kind, idle);
            EXPECT_EQ(cap.take(), "") << "step " << i;
            went_quiet = went_quiet || line->quiet();
            EXPECT_EQ(record_of_delay(*line), record_of_delay(*twin)) << "step " << i;
        }
        // A line left to its default stops costing anything.
        if (!off) {
            EXPECT_TRUE(went_quiet);
        }
    }
}

// A late explicit drive of a start-of-step default still reports a second
// default drive, as it did when the owner drove it.
TEST(QuietLines, DefaultDrivenTwiceIsStillReported)
{
    Kinds_capture cap;
    auto line = std::make_unique<Delay>("q.first", 4, 1, Delay::CLK_FBOX, 0);
    line->set_default(0, Delay::DEFAULT_FIRST);
    Delay_list list;
    list.take(Delay::delay_list_fbox_clk);
    list.propagate();
    line->drive(1, 0);
    EXPECT_TRUE(cap.saw("Delay object, q.first, detected default data driven multiple times "
                        "during same cycle.\n"));
}

// While quiet, a line is skipped; its positions are worked out when read,
// and a drive after many steps lands where the every-step line has it.
TEST(QuietLines, QuietLineCatchesUpWhenDriven)
{
    Kinds_capture cap;
    auto line = std::make_unique<Delay>("q.a", 8, 3, Delay::CLK_FBOX, 0);
    line->set_default(1, Delay::DEFAULT_LAST);
    Delay_list list;
    list.take(Delay::delay_list_fbox_clk);
    auto twin = std::make_unique<Delay>("q.a", 8, 3, Delay::CLK_FBOX, 0);
    Delay::delay_list_fbox_clk = nullptr;
    for (auto* d : {line.get(), twin.get()}) {
        d->reset();
        for (uint32_t& s : d->stages)
            s = 1;
    }
    for (int step = 0; step < 1003; ++step) {
        list.propagate();
        twin->propagate();
        twin_default(*twin, Delay::DEFAULT_LAST, 1);
    }
    EXPECT_TRUE(line->quiet());
    EXPECT_EQ(list.active_count(), 0u);
    const uint64_t wakes = list.wake_count();
    list.propagate();
    twin->propagate();
    line->drive(9);
    twin->drive(9);
    EXPECT_FALSE(line->quiet());
    EXPECT_EQ(list.wake_count(), wakes + 1);
    EXPECT_EQ(record_of_delay(*line), record_of_delay(*twin));
    for (int step = 0; step < 5; ++step) {
        list.propagate();
        twin->propagate();
        twin_default(*twin, Delay::DEFAULT_LAST, 1);
        EXPECT_EQ(line->output(), twin->output()) << step;
    }
    EXPECT_EQ(cap.take(), "");
}

// A restored record replaces a quiet line's state; the line runs from it.
TEST(QuietLines, RestoreWakesAQuietLine)
{
    Kinds_capture cap;
    auto line = std::make_unique<Delay>("q.r", 8, 1, Delay::CLK_FBOX, 0);
    line->set_default(4, Delay::DEFAULT_LAST);
    Delay_list list;
    list.take(Delay::delay_list_fbox_clk);
    list.propagate();
    line->drive(6);
    Temp_file t;
    ASSERT_EQ(line->save_state(t.get()), 1);
    for (int i = 0; i < 10; ++i)
        list.propagate();
    ASSERT_TRUE(line->quiet());
    t.rewind();
    ASSERT_EQ(line->rest_state(t.get()), 1);
    EXPECT_FALSE(line->quiet());
    list.propagate();
    EXPECT_EQ(line->output(), 6u);
    list.propagate();
    EXPECT_EQ(line->output(), 4u);
}

// An unchecked line without a default that its owner drives in every step
// with one value rests; what it shows must be what the line propagated
// every step shows: outputs, the next stage, whether it was driven in the
// step, save records before and after the step's drive, and the messages
// of a step without a drive.
struct Driven_step {
    int drives = 1;  // drives of the value in this step
    uint32_t value = 6;
    bool deposit = false;  // a deposit of 2 before the step's drives
};

TEST(QuietLines, SteadilyDrivenLineRestsAsPropagatedEveryStep)
{
    auto steady = [](int n) { return std::vector<Driven_step>(static_cast<std::size_t>(n)); };
    auto with = [&](int n, int at, Driven_step s) {
        auto v = steady(n);
        v[static_cast<std::size_t>(at)] = s;
        return v;
    };
    struct Case {
        const char* name;
        int delay;
        std::vector<Driven_step> steps;
    };
    const Case cases[] = {
        {"steady", 1, steady(30)},
        {"a step without a drive", 1, with(30, 20, {0, 6, false})},
        {"a step without a drive, three cycles", 3, with(40, 25, {0, 6, false})},
        {"another value", 2, with(30, 20, {1, 9, false})},
        {"driven twice", 1, with(30, 20, {2, 6, false})},
        {"a deposit", 1, with(30, 20, {1, 6, true})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kinds_capture cap;
        auto line = std::make_unique<Delay>("q.driven", 8, c.delay, Delay::CLK_FBUS, Delay::MODE_UNCHECKED);
        Delay_list list;
        list.take(Delay::delay_list_fbus_clk);
        auto twin = std::make_unique<Delay>("q.driven", 8, c.delay, Delay::CLK_FBUS, Delay::MODE_UNCHECKED);
        Delay::delay_list_fbus_clk = nullptr;
        bool rested = false;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Driven_step& s = c.steps[i];
            list.propagate();
            const std::string line_msgs = cap.take();
            twin->propagate();
            EXPECT_EQ(cap.take(), line_msgs) << "step " << i;
            rested = rested || line->resting();
            EXPECT_EQ(line->output(), twin->output()) << "step " << i;
            EXPECT_EQ(record_of_delay(*line), record_of_delay(*twin)) << "step " << i;
            if (s.deposit) {
                line->write_value(2);
                twin->write_value(2);
            }
            for (int k = 0; k < s.drives; ++k) {
                line->drive(s.value);
                twin->drive(s.value);
            }
            EXPECT_EQ(line->driven_this_step(), twin->driven_this_step()) << "step " << i;
            EXPECT_EQ(line->next_stage(), twin->stages[(twin->read_pos + 2) % twin->stage_count])
                << "step " << i;
            EXPECT_EQ(record_of_delay(*line), record_of_delay(*twin)) << "step " << i;
        }
        // The run showed the line's messages, if any, alike; and it rested.
        EXPECT_TRUE(rested);
    }
}

// A one-cycle line whose owner drives it alternately (one value in odd
// steps, another or nothing over its default in even ones) rests in two
// phases; a twin off any list is propagated every step. Whatever breaks
// the round in one step (no drive, another value, a second drive, a
// deposit, a drive of the default, a default drive) must show what the
// twin shows: outputs, the next stage, whether driven, records, messages.
struct Alt_step {
    bool skip = false;           // no drive in a step that has one
    int64_t value = -1;          // another value in a step that has a drive
    int64_t extra = -1;          // a further drive of this value in the step
    bool deposit = false;        // a deposit of 2 before the step's drives
    bool default_drive = false;  // drive(v, 0) in the step
    bool odd_positions = false;  // the write position moved onto the read one
};

TEST(QuietLines, AlternatelyDrivenLineRestsAsPropagatedEveryStep)
{
    struct Case {
        const char* name;
        Delay::Default_kind kind;
        int mode;
        uint32_t odd, even;  // the values of the odd and even steps
        int at;              // the step of the perturbation, -1 none
        Alt_step step;
        bool rests = true;
        int delay = 1;
        int steady_until = 0;         // both phases drive the odd value before this step
        bool drives_default = false;  // the owner drives the default value too
    };
    const uint32_t F = 0xF0000000u;
    const Case cases[] = {
        {"over a default", Delay::DEFAULT_LAST, Delay::MODE_CHECKED, F, 0, -1, {}},
        {"held default", Delay::DEFAULT_HELD, Delay::MODE_CHECKED, F, 0, -1, {}},
        {"both driven", Delay::DEFAULT_NONE, Delay::MODE_UNCHECKED, 5, 9, -1, {}},
        {"both driven over a default", Delay::DEFAULT_LAST, Delay::MODE_CHECKED, 5, 9, -1, {}},
        {"no drive", Delay::DEFAULT_LAST, Delay::MODE_CHECKED, F, 0, 21, {true}},
        {"no drive, no default", Delay::DEFAULT_NONE, Delay::MODE_UNCHECKED, 5, 9, 20, {true}},
        {"another value", Delay::DEFAULT_LAST, Delay::MODE_CHECKED, F, 0, 21, {false, 7}},
        {"driven twice", Delay::DEFAULT_LAST, Delay::MODE_CHECKED, F, 0, 21, {false, -1, F}},
        {"driven twice, unchecked", Delay::DEFAULT_NONE, Delay::MODE_UNCHECKED, 5, 9, 20, {false, -1, 9}},
        {"the default driven", Delay::DEFAULT_LAST, Delay::MODE_CHECKED, F, 0, 20, {false, -1, 0}},
        {"a deposit", Delay::DEFAULT_LAST, Delay::MODE_CHECKED, F, 0, 20, {false, -1, -1, true}},
        {"a default drive", Delay::DEFAULT_LAST, Delay::MODE_CHECKED, F, 0, 20, {false, -1, -1, false, true}},
        {"after steady steps", Delay::DEFAULT_NONE, Delay::MODE_CHECKED, 5, 9, -1, {}, true, 1, 6},
        {"two cycles", Delay::DEFAULT_LAST, Delay::MODE_CHECKED, F, 0, -1, {}, false, 2},
        {"default at the start", Delay::DEFAULT_FIRST, Delay::MODE_CHECKED, F, 0, -1, {}, false},
        {"the owner drives the default",
         Delay::DEFAULT_LAST,
         Delay::MODE_CHECKED,
         F,
         0,
         -1,
         {},
         false,
         1,
         0,
         true},
        {"positions moved",
         Delay::DEFAULT_NONE,
         Delay::MODE_UNCHECKED,
         5,
         9,
         30,
         {false, -1, -1, false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kinds_capture cap;
        auto line = std::make_unique<Delay>("q.alt", 32, c.delay, Delay::CLK_FBUS, c.mode);
        Delay_list list;
        list.take(Delay::delay_list_fbus_clk);
        auto twin = std::make_unique<Delay>("q.alt", 32, c.delay, Delay::CLK_FBUS, c.mode);
        Delay::delay_list_fbus_clk = nullptr;
        if (c.kind != Delay::DEFAULT_NONE) {
            line->set_default(0, c.kind);
            twin->set_default(0, c.kind);
        }
        int rested = 0, rested_after = 0;
        uint64_t wakes_at_rest = ~uint64_t{0};
        for (int i = 0; i < 80; ++i) {
            list.propagate();
            const std::string line_msgs = cap.take();
            twin->propagate();
            EXPECT_EQ(cap.take(), line_msgs) << "step " << i;
            rested += line->alternating() ? 1 : 0;
            if (rested == 1)
                wakes_at_rest = list.wake_count();
            if (c.at >= 0 && i > c.at)
                rested_after += line->alternating() ? 1 : 0;
            EXPECT_EQ(line->output(), twin->output()) << "step " << i;
            EXPECT_EQ(line->next_stage(), twin->next_stage()) << "step " << i;
            EXPECT_EQ(record_of_delay(*line), record_of_delay(*twin)) << "step " << i;
            const Alt_step s = i == c.at ? c.step : Alt_step{};
            uint32_t v = (i & 1) || i < c.steady_until ? c.odd : c.even;
            if (s.value >= 0)
                v = static_cast<uint32_t>(s.value);
            // The default is not driven, as an owner leaves it to the line.
            const bool over_default = c.kind != Delay::DEFAULT_NONE && v == 0 && !c.drives_default;
            auto owner = [&](Delay& d) {
                if (s.odd_positions) {
                    d.wake_up();
                    d.write_pos = (d.read_pos + 1) % d.stage_count;
                }
                if (s.deposit)
                    d.write_value(2);
                if (s.default_drive)
                    d.drive(0, 0);
                if (!s.skip && !over_default)
                    d.drive(v);
                if (s.extra >= 0)
                    d.drive(static_cast<uint32_t>(s.extra));
            };
            EXPECT_EQ(line->driven_this_step(), twin->driven_this_step()) << "step " << i;
            owner(*line);
            const std::string drive_msgs = cap.take();
            owner(*twin);
            EXPECT_EQ(cap.take(), drive_msgs) << "step " << i;
            EXPECT_EQ(line->driven_this_step(), twin->driven_this_step()) << "step " << i;
            EXPECT_EQ(line->next_stage(), twin->next_stage()) << "step " << i;
            EXPECT_EQ(record_of_delay(*line), record_of_delay(*twin)) << "step " << i;
            uint32_t a = 0, b = 0;
            line->assign_value(&a);
            twin->assign_value(&b);
            EXPECT_EQ(a, b) << "step " << i;
        }
        // It rested, and rested again after the perturbation; or never.
        if (!c.rests) {
            EXPECT_EQ(rested, 0);
        } else {
            EXPECT_GT(rested, 20);
            // Undisturbed, it never woke once it rested.
            if (c.at < 0) {
                EXPECT_EQ(list.wake_count(), wakes_at_rest);
            }
            if (c.at >= 0 && !c.step.odd_positions) {
                EXPECT_GT(rested_after, 5);
            }
        }
    }
}

// Resting lines count their drives in a step; one that drove and then
// woke in the same step no longer counts, so a line beside it that was
// not driven still wakes (and reports the missing drive as its twin does).
TEST(QuietLines, LineThatWokeAfterItsDriveLeavesTheCountOfItsList)
{
    for (const bool alternating : {false, true}) {
        SCOPED_TRACE(alternating ? "alternating" : "steady");
        Kinds_capture cap;
        std::unique_ptr<Delay> lines[2], twins[2];
        lines[0] = std::make_unique<Delay>("q.a", 8, 1, Delay::CLK_FBUS, Delay::MODE_UNCHECKED);
        lines[1] = std::make_unique<Delay>("q.b", 8, 1, Delay::CLK_FBUS, Delay::MODE_UNCHECKED);
        // Lines beside them that keep their round: a scan of the list must
        // leave them resting (one in a step of its default, one driven).
        Delay side_c("q.c", 32, 1, Delay::CLK_FBUS, Delay::MODE_CHECKED);
        Delay side_d("q.d", 32, 1, Delay::CLK_FBUS, Delay::MODE_CHECKED);
        side_c.set_default(0, Delay::DEFAULT_LAST);
        side_d.set_default(0, Delay::DEFAULT_LAST);
        Delay_list list;
        list.take(Delay::delay_list_fbus_clk);
        twins[0] = std::make_unique<Delay>("q.a", 8, 1, Delay::CLK_FBUS, Delay::MODE_UNCHECKED);
        twins[1] = std::make_unique<Delay>("q.b", 8, 1, Delay::CLK_FBUS, Delay::MODE_UNCHECKED);
        Delay::delay_list_fbus_clk = nullptr;
        bool missing_reported = false;
        uint64_t wakes_before = 0;
        for (int i = 0; i < 30; ++i) {
            list.propagate();
            const std::string line_msgs = cap.take();
            for (auto& t : twins)
                t->propagate();
            const std::string twin_msgs = cap.take();
            EXPECT_EQ(twin_msgs, line_msgs) << "step " << i;
            missing_reported =
                missing_reported || twin_msgs.find("\"q.b\" was not actively driven") != std::string::npos;
            for (int k = 0; k < 2; ++k) {
                EXPECT_EQ(lines[k]->output(), twins[k]->output()) << "step " << i;
                EXPECT_EQ(record_of_delay(*lines[k]), record_of_delay(*twins[k])) << "step " << i;
            }
            if (i == 21) {
                // No line was quiet: the count that vouches for quiet lines
                // stands.
                EXPECT_EQ(list.wake_count(), wakes_before);
                EXPECT_TRUE(side_c.alternating());
                EXPECT_TRUE(side_d.alternating());
            }
            if (i & 1)
                side_c.drive(0xF0000000u);
            else
                side_d.drive(0xF0000000u);
            if (i == 20) {
                wakes_before = list.wake_count();
                EXPECT_TRUE(side_c.alternating());
                EXPECT_TRUE(side_d.alternating());
                EXPECT_TRUE(alternating ? lines[1]->alternating() : lines[1]->resting());
                // a drives its value, then another: it wakes; b is not driven.
                const uint32_t v = alternating && (i & 1) ? 4u : 3u;
                for (auto* d : {lines[0].get(), twins[0].get()}) {
                    d->drive(v);
                    d->drive(8);
                }
                continue;
            }
            for (int k = 0; k < 2; ++k) {
                const uint32_t v = alternating && (i & 1) ? 4u : 3u;
                lines[k]->drive(v);
                twins[k]->drive(v);
            }
        }
        EXPECT_TRUE(missing_reported);
    }
}

// ---------------------------------------------------------------- buses

TEST(QuietBuses, SkippedChainCountsTheSameDeadCyclesAsEveryStepEvaluation)
{
    Kinds_capture cap;
    // Two chains of three buses: one evaluated as a chain, one every step.
    std::vector<std::unique_ptr<Bus>> chain, twin;
    std::vector<std::unique_ptr<Bus_client>> chain_clients, twin_clients;
    for (int i = 0; i < 3; ++i) {
        chain.push_back(std::make_unique<Bus>());
        chain.back()->init(("qb.c" + std::to_string(i)).c_str(), Bus::CLK_FBOX, 8);
    }
    Bus* chain_head = Bus::bus_list_fbox_clk;
    Bus::bus_list_fbox_clk = nullptr;
    for (int i = 0; i < 3; ++i) {
        twin.push_back(std::make_unique<Bus>());
        twin.back()->init(("qb.t" + std::to_string(i)).c_str(), Bus::CLK_FBOX, 8);
    }
    Bus* twin_head = Bus::bus_list_fbox_clk;
    Bus::bus_list_fbox_clk = nullptr;
    for (int i = 0; i < 3; ++i) {
        chain_clients.push_back(std::make_unique<Bus_client>());
        chain_clients.back()->init(("qb.c" + std::to_string(i) + ".d").c_str(),
                                   ("qb.c" + std::to_string(i)).c_str(), 0);
        twin_clients.push_back(std::make_unique<Bus_client>());
        twin_clients.back()->init(("qb.t" + std::to_string(i) + ".d").c_str(),
                                  ("qb.t" + std::to_string(i)).c_str(), 0);
    }
    for (int i = 0; i < 3; ++i) {
        chain[i]->set_validity_checks(-1, -1, 30, -1);
        twin[i]->set_validity_checks(-1, -1, 30, -1);
    }
    auto every_step = [](Bus* first) {
        for (Bus* b = first; b; b = b->next)
            b->evaluate();
    };
    for (int step = 0; step < 200; ++step) {
        // Drives now and then, and a deposit, with long quiet stretches.
        if (step == 5 || step == 90 || step == 91) {
            chain_clients[1]->drive(static_cast<uint32_t>(step));
            twin_clients[1]->drive(static_cast<uint32_t>(step));
        }
        if (step == 150) {
            chain[2]->deposit(0x12);
            twin[2]->deposit(0x12);
        }
        evaluate_bus_chain(chain_head);
        const std::string chain_msgs = cap.take();
        every_step(twin_head);
        // Dead-cycle warnings read the count: they must come out the same.
        EXPECT_EQ(cap.take().size(), chain_msgs.size()) << step;
        for (int i = 0; i < 3; ++i) {
            std::string a = record_of_bus(*chain[i]), b = record_of_bus(*twin[i]);
            // The records hold the clients' names, which differ by one letter.
            for (char& ch : a)
                if (ch == 'c')
                    ch = 't';
            for (char& ch : b)
                if (ch == 'c')
                    ch = 't';
            EXPECT_EQ(a, b) << "bus " << i << " step " << step;
            EXPECT_EQ(chain[i]->dead_cycles, twin[i]->dead_cycles) << i << " " << step;
        }
    }
}

// A bus one client drives with the same value step after step is held and
// skipped; drives of other values, releases, a second driver, deposits,
// a double drive and new limits wake it. Every record and message matches
// a twin chain whose clients cannot hold and which is evaluated every step.
TEST(QuietBuses, HeldChainMatchesEveryStepEvaluation)
{
    Kinds_capture cap;
    std::vector<std::unique_ptr<Bus>> chain, twin;
    std::vector<std::unique_ptr<Bus_client>> cc, tc;  // two clients per bus
    auto make = [](std::vector<std::unique_ptr<Bus>>& v, const char* p) {
        for (int i = 0; i < 3; ++i) {
            v.push_back(std::make_unique<Bus>());
            v.back()->init((std::string(p) + std::to_string(i)).c_str(), Bus::CLK_FBOX, 8);
        }
        Bus* head = Bus::bus_list_fbox_clk;
        Bus::bus_list_fbox_clk = nullptr;
        return head;
    };
    Bus* chain_head = make(chain, "hb.c");
    Bus* twin_head = make(twin, "hb.t");
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 2; ++k) {
            const std::string n = std::to_string(i);
            cc.push_back(std::make_unique<Bus_client>());
            cc.back()->init(("hb.c" + n + ".d" + std::to_string(k)).c_str(), ("hb.c" + n).c_str(), 0);
            tc.push_back(std::make_unique<Bus_client>());
            tc.back()->init(("hb.t" + n + ".d" + std::to_string(k)).c_str(), ("hb.t" + n).c_str(), 0);
        }
    for (int i = 0; i < 3; ++i)
        cc[2 * i]->may_hold = true;
    // What client 0 drives in a step (-1: releases), shifted per bus.
    auto drive0 = [](int s) {
        if (s < 50)
            return 7;
        if (s < 100)
            return 9;
        if (s < 120)
            return -1;
        if (s < 200)
            return 9;
        if (s < 260)
            return 5;
        return -1;
    };
    bool held_seen = false;
    for (int step = 0; step < 320; ++step) {
        for (int i = 0; i < 3; ++i) {
            const int s = step - 10 * i;
            for (auto* side : {&cc, &tc}) {
                Bus_client& c0 = *(*side)[2 * i];
                Bus_client& c1 = *(*side)[2 * i + 1];
                const int v = drive0(s);
                if (v >= 0)
                    c0.drive(static_cast<uint32_t>(v));
                else
                    c0.release();
                if (s == 150 || s == 151)
                    c1.drive(9);  // a second driver: contention
                if (s == 230)
                    c0.drive(6);  // driven twice in one step
            }
            if (s == 170) {
                chain[i]->deposit(0x33);
                twin[i]->deposit(0x33);
            }
            if (s == 210) {
                chain[i]->set_validity_checks(-1, -1, 4, -1);
                twin[i]->set_validity_checks(-1, -1, 4, -1);
            }
        }
        // Between a step's drives and the next evaluation the records agree
        // (the evaluation itself clears what the held client keeps).
        for (int i = 0; i < 3; ++i) {
            held_seen = held_seen || chain[i]->holder != nullptr;
            std::string a = record_of_bus(*chain[i]), b = record_of_bus(*twin[i]);
            for (std::string* r : {&a, &b})
                for (char& ch : *r)
                    if (ch == 'c')
                        ch = 't';
            EXPECT_EQ(a, b) << "bus " << i << " step " << step;
        }
        evaluate_bus_chain(chain_head);
        const std::string chain_msgs = cap.take();
        for (Bus* b = twin_head; b; b = b->next)
            b->evaluate();
        EXPECT_EQ(cap.take().size(), chain_msgs.size()) << step;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(chain[i]->latched_value, twin[i]->latched_value) << i << " " << step;
            EXPECT_EQ(chain[i]->driver_count, twin[i]->driver_count) << i << " " << step;
        }
    }
    EXPECT_TRUE(held_seen);
    // Switched off, nothing is held.
    bus_hold = false;
    for (int step = 0; step < 4; ++step) {
        cc[0]->drive(3);
        evaluate_bus_chain(chain_head);
    }
    EXPECT_EQ(chain[0]->holder, nullptr);
    bus_hold = true;
}

// ---------------------------------------------------------------- statistics

TEST(BucketStatistics, CountedSamplesReadAsTakenOneByOne)
{
    Kinds_capture cap;
    // Width 1: in-range samples are only counted. The twin has the same
    // buckets shifted by a width-1 layout that samples cannot hit exactly
    // (no histogram), so every sample takes the slow path there.
    Statistic counted("qs.counted", "t", "u", 8, 0, 1);
    Statistic slow("qs.slow", "t", "u", 0, 0, 0);
    Statistic twin_hist("qs.twin", "t", "u", 8, 0, 1);
    const int32_t samples[] = {3, 3, 0, 7, 5, -4, 11, 2, 2, 6, 0, 9, 1, 4};
    int taken = 0;
    for (int32_t v : samples) {
        counted.add_sample(v);
        slow.add_sample(v);
        ++taken;
        // Read back at odd moments: folding more than once changes nothing.
        if (taken % 3 == 0) {
            EXPECT_EQ(counted.samples(), slow.samples());
            EXPECT_EQ(counted.min(), slow.min());
            EXPECT_EQ(counted.max(), slow.max());
            EXPECT_EQ(counted.total(), slow.total());
            EXPECT_EQ(counted.last_sample(), v);
        }
    }
    EXPECT_EQ(counted.samples(), 14);
    EXPECT_EQ(counted.min(), -4);
    EXPECT_EQ(counted.max(), 11);
    EXPECT_EQ(counted.total(), slow.total());
    EXPECT_EQ(counted.last_sample(), 4);
    EXPECT_EQ(counted.last_bucket(), 4);
    // Buckets: the open ends hold -4 and 11 and 9 with 0 and 7.
    const int32_t expected[8] = {3, 1, 2, 2, 1, 1, 1, 3};
    for (int b = 0; b < 8; ++b)
        EXPECT_EQ(counted.bucket(b), expected[b]) << b;
    // The record equals that of a collector fed the same samples while
    // read after every one (so nothing is ever left to fold).
    for (int32_t v : samples) {
        twin_hist.add_sample(v);
        (void)twin_hist.samples();
    }
    std::string a = record_of_stat(counted), b = record_of_stat(twin_hist);
    EXPECT_EQ(a, b);
    // Reset clears the counted samples too.
    counted.add_sample(2);
    counted.reset();
    EXPECT_EQ(counted.samples(), 0);
    EXPECT_EQ(counted.bucket(2), 0);
}

}  // namespace
