// Plug-in libraries that a project names run their code in this process:
// opening the project loads none of them, a session start loads one only
// when the user agreed to its path (asked once, remembered in the
// settings), and a batch run, which has no one to ask, refuses them unless
// its command line allows plug-ins.
#include "session_fixture.h"

#include "gui/debug/session/session_strings.h"
#include "gui/shell/core/app_flags.h"
#include "gui/shell/core/settings_store.h"

#include <dlfcn.h>

namespace {

const std::string plugin = KIT_BINARY_DIR "/remote/libproxymodel.so";

bool Loaded(const std::string& path)
{
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h)
        dlclose(h);
    return h != nullptr;
}

class PluginConsent : public SessionFixture {
protected:
    void TearDown() override
    {
        AppFlags().batch_run = false;
        AppFlags().allow_plugins = false;
        SessionFixture::TearDown();
    }
};

TEST_F(PluginConsent, TheUserIsAskedOncePerLibraryAndTheAnswerIsRemembered)
{
    const std::string settings = dir + "settings.ini";
    {
        CSettingsStore store(settings);
        CPluginConsent consent;
        consent.Attach(&store);
        prompt.answers = {Answer::Yes, Answer::No};
        EXPECT_TRUE(consent.MayLoad("/lib/a.so"));
        EXPECT_TRUE(consent.MayLoad("/lib/a.so"));
        EXPECT_EQ(prompt.asked.size(), 1u);
        EXPECT_FALSE(consent.MayLoad("/lib/b.so"));
        EXPECT_EQ(prompt.asked.size(), 2u);
        ASSERT_EQ(errors.reports.size(), 1u);
        EXPECT_NE(errors.reports[0].find("/lib/b.so"), std::string::npos);
    }
    CSettingsStore again(settings);
    ASSERT_TRUE(again.Load());
    CPluginConsent consent;
    consent.Attach(&again);
    EXPECT_TRUE(consent.MayLoad("/lib/a.so"));
    EXPECT_EQ(prompt.asked.size(), 2u);  // a.so is not asked again; b.so was refused, not remembered
    prompt.answers = {Answer::No};
    EXPECT_FALSE(consent.MayLoad("/lib/b.so"));
    EXPECT_EQ(prompt.asked.size(), 3u);
}

TEST_F(PluginConsent, ABatchRunRefusesPluginsUnlessTheSwitchAllowsThem)
{
    CPluginConsent consent;
    AppFlags().batch_run = true;
    EXPECT_FALSE(consent.MayLoad("/lib/c.so"));
    EXPECT_TRUE(prompt.asked.empty());
    ASSERT_EQ(errors.reports.size(), 1u);
    EXPECT_NE(errors.reports[0].find("--allow-plugins"), std::string::npos);
    AppFlags().allow_plugins = true;
    EXPECT_TRUE(consent.MayLoad("/lib/c.so"));
    EXPECT_TRUE(prompt.asked.empty());
}

TEST_F(PluginConsent, OpeningAProjectLoadsNoneAndARefusalStopsTheStart)
{
    OpenThreadsProject();
    CForeignModelOptions& o = debug->Options().Workspace().foreign_models;
    o.mode = CForeignModelOptions::kLocalExtension;
    o.AddLocalDll(plugin, proj);
    prompt.answers = {Answer::Yes};  // saved with its options file
    ASSERT_TRUE(projects->CloseProject(false));
    prompt.asked.clear();
    ASSERT_TRUE(projects->OpenProject(proj + "threads.fdp"));
    ASSERT_EQ(debug->GetForeignModelOptions()->local_dlls.size(), 1u);
    EXPECT_TRUE(prompt.asked.empty());
    EXPECT_FALSE(Loaded(plugin));

    prompt.answers = {Answer::No};
    EXPECT_FALSE(debug->StartDebugging());
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_NE(prompt.asked[0].find(plugin), std::string::npos);
    EXPECT_FALSE(Loaded(plugin));
    EXPECT_FALSE(debug->IsDebugging());
    EXPECT_EQ(debug->LocalDebugger().LoadedLibraryCount(), 0);
}

}  // namespace
