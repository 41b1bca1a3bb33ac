// The application's tables and files without windows: the document types
// in their order, the Open filter and the type of a file, and the tip of
// the day's file and settings.
#include "gui/shell/core/app_flags.h"
#include "gui/shell/core/doc_templates.h"
#include "gui/shell/core/settings_store.h"
#include "gui/shell/core/tip_file.h"

#include "gui_test_support.h"

namespace {

TEST(DocTemplates, InTheirOrderWithTheirStrings)
{
    std::vector<int> ids;
    for (const CDocTemplateInfo& t : DocumentTemplates()) ids.push_back(t.id);
    EXPECT_EQ(ids, (std::vector<int>{209, 208, 236, 235, 213}));
    EXPECT_EQ(DocumentString(DocumentTemplates()[1]),
              "\nSource\nSource File\nSource Files (*.uc)\n.uc\nQNVUC\nQNV7700 Source File");
    EXPECT_EQ(DocumentString(DocumentTemplates()[4]),
              "\nScript\nScript file\nScript Files (*.ind)\n.ind\nQNVIND\nQNV7700 Script File");
    struct Case {
        const char* path;
        int id;
    } cases[] = {{"/p/a.uc", 208}, {"/p/a.c", 236}, {"/p/a.h", 235}, {"/p/run.ind", 213},
                 {"/p/notes.txt", 209}, {"/p/a.UC", 0}, {"/p.uc/readme", 0}, {"/p/a.list", 0}};
    for (const Case& c : cases) EXPECT_EQ(TemplateForPath(c.path), c.id) << c.path;
    AppFlags().compiler_installed = false;
    EXPECT_FALSE(HeaderIsCSource());
    AppFlags().compiler_installed = true;
    EXPECT_TRUE(HeaderIsCSource());
    AppFlags().compiler_installed = false;
}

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
