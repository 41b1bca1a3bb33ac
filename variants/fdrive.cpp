/*
 * Feeds pool packets to the chip over the fbus and, for receive ports with a rate, keeps a byte
 * count that rises at line rate and falls as words are driven. Console functions fill the pool and
 * set up ports; receive_cycle then passes each MAC in use to mac_cycle once per bus cycle. There
 * the delayed control samples decide whether the MAC drives data, through drive_step and advance,
 * and whether it answers a ready poll. All state sits in the one Model behind fd(). start puts
 * enables, rates and ready thresholds back to defaults, so the calls that set them must come after
 * it.
 */
#include "variants/fdrive.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "kernel/dira/dira.h"
#include "variants/console_fns.h"
#include "variants/pkgen.h"
#include "variants/traffic.h"

namespace fdrive {
namespace {

using traffic::NONE;

// Packets lie end to end in data, each beginning on a word boundary, so a port that runs past one
// packet's last word already stands on the first word of the next. start[count] holds the next
// free word, hence the extra table entry. size[count] stays 0 until a packet is added there, and a
// port set to that entry drives nothing.
struct Pool {
    std::vector<uint32_t> data = std::vector<uint32_t>(POOL_WORDS, 0);
    uint32_t used_words = 0;
    int count = 0;
    uint32_t start[POOL_PACKETS + 1] = {};
    int32_t size[POOL_PACKETS + 1] = {};
};

// current_packet, current_word and remaining describe a single position and must change together.
// The arrival fields walk the pool separately, because bytes reach the buffer earlier than the
// chip takes them.
struct Rx_port {
    int32_t remaining = 0;
    bool enabled = false, ready = false;
    int id = 0;
    uint32_t current_word = 0, first_word = 0;
    int current_packet = 0, first_packet = 0, wrap_packet = 0;
    // 0 means no fast ready line; 1 and 2 pick fast_rx1 and fast_rx2.
    int fast_kind = 0;
    int buffer_size = 256, ready_threshold = 64;
    // The rate is in bytes per fbus cycle. A rate of 0 switches the buffer model off: nothing
    // arrives, nothing is subtracted, and no overflow or underflow can be raised.
    double rate = 0, buffer_bytes = 0;
    bool stop_mode = false;
    int before_stop = 0;
    // 4 is between packets, 0 sending data, 1 status due, 2 first of two narrow-bus status words
    // sent, 3 nothing more to send until the port is deselected.
    int drive_state = 4;
    double arrival_sum = 0, gap = 0;
    int arrival_packet = 0;
    bool overflow = false, underflow = false;
};

// Bit k of enabled and ready stands for port k; mac_cycle rebuilds both masks from the ports on
// each cycle.
struct Rx_mac {
    traffic::History history;
    int number = 0;
    Rx_port ports[8];
    uint8_t enabled = 0, ready = 0;
};

// Indexed by Client, so the order here must stay that of the enum in the header.
const char* const client_buses[CLIENTS] = {"fdat_lo", "fdat_hi", "fbe_lo_l", "fbe_hi_l",
                                           "rdybus",  "sop",     "eop",      "rxfail"};

struct Model {
    Pool pool;
    // An entry missing from this list would become 0, which put takes for a usable handle, so a
    // new client needs its own -1.
    DIRA_HANDLE clients[CLIENTS] = {-1, -1, -1, -1, -1, -1, -1, -1};
    uint32_t last_put[CLIENTS] = {};
    DIRA_HANDLE fast_rx[2] = {-1, -1};
    bool driving = false;
    int driven = 0, target = 0;
    Rx_mac macs[traffic::MAX_MACS];
};

Model& fd()
{
    static Model m;
    return m;
}

void put(DIRA_HANDLE h, uint32_t value)
{
    if (h >= 0)
        DIRA_set_state_value(h, &value);
}

// The value is remembered even when the client has no handle, so driven_value reports what was
// meant for the bus in either case.
void put(Client c, uint32_t value)
{
    fd().last_put[c] = value;
    put(fd().clients[c], value);
}

// Gives null for a MAC or port out of range; the console functions turn that into a return value
// of 0.
Rx_port* port_of(const char* function, int mac, int port)
{
    if (!variants::mac_port_in_range(function, mac, port))
        return nullptr;
    return &fd().macs[mac].ports[port];
}

// Prints two words at a time, two pairs to a line. A 20-byte packet gives pairs at k = 0 and 2,
// then a tail of 4 bytes, which prints w[4] beside a zero. A tail of 5 to 7 bytes reaches into a
// second word, so both are read from the pool.
void print_packet(int n)
{
    const Pool& p = fd().pool;
    const int32_t size = p.size[n];
    const uint32_t* w = p.data.data() + p.start[n];
    DIRA_printf("bytes 0-3 \tbytes 4-7 \tbytes 8-11 \tbytes 12-15\n");
    int k = 0;
    for (; k < size / 8 * 2; k += 2) {
        if (k % 4 == 0)
            DIRA_printf("0x%.8x\t0x%.8x\t", w[k], w[k + 1]);
        else
            DIRA_printf("0x%.8x\t0x%.8x\n", w[k], w[k + 1]);
    }
    const int tail = size % 8;
    if (tail >= 5)
        DIRA_printf("0x%.8x\t0x%.8x\n", w[k], w[k + 1]);
    else if (tail >= 1)
        DIRA_printf("0x%.8x\t0x%.8x\n", w[k], 0u);
    DIRA_printf("size: %d bytes\n\n", size);
}

void update_ready(Rx_port& p)
{
    p.ready = p.buffer_bytes >= p.ready_threshold;
}

// Algorithm of one word leaving the port towards the chip.
void advance(Rx_port& p)
{
    Model& m = fd();
    if (traffic::config().print)
        DIRA_printf("Rx packet remaining bytes=%d\n", p.remaining);
    // The last word takes only the bytes the packet still has: a 10-byte packet lowers the buffer
    // by 4, 4 and 2. A count below 0 means the chip took data that had not arrived yet, and that
    // halts the simulation.
    if (p.rate != 0) {
        p.buffer_bytes -= p.remaining < 4 ? p.remaining : 4;
        update_ready(p);
        if (p.buffer_bytes < 0) {
            DIRA_printf("Receive UnderFlow, mac: %d \tport: %d\n", p.id / 8, p.id % 8);
            p.underflow = true;
            traffic::halt();
        }
    }
    ++p.current_word;
    // Must be worked out before the subtraction. With 4 bytes left this is the last word; with 5
    // there is one more to come.
    const bool last = p.remaining <= 4;
    p.remaining -= 4;
    if (!last)
        return;
    ++p.current_packet;
    // Reaching wrap_packet sends the port back to first_packet, and only then is current_word set
    // anew. Otherwise it has already counted up to the next packet's first word.
    if (static_cast<unsigned>(p.current_packet) >= static_cast<unsigned>(p.wrap_packet)) {
        p.current_packet = p.first_packet;
        p.current_word = p.first_word;
    }
    // From here on remaining belongs to the next packet, so callers must finish with the old value
    // before they call advance.
    p.remaining = m.pool.size[p.current_packet];
    if (p.stop_mode)
        --p.before_stop;
}

// Byte enables of a packet's last data cycle, active low, by the bytes r
// left at that cycle (1..8).
uint32_t last_fbe_lo(int r, bool big)
{
    // Indexed by the valid bytes less one. With 3 bytes left, big-endian gives 1 (0001) and
    // little-endian 8 (1000): the single high bit marks the byte that is not valid. Four or more
    // bytes fill the low half and give 0.
    static const uint8_t be_big[] = {7, 3, 1, 0}, be_little[] = {14, 12, 8, 0};
    return r >= 4 ? 0 : (big ? be_big : be_little)[r - 1];
}

// The high half carries bytes 5 to 8 of the cycle, so it is wholly off (15) up to 4 bytes. With 6
// left, the index is 1 and big-endian gives 3.
uint32_t last_fbe_hi(int r, bool big)
{
    static const uint8_t be_big[] = {7, 3, 1, 0}, be_little[] = {14, 12, 8, 0};
    return r <= 4 ? 15 : (big ? be_big : be_little)[r - 5];
}

// The byte enables are active low: a full data cycle and a status cycle
// carry every byte (0); an idle cycle none (15). All ones on a full cycle
// would tell the chip that no byte of it is valid.
constexpr uint32_t ALL_BYTES = 0, NO_BYTES = 15;

// Drives one bus cycle for the selected port. SOP, EOP and the byte enables depend on remaining
// and are therefore put before advance, which loads the next packet's size at the last word. On
// the wide bus a 10-byte packet takes two cycles: 8 bytes with all enables at 0, then EOP with 2
// bytes, big-endian enables 3 (low) and 15 (high), and a zero high word.
void drive_step(Rx_port& p)
{
    const traffic::Bus_config& cfg = traffic::config();
    const uint32_t* words = fd().pool.data.data();
    if (p.drive_state == 4)
        p.drive_state = 0;
    put(RXFAIL, 0);
    // A port with no packet to send (an empty pool, or an empty packet)
    // answers as an idle one and ends no packet.
    if (p.drive_state == 0 && p.remaining <= 0) {
        put(SOP, 0);
        put(EOP, 0);
        put(FDAT_LO, 0);
        put(FDAT_HI, 0);
        put(FBE_LO, NO_BYTES);
        put(FBE_HI, NO_BYTES);
        return;
    }
    // Only the first data cycle of a packet still has the full size remaining.
    put(SOP, p.drive_state == 0 && p.remaining == fd().pool.size[p.current_packet] ? 1 : 0);
    // Without status cycles a finished packet goes straight to state 3; otherwise status is still
    // owed.
    const int end_state = cfg.no_status ? 3 : 1;
    if (cfg.wide) {
        switch (p.drive_state) {
        case 0: {
            if (p.remaining > 8) {
                put(EOP, 0);
                put(FBE_HI, ALL_BYTES);
                put(FBE_LO, ALL_BYTES);
            } else {
                p.drive_state = end_state;
                put(EOP, 1);
                put(FBE_LO, last_fbe_lo(p.remaining, cfg.big));
                put(FBE_HI, last_fbe_hi(p.remaining, cfg.big));
            }
            put(FDAT_LO, words[p.current_word % POOL_WORDS]);
            // Decided before the first advance changes remaining. The second advance is skipped
            // when the cycle holds one word, as it would otherwise eat the first word of the next
            // packet.
            const bool two = p.remaining > 4;
            if (two) {
                advance(p);
                put(FDAT_HI, words[p.current_word % POOL_WORDS]);
            } else {
                put(FDAT_HI, 0);
            }
            advance(p);
            break;
        }
        // The wide bus carries the whole status in one cycle. If the port is deselected before
        // this, state 1 is kept and the status goes out when it is selected again.
        case 1:
            put(FDAT_LO, 0x100);
            put(FDAT_HI, 0);
            put(EOP, 0);
            put(FBE_LO, ALL_BYTES);
            put(FBE_HI, ALL_BYTES);
            p.drive_state = 3;
            break;
        case 2: break;
        // A port left selected after its packet idles here. The next packet cannot begin until
        // packet_end_step has seen a cycle in which the port is not selected.
        case 3:
            put(FDAT_LO, 0);
            put(FDAT_HI, 0);
            put(EOP, 0);
            put(FBE_LO, NO_BYTES);
            put(FBE_HI, NO_BYTES);
            break;
        }
        return;
    }
    switch (p.drive_state) {
    case 0:
        if (p.remaining > 4) {
            put(EOP, 0);
            put(FBE_LO, ALL_BYTES);
        } else {
            p.drive_state = end_state;
            put(EOP, 1);
            put(FBE_LO, last_fbe_lo(p.remaining, cfg.big));
        }
        put(FDAT_LO, words[p.current_word % POOL_WORDS]);
        advance(p);
        break;
    // Status takes two words on the narrow bus: state 1 sends the first and moves to 2, state 2
    // sends the second and moves to 3.
    case 1:
    case 2:
        put(FDAT_LO, 0x100);
        put(FBE_LO, ALL_BYTES);
        put(EOP, 0);
        p.drive_state = p.drive_state == 1 ? 2 : 3;
        break;
    case 3:
        put(EOP, 0);
        put(FDAT_LO, 0);
        put(FBE_LO, NO_BYTES);
        break;
    }
}

// Runs for ports that are not selected this cycle and closes a packet whose data has gone out.
// States 0 and 1 are left alone, so an interrupted packet or a pending status resumes later.
void packet_end_step(Rx_port& p)
{
    Model& m = fd();
    if (p.drive_state != 2 && p.drive_state != 3)
        return;
    p.drive_state = 4;
    // The count drops as each packet's last word leaves: rport_off with n
    // ends the port after the packet under way and n more.
    if (p.stop_mode && p.before_stop < 0) {
        p.enabled = false;
        p.stop_mode = false;
    }
    // Packets count only while fd_go has set a target above 0.
    if (m.target > 0)
        ++m.driven;
}

// Adds one cycle's worth of line data to the buffer. The rate must not be 0, since the gap divides
// by it; mac_cycle checks that. arrival_packet cycles through the whole pool and ignores the range
// set by rport_first and rport_last.
void arrival_step(Rx_port& p)
{
    const Pool& pool = fd().pool;
    if (p.gap > 0) {
        p.gap -= 1;
    } else {
        p.arrival_sum += p.rate;
        if (pool.count > 0 && p.arrival_sum - pool.size[p.arrival_packet] > 0) {
            p.arrival_sum -= pool.size[p.arrival_packet];
            p.arrival_packet = p.arrival_packet + 1 >= pool.count ? 0 : p.arrival_packet + 1;
            // The pause between packets lasts 20 byte times. At 100 Mbit/s and 66 MHz the rate is
            // about 0.189 bytes per cycle, so the gap is about 105.6 cycles.
            p.gap = 20 / p.rate;
        }
        p.buffer_bytes += p.rate;
        if (p.buffer_bytes > p.buffer_size) {
            DIRA_printf("Receive OverFlow, mac: %d \tport: %d\n", p.id / 8, p.id % 8);
            p.overflow = true;
            traffic::halt();
        }
    }
    update_ready(p);
    if (p.fast_kind == 1 || p.fast_kind == 2)
        put(fd().fast_rx[p.fast_kind - 1], p.ready ? 1 : 0);
}

// Tells which MAC the port control value of d cycles ago addresses for receive data, or NONE. In
// mode 1 the odd values 1 to 13 stand for MACs 0 to 6, so 5 gives MAC 2. History keeps ages 0 to
// 2, which bounds d.
int data_mac(const Rx_mac& m, int mode, int d)
{
    const uint32_t p = m.history.portctl_l[d], r4 = m.history.rdyctl_4_l[d];
    switch (mode) {
    case 0: return r4 != 0 ? NONE : static_cast<int>(p & 3);
    case 1: return (p & 1) && p >= 1 && p <= 13 ? static_cast<int>((p - 1) / 2) : NONE;
    case 2: return (p & 3) == 1 ? 1 : (p & 3) == 2 ? 0 : NONE;
    default: return p == 13 ? 1 : p == 14 ? 0 : NONE;
    }
}

// Tells which MAC is asked for its receive ready flags. Codes run downwards: in mode 0, 11 is MAC
// 0 and 8 is MAC 3.
int poll_mac(const Rx_mac& m, int mode, int d)
{
    const uint32_t r = m.history.rdyctl_l[d], r4 = m.history.rdyctl_4_l[d];
    switch (mode) {
    case 0: return r >= 8 && r <= 11 ? static_cast<int>(11 - r) : NONE;
    case 1: {
        const uint32_t v = r | (r4 << 4);
        // Position k stands for MAC 6 - k. With r = 11 and r4 = 1, v is 27, found at k = 6, which
        // is MAC 0.
        static const uint32_t codes[] = {9, 10, 11, 24, 25, 26, 27};
        for (int k = 0; k < 7; ++k)
            if (v == codes[k])
                return 6 - k;
        return NONE;
    }
    default: return r == 11 ? 1 : r == 14 ? 0 : NONE;
    }
}

// History must be shifted first, since both decoders read it. The masks are gathered next, before
// any port moves, so a poll answered at the end reports the state from the start of the cycle.
void mac_cycle(Rx_mac& m)
{
    const traffic::Bus_config& cfg = traffic::config();
    m.history.shift_in(traffic::samples());
    // The port number is taken from the sample one cycle back, whatever delay applies to the
    // control values.
    const int selected = static_cast<int>(m.history.fps[1] & 7);
    m.enabled = m.ready = 0;
    for (int k = 0; k < 8; ++k) {
        m.enabled |= static_cast<uint8_t>(m.ports[k].enabled << k);
        m.ready |= static_cast<uint8_t>(m.ports[k].ready << k);
    }
    const int d = cfg.delay();
    if (data_mac(m, cfg.mode, d) == m.number) {
        if (cfg.print)
            DIRA_printf("Rx++++++++DRIVING QZBUS mac: %d, port: %d\n", m.number, selected);
        // One port drives while the other seven get the chance to close a finished packet. Being
        // disabled does not stop a port from driving here; it only hides its ready flag and stops
        // its arrivals.
        for (int k = 0; k < 8; ++k)
            k == selected ? drive_step(m.ports[k]) : packet_end_step(m.ports[k]);
    } else {
        for (Rx_port& p : m.ports)
            packet_end_step(p);
    }
    for (Rx_port& p : m.ports)
        if (p.enabled && p.rate != 0)
            arrival_step(p);
    if (cfg.print && m.ports[0].rate != 0)
        print_mac_line(m.number);
    if (poll_mac(m, cfg.mode, d) == m.number) {
        if (cfg.print)
            DIRA_printf("Rx DRIVING RDYBUS mac: %d\n", m.number);
        put(RDYBUS, static_cast<uint32_t>(m.ready & m.enabled));
    }
}

}  // namespace

// The pool is left as it is, so packets may be added before or after fb_init.
void start()
{
    Model& m = fd();
    m.driving = true;
    for (int k = 0; k < traffic::config().mac_count; ++k) {
        Rx_mac& mac = m.macs[k];
        mac.enabled = mac.ready = 0;
        mac.number = k;
        for (int p = 0; p < 8; ++p) {
            Rx_port& port = mac.ports[p];
            port.id = k * 8 + p;
            port.enabled = port.ready = false;
            port.drive_state = 4;
            port.current_packet = 0;
            port.current_word = port.first_word = 0;
            // The pool's size is copied here. Packets added later lie beyond the wrap point until
            // rport_last moves it.
            port.wrap_packet = m.pool.count;
            // With an empty pool this is 0 and the port idles; adding a packet does not wake it,
            // but rport_next does.
            port.remaining = m.pool.size[0];
            port.rate = port.buffer_bytes = 0;
            port.arrival_packet = 0;
            port.fast_kind = 0;
            port.overflow = port.underflow = false;
            port.ready_threshold = 64;
        }
    }
}

void stop()
{
    fd().driving = false;
}

bool driving()
{
    return fd().driving;
}

void receive_cycle()
{
    Model& m = fd();
    for (int k = 0; k < traffic::config().mac_count; ++k)
        mac_cycle(m.macs[k]);
    // Checked after all MACs have run, so the halt comes at the end of a full cycle. Clearing the
    // target makes it fire once.
    if (m.target != 0 && m.driven == m.target) {
        traffic::halt();
        m.target = 0;
    }
}

// FMon answers through this client too, so both kinds of poll reply share a single driver on
// rdybus.
void drive_rdybus(uint32_t value)
{
    put(RDYBUS, value);
}

void print_port_status(int mac, int port)
{
    const Rx_port* p = port_of("port_show", mac, port);
    if (!p)
        return;
    DIRA_printf("Receive status for port \t%d\n\n", p->id);
    DIRA_printf("\tBuffer bytes:   \t%.0f\n", p->buffer_bytes);
    DIRA_printf("\tBuffer size:    \t%d\n", p->buffer_size);
    DIRA_printf("\tReady:          \t%d\n", p->ready ? 1 : 0);
    DIRA_printf("\tPresent receive packet id: %d\n", p->current_packet);
    DIRA_printf("\n");
    // A port may stand on the entry after the last packet, where there is nothing to print.
    if (p->current_packet < fd().pool.count)
        print_packet(p->current_packet);
}

void print_mac_line(int mac)
{
    if (!variants::mac_in_range("mac_show", mac))
        return;
    const Rx_mac& m = fd().macs[mac];
    DIRA_printf("RxMAC %d bytes: ", mac);
    for (const Rx_port& p : m.ports)
        if (p.enabled)
            DIRA_printf("p%d: %.4d  ", p.id % 8, static_cast<int>(p.buffer_bytes));
    DIRA_printf("\n");
}

int pkpool_init()
{
    Pool& p = fd().pool;
    p.used_words = 0;
    p.count = 0;
    // No packet's size is left for a port that fb_init points at the
    // emptied pool.
    std::fill(std::begin(p.start), std::end(p.start), 0u);
    std::fill(std::begin(p.size), std::end(p.size), 0);
    return 1;
}

// Copies the current generated packet to the end of the pool. Returns 1 when it was added and 2
// when the packet table or the word store is full, in which case the pool is unchanged.
int pkpool_add()
{
    Pool& p = fd().pool;
    const pkgen::Packet& pk = pkgen::current();
    const int32_t s = pk.size;
    if (p.count >= POOL_PACKETS) {
        DIRA_printf("pkpool_add: the pool is full (%d packets); the packet was not added\n", POOL_PACKETS);
        return 2;
    }
    // Sizes round up to whole words, so 10 bytes take 3.
    const uint32_t words = static_cast<uint32_t>((s + 3) / 4);
    // One word is kept back so that start[count], the next free word, is still a valid index into
    // data.
    if (p.used_words + words > POOL_WORDS - 1) {
        DIRA_printf("pkpool_add: the pool's %d words are used up; the packet was not added\n",
                    POOL_WORDS - 1);
        return 2;
    }
    for (uint32_t k = 0; k < words; ++k) {
        // The generator's data comes in 16-bit halves, the first going into the upper half of the
        // word.
        uint32_t w = (static_cast<uint32_t>(pk.data[2 * k]) << 16) | pk.data[2 * k + 1];
        // Clears the bytes past the packet's end in its last word. For 10 bytes and k = 2, beyond
        // is 2 and the mask keeps the upper 16 bits. It is at most 3, so the shift stays below 32.
        const int32_t beyond = static_cast<int32_t>(4 * k + 4) - s;  // bytes past the size
        if (beyond > 0)
            w &= ~0u << (8 * beyond);
        p.data[p.used_words + k] = w;
    }
    p.size[p.count] = s;
    ++p.count;
    p.used_words += words;
    // Done after both counters have moved, so the entry names the word where the next packet will
    // begin.
    p.start[p.count] = p.used_words;
    return 1;
}

int pkpool_show(int n)
{
    if (n < 0 || n >= fd().pool.count) {
        DIRA_printf("Packet not in pool.\n");
        return 3;
    }
    print_packet(n);
    return 1;
}

// With an empty pool this prints an id of -1 and returns 3 from pkpool_show.
int pkpool_show_last()
{
    DIRA_printf("Id of last packet in PkPool is: %d\n", fd().pool.count - 1);
    return pkpool_show(fd().pool.count - 1);
}

int pkpool_count()
{
    return fd().pool.count;
}

uint32_t pkpool_word(int index)
{
    return index >= 0 && index < POOL_WORDS ? fd().pool.data[static_cast<size_t>(index)] : 0;
}

int rport_on(int mac, int port)
{
    Rx_port* p = port_of("rport_on", mac, port);
    if (!p)
        return 0;
    p->enabled = true;
    // Without a rate neither arrival_step nor advance updates the flag, so it is set here and
    // stays set.
    if (p->rate == 0)
        p->ready = true;
    return 1;
}

// Only arms the stop. The port goes on until packet_end_step finds the count below 0; n = 0
// therefore ends it with the packet it is on.
int rport_off(int mac, int port, int n)
{
    Rx_port* p = port_of("rport_off", mac, port);
    if (!p)
        return 0;
    p->stop_mode = true;
    p->before_stop = n;
    return 1;
}

// Takes effect at the next wrap, not at once; rport_next moves the port immediately.
int rport_first(int mac, int port, int n)
{
    Rx_port* p = port_of("rport_first", mac, port);
    if (!p)
        return 0;
    // n may equal the count: start[count] is already known, so the packet about to be added can be
    // named beforehand.
    if (n < 0 || n > fd().pool.count)
        return 3;
    p->first_packet = n;
    p->first_word = fd().pool.start[n];
    return 1;
}

int rport_last(int mac, int port, int n)
{
    Rx_port* p = port_of("rport_last", mac, port);
    if (!p)
        return 0;
    if (n < 0 || n + 1 > fd().pool.count)
        return 3;
    p->wrap_packet = n + 1;
    return 1;
}

// Sets all three parts of the position. The size is copied now, so naming the entry after the last
// packet leaves the port idle even once a packet is added there.
int rport_next(int mac, int port, int n)
{
    Rx_port* p = port_of("rport_next", mac, port);
    if (!p)
        return 0;
    if (n < 0 || n > fd().pool.count)
        return 3;
    p->current_packet = n;
    p->current_word = fd().pool.start[n];
    p->remaining = fd().pool.size[n];
    return 1;
}

int rport_show(int mac, int port)
{
    Rx_port* p = port_of("rport_show", mac, port);
    if (!p)
        return 0;
    print_port_status(mac, port);
    return p->current_packet;
}

int rmac_set_rate(int mac, int mbits, int mfclocks)
{
    if (!variants::mac_in_range("rmac_set_rate", mac))
        return 0;
    if (mfclocks <= 0) {
        DIRA_printf("rmac_set_rate: the fbus clock must be above 0 MHz\n");
        return 0;
    }
    // A rate of 0 or less makes the ports always ready, as the help says.
    const double rate = mbits <= 0 ? 0 : static_cast<double>(mbits) / (static_cast<double>(mfclocks) * 8);
    // Dividing megabits per second by 8 times the clock in MHz gives bytes per cycle: 1000 at 66
    // MHz is about 1.89.
    Rx_port* ports = fd().macs[mac].ports;
    // Below 600 all eight ports share the same rate and 256-byte buffers. From 600 up only ports 0
    // and 1 are changed, each with a fast ready line and a 2048-byte buffer.
    if (mbits < 600) {
        for (int k = 0; k < 8; ++k) {
            ports[k].rate = rate;
            ports[k].fast_kind = 0;
            ports[k].buffer_size = 256;
        }
    } else {
        for (int k = 0; k < 2; ++k) {
            ports[k].rate = rate;
            ports[k].fast_kind = k + 1;
            ports[k].buffer_size = 2048;
        }
    }
    return 1;
}

int rmac_set_rdy_threshold(int mac, int rdy)
{
    if (!variants::mac_in_range("rmac_set_rdy_threshold", mac))
        return 0;
    for (Rx_port& p : fd().macs[mac].ports)
        p.ready_threshold = rdy;
    return 1;
}

// Clears the count before the halt is lifted. With n = 0 nothing is counted and the simulation
// simply runs on. Returns 0 when there is no sim.halt state.
int fd_go(int n)
{
    fd().driven = 0;
    fd().target = n;
    return traffic::set_halt(0);
}

uint32_t driven_value(Client client)
{
    return fd().last_put[client];
}

// Does no range check of its own, so mac and port must be valid.
Port_view port_view(int mac, int port)
{
    const Rx_port& p = fd().macs[mac].ports[port];
    return {p.enabled,        p.ready,     p.fast_kind, p.buffer_size, p.drive_state,
            p.current_packet, p.remaining, p.rate,      p.buffer_bytes};
}

void print_help()
{
    static const char* const lines[] = {
        "\n",
        "***FDrive command-line functions:\n\n",
        "pkpool_init();                   // re-initialize the packet pool (to no packets, start at 0)\n",
        "pkpool_add();                    // add most recent packet created by Packet_Create to PkPool\n",
        "pkpool_show(n);                  // show the nth packet in PkPool\n",
        "pkpool_show_last();              // show last packet in PkPool\n",
        "rport_on(mac, port);             // enable port to drive packets\n",
        "rport_off(mac, port, n);         // disable port after n packets\n",
        "rport_first(mac, port, n);       // set first(next) packet to drive\n",
        "rport_last(mac, port, n);        // if at 1+ this packet, wrap to drive first\n",
        "rport_next(mac, port, n);        // set next packet to drive\n",
        "rport_show(mac, port);           // show current/next packet to be driven\n",
        "rmac_set_rate(mac, Mbits_per_sec, MFClocks_per_sec);      // set RxMAC rate\n",
        "\t if Mbits_per_sec <= 0, set port to always be ready(run at request rate)\n",
        "\t if Mbits_per_sec >= 600, set port 0 of this MAC as a fast port\n",
        "\t e.g. 100Mbit Ether port Mbits_per_sec = 100, typical MFClocks_per_sec = 66\n",
        "rmac_set_rdy_threshold(mac, rdy);    // set buf_bytes at which RxMAC becomes ready\n",
        "fd_go(n);                            // setup to stop transactor after driving n packets\n",
        "\t follow this with transactor go <n cycles> or goto <label>\n",
        "\t after n packets have been driven, sim.halt = 1\n",
        "\t you can then issue fd_go(0), which will set sim.halt = 0\n",
        "\t or fd_go(n), which will prime it to drive n more packets\n",
    };
    variants::print_lines(lines);
}

// Each bus gets a client named after it with the prefix fdrive_, and values are written to that
// client's handle. A client that cannot be added is only reported.
bool fdrive_model_initialize()
{
    Model& m = fd();
    for (int c = 0; c < CLIENTS; ++c) {
        const std::string client = std::string("fdrive_") + client_buses[c];
        if (DIRA_add_bus_client(client_buses[c], client.c_str()) != 1)
            DIRA_printf("could not add bus client %s\n", client_buses[c]);
        m.clients[c] = DIRA_get_handle(client.c_str(), -1);
    }
    m.fast_rx[0] = DIRA_get_handle("fast_rx1", -1);
    m.fast_rx[1] = DIRA_get_handle("fast_rx2", -1);
    using variants::register_function;
    // The chain stops at the first refusal, leaving the later names unregistered.
    return register_function("pkpool_init", pkpool_init) && register_function("pkpool_add", pkpool_add) &&
           register_function("pkpool_show", pkpool_show) &&
           register_function("pkpool_show_last", pkpool_show_last) &&
           register_function("rport_on", rport_on) && register_function("rport_off", rport_off) &&
           register_function("rport_first", rport_first) && register_function("rport_last", rport_last) &&
           register_function("rport_next", rport_next) && register_function("rport_show", rport_show) &&
           register_function("rmac_set_rate", rmac_set_rate) &&
           register_function("rmac_set_rdy_threshold", rmac_set_rdy_threshold) &&
           register_function("fd_go", fd_go);
}

}  // namespace fdrive
