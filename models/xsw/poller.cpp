// The ready-status poller: strobes the eight slots of a master link's
// port-strobe bus, samples the chips' answers into a 256-bit ready matrix
// and turns each matrix bit into a ready bit through a small state machine
// that knows whether its port is sending from that FIFO.
#include "models/xsw/device.h"

namespace xsw {

Ready_poller::Ready_poller(Device& dev) : dev_(dev)
{
    auto& l = dev.registers;
    poll_counter.attach(l, 0, width_mask(5));
    sequence.attach(l, 0, width_mask(6));
    sample.attach(l, 0, 0xFF);
    for (Clocked_reg& r : v)
        r.attach(l, 0, 0xFF);
    for (Clocked_reg& r : w)
        r.attach(l, 0, 0xFF);
    status_new.attach(l, 0, 0xFF);
    new_mask.attach(l, 0, 0xFFFFFFFFu);
    // Every eighth entry gets four bits because its states run up to 13; the others use only
    // states 0 to 3.
    for (int a = 0; a < 256; ++a)
        entry[a].attach(l, 0, (a & 7) == 0 ? width_mask(4) : width_mask(2));
}

// Returns a byte of w only while the sequence is in this device's own window of eight counts, and
// 0 otherwise, so the bytes of several devices can be ORed together. With poll block 1 the window
// is counts 24 to 31, and count 26 yields w[2].
uint32_t Ready_poller::contribution() const
{
    const uint32_t s = sequence();
    return (s >> 3) == dev_.csr.poll_block() + 2 ? w[s & 7]() : 0;
}

// True when some enabled poll master, possibly this device itself, is at count 0 or at the last
// count of its round: 47, or 31 in mode 1, or 23 in mode 0. A system with a single device never
// starts the sequence.
bool Ready_poller::start_condition() const
{
    System& sys = dev_.system();
    if (sys.size() < 2)
        return false;
    for (int d = 0; d < sys.size(); ++d) {
        const Device& o = sys.device(d);
        const uint32_t s = o.poller.sequence(), pm = o.csr.poll_mode();
        if (o.csr.poll_master() && o.csr.enable() &&
            (s == 47 || (s == 31 && pm == 1) || (s == 23 && pm == 0) || s == 0))
            return true;
    }
    return false;
}

// Active-low strobes, at most one low at a time, on the even counts 2 to 16; odd counts and the
// disabled count 0 give 0xFF. Count 4 gives 0xFD and count 12 gives 0xDF.
uint32_t Ready_poller::strobes() const
{
    const uint32_t pc = poll_counter();
    const uint32_t hi = pc == 10 ? 14 : pc == 12 ? 13 : pc == 14 ? 11 : pc == 16 ? 7 : 15;
    const uint32_t lo = pc == 2 ? 14 : pc == 4 ? 13 : pc == 6 ? 11 : pc == 8 ? 7 : 15;
    return hi << 4 | lo;
}

// Lead states 1, 2, 3, 5, 6, 7, 10 and 13 have a nonzero low bit pair and count as ready; 0, 4, 8
// and 12 do not. Renumbering a state therefore changes what the port sees.
bool Ready_poller::entry_ready(int a) const
{
    const uint32_t s = entry[a]();
    return (a & 7) == 0 ? (s & 3) != 0 : s == 1;
}

uint32_t Ready_poller::ready_mask(int port) const
{
    uint32_t m = 0;
    for (int b = 0; b < 32; ++b)
        if (entry_ready(32 * port + b))
            m |= 1u << b;
    return m;
}

// A sample moves through w, then v, then the entries, one register stage per cycle. The flags in
// status_new and new_mask must travel beside the data, or an entry would judge an old byte as
// fresh.
void Ready_poller::evaluate()
{
    const Csr& csr = dev_.csr;
    const uint32_t pm = csr.poll_mode();
    const uint32_t pc = poll_counter();
    // Counts 1 to 16 repeat while enabled; 0 occurs only when polling is off, so no sample case
    // matches then.
    poll_counter.set(csr.enable() ? (pc == 16 ? 1 : pc + 1) : 0);

    const uint32_t seq = sequence();
    uint32_t seq_next = seq + 1;
    // Counts 8 to 11 are one-cycle gaps before the windows starting at 16, 24, 32 and 40. Mode 0
    // repeats the first window only, mode 1 the first two, and the other modes all four. Once
    // started, the sequence does not come back to 0.
    switch (seq) {
    case 0: seq_next = start_condition() ? 16 : 0; break;
    case 8: seq_next = 16; break;
    case 9: seq_next = 24; break;
    case 10: seq_next = 32; break;
    case 11: seq_next = 40; break;
    case 23: seq_next = pm == 0 ? 8 : 9; break;
    case 31: seq_next = pm == 1 ? 8 : 10; break;
    case 39: seq_next = 11; break;
    case 47: seq_next = 8; break;
    default: break;
    }
    sequence.set(seq_next);

    if (pm == 3 && seq >= 16) {
        new_mask.set(1u << (seq - 16));
    } else if (pm == 1 && seq >= 16) {
        uint32_t base = 0;
        switch (seq & 0x3C) {
        case 16: base = 0x11; break;
        case 20: base = 0x1100; break;
        case 24: base = 0x110000; break;
        case 28: base = 0x11000000; break;
        default: message(true, "Fatal Error determining StatusIsNew\n"); break;
        }
        if (base)
            new_mask.set(base << (seq & 3));
    } else if (pm == 0) {
        // Each nibble is repeated four times to match the copying of w into v below. A status_new
        // of 0x20 gives 0x22220000, marking bytes 17, 21, 25 and 29, which are all loaded from
        // w[5].
        const uint32_t lo = status_new() & 15, hi = status_new() >> 4;
        new_mask.set(lo * 0x1111u | (hi * 0x1111u) << 16);
    } else {
        new_mask.set(0);
    }

    const uint32_t block = csr.poll_block();
    // Port b's share mode governs the samples for w[0] to w[3], port c's those for w[4] to w[7].
    // In modes 2 and 3, block 3 selects ports 6 and 7.
    uint32_t c = 4, b = 0;
    if (pm == 1) {
        c = block == 0 ? 2 : 6;
        b = block == 0 ? 0 : 4;
    } else if (pm >= 2) {
        c = 2 * block + 1;
        b = 2 * block;
    }
    const uint32_t mc = csr.share_mode(static_cast<int>(c)), mb = csr.share_mode(static_cast<int>(b));
    const uint32_t smp = sample();
    uint32_t fresh = 0;
    // Each strobe slot's answer arrives three counts after its strobe; a
    // shared pair's two ports answer in bits 1 and 0 of one sample.
    switch (pc) {
    // Counts 1 and 3 collect the answers to the strobes at 14 and 16 of the previous round, since
    // the counter wraps from 16 to 1.
    case 1:
        if (mc == 0 || mc == 2) {
            w[6].set(smp);
            fresh = 0x40;
        }
        break;
    case 3:
        if (mc == 0 || mc == 1) {
            w[7].set(smp);
            fresh = 0x80;
        }
        break;
    case 5:
        if (mb == 0 || mb == 2) {
            w[0].set(smp);
            fresh = 0x01;
        } else if (mb == 1) {
            // Sharing mode 1 pairs the even bytes 0 and 2, mode 2 the odd bytes 1 and 3, and mode
            // 3 both pairs. The slot of the partner port is then skipped, as its status has
            // already come with this sample.
            w[2].set(bit(smp, 1));
            w[0].set(bit(smp, 0));
            fresh = 0x05;
        } else {
            w[1].set(bit(smp, 1));
            w[0].set(bit(smp, 0));
            fresh = 0x03;
        }
        break;
    case 7:
        if (mb == 0 || mb == 1) {
            w[1].set(smp);
            fresh = 0x02;
        } else if (mb == 2) {
            w[3].set(bit(smp, 1));
            w[1].set(bit(smp, 0));
            fresh = 0x0A;
        } else {
            w[3].set(bit(smp, 1));
            w[2].set(bit(smp, 0));
            fresh = 0x0C;
        }
        break;
    case 9:
        if (mb == 0 || mb == 2) {
            w[2].set(smp);
            fresh = 0x04;
        }
        break;
    case 11:
        if (mb == 0 || mb == 1) {
            w[3].set(smp);
            fresh = 0x08;
        }
        break;
    case 13:
        if (mc == 0 || mc == 2) {
            w[4].set(smp);
            fresh = 0x10;
        } else if (mc == 1) {
            w[6].set(bit(smp, 1));
            w[4].set(bit(smp, 0));
            fresh = 0x50;
        } else {
            w[5].set(bit(smp, 1));
            w[4].set(bit(smp, 0));
            fresh = 0x30;
        }
        break;
    case 15:
        if (mc == 0 || mc == 1) {
            w[5].set(smp);
            fresh = 0x20;
        } else if (mc == 2) {
            w[7].set(bit(smp, 1));
            w[5].set(bit(smp, 0));
            fresh = 0xA0;
        } else {
            w[7].set(bit(smp, 1));
            w[6].set(bit(smp, 0));
            fresh = 0xC0;
        }
        break;
    default: break;
    }
    // Written every cycle, so a fresh flag lasts one cycle and one sample advances an entry by at
    // most one step.
    status_new.set(fresh);

    if (pm == 0) {
        for (int k = 0; k < 32; ++k)
            v[k].set(w[(k & 3) + 4 * (k / 16)]());
    } else {
        System& sys = dev_.system();
        uint32_t all = 0;
        // Only current register values are read here, so the order in which devices are evaluated
        // does not matter. Devices whose windows coincide would have their bytes merged.
        for (int d = 0; d < sys.size(); ++d)
            all |= sys.device(d).poller.contribution();
        if (pm == 1) {
            if (seq >= 16 && seq <= 31) {
                static const uint8_t first[16] = {0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19, 24, 25, 26, 27};
                static const uint8_t second[16] = {4, 5, 6, 7, 12, 13, 14, 15, 4, 5, 6, 7, 28, 29, 30, 31};
                v[first[seq - 16]].set(all);
                v[second[seq - 16]].set(all);
            }
        } else if (seq >= 16) {
            v[seq - 16].set(all);
        }
    }

    // What each port tells its 32 entries, taken once per port.
    for (int p = 0; p < 8; ++p) {
        const Output_port& port = *dev_.port[p];
        // The value -1 matches no FIFO number, so an idle port blocks none of its entries.
        port_view_[p].sending_fifo = port.in_flight() ? static_cast<int>(port.current_fifo()) : -1;
        port_view_[p].cell_end = bit(port.current_descriptor(), 4) != 0;
        port_view_[p].share_mode = csr.share_mode(p);
    }
    for (int a = 0; a < 256; ++a)
        evaluate_entry(a);
}

// The index splits into port, FIFO and status bit: entry 77 belongs to port 2, FIFO 13, and reads
// bit 5 of v[9].
void Ready_poller::evaluate_entry(int a)
{
    const Port_view& port = port_view_[a >> 5];
    const bool sending = port.sending_fifo == (a & 31);
    const bool ready = bit(v[a >> 3](), a & 7);
    const bool fresh = bit(new_mask(), a >> 3);
    Clocked_reg& e = entry[a];
    const uint32_t s = e();
    if ((a & 7) != 0) {
        switch (s) {
        case 0:
            if (ready && fresh && !sending)
                e.set(1);
            break;
        case 1:
            // Sending takes priority over a withdrawn ready, so a used entry always goes through
            // states 2 and 3.
            if (sending)
                e.set(2);
            else if (fresh && !ready)
                e.set(0);
            break;
        // After sending stops, two fresh reports are consumed whatever they say; only a third can
        // make the entry ready again.
        case 2:
            if (fresh && !sending)
                e.set(3);
            break;
        default:
            if (fresh && !sending)
                e.set(0);
            break;
        }
        return;
    }
    // A lead entry of a shared pair follows the two ports' alternation until
    // the cell's end is sent.
    const uint32_t pair = (a & 8) ? 2 : 1;
    // Bit 3 of the index tells even status bytes from odd ones, matching the pairs sampled above:
    // share mode bit 0 covers the even bytes, bit 1 the odd.
    const bool shared = (port.share_mode & pair) != 0;
    const bool ending = sending && port.cell_end;
    switch (s) {
    case 0:
        if (ready && fresh && !sending)
            e.set(shared ? 7 : 13);
        break;
    // Unlike a plain entry, an unshared lead entry also passes through the two discarded reports
    // when ready is merely withdrawn.
    case 13:
        if (sending || (fresh && !ready))
            e.set(12);
        break;
    case 12:
        if (fresh && !sending)
            e.set(4);
        break;
    case 4:
        if (fresh && !sending)
            e.set(0);
        break;
    // From here the entry stays ready through up to four sends, ignoring fresh reports. A cell
    // that ends with its third send goes 7, 3, 6, 2, 5, 8.
    case 7:
        if (ending)
            e.set(8);
        else if (sending)
            e.set(3);
        break;
    case 3:
        if (ending)
            e.set(8);
        else if (!sending)
            e.set(6);
        break;
    case 6:
        if (ending)
            e.set(8);
        else if (sending)
            e.set(2);
        break;
    case 2:
        if (ending)
            e.set(8);
        else if (!sending)
            e.set(5);
        break;
    case 5:
        if (ending)
            e.set(8);
        else if (sending)
            e.set(1);
        break;
    case 1:
        if (ending)
            e.set(8);
        else if (!sending)
            e.set(10);
        break;
    // The fourth send without a cell end uses up the ready status, and state 0 then waits for
    // sending to stop and a new report.
    case 10:
        if (ending)
            e.set(8);
        else if (sending)
            e.set(0);
        break;
    // The entry stays not ready until a report arrives after the port has finished with the ending
    // descriptor.
    case 8:
        if (fresh && !ending)
            e.set(0);
        break;
    default: break;
    }
}

}  // namespace xsw
