// How a test compares a run with an idle shortcut and without: the
// shortcut is switched through its row of the one table
// (kernel/sim/shortcuts.h), by name, as SIM_SHORTCUTS_OFF and the table's
// own test switch it, and given back as it was.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/sim/shortcuts.h"

namespace shortcut_test {

// The shortcut of that name on or off while the setting lives.
class Shortcut_setting {
public:
    Shortcut_setting(const char* name, bool on) : row_(find_shortcut(name))
    {
        if (!row_) {
            ADD_FAILURE() << "no shortcut is named " << name;
            return;
        }
        was_ = *row_->flag;
        *row_->flag = on;
    }
    ~Shortcut_setting()
    {
        if (row_)
            *row_->flag = was_;
    }
    Shortcut_setting(const Shortcut_setting&) = delete;
    Shortcut_setting& operator=(const Shortcut_setting&) = delete;

private:
    const Shortcut_row* row_;
    bool was_ = false;
};

// What a counter of the shortcut's (how often it was taken, or how often
// its work was done after all) counted in each of the two runs.
struct Lockstep_counts {
    uint64_t off = 0;
    uint64_t on = 0;
};

// Runs a workload with the shortcut off and on, each run giving the
// state's hash after every cycle: the hashes must agree cycle by cycle.
template <class Run>
Lockstep_counts run_lockstep(const char* shortcut, const uint64_t& counter, const std::string& what,
                             const Run& run)
{
    Lockstep_counts counts;
    std::vector<uint64_t> full, quick;
    {
        Shortcut_setting off(shortcut, false);
        const uint64_t before = counter;
        full = run();
        counts.off = counter - before;
    }
    {
        Shortcut_setting on(shortcut, true);
        const uint64_t before = counter;
        quick = run();
        counts.on = counter - before;
    }
    EXPECT_EQ(full.size(), quick.size()) << what;
    for (std::size_t i = 0; i < full.size() && i < quick.size(); ++i)
        if (full[i] != quick[i]) {
            ADD_FAILURE() << what << ": " << shortcut << ": first difference in cycle " << i + 1;
            break;
        }
    return counts;
}

// The same, where taken counts the shortcut's uses: it must have been
// taken more than min_taken times.
template <class Run>
void expect_lockstep(const char* shortcut, const uint64_t& taken, uint64_t min_taken, const std::string& what,
                     const Run& run)
{
    const Lockstep_counts counts = run_lockstep(shortcut, taken, what, run);
    EXPECT_GT(counts.on, min_taken) << what << ": " << shortcut << " was seldom taken";
}

}  // namespace shortcut_test
