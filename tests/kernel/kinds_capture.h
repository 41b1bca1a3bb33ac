// Test helper for the state kinds: a top object whose console output is
// captured, so tests can assert on the exact messages.
#pragma once

#include <cstdio>
#include <string>

#include "kernel/sim/schedule.h"

class Kinds_capture {
public:
    Kinds_capture()
    {
        text().clear();
        sched_.callbacks.output_message = [](const char* t) { text() += t; };
        sched_.error_handle_mode = 0;  // printed, not counted, never stops
    }
    ~Kinds_capture() { sched_.callbacks.output_message = nullptr; }

    // Everything printed since the last take(), then forgotten.
    std::string take()
    {
        std::string t = text();
        text().clear();
        return t;
    }
    bool saw(const std::string& piece) const { return text().find(piece) != std::string::npos; }
    Schedule& sched() { return sched_; }

    static std::string& text()
    {
        static std::string t;
        return t;
    }

private:
    Schedule sched_;
};

// A temporary binary file for save/restore round trips.
class Temp_file {
public:
    Temp_file() : f_(std::tmpfile()) {}
    ~Temp_file()
    {
        if (f_)
            std::fclose(f_);
    }
    FILE* get() const { return f_; }
    void rewind() const { std::rewind(f_); }

private:
    FILE* f_;
};
