// A list-box editor of file paths: its browse button opens the file
// chooser (title, filter and default extension as given) and puts the
// chosen file into the current entry, or adds it.
#pragma once

#include "gui/shell/controls/list_box_editor.h"
#include "gui/shell/core/host.h"

class CFileListBoxEditor : public CListBoxEditor {
public:
    CFileListBoxEditor(const QString& caption, const std::string& title, const std::string& filter,
                       const std::string& default_extension, QWidget* parent = nullptr);

protected:
    bool ChooseEntry(const std::string& start, std::string& chosen) override;

private:
    FileDialog dialog_;
};
