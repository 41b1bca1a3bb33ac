// The editor's Find and Replace dialog: modeless, for one view. It starts
// with the main frame's find history and hands the texts it searched for
// back when it closes, the most recent last.
#pragma once

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class CFdskView;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CFindReplaceDlg : public QDialog {
public:
    // history: most recent first.
    CFindReplaceDlg(CFdskView* view, const std::vector<std::string>& history, bool replace);

    void SetReplace(bool replace);
    // The view is going; the dialog closes.
    void DetachView();

    // The buttons' work, also for the tests.
    bool FindNext();
    bool ReplaceOne();
    int ReplaceAll();

    QComboBox* FindWhat() const { return find_what_; }
    QLineEdit* ReplaceWith() const { return replace_with_; }
    QCheckBox* MatchCase() const { return match_case_; }
    QCheckBox* WholeWord() const { return whole_word_; }
    // The texts searched for, oldest first, as the frame takes them back.
    const std::vector<std::string>& Used() const { return used_; }

    std::function<void(const std::vector<std::string>&)> on_closed;

protected:
    void done(int result) override;

private:
    void Remember(const std::string& text);

    CFdskView* view_;
    QComboBox* find_what_;
    QLabel* replace_label_;
    QLineEdit* replace_with_;
    QCheckBox* match_case_;
    QCheckBox* whole_word_;
    QPushButton* replace_;
    QPushButton* replace_all_;
    std::vector<std::string> used_;
};
