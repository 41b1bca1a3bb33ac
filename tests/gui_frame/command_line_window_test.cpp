// The Command Line window on a real local session: lines typed into its
// field run on the simulator and what it prints comes back into the pane
// through the session's posts; Up browses the last 50 lines entered; a
// session printing more than 1,020 lines leaves the pane with its newest
// 1,000 to 1,020.
// The window tests' environment sets the leak check's options already.
#define KIT_OWN_LSAN_OPTIONS
#include "../gui_session/session_fixture.h"

#include "gui/debug/console/windows/command_line_bar.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

#include <functional>

namespace {

class CommandLineWindow : public SessionFixture {
protected:
    struct Side : ICommandLineSide {
        CDebugMgr* debug = nullptr;
        void ExecuteCommand(const std::string& line) override { debug->ExecuteCommand(line, 60000, false); }
        void OnOutputShown() override { debug->OnOutputShown(); }
    } side;
    std::unique_ptr<CCommandLineDlgBar> bar;

    void SetUp() override
    {
        SessionFixture::SetUp();
        bar = std::make_unique<CCommandLineDlgBar>();
        bar->resize(700, 300);
        bar->show();
        side.debug = debug.get();
        bar->SetSide(&side);
        Host().command_line = bar.get();
        OpenThreadsProject();
        ASSERT_TRUE(debug->StartDebugging());
        ASSERT_TRUE(debug->GetActiveSimDebugger()->Manager().WaitUntilIdle(60000));
    }
    void TearDown() override
    {
        Host().command_line = &command_line;
        SessionFixture::TearDown();
        bar.reset();
    }

    void Type(const std::string& line)
    {
        QTest::keyClicks(bar->Entry(), QString::fromStdString(line));
        QTest::keyClick(bar->Entry(), Qt::Key_Return);
    }
    // The session idle and its posts shown, until the condition holds.
    bool WaitFor(const std::function<bool()>& condition)
    {
        if (!debug->GetActiveSimDebugger()->Manager().WaitUntilIdle(60000))
            return false;
        QElapsedTimer timer;
        timer.start();
        while (!condition() && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return condition();
    }
    std::string Pane() const { return bar->Output()->toPlainText().toStdString(); }
    std::string Field() const { return bar->Entry()->toPlainText().toStdString(); }
};

TEST_F(CommandLineWindow, TypedLinesRunAndUpBrowsesTheLastFifty)
{
    Type("go 7");
    ASSERT_TRUE(WaitFor([&] { return bar->PromptLabel()->text().trimmed() == "fbox:7>"; }))
        << bar->PromptLabel()->text().toStdString();
    EXPECT_EQ(Field(), "");
    for (int n = 0; n < 55; ++n)
        Type("#define M" + std::to_string(n) + " " + std::to_string(n));
    Type("printf(\"M54 is %d\\n\", M54);");
    ASSERT_TRUE(WaitFor([&] { return Pane().find("M54 is 54\n") != std::string::npos; })) << Pane();
    EXPECT_EQ(bar->Entry()->History().Count(), 50);
    QTest::keyClick(bar->Entry(), Qt::Key_Up);
    EXPECT_EQ(Field(), "printf(\"M54 is %d\\n\", M54);");
    // 57 lines entered: the printf, then M54 down to M6 are kept.
    for (int i = 1; i < 49; ++i)
        QTest::keyClick(bar->Entry(), Qt::Key_Up);
    EXPECT_EQ(Field(), "#define M7 7");
    // The oldest kept stays.
    QTest::keyClick(bar->Entry(), Qt::Key_Up);
    QTest::keyClick(bar->Entry(), Qt::Key_Up);
    EXPECT_EQ(Field(), "#define M6 6");
    QTest::keyClick(bar->Entry(), Qt::Key_Down);
    EXPECT_EQ(Field(), "#define M7 7");
}

TEST_F(CommandLineWindow, ThePaneKeepsItsNewestThousandLines)
{
    Type("int i; for (i = 0; i < 1100; i = i + 1) printf(\"line %d\\n\", i);");
    ASSERT_TRUE(WaitFor([&] { return Pane().find("line 1099\n") != std::string::npos; }))
        << Pane().substr(0, 2000);
    const int lines = bar->Output()->LineCount();
    EXPECT_GE(lines, 1000);
    EXPECT_LE(lines, 1021);
    EXPECT_EQ(Pane().find("line 0\n"), std::string::npos);
    // A new session empties the pane; the history stays.
    bar->ClearAll();
    EXPECT_EQ(Pane(), "");
    EXPECT_EQ(bar->PromptLabel()->text(), "0>");
    EXPECT_EQ(bar->Entry()->History().Count(), 1);
}

}  // namespace
