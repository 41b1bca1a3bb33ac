// libwdbcard.so loaded by a small target server (this test program, which
// provides the server's functions) and driven against a WDB agent on the
// board's channel 2: framing, resends, replies that are not ours, a board
// that resets, and the datagram as tshark decodes it.
#include <dlfcn.h>
#include <malloc.h>
#include <rpc/rpc.h>

#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "../driver/daemon_process.h"
#include "board_peer.h"
#include "driver/board/wdb_agent.h"
#include "utils/wdbcard/wdbcard.h"

using namespace tooltest;

// ---------------------------------------------------------------- server

namespace host {
std::mutex m;
std::vector<std::string> log;
CLIENT* client = nullptr;
int timeout = -1, resend = -1;
WDBCARD_BACKEND_DESC* backend = nullptr;
std::string names[4];
int next_name = 0;
}  // namespace host

extern "C" int rpcCoreInit(CLIENT* client, int timeout, int resend, WDBCARD_BACKEND_DESC* backend)
{
    host::client = client;
    host::timeout = timeout;
    host::resend = resend;
    host::backend = backend;
    return 0;
}

extern "C" void wpwrLogErr(const char* format, ...)
{
    char b[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(b, sizeof b, format, ap);
    va_end(ap);
    std::lock_guard<std::mutex> lk(host::m);
    host::log.push_back(b);
}

extern "C" int flagName(const char* value, void* variable)
{
    std::string& s = host::names[host::next_name++ % 4];
    s = value;
    *static_cast<char**>(variable) = s.data();
    return 0;
}

extern "C" int flagInt(const char* value, void* variable)
{
    *static_cast<int*>(variable) = std::atoi(value);
    return 0;
}

namespace {

// ---------------------------------------------------------------- agent

void put_be(std::vector<uint8_t>& v, uint32_t w)
{
    for (int i = 3; i >= 0; --i)
        v.push_back(uint8_t(w >> (8 * i)));
}

uint32_t be(const std::vector<uint8_t>& v, size_t at)
{
    return uint32_t(v[at]) << 24 | uint32_t(v[at + 1]) << 16 | uint32_t(v[at + 2]) << 8 | v[at + 3];
}

// The board's WDB agent, watched by the test: each call as it came on the
// channel and as its header reads (decoded here apart from the agent); and
// faults: calls left unanswered, a reply with another id or a frame of the
// pseudo header alone before the agent's reply.
class Wdb_board : public qnvdrv::Channel_program {
public:
    struct Call {
        std::vector<uint8_t> write;     // as it came on the channel
        std::vector<uint8_t> datagram;  // unframed: pseudo header and message
        uint32_t xid, prog, vers, proc, cred;
    };
    int drop = 0;                       // calls left unanswered
    bool foreign_first = false;         // a reply with another id first
    bool empty_first = false;           // a frame of the pseudo header alone first
    bool refuse_with_verifier = false;  // every call refused, with a verifier of 400 bytes

    void on_message(qnvdrv::Chip_channel& ch, const std::vector<uint8_t>& m) override
    {
        unframe_.feed(m.data(), m.size(), [&](const std::vector<uint8_t>& d) {
            if (d.size() < 28 + 40)
                return;
            Call c{m, d, be(d, 28), be(d, 28 + 12), be(d, 28 + 16), be(d, 28 + 20), be(d, 28 + 24)};
            std::lock_guard<std::mutex> lk(m_);
            // Refusals are not kept: their test counts what the back end
            // keeps.
            if (!refuse_with_verifier)
                calls_.push_back(c);
            if (drop > 0) {
                --drop;
                return;
            }
            std::vector<uint8_t> r = qnvboard::Wdb_agent::answer(d);
            if (refuse_with_verifier) {
                // reply, accepted, a verifier of flavor 0 and 400 bytes,
                // "program unavailable"
                r.resize(28 + 4);
                for (uint32_t w : {1u, 0u, 0u, 400u})
                    put_be(r, w);
                r.insert(r.end(), 400, 0x33);
                put_be(r, 1);
            }
            if (empty_first)
                ch.send(qnvboard::slip_frame(std::vector<uint8_t>(28, 0)));
            if (foreign_first) {
                std::vector<uint8_t> other = r;
                other[28] ^= 0x01;
                ch.send(qnvboard::slip_frame(other));
            }
            ch.send(qnvboard::slip_frame(r));
        });
    }
    std::vector<Call> calls()
    {
        std::lock_guard<std::mutex> lk(m_);
        return calls_;
    }

private:
    qnvboard::Slip_deframer unframe_{4096};
    std::mutex m_;
    std::vector<Call> calls_;
};

// ---------------------------------------------------------------- tests

// The agent's procedure that answers its argument bytes as they came.
constexpr rpcproc_t loop_back = qnvboard::Wdb_agent::loop_back;

struct Blob {
    std::vector<uint8_t> bytes;
};

bool_t xdr_blob(XDR* x, Blob* b)
{
    u_int n = u_int(b->bytes.size());
    if (!xdr_u_int(x, &n))
        return FALSE;
    if (x->x_op == XDR_DECODE)
        b->bytes.resize(n);
    return xdr_opaque(x, reinterpret_cast<char*>(b->bytes.data()), n);
}

// No arguments, no results.
bool_t xdr_none(XDR*, void*)
{
    return TRUE;
}

// Fixed 60 bytes: with the 40-byte call header, a 100-byte message.
bool_t xdr_sixty(XDR* x, Blob* b)
{
    if (x->x_op == XDR_DECODE)
        b->bytes.resize(60);
    return xdr_opaque(x, reinterpret_cast<char*>(b->bytes.data()), 60);
}

enum clnt_stat call(CLIENT* c, rpcproc_t proc, xdrproc_t xargs, char* args, xdrproc_t xres, char* res,
                    timeval timeout)
{
    return clnt_call(c, proc, xargs, args, xres, res, timeout);
}

class Wdbcard : public drvtest::Served_fixture {
protected:
    void SetUp() override
    {
        Served_fixture::SetUp();
        start_board();
        lib_ = dlopen((std::string(KIT_BINARY_DIR) + "/utils/wdbcard/libwdbcard.so").c_str(),
                      RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib_, nullptr) << dlerror();
        flags_get_ = reinterpret_cast<WDBCARD_FLAG* (*)()>(dlsym(lib_, "wdbcardFlagsGet"));
        init_ = reinterpret_cast<int (*)(int, WDBCARD_BACKEND_DESC*, WDBCARD_INPUT_DESC*)>(
            dlsym(lib_, "wdbcardInitialize"));
        ASSERT_TRUE(flags_get_ && init_);
    }
    // The board: a card model here with the test's agent on channel 2.
    virtual void start_board()
    {
        card_ = &add_card(0, 1);
        card_->set_program(2, agent_);
        serve();
    }
    void TearDown() override
    {
        if (host::client)
            CLNT_DESTROY(host::client);
        host::client = nullptr;
        if (lib_)
            dlclose(lib_);  // the back end closes its channel as it goes
        Served_fixture::TearDown();
    }
    // Sets an option as the server does.
    void option(const char* name, const char* value)
    {
        for (WDBCARD_FLAG* f = flags_get_(); f->name; ++f) {
            if (std::strcmp(f->name, name) == 0) {
                ASSERT_EQ(f->parser(value, f->variable), 0);
            }
        }
    }
    void initialize() { ASSERT_EQ(init_(0, &backend_, &input_), 0); }

    qnvdrv::Card_model* card_ = nullptr;
    std::shared_ptr<Wdb_board> agent_ = std::make_shared<Wdb_board>();
    void* lib_ = nullptr;
    WDBCARD_FLAG* (*flags_get_)() = nullptr;
    int (*init_)(int, WDBCARD_BACKEND_DESC*, WDBCARD_INPUT_DESC*) = nullptr;
    WDBCARD_BACKEND_DESC backend_{};
    WDBCARD_INPUT_DESC input_{};
};

TEST_F(Wdbcard, OptionsAndDescriptors)
{
    WDBCARD_FLAG* f = flags_get_();
    ASSERT_STREQ(f[0].name, "-device");
    EXPECT_STREQ(f[0].short_name, "-d");
    EXPECT_EQ(f[0].parser, &flagName);
    EXPECT_STREQ(*static_cast<char**>(f[0].variable), "QNVCARD02");
    EXPECT_STREQ(f[0].help, "-d[evice] device\tHost tty device to use.  (default QNVCARD02).");
    EXPECT_STREQ(f[1].name, "-Btimeout");
    EXPECT_STREQ(f[1].short_name, "-Bt");
    EXPECT_EQ(*static_cast<int*>(f[1].variable), 1);
    EXPECT_STREQ(f[1].help, "-Bt[imeout] value\tWDB Serial Backend request timeout (default 1 sec).");
    EXPECT_STREQ(f[2].name, "-Bresend");
    EXPECT_EQ(f[2].parser, &flagInt);
    EXPECT_EQ(*static_cast<int*>(f[2].variable), 3);
    EXPECT_STREQ(f[2].help, "-Br[esend] number\tWDB Serial Backend request re-send number (default 3).");
    EXPECT_EQ(f[3].name, nullptr);

    initialize();
    EXPECT_NE(host::client, nullptr);
    EXPECT_EQ(host::timeout, 1);
    EXPECT_EQ(host::resend, 3);
    EXPECT_EQ(host::backend, &backend_);
    EXPECT_STREQ(backend_.name, "WDB Agent across serial line");
    EXPECT_EQ(backend_.kind, 2u);
    EXPECT_EQ(backend_.flags, 0u);
    EXPECT_EQ(input_.size, 0x20000u);
    EXPECT_EQ(input_.kind, 2u);
    ASSERT_NE(input_.input_wait, nullptr);
    EXPECT_EQ(input_.input_wait(0), 0);  // nothing waiting
    timeval t{};
    ASSERT_TRUE(clnt_control(host::client, CLGET_RETRY_TIMEOUT, reinterpret_cast<char*>(&t)));
    EXPECT_EQ(t.tv_sec, 1);  // a resend every second by default
    EXPECT_EQ(t.tv_usec, 0);
    ASSERT_TRUE(clnt_control(host::client, CLGET_TIMEOUT, reinterpret_cast<char*>(&t)));
    EXPECT_EQ(t.tv_sec, -1);
    EXPECT_FALSE(clnt_control(host::client, 99, reinterpret_cast<char*>(&t)));
}

TEST_F(Wdbcard, HundredByteMessageIsA130ByteWrite)
{
    initialize();
    Blob args{std::vector<uint8_t>(60, 0x11)}, res;
    ASSERT_EQ(call(host::client, loop_back, xdrproc_t(xdr_sixty), reinterpret_cast<char*>(&args),
                   xdrproc_t(xdr_sixty), reinterpret_cast<char*>(&res), timeval{5, 0}),
              RPC_SUCCESS);
    EXPECT_EQ(res.bytes, args.bytes);
    auto call = agent_->calls().back();
    ASSERT_EQ(call.datagram.size(), 128u);
    // The transaction id changes with every call and may hold a byte that
    // needs escaping: each such byte adds one to the 130.
    auto escaped = std::count(call.datagram.begin(), call.datagram.end(), 0xC0) +
                   std::count(call.datagram.begin(), call.datagram.end(), 0xDB);
    EXPECT_EQ(call.write.size(), 130u + escaped);
    EXPECT_EQ(call.write.front(), 0xC0);
    EXPECT_EQ(call.write.back(), 0xC0);
    std::vector<uint8_t> header(call.datagram.begin(), call.datagram.begin() + 28);
    std::vector<uint8_t> want(28, 0);
    want[0] = 0x45;
    want[9] = 17;
    want[22] = 0x43;
    want[23] = 0x21;
    EXPECT_EQ(header, want);
    EXPECT_EQ(call.prog, 0x55555555u);
    EXPECT_EQ(call.vers, 1u);
    EXPECT_EQ(call.proc, loop_back);
    EXPECT_EQ(call.cred, 0u);  // no authentication
}

TEST_F(Wdbcard, EscapesBothWays)
{
    initialize();
    Blob args{{1, 0xC0, 2, 0xDB, 3, 0xC0, 0xDB}}, res;
    ASSERT_EQ(call(host::client, loop_back, xdrproc_t(xdr_blob), reinterpret_cast<char*>(&args),
                   xdrproc_t(xdr_blob), reinterpret_cast<char*>(&res), timeval{5, 0}),
              RPC_SUCCESS);
    EXPECT_EQ(res.bytes, args.bytes);  // the agent's escapes were undone
    auto w = agent_->calls().back().write;
    std::vector<uint8_t> tail(w.end() - 1 - 12, w.end() - 1);  // the last 7 bytes, escaped, padded to 8
    std::vector<uint8_t> want = {1, 0xDB, 0xDC, 2, 0xDB, 0xDD, 3, 0xDB, 0xDC, 0xDB, 0xDD, 0};
    EXPECT_EQ(tail, want);
    EXPECT_EQ(std::count(w.begin() + 1, w.end() - 1, 0xC0), 0);
}

TEST_F(Wdbcard, UnansweredCallIsSentAgainEachWaitUntilTheTimeOut)
{
    initialize();
    agent_->drop = 1000;
    timeval wait{0, 100000};
    ASSERT_TRUE(clnt_control(host::client, CLSET_RETRY_TIMEOUT, reinterpret_cast<char*>(&wait)));
    int x = 5, y = 0;
    EXPECT_EQ(call(host::client, loop_back, xdrproc_t(xdr_int), reinterpret_cast<char*>(&x),
                   xdrproc_t(xdr_int), reinterpret_cast<char*>(&y), timeval{0, 450000}),
              RPC_TIMEDOUT);
    auto calls = agent_->calls();
    ASSERT_EQ(calls.size(), 5u);  // at 0, 100, 200, 300 and 400 ms
    for (auto& c : calls)
        EXPECT_EQ(c.xid, calls[0].xid);
    // A total time-out of its own overrides the call's.
    agent_->drop = 1;
    timeval total{2, 0};
    ASSERT_TRUE(clnt_control(host::client, CLSET_TIMEOUT, reinterpret_cast<char*>(&total)));
    EXPECT_EQ(call(host::client, loop_back, xdrproc_t(xdr_int), reinterpret_cast<char*>(&x),
                   xdrproc_t(xdr_int), reinterpret_cast<char*>(&y), timeval{0, 0}),
              RPC_SUCCESS);
    EXPECT_EQ(y, 5);
    EXPECT_EQ(agent_->calls().size(), 7u);  // one dropped, one answered
}

TEST_F(Wdbcard, DefaultResendEverySecond)
{
    initialize();
    agent_->drop = 1000;
    int x = 1, y = 0;
    EXPECT_EQ(call(host::client, loop_back, xdrproc_t(xdr_int), reinterpret_cast<char*>(&x),
                   xdrproc_t(xdr_int), reinterpret_cast<char*>(&y), timeval{1, 500000}),
              RPC_TIMEDOUT);
    EXPECT_EQ(agent_->calls().size(), 2u);
}

TEST_F(Wdbcard, RepliesThatAreNotOursAreDropped)
{
    initialize();
    agent_->foreign_first = true;
    agent_->empty_first = true;
    int x = 42, y = 0;
    EXPECT_EQ(call(host::client, loop_back, xdrproc_t(xdr_int), reinterpret_cast<char*>(&x),
                   xdrproc_t(xdr_int), reinterpret_cast<char*>(&y), timeval{5, 0}),
              RPC_SUCCESS);
    EXPECT_EQ(y, 42);
    EXPECT_EQ(agent_->calls().size(), 1u);  // no resend was needed
}

// A refusal's verifier is freed as a success's is: the board's every
// refusal once kept its 400 bytes.
TEST_F(Wdbcard, RefusalsKeepNoMemory)
{
    initialize();
    agent_->refuse_with_verifier = true;
    auto refused = [] {
        int x = 1, y = 0;
        return call(host::client, loop_back, xdrproc_t(xdr_int), reinterpret_cast<char*>(&x),
                    xdrproc_t(xdr_int), reinterpret_cast<char*>(&y), timeval{5, 0});
    };
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(refused(), RPC_PROGUNAVAIL);
    const size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(refused(), RPC_PROGUNAVAIL);
    EXPECT_LT(mallinfo2().uordblks, before + 300 * 400 / 4);
}

TEST_F(Wdbcard, InputWaitSeesWhatArrives)
{
    initialize();
    card_->channel(2).send(qnvboard::slip_frame(std::vector<uint8_t>(40, 1)));
    EXPECT_EQ(input_.input_wait(5), 1);
}

TEST_F(Wdbcard, BoardResetDuringACall)
{
    initialize();
    card_->lose_cookie();
    ASSERT_TRUE(drvtest::eventually([&] { return driver_->board_state(0) == drvtest::board_offline; }));
    std::thread back([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::unique_ptr<drvtest::Local_channel> ctl;
        drvtest::Local_channel::open(*driver_, "QNVCARD00", 0, process(9), ctl);
        ctl->ioctl(IOCTL_QNVCARD_RESET);
    });
    int x = 9, y = 0;
    EXPECT_EQ(call(host::client, loop_back, xdrproc_t(xdr_int), reinterpret_cast<char*>(&x),
                   xdrproc_t(xdr_int), reinterpret_cast<char*>(&y), timeval{10, 0}),
              RPC_SUCCESS);
    back.join();
    EXPECT_EQ(y, 9);
}

TEST_F(Wdbcard, ChannelThatCannotBeOpened)
{
    option("-device", "QNVCARD77");
    errno = 0;
    EXPECT_EQ(init_(0, &backend_, &input_), -1);
    EXPECT_EQ(errno, 0x1001B);
    std::lock_guard<std::mutex> lk(host::m);
    EXPECT_EQ(std::count(host::log.begin(), host::log.end(), "clnttty_bufcreate can't open QNVCARD77\n"), 3);
    ASSERT_FALSE(host::log.empty());
    EXPECT_EQ(host::log.back().rfind("wdbcard backend client create", 0), 0u) << host::log.back();
}

// The datagram inside the frame is ONC RPC over UDP to port 0x4321, as
// tshark decodes it.
TEST_F(Wdbcard, DatagramDecodesAsOncRpc)
{
    initialize();
    int x = 1, y = 0;
    ASSERT_EQ(call(host::client, loop_back, xdrproc_t(xdr_int), reinterpret_cast<char*>(&x),
                   xdrproc_t(xdr_int), reinterpret_cast<char*>(&y), timeval{5, 0}),
              RPC_SUCCESS);
    std::vector<uint8_t> d = agent_->calls().back().datagram;
    std::string hex = dir_ + "/call.txt", pcap = dir_ + "/call.pcap";
    {
        std::ofstream f(hex);
        f << "000000";
        char b[4];
        for (size_t i = 28; i < d.size(); ++i) {
            std::snprintf(b, sizeof b, " %02x", d[i]);
            f << b;
        }
        f << "\n";
    }
    ASSERT_EQ(std::system(("text2pcap -q -u 1000,17185 '" + hex + "' '" + pcap + "' 2>/dev/null").c_str()),
              0);
    // Our program number is not one tshark knows: it is asked to decode it anyway.
    std::string cmd =
        "tshark -r '" + pcap +
        "' -o rpc.dissect_unknown_programs:TRUE -d udp.port==17185,rpc -T fields -E occurrence=f"
        " -e rpc.xid -e rpc.msgtyp -e rpc.version -e rpc.program -e rpc.programversion -e rpc.procedure"
        " -e rpc.auth.flavor 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[256] = {};
    std::fgets(line, sizeof line, p);
    pclose(p);
    char xid[16];
    std::snprintf(xid, sizeof xid, "0x%02x%02x%02x%02x", d[28], d[29], d[30], d[31]);
    EXPECT_EQ(std::string(line), std::string(xid) + "\t0\t2\t1431655765\t1\t1\t0\n");
}

// The back end against qnvcardd as a user runs it, with its defaults: the
// board's WDB agent shares channel 2 with the boot monitor's flash agent,
// so flashtool with its defaults works there too.
class Wdbcard_daemon : public Wdbcard {
protected:
    void start_board() override
    {
        daemon_ = std::make_unique<drvtest::Daemon>(dir_);
        ASSERT_TRUE(daemon_->up()) << daemon_->process().err();
    }
    void TearDown() override
    {
        Wdbcard::TearDown();
        daemon_.reset();
    }
    std::unique_ptr<drvtest::Daemon> daemon_;
};

TEST_F(Wdbcard_daemon, CallsReachTheBoardsAgent)
{
    std::vector<uint8_t> img(0x8000, 0x5A);
    write_file(dir_ + "/img.bin", img);
    Ran flashed = run("flashtool", {"-H", "-n", "-f", "img.bin", "-e", "20000"}, dir_);
    ASSERT_EQ(flashed.status, 0) << flashed.out << flashed.err;

    initialize();
    const timeval t{10, 0};
    EXPECT_EQ(call(host::client, qnvboard::Wdb_agent::ping, xdrproc_t(xdr_none), nullptr, xdrproc_t(xdr_none),
                   nullptr, t),
              RPC_SUCCESS);
    Blob args{{1, 0xC0, 2, 0xDB, 3, 0, 0x7E}}, res;
    EXPECT_EQ(call(host::client, loop_back, xdrproc_t(xdr_blob), reinterpret_cast<char*>(&args),
                   xdrproc_t(xdr_blob), reinterpret_cast<char*>(&res), t),
              RPC_SUCCESS);
    EXPECT_EQ(res.bytes, args.bytes);
    int x = 1, y = 0;
    EXPECT_EQ(call(host::client, 9, xdrproc_t(xdr_int), reinterpret_cast<char*>(&x), xdrproc_t(xdr_int),
                   reinterpret_cast<char*>(&y), t),
              RPC_PROCUNAVAIL);
    rpc_err e{};
    clnt_geterr(host::client, &e);
    EXPECT_EQ(e.re_status, RPC_PROCUNAVAIL);
}

}  // namespace
