/*
 * Builds the document strings, the Open dialog's filter and the lookup by extension from one
 * table, so a new row reaches all three.
 */
#include "gui/shell/core/doc_templates.h"

#include "gui/shell/core/app_flags.h"

const std::vector<CDocTemplateInfo>& DocumentTemplates()
{
    static const std::vector<CDocTemplateInfo> templates = {
        {kTextTemplate, "Text", "Text File", "Text Files (*.txt)", ".txt", "QNVTXT", "Text File"},
        {kSourceTemplate, "Source", "Source File", "Source Files (*.uc)", ".uc", "QNVUC", "QNV7700 Source File"},
        {kCSourceTemplate, "CSource", "C Source File", "C Source Files (*.c)", ".c", "QNVC", "QNV7700 C Source File"},
        {kHeaderTemplate, "Source Header", "Source Header File", "Source Header Files (*.h)", ".h", "QNVH",
         "QNV7700 Source Header File"},
        {kScriptTemplate, "Script", "Script file", "Script Files (*.ind)", ".ind", "QNVIND", "QNV7700 Script File"},
    };
    return templates;
}

std::string DocumentString(const CDocTemplateInfo& t)
{
    return std::string("\n") + t.document_name + "\n" + t.new_file_name + "\n" + t.filter_name + "\n" + t.extension +
           "\n" + t.file_type_id + "\n" + t.file_type_name;
}

std::string OpenDialogFilter()
{
    std::string filter;
    // The first row adds "Text Files (*.txt)|*.txt|".
    for (const CDocTemplateInfo& t : DocumentTemplates()) filter += std::string(t.filter_name) + "|*" + t.extension + "|";
    return filter + "All Files (*.*)|*.*||";
}

int TemplateForPath(const std::string& path)
{
    // Looking for a dot or slash together keeps a dot in a folder name from counting: "a.b/file"
    // stops at the slash and has no extension, while "a.b/x.uc" gives ".uc". The comparison is
    // case-sensitive, so ".UC" gives 0, as does a path without an extension.
    size_t dot = path.find_last_of("./");
    std::string extension = dot == std::string::npos || path[dot] != '.' ? std::string() : path.substr(dot);
    for (const CDocTemplateInfo& t : DocumentTemplates())
        if (extension == t.extension) return t.id;
    return 0;
}

bool HeaderIsCSource() { return AppFlags().compiler_installed; }
