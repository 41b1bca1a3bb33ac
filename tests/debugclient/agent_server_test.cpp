// qnvagent's ONC RPC service as an unkind or careless peer meets it: a
// connection stopped inside a record, a thousand connections at once, and
// the addresses it listens on.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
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

}  // namespace
