/*
 * Builds a form from the SdramFields table and keeps it in step with record_, the dialog's own
 * copy. Fields, controls and code labels share one index, which the handlers receive to find the
 * table row and the widget. An edit writes the field's code into the record, then redraws the
 * codes and register words from it, then drops the template name. Loading a template goes the
 * other way, from the record into the controls through ShowValues.
 */
#include "gui/board/windows/sdram_dialog.h"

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

CSdramConfigDlg::CSdramConfigDlg(const CSdramConfigInfo& record, const CConfigContext& context,
                                 QWidget* parent)
    : QDialog(parent), record_(record), editable_(!context.debugging)
{
    setObjectName("177");
    setWindowTitle("SDRAM Configuration");
    auto* v = new QVBoxLayout(this);
    auto* prompt = MakeLabel(this, 1849, "Select a template or enter values into individual fields:");
    v->addWidget(prompt);
    auto* top = new QHBoxLayout;
    list_ = MakeList(this, 1525);
    save_ = MakeButton(this, 1531, "Save Template...");
    delete_ = MakeButton(this, 1740, "Delete Template");
    top->addWidget(list_, 1);
    top->addWidget(save_);
    top->addWidget(delete_);
    v->addLayout(top);

    auto* grid = new QGridLayout;
    const char* heads[] = {"Register", "Bits", "Name", "Value", "", "Description"};
    for (int c = 0; c < 6; ++c)
        grid->addWidget(new QLabel(heads[c], this), 0, c);
    std::vector<QWidget*> labels = {prompt};
    // Three ids allow at most three table rows with a register name, and ShowCodes writes three
    // word labels, so the table has to name exactly three registers.
    const int word_ids[3] = {1495, 1496, 1497};
    const auto& fields = SdramFields();
    int row = 1, word = -1;
    for (size_t i = 0; i < fields.size(); ++i) {
        const SdramField& f = fields[i];
        // A non-empty register name marks the first field of a new register; the rows after it
        // belong to the same one. The counter starts at -1, so the first register takes id 1495.
        if (*f.reg) {
            ++word;
            auto* reg = new QLabel(f.reg, this);
            words_.push_back(MakeLabel(this, word_ids[word], ""));
            grid->addWidget(reg, row, 0);
            // The word sits one row down, beside the register's second field, so a register needs
            // at least two fields to keep it off the next one's name.
            grid->addWidget(words_.back(), row + 1, 0);
            labels.push_back(reg);
        }
        auto* bits = new QLabel(f.bits, this);
        auto* name = new QLabel(f.name, this);
        auto* description = new QLabel(f.description, this);
        labels.insert(labels.end(), {bits, name, description});
        QWidget* control = nullptr;
        if (f.kind == SdramField::kEdit) {
            auto* edit = MakeEdit(this, f.control);
            connect(edit, &QLineEdit::textEdited, this, [this, i] { OnEditChanged(static_cast<int>(i)); });
            control = edit;
        } else {
            auto* box = MakeList(this, f.control);
            // Shows the number but carries the code as item data, which OnListChosen stores
            // without a second lookup.
            for (size_t n = 0; n < f.numbers.size(); ++n)
                box->addItem(QString::number(f.numbers[n]), SdramCodeOfIndex(f, static_cast<int>(n)));
            connect(box, &QComboBox::activated, this, [this, i] { OnListChosen(static_cast<int>(i)); });
            control = box;
        }
        controls_.push_back(control);
        codes_.push_back(MakeLabel(this, f.code_text, ""));
        codes_.back()->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(bits, row, 1);
        grid->addWidget(name, row, 2);
        grid->addWidget(control, row, 3);
        grid->addWidget(codes_.back(), row, 4);
        grid->addWidget(description, row, 5);
        ++row;
    }
    v->addLayout(grid);
    v->addWidget(MakeOkCancel(this));

    // Comes before ShowValues, which selects the record's template in this list.
    FillTemplateList(list_, kSdramTemplateType);
    ShowValues();
    ShowCodes();
    if (!editable_) {
        for (QWidget* w : labels)
            w->setEnabled(false);
        for (QWidget* c : controls_)
            c->setEnabled(false);
        // The delete button is absent here because ShowValues has already turned it off when
        // editable_ is false.
        EnableAll({list_, save_}, false);
    }
    ConnectTemplateList(this, list_, save_, delete_,
                        {[] { return true; }, [this](const std::string& n) { record_.LoadTemplate(n); },
                         [this](const std::string& n) { record_.SaveTemplate(n); },
                         [this](const std::string& n) { record_.DeleteTemplate(n); },
                         [this] {
                             ShowValues();
                             ShowCodes();
                         },
                         nullptr});
}

// Neither setText nor setCurrentIndex emits the signals connected to the fields, so loading values
// does not count as an edit and the template name survives.
void CSdramConfigDlg::ShowValues()
{
    const auto& fields = SdramFields();
    for (size_t i = 0; i < fields.size(); ++i) {
        const int code = SdramFieldCode(fields[i], record_);
        if (auto* edit = dynamic_cast<QLineEdit*>(controls_[i]))
            edit->setText(QString::number(code));
        else
            static_cast<QComboBox*>(controls_[i])->setCurrentIndex(SdramListIndex(fields[i], code));
    }
    ShowTemplateName(list_, record_.template_name);
    // Reads the list's selection, so ShowTemplateName has to run first.
    delete_->setEnabled(list_->currentIndex() >= 0 && editable_);
}

void CSdramConfigDlg::ShowCodes()
{
    words_[0]->setText(QString::fromStdString(FormatWord(record_.sdram_memctl0)));
    words_[1]->setText(QString::fromStdString(FormatWord(record_.sdram_memctl1)));
    words_[2]->setText(QString::fromStdString(FormatWord(record_.sdram_meminit)));
    const auto& fields = SdramFields();
    for (size_t i = 0; i < fields.size(); ++i)
        codes_[i]->setText(QString::number(SdramFieldCode(fields[i], record_)));
}

void CSdramConfigDlg::ForgetTemplate()
{
    record_.SetTemplateName("");
    list_->setCurrentIndex(-1);
    delete_->setEnabled(false);
}

void CSdramConfigDlg::OnListChosen(int field)
{
    auto* box = static_cast<QComboBox*>(controls_.at(static_cast<size_t>(field)));
    // With no selection, currentData would be an invalid QVariant and toInt would give 0 as the
    // code.
    if (box->currentIndex() < 0)
        return;
    SetSdramFieldCode(SdramFields()[static_cast<size_t>(field)], record_, box->currentData().toInt());
    ShowCodes();
    ForgetTemplate();
}

// With a maximum of 4095, for example, typing 5000 brings one message and leaves 500, which is
// then stored.
void CSdramConfigDlg::OnEditChanged(int field)
{
    const SdramField& f = SdramFields()[static_cast<size_t>(field)];
    auto* edit = static_cast<QLineEdit*>(controls_.at(static_cast<size_t>(field)));
    std::string text = edit->text().toStdString();
    int value = 0;
    // Each refusal takes the last character away, and what is left is
    // checked again.
    while (!ParseBoundedDecimal(text, f.max, value)) {
        AskUser(LoadString(f.refusal), Buttons::Ok, BoxIcon::None);
        // The text must not be empty here, so the loop relies on ParseBoundedDecimal accepting an
        // empty one.
        text.pop_back();
        edit->setText(QString::fromStdString(text));
    }
    SetSdramFieldCode(f, record_, value);
    ShowCodes();
    ForgetTemplate();
}
