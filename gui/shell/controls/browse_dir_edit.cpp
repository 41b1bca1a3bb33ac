#include "gui/shell/controls/browse_dir_edit.h"

#include "gui/shell/core/folder_suffix.h"
#include "gui/shell/core/host.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

CBrowseDirEdit::CBrowseDirEdit(const std::string& chooser_title, QWidget* parent)
    : QWidget(parent), title_(chooser_title)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    edit_ = new QLineEdit(this);
    browse_ = new QToolButton(this);
    browse_->setText("...");
    browse_->setObjectName("browse");
    layout->addWidget(edit_, 1);
    layout->addWidget(browse_);
    setFocusProxy(edit_);
    connect(browse_, &QToolButton::clicked, this, [this] { OnBrowse(); });
}

std::string CBrowseDirEdit::Text() const { return edit_->text().toStdString(); }

void CBrowseDirEdit::SetText(const std::string& text) { edit_->setText(QString::fromStdString(text)); }

void CBrowseDirEdit::SetSuffix(const std::string& suffix)
{
    SetText(ReplaceFolderSuffix(Text(), suffix_, suffix));
    suffix_ = suffix;
}

void CBrowseDirEdit::OnBrowse()
{
    if (!Host().chooser) return;
    std::string folder;
    if (!Host().chooser->ChooseFolder(title_, BrowseStartFolder(Text()), folder)) return;
    SetText(BrowsedFolderText(folder, suffix_));
}
