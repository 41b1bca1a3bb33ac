#include "debugclient/debug_target.h"

#include <chrono>
#include <condition_variable>

namespace dbglink {

namespace {
// Guards the current connection's target against the call-back threads:
// a hit is delivered under it, and a target is deleted under it, so no
// call-back runs once the deletion has returned. Recursive, so a call-back
// may call the library's reading operations on its own thread.
std::recursive_mutex& dispatch_lock()
{
    static std::recursive_mutex m;
    return m;
}
}  // namespace

struct DebugTarget::Thread_state {
    std::atomic<int> stop{0};
    std::mutex m;
    std::condition_variable done_cv;
    bool done = false;
    std::thread thread;
};

DebugTarget::~DebugTarget()
{
    stop_callback_thread();
}

void DebugTarget::store_breakpoint_id(udbg_breakpoint* bp, uint32_t id)
{
    bp->id = static_cast<uint16_t>(id);
    if (bp->id < UDBG_MAX_BREAKPOINTS)
        callbacks_[bp->id].store(bp->callback, std::memory_order_release);
}

void DebugTarget::start_callback_thread(void (*body)(std::atomic<int>* stop))
{
    auto st = std::make_shared<Thread_state>();
    st->thread = std::thread([st, body] {
        body(&st->stop);
        std::lock_guard<std::mutex> g(st->m);
        st->done = true;
        st->done_cv.notify_all();
    });
    thread_ = st;
}

void DebugTarget::stop_callback_thread()
{
    if (!thread_)
        return;
    auto st = std::move(thread_);
    st->stop.store(1);
    if (st->thread.get_id() == std::this_thread::get_id()) {
        st->thread.detach();  // deleted from its own call-back
        return;
    }
    std::unique_lock<std::mutex> lk(st->m);
    bool ended = st->done_cv.wait_for(lk, std::chrono::milliseconds(2000), [&] { return st->done; });
    lk.unlock();
    if (ended)
        st->thread.join();
    else
        st->thread.detach();
}

namespace {
DebugConnection* g_current = nullptr;
}

DebugConnection* current_connection()
{
    return g_current;
}

void set_current_connection(DebugConnection* c)
{
    std::lock_guard<std::recursive_mutex> g(dispatch_lock());
    g_current = c;
}

DebugConnection::~DebugConnection() = default;

void breakpoint_dispatch(const BreakpointHit& hit)
{
    std::lock_guard<std::recursive_mutex> g(dispatch_lock());
    DebugConnection* c = g_current;
    if (!c || !c->open || !c->target || !c->target->constructed())
        return;
    if (hit.id >= UDBG_MAX_BREAKPOINTS)
        return;
    if (udbg_breakpoint_cb cb = c->target->callback(hit.id))
        cb(hit.id, hit.uEng, hit.ctx, hit.usrData);
}

void delete_target(DebugConnection* conn)
{
    // The target's destructor ends the agent's context and stops the
    // call-back thread without the lock; only the unlinking takes it.
    std::unique_ptr<DebugTarget> t;
    {
        std::lock_guard<std::recursive_mutex> g(dispatch_lock());
        t = std::move(conn->target);
    }
    t.reset();
}

}  // namespace dbglink
