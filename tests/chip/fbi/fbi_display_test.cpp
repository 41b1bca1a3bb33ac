// The FBI's displays: the request-kind names, the print of an FBI
// reference, the arbiter part and the whole debug dump (golden text).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "chip/fbi/fbi.h"
#include "chip/refs/ref_packet.h"
#include "tests/chip/chip_model_fixture.h"

namespace {

using chip_test::Chip_model_test;
using chip_test::output;

// The initializer runs before main, so the environment is registered before gtest starts any test;
// gtest takes ownership of the object, so nothing here deletes it.
testing::Environment* const env = testing::AddGlobalTestEnvironment(new chip_test::Simulator_environment);

// Reads the file byte for byte, since binary mode keeps line ends as stored. A file that cannot be
// opened gives an empty string, not an error.
std::string read_file(const std::string& name)
{
    std::ifstream f(name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class Fbi_display : public Chip_model_test {
protected:
    void SetUp() override
    {
        Chip_model_test::SetUp();
        init_one_chip("s");
        chip = find_chip("s");
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use chip
        // without checking it.
        ASSERT_NE(chip, nullptr);
        // Drops what building the chip printed, so that each test compares only text it caused
        // itself.
        output().clear();
    }
    Chip* chip = nullptr;
};

TEST_F(Fbi_display, RequestKindNames)
{
    // The position in the table is the kind's numeric value, so the order matters: names[3] is
    // what kind 3 must print.
    static const char* const names[] = {
        "NO_REQ", "chained_sram_req", "chained_sdram_req", "sram_req", "sdram_req", "fbi_req", "pci_req"};
    for (uint32_t k = 0; k < 7; ++k)
        EXPECT_STREQ(print_req_ref(k), names[k]);
    // A value outside the table gives an empty string, not a null pointer, and also leaves a
    // report with the number in it.
    EXPECT_STREQ(print_req_ref(9), "");
    EXPECT_TRUE(said("Invalid req state in print_req_ref:  9\n"));
}

// One FBI reference per command; a fast write prints no chaining, signal
// or microengine part.
TEST_F(Fbi_display, ReferencePrints)
{
    struct Case {
        uint32_t cmd, csr_or_fifo;
        bool chain, sig;
        const char* text;
    };
    static const Case cases[] = {
        {0, 120, true, true,
         "  CSR_RD:  reg = IREG; chained_ref sig_when_done   fbox = 3 ctx = 2 "
         "  **invalid meta tag for reference**"},
        {2, 113, true, true, "  FBI_FAST_WR:  reg = THREAD_DONE;  **invalid meta tag for reference**"},
        {4, 80, false, false,
         "  CSR_WR:  reg = HASH_MULTIPLIER_64_LO;     fbox = 3 ctx = 2 "
         "  **invalid meta tag for reference**"},
        {6, 0x1A, false, true,
         "  R-FIFO:  R-FIFO addr:  1A  (26);  sig_when_done   fbox = 3 ctx = 2 "
         "  **invalid meta tag for reference**"},
        {7, 0x05, true, false,
         "  T-FIFO:  T-FIFO addr:  05  (5); chained_ref    fbox = 3 ctx = 2 "
         "  **invalid meta tag for reference**"},
    };
    for (const Case& c : cases) {
        Data p(REF_PACKET_BITS);
        ref_set(p, ref::CMD, c.cmd);
        // The two FIFO commands carry their address in bits 50:44, the others a register number in
        // the FBI_CSR field. Command 6 with 0x1A therefore prints "1A  (26)", while command 0 with
        // 120 prints the name IREG.
        if (c.cmd == 6 || c.cmd == 7)
            ref_set(p, Ref_field{50, 44}, c.csr_or_fifo);
        else
            ref_set(p, ref::FBI_CSR, c.csr_or_fifo);
        ref_set(p, ref::CHAIN_REF, c.chain);
        ref_set(p, ref::SIG_DONE, c.sig);
        ref_set(p, ref::FBOX_ADDR, 3);
        ref_set(p, ref::CTX, 2);
        // This index belongs to no live tag, which is why each expected text ends with the invalid
        // meta tag note.
        ref_set(p, ref::TAG_INDEX, 0x7FFFFFF0u);
        output().clear();
        print_fbi_ref(p, *chip);
        // The tag lookup's own report may follow; the print comes first.
        EXPECT_EQ(output().substr(0, std::string(c.text).size()), c.text) << c.cmd;
    }
}

// The whole dump with requests in the latches, both machines busy and the
// hash unit stepping.
TEST_F(Fbi_display, DebugDumpGolden)
{
    Fbi_unit& u = chip->fbi;
    u.fbox_req_ping[0] = sram_req;
    // A kind counts as pending only with its valid flag. Microengine 0 has both latches pending
    // with the read select on pong; microengine 2 has pong alone.
    u.fbox_req_ping_valid[0] = 1;
    u.fbox_req_pong[0] = fbi_req;
    u.fbox_req_pong_valid[0] = 1;
    u.req_rd_select[0] = 1;
    u.fbox_req_pong[2] = sdram_req;
    u.fbox_req_pong_valid[2] = 1;
    u.selected_fbox = 2;
    u.last_sdram_ref_was_chained = 1;
    u.last_sdram_chained_fbox = 4;
    u.last_req_fbi_ff = 1;
    u.arbed_cmd_valid = 1;
    u.selected_req = sdram_req;
    u.load_queue = 1;
    u.hash_command_valid = 1;
    ref_set(u.hash_command, ref::Q_FBOX, 5);
    ref_set(u.hash_command, ref::Q_CTX, 1);
    ref_set(u.hash_command, ref::Q_COUNT, 2);
    u.hash_result_p1_valid = 1;
    ref_set(u.hash_result_control_p1, ref::Q_FBOX, 1);
    u.hash_result_p1.raw_words()[0] = 0x89ABCDEF;
    u.hash_result_p1.raw_words()[1] = 0x01234567;
    u.pull_state = 14;
    u.pull_ref_count = 3;
    u.pull_xfer_addr = 0x1B;
    u.pull_addr = 0x2C;
    u.push_state = 22;
    u.push_addr = 4;
    u.hash.shift_busy_flag_h = 1;
    u.hash.count_enable = 1;
    u.hash.curcount = 3;
    u.hash.hash_64mode_stage2 = 0;
    // The 48-bit multiplier is split at bit 32, so these two words stand for 0xBEEF12345678.
    u.hash_multiplier_48_hi = 0xBEEF;
    u.hash_multiplier_48_lo = 0x12345678;
    for (int k = 0; k < 64; k += 4)
        u.hash.data_in[k] = 1;
    output().clear();
    fbi_debug_dump(chip->fbi);
    // The stored text is read before the optional rewrite below, so a run with FBI_GOLDEN_WRITE
    // set still compares with the old file: a changed dump fails in that run and matches from the
    // next one on.
    const std::string golden = read_file(std::string(KIT_TEST_DATA) + "/fbi/debug_dump.txt");
    if (getenv("FBI_GOLDEN_WRITE"))
        std::ofstream(std::string(KIT_TEST_DATA) + "/fbi/debug_dump.txt", std::ios::binary) << output();
    EXPECT_EQ(output(), golden);
}

// The pull machine's states 9 and 14 share one line; above 28 only the
// counts are printed.
TEST_F(Fbi_display, PullStateLines)
{
    Fbi_unit& u = chip->fbi;
    for (uint32_t s : {9u, 14u, 29u}) {
        u.pull_state = s;
        // Without this, the line printed for state 9 would still be found when 14 and 29 are
        // checked.
        output().clear();
        fbi_debug_dump(chip->fbi);
        // Compares two truth values: the line must be present for 9 and 14 and absent for 29.
        EXPECT_EQ(output().find("PULL STATE: FBI_PULL_STATE_CSR_SCRATCH_WR_2\n") != std::string::npos,
                  s != 29)
            << s;
        EXPECT_NE(output().find("   Pull ref_count: "), std::string::npos);
    }
}

}  // namespace
