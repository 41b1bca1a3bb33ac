/*
 * Watches the fbus once per cycle and models the transmit side of the MACs. fb_init reads the
 * chip's bus mode, resets the ports and hooks fbus_cycle to the bus clock; from then on each
 * callback samples the bus states and calls run_cycle. That lets each MAC drain its buffers, take
 * the data addressed to it and answer ready polls, and afterwards runs FDrive's receive side on
 * the same samples. Configuration and samples live in namespace traffic, where both sides read
 * them and only this code writes them.
 */
#include "variants/fmon.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kernel/dira/dira.h"
#include "kernel/messages.h"
#include "variants/console_fns.h"
#include "variants/fdrive.h"
#include "variants/pkgen.h"
#include "variants/traffic.h"

namespace traffic {
namespace {

// Handed out as const by config(); bus() below casts that away, which the language allows because
// the object itself is not const.
Bus_config& cfg()
{
    static Bus_config c;
    return c;
}

Samples& sampled()
{
    static Samples s;
    return s;
}

}  // namespace

// After the call index 0 is the current cycle and index 2 the one two cycles back; fps keeps a
// single older value. Each MAC has its own history and must shift exactly once per cycle, or its
// decoders look at the wrong age.
void History::shift_in(const Samples& s)
{
    // Runs from the oldest entry down, so no value is overwritten before it has been moved on.
    for (int k = 2; k > 0; --k) {
        portctl_l[k] = portctl_l[k - 1];
        rdyctl_l[k] = rdyctl_l[k - 1];
        rdyctl_4_l[k] = rdyctl_4_l[k - 1];
        gpio[k] = gpio[k - 1];
    }
    fps[1] = fps[0];
    portctl_l[0] = s.portctl_l;
    rdyctl_l[0] = s.rdyctl_l;
    rdyctl_4_l[0] = s.rdyctl_4_l;
    gpio[0] = s.gpio;
    fps[0] = s.fps;
}

const Bus_config& config()
{
    return cfg();
}

const Samples& samples()
{
    return sampled();
}

// Only a model's stop or a script's fd_go/fm_go writes it: no cycle looks
// the name up.
int set_halt(uint32_t value)
{
    // The handle is taken and given back within the call, so repeated halts leave no handle counts
    // behind. Without a sim.halt state the result is 0.
    DIRA_HANDLE h = DIRA_get_handle("sim.halt", -1);
    if (h < 0)
        return 0;
    int r = DIRA_set_state_value(h, &value);
    DIRA_delete_handle(h);
    return r;
}

}  // namespace traffic

namespace fmon {
namespace {

using traffic::NONE;

constexpr int FILE_SLOTS = 64;

// The buffer is a ring of buffer_size bytes that stores no data, only positions: the chip moves
// write_pos, the line rate moves read_pos, and buffer_bytes is the distance between them.
// Positions are doubles because a rate may be a fraction of a byte per cycle.
struct Tx_port {
    FILE* files[FILE_SLOTS] = {};
    int file_count = 0;
    int current_file = -1;
    // 1 when the next 32-bit word begins a new line of the output file, 0 when it is the second
    // word of a line.
    int line_start = 1;
    bool enabled = false, ready = true;
    int id = 0;
    int buffer_size = 2048, ready_threshold = 64, send_threshold = 124;
    // One flag per ring position, set where a packet's last transfer begins. A 256-byte ring uses
    // only the first 256.
    std::vector<uint8_t> end_marks = std::vector<uint8_t>(2048, 0);
    double rate = 0;
    int buffer_bytes = 0;
    // 0 is outside a packet, 1 inside, 2 just past the end, when the next cycle may carry status.
    int packet_state = 0;
    double gap = 0;
    int packets = 0;
    bool draining = false, overflow = false, underflow = false;
    double write_pos = 0, read_pos = 0;
};

struct Tx_mac {
    traffic::History history;
    int number = 0;
    Tx_port ports[8];
    uint8_t enabled = 0, ready = 0;
};

// The sampled states, in the order of traffic::Samples.
const char* const sampled_names[] = {
    "portctl_l", "rdybus",  "rdyctl_l",   "rdyctl_4_l", "fps",
    "gpio",      "fdat_hi", "fdat_lo",    "fbe_hi_l",   "fbe_lo_l",
    "sop",       "eop",     "sop32_xmit", "eop32_xmit", "fbi.xmit_valid_bits"};
// The count follows the list, but the field table in sample() and the handles in Monitor have to
// be extended by hand in the same order.
constexpr int SAMPLED = sizeof sampled_names / sizeof sampled_names[0];

struct Monitor {
    // A handle left out of the list would be 0 and pass for a usable one in read_state.
    DIRA_HANDLE sampled[SAMPLED] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    DIRA_HANDLE template_ctl = -1, cycle = -1;
    bool running = false;
    int callbacks = 0;
    int cycle_count = 0;
    int transmitted = 0, target = 0;
    Tx_mac macs[traffic::MAX_MACS];
};

Monitor& fm()
{
    static Monitor m;
    return m;
}

traffic::Bus_config& bus()
{
    return const_cast<traffic::Bus_config&>(traffic::config());
}

// Gives the fallback when there is no handle or the read fails, so callers need no error path.
uint32_t read_state(DIRA_HANDLE h, uint32_t otherwise)
{
    uint32_t v[2] = {otherwise, 0};
    if (h < 0 || DIRA_get_state_value(h, v) == 0)
        return otherwise;
    return v[0];
}

Tx_port* port_of(const char* function, int mac, int port)
{
    if (!variants::mac_port_in_range(function, mac, port))
        return nullptr;
    return &fm().macs[mac].ports[port];
}

void sample()
{
    Monitor& m = fm();
    traffic::Samples& s = const_cast<traffic::Samples&>(traffic::samples());
    uint32_t* fields[SAMPLED] = {&s.portctl_l, &s.rdybus,  &s.rdyctl_l,   &s.rdyctl_4_l, &s.fps,
                                 &s.gpio,      &s.fdat_hi, &s.fdat_lo,    &s.fbe_hi_l,   &s.fbe_lo_l,
                                 &s.sop,       &s.eop,     &s.sop32_xmit, &s.eop32_xmit, &s.xmit_valid_bits};
    // The old value is passed as the fallback, so a state that cannot be read keeps its last
    // sample.
    for (int k = 0; k < SAMPLED; ++k)
        *fields[k] = read_state(m.sampled[k], *fields[k]);
}

// "%x" of a sampled bus value, "X" for one nobody drove.
void print_pair(const char* label, uint32_t a, uint32_t b)
{
    DIRA_printf("%s", label);
    if (a == traffic::UNDRIVEN)
        DIRA_printf("X");
    else
        DIRA_printf("%x", a);
    if (b == traffic::UNDRIVEN)
        DIRA_printf("X, ");
    else
        DIRA_printf("%x, ", b);
}

void print_trace()
{
    const traffic::Samples& s = traffic::samples();
    DIRA_printf("FCy: %.4d ", fm().cycle_count);
    DIRA_printf("pctl=%x, fps=%x, rdyctl_l=%x%x, gpio=%x, ", s.portctl_l, s.fps, s.rdyctl_4_l, s.rdyctl_l,
                s.gpio);
    DIRA_printf("rdybus=");
    if (s.rdybus == traffic::UNDRIVEN)
        DIRA_printf("XX, ");
    else
        DIRA_printf("%.2x, ", s.rdybus);
    print_pair("eopsop=", s.eop, s.sop);
    print_pair("eopsop32tx=", s.eop32_xmit, s.sop32_xmit);
    print_pair("be_l=", s.fbe_hi_l, s.fbe_lo_l);
    DIRA_printf("data=%.8x %.8x\n", s.fdat_hi, s.fdat_lo);
}

void set_ready(Tx_port& p)
{
    // Free room must exceed the threshold. With a 256-byte buffer and a threshold of 64 the port
    // is ready up to 191 bytes held and not at 192. Two complete packets also make it not ready,
    // however short they are.
    p.ready = p.packets < 2 && p.ready_threshold < p.buffer_size - p.buffer_bytes;
    if (traffic::config().print)
        DIRA_printf(p.ready ? "READY port %d\n" : "NOT READY port %d\n", p.id);
}

// Leaves the line idle for gap cycles after a packet. The mark is cleared so that the same end is
// not met again when draining resumes from this position.
void end_packet_at(Tx_port& p, double position, double gap)
{
    p.end_marks[static_cast<size_t>(position) % p.end_marks.size()] = 0;
    p.read_pos = position;
    p.gap = gap;
    p.draining = false;
    if (p.packets > 0)
        --p.packets;
}

// Moves one cycle's worth of data from the buffer to the line. The rate must not be 0, because the
// gaps divide by it; transmit_cycle checks that.
void drain_step(Tx_port& p)
{
    const int before = p.buffer_bytes;
    if (p.gap > 0) {
        p.gap -= 1;
    } else {
        // Sending starts once a whole packet is in, or once more than send_threshold bytes are
        // held, so a long packet can leave before its end has arrived. draining then stays set
        // until the packet ends.
        if (p.packets > 0 || p.buffer_bytes > p.send_threshold)
            p.draining = true;
        if (p.draining) {
            const double r = p.read_pos, end = r + p.rate;
            bool met = false;
            // Steps byte by byte because a rate above 1 can pass several marks' positions in one
            // cycle.
            for (double pos = r; pos < end; pos += 1) {
                if (p.end_marks[static_cast<size_t>(pos) % p.end_marks.size()]) {
                    // The part of this cycle beyond the packet's end already counts towards the
                    // 20-byte gap. At a rate of 1.894 from position 63, end is 64.894; a mark at
                    // 64 leaves (20 - 0.894) / 1.894, or about 10.1 cycles.
                    end_packet_at(p, pos, (20 - (end - pos)) / p.rate);
                    met = true;
                }
            }
            if (!met)
                p.read_pos = end;
            // The loop uses positions that have not been wrapped, so the byte reached after the
            // wrap is looked up here. In a 256-byte ring, 256.1 becomes 0.1 and mark 0 is checked.
            if (end >= p.buffer_size) {
                p.read_pos = end - p.buffer_size;
                if (p.end_marks[static_cast<size_t>(p.read_pos) % p.end_marks.size()])
                    end_packet_at(p, p.read_pos, 20 / p.rate);
            }
        }
    }
    const int w = static_cast<int>(p.write_pos), rd = static_cast<int>(p.read_pos);
    // Whole bytes between the two positions. In a 256-byte ring with w = 10 and rd = 250 the
    // difference is -240, and adding the size gives 16.
    p.buffer_bytes = w - rd + (w < rd ? p.buffer_size : 0);
    // A read position one byte ahead of the write position, as with w = 10 and rd = 11, would look
    // like 255 bytes held; it is taken as empty.
    if (p.buffer_bytes == p.buffer_size - 1)
        p.buffer_bytes = 0;
    // A 2048-byte port that runs empty forgets its packet count too, and starts again only at the
    // next packet end or above the send threshold.
    if (p.buffer_size == 2048 && p.buffer_bytes == 0) {
        p.draining = false;
        p.packets = 0;
    }
    set_ready(p);
    // Draining can only lower the count, so a rise shows that the read position has passed the
    // write position: w = 10 and rd = 12 give 254 in a 256-byte ring.
    if (p.buffer_bytes > before) {
        DIRA_printf("Transmit UnderFlow, mac: %d \tport: %d\n", p.id / 8, p.id % 8);
        p.underflow = true;
        traffic::halt();
    }
}

// Moves the write position by the bytes of one transfer. n is at most 8, so a single subtraction
// is enough to wrap it.
void add_bytes(Tx_port& p, int n)
{
    const int before = p.buffer_bytes;
    p.write_pos += n;
    if (p.write_pos >= p.buffer_size)
        p.write_pos -= p.buffer_size;
    const int w = static_cast<int>(p.write_pos), r = static_cast<int>(p.read_pos);
    if (w >= r)
        p.buffer_bytes = w - r;
    else if (r != w + 1)
        p.buffer_bytes = p.buffer_size + w - r;
    set_ready(p);
    // Adding can only raise the count, so a fall means the writer has run over unread data: 252
    // bytes held from position 0 plus 8 more puts w at 4 in a 256-byte ring, leaving 4.
    if (p.buffer_bytes < before) {
        DIRA_printf("Transmit OverFlow, mac: %d \tport: %d\n", p.id / 8, p.id % 8);
        p.overflow = true;
        traffic::halt();
    } else {
        p.overflow = false;
    }
}

// Does nothing until tport_fopen has given the port a file, and nothing again after fm_fclose has
// cleared the slot.
void write_data(Tx_port& p)
{
    if (p.current_file < 0 || !p.files[p.current_file])
        return;
    FILE* f = p.files[p.current_file];
    const traffic::Samples& s = traffic::samples();
    const int mode = traffic::config().mode;
    // These modes write both halves of each cycle on one line. The choice goes by the mode read
    // from the chip, not by the wide flag.
    if (mode == 1 || mode == 3) {
        std::fprintf(f, "0x%.8x\t0x%.8x\n", s.fdat_lo, s.fdat_hi);
        if (s.eop)
            std::fputs("\n", f);
        return;
    }
    // The narrow bus delivers one word per cycle on fdat_hi, and two of them make a line. A packet
    // that ends on the first word of a line is filled up with a zero word, so the next packet
    // starts on a fresh line.
    if (p.line_start) {
        if (s.eop32_xmit) {
            std::fprintf(f, "0x%.8x\t0x%.8x\n\n", s.fdat_hi, 0u);
        } else {
            std::fprintf(f, "0x%.8x\t", s.fdat_hi);
            p.line_start = 0;
        }
    } else {
        std::fprintf(f, "0x%.8x\n", s.fdat_hi);
        if (s.eop32_xmit)
            std::fputs("\n", f);
        p.line_start = 1;
    }
}

// Handles a cycle in which the chip writes to this port. Returns 1 when data was taken, 4 for a
// status cycle and 5 for a cycle outside any packet. The order of the tests matters: a packet of a
// single transfer goes from 0 to 1 to 2 in one call and its data is still taken below.
int take_step(Tx_port& p)
{
    Monitor& m = fm();
    const traffic::Bus_config& c = traffic::config();
    const traffic::Samples& s = traffic::samples();
    const bool start = c.wide ? s.sop == 1 : s.sop32_xmit == 1;
    const bool end = c.wide ? s.eop == 1 : s.eop32_xmit == 1;
    // State 2 is accepted as well, so a packet that follows directly without status is not
    // mistaken for one.
    if ((p.packet_state == 0 || p.packet_state == 2) && start)
        p.packet_state = 1;
    if (p.packet_state == 2) {
        p.packet_state = 0;
        return 4;
    }
    if (p.packet_state == 1 && end) {
        p.packet_state = 2;
        // Counted at the end transfer and only while fm_go has set a target above 0.
        if (m.target > 0)
            ++m.transmitted;
    }
    if (p.packet_state == 0) {
        if (c.print)
            DIRA_printf("Not in packet and not status1\n");
        return 5;
    }
    // Without a rate no buffer is modelled, and the data goes only to the file.
    if (p.rate != 0) {
        if (p.packets > 1) {
            DIRA_printf("Transmit Overflow. Too many packets in transmit buffer, mac: %d \tport: %d\n",
                        p.id / 8, p.id % 8);
            p.overflow = true;
            traffic::halt();
        }
        if (end) {
            ++p.packets;
            // Set before add_bytes moves the write position, so it marks the first byte of the
            // last transfer: 56 for a 64-byte packet written in eights from position 0.
            p.end_marks[static_cast<size_t>(p.write_pos) % p.end_marks.size()] = 1;
        }
        add_bytes(p, byte_count(c.wide, c.big, s.fbe_hi_l, s.fbe_lo_l));
    }
    write_data(p);
    // Taking data withdraws the ready flag; for an enabled port with a rate the next drain_step
    // works it out again.
    p.ready = false;
    return 1;
}

// Uses control values one cycle younger than the receive side does, so the delay must be at least
// 1.
int tx_data_mac(const Tx_mac& m, int mode, int d)
{
    const uint32_t p = m.history.portctl_l[d - 1], g = m.history.gpio[d - 1];
    switch (mode) {
    // Bit 0 of gpio must be set for the address to count; bits 2 and 3 of portctl then hold the
    // MAC, so 8 means MAC 2.
    case 0: return (g & 1) ? static_cast<int>((p & 0xC) >> 2) : NONE;
    // The even values 0 to 12 are transmit addresses and the odd ones receive: 6 gives MAC 3.
    case 1: return !(p & 1) && p <= 12 ? static_cast<int>(p / 2) : NONE;
    case 2: return ((p >> 2) & 3) == 1 ? 1 : ((p >> 2) & 3) == 2 ? 0 : NONE;
    default: return p == 7 ? 1 : p == 11 ? 0 : NONE;
    }
}

// Same scheme as the receive poll, with codes that do not overlap it in any mode, so one sampled
// code cannot make both sides answer on rdybus.
int tx_poll_mac(const Tx_mac& m, int mode, int d)
{
    const uint32_t r = m.history.rdyctl_l[d], r4 = m.history.rdyctl_4_l[d];
    switch (mode) {
    case 0: return r >= 4 && r <= 7 ? static_cast<int>(7 - r) : NONE;
    case 1: {
        const uint32_t v = r | (r4 << 4);
        // Position k stands for MAC 6 - k: r = 7 with r4 = 1 makes 23, the last entry, which is
        // MAC 0.
        static const uint32_t codes[] = {5, 6, 7, 20, 21, 22, 23};
        for (int k = 0; k < 7; ++k)
            if (v == codes[k])
                return 6 - k;
        return NONE;
    }
    default: return r == 7 ? 1 : r == 13 ? 0 : NONE;
    }
}

void print_tx_line(int mac)
{
    DIRA_printf("TxMAC %d bytes: ", mac);
    for (const Tx_port& p : fm().macs[mac].ports)
        if (p.enabled)
            DIRA_printf("p%d: %.4d  ", p.id % 8, p.buffer_bytes);
    DIRA_printf("\n");
}

// Runs one MAC for one cycle: drain first, then take new data, then answer a poll. The ready mask
// is built before the drain, so the answer shows the ports as they were when the cycle began.
void transmit_cycle(Tx_mac& m)
{
    const traffic::Bus_config& c = traffic::config();
    const int d = c.delay();
    m.history.shift_in(traffic::samples());
    // The narrow bus has the port number in gpio bits 1 to 3, above the valid bit: a gpio of 7
    // selects port 3.
    const int selected =
        c.wide ? static_cast<int>(m.history.fps[0] & 7) : static_cast<int>((m.history.gpio[d - 1] >> 1) & 7);
    m.enabled = m.ready = 0;
    for (int k = 0; k < 8; ++k) {
        m.enabled |= static_cast<uint8_t>(m.ports[k].enabled << k);
        m.ready |= static_cast<uint8_t>(m.ports[k].ready << k);
    }
    for (Tx_port& p : m.ports)
        if (p.enabled && p.rate != 0)
            drain_step(p);
    if (c.print && m.ports[0].rate != 0)
        print_tx_line(m.number);
    if (tx_data_mac(m, c.mode, d) == m.number) {
        if (c.print)
            DIRA_printf("Tx-------USING QZBUS, my_id: %d, mac: %d, port: %d\n", m.ports[selected].id,
                        m.number, selected);
        take_step(m.ports[selected]);
    }
    if (tx_poll_mac(m, c.mode, d) == m.number) {
        if (c.print)
            DIRA_printf("Tx DRIVING RDYBUS, mac: %d\n", m.number);
        // Disabled ports are masked out, so the chip sees them as not ready whatever their buffers
        // hold.
        fdrive::drive_rdybus(static_cast<uint32_t>(m.ready & m.enabled));
    }
}

void run_cycle()
{
    Monitor& m = fm();
    if (traffic::config().print)
        print_trace();
    for (int k = 0; k < traffic::config().mac_count; ++k)
        transmit_cycle(m.macs[k]);
    ++m.cycle_count;
    // Tested after all MACs have run; clearing the target keeps the halt from being raised again
    // on the next cycle.
    if (m.target != 0 && m.target == m.transmitted) {
        traffic::halt();
        m.target = 0;
    }
    if (fdrive::driving())
        fdrive::receive_cycle();
}

// The callback stays defined after stop(), so the running flag is what keeps a stopped monitor
// from touching its state.
int fbus_cycle(DIRA_HANDLE, void*)
{
    if (!fm().running)
        return 1;
    sample();
    run_cycle();
    return 1;
}

}  // namespace

int byte_count(int wide, int big, uint32_t fbe_hi_l, uint32_t fbe_lo_l)
{
    // Turns an active-low enable pattern into the number of valid bytes, 1 to 3, or 0 when it is
    // not a partial one. Big-endian 3 (0011) has two bytes on, found at k = 1, giving 2.
    auto partial = [big](uint32_t be) {
        static const uint32_t be_big[] = {1, 3, 7}, be_little[] = {8, 12, 14};
        for (int k = 0; k < 3; ++k)
            if (be == (big ? be_big : be_little)[k])
                return 3 - k;
        return 0;
    };
    if (!wide) {
        // On the narrow bus the enables of the high half apply, and a pattern that is not partial
        // counts as a full word of 4.
        const int n = partial(fbe_hi_l);
        return n ? n : 4;
    }
    const int n = fbe_lo_l == 15 ? partial(fbe_hi_l) : 0;
    return n ? n : 8;
}

int fb_help()
{
    pkgen::print_help();
    fdrive::print_help();
    static const char* const lines[] = {
        "\n",
        "*** FMon command-line functions:\n\n",
        "fb_init(bus_size, mac_count);     // initialize ZE rav 32 or 64 bits, 1-6 macs\n",
        "fb_big(boolean);                  // set endian mode 0 = little, !0 = big(default)\n",
        "fb_print();                       // enable printing to command line/log\n",
        "fb_noprint();                     // disable printing\n",
        "tport_on(mac, port);              // enable a transmit port\n",
        "tport_off(mac, port);             // disable a transmit port\n",
        "tport_fopen(fname, mac, port);\t   // open file for writing transmit-side packets\n",
        "port_show(mac, port);             // print port status\n",
        "tmac_set_rate(mac, Mbits_per_sec, MFClocks_per_sec);      // set TxMAC rate\n",
        "tmac_set_rdy_threshold(mac, rdy); // set available buf bytes at which TxMAC becomes ready\n",
        "tmac_set_send_threshold(mac, rdy);// set buf_bytes filled at which TxMAC starts to send\n",
        "mac_show(mac);                    // print mac information, buf byte counts, other status\n",
        "fm_go(n);                         // transmit n packets then stop (see also FDrive_Go)\n",
        "fm_fclose();                      // close all transmit side output files\n",
    };
    variants::print_lines(lines);
    return 1;
}

int fb_break()
{
    return 1;
}

// Returns 1 on success, 2 for a bad bus size and 3 for a bad MAC count; both checks come before
// any state changes. Endianness and both thresholds go back to their defaults, so fb_big and the
// threshold calls belong after this one.
int fb_init(int bus_size, int mac_count)
{
    if (bus_size != 32 && bus_size != 64) {
        DIRA_printf("fb_init illegal bus size, usage:\n \t fb_init(32or64, mac_count)\n");
        return 2;
    }
    if (mac_count <= 0 || mac_count > 6) {
        DIRA_printf("fb_init wrong number of macs, usage:\n \t fb_init(32or64, mac_count)\n");
        return 3;
    }
    Monitor& m = fm();
    // The handles are taken afresh: the chip may have been built again
    // since the last fb_init (a handle of a state still there comes back
    // the same, its count raised).
    m.running = true;
    for (int k = 0; k < SAMPLED; ++k)
        m.sampled[k] = DIRA_get_handle(sampled_names[k], -1);
    m.template_ctl = DIRA_get_handle("fbi.fbus.rdybus_template_ctl", -1);
    // The hook is made only once. If it fails, callbacks stays 0 and the next fb_init tries again;
    // cancelling first keeps the same function from being defined twice.
    if (!m.callbacks) {
        m.cycle = DIRA_get_handle("sim.fbus_clk_cycle", -1);
        if (m.cycle >= 0 && DIRA_Define_Cancel_Callback_State_Transition(m.cycle, fbus_cycle) == 1 &&
            DIRA_Define_Callback_State_Transition(m.cycle, 0, fbus_cycle, const_cast<char*>("")) == 1)
            m.callbacks = 1;
    }
    // An unreadable register counts as 0, which means mode 0 with status cycles.
    const uint32_t t = read_state(m.template_ctl, 0);
    traffic::Bus_config& c = bus();
    // The mode sits in bits 9 and 10 and the no-status flag in bit 6: 0x240 gives mode 1 without
    // status.
    c.mode = static_cast<int>((t >> 9) & 3);
    c.no_status = static_cast<int>((t >> 6) & 1);
    c.wide = bus_size == 64;
    c.mac_count = mac_count;
    c.big = 1;
    m.cycle_count = 0;
    for (int k = 0; k < mac_count; ++k) {
        Tx_mac& mac = m.macs[k];
        mac.number = k;
        mac.enabled = mac.ready = 0;
        for (int p = 0; p < 8; ++p) {
            Tx_port& port = mac.ports[p];
            port.id = k * 8 + p;
            port.line_start = 1;
            port.enabled = false;
            port.ready = true;
            port.buffer_size = 2048;
            port.end_marks.assign(2048, 0);
            port.ready_threshold = 64;
            port.send_threshold = 124;
            port.buffer_bytes = 0;
            port.write_pos = port.read_pos = 0;
            port.packet_state = 0;
            port.packets = 0;
            port.draining = port.overflow = port.underflow = false;
        }
    }
    // Comes last because the receive side resets its ports by the mac_count set above.
    fdrive::start();
    return 1;
}

int fb_big(int big)
{
    bus().big = big != 0;
    return 1;
}

int fb_print()
{
    bus().print = 1;
    return 1;
}

int fb_noprint()
{
    bus().print = 0;
    return 1;
}

int tport_on(int mac, int port)
{
    Tx_port* p = port_of("tport_on", mac, port);
    if (!p)
        return 0;
    p->enabled = true;
    return 1;
}

int tport_off(int mac, int port)
{
    Tx_port* p = port_of("tport_off", mac, port);
    if (!p)
        return 0;
    // Hides the port's ready flag and stops its draining; data the chip still sends to it is taken
    // all the same.
    p->enabled = false;
    return 1;
}

// Returns the slot number, or -1 for a bad port or a failed open, and -2 when all slots are used.
// An existing file is emptied.
int tport_fopen(const char* fname, int mac, int port)
{
    Tx_port* p = port_of("tport_fopen", mac, port);
    if (!p)
        return -1;
    if (p->file_count >= FILE_SLOTS)
        return -2;
    FILE* f = std::fopen(fname ? fname : "", "w+");
    if (!f) {
        DIRA_printf("Problem in creating output file: %s\n", std::strerror(errno));
        return -1;
    }
    p->files[p->file_count] = f;
    // The new file becomes the one written to; earlier ones stay open in their slots until
    // fm_fclose. Slot numbers are not reused after closing.
    p->current_file = p->file_count;
    return p->file_count++;
}

int port_show(int mac, int port)
{
    Tx_port* p = port_of("port_show", mac, port);
    if (!p)
        return 0;
    DIRA_printf("Transmit side:\n");
    DIRA_printf("Transmit status for port \t%d\n\n", p->id);
    DIRA_printf("\tBuffer bytes:   \t%d\n", p->buffer_bytes);
    DIRA_printf("\tBuffer size:    \t%d\n", p->buffer_size);
    DIRA_printf("\tReady:          \t%d\n", p->ready ? 1 : 0);
    DIRA_printf("\tPackets in buffer\t%d\n", p->packets);
    DIRA_printf("\n");
    DIRA_printf("Receive side:\n");
    fdrive::print_port_status(mac, port);
    return 1;
}

// Sets the drain rate in bytes per fbus cycle; 100 Mbit/s at 66 MHz is about 0.189. A rate of 0 or
// less turns the buffer model off.
int tmac_set_rate(int mac, int mbits, int mfclocks)
{
    if (!variants::mac_in_range("tmac_set_rate", mac))
        return 0;
    if (mfclocks <= 0) {
        DIRA_printf("tmac_set_rate: the fbus clock must be above 0 MHz\n");
        return 0;
    }
    const double rate = mbits <= 0 ? 0 : static_cast<double>(mbits) / (static_cast<double>(mfclocks) * 8);
    Tx_port* ports = fm().macs[mac].ports;
    // From 600 Mbit/s up only ports 0 and 1 are changed, each with a 2048-byte buffer; below that
    // all eight get 256 bytes.
    for (int k = 0; k < (mbits < 600 ? 8 : 2); ++k) {
        ports[k].rate = rate;
        ports[k].buffer_size = mbits < 600 ? 256 : 2048;
    }
    return 1;
}

// The threshold is free room, unlike the receive side's, which is bytes held.
int tmac_set_rdy_threshold(int mac, int rdy)
{
    if (!variants::mac_in_range("tmac_set_rdy_threshold", mac))
        return 0;
    for (Tx_port& p : fm().macs[mac].ports)
        p.ready_threshold = rdy;
    return 1;
}

int tmac_set_send_threshold(int mac, int rdy)
{
    if (!variants::mac_in_range("tmac_set_send_threshold", mac))
        return 0;
    for (Tx_port& p : fm().macs[mac].ports)
        p.send_threshold = rdy;
    return 1;
}

int mac_show(int mac)
{
    if (!variants::mac_in_range("mac_show", mac))
        return 0;
    DIRA_printf("Transmit side:\n");
    print_tx_line(mac);
    DIRA_printf("Receive side:\n");
    fdrive::print_mac_line(mac);
    return 1;
}

// Resets the count, sets the target and lifts the halt. n = 0 just lets the simulation run, as
// nothing is counted then.
int fm_go(int n)
{
    fm().transmitted = 0;
    fm().target = n;
    return traffic::set_halt(0);
}

int fm_fclose()
{
    // Every file a port was given, not only the one it writes now; one the
    // disk did not take whole is an error of the run.
    int ok = 1;
    for (int k = 0; k < traffic::config().mac_count; ++k)
        for (Tx_port& p : fm().macs[k].ports)
            for (FILE*& f : p.files)
                if (f) {
                    // The error flag must be read before fclose, after which the stream may no
                    // longer be used. fclose can fail by itself when it flushes the last data.
                    const bool failed = std::ferror(f) != 0;
                    if (std::fclose(f) != 0 || failed) {
                        sim_error("Problem in writing output file of mac %d, port %d\n", k, p.id);
                        ok = 0;
                    }
                    // Keeps a second fm_fclose from closing the stream twice and makes write_data
                    // skip the port.
                    f = nullptr;
                }
    return ok;
}

void stop()
{
    fm().running = false;
}

bool running()
{
    return fm().running;
}

int callbacks_defined()
{
    return fm().callbacks;
}

// Runs a cycle on given samples instead of reading the simulator, and does so whether or not the
// monitor is running.
void cycle_on(const traffic::Samples& values)
{
    const_cast<traffic::Samples&>(traffic::samples()) = values;
    run_cycle();
}

bool fmon_model_initialize()
{
    using variants::register_function;
    // Registration ends at the first refusal, and the result is then false.
    return register_function("fb_help", fb_help) && register_function("fb_break", fb_break) &&
           register_function("fb_init", fb_init) && register_function("fb_big", fb_big) &&
           register_function("fb_print", fb_print) && register_function("fb_noprint", fb_noprint) &&
           register_function("tport_on", tport_on) && register_function("tport_off", tport_off) &&
           register_function("tport_fopen", tport_fopen) && register_function("port_show", port_show) &&
           register_function("tmac_set_rate", tmac_set_rate) &&
           register_function("tmac_set_rdy_threshold", tmac_set_rdy_threshold) &&
           register_function("tmac_set_send_threshold", tmac_set_send_threshold) &&
           register_function("mac_show", mac_show, "DIRA_register_console_function() mac_show\n") &&
           register_function("fm_go", fm_go) && register_function("fm_fclose", fm_fclose);
}

}  // namespace fmon
