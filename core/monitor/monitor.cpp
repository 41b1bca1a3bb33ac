/*
 * Drives a simulated core from a command line or an interactive prompt: it loads program images
 * into a sparse memory, resets the core, steps it and reports why a run ended. One process-wide
 * monitor object holds the breakpoints, traces, memory and counters, and replacing the core
 * replaces that object as well. A run repeats single steps until the count is used up, a
 * breakpoint halts the model, the model hangs or an interrupt sets the stop flag. A core has to be
 * attached before anything that resets, steps or runs, since the signals are reached through the
 * monitor without a check.
 */
#include "core/monitor/monitor.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/core_boxes.h"
#include "core/core_model.h"
#include "core/monitor/disasm.h"
#include "core/monitor/dumps.h"
#include "core/monitor/traces.h"
#include "kernel/messages.h"

// ---- memory ----

void Monitor_memory::store(uint32_t address, uint8_t byte)
{
    // A store beyond the memory is dropped silently, so that no page is ever created there.
    if (address >= monitor_memory_size)
        return;
    // Pages are made on the first store and cleared at once. Bytes never written therefore read as
    // 0, and load can use a page it finds without testing it for null.
    auto& page = pages_[address >> page_bits];
    if (!page) {
        page.reset(new uint8_t[1u << page_bits]);
        memset(page.get(), 0, 1u << page_bits);
    }
    page[address & ((1u << page_bits) - 1)] = byte;
}

// Looks the page up with find, because operator[] would add an empty page for every address that
// is merely read. An address without a page, including one beyond the memory, reads as 0.
uint8_t Monitor_memory::load(uint32_t address) const
{
    auto it = pages_.find(address >> page_bits);
    return it == pages_.end() ? 0 : it->second[address & ((1u << page_bits) - 1)];
}

// Joins four bytes with the lowest address as the least significant: 78 56 34 12 gives 0x12345678.
// The address need not be aligned, since each byte finds its own page.
uint32_t Monitor_memory::load_word(uint32_t address) const
{
    uint32_t w = 0;
    for (uint32_t i = 0; i < 4; ++i)
        w |= static_cast<uint32_t>(load(address + i)) << (8 * i);
    return w;
}

// ---- the monitor ----

Monitor::Monitor()
{
    // Free slots hold a marker value instead of an address. The lists also have counts, and both
    // are kept in step when entries are removed.
    for (uint32_t& b : breakpoints)
        b = monitor_free_entry;
    for (uint32_t& a : address_traces)
        a = monitor_free_entry;
}

Monitor::~Monitor()
{
    close_tick_file();
}

// May be called repeatedly, because the pointer is cleared and a second call then does nothing.
// Standard output can serve as the tick file too; it is not ours to commit, so it is only let go.
void Monitor::close_tick_file()
{
    if (tick_file && tick_file != stdout && !tick_output.commit()) {
        sim_print_ok("File ->%s<- can not be written.\n", tick_output.path().c_str());
        ++output_errors;
    }
    tick_file = nullptr;
}

namespace {

Monitor* g_monitor = nullptr;
struct sigaction g_saved_interrupt;
bool g_interrupt_installed = false;

Core_signals& sig()
{
    return monitor().core->c;
}

// Tells only that the path names something; it may still be a directory or unreadable.
// monitor_load_file reports such failures itself.
bool file_exists(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

void install_interrupt()
{
    struct sigaction old;
    if (sigaction(SIGINT, nullptr, &old) != 0)
        return;
    // An interrupt that was being ignored stays ignored.
    if (old.sa_handler == SIG_IGN)
        return;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = monitor_on_interrupt;
    sigemptyset(&sa.sa_mask);
    // The previous handler is saved by the same call that replaces it. The flag is set only on
    // success, so that monitor_restore_interrupt never puts back a handler that was not saved.
    if (sigaction(SIGINT, &sa, &g_saved_interrupt) == 0)
        g_interrupt_installed = true;
}

// Ids of the boxes' revisions are cut after the time of day.
std::string version_line(const char* text)
{
    std::string s = text;
    if (s.compare(0, 5, "$Id: ") == 0) {
        s.erase(0, 5);
        // The first colon after the prefix is taken as the one between hours and minutes, and six
        // characters from there cover minutes and seconds: "10:20:30 abc" is cut to "10:20:30".
        // Text without the prefix is returned unchanged.
        const size_t colon = s.find(':');
        if (colon != std::string::npos && colon + 6 < s.size())
            s.erase(colon + 6);
    }
    return s;
}

}  // namespace

// Creates the monitor on first use, so this never returns null. A monitor made this way has had no
// core attached yet.
Monitor& monitor()
{
    if (!g_monitor)
        g_monitor = new Monitor;
    return *g_monitor;
}

// Replaces the whole monitor, so breakpoints, memory contents and settings are lost and references
// to the old one become invalid. The previous core is written to here and must still exist;
// passing null before destroying a core detaches it.
void monitor_attach(Core_model* core)
{
    monitor_restore_interrupt();
    trace_reset();
    if (g_monitor && g_monitor->core) {
        // The old core must not read the table that goes with its monitor.
        g_monitor->core->address_traces = nullptr;
        g_monitor->core->address_trace_count = nullptr;
    }
    delete g_monitor;
    g_monitor = new Monitor;
    g_monitor->core = core;
    if (core) {
        peripheral_fifos_init(g_monitor->fifos, *core);
        // The data side reports accesses to the traced addresses.
        core->address_traces = g_monitor->address_traces;
        // The core receives pointers into the monitor itself, not copies, so that changes to the
        // trace list take effect at once. This is why they are cleared before the monitor is
        // deleted.
        core->address_trace_count = &g_monitor->address_trace_count;
    }
}

void monitor_restore_interrupt()
{
    if (g_interrupt_installed) {
        sigaction(SIGINT, &g_saved_interrupt, nullptr);
        g_interrupt_installed = false;
    }
}

// Returns the settings to their defaults but leaves the memory alone, so a program loaded earlier
// survives. It needs an attached core.
void monitor_reset_state()
{
    Monitor& m = monitor();
    for (uint32_t& b : m.breakpoints)
        b = monitor_free_entry;
    for (uint32_t& a : m.address_traces)
        a = monitor_free_entry;
    m.breakpoint_count = 0;
    m.address_trace_count = 0;
    // monitor_run does not take a single step while halt_pipe[3] is set, so a halt left over from
    // before has to be cleared.
    for (int i = 0; i < 4; ++i)
        sig().halt_pipe[i] = 0;
    m.help_topic[0] = m.help_topic[1] = ' ';
    m.load_address = 0;
    m.core->a_trace = 0;
    m.statistics = false;
    m.fiq_percent = m.irq_percent = m.abort_percent = 0;
    m.avs_mode = false;
    m.hang_counter = 0;
}

// Holds the active-low reset pin down for a fixed number of steps and then releases it. With
// interrupt_pins set, both interrupt inputs are made inactive first; otherwise they keep their
// levels.
void monitor_reset_core(bool interrupt_pins)
{
    Core_signals& c = sig();
    c.nRESET = 0;
    if (interrupt_pins) {
        c.nFIQ = 1;
        c.nIRQ = 1;
    }
    c.nTRST = 1;
    c.TCK = 0;
    c.TDI = 1;
    c.TMS = 1;
    for (int i = 0; i < monitor_reset_steps; ++i)
        monitor_step();
    c.nRESET = 1;
    // The steps in reset have advanced the counter, so it is zeroed afterwards and cycle 0 is the
    // release of reset.
    c.cycle = 0;
    monitor().hang_counter = 0;
}

// Returns 1 for a rejected mode word, 0 after a complete batch run and -1 when the caller should
// go on to the command loop. The arguments are the mode word, the program file, the trace flags in
// hexadecimal and the number of steps in decimal. With no program file the run is interactive.
int monitor_main(int argc, char** argv)
{
    Monitor& m = monitor();
    Core_signals& c = sig();
    install_interrupt();
    monitor_platform_init();
    trace_reset();
    if (const char* v = getenv("TCK_BYP")) {
        c.TCK_BYP = static_cast<uint32_t>(strtoul(v, nullptr, 16)) & 1;
        if (c.TCK_BYP == 0)
            c.k_phase = 3;
    } else {
        c.TCK_BYP = 1;
    }
    if (const char* v = getenv("ROM_SEL"))
        c.ROM_SEL = static_cast<uint32_t>(strtoul(v, nullptr, 16)) & 1;
    else
        c.ROM_SEL = 1;
    monitor_reset_state();
    if (argc >= 2) {
        if (!strcmp(argv[1], "core") || !strcmp(argv[1], "coreavs")) {
            sim_print_ok("Core model no longer supported just full\n");
            monitor_restore_interrupt();
            return 1;
        }
        if (!strcmp(argv[1], "fullavs"))
            m.avs_mode = true;
    }
    m.chango_option = false;
    if (m.chango_option)
        chango_start();
    peripheral_fifos_init(m.fifos, *m.core);
    monitor_print_versions();
    if (argc < 3)
        return -1;  // interactive: the command loop goes on
    // Has to come after monitor_reset_state, which clears the trace flags.
    m.core->a_trace = argc >= 4 ? static_cast<uint32_t>(strtoul(argv[3], nullptr, 16)) : 0;
    const long cycles = argc >= 5 ? strtol(argv[4], nullptr, 10) : 20000000;
    if (!strcmp(argv[1], "cprog")) {
        monitor_load_with_monitor(argv[2]);
        monitor_load_symbols(argv[2]);
    } else {
        // The first letter of the mode word selects the byte order of the load, so a word starting
        // with B or R swaps bytes and "fullavs" loads them as they are.
        monitor_load_file(argv[2], 'l', argv[1][0]);
        if (argv[1][0] == 'D')
            monitor_load_file("bs", 'l', ' ');
    }
    monitor_reset_core(true);
    for (int i = 0; i < 4; ++i)
        c.halt_pipe[i] = 0;
    monitor_run(cycles, 'S');
    monitor_restore_interrupt();
    return 0;
}

// Starts without arguments: it loads whichever default program it finds and resets the core,
// leaving it ready at cycle 0. The pair "cprog" and "monitor" is preferred over "aprog", and with
// none of them present the memory stays as it was. The result is that of the last reset step.
int monitor_init_default()
{
    Monitor& m = monitor();
    if (file_exists("cprog") && file_exists("monitor"))
        monitor_load_with_monitor("cprog");
    else if (file_exists("aprog"))
        monitor_load_file("aprog", 'l', ' ');
    trace_reset();
    monitor_reset_state();
    m.chango_option = false;
    peripheral_fifos_init(m.fifos, *m.core);
    Core_signals& c = sig();
    c.nRESET = 0;
    c.nTRST = 1;
    c.TCK = 0;
    c.TDI = 1;
    c.TMS = 1;
    int r = 0;
    for (int i = 0; i < monitor_reset_steps; ++i)
        r = monitor_step();
    c.cycle = 0;
    m.hang_counter = 0;
    c.nRESET = 1;
    return r;
}

void monitor_command_loop()
{
    Monitor& m = monitor();
    char line[101];
    for (;;) {
        sim_print_ok("TL5400zem%x%x> ", sig().phiA, sig().rclkA);
        // End of input is handled as the command "quit", so that it goes through the same path as
        // a typed one.
        if (!fgets(line, 100, m.input)) {
            if (monitor_execute("quit"))
                break;
            continue;
        }
        const size_t n = strlen(line);
        // fgets stores at most 99 characters, so a length of 99 without a newline means that the
        // line was cut. A shorter one without a newline is the last line of the input and is used
        // as it is.
        if (n > 0 && line[n - 1] == '\n') {
            line[n - 1] = 0;
        } else if (n == 99) {
            // A longer line is cut at 99 characters; the rest is dropped
            // rather than taken as commands of its own.
            int ch;
            while ((ch = fgetc(m.input)) != EOF && ch != '\n') {
            }
        }
        // Accepts lines that end in carriage return and newline: for "go\r\n" n is 4, the newline
        // at index 3 is gone already and the return at index 2 goes here.
        if (n > 1 && line[n - 2] == '\r')
            line[n - 2] = 0;
        if (monitor_execute(line))
            break;
    }
    monitor_restore_interrupt();
}

// ---- step and run ----

int monitor_step()
{
    // Advances the clock once, then the surroundings of the core, then looks at the breakpoints.
    // The result is 1 when phiA fell from 1 to 0 in this step and 0 otherwise, which monitor_run
    // uses to trace once per clock period.
    Monitor& m = monitor();
    Core_signals& c = sig();
    const uint32_t before = c.phiA;
    clk_cycle(*m.core);
    // A custom function takes the place of the standalone surroundings entirely; the two are never
    // both called.
    if (m.advance)
        m.advance(m);
    else
        monitor_standalone_advance(m);
    ++c.cycle;
    // Breakpoints fire once.
    for (int i = 0; i < m.breakpoint_count;) {
        // A hit sets the halt flag and is removed by moving the later entries down: a list A, B, C
        // with B hit becomes A, C, free. The index stays where it is, because the next entry now
        // sits in that place. Nothing fires while the core is in reset.
        if (!c.c_reset && m.breakpoints[i] == c.i_pc.q) {
            c.halt_pipe[3] = 1;
            for (int j = i; j + 1 < m.breakpoint_count; ++j)
                m.breakpoints[j] = m.breakpoints[j + 1];
            m.breakpoints[--m.breakpoint_count] = monitor_free_entry;
        } else {
            ++i;
        }
    }
    return before == 1 && c.phiA == 0;
}

// The count is in steps, not in whole clock periods. The letter 'S' adds a summary with speed and
// bugcheck count.
void monitor_run(long count, char letter)
{
    Monitor& m = monitor();
    Core_signals& c = sig();
    const clock_t start = clock();
    const uint32_t start_cycle = c.cycle;
    // Clears an interrupt that arrived between runs, which would otherwise end this one after its
    // first step.
    m.stop = 0;
    while (count > 0 && c.halt_pipe[3] == 0) {
        const int r = monitor_step();
        peripheral_fifos_cycle(m.fifos);
        if (r == 1) {
            if (m.core->a_trace & 0x10001) {
                sim_print_ok("Cycle = %10d Fpc=%08X ib= %08X %x", static_cast<int>(c.cycle), c.i_pc.q, c.i_ib,
                             c.i_ib_v);
                if (c.i_id_v) {
                    // The address handed to the disassembler is four below the queued program
                    // counter, so that branch targets are worked out from the instruction's own
                    // address.
                    const uint32_t pc = c.i_pcQue[0].q;
                    sim_print_ok(" : Ipc=%08X ", pc);
                    std::string text;
                    disassemble_arm(c.i_id.q, pc - 4, text, nullptr, nullptr);
                    sim_print_strings(text.c_str());
                }
                sim_print_ok("\n");
                if (m.core->a_trace & 2)
                    monitor_dump_registers(false);
            }
            print_variable_traces();
            bin_trace_record_cycle(c.cycle);
        }
        if (c.halt_pipe[3]) {
            // The flags are cleared so that the next run can start; left set, they would keep the
            // loop from being entered.
            for (int i = 0; i < 4; ++i)
                c.halt_pipe[i] = 0;
            sim_print_ok("Model Halt.  Cycle = %10d Fpc=%08X ib= %08X %d\n", static_cast<int>(c.cycle),
                         c.i_pc.q, c.i_ib, static_cast<int>(c.i_ib_v));
            break;
        }
        if (c.i_hold_F) {
            // Counts consecutive steps in which fetching is held, and one step without the hold
            // starts it again. The counter belongs to the monitor and carries over from one run to
            // the next.
            if (++m.hang_counter >= monitor_hang_limit) {
                sim_print_ok("Model Hung.  Cycle = %10d Fpc=%08X ib= %08X %d\n", static_cast<int>(c.cycle),
                             c.i_pc.q, c.i_ib, static_cast<int>(c.i_ib_v));
                break;
            }
        } else {
            m.hang_counter = 0;
        }
        --count;
        if (m.stop) {
            // Printed here rather than in the handler, where printing is
            // not safe.
            sim_print_ok("\nCaught ^C @ cycle %d !\n", static_cast<int>(c.cycle));
            break;
        }
    }
    if (letter == 'S') {
        // clock() measures processor time, not elapsed time. It is reduced to whole seconds, and
        // the speed is left out below one second, which also avoids dividing by zero.
        const long seconds = static_cast<long>((clock() - start) / (CLOCKS_PER_SEC / 1000)) / 1000;
        if (seconds > 0)
            sim_print_ok("Model running at %ld cycles per second\n",
                         static_cast<long>(c.cycle - start_cycle) / seconds);
        sim_print_ok("Bugcheck count = %d\n", static_cast<int>(m.core->bugchk_count));
    }
}

// ---- loader ----

void monitor_load_file(const char* path, char command, char mode)
{
    Monitor& m = monitor();
    FILE* f = fopen(path, "rb");
    if (!f) {
        sim_print_ok("File ->%s<- can not be opened.\n", path);
        return;
    }
    int count = 0;
    // The command 'L' skips a header of 128 bytes. Those bytes are not stored, but they are
    // included in the reported count.
    if (command == 'L') {
        fseek(f, 128, SEEK_SET);
        count = 128;
    }
    // The whole file is read before anything is stored, and no further
    // than the memory reaches: a file that does not fit (a device that
    // never ends among them) or that cannot be read changes nothing.
    const uint32_t room = m.load_address < monitor_memory_size ? monitor_memory_size - m.load_address : 0;
    std::vector<unsigned char> bytes;
    unsigned char chunk[1 << 16];
    size_t n = 0;
    // Keeps at most one byte more than fits, which is enough to tell that the file is too long.
    // With room for 100 bytes, a file of 300 leaves 101 in the buffer and is refused below.
    while (bytes.size() <= room && (n = fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + std::min<size_t>(n, room + 1 - bytes.size()));
    const bool failed = ferror(f) != 0;
    fclose(f);
    if (failed) {
        sim_print_ok("File ->%s<- can not be read.\n", path);
        return;
    }
    if (bytes.size() > room) {
        sim_print_ok("File ->%s<- does not fit in the %u bytes of memory from address 0x%x; nothing "
                     "loaded.\n",
                     path, room, m.load_address);
        return;
    }
    // A last group of fewer than four bytes is loaded too, its missing
    // bytes as 0.
    static const int order_b[4] = {1, 0, 3, 2};
    static const int order_r[4] = {3, 2, 1, 0};
    static const int order_plain[4] = {0, 1, 2, 3};
    // The tables give, for each memory position, the file byte that goes there. The bytes 11 22 33
    // 44 are stored as 22 11 44 33 for 'B', as 44 33 22 11 for 'R' and unchanged for any other
    // mode.
    const int* order = mode == 'B' ? order_b : mode == 'R' ? order_r : order_plain;
    uint32_t address = m.load_address;
    for (size_t at = 0; at < bytes.size(); at += 4, address += 4) {
        // The group starts as zeros and is reordered as a whole, so padding can land in front: a
        // last single byte 55 is stored in mode 'R' as 00 00 00 55.
        unsigned char b[4] = {};
        for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i)
            b[i] = bytes[at + i];
        for (int i = 0; i < 4; ++i)
            m.memory.store(address + static_cast<uint32_t>(i), b[order[i]]);
    }
    count += static_cast<int>(bytes.size());
    // Mode 'D' differs from the plain load only in this message.
    if (mode == 'D')
        sim_print_ok("Loaded %d bytes from file ->%s<- into DRAM memory starting at address 0x%x.\n", count,
                     path, m.load_address);
    else if (mode == 'B')
        sim_print_ok("Loaded %d bytes from file ->%s<- into 16bit big endian memory starting at "
                     "address 0x%x.\n",
                     count, path, m.load_address);
    else
        sim_print_ok("Loaded %d bytes from file ->%s<- into XBOX memory starting at address 0x%x.\n", count,
                     path, m.load_address);
}

void monitor_load_with_monitor(const char* path)
{
    Monitor& m = monitor();
    monitor_load_file("monitor", 'l', ' ');
    // The monitor image goes to the load address in force and the program to 0x8000. Afterwards
    // the load address is 0, whatever it was before.
    m.load_address = 0x8000;
    monitor_load_file(path, 'l', ' ');
    m.load_address = 0;
}

void monitor_print_versions()
{
    Monitor& m = monitor();
    sim_print_ok("Corvex Full ");
    if (m.avs_mode)
        sim_print_ok("in AVS mode ");
    sim_print_ok("Model Versions\n");
    // The boxes modelled so far, in the banner's order.
    const char* const versions[] = {clk_version(), biu_version()};
    for (const char* v : versions)
        sim_print_ok("\t%s\n", version_line(v).c_str());
}

// Reads g_monitor directly instead of calling monitor(), which could allocate memory, and that is
// not permitted in a signal handler.
void monitor_on_interrupt(int)
{
    // Only the flag: the run loop reports it.
    if (g_monitor)
        g_monitor->stop = 1;
}

int monitor_delay(int n)
{
    // The counter is volatile so that the compiler has to keep the otherwise empty loop. Zero or a
    // negative n returns at once.
    volatile int k = n;
    while (k > 0)
        k = k - 1;
    return 0;
}

// ---- hooks ----

void monitor_platform_init() {}
// monitor_main calls this after loading "cprog"; as it does nothing, no symbols are available in
// the run.
void monitor_load_symbols(const char*) {}
void monitor_show_mapping() {}
void monitor_view_memory(uint32_t, int) {}
void monitor_view_entry(uint32_t) {}
void chango_start() {}
void chango_command(char) {}
int host_quit()
{
    return 1;
}
