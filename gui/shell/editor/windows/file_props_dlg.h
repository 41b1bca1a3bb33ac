// Two small boxes: a project file's read-only properties (its full path,
// when it was last changed, and the path the project file keeps), and the
// name of a thread filter to save.
#pragma once

#include <QDialog>

#include <string>

class CFdskFile;
class QLineEdit;

class CFilePropertiesDlg : public QDialog {
public:
    // title_id: "Source File Properties" or "Script File Properties".
    CFilePropertiesDlg(const CFdskFile& file, int title_id, QWidget* parent = nullptr);

    const std::string& FullPath() const { return full_path_; }
    // The local time of the last change in the C library's asctime form,
    // or "File not found".
    const std::string& Modified() const { return modified_; }
    const std::string& PersistedPath() const { return persisted_; }

private:
    std::string full_path_, modified_, persisted_;
};

class CFilterNameDlg : public QDialog {
public:
    explicit CFilterNameDlg(QWidget* parent = nullptr);
    std::string GetName() const;
    QLineEdit* NameEdit() const { return name_; }

private:
    QLineEdit* name_;
};
