// PkGen: the packet it builds (fill pattern, Ethernet and IP header, header
// checksum), its field table, the sizes it refuses, its text output, and
// its packets as a packet decoder reads them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/kernel/dira_fixture.h"
#include "variants/pkgen.h"

namespace {

namespace fs = std::filesystem;

class Pkgen : public DiraTest {
protected:
    void SetUp() override
    {
        DiraTest::SetUp();
        pkgen::reset_for_test();
    }
    void TearDown() override
    {
        pkgen::reset_for_test();
        DiraTest::TearDown();
    }
    static uint16_t h(int k) { return pkgen::current().data[k]; }
    // The folded one's-complement sum over the whole IP header, checksum
    // included: 0xFFFF when the checksum is right.
    static uint32_t header_sum()
    {
        uint32_t sum = 0;
        for (int k = 7; k <= 16; ++k)
            sum += h(k);
        while (sum >> 16)
            sum = (sum & 0xFFFF) + (sum >> 16);
        return sum;
    }
    fs::path dir()
    {
        fs::path d =
            fs::temp_directory_path() / ("pkgen_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(d);
        return d;
    }
};

std::string read_file(const fs::path& p)
{
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST_F(Pkgen, CreateBuildsHeaderAndFill)
{
    ASSERT_EQ(pkgen::pk_create(64), 1);
    EXPECT_EQ(h(0), 0x0101);
    EXPECT_EQ(h(6), 1501);
    EXPECT_EQ(h(7), 0x4500);
    EXPECT_EQ(h(8), 46);  // total length: size - 18
    EXPECT_EQ(h(11), 0x0406);
    EXPECT_EQ(h(13), 0);
    EXPECT_EQ(h(15), 0x0202);
    EXPECT_EQ(h(16), 0x0202);
    EXPECT_EQ(h(17), 0x0101);  // payload
    EXPECT_EQ(h(31), 0x0101);
    EXPECT_EQ(h(32), 0);  // the four bytes at the size are cleared
    EXPECT_EQ(header_sum(), 0xFFFFu);
    ASSERT_EQ(pkgen::pk_create(64), 1);
    EXPECT_EQ(h(0), 0x0202);
}

TEST_F(Pkgen, FillByteWrapsToOneAndOddSizeKeepsLastByte)
{
    for (int k = 0; k < 255; ++k)
        pkgen::pk_create(40);
    EXPECT_EQ(h(0), 0xFFFF);
    pkgen::pk_zero(0, 200);
    ASSERT_EQ(pkgen::pk_create(65), 1);
    EXPECT_EQ(h(0), 0x0101);  // after 255 comes 1, never 0
    EXPECT_EQ(h(31), 0x0101);
    EXPECT_EQ(h(32), 0x0100);  // byte 64 the fill, byte 65 cleared
    EXPECT_EQ(h(33), 0);       // bytes 66, 67
}

TEST_F(Pkgen, SizesBeyondTheAreaAreRefused)
{
    ASSERT_EQ(pkgen::pk_create(100), 1);
    take();
    for (int bad : {pkgen::MAX_SIZE + 1, 5000, -1}) {
        EXPECT_EQ(pkgen::pk_create(bad), 2) << bad;
        EXPECT_NE(take().find("does not fit"), std::string::npos);
        EXPECT_EQ(pkgen::current().size, 100);  // the packet is kept
    }
    EXPECT_EQ(pkgen::pk_create(pkgen::MAX_SIZE), 1);
    EXPECT_EQ(header_sum(), 0xFFFFu);
    EXPECT_EQ(pkgen::pk_endian_swap(), 1);                    // the largest packet swaps inside the area
    EXPECT_EQ(pkgen::pk_zero(pkgen::HALFWORDS - 2, 100), 1);  // clipped at the area's end
}

TEST_F(Pkgen, FieldsSetAndGetAgree)
{
    pkgen::pk_create(80);
    struct Case {
        int id;
        int value;
        int read_back;
        bool ip;  // the checksum is recomputed
    };
    const Case cases[] = {
        {1, 0x00A0C9FF, 0x00A0C9FF, false},
        {2, 0x1234, 0x1234, false},
        {3, 0x11223344, 0x11223344, false},
        {4, 0x5566, 0x5566, false},
        {5, 0x0800, 0x0800, false},
        {6, 0x4510, 0x4510, true},
        {7, 300, 300, true},
        {8, 0xBEEF, 0xBEEF, true},
        {11, 0x40, 0x40, true},
        {12, 17, 17, true},
        {14, 0x0A000001, 0x0A000001, true},
        {15, static_cast<int>(0xC0A80101), static_cast<int>(0xC0A80101), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pkgen::pk_set_field(c.id, c.value), 1) << c.id;
        EXPECT_EQ(pkgen::pk_get_field(c.id), c.read_back) << c.id;
        if (c.ip) {
            EXPECT_EQ(header_sum(), 0xFFFFu) << c.id;
        }
    }
    // Time to live and protocol share h11 without disturbing each other.
    EXPECT_EQ(h(11), 0x4011);
    // Field 7 is the total length in h8; h7 keeps version and length.
    EXPECT_EQ(h(8), 300);
    EXPECT_EQ(h(7), 0x4510);
    // Whatever is written as the checksum, the computed one stays.
    EXPECT_EQ(pkgen::pk_set_field(13, 0x1234), 1);
    EXPECT_EQ(header_sum(), 0xFFFFu);
    EXPECT_EQ(pkgen::pk_get_field(13), h(12));
}

TEST_F(Pkgen, UnknownFieldsAndMacTargets)
{
    pkgen::pk_create(60);
    take();
    for (int id : {0, 9, 10, 16, -3}) {
        EXPECT_EQ(pkgen::pk_set_field(id, 5), 2);
        EXPECT_EQ(take(), "SetField: No such field\n");
        EXPECT_EQ(pkgen::pk_get_field(id), 2);
        EXPECT_EQ(take(), "GetField: No such field\n");
    }
    EXPECT_EQ(pkgen::pk_set_mac_addr(1, 0x00A0C911, 0x2233), 1);
    EXPECT_EQ(pkgen::pk_set_mac_addr(2, static_cast<int>(0xFEEDBEEF), 0x0102), 1);
    EXPECT_EQ(pkgen::pk_set_mac_addr(3, 1, 2), 2);
    const uint16_t want[] = {0x00A0, 0xC911, 0x2233, 0xFEED, 0xBEEF, 0x0102};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(h(k), want[k]) << k;
}

TEST_F(Pkgen, ShowPrintsLinesOfFourHalfwords)
{
    pkgen::pk_create(60);
    take();
    pkgen::pk_show();
    const std::string out = take();
    EXPECT_EQ(out.rfind("bytes 0-3 \tbytes 4-7\n0x01010101\t0x01010101\n", 0), 0u) << out;
    int lines = 0;
    for (size_t p = 0; (p = out.find("\t0x", p)) != std::string::npos; ++p)
        ++lines;
    EXPECT_EQ(lines, 8);
    EXPECT_NE(out.find("size: 60 bytes\n\n"), std::string::npos);
}

TEST_F(Pkgen, EndianSwapReversesEachWord)
{
    pkgen::pk_create(20);
    pkgen::pk_set_mac_addr(1, 0x01020304, 0x0506);
    pkgen::pk_endian_swap();
    EXPECT_EQ(h(0), 0x0403);
    EXPECT_EQ(h(1), 0x0201);
    EXPECT_EQ(h(2), 0x0101);  // the fill of bytes 6, 7 moved in
    EXPECT_EQ(h(3), 0x0605);
}

TEST_F(Pkgen, FilesTakeSlotsAndLongNames)
{
    fs::path d = dir();
    // A name far longer than any fixed buffer still names its own file.
    fs::path deep = d / std::string(180, 'a') / std::string(180, 'b');
    fs::create_directories(deep);
    const std::string name = (deep / "out.txt").string();
    int slot = pkgen::pk_fopen(name.c_str(), "w");
    ASSERT_EQ(slot, 0);
    pkgen::pk_create(20);
    EXPECT_EQ(pkgen::pk_write(slot), 1);
    EXPECT_EQ(pkgen::pk_fclose(slot), 0);
    EXPECT_EQ(pkgen::pk_fclose(slot), 1);  // not open any more
    EXPECT_EQ(read_file(name), "0x01010101\t0x01010101\n0x01010101\t0x05dd4500\n0x00020000\t0x00000406\n\n");

    take();
    EXPECT_EQ(pkgen::pk_fopen((d / "no" / "such" / "dir").c_str(), "w"), -1);
    EXPECT_NE(take().find("Problem in creating output file"), std::string::npos);
    for (int k = 1; k < pkgen::FILE_SLOTS; ++k) {
        int s = pkgen::pk_fopen((d / ("f" + std::to_string(k))).c_str(), "w");
        ASSERT_EQ(s, k);
        pkgen::pk_fclose(s);
    }
    // Closing frees no slot.
    EXPECT_EQ(pkgen::pk_fopen((d / "one_more").c_str(), "w"), -2);
    fs::remove_all(d);
}

// A packet the disk does not take (/dev/full) fails the write with an
// error.
TEST_F(Pkgen, WriteThatFailsIsAnError)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    const int slot = pkgen::pk_fopen("/dev/full", "w");
    ASSERT_GE(slot, 0);
    pkgen::pk_create(64);
    take();
    EXPECT_EQ(pkgen::pk_write(slot), 0);
    EXPECT_NE(take().find("Problem in writing output file: No space left on device"), std::string::npos);
    pkgen::pk_fclose(slot);
}

// The packets as an independent decoder reads them: every line of the
// packet file becomes hex bytes for text2pcap, and tshark checks the
// Ethernet and IPv4 headers with the header checksum.
TEST_F(Pkgen, DecoderReadsEthernetIpv4WithGoodChecksum)
{
    if (std::system("command -v text2pcap >/dev/null 2>&1 && command -v tshark >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "text2pcap or tshark is not installed";
    fs::path d = dir();
    const std::string packets = (d / "packets.txt").string();
    int slot = pkgen::pk_fopen(packets.c_str(), "w");
    ASSERT_GE(slot, 0);
    struct Case {
        int size;
        uint32_t src, dst;
        int ttl, proto;
    };
    const Case cases[] = {{64, 0x0A000001, 0xC0A80102, 64, 17},
                          {99, 0xAC100001, 0x08080808, 1, 6},
                          {1514, 0x01020304, 0xFFFFFFFE, 255, 1}};
    for (const Case& c : cases) {
        pkgen::pk_create(c.size);
        pkgen::pk_set_mac_addr(1, 0x00A0C911, 0x2233);
        pkgen::pk_set_mac_addr(2, 0x02000000, 0x0001);
        pkgen::pk_set_field(5, 0x0800);  // Ethernet II carrying IPv4
        pkgen::pk_set_field(14, static_cast<int>(c.src));
        pkgen::pk_set_field(15, static_cast<int>(c.dst));
        pkgen::pk_set_field(11, c.ttl);
        pkgen::pk_set_field(12, c.proto);
        pkgen::pk_set_field(7, c.size - 14);  // the IP datagram fills the frame
        pkgen::pk_write(slot);
    }
    pkgen::pk_fclose(slot);

    // text2pcap's input: offset and bytes per packet, the packet's size cut
    // from the file's whole lines.
    std::ifstream in(packets);
    std::ofstream hex(d / "packets.hex");
    std::string line;
    size_t n = 0;
    std::string bytes, first;
    auto emit = [&](const std::string& b) {
        for (size_t k = 0; k < b.size(); k += 32) {
            char off[24];
            std::snprintf(off, sizeof off, "%06zx", k / 2);
            hex << off;
            for (size_t j = k; j < k + 32 && j < b.size(); j += 2)
                hex << ' ' << b.substr(j, 2);
            hex << '\n';
        }
    };
    auto flush = [&] {
        if (n >= std::size(cases))
            return;
        bytes.resize(static_cast<size_t>(cases[n].size) * 2);
        emit(bytes);
        if (n == std::size(cases) - 1) {
            // The first packet again with one checksum bit flipped: the
            // decoder must see it as bad, or it checked nothing.
            std::string bad = first;
            bad[2 * 25 + 1] = bad[2 * 25 + 1] == '0' ? '1' : '0';
            emit(bad);
        }
        if (n == 0)
            first = bytes;
        ++n;
        bytes.clear();
    };
    while (std::getline(in, line)) {
        if (line.empty()) {
            flush();
            continue;
        }
        unsigned a = 0, b = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "0x%8x\t0x%8x", &a, &b), 2) << line;
        char words[17];
        std::snprintf(words, sizeof words, "%08x%08x", a, b);
        bytes += words;
    }
    hex.close();
    ASSERT_EQ(n, std::size(cases));
    const std::string pcap = (d / "packets.pcap").string();
    ASSERT_EQ(std::system(("text2pcap -q " + (d / "packets.hex").string() + " " + pcap).c_str()), 0);
    const std::string decoded = (d / "decoded.txt").string();
    ASSERT_EQ(std::system(("tshark -n -r " + pcap +
                           " -o ip.check_checksum:TRUE -T fields -E separator=, -e eth.dst -e eth.src "
                           "-e ip.src -e ip.dst -e ip.ttl -e ip.proto -e ip.len -e ip.checksum.status > " +
                           decoded + " 2>/dev/null")
                              .c_str()),
              0);
    // The last field is the decoder's checksum status: 1 good, 0 bad.
    const std::string want = "00:a0:c9:11:22:33,02:00:00:00:00:01,10.0.0.1,192.168.1.2,64,17,50,1\n"
                             "00:a0:c9:11:22:33,02:00:00:00:00:01,172.16.0.1,8.8.8.8,1,6,85,1\n"
                             "00:a0:c9:11:22:33,02:00:00:00:00:01,1.2.3.4,255.255.255.254,255,1,1500,1\n"
                             "00:a0:c9:11:22:33,02:00:00:00:00:01,10.0.0.1,192.168.1.2,64,17,50,0\n";
    EXPECT_EQ(read_file(decoded), want);
    fs::remove_all(d);
}

}  // namespace
