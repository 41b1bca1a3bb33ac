// The remote foreign model inside a simulator (this test process, on the
// simulator library) with the example model server in its own process:
// hooks forwarded, states read during hooks answered at once, writes, and
// a plug-in that never takes what belongs to another process.
#include <dlfcn.h>

#include <mutex>
#include <regex>

#include "kernel/dira/dira.h"
#include "remote/protocol/rs_model.h"
#include "remote_fixture.h"

namespace remote_state {
#include "remote/protocol/rs_state.h"
}

namespace {

using namespace remote_test;

// The plug-in's five hooks and its connect function, found at run time. They are filled in all
// together or left null, so the tests check a single member before they use the rest.
struct Plugin {
    DIRA_FOREIGN_MODEL_FN init = nullptr, pre = nullptr, post = nullptr, exit = nullptr, reset = nullptr;
    int (*set_node)(const char*) = nullptr;
};

// Guards g_out, to which the output callback appends and which take_output empties.
std::mutex g_out_mutex;
std::string g_out;
void on_output(const char* t)
{
    std::lock_guard<std::mutex> h(g_out_mutex);
    g_out += t;
}
// Swapping hands over the text and leaves the buffer empty in one locked step. A call whose result
// is ignored therefore discards what earlier steps printed.
std::string take_output()
{
    std::lock_guard<std::mutex> h(g_out_mutex);
    std::string s;
    s.swap(g_out);
    return s;
}

// What the simulator's time was at each pre-sim call, seen locally.
std::vector<uint32_t> g_local_times;
// Reads the time in this process, without the remote path, to give the values that the model
// server's printed ones are compared with. The handle is taken and given back on each call, so a
// long run does not pile them up.
int record_pre_sim()
{
    int h = DIRA_get_handle("sim.time", -1);
    uint32_t t = 0;
    DIRA_get_state_value(h, &t);
    DIRA_delete_handle(h);
    g_local_times.push_back(t);
    return 1;
}
// Fills the hooks that the recorder has no use for, with the same answer as its pre-sim hook.
int ok_hook()
{
    return 1;
}

// One simulator per process: the plug-in and a recorder registered once.
const Plugin& simulator()
{
    // Set up at the first call and shared by the later tests, so simulator state carries over from
    // one to the next. The library is not closed, since the hooks point into it.
    static Plugin p = [] {
        Plugin q;
        void* lib = dlopen(KIT_BINARY_DIR "/remote/libproxymodel.so", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return q;
        auto get =
            reinterpret_cast<int (*)(DIRA_FOREIGN_MODEL_FN*, DIRA_FOREIGN_MODEL_FN*, DIRA_FOREIGN_MODEL_FN*,
                                     DIRA_FOREIGN_MODEL_FN*, DIRA_FOREIGN_MODEL_FN*)>(
                dlsym(lib, "GetForeignModelFunctions"));
        q.set_node = reinterpret_cast<int (*)(const char*)>(dlsym(lib, "SetRemoteNodeName"));
        // The order matters: get is called after both lookups are known to have succeeded. A
        // failure returns an empty Plugin, even if some hooks were already filled in.
        if (!get || !q.set_node || !get(&q.init, &q.pre, &q.post, &q.exit, &q.reset))
            return Plugin{};
        DIRA_initialize();
        DIRA_Define_Callback_Output_Message(on_output);
        DIRA_Register_Foreign_Model("remote", q.init, q.pre, q.post, q.exit, q.reset);
        DIRA_Register_Foreign_Model("recorder", ok_hook, record_pre_sim, ok_hook, ok_hook, ok_hook);
        for (const char* line : {"chip", "mem_init sram 4k", "mem_init sdram 1M", "init"})
            DIRA_ExecuteCommandStr(line);
        return q;
    }();
    return p;
}

TEST(Proxymodel, HooksWithoutAConnectionOnlyPrint)
{
    const Plugin& p = simulator();
    ASSERT_NE(p.pre, nullptr);
    // Drops the output of the set-up commands, as the comparison below is of the whole text.
    take_output();
    EXPECT_EQ(p.pre(), 1);
    EXPECT_EQ(p.post(), 1);
    EXPECT_EQ(p.reset(), 1);
    EXPECT_EQ(p.exit(), 1);
    EXPECT_EQ(take_output(), "foreign_model_pre_sim called\nforeign_model_post_sim called\n"
                             "foreign_model_reset called\nforeign_model_exit called\n");
    // A null name is accepted and connects to nothing: no state service gets registered, which the
    // port 0 shows.
    EXPECT_EQ(p.set_node(nullptr), 1);
    EXPECT_EQ(registered_port(1689), 0);
}

// Collects the number after each "sim.time = " in the order printed; the default-constructed
// iterator e marks the end of the matches.
std::vector<uint32_t> printed_times(const std::string& out)
{
    std::vector<uint32_t> times;
    std::regex line(R"(sim\.time = (\d+))");
    for (std::sregex_iterator m(out.begin(), out.end(), line), e; m != e; ++m)
        times.push_back(static_cast<uint32_t>(std::stoul((*m)[1])));
    return times;
}

TEST(Proxymodel, ModelServerReadsAndWritesDuringARun)
{
    const Plugin& p = simulator();
    ASSERT_NE(p.set_node, nullptr);
    Child model("modelserver", {bin + "/remote/modelserver"});
    // The server has to be registered before set_node, which calls it.
    ASSERT_TRUE(model.wait_registered(1099)) << model.err();

    ASSERT_EQ(p.set_node("127.0.0.1"), 1);
    EXPECT_NE(model.out().find("diraServer = 127.0.0.1, RsSimExt_Client = 1099\n"), std::string::npos)
        << model.out();
    EXPECT_EQ(model.out().find("ConnectToDira failed"), std::string::npos) << model.out();
    // ffffffff is the handle -1 in hex: the model server would have failed to find sim.time.
    EXPECT_EQ(model.out().find("hSimTime=ffffffff"), std::string::npos) << model.out();
    ASSERT_NE(registered_port(1689), 0);

    // The command holds the simulator's lock throughout; every read the
    // model makes inside a hook is answered with the slot's time.
    g_local_times.clear();
    ASSERT_EQ(DIRA_ExecuteCommandStr("go 4"), 1);
    std::vector<uint32_t> remote_times = printed_times(model.out());
    ASSERT_FALSE(g_local_times.empty());
    // Comparing the whole lists checks the number of reads too: a slot that the model server
    // missed or read twice fails, as does a late value.
    EXPECT_EQ(remote_times, g_local_times) << model.out();
    EXPECT_NE(model.out().find("test clock cycle\nFBOX cycle = "), std::string::npos);
    EXPECT_NE(take_output().find("foreign_model_post_sim called\n"), std::string::npos);

    // Writes through the plug-in's state service, as a model server makes them.
    using namespace remote_state;
    // Static because the simulator outlives this test and keeps the state tied to this variable's
    // address.
    static uint32_t imported = 0;
    ASSERT_EQ(DIRA_import_state("remote_word", &imported, 1), 1);
    CLIENT* c = clnt_create("127.0.0.1", TL5400PROG, TL5400VERSION, "tcp");
    ASSERT_NE(c, nullptr);
    timeval t{10, 0};
    rs_name_handle nh{const_cast<char*>("remote_word"), -1};
    int h = -1;
    ASSERT_EQ(clnt_call(c, MS_GET_HANDLE, reinterpret_cast<xdrproc_t>(xdr_rs_name_handle),
                        reinterpret_cast<caddr_t>(&nh), reinterpret_cast<xdrproc_t>(xdr_int),
                        reinterpret_cast<caddr_t>(&h), t),
              RPC_SUCCESS);
    ASSERT_GE(h, 0);
    u_int word = 1234;
    // Both calls succeed as RPCs; a write without words is turned down in the reply, with 0.
    struct Case {
        u_int count;
        int reply;
    } cases[] = {{0, 0}, {1, 1}};
    for (const Case& k : cases) {
        rs_set_value_args sv{h, {k.count, &word}};
        // Neither of the expected replies, so a result that was not filled in cannot pass.
        int r = -1;
        ASSERT_EQ(clnt_call(c, MS_SET_STATE_VALUE, reinterpret_cast<xdrproc_t>(xdr_rs_set_value_args),
                            reinterpret_cast<caddr_t>(&sv), reinterpret_cast<xdrproc_t>(xdr_int),
                            reinterpret_cast<caddr_t>(&r), t),
                  RPC_SUCCESS);
        EXPECT_EQ(r, k.reply) << k.count << " words";
    }
    EXPECT_EQ(imported, 1234u);
    // An unknown procedure is refused without ending the connection: the next call on the same
    // client still gets its own answer, that its arguments do not decode.
    EXPECT_EQ(raw_call(c, 10, Raw{}), RPC_PROCUNAVAIL);
    EXPECT_EQ(raw_call(c, MS_SET_STATE_VALUE, Raw{}), RPC_CANTDECODEARGS);
    clnt_destroy(c);

    // The exit hook leaves the model server serving, and takes back only
    // the plug-in's own registration.
    EXPECT_EQ(p.exit(), 1);
    EXPECT_NE(model.out().find("rs_foreign_model_exit\n"), std::string::npos);
    EXPECT_TRUE(model.alive());
    EXPECT_NE(registered_port(1099), 0);
    EXPECT_EQ(registered_port(1689), 0);
}

TEST(Proxymodel, ConsoleFunctionConnectsFromInsideACommand)
{
    const Plugin& p = simulator();
    ASSERT_NE(p.exit, nullptr);
    Child model("modelserver_console", {bin + "/remote/modelserver"});
    ASSERT_TRUE(model.wait_registered(1099)) << model.err();
    // The command holds the simulator's lock while the model server asks
    // for the handle of sim.time.
    ASSERT_EQ(DIRA_ExecuteCommandStr("RemoteInit(\"127.0.0.1\", 1099);"), 1);
    std::regex handle(R"(hSimTime=([0-9a-f]+)\n)");
    std::smatch m;
    std::string out = model.out();
    ASSERT_TRUE(std::regex_search(out, m, handle)) << out;
    EXPECT_NE(m[1].str(), "ffffffff");
    EXPECT_EQ(p.exit(), 1);
    EXPECT_EQ(registered_port(1689), 0);
}

TEST(Proxymodel, LeavesAnotherProcesssRegistrationAndItsHostAlone)
{
    const Plugin& p = simulator();
    ASSERT_NE(p.set_node, nullptr);
    Child server("simserver_proxy", {bin + "/remote/simserver"});
    ASSERT_TRUE(server.wait_registered(1689)) << server.err();
    // Kept to compare with later: the same port afterwards means that the other process's
    // registration was not replaced.
    unsigned short port = registered_port(1689);
    Child model("modelserver_proxy", {bin + "/remote/modelserver"});
    ASSERT_TRUE(model.wait_registered(1099)) << model.err();

    // The plug-in runs in this process, so its message goes to the test's own standard error.
    testing::internal::CaptureStderr();
    // Still 1: finding the service taken is reported as a message, not as a failed call.
    EXPECT_EQ(p.set_node("127.0.0.1"), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("already served on this host"), std::string::npos) << err;
    EXPECT_EQ(registered_port(1689), port);
    EXPECT_TRUE(server.alive());
    EXPECT_EQ(p.pre(), 1);  // unconnected: prints only
}

TEST(Proxymodel, ModelServerConnectsBackOnlyToItsCaller)
{
    Child model("modelserver_alone", {bin + "/remote/modelserver"});
    ASSERT_TRUE(model.wait_registered(1099)) << model.err();
    CLIENT* c = clnt_create("127.0.0.1", RSSIMEXTPROG, RSSIMEXTVERS, "tcp");
    ASSERT_NE(c, nullptr);
    // The second call below answers after five tries to connect, so the timeout has to leave room
    // for them all.
    timeval t{30, 0};
    struct Case {
        const char* host;
        int retries;
    } cases[] = {{"192.0.2.1", 0}, {"127.0.0.1", 5}};
    // The first host is refused without a try, because the call comes from the loopback address;
    // the second matches the caller and is tried. Both end in the reply 0.
    for (const Case& k : cases) {
        rs_string s{const_cast<char*>(k.host)};
        int r = -1;
        ASSERT_EQ(clnt_call(c, RS_FOREIGN_MODEL_INIT, reinterpret_cast<xdrproc_t>(xdr_rs_string),
                            reinterpret_cast<caddr_t>(&s), reinterpret_cast<xdrproc_t>(xdr_int),
                            reinterpret_cast<caddr_t>(&r), t),
                  RPC_SUCCESS);
        EXPECT_EQ(r, 0) << k.host;
    }
    // No simulator serves states here: five tries, then the failure.
    std::string out = model.out();
    size_t tries = 0;
    // Each search starts one character past the last match, so each printed try counts once. The
    // tries are numbered from 0, and the fifth prints retry=4.
    for (size_t at = out.find("retry="); at != std::string::npos; at = out.find("retry=", at + 1))
        ++tries;
    EXPECT_EQ(tries, 5u) << out;
    EXPECT_NE(out.find("retry=4,server=127.0.0.1 \n"), std::string::npos) << out;
    EXPECT_NE(out.find("192.0.2.1 is not the caller's address"), std::string::npos) << out;
    // Later hooks still answer.
    rs_string empty{const_cast<char*>("")};
    // Starts at 0 because the expected answer is 1.
    int r = 0;
    EXPECT_EQ(clnt_call(c, RS_FOREIGN_MODEL_POST_SIM, reinterpret_cast<xdrproc_t>(xdr_rs_string),
                        reinterpret_cast<caddr_t>(&empty), reinterpret_cast<xdrproc_t>(xdr_int),
                        reinterpret_cast<caddr_t>(&r), t),
              RPC_SUCCESS);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(raw_call(c, 5, Raw{}), RPC_PROCUNAVAIL);
    clnt_destroy(c);
}

}  // namespace
