// Contexts of the line dispatcher: the open #if groups, #macro definitions
// and loop bodies of one input buffer, innermost first.
#pragma once

class ucp_Buffer_abs;
class ucp_Macro;
class ucp_AssmLoop;

enum {
    UCP_CTX_IF = 0,
    UCP_CTX_MACRO = 1,
    UCP_CTX_LOOP = 2,
};

class ucp_Ctx {
public:
    explicit ucp_Ctx(int line) : line(line) {}
    virtual ~ucp_Ctx() = default;
    virtual int kind() const = 0;
    virtual void report_missing_end(ucp_Buffer_abs& in) = 0;

    int line;                 // of the opening directive
    ucp_Ctx* next = nullptr;  // outer
};

class ucp_Ctx_if : public ucp_Ctx {
public:
    using ucp_Ctx::ucp_Ctx;
    int kind() const override { return UCP_CTX_IF; }
    void report_missing_end(ucp_Buffer_abs& in) override;

    bool outer_skipping = false;
    bool taken = false;
    bool else_seen = false;
};

class ucp_Ctx_macro : public ucp_Ctx {
public:
    ucp_Ctx_macro(int line, bool nested, ucp_Macro* macro) : ucp_Ctx(line), nested(nested), macro(macro) {}
    int kind() const override { return UCP_CTX_MACRO; }
    void report_missing_end(ucp_Buffer_abs& in) override;

    bool nested;
    ucp_Macro* macro;  // registered in the global table; not owned
};

class ucp_Ctx_loop : public ucp_Ctx {
public:
    ucp_Ctx_loop(int line, bool nested, ucp_AssmLoop* loop) : ucp_Ctx(line), nested(nested), loop(loop) {}
    ~ucp_Ctx_loop() override;
    int kind() const override { return UCP_CTX_LOOP; }
    void report_missing_end(ucp_Buffer_abs& in) override;

    bool nested;
    ucp_AssmLoop* loop;  // owned until #endloop takes it
};

// Directive classes for the skip filter.
enum {
    UCP_CLASS_ORDINARY = 0,
    UCP_CLASS_CONDITIONAL = 1,
    UCP_CLASS_MACRO = 2,
    UCP_CLASS_LOOP = 3,
};
