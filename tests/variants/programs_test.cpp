// The three variant programs as a user runs them: each starts, runs a
// command file and exits with the simulator's error count; the built-in
// model's functions exist only after init, and each build has its own set.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/chip/program_run.h"

namespace {

namespace fs = std::filesystem;

const std::string bin = KIT_BINARY_DIR "/variants/";

// A chip with memories large enough for the route tables.
const char* const chip_setup = "chip\nmem_init sram 4M\nmem_init sdram 16M\ninit\n";
// The chip's bus serves the core once the chip has been through reset.
const char* const core_reset = "dep/s k.c_reset = 1\ngo 6\ndep/s k.c_reset = 0\ngo 20\n";

class Programs : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("variants_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        if (!HasFailure())
            fs::remove_all(dir_);
    }
    program_run::Run_result run(const std::string& program, const std::string& commands)
    {
        std::ofstream(dir_ / "run.cmd") << commands << "exit\n";
        return program_run::run(dir_, bin + program, {"-i", "run.cmd"});
    }
    static bool has(const std::string& out, const std::string& text)
    {
        return out.find(text) != std::string::npos;
    }
    fs::path dir_;
};

TEST_F(Programs, FunctionsExistOnlyAfterInit)
{
    for (const char* program : {"chipsim_ext", "chipsim_lite", "chipsim_route"}) {
        auto r = run(program, "rt_help();\n");
        EXPECT_TRUE(has(r.out, "Function, \"rt_help\", not defined.")) << program << r.out;
        EXPECT_EQ(r.status, 2) << program;  // the error and the aborted statement

        r = run(program, std::string(chip_setup) + core_reset +
                             "rt_help();\nrt_init();\nprintf(\"none %d\\n\", route_lookup(\"10.9.9.9\"));\n"
                             "rt_add(\"10.0.0.0\", \"255.0.0.0\", 3);\n"
                             "printf(\"port %d\\n\", route_lookup(\"10.9.9.9\"));\nrt_hi256_show();\n"
                             "pk_create(64);\nprintf(\"len %d\\n\", pk_get_field(7));\n");
        EXPECT_EQ(r.status, 0) << program << r.out;
        EXPECT_TRUE(has(r.out, "*** RTM command-line functions:")) << program;
        EXPECT_TRUE(has(r.out, "none -1\n")) << program;
        EXPECT_TRUE(has(r.out, "port 3\n")) << program;
        EXPECT_TRUE(has(r.out, "Hi256 sram address 3000a entry = 80000, mask = ff\n")) << program;
        EXPECT_TRUE(has(r.out, "len 46\n")) << program;
    }
}

TEST_F(Programs, ExitStatusIsTheErrorCount)
{
    auto r = run("chipsim_route", std::string(chip_setup) + "rec_error(\"one\");\n");
    EXPECT_EQ(r.status, 1) << r.out;
    // Errors counted while the command file goes on.
    r = run("chipsim_ext", std::string(chip_setup) + "dep/s sim.error_handle_mode = 1\n"
                                                     "rec_error(\"one\");\nrec_error(\"two\");\n"
                                                     "rec_error(\"three\");\n");
    EXPECT_EQ(r.status, 3) << r.out;
}

TEST_F(Programs, EachBuildHasItsOwnFunctions)
{
    struct Case {
        const char* program;
        const char* function;
        bool present;
    };
    const Case cases[] = {
        {"chipsim_route", "SRAM_Read(0)", true},
        {"chipsim_ext", "SRAM_Read(0)", false},
        {"chipsim_lite", "SRAM_Read(0)", false},
        {"chipsim_route", "UcLo_GetObjIndex()", false},
        {"chipsim_lite", "UcLo_GetObjIndex()", true},
        {"chipsim_lite", "br_init()", false},
        {"chipsim_route", "br_init()", false},
        {"chipsim_ext", "br_init()", true},
        {"chipsim_lite", "csr_get(\"FBI\", \"IREG\")", false},
        {"chipsim_ext", "csr_get(\"PCI\", \"IREG\")", true},
        // The debug library is chipsim_ext's alone; the harness is not
        // chipsim_route's.
        {"chipsim_ext", "getCount()", true},
        {"chipsim_lite", "getCount()", false},
        {"chipsim_route", "getCount()", false},
        {"chipsim_lite", "ambaIoInitDone()", true},
        {"chipsim_ext", "simTicks(0)", true},
        {"chipsim_route", "ambaIoInitDone()", false},
    };
    for (const Case& c : cases) {
        auto r = run(c.program, std::string(chip_setup) + "dep/s sim.error_handle_mode = 0\n" +
                                    "printf(\"r=%d\\n\", " + c.function + ");\n");
        const std::string name = std::string(c.function).substr(0, std::string(c.function).find('('));
        EXPECT_EQ(has(r.out, "Function, \"" + name + "\", not defined."), !c.present)
            << c.program << ' ' << name;
    }
}

// The variants carry the generator but not its hardware runner (nor the
// debug client): the built-in says so and returns 0.
TEST_F(Programs, NoHardwareRunner)
{
    for (const char* program : {"chipsim_ext", "chipsim_lite", "chipsim_route"}) {
        auto r =
            run(program, std::string(chip_setup) + "dep/s sim.error_handle_mode = 0\n"
                                                   "printf(\"r=%d\\n\", code_gen_hw_test(\"\", \"b\"));\n");
        EXPECT_TRUE(has(r.out, "This build has no random code generation support on hardware.\n"))
            << program << r.out;
        EXPECT_TRUE(has(r.out, "r=0\n")) << program << r.out;
    }
}

// After sim_reset chipsim_route's traffic models sit out the fbus cycles
// until fb_init; chipsim_ext's keep running.
TEST_F(Programs, RouteResetStopsTrafficModels)
{
    const std::string commands = std::string(chip_setup) +
                                 "fb_init(64, 1);\nfb_print();\ngo 4\nsim_reset\n"
                                 "printf(\"after reset\\n\");\ngo 4\nfb_init(64, 1);\n"
                                 "printf(\"after fb_init\\n\");\ngo 4\n";
    for (const char* program : {"chipsim_route", "chipsim_ext"}) {
        auto r = run(program, commands);
        ASSERT_EQ(r.status, 0) << r.out;
        const size_t reset = r.out.find("after reset"), again = r.out.find("after fb_init");
        ASSERT_NE(again, std::string::npos) << r.out;
        const bool traced = r.out.substr(reset, again - reset).find("FCy:") != std::string::npos;
        EXPECT_EQ(traced, std::string(program) == "chipsim_ext") << program;
        EXPECT_NE(r.out.find("FCy:", again), std::string::npos) << program;
    }
}

// The word functions of chipsim_route go over the chip's bus, which serves
// requests once the chip has been through reset.
TEST_F(Programs, RouteWordFunctionsUseTheBus)
{
    auto r = run("chipsim_route",
                 std::string(chip_setup) + core_reset +
                     "SRAM_Write(4, 7);\nSDRAM_Write(6, 0x1234);\n"
                     "printf(\"sram %d %d sdram 0x%x\\n\", SRAM_Read(4), sram[4], SDRAM_Read(6));\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out, "sram 7 7 sdram 0x1234\n")) << r.out;

    // chipsim_ext's memory functions, the bit operations in the SRAM unit.
    r = run("chipsim_ext", std::string(chip_setup) + core_reset +
                               "sram_write(8, 0xF0);\nsram_set_bits(32, 0x0F);\nsram_clear_bits(32, 0x81);\n"
                               "sdram_write(9, 0x66);\n"
                               "printf(\"bits %x %x sdram %x\\n\", sram_read(8), sram[8], sdram_read(9));\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out, "bits 7e 7e sdram 66\n")) << r.out;

    // With the core held in reset nothing is served: the access gives up
    // with an error instead of clocking for ever.
    r = run("chipsim_route", std::string(chip_setup) +
                                 "dep/s k.c_reset = 1\ndep/s sim.error_handle_mode = 1\n"
                                 "printf(\"r=%d\\n\", SRAM_Write(4, 7));\n");
    EXPECT_TRUE(has(r.out, "was not served within 20000 cycles")) << r.out;
    EXPECT_TRUE(has(r.out, "r=0\n")) << r.out;
    EXPECT_EQ(r.status, 1);
}

// A bus access that stops the chip on an error is given up at once, and the
// message says the simulation stopped, not that the chip may be in reset:
// RCV_CNTL pops the receive control FIFO, and with no packet received its
// read is a chip error.
TEST_F(Programs, AccessEndedByAChipErrorBlamesNoReset)
{
    struct Case {
        const char* program;
        const char* access;
        const char* address;
    };
    const Case cases[] = {
        {"chipsim_ext", "csr_get(\"FBI\", \"RCV_CNTL\")", "read at 0xB0040018"},
        {"chipsim_route", "IO_Read(0xB0040018)", "read at 0xB0040018"},
    };
    for (const Case& c : cases) {
        auto r = run(c.program, std::string(chip_setup) + core_reset + "dep/s sim.error_handle_mode = 2\n" +
                                    "printf(\"r=%d\\n\", " + c.access + ");\n");
        EXPECT_TRUE(has(r.out, "Reading invalid receive control register.\n")) << c.program << r.out;
        EXPECT_TRUE(has(r.out, std::string("AMBA ") + c.address +
                                   " on chip \"\" was not served: the simulation stopped on the error above.\n"))
            << c.program << r.out;
        EXPECT_FALSE(has(r.out, "out of reset")) << c.program << r.out;
        EXPECT_FALSE(has(r.out, "20000 cycles")) << c.program << r.out;
    }
}

}  // namespace
