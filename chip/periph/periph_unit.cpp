/*
 * Models a bus-attached peripheral block: a UART with eight-byte FIFOs, four GPIO pins and
 * interrupt flags gathered for the core. Each cycle runs in two halves, periph_state_update for
 * the registers and then periph_cycle for the wires, bus outputs and pins derived from them. The
 * register half alternates on odd_cycle between decoding the last sampled bus access and sampling
 * the next one. At the end of a full cycle the state and inputs are compared with a snapshot; once
 * they stand still, both halves are skipped until an input changes or state is written. Creation
 * must come first, as the cycles use the FIFOs allocated there.
 */
#include <cstddef>
#include <cstring>
#include <string>

#include "chip/base/core_bus_watch.h"
#include "chip/periph/trick_box.h"
#include "core/core_signals.h"
#include "kernel/messages.h"

namespace {

// PERIPH_REGISTER pastes the kind column of the register lists onto KIND_, so a kind used there
// needs a constant of that name here.
constexpr STATE_TYPE KIND_R = REGISTER;
constexpr STATE_TYPE KIND_S = SIGNAL;

// The FIFOs are 64-bit vectors of eight byte entries, entry 0 the oldest.
uint64_t fifo_bits(const Data& d)
{
    // Word 0 holds entries 0 to 3 and word 1 entries 4 to 7. The cast has to come before the
    // shift, since shifting a 32-bit value by 32 is undefined.
    const uint32_t* w = d.raw_words();
    return static_cast<uint64_t>(w[0]) | static_cast<uint64_t>(w[1]) << 32;
}

void set_fifo_bits(Data& d, uint64_t v)
{
    uint32_t* w = d.raw_words();
    w[0] = static_cast<uint32_t>(v);
    w[1] = static_cast<uint32_t>(v >> 32);
}

void put_fifo_entry(Data& d, uint32_t n, uint32_t byte)
{
    // Entry 2 gives shift 16, so bits 16 to 23 are cleared and refilled. An n of 8 would wrap
    // round and overwrite entry 0, so callers test for a full FIFO first.
    const int shift = static_cast<int>(8 * (n & 7u));
    uint64_t v = fifo_bits(d) & ~(uint64_t(0xFF) << shift);
    set_fifo_bits(d, v | uint64_t(byte & 0xFFu) << shift);
}

uint32_t set_bit(uint32_t word, uint32_t n, uint32_t value)
{
    return value ? word | (1u << n) : word & ~(1u << n);
}

// A register write, with the data latched now.
void periph_write(Periph_unit& z, uint32_t reg, uint32_t data)
{
    switch (reg) {
    // Six bits are kept: the low four enable pins, and bits 4 and 5 choose the pin source in
    // gpio_update. A read returns just the low four.
    case Z_GPIO_EN: z._R_GPIO_EN = data & 0x3Fu; break;
    case Z_GPIO_DATA: z._R_GPIO_DATA = data & 0xFu; break;
    // The whole word is stored, including UART_CR_IRQ_CLEAR, which the next decode phase acts on
    // and then removes.
    case Z_UART_CR: z._R_UART_CR = data; break;
    case Z_UART_DR:
        if (z._R_TFifoCnt > 7) {
            sim_warning("UART: dropped UART_DR write of %02X\n", data & 0xFFu);
            break;
        }
        put_fifo_entry(*z._R_TFifo, z._R_TFifoCnt, data);
        ++z._R_TFifoCnt;
        break;
    default: break;  // read-only or no register
    }
}

// A read of the data register takes the oldest received byte away.
void remove_received_byte(Periph_unit& z)
{
    if (z._R_RFifoCnt > 0)
        --z._R_RFifoCnt;
    // When the last byte is taken the count drops to 0 but nothing shifts, so entry 0 stays
    // readable in UART_DR until a new byte replaces it. Otherwise the error bits must shift
    // together with the bytes to stay matched to their entries.
    if (z._R_RFifoCnt > 0) {
        set_fifo_bits(*z._R_RFifo, fifo_bits(*z._R_RFifo) >> 8);
        z._R_PEFifo >>= 1;
        z._R_FEFifo >>= 1;
        z._R_ORFifo >>= 1;
    }
}

uint32_t periph_read(const Periph_unit& z, uint32_t reg)
{
    switch (reg) {
    // Flag bit 0 reads back as bit 2, so the UART's own interrupt, bit 4 of _R_iflag, appears as
    // bit 6.
    case Z_FIQ_FLAGS: return z._R_fflag << 2;
    case Z_IRQ_FLAGS: return z._R_iflag << 2;
    case Z_GPIO_EN: return z._R_GPIO_EN & 0xFu;
    // Reads the resulting pin levels, not the latch that a write to this register sets.
    case Z_GPIO_DATA: return z.GPIO_pins;
    case Z_UART_SR: return z._W_UART_SR;
    case Z_UART_CR: return z._R_UART_CR;
    case Z_UART_DR: return z._W_UART_DR;
    default: return 0;
    }
}

#define PERIPH_COUNT(name, kind, width) +1
// Each list entry expands to +1, so adding a register without raising RECORD_WORDS stops the
// build.
static_assert(Periph_unit::RECORD_WORDS == 0 PERIPH_LIST_1(PERIPH_COUNT) PERIPH_LIST_2(PERIPH_COUNT));
#undef PERIPH_COUNT
// settle copies the record as one block starting at B_WAIT, so the fields up to GPIO_extnl_strap
// must lie without gaps.
static_assert(offsetof(Periph_unit, GPIO_extnl_strap) - offsetof(Periph_unit, B_WAIT) ==
              (Periph_unit::RECORD_WORDS - 1) * sizeof(uint32_t));

// The index order is shared with same_inputs_a, which reads these words back from the snapshot;
// change both together.
inline void read_inputs_a(const Periph_unit& z, uint32_t* in)
{
    const Core_signals& c = *z.wires.core_bus;
    in[0] = c.D_SEL;
    in[1] = c.B_A;
    in[2] = c.B_WRITE;
    in[3] = c.B_BS;
    in[4] = c.B_SIZE;
    in[5] = *z.wires.b_d;
    in[6] = *z.wires.c_reset;
}

inline bool same_inputs_a(Periph_unit& z, const uint32_t* in)
{
    // The resting unit takes this every cycle: the core's bus words, once
    // found as kept, stand while the chip's count of their changes does.
    if (*z.wires.c_reset != in[6])
        return false;
    const uint64_t bus = z.wires.bus_watch->changes;
    // An equal count stands for an earlier successful comparison with this same snapshot. The
    // count is therefore stored only after all the words matched, and settle resets it when it
    // takes a new snapshot.
    if (bus == z.bus_seen)
        return true;
    const Core_signals& c = *z.wires.core_bus;
    if (((c.D_SEL ^ in[0]) | (c.B_A ^ in[1]) | (c.B_WRITE ^ in[2]) | (c.B_BS ^ in[3]) | (c.B_SIZE ^ in[4]) |
         (*z.wires.b_d ^ in[5])) != 0)
        return false;
    z.bus_seen = bus;
    return true;
}

inline const Line_in* interrupt_inputs(const Periph_unit& z, int i)
{
    // This order fixes words 0 to 5 of the second input block, and same_inputs_b relies on it. The
    // index must be 0 to 5.
    const Line_in* in[6] = {&z.fint_to_core_fiq,  &z.fint_to_core_nfiq, &z.cint_to_core_fiq,
                            &z.cint_to_core_nfiq, &z.pci_fiq,           &z.pci_irq};
    return in[i];
}

inline void read_inputs_b(const Periph_unit& z, uint32_t* in)
{
    for (int i = 0; i < 6; ++i)
        in[i] = interrupt_inputs(z, i)->value();
    in[6] = *z.wires.c_reset;
    in[7] = *z.wires.gpio;
}

inline bool same_inputs_b(const Periph_unit& z, const uint32_t* in)
{
    // Reset and GPIO are tested before the shortcut below because the wake count speaks only for
    // the interrupt lines.
    if (((*z.wires.c_reset ^ in[6]) | (*z.wires.gpio ^ in[7])) != 0)
        return false;
    // Quiet lines stay at their defaults until their list wakes one.
    if (z.quiet_inputs_list && z.quiet_inputs_list->wake_count() == z.quiet_inputs_wakes)
        return true;
    // While the list wakes other lines (a busy chip), every cycle of the
    // rest compares the six: in one expression, not a loop over a table
    // of the inputs that the compiler builds again in each pass.
    return ((z.fint_to_core_fiq.value() ^ in[0]) | (z.fint_to_core_nfiq.value() ^ in[1]) |
            (z.cint_to_core_fiq.value() ^ in[2]) | (z.cint_to_core_nfiq.value() ^ in[3]) |
            (z.pci_fiq.value() ^ in[4]) | (z.pci_irq.value() ^ in[5])) == 0;
}

// The list whose wake count tells that every interrupt input still reads
// as it did: all of them unbound or quiet lines of one list; else null.
const Delay_list* quiet_input_list(const Periph_unit& z)
{
    const Delay_list* list = nullptr;
    for (int i = 0; i < 6; ++i) {
        const Line_in& in = *interrupt_inputs(z, i);
        if (!in.bound())
            continue;
        const Delay* d = in.line();
        // A single line that is not quiet, or that belongs to a second list, rules the shortcut
        // out. With null, as also when no input is bound, same_inputs_b compares the six values
        // instead.
        if (!d || !d->quiet() || !d->list() || (list && d->list() != list))
            return nullptr;
        list = d->list();
    }
    return list;
}

template <int N>
inline bool same_words(const uint32_t* a, const uint32_t* b)
{
    uint32_t diff = 0;
    for (int i = 0; i < N; ++i)
        diff |= a[i] ^ b[i];
    return diff == 0;
}

// After a full cycle: the record, the FIFOs and the inputs against the
// last full cycle's; two unchanged cycles in a row, with no state written,
// settle the unit.
void settle(Periph_unit& z, const uint32_t* inputs_b)
{
    // Layout: record, four FIFO words, first-half inputs, second-half inputs. The offsets used in
    // periph_state_update and periph_cycle depend on this order.
    uint32_t now[Periph_unit::SNAPSHOT_WORDS];
    std::memcpy(now, &z.B_WAIT, Periph_unit::RECORD_WORDS * sizeof(uint32_t));
    uint32_t* p = now + Periph_unit::RECORD_WORDS;
    const uint32_t* t = z._R_TFifo->raw_words();
    const uint32_t* r = z._R_RFifo->raw_words();
    *p++ = t[0];
    *p++ = t[1];
    *p++ = r[0];
    *p++ = r[1];
    std::memcpy(p, z.inputs_a, sizeof z.inputs_a);
    std::memcpy(p + Periph_unit::INPUT_A_WORDS, inputs_b, Periph_unit::INPUT_B_WORDS * sizeof(uint32_t));
    // With periph_idle_skip off, this test fails each time and the unit never settles.
    if (periph_idle_skip && z.snapshot_writes == state_write_generation &&
        same_words<Periph_unit::SNAPSHOT_WORDS>(now, z.snapshot)) {
        // One full cycle runs either the decode or the sampling branch, so a single unchanged
        // cycle proves nothing about the other. After a new snapshot the first match counts 1 and
        // the second settles the unit.
        if (++z.idle_in_a_row >= 2 && !z.settled) {
            z.settled = true;
            z.quiet_inputs_list = quiet_input_list(z);
            z.quiet_inputs_wakes = z.quiet_inputs_list ? z.quiet_inputs_list->wake_count() : 0;
        }
        return;
    }
    std::memcpy(z.snapshot, now, sizeof now);
    z.bus_seen = 0;
    z.snapshot_writes = state_write_generation;
    z.idle_in_a_row = 0;
    z.settled = false;
}

}  // namespace

void create_periph_unit(Periph_unit& z, const char* chip_prefix, const Periph_wires& wires)
{
    z.wires = wires;
    // A null prefix is taken as empty, giving names that begin with "z.".
    const std::string p = std::string(chip_prefix ? chip_prefix : "") + "z.";
// Each State is given the address of its field, so the unit must not be moved while these States
// are in use.
#define PERIPH_REGISTER(name, kind, width)                                                                   \
    z.states.emplace_back(new State((p + #name).c_str(), KIND_##kind, width, &z.name));
    PERIPH_LIST_1(PERIPH_REGISTER)
    z._R_TFifo = std::make_unique<Data>(p.c_str(), "_R_TFifo", 64);
    z._R_RFifo = std::make_unique<Data>(p.c_str(), "_R_RFifo", 64);
    PERIPH_LIST_2(PERIPH_REGISTER)
#undef PERIPH_REGISTER
}

// The prefix goes straight into std::string, so it must not be null here. A prefix of "c0."
// connects the first input to "c0.fbi.fint_to_core_fiq".
void connect_periph_unit(Periph_unit& z, const char* chip_prefix)
{
    const std::string fbi = std::string(chip_prefix) + "fbi.";
    const std::string pci = std::string(chip_prefix) + "pci.";
    z.fint_to_core_fiq.connect((fbi + "fint_to_core_fiq").c_str());
    z.fint_to_core_nfiq.connect((fbi + "fint_to_core_nfiq").c_str());
    z.cint_to_core_fiq.connect((fbi + "cint_to_core_fiq").c_str());
    z.cint_to_core_nfiq.connect((fbi + "cint_to_core_nfiq").c_str());
    z.pci_fiq.connect((pci + "PFIQ").c_str());
    z.pci_irq.connect((pci + "PIRQ").c_str());
}

namespace {

void full_state_update(Periph_unit& z);
void full_cycle(Periph_unit& z);

}  // namespace

void periph_state_update(Periph_unit& z)
{
    if (z.settled) {
        // The generation check catches writes to state made from elsewhere, which the input
        // comparison cannot see.
        if (z.snapshot_writes == state_write_generation &&
            same_inputs_a(z, z.snapshot + Periph_unit::RECORD_WORDS + 4)) {
            z.skipped_first_half = true;
            return;
        }
        // Leaving rest also clears the count, so two more matching full cycles are needed before
        // the next skip.
        z.settled = false;
        z.idle_in_a_row = 0;
    }
    full_state_update(z);
}

void periph_cycle(Periph_unit& z)
{
    if (z.skipped_first_half) {
        z.skipped_first_half = false;
        if (z.settled &&
            same_inputs_b(z, z.snapshot + Periph_unit::RECORD_WORDS + 4 + Periph_unit::INPUT_A_WORDS)) {
            // The fixpoint's only effect outside the record.
            if (z._R_asb_data_en_h) {
                *z.wires.b_d_drive = 1;
                *z.wires.b_d = z._R_asb_data_data_h;
            }
            return;
        }
        // Only second-half inputs differ here, so the skipped register update would have changed
        // nothing and full_cycle can run alone. inputs_a still holds the values of the last full
        // update, which match the snapshot.
        z.settled = false;
        z.idle_in_a_row = 0;
    }
    full_cycle(z);
}

namespace {

// The halves as the unit evaluates them (kept apart so that the skip's
// test stays short).
__attribute__((noinline)) void full_state_update(Periph_unit& z)
{
    // Captured before anything else, because full_cycle may itself drive b_d before settle stores
    // these words.
    read_inputs_a(z, z.inputs_a);
    z.skipped_first_half = false;
    const Core_signals& c = *z.wires.core_bus;
    const uint32_t c_reset = *z.wires.c_reset;
    // 1.
    z._R_dsel3 = (c.D_SEL >> 3) & 1u;
    if (!*z.wires.odd_cycle) {
        // 2. Decode phase.
        z._R_asb_data_en_h = z._R_asbrd && !z._R_wo_b;
        z._R_asb_data_data_h = z._R_dout;
        // Both new values depend on both old ones, hence the copies. Starting from 1 and 1, a
        // selected read gives _R_bwait 1 at the first decode and 0 at the second; a selected write
        // gives 0 at the first. Unselected, both return to 1.
        const uint32_t bwait = z._R_bwait;
        const uint32_t bwait1 = z._R_bwait1;
        z._R_bwait1 = !(z._R_asb_b_dsel3 && bwait);
        z._R_bwait = !(z._R_asb_b_dsel3 && (z._R_asb_b_write || (bwait && !bwait1)));
        // 0x90000000-0x9000FFFF with the top two address bits cleared.
        const bool ours = (z._R_asb_b_add >> 16) == 0x1000u && z._R_asb_b_dsel3;
        z._R_write = ours && z._R_asb_b_write;
        z._R_read = ours && !z._R_asb_b_write;
        // Address bits 10 to 13 number the register, so registers lie 0x400 apart: 0x10001400
        // gives 5.
        z._R_addr = (z._R_asb_b_add >> 10) & 0xFu;
        if (c_reset) {
            z._R_GPIO_EN = 0;
            z._R_GPIO_DATA = 0;
        }
        // Clearing wins over setting. If the FIFO condition still holds, the flag is set again at
        // the next decode phase.
        if (c_reset || (z._R_UART_CR & UART_CR_IRQ_CLEAR))
            z._R_uirq = 0;
        else if (z._W_UART_uirq_set)
            z._R_uirq = 1;
        // The clear request works once: it is dropped here after taking effect above.
        z._R_UART_CR &= ~UART_CR_IRQ_CLEAR;
    } else {
        // 3. Sampling phase.
        z._R_asb_b_add = c.B_A & 0x3FFFFFFFu;
        z._R_asb_b_datain = *z.wires.b_d;
        z._R_asb_b_dsel3 = z._R_dsel3;
        z._R_asb_b_write = c.B_WRITE & 1u;
        z._R_asb_b_bs = c.B_BS & 7u;
        z._R_asb_b_size = c.B_SIZE & 3u;
        // Read data advances a stage at a time: full_cycle forms _W_asb_b_dataout from the sampled
        // address, it is latched here, and the next decode phase passes it to the register that
        // drives the bus.
        z._R_dout = z._W_asb_b_dataout;
        z._R_asbrd = z._R_dsel3 && !c.B_WRITE;
        // full_cycle keeps _W_speculative_go at 1, so after it has run a write on the bus is not
        // held; only other accesses can wait.
        const uint32_t w = z._W_asb_waitout && !(z._W_speculative_go && c.B_WRITE);
        z._R_wo_b = w;
        z._W_wout = w;
        z._R_asb_wait_pre = w && z._R_dsel3;
        // The register number comes from the access sampled earlier, while its data was latched
        // just above, so this must follow the sampling. A UART_DR read removes its byte only once
        // the wait has ended; until then the byte must stay in place.
        if (z._R_write)
            periph_write(z, z._R_addr, z._R_asb_b_datain);
        else if (z._R_read && z._R_addr == Z_UART_DR && !z._W_asb_waitout)
            remove_received_byte(z);
    }
    // 4. Both phases.
    z._R_iflag = z._W_pirq | z._W_mirq << 1 | z._W_tirq << 2 | z._R_uirq << 4;
    // These flags use the levels kept by the previous full_cycle, so an input change reaches them
    // one cycle later.
    z._R_fflag = z._W_pfiq | z._W_mfiq << 1 | z._W_tfiq << 2;
    // The delay counters run in both phases and even with the UART disabled, and stop at 0 because
    // they would wrap. Counting down before the tests below makes a delay of 3 send queued bytes
    // every third update.
    if (z._R_UART_art_tcnt > 0)
        --z._R_UART_art_tcnt;
    if (z._R_UART_art_rcnt > 0)
        --z._R_UART_art_rcnt;
    // 5.
    if (!(z._R_UART_CR & UART_CR_ENABLE))
        return;
    // 6. Transmit the oldest byte.
    if (z._R_UART_art_tcnt == 0 && z._R_TFifoCnt > 0) {
        // A byte written to UART_DR earlier in this same update can already leave here if the UART
        // is enabled and the delay has run out.
        const uint64_t t = fifo_bits(*z._R_TFifo);
        z.UART_out_data = static_cast<uint32_t>(t & 0xFFu);
        z.UART_out_valid = 1;
        set_fifo_bits(*z._R_TFifo, t >> 8);
        z._R_UART_art_tcnt = z._R_UART_art_tdelay;
        --z._R_TFifoCnt;
    }
    // 7. Take a delivered byte.
    if (z._R_UART_art_rcnt == 0 && z.UART_in_valid) {
        if (z._R_RFifoCnt == 8) {
            // The mark goes on the newest entry and moves down as bytes are read, reaching bit 0
            // after seven removals. UART_SR reports it at once, since any set bit counts there.
            z._R_ORFifo |= 1u << 7;
            sim_warning("UART: dropped receive byte of %02X\n", z.UART_in_data & 0xFFu);
        } else {
            const uint32_t n = z._R_RFifoCnt;
            put_fifo_entry(*z._R_RFifo, n, z.UART_in_data);
            z._R_PEFifo = set_bit(z._R_PEFifo, n, z.UART_in_PE);
            z._R_FEFifo = set_bit(z._R_FEFifo, n, z.UART_in_FE);
            ++z._R_RFifoCnt;
        }
        // The byte counts as taken even when it was dropped, and the receive delay restarts in
        // both cases.
        z.UART_in_valid = 0;
        z._R_UART_art_rcnt = z._R_UART_art_rdelay;
    }
}

__attribute__((noinline)) void full_cycle(Periph_unit& z)
{
    uint32_t inputs_b[Periph_unit::INPUT_B_WORDS];
    read_inputs_b(z, inputs_b);
    // 1.
    z._W_speculative_go = 1;
    z._W_asb_waitout = z._R_bwait;
    // 2. Read data onto the chip's bus.
    if (z._R_asb_data_en_h) {
        *z.wires.b_d_drive = 1;
        *z.wires.b_d = z._R_asb_data_data_h;
    }
    // 3.
    z.B_WAIT = z._R_asb_wait_pre && !*z.wires.c_reset;
    // 4. Interrupt sources.
    z._W_tfiq = z.fint_to_core_fiq.value() & 1u;
    z._W_tirq = z.fint_to_core_nfiq.value() & 1u;
    z._W_mfiq = z.cint_to_core_fiq.value() & 1u;
    z._W_mirq = z.cint_to_core_nfiq.value() & 1u;
    z._W_pfiq = z.pci_fiq.value() & 1u;
    z._W_pirq = z.pci_irq.value() & 1u;
    // 5.
    z._W_fiq_to_core = z._R_fflag != 0;
    z._W_irq_to_core = z._R_iflag != 0;
    // 6. UART status and data, and the addressed register's read value.
    const uint32_t tcount = z._R_TFifoCnt;
    const uint32_t rcount = z._R_RFifoCnt;
    // With both FIFOs empty, no error bits and UART_RXD at 1, bits 2, 5 and 8 are set, giving
    // 0x124.
    z._W_UART_SR = (z._R_PEFifo & 1u) | (z._R_FEFifo & 1u) << 1 | (tcount < 8 ? 1u : 0u) << 2 |
                   (z._R_ORFifo ? 1u : 0u) << 3 | (rcount != 0 ? 1u : 0u) << 4 |
                   (tcount == 0 ? 1u : 0u) << 5 | (rcount == 8 ? 1u : 0u) << 6 |
                   (tcount >= 8 ? 1u : 0u) << 7 | (z.UART_RXD & 1u) << 8;
    z._W_UART_DR = (z._R_RFifo->raw_words()[0] & 0xFFu) | (z._R_PEFifo & 1u) << 8 | (z._R_FEFifo & 1u) << 9 |
                   (z._R_ORFifo & 1u) << 10;
    // Must follow the two assignments above, because periph_read returns them. GPIO_pins is
    // refreshed further down, so a GPIO read here sees the pins of the previous full cycle.
    z._W_asb_b_dataout = periph_read(z, (z._R_asb_b_add >> 10) & 0xFu);
    // 7.
    z._W_UART_uirq_set =
        ((z._R_UART_CR & UART_CR_RX_IRQ) && rcount != 0) || ((z._R_UART_CR & UART_CR_TX_IRQ) && tcount == 0);
    // 8.
    gpio_update(&z.GPIO_pins, &z.GPIO_driven, z._R_GPIO_EN, z._R_GPIO_DATA, *z.wires.gpio,
                z.GPIO_extnl_strap);
    // Has to come last, when the record words have their final values for this cycle.
    settle(z, inputs_b);
}

}  // namespace

void gpio_update(uint32_t* pins, uint32_t* driven, uint32_t enable, uint32_t data, uint32_t chip_pins,
                 uint32_t strap)
{
    uint32_t v = 0;
    // Mode 1 takes pin 0 from the chip and the rest from data, and mode 2 the reverse. With enable
    // 0x13, data 0xA and chip_pins 1, v is 0xB.
    switch ((enable >> 4) & 3u) {
    case 0: v = data & 0xFu; break;
    case 1: v = (data & 0xEu) | (chip_pins & 1u); break;
    case 2: v = (chip_pins & 0xEu) | (data & 1u); break;
    default: v = chip_pins & 0xFu; break;
    }
    // Pins that are not enabled show the strap level. Continuing the example with strap 0xC, the
    // mask is 3, pins become 3 | 0xC = 0xF, and driven is 3.
    const uint32_t mask = enable & 0xFu;
    *pins = (v & mask) | (strap & ~mask & 0xFu);
    *driven = mask;
}
