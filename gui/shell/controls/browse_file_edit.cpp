/*
 * Keeps the chooser's fixed settings from construction and opens it with them on each click.
 */
#include "gui/shell/controls/browse_file_edit.h"

#include <QLineEdit>

CBrowseFileEdit::CBrowseFileEdit(const std::string& title, const std::string& filter,
                                 const std::string& default_extension, bool must_exist, QWidget* parent)
    : CBrowseEdit(parent)
{
    dialog_.title = title;
    dialog_.filter = filter;
    dialog_.default_extension = default_extension;
    dialog_.must_exist = must_exist;
}

void CBrowseFileEdit::OnBrowse()
{
    if (!Host().chooser)
        return;
    // A copy is filled in, so the typed path does not stick to the stored settings.
    FileDialog dialog = dialog_;
    dialog.initial_name = Text();
    std::vector<std::string> paths;
    if (!Host().chooser->ChooseFiles(dialog, paths) || paths.empty())
        return;
    // Only the first path is used, even if the chooser returns several.
    SetText(paths.front());
    Edit()->setFocus();
}
