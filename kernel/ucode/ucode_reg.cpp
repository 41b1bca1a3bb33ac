/*
 * Gives single registers of a register file named states that read and write through to the file,
 * and keeps the breakpoint lists of microstores. A register view holds no value of its own, only
 * an array and a number within it, so every access goes to the array. All live views are chained
 * on one shared list, which lets drop_views_of find those of one array. Both kinds of object are
 * saved with the names of the arrays or stores they refer to, and restoring looks these names up,
 * so the named states must exist by then.
 */
#include "kernel/ucode/ucode_reg.h"

#include <cstring>

#include "kernel/kutil.h"
#include "kernel/messages.h"
#include "kernel/sim/schedule.h"
#include "kernel/state/array.h"
#include "kernel/state/kinds_io.h"
#include "kernel/ucode/ucode.h"

using kinds_io::get_word;
using kinds_io::put_word;

// ---------------------------------------------------------------- Ucode_reg

Ucode_reg::Ucode_reg()
{
    link();
}

void Ucode_reg::link()
{
    next_ = live_;
    if (live_)
        live_->prev_ = this;
    live_ = this;
}

// The head of the list has no prev_, so a view without one moves live_ on. Every constructor
// therefore has to link: deleting an unlinked view would set live_ to null and lose the whole
// list.
Ucode_reg::~Ucode_reg()
{
    if (prev_)
        prev_->next_ = next_;
    else
        live_ = next_;
    if (next_)
        next_->prev_ = prev_;
}

void Ucode_reg::drop_views_of(const Array* file)
{
    if (!file)
        return;
    // The successor is fetched before anything is deleted, since r is gone afterwards.
    for (Ucode_reg* r = live_; r;) {
        Ucode_reg* next = r->next_;
        if (r->reg_file_ == file) {
            if (r->state_) {
                // The state owns its view and deletes it; a deletion
                // unlinks nothing but the view itself, so next stays live.
                delete r->state_;
            } else {
                delete r;
            }
        }
        r = next;
    }
}

Ucode_reg::Ucode_reg(const char* reg_name, int operand, int relative, int reg_type,
                     const Ucode_engine* engine, int context)
    : relative_(relative ? 1 : 0), reg_type_(reg_type), engine_(engine)
{
    // Linking comes before the type check, because a rejected view is still destroyed and its
    // destructor unlinks it.
    link();
    const bool known = reg_type == GPR_A || reg_type == GPR_B || (reg_type >= 4 && reg_type <= 7);
    reg_file_ = known && engine ? engine->register_file(reg_type) : nullptr;
    // Returning here leaves state_ unset, which is how create learns of the failure.
    if (!reg_file_) {
        sim_error("Unexpected reg_type found in Ucode_reg constructor.\n");
        return;
    }
    set_number(operand, context);
    const char* suffix = "";
    if (reg_type == SDRAM_RD || reg_type == SRAM_RD)
        suffix = "_rd";
    else if (reg_type == SDRAM_WR || reg_type == SRAM_WR)
        suffix = "_wr";
    // With prefix P, name x, type SRAM_RD and context 2 the state is called Preg.x_rd_2; a
    // negative context adds no number.
    std::string name = sim_format("%sreg.%s%s", engine->state_prefix(), reg_name ? reg_name : "", suffix);
    if (context >= 0)
        name += sim_format("_%d", context);
    state_ = new State(name.c_str(), UCODE_REGISTER, reg_file_->width(), static_cast<State_object*>(this));
}

// Returns null when the constructor rejected the type or the new state did not get registered;
// otherwise the view belongs to its state.
Ucode_reg* Ucode_reg::create(const char* reg_name, int operand, int relative, int reg_type,
                             const Ucode_engine* engine, int context)
{
    auto* r = new Ucode_reg(reg_name, operand, relative, reg_type, engine, context);
    if (!r->state_ || !r->state_->registered()) {
        // Not registered: nobody would own it.
        State* s = r->state_;
        r->state_ = nullptr;
        delete s;
        delete r;
        return nullptr;
    }
    return r;
}

void Ucode_reg::set_number(int operand, int context)
{
    const int a = engine_ ? engine_->reg_map_addr(operand, 1, context) : operand;
    // The mask keeps the number within 64 registers for the GPR types and 32 for the others: 0x45
    // becomes 5 in a GPR file.
    number_ = a & (reg_type_ == GPR_A || reg_type_ == GPR_B ? 0x3F : 0x1F);
}

// An msb of -1 means the whole word. An impossible range also yields the whole word, whereas
// write_field refuses it. Bits 15 to 8 of 0x12345678 use mask 0xFF after a shift by 8 and give
// 0x56.
uint32_t Ucode_reg::read_field(int msb, int lsb) const
{
    if (!reg_file_)
        return 0;
    int status = 0;
    const uint32_t w = reg_file_->read_lw(number_, &status, 1);
    if (msb == -1 || (msb == 31 && lsb == 0))
        return w;
    if (lsb < 0 || msb > 31 || lsb > msb)
        return w;
    // A shift by 32 is undefined, so the full width has its own mask.
    const uint32_t mask = (msb - lsb + 1) == 32 ? 0xFFFFFFFFu : ((1u << (msb - lsb + 1)) - 1);
    return (w >> lsb) & mask;
}

int Ucode_reg::write_field(uint32_t value, int msb, int lsb)
{
    if (!reg_file_)
        return 0;
    if (msb == -1) {
        msb = 31;
        lsb = 0;
    }
    uint32_t w = value;
    if (!(msb == 31 && lsb == 0)) {
        // Bit numbers outside the word would shift by 32 or more.
        if (lsb < 0 || msb > 31 || lsb > msb)
            return 0;
        int status = 0;
        const uint32_t old = reg_file_->read_lw(number_, &status, 1);
        const uint32_t mask = ((msb - lsb + 1) == 32 ? 0xFFFFFFFFu : ((1u << (msb - lsb + 1)) - 1)) << lsb;
        // Bits outside the field keep their old value, and excess bits of value are cut off:
        // writing 0xAB to bits 15 to 8 of 0x12345678 stores 0x1234AB78.
        w = (old & ~mask) | ((value << lsb) & mask);
    }
    return reg_file_->write_lw(number_, w);
}

const char* Ucode_reg::describe() const
{
    // The buffer is shared by all views, so the next call overwrites the text returned by this
    // one.
    static char buffer[160];
    std::snprintf(buffer, sizeof buffer, "%s[%d] %s", reg_file_ ? reg_file_->display_name() : "##un-named##",
                  number_, relative_ ? "relative" : "absolute");
    return buffer;
}

int Ucode_reg::save_state(FILE* f) const
{
    int ok = fwrite_str(reg_file_ ? reg_file_->display_name() : "##un-named##", f);
    ok &= put_word(f, number_);
    ok &= put_word(f, reg_type_);
    ok &= put_word(f, relative_);
    return ok;
}

// Reads the fields in the order save_state wrote them. The number saved is the final one, so no
// address mapping is repeated here.
Ucode_reg* Ucode_reg::rest_state(FILE* f, State* state)
{
    char name[81];
    int32_t number = 0, type = 0, relative = 0;
    if (!fread_str(name, f, sizeof name) || !get_word(f, &number) || !get_word(f, &type) ||
        !get_word(f, &relative))
        return nullptr;
    auto* s = static_cast<State*>(find_name(name));
    if (!s || s->type() != ARRAY) {
        sim_error("Program error in Ucode_reg constructor.\n");
        return nullptr;
    }
    auto* file = s->object_as<Array>();
    // The number comes from the file and later indexes the array unchecked by this class, so it is
    // bounded here.
    if (number < 0 || number >= file->size()) {
        sim_error("Program error in Ucode_reg constructor.\n");
        return nullptr;
    }
    auto* r = new Ucode_reg();
    r->reg_file_ = file;
    r->number_ = number;
    r->reg_type_ = type;
    r->relative_ = relative ? 1 : 0;
    r->state_ = state;
    return r;
}

int Ucode_reg::read_value(uint32_t* words, bool* valid)
{
    words[0] = read_field(31, 0);
    *valid = true;
    return 1;
}

int Ucode_reg::write_value(int32_t value)
{
    return write_field(static_cast<uint32_t>(value), 31, 0);
}

// ---------------------------------------------------------------- Break_pt

Break_pt* Break_pt::create(Ucode* s, int a, int mask)
{
    auto* b = new Break_pt();
    b->store = s;
    b->address = a;
    b->thread_mask = mask;
    return b;
}

// Called on the list head, which is no breakpoint itself. A zero mask removes the breakpoint at
// the address, if any; another mask replaces the old one or adds an entry. The list stays sorted
// by address without duplicates.
Break_pt* Break_pt::set(Ucode* s, int a, int mask)
{
    Break_pt* head = this;
    Break_pt* prev = this;
    for (Break_pt* b = next; b; prev = b, b = b->next) {
        if (b->address == a) {
            if (mask) {
                b->thread_mask = mask;
                return b;
            }
            b->remove_after(head, prev);
            delete b;
            return nullptr;
        }
        // Here prev is the last entry below a: with entries at 4 and 9, setting 6 stops at 9 and
        // inserts after 4.
        if (b->address > a)
            break;
    }
    if (!mask)
        return nullptr;
    Break_pt* b = create(s, a, mask);
    b->insert_after(head, prev);
    return b;
}

Break_pt* Break_pt::find(int a) const
{
    for (Break_pt* b = next; b; b = b->next) {
        if (b->address == a)
            return b;
        if (b->address > a)
            break;
    }
    return nullptr;
}

void Break_pt::clear_all()
{
    while (Break_pt* b = next) {
        // The entry is detached before deletion, so the head never points at a deleted one.
        next = b->next;
        b->next = nullptr;
        delete b;
    }
}

int Break_pt::save_state(FILE* f) const
{
    int ok = put_word(f, count());
    for (Break_pt* b = next; b; b = b->next) {
        ok &= fwrite_str(b->store ? b->store->display_name() : nullptr, f);
        ok &= put_word(f, b->address);
        ok &= put_word(f, b->thread_mask);
    }
    return ok;
}

// Replaces the current list. A failure partway returns 0 and keeps the entries read so far.
int Break_pt::rest_state(FILE* f)
{
    clear_all();
    int32_t n = 0;
    if (!get_word(f, &n))
        return 0;
    for (int32_t i = 0; i < n; ++i) {
        char name[101];
        int32_t a = 0, mask = 0;
        if (!fread_str(name, f, sizeof name))
            return 0;
        Ucode* s = nullptr;
        // An empty name stands for a breakpoint without a store.
        if (name[0]) {
            auto* st = static_cast<State*>(find_name(name));
            if (!st || st->type() != CONTROL_STORE) {
                sim_error("Restore file incompatibility detected.\n");
                return 0;
            }
            s = st->object_as<Ucode>();
        }
        if (!get_word(f, &a) || !get_word(f, &mask))
            return 0;
        set(s, a, mask);
    }
    return 1;
}

int Break_pt_ext::live_ = 0;

Break_pt_ext::~Break_pt_ext()
{
    // Only entries made by create are counted, so destroying a list head leaves live_ alone. The
    // count drops before the callback runs.
    if (counted_)
        --live_;
    // A list head (address -1, no store) announces nothing.
    if (store && sched && sched->callbacks.breakpoint_event && store->engine())
        sched->callbacks.breakpoint_event(store->engine()->chip_name(), store->engine()->engine_number(),
                                          address, 0);
}

Break_pt* Break_pt_ext::create(Ucode* s, int a, int mask)
{
    auto* b = new Break_pt_ext();
    b->counted_ = true;
    ++live_;
    b->store = s;
    b->address = a;
    b->thread_mask = mask;
    return b;
}
