// Delay-line drives of the unit models and the lines they read from the
// units around them.
#include <gtest/gtest.h>

#include "chip/base/delay_drive.h"
#include "fbox_rig.h"

using namespace fbox_test;

namespace {

// The three texts differ right after "detected", so none contains another and a message counts for
// one of them only.
const char* const twice = "Delay object, t1.x, detected data driven multiple times during same cycle.\n";
const char* const default_twice =
    "Delay object, t1.x, detected default data driven multiple times during same cycle.\n";
const char* const default_after =
    "Delay object, t1.x, detected default data driven after it was explicitly driven during "
    "same cycle.\n";

// Counts occurrences by restarting the search one character past each hit; zero means the message
// never appeared.
int count(const std::string& text, const std::string& piece)
{
    int n = 0;
    for (std::size_t p = text.find(piece); p != std::string::npos; p = text.find(piece, p + 1))
        ++n;
    return n;
}

// One cycle's drives in order, the output expected afterwards, and how often each message must
// appear.
struct Drive_case {
    const char* what;
    int mode;
    std::vector<std::pair<uint32_t, int>> drives;  // value, explicit
    uint32_t output;
    int twice, default_twice, default_after;
};

TEST(DelayDrive, DrivesOfOneCycle)
{
    // The last drive wins in every row, even where a message is printed. In mode 0 a default after
    // an explicit drive counts twice: once as a repeated drive and once as a default after an
    // explicit one.
    const Drive_case cases[] = {
        {"explicit twice", 0, {{1, 1}, {2, 1}}, 2, 1, 0, 0},
        {"default then explicit", 0, {{1, 0}, {2, 1}}, 2, 0, 0, 0},
        {"explicit then default", 0, {{1, 1}, {2, 0}}, 2, 1, 0, 1},
        {"default twice", 0, {{1, 0}, {2, 0}}, 2, 0, 1, 0},
        {"mode 2, three drives", 2, {{1, 1}, {2, 1}, {3, 0}}, 3, 0, 0, 0},
        {"mode 1, three drives", 1, {{1, 0}, {2, 1}, {3, 1}}, 3, 0, 0, 0},
    };
    for (const Drive_case& c : cases) {
        Rig rig;
        Delay d("t1.x", 8, 1, Delay::CLK_FBOX, c.mode);
        Line_out out;
        ASSERT_EQ(out.connect("t1.x"), 1);
        d.propagate();
        // All drives fall between two propagate calls, so they belong to one cycle; the second
        // call brings the value to the output.
        for (auto [v, e] : c.drives)
            out.drive(v, e);
        d.propagate();
        EXPECT_EQ(d.output(), c.output) << c.what;
        const std::string text = rig.take();
        EXPECT_EQ(count(text, twice), c.twice) << c.what;
        EXPECT_EQ(count(text, default_twice), c.default_twice) << c.what;
        EXPECT_EQ(count(text, default_after), c.default_after) << c.what;
        // The list head is static and d ends with this iteration, so the list is emptied before
        // the next case builds its own line.
        Delay::delay_list_fbox_clk = nullptr;
    }
}

TEST(DelayDrive, LinesOfAbsentUnitsReadIdle)
{
    Rig rig;
    Line_in done(7);
    // With no line of that name connect returns 0, and both reads give the constructor's idle
    // value, 7.
    EXPECT_EQ(done.connect("t1.sc.sram_sdone_fbox"), 0);
    EXPECT_FALSE(done.bound());
    EXPECT_EQ(done.value(), 7u);
    EXPECT_EQ(done.next_value(), 7u);
    Line_out none;
    EXPECT_EQ(none.connect("t1.sbus_pull_data"), 0);
    none.drive(5);  // goes nowhere
    EXPECT_EQ(rig.take(), "");

    // An absent SRAM controller leaves every context of microengine 0
    // without a signal.
    for (int a = 0; a < 8; ++a)
        rig.load(a, NOP);
    rig.start();
    rig.cycle(10);
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(rig.f.enabled_signals(n), static_cast<uint32_t>(SIG_SELF)) << n;
}

// One Line_in can bind to a delay line or to a state's word.
TEST(DelayDrive, LinesReadTheOutputOrTheWord)
{
    Rig rig;
    Delay d("t1.sc.sram_sdone_fbox", 3, 1, Delay::CLK_FBOX, 0);
    uint32_t word = 0;
    State s("t1.fbi.rec_ready_control", REGISTER, 32, &word);
    Line_in line(7), reg(0);
    ASSERT_EQ(line.connect("t1.sc.sram_sdone_fbox"), 1);
    ASSERT_EQ(reg.connect("t1.fbi.rec_ready_control"), 1);
    d.propagate();
    d.drive(4);
    // The driven 4 is visible as the next value before propagate makes it the current one.
    EXPECT_EQ(line.next_value(), 4u);
    d.propagate();
    EXPECT_EQ(line.value(), 4u);
    // A plain store to the word shows at once, with no propagate between.
    word = 0x2A5;
    EXPECT_EQ(reg.value(), 0x2A5u);
    Delay::delay_list_fbox_clk = nullptr;
}

}  // namespace
