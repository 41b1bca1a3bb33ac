// Statements and declarations of the script language, and the bodies of
// the console lines that hold them.
#include <cstring>

#include "console/script/script_dialect.h"
#include "console/script/script_expr.h"
#include "console/script/script_structs.h"
#include "console/script/script_watch.h"
#include "console/sim_cmd.h"
#include "kernel/sim/schedule.h"

namespace {

// Turns the parse tree of a console line into a tree of statement nodes and then runs that tree.
// parse_c_statement builds the nodes recursively; execute_c_statement dispatches on the node kind
// and hands loops, blocks and declarations to their own functions. A single value slot is passed
// down through execution, and the SR_ result beside it tells the caller whether to go on, leave a
// loop, return or give up. Declaration nodes keep pointing into the parse tree, so that tree must
// outlive the statements built from it.
bool is_placeholder(Ast_node* n)
{
    // An optional phrase that did not match may show up as a null pointer or as a node marked
    // empty; both mean absent.
    return !n || n->empty;
}

Stmt_node* new_stmt(int kind, int children)
{
    Stmt_node* s = new Stmt_node;
    s->kind = kind;
    s->child_count = children;
    if (children > 0) {
        s->children = new Stmt_node*[static_cast<size_t>(children)];
        // A node may be deleted halfway through parsing, so slots not yet filled must read as
        // null.
        for (int i = 0; i < children; ++i)
            s->children[i] = nullptr;
    }
    return s;
}

// Stands for an expression left out on purpose. It lets parsing keep null for failure alone, and
// condition_value recognises its kind.
Expr_node* empty_expr(Ast_node* at)
{
    Expr_node* e = new Expr_node;
    e->kind = EK_EMPTY;
    e->parse = at;
    return e;
}

// The expression of an optional expr_statement.
Expr_node* expr_of_statement(Ast_node* n, bool* ok)
{
    *ok = true;
    if (is_placeholder(n))
        return empty_expr(n);
    // Here null means the expression was present but did not parse, which is what ok reports.
    Expr_node* e = parse_c_expr(n->child(0));
    *ok = e != nullptr;
    return e;
}

Stmt_node* expr_stmt(Expr_node* e)
{
    Stmt_node* s = new_stmt(SK_EXPR, 0);
    s->expr = e;
    return s;
}

// Leaves a real VOID value in the slot, so a finished statement can be told from one that left no
// value at all.
void set_void(Variable** slot)
{
    release_value(slot);
    *slot = new Variable(Variable_kind::VOID, nullptr, 0);
}

// The truth of a condition value; an absent value counts as true after
// the loop's report.
int condition_value(Variable** slot, const Expr_node* cond, int* truth)
{
    *truth = 1;
    if (!*slot) {
        // An omitted condition, as in for(;;), is true without any report, so such a loop runs
        // until a break, a return, an error or a stop request.
        if (cond && cond->kind == EK_EMPTY)
            return 1;
        sim_error("Error occurred in execute_c_statement().\n");
        return 1;
    }
    int32_t v = 0;
    int ok = (*slot)->get_value(&v, cond);
    // The number is already in v, so the value is dropped before the success test and the slot is
    // empty on both outcomes.
    release_value(slot);
    *slot = nullptr;
    if (!ok)
        return 0;
    *truth = v != 0;
    return 1;
}

// Child 0 is the body, child 1 the initial expression and child 2 the step; the condition sits in
// expr. For i=0; i<3; i++ the condition is evaluated four times, the body and the step three times
// each.
int execute_loop(Stmt_node* t, Variable** slot)
{
    Stmt_node* body = t->children[0];
    // The kind is tested first because a while node has just one child, so child 1 would lie
    // outside its array.
    if (t->kind == SK_FOR && t->children[1]) {
        int r = execute_c_expr(t->children[1]->expr, slot, 0);
        release_value(slot);
        *slot = nullptr;
        if (!r)
            return SR_ERROR;
    }
    for (;;) {
        int r = execute_c_expr(t->expr, slot, 1);
        if (!r) {
            release_value(slot);
            return SR_ERROR;
        }
        if (r == SR_CMD_RETURN) {
            release_value(slot);
            return SR_CMD_RETURN;
        }
        // Checked on each pass between condition and body, so even a loop with an empty body can
        // be interrupted.
        if (console_stop_requested()) {
            release_value(slot);
            *slot = nullptr;
            return SR_STOPPED;
        }
        int truth = 1;
        if (!condition_value(slot, t->expr, &truth))
            return SR_ERROR;
        if (!truth)
            break;
        int b = execute_c_statement(body, slot, 1);
        // The slot is left alone here because after SR_RETURN it holds the value being returned.
        if (b == SR_ERROR || b == SR_CMD_RETURN || b == SR_RETURN)
            return b;
        release_value(slot);
        *slot = nullptr;
        // Break ends up as SR_DONE below, so it leaves just the innermost loop. Continue is not
        // tested for and falls through to the step, so i++ still runs after it.
        if (b == SR_BREAK)
            break;
        if (t->kind == SK_FOR && t->child_count > 2 && t->children[2]) {
            int s = execute_c_expr(t->children[2]->expr, slot, 0);
            release_value(slot);
            *slot = nullptr;
            if (!s)
                return SR_ERROR;
            if (s == SR_CMD_RETURN)
                return SR_CMD_RETURN;
        }
    }
    set_void(slot);
    return SR_DONE;
}

int execute_block(Stmt_node* t, Variable** slot, int in_loop)
{
    // A function block gets no scope here, yet one is popped at the end for both kinds. Its scope
    // must therefore already be pushed when the block starts.
    if (t->kind == SK_BLOCK)
        push_scope();
    int result = SR_DONE;
    for (int i = 0; i < t->child_count; ++i) {
        // Drops the value of the previous statement, so that one cannot pass for the result of the
        // next.
        release_value(slot);
        *slot = nullptr;
        int r = execute_c_statement(t->children[i], slot, in_loop);
        // Anything other than normal completion ends the block and goes up unchanged, which is how
        // a break inside braces reaches its loop.
        if (r == SR_ERROR || r == SR_CMD_RETURN || r == SR_BREAK || r == SR_CONTINUE || r == SR_RETURN ||
            r == SR_STOPPED) {
            result = r;
            break;
        }
        if (console_stop_requested()) {
            result = SR_STOPPED;
            // A halt reason that is already set is kept rather than overwritten.
            if (sched && sched->halt == 0)
                sched->set_halt(HALT_STOPPED);
            break;
        }
    }
    // A returned value is an unnamed copy, so it survives the scope; any
    // other value may be a variable of the scope and is dropped first.
    if (result != SR_RETURN) {
        release_value(slot);
        *slot = nullptr;
    }
    // Must follow the release above, since the slot may still point at a variable of this scope.
    pop_scope();
    if (result != SR_RETURN)
        set_void(slot);
    return result;
}

// The name node of a declarator expression (the name itself, or the
// left side of an assignment).
Expr_node* declarator_name(Expr_node* e)
{
    // For x = 5 this gives the node of x; for something like x + 1 it gives null, which
    // declare_variable reports as an invalid name.
    if (!e)
        return nullptr;
    if (e->kind == EK_NAME)
        return e;
    if (e->kind == EK_ASSIGN && e->left && e->left->kind == EK_NAME)
        return e->left;
    return nullptr;
}

const char* name_text(Expr_node* n)
{
    // When the node has children, the first is the bare name and the rest is an index or
    // arguments, so the text of the whole node would be too much.
    Ast_node* p = n->parse;
    return ast_text(p && p->child_count ? p->child(0) : p);
}

}  // namespace

// ---- parsing ------------------------------------------------------------------------

Stmt_node* parse_c_statement(Ast_node* node, int node_is_statement)
{
    // With node_is_statement at 0 the node is a wrapper whose first child is the statement;
    // otherwise it is the statement itself. An absent statement becomes an empty expression
    // statement, so null is left to mean failure.
    if (is_placeholder(node))
        return expr_stmt(empty_expr(node));
    Ast_node* st = node;
    if (!node_is_statement) {
        st = node->child(0);
        if (is_placeholder(st))
            return expr_stmt(empty_expr(st));
    }
    bool ok = true;
    switch (st->code()) {
    case SC_EXPR_STATEMENT: {
        Expr_node* e = expr_of_statement(st, &ok);
        return ok ? expr_stmt(e) : nullptr;
    }
    case SC_CODE_BLOCK: {
        // An empty pair of braces gives a block with no children, which runs as SR_DONE with a
        // VOID value.
        Stmt_node* b = new_stmt(SK_BLOCK, st->child_count);
        for (int i = 0; i < st->child_count; ++i) {
            b->children[i] = parse_c_statement(st->child(i), 0);
            if (!b->children[i]) {
                delete b;
                return nullptr;
            }
        }
        return b;
    }
    case SC_IF: {
        Ast_node* els = st->child(2);
        // The child count records whether there is an else; execute_c_statement looks at child 1
        // only when the count exceeds 1.
        bool has_else = !is_placeholder(els) && els->code() == SC_C_STATEMENT;
        Stmt_node* s = new_stmt(SK_IF, has_else ? 2 : 1);
        s->expr = parse_c_expr(st->child(0));
        if (!s->expr) {
            delete s;
            return nullptr;
        }
        s->children[0] = parse_c_statement(st->child(1), 0);
        if (has_else)
            s->children[1] = parse_c_statement(els, 0);
        if (!s->children[0] || (has_else && !s->children[1])) {
            delete s;
            return nullptr;
        }
        return s;
    }
    case SC_FOR: {
        // The order changes on the way: the parse tree has init, condition, step, body, while the
        // node keeps body in child 0, init in 1, step in 2 and the condition in expr. execute_loop
        // depends on this layout, which puts the body where a while has it.
        Stmt_node* s = new_stmt(SK_FOR, 3);
        Expr_node* init = expr_of_statement(st->child(0), &ok);
        if (!ok) {
            delete s;
            return nullptr;
        }
        s->children[1] = expr_stmt(init);
        Expr_node* cond = expr_of_statement(st->child(1), &ok);
        if (!ok) {
            delete s;
            return nullptr;
        }
        s->expr = cond;
        Expr_node* step = parse_c_expr(st->child(2));
        if (!step) {
            delete s;
            return nullptr;
        }
        s->children[2] = expr_stmt(step);
        s->children[0] = parse_c_statement(st->child(3), 0);
        if (!s->children[0]) {
            delete s;
            return nullptr;
        }
        return s;
    }
    case SC_WHILE: {
        Stmt_node* s = new_stmt(SK_WHILE, 1);
        s->expr = parse_c_expr(st->child(0));
        if (!s->expr) {
            delete s;
            return nullptr;
        }
        s->children[0] = parse_c_statement(st->child(1), 0);
        if (!s->children[0]) {
            delete s;
            return nullptr;
        }
        return s;
    }
    case SC_BREAK: return new_stmt(SK_BREAK, 0);
    case SC_CONTINUE: return new_stmt(SK_CONTINUE, 0);
    case SC_RETURN: {
        Stmt_node* s = new_stmt(SK_RETURN, 0);
        Ast_node* e = st->child(0);
        // A bare return keeps expr null, and execution then returns a VOID value.
        if (!is_placeholder(e)) {
            s->expr = parse_c_expr(e);
            if (!s->expr) {
                delete s;
                return nullptr;
            }
        }
        return s;
    }
    case SC_DECLARE: {
        // Checks the type only; the variables are created each time the statement is executed.
        Expr_node* d = build_declaration(st);
        if (!d)
            return nullptr;
        Stmt_node* s = new_stmt(SK_DECLARATION, 0);
        s->expr = d;
        return s;
    }
    default:
        sim_error_at(ast_pos(st), "Unexpected token encountered in parse_c_statement.\n");
        return nullptr;
    }
}

// ---- execution ------------------------------------------------------------------------

int execute_c_statement(Stmt_node* t, Variable** slot, int in_loop)
{
    // Statements nest by recursion, so the stack is checked on entry to each level and deep
    // nesting ends as a script error.
    if (!t || script_stack_exhausted(nullptr))
        return SR_ERROR;
    switch (t->kind) {
    case SK_EXPR: return execute_c_expr(t->expr, slot, 1);
    case SK_IF: {
        int r = execute_c_expr(t->expr, slot, 1);
        if (!r) {
            release_value(slot);
            return SR_ERROR;
        }
        // Unlike a loop, an if needs a value: the check has to come before condition_value, which
        // would count a missing one as true.
        if (!*slot) {
            sim_error_obj(t->expr, "Expression has no value to operate on.\n");
            return SR_ERROR;
        }
        int truth = 1;
        if (!condition_value(slot, t->expr, &truth))
            return SR_ERROR;
        // The condition itself asked for the command return, so neither branch runs.
        if (r == SR_CMD_RETURN)
            return SR_CMD_RETURN;
        if (truth)
            return execute_c_statement(t->children[0], slot, in_loop);
        // The loop flag goes along to both branches, so a break under an if still works inside a
        // loop.
        if (t->child_count > 1)
            return execute_c_statement(t->children[1], slot, in_loop);
        set_void(slot);
        return SR_DONE;
    }
    case SK_WHILE:
    case SK_FOR: return execute_loop(t, slot);
    case SK_BLOCK:
    case SK_FUNCTION_BLOCK: return execute_block(t, slot, in_loop);
    case SK_BREAK:
    case SK_CONTINUE:
        // The flag starts at 0 for a console line and becomes 1 when execute_loop runs its body.
        if (!in_loop)
            return sim_error(t->kind == SK_BREAK
                                 ? "\"break\" statement encountered outside of \"for\" or \"while\" "
                                   "loop.\n"
                                 : "\"continue\" statement encountered outside of \"for\" or "
                                   "\"while\" loop.\n");
        set_void(slot);
        return t->kind == SK_BREAK ? SR_BREAK : SR_CONTINUE;
    case SK_RETURN: {
        if (t->expr) {
            int r = execute_c_expr(t->expr, slot, 1);
            if (!r) {
                release_value(slot);
                return SR_ERROR;
            }
        }
        // The copy is made before the original is released, and it does not depend on the variable
        // it came from. execute_block relies on that when it keeps a returned value past the end
        // of the scope.
        Variable* copy = *slot ? (*slot)->clone() : new Variable(Variable_kind::VOID, nullptr, 0);
        release_value(slot);
        *slot = copy;
        return SR_RETURN;
    }
    case SK_DECLARATION: return execute_declaration(t->expr, slot);
    default: sim_error("Unexpected token encountered in execute_c_statement.\n"); return SR_DONE;
    }
}

// ---- declarations ---------------------------------------------------------------------

Expr_node* build_declaration(Ast_node* declare)
{
    Ast_node* td = declare ? declare->child(0) : nullptr;
    Ast_node* type = td ? td->child(0) : nullptr;
    // The grammar also accepts char and void, but they are turned down here.
    if (!type || (type->code() != SC_DECL_INT && type->code() != SC_DECL_STRUCT)) {
        sim_error_at(ast_pos(type ? type : declare), "%s is an unsupported typedef declaration.\n",
                     type ? ast_text(type) : "");
        return nullptr;
    }
    bool is_struct = type->code() == SC_DECL_STRUCT;
    // A struct line without a variable is allowed, since it may just define the structure; int;
    // alone is an error.
    if (is_placeholder(declare->child(1)) && !is_struct) {
        sim_error_at(ast_pos(declare), "No variable name specified in variable declaration.\n");
        return nullptr;
    }
    // Holds the type in left and the whole declaration in parse. The declarators are not converted
    // here: execute_declaration reads them from the parse tree.
    Expr_node* d = new Expr_node;
    d->kind = EK_DECLARATION;
    d->parse = declare;
    Expr_node* t = new Expr_node;
    t->kind = is_struct ? EK_STRUCT_TYPE : EK_INT_TYPE;
    t->parse = type;
    d->left = t;
    return d;
}

int execute_declaration(Expr_node* decl, Variable** slot)
{
    release_value(slot);
    *slot = nullptr;
    if (!decl || !decl->left)
        return 0;
    Ast_node* declare = decl->parse;
    Ast_node* type = decl->left->parse;
    Struct_def* st = nullptr;
    State* memory = nullptr;
    if (decl->left->kind == EK_STRUCT_TYPE) {
        if (!script_dialect().structs)
            return sim_error_at(ast_pos(type), "Unsupported typedef declaration.\n");
        Ast_node* sname = type->child(0);
        Ast_node* body = type->child(1);
        // A type with a body defines the structure now; without one, the name must already be
        // defined.
        const char* name = ast_text(sname ? sname->child(0) : nullptr);
        if (!is_placeholder(body))
            st = define_struct(type);
        else
            st = find_struct(name, 0);
        if (!st)
            return sim_error_at(ast_pos(type), "Referenced structure is not defined.\n");
        // The optional part after the colon, as in struct s:m *p, names the memory the pointer
        // refers to.
        Ast_node* mem = sname ? sname->child(1) : nullptr;
        if (!is_placeholder(mem)) {
            const char* mem_name = ast_text(mem->child_count ? mem->child(0) : mem);
            memory = dynamic_cast<State*>(find_name(mem_name));
            // Null also covers a name that was found but is not a State. After the report the
            // statement ends normally with a VOID value.
            if (!memory) {
                sim_error_at(ast_pos(mem), "name, \"%s\", not found or ambiguous.\n", mem_name);
                set_void(slot);
                return SR_DONE;
            }
            if (memory->type() != MEMORY)
                return sim_error_at(ast_pos(mem), "\"%s\" is not a memory array.\n", mem_name);
        }
    }
    set_void(slot);
    // Child 0 is the type, so the declarators start at 1. Each success replaces the slot, so int a
    // = 1, b = 2; ends with the value of b. A declarator that fails does not keep the later ones
    // from being tried.
    for (int i = 1; i < declare->child_count; ++i) {
        Ast_node* d = declare->child(i);
        if (is_placeholder(d) || std::strcmp(d->name(), "declare_arg") != 0)
            continue;
        Variable* v = nullptr;
        if (declare_variable(type, memory, st, d, &v) && v) {
            release_value(slot);
            *slot = v;
        } else {
            release_value(&v);
        }
    }
    return SR_DONE;
}

int declare_variable(Ast_node* type, State* memory, Struct_def* st, Ast_node* declarator, Variable** out)
{
    *out = nullptr;
    if (is_placeholder(declarator))
        return 1;
    Ast_node* stars = declarator->child(0);
    // The text consists of the stars alone, so its length is the pointer depth: 2 for **p.
    int depth = stars ? static_cast<int>(std::strlen(ast_text(stars))) : 0;
    Expr_node* e = parse_c_expr(declarator->child(1));
    if (!e)
        return 0;
    // The declarator has been parsed as an ordinary expression but not run yet, because the name
    // it assigns to does not exist until the variable is registered below.
    Expr_node* nn = declarator_name(e);
    if (!nn) {
        delete e;
        return sim_error_at(ast_pos(declarator),
                            "Invalid variable name detected in declaration statement.\n");
    }
    // Copied because e is deleted on the error paths before the name is printed.
    std::string name = name_text(nn);
    Ast_node* name_at = nn->parse;  // outlives e: it is the line's parse tree
    if (!check_reserved_name(name.c_str(), name_at)) {
        delete e;
        return 0;
    }
    // Inside a scope only a clash in that same scope counts, so an outer variable can be hidden.
    // With no scope open, any existing name is a conflict.
    if (current_scope()) {
        if (find_variable(name.c_str(), 1)) {
            delete e;
            return sim_error_at(ast_pos(name_at), "%s defined twice in same scope.\n", name.c_str());
        }
    } else if (find_name(name.c_str())) {
        delete e;
        return sim_error_at(ast_pos(name_at),
                            "%s is previously defined and cannot be declared as another "
                            "variable.\n",
                            name.c_str());
    }
    Variable* v = nullptr;
    if (type->code() == SC_DECL_INT) {
        if (depth != 0) {
            delete e;
            return sim_error_at(ast_pos(declarator), "Pointers to ints are not currently supported.\n");
        }
        v = new Variable(Variable_kind::INT, name.c_str(), 0);
    } else {
        // Exactly one star and a memory are required. The depth is tested first, so a declaration
        // lacking both star and memory gets the message about pointers.
        const char* msg = nullptr;
        if (depth == 0)
            msg = "Only pointers to structs are currently supported.\n";
        else if (depth >= 2)
            msg = "Pointers to pointers are not currently supported.\n";
        else if (!memory)
            msg = "Association to sram or sdram memory is required when defining a struct "
                  "pointer.\n";
        if (msg) {
            delete e;
            return sim_error_at(ast_pos(declarator), "%s", msg);
        }
        v = new Variable(Variable_kind::STRUCT_REF, name.c_str(), 1);
        v->struct_type = st;
        v->memory = memory;
    }
    // The variable belongs to its scope or State from here on, although out may put the same
    // pointer into a value slot that later gets released.
    v->persistent = true;
    if (Block_scope* s = current_scope()) {
        // Linked in at the head, so the newest variable comes first in the list.
        v->link = s->variables;
        s->variables = v;
    } else {
        State* state = new State(name.c_str(), USER_DEFINED_VARIABLE, 32, v);  // owns v
        v->bound_state = state;
        v->is_global = true;
    }
    Variable* val = nullptr;
    // Runs the whole declarator now that the name can be found; for x = 5 this is a plain
    // assignment. If it fails, the result is 0 but the variable stays declared.
    int r = execute_c_expr(e, &val, 1);
    delete e;
    if (!r) {
        release_value(&val);
        return 0;
    }
    *out = val ? val : v;
    return 1;
}

// ---- console lines ----------------------------------------------------------------------

int run_c_statement_line(Ast_node* tree)
{
    Stmt_node* st = parse_c_statement(tree, 0);
    if (!st)
        return 1;
    Variable* v = nullptr;
    int r = execute_c_statement(st, &v, 0);
    // Returns 1 after an error, as after a failed parse; otherwise the SR_ result itself goes back
    // to the console.
    if (r == SR_ERROR) {
        sim_error("C statement execution aborted due to previous error.\n");
        release_value(&v);
        free_stmt_tree(st);
        return 1;
    }
    // After a command return the value is not shown and just a line end is printed.
    if (v && r != SR_CMD_RETURN)
        v->print();
    else
        sim_print("\n");
    release_value(&v);
    free_stmt_tree(st);
    return r;
}

int run_decl_function_line(Ast_node* tree)
{
    // The outcome is not looked at, so the line counts as handled either way.
    define_user_function(tree, nullptr);
    return 1;
}
