// The bridge tables in a chip's memories: the hash, the first-level table
// and the trie nodes below it, the records, the port table, the limits, and
// thousands of addresses against a dictionary in Python.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "chip/fast_access.h"
#include "tests/chip/chip_memories.h"
#include "variants/bridge_table.h"

namespace {

using namespace brm;

class Bridge_table : public ::testing::Test {
protected:
    void SetUp() override
    {
        set_target_chip_name("");
        mem();
        ASSERT_EQ(br_init(), 3);
    }
    static uint32_t sram(uint32_t a) { return Chip_memories::word(*mem().sram, static_cast<int>(a)); }
    static Chip_memories& mem()
    {
        static Chip_memories m;
        return m;
    }
    static int hi(uint64_t mac) { return static_cast<int>(mac >> 16); }
    static int lo(uint64_t mac) { return static_cast<int>(mac & 0xFFFF); }
};

TEST_F(Bridge_table, HashOfSixBytes)
{
    // The table folds in the state's top byte (bits 47..40), which six
    // bytes shifted in from zero never reach: the 48-bit value is the
    // address itself, bytes 4 and 5 indexing the first level.
    const uint64_t macs[] = {0, 1, 0x00A0C9112233ull, 0xFFFFFFFFFFFFull, 0x800000000001ull};
    for (uint64_t m : macs)
        EXPECT_EQ(hash(static_cast<uint32_t>(m >> 16), static_cast<uint32_t>(m & 0xFFFF)), m);
    EXPECT_EQ(hash(0x01020304, 0xFFFF0506), 0x010203040506ull);  // lo16 is the low 16 bits
}

TEST_F(Bridge_table, ForwardingAndFilterEntries)
{
    const uint64_t a = 0x00A0C9112233ull, b = 0x020000000001ull;
    EXPECT_EQ(br_fwd_add(hi(a), lo(a), 5), 3);
    EXPECT_EQ(br_fwd_lookup(hi(a), lo(a), 0), 5);
    EXPECT_EQ(br_fwd_add(hi(a), lo(a), 6), -4);
    EXPECT_EQ(br_filt_sa_lookup(hi(a), lo(a)), -2);  // no filter flags
    EXPECT_EQ(br_filt_da_lookup(hi(a), lo(a)), -2);

    EXPECT_EQ(br_filt_add(hi(b), lo(b), 1, 1), 3);
    EXPECT_EQ(br_filt_sa_lookup(hi(b), lo(b)), 1);
    EXPECT_EQ(br_filt_da_lookup(hi(b), lo(b)), 0);
    EXPECT_EQ(br_filt_add(hi(b), lo(b), 1, 1), -4);
    EXPECT_EQ(br_fwd_lookup(hi(b), lo(b), 0), -1);  // filtered, not forwarded
    EXPECT_EQ(br_fwd_add(hi(b), lo(b), 9), 3);      // completes the record
    EXPECT_EQ(br_fwd_lookup(hi(b), lo(b), 0), 9);
    EXPECT_EQ(br_filt_add(hi(b), lo(b), 2, 1), 3);
    EXPECT_EQ(br_filt_da_lookup(hi(b), lo(b)), 1);
    EXPECT_EQ(br_filt_add(hi(b), lo(b), 1, 0), 3);
    EXPECT_EQ(br_filt_sa_lookup(hi(b), lo(b)), 0);

    EXPECT_EQ(br_fwd_lookup(0x12345678, 0x9ABC, 0), -1);  // never added
    EXPECT_EQ(br_fwd_add(hi(a), lo(a) + 1, 32), -2);      // five bits of port
}

TEST_F(Bridge_table, SharedFirstLevelEntryGoesToANode)
{
    // Two addresses whose hashes agree in bits 15..0.
    std::mt19937_64 rng(1);
    const uint64_t a = rng() & 0xFFFFFFFFFFFFull;
    uint64_t b = 0;
    do
        b = rng() & 0xFFFFFFFFFFFFull;
    while ((hash(hi(b), lo(b)) & 0xFFFF) != (hash(hi(a), lo(a)) & 0xFFFF) || b == a);
    ASSERT_EQ(br_fwd_add(hi(a), lo(a), 1), 3);
    ASSERT_EQ(br_fwd_add(hi(b), lo(b), 2), 3);
    const uint32_t l1 = sram(L1_BASE + static_cast<uint32_t>(hash(hi(a), lo(a)) & 0xFFFF));
    EXPECT_EQ(l1 & 0x80000000u, 0x80000000u);
    EXPECT_EQ(l1 & 0x1Fu, 0x1Cu);
    EXPECT_EQ(br_fwd_lookup(hi(a), lo(a), 0), 1);
    EXPECT_EQ(br_fwd_lookup(hi(b), lo(b), 0), 2);
}

TEST_F(Bridge_table, PortTable)
{
    EXPECT_EQ(br_port_MAC_add(0x00A0C911, 0x2233), 1);
    for (int p = 0; p < PORTS; ++p) {
        EXPECT_EQ(sram(PORT_BASE + 16u * p + 1), 0x00A0C911u) << p;
        EXPECT_EQ(sram(PORT_BASE + 16u * p + 2), 0x2233u) << p;
    }
    EXPECT_EQ(br_port_MAC_lookup(0x00A0C911, 0x2233), 1);
    EXPECT_EQ(br_port_MAC_lookup(0x00A0C911, 0x2234), -1);
    EXPECT_EQ(br_port_filt_add(2, 3), 1);
    EXPECT_EQ(br_port_filt_add(1, 3), 1);
    EXPECT_EQ(br_port_filt_lookup(3), 3);  // the modes are ORed
    EXPECT_EQ(br_port_filt_add(0, 3), 1);
    EXPECT_EQ(br_port_filt_lookup(3), 0);
    EXPECT_EQ(br_port_ethertype_add(0x0800, 4), 1);
    EXPECT_EQ(br_port_ethertype_lookup(4), 0x0800);
    EXPECT_EQ(br_port_filt_lookup(4), 0);
    for (int bad : {-1, 16, 1000}) {
        EXPECT_EQ(br_port_ethertype_add(0x0800, bad), -1);
        EXPECT_EQ(br_port_filt_lookup(bad), -1);
    }
}

// Thousands of random addresses, some sharing first-level entries, some
// several times, some as filters: every answer as a dictionary gives it.
TEST_F(Bridge_table, RandomAddressesMatchDictionary)
{
    if (std::system("command -v python3 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not installed";
    namespace fs = std::filesystem;
    const fs::path log = fs::temp_directory_path() / ("brm_ops_" + std::to_string(::getpid()) + ".txt");
    std::ofstream out(log);
    std::mt19937_64 rng(7700);
    std::vector<uint64_t> macs;
    for (int k = 0; k < 4000; ++k)
        macs.push_back(rng() & 0xFFFFFFFFFFFFull);
    char text[16];
    auto name = [&](uint64_t m) {
        std::snprintf(text, sizeof text, "%012llx", static_cast<unsigned long long>(m));
        return std::string(text);
    };
    for (int n = 0; n < 6000; ++n) {
        const uint64_t m = macs[rng() % macs.size()];
        if (rng() % 4 == 0) {
            int which = 1 + static_cast<int>(rng() % 2), value = static_cast<int>(rng() % 2);
            out << "filt " << name(m) << ' ' << which << ' ' << value << ' '
                << br_filt_add(hi(m), lo(m), which, value) << '\n';
        } else {
            int port = static_cast<int>(rng() % 32);
            out << "fwd " << name(m) << ' ' << port << ' ' << br_fwd_add(hi(m), lo(m), port) << '\n';
        }
    }
    for (uint64_t m : macs)
        out << "look " << name(m) << ' ' << br_fwd_lookup(hi(m), lo(m), 0) << ' '
            << br_filt_sa_lookup(hi(m), lo(m)) << ' ' << br_filt_da_lookup(hi(m), lo(m)) << '\n';
    out.close();
    const std::string cmd = "python3 " KIT_SOURCE_DIR "/tests/variants/bridge_reference.py " + log.string();
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "log kept in " << log;
    if (!HasFailure())
        fs::remove(log);
}

TEST_F(Bridge_table, NodeAreaRunsOut)
{
    // Pairs that share a first-level entry take a node each: 511 fit.
    std::mt19937_64 rng(3);
    std::set<uint32_t> used;
    int added = 0, refused = 0;
    while (refused == 0 && added < 2000) {
        uint64_t a = rng() & 0xFFFFFFFFFFFFull;
        uint32_t index = static_cast<uint32_t>(hash(hi(a), lo(a)) & 0xFFFF);
        if (!used.insert(index).second)
            continue;
        uint64_t b = 0;
        do
            b = rng() & 0xFFFFFFFFFFFFull;
        while ((hash(hi(b), lo(b)) & 0xFFFF) != index);
        ASSERT_EQ(br_fwd_add(hi(a), lo(a), 1), 3);
        int r = br_fwd_add(hi(b), lo(b), 2);
        if (r == 3)
            ++added;
        else
            refused = r;
    }
    EXPECT_EQ(refused, -2);
    EXPECT_GE(added, 400);
    EXPECT_LE(added, 511);
}

}  // namespace
