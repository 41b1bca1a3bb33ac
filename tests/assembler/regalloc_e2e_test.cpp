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

// Shared by both fixtures in this file, since the callback has no argument through which a fixture
// could be reached. Each SetUp clears it, and a test that assembles twice has to clear it again in
// between.
std::vector<std::string> messages;

// Keeps the text alone, with its trailing newline; tests that compare whole messages must include
// that newline in the expected string.
void collect(const char*, int, MCASM_MSG_SEVERITY, const char* text)
{
    messages.push_back(text);
}

// Runs each test inside a scratch directory that holds copies of the test data and is made the
// current directory, so sources and definition files can be named without a path.
class Assembled : public ::testing::Test {
protected:
    void SetUp() override
    {
        old_dir_ = fs::current_path();
        // The process id keeps test processes that run at the same time apart. Tests within one
        // process reuse the name, which works because TearDown removes the directory: copy_file
        // without options fails when its target exists.
        dir_ = fs::temp_directory_path() / ("mcasm_ra_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        fs::copy_file(KIT_TEST_DATA "/fe/test.def", dir_ / "test.def");
        for (const auto& f : fs::directory_iterator(KIT_TEST_DATA "/ra"))
            fs::copy_file(f.path(), dir_ / f.path().filename());
        fs::current_path(dir_);
        messages.clear();
        previous_ = mcasm_register_msg_callback(collect);
    }
    void TearDown() override
    {
        mcasm_register_msg_callback(previous_);
        // The directory is left before it is deleted, as some platforms refuse to remove the
        // current directory of a running process.
        fs::current_path(old_dir_);
        fs::remove_all(dir_);
    }

    // Returns the whole intermediate file, or an empty string when none could be opened. The
    // result of mcasm_main is dropped here, so a test learns of a refusal through the collected
    // messages.
    std::string assemble(std::vector<std::string> args, const std::string& source)
    {
        std::vector<std::string> all{"-m", "test.def", "-p", KIT_SOURCE_DIR "/assembler/data/cmc.def"};
        all.insert(all.end(), args.begin(), args.end());
        all.push_back(source);
        // Index 0 is the place of the program name and the real arguments start at 1. The pointers
        // refer into the strings of all, which must not change until mcasm_main returns.
        std::vector<const char*> argv{nullptr};
        for (const std::string& a : all)
            argv.push_back(a.c_str());
        mcasm_main(static_cast<int>(argv.size()), argv.data());
        std::ifstream in(dir_ / fs::path(source).replace_extension(".uci"), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool has_message(const std::string& text) const
    {
        for (const std::string& m : messages)
            if (m == text)
                return true;
        return false;
    }

private:
    fs::path old_dir_, dir_;
    Mcasm_msg_callback previous_ = nullptr;
};

TEST_F(Assembled, ManualPlacementsAreListedByBankAndSpace)
{
    std::string uci = assemble({}, "manual.uc");
    // One contiguous string, so the order of the sections is checked too. The number in
    // parentheses matches the entries below it: (01) is followed by one line, (00) directly by the
    // next heading.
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
    EXPECT_TRUE(has_message(
        "Register, other, cannot be allocated to address, 1, because it was previously defined.\n"));
    // Without this the refusal collected in the first run would still be found and the next check
    // would fail.
    messages.clear();
    std::string uci = assemble({"-i"}, "clash.uc");
    EXPECT_FALSE(has_message(
        "Register, other, cannot be allocated to address, 1, because it was previously defined.\n"));
    // The count is of registers and not of addresses: other and one share address 01 and give
    // (02). The second name stands on its own line with the address column blank.
    EXPECT_NE(uci.find("; A-Bank, relative GPRs (02)\n;   01 other\n;      one\n"), std::string::npos) << uci;
}

TEST_F(Assembled, NewAllocatorRunsItsStagesAndWritesLiveSets)
{
    std::string uci = assemble({"-new", "-d1"}, "local_nops.uc");
    EXPECT_NE(uci.find("; Starting GPR register assignment...\n; Finished GPR register assignment.\n"),
              std::string::npos)
        << uci;
    // Every instruction of the listing is preceded by its (empty) live set.
    size_t listing = uci.find(".PAGE");
    // The count starts at the page heading, so live sets written earlier in the file do not add to
    // it.
    ASSERT_NE(listing, std::string::npos);
    size_t count = 0;
    // Searching from at + 1 moves past the match just counted; searching from at would find the
    // same one for ever.
    for (size_t at = uci.find(".%live_set:\n", listing); at != std::string::npos;
         at = uci.find(".%live_set:\n", at + 1))
        ++count;
    EXPECT_EQ(count, 2u);
}

TEST_F(Assembled, OptimizerCountsTheSlotsItFilled)
{
    std::string uci = assemble({"-O"}, "local_nops.uc");
    EXPECT_NE(uci.find(";\n; Number of branch latency slots filled by optimizer:  0\n;\n"), std::string::npos)
        << uci;
    // Zero filled slots could also come from an optimizer that never ran; the absence of this
    // message tells the two apart.
    EXPECT_FALSE(
        has_message("The branch latency optimizer is not available in this build; no slots filled.\n"));
}

}  // namespace

namespace {

// find_bset_with_mask with an immediate mask reads its register from bank B
// (the immediate takes the A field): both allocators put it there, and when
// no placement can, the front end says so before writing the listing.
class Bank_b_register : public ::testing::TestWithParam<const char*> {
protected:
    // This fixture leaves the current directory alone and passes the source by its full path
    // instead.
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("mcasm_bankb_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        messages.clear();
        previous_ = mcasm_register_msg_callback(collect);
    }
    void TearDown() override
    {
        mcasm_register_msg_callback(previous_);
        fs::remove_all(dir_);
    }
    // Writes the source to b.uc, assembles it with the allocator option under test and returns the
    // result of mcasm_main, which the tests expect to be 1 for success and 0 for a refusal.
    int assemble(const std::string& source)
    {
        // The temporary stream is destroyed at the end of this statement, so the text is flushed
        // and the file closed before the assembler opens it.
        std::ofstream(dir_ / "b.uc") << source;
        std::vector<std::string> args{"", "-m", KIT_SOURCE_DIR "/assembler/data/uword.def", "-p",
                                      KIT_SOURCE_DIR "/assembler/data/cmc.def"};
        // An empty parameter stands for the default allocator; it is left out, as it would
        // otherwise be passed on as an empty argument.
        if (*GetParam())
            args.push_back(GetParam());
        args.push_back((dir_ / "b.uc").string());
        std::vector<const char*> argv;
        for (const std::string& a : args)
            argv.push_back(a.c_str());
        return mcasm_main(static_cast<int>(argv.size()), argv.data());
    }
    std::string read(const char* name) const
    {
        std::ifstream in(dir_ / name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string all_messages() const
    {
        std::string s;
        for (const std::string& m : messages)
            s += m;
        return s;
    }

    fs::path dir_;
    Mcasm_msg_callback previous_ = nullptr;
};

TEST_P(Bank_b_register, TheAllocatorPutsTheRegisterInBankB)
{
    // r is paired with s; the first orientation tried would put r in A.
    ASSERT_EQ(
        assemble("    immed[r, 0x10]\n    immed[s, 0x20]\n    alu[t, s, +, r]\n"
                 "    find_bset_with_mask[7, r]\n    load_bset_result1[res]\n    alu[--, t, or, res]\n"),
        1)
        << all_messages();
    std::string uci = read("b.uci");
    size_t b_bank = uci.find("; B-Bank, relative GPRs");
    size_t after = uci.find("; B-Bank, absolute GPRs");
    ASSERT_NE(b_bank, std::string::npos) << uci;
    // Only the slice between the two headings is searched, so r listed under another bank does not
    // count. The blank before and the newline after keep longer names from matching.
    EXPECT_NE(uci.substr(b_bank, after - b_bank).find(" r\n"), std::string::npos) << uci;
    EXPECT_NE(uci.find("find_bset_with_mask_ai[7, r, 0]"), std::string::npos) << uci;
}

TEST_P(Bank_b_register, AnImpossiblePlacementStopsTheFrontEnd)
{
    // In both programs q is the register that cannot be placed, so one expected message serves for
    // both. In the first, p and q each need bank B, yet the alu needs its two source registers in
    // different banks.
    const char* const sources[] = {
        // Two such registers read together by one instruction.
        "    immed[p, 1]\n    immed[q, 2]\n    find_bset_with_mask[7, p]\n    find_bset_with_mask[7, q]\n"
        "    alu[x, p, +, q]\n    alu[--, --, b, x]\n",
        // The register placed in A by hand.
        ".areg q 1\n.breg x 2\n    immed[q, 1]\n    find_bset_with_mask[7, q]\n    load_bset_result1[x]\n"
        "    alu[--, --, b, x]\n",
    };
    for (const char* source : sources) {
        SCOPED_TRACE(source);
        messages.clear();
        // Removes what an earlier pass might have left, so the last check of the loop speaks for
        // this source alone. Removing a file that does not exist is no error.
        fs::remove(dir_ / "b.list");
        EXPECT_EQ(assemble(source), 0);
        EXPECT_NE(all_messages().find(
                      "The register, q, of find_bset_with_mask opcode with an immediate mask must be "
                      "in the B bank; it cannot be placed there.\n"),
                  std::string::npos)
            << all_messages();
        // The refusal has to end the run: neither the success text nor a complaint about an
        // undefined macro may come with it.
        EXPECT_EQ(all_messages().find("Preprocessing successful"), std::string::npos) << all_messages();
        EXPECT_EQ(all_messages().find("Undefined macro"), std::string::npos) << all_messages();
        EXPECT_FALSE(fs::exists(dir_ / "b.list"));
    }
}

INSTANTIATE_TEST_SUITE_P(Allocators, Bank_b_register, ::testing::Values("", "-new"));

}  // namespace
