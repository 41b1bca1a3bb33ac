// The microengine access layer: on the chip, control-store words and
// registers reached through CSRs and injected microwords, each left as it
// was around an injected run; against a recorder of the bus, the CSR
// words written for program counters and store addresses and the
// refusals.
#include <gtest/gtest.h>

#include <vector>

#include "tests/kernel/dira_fixture.h"
#include "tests/variants/harness_fixture.h"

namespace {

using namespace harness_test;
using namespace eng_access;

testing::Environment* const env = testing::AddGlobalTestEnvironment(new Simulator_environment);

class Eng_chip : public Harness_chip {
protected:
    void SetUp() override
    {
        Harness_chip::SetUp();
        ASSERT_NE(uEng_init(), nullptr) << text();
        a = accessor(0);
        ASSERT_NE(a, nullptr);
    }
    Eng_accessor* a = nullptr;
};

TEST_F(Eng_chip, InjectedWordsWriteAndReadRegisters)
{
    EXPECT_EQ(a->status(), E_STOPPED);
    const uint32_t store[3] = {0xDE000000, 0xE00C0004, 0xDE000000};
    ASSERT_EQ(a->write_uwords(0, 3, store), 0);
    const struct {
        int kind, context, reg;
        uint32_t value;
    } cases[] = {{GPR_A, 1, 3, 0x12345678},
                 {GPR_B, 2, 5, 0x9ABCDEF0},
                 {GPR_A, 0, 0, 0xFFFF0001},
                 {GPR_B, 3, 15, 0x00010000}};
    for (const auto& c : cases) {
        ASSERT_EQ(a->write_gpr(c.kind, c.context, c.reg, c.value), 0) << text();
        uint32_t v = 0;
        ASSERT_EQ(a->read_register(c.kind, c.context, c.reg, &v), 0) << text();
        EXPECT_EQ(v, c.value) << c.kind << ' ' << c.context << ' ' << c.reg;
    }
    // The words the runs borrowed are back.
    uint32_t back[3] = {};
    ASSERT_EQ(a->read_uwords(0, 3, back), 0);
    EXPECT_EQ(std::vector<uint32_t>(back, back + 3), std::vector<uint32_t>(store, store + 3));
    EXPECT_EQ(errors(), 0) << text();
}

TEST_F(Eng_chip, TransferRegistersBothWays)
{
    // SRAM write-transfer register: written by injected words, read
    // through the context's window; the read-transfer register the other
    // way round.
    ASSERT_EQ(a->write_sram_wr_xfer(1, 2, 0xCAFEF00D), 0) << text();
    uint32_t v = 0;
    ASSERT_EQ(a->read_xfer_window(1, 2, &v), 0);
    EXPECT_EQ(v, 0xCAFEF00Du);
    ASSERT_EQ(a->write_xfer_window(2, 3, 0x55AA33CC), 0);
    ASSERT_EQ(a->read_register(SRAM_XFER, 2, 3, &v), 0);
    EXPECT_EQ(v, 0x55AA33CCu);
    EXPECT_EQ(errors(), 0) << text();
}

TEST_F(Eng_chip, StoreWordsRoundTrip)
{
    std::vector<uint32_t> words = {0x11111111, 0x22222222, 0xDE000000, 0x80000000};
    ASSERT_EQ(a->write_uwords(900, 4, words.data()), 0);
    std::vector<uint32_t> back(4);
    ASSERT_EQ(a->read_uwords(900, 4, back.data()), 0);
    EXPECT_EQ(back, words);
    EXPECT_EQ(a->read_uwords(1022, 3, back.data()), E_BAD_ARGUMENT);  // past the store
    EXPECT_EQ(a->run_injected(0, words.data(), 101, false, 5), E_BAD_ARGUMENT);
}

// The loader's one-time set-up gives the page writer the access layer: a
// page write succeeds and the layer hears which control store is free
// (the threads program's 25 words are taken).
class Loader_layer : public Harness_chip {
protected:
    static void SetUpTestSuite() { uof_ = build_example(scratch_dir() / "page", "e2e", "threads"); }
    static void TearDownTestSuite() { fs::remove_all(scratch_dir()); }
    static inline std::string uof_;
};

TEST_F(Loader_layer, PageWriteTellsTheLayerTheFreeStore)
{
    ASSERT_FALSE(uof_.empty());
    run("printf(\"init %d\\n\", UcLo_TestInit());");
    run("printf(\"load %d\\n\", UcLo_LoadObjFileTest(\"" + uof_ + "\", 0));");
    run("printf(\"page %d\\n\", UcLo_WriteUImagePageTest(\"threads\", 0, 0));");
    for (const char* line : {"init 0\n", "load 0\n", "page 0\n"})
        EXPECT_TRUE(said(line)) << line << text();
    Eng_accessor* a = accessor(0);
    ASSERT_NE(a, nullptr);
    uint32_t a_start = 0, a_size = 0, b_start = 0, b_size = 0;
    a->free_ustore(&a_start, &a_size, &b_start, &b_size);
    EXPECT_EQ(a_start, 25u);
    EXPECT_EQ(a_size, 999u);
    EXPECT_EQ(b_start, 1024u);
    EXPECT_EQ(b_size, 1024u);
    EXPECT_EQ(errors(), 0) << text();
}

}  // namespace
