/*
 * Lists two manuals in a tree and hands the double-clicked one to the desktop as a file URL. The
 * constructor finds the documentation folder and installs the two replaceable functions;
 * OpenManual then checks the reader's path, asks for it through CReaderPathDlg when no such file
 * exists, stores the answer, and opens the manual. The reader's path only decides whether the user
 * is asked: the program behind it is not started here.
 */
#include "gui/shell/editor/windows/info_view.h"

#include "gui/shell/core/error.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/settings_store.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/editor/editor_rules.h"
#include "gui/shell/editor/file_dialogs.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>

namespace {

constexpr const char* kSection = "PDF Reader Location";

// The error_code form reports a path that cannot be examined as no file instead of throwing.
bool IsFile(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

}  // namespace

CInfoView::CInfoView(const std::string& program_folder, CSettingsStore* store, QWidget* parent)
    : CFdskTreeCtrl(parent)
{
    setObjectName("2210");
    SetImageList(InfoViewImages());
    // The image list must be set before the items, since an item's icon is built as it is added.
    // The item data, 0 or 1, is the index into kFiles that OpenManual reads back.
    AddRootItem(QString::fromUtf8(LoadString(IDS_PROG_REF_MANUAL)), 0, 0)->setData(0, kDataRole, 0);
    AddRootItem(QString::fromUtf8(LoadString(IDS_DEV_TOOLS_GUIDE)), 0, 0)->setData(0, kDataRole, 1);
    SetSettings(store);
    // The leading :: is needed because the member function of the same name hides the free one. On
    // failure the view still comes up with both items, after the report.
    if (!::DocumentationFolder(program_folder, folder_))
        ErrorReporter().ReportStringId(IDS_NO_DOC_DIRECTORY);
    open_url = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    ask_reader_path = [this](std::string& path) {
        CReaderPathDlg dlg(this);
        if (dlg.exec() != QDialog::Accepted)
            return false;
        path = dlg.GetPath();
        return true;
    };
    QObject::connect(this, &QTreeWidget::itemDoubleClicked, this,
                     [this](QTreeWidgetItem* item) { OpenManual(item); });
}

// Without a store the path falls back to the default, and a path entered later lasts only as long
// as this view keeps it.
void CInfoView::SetSettings(CSettingsStore* store)
{
    store_ = store;
    reader_ = store ? store->GetString(kSection, "FilePath", kDefaultReader) : kDefaultReader;
}

void CInfoView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton)
        clicked_ = itemAt(event->position().toPoint());
    CFdskTreeCtrl::mousePressEvent(event);
}

// A null item, a refused or missing path question, and item data outside 0 to 1 all end in false.
// A path that was entered is kept and saved even if opening the manual then fails.
bool CInfoView::OpenManual(QTreeWidgetItem* item)
{
    if (!item)
        return false;
    if (!IsFile(reader_)) {
        std::string path;
        if (!ask_reader_path || !ask_reader_path(path))
            return false;
        reader_ = path;
        if (store_) {
            store_->SetString(kSection, "FilePath", reader_);
            store_->Save();
        }
    }
    int which = item->data(0, kDataRole).toInt();
    if (which < 0 || which > 1)
        return false;
    // The parts are joined as they are, so folder_ has to bring its own closing slash.
    std::string file = folder_ + kFiles[which];
    // The desktop's association for PDF files opens it; the viewer's path
    // itself is only the sign that there is one.
    return open_url && open_url(QUrl::fromLocalFile(QString::fromStdString(file)));
}

CReaderPathDlg::CReaderPathDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName("141");
    setWindowTitle("File Path for PDF Reader");
    auto* text = new QLabel("A PDF reader is required to display the requested documentation. Please "
                            "specify the complete file path where the reader is installed.",
                            this);
    text->setWordWrap(true);
    path_ = new QLineEdit(this);
    path_->setObjectName("1209");
    path_->setMaxLength(260);
    auto* browse = new QPushButton("...", this);
    browse->setFixedWidth(30);
    QObject::connect(browse, &QPushButton::clicked, this, [this] { Browse(); });
    auto* row = new QHBoxLayout;
    row->addWidget(path_);
    row->addWidget(browse);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QObject::connect(buttons, &QDialogButtonBox::accepted, this, [this] { accept(); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, this, [this] { reject(); });
    auto* top = new QVBoxLayout(this);
    top->addWidget(text);
    top->addLayout(row);
    top->addWidget(buttons);
    resize(420, sizeHint().height());
}

// When Choose returns false the field keeps its text. The path chosen here is checked later, in
// accept.
void CReaderPathDlg::Browse()
{
    std::vector<std::string> paths;
    if (CFileSelectionDlg("", "All Files (*.*)|*.*||", "", 0, 0, false).Choose(paths))
        path_->setText(QString::fromStdString(paths.front()));
}

// Runs on OK through the button box's signal. Each failed check returns before QDialog::accept, so
// the dialog stays open for another try; path_text_ already holds the trimmed text by then, so
// GetPath counts only after an accepted exec.
void CReaderPathDlg::accept()
{
    path_text_ = TrimBlanks(path_->text().toStdString());
    if (path_text_.empty()) {
        AskUser(LoadString(IDS_SPECIFY_FILE_PATH), Buttons::Ok, BoxIcon::Warning);
        return;
    }
    if (!IsFile(path_text_)) {
        AskUser(LoadString(IDS_FILE_PATH_MISSING), Buttons::Ok, BoxIcon::Warning);
        return;
    }
    QDialog::accept();
}
