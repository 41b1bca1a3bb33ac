/*
 * Carries four-word messages between host code and the microengine threads through SRAM mailboxes.
 * An outgoing message waits in a ring until the transmitter looks up its thread and runs an
 * exchange: mailbox A is written, the thread is signalled, and the exchange waits on a semaphore.
 * An incoming one starts as an IREG bit, which wakes the dispatcher and then the receiver of that
 * thread, whose handler either releases that semaphore or passes the message to the routing code.
 * The driver is shared through a counted pointer under a lock, and FDriver_Init has to run before
 * messages can be queued or delivered.
 */
#include "variants/msg_driver.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>

#include "chip/fast_access.h"
#include "kernel/sim/schedule.h"
#include "variants/amba_io.h"
#include "variants/eng_access.h"
#include "variants/harness_threads.h"
#include "variants/msglib.h"

namespace msg_driver {
namespace {

// Mailboxes are numbered in 32-bit words, the bus takes byte addresses: word 2 of thread 5's
// mailbox A is 100 + 20 + 2 = 122, so its address is 0x10000000 + 488 = 0x100001E8.
constexpr uint32_t SRAM_WINDOW = 0x10000000;
constexpr uint32_t FBI_CSR_BASE = 0xB0040000;
constexpr uint32_t THREAD_BITS = 0x00FFFFFF;

const char* target()
{
    return get_target_chip_name();
}

// A mailbox of one thread: its four words, and the host's copy of what it
// last wrote.
class Mailbox {
public:
    Mailbox(uint32_t base, int thread) : base_(base), thread_(thread) {}
    void write(int k, uint32_t v)
    {
        copy_[k] = v;
        amba_io::amba_io_write(target(), SRAM_WINDOW + 4 * mailbox_word(base_, thread_, k), v);
    }
    uint32_t read(int k)
    {
        uint32_t v = 0;
        amba_io::amba_io_read(target(), SRAM_WINDOW + 4 * mailbox_word(base_, thread_, k), &v);
        return v;
    }

private:
    uint32_t base_;
    int thread_;
    uint32_t copy_[4] = {};
};

class Driver;
class MsgDisp;

class MsgHandler {
public:
    virtual ~MsgHandler() = default;
    virtual void handle(MsgDisp& d) = 0;
    virtual const char* name() const = 0;
    void identify() const { harness::print(":-) I am %s Message\n", name()); }
};

class OneWayRequest : public MsgHandler {
public:
    void handle(MsgDisp& d) override;
    const char* name() const override { return "OneWayRequest"; }
};
class MessageAck : public MsgHandler {
public:
    void handle(MsgDisp& d) override;
    const char* name() const override { return "MessageAck"; }
};
class TwoWayRequest : public MsgHandler {
public:
    void handle(MsgDisp& d) override;
    const char* name() const override { return "TwoWayRequest"; }
};
class MessageReply : public MsgHandler {
public:
    void handle(MsgDisp& d) override;
    const char* name() const override { return "MessageReply"; }
};

struct Gate {
    platform::Semaphore semaphore{0, 10};
    std::atomic<int> waiters{0};
};

// The engine-state block: the gates of the six engines and the IREG word.
struct Engines {
    std::atomic<int> open[6] = {1, 1, 1, 1, 1, 1};
    std::atomic<uint32_t> ireg{0};
    Gate gates[6];
};

// The host's end of the link to one microengine thread. The engine block belongs to the Driver,
// which declares it before these objects, so it outlives the reference held here.
class MsgDisp {
public:
    // Thread numbers pack engine and context: thread 13 is context 13 & 3 = 1 of engine 13 >> 2 =
    // 3. Both mailboxes are zeroed here, before the receivers start.
    MsgDisp(int thread, Engines& engines)
        : thread_(thread), context_(thread & 3), engine_(thread >> 2), a_(MAILBOX_A, thread),
          b_(MAILBOX_B, thread), engines_(engines)
    {
        for (int k = 0; k < 4; ++k)
            a_.write(k, 0);
        for (int k = 0; k < 4; ++k)
            b_.write(k, 0);
        handlers_[libd::ONE_WAY_REQUEST] = std::make_unique<OneWayRequest>();
        handlers_[libd::ACKNOWLEDGEMENT] = std::make_unique<MessageAck>();
        handlers_[libd::TWO_WAY_REQUEST] = std::make_unique<TwoWayRequest>();
        handlers_[libd::REPLY] = std::make_unique<MessageReply>();
    }

    int deliver(uint32_t* m, int route_reply);
    void received()
    {
        harness::print("MESSAGE CAME FROM Ucode !!!!!!!!!!!!!!!!!!!!!!\n");
        const uint32_t w0 = b_.read(0);
        handlers_[libd::kind_of(w0)]->handle(*this);
    }

    int thread() const { return thread_; }
    Mailbox& a() { return a_; }
    Mailbox& b() { return b_; }
    platform::Semaphore& reply() { return reply_; }
    platform::Semaphore& ack() { return ack_; }
    // Mailbox A written and the thread signalled, through the engine's gate.
    bool write_and_signal(const uint32_t* m);

private:
    bool pass_gate();
    void signal();
    bool answered(platform::Semaphore& s, const char* what);

    int thread_, context_, engine_;
    Mailbox a_, b_;
    Engines& engines_;
    // Lets one signal write through at a time: a receiver sending an acknowledgement does not hold
    // lock_ and can meet a running exchange here.
    platform::Semaphore signalling_{1, 10};
    platform::Semaphore reply_{0, 10};
    platform::Semaphore ack_{0, 10};
    // Held for a whole exchange, so one message at a time waits for an answer of this thread.
    platform::Semaphore lock_{1, 10};
    std::unique_ptr<MsgHandler> handlers_[4];
};

// A ring of 20 entries of four words: at most 19 wait.
class Tx_queue {
public:
    int put(const uint32_t* m)
    {
        for (;;) {
            {
                std::lock_guard<std::mutex> hold(lock_);
                // One place stays empty to tell full from empty: with read_ 0 and write_ 19, (19 +
                // 1) % 20 is 0, so the ring is full at 19 entries.
                if ((write_ + 1) % TX_ENTRIES != read_) {
                    std::memcpy(ring_[write_], m, 16);
                    write_ = (write_ + 1) % TX_ENTRIES;
                    not_empty_.release();
                    return 0;
                }
                // Set under the lock, so the next get() sees it and releases not_full_. The wait
                // comes after the lock is dropped, or get() could not make room.
                full_ = true;
            }
            if (harness::wait(not_full_, harness::answer_limit_ms()) != harness::WAIT_TAKEN) {
                harness::error("Message driver: the transmit queue stayed full for %u ms; a message was "
                               "dropped.\n",
                               harness::answer_limit_ms());
                return -1;
            }
        }
    }
    bool get(uint32_t* m)
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (read_ == write_)
            return false;
        std::memcpy(m, ring_[read_], 16);
        read_ = (read_ + 1) % TX_ENTRIES;
        if (full_) {
            full_ = false;
            not_full_.release();
        }
        return true;
    }
    int count()
    {
        std::lock_guard<std::mutex> hold(lock_);
        // The added TX_ENTRIES keeps the difference positive after a wrap: write_ 2 and read_ 18
        // give (2 - 18 + 20) % 20 = 4.
        return (write_ - read_ + TX_ENTRIES) % TX_ENTRIES;
    }
    platform::Semaphore& not_empty() { return not_empty_; }

private:
    std::mutex lock_;
    uint32_t ring_[TX_ENTRIES][4] = {};
    int write_ = 0;
    int read_ = 0;
    bool full_ = false;
    // Counts the entries (the ring never holds more than the maximum).
    platform::Semaphore not_empty_{0, TX_ENTRIES};
    platform::Semaphore not_full_{0, 10};
};

class Driver {
public:
    Driver();
    ~Driver();
    Engines engines;
    Tx_queue tx;
    std::unique_ptr<MsgDisp> disp[THREADS];
    std::unique_ptr<platform::Semaphore> thread_sems[THREADS];
    platform::Semaphore dispatch{0, 10};
    std::atomic<bool> alive{false};
    std::atomic<bool> hold_transmit{false};

private:
    void dispatcher();
    void transmitter();
    void receiver(int u);
    harness::Thread* dispatcher_ = nullptr;
    harness::Thread* transmitter_ = nullptr;
    harness::Thread* receivers_[THREADS] = {};
};

std::mutex driver_lock;
std::shared_ptr<Driver> current;

// Hands out a counted copy, so a driver replaced or stopped meanwhile lives until the caller is
// done with it.
std::shared_ptr<Driver> the_driver()
{
    std::lock_guard<std::mutex> hold(driver_lock);
    return current;
}

// Slot 0 of the IREG handlers: a thread raised its bit.
void wake_dispatcher(void* user)
{
    // Just counts the event; the bus accesses are left to the dispatcher thread.
    static_cast<Driver*>(user)->dispatch.release();
}

Driver::Driver()
{
    harness::print("####### Driver CTOR\n");
    alive.store(true);
    harness::print(" CTOR RxCnxtDispatcher IReg @ %u\n", amba_io::IREG_ADDRESS);
    // What wakes the dispatcher: the threads' IREG bits, through the link's
    // interrupt (the link opened when the chip has none yet).
    eng_access::ireg_install(0, THREAD_BITS, wake_dispatcher, this);
    eng_access::connect_dispatch();
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 4; ++j) {
            const int u = j + 4 * i;
            disp[u] = std::make_unique<MsgDisp>(u, engines);
            harness::print(" MsgDisp Th:%d, En:%d", j, i);
        }
    for (auto& s : thread_sems)
        s = std::make_unique<platform::Semaphore>(0, 10);
    // The workers start last because they use disp and thread_sems, which have to be complete by
    // then.
    dispatcher_ = harness::harness_thread_start(harness::PRIORITY_NORMAL, [this] { dispatcher(); });
    transmitter_ = harness::harness_thread_start(harness::PRIORITY_NORMAL, [this] { transmitter(); });
    for (int u = 0; u < THREADS; ++u)
        receivers_[u] = harness::harness_thread_start(harness::PRIORITY_NORMAL, [this, u] { receiver(u); });
    harness::print("Driver CTOR ok\n");
}

Driver::~Driver()
{
    alive.store(false);
    // The handler goes before the threads are stopped, as it holds a raw pointer to this object.
    eng_access::ireg_install(0, 0, nullptr, nullptr);
    harness::harness_thread_stop(dispatcher_);
    harness::harness_thread_stop(transmitter_);
    for (harness::Thread* t : receivers_)
        harness::harness_thread_stop(t);
}

void Driver::dispatcher()
{
    while (harness::wait_for_work(dispatch) == harness::WAIT_TAKEN) {
        if (!alive.load())
            continue;
        uint32_t v = 0;
        if (!amba_io::amba_io_read(target(), amba_io::IREG_ADDRESS, &v))
            continue;
        engines.ireg.store(v);
        const uint32_t bits = v & THREAD_BITS;
        if (!bits)
            continue;
        // A 1 clears an IREG bit: the thread bits seen, and only those (the
        // routing bits 28-31 are written back as they are).
        amba_io::amba_io_write(target(), amba_io::IREG_ADDRESS, bits | (v & 0xF0000000u));
        // The bits were cleared before the receivers wake. Clearing later could wipe a bit that
        // the thread raised again after a quick answer, and that message would go unnoticed. Bits
        // 0x21 wake threads 0 and 5.
        for (int u = 0; u < THREADS; ++u)
            if (bits >> u & 1)
                thread_sems[u]->release();
    }
}

void Driver::transmitter()
{
    while (harness::wait_for_work(tx.not_empty()) == harness::WAIT_TAKEN) {
        // The semaphore's count is already taken here but the message is still in the ring, so
        // queued() counts it while it is held.
        while (hold_transmit.load() && !harness::stop_requested())
            harness::sleep_ms(1);
        uint32_t m[libd::MESSAGE_WORDS] = {};
        if (!alive.load() || !tx.get(m))
            continue;
        const int thread = libd::LibD_RouteValue(libd::destination_of(m[0]));
        if (thread < 0 || thread >= THREADS)
            continue;
        // A two-way request's reply is read back and routed.
        const bool two_way = libd::kind_of(m[0]) == libd::TWO_WAY_REQUEST;
        disp[thread]->deliver(m, two_way ? 1 : 0);
    }
}

void Driver::receiver(int u)
{
    while (harness::wait_for_work(*thread_sems[u]) == harness::WAIT_TAKEN)
        if (alive.load())
            disp[u]->received();
}

}  // namespace

bool MsgDisp::pass_gate()
{
    if (engines_.open[engine_].load())
        return true;
    Gate& g = engines_.gates[engine_];
    ++g.waiters;
    const int r = harness::wait(g.semaphore, harness::answer_limit_ms());
    --g.waiters;
    if (r == harness::WAIT_TIMED_OUT)
        harness::error(
            "Message driver: microengine %d stayed closed for %u ms; a message to thread %d was not "
            "sent.\n",
            engine_, harness::answer_limit_ms(), thread_);
    return r == harness::WAIT_TAKEN;
}

void MsgDisp::signal()
{
    amba_io::amba_io_write(target(), INTER_THD_SIG, static_cast<uint32_t>(context_ | engine_ << 2));
    harness::print("%lu AFTER  signaling, tempSignalCsr ....0x%x\n",
                   static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)), thread_);
}

bool MsgDisp::write_and_signal(const uint32_t* m)
{
    if (!pass_gate())
        return false;
    // The words go first, since the signal tells the thread that they are there.
    for (int k = 0; k < 4; ++k)
        a_.write(k, m[k]);
    if (harness::wait(signalling_, harness::answer_limit_ms()) != harness::WAIT_TAKEN)
        return false;
    signal();
    signalling_.release();
    return true;
}

// The thread answers only while the chip runs: the waiting thread runs it
// when nobody else does.
bool MsgDisp::answered(platform::Semaphore& s, const char* what)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(harness::answer_limit_ms());
    // A caller outside a simulation run advances the chip itself and so just polls the semaphore;
    // inside a run that is left to the run, and the wait may block for a slice.
    const bool advance = !inside_simulation_run();
    for (;;) {
        if (s.wait(advance ? 0 : 20))
            return true;
        if (harness::stop_requested())
            return false;
        if (std::chrono::steady_clock::now() >= end) {
            harness::error("Message driver: thread %d sent no %s within %u ms.\n", thread_, what,
                           harness::answer_limit_ms());
            return false;
        }
        if (advance)
            amba_io::advance_once();
    }
}

int MsgDisp::deliver(uint32_t* m, int route_reply)
{
    if (harness::wait(lock_, harness::answer_limit_ms()) != harness::WAIT_TAKEN) {
        harness::error("Message driver: thread %d stayed busy for %u ms.\n", thread_,
                       harness::answer_limit_ms());
        return -1;
    }
    // An answer that came after its exchange gave up is not this one's.
    while (reply_.wait(0) || ack_.wait(0)) {
    }
    int result = -1;
    if (write_and_signal(m)) {
        // The header decides which semaphore ends the exchange: a one-way message or a reply is
        // acknowledged, a two-way request is answered by its reply.
        if (!(m[0] & libd::TWO_WAY_BIT) || libd::kind_of(m[0]) == libd::REPLY) {
            if (answered(ack_, "acknowledgement"))
                result = 0;
        } else if (answered(reply_, "reply")) {
            // The request in m is overwritten. The reply handler left the words in mailbox B, so
            // they are read before lock_ is released and another exchange can begin.
            for (int k = 0; k < 4; ++k)
                m[k] = b_.read(k);
            // The transmitter passes 1 for a two-way request, as nobody waits for its m and the
            // reply has to find its slot through the routes. A synchronous send passes 0 and takes
            // the reply out of m.
            if (route_reply)
                libd::LibD_RouteMessage(m);
            result = 0;
        }
    }
    lock_.release();
    return result;
}

void MessageAck::handle(MsgDisp& d)
{
    d.b().read(0);
    d.ack().release();
    harness::print("### ACK from uThread --- Done\n");
}

void MessageReply::handle(MsgDisp& d)
{
    d.reply().release();
    harness::print("### REPLY from uThread --- Done\n");
}

void OneWayRequest::handle(MsgDisp& d)
{
    uint32_t m[libd::MESSAGE_WORDS] = {};
    for (int k = 0; k < 4; ++k)
        m[k] = d.b().read(k);
    libd::LibD_RouteMessage(m);
    // The acknowledgement goes back to the sender.
    uint32_t ack[4] = {};
    const uint32_t h = m[0];
    // Source and destination change places, and the two top bits and the class are cleared, which
    // leaves a header-only message; the remaining bits stay as the sender set them.
    ack[0] = (h & ~(0xFFu << libd::DEST_SHIFT | 0xFFu << libd::SOURCE_SHIFT | 3u << 30 |
                    3u << libd::CLASS_SHIFT)) |
             static_cast<uint32_t>(libd::source_of(h)) << libd::DEST_SHIFT |
             static_cast<uint32_t>(libd::destination_of(h)) << libd::SOURCE_SHIFT | libd::REPLY_BIT;
    // Sent without deliver(), which would wait for an answer that this very receiver thread has to
    // take in.
    d.write_and_signal(ack);
    harness::print("### ONE WAY Request from uThread --- Done\n");
}

// A reply goes by the transmit queue, not straight to mailbox A, so it takes its turn behind other
// messages and waits for an acknowledgement of its own.
void TwoWayRequest::handle(MsgDisp& d)
{
    uint32_t m[libd::MESSAGE_WORDS] = {};
    for (int k = 0; k < 4; ++k)
        m[k] = d.b().read(k);
    // Served, and its reply routed back to the thread (which then has it
    // in mailbox A).
    libd::LibD_DeliverToHost(m);
    harness::print("### TWO WAY Request from uThread --- Done\n");
}

int FDriver_Init()
{
    std::shared_ptr<Driver> old;
    {
        std::lock_guard<std::mutex> hold(driver_lock);
        old = std::move(current);
    }
    // Released outside the lock: the old driver's threads may be inside queue_message, which takes
    // driver_lock, and stopping them under it could hang. It also comes before the new driver is
    // built, because both use IREG slot 0 and the old destructor empties that slot.
    old.reset();
    auto d = std::make_shared<Driver>();
    std::lock_guard<std::mutex> hold(driver_lock);
    current = std::move(d);
    return 1;
}

bool exists()
{
    return the_driver() != nullptr;
}

int queue_message(const uint32_t* m)
{
    std::shared_ptr<Driver> d = the_driver();
    return d ? d->tx.put(m) : -1;
}

int deliver(int thread, uint32_t* m, int route_reply)
{
    std::shared_ptr<Driver> d = the_driver();
    if (!d || thread < 0 || thread >= THREADS)
        return -1;
    return d->disp[thread]->deliver(m, route_reply);
}

void close_engine(int engine)
{
    if (std::shared_ptr<Driver> d = the_driver(); d && engine >= 0 && engine < 6)
        d->engines.open[engine].store(0);
}

void stop()
{
    std::shared_ptr<Driver> old;
    {
        std::lock_guard<std::mutex> hold(driver_lock);
        // The move empties current at once, so exists() is false from here. The driver itself is
        // let go when old leaves scope, after the lock is free.
        old = std::move(current);
    }
}

void hold_transmit(bool hold)
{
    if (std::shared_ptr<Driver> d = the_driver())
        d->hold_transmit.store(hold);
}

int queued()
{
    std::shared_ptr<Driver> d = the_driver();
    return d ? d->tx.count() : 0;
}

}  // namespace msg_driver
