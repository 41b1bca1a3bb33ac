// The History options page on the offscreen platform.
#include "gui/shell/core/host.h"
#include "gui/views/windows/history_options_page.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include "qt_environment.h"

namespace {

// Drives the History options page through its widgets and TakeValues. The first test sees which
// controls are enabled as collecting, the start choice and the constructor's second argument
// change; the second sees TakeValues refuse an empty start cycle and then hand back the page's
// values.
TEST(HistoryOptionsPageWindow, ControlsFollowCollectingAndTheSession)
{
    CHistoryOptions v;
    CHistoryOptionsPage page(v, false);
    EXPECT_TRUE(page.collecting->isEnabled());
    EXPECT_TRUE(page.always->isChecked());
    EXPECT_FALSE(page.start_text->isEnabled());
    EXPECT_FALSE(page.stop->isEnabled());
    page.start_at->setChecked(true);
    EXPECT_TRUE(page.start_text->isEnabled());
    EXPECT_TRUE(page.stop->isEnabled());
    page.collecting->setChecked(false);
    for (QWidget* w : std::initializer_list<QWidget*>{page.queue, page.thread, page.cycles, page.always,
                                                      page.start_at, page.start_text, page.stop})
        EXPECT_FALSE(w->isEnabled());

    CHistoryOptionsPage debugging(v, true);
    EXPECT_FALSE(debugging.collecting->isEnabled());
    EXPECT_TRUE(debugging.queue->isEnabled());
    EXPECT_EQ(debugging.cycles->minimum(), 1);
    EXPECT_EQ(debugging.cycles->maximum(), 10000);
}

TEST(HistoryOptionsPageWindow, AnEmptyStartCycleIsRefusedWithAWarning)
{
    RecordingPrompt prompt;
    CHistoryOptions v;
    v.cycles = 700;
    CHistoryOptionsPage page(v, false);
    page.start_at->setChecked(true);
    // The host keeps a plain pointer to a local, so it is set back to null before the test ends.
    // The checks between are EXPECT, which carry on after a failure; an ASSERT would return and
    // leave the pointer dangling.
    Host().prompt = &prompt;
    CHistoryOptions out;
    // A value unlike the page's 700, so a refused call that still wrote to out would show.
    out.cycles = 1;
    EXPECT_FALSE(page.TakeValues(out));
    EXPECT_EQ(out.cycles, 1u);
    page.start_text->setText("250");
    EXPECT_TRUE(page.TakeValues(out));
    Host().prompt = nullptr;
    EXPECT_EQ(prompt.asked,
              std::vector<std::string>{"You must specify the cycle at which to start collecting history."});
    EXPECT_EQ(out.cycles, 700u);
    EXPECT_EQ(out.start_text, "250");
    EXPECT_TRUE(out.start_at_cycle);
}

}  // namespace

VIEWS_QT_TEST_MAIN()
