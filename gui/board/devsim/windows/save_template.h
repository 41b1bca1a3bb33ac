// What the device templates and the stream maps share of their dialogs:
// the folder of the program's own templates, and the "Save Template"
// dialog with a file path that asks for a template's name and file.
#pragma once

#include <QWidget>

#include <string>
#include <vector>

// The program's folder, scanned for templates at the first opening of a
// dialog in a run (tests give their own).
std::string& ProgramTemplateFolder();

// "Import Template...": existing template files, several at once, through
// the file chooser with its title and OK text ("" for the default); false
// when cancelled.
bool ChooseTemplateFiles(const std::string& title, const std::string& ok_text,
                         std::vector<std::string>& paths);

struct CSavedTemplate {
    std::string name;
    std::string path;        // absolute, ".fgt" added when typed without extension
    bool overwrite = false;  // the name is one in use and the user agreed
};

// Over the names of the templates in use; relative paths count from the
// project's folder. False when cancelled.
bool AskSaveTemplate(QWidget* parent, const std::vector<std::string>& names, const std::string& project_dir,
                     CSavedTemplate& saved);
