// Conditions of the structured directives: an expression tree turned into
// objects that write the microcode branching to a label when the condition
// is true, or when it is false.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

class ucp_Buffer;
class ucp_Buffer_abs;
struct ucp_ExprNode;

// Comparison kinds; the branch is written "br" + text + "0[label]".
enum {
    CK_EQ = 2,
    CK_NE = 3,
    CK_GT = 4,
    CK_LE = 5,
    CK_LT = 6,
    CK_GE = 7,
};

int ucp_negated_kind(int kind);
int ucp_mirrored_kind(int kind);
const char* ucp_kind_text(int kind);

// Skip labels made while one condition is written; siblings that would
// derive the same label get a number.
class ucp_SkipLabels {
public:
    // label up to its first '#', then suffix ("_f", "_t", "_not") and '#'.
    std::string derive(const std::string& label, const char* suffix);

private:
    std::set<std::string> used_;
};

class ucp_CE {
public:
    ucp_CE(ucp_Buffer_abs& in, int line) : in_(in), line_(line) {}
    virtual ~ucp_CE() = default;

    // Branches to label exactly when the condition's value equals when;
    // prefix, when not empty, is a label definition written before the
    // first instruction.
    void emit_br(ucp_Buffer& out, const std::string& label, bool when, bool guess, const std::string& prefix);
    virtual void emit(ucp_Buffer& out, const std::string& label, bool when, bool guess,
                      const std::string& prefix, ucp_SkipLabels& skips) = 0;

protected:
    void marker(ucp_Buffer& out) const;
    ucp_Buffer_abs& in_;
    int line_;
};

// Builds the condition of a tree folded in condition mode; null after the
// error was reported (at line).
std::unique_ptr<ucp_CE> build_condition(ucp_Buffer_abs& in, int line, const ucp_ExprNode* tree);

// The immed instructions that load a 32-bit value into reg.
void emit_immed(ucp_Buffer& out, const std::string& reg, int32_t value, ucp_Buffer_abs* in = nullptr,
                int line = 0);
