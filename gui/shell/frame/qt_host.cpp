#include "gui/shell/frame/qt_host.h"

#include "gui/shell/core/strings.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

std::unique_ptr<QMessageBox> CQtHost::MakeBox(QWidget* owner, const std::string& text, Buttons buttons, BoxIcon icon)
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
    switch (buttons) {
    case Buttons::Ok: box->setStandardButtons(QMessageBox::Ok); break;
    case Buttons::YesNo: box->setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case Buttons::YesNoCancel: box->setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel); break;
    }
    return box;
}

Answer CQtHost::Ask(const std::string& text, Buttons buttons, BoxIcon icon)
{
    switch (MakeBox(owner_, text, buttons, icon)->exec()) {
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    case QMessageBox::Ok: return Answer::Ok;
    default: return buttons == Buttons::Ok ? Answer::Ok : buttons == Buttons::YesNo ? Answer::No : Answer::Cancel;
    }
}

std::string CQtHost::QtFilter(const std::string& filter)
{
    std::string out;
    size_t pos = 0;
    while (pos < filter.size()) {
        size_t bar = filter.find('|', pos);
        if (bar == std::string::npos || bar == pos) break;
        std::string name = filter.substr(pos, bar - pos);
        size_t next = filter.find('|', bar + 1);
        if (!out.empty()) out += ";;";
        out += name;
        pos = next == std::string::npos ? filter.size() : next + 1;
    }
    return out;
}

bool CQtHost::ChooseFiles(const FileDialog& dialog, std::vector<std::string>& paths)
{
    paths.clear();
    QFileDialog box(owner_, QString::fromStdString(dialog.title));
    box.setNameFilter(QString::fromStdString(QtFilter(dialog.filter)));
    box.setFileMode(dialog.multiple ? QFileDialog::ExistingFiles
                                    : dialog.must_exist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (!dialog.multiple && !dialog.must_exist) {
        box.setAcceptMode(QFileDialog::AcceptSave);
        box.setOption(QFileDialog::DontConfirmOverwrite, !dialog.overwrite_prompt);
    }
    QStringList filters = box.nameFilters();
    if (dialog.filter_index > 0 && dialog.filter_index < filters.size()) box.selectNameFilter(filters[dialog.filter_index]);
    if (!dialog.initial_folder.empty()) box.setDirectory(QString::fromStdString(dialog.initial_folder));
    if (!dialog.initial_name.empty()) box.selectFile(QString::fromStdString(dialog.initial_name));
    if (!dialog.default_extension.empty()) {
        // Qt adds the suffix without its dot.
        std::string ext = dialog.default_extension;
        if (ext.front() == '.') ext.erase(0, 1);
        box.setDefaultSuffix(QString::fromStdString(ext));
    }
    if (!dialog.ok_text.empty()) box.setLabelText(QFileDialog::Accept, QString::fromStdString(dialog.ok_text));
    if (box.exec() != QDialog::Accepted) return false;
    for (const QString& f : box.selectedFiles()) paths.push_back(f.toStdString());
    return true;
}

int CQtHost::ChooseItem(const std::string& title, const std::vector<std::string>& items)
{
    if (items.empty()) return -1;
    QInputDialog box(owner_);
    box.setWindowTitle(QString::fromStdString(title));
    box.setLabelText(QString::fromStdString(title));
    QStringList list;
    for (const std::string& item : items) list << QString::fromStdString(item);
    box.setComboBoxItems(list);
    box.setOption(QInputDialog::UseListViewForComboBoxItems);
    if (box.exec() != QDialog::Accepted) return -1;
    return static_cast<int>(list.indexOf(box.textValue()));
}

bool CQtHost::ChooseFolder(const std::string& title, const std::string& initial, std::string& folder)
{
    QFileDialog box(owner_, QString::fromStdString(title));
    box.setFileMode(QFileDialog::Directory);
    box.setOption(QFileDialog::ShowDirsOnly);
    if (!initial.empty()) box.setDirectory(QString::fromStdString(initial));
    if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty()) return false;
    folder = box.selectedFiles().front().toStdString();
    return true;
}

bool CQtHost::ChooseColor(uint32_t& rgb)
{
    // Colours travel as 0x00BBGGRR.
    QColor start(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
    QColorDialog box(start, owner_);
    if (box.exec() != QDialog::Accepted) return false;
    QColor c = box.selectedColor();
    rgb = static_cast<uint32_t>(c.red()) | static_cast<uint32_t>(c.green()) << 8 | static_cast<uint32_t>(c.blue()) << 16;
    return true;
}

void CQtHost::ShowErrorBox(const std::string& title, const std::string& text)
{
    // No owner: a session thread's or a worker's report shows the same way.
    QMessageBox box(QMessageBox::Warning, QString::fromStdString(title), QString::fromStdString(text), QMessageBox::Ok);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}
