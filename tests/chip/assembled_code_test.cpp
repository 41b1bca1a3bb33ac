// Small programs assembled by mcasm and run on microengine 0 by chipsim: the
// microengine is the judge of what an instruction computes, so each case
// checks the values the source line promises against the registers the
// program leaves behind. The listing's register lines say where the
// allocator put each register.
#include <gtest/gtest.h>

#include "program_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string source_dir = KIT_SOURCE_DIR;
const std::string binary_dir = KIT_BINARY_DIR;

using program_run::read_file;
using program_run::run;
using program_run::Run_result;

class Assembled_code : public testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = testing::TempDir() + "kit_asmrun_XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        dir_ = buf.data();
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Assembles source, runs it for the given cycles on context 0 of
    // microengine 0 and returns the values of the named GPRs.
    std::map<std::string, uint32_t> run_program(const std::string& source,
                                                const std::vector<std::string>& names, int cycles = 300,
                                                const std::vector<std::string>& options = {})
    {
        std::map<std::string, uint32_t> values;
        std::ofstream(dir_ / "prog.uc") << source << "done#:\n    ctx_arb[kill]\n";
        std::vector<std::string> args = options;
        for (const char* a : {"-m", "", "-o", "prog.list", "prog.uc"})
            args.push_back(a);
        args[args.size() - 4] = source_dir + "/assembler/data/uword.def";
        Run_result mcasm = run(dir_, binary_dir + "/assembler/mcasm", args);
        EXPECT_EQ(mcasm.status, 0) << mcasm.out << source;
        if (mcasm.status != 0)
            return values;

        // "*name gpr_b_rel D1": bank B, relative register 1.
        const std::string listing = read_file(dir_ / "prog.list");
        std::string commands = "chip\nmem_init sram 4k\nmem_init sdram 1M\ninit\n"
                               "load_uc f0.ctl.ustore prog.list *\n"
                               "dep/s f0.art.enable = 1\ndep/s f0.ctl.p0_abort = 1\n"
                               "dep/s f0.ctl.p1_abort = 1\ndep/s f0.ctl.p2_abort = 1\n"
                               "dep/s f0.ctl.p3_abort = 1\n"
                               "dep/s f1.art.enable = 0\ndep/s f2.art.enable = 0\ndep/s f3.art.enable = 0\n"
                               "dep/s f4.art.enable = 0\ndep/s f5.art.enable = 0\n"
                               "go " +
                               std::to_string(cycles) + "\n";
        for (const std::string& name : names) {
            std::smatch m;
            const std::regex entry("\\*" + name + R"( gpr_([ab])_rel ([0-9A-Fa-f]+))");
            if (!std::regex_search(listing, m, entry)) {
                ADD_FAILURE() << name << " is not in the listing:\n" << listing;
                return values;
            }
            const int reg = static_cast<int>(std::stoul(m[2].str(), nullptr, 16) & 0xF);
            commands += "printf(\"value " + name + " = %x\\n\", f0.dp.gpr_" + m[1].str() + "[" +
                        std::to_string(reg) + "]);\n";
        }
        commands += "exit\n";
        std::ofstream(dir_ / "run.cmd") << commands;
        Run_result sim = run(dir_, binary_dir + "/chip/chipsim", {"-i", "run.cmd"});
        EXPECT_EQ(sim.status, 0) << sim.out;
        EXPECT_EQ(sim.out.find("ERROR"), std::string::npos) << sim.out;
        static const std::regex line(R"(value (\w+) = ([0-9a-fA-F]+))");
        for (std::sregex_iterator it(sim.out.begin(), sim.out.end(), line), end; it != end; ++it)
            values[(*it)[1].str()] = static_cast<uint32_t>(std::stoul((*it)[2].str(), nullptr, 16));
        EXPECT_EQ(values.size(), names.size()) << sim.out;
        return values;
    }

    fs::path dir_;
};

}  // namespace

namespace {

// A negative value shifted by immed keeps ones in the low bits it vacates:
// that is how the structured conditions load such constants.
TEST_F(Assembled_code, ShiftedNegativeImmediatesKeepOnesBelow)
{
    auto v = run_program("    immed[a, -2, <<16]\n"
                         "    immed[b, -21555, <<8]\n"
                         "    immed[c, -3]\n"
                         "    immed[d, -2, <<0]\n"
                         "    immed[e, 0x1234, <<16]\n",
                         {"a", "b", "c", "d", "e"});
    EXPECT_EQ(v["a"], 0xFFFEFFFFu);
    EXPECT_EQ(v["b"], 0xFFABCDFFu);
    EXPECT_EQ(v["c"], 0xFFFFFFFDu);
    EXPECT_EQ(v["d"], 0xFFFFFFFEu);
    EXPECT_EQ(v["e"], 0x12340000u);
}

TEST_F(Assembled_code, ConditionsCompareWithConstantsOnesBelow)
{
    auto v = run_program("    immed_w0[x, 0xFFFF]\n"
                         "    immed_w1[x, 0xFFFE]\n"
                         "    immed_w0[y, 0xCDFF]\n"
                         "    immed_w1[y, 0xFFAB]\n"
                         "    immed[hits, 0]\n"
                         ".if (x == 0xFFFEFFFF)\n"
                         "    alu[hits, hits, +, 1]\n"
                         ".endif\n"
                         ".if (y == 0xFFABCDFF)\n"
                         "    alu[hits, hits, +, 2]\n"
                         ".endif\n"
                         ".if (y == 0xFFFEFFFF)\n"
                         "    alu[hits, hits, +, 4]\n"
                         ".endif\n",
                         {"hits"});
    EXPECT_EQ(v["hits"], 3u);
}

}  // namespace

namespace {

// dbl_shf[d, A, B, >>n] is (A << (32 - n)) | (B >> n) whichever bank each
// source sits in and whichever side holds a 5-bit immediate.
TEST_F(Assembled_code, DoubleShiftTakesItsHighHalfFromTheLeftSource)
{
    // The left operand's bank decides the encoding variant; p and q are
    // read together, so the allocator puts them in opposite banks, and the
    // second pair reverses the roles.
    auto v = run_program("    immed[p, 0xAB]\n"
                         "    immed_w0[q, 0x5678]\n"
                         "    immed_w1[q, 0x1234]\n"
                         "    dbl_shf[pq, p, q, >>8]\n"
                         "    dbl_shf[qp, q, p, >>4]\n"
                         "    dbl_shf[lq, 5, q, >>4]\n"
                         "    dbl_shf[lp, 5, p, >>4]\n"
                         "    dbl_shf[pr, p, 7, >>4]\n"
                         "    dbl_shf[qr, q, 31, >>1]\n"
                         "    alu[--, pq, or, qp]\n"
                         "    alu[--, lq, or, lp]\n"
                         "    alu[--, pr, or, qr]\n",
                         {"pq", "qp", "lq", "lp", "pr", "qr"});
    EXPECT_EQ(v["pq"], 0xAB123456u);
    EXPECT_EQ(v["qp"], 0x8000000Au);
    EXPECT_EQ(v["lq"], 0x51234567u);
    EXPECT_EQ(v["lp"], 0x5000000Au);
    EXPECT_EQ(v["pr"], 0xB0000000u);
    EXPECT_EQ(v["qr"], 0x0000000Fu);
}

}  // namespace

namespace {

// Tests of the sign bit and of the top bits: the conditions shift a 5-bit
// immediate of -1 into place, and so may the programmer.
TEST_F(Assembled_code, SignBitTestsAndNegativeShiftedImmediates)
{
    auto v = run_program("    immed_w1[x, 0x8000]\n"
                         "    immed_w0[y, 0xFFFF]\n"
                         "    immed_w1[y, 0x7FFF]\n"
                         "    immed[hits, 0]\n"
                         ".if (x & 0x80000000)\n"
                         "    alu[hits, hits, +, 1]\n"
                         ".endif\n"
                         ".if (y & 0x80000000)\n"
                         "    alu[hits, hits, +, 2]\n"
                         ".endif\n"
                         ".if (x & 0xC0000000)\n"
                         "    alu[hits, hits, +, 4]\n"
                         ".endif\n"
                         ".if (y & 0xC0000000)\n"
                         "    alu[hits, hits, +, 8]\n"
                         ".endif\n"
                         ".if (y & 0xF0000000)\n"
                         "    alu[hits, hits, +, 16]\n"
                         ".endif\n"
                         ".if (!(y & 0x80000000))\n"
                         "    alu_shf[hits, hits, +, 1, <<5]\n"
                         ".endif\n"
                         "    alu_shf[top, --, b, -1, <<31]\n"
                         "    alu_shf[nibble, --, b, -2, <<28]\n"
                         "    alu_shf[low, y, and, -1, <<30]\n"
                         "    dbl_shf[high, -1, y, >>1]\n",
                         {"hits", "top", "nibble", "low", "high"});
    EXPECT_EQ(v["hits"], 1u + 4 + 8 + 16 + 32);
    EXPECT_EQ(v["top"], 0x80000000u);
    EXPECT_EQ(v["nibble"], 0xE0000000u);
    EXPECT_EQ(v["low"], 0x40000000u);
    EXPECT_EQ(v["high"], 0xBFFFFFFFu);
}

}  // namespace
