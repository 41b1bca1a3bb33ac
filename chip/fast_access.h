// Word access to the memories of the target chip from the host side: the
// UOF loader and host programs read and write single 32-bit words of SRAM,
// SDRAM, the scratchpad, the control stores and a thread's enabled signals
// by memory type and word address, without composing state names.
//
// The target chip name says which chip is addressed; the empty name is
// the chip created without a name, whose states carry no prefix.
//
// States are resolved by name once and kept; a kept state is dropped when
// the target chip name changes or any state is deleted, so an access never
// reaches a chip other than the one named, nor a state that is gone.
//
// Results follow the interface's read convention: 1 done, 0 failed, and for
// reads -1 when the word was never written (the word then reads as 0).
#pragma once

#include <cstdint>

#include "kernel/dira/dira.h"

class State;

// ---- target chip ---------------------------------------------------------

constexpr int TARGET_CHIP_NAME_MAX = 124;

// Copies at most 124 characters of name (null: the empty name).
void set_target_chip_name(const char* name);
const char* get_target_chip_name();

// ---- memory types ----------------------------------------------------------

enum Xact_memory : int {
    XACT_SRAM = 0,     // "sram", one word per element
    XACT_SDRAM = 1,    // "sdram", two words per 64-bit element
    XACT_SIGNALS = 2,  // "f%d.ctl.enabled_signals_%d" of the thread in the mask
    XACT_USTORE = 3,   // "f%d.ctl.ustore" of the microengine in the mask
    XACT_SCRATCH = 4,  // "fbi.scratch_pad"
};

// A resolved state and the element addressed (-1: the whole state).
struct Xact_handle {
    State* state = nullptr;
    int32_t index = -1;
    bool valid() const { return state != nullptr; }
};

// ---- plain family (types 0 to 3) -------------------------------------------

// The state of a memory type of the named chip. For type 2 the mask holds
// the microengine in bits 4..2 and the context in bits 1..0 and the address
// is the element (-1: the whole state); for type 3 the mask's one set bit
// names the microengine. Invalid for type 4 and above, for an unknown
// state or an address outside it.
Xact_handle xactio_state_handle(const char* chip, int type, int mask, int32_t address);

int xactio_read_word(int type, int mask, int32_t address, uint32_t* word);
// Type 3 writes every microengine whose bit (0..5) is set in the mask's low
// byte: 1 only when every one of them was written, 0 when the mask names
// none, an engine above 5, or a store that cannot be found or written.
int xactio_write_word(int type, int mask, uint32_t value, int32_t address);
// Zeroes SRAM words 1 to 511: 1, or 0 at the first word not written.
int xactio_clear_sram();

// ---- fast family (types 0, 1 and 4) ----------------------------------------

int xactio_fast_read_word(int type, uint32_t address, uint32_t* word);
// An SDRAM word is a read-modify-write of its element; an element never
// written reads as zeros.
int xactio_fast_write_word(int type, uint32_t value, uint32_t address);
// Blocks of count words from first on; the first failing word prints
// "DiraFastRead Failed\n" / "DiraFastWrite Failed\n" on standard error
// and gives 0.
int xactio_fast_read_block(int type, uint32_t* words, uint32_t count, uint32_t first);
int xactio_fast_write_block(int type, const uint32_t* words, uint32_t count, uint32_t first);
int xactio_fast_zero_block(int type, uint32_t count, uint32_t first);
// 64-bit SDRAM elements from first_element on: element k takes words 2k and
// 2k+1. An odd count leaves the second half of the last element as it was.
int xactio_write_sd_buffer(const uint32_t* words, uint32_t count, uint32_t first_element);
int xactio_zero_sd_buffer(uint32_t count, uint32_t first_element);

// ---- mailboxes and the interrupt register (target chip) --------------------

constexpr int32_t XACT_INTERRUPT_REASON_WORD = 200;
constexpr int32_t XACT_CORE_SIGNAL_DONE_WORD = 201;

int xactio_read_ireg(uint32_t* word);
// Without a watched interrupt reason a plain write. With one, the
// register's transition callback is taken off for the write and put back
// after it: the attached interrupt dispatch when it was the one taken off,
// else the interrupt-reason handler. 1 when written and put back.
int xactio_write_ireg(uint32_t value);
// Sets bit 4 of the enabled signals of the thread named by SRAM word 201
// (microengine in bits 4..2, context in bits 1..0). 1, or 0 when a word
// cannot be read or written. The chip name is not used: the target chip is.
int xactio_signal_thread(const char* chip);
int xactio_signal_core_done();
// Prints the interrupt reason and core signal done words, then mailboxes
// first .. first+count-1, on standard output.
void xactio_dump_mailboxes(int first, int count);

// ---- interrupt callbacks (through the interface's transition callbacks) ----
//
// Callbacks are installed with priority 0 and an empty text as user data
// and fire after a time slot in which their state changed. Their cancel
// callback does nothing: taking a callback off is not an interrupt.

constexpr int XACT_ATTACHABLE_INTERRUPT = 10;

// The host's interrupt handler, called with the argument given at attach.
using Xact_interrupt_handler = void (*)(void* argument);

// Remembers the handler and installs it on SRAM word 200 of the target
// chip. 1, or 0 when the word is unknown, the handler null or an
// installation fails.
int xactio_watch_interrupt_reason(DIRA_CB_STATE_TRANSITION handler);
// Interrupt 10 only: remembers handler and argument (one pair for the
// process) and installs xactio_interrupt_dispatch on "fbi.ireg" of the
// named chip (null or empty: the unnamed chip). 1, or 0 for another
// interrupt, an unknown register or a failed installation.
int xactio_attach_interrupt(const char* chip, int interrupt, Xact_interrupt_handler handler, void* argument);
// Calls the remembered interrupt handler with its argument; 0.
int xactio_interrupt_dispatch(DIRA_HANDLE handle, void* user_data);
// Forgets the remembered handlers; installed callbacks stay with their
// handles.
void xactio_forget_interrupts();

// ---- core-side bus addresses -----------------------------------------------

// Marker of the microengine status word in place of a state.
constexpr uint32_t XACT_STATUS_MARKER = 0xCFFFFFFF;

struct Xact_core_target {
    enum Kind { NONE, STATE, STATUS } kind = NONE;
    Xact_handle handle;
    int32_t sdram_half = -1;  // the word of an SDRAM element, else -1
    uint32_t status = 0;      // the status word of a STATUS target
};

// The state behind a core-side address of the named chip: SRAM from 0,
// microengine e's control store at 0xB0000000 + 0x800 * e (status word at
// +0x10), the scratchpad at 0xB0044000, SDRAM from 0xC0000000; each window
// is addressed by words from its base.
Xact_core_target xactio_core_address_handle(const char* chip, uint32_t address);
int xactio_core_write(const char* chip, uint32_t address, uint32_t value);
int xactio_core_read(const char* chip, uint32_t address, uint32_t* word);

// ---- diagnostics -------------------------------------------------------------

// Number of state names looked up by this layer since the process started.
uint64_t xactio_resolve_count();
