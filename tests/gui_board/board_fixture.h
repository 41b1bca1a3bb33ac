// A private folder, a settings file attached as the board records' store
// and an error box that records what would be shown, for one test.
#pragma once

#include "gui/shell/core/error.h"
#include "gui/shell/core/settings_store.h"
#include "gui/shell/core/template_registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

class RecordedBoxes : public IErrorBox {
public:
    std::vector<std::string> texts;
    void ShowErrorBox(const std::string&, const std::string& text) override { texts.push_back(text); }
};

class BoardFixture : public ::testing::Test {
protected:
    RecordedBoxes boxes;
    std::string dir;  // ends with "/"
    std::unique_ptr<CSettingsStore> settings;

    void SetUp() override
    {
        const char* base = std::getenv("TEST_TMPDIR");
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::filesystem::path p = std::filesystem::path(base ? base : "/tmp") /
                                  ("board." + std::string(info->test_suite_name()) + "." + info->name());
        std::filesystem::remove_all(p);
        std::filesystem::create_directories(p);
        dir = p.string() + "/";
        settings = std::make_unique<CSettingsStore>(dir + "settings.ini");
        AttachBoardSettings(settings.get());
        old_box_ = ErrorReporter().SetBox(&boxes);
    }

    void TearDown() override
    {
        ErrorReporter().SetBox(old_box_);
        AttachBoardSettings(nullptr);
        std::filesystem::remove_all(dir);
    }

    // The settings as a new program run reads them from the file.
    CSettingsStore Reread() const
    {
        CSettingsStore again(dir + "settings.ini");
        again.Load();
        return again;
    }

    // A store whose file cannot be written: its folder is a plain file.
    // The keys named exist already, as in a registry that went read-only.
    void MakeSettingsUnwritable(const std::vector<std::string>& existing_keys)
    {
        std::ofstream(dir + "plain") << "x";
        settings = std::make_unique<CSettingsStore>(dir + "plain/settings.ini");
        for (const auto& key : existing_keys)
            settings->AddSection(key);
        AttachBoardSettings(settings.get());
    }

    void WriteText(const std::string& name, const std::string& text) const
    {
        std::ofstream(dir + name, std::ios::binary) << text;
    }

private:
    IErrorBox* old_box_ = nullptr;
};
