// Buses and their update: the bus table, the pins and the sampled bus,
// parity, message routing, the debug dump and the coupling of bus 0 to
// pins a host keeps (the board).
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "chip/pcit/pcit_bus.h"
#include "kernel/messages.h"
#include "kernel/sim/schedule.h"

namespace {

// Keeps the records of up to four PCI buses and steps them clock by clock. A low clock phase
// arbitrates and samples the pins; a high phase runs the masters, the arbiter and then the slaves
// against that sample. For bus 0, Pcit_MUpdateFromRecord loads a host's pin levels and runs the
// step, and Pcit_MDriveToRecord then turns the devices' enables into what the host has to drive.
// Both share the bus's rest record, which lets a clock that changes nothing be replayed by moving
// counters. Message helpers format their text here and hand it to the one installed callback.
std::unique_ptr<Pcit_bus> buses[PCIT_BUS_COUNT];
// Null until a host installs one; pcit_message drops its text while it is null.
Pcit_msg_callback msg_callback = nullptr;
Pcit_halt_callback halt_callback = nullptr;

// Indexed directly by a Pcit_module value, so the entries have to stay in the order of that
// enumeration.
const char* const module_names[] = {
    "pcit/pcit2",         "pcit/pcit_arbiter2",  "pcit/pcit_interface2", "pcit/pcit_master2",
    "pcit/pcit_multiple", "pcit/pcit_projfunct", "pcit/pcit_slave2",
};

constexpr Pcit_module MOD = PCIT_MOD_BUS;

// Simulation time cut to 32 bits, so it wraps at 4294967296; 0 when there is no scheduler.
uint32_t time_ns()
{
    return sched ? static_cast<uint32_t>(sched->time()) : 0;
}

}  // namespace

// ---- the bus table ----

Pcit_bus* pcit_bus(int n)
{
    // Null means either a number outside the table or a slot with no bus in it. The range is
    // tested first, so the table is not indexed outside its bounds.
    return n >= 0 && n < PCIT_BUS_COUNT ? buses[n].get() : nullptr;
}

// Builds a fresh bus in slot n and returns it. The index is not checked here, so n must already be
// in 0..3.
Pcit_bus& pcit_init_bus(int n)
{
    // Default-initialised, not value-initialised: every member has its own
    // initialiser, so the record (most of it the devices' command queues,
    // close to a megabyte) is cleared once instead of zero-filled first.
    std::unique_ptr<Pcit_bus> b(new Pcit_bus);
    b->number = n;
    Pcit_bus& ref = *b;
    // Destroys the bus that held this slot, so pointers to it end here. Only the pointer moves, so
    // ref stays valid, and Pcit_Init runs with the new bus already in the table.
    buses[n] = std::move(b);
    Pcit_Init(ref);
    return ref;
}

// Takes ownership and destroys the bus that was there; a null pointer leaves the slot as if never
// initialised.
void pcit_replace_bus(int n, std::unique_ptr<Pcit_bus> bus)
{
    buses[n] = std::move(bus);
}

// Count of calls to pcit_select. The rest shortcut of bus 0 compares it with the value it noted,
// so an operation in between forces a full step.
uint64_t pcit_ops = 0;

// Looks up the bus for an operation. Returns null after reporting an error when n is out of range
// or the slot is empty.
Pcit_bus* pcit_select(int n, const char* operation)
{
    // Counted before the check, so a refused operation and one on another bus also end the rest
    // shortcut of bus 0.
    ++pcit_ops;
    if (n >= 0 && n < PCIT_BUS_COUNT && buses[n])
        return buses[n].get();
    // Reported as the bus it names, whatever that is.
    std::string text = pcit_format("%s |%d ns  Bus#:%d  %s:: %s = %08X %s\n",
                                   {"!* - E - ", time_ns(), n, "PCIT",
                                    std::string(operation) + ": arg BusNumber", static_cast<uint32_t>(n),
                                    n >= 0 && n < PCIT_BUS_COUNT ? "is not initialized! Ignoring..."
                                                                 : "is out of range (0..3)! Ignoring..."});
    // Sent straight through pcit_message because the pcit_error helpers need a bus to take the
    // number from, and there is none.
    pcit_message(0, PCIT_MOD_MULTIPLE, __LINE__, text);
    return nullptr;
}

// ---- random numbers: a generator of each bus's own ----

void pcit_srand(Pcit_bus& b, uint32_t seed)
{
    b.rng = seed;
}

int pcit_rand(Pcit_bus& b)
{
    // Linear congruential step that wraps modulo 2^32. The result is bits 16 to 30 of the new
    // state, so 0..32767: seed 0 gives state 2531011 and returns 38.
    b.rng = b.rng * 214013u + 2531011u;
    return static_cast<int>((b.rng >> 16) & 0x7FFF);
}

// ---- messages ----

std::string pcit_format(const char* format, std::initializer_list<Pcit_arg> args)
{
    // Each conversion is rebuilt and given to snprintf with the next argument, whose own kind
    // decides how it is printed. A conversion that does not match its argument therefore still
    // prints something sensible. A width given as * is not supported and stays in the text.
    std::string out;
    const Pcit_arg* next = args.begin();
    const char* p = format;
    while (*p) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        if (p[1] == '%') {
            out += '%';
            p += 2;
            continue;
        }
        const char* start = p++;
        std::string conversion = "%";
        // strchr also finds the terminating zero, so without the test of *p this loop would run
        // past the end of the format.
        while (*p && std::strchr("-+ 0#", *p))
            conversion += *p++;
        while (*p >= '0' && *p <= '9')
            conversion += *p++;
        if (*p == '.') {
            conversion += *p++;
            while (*p >= '0' && *p <= '9')
                conversion += *p++;
        }
        // Length letters are dropped; numbers get an ll of their own below.
        while (*p == 'h' || *p == 'l')
            ++p;
        const char conv = *p;
        // With arguments used up, the conversion is copied unchanged: "%d %d" with the single
        // argument 5 gives "5 %d". For an unknown letter only the part before it is copied here,
        // and the letter follows as plain text on the next turn.
        if (!conv || !std::strchr("diuxXocs", conv) || next == args.end()) {
            // Nothing to convert: the text stands as written.
            const char* end = conv && std::strchr("diuxXocs", conv) ? p + 1 : p;
            out.append(start, static_cast<size_t>(end - start));
            p = end;
            continue;
        }
        ++p;
        const Pcit_arg& a = *next++;
        char buf[128];
        int n = 0;
        if (conv == 's') {
            conversion += 's';
            if (a.is_text) {
                std::string s = a.text;
                // A plain %s is appended directly and so has no length limit.
                if (conversion == "%s")
                    out += s;
                else {
                    // Leaves 128 bytes beyond the text for padding; a wider field is cut to the
                    // buffer.
                    std::vector<char> big(s.size() + 128);
                    n = std::snprintf(big.data(), big.size(), conversion.c_str(), s.c_str());
                    if (n > 0)
                        out.append(big.data(), std::min(static_cast<size_t>(n), big.size() - 1));
                }
                continue;
            }
            // A number given to %s is printed as a signed decimal. conv stays 's', which the
            // signed branch below accepts.
            conversion.back() = 'd';
        } else {
            conversion += conv;
        }
        // Text given to a numeric conversion is inserted as it is, without width or flags.
        if (a.is_text) {
            out += a.text;
            continue;
        }
        // Puts the length before the conversion letter: "%08X" becomes "%08llX".
        std::string ll = conversion;
        ll.insert(ll.size() - 1, "ll");
        // Signed values print at full width. Unsigned and hex ones are first cut to 32 bits, so -1
        // under %X prints FFFFFFFF and not sixteen digits.
        if (conv == 'd' || conv == 'i' || conv == 's')
            n = std::snprintf(buf, sizeof buf, ll.c_str(), static_cast<long long>(a.num));
        else if (conv == 'c')
            n = std::snprintf(buf, sizeof buf, conversion.c_str(), static_cast<int>(a.num));
        else
            n = std::snprintf(buf, sizeof buf, ll.c_str(),
                              static_cast<unsigned long long>(static_cast<uint32_t>(a.num)));
        // snprintf returns the length the text would have needed, so a longer result is cut to the
        // 127 characters that buf holds.
        if (n > 0)
            out.append(buf, std::min(static_cast<size_t>(n), sizeof buf - 1));
    }
    return out;
}

void Pcit_SetMsgCallback(Pcit_msg_callback callback)
{
    msg_callback = callback;
}

void Pcit_SetHaltCallback(Pcit_halt_callback callback)
{
    halt_callback = callback;
}

// The callback receives a pointer into text, which may be a temporary of the caller, so it must
// copy whatever it wants to keep.
void pcit_message(int level, Pcit_module module, int line, const std::string& text)
{
    if (msg_callback)
        msg_callback(level, module_names[module], line, text.c_str());
}

// The pcit_info variants send at level 2 without the simulation time; they differ only in the
// values placed between subject and tail.
void pcit_info(const Pcit_bus& b, Pcit_module m, int line, const char* subject, const char* tail)
{
    pcit_message(2, m, line, pcit_format("%s Bus %d %s %s\n", {"PCIT", b.number, subject, tail}));
}

void pcit_info_v(const Pcit_bus& b, Pcit_module m, int line, const char* subject, uint32_t v,
                 const char* tail)
{
    pcit_message(2, m, line, pcit_format("%s Bus %d %s = %08X %s\n", {"PCIT", b.number, subject, v, tail}));
}

void pcit_info_v2(const Pcit_bus& b, Pcit_module m, int line, const char* subject, uint32_t v1, uint32_t v2,
                  const char* tail)
{
    pcit_message(2, m, line,
                 pcit_format("%s Bus %d %s = %08X { %08X } %s\n", {"PCIT", b.number, subject, v1, v2, tail}));
}

void pcit_info_s(const Pcit_bus& b, Pcit_module m, int line, const char* subject, const char* text,
                 const char* tail)
{
    pcit_message(2, m, line,
                 pcit_format("%s Bus %d %s \"%s\" %s \n", {"PCIT", b.number, subject, text, tail}));
}

// The pcit_error variants send at level 0 with the simulation time. They only report: stopping the
// bus takes a separate pcit_fatal.
void pcit_error(const Pcit_bus& b, Pcit_module m, int line, const char* subject, const char* tail)
{
    pcit_message(0, m, line,
                 pcit_format("%s |%d ns  Bus#:%d  %s:: %s %s\n",
                             {"!* - E - ", time_ns(), b.number, "PCIT", subject, tail}));
}

void pcit_error_v(const Pcit_bus& b, Pcit_module m, int line, const char* subject, uint32_t v,
                  const char* tail)
{
    pcit_message(0, m, line,
                 pcit_format("%s |%d ns  Bus#:%d  %s:: %s = %08X %s\n",
                             {"!* - E - ", time_ns(), b.number, "PCIT", subject, v, tail}));
}

void pcit_error_v2(const Pcit_bus& b, Pcit_module m, int line, const char* subject, uint32_t v1, uint32_t v2,
                   const char* tail)
{
    pcit_message(0, m, line,
                 pcit_format("%s |%d ns  Bus#:%d  %s:: %s = %08X { %08X } %s\n",
                             {"!* - E - ", time_ns(), b.number, "PCIT", subject, v1, v2, tail}));
}

void pcit_error_s(const Pcit_bus& b, Pcit_module m, int line, const char* subject, const char* text,
                  const char* tail)
{
    pcit_message(0, m, line,
                 pcit_format("%s |%d ns  Bus#:%d  %s:: %s \"%s\" %s\n",
                             {"!* - E - ", time_ns(), b.number, "PCIT", subject, text, tail}));
}

// Marks the bus before calling the host, so that Pcit_Stopped already returns the code inside the
// callback. The code must be non-zero to stop the bus, since Pcit_Update tests it as a flag. With
// stop_bus false the host is still told but the bus runs on.
void pcit_fatal(Pcit_bus& b, int code, bool stop_bus)
{
    if (stop_bus)
        b.stopped = code;
    if (halt_callback)
        halt_callback(b.number, code);
}

void pcit_stdout(const std::string& text)
{
    std::fputs(text.c_str(), stdout);
}

bool pcit_print_slave_rw()
{
    return sched && sched->pcit_print_slave_rw;
}

bool pcit_read_mismatch_as_warning()
{
    return sched && sched->pcit_read_mismatch_as_warning;
}

// Prints through the simulator when a scheduler exists, else on standard output. The text is
// passed as an argument of "%s" so that a percent sign in it is not taken as a conversion.
void pcit_route(const std::string& text)
{
    if (sched)
        sim_print_pcit("%s", text.c_str());
    else
        pcit_stdout(text);
}

// ---- names and parity ----

const char* Pcit_CommandName(int code)
{
    static const char* const names[16] = {
        "INTACK-0", "SPLCYC-1", "IORD-2",   "IOWR-3",   "RSVD-4",   "RSVD-5", "MEMRD-6",  "MEMWR-7",
        "RSVD-8",   "RSVD-9",   "CONFRD-A", "CONFWR-B", "MEMRDM-C", "DAC-D",  "MEMRDL-E", "MEMWRI-F",
    };
    return code >= 0 && code < 16 ? names[code] : "Bad PCI Command!!!";
}

uint32_t Pcit_Parity(uint32_t data, uint32_t byte_enables)
{
    // Only the low four enables count. Data 3 with enables 7 has 2 + 3 = 5 ones, so the result is
    // 1.
    return static_cast<uint32_t>(__builtin_popcount(data) + __builtin_popcount(byte_enables & 0xF)) & 1u;
}

// Puts the parity of the record on the pins. An inject flag inverts the bit, which makes the
// parity deliberately wrong; PAR64 is left alone for a 32-bit transfer.
void pcit_drive_parity(Pcit_bus& b, const Pcit_parity& r)
{
    b.pins.PAR = Pcit_Parity(r.data_lo, r.cbe_lo) ^ (r.inject_lo ? 1u : 0u);
    if (r.bit64)
        b.pins.PAR64 = Pcit_Parity(r.data_hi, r.cbe_hi) ^ (r.inject_hi ? 1u : 0u);
}

// Recomputes parity from the record and compares it with the sampled PAR and PAR64, not with the
// current pins, which a device may have changed since.
void pcit_check_parity(Pcit_bus& b, Pcit_parity& r)
{
    Pcit_pins& p = b.pins;
    // Both lines are active low. They are released first, so a check that finds nothing leaves
    // them at 1.
    p.PERR = 1;
    p.SERR = 1;
    const char* heading = r.address ? "System Error in C#" : "Data-Parity Error in C#";
    auto detail = [&](const char* what, uint32_t v) { pcit_info_v(b, MOD, __LINE__, what, v, ""); };
    // An error in an address phase is signalled on SERR, one in a data phase on PERR.
    auto raise = [&]() {
        if (r.address)
            p.SERR = 0;
        else
            p.PERR = 0;
    };
    const uint32_t lo = Pcit_Parity(r.data_lo, r.cbe_lo);
    if (lo != b.s.PAR) {
        pcit_info_v(b, MOD, __LINE__, heading, b.cycle_count, "Details follow...");
        detail("        ...CheckDataLo", r.data_lo);
        detail("        ...CheckCbeLo", r.cbe_lo);
        detail("        ...ActualParity", b.s.PAR);
        detail("        ...ComputedParity", lo);
        raise();
    }
    if (r.bit64) {
        const uint32_t hi = Pcit_Parity(r.data_hi, r.cbe_hi);
        if (hi != b.s.PAR64) {
            pcit_info_v(b, MOD, __LINE__, heading, b.cycle_count, "Details follow...");
            detail("        ...CheckDataHi", r.data_hi);
            detail("        ...CheckCbeHi", r.cbe_hi);
            detail("        ...ActualParity", b.s.PAR64);
            detail("        ...ComputedParity", hi);
            raise();
        }
    }
    // Injected noise raises the error even when the parity matched.
    if (r.inject_lo || r.inject_hi) {
        pcit_info_v(b, MOD, __LINE__, heading, b.cycle_count, "Details follow...");
        pcit_info(b, MOD, __LINE__,
                  r.address ? "        Slave reporting SERR# due to local noise on DataLo"
                            : "        Slave reporting PERR# due to local noise on DataLo",
                  "");
        raise();
    }
}

// ---- initialisation ----

void Pcit_Init(Pcit_bus& b)
{
    pcit_info(b, MOD, __LINE__, "Initializing PCI-Transactor", "");
    // Uses the bus number, so number must be set before this function is called, as pcit_init_bus
    // does.
    b.rnd.seed_offset = b.number;
    PcitA_Init(b);
    for (int d = 0; d < PCIT_DEVICES; ++d) {
        Pcit_config& c = b.dev[d].cfg;
        c.priority = d + 1;
        c.idsel_lo = 11;
        c.idsel_hi = 30;
        PcitM_Init(b, d);
        PcitS_Init(b, d);
    }
    b.dev[0].cfg.int_vector = 0x12345678;
    // Runs after the device initialisers, so the values set here are the ones that stand. Device 0
    // is 32 bits wide as master and slave, the others 64.
    for (int d = 0; d < PCIT_DEVICES; ++d) {
        Pcit_config& c = b.dev[d].cfg;
        c.bit64_master = c.bit64_slave = d != 0;
        c.master_parity = 1;
        c.slave_parity = 1;
        c.bor_hi = c.bor_lo = 0;
        c.tor_hi = c.tor_lo = 15;
        c.slave_mode = 0;
    }
    b.masters = 2;
    b.slaves = 2;
    // With two of each, devices 1 and 2 are masters, while devices 0, 1 and 2 are slaves.
    for (int d = 0; d < PCIT_DEVICES; ++d) {
        b.dev[d].cfg.master_active = d >= 1 && d <= b.masters;
        b.dev[d].cfg.slave_active = d <= b.slaves;
    }
    b.read_compare = 1;
    pcit_stdout(pcit_format("Master=%d Slave=%d\n", {b.masters, b.slaves}));
}

// ---- the update ----

void Pcit_Update(Pcit_bus& b)
{
    // Acts once per clock level: clk_high_done lets a high phase run only after a low one and the
    // reverse. Calls with CLK at 1, 1, 0, 0 run at most one high and one low phase; the repeats
    // only raise update_calls.
    ++b.update_calls;
    if (b.stopped)
        return;
    Pcit_pins& p = b.pins;
    Pcit_sample& s = b.s;
    if (p.CLK == 0 && b.clk_high_done) {
        PcitA_Arbitrate(b);
        for (int m = 1; m <= b.masters; ++m)
            b.dev[m].m.GNT = static_cast<uint32_t>(b.arb.gnt[m]);
        s.AD_lo = p.AD_lo;
        s.AD_hi = p.AD_hi;
        // Packs both enable groups into one byte: CBE_lo 6 and CBE_hi F give F6.
        s.CBE = (p.CBE_lo & 0xF) | ((p.CBE_hi & 0xF) << 4);
        // Must come before FRAME is overwritten, since it keeps the level of the previous sample.
        s.prev_FRAME = s.FRAME;
        s.FRAME = p.FRAME;
        s.TRDY = p.TRDY;
        s.IRDY = p.IRDY;
        s.STOP = p.STOP;
        s.LOCK = p.LOCK;
        s.PAR = p.PAR;
        s.PERR = p.PERR;
        s.DEVSEL = p.DEVSEL;
        s.SERR = p.SERR;
        s.MEMREQ = p.MEMREQ;
        s.MEMACK = p.MEMACK;
        s.REQ64 = p.REQ64;
        s.ACK64 = p.ACK64;
        s.PAR64 = p.PAR64;
        b.clk_high_done = 0;
    } else if (p.CLK == 1 && !b.clk_high_done) {
        ++b.cycle_count;
        b.clk_high_done = 1;
        ++b.debug_call;
        const bool debug = b.master_debug >= 1 || b.slave_debug >= 1;
        if (debug) {
            pcit_stdout("\n");
            pcit_print_bus(b, "Before PCIT Update");
            pcit_stdout("\n");
        }
        // PCI control lines are active low, so the bus is idle when the sample shows both FRAME
        // and IRDY at 1.
        b.bus_idle = s.FRAME == 1 && s.IRDY == 1;
        // PcitM_Main is given only the bus, so cur_master has to name the device first. The loop
        // ends as soon as a master stops the bus.
        for (int m = 1; m <= b.masters && !b.stopped; ++m) {
            b.cur_master = m;
            PcitM_Main(b);
        }
        if (b.stopped)
            return;
        PcitA_Arbitrate(b);
        if (debug) {
            pcit_stdout("\n");
            pcit_print_bus(b, "Between Master and Slave PCIT Updates");
            pcit_stdout("\n");
        }
        // Starts at 0, unlike the master loop, because device 0 is a slave but no master.
        for (int sl = 0; sl <= b.slaves && !b.stopped; ++sl) {
            b.cur_slave = sl;
            PcitS_Main(b);
        }
        if (debug && !b.stopped) {
            pcit_stdout("\n");
            pcit_print_bus(b, "After PCIT Update");
            pcit_stdout("\n");
        }
    }
}

namespace {

// A queue has run out when next_index stands one past last_index: with last_index 3 that is 4.
// Device 0 is tested too.
bool queues_exhausted(const Pcit_bus& b)
{
    for (int d = 0; d <= b.masters && d < PCIT_DEVICES; ++d)
        if (b.dev[d].m.next_index != b.dev[d].m.last_index + 1)
            return false;
    return true;
}

}  // namespace

// Depends on last_index alone, so commands that have already run do not give their place back.
// With the limit of 149, a last_index of 9 leaves 140.
int Pcit_MQueueRoom(int n, int device)
{
    const Pcit_bus* b = pcit_bus(n);
    if (!b || device < 1 || device > b->masters || device >= PCIT_DEVICES)
        return 0;
    return std::max(0, PCIT_QUEUE - 1 - b->dev[device].m.last_index);
}

// Both ends are inclusive: next_index 3 and last_index 5 leave three commands. Negative counts are
// skipped so that one device cannot cancel another's work.
int Pcit_PendingCount(int n)
{
    const Pcit_bus* b = pcit_bus(n);
    if (!b)
        return 0;
    int total = 0;
    for (int d = 0; d <= b->masters && d < PCIT_DEVICES; ++d) {
        const int left = b->dev[d].m.last_index - b->dev[d].m.next_index + 1;
        if (left > 0)
            total += left;
    }
    return total;
}

// Stores the flag that Pcit_Done returns, so that flag is only as fresh as the last call here. The
// full step of bus 0 makes this call itself.
void Pcit_UpdateDone(int n)
{
    if (Pcit_bus* b = pcit_bus(n))
        b->done = queues_exhausted(*b) ? 1 : 0;
}

// A bus that does not exist counts as done, so waiting for it ends at once.
int Pcit_Done(int n)
{
    const Pcit_bus* b = pcit_bus(n);
    return b ? b->done : 1;
}

int Pcit_Stopped(int n)
{
    const Pcit_bus* b = pcit_bus(n);
    return b ? b->stopped : 0;
}

// ---- debug dump ----

void pcit_print_bus(const Pcit_bus& b, const char* title)
{
    const Pcit_pins& p = b.pins;
    // For active-low signals: level 0 prints the asserted name in capitals, any other level the
    // idle one in small letters.
    auto w = [](uint32_t v, const char* asserted, const char* idle) { return v ? idle : asserted; };
    std::string out = pcit_format("\n   PCI BUS: %d       %s \n", {b.number, title});
    out += pcit_format("   Call#%d (0x%x) ", {b.debug_call, b.debug_call});
    // The star marks IRDY and TRDY both low, the condition under which PCI transfers data. PAR,
    // PAR64, RST, CLK and CLKOUT print in capitals when they are 1.
    out += pcit_format(
        " Ad %08X-%08X %01X-%01X  %s %s%s%s %s %s   %s %s   %s %s %s %s   %s %s  %s %s %s %s %s %s \n",
        {p.AD_hi,
         p.AD_lo,
         p.CBE_hi,
         p.CBE_lo,
         w(p.FRAME, "F", "f"),
         w(p.IRDY, "I", "i"),
         (p.IRDY == 0 && p.TRDY == 0) ? "*" : " ",
         w(p.TRDY, "T", "t"),
         w(p.DEVSEL, "D", "d"),
         w(p.STOP, "S", "s"),
         w(p.REQ64, "R64", "r64"),
         w(p.ACK64, "A64", "a64"),
         p.PAR ? "PAR" : "par",
         p.PAR64 ? "P64" : "p64",
         w(p.PERR, "PERR", "perr"),
         w(p.SERR, "SERR", "serr"),
         w(p.REQ, "REQ", "req"),
         w(p.GNT, "GNT", "gnt"),
         p.RST ? "RST" : "rst",
         w(p.LOCK, "LOCK", "lock"),
         p.CLK ? "CLK" : "clk",
         p.CLKOUT ? "CLKOUT" : "clkout",
         w(p.MEMREQ, "MEMREQ", "memreq"),
         w(p.MEMACK, "MEMACK", "memack")});
    pcit_stdout(out);
}

void Pcit_PrintBus(int n, const char* title)
{
    if (const Pcit_bus* b = pcit_bus(n))
        pcit_print_bus(*b, title ? title : "");
}

// ---- coupling to pins kept by a host ----

namespace {

// The high phase of a bus at rest: no master has work or holds anything,
// no slave is in a transaction, the arbiter parks on device 0 and only
// its hold counter moves. Each condition below is what the master, slave
// and arbiter steps would find unchanged; the update then changes only
// the counters and the hold count, so it is skipped while the hold count
// stays below its limit.
bool at_rest(const Pcit_bus& b)
{
    const Pcit_pins& p = b.pins;
    const Pcit_sample& s = b.s;
    if (b.stopped || b.master_debug >= 1 || b.slave_debug >= 1 || b.double_step || b.rnd.percentage > 0 ||
        b.clk_high_done || b.bus_owner != 0)
        return false;
    if (s.FRAME != 1 || s.IRDY != 1 || s.prev_FRAME != 1 || s.SERR != 1 || p.SERR != 1 || p.ACK64 != 1)
        return false;
    const Pcit_arbiter& a = b.arb;
    // The hold count moves on (the board's grant word is never 0), and a
    // grant to device 0 changes nothing.
    if (a.owner != 0 || a.park != 0 || a.exclusion || p.GNT == 0 || a.hold + 1 >= a.hold_limit ||
        a.owner_priority != b.dev[0].cfg.priority)
        return false;
    // Requests are active low, so a 0 means that some device wants the bus.
    for (int j = 0; j <= b.masters; ++j)
        if (a.req[j] == 0)
            return false;
    for (int m = 1; m <= b.masters; ++m) {
        const Pcit_master& M = b.dev[m].m;
        // The bus's own arbiter must grant no master. M.GNT is tested separately below, because it
        // can come from a chip that arbitrates instead.
        if (a.gnt[m] != 1 || M.cur_index != M.next_index || M.state != M_IDLE || M.prev_state != M_IDLE ||
            M.REQ != 1 || M.clear_lock || M.wr.request || M.rd.request || M.par_drive_req || M.en_PAR ||
            M.en_PAR64 || M.en_PERR || M.en_IRDY || M.en_FRAME || M.en_REQ64 || M.first_phase || M.dumped)
            return false;
        // No command may be waiting: either none was queued, or the last one has run and the queue
        // does not wrap round.
        if (!(M.last_index == 0 || (!b.queue_wrap && M.next_index > M.last_index)))
            return false;
        // An ungranted master must have released address and enables. A granted idle one must
        // already be driving them, on the upper half as well when it is 64 bits wide; otherwise
        // its next step would still change something.
        if (M.GNT == 1) {
            if (M.en_AD_lo || M.en_AD_hi || M.en_CBE_lo || M.en_CBE_hi)
                return false;
        } else {
            const bool wide = b.dev[m].cfg.bit64_master;
            if (!M.en_AD_lo || !M.en_CBE_lo || (wide && (!M.en_AD_hi || !M.en_CBE_hi)))
                return false;
        }
    }
    for (int sl = 0; sl <= b.slaves; ++sl) {
        const Pcit_slave& S = b.dev[sl].s;
        if (S.state != S_IDLE || S.prev_state != S_IDLE || S.dac_pending || S.wr.request || S.rd.request ||
            S.en_TRDY || S.en_DEVSEL || S.en_STOP || S.en_ACK64 || S.en_PAR || S.en_PAR64 || S.en_PERR ||
            S.en_AD_lo || S.en_AD_hi || S.dumped || (S.locked_by_other && s.LOCK == 1))
            return false;
    }
    return true;
}

uint32_t pin_in(const Pcit_host_pins& h, Pcit_host_pin n)
{
    return h.in[n];
}

// Loads the host's levels into the bus. The record holds only 32-bit signals, so the upper
// address, enables and parity, REQ64, ACK64 and LOCK keep the bus's own values.
void update_from_pins(Pcit_bus& b, const Pcit_host_pins& h)
{
    Pcit_pins& p = b.pins;
    // A chip that is the central function grants masters 1 and 2 on the
    // board's grant lines. Otherwise the transactor drives those lines
    // itself (all granted), and its own arbiter decides between its
    // masters, or both would own the bus at once.
    const bool chip_arbitrates = (h.cfn >> 1) & 1u;
    // Reads p.GNT before it is reloaded below, so a chip's grants are taken from the word as the
    // previous call left it.
    for (int i = 1; i <= 2; ++i)
        b.dev[i].m.GNT = chip_arbitrates ? (p.GNT >> i) & 1u : static_cast<uint32_t>(b.arb.gnt[i]);
    p.RST = pin_in(h, PCIT_PIN_RST);
    p.CLK = h.clk;
    // Bit 0 is always 1, bit 1 is GNT0 and bit 2 is GNT1. GNT0 at 0 with GNT1 at 1 gives 5, which
    // grants master 1, since a grant is active low.
    p.GNT = (((pin_in(h, PCIT_PIN_GNT1) & 1u) << 1 | (pin_in(h, PCIT_PIN_GNT0) & 1u)) << 1) | 1u;
    p.AD_lo = pin_in(h, PCIT_PIN_AD);
    p.CBE_lo = pin_in(h, PCIT_PIN_CBE);
    p.FRAME = pin_in(h, PCIT_PIN_FRAME);
    p.TRDY = pin_in(h, PCIT_PIN_TRDY);
    p.IRDY = pin_in(h, PCIT_PIN_IRDY);
    p.STOP = pin_in(h, PCIT_PIN_STOP);
    p.PAR = pin_in(h, PCIT_PIN_PAR);
    p.PERR = pin_in(h, PCIT_PIN_PERR);
    p.SERR = pin_in(h, PCIT_PIN_SERR);
    p.DEVSEL = pin_in(h, PCIT_PIN_DEVSEL);
    p.REQ = pin_in(h, PCIT_PIN_REQ0);
}

}  // namespace

// Switched off by tests that check the skip against the full update.
uint64_t pcit_rest_skips = 0;
// Counts only the high phases replayed by rest_step; pcit_rest_skips also counts those skipped
// inside the full step.
uint64_t pcit_rest_clocks = 0;

namespace {

// What a phase of the coupling may leave as it found it on a bus at rest:
// everything but the counters, the hold count, CLK and the GNT pin word.
struct Rest_view {
    Pcit_pins pins;
    Pcit_sample s;
    Pcit_arbiter arb;
    uint32_t gnt1 = 0, gnt2 = 0;
    uint16_t done = 0, bus_idle = 0, clk_high_done = 0;
    // The defaulted comparison covers each member, so a member added here takes part without
    // further code.
    bool operator==(const Rest_view&) const = default;
};

// Copies the bus state with CLK, the GNT word, the hold count and clk_high_done set to 0. These
// move in a resting clock as well and would make two views differ.
Rest_view rest_view(const Pcit_bus& b)
{
    Rest_view v{b.pins, b.s, b.arb, b.dev[1].m.GNT, b.dev[2].m.GNT, b.done, b.bus_idle, 0};
    v.pins.CLK = v.pins.GNT = 0;
    v.arb.hold = 0;
    return v;
}

// Inputs are remembered per phase, 0 for low and 1 for high, because the host's levels may differ
// between the two.
bool same_inputs(const Pcit_bus::Rest& r, int phase, const Pcit_host_pins& h)
{
    return r.cfn[phase] == h.cfn && std::memcmp(r.in[phase], h.in, sizeof r.in[phase]) == 0;
}

// The coupling step of a bus that the last clock showed at rest, with the
// same inputs and no operation since: it does what the full step would,
// which is to move the counters (and the hold count, while that stays
// below its limit). False when the full step must run.
bool rest_step(Pcit_bus& b, const Pcit_host_pins& h)
{
    Pcit_bus::Rest& r = b.rest;
    const int phase = h.clk == 1 ? 1 : 0;
    // armed is set only after a full high and low phase that both changed nothing; a different
    // operation count means that something was called since.
    if (!r.armed || r.ops != pcit_ops || !pcit_rest_skip || !same_inputs(r, phase, h))
        return false;
    Pcit_pins& p = b.pins;
    if (phase == 1) {
        // Once the hold count would reach its limit the arbiter has to run. With a limit of 16 the
        // count is moved here up to 15, and the next high phase takes the full step.
        if (b.clk_high_done || b.arb.hold + 1 >= b.arb.hold_limit)
            return false;
        ++pcit_rest_skips;
        ++pcit_rest_clocks;
        ++b.update_calls;
        ++b.cycle_count;
        ++b.debug_call;
        b.clk_high_done = 1;
        b.bus_idle = 1;
        ++b.arb.hold;
        p.CLK = 1;
        // Leaves the same grant word as the skipped high phase in Pcit_MUpdateFromRecord.
        p.GNT = 0;
    } else {
        if (!b.clk_high_done)
            return false;
        ++b.update_calls;
        b.clk_high_done = 0;
        p.CLK = 0;
        // Only the clock and the grant word are set again; the other pins already hold these same
        // inputs.
        p.GNT = (((h.in[PCIT_PIN_GNT1] & 1u) << 1 | (h.in[PCIT_PIN_GNT0] & 1u)) << 1) | 1u;
    }
    // Tells Pcit_MDriveToRecord that its stored result may still apply.
    r.last_fast = true;
    return true;
}

}  // namespace

// Tries the replay first, then the full step, and finally notes whether this phase changed
// anything. A stopped bus leaves both its own pins and the host's record untouched.
void Pcit_MUpdateFromRecord(Pcit_host_pins& h)
{
    Pcit_bus* b = pcit_bus(0);
    if (!b) {
        // Called only for its error message, as the bus is known to be missing.
        pcit_select(0, "Pcit_MUpdateFromRecord");
        return;
    }
    if (b->stopped || rest_step(*b, h))
        return;
    Pcit_bus::Rest& r = b->rest;
    r.last_fast = false;
    // Taken before the inputs are loaded, so a changed pin level also counts as a change.
    const Rest_view before = rest_view(*b);
    const bool high = h.clk == 1;
    update_from_pins(*b, h);
    bool skipped = false;
    if (high && pcit_rest_skip && at_rest(*b)) {
        // The update would move only the counters and the hold count.
        skipped = true;
        ++pcit_rest_skips;
        ++b->update_calls;
        ++b->cycle_count;
        ++b->debug_call;
        b->clk_high_done = 1;
        b->bus_idle = 1;
        ++b->arb.hold;
        b->pins.GNT = 0;
    } else {
        Pcit_Update(*b);
        // Adds one more low and high phase on the same pin levels. The flag is cleared last, so a
        // request made during these extra phases does not start another pair.
        if (b->double_step) {
            b->pins.CLK = 0;
            Pcit_Update(*b);
            b->pins.CLK = 1;
            Pcit_Update(*b);
            b->double_step = 0;
        }
    }
    Pcit_UpdateDone(0);
    // Bits 1 and 2 of the request word carry masters 1 and 2. With bit 0 at 1, REQ 0 from master 1
    // and 1 from master 2 give 5; Pcit_MDriveToRecord reads the same bits back as REQ0 and REQ1.
    for (int i = 1; i <= 2; ++i)
        b->pins.REQ = (b->pins.REQ & ~(1u << i)) | ((b->dev[i].m.REQ & 1u) << i);
    PcitA_RandomRequests(*b);

    // A clock whose two phases both leave the bus as they found it repeats
    // while its inputs do: remember it.
    const bool unchanged = rest_view(*b) == before;
    const int phase = high ? 1 : 0;
    std::memcpy(r.in[phase], h.in, sizeof r.in[phase]);
    r.cfn[phase] = h.cfn;
    // A full high phase always disarms, and only the low phase after it can arm again, so replay
    // needs one whole quiet clock first.
    if (high) {
        r.armed = false;
        r.drive_known = false;
        r.high_skipped = skipped && unchanged;
        r.ops = pcit_ops;
    } else {
        // The operation count must still be the one noted in the high phase. Errors not yet handed
        // over also prevent arming, because the replayed drive does not pass them on.
        r.armed = r.high_skipped && unchanged && r.ops == pcit_ops && !b->stopped && b->pins.error_count == 0;
    }
}

void Pcit_MDriveToRecord(Pcit_host_pins& h)
{
    Pcit_bus* b = pcit_bus(0);
    if (!b) {
        pcit_select(0, "Pcit_MDriveToRecord");
        return;
    }
    Pcit_bus::Rest& r = b->rest;
    // The stored enables depend on the central-function word, so it must equal the one of the
    // remembered high phase. The host's own IRQ enable is kept across the copy.
    if (r.last_fast && r.drive_known && r.cfn[1] == h.cfn) {
        // The bus is as it was when this was last worked out.
        const uint32_t irq = h.oe[PCIT_PIN_IRQ];
        std::memcpy(h.oe, r.oe, sizeof h.oe);
        std::memcpy(h.out, r.out, sizeof h.out);
        h.oe[PCIT_PIN_IRQ] = irq;
        h.done = b->done;
        return;
    }
    const Pcit_pins& p = b->pins;
    for (Pcit_host_pin n : {PCIT_PIN_AD, PCIT_PIN_CBE, PCIT_PIN_PAR, PCIT_PIN_FRAME, PCIT_PIN_TRDY,
                            PCIT_PIN_IRDY, PCIT_PIN_STOP, PCIT_PIN_DEVSEL, PCIT_PIN_PERR, PCIT_PIN_SERR})
        h.oe[n] = 0;
    // With a chip as central function (cfn 2) the transactor drives the two request lines; with
    // cfn 0 it drives the grant and reset lines instead.
    const uint32_t central = (h.cfn >> 1) & 1u;
    h.oe[PCIT_PIN_REQ0] = h.oe[PCIT_PIN_REQ1] = central;
    h.oe[PCIT_PIN_GNT0] = h.oe[PCIT_PIN_GNT1] = h.oe[PCIT_PIN_RST] = central ^ 1u;
    if (b->stopped) {
        // A stopped transactor drives nothing.
        for (Pcit_host_pin n : {PCIT_PIN_REQ0, PCIT_PIN_REQ1, PCIT_PIN_GNT0, PCIT_PIN_GNT1, PCIT_PIN_RST})
            h.oe[n] = 0;
    } else {
        // Each driver shifts its digit in from the right, so device 1 and device 2 both on AD give
        // 12 hex. Device 0 uses F, since a digit 0 would look like no driver.
        for (int j = 0; j < PCIT_DEVICES; ++j) {
            const uint32_t tag = j == 0 ? 15u : static_cast<uint32_t>(j);
            const Pcit_master& M = b->dev[j].m;
            const Pcit_slave& S = b->dev[j].s;
            auto add = [&](Pcit_host_pin n, bool drives) {
                if (drives)
                    h.oe[n] = h.oe[n] << 4 | tag;
            };
            add(PCIT_PIN_AD, M.en_AD_lo);
            add(PCIT_PIN_AD, S.en_AD_lo);
            add(PCIT_PIN_CBE, M.en_CBE_lo);
            add(PCIT_PIN_FRAME, M.en_FRAME);
            add(PCIT_PIN_IRDY, M.en_IRDY);
            add(PCIT_PIN_TRDY, S.en_TRDY);
            add(PCIT_PIN_STOP, S.en_STOP);
            add(PCIT_PIN_DEVSEL, S.en_DEVSEL);
            add(PCIT_PIN_PAR, M.en_PAR);
            add(PCIT_PIN_PAR, S.en_PAR);
            add(PCIT_PIN_PERR, M.en_PERR);
            add(PCIT_PIN_PERR, S.en_PERR);
            h.oe[PCIT_PIN_SERR] = 0;  // never driven
        }
    }
    h.out[PCIT_PIN_AD] = p.AD_lo;
    h.out[PCIT_PIN_CBE] = p.CBE_lo;
    h.out[PCIT_PIN_PAR] = p.PAR;
    h.out[PCIT_PIN_FRAME] = p.FRAME;
    h.out[PCIT_PIN_TRDY] = p.TRDY;
    h.out[PCIT_PIN_IRDY] = p.IRDY;
    h.out[PCIT_PIN_STOP] = p.STOP;
    h.out[PCIT_PIN_DEVSEL] = p.DEVSEL;
    h.out[PCIT_PIN_PERR] = p.PERR;
    h.out[PCIT_PIN_SERR] = p.SERR;
    // The request word is offset by one against the board: master 1 in bit 1 drives REQ0, master 2
    // in bit 2 drives REQ1.
    h.out[PCIT_PIN_REQ0] = (p.REQ >> 1) & 1u;
    h.out[PCIT_PIN_REQ1] = (p.REQ >> 2) & 1u;
    h.out[PCIT_PIN_GNT0] = h.out[PCIT_PIN_GNT1] = h.out[PCIT_PIN_IRQ] = h.out[PCIT_PIN_RST] = 0;
    // Added to the host's count and then cleared, so each error is handed over once.
    h.error_count += b->pins.error_count;
    b->pins.error_count = 0;
    h.done = b->done;
    // Stores the result for replay only when the last full high phase was skipped as unchanged and
    // no operation came after it; the next full high phase discards it again.
    if (r.high_skipped && !r.last_fast && r.ops == pcit_ops) {
        std::memcpy(r.oe, h.oe, sizeof r.oe);
        std::memcpy(r.out, h.out, sizeof r.out);
        r.drive_known = true;
    }
}
