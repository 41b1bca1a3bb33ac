#include "gui/shell/editor/file_dialogs.h"

#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"

#include <utility>

CFileSaveDlg::CFileSaveDlg(std::string extension, std::string file_name, std::string filter, std::string folder,
                           int title_id, int ok_id)
    : extension_(std::move(extension)), file_name_(std::move(file_name)), filter_(std::move(filter)),
      folder_(std::move(folder)), title_id_(title_id), ok_id_(ok_id)
{
}

bool CFileSaveDlg::Choose(std::string& path)
{
    if (!Host().chooser) return false;
    FileDialog d;
    d.title = title_id_ ? LoadString(title_id_) : "Save As";
    d.filter = filter_;
    d.default_extension = extension_;
    d.ok_text = ok_id_ ? LoadString(ok_id_) : "";
    d.multiple = false;
    d.must_exist = false;
    d.initial_name = file_name_;
    d.overwrite_prompt = true;
    d.initial_folder = folder_;
    std::vector<std::string> paths;
    if (!Host().chooser->ChooseFiles(d, paths) || paths.empty()) return false;
    path = paths.front();
    return true;
}

CFileSelectionDlg::CFileSelectionDlg(std::string extension, std::string filter, std::string folder, int title_id,
                                     int ok_id, bool multiple, int filter_index)
    : extension_(std::move(extension)), filter_(std::move(filter)), folder_(std::move(folder)), title_id_(title_id),
      ok_id_(ok_id), multiple_(multiple), filter_index_(filter_index)
{
}

bool CFileSelectionDlg::Choose(std::vector<std::string>& paths)
{
    paths.clear();
    if (!Host().chooser) return false;
    FileDialog d;
    d.title = title_id_ ? LoadString(title_id_) : "Open";
    d.filter = filter_;
    d.default_extension = extension_;
    d.ok_text = ok_id_ ? LoadString(ok_id_) : "";
    d.multiple = multiple_;
    d.must_exist = true;
    d.filter_index = filter_index_;
    d.initial_folder = folder_;
    return Host().chooser->ChooseFiles(d, paths) && !paths.empty();
}
