// Documents in windows: the document types the application registers, a
// file opened as its type's document in an editor view inside a child
// frame, a new document of a type, and the frame's view of such a document.
#pragma once

#include "gui/shell/editor/windows/documents.h"
#include "gui/shell/frame/child_frame.h"

#include <memory>
#include <string>

class CFdskView;
class CMainFrame;

// A source document as the frame sees it; commands go to its view first.
class CEditorDocument : public IFrameDocument {
public:
    CEditorDocument(std::unique_ptr<CFdskDoc> doc, CFdskView* view) : doc_(std::move(doc)), view_(view) {}

    CFdskDoc& Doc() { return *doc_; }
    CFdskView* View() const { return view_; }

    std::string GetPath() const override { return doc_->GetPathName(); }
    std::string GetTitle() const override { return TitleMark(doc_->GetTitle(), false); }
    bool IsModified() const override { return doc_->IsModified(); }
    bool Save() override { return doc_->DoFileSave(); }
    IMarkerEditor* GetMarkerEditor() override;
    std::string GetSaveName() const override { return doc_->GetSaveFileName(); }
    bool ShowsModifiedMark() const override { return true; }
    bool FindText(const std::string& text) override;
    bool OnCommand(int id) override;
    bool OnUpdate(CCmdUI& ui) override;

private:
    std::unique_ptr<CFdskDoc> doc_;
    CFdskView* view_;
};

// The editor document a child frame shows, or none.
CEditorDocument* EditorDocumentOf(CChildFrame* child);

class CDocManager {
public:
    explicit CDocManager(CMainFrame& frame) : frame_(frame) {}

    // The file's window, activated when it is open, else opened as its
    // type's document; none when it cannot be read (reported).
    CChildFrame* OpenDocumentFile(const std::string& path);
    // A new, empty document of a type (its id, as DocumentTypes gives it);
    // none for an unknown type.
    CChildFrame* NewDocument(int type_id);

private:
    CChildFrame* AddWindow(std::unique_ptr<CFdskDoc> doc);
    CMainFrame& frame_;
};
