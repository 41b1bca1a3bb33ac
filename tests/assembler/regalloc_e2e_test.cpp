// Register allocation as a user meets it: sources assembled through
// mcasm_main, the allocation listing and the -new and -O stages read back
// from the intermediate file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "assembler/driver.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> messages;

void collect(const char*, int, MCASM_MSG_SEVERITY, const char* text) { messages.push_back(text); }

class Assembled : public ::testing::Test {
protected:
    void SetUp() override
    {
        old_dir_ = fs::current_path();
        dir_ = fs::temp_directory_path() / ("mcasm_ra_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        fs::copy_file(KIT_TEST_DATA "/fe/test.def", dir_ / "test.def");
        for (const auto& f : fs::directory_iterator(KIT_TEST_DATA "/ra")) fs::copy_file(f.path(), dir_ / f.path().filename());
        fs::current_path(dir_);
        messages.clear();
        previous_ = mcasm_register_msg_callback(collect);
    }
    void TearDown() override
    {
        mcasm_register_msg_callback(previous_);
        fs::current_path(old_dir_);
        fs::remove_all(dir_);
    }

    std::string assemble(std::vector<std::string> args, const std::string& source)
    {
        std::vector<std::string> all{"-m", "test.def", "-p", KIT_SOURCE_DIR "/assembler/data/cmc.def"};
        all.insert(all.end(), args.begin(), args.end());
        all.push_back(source);
        std::vector<const char*> argv{nullptr};
        for (const std::string& a : all) argv.push_back(a.c_str());
        mcasm_main(static_cast<int>(argv.size()), argv.data());
        std::ifstream in(dir_ / fs::path(source).replace_extension(".uci"), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool has_message(const std::string& text) const
    {
        for (const std::string& m : messages)
            if (m == text) return true;
        return false;
    }

private:
    fs::path old_dir_, dir_;
    Mcasm_msg_callback previous_ = nullptr;
};

TEST_F(Assembled, ManualPlacementsAreListedByBankAndSpace)
{
    std::string uci = assemble({}, "manual.uc");
    EXPECT_NE(uci.find(";\n; Register Allocation:\n"
                       "; A-Bank, relative GPRs (01)\n;   01 one ; synonyms: first\n"
                       "; A-Bank, absolute GPRs (01)\n;   11 @far\n"
                       "; B-Bank, relative GPRs (01)\n;   02 two\n"
                       "; B-Bank, absolute GPRs (00)\n"
                       "; Relative SRAMs (01)\n;   03 $x\n"
                       "; Relative SDRAMs (01)\n;   04 $$y\n"),
              std::string::npos)
        << uci;
}

TEST_F(Assembled, AnAddressTakenTwiceIsRefusedUnlessRelaxed)
{
    assemble({}, "clash.uc");
    EXPECT_TRUE(has_message("Register, other, cannot be allocated to address, 1, because it was previously defined.\n"));
    messages.clear();
    std::string uci = assemble({"-i"}, "clash.uc");
    EXPECT_FALSE(has_message("Register, other, cannot be allocated to address, 1, because it was previously defined.\n"));
    EXPECT_NE(uci.find("; A-Bank, relative GPRs (02)\n;   01 other\n;      one\n"), std::string::npos) << uci;
}

TEST_F(Assembled, NewAllocatorRunsItsStagesAndWritesLiveSets)
{
    std::string uci = assemble({"-new", "-d1"}, "local_nops.uc");
    EXPECT_NE(uci.find("; Starting GPR register assignment...\n; Finished GPR register assignment.\n"), std::string::npos)
        << uci;
    // Every instruction of the listing is preceded by its (empty) live set.
    size_t listing = uci.find(".PAGE");
    ASSERT_NE(listing, std::string::npos);
    size_t count = 0;
    for (size_t at = uci.find(".%live_set:\n", listing); at != std::string::npos; at = uci.find(".%live_set:\n", at + 1))
        ++count;
    EXPECT_EQ(count, 2u);
}

TEST_F(Assembled, OptimizerCountsTheSlotsItFilled)
{
    std::string uci = assemble({"-O"}, "local_nops.uc");
    EXPECT_NE(uci.find(";\n; Number of branch latency slots filled by optimizer:  0\n;\n"), std::string::npos) << uci;
    EXPECT_FALSE(has_message("The branch latency optimizer is not available in this build; no slots filled.\n"));
}

}  // namespace
