// The monitor's command language: one line, split into words, dispatched
// on the first character of the first word; and the help texts.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/core_model.h"
#include "core/monitor/disasm.h"
#include "core/monitor/dumps.h"
#include "core/monitor/monitor.h"
#include "core/monitor/variables.h"
#include "kernel/messages.h"

namespace {

// A line yields at most ten words. Later text is dropped, so a command that needs more arguments
// needs this raised.
constexpr int word_count = 10;
// Characters of a word past the 79th are skipped. They don't spill into the next word, so the
// argument positions stay right.
constexpr size_t word_size = 79;

// The array has a fixed length, so a command may read any index below word_count without asking
// how many words were typed. A missing argument is an empty string.
struct Words {
    std::string w[word_count];
};

// Only blanks and tabs separate words, and any run of them counts as one separator. For example,
// "b  0x8020" gives w[0] = "b" and w[1] = "0x8020", and the other eight words stay empty.
Words split(const char* line)
{
    Words words;
    int n = 0;
    const char* p = line;
    while (*p && n < word_count) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!*p)
            break;
        std::string& w = words.w[n++];
        while (*p && *p != ' ' && *p != '\t') {
            // The pointer moves on even when the character is not kept, so the whole of an
            // over-long word is consumed here.
            if (w.size() < word_size)
                w += *p;
            ++p;
        }
    }
    return words;
}

// Works on its own copy, so callers keep the word as typed. The cast to unsigned char is needed
// because tolower is undefined for negative values other than EOF.
std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// A whole word as a number of the base; false leaves value unchanged.
bool number(const std::string& word, int base, uint32_t* value)
{
    if (word.empty())
        return false;
    // strtoull sets errno on failure but does not clear it on success, so a value left by an
    // earlier call would reject a good number.
    errno = 0;
    char* end = nullptr;
    // The conversion is wider than the result, so a value such as 0x100000000 is seen and refused
    // instead of being cut to 0. Base 16 takes the digits with or without 0x. Base 10 stops at the
    // x of "0x10", which the test of end then refuses.
    const unsigned long long v = strtoull(word.c_str(), &end, base);
    // strtoull accepts a minus sign and negates in 64 bits, so "-FFFFFFFFFFFFFFFF" would come back
    // as 1 and pass the range test. Hence the separate look at the first character.
    if (end == word.c_str() || *end || errno || v > 0xFFFFFFFFull || word[0] == '-')
        return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

// The signals are reached through the monitor's current core on each call, so no reference is held
// between commands.
Core_signals& sig()
{
    return monitor().core->c;
}

// The second letter picks the form: bc clears, and any other b word sets a breakpoint or lists
// them. The entries in use are kept packed at indices 0 to breakpoint_count - 1.
void breakpoint_command(const Words& w)
{
    Monitor& m = monitor();
    const std::string& word = w.w[0];
    uint32_t a = 0;
    if (word.size() > 1 && word[1] == 'c') {
        if (!number(w.w[1], 16, &a))
            return;
        // After a removal i stays where it is, because the next entry has moved into that slot.
        // Setting does not look for duplicates, so one address may stand several times and all of
        // its entries go: with 8000, 8020, 8020, clearing 8020 removes at i = 1 twice and leaves a
        // count of 1.
        for (int i = 0; i < m.breakpoint_count;) {
            if (m.breakpoints[i] == a) {
                sim_print_ok("Clearing breakpoint at 0x%X\n", a);
                for (int j = i; j + 1 < m.breakpoint_count; ++j)
                    m.breakpoints[j] = m.breakpoints[j + 1];
                // The count drops first, so the index is that of the old last entry, whose value
                // has already been copied down. The vacated slot is marked free.
                m.breakpoints[--m.breakpoint_count] = monitor_free_entry;
            } else {
                ++i;
            }
        }
        return;
    }
    // A word that is not a hexadecimal number counts as no number, so it lists the table and sets
    // nothing.
    if (!number(w.w[1], 16, &a)) {
        for (int i = 0; i < m.breakpoint_count; ++i)
            sim_print_ok("Breakpoint %d at 0x%08X\n", i, m.breakpoints[i]);
        return;
    }
    // The table has room for 30.
    if (m.breakpoint_count >= monitor_breakpoint_max) {
        sim_print_ok("Too many breakpoints.  Breakpoint not set.\n");
        return;
    }
    // The number reported is the table index. It is not a lasting identity: clearing an entry
    // moves each later one down by one.
    m.breakpoints[m.breakpoint_count] = a;
    sim_print_ok("Breakpoint %d set at 0x%x\n", m.breakpoint_count, a);
    ++m.breakpoint_count;
}

// Keeps its packed table the same way breakpoint_command does. It is reached through
// trace_word_command, so the command word begins with tm and the deciding letter is the third: tmc
// clears.
void address_trace_command(const Words& w)
{
    Monitor& m = monitor();
    const std::string& word = w.w[0];
    uint32_t a = 0;
    if (word.size() > 2 && word[2] == 'c') {
        if (!number(w.w[1], 16, &a))
            return;
        // The index advances only when nothing was removed, so the entry shifted into the slot is
        // compared as well.
        for (int i = 0; i < m.address_trace_count;) {
            if (m.address_traces[i] == a) {
                sim_print_ok("Clearing trace %d at address 0x%X\n", i, a);
                for (int j = i; j + 1 < m.address_trace_count; ++j)
                    m.address_traces[j] = m.address_traces[j + 1];
                m.address_traces[--m.address_trace_count] = monitor_free_entry;
            } else {
                ++i;
            }
        }
        return;
    }
    if (!number(w.w[1], 16, &a)) {
        for (int i = 0; i < m.address_trace_count; ++i)
            sim_print_ok("Trace %d on address 0x%08x\n", i, m.address_traces[i]);
        return;
    }
    if (m.address_trace_count >= monitor_address_trace_max) {
        sim_print_ok("Too many address traces.  Trace not set.\n");
        return;
    }
    // Traces are kept by word: the low two bits are dropped, so 0x8006 is stored and reported as
    // 0x8004.
    m.address_traces[m.address_trace_count] = a & ~3u;
    sim_print_ok("Trace %d set on address 0x%08x\n", m.address_trace_count, a & ~3u);
    ++m.address_trace_count;
}

// The second letter of the command word selects which trace word takes the hexadecimal value. The
// caller has already put that word in small letters, so the cases here need only those.
void trace_word_command(const Words& w)
{
    Core_model& core = *monitor().core;
    Core_signals& c = core.c;
    const std::string& word = w.w[0];
    const char second = word.size() > 1 ? word[1] : 0;
    uint32_t v = 0;
    // Parsed once for all the forms. Without a valid number the selected trace word keeps its
    // value, so a bare t or te only shows the settings.
    const bool have = number(w.w[1], 16, &v);
    switch (second) {
    case 0:
        if (have)
            core.a_trace = v;
        break;
    // Sets every bit of four trace words and needs no number. The k word is left alone and changes
    // only through tk.
    case '*': core.a_trace = c.e_trace = c.i_trace = c.x_trace = 0xFFFFFFFF; break;
    case 'e':
        if (have)
            c.e_trace = v;
        break;
    case 'i':
        if (have)
            c.i_trace = v;
        break;
    case 'k':
        if (have)
            c.k_trace = v;
        break;
    case 'x':
        if (have)
            c.x_trace = v;
        break;
    case 'm': address_trace_command(w); break;
    default: break;
    }
    // Runs after each form, tm and unknown letters included, so the user sees the words as they
    // now stand.
    sim_print_ok("Trace a=%X e=%X i=%X x=%X k=%X\n", core.a_trace, c.e_trace, c.i_trace, c.x_trace,
                 c.k_trace);
}

// Starts or stops the pin listing. With a file name the lines go to that file, without one to
// standard output, and "off" in any case stops it.
void tick_pins_command(const Words& w)
{
    Monitor& m = monitor();
    if (lower(w.w[1]) == "off") {
        m.tick_pins = false;
        m.close_tick_file();
        return;
    }
    // The previous output is closed before another is chosen, so starting again with a new name
    // does not need an "off" first.
    m.close_tick_file();
    // The file is taken from tick_output only if its open succeeded. A null result here means just
    // that the named file could not be opened, since an empty name gives stdout.
    FILE* f = w.w[1].empty() ? stdout : m.tick_output.open(w.w[1]) ? m.tick_output.file() : nullptr;
    if (!f) {
        sim_print_ok("File ->%s<- can not be opened.\n", w.w[1].c_str());
        return;
    }
    m.tick_file = f;
    fprintf(f, "\ncycle   |M| ADDRESS  |MAS|   DATA   |MRQ|nRW|CLF|SEQ|ABT|LCK|ADBE|nWT|IF|A|C|RST\n");
    // Flushed at once so the heading can be seen before any cycle has been run.
    fflush(f);
    m.tick_pins = true;
}

// Handles the three percentages and the random seed. The subject may be typed in any case, and an
// unknown one is ignored without a message.
void set_command(const Words& w)
{
    Monitor& m = monitor();
    const std::string what = lower(w.w[1]);
    if (what == "fiq" || what == "irq" || what == "abort") {
        char* end = nullptr;
        double v = strtod(w.w[2].c_str(), &end);
        // The range test is written as a negation so that "nan", which strtod accepts, fails it
        // too: every comparison with it is false. A bad value is not just refused. It becomes 0
        // and is stored below, so the rate ends at 0 and both messages appear.
        if (w.w[2].empty() || *end || !(v >= 0 && v <= 100)) {
            sim_print_ok("Error: Invalid percentage\n");
            v = 0;
        }
        if (what == "fiq") {
            m.fiq_percent = v;
            sim_print_ok("FIQ percentage set to %f%%\n", v);
        } else if (what == "irq") {
            m.irq_percent = v;
            sim_print_ok("IRQ percentage set to %f%%\n", v);
        } else {
            m.abort_percent = v;
            sim_print_ok("ABORT percentage set to %f%%\n", v);
        }
    } else if (what == "seed") {
        char* end = nullptr;
        // Base 0 lets the prefix choose the base: 0x10 is 16, 010 is 8 and 10 is 10.
        const long v = strtol(w.w[2].c_str(), &end, 0);
        if (w.w[2].empty() || *end)
            return;
        // The sign is dropped, so -5 and 5 give the same seed and the same sequence from rand.
        const int seed = static_cast<int>(v < 0 ? -v : v);
        srand(static_cast<unsigned>(seed));
        sim_print_ok("Random seed set to %d\n", seed);
    }
}

// The count is decimal. An absent word or one that is not a plain decimal number gives one step,
// while an explicit 0 is passed on as 0.
long step_count(const std::string& word)
{
    uint32_t n = 0;
    return number(word, 10, &n) ? static_cast<long>(n) : 1;
}

void register_dump(const Words& w)
{
    monitor_dump_registers(lower(w.w[1]) == "all");
}

void init_command(const Words& w)
{
    Core_signals& c = sig();
    if (w.w[1].empty()) {
        for (uint32_t k = 0; k < 30; ++k)
            c.r[k] = 0x10000 + 4 * k;
        // Must follow the loop, which has just given this entry 0x10034 (0x10000 + 4 * 13).
        c.r[13] = 0x00F00000;
        return;
    }
    if (tolower(static_cast<unsigned char>(w.w[1][0])) == 'm') {
        if (w.w[2].empty() || w.w[3].empty() || w.w[4].empty())
            sim_print_ok("Invalid number of arguments: initialize memory <start address> <end "
                         "address (not inclusive)> <modulus>\n");
        return;
    }
    sim_print_ok("Invalid argument\n");
}

// Works on the command word as typed: its first letter and the mode letter after it reach
// monitor_load_file in their own case, with a blank for a missing mode.
void load_command(const Words& w)
{
    Monitor& m = monitor();
    const std::string& word = w.w[0];
    const char mode = word.size() > 1 ? word[1] : ' ';
    if (mode == 'c') {
        monitor_load_with_monitor(w.w[1].c_str());
        monitor_load_symbols(w.w[1].c_str());
        return;
    }
    monitor_load_file(w.w[1].c_str(), word[0], mode);
    // Mode d in either case loads a second file, named bs, after the named one, in the way a plain
    // l command would.
    if (mode == 'D' || mode == 'd')
        monitor_load_file("bs", 'l', ' ');
    (void)m;
}

// The instruction word comes from the command line and not from the simulated memory, so both the
// address and the word must be given, in hexadecimal.
void disass_command(const Words& w)
{
    uint32_t address = 0, insn = 0;
    if (!number(w.w[1], 16, &address) || !number(w.w[2], 16, &insn)) {
        sim_print_ok("Invalid argument\n");
        return;
    }
    std::string text;
    disassemble_arm(insn, address, text, nullptr, monitor_symbol_callback);
    sim_print_ok("%s\n", text.c_str());
}

// The dump names must be typed in full, in any case. The file name is passed on even when it is
// empty, and every other word that gets here shows the state machines.
void d_command(const Words& w)
{
    const std::string word = lower(w.w[0]);
    const char* file = w.w[1].c_str();
    if (word == "dump_dc")
        monitor_dump_dcache(file);
    else if (word == "dump_ic")
        monitor_dump_icache(file);
    else if (word == "dump_wb")
        monitor_dump_wb(file);
    else if (word == "dump_sb")
        monitor_dump_sb(file);
    else if (word == "dump_mon")
        monitor_dump_counters(file);
    else if (word == "dump_dtb")
        monitor_dump_dtb(file);
    else if (word == "dump_itb")
        monitor_dump_itb(file);
    else if (word == "disass")
        disass_command(w);
    else {
        // The first letter of the argument replaces the selector and stays, so a later d without
        // an argument shows the same machines again.
        Monitor& m = monitor();
        if (!w.w[1].empty())
            m.state_machine_selector = w.w[1][0];
        monitor_show_state_machines(m.state_machine_selector);
    }
}

// Tests the first character before the switch in monitor_execute. What passes is the question mark
// and the letters except f, g, j, k and u, in either case.
bool valid_first(char c)
{
    // This test must come first: strchr also finds the terminating zero, so a zero character would
    // count as a match below. Bytes above 127 fail here whether char is signed or not.
    if (c < '?' || c > 'z')
        return false;
    return !strchr("@FGJKU[\\]^_`fgjku", c);
}

}  // namespace

// Changes the word in place, so the caller must pass a writable string that ends in a zero.
void monitor_lowercase(char* word)
{
    for (; *word; ++word)
        *word = static_cast<char>(tolower(static_cast<unsigned char>(*word)));
}

// Defined outside the unnamed namespace so that a debugger can find it by name: the help for x
// tells the user to put "stop in call_dbx" in the debugger's start file. Renaming it would break
// that.
void call_dbx()
{
    sim_print_ok("in calldbx\n");
}

// Runs one command line and returns 1 when the monitor is to end, otherwise 0, also after an
// invalid command. The variable commands get the line first. Only what they leave is split and
// dispatched on its first letter.
int monitor_execute(const char* line)
{
    Monitor& m = monitor();
    // An empty line is a single step. A line of blanks is not empty: it has no first word, so it
    // ends as an invalid command.
    if (!*line)
        line = "s";
    // The next call takes no arguments, so the line must be parsed here before it. A result of 0
    // from that call means the line is finished.
    parse_set_line(line);
    if (execute_variable_command() == 0)
        return 0;
    const Words w = split(line);
    const std::string& first = w.w[0];
    const char c = first.empty() ? ' ' : first[0];
    if (!valid_first(c)) {
        sim_print_ok("Invalid command\n>>>%s<<<\n", line);
        return 0;
    }
    // Used to compare whole command names in any case. The words in w keep their typed case for
    // the commands that look at it.
    const std::string word = lower(first);
    Core_signals& s = sig();
    switch (tolower(static_cast<unsigned char>(c))) {
    case '?':
    case 'h':
        // The topic is handed over in the monitor's state: the first two letters of the argument,
        // with blanks for missing ones. "h ex" gives e and x.
        m.help_topic[0] = w.w[1].size() > 0 ? w.w[1][0] : ' ';
        m.help_topic[1] = w.w[1].size() > 1 ? w.w[1][1] : ' ';
        monitor_help();
        return 0;
    case 'a': {
        uint32_t a = 0;
        if (number(w.w[1], 16, &a)) {
            m.load_address = a;
            sim_print_ok("Load address set to 0x%x\n", a);
        } else {
            sim_print_ok("Invalid argument\n");
        }
        return 0;
    }
    case 'b': breakpoint_command(w); return 0;
    case 'c':
        // Tested before chango_option, so this setting can be made without that option. The other
        // c commands need it.
        if (word == "chango_stop_on_mismatch") {
            uint32_t v = 0;
            if (number(w.w[1], 10, &v)) {
                m.chango_stop_on_mismatch = v;
                sim_print_ok("chango_stop_on_mismatch set to %d\n", static_cast<int>(v));
            }
        } else if (m.chango_option) {
            chango_command(c);
        } else {
            sim_print_ok("Cannot execute chango command.  Model was not run with chango option\n");
        }
        return 0;
    case 'd': d_command(w); return 0;
    case 'e':
        if (word == "ec")
            monitor_dump_cp15();
        else
            register_dump(w);
        return 0;
    case 'i': init_command(w); return 0;
    case 'l': load_command(w); return 0;
    case 'm': {
        uint32_t a = 0;
        // Without a valid number the last address is used again. The v commands share this
        // address, so m after v shows the mapping of what was just viewed.
        if (number(w.w[1], 16, &a))
            m.view_address = a;
        monitor_show_mapping();
        return 0;
    }
    case 'n': sim_print_ok("NOT in Path Back In Mode N ignored\n"); return 0;
    case 'o': s.cycle = 0; return 0;
    case 'p': monitor_print_versions(); return 0;
    case 'q':
        // The full word is needed. A lone q does nothing, so a slip of the finger does not end the
        // session.
        if (word == "quit")
            return 1;
        if (word == "qzemfromccli") {
            host_quit();
            return 1;
        }
        return 0;
    case 'r':
        if (word == "reset") {
            monitor_reset_core(true);
        } else if (word != "restore") {
            // Any other r word shows the registers, just as the e command does, and takes the same
            // "all".
            register_dump(w);
        }
        return 0;
    case 's':
        if (word == "set") {
            set_command(w);
        } else if (word == "stat") {
            const std::string opt = lower(w.w[1]);
            if (opt == "on") {
                m.statistics = true;
                sim_print_ok("Statistics counting turned on\n");
            } else if (opt == "off") {
                m.statistics = false;
                sim_print_ok("Statistics counting turned off\n");
            } else if (opt != "clear" && opt != "print") {
                sim_print_ok("Illegal stat command option: %s\n", w.w[1].c_str());
            }
            // Each stat form goes on to run. "on" and "off" are not numbers, so step_count makes
            // them one step, which already runs under the new setting.
            monitor_run(step_count(w.w[1]), 's');
        } else if (word != "save") {
            // The letter is passed as typed, so monitor_run can tell S from s.
            monitor_run(step_count(w.w[1]), c);
        }
        return 0;
    case 't':
        // Clears the same four words that t* fills. The k word, the address traces and the pin
        // listing stay as they are.
        if (word == "toff") {
            m.core->a_trace = 0;
            s.e_trace = s.i_trace = s.x_trace = 0;
        } else if (word == "tick_pins") {
            tick_pins_command(w);
        } else {
            // Only the command word is put in small letters, in a copy. The letters tested in
            // trace_word_command then match either case.
            Words lw = w;
            lw.w[0] = word;
            trace_word_command(lw);
        }
        return 0;
    case 'v': {
        uint32_t a = 0;
        if (number(w.w[1], 16, &a))
            m.view_address = a;
        if (word == "ve") {
            monitor_view_entry(m.view_address);
        } else {
            // Set anew on each view, so a plain v after vv goes back to 0.
            m.view_flag = word == "vv" ? 1 : 0;
            monitor_view_memory(m.view_address, m.view_flag);
        }
        return 0;
    }
    case 'x': call_dbx(); return 0;
    default:  // w, y, z
        return 0;
    }
}

// ---- help ----

namespace {

// The end is found only by the null pointer, so each help table must close with nullptr or the
// loop runs past it.
void put(const char* const* lines)
{
    for (; *lines; ++lines)
        sim_print_strings(*lines);
}

// Also the answer for a topic without a table of its own, such as n or o.
const char* const help_index[] = {
    "*Help*\n\n",
    "  For help on a topic, at the ZEM prompt, type h or ? and then the letters\n",
    "  in the command that are capitalized.\n\n",
    "    Address       Break         DEposit       Evaluate\n",
    "    EXamine       Initialize    Load          Quit\n",
    "    Reset         Step          Trace         Untrace\n",
    "    View          W             dbX debugger  Y\n",
    "    Z\n",
    nullptr};

const char* const help_a[] = {"  Sets the load address. The input must be a hexadecimal number.\n",
                              "  Example:  a 0x8000\n", nullptr};
const char* const help_b[] = {"  Sets a breakpoint. The input must be a hexadecimal number.\n",
                              "  Without a number the breakpoints set are listed. With the parameter c\n",
                              "  (bc) the breakpoint at the address is cleared.\n",
                              "  Examples:\n",
                              "    b 0x8020       Breakpoint 0 set at 0x8020\n",
                              "    b              Breakpoint 0 at 0x00008020\n",
                              "    bc 0x8020      Clearing breakpoint at 0x8020\n",
                              nullptr};
const char* const help_c[] = {"  Turns on the chango_on flag to enable the writing of the\n",
                              "    input.pat and expected.pat pattern files\n", nullptr};
const char* const help_de[] = {"  Deposit a value into a variable.\n",
                               "  The full name must be given (no wildcards), with an index for an array;\n",
                               "  the values are hexadecimal, one for each word of the variable.\n",
                               "  Example:  de zot = 0001 666 3\n", nullptr};
const char* const help_d[] = {"  Displays the current status of a state machine.\n",
                              "  Parameters:\n",
                              "    b   the bus state machines:   issm Idle=1 Nseq=0,Seq=0\n",
                              "    i   the instruction side:     iidle_state   = 1\n",
                              "    m   the data side:            didle_state        = 1\n",
                              "    w   the write buffer:         wb_castout_state = 0\n",
                              nullptr};
const char* const help_ex[] = {"  Examines the value of a variable.  Displays values in hex and int.\n",
                               "  Wildcards (*) are accepted in the name; an array index in brackets.\n",
                               "  Example:  ex zot[2]\n", nullptr};
const char* const help_e[] = {"  Displayes the contents of registers 1 - 15 and the CPSR/SPSR.\n",
                              "  The letters 'e' and 'r' both display the registers of the current mode;\n",
                              "  with the parameter all (e all) the banked registers of every mode too.\n",
                              "  Example:\n",
                              "    Current Regs\n",
                              "     r0=00000000  r1=00000000  r2=00000000  r3=00000000\n",
                              nullptr};
const char* const help_i[] = {
    "  Initializes and displays registers 1 - 14. The registers, excluding r13, are\n",
    "  set to 0x10000 plus four times their number; r13 is set to 0x00F00000.\n",
    "  Example:   r0=00010000  r1=00010004  r2=00010008  r3=0001000c\n", nullptr};
const char* const help_l[] = {"  Loads a file. The file must be in binary format with no header.\n",
                              "  Example:  l foo\n", nullptr};
const char* const help_m[] = {
    "  Displays the memory mapping and corresponding pysical address for a user defined\n",
    "  virtual address.\n", "  Example:  m 0x10040\n",
    "    descriptor lines of the section or page that maps the address\n", nullptr};
const char* const help_q[] = {"  Quit ZEM. The word 'quit' must be typed out.\n", nullptr};
const char* const help_r[] = {
    "  Resets the program counter to a user defined hexadecimal address plus 0x4.\n",
    "  The word 'reset' must be typed out.\n", "  Example:  reset 0x800\n", nullptr};
const char* const help_s[] = {"  Step through the code. Default step amount is 1.\n", "  Example:  s 100\n",
                              nullptr};
const char* const help_t[] = {
    "  Trace -- there are three distinct, non-interacting flavors of trace:\n",
    "    1. Trace variables:    tr <variable name>\n",
    "    2. Trace to a binary file:  tr/bin <output filename> -i <input filename>\n",
    "    3. Trace other:  t <parameters>\n",
    "       t 0   no cycle lines\n",
    "       t 1   a line for each cycle\n",
    "       te n  the execute box's trace word\n",
    nullptr};
const char* const help_u[] = {"  Untrace has the same syntax as 'trace for variable names', and removes\n",
                              "  the variables from the trace.\n", "  Examples:  un *\n",
                              "             un adone\n", nullptr};
const char* const help_v[] = {"  Displays the contents of memory at a user defined hexadecimal address.\n",
                              "  The write buffer, data cache and memory lines that hold the address:\n",
                              "    WB     0x00008000 ...\n",
                              "    DCACHE 0x00008000 ...\n",
                              "    MEMORY 0x00008000 ...\n",
                              nullptr};
const char* const help_w[] = {"  To be used with itest_nh. This will cause tests with mmu off to be\n",
                              "  run with the mmu on.\n", nullptr};
const char* const help_x[] = {
    "  Exits ZEM and calls the DBX debugger. DBX will look for a .dbxinit file in\n",
    "  the working folder; it should hold the lines\n", "        stop in call_dbx\n", "        run\n",
    nullptr};
const char* const help_y[] = {"  To be used with muly_nh. This is a branch fall through so that printing\n",
                              "  of the results can be stopped at.\n", nullptr};
const char* const help_z[] = {"  To be used with test_mmuflt_nh for compare of r14 after an mmu abort.\n",
                              nullptr};

}  // namespace

// Reads the topic monitor_execute left in help_topic, prints a heading if there is one, and then
// the matching table.
void monitor_help()
{
    Monitor& m = monitor();
    const char t0 = m.help_topic[0], t1 = m.help_topic[1];
    if (t0 != ' ') {
        // A blank second letter becomes the end of the string, so the heading reads 'd' and not
        // 'd' followed by a blank. The heading keeps the typed case, and the look-up below uses
        // small letters.
        char topic[3] = {t0, t1 == ' ' ? '\0' : t1, 0};
        sim_print_ok("*Help on the command '%s'*\n\n", topic);
    }
    const char a = static_cast<char>(tolower(static_cast<unsigned char>(t0)));
    const char b = static_cast<char>(tolower(static_cast<unsigned char>(t1)));
    const char* const* text = help_index;
    switch (a) {
    case 'a': text = help_a; break;
    case 'b': text = help_b; break;
    case 'c': text = help_c; break;
    // The second letter matters only for d and e: "de" and "ex" have their own texts, and any
    // other second letter gets the general one.
    case 'd': text = b == 'e' ? help_de : help_d; break;
    case 'e': text = b == 'x' ? help_ex : help_e; break;
    case 'i': text = help_i; break;
    case 'l': text = help_l; break;
    case 'm': text = help_m; break;
    case 'q': text = help_q; break;
    case 'r': text = help_r; break;
    case 's': text = help_s; break;
    case 't': text = help_t; break;
    case 'u': text = help_u; break;
    case 'v': text = help_v; break;
    case 'w': text = help_w; break;
    case 'x': text = help_x; break;
    case 'y': text = help_y; break;
    case 'z': text = help_z; break;
    default: break;
    }
    put(text);
    // Blanks mean no topic. Resetting them keeps this topic from being shown by a later call that
    // sets none.
    m.help_topic[0] = m.help_topic[1] = ' ';
}
