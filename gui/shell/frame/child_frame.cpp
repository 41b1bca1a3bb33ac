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
    QString text = document_->IsSourceDocument() && !document_->GetPath().empty()
                       ? QString::fromStdString(std::filesystem::path(document_->GetPath()).filename().string())
                       : QString::fromStdString(document_->GetTitle());
    if (document_->ShowsModifiedMark() && document_->IsModified()) text += " *";
    return text;
}
