// The CSR block as the chips use it: two-byte writes sent in-band into an
// input segment, reads through a ring channel's read pointer.
#include <gtest/gtest.h>

#include "xsw_harness.h"

namespace {

using xsw_test::force;
using xsw_test::Harness;
using xsw_test::lane;
using xsw_test::messages;

// A CSR write packet into segment seg: the address byte, the data byte,
// then idle, and one more cycle for the write to show.
void csr_write(Harness& h, int seg, uint32_t a, uint32_t d)
{
    xsw::Input_segment& s = *h.dev().segment[seg];
    lane(s, a, true, false);
    h.clock_and_evaluate();
    lane(s, d, false, false);
    h.clock_and_evaluate();
    lane(s, 0, false, true);
    h.clock_and_evaluate();
    h.clock_and_evaluate();
}

// Builds the address byte of a write: the register number from bit 3 up and, for the port modes,
// the port in the low three bits. select(4, 2) is 0x22.
uint32_t select(int sel, int low = 0)
{
    return static_cast<uint32_t>(sel << 3 | low);
}

// The pointer to member lets a row name its register, so one test body serves them all.
struct Write_case {
    const char* what;
    uint32_t a, d;
    xsw::Clocked_reg xsw::Csr::*reg;
    uint32_t want;
};

class CsrWrite : public ::testing::TestWithParam<Write_case> {};

TEST_P(CsrWrite, StoresTheMaskedValue)
{
    const Write_case& c = GetParam();
    Harness h(1, {false, false});
    csr_write(h, 0, c.a, c.d);
    EXPECT_EQ((h.dev().csr.*c.reg)(), c.want) << c.what;
    // A write to a known register must leave no error bit behind.
    EXPECT_EQ(h.dev().csr.status(), 0u);
}

// Most rows write 0xFF, so the wanted value is the register's mask itself. The segment gate keeps
// all eight bits and therefore gets a mixed pattern.
INSTANTIATE_TEST_SUITE_P(
    Table, CsrWrite,
    ::testing::Values(Write_case{"mode", select(3), 0xFF, &xsw::Csr::mode, 0xC3},
                      Write_case{"segment gate", select(6), 0xA5, &xsw::Csr::segment_gate, 0xA5},
                      Write_case{"poll control", select(7), 0xFF, &xsw::Csr::poll_control, 0x83},
                      Write_case{"port select", select(8), 0xFF, &xsw::Csr::port_select, 0x33},
                      Write_case{"thresholds", select(9), 0xFF, &xsw::Csr::thresholds, 0x73}));

TEST(Csr, PortModeTakesTheSlaveFlagOfItsLink)
{
    Harness h(1, {true, false});  // ports 0-3 on the slave link
    csr_write(h, 0, select(4, 2), 0x03);
    // Only the two low bits of the data are kept. Bit 7 comes from the link, so 0xFF gives 0x03 on
    // the master link while 0x03 gives 0x83 on the slave link.
    csr_write(h, 0, select(4, 5), 0xFF);
    EXPECT_EQ(h.dev().csr.port_mode[2](), 0x83u);
    EXPECT_EQ(h.dev().csr.port_mode[5](), 0x03u);
    EXPECT_EQ(h.dev().csr.share_mode(2), 3u);
}

TEST(Csr, ReadPointerFollowsTheWritingSegmentsHalf)
{
    Harness h(1, {false, false});
    // Segments 0 to 3 write pointer 0 and segments 4 to 7 pointer 1, though both packets carry the
    // same address byte.
    csr_write(h, 1, select(1), 0x11);
    csr_write(h, 6, select(1), 0x66);
    EXPECT_EQ(h.dev().csr.read_pointer[0](), 0x11u);
    EXPECT_EQ(h.dev().csr.read_pointer[1](), 0x66u);
}

TEST(Csr, StatusWriteClearsBitsAndReportsOverflow)
{
    Harness h(1, {false, false});
    csr_write(h, 0, select(5), 0);  // a bad select sets bit 5
    EXPECT_EQ(h.dev().csr.status(), 0x20u);
    EXPECT_NE(messages().find("fbus> WARNING! Bad CSR write to XSW 0\n"), std::string::npos);
    // State 3 in a queue of segment 3 must appear as status bit 3, whichever queue of the segment
    // it is.
    force(h.dev().segment[3]->vq[7].state, 3);
    // The data is a mask of bits to clear: 0x20 removes the bad-select bit, and the overflow
    // leaves 0x08 as the whole status.
    csr_write(h, 0, select(2), 0x20);
    EXPECT_EQ(h.dev().csr.status(), 0x08u);
}

TEST(Csr, ConflictingRequestsWarnEachCycleAndWriteNothing)
{
    Harness h(1, {false, false});
    // The messages are compared as a whole at the end, so text from earlier steps must go first.
    messages().clear();
    for (int seg : {2, 5}) {
        lane(*h.dev().segment[seg], select(3), true, false);
    }
    h.clock_and_evaluate();
    for (int seg : {2, 5})
        lane(*h.dev().segment[seg], 0xFF, false, false);
    h.clock_and_evaluate();
    for (int seg : {2, 5})
        lane(*h.dev().segment[seg], 0, false, true);
    h.clock_and_evaluate();
    h.clock_and_evaluate();
    // Either write alone would have left 0xC3 here, so zero shows that neither segment won.
    EXPECT_EQ(h.dev().csr.mode(), 0u);
    const std::string warn = "fbus> WARNING! csr write conflict detected in xsw 0\n";
    // A packet requests for two cycles, one for the address and one for the data, so two colliding
    // packets warn twice.
    EXPECT_EQ(messages(), warn + warn);
}

TEST(Csr, ReadSelectorsAreTheReadSidesOwnNumbers)
{
    Harness h(1, {false, false});
    // The mode is read with selector 2 but written with select 3. Selector 0x22 gives the same
    // value as 2, so bit 5 plays no part in the choice.
    struct {
        uint32_t selector, want;
    } reads[] = {{7, 0x32}, {6, 0}, {2, 0x42}, {1, 0x01}, {0x22, 0x42}};
    force(h.dev().csr.mode, 0x42);
    for (const auto& r : reads) {
        // read(0) takes its selector from read pointer 0, unshifted, unlike the address byte of a
        // write.
        force(h.dev().csr.read_pointer[0], r.selector);
        EXPECT_EQ(h.dev().csr.read(0), r.want) << r.selector;
    }
}

TEST(Segment, CsrPacketRequestsForTwoCyclesWithTheSegmentsHalfInBitSeven)
{
    Harness h(1, {false, false});
    xsw::Input_segment& s = *h.dev().segment[6];
    lane(s, 0x05, true, false);
    h.clock_and_evaluate();
    lane(s, 0x77, false, false);
    h.clock_and_evaluate();
    EXPECT_EQ(s.write_request(), 1u);
    // Segment 6 is in the upper half, so 0x05 goes out as 0x85. The data byte that follows must
    // pass unmarked.
    EXPECT_EQ(s.write_byte(), 0x85u);
    lane(s, 0, false, true);
    h.clock_and_evaluate();
    EXPECT_EQ(s.write_request(), 1u);
    EXPECT_EQ(s.write_byte(), 0x77u);
    h.clock_and_evaluate();
    EXPECT_EQ(s.write_request(), 0u);
}

TEST(Segment, ZeroFirstByteIsACsrPacketWithoutRequest)
{
    Harness h(1, {false, false});
    xsw::Input_segment& s = *h.dev().segment[0];
    // Busy_traffic depends on this: in its enable packet the links other than 0 also send a start
    // with a zero byte, which must not collide with the real write.
    lane(s, 0x00, true, false);
    h.clock_and_evaluate();
    lane(s, 0x40, false, false);
    h.clock_and_evaluate();
    EXPECT_EQ(s.csr_state(), 2u);
    EXPECT_EQ(s.write_request(), 0u);
    EXPECT_EQ(s.cell_state(), 0u) << "not a cell either";
}

}  // namespace
