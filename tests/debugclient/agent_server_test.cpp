// qnvagent's ONC RPC service as an unkind or careless peer meets it: a
// connection stopped inside a record, a thousand connections at once, a
// peer holding idle connections, one that never reads its replies, and
// the addresses it listens on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../remote/server_probe.h"
#include "agent_process.h"

namespace {

constexpr unsigned long agent_program = 1691;

unsigned short agent_port()
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return pmap_getport(&local, agent_program, 1, IPPROTO_TCP);
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The open request (procedure 1): the call-back host, and no regions.
bool_t xdr_open_request(XDR* x, void*)
{
    const char* host = "127.0.0.1";
    u_int none = 0;
    return xdr_string(x, const_cast<char**>(&host), 255) && xdr_u_int(x, &none) && xdr_u_int(x, &none);
}

// Opens the debug context over the client's connection: its handle, or 0.
int32_t open_context(CLIENT* c)
{
    int32_t handle = 0;
    timeval t{5, 0};
    if (clnt_call(c, 1, reinterpret_cast<xdrproc_t>(xdr_open_request), nullptr,
                  reinterpret_cast<xdrproc_t>(xdr_int), reinterpret_cast<caddr_t>(&handle), t) != RPC_SUCCESS)
        return 0;
    return handle;
}

// A call record as a peer writes it by hand: the header (no credentials)
// and the argument words, behind one record mark.
std::vector<unsigned char> call_record(uint32_t xid, uint32_t proc, const std::vector<uint32_t>& args)
{
    std::vector<uint32_t> words = {xid, 0, 2, agent_program, 1, proc, 0, 0, 0, 0};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<unsigned char> out;
    auto put = [&](uint32_t w) {
        for (int s = 24; s >= 0; s -= 8)
            out.push_back(static_cast<unsigned char>(w >> s));
    };
    put(0x80000000u | static_cast<uint32_t>(4 * words.size()));
    for (uint32_t w : words)
        put(w);
    return out;
}

class AgentServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testutil::rpcbind_running()) << "rpcbind is not running (scripts/test.sh starts it)";
    }
    const std::string err_file = ::testing::TempDir() + "qnvagent_server_test.err";
    testutil::AgentProcess agent;
};

TEST_F(AgentServer, APeerStoppedInsideARecordHoldsUpNoOtherClient)
{
    ASSERT_TRUE(agent.start({}));
    server_probe::expect_answers_beside_a_stalled_peer(agent_program, agent_port());
}

TEST_F(AgentServer, ConnectionsPastTheLimitAreRefusedAndEndedOnesClosed)
{
    if (!server_probe::allow_descriptors(1500))
        GTEST_SKIP() << "this process may not hold 1500 descriptors";
    ASSERT_TRUE(agent.start({}, err_file));
    server_probe::expect_connections_bounded_and_closed(agent_program, agent_port(), agent.pid(),
                                                        [&] { return read_file(err_file); });
}

TEST_F(AgentServer, LoopbackUnlessAnotherAddressIsAskedFor)
{
    const struct {
        std::vector<std::string> args;
        std::string listens;
    } cases[] = {
        {{}, "127.0.0.1"},
        {{"--listen", "0.0.0.0"}, "0.0.0.0"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(agent.start(c.args));
        const std::vector<std::string> where = server_probe::listening_addresses(agent.pid());
        ASSERT_FALSE(where.empty());
        for (const std::string& w : where)
            EXPECT_EQ(w.substr(0, w.rfind(':')), c.listens) << w;
        EXPECT_TRUE(server_probe::new_client_answered(agent_program));
        agent.stop();
    }
    EXPECT_FALSE(agent.start({"--listen", "somewhere"}, err_file));
    EXPECT_NE(read_file(err_file).find("qnvagent: --listen: not a numeric address: \"somewhere\""),
              std::string::npos)
        << read_file(err_file);
}

// 200 idle connections and one stopped inside a record, held by one peer,
// lock no client out.
TEST_F(AgentServer, IdleConnectionsOfOnePeerLockNobodyOut)
{
    for (const server_probe::Holder_run& k : server_probe::holder_runs()) {
        ASSERT_TRUE(agent.start(k.args));
        server_probe::expect_answered_beside_an_idle_holder(agent_program, agent_port(), k.c);
        agent.stop();
    }
}

// The connection that opened the debug context waits out the idle time-out
// between its calls, until the session time-out; one that opened none is
// closed after the idle time-out, and the context's too once it is closed.
TEST_F(AgentServer, TheDebugContextsConnectionOutlastsTheIdleTimeOut)
{
    ASSERT_TRUE(agent.start({"--idle-timeout", "1", "--session-timeout", "4"}));
    CLIENT* session = clnt_create("127.0.0.1", agent_program, 1, "tcp");
    CLIENT* other = clnt_create("127.0.0.1", agent_program, 1, "tcp");
    ASSERT_NE(session, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(open_context(session), 0);
    ASSERT_TRUE(server_probe::answers_null(other));
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    EXPECT_TRUE(server_probe::answers_null(session));
    EXPECT_FALSE(server_probe::answers_null(other));
    std::this_thread::sleep_for(std::chrono::milliseconds(5000));
    EXPECT_FALSE(server_probe::answers_null(session));
    clnt_destroy(session);
    clnt_destroy(other);
}

// A peer that sends calls with large replies and never reads them holds up
// nobody: another client is answered at once all the while.
TEST_F(AgentServer, APeerThatNeverReadsItsRepliesDelaysNobody)
{
    ASSERT_TRUE(agent.start({}));
    CLIENT* good = clnt_create("127.0.0.1", agent_program, 1, "tcp");
    ASSERT_NE(good, nullptr);
    const int32_t handle = open_context(good);
    ASSERT_NE(handle, 0);
    // Procedure 15 reads 2048 words of an engine's control store: 8 KiB of
    // reply for 60 bytes of call.
    const int reader = server_probe::connect_loopback(agent_port());
    ASSERT_GE(reader, 0);
    int small = 4096;
    setsockopt(reader, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::vector<unsigned char> calls;
    for (uint32_t k = 0; k < 4000; ++k) {
        const std::vector<unsigned char> one =
            call_record(k + 1, 15, {static_cast<uint32_t>(handle), 0, 0, 2048, 0});
        calls.insert(calls.end(), one.begin(), one.end());
    }
    std::atomic<bool> done{false};
    std::thread sender([&] {
        size_t at = 0;
        while (at < calls.size() && !done) {
            const ssize_t n = send(reader, calls.data() + at, calls.size() - at, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0)
                at += static_cast<size_t>(n);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    double slowest = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(6);
    while (std::chrono::steady_clock::now() < until) {
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_TRUE(server_probe::answers_null(good));
        slowest =
            std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    done = true;
    sender.join();
    EXPECT_LT(slowest, 0.5) << "a call waited " << slowest << " s behind the peer that does not read";
    ::close(reader);
    clnt_destroy(good);
}

TEST_F(AgentServer, TimeOutsAreChecked)
{
    EXPECT_FALSE(agent.start({"--session-timeout", "later"}, err_file));
    EXPECT_NE(read_file(err_file).find("qnvagent: --session-timeout: not a number of seconds"),
              std::string::npos)
        << read_file(err_file);
}

}  // namespace
