/*
 * Keeps the suffix as the path's last folder, both when the suffix changes and when the chooser
 * returns a folder; cancelling leaves the text alone.
 */
#include "gui/shell/controls/browse_dir_edit.h"

#include "gui/shell/core/folder_suffix.h"
#include "gui/shell/core/host.h"

CBrowseDirEdit::CBrowseDirEdit(const std::string& chooser_title, QWidget* parent)
    : CBrowseEdit(parent), title_(chooser_title)
{
}

void CBrowseDirEdit::SetSuffix(const std::string& suffix)
{
    // Must run before suffix_ changes, since the replacement needs the old name.
    SetText(ReplaceFolderSuffix(Text(), suffix_, suffix));
    suffix_ = suffix;
}

void CBrowseDirEdit::OnBrowse()
{
    if (!Host().chooser)
        return;
    std::string folder;
    if (!Host().chooser->ChooseFolder(title_, BrowseStartFolder(Text()), folder))
        return;
    SetText(BrowsedFolderText(folder, suffix_));
}
