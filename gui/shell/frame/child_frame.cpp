#include "gui/shell/frame/child_frame.h"

#include "gui/shell/core/settings_store.h"

#include <QEvent>

#include <filesystem>

CChildFrame::CChildFrame(std::unique_ptr<IFrameDocument> document, QWidget* view) : document_(std::move(document))
{
    setWidget(view);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(TabText());
}

QString CChildFrame::TabText() const
{
    if (document_->IsSourceDocument() && !document_->GetPath().empty())
        return QString::fromStdString(std::filesystem::path(document_->GetPath()).filename().string());
    return QString::fromStdString(document_->GetTitle());
}

bool CChildFrame::OpensMaximised(const CSettingsStore* settings)
{
    return !settings || settings->GetString("Settings", "WindowMaximize", "1") != "0";
}

void CChildFrame::changeEvent(QEvent* event)
{
    QMdiSubWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !settings_ || isMinimized()) return;
    settings_->SetString("Settings", "WindowMaximize", isMaximized() ? "1" : "0");
}
