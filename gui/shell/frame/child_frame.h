// Document windows: each open document shows in a child frame, a tab of the
// main frame's document area. The frame asks the document only what closing
// and saving need.
#pragma once

#include "gui/shell/core/command_target.h"
#include "gui/shell/core/file_tags.h"

#include <QMdiSubWindow>

#include <memory>
#include <string>

// What the main frame needs of a document that a window shows. The active
// window's document takes commands first (its view, then itself).
class IFrameDocument : public CCmdTarget {
public:
    virtual ~IFrameDocument() = default;
    // The file's path; empty for a document not saved yet.
    virtual std::string GetPath() const = 0;
    virtual std::string GetTitle() const = 0;
    virtual bool IsModified() const = 0;
    // False (already reported) when the document could not be saved.
    virtual bool Save() = 0;
    // A source document: asked about when its window closes, and its tab
    // shows the file's name.
    virtual bool IsSourceDocument() const { return true; }
    // A thread code window's document, which the frame closes by itself.
    virtual bool IsThreadWindow() const { return false; }
    // The editor whose line markers show the Output window's tags; none
    // for a document without one.
    virtual IMarkerEditor* GetMarkerEditor() { return nullptr; }
    // A source view's search for the next occurrence of a text (F3, the
    // Find combo box); false for a document without one.
    virtual bool FindText(const std::string& /*text*/) { return false; }
    // The name "Save changes to %s?" asks about: the path, or the title.
    virtual std::string GetSaveName() const { return GetPath().empty() ? GetTitle() : GetPath(); }
    // The tab shows " *" while the document is modified.
    virtual bool ShowsModifiedMark() const { return false; }
};

class CSettingsStore;

class CChildFrame : public QMdiSubWindow {
public:
    CChildFrame(std::unique_ptr<IFrameDocument> document, QWidget* view);
    IFrameDocument& Document() { return *document_; }
    // The tab text: a source document's file name, else the window's title
    // (and " *" while a document that shows it is modified).
    QString TabText() const;
    // Where "WindowMaximize" is kept: a maximised window writes 1, a
    // restored one 0 (none: nothing is written).
    void SetSettings(CSettingsStore* settings) { settings_ = settings; }
    // Whether the first document window opens maximised (default yes).
    static bool OpensMaximised(const CSettingsStore* settings);
    void UpdateTabText() { setWindowTitle(TabText()); }

protected:
    void changeEvent(QEvent* event) override;

private:
    std::unique_ptr<IFrameDocument> document_;
    CSettingsStore* settings_ = nullptr;
};
