// cardreset as a user runs it: which board, the messages, and a chip that
// does not come back in time.
#include "board_peer.h"

using namespace tooltest;

namespace {

// Compared whole, so a changed word in the tool's text fails CommandLine, which expects it on
// standard error after a wrong argument count and at the head of the help on standard output.
const std::string usage = "Usage: cardreset [device]\n       cardreset -h\nReset the specified BCX device.\n"
                          "'device' is a number starting with 0. If it is not specified\nthen 0 is assumed.\n"
                          "If '-h' is specified, then this help is printed\n";

// Four boards are served at once, so a test can check that the board named was reset and that
// others were not. The index in cards_ is the device number given to cardreset.
class Cardreset : public drvtest::Served_fixture {
protected:
    void SetUp() override
    {
        Served_fixture::SetUp();
        for (uint32_t slot = 1; slot <= 4; ++slot)
            cards_.push_back(&add_card(0, slot));
        serve();
    }
    std::vector<drvtest::Card_model*> cards_;
};

TEST_F(Cardreset, ResetsTheBoardNamed)
{
    Ran r = run("cardreset", {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "DeviceIoControl RESET succeeded\n");
    EXPECT_EQ(cards_[0]->resets(), 1);
    // Every bit is set except bit 14.
    EXPECT_EQ(cards_[0]->last_reset_value(), 0xFFFFBFFFu);
    r = run("cardreset", {"3"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(cards_[3]->resets(), 1);
    EXPECT_EQ(cards_[1]->resets() + cards_[2]->resets(), 0);
}

TEST_F(Cardreset, WorksWhileAnotherProgramHoldsTheChannel)
{
    // Waiting for the probe's "open 00000000" makes sure the channel is held before cardreset
    // starts.
    drvtest::Child holder({program("tests/channel_probe"), "QNVCARD00", "3", "--hold"});
    ASSERT_NE(holder.wait_for("open ").find("open 00000000"), std::string::npos);
    Ran r = run("cardreset", {"0"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(cards_[0]->resets(), 1);
}

TEST_F(Cardreset, LateCookieIsAFailureThoughTheChipWasReset)
{
    cards_[1]->set_boot_delay(std::chrono::milliseconds(2000));
    Ran r = run("cardreset", {"1"});
    EXPECT_EQ(r.status, 1);
    char want[64];
    // One error number in three forms: with EOPNOTSUPP at 95, as on Linux, the line ends in "95 95
    // 5F".
    std::snprintf(want, sizeof want, "DeviceIoControl failed: %d %u %X\n", EOPNOTSUPP, EOPNOTSUPP,
                  EOPNOTSUPP);
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(cards_[1]->resets(), 1);
}

TEST_F(Cardreset, CommandLine)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    char missing[64];
    // Only devices 0 to 3 exist, so 5 passes the range check and fails at the open. The name is
    // the device digit, then channel 0.
    std::snprintf(missing, sizeof missing, "Can't open \\\\.\\QNVCARD50: %d %u %X\n", ENOENT, ENOENT, ENOENT);
    // Help asked for is the usage and the manual's page on standard output.
    const std::string help = usage + "\nManual: docs/reference/programs.md#cardreset in the kit's folder.\n";
    for (const char* asked : {"-h", "-help", "--help"}) {
        Ran r = run("cardreset", {asked});
        EXPECT_EQ(r.status, 0) << asked;
        EXPECT_EQ(r.out, help) << asked;
        EXPECT_EQ(r.err, "") << asked;
    }
    const std::vector<Case> cases = {
        {{"1", "2"}, 1, "Invalid number of arguments.\n" + usage},
        {{"10"}, 1, "Device must be between 0 and 9: 10\n"},
        {{"-3"}, 1, "Device must be between 0 and 9: -3\n"},
        {{"5"}, 1, missing},
    };
    for (const Case& c : cases) {
        Ran r = run("cardreset", c.args);
        EXPECT_EQ(r.status, c.status) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    // None of the runs above, help included, may have touched a board.
    for (auto* card : cards_)
        EXPECT_EQ(card->resets(), 0);
}

}  // namespace
