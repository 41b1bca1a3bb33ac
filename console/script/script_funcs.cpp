// Script functions: user-defined ones declared on the console, and
// imported ones that a host program registers.
#include <cstring>
#include <string>
#include <utility>

#include "console/script/script_expr.h"
#include "console/script/script_structs.h"
#include "console/script/script_watch.h"
#include "console/sim_cmd.h"
#include "kernel/kutil.h"
#include "kernel/sim/schedule.h"
#include "kernel/state/kinds_io.h"

namespace {

// Head of a singly linked list threaded through each function's link field, newest first. The list
// owns nothing: each function belongs to the State created with it, and its destructor takes it
// off the list.
Function* g_functions = nullptr;

// User-function bodies running at once, over every function: recursion is
// allowed, to this depth.
constexpr int FUNCTION_DEPTH_MAX = 1000;
// Raised only around the execution of a user function's body in Function::execute. A call of an
// imported function does not itself add to it.
int g_call_depth = 0;

bool is_placeholder(Ast_node* n)
{
    return !n || n->empty;
}

// Sets linked as well, since free_function searches the list only when that flag is set.
void link_function(Function* f)
{
    f->link = g_functions;
    g_functions = f;
    f->linked = true;
}

// Calls a host function through the exact type its signature gives: texts
// first, then ints.
template <size_t T, size_t... Ti, size_t... Ii>
int call_typed(Imported_fn fn, const char* const* texts, const int* ints, std::index_sequence<Ti...>,
               std::index_sequence<Ii...>)
{
    using Fn = int (*)(decltype((void)Ti, static_cast<const char*>(nullptr))..., decltype((void)Ii, 0)...);
    // The pack expansions build the pointer type: with T = 1 and I = 2, Fn is int (*)(const char*,
    // int, int). The function behind fn must really have that signature, because the cast hides a
    // mismatch from the compiler.
    return reinterpret_cast<Fn>(fn)(texts[Ti]..., ints[Ii]...);
}

template <size_t T, size_t I>
int call_with(Imported_fn fn, const char* const* texts, const int* ints)
{
    return call_typed<T>(fn, texts, ints, std::make_index_sequence<T>{}, std::make_index_sequence<I>{});
}

// Turns the run-time count of ints into a template argument. The fold compares the count with 0,
// 1, 2 and so on and stops at the first match, so fn is called at most once. A count outside the
// sequence calls nothing and yields 0.
template <size_t T, size_t... I>
int dispatch_ints(int ints_count, Imported_fn fn, const char* const* texts, const int* ints,
                  std::index_sequence<I...>)
{
    int r = 0;
    (void)((ints_count == static_cast<int>(I) ? (r = call_with<T, I>(fn, texts, ints), true) : false) || ...);
    return r;
}

// The sequence of six covers 0 to 5 ints and the switch covers 0 to 3 texts, the same ranges that
// define_imported_function enforces. Raising a limit there needs a matching change here.
int call_imported(Imported_fn fn, int t, int i, const char* const* texts, const int* ints)
{
    auto seq = std::make_index_sequence<6>{};
    switch (t) {
    case 0: return dispatch_ints<0>(i, fn, texts, ints, seq);
    case 1: return dispatch_ints<1>(i, fn, texts, ints, seq);
    case 2: return dispatch_ints<2>(i, fn, texts, ints, seq);
    default: return dispatch_ints<3>(i, fn, texts, ints, seq);
    }
}

// Evaluates the i-th argument of the call, counting from 1. Returns 0 when the list has no such
// element. Whatever ends up in *v is the caller's to release.
int eval_arg(Expr_node* call, int i, Variable** v)
{
    *v = nullptr;
    Expr_node* e = get_expr_in_list(call->sub, i);
    return e ? execute_c_expr(e, v, 1) : 0;
}

}  // namespace

Function* find_function(const char* name)
{
    if (!name)
        return nullptr;
    for (Function* f = g_functions; f; f = f->link)
        if (f->name == name)
            return f;
    return nullptr;
}

Function::~Function()
{
    free_function();
}

// Safe to repeat: linked, body and tree are reset, so the destructor finds nothing left to unlink
// or free after an earlier call.
void Function::free_function()
{
    if (linked) {
        bool found = false;
        // Walking the address of each link rather than the node lets the head be removed like any
        // other entry.
        for (Function** p = &g_functions; *p; p = &(*p)->link)
            if (*p == this) {
                *p = link;
                found = true;
                break;
            }
        // A missing entry is only reported; the body and tree are still freed.
        if (!found)
            sim_error("Function, %s, not found on function list.\n", name.c_str());
        linked = false;
    }
    free_stmt_tree(body);
    body = nullptr;
    free_ast(tree);
    tree = nullptr;
    // Name nodes elsewhere cache their bindings for the current epoch, so a new epoch stops them
    // from relying on one made before this function went away.
    bump_binding_epoch();
}

// Only the source text is written. restore_user_function parses it again to rebuild the tree and
// body.
int Function::save_state(FILE* f) const
{
    return fwrite_str(text.c_str(), f);
}

// Tells whether a value's kind fits a declared parameter or return type. Plain ints, elements and
// state references all pass as int, and a string passes as char. Any other kind, or a nonzero
// pointer level, never matches.
int typedef_match(Ast_node* type, Variable_kind kind, int pointer)
{
    if (!type || type->code() != SC_TYPEDEF) {
        sim_error("Screw-up detected in typedef_match routine.\n");
        return 0;
    }
    int want = 0;
    switch (kind) {
    case Variable_kind::STRING: want = SC_DECL_CHAR; break;
    case Variable_kind::INT:
    case Variable_kind::ELEMENT:
    case Variable_kind::STATE_REF: want = SC_DECL_INT; break;
    case Variable_kind::VOID: want = SC_DECL_VOID; break;
    default: return 0;
    }
    Ast_node* t = type->child(0);
    return t && t->code() == want && pointer == 0;
}

// Declares a function from its parse tree, whose children are the return type, name, parameters
// and body, in that order. The caller keeps ownership of the tree passed in. A null state demands
// that the name be unused; a non-null one skips that test.
int define_user_function(Ast_node* tree, State* state)
{
    if (!tree)
        return 0;
    Ast_node* name_node = tree->child(1);
    std::string name = ast_text(name_node);
    if (!check_reserved_name(name.c_str(), name_node))
        return 0;
    if (!state && find_name(name.c_str()))
        return sim_error_at(ast_pos(name_node),
                            "\"%s\" cannot be defined as a function because it's already "
                            "associated with another state.\n",
                            name.c_str());
    // The function gets its own copy of the text and its own tree parsed from it, so it doesn't
    // depend on the lifetime of the caller's. The copy sits between two zero bytes: 5 characters
    // take 7 bytes, with the text starting at index 1.
    size_t n = static_cast<size_t>(tree->end - tree->start);
    std::unique_ptr<char[]> store(new char[n + 2]);
    store[0] = '\0';
    std::memcpy(store.get() + 1, tree->start, n);
    store[n + 1] = '\0';
    Ast_node* copy = console_grammar().parse(store.get() + 1, tree->token);
    if (!copy)
        return 0;
    Stmt_node* body = parse_c_statement(copy->child(3), 1);
    if (!body) {
        free_ast(copy);
        return 0;
    }
    // Marks the outermost block as a function body, so that executing it closes the scope that
    // Function::execute opened for the parameters.
    body->kind = SK_FUNCTION_BLOCK;
    Function* f = new Function;
    f->name = name;
    f->tree = copy;
    // The nodes of the tree point into this buffer, so it has to live as long as the tree. The
    // destructor frees the tree in its body, before the members are destroyed.
    f->text_store = std::move(store);
    f->text = f->text_store.get() + 1;
    f->body = body;
    f->ctx.set_description(sim_format("user-defined function, \"%s\"", name.c_str()).c_str());
    link_function(f);
    f->state = new State(name.c_str(), USER_DEFINED_C_FUNCTION, f);  // owns f
    return 1;
}

// Registers a host function taking t texts followed by i ints. All checks come before the
// allocation, so a refusal leaves nothing behind.
int define_imported_function(const char* name, Imported_fn fn, int t, int i)
{
    if (!name)
        return sim_error("NULL imported function name detected during definition.\n");
    if (!check_reserved_name(name, nullptr))
        return 0;
    if (find_name(name))
        return sim_error("\"%s\" cannot be defined as an imported function because it's already "
                         "associated with another state.\n",
                         name);
    if (!fn)
        return sim_error("\"%s\" cannot be declared as an imported function when specifying a NULL "
                         "function ptr.\n",
                         name);
    if (t < 0 || t > 3)
        return sim_error("Number of \"char *\" arguments to imported function, \"%s\" must be >= 0 "
                         "and <= 3\n",
                         name);
    if (i < 0 || i > 5)
        return sim_error("Number of \"int\" arguments to imported function, \"%s\" must be >= 0 and "
                         "<= 5\n",
                         name);
    // Builds a readable prototype: for the name f with t = 1 and i = 2 it is "int f( char *, int,
    // int );" followed by the comment.
    std::string text = std::string("int ") + name + "(";
    for (int k = 0; k < t; ++k)
        text += " char *,";
    for (int k = 0; k < i; ++k)
        text += " int,";
    // Drops the comma after the last parameter. Without parameters the last character is the
    // opening parenthesis, which must stay.
    if (t + i > 0)
        text.pop_back();
    text += " );  /* imported function */";
    Function* f = new Function;
    f->name = name;
    f->text = text;
    f->fn = fn;
    // Packs both counts into one number: t = 2 and i = 3 give 35, which splits again into 35 / 16
    // = 2 and 35 % 16 = 3. This works because i stays below 16.
    f->signature = 16 * t + i;
    f->ctx.set_description(sim_format("user-defined function, \"%s\"", name).c_str());
    link_function(f);
    f->state = new State(name, USER_DEFINED_C_FUNCTION, f);  // owns f; permanent
    return 1;
}

// Returns 0 on failure, 1 with the result in *slot, or SR_CMD_RETURN, which the caller must pass
// on. Arguments are evaluated and type-checked first, then copied into parameters in a new scope,
// and only then does the body run.
int Function::execute(Expr_node* call, Variable** slot)
{
    *slot = nullptr;
    if (fn)
        return execute_imported_function(call, slot);
    if (g_call_depth >= FUNCTION_DEPTH_MAX)
        return sim_error_obj(call,
                             "Function calls nested more than %d levels deep; the call of "
                             "\"%s\" is refused.\n",
                             FUNCTION_DEPTH_MAX, name.c_str());
    if (script_stack_exhausted(call))
        return 0;
    // Keeps only the real parameters, skipping empty nodes and any child of the list that isn't a
    // function_arg.
    Ast_node* list = tree ? tree->child(2) : nullptr;
    std::vector<Ast_node*> params;
    for (int k = 0; list && k < list->child_count; ++k)
        if (!is_placeholder(list->child(k)) && !std::strcmp(list->child(k)->name(), "function_arg"))
            params.push_back(list->child(k));
    int nparams = static_cast<int>(params.size());
    // The counts are compared before any argument is evaluated, so a call with the wrong number
    // has no side effects. The error for a surplus points at the first extra argument.
    int nargs = expr_list_length(call->sub);
    if (nargs > nparams)
        return sim_error_obj(get_expr_in_list(call->sub, nparams + 1),
                             "Too many input arguments specified for function call, \"%s\"\n", name.c_str());
    if (nargs < nparams)
        return sim_error_obj(call, "Too few input arguments specified for function call, \"%s\"\n",
                             name.c_str());

    // Arguments are evaluated in the caller's scope, before any parameter
    // exists, so a parameter never shadows the caller's names.
    std::vector<Variable*> args(static_cast<size_t>(nparams), nullptr);
    auto release_args = [&]() {
        for (Variable*& a : args)
            release_value(&a);
    };
    for (int k = 0; k < nparams; ++k) {
        Variable* v = nullptr;
        if (!eval_arg(call, k + 1, &v) || !v) {
            release_value(&v);
            release_args();
            if (!v && nparams)
                sim_error_obj(get_expr_in_list(call->sub, k + 1),
                              "Input value for argument, %d, of function, %s, is not of typedef "
                              "%s\n",
                              k + 1, name.c_str(), ast_text(params[static_cast<size_t>(k)]->child(0)));
            return 0;
        }
        // Stored before the type test, so that release_args also covers this value if the test
        // fails.
        args[static_cast<size_t>(k)] = v;
        if (!typedef_match(params[static_cast<size_t>(k)]->child(0), v->kind, v->pointer)) {
            sim_error_obj(get_expr_in_list(call->sub, k + 1),
                          "Input value for argument, %d, of function, %s, is not of typedef %s\n", k + 1,
                          name.c_str(), ast_text(params[static_cast<size_t>(k)]->child(0)));
            release_args();
            return 0;
        }
    }
    push_scope();
    for (int k = 0; k < nparams; ++k) {
        // The declaration is built and executed anew for each call, giving every level of
        // recursion its own parameters.
        Expr_node* decl = build_declaration(params[static_cast<size_t>(k)]);
        Variable* pv = nullptr;
        int ok = decl && execute_declaration(decl, &pv) && pv &&
                 ::assign_value(pv, args[static_cast<size_t>(k)], call);
        release_value(&pv);
        delete decl;
        if (!ok) {
            // The body normally closes this scope, but it won't run now, so the scope has to be
            // closed here.
            pop_scope();
            release_args();
            return 0;
        }
    }
    release_args();

    Variable* v = nullptr;
    // active_calls counts the running calls of this function alone, g_call_depth those of all user
    // functions. Nothing may return between here and the matching decrements, or the counts and
    // the error context would stay raised.
    ++active_calls;
    ++g_call_depth;
    ctx.push();
    int r = execute_c_statement(body, &v, 0);  // closes the call's scope
    Err_ctx::pop();
    --g_call_depth;
    --active_calls;
    Ast_node* type = tree->child(0);
    switch (r) {
    case SR_ERROR: release_value(&v); return 0;
    // The value is handed on without a check against the return type.
    case SR_CMD_RETURN: *slot = v; return SR_CMD_RETURN;
    case SR_RETURN:
        // The value must fit the declared type: a string returned from an int function is an
        // error, and so is a return that left no value.
        if (v && typedef_match(type, v->kind, v->pointer)) {
            *slot = v;
            return 1;
        }
        release_value(&v);
        return sim_error_obj(call, "A return path in function, %s, does not return %s\n", name.c_str(),
                             ast_text(type));
    case SR_BREAK:
    case SR_CONTINUE:
        release_value(&v);
        return sim_error("%s executed outside of a for or while loop.\n",
                         r == SR_BREAK ? "break" : "continue");
    // The body ended without a return statement. That is fine for a void function, which yields a
    // VOID value.
    default:
        release_value(&v);
        if (type && type->child(0) && type->child(0)->code() == SC_DECL_VOID) {
            *slot = new Variable(Variable_kind::VOID, nullptr, 0);
            return 1;
        }
        // A stopped body may simply not have reached its return, so no missing-return error is
        // added.
        if (console_stop_requested())
            return 0;
        return sim_error_obj(call, "A return path in function, %s, does not return %s\n", name.c_str(),
                             ast_text(type));
    }
}

// The host function is called only after every argument has been evaluated and has passed its type
// test. The result is always an INT.
int Function::execute_imported_function(Expr_node* call, Variable** slot)
{
    *slot = nullptr;
    int t = signature / 16;
    int i = signature % 16;
    int nargs = expr_list_length(call->sub);
    if (nargs > t + i)
        return sim_error_obj(get_expr_in_list(call->sub, t + i + 1),
                             "Too many input arguments specified for function call, \"%s\"\n", name.c_str());
    if (nargs < t + i)
        return sim_error_obj(call, "Too few input arguments specified for function call, \"%s\"\n",
                             name.c_str());
    // Texts reach the host whole: a file name of any length names the file
    // the script meant.
    std::string texts[3];
    const char* text_ptrs[3] = {"", "", ""};
    int ints[5] = {};
    for (int k = 0; k < t + i; ++k) {
        Variable* v = nullptr;
        if (!eval_arg(call, k + 1, &v) || !v) {
            release_value(&v);
            return 0;
        }
        Expr_node* at = get_expr_in_list(call->sub, k + 1);
        // Texts come first: with t = 1 and i = 2, argument 0 goes to texts[0], and arguments 1 and
        // 2 go to ints[0] and ints[1].
        if (k < t) {
            if (v->kind != Variable_kind::STRING) {
                release_value(&v);
                return sim_error_obj(at,
                                     "Input value for argument, %d, of imported function, %s, "
                                     "is not of type char *.\n",
                                     k + 1, name.c_str());
            }
            // The text is copied because v is released at the end of this pass, while the pointer
            // must stay valid until the host function returns.
            texts[k] = v->name();
            text_ptrs[k] = texts[k].c_str();
        } else {
            if (v->kind != Variable_kind::INT && v->kind != Variable_kind::ELEMENT &&
                v->kind != Variable_kind::STATE_REF) {
                release_value(&v);
                return sim_error_obj(at,
                                     "Input value for argument, %d, of imported function, %s, "
                                     "is not of type int.\n",
                                     k + 1, name.c_str());
            }
            int32_t x = 0;
            if (!v->get_value(&x, at)) {
                release_value(&v);
                return 0;
            }
            ints[k - t] = x;
        }
        release_value(&v);
    }
    ++active_calls;
    int r = call_imported(fn, t, i, text_ptrs, ints);
    --active_calls;
    Variable* res = new Variable(Variable_kind::INT, nullptr, 0);
    res->value = r;
    *slot = res;
    return 1;
}

// ---- restore entries --------------------------------------------------------------------

namespace {

// A script may give a macro and a variable one name; only a model state or
// another object of the same kind under the name makes a record not ours.
bool name_taken(const char* name, STATE_TYPE kind)
{
    // The scan goes on past a harmless match, since several entries can share the name and a later
    // one may conflict.
    for (Name* n = name_list(); n; n = n->next()) {
        if (std::strcmp(n->name(), name) != 0)
            continue;
        State* s = dynamic_cast<State*>(n);
        // An entry that isn't a State at all also counts as a conflict, as does any permanent
        // state.
        if (!s || s->is_permanent() || s->type() == kind)
            return true;
    }
    return false;
}

}  // namespace

// Returns null on a name conflict or an unreadable record. On success the new State owns the
// variable, and bound_state is the link back to it.
State* restore_global_variable(FILE* f, const char* name)
{
    if (!name || name_taken(name, USER_DEFINED_VARIABLE)) {
        sim_error("Incompatible restore file detected.\n");
        return nullptr;
    }
    // The record is read against a placeholder name, then bound.
    Variable* v = Variable::rest_state(f, nullptr);
    if (!v)
        return nullptr;
    v->set_name(name);
    int32_t keep = v->value;
    State* s = new State(name, USER_DEFINED_VARIABLE, 32, v);  // owns v
    v->value = keep;                                           // the state's constructor cleared it
    v->bound_state = s;
    v->is_global = true;
    return s;
}

// The definition is read without a name and given the record's name afterwards. The State owns it,
// and d->state points back.
State* restore_struct_type(FILE* f, const char* name)
{
    if (!name || name_taken(name, STRUCT)) {
        sim_error("Incompatible restore file detected.\n");
        return nullptr;
    }
    Struct_def* d = Struct_def::rest_state(f, nullptr);
    if (!d)
        return nullptr;
    d->name_ = name;
    d->state = new State(name, STRUCT, d);  // owns d
    return d->state;
}

// The record holds only the declaration's text, so restoring means parsing it and defining the
// function as if newly declared.
State* restore_user_function(FILE* f, const char* name)
{
    char* text = nullptr;
    if (!fread_str_alloc(&text, f))
        return nullptr;
    std::string t = text ? text : "";
    std::free(text);
    // Gives the text the same leading zero byte as the buffer in define_user_function.
    std::string buf(1, '\0');
    buf += t;
    Ast_node* tree = console_grammar().parse_name(buf.c_str() + 1, "decl_function");
    int ok = tree && define_user_function(tree, nullptr);
    // define_user_function parses its own copy, so this tree is freed whether or not the
    // definition succeeded.
    free_ast(tree);
    if (!ok) {
        sim_error("Incompatible restore file detected.\n");
        return nullptr;
    }
    // The definition took its name from the text, whereas this lookup uses the record's name. The
    // state is returned only if that name leads to a user function.
    State* s = dynamic_cast<State*>(find_name(name ? name : ""));
    return s && s->type() == USER_DEFINED_C_FUNCTION ? s : nullptr;
}
