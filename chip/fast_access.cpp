/*
 * Reads and writes words of a chip's simulated memories and registers, addressed by memory type or
 * by core address, and ties host handlers to interrupt words through DIRA callbacks. An access
 * builds a state name from chip and unit, resolves it through a kept slot or a fresh lookup,
 * splits the address into element and half, and ends in `read_word_of` or `write_word_of`. The
 * plain, fast and interrupt register calls work on the target chip set beforehand, while the
 * core-side calls name their chip. Interrupt handlers live in file-level variables, and setting a
 * reason handler changes how the interrupt register is written.
 */
#include "chip/fast_access.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "kernel/dira/dira.h"
#include "kernel/kernel_hooks.h"
#include "kernel/names.h"
#include "kernel/state/state.h"

namespace {

// An empty name stands for the unnamed chip, whose states carry no prefix.
char target_chip[TARGET_CHIP_NAME_MAX + 1] = "";

// Counts name lookups only, so a kept slot that answers leaves it unchanged.
uint64_t resolve_count = 0;

// ---- keeping resolved states ------------------------------------------------
//
// A kept State pointer is only good while the state lives. Every state
// deletion bumps a generation (through the kernel's deletion hook, chained
// to whoever held it before); a slot resolved under an older generation is
// resolved again. Should another layer later take the hook over, keeping
// stops and every access resolves its name.

uint64_t generation = 1;
// Tells "not installed yet" from "installed, then displaced"; without it a displaced hook would be
// put in again and could chain to itself.
bool hook_installed = false;
void (*previous_deleted_hook)(State*) = nullptr;

// The deletion of any state makes every slot stale, whichever state it was, so no slot has to be
// searched for the dying pointer.
void on_state_deleted(State* s)
{
    // Bumped before the chained hook runs, so an access made from inside that hook already finds
    // the slots stale.
    ++generation;
    if (previous_deleted_hook)
        previous_deleted_hook(s);
}

// Installs the hook on first use, so the generation counts deletions from before the first pointer
// is kept.
bool keeping_allowed()
{
    if (kernel_hooks.state_deleted == on_state_deleted)
        return true;
    if (hook_installed)
        return false;  // displaced: no longer told about deletions
    previous_deleted_hook = kernel_hooks.state_deleted;
    kernel_hooks.state_deleted = on_state_deleted;
    hook_installed = true;
    return true;
}

// Chip "a" and unit "sram" give "a.sram"; a null or empty chip gives plain "sram".
std::string state_name(const char* chip, const char* unit_name)
{
    std::string s;
    if (chip && *chip) {
        s = chip;
        s += '.';
    }
    s += unit_name;
    return s;
}

// The result is null both for an unknown name and for a name that belongs to something other than
// a State.
State* lookup(const std::string& name)
{
    ++resolve_count;
    return dynamic_cast<State*>(find_name(name.c_str()));
}

// The chip name is part of the match but the unit name is not, so a slot must serve one unit only.
struct Slot {
    std::string chip;
    State* state = nullptr;
    uint64_t generation = 0;
};

// Returns the kept pointer only if keeping is allowed, the generation is current and the chip is
// the same; otherwise it looks the name up and refills the slot.
State* resolve(Slot& slot, const char* chip, const char* unit_name)
{
    if (!chip)
        chip = "";
    bool keep = keeping_allowed();
    if (keep && slot.state && slot.generation == generation && slot.chip == chip)
        return slot.state;
    State* s = lookup(state_name(chip, unit_name));
    // A failed lookup leaves null here, so the next access tries again and finds a state created
    // in the meantime.
    slot.state = keep ? s : nullptr;
    slot.chip = chip;
    slot.generation = generation;
    return s;
}

// One slot per state this layer reaches; the enabled-signals states of the
// plain family are resolved by name each time (single words, no bulk use).
Slot sram_slot, sdram_slot, scratch_slot, ireg_slot;
// Indexed by engine number, 0 to 5, matching the f0 to f5 in the state names.
std::array<Slot, 6> ustore_slots;

// Element buffer: SDRAM elements are two words; wider states are refused
// rather than overrun.
constexpr int MAX_ELEMENT_WORDS = 8;
using Element = std::array<uint32_t, MAX_ELEMENT_WORDS>;

bool element_fits(const State* s)
{
    return s->word_count() <= MAX_ELEMENT_WORDS;
}

// A single-word state takes only index -1, an arrayed one 0 to size - 1. The 64-bit index keeps an
// address such as 0xFFFFFFFF large and positive instead of letting it turn into -1.
bool index_ok(const State* s, int64_t index)
{
    if (!s->is_arrayed())
        return index == -1;
    return index >= 0 && index < s->array_size();
}

// 1 read, -1 never written (zeros), 0 failed.
int read_element(const State* s, int64_t index, Element& e)
{
    e.fill(0);
    if (!s || !element_fits(s) || !index_ok(s, index))
        return 0;
    int status = 0;
    // The -1 of a single-word state becomes element 0 for the state's own read.
    int r = s->read(e.data(), static_cast<int>(index < 0 ? 0 : index), &status);
    // Anything but a full read hands back zeros, whatever the read left in the buffer.
    if (r != 1)
        e.fill(0);
    return r;
}

// Applies the same checks as `read_element` but folds the result to 1 or 0.
int write_element(State* s, int64_t index, const Element& e)
{
    if (!s || !element_fits(s) || !index_ok(s, index))
        return 0;
    if (s->is_arrayed())
        return s->write(e.data(), static_cast<int>(index)) == 1 ? 1 : 0;
    return s->write(e.data(), 0) == 1 ? 1 : 0;
}

// One word of a state element, an SDRAM half when half >= 0.
int read_word_of(const State* s, int64_t index, int half, uint32_t* word)
{
    Element e;
    // Halves -1 and 0 both pick word 0. A failed read still stores 0 in the caller's word, because
    // the element was cleared.
    int r = read_element(s, index, e);
    *word = e[half > 0 ? 1 : 0];
    return r;
}

// With a negative half the value becomes word 0 and the other words of the element are cleared;
// with half 0 or 1 the element is read, changed in one word and written back.
int write_word_of(State* s, int64_t index, int half, uint32_t value)
{
    Element e;
    if (half < 0) {
        e.fill(0);
        e[0] = value;
        return write_element(s, index, e);
    }
    // The other half keeps what the element holds; never written counts as 0.
    if (read_element(s, index, e) == 0)
        return 0;
    e[half] = value;
    return write_element(s, index, e);
}

// Has to cover the same types as `fast_slot`, since `fast_state` uses this name whenever there is
// a slot.
const char* fast_unit(int type)
{
    switch (type) {
    case XACT_SRAM: return "sram";
    case XACT_SDRAM: return "sdram";
    case XACT_SCRATCH: return "fbi.scratch_pad";
    default: return nullptr;
    }
}

Slot* fast_slot(int type)
{
    switch (type) {
    case XACT_SRAM: return &sram_slot;
    case XACT_SDRAM: return &sdram_slot;
    case XACT_SCRATCH: return &scratch_slot;
    default: return nullptr;
    }
}

// Null for a type outside the fast family, such as signals or microstore, as well as for a missing
// state.
State* fast_state(int type)
{
    Slot* slot = fast_slot(type);
    return slot ? resolve(*slot, target_chip, fast_unit(type)) : nullptr;
}

// Element and half of a word address of a memory type.
void locate(int type, uint32_t address, int64_t* index, int* half)
{
    // SDRAM word 7 is element 3, half 1; in the other memories the address is the element itself.
    if (type == XACT_SDRAM) {
        *index = address / 2;
        *half = static_cast<int>(address % 2);
    } else {
        *index = address;
        *half = -1;
    }
}

// Gives the position of the highest set bit: 1 gives 0, 4 gives 2, and 5 gives 2 as well. Zero or
// a bit above 5 ends at 6, which `ustore_state` refuses.
int engine_of_mask(uint32_t mask)
{
    int e = 0;
    while (mask != 1 && e < 6) {
        mask >>= 1;
        ++e;
    }
    return e;
}

// Bits 2 to 4 choose the engine and bits 0 and 1 the last digit: 0x0D gives
// "f3.ctl.enabled_signals_1".
std::string signals_name(int mask)
{
    int m = static_cast<int8_t>(mask & 0xFF);
    char buf[48];
    std::snprintf(buf, sizeof buf, "f%d.ctl.enabled_signals_%d", (m >> 2) & 7, m & 3);
    return buf;
}

std::string ustore_name(int engine)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "f%d.ctl.ustore", engine);
    return buf;
}

State* ustore_state(const char* chip, int engine)
{
    // The range must be checked before the engine number indexes the slot array.
    if (engine < 0 || engine > 5)
        return nullptr;
    return resolve(ustore_slots[static_cast<size_t>(engine)], chip, ustore_name(engine).c_str());
}

}  // namespace

// ---- target chip ---------------------------------------------------------------

void set_target_chip_name(const char* name)
{
    if (!name)
        name = "";
    // A longer name is cut. `strncpy` writes no terminator when the name fills the limit, so the
    // last byte is set by hand. The slots need no reset, because `resolve` compares chip names.
    std::strncpy(target_chip, name, TARGET_CHIP_NAME_MAX);
    target_chip[TARGET_CHIP_NAME_MAX] = '\0';
}

// Points at the live buffer, so the text changes with the next `set_target_chip_name`.
const char* get_target_chip_name()
{
    return target_chip;
}

uint64_t xactio_resolve_count()
{
    return resolve_count;
}

// ---- plain family ----------------------------------------------------------------

Xact_handle xactio_state_handle(const char* chip, int type, int mask, int32_t address)
{
    // Returned as built by default for an unknown type, a missing state or an index out of range.
    Xact_handle h;
    State* s = nullptr;
    int64_t index = address;
    switch (type) {
    case XACT_SRAM: s = resolve(sram_slot, chip, "sram"); break;
    case XACT_SDRAM:
        s = resolve(sdram_slot, chip, "sdram");
        // A negative address is passed on undivided: -1 / 2 is 0 in C++, which would pass as the
        // first element.
        index = address < 0 ? address : address / 2;
        break;
    case XACT_SIGNALS: s = lookup(state_name(chip, signals_name(mask).c_str())); break;
    case XACT_USTORE: s = ustore_state(chip, engine_of_mask(static_cast<uint32_t>(mask))); break;
    default: return h;
    }
    // A single-word state ignores the address, since its index is set to -1 here.
    if (!s || !index_ok(s, s->is_arrayed() ? index : -1))
        return h;
    h.state = s;
    h.index = s->is_arrayed() ? static_cast<int32_t>(index) : -1;
    return h;
}

// Passes on 1 for a word read, -1 for one never written (the word is 0) and 0 for failure, so
// callers choose whether -1 is good enough.
int xactio_read_word(int type, int mask, int32_t address, uint32_t* word)
{
    if (!word)
        return 0;
    *word = 0;
    Xact_handle h = xactio_state_handle(target_chip, type, mask, address);
    if (!h.valid())
        return 0;
    // The handle already holds address / 2, so only the remainder is needed: address 9 is element
    // 4, half 1.
    int half = type == XACT_SDRAM ? static_cast<int>(address % 2) : -1;
    return read_word_of(h.state, h.index, half, word);
}

int xactio_write_word(int type, int mask, uint32_t value, int32_t address)
{
    if (type == XACT_USTORE) {
        // For writes the mask is a set of engines: 0x05 writes engines 0 and 2. An empty set or a
        // bit 6 or 7 is refused before anything is written.
        uint32_t engines = static_cast<uint32_t>(mask) & 0xFF;
        if (engines == 0 || engines > 0x3F)
            return 0;
        int ok = 1;
        for (int e = 0; e < 6; ++e) {
            if (!(engines >> e & 1))
                continue;
            // One bit at a time, because the handle call would reduce a whole set to its highest
            // engine.
            Xact_handle h = xactio_state_handle(target_chip, XACT_USTORE, 1 << e, address);
            // A failure doesn't end the loop: the remaining engines are still written, and the
            // result is 0.
            if (!h.valid() || write_word_of(h.state, h.index, -1, value) != 1)
                ok = 0;
        }
        return ok;
    }
    if (type < XACT_SRAM || type > XACT_USTORE)
        return 0;
    Xact_handle h = xactio_state_handle(target_chip, type, mask, address);
    if (!h.valid())
        return 0;
    int half = type == XACT_SDRAM ? static_cast<int>(address % 2) : -1;
    return write_word_of(h.state, h.index, half, value);
}

// Clears words 1 to 511 and leaves word 0 alone; at the first failure it stops, with the earlier
// words already cleared.
int xactio_clear_sram()
{
    for (int32_t a = 1; a <= 511; ++a)
        if (xactio_write_word(XACT_SRAM, 0, 0, a) != 1)
            return 0;
    return 1;
}

// ---- fast family -------------------------------------------------------------------

int xactio_fast_read_word(int type, uint32_t address, uint32_t* word)
{
    if (!word)
        return 0;
    *word = 0;
    State* s = fast_state(type);
    if (!s)
        return 0;
    // The index comes from an unsigned address and is never -1, so the fast family refuses
    // single-word states that the plain family accepts.
    int64_t index;
    int half;
    locate(type, address, &index, &half);
    return read_word_of(s, index, half, word);
}

int xactio_fast_write_word(int type, uint32_t value, uint32_t address)
{
    State* s = fast_state(type);
    if (!s)
        return 0;
    int64_t index;
    int half;
    locate(type, address, &index, &half);
    return write_word_of(s, index, half, value);
}

// Words never written count as success and arrive as 0. On failure the words before the failing
// one are already filled in.
int xactio_fast_read_block(int type, uint32_t* words, uint32_t count, uint32_t first)
{
    if (!words && count)
        return 0;
    for (uint32_t k = 0; k < count; ++k) {
        if (xactio_fast_read_word(type, first + k, &words[k]) == 0) {
            std::fprintf(stderr, "DiraFastRead Failed\n");
            return 0;
        }
    }
    return 1;
}

// Not all or nothing: words written before a failure stay written.
int xactio_fast_write_block(int type, const uint32_t* words, uint32_t count, uint32_t first)
{
    if (!words && count)
        return 0;
    for (uint32_t k = 0; k < count; ++k) {
        if (xactio_fast_write_word(type, words[k], first + k) == 0) {
            std::fprintf(stderr, "DiraFastWrite Failed\n");
            return 0;
        }
    }
    return 1;
}

int xactio_fast_zero_block(int type, uint32_t count, uint32_t first)
{
    State* s = fast_state(type);
    // There is no step in the loop header, because the bulk path advances by whole elements and
    // the word path by one word.
    for (uint32_t k = 0; k < count;) {
        // The whole elements from here that lie inside the state are zeroed
        // in one pass (an SDRAM element once both its halves are in the
        // block); a half element, a word past the end and a state without
        // the bulk form go word by word, so the end and its failure are
        // those of the word writes. The halves of an SDRAM element are its
        // first two words: a wider element keeps the rest, so goes word by
        // word too.
        int64_t index;
        int half;
        locate(type, first + k, &index, &half);
        if (s && s->is_arrayed() && element_fits(s) && (half < 0 || (half == 0 && s->word_count() <= 2)) &&
            index >= 0 && index < s->array_size()) {
            const uint64_t per = half < 0 ? 1 : 2;
            // Six SDRAM words from address 3 go as word 3 alone, elements 2 and 3 (words 4 to 7)
            // in bulk, then word 8 alone, as a single word left makes no whole element.
            const uint64_t whole =
                std::min<uint64_t>((count - k) / per, static_cast<uint64_t>(s->array_size() - index));
            if (whole > 0 && s->zero_elements(static_cast<int>(index), static_cast<int>(whole))) {
                k += static_cast<uint32_t>(whole * per);
                continue;
            }
        }
        if (xactio_fast_write_word(type, 0, first + k++) == 0) {
            std::fprintf(stderr, "DiraFastWrite Failed\n");
            return 0;
        }
    }
    return 1;
}

namespace {

// Addresses SDRAM by element, not by word. Null words mean zeros, so a caller with a real buffer
// has to refuse null itself.
int write_sd(const uint32_t* words, uint32_t count, uint32_t first_element)
{
    State* s = fast_state(XACT_SDRAM);
    // Doubling in 64 bits keeps the loop finite for counts near the 32-bit limit. A count of 5
    // takes three elements, the last one only in its first half.
    for (uint32_t k = 0; 2 * static_cast<uint64_t>(k) < count; ++k) {
        int64_t index = static_cast<int64_t>(first_element) + k;
        uint32_t lo = words ? words[2 * k] : 0;
        int ok;
        if (2 * static_cast<uint64_t>(k) + 1 < count) {
            Element e;
            e.fill(0);
            e[0] = lo;
            e[1] = words ? words[2 * k + 1] : 0;
            ok = write_element(s, index, e);
        } else {
            // Goes through read and write back, so the element's second half keeps its contents.
            ok = write_word_of(s, index, 0, lo);  // odd count: first half only
        }
        if (!ok) {
            std::fprintf(stderr, "DiraIo_WriteSDBuffer Failed\n");
            return 0;
        }
    }
    return 1;
}

}  // namespace

int xactio_write_sd_buffer(const uint32_t* words, uint32_t count, uint32_t first_element)
{
    if (!words && count)
        return 0;
    return write_sd(words, count, first_element);
}

int xactio_zero_sd_buffer(uint32_t count, uint32_t first_element)
{
    return write_sd(nullptr, count, first_element);
}

// ---- mailboxes and the interrupt register ------------------------------------------

int xactio_read_ireg(uint32_t* word)
{
    if (!word)
        return 0;
    *word = 0;
    State* s = resolve(ireg_slot, target_chip, "fbi.ireg");
    // Unlike `xactio_read_word`, a register never written reports 0 here, the same as a failure.
    return s && read_word_of(s, -1, -1, word) == 1 ? 1 : 0;
}

namespace {

// While this is set, `xactio_write_ireg` goes through DIRA and reinstalls a callback after the
// write.
DIRA_CB_STATE_TRANSITION reason_handler = nullptr;
Xact_interrupt_handler interrupt_handler = nullptr;
void* interrupt_argument = nullptr;
// The register the dispatch was installed on, by name: handle numbers
// start again with every new simulator.
std::string attached_ireg;
char empty_user_data[1] = "";

int quiet_cancel(DIRA_HANDLE, void*)
{
    return 1;
}

// The cancel callback is defined first; if that fails, no transition callback is installed.
bool install(DIRA_HANDLE h, DIRA_CB_STATE_TRANSITION callback)
{
    return DIRA_Define_Cancel_Callback_State_Transition(h, quiet_cancel) == 1 &&
           DIRA_Define_Callback_State_Transition(h, 0, callback, empty_user_data) == 1;
}

}  // namespace

// Without a reason handler the state is written directly. With one, the register's callback is
// taken off, the value written through DIRA and a callback put back, so the write itself happens
// with none in place.
int xactio_write_ireg(uint32_t value)
{
    if (!reason_handler) {
        State* s = resolve(ireg_slot, target_chip, "fbi.ireg");
        return s && write_word_of(s, -1, -1, value) == 1 ? 1 : 0;
    }
    std::string name = state_name(target_chip, "fbi.ireg");
    DIRA_HANDLE h = DIRA_get_handle(name.c_str(), DIRA_WHOLE_STATE);
    if (h < 0)
        return 0;
    int cancelled = DIRA_Cancel_State_Transition_Callback(h);
    // Stops before the write, so a failed cancel leaves the register's value as it was.
    if (cancelled == 0)
        return 0;
    bool written = DIRA_set_state_value(h, &value) == 1;
    // Put back what the write took off even when the write failed.
    DIRA_CB_STATE_TRANSITION callback =
        cancelled == 1 && name == attached_ireg ? xactio_interrupt_dispatch : reason_handler;
    // The dispatch goes back only if a callback was cancelled and this is the register it was
    // attached to; in the other cases the reason handler goes on.
    bool installed = install(h, callback);
    // A callback that was there kept the state's entry alive through its
    // installer's reference; this call's own one is not needed then.
    if (cancelled == 1)
        DIRA_delete_handle(h);
    return written && installed ? 1 : 0;
}

// The handler is stored before the installation, so it also steers `xactio_write_ireg` when this
// call returns 0. Null puts that function back on its direct path.
int xactio_watch_interrupt_reason(DIRA_CB_STATE_TRANSITION handler)
{
    reason_handler = handler;
    if (!handler)
        return 0;
    DIRA_HANDLE h = DIRA_get_handle(state_name(target_chip, "sram").c_str(), XACT_INTERRUPT_REASON_WORD);
    return h >= 0 && install(h, handler) ? 1 : 0;
}

int xactio_attach_interrupt(const char* chip, int interrupt, Xact_interrupt_handler handler, void* argument)
{
    if (interrupt != XACT_ATTACHABLE_INTERRUPT)
        return 0;
    // There is one handler and one argument for all chips, so a later call replaces the earlier
    // pair.
    interrupt_handler = handler;
    interrupt_argument = argument;
    // The register is a single word: its whole state, named like every
    // other state of the chip (no prefix for the unnamed chip).
    std::string name = state_name(chip, "fbi.ireg");
    DIRA_HANDLE h = DIRA_get_handle(name.c_str(), DIRA_WHOLE_STATE);
    if (h < 0 || !install(h, xactio_interrupt_dispatch))
        return 0;
    // Recorded only once the installation has succeeded, because `xactio_write_ireg` relies on it
    // to choose which callback to put back.
    attached_ireg = name;
    return 1;
}

int xactio_interrupt_dispatch(DIRA_HANDLE, void*)
{
    // The handler may be null after `xactio_forget_interrupts`, while DIRA can still hold this
    // callback.
    if (interrupt_handler)
        interrupt_handler(interrupt_argument);
    return 0;
}

// Clears only this layer's records and cancels nothing in DIRA; a dispatch that still arrives then
// does nothing.
void xactio_forget_interrupts()
{
    reason_handler = nullptr;
    interrupt_handler = nullptr;
    interrupt_argument = nullptr;
    attached_ireg.clear();
}

int xactio_signal_thread(const char*)
{
    uint32_t thread = 0;
    // A word never written reads as -1 and stops here too, so thread 0 is not signalled by
    // default.
    if (xactio_read_word(XACT_SRAM, 0, XACT_CORE_SIGNAL_DONE_WORD, &thread) != 1)
        return 0;
    int mask = static_cast<int>(thread & 0xFF);
    uint32_t signals = 0;
    // A failed read would otherwise write back a made-up value.
    if (xactio_read_word(XACT_SIGNALS, mask, -1, &signals) != 1)
        return 0;
    // Only the one bit is added: thread word 0x0D with signals 0x03 writes 0x13 to
    // "f3.ctl.enabled_signals_1".
    return xactio_write_word(XACT_SIGNALS, mask, signals | 0x10, -1);
}

int xactio_signal_core_done()
{
    return xactio_signal_thread(target_chip);
}

void xactio_dump_mailboxes(int first, int count)
{
    uint32_t w = 0;
    // Only words really written are printed; one never written is left out, not shown as zero.
    if (xactio_read_word(XACT_SRAM, 0, XACT_INTERRUPT_REASON_WORD, &w) == 1)
        std::printf("Interrupt Reason Register: 0x%08X\n", w);
    if (xactio_read_word(XACT_SRAM, 0, XACT_CORE_SIGNAL_DONE_WORD, &w) == 1)
        std::printf("Core Signal Done Register: 0x%08X\n", w);
    // Counting in 64 bits keeps first + count, and the addresses made from it, from overflowing.
    // Mailbox 2 prints SRAM words 9 to 12 and then 108 to 111.
    for (int64_t m = first; m < static_cast<int64_t>(first) + count; ++m) {
        std::printf("Mail box %d:\n", static_cast<int>(m));
        std::printf("  ");
        for (int64_t a = 4 * m + 1; a <= 4 * m + 4; ++a)
            if (a >= 0 && a <= INT32_MAX && xactio_read_word(XACT_SRAM, 0, static_cast<int32_t>(a), &w) == 1)
                std::printf("%08X ", w);
        std::printf(" ");
        for (int64_t a = 100 + 4 * m; a <= 103 + 4 * m; ++a)
            if (a >= 0 && a <= INT32_MAX && xactio_read_word(XACT_SRAM, 0, static_cast<int32_t>(a), &w) == 1)
                std::printf("%08X ", w);
        std::printf("\n");
    }
    std::fflush(stdout);
}

// ---- core-side addresses ---------------------------------------------------------------

namespace {

constexpr uint32_t FBOX_WINDOW = 0xB0000000;
// The window ends are inclusive. Engine 5, the last, starts at 0xB0002800, five strides above the
// base.
constexpr uint32_t FBOX_WINDOW_END = 0xB0002860;
constexpr uint32_t FBOX_STRIDE = 0x800;
constexpr uint32_t FBOX_STATUS_OFFSET = 0x10;
constexpr uint32_t SCRATCH_WINDOW = 0xB0044000;
constexpr uint32_t SCRATCH_WINDOW_END = 0xB0044FFF;
// This window has no end constant: it runs to the top of the 32-bit range.
constexpr uint32_t SDRAM_WINDOW = 0xC0000000;
constexpr uint32_t SRAM_WINDOW_END = 0x40000000;

// A whole scalar state of the chip; false when missing or unreadable.
bool read_scalar(const char* chip, const char* name, uint32_t* value)
{
    State* s = lookup(state_name(chip, name));
    // Demands a result of 1, so a state never written counts as unreadable.
    return s && !s->is_arrayed() && read_word_of(s, -1, -1, value) == 1;
}

// Packs three states into one word: the context from bit 0, 4 when the idle state is 0, and the
// address from bit 3. Context 2, idle 0 and address 0x10 give 0x86. If any of the three can't be
// read, the status is left untouched.
bool fbox_status(const char* chip, int e, uint32_t* status)
{
    char ctx_name[32], idle_name[40], uaddr_name[32];
    std::snprintf(ctx_name, sizeof ctx_name, "f%d.ctl.p1_ctx", e);
    std::snprintf(idle_name, sizeof idle_name, "f%d.art.p1_no_thrd_active", e);
    std::snprintf(uaddr_name, sizeof uaddr_name, "f%d.art.p1_uaddr", e);
    uint32_t ctx = 0, idle = 0, uaddr = 0;
    if (!read_scalar(chip, ctx_name, &ctx) || !read_scalar(chip, idle_name, &idle) ||
        !read_scalar(chip, uaddr_name, &uaddr))
        return false;
    *status = ctx | (idle == 0 ? 4u : 0u) | (uaddr << 3);
    return true;
}

Xact_core_target state_target(State* s, int64_t index, int half)
{
    Xact_core_target t;
    // Indexes here come from unsigned addresses, so a single-word state is refused too.
    if (!s || !index_ok(s, index))
        return t;
    t.kind = Xact_core_target::STATE;
    t.handle.state = s;
    t.handle.index = static_cast<int32_t>(index);
    t.sdram_half = half;
    return t;
}

}  // namespace

Xact_core_target xactio_core_address_handle(const char* chip, uint32_t address)
{
    if (!chip)
        chip = "";
    if (address <= SRAM_WINDOW_END)
        return state_target(resolve(sram_slot, chip, "sram"), address, -1);
    if (address >= FBOX_WINDOW && address <= FBOX_WINDOW_END) {
        // A stride of 0x800 is eight pages of 0x100, and only the first page of each engine
        // answers. 0xB0001010 has page 0x10, so it is engine 2 at offset 0x10, the status word.
        uint32_t page = (address >> 8) & 0xFF;
        if (page % 8 != 0 || page / 8 > 5)
            return {};
        int e = static_cast<int>(page / 8);
        uint32_t offset = address - (FBOX_WINDOW + FBOX_STRIDE * static_cast<uint32_t>(e));
        // Tested before the microstore, so microstore word 0x10 can't be reached through this
        // window.
        if (offset == FBOX_STATUS_OFFSET) {
            Xact_core_target t;
            // The status is computed while the address is resolved, so the target carries a
            // snapshot and no state handle.
            if (!fbox_status(chip, e, &t.status))
                return t;
            t.kind = Xact_core_target::STATUS;
            return t;
        }
        return state_target(ustore_state(chip, e), offset, -1);
    }
    if (address >= SCRATCH_WINDOW && address <= SCRATCH_WINDOW_END)
        return state_target(lookup(state_name(chip, "fbi.scratch_pad")), address - SCRATCH_WINDOW, -1);
    if (address >= SDRAM_WINDOW) {
        // 0xC0000005 is word 5, thus element 2, half 1.
        uint32_t word = address - SDRAM_WINDOW;
        return state_target(resolve(sdram_slot, chip, "sdram"), word >> 1, static_cast<int>(word & 1));
    }
    // Addresses in the gaps between the windows end here.
    return {};
}

int xactio_core_write(const char* chip, uint32_t address, uint32_t value)
{
    Xact_core_target t = xactio_core_address_handle(chip, address);
    if (t.kind == Xact_core_target::STATUS)
        return 1;  // read-only: nothing is written
    if (t.kind != Xact_core_target::STATE)
        return 0;
    return write_word_of(t.handle.state, t.handle.index, t.sdram_half, value) == 1 ? 1 : 0;
}

int xactio_core_read(const char* chip, uint32_t address, uint32_t* word)
{
    if (!word)
        return 0;
    *word = 0;
    Xact_core_target t = xactio_core_address_handle(chip, address);
    if (t.kind == Xact_core_target::STATUS) {
        *word = t.status;
        return 1;
    }
    if (t.kind != Xact_core_target::STATE)
        return 0;
    // A word never written gives 0 here, unlike the -1 of the plain and fast reads.
    return read_word_of(t.handle.state, t.handle.index, t.sdram_half, word) == 1 ? 1 : 0;
}
