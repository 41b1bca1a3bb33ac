// The application's files without windows: the tip of the day's file and
// its settings.
#include "gui/shell/core/settings_store.h"
#include "gui/shell/core/tip_file.h"

#include "gui_test_support.h"

namespace {

using TipFile = HostFixture;

TEST_F(TipFile, TipsRunOnAndTheSettingsKeepTheLastOne)
{
    WriteFile(dir + "Forgedesk.tip", "; comment\none\r\n\n  two  \nthree\n");
    CTipOfTheDay tips;
    ASSERT_TRUE(tips.Load(dir + "Forgedesk.tip"));
    EXPECT_EQ(tips.Tips(), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(tips.Tip(0), "one");
    EXPECT_EQ(tips.Tip(4), "two");  // past the last from the first again
    EXPECT_FALSE(tips.Load(dir + "missing.tip"));
    EXPECT_EQ(tips.Tip(1), "");

    CSettingsStore store(dir + "settings.ini");
    tips.ReadSettings(store);  // nothing stored: the first tip, shown at start-up
    EXPECT_EQ(tips.current, 1);
    EXPECT_TRUE(tips.show_at_startup);
    tips.current = 7;
    tips.show_at_startup = false;
    tips.WriteSettings(store);
    EXPECT_EQ(store.GetString("TipOfTheDay", "CurrentTip"), "7");
    EXPECT_EQ(store.GetString("TipOfTheDay", "ShowAtStartup"), "0");
    tips.ReadSettings(store);
    EXPECT_EQ(tips.current, 8);
    EXPECT_FALSE(tips.show_at_startup);
    store.SetString("TipOfTheDay", "CurrentTip", "garbage");
    tips.ReadSettings(store);
    EXPECT_EQ(tips.current, 1);
}

}  // namespace
