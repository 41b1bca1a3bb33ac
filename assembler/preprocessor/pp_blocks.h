// Structured blocks: .if/.elif/.else/.endif, .while/.endw,
// .repeat/.until, .break and .continue, turned into labels, branches and
// condition tests. Each block has a number; its labels are "l%03d_" of that
// number followed by a suffix, so blocks nest freely.
#pragma once

#include <memory>
#include <string>

#include "assembler/preprocessor/pp_conditions.h"

class ucp_Buffer;
class ucp_Buffer_abs;

enum {
    UCP_SA_IF = 1,
    UCP_SA_WHILE = 2,
    UCP_SA_REPEAT = 3,
};

class ucp_SA {
public:
    ucp_SA(int line, int kind, int number);
    virtual ~ucp_SA() = default;

    virtual ucp_SA* innermost_loop() { return outer ? outer->innermost_loop() : nullptr; }
    virtual void report_missing_end(ucp_Buffer_abs& in) = 0;
    virtual void emit_break(ucp_Buffer_abs&, ucp_Buffer&) {}
    virtual void emit_continue(ucp_Buffer_abs&, ucp_Buffer&) {}

    // The block's label with a suffix ("end#", "01#", ...).
    std::string label(const std::string& suffix) const { return prefix + suffix; }

    int line;
    int kind;
    std::string prefix;  // "l%03d_"
    ucp_SA* outer = nullptr;
};

class ucp_SA_if : public ucp_SA {
public:
    ucp_SA_if(int line, int number, std::unique_ptr<ucp_CE> cond)
        : ucp_SA(line, UCP_SA_IF, number), cond(std::move(cond))
    {
    }
    void report_missing_end(ucp_Buffer_abs& in) override;

    std::unique_ptr<ucp_CE> cond;
    bool else_seen = false;
    int clause = 0;
};

class ucp_SA_loop : public ucp_SA {
public:
    using ucp_SA::ucp_SA;
    ucp_SA* innermost_loop() override { return this; }
    void emit_break(ucp_Buffer_abs& in, ucp_Buffer& out) override;
    void emit_continue(ucp_Buffer_abs& in, ucp_Buffer& out) override;
};

class ucp_SA_while : public ucp_SA_loop {
public:
    ucp_SA_while(int line, int number, std::unique_ptr<ucp_CE> cond)
        : ucp_SA_loop(line, UCP_SA_WHILE, number), cond(std::move(cond))
    {
    }
    void report_missing_end(ucp_Buffer_abs& in) override;

    std::unique_ptr<ucp_CE> cond;
};

class ucp_SA_repeat : public ucp_SA_loop {
public:
    ucp_SA_repeat(int line, int number) : ucp_SA_loop(line, UCP_SA_REPEAT, number) {}
    void report_missing_end(ucp_Buffer_abs& in) override;
};
