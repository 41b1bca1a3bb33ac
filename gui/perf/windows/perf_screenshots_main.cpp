// perf_screenshots FOLDER: renders the Execution Coverage dialog (with its
// options dialog) and the Performance Statistics sheet's three pages to
// PNG files in FOLDER, over a chip whose engine 0 ran a small loop.
#include "gui/debug/chip.h"
#include "gui/debug/elements/debug_data.h"
#include "gui/debug/elements/element_services.h"
#include "gui/debug/session/coverage_options.h"
#include "gui/perf/windows/coverage_dlg.h"
#include "gui/perf/windows/statistics_sheet.h"
#include "gui/shell/editor/windows/screenshot.h"
#include "gui/shell/project/project.h"
#include "gui/views/dira_statistic.h"

#include <QApplication>
#include <QListWidget>
#include <QStyleFactory>
#include <QTabWidget>

#include <cstdio>
#include <filesystem>

// Exits with 2 on a wrong argument count, 1 if any picture could not be saved and 0 otherwise. The
// data built here are locals that the dialogs reach through pointers and callbacks, so each dialog
// is closed off in an inner scope and dies before what it shows.
int main(int argc, char** argv)
{
    // Counts the raw arguments, before QApplication has taken out the ones it knows, so a Qt
    // switch such as -platform is refused here; the platform plugin has to be chosen through the
    // environment.
    if (argc != 2) {
        std::fprintf(stderr, "usage: perf_screenshots OUTPUT-FOLDER\n");
        return 2;
    }
    const std::string out = std::filesystem::absolute(argv[1]).string();
    std::filesystem::create_directories(out);
    QApplication app(argc, argv);
    app.setStyle(QStyleFactory::create("Fusion"));
    app.setFont(QFont("DejaVu Sans", 9));
    bool ok = true;

    CProject project;
    CChip* chip = project.AddChip(std::make_unique<CChip>(&project));
    // A string table and a listing of one word per source line, labels
    // taking no word.
    std::vector<char> bytes;
    // Appends the string with its terminating NUL and returns its offset. Offsets stay right when
    // the vector grows and moves its storage, which pointers into it would not.
    auto text = [&bytes](const std::string& s) {
        const uint32_t at = static_cast<uint32_t>(bytes.size());
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
        return at;
    };
    const std::vector<std::string> code{"start#:",
                                        "    immed[i, 0]",
                                        "    immed[n, 16]",
                                        "next#:",
                                        "    alu[i, i, +, 1]",
                                        "    alu[--, i, -, n]",
                                        "    br!=0[next#]",
                                        "    sram[write, $x, base, 0, 1]",
                                        "    ctx_arb[kill]"};
    const uint32_t file = text("coverage.uc");
    std::vector<CListingRecord> records;
    uint16_t word = 0;
    for (size_t line = 0; line < code.size(); ++line) {
        // A label takes no word, so it shares the address of the instruction after it: "start#:"
        // and the first immed both get word 0, "next#:" and the first alu both get word 2, and
        // ctx_arb ends at word 6.
        const bool is_label = code[line].back() == ':';
        CListingRecord r{file, text(code[line] + "\n"), static_cast<uint16_t>(line + 1), word,
                         static_cast<uint16_t>(is_label ? 0 : 1)};
        records.push_back(r);
        word = static_cast<uint16_t>(word + (is_label ? 0 : 1));
    }
    CMicrostoreDebugData data;
    data.SetListing(records);
    // Made after the last text() call, when the bytes have their final content and place.
    const CImageStrings strings(bytes);
    ElementServices().engine_debug_data = [&](const CChip& c, int engine, CMicrostoreDebugData*& d) {
        d = &c == chip && engine == 0 ? &data : nullptr;
        return d != nullptr;
    };
    // Each context ran the set-up once, the loop sixteen times and the end
    // once; context 3 went round four times more.
    CMicroEngine& engine = chip->GetEngine(0);
    // Summed over the four contexts, words 0, 1, 5 and 6 reach 4 each, and the loop words 2 to 4
    // reach 3 * 16 + 20 = 68 each.
    for (int c = 0; c < 4; ++c) {
        CThread& t = engine.GetThread(c);
        for (int a : {0, 1, 5, 6})
            t.CountExecution(a);
        for (int k = 0; k < 16 + (c == 3 ? 4 : 0); ++k)
            for (int a : {2, 3, 4})
                t.CountExecution(a);
    }

    CExecCoverageOptions options;
    options.StartCycle = 120;
    {
        CExecCoverageDlg dlg(project, options);
        dlg.SetListingSource(
            [&strings](CMicrostoreDebugData& d, std::string& text) { return d.BuildListing(text, strings); });
        // Done after the listing source is set, because that loads the engine again and a newly
        // loaded engine has its marker on word 0.
        dlg.listing->SelectAddress(3);
        // The save stands before "&& ok" so that an earlier failure does not short-circuit it; the
        // remaining pictures are still written.
        ok = SaveScreenshot(&dlg, out, "execution_coverage.png") && ok;
        CExecCoverageOptionsDlg options_dlg(options);
        ok = SaveScreenshot(&options_dlg, out, "execution_coverage_options.png") && ok;
    }

    // Statistics: engine 0 executed in 70 of 100 sampled cycles.
    CMicroEngineHistory& h = chip->ThreadHistory().Engine(0);
    for (int cycle = 0; cycle < 100; ++cycle) {
        chip->ThreadHistory().RecordCycle(cycle);
        // The last argument is 4 in seven cycles of every ten, 2 in one and 3 in two: 70, 10 and
        // 20 over the hundred cycles.
        h.RecordCycle(cycle, (cycle / 25) % 4, cycle % 7, cycle % 10 < 7 ? 4 : cycle % 10 == 7 ? 2 : 3);
    }
    std::vector<std::unique_ptr<CDiraStatistic>> statistics;
    auto named = std::make_unique<CDiraNamedStatistic>("sc.stat.bandwidth", 1);
    named->description = "SRAM controller bandwidth";
    named->units = "cycles";
    named->samples = 100;
    named->bucket_count = 3;
    // The vectors get their size before SetBucket fills the entries by index. The three values, 60
    // + 25 + 15, add up to the 100 samples.
    named->values.resize(3);
    named->names.resize(3);
    named->SetBucket(0, "idle cycles:", 60);
    named->SetBucket(1, "read cycles:", 25);
    named->SetBucket(2, "write cycles:", 15);
    statistics.push_back(std::move(named));
    auto dist = std::make_unique<CDiraDistStatistic>("f0.stat.thread_latency", 2);
    dist->description = "Thread latency for f0";
    dist->units = "fbox cycles";
    dist->samples = 6;
    dist->bucket_count = 4;
    // The buckets add up to the six samples: 1 + 3 + 0 + 2.
    dist->values = {1, 3, 0, 2};
    dist->SetRange(0, 30, 10);
    dist->SetTotals(4, 37, 96);
    statistics.push_back(std::move(dist));
    CStatsSource source;
    source.chips = project.ChipPointers();
    source.frequency = [] { return int64_t{200}; };
    source.utilization = [](const CChip&, float& sdram, float& sram) {
        sdram = 0.25f;
        sram = 0.4f;
    };
    source.statistics = &statistics;
    const char* names[] = {"statistics_summary.png", "statistics_microengine.png", "statistics_all.png"};
    for (int page = 0; page < 3; ++page) {
        // Set before the sheet is built, since its constructor reads LastPage to choose the page
        // it opens on.
        CStatisticsSheet::LastPage() = page;
        CStatisticsSheet sheet(source, 0);
        if (page == 2) {
            sheet.show();
            // A change of row emits currentRowChanged, which runs OnSelection and Display, so the
            // description, summary and table are filled before the picture is taken.
            sheet.all->list->setCurrentRow(1);
        }
        ok = SaveScreenshot(&sheet, out, names[page]) && ok;
    }
    // The callback refers to locals of main, and the project, declared before the debug data, is
    // destroyed after them; clearing it keeps anything from calling into dead objects.
    ElementServices().engine_debug_data = nullptr;
    return ok ? 0 : 1;
}
