/*
 * Takes frames out of a byte stream, answers the RPC call in each and sends the answer back as a
 * frame. Slip_deframer collects bytes and calls back with each whole datagram, answer() builds the
 * reply from that datagram alone, and slip_frame() wraps it. Only a partial frame is kept between
 * feeds; the agent's mutex guards it and stays held while replies go out.
 */
#include "driver/board/wdb_agent.h"

namespace qnvboard {

namespace {

// ONC RPC message fields.
constexpr uint32_t msg_call = 0, msg_reply = 1;
constexpr uint32_t reply_accepted = 0, reply_denied = 1;
constexpr uint32_t accept_success = 0, accept_prog_unavail = 1, accept_prog_mismatch = 2,
                   accept_proc_unavail = 3;
constexpr uint32_t denied_rpc_mismatch = 0;
constexpr uint32_t rpc_version = 2;
constexpr uint32_t max_auth_body = 400;
constexpr uint16_t agent_port = 0x4321;

uint32_t be(const std::vector<uint8_t>& v, size_t at)
{
    return uint32_t(v[at]) << 24 | uint32_t(v[at + 1]) << 16 | uint32_t(v[at + 2]) << 8 | v[at + 3];
}

void put_be(std::vector<uint8_t>& v, uint32_t x)
{
    for (int i = 3; i >= 0; --i)
        v.push_back(uint8_t(x >> (8 * i)));
}

}  // namespace

// The datagram 01 C0 becomes C0 01 DB DC C0. The leading END ends any line noise before the frame,
// so that it does not join the datagram.
std::vector<uint8_t> slip_frame(const std::vector<uint8_t>& datagram)
{
    std::vector<uint8_t> f{slip_end};
    for (uint8_t b : datagram) {
        if (b == slip_end) {
            f.push_back(slip_esc);
            f.push_back(slip_esc_end);
        } else if (b == slip_esc) {
            f.push_back(slip_esc);
            f.push_back(slip_esc_esc);
        } else {
            f.push_back(b);
        }
    }
    f.push_back(slip_end);
    return f;
}

void Slip_deframer::feed(const uint8_t* data, size_t n,
                         const std::function<void(const std::vector<uint8_t>&)>& frame)
{
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = data[i];
        if (b == slip_end) {
            // Two END bytes in a row, as between neighbouring frames, enclose nothing and report
            // no frame.
            if (started_ && !too_long_)
                frame(frame_);
            clear();
            continue;
        }
        started_ = true;
        if (escape_) {
            escape_ = false;
            b = b == slip_esc_end ? slip_end : b == slip_esc_esc ? slip_esc : b;
        } else if (b == slip_esc) {
            // Kept in a member because the escaped byte may come with the next feed().
            escape_ = true;
            continue;
        }
        // Past the limit the bytes are dropped but reading goes on to the END, so the next frame
        // starts in the right place.
        if (frame_.size() < limit_)
            frame_.push_back(b);
        else
            too_long_ = true;
    }
}

void Slip_deframer::clear()
{
    frame_.clear();
    started_ = escape_ = too_long_ = false;
}

void Wdb_agent::feed(const uint8_t* data, size_t n,
                     const std::function<void(const std::vector<uint8_t>&)>& reply)
{
    std::lock_guard<std::mutex> lk(m_);
    deframer_.feed(data, n, [&](const std::vector<uint8_t>& datagram) {
        std::vector<uint8_t> r = answer(datagram);
        if (!r.empty())
            reply(slip_frame(r));
    });
}

void Wdb_agent::reset()
{
    std::lock_guard<std::mutex> lk(m_);
    deframer_.clear();
}

bool Wdb_agent::in_frame() const
{
    std::lock_guard<std::mutex> lk(m_);
    return deframer_.in_frame();
}

std::vector<uint8_t> Wdb_agent::answer(const std::vector<uint8_t>& d)
{
    const size_t h = pseudo_header_size;
    // The call header up to the credentials: xid, type, RPC version,
    // program, version, procedure.
    if (d.size() < h + 24 || be(d, h + 4) != msg_call)
        return {};
    size_t at = h + 24;
    for (int auth = 0; auth < 2; ++auth) {  // credentials, then verifier: flavour, length, body
        // at never passes d.size(), so this subtraction cannot wrap.
        if (d.size() - at < 8)
            return {};
        uint32_t len = be(d, at + 4);
        // Bodies are padded to four bytes, so a length of 5 takes 8. Testing the maximum first
        // keeps len + 3 from wrapping.
        if (len > max_auth_body || d.size() - at - 8 < ((len + 3) & ~3u))
            return {};
        at += 8 + ((len + 3) & ~3u);
    }
    const uint32_t xid = be(d, h), rpcvers = be(d, h + 8), prog = be(d, h + 12), vers = be(d, h + 16),
                   proc = be(d, h + 20);

    // Header bytes not set below stay 0, among them the lengths, checksums and addresses.
    std::vector<uint8_t> r(h, 0);
    r[0] = 0x45;                       // IPv4, five words
    r[9] = 17;                         // UDP
    r[20] = uint8_t(agent_port >> 8);  // from the agent's port
    r[21] = uint8_t(agent_port);
    put_be(r, xid);
    put_be(r, msg_reply);
    if (rpcvers != rpc_version) {
        put_be(r, reply_denied);
        put_be(r, denied_rpc_mismatch);
        // The lowest and highest supported versions, which are the same here.
        put_be(r, rpc_version);
        put_be(r, rpc_version);
        return r;
    }
    put_be(r, reply_accepted);
    put_be(r, 0);  // verifier: none
    put_be(r, 0);
    // Program, version and procedure are tested in that order, so the first mismatch decides the
    // reply.
    if (prog != program) {
        put_be(r, accept_prog_unavail);
    } else if (vers != version) {
        put_be(r, accept_prog_mismatch);
        put_be(r, version);
        put_be(r, version);
    } else if (proc == ping) {
        put_be(r, accept_success);
    } else if (proc == loop_back) {
        put_be(r, accept_success);
        // at now stands just past the verifier, where the arguments begin.
        r.insert(r.end(), d.begin() + long(at), d.end());
    } else {
        put_be(r, accept_proc_unavail);
    }
    return r;
}

void Wdb_agent_program::on_message(qnvdrv::Chip_channel& ch, const std::vector<uint8_t>& m)
{
    agent_->feed(m.data(), m.size(), [&ch](const std::vector<uint8_t>& f) { ch.send(f); });
}

}  // namespace qnvboard
