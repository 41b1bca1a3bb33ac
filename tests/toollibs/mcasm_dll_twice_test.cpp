// libmcasm.so run twice in one process, as a host that keeps it loaded
// does: the second run must not see anything the first one left behind.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "assembler/common/messages.h"

namespace fs = std::filesystem;

namespace {

// The library calls back through its own function type.
using Callback = Mcasm_msg_callback;
using Main_fn = int (*)(int, char**);
using Register_fn = Callback (*)(Callback);

struct Message {
    std::string file;
    int line;
    int severity;
    std::string text;
};

std::vector<Message> received;
// The strings are copied because the pointers need not outlive the call, and null becomes an empty
// string since std::string cannot be built from it.
void collect(const char* file, int line, MCASM_MSG_SEVERITY severity, const char* text)
{
    received.push_back({file ? file : "", line, severity, text ? text : ""});
}

// A file that cannot be opened gives an empty string, not an error, so callers check for content
// before they compare.
std::string read_file(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The listing without the lines that carry the time of the run.
std::string without_dates(const std::string& listing)
{
    // A line goes if it contains "date" anywhere in lower case. Each kept line is given a newline,
    // so a missing one at the end of the listing makes no difference.
    std::istringstream in(listing);
    std::string line, out;
    while (std::getline(in, line))
        if (line.find("date") == std::string::npos)
            out += line + "\n";
    return out;
}

// A small real program: placed registers, a loop, context branches.
const char* const EXAMPLE = KIT_SOURCE_DIR "/examples/e2e/threads.uc";

class Library_twice : public ::testing::Test {
protected:
    void* handle = nullptr;
    Main_fn main_fn = nullptr;
    Register_fn register_fn = nullptr;
    fs::path dir;

    void SetUp() override
    {
        handle = dlopen(KIT_BINARY_DIR "/toollibs/libmcasm.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        main_fn = reinterpret_cast<Main_fn>(dlsym(handle, "mcasm_main_dll"));
        register_fn = reinterpret_cast<Register_fn>(dlsym(handle, "mcasm_register_msg_callback_dll"));
        ASSERT_NE(main_fn, nullptr);
        ASSERT_NE(register_fn, nullptr);
        // mkdtemp writes the chosen name over the X's, so it needs a writable array and not a
        // string literal.
        char tmpl[] = "/tmp/mcasm_dll_twice_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        received.clear();
        register_fn(collect);
    }
    void TearDown() override
    {
        if (register_fn)
            register_fn(nullptr);
        if (handle)
            dlclose(handle);
        // The error_code overload keeps a failed removal from throwing out of TearDown. dir is
        // empty when SetUp stopped before creating it.
        std::error_code ec;
        if (!dir.empty())
            fs::remove_all(dir, ec);
    }

    // Returns the library's own result, 1 for success and 0 for failure. argv points into the
    // strings of args, so args must stay unchanged until the call returns. The closing null is not
    // counted: six arguments give an argc of 6.
    int run(const fs::path& source)
    {
        std::vector<std::string> args{"mcasm",
                                      "-m",
                                      KIT_SOURCE_DIR "/assembler/data/uword.def",
                                      "-p",
                                      KIT_SOURCE_DIR "/assembler/data/cmc.def",
                                      source.string()};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        return main_fn(static_cast<int>(args.size()), argv.data());
    }

    // Severity 2 is an error. The comparison adds 1 or 0 for each message.
    int errors() const
    {
        int n = 0;
        for (const Message& m : received)
            n += m.severity == 2;
        return n;
    }
};

TEST_F(Library_twice, SecondRunWritesTheSameListing)
{
    // The listing is written beside the source, so the example is copied to keep the output out of
    // the source tree.
    const fs::path source = dir / "threads.uc";
    fs::copy_file(EXAMPLE, source);
    const fs::path listing = dir / "threads.list";

    ASSERT_EQ(run(source), 1) << (received.empty() ? "" : received.front().text);
    EXPECT_EQ(errors(), 0);
    const std::string first = read_file(listing);
    // Makes sure the first listing has real content, since two empty ones would compare equal.
    ASSERT_NE(first.find(".0 "), std::string::npos) << first;

    // With the old listing gone, whatever is read next must come from the second run.
    fs::remove(listing);
    received.clear();
    ASSERT_EQ(run(source), 1) << (received.empty() ? "" : received.front().text);
    EXPECT_EQ(errors(), 0);
    const std::string second = read_file(listing);
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(without_dates(first), without_dates(second));
}

TEST_F(Library_twice, ErrorsReachTheCallbackWithFileAndLine)
{
    const fs::path good = dir / "good.uc";
    fs::copy_file(EXAMPLE, good);
    const fs::path bad = dir / "bad.uc";
    // Line 3 names a context that does not exist.
    std::ofstream(bad) << ".areg n 1\n    alu[n, n, +, 1]\n    br=ctx[4, l#]\nl#: nop\n";

    // A clean run first, so that the failing one follows it in the same process.
    ASSERT_EQ(run(good), 1);
    // The second round shows that a failed run leaves nothing behind that changes the next one's
    // message or line number.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        received.clear();
        EXPECT_EQ(run(bad), 0);
        // The message is searched for because its position among the others is not part of the
        // check.
        bool found = false;
        for (const Message& m : received)
            if (m.severity == 2 && m.text == "Context number must be between 0 and 3: 4\n") {
                found = true;
                EXPECT_NE(m.file.find("bad.uc"), std::string::npos) << m.file;
                EXPECT_EQ(m.line, 3);
            }
        EXPECT_TRUE(found) << (received.empty() ? "no message" : received.front().text);
    }
    // A good run after the failures still succeeds.
    received.clear();
    EXPECT_EQ(run(good), 1);
    // received was cleared before this run, so the count does not include the earlier failures.
    EXPECT_EQ(errors(), 0);
}

}  // namespace
