// What the editors ask of the main frame, which implements it: the status
// bar's saved message, the Output window's tags on deleted lines, the find
// history, the edit commands of the frame's other windows, the project,
// and opening a file in its view.
#pragma once

#include "gui/shell/core/file_tags.h"

#include <string>
#include <vector>

struct CCmdUI;
class CFdskDoc;
class CFdskView;
class CProjectMgr;

class IEditorFrame {
public:
    virtual ~IEditorFrame() = default;
    virtual void ShowSavedMessage(const std::string& path) = 0;
    // An editor dropped a line that carried a tag's marker.
    virtual void RemoveEditorTag(int line, IMarkerEditor& editor) = 0;
    // Most recent first; SetFindStrings takes a list whose last string is
    // the most recent.
    virtual std::vector<std::string> GetFindStrings() const = 0;
    virtual void SetFindStrings(const std::vector<std::string>& list) = 0;
    // Cut, Copy, Paste and Delete for another of the frame's windows that
    // has the focus; false when the frame leaves the command to the editor.
    virtual bool OfferEditCommand(int id) = 0;
    virtual bool OfferEditUpdate(CCmdUI& ui) = 0;
    virtual CProjectMgr* GetProjectMgr() = 0;
    // Activates the file's window, or opens it; its view, or none when the
    // file does not exist or cannot be opened (already reported).
    virtual CFdskView* ShowSourceView(const std::string& path) = 0;
    // The document's title or modified state changed: its tab follows.
    virtual void OnDocumentTitleChanged(CFdskDoc& doc) = 0;
    // A document saved under a new path: the Output window's tags follow it.
    virtual void OnDocumentPathChanged(CFdskDoc& doc, const std::string& old_path) = 0;
};

// The standard edit commands the views take (the frame's menus use the
// same numbers).
namespace editcmd {
constexpr int kSave = 57603, kSaveAs = 57604;
constexpr int kDelete = 57632, kCopy = 57634, kCut = 57635, kFind = 57636, kPaste = 57637, kReplace = 57641,
              kSelectAll = 57642, kUndo = 57643;
}  // namespace editcmd

// The main frame, once it exists (none in tests of single windows).
IEditorFrame* EditorFrame();
void SetEditorFrame(IEditorFrame* frame);
