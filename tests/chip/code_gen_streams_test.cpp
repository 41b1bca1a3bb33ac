// The generator's bus-master and PCI transactor streams read back by the
// simulator's own loaders: every request record and every master operation
// the generator writes is one they take.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "chip/chip.h"
#include "chip_model_fixture.h"
#include "kernel/sim/schedule.h"
#include "testgen/code_gen.h"

namespace {

using chip_test::Chip_model_test;
using chip_test::output;

testing::Environment* const env = testing::AddGlobalTestEnvironment(new chip_test::Simulator_environment);

// The chip is built once per test, so both seeds load into the same chip, and what the first load
// leaves behind is still there for the second.
class Code_gen_streams : public Chip_model_test {
protected:
    void SetUp() override
    {
        Chip_model_test::SetUp();
        testing::internal::CaptureStdout();
        init_one_chip();
        run("pcit_init(1);");
        testing::internal::GetCapturedStdout();
        // The process id keeps test processes that run at the same time from overwriting each
        // other's files.
        prefix = testing::TempDir() + "cg_streams_" + std::to_string(getpid());
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the generator reads it.
        std::ofstream(prefix + ".chr") << "pcit_mast.lw_xfer_size_range = 1:12\n"
                                          "pcit_mast.num_xfer_packets_range = 4:10\n"
                                          "pcit_mast.irdy_dly_range = 0:2\n";
        output().clear();
    }
    void TearDown() override
    {
        // Removing a file that does not exist only returns an error, which is ignored, so a test
        // that stops early still cleans up.
        for (const char* s : {".chr", "_0.uc", "_0.meta", "_amba.uc", "_amba.meta", "_pcit.bin", "_pcit.sum"})
            std::remove((prefix + s).c_str());
        Chip_model_test::TearDown();
    }
    // A file that cannot be opened gives an empty string, and the callers' checks for an expected
    // phrase then fail.
    static std::string text_of(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string prefix;
};

TEST_F(Code_gen_streams, LoadersTakeWhatTheGeneratorWrites)
{
    for (int seed : {3, 8}) {
        testing::internal::CaptureStdout();
        // Engine 0, the bus master with PCI references, the PCI masters.
        const int made = run_code_gen(seed, (prefix + ".chr").c_str(), prefix.c_str(), 0x1111, 4, -1, 16, 2);
        // The capture ends before the assertion, because a failed ASSERT returns at once and would
        // leave stdout captured.
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(made, 1) << output();
        const std::string meta = text_of(prefix + "_amba.meta");
        int requests = 0, records = 0, pci = 0;
        std::istringstream lines(meta);
        for (std::string l; std::getline(lines, l);) {
            if (l.empty() || l[0] != '.')
                continue;
            ++requests;
            const uint32_t w0 = static_cast<uint32_t>(std::stoul(l.substr(1, 8), nullptr, 16));
            // Columns 19 to 26 hold a hex word whose low byte is the number of compares the
            // request adds: 00000104 adds 4.
            records += static_cast<int>(std::stoul(l.substr(19, 8), nullptr, 16) & 0xFF);
            // The shift binds tighter than the mask, so this tests bits 9 to 11 of the first word:
            // 0x800 >> 9 is 4 and counts as a PCI reference.
            pci += (w0 >> 9 & 7) == 4;
        }
        const size_t issued = meta.find("(number of amba refs issued)");
        ASSERT_NE(issued, std::string::npos);
        // The total stands between the last '#' before the phrase and the phrase itself; stoi
        // skips leading blanks and stops at the first non-digit.
        EXPECT_EQ(std::stoi(meta.substr(meta.rfind('#', issued) + 1)), requests);
        EXPECT_GT(pci, 0) << "seed " << seed;

        output().clear();
        Chip* chip = chip_list();
        // No cycles run in this test, so the previous seed's compares are never made; clearing the
        // counter keeps them out of the equality below.
        chip->art.outstanding_amba_compares = 0;
        run(("load_amba_meta_data art.amba_meta " + prefix + "_amba.meta").c_str());
        EXPECT_EQ(errors(), 0) << output();
        EXPECT_EQ(chip->art.amba_meta_valid, 1u);
        EXPECT_EQ(chip->art.amba_meta->valid_count(), requests);
        EXPECT_EQ(chip->art.outstanding_amba_compares, static_cast<uint32_t>(records));

        // The summary counts each master's operations; the loader queues them.
        const std::string sum = text_of(prefix + "_pcit.sum");
        const size_t ops_at = sum.find("Number of issued target ops:  ");
        ASSERT_NE(ops_at, std::string::npos);
        // The label is 30 characters long, its two trailing blanks included, so the number starts
        // right after it. The first match is used, and it is checked against master #1.
        const int ops = std::stoi(sum.substr(ops_at + 30));
        EXPECT_GT(ops, 0);
        output().clear();
        // The first seed's operations are still outstanding when the second seed loads, so only
        // the difference belongs to this load.
        const uint32_t before = sched->pcit_outstanding_master_ops;
        run(("load_pcit_data " + prefix + "_pcit").c_str());
        EXPECT_EQ(errors(), 0) << output();
        EXPECT_TRUE(said("PCIT load:  master #1 loaded with " + std::to_string(ops) + " ops\n")) << output();
        EXPECT_EQ(sched->pcit_outstanding_master_ops - before, static_cast<uint32_t>(ops));
    }
}

// A test of the bus master alone: its meta file is the test's first and
// holds the journal, the memories and the requests. It loads, and the
// chip runs it through with every compare made and none failing.
class Bus_master_alone : public Chip_model_test {
protected:
    // No chip is built here: the test builds its own for each seed, after the generator has run.
    void SetUp() override
    {
        Chip_model_test::SetUp();
        prefix = testing::TempDir() + "cg_bm_" + std::to_string(getpid());
    }
    void TearDown() override
    {
        for (const char* s : {"_amba.uc", "_amba.meta"})
            std::remove((prefix + s).c_str());
        Chip_model_test::TearDown();
    }
    std::string prefix;
};

TEST_F(Bus_master_alone, LoadsAndRuns)
{
    for (int seed : {2, 7}) {
        SCOPED_TRACE(seed);
        testing::internal::CaptureStdout();
        const int made = run_code_gen(seed, "", prefix.c_str(), 0x10, 4, -1, 16, 2);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(made, 1) << output();
        std::ifstream meta(prefix + "_amba.meta");
        std::string line;
        // The empty body skips the leading '*' lines, leaving the first other line in the
        // variable; an empty line also ends the loop, since its first character reads as '\0'.
        while (std::getline(meta, line) && line[0] == '*') {
        }
        EXPECT_NE(line.find("(journal base addr"), std::string::npos) << line;

        for (const char* l : {"chip", "mem_init sram 8M", "mem_init sdram 16M", "mem_init flash 8M",
                              "mem_init mac 2M", "init", "dep/s k.c_reset = 1"})
            run(l);
        // The engines are disabled while reset is still held, so none of them is enabled when it
        // is released.
        for (int f = 0; f < 6; ++f)
            run(("dep/s f" + std::to_string(f) + ".art.enable = 0").c_str());
        cycles(6);
        run("dep/s k.c_reset = 0");
        cycles(20);
        output().clear();
        run(("load_test_config " + prefix + "_amba.meta").c_str());
        run(("load_amba_meta_data art.amba_meta " + prefix + "_amba.meta").c_str());
        Chip* chip = chip_list();
        ASSERT_NE(chip, nullptr);
        EXPECT_EQ(chip->art.amba_meta_valid, 1u) << output();
        // Without this check, a load that queued nothing would also meet the zero expected after
        // the run.
        EXPECT_GT(chip->art.outstanding_amba_compares, 0u);
        EXPECT_NE(chip->art.journal_end, 0u) << "the journal region comes from this file";
        // The run has a fixed length; requests not finished by then show up as outstanding
        // compares or as entries left in the queue.
        cycles(20000);
        run("post_test_cmp");
        EXPECT_EQ(chip->art.outstanding_amba_compares, 0u) << output();
        EXPECT_EQ(value("ax.num_inp_q_entries"), 0u);
        EXPECT_EQ(errors(), 0) << output();
        EXPECT_EQ(sched->num_miscompares, 0u) << output();
        // Each seed gets a fresh chip. Calling the pair in this order leaves one set-up fixture
        // for the framework's own TearDown, also when an ASSERT leaves the loop early.
        TearDown();
        SetUp();
    }
}

}  // namespace
