/*
 * Fills, reads and connects the controls that configuration pages share: template lists, chip
 * lists, radio groups and number fields. MakeChipTemplateHead builds the controls at the top of a
 * page, and ConnectTemplateList ties a template list and its two buttons to the page's callbacks,
 * keeping the list in step with what was saved or deleted. No choice is shown as index -1, an
 * empty string or a null pointer. Functions that ask or check the user write their result only on
 * success.
 */
#include "gui/board/windows/config_widgets.h"

#include "gui/board/config/page_rules.h"
#include "gui/board/windows/template_dialogs.h"
#include "gui/debug/chip.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/core/template_registry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <vector>

// Null entries are skipped, so a caller may list controls it has not made.
void EnableAll(std::initializer_list<QWidget*> widgets, bool on)
{
    for (QWidget* w : widgets)
        if (w)
            w->setEnabled(on);
}

void FillTemplateList(QComboBox* list, const char* type)
{
    list->clear();
    std::vector<std::string> names;
    GetTemplateNames(type, names);
    for (const std::string& n : names)
        list->addItem(QString::fromStdString(n));
    // Adding to an empty combo box makes its first row current, so the selection is cleared to
    // avoid showing a template nobody chose.
    list->setCurrentIndex(-1);
}

// findText gives -1 for a name that is not in the list, so an unknown name clears the selection
// just as an empty one does.
void ShowTemplateName(QComboBox* list, const std::string& name)
{
    list->setCurrentIndex(name.empty() ? -1 : list->findText(QString::fromStdString(name), Qt::MatchExactly));
}

std::string ChosenText(const QComboBox* list)
{
    return list->currentIndex() < 0 ? std::string() : list->currentText().toStdString();
}

// A new name goes to the top. One that differs from a row only in letter case adds nothing: saving
// "two ports" when the list has "Two ports" selects that row and keeps its spelling.
void AddSavedTemplate(QComboBox* list, const std::string& name)
{
    std::vector<std::string> names;
    for (int i = 0; i < list->count(); ++i)
        names.push_back(list->itemText(i).toStdString());
    if (!ContainsNameNoCase(names, name))
        list->insertItem(0, QString::fromStdString(name));
    int index = list->findText(QString::fromStdString(name), Qt::MatchFixedString);  // any letter case
    list->setCurrentIndex(index);
}

void RemoveTemplate(QComboBox* list, const std::string& name)
{
    int index = list->findText(QString::fromStdString(name), Qt::MatchExactly);
    if (index >= 0)
        list->removeItem(index);
    list->setCurrentIndex(-1);
}

bool TakeInt(QLineEdit* edit, int min, int max, int& value)
{
    bool ok = false;
    const QString text = edit->text().trimmed();
    // Parsed in 64 bits so that 5000000000 gets the range message instead of being cut to an int.
    // An empty text, letters or a number beyond 64 bits get the integer message.
    const long long v = text.toLongLong(&ok);
    if (!ok) {
        AskUser("Please enter an integer.", Buttons::Ok, BoxIcon::Warning);
    } else if (v < min || v > max) {
        AskUser(Format("Please enter an integer between %d and %d.", min, max), Buttons::Ok,
                BoxIcon::Warning);
        ok = false;
    }
    if (!ok) {
        edit->setFocus();
        edit->selectAll();
        return false;
    }
    // The cast loses nothing, since v lies between two ints by now.
    value = static_cast<int>(v);
    return true;
}

bool AskTemplateName(QWidget* parent, std::string& name)
{
    CTemplateNameDlg dlg(parent);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    name = dlg.GetName();
    return true;
}

void CheckRadio(std::initializer_list<QRadioButton*> radios, int index)
{
    int i = 0;
    for (QRadioButton* r : radios) {
        const bool exclusive = r->autoExclusive();
        // Qt does not let the checked button of an exclusive group be unchecked, so exclusivity is
        // off while each button is set. Without this, index -1 could not clear the group.
        r->setAutoExclusive(false);
        r->setChecked(i++ == index);
        r->setAutoExclusive(exclusive);
    }
}

int CheckedRadio(std::initializer_list<QRadioButton*> radios)
{
    int i = 0;
    for (QRadioButton* r : radios) {
        if (r->isChecked())
            return i;
        ++i;
    }
    return -1;
}

// Rows follow the order of configs, so the returned row can be given to TakeChip as it is. The
// remembered chip wins if it is present: when it owns the second of three configurations the
// result is 1. Otherwise it is 0, or -1 without any chips.
int FillChipList(QComboBox* list, std::vector<CChipConfigInfo>& configs, const CChip* remembered)
{
    list->clear();
    int chosen = configs.empty() ? -1 : 0;
    for (size_t i = 0; i < configs.size(); ++i) {
        list->addItem(QString::fromStdString(configs[i].GetDisplayName()));
        if (remembered && configs[i].GetOwner() == remembered)
            chosen = static_cast<int>(i);
    }
    list->setCurrentIndex(chosen);
    return chosen;
}

// A bad index leaves the remembered chip alone. The result points into the vector, so it must not
// be kept once the vector grows or is replaced.
CChipConfigInfo* TakeChip(std::vector<CChipConfigInfo>& configs, int index, const CChip*& remembered)
{
    if (index < 0 || index >= static_cast<int>(configs.size()))
        return nullptr;
    CChipConfigInfo* chip = &configs[static_cast<size_t>(index)];
    remembered = chip->GetOwner();
    return chip;
}

// The ids go, in order, to the chip list, the label, the template list, Save and Delete. The
// layout is returned unattached, and the caller has to add it to the page's own.
QLayout* MakeChipTemplateHead(QWidget* page, const int (&ids)[5], ChipTemplateHead& head)
{
    auto* top = new QGridLayout;
    top->addWidget(new QLabel("Select a chip:", page), 0, 0);
    head.chips = MakeList(page, ids[0]);
    top->addWidget(head.chips, 0, 1);
    head.label = MakeLabel(page, ids[1], "Select a template or enter values into individual fields:");
    top->addWidget(head.label, 1, 0, 1, 2);
    head.templates = MakeList(page, ids[2]);
    head.save = MakeButton(page, ids[3], "Save Template...");
    head.remove = MakeButton(page, ids[4], "Delete Template");
    auto* row = new QHBoxLayout;
    row->addWidget(head.templates, 1);
    row->addWidget(head.save);
    row->addWidget(head.remove);
    top->addLayout(row, 2, 0, 1, 2);
    return top;
}

// The lambdas capture by value, so each keeps its own copy of the actions after this call returns.
// With owner as the context, the connections end when it is destroyed.
void ConnectTemplateList(QWidget* owner, QComboBox* list, QPushButton* save, QPushButton* remove,
                         TemplateActions a)
{
    QObject::connect(list, &QComboBox::activated, owner, [=] {
        const std::string name = ChosenText(list);
        if (!a.ready() || name.empty())
            return;
        a.load(name);
        a.after_load();
        remove->setEnabled(true);
    });
    QObject::connect(save, &QPushButton::clicked, owner, [=] {
        std::string name;
        // ready() is asked first, so no name dialog opens when the page cannot save.
        if (!a.ready() || !AskTemplateName(owner, name))
            return;
        a.save(name);
        AddSavedTemplate(list, name);
        remove->setEnabled(true);
    });
    QObject::connect(remove, &QPushButton::clicked, owner, [=] {
        const std::string name = ChosenText(list);
        if (!a.ready() || name.empty())
            return;
        a.remove(name);
        RemoveTemplate(list, name);
        // after_delete may be left empty; the other actions are called unchecked and must be set.
        if (a.after_delete)
            a.after_delete();
        // RemoveTemplate has already cleared the selection, but after_delete may have changed it.
        list->setCurrentIndex(-1);
        remove->setEnabled(false);
    });
}
