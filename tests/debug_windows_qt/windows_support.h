// What the debugging windows' tests share: a debugging side that answers
// as the test says and records what the windows ask of it, a frame that
// holds the code windows, a chip whose engine 0 has a small listing of its
// own (code on line 0 and then every other line), and the fixed font the
// pixel probes count with.
#pragma once

#include "../gui/gui_test_support.h"
#include "../views_qt/qt_environment.h"

#include "gui/debug/chip.h"
#include "gui/debug/debug_records.h"
#include "gui/debug/elements/debug_data.h"
#include "gui/debug/elements/element.h"
#include "gui/debug/elements/element_services.h"
#include "gui/debug/watch.h"
#include "gui/debug/windows/thread_wnd.h"
#include "gui/shell/editor/windows/edit.h"
#include "gui/shell/editor/windows/editor_frame.h"

#include <QApplication>
#include <QFont>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>

// A value the test sets; Refresh tells whether it changed since the last
// read, as the simulator's accessors do.
class FakeAccessor : public CElementInterface {
public:
    // value is borrowed and must outlive the accessor, since reading, formatting and setting go
    // straight through the pointer. With items at 0 it stands for one editable number; any other
    // count makes it an array parent, which cannot be edited and formats as empty text.
    FakeAccessor(std::string name, uint32_t* value, int items = 0)
        : CElementInterface(CAccessDescriptor{}), name_(std::move(name)), value_(value)
    {
        item_count_ = items;
        status_ = items ? kStatusArrayParent : kStatusOk;
        label_ = name_;
        scope_text_ = items ? "Array of 4 32-bit values" : "{GPR} Thread0 (0)";
    }
    bool Refresh() override
    {
        // last_ starts at 0xFFFFFFFF, so the first call reports a change for any other value. With
        // 5 in the test's variable the first call returns true, and the next ones return false
        // until the test writes something else.
        const bool changed = *value_ != last_;
        last_ = *value_;
        return changed;
    }
    bool IsEditable() override { return item_count_ == 0; }
    bool SetValueText(const std::string& text, bool& invalid) override
    {
        // Recorded before the check, so a test also sees the texts that were refused.
        texts.push_back(text);
        // Only lower-case hex digits and x pass: "0x1f" is taken and stored as 31 because base 0
        // reads the prefix, while "0x1F" is marked invalid and leaves the value as it was.
        invalid = text.find_first_not_of("0123456789abcdefx") != std::string::npos;
        if (invalid)
            return false;
        *value_ = static_cast<uint32_t>(std::stoul(text, nullptr, 0));
        return true;
    }
    void FormatValue(int radix, std::string& text) override
    {
        // Room for the longest result: ten characters and the terminator, in either radix. The
        // value 31 gives "0x0000001f" in hexadecimal and "31" otherwise.
        char buf[32];
        std::snprintf(buf, sizeof buf, radix == kRadixHex ? "0x%08x" : "%u", *value_);
        text = item_count_ ? std::string() : buf;
    }
    std::unique_ptr<CElementInterface> CreateItemInterface(int index) override
    {
        // An index outside 0 to item_count_ - 1 gives null. Inside that range entries is read
        // unchecked, so a test that passes items must fill entries with at least as many pointers.
        if (index < 0 || index >= item_count_)
            return nullptr;
        // The item is made with no items of its own, so it is an editable number, named for
        // example "count[2]". It writes to the test's variable behind entries[index], not to a
        // copy.
        auto item = std::make_unique<FakeAccessor>(name_ + "[" + std::to_string(index) + "]", entries[index]);
        // Items log into the parent's list, told apart by the index in their names.
        item->breaks = breaks;
        return item;
    }
    std::string GetElementName() override { return name_; }
    bool CanSetBreakOnChange() override { return true; }
    bool CanClearBreakOnChange() override { return true; }
    void SetBreakOnChange(bool on) override
    {
        if (breaks)
            breaks->push_back(name_ + (on ? " on" : " off"));
    }
    void RefreshChangeText() override {}
    bool IsUninitialized() override { return false; }
    void GetFullName(std::string& name) override { name = name_; }

    std::vector<std::string> texts;
    std::vector<uint32_t*> entries;
    // Borrowed list that receives lines such as "count on" and "count off"; while it is null,
    // break changes go unrecorded.
    std::vector<std::string>* breaks = nullptr;

private:
    std::string name_;
    uint32_t* value_;
    uint32_t last_ = 0xFFFFFFFF;
};

class FakeHost : public IDebugWindowsHost {
public:
    bool debugging = true, running = false, can_set_breakpoint = true, can_set_step_thread = true,
         can_step = true, can_run_to_cursor = true, multi_context = true, data_breaks = true,
         in_session = true;
    // The stage PCs by thread; a thread without an entry gives none.
    std::map<const CThread*, std::pair<std::array<CStagePC, CSimPCMgr::kStages>, int>> pcs;
    // Held by pointer so that the raw addresses handed out by FindBreakpoint and EngineBreakpoints
    // stay good when the vector grows; they end when the breakpoint is removed.
    std::vector<std::unique_ptr<CLocationBreakpoint>> breakpoints;
    CCodeDisplayOptions options;
    bool addresses = false, hex = true;
    // The requests in the order they came, as text for a test to compare, for example "toggle 4"
    // and then "enable 4".
    std::vector<std::string> calls;
    std::vector<std::unique_ptr<CDataWatch>> watches;
    int refreshes_posted = 0;
    // The accessor GetElementInterface makes, by the watch's element name.
    std::function<std::unique_ptr<CElementInterface>(CDataWatch&)> make_accessor;

    bool IsDebugging() override { return debugging; }
    bool IsRunning() override { return running; }
    bool CanSetBreakpoint() override { return can_set_breakpoint; }
    bool CanSetStepThread() override { return can_set_step_thread; }
    bool CanStep() override { return can_step; }
    bool CanRunToCursor() override { return can_run_to_cursor; }
    bool AllowsMultiContextBreakpoints() override { return multi_context; }
    bool SupportsDataBreaks() override { return data_breaks; }
    bool IsEngineInSession(const CMicroEngine&) override { return in_session; }
    bool GetThreadStagePCs(const CThread& thread, std::array<CStagePC, CSimPCMgr::kStages>& stages,
                           int& pc) override
    {
        // Looked up by the thread's address, not its name. For a thread without an entry, stages
        // and pc are left untouched.
        auto it = pcs.find(&thread);
        if (it == pcs.end())
            return false;
        stages = it->second.first;
        pc = it->second.second;
        return true;
    }
    void StepThread(CThread& thread) override { calls.push_back("step " + thread.GetName()); }
    void RunToCursor(int address, CThread& thread) override
    {
        calls.push_back("run to " + std::to_string(address) + " " + thread.GetName());
    }
    void PostThreadStatusRefresh() override { ++refreshes_posted; }

    CLocationBreakpoint* FindBreakpoint(const CMicroEngine& engine, int line) override
    {
        for (auto& b : breakpoints)
            if (b->engine == &engine && b->line == line)
                return b.get();
        return nullptr;
    }
    std::vector<CLocationBreakpoint*> EngineBreakpoints(const CMicroEngine& engine) override
    {
        std::vector<CLocationBreakpoint*> out;
        for (auto& b : breakpoints)
            if (b->engine == &engine)
                out.push_back(b.get());
        return out;
    }
    void ToggleBreakpoint(CMicroEngine& engine, int line) override
    {
        calls.push_back("toggle " + std::to_string(line));
        // A line holds at most one breakpoint through this path: the first toggle makes it and the
        // second takes it away.
        if (CLocationBreakpoint* b = FindBreakpoint(engine, line)) {
            RemoveBreakpoint(*b);
            return;
        }
        breakpoints.push_back(std::make_unique<CLocationBreakpoint>(&engine, line));
        // Set before the windows are told, so that they are handed the breakpoint in its final
        // state.
        breakpoints.back()->enabled = true;
        if (windows)
            windows->UpdateBreakpointMarkers(*breakpoints.back());
    }
    void ToggleEnableBreakpoint(CMicroEngine& engine, int line) override
    {
        // Logged even when the line has no breakpoint, in which case nothing else happens.
        calls.push_back("enable " + std::to_string(line));
        if (CLocationBreakpoint* b = FindBreakpoint(engine, line)) {
            b->enabled = !b->enabled;
            if (windows)
                windows->UpdateBreakpointMarkers(*b);
        }
    }
    void ApplyBreakpoint(CLocationBreakpoint& b, bool all, int mask, bool enabled) override
    {
        b.all_contexts = all;
        // With all contexts chosen the earlier mask is kept: a breakpoint with mask 3 that is
        // switched to all contexts still holds 3 in context_mask.
        if (!all)
            b.context_mask = mask;
        b.enabled = enabled;
        if (windows)
            windows->UpdateBreakpointMarkers(b);
    }
    void RemoveBreakpoint(CLocationBreakpoint& b) override
    {
        // The markers must go first, because the erase below destroys the breakpoint that b refers
        // to. Callers may not touch b after this method returns.
        if (windows)
            windows->ClearBreakpointMarkers(b);
        for (auto it = breakpoints.begin(); it != breakpoints.end(); ++it)
            if (it->get() == &b) {
                // Erasing invalidates the iterator, so the loop has to end here.
                breakpoints.erase(it);
                break;
            }
    }
    int BreakpointAddress(const CLocationBreakpoint& b) override { return b.line / 2; }

    CCodeDisplayOptions DisplayOptions() override { return options; }
    bool ShowsInstructionAddresses() override { return addresses; }
    void ToggleInstructionAddresses() override
    {
        // Flipped before the windows are told, so a window that asks ShowsInstructionAddresses
        // during the call gets the new state.
        addresses = !addresses;
        if (windows)
            windows->ShowInstructionAddresses();
    }
    bool HexadecimalDisplay() override { return hex; }
    void ToggleHexadecimalDisplay() override { hex = !hex; }

    bool GetElementInterface(CDataWatch& watch, std::unique_ptr<CElementInterface>& out) override
    {
        // Without a make_accessor, or when it returns null, the watch has no accessor and the
        // result is false.
        out = make_accessor ? make_accessor(watch) : nullptr;
        return out != nullptr;
    }
    bool CreateElementInterface(CElement&, CDataWatch& watch,
                                std::unique_ptr<CElementInterface>& out) override
    {
        // The element plays no part; the accessor depends on the watch alone, as in
        // GetElementInterface.
        return GetElementInterface(watch, out);
    }
    void AppendDataWatch(std::unique_ptr<CDataWatch> watch) override { watches.push_back(std::move(watch)); }
    void DeleteDataWatch(CDataWatch* watch) override { RemoveDataWatch(watches, watch); }
    std::vector<CDataWatch*> DataWatches() override
    {
        std::vector<CDataWatch*> out;
        for (auto& w : watches)
            out.push_back(w.get());
        return out;
    }
    void AddDataWatchOfElement(CElement& element, CThread& thread) override
    {
        calls.push_back("watch " + element.GetName() + " " + thread.GetName());
    }

    // Borrowed, and null until the fixture sets it; the breakpoint methods then change only the
    // list and tell no window.
    CThreadWindowMgr* windows = nullptr;
};

// Holds the code windows as the main frame would, one widget each.
class FakeThreadFrame : public IThreadWindowFrame {
public:
    // docs and windows grow together, so the same index in both belongs to one code window.
    std::vector<std::unique_ptr<CThreadWndDoc>> docs;
    std::vector<std::unique_ptr<QWidget>> windows;
    std::vector<CThreadWndDoc*> activated;

    void AddThreadWindow(std::unique_ptr<CThreadWndDoc> doc, CThreadWndView* view) override
    {
        auto window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // Adding the view to the layout makes it a child of the window, which from then on deletes
        // it.
        layout->addWidget(view);
        window->resize(420, 460);
        window->show();
        docs.push_back(std::move(doc));
        windows.push_back(std::move(window));
    }
    void ActivateThreadWindow(CThreadWndDoc& doc) override { activated.push_back(&doc); }
    CThreadWndView* View(size_t i) { return docs.at(i)->GetActiveView(); }
    // Written out because members are destroyed in reverse order of declaration, which would take
    // the windows and their views before the documents.
    ~FakeThreadFrame() override
    {
        // The views go with their windows, after their documents.
        docs.clear();
        windows.clear();
    }
};

// Engine 0's listing: line 0 is code at address 0, then each record is a
// comment line and a code line: address a on line 2a - 1... with the
// addresses 1 to 19 on lines 2, 4, ..., 38.
class ListingFixture : public HostFixture {
protected:
    CChip chip{nullptr};
    CMicrostoreDebugData data;
    std::string listing;
    FakeHost host;
    FakeThreadFrame frame;
    std::unique_ptr<CThreadWindowMgr> windows;

    static QFont TestFont()
    {
        QFont f("DejaVu Sans Mono");
        // A size in pixels rather than points keeps the glyphs the same whatever the screen's
        // resolution.
        f.setPixelSize(12);
        f.setStyleHint(QFont::TypeWriter);
        return f;
    }

    void SetUp() override
    {
        HostFixture::SetUp();
        chip.SetName("c");
        std::vector<char> bytes;
        // Appends a zero-terminated string and returns the offset where it starts, which is how
        // the records name their text. "engine0.uc" lands at 0 and takes 11 bytes, so the next
        // string starts at 11.
        auto add = [&bytes](const std::string& s) {
            uint32_t at = static_cast<uint32_t>(bytes.size());
            bytes.insert(bytes.end(), s.begin(), s.end());
            bytes.push_back(0);
            return at;
        };
        const uint32_t file = add("engine0.uc");
        std::vector<CListingRecord> records;
        records.push_back({file, add("    immed[count, 0]\n"), 1, 0, 1});
        for (uint16_t a = 1; a < 20; ++a)
            records.push_back({file, add("; step " + std::to_string(a) + "\n    alu[count, count, +, 1]\n"),
                               static_cast<uint16_t>(a + 1), a, 1});
        const uint32_t count = add("count");
        // Made after the last add, so that every offset used in the records and the register entry
        // lies within it.
        CImageStrings strings(bytes);
        data.AddRegisters({{count, 0, 3}}, strings);
        data.SetListing(records);
        // Built once here: the code window's own build finds it built.
        ASSERT_TRUE(data.BuildListing(listing, strings));
        // Only engine 0 of this fixture's chip has debug data; anything else gets null and false.
        // The function holds this, so TearDown has to take it out again before the fixture goes.
        ElementServices().engine_debug_data = [this](const CChip& c, int engine, CMicrostoreDebugData*& out) {
            out = &c == &chip && engine == 0 ? &data : nullptr;
            return out != nullptr;
        };
        windows = std::make_unique<CThreadWindowMgr>(host);
        windows->SetFrame(&frame);
        // Closes the circle: the manager was given the host, and now the host's breakpoint and
        // address toggles reach the manager's windows.
        host.windows = windows.get();
        windows->style_view = [](CThreadWndView& v) { v.setFont(TestFont()); };
    }
    void TearDown() override
    {
        // Same order as the frame's destructor, and done here so that the documents and views go
        // while the manager and the host still exist.
        frame.docs.clear();
        frame.windows.clear();
        windows.reset();
        ElementServices().engine_debug_data = nullptr;
        HostFixture::TearDown();
    }

    // The thread's code window over the listing above.
    CThreadWndView* OpenWindow(CThread& thread)
    {
        CThreadWndDoc* doc = windows->MakeWindow(thread, listing);
        // Lets the pending show and paint events run, so the view is laid out before the test
        // looks at it.
        QCoreApplication::processEvents();
        return doc ? doc->GetActiveView() : nullptr;
    }
};
