// The transactor's records and the operations its layers share. One
// Pcit_bus holds everything of one PCI bus; the layers (update, arbiter,
// master, slave, interface, slave data) work on the bus they are given.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "chip/pcit/pcit.h"
#include "kernel/sim/shortcuts.h"

constexpr int PCIT_DEVICES = 3;   // device 0 (central agent), 1 and 2
constexpr int PCIT_QUEUE = 150;   // entry 0 is the working copy
constexpr int PCIT_PHASES = 141;  // data phases 1..140; entry 0 unused
constexpr int PCIT_MAX_BURST = 140;
constexpr int PCIT_BEHAVIORS = 40;  // per-phase slave behaviour entries
constexpr int PCIT_KINDS = 11;      // address and sequence behaviour kinds
constexpr int32_t PCIT_NO_SEQ = 32000;

// Control pins hold 0 (asserted) or 1; PAR and PAR64 are parity bits.
struct Pcit_pins {
    uint32_t CLKOUT = 0, CLK = 0, RST = 0, AD_lo = 0, AD_hi = 0, CBE_lo = 0, CBE_hi = 0;
    uint32_t FRAME = 1, TRDY = 1, IRDY = 1, STOP = 1, LOCK = 1, PAR = 0, PERR = 1;
    uint32_t REQ = 0x7FF, GNT = 0x7FF, DEVSEL = 1, SERR = 1, MEMACK = 1, MEMREQ = 1;
    uint32_t REQ64 = 0, ACK64 = 0, PAR64 = 0;
    uint32_t error_count = 0;
    bool operator==(const Pcit_pins&) const = default;
};

// The pins as taken at the last low clock phase; masters and slaves decide
// from these.
struct Pcit_sample {
    uint32_t AD_lo = 0, AD_hi = 0, CBE = 0, prev_FRAME = 0, FRAME = 0, TRDY = 0, IRDY = 0;
    uint32_t STOP = 0, LOCK = 0, PAR = 0, PERR = 0, DEVSEL = 0, SERR = 0, MEMREQ = 1;
    uint32_t MEMACK = 1, REQ64 = 0, ACK64 = 0, PAR64 = 0;
    bool operator==(const Pcit_sample&) const = default;
};

// What was driven or received, for driving or checking PAR a clock later.
// request: drive it (a master's address phase, a slave's read data) or
// check it (received data); address: it covers an address phase.
struct Pcit_parity {
    uint32_t data_hi = 0, data_lo = 0, cbe_hi = 0, cbe_lo = 0;
    uint16_t inject_hi = 0, inject_lo = 0, request = 0, address = 0, bit64 = 0;
};

struct Pcit_arbiter {
    int32_t req[PCIT_DEVICES] = {1, 1, 1};
    int32_t gnt[PCIT_DEVICES] = {1, 1, 1};
    int32_t owner = 0;
    int32_t owner_priority = -1;
    int32_t hold = 0;
    int32_t park = 0;
    int32_t hold_limit = 0;
    int32_t excluded = 0;
    uint16_t exclusion = 0;
    bool operator==(const Pcit_arbiter&) const = default;
};

struct Pcit_random {
    int32_t percentage = 0;
    int32_t max_hold = 0;
    int32_t mask = 0;
    int32_t countdown[6] = {};
    int32_t seed_offset = 0;
};

struct Pcit_command {
    uint16_t valid = 0;
    uint32_t addr_hi = 0, addr_lo = 0;
    uint32_t command = 0;
    uint32_t access = 0;  // bit 0 keep the bus, 1 locked, 2 double step, 3 release REQ
    uint16_t lock_continue = 0;
    int32_t burst = 0;
    uint16_t bit64 = 0;
    uint32_t data[PCIT_PHASES] = {};
    uint32_t byte_enables[PCIT_PHASES] = {};
    int32_t irdy_delay[PCIT_PHASES] = {};
    int32_t delay_timer = 0;
    uint16_t adr_par_lo = 0, adr_par_hi = 0, dac_par_lo = 0, dac_par_hi = 0;
    uint16_t data_par[PCIT_PHASES] = {};
    uint16_t semaphore = 0, master_abort_ok = 0, expect_master_abort = 0;
    int32_t grant_delay = 0;
};

enum Pcit_master_state : int32_t {
    M_IDLE,
    M_ADRS,
    M_WAITLOCK,
    M_DATA,
    M_READ,
    M_ABORT,
    M_TERMINATION,
    M_EXPIRATION,
    M_WAIT
};

struct Pcit_master {
    uint32_t REQ = 1, GNT = 1;
    int32_t timeout = 0, req_delay = 0, retry_count = 0, max_retry = 10;
    uint32_t read_lo = 0, read_hi = 0;
    int32_t phase = 0, fr2devsel = 0, prev_state = 0, state = 0, wait_after_stop = 0;
    uint16_t data_moved = 0;
    uint16_t bit64 = 0, done = 0, stop_seen = 0, own_lock = 0, clear_lock = 0, fast_b2b = 0;
    uint16_t sem_match = 0, first_phase = 0, dac_pending = 0;
    uint16_t en_AD_lo = 0, en_AD_hi = 0, en_CBE_lo = 0, en_CBE_hi = 0, en_FRAME = 0;
    uint16_t en_IRDY = 0, en_LOCK = 0, en_PAR = 0, en_PERR = 0, en_REQ64 = 0, en_ACK64 = 0;
    uint16_t en_PAR64 = 0, par_drive_req = 0;
    int32_t stop_mark = -1;
    uint16_t stop_mark_set = 0, forced_irdy = 0, dumped = 0;
    Pcit_parity wr, rd;
    int32_t last_index = 0, next_index = 1, cur_index = 0;
};

enum Pcit_slave_state : int32_t {
    S_IDLE,
    S_WRITE,
    S_READ,
    S_ABORT,
    S_WAIT,
    S_DEASSERT,
    S_DISCONNECT,
    S_SPECIAL
};

// Address behaviour kinds.
enum : int {
    ABSB_NoBeh,
    ABSB_TargetAbort,
    ABSB_DisconNoData,
    ABSB_DisconWithData,
    ABSB_ReportSerr,
    ABSB_ReportPerr,
    ABSB_CreatePerr,
    ABSB_TrdySlip,
    ABSB_SearchBarrier,
    ABSB_MasterAbor,
    ABSB_Dummy
};

struct Pcit_seq_entry {
    int32_t kind = 0, count = 0, phase = 0;
};

struct Pcit_addr_behavior {
    uint32_t addr_hi = 0, addr_lo = 0;
    int32_t kind = 0, count = 0;
};

// A slave's sparse memory: unwritten words read as their own address.
// The written list keeps each address once, in order of first write,
// until it is compared.
struct Pcit_space {
    std::unordered_map<uint32_t, uint32_t> words;
    std::list<std::pair<uint32_t, uint32_t>> written;
    std::unordered_map<uint64_t, std::list<std::pair<uint32_t, uint32_t>>::iterator> written_at;
};

enum Pcit_space_code : int { SPACE_MEM, SPACE_IO, SPACE_CFG0, SPACE_CFG1, SPACE_COUNT };

struct Pcit_slave {
    int32_t state = 0, prev_state = 0;
    uint32_t addr_hi = 0, addr_lo = 0, command = 0;
    int32_t phase = 0, devsel_delay = 0, slip = 0;
    // The sequence behaviour loaded now: kind -2 until one is.
    int32_t seq_kind = -2, seq_count = PCIT_NO_SEQ, seq_phase = PCIT_NO_SEQ, seq_at = -1;
    // Address behaviour counters: now, one address back, two back.
    int32_t absb[3][PCIT_KINDS] = {};
    uint32_t last_hi = 0, last_lo = 0;
    Pcit_parity rd, wr;
    uint16_t dac_pending = 0, config_type1 = 0, addr64 = 0, locked_by_other = 0;
    uint16_t data_driven = 0;
    uint16_t dac_low_match = 0, dac_high_checked = 0, dac_high_match = 0;
    uint32_t dac_addr_lo = 0;
    uint16_t claimed_fast = 0, waited = 0, dumped = 0;
    uint16_t en_AD_lo = 0, en_AD_hi = 0, en_TRDY = 0, en_DEVSEL = 0, en_STOP = 0;
    uint16_t en_REQ64 = 0, en_ACK64 = 0, en_PAR = 0, en_PAR64 = 0, en_PERR = 0;
};

struct Pcit_config {
    uint16_t bit64_master = 0, bit64_slave = 0;
    uint32_t int_vector = 0;
    uint16_t master_active = 0, master_parity = 0, slave_active = 0;
    uint32_t bor_hi = 0, bor_lo = 0, tor_hi = 0, tor_lo = 0;
    uint16_t ta_enable = 0;
    uint32_t ta_bor_hi = 0, ta_bor_lo = 0, ta_tor_hi = 0, ta_tor_lo = 0;
    uint32_t slave_mode = 0, devsel_delay = 0;
    int32_t idsel_lo = 11, idsel_hi = 30;
    uint16_t slave_parity = 0;
    int32_t behavior_count = 0;
    uint32_t behavior[PCIT_BEHAVIORS] = {};
    int32_t priority = 0;
};

struct Pcit_device {
    Pcit_config cfg;
    Pcit_master m;
    Pcit_command queue[PCIT_QUEUE];
    Pcit_slave s;
    // Kept beside the record: sparse memories, the sequence behaviour
    // queue and the address behaviour list.
    Pcit_space space[SPACE_COUNT];
    std::vector<Pcit_seq_entry> seq;
    std::vector<Pcit_addr_behavior> addr_behaviors;
};

struct Pcit_bus {
    int number = 0;
    Pcit_pins pins;
    Pcit_arbiter arb;
    Pcit_device dev[PCIT_DEVICES];
    Pcit_random rnd;
    Pcit_sample s;
    int32_t masters = 2, slaves = 2;
    int32_t cur_master = 0, cur_slave = 0;
    int32_t bus_owner = 0;  // the master whose transaction holds the bus; 0 none
    uint32_t cycle_count = 0, update_calls = 0, debug_call = 0;
    int32_t timeout_limit = 1400;
    int32_t discard_limit = 10, discarded = 0;
    uint16_t relative_delay = 1, queue_wrap = 0, read_compare = 1, mark_discard_as_error = 1;
    uint16_t clk_high_done = 1, bus_idle = 0, double_step = 0;
    uint16_t done = 1;
    uint32_t seed = 0;
    uint32_t filter_value = 0;
    uint16_t filter_enable = 0, type1_enable = 0;
    int32_t debug_mask = 0, master_debug = 0, slave_debug = 0;
    // The bus's own random generator (15-bit values).
    uint32_t rng = 1;
    // Exit code of the error that stopped the bus; 0 while it runs.
    int32_t stopped = 0;
    // Set while a command is being built and not yet validated.
    uint16_t command_pending = 0;
    int32_t pending_device = 0;
    // The coupling's memory of a bus at rest (not saved; a new record
    // starts without one).
    struct Rest {
        // Both phases of the last clock left the bus as they found it
        // (but for counters), with these inputs and no operation since.
        bool armed = false;
        bool high_skipped = false;  // the last high phase was a rest skip
        uint64_t ops = 0;
        uint32_t in[2][PCIT_PIN_COUNT] = {};
        uint32_t cfn[2] = {};
        // What the bus drove at that clock.
        bool drive_known = false;
        uint32_t oe[PCIT_PIN_COUNT] = {}, out[PCIT_PIN_COUNT] = {};
        bool last_fast = false;
    } rest;
};

// ---- the bus table ----
Pcit_bus* pcit_bus(int n);  // null when not initialised
// Initialises bus n (0..3) and returns it.
Pcit_bus& pcit_init_bus(int n);
// Puts a restored record in place of bus n's.
void pcit_replace_bus(int n, std::unique_ptr<Pcit_bus> bus);
// The bus of a multi-bus operation: checked and made current, or null
// after a report naming the operation.
Pcit_bus* pcit_select(int n, const char* operation);

// ---- random numbers ----
void pcit_srand(Pcit_bus& b, uint32_t seed);
int pcit_rand(Pcit_bus& b);

// ---- messages ----
enum Pcit_module : int {
    PCIT_MOD_BUS,
    PCIT_MOD_ARBITER,
    PCIT_MOD_INTERFACE,
    PCIT_MOD_MASTER,
    PCIT_MOD_MULTIPLE,
    PCIT_MOD_PROJFUNCT,
    PCIT_MOD_SLAVE
};

// An argument of pcit_format: a number or a text.
struct Pcit_arg {
    Pcit_arg(int v) : num(v) {}
    Pcit_arg(unsigned v) : num(v) {}
    Pcit_arg(long v) : num(v) {}
    Pcit_arg(unsigned long v) : num(static_cast<int64_t>(v)) {}
    Pcit_arg(const char* t) : text(t ? t : ""), is_text(true) {}
    Pcit_arg(const std::string& t) : text(t.c_str()), is_text(true) {}
    int64_t num = 0;
    const char* text = nullptr;
    bool is_text = false;
};
// printf-like formatting of the transactor's own texts: d i u x X o c s
// with flags, width and precision (h and l are taken and ignored); a
// conversion left without an argument is copied as it stands.
std::string pcit_format(const char* format, std::initializer_list<Pcit_arg> args);

// level 0 error, 2 information, formatted by the caller.
void pcit_message(int level, Pcit_module module, int line, const std::string& text);
// "%s Bus %d %s %s\n" and its variants: information (level 2) and errors.
void pcit_info(const Pcit_bus& b, Pcit_module m, int line, const char* subject, const char* tail);
void pcit_info_v(const Pcit_bus& b, Pcit_module m, int line, const char* subject, uint32_t v,
                 const char* tail);
void pcit_info_v2(const Pcit_bus& b, Pcit_module m, int line, const char* subject, uint32_t v1, uint32_t v2,
                  const char* tail);
void pcit_info_s(const Pcit_bus& b, Pcit_module m, int line, const char* subject, const char* text,
                 const char* tail);
void pcit_error(const Pcit_bus& b, Pcit_module m, int line, const char* subject, const char* tail);
void pcit_error_v(const Pcit_bus& b, Pcit_module m, int line, const char* subject, uint32_t v,
                  const char* tail);
void pcit_error_v2(const Pcit_bus& b, Pcit_module m, int line, const char* subject, uint32_t v1, uint32_t v2,
                   const char* tail);
void pcit_error_s(const Pcit_bus& b, Pcit_module m, int line, const char* subject, const char* text,
                  const char* tail);
// An error that once ended the process: stops the bus (model faults) and
// asks the host to halt its run.
void pcit_fatal(Pcit_bus& b, int code, bool stop_bus);
// Writes straight to standard output (dumps and the slaves' access lines).
void pcit_stdout(const std::string& text);

// Settings of the simulator that the transactor reads (0 without one).
bool pcit_print_slave_rw();
bool pcit_read_mismatch_as_warning();
// A routed message of the simulator ("%E..." error, "%W..." warning,
// plain text); on standard output without a simulator.
void pcit_route(const std::string& text);

// ---- layers ----
void pcit_check_parity(Pcit_bus& b, Pcit_parity& r);
void pcit_drive_parity(Pcit_bus& b, const Pcit_parity& r);
void Pcit_Update(Pcit_bus& b);
void pcit_print_bus(const Pcit_bus& b, const char* title);

void PcitA_Init(Pcit_bus& b);
void PcitA_Arbitrate(Pcit_bus& b);
void PcitA_Grant(Pcit_bus& b, int device);
void PcitA_RandomRequests(Pcit_bus& b);
void PcitA_SetRandomRequests(Pcit_bus& b, int percentage, int max_hold);

// Sets up a device's master on a new bus record (its queue is still clear).
void PcitM_Init(Pcit_bus& b, int device);
void PcitM_Main(Pcit_bus& b);
bool PcitM_NextReady(Pcit_bus& b, int device);
void PcitM_RetireCmd(Pcit_bus& b, int device);
const char* PcitM_StateName(int code);

void PcitS_Init(Pcit_bus& b, int device);
void PcitS_Main(Pcit_bus& b);
const char* PcitS_StateName(int code);
const char* PcitS_BehaviorName(int code);
// The behaviour-table entry of the phase, inserted zeroed when missing;
// null after a report when the table is full.
uint32_t* FindSlaveBehavior(Pcit_bus& b, int device, int phase);
// The memory space a command and address select, or -1.
int pcit_space_of(uint32_t command, uint32_t address_lo, bool config_type1);
uint32_t pcit_mem_read(const Pcit_device& d, int space, uint32_t address_lo);
void pcit_mem_write(Pcit_device& d, int space, uint32_t address_hi, uint32_t address_lo, uint32_t value);
void pcit_written_remove(Pcit_space& sp, uint32_t address_hi, uint32_t address_lo);

void Pcit_Init(Pcit_bus& b);
// The coupling skips the high phase of a bus at rest (pcit_rest_skip).
extern uint64_t pcit_rest_skips;   // high phases skipped so far
extern uint64_t pcit_rest_clocks;  // of which in clocks repeated whole
// Moves on with every multi-bus operation: a bus remembered at rest is no
// longer known to be after one.
extern uint64_t pcit_ops;

// Command classes.
inline bool pcit_is_read(uint32_t c)
{
    return c == 0 || c == 2 || c == 6 || c == 10 || c == 12 || c == 14;
}
inline bool pcit_is_write(uint32_t c)
{
    return c == 1 || c == 3 || c == 7 || c == 11 || c == 15;
}
inline bool pcit_is_memory(uint32_t c)
{
    return c == 6 || c == 7 || c == 12 || c == 14 || c == 15;
}
// Bytes whose active-low enable bit is 0.
inline uint32_t pcit_byte_mask(uint32_t enables_l)
{
    uint32_t m = 0;
    for (int k = 0; k < 4; ++k)
        if (!(enables_l & (1u << k)))
            m |= 0xFFu << (8 * k);
    return m;
}
inline int pcit_clamp_phase(int32_t p)
{
    return p < 0 ? 0 : p > PCIT_MAX_BURST ? PCIT_MAX_BURST : p;
}

// The save image: the bus record as written in the file.
constexpr size_t PCIT_IMAGE_BYTES = 915540;
constexpr size_t PCIT_HEADER_BYTES = 256;
// Serialises the record (without its memories and lists) into exactly
// PCIT_IMAGE_BYTES bytes, little-endian.
std::vector<uint8_t> pcit_image(const Pcit_bus& b);
