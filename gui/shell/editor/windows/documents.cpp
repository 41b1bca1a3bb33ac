/*
 * Implements the editor's documents: each owns an edit control with its text and keeps the path
 * and title beside it. Opening and saving pass through the edit control, and title or path changes
 * are reported to the editor frame when there is one. A save also has the current project rescan
 * the file if it belongs to it. Derived documents alter single steps, such as the rescan or the
 * proposed file name, and MakeDocument picks the class.
 */
#include "gui/shell/editor/windows/documents.h"

#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/core/textfile.h"
#include "gui/shell/editor/file_dialogs.h"
#include "gui/shell/editor/windows/edit.h"
#include "gui/shell/editor/windows/editor_frame.h"
#include "gui/shell/editor/windows/highlighter.h"
#include "gui/shell/project/project.h"
#include "gui/shell/project/project_mgr.h"

#include <map>

CFdskDoc::CFdskDoc(const CDocType& type) : type_(type), edit_(std::make_unique<CFdskEdit>())
{
    edit_->SetOwner(this);
}

CFdskDoc::~CFdskDoc()
{
    // The edit control is destroyed only after this body, so its pointer back to the document is
    // cleared first.
    edit_->SetOwner(nullptr);
}

void CFdskDoc::SelectLanguage()
{
    const CColoringRules* rules = LanguageName() ? CColoringLanguages::Find(LanguageName()) : nullptr;
    if (!rules)
        return;
    // The highlighter is created once; a later call only gives it other rules. Without a language
    // or rules for it, nothing changes.
    if (highlighter_)
        highlighter_->SetRules(rules);
    else
        highlighter_ = new CFdskHighlighter(edit_.get(), rules);
}

void CFdskDoc::SetTitle(const std::string& title)
{
    title_ = title;
    if (IEditorFrame* frame = EditorFrame())
        frame->OnDocumentTitleChanged(*this);
}

bool CFdskDoc::OnNewDocument()
{
    // The framework's numbering of new documents, one count a type.
    static std::map<int, int> counts;
    // A count starts at 0 and is raised before use, so a type named Doc gives Doc1, then Doc2.
    // Numbers are not reused while the program runs.
    SetTitle(type_.doc_name + std::to_string(++counts[type_.id]));
    SelectLanguage();
    edit_->ClearText();
    // Comes after ClearText, so that a new document starts unmodified whatever the clearing did to
    // the flag.
    edit_->setModified(false);
    return true;
}

bool CFdskDoc::OnOpenDocument(const std::string& path)
{
    edit_->ClearText();
    SelectLanguage();
    if (!edit_->ReadFile(path))
        return false;
    // The path and title are taken over only once the file has been read.
    SetPathName(path);
    return true;
}

bool CFdskDoc::OnSaveDocument(const std::string& path)
{
    if (!edit_->WriteFile(path))
        return false;
    IEditorFrame* frame = EditorFrame();
    if (frame)
        frame->ShowSavedMessage(path);
    CProjectMgr* projects = frame ? frame->GetProjectMgr() : nullptr;
    if (CProject* project = projects ? projects->GetCurrentProject() : nullptr) {
        CSourceFile* file;
        // The pointer has no value until the search succeeds, so it is used only inside this test.
        if (project->FindSourceByAbsolutePath(path, file))
            RescanInProject(*projects, *file);
    }
    UpdateTitleMark(IsModified());
    return true;
}

void CFdskDoc::RescanInProject(CProjectMgr& projects, CSourceFile& file)
{
    projects.RescanSourceFile(file);
}

void CSourceCDoc::RescanInProject(CProjectMgr& projects, CSourceFile& file)
{
    projects.RescanCSourceFile(file);
}

bool CFdskDoc::IsModified() const
{
    return edit_->isModified();
}

void CFdskDoc::SetPathName(const std::string& path)
{
    path_ = path;
    short_name_ = GetPathFileName(path);
    SetTitle(TitleMark(path, IsModified()));
}

void CFdskDoc::UpdateTitleMark(bool modified)
{
    std::string marked = TitleMark(title_, modified);
    // The frame is told only when the mark really changes the title.
    if (marked != title_)
        SetTitle(marked);
}

std::string CFdskDoc::GetSaveFileName() const
{
    return path_.empty() ? TitleMark(title_, false) : path_;
}

std::string CFileDocument::GetSaveFileName() const
{
    return GetPathName().empty() ? SaveFileName(TitleMark(GetTitle(), false), Type().extension)
                                 : GetPathName();
}

bool CFdskDoc::DoFileSave()
{
    FileStatus status;
    // A document without a path, or whose file is now read-only, goes through Save As. If the
    // file's status cannot be had, the save to the known path is still tried.
    if (path_.empty() || (GetFileStatus(path_, status) && status.read_only))
        return DoSaveAs();
    return OnSaveDocument(path_);
}

bool CFdskDoc::DoSaveAs()
{
    std::string chosen;
    // The extension carries its own dot: the name "Text" with ".txt" starts the filter as
    // "Text|*.txt|".
    std::string filter = type_.filter_name + "|*" + type_.extension + "|All Files (*.*)|*.*||";
    if (!CFileSaveDlg(type_.extension, GetSaveFileName(), filter, "", 0, 0).Choose(chosen))
        return false;
    // A read-only file is not replaced unless its owner makes it writable.
    if (CheckFileWritable(chosen) != SaveCheck::kProceed)
        return false;
    if (!OnSaveDocument(chosen))
        return false;
    // Kept before SetPathName overwrites it, because the frame is given the old path along with
    // the renamed document.
    std::string old = path_;
    SetPathName(chosen);
    FileStatus status;
    // The new file decides anew whether the text can be edited, so a copy of a read-only file
    // becomes editable if it is writable itself.
    edit_->SetReadOnly(GetFileStatus(chosen, status) && status.read_only);
    if (IEditorFrame* frame = EditorFrame())
        frame->OnDocumentPathChanged(*this, old);
    return true;
}

bool CFdskDoc::OnCommand(int id)
{
    switch (id) {
    // True means that the command was handled here, even if the user cancelled the save.
    case editcmd::kSave: DoFileSave(); return true;
    case editcmd::kSaveAs: DoSaveAs(); return true;
    default: return false;
    }
}

bool CFdskDoc::OnUpdate(CCmdUI& ui)
{
    switch (ui.id) {
    case editcmd::kSave:
    case editcmd::kSaveAs: ui.Enable(true); return true;
    default: return false;
    }
}

std::unique_ptr<CFdskDoc> MakeDocument(const CDocType& type)
{
    switch (type.kind) {
    case DocKind::kMicrocode: return std::make_unique<CFdskDoc>(type);
    case DocKind::kCSource: return std::make_unique<CSourceCDoc>(type);
    case DocKind::kText: return std::make_unique<CFileDocument>(type);
    }
    // Reached only by a kind without a case above; the caller then gets no document.
    return nullptr;
}
