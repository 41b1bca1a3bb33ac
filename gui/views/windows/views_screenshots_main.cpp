// views_screenshots [FOLDER]: renders each run-state window, filled with a
// small recorded history, to a PNG in FOLDER (default "screenshots").
#include "gui/views/windows/customize_history.h"
#include "gui/views/windows/history_bar.h"
#include "gui/views/windows/history_windows.h"
#include "gui/views/windows/queue_status_bar.h"
#include "gui/views/windows/thread_filter_dlg.h"
#include "gui/views/windows/thread_status_bar.h"

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidget>

#include <cstdio>

namespace {

// Feeds made-up history and queue contents to the real window classes and grabs each one, with no
// simulation and no event loop running. Record and Fill build the thread history that the graph
// and the history bar share, and two local IHistoryStates structs answer the queue queries in a
// simulator's place. main runs once from top to bottom, and its order matters: data sources are
// attached before cycles are recorded, and windows get their data before Save grabs them.
// Histories and fakes are passed by address, so they must stay alive while in use. A failed
// picture leaves the rest running but turns the exit code to 1.
RefStatusRecord Record(int engine, int context, int unit, int kind, int issue, int type, int cycle_word = -1,
                       int cycle = -1)
{
    RefStatusRecord r{};
    r[refword::kUnit] = static_cast<uint32_t>(unit);
    r[refword::kKind] = static_cast<uint32_t>(kind);
    r[refword::kEngine] = static_cast<uint32_t>(engine);
    r[refword::kContext] = static_cast<uint32_t>(context);
    r[refword::kCount] = 2;
    r[refword::kLastAddress] = 0x101;
    r[refword::kIssueCycle] = static_cast<uint32_t>(issue);
    r[refword::kUpdateType] = static_cast<uint32_t>(type);
    // Every stage word starts as all ones, because 0 would be a real cycle number. The loop relies
    // on the words from kQueued to kDone2 being consecutive, and it must run before the one given
    // stage is filled in.
    for (int w = refword::kQueued; w <= refword::kDone2; ++w)
        r[static_cast<size_t>(w)] = static_cast<uint32_t>(-1);
    if (cycle_word >= 0)
        r[static_cast<size_t>(cycle_word)] = static_cast<uint32_t>(cycle);
    return r;
}

// Two engines whose four threads take turns, one with SRAM and SDRAM
// references shown in lanes.
void Fill(CChipThreadHistory& chip)
{
    for (int e = 2; e < 6; ++e)
        for (int c = 0; c < 4; ++c)
            chip.SetThreadDisplayed(e, c, false);
    chip.SetReferencesDisplayed(0, 0, true);
    for (int cycle = 0; cycle < 120; ++cycle) {
        chip.RecordCycle(cycle);
        const int ctx = (cycle / 12) % 4;
        // Each turn lasts 12 cycles: offsets 0 to 8 execute, 9 and 10 stall, 11 aborts. Cycle 23,
        // for example, gives context 1 and offset 11, so aborted; cycle 48 is back at context 0.
        const int state = cycle % 12 == 11 ? kStateAborted : cycle % 12 > 8 ? kStateStalled : kStateExecuting;
        chip.Engine(0).RecordCycle(cycle, ctx, cycle % 40, state);
        chip.Engine(1).RecordCycle(cycle, 0, 0, cycle < 60 ? kStateIdle : kStateDisabled);
    }
    // One reference is told as several records with the same unit, kind and issue cycle, each
    // later one carrying the cycle of a single stage. The SRAM one is issued at 5, queued at 8,
    // dequeued at 20 and done at 30; the SDRAM one goes straight from issue at 10 to done at 70.
    chip.AddReference(Record(0, 0, kRecordSram, 1, 5, 0));
    chip.AddReference(Record(0, 0, kRecordSram, 1, 5, 1, refword::kQueued, 8));
    chip.AddReference(Record(0, 0, kRecordSram, 1, 5, 2, refword::kDequeued, 20));
    chip.AddReference(Record(0, 0, kRecordSram, 1, 5, 3, refword::kDone, 30));
    chip.AddReference(Record(0, 0, kRecordSdram, 9, 10, 0));
    chip.AddReference(Record(0, 0, kRecordSdram, 9, 10, 3, refword::kDone, 70));
}

bool Save(QWidget& w, const QString& folder, const char* name)
{
    w.show();
    const QString path = folder + "/" + name;
    // No format is passed, so Qt picks it from the file suffix; name must therefore end in a known
    // one such as .png.
    if (!w.grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("screenshots");
    // The result is not checked here: if the folder cannot be made, each Save fails and reports
    // its own path.
    QDir().mkpath(folder);

    CThreadHistoryMgr manager;
    CChipThreadHistory chip;
    manager.SetChips({&chip});
    Fill(chip);
    CReferenceColors colors;
    colors.colors = {0xC00000, 0x008000, 0x0080C0, 0x800080, 0x404040};

    bool ok = true;
    CThreadHistoryWnd graph;
    graph.resize(640, 160);
    graph.SetColors({}, colors);
    graph.SetChip(&chip);
    // Both addresses lie within the 0 to 39 that Fill passes for engine 0. Context 1, whose labels
    // are switched on below, meets 12 at cycle 12 and 30 at cycles 70 and 110.
    chip.Engine(0).Labels().InsertByAddress({"loop#", 12});
    chip.Engine(0).Labels().InsertByAddress({"wait#", 30});
    chip.SetLabelsDisplayed(0, 1, true);
    graph.OnCycleUpdate();
    // The &= operator does not short-circuit, so Save runs even after an earlier picture failed.
    ok &= Save(graph, folder, "thread_history_graph.png");

    CHistoryLegendWnd legend;
    legend.SetColors({}, colors);
    legend.resize(300, 400);
    ok &= Save(legend, folder, "thread_history_legend.png");

    CThreadStatusWnd status;
    std::vector<std::string> titles;
    std::vector<std::array<std::string, 4>> names;
    for (int e = 0; e < 6; ++e) {
        titles.push_back("MicroEngine " + std::to_string(e));
        names.push_back({});
        // Threads are numbered across the chip, four to an engine: engine 2, context 1 becomes
        // "Thread9 (2)".
        for (int c = 0; c < 4; ++c)
            names.back()[static_cast<size_t>(c)] =
                "Thread" + std::to_string(c + 4 * e) + " (" + std::to_string(e) + ")";
    }
    status.SetChip(titles, names);
    status.Tree()->expandItem(status.Tree()->topLevelItem(0));
    status.UpdateEngineStatus(0, 0, 2, {12, 40, 129, 7}, std::array<bool, 3>{true, false, false});
    status.UpdateThreadSignals(0, {0x81, 0x2, 0, 0x10}, {0x1, 0, 0x6, 0});
    status.UpdateEngineStatus(1, 1, 0, {3, 0, 0, 0}, std::nullopt);
    status.resize(620, 300);
    ok &= Save(status, folder, "thread_status.png");

    // The whole window, with a queue that fills and drains.
    CQueueHistoryMgr queue_manager;
    CChipQueueHistory queues;
    queue_manager.SetChips({{"", &queues}});
    struct FillingQueue : IHistoryStates {
        int cycle = 0;
        int GetHandle(const std::string&) override { return 0; }
        bool GetValue(int, uint32_t&) override { return false; }
        bool GetFifoFullness(int, int& count, int& capacity) override
        {
            capacity = 16;
            // A triangle wave of 30 cycles: 0 to 14 while rising, then 15 down to 1. Cycle 14
            // gives 14, cycle 15 gives 15, cycle 29 gives 1 and cycle 30 gives 0, so the count
            // stays below the capacity of 16.
            count = cycle % 30 < 15 ? cycle % 15 : 15 - cycle % 15;
            return true;
        }
        bool GetFifoEntry(int, int, uint32_t* words) override
        {
            words[0] = words[1] = words[2] = words[3] = 0;
            return true;
        }
    } filling;
    queue_manager.AttachSimStates(&filling);
    for (auto& q : queues.queues)
        q->displayed = q->display_name == "SRAM Read" || q->display_name == "SDRAM Order";
    for (int c = 0; c < 120; ++c) {
        // Set before OnCycle, so that a fill level asked for during the call belongs to cycle c.
        filling.cycle = c;
        queue_manager.OnCycle(c);
    }
    manager.colors = colors;
    CThreadHistoryBar bar(&manager, &queue_manager);
    bar.SetProject({{"c0", &chip, &queues, nullptr}});
    bar.OnDebugStart();
    bar.resize(760, 420);
    bar.show();
    bar.OnCycleUpdate();
    ok &= Save(bar, folder, "thread_history_window.png");

    // "Customize Thread History" on both pages; on Code Labels engine 0's
    // microcode with two labels chosen.
    bar.SetProject({{"c0", &chip, &queues, nullptr, [](int engine, std::vector<CCodeLabel>& labels) {
                         labels = {{"start#", 0}, {"loop#", 12}, {"wait#", 30}, {"done#", 44}};
                         // The list is filled for any engine, but only engine 0 reports success.
                         return engine == 0;
                     }}});
    auto sheet = bar.MakeCustomizeSheet();
    sheet->resize(620, 360);
    sheet->show();
    ok &= Save(*sheet, folder, "customize_history_colors.png");
    sheet->SetActivePage(1);
    QTreeWidget* engines = sheet->CodeLabels()->Tree();
    // The engine is made current before its labels are picked: item() returns null for a row that
    // does not exist, and the result is dereferenced below.
    engines->setCurrentItem(engines->topLevelItem(0)->child(0));
    sheet->CodeLabels()->AllList()->item(1)->setSelected(true);
    sheet->CodeLabels()->AllList()->item(3)->setSelected(true);
    sheet->CodeLabels()->AddButton()->click();
    ok &= Save(*sheet, folder, "customize_history_code_labels.png");
    sheet->reject();

    // The Queue Status window at one cycle: SDRAM and SRAM references of
    // two threads, decoded as the simulator would, and a queue breakpoint.
    struct Entries : IHistoryStates {
        int GetHandle(const std::string& name) override
        {
            // Names are compared whole; any other queue gets handle 3, which GetFifoFullness
            // reports as empty.
            return name == "dc.order_queue" ? 1 : name == "sc.read_queue" ? 2 : 3;
        }
        bool GetValue(int, uint32_t&) override { return false; }
        bool GetFifoFullness(int handle, int& count, int& capacity) override
        {
            capacity = 16;
            count = handle == 1 ? 3 : handle == 2 ? 2 : 0;
            return true;
        }
        bool GetFifoEntry(int handle, int position, uint32_t* words) override
        {
            // The first word encodes both queue and position, so the two decoders below need
            // nothing but the packet. Handle 2, position 1 gives 17, and 17 % 8 recovers position
            // 1; this holds while positions stay below 8.
            words[0] = static_cast<uint32_t>(handle * 8 + position);
            words[1] = words[2] = words[3] = 0;
            return true;
        }
        bool GetMetaTag(const uint32_t* packet, uint32_t* record) override
        {
            record[4] = 12 + packet[0];
            record[12] = 90 + packet[0];
            return true;
        }
        bool DecomposeRefPacket(const uint32_t* packet, uint32_t* f, int unit) override
        {
            const uint32_t n = packet[0] % 8;
            // Unit 1 is SDRAM and alternates codes 0 and 1, read and write; other units cycle
            // through the SRAM codes 4 to 6. From word 2 on, the record holds pairs of a value and
            // its present flag, so f[7] says that f[6] counts, and f[13] is set for SDRAM only.
            f[0] = unit == 1 ? n % 2 : 4 + n % 3;
            f[1] = 0x100 + 4 * n;
            f[6] = n;
            f[7] = 1;
            f[10] = n % 2;
            f[11] = 1;
            f[12] = 0;
            f[13] = unit == 1;
            f[14] = n % 2;
            f[15] = 1;
            f[16] = n % 4;
            return true;
        }
    } entries;
    CChipQueueHistory status_queues;
    status_queues.AttachSimStates("", &entries);
    for (int c = 1; c <= 3; ++c)
        status_queues.RecordCycle(c);
    status_queues.sram[1]->SetBreakpoint({true, 2, false, true});
    CQueueStatusCtrlBar queue_status;
    queue_status.SetProject({{"chip0", nullptr, &status_queues, [](int e, int c) {
                                  return "Thread" + std::to_string(c + 4 * e) + " (" + std::to_string(e) +
                                         ")";
                              }}});
    queue_status.OnDebugStart();
    queue_status.resize(900, 420);
    queue_status.Tree(0)->topLevelItem(0)->setExpanded(true);
    queue_status.Tree(1)->topLevelItem(1)->setExpanded(true);
    // Selects the middle one of the three recorded cycles.
    queue_status.SetCycle(2);
    ok &= Save(queue_status, folder, "queue_status_window.png");
    // The Thread Status window as docked: its chip box and polling box.
    CThreadStatusCtrlBar::Hooks hooks;
    // The hooks capture titles and names by reference, so both must outlive status_bar. They
    // ignore the chip argument, which is why the project below can use null chips; engine must
    // stay within the six entries.
    hooks.engine_titles = [&titles](const CChip*) { return titles; };
    hooks.thread_names = [&names](const CChip*, int engine) { return names[static_cast<size_t>(engine)]; };
    CThreadStatusCtrlBar status_bar(hooks);
    status_bar.SetProject({{"chip0", nullptr}, {"chip1", nullptr}});
    status_bar.OnDebugStart();
    status_bar.UpdateEngineStatus(0, 0, 2, {12, 40, 129, 7}, std::array<bool, 3>{true, false, false});
    status_bar.UpdateEngineStatus(3, 1, 1, {5, 6, 7, 8}, std::array<bool, 3>{false, true, false});
    status_bar.UpdateThreadSignals(0, {0x81, 0x2, 0, 0x10}, {0x1, 0, 0x6, 0});
    status_bar.Tree()->expandAll();
    status_bar.resize(620, 330);
    ok &= Save(status_bar, folder, "thread_status_window.png");

    // "Thread Filter for Go To", engine 3 off and context 2 chip-wide.
    CThreadFilter filter;
    CChipArtMasks masks;
    masks.chip_name = "chip0";
    // Bit n stands for engine n: 0x37 is binary 110111, so only bit 3 of the six is clear. The
    // context masks work alike, 0x4 being context 2 and the last engine's 5 being contexts 0 and
    // 2.
    masks.microengine_mask = 0x37;
    masks.context_mask = 0x4;
    masks.engine_context_masks = {1, 3, 0xF, 0, 8, 5};
    filter.chips = {masks, CChipArtMasks{}};
    std::vector<CThreadFilter> saved = {CThreadFilter("receive only"), CThreadFilter("all")};
    CThreadFilterDlg filter_dlg(filter, saved, nullptr);
    // Save only shows the dialog; exec() would block here waiting for a user.
    ok &= Save(filter_dlg, folder, "thread_filter_dlg.png");
    return ok ? 0 : 1;
}
