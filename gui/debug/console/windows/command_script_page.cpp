/*
 * Lets the user edit a borrowed table of command scripts, one entry at a time. Selecting a row
 * copies its entry into the name and script fields, and Assign writes both fields back to the same
 * row. Without a table or a selected row, both steps do nothing.
 */
#include "gui/debug/console/windows/command_script_page.h"

#include "gui/debug/debug_records.h"
#include "gui/shell/core/strings.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// The table keeps the lines separated by line feeds alone.
std::string from_field(const QString& text)
{
    std::string s = text.toStdString();
    std::string out;
    // "go 1\r\ngo 2" becomes "go 1\ngo 2".
    for (char c : s)
        if (c != '\r')
            out += c;
    return out;
}

}  // namespace

CCommandScriptDlg::CCommandScriptDlg(QWidget* parent) : CPropertyPage("Command Scripts", parent)
{
    setObjectName("132");
    auto* grid = new QGridLayout(this);
    auto* select = new QLabel("Select the command you want to assign a script to:", this);
    select->setObjectName("-1");
    grid->addWidget(select, 0, 0);
    list_ = new QListWidget(this);
    list_->setObjectName("2182");
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Spans four grid rows, level with the script, the name label, the name field and the button.
    grid->addWidget(list_, 1, 0, 4, 1);
    grid->addWidget(new QLabel("Enter your script and name then click Assign: ", this), 0, 1);
    script_ = new QPlainTextEdit(this);
    script_->setObjectName("2181");
    script_->setLineWrapMode(QPlainTextEdit::NoWrap);
    grid->addWidget(script_, 1, 1);
    grid->addWidget(new QLabel("Script name:", this), 2, 1);
    name_ = new QLineEdit(this);
    name_->setObjectName("1288");
    grid->addWidget(name_, 3, 1);
    assign_ = new QPushButton("Assign", this);
    assign_->setObjectName("2183");
    grid->addWidget(assign_, 4, 1, Qt::AlignRight);
    connect(list_, &QListWidget::currentRowChanged, this, [this](int) { OnSelChange(); });
    connect(assign_, &QPushButton::clicked, this, [this] { OnAssign(); });
    // The signals are already connected, but scripts_ is still null here, so OnSelChange returns
    // early during the filling.
    FillList();
}

void CCommandScriptDlg::SetScripts(CCommandScripts* scripts)
{
    scripts_ = scripts;
}

void CCommandScriptDlg::FillList()
{
    list_->clear();
    // Labels count from 1 and rows from 0: row 0, "Command Script 1", is table entry 0.
    for (int n = 1; n <= CCommandScripts::kEntries; ++n)
        list_->addItem(QString::fromStdString(Format("Command Script %d", n)));
    list_->setCurrentRow(-1);
    // Stays off until OnSelChange has loaded a row.
    assign_->setEnabled(false);
}

void CCommandScriptDlg::OnSelChange()
{
    const int row = list_->currentRow();
    if (row < 0 || !scripts_)
        return;
    const CCommandScripts::Entry& e = scripts_->GetScript(row);
    // Both fields are overwritten, so text typed but not assigned is lost when another row is
    // selected.
    script_->setPlainText(QString::fromStdString(e.text));
    name_->setText(QString::fromStdString(e.name));
    script_->setFocus();
    assign_->setEnabled(true);
}

void CCommandScriptDlg::OnAssign()
{
    const int row = list_->currentRow();
    if (row < 0 || !scripts_)
        return;
    scripts_->Assign(row, from_field(name_->text()), from_field(script_->toPlainText()));
}
