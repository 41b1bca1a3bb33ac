// The devices run once per fbus cycle for the whole simulation: once built,
// a cycle with every lane busy allocates nothing.
#include <gtest/gtest.h>

#include "allocation_count.h"
#include "busy_traffic.h"

namespace {

TEST(Cycle, BusyCyclesAllocateNothing)
{
    for (int devices : {1, 2, 4}) {
        std::vector<bool> slave;
        for (int k = 0; k < 2 * devices; ++k)
            slave.push_back(k % 2 == 0);  // the odd links carry the pollers
        xsw::System sys(devices, slave);
        std::vector<xsw::Link_io> io(slave.size());
        for (size_t k = 0; k < io.size(); ++k)
            io[k].slave = slave[k];
        const uint64_t before = xsw_test::allocations.load();
        for (uint32_t t = 0; t < 600; ++t) {
            sys.step();
            xsw::drive_adaptor(sys, io);
            xsw_test::Busy_traffic::drive(io, devices, t);
            xsw::sample_adaptor(sys, io);
        }
        EXPECT_EQ(xsw_test::allocations.load() - before, 0u) << devices << " devices";
        for (int d = 0; d < devices; ++d)
            EXPECT_TRUE(sys.device(d).csr.enable()) << "the traffic's CSR write reached device " << d;
        bool sent = false;
        for (const xsw::Link_io& l : io)
            sent = sent || (l.rx_data.driving && l.rx_data.value != 0);
        EXPECT_TRUE(sent) << "cells came out";
    }
}

}  // namespace
