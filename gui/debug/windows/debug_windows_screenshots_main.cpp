// debug_windows_screenshots OUT: renders the debugging windows and dialogs
// to PNG files in OUT for review, on Qt's offscreen platform with the
// DejaVu fonts: a thread code window of a small listing with its pipeline
// arrows, breakpoint symbols, history and queue markers and addresses, its
// hover tip and context menu, the Data Watch window with a changed value
// and a break on an array's entries, Add Data Watch's two pages, Add
// Memory Watch, MicroEngine, Breakpoint Properties and Go To Labels. The
// values are the program's own stand-ins; no session runs.
#include "gui/debug/chip.h"
#include "gui/debug/debug_records.h"
#include "gui/debug/elements/catalog.h"
#include "gui/debug/elements/debug_data.h"
#include "gui/debug/elements/element_services.h"
#include "gui/debug/watch.h"
#include "gui/debug/windows/add_watch_dlgs.h"
#include "gui/debug/windows/breakpoint_dlg.h"
#include "gui/debug/windows/data_watch.h"
#include "gui/debug/windows/labels_dlg.h"
#include "gui/debug/windows/memory_watch.h"
#include "gui/debug/windows/thread_wnd.h"
#include "gui/shell/controls/chip_dialogs.h"
#include "gui/shell/editor/windows/edit.h"
#include "gui/shell/editor/windows/screenshot.h"
#include "gui/shell/project/project.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStyleFactory>
#include <QTextBlock>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <filesystem>
#include <map>

namespace {

// A value that stands still, or steps once.
class ShownValue : public CElementInterface {
public:
    // An items count above zero makes this the parent of an array, whose entries come from
    // CreateItemInterface; zero makes it a single value.
    ShownValue(std::string name, uint32_t value, int items, std::string scope)
        : CElementInterface(CAccessDescriptor{}), name_(std::move(name)), value_(value)
    {
        item_count_ = items;
        status_ = items ? kStatusArrayParent : kStatusOk;
        label_ = name_;
        scope_text_ = std::move(scope);
    }
    // Reports a change when the value differs from the one at the last refresh. As last_ starts at
    // 0, a value of 5 counts as changed on the first call and as unchanged on the second; a value
    // of 0 doesn't count as changed at all.
    bool Refresh() override
    {
        const bool changed = value_ != last_;
        last_ = value_;
        return changed;
    }
    // Refuses every edit: the assignment sets invalid to true, and its negation returns false.
    bool SetValueText(const std::string&, bool& invalid) override { return !(invalid = true); }
    void FormatValue(int radix, std::string& text) override
    {
        // The longest text, 0x and eight digits or a ten-digit decimal, fits easily. Hexadecimal
        // pads to eight digits, so 5 becomes 0x00000005.
        char buf[32];
        std::snprintf(buf, sizeof buf, radix == kRadixHex ? "0x%08x" : "%u", value_);
        // An array's parent shows no value of its own, only its entries do.
        text = item_count_ ? std::string() : buf;
    }
    std::unique_ptr<CElementInterface> CreateItemInterface(int i) override
    {
        // Entries get values that tell them apart: entry 3 of sram is named sram[3] and holds
        // 0x300. Their item count is 0, so they have no entries themselves.
        return std::make_unique<ShownValue>(name_ + "[" + std::to_string(i) + "]",
                                            0x100u * static_cast<uint32_t>(i), 0,
                                            "Array element " + std::to_string(i));
    }
    std::string GetElementName() override { return name_; }
    bool CanSetBreakOnChange() override { return true; }
    bool CanClearBreakOnChange() override { return true; }
    void SetBreakOnChange(bool) override {}
    void RefreshChangeText() override {}
    bool IsUninitialized() override { return false; }
    void GetFullName(std::string& name) override { name = name_; }
    std::string name_;
    // Public so that main can change it behind the accessor's back; the next Refresh then reports
    // the change.
    uint32_t value_;

private:
    uint32_t last_ = 0;
};

// The debugging side as a stopped session would answer.
class ShownHost : public IDebugWindowsHost {
public:
    std::vector<std::unique_ptr<CLocationBreakpoint>> breakpoints;
    std::vector<std::unique_ptr<CDataWatch>> watches;
    // Filled in by main before the code window asks for its stages.
    std::array<CStagePC, CSimPCMgr::kStages> stages{};
    CCodeDisplayOptions options;
    bool IsDebugging() override { return true; }
    bool IsRunning() override { return false; }
    bool CanSetBreakpoint() override { return true; }
    bool CanSetStepThread() override { return true; }
    bool CanStep() override { return true; }
    bool CanRunToCursor() override { return true; }
    bool AllowsMultiContextBreakpoints() override { return true; }
    bool SupportsDataBreaks() override { return true; }
    bool IsEngineInSession(const CMicroEngine&) override { return true; }
    bool GetThreadStagePCs(const CThread&, std::array<CStagePC, CSimPCMgr::kStages>& s, int& pc) override
    {
        s = stages;
        // Only the stages carry positions here; pc is -1 although the call succeeds.
        pc = -1;
        return true;
    }
    void StepThread(CThread&) override {}
    void RunToCursor(int, CThread&) override {}
    void PostThreadStatusRefresh() override {}
    CLocationBreakpoint* FindBreakpoint(const CMicroEngine& e, int line) override
    {
        for (auto& b : breakpoints)
            if (b->engine == &e && b->line == line)
                return b.get();
        return nullptr;
    }
    std::vector<CLocationBreakpoint*> EngineBreakpoints(const CMicroEngine& e) override
    {
        std::vector<CLocationBreakpoint*> out;
        for (auto& b : breakpoints)
            if (b->engine == &e)
                out.push_back(b.get());
        return out;
    }
    void ToggleBreakpoint(CMicroEngine&, int) override {}
    void ToggleEnableBreakpoint(CMicroEngine&, int) override {}
    void ApplyBreakpoint(CLocationBreakpoint&, bool, int, bool) override {}
    void RemoveBreakpoint(CLocationBreakpoint&) override {}
    int BreakpointAddress(const CLocationBreakpoint& b) override { return b.line / 2; }
    CCodeDisplayOptions DisplayOptions() override { return options; }
    bool ShowsInstructionAddresses() override { return true; }
    void ToggleInstructionAddresses() override {}
    bool HexadecimalDisplay() override { return true; }
    void ToggleHexadecimalDisplay() override {}
    bool GetElementInterface(CDataWatch& w, std::unique_ptr<CElementInterface>& out) override
    {
        const std::string& n = w.GetElementName();
        // A memory range has a word per address.
        const WatchRange& r = w.GetRange();
        // Both ends of a range count, in either order: 0:3 gives 4 words and 0x100:0x109 gives 10.
        // A plain sram without a range also gets 4, and any other name or a range of one address
        // gets 0, a single value.
        const int words = r.array_range && r.first != r.last ? std::abs(r.last - r.first) + 1
                          : n == "sram"                      ? 4
                                                             : 0;
        // The name alone decides the value: count starts at 5, everything else at 0. main's casts
        // to ShownValue rely on this being the type made here.
        out = std::make_unique<ShownValue>(n, n == "count" ? 5u : 0u, words,
                                           n == "sram" ? "Array of 4 8-bit values" : "{GPR} Thread0 (0)");
        return true;
    }
    bool CreateElementInterface(CElement&, CDataWatch& w, std::unique_ptr<CElementInterface>& out) override
    {
        // The element is ignored; the accessor follows from the watch's name and range, as for a
        // typed watch.
        return GetElementInterface(w, out);
    }
    void AppendDataWatch(std::unique_ptr<CDataWatch> w) override { watches.push_back(std::move(w)); }
    void DeleteDataWatch(CDataWatch* w) override { RemoveDataWatch(watches, w); }
    std::vector<CDataWatch*> DataWatches() override
    {
        std::vector<CDataWatch*> out;
        for (auto& w : watches)
            out.push_back(w.get());
        return out;
    }
    void AddDataWatchOfElement(CElement&, CThread&) override {}
};

// Takes the place of the shell's main window: holds the documents the window manager makes and
// puts their views in one plain widget.
class ShownFrame : public IThreadWindowFrame {
public:
    std::vector<std::unique_ptr<CThreadWndDoc>> docs;
    QWidget window;
    // The layout is given the window as its parent, so the window deletes it.
    ShownFrame() { new QVBoxLayout(&window); }
    void AddThreadWindow(std::unique_ptr<CThreadWndDoc> doc, CThreadWndView* view) override
    {
        window.layout()->setContentsMargins(0, 0, 0, 0);
        // Adding the view to the layout makes it a child of the window, which then deletes it; the
        // document is kept apart in docs.
        window.layout()->addWidget(view);
        docs.push_back(std::move(doc));
    }
    void ActivateThreadWindow(CThreadWndDoc&) override {}
    // Members are destroyed in reverse order, so without this the window and its child views would
    // go first and the documents after them. Clearing docs here lets each document go while the
    // views still exist.
    ~ShownFrame() override { docs.clear(); }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: debug_windows_screenshots OUTPUT-FOLDER\n");
        return 2;
    }
    // Made absolute once, as both the project's directory and every picture's path build on it.
    const std::string out = std::filesystem::absolute(argv[1]).string();
    std::filesystem::create_directories(out);
    // Qt needs the application object before the first widget, so everything with a QWidget in it
    // comes after this line.
    QApplication app(argc, argv);
    // A fixed style and font keep the pictures independent of the desktop's own settings.
    app.setStyle(QStyleFactory::create("Fusion"));
    app.setFont(QFont("DejaVu Sans", 9));
    // Each save stands to the left of && ok, so it runs even after an earlier one failed, and one
    // failure keeps ok false to the end.
    bool ok = true;

    // A chip whose engine 0 runs a small loop.
    CProject project;
    project.SetNameAndDirectory("loop", out + "/");
    CChip* chip = project.AddChip(std::make_unique<CChip>(&project));
    chip->SetName("chip0");
    std::vector<char> bytes;
    // Appends a string with its closing zero to the string table and returns the offset where it
    // starts. The first one, loop.uc, takes offsets 0 to 7, so the next starts at 8.
    auto add = [&bytes](const std::string& s) {
        const uint32_t at = static_cast<uint32_t>(bytes.size());
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
        return at;
    };
    const char* code[] = {"    immed[count, 0]",
                          "    immed[limit, 16]",
                          "loop#:",
                          "    alu[count, count, +, 1]",
                          "    alu[--, count, -, limit]",
                          "    br!=0[loop#]",
                          "    sram[write, $out, base, 0, 1]",
                          "done#:",
                          "    ctx_arb[kill]"};
    const uint32_t file = add("loop.uc");
    std::vector<CListingRecord> records;
    // Counts instructions, not lines. A label takes the address of the instruction after it and
    // doesn't advance the count: loop# and the first alu both get 2, done# and ctx_arb both get 6.
    // The addresses given to AddLabels below must match these.
    uint16_t address = 0;
    for (uint16_t i = 0; i < 9; ++i) {
        // A source line that ends in a colon is a label; it gets an instruction count of 0 instead
        // of 1.
        const bool label = std::string(code[i]).back() == ':';
        records.push_back({file, add(std::string("; line ") + std::to_string(i + 1) + "\n" + code[i] + "\n"),
                           static_cast<uint16_t>(i + 1), address, static_cast<uint16_t>(label ? 0 : 1)});
        if (!label)
            ++address;
    }
    CMicrostoreDebugData data;
    // The names must be in the table before strings is made from it, as the registers are looked
    // up by these offsets.
    const uint32_t count = add("count"), limit = add("limit"), out_reg = add("$out");
    const CImageStrings strings(bytes);
    data.AddRegisters({{count, 0, 0}, {limit, 2, 1}, {out_reg, 4, 0}}, strings);
    data.AddLabels({{add("loop#"), 2}, {add("done#"), 6}}, CImageStrings(bytes));
    data.SetListing(records);
    std::string listing;
    // Made anew from bytes, because the label names joined the table after strings was made and a
    // growing vector may move its storage.
    data.BuildListing(listing, CImageStrings(bytes));
    // Gives the listing's data for engine 0 of this chip only; any other engine gets null and
    // false. The lambda holds references to locals of main, so it must be taken out again before
    // they go.
    ElementServices().engine_debug_data = [&](const CChip& c, int engine, CMicrostoreDebugData*& d) {
        d = &c == chip && engine == 0 ? &data : nullptr;
        return d != nullptr;
    };

    // The code window: stages 1, 3 and 4 in the loop, breakpoints for all
    // contexts and for chosen ones, a disabled one, history and queue.
    ShownHost host;
    // By default only stage 3 is marked; all five are marked here so that each stage set below can
    // show. The code window takes the options when it is made, so this must come first.
    host.options.marked_stages = {true, true, true, true, true};
    // Every stage starts without an address; the next three lines then place stages 1, 3 and 4 on
    // addresses 4, 3 and 2, which are the branch and the two alu instructions before it.
    for (auto& s : host.stages)
        s = {-1, 3};
    host.stages[1] = {4, 0};
    host.stages[3] = {3, 0};
    host.stages[4] = {2, 2};
    // Adds a breakpoint on engine 0. The mask has one bit per context, so 0x2 means context 1
    // alone; it is 0 where all contexts are meant.
    auto bp = [&](int line, bool all, int mask, bool enabled) {
        host.breakpoints.push_back(std::make_unique<CLocationBreakpoint>(&chip->GetEngine(0), line));
        host.breakpoints.back()->all_contexts = all;
        host.breakpoints.back()->context_mask = mask;
        host.breakpoints.back()->enabled = enabled;
    };
    bp(1, true, 0, true);
    bp(17, false, 0x2, true);
    bp(5, true, 0, false);
    // Declared before the window manager, so it is destroyed after the manager that points to it.
    ShownFrame frame;
    CThreadWindowMgr windows(host);
    windows.SetFrame(&frame);
    // Set before MakeWindow so that the new view already has the fixed font when its listing is
    // laid out.
    windows.style_view = [](CThreadWndView& v) { v.setFont(ScreenshotFixedFont()); };
    CThreadWndDoc* doc = windows.MakeWindow(chip->GetThread(0, 0), listing);
    doc->RefreshContextPCs();
    doc->ShowHistoryInstruction(1);
    doc->ShowQueueInstruction(5);
    frame.window.setWindowTitle(QString::fromStdString(doc->GetTitle()));
    frame.window.resize(460, 320);
    frame.window.show();
    // Lets Qt handle the pending show, layout and paint events first; the same call comes before
    // later pictures for the same reason.
    QCoreApplication::processEvents();
    ok = SaveScreenshot(&frame.window, out, "thread_code_window.png") && ok;

    CThreadWndView* view = doc->GetActiveView();
    // Blocks count from 0 and each record has two lines, so block 7 is the code line of the fourth
    // record, the alu that adds 1 to count.
    QTextBlock line7 = view->document()->findBlockByNumber(7);
    QTextCursor on_count(line7);
    // Moves to the first count in the line, the alu's destination; in the source text it starts at
    // column 8, after four spaces and alu[.
    on_count.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor,
                          static_cast<int>(line7.text().indexOf("count")));
    // The cursor's rectangle sits at the left edge of the word, so two pixels more to the right
    // put the point inside its first letter. The menu is never popped up, hence the explicit
    // adjustSize.
    std::unique_ptr<QMenu> menu(view->MakeContextMenu(view->cursorRect(on_count).center() + QPoint(2, 0)));
    menu->adjustSize();
    ok = SaveScreenshot(menu.get(), out, "thread_code_window_menu.png") && ok;

    // The hover tip as the code window shows it.
    CDataTip tip;
    struct Text : CDataTipWnd {
        // The assignment yields the string itself, which isn't empty, so the call returns true and
        // a tip is shown.
        bool GetTipText(int, int, std::string& t) override { return !(t = "count = 0x00000003").empty(); }
    } tip_text;
    tip.Create(&tip_text, &frame.window);
    tip.SetTipsEnabled(true);
    // Replaces the real pointer position with the very point tracked below, so the tip finds the
    // pointer resting there whatever the real mouse does.
    CDataTip::cursor_pos = [] { return QPoint(40, 40); };
    tip.TrackPoint(40, 40);
    // The tip comes up from the event loop and not within TrackPoint, so events are handled until
    // it is shown.
    while (!tip.IsShown())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    ok = SaveScreenshot(tip.Window(), out, "data_tip.png") && ok;
    tip.Hide();

    // The Data Watch window: a register that changed, an array with breaks
    // on two of its four entries, a syntax error, the entry item.
    CDataWatchCtrlBar bar(host);
    bar.resize(620, 240);
    CDataWatchTree& tree = *bar.Tree();
    // Finishing an edit on the entry item is how a user adds a watch. The entry item is fetched
    // anew for each one, and the watches end up above it in the order typed: count at 0, the sram
    // range at 1.
    tree.EndLabelEdit(tree.EntryItem(), 0, "count");
    tree.EndLabelEdit(tree.EntryItem(), 0, "sram[0:3]");
    tree.EndLabelEdit(tree.EntryItem(), 0, "bad[0:");
    // The casts hold because this host makes only ShownValue accessors. Raising the value from 5
    // to 6 makes the refresh below mark count as changed.
    static_cast<ShownValue*>(
        static_cast<CDataWatchItemData*>(CWatchTree::DataOf(tree.topLevelItem(0)))->GetAccessor())
        ->value_ = 6;
    tree.RefreshValues();
    // The range 0:3 has entries 0 to 3; the parent is opened so that the breaks set on entries 1
    // and 3 are in view.
    tree.topLevelItem(1)->setExpanded(true);
    for (int i : {1, 3})
        CWatchTree::DataOf(tree.topLevelItem(1)->child(i))->SetBreakOnChange(true);
    bar.show();
    QCoreApplication::processEvents();
    ok = SaveScreenshot(&bar, out, "data_watch_window.png") && ok;

    // The Memory Watch window: ten SRAM words over four columns, one of
    // them changed; a single SDRAM word; the scratchpad tree hidden.
    CDataWatchList sdram_watches, sram_watches, scratch_watches;
    // Works on the three lists above, which are declared first and so outlive it.
    CMemoryWatchList memory_watches(sdram_watches, sram_watches, scratch_watches);
    CMemoryWatchCtrlBar memory_bar(host, memory_watches);
    memory_bar.resize(560, 300);
    memory_bar.SetProject({chip});
    // Called by hand, as no real session is there to announce its start.
    memory_bar.OnDebugStart();
    memory_bar.SetShow(dlgrules::kScratchpad, false);
    memory_bar.show();
    QCoreApplication::processEvents();
    CMemoryWatchTree& sram_tree = *memory_bar.Tree(dlgrules::kSram);
    // Nine addresses apart with both ends counted makes ten words, which fill two rows of four and
    // leave two for a third.
    sram_tree.EndLabelEdit(sram_tree.EntryItem(), 0, "sram[0x100:0x109]");
    CMemoryWatchTree& sdram_tree = *memory_bar.Tree(dlgrules::kSdram);
    // One address is no range for the host, so this watch gets a single value and no entries.
    sdram_tree.EndLabelEdit(sdram_tree.EntryItem(), 0, "sdram[0x20]");
    // Checked casts this time: if the item or word isn't of the expected kind, nothing is altered
    // and the picture simply shows no change. Word 5 is the sixth of the ten.
    if (auto* top = dynamic_cast<CMemWatchTopItemData*>(CWatchTree::DataOf(sram_tree.topLevelItem(0))))
        if (auto* word = dynamic_cast<ShownValue*>(top->Word(5)))
            word->value_ = 0x1234;
    memory_bar.RefreshWatches();
    sram_tree.expandAll();
    QCoreApplication::processEvents();
    ok = SaveScreenshot(&memory_bar, out, "memory_watch_window.png") && ok;
    memory_bar.ClearTrees();
    memory_bar.hide();

    // Add Data Watch, both pages; Add Memory Watch; MicroEngine.
    CElementCatalog catalog;
    // The elements must exist before their availability can be worked out, and both steps come
    // before the sheet that lists them.
    catalog.BuildDefaults();
    catalog.ComputeAvailability();
    CAddDataWatchSheet sheet({&host, &bar}, project, catalog, false);
    sheet.resize(560, 380);
    sheet.show();
    sheet.SetActivePage(0);
    // Selects the second entry, as the list counts from 0, so that the picture shows a selection.
    sheet.CsrPage()->ElementList()->item(1)->setSelected(true);
    QCoreApplication::processEvents();
    ok = SaveScreenshot(&sheet, out, "add_data_watch_csrs.png") && ok;
    sheet.SetActivePage(1);
    QCoreApplication::processEvents();
    ok = SaveScreenshot(&sheet, out, "add_data_watch_registers.png") && ok;
    sheet.hide();

    CAddMemoryWatchDlg memory(nullptr, false);
    memory.AddressEdit()->setText("0:+3");
    memory.BitsEdit()->setText("7:0");
    // The dialog isn't shown before its picture is taken, so it is given its size here.
    memory.adjustSize();
    ok = SaveScreenshot(&memory, out, "add_memory_watch.png") && ok;

    CMicroEngineDlg engines(true, project);
    engines.resize(260, 280);
    ok = SaveScreenshot(&engines, out, "microengine_dialog.png") && ok;

    CBreakpointPropertiesDlg properties(*host.breakpoints[1], 5, true, false);
    properties.adjustSize();
    ok = SaveScreenshot(&properties, out, "breakpoint_properties.png") && ok;

    CBrowseLabelsDlg labels({"loop#", "done#", "start#", "loop_end#"});
    labels.resize(520, 300);
    // Of the four labels only loop# and loop_end# contain this text. The click then runs the
    // button's own handler, as a user's would.
    labels.SearchEdit()->setText("lo");
    labels.AddButton()->click();
    ok = SaveScreenshot(&labels, out, "go_to_labels.png") && ok;

    // The function refers to data and chip, which end with main, while the services object is
    // reached from outside it; clearing it leaves no reference to them behind.
    ElementServices().engine_debug_data = nullptr;
    // Returns 0 only if every picture was saved and 1 if any failed; a wrong argument count has
    // already returned 2.
    return ok ? 0 : 1;
}
