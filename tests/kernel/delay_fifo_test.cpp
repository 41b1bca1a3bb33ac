/*
 * Checks three holders of words: a Delay, which hands its input on after a set number of steps, a
 * Fifo of Data words, and an Lw_array, which works on its own words or on words a model supplies.
 * Within a step of a Delay the order matters: propagate makes the next output current, then drive
 * supplies the new input. The tests detach each Delay from the static list of its clock and step
 * it by hand. Messages are gathered by a Kinds_capture, and saved records pass through a
 * Temp_file.
 */
#include <gtest/gtest.h>

#include "kernel/state/delay.h"
#include "kernel/state/fifo.h"
#include "kernel/state/lw_array.h"
#include "kinds_capture.h"

namespace {

// The text contains the element's name, so a test that looks for it must call its Delay dl.x.
const char* const not_driven = "Receive state, \"dl.x\" was not actively driven.\n";

// ---------------------------------------------------------------- Delay

TEST(Delay, ImpossibleDelaysAndWidthsAreRefused)
{
    Kinds_capture cap;
    struct Case {
        // The table gives the delay first, while the constructor takes the width first. Delays 0
        // and 15 lie just outside the accepted range, 1 and 14 at its ends; width 33 is one bit
        // more than a word holds.
        int delay, width;
        bool ok;
    } cases[] = {{0, 8, false},  {15, 8, false}, {-1, 8, false}, {1, 0, false},
                 {3, 33, false}, {1, 32, true},  {14, 1, true}};
    for (const Case& c : cases) {
        Delay d("dl.size", c.width, c.delay, Delay::CLK_FBOX, 0);
        // The list is static and d is local. Clearing the head means that no walk of the list can
        // reach d after this pass of the loop destroys it.
        Delay::delay_list_fbox_clk = nullptr;
        EXPECT_EQ(d.valid(), c.ok) << c.delay << "/" << c.width;
        // A refused element must not leave a name behind, since the name would lead to something
        // unusable.
        EXPECT_EQ(find_name("dl.size") != nullptr, c.ok);
        // An unusable element ignores drives and steps instead of writing
        // outside its ring.
        d.drive(1);
        d.propagate();
    }
    EXPECT_TRUE(cap.saw("Specified cycle delay for dl.size delay element is out of bounds.\n"));
}

// Each clock step propagates first, then the models read and drive.
TEST(Delay, OutputFollowsInputByTheDelay)
{
    // Covers the shortest delay, a middle one and the longest; 40 steps take the ring round more
    // than once in each case.
    for (int delay : {1, 3, 14}) {
        Kinds_capture cap;
        Delay d("dl.x", 32, delay, Delay::CLK_FBOX, 0);
        Delay::delay_list_fbox_clk = nullptr;
        // Valid zeros for the first stage_count - 2 steps, without a message.
        for (int step = 0; step < 40; ++step) {
            d.propagate();
            // With delay 3, steps 0 to 2 give 0 and step 3 gives 100 + 3 - 3 = 100, the value
            // driven in step 0.
            if (step < delay)
                EXPECT_EQ(d.output(), 0u) << delay << " " << step;
            else
                EXPECT_EQ(d.output(), static_cast<uint32_t>(100 + step - delay)) << delay;
            d.drive(static_cast<uint32_t>(100 + step));
        }
        EXPECT_EQ(cap.take(), "") << delay;
    }
}

TEST(Delay, ForgottenDriveIsReportedWhenItReachesTheOutput)
{
    Kinds_capture cap;
    Delay d("dl.x", 8, 3, Delay::CLK_FBOX, 0);
    Delay::delay_list_fbox_clk = nullptr;
    for (int step = 0; step < 10; ++step) {
        d.propagate();
        // The drive missing in step 2 is the output of step 5, checked by
        // the propagation that starts step 6.
        EXPECT_EQ(cap.saw(not_driven), step >= 6) << step;
        if (step != 2)
            d.drive(1);
    }
}

TEST(Delay, DriveMessagesByMode)
{
    struct Case {
        // Mode 0 reports a second drive of the same kind, and mode 1 accepts it silently. A
        // default after an explicit drive earns two messages, while an explicit drive after a
        // default is an ordinary override and earns none.
        int mode;
        bool first_explicit, second_explicit;
        std::vector<const char*> messages;
    } cases[] = {
        {0, true, true, {"detected data driven multiple times during same cycle"}},
        {1, true, true, {}},
        {0, false, false, {"detected default data driven multiple times during same cycle"}},
        {0,
         true,
         false,
         {"detected data driven multiple times during same cycle",
          "detected default data driven after it was explicitly driven during same cycle"}},
        {0, false, true, {}},
    };
    for (const Case& c : cases) {
        Kinds_capture cap;
        Delay d("dl.x", 8, 1, Delay::CLK_FBOX, c.mode);
        Delay::delay_list_fbox_clk = nullptr;
        // Opens a step, so that both drives below fall into the same one.
        d.propagate();
        d.drive(1, c.first_explicit);
        d.drive(2, c.second_explicit);
        const std::string out = cap.take();
        std::size_t n = 0;
        for (const char* m : c.messages) {
            EXPECT_NE(out.find(m), std::string::npos) << m;
            ++n;
        }
        std::size_t lines = 0;
        // Counts the reports by their common beginning, so a message beyond the expected ones
        // fails the test too.
        for (std::size_t p = out.find("Delay object, dl.x"); p != std::string::npos;
             p = out.find("Delay object, dl.x", p + 1))
            ++lines;
        EXPECT_EQ(lines, n) << out;
        d.propagate();
        EXPECT_EQ(d.output(), 2u);  // the later value wins
    }
}

TEST(Delay, HoldModeRepeatsTheLastInput)
{
    Kinds_capture cap;
    Delay d("dl.x", 8, 2, Delay::CLK_FBOX, Delay::MODE_HOLD);
    Delay::delay_list_fbox_clk = nullptr;
    d.propagate();
    // The only drive in this test. In hold mode the steps that follow repeat 42 instead of
    // reporting a missing drive.
    d.drive(42);
    for (int step = 0; step < 12; ++step)
        d.propagate();
    EXPECT_EQ(d.output(), 42u);
    EXPECT_EQ(cap.take(), "");
}

TEST(Delay, StateReadWriteListAndRoundTrip)
{
    Kinds_capture cap;
    Delay a("dl.a", 8, 3, Delay::CLK_PCI, 0);
    Delay b("dl.b", 8, 2, Delay::CLK_PCI, 0);
    // A new element goes to the head of its clock's list, so b, built last, comes before a.
    EXPECT_EQ(Delay::delay_list_pci_clk, &b);
    EXPECT_EQ(b.next, &a);
    Delay::delay_list_pci_clk = nullptr;
    EXPECT_STREQ(a.state()->description(), "8-bit delay element;  3 cycle delay");

    // Writing the state makes the value the output at once.
    EXPECT_EQ(a.state()->write_int(0x5A), 1);
    uint32_t w = 0;
    EXPECT_EQ(a.state()->read(&w), 1);
    EXPECT_EQ(w, 0x5Au);

    a.propagate();
    a.drive(7);
    a.propagate();
    a.drive(8);
    Temp_file f;
    ASSERT_EQ(a.save_state(f.get()), 1);
    const uint32_t marks = a.marks;
    a.reset();
    f.rewind();
    ASSERT_EQ(a.rest_state(f.get()), 1);
    EXPECT_EQ(a.marks, marks);
    // 8 was driven just before the save, so with a delay of 3 it becomes the output at the third
    // propagation. The zeros driven meanwhile stand behind it in the ring.
    for (int i = 0; i < 3; ++i) {
        a.propagate();
        if (i < 2)
            a.drive(0);
    }
    EXPECT_EQ(a.output(), 8u);
    // Another ring length is not this element's record.
    f.rewind();
    // b has a delay of 2 and the record comes from a delay of 3.
    EXPECT_EQ(b.rest_state(f.get()), 0);
    EXPECT_TRUE(cap.saw("Restore file incompatible with current build configuration.\n"));
}

TEST(Delay, PropagateListRunsEveryElement)
{
    Kinds_capture cap;
    Delay a("dl.la", 8, 1, Delay::CLK_FBUS, 1);
    Delay b("dl.lb", 8, 1, Delay::CLK_FBUS, 1);
    // Keeps the head before the static pointer is cleared; the elements stay linked through next,
    // so the list can still be walked.
    Delay* list = Delay::delay_list_fbus_clk;
    Delay::delay_list_fbus_clk = nullptr;
    propagate_delay_list(list);
    a.drive(1);
    b.drive(2);
    EXPECT_EQ(propagate_delay_list(list), 1);
    EXPECT_EQ(a.output(), 1u);
    EXPECT_EQ(b.output(), 2u);
}

// ---------------------------------------------------------------- Fifo

Data word(int width, int v)
{
    return Data(width, v);
}

TEST(Fifo, ImpossibleSizesAreRefused)
{
    Kinds_capture cap;
    Fifo w0("ff.w0", 0, 4);
    Fifo c0("ff.c0", 8, 0);
    Fifo cn("ff.cn", 8, -5);
    EXPECT_FALSE(w0.valid());
    EXPECT_FALSE(c0.valid());
    EXPECT_TRUE(cap.saw("Invalid word width specified on ff.w0 fifo.\n"));
    EXPECT_TRUE(cap.saw("Invalid number of words specified on ff.c0 fifo.\n"));
    EXPECT_EQ(find_name("ff.w0"), nullptr);
    EXPECT_EQ(find_name("ff.cn"), nullptr);
    int status = 1;
    // A refused Fifo can still be called: push answers -1 and pop sets the status to 0.
    EXPECT_EQ(c0.push(word(8, 1)), -1);
    c0.pop(&status);
    EXPECT_EQ(status, 0);
}

TEST(Fifo, FullEmptyAndWrapAround)
{
    Kinds_capture cap;
    Fifo f("ff.q", 16, 4);
    // push returns the slot it filled, 0 to 3 here, and -1 once the four slots are taken.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(f.push(word(16, 10 + i)), i);
    EXPECT_EQ(f.push(word(16, 99)), -1);
    EXPECT_TRUE(cap.saw("Push operation on fifo, \"ff.q\", failed because fifo is full.\n"));
    int status = 0;
    Data d = f.pop(&status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(d.to_unsigned(), 10u);
    // The next push fills the slot the pop freed.
    EXPECT_EQ(f.push(word(16, 14)), 0);
    // The fifo is full again and tail has caught up with head, so their being equal does not mean
    // that it is empty.
    EXPECT_EQ(f.tail(), f.head());
    for (unsigned want = 11; want <= 14; ++want) {
        d = f.pop(&status);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(d.to_unsigned(), want);
    }
    // Popping an empty fifo gives status 0 and a Data without a value, recognisable by its width
    // of -1.
    const Data none = f.pop(&status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(none.width(), -1);
}

TEST(Fifo, ReadPositionsAndSlots)
{
    Kinds_capture cap;
    Fifo f("ff.r", 8, 4);
    int status = 1;
    f.read(0, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(cap.take(), "");  // empty: no message
    f.push(word(8, 1));
    f.push(word(8, 2));
    EXPECT_EQ(f.read(1, &status).to_unsigned(), 2u);
    EXPECT_EQ(status, 1);
    // Position 2 lies inside the ring but past the two entries held; 4 and -1 lie outside the four
    // slots. The two kinds get different messages.
    struct Case {
        int position;
        const char* message;
    } cases[] = {
        {2, "Fifo index, 2, for fifo, ff.r, is not currently valid.\n"},
        {4, "Fifo index, 4, for fifo, ff.r, is out of bounds.\n"},
        {-1, "Fifo index, -1, for fifo, ff.r, is out of bounds.\n"},
    };
    for (const Case& c : cases) {
        f.read(c.position, &status);
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(cap.saw(c.message)) << c.position;
    }
    // Absolute slots: 0 and 1 are valid, 2 is not; 5 reduces to 1.
    int slot = 5;
    // The slot is passed by pointer because it is reduced to the ring size and written back: 5
    // becomes 5 - 4 = 1.
    Data* e = f.array_elem(&slot, &status);
    EXPECT_EQ(slot, 1);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(e->to_unsigned(), 2u);
    slot = 2;
    f.array_elem(&slot, &status);
    EXPECT_EQ(status, 0);
    // The state sees entries by position from the oldest (index -3 - n).
    uint32_t w = 0;
    EXPECT_EQ(f.state()->read(&w, -3), 1);
    EXPECT_EQ(w, 1u);
    f.print();
    EXPECT_TRUE(cap.saw("ff.r:  Fifo of 4 8-bit words;  2 currently valid\n"));
}

TEST(Fifo, WideEntriesRoundTrip)
{
    Kinds_capture cap;
    Fifo f("ff.wide", 72, 3);
    // The second argument after the width, 0xAB, supplies bits 64 to 71; the word before it lies
    // wholly above the 72 bits and must be 0.
    Data v(72, 0, 0xAB, 0x12345678, 0x9ABCDEF0);
    f.push(v);
    f.push(word(72, 5));
    int status = 0;
    // Removing the oldest entry before the save makes the contents start past the first slot, so
    // the restore has to bring back the position as well as the words.
    f.pop(&status);
    f.push(v);
    Temp_file t;
    ASSERT_EQ(f.save_state(t.get()), 1);
    f.reset();
    EXPECT_EQ(f.count(), 0);
    t.rewind();
    ASSERT_EQ(f.rest_state(t.get()), 1);
    EXPECT_EQ(f.count(), 2);
    EXPECT_TRUE(f.read(0, &status) == word(72, 5));
    EXPECT_TRUE(f.read(1, &status) == v);

    // The word width matches, but four slots against three make the record unusable.
    Fifo other("ff.other", 72, 4);
    t.rewind();
    EXPECT_EQ(other.rest_state(t.get()), 0);
    EXPECT_TRUE(cap.saw("Incompatible fifo state detected during restore operation.\n"));
}

// ---------------------------------------------------------------- Lw_array

TEST(LwArray, CreateImportBoundsAndRoundTrip)
{
    Kinds_capture cap;
    Lw_array bad;
    EXPECT_EQ(bad.create("lw.bad", 32, 0), 0);
    EXPECT_EQ(bad.create("lw.bad", 0, 4), 0);
    EXPECT_EQ(bad.create(nullptr, 32, 4), 0);
    EXPECT_TRUE(cap.saw("\"lw.bad\" lw_array creation attempted with invalid number of words.\n"));
    EXPECT_TRUE(cap.saw("\"lw.bad\" lw_array creation attempted with invalid word width.\n"));
    EXPECT_TRUE(cap.saw("No name specified when creating lw_array name.\n"));
    EXPECT_EQ(find_name("lw.bad"), nullptr);

    Lw_array a;
    ASSERT_EQ(a.create("lw.a", 16, 4), 1);
    for (int i : {-1, 4}) {
        // Empties the capture, so the check below sees the message of this index and not one from
        // the round before.
        cap.take();
        EXPECT_EQ(a.read(i), 0u);
        EXPECT_EQ(a.write(i, 1), 0);
        EXPECT_TRUE(cap.saw("Lw_array index is out-of-bounds.\n"));
    }
    a.write(2, 0xBEEF);
    EXPECT_STREQ(a.state()->description(), "array of 4 16-bit signals");

    // The imported array works on these words directly, so they are declared outside the block and
    // outlive it.
    uint32_t model_words[3] = {1, 2, 3};
    {
        Lw_array imp;
        ASSERT_EQ(imp.import("lw.imp", 32, 3, model_words), 1);
        EXPECT_FALSE(imp.owns_words());
        imp.write(0, 9);
        Temp_file t;
        ASSERT_EQ(imp.save_state(t.get()), 1);
        // Clears the model's words, so the 9 and the 3 checked after the block show that the
        // restore wrote back into them.
        imp.clear();
        t.rewind();
        ASSERT_EQ(imp.rest_state(t.get()), 1);
        // The file's ownership word never makes the array free model words.
        EXPECT_FALSE(imp.owns_words());
    }
    EXPECT_EQ(model_words[0], 9u);
    EXPECT_EQ(model_words[2], 3u);

    Temp_file t;
    ASSERT_EQ(a.save_state(t.get()), 1);
    a.clear();
    t.rewind();
    ASSERT_EQ(a.rest_state(t.get()), 1);
    EXPECT_EQ(a.read(2), 0xBEEFu);
    // Width and word count equal those of the saved array; only the name differs, and the restore
    // still refuses the record.
    Lw_array other;
    other.create("lw.other", 16, 4);
    t.rewind();
    EXPECT_EQ(other.rest_state(t.get()), 0);
    EXPECT_TRUE(cap.saw("Restore file incompatible with current build configuration.\n"));
}

}  // namespace
