/*
 * Checks the rows the four signal list managers make for a bus, with their texts and change marks.
 * SetBus makes the rows, and Update fills them from the bus's latest samples, logically for true
 * and electrically for false. A pin set on the simulated chip reaches the rows only through Cycle,
 * which samples it, and a following Update.
 */
#include "devsim_fixture.h"

#include "gui/board/devsim/signal_list.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::string> Names(const CQzBusSigListMgr& m)
{
    std::vector<std::string> names;
    for (const CSignalRow& r : m.Rows())
        names.push_back(r.name);
    return names;
}

// Throws on an unknown name, so a misspelt row fails the test. The reference points into the
// manager's rows and should not be kept over a SetBus.
const CSignalRow& Row(const CQzBusSigListMgr& m, const std::string& name)
{
    for (const CSignalRow& r : m.Rows())
        if (r.name == name)
            return r;
    throw std::runtime_error("no row " + name);
}

class SignalList : public DevSimFixture {};

}  // namespace

// Each manager's rows in their order; the switch device's four rows come
// last, and only on a chip pair joined through the switch.
TEST_F(SignalList, EveryModeHasItsRowsAndTheSwitchRowsOnlyOnAKindThreeBus)
{
    CQzBus& bus = MakeBus("b", {1});
    CBi1_2MacSigListMgr bi12;
    CBi3PlusMacSigListMgr bi3;
    CUni1_2MacSigListMgr uni12;
    CUni3PlusMacSigListMgr uni3;
    // All four managers share one bus that is not bound to a simulator: the rows depend on the
    // manager's class and the bus's connection kind, not on samples.
    bi12.SetBus(&bus);
    bi3.SetBus(&bus);
    uni12.SetBus(&bus);
    uni3.SetBus(&bus);
    using V = std::vector<std::string>;
    EXPECT_EQ(Names(bi12), (V{"PORTCTL#[3:0]", "FPS[2:0]", "FDAT[31:0]", "FDAT[63:32]", "FBE#[7:0]",
                              "FC_EN0#", "FC_EN1#", "SOP", "EOP", "RDYCTL#[3:0]", "RDYBUS"}));
    EXPECT_EQ(Names(bi3), (V{"PORTCTL#[3:0]", "FPS[2:0]", "FDAT[31:0]", "FDAT[63:32]", "FBE#[7:0]", "SOP",
                             "EOP", "RDYCTL#[3:0]", "RDYBUS"}));
    EXPECT_EQ(Names(uni12), (V{"PORTCTL#[1:0]", "PORTCTL#[3:2]", "FPS[2:0]", "GPIO[3:1]", "FDAT[31:0]",
                               "FDAT[63:32]", "FBE#[3:0]", "FBE#[7:4]", "FC_EN0#", "FC_EN1#", "SOP_RX",
                               "EOP_RX", "SOP_TX", "EOP_TX", "RDYCTL#[3:0]", "RDYBUS"}));
    EXPECT_EQ(Names(uni3)[8], "RXPEN#");
    EXPECT_EQ(Names(uni3)[9], "TXPEN");
    for (int kind : {1, 2, 3}) {
        bus.connection_kind = kind;
        // Setting the same bus again makes the rows anew, which is needed for the changed kind to
        // show: 9 rows, or 9 + 4 = 13 for kind 3.
        bi3.SetBus(&bus);
        V names = Names(bi3);
        ASSERT_EQ(names.size(), kind == 3 ? 13u : 9u) << kind;
        if (kind == 3) {
            EXPECT_EQ(V(names.end() - 4, names.end()),
                      (V{"TXSEL (QZB)", "FPS (QZB)", "RDYBUS (QZB)", "RDYCTL (QZB)"}));
        }
    }
    bi3.SetBus(nullptr);
    EXPECT_TRUE(bi3.Rows().empty());
}

// The value texts of the signal table in both display modes, from the
// samples of one cycle.
TEST_F(SignalList, ValuesShowLogicallyAndElectrically)
{
    CQzBus& bus = MakeBus("b", {1}, 0x000);
    Bind();
    // Binary 0110: the low pair reads 2 and the high pair 1. Logically each field is inverted
    // within its own width, giving 9 for the four bits, and 1 and 2 for the pairs.
    dira.Set("portctl_l", 0x6);
    // The high half supplies the first digit, so the eight bits read 1e, and e1 inverted.
    dira.Set("fbe_hi_l", 0x1);
    dira.Set("fbe_lo_l", 0xE);
    dira.Set("gpio", 0x1);
    dira.Set("rdyctl_4_l", 1);
    dira.Set("rdybus", 0xA5);
    dira.Set("eop32_xmit", 1);
    dira.Set("eop", 0);
    Cycle(0);
    CBi1_2MacSigListMgr bi;
    CUni1_2MacSigListMgr uni12;
    CUni3PlusMacSigListMgr uni3;
    struct Case {
        CQzBusSigListMgr* mgr;
        const char* row;
        const char* electrical;
        const char* logical;
    };
    const Case cases[] = {
        {&bi, "PORTCTL#[3:0]", "6", "9"},
        {&uni12, "PORTCTL#[1:0]", "2", "1"},
        {&uni12, "PORTCTL#[3:2]", "1", "2"},
        {&bi, "FBE#[7:0]", "1e", "e1"},
        {&uni12, "FBE#[3:0]", "e", "1"},
        {&uni12, "FBE#[7:4]", "1", "e"},
        {&bi, "FC_EN0#", "1", "0"},
        {&bi, "FC_EN1#", "1", "0"},
        {&uni3, "RXPEN#", "1", "1"},
        {&uni3, "TXPEN", "1", "0"},
        {&bi, "RDYBUS", "a5", "a5"},
        {&uni3, "EOP_TX", "1", "1"},
        {&uni3, "EOP_RX", "0", "0"},
        {&uni3, "GPIO[3:1]", "0", "0"},
        {&bi, "FDAT[31:0]", "00000000", "00000000"},
    };
    for (const Case& c : cases) {
        // No cycle runs between the two updates, so both texts come from the same samples.
        c.mgr->SetBus(&bus);
        c.mgr->Update(false);
        EXPECT_EQ(Row(*c.mgr, c.row).text, c.electrical) << c.row;
        c.mgr->Update(true);
        EXPECT_EQ(Row(*c.mgr, c.row).text, c.logical) << c.row;
    }
    // RDYBUS is shown without a leading zero, unlike FDAT with its fixed eight digits.
    dira.Set("rdybus", 0x05);
    Cycle(1);
    bi.Update(true);
    EXPECT_EQ(Row(bi, "RDYBUS").text, "5");
}

// No row is marked at the first update after the rows were made, even
// with values other than zero; later a changed value is marked once, and
// switching the display re-formats without marking.
TEST_F(SignalList, OnlyChangesSinceThePreviousUpdateAreMarked)
{
    CQzBus& bus = MakeBus("b", {1});
    Bind();
    dira.Set("fps", 5);
    Cycle(0);
    CBi3PlusMacSigListMgr m;
    m.SetBus(&bus);
    m.Update(true);
    for (const CSignalRow& r : m.Rows())
        EXPECT_FALSE(r.changed) << r.name;
    EXPECT_EQ(Row(m, "FPS[2:0]").text, "5");
    dira.Set("fps", 2);
    Cycle(1);
    m.Update(true);
    for (const CSignalRow& r : m.Rows())
        EXPECT_EQ(r.changed, std::string(r.name) == "FPS[2:0]") << r.name;
    // A copy, because the next update rewrites the row's text. That update has no new sample, so
    // the FPS mark goes out as well.
    const std::string logical = Row(m, "PORTCTL#[3:0]").text;
    m.Update(false);
    for (const CSignalRow& r : m.Rows())
        EXPECT_FALSE(r.changed) << r.name;
    EXPECT_NE(Row(m, "PORTCTL#[3:0]").text, logical);
    // Made again for the bus: nothing marked at the next update.
    dira.Set("fps", 7);
    // The sample differs from the one last shown, but the rows made by SetBus have no earlier
    // value to compare with.
    Cycle(2);
    m.SetBus(&bus);
    m.Update(false);
    EXPECT_FALSE(Row(m, "FPS[2:0]").changed);
}
