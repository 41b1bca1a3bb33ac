// The kit's main job end to end, as a user runs it: the bundled example
// examples/e2e/threads.uc is assembled by mcasm, linked by mclink onto
// microengines 0 and 1, loaded by chipsim's load_uof_file through the
// bundled command file, run, and the registers every context computed are
// read back from the printed report.
//
// What the program computes: context c of microengine e counts
// n = 4 + c + 4 * e and leaves sum = 1 + 2 + ... + n = n(n+1)/2 and
// fib = F(n) (F(0) = 0, F(1) = 1), giving up the pipeline after every step.
#include <gtest/gtest.h>

#include "program_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string source_dir = KIT_SOURCE_DIR;
const std::string binary_dir = KIT_BINARY_DIR;

using program_run::read_file;
using program_run::run;
using program_run::Run_result;

// n = 4 + context + 4 * microengine; sum = n(n+1)/2, fib = F(n):
//   n:    4   5   6   7   8   9  10  11
//   sum: 10  15  21  28  36  45  55  66
//   fib:  3   5   8  13  21  34  55  89
using Report = std::map<std::pair<int, int>, std::pair<long, long>>;
const Report expected{
    {{0, 0}, {10, 3}},  {{0, 1}, {15, 5}},  {{0, 2}, {21, 8}},  {{0, 3}, {28, 13}},
    {{1, 0}, {36, 21}}, {{1, 1}, {45, 34}}, {{1, 2}, {55, 55}}, {{1, 3}, {66, 89}},
};

// (microengine, context) -> (sum, fib) from the report lines.
Report report_of(const std::string& out)
{
    Report values;
    static const std::regex line(R"(microengine (\d) context (\d):  sum = (-?\d+)  fib = (-?\d+))");
    for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it)
        values[{std::stoi((*it)[1]), std::stoi((*it)[2])}] = {std::stol((*it)[3]), std::stol((*it)[4])};
    return values;
}

fs::path make_temp_dir()
{
    std::string tmpl = testing::TempDir() + "kit_e2e_XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        return {};
    return buf.data();
}

void write_file(const fs::path& name, const std::string& text)
{
    std::ofstream(name, std::ios::binary) << text;
}

// The bundled flow, as scripts/example.sh runs it; shared by the tests below.
class EndToEnd : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = make_temp_dir();
        ASSERT_FALSE(dir_.empty());
        // The assembler writes its intermediate files next to the source:
        // assemble a copy so the source tree stays clean.
        fs::copy_file(source_dir + "/examples/e2e/threads.uc", dir_ / "threads.uc");

        mcasm_ = run(dir_, binary_dir + "/assembler/mcasm",
                     {"-m", source_dir + "/assembler/data/uword.def", "-o", "threads.list", "threads.uc"});
        mclink_ = run(dir_, binary_dir + "/linker/mclink", {"-u", "01", "-o", "threads.uof", "threads.list"});
        chipsim_ = run(dir_, binary_dir + "/chip/chipsim", {"-i", source_dir + "/examples/e2e/run.cmd"});
    }
    static void TearDownTestSuite()
    {
        std::error_code ec;
        if (!dir_.empty())
            fs::remove_all(dir_, ec);
    }

    static inline fs::path dir_;
    static inline Run_result mcasm_, mclink_, chipsim_;
};

TEST_F(EndToEnd, AssemblerBuildsTheListing)
{
    EXPECT_EQ(mcasm_.status, 0) << mcasm_.out << read_file(dir_ / "threads.uci");
    EXPECT_TRUE(fs::exists(dir_ / "threads.list")) << mcasm_.out;
}

TEST_F(EndToEnd, LinkerBuildsTheImage)
{
    EXPECT_EQ(mclink_.status, 0) << mclink_.out;
    ASSERT_TRUE(fs::exists(dir_ / "threads.uof")) << mclink_.out;
    EXPECT_GT(fs::file_size(dir_ / "threads.uof"), 0u);
}

TEST_F(EndToEnd, SimulatorLoadsTheImageOntoTheTwoMicroengines)
{
    EXPECT_EQ(chipsim_.status, 0) << chipsim_.out;
    const std::string& out = chipsim_.out;
    EXPECT_NE(out.find("Verified fbox 0 control store."), std::string::npos) << out;
    EXPECT_NE(out.find("Verified fbox 1 control store."), std::string::npos) << out;
    EXPECT_NE(out.find("Ignored fbox 2 control store."), std::string::npos) << out;
    EXPECT_NE(out.find("Loaded uof file, \"./threads.uof\", into control store."), std::string::npos) << out;
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
}

TEST_F(EndToEnd, EveryContextComputedItsOwnSumAndFibonacciNumber)
{
    EXPECT_EQ(report_of(chipsim_.out), expected) << chipsim_.out;
}

// The same program with every register left to the assembler's allocator
// (the default one, or the colouring one of -new): the listing tells where
// sum and fib went, and the report reads them there.
class AllocatedEndToEnd : public testing::TestWithParam<const char*> {};

TEST_P(AllocatedEndToEnd, ResultsAreTheSameWhereverTheRegistersWent)
{
    const fs::path dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    std::string source;
    {
        std::istringstream in(read_file(source_dir + "/examples/e2e/threads.uc"));
        for (std::string line; std::getline(in, line);)
            if (line.rfind(".areg", 0) != 0 && line.rfind(".breg", 0) != 0)
                source += line + "\n";
    }
    write_file(dir / "threads.uc", source);

    std::vector<std::string> args{"-m", source_dir + "/assembler/data/uword.def", "-o", "threads.list",
                                  "threads.uc"};
    if (*GetParam())
        args.insert(args.begin(), GetParam());
    Run_result mcasm = run(dir, binary_dir + "/assembler/mcasm", args);
    ASSERT_EQ(mcasm.status, 0) << mcasm.out;
    Run_result mclink =
        run(dir, binary_dir + "/linker/mclink", {"-u", "01", "-o", "threads.uof", "threads.list"});
    ASSERT_EQ(mclink.status, 0) << mclink.out;

    // "*sum gpr_b_rel D1": bank B, relative register 1 (the low four bits).
    const std::string listing = read_file(dir / "threads.list");
    auto placed = [&](const std::string& name) -> std::pair<std::string, int> {
        std::smatch m;
        const std::regex entry("\\*" + name + R"( gpr_([ab])_rel ([0-9A-Fa-f]+))");
        if (!std::regex_search(listing, m, entry))
            return {"", -1};
        return {m[1].str(), static_cast<int>(std::stoul(m[2].str(), nullptr, 16) & 0xF)};
    };
    const auto [sum_bank, sum_reg] = placed("sum");
    const auto [fib_bank, fib_reg] = placed("fib");
    ASSERT_GE(sum_reg, 0) << listing;
    ASSERT_GE(fib_reg, 0) << listing;

    // The bundled command file up to its report, then a report of these registers.
    std::string commands;
    {
        std::istringstream in(read_file(source_dir + "/examples/e2e/run.cmd"));
        for (std::string line; std::getline(in, line) && line.rfind("printf", 0) != 0;)
            commands += line + "\n";
    }
    for (int e = 0; e < 2; ++e)
        for (int c = 0; c < 4; ++c) {
            const std::string f = "f" + std::to_string(e) + ".dp.gpr_";
            commands += "printf(\"microengine " + std::to_string(e) + " context " + std::to_string(c) +
                        ":  sum = %d  fib = %d\\n\", " + f + sum_bank + "[" +
                        std::to_string(16 * c + sum_reg) + "], " + f + fib_bank + "[" +
                        std::to_string(16 * c + fib_reg) + "]);\n";
        }
    commands += "exit\n";
    write_file(dir / "report.cmd", commands);

    Run_result chipsim = run(dir, binary_dir + "/chip/chipsim", {"-i", "report.cmd"});
    EXPECT_EQ(chipsim.status, 0) << chipsim.out;
    EXPECT_EQ(report_of(chipsim.out), expected) << listing << chipsim.out;

    std::error_code ec;
    fs::remove_all(dir, ec);
}

INSTANTIATE_TEST_SUITE_P(Allocators, AllocatedEndToEnd, testing::Values("", "-new"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(*info.param ? "Colouring" : "Default");
                         });

}  // namespace
