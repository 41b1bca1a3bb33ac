// What the simulator is executing, for error messages (the error-context
// stack), and the Ctrl-C handling of the console.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "kernel/messages.h"

// A description of something being executed ("script file, \"x\"", "watch
// function, \"w\"", "simulation"...). Owners keep one and push it for the
// duration of the execution; the stack holds copies, so an owner may go
// while its copy is still stacked.
class Err_ctx {
public:
    // An empty record.
    Err_ctx() = default;
    // printf-style description, cut to 199 characters.
    explicit Err_ctx(const char* format, ...) KIT_PRINTF(2, 3);
    ~Err_ctx();
    Err_ctx(const Err_ctx&) = delete;
    Err_ctx& operator=(const Err_ctx&) = delete;

    const char* description() const { return description_.c_str(); }
    void set_description(const char* text);

    // Puts a copy of this context on top of the stack; returns 1.
    int push();
    // Removes the newest record; 0 (after an error) on an empty stack.
    static int pop();
    // The newest description, or "console input" when the stack is empty.
    static const char* current_name();
    static int depth();

    // The description as a length-prefixed string.
    int save_state(FILE* f) const;
    int rest_state(FILE* f);

private:
    Err_ctx* next_ = nullptr;
    std::string description_;
    bool on_stack_ = false;
};

// Pushes a context for a scope and pops it on every way out.
class Err_ctx_scope {
public:
    explicit Err_ctx_scope(Err_ctx& ctx) { ctx.push(); }
    ~Err_ctx_scope() { Err_ctx::pop(); }
    Err_ctx_scope(const Err_ctx_scope&) = delete;
    Err_ctx_scope& operator=(const Err_ctx_scope&) = delete;
};

// Fills the kernel's hooks for error contexts and Ctrl-C. Start-up calls it
// once; calling it again does no harm.
void install_err_ctx_hooks();

// ---- Ctrl-C ----------------------------------------------------------------

constexpr int CTRL_C_EVENT = 0;

// The handler's logic for one console event: 1 when handled, 0 to leave it
// to the system. It only records: a first press (or one after a pause of a
// second or more) asks for the status display (the event loop shows it
// during a run, ctrl_c_poll otherwise); a second press within a second
// stops the run or every command file. Safe to call from a signal handler.
int ctrl_c_handler(int event);
// The same at a given monotonic time in nanoseconds (tests feed their own).
int ctrl_c_handler_at(int event, int64_t now_ns);
// Forgets the last press (tests).
void ctrl_c_forget();

// Installs (on) or removes the SIGINT handler that calls ctrl_c_handler.
// 0 when the system refused.
int install_ctrl_c(int on);

// Acts on what the handler recorded outside a run: shows the status display
// asked for. The console calls it between lines. 1 when it showed it.
int ctrl_c_poll();
