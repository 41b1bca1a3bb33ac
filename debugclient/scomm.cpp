/*
 * Carries numbered channels over framed serial or board-driver ports. Sending wraps header,
 * payload and CRC-16 in marker bytes and writes them under the port's write lock. For receiving, a
 * reader thread moves raw bytes into the port's ring, and a deframer thread cuts frames out of it
 * and puts their payload into the addressed channel's queue, where callers fetch it. Control
 * frames on the same ports carry status, readiness and space queries that hold senders back. A
 * port must be opened before a channel on it; one static Link owns the tables, guarded by its
 * table lock.
 */
#include "debugclient/scomm.h"

#include <sched.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "debugclient/link_device.h"

namespace dbglink {

namespace {

constexpr int max_ports = 4;
constexpr int max_channels = 32;
constexpr int queue_size = 2048;
constexpr int ring_size = 2048;
// Content kept per frame: header, the largest payload and the CRC.
constexpr int max_content = 2 + scomm_max_payload + 2;

using Clock = std::chrono::steady_clock;

// A ring of bytes with blocking ends. The methods ending in _locked expect the caller to hold m;
// get, put and reset take it themselves.
struct ChannelQueue {
    std::mutex m;
    std::condition_variable not_empty, not_full;
    std::array<uint8_t, queue_size> buf{};
    int rd = 0, wr = 0, count = 0;

    int free_room() const { return queue_size - count; }
    // The caller must have checked that n is at most free_room(), as nothing here stops the write
    // position from running over unread bytes. Positions wrap: after 2047 comes 0.
    void append_locked(const uint8_t* p, int n)
    {
        for (int i = 0; i < n; ++i) {
            buf[wr] = p[i];
            wr = (wr + 1) % queue_size;
        }
        count += n;
    }
    // Removes up to n bytes and returns how many; a null p discards them, which SComm_Drain uses.
    int take_locked(uint8_t* p, int n)
    {
        int k = std::min(n, count);
        for (int i = 0; i < k; ++i) {
            if (p)
                p[i] = buf[rd];
            rd = (rd + 1) % queue_size;
        }
        count -= k;
        return k;
    }
    // Waits until length bytes came or the time-out passed (measured on the
    // monotonic clock: a wall-clock second boundary would cut it short).
    int get(uint8_t* p, int length, int timeout_s)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(timeout_s);
        int got = 0;
        std::unique_lock<std::mutex> lk(m);
        while (got < length) {
            if (count == 0) {
                // The deadline counts only while the queue is empty, so a time-out of 0 returns
                // what is already there without waiting, and the result may be shorter than
                // length.
                if (Clock::now() >= deadline)
                    break;
                not_empty.wait_for(lk, std::chrono::milliseconds(50));
                continue;
            }
            got += take_locked(p ? p + got : nullptr, length - got);
            // Wakes a deframer that waits for room in on_frame as well as callers of put.
            not_full.notify_all();
        }
        return got;
    }
    // Mirror of get: it stores pieces as room appears and returns how many bytes went in before
    // the time-out.
    int put(const uint8_t* p, int length, int timeout_s)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(timeout_s);
        int done = 0;
        std::unique_lock<std::mutex> lk(m);
        while (done < length) {
            if (free_room() == 0) {
                if (Clock::now() >= deadline)
                    break;
                not_full.wait_for(lk, std::chrono::milliseconds(50));
                continue;
            }
            int k = std::min(length - done, free_room());
            append_locked(p + done, k);
            done += k;
            not_empty.notify_all();
        }
        return done;
    }
    // Drops the content by resetting the positions; writers waiting for room are woken because the
    // queue is now empty.
    void reset()
    {
        std::lock_guard<std::mutex> g(m);
        rd = wr = count = 0;
        not_full.notify_all();
    }
};

// One entry of the fixed table. A slot of -1 marks it free; otherwise slot equals its index, which
// is the handle. The entries never move, so a pointer to one stays valid after the table lock is
// released, and status and ready are atomic for such use.
struct Channel {
    int slot = -1;
    int local = -1;
    std::atomic<int> status{0};
    int port = -1;
    std::atomic<int> ready{1};
    // Shared, so that a blocked reader or a delivery under way keeps the queue alive when the
    // channel is closed.
    std::shared_ptr<ChannelQueue> queue;
};

struct Port {
    std::string name;
    std::unique_ptr<Device> device;
    DevCtlBlk dcb;
    int index = -1;
    // Held for a whole frame: callers of SComm_Send and the deframer threads, which send answers,
    // may write to one port at the same time.
    std::mutex write_lock;
    // Raw bytes from the reader thread to the deframer.
    std::mutex ring_lock;
    std::condition_variable ring_data, ring_room;
    std::array<uint8_t, ring_size> ring{};
    int ring_rd = 0, ring_wr = 0, ring_count = 0;
    // Two threads, so that a deframer held up by a full channel queue does not at once stop the
    // reader from emptying the device.
    std::unique_ptr<LinkThread> reader, deframer;
};

struct Link {
    std::mutex table_lock;
    std::unique_ptr<Port> ports[max_ports];
    // The same ports for readers that do not take the table lock (the
    // deframers answer on a port while another port is being opened).
    std::atomic<Port*> port_ptrs[max_ports] = {};
    Channel channels[max_channels];
    std::atomic<bool> initialised{false};
    ~Link() { shutdown(); }
    void shutdown();
};

Link& link()
{
    static Link l;
    return l;
}

// Runs from SComm_Shutdown and again when the static Link is destroyed. A deframer waiting for
// room in a channel queue finishes that wait first, so joining it can take some seconds.
void Link::shutdown()
{
    // The threads first, while every port they may answer on still exists;
    // without the table lock, which their frame handling takes.
    Port* live[max_ports];
    for (int i = 0; i < max_ports; ++i)
        live[i] = port_ptrs[i].load();
    for (Port* p : live) {
        if (!p)
            continue;
        // Both flags are set and both waits woken before either thread is joined, so the two wind
        // down together.
        if (p->reader)
            p->reader->stop = true;
        if (p->deframer)
            p->deframer->stop = true;
        p->ring_data.notify_all();
        p->ring_room.notify_all();
        link_thread_stop(p->reader);
        link_thread_stop(p->deframer);
    }
    std::lock_guard<std::mutex> g(table_lock);
    for (int i = 0; i < max_ports; ++i) {
        // The published pointer is cleared before its port is destroyed, so port_at stops handing
        // it out first.
        port_ptrs[i] = nullptr;
        ports[i].reset();
    }
    for (Channel& c : channels) {
        c.slot = c.local = c.port = -1;
        c.status = 0;
        c.ready = 1;
        c.queue.reset();
    }
    initialised = false;
}

// Null for an index outside 0 to 3 and for an empty place. It takes no lock, which lets on_frame
// send an answer while it holds the table lock.
Port* port_at(int index)
{
    return index >= 0 && index < max_ports ? link().port_ptrs[index].load() : nullptr;
}

// ---- Writing frames ---------------------------------------------------------------

struct Span {
    const uint8_t* data;
    int length;
};

// One frame: start marker, the spans with every 01 doubled, end marker.
// Returns the span bytes that reached the device. Every span byte goes out,
// the CRC of the largest payloads included.
int write_frame(Port& port, const Span* spans, int nspans)
{
    std::lock_guard<std::mutex> g(port.write_lock);
    Device& dev = *port.device;
    static const uint8_t start[2] = {0x01, 0x02}, end[2] = {0x01, 0x03};
    bool ok = dev.put(start, 2) == 2;
    uint8_t stage[64];
    int staged = 0, staged_span = 0, done = 0;
    // Writes the staged bytes and credits their span bytes to done, leaving out the doubled
    // markers. After the first short write ok stays false, so nothing more is sent or counted.
    auto flush = [&] {
        if (staged && ok)
            ok = dev.put(stage, staged) == staged;
        if (ok)
            done += staged_span;
        staged = staged_span = 0;
    };
    for (int s = 0; s < nspans; ++s) {
        for (int i = 0; i < spans[s].length; ++i) {
            uint8_t b = spans[s].data[i];
            if (b == 0x01) {
                // A 01 needs two places in the 64-byte buffer. Flushing at 62 or 63 staged bytes
                // keeps the pair in bounds and within one put.
                if (staged >= 62)
                    flush();
                stage[staged++] = 0x01;
            }
            stage[staged++] = b;
            ++staged_span;
            if (staged == 64)
                flush();
        }
    }
    flush();
    if (ok)
        ok = dev.put(end, 2) == 2;
    return done;
}

void send_control(int port_index, int source, int destination, const uint8_t payload[8])
{
    Port* port = port_at(port_index);
    if (!port || !port->device || !port->device->isOpen())
        return;
    // Bits 0 and 1 hold the kind (1 for control), bits 2 to 8 the destination and bits 9 to 15 the
    // source. Source 5 to destination 3 gives 643 << 2 | 1 = 0x0A0D, sent low byte first as 0D 0A.
    uint16_t header = static_cast<uint16_t>(((source & 0x7F) << 7 | (destination & 0x7F)) << 2 | 1);
    uint8_t h[2] = {static_cast<uint8_t>(header), static_cast<uint8_t>(header >> 8)};
    uint16_t crc = crc16_update(crc16_update(0, h[0]), h[1]);
    for (int i = 0; i < 8; ++i)
        crc = crc16_update(crc, payload[i]);
    uint8_t c[2] = {static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8)};
    Span spans[3] = {{h, 2}, {payload, 8}, {c, 2}};
    write_frame(*port, spans, 3);
}

// ---- Receiving frames ---------------------------------------------------------------

int find_local(int local)
{
    for (int i = 0; i < max_channels; ++i)
        if (link().channels[i].slot >= 0 && link().channels[i].local == local)
            return i;
    return -1;
}

// Runs on the port's deframer thread with the undoubled content between the markers. Frames with a
// bad length or CRC vanish without an answer. Data goes to the queue of the channel whose local
// number is the destination; control frames change that channel's state.
void on_frame(Port& port, const uint8_t* content, int length)
{
    Link& l = link();
    // The shortest frame is 2 bytes of header and 2 of CRC, with an empty payload.
    if (length < 4 || length > max_content || !l.initialised)
        return;
    uint16_t crc = static_cast<uint16_t>(content[length - 2] | content[length - 1] << 8);
    if (crc16(content, static_cast<std::size_t>(length - 2)) != crc)
        return;
    uint16_t header = static_cast<uint16_t>(content[0] | content[1] << 8);
    int kind = header & 3, destination = header >> 2 & 0x7F, source = header >> 9 & 0x7F;
    const uint8_t* payload = content + 2;
    const int n = length - 4;
    if (kind == 0) {
        std::shared_ptr<ChannelQueue> q;
        {
            // Held for the lookup only. The wait for room below can last seconds, and readers need
            // this lock to get at their queue and make that room.
            std::lock_guard<std::mutex> g(l.table_lock);
            int slot = find_local(destination);
            if (slot >= 0)
                q = l.channels[slot].queue;  // kept alive while delivering
        }
        if (!q) {
            SComm_SendStatus(port.index, source, scomm_status_no_channel);
            return;
        }
        std::unique_lock<std::mutex> lk(q->m);
        // At most five waits of up to a second; each wake-up uses one of them, even if too little
        // room came free.
        for (int attempt = 0; attempt < 5 && q->free_room() < n; ++attempt)
            q->not_full.wait_for(lk, std::chrono::milliseconds(1000));
        // A payload is queued whole or not at all.
        if (q->free_room() >= n) {
            q->append_locked(payload, n);
            q->not_empty.notify_all();
            return;
        }
        lk.unlock();
        // Tells the sender to stop until it has asked for space, then reports the lost payload.
        // The queue's lock is released before these writes to the device.
        SComm_SendReady(port.index, source, 0);
        SComm_SendStatus(port.index, source, scomm_status_no_room);
        return;
    }
    if (kind != 1 || n != 8 || payload[0] != 1)
        return;
    std::lock_guard<std::mutex> g(l.table_lock);
    int slot = find_local(destination);
    if (slot < 0)
        return;
    Channel& c = l.channels[slot];
    switch (payload[1]) {
    // The byte is signed: a status of -3 travels as 0xFD and becomes -3 again here.
    case 0: c.status = static_cast<int8_t>(payload[2]); break;
    case 1: c.ready = payload[2]; break;
    case 2: {
        // Low byte first: 2C 01 means 0x012C, or 300 bytes.
        int want = payload[2] | payload[3] << 8;
        int room;
        {
            std::lock_guard<std::mutex> qg(c.queue->m);
            room = c.queue->free_room();
        }
        // Too little room gets no answer; a sender waiting in SComm_Send keeps repeating the
        // question.
        if (want <= room)
            SComm_SendReady(port.index, source, 1);
        break;
    }
    case 3:
        c.status = 0;
        c.ready = 1;
        c.queue->reset();
        break;
    default: break;
    }
}

void reader_thread(void* arg, const std::atomic<bool>* stop)
{
    Port& p = *static_cast<Port*>(arg);
    uint8_t buf[ring_size];
    while (!*stop) {
        int n = p.device->get(buf, sizeof buf);
        if (n <= 0) {
            sched_yield();
            continue;
        }
        int done = 0;
        while (done < n && !*stop) {
            std::unique_lock<std::mutex> lk(p.ring_lock);
            // The limit of 100 ms lets the loop see stop even if the ring stays full. Until then
            // bytes are held back, not dropped.
            p.ring_room.wait_for(lk, std::chrono::milliseconds(100),
                                 [&] { return p.ring_count < ring_size; });
            while (done < n && p.ring_count < ring_size) {
                p.ring[p.ring_wr] = buf[done++];
                p.ring_wr = (p.ring_wr + 1) % ring_size;
                ++p.ring_count;
            }
            p.ring_data.notify_all();
        }
    }
}

// Takes bytes off the ring and runs them through four states: hunt for 01, marker for the 02 after
// it, frame for content, escape for the byte after a 01 inside a frame. The state outlives a
// chunk, so frames may be split anywhere.
void deframer_thread(void* arg, const std::atomic<bool>* stop)
{
    Port& p = *static_cast<Port*>(arg);
    enum { hunt, marker, frame, escape } state = hunt;
    std::vector<uint8_t> content;
    content.reserve(max_content);
    uint8_t chunk[64];
    while (!*stop) {
        int n = 0;
        {
            std::unique_lock<std::mutex> lk(p.ring_lock);
            if (!p.ring_data.wait_for(lk, std::chrono::milliseconds(100), [&] { return p.ring_count > 0; }))
                continue;
            // Copies out at most 64 bytes and then lets go of the ring, so the reader can refill
            // it while on_frame is busy or waiting.
            while (n < 64 && p.ring_count > 0) {
                chunk[n++] = p.ring[p.ring_rd];
                p.ring_rd = (p.ring_rd + 1) % ring_size;
                --p.ring_count;
            }
            p.ring_room.notify_all();
        }
        for (int i = 0; i < n; ++i) {
            // Content longer than the largest frame means the end marker was missed; the content
            // is dropped and this same byte is looked at again as a possible start.
            if (static_cast<int>(content.size()) > max_content) {
                content.clear();
                state = hunt;
            }
            uint8_t b = chunk[i];
            switch (state) {
            case hunt:
                if (b == 0x01) {
                    content.clear();
                    state = marker;
                }
                break;
            case marker: state = b == 0x02 ? frame : hunt; break;
            case frame:
                if (b == 0x01)
                    state = escape;
                else
                    content.push_back(b);
                break;
            case escape:
                if (b == 0x03) {
                    on_frame(p, content.data(), static_cast<int>(content.size()));
                    state = hunt;
                } else if (b == 0x01) {
                    // A doubled 01 stands for one content byte 01, undoing what write_frame did.
                    content.push_back(0x01);
                    state = frame;
                } else {
                    state = hunt;  // broken frame: dropped
                }
                break;
            }
        }
    }
}

// The caller must hold the table lock. Null for a handle out of range or a free slot.
Channel* channel_of(int handle)
{
    if (handle < 0 || handle >= max_channels)
        return nullptr;
    Channel& c = link().channels[handle];
    return c.slot >= 0 ? &c : nullptr;
}

}  // namespace

void link_log(const char* format, ...)
{
    // Room for 256 characters and the terminator; vsnprintf cuts longer messages.
    char buf[257];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    std::fputs(buf, stdout);
    std::fflush(stdout);
}

int SComm_OpenPort(const char* device)
{
    if (!device)
        return scomm_err_port;
    Link& l = link();
    std::lock_guard<std::mutex> g(l.table_lock);
    std::string name = device;
    lower_case_in_place(name.data());
    // SComm_OpenChannel lower-cases and cuts names in the same way, so both find the same port.
    if (name.size() > 31)
        name.resize(31);
    for (auto& p : l.ports)
        if (p && p->name == name)
            return 0;
    int index = -1;
    // Places are given out from the top, so the first port gets index 3.
    for (int i = max_ports - 1; i >= 0; --i)
        if (!l.ports[i]) {
            index = i;
            break;
        }
    if (index < 0)
        return scomm_err_port;
    auto port = std::make_unique<Port>();
    port->name = name;
    port->index = index;
    bool fits = true;
    if (name.compare(0, 7, "qnvcard") == 0)
        port->device = std::make_unique<WinBcxDev>(name);
    else if (name.compare(0, 3, "com") == 0)
        port->device = std::make_unique<Device>(name);
    else
        fits = false;
    l.port_ptrs[index] = port.get();  // before its threads answer on it
    if (port->device && port->device->isOpen()) {
        port->device->getDevCtlBlk(&port->dcb);
        // The line settings are fixed at 115200 baud, 8 data bits (3 stands for 8 minus 5), no
        // parity and one stop bit.
        port->dcb.dataBits = 3, port->dcb.parity = 0, port->dcb.twoStopBits = 0, port->dcb.enable = 1;
        port->dcb.baud = 115200;
        port->device->setDevCtlBlk(&port->dcb);
        port->reader = link_thread_start(reader_thread, port.get());
        port->deframer = link_thread_start(deframer_thread, port.get());
    }
    l.ports[index] = std::move(port);
    l.initialised = true;
    return fits ? 0 : scomm_err_port;
}

// Gives out the lowest free slot as the handle. The local number has to be unused on every port,
// and only 0 to 127 can be addressed, as the frame header has 7 bits for it.
int SComm_OpenChannel(const char* device, int local)
{
    Link& l = link();
    if (!l.initialised)
        return scomm_err_not_initialised;
    std::lock_guard<std::mutex> g(l.table_lock);
    std::string name = device ? device : "";
    lower_case_in_place(name.data());
    if (name.size() > 31)
        name.resize(31);
    int port = -1;
    for (int i = 0; i < max_ports; ++i)
        if (l.ports[i] && l.ports[i]->name == name)
            port = i;
    if (port < 0)
        return scomm_err_no_port;
    if (find_local(local) >= 0)
        return scomm_err_local_used;
    for (int i = 0; i < max_channels; ++i) {
        Channel& c = l.channels[i];
        if (c.slot >= 0)
            continue;
        c.slot = i;
        c.port = port;
        c.local = local;
        c.status = 0;
        c.ready = 1;
        c.queue = std::make_shared<ChannelQueue>();
        return i;
    }
    return scomm_err_handle;
}

// Closing a channel that is already closed does no more than repeat this. The slot is free at
// once, so the next open may return the same handle.
int SComm_CloseChannel(int handle)
{
    if (handle < 0 || handle >= max_channels)
        return scomm_err_handle;
    Link& l = link();
    std::lock_guard<std::mutex> g(l.table_lock);
    Channel& c = l.channels[handle];
    c.slot = c.port = c.local = -1;
    c.ready = 0;
    c.queue.reset();  // a delivery still holding it finishes into it
    return 0;
}

int SComm_PortOf(int handle)
{
    std::lock_guard<std::mutex> g(link().table_lock);
    Channel* c = channel_of(handle);
    return c ? c->port : -1;
}

// Sends one data frame and returns the payload length when it was written in full. If the other
// end has said it is not ready, this first asks for space and waits; without a go-ahead in time it
// returns 0 and sends nothing.
int SComm_Send(int handle, int destination, const uint8_t* payload, int length, int timeout_s)
{
    Link& l = link();
    int port_index, local;
    Channel* c;
    {
        std::lock_guard<std::mutex> g(l.table_lock);
        c = channel_of(handle);
        if (!c)
            return scomm_err_handle;
        port_index = c->port;
        local = c->local;
    }
    if (length < 0 || length > scomm_max_payload || (length > 0 && !payload))
        return scomm_err_length;
    if (c->ready == 0) {
        if (timeout_s == 0)
            return 0;
        const auto deadline = Clock::now() + std::chrono::seconds(timeout_s);
        // Sent in the name of this channel, so the answer comes back to it and on_frame sets
        // ready, on the deframer thread, while this loop polls every millisecond.
        SComm_QuerySpace(port_index, local, destination, static_cast<uint32_t>(length));
        while (c->ready == 0 && Clock::now() < deadline) {
            usleep(1000);
            SComm_QuerySpace(port_index, local, destination, static_cast<uint32_t>(length));
        }
        if (c->ready == 0)
            return 0;
    }
    Port* port = port_at(port_index);
    if (!port || !port->device || !port->device->isOpen())
        return 0;
    // Same layout as in send_control with kind 0: local 5 to destination 3 gives 643 << 2 =
    // 0x0A0C.
    uint16_t header = static_cast<uint16_t>(((local & 0x7F) << 7 | (destination & 0x7F)) << 2);
    uint8_t h[2] = {static_cast<uint8_t>(header), static_cast<uint8_t>(header >> 8)};
    uint16_t crc = crc16_update(crc16_update(0, h[0]), h[1]);
    for (int i = 0; i < length; ++i)
        crc = crc16_update(crc, payload[i]);
    uint8_t cr[2] = {static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8)};
    Span spans[3] = {{h, 2}, {payload, length}, {cr, 2}};
    int written = write_frame(*port, spans, 3);
    // The count covers 2 bytes of header and 2 of CRC besides the payload: 100 payload bytes make
    // 104, and 104 - 4 is returned.
    if (written < length + 4)
        link_log("SComm_Send: Error writing %d bytes to comm device, wrote %d bytes\n", length + 4, written);
    return written - 4;
}

int SComm_Receive(int handle, uint8_t* buffer, int length, int timeout_s)
{
    return SComm_Control(handle, 4, 1, buffer, length, timeout_s);
}

// Copies the queue pointer under the table lock and works without it, so a blocking read or write
// does not keep the deframers from looking up channels.
int SComm_Control(int handle, int op, int value, uint8_t* buffer, int length, int timeout_s)
{
    Link& l = link();
    std::shared_ptr<ChannelQueue> q;
    Channel* c;
    {
        std::lock_guard<std::mutex> g(l.table_lock);
        c = channel_of(handle);
        if (!c)
            return scomm_err_handle;
        q = c->queue;
    }
    switch (op) {
    // Puts the bytes into this channel's own receive queue; nothing goes to the device.
    case 3: return value == 1 && buffer && length > 0 ? q->put(buffer, length, timeout_s) : 0;
    case 4: return value == 1 && length > 0 ? q->get(buffer, length, timeout_s) : 0;
    case 5: {
        std::lock_guard<std::mutex> g(q->m);
        return value == 1 ? q->count : 0;
    }
    case 6: c->status = value; return 0;
    // Reads and clears in one step, so a status that arrives in between is not lost.
    case 7: return c->status.exchange(0);
    case 8: c->ready = value; return 0;
    case 9: return c->ready;
    case 10: {
        std::lock_guard<std::mutex> g(q->m);
        return value == 1 ? q->free_room() : 0;
    }
    case 11:
        c->status = 0;
        c->ready = 1;
        q->reset();
        return 0;
    default: return scomm_err_port;
    }
}

// Discards input until none has come for quiet_ms or limit_ms is over, and returns the number of
// bytes dropped. The limit is checked between waits: with 200 and 1000, a wait begun at 990 ms may
// run until 1190 ms.
int SComm_Drain(int handle, int quiet_ms, int limit_ms)
{
    std::shared_ptr<ChannelQueue> q;
    {
        std::lock_guard<std::mutex> g(link().table_lock);
        Channel* c = channel_of(handle);
        if (!c)
            return scomm_err_handle;
        q = c->queue;
    }
    const auto limit = Clock::now() + std::chrono::milliseconds(limit_ms);
    int dropped = 0;
    std::unique_lock<std::mutex> lk(q->m);
    for (;;) {
        dropped += q->take_locked(nullptr, q->count);
        // A delivery waiting for room can go on now; its bytes are dropped in the next round.
        q->not_full.notify_all();
        if (Clock::now() >= limit)
            break;
        if (!q->not_empty.wait_for(lk, std::chrono::milliseconds(quiet_ms), [&] { return q->count > 0; }))
            break;
    }
    return dropped;
}

void SComm_SendControl(int port, int source, int destination, const uint8_t payload[8])
{
    send_control(port, source, destination, payload);
}

// The first byte is 1 for each control payload and the second is the code that on_frame switches
// on, here 0. One byte is left for the value, so it should fit in -128 to 127.
void SComm_SendStatus(int port, int destination, int value)
{
    uint8_t p[8] = {1, 0, static_cast<uint8_t>(value), 0, 0, 0, 0, 0};
    send_control(port, scomm_status_channel, destination, p);
}

void SComm_SendReady(int port, int destination, int value)
{
    uint8_t p[8] = {1, 1, static_cast<uint8_t>(value), 0, 0, 0, 0, 0};
    send_control(port, scomm_status_channel, destination, p);
}

// Code 2. The length goes out as four bytes, low byte first; the receiving side here reads the
// lower two.
void SComm_QuerySpace(int port, int source, int destination, uint32_t n)
{
    uint8_t p[8] = {1,
                    2,
                    static_cast<uint8_t>(n),
                    static_cast<uint8_t>(n >> 8),
                    static_cast<uint8_t>(n >> 16),
                    static_cast<uint8_t>(n >> 24),
                    0,
                    0};
    send_control(port, source, destination, p);
}

void SComm_Shutdown()
{
    link().shutdown();
}

}  // namespace dbglink
