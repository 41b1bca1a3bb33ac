// Test programs' main: each process gets a temporary folder of its own, so
// test cases that ctest runs side by side never share scratch files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    char pattern[] = "/tmp/kit_test_XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (dir)
        setenv("TEST_TMPDIR", dir, 1);
    testing::InitGoogleTest(&argc, argv);
    int status = RUN_ALL_TESTS();
    if (dir) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    return status;
}
