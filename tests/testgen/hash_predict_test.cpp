// The hash prediction against pari-gp's GF(2)[x] arithmetic, its worked
// values and properties, and the SDRAM byte rotation.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testgen/model/hash_predict.h"
#include "testgen/rand.h"

namespace {

// Checks the hash unit's multiplication, a carry-less product reduced by a fixed polynomial, in
// its 64-bit and 48-bit forms. This helper splits key and multiplier into 32-bit halves, expects
// the call to return 1 and joins the two result words, high half first. The tests compare the
// result with values worked by hand, with algebraic laws on random input, and with pari-gp run as
// a separate program. A last test covers the rotation of a pair of words by whole bytes.
uint64_t hash(uint64_t key, uint64_t mult, int width64)
{
    uint32_t o0 = 0, o1 = 0;
    EXPECT_EQ(hash_unit_multiply(&o0, &o1, static_cast<uint32_t>(key >> 32), static_cast<uint32_t>(key),
                                 static_cast<uint32_t>(mult >> 32), static_cast<uint32_t>(mult), width64),
              1);
    return static_cast<uint64_t>(o0) << 32 | o1;
}

TEST(HashPredict, WorkedValues)
{
    EXPECT_EQ(hash(1, 1, 0), 1u);
    EXPECT_EQ(hash(1, 1, 1), 1u);
    // The product is x^64, which reduces to x^54 + x^35 + x^17 + 1, so bits 54, 35, 17 and 0 are
    // set.
    EXPECT_EQ(hash(1ull << 63, 2, 1), 0x0040000800020001ull);
    // In the 48-bit form x^48 leaves x^36 + x^25 + x^10 + 1, and the quotient 1 shows up from bit
    // 48 on.
    EXPECT_EQ(hash(1ull << 47, 2, 0), 0x0001001002000401ull);
    // x^71 divided by the polynomial gives x^23 + x^11 + 1; the top 16 result bits keep just its
    // low 16 bits, 0x0801.
    EXPECT_EQ(hash(1ull << 47, 1ull << 24, 0) >> 48, 0x0801u);
}

TEST(HashPredict, Properties)
{
    Rand r;
    r.srand(77);
    for (int i = 0; i < 200; ++i) {
        uint64_t k1 = static_cast<uint64_t>(r.rand_range(0, 0)) << 32 | r.rand_range(0, 0);
        uint64_t k2 = static_cast<uint64_t>(r.rand_range(0, 0)) << 32 | r.rand_range(0, 0);
        uint64_t m = static_cast<uint64_t>(r.rand_range(0, 0)) << 32 | r.rand_range(0, 0);
        // The 48-bit form is tested with multipliers that fit in 48 bits.
        uint64_t m48 = m & 0xFFFFFFFFFFFFull;
        EXPECT_EQ(hash(0, m, 1), 0u);
        EXPECT_EQ(hash(k1, 0, 1), 0u);
        EXPECT_EQ(hash(1, m, 1), m);
        // The product distributes over xor, which is addition in GF(2)[x].
        EXPECT_EQ(hash(k1 ^ k2, m, 1), hash(k1, m, 1) ^ hash(k2, m, 1));
        EXPECT_EQ(hash(k1 ^ k2, m48, 0), hash(k1, m48, 0) ^ hash(k2, m48, 0));
        // Key bits from 48 up have no effect in the 48-bit form.
        EXPECT_EQ(hash(k1, m48, 0), hash(k1 & 0xFFFFFFFFFFFFull, m48, 0));
        // A product of degree below 48 leaves no quotient bits.
        EXPECT_EQ(hash(k1 & 0xFFFFFF, m48 & 0xFFFFFF, 0) >> 48, 0u);
    }
}

// pari-gp computes the same remainders and quotients.
TEST(HashPredict, AgreesWithPariGp)
{
    struct Case {
        uint64_t key, mult;
        int w64;
    };
    std::vector<Case> cases;
    Rand r;
    r.srand(2024);
    for (int i = 0; i < 60; ++i) {
        uint64_t k = static_cast<uint64_t>(r.rand_range(0, 0)) << 32 | r.rand_range(0, 0);
        uint64_t m = static_cast<uint64_t>(r.rand_range(0, 0)) << 32 | r.rand_range(0, 0);
        // Alternates the two forms, giving 30 cases of each.
        int w = i & 1;
        if (!w)
            m &= 0xFFFFFFFFFFFFull;
        cases.push_back({k, m, w});
    }
    std::string script_path = ::testing::TempDir() + "hash_oracle.gp";
    {
        // The inner block closes the stream, so the script is fully on disk before gp reads it.
        std::ofstream gp(script_path);
        // p2 turns a number's binary digits into a polynomial over GF(2), and n2 turns one back by
        // setting x to 2. h48 adds the low 16 bits of the quotient above the 48-bit remainder, the
        // layout that the hash returns.
        gp << "p2(n)=Pol(binary(n))*Mod(1,2);\n"
              "n2(q)=if(q==0,0,subst(lift(q),x,2));\n"
              "g64=p2(2^64+2^54+2^35+2^17+1);\n"
              "g48=p2(2^48+2^36+2^25+2^10+1);\n"
              "h64(k,m)=n2(divrem(p2(k)*p2(m),g64)[2]);\n"
              "h48(k,m)=my(d=divrem(p2(k%2^48)*p2(m),g48));n2(d[2])+(n2(d[1])%2^16)*2^48;\n";
        for (auto& c : cases)
            gp << "print(" << (c.w64 ? "h64(" : "h48(") << c.key << "," << c.mult << "));\n";
        gp << "quit;\n";
    }
    FILE* p = popen(("gp -q -f " + script_path + " 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p))
        out += buf;
    pclose(p);
    std::istringstream lines(out);
    std::string line;
    size_t i = 0;
    while (std::getline(lines, line) && i < cases.size()) {
        auto& c = cases[i++];
        EXPECT_EQ(std::to_string(hash(c.key, c.mult, c.w64)), line)
            << (c.w64 ? "64" : "48") << "-bit key " << c.key << " mult " << c.mult;
    }
    // Too few output lines mean that gp did not run through the script; its error text is in out
    // because stderr was merged.
    ASSERT_EQ(i, cases.size()) << "pari-gp (package pari-gp) missing? " << out;
}

// The pair acts as one 64-bit value with the second word on top, rotated left by count bytes.
// Counts wrap at 8, so -1 equals 7 and 8 equals 0.
TEST(SdramRotate, ByteRotations)
{
    struct Case {
        int count;
        uint32_t in0, in1, out0, out1;
    };
    const Case cases[] = {
        {1, 1, 0, 0x100, 0},
        {4, 1, 0, 0, 1},
        {8, 1, 0, 1, 0},
        {0, 0x11223344, 0x55667788, 0x11223344, 0x55667788},
        {-1, 0x11223344, 0x55667788, 0x88112233, 0x44556677},
        {7, 0x11223344, 0x55667788, 0x88112233, 0x44556677},
        {3, 0x11223344, 0x55667788, 0x44556677, 0x88112233},
    };
    for (auto c : cases) {
        uint32_t in[2] = {c.in0, c.in1}, out[2] = {};
        sdram_rotate_bytes(c.count, in, out);
        EXPECT_EQ(out[0], c.out0) << c.count;
        EXPECT_EQ(out[1], c.out1) << c.count;
    }
}

}  // namespace
