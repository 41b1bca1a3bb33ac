// The hover tip: shown only after the pointer rested 500 ms, beside it and
// inside the screen, kept while the pointer stays near its point, ended by
// a button or by any key (which still reaches its window), one tip at a
// time, and the program-wide key filter kept while any tip exists.
#include "../views_qt/qt_environment.h"

#include "gui/debug/windows/data_tip.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>

namespace {

struct Owner : CDataTipWnd {
    std::string text = "0x0000002a";
    std::vector<QPoint> asked;
    std::vector<QPoint> right_clicks;
    bool GetTipText(int x, int y, std::string& out) override
    {
        asked.emplace_back(x, y);
        if (text.empty())
            return false;
        out = text;
        return true;
    }
    void OnTipRButtonDown(const QPoint& p) override { right_clicks.push_back(p); }
};

class DataTip : public ::testing::Test {
protected:
    QPoint cursor{200, 150};
    QWidget parent;
    Owner owner;

    void SetUp() override
    {
        CDataTip::cursor_pos = [this] { return cursor; };
        parent.resize(300, 200);
        parent.show();
    }
    void TearDown() override
    {
        CDataTip::cursor_pos = [] { return QCursor::pos(); };
    }

    // The pointer rests at the point until the tip shows.
    void ShowAt(CDataTip& tip, QPoint at)
    {
        cursor = at;
        tip.TrackPoint(at.x(), at.y());
        QTRY_VERIFY_WITH_TIMEOUT(tip.IsShown(), 20000);
    }
    static void MoveTo(CDataTip& tip, QPoint screen)
    {
        QMouseEvent move(QEvent::MouseMove, tip.Window()->mapFromGlobal(QPointF(screen)), QPointF(screen),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(tip.Window(), &move);
    }
};

TEST_F(DataTip, ShownOnlyAfterThePointerRestedHalfASecond)
{
    CDataTip tip;
    ASSERT_TRUE(tip.Create(&owner, &parent));
    tip.TrackPoint(200, 150);
    EXPECT_FALSE(tip.IsWaiting());  // not enabled yet
    tip.SetTipsEnabled(true);
    tip.TrackPoint(200, 150);
    EXPECT_TRUE(tip.IsWaiting());
    QTest::qWait(100);
    // One pixel further: the wait starts again.
    cursor = {201, 150};
    tip.TrackPoint(201, 150);
    QElapsedTimer since;
    since.start();
    QTest::qWait(250);
    EXPECT_FALSE(tip.IsShown());
    QTRY_VERIFY_WITH_TIMEOUT(tip.IsShown(), 20000);
    EXPECT_GE(since.elapsed(), 500 - 250 + 250 - 5);
    ASSERT_EQ(owner.asked.size(), 1u);
    EXPECT_EQ(owner.asked[0], QPoint(201, 150));
    EXPECT_EQ(tip.Text(), "0x0000002a");
    EXPECT_EQ(CDataTip::ShownTip(), &tip);
    // Beside the pointer: 10 right, 5 down, less the text's margin.
    EXPECT_EQ(tip.Window()->geometry().topLeft(), QPoint(201 + 6, 150 + 3));

    // The pointer moved on before the time was up: no tip.
    tip.Hide();
    tip.TrackPoint(40, 40);
    cursor = {41, 40};
    QTest::qWait(600);
    EXPECT_FALSE(tip.IsShown());
    // No text from the owner, no tip.
    owner.text.clear();
    cursor = {60, 60};
    tip.TrackPoint(60, 60);
    QTest::qWait(600);
    EXPECT_FALSE(tip.IsShown());
}

TEST_F(DataTip, NearTheRightEdgeItOpensToThePointersLeft)
{
    CDataTip tip;
    tip.Create(&owner, &parent);
    tip.SetTipsEnabled(true);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QPoint at(screen.right() - 5, 100);
    ShowAt(tip, at);
    // Moved left by its own width: it ends 6 pixels right of the pointer.
    EXPECT_LT(tip.Window()->geometry().left(), at.x() - 20);
    EXPECT_EQ(tip.Window()->geometry().right(), at.x() + 5);
    EXPECT_LE(tip.Window()->geometry().right(), screen.right());
}

TEST_F(DataTip, ThePointerMayMoveALittleAButtonEndsIt)
{
    CDataTip tip;
    tip.Create(&owner, &parent);
    tip.SetTipsEnabled(true);
    ShowAt(tip, {200, 150});
    for (QPoint near : {QPoint(198, 150), QPoint(200, 148), QPoint(201, 151)}) {
        MoveTo(tip, near);
        EXPECT_TRUE(tip.IsShown()) << near.x() << "," << near.y();
    }
    MoveTo(tip, {202, 150});
    EXPECT_FALSE(tip.IsShown());

    ShowAt(tip, {100, 100});
    QTest::mouseClick(tip.Window(), Qt::RightButton, Qt::NoModifier, QPoint(3, 3));
    EXPECT_FALSE(tip.IsShown());
    ASSERT_EQ(owner.right_clicks.size(), 1u);
    EXPECT_EQ(owner.right_clicks[0], tip.Window()->mapToGlobal(QPoint(3, 3)));
    ShowAt(tip, {120, 100});
    QTest::mouseClick(tip.Window(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    EXPECT_FALSE(tip.IsShown());
    EXPECT_EQ(owner.right_clicks.size(), 1u);
}

TEST_F(DataTip, AnyKeyEndsTheTipAndStillReachesItsWindow)
{
    auto* edit = new QLineEdit(&parent);
    edit->setFocus();
    CDataTip tip;
    tip.Create(&owner, &parent);
    tip.SetTipsEnabled(true);
    ShowAt(tip, {200, 150});
    QTest::keyClick(edit, Qt::Key_A);
    EXPECT_FALSE(tip.IsShown());
    EXPECT_EQ(edit->text(), "a");
}

TEST_F(DataTip, OneTipAtATimeAndTheKeyFilterLivesAsLongAsATip)
{
    const int before = CDataTip::LiveTips();
    ASSERT_EQ(before, 0);
    EXPECT_FALSE(CDataTip::KeyFilterInstalled());
    auto first = std::make_unique<CDataTip>();
    auto second = std::make_unique<CDataTip>();
    EXPECT_TRUE(CDataTip::KeyFilterInstalled());
    first->Create(&owner, &parent);
    second->Create(&owner, &parent);
    first->SetTipsEnabled(true);
    second->SetTipsEnabled(true);
    ShowAt(*first, {50, 50});
    ShowAt(*second, {90, 90});
    EXPECT_FALSE(first->IsShown());
    EXPECT_EQ(CDataTip::ShownTip(), second.get());
    second.reset();
    EXPECT_EQ(CDataTip::ShownTip(), nullptr);
    EXPECT_TRUE(CDataTip::KeyFilterInstalled());
    first.reset();
    EXPECT_FALSE(CDataTip::KeyFilterInstalled());
}

}  // namespace

VIEWS_QT_TEST_MAIN()
