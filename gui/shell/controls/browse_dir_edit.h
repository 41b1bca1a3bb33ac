// An edit box with a browse button for a folder; the name given as its
// suffix stays the path's last folder (a new project's own folder).
#pragma once

#include "gui/shell/controls/browse_edit.h"

class CBrowseDirEdit : public CBrowseEdit {
public:
    // The chooser's title is the one the folder dialog shows.
    explicit CBrowseDirEdit(const std::string& chooser_title, QWidget* parent = nullptr);

    // Makes the name the path's last folder, in place of the one before.
    void SetSuffix(const std::string& suffix);
    const std::string& Suffix() const { return suffix_; }
    // The browse button: the folder chooser, starting at the path when it
    // names a folder; its choice with the suffix below it.
    void OnBrowse() override;

private:
    std::string title_;
    std::string suffix_;
};
