#include "gui/shell/controls/browse_file_edit.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

CBrowseFileEdit::CBrowseFileEdit(const std::string& title, const std::string& filter,
                                 const std::string& default_extension, bool must_exist, QWidget* parent)
    : QWidget(parent)
{
    dialog_.title = title;
    dialog_.filter = filter;
    dialog_.default_extension = default_extension;
    dialog_.must_exist = must_exist;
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

std::string CBrowseFileEdit::Text() const { return edit_->text().toStdString(); }

void CBrowseFileEdit::SetText(const std::string& text) { edit_->setText(QString::fromStdString(text)); }

void CBrowseFileEdit::OnBrowse()
{
    if (!Host().chooser) return;
    FileDialog dialog = dialog_;
    dialog.initial_name = Text();
    std::vector<std::string> paths;
    if (!Host().chooser->ChooseFiles(dialog, paths) || paths.empty()) return;
    SetText(paths.front());
    edit_->setFocus();
}
