// The frames libwdbcard.so reads back from the board: the back end (built
// in, over the board's channel played in-process, fuzz/card_link.h) makes
// loop-back calls of the board's WDB agent, and the input says, frame by
// frame, what the board sends back: the agent's answer; bytes of the
// input before it; a reply datagram of the input's bytes that carries the
// call's transaction id; bytes of the input in its place; an answer to
// another call first; nothing (the back end sends the call again); a reset
// of the board.
//
// A call succeeds only on a reply that carries its id, and on the agent's
// own answer with the bytes it sent; after any input, a call to a board
// that answers as the agent does succeeds.
#include <rpc/rpc.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/board/wdb_agent.h"
#include "driver/client/qnvcard.h"
#include "fuzz/card_link.h"
#include "fuzz/harness.h"
#include "utils/wdbcard/wdbcard.h"

namespace {

CLIENT* client = nullptr;

// The back end's options as the target server sets them.
std::string option_values[4];
int next_option = 0;

}  // namespace

// ---- what the target server provides ----

extern "C" int rpcCoreInit(CLIENT* c, int, int, WDBCARD_BACKEND_DESC*)
{
    client = c;
    return 0;
}

extern "C" void wpwrLogErr(const char* format, ...)
{
    if (!std::getenv("KIT_FUZZ_VERBOSE"))
        return;
    va_list ap;
    va_start(ap, format);
    std::vfprintf(stderr, format, ap);
    va_end(ap);
}

extern "C" int flagName(const char* value, void* variable)
{
    std::string& s = option_values[next_option++ % 4];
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

bool_t xdr_blob(XDR* x, std::vector<uint8_t>* b)
{
    u_int n = u_int(b->size());
    if (!xdr_u_int(x, &n) || n > 1024)
        return FALSE;
    if (x->x_op == XDR_DECODE)
        b->resize(n);
    if (x->x_op == XDR_FREE)
        return TRUE;
    return xdr_opaque(x, reinterpret_cast<char*>(b->data()), n);
}

class Board : public fuzz::Card_board {
public:
    void start(const uint8_t* data, size_t size)
    {
        data_ = data, left_ = size;
        ours_genuine_ = ours_forged_ = false;
    }
    // The input is spent: the board answers as its agent does.
    void stop() { left_ = 0; }
    bool has_more() const { return left_ > 0; }
    uint8_t byte()
    {
        if (!left_)
            return 0;
        --left_;
        return *data_++;
    }
    std::vector<uint8_t> chunk()
    {
        size_t n = std::min<size_t>(byte(), left_);
        std::vector<uint8_t> v(data_, data_ + n);
        data_ += n, left_ -= n;
        return v;
    }
    // What came back with the id of the call under way.
    void new_call() { ours_genuine_ = ours_forged_ = false; }
    bool ours_genuine() const { return ours_genuine_; }
    bool ours_forged() const { return ours_forged_; }

    uint32_t on_write(const uint8_t* p, size_t n) override
    {
        deframer_.feed(p, n, [this](const std::vector<uint8_t>& d) { answer(d); });
        return QNVCARD_STATUS_SUCCESS;
    }

private:
    void send(const std::vector<uint8_t>& bytes) { fuzz::card_link::queue(bytes.data(), bytes.size()); }

    void answer(const std::vector<uint8_t>& call)
    {
        std::vector<uint8_t> reply = qnvboard::Wdb_agent::answer(call);
        if (reply.size() < qnvboard::pseudo_header_size + 4)
            return;
        const uint8_t act = left_ ? byte() % 10 : 0;
        switch (act) {
        case 4: send(chunk()); break;
        case 5: {
            std::vector<uint8_t> forged(reply.begin(), reply.begin() + qnvboard::pseudo_header_size + 4);
            const std::vector<uint8_t> rest = chunk();
            forged.insert(forged.end(), rest.begin(), rest.end());
            send(qnvboard::slip_frame(forged));
            ours_forged_ = true;
            return;
        }
        case 6: send(chunk()); return;
        case 7: return;
        case 8: fuzz::card_link::go_offline(); return;
        case 9: {
            std::vector<uint8_t> other = reply;
            other[qnvboard::pseudo_header_size + 3] ^= 0x5A;
            send(qnvboard::slip_frame(other));
            break;
        }
        default: break;
        }
        send(qnvboard::slip_frame(reply));
        ours_genuine_ = true;
    }

    const uint8_t* data_ = nullptr;
    size_t left_ = 0;
    bool ours_genuine_ = false, ours_forged_ = false;
    qnvboard::Slip_deframer deframer_{qnvboard::Wdb_agent::largest_datagram};
};

Board board;

// One loop-back call of the bytes; its status, and the bytes it got.
clnt_stat call(const std::vector<uint8_t>& args, std::vector<uint8_t>& got)
{
    board.new_call();
    got.clear();
    std::vector<uint8_t> a = args;
    timeval timeout{5, 0};
    clnt_stat s = clnt_call(client, qnvboard::Wdb_agent::loop_back, reinterpret_cast<xdrproc_t>(xdr_blob),
                            reinterpret_cast<char*>(&a), reinterpret_cast<xdrproc_t>(xdr_blob),
                            reinterpret_cast<char*>(&got), timeout);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("wdbcard");
    fuzz::card_link::attach(&board);
    WDBCARD_BACKEND_DESC backend{};
    WDBCARD_INPUT_DESC input{};
    if (wdbcardInitialize(0, &backend, &input) != 0 || !client)
        fuzz::fail("the back end did not start");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::card_link::attach(&board);
    board.start(data, size);
    for (int calls = 0; calls < 8 && board.has_more(); ++calls) {
        const std::vector<uint8_t> args(board.byte() % 64, uint8_t(calls + 1));
        std::vector<uint8_t> got;
        const clnt_stat s = call(args, got);
        if (std::getenv("KIT_FUZZ_VERBOSE"))
            std::fprintf(stderr, "call %d of %zu bytes: %s, %zu bytes back\n", calls, args.size(),
                         clnt_sperrno(s), got.size());
        if (s == RPC_SUCCESS && !board.ours_genuine() && !board.ours_forged())
            fuzz::fail("call %d succeeded on a reply that was not its own", calls);
        if (s == RPC_SUCCESS && !board.ours_forged() && got != args)
            fuzz::fail("call %d got %zu bytes back from the agent, not the %zu it sent", calls, got.size(),
                       args.size());
    }
    board.stop();
    const std::vector<uint8_t> args{'e', 'n', 'd'};
    std::vector<uint8_t> got;
    const clnt_stat s = call(args, got);
    if (s != RPC_SUCCESS || got != args)
        fuzz::fail("after the input, a call to a board that answers as its agent does failed: %s",
                   clnt_sperrno(s));
    return 0;
}
