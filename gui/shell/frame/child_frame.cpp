/*
 * Wraps one document and its view in an MDI sub-window, composes the tab's title from the
 * document, and records the maximised or restored state that OpensMaximised reads back.
 */
#include "gui/shell/frame/child_frame.h"

#include "gui/shell/core/settings_store.h"

#include <QEvent>

#include <filesystem>

CChildFrame::CChildFrame(std::unique_ptr<IFrameDocument> document, QWidget* view)
    : document_(std::move(document))
{
    setWidget(view);
    // Closing deletes the frame, and the document goes with it through the owning pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(TabText());
}

QString CChildFrame::TabText() const
{
    QString text =
        document_->IsSourceDocument() && !document_->GetPath().empty()
            ? QString::fromStdString(std::filesystem::path(document_->GetPath()).filename().string())
            : QString::fromStdString(document_->GetTitle());
    if (document_->ShowsModifiedMark() && document_->IsModified())
        text += " *";
    return text;
}

bool CChildFrame::OpensMaximised(const CSettingsStore* settings)
{
    return !settings || settings->GetString("Settings", "WindowMaximize", "1") != "0";
}

void CChildFrame::changeEvent(QEvent* event)
{
    QMdiSubWindow::changeEvent(event);
    // A minimised frame is also not maximised, so without this check minimising would store "0".
    if (event->type() != QEvent::WindowStateChange || !settings_ || isMinimized())
        return;
    settings_->SetString("Settings", "WindowMaximize", isMaximized() ? "1" : "0");
}
