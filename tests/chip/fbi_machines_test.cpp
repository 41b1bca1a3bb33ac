// The FBI's machines on a whole chip: microcode assembled by the kit's
// assembler uses the scratchpad, the CSRs, fast writes, the hash unit and
// the T-FIFO; the receive side, the get queue and the interrupt lines are
// driven through the ZE Rav crossing lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "assemble_words.h"
#include "chip/fbi/fbi.h"
#include "chip/refs/meta_tag.h"
#include "chip/refs/ref_packet.h"
#include "chip_model_fixture.h"

namespace {

using chip_test::assemble;
using chip_test::Chip_model_test;
using chip_test::output;

testing::Environment* const env =
    testing::AddGlobalTestEnvironment(new chip_test::Simulator_environment);

class Fbi_machines : public Chip_model_test {
protected:
    // A chip named s whose f0 runs the program; the other microengines
    // are off.
    void start(const std::string& source)
    {
        std::string messages;
        const auto words = assemble(source, &messages);
        ASSERT_FALSE(words.empty()) << messages;
        init_one_chip("s");
        chip = find_chip("s");
        ASSERT_NE(chip, nullptr);
        for (auto& [a, w] : words)
            chip->fboxes[0].ctl.ustore->Array::write_lw(static_cast<int>(a), w);
        for (int n = 1; n < 6; ++n)
            chip->fboxes[n].art.enable = 0;
        output().clear();
    }

    uint32_t scratch(int a)
    {
        int status = 0;
        return chip->fbi.scratch_pad->read_lw(a, &status, 1);
    }

    Chip* chip = nullptr;
};

TEST_F(Fbi_machines, Trace)
{
    start(".areg a 0\n.$reg $x 0\n"
          "    immed[a, 0x10]\n"
          "    immed[$x, 0x5A5]\n"
          "    scratch[write, $x, a, 0, 1], ctx_swap\n"
          "    ctx_arb[kill]\n");
    Fbi_unit& u = chip->fbi;
    for (int i = 0; i < 40; ++i) {
        cycles(1);
        std::printf("%2d odd=%u pull=%2u pid=%2u paddr=%u pdata=%08x xreg=%08x we_l=%u sa=%u\n", i,
                    u.odd_cycle, u.pull_state, value("s.sbus_pull_id"), value("s.sbus_pull_addr"),
                    value("s.sbus_pull_data"), u.xfer_reg_pull_data, u.latched_scratch_we_l,
                    u.scratch_addr);
    }
    std::printf("%s", output().c_str());
}

}  // namespace
