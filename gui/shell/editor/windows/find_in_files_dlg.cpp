/*
 * Builds the dialog, moves a CFindSettings into and out of its controls, and checks the entries
 * before it closes. SetSettings fills the fields and GetSettings reads them back, for accept as
 * well. Edits of the search text lead to UpdateFindButton, so the Find button follows the field.
 * The store is optional: without one the text and folder lists stay empty and accept writes
 * nothing. The search itself is not run here; an accepted dialog only holds the settings for it.
 */
#include "gui/shell/editor/windows/find_in_files_dlg.h"

#include "gui/shell/controls/named_controls.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/settings_store.h"
#include "gui/shell/core/strings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>

// The order matters: the constructor adds the entries as they stand here, and SetSettings falls
// back to index 0, the "*.uc;*.h" entry, when the settings name no types.
const char* const CFindInFilesDlg::kFileTypes[6] = {
    "*.uc;*.h", "*.ind", "*.uc;*.h;*.ind", "*.txt", "*.c;*.cpp;*.cxx;*.tli;*.h;*.tlh;*.inl", "*.*"};

namespace {

// The object name is the decimal id, so 1296 gives "1296", and a control can be found by its
// number. NoInsert keeps Enter in the edit field from adding the typed text to the list; the lists
// change only through code.
QComboBox* MakeCombo(QWidget* parent, int id)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::number(id));
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setMinimumWidth(260);
    return combo;
}

}  // namespace

CFindInFilesDlg::CFindInFilesDlg(QWidget* parent, CSettingsStore* store) : QDialog(parent), store_(store)
{
    setObjectName("163");
    setWindowTitle("Find In Files");
    find_what_ = MakeCombo(this, 1296);
    file_types_ = MakeCombo(this, 1297);
    folder_ = MakeCombo(this, 1298);
    auto* browse = new QPushButton("...", this);
    browse->setObjectName("1299");
    browse->setFixedWidth(30);
    whole_word_ = MakeCheck(this, 1300, "Match &whole word only");
    match_case_ = MakeCheck(this, 1301, "Match &case");
    subfolders_ = MakeCheck(this, 1302, "Look in &subfolders");
    pane2_ = MakeCheck(this, 1303, "&Output to pane 2");
    find_ = new QPushButton("&Find", this);
    find_->setObjectName("1");
    find_->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("2");

    auto* grid = new QGridLayout;
    // Labels and combos are paired by index, and the index is also the grid row. The buddy makes
    // the label's mnemonic move the focus to its combo, so Alt+N goes to the search text.
    const char* labels[3] = {"Fi&nd what:", "In files/file &types:", "In f&older:"};
    QComboBox* combos[3] = {find_what_, file_types_, folder_};
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(labels[i], this);
        label->setBuddy(combos[i]);
        grid->addWidget(label, i, 0);
        grid->addWidget(combos[i], i, 1);
    }
    // Row 2 is the folder's row, which puts the button right beside the folder combo. The check
    // boxes then span all three columns of row 3.
    grid->addWidget(browse, 2, 2);
    auto* checks = new QGridLayout;
    checks->addWidget(whole_word_, 0, 0);
    checks->addWidget(subfolders_, 0, 1);
    checks->addWidget(match_case_, 1, 0);
    checks->addWidget(pane2_, 1, 1);
    grid->addLayout(checks, 3, 0, 1, 3);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(find_);
    buttons->addWidget(cancel);
    buttons->addStretch();
    auto* top = new QHBoxLayout(this);
    top->addLayout(grid);
    top->addLayout(buttons);

    for (const char* t : kFileTypes)
        file_types_->addItem(t);
    // Both signals are needed to catch typing as well as a choice from the list. They also fire
    // while SetSettings clears and refills the combo, which is harmless because UpdateFindButton
    // only reads the current text.
    QObject::connect(find_what_, &QComboBox::editTextChanged, this, [this] { UpdateFindButton(); });
    QObject::connect(find_what_, &QComboBox::currentIndexChanged, this, [this] { UpdateFindButton(); });
    QObject::connect(browse, &QPushButton::clicked, this, [this] { ChooseFolder(); });
    QObject::connect(find_, &QPushButton::clicked, this, [this] { accept(); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    UpdateFindButton();
}

// Only the length counts: a single space is a text to find and enables the button.
void CFindInFilesDlg::UpdateFindButton()
{
    find_->setEnabled(!find_what_->currentText().isEmpty());
}

void CFindInFilesDlg::SetSettings(const CFindSettings& s)
{
    // The lists are rebuilt on each call, so calling this twice does not double the entries.
    // Clearing an editable combo also empties its edit field.
    find_what_->clear();
    folder_->clear();
    if (store_) {
        for (const std::string& t :
             ReadHistory(*store_, LoadString(IDS_FIND_SECTION), LoadString(IDS_FIND_FORMAT)))
            find_what_->addItem(QString::fromStdString(t));
        for (const std::string& f :
             ReadHistory(*store_, LoadString(IDS_FIND_IN_FILES_SECTION), LoadString(IDS_FOLDER_FORMAT)))
            folder_->addItem(QString::fromStdString(f));
    }
    // A text in the settings wins over the history. With none, the first history entry is offered;
    // with no history either, the field stays empty and Find is disabled.
    if (!s.find_what.empty())
        find_what_->setEditText(QString::fromStdString(s.find_what));
    else if (find_what_->count() > 0)
        find_what_->setCurrentIndex(0);
    // A known pattern selects its entry, so "*.txt" gives index 3. A pattern outside the list,
    // such as "*.asm", gives -1 and is put in the edit field as it is. An empty string is not in
    // the list either and ends at index 0.
    int types = file_types_->findText(QString::fromStdString(s.file_types),
                                      Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (types >= 0)
        file_types_->setCurrentIndex(types);
    else if (!s.file_types.empty())
        file_types_->setEditText(QString::fromStdString(s.file_types));
    else
        file_types_->setCurrentIndex(0);
    if (folder_->count() > 0)
        folder_->setCurrentIndex(0);
    whole_word_->setChecked(s.whole_word);
    match_case_->setChecked(s.match_case);
    subfolders_->setChecked(s.subfolders);
    pane2_->setChecked(s.pane2);
    UpdateFindButton();
}

CFindSettings CFindInFilesDlg::GetSettings() const
{
    CFindSettings s;
    s.find_what = find_what_->currentText().toStdString();
    s.file_types = file_types_->currentText().toStdString();
    s.folder = folder_->currentText().toStdString();
    s.whole_word = whole_word_->isChecked();
    s.match_case = match_case_->isChecked();
    s.subfolders = subfolders_->isChecked();
    s.pane2 = pane2_->isChecked();
    return s;
}

void CFindInFilesDlg::ChooseFolder()
{
    if (!Host().chooser)
        return;
    std::string current = folder_->currentText().toStdString();
    // The error code overload keeps a malformed or unreachable path from throwing. Such a path, or
    // an empty field, gives an empty start folder. A relative folder is made absolute before it
    // reaches the chooser.
    std::error_code ec;
    std::string start = !current.empty() && std::filesystem::is_directory(current, ec)
                            ? std::filesystem::absolute(current, ec).string()
                            : std::string();
    std::string chosen;
    if (Host().chooser->ChooseFolder(LoadString(IDS_CHOOSE_DIRECTORY), start, chosen))
        folder_->setEditText(QString::fromStdString(chosen));
}

void CFindInFilesDlg::accept()
{
    CFindSettings s = GetSettings();
    // The text is taken first, then the types, then the folder: what was
    // taken before a check failed still enters its history.
    bool ok = true;
    // One box at most: with both fields empty only the types are reported, and the folder is
    // checked on the next try.
    if (s.file_types.empty()) {
        AskUser(LoadString(IDS_NO_FILE_TYPES), Buttons::Ok, BoxIcon::Warning);
        ok = false;
    } else if (s.folder.empty()) {
        AskUser(LoadString(IDS_NO_FOLDER), Buttons::Ok, BoxIcon::Warning);
        ok = false;
    }
    // With text "abc", types "*.txt" and no folder, "abc" enters the text history, the folder
    // history stays as it was and the dialog remains open.
    if (store_) {
        if (!s.find_what.empty())
            UpdateHistory(*store_, LoadString(IDS_FIND_SECTION), LoadString(IDS_FIND_FORMAT), s.find_what);
        if (ok)
            UpdateHistory(*store_, LoadString(IDS_FIND_IN_FILES_SECTION), LoadString(IDS_FOLDER_FORMAT),
                          s.folder);
    }
    if (ok)
        QDialog::accept();
}
