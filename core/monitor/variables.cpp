/*
 * Runs the monitor's commands on core signals. One command line sits in shared state with a read
 * position, and small parse functions each take an item from it and move on. parse_set_line has to
 * load a line before execute_variable_command, which rewinds, picks the command from the first
 * word and leaves the rest to its handler. Examine and deposit read a name pattern with an
 * optional index, look it up in the signal table, then read or write the signal's 32-bit words.
 * From a handler, a negative result means the line was not understood; 0 also covers errors
 * already reported.
 */
#include "core/monitor/variables.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core/core_model.h"
#include "core/monitor/monitor.h"
#include "core/monitor/traces.h"
#include "kernel/messages.h"
#include "kernel/state/state.h"

namespace {

// The command line being parsed: 400 characters with a read position.
constexpr size_t line_size = 400;
// Longest word or pattern taken in one call; characters beyond it stay in the line for the next
// parse.
constexpr size_t word_max = 199;
std::string g_line;
// Stays at or below g_line.size(), which parse_rest relies on when it adds it to the line's start.
size_t g_pos = 0;

void skip_blanks()
{
    while (g_pos < g_line.size() && (g_line[g_pos] == ' ' || g_line[g_pos] == '\t'))
        ++g_pos;
}

// Blanks are consumed even when -1 is returned, so a caller that must leave the line untouched has
// to save the position first.
int copy_while(std::string& out, bool (*accept)(char))
{
    out.clear();
    skip_blanks();
    while (g_pos < g_line.size() && accept(g_line[g_pos]) && out.size() < word_max)
        out += g_line[g_pos++];
    return out.empty() ? -1 : 0;
}

bool identifier_char(char c)
{
    // The cast matters because isalnum has undefined behaviour for negative values other than EOF,
    // and a plain char may be negative.
    return isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool path_char(char c)
{
    return identifier_char(c) || c == '.' || c == '/';
}

// A missing prefix costs just the blanks before it, so another prefix can be tried next. Once
// read, the prefix stays consumed even if no identifier follows. Blanks after it are accepted, as
// in "/ name".
int prefixed_identifier(char prefix, std::string& out)
{
    skip_blanks();
    if (g_pos >= g_line.size() || g_line[g_pos] != prefix)
        return -1;
    ++g_pos;
    return parse_identifier(out);
}

// Callers compare the result with their base, so 'g' (16) ends a hexadecimal number. 99 lies above
// bases 10 and 16, so any other character ends a number too.
int digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 99;
}

Core_model& core()
{
    return *monitor().core;
}

// A negative count marks a scalar; a count of 0 is still an array, one with no valid index.
bool is_array(const Monitor_signal& s)
{
    return s.count >= 0;
}

}  // namespace

// Segments "ab" and "c" give "ab*c". A run of stars was stored as one break, so "a**b" comes back
// as "a*b".
std::string Monitor_pattern::text() const
{
    std::string t;
    for (size_t i = 0; i < segments.size(); ++i) {
        if (i > 0)
            t += '*';
        t += segments[i];
    }
    if (trailing_wildcard)
        t += '*';
    return t;
}

// Keeps at most 399 characters and drops the rest; the line is a copy, so text need not outlive
// the call.
void parse_set_line(const char* text)
{
    g_line.assign(text, strnlen(text, line_size - 1));
    g_pos = 0;
}

void parse_rewind()
{
    g_pos = 0;
}

// The pointer leads into the stored line and is good until parse_set_line next replaces it.
const char* parse_rest()
{
    return g_line.c_str() + g_pos;
}

size_t parse_position()
{
    return g_pos;
}

void parse_set_position(size_t pos)
{
    g_pos = std::min(pos, g_line.size());
}

int parse_identifier(std::string& out)
{
    return copy_while(out, identifier_char);
}

int parse_qualifier(std::string& out)
{
    return prefixed_identifier('/', out);
}

int parse_switch(std::string& out)
{
    return prefixed_identifier('-', out);
}

int parse_path(std::string& out)
{
    return copy_while(out, path_char);
}

// Splits the name at its stars. For "ab*c" the star stores "ab" and the end of the name stores
// "c". For "ab*" trailing_wildcard is still set at the end, so no empty last segment is added. A
// leading star stores an empty first segment.
int parse_pattern(Monitor_pattern& p)
{
    p = Monitor_pattern{};
    skip_blanks();
    std::string seg;
    bool any = false;
    while (g_pos < g_line.size() && p.length < static_cast<int>(word_max)) {
        const char c = g_line[g_pos];
        if (c == '*') {
            while (g_pos < g_line.size() && g_line[g_pos] == '*')
                ++g_pos;
            p.segments.push_back(seg);
            seg.clear();
            p.wildcard = true;
            p.trailing_wildcard = true;
            ++p.length;
            any = true;
        } else if (identifier_char(c)) {
            seg += c;
            ++g_pos;
            ++p.length;
            p.trailing_wildcard = false;
            any = true;
        } else {
            break;
        }
    }
    if (!any)
        return -1;
    if (!p.trailing_wildcard)
        p.segments.push_back(seg);
    return 0;
}

int parse_expect(char c)
{
    skip_blanks();
    if (g_pos >= g_line.size() || g_line[g_pos] != c)
        return -1;
    ++g_pos;
    return 0;
}

// Values from 0x80000000 up are deposited like any other: the value is
// kept apart from the failure result.
int parse_number(int base, uint32_t* value)
{
    skip_blanks();
    size_t p = g_pos;
    // The prefix is skipped only if a hexadecimal digit follows; a bare "0x" reads as 0 and leaves
    // the x in the line.
    if (base == 16 && p + 1 < g_line.size() && g_line[p] == '0' &&
        (g_line[p + 1] == 'x' || g_line[p + 1] == 'X') && p + 2 < g_line.size() &&
        digit_value(g_line[p + 2]) < 16)
        p += 2;
    uint64_t v = 0;
    size_t digits = 0;
    while (p < g_line.size() && digit_value(g_line[p]) < base) {
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit_value(g_line[p]));
        // Testing after each digit stops v long before 64 bits could wrap: 100000000 in base 16 is
        // refused at its ninth digit.
        if (v > 0xFFFFFFFFull)
            return -1;
        ++p;
        ++digits;
    }
    if (digits == 0)
        return -1;
    g_pos = p;
    *value = static_cast<uint32_t>(v);
    return 0;
}

int parse_variable_spec(Monitor_pattern& pattern, int* index)
{
    *index = -1;
    if (parse_pattern(pattern) < 0)
        return -1;
    // parse_expect may skip blanks before it fails, so the saved position puts the line back to
    // just after the name.
    const size_t save = g_pos;
    if (parse_expect('[') < 0) {
        g_pos = save;
        return 0;
    }
    uint32_t v = 0;
    // The limit keeps the later cast to int from turning negative, which would read as no
    // subscript.
    if (parse_number(10, &v) < 0 || v > 0x7FFFFFFF)
        return -1;
    if (parse_expect(']') < 0)
        return -1;
    *index = static_cast<int>(v);
    return 0;
}

// The copy comes from malloc: the caller owns it and releases it with free. Null means the
// allocation failed.
char* monitor_strdup(const char* text)
{
    const size_t n = strlen(text) + 1;
    char* copy = static_cast<char*>(malloc(n));
    if (copy)
        memcpy(copy, text, n);
    return copy;
}

bool monitor_pattern_matches(const Monitor_pattern& p, const char* name)
{
    if (!p.wildcard)
        return p.segments.size() == 1 && p.segments[0] == name;
    const std::string n = name;
    size_t at = 0;
    for (size_t i = 0; i < p.segments.size(); ++i) {
        const std::string& seg = p.segments[i];
        const size_t found = n.find(seg, at);
        if (found == std::string::npos)
            return false;
        // Text before the first star must start the name; a leading star leaves an empty first
        // segment, which sets no such condition.
        if (i == 0 && !seg.empty() && found != 0)
            return false;
        at = found + seg.size();
        const bool last = i + 1 == p.segments.size();
        if (last && !p.trailing_wildcard && at != n.size())
            return false;
    }
    return true;
}

// A negative return has two causes, told apart by result: -1 for a line that does not parse, 0 for
// an unknown name, whose message is printed here. On success result is left as it was.
int first_named_signal(Monitor_pattern& pattern, int* index, int* result)
{
    if (parse_variable_spec(pattern, index) < 0) {
        *result = -1;
        return -1;
    }
    const int e = find_signal(pattern, 0);
    if (e < 0) {
        sim_print_ok("? Can't find variable name.\n");
        *result = 0;
    }
    return e;
}

// Returns the first match at or after first, or -1, so passing the last match plus 1 walks through
// all matches of a wildcard. A plain name takes a binary search, which fails if the table loses
// its strcmp order.
int find_signal(const Monitor_pattern& pattern, int first)
{
    if (first < 0)
        first = 0;
    if (!pattern.wildcard) {
        // The table is in byte order of the names.
        const std::string& name = pattern.segments.empty() ? std::string() : pattern.segments[0];
        const Monitor_signal* begin = monitor_signals + first;
        const Monitor_signal* end = monitor_signals + monitor_signal_count;
        const Monitor_signal* it =
            std::lower_bound(begin, end, name, [](const Monitor_signal& s, const std::string& n) {
                return strcmp(s.name, n.c_str()) < 0;
            });
        if (it != end && name == it->name)
            return static_cast<int>(it - monitor_signals);
        return -1;
    }
    for (int i = first; i < monitor_signal_count; ++i)
        if (monitor_pattern_matches(pattern, monitor_signals[i].name))
            return i;
    return -1;
}

// Returns how many words were filled, or 0 for the kinds with a width check when the signal
// exceeds 64 bits. Values of 33 to 64 bits come low word first. The const_cast only satisfies
// monitor_signal_storage; nothing is written here.
int monitor_read_element(const Core_model& core, int entry, int index, uint32_t words[4])
{
    const Monitor_signal& s = monitor_signals[entry];
    const uint32_t* w = monitor_signal_storage(const_cast<Core_signals&>(core.c), s, index < 0 ? 0 : index);
    switch (s.kind) {
    case 6:
        words[0] = w[0];
        words[1] = w[1];
        return 2;
    case 8:
        words[0] = w[0];
        words[1] = w[1];
        return 2;
    case 9:
        for (int i = 0; i < 4; ++i)
            words[i] = w[i];
        return 4;
    case 2:
    case 4:
    case 11:
    case 12:
    case 14:
        if (s.width > 64)
            return 0;
        words[0] = w[0];
        if (s.width > 32) {
            words[1] = w[1];
            return 2;
        }
        return 1;
    default: words[0] = w[0]; return 1;
    }
}

// Words appear in hexadecimal, then as signed decimals, so 0xFFFFFFFF also shows as -1. Apart from
// kind 6, pairs print high word first: words 5, 1 give "0x1 0x5    1 5".
void monitor_print_element(const Core_model& core, int entry, int index)
{
    const Monitor_signal& s = monitor_signals[entry];
    uint32_t w[4] = {};
    const int n = monitor_read_element(core, entry, index, w);
    auto i = [](uint32_t v) { return static_cast<int>(v); };
    switch (s.kind) {
    case 6: sim_print_ok("a: 0x%X b: 0x%X    a: %d b: %d\n", w[0], w[1], i(w[0]), i(w[1])); return;
    case 8: sim_print_ok("0x%X 0x%X    %d %d\n", w[1], w[0], i(w[1]), i(w[0])); return;
    case 9:
        sim_print_ok("a: 0x%X 0x%X b: 0x%X 0x%X    a: %d %d b: %d %d\n", w[1], w[0], w[3], w[2], i(w[1]),
                     i(w[0]), i(w[3]), i(w[2]));
        return;
    default:
        if (n == 1)
            sim_print_ok("0x%X    %d\n", w[0], i(w[0]));
        else if (n == 2)
            sim_print_ok("0x%X 0x%X    %d %d\n", w[1], w[0], i(w[1]), i(w[0]));
        return;
    }
}

// Numbers are typed high word first but stored low word first, and order maps one to the other.
// For kind 9, typing 1 2 3 4 leaves 2, 1, 4, 3 in w[0] to w[3].
int monitor_deposit_element(Core_model& core, int entry, int index)
{
    const Monitor_signal& s = monitor_signals[entry];
    uint32_t* w = monitor_signal_storage(core.c, s, index < 0 ? 0 : index);
    // Numbers in the order typed and the words they go to.
    int count = 1;
    int order[4] = {0, 0, 0, 0};
    switch (s.kind) {
    case 6:  // a, then b
        count = 2;
        order[0] = 0;
        order[1] = 1;
        break;
    case 8:  // high, then low
        count = 2;
        order[0] = 1;
        order[1] = 0;
        break;
    case 9:  // a high, a low, b high, b low
        count = 4;
        order[0] = 1;
        order[1] = 0;
        order[2] = 3;
        order[3] = 2;
        break;
    case 2:
    case 4:
    case 11:
    case 12:
    case 14:
        if (s.width > 64)
            return -1;
        if (s.width > 32) {
            count = 2;
            order[0] = 1;
            order[1] = 0;
        }
        break;
    default: break;
    }
    uint32_t v[4] = {};
    // All numbers are parsed before the first write, so a bad or missing one leaves the signal
    // unchanged.
    for (int k = 0; k < count; ++k)
        if (parse_number(16, &v[k]) < 0)
            return -1;
    for (int k = 0; k < count; ++k)
        w[order[k]] = v[k];
    // Models that skip work while nothing moves must see the write.
    note_state_write();
    return 0;
}

int examine_command()
{
    Monitor_pattern p;
    int index = -1;
    int result = 0;
    int e = first_named_signal(p, &index, &result);
    if (e < 0)
        return result;
    // A wildcard resumes at the entry after the last match. An index that does not suit one of the
    // matches ends the whole command there, after earlier matches have been printed.
    for (; e >= 0; e = find_signal(p, e + 1)) {
        const Monitor_signal& s = monitor_signals[e];
        if (!is_array(s)) {
            if (index >= 0) {
                sim_print_ok("? Variable is not an array.\n");
                return 0;
            }
            sim_print_ok("%35s:\t", s.name);
            monitor_print_element(core(), e, 0);
        } else if (index >= 0) {
            if (index >= s.count) {
                sim_print_ok("? Array index out of bounds.\n");
                return 0;
            }
            sim_print_ok("%32s[%d]:\t", s.name, index);
            monitor_print_element(core(), e, index);
        } else {
            int n = s.count;
            if (n >= 10) {
                sim_print_ok("WARNING: Big array, just printing first ten elements...\n");
                n = 10;
            }
            for (int k = 0; k < n; ++k) {
                sim_print_ok("%32s[%d]:\t", s.name, k);
                monitor_print_element(core(), e, k);
            }
        }
        if (!p.wildcard)
            break;
    }
    return 0;
}

// The lookup comes before the wildcard check, so a wildcard that matches nothing gets the
// unknown-name message. Subscripts are decimal but values hexadecimal: "de buf[10] = 10" stores 16
// in element 10.
int deposit_command()
{
    Monitor_pattern p;
    int index = -1;
    int result = 0;
    const int e = first_named_signal(p, &index, &result);
    if (e < 0)
        return result;
    if (p.wildcard) {
        sim_print_ok("? Wildcards not allowed in deposit commands.\n");
        return 0;
    }
    const Monitor_signal& s = monitor_signals[e];
    if (is_array(s) && index < 0) {
        sim_print_ok("? Variable is an array.\n");
        return 0;
    }
    if (is_array(s) && index >= s.count) {
        sim_print_ok("? Array index out of bounds.\n");
        return 0;
    }
    if (!is_array(s) && index >= 0) {
        sim_print_ok("? Variable is not an array.\n");
        return 0;
    }
    if (parse_expect('=') < 0)
        return -1;
    return monitor_deposit_element(core(), e, index < 0 ? 0 : index);
}

// Two letters decide, in either case, so "DEP" and "deposit" both give 0. The whole word is
// consumed, which leaves the read position at the command's arguments.
int classify_command()
{
    std::string word;
    if (parse_identifier(word) < 0 || word.size() < 2)
        return -1;
    const char a = static_cast<char>(tolower(static_cast<unsigned char>(word[0])));
    const char b = static_cast<char>(tolower(static_cast<unsigned char>(word[1])));
    if (a == 'd' && b == 'e')
        return 0;
    if (a == 'e' && b == 'x')
        return 1;
    if (a == 't' && b == 'r')
        return 3;
    if (a == 'u' && b == 'n')
        return 4;
    return -1;
}

// Returns -1, printing nothing, when the first word is none of the four commands. A recognised
// command returns 0 even if its arguments made no sense, since the user has then been told.
int execute_variable_command()
{
    parse_rewind();
    const int which = classify_command();
    int r = 0;
    switch (which) {
    case 0: r = deposit_command(); break;
    case 1: r = examine_command(); break;
    case 3: r = trace_command(); break;
    case 4: r = untrace_command(); break;
    default: return -1;
    }
    if (r < 0)
        sim_print_ok("What?\n");
    return 0;
}

// Compares the first word of each element of kinds 3 and 5 with value and returns -1 if any
// differed. Each word is zeroed whether it differed or not, so a second call straight after with
// value 5 reports them all, while one with 0 reports none.
int report_changed_variables(uint32_t value)
{
    int changed = 0;
    for (int e = 0; e < monitor_signal_count; ++e) {
        const Monitor_signal& s = monitor_signals[e];
        if (s.kind != 3 && s.kind != 5)
            continue;
        const int n = is_array(s) ? s.count : 1;
        for (int k = 0; k < n; ++k) {
            uint32_t* w = monitor_signal_storage(core().c, s, k);
            if (*w != value) {
                if (is_array(s))
                    sim_print_ok("variable: %s[%d] = %d\n", s.name, k, static_cast<int>(*w));
                else
                    sim_print_ok("variable: %s = %d\n", s.name, static_cast<int>(*w));
                changed = 1;
            }
            *w = 0;
        }
    }
    return changed ? -1 : 0;
}
