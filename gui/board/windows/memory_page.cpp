/*
 * Shows one chip's SRAM, SDRAM, boot ROM and slow port settings and edits them in the sheet's own
 * copies. shown_ points at the record of the chosen chip, and nothing is edited while it is null.
 * A user action calls a setter on that record and then WriteTexts, which shows the resulting
 * register words; ShowRecords sets the controls from the record. OnSetActive must settle whether
 * CRC is allowed before it chooses a chip, since choosing applies that rule to the record. The
 * Advanced buttons open dialogs over the same record.
 */
#include "gui/board/windows/memory_page.h"

#include "gui/board/config/field_rules.h"
#include "gui/board/config/page_rules.h"
#include "gui/board/windows/config_widgets.h"
#include "gui/board/windows/sdram_dialog.h"
#include "gui/board/windows/sram_dialogs.h"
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
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// The chip the page showed last, for the program run.
const CChip*& RememberedChip()
{
    // Held outside the page, so a page made later in the same run starts on the same chip.
    // Returning a reference lets TakeChip replace the pointer, which is null until a chip has been
    // taken.
    static const CChip* chip = nullptr;
    return chip;
}

// A read-only number edit with its up-down control: the edit takes the
// up-down's position.
QSpinBox* MakeUpDown(QWidget* parent, int edit_id, int updown_id, int min, int max)
{
    auto* spin = Named(new QSpinBox(parent), updown_id);
    spin->setRange(min, max);
    // QSpinBox makes its own line edit, so the edit's id is put on that child. Read-only stops
    // typing, while the arrows still step the value between min and max.
    spin->findChild<QLineEdit*>()->setObjectName(QString::number(edit_id));
    spin->findChild<QLineEdit*>()->setReadOnly(true);
    return spin;
}

}  // namespace

CMemoryConfigPage::CMemoryConfigPage(CSystemConfigSheet& sheet) : CPropertyPage("Memory"), sheet_(sheet)
{
    setObjectName("176");
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Select a chip:", this));
    chip_list = MakeList(this, 1616);
    top->addWidget(chip_list, 1);
    layout->addLayout(top);
    auto* columns = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    columns->addLayout(left);
    columns->addLayout(right);
    layout->addLayout(columns);

    // Labels made here join boxes_ and follow editable_. The two size texts use MakeLabel
    // directly, because EnableControls ties them to the stricter size rule.
    auto label = [this](QWidget* parent, int id, const char* text) {
        QLabel* l = MakeLabel(parent, id, text);
        boxes_.push_back(l);
        return l;
    };
    // The inner group boxes go with their buttons; the outer ones hold
    // controls that stay enabled (the Advanced buttons), so only their
    // labels follow.
    auto group = [this](QWidget* parent, int id, const char* title, bool inner = true) {
        QGroupBox* g = MakeGroup(parent, id, title);
        if (inner)
            boxes_.push_back(g);
        return g;
    };

    // SDRAM
    QGroupBox* sdram = group(this, 1731, "SDRAM", false);
    auto* sd = new QGridLayout(sdram);
    sd->addWidget(label(sdram, 1725, "Size (in MB)"), 0, 0);
    sdram_size = MakeUpDown(sdram, 1092, 1093, 4, 256);
    sd->addWidget(sdram_size, 0, 1);
    QGroupBox* endian = group(sdram, 14237, "");
    auto* en = new QHBoxLayout(endian);
    little = MakeRadio(endian, 1975, "Little endian");
    big = MakeRadio(endian, 1976, "Big endian");
    en->addWidget(little);
    en->addWidget(big);
    sd->addWidget(endian, 1, 0, 1, 2);
    crc = MakeCheck(sdram, 14236, "Enable CRC");
    sd->addWidget(crc, 2, 0, 1, 2);
    sd->addWidget(label(sdram, 1726, "Select a template of settings:"), 3, 0, 1, 2);
    sdram_templates = MakeList(sdram, 1525);
    sdram_advanced = MakeButton(sdram, 1526, "Advanced...");
    sd->addWidget(sdram_templates, 4, 0);
    sd->addWidget(sdram_advanced, 4, 1);
    left->addWidget(sdram);

    // SRAM
    QGroupBox* sram = group(this, 1732, "SRAM", false);
    auto* sr = new QGridLayout(sram);
    sr->addWidget(label(sram, 1730, "Configuration"), 0, 0);
    QGroupBox* sram_sizes = group(sram, 1735, "Size");
    auto* ss = new QVBoxLayout(sram_sizes);
    sram_1m = MakeRadio(sram_sizes, 1501, "1MB banks");
    sram_512k = MakeRadio(sram_sizes, 1502, "512 KB banks");
    sram_256k = MakeRadio(sram_sizes, 1503, "256KB banks");
    sram_128k = MakeRadio(sram_sizes, 1504, "128KB banks");
    for (QRadioButton* r : {sram_1m, sram_512k, sram_256k, sram_128k})
        ss->addWidget(r);
    sr->addWidget(sram_sizes, 1, 0, 3, 1);
    sr->addWidget(label(sram, 1516, "Number of banks:"), 1, 1);
    sram_banks = MakeUpDown(sram, 1693, 1694, 1, 8);
    sr->addWidget(sram_banks, 1, 2);
    sram_size_text = MakeLabel(sram, 1691, "");
    sr->addWidget(sram_size_text, 2, 1, 1, 2);
    QGroupBox* pipe = group(sram, 1737, "Pipe delay");
    auto* pd = new QVBoxLayout(pipe);
    flowthrough = MakeRadio(pipe, 1492, "Flowthrough (2 cycles)");
    pipeline = MakeRadio(pipe, 1493, "Pipeline (3 cycles)");
    pd->addWidget(flowthrough);
    pd->addWidget(pipeline);
    sr->addWidget(pipe, 4, 0, 1, 3);
    bank_wait = MakeCheck(sram, 1494, "Bank switch wait enable");
    sr->addWidget(bank_wait, 5, 0, 1, 3);
    left->addWidget(sram);

    // Boot ROM
    QGroupBox* boot = group(this, 1733, "Boot ROM", false);
    auto* br = new QGridLayout(boot);
    br->addWidget(label(boot, 1729, "Configuration"), 0, 0);
    QGroupBox* boot_sizes = group(boot, 1736, "Size");
    auto* bs = new QVBoxLayout(boot_sizes);
    boot_2m = MakeRadio(boot_sizes, 1514, "2MB banks");
    boot_1m = MakeRadio(boot_sizes, 1513, "1MB banks");
    boot_512k = MakeRadio(boot_sizes, 1515, "512 KB banks");
    for (QRadioButton* r : {boot_2m, boot_1m, boot_512k})
        bs->addWidget(r);
    br->addWidget(boot_sizes, 1, 0, 3, 1);
    br->addWidget(label(boot, 1517, "Number of banks:"), 1, 1);
    boot_banks = MakeUpDown(boot, 1695, 1696, 1, 4);
    br->addWidget(boot_banks, 1, 2);
    boot_size_text = MakeLabel(boot, 1692, "");
    br->addWidget(boot_size_text, 2, 1, 1, 2);
    br->addWidget(label(boot, 1727, "Select a template of settings:"), 4, 0, 1, 3);
    boot_templates = MakeList(boot, 1527);
    boot_advanced = MakeButton(boot, 1529, "Advanced...");
    br->addWidget(boot_templates, 5, 0, 1, 2);
    br->addWidget(boot_advanced, 5, 2);
    right->addWidget(boot);

    // Slow port
    QGroupBox* slow = group(this, 1734, "Slow Port", false);
    auto* sp = new QGridLayout(slow);
    sp->addWidget(label(slow, 1728, "Select a template of settings:"), 0, 0, 1, 2);
    slow_templates = MakeList(slow, 1528);
    slow_advanced = MakeButton(slow, 1530, "Advanced...");
    sp->addWidget(slow_templates, 1, 0);
    sp->addWidget(slow_advanced, 1, 1);
    right->addWidget(slow);

    // Registers
    auto* registers = new QGroupBox("Registers", this);
    auto* rg = new QGridLayout(registers);
    // Must keep the order of texts below: the loop takes id, caption and label member by one
    // index, and its count of 8 covers both lists.
    const std::pair<int, const char*> words[] = {
        {1533, "SRAM_CSR"},         {1534, "SRAM_SLOW_CONFIG"}, {1535, "SRAM_SLOWPORT_CONFIG"},
        {1536, "SRAM_BOOT_CONFIG"}, {1697, "SDRAM_CSR"},        {1537, "SDRAM_MEMCTL0"},
        {1538, "SDRAM_MEMCTL1"},    {1539, "SDRAM_MEMINIT"}};
    QLabel** texts[] = {&sram_csr,  &slow_config, &slowport_config, &boot_config,
                        &sdram_csr, &memctl0,     &memctl1,         &meminit};
    // Four rows with two pairs of columns: entry 5, SDRAM_MEMCTL0, gets row 5 % 4 = 1, its name in
    // column (5 / 4) * 2 = 2 and its value in column 3.
    for (int i = 0; i < 8; ++i) {
        rg->addWidget(new QLabel(words[i].second, registers), i % 4, (i / 4) * 2);
        *texts[i] = MakeLabel(registers, words[i].first, "");
        rg->addWidget(*texts[i], i % 4, (i / 4) * 2 + 1);
    }
    right->addWidget(registers);
    right->addStretch(1);

    // The user's actions; filling the controls sends none of these.
    auto sram_record = [this]() -> CSramConfigInfo* { return shown_ ? &shown_->sram : nullptr; };
    auto sdram_record = [this]() -> CSdramConfigInfo* { return shown_ ? &shown_->sdram : nullptr; };
    // Wraps an action in the null check and the refresh of the texts. This check is why the
    // actions use the record pointers without testing them; a handler connected without act must
    // do both itself, as those of the bank counts do.
    auto act = [this](auto&& f) {
        return [this, f] {
            if (!shown_)
                return;
            f();
            WriteTexts();
        };
    };
    // The code is the bank size in units of 128 KB, so 1 MB gives 1024 / 128 = 8. Each lambda
    // copies its code, since it outlives the loop.
    const std::pair<QRadioButton*, int> sram_codes[] = {
        {sram_128k, 1}, {sram_256k, 2}, {sram_512k, 4}, {sram_1m, 8}};
    for (const auto& [radio, code_] : sram_codes)
        connect(radio, &QRadioButton::clicked, this,
                act([=, code = code_] { sram_record()->SetSramBankSizeCode(code); }));
    // Here the unit is 512 KB, so 2 MB gives 2048 / 512 = 4.
    const std::pair<QRadioButton*, int> boot_codes[] = {{boot_512k, 1}, {boot_1m, 2}, {boot_2m, 4}};
    for (const auto& [radio, code_] : boot_codes)
        connect(radio, &QRadioButton::clicked, this,
                act([=, code = code_] { sram_record()->SetBootRomSizeCode(code); }));
    // valueChanged also comes from setValue in code, so a count the record already holds is
    // ignored.
    connect(sram_banks, &QSpinBox::valueChanged, this, [=, this](int n) {
        if (!shown_ || n == shown_->sram.num_sram_banks)
            return;
        shown_->sram.SetNumSramBanks(n);
        WriteTexts();
    });
    connect(boot_banks, &QSpinBox::valueChanged, this, [=, this](int n) {
        if (!shown_ || n == shown_->sram.num_boot_rom_banks)
            return;
        shown_->sram.SetNumBootRomBanks(n);
        WriteTexts();
    });
    // Has no comparison, unlike the bank counts: ShowRecords blocks the spin box's signals while
    // filling it, and that alone keeps a mere display from calling SetSdramUnits.
    connect(sdram_size, &QSpinBox::valueChanged, this,
            act([=, this] { sdram_record()->SetSdramUnits(sdram_size->value()); }));
    connect(flowthrough, &QRadioButton::clicked, this, act([=, this] { sram_record()->SetFlowthrough(); }));
    connect(pipeline, &QRadioButton::clicked, this, act([=, this] { sram_record()->SetPipeline(); }));
    connect(bank_wait, &QCheckBox::clicked, this,
            act([=, this] { sram_record()->SetBankSwitchWait(bank_wait->isChecked()); }));
    connect(big, &QRadioButton::clicked, this, act([=, this] { sdram_record()->SetEndianMode(1); }));
    connect(little, &QRadioButton::clicked, this, act([=, this] { sdram_record()->SetEndianMode(0); }));
    connect(crc, &QCheckBox::clicked, this,
            act([=, this] { sdram_record()->SetCrcEnable(crc->isChecked()); }));
    // activated comes only from a choice by the user, so refilling the list or selecting a name
    // from code loads no template.
    connect(sdram_templates, &QComboBox::activated, this,
            act([=, this] { sdram_record()->LoadTemplate(ChosenText(sdram_templates)); }));
    connect(slow_templates, &QComboBox::activated, this,
            act([=, this] { sram_record()->LoadSlowPortTemplate(ChosenText(slow_templates)); }));
    connect(boot_templates, &QComboBox::activated, this,
            act([=, this] { sram_record()->LoadBootRomTemplate(ChosenText(boot_templates)); }));
    connect(chip_list, &QComboBox::activated, this, [this](int index) { ChooseChip(index); });
    connect(sdram_advanced, &QPushButton::clicked, this, [this] { OnSdramAdvanced(); });
    connect(boot_advanced, &QPushButton::clicked, this, [this] { OnSramAdvanced(true); });
    connect(slow_advanced, &QPushButton::clicked, this, [this] { OnSramAdvanced(false); });
}

// Runs once, at the first activation. The context flags are copied here, and a later activation
// does not read them again.
void CMemoryConfigPage::Create()
{
    FillTemplateList(sdram_templates, kSdramTemplateType);
    FillTemplateList(slow_templates, kSlowPortTemplateType);
    FillTemplateList(boot_templates, kBootRomTemplateType);
    editable_ = !sheet_.Context().debugging;
    sizes_editable_ = !sheet_.Context().session_started;
    crc->setVisible(sheet_.Context().chip_type5);
}

void CMemoryConfigPage::OnSetActive()
{
    if (!created_) {
        created_ = true;
        Create();
        EnableControls();
    }
    sheet_.PageActivated(this);
    // The previous answer goes in as well, so the result can depend on earlier activations. This
    // comes before ChooseChip, which turns CRC off in the record when it is not allowed.
    crc_allowed_ = CrcAllowedAfter(sheet_.ChipType(), crc_allowed_);
    const int index = FillChipList(chip_list, sheet_.Configs(), RememberedChip());
    // Dropped first because ChooseChip leaves shown_ alone when it finds no chip. With an empty
    // list the index is -1, and without this line the page would go on editing the record from the
    // last activation.
    shown_ = nullptr;
    ChooseChip(index);
    EnableControls();
    ShowRecords();
    WriteTexts();
}

void CMemoryConfigPage::ChooseChip(int index)
{
    // The pointer leads into the sheet's vector, so it holds only while that vector keeps its
    // elements in place; OnSetActive therefore takes it afresh each time.
    CChipConfigInfo* chip = TakeChip(sheet_.Configs(), index, RememberedChip());
    if (!chip)
        return;
    shown_ = chip;
    // Changes the record and not just the display, and does so before WriteTexts so that the
    // SDRAM_CSR text is taken from the changed record.
    if (!crc_allowed_)
        shown_->sdram.SetCrcEnable(false);
    ShowRecords();
    WriteTexts();
}

void CMemoryConfigPage::EnableControls()
{
    // Sizes and bank counts follow the stricter rule. With a session started but no debugging
    // active, e is true and s is false: templates, endianness and pipe delay can be changed, sizes
    // cannot.
    const bool e = editable_, s = editable_ && sizes_editable_;
    for (QWidget* w : boxes_)
        w->setEnabled(e);
    EnableAll(
        {flowthrough, pipeline, bank_wait, little, big, sdram_templates, boot_templates, slow_templates}, e);
    EnableAll({sdram_size, sram_banks, boot_banks, sram_size_text, boot_size_text, sram_1m, sram_512k,
               sram_256k, sram_128k, boot_2m, boot_1m, boot_512k},
              s);
    crc->setEnabled(e && crc_allowed_);
}

void CMemoryConfigPage::ShowRecords()
{
    if (!shown_)
        return;
    const CSramConfigInfo& sram = shown_->sram;
    const CSdramConfigInfo& sdram = shown_->sdram;
    ShowTemplateName(sdram_templates, sdram.template_name);
    ShowTemplateName(slow_templates, sram.slow_port_template_name);
    ShowTemplateName(boot_templates, sram.boot_rom_template_name);
    // Bit 0x4 is CRC and bit 0x2 big endian: an SDRAM_CSR of 0x6 checks the CRC box, if allowed,
    // and gives index 1, big.
    crc->setChecked(crc_allowed_ && (sdram.sdram_csr & 0x4) != 0);
    CheckRadio({little, big}, (sdram.sdram_csr & 0x2) ? 1 : 0);
    // A set bit 0x10000 in SRAM_CSR means flowthrough, hence index 0 when set and 1 when clear.
    // With 0x18000 the page shows flowthrough and, from bit 0x8000, a checked bank switch wait.
    CheckRadio({flowthrough, pipeline}, (sram.sram_csr & 0x10000) ? 0 : 1);
    bank_wait->setChecked((sram.sram_csr & 0x8000) != 0);
    // The radios run from the smallest size up and must match the order of the code table, since
    // the position found there is used as the position in this list.
    CheckRadio({sram_128k, sram_256k, sram_512k, sram_1m},
               SizeButtonOfCode(kSramSizeCodes.data(), 4, sram.GetSramBankSizeCode()));
    CheckRadio({boot_512k, boot_1m, boot_2m},
               SizeButtonOfCode(kBootRomSizeCodes.data(), 3, sram.GetBootRomSizeCode()));
    for (auto [spin, value] :
         {std::pair{sram_banks, sram.num_sram_banks}, std::pair{boot_banks, sram.num_boot_rom_banks},
          std::pair{sdram_size, sdram.sdram_units}}) {
        // Each blocker lasts for one pass of the loop. setValue limits the number to the spin
        // box's range, so a stored SDRAM size of 512 would show as 256; with the signals blocked
        // the record keeps 512.
        QSignalBlocker quiet(spin);
        spin->setValue(value);
    }
}

// Writes labels only and leaves the controls alone, so a control's own handler can call it without
// setting off another change.
void CMemoryConfigPage::WriteTexts()
{
    if (!shown_)
        return;
    const CSramConfigInfo& sram = shown_->sram;
    const CSdramConfigInfo& sdram = shown_->sdram;
    const std::pair<QLabel*, uint32_t> words[] = {{sram_csr, sram.sram_csr},
                                                  {slow_config, sram.slow_config},
                                                  {slowport_config, sram.slowport_config},
                                                  {boot_config, sram.boot_config},
                                                  {sdram_csr, sdram.sdram_csr},
                                                  {memctl0, sdram.sdram_memctl0},
                                                  {memctl1, sdram.sdram_memctl1},
                                                  {meminit, sdram.sdram_meminit}};
    for (auto [text, word] : words)
        text->setText(QString::fromStdString(FormatWord(word)));
    sram_size_text->setText(QString::fromStdString(SizeText(sram.GetSramSize())));
    boot_size_text->setText(QString::fromStdString(SizeText(sram.GetBootRomSize())));
}

// FillTemplateList empties the list first, so the name the record keeps has to be chosen again; a
// name no longer stored leaves none chosen.
void CMemoryConfigPage::RefillTemplates(QComboBox* list, const char* type, const std::string& name)
{
    FillTemplateList(list, type);
    ShowTemplateName(list, name);
}

void CMemoryConfigPage::OnSdramAdvanced()
{
    if (!shown_)
        return;
    CSdramConfigDlg dlg(shown_->sdram, sheet_.Context(), this);
    const bool ok = dlg.exec() == QDialog::Accepted;
    if (ok)
        shown_->sdram = dlg.Record();
    // Done after Cancel as well, so that templates saved or deleted while the dialog was open are
    // reflected in the list.
    RefillTemplates(sdram_templates, kSdramTemplateType, shown_->sdram.template_name);
    if (ok)
        WriteTexts();
}

void CMemoryConfigPage::OnSramAdvanced(bool boot_rom)
{
    if (!shown_)
        return;
    bool ok;
    // Boot ROM and slow port settings live in the one SRAM record, so an accepted dialog replaces
    // all of it, bank counts included. Each branch refills only the list of its own template type.
    if (boot_rom) {
        CBootRomConfigDlg dlg(shown_->sram, sheet_.Context(), this);
        ok = dlg.exec() == QDialog::Accepted;
        if (ok)
            shown_->sram = dlg.Record();
        RefillTemplates(boot_templates, kBootRomTemplateType, shown_->sram.boot_rom_template_name);
    } else {
        CSlowPortConfigDlg dlg(shown_->sram, sheet_.Context(), this);
        ok = dlg.exec() == QDialog::Accepted;
        if (ok)
            shown_->sram = dlg.Record();
        RefillTemplates(slow_templates, kSlowPortTemplateType, shown_->sram.slow_port_template_name);
    }
    if (ok)
        WriteTexts();
}
