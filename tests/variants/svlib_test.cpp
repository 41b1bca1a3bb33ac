// svlibTest against the service microcode of examples/svlib: the memory
// services in each of the three modes, the hash services against the hash
// unit's own function, the looping test-and-set, and the clients'
// refusals; each run goes through the message library, the message
// driver's mailboxes and the AMBA link, and the chip's SRAM is checked.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>

#include "chip/uof_reader.h"
#include "tests/variants/harness_fixture.h"

namespace {

using namespace harness_test;

// The hash as polynomials over GF(2): value times multiplier, reduced
// modulo x^48 + x^36 + x^25 + x^10 + 1 or x^64 + x^54 + x^35 + x^17 + 1.
uint64_t gf2_hash(uint64_t value, uint64_t multiplier, bool wide)
{
    const int n = wide ? 64 : 48;
    const int taps[4] = {wide ? 54 : 36, wide ? 35 : 25, wide ? 17 : 10, 0};
    if (!wide)
        value &= (1ull << 48) - 1;
    // The product, 128 bits as two words.
    uint64_t lo = 0, hi = 0;
    for (int i = 0; i < 64; ++i)
        if (multiplier >> i & 1) {
            lo ^= value << i;
            if (i)
                hi ^= value >> (64 - i);
        }
    auto bit = [&](int b) { return b < 64 ? (lo >> b & 1) : (hi >> (b - 64) & 1); };
    auto flip = [&](int b) {
        if (b < 64)
            lo ^= 1ull << b;
        else
            hi ^= 1ull << (b - 64);
    };
    for (int b = 127; b >= n; --b)
        if (bit(b)) {
            flip(b);
            for (int t : taps)
                flip(b - n + t);
        }
    return wide ? lo : lo & ((1ull << 48) - 1);
}

testing::Environment* const env = testing::AddGlobalTestEnvironment(new Simulator_environment);

class Svlib : public Harness_chip {
protected:
    static void SetUpTestSuite()
    {
        uof_ = build_example(scratch_dir() / "svlib", "svlib", "svlib");
        other_uof_ = build_example(scratch_dir() / "e2e", "e2e", "threads");
    }
    static void TearDownTestSuite() { fs::remove_all(scratch_dir()); }
    void SetUp() override
    {
        Harness_chip::SetUp();
        ASSERT_FALSE(uof_.empty());
        run("systemInit_Thread(3);");
        ASSERT_EQ(errors(), 0) << text();
    }
    static void svlib_test(int number, const std::string& file = uof_)
    {
        run("svlibTest(\"" + file + "\", " + std::to_string(number) + ");");
    }
    // Runs the simulation until n result lines have come.
    static bool results(int n)
    {
        return clock_until([n] { return count("SUCCESSSUCCESS: ") + count("ERROR: ") >= n; });
    }
    static bool words(uint32_t first, uint32_t count, uint32_t value)
    {
        for (uint32_t w = first; w < first + count; ++w)
            if (sram(w) != value)
                return false;
        return true;
    }
    // What the five memory services leave in SRAM.
    static bool memory_results()
    {
        return sram(1024) == 0xFFFFBEEF && words(1040, 16, 0) && words(1088, 16, 0x33333333) &&
               words(1152, 16, 0x55555555) && words(1168, 16, 0x66666666) && words(1328, 16, 0x77777777) &&
               words(1344, 16, 0x88888888);
    }
    static inline std::string uof_, other_uof_;
};

// Numbers 35, 45 and 135 run their nine cases at once, synchronous, send
// and wait, and send only: every memory service does its work (a
// send-only call answers its transaction slot before the work is done).
TEST_F(Svlib, MemoryServicesInEachMode)
{
    const struct {
        int number;
        const char* mode;
    } sets[] = {{35, "synchronous"}, {45, "send and wait"}, {135, "send only"}};
    for (const auto& s : sets) {
        svlib_test(s.number);
        ASSERT_TRUE(results(9 * static_cast<int>(&s - sets + 1))) << s.mode << text();
        EXPECT_TRUE(clock_until(memory_results)) << s.mode << std::hex << sram(1040) << ' ' << sram(1088)
                                                 << ' ' << sram(1152) << ' ' << sram(1328);
    }
    EXPECT_EQ(count("SUCCESSSUCCESS: MemSv_TestAndSet() return: ffff0000\n"), 2) << text();
    EXPECT_EQ(count("SUCCESSSUCCESS: HashSv_Exec48()\n"), 3) << text();
    for (const char* name : {"MemSv_BZero", "MemSv_BCopy", "MemSv_Gather", "MemSv_Scatter"})
        EXPECT_EQ(count(std::string("SUCCESSSUCCESS: ") + name + "()\n"), 3) << name;
    EXPECT_EQ(count("ERROR: "), 0) << text();
    EXPECT_EQ(errors(), 0) << text();
}

// The multipliers loaded by cases 11 and 12, then hashed by 13 and 14: the
// result is the product over GF(2) reduced by the unit's polynomials.
TEST_F(Svlib, HashServicesHashWithTheLoadedMultiplier)
{
    svlib_test(11);
    svlib_test(12);
    ASSERT_TRUE(results(2)) << text();
    svlib_test(13);
    svlib_test(14);
    ASSERT_TRUE(results(4)) << text();
    const uint64_t value = 0x123456789ABCDEF0ull;
    const uint64_t h48 = gf2_hash(value, 0x0000123456789ABCull, false);
    const uint64_t h64 = gf2_hash(value, 0x123456789ABCDEF0ull, true);
    EXPECT_EQ(h48, 0xED6DC50D8B36ull);  // as an outside GF(2) computation has them
    EXPECT_EQ(h64, 0xD54169619E903E5Aull);
    char want48[64], want64[64];
    std::snprintf(want48, sizeof want48, "return: %08X  %08X\n", static_cast<uint32_t>(h48 >> 32),
                  static_cast<uint32_t>(h48));
    std::snprintf(want64, sizeof want64, "return: %08X  %08X\n", static_cast<uint32_t>(h64 >> 32),
                  static_cast<uint32_t>(h64));
    EXPECT_TRUE(said(want48)) << want48 << text();
    EXPECT_TRUE(said(want64)) << want64 << text();
    EXPECT_TRUE(said("SUCCESSSUCCESS: HashSv_Exec48()\n"));
    EXPECT_TRUE(said("SUCCESSSUCCESS: HashSv_Exec64()\n"));
    EXPECT_TRUE(said("SUCCESSSUCCESS: HashSv_LdMult48()\n"));
    EXPECT_TRUE(said("SUCCESSSUCCESS: HashSv_LdMult64()\n"));
}

// Case 43: ten send-and-wait calls, each counted into SRAM word 1025.
TEST_F(Svlib, LoopingTestAndSetCountsItsSuccesses)
{
    svlib_test(43);
    ASSERT_TRUE(results(10)) << text();
    EXPECT_EQ(count(" -- call function "), 10);
    EXPECT_TRUE(said(" -- call function 10th time\n"));
    EXPECT_EQ(count("SUCCESSSUCCESS: MemSv_TestAndSet() return: ffff0000\n"), 10) << text();
    EXPECT_TRUE(clock_until([] { return sram(1025) == 10; })) << sram(1025);
}

// An unknown number starts nothing; a later call does not load its file
// again, whatever its name.
TEST_F(Svlib, BadNumberAndTheOneLoad)
{
    svlib_test(6);
    EXPECT_TRUE(said("ERROR: bad test case.\n"));
    EXPECT_FALSE(said("ERROR: UcLo_LoadObjFile failed"));
    svlib_test(1, "no_such_file.uof");
    ASSERT_TRUE(results(2)) << text();
    EXPECT_FALSE(said("ERROR: UcLo_LoadObjFile failed")) << text();
    EXPECT_TRUE(said("SUCCESSSUCCESS: MemSv_TestAndSet() return: ffff0000\n")) << text();
}

// The clients refuse without sending: a bad id or an object without the
// labels at creation, a bad thread or mode at the call (1032).
TEST_F(Svlib, ClientsRefuse)
{
    svlib_test(6);
    Uof_object* object = svlib::loaded_object();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(svlib::MemSv_Init(object, 256), nullptr);
    EXPECT_EQ(svlib::HashSv_Init(object, -1), nullptr);
    Uof_object* other = nullptr;
    ASSERT_EQ(uof_read_object_file(&other, other_uof_.c_str()), UOF_OK);
    EXPECT_EQ(svlib::MemSv_Init(other, 90), nullptr);
    EXPECT_EQ(libd::LibD_RouteKind(90), -1);  // the endpoint went with it
    uof_free_object(other);

    svlib::MemSv* h = svlib::MemSv_Init(object, 90);
    ASSERT_NE(h, nullptr);
    const uint32_t request[2] = {1, 1024};
    uint32_t reply[4] = {};
    h->thread = 24;
    EXPECT_EQ(svlib::MemSv_TestAndSet(h, request, reply), svlib::E_REFUSED);
    h->thread = 0;
    h->mode = 4;
    EXPECT_EQ(svlib::MemSv_BZero(h, request), svlib::E_REFUSED);
    svlib::MemSv_Free(h);
    EXPECT_EQ(sram(1024), 0u);  // nothing reached the microcode
    EXPECT_EQ(errors(), 0) << text();
}

// The example's command file as a user runs it: chipsim_ext starts, runs
// the nine cases of test 35 and exits without an error.
TEST(Svlib_program, ExampleAsAUserRunsIt)
{
    const fs::path dir = fs::temp_directory_path() / ("svlib_program_" + std::to_string(::getpid()));
    ASSERT_FALSE(build_example(dir, "svlib", "svlib").empty());
    fs::copy_file(KIT_SOURCE_DIR "/examples/svlib/run.cmd", dir / "run.cmd",
                  fs::copy_options::overwrite_existing);
    auto r = program_run::run(dir, KIT_BINARY_DIR "/variants/chipsim_ext", {"-i", "run.cmd"});
    EXPECT_EQ(r.status, 0) << r.out.substr(r.out.size() > 4000 ? r.out.size() - 4000 : 0);
    int successes = 0;
    for (size_t p = r.out.find("SUCCESSSUCCESS: "); p != std::string::npos;
         p = r.out.find("SUCCESSSUCCESS: ", p + 1))
        ++successes;
    EXPECT_EQ(successes, 9) << r.out.substr(r.out.size() > 4000 ? r.out.size() - 4000 : 0);
    EXPECT_EQ(r.out.find("ERROR: "), std::string::npos);
    if (!::testing::Test::HasFailure())
        fs::remove_all(dir);
}

}  // namespace
