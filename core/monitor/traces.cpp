/*
 * Keeps two lists of traced signals: one is printed as text, the other is recorded to a file
 * through a Trace_writer. Both are filled by trace_add_command, which turns a parsed name into
 * table indexes and element ranges. open_binary_trace sets up the recording in a fixed order: open
 * the writer, read the list, declare the signals in bin_trace_write_header, begin;
 * bin_trace_record_cycle then supplies the values. The ids handed out by the writer are kept in
 * the list's nodes, so list and writer belong together.
 */
#include "core/monitor/traces.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/core_model.h"
#include "core/monitor/monitor.h"
#include "core/monitor/variables.h"
#include "kernel/messages.h"

// ---- the VCD writer ----

Vcd_trace_writer::~Vcd_trace_writer()
{
    // A trace still open is kept, not discarded; after an earlier close this does nothing.
    close(false);
}

int Vcd_trace_writer::open(const char* path, void (*error)(const char* path))
{
    // Written aside and put in place when closed: a trace that fails, or
    // is dropped before it begins, leaves the file that was there.
    if (!out_.open(path)) {
        if (error)
            error(path);
        return 0;
    }
    f_ = out_.file();
    path_ = path;
    return 1;
}

// Returns the signal's index in vars_ as its id, or -1 when no file is open, the header is already
// out, or the width is not 1 to 64.
int Vcd_trace_writer::create_name_and_get_id(const char* name)
{
    if (!f_ || begun_)
        return -1;
    Var v;
    v.name = name;
    // "<n:0>" gives the width and becomes VCD's "[n:0]".
    const char* lt = strrchr(name, '<');
    if (lt) {
        // atoi stops at the colon: "x<31:0>" gives width 32 and the name "x [31:0]", while
        // "x<0:0>" gives width 1 and plain "x".
        v.width = atoi(lt + 1) + 1;
        v.name.assign(name, static_cast<size_t>(lt - name));
        if (v.width > 1)
            v.name += " [" + std::to_string(v.width - 1) + ":0]";
    }
    if (v.width < 1 || v.width > 64)
        return -1;
    // Printable identifier codes, base 94.
    size_t n = vars_.size();
    // The low digit comes first: signal 0 gets "!", 93 gets "~", and 94 gets "!" followed by a
    // double quote.
    do {
        v.code += static_cast<char>('!' + n % 94);
        n /= 94;
    } while (n);
    v.last.assign(static_cast<size_t>((v.width + 31) / 32), 0);
    vars_.push_back(std::move(v));
    return static_cast<int>(vars_.size() - 1);
}

int Vcd_trace_writer::begin()
{
    if (!f_)
        return 0;
    // From here on names are refused, as the declarations must all stand before the first value.
    begun_ = true;
    fprintf(f_, "$timescale 1ns $end\n$scope module core $end\n");
    for (const Var& v : vars_)
        fprintf(f_, "$var wire %d %s %s $end\n", v.width, v.code.c_str(), v.name.c_str());
    fprintf(f_, "$upscope $end\n$enddefinitions $end\n");
    return ferror(f_) ? 0 : 1;
}

void Vcd_trace_writer::start_cycle(uint32_t cycle)
{
    if (begun_)
        fprintf(f_, "#%u\n", cycle);
}

// Writes a value only when it differs from the last one written under this id. Bits above the
// declared width are dropped, and those above the given width count as 0.
void Vcd_trace_writer::write_value(int id, const uint32_t* words, int width)
{
    if (!begun_ || id < 0 || static_cast<size_t>(id) >= vars_.size())
        return;
    Var& v = vars_[static_cast<size_t>(id)];
    width = std::min(width, v.width);
    std::vector<uint32_t> now(v.last.size(), 0);
    for (int b = 0; b < width; ++b)
        if ((words[b / 32] >> (b % 32)) & 1)
            now[static_cast<size_t>(b / 32)] |= 1u << (b % 32);
    // The written flag lets the first value through even when it is 0, which last already holds
    // from the start.
    if (v.written && now == v.last)
        return;
    v.written = true;
    v.last = now;
    if (v.width == 1) {
        fprintf(f_, "%c%s\n", (now[0] & 1) ? '1' : '0', v.code.c_str());
        return;
    }
    // Leading zeros are left out but bit 0 is not: 5 in 8 bits becomes "b101", and 0 becomes "b0".
    std::string bits = "b";
    bool leading = true;
    for (int b = v.width - 1; b >= 0; --b) {
        const bool one = (now[static_cast<size_t>(b / 32)] >> (b % 32)) & 1;
        if (one)
            leading = false;
        if (!leading || b == 0)
            bits += one ? '1' : '0';
    }
    fprintf(f_, "%s %s\n", bits.c_str(), v.code.c_str());
}

void Vcd_trace_writer::close(bool remove_file)
{
    if (!f_)
        return;
    // Cleared first, so that a further close, such as the destructor's, returns at once.
    f_ = nullptr;
    if (remove_file)
        out_.discard();
    else if (!out_.commit()) {
        sim_error("Could not write trace file, \"%s\"; the file of that name is left as it was.\n",
                  path_.c_str());
        ++monitor().output_errors;
    }
    vars_.clear();
    begun_ = false;
}

// ---- the lists ----

namespace {

// Each list is sorted by table index, with one node per signal.
Trace_list g_variable;
Trace_list g_binary;
// Set once the whole list has been read, and null again after a failed start or a close.
std::unique_ptr<Trace_writer> g_writer;

std::unique_ptr<Trace_writer> make_vcd_writer()
{
    return std::make_unique<Vcd_trace_writer>();
}

std::unique_ptr<Trace_writer> (*g_factory)() = make_vcd_writer;

Core_model& core()
{
    return *monitor().core;
}

// A part of a traced value: its name suffix, bits and word.
struct Part {
    const char* suffix;
    int bits;  // the width of the part, also its bit range
    int word;  // the read accessor's word
};

// The parts of a kind, or -1 for a kind that has none (implementation
// error) and -2 for a width that does not fit the kind.
int parts_of(int kind, int width, Part parts[4])
{
    switch (kind) {
    case 2:
    case 7:
    case 11:
    case 14:
        if (width <= 0)
            return -2;
        parts[0] = {"", width, 0};
        return 1;
    case 3:
    case 5:
    case 15: parts[0] = {"", 32, 0}; return 1;
    case 4:
    case 8:
    case 12:
        if (width < 33 || width > 64)
            return -2;
        // A width of 40 gives .low with 32 bits from word 0 and .high with 8 bits from word 1.
        parts[0] = {".low", 32, 0};
        parts[1] = {".high", width - 32, 1};
        return 2;
    case 6:
        if (width <= 0)
            return -2;
        parts[0] = {".a", width, 0};
        parts[1] = {".b", 32, 1};
        return 2;
    case 9:
        if (width < 33 || width > 64)
            return -2;
        parts[0] = {".a.low", 32, 0};
        parts[1] = {".a.high", width - 32, 1};
        parts[2] = {".b.low", 32, 2};
        parts[3] = {".b.high", 32, 3};
        return 4;
    case 0:
    case 1:
    case 10:
    case 13: parts[0] = {"", 1, 0}; return 1;
    default: return -1;
    }
}

// Element 3 of x with a .low part of 32 bits becomes "x3.low<31:0>", the form
// create_name_and_get_id takes apart. A negative index, for a scalar, adds no number.
std::string part_name(const char* signal, int index, const Part& p)
{
    std::string n = signal;
    if (index >= 0)
        n += std::to_string(index);
    n += p.suffix;
    n += "<" + std::to_string(p.bits - 1) + ":0>";
    return n;
}

void writer_open_error(const char* path)
{
    sim_print_ok("? Error on opening binary trace output file: %s.\n", path);
}

void free_binary()
{
    g_binary.clear();
}

// Reads one line of at most 400 characters; false at the end.
bool read_spec_line(FILE* in, std::string& line)
{
    char buf[401];
    if (!fgets(buf, sizeof buf, in))
        return false;
    line = buf;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return true;
}

}  // namespace

Trace_list& variable_trace_list()
{
    return g_variable;
}

Trace_list& binary_trace_list()
{
    return g_binary;
}

void set_trace_writer_factory(std::unique_ptr<Trace_writer> (*factory)())
{
    // Null brings back the VCD writer; the choice counts from the next open_binary_trace.
    g_factory = factory ? factory : make_vcd_writer;
}

// Keeps signals in table order and a node's ranges sorted, apart and not touching, which the
// search and the merge below depend on. A negative first means a scalar, which has no ranges;
// adding it twice changes nothing.
int trace_list_add_range(Trace_list& list, int signal, int first, int last)
{
    try {
        auto it = list.begin();
        while (it != list.end() && it->signal < signal)
            ++it;
        if (it == list.end() || it->signal != signal) {
            Trace_node n;
            n.signal = signal;
            n.scalar = first < 0;
            if (!n.scalar)
                n.ranges.push_back({first, last, {}});
            list.insert(it, std::move(n));
            return 0;
        }
        Trace_node& node = *it;
        if (node.scalar)
            return 0;
        auto r = node.ranges.begin();
        // Skip the ranges wholly before the new one (not touching it).
        while (r != node.ranges.end() && r->last + 1 < first)
            ++r;
        if (r == node.ranges.end() || last + 1 < r->first) {
            node.ranges.insert(r, {first, last, {}});
            return 0;
        }
        // r overlaps or touches: extend it, then swallow what follows.
        r->first = std::min(r->first, first);
        r->last = std::max(r->last, last);
        auto next = std::next(r);
        while (next != node.ranges.end() && next->first <= r->last + 1) {
            r->last = std::max(r->last, next->last);
            next = node.ranges.erase(next);
        }
        return 0;
    } catch (const std::bad_alloc&) {
        sim_print_ok("? Out of memory.\n");
        return -1;
    }
}

// Works on the printed list only. A scalar goes whatever range is given; a signal that is not
// traced is no error. Ranges partly covered keep what lies outside: removing 0-5 from 4-9 leaves
// 6-9.
int trace_list_remove_range(int signal, int first, int last)
{
    auto it = std::find_if(g_variable.begin(), g_variable.end(),
                           [&](const Trace_node& n) { return n.signal == signal; });
    if (it == g_variable.end())
        return 0;
    if (it->scalar) {
        g_variable.erase(it);
        return 0;
    }
    try {
        for (auto r = it->ranges.begin(); r != it->ranges.end();) {
            if (r->last < first || r->first > last) {
                ++r;
            } else if (r->first >= first && r->last <= last) {
                r = it->ranges.erase(r);
            } else if (r->first < first && r->last > last) {
                // A hole in the middle splits the range, 0-9 without 3-5 giving 0-2 and 6-9. The
                // tail is made before r->last is cut, since it needs the old end.
                Trace_range tail{last + 1, r->last, {}};
                r->last = first - 1;
                r = it->ranges.insert(std::next(r), tail);
                ++r;
            } else if (r->first < first) {
                r->last = first - 1;
                ++r;
            } else {
                r->first = last + 1;
                ++r;
            }
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // No array node is left without ranges, so an empty list means nothing is traced and
    // print_variable_traces prints no banner.
    if (it->ranges.empty())
        g_variable.erase(it);
    return 0;
}

// Reads a name, perhaps with wildcards and an index, from the current parse line and adds each
// signal it matches. An error part of the way through returns -1 but leaves the matches already
// added in the list.
int trace_add_command(Trace_list& list)
{
    Monitor_pattern p;
    int index = -1;
    if (parse_variable_spec(p, &index) < 0) {
        sim_print_ok("? Bad variable specification.\n");
        return -1;
    }
    int e = find_signal(p, 0);
    if (e < 0) {
        std::string text = p.segments.empty() ? std::string() : p.segments[0];
        for (size_t i = 1; i < p.segments.size(); ++i)
            text += "*" + p.segments[i];
        sim_print_ok("? Can't find variable name %s.\n", text.c_str());
        return -1;
    }
    // A plain name stops after one signal; a pattern searches on from the next table entry.
    for (; e >= 0; e = p.wildcard ? find_signal(p, e + 1) : -1) {
        const Monitor_signal& s = monitor_signals[e];
        int r;
        if (s.count < 0) {
            if (index >= 0) {
                sim_print_ok("? Variable is not an array.\n");
                return -1;
            }
            r = trace_list_add_range(list, e, -1, -1);
        } else if (index >= 0) {
            if (index >= s.count) {
                sim_print_ok("? Array index out of bounds.\n");
                return -1;
            }
            r = trace_list_add_range(list, e, index, index);
        } else if (s.count >= 10) {
            sim_print_ok("WARNING: Big array, just tracing first ten elements...\n");
            r = trace_list_add_range(list, e, 0, 9);
        } else {
            r = trace_list_add_range(list, e, 0, s.count - 1);
        }
        if (r < 0)
            return -1;
    }
    return 0;
}

// Complaints made here still return 0, unlike those of trace_add_command; only first_named_signal
// can set another result.
int untrace_command()
{
    Monitor_pattern p;
    int index = -1;
    int result = 0;
    int e = first_named_signal(p, &index, &result);
    if (e < 0)
        return result;
    for (; e >= 0; e = p.wildcard ? find_signal(p, e + 1) : -1) {
        const Monitor_signal& s = monitor_signals[e];
        int first = -1, last = -1;
        if (s.count < 0) {
            if (index >= 0) {
                sim_print_ok("? Variable is not an array.\n");
                return 0;
            }
        } else if (index >= 0) {
            if (index >= s.count) {
                sim_print_ok("? Array index out of bounds.\n");
                return 0;
            }
            first = last = index;
        } else {
            first = 0;
            // Without an index the same span goes that trace_add_command adds, at most elements 0
            // to 9; a later element traced by its index stays.
            last = std::min(s.count, 10) - 1;
        }
        if (trace_list_remove_range(e, first, last) < 0) {
            sim_print_ok("? Out of memory.\n");
            return 0;
        }
    }
    return 0;
}

int trace_command()
{
    std::string q;
    const size_t before = parse_position();
    if (parse_qualifier(q) < 0) {
        // No qualifier: back to where it was.
        parse_set_position(before);
        if (trace_add_command(g_variable) < 0)
            return -1;
        return 0;
    }
    // Only the start is compared, so bin, binary or a longer word works. A failure to open is
    // printed there and does not change the result of 0.
    if (q.compare(0, 3, "bin") == 0)
        open_binary_trace();
    else if (q.compare(0, 2, "cl") == 0)
        close_binary_trace();
    else
        sim_print_ok("? Bad qualifier.\n");
    return 0;
}

void print_variable_traces()
{
    if (g_variable.empty())
        return;
    sim_print_ok("------------------- Trace at cycle : %10d -----------------------------------\n",
                 static_cast<int>(core().c.cycle));
    for (const Trace_node& n : g_variable) {
        const Monitor_signal& s = monitor_signals[n.signal];
        if (n.scalar) {
            sim_print_ok("%35s:\t", s.name);
            monitor_print_element(core(), n.signal, 0);
            continue;
        }
        for (const Trace_range& r : n.ranges)
            for (int i = r.first; i <= r.last; ++i) {
                sim_print_ok("%32s[%d]:\t", s.name, i);
                monitor_print_element(core(), n.signal, i);
            }
    }
}

// Parses the output path first, then the switch and its path, since parse_set_line later replaces
// the command line with each signal description. A failure after the writer is open empties the
// list and discards the new output.
int open_binary_trace()
{
    if (!g_binary.empty()) {
        sim_print_ok("? Binary trace already in effect.\n");
        return -1;
    }
    std::string out;
    if (parse_path(out) < 0) {
        sim_print_ok("? Bad binary trace output filename.\n");
        return -1;
    }
    std::unique_ptr<Trace_writer> w = g_factory();
    if (!w) {
        sim_print_ok("? Can't allocate memory for binary trace output file %s.\n", out.c_str());
        return -1;
    }
    if (!w->open(out.c_str(), writer_open_error)) {
        sim_print_ok("? Can't open or write binary trace output file %s.\n", out.c_str());
        return -1;
    }
    // Works on w, so the writer has to be in w whenever this is called.
    auto clean_up = [&]() {
        w->close(true);
        free_binary();
        return -1;
    };
    FILE* input = nullptr;
    std::string sw;
    if (parse_switch(sw) == 0) {
        if (sw != "i") {
            sim_print_ok("? Unrecognized switch.\n");
            return clean_up();
        }
        std::string in;
        if (parse_path(in) < 0) {
            sim_print_ok("? Bad binary trace input filename.\n");
            return clean_up();
        }
        input = fopen(in.c_str(), "r");
        if (!input) {
            sim_print_ok("? Can't open binary trace input file.\n");
            return clean_up();
        }
    }
    // One signal description a line: the file to its end, or the
    // terminal to an empty line.
    FILE* from = input ? input : monitor().input;
    std::string line;
    bool failed = false;
    while (read_spec_line(from, line)) {
        if (!input && line.empty())
            break;
        if (input && line.empty())
            continue;
        parse_set_line(line.c_str());
        if (trace_add_command(g_binary) < 0) {
            failed = true;
            break;
        }
    }
    if (input)
        fclose(input);
    if (failed)
        return clean_up();
    // bin_trace_write_header takes its ids from g_writer, so the writer moves there first.
    g_writer = std::move(w);
    if (bin_trace_write_header() < 0 || !g_writer->begin()) {
        // Moved back so that clean_up closes it and g_writer is null again.
        w = std::move(g_writer);
        return clean_up();
    }
    return 0;
}

int close_binary_trace()
{
    if (!g_binary.empty()) {
        free_binary();
        if (g_writer)
            g_writer->close(false);
        g_writer.reset();
    }
    return 0;
}

// Declares each part of each traced element with the writer and stores the ids in the nodes. Needs
// g_writer set and not begun. On failure the list is emptied and -1 returned.
int bin_trace_write_header()
{
    for (Trace_node& n : g_binary) {
        const Monitor_signal& s = monitor_signals[n.signal];
        Part parts[4];
        const int np = parts_of(s.kind, s.width, parts);
        if (np == -1) {
            sim_print_ok("? Please report implementation error (unknown type) on trace bin command.\n");
            free_binary();
            return -1;
        }
        if (np == -2) {
            sim_print_ok("? Please report implementation error (width) on trace bin command.\n");
            free_binary();
            return -1;
        }
        auto get_id = [&](int index, const Part& p) {
            const int id = g_writer->create_name_and_get_id(part_name(s.name, index, p).c_str());
            if (id < 0)
                sim_print_ok("? AddSignalToBeTraced failed.\n");
            return id;
        };
        if (n.scalar) {
            for (int k = 0; k < np; ++k)
                if ((n.ids[k] = get_id(-1, parts[k])) < 0) {
                    free_binary();
                    return -1;
                }
            continue;
        }
        for (Trace_range& r : n.ranges) {
            const int count = r.last - r.first + 1;
            try {
                // Ids lie part by part: with 3 elements and 2 parts, element 1 of the second part
                // is at 1 * 3 + 1 = 4. bin_trace_record_cycle uses the same layout.
                r.ids.assign(static_cast<size_t>(count * np), -1);
            } catch (const std::bad_alloc&) {
                sim_print_ok("? Out of memory.\n");
                free_binary();
                return -1;
            }
            for (int k = 0; k < np; ++k)
                for (int i = 0; i < count; ++i) {
                    const int id = get_id(r.first + i, parts[k]);
                    if (id < 0) {
                        free_binary();
                        return -1;
                    }
                    r.ids[static_cast<size_t>(k * count + i)] = id;
                }
        }
    }
    return 0;
}

// Sends the writer a time stamp and then all traced values; the VCD writer leaves out those that
// have not changed.
void bin_trace_record_cycle(uint32_t cycle)
{
    if (g_binary.empty() || !g_writer)
        return;
    g_writer->start_cycle(cycle);
    for (const Trace_node& n : g_binary) {
        const Monitor_signal& s = monitor_signals[n.signal];
        Part parts[4];
        const int np = parts_of(s.kind, s.width, parts);
        if (np < 0) {
            sim_print_ok("? Please report implementation error (unknown type) on trace bin command.\n");
            return;
        }
        uint32_t words[4] = {};
        if (n.scalar) {
            monitor_read_element(core(), n.signal, 0, words);
            for (int k = 0; k < np; ++k)
                g_writer->write_value(n.ids[k], &words[parts[k].word], parts[k].bits);
            continue;
        }
        for (const Trace_range& r : n.ranges) {
            const int count = r.last - r.first + 1;
            for (int i = 0; i < count; ++i) {
                monitor_read_element(core(), n.signal, r.first + i, words);
                for (int k = 0; k < np; ++k)
                    g_writer->write_value(r.ids[static_cast<size_t>(k * count + i)], &words[parts[k].word],
                                          parts[k].bits);
            }
        }
    }
}

void trace_reset()
{
    g_variable.clear();
    // Comes before the list is cleared, since close_binary_trace does nothing on an empty list and
    // the writer would stay open.
    close_binary_trace();
    g_binary.clear();
    // core() dereferences the attached core, and a reset may come before there is one.
    if (monitor().core) {
        Core_signals& c = core().c;
        c.asbt_use_transactor = 0;
        c.asbt_error_count = 0;
        c.asbt_done = 0;
    }
}
