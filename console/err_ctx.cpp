/*
 * Maintains a linked stack of descriptions of what is being executed, and turns Ctrl-C presses
 * into requests that are acted on later. A push stacks a copy of the caller's record and fills the
 * kernel hooks, through which the kernel can push, pop and ask for the newest name. The signal
 * handler takes the time of a press and passes it to ctrl_c_handler_at, which only changes
 * atomics; ctrl_c_poll shows the status display afterwards, outside the handler. Pushes and pops
 * must pair up, because a pop removes whatever record is newest.
 */
#include "console/err_ctx.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <ctime>

#include "kernel/kernel_hooks.h"
#include "kernel/kutil.h"
#include "kernel/sim/schedule.h"

namespace {

Err_ctx* stack_top = nullptr;
int stack_depth = 0;

constexpr size_t max_description = 199;

}  // namespace

// ---- error contexts ----------------------------------------------------------

Err_ctx::Err_ctx(const char* format, ...)
{
    char text[max_description + 1];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    description_ = n < 0 ? std::string() : std::string(text);
}

Err_ctx::~Err_ctx()
{
    if (on_stack_)
        sim_error("Screw-up in in Err_ctx::~Err_ctx.\n");
}

void Err_ctx::set_description(const char* text)
{
    description_ = text ? std::string(text).substr(0, max_description) : std::string();
}

int Err_ctx::push()
{
    // Filling the hooks on each push means they are in place as soon as a context exists, even if
    // start-up has not set them yet.
    install_err_ctx_hooks();
    Err_ctx* copy = new Err_ctx;
    copy->description_ = description_;
    copy->next_ = stack_top;
    copy->on_stack_ = true;
    stack_top = copy;
    ++stack_depth;
    return 1;
}

int Err_ctx::pop()
{
    Err_ctx* top = stack_top;
    if (!top) {
        sim_error("Attempted a pop on Err_ctx stack when stack was empty.\n");
        return 0;
    }
    stack_top = top->next_;
    --stack_depth;
    top->next_ = nullptr;
    // The destructor reports an error for a record still marked as stacked, so the mark must be
    // cleared before the delete.
    top->on_stack_ = false;
    delete top;
    return 1;
}

const char* Err_ctx::current_name()
{
    return stack_top ? stack_top->description() : "console input";
}

int Err_ctx::depth()
{
    return stack_depth;
}

int Err_ctx::save_state(FILE* f) const
{
    return fwrite_str(description_.c_str(), f);
}

int Err_ctx::rest_state(FILE* f)
{
    char* text = nullptr;
    if (!fread_str_alloc(&text, f))
        return 0;
    set_description(text);
    free(text);
    return 1;
}

namespace {

const char* hook_context_name()
{
    return Err_ctx::current_name();
}

void hook_context_push(const char* description)
{
    // A temporary is enough here, since push stacks its own heap copy and the temporary itself is
    // never marked as stacked.
    Err_ctx ctx;
    ctx.set_description(description);
    ctx.push();
}

void hook_context_pop()
{
    Err_ctx::pop();
}

// ---- Ctrl-C --------------------------------------------------------------------

constexpr int64_t no_press = INT64_MIN;
constexpr int64_t one_second_ns = 1000000000;

std::atomic<int64_t> last_press_ns{no_press};
std::atomic<int> status_asked{0};
struct sigaction previous_action;
bool handler_installed = false;

int64_t monotonic_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * one_second_ns + ts.tv_nsec;
}

void on_sigint(int signo)
{
    // The signal may land between a failing system call and the test of its errno, so the
    // interrupted code must get its value back.
    int saved_errno = errno;
    if (!ctrl_c_handler(CTRL_C_EVENT)) {
        // No simulator to stop: the default action ends the program.
        signal(signo, SIG_DFL);
        raise(signo);
    }
    errno = saved_errno;
}

}  // namespace

int ctrl_c_handler_at(int event, int64_t now_ns)
{
    Schedule* s = __atomic_load_n(&sched, __ATOMIC_ACQUIRE);
    if (event != CTRL_C_EVENT || !s)
        return 0;
    int64_t previous = last_press_ns.exchange(now_ns);
    // The no_press test has to come first: subtracting INT64_MIN from the time would overflow.
    // Presses at 0 s and 0.4 s make the second one quick; during a run they add 1 and then 2 to
    // the count.
    bool quick = previous != no_press && now_ns - previous < one_second_ns;
    bool running = s->run_active.load(std::memory_order_relaxed);
    if (quick) {
        if (running)
            s->stop_request_count.fetch_add(2);
        else
            s->stop_request.store(1);
    } else {
        if (running)
            s->stop_request_count.fetch_add(1);
        else
            status_asked.store(1);
    }
    return 1;
}

int ctrl_c_handler(int event)
{
    return ctrl_c_handler_at(event, monotonic_ns());
}

void ctrl_c_forget()
{
    last_press_ns.store(no_press);
    status_asked.store(0);
}

int install_ctrl_c(int on)
{
    if (on) {
        // A second installation would save on_sigint itself as the previous action, and removal
        // could then no longer restore the real one.
        if (handler_installed)
            return 1;
        struct sigaction sa = {};
        sa.sa_handler = on_sigint;
        sigemptyset(&sa.sa_mask);
        // Restarted reads keep the line editor's input intact; the console
        // polls what the handler recorded between lines.
        sa.sa_flags = SA_RESTART;
        if (sigaction(SIGINT, &sa, &previous_action) != 0)
            return 0;
        handler_installed = true;
        return 1;
    }
    if (!handler_installed)
        return 1;
    if (sigaction(SIGINT, &previous_action, nullptr) != 0)
        return 0;
    handler_installed = false;
    return 1;
}

int ctrl_c_poll()
{
    // The exchange clears the request as it reads it, so one request gives one display.
    if (!status_asked.exchange(0))
        return 0;
    if (kernel_hooks.show_status)
        kernel_hooks.show_status();
    return 1;
}

void install_err_ctx_hooks()
{
    kernel_hooks.context_name = hook_context_name;
    kernel_hooks.context_push = hook_context_push;
    kernel_hooks.context_pop = hook_context_pop;
    kernel_hooks.install_ctrl_c = install_ctrl_c;
}
