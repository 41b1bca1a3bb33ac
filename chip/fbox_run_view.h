// The run-control commands' view of one microengine (thread stepping, goto,
// ubreak, debug), and the event loop's check of the user breakpoints.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "console/run_target.h"

class Fbox;

class Fbox_run_view : public Run_fbox {
public:
    explicit Fbox_run_view(Fbox* fbox) : f_(fbox) {}

    Fbox* fbox() const { return f_; }

    const char* name() const override;
    const char* prefix() const override;
    int number() const override;
    bool enabled() const override;
    uint32_t debug() const override;
    bool debug_stage(int stage) const override;
    uint32_t ctx_mask() const override;

    int watch_stage(bool p1) override;
    void stage(bool* aborted, int* ctx, int* uaddr) const override;

    bool has_store() const override;
    const char* store_name() const override;
    int store_size() const override;
    int find_label(const char* label) const override;
    std::string label_list_text(int uaddr) const override;

    void goto_set(int uaddr, uint32_t mask) override;
    bool goto_holds(int uaddr) const override;
    void goto_clear_all() override;

    void ubreak_set(int uaddr, uint32_t mask) override;
    std::vector<std::pair<int, uint32_t>> ubreaks() const override;

    void debug_dump() override;

private:
    Fbox* f_;
    // The watched stage's probes, cached by watch_stage.
    const uint32_t* abort_ = nullptr;
    const uint32_t* ctx_ = nullptr;
    const uint32_t* uaddr_ = nullptr;
};

// The event loop's user-breakpoint check of one microengine, keyed on stage
// P1 when key_on_p1, else P3: true when the engine's word there is at a
// breakpoint of its context, which then stops the run (at most once a core
// cycle); *result is then what the stop returned (0 for none).
bool fbox_check_breakpoint(Fbox& f, int key_on_p1, int* result);
