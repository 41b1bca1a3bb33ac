// The SDRAM controller's CRC arithmetic: check values of the standard CRCs
// the presets compute, carried accumulators over random buffers against
// python3-crcmod, the table CRC-10, the ones'-complement sum against
// python3-scapy, and the byte-order helpers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "chip/sdram/crc_engine.h"
#include <unistd.h>

namespace {

const uint8_t* bytes_of(const char* s)
{
    return reinterpret_cast<const uint8_t*>(s);
}

std::string run_python(const std::string& script)
{
    const char* tmp = std::getenv("TEST_TMPDIR");
    std::string path =
        std::string(tmp ? tmp : "/tmp") + "/sdram_crc_oracle_" + std::to_string(::getpid()) + ".py";
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return "";
    std::fputs(script.c_str(), f);
    std::fclose(f);
    std::string out;
    FILE* p = popen(("/usr/bin/python3 " + path + " 2>&1").c_str(), "r");
    if (p) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    std::remove(path.c_str());
    return out;
}

std::string hex_of(const std::vector<uint8_t>& v)
{
    std::string h;
    char b[3];
    for (uint8_t c : v) {
        std::snprintf(b, sizeof b, "%02x", c);
        h += b;
    }
    return h;
}

TEST(SdramCrc, PresetsGiveTheStandardCheckValues)
{
    const uint8_t* s = bytes_of("123456789");
    EXPECT_EQ(crc32_model(s, 9, 0xFFFFFFFFu), 0x0376E6E7u);  // CRC-32/MPEG-2
    EXPECT_EQ(crc16_model(s, 9, 0), 0xFEE8u);                // CRC-16/UMTS
    EXPECT_EQ(crc10_model(s, 9, 0), 0x199u);                 // CRC-10/ATM
    EXPECT_EQ(crc10_model(bytes_of("abc"), 3, 0), 0x3B2u);
}

TEST(SdramCrc, TableCrc10FoldsBytesBelowTheLookup)
{
    EXPECT_EQ(crc10_table(0, bytes_of("abc"), 3), 0x143u);
    // Carried over two calls as over one.
    const uint32_t first = crc10_table(0, bytes_of("12345"), 5);
    EXPECT_EQ(crc10_table(first, bytes_of("6789"), 4), crc10_table(0, bytes_of("123456789"), 9));
    EXPECT_EQ(crc10_table(0x1234, nullptr, 0), 0x1234u);
    EXPECT_EQ(crc_by_type(bytes_of("abc"), 3, 0, 2), 0x143u);
}

TEST(SdramCrc, DispatchByKind)
{
    const uint8_t* s = bytes_of("123456789");
    EXPECT_EQ(crc_by_type(s, 9, 0xFFFFFFFFu, 0), 0x0376E6E7u);
    EXPECT_EQ(crc_by_type(s, 9, 0, 1), 0xFEE8u);
    EXPECT_EQ(crc_by_type(s, 9, 0xABCD, 3), 0xABCDu);
}

// The carried accumulators over random buffers split at random points,
// against crcmod with the same polynomial, start value and no reflection.
TEST(SdramCrc, CarriedAccumulatorsAgreeWithCrcmod)
{
    std::mt19937 gen(23);
    std::ostringstream py;
    py << "import crcmod\n"
          "f32=lambda d,c: crcmod.mkCrcFun(0x104C11DB7,initCrc=c,rev=False,xorOut=0)(d)\n"
          "f16=lambda d,c: crcmod.mkCrcFun(0x18005,initCrc=c,rev=False,xorOut=0)(d)\n"
          // crcmod has no degree 10: the same CRC in the top of a 16-bit register.
          "f10=lambda d,c: crcmod.mkCrcFun(0x633<<6,initCrc=c<<6,rev=False,xorOut=0)(d)>>6\n";
    std::ostringstream want;
    for (int t = 0; t < 12; ++t) {
        std::vector<uint8_t> buf(1 + gen() % 200);
        for (uint8_t& b : buf)
            b = static_cast<uint8_t>(gen());
        const size_t cut = gen() % buf.size();
        const uint32_t a32 = gen(), a16 = gen() & 0xFFFF, a10 = gen() & 0x3FF;
        // Ours: two calls, the first result carried into the second.
        uint32_t r32 = crc32_model(buf.data(), cut, a32);
        r32 = crc32_model(buf.data() + cut, buf.size() - cut, r32);
        uint32_t r16 = crc16_model(buf.data(), cut, a16);
        r16 = crc16_model(buf.data() + cut, buf.size() - cut, r16);
        uint32_t r10 = crc10_model(buf.data(), cut, a10);
        r10 = crc10_model(buf.data() + cut, buf.size() - cut, r10);
        char line[64];
        std::snprintf(line, sizeof line, "%x %x %x\n", r32, r16, r10);
        want << line;
        // The oracle: one call over the whole buffer.
        py << "d=bytes.fromhex('" << hex_of(buf) << "')\n"
           << "print('%x %x %x' % (f32(d," << a32 << "),f16(d," << a16 << "),f10(d," << a10 << ")))\n";
    }
    const std::string out = run_python(py.str());
    ASSERT_NE(out.find(' '), std::string::npos) << "python3-crcmod missing? " << out;
    EXPECT_EQ(out, want.str());
}

// scapy returns the Internet checksum in network order; ours keeps the
// little-endian word sum and sets the upper half.
TEST(SdramCrc, OnesComplementSumAgreesWithScapy)
{
    std::mt19937 gen(5);
    std::ostringstream py;
    py << "from scapy.utils import checksum\n";
    std::ostringstream want;
    for (int t = 0; t < 10; ++t) {
        std::vector<uint8_t> buf(1 + gen() % 64);  // odd lengths too
        for (uint8_t& b : buf)
            b = static_cast<uint8_t>(gen());
        const uint32_t r = ones_complement_sum(buf.data(), buf.size(), 0);
        EXPECT_EQ(r >> 16, 0xFFFFu);
        const uint32_t net = ((r & 0xFF) << 8) | ((r >> 8) & 0xFF);
        char line[32];
        std::snprintf(line, sizeof line, "%x\n", net);
        want << line;
        py << "print('%x' % checksum(bytes.fromhex('" << hex_of(buf) << "')))\n";
    }
    const std::string out = run_python(py.str());
    ASSERT_FALSE(out.empty()) << "python3-scapy missing?";
    EXPECT_EQ(out, want.str());
}

TEST(SdramCrc, ByteOrderHelpers)
{
    uint8_t b[] = {0x01, 0xB4, 0xFF, 0x00};
    reverse_bits_in_bytes(b, 4);
    EXPECT_EQ(b[0], 0x80);
    EXPECT_EQ(b[1], 0x2D);
    EXPECT_EQ(b[2], 0xFF);
    EXPECT_EQ(b[3], 0x00);
    uint32_t w[] = {0x11223344u, 0xA0B0C0D0u};
    byte_swap_words(w, 2);
    EXPECT_EQ(w[0], 0x44332211u);
    EXPECT_EQ(w[1], 0xD0C0B0A0u);
    EXPECT_EQ(reflect(0xABCD0001u, 4), 0xABCD0008u);  // bits above n unchanged
}

}  // namespace
