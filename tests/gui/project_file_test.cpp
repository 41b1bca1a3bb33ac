// The project file: a golden file with every section written and read back
// byte for byte, an older Windows-written layout converted, the reader's
// error table with line numbers, and saves that fail or are declined.
#include "gui/shell/build/build_settings.h"
#include "gui/shell/core/app_flags.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/project/project.h"
#include "gui/shell/project/project_file.h"

#include "gui_test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

class ProjectFile : public HostFixture {
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        AppFlags().compiler_installed = true;
    }
    void TearDown() override
    {
        AppFlags().compiler_installed = false;
        HostFixture::TearDown();
    }

    // Sources the project refers to must exist for a read to keep them.
    void MakeSources()
    {
        for (const char* name :
             {"main.uc", "defs.h", "rx/rx.uc", "util.c", "scripts/init.ind", "scripts/run.ind"})
            WriteFile(dir + name, "; source\n");
    }

    // A project with something in every section.
    void Fill(CProject& p, CBuildSettings& s)
    {
        p.SetNameAndDirectory("full", dir);
        p.SetBuildSettings(&s);
        s.project = &p;
        p.SetChipType(3);
        s.SetRevisionRange(1, 5);
        s.AddAssemblerInclude("./inc/");
        s.AddAssemblerInclude("/opt/mc/include/");
        s.AddCompilerInclude("./cinc/");
        s.AddLibraryInclude("./lib/");
        CSourceFile* sources[4];
        const char* paths[] = {"./main.uc", "./defs.h", "./rx/rx.uc"};
        for (int i = 0; i < 3; ++i) {
            auto f = std::make_unique<CSourceFile>();
            f->SetPath(paths[i], dir);
            sources[i] = f.get();
            p.AddSourceFile(f);
        }
        auto c = std::make_unique<CSourceFile>();
        c->SetPath(dir + "util.c", dir);
        sources[3] = c.get();
        p.AddCSourceFile(c);
        CScriptFile* scripts[2];
        const char* script_paths[] = {"./scripts/init.ind", "./scripts/run.ind"};
        for (int i = 0; i < 2; ++i) {
            auto f = std::make_unique<CScriptFile>();
            f->SetPath(script_paths[i], dir);
            scripts[i] = f.get();
            p.AddScriptFile(f);
        }
        CSimStartupOptions& o = p.StartupOptions();
        o.SetRunModelInit(false);
        o.SetEnableCorvex(true);
        o.SetCorvexFile("./boot/corvex.img", dir);
        o.SetTagSram(true);
        o.SetStepUnit(1);
        o.AddStartupScript(scripts[1]);
        o.AddStartupScript(scripts[0]);
        CClockFrequencies& clocks = p.ClockFrequencies();
        clocks.use_standard_freq = false;
        clocks.SetCustomCoreClock(200);
        clocks.SetQzBusClock(80);

        CChip* c0 = p.AddChip(std::make_unique<CChip>(&p));
        c0->SetName("c0");
        CChip* c1 = p.AddChip(std::make_unique<CChip>(&p));
        c1->SetName("c1");
        for (CChip* chip : {c0, c1}) {
            CQzBus* bus = p.QzBusMgr().AddBus(std::make_unique<CQzBus>("bus_" + chip->GetName()));
            bus->SetChip(chip);
            chip->SetFbus(bus);
            chip->SetRdybus(p.AddRdybus(std::make_unique<CRdybus>("rdy_" + chip->GetName())));
        }
        CChipConfigInfo& info = c1->GetConfigInfo();
        info.qzbi.SetTemplateName("two MACs");
        info.qzbi.SetProgramValid(true);
        info.qzbi.SetTemplateProg2(0xabc);
        info.pci.SetTemplateName("host");
        info.pci.SetEnableMaster(true);
        info.pci.SetDramWindowSize(0x8ffc0000);
        info.pci.SetMemoryWindowSize(0x1c0000);
        info.pci.SetMemBaseAddr(0x40000000);
        info.sdram.SetSdramUnits(64);
        info.sdram.SetMemctl0(0x12b8);
        info.SetSramSize(768 * 1024);
        info.sram.SetSlowPortTemplateName("flash");
        c1->GetThread(0, 0).SetName("rx0");
        c1->GetThread(5, 3).SetName("tx last");

        CAssemblerSettings* a0 = s.AddAssemblerTarget(std::make_unique<CAssemblerSettings>());
        a0->SetRootFile(sources[0], dir);
        a0->AddDefine("DEBUG");
        a0->AddDefine("PORTS=4");
        CAssemblerSettings* a1 = s.AddAssemblerTarget(std::make_unique<CAssemblerSettings>());
        a1->SetOutputFile(dir + "out/rx.list", dir);
        a1->SetRootFile(sources[2], dir);
        a1->SetOptimize(false);
        a1->SetNewRegisterAllocator(true);
        a1->edit_override = true;
        CCompilerSettings* cc = s.AddCompilerTarget(std::make_unique<CCompilerSettings>());
        cc->SetOutputFile(dir + "util.list", dir);
        cc->AddSource(sources[3]);
        cc->SetOptimize(2);
        cc->SetEndianMode(1);
        cc->SetDebugInfo(true);
        cc->SetMemoryRegion("Sdram");
        cc->AddDefine("N=3");
        CLinkerSettings* l0 = s.AddLinkerTarget(std::make_unique<CLinkerSettings>(c0));
        CFdskFile image;
        image.SetPath("c0", dir);
        l0->SetOutputFile(image);
        l0->SetLinksEngine(0, true);
        l0->SetLinksEngine(2, true);
        l0->SetEngineAssembler(0, a0);
        l0->SetEngineAssembler(2, a0);
        l0->SetFill(1, CLinkerSettings::kDefaultFill);
        CLinkerSettings* l1 = s.AddLinkerTarget(std::make_unique<CLinkerSettings>(c1));
        l1->SetLinksEngine(1, true);
        l1->SetEngineAssembler(1, cc);
        l1->SetLinksEngine(4, true);  // linked, nothing assigned yet
        l1->SetFill(2, "0xdeadbeef");
        l1->SetWriteCArray(true);
        l1->SetWriteSegmentHeader(true);
        l1->SetScratchSize("0x00002000");

        CXswQzBusConfig& x = p.XswConfig();
        x.SetTemplateName("pair");
        x.SetTemplateDesc("two chips, one switch");
        x.SetForeignModelCommand("xsw_init 1 qnv0/m/qnv0 qnv1/m/qnv1");
        x.SetNumChips(2);
        x.SetNumXsw(1);
    }
};

TEST_F(ProjectFile, EverySectionRoundTripsAgainstTheGoldenFile)
{
    MakeSources();
    std::string golden = ReadFile(KIT_TEST_DATA "/full.fdp");
    ASSERT_FALSE(golden.empty());
    {
        CProject p;
        CBuildSettings s;
        Fill(p, s);
        CProjectFileMgr mgr;
        ASSERT_TRUE(mgr.WriteProjectFile(p, s));
        EXPECT_EQ(ReadFile(dir + "full.fdp"), golden);
        EXPECT_FALSE(p.IsModified());
    }
    // Read back and write again: the same bytes.
    CProject p;
    CBuildSettings s;
    p.SetBuildSettings(&s);
    CProjectFileMgr mgr;
    ASSERT_TRUE(mgr.ReadProjectFile(dir + "full.fdp", p, s))
        << (errors.reports.empty() ? "" : errors.reports[0]);
    EXPECT_TRUE(errors.reports.empty());
    EXPECT_FALSE(p.IsModified());
    ASSERT_EQ(p.Chips().size(), 2u);
    EXPECT_EQ(p.Chips()[1]->GetThread(5, 3).GetName(), "tx last");
    EXPECT_EQ(p.Chips()[1]->GetConfigInfo().sram.num_sram_banks, 3);
    ASSERT_EQ(s.linker_targets.size(), 2u);
    EXPECT_EQ(s.linker_targets[0]->GetEngineAssembler(2), s.assembler_targets[0].get());
    EXPECT_EQ(s.assembler_targets[1]->GetRootFile()->GetFileName(), "rx.uc");
    EXPECT_EQ(
        p.SourceFiles()[0]->root_count + p.SourceFiles()[1]->root_count + p.SourceFiles()[2]->root_count, 2);
    ASSERT_EQ(p.StartupOptions().startup_scripts.size(), 2u);
    EXPECT_EQ(p.StartupOptions().startup_scripts[0]->GetFileName(), "run.ind");
    std::remove((dir + "full.fdp").c_str());
    ASSERT_TRUE(mgr.WriteProjectFile(p, s));
    EXPECT_EQ(ReadFile(dir + "full.fdp"), golden);
}

TEST_F(ProjectFile, EmptyProjectWritesEveryFixedSection)
{
    CProject p;
    CBuildSettings s;
    p.SetNameAndDirectory("empty", dir);
    CProjectFileMgr mgr;
    ASSERT_TRUE(mgr.WriteProjectFile(p, s));
    std::string text = ReadFile(dir + "empty.fdp");
    const std::string head = "# QNV7700 Forgedesk Project File\n# Format Version 7.00\n"
                             "#********  Do not edit this file ***********\n\n# Begin Project empty\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    for (const char* section :
         {"# Begin Group Source Files", "# End Group Script Files", "# Begin Debug Startup Options",
          "# End Clock Frequencies", "# Begin Xsw-QZBus Configuration Info"})
        EXPECT_NE(text.find(section), std::string::npos) << section;
    EXPECT_EQ(text.substr(text.size() - 14), "# End Project\n");
    EXPECT_EQ(text.find("FILL"), std::string::npos);
}

TEST_F(ProjectFile, LinkerRegionsOnlyWithTheCompilerInstalled)
{
    AppFlags().compiler_installed = false;
    CProject p;
    CBuildSettings s;
    p.SetNameAndDirectory("nocc", dir);
    CChip* chip = p.AddChip(std::make_unique<CChip>(&p));
    s.AddLinkerTarget(std::make_unique<CLinkerSettings>(chip));
    auto c = std::make_unique<CSourceFile>();
    c->SetPath("./x.c", dir);
    p.AddCSourceFile(c);
    CProjectFileMgr mgr;
    ASSERT_TRUE(mgr.WriteProjectFile(p, s));
    std::string text = ReadFile(dir + "nocc.fdp");
    EXPECT_EQ(text.find("SCRATCH_BASE_ADDR"), std::string::npos);
    EXPECT_EQ(text.find("GEN_SEG_H_FILE"), std::string::npos);
    EXPECT_EQ(text.find("OUTPUT ="), std::string::npos);  // no output given
    EXPECT_NE(text.find("# Begin Compiler Source File\nPATH = ./x.c"), std::string::npos);
}

TEST_F(ProjectFile, OlderWindowsLayoutIsConverted)
{
    for (const char* name : {"src/main.uc", "src/defs.h", "Init.ind"})
        WriteFile(dir + name, "\n");
    WriteFile(dir + "legacy.fdp", ReadFile(KIT_TEST_DATA "/legacy_windows.fdp"));
    CProject p;
    CBuildSettings s;
    p.SetBuildSettings(&s);
    CProjectFileMgr mgr;
    ASSERT_TRUE(mgr.ReadProjectFile(dir + "legacy.fdp", p, s))
        << (errors.reports.empty() ? "" : errors.reports[0]);
    EXPECT_TRUE(errors.reports.empty());
    EXPECT_FALSE(p.IsModified());
    EXPECT_EQ(p.GetChipType(), 3);
    EXPECT_EQ(s.min_revision, 3);
    EXPECT_EQ(s.max_revision, 3);
    EXPECT_EQ(s.assembler_includes, std::vector<std::string>{"../common/inc/"});
    ASSERT_EQ(p.SourceFiles().size(), 2u);
    EXPECT_EQ(p.SourceFiles()[1]->GetAbsolutePath(), dir + "src/main.uc");
    ASSERT_EQ(p.StartupOptions().startup_scripts.size(), 1u);

    // The bus section names a bus; the chip gets buses named after it.
    CQzBus* bus;
    EXPECT_TRUE(p.QzBusMgr().FindBus("old", bus));
    const CChip& chip = *p.Chips()[0];
    ASSERT_NE(chip.GetFbus(), nullptr);
    EXPECT_EQ(chip.GetFbus()->name, "chip0");
    EXPECT_EQ(chip.GetFbus()->chip, &chip);
    EXPECT_EQ(chip.GetRdybus()->name, "chip0");

    const CChipConfigInfo& info = chip.GetConfigInfo();
    EXPECT_EQ(info.GetSramSize(), 2 * 1024 * 1024);
    EXPECT_EQ(info.GetFlashSize(), 1024 * 1024);
    EXPECT_EQ(info.sdram.sdram_units, 64);
    EXPECT_EQ(info.sdram.sdram_memctl0, 0x82C9u);  // the older placeholder pair is not applied
    EXPECT_EQ(info.sdram.sdram_memctl1, 0x202141u);
    EXPECT_EQ(info.sram.slow_config, 0x000A2341u);
    EXPECT_EQ(info.qzbi.rdybus_template_ctl, 0x120u);  // endian mode 0
    EXPECT_EQ(info.sdram.sdram_csr, 0x0u);
    EXPECT_EQ(p.ClockFrequencies().custom_core_clock, 200);
    EXPECT_FALSE(p.ClockFrequencies().use_standard_freq);
    EXPECT_EQ(p.ClockFrequencies().qz_bus_clock, 66);

    // Two per-engine targets with one list file became one; the section
    // without a root file left nothing; one linker target per chip.
    ASSERT_EQ(s.assembler_targets.size(), 1u);
    CAssemblerSettings* target = s.assembler_targets[0].get();
    EXPECT_EQ(target->GetRootFile(), p.SourceFiles()[1].get());
    EXPECT_EQ(target->GetOutputFile(), "./src/main.list");
    ASSERT_EQ(s.linker_targets.size(), 1u);
    const CLinkerSettings& linker = *s.linker_targets[0];
    EXPECT_TRUE(linker.LinksEngine(0));
    EXPECT_TRUE(linker.LinksEngine(1));
    EXPECT_FALSE(linker.LinksEngine(3));
    EXPECT_EQ(linker.GetEngineAssembler(0), target);
    EXPECT_EQ(linker.GetEngineAssembler(1), target);
    EXPECT_EQ(linker.GetOutputFileName(p.GetName(), p.GetDirectory()), dir + "legacy.uof");

    // Written again in today's layout.
    ASSERT_TRUE(mgr.WriteProjectFile(p, s));
    CProject again;
    CBuildSettings s2;
    again.SetBuildSettings(&s2);
    ASSERT_TRUE(mgr.ReadProjectFile(dir + "legacy.fdp", again, s2));
    EXPECT_EQ(mgr.GetVersionRead(), 7.0);
    EXPECT_EQ(s2.linker_targets[0]->GetEngineAssembler(1), s2.assembler_targets[0].get());
}

// A minimal project file around some lines; blank lines count for messages.
std::string project_text(const std::string& body, const std::string& version = "7.00")
{
    return "# QNV7700 Forgedesk Project File\n# Format Version " + version +
           "\n#********  Do not edit this file ***********\n\n# Begin Project p\n\n" + body +
           "# End Project\n";
}

struct ErrorCase {
    const char* body;  // placed from line 7 on
    const char* message;
    int line;  // 0: no line position
};

TEST_F(ProjectFile, ReaderErrorTable)
{
    const std::string chip = "# Begin Chip c\n";
    const ErrorCase cases[] = {
        {"FOO = 1\n", "Invalid attribute.", 7},
        {"\n\nCHIP_TYPE 3\n", "Line has invalid content or is invalid in current section.", 9},
        {"CHIP_TYPE = many\n", "Line has invalid content or is invalid in current section.", 7},
        {"# Begin Chip c\n# Begin MicroEngine x\n", "Start of MicroEngine section has no MicroEngine number.",
         8},
        {"# Begin Chip c\n# Begin MicroEngine 6\n", "Invalid value for microengine number.", 8},
        {"# Begin Chip c\n# Begin MicroEngine -1\n", "Invalid value for microengine number.", 8},
        {"# Begin Chip c\n# Begin MicroEngine 1\n# Begin Context x\n",
         "Missing number field in # Begin Context line.", 9},
        {"# Begin Chip c\n# Begin MicroEngine 1\n# Begin Context 4\n", "Invalid value for context number.",
         9},
        {"# Begin Chip c\nSRAM_SIZE = big\n", "Invalid SRAM size.", 8},
        {"# Begin Chip c\nSDRAM_SIZE = big\n", "Invalid SDRAM size.", 8},
        {"# Begin Chip c\nFLASH_SIZE = \n", "Invalid Boot ROM memory size.", 8},
        {"# Begin Chip c\n# Begin MicroEngine 1\nINCLUDE_IN_BUILD = maybe\n",
         "Invalid value for 'include in build' boolean.", 9},
        {"# Begin Debug Startup Options\nDO_MODEL_INIT = yes\n",
         "Invalid value for model initialization state.", 8},
        {"# Begin Debug Startup Options\nTAG_SDRAM = 1\n", "Invalid value for 'tag SDRAM' boolean.", 8},
        {"# Begin Debug Startup Options\nTAG_SRAM = true\n", "Invalid value for 'tag SRAM' boolean.", 8},
        {"# Begin Debug Startup Options\nTAG_FLASH_MEMORY = \n",
         "Invalid value for 'tag boot ROM memory' boolean.", 8},
        {"# Begin Debug Startup Options\nENABLE_CORVEX = ON\n",
         "Invalid value for 'enable Corvex model' boolean", 8},
        {"# Begin Debug Startup Options\nENABLE_PCI_INTERFACE = 0\n",
         "Invalid value for 'enable Pci interface' boolean", 8},
        {"# Begin Debug Startup Options\nSIM_STEP_UNIT = core\n", "Bad value for 'Use ZE Rav clock' boolean.",
         8},
        {"# Begin Debug Startup Options\nSCRIPT_FILE = none.ind\n",
         "Startup script file name does not match any of project's script files.", 8},
        {"# Begin Debug Startup Options\nTIMEOUT = 3\n", "Invalid attribute.", 8},
        {"# Begin Clock Frequencies\nUSE_STANDARD_FREQ = yes\n", "Invalid boolean value.", 8},
        {"# Begin Xsw-QZBus Configuration Info\nqnv8 = beyond the chips\n", "Invalid attribute.", 8},
        {"# Begin Assembler Settings\nOPTIMIZE = 1\n", "Invalid value for assembler optimization state.", 8},
        {"# Begin Assembler Settings\nNEW_REGISTER_ALLOCATOR = no\n",
         "Invalid value for assembler 'use new register allocator' state.", 8},
        {"# Begin Assembler Settings\nEDIT_OVERRIDE = no\n",
         "Invalid value for assembler edit override state. ", 8},
        {"# Begin Compiler Settings\nDEBUG_INFO = no\n",
         "Invalid value for compiler produce debug info state. ", 8},
        {"# Begin Compiler Settings\nEDIT_OVERRIDE = 2\n",
         "Invalid value for assembler edit override state. ", 8},
        {"# Begin Chip c\n# Begin Linker Settings\n# Begin Linker Map\nMICROENGINE_LIST_FILE = ./a.list\n"
         "# End Linker Map\n",
         "List file name or micro engine # invalid.", 11},
        {"# Begin Chip c\n# Begin Linker Settings\n# Begin Linker Map\nMICROENGINE_NUMBER = 9\n",
         "Invalid value for microengine number.", 10},
        {"# Begin Linker Settings\n# Begin Linker Map\n", "Linker map of a linker target that names no chip.",
         8},
        {"# Begin Linker Settings\nCHIP_NAME = nowhere\n", "Chip name not found in project.", 8},
        {"# Begin Group Source Files\n# Begin Script File\n",
         "Line has invalid content or is invalid in current section.", 8},
        {"# Begin Group Source Files\n# Begin Source File\nNAME = x\n", "Invalid attribute.", 9},
    };
    for (const ErrorCase& c : cases) {
        errors.reports.clear();
        const std::string path = dir + "bad.fdp";
        WriteFile(path, project_text(c.body));
        CProject p;
        CBuildSettings s;
        p.SetBuildSettings(&s);
        CProjectFileMgr mgr;
        EXPECT_FALSE(mgr.ReadProjectFile(path, p, s)) << c.body;
        ASSERT_EQ(errors.reports.size(), 1u) << c.body;
        std::string expected =
            std::string(c.message) + "\nOccurred at line " + std::to_string(c.line) + " in\nfile " + path;
        EXPECT_EQ(errors.reports[0], expected) << c.body;
    }
}

// Bus clocks above 500 MHz, wherever an older file keeps them, read as the
// default 66; connection lines of the system configuration are named by the
// chip placeholders.
TEST_F(ProjectFile, OlderBusClocksAndConnectionLines)
{
    struct Case {
        const char* body;
        int qz_bus_clock;
        int pci_bus_clock;
    };
    const Case cases[] = {
        {"# Begin Clock Frequencies\nQZ_BUS_CLK_FREQ = 600\nPCI_BUS_CLK_FREQ = 501\n# End Clock Frequencies\n",
         66, 66},
        {"# Begin Clock Frequencies\nQZ_BUS_CLK_FREQ = 500\nPCI_BUS_CLK_FREQ = 33\n# End Clock Frequencies\n",
         500, 33},
        {"# Begin Chip c\n# Begin Chip Configuration Info\n# Begin Qzbi Configuration Info\nQZ_BUS_CLK_FREQ = 600\n"
         "# End Qzbi Configuration Info\n# Begin Pci Configuration Info\nPCI_BUS_CLK_FREQ = 600\n"
         "# End Pci Configuration Info\n# End Chip Configuration Info\n# End Chip\n",
         66, 66},
    };
    auto read = [this](const std::string& body, CProject& p) {
        CBuildSettings s;
        p.SetBuildSettings(&s);
        WriteFile(dir + "read.fdp", project_text(body));
        bool ok = CProjectFileMgr().ReadProjectFile(dir + "read.fdp", p, s);
        p.SetBuildSettings(nullptr);
        return ok;
    };
    for (const Case& c : cases) {
        CProject p;
        ASSERT_TRUE(read(c.body, p)) << c.body << (errors.reports.empty() ? "" : errors.reports[0]);
        EXPECT_EQ(p.ClockFrequencies().qz_bus_clock, c.qz_bus_clock) << c.body;
        EXPECT_EQ(p.ClockFrequencies().pci_bus_clock, c.pci_bus_clock) << c.body;
    }

    CProject p;
    ASSERT_TRUE(read("# Begin Xsw-QZBus Configuration Info\nqnv1 = to the right\nqnv0 = to the left\n"
                     "# End Xsw-QZBus Configuration Info\n",
                     p));
    EXPECT_EQ(p.XswConfig().connections,
              (std::map<int, std::string>{{0, "to the left"}, {1, "to the right"}}));
}

TEST_F(ProjectFile, HeaderErrors)
{
    const std::string path = dir + "h.fdp";
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {"# Project\n", "Invalid title line.\nOccurred at line 1 in\nfile " + path},
        {"# TL5400 Forgedesk Project File\nFormat 7\n",
         "Invalid format version line.\nOccurred at line 2 in\nfile " + path},
        {"# QNV7700 Forgedesk Project File\n# Format Version 7.00\n# edit me\n",
         "Invalid warning line.\nOccurred at line 3 in\nfile " + path},
        {project_text("", "8.00"), LoadString(IDS_NEWER_PROJECT_FILE)},
        // Past what an int holds, or no finite number: still newer, never
        // an older format.
        {project_text("", "2147483648"), LoadString(IDS_NEWER_PROJECT_FILE)},
        {project_text("", "1e10"), LoadString(IDS_NEWER_PROJECT_FILE)},
        {project_text("", "inf"), LoadString(IDS_NEWER_PROJECT_FILE)},
        {project_text("", "nan"), "Invalid format version line.\nOccurred at line 2 in\nfile " + path},
        {"# QNV7700 Forgedesk Project File\n# Format Version 7.00\n#********  Do not edit this file ***********\n"
         "\n# Begin Projekt p\n",
         "Unexpected section delimiting line.\nOccurred at line 5 in\nfile " + path},
        {"# QNV7700 Forgedesk Project File\n# Format Version 7.00\n#********  Do not edit this file ***********\n"
         "# Begin Project \n",
         "Project file has no project name.\nOccurred at line 4 in\nfile " + path},
        {"# QNV7700 Forgedesk Project File\n# Format Version 7.00\n#********  Do not edit this file ***********\n"
         "# Begin Project p\n",
         "End-of-file reached prematurely while reading file '" + path + "'."},
        // A NUL byte cannot be written back: its line is refused, in a name
        // as in a path.
        {std::string(
             "# QNV7700 Forgedesk Project File\n# Format Version 7.00\n#********  Do not edit this file "
             "***********\n# Begin Project \0p\n",
             119),
         "Line has invalid content or is invalid in current section.\nOccurred at line 4 in\nfile " + path},
        {project_text("# Begin Group Script Files\n# Begin Script File\nPATH = " +
                      std::string("\0\0 .\\Init.ind\n", 14) +
                      "# End Script File\n# End Group Script Files\n"),
         "Line has invalid content or is invalid in current section.\nOccurred at line 9 in\nfile " + path},
        {project_text("# Begin Chip c" + std::string("\0", 1) + "d\n"),
         "Line has invalid content or is invalid in current section.\nOccurred at line 7 in\nfile " + path},
    };
    for (const Case& c : cases) {
        errors.reports.clear();
        WriteFile(path, c.text);
        CProject p;
        CBuildSettings s;
        CProjectFileMgr mgr;
        EXPECT_FALSE(mgr.ReadProjectFile(path, p, s));
        ASSERT_EQ(errors.reports.size(), 1u);
        EXPECT_EQ(errors.reports[0], c.message);
    }
    errors.reports.clear();
    WriteFile(path, project_text("", "7.99"));
    CProject p;
    CBuildSettings s;
    CProjectFileMgr mgr;
    EXPECT_TRUE(mgr.ReadProjectFile(path, p, s));
    EXPECT_EQ(s.max_revision, -1);  // no revision keys: 0 to no limit
    CProjectFileMgr missing;
    EXPECT_FALSE(missing.ReadProjectFile(dir + "none.fdp", p, s));
    EXPECT_EQ(errors.reports.back(), "Error opening file '" + dir + "none.fdp'. : No such file or directory");
}

TEST_F(ProjectFile, RootFileThatMatchesNoSourceIsReportedAndTheReadGoesOn)
{
    WriteFile(dir + "r.fdp",
              project_text("# Begin Assembler Settings\nOUTPUT = ./x.list\n\nROOT_FILE = ./gone.uc\n"
                           "# End Assembler Settings\n"));
    CProject p;
    CBuildSettings s;
    p.SetBuildSettings(&s);
    CProjectFileMgr mgr;
    EXPECT_TRUE(mgr.ReadProjectFile(dir + "r.fdp", p, s));
    ASSERT_EQ(errors.reports.size(), 1u);
    EXPECT_EQ(errors.reports[0],
              "Root file './gone.uc' specified at line 10 does not match any specified source files.");
    ASSERT_EQ(s.assembler_targets.size(), 1u);
    EXPECT_EQ(s.assembler_targets[0]->GetRootFile(), nullptr);
}

TEST_F(ProjectFile, MissingSourcesAreOfferedForRemoval)
{
    const std::string body =
        "# Begin Group Source Files\n# Begin Source File\nPATH = ./lost.uc\n# End Source File\n"
        "# End Group Source Files\n";
    WriteFile(dir + "m.fdp", project_text(body));
    for (Answer answer : {Answer::Yes, Answer::No}) {
        prompt.asked.clear();
        prompt.answers = {answer};
        CProject p;
        CBuildSettings s;
        p.SetBuildSettings(&s);
        CProjectFileMgr mgr;
        ASSERT_TRUE(mgr.ReadProjectFile(dir + "m.fdp", p, s));
        ASSERT_EQ(prompt.asked.size(), 1u);
        EXPECT_EQ(prompt.asked[0], "The specified file path doesn't exist.\nRemove file reference for \"" +
                                       dir + "lost.uc\" from project?");
        EXPECT_TRUE(p.SourceFiles().empty());
        EXPECT_EQ(p.IsModified(), answer == Answer::Yes);
    }
}

// Sources that went missing take their assembler targets' root files with
// them; such a target cannot be written, and a linker map that named its
// list file must not be written to name it either: the saved project reads
// back, its engines still linked.
TEST_F(ProjectFile, AProjectSavedAfterItsSourcesWentMissingReadsBack)
{
    WriteFile(dir + "full.fdp", ReadFile(KIT_TEST_DATA "/full.fdp"));  // no sources beside it
    CProject p;
    CBuildSettings s;
    p.SetBuildSettings(&s);
    CProjectFileMgr mgr;
    ASSERT_TRUE(mgr.ReadProjectFile(dir + "full.fdp", p, s));
    ASSERT_TRUE(mgr.WriteProjectFile(p, s));
    errors.reports.clear();
    CProject again;
    CBuildSettings again_settings;
    again.SetBuildSettings(&again_settings);
    CProjectFileMgr reader;
    EXPECT_TRUE(reader.ReadProjectFile(dir + "full.fdp", again, again_settings))
        << (errors.reports.empty() ? "" : errors.reports.back());
    ASSERT_FALSE(again_settings.linker_targets.empty());
    EXPECT_TRUE(again_settings.linker_targets[0]->LinksEngine(0));
}

// A chip's name is read without the blanks around it, as the CHIP_NAME
// values that name it are: a target that named the chip so reads, and the
// file saved from it reads back.
TEST_F(ProjectFile, AChipsNameIsReadWithoutTheBlanksAroundIt)
{
    WriteFile(dir + "p.fdp",
              project_text("# Begin Chip  c0 \t\n# End Chip\n# Begin Linker Settings\nCHIP_NAME = c0\n"
                           "MICROENGINE_NUMBER = 1\n# End Linker Settings\n"));
    // Read as written, then as saved.
    for (int round = 0; round < 2; ++round) {
        CProject p;
        CBuildSettings s;
        p.SetBuildSettings(&s);
        CProjectFileMgr mgr;
        ASSERT_TRUE(mgr.ReadProjectFile(dir + "p.fdp", p, s))
            << round << (errors.reports.empty() ? "" : errors.reports.back());
        ASSERT_EQ(p.Chips().size(), 1u);
        EXPECT_EQ(p.Chips()[0]->GetName(), "c0");
        ASSERT_EQ(s.linker_targets.size(), 1u);
        EXPECT_EQ(s.linker_targets[0]->GetChip(), p.Chips()[0].get());
        EXPECT_TRUE(s.linker_targets[0]->LinksEngine(1));
        ASSERT_TRUE(mgr.WriteProjectFile(p, s));
        EXPECT_NE(ReadFile(dir + "p.fdp").find("# Begin Chip c0\n"), std::string::npos);
    }
}

TEST_F(ProjectFile, ReadOnlyFileIsSavedOnlyWhenMadeWritable)
{
    CProject p;
    CBuildSettings s;
    p.SetNameAndDirectory("ro", dir);
    const std::string path = dir + "ro.fdp";
    WriteFile(path, "old contents\n");
    chmod(path.c_str(), 0444);
    CProjectFileMgr mgr;

    prompt.answers = {Answer::Cancel};
    EXPECT_FALSE(mgr.WriteProjectFile(p, s));
    prompt.answers = {Answer::No};
    EXPECT_FALSE(mgr.WriteProjectFile(p, s));  // declined: not saved, and the caller hears it
    EXPECT_EQ(prompt.asked.back(), path + "\nFile not saved");
    EXPECT_EQ(ReadFile(path), "old contents\n");
    EXPECT_TRUE(p.IsModified());

    prompt.answers = {Answer::Yes};
    EXPECT_TRUE(mgr.WriteProjectFile(p, s));
    EXPECT_EQ(ReadFile(path).rfind("# QNV7700 Forgedesk Project File\n", 0), 0u);
    EXPECT_EQ(prompt.asked[prompt.asked.size() - 1],
              "File is Read Only: " + path + "\nDo you wish to make file writable so save can continue ?");
}

TEST_F(ProjectFile, AFailedWriteKeepsTheOldFileWhole)
{
    CProject p;
    CBuildSettings s;
    p.SetNameAndDirectory("big", dir);
    for (int i = 0; i < 40; ++i)
        p.AddChip(std::make_unique<CChip>(&p))->SetName("chip" + std::to_string(i));
    const std::string path = dir + "big.fdp";
    WriteFile(path, "previous project\n");

    // The file system refuses anything beyond 4 KB.
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    CProjectFileMgr mgr;
    bool ok = mgr.WriteProjectFile(p, s);
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);

    EXPECT_FALSE(ok);
    ASSERT_EQ(errors.reports.size(), 1u);
    EXPECT_NE(errors.reports[0].find("'" + path + "'"), std::string::npos);
    EXPECT_EQ(ReadFile(path), "previous project\n");
    EXPECT_TRUE(p.IsModified());
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        ++files, (void)entry;
    EXPECT_EQ(files, 1);  // no temporary file left behind
}

}  // namespace
