// The card's side of the channels' shared-memory protocol as the board
// driver reads it: the harness is the card (a machine of its own under the
// driver, whose shared window and doorbell the input writes), and each
// input is a script of the card's writes (queue state words, buffer bytes,
// the chip's and the host's waiting masks, the cookie), its interrupts,
// and the host's reads, writes and cancels on the four channels. The
// driver is loaded afresh for each input, and unloaded at its end.
//
// Whatever the card writes, the driver touches only the shared area (the
// state words, the masks, the cookie and the buffers) and the doorbell;
// it reads from the buffers of the card's queues alone, into the read
// that waits on that channel, each byte of a piece once, in order, and no
// more than the piece's state word announced (at most a buffer's 128
// bytes); it writes into the buffers of the host's queues alone. Every read and write ends
// exactly once (the unload ends what is left); a read reports as many
// bytes as it was given, in order, never more than it asked for; a write
// goes in consecutive pieces of at most 128 bytes, each announced by its
// state word (the more bit on all but the last), and a write that
// succeeds went out whole, each byte once.
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "driver/card_model.h"
#include "driver/driver.h"
#include "driver/event_log.h"
#include "driver/hal.h"
#include "driver/settings.h"
#include "fuzz/byte_script.h"
#include "fuzz/harness.h"

namespace {

constexpr uint32_t mapped = 0x2000;  // the mapped part of the shared window
constexpr uint32_t area_start = mapped - qnvdrv::area_buffers;
constexpr uint32_t control = mapped - qnvdrv::area_control;
constexpr uint32_t piece_size = 128;
constexpr uint32_t more_bit = 0x80000000u;
constexpr uint64_t register_address = 0xF0000000ull, shared_address = 0x80000000ull;

uint32_t buffer_of(int q)
{
    return area_start + piece_size * uint32_t(q);
}

// What the driver did to the card, in order.
struct Event {
    enum Kind { piece_in, piece_out, state_word } kind;
    int queue;
    uint32_t value;        // piece: its length; state word: the value written
    const uint8_t* where;  // piece: the request's bytes it came from or went to
};

// One read or write of the host.
struct Tracked {
    bool write = false;
    uint32_t channel = 0, length = 0;
    std::shared_ptr<qnvdrv::Request> request;
    int completions = 0;
    uint32_t status = 0, information = 0;
};

std::mutex m;  // the card's memory and everything recorded
std::condition_variable acked;
uint8_t shared[mapped];
uint32_t doorbell = 0;
std::vector<Event> events;
std::vector<Tracked> tracked;
// Per queue: the state word the driver last read, and of the card's piece
// in the buffer, what it announced and what the driver has taken of it.
uint32_t seen_word[8], announced[8], taken[8];

uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void put_le32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// The queue whose buffer holds [o, o + n), or -1.
int buffer_queue(uint32_t o, uint32_t n)
{
    if (o < area_start || o >= control)
        return -1;
    const int q = int((o - area_start) / piece_size);
    return n <= buffer_of(q) + piece_size - o ? q : -1;
}

class Shared_window : public qnvdrv::Window {
public:
    uint32_t length() const override { return mapped; }
    uint8_t read8(uint32_t o) override
    {
        std::lock_guard<std::mutex> hold(m);
        // The two waiting masks.
        if (o < control + 32 || o >= control + 40)
            fuzz::fail("the driver read byte %u of the window", o);
        return shared[o];
    }
    void write8(uint32_t o, uint8_t v) override
    {
        std::lock_guard<std::mutex> hold(m);
        // The host's waiting mask alone is the driver's to write.
        if (o < control + 32 || o >= control + 36)
            fuzz::fail("the driver wrote byte %u of the window", o);
        shared[o] = v;
    }
    uint32_t read32(uint32_t o) override
    {
        std::lock_guard<std::mutex> hold(m);
        if (o < control || o > control + 40 || (o - control) % 4)
            fuzz::fail("the driver read the word at %u of the window", o);
        if (o < control + 32)
            seen_word[(o - control) / 4] = le32(shared + o);
        return le32(shared + o);
    }
    void write32(uint32_t o, uint32_t v) override
    {
        std::lock_guard<std::mutex> hold(m);
        // The state words, and the cookie (eaten at a reset).
        if (o < control || o > control + 40 || (o - control) % 4 || (o >= control + 32 && o < control + 40))
            fuzz::fail("the driver wrote the word at %u of the window", o);
        put_le32(shared + o, v);
        if (o < control + 32) {
            const int q = int((o - control) / 4);
            events.push_back({Event::state_word, q, v, nullptr});
            if (v == 0)
                taken[q] = 0;  // the buffer is the card's again
        }
    }
    void read_bytes(uint32_t o, uint8_t* to, uint32_t n) override
    {
        std::lock_guard<std::mutex> hold(m);
        const int q = buffer_queue(o, n);
        if (q < 0 || q % 2)
            fuzz::fail("the driver read %u bytes at %u of the window, not in a buffer of the card's", n, o);
        // A piece is taken from its start, in order, each byte once, and
        // no further than the card's state word said when it was first read.
        if (taken[q] == 0)
            announced[q] = std::min(seen_word[q] & ~more_bit, piece_size);
        if (o != buffer_of(q) + taken[q] || n > announced[q] - taken[q])
            fuzz::fail(
                "the driver took %u bytes at offset %u of queue %d's piece of %u, of which %u were taken", n,
                o - buffer_of(q), q, announced[q], taken[q]);
        taken[q] += n;
        std::memcpy(to, shared + o, n);
        events.push_back({Event::piece_in, q, n, to});
    }
    void write_bytes(uint32_t o, const uint8_t* from, uint32_t n) override
    {
        std::lock_guard<std::mutex> hold(m);
        const int q = buffer_queue(o, n);
        if (q < 0 || q % 2 == 0 || o != buffer_of(q) || n == 0)
            fuzz::fail("the driver wrote %u bytes at %u of the window, not a piece in a buffer of the host's",
                       n, o);
        std::memcpy(shared + o, from, n);
        events.push_back({Event::piece_out, q, n, from});
    }
};

class Register_window : public qnvdrv::Window {
public:
    uint32_t length() const override { return 0x64; }
    uint8_t read8(uint32_t o) override { fuzz::fail("the driver read register byte %u", o); }
    void write8(uint32_t o, uint8_t) override { fuzz::fail("the driver wrote register byte %u", o); }
    uint32_t read32(uint32_t o) override
    {
        std::lock_guard<std::mutex> hold(m);
        if (o != qnvdrv::doorbell_offset)
            fuzz::fail("the driver read register %u", o);
        return doorbell;
    }
    void write32(uint32_t o, uint32_t v) override
    {
        std::lock_guard<std::mutex> hold(m);
        if (o != qnvdrv::doorbell_offset)
            fuzz::fail("the driver wrote register %u", o);
        if (v & qnvdrv::doorbell_host) {
            doorbell &= ~qnvdrv::doorbell_host;
            acked.notify_all();
        }
    }
    void read_bytes(uint32_t o, uint8_t*, uint32_t) override
    {
        fuzz::fail("the driver read registers at %u", o);
    }
    void write_bytes(uint32_t o, const uint8_t*, uint32_t) override
    {
        fuzz::fail("the driver wrote registers at %u", o);
    }
};

// One card in bus 0, slot 3.
class Card_machine : public qnvdrv::Hal {
public:
    Card_machine() : irq(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
    {
        if (irq < 0)
            fuzz::fail("no eventfd");
        put_le32(config, uint32_t(qnvdrv::card_vendor_id) | uint32_t(qnvdrv::card_device_id) << 16);
        put_le32(config + 0x04, 6);
        put_le32(config + 0x10, uint32_t(register_address));
        put_le32(config + 0x18, uint32_t(shared_address));
        config[0x3C] = 16;
        config[0x3D] = 1;
    }
    ~Card_machine() override { ::close(irq); }
    uint32_t get_bus_data(uint32_t bus, uint32_t slot, uint8_t* buf, uint32_t len) override
    {
        if (bus > 0 || slot > 31 || len == 0)
            return 0;
        if (slot != 3) {
            std::memset(buf, 0xFF, len);
            return len < 2 ? len : 2;
        }
        const uint32_t n = len < 256 ? len : 256;
        std::memcpy(buf, config, n);
        return n;
    }
    uint32_t set_bus_data(uint32_t, uint32_t slot, const uint8_t*, uint32_t len) override
    {
        return slot == 3 ? len : 0;
    }
    uint32_t set_bus_data_by_offset(uint32_t, uint32_t slot, const uint8_t*, uint32_t, uint32_t len) override
    {
        return slot == 3 ? len : 0;
    }
    uint32_t assign_slot_resources(uint32_t, uint32_t, std::vector<qnvdrv::Resource>& out) override
    {
        out.clear();
        qnvdrv::Resource r;
        r.kind = qnvdrv::Resource::memory;
        r.start = register_address;
        r.length = 0x1000;
        out.push_back(r);
        r.start = shared_address;
        r.length = mapped + qnvdrv::window_reserve;
        out.push_back(r);
        qnvdrv::Resource i;
        i.kind = qnvdrv::Resource::interrupt;
        i.vector = i.level = 16;
        i.affinity = 1;
        out.push_back(i);
        return 0;
    }
    std::unique_ptr<qnvdrv::Window> map(uint64_t address, uint32_t length) override
    {
        if (address == register_address && length <= 0x64)
            return std::make_unique<Register_window>();
        if (address == shared_address && length == mapped)
            return std::make_unique<Shared_window>();
        fuzz::fail("the driver mapped %u bytes at %llx", length, static_cast<unsigned long long>(address));
    }
    int connect_interrupt(uint32_t vector) override { return vector == 16 ? irq : -1; }
    void disconnect_interrupt(uint32_t) override {}
    void release_resources() override {}

    const int irq;
    uint8_t config[256] = {};
};

class No_log : public qnvdrv::Event_log {
public:
    void write(const qnvdrv::Log_entry&) override {}
};

// The card's first state: empty queues, the chip waiting for the host on
// the host's queues, the cookie.
void boot_card()
{
    std::lock_guard<std::mutex> hold(m);
    std::memset(shared, 0, sizeof shared);
    shared[control + 36] = 0xAA;
    put_le32(shared + control + 40, qnvdrv::cookie_ready);
    doorbell = 0;
    for (int q = 0; q < 8; ++q)
        seen_word[q] = announced[q] = taken[q] = 0;
    events.clear();
    tracked.clear();
    tracked.reserve(4096);
}

// The request of the bytes at p, and the offset of p in them.
const Tracked* owner(const uint8_t* p, bool write, uint32_t& offset)
{
    for (const Tracked& t : tracked) {
        if (t.write != write || !t.request)
            continue;
        const uint8_t* b = t.request->buffer.data();
        if (p >= b && p < b + t.length) {
            offset = uint32_t(p - b);
            return &t;
        }
    }
    return nullptr;
}

void check_events()
{
    std::vector<uint32_t> done(tracked.size(), 0);  // bytes of each request moved so far
    // The piece whose state word comes next, per queue.
    struct Pending {
        bool waiting = false;
        uint32_t word = 0;
    } pending[8];
    for (const Event& e : events) {
        if (e.kind == Event::state_word) {
            Pending& p = pending[e.queue];
            if (p.waiting && e.value != p.word)
                fuzz::fail("queue %d's piece was announced as %08X, not %08X", e.queue, e.value, p.word);
            p.waiting = false;
            continue;
        }
        const bool write = e.kind == Event::piece_out;
        uint32_t offset = 0;
        const Tracked* t = owner(e.where, write, offset);
        if (!t)
            fuzz::fail("a piece of queue %d %s no request's bytes", e.queue,
                       write ? "came from" : "went into");
        const size_t i = size_t(t - tracked.data());
        if (int(2 * t->channel + (write ? 1 : 0)) != e.queue)
            fuzz::fail("a piece of channel %u's %s went through queue %d", t->channel,
                       write ? "write" : "read", e.queue);
        if (e.value > piece_size || e.value > t->length - offset)
            fuzz::fail("a piece of %u bytes at offset %u of a request of %u", e.value, offset, t->length);
        if (offset != done[i])
            fuzz::fail("a piece at offset %u of a %s whose bytes up to %u had moved", offset,
                       write ? "write" : "read", done[i]);
        done[i] += e.value;
        if (write) {
            if (pending[e.queue].waiting)
                fuzz::fail("queue %d's piece was overwritten before it was announced", e.queue);
            pending[e.queue] = {true, e.value | (done[i] < t->length ? more_bit : 0)};
        }
    }
    for (size_t i = 0; i < tracked.size(); ++i) {
        const Tracked& t = tracked[i];
        if (std::getenv("KIT_FUZZ_VERBOSE"))
            std::fprintf(stderr, "%s of %u on channel %u: status %08X, %u reported, %u moved\n",
                         t.write ? "write" : "read", t.length, t.channel, t.status, t.information, done[i]);
        if (t.completions != 1)
            fuzz::fail("a %s of %u bytes ended %d times", t.write ? "write" : "read", t.length,
                       t.completions);
        if (t.information > t.length)
            fuzz::fail("a read of %u bytes reported %u", t.length, t.information);
        if (!t.write && (t.status == qnvdrv::status_success || t.status == qnvdrv::status_buffer_overflow) &&
            t.information != done[i])
            fuzz::fail("a read reported %u bytes and was given %u", t.information, done[i]);
        if (t.write && t.status == qnvdrv::status_success &&
            (done[i] != t.length || t.information != t.length))
            fuzz::fail("a write of %u bytes succeeded with %u sent (reported %u)", t.length, done[i],
                       t.information);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("card_channels");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    boot_card();
    Card_machine machine;
    qnvdrv::Settings settings{""};
    No_log log;
    qnvdrv::Driver_options o;
    o.hal = &machine;
    o.settings = &settings;
    o.log = &log;
    o.owner_uid = getuid();
    uint32_t status = 0;
    auto driver = qnvdrv::Driver::load(o, &status);
    if (!driver)
        fuzz::fail("the driver did not start: 0x%08X", status);
    std::shared_ptr<qnvdrv::File> files[4];
    const qnvdrv::Client me{int32_t(getpid()), uint32_t(getuid())};
    for (int c = 0; c < 4; ++c) {
        const std::string name = "QNVCARD0" + std::to_string(c);
        if (driver->open(name, QNVCARD_READ | QNVCARD_WRITE, me, files[c]) != qnvdrv::status_success)
            fuzz::fail("channel %d does not open", c);
    }
    fuzz::Byte_script s(data, size);
    uint8_t pattern = 0;
    while (!s.empty()) {
        const uint8_t op = s.byte();
        switch (op % 9) {
        case 0: {  // a state word of the card's
            const int q = s.byte() & 7;
            const uint32_t v = s.u32();
            std::lock_guard<std::mutex> hold(m);
            put_le32(shared + control + 4 * q, v);
            break;
        }
        case 1: {  // bytes into a buffer
            const int q = s.byte() & 7;
            const uint32_t n = s.byte() % (piece_size + 1);
            std::lock_guard<std::mutex> hold(m);
            for (uint32_t i = 0; i < n; ++i)
                shared[buffer_of(q) + i] = s.byte();
            break;
        }
        case 2:
        case 3: {  // the chip's waiting mask, or the host's scribbled on
            const uint32_t v = s.u32();
            std::lock_guard<std::mutex> hold(m);
            put_le32(shared + control + (op % 9 == 2 ? 36 : 32), v);
            break;
        }
        case 4: {  // the cookie
            const uint8_t k = s.byte();
            const uint32_t v = k % 4 == 0   ? qnvdrv::cookie_ready
                               : k % 4 == 1 ? 0
                               : k % 4 == 2 ? 0xFFFFFFFFu
                                            : s.u32();
            std::lock_guard<std::mutex> hold(m);
            put_le32(shared + control + 40, v);
            break;
        }
        case 5:
        case 6: {  // a read or a write of the host's
            const bool write = op % 9 == 6;
            const uint32_t c = s.byte() & 3;
            const uint32_t n = s.u16() % 700;
            size_t i;
            {
                std::lock_guard<std::mutex> hold(m);
                if (tracked.size() == tracked.capacity())
                    break;
                i = tracked.size();
                tracked.push_back({write, c, n, nullptr, 0, 0, 0});
            }
            auto done = [i](qnvdrv::Request& r) {
                std::lock_guard<std::mutex> hold(m);
                ++tracked[i].completions;
                tracked[i].status = r.status;
                tracked[i].information = r.information;
            };
            std::shared_ptr<qnvdrv::Request> r;
            if (write) {
                std::vector<uint8_t> bytes(n);
                for (uint8_t& b : bytes)
                    b = pattern++;
                r = driver->write(files[c], std::move(bytes), done);
            } else {
                r = driver->read(files[c], n, done);
            }
            std::lock_guard<std::mutex> hold(m);
            tracked[i].request = r;
            break;
        }
        case 7: {  // the card's interrupt: the driver takes it
            std::unique_lock<std::mutex> hold(m);
            doorbell |= qnvdrv::doorbell_host;
            const uint64_t one = 1;
            if (::write(machine.irq, &one, sizeof one) != sizeof one)
                fuzz::fail("the interrupt was not raised");
            if (!acked.wait_for(hold, std::chrono::seconds(60),
                                [] { return !(doorbell & qnvdrv::doorbell_host); }))
                fuzz::fail("the driver does not take the card's interrupt");
            uint64_t v;
            (void)!::read(machine.irq, &v, sizeof v);
            break;
        }
        default: {  // the host cancels one of its requests
            const uint8_t k = s.byte();
            std::shared_ptr<qnvdrv::Request> r;
            {
                std::lock_guard<std::mutex> hold(m);
                if (!tracked.empty())
                    r = tracked[k % tracked.size()].request;
            }
            if (r)
                driver->cancel(r);
            break;
        }
        }
    }
    for (auto& f : files) {
        driver->cleanup(f);
        driver->close(f);
    }
    driver.reset();
    std::lock_guard<std::mutex> hold(m);
    check_events();
    return 0;
}
