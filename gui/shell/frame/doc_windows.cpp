#include "gui/shell/frame/doc_windows.h"

#include "gui/shell/core/app_flags.h"
#include "gui/shell/core/host.h"
#include "gui/shell/editor/file_dialogs.h"
#include "gui/shell/editor/windows/edit.h"
#include "gui/shell/editor/windows/view.h"
#include "gui/shell/frame/fonts.h"
#include "gui/shell/frame/main_frame.h"

#include <QMdiArea>

#include <filesystem>

IMarkerEditor* CEditorDocument::GetMarkerEditor() { return &doc_->Edit(); }

bool CEditorDocument::OnCommand(int id) { return (view_ && view_->OnCommand(id)) || doc_->OnCommand(id); }

bool CEditorDocument::OnUpdate(CCmdUI& ui) { return (view_ && view_->OnUpdate(ui)) || doc_->OnUpdate(ui); }

CEditorDocument* EditorDocumentOf(CChildFrame* child)
{
    return child ? dynamic_cast<CEditorDocument*>(&child->Document()) : nullptr;
}

CChildFrame* CDocManager::AddWindow(std::unique_ptr<CFdskDoc> doc)
{
    auto* view = new CFdskView(&doc->Edit());
    view->setFont(FixedFont());
    CChildFrame* child = frame_.AddDocumentWindow(std::make_unique<CEditorDocument>(std::move(doc), view), view);
    view->setFocus();
    return child;
}

CChildFrame* CDocManager::OpenDocumentFile(const std::string& given)
{
    std::error_code ec;
    std::string path = std::filesystem::absolute(given, ec).lexically_normal().string();
    if (ec) path = given;
    int index = frame_.FindChildFrameIndex(path);
    if (index >= 0) {
        CChildFrame* child = frame_.DocumentWindows()[static_cast<size_t>(index)];
        frame_.GetMdiArea()->setActiveSubWindow(child);
        return child;
    }
    std::unique_ptr<CFdskDoc> doc = MakeDocument(DocTypeForPath(path, AppFlags().compiler_installed));
    if (!doc->OnOpenDocument(path)) return nullptr;
    return AddWindow(std::move(doc));
}

CChildFrame* CDocManager::OnFileNew()
{
    std::vector<CDocType> types = DocumentTypes(AppFlags().compiler_installed);
    std::vector<std::string> names;
    for (const CDocType& t : types) names.push_back(t.doc_name);
    int chosen = Host().prompt ? Host().prompt->ChooseItem("New", names) : 0;
    if (chosen < 0 || chosen >= static_cast<int>(types.size())) return nullptr;
    std::unique_ptr<CFdskDoc> doc = MakeDocument(types[static_cast<size_t>(chosen)]);
    if (!doc->OnNewDocument()) return nullptr;
    return AddWindow(std::move(doc));
}

void CDocManager::OnFileOpen()
{
    std::vector<CDocType> types = DocumentTypes(AppFlags().compiler_installed);
    std::vector<std::string> paths;
    // Microcode sources are the filter shown first.
    if (!CFileSelectionDlg(".uc", OpenFilter(types), "", 0, 0, true, 1).Choose(paths)) return;
    for (const std::string& p : paths) OpenDocumentFile(p);
}
