/*
 * Turns the list editor's browse button into a file choice: ChooseEntry() replaces the base
 * class's folder choice, and the base takes the path as an edit.
 */
#include "gui/shell/controls/file_list_box_editor.h"

CFileListBoxEditor::CFileListBoxEditor(const QString& caption, const std::string& title,
                                       const std::string& filter, const std::string& default_extension,
                                       QWidget* parent)
    : CListBoxEditor(caption, kStandard | kBrowseButton, parent)
{
    dialog_.title = title;
    dialog_.filter = filter;
    dialog_.default_extension = default_extension;
}

bool CFileListBoxEditor::ChooseEntry(const std::string& start, std::string& chosen)
{
    if (!Host().chooser)
        return false;
    // A copy, so that the start path of one browse does not stay in the stored settings.
    FileDialog dialog = dialog_;
    dialog.initial_name = start;
    std::vector<std::string> paths;
    if (!Host().chooser->ChooseFiles(dialog, paths) || paths.empty())
        return false;
    chosen = paths.front();
    return true;
}
