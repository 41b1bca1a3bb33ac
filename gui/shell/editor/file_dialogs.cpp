/*
 * Asks for file names through the host's chooser. Each dialog object keeps the texts and options
 * given at construction, and Choose builds a fresh request from them, so one object can ask more
 * than once. MakeDialog fills the part common to both; each Choose then adds its own rules.
 */
#include "gui/shell/editor/file_dialogs.h"

#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"

#include <utility>

namespace {

// What both dialogs set alike.
FileDialog MakeDialog(int title_id, const char* default_title, const std::string& filter,
                      const std::string& extension, int ok_id, const std::string& folder)
{
    FileDialog d;
    // An id of 0 means no string-table entry: the default title is used here, and an empty OK text
    // below.
    d.title = title_id ? LoadString(title_id) : default_title;
    d.filter = filter;
    d.default_extension = extension;
    d.ok_text = ok_id ? LoadString(ok_id) : "";
    d.initial_folder = folder;
    return d;
}

}  // namespace

CFileSaveDlg::CFileSaveDlg(std::string extension, std::string file_name, std::string filter,
                           std::string folder, int title_id, int ok_id)
    : extension_(std::move(extension)), file_name_(std::move(file_name)), filter_(std::move(filter)),
      folder_(std::move(folder)), title_id_(title_id), ok_id_(ok_id)
{
}

// The path is written just on success, so the caller's value survives a cancelled dialog. A
// chooser that reports success with no names counts as cancelled.
bool CFileSaveDlg::Choose(std::string& path)
{
    if (!Host().chooser)
        return false;
    FileDialog d = MakeDialog(title_id_, "Save As", filter_, extension_, ok_id_, folder_);
    d.multiple = false;
    d.must_exist = false;
    d.initial_name = file_name_;
    d.overwrite_prompt = true;
    std::vector<std::string> paths;
    if (!Host().chooser->ChooseFiles(d, paths) || paths.empty())
        return false;
    path = paths.front();
    return true;
}

CFileSelectionDlg::CFileSelectionDlg(std::string extension, std::string filter, std::string folder,
                                     int title_id, int ok_id, bool multiple, int filter_index)
    : extension_(std::move(extension)), filter_(std::move(filter)), folder_(std::move(folder)),
      title_id_(title_id), ok_id_(ok_id), multiple_(multiple), filter_index_(filter_index)
{
}

bool CFileSelectionDlg::Choose(std::vector<std::string>& paths)
{
    // Cleared before the host is checked, so names from an earlier call cannot remain when there
    // is no chooser.
    paths.clear();
    if (!Host().chooser)
        return false;
    FileDialog d = MakeDialog(title_id_, "Open", filter_, extension_, ok_id_, folder_);
    d.multiple = multiple_;
    d.must_exist = true;
    d.filter_index = filter_index_;
    return Host().chooser->ChooseFiles(d, paths) && !paths.empty();
}
