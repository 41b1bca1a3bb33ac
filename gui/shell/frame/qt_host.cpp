/*
 * Turns the model's requests into modal Qt dialogs and hands the results back as standard-library
 * values and the program's own types. A request blocks its caller in a nested event loop until the
 * user closes the dialog, and a cancelled choice comes back as false or -1. The static Make
 * functions build a dialog without running it, so it can also be drawn unanswered. Page setup is a
 * round trip over one temporary printer: settings go in, the dialog edits the printer, and
 * settings are read out again.
 */
#include "gui/shell/frame/qt_host.h"

#include "gui/shell/core/strings.h"

#include <QApplication>
#include <QColorDialog>
#include <QCoreApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QThread>

#include <algorithm>

namespace {

void ShowBoxNow(const std::string& title, const std::string& text)
{
    // No owner: a session thread's or a worker's report shows the same way.
    QMessageBox box(QMessageBox::Warning, QString::fromStdString(title), QString::fromStdString(text),
                    QMessageBox::Ok);
    // Without an owner nothing keeps the box above the program's windows, so it asks to stay on
    // top.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

}  // namespace

std::unique_ptr<QMessageBox> CQtHost::MakeBox(QWidget* owner, const std::string& text, Buttons buttons,
                                              BoxIcon icon)
{
    auto box = std::make_unique<QMessageBox>(owner);
    box->setWindowTitle(QString::fromUtf8(LoadString(IDS_APP_NAME)));
    box->setText(QString::fromStdString(text));
    switch (icon) {
    case BoxIcon::None: break;
    case BoxIcon::Information: box->setIcon(QMessageBox::Information); break;
    case BoxIcon::Question: box->setIcon(QMessageBox::Question); break;
    case BoxIcon::Warning: box->setIcon(QMessageBox::Warning); break;
    }
    // The buttons set here decide which results Ask can receive, so a new set needs a matching
    // case there.
    switch (buttons) {
    case Buttons::Ok: box->setStandardButtons(QMessageBox::Ok); break;
    case Buttons::YesNo: box->setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case Buttons::YesNoCancel:
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    return box;
}

// Qt keeps override cursors on a stack, so each call with true needs one later call with false; an
// unmatched true leaves the wait cursor on.
void CQtHost::SetWaitCursor(bool on)
{
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

Answer CQtHost::Ask(const std::string& text, Buttons buttons, BoxIcon icon)
{
    // A question asked during a wait is answered with the ordinary pointer;
    // the wait cursor comes back after it.
    bool waiting = QApplication::overrideCursor() != nullptr;
    // The arrow is pushed above the wait cursor, not put in its place, so the single restore after
    // the box uncovers the wait cursor again.
    if (waiting)
        QApplication::setOverrideCursor(Qt::ArrowCursor);
    int result = MakeBox(owner_, text, buttons, icon)->exec();
    if (waiting)
        QApplication::restoreOverrideCursor();
    switch (result) {
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    case QMessageBox::Ok: return Answer::Ok;
    // Cancel has no case of its own and lands here, as does a box closed without one of the
    // buttons above. The answer is then the most cautious one the caller offered: No for a Yes/No
    // question, Cancel where there was a Cancel button.
    default:
        return buttons == Buttons::Ok ? Answer::Ok : buttons == Buttons::YesNo ? Answer::No : Answer::Cancel;
    }
}

// Walks the string one name and pattern pair at a time and keeps the names. "Text
// (*.txt)|*.txt|All (*.*)|*.*||" finds its first bar at 12 and the next at 18, so the second pair
// starts at 19; the result is "Text (*.txt);;All (*.*)".
std::string CQtHost::QtFilter(const std::string& filter)
{
    std::string out;
    size_t pos = 0;
    while (pos < filter.size()) {
        size_t bar = filter.find('|', pos);
        // The closing "||" leaves pos on a bar, an empty name, which ends the list. A last name
        // with no bar after it is dropped.
        if (bar == std::string::npos || bar == pos)
            break;
        std::string name = filter.substr(pos, bar - pos);
        size_t next = filter.find('|', bar + 1);
        if (!out.empty())
            out += ";;";
        out += name;
        // A last pattern without its closing bar still counts: its name is already kept, and pos
        // moves to the end to stop the loop.
        pos = next == std::string::npos ? filter.size() : next + 1;
    }
    return out;
}

// The list is emptied first, so a cancelled dialog leaves the caller with no paths rather than the
// old ones.
bool CQtHost::ChooseFiles(const FileDialog& dialog, std::vector<std::string>& paths)
{
    paths.clear();
    QFileDialog box(owner_, QString::fromStdString(dialog.title));
    QStringList filters = QString::fromStdString(QtFilter(dialog.filter)).split(";;");
    box.setNameFilters(filters);
    // The index counts from zero. Zero needs no call because Qt starts on the first filter, and an
    // index past the end is ignored.
    if (dialog.filter_index > 0 && dialog.filter_index < filters.size())
        box.selectNameFilter(filters[dialog.filter_index]);
    // Multiple selection wins over the other flags: it takes existing files whatever must_exist
    // says.
    box.setFileMode(dialog.multiple     ? QFileDialog::ExistingFiles
                    : dialog.must_exist ? QFileDialog::ExistingFile
                                        : QFileDialog::AnyFile);
    if (!dialog.multiple && (!dialog.must_exist || dialog.overwrite_prompt)) {
        // A save dialog; Qt asks before an existing file is taken only in
        // one.
        box.setAcceptMode(QFileDialog::AcceptSave);
    }
    box.setOption(QFileDialog::DontConfirmOverwrite, !dialog.overwrite_prompt);
    // The folder is set before the name, because a name with a full path moves the dialog to its
    // own folder.
    if (!dialog.initial_folder.empty())
        box.setDirectory(QString::fromStdString(dialog.initial_folder));
    if (!dialog.initial_name.empty())
        box.selectFile(QString::fromStdString(dialog.initial_name));
    if (!dialog.default_extension.empty()) {
        // Qt adds the suffix without its dot.
        std::string ext = dialog.default_extension;
        // Takes off one leading dot, so ".uc" and "uc" both give the suffix "uc".
        if (ext.front() == '.')
            ext.erase(0, 1);
        box.setDefaultSuffix(QString::fromStdString(ext));
    }
    if (!dialog.ok_text.empty())
        box.setLabelText(QFileDialog::Accept, QString::fromStdString(dialog.ok_text));
    if (box.exec() != QDialog::Accepted)
        return false;
    for (const QString& f : box.selectedFiles())
        paths.push_back(f.toStdString());
    return true;
}

std::unique_ptr<QInputDialog> CQtHost::MakeItemBox(QWidget* owner, const std::string& title,
                                                   const std::vector<std::string>& items)
{
    auto box = std::make_unique<QInputDialog>(owner);
    box->setWindowTitle(QString::fromStdString(title));
    box->setLabelText(QString::fromStdString(title));
    QStringList list;
    for (const std::string& item : items)
        list << QString::fromStdString(item);
    box->setComboBoxItems(list);
    box->setOption(QInputDialog::UseListViewForComboBoxItems);
    return box;
}

// Returns the zero-based position of the chosen item, or -1 when the user cancels or there is
// nothing to choose from; an empty list shows no dialog.
int CQtHost::ChooseItem(const std::string& title, const std::vector<std::string>& items)
{
    if (items.empty())
        return -1;
    std::unique_ptr<QInputDialog> box = MakeItemBox(owner_, title, items);
    if (box->exec() != QDialog::Accepted)
        return -1;
    // The dialog gives back text, not a position, so the item is looked up again. Equal texts give
    // the first one's index: choosing the last of "a", "b", "b" returns 1.
    return static_cast<int>(box->comboBoxItems().indexOf(box->textValue()));
}

// On false the caller's folder is left as it was.
bool CQtHost::ChooseFolder(const std::string& title, const std::string& start, std::string& folder)
{
    QFileDialog box(owner_, QString::fromStdString(title));
    box.setFileMode(QFileDialog::Directory);
    box.setOption(QFileDialog::ShowDirsOnly);
    if (!start.empty())
        box.setDirectory(QString::fromStdString(start));
    if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty())
        return false;
    folder = box.selectedFiles().front().toStdString();
    // Folders are handed on without a trailing slash, so "/home/user/" becomes "/home/user"; the
    // size test keeps the root "/" from becoming empty.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return true;
}

bool CQtHost::ChooseColour(ColourRef initial, ColourRef& chosen)
{
    QColor colour =
        QColorDialog::getColor(QColor(ColourRed(initial), ColourGreen(initial), ColourBlue(initial)), owner_);
    // Qt reports a cancelled colour dialog as an invalid colour; chosen is then left untouched.
    if (!colour.isValid())
        return false;
    chosen = MakeColourRef(colour.red(), colour.green(), colour.blue());
    return true;
}

void CQtHost::ApplyPage(const CPageSettings& page, QPrinter& printer)
{
    if (!page.chosen)
        return;
    QPageLayout layout = printer.pageLayout();
    // The paper is stored as Qt's page size key, the same text PageOf writes, so the sizes are
    // searched for that key. A key that matches none leaves the printer's own size.
    for (int id = 0; id <= QPageSize::LastPageSize; ++id)
        if (QPageSize::key(static_cast<QPageSize::PageSizeId>(id)).toStdString() == page.paper) {
            layout.setPageSize(QPageSize(static_cast<QPageSize::PageSizeId>(id)));
            break;
        }
    layout.setOrientation(page.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    // The settings hold millimetres, so the unit is changed before margins are read from or
    // written to the layout.
    layout.setUnits(QPageLayout::Millimeter);
    // Another printer may not print as near the edge: its least margins
    // hold where the settings ask for less.
    const QMarginsF least = layout.minimumMargins();
    layout.setMargins(QMarginsF(std::max(page.left, least.left()), std::max(page.top, least.top()),
                                std::max(page.right, least.right()), std::max(page.bottom, least.bottom())));
    printer.setPageLayout(layout);
}

// The dialog keeps a pointer to the printer and writes the accepted layout into it, so the printer
// must outlive the dialog.
std::unique_ptr<QPageSetupDialog> CQtHost::MakePageSetupDialog(QWidget* owner, QPrinter& printer)
{
    return std::make_unique<QPageSetupDialog>(&printer, owner);
}

// Reads the margins in millimetres whatever unit the layout uses, and marks the settings chosen so
// that a later ApplyPage does not skip them.
CPageSettings CQtHost::PageOf(const QPrinter& printer)
{
    const QPageLayout layout = printer.pageLayout();
    const QMarginsF margins = layout.margins(QPageLayout::Millimeter);
    CPageSettings page;
    page.chosen = true;
    page.paper = layout.pageSize().key().toStdString();
    page.landscape = layout.orientation() == QPageLayout::Landscape;
    page.left = margins.left();
    page.top = margins.top();
    page.right = margins.right();
    page.bottom = margins.bottom();
    return page;
}

// Works on a temporary printer, so the caller's settings change only after the dialog is accepted.
bool CQtHost::SetUpPage(CPageSettings& page)
{
    QPrinter printer;
    ApplyPage(page, printer);
    std::unique_ptr<QPageSetupDialog> dialog = MakePageSetupDialog(owner_, printer);
    if (dialog->exec() != QDialog::Accepted)
        return false;
    page = PageOf(printer);
    return true;
}

void CQtHost::ShowErrorBox(const std::string& title, const std::string& text)
{
    QCoreApplication* app = QCoreApplication::instance();
    // On the GUI thread the box runs at once and the call returns after it is closed; from another
    // thread the call returns before the box is shown.
    if (app && QThread::currentThread() != app->thread()) {
        // Handed to the GUI thread by value; the reporting thread goes on.
        QMetaObject::invokeMethod(
            app, [title, text] { ShowBoxNow(title, text); }, Qt::QueuedConnection);
        return;
    }
    ShowBoxNow(title, text);
}
