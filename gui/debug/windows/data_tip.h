// The hover tip: a small window beside the pointer that shows a value.
// Its owner passes every pointer position (screen pixels) to TrackPoint;
// once the pointer has rested on a point for 500 ms, the tip asks the
// owner for the text there and shows it until the pointer leaves the
// point, a mouse button is pressed or any key is pressed anywhere in the
// program (the key still reaches its window). One tip shows at a time.
#pragma once

#include <QBasicTimer>
#include <QObject>
#include <QPoint>

#include <functional>
#include <memory>
#include <string>

class QWidget;

class CDataTipWnd {
public:
    virtual ~CDataTipWnd() = default;
    // The text at a screen point; false for no tip.
    virtual bool GetTipText(int x, int y, std::string& text) = 0;
    // The right button was pressed while the tip showed.
    virtual void OnTipRButtonDown(const QPoint& /*screen*/) {}
};

class CDataTip : public QObject {
public:
    CDataTip();
    ~CDataTip() override;
    CDataTip(const CDataTip&) = delete;
    CDataTip& operator=(const CDataTip&) = delete;

    // Makes the tip's window (hidden), owned by the parent's window.
    bool Create(CDataTipWnd* owner, QWidget* parent);
    bool IsCreated() const { return window_ != nullptr; }
    // Tips are shown only once the owner enables them.
    void SetTipsEnabled(bool on) { enabled_ = on; }
    bool TipsEnabled() const { return enabled_; }
    void TrackPoint(int x, int y);
    void Hide();
    // Stops the wait and destroys the window.
    void DestroyWindow();

    bool IsWaiting() const { return timer_.isActive(); }
    bool IsShown() const;
    QWidget* Window() const;
    const std::string& Text() const { return text_; }

    // Where the pointer is now (the system's cursor; tests set their own).
    static std::function<QPoint()> cursor_pos;
    // The tips that exist, whether the key filter is installed, and the
    // one tip shown.
    static int LiveTips();
    static bool KeyFilterInstalled();
    static CDataTip* ShownTip();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    class CTipWindow;
    friend class CTipWindow;
    void Show();
    void OnMouseMove(const QPoint& screen);
    void OnButton(Qt::MouseButton button, const QPoint& screen);

    CDataTipWnd* owner_ = nullptr;
    CTipWindow* window_ = nullptr;
    std::string text_;
    QPoint hover_{-1, -1};
    bool enabled_ = false;
    QBasicTimer timer_;
};
