// End-to-end runs of the chipsim program on bundled command files, compared
// with expected transcripts, and an interactive session through a
// pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string program = KIT_BINARY_DIR "/chip/chipsim";
const std::string data = KIT_TEST_DATA;

std::string read_file(const std::string& name)
{
    std::ifstream f(name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string replace_all(std::string s, const std::string& from, const std::string& to)
{
    for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size())
        s.replace(p, from.size(), to);
    return s;
}

struct Run_result {
    std::string out;
    int status = -1;
};

// Runs chipsim in the test data folder with stdin from a file (or empty).
Run_result run_chipsim(const std::vector<std::string>& args, const std::string& input)
{
    std::string out_name = testing::TempDir() + "chipsim_out_" + std::to_string(getpid());
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(data.c_str()) != 0)
            _exit(125);
        int in = open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
        int out = open(out_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0)
            _exit(125);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        unsetenv("MCASM_INCLUDE");
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(126);
    }
    Run_result r;
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    std::string dir = program.substr(0, program.rfind('/'));
    r.out = replace_all(read_file(out_name), dir, "@PROGRAM_DIR@");
    unlink(out_name.c_str());
    return r;
}

struct Golden {
    const char* name;  // transcript: data/<name>.out
    std::vector<std::string> args;
    const char* input;  // file in data/ fed to stdin, or ""
    int status;
};

class Transcripts : public testing::TestWithParam<Golden> {};

TEST_P(Transcripts, MatchExpectedOutput)
{
    const Golden& g = GetParam();
    Run_result r = run_chipsim(g.args, g.input[0] ? data + "/" + g.input : "");
    std::string expected = read_file(data + "/" + g.name + ".out");
    if (std::getenv("KIT_UPDATE_GOLDEN"))
        std::ofstream(data + "/" + g.name + ".out") << r.out;
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.status, g.status);
}

INSTANTIATE_TEST_SUITE_P(Chipsim, Transcripts,
                         testing::Values(
                             // The prompt after a script: default clock domain and its cycle.
                             Golden{"prompt", {"-i", "prompt.ind"}, "", 0},
                             // A bad command: error with its source excerpt, exit status 1.
                             Golden{"bad", {"-i", "bad.ind"}, "", 1},
                             // Nested command files, #ifdef and macros, return ending the inner file.
                             Golden{"nested", {"-i", "outer.ind"}, "", 0},
                             // exit inside a file ends the program before any prompt.
                             Golden{"exit", {"-i", "exit2.ind", "-i", "bad.ind"}, "", 0},
                             Golden{"error_exit", {"-i", "exit.ind"}, "", 1},
                             // Several -i files run in order; the console then reads stdin.
                             Golden{"stdin", {"-d", "-i", "prompt.ind"}, "stdin.in", 0},
                             // Help is all that runs: the switches and the manual's page,
                             // no banner, no command file.
                             Golden{"usage", {"-h", "-i", "nonexistent"}, "", 0}),
                         [](const testing::TestParamInfo<Golden>& i) { return std::string(i.param.name); });

TEST(Chipsim, ExitStatusIsClampedErrorCount)
{
    // 256 errors must not read as success.
    Run_result r = run_chipsim({}, data + "/errors.in");
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.out.find("Simulation must be initialized before being reset."), std::string::npos);
}

TEST(Chipsim, OverLongInputLineIsRefused)
{
    const std::string input = testing::TempDir() + "chipsim_long_" + std::to_string(getpid()) + ".in";
    std::ofstream(input) << "#define LONG_ONE " << std::string(70000, 'x') << "\n#define SHORT_ONE 1\n"
                         << "#ifdef SHORT_ONE\nexit\n#endif\n";
    Run_result r = run_chipsim({"-d"}, input);
    unlink(input.c_str());
    EXPECT_NE(r.out.find("Input line longer than 65535 characters; it is not executed.\n"), std::string::npos)
        << r.out.substr(0, 1000);
    EXPECT_EQ(r.out.find("xxxxxxxxxx"), std::string::npos);  // nothing of it ran or was echoed
    EXPECT_EQ(r.status, 1);  // the one error; the following lines ran up to exit
}

// A go before init is refused with a message and leaves nothing behind:
// the script goes on, and the gos after init run their cycles.
TEST(Chipsim, GoBeforeInitIsRefusedAndLaterGosRun)
{
    const std::string script = testing::TempDir() + "chipsim_early_go_" + std::to_string(getpid()) + ".ind";
    std::ofstream(script) << "go 5\nchip\nmem_init sram 4k\nmem_init sdram 1M\ninit\ngo 5\ngo 5\n"
                             "ex sim.core_clk_cycle\nexit\n";
    Run_result r = run_chipsim({"-i", script}, "");
    unlink(script.c_str());
    const size_t refused = r.out.find("Model not initialized for simulation.\n");
    EXPECT_LT(refused, r.out.find("Simulation initialized.")) << r.out;
    EXPECT_NE(r.out.find("sim.core_clk_cycle<31:0>:                 0x0000000A  (10)"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("prematurely stopped"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 0);
}

TEST(Chipsim, VersionSwitch)
{
    Run_result r = run_chipsim({"-v"}, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("\n\n***********************************************************\n"
                         "****************** QNV7700 TRANSACTOR *********************\n"),
              0u);
    EXPECT_NE(r.out.find("TL-5400 Transactor Version (chipsim): 1.2.76\n"), std::string::npos);
}

TEST(Chipsim, BundledExampleRuns)
{
    std::string example = std::string(KIT_SOURCE_DIR) + "/examples/console/hello.cmd";
    Run_result r = run_chipsim({"-i", example}, "");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("cur_time = 60\n"), std::string::npos) << r.out;
}

// An interactive session: the line editor on a real pseudo-terminal.
class Session {
public:
    Session()
    {
        pid_ = forkpty(&fd_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            if (chdir(data.c_str()) != 0)
                _exit(125);
            unsetenv("MCASM_INCLUDE");
            execl(program.c_str(), program.c_str(), nullptr);
            _exit(126);
        }
    }
    ~Session()
    {
        if (pid_ > 0) {
            // A failed step must not leave the test waiting on a live child.
            kill(pid_, SIGKILL);
            close(fd_);
            int st;
            waitpid(pid_, &st, 0);
        }
    }
    void type(const std::string& s) { ASSERT_EQ(write(fd_, s.data(), s.size()), ssize_t(s.size())); }
    // Reads until the text shows up (or 10 s pass); returns everything read.
    bool wait_for(const std::string& text)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            if (seen_.find(text) != std::string::npos)
                return true;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char buf[512];
            ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0)
                break;
            for (ssize_t i = 0; i < n; ++i)
                if (buf[i] != '\r')
                    seen_ += buf[i];  // the terminal turns \n into \r\n
        }
        return seen_.find(text) != std::string::npos;
    }
    int finish()
    {
        int st = 0;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (waitpid(pid_, &st, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= until) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &st, 0);
                break;
            }
            usleep(10000);
        }
        pid_ = -1;
        close(fd_);
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    std::string seen_;

private:
    pid_t pid_ = -1;
    int fd_ = -1;
};

TEST(Chipsim, InteractiveLineEditor)
{
    Session s;
    ASSERT_TRUE(s.wait_for("Use \"rec\" to recall buffered command lines.\n")) << s.seen_;
    ASSERT_TRUE(s.wait_for("fbox:0> ")) << s.seen_;
    s.type("go_clk_domain pci\r");
    ASSERT_TRUE(s.wait_for("Current default clock domain for \"go\" command:  PCI")) << s.seen_;
    ASSERT_TRUE(s.wait_for("pci:0> ")) << s.seen_;
    // Up recalls it; edit "pci" into "fbus" with Home, Right and Delete.
    s.type("\x1b[A\x1b[D\x1b[D\x1b[D\x1b[3~\x1b[3~\x1b[3~fbus\r");
    ASSERT_TRUE(s.wait_for("command:  FBUS")) << s.seen_;
    // Completion of a state name: sim.error_c completes to sim.error_count.
    s.type("help sim.error_c\t\t\r");
    ASSERT_TRUE(s.wait_for("No help available for \"sim.error_count\"")) << s.seen_;
    s.type("exit\r");
    EXPECT_EQ(s.finish(), 0);
}

}  // namespace
