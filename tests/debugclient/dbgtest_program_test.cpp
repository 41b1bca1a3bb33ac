// dbgtest run as a user runs it: the same transcript over every transport
// against our agent, its command line, and its exit status on failure.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "../driver/daemon_process.h"
#include "agent_process.h"
#include "pty_peer.h"

namespace {

// Besides being run, this path is part of the usage text that CommandLine expects.
const std::string dbgtest = std::string(KIT_BINARY_DIR) + "/debugclient/dbgtest/dbgtest";

// out holds standard output and standard error together; status is the exit code, or -1 if the
// pipe could not be opened or there was no normal exit.
struct Outcome {
    std::string out;
    int status;
};

// The shell gets env, program and args as one unquoted line. So env has to be of the form
// NAME=value, which holds for this command alone, and args are split at blanks.
Outcome run(const std::string& args, const std::string& env = "")
{
    Outcome r;
    FILE* p = popen((env + " " + dbgtest + " " + args + " 2>&1").c_str(), "r");
    if (!p)
        return {"", -1};
    char buf[4096];
    std::size_t n;
    // Reads to the end of the output before pclose; closing early could end the program with a
    // broken pipe and falsify its status.
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    int st = pclose(p);
    // pclose returns a wait status, not the exit code: on Linux an exit with 2 arrives as 0x200,
    // and WEXITSTATUS makes it 2.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// An unreadable file gives an empty string, so the comparison with the transcript fails instead of
// the read.
std::string golden()
{
    std::ifstream f(std::string(KIT_TEST_DATA) + "/dbgtest_all.txt", std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

int count(const std::string& text, const std::string& what)
{
    int n = 0;
    // The search goes on one character after each match, so overlapping matches count: "aa" is
    // found twice in "aaa". An empty text would match at every position.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

std::string framed_device(const testutil::AgentProcess& agent)
{
    for (const std::string& l : agent.lines())
        if (l.rfind("qnvagent: framed link on ", 0) == 0)
            return l.substr(25);
    return "";
}

TEST(Dbgtest, AllTestsOverOncRpc)
{
    // An ONC RPC client asks rpcbind for the agent's port, so without it the run could only fail
    // in a less clear way.
    ASSERT_TRUE(testutil::rpcbind_running()) << "rpcbind is not running (scripts/test.sh starts it)";
    testutil::AgentProcess agent;
    ASSERT_TRUE(agent.start({}));
    Outcome r = run("-e localhost");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, golden());
}

TEST(Dbgtest, AllTestsOverTheFramedLink)
{
    // Each option gets an agent of its own, so nothing the first run wrote is left for the second.
    for (const char* args : {"-s COM1", "-p 0"}) {
        testutil::AgentProcess agent;
        ASSERT_TRUE(agent.start({"--no-rpc", "--pty"}));
        std::string dev = framed_device(agent);
        ASSERT_FALSE(dev.empty());
        // The device is known only once the agent has started. Both names lead to it: COM1 is
        // looked up in lower case, and board 0 as qnvcard00.
        testutil::map_link_devices({{"com1", dev}, {"qnvcard00", dev}});
        Outcome r = run(args);
        EXPECT_EQ(r.status, 0) << args;
        EXPECT_EQ(r.out, golden()) << args;
    }
}

// The board channel of the board driver: qnvcardd's card runs the agent's
// core on channel 0 behind the framed link, as a board's debug agent does.
TEST(Dbgtest, AllTestsOverTheBoardDriver)
{
    testutil::map_link_devices({});  // qnvcard00 is the driver's
    std::string dir = std::getenv("TEST_TMPDIR") ? std::getenv("TEST_TMPDIR") : "/tmp";
    drvtest::Daemon daemon(dir + "/Dbgtest.AllTestsOverTheBoardDriver");
    ASSERT_TRUE(daemon.up()) << daemon.process().err();
    Outcome r = run("-p 0");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, golden());
}

TEST(Dbgtest, AllTestsThroughTsrv)
{
    // No agent is started here: the variable points the program at the stub library, which has to
    // give the same transcript.
    Outcome r = run("-v board0",
                    "TSRVAPI_LIBRARY=" + std::string(KIT_BINARY_DIR) + "/debugclient/tsrvstub/libtsrvapi.so");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, golden());
}

TEST(Dbgtest, CommandLine)
{
    const std::string usage = "usage: " + dbgtest + " -v|-s|-e|-p target [testcase] [iterations]\n";
    const std::string list =
        " 1  Set/Get uWord Test\n 2  Set/Get NumuWord Test\n 3  Read/Write Mem32 Test\n 4  Read/Write Mem64 Test\n"
        " 5  Read/Write CSR Test\n 6  Read/Write GPR Test\n 7  BreakPoint Test\n 8  Read/Write SRAM Test\n"
        " 9  Read/Write SDRAM Test\n a  Set/Get PC Test\n b  Pause/Resume/Start Test\n c  Get uEngStatus Test\n"
        " t  Throughput Test\n else perform all tests\n";
    // Help asked alone: the usage, the tests and the manual's page.
    const std::string help = usage + "testcase:\n" + list +
                             "\nManual: docs/reference/programs.md#dbgtest in the kit's folder.\n";
    enum Shows { USAGE, LIST, HELP };
    // A request for help wins over a bad option: "-x host" ends with 1 and the usage, but "-x host
    // 3 1 -h" ends with 0 and the list. After a target, -h shows the list alone, while --help
    // shows the full page.
    const struct {
        const char* args;
        int status;
        Shows shows;
    } cases[] = {
        {"", 1, USAGE},
        {"-e", 1, USAGE},
        {"-h", 0, HELP},
        {"--help", 0, HELP},
        {"-e host --help", 0, HELP},
        {"-x host", 1, USAGE},
        {"-e host 1 -h", 0, LIST},
        {"-e host -h", 0, LIST},
        {"-x host 3 1 -h", 0, LIST},
    };
    for (const auto& c : cases) {
        Outcome r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.out, c.shows == LIST ? list : c.shows == HELP ? help : usage) << c.args;
    }
}

TEST(Dbgtest, FailedOpenEndsWithAFailure)
{
    testutil::map_link_devices({});
    Outcome r = run("-p 12");
    // The whole output is compared, so no test may have started after the failed open.
    EXPECT_EQ(r.out, "Unable to open connection with target 12\n");
    EXPECT_NE(r.status, 0);
}

TEST(Dbgtest, IterationsRunsAndTestKeys)
{
    // An iteration count of 0 and one of 40000 both come down to a single pass.
    Outcome r = run("-v board0 3 0",
                    "TSRVAPI_LIBRARY=" + std::string(KIT_BINARY_DIR) + "/debugclient/tsrvstub/libtsrvapi.so");
    EXPECT_EQ(count(r.out, "Read/Write Mem32 tests start"), 1);
    r = run("-v board0 3 40000",
            "TSRVAPI_LIBRARY=" + std::string(KIT_BINARY_DIR) + "/debugclient/tsrvstub/libtsrvapi.so");
    EXPECT_EQ(count(r.out, "Read/Write Mem32 tests start"), 1);
    r = run("-v board0 3 2 2",
            "TSRVAPI_LIBRARY=" + std::string(KIT_BINARY_DIR) + "/debugclient/tsrvstub/libtsrvapi.so");
    // Two iterations in each of two runs make 4 starts; the repeat message comes between the runs,
    // hence once.
    EXPECT_EQ(count(r.out, "Read/Write Mem32 tests start"), 4);
    EXPECT_EQ(count(r.out, "Repeating everything - 1 remaining...\n"), 1);
    EXPECT_EQ(r.status, 0);
    // Neither key is in the list, so both perform all tests. Case matters: b alone selects the
    // Pause/Resume/Start test.
    for (const char* key : {"B", "z"}) {
        r = run(std::string("-v board0 ") + key,
                "TSRVAPI_LIBRARY=" + std::string(KIT_BINARY_DIR) + "/debugclient/tsrvstub/libtsrvapi.so");
        EXPECT_EQ(r.out, golden()) << key;
    }
    r = run("-v board0 b",
            "TSRVAPI_LIBRARY=" + std::string(KIT_BINARY_DIR) + "/debugclient/tsrvstub/libtsrvapi.so");
    EXPECT_NE(r.out.find("\nSUCCESSSUCCESS: All Pause/Resume/Start tests passed\n"), std::string::npos)
        << r.out;
    r = run("-v board0 t",
            "TSRVAPI_LIBRARY=" + std::string(KIT_BINARY_DIR) + "/debugclient/tsrvstub/libtsrvapi.so");
    EXPECT_EQ(count(r.out, "Completed "), 10);
    EXPECT_NE(r.out.find("\nSUCCESSSUCCESS: Throughput test passed\n"), std::string::npos);
}

TEST(Dbgtest, AFailedCaseFailsTheProgramAndEveryLaterRun)
{
    ASSERT_TRUE(testutil::rpcbind_running()) << "rpcbind is not running (scripts/test.sh starts it)";
    testutil::AgentProcess agent;
    // The agent refuses CSR reads: "Read/Write CSR" fails in both runs.
    ASSERT_TRUE(agent.start({"--refuse", "25"}));
    // Test 5, one iteration, two runs: each run reports its own failure, so both messages are
    // counted twice. The first failure does not stop the second run.
    Outcome r = run("-e localhost 5 1 2");
    EXPECT_EQ(count(r.out, "\nFAILFAIL: One or more Read/Write CSR tests failed\n"), 2);
    EXPECT_EQ(count(r.out, "One or more tests failed\n"), 2);
    EXPECT_EQ(r.out.find("All tests passed"), std::string::npos);
    // Differs from the 1 that a wrong command line gives.
    EXPECT_EQ(r.status, 2);
}

}  // namespace
