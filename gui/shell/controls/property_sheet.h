// Property sheets: a dialog of pages under tabs with OK, Cancel and Apply.
// The pages edit the owner's working copy; the sheet tells the owner when
// the pages' values are to be taken over (OK and Apply), and Cancel leaves
// the copy to be thrown away.
//
// Leaving a page asks the page first (it may keep itself active, after a
// question). OK and Apply then ask every page that was shown to take its
// values; one that refuses becomes the active page and the sheet stays.
#pragma once

#include <QDialog>
#include <QWidget>

#include <functional>
#include <vector>

class CPropertySheet;
class QPushButton;
class QTabWidget;

class CPropertyPage : public QWidget {
public:
    explicit CPropertyPage(const QString& caption, QWidget* parent = nullptr);
    const QString& Caption() const { return caption_; }
    CPropertySheet* Sheet() const { return sheet_; }

    // The page becomes the active one: it shows the data as it is now.
    virtual void OnSetActive() {}
    // The page is left, for another page, OK or Apply; false keeps it active.
    virtual bool OnKillActive() { return true; }
    // OK or Apply: the page's last checks; false keeps the sheet open with
    // this page active.
    virtual bool OnApply() { return true; }
    virtual void OnCancel() {}

    // The page changed something: the sheet's Apply button is enabled.
    void SetModified(bool changed = true);

private:
    friend class CPropertySheet;
    QString caption_;
    CPropertySheet* sheet_ = nullptr;
    bool shown_ = false;
};

class CPropertySheet : public QDialog {
public:
    explicit CPropertySheet(const QString& title, QWidget* parent = nullptr);

    // Pages in tab order; the sheet owns them.
    void AddPage(CPropertyPage* page);
    int GetPageCount() const { return static_cast<int>(pages_.size()); }
    CPropertyPage* GetPage(int index) const { return pages_.at(static_cast<size_t>(index)); }
    // Activates a page (its OnSetActive runs); before the sheet is shown it
    // names the page it opens on. False when the active page refused to be
    // left.
    bool SetActivePage(int index);
    int GetActiveIndex() const { return active_; }
    CPropertyPage* GetActivePage() const { return active_ < 0 ? nullptr : GetPage(active_); }

    // Called when OK or Apply took the pages' values: the owner takes the
    // working copy over.
    std::function<void()> on_apply;

    // The Apply button; false when a page kept the sheet from applying.
    bool Apply();

    QTabWidget* Tabs() const { return tabs_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }
    QPushButton* ApplyButton() const { return apply_; }

    void accept() override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    friend class CPropertyPage;
    // The active page's leave check, then every shown page's apply.
    bool ApplyPages();
    void OnTabChanged(int index);
    void ActivateNow(int index);

    QTabWidget* tabs_;
    QPushButton* ok_;
    QPushButton* cancel_;
    QPushButton* apply_;
    std::vector<CPropertyPage*> pages_;
    int active_ = -1;
    int first_ = 0;
    bool switching_ = false;
};
