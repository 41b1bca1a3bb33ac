// The client's program-1691 traffic as others see it: a scripted agent that
// decodes requests with bare XDR units and answers what our agent never
// would (an id of 70, extra words, 70 breakpoints, handle 0), and a capture
// on loopback decoded by tshark.
#include <gtest/gtest.h>
#include <rpc/rpc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent_process.h"
#include "debugclient/dbglink.h"

namespace {

// Two tests look at the client's RPC calls from outside. The fixture forks a child that serves
// program 1691 through scripted_dispatch and sends one text line per request back over a pipe; the
// test calls the client library in the parent, then compares the lines. The other test starts an
// agent process, points its rpcbind entry at a Relay, and has write_pcap turn the recorded pieces
// into a file for tshark. Both change the same rpcbind entry, so they must not run at the same
// time on one machine.
int g_report = -1;  // the scripted agent writes one line per request here

void note(const std::string& s)
{
    std::string line = s + "\n";
    // Runs in the forked child, so failure leaves by _exit: a plain exit would run the exit
    // handlers inherited from the test program.
    if (write(g_report, line.data(), line.size()) < 0)
        _exit(3);
}

struct Units {
    std::vector<u_int> v;
};
// Takes the request as bare units without knowing its layout. The end of the record shows up as a
// failed xdr_u_int, which ends the loop and is no error, so the result is TRUE in either case.
bool_t read_all_units(XDR* x, void* p)
{
    auto* u = static_cast<Units*>(p);
    if (x->x_op != XDR_DECODE)
        return TRUE;
    u_int w;
    // Requests are small: take units until the record ends.
    while (u->v.size() < 100000 && xdr_u_int(x, &w))
        u->v.push_back(w);
    return TRUE;
}
// Sends the units with no length in front, so {0} is a reply of exactly four zero bytes.
bool_t write_units(XDR* x, void* p)
{
    auto* u = static_cast<Units*>(p);
    for (u_int& w : u->v)
        if (!xdr_u_int(x, &w))
            return FALSE;
    return TRUE;
}

void scripted_dispatch(svc_req* rq, SVCXPRT* xprt)
{
    Units in;
    svc_getargs(xprt, reinterpret_cast<xdrproc_t>(read_all_units), reinterpret_cast<char*>(&in));
    std::ostringstream line;
    // The procedure number stays decimal while the arguments are hex: a usrData of 88 is logged as
    // 58.
    line << rq->rq_proc;
    for (std::size_t i = 0; i < in.v.size() && i < 40; ++i)
        line << ' ' << std::hex << in.v[i] << std::dec;
    // Logged before the reply goes out, so once a client call has returned, its line is already in
    // the pipe.
    note(line.str());
    Units out;
    switch (rq->rq_proc) {
    case 1: out.v = {0}; break;                                      // agent handle 0
    case 21: out.v = {0, 1, 70}; break;                              // id 70
    case 18: out.v = {0, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}; break;  // more words than asked
    case 22:                                                         // n = 70, 64 records
        // The count claims 70 but only 64 records of eight units follow. The fourth unit is the
        // address, so the last record carries 100 + 63 = 163.
        out.v = {0, 70, 64};
        for (u_int i = 0; i < 64; ++i)
            out.v.insert(out.v.end(), {0, i, 15, 100 + i, i % 6, 0, 1, 0x3F});
        break;
    default: out.v = {0}; break;
    }
    svc_sendreply(xprt, reinterpret_cast<xdrproc_t>(write_units), reinterpret_cast<char*>(&out));
}

class ScriptedAgent : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testutil::rpcbind_running()) << "rpcbind is not running (scripts/test.sh starts it)";
        // The first pipe carries the request lines, the second a single byte saying that the agent
        // is registered.
        int p[2], ready[2];
        ASSERT_EQ(pipe(p), 0);
        ASSERT_EQ(pipe(ready), 0);
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            close(p[0]);
            close(ready[0]);
            g_report = p[1];
            netconfig* nc = getnetconfigent("tcp");
            // An entry left by an earlier run can make svc_reg fail, so it is cleared first.
            svc_unreg(1691, 1);
            // With no descriptor and no address given, the library opens its own socket on a free
            // port; clients find it through rpcbind.
            SVCXPRT* x = svc_tli_create(RPC_ANYFD, nc, nullptr, 0, 0);
            if (!x || !svc_reg(x, 1691, 1, scripted_dispatch, nc))
                _exit(2);
            // Sent only after svc_reg, so the parent cannot ask rpcbind for the program too early.
            if (write(ready[1], "r", 1) != 1)
                _exit(2);
            svc_run();
            _exit(0);
        }
        // The parent must give up its write ends: if the child dies before it is ready, the read
        // below then returns 0 and the assertion fails instead of blocking.
        close(p[1]);
        close(ready[1]);
        report_ = p[0];
        char c;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        close(ready[0]);
    }
    void TearDown() override
    {
        // Closed while the agent still runs, because closing may itself send a request.
        if (h_)
            Close_EtherNet_Connection(h_);
        // A set-up that failed before the fork leaves -1, and kill(-1) reaches every process.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            int st;
            waitpid(pid_, &st, 0);
        }
        // SIGKILL gives the child no chance to take back its registration; left alone, the entry
        // would lead later clients to a dead port.
        svc_unreg(1691, 1);
        close(report_);
    }
    // Collects whole lines until the pipe has been quiet for 300 ms. The child keeps its write end
    // open, so there is no end of file to wait for, and a read without the poll before it would
    // block.
    std::vector<std::string> requests()
    {
        std::vector<std::string> lines;
        std::string cur;
        char ch;
        while (true) {
            pollfd p{report_, POLLIN, 0};
            if (poll(&p, 1, 300) <= 0 || read(report_, &ch, 1) != 1)
                break;
            if (ch == '\n')
                lines.push_back(cur), cur.clear();
            else
                cur += ch;
        }
        return lines;
    }

    pid_t pid_ = -1;
    int report_ = -1;
    udbg_handle_t h_ = nullptr;
};

// Gives the breakpoint a non-null call-back. The logged request has 0 in that place, which shows
// that the pointer stays on the client's side.
int no_call(uint16_t, uint8_t, uint8_t, uint32_t)
{
    return 0;
}

TEST_F(ScriptedAgent, RecordsOnTheWireAndAnswersBeyondTheRules)
{
    ASSERT_EQ(Open_EtherNet_Connection("localhost", &h_), 0);
    ASSERT_EQ(RS_uDbg_InitLib(h_, nullptr), 0);  // handle 0 is accepted

    udbg_breakpoint bp{};
    bp.callback = no_call;
    bp.uEng = 4, bp.ctxMask = 15, bp.uAddr = 10, bp.usrData = 88, bp.onCtxMask = 4, bp.uEngMask = 0x3F;
    ASSERT_EQ(RS_uDbg_SetBreakpoint(h_, &bp), 0);
    EXPECT_EQ(bp.id, 70);

    // The fifth word is a guard: the agent answers with ten words, and copying them all would put
    // 5 there.
    uint32_t words[5] = {0, 0, 0, 0, 0xEEEE};
    ASSERT_EQ(RS_uDbg_ReadMem32(h_, 0x10000000, words, 4), 0);
    EXPECT_EQ(words[3], 4u);
    EXPECT_EQ(words[4], 0xEEEEu);  // cut to the number asked for

    udbg_breakpoint_list list{};
    // The count handed to the caller must follow the 64 records received, not the 70 claimed.
    ASSERT_EQ(RS_uDbg_ShowBreakpoints(h_, 0x3F, &list), 0);
    EXPECT_EQ(list.count, 64);
    EXPECT_EQ(list.list[63].uAddr, 163);

    // 0xFF and 0x80 have the top bit set and 0x01 does not, so the log tells sign extension from
    // zero extension.
    const uint8_t image[3] = {0xFF, 0x01, 0x80};
    ASSERT_EQ(RS_CNTL_InitUof(h_, image, 3), 0);
    ASSERT_EQ(Close_EtherNet_Connection(h_), 0);
    // Keeps TearDown from closing the handle a second time.
    h_ = nullptr;

    std::vector<std::string> r = requests();
    // At least five lines are needed before indexing; the exact count is checked last, so that an
    // extra request does not hide the comparisons.
    ASSERT_GE(r.size(), 5u);
    // open: host string (length, characters), then two empty arrays.
    EXPECT_EQ(r[0].rfind("1 ", 0), 0u);
    // The host string in the middle is not fixed here, so only the start and the end of the line
    // are compared.
    EXPECT_EQ(r[0].substr(r[0].size() - 4), " 0 0") << r[0];
    // set breakpoint: handle, callback 0, id 0, ctxMask, uAddr, uEng, usrData, onCtx.
    EXPECT_EQ(r[1], "21 0 0 0 f a 4 58 4 3f");
    // read: handle, address, four words taken from the caller's buffer.
    EXPECT_EQ(r[2], "18 0 10000000 4 0 0 0 0");
    EXPECT_EQ(r[3], "22 0 3f");
    // the image: no handle, one unit per byte, sign-extended.
    EXPECT_EQ(r[4], "40 3 ffffffff 1 ffffff80");
    // handle 0: closing sends no procedure 2.
    EXPECT_EQ(r.size(), 5u);
}

// Returns what the command printed. The exit status is dropped, and a failed popen gives an empty
// string, so callers notice failure as text that does not match.
std::string run(const std::string& cmd)
{
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p))
        out += buf;
    pclose(p);
    return out;
}

// Loopback capture does not work on every machine this runs on: the
// traffic goes through a recording relay instead, is written as a pcap
// file of raw IPv4 packets, and tshark decodes that file.
class Relay {
public:
    // Listens on a port of its own and forwards one connection to target.
    explicit Relay(unsigned target) : target_(target)
    {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port was left 0, so the system picks a free one and getsockname reads it back below.
        bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listen_, 1);
        socklen_t len = sizeof a;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Started last, when the socket is listening and port_ is set; a client may connect even
        // before the thread reaches accept.
        thread_ = std::thread([this] { run(); });
    }
    ~Relay() { finish(); }
    // Waits for the relay thread to end, then closes the listening socket. It can be called twice:
    // the destructor finds nothing left to join or close.
    void finish()
    {
        if (thread_.joinable())
            thread_.join();
        if (listen_ >= 0)
            close(listen_);
        listen_ = -1;
    }
    unsigned port() const { return port_; }
    // The bytes of one read, in order of arrival. The borders are those of the reads, not of RPC
    // messages.
    struct Piece {
        bool to_agent;
        std::vector<uint8_t> bytes;
    };
    // Filled by the relay thread without a lock, so read it only after finish().
    std::vector<Piece> pieces;

private:
    void run()
    {
        int c = accept(listen_, nullptr, nullptr);
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(target_));
        if (c < 0 || connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            return;
        // Index 0 is the client and 1 the agent, so 1 - i below is the other side and i == 0 means
        // towards the agent.
        pollfd p[2] = {{c, POLLIN, 0}, {s, POLLIN, 0}};
        for (;;) {
            // Ten seconds without traffic end the relay, so a stalled connection cannot hold up
            // finish() for ever.
            if (poll(p, 2, 10000) <= 0)
                break;
            bool done = false;
            for (int i = 0; i < 2; ++i) {
                // POLLHUP counts as well: the read then returns 0 once the data is used up, and
                // that ends the loop for both directions.
                if (!(p[i].revents & (POLLIN | POLLHUP)))
                    continue;
                uint8_t buf[65536];
                ssize_t n = read(p[i].fd, buf, sizeof buf);
                if (n <= 0) {
                    done = true;
                    break;
                }
                pieces.push_back({i == 0, std::vector<uint8_t>(buf, buf + n)});
                if (write(p[1 - i].fd, buf, n) != n)
                    done = true;
            }
            if (done)
                break;
        }
        close(c);
        close(s);
    }
    unsigned target_, port_ = 0;
    int listen_ = -1;
    std::thread thread_;
};

// High byte first, as IP and TCP headers need: 0x1234 becomes 12 34.
void put16(std::vector<uint8_t>& v, unsigned x)
{
    v.push_back(static_cast<uint8_t>(x >> 8)), v.push_back(static_cast<uint8_t>(x));
}
void put32(std::vector<uint8_t>& v, uint32_t x)
{
    put16(v, x >> 16), put16(v, x & 0xFFFF);
}
// Low byte first whatever the host's order, to match the magic number that opens the file.
void put32le(std::ofstream& f, uint32_t x)
{
    char b[4] = {char(x), char(x >> 8), char(x >> 16), char(x >> 24)};
    f.write(b, 4);
}

// Raw IPv4 + TCP packets, one per piece, sequence numbers per direction.
void write_pcap(const std::string& path, const std::vector<Relay::Piece>& pieces, unsigned client_port,
                unsigned agent_port)
{
    std::ofstream f(path, std::ios::binary);
    put32le(f, 0xa1b2c3d4);
    // Version 2.4 as two little-endian halves. The length is explicit because the text contains
    // zero bytes.
    f.write("\x02\x00\x04\x00", 4);
    put32le(f, 0), put32le(f, 0), put32le(f, 65535), put32le(f, 101);
    // A SYN uses up one sequence number, so the first data bytes are numbered 1000 from the client
    // and 50000 from the agent.
    uint32_t seq[2] = {999, 49999};
    uint32_t t = 0;
    // The handshake first, so the decoder knows where the stream starts.
    struct Packet {
        int dir;
        uint8_t flags;
        const std::vector<uint8_t>* bytes;
    };
    static const std::vector<uint8_t> none;
    // SYN, SYN with ACK, and ACK; the pieces follow with PSH and ACK set.
    std::vector<Packet> all = {{0, 0x02, &none}, {1, 0x12, &none}, {0, 0x10, &none}};
    for (const auto& pc : pieces)
        all.push_back({pc.to_agent ? 0 : 1, 0x18, &pc.bytes});
    for (const auto& pk : all) {
        const bool to_agent = pk.dir == 0;
        const std::vector<uint8_t>& bytes = *pk.bytes;
        std::vector<uint8_t> pkt;
        // 20 bytes of IP header and 20 of TCP header, both without options.
        unsigned total = 40 + static_cast<unsigned>(bytes.size());
        pkt.push_back(0x45), pkt.push_back(0), put16(pkt, total), put16(pkt, 0), put16(pkt, 0x4000);
        pkt.push_back(64), pkt.push_back(6), put16(pkt, 0), put32(pkt, 0x7F000001), put32(pkt, 0x7F000001);
        // The checksum field is still 0 while the ten header words are added. For an empty packet
        // of 40 bytes the sum is 0x1C330, folded to 0xC331, and the complement 0x3CCE is stored.
        uint32_t sum = 0;
        for (int i = 0; i < 20; i += 2)
            sum += pkt[i] << 8 | pkt[i + 1];
        while (sum >> 16)
            sum = (sum & 0xFFFF) + (sum >> 16);
        pkt[10] = static_cast<uint8_t>(~sum >> 8), pkt[11] = static_cast<uint8_t>(~sum);
        int d = pk.dir;
        put16(pkt, to_agent ? client_port : agent_port), put16(pkt, to_agent ? agent_port : client_port);
        // Acknowledges everything the other side has sent so far; the first SYN has no ACK flag
        // and carries 0.
        put32(pkt, seq[d]), put32(pkt, pk.flags & 0x10 ? seq[1 - d] : 0);
        pkt.push_back(0x50), pkt.push_back(pk.flags), put16(pkt, 65535), put16(pkt, 0), put16(pkt, 0);
        pkt.insert(pkt.end(), bytes.begin(), bytes.end());
        seq[d] += static_cast<uint32_t>(bytes.size()) + (pk.flags & 0x02 ? 1 : 0);
        // Record header: each packet is stamped one second after the last, and the captured and
        // original lengths are equal because nothing is cut.
        put32le(f, ++t), put32le(f, 0), put32le(f, total), put32le(f, total);
        f.write(reinterpret_cast<const char*>(pkt.data()), total);
    }
}

TEST(RpcCapture, TsharkSeesProgram1691WithTheProcedureNumbers)
{
    ASSERT_TRUE(testutil::rpcbind_running()) << "rpcbind is not running (scripts/test.sh starts it)";
    ASSERT_EQ(system("command -v tshark >/dev/null 2>&1"), 0)
        << "tshark is missing (scripts/deps.sh installs it)";
    testutil::AgentProcess agent;
    ASSERT_TRUE(agent.start({}));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // The agent's real port has to be read before its rpcbind entry is replaced below.
    unsigned agent_port = pmap_getport(&local, 1691, 1, IPPROTO_TCP);
    ASSERT_NE(agent_port, 0u);

    // rpcbind sends the client to the relay, the relay to the agent.
    auto relay = std::make_unique<Relay>(agent_port);
    netconfig* nc = getnetconfigent("tcp");
    // A universal address ends in the port's two bytes in decimal: port 40000 would give 156.64.
    std::string uaddr =
        "127.0.0.1." + std::to_string(relay->port() >> 8) + "." + std::to_string(relay->port() & 0xFF);
    netbuf* nb = uaddr2taddr(nc, uaddr.c_str());
    // rpcb_set does not replace an existing entry, so the agent's own has to go first.
    ASSERT_TRUE(rpcb_unset(1691, 1, nc));
    ASSERT_TRUE(rpcb_set(1691, 1, nc, nb));
    std::free(nb->buf);
    std::free(nb);
    freenetconfigent(nc);

    udbg_handle_t h = nullptr;
    ASSERT_EQ(Open_EtherNet_Connection("localhost", &h), 0);
    ASSERT_EQ(RS_uDbg_InitLib(h, nullptr), 0);
    uint32_t w = 0, two[2] = {};
    EXPECT_EQ(RS_uDbg_GetUword(h, 0, 1, &w), 0);
    EXPECT_EQ(w, 0xE00C0004u);
    EXPECT_EQ(RS_uDbg_SetCSR(h, 0xB0000044, 1), 0);
    EXPECT_EQ(RS_uDbg_ReadMem64(h, 0xB0000028, two, 1), 0);
    EXPECT_EQ(RS_uDbg_DeleLib(h), 0);
    EXPECT_EQ(Close_EtherNet_Connection(h), 0);
    const unsigned relay_port = relay->port();
    // Closing the connection ended the relay loop; joining the thread makes the pieces complete
    // and fit to read.
    relay->finish();

    std::string dir = getenv("TEST_TMPDIR") ? getenv("TEST_TMPDIR") : "/tmp";
    std::string pcap = dir + "/rpc.pcap";
    // The relay does not record the client's port, so 40000 is made up; only the relay's port
    // matters to the tshark commands.
    write_pcap(pcap, relay->pieces, 40000, relay_port);
    // The port says nothing to tshark, so -d names the protocol, and the -o option makes it decode
    // a program number it does not know.
    std::string calls = run(
        "tshark -r " + pcap + " -d tcp.port==" + std::to_string(relay_port) +
        ",rpc -o rpc.dissect_unknown_programs:TRUE -Y 'rpc.msgtyp == 0' -T fields -E occurrence=f -e rpc.program -e rpc.programversion "
        "-e rpc.procedure 2>/dev/null");
    // The seven client functions above come to five RPC calls, in this order.
    EXPECT_EQ(calls, "1691\t1\t1\n1691\t1\t13\n1691\t1\t26\n1691\t1\t20\n1691\t1\t2\n");
    // And the answers are replies that tshark matches to those calls.
    std::string replies = run(
        "tshark -r " + pcap + " -d tcp.port==" + std::to_string(relay_port) +
        ",rpc -o rpc.dissect_unknown_programs:TRUE -Y 'rpc.msgtyp == 1' -T fields -E occurrence=f -e rpc.procedure -e rpc.state_accept 2>/dev/null");
    // An RPC reply holds no procedure number; tshark fills it in from the call with the same
    // transaction id. The 0 means accepted and successful.
    EXPECT_EQ(replies, "1\t0\n13\t0\n26\t0\n20\t0\n2\t0\n");
}
}  // namespace
