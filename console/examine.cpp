// examine and deposit.
#include "console/examine.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/script/macro.h"
#include "console/script/script_expr.h"
#include "console/script/script_structs.h"
#include "console/script/script_watch.h"
#include "kernel/state/array.h"
#include "kernel/state/bus.h"
#include "kernel/state/delay.h"
#include "kernel/state/fifo.h"
#include "kernel/state/lw_array.h"
#include "kernel/state/memory.h"
#include "kernel/state/statistics.h"
#include "kernel/ucode/ucode.h"
#include "kernel/ucode/ucode_reg.h"

namespace {

// A null node and an empty one both mean that an optional part was left out.
bool is_placeholder(const Ast_node* n)
{
    return !n || n->empty;
}

// Looks at direct children only and returns the first match. A null parent gives null, and the
// node returned may itself be an empty one.
Ast_node* child_named(Ast_node* n, const char* name)
{
    for (int i = 0; n && i < n->child_count; ++i)
        if (n->child(i) && !std::strcmp(n->child(i)->name(), name))
            return n->child(i);
    return nullptr;
}

// In a reference, child 0 is the name, child 1 the index and child 2 the bit range. An empty part
// comes back as null, so callers need to test only the pointer.
Ast_node* index_part(Ast_node* ref)
{
    Ast_node* a = ref ? ref->child(1) : nullptr;
    return is_placeholder(a) ? nullptr : a;
}

Ast_node* bits_part(Ast_node* ref)
{
    Ast_node* b = ref ? ref->child(2) : nullptr;
    return is_placeholder(b) ? nullptr : b;
}

// Evaluates one index expression of a reference.
int eval_int_expr(Ast_node* expr, int32_t* out)
{
    // The parsed expression and the value it yields are both owned here. After this point a
    // failure only clears ok and falls through, so that both are released on the one way out.
    Expr_node* e = parse_c_expr(expr);
    if (!e)
        return 0;
    Variable* v = nullptr;
    int ok = execute_c_expr(e, &v, 1);
    // An expression can succeed and still yield no value. This turns that case into an error, so
    // get_value is not called through a null pointer.
    if (ok && !v)
        ok = sim_error_at(ast_pos(expr), "Expression has no value to operate on.\n");
    if (ok)
        ok = v->get_value(out, e);
    release_value(&v);
    delete e;
    return ok;
}

std::string bits_text(int msb, int lsb)
{
    return msb == lsb ? sim_format("<%d>", msb) : sim_format("<%d:%d>", msb, lsb);
}

// Names the full bit range of a width: 1 gives <0> and 8 gives <7:0>.
std::string whole_text(int width)
{
    return width == 1 ? std::string("<0>") : sim_format("<%d:0>", width - 1);
}

// Bits msb..lsb of n words as a Data.
Data field_of(const uint32_t* words, int width, int msb, int lsb)
{
    Data d(width);
    uint32_t* w = d.raw_words();
    for (int i = 0; i < d.word_count(); ++i)
        w[i] = words[i];
    // The source comes in whole 32-bit words, so with a width of 40 the second word has 24 bits
    // that are not part of the value; they must not reach the printed field.
    d.mask_to_width();
    return d.extract_field(msb, lsb);
}

// Up to 32 bits print as one hex number with the same word as a signed decimal after it. Wider
// values print in hex only, one group per 32-bit word with the highest word first.
std::string value_text(const Data& f)
{
    int n = f.width();
    const uint32_t* w = f.raw_words();
    char digits[16];
    if (n <= 32) {
        format_hex_digits(digits, w[0], n);
        return sim_format("0x%s  (%d)", digits, static_cast<int>(w[0]));
    }
    int groups = (n + 31) / 32;
    // Gives the top group just the digits the width needs. A width of 40 has 10 hex digits, so the
    // top group gets 2; a width of 64 has 16, where the remainder 0 stands for a full group of 8.
    int top_digits = ((n + 3) / 4) % 8;
    if (top_digits == 0)
        top_digits = 8;
    uint32_t top = w[groups - 1];
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", top_digits, top);
    std::string out = std::string("0x") + buf;
    // The lower groups keep their leading zeros, or the digits would lose their place: 40 bits
    // with words 0x1F and 0x5 print as 0x05 0000001F.
    for (int g = groups - 2; g >= 0; --g)
        out += sim_format(" %08X", w[g]);
    return out;
}

// Prints one value held as a Data, either whole or cut to the bit range in the reference. The
// suffix carries an index already turned into text. A range outside the width is reported and sets
// *ok to false, which the caller returns to end the command.
void data_line(const char* name, const std::string& suffix, const Data& d, const char* desc, Ast_node* ref,
               bool* ok)
{
    *ok = true;
    Ast_node* bits = bits_part(ref);
    int width = d.width();
    if (!bits) {
        if (width == 1)
            sim_print("%s%s<0>:  %s   (%s)\n", name, suffix.c_str(), d.hex_text(), desc);
        else
            sim_print("%s%s<%d:0>:  %s   (%s)\n", name, suffix.c_str(), width - 1, d.hex_text(), desc);
        return;
    }
    int hi = 0, lo = 0, msb = -1, lsb = -1;
    // Only the bit range is used from this call; hi and lo are there because the function fills
    // all four.
    eval_index_expr(ref, &hi, &lo, &msb, &lsb);
    if (msb >= width || lsb < 0) {
        sim_error_at(ast_pos(bits), "Specified bit range for \"%s\" is out of bounds.\n", name);
        *ok = false;
        return;
    }
    Data f = d.extract_field(msb, lsb);
    if (msb == lsb)
        sim_print("%s%s<%d>:  %s   (%s)\n", name, suffix.c_str(), msb, f.hex_text(), desc);
    else
        sim_print("%s%s<%d:%d>:  %s   (%s)\n", name, suffix.c_str(), msb, lsb, f.hex_text(), desc);
}

// Qualifier word -> the kinds it selects.
bool qualifier_kinds(const std::string& word, std::vector<int>* kinds)
{
    // The word is judged by its first letters and, for one letter, by its length, so shortened
    // words work. The kinds are appended to the list, which lets several qualifiers add up.
    std::string w = word;
    for (char& ch : w)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // Reading past the end gives a null character, so a short word is still decided: a lone "s"
    // selects statistics and a lone "a" the arrays.
    auto at = [&](size_t i) { return i < w.size() ? w[i] : '\0'; };
    switch (at(0)) {
    case 'r': kinds->push_back(REGISTER); return true;
    case 's':
        // A second letter i selects the four signal kinds, a third letter r selects structs, as in
        // "str", and the rest, such as "sta", selects statistics.
        if (at(1) == 'i') {
            for (int k : {SIGNAL, VERILOG_SIGNAL, VERILOG_WIDE_SIGNAL, WIDE_SIGNAL})
                kinds->push_back(k);
        } else if (at(2) == 'r') {
            kinds->push_back(STRUCT);
        } else {
            kinds->push_back(STATISTIC);
        }
        return true;
    case 'a':
        // The third letter separates "art" from "arr".
        if (at(2) == 't') {
            kinds->push_back(MODEL_ARTIFACT);
            kinds->push_back(STRING_POINTER);
        } else {
            for (int k : {LONGWORD_ARRAY, VERILOG_ARRAY, VERILOG_WIDE_SIGNAL_ARRAY, ARRAY, MEMORY, CAM})
                kinds->push_back(k);
        }
        return true;
    // Three letters or fewer select the bus itself, as "bus" does; a longer word selects bus
    // clients.
    case 'b': kinds->push_back(w.size() <= 3 ? BUS : BUS_CLIENT); return true;
    case 'd': kinds->push_back(DELAY_ELEMENT); return true;
    case 'f': kinds->push_back(at(1) == 'u' ? USER_DEFINED_C_FUNCTION : FIFO); return true;
    case 'm': kinds->push_back(MACRO); return true;
    case 'u': kinds->push_back(CONTROL_STORE); return true;
    case 'v': kinds->push_back(USER_DEFINED_VARIABLE); return true;
    case 'w': kinds->push_back(WATCH); return true;
    default: return false;
    }
}

// Puts the error at the index if one was written, otherwise at the whole reference. It returns
// false so that a check can report and fail in one statement. Messages without a %s are passed an
// empty name, which the formatting ignores.
bool index_error(Ast_node* ref, const char* fmt, const char* name)
{
    Ast_node* idx = index_part(ref);
    sim_error_at(ast_pos(idx ? idx : ref), fmt, name);
    return false;
}

// Range of a star or missing index for a structure of size n.
void full_range(int* hi, int* lo, int n)
{
    // Only the star, marked by -2, is widened here: with n = 16 it becomes words 15 to 0. A
    // missing index is -1 and passes through unchanged; the fifo and array functions deal with it
    // before they come here.
    if (*hi == -2) {
        *lo = 0;
        *hi = n - 1;
    }
}

// Words and bits of a reference into n words of the given width: a star or
// missing index covers all words, no bit range the whole width; a range past
// either end is refused.
bool word_bit_range(State* s, Ast_node* ref, int n, int width, const char* too_high, int* hi, int* lo,
                    int* msb, int* lsb)
{
    full_range(hi, lo, n);
    // Testing the high end is enough for the words, because eval_index_expr refuses negative
    // indexes and returns each pair with the larger value first.
    if (*hi >= n)
        return index_error(ref, too_high, "");
    // A negative msb means that no bit range was written, so the whole width is used. Callers that
    // need to know the difference must look at msb before this call.
    if (*msb < 0) {
        *msb = width - 1;
        *lsb = 0;
    }
    if (*msb >= width)
        return index_error(ref, "Specified bit range for \"%s\" is out of bounds.\n", s->name());
    return true;
}

// Word i of a fifo: by queue position for "[[", else as an array slot.
Data* fifo_elem(Fifo* f, int i, int mode, int* status)
{
    // array_elem takes the index by address, so it gets a copy and the caller's loop counter stays
    // out of its reach.
    int slot = i;
    return mode == 2 ? f->elem_ptr(i, status) : f->array_elem(&slot, status);
}

bool examine_fifo(State* s, Ast_node* ref, int hi, int lo, int msb, int lsb, int mode)
{
    // A state with no fifo behind it has nothing to show. Returning true lets the command go on to
    // its next match.
    Fifo* f = s->object_as<Fifo>();
    if (!f)
        return true;
    // With no index the fifo prints itself as a whole. A bit range makes sense only for chosen
    // words, so it is refused here.
    if (hi == -1) {
        if (bits_part(ref))
            return index_error(ref, "\"%s\" is a fifo and requires the index specifier, \"[]\"\n", s->name());
        f->print();
        return true;
    }
    if (!word_bit_range(s, ref, f->capacity(), f->width(),
                        "Specified high word index is greater than fifo size.\n", &hi, &lo, &msb, &lsb))
        return false;
    const char* open = mode == 2 ? "[[" : "[";
    for (int i = lo; i <= hi; ++i) {
        int status = 0;
        Data* e = fifo_elem(f, i, mode, &status);
        if (!e)
            return false;
        // A zero status does not hide the word: its contents are shown and marked as invalid.
        Data fld = e->extract_field(msb, lsb);
        sim_print("fifo:%s%s%d]%s:  %s%s\n", s->name(), open, i, bits_text(msb, lsb).c_str(), fld.hex_text(),
                  status ? "" : " (invalid word)");
    }
    return true;
}

// Serves plain arrays, control stores, CAMs and memories. They share the index checks and the
// loop, and differ in the label, the text after the value and the form of the full listing.
bool examine_array(State* s, Ast_node* ref, int hi, int lo, int msb, int lsb, int mode)
{
    Array* a = s->object_as<Array>();
    if (!a)
        return true;
    if (mode == 2)
        return index_error(ref, "\"[[\" index specifier is only valid for fifo structures.\n", "");
    if (hi == -1) {
        if (bits_part(ref))
            return index_error(ref, "\"%s\" is an array and requires the index specifier, \"[]\"\n",
                               a->display_name());
        // The state's type decides which class's print runs, so the casts rely on type() agreeing
        // with the real class of the object.
        if (s->type() == CONTROL_STORE)
            static_cast<Ucode*>(a)->print();
        else if (s->type() == MEMORY)
            static_cast<Memory*>(a)->print();
        else
            a->print();
        return true;
    }
    if (!word_bit_range(s, ref, a->size(), a->width(),
                        "Specified high word index is greater than array size.\n", &hi, &lo, &msb, &lsb))
        return false;
    const char* word = s->type() == CONTROL_STORE ? "ustore" : s->type() == MEMORY ? "memory" : "array";
    for (int i = lo; i <= hi; ++i) {
        int status = 0;
        bool valid = a->valid_bit(i, 0, 0) != 0;
        Data d = a->read(i, &status, 1);
        // A failed read ends this listing but the function still returns true, so further matches
        // are shown. In examine_fifo a missing element returns false and ends the command.
        if (!status)
            break;
        Data fld = d.extract_field(msb, lsb);
        std::string tail;
        // A valid memory word is followed by its tag text; for the other kinds the tail only marks
        // words that are not valid.
        if (s->type() == MEMORY)
            tail = valid ? static_cast<Memory*>(a)->tag_str(i) : " (invalid word)";
        else
            tail = valid ? "" : " (invalid word)";
        sim_print("%s:%s[%d]%s:  %s%s\n", word, a->display_name(), i, bits_text(msb, lsb).c_str(),
                  fld.hex_text(), tail.c_str());
        if (s->type() == CONTROL_STORE) {
            // A control store word is followed by its source text when there is some, so one index
            // can print several lines.
            const char* src = static_cast<Ucode*>(a)->source_line(i);
            if (src && *src) {
                sim_print("ucode comment for %s[%d]:\n", a->display_name(), i);
                sim_print_strings(src, "\n");
            }
        }
    }
    return true;
}

// Shows one state; false ends the command.
bool examine_state(State* s, Ast_node* ref)
{
    // A value of -1 means not written, and hi and lo are -2 for a star. Mode is 0 after a failed
    // evaluation, 1 for a plain index and 2 for "[[". When the command had qualifiers but no name,
    // ref is null and these defaults stand.
    int hi = -1, lo = -1, msb = -1, lsb = -1, mode = 1;
    auto need_index = [&]() {
        mode = ref ? eval_index_expr(ref, &hi, &lo, &msb, &lsb) : 1;
        return mode != 0;
    };
    // Used by kinds that hold a single value, for which even [0] is refused.
    auto not_array = [&]() {
        if (index_part(ref))
            return index_error(ref,
                               "\"%s\" is not an array and cannot have the index specifier, "
                               "\"[]\"\n",
                               s->name());
        return true;
    };
    bool ok = true;
    s->sync_read();
    switch (s->type()) {
    case REGISTER:
    case SIGNAL:
    case VERILOG_SIGNAL:
    case MODEL_ARTIFACT: {
        if (!need_index())
            return false;
        // A state with no word behind it shows as 0, and one with no positive width is shown as 32
        // bits. The count of -1 tells print_bits that this is a single value, not an array.
        uint32_t w = s->word_ptr() ? *s->word_ptr() : 0;
        print_bits(ref, s, &w, hi, lo, msb, lsb, s->width() > 0 ? s->width() : 32, -1, false);
        return true;
    }
    case VERILOG_WIDE_SIGNAL:
    case VERILOG_ARRAY:
    case VERILOG_WIDE_SIGNAL_ARRAY: {
        if (!need_index())
            return false;
        // These kinds can be wider than one word, so the value is gathered in a buffer that lives
        // until print_bits has finished.
        std::basic_string<uint32_t> w;
        read_state_words(s, 0, &w);
        print_bits(ref, s, w.data(), hi, lo, msb, lsb, state_value_width(s), -1, false);
        return true;
    }
    case LONGWORD_ARRAY: {
        if (!need_index())
            return false;
        Lw_array* a = s->object_as<Lw_array>();
        // Without an index only the name and description are shown, not the elements.
        if (hi == -1) {
            sim_print("%s:  %s\n", s->name(), s->description());
            return true;
        }
        // One element at a time can be shown. The star sets both ends to -2, so they are equal and
        // need a test of their own.
        if (hi != lo || hi == -2)
            return index_error(ref,
                               "Examination of multiple indicies for signal array is not yet "
                               "supported.\n",
                               s->name());
        if (!a || hi >= a->count())
            return index_error(ref, "%s index is outside the array bounds.\n", s->name());
        // Going through a Data of the array's width drops bits above that width and lets data_line
        // do the formatting.
        Data d(a->width(), static_cast<int>(a->read(hi)));
        d.mask_to_width();
        data_line(s->name(), sim_format("[%d]", hi), d, s->description(), ref, &ok);
        return ok;
    }
    case WIDE_SIGNAL: {
        if (!need_index() || !not_array())
            return false;
        if (!s->object_ptr())
            return true;
        std::string desc = s->description();
        data_line(s->name(), "", *static_cast<const Data*>(s->object_ptr()), desc.c_str(), ref, &ok);
        return ok;
    }
    case DELAY_ELEMENT: {
        if (!need_index() || !not_array())
            return false;
        Delay* d = s->object_as<Delay>();
        if (!d)
            return true;
        Data v(d->width(), static_cast<int>(d->output()));
        v.mask_to_width();
        std::string desc = s->description();
        data_line(s->name(), "", v, desc.c_str(), ref, &ok);
        return ok;
    }
    case UCODE_REGISTER: {
        if (!need_index())
            return false;
        Ucode_reg* r = s->object_as<Ucode_reg>();
        // An index of [0] is accepted for a register, as if none had been written; higher ones are
        // refused.
        if (hi > 0)
            return index_error(ref, "Invalid array descriptor on a register synonym.\n", "");
        if (!r)
            return true;
        if (msb < 0) {
            msb = 31;
            lsb = 0;
        }
        sim_print("%s:  %08X  (%s)\n", s->name(), r->read_field(msb, lsb), r->describe());
        return true;
    }
    // The qualifier for artifacts also selects this kind, and so can a wildcard. It prints
    // nothing, which keeps it away from the error in the default case.
    case STRING_POINTER: return true;
    case FIFO: return need_index() && examine_fifo(s, ref, hi, lo, msb, lsb, mode);
    case ARRAY:
    case CONTROL_STORE:
    case CAM:
    case MEMORY: return need_index() && examine_array(s, ref, hi, lo, msb, lsb, mode);
    case BUS: {
        if (!need_index())
            return false;
        Bus* b = s->object_as<Bus>();
        if (!b)
            return true;
        // The bus shows its value first, cut to the bit range if one was given, and then prints
        // itself in full.
        uint32_t w = b->value;
        print_bits(ref, s, &w, hi, lo, msb, lsb, b->width(), -1, false);
        b->print();
        return true;
    }
    case BUS_CLIENT: {
        if (!need_index())
            return false;
        Bus_client* c = s->object_as<Bus_client>();
        // A client shows the value found through its bus pointer. Without a client or a pointer,
        // zero is shown instead.
        const uint32_t* w = c ? c->bus_value_ptr() : nullptr;
        uint32_t zero = 0;
        print_bits(ref, s, w ? w : &zero, hi, lo, msb, lsb, s->width() > 0 ? s->width() : 32, -1, false);
        return true;
    }
    case STRUCT:
        if (s->object())
            s->object_as<Struct_def>()->print();
        return true;
    case STATISTIC:
        sim_print("%s:", s->name());
        if (s->object())
            s->object_as<Statistic>()->print();
        return true;
    case USER_DEFINED_VARIABLE:
        sim_print("%s:", s->name());
        if (s->object())
            s->object_as<Variable>()->print();
        return true;
    case WATCH: {
        Watch* w = s->object_as<Watch>();
        if (w)
            sim_print("Watch \"%s\" currently %s; evaluation priority = %d; defined as:\n%s\n", s->name(),
                      w->enabled ? "enabled" : "disabled", w->priority, w->text);
        return true;
    }
    case USER_DEFINED_C_FUNCTION: {
        Function* f = s->object_as<Function>();
        if (f)
            sim_print("Function \"%s\" defined as:\n%s\n", s->name(), f->text.c_str());
        return true;
    }
    case MACRO: {
        Macro* m = s->object_as<Macro>();
        if (m)
            sim_print("Macro \"%s\" defined as:\n%s\n", s->name(), m->definition().c_str());
        return true;
    }
    // An unsupported kind reports an error but returns true, so one such match does not end a
    // wildcard examine.
    default: sim_error("Examine for this state type not yet implemented\n"); return true;
    }
}

// Writes the value to each selected word in turn. Returning false ends the whole command, and
// words written before the failure keep their new contents.
bool deposit_fifo(State* s, Ast_node* ref, int32_t value, bool echo, int hi, int lo, int msb, int lsb,
                  int mode)
{
    Fifo* f = s->object_as<Fifo>();
    if (!f)
        return true;
    if (hi == -1)
        return index_error(ref, "\"%s\" is a fifo and requires the index specifier, \"[]\"\n", s->name());
    // Must be taken before word_bit_range, which replaces a missing bit range with the full one
    // and so hides that none was written.
    bool whole = msb < 0;
    if (!word_bit_range(s, ref, f->capacity(), f->width(),
                        "Specified high word index is greater than fifo size.\n", &hi, &lo, &msb, &lsb))
        return false;
    const char* open = mode == 2 ? "[[" : "[";
    for (int i = lo; i <= hi; ++i) {
        int status = 0;
        Data* e = fifo_elem(f, i, mode, &status);
        if (!e)
            return false;
        // A word wider than 32 bits with no bit range is replaced as a whole through a fresh Data
        // of the same width. In the other cases insert_field changes the bits msb to lsb in place.
        if (whole && f->width() > 32) {
            Data nv(f->width());
            nv = value;
            *e = nv;
        } else if (!e->insert_field(value, msb, lsb)) {
            return false;
        }
        // The echo shows the whole word, even when only a field of it was changed.
        if (echo)
            sim_print("fifo:%s%s%d]%s:  %s%s\n", s->name(), open, i, whole_text(f->width()).c_str(),
                      e->hex_text(), status ? "" : " (invalid word)");
    }
    return true;
}

// Works like deposit_fifo, but each word is read into a copy, changed there and written back. A
// failed read or write returns false and ends the command, leaving earlier words changed.
bool deposit_array(State* s, Ast_node* ref, int32_t value, bool echo, int hi, int lo, int msb, int lsb,
                   int mode)
{
    Array* a = s->object_as<Array>();
    if (!a)
        return true;
    if (mode == 2)
        return index_error(ref, "\"[[\" index specifier is only valid for fifo structures.\n", "");
    if (hi == -1) {
        sim_error_at(ast_pos(ref), "\"%s\" is an array and requires the index specifier, \"[]\"\n",
                     a->display_name());
        return false;
    }
    bool whole = msb < 0;
    if (!word_bit_range(s, ref, a->size(), a->width(),
                        "Specified high word index is greater than array size.\n", &hi, &lo, &msb, &lsb))
        return false;
    const char* word = s->type() == MEMORY ? "memory" : "array";
    for (int i = lo; i <= hi; ++i) {
        int status = 0;
        Data d = a->read(i, &status, 1);
        if (!status)
            return false;
        if (whole) {
            d = value;
            d.mask_to_width();
        } else if (!d.insert_field(value, msb, lsb)) {
            return false;
        }
        if (!a->write(i, d))
            return false;
        if (echo) {
            // Taken after the write, so the echo shows the validity the word has now.
            bool valid = a->valid_bit(i, 0, 0) != 0;
            int w = a->width();
            if (w == 1)
                sim_print("%s:%s[%d]<0>:  %s%s\n", word, a->display_name(), i, d.hex_text(),
                          valid ? "" : " (invalid word)");
            else
                sim_print("%s:%s[%d]<%d:0>:  %s%s\n", word, a->display_name(), i, w - 1, d.hex_text(),
                          valid ? "" : " (invalid_word)");
        }
    }
    return true;
}

// Writes one state; false ends the command.
bool deposit_state(State* s, Ast_node* ref, int32_t value, bool echo)
{
    // Both calls come before the reference is evaluated, so they run even if the deposit is then
    // refused.
    s->sync_write();
    note_state_write();
    int hi = -1, lo = -1, msb = -1, lsb = -1;
    int mode = eval_index_expr(ref, &hi, &lo, &msb, &lsb);
    if (!mode)
        return false;
    switch (s->type()) {
    case REGISTER:
    case SIGNAL:
    case VERILOG_SIGNAL:
    case MODEL_ARTIFACT: {
        // A state with no word to write is passed over without a message, and the command goes on.
        if (!s->word_ptr())
            return true;
        // The result is not used: deposit_bits has already reported a refusal, and a deposit to
        // several states goes on with the next one.
        deposit_bits(ref, s, value, echo, s->word_ptr(), hi, lo, msb, lsb, s->width() > 0 ? s->width() : 32,
                     -1);
        return true;
    }
    case LONGWORD_ARRAY: {
        Lw_array* a = s->object_as<Lw_array>();
        if (hi == -1) {
            sim_error_at(ast_pos(ref), "\"%s\" must have an index specifier, \"[]\"\n", s->name());
            return true;
        }
        if (!a)
            return true;
        if (msb >= a->width()) {
            sim_error_at(ast_pos(bits_part(ref)), "Specified bit range for \"%s\" is out of bounds.\n",
                         s->name());
            return true;
        }
        // The star arrives as -2 and is refused here along with indexes past the end, since this
        // kind takes one element at a time.
        if (hi < 0 || hi >= a->count()) {
            sim_error_at(ast_pos(index_part(ref)), "%s[%d] is outside its defined array bounds.\n", s->name(),
                         hi);
            return true;
        }
        uint32_t w = a->read(hi);
        // Shifting a 32-bit value by 32 is undefined, so a full-width field is replaced outright
        // instead of being masked.
        if (msb < 0 || msb - lsb + 1 >= 32) {
            w = static_cast<uint32_t>(value);
        } else {
            // For <7:4> the mask is 0xF0. Depositing 3 into 0xAB keeps 0x0B and adds 0x30, which
            // gives 0x3B. Bits of the value that do not fit the field are cut off by the mask.
            uint32_t mask = ((1u << (msb - lsb + 1)) - 1u) << lsb;
            w = (w & ~mask) | ((static_cast<uint32_t>(value) << lsb) & mask);
        }
        a->write(hi, w);
        if (echo) {
            // Read back from the array, so the echo shows what was really stored.
            uint32_t stored = a->read(hi);
            if (a->width() == 1)
                sim_print("%s[%d]<0>:  %d\n", s->name(), hi, static_cast<int>(stored));
            else
                sim_print("%s[%d]<%d:0>:  %d\n", s->name(), hi, a->width() - 1, static_cast<int>(stored));
        }
        return true;
    }
    case WIDE_SIGNAL: {
        Data* d = static_cast<Data*>(s->object_ptr());
        if (index_part(ref))
            return index_error(ref,
                               "\"%s\" is not an array and cannot have the index specifier, "
                               "\"[]\"\n",
                               s->name());
        if (!d)
            return true;
        // With no bit range the new value is built and masked in a Data of the signal's own width
        // before it replaces the old one.
        if (msb < 0) {
            Data nv(d->width());
            nv = value;
            nv.mask_to_width();
            *d = nv;
        } else if (msb >= d->width()) {
            sim_error_at(ast_pos(bits_part(ref)), "Specified bit range for \"%s\" is out of bounds.\n",
                         s->name());
            return false;
        } else if (!d->insert_field(value, msb, lsb)) {
            return false;
        }
        if (echo)
            sim_print("%s%s:  %s\n", s->name(), whole_text(d->width()).c_str(), d->hex_text());
        return true;
    }
    case UCODE_REGISTER: {
        Ucode_reg* r = s->object_as<Ucode_reg>();
        if (hi > 0)
            return index_error(ref, "Invalid array descriptor on a register synonym.\n", "");
        if (!r)
            return true;
        // With no bit range the field is all 32 bits of the register.
        if (msb < 0) {
            msb = 31;
            lsb = 0;
        }
        r->write_field(static_cast<uint32_t>(value), msb, lsb);
        // The echo shows all 32 bits, whatever field was written.
        if (echo)
            sim_print("%s:  %08X  (%s)\n", s->name(), r->read_field(31, 0), r->describe());
        return true;
    }
    case FIFO: return deposit_fifo(s, ref, value, echo, hi, lo, msb, lsb, mode);
    case ARRAY:
    case MEMORY: return deposit_array(s, ref, value, echo, hi, lo, msb, lsb, mode);
    case BUS: {
        Bus* b = s->object_as<Bus>();
        if (!b)
            return true;
        // The change is made in a local copy and handed to the bus only if deposit_bits accepted
        // it, so a refused range or value leaves the bus as it was. The echo is held back until
        // the bus has taken the value.
        uint32_t w = b->value;
        if (deposit_bits(ref, s, value, false, &w, hi, lo, msb, lsb, b->width(), -1)) {
            b->deposit(w);
            if (echo)
                print_bits(ref, s, &w, -1, -1, -1, -1, b->width(), -1, false);
        }
        return true;
    }
    case BUS_CLIENT: {
        Bus_client* c = s->object_as<Bus_client>();
        if (c)
            c->drive(static_cast<uint32_t>(value));
        return true;
    }
    case STATISTIC: {
        Statistic* st = s->object_as<Statistic>();
        // Zero is the one value a statistic accepts, and it means reset. Other values are reported
        // and ignored, and the command goes on.
        if (value != 0) {
            sim_error("Statistic state, \"%s\", assigned to a non-zero value; value ignored; (0 will "
                      "reset statistic state).\n",
                      s->name());
            return true;
        }
        if (st)
            st->reset();
        if (echo)
            sim_print("Statistic state, \"%s\", reset to 0 samples.\n", s->name());
        return true;
    }
    case WATCH: {
        Watch* w = s->object_as<Watch>();
        // Zero disables the watch and other values enable it.
        if (w)
            w->enabled = value;
        if (echo)
            sim_print("Watch \"%s\" is %s\n", s->name(), value ? "enabled" : "disabled");
        return true;
    }
    case STRING_POINTER: return true;
    default: sim_error("Deposit to this state type not yet implemented\n"); return true;
    }
}

}  // namespace

// ---- references ------------------------------------------------------------------------

int eval_index_expr(Ast_node* ref, int* high, int* low, int* msb, int* lsb)
{
    *high = *low = *msb = *lsb = -1;
    // A missing reference is not an error: the four results stay at -1 and the mode is that of a
    // plain index.
    if (!ref || ref->empty)
        return 1;
    int mode = 1;
    if (Ast_node* idx = index_part(ref)) {
        Ast_node* open = idx->child(0);
        // The double bracket asks for a position in a queue. Only the fifo functions act on it,
        // and the array functions refuse it.
        if (open && !std::strcmp(ast_text(open), "[["))
            mode = 2;
        Ast_node* first = idx->child(1);
        if (first && first->code() != SC_EXPR) {  // the star
            *high = *low = -2;
        } else {
            int32_t a = 0;
            if (!eval_int_expr(first, &a))
                return 0;
            if (a < 0)
                return sim_error_at(ast_pos(first), "Array index value, %d, is < 0.\n", a);
            int32_t b = a;
            Ast_node* plus = idx->child(2);
            Ast_node* second = idx->child(3);
            if (!is_placeholder(second)) {
                if (!eval_int_expr(second, &b))
                    return 0;
                // With a plus sign the second number is an offset: 4 and 3 select words 7 to 4,
                // while without it they select 4 to 3. The sum is formed in 64 bits so that it
                // cannot overflow; 2147483647 plus 1 turns negative when narrowed and is refused
                // by the next test.
                if (!is_placeholder(plus))
                    b = static_cast<int32_t>(static_cast<int64_t>(a) + b);
                if (b < 0)
                    return sim_error_at(ast_pos(second), "Array index value, %d, is < 0.\n", b);
            }
            *high = a > b ? a : b;
            *low = a > b ? b : a;
        }
    }
    // Bit numbers are read straight from the tree and not evaluated as expressions. A single
    // number gives msb equal to lsb, and a pair may come in either order, so <3:7> means the same
    // as <7:3>.
    if (Ast_node* bits = bits_part(ref)) {
        int a = 0, b = 0;
        ast_to_int(bits->child(0), &a);
        b = a;
        if (bits->child(1) && !bits->child(1)->empty)
            ast_to_int(bits->child(1), &b);
        *msb = a > b ? a : b;
        *lsb = a > b ? b : a;
    }
    return mode;
}

// Prints one line for each selected element. A negative count means that words holds one value
// without an index; otherwise it is the number of elements stored one after another. With a count
// but no index, only element 0 is printed. A bad index or bit range is reported and nothing is
// printed.
void print_bits(const Ast_node* ref, const State* s, const uint32_t* words, int hi, int lo, int msb, int lsb,
                int width, int count, bool related)
{
    const char* name = s->name();
    Ast_node* r = const_cast<Ast_node*>(ref);
    int first = 0, last = 0;
    if (count < 0) {
        // A single value may be given index 0 or a star; a higher index is refused.
        if (hi > 0) {
            sim_error_at(ast_pos(index_part(r) ? index_part(r) : r),
                         "array index value, \"%d\", is outside the array bounds %s[0].\n", hi, name);
            return;
        }
    } else if (hi == -2) {
        first = 0;
        last = count - 1;
    } else if (hi >= 0) {
        if (lo < 0 || hi >= count) {
            sim_error_at(ast_pos(index_part(r) ? index_part(r) : r),
                         "array index value, \"%d\", is outside the array bounds %s[%d:0].\n",
                         hi >= count ? hi : lo, name, count - 1);
            return;
        }
        first = lo;
        last = hi;
    }
    // Callers pass a negative msb when no bit range was written, and then the full width is shown.
    if (msb < 0) {
        msb = width - 1;
        lsb = 0;
    }
    if (lsb < 0 || msb >= width) {
        sim_error_at(ast_pos(bits_part(r) ? bits_part(r) : r),
                     "bit field spec, %s%s is outside of defined field, %s%s\n", name,
                     bits_text(msb, lsb).c_str(), name, whole_text(width).c_str());
        return;
    }
    // Each element starts on a word boundary. With a width of 40 an element takes 2 words, so
    // element 3 starts at word 6.
    int wpe = (width + 31) / 32;
    for (int e = first; e <= last; ++e) {
        std::string col = name;
        if (count >= 0)
            col += sim_format("[%d]", e);
        col += (msb == lsb || width == 1) ? sim_format("<%d>", msb) : sim_format("<%d:%d>", msb, lsb);
        col += ":";
        // Pads the name to 40 columns so that the values line up. Longer names are not cut and
        // push their value to the right.
        if (col.size() < 40)
            col.append(40 - col.size(), ' ');
        Data f = field_of(words + static_cast<size_t>(e) * static_cast<size_t>(wpe), width, msb, lsb);
        std::string line = col + "  " + value_text(f) + "  (" + s->description() +
                           (related ? "; related state" : "") + ")\n";
        sim_print_strings(line.c_str());
    }
}

// Writes the value into the chosen bits and returns 1, or reports an error and returns 0. The
// checks all come before the loop, so a refusal leaves the words untouched. The words and count
// are laid out as for print_bits.
int deposit_bits(const Ast_node* ref, const State* s, int32_t value, bool echo, uint32_t* words, int hi,
                 int lo, int msb, int lsb, int width, int count)
{
    const char* name = s->name();
    Ast_node* r = const_cast<Ast_node*>(ref);
    int first = 0, last = 0;
    if (count >= 0 && hi != -1) {
        // A star is refused here, unlike in print_bits: its -2 fails the lo < 0 test.
        if (lo < 0 || hi >= count || hi < 0) {
            sim_error_at(ast_pos(index_part(r) ? index_part(r) : r),
                         "array index value, \"%d\", is outside the array bounds %s[%d:0].\n",
                         hi >= count || hi < 0 ? hi : lo, name, count - 1);
            return 0;
        }
        first = lo;
        last = hi;
    }
    if (msb < 0) {
        // The value has 32 bits, so the default field is at most that wide. A width of 8 gives
        // <7:0>, and a width of 64 gives <31:0> and leaves the upper half as it was.
        msb = width - 1 < 31 ? width - 1 : 31;
        lsb = 0;
    }
    if (lsb < 0 || msb >= width) {
        sim_error_at(ast_pos(bits_part(r) ? bits_part(r) : r),
                     "bit field spec, %s%s is outside of defined field, %s%s\n", name,
                     bits_text(msb, lsb).c_str(), name, whole_text(width).c_str());
        return 0;
    }
    int fw = msb - lsb + 1;
    if (fw > 32) {
        sim_error_at(ast_pos(bits_part(r) ? bits_part(r) : r),
                     "bit field spec, %s%s must be <= 32 bits in order to deposit directly into "
                     "field, %s%s\n",
                     name, bits_text(msb, lsb).c_str(), name, bits_text(msb, lsb).c_str());
        return 0;
    }
    // A value with bits above the field is refused, not cut: 0x1F shifted right by 4 leaves 1, so
    // it does not fit 4 bits. Negative values have their top bits set and so fit only a 32-bit
    // field. The width test comes first because a shift by 32 is undefined.
    if (fw < 32 && (static_cast<uint32_t>(value) >> fw) != 0) {
        sim_error("Specified value, 0x%X, is too large for %d-bit field of %s; deposit aborted.\n",
                  static_cast<unsigned>(value), fw, name);
        return 0;
    }
    int wpe = (width + 31) / 32;
    for (int e = first; e <= last; ++e) {
        uint32_t* w = words + static_cast<size_t>(e) * static_cast<size_t>(wpe);
        // A field may straddle two words.
        for (int b = 0; b < fw; ++b) {
            // With lsb 28 and 8 bits, the first four bits go to places 28 to 31 of word 0 and the
            // other four to places 0 to 3 of word 1.
            int pos = lsb + b;
            uint32_t bit = (static_cast<uint32_t>(value) >> b) & 1u;
            uint32_t& word = w[pos / 32];
            word = (word & ~(1u << (pos % 32))) | (bit << (pos % 32));
        }
        // The missing bit range makes the echo show the full element after the change.
        if (echo)
            print_bits(ref, s, words, count >= 0 ? e : -1, count >= 0 ? e : -1, -1, -1, width, count, false);
    }
    return 1;
}

// ---- commands ---------------------------------------------------------------------------

int examine_cmd(Ast_node* tree)
{
    // The result is 1 on every path, including those that report an error, so a caller cannot tell
    // from it whether something was shown.
    Ast_node* quals = tree ? tree->child(0) : nullptr;
    Ast_node* ref = child_named(tree, "state_name");
    std::vector<int> kinds;
    bool qualified = false;
    if (quals && !quals->empty && !std::strcmp(quals->name(), "exam_qual")) {
        for (int i = 0; i < quals->child_count; ++i) {
            Ast_node* q = quals->child(i);
            if (is_placeholder(q))
                continue;
            qualified = true;
            // Kinds from several qualifiers collect in one list, and a state matching one of them
            // is shown.
            if (!qualifier_kinds(ast_text(q), &kinds)) {
                sim_error("Should not get here in examine_cmd().\n");
                return 1;
            }
        }
    }
    std::string pattern;
    bool has_ref_child = false;
    for (int i = 0; tree && i < tree->child_count; ++i)
        if (tree->child(i) && !std::strcmp(tree->child(i)->name(), "state_name"))
            has_ref_child = true;
    if (!ref || (ref->empty && !has_ref_child)) {
        if (!qualified) {
            sim_error_at(ast_pos(tree), "An unqualified examine command requires a state name "
                                        "specification.\n");
            return 1;
        }
        // Qualifiers alone stand for all names. The null reference then tells examine_state that
        // there is no index or bit range.
        pattern = "*";
        ref = nullptr;
    } else if (ref->empty) {
        sim_error_at(ast_pos(tree), "\"examine\" command requires a state name specification.\n");
        return 1;
    } else {
        pattern = ast_text(ref->child(0));
    }
    // The matches are collected first: a display may run script code.
    std::vector<std::string> names;
    Name_pattern p(pattern.c_str());
    for (Name* n = p.first(); n; n = p.next(n))
        names.push_back(n->name());
    if (names.empty()) {
        sim_print_strings("\"", pattern.c_str(), "\" not found.\n");
        return 1;
    }
    bool shown = false;
    for (const std::string& name : names) {
        // The name is looked up again because a display may have changed the registry since the
        // list was made. A name that is gone, or that does not belong to a state, gives null and
        // is skipped.
        State* s = dynamic_cast<State*>(find_name(name.c_str()));
        if (!s)
            continue;
        if (qualified) {
            int t = s->type();
            // Types from STATE_TYPE_COUNT upwards pass with any qualifier. UCODE_REGISTER is the
            // opposite: it is shown only when no qualifier was given.
            bool selected = t >= STATE_TYPE_COUNT;
            for (int k : kinds)
                selected |= k == t;
            if (!selected || t == UCODE_REGISTER)
                continue;
        }
        // Set before the display is tried, so a state that fails with its own error is not
        // followed by the message that nothing matched.
        shown = true;
        if (!examine_state(s, ref))
            break;
    }
    if (!shown)
        sim_print("No matching states found.\n");
    return 1;
}

int deposit_cmd(Ast_node* tree)
{
    Ast_node* quals = tree ? tree->child(0) : nullptr;
    Ast_node* ref = child_named(tree, "state_name");
    Ast_node* expr = nullptr;
    // Only direct children are searched, so an expression inside the reference's index is not
    // taken for the value to deposit.
    for (int i = 0; tree && i < tree->child_count; ++i)
        if (tree->child(i) && tree->child(i)->code() == SC_EXPR)
            expr = tree->child(i);
    if (!ref || !expr)
        return 1;
    bool echo = true, multiple = false;
    if (quals && !quals->empty && !std::strcmp(quals->name(), "dep_qual"))
        for (int i = 0; i < quals->child_count; ++i) {
            const char* q = ast_text(quals->child(i));
            // The first letter decides: s turns off the echo and m allows the name to match
            // several states.
            char c0 = static_cast<char>(std::tolower(static_cast<unsigned char>(q[0])));
            if (c0 == 's')
                echo = false;
            else if (c0 == 'm')
                multiple = true;
        }
    std::string pattern = ast_text(ref->child(0));
    std::vector<std::string> names;
    if (multiple) {
        Name_pattern p(pattern.c_str());
        for (Name* n = p.first(); n; n = p.next(n))
            names.push_back(n->name());
    } else {
        // Without the m qualifier a wildcard must match exactly one name. Two or more matches
        // abort the command before anything is evaluated or written.
        int ambiguous = 0;
        if (Name* n = find_unique_wildcard_name(pattern.c_str(), &ambiguous))
            names.push_back(n->name());
        else if (ambiguous) {
            sim_error_at(ast_pos(ref), "Wildcard name specification matches 2 or more signals; "
                                       "deposit aborted.\n");
            return 1;
        }
    }
    if (names.empty()) {
        sim_error_at(ast_pos(ref), "\"%s\" not found.\n", pattern.c_str());
        return 1;
    }
    int32_t value = 0;
    // Evaluated once, after the names are known and before the first write. Each target gets the
    // same value even if the expression has side effects or reads a state that is about to change.
    if (!eval_int_expr(expr, &value))
        return 1;
    for (const std::string& name : names) {
        State* s = dynamic_cast<State*>(find_name(name.c_str()));
        // A false result stops the command at that state; states written before it are not
        // restored.
        if (s && !deposit_state(s, ref, value, echo))
            break;
    }
    return 1;
}

// Connects the two command words to their functions, which receive the parsed command as a tree.
void install_examine_handlers()
{
    set_console_handler("examine", examine_cmd);
    set_console_handler("deposit", deposit_cmd);
}
