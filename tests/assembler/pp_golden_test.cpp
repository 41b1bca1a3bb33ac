// Golden runs over small source trees: each folder under data/preprocess holds
// main.uc (and the files it includes), optionally "options" (one -D or -I
// per line), the expected preprocessed text expected.ucp and the expected
// messages expected.msg. KIT_UPDATE_GOLDEN=1 rewrites the expected files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pp_test_util.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> case_names()
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fs::path(KIT_TEST_DATA) / "preprocess"))
        if (e.is_directory())
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class Golden : public ::testing::TestWithParam<std::string> {};

TEST_P(Golden, MatchesExpectedTextAndMessages)
{
    fs::path dir = fs::path(KIT_TEST_DATA) / "preprocess" / GetParam();
    std::vector<std::string> options;
    if (fs::exists(dir / "options")) {
        std::string all = pp_test::read_file(dir / "options");
        size_t p = 0;
        while (p < all.size()) {
            size_t e = all.find('\n', p);
            if (e == std::string::npos)
                e = all.size();
            if (e > p)
                options.push_back(all.substr(p, e - p));
            p = e + 1;
        }
    }
    fs::path old = fs::current_path();
    fs::current_path(dir);
    pp_test::Capture cap;
    pp_test::Result r = pp_test::preprocess("main.uc", options);
    std::string msgs = cap.text() + "severity " + std::to_string(r.severity) + "\n";
    fs::current_path(old);

    if (const char* u = std::getenv("KIT_UPDATE_GOLDEN"); u && std::string(u) == "1") {
        pp_test::write_file(dir / "expected.ucp", r.text);
        pp_test::write_file(dir / "expected.msg", msgs);
        GTEST_SKIP() << "expected files rewritten";
    }
    EXPECT_EQ(r.text, pp_test::read_file(dir / "expected.ucp"));
    EXPECT_EQ(msgs, pp_test::read_file(dir / "expected.msg"));
}

INSTANTIATE_TEST_SUITE_P(Trees, Golden, ::testing::ValuesIn(case_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
