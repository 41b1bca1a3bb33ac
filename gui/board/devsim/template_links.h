// The registry links of file templates (device templates and stream maps):
// the key Templates\<type>\<template name> holds the string "File Link",
// the template file's path (DeleteTemplateKey removes it). The files
// themselves are only read here.
#pragma once

#include <functional>
#include <string>

// Each link's path in the keys' order. A key that cannot be opened ends
// the reading (the key service has said so); a link that cannot be read is
// reported ("Reading template value from registry failed.") and passed
// over. The type key is made when it is missing.
void ReadTemplateLinks(const std::string& type, const std::function<void(const std::string& path)>& found);
// Stores the link; "Writing template value to registry failed." when the
// value cannot be stored.
void WriteTemplateLink(const std::string& type, const std::string& name, const std::string& path);
// The templates of one file type (CTemplateFile::Type): the program
// folder's "*.fgt" files on the first call, the linked files of the
// registry type on the first call after that; each path goes to load.
void ScanTemplates(const std::string& program_folder, int file_type, const std::string& type,
                   bool& folder_scanned, bool& links_read,
                   const std::function<void(const std::string& path)>& load);
// The template's name when the file opens as a template of the file type.
bool ReadTemplateName(const std::string& path, int file_type, std::string& name);
