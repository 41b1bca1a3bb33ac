// An edit box with a "..." browse button beside it; the subclass decides
// what the button chooses and puts into the box.
#pragma once

#include <QWidget>

#include <string>

class QLineEdit;
class QToolButton;

class CBrowseEdit : public QWidget {
public:
    explicit CBrowseEdit(QWidget* parent = nullptr);

    QLineEdit* Edit() const { return edit_; }
    QToolButton* BrowseButton() const { return browse_; }
    std::string Text() const;
    void SetText(const std::string& text);
    // The browse button.
    virtual void OnBrowse() = 0;

private:
    QLineEdit* edit_;
    QToolButton* browse_;
};
