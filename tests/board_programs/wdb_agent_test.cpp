// The RTOS's WDB agent on its own: the reply each kind of call gets (as
// libtirpc decodes it), what is no call, and frames as they come over a
// channel.
#include <gtest/gtest.h>
#include <rpc/rpc.h>

#include <string>
#include <vector>

#include "driver/board/wdb_agent.h"

using qnvboard::Wdb_agent;

namespace {

void put_be(std::vector<uint8_t>& v, uint32_t x)
{
    for (int i = 3; i >= 0; --i)
        v.push_back(uint8_t(x >> (8 * i)));
}

struct Call {
    uint32_t rpcvers = 2, prog = Wdb_agent::program, vers = Wdb_agent::version, proc = Wdb_agent::ping;
    std::vector<uint8_t> args;
    uint32_t cred_flavor = 0, cred_len = 0;
};

std::vector<uint8_t> datagram(const Call& c, uint32_t xid = 0x01020304)
{
    std::vector<uint8_t> d(28, 0);
    d[0] = 0x45;
    d[9] = 17;
    d[22] = 0x43;
    d[23] = 0x21;
    put_be(d, xid);
    put_be(d, 0);  // call
    put_be(d, c.rpcvers);
    put_be(d, c.prog);
    put_be(d, c.vers);
    put_be(d, c.proc);
    put_be(d, c.cred_flavor);
    put_be(d, c.cred_len);
    d.insert(d.end(), (c.cred_len + 3) & ~3u, 0x5A);
    put_be(d, 0);  // verifier: none
    put_be(d, 0);
    d.insert(d.end(), c.args.begin(), c.args.end());
    return d;
}

// The results are read apart: the decoder leaves them where they are.
bool_t xdr_results(XDR*, ...)
{
    return TRUE;
}

// The reply as libtirpc reads it: its status and, on success, the
// result's bytes.
struct Decoded {
    bool ok = false;
    uint32_t xid = 0;
    clnt_stat status = RPC_SUCCESS;
    unsigned low = 0, high = 0;
    std::vector<uint8_t> result;
};

Decoded decode(const std::vector<uint8_t>& r)
{
    Decoded out;
    if (r.size() < 28)
        return out;
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(const_cast<uint8_t*>(r.data()) + 28), u_int(r.size() - 28),
                  XDR_DECODE);
    rpc_msg m{};
    m.acpted_rply.ar_verf = _null_auth;
    m.acpted_rply.ar_results.where = nullptr;
    m.acpted_rply.ar_results.proc = xdr_results;
    out.ok = xdr_replymsg(&x, &m);
    out.xid = m.rm_xid;
    rpc_err e{};
    _seterr_reply(&m, &e);
    out.status = e.re_status;
    out.low = e.re_vers.low;
    out.high = e.re_vers.high;
    size_t at = xdr_getpos(&x) + 28;
    out.result.assign(r.begin() + long(at), r.end());
    xdr_destroy(&x);
    return out;
}

TEST(WdbAgent, EachCallGetsItsReply)
{
    const std::vector<uint8_t> args{0, 0, 0, 5, 0xC0, 0xDB, 0, 1};
    struct Case {
        const char* what;
        Call call;
        clnt_stat status;
        std::vector<uint8_t> result;
        unsigned low, high;
    };
    Call ping, loop, unknown, other_prog, other_vers, old_rpc, with_cred;
    loop.proc = Wdb_agent::loop_back;
    loop.args = args;
    unknown.proc = 7;
    other_prog.prog = 100000;
    other_vers.vers = 2;
    old_rpc.rpcvers = 1;
    with_cred = loop;
    with_cred.cred_flavor = 1;
    with_cred.cred_len = 21;
    const Case cases[] = {
        {"ping", ping, RPC_SUCCESS, {}, 0, 0},
        {"loop-back", loop, RPC_SUCCESS, args, 0, 0},
        {"credentials skipped", with_cred, RPC_SUCCESS, args, 0, 0},
        {"unknown procedure", unknown, RPC_PROCUNAVAIL, {}, 0, 0},
        {"another program", other_prog, RPC_PROGUNAVAIL, {}, 0, 0},
        {"another version", other_vers, RPC_PROGVERSMISMATCH, {}, 1, 1},
        {"another RPC version", old_rpc, RPC_VERSMISMATCH, {}, 2, 2},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> r = Wdb_agent::answer(datagram(c.call, 0xDEADBEEF));
        ASSERT_GE(r.size(), 28u) << c.what;
        EXPECT_EQ(r[0], 0x45) << c.what;
        EXPECT_EQ(r[9], 17) << c.what;
        Decoded d = decode(r);
        ASSERT_TRUE(d.ok) << c.what;
        EXPECT_EQ(d.xid, 0xDEADBEEFu) << c.what;
        EXPECT_EQ(d.status, c.status) << c.what;
        if (c.status == RPC_SUCCESS) {
            EXPECT_EQ(d.result, c.result) << c.what;
        }
        EXPECT_EQ(d.low, c.low) << c.what;
        EXPECT_EQ(d.high, c.high) << c.what;
    }
}

TEST(WdbAgent, NoReplyToWhatIsNoCall)
{
    std::vector<uint8_t> call = datagram(Call{});
    std::vector<uint8_t> reply = call;
    reply[28 + 7] = 1;  // a reply, not a call
    Call big_cred;
    big_cred.cred_len = 401;
    std::vector<uint8_t> cut = datagram(big_cred);
    const std::vector<std::vector<uint8_t>> none = {
        {},
        std::vector<uint8_t>(28, 0),
        std::vector<uint8_t>(call.begin(), call.begin() + 28 + 23),  // the header cut short
        std::vector<uint8_t>(call.begin(), call.end() - 1),          // the verifier cut short
        reply,
        cut,
    };
    for (size_t i = 0; i < none.size(); ++i)
        EXPECT_TRUE(Wdb_agent::answer(none[i]).empty()) << i;
}

TEST(WdbAgent, FramesOverAChannel)
{
    Wdb_agent agent;
    Call loop;
    loop.proc = Wdb_agent::loop_back;
    loop.args = {0xC0, 0xDB, 0xDB, 0xC0};
    std::vector<uint8_t> f = qnvboard::slip_frame(datagram(loop, 0xC0C0DBDB));
    std::vector<std::vector<uint8_t>> replies;
    auto reply = [&](const std::vector<uint8_t>& r) { replies.push_back(r); };
    // A frame in two pieces, with an END before it that starts nothing.
    std::vector<uint8_t> first{0xC0};
    first.insert(first.end(), f.begin(), f.begin() + 20);
    agent.feed(first.data(), first.size(), reply);
    EXPECT_TRUE(agent.in_frame());
    EXPECT_TRUE(replies.empty());
    agent.feed(f.data() + 20, f.size() - 20, reply);
    EXPECT_FALSE(agent.in_frame());
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], qnvboard::slip_frame(Wdb_agent::answer(datagram(loop, 0xC0C0DBDB))));
    // A frame longer than the agent takes is dropped whole; the next one
    // is answered. A reset drops a frame under way.
    std::vector<uint8_t> big(Wdb_agent::largest_datagram + 10, 0x11);
    big.insert(big.begin(), 0xC0);
    big.push_back(0xC0);
    agent.feed(big.data(), big.size(), reply);
    agent.feed(f.data(), 30, reply);
    agent.reset();
    EXPECT_FALSE(agent.in_frame());
    agent.feed(f.data(), f.size(), reply);
    EXPECT_EQ(replies.size(), 2u);
}

}  // namespace
