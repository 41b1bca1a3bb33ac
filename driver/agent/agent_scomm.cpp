/*
 * Serves the board agent's procedures over a serial-style byte link, turning framed bytes into
 * calls on an AgentCore and its results into frames. Received bytes pass through a deframer that
 * checks each frame's CRC and appends the payload to a queue. One worker thread takes a request
 * from that queue step by step, acknowledging each step, calls the core, and sends the answer in
 * chunks that the client must acknowledge in turn. Breakpoint hits go out separately, on the
 * client's callback channel. A channel reset or a restart empties the queue and raises a flag that
 * makes the worker give up the current request.
 */
#include "driver/agent/agent_scomm.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

namespace dbgagent {

namespace {

constexpr int agent_channel = 2;
constexpr int client_callback_channel = 1;
constexpr int frame_piece = 1024;  // payload per frame the agent sends
// Header (2 bytes), payload and CRC (2 bytes) together, so an incoming frame carries at most 2048
// payload bytes.
constexpr std::size_t max_content = 2052;
// Caps a request's data at 65536 * 4 = 262144 bytes; it is tested before the buffer is sized.
constexpr uint32_t max_words = 65536;
constexpr uint32_t max_image = 4u << 20;
constexpr int step_timeout_ms = 5000;

using Clock = std::chrono::steady_clock;

// Little-endian. The casts come before the shifts because a byte of 0x80 or more shifted left by
// 24 would not fit a signed int.
uint32_t get32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t get16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
void add32(std::vector<uint8_t>& v, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
// Keeps the low 16 bits and drops the rest, so a count above 65535 would be cut without notice.
void add16(std::vector<uint8_t>& v, uint32_t x)
{
    v.push_back(static_cast<uint8_t>(x)), v.push_back(static_cast<uint8_t>(x >> 8));
}

}  // namespace

// The link's whole state, shared by the thread that feeds bytes in, the worker, and whichever
// thread reports a hit. The mutex qm guards queue, requester, aborted, fed and waited_after. A
// frame is handled with in_lock held and takes qm inside it, so no code may take in_lock while
// holding qm.
struct ScommAgent::Impl {
    AgentCore& core;
    int fd;       // the tty, or -1 on a stream link
    // May be called from within feed() with in_lock and write_lock held, because control answers
    // are sent while a frame is being handled. The callback must therefore not call feed() or
    // restart() itself.
    Write write;  // a stream link's way out
    ScommOptions options;
    std::atomic<bool> stop{false};
    // Keeps the bytes of one frame together on the wire when the worker, the feeding thread and a
    // hit send at the same time.
    std::mutex write_lock;
    // Payload bytes that arrived for the agent's channel 2.
    std::mutex qm;
    std::condition_variable qcv;
    std::deque<uint8_t> queue;
    int requester = 0;     // the client channel that sent the last request bytes
    // Stays set until work_loop() starts its next round, so every remaining step of the current
    // request fails.
    bool aborted = false;  // the client reset channel 2
    std::thread reader, worker;
    // Bytes fed so far (counted in feeds), and the feed after which the
    // worker last waited for more.
    uint64_t fed = 0, waited_after = 0;
    std::condition_variable waiting_cv;
    // The deframer's state, fed by the tty's reader thread or by feed().
    std::mutex in_lock;
    // hunt looks for 0x01, marker expects the 0x02 that opens a frame, body collects bytes, and
    // escape decides what a 0x01 inside the body means.
    enum { hunt, marker, body, escape } state = hunt;
    std::vector<uint8_t> content;

    Impl(AgentCore& c, int f, Write w, const ScommOptions& o)
        : core(c), fd(f), write(std::move(w)), options(o)
    {
    }

    // ---- Frames out ----
    void send_frame(int kind, int destination, const uint8_t* payload, std::size_t n)
    {
        // A local buffer that hides the member of the same name, so sending never disturbs a frame
        // that is half received.
        std::vector<uint8_t> content;
        // Source channel in bits 9 to 15, destination in bits 2 to 8, kind in bits 0 and 1. Data
        // from channel 2 to channel 1 gives 2 << 9 | 1 << 2 | 0 = 0x0404.
        uint16_t header = static_cast<uint16_t>((agent_channel << 9) | (destination << 2) | kind);
        add16(content, header);
        content.insert(content.end(), payload, payload + n);
        // The CRC covers header and payload before any byte is doubled; its own two bytes are
        // doubled like the rest if they equal 0x01.
        add16(content, image_crc16(content.data(), content.size()));
        std::vector<uint8_t> wire{0x01, 0x02};
        for (uint8_t b : content) {
            // Doubling keeps 0x01 0x03 unique as the end of a frame: 05 01 07 travels as 05 01 01
            // 07.
            if (b == 0x01)
                wire.push_back(0x01);
            wire.push_back(b);
        }
        wire.push_back(0x01), wire.push_back(0x03);
        std::lock_guard<std::mutex> g(write_lock);
        if (write)
            return write(wire.data(), wire.size());
        std::size_t done = 0;
        while (done < wire.size()) {
            // The descriptor is non-blocking, so a call may accept only part of the frame; done
            // records how far it got.
            ssize_t w = ::write(fd, wire.data() + done, wire.size() - done);
            if (w > 0) {
                done += static_cast<std::size_t>(w);
                continue;
            }
            // A full output buffer gets up to one second to drain. After that, or on another
            // error, the rest of the frame is dropped and the caller is not told.
            if (w < 0 && errno == EAGAIN) {
                pollfd p{fd, POLLOUT, 0};
                if (poll(&p, 1, 1000) > 0)
                    continue;
            }
            return;
        }
    }
    void send_data(int destination, const std::vector<uint8_t>& bytes)
    {
        // An empty chunk still sends one frame without payload, so that step shows on the wire.
        if (bytes.empty())
            return send_frame(0, destination, nullptr, 0);
        // Splits at 1024 bytes: 2500 bytes leave as frames of 1024, 1024 and 452. The receiver has
        // to join them by length, since nothing marks the last one.
        for (std::size_t at = 0; at < bytes.size(); at += frame_piece)
            send_frame(0, destination, bytes.data() + at,
                       std::min<std::size_t>(frame_piece, bytes.size() - at));
    }
    // The payload is always 8 bytes: a 1, the subtype, the value and five zeros. on_frame()
    // expects the same layout, which makes 12 bytes with header and CRC.
    void send_control(int destination, uint8_t subtype, uint8_t value)
    {
        uint8_t p[8] = {1, subtype, value, 0, 0, 0, 0, 0};
        send_frame(1, destination, p, 8);
    }

    // ---- Frames in ----
    void on_frame(const std::vector<uint8_t>& c)
    {
        // Four bytes are the least a frame can have, header plus CRC. The test also keeps the size
        // arithmetic below from wrapping.
        if (c.size() < 4 || c.size() > max_content)
            return;
        // A damaged frame is dropped without an answer; a step waiting for its bytes runs into its
        // time-out.
        if (image_crc16(c.data(), c.size() - 2) != get16(c.data() + c.size() - 2))
            return;
        uint16_t header = get16(c.data());
        int kind = header & 3, destination = header >> 2 & 0x7F, source = header >> 9 & 0x7F;
        if (destination != agent_channel) {
            // Only data for another channel is refused, with -6 sent as the byte 0xFA. A control
            // frame for another channel gets no answer, so two ends cannot keep refusing each
            // other's refusals.
            if (kind == 0)
                send_control(source, 0, static_cast<uint8_t>(-6));
            return;
        }
        if (kind == 0) {
            std::lock_guard<std::mutex> g(qm);
            requester = source;
            // Only the payload is queued, without frame boundaries, so one chunk may arrive in
            // several frames and one frame may hold the end of one chunk and the start of the
            // next.
            queue.insert(queue.end(), c.begin() + 2, c.end() - 2);
            qcv.notify_all();
        } else if (kind == 1 && c.size() == 12 && c[2] == 1) {
            if (c[3] == 2)
                send_control(source, 1, 1);  // always room
            if (c[3] == 3) {
                // Drops what the worker has not read yet and wakes it, so that a take() in
                // progress fails at once instead of waiting out its time.
                std::lock_guard<std::mutex> g(qm);
                queue.clear();
                aborted = true;
                qcv.notify_all();
            }
        }
    }

    // Runs the bytes through the deframer; a frame may be split over any number of calls because
    // the state is kept between them. Complete frames are handled on the calling thread.
    void feed(const uint8_t* p, std::size_t n)
    {
        std::lock_guard<std::mutex> g(in_lock);
        for (std::size_t i = 0; i < n; ++i) {
            uint8_t b = p[i];
            // A frame that grows past the limit is abandoned, which bounds the buffer when an end
            // marker is lost.
            if (content.size() > max_content)
                state = hunt, content.clear();
            switch (state) {
            case hunt: state = b == 0x01 ? marker : hunt; break;
            case marker:
                state = b == 0x02 ? body : hunt;
                content.clear();
                break;
            case body:
                if (b == 0x01)
                    state = escape;
                else
                    content.push_back(b);
                break;
            case escape:
                if (b == 0x03)
                    on_frame(content), state = hunt;
                else if (b == 0x01)
                    content.push_back(0x01), state = body;
                else
                    state = hunt;
                break;
            }
        }
        // Counted once per call, after all its bytes are handled and even if none were payload.
        // The wake-up lets a worker in take() note that it has seen this feed, which
        // wait_until_waiting() relies on.
        std::lock_guard<std::mutex> q(qm);
        ++fed;
        qcv.notify_all();
    }

    // Does what a channel reset does and also discards a half-received frame. The two locks are
    // taken one after the other, and fed is raised so that wait_until_waiting() waits for the
    // worker to come round again.
    void restart()
    {
        {
            std::lock_guard<std::mutex> g(in_lock);
            state = hunt;
            content.clear();
        }
        std::lock_guard<std::mutex> g(qm);
        queue.clear();
        aborted = true;
        ++fed;
        qcv.notify_all();
    }

    // Returns true once the worker has run out of bytes after every feed made so far, or false on
    // time-out. With fed at 3 and waited_after at 2 it sleeps until take() finds the queue short
    // and stores 3. Feeds made during the wait do not move the target.
    bool wait_until_waiting(int timeout_ms)
    {
        std::unique_lock<std::mutex> lk(qm);
        const uint64_t target = fed;
        return waiting_cv.wait_for(lk, std::chrono::milliseconds(timeout_ms),
                                   [&] { return waited_after >= target; });
    }

    void read_loop()
    {
        uint8_t buf[512];
        while (!stop) {
            pollfd p{fd, POLLIN, 0};
            // The short time-out lets the loop notice stop while the line is quiet.
            if (poll(&p, 1, 100) <= 0)
                continue;
            ssize_t n = ::read(fd, buf, sizeof buf);
            // After a hang-up poll() can return at once every time; the pause keeps the loop from
            // spinning.
            if (n <= 0) {
                usleep(10000);
                continue;
            }
            feed(buf, static_cast<std::size_t>(n));
        }
    }

    // ---- The exchange ----
    // Exactly n bytes of channel 2, or false after the time-out or a reset.
    bool take(uint8_t* out, std::size_t n, int timeout_ms)
    {
        std::unique_lock<std::mutex> lk(qm);
        // One deadline for the whole request of n bytes, so bytes that trickle in do not extend
        // it.
        auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (queue.size() < n) {
            if (aborted || stop)
                return false;
            // Reached only when the queue is too short, so everything fed up to now has been used
            // as far as it can be.
            waited_after = fed;
            waiting_cv.notify_all();
            if (qcv.wait_until(lk, until) == std::cv_status::timeout && queue.size() < n)
                return false;
        }
        // A reset may be followed by new bytes before the worker wakes. They stay queued for the
        // next round, but must not complete the old request. On failure nothing is taken from the
        // queue.
        if (aborted)
            return false;
        for (std::size_t i = 0; i < n; ++i)
            out[i] = queue[i];
        queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(n));
        return true;
    }
    int reply_channel()
    {
        std::lock_guard<std::mutex> g(qm);
        return requester;
    }
    // Two words, 101 and 0, sent to the channel the latest request bytes came from.
    void ack()
    {
        std::vector<uint8_t> a;
        add32(a, 101), add32(a, 0);
        send_data(reply_channel(), a);
    }
    // One step of a request: n bytes in, one acknowledgement out. With n = 0 it succeeds without
    // waiting for bytes and still acknowledges, so an empty list counts as a step.
    bool chunk(std::vector<uint8_t>* out, std::size_t n)
    {
        out->resize(n);
        if (!take(out->data(), n, step_timeout_ms))
            return false;
        ack();
        return true;
    }
    // One step of an answer. Anything but the words 101 and 0 within the time-out counts as
    // failure, and the callers then skip the chunks that remain.
    bool send_chunk(const std::vector<uint8_t>& bytes)
    {
        send_data(reply_channel(), bytes);
        uint8_t a[8];
        return take(a, 8, step_timeout_ms) && get32(a) == 101 && get32(a + 4) == 0;
    }
    static std::vector<uint32_t> words_of(const std::vector<uint8_t>& b)
    {
        std::vector<uint32_t> w(b.size() / 4);
        for (std::size_t i = 0; i < w.size(); ++i)
            w[i] = get32(b.data() + 4 * i);
        return w;
    }
    bool answer_status(int32_t s)
    {
        std::vector<uint8_t> r;
        add32(r, static_cast<uint32_t>(s));
        return send_chunk(r);
    }
    // A 12-byte record (status, word count, 0) and then the words. A status other than st_ok sends
    // a count of 0 and an empty data chunk, so callers may pass their result variables without
    // checking first.
    bool answer_words(int32_t s, const std::vector<uint32_t>& words)
    {
        std::vector<uint8_t> r, d;
        const std::vector<uint32_t> none;
        const std::vector<uint32_t>& w = s == st_ok ? words : none;
        add32(r, static_cast<uint32_t>(s)), add32(r, static_cast<uint32_t>(w.size())), add32(r, 0);
        for (uint32_t x : w)
            add32(d, x);
        return send_chunk(r) && send_chunk(d);
    }

    void work_loop()
    {
        while (!stop) {
            {
                // Clears only the flag, not the queue: bytes that came in after the reset may
                // already be the next request.
                std::lock_guard<std::mutex> g(qm);
                aborted = false;
            }
            uint8_t head[8];
            // The 200 ms limit is there to recheck stop; an idle link just goes round again.
            if (!take(head, 8, 200))
                continue;
            // Skips eight bytes at a time, so a leftover acknowledgement is dropped whole and the
            // next header still lines up.
            if (get32(head) != 100)
                continue;  // out of step: wait for the next header
            ack();
            serve(get32(head + 4));
        }
    }

    // Handles one request in a fixed order: read and acknowledge the record and its data, check
    // the handle, call the core, answer. Any return before the answer leaves the client without
    // one. A new procedure needs its record size, its decoding, its failure answer and its call,
    // each in a separate switch below.
    void serve(uint32_t proc)
    {
        std::vector<uint8_t> rec, data;
        auto record = [&](std::size_t n) { return chunk(&rec, n); };
        // The limit is tested first, so a huge count is rejected before chunk() sizes the buffer
        // by it.
        auto words_chunk = [&](uint32_t count) { return count <= max_words && chunk(&data, 4ull * count); };
        // For these procedures the request is still read and acknowledged in full, but the core is
        // not called and no answer is sent.
        const bool silent = options.no_answer.count(proc) != 0;
        // Applies the configured delay, if there is one, and then tells whether the request is
        // still wanted. A reset during the delay thus keeps the core from being called.
        auto late = [&] {
            auto it = options.late_ms.find(proc);
            if (it != options.late_ms.end())
                std::this_thread::sleep_for(std::chrono::milliseconds(it->second));
            std::lock_guard<std::mutex> g(qm);
            return !aborted;
        };
        int32_t h = 0;
        uint32_t a = 0, b = 0, c = 0;
        std::vector<uint32_t> out;
        switch (proc) {
        case 1: {
            if (!record(20) || !chunk(&data, 40))
                return;
            // The name may fill all 40 bytes without a terminator, hence the bounded length. It is
            // copied here because the next chunk reuses data.
            std::string host(reinterpret_cast<const char*>(data.data()),
                             strnlen(reinterpret_cast<const char*>(data.data()), 40));
            uint32_t ns = get32(rec.data() + 4), nz = get32(rec.data() + 12);
            std::vector<uint16_t> starts, sizes;
            // The first count decides whether lists follow; with 0 neither is read, whatever the
            // second count says. Three entries each make two chunks of 6 bytes.
            if (ns != 0) {
                if (ns > 64 || nz > 64 || !chunk(&data, 2ull * ns))
                    return;
                for (uint32_t i = 0; i < ns; ++i)
                    starts.push_back(get16(data.data() + 2 * i));
                if (!chunk(&data, 2ull * nz))
                    return;
                for (uint32_t i = 0; i < nz; ++i)
                    sizes.push_back(get16(data.data() + 2 * i));
            }
            if (silent || !late())
                return;
            answer_status(core.init_lib(origin_link, host, starts, sizes));
            return;
        }
        case 40: {
            if (!record(8))
                return;
            uint32_t n = get32(rec.data());
            if (n > max_image)
                return;
            std::vector<uint8_t> image;
            // Whole pieces of 1024 bytes, then the remainder: 2500 bytes come as 1024, 1024 and
            // 452. An image of 2048 bytes ends with an empty chunk, which is acknowledged too.
            while (n - image.size() >= 1024) {
                if (!chunk(&data, 1024))
                    return;
                image.insert(image.end(), data.begin(), data.end());
            }
            if (!chunk(&data, n - image.size()))
                return;
            image.insert(image.end(), data.begin(), data.end());
            if (silent || !late())
                return;
            answer_status(core.cntl_init_uof(image));
            return;
        }
        default: break;
        }

        // The forms that start with the handle.
        std::size_t size = 0;
        // These sizes must match the client's records exactly, because a wrong one shifts every
        // later read of the byte stream.
        switch (proc) {
        case 2:
        case 51: size = 4; break;
        case 4:
        case 6:
        case 7:
        case 8:
        case 12:
        case 22:
        case 23:
        case 24:
        case 37:
        case 46:
        case 48: size = 8; break;
        case 3:
        case 5:
        case 38:
        case 43:
        case 44: size = 12; break;
        case 10:
        case 41:
        case 42:
        case 45:
        case 47: size = 16; break;
        case 9:
        case 11:
        case 17:
        case 18:
        case 19:
        case 20:
        case 25:
        case 26: size = 16; break;
        case 13:
        case 14:
        case 15:
        case 16: size = 24; break;
        case 21: size = 28; break;
        case 27:
        case 28:
        case 29:
        case 30:
        case 31:
        case 32:
        case 33:
        case 34:
        case 35:
        case 36: size = 24; break;
        case 49:
        case 50: size = 28; break;
        default: return;  // unknown: the client's acknowledgement wait fails
        }
        if (!record(size))
            return;
        const uint8_t* r = rec.data();
        h = static_cast<int32_t>(get32(r));
        uint32_t e = 0, x = 0;
        // Picks the fields out by offset; a, b, c, e and x mean something different in each group.
        // Data is read here, before the handle is checked, so that a refused request leaves no
        // bytes behind in the queue.
        switch (proc) {
        case 9:
            e = r[4], x = r[5];
            if (!words_chunk(get32(r + 8)))
                return;
            break;
        case 11:
        case 17:
        case 18:
        case 19:
        case 20:
        case 25:
        case 26:
            a = get32(r + 4);
            if (!words_chunk(get32(r + 8)))
                return;
            break;
        case 13:
        case 14:
        case 15:
        case 16:
            a = get32(r + 4), b = get32(r + 8), c = get16(r + 12);
            // In this group a count of 0 means that no data chunk follows; in the others a count
            // of 0 still takes and acknowledges an empty one.
            if (get32(r + 16) != 0 && !words_chunk(get32(r + 16)))
                return;
            break;
        case 27:
        case 28:
        case 29:
        case 30:
        case 31:
        case 32:
        case 33:
        case 34:
        case 35:
        case 36:
            e = r[4], x = r[5], a = get32(r + 8), b = get32(r + 12);
            if (!words_chunk(get32(r + 16)))
                return;
            break;
        case 49:
        case 50:
            a = r[4], b = get32(r + 8), c = get32(r + 20);
            if (!words_chunk(get32(r + 12)))
                return;
            break;
        default:
            // Reads only as many fields as the record has; an 8-byte record ends after a.
            if (size >= 8)
                a = get32(r + 4);
            if (size >= 12)
                b = get32(r + 8);
            if (size >= 16)
                c = get32(r + 12);
        }
        if (silent || !late())
            return;
        std::vector<uint32_t> w = words_of(data);
        // A refusal must have the same chunks and lengths as the normal answer, or the client
        // would read the exchange wrongly. Procedure 2 skips the check because the core gets the
        // handle itself.
        if (proc != 2 && !core.handle_ok(h)) {
            switch (proc) {
            case 9:
            case 12:
            case 13:
            case 15:
            case 18:
            case 20:
            case 21:
            case 25:
            case 28:
            case 33:
            case 34:
            case 35:
            case 36:
            case 38:
            case 45:
            case 50: answer_words(st_failed, {}); return;
            case 37: {
                std::vector<uint8_t> z(12, 0);
                // Writes st_failed, 0x8100, in little-endian form: 00 81 00 00.
                z[1] = 0x81;
                send_chunk(z);
                return;
            }
            case 51: {
                std::vector<uint8_t> z(24, 0);
                z[1] = 0x81;
                send_chunk(z);
                return;
            }
            case 22: {
                std::vector<uint8_t> z(16, 0);
                z[1] = 0x81;
                send_chunk(z) && send_chunk({});
                return;
            }
            default: answer_status(st_failed); return;
            }
        }
        int32_t s = st_ok;
        // The order must follow the procedure numbers: 29 to 32 write and 33 to 36 read these
        // kinds, so both 31 and 35 select sram_rd.
        Xfer kinds[] = {Xfer::sram_wr, Xfer::sdram_wr, Xfer::sram_rd, Xfer::sdram_rd};
        switch (proc) {
        case 2: answer_status(core.dele_lib(h)); return;
        case 3: answer_status(core.reset_ueng(a, b)); return;
        case 4: answer_status(core.start_ueng(a)); return;
        case 5: answer_status(core.pause_ueng(a, b)); return;
        case 6: answer_status(core.resume_ueng(a)); return;
        case 7: answer_status(core.is_ueng_active(a)); return;
        case 8: answer_status(core.get_active_uengs(a)); return;
        case 9: {
            uint32_t pc = 0;
            s = core.get_uthread_pc(e, x, &pc);
            answer_words(s, {pc});
            return;
        }
        case 10: answer_status(core.set_uthreads_pc(a, b, c)); return;
        case 11: answer_status(core.set_ueng_pcs(a, w)); return;
        case 12: {
            uint32_t p[4] = {};
            s = core.get_ueng_pcs(a, p);
            answer_words(s, {p[0], p[1], p[2], p[3]});
            return;
        }
        case 13:
            s = core.get_uwords(a, b, 1, &out);
            answer_words(s, out);
            return;
        case 14: answer_status(core.set_uwords(a, b, w)); return;
        case 15:
            s = core.get_uwords(a, b, c, &out);
            answer_words(s, out);
            return;
        // The record's own 16-bit count must agree with the words received: a count of 3 with 2
        // words is answered st_failed and writes nothing.
        case 16: answer_status(w.size() == c ? core.set_uwords(a, b, w) : st_failed); return;
        case 17:
        case 19: answer_status(core.write_mem(a, w)); return;
        case 18:
        case 20:
            // For this kind of read the request's data only conveys the length: as many words are
            // read as the client sent, and their contents are ignored.
            s = core.read_mem(a, static_cast<uint32_t>(w.size()), &out);
            answer_words(s, out);
            return;
        case 21: {
            Breakpoint bp;
            // The id is not taken from the record, since the core assigns one and the answer
            // returns it.
            bp.ctxMask = get16(r + 10), bp.uAddr = get16(r + 12), bp.uEng = r[14];
            bp.usrData = get32(r + 16), bp.onCtxMask = get32(r + 20), bp.uEngMask = get32(r + 24);
            uint32_t id = 0;
            s = core.set_breakpoint(bp, &id);
            answer_words(s, {id});
            return;
        }
        case 22: {
            std::vector<Breakpoint> bps;
            s = core.show_breakpoints(a, &bps);
            std::vector<uint8_t> head, list;
            // A 16-byte head that holds the count twice, as 16 and as 32 bits. Each list entry is
            // 24 bytes, so two breakpoints make a 48-byte chunk.
            add32(head, static_cast<uint32_t>(s)), add16(head, static_cast<uint32_t>(bps.size())),
                add16(head, 0);
            add32(head, static_cast<uint32_t>(bps.size())), add32(head, 0);
            for (const Breakpoint& bp : bps) {
                add32(list, 0), add16(list, bp.id), add16(list, bp.ctxMask), add16(list, bp.uAddr);
                list.push_back(bp.uEng), list.push_back(0);
                add32(list, bp.usrData), add32(list, bp.onCtxMask), add32(list, bp.uEngMask);
            }
            send_chunk(head) && send_chunk(list);
            return;
        }
        case 23: answer_status(core.clear_all_breakpoints(a)); return;
        case 24: answer_status(core.clear_breakpoint(static_cast<int32_t>(a))); return;
        case 25: {
            uint32_t v = 0;
            s = core.get_csr(a, &v);
            answer_words(s, {v});
            return;
        }
        case 26: answer_status(w.size() == 1 ? core.set_csr(a, w[0]) : st_failed); return;
        case 27: answer_status(core.put_gpr(e, x, a, b, w)); return;
        case 28:
            s = core.get_gpr(e, x, a, b, static_cast<uint32_t>(w.size()), &out);
            answer_words(s, out);
            return;
        case 29:
        case 30:
        case 31:
        case 32: answer_status(core.put_xfer(kinds[proc - 29], e, x, b, w)); return;
        case 33:
        case 34:
        case 35:
        case 36:
            s = core.get_xfer(kinds[proc - 33], e, x, b, static_cast<uint32_t>(w.size()), &out);
            answer_words(s, out);
            return;
        case 37: {
            EngineStatus st{};
            s = core.get_ueng_status(a, &st);
            std::vector<uint8_t> v;
            add32(v, static_cast<uint32_t>(s));
            v.push_back(st.state), v.push_back(st.ctx), v.push_back(st.enables), v.push_back(st.breakId);
            add16(v, st.pc), add16(v, 0);
            send_chunk(v);
            return;
        }
        case 38:
            // The core writes its result back into a, so the call has to finish before the answer
            // is built.
            s = core.hop_ueng(&a, b);
            answer_words(s, {a});
            return;
        case 41: answer_status(core.cntl_reset(a, b, c)); return;
        case 42: answer_status(core.cntl_pause(a, b, c)); return;
        case 43: answer_status(core.cntl_resume(a, b)); return;
        case 44: answer_status(core.cntl_start(a, b)); return;
        case 45:
            s = core.cntl_hop(&a, b, c);
            answer_words(s, {a});
            return;
        case 46: answer_status(core.clr_reset_ueng(a)); return;
        case 47: answer_status(core.define_free_ustore(a, b, c)); return;
        case 48: answer_status(core.update_free_ustore(a)); return;
        case 49: answer_status(core.write_fifo_tx(static_cast<uint8_t>(a), b, w, c, 0)); return;
        case 50:
            s = core.read_fifo_rx(static_cast<uint8_t>(a), b, c, &out);
            answer_words(s, out);
            return;
        case 51: {
            uint32_t v[5] = {};
            s = core.get_sys_mem_size(v);
            std::vector<uint8_t> m;
            add32(m, static_cast<uint32_t>(s));
            for (uint32_t x5 : v)
                add32(m, x5);
            send_chunk(m);
            return;
        }
        }
    }

    // Runs on the thread that reports the hit. It sends a header shaped like a request's (100,
    // then 1) and an 8-byte record, and waits for no acknowledgement.
    void send_hit(uint16_t id, uint8_t e, uint8_t c, uint32_t usr)
    {
        std::vector<uint8_t> head, hit;
        add32(head, 100), add32(head, 1);
        add16(hit, id), hit.push_back(e), hit.push_back(c), add32(hit, usr);
        send_data(client_callback_channel, head);
        send_data(client_callback_channel, hit);
    }
};

ScommAgent::ScommAgent(AgentCore& core, int fd, Write write, std::string name, const ScommOptions& options)
    : impl_(std::make_unique<Impl>(core, fd, std::move(write), options)), name_(std::move(name))
{
    Impl* i = impl_.get();
    // The sink keeps a plain pointer to the Impl, so it must be removed before the Impl goes away.
    // The threads start last, when everything they use is in place.
    core.set_hit_sink(origin_link,
                      [i](uint16_t id, uint8_t e, uint8_t c, uint32_t usr) { i->send_hit(id, e, c, usr); });
    if (fd >= 0)
        i->reader = std::thread([i] { i->read_loop(); });
    i->worker = std::thread([i] { i->work_loop(); });
}

// The order matters: first no new hits, then stop and wake the threads, then join them, and only
// then close the descriptors they were using. A worker in a configured delay sleeps it out first.
ScommAgent::~ScommAgent()
{
    impl_->core.set_hit_sink(origin_link, nullptr);
    impl_->stop = true;
    impl_->qcv.notify_all();
    if (impl_->reader.joinable())
        impl_->reader.join();
    impl_->worker.join();
    if (impl_->fd >= 0)
        ::close(impl_->fd);
    if (keep_slave_ >= 0)
        ::close(keep_slave_);
}

void ScommAgent::feed(const uint8_t* data, std::size_t n)
{
    impl_->feed(data, n);
}

void ScommAgent::restart()
{
    impl_->restart();
}

bool ScommAgent::wait_until_waiting(int timeout_ms)
{
    return impl_->wait_until_waiting(timeout_ms);
}

// With no descriptor there is no reader thread; bytes come in only through feed().
std::unique_ptr<ScommAgent> ScommAgent::open_stream(AgentCore& core, Write write, const ScommOptions& options)
{
    return std::unique_ptr<ScommAgent>(new ScommAgent(core, -1, std::move(write), "stream", options));
}

std::unique_ptr<ScommAgent> ScommAgent::open_pty(AgentCore& core, const ScommOptions& options)
{
    int master = -1, slave = -1;
    char name[128] = {};
    termios raw{};
    // Raw mode from the start, since a terminal in its usual mode would treat bytes such as the
    // 0x03 that ends a frame as control characters.
    cfmakeraw(&raw);
    if (openpty(&master, &slave, name, &raw, nullptr) != 0) {
        std::perror("qnvagent: openpty");
        return nullptr;
    }
    // The slave stays open here too, so the link survives a client that
    // closes and opens the port again.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    // The null Write makes send_frame() use the descriptor, which the agent now owns and closes.
    auto a = std::unique_ptr<ScommAgent>(new ScommAgent(core, master, nullptr, name, options));
    a->keep_slave_ = slave;
    return a;
}

std::unique_ptr<ScommAgent> ScommAgent::open_device(AgentCore& core, const std::string& path,
                                                    const ScommOptions& options)
{
    // O_NONBLOCK keeps the open from waiting for a carrier and makes full writes return EAGAIN,
    // which send_frame() handles; O_NOCTTY keeps the port from becoming the controlling terminal.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::perror(("qnvagent: " + path).c_str());
        return nullptr;
    }
    termios t{};
    // A path that is not a terminal fails here and is used as it is. CLOCAL ignores the modem
    // lines and CREAD enables the receiver.
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        cfsetspeed(&t, B115200);
        t.c_cflag |= CLOCAL | CREAD;
        tcsetattr(fd, TCSANOW, &t);
    }
    return std::unique_ptr<ScommAgent>(new ScommAgent(core, fd, nullptr, path, options));
}

}  // namespace dbgagent
