// The ZE Rav traffic models cycle by cycle on given bus values: the pool's
// words, what FDrive drives for a packet on either bus width, the receive
// buffer's rates, packet counting for fd_go and fm_go, FMon's byte counts,
// buffer overflow and the transmit files, and the refusals of bad MAC,
// port and bus arguments.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kernel/sim/schedule.h"
#include "tests/kernel/dira_fixture.h"
#include "variants/fdrive.h"
#include "variants/fmon.h"
#include "variants/pkgen.h"

namespace {

using fdrive::Client;

class Traffic : public DiraTest {
protected:
    void SetUp() override
    {
        DiraTest::SetUp();
        pkgen::reset_for_test();
        fdrive::pkpool_init();
    }
    void TearDown() override
    {
        fmon::fm_fclose();
        pkgen::reset_for_test();
        DiraTest::TearDown();
    }
    static void add_packet(int size)
    {
        ASSERT_EQ(pkgen::pk_create(size), 1);
        ASSERT_EQ(fdrive::pkpool_add(), 1);
    }
    // Bus values that select MAC 0, port 0 for receive data (ready-bus
    // mode 0: rdyctl_4_l low, portctl_l 0) and for transmit (gpio bit 0).
    static traffic::Samples mac0(uint32_t sop = 0, uint32_t eop = 0)
    {
        traffic::Samples s;
        s.portctl_l = 0;
        s.rdyctl_4_l = 0;
        s.fps = 0;
        s.gpio = 1;
        s.sop = s.sop32_xmit = sop;
        s.eop = s.eop32_xmit = eop;
        s.fbe_hi_l = s.fbe_lo_l = 0;
        return s;
    }
    static uint32_t driven(Client c) { return fdrive::driven_value(c); }
    // The receive side acts on the select lines of two samples before:
    // bus set-up after three idle samples, then two samples that address
    // MAC 0 port 0, so that the next cycle drives.
    static int init_after_idle(int bus_size, int macs)
    {
        for (int k = 0; k < 3; ++k)
            fmon::cycle_on(traffic::Samples{});
        return fmon::fb_init(bus_size, macs);
    }
    static void prime()
    {
        fmon::cycle_on(mac0());
        fmon::cycle_on(mac0());
    }
    static uint32_t halt() { return sched->halt; }
};

TEST_F(Traffic, PoolWordsHoldBytesFirstHighTailZeroed)
{
    add_packet(61);
    EXPECT_EQ(fdrive::pkpool_count(), 1);
    EXPECT_EQ(fdrive::pkpool_word(0), 0x01010101u);
    EXPECT_EQ(fdrive::pkpool_word(3), 0x05DD4500u);
    EXPECT_EQ(fdrive::pkpool_word(15), 0x01000000u);  // one valid byte
    add_packet(4);
    EXPECT_EQ(fdrive::pkpool_word(16), 0x02020202u);  // the next packet starts at word 16
    take();
    EXPECT_EQ(fdrive::pkpool_show(2), 3);
    EXPECT_EQ(take(), "Packet not in pool.\n");
    EXPECT_EQ(fdrive::pkpool_show(-1), 3);
}

TEST_F(Traffic, PoolRefusesThe512thPacketAndTooManyWords)
{
    pkgen::pk_create(8);
    for (int k = 0; k < fdrive::POOL_PACKETS; ++k)
        ASSERT_EQ(fdrive::pkpool_add(), 1) << k;
    take();
    EXPECT_EQ(fdrive::pkpool_add(), 2);
    EXPECT_NE(take().find("the pool is full (511 packets)"), std::string::npos);
    EXPECT_EQ(fdrive::pkpool_count(), fdrive::POOL_PACKETS);

    fdrive::pkpool_init();
    pkgen::pk_create(pkgen::MAX_SIZE);  // 459 words each
    int added = 0;
    while (fdrive::pkpool_add() == 1)
        ++added;
    EXPECT_EQ(added, 65535 / 459);
    EXPECT_NE(take().find("words are used up"), std::string::npos);
}

// A 6-byte packet on the 32-bit bus: two data cycles, the second the last
// with its byte enables, then the two status cycles, then idle.
TEST_F(Traffic, ThirtyTwoBitPacketCycles)
{
    for (int big : {0, 1}) {
        fdrive::pkpool_init();
        ASSERT_EQ(pkgen::pk_create(6), 1);
        pkgen::pk_set_mac_addr(1, 0x11223344, 0x5566);
        ASSERT_EQ(fdrive::pkpool_add(), 1);
        ASSERT_EQ(init_after_idle(32, 1), 1);
        fmon::fb_big(big);
        ASSERT_EQ(fdrive::rport_on(0, 0), 1);
        prime();
        struct Cycle {
            uint32_t sop, eop, fbe_lo, fdat_lo;
        };
        // Byte enables are active low: every byte of a full cycle and of a
        // status cycle, none of an idle one.
        const Cycle want[] = {
            {1, 0, 0, 0x11223344}, {0, 1, big ? 3u : 12u, 0x55660000}, {0, 0, 0, 0x100}, {0, 0, 0, 0x100},
            {0, 0, 15, 0},
        };
        for (const Cycle& c : want) {
            fmon::cycle_on(mac0());
            EXPECT_EQ(driven(fdrive::SOP), c.sop) << big;
            EXPECT_EQ(driven(fdrive::EOP), c.eop) << big;
            EXPECT_EQ(driven(fdrive::FBE_LO), c.fbe_lo) << big;
            EXPECT_EQ(driven(fdrive::FDAT_LO), c.fdat_lo) << big;
        }
    }
}

TEST_F(Traffic, SixtyFourBitPacketAndCountedEnds)
{
    add_packet(13);
    add_packet(20);
    ASSERT_EQ(init_after_idle(64, 1), 1);
    fmon::fb_big(0);
    fdrive::rport_on(0, 0);
    ASSERT_EQ(fdrive::fd_go(2), 1);
    prime();
    // Packet 0: 8 bytes, then the last 5 (fbe_hi 14 little-endian).
    fmon::cycle_on(mac0());
    EXPECT_EQ(driven(fdrive::SOP), 1u);
    EXPECT_EQ(driven(fdrive::FDAT_LO), 0x01010101u);
    EXPECT_EQ(driven(fdrive::FDAT_HI), 0x01010101u);
    fmon::cycle_on(mac0());
    EXPECT_EQ(driven(fdrive::EOP), 1u);
    EXPECT_EQ(driven(fdrive::FBE_LO), 0u);
    EXPECT_EQ(driven(fdrive::FBE_HI), 14u);
    fmon::cycle_on(mac0());  // status cycle
    EXPECT_EQ(driven(fdrive::FDAT_LO), 0x100u);
    // Another port's turn (a sample later): the packet end is counted.
    traffic::Samples other = mac0();
    other.fps = 1;
    fmon::cycle_on(other);
    EXPECT_EQ(fdrive::port_view(0, 0).drive_state, 3);
    fmon::cycle_on(other);
    EXPECT_EQ(fdrive::port_view(0, 0).drive_state, 4);
    EXPECT_EQ(halt(), 0u);
    for (int k = 0; k < 12 && halt() == 0; ++k)
        fmon::cycle_on(k % 6 >= 4 ? other : mac0());
    EXPECT_EQ(halt(), 1u);  // the second end
    EXPECT_EQ(fdrive::fd_go(0), 1);
    EXPECT_EQ(halt(), 0u);
}

TEST_F(Traffic, RatesBuffersAndStopMode)
{
    add_packet(64);
    ASSERT_EQ(fmon::fb_init(64, 1), 1);
    // A port with rate 0 is ready at once and never fills.
    fdrive::rport_on(0, 3);
    EXPECT_TRUE(fdrive::port_view(0, 3).ready);
    ASSERT_EQ(fdrive::rmac_set_rate(0, 1000, 100), 1);
    for (int p : {0, 1}) {
        auto v = fdrive::port_view(0, p);
        EXPECT_EQ(v.fast_kind, p + 1);
        EXPECT_EQ(v.buffer_size, 2048);
        EXPECT_DOUBLE_EQ(v.rate, 1.25);
    }
    EXPECT_EQ(fdrive::port_view(0, 2).buffer_size, 256);
    EXPECT_DOUBLE_EQ(fdrive::port_view(0, 2).rate, 0);
    // An ordinary port at 100 Mbit/s and 50 MHz takes 0.25 bytes a cycle and
    // is ready at 64 bytes.
    ASSERT_EQ(fdrive::rmac_set_rate(1, 100, 50), 1);
    ASSERT_EQ(fmon::fb_init(64, 2), 1);
    fdrive::rmac_set_rate(1, 100, 50);
    fdrive::rport_on(1, 0);
    traffic::Samples idle;  // nobody addressed
    for (int k = 0; k < 255; ++k)
        fmon::cycle_on(idle);
    EXPECT_FALSE(fdrive::port_view(1, 0).ready);
    fmon::cycle_on(idle);
    EXPECT_TRUE(fdrive::port_view(1, 0).ready);
    for (int k = 0; k < 3000 && halt() == 0; ++k)
        fmon::cycle_on(idle);
    EXPECT_EQ(halt(), 1u);  // the buffer overflowed
    EXPECT_NE(take().find("Receive OverFlow, mac: 1 \tport: 0\n"), std::string::npos);

    // Stop after 0 more packets: disabled at the next packet end.
    ASSERT_EQ(init_after_idle(32, 1), 1);
    fdrive::rport_on(0, 0);
    fdrive::rport_off(0, 0, 0);
    traffic::Samples other = mac0();
    other.fps = 1;
    prime();
    for (int k = 0; k < 18; ++k)
        fmon::cycle_on(mac0());  // 16 data cycles, then the two status cycles
    fmon::cycle_on(other);
    EXPECT_TRUE(fdrive::port_view(0, 0).enabled);
    fmon::cycle_on(other);
    EXPECT_FALSE(fdrive::port_view(0, 0).enabled);
}

// A port with no packet to drive answers as an idle one and ends none:
// with an empty pool, and with a pool emptied after it held packets (whose
// sizes must not be left for the port).
TEST_F(Traffic, EmptyPoolPortAnswersIdle)
{
    for (const bool emptied : {false, true}) {
        if (emptied) {
            add_packet(64);
            add_packet(128);
            ASSERT_EQ(fdrive::pkpool_init(), 1);
        }
        ASSERT_EQ(init_after_idle(64, 1), 1);
        fdrive::rport_on(0, 0);
        fdrive::fd_go(1);
        prime();
        for (int k = 0; k < 5; ++k) {
            fmon::cycle_on(mac0());
            EXPECT_EQ(driven(fdrive::SOP), 0u) << emptied;
            EXPECT_EQ(driven(fdrive::EOP), 0u) << emptied;
            EXPECT_EQ(driven(fdrive::FBE_LO), 15u) << emptied;
            EXPECT_EQ(driven(fdrive::FBE_HI), 15u) << emptied;
        }
        EXPECT_EQ(halt(), 0u) << emptied;  // no packet ended
    }
}

TEST_F(Traffic, TransmitByteCounts)
{
    struct Case {
        int wide, big;
        uint32_t hi, lo;
        int bytes;
    };
    const Case cases[] = {
        {0, 0, 12, 0, 2}, {0, 0, 8, 0, 3},  {0, 0, 14, 0, 1},  {0, 1, 1, 0, 3},  {0, 1, 12, 0, 4},
        {0, 0, 0, 0, 4},  {1, 1, 7, 15, 1}, {1, 0, 12, 15, 2}, {1, 0, 12, 0, 8}, {1, 1, 0, 0, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fmon::byte_count(c.wide, c.big, c.hi, c.lo), c.bytes)
            << c.wide << c.big << ' ' << c.hi << ' ' << c.lo;
}

TEST_F(Traffic, TransmitCountsPacketsWritesFilesAndOverflows)
{
    namespace fs = std::filesystem;
    const fs::path file = fs::temp_directory_path() / ("fmon_" + std::to_string(::getpid()) + ".txt");
    ASSERT_EQ(fmon::fb_init(32, 1), 1);
    EXPECT_EQ(fmon::callbacks_defined(), 1);
    ASSERT_EQ(fmon::tport_fopen(file.c_str(), 0, 0), 0);
    fmon::tport_on(0, 0);
    ASSERT_EQ(fmon::fm_go(2), 1);
    // The transmit side reads the MAC select a sample back.
    fmon::cycle_on(mac0());
    auto send = [](uint32_t first, uint32_t second) {
        traffic::Samples a = mac0(1, 0), b = mac0(0, 1), status = mac0();
        a.fdat_hi = first;
        b.fdat_hi = second;
        fmon::cycle_on(a);
        fmon::cycle_on(b);
        fmon::cycle_on(status);
    };
    send(0xAAAA0001, 0xAAAA0002);
    EXPECT_EQ(halt(), 0u);
    send(0xBBBB0001, 0xBBBB0002);
    EXPECT_EQ(halt(), 1u);
    fmon::fm_fclose();
    std::stringstream text;
    text << std::ifstream(file).rdbuf();
    EXPECT_EQ(text.str(), "0xaaaa0001\t0xaaaa0002\n\n0xbbbb0001\t0xbbbb0002\n\n");
    fs::remove(file);

    // With a line rate the buffer counts whole packets: the chip sending
    // into a buffer that holds two is an overflow.
    ASSERT_EQ(fmon::fb_init(32, 1), 1);
    fmon::tport_on(0, 0);
    fmon::tmac_set_rate(0, 8, 1000);  // drains 0.001 bytes a cycle
    fmon::fm_go(0);
    take();
    send(1, 2);
    send(3, 4);
    EXPECT_EQ(halt(), 0u);
    fmon::cycle_on(mac0(1, 0));
    EXPECT_EQ(halt(), 1u);
    EXPECT_NE(take().find("Transmit Overflow. Too many packets in transmit buffer, mac: 0 \tport: 0\n"),
              std::string::npos);
}

// Every file a port was given is closed, and one the disk did not take
// whole (/dev/full) is an error.
TEST_F(Traffic, TransmitFileThatCannotBeWrittenIsAnError)
{
    namespace fs = std::filesystem;
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    const fs::path first = fs::temp_directory_path() / ("fmon_first_" + std::to_string(::getpid()) + ".txt");
    auto open_descriptors_of = [](const fs::path& p) {
        int n = 0;
        for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            n += fs::read_symlink(e.path(), ec) == p;
        }
        return n;
    };
    ASSERT_EQ(fmon::fb_init(32, 1), 1);
    const int slot = fmon::tport_fopen(first.c_str(), 0, 0);
    ASSERT_GE(slot, 0);
    ASSERT_EQ(fmon::tport_fopen("/dev/full", 0, 0), slot + 1);
    fmon::tport_on(0, 0);
    ASSERT_EQ(fmon::fm_go(2), 1);
    fmon::cycle_on(mac0());
    traffic::Samples a = mac0(1, 0), b = mac0(0, 1);
    a.fdat_hi = 0x11112222;
    b.fdat_hi = 0x33334444;
    fmon::cycle_on(a);
    fmon::cycle_on(b);
    fmon::cycle_on(mac0());
    EXPECT_EQ(open_descriptors_of(first), 1);
    take();
    EXPECT_EQ(fmon::fm_fclose(), 0);
    EXPECT_NE(take().find("Problem in writing output file of mac 0, port 0"), std::string::npos);
    EXPECT_EQ(open_descriptors_of(first), 0);
    fs::remove(first);
}

TEST_F(Traffic, BadArgumentsAreRefused)
{
    EXPECT_EQ(fmon::fb_init(48, 1), 2);
    EXPECT_NE(take().find("fb_init illegal bus size"), std::string::npos);
    for (int macs : {0, 7, -1}) {
        EXPECT_EQ(fmon::fb_init(64, macs), 3) << macs;
        EXPECT_NE(take().find("fb_init wrong number of macs"), std::string::npos);
    }
    struct Case {
        int mac, port;
    };
    for (Case c : {Case{7, 0}, Case{-1, 0}, Case{0, 8}, Case{2, -1}}) {
        EXPECT_EQ(fdrive::rport_on(c.mac, c.port), 0);
        EXPECT_EQ(fdrive::rport_next(c.mac, c.port, 0), 0);
        EXPECT_EQ(fmon::tport_on(c.mac, c.port), 0);
        EXPECT_EQ(fmon::tport_fopen("/dev/null", c.mac, c.port), -1);
        EXPECT_NE(take().find("does not exist"), std::string::npos);
    }
    EXPECT_EQ(fdrive::rmac_set_rate(9, 100, 66), 0);
    EXPECT_EQ(fdrive::rmac_set_rate(0, 100, 0), 0);
    EXPECT_EQ(fmon::mac_show(-2), 0);
    add_packet(10);
    EXPECT_EQ(fdrive::rport_next(0, 0, 2), 3);  // beyond the pool
    EXPECT_EQ(fdrive::rport_last(0, 0, 1), 3);
    EXPECT_EQ(fdrive::rport_first(0, 0, 1), 1);  // the wrap may go back to the end
}

}  // namespace
