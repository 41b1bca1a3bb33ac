/*
 * Checks State, the named handle through which the simulator reads, writes, copies, resets and
 * deletes model storage, and State_mux, which binds to a state by name and compares its value.
 * Small State_object classes defined here play the FIFO, array, delay element and script objects
 * behind those handles. The tests distinguish permanent states, which State::remove refuses to
 * delete, from user-defined ones, which own their object and may be removed. The fixture builds a
 * Schedule first, and error text is captured so that both the result and the message can be
 * compared.
 */
#include "kernel/state/state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "kernel/kernel_hooks.h"
#include "kernel/sim/schedule.h"
#include "kernel/state/data.h"

namespace {

std::string out;
// Errors come with their header lines; the message is what follows.
#define EXPECT_MSG(text)                                                                                     \
    do {                                                                                                     \
        const std::string expected_msg_ = (text);                                                            \
        EXPECT_TRUE(out.size() >= expected_msg_.size() &&                                                    \
                    out.compare(out.size() - expected_msg_.size(), expected_msg_.size(), expected_msg_) ==   \
                        0)                                                                                   \
            << "output: " << out;                                                                            \
    } while (0)

void capture(const char* text)
{
    out += text;
}

// A FIFO of one-word entries over a ring, as the unit models keep theirs.
class Test_fifo : public State_object {
public:
    explicit Test_fifo(int capacity) : ring(static_cast<size_t>(capacity), 0) {}
    // The slot is (head + fill) % size(). With head at 1 in a ring of 4, the first two pushes land
    // in slots 1 and 2. The caller keeps fill below size().
    void push(uint32_t v)
    {
        ring[static_cast<size_t>((head + fill) % size())] = v;
        ++fill;
    }
    int size() const override { return static_cast<int>(ring.size()); }
    uint32_t* element_words(int i) override
    {
        return i >= 0 && i < size() ? &ring[static_cast<size_t>(i)] : nullptr;
    }
    // Takes the slot's distance from head, with size() added so that it is not negative. For head
    // 1, size 4 and fill 2, slot 0 is at distance 3 and empty, while slot 1 is at distance 0 and
    // valid.
    bool element_valid(int i) const override { return ((i - head + size()) % size()) < fill; }
    int fill_level() const override { return fill; }
    int entry_slot(int pos) const override { return pos < fill ? (head + pos) % size() : -1; }
    // Only the fill level goes; with fill 0 no slot is valid, so the old words need no clearing.
    void reset(bool) override { fill = 0; }
    std::vector<uint32_t> ring;
    // Starts at 1 so that a position and its slot number differ, which lets tests tell the two
    // kinds of index apart.
    int head = 1;
    int fill = 0;
};

class Test_array : public State_object {
public:
    explicit Test_array(int n) : words(static_cast<size_t>(n), 0), valid(static_cast<size_t>(n), false) {}
    int size() const override { return static_cast<int>(words.size()); }
    uint32_t* element_words(int i) override
    {
        return i >= 0 && i < size() ? &words[static_cast<size_t>(i)] : nullptr;
    }
    bool element_valid(int i) const override { return valid[static_cast<size_t>(i)]; }
    // Called when State writes an element; ArrayReadOfInvalidElement depends on it to turn a
    // refused read into a good one.
    void set_element_valid(int i) override { valid[static_cast<size_t>(i)] = true; }
    void reset(bool) override { valid.assign(valid.size(), false); }
    std::vector<uint32_t> words;
    std::vector<bool> valid;
};

class Test_delay : public State_object {
public:
    // A size of 5 is described as a 3 cycle delay, so the description leaves two elements out of
    // the count.
    int size() const override { return 5; }
};

// A script object of any user kind; counts its deletions.
int objects_deleted = 0;
class Test_user_object : public State_object {
public:
    ~Test_user_object() override { ++objects_deleted; }
    int write_value(int32_t v) override
    {
        value = v;
        return 1;
    }
    int read_value(uint32_t* w, bool* valid) override
    {
        w[0] = static_cast<uint32_t>(value);
        *valid = true;
        return 1;
    }
    bool imported() const override { return is_imported; }
    bool executing() const override { return is_executing; }
    // Not 0, so a test can see that constructing the State stored 0 here.
    int32_t value = 7;
    // Imported and executing functions stay in place when State::reset_all_state deletes the other
    // functions.
    bool is_imported = false;
    bool is_executing = false;
};

class StateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kernel_hooks = Kernel_hooks{};
        schedule = std::make_unique<Schedule>();
        schedule->callbacks.output_message = capture;
        schedule->error_handle_mode = 0;
        out.clear();
        objects_deleted = 0;
    }
    // By now the body's local States are destroyed, so they leave the name table while the
    // Schedule still exists.
    void TearDown() override { schedule.reset(); }
    std::unique_ptr<Schedule> schedule;
};

TEST_F(StateTest, ConstructingWordStateClearsWord)
{
    uint32_t word = 5;
    State s("t.sig", SIGNAL, 32, &word);
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(find_name("t.sig"), &s);
    char* text = const_cast<char*>("x");
    State p("t.text", STRING_POINTER, &text);
    EXPECT_EQ(text, nullptr);
}

// States made inside and outside a blocks scope, dropped in any order and
// made again, each keep their own room: none overlaps another live one,
// and each keeps its name, kind and word.
TEST_F(StateTest, StatesMadeAndDroppedInAnyOrderKeepTheirOwnRoom)
{
    constexpr int N = 2500;  // more than one block of states
    // Each State keeps the address of its word, so the vector gets its full size here and must not
    // grow later.
    std::vector<uint32_t> words(2 * N, 0);
    std::vector<std::unique_ptr<State>> states(2 * N);
    auto make = [&](int i) {
        const size_t k = static_cast<size_t>(i);
        states[k] = std::make_unique<State>(("t.pool" + std::to_string(i)).c_str(), SIGNAL, 32, &words[k]);
        // Stored after construction, which clears the word. The value is never 0 and differs for
        // each index: 0 gives 1, 1 gives 8.
        words[k] = static_cast<uint32_t>(i) * 7u + 1u;
    };
    {
        State_blocks_scope scope;
        for (int i = 0; i < N; ++i)
            make(i);
        for (int i = 0; i < N; i += 3)
            states[static_cast<size_t>(i)].reset();
    }
    for (int i = N; i < 2 * N; i += 2)  // from the heap
        make(i);
    for (int i = 1; i < N; i += 3)  // carved ones dropped outside the scope
        states[static_cast<size_t>(i)].reset();
    {
        State_blocks_scope outer;
        State_blocks_scope inner;
        for (int i = N + 1; i < 2 * N; i += 2)
            make(i);
        for (int i = 0; i < N; i += 3)
            make(i);
    }
    for (int i = N; i < 2 * N; i += 4)  // heap ones dropped while carving
        states[static_cast<size_t>(i)].reset();
    for (int i = 1; i < N; i += 3)
        make(i);
    std::vector<const State*> rooms;
    for (int i = 0; i < 2 * N; ++i) {
        const State* st = states[static_cast<size_t>(i)].get();
        const std::string name = "t.pool" + std::to_string(i);
        // Only indexes N, N + 4 and so on are empty here, 625 of the 5000; the other dropped
        // states were made again under the same names.
        if (!st) {
            EXPECT_EQ(find_name(name.c_str()), nullptr) << name;
            continue;
        }
        ASSERT_EQ(find_name(name.c_str()), st) << name;
        EXPECT_STREQ(st->name(), name.c_str());
        EXPECT_EQ(st->type(), SIGNAL);
        EXPECT_EQ(st->width(), 32);
        uint32_t w = 0;
        ASSERT_EQ(st->read(&w), 1);
        EXPECT_EQ(w, static_cast<uint32_t>(i) * 7u + 1u) << name;
        rooms.push_back(st);
    }
    // Once sorted by address, neighbours at least sizeof(State) apart prove that no two states
    // overlap, without comparing all pairs.
    std::sort(rooms.begin(), rooms.end());
    for (size_t i = 1; i < rooms.size(); ++i)
        EXPECT_GE(reinterpret_cast<const char*>(rooms[i]) - reinterpret_cast<const char*>(rooms[i - 1]),
                  static_cast<std::ptrdiff_t>(sizeof(State)));
    states.clear();
    EXPECT_EQ(find_name("t.pool1"), nullptr);
}

TEST_F(StateTest, NullNameRegistersNothing)
{
    uint32_t word = 0;
    // The fixture's Schedule has registered states of its own, so the check is against an earlier
    // count, not a fixed number.
    int32_t before = State::permanent_state_count();
    State s(nullptr, SIGNAL, 32, &word);
    EXPECT_EQ(out.find("NULL name specified when name was expected.\n") != std::string::npos, true);
    EXPECT_EQ(State::permanent_state_count(), before);
}

TEST_F(StateTest, UnexpectedKindsAreReported)
{
    uint32_t word = 0;
    // The kind decides which constructor applies: a FIFO is made with a width in the other tests,
    // and the form without one reports it.
    State a("t.a", FIFO, &word);
    EXPECT_NE(out.find("Unexpected state type in State::State( char *name, STATE_TYPE type, void "
                       "*ptr )\n"),
              std::string::npos);
    out.clear();
    State b("t.b", VERILOG_SIGNAL, 8, &word);
    EXPECT_NE(out.find("Unexpected state type in State::State( char *name, STATE_TYPE type, int "
                       "state_width, void *ptr )\n"),
              std::string::npos);
}

TEST_F(StateTest, WideSignalNeedsWriteAbove32Bits)
{
    Data d(64);
    State s("t.wide", WIDE_SIGNAL, 64, &d);
    // write_int carries one 32-bit word, so it refuses a 64-bit state instead of writing half of
    // it; write takes both words.
    EXPECT_EQ(s.write_int(3), 0);
    EXPECT_NE(out.find("\"t.wide\" bit width > 32 bits ==> must use State::write() to write this "
                       "value.\n"),
              std::string::npos);
    const uint32_t words[2] = {0x11111111u, 0x22222222u};
    EXPECT_EQ(s.write(words), 1);
    uint32_t back[2] = {0, 0};
    EXPECT_EQ(s.read(back), 1);
    EXPECT_EQ(back[0], 0x11111111u);
    EXPECT_EQ(back[1], 0x22222222u);
}

TEST_F(StateTest, FifoReadsByPositionAndSlot)
{
    Test_fifo fifo(4);
    State s("t.fifo", FIFO, 32, &fifo);
    fifo.push(10);
    fifo.push(20);
    uint32_t w = 0;
    int status = 9;
    // Negative indexes from -3 down count from the oldest entry: the position is -3 - index, so -3
    // is entry 0 and -4 is entry 1. Indexes from 0 up are ring slots.
    EXPECT_EQ(s.read(&w, -3, &status), 1);
    EXPECT_EQ(w, 10u);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(s.read(&w, -4), 1);
    EXPECT_EQ(w, 20u);
    // One past the fill level: not valid.
    EXPECT_EQ(s.read(&w, -3 - 2, &status), -1);
    EXPECT_EQ(status, 1);
    out.clear();
    EXPECT_EQ(s.read(&w, -3 - 2), 0);
    EXPECT_EQ(out, "");
    // Ring slots: outside the capacity silent, unoccupied reported.
    EXPECT_EQ(s.read(&w, 4), 0);
    EXPECT_EQ(out, "");
    // Slot 0 is within the ring but empty, because the two entries sit in slots 1 and 2.
    EXPECT_EQ(s.read(&w, 0), 0);
    EXPECT_MSG("Read of fifo, t.fifo[ 0 ] returns uninitialized data\n");
    EXPECT_EQ(s.read(&w, 1), 1);
    EXPECT_EQ(w, 10u);
}

TEST_F(StateTest, ArrayReadOfInvalidElement)
{
    Test_array arr(4);
    State s("t.arr", ARRAY, 32, &arr);
    uint32_t w = 0;
    EXPECT_EQ(s.read(&w, 2), 0);
    EXPECT_MSG("Read of t.arr[ 2 ] returns uninitialized data\n");
    out.clear();
    int status = 0;
    // A status pointer turns the miss into a return of -1 and a status of 1, and the message is
    // left out.
    EXPECT_EQ(s.read(&w, 2, &status), -1);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "");
    const uint32_t v = 0xABCD;
    EXPECT_EQ(s.write(&v, 2), 1);
    EXPECT_EQ(s.read(&w, 2, &status), 1);
    EXPECT_EQ(w, 0xABCDu);
    EXPECT_EQ(s.array_size(), 4);
    EXPECT_EQ(s.array_len(), 4);
    EXPECT_EQ(s.array_ptr(9), nullptr);
}

TEST_F(StateTest, NullWordsAndUnreadableKinds)
{
    uint32_t word = 0;
    State s("t.s", SIGNAL, 32, &word);
    EXPECT_EQ(s.read(nullptr), 0);
    EXPECT_MSG("NULL pointer passed to State::read() function.\n");
    out.clear();
    char* text = nullptr;
    State p("t.p", STRING_POINTER, &text);
    uint32_t w;
    EXPECT_EQ(p.read(&w), 0);
    EXPECT_MSG("Cannot read from state:  t.p\n");
    out.clear();
    EXPECT_EQ(p.write_int(1), 0);
    EXPECT_MSG("Cannot write to state:  t.p\n");
    out.clear();
    EXPECT_EQ(s.array_size(), -1);
    EXPECT_MSG("Illegal state type called function State::array_ptr()\n");
}

TEST_F(StateTest, DescriptionsAndElementNames)
{
    uint32_t word = 0;
    Test_delay delay;
    State d("t.delay", DELAY_ELEMENT, 8, &delay);
    EXPECT_STREQ(d.description(), "8-bit delay element;  3 cycle delay");
    State r("t.reg", REGISTER, 12, &word);
    EXPECT_STREQ(r.description(), "12-bit register");
    // An index of -1 means the state as a whole, so no subscript is added.
    EXPECT_STREQ(r.element_name(-1), "t.reg");
    EXPECT_STREQ(r.element_name(3), "t.reg[ 3 ]");
}

TEST_F(StateTest, AssignCopiesIntoDestination)
{
    uint32_t a = 0, b = 0;
    State src("t.src", SIGNAL, 32, &a);
    State dst("t.dst", REGISTER, 32, &b);
    a = 42;
    EXPECT_EQ(src.assign(&dst), 1);
    EXPECT_EQ(b, 42u);
    // A narrow bit vector widens into a wide one with zeros above.
    Data narrow(32), wide(64);
    // A Data keeps its contents when a State is made over it, unlike a plain signal word, so it
    // can be filled first. The ones in the upper word show that widening really writes zeros
    // there.
    narrow.raw_words()[0] = 5;
    wide.raw_words()[1] = 0xFFFFFFFFu;
    State n("t.narrow", WIDE_SIGNAL, 32, &narrow);
    State w("t.wide", WIDE_SIGNAL, 64, &wide);
    EXPECT_EQ(n.assign(&w), 1);
    EXPECT_EQ(wide.raw_words()[0], 5u);
    EXPECT_EQ(wide.raw_words()[1], 0u);
    Test_array arr(2);
    State x("t.arr", ARRAY, 32, &arr);
    EXPECT_EQ(x.assign(&dst), 0);
    EXPECT_MSG("t.arr is an unsupported state for State::assign()\n");
}

TEST_F(StateTest, PermanentStatesCannotBeRemoved)
{
    uint32_t word = 0;
    auto* s = new State("t.perm", SIGNAL, 32, &word);
    // Refusal leaves the state registered and readable; the plain delete below is not subject to
    // this check.
    EXPECT_EQ(State::remove(s), 0);
    EXPECT_MSG("Attempted to delete a permanent state element:  t.perm\n");
    EXPECT_EQ(find_name("t.perm"), s);
    word = 9;
    uint32_t w = 0;
    EXPECT_EQ(s->read(&w), 1);
    EXPECT_EQ(w, 9u);
    delete s;  // the owner's teardown
    EXPECT_EQ(find_name("t.perm"), nullptr);
}

TEST_F(StateTest, UserStatesAreCountedAndOwnTheirObjects)
{
    int32_t before = State::user_state_count();
    // The State takes over the new object: removing the state deletes it too, which
    // objects_deleted shows.
    auto* s = new State("t.var", USER_DEFINED_VARIABLE, 32, new Test_user_object);
    EXPECT_FALSE(s->is_permanent());
    EXPECT_EQ(State::user_state_count(), before + 1);
    uint32_t w = 1;
    EXPECT_EQ(s->read(&w), 1);
    EXPECT_EQ(w, 0u);  // construction stores 0
    EXPECT_EQ(State::remove(s), 1);
    EXPECT_EQ(State::user_state_count(), before);
    EXPECT_EQ(objects_deleted, 1);
}

TEST_F(StateTest, ResetAllStateWithAndWithoutPreservation)
{
    uint32_t word = 77;
    State sig("t.sig", SIGNAL, 32, &word);
    // The constructor cleared the word, so it is set again to give the reset something to clear.
    word = 77;
    Test_fifo fifo(4);
    State f("t.fifo", FIFO, 32, &fifo);
    fifo.push(1);
    auto* imported = new Test_user_object;
    imported->is_imported = true;
    new State("t.imported", USER_DEFINED_C_FUNCTION, imported);
    auto* running = new Test_user_object;
    running->is_executing = true;
    new State("t.running", USER_DEFINED_C_FUNCTION, running);

    auto make_user_objects = [] {
        new State("t.v", USER_DEFINED_VARIABLE, 32, new Test_user_object);
        new State("t.st", STRUCT, new Test_user_object);
        new State("t.m", MACRO, new Test_user_object);
        new State("t.fn", USER_DEFINED_C_FUNCTION, new Test_user_object);
        new State("t.w", WATCH, new Test_user_object);
        new State("t.ureg", UCODE_REGISTER, new Test_user_object);
    };
    make_user_objects();
    schedule->core_clk_period = 99;

    // With 1, variables, structs, macros and functions are kept, while watches and ucode registers
    // are deleted. Model storage and the Schedule's settings are still reset.
    State::reset_all_state(1);
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(fifo.fill, 0);
    EXPECT_EQ(schedule->core_clk_period, 6u);
    for (const char* kept : {"t.v", "t.st", "t.m", "t.fn", "t.imported", "t.running"})
        EXPECT_NE(find_name(kept), nullptr) << kept;
    for (const char* gone : {"t.w", "t.ureg"})
        EXPECT_EQ(find_name(gone), nullptr) << gone;

    // With 0 the kept kinds go as well, except imported and executing functions; for the executing
    // one a message gives the reason.
    State::reset_all_state(0);
    for (const char* gone : {"t.v", "t.st", "t.m", "t.fn"})
        EXPECT_EQ(find_name(gone), nullptr) << gone;
    EXPECT_NE(find_name("t.imported"), nullptr);
    EXPECT_NE(find_name("t.running"), nullptr);
    EXPECT_NE(out.find("Attempted deletion of function, \"t.running\" failed during a "
                       "\"sim_reset\" command because the function was currently being "
                       "executed.\n"),
              std::string::npos);
    delete find_name("t.imported");
    // running points to the object the state owns, so it must be used before the removal deletes
    // that object.
    running->is_executing = false;
    State::remove(static_cast<State*>(find_name("t.running")));
}

TEST_F(StateTest, ResetAllStateDefinesTransactorMacro)
{
    std::vector<std::string> lines;
    // The hook's lambda has no captures, so it reaches the local vector through this static
    // pointer.
    static std::vector<std::string>* seen;
    seen = &lines;
    kernel_hooks.execute_line = [](const char* line) {
        seen->push_back(line);
        return 1;
    };
    State::reset_all_state(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "#define __transactor 1");
    // A state with this name now exists and macros survive a reset with 1, so the define line is
    // not run a second time.
    auto* macro = new State("__transactor", MACRO, new Test_user_object);
    State::reset_all_state(1);
    EXPECT_EQ(lines.size(), 1u);
    State::remove(macro);
}

// A struct type's deletion takes its members with it; the reset then
// skips those members rather than delete them again.
class Owning_object : public Test_user_object {
public:
    ~Owning_object() override
    {
        for (const char* member : {"t.s.a", "t.s.b"})
            delete find_name(member);
    }
};

TEST_F(StateTest, ResetSkipsStatesAnEarlierDeletionTook)
{
    int before = objects_deleted;
    new State("t.s.a", USER_DEFINED_VARIABLE, 32, new Test_user_object);
    new State("t.s.b", USER_DEFINED_VARIABLE, 32, new Test_user_object);
    new State("t.s", STRUCT, new Owning_object);  // listed before its members
    new State("t.t", USER_DEFINED_VARIABLE, 32, new Test_user_object);
    State::reset_all_state(0);
    for (const char* gone : {"t.s", "t.s.a", "t.s.b", "t.t"})
        EXPECT_EQ(find_name(gone), nullptr) << gone;
    // Two members, the struct's object and t.t make 4; a member deleted twice would raise the
    // count.
    EXPECT_EQ(objects_deleted - before, 4);
}

TEST_F(StateTest, ExcludedStatesSurviveReset)
{
    uint32_t word = 0;
    State s("t.host", SIGNAL, 32, &word);
    s.set_flags(State::EXCLUDED);
    // Set after construction cleared it; the flag alone keeps the 3 through the reset.
    word = 3;
    State::reset_all_state(1);
    EXPECT_EQ(word, 3u);
}

TEST_F(StateTest, StateMuxBindsOnlyPermanentStates)
{
    State_mux mux;
    EXPECT_EQ(mux.init(nullptr), 0);
    EXPECT_MSG("NULL name passed to State_mux::init()\n");
    out.clear();
    EXPECT_EQ(mux.init("t.none"), 0);
    EXPECT_MSG("State \"t.none\" not found in State_mux::init()\n");
    out.clear();
    auto* user = new State("t.var", USER_DEFINED_VARIABLE, 32, new Test_user_object);
    // User states can be removed during a run, which would leave a mux pointing at a deleted
    // state; init refuses them and stays unbound.
    EXPECT_EQ(mux.init("t.var"), 0);
    EXPECT_MSG("State \"t.var\" cannot be associated to a State_mux because it is not a "
               "permanent state.\n");
    EXPECT_EQ(mux.state(), nullptr);
    State::remove(user);

    uint32_t word = 0;
    State s("t.reg", REGISTER, 32, &word);
    ASSERT_EQ(mux.init("t.reg"), 1);
    EXPECT_EQ(mux.write(0x1234), 1);
    EXPECT_EQ(mux.read(), 0x1234u);
    EXPECT_EQ(mux.object_ptr(), &word);
}

TEST_F(StateTest, StateMuxComparesReportMiscompares)
{
    uint32_t word = 0;
    State s("t.reg", REGISTER, 32, &word);
    State_mux mux;
    ASSERT_EQ(mux.init("t.reg"), 1);
    word = 0x55;
    EXPECT_EQ(mux.compare("fbox/ctx 1/2", 0x55), 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(mux.compare("fbox/ctx 1/2", 0x56), 0);
    EXPECT_NE(out.find("Miscompare associated with fbox/ctx 1/2 in t.reg:  expected value = "
                       "00000056;  observed value = 00000055\n"),
              std::string::npos);
    // One match and one mismatch so far; only the mismatch counts.
    EXPECT_EQ(schedule->num_miscompares, 1u);
    out.clear();
    // The mask 0xFF cuts this down to F5, which differs from the stored 55. Further on, 0x155
    // becomes 55 and matches, although its bit 8 is set.
    uint32_t expected = 0x1F5;
    EXPECT_EQ(mux.compare_at_array_index("ctx", 0, &expected, nullptr, 0xFF), 0);
    EXPECT_NE(out.find("for ctx;  t.reg[ 0x0 ]:  expected value = 000000F5;  observed value = "
                       "00000055\n"),
              std::string::npos);
    expected = 0x155;
    EXPECT_EQ(mux.compare_at_array_index("ctx", 0, &expected, nullptr, 0xFF), 1);
}

TEST_F(StateTest, CompareContextText)
{
    EXPECT_EQ(compare_context_text(6), "fbox/ctx 1/2");
    schedule->amba_uword_count = 12;
    // For -1 the text comes from the Schedule's amba_uword_count instead of a context number.
    EXPECT_EQ(compare_context_text(-1), "\"amba uword\" 12");
}

}  // namespace
