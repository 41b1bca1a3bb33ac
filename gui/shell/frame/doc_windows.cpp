/*
 * Turns a path or a document type id into an editor window and adapts the document and its view to
 * what the frame expects. Opening first looks for a window that already holds the path; creating
 * looks the type up by id. Both end in AddWindow, which runs only after the document has loaded or
 * initialised, so a failure leaves no window behind.
 */
#include "gui/shell/frame/doc_windows.h"

#include "gui/shell/core/app_flags.h"
#include "gui/shell/editor/windows/edit.h"
#include "gui/shell/editor/windows/view.h"
#include "gui/shell/frame/fonts.h"
#include "gui/shell/frame/main_frame.h"

#include <QMdiArea>

#include <filesystem>

IMarkerEditor* CEditorDocument::GetMarkerEditor()
{
    return &doc_->Edit();
}

bool CEditorDocument::FindText(const std::string& text)
{
    return view_ && view_->FindText(text);
}

bool CEditorDocument::OnCommand(int id)
{
    // The document gets only the commands the view declines, or each one when there is no view.
    return (view_ && view_->OnCommand(id)) || doc_->OnCommand(id);
}

bool CEditorDocument::OnUpdate(CCmdUI& ui)
{
    return (view_ && view_->OnUpdate(ui)) || doc_->OnUpdate(ui);
}

CEditorDocument* EditorDocumentOf(CChildFrame* child)
{
    return child ? dynamic_cast<CEditorDocument*>(&child->Document()) : nullptr;
}

CChildFrame* CDocManager::AddWindow(std::unique_ptr<CFdskDoc> doc)
{
    auto* view = new CFdskView(&doc->Edit());
    view->setFont(FixedFont());
    CChildFrame* child =
        frame_.AddDocumentWindow(std::make_unique<CEditorDocument>(std::move(doc), view), view);
    view->setFocus();
    return child;
}

CChildFrame* CDocManager::OpenDocumentFile(const std::string& given)
{
    std::error_code ec;
    // Windows are found by exact path text, so "src/../a.uc" has to become the absolute path
    // ending in "/a.uc" before the search.
    std::string path = std::filesystem::absolute(given, ec).lexically_normal().string();
    if (ec)
        path = given;
    int index = frame_.FindChildFrameIndex(path);
    if (index >= 0) {
        CChildFrame* child = frame_.DocumentWindows()[static_cast<size_t>(index)];
        frame_.GetMdiArea()->setActiveSubWindow(child);
        return child;
    }
    std::unique_ptr<CFdskDoc> doc = MakeDocument(DocTypeForPath(path, AppFlags().compiler_installed));
    if (!doc->OnOpenDocument(path))
        return nullptr;
    return AddWindow(std::move(doc));
}

CChildFrame* CDocManager::NewDocument(int type_id)
{
    for (const CDocType& t : DocumentTypes(AppFlags().compiler_installed)) {
        if (t.id != type_id)
            continue;
        std::unique_ptr<CFdskDoc> doc = MakeDocument(t);
        if (!doc->OnNewDocument())
            return nullptr;
        return AddWindow(std::move(doc));
    }
    return nullptr;
}
