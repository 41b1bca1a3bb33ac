// libmccomp.so as the development environment loads it, against a stand-in
// "mccomp" script on the PATH that records its arguments, prints prepared
// lines on its two streams and exits with a chosen status.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Callback = void (*)(const char*, int, int, const char*);
using Main_fn = int (*)(int, char**);
using Register_fn = Callback (*)(Callback);

// The defaulted comparison covers all four fields, so whole vectors of messages can be compared at
// once.
struct Message {
    std::string file;
    int line;
    int severity;
    std::string text;
    bool operator==(const Message&) const = default;
};
// GoogleTest uses this to print messages readably when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Message& m)
{
    return os << "{" << m.file << ", " << m.line << ", " << m.severity << ", \"" << m.text << "\"}";
}

std::vector<Message> received;
// A null file is recorded as "<null>" to keep it apart from the empty name that the tests expect
// for lines without a position.
void record(const char* file, int line, int severity, const char* text)
{
    received.push_back({file ? file : "<null>", line, severity, text});
}
// Does nothing; only its address matters, as a callback distinct from record.
void other(const char*, int, int, const char*) {}

class Driver : public ::testing::Test {
protected:
    void* handle = nullptr;
    Main_fn main_fn = nullptr;
    Register_fn register_fn = nullptr;
    std::string dir, old_path;

    void SetUp() override
    {
        handle = dlopen(KIT_BINARY_DIR "/toollibs/mccomp/libmccomp.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        main_fn = reinterpret_cast<Main_fn>(dlsym(handle, "mccomp_main_dll"));
        register_fn = reinterpret_cast<Register_fn>(dlsym(handle, "mccomp_register_msg_callback_dll"));
        ASSERT_NE(main_fn, nullptr);
        ASSERT_NE(register_fn, nullptr);
        received.clear();

        const char* base = std::getenv("TEST_TMPDIR");
        // Each test has a directory named after itself, and emptying it first removes what an
        // earlier run left.
        dir = std::string(base ? base : "/tmp") + "/" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir + "/bin");
        std::filesystem::create_directories(dir + "/tmp");
        // The script writes one argument per line, then copies the two prepared streams and exits
        // with the prepared status. It finds its files through STANDIN_DIR.
        std::ofstream(dir + "/bin/mccomp") << "#!/bin/sh\n"
                                              "printf '%s\\n' \"$@\" > \"$STANDIN_DIR/args\"\n"
                                              "cat \"$STANDIN_DIR/stderr\" >&2\n"
                                              "cat \"$STANDIN_DIR/stdout\"\n"
                                              "exit $(cat \"$STANDIN_DIR/status\")\n";
        chmod((dir + "/bin/mccomp").c_str(), 0755);
        // Gives the script its three files, so a test that never calls Streams gets a silent
        // success.
        Streams("", "", 0);
        old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        // The script's directory comes first so that it is found before any installed compiler.
        // The old path stays behind it because the script itself needs cat.
        setenv("PATH", (dir + "/bin:" + old_path).c_str(), 1);
        setenv("STANDIN_DIR", dir.c_str(), 1);
        // A private directory for temporary files lets the tests see whether any remain after a
        // run.
        setenv("TMPDIR", (dir + "/tmp").c_str(), 1);
    }

    void TearDown() override
    {
        // The environment belongs to the whole process, so the path has to be put back for the
        // tests that follow.
        setenv("PATH", old_path.c_str(), 1);
        unsetenv("TMPDIR");
        if (register_fn)
            register_fn(nullptr);
        if (handle)
            dlclose(handle);
    }

    // Call this before Run. Each temporary stream closes at the end of its statement, so the files
    // are complete when the script reads them.
    void Streams(const std::string& err, const std::string& out, int status)
    {
        std::ofstream(dir + "/stderr") << err;
        std::ofstream(dir + "/stdout") << out;
        std::ofstream(dir + "/status") << status;
    }

    // Here args holds no program name: its first element already reaches the compiler, as ArgsSeen
    // shows. Taking the vector by value gives writable strings that live until the call returns.
    int Run(std::vector<std::string> args)
    {
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        return main_fn(static_cast<int>(argv.size()), argv.data());
    }

    // Shows the latest run only, since the script overwrites the file. An argument containing a
    // newline would appear as two.
    std::vector<std::string> ArgsSeen()
    {
        std::ifstream in(dir + "/args");
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
};

TEST_F(Driver, RegistrationReturnsThePreviousCallback)
{
    EXPECT_EQ(register_fn(other), nullptr);
    EXPECT_EQ(register_fn(record), other);
    EXPECT_EQ(register_fn(nullptr), record);
}

TEST_F(Driver, ExampleLinesBecomeMessagesStandardErrorFirst)
{
    register_fn(record);
    Streams("prog.c(42) : error: undefined symbol\n", "Compiling prog.c\n", 0);
    // Status 0 is success, whatever the messages say.
    EXPECT_EQ(Run({"prog.c"}), 1);
    EXPECT_EQ(received,
              (std::vector<Message>{{"prog.c", 42, 2, "undefined symbol"}, {"", 0, 0, "Compiling prog.c"}}));
}

TEST_F(Driver, LineClassification)
{
    register_fn(record);
    // Long enough to show that a line is not cut or split at a small fixed buffer size.
    std::string long_text(3000, 'z');
    Streams("",
            "x.c(7) : warning C123: stale\n"
            "a.c(3) : error: warning: both\n"
            "remark without a colon\n"
            "b.c(9) : remark: note\n"
            "error: value (3 bits)\n"
            "error:\n"
            "c.c(12) : error: " +
                long_text +
                "\n"
                "plain (2) line\r\n",
            0);
    EXPECT_EQ(Run({"x.c"}), 1);
    EXPECT_EQ(received, (std::vector<Message>{
                            {"x.c", 7, 1, " stale"},
                            {"a.c", 3, 2, "warning: both"},
                            {"", 0, 0, "remark without a colon"},
                            {"b.c", 9, 0, " note"},
                            {"error: value ", 3, 2, "value "},
                            {"", 0, 2, ""},
                            {"c.c", 12, 2, long_text},  // read whole
                            {"", 0, 0, "plain (2) line"},
                        }));
}

TEST_F(Driver, OutputOptionIsRewrittenAndArgumentsStayWhole)
{
    EXPECT_EQ(Run({"-O1", "-Fo/out/first.list", "my file.c", "-Fo/out/a b.list", "-D", "Q=\"1\";touch pwned",
                   "$(touch pwned)"}),
              1);
    // Only the last -Fo counts. It is removed from its place and added at the end under the other
    // option name, while the remaining arguments keep their order, spaces and quotes.
    EXPECT_EQ(ArgsSeen(),
              (std::vector<std::string>{"-O1", "my file.c", "-D", "Q=\"1\";touch pwned", "$(touch pwned)",
                                        "-mP1OPT_source_file_name=/out/a b.list"}));
    // The file would exist if a shell had interpreted either of the arguments that contain a touch
    // command.
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    EXPECT_EQ(Run({"-W3", "x.c"}), 1);
    // Without -Fo no option is added.
    EXPECT_EQ(ArgsSeen(), (std::vector<std::string>{"-W3", "x.c"}));
}

TEST_F(Driver, ExitStatusDecidesAndTemporaryFilesGo)
{
    register_fn(record);
    Streams("", "x.c(1) : warning: w\n", 3);
    // Status 3 means failure even though the only message is a warning, and that message is still
    // delivered.
    EXPECT_EQ(Run({"x.c"}), 0);
    EXPECT_EQ(received.size(), 1u);
    EXPECT_TRUE(std::filesystem::is_empty(dir + "/tmp"));

    // Without a callback the compiler still runs; its output is not read.
    register_fn(nullptr);
    received.clear();
    Streams("a.c(1) : error: e\n", "", 0);
    EXPECT_EQ(Run({"a.c"}), 1);
    EXPECT_TRUE(received.empty());
    // The script has replaced the x.c recorded earlier, which proves that it ran without a
    // callback.
    EXPECT_EQ(ArgsSeen(), std::vector<std::string>{"a.c"});
}

TEST_F(Driver, ACompilerThatCannotStartFails)
{
    register_fn(record);
    // The path now names only a directory that does not exist, so neither the script nor an
    // installed compiler can be found.
    setenv("PATH", (dir + "/nowhere").c_str(), 1);
    EXPECT_EQ(Run({"x.c"}), 0);
    ASSERT_EQ(received.size(), 1u);
    // The failure to start arrives as a plain message with severity 0, so the return value is what
    // tells the caller that the run failed.
    EXPECT_EQ(received[0], (Message{"", 0, 0, "mccomp: No such file or directory"}));
    EXPECT_TRUE(std::filesystem::is_empty(dir + "/tmp"));
}

TEST_F(Driver, ExportsOnlyItsEntryPoints)
{
    // Listing the dynamic symbol table catches any extra export, which looking up chosen names
    // with dlsym could not.
    FILE* p = popen("nm -D --defined-only " KIT_BINARY_DIR "/toollibs/mccomp/libmccomp.so", "r");
    ASSERT_NE(p, nullptr);
    std::vector<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        std::string text(line);
        // For a line of nothing but a newline the search gives npos, and npos + 1 wraps to 0, so
        // the whole text is erased.
        text.erase(text.find_last_not_of("\n") + 1);
        // nm prints the name last, so it is what follows the final space.
        names.push_back(text.substr(text.rfind(' ') + 1));
    }
    pclose(p);
    // nm sorts by name, so the order is fixed. If nm produces no output the list is empty and the
    // check fails.
    EXPECT_EQ(names, (std::vector<std::string>{"mccomp_main_dll", "mccomp_register_msg_callback_dll"}));
}

}  // namespace
