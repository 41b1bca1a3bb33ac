// An edit box with a browse button for a file: the button opens the file
// chooser with the edit's filter and default extension, starting from the
// path typed in the box, and puts the chosen path into the box.
#pragma once

#include "gui/shell/controls/browse_edit.h"
#include "gui/shell/core/host.h"

class CBrowseFileEdit : public CBrowseEdit {
public:
    // An open dialog (the file must exist) unless must_exist is false.
    CBrowseFileEdit(const std::string& title, const std::string& filter, const std::string& default_extension,
                    bool must_exist = true, QWidget* parent = nullptr);
    void OnBrowse() override;

private:
    FileDialog dialog_;
};
