// Watch statements: a statement run after a simulation time slot in which
// one of the watched states changed.
#include "console/script/script_watch.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "console/sim_cmd.h"
#include "kernel/kernel_hooks.h"
#include "kernel/kutil.h"
#include "kernel/state/kinds_io.h"

namespace {

// Sorted by falling priority, with the newest first among equals. The early exit in run_watches
// and the order used for saving both depend on this.
Watch* g_watches = nullptr;
int g_watch_count = 0;
// Addresses of the linked watches. run_watches works from a copied list and looks each pointer up
// here before touching the watch, which an earlier statement may have deleted.
std::set<const Watch*> g_live;

// Trees of a watch deleted while its own statement runs are freed once
// the watches have run.
struct Deferred {
    Stmt_node* statement;
    // Its nodes point into text, so text is released last, when the list is cleared.
    Ast_node* tree;
    std::unique_ptr<char[]> text;
};
std::vector<Deferred>& deferred()
{
    static std::vector<Deferred> d;
    return d;
}
// Nesting level of run_watches. A tree deferred during an inner pass may belong to a statement
// still running in an outer one, so the freeing waits for level 0.
int g_running_depth = 0;

void update_hook()
{
    // The hook is null while no watch is linked, so linking and unlinking both have to call this.
    // A sampling call becomes phase 0, which refreshes samples without running statements; other
    // calls become phase 1.
    if (g_watch_count > 0)
        kernel_hooks.run_watches = [](int sampling) { return run_watches(sampling ? 0 : 1); };
    else
        kernel_hooks.run_watches = nullptr;
}

void link_watch(Watch* w)
{
    // Stops at the first watch of equal or lower priority: with 5, 3, 1 in the list, a new 3 goes
    // between 5 and the old 3.
    Watch** p = &g_watches;
    while (*p && (*p)->priority > w->priority)
        p = &(*p)->link;
    w->link = *p;
    *p = w;
    w->linked = true;
    g_live.insert(w);
    ++g_watch_count;
    update_hook();
}

void unlink_watch(Watch* w)
{
    // free_watch can run twice on one watch, once directly and once from the destructor; the flag
    // keeps the count from dropping twice.
    if (!w->linked)
        return;
    for (Watch** p = &g_watches; *p; p = &(*p)->link)
        if (*p == w) {
            *p = w->link;
            // Needed for more than speed: after the splice *p may be null, and the loop's step
            // would read through it.
            break;
        }
    w->linked = false;
    g_live.erase(w);
    --g_watch_count;
    update_hook();
}

// A copy of the text a tree spans, after a zero byte (error excerpts scan
// back to it).
std::unique_ptr<char[]> copy_span(const Ast_node* tree, const char** text)
{
    // The two extra bytes are the leading zero and the terminator. The text starts at offset 1, so
    // a tree parsed from it stays usable as long as the buffer lives.
    size_t n = static_cast<size_t>(tree->end - tree->start);
    std::unique_ptr<char[]> buf(new char[n + 2]);
    buf[0] = '\0';
    std::memcpy(buf.get() + 1, tree->start, n);
    buf[n + 1] = '\0';
    *text = buf.get() + 1;
    return buf;
}

Ast_node* child_with_code(Ast_node* n, int code)
{
    for (int i = 0; n && i < n->child_count; ++i)
        if (n->child(i) && !n->child(i)->empty && n->child(i)->code() == code)
            return n->child(i);
    return nullptr;
}

}  // namespace

Watch* watch_list_head()
{
    return g_watches;
}

int watch_count()
{
    return g_watch_count;
}

Watch::~Watch()
{
    free_watch();
}

void Watch::free_watch()
{
    // Done first, so that a pass under way no longer finds the watch in g_live.
    unlink_watch(this);
    if (running) {
        // execute_c_statement is still walking this statement, so ownership moves to the deferred
        // list, together with the text under the tree.
        deferred().push_back({statement, tree, std::move(text_store)});
    } else {
        free_stmt_tree(statement);
        free_ast(tree);
    }
    // Cleared so that a second call, such as the destructor's, finds nothing to free again.
    statement = nullptr;
    tree = nullptr;
    delete watch_list;
    watch_list = nullptr;
    watched.clear();
    bump_binding_epoch();
}

int Watch::read_value(uint32_t* words, bool* valid)
{
    words[0] = static_cast<uint32_t>(enabled);
    *valid = true;
    return 1;
}

int Watch::write_value(int32_t v)
{
    // Zero disables the watch. run_watches then does not sample it either, so the first pass after
    // enabling compares against the samples from before.
    enabled = v;
    return 1;
}

// A change is a flip of validity or, for a valid reading, a difference in any word. Going from 5
// to invalid and back to 5 therefore counts as two changes, while staying invalid counts as none.
// A failed read leaves the old sample in place and reports no change.
bool Watch::sample_state(Watched_state& w)
{
    std::basic_string<uint32_t> words;
    int status = 0;
    int r = read_state_words(w.state, w.element < 0 ? 0 : w.element, &words, &status);
    if (r == 0)
        return false;
    int valid = (r == 1 && status == 0) ? 1 : 0;
    // The first sample, or one of another width, starts from zeros; this also makes both ranges
    // equally long for the comparison.
    if (w.last.size() != words.size())
        w.last.assign(words.size(), 0);
    bool changed =
        valid != w.last_valid || (valid && !std::equal(words.begin(), words.end(), w.last.begin()));
    if (valid)
        std::copy(words.begin(), words.end(), w.last.begin());
    w.last_valid = valid;
    return changed;
}

// Takes the text in every case but the tree only on success; after a 0 the caller still has to
// free the tree.
int define_watch(Ast_node* tree, std::unique_ptr<char[]> text_store, Watch** out)
{
    *out = nullptr;
    Ast_node* name_node = tree ? tree->child(0) : nullptr;
    Ast_node* list = child_with_code(tree, SC_EXPR);
    Ast_node* stmt = child_with_code(tree, SC_C_STATEMENT);
    Ast_node* prio = child_with_code(tree, TOKEN_CODE_INUM);
    if (!name_node || !list || !stmt)
        return 0;
    std::string name = ast_text(name_node->child_count ? name_node->child(0) : name_node);
    if (find_name(name.c_str()))
        return sim_error_at(ast_pos(name_node),
                            "State name, \"%s\", already exists and so cannot define a watch.\n",
                            name.c_str());
    int priority = 0;
    if (prio)
        ast_to_int(prio, &priority);
    Expr_node* watch_list = parse_c_expr(list);
    if (!watch_list)
        return 0;
    Stmt_node* statement = parse_c_statement(stmt, 0);
    if (!statement) {
        delete watch_list;
        return sim_error_at(ast_pos(stmt), "Invalid C statement encountered in watch definition.\n");
    }
    Watch* w = new Watch;
    w->name = name;
    w->text_store = std::move(text_store);
    w->text = w->text_store ? w->text_store.get() + 1 : "";
    w->priority = priority;
    w->tree = tree;
    w->statement = statement;
    w->watch_list = watch_list;
    w->ctx.set_description(sim_format("watch function, \"%s\"", name.c_str()).c_str());
    // Linked before the entries are checked; on failure the destructor takes it out again.
    link_watch(w);

    auto fail = [&]() {
        w->tree = nullptr;  // the caller frees the tree
        delete w;
        return 0;
    };
    int count = expr_list_length(watch_list);
    for (int i = 1; i <= count; ++i) {
        Expr_node* e = get_expr_in_list(watch_list, i);
        Variable* v = nullptr;
        // Each entry is evaluated like any expression, and the result tells which state, and which
        // element of it, was meant.
        if (!execute_c_expr(e, &v, 1) || !v) {
            release_value(&v);
            return fail();
        }
        std::string sname;
        int element = -1;
        if (v->kind == Variable_kind::ELEMENT && v->memory) {
            sname = v->memory->name();
            element = v->index;
        } else if (v->bound_state) {
            sname = v->bound_state->name();
        } else if (v->named) {
            sname = v->name();
        }
        // The name has been copied into sname by now, since releasing may destroy the value that
        // holds it.
        release_value(&v);
        State* s = sname.empty() ? nullptr : dynamic_cast<State*>(find_name(sname.c_str()));
        if (!s) {
            sim_error_obj(e, "%s is not a valid state name to watch.\n",
                          sname.empty() ? expr_op_text(e) : sname.c_str());
            return fail();
        }
        switch (s->type()) {
        case LONGWORD_ARRAY:
        case ARRAY:
        case MEMORY:
            if (element < 0) {
                sim_error_obj(e, "Array specification required for watching arrayed state, \"%s\".\n",
                              s->name());
                return fail();
            }
            break;
        case REGISTER:
        case SIGNAL:
        case VERILOG_SIGNAL:
        case UCODE_REGISTER:
        case MODEL_ARTIFACT:
        case BUS:
        case BUS_CLIENT:
        case DELAY_ELEMENT:
        // Scalar states drop any index, so sample_state reads them at 0.
        case USER_DEFINED_VARIABLE: element = -1; break;
        default:
            sim_error_obj(e, "State, \"%s\", does not currently support the watch function.\n", s->name());
            return fail();
        }
        Watched_state ws;
        ws.state = s;
        ws.element = element;
        w->watched.push_back(std::move(ws));
        // The result is ignored: this sets the baseline, so the statement runs only for changes
        // after the definition.
        w->sample_state(w->watched.back());
    }
    // Created once every entry has passed, so a failed definition does not leave its name taken.
    w->state = new State(name.c_str(), WATCH, w);  // owns w
    *out = w;
    return 1;
}

int watch_cmd_body(Ast_node* tree)
{
    const char* text = nullptr;
    std::unique_ptr<char[]> store = tree ? copy_span(tree, &text) : nullptr;
    // The command's own tree points into the dispatcher's line buffer, which ends with the line.
    // Parsing a private copy with the same phrase gives a tree the watch can keep.
    Ast_node* copy = store ? console_grammar().parse(text, tree->token) : nullptr;
    Watch* w = nullptr;
    if (copy && define_watch(copy, std::move(store), &w)) {
        sim_print("Watch, \"%s\", defined.\n", w->name.c_str());
        return 1;
    }
    free_ast(copy);
    sim_error("Watch statement not properly defined.\n");
    return 1;
}

// Phase 0 only samples, phase 1 runs watches below priority 1000, and phase 2 those from 1000 up.
// With priorities 1500, 1000 and 10, phase 1 runs the last and phase 2 the first two.
int run_watches(int phase)
{
    // Statements may define or delete watches, so the pass walks a snapshot; a watch defined
    // during it waits for the next pass.
    std::vector<Watch*> order;
    for (Watch* w = g_watches; w; w = w->link)
        order.push_back(w);
    ++g_running_depth;
    for (Watch* w : order) {
        if (!g_live.count(w))
            continue;  // deleted by an earlier watch's statement
        if (!w->enabled)
            continue;
        if (phase == 1 && w->priority >= 1000)
            continue;
        // The list falls in priority, so everything after this one is below 1000 too.
        if (phase == 2 && w->priority < 1000)
            break;
        // The |= does not short-circuit: every entry must be sampled, or a second change in the
        // same slot would fire again later.
        bool changed = false;
        for (Watched_state& s : w->watched)
            changed |= w->sample_state(s);
        if (phase == 0 || !changed || !w->statement)
            continue;
        Variable* v = nullptr;
        w->ctx.push();
        // From here a deletion by the watch's own statement defers freeing the trees. Afterwards w
        // may be gone, hence the lookup in g_live before the flag is reset.
        w->running = true;
        Stmt_node* statement = w->statement;
        execute_c_statement(statement, &v, 0);
        release_value(&v);
        Err_ctx::pop();
        if (g_live.count(w))
            w->running = false;
    }
    if (--g_running_depth == 0)
        for (Deferred& d : deferred()) {
            free_stmt_tree(d.statement);
            free_ast(d.tree);
        }
    // Releases the texts, after the trees over them.
    if (g_running_depth == 0)
        deferred().clear();
    return 1;
}

void free_all_watches()
{
    // Deleting a watch unlinks it, so the head is read afresh each time round.
    while (g_watches) {
        Watch* w = g_watches;
        if (w->state)
            delete w->state;  // deletes the watch
        else
            delete w;
    }
}

int Watch::save_state(FILE* f) const
{
    using namespace kinds_io;
    // The record holds no counts of entries or words; restoring gets them by defining the watch
    // again from this text.
    int ok = fwrite_str(text, f);
    for (const Watched_state& s : watched) {
        for (size_t i = 0; ok && i < s.last.size(); ++i)
            ok = put_word(f, static_cast<int32_t>(s.last[i]));
        ok = ok && put_word(f, s.last_valid);
    }
    return ok && ctx.save_state(f);
}

int save_watches(FILE* f)
{
    using namespace kinds_io;
    if (!put_word(f, g_watch_count))
        return 0;
    // Oldest first: a restored watch is linked in front of the ones of its
    // priority, so restoring in this order gives back the same list, and
    // the watches run in the same order as before the save.
    std::vector<const Watch*> order;
    for (Watch* w = g_watches; w; w = w->link)
        order.push_back(w);
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (!(*it)->save_state(f))
            return 0;
    return 1;
}

int rest_watches(FILE* f)
{
    using namespace kinds_io;
    int32_t count = 0;
    if (!get_word(f, &count) || count < 0)
        return sim_error("Incompatible restore file detected.\n");
    Sim_cmd* cmd = Sim_cmd::find_command("watch");
    int ok = 1;
    for (int32_t i = 0; i < count; ++i) {
        char* text = nullptr;
        if (!fread_str_alloc(&text, f))
            return 0;
        std::string t = text ? text : "";
        std::free(text);
        // Same layout as copy_span makes: a zero byte, the text, its terminator.
        std::unique_ptr<char[]> store(new char[t.size() + 2]);
        store[0] = '\0';
        std::memcpy(store.get() + 1, t.c_str(), t.size() + 1);
        Ast_node* tree = cmd ? console_grammar().parse(store.get() + 1, cmd->phrase()) : nullptr;
        Watch* w = nullptr;
        if (!tree || !define_watch(tree, std::move(store), &w)) {
            free_ast(tree);
            sim_error("Error occurred restoring watch state.\n");
            ok = 0;
            // The record's samples cannot be skipped without the watch's
            // geometry: the rest of the file is not readable.
            return ok;
        }
        // define_watch has just sampled the present values, which sized last; the saved samples
        // replace them, so changes are judged against the state at the save.
        for (Watched_state& s : w->watched) {
            for (size_t k = 0; k < s.last.size(); ++k) {
                int32_t word = 0;
                if (!get_word(f, &word))
                    return sim_error("Incompatible restore file detected.\n");
                s.last[k] = static_cast<uint32_t>(word);
            }
            int32_t valid = 0;
            if (!get_word(f, &valid) || (valid != 0 && valid != 1))
                return sim_error("Incompatible restore file detected.\n");
            s.last_valid = valid;
        }
        if (!w->ctx.rest_state(f))
            return 0;
    }
    return ok;
}
