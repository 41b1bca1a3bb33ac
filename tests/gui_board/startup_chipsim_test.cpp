// Each record's start-up lines, in the order the debugger's generated
// start-up sends them, run in the simulator without an error: for a named
// chip with edited records and for an unnamed chip with new ones.
#include "gui/board/config_info.h"

#include "board_fixture.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <sstream>

namespace {

// Turns configuration records into simulator commands and lets the simulator judge them.
// StartupLines puts the lines in start-up order; RunChipsim writes them to a script in the
// fixture's folder, runs the simulator on it in a child process and hands back exit status and
// output. The record tests want status 0, no "%E-" in the output and, through ShowsValue, the echo
// of chosen register values. The last test sends a bad line to show that the status reports
// errors.
const std::string kChipsim = KIT_BINARY_DIR "/chip/chipsim";

// An empty name stands for an unnamed chip: its states are then addressed without a prefix, as
// fbi.fbus and not c0.fbi.fbus.
struct ChipRecords {
    std::string name;
    CQzbiConfigInfo qzbi;
    CSramConfigInfo sram;
    CSdramConfigInfo sdram;
    CPciConfigInfo pci;
};

std::vector<std::string> StartupLines(const CClockFrequencies& clocks, const ChipRecords& chip)
{
    std::string prefix = chip.name.empty() ? "" : chip.name + ".";
    std::vector<std::string> lines;
    lines.push_back(chip.name.empty() ? "chip"
                                      : "chip/fbus=" + chip.name + "/rdybus=" + chip.name + " " + chip.name);
    // The memory set-up lines go in before "init"; the clock, register and PCI lines follow it.
    lines.push_back(chip.sdram.GetMemInitLine(prefix, false));
    for (const std::string& l : chip.sram.GetMemInitLines(prefix, true, false))
        lines.push_back(l);
    lines.push_back("init");
    lines.push_back(clocks.GetStartupLine());
    lines.push_back(chip.sdram.GetStartupLine(chip.name));
    lines.push_back(chip.sram.GetStartupLine(chip.name));
    for (const std::string& l : chip.qzbi.GetStartupLines(prefix))
        lines.push_back(l);
    lines.push_back(chip.pci.GetCfnLine(prefix));
    for (const std::string& l : chip.pci.GetConfigSpaceLines(chip.name))
        lines.push_back(l);
    lines.push_back("go 20");
    lines.push_back("exit");
    return lines;
}

using StartupInSimulator = BoardFixture;

// Whether the simulator echoed the deposit of the state with the value
// (hexadecimal digits as it prints them, zero-padded).
bool ShowsValue(const std::string& output, const std::string& state, const std::string& hex)
{
    // The dots of the state's name are escaped and the match begins at a line's start, so fbi.fbus
    // is not found inside c0.fbi.fbus. Leading zeros are skipped and the word boundary ends the
    // number: "3" fits 0x00000003 but not 0x00000034.
    return std::regex_search(output,
                             std::regex("(^|\\n)" + std::regex_replace(state, std::regex("\\."), "\\.") +
                                        "<[0-9:]+>:\\s+0x0*" + hex + "\\b"));
}

// Runs the simulator on the lines as a command file; its exit status is
// the number of errors it met.
int RunChipsim(const std::string& dir, const std::vector<std::string>& lines, std::string& output)
{
    {
        // The inner block closes the script before the fork, so its last lines are written out
        // when the child reads it.
        std::ofstream script(dir + "startup.ind");
        for (const std::string& l : lines)
            script << l << "\n";
    }
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(125);
        int in = open("/dev/null", O_RDONLY);
        int out = open("output.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0)
            _exit(125);
        dup2(in, 0);
        // Both streams share one open file and so one write position; neither overwrites the
        // other's text.
        dup2(out, 1);
        dup2(out, 2);
        // execl comes back only when it failed. _exit then leaves without running the parent's
        // exit handlers or flushing its copied buffers a second time.
        execl(kChipsim.c_str(), kChipsim.c_str(), "-i", "startup.ind", static_cast<char*>(nullptr));
        _exit(126);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream in(dir + "output.txt");
    std::stringstream text;
    text << in.rdbuf();
    output = text.str();
    // A simulator ended by a signal has no exit status; -1 keeps that from passing for 0 errors.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(StartupInSimulator, EditedRecordsOfANamedChip)
{
    ChipRecords c;
    c.name = "c0";
    c.sdram.SetSdramUnits(64);
    c.sdram.SetCrcEnable(true);
    c.sdram.SetBurstl(4);
    c.sdram.SetInitDelay(100);
    c.sram.SetNumSramBanks(4);
    c.sram.SetSramBankSizeCode(4);
    c.sram.SetFlowthrough();
    c.sram.SetScc(0x30);
    c.qzbi.SetEndianMode(0);
    c.qzbi.SetFastPortMode(1);
    c.qzbi.SetFastPort1Wait(7);
    c.qzbi.SetFastPort2Wait(10);
    c.qzbi.SetTemplateProg1(0x04030201);
    c.qzbi.SetSynchCountDefault(0x1234);
    c.pci.SetEnablePciCentralFunction(true);
    c.pci.SetEnablePciBusArbiter(true);
    c.pci.SetInitConfigSpace(true);
    c.pci.SetPerformCfi(true);
    c.pci.SetEnableMemSpace(true);
    c.pci.SetEnableIoSpace(true);
    c.pci.SetMemoryWindowIndex(3);
    c.pci.SetDramWindowIndex(5);
    c.pci.SetMemBaseAddr(0x40000000);
    c.pci.SetDramBaseAddr(0x80000000);
    c.pci.SetIoBaseAddr(0x1000);
    CClockFrequencies clocks;
    clocks.SetStandardFreqIndex(12);

    std::string output;
    EXPECT_EQ(RunChipsim(dir, StartupLines(clocks, c), output), 0) << output;
    EXPECT_EQ(output.find("%E-"), std::string::npos) << output;
    EXPECT_TRUE(ShowsValue(output, "c0.fbi.fbus.rdy_synch_count_default", "1234")) << output;
    // Set as decimal 10, echoed as hexadecimal A.
    EXPECT_TRUE(ShowsValue(output, "c0.fbi.fbus.fp2_wait_count_csr", "A")) << output;
    EXPECT_TRUE(ShowsValue(output, "c0.PCI_CFN", "3")) << output;
}

TEST_F(StartupInSimulator, NewRecordsOfAnUnnamedChip)
{
    ChipRecords c;
    std::string output;
    EXPECT_EQ(RunChipsim(dir, StartupLines(CClockFrequencies(), c), output), 0) << output;
    EXPECT_EQ(output.find("%E-"), std::string::npos) << output;
    // No setter ran, so this value comes from the record as constructed.
    EXPECT_TRUE(ShowsValue(output, "fbi.fbus.rdybus_template_ctl", "100")) << output;
}

// The check has teeth: a line the simulator refuses counts as an error.
TEST_F(StartupInSimulator, ARefusedLineIsSeen)
{
    std::string output;
    EXPECT_NE(RunChipsim(dir, {"chip", "init", "dep fbi.fbus.no_such_register=0x1", "exit"}, output), 0)
        << output;
}

}  // namespace
