// The project manager: opening, closing and saving with the user's answers,
// new projects with their chips, buses and targets, the recent-project
// list, inserting files, binding chips to buses and the system
// configuration.
#include "gui/shell/build/build_output.h"
#include "gui/shell/build/build_settings.h"
#include "gui/shell/core/settings_store.h"
#include "gui/shell/core/textfile.h"
#include "gui/shell/project/project.h"
#include "gui/shell/project/project_mgr.h"

#include "gui_test_support.h"

namespace {

// Test double for the debug side: it counts the manager's calls and answers with preset results.
// Both results default to success, so a test that wants a refusal must clear the flag first.
class RecordingDebugSide : public IDebugSide {
public:
    bool open_result = true;
    bool save_result = true;
    int opened = 0, closed = 0, saved = 0, reloads = 0;
    // For comparing addresses only. A reported bus may be gone once the call returns, so these
    // pointers must not be dereferenced.
    std::vector<const CQzBus*> deleted_buses;
    CForeignModelOptions options;

    // The comma operator counts the call first and then yields the preset result, so a refused
    // open is counted too.
    bool OnProjectOpened(CProject&) override { return ++opened, open_result; }
    void OnProjectClosed() override { ++closed; }
    bool SaveOptionsFile(CProject&) override { return ++saved, save_result; }
    void RequestSimulatorReload() override { ++reloads; }
    CForeignModelOptions* GetForeignModelOptions() override { return &options; }
    void OnBusDeleted(const CQzBus* bus) override { deleted_buses.push_back(bus); }
};

class RecordingBuildSide : public IBuildSide {
public:
    std::vector<int> revisions;
    // Keeps each revision in call order, so a test can check both the value and the number of
    // checks.
    void CheckRevisionRange(int revision) override { revisions.push_back(revision); }
};

// Wires a manager to the recording sides. Google Test builds a new fixture object for each test,
// so the counters and the linker targets start fresh every time.
class ProjectMgrTest : public HostFixture {
protected:
    CBuildSettings settings;
    CBuildOutput output;
    RecordingDebugSide debug;
    RecordingBuildSide build;
    // Declared after the objects it is given, so it is destroyed before them. It is a pointer so
    // that a test can end the manager early and look at what it wrote on the way out.
    std::unique_ptr<CProjectMgr> mgr;

    void SetUp() override
    {
        HostFixture::SetUp();
        mgr = std::make_unique<CProjectMgr>(settings, output);
        mgr->SetDebugSide(&debug);
        mgr->SetBuildSide(&build);
    }
    void TearDown() override
    {
        // The manager goes before the base fixture is torn down. If a test has already reset it,
        // this does nothing.
        mgr.reset();
        HostFixture::TearDown();
    }

    // A new project saved in its own folder, made current.
    CProject* New(const std::string& name, std::vector<std::string> chips = {"chip0", "chip1"})
    {
        // The 3 is the chip type that tests read back later. Success shows only through
        // GetCurrentProject(): if the user cancels closing a modified project, the result is that
        // old project, not null.
        mgr->OnNewProject(name, dir + name + "/", chips, 3);
        return mgr->GetCurrentProject();
    }
};

TEST_F(ProjectMgrTest, NewProjectGetsBusesTargetsAndItsFolder)
{
    CProject* p = New("alpha");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetDirectory(), dir + "alpha/");
    EXPECT_TRUE(FileExists(dir + "alpha/alpha.fdp"));
    // Creating a project also moves the process's working directory into the project folder.
    EXPECT_EQ(GetCurrentDir() + "/", dir + "alpha/");
    EXPECT_EQ(p->GetChipType(), 3);
    ASSERT_EQ(p->Chips().size(), 2u);
    // Each chip starts with buses of its own that carry its name, and the Fbus points back to the
    // chip.
    for (const auto& chip : p->Chips()) {
        ASSERT_NE(chip->GetFbus(), nullptr);
        EXPECT_EQ(chip->GetFbus()->name, chip->GetName());
        EXPECT_EQ(chip->GetFbus()->chip, chip.get());
        EXPECT_EQ(chip->GetRdybus()->name, chip->GetName());
    }
    EXPECT_EQ(p->QzBusMgr().buses.size(), 2u);
    EXPECT_EQ(p->Rdybuses().size(), 2u);
    ASSERT_EQ(settings.linker_targets.size(), 2u);
    // The target stores just the bare chip name. The full path is worked out on request from the
    // project directory, so "chip1" becomes alpha/chip1.uof.
    EXPECT_EQ(settings.linker_targets[1]->GetOutputFile().GetPathAsGiven(), "chip1");
    EXPECT_EQ(settings.linker_targets[1]->GetOutputFileName(p->GetName(), p->GetDirectory()),
              dir + "alpha/chip1.uof");
    // The project file was written during creation, so there is nothing left to save.
    EXPECT_FALSE(p->IsModified());
    EXPECT_FALSE(mgr->CanSaveProject());
    EXPECT_EQ(debug.opened, 1);
    // The recent list stores the path without the .fdp extension.
    EXPECT_EQ(mgr->RecentProjects()[0], dir + "alpha/alpha");
}

TEST_F(ProjectMgrTest, DirectoryLevelsAreCreated)
{
    EXPECT_TRUE(CProjectMgr::CreateDirectoryPath(dir + "a/b/c/"));
    EXPECT_TRUE(std::filesystem::is_directory(dir + "a/b/c"));
    // A plain file in the middle of the path cannot become a directory, so creation must report
    // failure.
    WriteFile(dir + "file", "x");
    EXPECT_FALSE(CProjectMgr::CreateDirectoryPath(dir + "file/sub/"));
}

TEST_F(ProjectMgrTest, AGivenUpNewProjectLeavesNoTargetsBehind)
{
    CProject* old = New("old", {"c"});
    ASSERT_NE(old, nullptr);
    // A project fresh from New() is unmodified and would close without a question, so it is marked
    // modified to bring up the prompt.
    old->SetModified(true);
    prompt.answers = {Answer::Cancel};  // "Save changes to project 'old'?"
    mgr->OnNewProject("fresh", dir + "fresh/", {"n0", "n1", "n2"}, 1);
    EXPECT_EQ(mgr->GetCurrentProject(), old);
    // Linker targets live in the shared build settings, not in the project. After the cancel there
    // must be one target, for the old project's chip, and none for n0 to n2.
    ASSERT_EQ(settings.linker_targets.size(), 1u);
    EXPECT_EQ(settings.linker_targets[0]->GetChip(), old->Chips()[0].get());
    EXPECT_FALSE(FileExists(dir + "fresh/fresh.fdp"));
}

TEST_F(ProjectMgrTest, OpeningAFileThatFailsLeavesNothingOpen)
{
    ASSERT_NE(New("good"), nullptr);
    ASSERT_TRUE(mgr->CloseProject(true));
    WriteFile(dir + "bad.fdp", "# not a project\n");
    EXPECT_FALSE(mgr->OpenProject(dir + "bad.fdp"));
    EXPECT_EQ(mgr->GetCurrentProject(), nullptr);
    EXPECT_TRUE(settings.linker_targets.empty());
    // The one entry is "good"; the file that failed to open was not added.
    EXPECT_EQ(mgr->RecentProjects().GetSize(), 1);

    // The failed open must not spoil the next one. Two targets, one per chip, show that nothing
    // was left over or added twice.
    ASSERT_TRUE(mgr->OpenProject(dir + "good/good.fdp"));
    EXPECT_EQ(settings.linker_targets.size(), 2u);
    EXPECT_FALSE(mgr->CanSaveProject());
}

TEST_F(ProjectMgrTest, ClosingAsksAndSavesAsTheUserSays)
{
    CProject* p = New("beta");
    ASSERT_NE(p, nullptr);
    const std::string file = dir + "beta/beta.fdp";

    // Unchanged: only the options file is written, without a question.
    int saved = debug.saved;
    ASSERT_TRUE(mgr->CloseProject(true));
    EXPECT_TRUE(prompt.asked.empty());
    EXPECT_EQ(debug.saved, saved + 1);

    ASSERT_TRUE(mgr->OpenProject(file));
    // Renaming a thread deep inside a chip is enough to mark the whole project as modified.
    mgr->GetCurrentProject()->Chips()[0]->GetThread(0, 0).SetName("t");
    EXPECT_TRUE(mgr->CanSaveProject());
    // Read after the edit but before any save, so it holds the file without the thread name. The
    // No answer below must leave exactly this text.
    std::string before = ReadFile(file);

    prompt.answers = {Answer::Cancel};
    // Cancel makes CloseProject return false and keeps the project open with its edit, so the next
    // close asks again.
    EXPECT_FALSE(mgr->CloseProject(true));
    EXPECT_NE(mgr->GetCurrentProject(), nullptr);
    EXPECT_EQ(prompt.asked.back(), "Save changes to project 'beta'?");

    saved = debug.saved;
    prompt.answers = {Answer::No};
    EXPECT_TRUE(mgr->CloseProject(true));
    EXPECT_EQ(ReadFile(file), before);
    EXPECT_EQ(debug.saved, saved);  // nothing at all is saved
    EXPECT_EQ(mgr->GetCurrentProject(), nullptr);
    EXPECT_TRUE(settings.linker_targets.empty());

    ASSERT_TRUE(mgr->OpenProject(file));
    // The No answer threw the earlier name away, so the edit is repeated to give the Yes answer
    // something to save.
    mgr->GetCurrentProject()->Chips()[0]->GetThread(0, 0).SetName("t");
    prompt.answers = {Answer::Yes};
    EXPECT_TRUE(mgr->CloseProject(true));
    EXPECT_NE(ReadFile(file).find("THREAD_NAME = t"), std::string::npos);
}

TEST_F(ProjectMgrTest, AFailedOpenOfTheDebugSideEndsTheOpen)
{
    ASSERT_NE(New("gamma"), nullptr);
    ASSERT_TRUE(mgr->CloseProject(true));
    // Set only now, because New() opens a project through the debug side as well.
    debug.open_result = false;
    EXPECT_FALSE(mgr->OpenProject(dir + "gamma/gamma.fdp"));
    // The project file itself is good, yet the refusal must undo the whole open, including the
    // linker targets.
    EXPECT_EQ(mgr->GetCurrentProject(), nullptr);
    EXPECT_TRUE(settings.linker_targets.empty());
}

TEST_F(ProjectMgrTest, RecentProjectsPersistAndDropEntriesThatFail)
{
    CSettingsStore store(dir + "config/settings.ini");
    mgr->Attach(&store);
    // Five projects go into a list that keeps four, newest first: p5, p4, p3, p2. The oldest, p1,
    // drops out. Each New() closes the previous, unmodified project without a question.
    for (const char* name : {"p1", "p2", "p3", "p4", "p5"})
        ASSERT_NE(New(name, {"c"}), nullptr);
    ASSERT_EQ(mgr->RecentProjects().GetSize(), 4);
    EXPECT_EQ(mgr->RecentProjects()[0], dir + "p5/p5");
    EXPECT_EQ(mgr->RecentProjects()[3], dir + "p2/p2");

    std::filesystem::remove(dir + "p3/p3.fdp");
    // Index 2 is p3, whose file is gone. The open project is closed all the same, so none is
    // current afterwards, and the entry is dropped, leaving p5, p4, p2.
    mgr->OnRecentProject(2);
    EXPECT_EQ(mgr->GetCurrentProject(), nullptr);
    EXPECT_EQ(mgr->RecentProjects().GetSize(), 3);

    mgr->OnRecentProject(1);  // p4 opens and moves to the top
    ASSERT_NE(mgr->GetCurrentProject(), nullptr);
    EXPECT_EQ(mgr->GetCurrentProject()->GetName(), "p4");
    mgr.reset();  // written back at exit

    // A second store on the same path shows what reached the disk. The list is now p4, p5, p2, and
    // the keys count from 1 while the list counts from 0, so p2 is Project3.
    CSettingsStore again(dir + "config/settings.ini");
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(again.GetString("Recent Project List", "Project1"), dir + "p4/p4");
    EXPECT_EQ(again.GetString("Recent Project List", "Project3"), dir + "p2/p2");
    EXPECT_EQ(again.GetString("Recent Project List", "Project4"), "");
    // The projects' system configuration templates were listed there too.
    EXPECT_NE(again.GetString("Templates\\QZBus Configuration\\Two chips, one XSW", "File Link"), "");
}

TEST_F(ProjectMgrTest, InsertingFiles)
{
    CProject* p = New("delta", {"c"});
    ASSERT_NE(p, nullptr);
    WriteFile(dir + "delta/s.ind", "go\n");
    // The include line matters: it is what brings h.h into the project along with m.uc.
    WriteFile(dir + "delta/m.uc", "#include \"h.h\"\n");
    WriteFile(dir + "delta/h.h", "\n");
    chooser.paths = {dir + "delta/s.ind"};
    mgr->OnInsertScriptFiles();
    // The chooser returns the same path again; a script already in the project is not added twice.
    mgr->OnInsertScriptFiles();
    EXPECT_EQ(p->ScriptFiles().size(), 1u);
    EXPECT_EQ(chooser.dialogs[0].title, "Insert Script Files into Project");
    EXPECT_EQ(chooser.dialogs[0].filter, "Script Files (*.ind)|*.ind|All files (*.*)|*.*||");
    EXPECT_TRUE(mgr->CanSaveProject());

    chooser.paths = {dir + "delta/m.uc"};
    mgr->OnInsertSourceFiles();
    EXPECT_EQ(p->SourceFiles().size(), 2u);  // its header came with it
    EXPECT_TRUE(mgr->CanUpdateDependencies());
}

TEST_F(ProjectMgrTest, UnboundChipsGetBusesThatTheProjectHolds)
{
    // This project is never made current; the manager works on whichever project it is passed.
    CProject p;
    p.SetNameAndDirectory("u", dir);
    CChip* a = p.AddChip(std::make_unique<CChip>(&p));
    a->SetName("first");
    CChip* b = p.AddChip(std::make_unique<CChip>(&p));
    b->SetName("second");
    mgr->BindUnboundChips(p);
    ASSERT_EQ(p.QzBusMgr().buses.size(), 1u);
    ASSERT_EQ(p.Rdybuses().size(), 1u);
    // The project owns the buses and the chips hold plain pointers to them. Both unbound chips
    // share one new bus, named after and attached to the first of them.
    EXPECT_EQ(a->GetFbus(), p.QzBusMgr().buses[0].get());
    EXPECT_EQ(b->GetFbus(), a->GetFbus());
    EXPECT_EQ(a->GetFbus()->name, "first");
    EXPECT_EQ(a->GetFbus()->chip, a);
    EXPECT_EQ(b->GetRdybus(), p.Rdybuses()[0].get());
    mgr->BindUnboundChips(p);  // everything bound: nothing new
    EXPECT_EQ(p.QzBusMgr().buses.size(), 1u);
}

TEST_F(ProjectMgrTest, BindingToAnExistingBusReusesIt)
{
    CProject p;
    CChip* a = p.AddChip(std::make_unique<CChip>(&p));
    CChip* b = p.AddChip(std::make_unique<CChip>(&p));
    mgr->BindChipBuses(p, *a, "shared", "rdy");
    // Both names already exist, so the second call finds those buses instead of creating more.
    mgr->BindChipBuses(p, *b, "shared", "rdy");
    EXPECT_EQ(p.QzBusMgr().buses.size(), 1u);
    EXPECT_EQ(a->GetFbus(), b->GetFbus());
    EXPECT_EQ(a->GetFbus()->chip, a);  // attached to the first chip only
}

TEST_F(ProjectMgrTest, SystemConfigurationBindsBusesByTheTemplate)
{
    CProject p;
    CChip* a = p.AddChip(std::make_unique<CChip>(&p));
    a->SetName("A");
    CChip* b = p.AddChip(std::make_unique<CChip>(&p));
    b->SetName("B");
    CXswQzBusConfig& x = p.XswConfig();
    x.SetUseConfig(true);
    x.SetNumChips(2);
    x.SetNumXsw(1);

    // The placeholders qnv0 and qnv1 stand for the first and second chip name. Here each group
    // joins the two chips, so both end up on one bus with a generated name.
    x.SetForeignModelCommand("xsw_init 1 qnv0/s/qnv1 qnv1/x/qnv0");
    x.BuildForeignModelCommand({"A", "B"});
    mgr->BindXswBuses(p);
    ASSERT_NE(a->GetFbus(), nullptr);
    EXPECT_EQ(a->GetFbus(), b->GetFbus());
    EXPECT_EQ(a->GetFbus()->name, "qzbus0");
    EXPECT_EQ(a->GetFbus()->connection_kind, 2);
    EXPECT_EQ(a->GetRdybus(), b->GetRdybus());

    CProject q;
    CChip* c = q.AddChip(std::make_unique<CChip>(&q));
    c->SetName("A");
    CChip* d = q.AddChip(std::make_unique<CChip>(&q));
    d->SetName("B");
    q.XswConfig().SetUseConfig(true);
    q.XswConfig().SetNumChips(2);
    q.XswConfig().SetNumXsw(1);
    // Here each group has the same chip at both ends, so A and B get separate buses named after
    // themselves.
    q.XswConfig().SetForeignModelCommand("xsw_init 1 qnv0/m/qnv0 qnv1/m/qnv1");
    EXPECT_EQ(q.XswConfig().BuildForeignModelCommand({"A", "B"}), "xsw_init 1 A/m/A B/m/B");
    mgr->BindXswBuses(q);
    ASSERT_NE(c->GetFbus(), nullptr);
    ASSERT_NE(d->GetFbus(), nullptr);
    EXPECT_EQ(c->GetFbus()->name, "A");  // each chip only on its own side
    EXPECT_EQ(d->GetFbus()->name, "B");
    EXPECT_EQ(d->GetFbus()->connection_kind, 3);
    EXPECT_TRUE(d->GetFbus()->side);
}

TEST_F(ProjectMgrTest, SystemConfigurationRenamesBusesAndDropsOrphans)
{
    CProject* p = New("eps");
    ASSERT_NE(p, nullptr);
    CChip* chip0 = p->Chips()[0].get();
    // Taken before the change, since afterwards the chip points to a different bus and this
    // address is needed to check the deletion report.
    CQzBus* old_bus = chip0->GetFbus();
    std::vector<CChipConfigInfo> edited;
    for (const auto& chip : p->Chips())
        edited.push_back(chip->GetConfigInfo());
    // Giving a new name does not relabel the bus: chip0 moves to a bus called "renamed", and
    // "chip0", left without a chip, is removed and reported. The bus of chip1 stays.
    edited[0].SetFbusName("renamed");
    CClockFrequencies clocks = p->ClockFrequencies();
    clocks.SetQzBusClock(90);
    mgr->ApplySystemConfiguration(edited, clocks, 5);

    ASSERT_NE(chip0->GetFbus(), nullptr);
    EXPECT_EQ(chip0->GetFbus()->name, "renamed");
    CQzBus* found;
    EXPECT_FALSE(p->QzBusMgr().FindBus("chip0", found));
    ASSERT_EQ(debug.deleted_buses.size(), 1u);
    EXPECT_EQ(debug.deleted_buses[0], old_bus);
    EXPECT_EQ(p->ClockFrequencies().qz_bus_clock, 90);
    EXPECT_EQ(p->GetChipType(), 5);
    // Names, clocks and chip type all changed, but the simulator reload is requested once for the
    // whole set.
    EXPECT_EQ(debug.reloads, 1);
    EXPECT_EQ(build.revisions, std::vector<int>{5});
    EXPECT_FALSE(debug.options.use_xsw_foreign_model);
}

TEST_F(ProjectMgrTest, TheSystemConfigurationSheetWorksOnCopies)
{
    CProject* p = New("cfg");
    ASSERT_NE(p, nullptr);
    CChip* chip0 = p->Chips()[0].get();
    int qz_clock = p->ClockFrequencies().qz_bus_clock;
    // Cancel: whatever the sheet did to its copies stays there.
    mgr->OnSystemConfiguration([&](CSystemConfigCopies& copies) {
        EXPECT_EQ(copies.configs.size(), 2u);
        // Each copy remembers the chip it came from, which ties an edited entry back to the real
        // chip.
        EXPECT_EQ(copies.configs[0].GetOwner(), chip0);
        EXPECT_EQ(copies.chip_type, 3);
        copies.configs[0].SetFbusName("elsewhere");
        copies.clocks.SetQzBusClock(qz_clock + 1);
        copies.chip_type = 5;
        // The callback plays the dialog: false means Cancel, true means OK.
        return false;
    });
    EXPECT_EQ(chip0->GetFbus()->name, "chip0");
    EXPECT_EQ(p->ClockFrequencies().qz_bus_clock, qz_clock);
    EXPECT_EQ(p->GetChipType(), 3);
    EXPECT_EQ(debug.reloads, 0);
    // OK applies them.
    mgr->OnSystemConfiguration([&](CSystemConfigCopies& copies) {
        copies.configs[0].SetFbusName("elsewhere");
        copies.chip_type = 5;
        return true;
    });
    EXPECT_EQ(chip0->GetFbus()->name, "elsewhere");
    EXPECT_EQ(p->GetChipType(), 5);
    EXPECT_EQ(debug.reloads, 1);
}

// Test double for the window side. It logs calls as text in order, so a test can compare whole
// sequences, and it claims by default to have document windows, which makes the close command ask
// about them.
class DocumentViews : public IProjectViews {
public:
    bool documents = true;
    int closed_all = 0;
    std::vector<std::string> calls;
    bool HasDocumentWindows() override { return documents; }
    void CloseAllDocuments() override { ++closed_all; }
    void SetProject(CProject& p) override { calls.push_back("SetProject " + p.GetName()); }
    void ClearProject() override { calls.push_back("ClearProject"); }
    void SetProjectTitle(CProject& p) override { calls.push_back("SetProjectTitle " + p.GetName()); }
    void RestoreTitle() override { calls.push_back("RestoreTitle"); }
};

TEST_F(ProjectMgrTest, OpenAndCloseCommands)
{
    DocumentViews views;
    mgr->SetViews(&views);
    ASSERT_NE(New("zeta", {"c"}), nullptr);
    ASSERT_TRUE(mgr->CloseProject(true));
    // New() and the first close have already produced calls, so the records are cleared to leave
    // only those of the commands below.
    views.calls.clear();
    views.closed_all = 0;

    chooser.paths = {dir + "zeta/zeta.fdp"};
    mgr->OnOpenProject();
    ASSERT_NE(mgr->GetCurrentProject(), nullptr);
    EXPECT_EQ(chooser.dialogs.back().title, "Open Project");
    EXPECT_EQ(chooser.dialogs.back().filter, "Project Files (*.fdp)|*.fdp||");
    EXPECT_EQ(views.calls, (std::vector<std::string>{"SetProject zeta", "SetProjectTitle zeta"}));

    prompt.answers = {Answer::Cancel};
    mgr->OnCloseProject();
    EXPECT_EQ(prompt.asked.back(), "Do you want to close all document windows?");
    EXPECT_NE(mgr->GetCurrentProject(), nullptr);
    // No refuses only the closing of the windows; the project still closes. Cancel, above, stops
    // both.
    prompt.answers = {Answer::No};
    mgr->OnCloseProject();
    EXPECT_EQ(mgr->GetCurrentProject(), nullptr);
    EXPECT_EQ(views.closed_all, 0);
    EXPECT_EQ(views.calls.back(), "ClearProject");

    // Closing left zeta at the top of the recent list, so index 0 opens it again for the Yes case.
    mgr->OnRecentProject(0);
    ASSERT_NE(mgr->GetCurrentProject(), nullptr);
    prompt.answers = {Answer::Yes};
    mgr->OnCloseProject();
    EXPECT_EQ(views.closed_all, 1);
    // The views object is local and dies at the end of this test, before TearDown destroys the
    // manager, so it is detached first.
    mgr->SetViews(nullptr);
}

TEST_F(ProjectMgrTest, RemovedScriptsLeaveTheStartupList)
{
    CProject p;
    p.SetNameAndDirectory("s", dir);
    auto script = std::make_unique<CScriptFile>();
    script->SetPath(dir + "go.ind", dir);
    // Taken before the project receives the script's ownership, because the local pointer cannot
    // be relied on after that.
    CScriptFile* raw = script.get();
    p.AddScriptFile(script);
    p.StartupOptions().AddStartupScript(raw);
    // Removal hands ownership back, so raw stays valid while removed lives. The startup list holds
    // plain pointers and must lose its entry too, or it would dangle once the script is freed.
    auto removed = p.RemoveScriptFile(raw);
    EXPECT_EQ(removed.get(), raw);
    EXPECT_TRUE(p.StartupOptions().startup_scripts.empty());
    EXPECT_TRUE(p.ScriptFiles().empty());
}

}  // namespace
