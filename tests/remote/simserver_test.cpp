// simserver as a client on the wire sees it: the portmapper, the
// procedure table walked with garbage, the checks on hosts and arrays, the
// byte order of procedure 36 and the console's system().
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "remote/protocol/rs_sim.h"
#include "remote_fixture.h"
#include "server_probe.h"

namespace {

using namespace remote_test;

// Runs a shell command and gives back what it printed, with stderr folded into stdout so that an
// error message shows up in the comparison too. The exit status is dropped, and a popen that fails
// gives an empty string, so callers judge by the text alone.
std::string run(const std::string& cmd)
{
    std::string out;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    char buf[512];
    while (p && std::fgets(buf, sizeof buf, p))
        out += buf;
    if (p)
        pclose(p);
    return out;
}

// Each test calls start() itself rather than a SetUp, because the options differ from test to
// test. Tests that need several servers call TearDown() between them.
class Simserver : public ::testing::Test {
protected:
    void start(std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = {bin + "/remote/simserver"};
        args.insert(args.end(), extra.begin(), extra.end());
        server = std::make_unique<Child>("simserver", args);
        // The wait comes before clnt_create, which asks the portmapper for the port and would fail
        // on a server not yet registered. A fatal assertion here leaves only start(), hence the
        // ASSERT_NO_FATAL_FAILURE around its calls in the tests.
        ASSERT_TRUE(server->wait_registered(1689)) << server->err();
        client = clnt_create("127.0.0.1", TL5400PROG, TL5400VERSION, "tcp");
        ASSERT_NE(client, nullptr);
    }
    void TearDown() override
    {
        // The client goes before the server it talks to. Both members end up null, so a test may
        // call this by hand and gtest's own call afterwards finds nothing left to destroy.
        if (client)
            clnt_destroy(client);
        client = nullptr;
        server.reset();
    }
    int int_call(unsigned long proc, xdrproc_t xa, void* arg)
    {
        // A value that no test expects as a reply: when the call fails, r stays -99 and the
        // caller's comparison fails as well.
        int r = -99;
        timeval t{30, 0};
        EXPECT_EQ(clnt_call(client, proc, xa, static_cast<caddr_t>(arg), reinterpret_cast<xdrproc_t>(xdr_int),
                            reinterpret_cast<caddr_t>(&r), t),
                  RPC_SUCCESS)
            << proc;
        return r;
    }
    int command(const char* line)
    {
        // rs_string wants a plain char*. The cast holds because the string is only encoded as an
        // argument, not written to.
        rs_string s{const_cast<char*>(line)};
        return int_call(TL_EXECUTE_COMMAND_STR, reinterpret_cast<xdrproc_t>(xdr_rs_string), &s);
    }
    int initialize() { return int_call(TL_INITIALIZE, reinterpret_cast<xdrproc_t>(xdr_skip), nullptr); }

    std::unique_ptr<Child> server;
    CLIENT* client = nullptr;
};

TEST_F(Simserver, RegistersOnLoopbackAndLeavesNoRegistrationBehind)
{
    ASSERT_NO_FATAL_FAILURE(start());
    std::string list = run("rpcinfo -p localhost");
    EXPECT_NE(list.find(" 1689    1   udp"), std::string::npos) << list;
    EXPECT_NE(list.find(" 1689    1   tcp"), std::string::npos) << list;
    EXPECT_EQ(run("rpcinfo -t localhost 1689 1"), "program 1689 version 1 ready and waiting\n");

    // A second server leaves the live one alone.
    Child second("simserver2", {bin + "/remote/simserver"});
    EXPECT_EQ(second.wait_exit(), 1);
    EXPECT_NE(second.err().find("already served"), std::string::npos) << second.err();
    EXPECT_EQ(run("rpcinfo -t localhost 1689 1"), "program 1689 version 1 ready and waiting\n");

    clnt_destroy(client);
    // Without this, TearDown() would destroy the same client a second time.
    client = nullptr;
    server->stop();
    EXPECT_EQ(registered_port(1689), 0);
}

TEST_F(Simserver, RefusesGarbageInEveryProcedureAndKeepsServing)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(initialize(), 1);
    // Procedures that take an argument, and those whose argument is a
    // string or a counted array (a length far past the end).
    const int with_argument[] = {6,  7,  8,  9,  10, 15, 16, 17, 18, 19, 20, 21,
                                 22, 23, 24, 28, 29, 31, 32, 33, 36, 38, 40};
    // A subset of the list above: these get a second round in which the length itself is the
    // garbage.
    const int counted[] = {6, 20, 21, 22, 23, 24, 32, 33, 40};
    for (int proc : with_argument)
        EXPECT_EQ(raw_call(client, proc, Raw{}), RPC_CANTDECODEARGS) << "procedure " << proc;
    for (int proc : counted) {
        Raw r;
        // The fixed words that stand before the length are filled with zeros, so that decoding
        // gets as far as the length: two words for 21 and 32, one for 20, none for the rest.
        // Procedure 21 thus receives 0, 0, 0xffffffff.
        if (proc == 21 || proc == 32) {
            put_word(r, 0);
            put_word(r, 0);
        } else if (proc == 20) {
            put_word(r, 0);
        }
        put_word(r, 0xffffffffu);
        EXPECT_EQ(raw_call(client, proc, r), RPC_CANTDECODEARGS) << "procedure " << proc;
    }
    Raw name65;
    put_string(name65, std::string(65, 'a'));
    // The name is followed by a well-formed element word, 0xffffffff being -1 as an XDR int. The
    // argument is complete, which leaves the 65 characters of the name as the reason for the
    // refusal.
    put_word(name65, 0xffffffffu);
    EXPECT_EQ(raw_call(client, TL_GET_HANDLE, name65), RPC_CANTDECODEARGS);
    // Numbers outside the procedure table must be answered as unknown procedures, not as arguments
    // that cannot be decoded.
    for (int proc : {41, 42, 100, 1000})
        EXPECT_EQ(raw_call(client, proc, Raw{}), RPC_PROCUNAVAIL) << "procedure " << proc;

    EXPECT_EQ(raw_call(client, NULLPROC, Raw{}), RPC_SUCCESS);
    EXPECT_TRUE(server->alive());
    // After all the refusals a well-formed call of the procedure that was just sent garbage must
    // still give a handle.
    rs_name_handle nh{const_cast<char*>("sim.time"), -1};
    EXPECT_GE(int_call(TL_GET_HANDLE, reinterpret_cast<xdrproc_t>(xdr_rs_name_handle), &nh), 0);
}

TEST_F(Simserver, CallBacksGoOnlyToTheCallersHost)
{
    ASSERT_NO_FATAL_FAILURE(start());
    struct Case {
        const char* host;
        int reply;
    } cases[] = {{"192.0.2.1", 0}, {"localhost", 1}, {"127.0.0.1", 1}, {"", 0}};
    for (const Case& c : cases) {
        rs_string s{const_cast<char*>(c.host)};
        EXPECT_EQ(int_call(TL_CLIENT_HOST, reinterpret_cast<xdrproc_t>(xdr_rs_string), &s), c.reply)
            << c.host;
    }
    EXPECT_NE(server->err().find("\"192.0.2.1\" is not the caller's address"), std::string::npos)
        << server->err();
}

TEST_F(Simserver, WritesTakeAsManyWordsAsTheStateIsWide)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(initialize(), 1);
    for (const char* line : {"chip", "mem_init sram 4k", "mem_init sdram 1M", "init"})
        ASSERT_EQ(command(line), 1) << line;
    // A 64-bit state.
    rs_name_handle nh{const_cast<char*>("fdat_cp"), -1};
    int h = int_call(TL_GET_HANDLE, reinterpret_cast<xdrproc_t>(xdr_rs_name_handle), &nh);
    ASSERT_GE(h, 0);

    u_int two[2] = {0x11112222u, 0x33334444u};
    // A 64-bit state takes two 32-bit words. Sending a count of 1 must be refused with reply 0,
    // although the handle is valid.
    rs_set_value_args shortv{h, {1, two}};
    EXPECT_EQ(int_call(TL_SET_STATE_VALUE, reinterpret_cast<xdrproc_t>(xdr_rs_set_value_args), &shortv), 0);
    EXPECT_NE(server->err().find("1 words sent for handle"), std::string::npos) << server->err();
    rs_set_value_args full{h, {2, two}};
    EXPECT_EQ(int_call(TL_SET_STATE_VALUE, reinterpret_cast<xdrproc_t>(xdr_rs_set_value_args), &full), 1);

    rs_state_value v{};
    timeval t{30, 0};
    // Called directly, since int_call() decodes only an int reply. v starts zeroed because XDR
    // allocates the array itself when the pointer is null.
    ASSERT_EQ(clnt_call(client, TL_GET_STATE_VALUE, reinterpret_cast<xdrproc_t>(xdr_int),
                        reinterpret_cast<caddr_t>(&h), reinterpret_cast<xdrproc_t>(xdr_rs_state_value),
                        reinterpret_cast<caddr_t>(&v), t),
              RPC_SUCCESS);
    // 64 counts words here, not bits: the reply is longer than the state. The two words written
    // come first, in the order sent, and the word after them is zero.
    ASSERT_EQ(v.words.words_len, 64u);
    EXPECT_EQ(v.words.words_val[0], 0x11112222u);
    EXPECT_EQ(v.words.words_val[1], 0x33334444u);
    EXPECT_EQ(v.words.words_val[2], 0u);
    // Frees the word array that decoding allocated; v itself lives on the stack.
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_rs_state_value), reinterpret_cast<char*>(&v));
}

TEST_F(Simserver, RemainderTravelsAsTheDoublesBitsLowWordFirst)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(initialize(), 1);
    ASSERT_EQ(command("dep/s sim.time = 30"), 1);
    rs_int_arg fbus{1};
    rs_state_value v{};
    timeval t{30, 0};
    ASSERT_EQ(clnt_call(client, TL_CLOCK_CYCLE_WITH_REMAINDER, reinterpret_cast<xdrproc_t>(xdr_rs_int_arg),
                        reinterpret_cast<caddr_t>(&fbus), reinterpret_cast<xdrproc_t>(xdr_rs_state_value),
                        reinterpret_cast<caddr_t>(&v), t),
              RPC_SUCCESS);
    ASSERT_EQ(v.words.words_len, 2u);
    // 50.0 is 0x4049000000000000.
    EXPECT_EQ(v.words.words_val[0], 0u);
    // The high half travels second. 50 is 1.5625 * 2^5, so the exponent field is 1023 + 5 = 0x404
    // and the fraction begins with 9, which gives 0x40490000 above a low word of zero.
    EXPECT_EQ(v.words.words_val[1], 0x40490000u);
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_rs_state_value), reinterpret_cast<char*>(&v));
    EXPECT_EQ(int_call(TL_CLOCK_CYCLE, reinterpret_cast<xdrproc_t>(xdr_rs_int_arg), &fbus), 2);
}

TEST_F(Simserver, ConsoleSystemIsRefusedUnlessAllowed)
{
    for (bool allow : {false, true}) {
        std::string marker = "system_marker_" + std::to_string(allow);
        // A marker left by an earlier run would make the refusing round look as if the command had
        // run. The name is relative, so the check relies on the server sharing the test's working
        // directory.
        std::remove(marker.c_str());
        ASSERT_NO_FATAL_FAILURE(
            start(allow ? std::vector<std::string>{"--allow-system"} : std::vector<std::string>{}));
        ASSERT_EQ(initialize(), 1);
        std::string line = "system(\"touch " + marker + "\");";
        command(line.c_str());
        // The reply of command() is ignored; whether the file exists is the evidence. The
        // comparison with 0 is made first, then its result is compared with allow.
        EXPECT_EQ(access(marker.c_str(), F_OK) == 0, allow);
        if (!allow) {
            EXPECT_NE(server->out().find("disabled in simserver"), std::string::npos) << server->out();
        }
        // The next round's start() overwrites server and client, so this round's pair has to be
        // gone first.
        TearDown();
    }
}

// A non-loopback IPv4 address of this host, or "".
std::string outside_address()
{
    ifaddrs* list = nullptr;
    std::string found;
    if (getifaddrs(&list) != 0)
        return found;
    for (ifaddrs* p = list; p && found.empty(); p = p->ifa_next) {
        // getifaddrs may list an interface without an address, so the pointer is tested before the
        // family is read.
        if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET)
            continue;
        auto* a = reinterpret_cast<sockaddr_in*>(p->ifa_addr);
        if ((ntohl(a->sin_addr.s_addr) >> 24) == 127)
            continue;
        char buf[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf);
        found = buf;
    }
    freeifaddrs(list);
    return found;
}

bool can_connect(const std::string& address, unsigned short port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

TEST_F(Simserver, OtherHostsOnlyWhenAnOptionNamesTheirAddress)
{
    std::string outside = outside_address();
    if (outside.empty())
        GTEST_SKIP() << "this host has no address besides loopback";
    ASSERT_NO_FATAL_FAILURE(start());
    unsigned short port = registered_port(1689);
    EXPECT_TRUE(can_connect("127.0.0.1", port));
    EXPECT_FALSE(can_connect(outside, port));
    TearDown();

    // Loopback has to be named as well, because start() connects its client through 127.0.0.1.
    ASSERT_NO_FATAL_FAILURE(start({"--listen", "127.0.0.1," + outside}));
    // Asked again, since the new server need not have the port of the one before.
    port = registered_port(1689);
    EXPECT_TRUE(can_connect("127.0.0.1", port));
    EXPECT_TRUE(can_connect(outside, port));
    TearDown();

    Child bad("simserver_bad", {bin + "/remote/simserver", "--listen", "somewhere"});
    // A bad option ends the server with 2, unlike the 1 of a server that finds its program already
    // served.
    EXPECT_EQ(bad.wait_exit(), 2);
    EXPECT_NE(bad.err().find("not a numeric address"), std::string::npos);
}

TEST_F(Simserver, APeerStoppedInsideARecordHoldsUpNoOtherClient)
{
    ASSERT_NO_FATAL_FAILURE(start());
    server_probe::expect_answers_beside_a_stalled_peer(TL5400PROG, registered_port(1689));
    EXPECT_TRUE(server->alive());
}

TEST_F(Simserver, ConnectionsPastTheLimitAreRefusedAndEndedOnesClosed)
{
    if (!server_probe::allow_descriptors(1500))
        GTEST_SKIP() << "this process may not hold 1500 descriptors";
    ASSERT_NO_FATAL_FAILURE(start());
    // The log is passed as a function, so the probe reads it when it needs it rather than as it
    // stood before the connections were made.
    server_probe::expect_connections_bounded_and_closed(TL5400PROG, registered_port(1689), server->pid(),
                                                        [&] { return server->err(); });
}

// 200 idle connections and one stopped inside a record, held by one peer,
// lock no client out.
TEST_F(Simserver, IdleConnectionsOfOnePeerLockNobodyOut)
{
    for (const server_probe::Holder_run& k : server_probe::holder_runs()) {
        ASSERT_NO_FATAL_FAILURE(start(k.args));
        server_probe::expect_answered_beside_an_idle_holder(TL5400PROG, registered_port(1689), k.c);
        EXPECT_TRUE(server->alive());
        TearDown();
    }
}

// The client's connection (the caller of procedure 23) waits out the idle
// time-out between its calls; a connection that is no session's is closed
// after it, the session's after the session time-out.
TEST_F(Simserver, TheClientsConnectionOutlastsTheIdleTimeOut)
{
    ASSERT_NO_FATAL_FAILURE(start({"--idle-timeout", "1", "--session-timeout", "4"}));
    rs_string host{const_cast<char*>("127.0.0.1")};
    // This call makes the fixture's connection the session's; other, opened below, never makes it.
    ASSERT_EQ(int_call(TL_CLIENT_HOST, reinterpret_cast<xdrproc_t>(xdr_rs_string), &host), 1);
    CLIENT* other = clnt_create("127.0.0.1", TL5400PROG, TL5400VERSION, "tcp");
    // Shows that the second connection worked before the wait, so that its silence afterwards can
    // be put down to the time-out.
    ASSERT_TRUE(server_probe::answers_null(other));
    // Two seconds lie past the idle time-out of 1 and short of the session time-out of 4, so the
    // two connections must fare differently.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    EXPECT_TRUE(server_probe::answers_null(client));
    EXPECT_FALSE(server_probe::answers_null(other));
    clnt_destroy(other);
    // The call on client above was fresh activity, so the wait must exceed the full 4 seconds
    // counted from there.
    std::this_thread::sleep_for(std::chrono::milliseconds(5000));
    EXPECT_FALSE(server_probe::answers_null(client));
}

TEST_F(Simserver, TimeOutsAreChecked)
{
    for (const char* bad : {"-1", "soon", "1e9", ""}) {
        // Started as a bare Child, because start() would wait for a registration that a refused
        // option never brings.
        Child c("simserver_timeout", {bin + "/remote/simserver", "--idle-timeout", bad});
        EXPECT_EQ(c.wait_exit(), 2) << bad;
        EXPECT_NE(c.err().find("simserver: --idle-timeout: not a number of seconds"), std::string::npos)
            << c.err();
    }
}

}  // namespace
