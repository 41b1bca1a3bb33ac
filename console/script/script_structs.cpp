// Struct types, their two layouts, and structs, arrays and lists laid into
// simulated memory.
#include "console/script/script_structs.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "console/script/script_values.h"
#include "kernel/kutil.h"
#include "kernel/messages.h"
#include "kernel/parse/token_parser.h"
#include "kernel/state/array.h"
#include "kernel/state/kinds_io.h"
#include "kernel/state/memory.h"

namespace {

// Longest member array a definition may give: offsets stay far inside an
// int in either layout.
constexpr long MAX_MEMBER_LENGTH = 1L << 24;

// Turns parsed struct declarations into member lists, works out where the members lie in simulated
// memory, and allocates, links, prints, saves and restores structs. Defining a struct only records
// its members; compute_size later fills size[l] and offsets[l] for the layout that the memory's
// width selects, and the address and init code relies on those cached values. Allocation reserves
// words and then initializes the members, and a pointer member with an allocating initializer
// calls back into alloc_array or alloc_list, so allocation is recursive. Sizing and allocation
// share the in_progress flag to stop a struct from entering itself. LAYOUT_64 offsets count 32-bit
// halves, not memory words.
bool is_placeholder(Ast_node* n)
{
    return !n || n->empty;
}

// Gives null for a missing state as well as for a state without an object, so callers need just
// one test before touching memory.
Array* array_of(State* m)
{
    return m && m->object() ? m->object_as<Array>() : nullptr;
}

const char* memory_name(const State* m)
{
    return m ? m->name() : "##un-named##";
}

// Writes a whole memory word: v in bits 31..0, zero above.
int write_whole_word(State* memory, int32_t address, uint32_t v)
{
    Array* a = array_of(memory);
    if (!a)
        return 0;
    // Memory of 32 bits or less has no upper half to clear, so the plain word write is enough.
    if (a->width() <= 32)
        return a->write_lw(address, v);
    Data d(a->width());
    d = static_cast<int>(v);
    d.mask_to_width();
    return a->write(address, d);
}

}  // namespace

// Only a width of exactly 32 selects LAYOUT_32. Any other width, and a null or empty state, falls
// back to LAYOUT_64.
Struct_layout layout_of(const State* memory)
{
    const Array* a = memory && memory->object() ? memory->object_as<Array>() : nullptr;
    return a && a->width() == 32 ? LAYOUT_32 : LAYOUT_64;
}

// Returns 1 on success and 0 on failure, with *out already zeroed, so a caller that ignores the
// status sees 0. The half argument matters only when the memory is wider than 32 bits; 1 then
// selects bits 63..32.
int struct_mem_read(State* memory, int32_t address, int half, uint32_t* out)
{
    *out = 0;
    Array* a = array_of(memory);
    if (!a)
        return 0;
    int status = 0;
    Data d = a->read(address, &status);
    if (!status)
        return 0;
    const uint32_t* w = d.raw_words();
    *out = (a->width() > 32 && half) ? w[1] : w[0];
    return 1;
}

// Stores 32 bits without disturbing the other half of a wide word, which may hold a different
// member. For example, two int members at offsets 0 and 1 share one 64-bit word and are written by
// two separate calls.
int struct_mem_write(State* memory, int32_t address, int half, uint32_t v)
{
    Array* a = array_of(memory);
    if (!a)
        return 0;
    if (a->width() <= 32)
        return a->write_lw(address, v);
    if (memory->type() == MEMORY)
        return static_cast<Memory*>(a)->write_word(address, v, half ? 1 : 0);
    // Arrays other than MEMORY take this read-modify-write path: the whole word is fetched, one
    // half replaced, and the result written back. A failed read stops the write, since the half to
    // be kept would be unknown.
    int status = 0;
    Data d = a->read(address, &status, 1);
    if (!status)
        return 0;
    d.raw_words()[half ? 1 : 0] = v;
    d.mask_to_width();
    return a->write(address, d);
}

// ---- lookup and definition --------------------------------------------------------

Struct_def* find_struct(const char* name, int create)
{
    if (!name)
        return nullptr;
    for (Block_scope* s = current_scope(); s; s = s->enclosing)
        for (Struct_def* d = s->structs; d; d = d->scope_link)
            if (d->name_ == name)
                return d;
    if (Name* n = find_name(name)) {
        State* st = dynamic_cast<State*>(n);
        if (st && st->type() == STRUCT && st->object())
            return st->object_as<Struct_def>();
        sim_error("The referenced struct name, \"%s\", was previously defined as something other "
                  "than a struct.\n",
                  name);
        return nullptr;
    }
    return create ? reference_struct(name) : nullptr;
}

// Makes an empty struct whose defined flag define_struct sets later. It does not look for an
// existing one, so callers must search first or the name is entered twice.
Struct_def* reference_struct(const char* name)
{
    Struct_def* d = new Struct_def(name);
    // Inside a block the struct hangs on that scope's list and gets no State here; outside any
    // block a State of type STRUCT carries it.
    if (Block_scope* s = current_scope()) {
        d->scope_link = s->structs;
        s->structs = d;
    } else {
        d->state = new State(name, STRUCT, d);  // owns d
    }
    return d;
}

// Fills in a struct from its declaration, reusing one that an earlier reference created so that
// pointers already held to it stay good. Returns null, leaving any earlier definition alone, when
// the name is already defined here or belongs to something else.
Struct_def* define_struct(Ast_node* decl)
{
    Ast_node* sname = decl ? decl->child(0) : nullptr;
    Ast_node* body = decl ? decl->child(1) : nullptr;
    if (!sname || is_placeholder(body))
        return nullptr;
    std::string name = ast_text(sname->child(0));
    Struct_def* d = nullptr;
    // Only the current scope is searched, unlike in find_struct, because a block may define its
    // own struct under a name that an enclosing scope already uses.
    if (Block_scope* s = current_scope()) {
        for (Struct_def* x = s->structs; x; x = x->scope_link)
            if (x->name_ == name) {
                d = x;
                break;
            }
        if (d && d->defined) {
            sim_error_at(ast_pos(sname), "struct, \"%s\", was already defined within this scope.\n",
                         name.c_str());
            return nullptr;
        }
    } else {
        Name* n = find_name(name.c_str());
        if (n) {
            d = find_struct(name.c_str(), 0);
            if (!d)
                return nullptr;  // another kind of state (reported)
            if (d->defined) {
                sim_error_at(ast_pos(sname), "struct name \"%s\" was previously defined.\n", name.c_str());
                return nullptr;
            }
        }
    }
    // The struct has to be registered before its members are read: a member such as a pointer to
    // the same struct is resolved by name and must find this object, not create a second one.
    if (!d)
        d = reference_struct(name.c_str());
    for (int i = 0; i < body->child_count; ++i) {
        Ast_node* m = body->child(i);
        if (is_placeholder(m))
            continue;
        Ast_node* types = m->child(2);
        Ast_node* tchild = types ? types->child(0) : nullptr;
        std::string type_text;
        // A struct type keeps its name one level deeper, under a struct_name node, while the text
        // of int and word is taken from the type node itself.
        if (tchild && !std::strcmp(tchild->name(), "struct_name"))
            type_text = ast_text(tchild->child(0));
        else
            type_text = ast_text(tchild);
        Ast_node* mname = m->child(4);
        std::string member = ast_text(mname ? mname->child(0) : nullptr);
        int length = 1;
        Ast_node* count = m->child(5);
        if (!is_placeholder(count)) {
            // Text that is not a number converts to 0 and an oversized number saturates, so the
            // range test rejects both. The bad member is skipped, and reading goes on with the
            // next one.
            long n = std::strtol(ast_text(count), nullptr, 10);
            if (n < 1 || n > MAX_MEMBER_LENGTH) {
                sim_error_at(ast_pos(count), "Invalid array instantiation defined for %s.%s.\n", name.c_str(),
                             member.c_str());
                continue;
            }
            length = static_cast<int>(n);
        }
        d->add_member(type_text.c_str(), member.c_str(), !is_placeholder(m->child(3)),
                      !is_placeholder(m->child(0)), !is_placeholder(m->child(1)), length, m->child(6));
    }
    // Set only after the member loop, because compute_size and allocate refuse a struct until
    // then.
    d->defined = true;
    return d;
}

Struct_def::Struct_def(const char* name) : name_(name ? name : "") {}

// The struct owns its member objects but not the types they point to, so only the list itself is
// deleted. The head is advanced before each delete because the link lives inside the member being
// freed.
Struct_def::~Struct_def()
{
    while (Struct_member* m = members) {
        members = m->link;
        delete m;
    }
    bump_binding_epoch();
}

Struct_member* Struct_def::find_member(const char* name) const
{
    for (Struct_member* m = members; m; m = m->link)
        if (m->name == name)
            return m;
    return nullptr;
}

// Validates one member and appends it, returning 0 with nothing added if the name is a duplicate,
// the type cannot be resolved or the initializer is invalid. Each failure after the allocation
// deletes the new member first, since the list does not own it until the very end.
int Struct_def::add_member(const char* type_text, const char* name, int pointer, int align, int is_const,
                           int length, Ast_node* init)
{
    if (find_member(name))
        return sim_error("member name, \"%s\" defined more than once in struct \"%s\".\n", name,
                         name_.c_str());
    Struct_member* m = new Struct_member;
    m->owner = this;
    m->name = name;
    if (!std::strcmp(type_text, "int")) {
        m->base = Struct_member::BASE_INT;
    } else if (!std::strcmp(type_text, "word")) {
        m->base = Struct_member::BASE_WORD;
        // A word stored by value covers a whole memory word, so in LAYOUT_64 it must start on an
        // even half. Alignment is therefore forced even when the declaration did not ask for it; a
        // pointer takes one half and needs none.
        if (!pointer)
            align = 1;
    } else {
        m->base = Struct_member::BASE_STRUCT;
        // Creating the type on demand allows forward references. A pointer member works with an
        // undefined type, but a member held by value makes compute_size fail until that type is
        // defined.
        m->struct_type = find_struct(type_text, 1);
        if (!m->struct_type) {
            delete m;
            return sim_error("Struct name, \"%s\" referenced in struct %s could not be defined.\n", type_text,
                             name_.c_str());
        }
        m->struct_type_name = type_text;
        if (!pointer)
            align = 1;
    }
    m->flags = (pointer ? Struct_member::F_POINTER : 0) | (align ? Struct_member::F_ALIGN : 0) |
               (is_const ? Struct_member::F_CONST : 0);
    m->length = length;
    if (!is_placeholder(init)) {
        Ast_node* i = init->child(0);
        std::string kind = i ? i->name() : "";
        // Both allocating initializers store an address in the member, which is why they are
        // accepted on pointers only. Nothing is allocated here; the count is kept for
        // set_init_value to use each time an instance is initialized.
        if (kind == "alloc_array" || kind == "alloc_list") {
            if (!pointer) {
                sim_error("\"alloc_array\" or \"alloc_list\" initializer on member:  %s.%s is "
                          "invalid because member is not a pointer.\n",
                          name_.c_str(), name);
                delete m;
                return 0;
            }
            int count = 0;
            ast_to_int(i->child(1), &count);
            // A negative count cannot lay anything out either.
            if (count <= 0) {
                sim_error("Invalid array instantiation defined for %s.%s.\n", name_.c_str(), name);
                delete m;
                return 0;
            }
            m->alloc_count = count;
            if (kind == "alloc_array") {
                m->init_kind = Struct_member::INIT_ARRAY;
            } else {
                m->init_kind = Struct_member::INIT_LIST;
                // The link fields are kept as names and not resolved here, since the target struct
                // may not be defined yet. find_link_members checks them when the list is built.
                Ast_node* f = i->child(2);
                Ast_node* b = i->child(3);
                if (!is_placeholder(f)) {
                    m->forward_name = ast_text(f->child(0));
                    m->has_forward = true;
                }
                if (!is_placeholder(b)) {
                    m->backward_name = ast_text(b->child(0));
                    m->has_backward = true;
                }
            }
        } else {
            int v = 0;
            ast_to_int(i, &v);
            m->init_value = v;
        }
    }
    // Members are appended at the tail because list order is declaration order, and compute_size
    // assigns offsets in that order.
    Struct_member** tail = &members;
    while (*tail)
        tail = &(*tail)->link;
    *tail = m;
    ++member_count;
    return 1;
}

// ---- layout ----------------------------------------------------------------------------

Struct_def* Struct_member::type()
{
    if (!struct_type && base == BASE_STRUCT && !struct_type_name.empty())
        struct_type = find_struct(struct_type_name.c_str(), 0);
    return struct_type;
}

// The size is in layout units: 32-bit halves for LAYOUT_64, whole words for LAYOUT_32. A pointer
// counts as 1 without looking at its target, so a struct may point to itself without endless
// sizing. *ok tells a failure apart from a struct whose size really is 0.
int Struct_member::element_size(Struct_layout l, int* ok)
{
    *ok = 1;
    if (is_pointer() || base == BASE_INT)
        return 1;
    if (base == BASE_WORD)
        return l == LAYOUT_64 ? 2 : 1;
    Struct_def* t = type();
    int32_t s = 0;
    if (!t || !t->compute_size(l, &s)) {
        *ok = 0;
        return 0;
    }
    return s;
}

// Assigns member offsets and the total size for one layout, then caches the total. With members
// int, word, int, LAYOUT_64 gives offsets 0, 2 and 4 and size 5, because the word skips one half
// to start evenly; LAYOUT_32 gives offsets 0, 1, 2 and size 3.
int Struct_def::compute_size(Struct_layout l, int32_t* out)
{
    if (!defined)
        return sim_error("struct %s was referenced before being defined.\n", name_.c_str());
    // Zero means not yet computed, so an empty struct simply goes through the loop again. This
    // test must stay ahead of the in_progress test: allocate holds that flag while member
    // initialization may ask for sizes.
    if (size[l]) {
        if (out)
            *out = size[l];
        return 1;
    }
    // Reached again while still set only when a struct contains itself by value, directly or
    // through other structs, which would have no finite size.
    if (in_progress)
        return sim_error("Recursive struct definition detected on struct, %s.\n", name_.c_str());
    in_progress = true;
    int64_t sum = 0;
    int ok = 1;
    for (Struct_member* m = members; m; m = m->link) {
        int eok = 1;
        int64_t es = m->element_size(l, &eok);
        if (!eok) {
            ok = 0;
            break;
        }
        m->size[l] = static_cast<int32_t>(es * m->length);
        if (l == LAYOUT_64 && (m->flags & Struct_member::F_ALIGN) && (sum & 1))
            ++sum;
        m->offsets[l] = static_cast<int32_t>(sum);
        // The single offset field follows whichever layout was computed last, and it is the one
        // save_state writes. Address arithmetic uses the per-layout offsets instead.
        m->offset = m->offsets[l];
        sum += es * m->length;
        // The sum is kept in 64 bits and capped well below INT_MAX, so that narrowing it to
        // int32_t below cannot overflow.
        if (sum > INT_MAX / 4) {
            ok = sim_error("Recursive struct definition detected on struct, %s.\n", name_.c_str());
            break;
        }
    }
    in_progress = false;
    if (!ok)
        return 0;
    // Stored only on success, so a failed attempt leaves 0 and a later call computes again, for
    // example once a missing type has been defined.
    size[l] = static_cast<int32_t>(sum);
    if (out)
        *out = size[l];
    return 1;
}

// Converts layout units to addressable words, rounding an odd count of halves up: 5 halves take 3
// words of 64-bit memory. Consecutive structs therefore always begin on a whole word.
int Struct_def::size_in_memory_words(const State* memory, int32_t* out)
{
    *out = 0;
    Struct_layout l = layout_of(memory);
    int32_t s = 0;
    if (!compute_size(l, &s))
        return 0;
    *out = l == LAYOUT_32 ? s : (s + 1) / 2;
    return 1;
}

// Finds the word, and for LAYOUT_64 the half, that holds one element of this member in the struct
// starting at a. For an int array at offset 1, element 2 is at p = 3, which is word a + 1 and half
// 1. Returns 0 with both outputs zeroed if sizing fails or the address is outside the memory.
int Struct_member::address(State* memory, int32_t a, int element, int32_t* out_address, int* out_half)
{
    *out_address = 0;
    *out_half = 0;
    Struct_layout l = layout_of(memory);
    // Called for its side effect: it fills size[l] and offsets[l], which are read just below and
    // may not have been computed for this layout yet.
    if (!owner || !owner->compute_size(l, nullptr))
        return 0;
    int64_t es = length > 0 ? size[l] / length : 0;
    int64_t addr;
    int half = 0;
    if (l == LAYOUT_32) {
        addr = static_cast<int64_t>(a) + offsets[l] + element * es;
    } else {
        int64_t p = offsets[l] + element * es;
        half = static_cast<int>(p % 2);
        addr = static_cast<int64_t>(a) + p / 2;
    }
    int64_t limit = memory && memory->object() ? memory->object()->size() : 0;
    if (addr < 0 || addr >= limit) {
        sim_error("Address, %d, of struct member %s.%s exceeds the limits of %s address space.\n",
                  static_cast<int>(addr), owner->name(), name.c_str(), memory_name(memory));
        return 0;
    }
    *out_address = static_cast<int32_t>(addr);
    *out_half = half;
    return 1;
}

// ---- allocation ----------------------------------------------------------------------

int32_t Struct_def::allocate(State* memory, int32_t count)
{
    if (!defined) {
        sim_error("struct %s cannot be allocated because it is not defined.\n", name_.c_str());
        return -1;
    }
    int32_t words = 0;
    if (!size_in_memory_words(memory, &words))
        return 0;
    // The flag is still set if initializing a member leads back to this struct, as when a struct
    // has a pointer to its own type with an alloc_array initializer. Without this stop each new
    // instance would allocate another.
    if (in_progress) {
        sim_error("Infinite recursion detected on struct, %s, while initializing/linking data "
                  "structs.\n",
                  name_.c_str());
        return 0;
    }
    Array* a = array_of(memory);
    if (!a)
        return 0;
    in_progress = true;
    int64_t total = static_cast<int64_t>(words) * count;
    // The product is formed in 64 bits and clamped when it does not fit. With 3 words and a count
    // of 2^30 it is 3221225472, which would turn negative if simply narrowed, so INT_MAX is
    // requested instead.
    int32_t first = a->allocate(total > INT_MAX || total < INT_MIN ? INT_MAX : static_cast<int32_t>(total));
    if (first >= 0) {
        Struct_layout l = layout_of(memory);
        for (int32_t k = 0; k < count; ++k)
            init_members(l, memory, first + k * words);
    }
    in_progress = false;
    return first;
}

// Requires compute_size to have succeeded for layout l, because the members use their cached
// offsets without checking. A failed member does not stop the others; it only turns the result to
// 0.
int Struct_def::init_members(Struct_layout l, State* memory, int32_t address)
{
    int ok = 1;
    for (Struct_member* m = members; m; m = m->link)
        if (!m->init(l, memory, address))
            ok = 0;
    return ok;
}

// Writes the initial value of every element of the member into the struct at address a. Structs
// held by value recurse into their own members, words fill whole memory words, and ints and
// pointers fill one layout unit each.
int Struct_member::init(Struct_layout l, State* memory, int32_t a)
{
    int ok = 1;
    const int32_t off = offsets[l];
    if (base == BASE_STRUCT && !is_pointer()) {
        Struct_def* t = type();
        int32_t es = 0;
        // Sizing the nested type gives the element stride and also fills in the offsets that its
        // init_members depends on.
        if (!t || !t->compute_size(l, &es))
            return 0;
        for (int i = 0; i < length; ++i) {
            int64_t p = off + static_cast<int64_t>(i) * es;
            int32_t at = static_cast<int32_t>(l == LAYOUT_32 ? a + p : a + p / 2);
            if (!t->init_members(l, memory, at))
                ok = 0;
        }
        return ok;
    }
    for (int i = 0; i < length; ++i) {
        if (base == BASE_WORD && !is_pointer()) {
            // Words are aligned, so their offset in halves is even and dividing by 2 gives an
            // exact word: offset 2, element 1 lands at a + 2.
            int32_t at = l == LAYOUT_64 ? a + off / 2 + i : a + off + i;
            if (!write_whole_word(memory, at, static_cast<uint32_t>(init_value)))
                ok = 0;
            continue;
        }
        // Evaluated once per element, so an array of 3 pointers with alloc_array( 4 ) receives
        // three separate arrays rather than one shared address.
        int32_t v = is_pointer() ? set_init_value(l, memory) : init_value;
        int32_t at;
        int half = 0;
        if (l == LAYOUT_32) {
            at = a + off + i;
        } else {
            int32_t p = off + i;
            half = p % 2;
            at = a + p / 2;
        }
        if (!struct_mem_write(memory, at, half, static_cast<uint32_t>(v)))
            ok = 0;
    }
    return ok;
}

// Yields the value to store in a pointer member, allocating its target first when the initializer
// asks for that. The new address also replaces init_value, so the field holds the result of the
// latest allocation.
int Struct_member::set_init_value(Struct_layout l, State* memory)
{
    switch (init_kind) {
    case INIT_VALUE: return init_value;
    case INIT_ARRAY: init_value = alloc_array(l, memory, alloc_count, type(), base); return init_value;
    case INIT_LIST:
        init_value = alloc_list(l, memory, alloc_count, has_forward ? forward_name.c_str() : nullptr,
                                has_backward ? backward_name.c_str() : nullptr, type());
        return init_value;
    default: sim_error("Should not get here in set_init_value.\n"); return 0;
    }
}

// Allocates n zeroed ints or words, or n initialized structs, and returns the first address. A
// negative result from the allocator is returned as it is, before anything is written.
int32_t alloc_array(Struct_layout l, State* memory, int32_t n, Struct_def* type, int base)
{
    Array* a = array_of(memory);
    if (!a)
        return 0;
    if (base == Struct_member::BASE_INT) {
        if (l == LAYOUT_64) {
            // Two ints share a 64-bit word, and an odd count needs one more: 5 ints take 2 + 1 = 3
            // words, with element 4 in the low half of the third.
            int32_t first = a->allocate(n / 2 + (n & 1));
            if (first < 0)
                return first;
            for (int32_t i = 0; i < n; ++i)
                struct_mem_write(memory, first + i / 2, i % 2, 0);
            return first;
        }
        int32_t first = a->allocate(n);
        if (first < 0)
            return first;
        for (int32_t i = 0; i < n; ++i)
            struct_mem_write(memory, first + i, 0, 0);
        return first;
    }
    if (base == Struct_member::BASE_WORD) {
        int32_t first = a->allocate(n);
        if (first < 0)
            return first;
        for (int32_t i = 0; i < n; ++i)
            write_whole_word(memory, first + i, 0);
        return first;
    }
    if (!type) {
        sim_error("Should not get here in alloc_array.\n");
        return 0;
    }
    return type->allocate(memory, n);
}

// Chooses the members that chain a list. With no names given, the struct must have exactly one
// pointer to its own type, which becomes the forward link; with names, each must be such a
// pointer. On failure both outputs are null.
int Struct_def::find_link_members(const char* f, Struct_member** fwd, const char* b, Struct_member** bwd)
{
    *fwd = *bwd = nullptr;
    if (b && !f)
        return sim_error("No forward link specified when backward link was specified.\n");
    if (f && b && !std::strcmp(f, b))
        return sim_error("Forward and backward link fields specify the same field.\n");
    // Compares type objects and not names, so a pointer to a different struct that has the same
    // name in another scope does not qualify.
    auto candidate = [this](Struct_member* m) {
        return m->is_pointer() && m->base == Struct_member::BASE_STRUCT && m->type() == this;
    };
    if (!f) {
        int count = 0;
        for (Struct_member* m = members; m; m = m->link)
            if (candidate(m)) {
                ++count;
                *fwd = m;
            }
        if (count > 1) {
            *fwd = nullptr;
            return sim_error("2 or more struct pointers exist in struct %s; forward link "
                             "designation is ambiguous.\n",
                             name_.c_str());
        }
        if (count == 0)
            return sim_error("No member of struct %s was found that points to struct %s\n", name_.c_str(),
                             name_.c_str());
        return 1;
    }
    for (const char* want : {f, b}) {
        if (!want)
            continue;
        Struct_member* found = nullptr;
        for (Struct_member* m = members; m; m = m->link)
            if (candidate(m) && m->name == want)
                found = m;
        if (!found) {
            *fwd = *bwd = nullptr;
            return sim_error("Specified member, %s, of struct %s does not exist as a pointer to "
                             "%s.\n",
                             want, name_.c_str(), name_.c_str());
        }
        (want == f ? *fwd : *bwd) = found;
    }
    return 1;
}

// Allocates n structs in one block and chains them in address order. The ends of the chain hold 0,
// and the backward links are written only if a backward field was named.
int32_t alloc_list(Struct_layout l, State* memory, int32_t n, const char* forward, const char* backward,
                   Struct_def* type)
{
    if (!type)
        return 0;
    Struct_member* fwd = nullptr;
    Struct_member* bwd = nullptr;
    // The links are resolved before allocating, so a wrong field name uses up no simulated memory.
    if (!type->find_link_members(forward, &fwd, backward, &bwd))
        return 0;
    int32_t first = type->allocate(memory, n);
    if (first < 0)
        return first;
    int32_t words = 0;
    type->size_in_memory_words(memory, &words);
    // The links are written as plain initial values.
    auto link = [&](Struct_member* m, int32_t at, int32_t value) {
        // init would run the member's own initializer and allocate again, so the kind is switched
        // to INIT_VALUE for the write and put back afterwards.
        int kind = m->init_kind;
        m->init_kind = Struct_member::INIT_VALUE;
        m->init_value = value;
        m->init(l, memory, at);
        m->init_kind = kind;
        m->init_value = 0;
    };
    // This must follow allocate, whose initialization writes the link fields too. With n = 3, 2
    // words per struct and first = 100, the nodes are at 100, 102 and 104; the forward links are
    // 102, 104, 0 and the backward links 0, 100, 102.
    for (int32_t k = 0; k < n; ++k) {
        int32_t at = first + k * words;
        link(fwd, at, k + 1 < n ? at + words : 0);
        if (bwd)
            link(bwd, at, k > 0 ? at - words : 0);
    }
    return first;
}

// ---- printing ----------------------------------------------------------------------------

void Struct_def::print() const
{
    if (!defined) {
        sim_print("struct %s  (referenced, but not defined)\n", name_.c_str());
        return;
    }
    sim_print("struct %s\n", name_.c_str());
    sim_print("\t{\n");
    for (Struct_member* m = members; m; m = m->link)
        print_member(m);
    sim_print("\t};\n");
}

// Builds the whole line before printing, so an unexpected base or initializer kind reports an
// error without leaving a partial line.
void Struct_def::print_member(const Struct_member* m) const
{
    std::string line;
    bool c = m->flags & Struct_member::F_CONST;
    bool a = m->flags & Struct_member::F_ALIGN;
    if (c || a)
        line = sim_format("\t%s%s ", c ? "const " : "", a ? "align " : "");
    else
        line = "\t";
    switch (m->base) {
    case Struct_member::BASE_STRUCT:
        line += sim_format("struct %s      ", m->struct_type_name.c_str());
        break;
    case Struct_member::BASE_INT: line += "int         "; break;
    case Struct_member::BASE_WORD: line += "word        "; break;
    default: sim_error("Unexpected member type in print_member routine.\n"); return;
    }
    if (m->is_pointer())
        line += "*";
    line += m->name;
    if (m->length > 1)
        line += sim_format("[%d]", m->length);
    switch (m->init_kind) {
    case Struct_member::INIT_VALUE: line += sim_format(" = %d;\n", m->init_value); break;
    case Struct_member::INIT_ARRAY: line += sim_format(" = alloc_array( %d );\n", m->alloc_count); break;
    case Struct_member::INIT_LIST:
        line += sim_format(" = alloc_list( %d", m->alloc_count);
        if (m->has_forward)
            line += ", " + m->forward_name;
        if (m->has_backward)
            line += ", " + m->backward_name;
        line += " );\n";
        break;
    default: sim_error("Unexpected init_type in print_member.\n"); return;
    }
    sim_print_strings(line.c_str());
}

void Struct_def::print_value(State* memory, int32_t address, const std::string& prefix)
{
    if (!defined) {
        sim_print("struct %s  (not defined)\n", name_.c_str());
        return;
    }
    sim_print("%sstruct %s at %s[%d]:\n", prefix.c_str(), name_.c_str(), memory_name(memory), address);
    // Indentation doubles at each step instead of growing by a fixed amount: a one-tab prefix puts
    // members at two tabs, and a nested struct's heading at four.
    for (Struct_member* m = members; m; m = m->link)
        m->print_value(memory, address, prefix + prefix, -1);
}

// An element of -1 stands for the whole member: an array is then printed one element per call, and
// a single value is treated as element 0.
void Struct_member::print_value(State* memory, int32_t a, const std::string& prefix, int element)
{
    if (length > 1 && element == -1) {
        for (int e = 0; e < length; ++e)
            print_value(memory, a, prefix, e);
        return;
    }
    int el = element < 0 ? 0 : element;
    int32_t addr = 0;
    int half = 0;
    if (!address(memory, a, el, &addr, &half))
        return;
    Array* arr = array_of(memory);
    // Locations whose valid bit is not set are left out without a message.
    if (!arr || !arr->valid_bit(addr, 0, 0))
        return;
    int status = 0;
    Data d = arr->read(addr, &status);
    if (!status)
        return;
    bool wide = arr->width() > 32;
    std::string el_text = length > 1 ? sim_format("[%d]", el) : std::string();
    std::string loc =
        sim_format("%s[%d]%s", memory_name(memory), addr, wide ? (half ? "(high half)" : "(low half)") : "");
    uint32_t v = d.raw_words()[wide && half ? 1 : 0];
    const char* p = prefix.c_str();
    if (is_pointer()) {
        if (base == BASE_STRUCT) {
            Struct_def* t = type();
            sim_print("%sstruct %s *%s%s at %s:  %d\n", p, t ? t->name() : struct_type_name.c_str(),
                      name.c_str(), el_text.c_str(), loc.c_str(), static_cast<int>(v));
        } else {
            sim_print("%s%s *%s%s at %s:  %d\n", p, base == BASE_INT ? "int" : "word", name.c_str(),
                      el_text.c_str(), loc.c_str(), static_cast<int>(v));
        }
        return;
    }
    switch (base) {
    case BASE_STRUCT: {
        sim_print("%sstruct %s %s%s:", p, struct_type_name.c_str(), name.c_str(), el_text.c_str());
        if (Struct_def* t = type())
            t->print_value(memory, addr, prefix + prefix);
        break;
    }
    case BASE_INT: {
        // An int shows just its own 32 bits, while a word below prints all of d, because it fills
        // the entire memory word.
        Data h(32, static_cast<int>(v));
        sim_print("%sint %s%s at %s:  %s\n", p, name.c_str(), el_text.c_str(), loc.c_str(), h.hex_text());
        break;
    }
    default:
        sim_print("%sword %s%s at %s:  %s\n", p, name.c_str(), el_text.c_str(), loc.c_str(), d.hex_text());
        break;
    }
}

// ---- save and restore ---------------------------------------------------------------------

int Struct_def::save_state(FILE* f) const
{
    using namespace kinds_io;
    int ok = put_word(f, defined ? 1 : 0) && put_word(f, member_count) && put_word(f, size[LAYOUT_64]) &&
             put_word(f, size[LAYOUT_32]);
    for (Struct_member* m = members; ok && m; m = m->link) {
        ok = put_word(f, m->base) && fwrite_str(m->name.c_str(), f) &&
             fwrite_str(m->base == Struct_member::BASE_STRUCT ? m->struct_type_name.c_str() : nullptr, f) &&
             fwrite_str(m->has_forward ? m->forward_name.c_str() : nullptr, f) &&
             fwrite_str(m->has_backward ? m->backward_name.c_str() : nullptr, f) &&
             put_word(f, m->size[LAYOUT_64]) && put_word(f, m->size[LAYOUT_32]) && put_word(f, m->offset) &&
             put_word(f, m->init_kind) && put_word(f, m->init_value) && put_word(f, m->alloc_count) &&
             put_word(f, m->flags) && put_word(f, m->length);
    }
    return ok;
}

// Rebuilds a struct from the fields in the order save_state wrote them, returning null after a
// report if anything is unreadable or out of range. Member types come back as names only and are
// looked up later by type().
Struct_def* Struct_def::rest_state(FILE* f, State* state)
{
    using namespace kinds_io;
    int32_t defined = 0, count = 0, s64 = 0, s32 = 0;
    if (!get_word(f, &defined) || !get_word(f, &count) || !get_word(f, &s64) || !get_word(f, &s32) ||
        count < 0 || (defined != 0 && defined != 1)) {
        sim_error("Incompatible restore file detected.\n");
        return nullptr;
    }
    Struct_def* d = new Struct_def(state ? state->name() : "");
    d->defined = defined != 0;
    d->size[LAYOUT_64] = s64;
    d->size[LAYOUT_32] = s32;
    d->state = state;
    // Members are linked at the tail to keep their saved order, which the recomputed offsets
    // depend on.
    Struct_member** tail = &d->members;
    for (int32_t i = 0; i < count; ++i) {
        Struct_member* m = new Struct_member;
        m->owner = d;
        int32_t base = 0, init_kind = 0, flags = 0, length = 0;
        char name[80];
        char* type_name = nullptr;
        char* fwd = nullptr;
        char* bwd = nullptr;
        int ok = get_word(f, &base) && fread_str(name, f, 80) && fread_str_alloc(&type_name, f) &&
                 fread_str_alloc(&fwd, f) && fread_str_alloc(&bwd, f) && get_word(f, &m->size[LAYOUT_64]) &&
                 get_word(f, &m->size[LAYOUT_32]) && get_word(f, &m->offset) && get_word(f, &init_kind) &&
                 get_word(f, &m->init_value) && get_word(f, &m->alloc_count) && get_word(f, &flags) &&
                 get_word(f, &length);
        // Checked before anything is stored in the member, because the kinds steer switches
        // elsewhere and the length drives loops and size arithmetic. Unknown flag bits are refused
        // as well.
        if (ok &&
            (base < 0 || base > 2 || init_kind < 0 || init_kind > 2 || length < 1 ||
             length > MAX_MEMBER_LENGTH ||
             (flags & ~(Struct_member::F_POINTER | Struct_member::F_ALIGN | Struct_member::F_CONST)) != 0))
            ok = 0;
        if (ok) {
            m->base = base;
            m->name = name;
            if (type_name)
                m->struct_type_name = type_name;
            if (fwd) {
                m->forward_name = fwd;
                m->has_forward = true;
            }
            if (bwd) {
                m->backward_name = bwd;
                m->has_backward = true;
            }
            m->init_kind = init_kind;
            m->flags = flags;
            m->length = length;
            // The saved offset is of the last layout computed: recompute both.
            m->offsets[LAYOUT_64] = m->offsets[LAYOUT_32] = m->offset;
        }
        // The strings have been copied into the member by now, so they are released on success and
        // failure alike; freeing a null pointer does nothing.
        std::free(type_name);
        std::free(fwd);
        std::free(bwd);
        if (!ok) {
            // The failed member is not in the list yet and needs its own delete; deleting d then
            // frees the members linked so far.
            delete m;
            delete d;
            sim_error("Incompatible restore file detected.\n");
            return nullptr;
        }
        *tail = m;
        tail = &m->link;
        ++d->member_count;
    }
    // Offsets are recomputed per layout on first use.
    d->size[LAYOUT_64] = d->size[LAYOUT_32] = 0;
    return d;
}
