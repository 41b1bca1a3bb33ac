/*
 * Keeps one page of a tabbed dialog active and lets that page refuse to be left. Tab changes
 * arrive in OnTabChanged and calls in SetActivePage; both ask the old page's OnKillActive and end
 * in ActivateNow, which sets active_ and marks the page shown_. The sheet's own tab moves run with
 * the tab widget's signals blocked, so they do not come back as requests. OK and Apply share
 * ApplyPages, which skips pages not marked shown_.
 */
#include "gui/shell/controls/property_sheet.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

CPropertyPage::CPropertyPage(const QString& caption, QWidget* parent) : QWidget(parent), caption_(caption) {}

void CPropertyPage::SetModified(bool changed)
{
    // False leaves the button alone, since another page may still hold changes; a successful Apply
    // disables it.
    if (sheet_ && changed)
        sheet_->ApplyButton()->setEnabled(true);
}

CPropertySheet::CPropertySheet(const QString& title, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    layout->addWidget(tabs_);
    auto* box = new QDialogButtonBox(this);
    ok_ = box->addButton(QDialogButtonBox::Ok);
    cancel_ = box->addButton(QDialogButtonBox::Cancel);
    apply_ = box->addButton(QDialogButtonBox::Apply);
    apply_->setEnabled(false);
    ok_->setObjectName("1");
    cancel_->setObjectName("2");
    apply_->setObjectName("12321");
    layout->addWidget(box);
    connect(ok_, &QPushButton::clicked, this, &CPropertySheet::accept);
    connect(cancel_, &QPushButton::clicked, this, &CPropertySheet::reject);
    connect(apply_, &QPushButton::clicked, this, [this] { Apply(); });
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) { OnTabChanged(index); });
}

void CPropertySheet::AddPage(CPropertyPage* page)
{
    page->sheet_ = this;
    pages_.push_back(page);
    // The first tab added becomes current and would signal a change, which would activate the page
    // before the sheet is shown.
    QSignalBlocker quiet(tabs_);
    tabs_->addTab(page, page->Caption());
}

void CPropertySheet::ActivateNow(int index)
{
    {
        QSignalBlocker quiet(tabs_);
        tabs_->setCurrentIndex(index);
    }
    active_ = index;
    CPropertyPage* page = GetPage(index);
    page->shown_ = true;
    page->OnSetActive();
}

bool CPropertySheet::SetActivePage(int index)
{
    if (index < 0 || index >= GetPageCount())
        return false;
    // Before the first show the index is only noted; showEvent activates that page, so its
    // OnSetActive runs then.
    if (!isVisible() && active_ < 0) {
        first_ = index;
        QSignalBlocker quiet(tabs_);
        tabs_->setCurrentIndex(index);
        return true;
    }
    if (index == active_)
        return true;
    if (active_ >= 0 && !GetPage(active_)->OnKillActive())
        return false;
    ActivateNow(index);
    return true;
}

void CPropertySheet::OnTabChanged(int index)
{
    if (switching_ || index < 0)
        return;
    if (active_ < 0) {
        ActivateNow(index);
        return;
    }
    if (index == active_)
        return;
    // OnKillActive may ask a question, and tab changes arriving meanwhile are ignored. With page 0
    // active and tab 2 clicked, the tab goes back to 0, page 0 is asked, and only its consent
    // leads to ActivateNow(2).
    switching_ = true;
    int wanted = index;
    // The tab already shows the new page; the old one may keep its place.
    {
        QSignalBlocker quiet(tabs_);
        tabs_->setCurrentIndex(active_);
    }
    bool left = GetPage(active_)->OnKillActive();
    switching_ = false;
    if (left)
        ActivateNow(wanted);
}

void CPropertySheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A sheet that is hidden and shown again keeps its active page.
    if (active_ < 0 && GetPageCount() > 0)
        ActivateNow(first_ < GetPageCount() ? first_ : 0);
}

bool CPropertySheet::ApplyPages()
{
    if (active_ >= 0 && !GetPage(active_)->OnKillActive())
        return false;
    for (int i = 0; i < GetPageCount(); ++i) {
        CPropertyPage* page = GetPage(i);
        if (!page->shown_)
            continue;  // a page never shown changed nothing
        // Pages before the refusing one have already run OnApply and are not undone, but on_apply
        // is not called. The refusing page is activated without another OnKillActive, as the
        // active page has already agreed to be left.
        if (!page->OnApply()) {
            if (i != active_)
                ActivateNow(i);
            return false;
        }
    }
    return true;
}

bool CPropertySheet::Apply()
{
    if (!ApplyPages())
        return false;
    if (on_apply)
        on_apply();
    apply_->setEnabled(false);
    return true;
}

void CPropertySheet::accept()
{
    if (!ApplyPages())
        return;
    if (on_apply)
        on_apply();
    QDialog::accept();
}

void CPropertySheet::reject()
{
    for (CPropertyPage* page : pages_)
        if (page->shown_)
            page->OnCancel();
    QDialog::reject();
}
