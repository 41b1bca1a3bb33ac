// The generated start-up of three project configurations, written as a
// console script, compared line by line with the golden files under data/
// (the project folder written as $PROJECT/), and each script run by the
// console program on the project's built microcode without an error.
#include "session_fixture.h"

#include "gui/shell/core/strings.h"

#include <cstdlib>
#include <sstream>

namespace {

class StartupSequence : public SessionFixture {
protected:
    // Exports the start-up and checks it against the golden file.
    void ExpectGolden(const std::string& golden)
    {
        const std::string script = proj + "startup.ind";
        ASSERT_TRUE(debug->GetSimDebugger().ExportStartupScript(script));
        std::string text = ReadFile(script);
        const std::string folder = proj.substr(0, proj.size() - 1);
        for (size_t at; (at = text.find(folder)) != std::string::npos;)
            text.replace(at, folder.size(), "$PROJECT");
        const std::string path = KIT_TEST_DATA "/" + golden;
        // A changed start-up is written over its golden file on request,
        // for review in the change.
        if (std::getenv("KIT_UPDATE_GOLDEN"))
            WriteFile(path, text);
        std::istringstream got(text), want(ReadFile(path));
        std::string g, w;
        for (int line = 1;; ++line) {
            const bool more_got = static_cast<bool>(std::getline(got, g));
            const bool more_want = static_cast<bool>(std::getline(want, w));
            if (!more_got && !more_want)
                break;
            ASSERT_EQ(more_got ? g : "<end>", more_want ? w : "<end>") << path << " line " << line;
        }
    }

    // The console program runs the exported script without an error.
    void ExpectChipsimRunsIt()
    {
        std::string output;
        EXPECT_EQ(RunChipsim(proj + "startup.ind", &output), 0) << output;
        EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
    }
};

TEST_F(StartupSequence, OneChip)
{
    OpenThreadsProject({""}, "startup");
    ExpectGolden("startup_one_chip.golden");
    ExpectChipsimRunsIt();
}

TEST_F(StartupSequence, TwoChipsWithTheCoreAndPci)
{
    OpenThreadsProject({"c0", "c1"}, "startup");
    CSimStartupOptions& o = p->StartupOptions();
    o.SetEnableCorvex(true);
    o.SetEnablePci(true);
    // The core's flash image: zero words, which the core executes as no
    // operations.
    WriteFile(proj + "core image.bin", std::string(256, '\0'));
    o.SetCorvexFile(proj + "core image.bin", proj);
    // A standard core clock other than the custom one: the standard
    // table's 133 MHz is sent.
    ASSERT_TRUE(p->ClockFrequencies().SetStandardFreqIndex(12));
    p->ClockFrequencies().SetCustomCoreClock(200);
    for (CChip* chip : p->ChipPointers()) {
        CPciConfigInfo& pci = chip->GetConfigInfo().pci;
        pci.SetInitConfigSpace(true);
        pci.SetPerformCfi(true);
        pci.SetEnableMemSpace(true);
        pci.SetEnableMaster(true);
        pci.SetMemoryWindowIndex(3);
        pci.SetDramWindowIndex(5);
        pci.SetMemBaseAddr(0x40000000);
        pci.SetDramBaseAddr(0x80000000);
    }
    // One chip of the bus carries the central functions (two would both
    // drive its reset).
    p->Chips()[0]->GetConfigInfo().pci.SetEnablePciCentralFunction(true);
    ExpectGolden("startup_two_chips_core_pci.golden");
    ExpectChipsimRunsIt();

    // The macro the core's software calls to load the microcode later.
    WriteFile(proj + "later.cmd", "@\"" + proj + "startup.ind\"\nFG_Load_Microcode();\n");
    std::string output;
    EXPECT_EQ(RunChipsim(proj + "later.cmd", &output), 0) << output;
    const std::string loaded = "Loaded uof file, \"" + proj + "c1.uof\"";
    EXPECT_NE(output.rfind(loaded), output.find(loaded)) << output;  // by the start-up and by the macro
    EXPECT_EQ(output.find("Unrecognized"), std::string::npos) << output;
}

// The load macro names the files bare inside its script strings: a
// project whose files a bare name cannot carry gets no macro, and says so,
// while the start-up loads its microcode all the same.
TEST_F(StartupSequence, TheLoadMacroIsLeftOutForNamesItCannotCarry)
{
    OpenThreadsProject({""}, "core start");
    p->StartupOptions().SetEnableCorvex(true);
    WriteFile(proj + "flash.bin", std::string(64, '\0'));
    p->StartupOptions().SetCorvexFile(proj + "flash.bin", proj);
    const std::string script = proj + "startup.ind";
    ASSERT_TRUE(debug->GetSimDebugger().ExportStartupScript(script));
    const std::string text = ReadFile(script);
    EXPECT_EQ(text.find("FG_Load_Microcode"), std::string::npos) << text;
    ASSERT_EQ(errors.reports.size(), 1u);
    EXPECT_NE(errors.reports[0].find(Listing()), std::string::npos) << errors.reports[0];
    EXPECT_NE(text.find("load_uc f0.ctl.ustore \"" + Listing() + "\""), std::string::npos) << text;
    ExpectChipsimRunsIt();
}

// Without the core, the environment writes the chips' PCI configuration
// space itself and waits, one cycle at a time, for every chip whose base
// registers it wrote to take its command register.
TEST_F(StartupSequence, TwoChipsWaitForThePciConfigurationTheyAreGiven)
{
    OpenThreadsProject({"c0", "c1"}, "startup");
    p->StartupOptions().SetEnablePci(true);
    for (CChip* chip : p->ChipPointers()) {
        CPciConfigInfo& pci = chip->GetConfigInfo().pci;
        pci.SetInitConfigSpace(true);
        pci.SetPerformCfi(true);
        pci.SetEnableMemSpace(true);
        pci.SetMemoryWindowIndex(2);
        pci.SetDramWindowIndex(4);
        pci.SetMemBaseAddr(0x40000000);
    }
    p->Chips()[0]->GetConfigInfo().pci.SetEnablePciBusArbiter(true);
    const std::string script = proj + "startup.ind";
    ASSERT_TRUE(debug->GetSimDebugger().ExportStartupScript(script));
    const std::string text = ReadFile(script);
    const std::string wait = "int __i;\nfor (__i = 0; \\\n(__i < 1000) && \\\n"
                             "(c0.pci.p.pcore__p__p_cfg__CR_COMMAND_R == 0) && \\\n"
                             "(c1.pci.p.pcore__p__p_cfg__CR_COMMAND_R == 0); \\\n__i++) \\\ncmd(\"go 1\");\n";
    EXPECT_NE(text.find(wait), std::string::npos) << text;
    // The records' own words: the base address register's form of the
    // memory base (prefetchable, window bits cleared), the DRAM window's
    // mask at 0x100 and the memory window's at 0xF8, PCI_CFN with the
    // arbiter in bit 1.
    const CPciConfigInfo& pci = p->Chips()[0]->GetConfigInfo().pci;
    EXPECT_NE(text.find(Format("amba_add_req(\"c0\", 1, 0x42000010, 4, 1, 0, 0x%x);", pci.pci_mem_bar)),
              std::string::npos)
        << text;
    EXPECT_EQ(pci.pci_mem_bar, 0x40000008u);
    EXPECT_NE(text.find("amba_add_req(\"c0\", 1, 0x42000100, 4, 1, 0, 0x3c0000);"), std::string::npos)
        << text;
    EXPECT_NE(text.find("amba_add_req(\"c0\", 1, 0x420000f8, 4, 1, 0, 0xc0000);"), std::string::npos) << text;
    EXPECT_NE(text.find("dep c0.PCI_CFN = 2"), std::string::npos) << text;
    // Engine 0 of each chip is enabled; the others are masked.
    EXPECT_NE(text.find("amba_add_req(\"c1\", 1, 0x4200007c, 4, 1, 0, 0x3e);"), std::string::npos);
    ExpectChipsimRunsIt();
}

// Initialising the configuration space without the central-function
// initialisation writes the window masks only: no base address, no
// command word, nothing to wait for.
TEST_F(StartupSequence, WithoutCentralFunctionInitialisationNoCommandWordIsSent)
{
    OpenThreadsProject({"c0"}, "startup");
    p->StartupOptions().SetEnablePci(true);
    CPciConfigInfo& pci = p->Chips()[0]->GetConfigInfo().pci;
    pci.SetInitConfigSpace(true);
    pci.SetEnableMemSpace(true);
    pci.SetEnableIoSpace(true);
    pci.SetMemBaseAddr(0x40000000);
    const std::string script = proj + "startup.ind";
    ASSERT_TRUE(debug->GetSimDebugger().ExportStartupScript(script));
    const std::string text = ReadFile(script);
    EXPECT_NE(text.find("amba_add_req(\"c0\", 1, 0x42000100, 4, 1, 0, 0x0);"), std::string::npos) << text;
    EXPECT_NE(text.find("amba_add_req(\"c0\", 1, 0x4200013c, 4, 1, 0, 0x201);"), std::string::npos) << text;
    for (const char* absent : {"0x42000004", "0x42000010", "0x42000014", "0x42000018", "int __i;"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent << "\n" << text;
    ExpectChipsimRunsIt();
}

TEST_F(StartupSequence, AnExportThatCannotBeWrittenIsReported)
{
    OpenThreadsProject({""}, "startup");
    EXPECT_FALSE(debug->GetSimDebugger().ExportStartupScript(proj + "no such folder/startup.ind"));
    ASSERT_EQ(errors.reports.size(), 1u);
    EXPECT_NE(errors.reports[0].find("Error opening file"), std::string::npos) << errors.reports[0];
    EXPECT_NE(errors.reports[0].find("No such file or directory"), std::string::npos) << errors.reports[0];
    // Exporting sent nothing to a simulator and leaves the next export whole.
    EXPECT_FALSE(debug->GetSimDebugger().Manager().IsSessionUp());
    ExpectGolden("startup_one_chip.golden");
}

TEST_F(StartupSequence, ZeRavDeviceSimulation)
{
    OpenThreadsProject({""}, "startup");
    p->QzBusMgr().SetDeviceSimEnabled(true);
    p->StartupOptions().SetStepUnit(1);
    ExpectGolden("startup_device_sim.golden");
    ExpectChipsimRunsIt();
}

}  // namespace
