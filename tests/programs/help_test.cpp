// Every program of the kit answers "-h" and "--help" with its usage on
// standard output, the page of the manual that tells more, and exit status
// 0, without starting anything (no simulator, no display, no server, no
// board), and the page has a section for it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/chip/program_run.h"

namespace {

struct Program {
    const char* name;  // as the manual's section names it
    const char* path;  // in the build folder
    const char* usage; // how its usage begins
};

const Program programs[] = {
    {"chipsim", "chip/chipsim", "Command line switches for transactor model:\n"},
    {"chipsim_ext", "variants/chipsim_ext", "Command line switches for transactor model:\n"},
    {"chipsim_lite", "variants/chipsim_lite", "Command line switches for transactor model:\n"},
    {"chipsim_route", "variants/chipsim_route", "Command line switches for transactor model:\n"},
    {"coremon", "core/monitor/coremon", "usage: coremon "},
    {"mcasm", "assembler/mcasm", "\nUsage:  [options] microcode_file microcode_file...\n"},
    {"mclink", "linker/mclink", "\nUsage: mclink [options] mcasm_list_file...\n"},
    {"simserver", "remote/simserver", "usage: simserver "},
    {"modelserver", "remote/modelserver", "usage: modelserver "},
    {"forgedesk", "gui/shell/frame/forgedesk", "usage: forgedesk "},
    {"qnvagent", "debugclient/qnvagent", "usage: "},
    {"dbgtest", "debugclient/dbgtest/dbgtest", "usage: "},
    {"qnvcardd", "driver/qnvcardd", "Usage: qnvcardd [options]\n"},
    {"flashtool", "utils/flashtool", "Flash Utility, Version "},
    {"romimage", "utils/romimage", "Usage: romimage build_script\n"},
    {"cardfs", "utils/cardfs", "Usage: cardfs "},
    {"cardterm", "utils/cardterm", "cardterm channel\n"},
    {"cardreset", "utils/cardreset", "Usage: cardreset [device]\n"},
    {"listconv", "utils/listconv", "\nVireon .LIST File to .S File Translator Utility"},
};

void PrintTo(const Program& p, std::ostream* os)
{
    *os << p.name;
}

class Help : public testing::TestWithParam<Program> {};

TEST_P(Help, UsageOnStandardOutputAndTheManualsPage)
{
    const Program& p = GetParam();
    const std::string program = std::string(KIT_BINARY_DIR) + "/" + p.path;
    if (std::string(p.name) == "forgedesk" && !std::filesystem::exists(program))
        GTEST_SKIP() << "built without Qt";
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("help_" + std::to_string(getpid()) + "_" + p.name);
    std::filesystem::create_directories(dir);
    const std::string pointer =
        "\nManual: docs/reference/programs.md#" + std::string(p.name) + " in the kit's folder.\n";
    // No display and no settings of the caller's.
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    setenv("HOME", dir.c_str(), 1);
    for (const char* arg : {"-h", "--help"}) {
        const program_run::Run_result r =
            program_run::run_apart(dir, program, {arg}, {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
        EXPECT_EQ(r.status, 0) << p.name << ' ' << arg << '\n' << r.out << r.err;
        EXPECT_EQ(r.out.rfind(p.usage, 0), 0u) << p.name << ' ' << arg << '\n' << r.out;
        ASSERT_GE(r.out.size(), pointer.size()) << p.name << ' ' << arg;
        EXPECT_EQ(r.out.substr(r.out.size() - pointer.size()), pointer) << p.name << ' ' << arg << '\n' << r.out;
        EXPECT_EQ(r.err, "") << p.name << ' ' << arg;
    }
    std::filesystem::remove_all(dir);
}

// The page the pointer names has the program's section (the heading whose
// anchor the pointer gives).
TEST_P(Help, TheManualHasTheProgramsSection)
{
    const std::string page = program_run::read_file(std::string(KIT_SOURCE_DIR) + "/docs/reference/programs.md");
    EXPECT_NE(page.find("\n## " + std::string(GetParam().name) + "\n"), std::string::npos) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Programs, Help, testing::ValuesIn(programs),
                         [](const testing::TestParamInfo<Program>& i) { return std::string(i.param.name); });

}  // namespace
