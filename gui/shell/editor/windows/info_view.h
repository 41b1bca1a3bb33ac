// The manuals in the project workspace: the kit's two PDF manuals, opened
// by the desktop's viewer on a double click. The viewer is looked for
// first (its path is kept in the settings); when it is missing the user is
// asked where it is.
#pragma once

#include "gui/shell/editor/windows/tree_ctrl.h"

#include <QDialog>

#include <functional>
#include <string>

class CSettingsStore;
class QLineEdit;
class QUrl;

class CInfoView : public CFdskTreeCtrl {
public:
    // program_folder ends with "/"; store keeps the viewer's path (none:
    // the default path only).
    CInfoView(const std::string& program_folder, CSettingsStore* store, QWidget* parent = nullptr);
    // Where the viewer's path is kept from now on; it is read from there.
    void SetSettings(CSettingsStore* store);

    static constexpr const char* kFiles[2] = {"QNV7700 Prog Ref Manual.pdf", "QNV7700 Dev Tool UG.pdf"};
    // Where the desktop's viewer is taken from when no path was kept.
    static constexpr const char* kDefaultReader = "/usr/bin/xdg-open";

    const std::string& DocumentationFolder() const { return folder_; }
    const std::string& ReaderPath() const { return reader_; }
    // A double click's work: false when nothing was opened.
    bool OpenManual(QTreeWidgetItem* item);

    // How a manual is opened (the desktop's viewer; tests record).
    std::function<bool(const QUrl&)> open_url;
    // How the viewer's path is asked for: the dialog (tests script it).
    std::function<bool(std::string&)> ask_reader_path;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    CSettingsStore* store_ = nullptr;
    std::string folder_;
    std::string reader_;
    QTreeWidgetItem* clicked_ = nullptr;
};

// "File Path for Adobe Acrobat Reader": the path of the viewer, checked on
// OK (not empty, and an existing file).
class CReaderPathDlg : public QDialog {
public:
    explicit CReaderPathDlg(QWidget* parent = nullptr);
    QLineEdit* PathEdit() const { return path_; }
    std::string GetPath() const { return path_text_; }
    // The browse button's work.
    void Browse();
    void accept() override;

private:
    QLineEdit* path_;
    std::string path_text_;
};
