/*
 * Runs two dialogs from one class: a static Layout table supplies the ids, texts, field positions
 * and setters, and CSramFieldsDlg builds the controls from it. Edits go through OnFieldEdited() to
 * Store(), which parses the text, calls the field's setter on the dialog's own record and
 * refreshes the two register words. Picking a template takes the other direction, changing the
 * record and then reloading the edits with ShowFields(). Editing a field by hand drops the
 * template name, because the values may no longer match it.
 */
#include "gui/board/windows/sram_dialogs.h"

#include "gui/board/config/field_rules.h"
#include "gui/shell/controls/dialog_buttons.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using R = CSramConfigInfo;

// Each field's shift must equal the low end of its bit range: "23:16" goes with 16. The entries
// follow the member order of Layout and Field, so a swapped id or shift would still compile.
const CSramFieldsDlg::Layout kBootRom = {
    174,
    "Boot ROM Configuration",
    true,
    1523,
    1524,
    1738,
    1499,
    "SRAM_BOOT_CONFIG",
    &R::boot_config,
    {{{1490, 0, "15:8", "BCC", "Cycle count (0-255)", 8, &R::SetBcc},
      {1484, 1, "31:24", "BRWA", "Read/write assert (0-255)", 24, &R::SetBrwa},
      {1485, 1, "23:16", "BCEA", "SLOW_EN# assert (0-255)", 16, &R::SetBcea},
      {1486, 1, "15:8", "BRWD", "Read/write deassert (0-255)", 8, &R::SetBrwd},
      {1487, 1, "7:0", "BCED", "SLOW_EN# deassert (0-255)", 0, &R::SetBced}}}};

// The cycle count here is the low byte of the same slow_config word whose bits 15:8 the boot-ROM
// table edits.
const CSramFieldsDlg::Layout kSlowPort = {
    175,
    "Slow Port Configuration",
    false,
    1521,
    1522,
    1739,
    1500,
    "SRAM_SLOWPORT_CONFIG",
    &R::slowport_config,
    {{{1489, 0, "7:0", "SCC", "Cycle count (0-255)", 0, &R::SetScc},
      {1464, 1, "31:24", "SRWA", "Read/write assert (0-255)", 24, &R::SetSrwa},
      {1465, 1, "23:16", "SCEA", "SLOW_EN#/MCE# assert (0-255)", 16, &R::SetScea},
      {1466, 1, "15:8", "SRWD", "Read/write deassert (0-255)", 8, &R::SetSrwd},
      {1467, 1, "7:0", "SCED", "SLOW_EN#/MCE# deassert (0-255)", 0, &R::SetSced}}}};

}  // namespace

// The record is copied, but the layout is kept by reference and must outlive the dialog, which the
// two static tables do.
CSramFieldsDlg::CSramFieldsDlg(const Layout& layout, const CSramConfigInfo& record,
                               const CConfigContext& context, QWidget* parent)
    : QDialog(parent), layout_(layout), record_(record), editable_(!context.debugging)
{
    setObjectName(QString::number(layout.dialog));
    setWindowTitle(layout.caption);
    auto* v = new QVBoxLayout(this);
    auto* prompt = new QLabel("Select a template or enter values into individual fields:", this);
    v->addWidget(prompt);
    auto* top = new QHBoxLayout;
    list_ = MakeList(this, layout.list);
    save_ = MakeButton(this, layout.save, "Save Template...");
    delete_ = MakeButton(this, layout.remove, "Delete Template");
    top->addWidget(list_, 1);
    top->addWidget(save_);
    top->addWidget(delete_);
    v->addLayout(top);

    auto* grid = new QGridLayout;
    const char* heads[] = {"Register", "Bits", "Name", "Value", "Description"};
    for (int c = 0; c < 5; ++c)
        grid->addWidget(new QLabel(heads[c], this), 0, c);
    // Collects the texts that are greyed out together when the dialog is opened while debugging.
    std::vector<QWidget*> labels = {prompt};
    slow_text_ = MakeLabel(this, 1498, "");
    own_text_ = MakeLabel(this, layout.own_word_text, "");
    int row = 1;
    // Lays out each register word as a heading row followed by its own fields. The index i remains
    // the field's place in the table, whichever row it lands on, so edits_, shown_ and the table
    // share one index.
    for (int word : {0, 1}) {
        auto* name = new QLabel(word == 0 ? "SRAM_SLOW_CONFIG" : layout.own_word_name, this);
        grid->addWidget(name, row, 0);
        grid->addWidget(word == 0 ? slow_text_ : own_text_, row, 1, 1, 2);
        labels.push_back(name);
        ++row;
        for (size_t i = 0; i < layout.fields.size(); ++i) {
            const Field& f = layout.fields[i];
            if (f.word != word)
                continue;
            auto* bits = new QLabel(f.bits, this);
            auto* fname = new QLabel(f.name, this);
            auto* description = new QLabel(f.description, this);
            edits_[i] = MakeEdit(this, f.id);
            grid->addWidget(bits, row, 1);
            grid->addWidget(fname, row, 2);
            grid->addWidget(edits_[i], row, 3);
            grid->addWidget(description, row, 4);
            labels.insert(labels.end(), {bits, fname, description});
            ++row;
            // The textEdited signal is not sent for setText(), so ShowFields() and the undo in
            // Store() do not come back through OnFieldEdited().
            connect(edits_[i], &QLineEdit::textEdited, this,
                    [this, i] { OnFieldEdited(static_cast<int>(i)); });
        }
    }
    v->addLayout(grid);
    v->addWidget(MakeOkCancel(this));

    // Must follow the loop above, which creates the edits and word labels this fills.
    ShowFields();
    FillTemplateList(list_, TemplateType());
    ShowTemplateName(list_, TemplateName());
    delete_->setEnabled(list_->currentIndex() >= 0 && editable_);
    if (!editable_) {
        for (QWidget* w : labels)
            w->setEnabled(false);
        for (QLineEdit* e : edits_)
            e->setEnabled(false);
        EnableAll({list_, save_}, false);
    }
    // The callbacks below choose between the boot-ROM and slow-port functions by this flag, and
    // act on record_, the dialog's copy.
    const bool boot = layout.boot_rom;
    ConnectTemplateList(this, list_, save_, delete_,
                        {[] { return true; },
                         [this, boot](const std::string& n) {
                             if (boot)
                                 record_.LoadBootRomTemplate(n);
                             else
                                 record_.LoadSlowPortTemplate(n);
                         },
                         [this, boot](const std::string& n) {
                             if (boot)
                                 record_.SaveBootRomTemplate(n);
                             else
                                 record_.SaveSlowPortTemplate(n);
                         },
                         [this, boot](const std::string& n) {
                             if (boot)
                                 record_.DeleteBootRomTemplate(n);
                             else
                                 record_.DeleteSlowPortTemplate(n);
                         },
                         [this] { ShowFields(); }, nullptr});
}

// Returns a reference into record_, so it follows the name that loading, saving or
// ForgetTemplate() leaves there.
std::string& CSramFieldsDlg::TemplateName()
{
    return layout_.boot_rom ? record_.boot_rom_template_name : record_.slow_port_template_name;
}

uint32_t CSramFieldsDlg::Word(int word) const
{
    return word == 0 ? record_.slow_config : record_.*layout_.own_word;
}

// Cuts one byte out of the field's word and shows it in decimal: 0x12345678 with shift 16 gives
// 0x34, shown as 52. The same text goes into shown_, so the first undo has something to return to.
void CSramFieldsDlg::ShowFields()
{
    for (size_t i = 0; i < edits_.size(); ++i) {
        const Field& f = layout_.fields[i];
        shown_[i] = std::to_string((Word(f.word) >> f.shift) & 0xFF);
        edits_[i]->setText(QString::fromStdString(shown_[i]));
    }
    ShowWords();
}

void CSramFieldsDlg::ShowWords()
{
    slow_text_->setText(QString::fromStdString(FormatWord(Word(0))));
    own_text_->setText(QString::fromStdString(FormatWord(Word(1))));
}

// Clears the name in the record, the list's selection and the delete button together, so that none
// of them still points to a template the fields may have left.
void CSramFieldsDlg::ForgetTemplate()
{
    if (layout_.boot_rom)
        record_.SetBootRomTemplateName("");
    else
        record_.SetSlowPortTemplateName("");
    list_->setCurrentIndex(-1);
    delete_->setEnabled(false);
}

// Every accepted change ends with the setter, the refreshed words and a forgotten template. A
// refused boot-ROM text reaches that end through the nested call.
void CSramFieldsDlg::Store(int index, const std::string& text)
{
    const Field& f = layout_.fields[static_cast<size_t>(index)];
    FieldValue v = ParseField(text, 8, layout_.boot_rom);
    if (v.refusal) {
        AskUser(LoadString(v.refusal), Buttons::Ok, BoxIcon::None);
        if (layout_.boot_rom) {
            // The edit goes back to its text before the change, which is a
            // change of its own.
            QLineEdit* edit = edits_[static_cast<size_t>(index)];
            edit->setText(QString::fromStdString(shown_[static_cast<size_t>(index)]));
            // The nested call does not repeat without end: shown_ holds a text made from a byte by
            // ShowFields() or one accepted earlier.
            Store(index, shown_[static_cast<size_t>(index)]);
            return;
        }
        // The edit keeps the refused text on screen while the field's byte in the record becomes
        // 0.
        v.value = 0;
    }
    shown_[static_cast<size_t>(index)] = text;
    (record_.*f.set)(static_cast<int>(v.value));
    ShowWords();
    ForgetTemplate();
}

void CSramFieldsDlg::OnFieldEdited(int index)
{
    // The at() call throws on an index outside the five fields, before Store() uses it unchecked.
    Store(index, edits_.at(static_cast<size_t>(index))->text().toStdString());
}

CBootRomConfigDlg::CBootRomConfigDlg(const CSramConfigInfo& record, const CConfigContext& context,
                                     QWidget* parent)
    : CSramFieldsDlg(kBootRom, record, context, parent)
{
}

CSlowPortConfigDlg::CSlowPortConfigDlg(const CSramConfigInfo& record, const CConfigContext& context,
                                       QWidget* parent)
    : CSramFieldsDlg(kSlowPort, record, context, parent)
{
}
