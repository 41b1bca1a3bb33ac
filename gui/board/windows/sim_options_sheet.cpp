/*
 * Builds the modal sheet that edits the caller's copies of the simulation options. The pages
 * defined here keep a reference to the sheet, read the copies when constructed or first activated,
 * and write them back in OnApply(). Two pages delay that write with a created_ flag, so a page
 * never opened leaves its part of the copies alone. The Colors page gets no reference to the
 * sheet, so the sheet carries its values in and out itself. Pages report their activation through
 * PageActivated(), which remembers the page for the next sheet opened.
 */
#include "gui/board/windows/sim_options_sheet.h"

#include "gui/board/windows/exec_colors_page.h"
#include "gui/board/windows/foreign_model_page.h"
#include "gui/shell/controls/browse_file_edit.h"
#include "gui/shell/controls/dialog_buttons.h"
#include "gui/shell/controls/list_box_editor.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/project/project.h"
#include "gui/views/windows/history_options_page.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Reverses the wrapping done in Bind(), AddScript() and FillScriptList(): the pointer must go in
// as a void* made from a CScriptFile*. Data that was never set comes back as null, which
// CSimStartupPage::OnApply() relies on to skip a row.
CScriptFile* ScriptOf(const QVariant& data)
{
    return static_cast<CScriptFile*>(data.value<void*>());
}

// The script list of the Startup page: a typed entry names one of the
// project's script files (by file name, letter case ignored); any other
// text, or a script listed already, is refused.
class CScriptListEditor : public CListBoxEditor {
public:
    CScriptListEditor(CProject& project, QWidget* parent)
        : CListBoxEditor("Scripts to be executed when debugging is started:", kDeleteButton | kMoveButtons,
                         parent),
          project_(project)
    {
    }

protected:
    bool OnItemAdded(int index, QString& text) override { return Bind(index, text); }
    bool OnItemRenamed(int index, const QString&, QString& text) override
    {
        // An emptied text is accepted without a lookup, so the row's data stays as it was.
        return text.isEmpty() || Bind(index, text);
    }

private:
    // Ties a row to a project script and reports whether the text was accepted. With a project
    // file "init.ind", typing "INIT.IND" turns the text into "init.ind" and stores that script's
    // pointer with the row. On refusal neither the text nor the data is changed.
    bool Bind(int index, QString& text)
    {
        std::vector<std::string> others;
        // The row being edited is left out, otherwise renaming a script to its own name in other
        // letter case would count as a duplicate.
        for (int i = 0; i < Count(); ++i)
            if (i != index)
                others.push_back(Text(i).toStdString());
        for (const auto& script : project_.ScriptFiles()) {
            const std::string name = script->GetFileName();
            if (!ContainsNameNoCase({name}, text.toStdString()))
                continue;
            if (ContainsNameNoCase(others, name))
                return false;
            // The text is a reference to the caller's string, so the project's spelling replaces
            // what was typed.
            text = QString::fromStdString(name);
            // The pointer, not the text, is what OnApply() later stores in the copies.
            SetData(index, QVariant::fromValue(static_cast<void*>(script.get())));
            return true;
        }
        return false;
    }
    CProject& project_;
};

}  // namespace

// The project and the copies are held by reference and must outlive the sheet; the context is
// copied. The order of the AddPage() calls fixes the page indexes, from Markers at 0 to the PCI
// page at 6, and kForeignModelPage must stay equal to the foreign model page's place, 4.
CSimOptionsSheet::CSimOptionsSheet(CProject& project, CSimOptionsCopies& copies,
                                   const CConfigContext& context, QWidget* parent)
    : CPropertySheet(LoadString(IDS_SIMULATION_OPTIONS), parent), project_(project), copies_(copies),
      context_(context)
{
    setObjectName("SimulationOptions");
    auto* colors = new CExecStateColorsPage;
    colors->SetColors(copies.display.state_colors);
    AddPage(new CSimMarkersPage(*this));
    AddPage(colors);
    AddPage(new CSimStartupPage(*this));
    AddPage(new CSimConfigPage(*this));
    AddPage(new CForeignModelPage(*this));
    AddPage(new CHistoryPage(*this));
    AddPage(new CPCITransactorConfigPage(*this));
    ApplyButton()->hide();
    // The colors were handed over by value of the copies above; this hook brings the edited ones
    // back, since the page itself cannot reach the copies.
    on_apply = [this, colors] { copies_.display.state_colors = colors->GetColors(); };
    // The remembered index is checked against the page count, so one that no longer fits falls
    // back to the first page.
    int page = LastPage() < GetPageCount() ? LastPage() : 0;
    // The simulator's extensions cannot change while debugging.
    if (context.debugging && page == kForeignModelPage)
        page = 0;
    SetActivePage(page);
}

// The static local is shared by all sheets and lives until the program ends. It is returned by
// reference so that PageActivated() can assign to it.
int& CSimOptionsSheet::LastPage()
{
    static int page = 0;
    return page;
}

// Finds the index by comparing page pointers; a page that is not in the sheet leaves the
// remembered index unchanged.
void CSimOptionsSheet::PageActivated(CPropertyPage* page)
{
    for (int i = 0; i < GetPageCount(); ++i)
        if (GetPage(i) == page)
            LastPage() = i;
}

// Blocks until the sheet closes. The caller should drop the copies on false, because CHistoryPage
// writes into them as soon as it is left, before OK is pressed.
bool RunSimOptionsSheet(CProject& project, CSimOptionsCopies& copies, const CConfigContext& context,
                        QWidget* parent)
{
    CSimOptionsSheet sheet(project, copies, context, parent);
    return sheet.exec() == QDialog::Accepted;
}

// ---- Markers -------------------------------------------------------------------------

CSimMarkersPage::CSimMarkersPage(CSimOptionsSheet& sheet)
    : CPropertyPage("Markers"), sheet_(sheet),
      choice_(sheet.Copies().display.current_pc_stage, sheet.Copies().display.marked_stages)
{
    // The choice_ member was loaded from the copies in the initialiser list and holds the page's
    // state; the radios and check boxes only mirror it.
    setObjectName("137");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(
        "Select the pipeline stage whose instruction you want interpreted as the 'current' instruction.",
        this));
    const char* stage_texts[5] = {"Stage 0  [Fetch instruction]", "Stage 1  [Decode instruction]",
                                  "Stage 2  [Read operands]", "Stage 3  [Execute instruction]",
                                  "Stage 4  [Write results]"};
    auto* radios = new QWidget(this);
    auto* rl = new QVBoxLayout(radios);
    for (int i = 0; i < 5; ++i) {
        // The five radios share one parent widget, which makes Qt treat them as one exclusive
        // group.
        stages[static_cast<size_t>(i)] = MakeRadio(radios, 2197 + i, stage_texts[i]);
        rl->addWidget(stages[static_cast<size_t>(i)]);
        // The clicked signal comes from the user's action and not from setChecked(), so the
        // updates in Show() do not call back into choice_. A new stage can affect the check boxes
        // too, hence the full redraw.
        connect(stages[static_cast<size_t>(i)], &QRadioButton::clicked, this, [this, i] {
            choice_.ChooseStage(i);
            Show();
        });
    }
    layout->addWidget(radios);
    layout->addWidget(
        new QLabel("Select the pipeline stages whose instructions you want marked in thread windows.", this));
    auto* boxes = new QHBoxLayout;
    for (int i = 0; i < 5; ++i) {
        marks[static_cast<size_t>(i)] = MakeCheck(this, 2202 + i, QString("Stage %1").arg(i));
        boxes->addWidget(marks[static_cast<size_t>(i)]);
        connect(marks[static_cast<size_t>(i)], &QCheckBox::clicked, this,
                [this, i](bool on) { choice_.SetTicked(i, on); });
    }
    layout->addLayout(boxes);
    layout->addWidget(new QLabel(
        "Note: The thread history always treats stage 3 as containing the 'current' instruction.", this));
    layout->addStretch(1);
    Show();
}

// Redraws the controls from choice_, including which boxes may be ticked, so that rule stays in
// CMarkerChoice.
void CSimMarkersPage::Show()
{
    CheckRadio({stages[0], stages[1], stages[2], stages[3], stages[4]}, choice_.Stage());
    for (int i = 0; i < 5; ++i) {
        marks[static_cast<size_t>(i)]->setChecked(choice_.Ticked(i));
        marks[static_cast<size_t>(i)]->setEnabled(choice_.Enabled(i));
    }
}

void CSimMarkersPage::OnSetActive()
{
    sheet_.PageActivated(this);
}

// Needs no created_ test: choice_ is filled at construction, so a page never opened writes back
// what choice_ made of the stored values.
bool CSimMarkersPage::OnApply()
{
    sheet_.Copies().display.current_pc_stage = choice_.Stage();
    sheet_.Copies().display.marked_stages = choice_.Markers();
    return true;
}

// ---- Startup -------------------------------------------------------------------------

CSimStartupPage::CSimStartupPage(CSimOptionsSheet& sheet) : CPropertyPage("Startup"), sheet_(sheet)
{
    setObjectName("125");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel("Select how you want the simulation initialized when debugging is started:", this));
    auto* radios = new QWidget(this);
    auto* rl = new QVBoxLayout(radios);
    by_environment =
        MakeRadio(radios, 1228,
                  "Forgedesk does the initialization based on system configuration then executes the "
                  "startup scripts listed below.");
    by_scripts = MakeRadio(radios, 1229, "The startup scripts listed below do the initialization.");
    rl->addWidget(by_environment);
    rl->addWidget(by_scripts);
    layout->addWidget(radios);
    scripts = Named(new CScriptListEditor(sheet.Project(), this), 1117);
    layout->addWidget(scripts, 1);
    add = MakeButton(this, 1116, "Add Script(s)...");
    layout->addWidget(add, 0, Qt::AlignLeft);
    // The chosen pointers belong to the project's scripts, not to the dialog, so they stay usable
    // after it closes. Scripts already listed are dropped by AddScript().
    connect(add, &QPushButton::clicked, this, [this] {
        CStartupScriptsDlg dlg(sheet_.Project(), this);
        if (dlg.exec() != QDialog::Accepted)
            return;
        for (CScriptFile* s : dlg.Chosen())
            AddScript(s);
    });
}

// Compares by file name rather than by pointer, the same test Bind() applies to typed entries. The
// new row carries the script pointer that OnApply() reads back.
void CSimStartupPage::AddScript(CScriptFile* script)
{
    const std::string name = script->GetFileName();
    std::vector<std::string> listed;
    for (const QString& t : scripts->Texts())
        listed.push_back(t.toStdString());
    if (ContainsNameNoCase(listed, name))
        return;
    scripts->AddEntry(QString::fromStdString(name), QVariant::fromValue(static_cast<void*>(script)));
}

// Loads the controls at the first activation only; filling them again on a later visit would
// overwrite the user's changes. Radio index 0 stands for by_environment, so a true run_model_init
// selects it.
void CSimStartupPage::OnSetActive()
{
    if (!created_) {
        created_ = true;
        CheckRadio({by_environment, by_scripts}, sheet_.Copies().run_model_init ? 0 : 1);
        for (CScriptFile* s : sheet_.Copies().startup_scripts)
            AddScript(s);
    }
    sheet_.PageActivated(this);
}

bool CSimStartupPage::OnApply()
{
    // Before the first activation the list is still empty, and storing it would erase the start-up
    // scripts in the copies.
    if (!created_)
        return true;
    std::vector<CScriptFile*> list;
    // Rows are read from top to bottom, so the order the user arranged becomes the order of
    // startup_scripts. Rows without a script pointer are skipped.
    for (int i = 0; i < scripts->Count(); ++i)
        if (CScriptFile* s = ScriptOf(scripts->Data(i)))
            list.push_back(s);
    sheet_.Copies().startup_scripts = list;
    sheet_.Copies().run_model_init = by_environment->isChecked();
    return true;
}

CStartupScriptsDlg::CStartupScriptsDlg(CProject& project, QWidget* parent) : QDialog(parent)
{
    setObjectName("150");
    setWindowTitle("Add Startup Scripts");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel("Select which scripts you want to be executed when debugging is started:", this));
    list_ = Named(new QListWidget(this), 1230);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // With sorting on, rows stand in name order and not in the project's order, and accept()
    // collects them in that order.
    list_->setSortingEnabled(true);
    layout->addWidget(list_);
    layout->addWidget(MakeOkCancel(this));
    FillScriptList(project);
}

void CStartupScriptsDlg::FillScriptList(CProject& project)
{
    for (const auto& script : project.ScriptFiles()) {
        // Passing list_ to the constructor inserts the item and gives the list ownership of it.
        // The script pointer kept under UserRole is only borrowed.
        auto* item = new QListWidgetItem(QString::fromStdString(script->GetFileName()), list_);
        item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(script.get())));
    }
}

// Fills chosen_ before the dialog closes, so Chosen() stays empty after a cancel.
void CStartupScriptsDlg::accept()
{
    chosen_.clear();
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->isSelected())
            chosen_.push_back(ScriptOf(list_->item(i)->data(Qt::UserRole)));
    QDialog::accept();
}

// ---- Configuration -------------------------------------------------------------------

CSimConfigPage::CSimConfigPage(CSimOptionsSheet& sheet) : CPropertyPage("Configuration"), sheet_(sheet)
{
    setObjectName("156");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel("NOTE: These options are effective only if you elect to have the Forgedesk perform "
                   "initialization (see Startup tab).",
                   this));
    auto* step = new QGroupBox("Simulation step unit", this);
    auto* sl = new QVBoxLayout(step);
    core_clock = MakeRadio(step, 1295, "Microengine/Corvex core clock");
    zerav_clock = MakeRadio(step, 1294, "ZE Rav clock");
    sl->addWidget(core_clock);
    sl->addWidget(zerav_clock);
    layout->addWidget(step);
    auto* tags = new QGroupBox("Memory tagging", this);
    auto* tl = new QVBoxLayout(tags);
    tag_sram = MakeCheck(tags, 1211, "Tag SRAM");
    tag_sdram = MakeCheck(tags, 1212, "Tag SDRAM");
    tag_flash = MakeCheck(tags, 1213, "Tag Boot ROM");
    for (QCheckBox* c : {tag_sram, tag_sdram, tag_flash})
        tl->addWidget(c);
    layout->addWidget(tags);
    auto* units = new QGroupBox("Optional units", this);
    auto* ul = new QVBoxLayout(units);
    enable_pci = MakeCheck(units, 2063, "Enable PCI unit");
    enable_corvex = MakeCheck(units, 1277, "Enable Corvex");
    file_label_ =
        MakeLabel(units, 1279,
                  "Specify the Corvex executable file to be loaded into location 0 of the boot ROM memory:");
    corvex_file = Named(new CBrowseFileEdit(LoadString(IDS_CORVEX_FILE_TITLE),
                                            LoadString(IDS_CORVEX_FILE_FILTER), "", true, units),
                        1278);
    for (QWidget* w : std::initializer_list<QWidget*>{enable_pci, enable_corvex, file_label_, corvex_file})
        ul->addWidget(w);
    layout->addWidget(units);
    layout->addStretch(1);

    const CSimOptionsCopies& c = sheet.Copies();
    // A stored unit other than 0 or 1 gives -1, which matches neither radio. GetStepUnit() then
    // hands the stored value back while both are unchecked: a unit of 2 is still 2 after OK.
    CheckRadio({core_clock, zerav_clock}, c.step_unit == 0 ? 0 : c.step_unit == 1 ? 1 : -1);
    tag_sram->setChecked(c.tag_sram);
    tag_sdram->setChecked(c.tag_sdram);
    tag_flash->setChecked(c.tag_flash);
    enable_pci->setChecked(c.enable_pci);
    enable_corvex->setChecked(c.enable_corvex);
    corvex_file->SetText(c.enable_corvex ? c.corvex_file : std::string());
    // The setChecked() calls above do not emit clicked, so the enabling is first worked out in
    // OnSetActive().
    connect(enable_corvex, &QCheckBox::clicked, this, [this] { UpdateEnabling(); });
}

// While debugging, the tagging boxes, the Corvex box and its file are locked. Otherwise the file
// edit and its label follow the Corvex box.
void CSimConfigPage::UpdateEnabling()
{
    const bool editable = !sheet_.Context().debugging;
    EnableAll({tag_sram, tag_sdram, tag_flash, enable_corvex}, editable);
    EnableAll({file_label_, corvex_file}, editable && enable_corvex->isChecked());
}

// The values were loaded in the constructor; created_ here guards the first enabling and tells
// CheckFile() and OnApply() that the page was opened.
void CSimConfigPage::OnSetActive()
{
    if (!created_) {
        created_ = true;
        UpdateEnabling();
    }
    sheet_.PageActivated(this);
}

int CSimConfigPage::GetStepUnit() const
{
    return core_clock->isChecked() ? 0 : zerav_clock->isChecked() ? 1 : sheet_.Copies().step_unit;
}

// Shared by OnKillActive() and OnApply(). CheckCorvexFile() returns 0 for an acceptable entry,
// otherwise the id of the message to show, after which the focus goes to the file edit.
bool CSimConfigPage::CheckFile()
{
    // While debugging the file cannot be changed, so it is not refused then.
    if (!created_ || sheet_.Context().debugging)
        return true;
    const int refusal = CheckCorvexFile(enable_corvex->isChecked(), corvex_file->Text());
    if (!refusal)
        return true;
    AskUser(LoadString(refusal), Buttons::Ok, BoxIcon::Warning);
    corvex_file->setFocus();
    return false;
}

bool CSimConfigPage::OnKillActive()
{
    return CheckFile();
}

// Runs the file check again before the first write, so a refused file leaves the copies untouched
// by this page.
bool CSimConfigPage::OnApply()
{
    if (!created_)
        return true;
    if (!CheckFile())
        return false;
    CSimOptionsCopies& c = sheet_.Copies();
    c.step_unit = GetStepUnit();
    c.tag_sram = tag_sram->isChecked();
    c.tag_sdram = tag_sdram->isChecked();
    c.tag_flash = tag_flash->isChecked();
    c.enable_pci = enable_pci->isChecked();
    c.enable_corvex = enable_corvex->isChecked();
    // The path is kept only while Corvex is enabled; with the box cleared, an empty string is
    // stored whatever the edit holds.
    c.corvex_file = c.enable_corvex ? corvex_file->Text() : std::string();
    return true;
}

// ---- History -------------------------------------------------------------------------

CHistoryPage::CHistoryPage(CSimOptionsSheet& sheet) : CPropertyPage("History"), sheet_(sheet)
{
    setObjectName("172");
    auto* layout = new QVBoxLayout(this);
    page_ = new CHistoryOptionsPage(sheet.Copies().history, sheet.Context().debugging, this);
    layout->addWidget(page_);
    layout->addStretch(1);
}

void CHistoryPage::OnSetActive()
{
    sheet_.PageActivated(this);
}

// Takes the values on leaving the page, and the result of TakeValues() decides whether the page
// may be left. OnApply() takes them again for changes made since.
bool CHistoryPage::OnKillActive()
{
    return page_->TakeValues(sheet_.Copies().history);
}

bool CHistoryPage::OnApply()
{
    return page_->TakeValues(sheet_.Copies().history);
}
