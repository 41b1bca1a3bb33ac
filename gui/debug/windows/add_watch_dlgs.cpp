/*
 * Builds the dialogs that create data watches: a sheet with one page for CSRs and pins and one for
 * registers, and a separate dialog for memory. The pages list catalogue elements or the registers
 * of the chosen engine, make a watch for each selected item and scope, and pass it through
 * CAddWatchTarget::Add to the window and then the host. The memory dialog builds an expression
 * from its fields and hands the watch to a callback. The last choices live in one shared record
 * behind Choices(), so they outlast a dialog, and much of the code reads them there rather than
 * from the controls.
 */
#include "gui/debug/windows/add_watch_dlgs.h"

#include "gui/debug/chip.h"
#include "gui/debug/elements/catalog.h"
#include "gui/debug/elements/debug_data.h"
#include "gui/debug/watch.h"
#include "gui/debug/windows/data_watch.h"
#include "gui/debug/windows/debug_windows_host.h"
#include "gui/debug/windows/model/dialog_rules.h"
#include "gui/shell/controls/chip_dialogs.h"
#include "gui/shell/controls/dialog_buttons.h"
#include "gui/shell/controls/named_controls.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/project/project.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// What the dialogs remember from one opening to the next.
struct Remembered {
    int category = 0;
    int page = 0;
    // -1 means that no chip has been chosen yet; SetProject turns an index the project does not
    // have into chip 0 and engine 0.
    int chip = -1;
    int engine = 0;
    std::array<bool, 4> contexts{true, false, false, false};
    bool show_gprs = true;
    bool show_xfers = true;
    int memory = dlgrules::kSram;
};
// Created on first use and kept until the program ends, so a new dialog starts from what the last
// one left.
Remembered& Choices()
{
    static Remembered remembered;
    return remembered;
}

// The position is the category number. It is also the index into kCategoryIds and categories_, the
// button id in the group and the value the switches below test, so a new or moved category has to
// change in all of them together.
const char* const kCategoryNames[dlgrules::kCategories] = {"MicroEngine CSRs",
                                                           "ZE Rav Interface CSRs",
                                                           "Memory CSRs",
                                                           "Corvex Core CSRs",
                                                           "RFIFO elements",
                                                           "TFIFO elements",
                                                           "PCI CSRs",
                                                           "Other CSRs",
                                                           "Pins"};
// Listed in category order, not numeric order, so an id cannot be computed from the category as
// the memory dialog does with 1412 + k.
const int kCategoryIds[dlgrules::kCategories] = {1304, 1339, 1341, 1342, 1344, 1345, 1340, 1343, 1260};

// Appends borrowed pointers; the catalogue list keeps ownership, so they hold only as long as its
// items do.
template <class T>
void Collect(const CElementList<T>& list, std::vector<CElement*>& out)
{
    for (const auto& e : list.items)
        out.push_back(e.get());
}

template <class T>
bool Has(const CElementList<T>& list, bool hardware)
{
    return hardware ? list.hardware : list.simulation;
}

}  // namespace

// The window sees the watch first, while this function still owns it, so a refusal simply deletes
// it on return. Only then does the host take ownership; after that move watch.get() would be null,
// so the two calls cannot be swapped.
bool CAddWatchTarget::Add(CElement& element, std::unique_ptr<CDataWatch> watch) const
{
    if (!window || !host || !window->AddElementWatch(element, watch.get()))
        return false;
    host->AppendDataWatch(std::move(watch));
    return true;
}

// ---- CAddCsrWatchPage ---------------------------------------------------------------

CAddCsrWatchPage::CAddCsrWatchPage(const CAddWatchTarget& target, CProject& project, bool hardware_mode,
                                   QWidget* parent)
    : CPropertyPage("CSRs, Pins, etc.", parent), target_(target), project_(project), hardware_(hardware_mode)
{
    setObjectName("153");
    auto* layout = new QHBoxLayout(this);
    auto* group = new QGroupBox("Category", this);
    auto* radios = new QVBoxLayout(group);
    auto* buttons = new QButtonGroup(this);
    for (int c = 0; c < dlgrules::kCategories; ++c) {
        auto* r = MakeRadio(group, kCategoryIds[c], kCategoryNames[c], buttons, c);
        categories_[static_cast<size_t>(c)] = r;
        radios->addWidget(r);
    }
    layout->addWidget(group);
    auto* right = new QVBoxLayout;
    caption_ = new QLabel(this);
    right->addWidget(caption_);
    list_ = Named(new QListWidget(this), 1244);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    right->addWidget(list_);
    add_ = Named(new QPushButton("Add Watch", this), 1347);
    right->addWidget(add_, 0, Qt::AlignRight);
    layout->addLayout(right);
    // idClicked comes from a user's click only. A button checked from code does not raise it,
    // which is why UpdateCategories calls FillList itself.
    QObject::connect(buttons, &QButtonGroup::idClicked, this, [this](int c) {
        Choices().category = c;
        FillList();
    });
    QObject::connect(list_, &QListWidget::itemSelectionChanged, this, [this] { UpdateAddButton(); });
    QObject::connect(add_, &QPushButton::clicked, this, [this] { AddWatches(); });
}

// Needed before the page shows anything: until the catalogue is set, each category counts as
// empty.
void CAddCsrWatchPage::SetCatalog(CElementCatalog& catalog)
{
    catalog_ = &catalog;
    UpdateCategories();
}

void CAddCsrWatchPage::OnSetActive()
{
    Choices().page = 0;
}

int CAddCsrWatchPage::Category() const
{
    return Choices().category;
}

std::vector<CElement*> CAddCsrWatchPage::Elements(int category) const
{
    std::vector<CElement*> out;
    if (!catalog_)
        return out;
    CElementCatalog& c = *catalog_;
    switch (category) {
    case dlgrules::kEngineCsrs: Collect(c.EngineCsrs(), out); break;
    case dlgrules::kZeRavCsrs: Collect(c.FbiCsrs(), out); break;
    case dlgrules::kMemoryCsrs: Collect(c.MemoryCsrs(), out); break;
    case dlgrules::kCoreCsrs: Collect(c.CoreCsrs(), out); break;
    case dlgrules::kRfifo: Collect(c.ReceiveFifos(), out); break;
    case dlgrules::kTfifo: Collect(c.TransmitFifos(), out); break;
    case dlgrules::kPciCsrs: Collect(c.PciCsrs(), out); break;
    case dlgrules::kOtherCsrs: Collect(c.OtherCsrs(), out); break;
    case dlgrules::kPins: Collect(c.Pins(), out); break;
    default: break;
    }
    return out;
}

bool CAddCsrWatchPage::HasElements(int category) const
{
    if (!catalog_)
        return false;
    CElementCatalog& c = *catalog_;
    switch (category) {
    case dlgrules::kEngineCsrs: return Has(c.EngineCsrs(), hardware_);
    case dlgrules::kZeRavCsrs: return Has(c.FbiCsrs(), hardware_);
    case dlgrules::kMemoryCsrs: return Has(c.MemoryCsrs(), hardware_);
    case dlgrules::kCoreCsrs: return Has(c.CoreCsrs(), hardware_);
    case dlgrules::kRfifo: return Has(c.ReceiveFifos(), hardware_);
    case dlgrules::kTfifo: return Has(c.TransmitFifos(), hardware_);
    case dlgrules::kPciCsrs: return Has(c.PciCsrs(), hardware_);
    case dlgrules::kOtherCsrs: return Has(c.OtherCsrs(), hardware_);
    // Pins are offered in simulation only, whatever the hardware flag of their list says.
    case dlgrules::kPins: return !hardware_ && Has(c.Pins(), hardware_);
    default: return false;
    }
}

// The remembered category may have no elements in this mode, so it goes through ChooseCategory
// with the enabled set, which must be complete by then. The result is stored and used as an index,
// so it has to be a valid category number.
void CAddCsrWatchPage::UpdateCategories()
{
    std::array<bool, dlgrules::kCategories> enabled{};
    for (int c = 0; c < dlgrules::kCategories; ++c) {
        enabled[static_cast<size_t>(c)] = HasElements(c);
        categories_[static_cast<size_t>(c)]->setEnabled(enabled[static_cast<size_t>(c)]);
    }
    Choices().category = dlgrules::ChooseCategory(enabled, Choices().category);
    categories_[static_cast<size_t>(Choices().category)]->setChecked(true);
    FillList();
}

// Row i of the list stands for shown_[i]. An element that is unavailable is left out of both, so
// A, B, C without B gives row 0 for A and row 1 for C; AddWatches relies on this.
void CAddCsrWatchPage::FillList()
{
    list_->clear();
    shown_.clear();
    const int category = Choices().category;
    caption_->setText(kCategoryNames[category]);
    for (CElement* e : Elements(category)) {
        // Pins are listed without asking for their availability, since HasElements already limits
        // the category to simulation.
        const bool available = category == dlgrules::kPins ||
                               (hardware_ ? e->IsHardwareAvailable() : e->IsSimulationAvailable());
        if (!available)
            continue;
        list_->addItem(QString::fromStdString(e->GetName()));
        shown_.push_back(e);
    }
    UpdateAddButton();
}

void CAddCsrWatchPage::UpdateAddButton()
{
    // A missing host counts as not running; Add refuses the watch in that case.
    const bool running = target_.host && target_.host->IsRunning();
    add_->setEnabled(!list_->selectedItems().isEmpty() && !running);
}

// Makes one watch for each pair of element and scope: two CSRs on three engines give six. Engine
// CSRs are bound to engines and the other categories to chips. The selection is collected before a
// dialog opens, and cancelling that dialog adds nothing.
void CAddCsrWatchPage::AddWatches()
{
    std::vector<CElement*> chosen;
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->isSelected())
            chosen.push_back(shown_[static_cast<size_t>(i)]);
    if (chosen.empty())
        return;
    if (Choices().category == dlgrules::kEngineCsrs) {
        CMicroEngineDlg dlg(true, project_, this);
        if (dlg.exec() != QDialog::Accepted)
            return;
        for (CElement* e : chosen)
            for (CMicroEngine* engine : dlg.Chosen()) {
                auto watch = std::make_unique<CDataWatch>(*e);
                // The scope has to be set before Add, which takes the watch away.
                watch->SetEngineScope(engine);
                target_.Add(*e, std::move(watch));
            }
        return;
    }
    std::vector<CChip*> chips;
    // With a single chip there is nothing to choose, so the dialog is skipped.
    if (project_.Chips().size() == 1) {
        chips.push_back(project_.Chips().front().get());
    } else {
        CChipDlg dlg(true, project_, this);
        if (dlg.exec() != QDialog::Accepted)
            return;
        chips = dlg.Chosen();
    }
    for (CElement* e : chosen)
        for (CChip* chip : chips) {
            auto watch = std::make_unique<CDataWatch>(*e);
            watch->SetChipScope(chip);
            target_.Add(*e, std::move(watch));
        }
}

// ---- CAddRegisterWatchPage ------------------------------------------------------------

CAddRegisterWatchPage::CAddRegisterWatchPage(const CAddWatchTarget& target, QWidget* parent)
    : CPropertyPage("GPRs, Transfer Regs", parent), target_(target)
{
    setObjectName("170");
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel("Chip:", this), 0, 0);
    chip_box_ = Named(new QComboBox(this), 1440);
    grid->addWidget(chip_box_, 1, 0);
    grid->addWidget(new QLabel("MicroEngine:", this), 2, 0);
    engines_ = Named(new QListWidget(this), 1439);
    grid->addWidget(engines_, 3, 0, 3, 1);
    grid->addWidget(new QLabel("Relative registers:", this), 0, 1);
    relative_ = Named(new QListWidget(this), 1429);
    grid->addWidget(relative_, 1, 1, 3, 1);
    grid->addWidget(new QLabel("Absolute registers:", this), 0, 2);
    absolute_ = Named(new QListWidget(this), 1430);
    grid->addWidget(absolute_, 1, 2, 3, 1);
    for (QListWidget* l : {relative_, absolute_})
        l->setSelectionMode(QAbstractItemView::ExtendedSelection);
    show_gprs_ = Named(new QCheckBox("Show GPRs", this), 1431);
    show_xfers_ = Named(new QCheckBox("Show Transfer Regs", this), 1432);
    grid->addWidget(show_gprs_, 4, 1);
    grid->addWidget(show_xfers_, 5, 1);
    auto* boxes = new QVBoxLayout;
    // In context order: box c stands for context c, though the ids do not ascend.
    const int ids[4] = {1434, 1436, 1437, 1435};
    for (int c = 0; c < 4; ++c) {
        auto* box = Named(new QCheckBox(this), ids[c]);
        contexts_[static_cast<size_t>(c)] = box;
        boxes->addWidget(box);
        // Uses clicked, not toggled, so the setChecked inside the handler does not call it again.
        // The box is set from what KeepOneChecked returns, because that can differ from what the
        // user just clicked.
        QObject::connect(box, &QCheckBox::clicked, this, [this, c](bool on) {
            std::array<bool, 4> now = dlgrules::KeepOneChecked(Choices().contexts, c, on);
            Choices().contexts = now;
            contexts_[static_cast<size_t>(c)]->setChecked(now[static_cast<size_t>(c)]);
        });
    }
    grid->addLayout(boxes, 4, 2, 2, 1);
    add_ = Named(new QPushButton("Add Watch", this), 1433);
    grid->addWidget(add_, 6, 2, Qt::AlignRight);

    // The remembered states are put in before the signals are connected, so the show boxes do not
    // call FillRegisters while the page has no project.
    show_gprs_->setChecked(Choices().show_gprs);
    show_xfers_->setChecked(Choices().show_xfers);
    for (int c = 0; c < 4; ++c)
        contexts_[static_cast<size_t>(c)]->setChecked(Choices().contexts[static_cast<size_t>(c)]);
    QObject::connect(chip_box_, &QComboBox::currentIndexChanged, this, [this](int i) { OnChipChosen(i); });
    QObject::connect(engines_, &QListWidget::currentRowChanged, this,
                     [this](int row) { OnEngineChosen(row); });
    QObject::connect(show_gprs_, &QCheckBox::toggled, this, [this](bool on) {
        Choices().show_gprs = on;
        FillRegisters();
    });
    QObject::connect(show_xfers_, &QCheckBox::toggled, this, [this](bool on) {
        Choices().show_xfers = on;
        FillRegisters();
    });
    for (QListWidget* l : {relative_, absolute_})
        QObject::connect(l, &QListWidget::itemSelectionChanged, this, [this] { UpdateAddButton(); });
    QObject::connect(add_, &QPushButton::clicked, this, [this] { AddWatches(); });
}

// Fills the chip box and then starts the chain from chip to engine to registers. While filling_ is
// set OnChipChosen ignores the box; otherwise the first chip added, which becomes current by
// itself, would overwrite the remembered one with 0.
void CAddRegisterWatchPage::SetProject(CProject& project)
{
    project_ = &project;
    filling_ = true;
    chip_box_->clear();
    for (const auto& chip : project.Chips())
        chip_box_->addItem(QString::fromStdString(chip->GetConfigInfo().GetDisplayName()));
    Remembered& r = Choices();
    if (r.chip < 0 || r.chip >= chip_box_->count()) {
        r.chip = 0;
        r.engine = 0;
    }
    filling_ = false;
    // The box signals only a change of index, and after filling it may already stand on r.chip.
    // Going through -1, which OnChipChosen ignores, makes the next call count as a change.
    chip_box_->setCurrentIndex(-1);
    chip_box_->setCurrentIndex(r.chip);
}

void CAddRegisterWatchPage::OnSetActive()
{
    Choices().page = 1;
}

// Relies on the chip box holding the chips in project order and the engine list holding engine e
// in row e. Gives null while either has no current row.
CMicroEngine* CAddRegisterWatchPage::Engine() const
{
    const int chip = chip_box_->currentIndex(), engine = engines_->currentRow();
    if (!project_ || chip < 0 || chip >= static_cast<int>(project_->Chips().size()) || engine < 0)
        return nullptr;
    return &project_->Chips()[static_cast<size_t>(chip)]->GetEngine(engine);
}

void CAddRegisterWatchPage::OnChipChosen(int index)
{
    if (filling_ || !project_ || index < 0)
        return;
    // Compared before the remembered chip is overwritten. When SetProject restores chip 1 with
    // engine 3 the index is the same and engine 3 stays; when the user then picks chip 0, the
    // engine goes back to 0.
    const bool same = index == Choices().chip;
    Choices().chip = index;
    const int engine = same ? Choices().engine : 0;
    filling_ = true;
    engines_->clear();
    for (int e = 0; e < CChip::kEngines; ++e)
        engines_->addItem(QString::fromStdString(Format("MicroEngine %d", e)));
    filling_ = false;
    // Comes after filling_ is cleared, since this change of row is what makes OnEngineChosen fill
    // the registers.
    engines_->setCurrentRow(engine);
}

// Last step of the chain. The engine is remembered here, so rows reported during a rebuild must
// not get through, or they would replace the user's choice.
void CAddRegisterWatchPage::OnEngineChosen(int row)
{
    if (filling_ || row < 0)
        return;
    Choices().engine = row;
    FillRegisters();
    UpdateContextLabels();
}

// Without an engine the brackets stay empty, as in "Context 2 ()". The pointer from c_str() is
// used up within the same expression, so it stays valid even if GetName returns a temporary.
void CAddRegisterWatchPage::UpdateContextLabels()
{
    CMicroEngine* engine = Engine();
    for (int c = 0; c < 4; ++c)
        contexts_[static_cast<size_t>(c)]->setText(QString::fromStdString(
            Format("%s %d (%s)", "Context", c, engine ? engine->GetThread(c).GetName().c_str() : "")));
}

// Rebuilds both lists and their register vectors together. An engine without debug data leaves all
// four empty and the Add button disabled.
void CAddRegisterWatchPage::FillRegisters()
{
    relative_->clear();
    absolute_->clear();
    relative_regs_.clear();
    absolute_regs_.clear();
    CMicroEngine* engine = Engine();
    CMicrostoreDebugData* data = nullptr;
    if (!engine || !engine->GetDebugData(data) || !data) {
        UpdateAddButton();
        return;
    }
    // Puts the name and the pointer into the same pair of list and vector, so a row number leads
    // back to its register in AddWatches.
    auto add = [&](CRegister* reg) {
        (reg->IsRelative() ? relative_ : absolute_)->addItem(QString::fromStdString(reg->GetName()));
        (reg->IsRelative() ? relative_regs_ : absolute_regs_).push_back(reg);
    };
    if (Choices().show_xfers)
        for (CXferReg* reg : data->Registers().XferRegs())
            add(reg);
    if (Choices().show_gprs)
        for (CGPReg* reg : data->Registers().Gprs())
            add(reg);
    UpdateAddButton();
}

// A selection in either list is enough; the context boxes are not looked at.
void CAddRegisterWatchPage::UpdateAddButton()
{
    const bool running = target_.host && target_.host->IsRunning();
    add_->setEnabled(!running &&
                     (!relative_->selectedItems().isEmpty() || !absolute_->selectedItems().isEmpty()));
}

// A relative register gets one watch per checked context, bound to that thread; an absolute one
// gets a single watch on the engine. Two relative registers with contexts 0 and 2 checked, plus
// one absolute register, give 2 * 2 + 1 = 5 watches.
void CAddRegisterWatchPage::AddWatches()
{
    CMicroEngine* engine = Engine();
    if (!engine)
        return;
    for (int i = 0; i < relative_->count(); ++i) {
        if (!relative_->item(i)->isSelected())
            continue;
        CRegister* reg = relative_regs_[static_cast<size_t>(i)];
        for (int c = 0; c < 4; ++c) {
            if (!Choices().contexts[static_cast<size_t>(c)])
                continue;
            auto watch = std::make_unique<CDataWatch>(*reg);
            watch->SetThreadScope(&engine->GetThread(c));
            target_.Add(*reg, std::move(watch));
        }
    }
    for (int i = 0; i < absolute_->count(); ++i) {
        if (!absolute_->item(i)->isSelected())
            continue;
        CRegister* reg = absolute_regs_[static_cast<size_t>(i)];
        auto watch = std::make_unique<CDataWatch>(*reg);
        watch->SetEngineScope(engine);
        target_.Add(*reg, std::move(watch));
    }
    // Cleared only after both loops, which read the selection as they go. It is cleared even if
    // Add refused a watch.
    relative_->clearSelection();
    absolute_->clearSelection();
    UpdateAddButton();
}

// ---- CAddDataWatchSheet -------------------------------------------------------------

CAddDataWatchSheet::CAddDataWatchSheet(const CAddWatchTarget& target, CProject& project,
                                       CElementCatalog& catalog, bool hardware_mode, QWidget* parent)
    : CPropertySheet("Add Data Watch", parent)
{
    csr_ = new CAddCsrWatchPage(target, project, hardware_mode);
    registers_ = new CAddRegisterWatchPage(target);
    // The order matters: the pages store 0 and 1 as the remembered page in OnSetActive, and
    // SetActivePage takes that number back as an index.
    AddPage(csr_);
    AddPage(registers_);
    csr_->SetCatalog(catalog);
    registers_->SetProject(project);
    // Close stands where Apply would be; Cancel and Apply are not offered.
    OkButton()->setText("Close");
    CancelButton()->hide();
    ApplyButton()->hide();
    SetActivePage(Choices().page);
}

// Sets the page again at each showing, so a sheet that is kept and reopened also starts on the
// remembered page.
void CAddDataWatchSheet::showEvent(QShowEvent* event)
{
    CPropertySheet::showEvent(event);
    SetActivePage(Choices().page);
}

// ---- CAddMemoryWatchDlg -------------------------------------------------------------

CAddMemoryWatchDlg::CAddMemoryWatchDlg(std::function<bool(int, std::unique_ptr<CDataWatch>)> add,
                                       bool running, QWidget* parent)
    : QDialog(parent), add_(std::move(add))
{
    setObjectName("169");
    setWindowTitle("Add Memory Watch");
    auto* layout = new QVBoxLayout(this);
    auto* kinds = new QHBoxLayout;
    // Position k is also the button id, the index into kinds_, the remembered choice and the kind
    // given to the callback.
    const char* names[3] = {"Sdram", "Sram", "Scratchpad"};
    auto* group = new QButtonGroup(this);
    for (int k = 0; k < 3; ++k) {
        auto* r = MakeRadio(this, 1412 + k, names[k]);
        kinds_[static_cast<size_t>(k)] = r;
        group->addButton(r, k);
        kinds->addWidget(r);
    }
    layout->addLayout(kinds);
    kinds_[static_cast<size_t>(Choices().memory)]->setChecked(true);
    QObject::connect(group, &QButtonGroup::idClicked, this, [](int k) { Choices().memory = k; });
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Address range:", this), 0, 0);
    address_ = Named(new QLineEdit(this), 1427);
    grid->addWidget(address_, 0, 1);
    grid->addWidget(new QLabel("Bit range:", this), 1, 0);
    bits_ = Named(new QLineEdit(this), 1428);
    grid->addWidget(bits_, 1, 1);
    layout->addLayout(grid);
    auto* buttons = new QDialogButtonBox(this);
    // The action role does not close the dialog, so several watches can be added in one go.
    add_button_ = buttons->addButton("Add Watch", QDialogButtonBox::ActionRole);
    add_button_->setObjectName("1415");
    add_button_->setDefault(true);
    // The running state is taken once, when the dialog is built.
    add_button_->setEnabled(!running);
    QPushButton* close = buttons->addButton("Close", QDialogButtonBox::RejectRole);
    close->setObjectName("1");
    QObject::connect(add_button_, &QPushButton::clicked, this, [this] { AddWatch(); });
    // Connected to accept directly, so closing with this button gives Accepted despite its reject
    // role.
    QObject::connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(buttons);
}

// Checks in order: an address must be given, the expression must be well formed, and the user must
// agree to a large range. Each failure returns with the dialog open and the typed text in place,
// so it can be corrected.
void CAddMemoryWatchDlg::AddWatch()
{
    const std::string address = address_->text().trimmed().toStdString();
    if (address.empty()) {
        AskUser(dlgrules::kNoAddressRange, Buttons::Ok, BoxIcon::Warning);
        return;
    }
    // Stands if no button is checked.
    int kind = dlgrules::kSram;
    for (int k = 0; k < 3; ++k)
        if (kinds_[static_cast<size_t>(k)]->isChecked())
            kind = k;
    const std::string expression =
        dlgrules::MemoryWatchExpression(kind, address, bits_->text().trimmed().toStdString());
    const std::string error = dlgrules::MemoryWatchError(expression);
    if (!error.empty()) {
        AskUser(error, Buttons::Ok, BoxIcon::Warning);
        return;
    }
    auto watch = std::make_unique<CDataWatch>(expression);
    // Asked on the finished watch, because the size comes from its parsed range. On a no, the
    // watch is deleted on return and the callback never sees it.
    if (!watch->ConfirmLargeArray(dlgrules::kLargeArrayThreshold, true))
        return;
    if (add_)
        add_(kind, std::move(watch));
}
