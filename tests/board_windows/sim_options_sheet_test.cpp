// The Simulation Options sheet through the debug manager's Options
// command: OK hands the copies back in order, Cancel changes nothing; its
// Markers, Colors, Startup, Configuration, Foreign Model, History and Bus
// Simulators pages.
#include "gui/board/windows/exec_colors_page.h"
#include "gui/board/windows/foreign_model_page.h"
#include "gui/board/windows/sim_options_sheet.h"
#include "gui/shell/controls/browse_file_edit.h"
#include "gui/shell/controls/file_list_box_editor.h"
#include "gui/shell/editor/windows/color_btn.h"
#include "gui/views/windows/history_options_page.h"

#include "board_windows_fixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>

namespace {

// Each test drives the Simulation Options sheet as a user would, then reads the project and the
// debug manager to see what arrived there. Run installs a callback for the command; the callback
// builds a sheet over the copies it is given, lets the test act on its pages, presses OK or Cancel
// and reports whether the sheet was accepted. The page a sheet opens on comes from LastPage, which
// outlives the sheet, so a test that sets it puts it back to 0 at its end.
class SimOptions : public BoardWindows {
protected:
    // The Options command; act works on the shown sheet and says whether
    // to press OK. False when the sheet stayed open on OK (it is then
    // cancelled).
    bool Run(const std::function<bool(CSimOptionsSheet&)>& act, CConfigContext context = {})
    {
        // Stays true when act returns false, because OK is then not pressed; only a refused OK
        // makes Run return false.
        bool closed = true;
        // The callback refers to locals of this call, so the command has to run before Run
        // returns. The next Run replaces it.
        debug->run_simulation_options = [&](CSimOptionsCopies& copies) {
            CSimOptionsSheet sheet(*p, copies, context);
            sheet.show();
            if (act(sheet)) {
                sheet.OkButton()->click();
                // A page that rejects its input leaves the sheet open, so visibility after the
                // click tells a refusal from an accepted OK.
                closed = !sheet.isVisible();
            }
            // Reached with an open sheet both after a refused OK and when act only looked around.
            // Cancelling makes the result Rejected, so the copies are not taken over.
            if (sheet.isVisible())
                sheet.CancelButton()->click();
            return sheet.result() == QDialog::Accepted;
        };
        debug->OnCommand(kCmdSimulationOptions);
        return closed;
    }
    CScriptFile* AddScript(const std::string& name)
    {
        WriteFile(p->GetDirectory() + name, "go 1\n");
        auto file = std::make_unique<CScriptFile>();
        file->SetPath(p->GetDirectory() + name, p->GetDirectory());
        // The plain pointer is read before the hand-over, since the unique_ptr may be empty
        // afterwards. Tests compare it with the entries of the start-up list.
        CScriptFile* raw = file.get();
        p->AddScriptFile(file);
        return raw;
    }
};

// The same edits run twice, first cancelled and then accepted. The first pass shows that nothing
// leaks out of an open sheet, the second that those very edits do have an effect.
TEST_F(SimOptions, CancelChangesNothingOkTakesEveryPage)
{
    NewProject({""});
    CScriptFile* script = AddScript("init.ind");
    CSimOptionsSheet::LastPage() = 0;
    // Counts the display option notifications: still 0 after Cancel, exactly 1 after OK.
    int told = 0;
    debug->on_display_options_changed = [&] { ++told; };
    // Returns true so that it can be given to Run as it is; the Cancel pass calls it and returns
    // false itself.
    auto edit = [&](CSimOptionsSheet& sheet) {
        EXPECT_EQ(sheet.windowTitle(), "Simulation Options");
        const QStringList captions = {"Markers",       "Colors",  "Startup",       "Configuration",
                                      "Foreign Model", "History", "Bus Simulators"};
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(sheet.Tabs()->tabText(i), captions[i]);
        EXPECT_FALSE(sheet.ApplyButton()->isVisible());
        sheet.SetActivePage(0);
        Click(&sheet, 2198);  // stage 1 is the current instruction's
        sheet.SetActivePage(1);
        colours.colours = {MakeColourRef(0, 128, 0)};
        // Set up before the click, because the palette is modal and the click does not return
        // until it is closed.
        WhenModal<CColorBtnDlg>([](CColorBtnDlg* palette) { palette->ChooseOther(); });
        Click(&sheet, 2175);  // executing
        sheet.SetActivePage(2);
        Click(&sheet, 1229);
        auto* startup = static_cast<CSimStartupPage*>(sheet.GetPage(2));
        startup->AddScript(script);
        sheet.SetActivePage(3);
        // These three clicks account for step unit 1, the tag SRAM and the PCI unit that are
        // checked after OK.
        Click(&sheet, 1294);
        Click(&sheet, 1211);
        Click(&sheet, 2063);
        sheet.SetActivePage(6);
        Click(&sheet, 14103);
        Click(&sheet, 2041);
        return true;
    };
    EXPECT_TRUE(Run([&](CSimOptionsSheet& sheet) {
        edit(sheet);
        sheet.CancelButton()->click();
        return false;
    }));
    // A reference to the project's own options, so the checks after the second pass read the new
    // values through it.
    const CSimStartupOptions& o = p->StartupOptions();
    EXPECT_TRUE(o.run_model_init);
    EXPECT_TRUE(o.startup_scripts.empty());
    EXPECT_EQ(o.step_unit, 0);
    EXPECT_EQ(debug->GetDisplayOptions().current_pc_stage, 3);
    EXPECT_EQ(debug->GetDisplayOptions().state_colors.executing, 0u);
    EXPECT_FALSE(p->PciTransactorConfig().device1_enable);
    EXPECT_FALSE(p->QzBusMgr().device_sim_enabled);
    EXPECT_EQ(told, 0);

    EXPECT_TRUE(Run(edit));
    EXPECT_FALSE(o.run_model_init);
    // The list holds the project's own script object, compared by pointer, and not a copy of it.
    EXPECT_EQ(o.startup_scripts, std::vector<CScriptFile*>{script});
    EXPECT_EQ(o.step_unit, 1);
    EXPECT_TRUE(o.tag_sram);
    EXPECT_TRUE(o.enable_pci);
    EXPECT_TRUE(o.modified);
    const CDebugDisplayOptions& shown = debug->GetDisplayOptions();
    EXPECT_EQ(shown.current_pc_stage, 1);
    // Stage 1 is marked as the new current stage; stage 3 keeps its mark although the current
    // instruction has left it.
    EXPECT_EQ(shown.marked_stages, (std::array<bool, 5>{false, true, false, true, false}));
    // The page's first button is the executing colour; the others keep theirs.
    EXPECT_EQ(shown.state_colors,
              (CExecStateColors{0x0000FFFF, MakeColourRef(0, 128, 0), 0x000000FF, 0x00FF0000}));
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(p->PciTransactorConfig().device1_enable);
    EXPECT_TRUE(p->PciTransactorConfig().modified);
    EXPECT_TRUE(p->QzBusMgr().device_sim_enabled);
    // The palette opened once in each pass and started from colour 0 both times, so the green
    // chosen in the cancelled pass was not remembered.
    EXPECT_EQ(colours.initial, (std::vector<ColourRef>{0, 0}));
    CSimOptionsSheet::LastPage() = 0;
}

// The current instruction's stage has its mark box checked and locked. When another stage becomes
// current, the box must return to its own earlier state and be free again.
TEST_F(SimOptions, MarkersGiveTheirBoxBack)
{
    NewProject({""});
    CDebugDisplayOptions start;
    start.current_pc_stage = 0;
    // No stage has a mark of its own, so a checked box on the page can only come from stage 0
    // being current.
    start.marked_stages = {false, false, false, false, false};
    debug->SetDisplayOptions(start);
    Run([](CSimOptionsSheet& sheet) {
        auto* m = static_cast<CSimMarkersPage*>(sheet.GetPage(0));
        EXPECT_TRUE(m->stages[0]->isChecked());
        EXPECT_TRUE(m->marks[0]->isChecked());
        EXPECT_FALSE(m->marks[0]->isEnabled());
        m->stages[3]->click();
        // Box 0 goes back to unchecked, its value from marked_stages, and does not keep the check
        // it was forced to show.
        EXPECT_FALSE(m->marks[0]->isChecked());
        EXPECT_TRUE(m->marks[0]->isEnabled());
        EXPECT_TRUE(m->marks[3]->isChecked());
        EXPECT_FALSE(m->marks[3]->isEnabled());
        m->marks[1]->click();
        return true;
    });
    EXPECT_EQ(debug->GetDisplayOptions().current_pc_stage, 3);
    // Stage 1 is there by its own click and stage 3 because it is current; the forced mark is
    // stored along with the real one. Stage 0 has left no trace.
    EXPECT_EQ(debug->GetDisplayOptions().marked_stages,
              (std::array<bool, 5>{false, true, false, true, false}));
}

TEST_F(SimOptions, StartupScriptsAreListedOnceByName)
{
    NewProject({""});
    CScriptFile* a = AddScript("a.ind");
    CScriptFile* ab = AddScript("ab.ind");
    AddScript("z.ind");
    CSimOptionsSheet::LastPage() = 2;
    Run([&](CSimOptionsSheet& sheet) {
        auto* page = static_cast<CSimStartupPage*>(sheet.GetPage(2));
        EXPECT_TRUE(page->by_environment->isChecked());
        // Only the first two of the three scripts are picked, which leaves z.ind to be typed by
        // name further down.
        WhenModal<CStartupScriptsDlg>([](CStartupScriptsDlg* dlg) {
            ASSERT_EQ(dlg->List()->count(), 3);
            EXPECT_EQ(dlg->List()->item(0)->text(), "a.ind");
            dlg->List()->item(0)->setSelected(true);
            dlg->List()->item(1)->setSelected(true);
            dlg->accept();
        });
        page->add->click();
        page->AddScript(a);  // already listed
        EXPECT_EQ(page->scripts->Texts(), QStringList({"a.ind", "ab.ind"}));
        // A typed name must be one of the project's scripts.
        page->scripts->EditEntry(page->scripts->Count(), "Z.IND");
        // The index Count() is one past the last row, so both calls type a new entry. Z.IND is
        // matched without regard to case and listed in the project's spelling, while nothing.ind
        // is dropped: three rows, not four.
        page->scripts->EditEntry(page->scripts->Count(), "nothing.ind");
        EXPECT_EQ(page->scripts->Texts(), QStringList({"a.ind", "ab.ind", "z.ind"}));
        // Moves the last row to the front: a, ab, z becomes z, a, ab. The order on the page is the
        // order stored in the project.
        page->scripts->MoveEntry(2, 0);
        return true;
    });
    ASSERT_EQ(p->StartupOptions().startup_scripts.size(), 3u);
    EXPECT_EQ(p->StartupOptions().startup_scripts[1], a);
    EXPECT_EQ(p->StartupOptions().startup_scripts[2], ab);
    // Compared by name, as the pointer for z.ind was not kept when it was added.
    EXPECT_EQ(p->StartupOptions().startup_scripts[0]->GetFileName(), "z.ind");
    CSimOptionsSheet::LastPage() = 0;
}

// A project without scripts is a valid case: the dialog has no rows, and accepting it gives an
// empty choice.
TEST_F(SimOptions, NoScriptFilesNothingToAdd)
{
    NewProject({""});
    CStartupScriptsDlg dlg(*p);
    EXPECT_EQ(dlg.List()->count(), 0);
    dlg.accept();
    EXPECT_TRUE(dlg.Chosen().empty());
}

TEST_F(SimOptions, ConfigurationPageStepUnitAndTheCorvexFile)
{
    NewProject({""});
    // The page has buttons for two step units only, so this third value must pass through it
    // untouched.
    p->StartupOptions().SetStepUnit(2);  // "PCI" from the project file
    CSimOptionsSheet::LastPage() = 3;
    EXPECT_TRUE(Run([](CSimOptionsSheet& sheet) {
        auto* c = static_cast<CSimConfigPage*>(sheet.GetPage(3));
        EXPECT_FALSE(c->core_clock->isChecked());
        EXPECT_FALSE(c->zerav_clock->isChecked());
        // Neither button is checked, yet the page still reports 2. OK then writes 2 back instead
        // of falling to one of the two it can show.
        EXPECT_EQ(c->GetStepUnit(), 2);
        EXPECT_FALSE(c->corvex_file->isEnabled());
        return true;
    }));
    EXPECT_EQ(p->StartupOptions().step_unit, 2);
    // The core processor's file must exist.
    EXPECT_FALSE(Run([this](CSimOptionsSheet& sheet) {
        auto* c = static_cast<CSimConfigPage*>(sheet.GetPage(3));
        c->enable_corvex->click();
        EXPECT_TRUE(c->corvex_file->isEnabled());
        // Two refusals in one sheet: this OK fails on the empty name, and the one Run presses
        // afterwards fails on the missing file. The sheet stays usable in between.
        sheet.OkButton()->click();
        EXPECT_EQ(prompt.asked.back(), "You must specify a filename.");
        c->corvex_file->SetText(dir + "missing.bin");
        return true;
    }));
    EXPECT_EQ(prompt.asked.back(), "File doesn't exist.");
    // Run cancelled the sheet after the refusal, so the checked box did not reach the project.
    EXPECT_FALSE(p->StartupOptions().enable_corvex);
    WriteFile(dir + "core.bin", std::string(16, '\0'));
    EXPECT_TRUE(Run([this](CSimOptionsSheet& sheet) {
        auto* c = static_cast<CSimConfigPage*>(sheet.GetPage(3));
        c->enable_corvex->click();
        // The answer must be in place before the button is clicked, because the chooser is asked
        // during the click.
        chooser.answers = {{dir + "core.bin"}};
        c->corvex_file->BrowseButton()->click();
        return true;
    }));
    EXPECT_TRUE(p->StartupOptions().enable_corvex);
    EXPECT_EQ(p->StartupOptions().corvex_file.GetAbsolutePath(), dir + "core.bin");
    // While debugging the tags and the core processor are fixed.
    Run(
        [](CSimOptionsSheet& sheet) {
            auto* c = static_cast<CSimConfigPage*>(sheet.GetPage(3));
            EXPECT_FALSE(c->tag_sram->isEnabled());
            EXPECT_FALSE(c->enable_corvex->isEnabled());
            EXPECT_FALSE(c->corvex_file->isEnabled());
            EXPECT_TRUE(c->zerav_clock->isEnabled());
            EXPECT_TRUE(c->enable_pci->isEnabled());
            // This run only looks at the controls, so the sheet is cancelled. The step clock and
            // the PCI unit can still be changed in this context.
            return false;
        },
        {true, true, false});
    CSimOptionsSheet::LastPage() = 0;
}

TEST_F(SimOptions, ForeignModelPage)
{
    NewProject({""});
    CSimOptionsSheet::LastPage() = 4;
    // A remote foreign model's interface library must exist.
    EXPECT_FALSE(Run([this](CSimOptionsSheet& sheet) {
        auto* f = static_cast<CForeignModelPage*>(sheet.GetPage(4));
        EXPECT_TRUE(f->none->isChecked());
        EXPECT_FALSE(f->libraries->isEnabled());
        // isVisibleTo asks whether the button would show if the page did, so the answer does not
        // depend on which tab is in front.
        EXPECT_FALSE(f->remote_simulation->isVisibleTo(f));
        f->remote->click();
        EXPECT_TRUE(f->remote_library->isEnabled());
        // Refused for the empty path; Run's own OK is then refused for a path that does not exist.
        sheet.OkButton()->click();
        EXPECT_EQ(prompt.asked.back(), "You must specify a DLL path name.");
        f->remote_library->SetText(dir + "missing.so");
        return true;
    }));
    EXPECT_EQ(prompt.asked.back(), "Specified DLL doesn't exist.");
    EXPECT_EQ(debug->GetForeignModelOptions()->mode, 0);
    // Local libraries, an empty list included.
    WriteFile(dir + "model.so", "x");
    EXPECT_TRUE(Run([](CSimOptionsSheet& sheet) {
        auto* f = static_cast<CForeignModelPage*>(sheet.GetPage(4));
        f->local->click();
        EXPECT_TRUE(f->libraries->isEnabled());
        return true;
    }));
    EXPECT_EQ(debug->GetForeignModelOptions()->mode, 1);
    // Local mode with no library at all is accepted, unlike remote mode, which insists on an
    // existing file.
    EXPECT_TRUE(debug->GetForeignModelOptions()->local_dlls.empty());
    EXPECT_TRUE(Run([this](CSimOptionsSheet& sheet) {
        auto* f = static_cast<CForeignModelPage*>(sheet.GetPage(4));
        // The sheet is built from the stored options, so the mode accepted in the previous run is
        // already selected.
        EXPECT_TRUE(f->local->isChecked());
        chooser.answers = {{dir + "model.so"}};
        f->libraries->BrowseButton()->click();
        EXPECT_EQ(chooser.dialogs.back().title, "Select Foreign Model DLL");
        // Filling in the remote fields while local mode is chosen does not keep OK from being
        // accepted.
        f->remote_library->SetText(dir + "model.so");
        f->remote_node->setText("modelhost");
        return true;
    }));
    const CForeignModelOptions& o = *debug->GetForeignModelOptions();
    ASSERT_EQ(o.local_dlls.size(), 1u);
    EXPECT_EQ(o.local_dlls[0].GetAbsolutePath(), dir + "model.so");
    // Back to no foreign model: the rest stays, unused.
    EXPECT_TRUE(Run([](CSimOptionsSheet& sheet) {
        static_cast<CForeignModelPage*>(sheet.GetPage(4))->none->click();
        return true;
    }));
    EXPECT_EQ(o.mode, 0);
    EXPECT_EQ(o.local_dlls.size(), 1u);
    // While debugging the sheet does not open on this page.
    Run(
        [](CSimOptionsSheet& sheet) {
            // LastPage still asks for page 4, but in this context the sheet falls back to the
            // first page.
            EXPECT_EQ(sheet.GetActiveIndex(), 0);
            return false;
        },
        {true, true, false});
    CSimOptionsSheet::LastPage() = 0;
}

TEST_F(SimOptions, BusSimulatorsAddresses)
{
    NewProject({""});
    CSimOptionsSheet::LastPage() = 6;
    Run([](CSimOptionsSheet& sheet) {
        auto* b = static_cast<CPCITransactorConfigPage*>(sheet.GetPage(6));
        EXPECT_EQ(b->start1->text(), "0x00000000");
        EXPECT_FALSE(b->start1->isEnabled());
        EXPECT_FALSE(b->device2->isEnabled());
        b->device1->click();
        EXPECT_TRUE(b->start1->isEnabled());
        EXPECT_TRUE(b->device2->isEnabled());
        EXPECT_FALSE(b->start2->isEnabled());
        // Input is read as hexadecimal with or without the prefix and stops at the first character
        // that is no digit: 1000 becomes 0x00001000, and 0x1G becomes 1.
        const std::pair<QLineEdit*, const char*> typed[] = {{b->start1, "1000"}, {b->size1, "0x1G"}};
        for (auto [edit, text] : typed) {
            edit->setText(text);
            // setText does not emit editingFinished, and the page rewrites the text only on that
            // signal, so it is emitted by hand.
            emit edit->editingFinished();
        }
        EXPECT_EQ(b->start1->text(), "0x00001000");
        EXPECT_EQ(b->size1->text(), "0x00000001");
        b->device2->click();
        b->start2->setText("no digits");
        emit b->start2->editingFinished();
        // Text without a leading digit counts as zero and raises no error.
        EXPECT_EQ(b->start2->text(), "0x00000000");
        b->device1->click();  // device 2's fields follow device 1
        EXPECT_FALSE(b->device2->isEnabled());
        EXPECT_FALSE(b->start2->isEnabled());
        return true;
    });
    const CPciTransactorConfigInfo& t = p->PciTransactorConfig();
    // 0x1000 as a number. The values typed while device 1 was on are stored although it is off by
    // the time OK is pressed.
    EXPECT_EQ(t.slave1_start_addr, 4096u);
    EXPECT_EQ(t.slave1_size, 1u);
    EXPECT_FALSE(t.device1_enable);
    // Turning device 1 off only disabled the second box and did not uncheck it, so device 2 is
    // stored as on.
    EXPECT_TRUE(t.device2_enable);
    CSimOptionsSheet::LastPage() = 0;
}

TEST_F(SimOptions, HistoryPageTakesItsValues)
{
    NewProject({""});
    CSimOptionsSheet::LastPage() = 5;
    EXPECT_TRUE(Run([this](CSimOptionsSheet& sheet) {
        auto* h = static_cast<CHistoryPage*>(sheet.GetPage(5));
        EXPECT_TRUE(h->Page()->collecting->isChecked());
        EXPECT_EQ(h->Page()->cycles->value(), 1000);
        h->Page()->start_at->click();
        // Starting at a cycle needs a number, so OK is refused while the field is empty. The sheet
        // remains open for the value to be filled in.
        sheet.OkButton()->click();
        EXPECT_EQ(prompt.asked.back(), "You must specify the cycle at which to start collecting history.");
        h->Page()->start_text->setText("500");
        h->Page()->cycles->setValue(2000);
        return true;
    }));
    EXPECT_EQ(debug->Options().Workspace().history_cycles, 2000);
    // start begins as the opposite of what is expected, so a call that left it alone would fail
    // the check.
    bool start = false, stop = true;
    int cycle = 0;
    debug->Options().Workspace().thread_history.GetStartStop(start, cycle, stop);
    EXPECT_TRUE(start);
    EXPECT_EQ(cycle, 500);
    CSimOptionsSheet::LastPage() = 0;
}

// OK's last step: a change to remote simulation makes the remote simulator
// debugger the active one, with the node; going back makes it the local.
TEST_F(SimOptions, RemoteSimulationChangesTheDebugger)
{
    NewProject({""});
    // Works on the copies directly, with no sheet between taking and applying them.
    CSimOptionsCopies copies = TakeSimulationOptions(*debug, *p);
    copies.foreign_models.SetRemoteSimulation("simhost");
    ApplySimulationOptions(*debug, *p, copies);
    EXPECT_EQ(debug->GetActiveDebugger(), static_cast<CSimDebugger*>(&debug->RemoteDebugger()));
    EXPECT_EQ(debug->RemoteDebugger().GetRemoteNode(), "simhost");
    EXPECT_EQ(debug->GetForeignModelOptions()->mode, CForeignModelOptions::kRemoteSimulation);
    // Only the mode is reset, and that alone is enough to make the local debugger active again.
    copies.foreign_models.mode = CForeignModelOptions::kNoExtension;
    ApplySimulationOptions(*debug, *p, copies);
    EXPECT_EQ(debug->GetActiveDebugger(), static_cast<CSimDebugger*>(&debug->LocalDebugger()));
    // The step unit's number picks the clock domain the simulator steps in. Unit 2 has a command
    // although the Configuration page has no button for it.
    EXPECT_EQ(std::string(StepUnitCommand(0)), "go_clk_domain fbox");
    EXPECT_EQ(std::string(StepUnitCommand(1)), "go_clk_domain fbus");
    EXPECT_EQ(std::string(StepUnitCommand(2)), "go_clk_domain pci");
}

}  // namespace
