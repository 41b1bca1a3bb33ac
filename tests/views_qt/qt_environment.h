// The application of the window tests: made when the tests run (CTest sets
// the offscreen platform), not when they are only listed.
#pragma once

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/shell/core/host.h"

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "views_qt_test";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

// A prompt that answers OK and keeps what it was asked.
struct RecordingPrompt : IPrompt {
    std::vector<std::string> asked;
    Answer Ask(const std::string& text, Buttons, BoxIcon) override
    {
        asked.push_back(text);
        return Answer::Ok;
    }
};

// Each window test program's main.
#define VIEWS_QT_TEST_MAIN()                                                                                 \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        ::testing::InitGoogleTest(&argc, argv);                                                              \
        ::testing::AddGlobalTestEnvironment(new QtEnvironment);                                              \
        return RUN_ALL_TESTS();                                                                              \
    }
