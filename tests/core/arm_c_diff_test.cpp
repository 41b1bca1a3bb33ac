// The core against qemu-arm with its caches on: hand-written sequences at
// every position in an instruction-cache line, and compiled C programs
// (sorting, CRC, string loops, 64-bit arithmetic through libgcc, a
// jump-table switch, recursion) at -O0 and -O2, each run with the caches
// off, with translation, the data cache and the write buffer, with the
// instruction cache alone, and with everything on. Registers, flags and
// the data area must agree.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/core_boxes.h"
#include "tests/core/arm_diff.h"
#include "tests/core/arm_model.h"

namespace {

using namespace arm_diff;

enum class Caches { OFF, DATA_SIDE, INSTRUCTION, ALL };

const struct {
    Caches caches;
    const char* name;
} configurations[] = {
    {Caches::OFF, "caches off"},
    {Caches::DATA_SIDE, "translation, data cache and write buffer"},
    {Caches::INSTRUCTION, "instruction cache alone"},
    {Caches::ALL, "everything on"},
};

// The set-up before reset: the first megabyte mapped onto itself,
// cacheable and bufferable, for the data side; the core on its own clock
// whenever a cache is on, as the chip runs it (back on the bus clock for
// its bus transfers).
std::function<void(core_test::Core_rig&)> prepare(Caches caches)
{
    return [caches](core_test::Core_rig& rig) {
        const uint32_t cb[16] = {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
        const bool data = caches == Caches::DATA_SIDE || caches == Caches::ALL;
        const bool instructions = caches == Caches::INSTRUCTION || caches == Caches::ALL;
        if (data)
            map_first_megabyte(rig, Map::SECTION, cb);
        if (caches != Caches::OFF)
            setup_translation(rig, data ? 0x0D : 0, instructions);
        rig.fast_core = caches != Caches::OFF;
    };
}

std::string differences(const Result& want, const Result& got)
{
    std::string diff;
    char t[96];
    for (size_t n = 0; n < 15; ++n)
        if (want.r[n] != got.r[n]) {
            std::snprintf(t, sizeof t, "r%zu: qemu %08x model %08x\n", n, want.r[n], got.r[n]);
            diff += t;
        }
    if (want.flags != got.flags) {
        std::snprintf(t, sizeof t, "flags: qemu %x model %x\n", want.flags >> 28, got.flags >> 28);
        diff += t;
    }
    for (size_t i = 0; i < want.data.size() && i < got.data.size(); ++i)
        if (want.data[i] != got.data[i]) {
            std::snprintf(t, sizeof t, "data word %zu: qemu %08x model %08x\n", i, want.data[i], got.data[i]);
            diff += t;
        }
    return diff;
}

// Runs a built program under qemu and on the model in every configuration.
void compare_everywhere(const Built& b)
{
    Result want;
    std::string error;
    ASSERT_TRUE(run_qemu(b, &want, &error)) << error;
    for (const auto& k : configurations) {
        SCOPED_TRACE(k.name);
        Result got;
        ASSERT_TRUE(run_model(b, &got, &error, {}, {}, {}, prepare(k.caches))) << error;
        EXPECT_EQ(differences(want, got), "");
    }
}

// A sequence in the frame of the random programs: r0 to r10 preset, r4, r9
// and r11 at the data area (its words from 0x68676665 up), pad no-ops in
// front so that the sequence starts at each word of a cache line.
std::string sequence_program(const std::string& body, int pad)
{
    std::string s = "\t.syntax unified\n\t.arm\n\t.text\n\t.global _start\n_start:\n"
                    "\tb body\n\t.word epilogue\n\t.word data\nbody:\n";
    for (int r = 0; r <= 10; ++r)
        s += "\tldr r" + std::to_string(r) + ", =0x" + "123456789abcdef"[r] + "1223344\n";
    s += "\tmov r12, #0\n\tmov r13, #0\n\tmov r14, #0\n\tadr r11, data\n\tadr r9, data\n"
         "\tadr r4, data\n";
    for (int i = 0; i < pad; ++i)
        s += "\tmov r8, r8\n";
    s += body + report_epilogue + "\t.ltorg\n\t.balign 4\nsave:\n\t.space 64\ndata:\n";
    for (int i = 0; i < data_words; ++i)
        s += "\t.word " + std::to_string(0x68676665u + 0x04040404u * static_cast<uint32_t>(i)) + "\n";
    return s;
}

TEST(ArmDiffCaches, SequencesAtEveryPlaceInALine)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-gcc and qemu-arm are needed (scripts/deps.sh)";
    // pads: how many line positions the case is tried at.
    const struct {
        const char* what;
        const char* body;
        int pads;
    } cases[] = {
        // The branch stands in decode while the load waits for the bus, its
        // condition not yet known: the fetch must not go to its target.
        {"a not-taken branch behind a load from the bus",
         "\tmov r1, #0\n\tldr r5, [r4]\n\tcmp r1, #0\n\tbne 1f\n\tmov r7, #6\n\tb 2f\n"
         "1:\tmov r7, #99\n2:\n",
         8},
        {"a not-taken branch with link behind a store",
         "\tmov r1, #0\n\tstr r5, [r4, #8]\n\tcmp r1, #0\n\tblne 1f\n\tmov r7, #6\n\tb 2f\n"
         "1:\tmov r7, #99\n2:\n",
         8},
        // The load's word, not the product that the multiplier delivers
        // in the same cycle.
        {"a load that hits behind a multiply",
         "\tldr r0, [r9]\n\tmov r11, #16\n\tmul r6, r11, r12\n\tldr r7, [r9, #4]\n", 2},
        {"a load that hits behind a multiply-accumulate",
         "\tldr r0, [r9]\n\tmov r11, #16\n\tmla r6, r11, r12, r3\n\tldr r7, [r9, #4]\n", 2},
        {"a byte load that hits behind a long multiply",
         "\tldr r0, [r9]\n\tmov r11, #16\n\tumull r6, r10, r11, r12\n\tldrb r7, [r9, #5]\n", 2},
    };
    Scratch dir;
    ASSERT_FALSE(dir.path.empty());
    for (const auto& k : cases)
        for (int pad = 0; pad < k.pads; ++pad) {
            SCOPED_TRACE(std::string(k.what) + ", " + std::to_string(pad) + " no-ops before");
            const Built b = build(Program{sequence_program(k.body, pad), 0}, dir.path);
            ASSERT_TRUE(b.error.empty()) << b.error;
            compare_everywhere(b);
        }
}

const char* const c_programs[][2] = {
    {"sorting",
     R"(extern unsigned data[64];
static unsigned seed = 12345;
static unsigned next(void) { seed = seed * 1103515245u + 12345u; return seed >> 8; }
static void sort(unsigned *a, int n)
{
    for (int i = 1; i < n; ++i) {
        unsigned v = a[i];
        int j = i - 1;
        while (j >= 0 && a[j] > v) { a[j + 1] = a[j]; --j; }
        a[j + 1] = v;
    }
}
int main(void)
{
    for (int i = 0; i < 16; ++i)
        data[i] = next();
    sort(data, 16);
    unsigned short h[8];
    for (int i = 0; i < 8; ++i)
        h[i] = (unsigned short)(data[i * 2] >> 3);
    for (int i = 0; i < 8; ++i)
        data[16 + i] = h[7 - i];
    return (int)data[0];
})"},
    {"crc",
     R"(extern unsigned data[64];
static const char text[] = "The quick brown fox, 0123";
static unsigned crc32(const unsigned char *p, int n)
{
    unsigned c = 0xFFFFFFFFu;
    while (n--) {
        c ^= *p++;
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & -(c & 1));
    }
    return ~c;
}
static unsigned short table[16];
static unsigned short crc16(const unsigned char *p, int n)
{
    for (int i = 0; i < 16; ++i) {
        unsigned short c = (unsigned short)(i << 12);
        for (int k = 0; k < 4; ++k)
            c = (unsigned short)((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
        table[i] = c;
    }
    unsigned short c = 0xFFFF;
    while (n--) {
        c = (unsigned short)((c << 4) ^ table[((c >> 12) ^ (*p >> 4)) & 15]);
        c = (unsigned short)((c << 4) ^ table[((c >> 12) ^ *p++) & 15]);
    }
    return c;
}
int main(void)
{
    data[0] = crc32((const unsigned char *)text, sizeof text - 1);
    data[1] = crc16((const unsigned char *)text, sizeof text - 1);
    data[2] = crc32((const unsigned char *)text + 3, 9);
    return (int)data[1];
})"},
    {"string loops",
     R"(extern unsigned data[64];
static int length(const char *s) { int n = 0; while (s[n]) ++n; return n; }
static void copy(char *d, const char *s) { while ((*d++ = *s++)) ; }
static void reverse(char *s) { int i = 0, j = length(s) - 1; while (i < j) { char t = s[i]; s[i++] = s[j]; s[j--] = t; } }
static int compare(const char *a, const char *b) { while (*a && *a == *b) { ++a; ++b; } return (unsigned char)*a - (unsigned char)*b; }
int main(void)
{
    char *buf = (char *)&data[8];
    copy(buf, "a string, byte by byte!");
    reverse(buf);
    data[0] = (unsigned)length(buf);
    data[1] = (unsigned)compare(buf, "!etyb");
    data[4] = (unsigned)compare("", "q");
    int vowels = 0;
    for (const char *p = buf; *p; ++p)
        vowels += *p == 'a' || *p == 'e' || *p == 'i' || *p == 'o' || *p == 'u';
    data[2] = (unsigned)vowels;
    signed char sc = (signed char)buf[3];
    data[3] = (unsigned)(int)(sc - 100);
    return vowels;
})"},
    {"64-bit arithmetic",
     R"(extern unsigned data[64];
typedef unsigned long long u64;
typedef long long s64;
int main(void)
{
    u64 a = 0x0123456789ABCDEFull, b = 0x00000000FEDCBA98ull;
    s64 c = -0x76543210FEDCBAll;
    u64 r[10];
    r[0] = a * b;
    r[1] = a / b;
    r[2] = a % b;
    r[3] = (u64)(c / 12345);
    r[4] = (u64)(c % 777);
    r[5] = a >> 13 ^ a << 7;
    r[6] = (u64)(c >> 9);
    r[7] = (u64)((s64)a * c);
    u64 f = 1;
    for (int i = 1; i < 21; ++i)
        f *= (u64)i;
    r[8] = f;
    r[9] = f / (a & 0xFFFFFFull | 1);
    for (int i = 0; i < 10; ++i) {
        data[2 * i] = (unsigned)r[i];
        data[2 * i + 1] = (unsigned)(r[i] >> 32);
    }
    return (int)r[1];
})"},
    {"jump-table switch",
     R"(extern unsigned data[64];
static unsigned step(unsigned k, unsigned v)
{
    switch (k) {
    case 0: return v + 3;
    case 1: return v ^ 0x5A5A;
    case 2: return v << 3;
    case 3: return v >> 2;
    case 4: return v * 7;
    case 5: return v - 11;
    case 6: return ~v;
    case 7: return v | 0x100;
    case 8: return v & 0xFF0F;
    case 9: return v + (v >> 4);
    case 10: return v * v;
    case 11: return v ^ (v << 5);
    default: return v + 1;
    }
}
int main(void)
{
    unsigned v = 1;
    for (unsigned i = 0; i < 28; ++i) {
        v = step((v + i) % 14, v);
        if (i % 4 == 0)
            data[i / 4] = v;
    }
    return (int)v;
})"},
    {"recursion",
     R"(extern unsigned data[64];
static unsigned fib(unsigned n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
static unsigned moves;
static void hanoi(int n, int a, int b, int c)
{
    if (!n)
        return;
    hanoi(n - 1, a, c, b);
    moves += (unsigned)(a * 3 + c);
    hanoi(n - 1, c, b, a);
}
static int ackermann(int m, int n)
{
    if (!m)
        return n + 1;
    if (!n)
        return ackermann(m - 1, 1);
    return ackermann(m - 1, ackermann(m, n - 1));
}
int main(void)
{
    data[0] = fib(11);
    hanoi(5, 1, 2, 3);
    data[1] = moves;
    data[2] = (unsigned)ackermann(2, 2);
    return (int)data[0];
})"},
};

TEST(ArmDiffCaches, CompiledPrograms)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-gcc and qemu-arm are needed (scripts/deps.sh)";
    Scratch dir;
    ASSERT_FALSE(dir.path.empty());
    for (const auto& p : c_programs)
        for (const char* level : {"-O0", "-O2"}) {
            SCOPED_TRACE(std::string(p[0]) + " at " + level);
            const Built b = build_c(p[1], level, dir.path);
            ASSERT_TRUE(b.error.empty()) << b.error;
            compare_everywhere(b);
        }
}

}  // namespace
