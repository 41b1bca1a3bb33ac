/*
 * Runs find and replace on one text view and collects the texts searched for. The three actions
 * read the search text from the combo, give up if the view is gone or the text is empty, and call
 * Remember before they touch the document. Remember also stores the two switches in static members
 * of CFdskEditController, from which the next dialog takes its start values. However the dialog
 * ends, done passes the collected texts to on_closed once. It deletes itself on close, so it has
 * to be created with new, and a pointer to it must not be used afterwards.
 */
#include "gui/shell/editor/windows/find_replace_dlg.h"

#include "gui/shell/editor/windows/view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

CFindReplaceDlg::CFindReplaceDlg(CFdskView* view, const std::vector<std::string>& history, bool replace)
    : QDialog(view), view_(view)
{
    setAttribute(Qt::WA_DeleteOnClose);
    auto* grid = new QGridLayout(this);
    find_what_ = new QComboBox(this);
    find_what_->setEditable(true);
    find_what_->setInsertPolicy(QComboBox::NoInsert);
    for (const std::string& s : history)
        find_what_->addItem(QString::fromStdString(s));
    // Set after the history is added, because the first item added to an empty combo becomes its
    // current text.
    find_what_->setEditText(QString::fromStdString(view->GetFindText()));
    replace_label_ = new QLabel("Re&place with:", this);
    replace_with_ = new QLineEdit(this);
    replace_label_->setBuddy(replace_with_);
    match_case_ = new QCheckBox("Match &case", this);
    match_case_->setChecked(CFdskEditController::match_case);
    whole_word_ = new QCheckBox("Match &whole word only", this);
    whole_word_->setChecked(CFdskEditController::whole_word);
    auto* what = new QLabel("Fi&nd what:", this);
    what->setBuddy(find_what_);
    grid->addWidget(what, 0, 0);
    grid->addWidget(find_what_, 0, 1);
    grid->addWidget(replace_label_, 1, 0);
    grid->addWidget(replace_with_, 1, 1);
    grid->addWidget(whole_word_, 2, 0, 1, 2);
    grid->addWidget(match_case_, 3, 0, 1, 2);
    auto* buttons = new QVBoxLayout;
    auto* next = new QPushButton("&Find Next", this);
    next->setDefault(true);
    replace_ = new QPushButton("&Replace", this);
    replace_all_ = new QPushButton("Replace &All", this);
    auto* cancel = new QPushButton("Cancel", this);
    for (QPushButton* b : {next, replace_, replace_all_, cancel})
        buttons->addWidget(b);
    buttons->addStretch();
    grid->addLayout(buttons, 0, 2, 4, 1);
    QObject::connect(next, &QPushButton::clicked, this, [this] { FindNext(); });
    QObject::connect(replace_, &QPushButton::clicked, this, [this] { ReplaceOne(); });
    QObject::connect(replace_all_, &QPushButton::clicked, this, [this] { ReplaceAll(); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    // Needs the label, field and buttons created above, since it shows or hides them.
    SetReplace(replace);
    // Handed back oldest first: the frame's most recent stays the last.
    used_.assign(history.rbegin(), history.rend());
}

void CFindReplaceDlg::SetReplace(bool replace)
{
    setWindowTitle(replace ? "Replace" : "Find");
    // The explicit list type is needed because the four pointers have different classes. Only
    // visibility changes, so a replacement text already typed survives a switch to Find and back.
    for (QWidget* w : std::initializer_list<QWidget*>{replace_label_, replace_with_, replace_, replace_all_})
        w->setVisible(replace);
}

void CFindReplaceDlg::DetachView()
{
    // Cleared before close, so whatever runs during closing finds no view to work on; the actions
    // test for this null.
    view_ = nullptr;
    close();
}

// Keeps the list free of duplicates with the newest at the end: with a, b, c in it, searching for
// a again gives b, c, a.
void CFindReplaceDlg::Remember(const std::string& text)
{
    used_.erase(std::remove(used_.begin(), used_.end(), text), used_.end());
    used_.push_back(text);
    CFdskEditController::match_case = match_case_->isChecked();
    CFdskEditController::whole_word = whole_word_->isChecked();
}

bool CFindReplaceDlg::FindNext()
{
    std::string text = find_what_->currentText().toStdString();
    if (!view_ || text.empty())
        return false;
    Remember(text);
    return view_->FindText(text);
}

bool CFindReplaceDlg::ReplaceOne()
{
    std::string text = find_what_->currentText().toStdString();
    if (!view_ || text.empty() || view_->isReadOnly())
        return false;
    Remember(text);
    QTextCursor c = view_->textCursor();
    Qt::CaseSensitivity cs = match_case_->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // The found text under the selection is replaced, then the next found.
    if (c.hasSelection() && c.selectedText().compare(QString::fromStdString(text), cs) == 0) {
        // Inserting replaces the selection and leaves the cursor behind the new text. The cursor
        // is a copy, so it must be set back on the view for the next search to start from there.
        c.insertText(replace_with_->text());
        view_->setTextCursor(c);
    }
    return view_->FindText(text);
}

int CFindReplaceDlg::ReplaceAll()
{
    std::string text = find_what_->currentText().toStdString();
    if (!view_ || text.empty() || view_->isReadOnly())
        return 0;
    Remember(text);
    QTextDocument::FindFlags flags;
    if (match_case_->isChecked())
        flags |= QTextDocument::FindCaseSensitively;
    if (whole_word_->isChecked())
        flags |= QTextDocument::FindWholeWords;
    QTextDocument* doc = view_->document();
    QTextCursor edit(doc);
    // The edit block joins all replacements into one undo step. It belongs to the document, so
    // edits made through the other cursor fall into it too.
    edit.beginEditBlock();
    int count = 0;
    QTextCursor at(doc);
    // The search starts at the top of the document, not at the view's cursor, and does not wrap.
    // After each insertion it goes on behind the inserted text, so replacing "a" with "aa" in
    // "aba" gives "aabaa" and a count of 2 instead of running forever.
    for (;;) {
        at = doc->find(QString::fromStdString(text), at, flags);
        if (at.isNull())
            break;
        at.insertText(replace_with_->text());
        ++count;
    }
    edit.endEditBlock();
    return count;
}

void CFindReplaceDlg::done(int result)
{
    if (on_closed) {
        // Moved out and cleared before the call, so a callback that closes the dialog again does
        // not get called a second time. It runs before QDialog::done, which starts the dialog's
        // deletion.
        auto closed = std::move(on_closed);
        on_closed = nullptr;
        closed(used_);
    }
    QDialog::done(result);
}
