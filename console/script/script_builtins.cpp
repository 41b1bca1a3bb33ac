// The built-in functions of the script language, and the formatter behind
// printf, fprintf and rec_error.
#include "console/script/script_builtins.h"

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "console/console.h"
#include "console/console_cmds.h"
#include "console/pcit_data.h"
#include "console/script/script_dialect.h"
#include "console/script/script_structs.h"
#include "console/script/script_watch.h"
#include "kernel/log_file.h"
#include "kernel/sim/schedule.h"
#include "kernel/state/array.h"
#include "kernel/state/bus.h"
#include "kernel/state/lw_array.h"
#include "kernel/state/memory.h"
#include "kernel/ucode/ucode.h"

// Entries through which the built-ins reach devices. A built-in tests the entries it needs before
// calling them, and reports a missing one instead of calling through null.
Script_device_hooks script_device_hooks;

namespace {

// Results of a built-in body.
enum { B_FAIL = 0, B_INT = 1, B_NONE = 2 };

// One call in progress, handed to the built-in's body. Arguments are numbered from 1, and count
// must match the list under node.
struct Call {
    Expr_node* node;
    const char* name;
    int count;   // arguments given
    // Starts at 1, which call_builtin returns for an ordinary call. eval_arg and b_cmd replace it
    // when an argument or a command ended with another status, so that this status reaches whoever
    // runs the script call.
    int status;  // a command status that cmd hands on
};

Expr_node* arg_node(const Call& c, int i)
{
    return get_expr_in_list(c.node->sub, i);
}

// Gives error reports a place: the argument itself, or the whole call when that argument is
// missing.
const Parsed_object* at_arg(const Call& c, int i)
{
    Expr_node* e = arg_node(c, i);
    return e ? static_cast<const Parsed_object*>(e) : c.node;
}

// Evaluates argument i into *v, which the caller must release. Returns 0 when the argument is
// missing or fails. An expression without a value can succeed and leave *v null, so callers test v
// before using it.
int eval_arg(Call& c, int i, Variable** v)
{
    *v = nullptr;
    Expr_node* e = arg_node(c, i);
    if (!e)
        return 0;
    int r = execute_c_expr(e, v, 1);
    // A status other than 0 and 1 is kept for call_builtin; the argument still counts as
    // evaluated.
    if (r != 0 && r != 1)
        c.status = r;
    return r;
}

// "read": the int the argument stands for.
int read_arg(Call& c, int i, int32_t* out)
{
    *out = 0;
    Variable* v = nullptr;
    if (!eval_arg(c, i, &v))
        return 0;
    if (!v) {
        sim_error_obj(at_arg(c, i), "Expression has no value to operate on.\n");
        return 0;
    }
    // get_value does the reading and may fail; held_arg below takes the value field as it is
    // instead.
    int ok = v->get_value(out, arg_node(c, i));
    release_value(&v);
    return ok;
}

// "held": the value field as evaluated.
int held_arg(Call& c, int i, int32_t* out)
{
    *out = 0;
    Variable* v = nullptr;
    if (!eval_arg(c, i, &v))
        return 0;
    // An argument without a value leaves *out at 0 and is no error here, whereas read_arg reports
    // it.
    if (v)
        *out = v->value;
    release_value(&v);
    return 1;
}

// The text of a value: a text constant's characters or a named value's
// name.
bool value_text(const Variable* v, std::string* out)
{
    if (!v || !v->named)
        return false;
    *out = v->name();
    return true;
}

// Gives two answers: the return value tells whether evaluation worked, *is_text whether a text
// came out. With constant_only set only a STRING constant counts; otherwise the name of a named
// value is taken too.
int text_arg(Call& c, int i, std::string* out, bool constant_only, bool* is_text)
{
    Variable* v = nullptr;
    *is_text = false;
    if (!eval_arg(c, i, &v))
        return 0;
    if (v && (!constant_only || v->kind == Variable_kind::STRING))
        *is_text = value_text(v, out);
    release_value(&v);
    return 1;
}

// A text argument the built-in cannot do without; the caller's message
// where the argument is something else.
int required_text(Call& c, int i, std::string* out, bool constant_only, const Parsed_object* at,
                  const char* message)
{
    bool is_text = false;
    if (!text_arg(c, i, out, constant_only, &is_text))
        return 0;
    // The message is passed through "%s", so a percent sign in it is not read as a conversion.
    return is_text ? 1 : sim_error_obj(at, "%s", message);
}

// An unbound name argument: its text, and whether it was one at all.
int name_arg(Call& c, int i, std::string* name, bool* is_name)
{
    *is_name = false;
    Variable* v = nullptr;
    if (!eval_arg(c, i, &v))
        return 0;
    // Only an unbound name qualifies. Its text is copied before release_value lets the variable
    // go.
    if (v && v->kind == Variable_kind::NAME) {
        *name = v->name_text;
        *is_name = true;
    }
    release_value(&v);
    return 1;
}

int one_arg(Call& c, const char* fn)
{
    if (c.count > 1)
        return sim_error_obj(at_arg(c, 2), "Only one argument expected in \"%s()\" function call.\n", fn);
    if (c.count < 1)
        return sim_error_obj(c.node, "One argument expected in \"%s()\" function call.\n", fn);
    return 1;
}

int any_args(Call& c, const char* fn)
{
    if (c.count < 1)
        return sim_error_obj(c.node, "No arguments found in \"%s\" function call.\n", fn);
    return 1;
}

int at_most(Call& c, int most, const char* fn)
{
    // The report points at the first argument beyond the limit.
    if (c.count > most)
        return sim_error_obj(at_arg(c, most + 1), "Too many arguments found for function call, \"%s\".\n",
                             fn);
    return 1;
}

// Puts a fresh unnamed INT value into the slot and releases what was there. The slot's holder owns
// the value; call_builtin releases it again if the built-in fails afterwards.
void set_int(Variable** slot, int32_t v)
{
    release_value(slot);
    Variable* r = new Variable(Variable_kind::INT, nullptr, 0);
    r->value = v;
    *slot = r;
}

State* state_named(const std::string& name)
{
    // The cast gives null for a name that belongs to an object other than a state, so callers need
    // only one test.
    return dynamic_cast<State*>(find_name(name.c_str()));
}

// ---- formatting ------------------------------------------------------------------

struct Conv_spec {
    bool left = false, plus = false, space = false, zero = false, alt = false;
    int width = -1;
    // -1 means not given, which differs from 0: "%.0d" prints nothing for the value 0, while "%d"
    // prints "0".
    int precision = -1;
    char conv = 0;
};

// Largest accepted width and precision. It bounds the output of one number conversion and the
// buffer that format_float allocates.
constexpr int FORMAT_FIELD_MAX = 4999;

// Fills body up to the field width. prefix_len counts the sign or 0x at the front, which must stay
// ahead of the filling zeros: "-5" under "%05d" becomes "-0005". The '-' flag wins over '0', and
// with numeric_zero_ok false blanks are used instead of zeros.
std::string pad(const std::string& body, const Conv_spec& s, bool numeric_zero_ok, size_t prefix_len)
{
    if (s.width < 0 || static_cast<int>(body.size()) >= s.width)
        return body;
    size_t fill = static_cast<size_t>(s.width) - body.size();
    if (s.left)
        return body + std::string(fill, ' ');
    if (s.zero && numeric_zero_ok)
        return body.substr(0, prefix_len) + std::string(fill, '0') + body.substr(prefix_len);
    return std::string(fill, ' ') + body;
}

std::string format_integer(const Conv_spec& s, int32_t v)
{
    std::string sign;
    uint32_t mag;
    unsigned base = 10;
    bool upper = false;
    switch (s.conv) {
    case 'd':
    case 'i':
        // Negating as unsigned keeps the smallest value right: -2147483648 has the magnitude
        // 2147483648, which an int32_t cannot hold.
        mag = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
        if (v < 0)
            sign = "-";
        else if (s.plus)
            sign = "+";
        else if (s.space)
            sign = " ";
        break;
    case 'o':
        mag = static_cast<uint32_t>(v);
        base = 8;
        break;
    case 'x':
        mag = static_cast<uint32_t>(v);
        base = 16;
        break;
    case 'X':
        mag = static_cast<uint32_t>(v);
        base = 16;
        upper = true;
        break;
    default: mag = static_cast<uint32_t>(v); break;  // u
    }
    std::string digits;
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Digits are taken from the low end and put in front. A magnitude of 0 yields none, so the
    // next step supplies the "0", except with precision 0, where C's printf prints no digits
    // either.
    for (uint32_t m = mag; m; m /= base)
        digits.insert(digits.begin(), set[m % base]);
    if (mag == 0 && s.precision != 0)
        digits = "0";
    // Precision is the least number of digits: 7 under "%.4d" becomes "0007".
    if (s.precision > static_cast<int>(digits.size()))
        digits.insert(0, static_cast<size_t>(s.precision) - digits.size(), '0');
    std::string prefix = sign;
    // In octal the '#' flag asks for a leading zero, which is added only when the precision has
    // not put one there already.
    if (s.alt && base == 8 && (digits.empty() || digits[0] != '0'))
        digits.insert(digits.begin(), '0');
    if (s.alt && base == 16 && mag != 0)
        prefix += upper ? "0X" : "0x";
    // A given precision switches off the '0' flag, as in C. "%#06x" with 255 has the body "0xff"
    // and a prefix of 2 characters, so the result is "0x00ff".
    return pad(prefix + digits, s, s.precision < 0, prefix.size());
}

std::string format_float(const Conv_spec& s, int32_t v)
{
    // The conversion is assembled from the checked fields alone.
    char fmt[32];
    char* p = fmt;
    *p++ = '%';
    if (s.left)
        *p++ = '-';
    if (s.plus)
        *p++ = '+';
    if (s.space)
        *p++ = ' ';
    if (s.zero)
        *p++ = '0';
    if (s.alt)
        *p++ = '#';
    *p++ = '*';
    *p++ = '.';
    *p++ = '*';
    *p++ = s.conv;
    *p = '\0';
    // The defaults are C's: precision 6 and no least width. Script values are integers, so 3 under
    // "%f" prints "3.000000".
    int prec = s.precision < 0 ? 6 : s.precision;
    int width = s.width < 0 ? 0 : s.width;
    // An int32_t has at most ten digits and a sign, so 64 characters beyond width and precision
    // leave room for them, the point, an exponent and the closing zero.
    std::vector<char> buf(static_cast<size_t>(width + prec) + 64);
    std::snprintf(buf.data(), buf.size(), fmt, width, prec, static_cast<double>(v));
    return buf.data();
}

std::string format_one(const Conv_spec& s, Variable* v, const Expr_node* at, bool* ok)
{
    *ok = true;
    // "%s" also takes a value that is not a text and prints it as a decimal number. Precision cuts
    // the text: "%.2s" with "abc" gives "ab".
    if (s.conv == 's') {
        std::string text;
        if (!value_text(v, &text)) {
            int32_t x = 0;
            if (v && v->get_value(&x, at))
                text = std::to_string(x);
        }
        if (s.precision >= 0 && static_cast<int>(text.size()) > s.precision)
            text.resize(static_cast<size_t>(s.precision));
        return pad(text, s, false, 0);
    }
    int32_t x = 0;
    if (!v) {
        *ok = sim_error_obj(at, "Expression has no value to operate on.\n");
        return {};
    }
    if (!v->get_value(&x, at)) {
        *ok = false;
        return {};
    }
    switch (s.conv) {
    // A value of 0 gives a zero character, which counts toward the width; std::string carries it
    // along.
    case 'c': return pad(std::string(1, static_cast<char>(x)), s, false, 0);
    case 'p': {
        char b[16];
        // Eight upper-case hex digits: 255 prints as 000000FF.
        std::snprintf(b, sizeof b, "%08X", static_cast<unsigned>(x));
        return pad(b, s, false, 0);
    }
    case 'f':
    case 'e':
    case 'E':
    case 'g':
    case 'G': return format_float(s, x);
    default: return format_integer(s, x);
    }
}

}  // namespace

// ---- escapes ---------------------------------------------------------------------------

char unescape_char(const char** pp)
{
    // Takes one character or escape at *pp and moves *pp past it. At the end of the text it
    // returns 0 and does not move, so a caller that loops must test for the end itself.
    const char* p = *pp;
    if (*p != '\\') {
        *pp = p + (*p ? 1 : 0);
        return *p;
    }
    // p[1] can be read because p[0] is a backslash; at worst it is the closing zero, which the
    // first case handles.
    char c = p[1];
    switch (c) {
    case '\0':  // a backslash at the very end stands for itself
        *pp = p + 1;
        return '\\';
    case '"':
    case '\'':
    case '?':
    case '\\': *pp = p + 2; return c;
    case 'a': *pp = p + 2; return 7;
    case 'b': *pp = p + 2; return 8;
    case 'f': *pp = p + 2; return 12;
    case 'n': *pp = p + 2; return 10;
    case 'r': *pp = p + 2; return 13;
    case 't': *pp = p + 2; return 9;
    case 'v': *pp = p + 2; return 11;
    case 'x': {
        // Up to two characters after the x, never past the text's end.
        const char* q = p + 2;
        int n = 0;
        unsigned v = 0;
        while (n < 2 && q[n]) {
            if (!std::isxdigit(static_cast<unsigned char>(q[n])))
                break;
            // For \x41 v goes from 4 to 4 * 16 + 1 = 65, the letter A.
            v = v * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(q[n]))
                                                   ? q[n] - '0'
                                                   : (std::tolower(q[n]) - 'a' + 10));
            ++n;
        }
        int skip = 0;
        while (skip < 2 && q[skip])
            ++skip;
        *pp = q + skip;
        return static_cast<char>(v);
    }
    default:
        // An octal escape needs three octal digits: \101 gives 64 + 0 + 1 = 65, the letter A. With
        // fewer digits the character after the backslash stands for itself, so \7 gives the
        // character 7.
        if (c >= '0' && c <= '7' && p[2] >= '0' && p[2] <= '7' && p[3] >= '0' && p[3] <= '7') {
            *pp = p + 4;
            return static_cast<char>(((c - '0') << 6) | ((p[2] - '0') << 3) | (p[3] - '0'));
        }
        *pp = p + 2;
        return c;
    }
}

// k is the position of the format argument, and the values start at k + 1; printf passes 1 and
// fprintf 2. On failure *out may hold the part formatted so far, so callers must not use it after
// a 0.
int format_script_text(const char* builtin, Expr_node* call, int k, std::string* out)
{
    out->clear();
    Call c{call, builtin, expr_list_length(call->sub), 1};
    if (c.count < k)
        return sim_error_obj(call, "Insufficient arguments found in \"%s\" function call.\n", builtin);
    Variable* fv = nullptr;
    if (!eval_arg(c, k, &fv))
        return 0;
    std::string raw;
    // raw gets its copy before release_value, because the text belongs to the variable.
    bool has_text = value_text(fv, &raw);
    release_value(&fv);
    if (!has_text)
        return sim_error_obj(at_arg(c, k), "Format argument of \"%s\" must be a text string.\n", builtin);
    std::string fmt;
    // Escapes are resolved before conversions are looked for, so an escape that yields a percent
    // sign, such as \045, starts a conversion too.
    for (const char* p = raw.c_str(); *p;)
        fmt += unescape_char(&p);

    const Parsed_object* fat = at_arg(c, k);
    int next = k + 1;
    size_t i = 0;
    while (i < fmt.size()) {
        char ch = fmt[i];
        if (ch != '%') {
            *out += ch;
            ++i;
            continue;
        }
        if (i + 1 < fmt.size() && fmt[i + 1] == '%') {
            *out += '%';
            i += 2;
            continue;
        }
        // One conversion: flags, width, precision, then its letter.
        size_t j = i + 1;
        Conv_spec s;
        // Flags may come in any order and may repeat; the first other character ends them. A
        // leading 0 is therefore a flag and not part of the width.
        for (; j < fmt.size(); ++j) {
            char f = fmt[j];
            if (f == '-')
                s.left = true;
            else if (f == '+')
                s.plus = true;
            else if (f == ' ')
                s.space = true;
            else if (f == '0')
                s.zero = true;
            else if (f == '#')
                s.alt = true;
            else
                break;
        }
        auto number = [&](int* v) {
            long n = 0;
            bool any = false;
            while (j < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[j]))) {
                // Digits go on being consumed, but n stops growing past the limit, so a long run
                // of them cannot overflow it. Anything above 4999 comes out as 5000 and is refused
                // below.
                if (n <= FORMAT_FIELD_MAX)
                    n = n * 10 + (fmt[j] - '0');
                ++j;
                any = true;
            }
            if (any)
                *v = n > FORMAT_FIELD_MAX ? FORMAT_FIELD_MAX + 1 : static_cast<int>(n);
            return any;
        };
        bool star = false;
        if (j < fmt.size() && fmt[j] == '*') {
            star = true;
        } else {
            number(&s.width);
            // A point without digits means precision 0, as in C, so "%.d" equals "%.0d".
            if (j < fmt.size() && fmt[j] == '.') {
                ++j;
                if (j < fmt.size() && fmt[j] == '*')
                    star = true;
                else if (!number(&s.precision))
                    s.precision = 0;
            }
        }
        if (star)
            return sim_error_obj(fat,
                                 "A '*' field width or precision is not supported in \"%s\" "
                                 "format strings.\n",
                                 builtin);
        if (s.width > FORMAT_FIELD_MAX || s.precision > FORMAT_FIELD_MAX)
            return sim_error_obj(fat,
                                 "Field width or precision above %d in \"%s\" format "
                                 "string.\n",
                                 FORMAT_FIELD_MAX, builtin);
        // h, l and ll are taken and ignored: script values are 32-bit, and
        // scripts written for C's printf use %ld and %lx.
        if (j < fmt.size() && fmt[j] == 'h' && (j + 1 >= fmt.size() || fmt[j + 1] != 'h'))
            ++j;
        else if (j < fmt.size() && fmt[j] == 'l')
            j += j + 1 < fmt.size() && fmt[j + 1] == 'l' ? 2 : 1;
        // strchr also finds the closing zero of its list, so a zero character in the format has to
        // be excluded explicitly.
        if (j >= fmt.size() || !std::strchr("dioxXucsfeEgGpn", fmt[j]) || fmt[j] == '\0') {
            // "hh" gets here whole, because the step above passes over an h only when no second
            // one follows.
            if (j < fmt.size() && fmt[j] != '\0' && std::strchr("hlLqjzt", fmt[j])) {
                const bool hh = fmt[j] == 'h' && j + 1 < fmt.size() && fmt[j + 1] == 'h';
                return sim_error_obj(fat,
                                     "Length modifier '%s' is not supported in \"%s\" format "
                                     "strings.\n",
                                     hh ? "hh" : std::string(1, fmt[j]).c_str(), builtin);
            }
            // Any other character before the conversion letter.
            size_t e = fmt.find_first_of("dioxXucsfeEgGpn", i + 1);
            // The message below shows the conversion up to its letter, so "%5kd" is named in full
            // although k is what stopped the scan.
            if (e == std::string::npos)
                return sim_error_obj(fat, "Invalid format string detected in printf statement.\n");
            return sim_error_obj(fat, "Unsupported conversion \"%s\" in \"%s\" format string.\n",
                                 fmt.substr(i, e - i + 1).c_str(), builtin);
        }
        s.conv = fmt[j];
        // n is among the letters accepted above so that it gets its own message here instead of
        // "Unsupported conversion".
        if (s.conv == 'n')
            return sim_error_obj(fat,
                                 "The %%n conversion is not supported in \"%s\" format "
                                 "strings.\n",
                                 builtin);
        // One argument per conversion, evaluated only when its conversion is reached. Arguments
        // left over after the last conversion are neither evaluated nor reported.
        if (next > c.count)
            return sim_error_obj(call, "Insufficient arguments found in \"%s\" function call.\n", builtin);
        Variable* v = nullptr;
        if (!eval_arg(c, next, &v))
            return 0;
        bool ok = true;
        std::string piece = format_one(s, v, arg_node(c, next), &ok);
        release_value(&v);
        if (!ok)
            return 0;
        *out += piece;
        ++next;
        i = j + 1;
    }
    return 1;
}

// ---- the built-ins ------------------------------------------------------------------------

namespace {

int b_cmd(Call& c, Variable** slot)
{
    std::string text;
    if (!one_arg(c, "cmd") || !required_text(c, 1, &text, false, at_arg(c, 1),
                                             "Argument in \"cmd\" function was not a string argument.\n"))
        return B_FAIL;
    // Status 0 fails the call. Any other status becomes both the value of the call and the status
    // that call_builtin returns, so the script and its runner both see it.
    int status = execute_cmd_line(text.c_str());
    if (status == 0)
        return B_FAIL;
    set_int(slot, status);
    c.status = status;
    return B_INT;
}

// The state (and element) argument 1 of field, field_insert and
// validate_transplanted_array_entry names.
int state_arg(Call& c, State** s, int* element)
{
    *s = nullptr;
    *element = -1;
    // An element gives its memory and index. Other operands must map to a state, and *element then
    // stays -1, which means that no index was given.
    Variable* v = nullptr;
    if (!eval_arg(c, 1, &v))
        return 0;
    int ok = 1;
    if (v && v->kind == Variable_kind::ELEMENT && v->memory) {
        *s = v->memory;
        *element = v->index;
    } else if (v &&
               (v->kind == Variable_kind::NAME || v->kind == Variable_kind::STATE_REF ||
                v->kind == Variable_kind::INT) &&
               state_var_mapper(v, 1) && v->bound_state) {
        *s = v->bound_state;
    } else {
        ok = sim_error_obj(at_arg(c, 1), "Operand is not a simulation state.\n");
    }
    // The variable does not own the state, so *s stays usable after the release.
    release_value(&v);
    return ok;
}

// The kinds whose value needs an index; state_data refuses them when element is negative.
bool arrayed_kind(STATE_TYPE t)
{
    return t == LONGWORD_ARRAY || t == VERILOG_ARRAY || t == VERILOG_WIDE_SIGNAL_ARRAY || t == ARRAY ||
           t == MEMORY || t == CONTROL_STORE;
}

// The value of a state (element) as a Data of its width; 0 on failure.
Data state_data(State* s, int element, int* ok, const char* builtin, const Call& c)
{
    *ok = 0;
    // Callers must test *ok before using the result: a failure returns a default Data, which by
    // itself does not show that anything went wrong.
    int width = state_value_width(s);
    if (arrayed_kind(s->type()) && element < 0) {
        sim_error_obj(c.node, "\"%s\" function requires an element of arrayed state, \"%s\".\n", builtin,
                      s->name());
        return Data();
    }
    Data d(width);
    // sync_read runs before the state's value is looked at, both on the external path and in the
    // cases below.
    s->sync_read();
    // A state with an external value is read through it alone, and the switch on the type is
    // skipped. At most two words are copied, and fewer when the Data is shorter.
    if (External_value* x = external_value(s)) {
        // Its one or two words, read once.
        uint32_t w[2] = {0, 0};
        if (!x->read_words(element, w))
            return Data();
        uint32_t* dst = d.raw_words();
        for (int i = 0; i < d.word_count() && i < 2; ++i)
            dst[i] = w[i];
        d.mask_to_width();
        *ok = 1;
        return d;
    }
    switch (s->type()) {
    case REGISTER:
    case SIGNAL:
    case VERILOG_SIGNAL:
        // The one-word kinds: the word goes in as an int and is then masked to the width of the
        // state.
        d = static_cast<int>(*s->word_ptr());
        d.mask_to_width();
        break;
    case USER_DEFINED_VARIABLE: d = s->object() ? s->object_as<Variable>()->value : 0; break;
    case WIDE_SIGNAL:
        if (!s->object_ptr())
            return Data();
        d = *static_cast<const Data*>(s->object_ptr());
        break;
    case ARRAY:
    case MEMORY:
    case CONTROL_STORE: {
        Array* a = s->object_as<Array>();
        int status = 0;
        Data r = a ? a->read(element, &status) : Data();
        // The array reports a failed read through status, so a missing array and a failed read end
        // the same way.
        if (!a || !status)
            return Data();
        d = r;
        break;
    }
    case VERILOG_WIDE_SIGNAL:
    case LONGWORD_ARRAY:
    case VERILOG_ARRAY:
    case VERILOG_WIDE_SIGNAL_ARRAY: {
        std::basic_string<uint32_t> w;
        // A plain VERILOG_WIDE_SIGNAL may come here with a negative element and is read at index
        // 0; the arrayed kinds were refused above without an index.
        if (read_state_words(s, element < 0 ? 0 : element, &w) <= 0)
            return Data();
        uint32_t* dst = d.raw_words();
        for (int i = 0; i < d.word_count() && i < static_cast<int>(w.size()); ++i)
            dst[i] = w[static_cast<size_t>(i)];
        d.mask_to_width();
        break;
    }
    default:
        sim_error_obj(c.node, "\"%s\" function cannot be applied to, \"%s\".\n", builtin, s->name());
        return Data();
    }
    *ok = 1;
    return d;
}

int field_range(Call& c, const char* builtin, State* s, int32_t* msb, int32_t* lsb)
{
    // The bounds may come in either order. They are swapped for the caller too, since both are
    // passed by pointer.
    if (*msb < *lsb)
        std::swap(*msb, *lsb);
    // Computed in 64 bits, because the difference of two int32_t values can overflow: 2147483647 -
    // (-1) does not fit in 32 bits.
    if (static_cast<int64_t>(*msb) - *lsb + 1 > 32)
        return sim_error_obj(c.node, "Specified field range in \"%s\" function must be <= %d bits.\n",
                             builtin, 32);
    int width = state_value_width(s);
    // For a 16-bit state <15:0> passes and <16:9> is refused.
    if (*msb >= width || *lsb < 0)
        return sim_error_obj(c.node, "Specified field range, <%d:%d>, is not inside %s<%d:%d>.\n", *msb, *lsb,
                             s->name(), width - 1, 0);
    return 1;
}

int b_field(Call& c, Variable** slot)
{
    if (c.count > 3)
        return sim_error_obj(at_arg(c, 4), "Too many arguments found in \"field\" function call.\n");
    if (!any_args(c, "field"))
        return B_FAIL;
    State* s = nullptr;
    int element = -1;
    // The state is resolved before the test for too few arguments, so a bad first argument is
    // reported first.
    if (!state_arg(c, &s, &element))
        return B_FAIL;
    if (c.count < 3)
        return sim_error_obj(c.node, "Too few arguments found in \"field\" function call.\n");
    int32_t msb = 0, lsb = 0;
    if (!read_arg(c, 2, &msb) || !read_arg(c, 3, &lsb))
        return B_FAIL;
    if (!field_range(c, "field", s, &msb, &lsb))
        return B_FAIL;
    int ok = 0;
    Data d = state_data(s, element, &ok, "field", c);
    if (!ok)
        return B_FAIL;
    unsigned u = 0;
    d.extract_field_uint(msb, lsb, &u);
    // The field comes back as a signed 32-bit value, so a 32-bit field of all ones reads as -1.
    set_int(slot, static_cast<int32_t>(u));
    return B_INT;
}

// Replaces bits msb to lsb of a state and keeps the others, by reading the value, inserting the
// field and storing the result. The script passes state, value, msb and lsb, and gets 1 on
// success.
int b_field_insert(Call& c, Variable** slot)
{
    if (!any_args(c, "field_insert"))
        return B_FAIL;
    if (!at_most(c, 4, "field_insert"))
        return B_FAIL;
    State* s = nullptr;
    int element = -1;
    if (!state_arg(c, &s, &element))
        return B_FAIL;
    int32_t vals[3] = {0, 0, 0};
    // A missing argument is noticed only when its turn comes, after those before it were
    // evaluated.
    for (int i = 2; i <= 4; ++i) {
        if (c.count < i)
            return sim_error_obj(c.node, "Too few arguments found in \"field_insert\" function "
                                         "call.\n");
        if (!read_arg(c, i, &vals[i - 2]))
            return B_FAIL;
    }
    int32_t value = vals[0], msb = vals[1], lsb = vals[2];
    if (!field_range(c, "field_insert", s, &msb, &lsb))
        return B_FAIL;
    if (External_value* x = external_value(s)) {
        if (x->element_count() > 0 && element < 0)
            return sim_error_obj(c.node, "\"%s\" function requires an element of arrayed state, \"%s\".\n",
                                 "field_insert", s->name());
        // A field that covers a whole one-word entry needs no read first.
        uint32_t w[2] = {0, 0};
        const int width = state_value_width(s);
        if (!(width <= 32 && msb - lsb + 1 == 32)) {
            int got = 0;
            Data old = state_data(s, element, &got, "field_insert", c);
            if (!got || !old.insert_field(value, msb, lsb))
                return B_FAIL;
            for (int i = 0; i < old.word_count() && i < 2; ++i)
                w[i] = old.raw_words()[i];
        } else {
            w[0] = static_cast<uint32_t>(value);
        }
        if (!x->write_words(element, w))
            return B_FAIL;
        set_int(slot, 1);
        return B_INT;
    }
    int got = 0;
    Data d = state_data(s, element, &got, "field_insert", c);
    if (!got)
        return B_FAIL;
    if (!d.insert_field(value, msb, lsb))
        return B_FAIL;
    const uint32_t* w = d.raw_words();
    int ok = 1;
    // Both calls come before the storage is changed, whichever case below does the writing.
    s->sync_write();
    note_state_write();
    switch (s->type()) {
    case REGISTER:
    case SIGNAL:
    case VERILOG_SIGNAL: *s->word_ptr() = w[0]; break;
    case USER_DEFINED_VARIABLE: s->object_as<Variable>()->value = static_cast<int32_t>(w[0]); break;
    // The field goes straight into the signal's own Data; d served only to check that reading and
    // inserting work.
    case WIDE_SIGNAL: ok = static_cast<Data*>(s->object_ptr())->insert_field(value, msb, lsb); break;
    case ARRAY:
    case MEMORY:
    case CONTROL_STORE: ok = s->object_as<Array>()->write(element, d); break;
    default: {
        // The buffer is sized by the state, not by d, and stays zero where d has fewer words.
        std::basic_string<uint32_t> words(static_cast<size_t>(state_value_words(s)), 0u);
        for (size_t i = 0; i < words.size() && static_cast<int>(i) < d.word_count(); ++i)
            words[i] = w[i];
        ok = s->write(words.data(), element < 0 ? 0 : element);
        break;
    }
    }
    if (!ok)
        return B_FAIL;
    set_int(slot, 1);
    return B_INT;
}

int b_validate(Call& c, Variable**)
{
    if (c.count > 2)
        return sim_error_obj(at_arg(c, 3), "Too many arguments found in "
                                           "\"validate_transplanted_array_entry\" function call.\n");
    if (!any_args(c, "validate_transplanted_array_entry"))
        return B_FAIL;
    State* s = nullptr;
    int element = -1;
    if (!state_arg(c, &s, &element))
        return B_FAIL;
    if (s->type() == ARRAY || s->type() == MEMORY || s->type() == CONTROL_STORE)
        return B_NONE;
    return sim_error("Wrong type of state passed to validate_transplanted_array_entry().\n");
}

// The printer takes C strings: a zero character (a %c of 0) is left out
// rather than ending the text there.
std::string printable(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    return text;
}

int b_printf(Call& c, Variable**)
{
    std::string text;
    if (!format_script_text("printf", c.node, 1, &text))
        return B_FAIL;
    sim_print_strings(printable(text).c_str());
    return B_NONE;
}

int b_fprintf(Call& c, Variable**)
{
    if (!any_args(c, "fprintf"))
        return B_FAIL;
    std::string file;
    if (!required_text(c, 1, &file, false, at_arg(c, 1),
                       "File name argument of \"fprintf\" must be a text string.\n"))
        return B_FAIL;
    std::string text;
    // The text is formatted before the file is looked up, so a bad format does not open a file.
    if (!format_script_text("fprintf", c.node, 2, &text))
        return B_FAIL;
    // A file that is already open as a log is used as it is; only otherwise is it opened, as user
    // output.
    Log_file* log = find_log_file(file.c_str());
    if (!log)
        log = open_log_file(file.c_str(), LOG_USER_OUTPUT);
    if (!log)
        return sim_error_obj(at_arg(c, 1), "File, \"%s\", could not be opened for \"fprintf\".\n",
                             file.c_str());
    // Written by length, so zero characters from "%c" reach the file, whereas printf leaves them
    // out.
    log->write(text.c_str(), text.size());
    return B_NONE;
}

int b_rec_error(Call& c, Variable**)
{
    std::string text;
    if (!format_script_text("rec_error", c.node, 1, &text))
        return B_FAIL;
    // The finished text goes in as an argument, so percent signs in it are not formatted again.
    // The error is only reported: the script call itself succeeds without a value.
    sim_error("%s", printable(text).c_str());
    return B_NONE;
}

int b_uaddr(Call& c, Variable** slot)
{
    if (c.count != 2)
        return sim_error_obj(c.node, "Expected 2 arguments for \"uaddr()\" function call.\n");
    std::string store;
    bool is_name = false;
    // The store must be given as an unbound name and the label as a text constant; neither form is
    // accepted in the other's place.
    if (!name_arg(c, 1, &store, &is_name))
        return B_FAIL;
    if (!is_name)
        return sim_error_obj(at_arg(c, 1), "Expected first argument of \"uaddr\" to be a control "
                                           "store state name.\n");
    State* s = state_named(store);
    if (!s || s->type() != CONTROL_STORE || !s->object())
        return sim_error_obj(at_arg(c, 1), "First argument of \"uaddr\" was not a valid control "
                                           "store state name.\n");
    std::string label;
    if (!required_text(c, 2, &label, true, at_arg(c, 2),
                       "Expected second argument of \"uaddr\" to be a microcode label name.\n"))
        return B_FAIL;
    // The type test above is what allows the object to be taken as a Ucode.
    Ucode* u = s->object_as<Ucode>();
    const Ucode::Label* l = u->find_label(label.c_str());
    if (!l)
        return sim_error_obj(at_arg(c, 2), "Label, \"%s\", does not exist in %s.\n", label.c_str(),
                             u->list_file() ? u->list_file() : "##un-named##");
    set_int(slot, l->address);
    return B_INT;
}

int b_srand(Call& c, Variable** slot)
{
    int32_t seed = 0;
    if (!one_arg(c, "srand") || !read_arg(c, 1, &seed))
        return B_FAIL;
    // srand, rand and seed choose the generator in the same order, the dialect's before the
    // scheduler's, so a seed set here applies to the numbers that rand draws. With neither present
    // the seed is dropped and the result is still 1.
    if (Script_random* r = script_dialect().random)
        r->srand(static_cast<uint32_t>(seed));
    else if (sched)
        sched->srand(static_cast<uint32_t>(seed));
    set_int(slot, 1);
    return B_INT;
}

int b_rand(Call& c, Variable** slot)
{
    if (c.count > 2)
        return sim_error_obj(at_arg(c, 3), "Too many arguments found in \"rand\" function call.\n");
    int32_t a = 0, b = 0;
    if ((c.count >= 1 && !read_arg(c, 1, &a)) || (c.count >= 2 && !read_arg(c, 2, &b)))
        return B_FAIL;
    if (Script_random* r = script_dialect().random) {
        // draw also gets the argument count, so it can tell a missing bound from one given as 0;
        // random_range below sees 0 for both.
        set_int(slot, r->draw(c.count, a, b));
        return B_INT;
    }
    if (!sched)
        return sim_error_obj(c.node, "No simulator exists for \"rand\".\n");
    set_int(slot, sched->random_range(a, b));
    return B_INT;
}

int b_seed(Call& c, Variable** slot)
{
    if (c.count > 0)
        return sim_error_obj(at_arg(c, 1), "Expected no arguments in \"seed()\" function call.\n");
    // With neither a dialect generator nor a scheduler the result is 0.
    if (Script_random* r = script_dialect().random)
        set_int(slot, static_cast<int32_t>(r->seed()));
    else
        set_int(slot, sched ? static_cast<int32_t>(sched->rand_state) : 0);
    return B_INT;
}

// What alloc_list and alloc_array share: a memory, a structure and a count.
int alloc_common(Call& c, const char* fn, State** mem, Struct_def** st, int32_t* n)
{
    // Argument 1 must name a MEMORY state that has an object, and argument 2 is looked up as a
    // structure. An unknown structure is not reported here: *st is then null while the call can
    // still succeed.
    if (c.count < 3)
        return sim_error_obj(c.node, "Insufficient arguments found in \"%s\" function call.\n", fn);
    std::string name;
    bool is_text = false;
    if (!text_arg(c, 1, &name, false, &is_text))
        return B_FAIL;
    *mem = is_text ? state_named(name) : nullptr;
    if (!*mem || (*mem)->type() != MEMORY || !(*mem)->object())
        return sim_error_obj(at_arg(c, 1), "%s is not a valid array name.\n",
                             is_text ? name.c_str() : expr_op_text(arg_node(c, 1)));
    std::string sname;
    if (!text_arg(c, 2, &sname, false, &is_text))
        return B_FAIL;
    *st = is_text ? find_struct(sname.c_str(), 0) : nullptr;
    return read_arg(c, 3, n);
}

int b_alloc_list(Call& c, Variable** slot)
{
    State* mem = nullptr;
    Struct_def* st = nullptr;
    int32_t n = 0;
    if (!at_most(c, 5, "alloc_list") || !alloc_common(c, "alloc_list", &mem, &st, &n))
        return B_FAIL;
    std::string fwd, bwd;
    bool has_f = false, has_b = false;
    // Arguments 4 and 5 are optional. One that is missing or is not a text is passed to alloc_list
    // as null, not as an empty string.
    if (c.count >= 4 && !text_arg(c, 4, &fwd, false, &has_f))
        return B_FAIL;
    if (c.count >= 5 && !text_arg(c, 5, &bwd, false, &has_b))
        return B_FAIL;
    if (!st)
        return sim_error_obj(at_arg(c, 2), "Referenced structure is not defined.\n");
    set_int(slot, alloc_list(layout_of(mem), mem, n, has_f ? fwd.c_str() : nullptr,
                             has_b ? bwd.c_str() : nullptr, st));
    return B_INT;
}

int b_alloc_array(Call& c, Variable** slot)
{
    State* mem = nullptr;
    Struct_def* st = nullptr;
    int32_t n = 0;
    if (!at_most(c, 3, "alloc_array") || !alloc_common(c, "alloc_array", &mem, &st, &n))
        return B_FAIL;
    set_int(slot, alloc_array(layout_of(mem), mem, n, st, Struct_member::BASE_STRUCT));
    return B_INT;
}

int b_mcasm(Call& c, Variable** slot)
{
    if (c.count < 1)
        return sim_error_obj(c.node, "Insufficient arguments specified for \"mcasm\" function "
                                     "call.\n");
    std::string src;
    if (!required_text(c, 1, &src, true, at_arg(c, 1),
                       "First argument of \"mcasm\" function call must be a text string.\n"))
        return B_FAIL;
    // 0 and -1 mean that the option is not passed on; a rev of 2 adds "-VER=2".
    int32_t opt = 0, rev = -1;
    if (c.count >= 2 && !read_arg(c, 2, &opt))
        return B_FAIL;
    if ((c.count >= 3 && !read_arg(c, 3, &rev)) || !at_most(c, 3, "mcasm"))
        return B_FAIL;
    // Without an assembler the error is reported but the call succeeds with the value 0, so the
    // script goes on and can test the result.
    if (!console_mcasm_runner) {
        sim_error("The microcode assembler is not built into this simulator yet.\n");
        set_int(slot, 0);
        return B_INT;
    }
    // Laid out like the argument vector of a program: entry 0 is the place of the program name and
    // stays empty.
    std::vector<std::string> argv{""};
    if (!console_definition_file().empty()) {
        argv.push_back("-m");
        argv.push_back(console_definition_file());
    }
    if (!console_phrase_file().empty()) {
        argv.push_back("-p");
        argv.push_back(console_phrase_file());
    }
    if (opt)
        argv.push_back("-O");
    if (rev != -1)
        argv.push_back(sim_format("-VER=%d", rev));
    argv.push_back(src);
    // The pointers are taken only once argv is complete; a later push_back could move the strings
    // and leave the pointers dangling.
    std::vector<char*> ptrs;
    for (auto& a : argv)
        ptrs.push_back(a.data());
    // The null pointer ends the list, as main() has it, and is not part of the count passed to the
    // runner.
    ptrs.push_back(nullptr);
    int r = console_mcasm_runner(static_cast<int>(argv.size()), ptrs.data());
    if (r == 0)
        sim_error("Compile of %s failed.\n", src.c_str());
    set_int(slot, r);
    return B_INT;
}

int b_code_gen(Call& c, Variable** slot)
{
    Code_gen_request r;
    int32_t seed = 0, options = 0;
    if (c.count >= 1 && !read_arg(c, 1, &seed))
        return B_FAIL;
    if (c.count >= 2 && !read_arg(c, 2, &options))
        return B_FAIL;
    if (c.count < 3)
        return sim_error_obj(c.node, "Insufficient arguments found in \"code_gen\" function call.\n");
    if (!required_text(c, 3, &r.char_file, true, at_arg(c, 3),
                       "Third argument of \"code_gen\" function call must be a text string.\n"))
        return B_FAIL;
    if (c.count >= 4 && !required_text(c, 4, &r.base_name, true, at_arg(c, 4),
                                       "4th argument of \"code_gen\" function call must be a text string.\n"))
        return B_FAIL;
    // Used when the script leaves these arguments out. The upper limit is tested last, after up to
    // six arguments were evaluated.
    int32_t number = -1, extra = 0;
    if (c.count >= 5 && !read_arg(c, 5, &number))
        return B_FAIL;
    if ((c.count >= 6 && !read_arg(c, 6, &extra)) || !at_most(c, 6, "code_gen"))
        return B_FAIL;
    r.seed = seed;
    r.mode = options;
    r.file_number = number;
    r.extra = extra;
    // The revision comes from this state when it exists and has a word; otherwise r.revision keeps
    // what the request was created with. sync_read runs before the word is looked at.
    if (State* s = state_named("param.major_stepping"))
        if (s->sync_read(), s->word_ptr())
            r.revision = static_cast<int>(*s->word_ptr());
    if (!console_code_gen_runner) {
        sim_error("The random microcode test generator is not built into this simulator yet.\n");
        set_int(slot, 0);
        return B_INT;
    }
    set_int(slot, console_code_gen_runner(r));
    return B_INT;
}

int b_code_gen_hw_test(Call& c, Variable** slot)
{
    std::string test, name;
    // Both texts are optional and stay empty when left out; one that is given must be a text
    // constant.
    if ((c.count >= 1 && !required_text(c, 1, &test, true, at_arg(c, 1),
                                        "First argument of \"code_gen_hw_test\" function call "
                                        "must be a text string.\n")) ||
        (c.count >= 2 && !required_text(c, 2, &name, true, at_arg(c, 2),
                                        "Second argument of \"code_gen_hw_test\" function call "
                                        "must be a text string.\n")) ||
        !at_most(c, 2, "code_gen_hw_test"))
        return B_FAIL;
    // Only chipsim carries the hardware runner (and the debug client).
    if (!script_device_hooks.run_code_gen_hw_test) {
        sim_error("This build has no random code generation support on hardware.\n");
        set_int(slot, 0);
        return B_INT;
    }
    set_int(slot, script_device_hooks.run_code_gen_hw_test(test.c_str(), name.c_str()));
    return B_INT;
}

int no_arg_value(Call& c, Variable** slot, int32_t v)
{
    if (c.count > 0)
        return B_FAIL;  // silently, as the language has it
    set_int(slot, v);
    return B_INT;
}

int b_uninitialized(Call& c, Variable** slot)
{
    // A dialect may answer in its own way. Otherwise a missing scheduler counts as uninitialized
    // and gives 1.
    if (script_dialect().uninitialized)
        return no_arg_value(c, slot, script_dialect().uninitialized());
    return no_arg_value(c, slot, sched && sched->model_initialized ? 0 : 1);
}
int b_v_model(Call& c, Variable** slot)
{
    return no_arg_value(c, slot, 0);
}
int b_core_active(Call& c, Variable** slot)
{
    return no_arg_value(c, slot, 1);
}
int b_gui(Call& c, Variable** slot)
{
    if (script_dialect().gui)
        return no_arg_value(c, slot, script_dialect().gui());
    // Here a missing scheduler gives 0, unlike in b_uninitialized.
    return no_arg_value(c, slot, sched && sched->gui_mode ? 1 : 0);
}

// An array argument: an unbound name or a state reference.
State* array_state_arg(Call& c, int i, const char* expected)
{
    // There are three outcomes: null after a failure, a usable state, or the pointer value 1 for a
    // name with no state behind it. Callers must compare with 1 before they follow the pointer,
    // and then give their own message.
    Variable* v = nullptr;
    if (!eval_arg(c, i, &v))
        return nullptr;
    State* s = nullptr;
    if (v && v->kind == Variable_kind::STATE_REF)
        s = v->bound_state;
    else if (v && v->kind == Variable_kind::NAME)
        s = state_named(v->name_text);
    else
        sim_error_obj(at_arg(c, i), "%s", expected);
    bool ok = v && (v->kind == Variable_kind::STATE_REF || v->kind == Variable_kind::NAME);
    release_value(&v);
    if (ok && !s)
        s = reinterpret_cast<State*>(1);  // named, but no such state
    return s;
}

int b_sdram_bank_transpose(Call& c, Variable** slot)
{
    if (c.count > 3)
        return sim_error_obj(at_arg(c, 4), "Only 3 arguments expected in \"sdram_bank_transpose\" "
                                           "function call.\n");
    if (c.count < 3)
        return sim_error_obj(c.node, "Expected 3 arguments for \"sdram_bank_transpose()\" function "
                                     "call.\n");
    int32_t virt = 0, phys = 0;
    // In the script, phys is argument 2 and virt argument 3. Both are read before the state
    // argument is evaluated.
    if (!read_arg(c, 3, &virt) || !read_arg(c, 2, &phys))
        return B_FAIL;
    State* s = array_state_arg(c, 1,
                               "Expected argument of \"sdram_bank_transpose()\" to be an "
                               "array state name.\n");
    if (!s)
        return B_FAIL;
    // The test for the pointer value 1 must stay first: the || stops there before the pointer is
    // followed. A memory is accepted only with "sdram" in its name.
    if (s == reinterpret_cast<State*>(1) || s->type() != MEMORY || !std::strstr(s->name(), "sdram") ||
        !s->object())
        return sim_error_obj(at_arg(c, 1), "First argument of \"sdram_bank_transpose()\" was not a "
                                           "valid sdram memory state name.\n");
    set_transpose_bits(s->object_as<Memory>(), static_cast<uint32_t>(phys), static_cast<uint32_t>(virt));
    set_int(slot, 1);
    return B_INT;
}

// The one text constant system and env_var take.
int one_string_arg(Call& c, const char* fn, std::string* text)
{
    Variable* v = nullptr;
    if (!one_arg(c, fn) || !eval_arg(c, 1, &v))
        return 0;
    // Only a text constant counts here; the name of a named value is not taken, unlike in cmd.
    bool is_text = v && v->kind == Variable_kind::STRING && value_text(v, text);
    if (!is_text)
        sim_error("Argument in \"%s\" function, %s, was not a string argument.\n", fn,
                  v ? v->shown_name() : "(unnamed)");
    release_value(&v);
    return is_text ? 1 : 0;
}

int b_system(Call& c, Variable** slot)
{
    std::string text;
    if (!one_string_arg(c, "system", &text))
        return B_FAIL;
    // Flushed so that text already printed through stdout comes out before the output of the
    // command.
    std::fflush(stdout);
    int r = std::system(text.c_str());
    // The command's own exit status, as the command interpreter gives it.
    int status = (r != -1 && WIFEXITED(r)) ? WEXITSTATUS(r) : -1;
    set_int(slot, status);
    return B_INT;
}

int b_env_var(Call& c, Variable** slot)
{
    std::string text;
    if (!one_string_arg(c, "env_var", &text))
        return B_FAIL;
    // Tells only whether the variable is set, not its value; one set to an empty text still gives
    // 1.
    set_int(slot, std::getenv(text.c_str()) ? 1 : 0);
    return B_INT;
}

int b_state_type(Call& c, Variable** slot)
{
    Variable* v = nullptr;
    if (!one_arg(c, "state_type") || !eval_arg(c, 1, &v))
        return B_FAIL;
    if (!v || v->kind == Variable_kind::VOID || v->kind == Variable_kind::NONE) {
        sim_error("Argument in \"state_type\" function, %s, was not a string argument or simple "
                  "name expression.\n",
                  v ? v->shown_name() : "(unnamed)");
        release_value(&v);
        return B_FAIL;
    }
    std::string name;
    // The first source that applies gives the name: the element's memory, then the bound state,
    // then the value's own name. It is copied before the variable is released.
    if (v->kind == Variable_kind::ELEMENT && v->memory)
        name = v->memory->name();
    else if (v->bound_state)
        name = v->bound_state->name();
    else if (v->named)
        name = v->name();
    release_value(&v);
    State* s = name.empty() ? nullptr : state_named(name);
    int32_t kind = s ? static_cast<int32_t>(s->type()) : -1;
    // A dialect may number the kinds its own way; its number replaces the type before the shift
    // below.
    if (s && script_dialect().state_kind)
        kind = script_dialect().state_kind(s);
    // Shifted by one so that 0 is left for "no such state": -1 + 1.
    set_int(slot, kind + 1);
    return B_INT;
}

int b_valid_elements(Call& c, Variable** slot)
{
    if (!one_arg(c, "valid_elements"))
        return B_FAIL;
    State* s = array_state_arg(c, 1,
                               "Expected argument of \"valid_elements()\" to be an array "
                               "state name.\n");
    if (!s)
        return B_FAIL;
    // The pointer value 1 from array_state_arg is tested before the pointer is followed.
    if (s == reinterpret_cast<State*>(1) || !s->is_arrayed() || !s->object())
        return sim_error_obj(at_arg(c, 1), "First argument of \"valid_elements()\" was not a valid "
                                           "array state name.\n");
    int32_t n;
    switch (s->type()) {
    case ARRAY:
    case MEMORY:
    case CONTROL_STORE:
    case CAM: n = s->object_as<Array>()->valid_count(); break;
    default:
        n = s->object()->size();  // word arrays hold no invalid entries
        break;
    }
    set_int(slot, n);
    return B_INT;
}

int b_is_valid_state(Call& c, Variable** slot)
{
    if (!any_args(c, "is_valid_state"))
        return B_FAIL;
    std::string name;
    if (!required_text(c, 1, &name, true, c.node,
                       "State name must be a string in \"is_valid_state\" function call.\n"))
        return B_FAIL;
    // The name table decides, and the kind of object found is not tested, so the answer is not
    // limited to states.
    set_int(slot, find_name(name.c_str()) ? 1 : 0);
    return B_INT;
}

int pcit_missing(Variable** slot)
{
    // As in mcasm, this gives a report and the value 0 rather than a failed call, so the script
    // goes on.
    sim_error("The PCI bus transactor is not available in this build yet.\n");
    set_int(slot, 0);
    return B_INT;
}

int b_pcit_init(Call& c, Variable** slot)
{
    if (c.count > 1)
        return sim_error_obj(at_arg(c, 2), "Expected 1 argument for \"pcit_init()\" function "
                                           "call.\n");
    if (c.count < 1)
        return sim_error("Expected 1 argument for \"pcit_init()\" function call.\n");
    int32_t n = 0;
    if (!read_arg(c, 1, &n))
        return B_FAIL;
    // The argument is checked first, so a bad call is reported even without a transactor.
    if (!pcit_transactor_present())
        return pcit_missing(slot);
    set_int(slot, pcit_init_masters(n));
    return B_INT;
}

int b_amba_add_req(Call& c, Variable** slot)
{
    if (!any_args(c, "amba_add_req"))
        return B_FAIL;
    std::string chip;
    if (!required_text(c, 1, &chip, true, c.node,
                       "Chip name must be a string in \"amba_add_req\" function call.\n"))
        return B_FAIL;
    if (!script_device_hooks.chip_exists || !script_device_hooks.amba_add_req) {
        sim_error("The AMBA bus-master queue is not available in this build yet.\n");
        set_int(slot, 0);
        return B_INT;
    }
    if (!script_device_hooks.chip_exists(chip.c_str()))
        return sim_error_obj(c.node, "Chip name is invalid in \"amba_add_req\" function call.\n");
    // Thirteen values: five fields of the request and up to eight data words, as many as the
    // largest burst takes. The chip name is not among them, hence the count - 1; arguments beyond
    // them are not evaluated.
    int32_t held[13] = {};
    int given = c.count - 1 < 13 ? c.count - 1 : 13;
    for (int i = 0; i < given; ++i)
        if (!held_arg(c, i + 2, &held[i]))
            return B_FAIL;
    if (given < 5)
        return sim_error_obj(c.node, "Insufficient arguments found in \"amba_add_req\" function "
                                     "call.\n");
    Amba_request r;
    r.write = held[0];
    r.address = held[1];
    r.size = held[2];
    r.burst = held[3];
    r.blank_cycles = held[4];
    int data = given - 5;
    for (int i = 0; i < data; ++i)
        r.data[i] = held[5 + i];
    if (r.write != 0 && r.write != 1)
        return sim_error_obj(c.node, "WRITE parameter in \"amba_add_req\" function call must be 0 "
                                     "or 1.\n");
    if (r.size != 1 && r.size != 2 && r.size != 4)
        return sim_error_obj(c.node, "SIZE parameter in \"amba_add_req\" function call must be 1, "
                                     "2, or 4.\n");
    if (r.burst < 1 || r.burst > 8)
        return sim_error_obj(c.node, "BURST_SIZE parameter in \"amba_add_req\" function call must "
                                     "be between 1 and 8.\n");
    // A write needs at least as many data words as its burst, so a burst of 4 with 3 words is
    // refused. Too many words, or data on a read, only bring the warning below and the request is
    // still made.
    if (r.write && data < r.burst)
        return sim_error_obj(c.node, "insufficient DATA parameters in \"amba_add_req\" function "
                                     "call.\n");
    if ((r.write && data > r.burst) || (!r.write && data > 0))
        sim_warning("extraneous DATA parameters in \"amba_add_req\" function call.\n");
    set_int(slot, script_device_hooks.amba_add_req(chip.c_str(), 1, &r, 0));
    return B_INT;
}

// The n held values the pcit built-ins start with, the first a slave number.
int slave_args(Call& c, const char* fn, int n, int32_t* a)
{
    // The array a must have room for n values. The slave number is tested only after the n
    // arguments were evaluated, so on success callers can rely on a[0] being 1 or 2.
    if (c.count < n)
        return sim_error_obj(c.node, "Insufficient arguments found in \"%s\" function call.\n", fn);
    for (int i = 0; i < n; ++i)
        if (!held_arg(c, i + 1, &a[i]))
            return 0;
    if (a[0] < 1 || a[0] > 2)
        return sim_error_obj(c.node, "Slave number must be between 1 and 2: %d.\n", a[0]);
    return 1;
}

int b_pcit_add_req(Call& c, Variable** slot)
{
    int32_t a[6];
    if (!slave_args(c, "pcit_add_req", 6, a))
        return B_FAIL;
    // The script passes slave, command, address, byte enables, burst and delay in this order, then
    // the data words.
    int32_t slave = a[0], command = a[1], bytes = a[3], burst = a[4], delay = a[5];
    uint32_t address = static_cast<uint32_t>(a[2]);
    static const int commands[] = {2, 3, 6, 7, 10, 11, 12, 14, 15};
    if (std::find(std::begin(commands), std::end(commands), command) == std::end(commands))
        return sim_error_obj(c.node, "CMD parameter in \"pcit_add_req\" must be 2, 3, 6, 7, 10-12, "
                                     "14, or 15.\n");
    if (bytes < 0 || bytes > 15)
        return sim_error_obj(c.node, "BYTE parameter in \"pcit_add_req\" function call must be "
                                     "0..15\n");
    // A negative burst has no data phases to build.
    if (burst <= 0)
        return sim_error_obj(c.node, "BURST_SIZE parameter in \"pcit_add_req\" function call must "
                                     "be >0\n");
    // Six fixed arguments and at most one data word per phase: a burst of 2 allows up to 8
    // arguments.
    if (c.count > burst + 6)
        return sim_error_obj(c.node, "Too many parameters in \"pcit_add_req\" function call.\n");
    const Script_device_hooks& h = script_device_hooks;
    // The four entries are tested together before the first call, so no request is begun with an
    // entry missing for a later step.
    if (!h.pcit_m_command || !h.pcit_m_set_data || !h.pcit_m_set_byte_enables || !h.pcit_m_validate)
        return pcit_missing(slot);
    h.pcit_m_command(0, slave, 0, address, command, 0, 0, burst, delay);
    // Phases count from 1. One without a data argument gets only its byte enables, so fewer words
    // than the burst are accepted. pcit_m_validate comes last, once the phases are filled in.
    for (int i = 1; i <= burst; ++i) {
        if (6 + i <= c.count) {
            int32_t d = 0;
            if (!held_arg(c, 6 + i, &d))
                return B_FAIL;
            h.pcit_m_set_data(0, slave, i, static_cast<uint32_t>(d));
        }
        h.pcit_m_set_byte_enables(0, slave, i, bytes);
    }
    h.pcit_m_validate(0, slave);
    set_int(slot, 1);
    return B_INT;
}

int b_pcit_slave_read(Call& c, Variable** slot)
{
    int32_t a[3];
    if (!slave_args(c, "pcit_slave_read", 3, a))
        return B_FAIL;
    if (!script_device_hooks.pcit_m_slave_read)
        return pcit_missing(slot);
    uint32_t w = 0;
    // A nonzero second argument selects command 2, zero selects 6. w is preset to 0, which is the
    // result if the entry does not fill it.
    script_device_hooks.pcit_m_slave_read(0, a[0], a[1] ? 2 : 6, 0, static_cast<uint32_t>(a[2]), &w);
    set_int(slot, static_cast<int32_t>(w));
    return B_INT;
}

int b_pcit_slave_write(Call& c, Variable** slot)
{
    int32_t a[4];
    if (!slave_args(c, "pcit_slave_write", 4, a))
        return B_FAIL;
    // Both entries are needed, because the result is read back after the write.
    if (!script_device_hooks.pcit_m_slave_write || !script_device_hooks.pcit_m_slave_read)
        return pcit_missing(slot);
    int command = a[1] ? 2 : 6;
    script_device_hooks.pcit_m_slave_write(0, a[0], command, 0, static_cast<uint32_t>(a[2]),
                                           static_cast<uint32_t>(a[3]), 0);
    uint32_t w = 0;
    // Reads the same address with the same command, so the script gets what the slave now returns
    // and not simply the value it passed.
    script_device_hooks.pcit_m_slave_read(0, a[0], command, 0, static_cast<uint32_t>(a[2]), &w);
    set_int(slot, static_cast<int32_t>(w));
    return B_INT;
}

int b_pcit_set_slave_addr(Call& c, Variable** slot)
{
    int32_t a[3];
    if (!slave_args(c, "pcit_set_slave_addr", 3, a))
        return B_FAIL;
    if (!script_device_hooks.pcit_m_set_slave_address)
        return pcit_missing(slot);
    uint32_t start = static_cast<uint32_t>(a[1]);
    // The range is given by its first and last address: start 4096 and size 256 end at 4351.
    script_device_hooks.pcit_m_set_slave_address(0, a[0], 0, start, 0,
                                                 start + static_cast<uint32_t>(a[2]) - 1u);
    set_int(slot, 1);
    return B_INT;
}

// Argument 1 of the bus built-ins: an unbound name of a BUS state.
Bus* bus_arg(Call& c, const char* fn)
{
    std::string name;
    bool is_name = false;
    // Three mistakes get their own messages: an argument that is no name, a name without a state,
    // and a state that is not a bus.
    if (!name_arg(c, 1, &name, &is_name))
        return nullptr;
    if (!is_name) {
        sim_error_obj(at_arg(c, 1), "Invalid Bus name in \"%s\" function call.\n", fn);
        return nullptr;
    }
    State* s = state_named(name);
    if (!s) {
        sim_error_obj(at_arg(c, 1), "Bus \"%s\" not found for \"%s\" function call.\n", name.c_str(), fn);
        return nullptr;
    }
    if (s->type() != BUS || !s->object()) {
        sim_error_obj(at_arg(c, 1), "State \"%s\" is not a Bus in \"%s\" function call.\n", name.c_str(), fn);
        return nullptr;
    }
    return s->object_as<Bus>();
}

int b_set_bus_validity_checks(Call& c, Variable** slot)
{
    if (!any_args(c, "set_bus_validity_checks"))
        return B_FAIL;
    Bus* bus = bus_arg(c, "set_bus_validity_checks");
    if (!bus)
        return B_FAIL;
    int32_t l[4];
    // Missing values are noticed one at a time, but nothing is set on the bus until the four have
    // been evaluated.
    for (int i = 0; i < 4; ++i) {
        if (c.count < i + 2)
            return sim_error_obj(c.node, "Insufficient arguments found in "
                                         "\"set_bus_validity_checks\" function call.\n");
        if (!held_arg(c, i + 2, &l[i]))
            return B_FAIL;
    }
    bus->set_validity_checks(l[0], l[1], l[2], l[3]);
    // Success gives 0 here, not 1 as in add_bus_client, so a script cannot take 0 for a failure.
    set_int(slot, 0);
    return B_INT;
}

int b_add_bus_client(Call& c, Variable** slot)
{
    if (!any_args(c, "add_bus_client"))
        return B_FAIL;
    Bus* bus = bus_arg(c, "add_bus_client");
    if (!bus)
        return B_FAIL;
    if (c.count < 2)
        return sim_error_obj(c.node, "Insufficient arguments found in \"add_bus_client\" function "
                                     "call.\n");
    std::string name;
    bool is_name = false;
    if (!name_arg(c, 2, &name, &is_name))
        return B_FAIL;
    if (!is_name)
        return sim_error_obj(at_arg(c, 2), "Invalid Bus Client name in \"add_bus_client\" function "
                                           "call.\n");
    // The new name must be free in the whole name table, not only among bus clients.
    if (find_name(name.c_str()))
        return sim_error_obj(at_arg(c, 2),
                             "State \"%s\" already exists for \"add_bus_client\" "
                             "function call.\n",
                             name.c_str());
    Bus_client* client = new Bus_client;
    // A client that fails to initialize is deleted here; after a success it is left alive and this
    // function keeps no pointer to it.
    if (!client->init(name.c_str(), bus->name(), 1)) {
        delete client;
        return B_FAIL;
    }
    set_int(slot, 1);
    return B_INT;
}

int b_kludge(Call& c, Variable** slot)
{
    if (c.count < 3)
        return sim_error_obj(c.node, "Not enough arguments found in \"kludge\" function call.\n");
    int32_t x = 0;
    // The three arguments are evaluated, and a failing one fails the call, but their values are
    // not used.
    for (int i = 1; i <= 3; ++i)
        if (!held_arg(c, i, &x))
            return B_FAIL;
    set_int(slot, 0);
    return B_INT;
}

using Builtin = int (*)(Call&, Variable**);

// call_builtin searches these rows by name. A new built-in needs a body of type Builtin and a row
// here, and a dialect that has its own list of built-ins must name it there as well before scripts
// can call it.
const struct {
    const char* name;
    Builtin fn;
} builtins[] = {
    {"cmd", b_cmd},
    {"validate_transplanted_array_entry", b_validate},
    {"printf", b_printf},
    {"fprintf", b_fprintf},
    {"rec_error", b_rec_error},
    {"field", b_field},
    {"field_insert", b_field_insert},
    {"uaddr", b_uaddr},
    {"srand", b_srand},
    {"rand", b_rand},
    {"seed", b_seed},
    {"alloc_list", b_alloc_list},
    {"alloc_array", b_alloc_array},
    {"mcasm", b_mcasm},
    {"code_gen", b_code_gen},
    {"code_gen_hw_test", b_code_gen_hw_test},
    {"uninitialized", b_uninitialized},
    {"sdram_bank_transpose", b_sdram_bank_transpose},
    {"system", b_system},
    {"env_var", b_env_var},
    {"state_type", b_state_type},
    {"valid_elements", b_valid_elements},
    {"v_model", b_v_model},
    {"core_active", b_core_active},
    {"gui", b_gui},
    {"is_valid_state", b_is_valid_state},
    {"pcit_init", b_pcit_init},
    {"amba_add_req", b_amba_add_req},
    {"pcit_add_req", b_pcit_add_req},
    {"pcit_slave_read", b_pcit_slave_read},
    {"pcit_slave_write", b_pcit_slave_write},
    {"pcit_set_slave_addr", b_pcit_set_slave_addr},
    {"set_bus_validity_checks", b_set_bus_validity_checks},
    {"add_bus_client", b_add_bus_client},
    {"kludge", b_kludge},
};

}  // namespace

int call_builtin(Expr_node* call, Variable** slot)
{
    *slot = nullptr;
    Ast_node* name_node = call->parse && call->parse->child_count ? call->parse->child(0) : call->parse;
    std::string name = ast_text(name_node);
    // Functions defined by scripts are tried first, so one with the name of a built-in takes its
    // place.
    if (Function* f = find_function(name.c_str()))
        return f->execute(call, slot);
    const char* const* only = script_dialect().builtins;
    auto exists = [only](const char* n) {
        // A null list means that the dialect has every built-in; otherwise the list ends with a
        // null pointer.
        if (!only)
            return true;
        for (const char* const* o = only; *o; ++o)
            if (!std::strcmp(*o, n))
                return true;
        return false;
    };
    for (const auto& b : builtins) {
        // A built-in that the dialect leaves out is passed over and ends like an unknown name
        // below.
        if (name != b.name || !exists(b.name))
            continue;
        Call c{call, b.name, expr_list_length(call->sub), 1};
        int r = b.fn(c, slot);
        // A failing body may have filled the slot already, so it is released and cleared; the
        // caller need not clean up after a 0.
        if (r == B_FAIL) {
            release_value(slot);
            *slot = nullptr;
            return 0;
        }
        // A null slot with a nonzero status is a call without a value, such as printf. Code that
        // needs a value, like read_arg, reports it when it finds the null.
        if (r == B_NONE) {
            release_value(slot);
            *slot = nullptr;
        }
        return c.status;
    }
    // A reserved name ends here with 0, before the "not defined" message.
    if (!check_reserved_name(name.c_str(), name_node))
        return 0;
    return sim_error_at(ast_pos(name_node), "Function, \"%s\", not defined.\n", name.c_str());
}
