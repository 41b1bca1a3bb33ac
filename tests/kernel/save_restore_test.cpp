// Save and restore of the top object and the kernel's state kinds: a run
// continued after a restore repeats the run after the save; files of
// another geometry and damaged files are refused and leave the model as it
// was.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "kernel/kernel_hooks.h"
#include "kernel/log_file.h"
#include "kernel/sim/save_restore.h"
#include "kernel/sim/schedule.h"
#include "kernel/sim/trace.h"
#include "kernel/state/array.h"
#include "kernel/state/data.h"
#include "kernel/state/fifo.h"
#include "kernel/state/state.h"
#include "kernel/state/statistics.h"

namespace {

// Collects what the schedule prints. It is global because the callback set in SetUp captures
// nothing and has to reach it by name.
std::string g_out;

// A small model whose core clock edge mixes the random generator into
// every kind of state, so that any state not put back shows in the run.
struct Model {
    // reg and text are the storage behind the two State objects below, which receive their
    // addresses, so a Model must stay where it was built.
    uint32_t reg = 0;
    char* text = nullptr;
    State reg_state{"m.reg", REGISTER, 16, &reg};
    State text_state{"m.text", STRING_POINTER, &text};
    // 72 bits take three 32-bit words, the last with only 8 bits in use.
    Data wide{"m.wide", 72};
    Array arr{"m.arr", 8, 32, ARRAY};
    Fifo fifo{"m.fifo", 40, 4};
    Statistic stat{"m.stat", "latency", "cycles", 4, 0, 10};

    // Runs on the core clock through the hook installed in SetUp. The one random number drawn per
    // step goes into each kind of state but the text, so a generator state restored wrongly soon
    // spoils everything else.
    void step()
    {
        const uint32_t r = static_cast<uint32_t>(sched->rand());
        // The mask keeps the value within the 16 bits that reg_state declares.
        reg = (reg * 3 + r) & 0xFFFF;
        wide.raw_words()[0] ^= r;
        // Keeps the top word within its 8 valid bits (72 - 64).
        wide.raw_words()[2] = (wide.raw_words()[2] + 1) & 0xFF;
        arr.write_lw(static_cast<int>(sched->core_clk_cycle % 8), r);
        stat.add_sample(static_cast<int32_t>(r % 40));
        int status = 0;
        // One push is followed by two pops over three consecutive cycles, so the fifo is filled
        // and emptied in turn and the second pop finds nothing. The status is taken but not looked
        // at.
        if (sched->core_clk_cycle % 3 == 0)
            fifo.push(Data(40, static_cast<int>(r)));
        else
            fifo.pop(&status);
    }
};

// Gives the clock hook, a lambda without captures, its way to the current model; valid from SetUp
// to TearDown.
Model* g_model = nullptr;

class SaveRestoreTest : public ::testing::Test {
protected:
    // Gives each test a new schedule, model and hooks. The schedule comes first because the
    // model's step works through sched, and TearDown takes the two down in the opposite order.
    void SetUp() override
    {
        kernel_hooks = Kernel_hooks{};
        save_restore_hooks = Save_restore_hooks{};
        schedule = std::make_unique<Schedule>();
        schedule->callbacks.output_message = [](const char* t) { g_out += t; };
        schedule->callbacks.restore = [] { ++restore_calls; };
        schedule->error_handle_mode = 0;
        // restore_all_state refuses to work while this is false, so the fixture sets it by hand.
        schedule->model_initialized = true;
        // The fixed seed makes each test's run the same every time.
        schedule->srand(12345);
        model = std::make_unique<Model>();
        g_model = model.get();
        kernel_hooks.domain_step[0] = [] { g_model->step(); };
        // Cleared last, so that output produced while the objects were built cannot satisfy a
        // later search.
        g_out.clear();
        restore_calls = 0;
        // The process id keeps test processes that run side by side from writing the same files.
        dir = testing::TempDir() + "saverest_" + std::to_string(getpid()) + "_";
    }
    void TearDown() override
    {
        close_all_log_files();
        model.reset();
        g_model = nullptr;
        schedule.reset();
        // Removes the clock hook, which would otherwise call through a g_model that is now null.
        kernel_hooks = Kernel_hooks{};
    }

    // Everything the model holds, as text.
    std::string snapshot() const
    {
        std::ostringstream o;
        // The generator state and the clock counts are part of the text because two models with
        // equal contents would still drift apart if these differed.
        o << "t=" << sched->time() << " rand=" << sched->rand_state << " cyc=" << sched->core_clk_cycle << "/"
          << sched->fbus_clk_cycle << "/" << sched->pci_clk_cycle << " reg=" << model->reg
          << " text=" << (model->text ? model->text : "(null)");
        for (int i = 0; i < 3; ++i)
            o << " w" << i << "=" << model->wide.raw_words()[i];
        for (int i = 0; i < 8; ++i) {
            int st = 0;
            o << " a" << i << "=" << model->arr.read_lw(i, &st, 1);
        }
        o << " fifo=" << model->fifo.fill_level();
        o << " stat=" << model->stat.samples() << "/" << model->stat.min() << "/" << model->stat.max();
        // Pending events are listed in queue order with their priority and scheduling time, so an
        // event that is lost or reordered shows at once, before it has run.
        for (const auto& e : sched->pending_events())
            o << " ev(" << e.time << "," << e.event_num << "," << e.priority << "," << e.scheduled_at << ")";
        return o.str();
    }

    // Returns a temporary: path(...).c_str() is valid only until the end of the full expression it
    // is used in.
    std::string path(const char* name) const { return dir + name; }

    static std::string read_file(const std::string& name)
    {
        // Binary mode keeps the bytes unchanged. A file that cannot be opened reads as an empty
        // string, not as an error.
        std::ifstream f(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    static void write_file(const std::string& name, const std::string& bytes)
    {
        std::ofstream f(name, std::ios::binary | std::ios::trunc);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    // Static because the restore callback captures nothing; SetUp sets it back to 0 for each test.
    static int restore_calls;
    std::unique_ptr<Schedule> schedule;
    std::unique_ptr<Model> model;
    std::string dir;
};

int SaveRestoreTest::restore_calls = 0;

TEST_F(SaveRestoreTest, RunAfterRestoreRepeatsRunAfterSave)
{
    sched->go(7, CLK_CORE);
    ASSERT_EQ(save_all_state(path("a.sav").c_str()), 1) << g_out;
    const std::string at_save = snapshot();

    sched->go(20, CLK_CORE);
    const std::string after_first_run = snapshot();
    // Guards the test itself: if the run left the snapshot unchanged, the comparisons below would
    // prove nothing.
    ASSERT_NE(after_first_run, at_save);

    // Goes back from cycle 27 to cycle 7, where the file was written. The same 20 cycles are then
    // run again and must end in the same state, events and random numbers included.
    ASSERT_EQ(restore_all_state(path("a.sav").c_str()), 1) << g_out;
    EXPECT_EQ(snapshot(), at_save);
    EXPECT_EQ(restore_calls, 1);
    sched->go(20, CLK_CORE);
    EXPECT_EQ(snapshot(), after_first_run);
    EXPECT_EQ(sched->error_count, 0u) << g_out;
}

TEST_F(SaveRestoreTest, TopRecordStartsWithGeneratorTimeAndClocks)
{
    sched->go(3, CLK_CORE);
    ASSERT_EQ(save_all_state(path("top.sav").c_str()), 1);
    const std::string b = read_file(path("top.sav"));
    // Reads the word at byte offset 4 * i, lowest byte first. The top byte is widened to uint32_t
    // before the shift, since shifting an int by 24 could reach its sign bit.
    auto word = [&](size_t i) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(b.data()) + 4 * i;
        return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24));
    };
    ASSERT_GT(b.size(), 100u);
    EXPECT_EQ(word(0), sched->rand_state);
    EXPECT_EQ(word(1), 1u);  // initialised
    EXPECT_EQ(word(2), sched->time_word);
    EXPECT_EQ(word(3), sched->core_clk_period);
    EXPECT_EQ(word(6), sched->core_clk_cycle);
    // Prompt: empty text, its terminator only; then the event slots.
    EXPECT_EQ(word(17), 1u);
    // Word 17 occupies bytes 68 to 71 and gives a length of 1, so the prompt is the single byte 72
    // and the slot count starts at byte 73.
    EXPECT_EQ(b[72], '\0');
    const auto events = sched->pending_events();
    // Events with the same time share one slot: times 5, 5 and 8 make 2 slots. Comparing only with
    // the neighbour relies on events of equal time standing next to each other in the list.
    size_t slots = 0;
    for (size_t i = 0; i < events.size(); ++i)
        slots += i == 0 || events[i].time != events[i - 1].time;
    uint32_t n = 0;
    // Copied with memcpy because offset 73 is not aligned for a uint32_t.
    std::memcpy(&n, b.data() + 73, 4);
    EXPECT_EQ(n, slots);
}

TEST_F(SaveRestoreTest, TextStatesRestoreNullAndEmptyAsNull)
{
    // Static arrays, because text is a plain char pointer and needs writable storage that lasts as
    // long as the model uses it.
    static char empty[] = "";
    static char hello[] = "hello";
    model->text = empty;
    ASSERT_EQ(save_all_state(path("e.sav").c_str()), 1);
    model->text = hello;
    ASSERT_EQ(restore_all_state(path("e.sav").c_str()), 1);
    // The file does not tell an empty string from a null one: both come back as null.
    EXPECT_EQ(model->text, nullptr);

    model->text = hello;
    ASSERT_EQ(save_all_state(path("h.sav").c_str()), 1);
    model->text = nullptr;
    ASSERT_EQ(restore_all_state(path("h.sav").c_str()), 1);
    ASSERT_NE(model->text, nullptr);
    // Compares characters, not pointers, since restored text need not live in the hello array.
    EXPECT_STREQ(model->text, "hello");
}

TEST_F(SaveRestoreTest, ExcludedStateIsNeitherWrittenNorRead)
{
    uint32_t host_word = 5;
    State host("h.imported", REGISTER, 32, &host_word);
    // Set before the save, because the flag has to be in place both when the file is written and
    // when it is read.
    host.set_flags(State::EXCLUDED);
    ASSERT_EQ(save_all_state(path("x.sav").c_str()), 1);
    EXPECT_EQ(read_file(path("x.sav")).find("h.imported"), std::string::npos);
    // A value other than the 5 held at the save; had the restore touched the state, 9 would be
    // gone.
    host_word = 9;
    ASSERT_EQ(restore_all_state(path("x.sav").c_str()), 1) << g_out;
    EXPECT_EQ(host_word, 9u);
}

TEST_F(SaveRestoreTest, WithoutInitializedModelNothingChangesAndCallbackRuns)
{
    ASSERT_EQ(save_all_state(path("n.sav").c_str()), 1);
    sched->go(4, CLK_CORE);
    const std::string before = snapshot();
    sched->model_initialized = false;
    EXPECT_EQ(restore_all_state(path("n.sav").c_str()), 0);
    EXPECT_NE(g_out.find("Model must be initialized before restoring state.\n"), std::string::npos);
    // The restore callback runs once even though the restore was refused, so a host is told about
    // failed attempts as well.
    EXPECT_EQ(restore_calls, 1);
    sched->model_initialized = true;
    EXPECT_EQ(snapshot(), before);
}

TEST_F(SaveRestoreTest, MissingFileIsReported)
{
    EXPECT_EQ(restore_all_state(path("none.sav").c_str()), 0);
    EXPECT_NE(g_out.find("could not be opened.\n"), std::string::npos);
    EXPECT_EQ(restore_calls, 1);
}

TEST_F(SaveRestoreTest, OtherGeometryIsRefusedAndModelRunsOn)
{
    sched->go(5, CLK_CORE);
    ASSERT_EQ(save_all_state(path("g.sav").c_str()), 1);
    // Moves on from cycle 5 to cycle 10, so that a restore which took effect by mistake would
    // change the snapshot.
    sched->go(5, CLK_CORE);
    const std::string before = snapshot();
    const uint64_t time_before = sched->time();

    {
        // One state more than the file knows.
        uint32_t extra_word = 0;
        // Constructing a State is enough to make it part of the model that is compared with the
        // file. The inner block ends its life again, so the next case starts from the saved set of
        // states.
        State extra("m.extra", REGISTER, 8, &extra_word);
        g_out.clear();
        EXPECT_EQ(restore_all_state(path("g.sav").c_str()), 0);
        EXPECT_NE(g_out.find("restore file, " + path("g.sav") +
                             " is not compatible with current simulation build.\n"),
                  std::string::npos)
            << g_out;
        EXPECT_EQ(snapshot(), before);
    }
    {
        // Same names, another array size.
        model->arr.~Array();
        new (&model->arr) Array("m.arr", 16, 32, ARRAY);
        g_out.clear();
        EXPECT_EQ(restore_all_state(path("g.sav").c_str()), 0);
        EXPECT_NE(g_out.find("incompatible"), std::string::npos) << g_out;
        // Only the time is compared, because the new array does not hold the old contents and the
        // snapshot would differ anyway.
        EXPECT_EQ(sched->time(), time_before);
        model->arr.~Array();
        new (&model->arr) Array("m.arr", 8, 32, ARRAY);
    }
    sched->go(5, CLK_CORE);
    // 5 + 5 + 5 cycles: neither refused restore set the clock back to 5, and the model can still
    // run.
    EXPECT_EQ(sched->core_clk_cycle, 15u);
}

TEST_F(SaveRestoreTest, WidthChangedBetweenBuildsIsRefused)
{
    ASSERT_EQ(save_all_state(path("w.sav").c_str()), 1);
    model->reg_state.~State();
    // Registers the same name on the same storage with 17 bits instead of 16, which is the only
    // difference from the file.
    new (&model->reg_state) State("m.reg", REGISTER, 17, &model->reg);
    // The file holds 0 for this register, so 77 is still there only if the restore wrote nothing.
    model->reg = 77;
    EXPECT_EQ(restore_all_state(path("w.sav").c_str()), 0);
    EXPECT_NE(g_out.find("Restore file incompatible with current simulation build.\n"), std::string::npos);
    EXPECT_EQ(model->reg, 77u);
}

// Every way a file can be damaged leaves the model exactly as it was.
TEST_F(SaveRestoreTest, DamagedFilesNeverChangeTheModel)
{
    sched->go(6, CLK_CORE);
    ASSERT_EQ(save_all_state(path("d.sav").c_str()), 1);
    const std::string good = read_file(path("d.sav"));
    sched->go(9, CLK_CORE);
    const std::string before = snapshot();

    struct Damage {
        std::string name;
        std::string bytes;
    };
    std::vector<Damage> cases;
    // The cuts range from an empty file to one lacking its last byte. 73 is the point where the
    // event count starts, right after the empty prompt.
    for (size_t cut : {size_t(0), size_t(3), size_t(40), size_t(73), size_t(80), good.size() / 3,
                       good.size() / 2, good.size() - 5, good.size() - 1})
        cases.push_back({"truncated at " + std::to_string(cut), good.substr(0, cut)});
    // Huge and negative counts and lengths at every word of the top record
    // and of the first records behind it.
    for (size_t at = 68; at + 4 <= good.size() && at < 600; at += at < 120 ? 1 : 4)
        for (uint32_t v : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFF0u}) {
            // Overwrites four bytes, lowest first, beginning at the prompt length at offset 68. Up
            // to offset 120 each byte position is tried, because the fields behind the prompt's
            // single byte are not aligned to four; after that every fourth one is.
            std::string b = good;
            for (int k = 0; k < 4; ++k)
                b[at + k] = static_cast<char>(v >> (8 * k));
            cases.push_back({"word " + std::to_string(at) + " = " + std::to_string(v), b});
        }
    {
        std::string b = good;
        b[good.size() / 2] ^= 0x5A;
        cases.push_back({"flipped byte", b});
    }
    {
        std::string b = good;
        b.append(16, '\x7F');
        cases.push_back({"trailing garbage", b});
    }

    // Holds the state to return to when a damaged file is accepted after all.
    ASSERT_EQ(save_all_state(path("before.sav").c_str()), 1);
    for (const Damage& d : cases) {
        write_file(path("bad.sav"), d.bytes);
        g_out.clear();
        // Some changes only alter a plain value, and such a file still loads. A truncated one must
        // not: rfind with position 0 finds "truncated" only at the start of the name, so npos
        // means the case was of another kind. After a successful load the model is set back, so
        // that each case starts from the same state.
        if (restore_all_state(path("bad.sav").c_str())) {
            // The damage hit a value a model may hold: back to the start.
            EXPECT_EQ(d.name.rfind("truncated", 0), std::string::npos) << d.name;
            ASSERT_EQ(restore_all_state(path("before.sav").c_str()), 1) << g_out;
        }
        EXPECT_EQ(snapshot(), before) << d.name << "\n" << g_out;
    }
    // The undamaged file must still load after all the failures; it was saved at cycle 6, so 3
    // more cycles lead to 9.
    write_file(path("bad.sav"), good);
    ASSERT_EQ(restore_all_state(path("bad.sav").c_str()), 1) << g_out;
    sched->go(3, CLK_CORE);
    EXPECT_EQ(sched->core_clk_cycle, 9u);
}

TEST_F(SaveRestoreTest, ErrorsOfAFailedRestoreStayCounted)
{
    sched->error_handle_mode = 1;  // counted
    ASSERT_EQ(save_all_state(path("c.sav").c_str()), 1);
    const std::string good = read_file(path("c.sav"));
    // Half a file is sure to fail. The counter is compared with its value from before the restore,
    // so undoing the model must not undo the count.
    write_file(path("c.sav"), good.substr(0, good.size() / 2));
    const uint32_t before = sched->error_count;
    EXPECT_EQ(restore_all_state(path("c.sav").c_str()), 0);
    EXPECT_GT(sched->error_count, before);
}

// Flags belong to this build (a host's exclusion, the user's ownership): a
// record whose flags differ is refused, and the model, the excluded states
// included, is byte for byte what it was, whether or not the file would
// have failed later anyway.
TEST_F(SaveRestoreTest, FlagsFromAFileNeverChangeTheModel)
{
    uint32_t host_word = 0;
    State host("h.imported", REGISTER, 32, &host_word);
    host.set_flags(State::EXCLUDED);
    host_word = 5;
    sched->go(4, CLK_CORE);
    ASSERT_EQ(save_all_state(path("f.sav").c_str()), 1);
    const std::string good = read_file(path("f.sav"));
    // m.reg's record: its name, then the relation, flags and width bytes.
    const size_t name_at = good.find("m.reg");
    ASSERT_NE(name_at, std::string::npos);
    // Skips the 5 characters of "m.reg" and the relation byte to reach the flags. The check below
    // makes sure the offset is still right if the record layout changes.
    const size_t flags_at = name_at + 5 + 1;
    ASSERT_EQ(good[flags_at], 0);
    for (uint8_t flags : {State::EXCLUDED, State::USER_DEFINED, uint8_t(0x80)}) {
        // Each flag value is tried in a complete file and in one that lacks its last 3 bytes, so
        // the refusal must not depend on reading to the end.
        for (bool truncated : {false, true}) {
            std::string bad = good;
            bad[flags_at] = static_cast<char>(flags);
            if (truncated)
                bad.resize(good.size() - 3);
            write_file(path("bad.sav"), bad);
            g_out.clear();
            EXPECT_EQ(restore_all_state(path("bad.sav").c_str()), 0);
            EXPECT_NE(g_out.find("Restore file incompatible with current simulation build.\n"),
                      std::string::npos)
                << g_out;
            EXPECT_EQ(g_out.find("PROGRAM ERROR"), std::string::npos) << g_out;
            EXPECT_FALSE(model->reg_state.excluded());
            // Saving again and comparing the bytes covers all that a save file holds, which is
            // more than the snapshot shows. It works against good because the model has not run
            // since that save.
            ASSERT_EQ(save_all_state(path("after.sav").c_str()), 1);
            EXPECT_EQ(read_file(path("after.sav")), good) << int(flags) << " " << truncated;
        }
    }
    // An excluded state is not in any save file, so it needs its own check.
    EXPECT_TRUE(host.excluded());
    EXPECT_EQ(host_word, 5u);
}

// A complete file followed by anything else is not a save file of this
// build: the restore fails and the model stays as it is.
TEST_F(SaveRestoreTest, BytesAfterTheEndAreReported)
{
    ASSERT_EQ(save_all_state(path("t.sav").c_str()), 1);
    const std::string good = read_file(path("t.sav"));
    // Moves the model away from the saved state; otherwise a restore that was applied and then
    // reported as failed would go unnoticed.
    sched->go(3, CLK_CORE);
    ASSERT_EQ(save_all_state(path("now.sav").c_str()), 1);
    // One zero byte and a long tail: even the smallest surplus counts, and its exact size must
    // appear in the message.
    for (const std::string& tail : {std::string(1, '\0'), std::string(4096, 'x')}) {
        write_file(path("t2.sav"), good + tail);
        g_out.clear();
        EXPECT_EQ(restore_all_state(path("t2.sav").c_str()), 0);
        EXPECT_NE(g_out.find("Restore file is damaged:  unexpected data after the end of the saved "
                             "state (" +
                             std::to_string(tail.size()) + " bytes).\n"),
                  std::string::npos)
            << g_out;
        ASSERT_EQ(save_all_state(path("after.sav").c_str()), 1);
        EXPECT_EQ(read_file(path("after.sav")), read_file(path("now.sav")));
    }
    // The same file without a tail loads, so the tail alone caused the refusals.
    write_file(path("t2.sav"), good);
    EXPECT_EQ(restore_all_state(path("t2.sav").c_str()), 1) << g_out;
}

// A restore that fails is an error of its own, counted and with the error
// header, reported once the model is back; even where the record's reader
// had nothing to say.
TEST_F(SaveRestoreTest, FailedRestoreIsReportedAsAnError)
{
    sched->error_handle_mode = 1;  // counted
    ASSERT_EQ(save_all_state(path("e.sav").c_str()), 1);
    const std::string good = read_file(path("e.sav"));
    sched->go(2, CLK_CORE);
    ASSERT_EQ(save_all_state(path("now.sav").c_str()), 1);
    // Cut inside the array's own record, after the name it repeats.
    const size_t inner = good.find("m.arr", good.find("m.arr") + 1);
    ASSERT_NE(inner, std::string::npos);
    // Keeps the 5 characters of the second "m.arr" and 2 bytes more, so the record breaks off
    // right after its name.
    write_file(path("e.sav"), good.substr(0, inner + 7));
    const uint32_t before = sched->error_count;
    g_out.clear();
    EXPECT_EQ(restore_all_state(path("e.sav").c_str()), 0);
    // Exactly one error: the failure is reported once, not once per reader that gave up.
    EXPECT_EQ(sched->error_count, before + 1) << g_out;
    // The header names cycle 2, where the model stood before the attempt, and not cycle 0 from the
    // file, so the message must come after the state is put back.
    EXPECT_NE(g_out.find("***** %E-ERROR at fbox cycle 2 in "), std::string::npos) << g_out;
    EXPECT_NE(g_out.find("Restore of \"" + path("e.sav") +
                         "\" failed; the simulation state is as it was before.\n"),
              std::string::npos)
        << g_out;
    sched->error_count = before;  // the one difference the failure made
    ASSERT_EQ(save_all_state(path("after.sav").c_str()), 1);
    EXPECT_EQ(read_file(path("after.sav")), read_file(path("now.sav")));
}

TEST_F(SaveRestoreTest, TimeBeyondThirtyTwoBitsIsNotSaved)
{
    // 2^33 does not fit into the 32-bit time word of the top record, so the save has to be
    // refused, with a message.
    sched->set_time(uint64_t(1) << 33);
    EXPECT_EQ(save_all_state(path("big.sav").c_str()), 0);
    EXPECT_NE(g_out.find("not saved"), std::string::npos);
}

TEST_F(SaveRestoreTest, PinConnectionsAreRebuiltByName)
{
    uint32_t in = 0, out = 0;
    State a("p.in", SIGNAL, 1, &in), b("p.out", SIGNAL, 1, &out);
    // The list holds pointers, which mean nothing in a file. The restore has to find the two
    // states by name again and keep their order, which the head and tail checks confirm.
    sched->pin_connections.push_back(&a);
    sched->pin_connections.push_back(&b);
    ASSERT_EQ(save_all_state(path("p.sav").c_str()), 1);
    sched->pin_connections.clear();
    ASSERT_EQ(restore_all_state(path("p.sav").c_str()), 1) << g_out;
    ASSERT_EQ(sched->pin_connections.count(), 2);
    EXPECT_EQ(sched->pin_connections.head()->elem, &a);
    EXPECT_EQ(sched->pin_connections.tail()->elem, &b);
    // The list belongs to the schedule and outlives a and b, so it is emptied before they go out
    // of scope and leave dangling pointers in it.
    sched->pin_connections.clear();
}

}  // namespace
