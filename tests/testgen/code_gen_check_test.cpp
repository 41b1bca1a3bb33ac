// The self-check script, on a seed whose generation fails: the failure's
// first message is the error's own text, not the banner before it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

TEST(CodeGenCheck, AFailedGenerationShowsItsErrorText)
{
    const std::string chars = ::testing::TempDir() + "no_such_chars.char";
    const std::string cmd = std::string("bash ") + KIT_SOURCE_DIR + "/scripts/code_gen_check.sh " +
                            KIT_BINARY_DIR + " 7 1 1 " + chars + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    const int status = pclose(p);
    EXPECT_EQ(WEXITSTATUS(status), 1) << out;
    EXPECT_NE(out.find("seed 7: generation failed\n"
                       "    first message: Could not open generation characteristics file:  " +
                       chars + "\n"),
              std::string::npos)
        << out;
}

}  // namespace
