/*
 * Turns the definition part of an intermediate file into the shared backend tables, reading the
 * same stream twice. Pass 1 takes the switches, fields with their bit ranges and values,
 * parameters and word width; then default values are resolved, and pass 2 rewinds to read the
 * macros, whose settings are looked up among the fields of pass 1. Phrases have to be loaded
 * before either pass, because lines are recognised by backend_match and the captured pieces are
 * fetched before the next match. The lookup and range-check helpers work on the same tables, where
 * reported errors are counted too.
 */
#include "assembler/backend/backend_def.h"

#include "assembler/backend/backend_phrases.h"

#include <cctype>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assembler/common/messages.h"
#include "assembler/common/options.h"
#include "assembler/common/run_files.h"
#include "assembler/frontend/frontend.h"
#include "assembler/frontend/scopes.h"
#include "kernel/kutil.h"
#include "kernel/parse/phrase_file.h"

Backend_tables backend;

namespace {

// Every phrase the back end asks the parse definition file for.
const char* const required_phrases[] = {
    "switches",
    "switch_name",
    "field_def",
    "field_bit",
    "multiple_bits",
    "default_field",
    "address",
    "value_def",
    "scalar_param",
    "value_field_ptr",
    "or_mask",
    "value_int",
    "value_uint_or_inv",
    "value_uint",
    "width",
    "param_def",
    "param_def_to_constant",
    "param_value",
    "ucode_size",
    "version",
    "microcode_listing",
    "macro_def",
    "macro_sub_name",
    "macro_ops",
    "default_mac_op",
    "]quote",
    "comma",
    "field_inst",
    "operand",
    "submacro_operand",
    "macro_inst",
    "eol",
    "end_macro_def",
    "hex_num",
    "num",
    "empty_line",
    "seg_def",
    "dcl_segment",
    "dcl_first_relative_segment",
    "dcl_relative_segment",
    "page_def",
    "substitute",
    "synonym",
    "next_segment",
    "segment",
    "label",
    "operand_inst",
};

// Name of the last phrase file that was read and found complete. Backend_tables::clear leaves it
// and the flag below alone, as they describe the loaded phrases and not one source file.
std::string loaded_phrase_file;
bool phrases_loaded = false;

std::string result_text(int i)
{
    return phrase_result_text(i);
}

void lower_case(std::string& s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Reads one line without its end (and a CR before it), counting it; false
// at the end of the file. A line at a time out of the stream's buffer, not
// a call a character: the definition part is a good thousand lines.
bool read_line(FILE* f, std::string& line)
{
    // getline grows this malloc'd buffer as longer lines turn up and it is kept between calls; the
    // destructor frees it when the thread ends.
    struct Buffer {
        char* text = nullptr;
        size_t capacity = 0;
        ~Buffer() { std::free(text); }
    };
    static thread_local Buffer buffer;
    // Taken before the read, so that it is the offset of the line's first byte; backend_position()
    // uses it to trace an error back to the source.
    backend.line_offset = std::ftell(f);
    const ssize_t length = getline(&buffer.text, &buffer.capacity, f);
    // getline gives -1 at the end of the file and on a read error alike. The caller's line and the
    // line count then stay as they were.
    if (length <= 0)
        return false;
    size_t size = static_cast<size_t>(length);
    if (buffer.text[size - 1] == '\n')
        --size;
    if (size > 0 && buffer.text[size - 1] == '\r')
        --size;
    line.assign(buffer.text, size);
    ++backend.line_number;
    return true;
}

uint64_t low_bits(int width)
{
    // Shifting a 64-bit value by 64 is undefined in C++, so the full width is a case of its own. A
    // width of 4 gives 0xF.
    return width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1;
}

// Index of the lowest set bit, counted from 0. A zero argument also gives 0, so the result means
// something only for a mask with a bit set; the masks of a field range qualify, being at least one
// bit wide.
int lowest_bit(uint64_t v)
{
    for (int i = 0; i < 64; ++i)
        if (v & (uint64_t{1} << i))
            return i;
    return 0;
}

const char* skip_blanks(const char* p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

// Parses a whole number text: hexadecimal with 0x, or signed decimal.
bool parse_number(const std::string& text, int64_t* value)
{
    const char* end = nullptr;
    // The number must be the whole text apart from trailing blanks, so a name that merely starts
    // with digits is not taken for one. When neither form matches, the caller's value is left
    // untouched.
    if (backend_match(text.c_str(), backend_phrase::hex_num, &end) && *skip_blanks(end) == '\0') {
        *value = static_cast<int64_t>(static_cast<uint32_t>(phrase_result_int(0)));
        return true;
    }
    if (backend_match(text.c_str(), backend_phrase::num, &end) && *skip_blanks(end) == '\0') {
        *value = phrase_result_int(0);
        return true;
    }
    return false;
}

// ---- Pass 1 ------------------------------------------------------------------------------------

struct Pass1 {
    // The field opened by the latest field definition line; the value and numeric-type lines that
    // follow apply to it. It points into backend.fields, which owns the field.
    Def_field* current = nullptr;
    // Set for errors that end the pass at once. Other errors are only counted in
    // backend.error_count, and reading goes on so that more of them can be reported.
    bool failed = false;

    bool need_field()
    {
        if (current)
            return true;
        backend_error(" PROGRAM ERROR:  field = NULL\n");
        failed = true;  // the pass cannot go on without a field to fill
        return false;
    }

    // Reads the bit list that follows the field name, then the optional default and address marks.
    // The ranges are gathered and checked before the field is changed, so a refused list leaves
    // its masks as they were; the field is still current, and the lines below it go on being read
    // for it.
    void field_definition(const char* line, const char* p)
    {
        // A name seen before gives back the existing field: its ranges are replaced further down
        // while its values stay.
        Def_field* field = find_field(result_text(0), true);
        current = field;
        std::vector<std::pair<int, int>> bits;  // msb, lsb
        for (;;) {
            if (!backend_match(p, backend_phrase::field_bit, &p)) {
                backend_error("parse error detected field definition of \"%s\"\n", field->name.c_str());
                return;
            }
            int msb = phrase_result_int(0);
            // A lone bit number is a range of one bit. When no second bound follows, backend_match
            // leaves p where it was.
            int lsb = msb;
            if (backend_match(p, backend_phrase::multiple_bits, &p)) {
                lsb = phrase_result_int(1);
                if (msb < lsb) {
                    backend_error("lsb > msb for field definition:  \"%s\"\n", field->name.c_str());
                    return;
                }
            }
            // Bits beyond a 64-bit word cannot be placed.
            if (msb > 63 || lsb < 0) {
                backend_error("parse error detected field definition of \"%s\"\n", field->name.c_str());
                return;
            }
            bits.emplace_back(msb, lsb);
            p = skip_blanks(p);
            if (*p == ',') {
                ++p;
                continue;
            }
            if (*p == '>') {
                ++p;
                break;
            }
        }
        int total = 0;
        for (auto& b : bits)
            total += b.first - b.second + 1;
        // A value is held in 64 bits. Each range on its own fits in the word, but the list may
        // repeat bits, so the sum needs its own check.
        if (total > 64) {
            backend_error("parse error detected field definition of \"%s\"\n", field->name.c_str());
            return;
        }
        field->ranges.clear();
        field->total_width = total;
        field->value_mask = low_bits(total);
        field->word_mask = 0;
        int used = 0;
        // The first range listed takes the highest bits of the value. With ranges 15:12 and 3:0
        // the total is 8: the first gets value mask 0xF0, word mask 0xF000 and shift 12 - 4 = 8;
        // the second gets 0x0F, 0x000F and shift 0. Listed the other way round, 3:0 would take
        // value mask 0xF0 and a shift of -4, so a shift can be negative, meaning a move to the
        // right.
        for (auto& b : bits) {
            Field_range r;
            r.msb = b.first;
            r.width = b.first - b.second + 1;
            used += r.width;
            r.value_mask = low_bits(r.width) << (total - used);
            r.word_mask = low_bits(r.width) << b.second;
            r.shift = lowest_bit(r.word_mask) - lowest_bit(r.value_mask);
            field->word_mask |= r.word_mask;
            field->ranges.push_back(r);
        }
        const char* q = p;
        if (backend_match(q, backend_phrase::default_field, &q)) {
            if (result_text(2) != field->name) {
                backend_error("default field name, \"%s\", does not match defined field name, \"%s\".\n",
                              result_text(2).c_str(), field->name.c_str());
                return;
            }
            // Only the name is kept here, because the field's values come on later lines;
            // definition_pass looks it up once they have all been read.
            field->default_name = result_text(4);
            p = q;
        }
        if (backend_match(p, backend_phrase::address))
            field->address = true;
        (void)line;
    }

    // Gives a named value of the current field its number. A second line for the same name
    // overwrites the number in the existing value, so pointers to it stay good.
    void value_definition(const char* line, const char* p)
    {
        if (!need_field())
            return;
        // The captured pieces are copied out first, since the scalar_param match further down
        // brings results of its own.
        std::string name = result_text(1);
        std::string sign = result_text(5);
        std::string digits = result_text(6);
        if (current->address) {
            backend_error(
                "field value, \"%s\" in field, \"%s\" was specified when field defined with \".address\".\n",
                name.c_str(), current->name.c_str());
            return;
        }
        int64_t number = 0;
        bool unsigned_check = true;
        // The character after the matched digits picks the base: a dot means decimal, anything
        // else hexadecimal. So "12." is twelve, while "12" is 0x12, eighteen.
        if (*p == '.') {
            number = std::strtoll(digits.c_str(), nullptr, 10);
            if (sign == "-")
                number = -number;
            // A decimal number written with a plus sign, or below zero, must fit the signed range.
            // In a 4-bit field "9." passes, as unsigned values run to 15, but "+9." is refused,
            // since the signed range ends at 7.
            unsigned_check = !(sign == "+" || number < 0);
        } else {
            number = static_cast<int64_t>(std::strtoull(digits.c_str(), nullptr, 16));
            if (sign == "-")
                number = -number;
        }
        Def_value* v = current->find_value(name);
        if (!v)
            v = current->add_value(name);
        set_value(v, number, current, unsigned_check, backend_position());
        // The line is matched again from its start, as the link to a parameter is part of a longer
        // phrase. The parameter must have been defined on an earlier line; the value keeps a plain
        // pointer to it, and backend.params stays the owner.
        if (backend_match(line, backend_phrase::scalar_param)) {
            std::string pname = result_text(6);
            auto it = backend.params.find(pname);
            if (it == backend.params.end())
                backend_error("parameter, %s, not previously defined before being related to a value_name\n",
                              pname.c_str());
            else
                v->param = it->second.get();
        }
    }

    // Copies the named values of an earlier field into the current one, or-ing an optional mask
    // into each number: a value 0x3 with mask 0x10 arrives as 0x13. The copies are separate
    // values, so a later change to the other field does not reach them.
    void field_values_of(const char* p)
    {
        if (!need_field())
            return;
        std::string other_name = result_text(2);
        int64_t mask = 0;
        if (backend_match(p, backend_phrase::or_mask))
            mask = static_cast<int64_t>(static_cast<uint32_t>(phrase_result_int(1)));
        auto it = backend.field_index.find(other_name);
        if (it == backend.field_index.end()) {
            backend_error(
                "field, \"%s\" referenced field values of field, \"%s\" which was not previously defined.\n",
                current->name.c_str(), other_name.c_str());
            return;
        }
        Def_field* other = it->second;
        // The field already holds its own values; going on would or the mask into them in place.
        if (other == current)
            return;
        for (auto& src : other->values) {
            // An imported value has no number yet that could be copied.
            if (src->import)
                continue;
            Def_value* v = current->find_value(src->name);
            if (!v)
                v = current->add_value(src->name);
            set_value(v, src->value | mask, current, true, backend_position());
        }
    }

    // One line after the first; false at the microcode-listing line.
    bool line(const std::string& text)
    {
        const char* s = text.c_str();
        const char* end = nullptr;
        // The phrases are tried in this order and the first match wins, so moving one can change
        // how a line is read. A line that matches none, such as part of a macro, passes without a
        // message and is left for pass 2.
        if (backend_match(s, backend_phrase::field_def, &end)) {
            field_definition(s, end);
        } else if (backend_match(s, backend_phrase::value_def, &end)) {
            value_definition(s, end);
        } else if (backend_match(s, backend_phrase::value_field_ptr, &end)) {
            field_values_of(end);
        } else if (backend_match(s, backend_phrase::value_int)) {
            if (need_field())
                current->numeric_type = FIELD_SIGNED;
        } else if (backend_match(s, backend_phrase::value_uint_or_inv)) {
            if (need_field())
                current->numeric_type = FIELD_UNSIGNED_OR_INV;
        } else if (backend_match(s, backend_phrase::value_uint)) {
            if (need_field())
                current->numeric_type = FIELD_UNSIGNED;
        } else if (backend_match(s, backend_phrase::width)) {
            int width = phrase_result_int(4);
            if (width > 64) {
                backend_error("This program is not designed to compile a word width > 64.\n");
                // Returning false also marks the regular end of the definitions, so the flag is
                // what tells the caller that this is a failure.
                failed = true;
                return false;
            }
            if (width < 1) {
                backend_error("The word width, %d, must be between 1 and 64.\n", width);
                failed = true;
                return false;
            }
            backend.word_width = width;
            backend.word_mask = low_bits(width);
        } else if (backend_match(s, backend_phrase::param_def, &end)) {
            auto param = std::make_unique<Def_param>();
            param->name = result_text(2);
            param->text = end;
            // Matched from the start of the line again, as this phrase covers the whole definition
            // and not just what follows it.
            param->to_constant = backend_match(s, backend_phrase::param_def_to_constant);
            backend.params[param->name] = std::move(param);
        } else if (backend_match(s, backend_phrase::param_value)) {
            // accepted; nothing reads it
        } else if (backend_match(s, backend_phrase::ucode_size)) {
            backend.ucode_size = phrase_result_int(1);
        } else if (backend_match(s, backend_phrase::version)) {
            backend.version = result_text(2).substr(0, BACKEND_VERSION_MAX);
        } else if (backend_match(s, backend_phrase::microcode_listing)) {
            // False with failed still unset means that the definition part ended as it should.
            return false;
        }
        return true;
    }
};

// ---- Pass 2 ------------------------------------------------------------------------------------

struct Pass2 {
    bool failed = false;

    // Reads the next definition line into text (lower case); false at the end.
    bool next_line(std::string& text)
    {
        if (!read_line(backend.uci, text))
            return false;
        // Pass 1 lowered its lines as well, so field and value names from both passes compare
        // equal.
        lower_case(text);
        return true;
    }

    // Ties a field to one operand slot of the macro, so that the operand supplies the field's
    // value. A slot serves either one field or a sub-macro, hence the refusal when it is taken.
    // Slot numbers repeat when a macro was defined twice; the last such slot is then the one used.
    void bind_operand(Def_macro* m, Def_field* field, int number)
    {
        Macro_operand* slot = nullptr;
        for (auto& op : m->operands)
            if (op.number == number)
                slot = &op;
        if (!slot) {
            backend_error("Field, \"%s\" references a non-existent operand in macro, \"%s\"\n",
                          field->name.c_str(), m->name.c_str());
            return;
        }
        if (slot->field || slot->is_sub_macro) {
            backend_error("Field, \"%s\", has more than one operand #%d's in macro, \"%s\".\n",
                          field->name.c_str(), number, m->name.c_str());
            return;
        }
        slot->field = field;
    }

    // A macro definition starting on line; reads further lines as needed.
    bool macro(std::string line)
    {
        // s and p point into line's own buffer. Reading a continuation line overwrites it, which
        // is why p is set anew there and s is not used past the header.
        const char* s = line.c_str();
        const char* p = nullptr;
        backend_match(s, backend_phrase::macro_def, &p);
        std::string name = result_text(0);
        std::string sub_name;
        const char* q = nullptr;
        // The sub-name may stand before or after the operand list. It is looked for in both
        // places, and the first one found is kept.
        if (backend_match(p, backend_phrase::macro_sub_name, &q)) {
            sub_name = result_text(0);
            p = q;
        }
        std::vector<Macro_operand> slots;
        bool have_ops = false;
        // This phrase is matched from the start of the line, not from p, so it spans the name and
        // leaves q at the first operand slot.
        if (backend_match(s, backend_phrase::macro_ops, &q)) {
            have_ops = true;
            p = q;
            for (;;) {
                Macro_operand slot;
                // Operands are numbered from 1 by their place in the list, and the fields in the
                // body refer to them by that number.
                slot.number = static_cast<int>(slots.size()) + 1;
                // A slot may carry a descriptive word; only its place counts.
                p = skip_blanks(p);
                while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_' || *p == '%')
                    ++p;
                p = skip_blanks(p);
                if (backend_match(p, backend_phrase::default_mac_op, &q)) {
                    slot.may_omit = true;
                    p = q;
                }
                slots.push_back(slot);
                if (backend_match(p, backend_phrase::close_quote, &q)) {
                    p = q;
                    break;
                }
                // The comma must take up at least one character; a match of nothing would leave p
                // in place and the loop would add slots without end.
                if (backend_match_some(p, backend_phrase::comma, &q)) {
                    p = q;
                    continue;
                }
                backend_error("Syntax error found in macro definition.\n");
                return false;
            }
        }
        if (backend_match(p, backend_phrase::macro_sub_name, &q)) {
            if (sub_name.empty())
                sub_name = result_text(0);
            p = q;
        }
        Def_macro* m = find_definition_macro(name, true, sub_name);
        if (have_ops) {
            // A second definition of a name adds its slots to the first's,
            // which the count check after the pass then refuses.
            m->operands.insert(m->operands.end(), slots.begin(), slots.end());
            // Holds the slot count of the latest definition alone. A macro with two operands
            // defined twice ends up with four slots against a count of 2, which run() reports.
            m->declared_count = static_cast<int>(slots.size());
        }
        // Reads the body piece by piece until the end mark. The pieces are tried with
        // backend_match_some, so each turn moves p forward; a line end fetches the next line, and
        // text that fits no piece ends the pass.
        for (;;) {
            if (backend_match(p, backend_phrase::end_macro_def))
                return true;
            if (backend_match_some(p, backend_phrase::field_inst, &q)) {
                std::string field_name = result_text(1);
                std::string setting = result_text(3);
                p = q;
                auto it = backend.field_index.find(field_name);
                if (it == backend.field_index.end()) {
                    backend_error("\"%s\" is not a recognized field name.\n", field_name.c_str());
                    return false;
                }
                Def_field* field = it->second;
                const char* after = nullptr;
                // The setting is an operand reference only when that takes up all of it; otherwise
                // it is looked up as a value of the field.
                if (backend_match(setting.c_str(), backend_phrase::operand, &after) &&
                    *skip_blanks(after) == '\0') {
                    bind_operand(m, field, phrase_result_int(1));
                    continue;
                }
                Def_value* v = find_field_value(setting, field, false, backend_position());
                if (!v) {
                    backend_error(
                        "in macro definition, \"%s\"; \"%s\" is not a valid value for field, \"%s\"; macro ignored.\n",
                        m->name.c_str(), setting.c_str(), field->name.c_str());
                    return false;
                }
                // A repeated field is reported but still added, so the rest of the macro can be
                // checked; the counted error makes run_back_end fail in the end.
                for (auto& st : m->settings)
                    if (st.first == field) {
                        backend_error("Field, \"%s\", is specified more than once in macro, \"%s\".\n",
                                      field->name.c_str(), m->name.c_str());
                        break;
                    }
                m->settings.emplace_back(field, v);
                continue;
            }
            if (backend_match_some(p, backend_phrase::submacro_operand, &q)) {
                std::string sub = result_text(1);
                int number = phrase_result_int(3);
                p = q;
                if (sub.empty())
                    continue;
                Macro_operand* slot = nullptr;
                for (auto& op : m->operands)
                    if (op.number == number)
                        slot = &op;
                // The slots come from the macro's first line, so a sub-macro cannot be given to an
                // operand that the list did not declare. The error is counted and the body read
                // on.
                if (!slot) {
                    backend_error("Operand #%d in macro, %s, was not defined.\n", number, m->name.c_str());
                    continue;
                }
                if (slot->is_sub_macro && !slot->sub_name.empty())
                    backend_error("Overwriting a previously defined macro sub-name in a Link record.\n");
                slot->is_sub_macro = true;
                slot->sub_name = sub;
                continue;
            }
            if (backend_match_some(p, backend_phrase::macro_inst, &q)) {
                std::string included = result_text(1);
                p = q;
                // Macros are found only once their definition has been reached, so an included
                // macro must stand earlier in the file. The one being read is already in the
                // tables, which is why the self-test below is needed.
                Def_macro* inc = find_definition_macro(included, false);
                if (!inc) {
                    backend_error("Undefined macro, \"%s\" used as part of macro definition, \"%s\".\n",
                                  included.c_str(), m->name.c_str());
                    return false;
                }
                // A macro may not include itself, directly or through others:
                // its expansion would never end.
                if (inc == m || includes(inc, m)) {
                    backend_error("Undefined macro, \"%s\" used as part of macro definition, \"%s\".\n",
                                  included.c_str(), m->name.c_str());
                    return false;
                }
                m->included.push_back(inc);
                continue;
            }
            if (backend_match(p, backend_phrase::eol)) {
                if (!next_line(line)) {
                    backend_error("Premature termination of code during macro definition.\n");
                    return false;
                }
                p = line.c_str();
                continue;
            }
            backend_error("Unexpected characters found when parsing a macro definition:  \"%s\".\n", p);
            return false;
        }
    }

    // Depth-first search through the included macros. It ends because macro() tests each new link
    // with it first, so the links already stored hold no loop.
    static bool includes(const Def_macro* from, const Def_macro* target)
    {
        for (const Def_macro* inc : from->included)
            if (inc == target || includes(inc, target))
                return true;
        return false;
    }

    // Starts over at the top of the file and reads just the macros, as the other definitions are
    // in the tables already. On success the stream stands right after the microcode-listing line.
    bool run()
    {
        std::rewind(backend.uci);
        backend.line_number = 0;
        std::string line;
        if (!read_line(backend.uci, line))
            return false;  // the switches line
        bool listing_found = false;
        while (next_line(line)) {
            if (backend_match(line.c_str(), backend_phrase::microcode_listing)) {
                listing_found = true;
                break;
            }
            // macro() receives a copy of the line and reads the following lines itself, so this
            // loop carries on after the macro's end.
            if (backend_match(line.c_str(), backend_phrase::macro_def) && !macro(line))
                return false;
        }
        if (!listing_found)
            return false;
        for (auto& entry : backend.macros) {
            Def_macro* m = entry.second.get();
            if (static_cast<int>(m->operands.size()) != m->declared_count) {
                backend_error("Macro, \"%s\", has an inconsistent number of operands specified.\n",
                              m->name.c_str());
                return false;
            }
        }
        return true;
    }
};

}  // namespace

// ---- Tables --------------------------------------------------------------------------------------

void Backend_tables::clear()
{
    // Closes a stream left over from an earlier run, so clearing is right whatever state that run
    // stopped in.
    if (uci)
        std::fclose(uci);
    uci = nullptr;
    uci_name.clear();
    word_width = 0;
    word_mask = 0;
    fields.clear();
    field_index.clear();
    params.clear();
    macros.clear();
    macro_index.clear();
    switches.clear();
    version.clear();
    ucode_size = 0;
    // These two, like field_index and macro_index, are plain pointers into the owning containers
    // cleared above. They must go together with them or they would dangle.
    rd_addr_a = rd_addr_b = nullptr;
    labels.clear();
    line_number = 0;
    error_count = 0;
}

namespace {

// The first eight bytes of a name packed into an integer, padded with zeros, so that one
// comparison covers them. Byte order does not matter, as heads are only tested for equality.
// Padding hides the length, so callers compare the size too.
uint64_t name_head(const std::string& name)
{
    uint64_t head = 0;
    std::memcpy(&head, name.data(), name.size() < sizeof head ? name.size() : sizeof head);
    return head;
}

}  // namespace

// Finds the newest value added under a name. While the field has few names, a scan of the short
// list answers by head and size, touching the text only for names over eight bytes; after that the
// map does. A miss in the short list is final only because short_complete_ says that it holds
// every name.
Def_value* Def_field::find_value(const std::string& value_name) const
{
    if (short_complete_) {
        const uint64_t head = name_head(value_name);
        const size_t size = value_name.size();
        for (const Short_entry& e : short_) {
            // A value's name is the text it was added under; past the head
            // only longer names have more to compare.
            if (e.head == head && e.size == size &&
                (size <= sizeof head ||
                 std::memcmp(e.value->name.data() + sizeof head, value_name.data() + sizeof head,
                             size - sizeof head) == 0))
                return e.value;
        }
        return nullptr;
    }
    auto it = newest_.find(value_name);
    return it == newest_.end() ? nullptr : it->second;
}

// Appends a new value even when the name exists. The older one stays in values, so pointers held
// elsewhere remain good, but lookups by name now give the new one.
Def_value* Def_field::add_value(const std::string& value_name)
{
    values.push_back(std::make_unique<Def_value>());
    values.back()->name = value_name;
    Def_value* v = values.back().get();
    // operator[] creates a null entry for a new name, so a non-null pointer here shows that the
    // name was used before.
    Def_value*& newest = newest_[value_name];
    const bool again = newest != nullptr;
    newest = v;
    if (!short_complete_)
        return v;
    if (again) {
        for (Short_entry& e : short_)
            if (e.value->name == value_name)
                e.value = v;
    } else if (short_.size() < short_limit) {
        short_.push_back(Short_entry{name_head(value_name), value_name.size(), v});
    } else {
        // One name too many and the list could no longer prove that a name is absent. It is
        // dropped for good, and newest_, which has been kept up all along, takes over.
        short_complete_ = false;
        short_.clear();
        short_.shrink_to_fit();
    }
    return v;
}

void backend_error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The text is formatted first and handed on as an argument to "%s", so a percent sign in a
    // name from the file is not read as a format.
    std::string text = mcasm_vformat(format, args);
    va_end(args);
    ++backend.error_count;
    mcasm_error("%s", text.c_str());
}

void backend_error_at(const Source_pos& pos, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = mcasm_vformat(format, args);
    va_end(args);
    ++backend.error_count;
    mcasm_error_at(pos, "%s", text.c_str());
}

// Prefers the place in the source that the intermediate line came from, and falls back to the line
// in the .uci file when none is known or the offset is negative. The fallback borrows uci_name's
// text, so it holds only until that string changes.
Source_pos backend_position(int line, long offset)
{
    Source_pos pos = offset >= 0 ? listing_source_position(offset) : Source_pos{};
    if (pos.line > 0)
        return pos;
    return Source_pos{line, backend.uci_name.c_str()};
}

Source_pos backend_position()
{
    return backend_position(backend.line_number, backend.line_offset);
}

namespace {

void append_normalized_macro_name(std::string& out, const std::string& name)
{
    // Most names have no tab and no run of blanks: they are taken whole.
    bool plain = true;
    for (size_t i = 0; i < name.size() && plain; ++i)
        plain = name[i] != '\t' && !(name[i] == ' ' && i > 0 && name[i - 1] == ' ');
    if (plain) {
        out += name;
        return;
    }
    // out may already hold text. Only blanks added from here on count as a run, so a blank already
    // at its end does not swallow the first one of the name.
    const size_t start = out.size();
    for (char c : name) {
        if (c == '\t')
            c = ' ';
        if (c == ' ' && out.size() > start && out.back() == ' ')
            continue;
        out.push_back(c);
    }
}

}  // namespace

// Tabs become blanks and each run of them shrinks to one, so spellings that differ only in spacing
// name the same macro. Blanks at either end are shrunk too, not removed.
std::string normalize_macro_name(const std::string& name)
{
    std::string out;
    append_normalized_macro_name(out, name);
    return out;
}

// Fields are held by unique_ptr, so the plain pointers in field_index and in macros stay good
// while the vector grows.
Def_field* find_field(const std::string& name, bool create)
{
    auto it = backend.field_index.find(name);
    if (it != backend.field_index.end())
        return it->second;
    if (!create)
        return nullptr;
    backend.fields.push_back(std::make_unique<Def_field>());
    Def_field* f = backend.fields.back().get();
    f->name = name;
    backend.field_index[name] = f;
    if (name == "rd_addr_a")
        backend.rd_addr_a = f;
    if (name == "rd_addr_b")
        backend.rd_addr_b = f;
    return f;
}

// The exact spelling is tried first: if both "loop" and "loop#" exist, each reference gets its own
// label.
List_label* find_list_label(const std::string& name)
{
    auto it = backend.labels.find(name);
    if (it != backend.labels.end())
        return it->second.get();
    // A reference written with or without the "#" finds the label either way.
    std::string other = !name.empty() && name.back() == '#' ? name.substr(0, name.size() - 1) : name + "#";
    it = backend.labels.find(other);
    return it == backend.labels.end() ? nullptr : it->second.get();
}

Def_macro* find_definition_macro(const std::string& name, bool create, const std::string& sub_name)
{
    // One key buffer for the whole run: the lookup allocates nothing once
    // it has grown to the longest name.
    static std::string index_key;
    index_key.clear();
    append_normalized_macro_name(index_key, name);
    const size_t name_length = index_key.size();
    // The NUL between the parts keeps pairs apart that would otherwise run together, such as "ab"
    // with "c" and "a" with "bc".
    index_key += '\0';
    index_key += sub_name;
    auto found = backend.macro_index.find(index_key);
    if (found != backend.macro_index.end())
        return found->second;
    if (!create)
        return nullptr;
    // The start of the key is the normalized name, so the stored name has its blanks already
    // reduced. backend.macros owns the macro; macro_index only points to it.
    auto key = std::make_pair(index_key.substr(0, name_length), sub_name);
    auto m = std::make_unique<Def_macro>();
    m->name = key.first;
    m->sub_name = sub_name;
    Def_macro* raw = m.get();
    backend.macros[key] = std::move(m);
    backend.macro_index[index_key] = raw;
    return raw;
}

// Tells whether a number fits the field's total width, as unsigned or as two's complement. With 4
// bits the mask is 0xF and half is 7: unsigned allows 0 to 15, signed -8 to 7. A negative number
// fits when every bit above half is set, as in -8, whereas -9 has bit 3 clear.
bool check_fit(const Def_field* field, int64_t value, bool unsigned_check)
{
    uint64_t mask = field->value_mask;
    uint64_t v = static_cast<uint64_t>(value);
    if (unsigned_check)
        return (v & mask) == v;
    uint64_t half = mask >> 1;
    if (value >= 0)
        return (v & half) == v;
    return (v & ~half) == ~half;
}

// Stores the number even when it does not fit; the error is counted, so the caller need not test
// for it.
void set_value(Def_value* value, int64_t number, Def_field* field, bool unsigned_check, const Source_pos& pos)
{
    value->value = number;
    if (check_fit(field, number, unsigned_check))
        return;
    if (field->address)
        backend_error_at(
            pos,
            "The numeric address value, %lld, in field, \"%s\" is too large to be represented in field.\n",
            static_cast<long long>(number), field->name.c_str());
    else
        backend_error_at(pos,
                         "The numeric value %lld of \"%s/%s\" is too large to be represented in field.\n",
                         static_cast<long long>(number), field->name.c_str(), value->name.c_str());
}

// Resolves a setting to a value of the field, trying in turn a label for address fields, a known
// name, a number if the field takes them, and an imported variable. Null means that nothing fits.
// Apart from a number that is out of range, that is not reported here, so the caller has to do it.
Def_value* find_field_value(const std::string& text, Def_field* field, bool create, const Source_pos& pos)
{
    if (field->address) {
        List_label* label = find_list_label(text);
        if (!label)
            return nullptr;
        // The value is built at the label's first use and kept by the label, so later references
        // share it.
        if (!label->value) {
            label->value = std::make_unique<Def_value>();
            label->value->name = label->name;
            label->value->value = label->address;
            if (!check_fit(field, label->address, true))
                backend_error_at(
                    pos,
                    "The numeric address value, %d, in field, \"%s\" is too large to be represented in field.\n",
                    static_cast<int>(label->address), field->name.c_str());
        }
        return label->value.get();
    }
    if (Def_value* v = field->find_value(text))
        return v;
    // Comes before the number test, so with create set any unknown text becomes a name, even if it
    // looks like a number.
    if (create)
        return field->add_value(text);
    if (field->numeric_type != FIELD_NAMED_ONLY) {
        int64_t number = 0;
        if (parse_number(text, &number)) {
            // A negative number stands for the complement of the bits: -6 becomes 5. The result is
            // never negative, so the unsigned check below applies to it.
            if (field->numeric_type == FIELD_UNSIGNED_OR_INV && number < 0)
                number = ~number;
            bool is_signed = field->numeric_type == FIELD_SIGNED;
            if (!check_fit(field, number, !is_signed)) {
                if (is_signed)
                    backend_error_at(pos, "Specified signed numeric value, %d, does not fit in %s field.\n",
                                     static_cast<int>(number), field->name.c_str());
                else
                    backend_error_at(pos, "Specified unsigned value, %d, does not fit in %s field.\n",
                                     static_cast<int>(number), field->name.c_str());
                return nullptr;
            }
            // The value's name is its number as "%u" writes it.
            char digits[16];
            // Spellings of one number share a value this way: "16" and "0x10" both end up under
            // "16". The cast takes the low 32 bits, so -1 is named 4294967295, and the ten digits
            // at most fit the buffer.
            const auto done = std::to_chars(digits, digits + sizeof digits, static_cast<unsigned>(number));
            const std::string name(digits, done.ptr);
            Def_value* v = field->find_value(name);
            if (!v)
                v = field->add_value(name);
            set_value(v, number, field, !is_signed, pos);
            return v;
        }
    }
    // An imported variable, optionally shifted: its bits are filled in at
    // load time, the word carries 0 there.
    std::string base = text;
    int shift = 0;
    // "name>>4" asks for the variable name shifted by 4. The shift must lie between 0 and 31 with
    // nothing after it, or the text is refused.
    size_t at = text.find(">>");
    if (at != std::string::npos) {
        base = text.substr(0, at);
        char* end = nullptr;
        long s = std::strtol(text.c_str() + at + 2, &end, 10);
        if (!end || *end != '\0' || s < 0 || s > 31)
            return nullptr;
        shift = static_cast<int>(s);
    }
    Syn* syn = synonym_list.find(base);
    if (syn && syn->is_import()) {
        // Added under the full text, shift included, so the same setting is found by name next
        // time and another shift of the variable gets its own value.
        Def_value* v = field->add_value(text);
        v->value = 0;
        v->import = static_cast<Import*>(syn);
        v->import_shift = shift;
        return v;
    }
    return nullptr;
}

// ---- Phrases -------------------------------------------------------------------------------------

bool backend_load_phrases(const char* parse_file)
{
    std::string name = parse_file ? parse_file : "";
    // Noted before the early return, so the file is recorded as an input even when its phrases are
    // already loaded.
    mcasm_note_input(name);
    if (phrases_loaded && name == loaded_phrase_file)
        return true;
    // Cleared before reading, so that a failed or incomplete load is tried again next time and not
    // taken for a loaded file.
    phrases_loaded = false;
    if (!read_phrase_defs(name.c_str())) {
        backend_error("Unable to read the parse definition file, \"%s\".\n", name.c_str());
        return false;
    }
    // A missing phrase would fail every line it is asked for; say so once.
    bool complete = true;
    for (const char* phrase : required_phrases) {
        if (!find_fixed_phrase(phrase)) {
            backend_error("The parse definition file, \"%s\", does not define the phrase \"%s\".\n",
                          name.c_str(), phrase);
            complete = false;
        }
    }
    if (!complete)
        return false;
    loaded_phrase_file = name;
    phrases_loaded = true;
    return true;
}

void backend_forget_phrases()
{
    // Makes the next backend_load_phrases read its file again, even under the same name.
    phrases_loaded = false;
    loaded_phrase_file.clear();
}

// ---- Definition pass -----------------------------------------------------------------------------

bool definition_pass(const char* source_file)
{
    std::string full;
    backend.uci = open_file(source_file, "r", &full, ".uci", 1, 0);
    if (!backend.uci) {
        backend_error("Unable to open file, \"%s\".\n", full.empty() ? source_file : full.c_str());
        return false;
    }
    backend.uci_name = full;
    mcasm_note_input(full);
    // Each line's offset is asked for: a seek in place lets the stream learn
    // it once, so that the answers come from its buffer.
    std::fseek(backend.uci, 0, SEEK_CUR);
    backend.line_number = 0;
    mcasm_fprint(nullptr, "\n\nReading \"%s\":  pass 1...\n", full.c_str());

    // The first line is read apart from the loop below and is not put in lower case, so switch
    // names keep their spelling.
    std::string line;
    if (read_line(backend.uci, line)) {
        const char* end = nullptr;
        if (backend_match(line.c_str(), backend_phrase::switches, &end)) {
            const char* p = end;
            for (;;) {
                p = skip_blanks(p);
                const char* q = nullptr;
                // A match that takes up nothing ends the list too, as p would not move on. Names
                // beyond BACKEND_MAX_SWITCHES are read but not stored.
                if (!*p || !backend_match(p, backend_phrase::switch_name, &q) || q == p)
                    break;
                if (static_cast<int>(backend.switches.size()) < BACKEND_MAX_SWITCHES)
                    backend.switches.push_back(result_text(0).substr(0, BACKEND_SWITCH_NAME_MAX));
                p = q;
            }
        }
    }
    Pass1 pass1;
    bool listing_found = false;
    while (read_line(backend.uci, line)) {
        lower_case(line);
        if (!pass1.line(line)) {
            listing_found = !pass1.failed;
            break;
        }
        // A line without a current field sets the flag yet still returns true, so the result of
        // line() alone would not stop the loop.
        if (pass1.failed)
            return false;
    }
    if (pass1.failed)
        return false;
    if (!listing_found) {
        backend_error("The intermediate file, \"%s\", holds no microcode listing.\n", full.c_str());
        return false;
    }
    if (backend.word_width == 0) {
        backend_error("The intermediate file, \"%s\", does not define the microword width.\n", full.c_str());
        return false;
    }
    bool defaults_ok = true;
    for (auto& f : backend.fields) {
        if (f->default_name.empty())
            continue;
        // Runs only after the whole definition part is read, since a default may name a value from
        // a later line. All undefined defaults are reported before the pass gives up.
        f->default_value = find_field_value(f->default_name, f.get(), false, backend_position());
        if (!f->default_value) {
            backend_error("The default field value, \"%s\", for field, \"%s\", is undefined.\n",
                          f->default_name.c_str(), f->name.c_str());
            defaults_ok = false;
        }
    }
    if (!defaults_ok)
        return false;

    mcasm_fprint(nullptr, "Reading \"%s\":  pass 2...\n", full.c_str());
    Pass2 pass2;
    return pass2.run();
}

// Matches a phrase at the start of the text; the rest may be anything. end is written only on
// success, which lets callers pass the same pointer as text and end and keep it after a miss.
bool backend_match(const char* text, const Phrase_ref& phrase, const char** end)
{
    const char* stop = nullptr;
    if (parse_fixed_phrase(text, phrase, 0, &stop) <= 0)
        return false;
    // With no stop position given, the match is taken to have used the whole text, so end becomes
    // its terminating NUL.
    if (end)
        *end = stop ? stop : text + std::strlen(text);
    return true;
}

bool backend_match_some(const char* text, const Phrase_ref& phrase, const char** end)
{
    const char* stop = nullptr;
    // Refuses a match that uses no characters, for loops that count on moving forward with each
    // match.
    if (!backend_match(text, phrase, &stop) || stop <= text)
        return false;
    *end = stop;
    return true;
}
