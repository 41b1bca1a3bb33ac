// The host threads of the software harness (chipsim_ext, chipsim_lite):
// starting and ending them, and the waits they make. A thread ends on its
// own when asked to (nothing is killed), and every wait for an answer has
// a time limit after which the caller reports what did not come.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/sync.h"

namespace harness {

// Priorities as the embedded software names them.
constexpr int PRIORITY_LOWEST = -2;
constexpr int PRIORITY_NORMAL = 0;
constexpr int PRIORITY_ABOVE_NORMAL = 1;

// How long a wait for an answer (a reply, a request's completion, a lock
// held by a request on its way) lasts before it is given up, in ms. The
// chip is simulated cycle by cycle on a shared machine: generous.
uint32_t answer_limit_ms();
// Tests shorten it; 0 restores the default.
void set_answer_limit_ms(uint32_t ms);

struct Thread;

// Starts body on a thread of its own. Only a lower priority than normal is
// applied (raising one needs privileges the simulator does not have).
Thread* harness_thread_start(int priority, std::function<void()> body);
// The same for a routine and its argument.
Thread* harness_thread_start(int priority, void (*routine)(void*), void* argument);
// Asks the thread to end and waits for it (at most the answer limit; a
// thread that does not end is reported and left). 0.
int harness_thread_stop(Thread* thread);
// Whether the calling harness thread was asked to end (always false on
// other threads until stop_all).
bool stop_requested();
// Ends every harness thread still running (at shut-down, last of all).
void stop_all();

// A lock its holder may take again, which others wait for at most the
// answer limit (saying what stayed busy when that runs out).
class Timed_lock {
public:
    explicit Timed_lock(const char* what) : what_(what) {}
    // True when taken.
    bool take();
    void give();

private:
    const char* what_;
    std::mutex mutex_;
    std::condition_variable free_;
    std::thread::id owner_;
    int depth_ = 0;
};

// Holds a Timed_lock for a scope.
class Hold {
public:
    explicit Hold(Timed_lock& l) : l_(l), ok_(l.take()) {}
    ~Hold()
    {
        if (ok_)
            l_.give();
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    bool ok() const { return ok_; }

private:
    Timed_lock& l_;
    bool ok_;
};

// Results of the waits.
constexpr int WAIT_TAKEN = 0;
constexpr int WAIT_TIMED_OUT = 2;
constexpr int WAIT_STOPPED = 3;

// Waits for a unit of s for at most limit_ms, looking now and then whether
// the thread is asked to end or the condition (when given) holds, which
// also ends the wait (WAIT_STOPPED).
int wait(platform::Semaphore& s, uint32_t limit_ms, const std::function<bool()>& give_up = {});
// A worker's wait for work: no limit, but it ends when asked to.
int wait_for_work(platform::Semaphore& s);
void sleep_ms(uint32_t ms);

// The harness's output, on the standard output (from any thread: the
// simulator's own output needs its lock, which a console line may hold
// while it waits for this thread).
void print(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Where the output goes instead (tests); null: the standard output.
using Print_hook = void (*)(const char* text);
void set_print_hook(Print_hook hook);
// An error reported as the simulator reports errors (counted).
void error(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace harness
