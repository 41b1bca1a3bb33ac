// The example model server as an unkind peer meets it: idle connections of
// one peer lock no other client out.
#include <gtest/gtest.h>

#include "remote_fixture.h"
#include "server_probe.h"

using namespace remote_test;

namespace {

constexpr unsigned long model_program = 1099;

TEST(Modelserver, IdleConnectionsOfOnePeerLockNobodyOut)
{
    for (const server_probe::Holder_run& k : server_probe::holder_runs()) {
        std::vector<std::string> args = {bin + "/remote/modelserver"};
        args.insert(args.end(), k.args.begin(), k.args.end());
        Child model("modelserver_idle", args);
        ASSERT_TRUE(model.wait_registered(model_program)) << model.err();
        server_probe::expect_answered_beside_an_idle_holder(model_program, registered_port(model_program),
                                                            k.c);
        EXPECT_TRUE(model.alive());
    }
}

}  // namespace
