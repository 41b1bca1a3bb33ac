/*
 * Shows a small text window after the mouse has rested on a point, and takes it away on movement,
 * a button or a key. TrackPoint records the point and starts a timer, timerEvent checks that the
 * cursor is still there, and Show asks the owner for the text and places the window. While
 * visible, the window holds the mouse grab and passes its events back to the tip. The tips share
 * one key filter and a pointer to the tip now shown. Create must come before Show can have any
 * effect.
 */
#include "gui/debug/windows/data_tip.h"

#include "gui/debug/windows/model/tip_rules.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimerEvent>
#include <QToolTip>
#include <QWidget>

namespace {

// Counts the living CDataTip objects; the last one destroyed removes the shared key filter.
int live_tips = 0;
CDataTip* shown_tip = nullptr;

// Every key the program gets ends the tip shown, and still goes on to its
// window.
class CTipKeyFilter : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && shown_tip)
            shown_tip->Hide();
        return QObject::eventFilter(watched, event);
    }
};
CTipKeyFilter* key_filter = nullptr;

}  // namespace

// The tip's own window: the tooltip colours and font, the text centred.
class CDataTip::CTipWindow : public QWidget {
public:
    CTipWindow(CDataTip& tip, QWidget* parent)
        : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint), tip_(tip)
    {
        // The tip must not take activation or focus, so typing continues in the window the user
        // was working in.
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFocusPolicy(Qt::NoFocus);
        setMouseTracking(true);
        setObjectName("CDataTip");
        setFont(QToolTip::font());
        setGeometry(0, 0, 10, 10);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QPalette pal = QToolTip::palette();
        p.fillRect(rect(), pal.color(QPalette::ToolTipBase));
        p.setPen(pal.color(QPalette::ToolTipText));
        // A one-pixel outline is drawn one pixel beyond the rectangle's width and height, hence
        // the shrink to keep it inside the window.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        p.setFont(font());
        const QString text = QString::fromStdString(tip_.text_);
        const int w = fontMetrics().horizontalAdvance(text);
        // The y given to drawText is the baseline, so the ascent is added. A window 60 wide with
        // text 50 wide starts the text at x = 5.
        p.drawText((width() - w) / 2, 1 + fontMetrics().ascent(), text);
    }
    void mouseMoveEvent(QMouseEvent* e) override { tip_.OnMouseMove(e->globalPosition().toPoint()); }
    void mousePressEvent(QMouseEvent* e) override
    {
        tip_.OnButton(e->button(), e->globalPosition().toPoint());
    }

private:
    CDataTip& tip_;
};

// Replaceable source of the cursor position, in screen coordinates like the points it is compared
// with.
std::function<QPoint()> CDataTip::cursor_pos = [] { return QCursor::pos(); };

CDataTip::CDataTip()
{
    ++live_tips;
    // Without an application object there is nothing to filter, so a later tip installs the filter
    // instead.
    if (!key_filter && qApp) {
        key_filter = new CTipKeyFilter;
        qApp->installEventFilter(key_filter);
    }
}

CDataTip::~CDataTip()
{
    DestroyWindow();
    if (--live_tips == 0 && key_filter) {
        if (qApp)
            qApp->removeEventFilter(key_filter);
        delete key_filter;
        key_filter = nullptr;
    }
}

int CDataTip::LiveTips()
{
    return live_tips;
}
bool CDataTip::KeyFilterInstalled()
{
    return key_filter != nullptr;
}
CDataTip* CDataTip::ShownTip()
{
    return shown_tip;
}

bool CDataTip::Create(CDataTipWnd* owner, QWidget* parent)
{
    owner_ = owner;
    // A repeated call changes the owner but keeps the first window and its parent.
    if (!window_)
        window_ = new CTipWindow(*this, parent ? parent->window() : nullptr);
    return true;
}

QWidget* CDataTip::Window() const
{
    return window_;
}

bool CDataTip::IsShown() const
{
    return window_ && window_->isVisible();
}

void CDataTip::DestroyWindow()
{
    timer_.stop();
    if (shown_tip == this)
        shown_tip = nullptr;
    delete window_;
    window_ = nullptr;
}

void CDataTip::TrackPoint(int x, int y)
{
    // Reports of the same point are ignored, so they neither prolong the wait nor bring back a tip
    // just hidden there.
    if (!enabled_ || QPoint(x, y) == hover_)
        return;
    hover_ = QPoint(x, y);
    // Starting again replaces the running timer, so the full wait counts from the last movement.
    timer_.start(tiprules::kHoverMs, this);
}

void CDataTip::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != timer_.timerId())
        return QObject::timerEvent(event);
    // The timer would otherwise repeat; stopping it gives one attempt per resting point.
    timer_.stop();
    if (cursor_pos() == hover_)
        Show();
}

void CDataTip::Show()
{
    if (!window_)
        return;
    // Only one tip is visible at a time, and the old one goes even if the owner then has no text.
    if (shown_tip)
        shown_tip->Hide();
    std::string text;
    if (!owner_ || !owner_->GetTipText(hover_.x(), hover_.y(), text))
        return;
    text_ = text;
    const QFontMetrics fm(window_->font());
    const QString q = QString::fromStdString(text_);
    QScreen* screen = QGuiApplication::screenAt(hover_);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // QRect::right() is the last pixel inside, so 1 is added below to get the edge: a screen 1920
    // wide from 0 has right() 1919 and passes 1920.
    const QRect s = screen ? screen->geometry() : QRect(0, 0, 1 << 16, 1 << 16);
    tiprules::Rect r = tiprules::TipRect(hover_.x(), hover_.y(), fm.horizontalAdvance(q), fm.height(),
                                         s.right() + 1, s.bottom() + 1);
    window_->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    window_->show();
    window_->raise();
    // With the grab, mouse moves outside the small window still arrive here, which is how leaving
    // the stay area is noticed.
    window_->grabMouse();
    shown_tip = this;
}

void CDataTip::Hide()
{
    if (!window_)
        return;
    window_->hide();
    timer_.stop();
    window_->releaseMouse();
    if (shown_tip == this)
        shown_tip = nullptr;
}

void CDataTip::OnMouseMove(const QPoint& screen)
{
    if (IsShown() && !tiprules::InStayRect(hover_.x(), hover_.y(), screen.x(), screen.y()))
        Hide();
}

void CDataTip::OnButton(Qt::MouseButton button, const QPoint& screen)
{
    // Hiding first releases the mouse grab before the owner handles the right click.
    Hide();
    if (button == Qt::RightButton && owner_)
        owner_->OnTipRButtonDown(screen);
}
