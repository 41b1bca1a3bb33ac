#include "gui/shell/frame/child_frame.h"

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
