// The route-table manager in a chip's memories: where each prefix length
// lands, how shorter prefixes give way to longer ones and come back on a
// delete, blocks and routes returned when unused, the limits, and a long
// random sequence of inserts, deletes and lookups checked against a
// longest-prefix reference.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <vector>

#include "chip/fast_access.h"
#include "tests/chip/chip_memories.h"
#include "variants/route_table.h"

namespace {

using namespace rtm;

uint32_t ip(const char* text)
{
    in_addr a{};
    EXPECT_EQ(inet_aton(text, &a), 1) << text;
    return a.s_addr;
}

class Route_table : public ::testing::Test {
protected:
    void SetUp() override
    {
        set_target_chip_name("");
        mem();
        ASSERT_EQ(init(), 1);
    }

    // Network byte order in, as the console hands it over.
    int add(const char* dest, const char* mask, int port)
    {
        Route r;
        r.dest = ip(dest);
        r.netmask = ip(mask);
        r.port = static_cast<uint32_t>(port);
        r.next_hop = ip("10.0.0.254");
        return insert(r);
    }
    int add_host(uint32_t dest, int len, int port)
    {
        Route r;
        r.dest = htonl(dest);
        r.netmask = htonl(len ? ~0u << (32 - len) : 0);
        r.port = static_cast<uint32_t>(port);
        return insert(r);
    }
    int del(const char* dest, const char* mask) { return remove(ntohl(ip(dest)), ntohl(ip(mask))); }
    static uint32_t sram(uint32_t a) { return Chip_memories::word(*mem().sram, static_cast<int>(a)); }
    static uint32_t sdram(uint32_t a)
    {
        return Chip_memories::word(*mem().sdram, static_cast<int>(a / 2), static_cast<int>(a % 2));
    }
    int port_of(const char* dest) { return static_cast<int>(sdram(lookup(ntohl(ip(dest))))); }
    int port_of_host(uint32_t dest) { return static_cast<int>(sdram(lookup(dest))); }

    static Chip_memories& mem()
    {
        static Chip_memories m;
        return m;
    }
};

TEST_F(Route_table, EmptyTableAnswersEntryZero)
{
    EXPECT_EQ(lookup(ntohl(ip("10.9.9.9"))), ROUTE_BASE);
    EXPECT_EQ(port_of("10.9.9.9"), -1);
    EXPECT_EQ(free_blocks(), TRIE_BLOCKS - 1);
    EXPECT_EQ(free_routes(), ROUTES - 1);
}

TEST_F(Route_table, Slash24LandsOneLevelBelowHi64k)
{
    ASSERT_EQ(add("10.1.2.0", "255.255.255.0", 7), 1);
    const uint32_t root = sram(HI64K_BASE + 0x0A01);
    const uint32_t b1 = root & 0xFFFF;
    ASSERT_NE(b1, 0u);
    EXPECT_EQ(root >> 16, 0u);
    // The intermediate level at shift 12 (nibble 0) leads to the final
    // block, whose entry at nibble (dest >> 8) & 15 = 2 holds the route.
    const uint32_t mid = sram(TRIE_BASE + b1 + 0);
    const uint32_t b2 = mid & 0xFFFF;
    ASSERT_NE(b2, 0u);
    const uint32_t fin = sram(TRIE_BASE + b2 + 2);
    EXPECT_NE(fin >> 16, 0u);
    EXPECT_EQ(block_shadow(b2)->owner[2], 15);
    for (uint32_t k = 0; k < 16; ++k)
        if (k != 2) {
            EXPECT_EQ(sram(TRIE_BASE + b2 + k), 0u) << k;
        }
    // The route entry: port, the addresses as parsed.
    const uint32_t route = ROUTE_BASE + (fin >> 16);
    EXPECT_EQ(sdram(route), 7u);
    EXPECT_EQ(sdram(route + 3), ip("10.1.2.0"));
    EXPECT_EQ(sdram(route + 4), ip("255.255.255.0"));
    EXPECT_EQ(sdram(route + 5), ip("10.0.0.254"));
    EXPECT_EQ(port_of("10.1.2.200"), 7);
    EXPECT_EQ(port_of("10.1.3.1"), -1);
}

TEST_F(Route_table, LongerPrefixTakesEntryAndGivesItBack)
{
    ASSERT_EQ(add("10.1.2.4", "255.255.255.252", 30), 1);  // nibble 4..7 of the last block
    EXPECT_EQ(port_of("10.1.2.5"), 30);
    ASSERT_EQ(add("10.1.2.6", "255.255.255.255", 32), 1);
    EXPECT_EQ(port_of("10.1.2.6"), 32);
    EXPECT_EQ(port_of("10.1.2.7"), 30);
    EXPECT_EQ(port_of("10.1.2.8"), -1);
    ASSERT_EQ(del("10.1.2.6", "255.255.255.255"), 1);
    EXPECT_EQ(port_of("10.1.2.6"), 30);
    EXPECT_EQ(del("10.1.2.6", "255.255.255.255"), -1);

    // In hi256: a /6 over four entries, a /8 inside it.
    ASSERT_EQ(add("40.0.0.0", "252.0.0.0", 6), 1);
    for (int e = 40; e < 44; ++e)
        EXPECT_EQ(hi256_owner(e), 0xFC) << e;
    ASSERT_EQ(add("42.0.0.0", "255.0.0.0", 8), 1);
    EXPECT_EQ(hi256_owner(42), 0xFF);
    EXPECT_EQ(port_of("42.1.1.1"), 8);
    EXPECT_EQ(port_of("43.1.1.1"), 6);
    ASSERT_EQ(del("40.0.0.0", "252.0.0.0"), 1);
    EXPECT_EQ(port_of("43.1.1.1"), -1);
    EXPECT_EQ(port_of("42.1.1.1"), 8);
    EXPECT_EQ(hi256_owner(43), 0);
}

TEST_F(Route_table, SamePrefixAgainRewritesItsRoute)
{
    ASSERT_EQ(add("172.16.0.0", "255.240.0.0", 1), 1);
    const int routes = free_routes();
    ASSERT_EQ(add("172.16.0.0", "255.240.0.0", 2), 1);
    EXPECT_EQ(free_routes(), routes);
    EXPECT_EQ(port_of("172.20.1.1"), 2);
}

TEST_F(Route_table, EmptyBlocksGoBackAndUnlink)
{
    const int blocks = free_blocks();
    ASSERT_EQ(add("10.20.16.0", "255.255.240.0", 20), 1);  // final block right under hi64k
    EXPECT_NE(sram(HI64K_BASE + 0x0A14), 0u);
    EXPECT_EQ(free_blocks(), blocks - 1);
    ASSERT_EQ(add("10.20.0.1", "255.255.255.255", 32), 1);
    EXPECT_EQ(free_blocks(), blocks - 4);
    ASSERT_EQ(del("10.20.0.1", "255.255.255.255"), 1);
    EXPECT_EQ(free_blocks(), blocks - 1);
    ASSERT_EQ(del("10.20.16.0", "255.255.240.0"), 1);
    EXPECT_EQ(free_blocks(), blocks);
    EXPECT_EQ(sram(HI64K_BASE + 0x0A14), 0u);
    EXPECT_EQ(free_routes(), ROUTES - 1);
    // The freed route's words are cleared.
    for (uint32_t k = 0; k < ROUTE_WORDS; ++k)
        EXPECT_EQ(sdram(ROUTE_BASE + 8 + k), 0u);
}

TEST_F(Route_table, RefusedRoutesStoreNothing)
{
    EXPECT_EQ(add("0.0.0.0", "255.0.0.0", 1), 0);     // no common bit
    EXPECT_EQ(add("10.1.0.0", "255.0.255.0", 1), 0);  // not contiguous
    EXPECT_EQ(add("10.1.2.0", "255.255.255.240", 1), 1);
    EXPECT_EQ(add("10.1.2.0", "255.255.255.208", 1), 0);  // a hole in the final nibble
    EXPECT_EQ(free_routes(), ROUTES - 2);
    EXPECT_EQ(del("10.1.2.0", "255.255.255.208"), -1);
    EXPECT_EQ(del("99.0.0.0", "255.0.0.0"), -1);
}

TEST_F(Route_table, RunningOutOfRoutesAndBlocks)
{
    // 511 host routes under one /24 share their blocks.
    int stored = 0;
    for (uint32_t k = 0; k < 515; ++k) {
        int r = add_host(0x0B000000u + k, 32, static_cast<int>(k));
        if (r == 1)
            ++stored;
        else
            EXPECT_EQ(r, -3) << k;
    }
    EXPECT_EQ(stored, ROUTES - 1);
    EXPECT_EQ(port_of_host(0x0B000000u + 510), 510);

    ASSERT_EQ(init(), 1);
    // Host routes under distinct /16s take four blocks each: the 256th
    // runs out of blocks, and gives back what it had taken.
    int r = 1;
    uint32_t k = 0;
    for (; k < 300 && r == 1; ++k)
        r = add_host((k << 16) | 0x01000000u, 32, 1);
    EXPECT_EQ(r, -2);
    EXPECT_EQ(free_blocks(), (TRIE_BLOCKS - 1) % 4);
    EXPECT_EQ(port_of_host(((k - 1) << 16) | 0x01000000u), -1);
    EXPECT_EQ(port_of_host(0x01000000u), 1);
}

// 10,000 random prefixes of every length go in and out (at most 200 at a
// time, within the table's limits) between lookups of random addresses
// and of addresses inside stored prefixes; the reference replays the log.
TEST_F(Route_table, RandomPrefixesMatchLongestPrefixReference)
{
    if (std::system("command -v python3 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not installed";
    namespace fs = std::filesystem;
    const fs::path log = fs::temp_directory_path() / ("rtm_ops_" + std::to_string(::getpid()) + ".txt");
    std::ofstream out(log);
    std::mt19937 rng(7700);
    std::vector<std::pair<uint32_t, int>> live;
    auto mask_of = [](int len) { return len ? ~0u << (32 - len) : 0u; };
    auto look = [&](uint32_t a) {
        out << "look " << std::hex << a << std::dec << ' ' << port_of_host(a) << '\n';
    };
    for (int n = 0; n < 10000; ++n) {
        int len = 1 + static_cast<int>(rng() % 32);
        uint32_t net = rng() & mask_of(len);
        if (net == 0)
            net = 0x80000000u >> (len - 1);
        if (live.size() >= 200 || (live.size() > 20 && rng() % 3 == 0)) {
            size_t k = rng() % live.size();
            auto [dnet, dlen] = live[k];
            out << "del " << std::hex << dnet << std::dec << ' ' << dlen << ' ' << remove(dnet, mask_of(dlen))
                << '\n';
            live.erase(live.begin() + static_cast<long>(k));
        }
        int port = static_cast<int>(rng() % 1000);
        int r = add_host(net, len, port);
        out << "add " << std::hex << net << std::dec << ' ' << len << ' ' << port << ' ' << r << '\n';
        bool known = false;
        for (auto& p : live)
            known |= p.first == net && p.second == len;
        if (!known)
            live.emplace_back(net, len);
        look(rng());
        const auto& [pnet, plen] = live[rng() % live.size()];
        look(pnet | (rng() & ~mask_of(plen)));
        if (n % 50 == 0)  // a prefix not in the table
            out << "del " << std::hex << (net ^ 1u << (32 - len)) << std::dec << ' ' << len << ' '
                << remove(net ^ 1u << (32 - len), mask_of(len)) << '\n';
    }
    out.close();
    const std::string cmd = "python3 " KIT_SOURCE_DIR "/tests/variants/lpm_reference.py " + log.string();
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "see the differences printed above; log kept in " << log;
    if (!HasFailure())
        fs::remove(log);
}

}  // namespace
