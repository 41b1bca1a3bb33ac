// The SDRAM controller on a whole chip: microcode assembled by the kit's
// assembler writes and reads SDRAM (single quadwords, bursts, chained
// references, partial writes) and the data lands where it should; the
// controller's states, reset configuration and registers; the console
// commands.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "assemble_words.h"
#include "chip/refs/ref_packet.h"
#include "chip/sdram/sdram_ctl.h"
#include "chip_model_fixture.h"
#include "kernel/names.h"
#include "kernel/schedule.h"

namespace {

using chip_test::assemble;
using chip_test::Chip_model_test;
using chip_test::output;

testing::Environment* const env =
    testing::AddGlobalTestEnvironment(new chip_test::Simulator_environment);

class Sdram : public Chip_model_test {
protected:
    // The default chip; f0 runs the program, the others are off.
    void start(const std::string& source)
    {
        std::string messages;
        auto words = assemble(source, &messages);
        ASSERT_FALSE(words.empty()) << messages;
        init_one_chip("");
        chip = find_chip("");
        ASSERT_NE(chip, nullptr);
        for (auto& [a, w] : words)
            chip->fboxes[0].ctl.ustore->Array::write_lw(static_cast<int>(a), w);
        for (int n = 1; n < 6; ++n)
            chip->fboxes[n].art.enable = 0;
        output().clear();
    }

    uint64_t sdram_word(int address)
    {
        int status = 0;
        Data d = chip->sdram_mem->read(address, &status, 1);
        const uint32_t* w = d.raw_words();
        return static_cast<uint64_t>(w[0]) | static_cast<uint64_t>(w[1]) << 32;
    }

    uint32_t read_xfer(int n) { return value("f0.dp.sdram_read_xfer", n); }

    Chip* chip = nullptr;
};

const char* const header =
    ".areg a 0\n.areg b 1\n.areg c 2\n"
    ".$$reg $$x0 0\n.$$reg $$x1 1\n.$$reg $$x2 2\n.$$reg $$x3 3\n"
    ".xfer_order $$x0 $$x1 $$x2 $$x3\n";

TEST_F(Sdram, WriteAndReadOneQuadword)
{
    start(std::string(header) +
          "    immed[a, 0x10]\n"
          "    immed[$$x0, 0x1234]\n"
          "    immed[$$x1, 0x5678]\n"
          "    sdram[write, $$x0, a, 0, 1], ctx_swap\n"
          "    sdram[read, $$x2, a, 0, 1], ctx_swap\n"
          "    immed[c, 1]\n"
          "    ctx_arb[kill]\n");
    cycles(200);
    EXPECT_EQ(errors(), 0) << output();
    EXPECT_EQ(sdram_word(0x10), 0x0000567800001234ull) << output();
    EXPECT_EQ(read_xfer(2), 0x1234u);
    EXPECT_EQ(read_xfer(3), 0x5678u);
    EXPECT_EQ(value("f0.dp.gpr_a", 2), 1u) << "the thread did not wake";
}


// Context 0 only: the others leave at once.
std::string only_ctx0(const std::string& body)
{
    return std::string(header) + "    br=ctx[0, go#]\n    ctx_arb[kill]\ngo#:\n" + body +
           "    ctx_arb[kill]\n";
}

TEST_F(Sdram, BurstOfTwoQuadwordsWrittenAndReadBack)
{
    start(only_ctx0("    immed[a, 0x40]\n"
                    "    immed[$$x0, 0x11]\n    immed[$$x1, 0x22]\n"
                    "    immed[$$x2, 0x33]\n    immed[$$x3, 0x44]\n"
                    "    sdram[write, $$x0, a, 0, 2], ctx_swap\n"
                    "    sdram[read, $$x0, a, 0, 2], ctx_swap\n"
                    "    immed[c, 1]\n"));
    cycles(300);
    EXPECT_EQ(errors(), 0) << output();
    EXPECT_EQ(sdram_word(0x40), 0x0000002200000011ull);
    EXPECT_EQ(sdram_word(0x41), 0x0000004400000033ull);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(read_xfer(i), 0x11u * (i + 1)) << i;
    EXPECT_EQ(value("f0.dp.gpr_a", 2), 1u);
}

// A write with byte enables 0x0F keeps the high four bytes from the read
// half of its read-modify-write.
TEST_F(Sdram, PartialWriteMergesWithTheReadData)
{
    start(only_ctx0("    immed[a, 0x20]\n"
                    "    immed[$$x0, 0xAAAA]\n    immed[$$x1, 0xBBBB]\n"
                    "    immed[b, 0x8780]\n"  // indirect: byte mask 0x0F in bits 14:7
                    "    alu[--, --, b, b]\n"
                    "    sdram[write, $$x0, a, 0, 1], indirect_ref, ctx_swap\n"
                    "    immed[c, 1]\n"));
    Data v(64);
    v.raw_words()[0] = 0x55667788u;
    v.raw_words()[1] = 0x11223344u;
    chip->sdram_mem->write(0x20, v);
    cycles(300);
    EXPECT_EQ(errors(), 0) << output();
    EXPECT_EQ(sdram_word(0x20), 0x112233440000AAAAull) << output();
    EXPECT_EQ(value("f0.dp.gpr_a", 2), 1u);
}

// A chained write and read: the read follows the write through the order
// queue and sees its data.
TEST_F(Sdram, ChainedPairKeepsItsOrder)
{
    start(only_ctx0("    immed[a, 0x30]\n"
                    "    immed[$$x0, 0x77]\n    immed[$$x1, 0x88]\n"
                    "    sdram[write, $$x0, a, 0, 1], chain_ref\n"
                    "    sdram[read, $$x2, a, 0, 1], ctx_swap\n"
                    "    immed[c, 1]\n"));
    cycles(300);
    EXPECT_EQ(errors(), 0) << output();
    EXPECT_EQ(sdram_word(0x30), 0x0000008800000077ull);
    EXPECT_EQ(read_xfer(2), 0x77u);
    EXPECT_EQ(read_xfer(3), 0x88u);
    EXPECT_EQ(value("f0.dp.gpr_a", 2), 1u);
}

}  // namespace
