// The environment's document types, in the order they are registered (which
// also orders the Open dialog's filters): what each is called, its file
// filter and extension and its file type. The thread code windows' type
// (225) opens no file and is not among them.
#pragma once

#include <string>
#include <vector>

struct CDocTemplateInfo {
    int id;
    const char* document_name;
    const char* new_file_name;
    const char* filter_name;
    const char* extension;
    const char* file_type_id;
    const char* file_type_name;
};

constexpr int kTextTemplate = 209, kSourceTemplate = 208, kCSourceTemplate = 236, kHeaderTemplate = 235,
              kScriptTemplate = 213, kThreadWindowTemplate = 225;

const std::vector<CDocTemplateInfo>& DocumentTemplates();
// The type's document string: its seven fields joined by "\n" (the window
// title empty).
std::string DocumentString(const CDocTemplateInfo& info);
// The Open dialog's filter: each type's filter name, "|*", its extension and
// "|", then "All Files (*.*)|*.*||".
std::string OpenDialogFilter();
// The type that opens a file, by its extension as the filters match it
// (exactly); 0 for none.
int TemplateForPath(const std::string& path);
// A header opens as a C source when the compiler is installed, else as a
// microcode source.
bool HeaderIsCSource();
