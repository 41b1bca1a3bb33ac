#include "variants/harness_threads.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "console/console.h"
#include "kernel/messages.h"
#include "kernel/sim/schedule.h"

namespace harness {

constexpr uint32_t DEFAULT_ANSWER_LIMIT_MS = 60000;
// A thread asked to end gives up its own waits within the answer limit and
// then ends: its end is waited for at least this long, so that a short
// answer limit on a loaded machine does not leave it running into what
// comes next. The wait ends as soon as the thread has.
constexpr uint32_t END_LIMIT_MS = 10000;
// How often a waiting thread looks whether it should give up.
constexpr auto SLICE = std::chrono::milliseconds(20);

struct Thread {
    std::thread thread;
    std::atomic<bool> stop{false};
    bool finished = false;   // under the registry's lock
    bool abandoned = false;  // did not end when asked
    bool joined = false;
    std::function<void()> body;
};

namespace {

std::atomic<uint32_t> answer_limit{DEFAULT_ANSWER_LIMIT_MS};
std::atomic<bool> all_stopping{false};
thread_local Thread* current = nullptr;

// Every thread started (the records stay). Its end is told through the
// condition, so a stop waits for it with a time limit.
struct Registry {
    std::mutex lock;
    std::condition_variable ended;
    std::list<std::unique_ptr<Thread>> threads;
};

Registry& registry()
{
    static Registry* r = new Registry;  // outlives every thread, even detached ones
    return *r;
}

void lower_priority(int priority)
{
    if (priority >= PRIORITY_NORMAL)
        return;
    // A per-thread nice value: lower priorities are open to everyone.
    const int nice = priority <= PRIORITY_LOWEST ? 19 : 5;
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice);
}

void run(Thread* t, int priority)
{
    current = t;
    lower_priority(priority);
    t->body();
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    t->finished = true;
    r.ended.notify_all();
}

// Waits for the thread's end (at most the limit) and joins it; false when it
// did not end, after saying so.
bool join(Thread* t)
{
    Registry& r = registry();
    // A thread may need the simulator's lock to end.
    Console_line_unlock let_in;
    {
        std::unique_lock<std::mutex> hold(r.lock);
        const uint32_t limit = std::max(answer_limit_ms(), END_LIMIT_MS);
        const bool ended =
            r.ended.wait_for(hold, std::chrono::milliseconds(limit), [&] { return t->finished; });
        if (!ended) {
            std::fprintf(stderr,
                         "A harness thread did not end within %u ms of being asked to; it is left running.\n",
                         limit);
            return false;
        }
    }
    std::lock_guard<std::mutex> hold(r.lock);
    if (!t->joined && t->thread.joinable())
        t->thread.join();
    t->joined = true;
    return true;
}

}  // namespace

uint32_t answer_limit_ms()
{
    return answer_limit.load(std::memory_order_relaxed);
}

void set_answer_limit_ms(uint32_t ms)
{
    answer_limit.store(ms ? ms : DEFAULT_ANSWER_LIMIT_MS, std::memory_order_relaxed);
}

Thread* harness_thread_start(int priority, std::function<void()> body)
{
    Registry& r = registry();
    // Threads that ended by themselves are joined now; their records stay,
    // since their starters may still hold them.
    {
        std::lock_guard<std::mutex> hold(r.lock);
        for (auto& p : r.threads)
            if (p->finished && !p->abandoned && !p->joined && p->thread.joinable()) {
                p->thread.join();
                p->joined = true;
            }
    }
    auto owned = std::make_unique<Thread>();
    Thread* t = owned.get();
    t->body = std::move(body);
    {
        std::lock_guard<std::mutex> hold(r.lock);
        r.threads.push_back(std::move(owned));
        // Started under the lock, so that the record is complete before the
        // thread can end and look itself up.
        t->thread = std::thread(run, t, priority);
    }
    return t;
}

Thread* harness_thread_start(int priority, void (*routine)(void*), void* argument)
{
    return harness_thread_start(priority, [routine, argument] { routine(argument); });
}

int harness_thread_stop(Thread* t)
{
    if (!t)
        return 0;
    t->stop.store(true);
    if (t == current)
        return 0;  // it ends when it returns
    if (join(t))
        return 0;
    std::lock_guard<std::mutex> hold(registry().lock);
    t->abandoned = true;
    if (t->thread.joinable())
        t->thread.detach();
    return 0;
}

bool stop_requested()
{
    return all_stopping.load(std::memory_order_relaxed) ||
           (current && current->stop.load(std::memory_order_relaxed));
}

void stop_all()
{
    all_stopping.store(true);
    Registry& r = registry();
    for (;;) {
        Thread* t = nullptr;
        {
            std::lock_guard<std::mutex> hold(r.lock);
            for (auto& p : r.threads)
                if (p.get() != current && !p->abandoned && !p->joined) {
                    t = p.get();
                    break;
                }
        }
        if (!t)
            break;
        harness_thread_stop(t);
    }
    all_stopping.store(false);
}

bool Timed_lock::take()
{
    std::unique_lock<std::mutex> hold(mutex_);
    const std::thread::id me = std::this_thread::get_id();
    if (!free_.wait_for(hold, std::chrono::milliseconds(answer_limit_ms()),
                        [&] { return depth_ == 0 || owner_ == me; })) {
        hold.unlock();
        error("%s stayed busy for %u ms.\n", what_, answer_limit_ms());
        return false;
    }
    owner_ = me;
    ++depth_;
    return true;
}

void Timed_lock::give()
{
    std::lock_guard<std::mutex> hold(mutex_);
    if (--depth_ == 0) {
        owner_ = std::thread::id();
        free_.notify_all();
    }
}

int wait(platform::Semaphore& s, uint32_t limit_ms, const std::function<bool()>& give_up)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    for (;;) {
        if (s.wait(static_cast<uint32_t>(SLICE.count())))
            return WAIT_TAKEN;
        if (stop_requested() || (give_up && give_up()))
            return WAIT_STOPPED;
        if (std::chrono::steady_clock::now() >= end)
            return WAIT_TIMED_OUT;
    }
}

int wait_for_work(platform::Semaphore& s)
{
    for (;;) {
        if (s.wait(static_cast<uint32_t>(SLICE.count())))
            return WAIT_TAKEN;
        if (stop_requested())
            return WAIT_STOPPED;
    }
}

void sleep_ms(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

namespace {

std::string vformat(const char* format, va_list args)
{
    char small[512];
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0)
        return {};
    if (static_cast<size_t>(n) < sizeof small)
        return small;
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, args);
    big.resize(static_cast<size_t>(n));
    return big;
}

}  // namespace

namespace {

std::mutex print_lock;
std::atomic<Print_hook> print_hook{nullptr};

}  // namespace

void set_print_hook(Print_hook hook)
{
    print_hook.store(hook);
}

void print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = vformat(format, args);
    va_end(args);
    std::lock_guard<std::mutex> hold(print_lock);
    if (Print_hook h = print_hook.load()) {
        h(text.c_str());
        return;
    }
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

void error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = vformat(format, args);
    va_end(args);
    // Counted and shown as the simulator's errors are, under its lock; a
    // line of the console may hold that for long (and may be waiting for
    // this thread), so after a while the error goes to the error stream.
    for (int k = 0; k < 1000 && sched; ++k) {
        if (sched->lock.try_lock()) {
            sim_error("%s", text.c_str());
            sched->lock.unlock();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::fputs(text.c_str(), stderr);
}

}  // namespace harness
