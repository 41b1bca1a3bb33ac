/*
 * Puts the host's file chooser and the save dialog behind two plain calls, and keeps the template
 * folder.
 */
#include "gui/board/devsim/windows/save_template.h"

#include "gui/board/windows/template_dialogs.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"

#include "platform/paths.h"

std::string& ProgramTemplateFolder()
{
    // Set at the first call; a caller can replace it through the reference.
    static std::string folder = platform::program_dir();
    return folder;
}

bool ChooseTemplateFiles(const std::string& title, const std::string& ok_text,
                         std::vector<std::string>& paths)
{
    FileDialog dialog;
    dialog.title = title;
    dialog.filter = LoadString(IDS_QZBUS_TEMPLATE_FILTER);
    dialog.default_extension = ".fgt";
    dialog.ok_text = ok_text;
    dialog.multiple = true;
    dialog.must_exist = true;
    // A host without a chooser answers false, like a cancelled one.
    return Host().chooser && Host().chooser->ChooseFiles(dialog, paths);
}

bool AskSaveTemplate(QWidget* parent, const std::vector<std::string>& names, const std::string& project_dir,
                     CSavedTemplate& saved)
{
    CSaveTemplateDlg dialog(names, project_dir, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Written after OK only, so cancelling leaves the caller's values alone.
    saved = {dialog.GetName(), dialog.GetPath(), dialog.Overwrite()};
    return true;
}
