/*
 * Lets the user view and edit one chip's PCI record, with each control writing straight into that
 * record and not into a copy kept by the page. OnSetActive fills the chip list and ChooseChip
 * points record_ at the chosen chip's record; until that succeeds record_ is null and the click
 * and address handlers return early. Refresh carries the record to the widgets. A user's change
 * goes the other way: the field is set and the template choice dropped, and Enable works out from
 * the check boxes which controls are live.
 */
#include "gui/board/windows/pci_page.h"

#include "gui/board/config/field_rules.h"
#include "gui/board/config/page_rules.h"
#include "gui/board/windows/config_widgets.h"
#include "gui/board/windows/system_config_sheet.h"
#include "gui/debug/chip.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Returned as a reference to the pointer, so the chip list helpers it is handed to can replace it.
// The static outlives the page, so a page built later starts from the same chip.
const CChip*& RememberedChip()
{
    static const CChip* chip = nullptr;
    return chip;
}

// The position in this table is the index given to SetMemoryWindowIndex, so the order must hold.
// Entry 0 stands apart; from 1 on the size is 256 K shifted left by the index, so 3 gives 2 M.
const char* const kMemoryWindowTexts[11] = {"128 bytes",  "512 K bytes", "1 M bytes",  "2 M bytes",
                                            "4 M bytes",  "8 M bytes",   "16 M bytes", "32 M bytes",
                                            "64 M bytes", "128 M bytes", "256 M bytes"};
// Here the doubling starts at entry 0 with 256 K, and the zero size comes last, at 11. Entries 1
// to 10 agree with the memory table, but 0 does not and 11 has no counterpart there.
const char* const kDramWindowTexts[12] = {"256 K bytes", "512 K bytes", "1 M bytes",   "2 M bytes",
                                          "4 M bytes",   "8 M bytes",   "16 M bytes",  "32 M bytes",
                                          "64 M bytes",  "128 M bytes", "256 M bytes", "0 bytes"};

// Qt will not let the checked button of an exclusive group be unchecked directly, so each radio
// leaves the group while it is set. That lets an index outside 0 to N - 1 show no choice: with -1
// no i matches and all end unchecked. setChecked raises no clicked signal, so the record is not
// written.
template <size_t N>
void CheckWindow(std::array<QRadioButton*, N>& radios, int index)
{
    for (size_t i = 0; i < N; ++i) {
        radios[i]->setAutoExclusive(false);
        radios[i]->setChecked(static_cast<int>(i) == index);
        radios[i]->setAutoExclusive(true);
    }
}

}  // namespace

CPCIConfigPage::CPCIConfigPage(CSystemConfigSheet& sheet) : CPropertyPage("PCI Interface"), sheet_(sheet)
{
    setObjectName("205");
    auto* layout = new QVBoxLayout(this);
    ChipTemplateHead head;
    layout->addLayout(MakeChipTemplateHead(this, {1984, 2040, 2037, 2038, 2039}, head));
    chip_list = head.chips;
    template_label = head.label;
    templates = head.templates;
    save = head.save;
    remove = head.remove;

    auto* config = new QGroupBox("PCI Configuration", this);
    auto* cl = new QVBoxLayout(config);
    central_function = MakeCheck(config, 1986, "Enable PCI Central Function (PCI_CFN[0])");
    arbiter = MakeCheck(config, 1985, "Enable PCI Bus Arbiter (PCI_CFN[1])");
    cl->addWidget(central_function);
    cl->addWidget(arbiter);
    layout->addWidget(config);

    auto* space = new QGroupBox("PCI Configuration Space", this);
    auto* sl = new QGridLayout(space);
    init_space = MakeCheck(space, 1987, "Initialize Configuration Space (*)");
    sl->addWidget(init_space, 0, 0, 1, 3);
    auto* memory = new QGroupBox("Memory Window Size", space);
    auto* ml = new QGridLayout(memory);
    for (int i = 0; i < 11; ++i) {
        memory_windows[static_cast<size_t>(i)] = MakeRadio(memory, 1999 + i, kMemoryWindowTexts[i]);
        ml->addWidget(memory_windows[static_cast<size_t>(i)], i % 6, i / 6);
    }
    sl->addWidget(memory, 1, 0);
    auto* dram = new QGroupBox("DRAM Window Size", space);
    auto* dl = new QGridLayout(dram);
    for (int i = 0; i < 12; ++i) {
        dram_windows[static_cast<size_t>(i)] = MakeRadio(dram, 2010 + i, kDramWindowTexts[i]);
        dl->addWidget(dram_windows[static_cast<size_t>(i)], i % 6, i / 6);
    }
    sl->addWidget(dram, 1, 1);
    auto* cfi = new QGroupBox("Central Function Initialization", space);
    auto* fl = new QGridLayout(cfi);
    perform_cfi = MakeCheck(cfi, 2022, "Perform Central Function Initialization");
    master = MakeCheck(cfi, 2023, "Master Enable");
    write_invalidate = MakeCheck(cfi, 2024, "Master Write and Invalidate Enable");
    mem_space = MakeCheck(cfi, 2025, "Memory Space Enable");
    io_space = MakeCheck(cfi, 2027, "I/O Space Enable");
    mem_base = MakeEdit(cfi, 2026);
    dram_base = MakeEdit(cfi, 2028);
    io_base = MakeEdit(cfi, 2029);
    fl->addWidget(perform_cfi, 0, 0, 1, 2);
    fl->addWidget(master, 1, 0, 1, 2);
    fl->addWidget(write_invalidate, 2, 0, 1, 2);
    fl->addWidget(mem_space, 3, 0, 1, 2);
    fl->addWidget(new QLabel("PCI Memory Base Address", cfi), 4, 0);
    fl->addWidget(mem_base, 4, 1);
    fl->addWidget(new QLabel("PCI DRAM Base Address", cfi), 5, 0);
    fl->addWidget(dram_base, 5, 1);
    fl->addWidget(io_space, 6, 0, 1, 2);
    fl->addWidget(new QLabel("PCI I/O Base Address", cfi), 7, 0);
    fl->addWidget(io_base, 7, 1);
    sl->addWidget(cfi, 1, 2);
    layout->addWidget(space);

    auto* registers = new QGroupBox("Registers", this);
    auto* rl = new QGridLayout(registers);
    const char* names[6] = {"CSR_BASE_ADDR_MASK", "DRAM_BASE_ADDR_MASK", "PCI_MEM_BAR",
                            "PCI_DRAM_BAR",       "PCI_IO_BAR",          "PCI_CMD_STAT"};
    // Names go in columns 0 and 2, their values in columns 1 and 3: PCI_IO_BAR, i = 4, lands in
    // row 1, column 2, with its value in column 3. ShowWords must list its values in this same
    // order.
    for (int i = 0; i < 6; ++i) {
        rl->addWidget(new QLabel(names[i], registers), i % 3, (i / 3) * 2);
        words[static_cast<size_t>(i)] = MakeLabel(registers, 2031 + i, "");
        rl->addWidget(words[static_cast<size_t>(i)], i % 3, (i / 3) * 2 + 1);
    }
    layout->addWidget(registers);
    layout->addWidget(new QLabel("Note: I/O Space Window Size is 128 bytes.", this));
    layout->addWidget(new QLabel("(*) Initialization is not done if Corvex Core Model is enabled.", this));

    // Wraps a check box's effect in what they all share: nothing happens without a record, and a
    // user's change ends the link to the chosen template. The signal is clicked, not toggled, so
    // Refresh can set the boxes without coming through here.
    auto on = [this](QCheckBox* box, auto&& effect) {
        connect(box, &QCheckBox::clicked, this, [this, effect] {
            if (!record_)
                return;
            effect();
            ClearTemplateChoice();
        });
    };
    // Enable reads the boxes and not the record, so it can run before the setter; ShowWords reads
    // the record and has to come after it.
    auto mem_click = [this] {
        Enable();
        record_->SetEnableMemSpace(mem_space->isChecked());
        ShowWords();
    };
    auto io_click = [this] {
        Enable();
        record_->SetEnableIoSpace(io_space->isChecked());
        ShowWords();
    };
    // The memory and I/O space boxes are sent to the record again once the new perform_cfi value
    // is in place. A click on init_space runs this same chain after setting its own field.
    auto cfi_click = [this, mem_click, io_click] {
        Enable();
        record_->SetPerformCfi(perform_cfi->isChecked());
        mem_click();
        io_click();
    };
    on(init_space, [this, cfi_click] {
        record_->SetInitConfigSpace(init_space->isChecked());
        cfi_click();
    });
    on(perform_cfi, cfi_click);
    on(mem_space, mem_click);
    on(io_space, io_click);
    on(master, [this] {
        record_->SetEnableMaster(master->isChecked());
        ShowWords();
    });
    on(write_invalidate, [this] {
        record_->SetEnableMasterWriteInvalidate(write_invalidate->isChecked());
        ShowWords();
    });
    on(arbiter, [this] { record_->SetEnablePciBusArbiter(arbiter->isChecked()); });
    on(central_function, [this] { record_->SetEnablePciCentralFunction(central_function->isChecked()); });
    for (int i = 0; i < 11; ++i)
        connect(memory_windows[static_cast<size_t>(i)], &QRadioButton::clicked, this, [this, i] {
            if (!record_)
                return;
            record_->SetMemoryWindowIndex(i);
            ShowWords();
            ClearTemplateChoice();
        });
    for (int i = 0; i < 12; ++i)
        connect(dram_windows[static_cast<size_t>(i)], &QRadioButton::clicked, this, [this, i] {
            if (!record_)
                return;
            record_->SetDramWindowIndex(i);
            ShowWords();
            ClearTemplateChoice();
        });
    connect(mem_base, &QLineEdit::editingFinished, this,
            [this] { OnAddressEdited(mem_base, &CPciConfigInfo::SetMemBaseAddr); });
    connect(dram_base, &QLineEdit::editingFinished, this,
            [this] { OnAddressEdited(dram_base, &CPciConfigInfo::SetDramBaseAddr); });
    connect(io_base, &QLineEdit::editingFinished, this,
            [this] { OnAddressEdited(io_base, &CPciConfigInfo::SetIoBaseAddr); });
    connect(chip_list, &QComboBox::activated, this, [this](int i) { ChooseChip(i); });
    // The first callback tells the helper whether a record is held; the load, save and delete
    // callbacks use record_ without testing it themselves.
    ConnectTemplateList(this, templates, save, remove,
                        {[this] { return record_ != nullptr; },
                         [this](const std::string& n) { record_->LoadTemplate(n); },
                         [this](const std::string& n) { record_->SaveTemplate(n); },
                         [this](const std::string& n) { record_->DeleteTemplate(n); }, [this] { Refresh(); },
                         [this] { Refresh(); }});
}

void CPCIConfigPage::OnSetActive()
{
    // Done at the first activation and not repeated, so editable_ keeps the debugging state found
    // then, while the chip list below is filled anew each time.
    if (!created_) {
        created_ = true;
        FillTemplateList(templates, kPciTemplateType);
        editable_ = !sheet_.Context().debugging;
    }
    sheet_.PageActivated(this);
    ChooseChip(FillChipList(chip_list, sheet_.Configs(), RememberedChip()));
}

// record_ points into the sheet's configuration of that chip, so edits land there at once and the
// pointer is good only while that object stays in place. If TakeChip yields null, the page keeps
// the record it had. The remove button needs both a named template and an editable page.
void CPCIConfigPage::ChooseChip(int index)
{
    CChipConfigInfo* chip = TakeChip(sheet_.Configs(), index, RememberedChip());
    if (!chip)
        return;
    record_ = &chip->pci;
    ShowTemplateName(templates, record_->template_name);
    remove->setEnabled(!record_->template_name.empty() && editable_);
    Refresh();
}

// Needs a chip to have been chosen, as record_ is used unchecked. Setting the widgets from code
// raises no clicked or editingFinished signal, so filling the page does not count as a user's
// edit.
void CPCIConfigPage::Refresh()
{
    const CPciConfigInfo& p = *record_;
    const std::pair<QCheckBox*, bool> boxes[] = {{central_function, p.enable_pci_central_function},
                                                 {arbiter, p.enable_pci_bus_arbiter},
                                                 {init_space, p.init_config_space},
                                                 {perform_cfi, p.perform_cfi},
                                                 {master, p.enable_master},
                                                 {write_invalidate, p.enable_master_write_invalidate},
                                                 {mem_space, p.enable_mem_space},
                                                 {io_space, p.enable_io_space}};
    for (auto [box, on] : boxes)
        box->setChecked(on);
    CheckWindow(memory_windows, p.memory_window_index);
    CheckWindow(dram_windows, p.dram_window_index);
    mem_base->setText(QString::fromStdString(FormatWord(p.mem_base_addr)));
    dram_base->setText(QString::fromStdString(FormatWord(p.dram_base_addr)));
    io_base->setText(QString::fromStdString(FormatWord(p.io_base_addr)));
    ShowWords();
    Enable();
}

void CPCIConfigPage::ShowWords()
{
    const CPciConfigInfo& p = *record_;
    const uint32_t values[6] = {p.csr_base_addr_mask, p.dram_base_addr_mask, p.pci_mem_bar,
                                p.pci_dram_bar,       p.pci_io_bar,          p.pci_cmd_stat};
    for (size_t i = 0; i < 6; ++i)
        words[i]->setText(QString::fromStdString(FormatWord(values[i])));
}

// Takes its answers from the boxes as they stand on screen, so Refresh has to set them before
// calling it. The remove button is left out because it depends on the template name, not on the
// boxes.
void CPCIConfigPage::Enable()
{
    const PciPageEnabling e = PciEnabling(editable_, init_space->isChecked(), perform_cfi->isChecked(),
                                          mem_space->isChecked(), io_space->isChecked());
    EnableAll({arbiter, central_function}, e.cfn_boxes);
    for (QRadioButton* r : memory_windows)
        r->setEnabled(e.windows_and_cfi);
    for (QRadioButton* r : dram_windows)
        r->setEnabled(e.windows_and_cfi);
    perform_cfi->setEnabled(e.windows_and_cfi);
    EnableAll({master, write_invalidate, mem_space, io_space}, e.command_boxes);
    io_base->setEnabled(e.io_base);
    EnableAll({mem_base, dram_base}, e.mem_and_dram_base);
    EnableAll({templates, save, template_label}, e.templates);
}

// After a change by hand the template's name no longer describes the record, so it is dropped from
// the list and the record alike. Coming back to this chip then shows no template and leaves remove
// disabled.
void CPCIConfigPage::ClearTemplateChoice()
{
    templates->setCurrentIndex(-1);
    record_->SetTemplateName("");
    remove->setEnabled(false);
}

void CPCIConfigPage::OnAddressEdited(QLineEdit* edit, void (CPciConfigInfo::*set)(uint32_t))
{
    if (!record_)
        return;
    // Only a changed text is an edit: passing through the field keeps the
    // template that was chosen.
    const bool typed = edit->isModified();
    const uint32_t value = ParseHexAddress(edit->text().toStdString());
    // The text is put in FormatWord's form even if nothing was typed. setText resets the modified
    // flag, which is why typed is read first; it also means that pressing Return and then leaving
    // the field counts as one edit, not two.
    edit->setText(QString::fromStdString(FormatWord(value)));
    if (!typed)
        return;
    (record_->*set)(value);
    ShowWords();
    ClearTemplateChoice();
}
