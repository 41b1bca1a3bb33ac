/*
 * Drives the target chip's microengines through bus reads and writes, and falls back on running a
 * few borrowed microwords where a register cannot be reached that way. One process-wide layer owns
 * an accessor per engine, the remembered reset value and the IREG handler table. uEng_init must
 * succeed before the uEng_ wrappers that go through ready() will work; it builds the accessors,
 * opens the link, cycles reset and connects the dispatch. Register reads and writes build a short
 * run of words, which run_injected swaps into the engine's store at address 0, runs on one context
 * and swaps out again. Interrupts take another path: ireg_dispatch reads IREG, calls the installed
 * routines whose masks match and clears the bits nobody claimed.
 */
#include "variants/eng_access.h"

#include <chrono>
#include <mutex>

#include "chip/fast_access.h"
#include "kernel/dira/dira.h"
#include "platform/sync.h"
#include "variants/amba_io.h"
#include "variants/harness_threads.h"

namespace eng_access {
namespace {

constexpr uint32_t IREG = amba_io::IREG_ADDRESS;
constexpr uint32_t SRAM_CSR_BASE = 0x38000000;

// One IREG slot. An empty slot has mask 0, which matches no bit, so the dispatch passes over it.
struct Handler {
    Ireg_routine routine = nullptr;
    void* user = nullptr;
    uint32_t mask = 0;
};

struct Layer {
    std::mutex init_lock;
    std::atomic<bool> ready{false};
    // The reset register as this layer last wrote it: without the PCI unit
    // the chip answers no read of it.
    platform::Semaphore reset_lock{1, 10};
    uint32_t reset_value = 0;
    Eng_accessor* accessors[ENGINES] = {};
    // Held while a routine runs, so that a routine taken out (its owner
    // going away) is not called afterwards.
    std::recursive_mutex handler_lock;
    // The two masks never overlap, because ireg_install refuses a mask that shares a bit with the
    // other slot.
    Handler handlers[2];
    // Bits 0-26 that neither handler claims. The dispatch clears these itself; claimed bits are
    // left to their routine.
    uint32_t free_mask = 0x07FFFFFF;
    std::atomic<uint32_t> last_ireg{0};
};

Layer& layer()
{
    static Layer* y = new Layer;  // the link's threads may dispatch at exit
    return *y;
}

const char* target()
{
    return get_target_chip_name();
}

// The result has the opposite sense to the E_ codes: ireg_dispatch takes 0 from here as a failed
// read, while 0 from an accessor method means success.
int bus_read(uint32_t address, uint32_t* value)
{
    return amba_io::amba_io_read(target(), address, value);
}

int bus_write(uint32_t address, uint32_t value)
{
    return amba_io::amba_io_write(target(), address, value);
}

bool bad_context_mask(uint32_t mask)
{
    return (mask & ~0xFu) != 0;
}

// The words of an injected run, one after another.
class Words {
public:
    // The two halves of a 32-bit value into a register.
    Words& load(uint32_t dest, uint32_t value)
    {
        // Takes two words of the run. For 0x12345678 the first carries 0x5678 for the low half and
        // the second 0x1234 for the high half.
        return add(load_half_word(value & 0xFFFF, false, dest)).add(load_half_word(value >> 16, true, dest));
    }
    Words& add(uint32_t word)
    {
        words_[count_++] = word;
        return *this;
    }
    Words& end() { return add(END_WORD); }
    const uint32_t* data() const { return words_; }
    int count() const { return count_; }

private:
    // add does not check the count, so a run must fit 16 words. The longest built here is 11, in
    // write_sdram_wr_xfer_pair: four loads of two words, two moves and the end word.
    uint32_t words_[16] = {};
    int count_ = 0;
};

// The carrier of a register read: the context's SRAM write-transfer
// register 7, which the context's transfer window shows.
constexpr int CARRIER = 7;
constexpr uint32_t CARRIER_DEST = 0xE0 | CARRIER;  // relative: the running context's

}  // namespace

// ---- microword forms --------------------------------------------------------------

uint32_t read_operand(int kind, int reg)
{
    switch (kind) {
    case GPR_A:
    case GPR_B: return static_cast<uint32_t>(reg) & 0xF;
    case SRAM_XFER: return 0x10 | (static_cast<uint32_t>(reg) & 7);
    case SDRAM_XFER: return 0x18 | (static_cast<uint32_t>(reg) & 7);
    default: return 0;
    }
}

// Gives an absolute destination with the context in bits 4-5, so a word run by one context can
// write another's register. GPR_B register 3 of context 2 is 0x40 | 0x20 | 3 = 0x63; SRAM_XFER
// register 7 of context 1 is 0x97.
uint32_t write_operand(int kind, int context, int reg)
{
    const uint32_t c = static_cast<uint32_t>(context) << 4;
    switch (kind) {
    case GPR_A:
    case GPR_B: return static_cast<uint32_t>(kind) << 6 | c | (static_cast<uint32_t>(reg) & 0xF);
    case SRAM_XFER: return 0x80 | c | (static_cast<uint32_t>(reg) & 7);
    case SDRAM_XFER: return 0x88 | c | (static_cast<uint32_t>(reg) & 7);
    default: return 0xFF;
    }
}

// The 16-bit value is split: its low ten bits go to bits 7-16 and its top six to bits 0-5, with
// the destination from bit 21 up. 0x5678 splits into 0x278 and 0x15.
uint32_t load_half_word(uint32_t v, bool high, uint32_t dest)
{
    return (high ? 0xC0140000u : 0xC0100000u) | ((v & 0x3FF) << 7) | ((v >> 10) & 0x3F) | (dest << 21);
}

uint32_t immediate_word(uint32_t dest, uint32_t v)
{
    return 0xC0000000u | ((v & 0x3FF) << 7) | ((v >> 10) & 0x3F) | (dest << 21);
}

// The destination lands at bit 21, the low five source bits at bit 7 and source bits 5-7 at bit 4.
// Destination 0x97 with source 0x20 gives 0x92E00010.
uint32_t move_word(uint32_t d, uint32_t s)
{
    return 0x80000000u | ((((d << 14) & 0x3FFFFF) | (s & 0x1F)) << 7) | ((s >> 1) & 0x70);
}

// The transfer register goes to bits 20-22 and the GPR holding the SDRAM address to bits 12-16;
// bit 0 picks the direction. Reading into register 2 through GPR 0 gives 0xA0200030.
uint32_t sdram_xfer_word(bool write_out, int reg, uint32_t s)
{
    return (write_out ? 0xA0000031u : 0xA0000030u) |
           ((((static_cast<uint32_t>(reg) << 8) & 0x7FF) | (s & 0x1F)) << 12);
}

// ---- accessor ---------------------------------------------------------------

Eng_accessor::Eng_accessor(int engine, int revision)
    : engine_(engine), lock_name_("Microengine " + std::to_string(engine)), lock_(lock_name_.c_str())
{
    // Revision 3 has twice the store, and the upper half becomes free region B. Other revisions
    // get an empty B that starts at 2048.
    const bool large = revision == 3;
    ustore_size_ = large ? 2048 : 1024;
    a_start_ = 0;
    a_size_ = 1024;
    b_start_ = large ? 1024 : 2048;
    b_size_ = large ? 1024 : 0;
    const bool known = engine >= 0 && engine < ENGINES;
    // Engines are 0x800 apart and the contexts' transfer windows 0x20 apart: engine 2 has its CSRs
    // at 0xB0001000 and context 1's window at 0xB0005020. An engine number out of range gets base
    // 0, which write_sram_wr_xfer takes as having no window.
    csr_base_ = known ? UENG_CSR_BASE + 0x800u * static_cast<uint32_t>(engine) : 0;
    for (int c = 0; c < CONTEXTS; ++c)
        xfer_window_[c] = known ? UENG_XFER_BASE + 0x800u * static_cast<uint32_t>(engine) + 0x20u * c : 0;
}

int Eng_accessor::csr_read(uint32_t offset, uint32_t* value)
{
    return bus_read(csr_base_ + offset, value);
}

int Eng_accessor::csr_write(uint32_t offset, uint32_t value)
{
    return bus_write(csr_base_ + offset, value);
}

int Eng_accessor::status()
{
    // The reset state is the flag kept by uEng_reset_assert and uEng_reset_release, not something
    // read from the chip.
    if (in_reset())
        return E_IN_RESET;
    uint32_t v = 0;
    csr_read(ACTIVE_CTX_STS, &v);
    return (v & 4) ? E_RUNNING : E_STOPPED;
}

int Eng_accessor::leave_reset()
{
    return uEng_reset_release(1u << engine_);
}

int Eng_accessor::start_contexts(int first, uint32_t mask)
{
    if (in_reset())
        leave_reset();
    // The first context must itself be in the mask: first 2 goes with mask 0x4 or 0xF, but not
    // with 0x3.
    if (first < 0 || first >= CONTEXTS || bad_context_mask(mask) || !(mask >> first & 1))
        return E_BAD_ARGUMENT;
    // enable_contexts takes this lock again below, so the code depends on a lock that its holder
    // can retake. run_injected nests in the same way.
    harness::Hold hold(lock_);
    if (!hold.ok())
        return E_NOT_READY;
    // The context number sits from bit 2 up, so first 3 writes 12. The arbiter and the first
    // context's events are set before the enable, since a context may run as soon as it is
    // enabled.
    csr_write(CTX_ARB_CNTL, static_cast<uint32_t>(first) * 4);
    csr_write(CTX_WAKEUP_EVENTS + 4u * first, 1);
    csr_write(CTX_SIG_EVENTS + 4u * first, 0);
    csr_write(CC_ENABLE, 0x2FFF);
    return enable_contexts(mask);
}

// Bookkeeping only: the four numbers are kept for free_ustore and nothing is written to the chip.
// Region B is checked only on a 2048-word store, where it must lie within 1024-2048.
int Eng_accessor::define_free_ustore(uint32_t a_start, uint32_t a_size, uint32_t b_start, uint32_t b_size)
{
    if (a_start > 1024 || a_start + a_size > 1024)
        return E_BAD_ARGUMENT;
    if (ustore_size_ == 2048 && (b_start < 1024 || b_start > 2048 || b_start + b_size > 2048))
        return E_BAD_ARGUMENT;
    a_start_ = a_start;
    a_size_ = a_size;
    b_start_ = b_start;
    b_size_ = b_size;
    return 0;
}

void Eng_accessor::free_ustore(uint32_t* a_start, uint32_t* a_size, uint32_t* b_start, uint32_t* b_size) const
{
    *a_start = a_start_;
    *a_size = a_size_;
    *b_start = b_start_;
    *b_size = b_size_;
}

int Eng_accessor::disable_contexts(uint32_t mask)
{
    if (in_reset())
        return E_IN_RESET;
    harness::Hold hold(lock_);
    if (!hold.ok())
        return E_NOT_READY;
    // The enable bits are bits 8-11 of a shared register, so the others are read and written back
    // under the lock. Mask 0x5 clears 0x500.
    uint32_t v = 0;
    csr_read(CTX_ENABLES, &v);
    csr_write(CTX_ENABLES, v & ~((mask & 0xF) << 8));
    return 0;
}

int Eng_accessor::enable_contexts(uint32_t mask)
{
    if (in_reset())
        return E_IN_RESET;
    harness::Hold hold(lock_);
    if (!hold.ok())
        return E_NOT_READY;
    uint32_t v = 0;
    csr_read(CTX_ENABLES, &v);
    csr_write(CTX_ENABLES, v | (mask & 0xF) << 8);
    return 0;
}

// The PC is 11 bits, with bit 10 kept apart at bit 14 of the status register: 0x4005 reads as PC
// 0x405. write_pcs does the reverse.
int Eng_accessor::read_pc(int context, uint32_t* pc)
{
    if (context < 0 || context >= CONTEXTS || !pc)
        return E_BAD_ARGUMENT;
    uint32_t v = 0;
    csr_read(CTX_STS + 4u * context, &v);
    *pc = (v & 0x3FF) | ((v >> 14) & 1) << 10;
    return 0;
}

int Eng_accessor::write_pcs(uint32_t mask, uint32_t pc)
{
    // PC 0x405 becomes 0x4005. The 0x7FFF mask drops PC bits above bit 10.
    const uint32_t v = (((pc >> 10) << 14) & 0x7FFF) | (pc & 0x3FF);
    harness::Hold hold(lock_);
    if (!hold.ok())
        return E_NOT_READY;
    for (int c = 0; c < CONTEXTS; ++c)
        if (mask >> c & 1)
            csr_write(CTX_STS + 4u * c, v);
    return 0;
}

// The mask selects contexts and the same value goes to each one selected: mask 0x5 writes offsets
// 68 and 76.
int Eng_accessor::write_signal_events(uint32_t mask, uint32_t value)
{
    harness::Hold hold(lock_);
    if (!hold.ok())
        return E_NOT_READY;
    for (int c = 0; c < CONTEXTS; ++c)
        if (mask >> c & 1)
            csr_write(CTX_SIG_EVENTS + 4u * c, value);
    return 0;
}

int Eng_accessor::read_wakeup_events(int context, uint32_t* value)
{
    if (context < 0 || context >= CONTEXTS || !value)
        return E_BAD_ARGUMENT;
    csr_read(CTX_WAKEUP_EVENTS + 4u * context, value);
    return 0;
}

int Eng_accessor::write_wakeup_events(uint32_t mask, uint32_t value)
{
    if (in_reset())
        return E_IN_RESET;
    harness::Hold hold(lock_);
    if (!hold.ok())
        return E_NOT_READY;
    for (int c = 0; c < CONTEXTS; ++c)
        if (mask >> c & 1)
            csr_write(CTX_WAKEUP_EVENTS + 4u * c, value);
    return 0;
}

int Eng_accessor::write_ctx_arb(uint32_t value)
{
    csr_write(CTX_ARB_CNTL, value);
    return 0;
}

// Common body of read_uwords and write_uwords: a non-null out means read, otherwise words are
// written.
int Eng_accessor::store_access(uint32_t address, uint32_t count, uint32_t* out, const uint32_t* words)
{
    // The last test catches a sum that wraps: address 0xFFFFFFFF with count 2 adds up to 1 and is
    // refused.
    if ((!out && !words) || address + count > ustore_size_ || address + count < address)
        return E_BAD_ARGUMENT;
    if (in_reset())
        return E_IN_RESET;
    harness::Hold hold(lock_);
    if (!hold.ok())
        return E_NOT_READY;
    // The store is touched only while the engine is stopped; a running engine gives E_RUNNING back
    // to the caller before anything is changed.
    const int s = status();
    if (s != E_STOPPED)
        return s;
    for (uint32_t i = 0; i < count; ++i) {
        // The address is set again for every word. Word 5 is written as 0x405 and word 1029 as
        // 0xC05.
        const uint32_t a = address + i;
        // Below 1024 bit 10 opens the store; above it bit 11 too.
        csr_write(USTORE_ADDRESS, a < 1024 ? (a | 0x400) : ((a - 1024) | 0xC00));
        if (out)
            csr_read(USTORE_DATA, &out[i]);
        else
            csr_write(USTORE_DATA, words[i]);
    }
    // An address without bit 10 closes the store again.
    csr_write(USTORE_ADDRESS, 0);
    return 0;
}

int Eng_accessor::read_uwords(uint32_t address, uint32_t count, uint32_t* out)
{
    return out ? store_access(address, count, out, nullptr) : E_BAD_ARGUMENT;
}

int Eng_accessor::write_uwords(uint32_t address, uint32_t count, const uint32_t* words)
{
    return words ? store_access(address, count, nullptr, words) : E_BAD_ARGUMENT;
}

// Borrows store words 0 to count-1 and one context, holding the engine's lock from the first save
// to the last restore. The engine must be stopped on entry, and the context is left disabled
// afterwards, whatever it was before. The words must end by giving up the engine, as END_WORD
// does, or the wait runs out with E_NOT_STOPPED.
int Eng_accessor::run_injected(int context, const uint32_t* words, int count, bool clear_cc, int retries)
{
    // The upper limit is the size of the save buffer below.
    if (count > 100 || count <= 0 || !words || context < 0 || context >= CONTEXTS)
        return E_BAD_ARGUMENT;
    if (in_reset())
        return E_IN_RESET;
    harness::Hold hold(lock_);
    if (!hold.ok())
        return E_NOT_READY;
    uint32_t saved[100];
    const uint32_t n = static_cast<uint32_t>(count);
    // This read also rejects a running engine, so an early return here leaves the chip's store and
    // context as they were.
    if (int s = read_uwords(0, n, saved))
        return s;
    uint32_t wakeup = 0, pc = 0, cc = 0, active = 0;
    read_wakeup_events(context, &wakeup);
    read_pc(context, &pc);
    csr_read(CC_ENABLE, &cc);
    csr_read(ACTIVE_CTX_STS, &active);

    write_uwords(0, n, words);
    // The run starts at PC 0, which is why the wait below can take a PC other than 0 as the sign
    // that it began.
    write_pcs(1u << context, 0);
    csr_write(ACTIVE_CTX_STS, static_cast<uint32_t>(context));
    if (clear_cc)
        csr_write(CC_ENABLE, 0);
    // Wakeup and enable come last, once the words, PC and active context are in place.
    write_wakeup_events(1u << context, 1);
    enable_contexts(1u << context);

    // Done once the engine is idle with the context past its first word (an
    // engine that has not yet started the context is idle too).
    int result = E_NOT_STOPPED;
    // Polls retries + 1 times, about a millisecond apart: retries 5 means up to six looks.
    for (int k = 0; k <= retries; ++k) {
        uint32_t v = 0, at = 0;
        csr_read(ACTIVE_CTX_STS, &v);
        read_pc(context, &at);
        if (!(v & 4) && at != 0) {
            result = 0;
            break;
        }
        harness::sleep_ms(1);
    }

    // The context is disabled before its words, events and PC go back, so that it is not started
    // again on a half-restored state.
    disable_contexts(1u << context);
    write_uwords(0, n, saved);
    write_wakeup_events(1u << context, wakeup);
    write_pcs(1u << context, pc);
    csr_write(CC_ENABLE, cc);
    // Only the context number in bits 0-1 is put back, not the running bit.
    csr_write(ACTIVE_CTX_STS, active & 3);
    return result;
}

namespace {

// One word that moves a register of the running context into the carrier.
uint32_t carrier_move(int kind, int reg)
{
    const uint32_t r = static_cast<uint32_t>(reg);
    if (kind == GPR_A)  // through the A operand: alu_shf[carrier, a, or, 0]
        return 0x04000036u | ((CARRIER_DEST << 21) & 0x07E00000u) | (r & 0xF) << 12;
    // alu[carrier, --, b, operand], the operand relative (bit 7 set)
    const uint32_t b = 0x80 | read_operand(kind, reg);
    // Same field layout as move_word. SRAM_XFER register 2 makes b 0x92, and the word is
    // 0x9CE00940.
    return 0x80000000u | CARRIER_DEST << 21 | (b & 0x1F) << 7 | (b >> 5 & 7) << 4;
}

}  // namespace

int Eng_accessor::read_register(int kind, int context, int reg, uint32_t* out)
{
    if (!out || context < 0 || context >= CONTEXTS || kind < GPR_A || kind > SDRAM_XFER)
        return E_BAD_ARGUMENT;
    // A word written to USTORE_DATA is stored, not run, on this chip: the
    // register goes through an injected word into the carrier, which the
    // window then reads; the carrier gets its value back.
    uint32_t saved = 0;
    // The carrier is saved before anything is injected, so a failure here changes nothing.
    if (int r = read_xfer_window(context, CARRIER, &saved))
        return r;
    const uint32_t move[] = {carrier_move(kind, reg), END_WORD};
    int r = run_injected(context, move, 2, false, 5);
    if (r == 0)
        r = read_xfer_window(context, CARRIER, out);
    // The carrier is put back even when the run failed; the result of the read itself is what the
    // caller gets.
    Words restore;
    restore.load(CARRIER_DEST, saved).end();
    run_injected(context, restore.data(), restore.count(), false, 5);
    return r;
}

// Runs three words on the context: the two halves and the end. The context number is checked by
// run_injected, which refuses a bad one before touching the chip.
int Eng_accessor::write_gpr(int bank, int context, int reg, uint32_t value)
{
    if ((bank != GPR_A && bank != GPR_B) || reg < 0 || reg > 15)
        return E_BAD_ARGUMENT;
    Words w;
    w.load(write_operand(bank, context, reg), value).end();
    return run_injected(context, w.data(), w.count(), true, 5);
}

// Goes through GPR B0 of the same context, since the transfer register is written by a move. Six
// words load the value into B0, move it, reload the old B0 and end.
int Eng_accessor::write_sram_wr_xfer(int context, int reg, uint32_t value)
{
    if (!csr_base_)
        return E_NOT_READY;
    if (reg < 0 || reg > 7)
        return E_BAD_ARGUMENT;
    uint32_t b0 = 0;
    if (int r = read_register(GPR_B, context, 0, &b0))
        return r;
    const uint32_t d = write_operand(GPR_B, context, 0);
    // The context sits in bits 5-6 with bit 7 clear, which makes the source absolute; carrier_move
    // sets bit 7 for a relative one.
    const uint32_t s = read_operand(GPR_B, 0) | static_cast<uint32_t>(context) << 5;
    Words w;
    w.load(d, value).add(move_word(write_operand(SRAM_XFER, context, reg), s)).load(d, b0).end();
    const int r = run_injected(context, w.data(), w.count(), true, 5);
    // B0 is restored a second time from outside, which covers a run that stopped before its own
    // reload.
    write_gpr(GPR_B, context, 0, b0);
    return r;
}

int Eng_accessor::write_sdram_wr_xfer_pair(int context, int reg, uint32_t lo, uint32_t hi)
{
    if (reg < 0 || reg > 7)
        return E_BAD_ARGUMENT;
    uint32_t b0 = 0, b1 = 0;
    if (int r = read_register(GPR_B, context, 0, &b0))
        return r;
    // B1 is needed as well, because the two values travel together: lo through B0 to reg and hi
    // through B1 to the next register.
    read_register(GPR_B, context, 1, &b1);
    const uint32_t d0 = write_operand(GPR_B, context, 0), d1 = write_operand(GPR_B, context, 1);
    const uint32_t c = static_cast<uint32_t>(context) << 5;
    Words w;
    w.load(d0, lo).load(d1, hi);
    w.add(move_word(write_operand(SDRAM_XFER, context, reg), read_operand(GPR_B, 0) | c));
    w.add(move_word(write_operand(SDRAM_XFER, context, reg + 1), read_operand(GPR_B, 1) | c));
    w.load(d0, b0).load(d1, b1).end();
    const int r = run_injected(context, w.data(), w.count(), true, 5);
    write_gpr(GPR_B, context, 0, b0);
    write_gpr(GPR_B, context, 1, b1);
    return r;
}

int Eng_accessor::write_sdram_rd_xfer_pair(int context, int reg, uint32_t lo, uint32_t hi)
{
    if (reg < 0 || reg > 7)
        return E_BAD_ARGUMENT;
    uint32_t a0 = 0, a1 = 0;
    if (int r = read_register(GPR_A, context, 0, &a0))
        return r;
    read_register(GPR_A, context, 1, &a1);
    // SDRAM quadword 256 (words 512 and 513) carries the pair in.
    Words w;
    // A0 holds the quadword number, not the word number: quadword 256 is words 512 and 513, two
    // words to a quadword.
    w.load(write_operand(GPR_A, context, 0), 256)
        .add(sdram_xfer_word(false, reg, read_operand(GPR_A, 0)))
        .end();
    uint32_t w512 = 0, w513 = 0;
    sdram_read(512, &w512);
    sdram_read(513, &w513);
    // The values must be in memory before the run, which makes the engine read them into its
    // registers.
    sdram_write(512, lo);
    sdram_write(513, hi);
    const int r = run_injected(context, w.data(), w.count(), true, 5);
    // Gives the SDRAM transfer time to finish before words 512 and 513 get their old contents
    // back.
    harness::sleep_ms(1);
    write_gpr(GPR_A, context, 0, a0);
    write_gpr(GPR_A, context, 1, a1);
    sdram_write(512, w512);
    sdram_write(513, w513);
    return r;
}

int Eng_accessor::read_sdram_wr_xfer_pair(int context, int reg, uint32_t out[2])
{
    if (!out || reg < 0 || reg > 7)
        return E_BAD_ARGUMENT;
    uint32_t a[4] = {};
    for (int k = 0; k < 4; ++k)
        if (int r = read_register(GPR_A, context, k, &a[k]))
            return r;
    Words w;
    // The same pair is written out twice, to quadword 256 through A0 and 257 through A2, so that
    // words 512 and 514 end up equal once both transfers land.
    w.load(write_operand(GPR_A, context, 0), 256).load(write_operand(GPR_A, context, 2), 257);
    w.add(sdram_xfer_word(true, reg, read_operand(GPR_A, 0)))
        .add(sdram_xfer_word(true, reg, read_operand(GPR_A, 2)));
    w.end();
    uint32_t saved[4] = {};
    for (uint32_t k = 0; k < 4; ++k)
        sdram_read(512 + k, &saved[k]);
    // Makes word 514 differ from 512 in every bit, so the poll cannot match before a transfer has
    // changed one of them. If 512 held 5, 514 starts as 0xFFFFFFFA.
    sdram_write(514, ~saved[0]);
    int r = run_injected(context, w.data(), w.count(), true, 5);
    if (r == 0) {
        // The engine stopping does not show that memory has been written, so the result stays a
        // failure until the two copies agree.
        r = E_NOT_STOPPED;
        for (int k = 0; k <= 5; ++k) {
            uint32_t w512 = 0, w514 = 0;
            sdram_read(512, &w512);
            sdram_read(514, &w514);
            if (w512 == w514) {
                out[0] = w512;
                sdram_read(513, &out[1]);
                r = 0;
                break;
            }
            harness::sleep_ms(1);
        }
    }
    for (int k = 0; k < 4; ++k)
        write_gpr(GPR_A, context, k, a[k]);
    for (uint32_t k = 0; k < 4; ++k)
        sdram_write(512 + k, saved[k]);
    return r;
}

int Eng_accessor::read_sdram_rd_xfer_pair(int context, int reg, uint32_t out[2])
{
    // The limit is 6 rather than 7 because reg + 1 is read too.
    if (!out || reg < 0 || reg > 6)
        return E_BAD_ARGUMENT;
    if (int r = read_register(SDRAM_XFER, context, reg, &out[0]))
        return r;
    return read_register(SDRAM_XFER, context, reg + 1, &out[1]);
}

// Reads over the bus without running a word, so unlike read_register it needs no stopped engine.
// Registers are 4 bytes apart: register 7 is at offset 0x1C of the context's window.
int Eng_accessor::read_xfer_window(int context, int reg, uint32_t* out)
{
    if (context < 0 || context >= CONTEXTS || reg < 0 || reg > 7 || !out)
        return E_BAD_ARGUMENT;
    harness::Hold hold(lock_);
    if (!hold.ok())
        return E_NOT_READY;
    bus_read(xfer_window_[context] + 4u * reg, out);
    return 0;
}

int Eng_accessor::write_xfer_window(int context, int reg, uint32_t value)
{
    if (context < 0 || context >= CONTEXTS || reg < 0 || reg > 7)
        return E_BAD_ARGUMENT;
    harness::Hold hold(lock_);
    if (!hold.ok())
        return E_NOT_READY;
    bus_write(xfer_window_[context] + 4u * reg, value);
    return 0;
}

// ---- the layer ----------------------------------------------------------------

Eng_accessor** uEng_init()
{
    Layer& y = layer();
    // Callers that arrive together wait here; the later ones find ready set and get the same
    // table.
    std::lock_guard<std::mutex> once(y.init_lock);
    if (y.ready.load())
        return y.accessors;
    // The handler table starts empty with the process; a handler installed
    // before (the message driver's) stays.
    const int revision = static_cast<int>(DIRA_get_chip_id() & 0xF);
    for (int e = 0; e < ENGINES; ++e) {
        // Accessors may remain from an attempt that failed or from reset_for_test. They are
        // replaced here, so a pointer kept from before is no longer valid.
        delete y.accessors[e];
        y.accessors[e] = new Eng_accessor(e, revision);
    }
    if (!amba_io::open_link(target()))
        return nullptr;
    // Through reset and out again: a reset stops an engine whatever it ran
    // (disabling its contexts), which disabling contexts alone does not do
    // for a context that never gives up the engine.
    uEng_reset_assert(0x3F, 0);
    // The release also clears the accessors' reset flags, without which disable_contexts and
    // write_wakeup_events below would return E_IN_RESET.
    uEng_reset_release(0x3F);
    for (Eng_accessor* a : y.accessors) {
        a->disable_contexts(0xF);
        a->write_pcs(0xF, 0);
        a->write_ctx_arb(0);
        a->write_wakeup_events(0xF, 1);
        a->write_signal_events(0xF, 0);
    }
    // Every context's carrier of register reads gets a value: it is read
    // before it is borrowed, and a register never written reads as an
    // error on this chip.
    for (Eng_accessor* a : y.accessors) {
        // Absolute destinations let context 0 write all four carriers (0x87, 0x97, 0xA7 and 0xB7)
        // in one run of five words.
        Words w;
        for (int c = 0; c < CONTEXTS; ++c)
            w.add(immediate_word(write_operand(SRAM_XFER, c, CARRIER), 0));
        w.end();
        a->run_injected(0, w.data(), w.count(), false, 5);
    }
    if (!connect_dispatch())
        return nullptr;
    // Set last, so the wrappers that test ready() refuse calls until the engines and the dispatch
    // are set up.
    y.ready.store(true);
    return y.accessors;
}

bool connect_dispatch()
{
    if (!amba_io::open_link(target()) ||
        amba_io::amba_io_connect_interrupt(target(), amba_io::LINK_INTERRUPT, ireg_dispatch, 0) != 0)
        return false;
    // The routine is connected before the interrupt is enabled, so the first one already finds it.
    amba_io::amba_io_enable_interrupt(target(), amba_io::LINK_INTERRUPT);
    ireg_set_enable();
    return true;
}

bool ready()
{
    return layer().ready.load();
}

// Does not test ready(), because uEng_init itself needs the accessors during its reset cycle. The
// layer keeps ownership of the object.
Eng_accessor* accessor(int engine)
{
    if (engine < 0 || engine >= ENGINES)
        return nullptr;
    return layer().accessors[engine];
}

namespace {

// The reset register's value, written under the layer's lock.
bool write_reset(uint32_t set, uint32_t clear)
{
    Layer& y = layer();
    if (harness::wait(y.reset_lock, harness::answer_limit_ms()) != harness::WAIT_TAKEN) {
        harness::error("The microengine reset register stayed busy for %u ms.\n", harness::answer_limit_ms());
        return false;
    }
    // Bits not named keep their last written state: 0x3F with clear 0x01 becomes 0x3E. A bit in
    // both arguments ends up clear.
    y.reset_value = (y.reset_value | set) & ~clear;
    bus_write(RESET_REGISTER, y.reset_value);
    y.reset_lock.release();
    return true;
}

}  // namespace

int uEng_reset_assert(uint32_t mask, int reinit)
{
    if (!write_reset(mask, 0))
        return E_NOT_READY;
    for (int e = 0; e < ENGINES; ++e) {
        Eng_accessor* a = accessor(e);
        // Mask bits beyond the six engines still reach the register but have no accessor to mark.
        if (!a || !(mask >> e & 1))
            continue;
        a->set_in_reset(true);
        if (reinit) {
            // Written straight to the CSRs, since the accessor methods for enables and wakeup
            // events refuse once the reset flag is set.
            a->csr_write(CTX_ENABLES, 0);
            for (uint32_t c = 0; c < CONTEXTS; ++c) {
                a->csr_write(CTX_STS + 4 * c, 0);
                a->csr_write(CTX_WAKEUP_EVENTS + 4 * c, 1);
                a->csr_write(CTX_SIG_EVENTS + 4 * c, 0);
            }
            a->csr_write(CTX_ARB_CNTL, 0);
        }
    }
    return 0;
}

int uEng_reset_release(uint32_t mask)
{
    // Cut to the six engine bits, so releasing engines cannot release the FBI unit. The flags
    // below change only after the register has been written.
    if (!write_reset(0, mask & 0x3F))
        return E_NOT_READY;
    for (int e = 0; e < ENGINES; ++e)
        if (Eng_accessor* a = accessor(e); a && (mask >> e & 1))
            a->set_in_reset(false);
    ireg_set_enable();
    return 0;
}

int uEng_pulse_reset16()
{
    // Two separate writes, bit 16 set and then cleared; if the first cannot get the lock, the
    // second is not tried.
    if (!write_reset(RESET_FBI, 0) || !write_reset(0, RESET_FBI))
        return E_NOT_READY;
    return 0;
}

int uEng_status(int engine)
{
    Eng_accessor* a = accessor(engine);
    // Before uEng_init has finished, the answer is E_BAD_ARGUMENT, the same as for an engine
    // number out of range; the wrappers below follow suit.
    return a && ready() ? a->status() : E_BAD_ARGUMENT;
}

int uEng_defineFreeUstore(int engine, uint32_t a_start, uint32_t a_size, uint32_t b_start, uint32_t b_size)
{
    Eng_accessor* a = accessor(engine);
    return a && ready() ? a->define_free_ustore(a_start, a_size, b_start, b_size) : E_BAD_ARGUMENT;
}

int uEng_setWakeupEvents(int engine, uint32_t mask, uint32_t value)
{
    Eng_accessor* a = accessor(engine);
    return a && ready() ? a->write_wakeup_events(mask, value) : E_BAD_ARGUMENT;
}

int uEng_setCtxPCs(int engine, uint32_t mask, uint32_t pc)
{
    Eng_accessor* a = accessor(engine);
    return a && ready() ? a->write_pcs(mask, pc) : E_BAD_ARGUMENT;
}

int uEng_enableCtx(int engine, int first, uint32_t mask)
{
    Eng_accessor* a = accessor(engine);
    return a && ready() ? a->start_contexts(first, mask) : E_BAD_ARGUMENT;
}

int uEng_readUwords(int engine, uint32_t address, uint32_t count, uint32_t* out)
{
    Eng_accessor* a = accessor(engine);
    return a && ready() ? a->read_uwords(address, count, out) : E_BAD_ARGUMENT;
}

// ---- IREG ------------------------------------------------------------------------

// IREG's bits 0-27 are cleared where a write has a 1; bits 28-31 (where the
// thread bits go) take the written value.
int ireg_set_enable()
{
    uint32_t v = 0;
    bus_read(IREG, &v);
    // Writing zeros to bits 0-27 leaves pending bits alone: 0x80000005 is written back as
    // 0xC0000000.
    bus_write(IREG, (v | 0x40000000u) & 0xF0000000u);
    return 0;
}

int ireg_ack()
{
    uint32_t v = 0;
    bus_read(IREG, &v);
    // Clears only bits 24-26 that were set and keeps bits 28-31: 0x49000001 is written as
    // 0x41000000, so bits 27 and 0 stay pending.
    bus_write(IREG, v & 0xF7000000u);
    return 0;
}

int ireg_install(int slot, uint32_t mask, Ireg_routine routine, void* user)
{
    Layer& y = layer();
    if (slot < 0 || slot > 1 || (mask & ~0x07FFFFFFu))
        return E_BAD_ARGUMENT;
    // Waits for a routine running on another thread to return. The lock is recursive, so a routine
    // may itself change the table.
    std::lock_guard<std::recursive_mutex> hold(y.handler_lock);
    // Only the other slot is compared, so a slot can be replaced by one with the same mask. A null
    // routine with mask 0 empties it.
    if (y.handlers[1 - slot].mask & mask)
        return E_BAD_ARGUMENT;
    y.handlers[slot] = Handler{routine, user, mask};
    // Masks 0x1 and 0x6 leave 0x07FFFFF8 free.
    y.free_mask = 0x07FFFFFFu & ~(y.handlers[0].mask | y.handlers[1].mask);
    return 0;
}

void ireg_dispatch(int32_t)
{
    Layer& y = layer();
    uint32_t v = 0;
    if (!bus_read(IREG, &v))
        return;
    y.last_ireg.store(v);
    std::unique_lock<std::recursive_mutex> hold(y.handler_lock);
    for (const Handler& x : y.handlers)
        if ((x.mask & v) && x.routine)
            x.routine(x.user);
    // Taken while the lock is still held, so it matches the table after the routines have run,
    // including any change they made.
    const uint32_t free_mask = y.free_mask;
    hold.unlock();
    // Claimed bits are written as 0 and so stay pending for their owner. With 0x07FFFFF8 free,
    // 0x40000009 is written as 0x40000008: bit 3 is cleared, bit 0 stays and bit 30 is kept.
    if (v & free_mask)
        bus_write(IREG, v & (free_mask | 0xF8000000u));
}

uint32_t last_ireg()
{
    return layer().last_ireg.load();
}

// ---- memory words -------------------------------------------------------------------

int sram_read(uint32_t word, uint32_t* value)
{
    return bus_read(0x10000000u + 4 * word, value);
}

int sram_write(uint32_t word, uint32_t value)
{
    return bus_write(0x10000000u + 4 * word, value);
}

int sdram_read(uint32_t word, uint32_t* value)
{
    return bus_read(0xC0000000u + 4 * word, value);
}

int sdram_write(uint32_t word, uint32_t value)
{
    return bus_write(0xC0000000u + 4 * word, value);
}

int sram_set_bits(uint32_t word, uint32_t mask, uint32_t* old)
{
    bus_write(0x19800000u + 4 * word, mask);
    // Without old nothing is read back, and the result is a fixed 1, not an E_ code.
    return old ? bus_read(SRAM_CSR_BASE + 16, old) : 1;
}

int sram_clear_bits(uint32_t word, uint32_t mask, uint32_t* old)
{
    bus_write(0x19000000u + 4 * word, mask);
    return old ? bus_read(SRAM_CSR_BASE + 16, old) : 1;
}

// The accessors and the link stay as they are; with ready cleared, the next uEng_init replaces the
// accessors and goes through the whole start again.
void reset_for_test()
{
    Layer& y = layer();
    std::lock_guard<std::mutex> once(y.init_lock);
    y.ready.store(false);
    y.reset_value = 0;
    std::lock_guard<std::recursive_mutex> hold(y.handler_lock);
    y.handlers[0] = y.handlers[1] = Handler{};
    y.free_mask = 0x07FFFFFF;
}

}  // namespace eng_access
