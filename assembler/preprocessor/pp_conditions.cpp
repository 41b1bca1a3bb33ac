#include "assembler/preprocessor/pp_conditions.h"

#include <bit>
#include <cstring>
#include <vector>

#include "assembler/preprocessor/pp_buffer.h"
#include "assembler/preprocessor/pp_expr.h"
#include "assembler/preprocessor/pp_report.h"

int ucp_negated_kind(int kind)
{
    return kind ^ 1;
}

int ucp_mirrored_kind(int kind)
{
    switch (kind) {
    case CK_GT: return CK_LT;
    case CK_LE: return CK_GE;
    case CK_LT: return CK_GT;
    case CK_GE: return CK_LE;
    default: return kind;
    }
}

const char* ucp_kind_text(int kind)
{
    switch (kind) {
    case CK_EQ: return "=";
    case CK_NE: return "!=";
    case CK_GT: return ">";
    case CK_LE: return "<=";
    case CK_LT: return "<";
    case CK_GE: return ">=";
    default: return "?";
    }
}

std::string ucp_SkipLabels::derive(const std::string& label, const char* suffix)
{
    std::string base = label.substr(0, label.find('#')) + suffix;
    std::string candidate = base + "#";
    for (int n = 2; used_.count(candidate); ++n)
        candidate = base + std::to_string(n) + "#";
    used_.insert(candidate);
    return candidate;
}

void ucp_CE::marker(ucp_Buffer& out) const
{
    out.append_line_marker(line_, in_.file_name());
}

void ucp_CE::emit_br(ucp_Buffer& out, const std::string& label, bool when, bool guess,
                     const std::string& prefix)
{
    ucp_SkipLabels skips;
    emit(out, label, when, guess, prefix, skips);
}

namespace {

const char big_const[] = "__immed_big_const";

// ---- Operands -----------------------------------------------------------------

enum class Const_use { arithmetic, bit_and, bit_or };

// The value fits a short immediate shifted left: all its set bits lie
// within five neighbouring positions.
bool short_form(uint32_t v, int* shift, int32_t* value)
{
    if (v == 0)
        return false;
    int lo = std::countr_zero(v);
    int hi = 31 - std::countl_zero(v);
    if (hi - lo >= 5)
        return false;
    *shift = lo;
    *value = static_cast<int32_t>(v) >> lo;
    return true;
}

class Operand {
public:
    virtual ~Operand() = default;
    virtual bool is_register() const { return false; }
    virtual bool is_constant() const { return false; }
    virtual bool shifted() const = 0;
    virtual void setup(ucp_Buffer& out, const ucp_CE& ce, bool is_a) const = 0;
    virtual std::string text(bool is_a) const = 0;
    virtual std::string shift_text() const = 0;
    virtual void cleanup(ucp_Buffer& out, const ucp_CE& ce, bool is_a) const = 0;
    virtual std::unique_ptr<Operand> clone() const = 0;
};

class Const_operand : public Operand {
public:
    Const_operand(int32_t v, Const_use use) : value(v)
    {
        uint32_t u = static_cast<uint32_t>(v);
        if (v >= 0 && v <= 31) {
            short_value = v;
        } else if (short_form(u, &shift, &short_value)) {
        } else if (use == Const_use::arithmetic && short_form(0u - u, &shift, &short_value)) {
            negated = true;
        } else if (use == Const_use::bit_and && short_form(~u, &shift, &short_value)) {
            // AND~ and ~AND complement their operand: the complement, not
            // the negation, keeps the tested bits.
            negated = true;
        } else {
            must_load = true;
        }
    }
    bool is_constant() const override { return true; }
    bool shifted() const override { return shift > 0 && !must_load; }
    bool loaded(bool is_a) const { return must_load || (is_a && shifted()); }
    void setup(ucp_Buffer& out, const ucp_CE& ce, bool is_a) const override;
    std::string text(bool is_a) const override
    {
        return loaded(is_a) ? std::string(big_const) : std::to_string(short_value);
    }
    std::string shift_text() const override { return "<<" + std::to_string(shift); }
    void cleanup(ucp_Buffer& out, const ucp_CE& ce, bool is_a) const override;
    std::unique_ptr<Operand> clone() const override { return std::make_unique<Const_operand>(*this); }

    int32_t value;
    int32_t short_value = 0;
    int shift = 0;
    bool negated = false;
    bool must_load = false;
};

class Name_operand : public Operand {
public:
    bool is_register() const override { return true; }
    bool shifted() const override { return !shift_op.empty(); }
    void setup(ucp_Buffer& out, const ucp_CE& ce, bool is_a) const override;
    std::string text(bool) const override { return reg; }
    std::string shift_text() const override
    {
        return shift_op + (indirect ? std::string("indirect") : std::to_string(amount));
    }
    void cleanup(ucp_Buffer&, const ucp_CE&, bool) const override {}
    std::unique_ptr<Operand> clone() const override { return std::make_unique<Name_operand>(*this); }

    std::string reg;
    std::string shift_op;  // "", "<<" or ">>"
    bool indirect = false;
    std::string amount_reg;
    int32_t amount = 0;
};

// ---- Conditions ---------------------------------------------------------------

class CE_const : public ucp_CE {
public:
    CE_const(ucp_Buffer_abs& in, int line, bool value) : ucp_CE(in, line), value_(value) {}
    void emit(ucp_Buffer& out, const std::string& label, bool when, bool, const std::string& prefix,
              ucp_SkipLabels&) override
    {
        if (when == value_) {
            marker(out);
            out.append(prefix + "\tbr[" + label + "]\n");
        } else if (!prefix.empty()) {
            marker(out);
            out.append(prefix + "\n");
        }
    }

private:
    bool value_;
};

class CE_eq : public ucp_CE {
public:
    CE_eq(ucp_Buffer_abs& in, int line, std::string on_true, std::string on_false, std::string args,
          bool guess_ok)
        : ucp_CE(in, line), on_true_(std::move(on_true)), on_false_(std::move(on_false)),
          args_(std::move(args)), guess_ok_(guess_ok)
    {
    }
    void emit(ucp_Buffer& out, const std::string& label, bool when, bool guess, const std::string& prefix,
              ucp_SkipLabels&) override
    {
        marker(out);
        out.append(prefix + (when ? on_true_ : on_false_) + args_ + label +
                   (guess && guess_ok_ ? "], guess_branch\n" : "]\n"));
    }

private:
    std::string on_true_, on_false_, args_;
    bool guess_ok_;
};

class CE_sing : public ucp_CE {
public:
    CE_sing(ucp_Buffer_abs& in, int line, std::string instruction, bool direct_when, bool guess_ok,
            std::string args)
        : ucp_CE(in, line), instruction_(std::move(instruction)), direct_when_(direct_when),
          guess_ok_(guess_ok), args_(std::move(args))
    {
    }
    void emit(ucp_Buffer& out, const std::string& label, bool when, bool guess, const std::string& prefix,
              ucp_SkipLabels& skips) override
    {
        if (when == direct_when_) {
            marker(out);
            out.append(prefix + instruction_ + args_ + label +
                       (guess && guess_ok_ ? "], guess_branch\n" : "]\n"));
            return;
        }
        std::string skip = skips.derive(label, "_not");
        marker(out);
        out.append(prefix + instruction_ + args_ + skip +
                   (guess_ok_ && !guess ? "], guess_branch\n" : "]\n"));
        marker(out);
        out.append("\tbr[" + label + "]\n");
        marker(out);
        out.append(skip + ":\n");
    }

private:
    std::string instruction_;
    bool direct_when_;
    bool guess_ok_;
    std::string args_;
};

class CE_logical_bool : public ucp_CE {
public:
    CE_logical_bool(ucp_Buffer_abs& in, int line, bool is_and, std::unique_ptr<ucp_CE> left,
                    std::unique_ptr<ucp_CE> right)
        : ucp_CE(in, line), is_and_(is_and), left_(std::move(left)), right_(std::move(right))
    {
    }
    void emit(ucp_Buffer& out, const std::string& label, bool when, bool guess, const std::string& prefix,
              ucp_SkipLabels& skips) override
    {
        if (is_and_ == !when) {
            // "&&" on false, "||" on true: either side alone decides.
            left_->emit(out, label, when, guess, prefix, skips);
            right_->emit(out, label, when, guess, std::string(), skips);
            return;
        }
        std::string skip = skips.derive(label, is_and_ ? "_f" : "_t");
        left_->emit(out, skip, !when, guess, prefix, skips);
        right_->emit(out, label, when, guess, std::string(), skips);
        marker(out);
        out.append(skip + ":\n");
    }

private:
    bool is_and_;
    std::unique_ptr<ucp_CE> left_, right_;
};

class CE_alu : public ucp_CE {
public:
    CE_alu(ucp_Buffer_abs& in, int line, int kind, char op, std::unique_ptr<Operand> left,
           std::unique_ptr<Operand> right)
        : ucp_CE(in, line), kind_(kind), op_(op), left_(std::move(left)), right_(std::move(right))
    {
    }

    void emit(ucp_Buffer& out, const std::string& label, bool when, bool guess, const std::string& prefix,
              ucp_SkipLabels&) override
    {
        int kind = kind_;
        if (!left_) {  // condition codes of the previous instruction
            if (!prefix.empty()) {
                marker(out);
                out.append(prefix + "\n");
            }
            branch(out, kind, label, when, guess);
            return;
        }
        // Only the B operand can be shifted.
        const Operand* a = left_.get();
        const Operand* b = right_.get();
        bool swap = (a->shifted() && !b->shifted()) ||
                    (a->shifted() && b->shifted() && a->is_register() && b->is_constant());
        if (swap) {
            std::swap(a, b);
            if (op_ == '-')
                kind = ucp_mirrored_kind(kind);
        }
        if (!prefix.empty()) {
            marker(out);
            out.append(prefix + "\n");
        }
        a->setup(out, *this, true);
        b->setup(out, *this, false);

        std::string op(1, op_);
        auto negated_const = [](const Operand* o, bool is_a) {
            auto* c = dynamic_cast<const Const_operand*>(o);
            return c && c->negated && !c->loaded(is_a);
        };
        if (negated_const(a, true)) {
            if (op_ == '-') {
                op = "+";
                kind = ucp_mirrored_kind(kind);
            } else if (op_ == '&') {
                op = "~AND";
            }
        } else if (negated_const(b, false)) {
            if (op_ == '-')
                op = "+";
            else if (op_ == '&')
                op = "AND~";
        }
        if (op == "&")
            op = "AND";
        if (op == "|")
            op = "OR";

        bool b_shifted =
            b->shifted() && !(b->is_constant() && static_cast<const Const_operand*>(b)->loaded(false));
        marker(out);
        std::string line = b_shifted ? "\talu_shf[--," : "\talu[--,";
        line += a->text(true) + "," + op + "," + b->text(false);
        if (b_shifted)
            line += ", " + b->shift_text();
        line += "]\n";
        out.append(line);
        branch(out, kind, label, when, guess);
        a->cleanup(out, *this, true);
        b->cleanup(out, *this, false);
    }

    void write_line(ucp_Buffer& out, const std::string& text) const
    {
        marker(out);
        out.append(text);
    }
    ucp_Buffer_abs& input() const { return in_; }
    int line() const { return line_; }

private:
    void branch(ucp_Buffer& out, int kind, const std::string& label, bool when, bool guess) const
    {
        marker(out);
        out.append(std::string("\tbr") + ucp_kind_text(when ? kind : ucp_negated_kind(kind)) + "0[" + label +
                   "]" + (guess ? ", guess_branch" : "") + "\n");
    }

    int kind_;
    char op_;  // '-', '&' or '|'
    std::unique_ptr<Operand> left_, right_;
};

void Const_operand::setup(ucp_Buffer& out, const ucp_CE& ce, bool is_a) const
{
    if (!loaded(is_a))
        return;
    const auto& alu = static_cast<const CE_alu&>(ce);
    alu.write_line(out, std::string(".local ") + big_const + "\n");
    emit_immed(out, big_const, value, &alu.input(), alu.line());
}

void Const_operand::cleanup(ucp_Buffer& out, const ucp_CE& ce, bool is_a) const
{
    if (!loaded(is_a))
        return;
    static_cast<const CE_alu&>(ce).write_line(out, ".endlocal\n");
}

void Name_operand::setup(ucp_Buffer& out, const ucp_CE& ce, bool is_a) const
{
    if (is_a || !indirect)
        return;
    static_cast<const CE_alu&>(ce).write_line(out, "\talu[--," + amount_reg + ", +, 0]\n");
}

// ---- Building -----------------------------------------------------------------

struct Hw_test {
    const char* name;
    int params;  // 0, 1 (a name) or 2 (a name and a constant)
    int max_param;
    int range;
    bool guess;
    const char* positive;
    const char* negative;
};

constexpr Hw_test hw_tests[] = {
    {"bit", 2, 31, 1, true, "\tbr_bset", "\tbr_bclr"},
    {"byte", 2, 3, 255, false, "\tbr=byte", "\tbr!=byte"},
    {"cout", 0, 0, 1, false, "\tbr=cout", "\tbr!=cout"},
    {"ctx", 0, 0, 3, false, "\tbr=ctx", "\tbr!=ctx"},
    {"inp_state", 1, 0, 1, false, "\tbr_inp_state", nullptr},
    {"signal", 1, 0, 1, true, nullptr, "\tbr_!signal"},
};

bool is_op(const ucp_ExprNode* n, int code)
{
    return n && n->is_op_node() && n->code == code;
}

bool is_compare(int code)
{
    return code == OP_EQ || code == OP_NE || code == '>' || code == OP_LE || code == '<' || code == OP_GE;
}

int compare_kind(int code)
{
    switch (code) {
    case OP_EQ: return CK_EQ;
    case OP_NE: return CK_NE;
    case '>': return CK_GT;
    case OP_LE: return CK_LE;
    case '<': return CK_LT;
    default: return CK_GE;
    }
}

// A name, or a name shifted by a name or a constant.
bool is_register_operand(const ucp_ExprNode* n)
{
    if (!n)
        return false;
    if (n->is_name())
        return true;
    return (is_op(n, OP_SHL) || is_op(n, OP_SHR)) && n->count == 2 && n->arg[0]->is_name() &&
           (n->arg[1]->is_name() || n->arg[1]->is_const());
}

bool is_shifted_register(const ucp_ExprNode* n)
{
    return is_register_operand(n) && !n->is_name();
}

// A call, or "!" applied to one.
bool is_call(const ucp_ExprNode* n, const ucp_ExprNode** call, bool* negated)
{
    if (n && n->is_func()) {
        *call = n;
        *negated = false;
        return true;
    }
    if (is_op(n, '!') && n->count == 1 && n->arg[0]->is_func()) {
        *call = n->arg[0];
        *negated = true;
        return true;
    }
    return false;
}

class Builder {
public:
    Builder(ucp_Buffer_abs& in, int line) : in_(in), line_(line) {}

    std::unique_ptr<ucp_CE> build(const ucp_ExprNode* n);

private:
    template <typename... Args>
    std::nullptr_t fail(const char* format, Args... args)
    {
        report_line(in_, line_, UCP_ERROR, format, args...);
        return nullptr;
    }
    int32_t constant(const ucp_ExprNode* n)
    {
        if (n->div_error) {
            report_line(in_, line_, UCP_ERROR, "Divide by zero in constant expression.\n");
            return 0;
        }
        return n->value;
    }
    std::unique_ptr<Operand> register_operand(const ucp_ExprNode* n);
    std::unique_ptr<Operand> operand(const ucp_ExprNode* n, Const_use use);
    std::unique_ptr<ucp_CE> bit_bool(const ucp_ExprNode* n, int kind, const char* invalid);
    std::unique_ptr<ucp_CE> function(const ucp_ExprNode* call, bool compare_equal, int32_t value,
                                     bool negated);

    ucp_Buffer_abs& in_;
    int line_;
};

std::unique_ptr<Operand> Builder::register_operand(const ucp_ExprNode* n)
{
    auto op = std::make_unique<Name_operand>();
    if (n->is_name()) {
        op->reg = n->name_text();
        return op;
    }
    op->reg = n->arg[0]->name_text();
    op->shift_op = n->code == OP_SHL ? "<<" : ">>";
    if (n->arg[1]->is_name()) {
        op->indirect = true;
        op->amount_reg = n->arg[1]->name_text();
    } else {
        op->amount = constant(n->arg[1]);
    }
    return op;
}

std::unique_ptr<Operand> Builder::operand(const ucp_ExprNode* n, Const_use use)
{
    if (n->is_const())
        return std::make_unique<Const_operand>(constant(n), use);
    return register_operand(n);
}

std::unique_ptr<ucp_CE> Builder::bit_bool(const ucp_ExprNode* n, int kind, const char* invalid)
{
    const ucp_ExprNode* l = n->arg[0];
    const ucp_ExprNode* r = n->arg[1];
    bool ok = (is_register_operand(l) && r->is_const()) || (l->is_const() && is_register_operand(r)) ||
              (is_register_operand(l) && r->is_name()) || (l->is_name() && is_register_operand(r));
    if (!ok)
        return fail(invalid);
    Const_use use = n->code == '&' ? Const_use::bit_and : Const_use::bit_or;
    return std::make_unique<CE_alu>(in_, line_, kind, static_cast<char>(n->code), operand(l, use),
                                    operand(r, use));
}

std::unique_ptr<ucp_CE> Builder::function(const ucp_ExprNode* call, bool compare_equal, int32_t value,
                                          bool negated)
{
    std::string name = call->name_text();
    const Hw_test* test = nullptr;
    for (const Hw_test& t : hw_tests) {
        if (name.size() != std::strlen(t.name))
            continue;
        bool same = true;
        for (size_t i = 0; i < name.size(); ++i)
            same = same && ucp_lower(name[i]) == t.name[i];
        if (same)
            test = &t;
    }
    if (!test)
        return fail("Unknown function: %s\n", name.c_str());
    if (call->count != test->params)
        return fail("%s function requires %d parameters.\n", test->name, test->params);
    if (negated && test->range > 1)
        return fail("'!' operator cannot be applied to %s function.\n", test->name);
    std::string args = "[";
    static const char* const order[] = {"1st", "2nd"};
    for (int i = 0; i < test->params; ++i) {
        const ucp_ExprNode* a = call->arg[i];
        if (i == 0) {
            if (!a->is_name())
                return fail("%s function's %s parameter must be a name.\n", test->name, order[i]);
            args += a->name_text() + ",";
        } else {
            if (!a->is_const())
                return fail("%s function's %s parameter must be a constant.\n", test->name, order[i]);
            int32_t v = constant(a);
            if (v < 0 || v > test->max_param)
                return fail("%s function's %s parameter must be between 0 and %d.\n", test->name, order[i],
                            test->max_param);
            args += std::to_string(v) + ",";
        }
    }
    if (value < 0 || value > test->range) {
        report_line(in_, line_, UCP_ERROR, "%s function's range is between 0 and %d.\n", test->name,
                    test->range);
        value = value < 0 ? 0 : test->range;
    }
    if (negated)
        value = 1 - value;
    bool positive = compare_equal;
    if (test->range != 1)
        args += std::to_string(value) + ",";
    else if (value == 0)
        positive = !positive;
    if (test->positive && test->negative)
        return std::make_unique<CE_eq>(in_, line_, positive ? test->positive : test->negative,
                                       positive ? test->negative : test->positive, args, test->guess);
    if (test->positive)
        return std::make_unique<CE_sing>(in_, line_, test->positive, positive, test->guess, args);
    return std::make_unique<CE_sing>(in_, line_, test->negative, !positive, test->guess, args);
}

std::unique_ptr<ucp_CE> Builder::build(const ucp_ExprNode* n)
{
    const ucp_ExprNode* call = nullptr;
    bool negated = false;
    if (n->is_const()) {
        if (n->div_error) {
            report_line(in_, line_, UCP_ERROR, "Division by zero in constant expresion.\n");
            return std::make_unique<CE_const>(in_, line_, false);
        }
        return std::make_unique<CE_const>(in_, line_, n->value != 0);
    }
    if (is_call(n, &call, &negated))
        return function(call, false, 0, negated);
    if (is_register_operand(n))
        return std::make_unique<CE_alu>(in_, line_, CK_NE, '-', register_operand(n),
                                        std::make_unique<Const_operand>(0, Const_use::arithmetic));
    if (is_op(n, '!') && n->count == 1) {
        const ucp_ExprNode* x = n->arg[0];
        if (is_register_operand(x))
            return std::make_unique<CE_alu>(in_, line_, CK_EQ, '-', register_operand(x),
                                            std::make_unique<Const_operand>(0, Const_use::arithmetic));
        if ((is_op(x, '&') || is_op(x, '|')) && x->count == 2)
            return bit_bool(x, CK_EQ, "Invalid Conditional Expression.\n");
        return fail("Invalid Conditional Expression.\n");
    }
    if ((is_op(n, '&') || is_op(n, '|')) && n->count == 2)
        return bit_bool(n, CK_NE, "Invalid bitwise boolean expression.\n");
    if ((is_op(n, OP_LAND) || is_op(n, OP_LOR)) && n->count == 2) {
        std::unique_ptr<ucp_CE> l = build(n->arg[0]);
        std::unique_ptr<ucp_CE> r = build(n->arg[1]);
        if (!l || !r)
            return nullptr;
        return std::make_unique<CE_logical_bool>(in_, line_, n->code == OP_LAND, std::move(l), std::move(r));
    }
    if (n->is_op_node() && is_compare(n->code) && n->count == 2) {
        const ucp_ExprNode* l = n->arg[0];
        const ucp_ExprNode* r = n->arg[1];
        int kind = compare_kind(n->code);
        bool ok = (is_register_operand(l) && r->is_const()) || (l->is_const() && is_register_operand(r)) ||
                  (is_register_operand(l) && r->is_name()) || (l->is_name() && is_shifted_register(r));
        if (ok)
            return std::make_unique<CE_alu>(in_, line_, kind, '-', operand(l, Const_use::arithmetic),
                                            operand(r, Const_use::arithmetic));
        if (n->code == OP_EQ || n->code == OP_NE) {
            if (l->is_const() && is_call(r, &call, &negated))
                return function(call, n->code == OP_EQ, constant(l), negated);
            if (r->is_const() && is_call(l, &call, &negated))
                return function(call, n->code == OP_EQ, constant(r), negated);
        }
        return fail("Invalid Conditional Expression.\n");
    }
    if (n->is_op_node() && is_compare(n->code) && n->count == 1)
        return std::make_unique<CE_alu>(in_, line_, compare_kind(n->code), '-', nullptr, nullptr);
    return fail("Invalid Conditional Expression.\n");
}

}  // namespace

std::unique_ptr<ucp_CE> build_condition(ucp_Buffer_abs& in, int line, const ucp_ExprNode* tree)
{
    if (!tree)
        return nullptr;
    return Builder(in, line).build(tree);
}

void emit_immed(ucp_Buffer& out, const std::string& reg, int32_t v, ucp_Buffer_abs* in, int line)
{
    auto put = [&](const std::string& text) {
        if (in)
            out.append_line_marker(line, in->file_name());
        out.append(text);
    };
    uint32_t u = static_cast<uint32_t>(v);
    uint32_t upper = u >> 16, lower = u & 0xFFFFu;
    uint32_t top = u >> 24, bottom = u & 0xFFu;
    const char* r = reg.c_str();
    if (upper == 0 || upper == 0xFFFFu) {
        put(mcasm_format("immed[%s,%d]\n", r, v));
    } else if (top == 0 && bottom == 0) {
        put(mcasm_format("immed[%s,%d, <<8]\n", r, static_cast<int32_t>(u >> 8)));
    } else if (top == 0xFF && bottom == 0xFF) {
        put(mcasm_format("immed[%s,%d, <<8]\n", r, static_cast<int32_t>((u >> 8) | 0xFF000000u)));
    } else if (lower == 0) {
        put(mcasm_format("immed[%s, %d, <<16]\n", r, static_cast<int>(upper)));
    } else if (lower == 0xFFFFu) {
        put(mcasm_format("immed[%s, %d, <<16]\n", r, static_cast<int>(static_cast<int16_t>(upper))));
    } else {
        put(mcasm_format("immed_w0[%s, %d]\n", r, static_cast<int>(lower)));
        put(mcasm_format("immed_w1[%s, %d]\n", r, static_cast<int>(upper)));
    }
}
