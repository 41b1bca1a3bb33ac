// What the mcasm program leaves of its outputs when one cannot be written
// (a disk that fills: the file size limit stands in for it) and when one
// would be written over one of its own inputs.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class Mcasm_outputs : public testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(program_))
            GTEST_SKIP() << "mcasm not built";
        dir_ = fs::path(testing::TempDir()) / ("mcasm_outputs_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "sub");
        std::ostringstream source;
        source << "#include \"inc.h\"\n";
        for (int i = 0; i < 300; ++i)
            source << "immed[r1, " << i << "]\n";
        put("x.uc", source.str());
        put("inc.h", "#define UNUSED 1\n");
    }
    void TearDown() override { fs::remove_all(dir_); }

    void put(const std::string& leaf, const std::string& text) const
    {
        std::ofstream(dir_ / leaf, std::ios::binary) << text;
    }
    std::string read(const std::string& leaf) const
    {
        std::ifstream in(dir_ / leaf, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::set<std::string> entries() const
    {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_))
            out.insert(e.path().filename().string());
        return out;
    }

    struct Result {
        int status;
        std::string out;
    };
    // Runs mcasm in the test's folder; a limit (KiB) caps the size of every
    // file it writes, and a write past it fails as on a full disk.
    Result run(const std::string& args, int limit_kib = 0) const
    {
        std::string limit = limit_kib ? "ulimit -f " + std::to_string(limit_kib) + "; trap '' XFSZ; " : "";
        std::string command = "cd '" + dir_.string() + "' && bash -c \"" + limit + "exec '" + program_ +
                              "' " + args + "\" > out.txt 2>&1 < /dev/null";
        int status = std::system(command.c_str());
        Result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read("out.txt")};
        fs::remove(dir_ / "out.txt");
        return r;
    }

    const std::string program_ = std::string(KIT_BINARY_DIR) + "/assembler/mcasm";
    fs::path dir_;
};

// Every file the assembler writes: one that cannot be written whole fails
// the run with a message and leaves the file that was there.
TEST_F(Mcasm_outputs, WriteErrorFailsTheRunAndKeepsTheOldFile)
{
    // The listing alone, from the intermediate file of an earlier run.
    ASSERT_EQ(run("x.uc").status, 0);
    const std::set<std::string> before = entries();
    struct Case {
        const char* what;
        std::string args;
        const char* file;
        int limit_kib;  // above what the run writes before it, below the file's size
        const char* message;
    } cases[] = {
        {"listing", "-S x.uc", "x.list", 8, "Could not write output file: x.list"},
        {"intermediate file", "x.uc", "x.uci", 8, "Could not write output file:  x.uci"},
        {"preprocessed text", "-P -o pre.ucp x.uc", "pre.ucp", 2, "Can't write file: \"pre.ucp\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put(c.file, "the old file\n");
        const Result r = run(c.args, c.limit_kib);
        EXPECT_NE(r.status, 0) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Ucode output written to"), std::string::npos) << r.out;
        EXPECT_EQ(read(c.file), "the old file\n");
        std::set<std::string> now = entries();
        now.erase(c.file);
        std::set<std::string> expected = before;
        expected.erase(c.file);
        EXPECT_EQ(now, expected) << "a temporary file stayed";
    }
}

// An output is refused when it is one of the run's inputs, whatever name
// reaches it; the input is untouched.
TEST_F(Mcasm_outputs, OutputThatIsAnInputIsRefused)
{
    fs::create_hard_link(dir_ / "x.uc", dir_ / "hard.uc");
    fs::create_symlink("x.uc", dir_ / "soft.uc");
    ASSERT_EQ(run("x.uc").status, 0);  // x.uci for the back end alone
    const std::string def = std::string(KIT_BINARY_DIR) + "/assembler/uword.def";
    fs::copy_file(def, dir_ / "mine.def");
    const std::string x = read("x.uc"), uci = read("x.uci"), mine = read("mine.def");
    struct Case {
        const char* what;
        std::string args;
        const char* input;
        const std::string& text;
    } cases[] = {
        {"listing over the source", "-o x.uc x.uc", "x.uc", x},
        {"through another path", "-o sub/../x.uc x.uc", "x.uc", x},
        {"through a hard link", "-o hard.uc x.uc", "x.uc", x},
        {"through a symbolic link", "-o soft.uc x.uc", "x.uc", x},
        {"over an included file", "-o inc.h x.uc", "inc.h", "#define UNUSED 1\n"},
        {"over the definition file", "-m mine.def -o mine.def x.uc", "mine.def", mine},
        {"preprocessed text over the source", "-P -o x.uc x.uc", "x.uc", x},
        {"intermediate file over the source", "x.uci", "x.uci", uci},
        {"listing over the intermediate file it reads", "-S -o x.uci x.uc", "x.uci", uci},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = run(c.args);
        EXPECT_NE(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("is the input file"), std::string::npos) << r.out;
        EXPECT_EQ(read(c.input), c.text);
    }
}

}  // namespace
