/*
 * Lays out the edit box and its button, and routes the click to the subclass's OnBrowse.
 */
#include "gui/shell/controls/browse_edit.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

CBrowseEdit::CBrowseEdit(QWidget* parent) : QWidget(parent)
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
    // Focus given to the whole control lands in the edit box, so dialogs need not reach inside.
    setFocusProxy(edit_);
    connect(browse_, &QToolButton::clicked, this, [this] { OnBrowse(); });
}

std::string CBrowseEdit::Text() const
{
    return edit_->text().toStdString();
}

void CBrowseEdit::SetText(const std::string& text)
{
    edit_->setText(QString::fromStdString(text));
}
