/*
 * Parses and evaluates preprocessor expressions on 32-bit integers and bare names. A tokenizer
 * turns the text into nodes, which the parser pushes on a stack one at a time while holding the
 * next token as lookahead; after each push, reduce collapses finished patterns on top of the
 * stack. Constant operands are folded at once, so a fully constant expression ends as a single
 * node, and anything else stays a tree for the caller. Name nodes point into the source text,
 * which must therefore outlive the tree. Each node has one owner: the parser's locals, the stack,
 * a parent node or the caller.
 */
#include "assembler/preprocessor/pp_expr.h"

#include <climits>
#include <cstring>

#include "assembler/preprocessor/pp_lexer.h"
#include "assembler/preprocessor/pp_report.h"
#include "kernel/block_pool.h"

namespace {

// Expression nodes come and go by the dozen per line; a pool of small
// chunks serves them without the general allocator.
Block_pool& node_pool()
{
    static Block_pool pool(sizeof(ucp_ExprNode), 10);
    return pool;
}

ucp_ExprNode* new_node(ucp_ExprClass cls, ucp_ExprKind kind)
{
    void* mem = node_pool().alloc(sizeof(ucp_ExprNode));
    // ucp_out_of_memory throws, so mem is not null below.
    if (!mem)
        ucp_out_of_memory(sizeof(ucp_ExprNode));
    auto* n = static_cast<ucp_ExprNode*>(mem);
    // Zeroing makes unused arg pointers null, which free_expr depends on when it walks all three
    // slots.
    std::memset(n, 0, sizeof *n);
    n->cls = cls;
    n->kind = kind;
    return n;
}

// Releases this node alone; children must have been moved elsewhere or be absent. free_expr is the
// one for whole trees.
void free_one(ucp_ExprNode* n)
{
    node_pool().free(n, sizeof(ucp_ExprNode));
}

ucp_ExprNode* new_const(int32_t value, bool div_error)
{
    ucp_ExprNode* n = new_node(EC_OPERAND, EK_CONST);
    n->value = value;
    n->div_error = div_error;
    return n;
}

ucp_ExprNode* new_name(const char* start, const char* end)
{
    ucp_ExprNode* n = new_node(EC_OPERAND, EK_NAME);
    n->start = start;
    n->end = end;
    return n;
}

struct Op_def {
    const char* text;
    uint8_t prec;
    uint8_t flags;
    int code;
};

// Tried before the one-character table, or ">=" would be read as ">" followed by "=".
constexpr Op_def two_char_ops[] = {
    {"!=", 7, EF_INFIX | EF_CC, OP_NE}, {">>", 9, EF_INFIX, OP_SHR},
    {"<<", 9, EF_INFIX, OP_SHL},        {">=", 8, EF_INFIX | EF_CC, OP_GE},
    {"<=", 8, EF_INFIX | EF_CC, OP_LE}, {"==", 7, EF_INFIX | EF_CC, OP_EQ},
    {"&&", 3, EF_INFIX, OP_LAND},       {"||", 2, EF_INFIX, OP_LOR},
};

// A higher prec binds tighter. "(" at 13 keeps a pending infix operator from reducing, so in
// "a+f(x)" the call is built first, while ")" and "," at 0 force everything before them to reduce.
// "-" and "+" carry both roles until parse sees what precedes them.
constexpr Op_def one_char_ops[] = {
    {"!", 12, EF_PREFIX, '!'},
    {"~", 12, EF_PREFIX, '~'},
    {"-", 10, EF_PREFIX | EF_INFIX, '-'},
    {"+", 10, EF_PREFIX | EF_INFIX, '+'},
    {"*", 11, EF_INFIX, '*'},
    {"/", 11, EF_INFIX, '/'},
    {"%", 11, EF_INFIX, '%'},
    {">", 8, EF_INFIX | EF_CC, '>'},
    {"<", 8, EF_INFIX | EF_CC, '<'},
    {"=", 7, EF_INFIX | EF_CC, OP_EQ},
    {"&", 6, EF_INFIX, '&'},
    {"^", 5, EF_INFIX, '^'},
    {"|", 4, EF_INFIX, '|'},
    {"?", 1, EF_QUESTION, '?'},
    {":", 1, EF_COLON, ':'},
    {"(", 13, EF_OPEN, '('},
    {")", 0, EF_CLOSE, ')'},
    {",", 0, EF_COMMA, ','},
};

ucp_ExprNode* op_token(const Op_def& d)
{
    ucp_ExprNode* n = new_node(EC_OPERATOR, EK_TOKEN);
    n->prec = d.prec;
    n->flags = d.flags;
    n->code = d.code;
    return n;
}

struct Tokenizer {
    const char* p;
    const char* end;
    bool out_of_range = false;

    ucp_ExprNode* next()
    {
        // Once the text is used up, every further call gives another EC_END node, so reading one
        // token ahead is harmless.
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n'))
            ++p;
        if (p >= end)
            return new_node(EC_END, EK_TOKEN);
        char c = *p;
        if (ucp_is_digit(c))
            return number();
        if (ucp_is_name_start(c)) {
            const char* s = p;
            // Brackets are accepted inside a name but can't start one.
            while (p < end && (ucp_is_name_char(*p) || *p == '[' || *p == ']'))
                ++p;
            return new_name(s, p);
        }
        if (p + 1 < end) {
            for (const Op_def& d : two_char_ops)
                if (d.text[0] == p[0] && d.text[1] == p[1]) {
                    p += 2;
                    return op_token(d);
                }
        }
        for (const Op_def& d : one_char_ops)
            if (d.text[0] == c) {
                ++p;
                // Accepted as OP_EQ all the same; the warning goes out without file or line
                // because no buffer is known here.
                if (c == '=')
                    ucp_report(UCP_WARNING, "Future assembler versions will not allow \"=\" for equality "
                                            "expressions. Please use \"==\".\n");
                return op_token(d);
            }
        // Steps over the character so that the lookahead read after it makes progress.
        ++p;
        return new_node(EC_ERROR, EK_TOKEN);
    }

    // Decimal or 0x hexadecimal; a value beyond 32 bits is refused rather
    // than silently cut.
    ucp_ExprNode* number()
    {
        uint64_t v = 0;
        bool big = false;
        if (p[0] == '0' && p + 1 < end && (p[1] == 'x' || p[1] == 'X')) {
            // "0x" without a digit after it is an error token, not the number 0 followed by a
            // name.
            if (p + 2 >= end || !ucp_is_hex(p[2])) {
                p += 2;
                return new_node(EC_ERROR, EK_TOKEN);
            }
            p += 2;
            while (p < end && ucp_is_hex(*p)) {
                char h = ucp_lower(*p++);
                v = v * 16 + static_cast<uint64_t>(h <= '9' ? h - '0' : h - 'a' + 10);
                // The reset keeps v from overflowing 64 bits on a very long literal, while big
                // remembers the refusal. The largest accepted value times 16 still fits.
                if (v > 0xFFFFFFFFull)
                    big = true, v = 0;
            }
        } else {
            while (p < end && ucp_is_digit(*p)) {
                v = v * 10 + static_cast<uint64_t>(*p++ - '0');
                if (v > 0xFFFFFFFFull)
                    big = true, v = 0;
            }
        }
        if (big) {
            // Lets parse tell this apart from an illegal character, since both arrive as EC_ERROR.
            out_of_range = true;
            return new_node(EC_ERROR, EK_TOKEN);
        }
        // The upper half of the range becomes negative: 0xFFFFFFFF and 4294967295 both give -1,
        // while 4294967296 is refused.
        return new_const(static_cast<int32_t>(static_cast<uint32_t>(v)), false);
    }
};

// Arithmetic is done unsigned and converted back here, because signed overflow is undefined:
// 2147483647 + 1 gives -2147483648.
int32_t wrap(uint32_t v)
{
    return static_cast<int32_t>(v);
}

bool names_equal_nocase(const ucp_ExprNode* a, const ucp_ExprNode* b)
{
    if (a->end - a->start != b->end - b->start)
        return false;
    for (const char *x = a->start, *y = b->start; x < a->end; ++x, ++y)
        if (ucp_lower(*x) != ucp_lower(*y))
            return false;
    return true;
}

// The second argument must already be lower case; only the node's text is folded. The last test
// rejects a name that is merely a prefix, such as "str" for "strlen".
bool name_is(const ucp_ExprNode* n, const char* lower)
{
    const char* s = n->start;
    for (; s < n->end; ++s, ++lower)
        if (*lower == '\0' || ucp_lower(*s) != *lower)
            return false;
    return *lower == '\0';
}

// Reuses the operand's node, so a division error already marked on it survives the operator.
ucp_ExprNode* fold_prefix(int code, ucp_ExprNode* a)
{
    int32_t v = a->value;
    uint32_t u = static_cast<uint32_t>(v);
    switch (code) {
    case '!': v = v == 0; break;
    case '~': v = wrap(~u); break;
    case '-': v = wrap(0u - u); break;
    default: break;
    }
    a->value = v;
    return a;
}

ucp_ExprNode* fold_infix(int code, ucp_ExprNode* a, ucp_ExprNode* b)
{
    int32_t l = a->value, r = b->value;
    uint32_t ul = static_cast<uint32_t>(l), ur = static_cast<uint32_t>(r);
    // An error in either operand taints the result by default; the two logical operators below
    // narrow this.
    bool err = a->div_error || b->div_error;
    int32_t v = 0;
    switch (code) {
    case '+': v = wrap(ul + ur); break;
    case '-': v = wrap(ul - ur); break;
    case '*': v = wrap(ul * ur); break;
    case '/':
    case '%':
        if (r == 0) {
            // The value is only a filler. The error flag is what counts, and evaluate_value turns
            // it into a message unless a later operator drops it.
            v = 1;
            err = true;
        } else if (l == INT32_MIN && r == -1) {
            // The one quotient outside the range: wraps like the other
            // operators instead of trapping.
            v = code == '/' ? INT32_MIN : 0;
        } else {
            v = code == '/' ? l / r : l % r;
        }
        break;
    case '&': v = l & r; break;
    case '|': v = l | r; break;
    case '^': v = l ^ r; break;
    // Counts are taken modulo 32, as larger shifts are undefined in C++: 1 << 33 gives 2.
    case OP_SHL: v = wrap(ul << (ur & 31u)); break;
    // Works on the signed value, so the sign is kept: -8 >> 1 gives -4.
    case OP_SHR: v = l >> (ur & 31u); break;
    case '<': v = l < r; break;
    case '>': v = l > r; break;
    case OP_LE: v = l <= r; break;
    case OP_GE: v = l >= r; break;
    case OP_EQ: v = l == r; break;
    case OP_NE: v = l != r; break;
    case OP_LAND:
        v = l != 0 && r != 0;
        // An error on the right counts only if that side would have been evaluated: 0 && 1/0 is 0
        // without error, 1 && 1/0 is an error.
        err = a->div_error || (l != 0 && b->div_error);
        break;
    case OP_LOR:
        v = l != 0 || r != 0;
        err = a->div_error || (l == 0 && b->div_error);
        break;
    default: break;
    }
    // The result takes over a's node and b is released, so callers must not touch b afterwards.
    a->value = v;
    a->div_error = err;
    free_one(b);
    return a;
}

// Folds when every operand is a constant; else keeps an operator node.
ucp_ExprNode* apply_operator(int code, int count, ucp_ExprNode* x, ucp_ExprNode* y = nullptr,
                             ucp_ExprNode* z = nullptr)
{
    ucp_ExprNode* args[3] = {x, y, z};
    bool all_const = true;
    for (int i = 0; i < count; ++i)
        all_const = all_const && args[i]->is_const();
    if (all_const) {
        if (count == 1)
            return fold_prefix(code, x);
        if (count == 2)
            return fold_infix(code, x, y);
        // Only the condition and the chosen branch pass on an error: 1 ? 5 : 1/0 gives 5. This
        // needs all three operands constant; with a name in either branch the operator is kept as
        // a node.
        ucp_ExprNode* chosen = x->value != 0 ? y : z;
        ucp_ExprNode* other = x->value != 0 ? z : y;
        chosen->div_error = chosen->div_error || x->div_error;
        free_one(x);
        free_one(other);
        return chosen;
    }
    ucp_ExprNode* n = new_node(EC_OPERAND, EK_OP);
    n->code = code;
    n->count = static_cast<uint8_t>(count);
    for (int i = 0; i < count; ++i)
        n->arg[i] = args[i];
    return n;
}

// Consumes name and its arguments whatever the outcome. A known function with the right argument
// count is computed now; any other call becomes an EK_FUNC node.
ucp_ExprNode* apply_function(ucp_ExprNode* name, int count, ucp_ExprNode* a = nullptr,
                             ucp_ExprNode* b = nullptr)
{
    ucp_ExprNode* result = nullptr;
    static const char error_name[] = "error";
    if (count == 1 && name_is(name, "isnum")) {
        result = new_const(a->is_const(), false);
    } else if (count == 1 && name_is(name, "strlen")) {
        // The length of the name as written, or -1 when the argument isn't a name.
        result = new_const(a->is_name() ? static_cast<int32_t>(a->end - a->start) : -1, false);
    } else if (count == 2 && name_is(name, "streq")) {
        // Names compare without regard to case and constants by value; a mix of the two, or a
        // constant with a division error, is unequal.
        bool eq = (a->is_name() && b->is_name() && names_equal_nocase(a, b)) ||
                  (a->is_const() && b->is_const() && !a->div_error && !b->div_error && a->value == b->value);
        result = new_const(eq, false);
    } else if (count == 2 && (name_is(name, "strleft") || name_is(name, "strright"))) {
        if (a->is_name() && b->is_const()) {
            // The count is clamped to the name: for foobar, a count of 3 gives foo or bar, 9 gives
            // all of it and -1 an empty name.
            int64_t len = a->end - a->start;
            int64_t n = b->value < 0 ? 0 : b->value;
            if (n > len)
                n = len;
            result =
                name_is(name, "strleft") ? new_name(a->start, a->start + n) : new_name(a->end - n, a->end);
        } else {
            // error_name is static because the node keeps pointers into it after this call
            // returns.
            result = new_name(error_name, error_name + 5);
        }
    } else if (count == 2 && name_is(name, "strstr")) {
        // Gives a position counted from 1, 0 when not found and -1 when an argument isn't a name:
        // strstr(foobar, BAR) matches at i = 3 and gives 4.
        int32_t pos = -1;
        if (a->is_name() && b->is_name()) {
            pos = 0;
            size_t hl = static_cast<size_t>(a->end - a->start), nl = static_cast<size_t>(b->end - b->start);
            for (size_t i = 0; nl <= hl && i + nl <= hl; ++i) {
                size_t k = 0;
                while (k < nl && ucp_lower(a->start[i + k]) == ucp_lower(b->start[k]))
                    ++k;
                if (k == nl) {
                    pos = static_cast<int32_t>(i + 1);
                    break;
                }
            }
        }
        result = new_const(pos, false);
    }
    if (result) {
        // Releasing the arguments is fine for strleft and strright too: their result points into
        // the text, not into a node.
        free_expr(a);
        free_expr(b);
        free_one(name);
        return result;
    }
    // The name's text range moves into the new node and the arguments become its children.
    ucp_ExprNode* f = new_node(EC_OPERAND, EK_FUNC);
    f->start = name->start;
    f->end = name->end;
    f->count = static_cast<uint8_t>(count);
    f->arg[0] = a;
    f->arg[1] = b;
    free_one(name);
    return f;
}

}  // namespace

std::string operator_text(int code)
{
    switch (code) {
    case OP_NE: return "!=";
    case OP_SHR: return ">>";
    case OP_SHL: return "<<";
    case OP_GE: return ">=";
    case OP_LE: return "<=";
    case OP_EQ: return "==";
    case OP_LAND: return "&&";
    case OP_LOR: return "||";
    // One-character operators use the character itself as their code.
    default: return std::string(1, static_cast<char>(code));
    }
}

std::string ucp_ExprNode::to_text() const
{
    if (cls == EC_OPERAND) {
        switch (kind) {
        case EK_NAME:
        case EK_FUNC: return name_text();
        case EK_CONST: return div_error ? std::string("div_error") : std::to_string(value);
        case EK_OP: return operator_text(code);
        default: break;
        }
    }
    if (cls == EC_OPERATOR)
        return operator_text(code);
    return "%invalid%";
}

// Iterative, so that a deep tree cannot exhaust the stack.
void free_expr(ucp_ExprNode* node)
{
    if (!node)
        return;
    std::vector<ucp_ExprNode*> todo{node};
    while (!todo.empty()) {
        ucp_ExprNode* n = todo.back();
        todo.pop_back();
        // Only operators and calls own children, so the arg slots of other nodes are not followed.
        if (n->cls == EC_OPERAND && (n->kind == EK_OP || n->kind == EK_FUNC))
            for (int i = 0; i < 3; ++i)
                if (n->arg[i])
                    todo.push_back(n->arg[i]);
        free_one(n);
    }
}

ucp_ExprStack::ucp_ExprStack()
{
    stack_.reserve(40);
}

ucp_ExprStack::~ucp_ExprStack()
{
    clear();
}

void ucp_ExprStack::clear()
{
    for (ucp_ExprNode* n : stack_)
        free_expr(n);
    stack_.clear();
}

void ucp_ExprStack::push(ucp_ExprNode* n)
{
    stack_.push_back(n);
}

// Repeats until no pattern fits, since one result can complete a larger pattern. With "1+2*3"
// nothing happens at 2, because the lookahead "*" (11) beats "+" (10); at the end 2*3 becomes 6,
// then 1+6 becomes 7.
void ucp_ExprStack::reduce(const ucp_ExprNode* la)
{
    auto& s = stack_;
    const bool la_end = la->cls == EC_END;
    const bool la_op = la->cls == EC_OPERATOR;
    for (;;) {
        size_t n = s.size();
        auto at = [&](size_t back) { return s[n - back]; };  // 1 is the top
        // A prefix operator binds before any infix one, but waits if "(" follows: in "-f(x)" the
        // operand is the call, not f.
        if (n >= 2 && at(2)->cls == EC_OPERATOR && (at(2)->flags & EF_PREFIX) && at(1)->is_operand() &&
            (la_end || (la_op && !(la->flags & EF_OPEN)))) {
            ucp_ExprNode* op = at(2);
            ucp_ExprNode* r = apply_operator(op->code, 1, at(1));
            free_one(op);
            s.resize(n - 2);
            s.push_back(r);
            continue;
        }
        // Equal precedence reduces at once, which makes operators left-associative: at the second
        // "-" of "8-3-2" the stack already folds to 5, and the result is 3.
        if (n >= 3 && at(3)->is_operand() && at(2)->cls == EC_OPERATOR && (at(2)->flags & EF_INFIX) &&
            at(1)->is_operand() && (la_end || (la_op && la->prec <= at(2)->prec))) {
            ucp_ExprNode* op = at(2);
            ucp_ExprNode* r = apply_operator(op->code, 2, at(3), at(1));
            free_one(op);
            s.resize(n - 3);
            s.push_back(r);
            continue;
        }
        // Must come before the plain parentheses below, which would strip them and leave the name
        // and its argument as two separate operands.
        if (n >= 4 && at(4)->is_name() && at(3)->is_op_token('(') && at(2)->is_operand() &&
            at(1)->is_op_token(')')) {
            ucp_ExprNode* arg = at(2);
            free_one(at(3));
            free_one(at(1));
            ucp_ExprNode* r = apply_function(at(4), 1, arg);
            s.resize(n - 4);
            s.push_back(r);
            continue;
        }
        if (n >= 3 && at(3)->is_op_token('(') && at(2)->is_operand() && at(1)->is_op_token(')')) {
            ucp_ExprNode* inner = at(2);
            free_one(at(3));
            free_one(at(1));
            s.resize(n - 3);
            s.push_back(inner);
            continue;
        }
        // "?" and ":" have prec 1, so neither triggers this and a chain groups to the right: a ? b
        // : c ? d : e waits for the end and folds c ? d : e first.
        if (n >= 5 && at(5)->is_operand() && at(4)->is_op_token('?') && at(3)->is_operand() &&
            at(2)->is_op_token(':') && at(1)->is_operand() && (la_end || (la_op && la->prec < 1))) {
            ucp_ExprNode* r = apply_operator('?', 3, at(5), at(3), at(1));
            free_one(at(4));
            free_one(at(2));
            s.resize(n - 5);
            s.push_back(r);
            continue;
        }
        if (n >= 3 && at(3)->is_name() && at(2)->is_op_token('(') && at(1)->is_op_token(')')) {
            free_one(at(2));
            free_one(at(1));
            ucp_ExprNode* r = apply_function(at(3), 0);
            s.resize(n - 3);
            s.push_back(r);
            continue;
        }
        // Two arguments are the most a call can have; with three no pattern fits and parse ends
        // with "Invalid expression".
        if (n >= 6 && at(6)->is_name() && at(5)->is_op_token('(') && at(4)->is_operand() &&
            at(3)->is_op_token(',') && at(2)->is_operand() && at(1)->is_op_token(')')) {
            ucp_ExprNode* a = at(4);
            ucp_ExprNode* b = at(2);
            free_one(at(5));
            free_one(at(3));
            free_one(at(1));
            ucp_ExprNode* r = apply_function(at(6), 2, a, b);
            s.resize(n - 6);
            s.push_back(r);
            continue;
        }
        return;
    }
}

ucp_ExprNode* ucp_ExprStack::parse(const char* start, const char* end, std::string* error,
                                   bool condition_mode)
{
    // The stack object can be reused; nodes left from an earlier parse are released first.
    clear();
    Tokenizer tz{start, end};
    ucp_ExprNode* cur = nullptr;
    ucp_ExprNode* la = nullptr;
    // cur and la are owned by parse until pushed, the rest by the stack, so the three releases
    // together cover every live node. Pointers are nulled on each hand-over so that none is freed
    // twice.
    auto fail = [&](const char* text) -> ucp_ExprNode* {
        if (error)
            *error = text;
        free_expr(cur);
        free_expr(la);
        clear();
        return nullptr;
    };
    try {
        cur = tz.next();
        while (cur->cls != EC_END) {
            la = tz.next();
            bool top_operand = !stack_.empty() && stack_.back()->is_operand();
            if (cur->cls == EC_OPERAND) {
                if (top_operand)
                    return fail("Missing operator");
            } else if (cur->cls == EC_OPERATOR) {
                // After an operand "-" can only be infix. Without clearing the flag, "a-b" would
                // reduce as a followed by -b. An operator that is prefix only, as in "a!b", is
                // left with no role and the expression is refused.
                if (top_operand)
                    cur->flags &= static_cast<uint8_t>(~EF_PREFIX);
            } else {
                return fail(tz.out_of_range ? "Number out of range" : "Illegal character");
            }
            push(cur);
            cur = nullptr;
            reduce(la);
            cur = la;
            la = nullptr;
        }
        free_one(cur);
        cur = nullptr;
        // In condition mode a comparison with 0 may lack its left side, as in "!= 0". It becomes
        // an operator node with count 1, whose only argument is the constant; any other right side
        // falls through to the error below.
        if (condition_mode && stack_.size() == 2 && stack_[0]->cls == EC_OPERATOR &&
            (stack_[0]->flags & EF_CC) && stack_[1]->is_const() && stack_[1]->value == 0 &&
            !stack_[1]->div_error) {
            ucp_ExprNode* n = new_node(EC_OPERAND, EK_OP);
            n->code = stack_[0]->code;
            n->count = 1;
            n->arg[0] = stack_[1];
            free_one(stack_[0]);
            stack_.clear();
            stack_.push_back(n);
        }
        if (stack_.size() != 1 || !stack_[0]->is_operand())
            return fail("Invalid expression");
        // Emptying the stack without freeing passes the tree to the caller, who must release it
        // with free_expr.
        ucp_ExprNode* root = stack_[0];
        stack_.clear();
        return root;
    } catch (...) {
        free_expr(cur);
        free_expr(la);
        clear();
        throw;
    }
}

bool evaluate_value(ucp_ExprStack& stack, const char* start, const char* end, int32_t* value, bool* is_name,
                    std::string* name, std::string* error)
{
    // On success the result is either a constant in value or, if is_name was supplied, a name with
    // the flag set and value left untouched. On failure value is untouched as well.
    if (is_name)
        *is_name = false;
    ucp_ExprNode* root = stack.parse(start, end, error, false);
    if (!root)
        return false;
    bool ok = true;
    if (root->is_const()) {
        // Only an error that survived folding arrives here; one in a branch that wasn't chosen is
        // already gone.
        if (root->div_error) {
            if (error)
                *error = "Divide by 0 in constant expression";
            ok = false;
        } else {
            *value = root->value;
        }
    } else if (root->is_name() && is_name) {
        *is_name = true;
        if (name)
            *name = root->name_text();
    } else {
        // Reached by trees that didn't fold, and by a lone name when the caller passed no is_name.
        if (error)
            *error = "Invalid constant expression";
        ok = false;
    }
    free_expr(root);
    return ok;
}

bool evaluate_constant(ucp_ExprStack& stack, const char* start, const char* end, int32_t* value,
                       std::string* error)
{
    // The null is_name makes a bare name an error, so success always means that value was set.
    return evaluate_value(stack, start, end, value, nullptr, nullptr, error);
}
