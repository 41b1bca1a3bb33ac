// Handles: counting, release, stale use, never-reused numbers, element
// rules, growth, wildcard names and what a deleted state does to them.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kernel/names.h"
#include "kernel/state/array.h"
#include "kernel/state/fifo.h"
#include "tests/kernel/dira_fixture.h"

namespace {

using DiraHandles = DiraTest;

// One state and index share one handle with a reference count, so two requests need two deletes.
// After the first delete the handle still reads; after the second its number is stale, a read
// returns 0 with a message, and a third delete returns 0 as well.
TEST_F(DiraHandles, SameStateTwiceSharesTheHandleUntilTheLastRelease)
{
    DIRA_HANDLE h = DIRA_get_handle("sim.core_clk_period", -1);
    ASSERT_GE(h, 0);
    EXPECT_EQ(DIRA_get_handle("sim.core_clk_period", -1), h);
    EXPECT_EQ(table().reference_count(h), 2);

    EXPECT_EQ(DIRA_delete_handle(h), 1);
    uint32_t w = 0;
    EXPECT_EQ(DIRA_get_state_value(h, &w), 1);  // one reference left
    EXPECT_EQ(w, 6u);

    EXPECT_EQ(DIRA_delete_handle(h), 1);
    // Drops what earlier calls printed, so the search below sees only the message of the next
    // read.
    take();
    EXPECT_EQ(DIRA_get_state_value(h, &w), 0);
    EXPECT_NE(take().find("Stale handle value, " + std::to_string(h) + ", specified.\n"), std::string::npos);
    EXPECT_EQ(DIRA_delete_handle(h), 0);
}

TEST_F(DiraHandles, StaleHandlesAreSilentInGuiMode)
{
    DIRA_HANDLE h = DIRA_get_handle("sim.halt", -1);
    ASSERT_GE(h, 0);
    DIRA_delete_handle(h);
    EXPECT_EQ(DIRA_get_gui_mode(), 0);
    // This name works as a switch, not as a state: the call returns -1 and yet turns GUI mode from
    // 0 to 1.
    EXPECT_EQ(DIRA_get_handle("__gui__", -1), -1);
    EXPECT_EQ(DIRA_get_gui_mode(), 1);
    take();
    uint32_t w = 0;
    EXPECT_EQ(DIRA_get_state_value(h, &w), 0);
    // Only the message is suppressed; the read of the stale handle still fails with 0.
    EXPECT_EQ(take(), "");
    // A number never issued is still reported.
    EXPECT_EQ(DIRA_get_state_value(h + 100, &w), 0);
    EXPECT_NE(take().find("Invalid handle value, " + std::to_string(h + 100) + ", specified.\n"),
              std::string::npos);
}

// A handle number and the entry slot behind it are separate things: slots are recycled, numbers
// only go up, so an old number cannot come to mean another state.
TEST_F(DiraHandles, NumbersAreNeverReusedWhileEntrySlotsAre)
{
    const char* names[] = {"sim.time", "sim.halt", "sim.silent", "sim.error_count"};
    std::vector<DIRA_HANDLE> h;
    for (const char* n : names)
        h.push_back(DIRA_get_handle(n, -1));
    // Numbering starts at 0 because SetUp made a new Schedule, and with it a new table, for this
    // test.
    EXPECT_EQ(h, (std::vector<DIRA_HANDLE>{0, 1, 2, 3}));

    // Entries 2 and 3 are still live behind entry 1, so its slot stays as a hole: 3 in use, 1
    // hole.
    DIRA_delete_handle(h[1]);  // a hole among the entries
    EXPECT_EQ(table().entries_in_use(), 3);
    EXPECT_EQ(table().entry_holes(), 1);
    // Entry 3 is at the end, so releasing it adds no hole; the one counted is still that of entry
    // 1.
    DIRA_delete_handle(h[3]);  // the last live entry: no hole
    EXPECT_EQ(table().entries_in_use(), 2);
    EXPECT_EQ(table().entry_holes(), 1);

    // The new handle takes the hole's entry slot but a fresh number.
    EXPECT_EQ(DIRA_get_handle("sim.num_miscompares", -1), 4);
    EXPECT_EQ(table().entry_holes(), 0);
    // sim.halt had number 1 before its release and now gets 5, not its old number.
    EXPECT_EQ(DIRA_get_handle("sim.halt", -1), 5);
    uint32_t w = 0;
    EXPECT_EQ(DIRA_get_state_value(4, &w), 1);
    EXPECT_EQ(DIRA_get_state_value(0, &w), 1);
}

// Index -1 asks for the whole state and is the only index a scalar accepts. An 8-element array
// takes 0 to 7 and a 4-entry FIFO 0 to 3. The FIFO form accepts only FIFOs and has no whole-state
// form, so -1 fails there.
TEST_F(DiraHandles, ElementRulesPerKind)
{
    Array array("t.array", 8, 32, ARRAY);
    Fifo fifo("t.fifo", 32, 4);
    struct Case {
        const char* name;
        int index;
        bool fifo_form;
        bool ok;
    } cases[] = {
        {"sim.time", -1, false, true}, {"sim.time", 0, false, false}, {"t.array", -1, false, true},
        {"t.array", 0, false, true},   {"t.array", 7, false, true},   {"t.array", 8, false, false},
        {"t.array", -2, false, false}, {"t.fifo", -1, false, true},   {"t.fifo", 3, false, true},
        {"t.fifo", 4, false, false},   {"t.fifo", 0, true, true},     {"t.fifo", 3, true, true},
        {"t.fifo", 4, true, false},    {"t.fifo", -1, true, false},   {"t.array", 0, true, false},
        {"no.such", -1, false, false}, {nullptr, -1, false, false},   {nullptr, 0, true, false},
    };
    for (const Case& c : cases) {
        DIRA_HANDLE h =
            c.fifo_form ? DIRA_get_fifo_handle(c.name, c.index) : DIRA_get_handle(c.name, c.index);
        // A null name is replaced for the failure text, since streaming a null char pointer is
        // undefined.
        EXPECT_EQ(h >= 0, c.ok) << (c.name ? c.name : "(null)") << " " << c.index << " " << c.fifo_form;
    }
    // The whole array, an element and a FIFO entry are distinct handles.
    EXPECT_NE(DIRA_get_handle("t.array", -1), DIRA_get_handle("t.array", 0));
    // Index 0 means ring slot 0 in the first form and the oldest entry in the second.
    EXPECT_NE(DIRA_get_handle("t.fifo", 0), DIRA_get_fifo_handle("t.fifo", 0));
}

// Each index of one array counts as a separate handle, so a single 600-element array is enough to
// obtain 501 of them.
TEST_F(DiraHandles, The501stHandleGrowsBothTablesAndKeepsTheOthers)
{
    Array array("t.big", 600, 32, ARRAY);
    // Element i holds 3 * i, so a handle that pointed at the wrong element after the growth would
    // show it: handle 500 must read 1500.
    for (int i = 0; i < 600; ++i)
        array.write_lw(i, static_cast<uint32_t>(i * 3));
    std::vector<DIRA_HANDLE> h;
    for (int i = 0; i < 501; ++i)
        h.push_back(DIRA_get_handle("t.big", i));
    EXPECT_EQ(h.back(), 500);
    EXPECT_EQ(table().entry_capacity(), 1000);
    EXPECT_EQ(table().handle_capacity(), 1000);
    for (int i = 0; i < 501; ++i) {
        uint32_t w = 0;
        ASSERT_EQ(DIRA_get_state_value(h[static_cast<size_t>(i)], &w), 1) << i;
        EXPECT_EQ(w, static_cast<uint32_t>(i * 3));
    }
}

// The sign of the array size tells the kinds apart: -1 for a scalar, the length for an array (5),
// the negated capacity for a FIFO (6 entries give -6).
TEST_F(DiraHandles, StateInfoGivesNameWidthAndArraySize)
{
    Array array("t.array64", 5, 64, ARRAY);
    Fifo fifo("t.fifo100", 100, 6);
    struct Case {
        const char* name;
        int width;
        int array_size;
    } cases[] = {{"sim.halt", 1, -1}, {"t.array64", 64, 5}, {"t.fifo100", 100, -6}};
    for (const Case& c : cases) {
        DIRA_HANDLE h = DIRA_get_handle(c.name, -1);
        char name[64];
        int width = 0, size = 0;
        ASSERT_EQ(DIRA_get_state_info(h, name, sizeof name, &width, &size), 1) << c.name;
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(width, c.width) << c.name;
        EXPECT_EQ(size, c.array_size) << c.name;
    }
    // Null outputs are allowed; a name that does not fit is cut and told.
    DIRA_HANDLE h = DIRA_get_handle("t.array64", 2);
    EXPECT_EQ(DIRA_get_state_info(h, nullptr, 0, nullptr, nullptr), 1);
    char small[5];
    // The fill leaves no zero byte in the buffer, so the terminator found below must come from the
    // call. Five bytes hold "t.ar" and that terminator.
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(DIRA_get_state_info(h, small, sizeof small, nullptr, nullptr), -1);
    EXPECT_STREQ(small, "t.ar");
}

// Names come in alphabetical order, not in order of creation: w.delta is made last but found
// before w.gamma. A null pattern continues the current search.
TEST_F(DiraHandles, WildcardSearchWalksMatchesAndSurvivesSmallBuffersAndDeletion)
{
    uint32_t words[4] = {};
    auto a = std::make_unique<State>("w.alpha", SIGNAL, 32, static_cast<void*>(&words[0]));
    auto b = std::make_unique<State>("w.beta_is_long", SIGNAL, 32, static_cast<void*>(&words[1]));
    auto c = std::make_unique<State>("w.gamma", SIGNAL, 32, static_cast<void*>(&words[2]));
    auto d = std::make_unique<State>("w.delta", SIGNAL, 32, static_cast<void*>(&words[3]));
    char buf[32];

    EXPECT_EQ(DIRA_find_wildcard_state_name("w.*", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "w.alpha");
    // Too small: -1, and the search moves past that name.
    char tiny[1];
    // One byte has room for the terminator only. The name skipped here is w.beta_is_long, and the
    // next call does not offer it again.
    EXPECT_EQ(DIRA_find_wildcard_state_name(nullptr, tiny, sizeof tiny), -1);
    EXPECT_STREQ(tiny, "");
    EXPECT_EQ(DIRA_find_wildcard_state_name(nullptr, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "w.delta");
    // The name given last goes away; the search goes on after its place.
    d.reset();
    EXPECT_EQ(DIRA_find_wildcard_state_name(nullptr, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "w.gamma");
    EXPECT_EQ(DIRA_find_wildcard_state_name(nullptr, buf, sizeof buf), 0);
    // A finished search stays finished: further calls return 0 and do not wrap round to the first
    // match.
    EXPECT_EQ(DIRA_find_wildcard_state_name(nullptr, buf, sizeof buf), 0);

    // A new pattern starts again; a plain name matches only itself.
    EXPECT_EQ(DIRA_find_wildcard_state_name("w.gamma", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "w.gamma");
    EXPECT_EQ(DIRA_find_wildcard_state_name(nullptr, buf, sizeof buf), 0);
    EXPECT_EQ(DIRA_find_wildcard_state_name("*_is_*", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "w.beta_is_long");
}

// Filled by on_deleted. The array keeps the first eight handles while the count goes on past them;
// both outlive a test, so each test using them sets the count to 0 first.
int deleted_seen[8];
int deleted_count = 0;
void on_deleted(int h)
{
    if (deleted_count < 8)
        deleted_seen[deleted_count] = h;
    ++deleted_count;
}
int cancels = 0;
int on_cancel(DIRA_HANDLE, void*)
{
    ++cancels;
    return 1;
}
int on_change(DIRA_HANDLE, void*)
{
    return 1;
}

// Deleting a state releases its handles whatever their reference counts. Four requests made three
// handles, as the last two share one, so the host hears of three deletions.
TEST_F(DiraHandles, DeletingAStateCancelsAndReleasesEveryHandleOfIt)
{
    deleted_count = 0;
    cancels = 0;
    DIRA_Define_Callback_Handle_Deleted(on_deleted);
    auto fifo = std::make_unique<Fifo>("t.gone", 32, 4);
    DIRA_HANDLE whole = DIRA_get_handle("t.gone", -1);
    DIRA_HANDLE slot = DIRA_get_handle("t.gone", 1);
    DIRA_HANDLE oldest = DIRA_get_fifo_handle("t.gone", 0);
    DIRA_get_fifo_handle("t.gone", 0);  // a second reference
    ASSERT_EQ(DIRA_Define_Cancel_Callback_State_Transition(oldest, on_cancel), 1);
    ASSERT_EQ(DIRA_Define_Callback_State_Transition(oldest, 0, on_change, nullptr), 1);
    EXPECT_EQ(table().transition_count(), 1);

    // This one destruction sets off everything checked below: the cancel callback for the single
    // transition, the deletion reports and the emptying of the table.
    fifo.reset();
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(deleted_count, 3);
    EXPECT_EQ(table().transition_count(), 0);
    EXPECT_EQ(table().entries_in_use(), 0);
    for (DIRA_HANDLE h : {whole, slot, oldest})
        EXPECT_EQ(table().lookup(h), nullptr) << h;
    // With no transition left, the hook that runs the state callbacks is taken out again.
    EXPECT_EQ(kernel_hooks.run_state_callbacks, nullptr);
}

// The traces and the script layer hear of a deleted state through the same
// hook; a table made after they installed theirs must pass it on, not take
// it over.
std::vector<const State*> heard_deleted;
// Plays the part of a listener installed earlier. It stores the pointer and does not look into the
// state, which is being deleted.
void hear_deleted(State* s)
{
    heard_deleted.push_back(s);
}

TEST_F(DiraHandles, DeletedStateIsPassedOnToTheHookInstalledBefore)
{
    // The order matters: the fixture's Schedule goes first, then the hook is set, and only then is
    // a new Schedule made, so that its table finds the hook already there.
    schedule.reset();
    kernel_hooks.state_deleted = hear_deleted;
    schedule = std::make_unique<Schedule>();
    // SetUp gave this callback to the old Schedule, so the new one needs it again for take() to
    // work.
    schedule->callbacks.output_message = [](const char* t) { output() += t; };
    heard_deleted.clear();
    auto fifo = std::make_unique<Fifo>("t.heard", 32, 4);
    // Fetched while the state exists; after the deletion the pointer is only compared.
    const State* gone = dynamic_cast<const State*>(find_name("t.heard"));
    ASSERT_NE(gone, nullptr);
    DIRA_HANDLE h = DIRA_get_handle("t.heard", -1);
    fifo.reset();
    EXPECT_EQ(heard_deleted, std::vector<const State*>{gone});
    EXPECT_EQ(table().lookup(h), nullptr);
    EXPECT_EQ(table().entries_in_use(), 0);
}

// The callback belongs to the release of the handle, not to each delete call: going from 2
// references to 1 is silent, going to 0 reports the number once. Registering null removes the
// callback.
TEST_F(DiraHandles, ReleasingTheLastReferenceTellsTheHost)
{
    deleted_count = 0;
    DIRA_Define_Callback_Handle_Deleted(on_deleted);
    DIRA_HANDLE h = DIRA_get_handle("sim.time", -1);
    DIRA_get_handle("sim.time", -1);
    DIRA_delete_handle(h);
    EXPECT_EQ(deleted_count, 0);
    DIRA_delete_handle(h);
    ASSERT_EQ(deleted_count, 1);
    EXPECT_EQ(deleted_seen[0], h);
    DIRA_Define_Callback_Handle_Deleted(nullptr);
    EXPECT_EQ(schedule->callbacks.handle_deleted, nullptr);
}

// A plain TEST without the fixture, so no Schedule exists. The entries then return their own
// failure values: -1 for handles and the clock cycle, 0 for the others.
TEST(DiraWithoutSimulator, EntriesFailWithoutATopObject)
{
    // A Schedule left over from another test would make the checks below meaningless, so the test
    // stops here in that case.
    ASSERT_EQ(sched, nullptr);
    uint32_t w = 0;
    char buf[8];
    EXPECT_EQ(DIRA_get_handle("sim.time", -1), -1);
    EXPECT_EQ(DIRA_get_handle("__gui__", -1), -1);
    EXPECT_EQ(DIRA_get_state_value(0, &w), 0);
    EXPECT_EQ(DIRA_delete_handle(0), 0);
    EXPECT_EQ(DIRA_find_wildcard_state_name("*", buf, sizeof buf), 0);
    EXPECT_EQ(DIRA_Define_Callback_Init_Sim(nullptr), 0);
    EXPECT_EQ(DIRA_clock_cycle(0), -1);
    EXPECT_EQ(DIRA_stop_execution(), 0);
    EXPECT_EQ(DIRA_get_gui_mode(), 0);
    EXPECT_EQ(DIRA_get_chip_id(), 0u);
}

}  // namespace
