// The program's two file dialogs, as every part asks for files: a save
// dialog (it asks before it names an existing file) and an open dialog
// (one file, or several), each with a title and an OK text from the
// string table. They ask through the host's file chooser.
#pragma once

#include <string>
#include <vector>

class CFileSaveDlg {
public:
    // title_id and ok_id 0: the chooser's own words.
    CFileSaveDlg(std::string extension, std::string file_name, std::string filter, std::string folder,
                 int title_id, int ok_id);
    // False when cancelled or when no chooser exists.
    bool Choose(std::string& path);

private:
    std::string extension_, file_name_, filter_, folder_;
    int title_id_, ok_id_;
};

class CFileSelectionDlg {
public:
    CFileSelectionDlg(std::string extension, std::string filter, std::string folder, int title_id, int ok_id,
                      bool multiple, int filter_index = 0);
    bool Choose(std::vector<std::string>& paths);

private:
    std::string extension_, filter_, folder_;
    int title_id_, ok_id_;
    bool multiple_;
    int filter_index_;
};
