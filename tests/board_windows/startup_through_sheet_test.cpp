// A configuration made through the System Configuration sheet gives the
// same generated start-up as the same configuration written by hand into
// the project file, and the console program runs it without an error.
#include "gui/board/config/sequencer.h"
#include "gui/board/windows/chip_page.h"
#include "gui/board/windows/foreign_model_page.h"
#include "gui/board/windows/memory_page.h"
#include "gui/board/windows/pci_page.h"
#include "gui/board/windows/qzbi_dialogs.h"
#include "gui/board/windows/qzbi_page.h"
#include "gui/board/windows/sdram_dialog.h"
#include "gui/board/windows/sim_options_sheet.h"
#include "gui/board/windows/sram_dialogs.h"
#include "gui/board/windows/system_config_sheet.h"

#include "../gui_frame/modal_helper.h"
#include "../gui_session/session_fixture.h"
#include "window_actions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include <sstream>

namespace {

// Checks configurations by the start-up script they generate. A test edits the open project
// through a sheet, exports the script and compares it with expected lines or with the script of a
// hand-written project file, and most scripts are also run in the console program. Export works on
// whatever project is current and writes to one fixed path, so a run of that file must come after
// the export it is meant to check.
class StartupThroughSheet : public SessionFixture {
protected:
    std::string Export()
    {
        const std::string script = proj + "startup.ind";
        EXPECT_TRUE(debug->GetSimDebugger().ExportStartupScript(script));
        return ReadFile(script);
    }

    // The first line that differs, with its number.
    static void ExpectSameLines(const std::string& got, const std::string& want)
    {
        std::istringstream g(got), w(want);
        std::string a, b;
        for (int line = 1;; ++line) {
            const bool more_got = static_cast<bool>(std::getline(g, a));
            const bool more_want = static_cast<bool>(std::getline(w, b));
            if (!more_got && !more_want)
                return;
            // A failed ASSERT leaves only this function, so the first difference is reported once
            // and the calling test carries on.
            ASSERT_EQ(more_got ? a : "<end>", more_want ? b : "<end>") << "line " << line;
        }
    }

    // The text with the n-th "# Begin <section>" ... "# End <section>"
    // block (counted from 0) replaced by the given lines.
    static std::string ReplaceSection(std::string text, const std::string& section, int n,
                                      const std::string& body)
    {
        const std::string begin = "# Begin " + section + "\n", end = "# End " + section + "\n";
        size_t at = 0;
        for (int i = 0; i <= n; ++i) {
            // Later searches start one character past the previous hit, so that the same block is
            // not found again. With n = 1 the loop stops at the second block of that name.
            at = text.find(begin, i == 0 ? 0 : at + 1);
            if (at == std::string::npos) {
                // The failure is recorded and the text returned unchanged, so the caller still
                // gets a usable string.
                ADD_FAILURE() << "no section " << section << " " << n;
                return text;
            }
        }
        // Searched from the block's own beginning; a search from the start of the text could hit
        // the end of an earlier block with the same name.
        const size_t stop = text.find(end, at);
        // Both marker lines are cut out with the old body and written again around the new one.
        // The body has to end with a newline, or the end marker would not start a line of its own.
        text.replace(at, stop + end.size() - at, begin + body + end);
        return text;
    }
};

// The edits, made as a user makes them.
void ConfigureThroughTheSheet(CSystemConfigSheet& sheet)
{
    sheet.SetActivePage(0);
    CClockFrequencyPage& chip = *sheet.ChipPage();
    chip.custom->click();
    Type(chip.custom_edit, "200");
    Type(chip.qzbus_edit, "100");
    // The signal is emitted by hand so that the page takes the typed text without the edit losing
    // focus.
    emit chip.qzbus_edit->editingFinished();
    Type(chip.pci_edit, "50");
    emit chip.pci_edit->editingFinished();

    sheet.SetActivePage(1);
    CMemoryConfigPage& m = *sheet.MemoryPage();
    // The page edits the chip chosen here. Everything up to the next choice belongs to chip 0 and
    // must survive the switch to chip 1.
    Choose(m.chip_list, 0);
    m.sdram_size->setValue(64);
    m.little->click();
    m.sram_512k->click();
    // Four banks of 512k give the 2048k of SRAM looked for in the script; the two 1m boot banks
    // below give 2048k of flash.
    m.sram_banks->setValue(4);
    m.flowthrough->click();
    m.boot_1m->click();
    m.boot_banks->setValue(2);
    // Each handler is set before the click that opens its dialog, because a modal dialog holds up
    // the click until it is closed.
    WhenModal<CSlowPortConfigDlg>([](CSlowPortConfigDlg* dlg) {
        Type(dlg->FieldEdit(0), "0x20");  // SCC
        dlg->accept();
    });
    m.slow_advanced->click();
    WhenModal<CBootRomConfigDlg>([](CBootRomConfigDlg* dlg) {
        Type(dlg->FieldEdit(1), "20");  // BRWA, before BCEA as the flash wants
        dlg->accept();
    });
    m.boot_advanced->click();
    WhenModal<CSdramConfigDlg>([](CSdramConfigDlg* dlg) {
        // Choose takes the position in the list and not the value: here item 1 is a latency of 3,
        // and below item 3 is a tRP of 4.
        Choose(static_cast<QComboBox*>(dlg->FieldControl(2)), 1);     // CASL 3
        Choose(static_cast<QComboBox*>(dlg->FieldControl(12)), 3);    // tRP 4
        // Read as decimal: 500 is the 1f4 of SDRAM_MEMINIT in the hand-written section.
        Type(static_cast<QLineEdit*>(dlg->FieldControl(15)), "500");  // INIT_DLY
        dlg->accept();
    });
    m.sdram_advanced->click();
    // Chip 1 gets a memory size and nothing else, so any other setting of chip 0 showing up there
    // would make the scripts differ.
    Choose(m.chip_list, 1);
    m.sdram_size->setValue(16);

    sheet.SetActivePage(2);
    CQZBIConfigPage& q = *sheet.QzbiPage();
    Choose(q.chip_list, 0);
    q.bus64->click();
    q.little->click();
    q.sequencer->click();
    WhenModal<CRdybusSeqProgramDlg>([](CRdybusSeqProgramDlg* dlg) {
        std::vector<std::pair<int, std::string>> program = {
            {kSeqRxrdy, "Rxrdy MAC 0"},   {kSeqTxrdy, "Txrdy MAC 0"}, {kSeqAutopush, "RxAutopush"},
            {kSeqAutopush, "TxAutopush"}, {kSeqGet1, "Get1_3lw"},     {kSeqSend, "Send_1lw"}};
        // Six real steps and six NOP1 fill the twelve slots. The project file keeps them as three
        // words of four steps, so the last word, 1f1f1f1f, is NOP1 throughout.
        program.resize(12, {kSeqNop, "NOP1"});
        AppendProgram(dlg, program);
        dlg->accept();
    });
    q.program->click();
    // Decimal here, hexadecimal in the project file: 300 is the 12c of RDYBUS_SYNCH_COUNT_DEFAULT.
    Type(q.loop_time, "300");
    q.fp_header->click();
    // The two waits share one value in the project file: 3 in the low digits and 5 above it make
    // FP_READY_WAIT 503.
    Choose(q.wait1, 3);
    Choose(q.wait2, 5);
    WhenModal<CAutopushConfigDlg>([](CAutopushConfigDlg* dlg) {
        dlg->push->click();
        dlg->push2->click();
        dlg->accept();
    });
    q.autopush->click();

    sheet.SetActivePage(3);
    CPCIConfigPage& c = *sheet.PciPage();
    Choose(c.chip_list, 0);
    // The central function with the bus arbiter: the other chip's requests
    // go to it.
    c.central_function->click();
    c.arbiter->click();
    c.init_space->click();
    c.perform_cfi->click();
    c.mem_space->click();
    c.master->click();
    // Window 3 is stored as 1c0000, three bits from bit 18 up, and DRAM window 2 as c0000, two
    // bits from the same place.
    c.memory_windows[3]->click();
    c.dram_windows[2]->click();
    // Typed without a prefix and the DRAM base with one; both are read as hexadecimal.
    Type(c.mem_base, "40000000");
    emit c.mem_base->editingFinished();
    Type(c.dram_base, "0x80000000");
    emit c.dram_base->editingFinished();
}

// The same configuration as project file sections.
const char* const kClocks = "USE_STANDARD_FREQ = FALSE\nSTANDARD_FREQ_INDEX = 16\nCUSTOM_CLK_FREQ = 200\n"
                            "QZ_BUS_CLK_FREQ = 100\nPCI_BUS_CLK_FREQ = 50\n";
// These sections must state exactly what ConfigureThroughTheSheet does, so a change to one of its
// edits needs the matching change here.
const char* const kQzbi0 =
    "TEMPLATE_NAME = \nPROGRAM_VALID = TRUE\nRDYBUS_TEMPLATE_CTL = b20\nRCV_RDY_CTL = 2a80\n"
    "XMIT_RDY_CTL = c0\nFP_READY_WAIT = 503\nRDYBUS_TEMPLATE_PROG1 = 9c0cf7fb\n"
    "RDYBUS_TEMPLATE_PROG2 = 1f1f0d5e\nRDYBUS_TEMPLATE_PROG3 = 1f1f1f1f\n"
    "RDYBUS_SYNCH_COUNT_DEFAULT = 12c\n";
const char* const kPci0 =
    "TEMPLATE_NAME = \nINIT_CONFIG_SPACE = TRUE\nPERFORM_CFI = TRUE\nENABLE_IO_SPACE = FALSE\n"
    "ENABLE_MASTER = TRUE\nENABLE_MASTER_WRITE_INVALIDATE = FALSE\nENABLE_MEM_SPACE = TRUE\n"
    "DRAM_WINDOW_SIZE = c0000\nMEMORY_WINDOW_SIZE = 1c0000\nDRAM_BASE_ADDR_EDIT = 80000000\n"
    "IO_BASE_ADDR_EDIT = 0\nMEM_BASE_ADDR_EDIT = 40000000\nENABLE_PCI_BUS_ARBITER = TRUE\n"
    "ENABLE_PCI_CENTRAL_FUNCTION = TRUE\n";
// The register values are hexadecimal, but SDRAM_UNITS is the decimal size from the page.
const char* const kSdram0 = "TEMPLATE_NAME = \nSDRAM_CSR = 0\nSDRAM_MEMINIT = 1f4\nSDRAM_MEMCTL0 = 83c9\n"
                            "SDRAM_MEMCTL1 = 202143\nSDRAM_UNITS = 64\n";
const char* const kSram0 = "SRAM_CSR = 12400\nSRAM_SLOWPORT_CONFIG = 313f0502\nSRAM_SLOW_CONFIG = a2320\n"
                           "SRAM_BOOT_CONFIG = 14200904\nNUM_SRAM_BANKS = 4\nNUM_BOOT_ROM_BANKS = 2\n"
                           "SLOW_PORT_TEMPLATE_NAME = \nBOOT_ROM_TEMPLATE_NAME = \n";
const char* const kSdram1 = "TEMPLATE_NAME = \nSDRAM_CSR = 2\nSDRAM_MEMINIT = 0\nSDRAM_MEMCTL0 = 82c9\n"
                            "SDRAM_MEMCTL1 = 202141\nSDRAM_UNITS = 16\n";

TEST_F(StartupThroughSheet, TheSheetAndTheProjectFileGiveTheSameStartup)
{
    OpenThreadsProject({"c0", "c1"}, "through sheet");
    // The PCI unit takes part, so that the PCI records reach the start-up.
    p->StartupOptions().SetEnablePci(true);
    // Saved before the file is read, so that the text used later for the hand-made version already
    // has the PCI unit enabled.
    ASSERT_TRUE(projects->SaveProject(*p));
    const std::string base = ReadFile(proj + "threads.fdp");
    ASSERT_NE(base.find("ENABLE_PCI_INTERFACE = TRUE"), std::string::npos);
    // Taken before any edit. Without it, two equal scripts could also mean that neither route had
    // changed anything.
    const std::string defaults = Export();

    CSystemConfigSheet::LastPage() = 0;
    projects->OnSystemConfiguration([&](CSystemConfigCopies& copies) {
        CSystemConfigSheet sheet(*p, copies, {});
        sheet.show();
        ConfigureThroughTheSheet(sheet);
        sheet.OkButton()->click();
        return sheet.result() == QDialog::Accepted;
    });
    CSystemConfigSheet::LastPage() = 0;
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(prompt.asked.empty()) << prompt.asked.front();
    const std::string through_sheet = Export();
    EXPECT_NE(through_sheet, defaults);
    // Spot checks against known values. Comparing the two scripts alone would miss a mistake that
    // both routes share.
    for (const char* line : {"set_clk_freq 200 100 50", "mem_init c0.sdram 64m", "mem_init c1.sdram 16m",
                             "mem_init c0.sram 2048k", "mem_init c0.flash 2048k",
                             "dep c0.fbi.fbus.rdybus_template_ctl1=0x9c0cf7fb", "dep c0.PCI_CFN = 3",
                             "dep c1.PCI_CFN = 0", "amba_add_req(\"c0\", 1, 0x420000f8, 4, 1, 0, 0x1c0000);",
                             "amba_add_req(\"c0\", 1, 0x42000010, 4, 1, 0, 0x40000008);"})
        EXPECT_NE(through_sheet.find(line), std::string::npos) << line << "\n" << through_sheet;
    std::string output;
    EXPECT_EQ(RunChipsim(proj + "startup.ind", &output), 0) << output;
    // The exit status alone is not taken as proof; the output must be free of error messages too.
    EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;

    // The same configuration typed into the project file.
    ASSERT_TRUE(CloseWithoutSaving());
    // Starts from the text read before the sheet was opened, so nothing the sheet did can slip
    // into the hand-written version.
    std::string hand = ReplaceSection(base, "Clock Frequencies", 0, kClocks);
    hand = ReplaceSection(hand, "Qzbi Configuration Info", 0, kQzbi0);
    hand = ReplaceSection(hand, "Pci Configuration Info", 0, kPci0);
    hand = ReplaceSection(hand, "Sdram Configuration Info", 0, kSdram0);
    hand = ReplaceSection(hand, "Sram Configuration Info", 0, kSram0);
    // Index 1 is the second chip's block. Replacing the first one earlier left the markers in
    // place, so the count still holds.
    hand = ReplaceSection(hand, "Sdram Configuration Info", 1, kSdram1);
    WriteFile(proj + "threads.fdp", hand);
    ASSERT_TRUE(projects->OpenProject(proj + "threads.fdp"))
        << (errors.reports.empty() ? "" : errors.reports[0]);
    // The project was closed and opened again, so the old pointer must not be used any more.
    p = projects->GetCurrentProject();
    ExpectSameLines(Export(), through_sheet);
}

// The PCI transactor's lines as the Bus Simulators page leads to them, in
// the order the start-up sends them; each start-up runs in the console
// program without an error.
struct TransactorCase {
    // The wanted state of each box and not a click, since the cases run one after another on the
    // same project.
    bool device1, device2;
    std::vector<std::pair<int, const char*>> typed;  // edit id, text
    std::vector<std::string> lines;
};

TEST_F(StartupThroughSheet, BusSimulatorsPageGivesThePciTransactorsLines)
{
    OpenThreadsProject({""}, "transactor");
    // Each case builds on the values the earlier ones stored. The third types only device 2's
    // fields and still expects device 1 at 0x1000 with size 0x100; the last replaces that size
    // with zz, which is read as 0, and keeps 0x20000 from the third.
    const std::vector<TransactorCase> cases = {
        {false, false, {}, {"dep pcit.enable = 0"}},
        {true,
         false,
         {{2042, "1000"}, {2043, "100"}},
         {"dep pcit.enable = 1", "pcit_init(1);", "pcit_set_slave_addr(1, 0x1000, 0x100);"}},
        {true,
         true,
         {{2045, "0x20000"}, {2046, "0x1G"}},
         {"dep pcit.enable = 1", "pcit_init(2);", "pcit_set_slave_addr(1, 0x1000, 0x100);",
          "pcit_set_slave_addr(2, 0x20000, 0x1);"}},
        // Device 2 stays on, but without device 1 the transactor is off.
        {false, true, {}, {"dep pcit.enable = 0"}},
        {true,
         true,
         {{2043, "zz"}, {2046, "4000"}},
         {"dep pcit.enable = 1", "pcit_init(2);", "pcit_set_slave_addr(1, 0x1000, 0x0);",
          "pcit_set_slave_addr(2, 0x20000, 0x4000);"}},
    };
    CSimOptionsSheet::LastPage() = 6;
    for (size_t n = 0; n < cases.size(); ++n) {
        const TransactorCase& k = cases[n];
        debug->run_simulation_options = [&](CSimOptionsCopies& copies) {
            CSimOptionsSheet sheet(*p, copies, {});
            sheet.show();
            auto* page = static_cast<CPCITransactorConfigPage*>(sheet.GetPage(6));
            // A click toggles, so it is made only if the box differs from the wanted state. Device
            // 1 comes first because it decides whether the second box can be clicked at all.
            if (page->device1->isChecked() != k.device1)
                page->device1->click();
            if (page->device2->isChecked() != k.device2 && page->device2->isEnabled())
                page->device2->click();
            for (auto [id, text] : k.typed) {
                // The fields are found by their object names, which are the numeric ids listed in
                // the cases.
                auto* edit = sheet.findChild<QLineEdit*>(QString::number(id));
                Type(edit, text);
                emit edit->editingFinished();
            }
            sheet.OkButton()->click();
            return sheet.result() == QDialog::Accepted;
        };
        debug->OnCommand(kCmdSimulationOptions);
        const std::string script = Export();
        size_t at = script.find("pcit");
        ASSERT_NE(at, std::string::npos) << "case " << n;
        // Goes back to the start of the line with the first hit. If that is the script's first
        // line, rfind gives npos and adding 1 wraps to 0, which is still right.
        at = script.rfind('\n', at) + 1;
        std::vector<std::string> got;
        std::istringstream rest(script.substr(at));
        // Collects the unbroken run of transactor lines and stops at the first other line. An
        // extra line inside the run therefore fails the comparison as surely as a missing one.
        for (std::string line; std::getline(rest, line) && line.find("pcit") != std::string::npos;)
            got.push_back(line);
        EXPECT_EQ(got, k.lines) << "case " << n;
        std::string output;
        EXPECT_EQ(RunChipsim(proj + "startup.ind", &output), 0) << "case " << n << "\n" << output;
        EXPECT_EQ(output.find("ERROR"), std::string::npos) << "case " << n << "\n" << output;
    }
    CSimOptionsSheet::LastPage() = 0;
    EXPECT_TRUE(p->PciTransactorConfig().modified);
}

// While debugging, a new step unit goes to the simulator at once: the
// session steps in the ZE Rav clock's domain.
TEST_F(StartupThroughSheet, ANewStepUnitReachesTheSessionAtOnce)
{
    OpenThreadsProject({""}, "step unit");
    ASSERT_TRUE(debug->StartDebugging()) << (errors.reports.empty() ? "" : errors.reports.back());
    CSimDebugger& session = *debug->GetActiveSimDebugger();
    // The start-up has to finish first, or its output could still arrive after the messages are
    // cleared.
    ASSERT_TRUE(session.Manager().WaitUntilIdle(60000));
    // Throws away what the start-up posted, so that the search at the end sees only messages that
    // followed the option change.
    command_line.Take();
    CSimOptionsSheet::LastPage() = 3;
    debug->run_simulation_options = [&](CSimOptionsCopies& copies) {
        // The context of a running session: the core processor is locked, but the step clock can
        // still be changed.
        CSimOptionsSheet sheet(*p, copies, {true, true, false});
        sheet.show();
        auto* page = static_cast<CSimConfigPage*>(sheet.GetPage(3));
        EXPECT_FALSE(page->enable_corvex->isEnabled());
        page->zerav_clock->click();
        sheet.OkButton()->click();
        return sheet.result() == QDialog::Accepted;
    };
    debug->OnCommand(kCmdSimulationOptions);
    CSimOptionsSheet::LastPage() = 0;
    // The command goes through the running session, so its output is complete only once the
    // session is idle again.
    ASSERT_TRUE(session.Manager().WaitUntilIdle(60000));
    EXPECT_EQ(p->StartupOptions().step_unit, 1);
    bool sent = false;
    // Looks for step unit 1's command in the simulator's output, which shows that the change got
    // as far as the session and not just into the project.
    for (const CPostedMessage& m : command_line.Take())
        sent = sent || (m.number == kMsgSimOutput && m.text.find("go_clk_domain fbus") != std::string::npos);
    EXPECT_TRUE(sent);
    EXPECT_TRUE(prompt.asked.empty()) << prompt.asked.front();
}

}  // namespace
