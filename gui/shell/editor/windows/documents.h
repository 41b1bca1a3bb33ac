// Source documents: a file open in the editor, with its buffer, its path
// and title (the full path, " *" while modified), its document type, and
// its saving (Save As for a new or read-only file; a saved project source
// is scanned again for its includes and macros). CSourceCDoc is the C
// source's; CFileDocument that of text and script files.
#pragma once

#include "gui/shell/core/command_target.h"
#include "gui/shell/editor/editor_rules.h"

#include <memory>
#include <string>

class CFdskEdit;
class CFdskHighlighter;
class CProjectMgr;
class CSourceFile;

class CFdskDoc : public CCmdTarget {
public:
    explicit CFdskDoc(const CDocType& type);
    ~CFdskDoc() override;
    CFdskDoc(const CFdskDoc&) = delete;
    CFdskDoc& operator=(const CFdskDoc&) = delete;

    CFdskEdit& Edit() { return *edit_; }
    const CDocType& Type() const { return type_; }
    const std::string& GetPathName() const { return path_; }
    const std::string& GetTitle() const { return title_; }
    const std::string& GetShortName() const { return short_name_; }
    void SetTitle(const std::string& title);

    // A new, empty document titled by its type ("Source1").
    virtual bool OnNewDocument();
    // False (reported) when the file cannot be read.
    virtual bool OnOpenDocument(const std::string& path);
    // Writes the buffer; shows "<path> saved"; a project source is scanned
    // again. False (reported) when it cannot be written.
    virtual bool OnSaveDocument(const std::string& path);

    bool IsModified() const;
    void SetModifiedFlag(bool flag) { modified_flag_ = flag; }
    // The title becomes the full path, the short name its file name.
    void SetPathName(const std::string& path);
    // Save: a document without a path, or whose file is read-only, is saved
    // under a new name. False when it was not saved.
    bool DoFileSave();
    bool DoSaveAs();
    void UpdateTitleMark(bool modified);

    bool IsMicrocodeSource() const { return IsMicrocodeSourcePath(path_); }
    bool IsScriptFile() const { return IsScriptFilePath(path_); }
    bool IsCSourceFile() const { return IsCSourceFilePath(path_); }
    // The name "Save changes to %s?" asks about: the path, or without one
    // the title.
    virtual std::string GetSaveFileName() const;

    bool OnCommand(int id) override;
    bool OnUpdate(CCmdUI& ui) override;

protected:
    // The colouring language, none for plain text.
    virtual const char* LanguageName() const { return "QNVcode"; }
    virtual void RescanInProject(CProjectMgr& projects, CSourceFile& file);
    void SelectLanguage();

private:
    CDocType type_;
    std::unique_ptr<CFdskEdit> edit_;
    CFdskHighlighter* highlighter_ = nullptr;  // the buffer's child
    std::string path_;
    std::string title_;
    std::string short_name_;
    bool modified_flag_ = false;
};

class CSourceCDoc : public CFdskDoc {
public:
    using CFdskDoc::CFdskDoc;

protected:
    const char* LanguageName() const override { return "QNVSourceC"; }
    void RescanInProject(CProjectMgr& projects, CSourceFile& file) override;
};

class CFileDocument : public CFdskDoc {
public:
    using CFdskDoc::CFdskDoc;
    // Without a path: the title cut before a blank, '#', '%', ';', '/' or
    // '\', and the type's extension.
    std::string GetSaveFileName() const override;

protected:
    const char* LanguageName() const override { return nullptr; }
};

// The document class for a type.
std::unique_ptr<CFdskDoc> MakeDocument(const CDocType& type);
