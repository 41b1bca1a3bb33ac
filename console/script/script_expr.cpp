// Expressions: trees built from the flat operator/operand sequence of an
// `expr` phrase by precedence, and their evaluation on int values with the
// language's own rules (|| gives its left operand, shifts by 32 or more give
// 0, pointer arithmetic moves by whole structs).
#include "console/script/script_expr.h"

#include <climits>
#include <cstring>
#include <vector>

#include "console/script/script_builtins.h"
#include "console/script/script_dialect.h"
#include "console/script/script_structs.h"
#include "console/script/script_watch.h"
#include "kernel/state/array.h"
#include "kernel/state/lw_array.h"
#include "platform/stack.h"

namespace {

// An operator item carries its precedence as the code of its first child, and a lower number binds
// more loosely. A missing child gives 0, which precedence_sorted_ast reports as an error instead
// of splitting there.
int item_precedence(Ast_node* item)
{
    Ast_node* op = item->child(0);
    return op ? op->code() : 0;
}

// The parse tree marks an absent optional part with a null pointer or with a node flagged empty,
// so both forms have to be tested before a child is used.
bool is_placeholder(Ast_node* n)
{
    return !n || n->empty;
}

Expr_node* make_node(Ast_node* item);
Expr_node* build_sub(Ast_node* expr);

// Operator kinds by text.
int op_kind(Ast_node* item, bool prefix)
{
    const char* t = ast_text(item);
    size_t n = std::strlen(t);
    if (n == 1) {
        switch (t[0]) {
        case '!': return EK_NOT;
        case '%': return EK_MOD;
        case '&': return prefix ? EK_ADDR : EK_BIT_AND;
        case '*': return prefix ? EK_DEREF : EK_MULT;
        case '+': return EK_ADD;
        case ',': return EK_COMMA;
        case '-': return prefix ? EK_NEG : EK_SUB_OP;
        case '.': return EK_PERIOD;
        case '/': return EK_DIV;
        case '<': return EK_LES;
        case '=': return EK_ASSIGN;
        case '>': return EK_GTR;
        case '^': return EK_XOR;
        case '|': return EK_BIT_OR;
        case '~': return EK_BIT_INV;
        default: break;
        }
    } else if (n == 2) {
        // The parser has already limited the texts that arrive here, so the first character is
        // enough: a two-character text starting with = is taken as ==, and in the three-character
        // branch < and > stand for <<= and >>=.
        if (t[0] == '=')
            return EK_EQS;
        static const struct {
            const char* text;
            int kind;
        } two[] = {{"!=", EK_NEQ},        {"%=", EK_ASSIGN_MOD},  {"&&", EK_LOG_AND},
                   {"&=", EK_ASSIGN_AND}, {"*=", EK_ASSIGN_MULT}, {"++", EK_INCR},
                   {"+=", EK_ASSIGN_ADD}, {"--", EK_DECR},        {"-=", EK_ASSIGN_SUB},
                   {"->", EK_ARROW},      {"/=", EK_ASSIGN_DIV},  {"<<", EK_LSH},
                   {"<=", EK_LEQ},        {">>", EK_RSH},         {">=", EK_GEQ},
                   {"^=", EK_ASSIGN_XOR}, {"||", EK_LOG_OR},      {"|=", EK_ASSIGN_OR}};
        for (const auto& e : two)
            if (!std::strcmp(e.text, t))
                return e.kind;
    } else if (n == 3) {
        if (t[0] == '<')
            return EK_ASSIGN_LSH;
        if (t[0] == '>')
            return EK_ASSIGN_RSH;
    }
    sim_error_at(ast_pos(item), "Unexpected operator type in assign_bin_op_type:  \"%s\"\n", t);
    return EK_UNSET;
}

// Makes one node without its left and right operands, which precedence_sorted_ast attaches. For an
// operand, parse is moved down to the item's child; for an operator it stays on the item, which is
// where expr_op_text finds the operator's text. Nested text (parentheses, an index, arguments) is
// built here through build_sub and hangs on sub.
Expr_node* make_node(Ast_node* item)
{
    Expr_node* n = new Expr_node;
    n->parse = item;
    if (item->code() == SC_OPERAND) {
        Ast_node* o = item->child(0);
        if (!o)
            return n;
        n->parse = o;
        switch (o->code()) {
        case SC_SUB_EXPR:
            n->kind = EK_SUB;
            n->sub = build_sub(o->child(0));
            break;
        // A name is followed by nothing, by an index or by an argument list. The indexed form is
        // temporary: split_indexed_names turns it into an EK_INDEX node before the tree is
        // evaluated.
        case SC_EXT_C_VAR: {
            Ast_node* tail = o->child(1);
            if (is_placeholder(tail)) {
                n->kind = EK_NAME;
            } else if (tail->code() == SC_INDEX) {
                n->kind = EK_INDEXED_NAME;
                n->sub = build_sub(tail->child(0));
            } else {
                n->kind = EK_CALL;
                Ast_node* args = tail->child(0);
                // A call without arguments keeps a null sub, whereas empty parentheses in an
                // expression get an EK_EMPTY node from build_sub.
                n->sub = is_placeholder(args) ? nullptr : build_sub(args);
            }
            break;
        }
        case SC_STRING: n->kind = EK_STRING; break;
        case SC_NUMBER: n->kind = EK_NUMBER; break;
        default: break;
        }
        return n;
    }
    n->kind = op_kind(item, item_precedence(item) == PREC_UNARY);
    return n;
}

// Operator levels one expression may nest (operators of a flat chain,
// parentheses, indices and arguments together): every walk over the tree,
// its evaluation included, recurses this deep.
constexpr int EXPR_DEPTH_MAX = 1000;

// The tree being built: how deep the building went, and whether it passed
// the limit.
int g_build_depth = 0;
// Once set, this stays set for the rest of the build, so every later step returns null quickly and
// parse_c_expr reports the problem once. parse_c_expr clears it before and after.
bool g_build_too_deep = false;

// Counts one level for as long as the object lives, so the depth is restored on every return path.
// Copying is disabled because a copy would lower the count twice for one raise.
struct Build_level {
    Build_level() { ++g_build_depth; }
    ~Build_level() { --g_build_depth; }
    Build_level(const Build_level&) = delete;
    Build_level& operator=(const Build_level&) = delete;
    bool too_deep() const
    {
        // The test also answers true when a level elsewhere in the same expression passed the
        // limit, since a tree with a hole in it is going to be thrown away anyway.
        if (g_build_depth > EXPR_DEPTH_MAX)
            g_build_too_deep = true;
        return g_build_too_deep;
    }
};

// The items of one flat expression with the answers the split needs for
// any range: the lowest operator precedence with its first and last item,
// and the last operand. A segment tree keeps each answer to O(log n), so
// a long chain is split in O(n log n) instead of rescanning the range at
// every level.
class Item_ranges {
public:
    // Keeps a reference to the vector, so the items must outlive this object. The leaves start at
    // size_, the first power of two not below n: 5 items give size_ 8, 16 tree entries and leaves
    // 8 to 12. Unused leaves keep INT_MAX and so never win a comparison.
    explicit Item_ranges(const std::vector<Ast_node*>& items) : items_(items)
    {
        const int n = static_cast<int>(items.size());
        size_ = 1;
        while (size_ < n)
            size_ *= 2;
        tree_.assign(static_cast<size_t>(2 * size_), Lowest{});
        last_operand_.assign(static_cast<size_t>(n), -1);
        for (int k = 0; k < n; ++k) {
            Ast_node* it = items[static_cast<size_t>(k)];
            // Each entry holds the position of the last operand at or before k, carried forward
            // from its neighbour. For the items "a + b" the entries are 0, 0, 2.
            last_operand_[static_cast<size_t>(k)] = k > 0 ? last_operand_[static_cast<size_t>(k - 1)] : -1;
            if (is_placeholder(it))
                continue;
            if (it->code() == SC_OPERAND)
                last_operand_[static_cast<size_t>(k)] = k;
            else
                tree_[static_cast<size_t>(size_ + k)] = Lowest{item_precedence(it), k, k};
        }
        // Parents are filled from the highest index down, because entry v needs its children 2v
        // and 2v+1 to be finished. Entry 0 is not used.
        for (int v = size_ - 1; v > 0; --v)
            tree_[static_cast<size_t>(v)] =
                join(tree_[static_cast<size_t>(2 * v)], tree_[static_cast<size_t>(2 * v + 1)]);
    }

    struct Lowest {
        int precedence = INT_MAX;  // INT_MAX: no operator
        int first = -1;
        int last = -1;
    };

    // Items i to j (both included).
    Lowest lowest(int i, int j) const
    {
        Lowest left, right;
        // Climbs from the leaves with a half-open range of tree entries, taking an entry whenever
        // the range does not cover its parent. Pieces from the left end are appended to left and
        // pieces from the right end are put before right, because join depends on the order for
        // first and last.
        for (int a = i + size_, b = j + size_ + 1; a < b; a /= 2, b /= 2) {
            if (a & 1)
                left = join(left, tree_[static_cast<size_t>(a++)]);
            if (b & 1)
                right = join(tree_[static_cast<size_t>(--b)], right);
        }
        return join(left, right);
    }
    int last_operand(int i, int j) const
    {
        // The stored position may lie before the range, as it looks back to item 0; in that case
        // the range itself has no operand and the answer is -1.
        const int k = last_operand_[static_cast<size_t>(j)];
        return k >= i ? k : -1;
    }
    Ast_node* item(int k) const { return items_[static_cast<size_t>(k)]; }

private:
    // a must cover items before those of b. On equal precedence the result takes first from a and
    // last from b; a side without an operator leaves the other unchanged.
    static Lowest join(const Lowest& a, const Lowest& b)
    {
        if (b.precedence < a.precedence)
            return b;
        if (a.precedence < b.precedence || b.first < 0)
            return a;
        return Lowest{a.precedence, a.first >= 0 ? a.first : b.first, b.last};
    }

    const std::vector<Ast_node*>& items_;
    int size_ = 1;
    std::vector<Lowest> tree_;
    std::vector<int> last_operand_;
};

// Splits items i..j at the operator of lowest precedence: the last one, so
// that binary operators group left to right, except for unary operators
// and assignments, which group right to left and split at the first.
Expr_node* precedence_sorted_ast(const Item_ranges& items, int i, int j)
{
    if (j < i || g_build_too_deep)
        return nullptr;
    if (i == j)
        return is_placeholder(items.item(i)) ? nullptr : make_node(items.item(i));
    const Item_ranges::Lowest low = items.lowest(i, j);
    // Several items but no operator among them: placeholders may surround an operand, and the last
    // operand is then the whole expression.
    if (low.first < 0) {
        const int operand = items.last_operand(i, j);
        if (operand < 0) {
            sim_error("Should not get here in precedence_sorted_ast routine.\n");
            return nullptr;
        }
        return make_node(items.item(operand));
    }
    if (low.precedence == 0) {
        sim_error("Screw-up detected in precedence_sorted_ast routine.\n");
        return nullptr;
    }
    const int split = (low.precedence == PREC_UNARY || low.precedence == PREC_ASSIGN) ? low.first : low.last;
    // The level must be alive during both recursive calls below, so that a long flat chain counts
    // against the limit just like nested parentheses. A single operand returned earlier costs no
    // level.
    Build_level level;
    if (level.too_deep())
        return nullptr;
    Expr_node* n = make_node(items.item(split));
    n->left = precedence_sorted_ast(items, i, split - 1);
    n->right = precedence_sorted_ast(items, split + 1, j);
    return n;
}

// name[i] -> ([] name (i)); a.b[i] -> (a.b)[i].
Expr_node* split_indexed_names(Expr_node* n)
{
    if (!n)
        return nullptr;
    n->left = split_indexed_names(n->left);
    n->sub = split_indexed_names(n->sub);
    // The index belongs to the member, not to the bare name, so the index node is put above the
    // dot or arrow. The right side is not visited again here: its index expression was already
    // converted when build_tree built it.
    if ((n->kind == EK_PERIOD || n->kind == EK_ARROW) && n->right && n->right->kind == EK_INDEXED_NAME) {
        Expr_node* r = n->right;
        Expr_node* idx = new Expr_node;
        idx->kind = EK_INDEX;
        idx->parse = r->parse;
        idx->left = n;
        Expr_node* sub = new Expr_node;
        sub->kind = EK_SUB;
        sub->parse = r->parse;
        sub->sub = r->sub;
        // The index expression changes owner. Without clearing the old pointer, both nodes would
        // delete it.
        r->sub = nullptr;
        idx->right = sub;
        r->kind = EK_NAME;
        return idx;
    }
    n->right = split_indexed_names(n->right);
    if (n->kind == EK_INDEXED_NAME) {
        Expr_node* name = new Expr_node;
        name->kind = EK_NAME;
        name->parse = n->parse;
        Expr_node* sub = new Expr_node;
        sub->kind = EK_SUB;
        sub->parse = n->parse;
        sub->sub = n->sub;
        n->sub = nullptr;
        // The node is changed in place, so its parent's pointer stays valid. It was a leaf until
        // now, hence left and right are free to take the new name and index nodes.
        n->kind = EK_INDEX;
        n->left = name;
        n->right = sub;
    }
    return n;
}

Expr_node* build_tree(Ast_node* expr)
{
    std::vector<Ast_node*> items;
    for (int k = 0; k < expr->child_count; ++k)
        items.push_back(expr->child(k));
    Expr_node* tree = precedence_sorted_ast(Item_ranges(items), 0, int(items.size()) - 1);
    // A tree that went too deep has missing parts and will be deleted by parse_c_expr, so
    // converting it would be wasted work.
    return g_build_too_deep ? tree : split_indexed_names(tree);
}

Expr_node* build_sub(Ast_node* expr)
{
    // Parentheses, an index or arguments: one level more.
    Build_level level;
    if (level.too_deep())
        return nullptr;
    if (is_placeholder(expr)) {
        Expr_node* e = new Expr_node;
        e->kind = EK_EMPTY;
        e->parse = expr;
        return e;
    }
    return build_tree(expr);
}

// Indexed names need no entry, because split_indexed_names has turned them into EK_INDEX by the
// time this is asked. A parenthesised operand has kind EK_SUB and does not qualify.
bool is_lvalue_kind(int k)
{
    return k == EK_NAME || k == EK_INDEX || k == EK_PERIOD || k == EK_ARROW;
}

// These kinds are leaves as far as left and right go: their contents are in parse or sub.
bool is_operand_kind(int k)
{
    return k == EK_SUB || k == EK_NAME || k == EK_CALL || k == EK_NUMBER || k == EK_STRING;
}

// Walks left and right but not sub. A parenthesised expression is tested by eval_node when it is
// first evaluated. A null operand passes, since unary operators lack one side.
int expr_validity_test(const Expr_node* n)
{
    if (!n)
        return 1;
    if ((n->kind == EK_INCR || n->kind == EK_DECR) && n->left) {
        if (n->right)
            return sim_error_obj(n, "Inconsistent AST structure detected in expr_validity_test.\n");
        if (!is_lvalue_kind(n->left->kind))
            return sim_error_obj(n,
                                 "post-unary operator \"%s\" applied to expression that is not an "
                                 "lvalue.\n",
                                 n->kind == EK_INCR ? "++" : "--");
    }
    if (is_operand_kind(n->kind) && (n->left || n->right))
        return sim_error_obj(n, "Data structure inconsistency detected in expr_validity_test.\n");
    // A string may be an element of a comma list, as in call arguments, but not a direct operand
    // of any other operator.
    if (!is_operand_kind(n->kind) && n->kind != EK_COMMA &&
        ((n->left && n->left->kind == EK_STRING) || (n->right && n->right->kind == EK_STRING)))
        return sim_error_obj(n, "Binary or unary operator cannot be applied to a constant string.\n");
    return expr_validity_test(n->left) && expr_validity_test(n->right);
}

}  // namespace

// ---- nodes -------------------------------------------------------------------------

Expr_node::~Expr_node()
{
    delete left;
    delete right;
    delete sub;
    drop_binding();
}

// Replaces whatever was bound before. An owned old binding is deleted first, so v must not be that
// same object. The current epoch is stored beside it.
void Expr_node::set_binding(Variable* v, bool owned)
{
    drop_binding();
    binding = v;
    owns_binding = owned;
    epoch = binding_epoch();
}

void Expr_node::drop_binding()
{
    if (owns_binding)
        delete binding;
    binding = nullptr;
    owns_binding = false;
}

Stmt_node::~Stmt_node()
{
    delete expr;
    for (int i = 0; i < child_count; ++i)
        delete children[i];
    delete[] children;
}

void free_stmt_tree(Stmt_node* tree)
{
    delete tree;
}

void free_expr_tree(Expr_node* tree)
{
    delete tree;
}

// A true result means the message has already been printed; the caller has just to unwind with
// failure. at may be null when no position is known.
bool script_stack_exhausted(const Parsed_object* at)
{
    if (!platform::stack_low())
        return false;
    const char* text = "Script nested too deeply for the simulator's stack; the statement is "
                       "stopped.\n";
    if (at)
        sim_error_obj(at, "%s", text);
    else
        sim_error("%s", text);
    return true;
}

const char* expr_op_text(const Expr_node* n)
{
    return n && n->parse ? ast_text(n->parse) : "";
}

// Returns a tree the caller owns, or null after a report. An empty expression is not a failure: it
// becomes an EK_EMPTY node, which evaluates successfully to no value. Building nested parts relies
// on the global depth state, so this is the entry point that resets the flag.
Expr_node* parse_c_expr(Ast_node* node)
{
    if (is_placeholder(node)) {
        Expr_node* e = new Expr_node;
        e->kind = EK_EMPTY;
        e->parse = node;
        return e;
    }
    if (node->code() != SC_EXPR) {
        sim_error_at(ast_pos(node), "Invalid AST type passed to parse_c_expr.\n");
        return nullptr;
    }
    g_build_too_deep = false;
    Expr_node* t = build_tree(node);
    if (g_build_too_deep) {
        g_build_too_deep = false;
        // The partial tree is still well formed for deletion, and its depth is bounded by the
        // limit, so the recursive destructor cannot run away.
        delete t;
        sim_error_at(ast_pos(node),
                     "Expression too long or nested too deeply: more than %d levels of operators "
                     "and parentheses.\n",
                     EXPR_DEPTH_MAX);
        return nullptr;
    }
    if (!t) {
        Expr_node* e = new Expr_node;
        e->kind = EK_EMPTY;
        e->parse = node;
        return e;
    }
    if (!expr_validity_test(t)) {
        delete t;
        return nullptr;
    }
    return t;
}

// Returns 0 after a report as well as for a real zero, so the result alone does not show a
// failure.
int get_num(Ast_node* node)
{
    if (!node || node->code() != SC_NUMBER) {
        sim_error_at(ast_pos(node), "Wrong token passed to get_num routine.\n");
        return 0;
    }
    Ast_node* c = node->child(0);
    int v = 0;
    int ok = 0;
    if (c && c->code() == SC_HEX_NUM) {
        // The signed conversion is tried first. When it refuses, up to 8 hex digits are accepted
        // as a 32-bit pattern, so 0x80000000 becomes -2147483648; 9 or more digits fail.
        ok = ast_hex_to_int(c, &v);
        if (!ok) {
            // Hex texts up to 32 bits are bit patterns: 0xFFFFFFFF is -1.
            const char* t = ast_text(c);
            if ((t[0] == '0') && (t[1] == 'x' || t[1] == 'X')) {
                const char* d = t + 2;
                size_t n = std::strlen(d);
                if (n > 0 && n <= 8) {
                    v = static_cast<int>(std::strtoul(d, nullptr, 16));
                    ok = 1;
                }
            }
        }
    } else if (c && c->code() == SC_INT_NUM) {
        ok = ast_to_int(c, &v);
    } else {
        sim_error_at(ast_pos(node), "Unexpected token type in get_num routine.\n");
        return 0;
    }
    if (!ok) {
        sim_error_at(ast_pos(node), "Conversion of hex value, %s, failed in get_num routine.\n",
                     ast_text(node));
        return 0;
    }
    return v;
}

// n counts from 1, and the returned node stays owned by the tree. A tree without commas is a list
// of one.
Expr_node* get_expr_in_list(Expr_node* tree, int n)
{
    if (n <= 0) {
        sim_error("Invalid argument passed to get_expr_in_list.\n");
        return nullptr;
    }
    if (!tree)
        return nullptr;
    // ((a , b) , c): descend to the first element, then count back up.
    std::vector<Expr_node*> path;
    Expr_node* t = tree;
    while (t->kind == EK_COMMA) {
        path.push_back(t);
        t = t->left;
        if (!t)
            return nullptr;
    }
    if (n == 1)
        return t;
    // For "a, b, c" path holds the outer comma, then the inner one. n = 2 gives k = 1 and picks
    // the inner comma's right side, b; n = 3 gives k = 2 and picks the outer one's, c. n = 4 gives
    // k = 3, beyond the two commas, so the result is null.
    size_t k = static_cast<size_t>(n - 1);
    if (k > path.size())
        return nullptr;
    return path[path.size() - k]->right;
}

// One element plus one for each comma down the left side; an empty expression counts as 0, which
// execute_c_expr handles separately.
int expr_list_length(Expr_node* tree)
{
    if (!tree || tree->kind == EK_EMPTY)
        return 0;
    int n = 1;
    for (Expr_node* t = tree; t && t->kind == EK_COMMA; t = t->left)
        ++n;
    return n;
}

// ---- evaluation ---------------------------------------------------------------------

namespace {

int eval(Expr_node* n, Variable** slot);

// An evaluation can succeed and still leave a null value, for example for empty parentheses, so
// operators must ask this before touching an operand.
int need_value(Variable* v, const Expr_node* n)
{
    if (v)
        return 1;
    return sim_error_obj(n, "Expression has no value to operate on.\n");
}

// The arithmetic is done unsigned because signed overflow is undefined in C++. INT32_MAX + 1 gives
// INT32_MIN here; wrap_sub and wrap_mul work the same way.
int32_t wrap_add(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t wrap_sub(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

int32_t wrap_mul(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

int32_t shift_count(int32_t b, bool* zero)
{
    *zero = false;
    // A negative count uses its low five bits, so -1 shifts by 31 and -31 by 1. A count of 32 or
    // more sets zero instead, and the caller must then skip the shift, which C++ leaves undefined
    // for such counts.
    if (b < 0)
        return b & 31;
    if (b >= 32)
        *zero = true;
    return b;
}

// Of the compound assignments just += and -= take a pointer. The dot, && and || are missing
// because eval_node finishes them before it asks.
bool pointer_ok(int k)
{
    switch (k) {
    case EK_INDEX:
    case EK_ARROW:
    case EK_DEREF:
    case EK_SUB_OP:
    case EK_ADDR:
    case EK_ADD:
    case EK_LES:
    case EK_GTR:
    case EK_ASSIGN:
    case EK_DECR:
    case EK_ASSIGN_SUB:
    case EK_INCR:
    case EK_ASSIGN_ADD:
    case EK_NEQ:
    case EK_LEQ:
    case EK_GEQ:
    case EK_EQS: return true;
    default: return false;
    }
}

// The operator of a compound assignment.
int base_op(int k)
{
    switch (k) {
    case EK_ASSIGN_SUB: return EK_SUB_OP;
    case EK_ASSIGN_AND: return EK_BIT_AND;
    case EK_ASSIGN_ADD: return EK_ADD;
    case EK_ASSIGN_DIV: return EK_DIV;
    case EK_ASSIGN_MULT: return EK_MULT;
    case EK_ASSIGN_MOD: return EK_MOD;
    case EK_ASSIGN_XOR: return EK_XOR;
    case EK_ASSIGN_OR: return EK_BIT_OR;
    case EK_ASSIGN_LSH: return EK_LSH;
    case EK_ASSIGN_RSH: return EK_RSH;
    default: return 0;
    }
}

// Words of memory one step of a pointer moves.
int pointer_scale(const Variable* p, int32_t* scale)
{
    *scale = 1;
    if (!p->struct_type || !p->memory)
        return 1;
    return p->struct_type->size_in_memory_words(p->memory, scale);
}

// A binary arithmetic or comparison operator on two values; the new
// temporary in *out.
int apply_binary(int op, Variable* l, Variable* r, const Expr_node* n, Variable** out)
{
    *out = nullptr;
    if (!need_value(l, n) || !need_value(r, n))
        return 0;
    int32_t a = 0, b = 0;
    if (!l->get_value(&a, n) || !r->get_value(&b, n))
        return 0;
    int32_t v = 0;
    // Where pointers are element indexes only, sums and differences are
    // plain ints.
    bool plain = false;
    switch (op) {
    case EK_MULT: v = wrap_mul(a, b); break;
    case EK_DIV:
    case EK_MOD:
        if (b == 0)
            return sim_error_obj(n, "Divide by zero detected.\n");
        if (a == INT32_MIN && b == -1)
            v = op == EK_DIV ? INT32_MIN : 0;  // the two's-complement wrap, no trap
        else
            v = op == EK_DIV ? a / b : a % b;
        break;
    case EK_ADD:
    case EK_SUB_OP: {
        const char* what = op == EK_ADD ? "add" : "subtract";
        int32_t scale = 1;
        if (!script_dialect().pointer_arithmetic) {
            plain = true;
        } else if (l->pointer) {
            // The integer side is multiplied by the struct size before the sum. With a struct of 4
            // words and a pointer of value 100, p + 2 is 100 + 8 = 108, and 2 + p gives the same
            // through the branch below.
            if (r->pointer)
                return sim_error_obj(n, "Cannot %s two pointers.\n", what);
            if (!pointer_scale(l, &scale))
                return 0;
            b = wrap_mul(b, scale);
        } else if (r->pointer) {
            if (!pointer_scale(r, &scale))
                return 0;
            a = wrap_mul(a, scale);
        }
        v = op == EK_ADD ? wrap_add(a, b) : wrap_sub(a, b);
        break;
    }
    case EK_LSH:
    case EK_RSH: {
        bool zero = false;
        // Both directions give 0 for a count of 32 or more, so -1 >> 40 is 0 and not -1.
        int32_t s = shift_count(b, &zero);
        if (zero)
            v = 0;
        else if (op == EK_LSH)
            v = static_cast<int32_t>(static_cast<uint32_t>(a) << s);
        else
            v = a >> s;
        break;
    }
    case EK_LES: v = a < b; break;
    case EK_GTR: v = a > b; break;
    case EK_LEQ: v = a <= b; break;
    case EK_GEQ: v = a >= b; break;
    case EK_EQS: v = a == b; break;
    case EK_NEQ: v = a != b; break;
    case EK_BIT_AND: v = a & b; break;
    case EK_BIT_OR: v = a | b; break;
    case EK_XOR: v = a ^ b; break;
    default:
        return sim_error_obj(n, "Unexpected or unsupported operator encountered:  %s\n", expr_op_text(n));
    }
    // Where pointers take part, the operands are handed to the new value so that a sum can remain
    // a pointer; the plain form makes an int with no tie to them. The caller owns the result.
    Variable* res = plain ? new Variable(Variable_kind::INT, nullptr, 0)
                          : new Variable(Variable_kind::INT, l, r, nullptr, 0);
    res->value = v;
    *out = res;
    return 1;
}

// Makes a reference to one element, holding the state and the index, without fetching the contents
// here. The same result can therefore be read by an operator or serve as the target of an
// assignment.
int index_value(Variable* l, Variable* r, const Expr_node* n, Variable** out)
{
    *out = nullptr;
    if (!need_value(l, n) || !need_value(r, n))
        return 0;
    if (l->kind == Variable_kind::NAME) {
        if (!state_var_mapper(l, 0))
            return sim_error_obj(n, "\"%s\" does not map to a valid state name.\n", l->shown_name());
    } else if (l->kind != Variable_kind::STATE_REF) {
        return sim_error_obj(n, "Improper variable type encountered in bin_op_indexed_var().\n");
    }
    State* s = l->bound_state;
    int32_t i = 0;
    if (!s || !r->get_value(&i, n))
        return 0;
    // An array state without an object gets limit 0, so every index into it is reported as out of
    // bounds.
    int limit = -1;
    switch (s->type()) {
    case LONGWORD_ARRAY:
    case VERILOG_ARRAY:
    case VERILOG_WIDE_SIGNAL_ARRAY: limit = s->object() ? s->object()->size() : 0; break;
    case ARRAY:
    case MEMORY:
    case CONTROL_STORE: limit = s->object() ? s->object()->size() : 0; break;
    default: return sim_error_obj(n, "Indexing into %s in not supported.\n", s->name());
    }
    if (i < 0 || i >= limit)
        return sim_error_obj(n->right ? static_cast<const Parsed_object*>(n->right) : n,
                             "%s[%d] is outside its defined array bounds.\n", s->name(), i);
    Variable* e = new Variable(Variable_kind::ELEMENT, s->name(), 0);
    e->index = i;
    e->memory = s;
    *out = e;
    return 1;
}

// Shared by the dot and the arrow, which differ in where the struct's address comes from: the dot
// passes the index of a struct in place, the arrow the value of a pointer. The member name is read
// from the parse text and not evaluated, so a variable of the same name does not interfere.
int member_access(Variable* l, Expr_node* rnode, int32_t address, const Expr_node* n, Variable** out)
{
    *out = nullptr;
    Struct_def* st = l->struct_type;
    std::string member =
        rnode && rnode->kind == EK_NAME && rnode->parse
            ? std::string(ast_text(rnode->parse->child_count ? rnode->parse->child(0) : rnode->parse))
            : std::string();
    Struct_member* m = st ? st->find_member(member.c_str()) : nullptr;
    if (!m)
        return sim_error_obj(rnode ? static_cast<const Parsed_object*>(rnode) : n,
                             "%s is not a member of %s.\n", member.c_str(), st ? st->name() : "");
    int32_t addr = 0;
    int half = 0;
    if (!m->address(l->memory, address, 0, &addr, &half))
        return 0;
    if (m->base == Struct_member::BASE_WORD)
        return sim_error_obj(n, "this code is unimplemented currently.\n");
    uint32_t w = 0;
    if (!struct_mem_read(l->memory, addr, half, &w))
        return 0;
    Variable* v;
    if (m->base == Struct_member::BASE_STRUCT) {
        v = new Variable(Variable_kind::STRUCT_REF, nullptr, m->is_pointer() ? 1 : 0);
        v->struct_type = m->type();
    } else {
        v = new Variable(Variable_kind::INT, nullptr, m->is_pointer() ? 1 : 0);
    }
    // The value is what was read; index, high_half and memory record where it was read. The
    // location is what & turns into a pointer, and what a further dot on a nested struct starts
    // from.
    v->value = static_cast<int32_t>(w);
    v->index = addr;
    v->high_half = half;
    v->memory = l->memory;
    *out = v;
    return 1;
}

// Name text of a name node without resolving it.
const char* plain_name(Expr_node* n)
{
    if (!n || n->kind != EK_NAME)
        return nullptr;
    // A node that eval_period has already joined has lost its operands, and its full dotted text
    // is here.
    if (n->has_joined)
        return n->joined.c_str();
    Ast_node* p = n->parse;
    return ast_text(p && p->child_count ? p->child(0) : p);
}

// The dot has two meanings. On a struct it selects a member; otherwise the two sides are pieces of
// one dotted name, and the node is rewritten so that later evaluations go straight to
// resolve_name. For a.b.c the inner node becomes the name "a.b" first, then the outer one becomes
// "a.b.c". l is a reference because the caller's pointer must be cleared too.
int eval_period(Expr_node* n, Variable*& l, Variable** out)
{
    *out = nullptr;
    if (!need_value(l, n))
        return 0;
    if (l->kind != Variable_kind::STRUCT_REF) {
        const char* rname = plain_name(n->right);
        Variable* r = nullptr;
        std::string right_text;
        if (rname) {
            right_text = rname;
        } else if (n->right) {
            if (!eval(n->right, &r))
                return 0;
            if (r && r->named && r->kind != Variable_kind::STRING)
                right_text = r->name();
            else
                rname = nullptr;
            // The name has been copied into right_text by now; r's own text may not be used after
            // the release.
            release_value(&r);
            if (!right_text.empty())
                rname = right_text.c_str();
        }
        if (l->named && rname && l->kind != Variable_kind::STRING) {
            // The order matters here: the joined text is built while l still exists, l is released
            // while its node still exists, and the operands are deleted last. With l null, the
            // clean-up in eval_node does not touch a variable that went away with n->left.
            std::string joined = std::string(l->name()) + "." + right_text;
            // The left value may be a binding its node owns.
            release_value(&l);
            l = nullptr;
            // From now on this node is the dotted name itself.
            delete n->left;
            delete n->right;
            n->left = n->right = nullptr;
            n->kind = EK_NAME;
            n->joined = joined;
            n->has_joined = true;
            *out = new Variable(Variable_kind::NAME, joined.c_str(), 0);
            return 1;
        }
        return sim_error_obj(n, "left side of \".\" is not associated with a defined struct.\n");
    }
    if (l->pointer)
        return sim_error_obj(n, "left side of \".\" is a pointer to a struct (use \"->\" operator).\n");
    return member_access(l, n->right, l->index, n, out);
}

int eval_arrow(Expr_node* n, Variable* l, Variable** out)
{
    *out = nullptr;
    if (!need_value(l, n))
        return 0;
    if (l->kind != Variable_kind::STRUCT_REF || !l->pointer)
        return sim_error_obj(n, "left side of \"->\" is not a pointer to a struct.\n");
    int32_t a = 0;
    if (!l->get_value(&a, n))
        return 0;
    return member_access(l, n->right, a, n, out);
}

// ++ and -- on a target: stores target +/- 1 (a struct pointer moves by
// one struct).
int step_value(Variable* t, int kind, const Expr_node* n)
{
    Variable one(Variable_kind::INT, nullptr, 0);
    one.value = 1;
    Variable* nv = nullptr;
    if (!apply_binary(kind == EK_INCR ? EK_ADD : EK_SUB_OP, t, &one, n, &nv))
        return 0;
    int ok = assign_value(t, nv, n);
    delete nv;
    return ok;
}

// Nested evaluations at this moment; the stack is asked every few levels.
int g_eval_depth = 0;

int eval_node(Expr_node* n, Variable** slot);

int eval(Expr_node* n, Variable** slot)
{
    *slot = nullptr;
    // Asks at depths 7, 15, 23 and so on. The return comes before the counter is raised, so the
    // count stays balanced.
    if ((g_eval_depth & 7) == 7 && script_stack_exhausted(n))
        return 0;
    ++g_eval_depth;
    const int r = eval_node(n, slot);
    --g_eval_depth;
    return r;
}

// Returns 0 on failure with a null slot, otherwise 1 or the status of a command run by a built-in
// inside the expression. Success with a null slot means there is no value. Operators may rewrite
// the tree or keep state in it, so one tree is evaluated many times but is not constant.
int eval_node(Expr_node* n, Variable** slot)
{
    *slot = nullptr;
    switch (n->kind) {
    case EK_UNSET: return sim_error_obj(n, "Uninitialized bin_op type detected in execute_c_expr.\n");
    case EK_SUB: {
        if (!n->sub)
            return 1;
        // The test when the tree was built did not look inside sub. It is done once here and
        // remembered, so a loop does not repeat it.
        if (!n->checked) {
            if (!expr_validity_test(n->sub))
                return 0;
            n->checked = true;
        }
        return eval(n->sub, slot);
    }
    case EK_NAME: return resolve_name(n, slot);
    case EK_CALL: return call_builtin(n, slot);
    case EK_NUMBER: {
        Variable* v = new Variable(Variable_kind::INT, nullptr, 0);
        v->value = get_num(n->parse);
        *slot = v;
        return 1;
    }
    case EK_STRING: *slot = new Variable(Variable_kind::STRING, ast_text(n->parse), 0); return 1;
    case EK_COMMA:
        return sim_error_obj(n, "A list of expressions was found when a single expression was "
                                "expected.\n");
    case EK_EMPTY: return 1;
    default: break;
    }

    const int k = n->kind;
    int status = 1;
    Variable* l = nullptr;
    Variable* r = nullptr;
    Variable* res = nullptr;
    // Every exit of the operator part passes through here. The operands are released unless one of
    // them is itself the result, as after an assignment; on failure a separate result is released
    // too. Release is used instead of delete because an operand may be a binding its node owns.
    auto done = [&](int ok) {
        if (l != res)
            release_value(&l);
        if (r != res)
            release_value(&r);
        if (!ok) {
            if (res != l && res != r)
                release_value(&res);
            *slot = nullptr;
            return 0;
        }
        *slot = res;
        return status;
    };
    auto sub_eval = [&](Expr_node* e, Variable** v) {
        int s = eval(e, v);
        // An unusual status from an operand is carried to the end of the expression. If the left
        // side yields 3 and the right side 1, the whole returns 3; if both are unusual, the right
        // one remains.
        if (s != 1 && s != 0)
            status = s;
        return s;
    };

    if (n->left && !sub_eval(n->left, &l))
        return done(0);

    // The dot and the arrow must be handled before the right side is evaluated, since their right
    // side is a member or name part and not a variable to resolve.
    if (k == EK_PERIOD) {
        int ok = eval_period(n, l, &res);
        return done(ok);
    }
    if (k == EK_ARROW) {
        int ok = eval_arrow(n, l, &res);
        return done(ok);
    }
    if (k == EK_LOG_AND || k == EK_LOG_OR) {
        if (!need_value(l, n))
            return done(0);
        int32_t a = 0;
        if (!l->get_value(&a, n))
            return done(0);
        // The right side is skipped along with its side effects, and the result is a copy of the
        // left value: 5 || x gives 5. If the right side decides, the result is 0 or 1, so 0 || 5
        // gives 1.
        if ((k == EK_LOG_AND && a == 0) || (k == EK_LOG_OR && a != 0)) {
            res = l->clone();
            return done(1);
        }
        if (n->right && !sub_eval(n->right, &r))
            return done(0);
        if (!need_value(r, n))
            return done(0);
        int32_t b = 0;
        if (!r->get_value(&b, n))
            return done(0);
        res = new Variable(Variable_kind::INT, l, r, nullptr, 0);
        res->value = b != 0;
        return done(1);
    }

    if (n->right && !sub_eval(n->right, &r))
        return done(0);

    if (((l && l->pointer) || (r && r->pointer)) && !pointer_ok(k))
        sim_error_obj(n, "Illegal operation on a pointer.\n");

    switch (k) {
    case EK_INDEX: return done(index_value(l, r, n, &res));
    case EK_ASSIGN:
        if (!assign_value(l, r, n))
            return done(0);
        // The target itself is the result, so in a = b = 3 the inner assignment hands b on as the
        // value for a.
        res = l;
        return done(1);
    case EK_INCR:
    case EK_DECR: {
        const char* text = k == EK_INCR ? "++" : "--";
        if (r && !l) {  // prefix
            if (!check_assignable(r, text, n) || !step_value(r, k, n))
                return done(0);
            res = r;
            return done(1);
        }
        if (!check_assignable(l, text, n))
            return done(0);
        int32_t old = 0;
        if (!l->get_value(&old, n))
            return done(0);
        // The old value is saved in a new int before the target is stepped: with x at 5, x++
        // yields 5 and leaves 6. The prefix form above yields the target, hence 6.
        res = new Variable(Variable_kind::INT, nullptr, 0);
        res->value = old;
        if (!step_value(l, k, n))
            return done(0);
        return done(1);
    }
    case EK_DEREF: {
        if (!need_value(r, n))
            return done(0);
        if (!r->pointer)
            return done(sim_error("Dereference operator, \"*\" applied to a non-pointer.\n"));
        int32_t a = 0;
        if (!r->get_value(&a, n))
            return done(0);
        // A pointer holds its address in value, a located object in index. The address moves from
        // one to the other and the pointer mark goes, so a pointer of value 100 becomes the object
        // at 100. Name and state are dropped because the result is no longer the pointer variable.
        res = r->clone();
        res->set_name(nullptr);
        res->bound_state = nullptr;
        res->pointer = 0;
        res->index = a;
        res->high_half = 0;
        // A struct reference keeps its kind so that a dot can follow, as in (*p).m.
        if (res->kind != Variable_kind::STRUCT_REF && res->kind != Variable_kind::ELEMENT)
            res->kind = Variable_kind::INT;
        return done(1);
    }
    case EK_ADDR: {
        if (!need_value(r, n))
            return done(0);
        if (!r->memory)
            return done(sim_error_obj(n, "Unary \"&\" operator must operate on a modeled memory "
                                         "location.\n"));
        if (r->pointer)
            return done(sim_error_obj(n, "Cannot find a pointer to a memory pointer.\n"));
        // The reverse of the dereference: index becomes value, so the object at 100 gives a
        // pointer of value 100. The index is set to -1 because the pointer itself has no location,
        // which is also why a pointer operand was refused above.
        res = r->clone();
        res->set_name(nullptr);
        res->bound_state = nullptr;
        res->pointer = 1;
        res->value = r->index;
        res->index = -1;
        return done(1);
    }
    case EK_NOT:
    case EK_NEG:
    case EK_BIT_INV: {
        if (!need_value(r, n))
            return done(0);
        int32_t a = 0;
        if (!r->get_value(&a, n))
            return done(0);
        if (k == EK_BIT_INV) {
            res = new Variable(Variable_kind::INT, r, nullptr, nullptr, 0);
            res->value = ~a;
        } else {
            res = new Variable(Variable_kind::INT, nullptr, 0);
            // Negation wraps like the other arithmetic: the negative of INT32_MIN is INT32_MIN.
            res->value = k == EK_NOT ? (a == 0) : wrap_sub(0, a);
        }
        return done(1);
    }
    default: break;
    }

    // The target was evaluated once and is used both as operand and as destination, so a[i++] += 1
    // steps i a single time.
    if (int b = base_op(k)) {
        Variable* tmp = nullptr;
        if (!apply_binary(b, l, r, n, &tmp))
            return done(0);
        int ok = assign_value(l, tmp, n);
        delete tmp;
        if (!ok)
            return done(0);
        res = l;
        return done(1);
    }
    // What remains are the plain binary operators; a kind apply_binary does not know is reported
    // there.
    return done(apply_binary(k, l, r, n, &res));
}

}  // namespace

// With which 0 the whole comma list is evaluated in order and the last value is kept. With 1 the
// tree is taken as a single expression, so a comma list is refused. With 2 or more just that
// element is evaluated, and a missing one returns 0 without a message here. A value left in the
// slot is the caller's to release.
int execute_c_expr(Expr_node* tree, Variable** slot, int which)
{
    *slot = nullptr;
    if (which < 0)
        return sim_error("Invalid argument detected in execute_c_expr.\n");
    if (!tree)
        return 0;
    if (which == 1)
        return eval(tree, slot);
    if (which >= 2) {
        Expr_node* e = get_expr_in_list(tree, which);
        return e ? eval(e, slot) : 0;
    }
    int count = expr_list_length(tree);
    if (count == 0)
        return eval(tree, slot);
    int status = 1;
    for (int i = 1; i <= count; ++i) {
        // Earlier elements are run for their effects, so the previous value is released before the
        // next one overwrites the slot. A failure stops the list, but the effects of the elements
        // already run remain.
        release_value(slot);
        *slot = nullptr;
        int s = eval(get_expr_in_list(tree, i), slot);
        if (!s)
            return 0;
        if (s != 1)
            status = s;
    }
    return status;
}
