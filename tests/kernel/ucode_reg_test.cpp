/*
 * Exercises named register views and breakpoint lists against a fake engine. Register views are
 * created by the engine's prefix, looked up again by state name, and written through both the view
 * and its state, with the engine's register file read back to show where the word is kept. The
 * breakpoint tests drive a microstore's two lists and record host callbacks in a static log. Both
 * halves also send their objects through a temporary save file, which must be rewound between
 * saving and restoring.
 */
#include "kernel/ucode/ucode_reg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_engine.h"
#include "kernel/ucode/ucode.h"
#include "kinds_capture.h"

namespace {

// Collects addresses in link order, without sorting, so that a comparison with the result also
// checks the order the list itself keeps.
std::vector<int> addresses(const Break_pt& head)
{
    std::vector<int> out;
    for (Break_pt* b = head.first(); b; b = b->next)
        out.push_back(b->address);
    return out;
}

// The callback is a plain function pointer, so the log has to be static. It outlives a test and
// must be cleared before use. Entries read chip/fbox/address/mask, as in "chipA/2/20/0".
struct Host_log {
    static inline std::vector<std::string> calls;
    static void on_breakpoint(const char* chip, int fbox, int uaddr, int mask)
    {
        calls.push_back(std::string(chip) + "/" + std::to_string(fbox) + "/" + std::to_string(uaddr) + "/" +
                        std::to_string(mask));
    }
};

TEST(UcodeReg, NamesNumbersAndFields)
{
    Kinds_capture cap;
    Fake_engine e("r1.f0.");
    // A relative register combines operand and context: operand 5 in context 2 gives 5 + 2 * 16 =
    // 37, and the context ends the state name. Absolute registers pass context -1 and get no such
    // suffix; operand 0x47 gives number 7. Transfer registers add _rd or _wr, so the two views of
    // "x" don't collide.
    struct Case {
        const char* name;
        int operand, relative, type, context;
        const char* state;
        int number;
    } cases[] = {
        {"count", 5, 1, Ucode_reg::GPR_A, 2, "r1.f0.reg.count_2", 37},
        {"flag", 0x47, 0, Ucode_reg::GPR_B, -1, "r1.f0.reg.flag", 7},
        {"x", 0x83, 0, Ucode_reg::SRAM_RD, -1, "r1.f0.reg.x_rd", 3},
        {"x", 0x83, 0, Ucode_reg::SRAM_WR, -1, "r1.f0.reg.x_wr", 3},
        {"d", 0x2A, 1, Ucode_reg::SDRAM_WR, 1, "r1.f0.reg.d_wr_1", 26},
    };
    for (const Case& c : cases) {
        Ucode_reg* r = Ucode_reg::create(c.name, c.operand, c.relative, c.type, &e, c.context);
        ASSERT_NE(r, nullptr) << c.state;
        EXPECT_EQ(find_name(c.state), r->state()) << c.state;
        EXPECT_EQ(r->number(), c.number) << c.state;
    }
    // Type 2 is not a known register type: creation reports it and returns null instead of a
    // half-built view.
    EXPECT_EQ(Ucode_reg::create("bad", 1, 0, 2, &e, -1), nullptr);
    EXPECT_TRUE(cap.saw("Unexpected reg_type found in Ucode_reg constructor.\n"));

    auto* count = static_cast<State*>(find_name("r1.f0.reg.count_2"))->object_as<Ucode_reg>();
    EXPECT_STREQ(count->describe(), "r1.f0.gpr_a[37] relative");
    // A high bit of -1 writes the whole word. The next write then replaces only bits 7 to 4,
    // turning the low byte 0x78 into 0xF8 and leaving the rest alone.
    count->write_field(0x12345678, -1, 0);
    count->write_field(0xF, 7, 4);
    EXPECT_EQ(count->read_field(31, 0), 0x123456F8u);
    EXPECT_EQ(count->read_field(15, 8), 0x56u);
    // Through the state, by the microcode's name; the word lives in the file.
    State* s = count->state();
    EXPECT_EQ(s->write_int(0x0BADF00D), 1);
    int status = 0;
    EXPECT_EQ(e.register_file(0)->read_lw(37, &status), 0x0BADF00Du);
    EXPECT_STREQ(s->description(), "r1.f0.gpr_a[37] relative");

    Temp_file t;
    ASSERT_EQ(count->save_state(t.get()), 1);
    t.rewind();
    // The restored view finds the same register file again and reads the live word from it. It is
    // a separate object from the one the state already shows, so the test deletes it itself.
    Ucode_reg* back = Ucode_reg::rest_state(t.get(), s);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->reg_file(), e.register_file(0));
    EXPECT_EQ(back->number(), 37);
    EXPECT_EQ(back->relative(), 1);
    EXPECT_EQ(back->read_field(31, 0), 0x0BADF00Du);
    delete back;
}

// Views outlive neither the register file they show: an engine that goes
// takes the views a listing or a restore made of its files with it, and
// leaves the views of other files alone.
TEST(UcodeReg, ViewsOfAFileGoWithIt)
{
    Kinds_capture cap;
    Fake_engine e("r3.f0.");
    // The two contexts give two views, a_0 and a_1, on one register file; both have to go when
    // that file's views are dropped.
    ASSERT_NE(Ucode_reg::create("a", 5, 1, Ucode_reg::GPR_A, &e, 0), nullptr);
    ASSERT_NE(Ucode_reg::create("a", 5, 1, Ucode_reg::GPR_A, &e, 1), nullptr);
    Ucode_reg* kept = Ucode_reg::create("b", 0x47, 0, Ucode_reg::GPR_B, &e, -1);
    ASSERT_NE(kept, nullptr);
    // A view made from a save record, owned by the state made for it.
    Temp_file t;
    ASSERT_EQ(static_cast<State*>(find_name("r3.f0.reg.a_0"))->object_as<Ucode_reg>()->save_state(t.get()),
              1);
    t.rewind();
    Ucode_reg* restored = Ucode_reg::rest_state(t.get(), nullptr);
    ASSERT_NE(restored, nullptr);
    auto* restored_state = new State("r3.f0.reg.restored", UCODE_REGISTER, 32, restored);
    restored->attach_state(restored_state);
    ASSERT_EQ(find_name("r3.f0.reg.restored"), restored_state);

    // Dropping is selected by register file, not by engine: the GPR_A views vanish from the name
    // table while the GPR_B view must stay usable.
    Ucode_reg::drop_views_of(e.register_file(Ucode_reg::GPR_A));
    for (const char* gone : {"r3.f0.reg.a_0", "r3.f0.reg.a_1", "r3.f0.reg.restored"})
        EXPECT_EQ(find_name(gone), nullptr) << gone;
    ASSERT_EQ(find_name("r3.f0.reg.b"), kept->state());
    EXPECT_EQ(kept->state()->write_int(0x1234), 1);
    int status = 0;
    EXPECT_EQ(e.register_file(Ucode_reg::GPR_B)->read_lw(7, &status), 0x1234u);
    Ucode_reg::drop_views_of(e.register_file(Ucode_reg::GPR_B));
    EXPECT_EQ(find_name("r3.f0.reg.b"), nullptr);
}

TEST(BreakPt, SortedInsertionChangeAndRemoval)
{
    Kinds_capture cap;
    Host_log::calls.clear();
    cap.sched().callbacks.breakpoint_event = &Host_log::on_breakpoint;
    Fake_engine e("r2.f0.");
    Ucode store("r2.f0.ctl.ustore", 64, 32, 4, &e);
    // The list under test is the one whose removals reach the host callback. Addresses go in out
    // of order to show that insertion sorts them.
    Break_pt_ext& user = store.event_break_points();
    for (int a : {30, 10, 20})
        ASSERT_NE(user.set(&store, a, 1), nullptr);
    EXPECT_EQ(addresses(user), (std::vector<int>{10, 20, 30}));
    Break_pt* b20 = user.find(20);
    // Setting an address that is already listed changes the mask on the same node, so pointers to
    // the breakpoint stay good.
    EXPECT_EQ(user.set(&store, 20, 3), b20);
    EXPECT_EQ(b20->thread_mask, 3);
    EXPECT_EQ(user.find(15), nullptr);
    EXPECT_TRUE(Host_log::calls.empty());
    // A mask of 0 means remove: the call returns null and the host hears of it with mask 0.
    // Insertions and mask changes before it were not reported.
    EXPECT_EQ(user.set(&store, 20, 0), nullptr);
    EXPECT_EQ(addresses(user), (std::vector<int>{10, 30}));
    EXPECT_EQ(Host_log::calls, (std::vector<std::string>{"chipA/2/20/0"}));
    // Removing an address that is not listed is harmless and silent; the log still holds one entry
    // further down.
    EXPECT_EQ(user.set(&store, 25, 0), nullptr);

    // The goto list has no store and tells nobody.
    Break_pt& temp = store.break_points();
    temp.set(nullptr, 7, 1);
    temp.set(nullptr, 7, 0);
    EXPECT_EQ(Host_log::calls.size(), 1u);

    Temp_file t;
    ASSERT_EQ(user.save_state(t.get()), 1);
    user.clear_all();
    // Clearing reports each breakpoint it removes: one earlier entry plus those for 10 and 30
    // makes three.
    EXPECT_EQ(Host_log::calls.size(), 3u);
    t.rewind();
    ASSERT_EQ(user.rest_state(t.get()), 1);
    EXPECT_EQ(addresses(user), (std::vector<int>{10, 30}));
    // The store pointer is set up again on restore, so a restored breakpoint is tied to its store
    // as before.
    EXPECT_EQ(user.find(30)->store, &store);
    cap.sched().callbacks.breakpoint_event = nullptr;
}

TEST(BreakPt, RestoreNamingANonStoreFails)
{
    Kinds_capture cap;
    Fake_engine e("r3.f0.");
    Temp_file t;
    {
        // The store lives only inside this block, so its name is gone by the time the record is
        // read back.
        Ucode store("r3.f0.ctl.ustore", 64, 32, 4, &e);
        store.break_points().set(&store, 5, 1);
        // A head whose breakpoints name the register file instead of a store.
        Break_pt other;
        other.set(nullptr, 1, 1);
        ASSERT_EQ(store.break_points().save_state(t.get()), 1);
        other.clear_all();
    }
    // The store is gone: its name now misses.
    t.rewind();
    Break_pt head;
    EXPECT_EQ(head.rest_state(t.get()), 0);
    EXPECT_TRUE(cap.saw("Restore file incompatibility detected.\n"));
}

}  // namespace
