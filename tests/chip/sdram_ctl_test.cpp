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

}  // namespace
