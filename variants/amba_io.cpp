#include "variants/amba_io.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "chip/amba/amba_xactor.h"
#include "chip/chip.h"
#include "kernel/dira/dira.h"
#include "kernel/sim/schedule.h"
#include "variants/harness_threads.h"

namespace amba_io {
namespace {

enum Command : int { IDLE = 0, END = 1, READ = 2, WRITE = 3 };

// The chip's master calls the interrupt callback once and then waits to be
// armed again: a line still raised this many cycles later calls it again,
// so an interrupt that came while the last was being handled is not lost.
constexpr int REARM_CYCLES = 100;

// The request slot of a link: one request at a time, from posting to
// completion, in the order asked for, so that a thread that asks again and
// again (the interrupt thread) cannot keep the others out.
class Turns {
public:
    uint64_t take()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return next_++;
    }
    bool mine(uint64_t t)
    {
        std::lock_guard<std::mutex> hold(lock_);
        return open_ && serving_ == t;
    }
    // The turn is over, or given up before it came.
    void done(uint64_t t)
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (serving_ != t) {
            given_up_.insert(t);
            return;
        }
        ++serving_;
        while (given_up_.erase(serving_))
            ++serving_;
    }
    // The service thread has started: the first turn may come.
    void open()
    {
        std::lock_guard<std::mutex> hold(lock_);
        open_ = true;
    }

private:
    std::mutex lock_;
    uint64_t next_ = 0;
    uint64_t serving_ = 0;
    std::set<uint64_t> given_up_;
    bool open_ = false;
};

struct Link {
    std::string chip;
    Chip* model = nullptr;  // null when a transport stands in for the chip
    Turns slot;
    platform::Semaphore posted{0, 10};
    platform::Semaphore done{0, 10};
    platform::Semaphore interrupt{0, 10};
    std::atomic<uint32_t> address{0};
    std::atomic<uint32_t> data{0};
    std::atomic<int> result{0};
    std::atomic<int> command{IDLE};
    std::atomic<int> busy{0};
    std::atomic<int> started{0};
    std::atomic<int> ready{0};
    std::atomic<Interrupt_handler> handler{nullptr};
    std::atomic<int32_t> handler_argument{0};
    std::atomic<int> interrupts_enabled{0};
    // An interrupt is on its way to the interrupt thread: while the line
    // stays raised the master calls again, and the calls coalesce.
    std::atomic<bool> interrupt_pending{false};
    std::atomic<bool> path_ready{false};
    std::atomic<bool> setup_ended{false};
    std::atomic<bool> ending{false};
    std::atomic<bool> service_waiting{false};  // inside the chip's queue wait
    std::atomic<bool> service_ended{false};
    harness::Thread* service = nullptr;
    harness::Thread* setup = nullptr;
    harness::Thread* interrupts = nullptr;
};

using Link_ptr = std::shared_ptr<Link>;

struct Layer {
    // Guards the table; held only to look up, add and take out links.
    std::mutex table_lock;
    Link_ptr table[LINKS];
    // Every queueing of a harness request, across chips.
    platform::Semaphore amba_lock{1, 10};
    // The harness threads' "go 1" steps, one at a time.
    platform::Semaphore tick_lock{1, 10};
    std::atomic<int> link_ready{0};
    std::atomic<Transport> transport{nullptr};
};

Layer& layer()
{
    static Layer* y = new Layer;  // threads may still look at it at exit
    return *y;
}

Link_ptr find(const std::string& chip)
{
    Layer& y = layer();
    std::lock_guard<std::mutex> hold(y.table_lock);
    for (const Link_ptr& l : y.table)
        if (l && l->chip == chip)
            return l;
    return nullptr;
}

std::string name_of(const char* chip)
{
    return chip ? chip : "";
}

const char* kind(int command)
{
    return command == WRITE ? "write" : "read";
}

}  // namespace

Step advance_once()
{
    Layer& y = layer();
    Step step = WAITED;
    if (y.tick_lock.wait(static_cast<uint32_t>(harness::answer_limit_ms()))) {
        // A run that lets other threads in between its time slots is still
        // running: it advances the simulation, and another may not start.
        if (sched && sched->lock.try_lock()) {
            if (!sched->run_active.load()) {
                const uint64_t before = sched->time();
                DIRA_ExecuteCommandStr("go 1");
                // A chip error halts the simulation, and every "go 1" after
                // it returns at once: waiting on would count cycles that
                // never ran.
                step = sched->time() != before || sched->halt == HALT_NONE ? STEPPED : STOOD;
            }
            sched->lock.unlock();
        }
        y.tick_lock.release();
    }
    if (step == STEPPED)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    return step;
}

namespace {

enum Await : int { TAKEN, TIMED_OUT, OUT_OF_CYCLES, HALTED, RELEASED };

// Waits until ready() holds (it may sleep up to ms), running the
// simulation meanwhile when told to (counting the cycles against
// max_cycles when that is not 0).
template <class Ready>
Await await(Link& l, Ready ready, bool advance, int max_cycles)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(harness::answer_limit_ms());
    int cycles = 0;
    for (;;) {
        if (ready(advance ? 0u : 20u))
            return TAKEN;
        if (l.ending.load() || harness::stop_requested())
            return RELEASED;
        if (advance) {
            if (max_cycles && cycles >= max_cycles)
                return OUT_OF_CYCLES;
            switch (advance_once()) {
            case STEPPED: ++cycles; break;
            case STOOD: return HALTED;
            case WAITED: break;
            }
        }
        if (std::chrono::steady_clock::now() >= end)
            return TIMED_OUT;
    }
}

// A request the halted simulation cannot serve: the halt's cause (a chip
// error, most often) was said when it came, and the chip's reset is not
// in question.
void report_halted(int command, uint32_t address, const std::string& chip)
{
    const bool on_error = sched && (sched->halt == HALT_RUN_ERROR || sched->halt == HALT_RUN_IN_CMD_FILE_ERROR ||
                                    sched->halt == HALT_CMD_FILE_ERROR || sched->halt == HALT_EXIT_ON_ERROR);
    harness::error("AMBA %s at 0x%08X on chip \"%s\" was not served: the simulation stopped%s.\n", kind(command),
                   address, chip.c_str(), on_error ? " on the error above" : "");
}

// The request the service thread gave up waiting for is dropped from the
// chip's queue, which releases the service thread; it then answers 0.
void cancel(Link& l)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(harness::answer_limit_ms());
    while (std::chrono::steady_clock::now() < end) {
        if (l.model && l.service_waiting.load())
            l.model->ax.queue.clear();
        if (l.done.wait(20) || l.service_ended.load())
            return;
    }
    harness::error("AMBA I/O: the service thread of chip \"%s\" did not give up its request.\n",
                   l.chip.c_str());
}

int request(const char* chip, int command, uint32_t address, uint32_t* value, bool advance)
{
    const std::string name = name_of(chip);
    Link_ptr l = find(name);
    if (!l)
        return 0;
    if (layer().transport.load())
        advance = false;  // the transport answers at once
    if (advance && inside_simulation_run()) {
        harness::error("AMBA %s at 0x%08X on chip \"%s\" was asked for from inside the simulation, "
                       "which cannot run while it waits.\n",
                       kind(command), address, name.c_str());
        return 0;
    }
    const uint64_t turn = l->slot.take();
    const auto my_turn = [&](uint32_t ms) {
        if (l->slot.mine(turn))
            return true;
        if (ms)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        return false;
    };
    switch (await(*l, my_turn, advance, 0)) {
    case TAKEN: break;
    case RELEASED: l->slot.done(turn); return 0;
    case HALTED:
        l->slot.done(turn);
        report_halted(command, address, name);
        return 0;
    default:
        l->slot.done(turn);
        harness::error("AMBA I/O: the link of chip \"%s\" stayed busy for %u ms; the %s at 0x%08X was "
                       "not made.\n",
                       name.c_str(), harness::answer_limit_ms(), kind(command), address);
        return 0;
    }
    l->address.store(address);
    l->data.store(command == WRITE ? *value : 0x00BABABAu);
    l->command.store(command);
    l->posted.release();
    int result = 0;
    switch (await(
        *l, [&](uint32_t ms) { return l->done.wait(ms); }, advance, MAX_CYCLES)) {
    case TAKEN:
        result = l->result.load();
        if (command == READ && result)
            *value = l->data.load();
        break;
    case OUT_OF_CYCLES:
        cancel(*l);
        harness::error("AMBA %s at 0x%08X on chip \"%s\" was not served within %d cycles (is the chip "
                       "out of reset?).\n",
                       kind(command), address, name.c_str(), MAX_CYCLES);
        break;
    case TIMED_OUT:
        cancel(*l);
        harness::error("AMBA %s at 0x%08X on chip \"%s\" was not served within %u ms (nothing ran the "
                       "simulation).\n",
                       kind(command), address, name.c_str(), harness::answer_limit_ms());
        break;
    case HALTED:
        cancel(*l);
        report_halted(command, address, name);
        break;
    case RELEASED: cancel(*l); break;
    }
    l->command.store(IDLE);
    l->slot.done(turn);
    return result;
}

// One request on the chip's queue, waited for without the simulator's
// lock: the requester runs the simulation meanwhile.
int chip_request(Link& l, int write, uint32_t address, uint32_t* value)
{
    if (Transport t = layer().transport.load())
        return t(l.chip.c_str(), write, address, value);
    Layer& y = layer();
    if (!y.amba_lock.wait(harness::answer_limit_ms()))
        return 0;
    int result = 0;
    {
        Amba_req_queue& q = l.model->ax.queue;
        std::lock_guard<std::mutex> turn(q.waiter_turn());
        uint32_t r[AMBA_REQ_WORDS] = {};
        r[AMBA_WRITE] = static_cast<uint32_t>(write);
        r[AMBA_ADDRESS] = address;
        r[AMBA_SIZE] = 4;
        r[AMBA_BURST] = 1;
        r[AMBA_DATA] = *value;
        if (!l.ending.load() && q.push(r)) {
            l.service_waiting.store(true);
            if (q.push_waiter_marker() && q.wait_done()) {
                // The transactor wrote the data before it let this thread go.
                if (!write)
                    *value = l.model->ax.last_read_data;
                result = 1;
            }
            l.service_waiting.store(false);
        }
    }
    y.amba_lock.release();
    return result;
}

void service(Link* l)
{
    l->started.store(1);
    l->slot.open();
    while (harness::wait_for_work(l->posted) == harness::WAIT_TAKEN) {
        const int command = l->command.load();
        if (command == END || l->ending.load())
            break;
        l->busy.store(1);
        uint32_t v = l->data.load();
        if (command == READ || command == WRITE) {
            l->result.store(chip_request(*l, command == WRITE, l->address.load(), &v));
            l->data.store(v);
        }
        l->busy.store(0);
        l->done.release();
    }
    // A request posted as the link ends gets its answer: nothing was done.
    l->result.store(0);
    l->service_ended.store(true);
    l->done.release();
}

void interrupt_thread(Link* l)
{
    while (harness::wait_for_work(l->interrupt) == harness::WAIT_TAKEN) {
        if (l->ending.load())
            break;
        l->interrupt_pending.store(false);
        Interrupt_handler h = l->handler.load();
        if (h && l->interrupts_enabled.load())
            h(l->handler_argument.load());
    }
}

void setup_thread(Link* l)
{
    uint32_t bits = 0xC0000000u;
    if (request(l->chip.c_str(), WRITE, IREG_ADDRESS, &bits, false) == 1) {
        l->interrupts = harness::harness_thread_start(harness::PRIORITY_NORMAL, [l] { interrupt_thread(l); });
        l->path_ready.store(true);
        layer().link_ready.store(1);
    }
    l->setup_ended.store(true);
}

// On the simulation thread: the chip raised one of its core's lines.
void interrupt_callback(void* user, uint32_t first, uint32_t second)
{
    Link* l = static_cast<Link*>(user);
    if (((first | second) & 1) && !l->interrupt_pending.exchange(true))
        l->interrupt.release();
    DIRA_amba_set_callback_delay(l->chip.c_str(), REARM_CYCLES);
}

void end_link(Link& l)
{
    if (l.model)
        DIRA_amba_define_callback(l.chip.c_str(), nullptr, nullptr);
    l.ending.store(true);
    harness::harness_thread_stop(l.setup);
    l.interrupt.release();
    harness::harness_thread_stop(l.interrupts);
    l.command.store(END);
    l.posted.release();
    // A service thread waiting for the chip is let go; it may not have
    // queued yet, so the queue is emptied until it has ended.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(harness::answer_limit_ms());
    while (!l.service_ended.load() && std::chrono::steady_clock::now() < end) {
        if (l.model && l.service_waiting.load())
            l.model->ax.queue.clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    harness::harness_thread_stop(l.service);
}

}  // namespace

int amba_io_setup(const char* chip, Interrupt_handler handler)
{
    Layer& y = layer();
    const std::string name = name_of(chip);
    Chip* model = nullptr;
    if (!y.transport.load()) {
        if (sched) {
            platform::Lock_guard hold(sched->lock);
            model = find_chip(name.c_str());
        }
        if (!model) {
            harness::error("AMBA I/O: there is no chip \"%s\".\n", name.c_str());
            return 0;
        }
    }
    Link_ptr l;
    {
        std::lock_guard<std::mutex> hold(y.table_lock);
        int free_slot = -1;
        for (int i = LINKS - 1; i >= 0; --i) {
            if (y.table[i] && y.table[i]->chip == name)
                return 0;
            if (!y.table[i])
                free_slot = i;
        }
        if (free_slot < 0)
            return 0;
        l = std::make_shared<Link>();
        l->chip = name;
        l->model = model;
        y.table[free_slot] = l;
    }
    Link* raw = l.get();
    l->service = harness::harness_thread_start(harness::PRIORITY_ABOVE_NORMAL, [raw] { service(raw); });
    while (!l->started.load())
        harness::sleep_ms(1);
    // Installed here, on the caller's thread: the set-up thread then needs
    // no lock of the simulator.
    if (model) {
        DIRA_amba_define_callback(name.c_str(), interrupt_callback, raw);
        // A line raised before (with no callback to arm the master again)
        // left it disarmed.
        DIRA_amba_set_callback_delay(name.c_str(), 0);
    }
    l->handler.store(handler);
    l->interrupts_enabled.store(handler ? 1 : 0);
    l->setup = harness::harness_thread_start(harness::PRIORITY_NORMAL, [raw] { setup_thread(raw); });
    l->ready.store(1);
    return 1;
}

int amba_io_read(const char* chip, uint32_t address, uint32_t* value)
{
    return value ? request(chip, READ, address, value, true) : 0;
}

int amba_io_write(const char* chip, uint32_t address, uint32_t value)
{
    return request(chip, WRITE, address, &value, true);
}

int amba_io_read_now(const char* chip, uint32_t address, uint32_t* value)
{
    return value ? request(chip, READ, address, value, false) : 0;
}

int amba_io_write_now(const char* chip, uint32_t address, uint32_t value)
{
    return request(chip, WRITE, address, &value, false);
}

int amba_io_read_ireg(const char* chip, uint32_t* value)
{
    return amba_io_read_now(chip, IREG_ADDRESS, value);
}

int amba_io_write_ireg(const char* chip, uint32_t value)
{
    return amba_io_write_now(chip, IREG_ADDRESS, value);
}

int amba_io_connect_interrupt(const char* chip, int number, Interrupt_handler handler, int32_t argument)
{
    Link_ptr l = find(name_of(chip));
    if (!l || number != LINK_INTERRUPT)
        return -1;
    l->handler_argument.store(argument);
    l->handler.store(handler);
    return 0;
}

int amba_io_enable_interrupt(const char* chip, int number)
{
    Link_ptr l = find(name_of(chip));
    if (!l || number != LINK_INTERRUPT)
        return -1;
    l->interrupts_enabled.store(1);
    return 0;
}

int amba_io_release_all()
{
    Layer& y = layer();
    Link_ptr links[LINKS];
    {
        std::lock_guard<std::mutex> hold(y.table_lock);
        for (int i = 0; i < LINKS; ++i)
            links[i] = std::move(y.table[i]);
    }
    for (Link_ptr& l : links)
        if (l)
            end_link(*l);
    return 1;
}

int has_link(const char* chip)
{
    return find(name_of(chip)) ? 1 : 0;
}

int sim_ticks(int count)
{
    Layer& y = layer();
    for (int i = 0; i < count; ++i) {
        if (!y.tick_lock.wait(harness::answer_limit_ms()))
            break;
        DIRA_ExecuteCommandStr("go 1");
        y.tick_lock.release();
        std::this_thread::yield();
    }
    return -1;
}

std::atomic<int>& link_ready()
{
    return layer().link_ready;
}

namespace {

// The chip's link, set up and ready, the caller clocking while it waits.
bool open(const char* chip)
{
    const std::string name = name_of(chip);
    Link_ptr l = find(name);
    if (!l) {
        amba_io_setup(name.c_str(), nullptr);
        l = find(name);
        if (!l)
            return false;
    }
    const bool advance = !layer().transport.load();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(harness::answer_limit_ms());
    int cycles = 0;
    bool halted = false;
    while (!l->path_ready.load()) {
        if (l->ending.load() || l->setup_ended.load())
            return l->path_ready.load();
        const bool out_of_cycles = cycles >= MAX_CYCLES;
        if (halted || out_of_cycles || std::chrono::steady_clock::now() >= end) {
            // The set-up's write is dropped, which ends the set-up thread.
            const auto until =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(harness::answer_limit_ms());
            while (!l->setup_ended.load() && std::chrono::steady_clock::now() < until) {
                if (l->model && l->service_waiting.load())
                    l->model->ax.queue.clear();
                harness::sleep_ms(1);
            }
            if (halted)
                report_halted(WRITE, IREG_ADDRESS, name);
            else if (out_of_cycles)
                harness::error("AMBA write at 0x%08X on chip \"%s\" was not served within %d cycles (is the "
                               "chip out of reset?).\n",
                               IREG_ADDRESS, name.c_str(), MAX_CYCLES);
            else
                harness::error("AMBA I/O: the link of chip \"%s\" was not set up within %u ms.\n",
                               name.c_str(), harness::answer_limit_ms());
            return false;
        }
        if (advance) {
            switch (advance_once()) {
            case STEPPED: ++cycles; break;
            case STOOD: halted = true; break;
            case WAITED: break;
            }
        } else {
            harness::sleep_ms(1);
        }
    }
    return true;
}

}  // namespace

int open_link(const char* chip)
{
    return open(chip) ? 1 : 0;
}

int open_read(const char* chip, uint32_t address, uint32_t* value)
{
    return open(chip) && amba_io_read(chip, address, value);
}

int open_write(const char* chip, uint32_t address, uint32_t value)
{
    return open(chip) && amba_io_write(chip, address, value);
}

void use_transport(Transport fn)
{
    amba_io_release_all();
    layer().transport.store(fn);
}

}  // namespace amba_io
