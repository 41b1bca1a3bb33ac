// Paths a board names, opened below the served folder: both ways (openat2,
// and the steps kernels without it take) refuse every way out, and open
// what lies inside.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "utils/open_beneath.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string here, so comparing with "secret" also fails
// when the file is gone.
std::string text_of(const fs::path& p)
{
    std::ifstream f(p);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The parameter picks the function under test: true for the steps, false for openat2. Each test
// gets a fresh tree in which "served" is the root and "outside" its sibling, with links in
// "served" that lead to the sibling or the parent.
class Open_beneath : public testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time out of each other's trees.
        base_ = fs::path(testing::TempDir()) / ("open_beneath_" + std::to_string(getpid()));
        fs::remove_all(base_);
        fs::create_directories(base_ / "served/sub");
        fs::create_directories(base_ / "outside");
        std::ofstream(base_ / "outside/secret") << "secret";
        std::ofstream(base_ / "served/sub/b.txt") << "beta";
        // A link's relative target counts from the folder that holds it, so "up" is base_ itself
        // and "up/outside/secret" names the secret.
        fs::create_directory_symlink("..", base_ / "served/up");
        fs::create_directory_symlink("../outside", base_ / "served/out");
        fs::create_directory_symlink(base_ / "outside", base_ / "served/abs");
        fs::create_symlink("../outside/secret", base_ / "served/secret");
        // The target does not exist: an open with O_CREAT that followed this link would make
        // outside/new.
        fs::create_symlink("../outside/new", base_ / "served/dangling");
        root_ = ::open((base_ / "served").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(root_, 0);
    }
    void TearDown() override
    {
        ::close(root_);
        fs::remove_all(base_);
    }
    int open(const char* path, int flags)
    {
        return GetParam() ? utils::open_beneath_by_steps(root_, path, flags, 0600)
                          : utils::open_beneath(root_, path, flags, 0600);
    }
    fs::path base_;
    int root_ = -1;
};

TEST_P(Open_beneath, NoPathLeadsOutOfTheFolder)
{
    const std::string absolute = (base_ / "outside/secret").string();
    const std::string paths[] = {"../outside/secret",
                                 "sub/../../outside/secret",
                                 "out/secret",
                                 "abs/secret",
                                 "up/outside/secret",
                                 "secret",
                                 "dangling",
                                 "out/new",
                                 "abs/new",
                                 absolute,
                                 "/etc/hostname",
                                 "..",
                                 "up"};
    for (const std::string& p : paths) {
        // Reading would leak the secret, the second set would create or empty a file outside, and
        // the third fits "..", "up" and other folders, which a write open would refuse anyway.
        for (int flags : {O_RDONLY, O_WRONLY | O_CREAT | O_TRUNC, O_PATH | O_DIRECTORY}) {
            int fd = open(p.c_str(), flags);
            EXPECT_LT(fd, 0) << p << " with flags " << std::hex << flags;
            if (fd >= 0)
                ::close(fd);
        }
    }
    EXPECT_EQ(text_of(base_ / "outside/secret"), "secret");
    EXPECT_FALSE(fs::exists(base_ / "outside/new"));
    // Only "secret" may be there, so a file created under another name is noticed too.
    EXPECT_EQ(std::distance(fs::directory_iterator(base_ / "outside"), {}), 1);
}

TEST_P(Open_beneath, PathsInsideOpen)
{
    // Doubled slashes, "." and a trailing slash are harmless spellings, and a folder opens with
    // O_RDONLY as well.
    for (const char* p : {"sub/b.txt", "./sub//b.txt", "sub/", "."}) {
        int fd = open(p, O_RDONLY);
        EXPECT_GE(fd, 0) << p;
        if (fd >= 0)
            ::close(fd);
    }
    // O_EXCL demands that this call creates the file; SetUp rebuilds the tree for each test, so
    // none is left from the other way.
    int fd = open("sub/new.txt", O_WRONLY | O_CREAT | O_EXCL);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_TRUE(fs::exists(base_ / "served/sub/new.txt"));
    EXPECT_LT(open("", O_RDONLY), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, Open_beneath, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) {
                             return i.param ? "BySteps" : "Openat2";
                         });

}  // namespace
