// The window tests' QApplication, made once before the first test: on Qt's
// offscreen platform unless another is chosen, with the settings and the
// runtime folder inside the test program's private folder.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

class QtEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        const char* tmp = std::getenv("TEST_TMPDIR");
        std::string dir = tmp ? tmp : "/tmp";
        setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
        std::string runtime = dir + "/runtime";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[16] = "frame_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

// A debug session frees the simulator library when it ends, and with it
// every object the simulator kept for the process's life: under
// LeakSanitizer those become leaks in a module that is gone, which it
// cannot name and spends minutes trying to. (Test programs over the
// session fixture have it from there.)
#ifndef KIT_LEAK_OPTIONS_ELSEWHERE
extern "C" const char* __lsan_default_options()
{
    return "detect_leaks=0";
}
#endif
