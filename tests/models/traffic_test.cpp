// Two chips on slave links of one switch device exchange packets: each
// packet is one cell, its flow is its virtual queue, and every packet must
// arrive once, in order per flow, byte for byte.
#include <gtest/gtest.h>

#include "packet_chip.h"
#include "xsw_harness.h"

namespace {

using xsw_test::check_delivered;
using xsw_test::Chip;
using xsw_test::Harness;

// Requests of n words with g cycles between them: 16 (one receive FIFO
// element) and 32 (two) hold a whole cell; 5 ends inside each cell, whose
// rest goes on in the next requests. With one cycle between requests the
// next one starts while the last words of a cell are still due: the port
// must not claim the cell then.
struct Requests {
    int words, gap;
};

class Traffic : public testing::TestWithParam<Requests> {};

TEST_P(Traffic, ThousandPacketsCrossTheSwitchIntactAndInOrder)
{
    Harness h(1, {true, true});
    // a on link 0 sends to port 4, which feeds link 1; b the other way.
    Chip a(4), b(0);
    a.words_per_request = b.words_per_request = GetParam().words;
    a.request_gap = b.request_gap = GetParam().gap;
    a.csr_write(3 << 3, 0x40);  // enable the switch's drive of the receive pins
    const uint32_t per_chip = 500;
    std::map<int, uint32_t> seq_a, seq_b, from_a, from_b;
    uint32_t to_b = 0, to_a = 0;
    for (int cycle = 0; cycle < 400000 && (to_a < per_chip || to_b < per_chip); ++cycle) {
        h.sys.step();
        xsw::drive_adaptor(h.sys, h.io);
        if (h.dev().csr.enable()) {
            a.receive(h.io[0]);
            b.receive(h.io[1]);
        }
        check_delivered(b, a, from_a, to_b);
        check_delivered(a, b, from_b, to_a);
        if (HasFatalFailure())
            return;
        a.offer(per_chip, seq_a);
        b.offer(per_chip, seq_b);
        a.transmit(h.io[0]);
        b.transmit(h.io[1]);
        xsw::sample_adaptor(h.sys, h.io);
    }
    EXPECT_EQ(to_b, per_chip);
    EXPECT_EQ(to_a, per_chip);
    EXPECT_TRUE(a.partial.empty() && b.partial.empty()) << "no stray bytes";
    EXPECT_EQ(a.undriven + b.undriven, 0u) << "every word the chips took was driven";
    EXPECT_EQ(xsw_test::messages(), "fbus> Creating XSW 0\n") << "no queue errors";
}

INSTANTIATE_TEST_SUITE_P(Requests, Traffic,
                         testing::Values(Requests{16, 1}, Requests{32, 1}, Requests{5, 1}, Requests{16, 8},
                                         Requests{5, 8}),
                         [](const testing::TestParamInfo<Requests>& i) {
                             return std::to_string(i.param.words) + "words" + std::to_string(i.param.gap) +
                                    "gap";
                         });

}  // namespace
