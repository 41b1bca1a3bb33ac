// Values, scopes, name resolution and the reading and writing of the
// locations values refer to.
#include "console/script/script_values.h"

#include <cstring>
#include <map>
#include <vector>

#include "console/script/script_dialect.h"
#include "console/script/script_expr.h"
#include "console/script/script_structs.h"
#include "console/script/script_watch.h"
#include "kernel/kernel_hooks.h"
#include "kernel/kutil.h"
#include "kernel/state/array.h"
#include "kernel/state/bus.h"
#include "kernel/state/delay.h"
#include "kernel/state/fifo.h"
#include "kernel/state/kinds_io.h"
#include "kernel/state/lw_array.h"
#include "kernel/state/memory.h"

namespace {

// Innermost open block, the head of a stack linked through enclosing. It is null before the first
// push_scope and again once each push has been popped.
Block_scope* g_scope = nullptr;
// Every node binding carries the epoch it was made in, and resolve_name accepts it only while the
// two are equal. One increment thus makes all bindings stale at once, without visiting the nodes.
uint32_t g_epoch = 1;

// The state-binding cache: name -> entry (an INT bound to the state).
struct Binding_cache {
    // Keyed by state name. The map owns its entries, so whoever erases one must also delete it.
    std::map<std::string, Variable*> entries;
    // Read by ~Variable and on_state_deleted, which can still run while the program shuts down and
    // must then leave the map alone.
    bool alive = true;
    ~Binding_cache()
    {
        // Cleared before the loop: each delete runs ~Variable, which would otherwise erase its own
        // entry from the map being walked.
        alive = false;
        for (auto& kv : entries)
            delete kv.second;
    }
};

Binding_cache& cache_store()
{
    // Built on first use, so the order in which static objects of different source files are
    // constructed doesn't matter.
    static Binding_cache c;
    return c;
}

std::map<std::string, Variable*>& cache()
{
    return cache_store().entries;
}

// Compared as whole words with exact case by is_reserved_name, so "If" or "int2" remain usable
// names.
const char* const reserved_names[] = {"if",    "then",     "else", "while",  "for",      "do",
                                      "break", "continue", "goto", "return", "unsigned", "int",
                                      "char",  "struct",   "void", "float",  "double",   "long"};

// Reads the value a state stands for as a whole; it must fit in an int.
int read_whole_state(const State* s, int32_t* out, const Expr_node* node)
{
    std::basic_string<uint32_t> w;
    // Zero and negative results both count as no value, so an entry that is not valid fails here
    // as well.
    if (read_state_words(s, 0, &w) <= 0)
        return 0;
    // Word 0 is the lowest. Words {5, 0} give 5, while {5, 1} are reported. Only the upper words
    // are tested, so a low word of 0xFFFFFFFF passes and comes out as -1.
    for (size_t i = 1; i < w.size(); ++i)
        if (w[i] != 0)
            return sim_error_obj(node, "Value of state, \"%s\", does not fit in an int.\n", s->name());
    *out = static_cast<int32_t>(w[0]);
    return 1;
}

}  // namespace

Script_dialect& script_dialect()
{
    static Script_dialect dialect;
    return dialect;
}

// ---- helpers over states ----------------------------------------------------

int state_value_width(const State* s)
{
    if (!s)
        return 32;
    int w = 0;
    // For these kinds the width is asked of the object behind the state, since the state's own
    // width field may not hold it. A missing object yields 0, which the last line turns into the
    // default.
    switch (s->type()) {
    case WIDE_SIGNAL: w = s->object_ptr() ? static_cast<const Data*>(s->object_ptr())->width() : 0; break;
    case ARRAY:
    case MEMORY:
    case CONTROL_STORE:
    case CAM: w = s->object() ? s->object_as<Array>()->width() : 0; break;
    case FIFO: w = s->object() ? s->object_as<Fifo>()->width() : 0; break;
    case LONGWORD_ARRAY:
        // A longword array with an external value is not backed by an Lw_array here, so object_as
        // must not be used on it.
        if (external_value(s))
            w = s->width();
        else
            w = s->object() ? s->object_as<Lw_array>()->width() : 0;
        break;
    case BUS: w = s->object() ? s->object_as<Bus>()->width() : 0; break;
    case DELAY_ELEMENT: w = s->object() ? s->object_as<Delay>()->width() : 0; break;
    default: w = s->width(); break;
    }
    // A width of zero or less falls back to 32, so callers can size buffers from the result
    // without a check.
    return w > 0 ? w : 32;
}

int state_value_words(const State* s)
{
    // Rounds up to whole words: 32 bits give 63 / 32 = 1, and 33 bits give 64 / 32 = 2.
    int n = (state_value_width(s) + 31) / 32;
    // The larger count wins because read_state_words hands a buffer of this size to State::read.
    if (s && s->word_count() > n)
        n = s->word_count();
    return n > 0 ? n : 1;
}

// Returns 1 with the words filled in, 0 on failure, and -1 for an array entry that is not valid
// when the caller passed status. For kinds that are not arrays the result of State::read is passed
// on unchanged.
int read_state_words(const State* s, int index, std::basic_string<uint32_t>* words, int* status)
{
    s->sync_read();
    // At least one word and zero-filled, so callers may look at word 0 and above without testing
    // the size.
    words->assign(static_cast<size_t>(state_value_words(s)), 0u);
    switch (s->type()) {
    case ARRAY:
    case MEMORY:
    case CONTROL_STORE:
    case CAM: {
        // Through the array itself: its entries may be wider than the
        // state's own width field holds.
        Array* a = s->object() ? s->object_as<Array>() : nullptr;
        if (!a || index < 0 || index >= a->size())
            return 0;
        if (status)
            *status = 0;
        // A caller that passed status learns of the invalid entry through status 1 and the -1
        // result. Without status the read goes through the state, and its result decides.
        if (!a->valid_bit(index, 0, 0)) {
            if (status) {
                *status = 1;
                return -1;
            }
            return s->read(words->data(), index, status);
        }
        int st = 0;
        Data d = a->read(index, &st, 1);
        if (!st)
            return 0;
        // Copies no more than both sides hold. Words beyond the entry's own count keep the zeros
        // assigned above.
        for (int i = 0; i < d.word_count() && i < static_cast<int>(words->size()); ++i)
            (*words)[static_cast<size_t>(i)] = d.raw_words()[i];
        return 1;
    }
    default: return s->read(words->data(), index, status);
    }
}

// ---- epoch and scopes ---------------------------------------------------------

uint32_t binding_epoch()
{
    return g_epoch;
}

// Called whenever something a node may be bound to goes away: a block, a global variable, a state
// or the whole cache.
void bump_binding_epoch()
{
    ++g_epoch;
}

Block_scope* current_scope()
{
    return g_scope;
}

// The new block becomes the first one find_variable searches. Each call needs a matching
// pop_scope, which frees the block.
void push_scope()
{
    Block_scope* s = new Block_scope;
    s->enclosing = g_scope;
    g_scope = s;
}

void pop_scope()
{
    Block_scope* s = g_scope;
    // With no block open nothing happens, and the epoch stays as it is.
    if (!s)
        return;
    // Unlinked before anything is freed, so the dying block can no longer be reached through
    // current_scope or find_variable.
    g_scope = s->enclosing;
    // The block owns its variables. The link is read before the delete, as it lives in the freed
    // object.
    while (Variable* v = s->variables) {
        s->variables = v->link;
        delete v;
    }
    // Types go after the variables, which hold plain struct_type pointers to them.
    while (Struct_def* d = s->structs) {
        s->structs = d->scope_link;
        delete d;
    }
    delete s;
    // Struct types of the block are gone: values typed by them must not be
    // reached through stale bindings.
    bump_binding_epoch();
}

// ---- Variable -----------------------------------------------------------------

Variable::Variable(Variable_kind k, const char* n, int p) : kind(k), pointer(p)
{
    set_name(n);
}

// Builds the result of a binary operator from its operands. The kind passed in is ignored: it
// follows from whether an operand brings a struct type.
Variable::Variable(Variable_kind, const Variable* l, const Variable* r, const char* n, int p)
{
    set_name(n);
    // Pointers into two memories have no common address space. The error is reported and the
    // result stays an INT without a memory; a constructor can't return failure, so callers still
    // get an object.
    if (l && r && l->memory && r->memory && l->memory != r->memory && l->pointer && r->pointer) {
        sim_error("binary operator associated with pointers to 2 different memory domains.\n");
        kind = Variable_kind::INT;
        return;
    }
    pointer = p;
    // Only operands with a memory contribute, and the right one overrides the left. For a struct
    // pointer p, "p + 1" takes pointer, memory and type from p, because the constant has no
    // memory, and so is again a struct pointer.
    for (const Variable* op : {l, r}) {
        if (op && op->memory) {
            pointer |= op->pointer;
            memory = op->memory;
            struct_type = op->struct_type;
        }
    }
    kind = struct_type ? Variable_kind::STRUCT_REF : Variable_kind::INT;
    // The sum of two plain memory cells is just a number. Keeping the memory would make it look
    // like a reference to a location.
    if (!struct_type && !pointer)
        memory = nullptr;
}

Variable::~Variable()
{
    // The bound state may be gone already: only its pointer is compared.
    if (bound_state && named && cache_store().alive) {
        auto& c = cache();
        auto it = c.find(name_text);
        // Other variables can carry the same name and state, such as the STATE_REF that
        // resolve_name makes. Only the entry that is this very object may be erased.
        if (it != c.end() && it->second == this)
            c.erase(it);
    }
    if (is_global)
        bump_binding_epoch();  // nodes bound to this variable resolve again
}

void Variable::set_name(const char* text)
{
    // Tells a null name from an empty one, since name_text is "" for both.
    named = text != nullptr;
    name_text = text ? text : "";
}

// Makes a detached copy of the value. The persistent and is_global marks and the scope link are
// not carried over, so release_value can free the copy like another temporary.
Variable* Variable::clone() const
{
    Variable* v = new Variable;
    v->kind = kind;
    v->pointer = pointer;
    v->value = value;
    v->index = index;
    v->high_half = high_half;
    // Without a bound state the copy of a global variable no longer counts as that variable: its
    // destructor skips the cache, and check_assignable doesn't take it for the global.
    v->bound_state = nullptr;
    v->struct_type = struct_type;
    v->memory = memory;
    // For these two kinds the name is the content itself: the text of the string, or the name
    // still to be resolved.
    if (kind == Variable_kind::STRING || kind == Variable_kind::NAME)
        v->set_name(name());
    // A state reference keeps its state so that the copy still reads it.
    if (kind == Variable_kind::STATE_REF) {
        v->bound_state = bound_state;
        v->set_name(name());
    }
    return v;
}

void release_value(Variable** slot)
{
    // Persistent variables belong to a scope, a node, a state or the cache, and are left alone
    // together with the slot. A freed temporary has its slot set to null, so releasing it twice
    // does nothing more.
    if (slot && *slot && !(*slot)->persistent) {
        delete *slot;
        *slot = nullptr;
    }
}

int Variable::read_value(uint32_t* words, bool* valid)
{
    words[0] = static_cast<uint32_t>(value);
    *valid = true;
    return 1;
}

int Variable::write_value(int32_t v)
{
    value = v;
    return 1;
}

// Reduces each kind to one int. Names are resolved first, a string counts as 1, an index of -1
// means the value is held by the variable or its state, and another index goes to get_mem_value.
int Variable::get_value(int32_t* out, const Expr_node* node)
{
    *out = 0;
    switch (kind) {
    case Variable_kind::NAME:
        // On success the mapper turns this variable into a STATE_REF in place, so a later call
        // takes the branch below. WIDE_SIGNAL states are refused here because allow_wide is 0.
        if (!state_var_mapper(this, 0))
            return sim_error_obj(node,
                                 "\"%s\", is undefined or is an improper state type that cannot "
                                 "be operated on in this expression.\n",
                                 shown_name());
        return read_whole_state(bound_state, out, node);
    case Variable_kind::STRING: *out = 1; return 1;
    default: break;
    }
    if (index == -1) {
        if (kind == Variable_kind::STATE_REF)
            return bound_state ? read_whole_state(bound_state, out, node) : 0;
        *out = value;
        return 1;
    }
    return get_mem_value(out, node);
}

int Variable::get_mem_value(int32_t* out, const Expr_node* node) const
{
    *out = 0;
    if (!memory)
        return sim_error_obj(node, "Dereference operation attempted on an expression that did "
                                   "not reference an array.\n");
    // A struct pointer passes this test, but a struct reference that is not a pointer covers
    // several words and has no single value.
    if (kind == Variable_kind::STRUCT_REF && !pointer)
        return sim_error_obj(node, "Cannot return a simple value when a whole structure was referenced.\n");
    memory->sync_read();
    if (index == -1)
        return sim_error_obj(node, "Dereference operation attempted on an invalid memory address.\n");
    switch (memory->type()) {
    case VERILOG_WIDE_SIGNAL:
    case VERILOG_ARRAY:
    case VERILOG_WIDE_SIGNAL_ARRAY: {
        std::basic_string<uint32_t> w;
        if (read_state_words(memory, index, &w) <= 0)
            return 0;
        for (size_t i = 1; i < w.size(); ++i)
            if (w[i])
                return sim_error_obj(node, "Value of state, \"%s\", does not fit in an int.\n",
                                     memory->name());
        *out = static_cast<int32_t>(w[0]);
        return 1;
    }
    case LONGWORD_ARRAY: {
        // An external value is read through its own interface and has its own element count, so it
        // must be tested before the state is treated as an Lw_array.
        if (External_value* x = external_value(memory)) {
            if (index < 0 || index >= x->element_count())
                return sim_error_obj(node, "%s[%d] is outside its defined array bounds.\n", memory->name(),
                                     index);
            uint32_t w[2] = {0, 0};
            if (!x->read_words(index, w))
                return 0;
            *out = static_cast<int32_t>(w[0]);
            return 1;
        }
        Lw_array* a = memory->object_as<Lw_array>();
        if (!a || index < 0 || index >= a->count()) {
            sim_error_obj(node, "%s[%d] is outside its defined array bounds.\n", memory->name(), index);
            return 0;
        }
        *out = static_cast<int32_t>(a->read(index));
        return 1;
    }
    case ARRAY:
    case MEMORY:
    case CONTROL_STORE: {
        Array* a = memory->object_as<Array>();
        if (!a)
            return 0;
        int status = 0;
        Data d = a->read(index, &status);
        if (!status)
            return 0;
        int width = a->width();
        const uint32_t* w = d.raw_words();
        if (width == 32) {
            *out = static_cast<int32_t>(w[0]);
        } else if (width > 32) {
            // An ELEMENT names the whole entry, so all its bits must fit in an int. Other kinds,
            // such as struct members, name one 32-bit half: with words {7, 1}, high_half 0 gives 7
            // and high_half 1 gives 1.
            if (kind == Variable_kind::ELEMENT) {
                unsigned u = 0;
                if (!d.extract_field_uint(width - 1, 0, &u))
                    return sim_error_obj(node, "Value of state, \"%s\", does not fit in an int.\n",
                                         memory->name());
                *out = static_cast<int32_t>(u);
            } else {
                *out = static_cast<int32_t>(high_half ? w[1] : w[0]);
            }
        } else {
            *out = static_cast<int32_t>(w[0]);
        }
        return 1;
    }
    default: return sim_error_obj(node, "Should not get here in Variable::get_mem_value()\n");
    }
}

// Counterpart of get_mem_value: writes v to the cell that memory, index and high_half select.
// assign_value calls it once check_assignable has accepted the target.
int Variable::dep_mem_value(int32_t v)
{
    if (kind == Variable_kind::STRUCT_REF && !pointer)
        return sim_error("Cannot deposit into a whole structure...only into a member of a "
                         "structure.\n");
    if (index == -1)
        return sim_error("Memory deposit attempted to an invalid address.\n");
    if (!memory)
        return sim_error("Unexpected state type in Variable::dep_mem_value()\n");
    memory->sync_write();
    // The variable takes the number too, whatever the write below returns.
    value = v;
    switch (memory->type()) {
    case LONGWORD_ARRAY: {
        if (External_value* x = external_value(memory)) {
            uint32_t w[2] = {static_cast<uint32_t>(v), 0};
            return x->write_words(index, w);
        }
        Lw_array* a = memory->object_as<Lw_array>();
        return a ? a->write(index, static_cast<uint32_t>(v)) : 0;
    }
    case VERILOG_ARRAY: {
        uint32_t w[1] = {static_cast<uint32_t>(v)};
        return memory->write(w, index);
    }
    case ARRAY:
    case MEMORY:
    case CONTROL_STORE: {
        Array* a = memory->object_as<Array>();
        if (!a)
            return 0;
        // Entries of up to 32 bits have no halves, so high_half plays no part.
        if (a->width() <= 32)
            return a->write_lw(index, static_cast<uint32_t>(v));
        // An ELEMENT replaces the whole wide entry, not just one half of it.
        if (kind == Variable_kind::ELEMENT) {
            Data d(a->width());
            d = v;
            d.mask_to_width();
            return a->write(index, d);
        }
        if (memory->type() == MEMORY)
            return static_cast<Memory*>(a)->write_word(index, static_cast<uint32_t>(v), high_half ? 1 : 0);
        // Other wide arrays: only this half changes.
        int status = 0;
        Data d = a->read(index, &status, 1);
        if (!status)
            return 0;
        // With words {0x11, 0x22}, high_half 1 and v 5, the entry becomes {0x11, 5}. The mask
        // follows because the upper word may be used only in part: a 40-bit entry has 8 bits
        // there.
        d.raw_words()[high_half ? 1 : 0] = static_cast<uint32_t>(v);
        d.mask_to_width();
        return a->write(index, d);
    }
    default: return sim_error("Unexpected state type in Variable::dep_mem_value()\n");
    }
}

int Variable::print()
{
    // A whole structure has no single value, so it must be handled before get_value, which would
    // report an error. Here index is the address of the structure.
    if (kind == Variable_kind::STRUCT_REF && !pointer) {
        if (struct_type)
            struct_type->print_value(memory, index, "  ");
        return 1;
    }
    int32_t v = 0;
    if (!get_value(&v, nullptr))
        return 0;
    // Decimal and hex look alike from 0 to 9, so the hex form is added only outside that range: 7
    // prints alone, 12 prints "12 = 0x0000000C". Only the INT forms below use it.
    std::string suffix = (v < 0 || v > 9) ? sim_format(" = 0x%08X", static_cast<unsigned>(v)) : "";
    switch (kind) {
    case Variable_kind::STRING: sim_print_strings("   \"", name(), "\"\n"); break;
    case Variable_kind::STRUCT_REF:
        if (named)
            sim_print("   %s (mem ptr to, struct %s, in %s) = %d\n", name(),
                      struct_type ? struct_type->name() : "", memory ? memory->name() : "", v);
        else
            sim_print("   mem ptr to, struct %s, in %s = %d\n", struct_type ? struct_type->name() : "",
                      memory ? memory->name() : "", v);
        break;
    case Variable_kind::INT:
        if (pointer) {
            if (memory)
                sim_print("   %s addr = %d%s\n", memory->name(), v, suffix.c_str());
            else
                sim_print("   addr = %d%s\n", v, suffix.c_str());
        } else if (memory && index != -1) {
            sim_print("   %s[%d]:  %d%s\n", memory->name(), index, v, suffix.c_str());
        } else {
            sim_print("   %d%s\n", v, suffix.c_str());
        }
        break;
    case Variable_kind::ELEMENT:
        sim_print("   %s[%d]:  %d\n", memory ? memory->name() : shown_name(), index, v);
        break;
    case Variable_kind::STATE_REF:
        sim_print("   %s:  %d\n", bound_state ? bound_state->name() : shown_name(), v);
        break;
    case Variable_kind::VOID: break;
    default: sim_error("Should not get here in Variable::print.\n"); break;
    }
    return 1;
}

// rest_state reads the fields in exactly this order, so both must change together. Memory and
// struct type are stored by name because pointers mean nothing in a later run. The variable's own
// name is not written; it comes from the state.
int Variable::save_state(FILE* f) const
{
    using namespace kinds_io;
    return put_word(f, pointer) && put_word(f, static_cast<int32_t>(kind)) &&
           fwrite_str(memory ? memory->name() : nullptr, f) &&
           fwrite_str(struct_type ? struct_type->name() : nullptr, f) && put_word(f, high_half) &&
           put_word(f, value) && put_word(f, index) && put_word(f, persistent ? 1 : 0);
}

Variable* Variable::rest_state(FILE* f, State* state)
{
    using namespace kinds_io;
    int32_t ptr = 0, kind = 0, half = 0, value = 0, index = -1, persistent = 0;
    char mem_name[80];
    char struct_name[80];
    if (!get_word(f, &ptr) || !get_word(f, &kind) || !fread_str(mem_name, f, 80) ||
        !fread_str(struct_name, f, 80) || !get_word(f, &half) || !get_word(f, &value) ||
        !get_word(f, &index) || !get_word(f, &persistent)) {
        sim_error("Incompatible restore file detected.\n");
        return nullptr;
    }
    // A global variable is a persistent int, or a persistent pointer to a
    // struct in a memory, and nothing else: a record that claims more (a
    // temporary, a memory cell, another kind) is refused, never bound.
    const bool is_int = kind == static_cast<int32_t>(Variable_kind::INT);
    const bool is_struct_ptr = kind == static_cast<int32_t>(Variable_kind::STRUCT_REF);
    // An int needs ptr 0 and both names empty; a struct pointer needs ptr 1 and both names
    // present. The index is -1 in either case, since the address a pointer holds is kept in value.
    if (!(is_int || is_struct_ptr) || persistent != 1 || index != -1 || half != 0 ||
        ptr != (is_struct_ptr ? 1 : 0) || (mem_name[0] != 0) != is_struct_ptr ||
        (struct_name[0] != 0) != is_struct_ptr) {
        sim_error("Incompatible restore file detected.\n");
        return nullptr;
    }
    State* mem = nullptr;
    Struct_def* st = nullptr;
    // Names are looked up among existing objects, so the memory, and likewise the struct type
    // below, must be in place before this record is read.
    if (mem_name[0]) {
        mem = dynamic_cast<State*>(find_name(mem_name));
        if (!mem || mem->type() != MEMORY) {
            sim_error("Incompatible restore file detected.\n");
            return nullptr;
        }
    }
    if (struct_name[0]) {
        State* s = dynamic_cast<State*>(find_name(struct_name));
        if (!s || s->type() != STRUCT || !s->object()) {
            sim_error("Incompatible restore file detected.\n");
            return nullptr;
        }
        st = s->object_as<Struct_def>();
    }
    // The kind was checked above, so the cast can only give INT or STRUCT_REF.
    Variable* v = new Variable(static_cast<Variable_kind>(kind), state ? state->name() : nullptr, ptr);
    v->memory = mem;
    v->struct_type = st;
    v->high_half = half;
    v->value = value;
    v->index = index;
    v->persistent = true;
    v->bound_state = state;
    v->is_global = true;
    return v;
}

// ---- names ----------------------------------------------------------------------

bool is_reserved_name(const char* text)
{
    if (!text)
        return false;
    for (const char* r : reserved_names)
        if (!std::strcmp(r, text))
            return true;
    return false;
}

int check_reserved_name(const char* text, const Ast_node* node)
{
    if (!is_reserved_name(text))
        return 1;
    sim_error_at(ast_pos(node),
                 "\"%s\" is a reserved C name and cannot be used as a variable or a function.\n", text);
    return 0;
}

// Searches from the innermost block outward, so an inner variable hides an outer one of the same
// name. With innermost_only set, only the current block is searched. Global variables are not
// found here.
Variable* find_variable(const char* name, int innermost_only)
{
    if (!name)
        return nullptr;
    for (Block_scope* s = g_scope; s; s = s->enclosing) {
        for (Variable* v = s->variables; v; v = v->link)
            if (v->named && v->name_text == name)
                return v;
        if (innermost_only)
            break;
    }
    return nullptr;
}

// Tries the node's binding, then local variables, then global states. A name that matches none
// still succeeds and yields a NAME variable, so that the user of the value decides whether that is
// an error.
int resolve_name(Expr_node* node, Variable** out)
{
    *out = nullptr;
    if (node->binding) {
        if (node->epoch == g_epoch) {
            *out = node->binding;
            return 1;
        }
        // The epoch has moved on, so what the binding points to may be gone. It is dropped and the
        // name is looked up afresh.
        node->drop_binding();
    }
    std::string name;
    if (node->has_joined) {
        name = node->joined;
    } else {
        Ast_node* p = node->parse;
        name = ast_text(p && p->child_count ? p->child(0) : p);
    }
    if (!check_reserved_name(name.c_str(), node->parse))
        return 0;
    // Locals are not bound to the node: the block's variables are deleted when it ends, and the
    // same node may meet a different one on its next run.
    if (Variable* local = find_variable(name.c_str(), 0)) {
        *out = local;
        return 1;
    }
    if (State* s = dynamic_cast<State*>(find_name(name.c_str()))) {
        switch (s->type()) {
        case REGISTER:
        case SIGNAL:
        case VERILOG_SIGNAL:
        case VERILOG_WIDE_SIGNAL:
        case VERILOG_ARRAY:
        case VERILOG_WIDE_SIGNAL_ARRAY:
        case MODEL_ARTIFACT:
        case FIFO:
        case ARRAY:
        case MEMORY: {
            // Bound to the node so that later evaluations skip the lookup. Being persistent, it
            // survives release_value in the callers.
            Variable* v = new Variable(Variable_kind::STATE_REF, s->name(), 0);
            v->bound_state = s;
            v->persistent = true;
            node->set_binding(v, true);
            *out = v;
            return 1;
        }
        case USER_DEFINED_VARIABLE:
            if (s->object()) {
                // The variable belongs to its state, so the node is bound with false here, unlike
                // the STATE_REF it made for itself above.
                node->set_binding(s->object_as<Variable>(), false);
                *out = node->binding;
                return 1;
            }
            break;
        default: break;
        }
    }
    *out = new Variable(Variable_kind::NAME, name.c_str(), 0);
    // This variable is not persistent and not bound, so the caller releases it, and the name is
    // looked up again next time. A state or global defined in the meantime is then found.
    return 1;
}

// Turns a NAME into a STATE_REF in place. Returns 0 without a message when no state has the name
// or its kind is unsuitable, leaving the report to the caller; only a wrong variable kind is
// reported here.
int state_var_mapper(Variable* v, int allow_wide)
{
    if (!v)
        return 0;
    // Already tied to a state, so there is nothing to look up. The INT case covers console
    // variables.
    if (v->kind == Variable_kind::STATE_REF || (v->kind == Variable_kind::INT && v->bound_state))
        return 1;
    if (v->kind != Variable_kind::NAME)
        return sim_error("state_var_mapper called with variable that was not = NAME.\n");
    State* s = nullptr;
    bool from_registry = false;
    auto it = cache().find(v->name_text);
    if (it != cache().end()) {
        s = it->second->bound_state;
    } else {
        s = dynamic_cast<State*>(find_name(v->name_text.c_str()));
        from_registry = true;
    }
    if (!s)
        return 0;
    int t = s->type();
    // The ranges rely on the order of the state type constants. A kind inserted within a range is
    // accepted without further change here.
    bool ok = (t >= REGISTER && t <= MODEL_ARTIFACT) || (t >= FIFO && t <= CONTROL_STORE) ||
              (t >= BUS && t <= DELAY_ELEMENT) || t == WATCH || (t == WIDE_SIGNAL && allow_wide);
    if (!ok)
        return 0;
    v->kind = Variable_kind::STATE_REF;
    v->bound_state = s;
    // Only names missing from the cache are recorded, as record_state_var reports a name it
    // already holds. States of unsuitable kinds never get this far.
    if (from_registry)
        record_state_var(s);
    return 1;
}

void record_state_var(State* s)
{
    if (!s)
        return;
    auto& c = cache();
    if (c.count(s->name())) {
        sim_error("Recorded same name in record_state_var.\n");
        return;
    }
    Variable* e = new Variable(Variable_kind::INT, s->name(), 0);
    e->bound_state = s;
    e->persistent = true;
    c[s->name()] = e;
}

void clear_state_var_records()
{
    auto& c = cache();
    // The entries are moved out and the map emptied before the deletes, because ~Variable looks
    // itself up in the cache and would erase from a map still being walked.
    std::vector<Variable*> entries;
    for (auto& kv : c)
        entries.push_back(kv.second);
    c.clear();
    for (Variable* e : entries)
        delete e;
    bump_binding_epoch();
}

// ---- assignment -------------------------------------------------------------------

int check_assignable(Variable* t, const char* op, const Expr_node* node)
{
    if (!t)
        return sim_error_obj(node, "Expression has no value to assign to.\n");
    // The pointer comparison accepts only the variable itself; a copy, or one hidden by an inner
    // block, doesn't match. It comes before the function test, so a local may share a function's
    // name.
    if (t->named && find_variable(t->name(), 0) == t)
        return 1;
    if (t->named && t->kind == Variable_kind::NAME && find_function(t->name()))
        return sim_error_obj(node, "\"%s\" is a function and is not assignable.\n", t->name());
    const Script_dialect& d = script_dialect();
    if (t->kind == Variable_kind::NAME) {
        // The result is not needed: on success the kind has changed to STATE_REF, and the next
        // test looks at that.
        state_var_mapper(t, 0);
        if (t->kind == Variable_kind::NAME) {
            if (d.plain_unassignable_message)
                return sim_error_obj(node, "Variable, %s, is not assignable.\n", t->shown_name());
            return sim_error_obj(node, "\"%s\" is not a recognized state variable or variable name\n",
                                 t->shown_name());
        }
    }
    if (t->bound_state) {
        if (t->bound_state->type() == USER_DEFINED_VARIABLE)
            return 1;
        if (t->kind == Variable_kind::STATE_REF) {
            // Of an outside target's states only the scalars take a value.
            External_value* x = external_value(t->bound_state);
            if (!x || x->element_count() == 0)
                return 1;
            return sim_error_obj(node, "Variable, %s, is not assignable.\n", t->shown_name());
        }
        // Reached by a variable that is bound to a state but is neither a console variable nor a
        // STATE_REF.
        return sim_error("Operator, \"%s\" applied to \"%s\" which is not supported.\n", op,
                         t->bound_state->name());
    }
    if (t->memory && !d.assign_elements)
        return sim_error("Operator, \"%s\" applied to \"%s\" which is not supported.\n", op,
                         t->memory->name());
    // From here on the target must be a memory location. A temporary number has neither name,
    // state nor memory and ends up here.
    if (!t->memory)
        return sim_error_obj(node, "Variable, %s, is not assignable.\n", t->shown_name());
    if (t->index == -1)
        return sim_error_obj(node, "Invalid memory address attempted to assign a value to.\n");
    return 1;
}

int assign_value(Variable* t, Variable* s, const Expr_node* node)
{
    // Errors about the target point at the left operand, or at the right one when there is no
    // left, and at the node itself when it has neither.
    const Expr_node* at = node ? (node->left ? node->left : node->right) : nullptr;
    // The target is checked before the source is read, so a bad target is the error reported when
    // both sides are wrong. The check may also turn a NAME into the STATE_REF tested below.
    if (!check_assignable(t, "=", at ? at : node))
        return 0;
    if (!s)
        return sim_error_obj(node, "Expression has no value to assign.\n");
    int32_t v = 0;
    if (!s->get_value(&v, node))
        return 0;
    // An index of -1 means no memory cell: the value goes to the state, or into the variable
    // itself.
    if (t->index == -1) {
        if (t->kind == Variable_kind::STATE_REF)
            return t->bound_state ? t->bound_state->write_int(v) : 0;
        t->value = v;
        return 1;
    }
    return t->dep_mem_value(v);
}

Variable* define_console_variable(const char* name)
{
    if (!name || !*name) {
        sim_error("No variable name specified in variable declaration.\n");
        return nullptr;
    }
    if (!check_reserved_name(name, nullptr))
        return nullptr;
    // Tests all registered names, not just variables. Since a new global can't take over an
    // existing name, bindings made earlier stay right and the epoch need not move.
    if (find_name(name)) {
        sim_error("%s is previously defined and cannot be declared as another variable.\n", name);
        return nullptr;
    }
    Variable* v = new Variable(Variable_kind::INT, name, 0);
    v->persistent = true;
    State* s = new State(name, USER_DEFINED_VARIABLE, 32, v);  // owns v
    v->bound_state = s;
    // Makes the destructor move the epoch, so nodes bound to this variable don't outlive it with a
    // dangling pointer.
    v->is_global = true;
    return v;
}

// ---- kernel hooks ------------------------------------------------------------------

namespace {

void on_reset_all_states()
{
    // The reset deleted script objects; nothing bound before may be used.
    clear_state_var_records();
}

}  // namespace

namespace {

State_deleted_link deleted_link;

// A state that goes away takes its binding with it: a later use of the
// name must find what stands under it then, not the freed state.
void on_state_deleted(State* s)
{
    // The link decides first whether this handler goes on; on a zero result nothing here is
    // touched.
    if (!deleted_link.pass_on(s))
        return;
    // Expressions bound to it resolve their names again.
    bump_binding_epoch();
    // States can still be deleted at program exit, after the cache has been torn down.
    if (!cache_store().alive)
        return;
    auto& c = cache();
    auto it = c.find(s->name());
    // The name may be cached for a different state, whose entry must stay.
    if (it == c.end() || it->second->bound_state != s)
        return;
    Variable* e = it->second;
    // Erased before the delete: the destructor would otherwise erase the same entry itself and
    // leave this iterator invalid.
    c.erase(it);
    delete e;
}

}  // namespace

void install_script_hooks()
{
    kernel_hooks.delete_global_variables = on_reset_all_states;
    deleted_link.install(on_state_deleted);
    // Set only if watches exist at the time of the call; otherwise the hook is left as it was. The
    // flag is inverted on the way: a nonzero sampling calls run_watches with 0, and zero calls it
    // with 1.
    if (watch_count() > 0)
        kernel_hooks.run_watches = [](int sampling) { return run_watches(sampling ? 0 : 1); };
}
