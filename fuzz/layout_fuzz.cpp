// A project's layout files (".fdt", ".fdg") as a debug start and a project
// open read them: only threads of the project are opened, only existing
// files are reopened, and what is read, saved and read again opens the
// same windows with the same placements.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/gui_files.h"
#include "fuzz/harness.h"
#include "gui/debug/chip.h"
#include "gui/debug/windows/model/layouts.h"
#include "gui/shell/core/settings_store.h"
#include "gui/shell/project/project.h"

namespace {

// Each input is tried twice: as the layout files of a small project, and as a settings file that
// holds the build and debug layouts. CGuiWorkspaceMgr does the reading and saving, while Frame
// stands in for the main window, recording what the manager opens, places and resets and failing
// on a request that a real project could not meet. The recorded lists are then compared with the
// files on disk or with a second load. The initializer has to run first, since it sets the folder
// that the paths are built from.
fuzz::Quiet_error_box box;
// Ends with a slash, so file names are appended to it directly.
std::string scratch;

// Windows are known by the address of their CThread, so a Frame must not outlive its project, and
// two frames can be compared only when they share one.
class Frame : public IWorkspaceFrame {
public:
    explicit Frame(CProject& project) : project_(project) {}
    std::vector<ThreadWindow> opened;
    std::vector<std::string> documents;

    std::vector<uint8_t> SaveFramePlacement() override { return {}; }
    void RestoreFramePlacement(const std::vector<uint8_t>&) override {}
    void RememberShowState() override {}
    std::vector<uint8_t> SaveBarState() override { return {}; }
    void RestoreBarState(const std::vector<uint8_t>&) override {}
    std::vector<std::pair<std::string, std::string>> BarNames() override
    {
        // The toolbar names here must stay in step with the ones ResetToolBar accepts.
        return {{CGuiWorkspaceMgr::kDockClass, "Output"},
                {CGuiWorkspaceMgr::kToolBarClass, "File"},
                {CGuiWorkspaceMgr::kToolBarClass, "Build"}};
    }
    void ResetToolBar(const std::string& name) override
    {
        if (name != "File" && name != "Build")
            fuzz::fail("a toolbar the frame does not have was reset: %s", name.c_str());
        for (const std::string& r : reset)
            if (r == name)
                fuzz::fail("a toolbar was reset twice: %s", name.c_str());
        reset.push_back(name);
    }
    // Grows until the caller clears it, so "twice" means twice since the last clear.
    std::vector<std::string> reset;
    std::vector<std::string> OpenDocumentPaths() override { return documents; }
    void OpenDocument(const std::string& path) override { documents.push_back(path); }
    bool GetWorkbookMode() override { return true; }
    void SetWorkbookMode(bool) override {}
    bool GetHexadecimalDisplay() override { return true; }
    void SetHexadecimalDisplay(bool) override {}
    bool GetVerboseBuildOutput() override { return false; }
    void SetVerboseBuildOutput(bool) override {}
    std::vector<ThreadWindow> ThreadWindows() override { return opened; }
    bool OpenThreadWindow(CThread& thread) override
    {
        bool ours = false;
        // Identity is tested by address against each engine's four threads on every chip; an equal
        // name would not be enough.
        for (const auto& chip : project_.Chips())
            for (int e = 0; e < CChip::kEngines; ++e)
                for (int c = 0; c < 4; ++c)
                    ours |= &chip->GetThread(e, c) == &thread;
        if (!ours)
            fuzz::fail("a thread window of no thread of the project");
        // Keeps one entry per thread, so the size of the list counts distinct threads and a
        // repeated entry in a layout adds no window.
        for (const ThreadWindow& w : opened)
            if (w.thread == &thread)
                return true;  // activated again
        opened.push_back({&thread, {}});
        return true;
    }
    void PlaceThreadWindow(CThread& thread, const std::vector<uint8_t>& placement) override
    {
        // A placement for a thread without a window is dropped and opens nothing.
        for (ThreadWindow& w : opened)
            if (w.thread == &thread)
                w.placement = placement;
    }
    CProject* Project() override { return &project_; }

private:
    CProject& project_;
};

std::unique_ptr<CProject> make_project()
{
    auto p = std::make_unique<CProject>();
    p->SetNameAndDirectory("lay", scratch);
    for (const char* name : {"c0", "c1"})
        p->AddChip(std::make_unique<CChip>(p.get()))->SetName(name);
    // Relies on the loop above having added both chips, as index 1 is the second.
    p->Chips()[1]->GetThread(2, 3).SetName("rx");
    return p;
}

// The stored bars of the build layout, "Bar-0" up to the first missing.
std::vector<std::string> stored_bars(const CSettingsStore& store)
{
    const std::string dock = "GUIWorkspaceMgr\\BuildGUIWorkspace\\WorkState_v1_1\\DockState\\Bar-";
    std::vector<std::string> bars;
    // Stops at the first gap: with Bar-0, Bar-1 and Bar-3 stored, only the first two are returned.
    for (int n = 0; store.HasSection(dock + std::to_string(n)); ++n)
        bars.push_back(dock + std::to_string(n));
    return bars;
}

// The same bytes as the settings file that holds the build and debug
// layouts: loading them resets only toolbars of the frame, each at most
// once; a start-up purge takes out the first matching bar and nothing
// else.
void check_settings_layouts(const uint8_t* data, size_t size)
{
    fuzz::write_file("settings.ini", data, size);
    CSettingsStore settings(scratch + "settings.ini");
    // Bytes that do not load as settings end only this check; the caller goes on with the project
    // layout.
    if (!settings.Load())
        return;
    std::unique_ptr<CProject> project = make_project();
    Frame frame(*project);
    CGuiWorkspaceMgr mgr(&settings, frame);
    mgr.LoadBuildLayout();
    // The debug layout may reset the same toolbars again, so the once-only rule starts afresh for
    // it.
    frame.reset.clear();
    mgr.LoadDebugLayout();
    for (const auto& [value, match] :
         {std::pair<const char*, const char*>{CGuiWorkspaceMgr::kWindowName, "Build"},
          {CGuiWorkspaceMgr::kClassName, CGuiWorkspaceMgr::kMenuBarClass}}) {
        std::vector<std::string> before = stored_bars(settings);
        // The size of the list stands for "no match", which no valid index can equal.
        size_t first = before.size();
        for (size_t i = 0; i < before.size() && first == before.size(); ++i)
            if (settings.GetString(before[i], value) == match)
                first = i;
        bool removed =
            CGuiWorkspaceMgr::RemoveStoredBar(settings, CGuiWorkspaceMgr::kBuildWorkspace, value, match);
        if (removed != (first < before.size()))
            fuzz::fail("a purge of %s said %d", match, removed);
        // Fails when a bar is present but was the first match, or is gone but was not. With three
        // bars and a match at 1, section 1 must be missing while 0 and 2 remain under their old
        // numbers; with no match, all must remain.
        for (size_t i = 0; i < before.size(); ++i)
            if (settings.HasSection(before[i]) == (i == first))
                fuzz::fail("a purge of %s took the wrong bar %zu (first match %zu)", match, i, first);
        settings.Load();  // the next purge starts from the file's bars
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("layout");
    ErrorReporter().SetBox(&box);
    char here[4096];
    if (!getcwd(here, sizeof here))
        fuzz::fail("no working folder");
    scratch = std::string(here) + "/";
    // Gives inputs one existing file to name, so that reopening a document can succeed as well as
    // be refused.
    fuzz::write_file("present.uc", std::string("x\n"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<CProject> project = make_project();
    const std::string base = scratch + "lay";
    // Both files get the same bytes, so a single input reaches the layout and the document
    // reading.
    fuzz::write_file("lay.fdt", data, size);
    fuzz::write_file("lay.fdg", data, size);
    Frame frame(*project);
    CGuiWorkspaceMgr mgr(nullptr, frame);
    mgr.LoadProjectLayout(base);
    mgr.LoadProjectDocuments(base);
    for (const std::string& path : frame.documents)
        if (!fuzz::file_exists(path))
            fuzz::fail("a document that does not exist was reopened: %s", path.c_str());

    check_settings_layouts(data, size);

    // Saved and read again: the same windows in the same order.
    fuzz::remove_file("lay.fdt");
    // The input's .fdt was removed just before, so the second load cannot pass by reading the old
    // bytes.
    if (!mgr.SaveProjectLayout(base))
        fuzz::fail("the layout that was read could not be saved");
    // Uses the same project because the comparison below is by thread address; the new frame
    // starts with no windows.
    Frame again(*project);
    CGuiWorkspaceMgr mgr2(nullptr, again);
    mgr2.LoadProjectLayout(base);
    if (again.opened.size() != frame.opened.size())
        fuzz::fail("the saved layout reopens %zu windows, not %zu", again.opened.size(), frame.opened.size());
    // Compares by position, so a changed order fails too; the sizes are checked first because one
    // index serves both lists.
    for (size_t i = 0; i < again.opened.size(); ++i)
        if (again.opened[i].thread != frame.opened[i].thread ||
            again.opened[i].placement != frame.opened[i].placement)
            fuzz::fail("window %zu came back as another", i);
    return 0;
}
