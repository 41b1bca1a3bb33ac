// Connection kind 1: the agent's procedures as lock-step exchanges over the
// framed channel link. A request header, the argument record in chunks, the
// result in chunks; every message is acknowledged by the other side.
// Records travel little-endian in the agent's in-memory layout; the ref
// fields, which held the sender's buffer address, are sent as 0.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "debugclient/debug_target.h"
#include "debugclient/link_device.h"
#include "debugclient/scomm.h"
#include "debugclient/serial_target.h"

namespace dbglink {

namespace {

// Turns each debugger operation into byte records and runs it against the agent over the
// connection's channel. serial_open puts the device name and channel into the connection, and
// make_serial_target then opens a second channel for breakpoint hits and asks the agent for the
// handle that later requests carry. Operations build their chunks with a few record helpers and
// pass through exchange_custom, which sends, collects the answer and resynchronises after a
// failure. last_error_ tells whether the exchange itself failed, while the returned value is the
// agent's own status when it succeeded. Hits arrive on a separate thread, which shares only the
// timeout and the call-back channel with the callers.
constexpr int agent_channel = 2;
constexpr uint32_t msg_request = 100, msg_ack = 101;
// Words an answer may announce: more than any request asks for; what
// goes beyond the request is read and thrown away, never stored.
constexpr uint32_t max_answer_words = 65536;

// Seconds allowed for a send or receive. Atomic because the call-back thread reads it too; a
// change applies from the next message on.
std::atomic<int> g_timeout{5};

// Byte-wise record builder. Appending single bytes makes the result little-endian on any host, and
// returning the object lets fields be chained in wire order.
struct Bytes {
    std::vector<uint8_t> v;
    Bytes& u8(uint32_t x)
    {
        v.push_back(static_cast<uint8_t>(x));
        return *this;
    }
    // u8 keeps only the low byte, so no mask is needed here: 0x1234 becomes 34 12.
    Bytes& u16(uint32_t x) { return u8(x).u8(x >> 8); }
    Bytes& u32(uint32_t x) { return u16(x & 0xFFFF).u16(x >> 16); }
    Bytes& words(const uint32_t* w, uint32_t n)
    {
        for (uint32_t i = 0; i < n; ++i)
            u32(w[i]);
        return *this;
    }
};

uint32_t rd32(const uint8_t* p)
{
    // The top byte is widened to unsigned before the shift, because 0x80 or more shifted by 24
    // would not fit a signed int. Bytes 78 56 34 12 give 0x12345678.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t rd16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// ---- The call-back channel -----------------------------------------------------

std::mutex g_cb_lock;
// One per process, -1 when none is open; guarded by g_cb_lock.
int g_cb_channel = -1;

// Replaces any earlier call-back channel, so the newest connection is the one that hears of hits.
// It uses local channel 1 because serial_open takes 0 for requests.
int32_t callback_open(const std::string& device)
{
    std::lock_guard<std::mutex> g(g_cb_lock);
    if (g_cb_channel >= 0)
        SComm_CloseChannel(g_cb_channel);
    g_cb_channel = SComm_OpenChannel(device.c_str(), 1);
    if (g_cb_channel < 0) {
        g_cb_channel = -1;
        return UDBG_ERR_CONNECTION;
    }
    return 0;
}

// Copies the channel number once, so the channel must be open before the thread starts and a later
// replacement is not picked up.
void callback_thread(std::atomic<int>* stop)
{
    int ch;
    {
        std::lock_guard<std::mutex> g(g_cb_lock);
        ch = g_cb_channel;
    }
    if (ch < 0)
        return;
    while (stop->load() == 0) {
        uint8_t head[8];
        // The one-second wait bounds how long an idle thread takes to notice stop. A negative
        // result ends the thread; any other length than 8 leads back to the stop check.
        int n = SComm_Receive(ch, head, 8, 1);
        if (n < 0)
            break;
        if (n != 8 || rd32(head) != msg_request)
            continue;
        if (rd32(head + 4) != 1)
            continue;  // only breakpoint hits are known
        uint8_t hit[8];
        if (SComm_Receive(ch, hit, 8, g_timeout.load()) != 8)
            continue;
        // The hit is a 16-bit field, two bytes and a word: 05 00 02 01 10 00 00 00 is dispatched
        // as 5, 2, 1, 16. The dispatch runs on this thread, not on a caller's.
        breakpoint_dispatch({rd16(hit), hit[2], hit[3], rd32(hit + 4)});
    }
}

// ---- The target -------------------------------------------------------------------

class SerialDebugTarget final : public DebugTarget {
public:
    explicit SerialDebugTarget(DebugConnection* conn) : DebugTarget(conn, kind_framed) {}

    // Does the work that can fail, apart from the constructor. constructed_ is set last, so the
    // destructor of a half-built target sends no delete request.
    bool build(const udbg_free_ustore* table)
    {
        Bytes rec, name;
        uint32_t n = table ? 6 : 0;
        // The word count n appears twice, once for each table row sent below; without a table both
        // are 0 and the two row chunks are left out.
        rec.u32(0).u32(n).u32(0).u32(n).u32(0);
        // At most 39 characters go into 40 zeroed bytes, so the name always ends in a zero.
        std::string host = conn_->device.substr(0, 39);
        name.v.assign(40, 0);
        std::memcpy(name.v.data(), host.data(), host.size());
        std::vector<Bytes> chunks{rec, name};
        if (table) {
            Bytes starts, sizes;
            for (int e = 0; e < 6; ++e)
                starts.u16(table->row[0][e]), sizes.u16(table->row[1][e]);
            chunks.push_back(starts);
            chunks.push_back(sizes);
        }
        // Opened before the agent is initialised, so that a hit has a channel to arrive on from
        // the start.
        if (callback_open(conn_->device) != 0)
            return false;
        uint8_t result[4];
        if (!exchange(proc_init_lib, chunks, result, 4))
            return false;
        // The four result bytes are the agent's handle, not a status.
        agent_handle_ = static_cast<int32_t>(rd32(result));
        start_callback_thread(callback_thread);
        constructed_ = true;
        return true;
    }

    ~SerialDebugTarget() override
    {
        // The request still needs the connection's channel, so the target must be destroyed before
        // serial_close. Its result is ignored, as nothing more can be done here.
        if (constructed_ && agent_handle_ != 0) {
            uint8_t r[4];
            exchange(proc_dele_lib, {Bytes().u32(agent_handle_)}, r, 4);
        }
        stop_callback_thread();
    }

    int32_t ResetUeng(uint32_t m, uint32_t v) override { return args(proc_reset_ueng, {m, v}); }
    int32_t UpdateFreeUstore(uint32_t m) override { return args(proc_update_free_ustore, {m}); }
    int32_t DefineFreeUstore(uint32_t m, uint32_t s, uint32_t z) override
    {
        return args(proc_define_free_ustore, {m, s, z});
    }
    int32_t ClrResetUeng(uint32_t m) override { return args(proc_clr_reset_ueng, {m}); }
    int32_t StartUeng(uint32_t m) override { return args(proc_start_ueng, {m}); }
    int32_t PauseUeng(uint32_t m, uint32_t d) override { return args(proc_pause_ueng, {m, d}); }
    int32_t ResumeUeng(uint32_t m) override { return args(proc_resume_ueng, {m}); }
    int32_t GetActiveUengs(uint32_t m) override { return args(proc_get_active_uengs, {m}); }
    int32_t IsUengActive(uint32_t m) override { return args(proc_is_ueng_active, {m}); }
    int32_t GetUthreadPC(uint32_t e, uint32_t c, uint32_t* upc) override
    {
        Bytes r;
        r.u32(agent_handle_).u8(e).u8(c).u16(0).u32(0).u32(0);
        // The empty second chunk is still sent as a message of its own and acknowledged.
        return words_result(proc_get_uthread_pc, {r, Bytes()}, upc, 1);
    }
    int32_t SetUthreadsPC(uint32_t m, uint32_t cm, uint32_t upc) override
    {
        return args(proc_set_uthreads_pc, {m, cm, upc});
    }
    int32_t SetUengPCs(uint32_t e, const uint32_t pcs[4]) override
    {
        return status(proc_set_ueng_pcs, words_args(e, pcs, 4));
    }
    int32_t GetUengPCs(uint32_t e, uint32_t pcs[4]) override
    {
        return words_result(proc_get_ueng_pcs, {Bytes().u32(agent_handle_).u32(e)}, pcs, 4);
    }
    int32_t GetUword(uint32_t e, uint32_t addr, uint32_t* d) override
    {
        return words_result(proc_get_uword, uword_args(e, addr, 0, nullptr, 0), d, 1);
    }
    int32_t SetUword(uint32_t m, uint32_t addr, uint32_t d) override
    {
        return status(proc_set_uword, uword_args(m, addr, 0, &d, 1));
    }
    int32_t GetNumUword(uint32_t e, uint32_t addr, uint32_t cnt, uint32_t* d) override
    {
        // The record holds the count in 16 bits, so the same cut value limits what is stored in d:
        // 0x10002 asks for and stores 2 words.
        return words_result(proc_get_num_uword, uword_args(e, addr, cnt & 0xFFFF, nullptr, 0), d,
                            cnt & 0xFFFF);
    }
    int32_t SetNumUword(uint32_t m, uint32_t addr, uint32_t cnt, const uint32_t* d) override
    {
        return status(proc_set_num_uword, uword_args(m, addr, cnt & 0xFFFF, d, cnt & 0xFFFF));
    }
    int32_t GetCSR(uint32_t addr, uint32_t* d) override
    {
        return words_result(proc_get_csr, words_args(addr, nullptr, 0), d, 1);
    }
    int32_t SetCSR(uint32_t addr, uint32_t d) override
    {
        return status(proc_set_csr, words_args(addr, &d, 1));
    }
    int32_t SetBreakpoint(udbg_breakpoint* bp) override
    {
        Bytes r;
        // The handle is followed by a 24-byte breakpoint, laid out like the records
        // ShowBreakpoints reads; its address and id fields go out as 0.
        r.u32(agent_handle_).u32(0).u16(0).u16(bp->ctxMask).u16(bp->uAddr).u8(bp->uEng).u8(0);
        r.u32(bp->usrData).u32(bp->onCtxMask).u32(bp->uEngMask);
        uint32_t id = 0, got = 0;
        int32_t s = words_result(proc_set_breakpoint, {r}, &id, 1, &got);
        // The agent may itself return this code as a status. last_error_ tells the cases apart,
        // since a completed exchange sets it to 0.
        if (s == UDBG_ERR_NO_ANSWER && last_error_ == UDBG_ERR_NO_ANSWER)
            return s;
        // The id is stored whenever the agent sent a word, whatever the status says.
        if (got > 0)
            store_breakpoint_id(bp, id & 0xFFFF);
        return s;
    }
    // The answer comes in two acknowledged parts: 16 bytes with the status and a 16-bit count at
    // offset 4, then 24 bytes per breakpoint. A null list still reads both and returns the status.
    int32_t ShowBreakpoints(uint32_t m, udbg_breakpoint_list* list) override
    {
        std::vector<uint8_t> records;
        uint8_t rec[16];
        auto receive = [&](int ch) {
            if (!recv_exact(ch, rec, 16) || !ack(ch))
                return false;
            uint32_t n = std::min<uint32_t>(rd16(rec + 4), UDBG_MAX_BREAKPOINTS);  // at most 64
            records.resize(n * 24);
            return recv_exact(ch, records.data(), static_cast<int>(records.size())) && ack(ch);
        };
        if (!exchange_custom(proc_show_breakpoints, {Bytes().u32(agent_handle_).u32(m)}, receive))
            return fail();
        if (list) {
            uint32_t n = static_cast<uint32_t>(records.size() / 24);
            list->count = static_cast<uint16_t>(n);
            list->reserved = 0;
            for (uint32_t i = 0; i < n; ++i) {
                const uint8_t* b = records.data() + 24 * i;
                // Bytes 0-3 hold an address that means nothing on this side, so the pointer is set
                // to null.
                list->list[i] = {nullptr, rd16(b + 4),  rd16(b + 6),  rd16(b + 8), b[10],
                                 0,       rd32(b + 12), rd32(b + 16), rd32(b + 20)};
            }
        }
        return static_cast<int32_t>(rd32(rec));
    }
    int32_t ClearAllBreakpoints(uint32_t m) override { return args(proc_clear_all_breakpoints, {m}); }
    int32_t ClearBreakpoint(int16_t id) override
    {
        // Widened with its sign: id -1 travels as FFFFFFFF.
        return args(proc_clear_breakpoint, {static_cast<uint32_t>(static_cast<int32_t>(id))});
    }
    int32_t WriteMem32(uint32_t addr, const uint32_t* d, uint32_t len) override
    {
        return status(proc_write_mem32, words_args(addr, d, len));
    }
    int32_t ReadMem32(uint32_t addr, uint32_t* d, uint32_t len) override
    {
        // The request also carries len words taken from d, so d must be readable before the call;
        // a null d sends zeros.
        return words_result(proc_read_mem32, words_args(addr, d, len), d, len);
    }
    int32_t WriteMem64(uint32_t addr, const uint32_t* d, uint32_t len) override
    {
        // len counts 64-bit units, while the record and the data count 32-bit words: len 3 sends
        // 6.
        return status(proc_write_mem64, words_args(addr, d, 2 * len));
    }
    int32_t ReadMem64(uint32_t addr, uint32_t* d, uint32_t len) override
    {
        return words_result(proc_read_mem64, words_args(addr, d, 2 * len), d, 2 * len);
    }
    int32_t PutRel(Proc p, uint32_t e, uint32_t c, uint32_t a, uint32_t r, const uint32_t* d,
                   uint32_t n) override
    {
        return status(p, rel_args(e, c, a, r, d, n));
    }
    int32_t GetRel(Proc p, uint32_t e, uint32_t c, uint32_t a, uint32_t r, uint32_t* d, uint32_t n) override
    {
        // The n words at d are sent as well as received, and rel_args has no null case, so d must
        // be valid when n is not 0.
        return words_result(p, rel_args(e, c, a, r, d, n), d, n);
    }
    int32_t HopUeng(uint32_t* io, uint32_t v) override
    {
        // With a null io, 0 is sent and room for no words is given, so an answer word is read and
        // dropped.
        return words_result(proc_hop_ueng, {Bytes().u32(agent_handle_).u32(io ? *io : 0).u32(v)}, io,
                            io ? 1 : 0);
    }
    int32_t GetUengStatus(uint32_t e, udbg_ueng_status* st) override
    {
        uint8_t r[12];
        if (!exchange(proc_get_ueng_status, {Bytes().u32(agent_handle_).u32(e)}, r, 12))
            return fail();
        if (st)
            *st = {r[4], r[5], r[6], r[7], rd16(r + 8)};
        return static_cast<int32_t>(rd32(r));
    }
    int32_t WriteFIFO_Tx(uint8_t a, uint32_t b, const uint32_t* d, uint32_t n, uint32_t e) override
    {
        // n counts pairs of words, and the record carries both figures: n = 4 sends 8 words.
        return status(proc_write_fifo_tx, fifo_args(a, b, d, 2 * n, n, e));
    }
    int32_t ReadFIFO_Rx(uint8_t a, uint32_t b, uint32_t* d, uint32_t n) override
    {
        return words_result(proc_read_fifo_rx, fifo_args(a, b, d, 2 * n, n, 0), d, 2 * n);
    }
    int32_t GetSysMemSize(uint32_t out[5]) override
    {
        uint8_t r[24];
        if (!exchange(proc_get_sys_mem_size, {Bytes().u32(agent_handle_)}, r, 24))
            return fail();
        // The first word is the status, so the five sizes start at offset 4.
        for (int i = 0; i < 5; ++i)
            out[i] = rd32(r + 4 + 4 * i);
        return static_cast<int32_t>(rd32(r));
    }
    int32_t CNTL_InitUof(const uint8_t* image, uint32_t length) override
    {
        std::vector<Bytes> chunks{Bytes().u32(length).u32(0)};
        uint32_t at = 0;
        // An image of 2500 bytes goes as 1024, 1024 and 452; one of 2048 as two full pieces and an
        // empty last one. at never passes length, so the unsigned difference cannot wrap.
        for (; length - at >= 1024; at += 1024)
            chunks.push_back(Bytes{{image + at, image + at + 1024}});
        chunks.push_back(Bytes{{image + at, image + length}});  // 0-1023 bytes, also when empty
        return status(proc_cntl_init_uof, chunks);
    }
    int32_t CNTL_Reset(uint32_t a, uint32_t b, uint32_t c) override
    {
        return args(proc_cntl_reset, {a, b, c});
    }
    int32_t CNTL_Hop(uint32_t* io, uint32_t b, uint32_t c) override
    {
        return words_result(proc_cntl_hop, {Bytes().u32(agent_handle_).u32(io ? *io : 0).u32(b).u32(c)}, io,
                            io ? 1 : 0);
    }
    int32_t CNTL_Pause(uint32_t a, uint32_t b, uint32_t c) override
    {
        return args(proc_cntl_pause, {a, b, c});
    }
    int32_t CNTL_Resume(uint32_t a, uint32_t b) override { return args(proc_cntl_resume, {a, b}); }
    int32_t CNTL_Start(uint32_t a, uint32_t b) override { return args(proc_cntl_start, {a, b}); }

private:
    int channel() const { return conn_->channel; }

    int32_t fail()
    {
        last_error_ = UDBG_ERR_NO_ANSWER;
        return UDBG_ERR_NO_ANSWER;
    }

    bool send(int ch, const uint8_t* p, int n)
    {
        // A partly sent message counts as a failure, as does an error code.
        return SComm_Send(ch, agent_channel, p, n, g_timeout.load()) == n;
    }
    bool recv_exact(int ch, uint8_t* p, int n) { return SComm_Receive(ch, p, n, g_timeout.load()) == n; }
    bool ack(int ch)
    {
        uint8_t a[8] = {msg_ack, 0, 0, 0, 0, 0, 0, 0};
        return send(ch, a, 8);
    }
    bool expect_ack(int ch)
    {
        uint8_t a[8];
        // The second word must be 0; an acknowledgement with any other value fails the exchange.
        return recv_exact(ch, a, 8) && rd32(a) == msg_ack && rd32(a + 4) == 0;
    }

    // One exchange with a custom result side. A failed exchange resets the
    // agent's channel and empties ours, so that an answer that comes late
    // is not taken for the answer of the next request.
    template <class Receive>
    bool exchange_custom(uint32_t proc, const std::vector<Bytes>& chunks, Receive receive)
    {
        const int ch = channel();
        Bytes head;
        head.u32(msg_request).u32(proc);
        bool ok = send(ch, head.v.data(), 8) && expect_ack(ch);
        // Each chunk waits for its acknowledgement, and the first failure skips the rest,
        // including receive.
        for (std::size_t i = 0; ok && i < chunks.size(); ++i)
            ok = send(ch, chunks[i].v.data(), static_cast<int>(chunks[i].v.size())) && expect_ack(ch);
        ok = ok && receive(ch);
        if (!ok)
            resync(ch);
        // Records only whether the exchange completed; an error status from the agent still leaves
        // 0 here.
        last_error_ = ok ? 0 : UDBG_ERR_NO_ANSWER;
        return ok;
    }

    bool exchange(uint32_t proc, const std::vector<Bytes>& chunks, uint8_t* result, int size)
    {
        return exchange_custom(proc, chunks, [&](int ch) { return recv_exact(ch, result, size) && ack(ch); });
    }

    // The reset goes out before the drain, so that what the agent had already sent is caught by
    // it. The drain waits for 200 ms of quiet and gives up after 2 s, which a failed call adds to
    // its timeouts.
    void resync(int ch)
    {
        uint8_t reset[8] = {1, 3, 0, 0, 0, 0, 0, 0};
        int port = SComm_PortOf(ch);
        if (port >= 0)
            SComm_SendControl(port, 0, agent_channel, reset);
        SComm_Drain(ch, 200, 2000);
        SComm_Control(ch, 11, 0, nullptr, 0, 0);
    }

    int32_t status(uint32_t proc, const std::vector<Bytes>& chunks)
    {
        uint8_t r[4];
        if (!exchange(proc, chunks, r, 4))
            return fail();
        return static_cast<int32_t>(rd32(r));
    }
    // The record is the handle followed by the values: two values make 12 bytes.
    int32_t args(uint32_t proc, std::initializer_list<uint32_t> values)
    {
        Bytes r;
        r.u32(agent_handle_);
        for (uint32_t v : values)
            r.u32(v);
        return status(proc, {r});
    }
    std::vector<Bytes> words_args(uint32_t a, const uint32_t* w, uint32_t n)
    {
        Bytes r, d;
        r.u32(agent_handle_).u32(a).u32(n).u32(0);
        // Without a source the chunk is filled with zeros, so its length still matches the
        // announced n.
        if (w)
            d.words(w, n);
        else
            d.v.assign(4ull * n, 0);
        return {r, d};
    }
    // cnt and n are separate: a multi-word read gives cnt with n = 0 and no data chunk, while a
    // single-word write gives cnt 0 and n = 1.
    std::vector<Bytes> uword_args(uint32_t e, uint32_t addr, uint32_t cnt, const uint32_t* w, uint32_t n)
    {
        Bytes r;
        r.u32(agent_handle_).u32(e).u32(addr).u16(cnt).u16(0).u32(n).u32(0);
        std::vector<Bytes> out{r};
        if (n)
            out.push_back(Bytes().words(w, n));
        return out;
    }
    std::vector<Bytes> rel_args(uint32_t e, uint32_t c, uint32_t a, uint32_t reg, const uint32_t* w,
                                uint32_t n)
    {
        Bytes r;
        r.u32(agent_handle_).u8(e).u8(c).u16(0).u32(a).u32(reg).u32(n).u32(0);
        return {r, Bytes().words(w, n)};
    }
    std::vector<Bytes> fifo_args(uint8_t a, uint32_t b, const uint32_t* w, uint32_t nw, uint32_t c,
                                 uint32_t d)
    {
        Bytes r;
        r.u32(agent_handle_).u8(a).u8(0).u16(0).u32(b).u32(nw).u32(0).u32(c).u32(d);
        return {r, Bytes().words(w, nw)};
    }

    // An answer of a status and words: at most max words into out; the
    // rest of what the agent sends is read and dropped.
    int32_t words_result(uint32_t proc, const std::vector<Bytes>& chunks, uint32_t* out, uint32_t max,
                         uint32_t* got = nullptr)
    {
        uint8_t rec[12];
        uint32_t kept = 0;
        auto receive = [&](int ch) {
            if (!recv_exact(ch, rec, 12) || !ack(ch))
                return false;
            uint32_t count = rd32(rec + 4);
            // Checked before anything is allocated or skipped; a larger count fails the exchange
            // and leads to a resync.
            if (count > max_answer_words)
                return false;
            // If the agent announces 10 words and max is 4, 16 bytes are kept and the other 24 go
            // through spill.
            kept = std::min(count, max);
            std::vector<uint8_t> buf(4ull * kept);
            if (!recv_exact(ch, buf.data(), static_cast<int>(buf.size())))
                return false;
            uint8_t spill[1024];
            for (uint64_t left = 4ull * (count - kept); left > 0;) {
                int n = static_cast<int>(std::min<uint64_t>(left, sizeof spill));
                if (!recv_exact(ch, spill, n))
                    return false;
                left -= static_cast<uint64_t>(n);
            }
            if (!ack(ch))
                return false;
            // Copied only after the final acknowledgement went out, so a failed exchange leaves
            // the caller's buffer as it was.
            if (out)
                for (uint32_t i = 0; i < kept; ++i)
                    out[i] = rd32(buf.data() + 4 * i);
            return true;
        };
        if (!exchange_custom(proc, chunks, receive))
            return fail();
        // Set on success only; callers must preset it, as SetBreakpoint does with 0.
        if (got)
            *got = kept;
        return static_cast<int32_t>(rd32(rec));
    }
};

}  // namespace

void serial_set_timeout(int seconds)
{
    // Zero or a negative value restores the default of 5. The setting holds for all connections.
    g_timeout = seconds > 0 ? seconds : 5;
}

// The connection is written only on success. The lowered, shortened name is stored because build
// opens the call-back channel with it, and both channels must name the same device.
int32_t serial_open(DebugConnection* conn, const char* device)
{
    std::string name = device ? device : "";
    lower_case_in_place(name.data());
    if (name.size() > 49)
        name.resize(49);
    if (SComm_OpenPort(name.c_str()) != 0)
        return UDBG_ERR_CONNECTION;
    int ch = SComm_OpenChannel(name.c_str(), 0);
    if (ch < 0)
        return UDBG_ERR_CONNECTION;
    conn->device = name;
    conn->channel = ch;
    return 0;
}

// Can be called again without harm, since the channel is set to -1 after closing.
void serial_close(DebugConnection* conn)
{
    if (conn->channel >= 0)
        SComm_CloseChannel(conn->channel);
    conn->channel = -1;
}

// Needs a connection that serial_open has filled and that outlives the target. If build fails, the
// half-built target is destroyed here and null is returned.
std::unique_ptr<DebugTarget> make_serial_target(DebugConnection* conn, const udbg_free_ustore* table)
{
    auto t = std::make_unique<SerialDebugTarget>(conn);
    if (!t->build(table))
        return nullptr;
    return t;
}

}  // namespace dbglink
