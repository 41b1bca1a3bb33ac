// An edit box with a browse button for a file: the button opens the file
// chooser with the edit's filter and default extension, starting from the
// path typed in the box, and puts the chosen path into the box.
#pragma once

#include "gui/shell/core/host.h"

#include <QWidget>

#include <string>

class QLineEdit;
class QToolButton;

class CBrowseFileEdit : public QWidget {
public:
    // An open dialog (the file must exist) unless must_exist is false.
    CBrowseFileEdit(const std::string& title, const std::string& filter, const std::string& default_extension,
                    bool must_exist = true, QWidget* parent = nullptr);

    QLineEdit* Edit() const { return edit_; }
    QToolButton* BrowseButton() const { return browse_; }
    std::string Text() const;
    void SetText(const std::string& text);
    void OnBrowse();

private:
    FileDialog dialog_;
    QLineEdit* edit_;
    QToolButton* browse_;
};
