// The microengine access layer of the harness: the six microengines of the
// target chip reached only through AMBA reads and writes of their CSRs,
// the reset register, the FBI unit's IREG and memory words; microwords run
// on a context to reach registers that have no CSR; and the IREG handlers
// that the link's interrupt dispatches to.
//
// Results are the debug library's codes: 0, 0x8100 (did not stop), 0x8101
// (bad argument), 0x8105 (no CSR window), 0x8106 (stopped), 0x8107
// (running), 0x8109 (held in reset).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "variants/harness_threads.h"

namespace eng_access {

constexpr int ENGINES = 6;
constexpr int CONTEXTS = 4;

constexpr int E_NOT_STOPPED = 0x8100;
constexpr int E_BAD_ARGUMENT = 0x8101;
constexpr int E_NOT_READY = 0x8105;
constexpr int E_STOPPED = 0x8106;
constexpr int E_RUNNING = 0x8107;
constexpr int E_IN_RESET = 0x8109;

constexpr uint32_t RESET_REGISTER = 0x4200007C;
constexpr uint32_t RESET_FBI = 1u << 16;
constexpr uint32_t UENG_CSR_BASE = 0xB0000000;
constexpr uint32_t UENG_XFER_BASE = 0xB0004000;

// Engine CSRs (offsets in an engine's window).
enum Csr : uint32_t {
    USTORE_ADDRESS = 0,
    USTORE_DATA = 4,
    ALU_OUTPUT = 8,
    ACTIVE_CTX_STS = 16,
    CTX_ARB_CNTL = 36,
    CTX_ENABLES = 40,
    CC_ENABLE = 44,
    CTX_STS = 52,           // + 4 n
    CTX_SIG_EVENTS = 68,    // + 4 n
    CTX_WAKEUP_EVENTS = 84  // + 4 n
};

// Register kinds of the injected register moves.
enum Reg_kind : int { GPR_A = 0, GPR_B = 1, SRAM_XFER = 2, SDRAM_XFER = 3 };

// Operand encodings and microword forms of the injected words.
uint32_t read_operand(int kind, int reg);
uint32_t write_operand(int kind, int context, int reg);
uint32_t load_half_word(uint32_t half, bool high, uint32_t dest);
// immed[dest, v]: the 16-bit value, the rest of the register cleared.
uint32_t immediate_word(uint32_t dest, uint32_t v);
uint32_t move_word(uint32_t dest, uint32_t source);
uint32_t sdram_xfer_word(bool write_out, int reg, uint32_t source);
constexpr uint32_t END_WORD = 0xE00C0004;  // ctx_arb[kill]

class Eng_accessor {
public:
    Eng_accessor(int engine, int revision);

    int engine() const { return engine_; }
    uint32_t ustore_size() const { return ustore_size_; }
    uint32_t csr_base() const { return csr_base_; }
    bool in_reset() const { return in_reset_.load(); }
    void set_in_reset(bool r) { in_reset_.store(r); }

    int status();
    int leave_reset();
    int start_contexts(int first, uint32_t mask);
    int define_free_ustore(uint32_t a_start, uint32_t a_size, uint32_t b_start, uint32_t b_size);
    void free_ustore(uint32_t* a_start, uint32_t* a_size, uint32_t* b_start, uint32_t* b_size) const;
    int disable_contexts(uint32_t mask);
    int enable_contexts(uint32_t mask);
    int read_pc(int context, uint32_t* pc);
    int write_pcs(uint32_t mask, uint32_t pc);
    int write_signal_events(uint32_t mask, uint32_t value);
    int read_wakeup_events(int context, uint32_t* value);
    int write_wakeup_events(uint32_t mask, uint32_t value);
    int write_ctx_arb(uint32_t value);
    int read_uwords(uint32_t address, uint32_t count, uint32_t* out);
    int write_uwords(uint32_t address, uint32_t count, const uint32_t* words);
    int run_injected(int context, const uint32_t* words, int count, bool clear_cc, int retries);
    int read_register(int kind, int context, int reg, uint32_t* out);
    int write_gpr(int bank, int context, int reg, uint32_t value);
    int write_sram_wr_xfer(int context, int reg, uint32_t value);
    int write_sdram_wr_xfer_pair(int context, int reg, uint32_t lo, uint32_t hi);
    int read_sdram_wr_xfer_pair(int context, int reg, uint32_t out[2]);
    int write_sdram_rd_xfer_pair(int context, int reg, uint32_t lo, uint32_t hi);
    int read_sdram_rd_xfer_pair(int context, int reg, uint32_t out[2]);
    int read_xfer_window(int context, int reg, uint32_t* out);
    int write_xfer_window(int context, int reg, uint32_t value);

    // One CSR of this engine (AMBA).
    int csr_read(uint32_t offset, uint32_t* value);
    int csr_write(uint32_t offset, uint32_t value);

private:
    int store_access(uint32_t address, uint32_t count, uint32_t* out, const uint32_t* words);

    int engine_;
    std::atomic<bool> in_reset_{false};
    uint32_t ustore_size_;
    uint32_t a_start_, b_start_, a_size_, b_size_;
    uint32_t csr_base_;
    uint32_t xfer_window_[CONTEXTS];
    // CSR sequences of the engine, one at a time.
    std::string lock_name_;
    harness::Timed_lock lock_;
};

// ---- the layer -----------------------------------------------------------------

// Once per process: the accessors, the engines taken through reset (so that
// none is left running what it ran before), every context disabled with
// its PC, arbiter, wakeup and signal events cleared, the IREG dispatch
// connected as interrupt 10 of the target chip's link (opened when it has
// none) and IREG bit 30 set. The accessor table, or null when the link
// refused.
Eng_accessor** uEng_init();
bool ready();
// The accessor of an engine (null before uEng_init or for e > 5).
Eng_accessor* accessor(int engine);

int uEng_reset_assert(uint32_t mask, int reinit);
int uEng_reset_release(uint32_t mask);
int uEng_pulse_reset16();
int uEng_status(int engine);
int uEng_defineFreeUstore(int engine, uint32_t a_start, uint32_t a_size, uint32_t b_start, uint32_t b_size);
int uEng_setWakeupEvents(int engine, uint32_t mask, uint32_t value);
int uEng_setCtxPCs(int engine, uint32_t mask, uint32_t pc);
int uEng_enableCtx(int engine, int first, uint32_t mask);
int uEng_readUwords(int engine, uint32_t address, uint32_t count, uint32_t* out);

// ---- IREG -------------------------------------------------------------------

// The IREG dispatch as interrupt 10 of the target chip's link (opened when
// it has none), enabled, with IREG bit 30 set; the engines are left as they
// are. True when the link took it. uEng_init does this too.
bool connect_dispatch();

using Ireg_routine = void (*)(void* user);
int ireg_set_enable();
int ireg_ack();
// Slot 0 or 1; the mask within bits 0-26, not overlapping the other slot's.
int ireg_install(int slot, uint32_t mask, Ireg_routine routine, void* user);
// The link's interrupt handler.
void ireg_dispatch(int32_t argument);
// The value the last dispatch read.
uint32_t last_ireg();

// ---- memory words of the target chip -------------------------------------------

int sram_read(uint32_t word, uint32_t* value);
int sram_write(uint32_t word, uint32_t value);
int sdram_read(uint32_t word, uint32_t* value);
int sdram_write(uint32_t word, uint32_t value);
// Bit-set and bit-clear aliases; the old word comes back through the SRAM
// unit's register at CSR base + 16.
int sram_set_bits(uint32_t word, uint32_t mask, uint32_t* old);
int sram_clear_bits(uint32_t word, uint32_t mask, uint32_t* old);

// Forgets the layer (tests: a new chip).
void reset_for_test();

}  // namespace eng_access
