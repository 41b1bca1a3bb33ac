// Scripted stand-ins for the windows: a prompt that answers from a queue and
// records every question, an editor that records its markers, a file
// chooser that returns prepared paths, an error box that records its
// reports, and a private folder per test.
#pragma once

#include "gui/shell/core/error.h"
#include "gui/shell/core/file_tags.h"
#include "gui/shell/core/host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

class ScriptedPrompt : public IPrompt {
public:
    std::deque<Answer> answers;
    std::vector<std::string> asked;
    // ChooseItem's answers (-1 cancels); the first item when none is left.
    // Each choice's title and list are kept.
    std::deque<int> items;
    std::vector<std::string> item_titles;
    std::vector<std::vector<std::string>> item_lists;

    int ChooseItem(const std::string& title, const std::vector<std::string>& list) override
    {
        item_titles.push_back(title);
        item_lists.push_back(list);
        if (list.empty())
            return -1;
        if (items.empty())
            return 0;
        int i = items.front();
        items.pop_front();
        return i;
    }

    Answer Ask(const std::string& text, Buttons buttons, BoxIcon) override
    {
        asked.push_back(text);
        if (!answers.empty()) {
            Answer a = answers.front();
            answers.pop_front();
            return a;
        }
        return buttons == Buttons::Ok ? Answer::Ok : buttons == Buttons::YesNo ? Answer::No : Answer::Cancel;
    }
};

// An editor that records its line markers (by line, from 0) and its caret.
class RecordingEditor : public IMarkerEditor {
public:
    std::map<int, std::set<int>> markers;
    int caret = -1;
    void SetLineMarker(int line, int marker, bool on) override
    {
        if (on)
            markers[line].insert(marker);
        else
            markers[line].erase(marker);
    }
    void GoToLine(int line) override { caret = line; }
};

// Files: every dialog gets the prepared paths, unless answers are queued
// (one per dialog, empty for Cancel). Folders: from a queue, Cancel once
// it is empty; each dialog's title and start are kept.
class ScriptedChooser : public IFileChooser {
public:
    std::vector<std::string> paths;
    bool ok = true;
    std::vector<FileDialog> dialogs;
    std::deque<std::vector<std::string>> answers;
    std::deque<std::string> folders;
    std::vector<std::pair<std::string, std::string>> folder_dialogs;  // title, start

    bool ChooseFiles(const FileDialog& dialog, std::vector<std::string>& out) override
    {
        dialogs.push_back(dialog);
        if (!answers.empty()) {
            out = answers.front();
            answers.pop_front();
            return !out.empty();
        }
        out = paths;
        return ok;
    }

    bool ChooseFolder(const std::string& title, const std::string& start, std::string& folder) override
    {
        folder_dialogs.emplace_back(title, start);
        if (folders.empty())
            return false;
        folder = folders.front();
        folders.pop_front();
        return true;
    }
};

// Colours from a queue; Cancel once it is empty.
class ScriptedColourChooser : public IColourChooser {
public:
    std::deque<ColourRef> colours;
    std::vector<ColourRef> initial;

    bool ChooseColour(ColourRef start, ColourRef& chosen) override
    {
        initial.push_back(start);
        if (colours.empty())
            return false;
        chosen = colours.front();
        colours.pop_front();
        return true;
    }
};

class RecordingErrorBox : public IErrorBox {
public:
    std::vector<std::string> reports;
    std::string title;
    void ShowErrorBox(const std::string& t, const std::string& text) override
    {
        title = t;
        reports.push_back(text);
    }
};

// Installs the scripted host for one test and a fresh folder under the
// test program's private folder.
class HostFixture : public ::testing::Test {
protected:
    ScriptedPrompt prompt;
    ScriptedChooser chooser;
    ScriptedColourChooser colours;
    RecordingErrorBox errors;
    std::string dir;  // ends with "/"

    void SetUp() override
    {
        Host().prompt = &prompt;
        Host().chooser = &chooser;
        Host().colours = &colours;
        old_box_ = ErrorReporter().SetBox(&errors);
        const char* base = std::getenv("TEST_TMPDIR");
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::filesystem::path p = std::filesystem::path(base ? base : "/tmp") /
                                  (std::string(info->test_suite_name()) + "." + info->name());
        std::filesystem::remove_all(p);
        std::filesystem::create_directories(p);
        dir = p.string() + "/";
        old_cwd_ = std::filesystem::current_path();
    }

    void TearDown() override
    {
        Host().prompt = nullptr;
        Host().chooser = nullptr;
        Host().colours = nullptr;
        ErrorReporter().SetBox(old_box_);
        std::filesystem::current_path(old_cwd_);
    }

    static void WriteFile(const std::string& path, const std::string& text)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    IErrorBox* old_box_ = nullptr;
    std::filesystem::path old_cwd_;
};
