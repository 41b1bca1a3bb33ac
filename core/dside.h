// The core's data side: the data memory box (translation, access checks,
// coprocessor 15, data cache and data path), the write buffer and the SB
// read buffer, and the storage of theirs that is no core signal.
//
// The issue box hands the data side one instruction's accesses at a time
// as a plan (a load or store, the words of a load/store multiple, the read
// and write of a swap, or one coprocessor-15 transfer), built as the
// instruction issues and taken by the box when its request latches capture
// the first access; each access's address, attributes and store data are
// the execute box's as its entry stands in the execute stage. The data
// side works through the plan one access per core cycle when it hits, and
// over the bus otherwise, putting each load's word on the load bus by the
// low half its done answer is 1.
#pragma once

#include <cstdint>

#include "core/mbox/mbox_castout.h"
#include "core/mbox/mbox_cp15.h"
#include "core/mbox/mbox_dcache.h"
#include "core/mbox/mbox_dtb.h"
#include "core/mbox/mbox_path.h"
#include "core/mbox/mbox_store.h"

struct Core_model;

// One access of a plan; the data side's own record of the access it has
// taken (mbox.cpp) fills the rest from its latches.
struct Dside_access {
    enum Kind : uint8_t { LOAD, STORE, CP15_READ, CP15_WRITE };
    uint32_t va = 0;
    uint32_t data = 0;  // store data, or the coprocessor word written
    uint8_t kind = LOAD;
    uint8_t size = 4;     // 1, 2 or 4 bytes
    uint8_t sext = 0;     // sign-extending load
    uint8_t lock = 0;     // the locked read and write of a swap
    uint8_t user = 0;     // checked with user permissions
    uint8_t crn = 0;      // coprocessor register number
    uint8_t cop_opc = 0;  // opcode 2 in bits 6:4, CRm in bits 3:0
    // Fills the last byte: a save file holds the record as it stands, and
    // padding would carry bytes no run sets.
    uint8_t spare = 0;
};

constexpr int dside_plan_max = 18;

// Coprocessor 15 register 0: a neutral implementer code (0) with our part
// number 0x770 and revision 0 (architecture field 1).
constexpr uint32_t dside_cp15_id = 0x00017700;

struct Core_dside {
    // Data cache: 8 banks of 32 main lines and 2 mini lines of 8 words.
    uint32_t dcache_tags[8][34] = {};
    uint32_t dcache_data[8][34][8] = {};
    uint32_t dcache_pa[8][34] = {};  // physical address bits 31:8 of each line
    // (The fill pointers, mini-line choices and held dirty bits are core
    // signals: dcache_fill_ptr, dcache_mini_lru, dirty_hold0, dirty_hold1.)
    // Data translation buffer: virtual, physical and protection words.
    uint32_t dtb[32][3] = {};
    // Write buffer entries and the merge latch.
    struct Wb_entry {
        uint32_t flags = 0;  // bit 0 valid, 1 sequential, 2 non-bufferable
        uint32_t address = 0;
        uint32_t code[4] = {};
        uint32_t data[4] = {};
    };
    Wb_entry wb[8];
    uint32_t merge_code[4] = {};
    uint32_t merge_data[4] = {};
    uint32_t wb_data_out_d = 0;  // input of the write-data latch
    int wb_co_first = -1;        // a whole line's first half, pushed, not yet valid
    // Inputs of the core side's latches, formed while the core clock is low.
    struct Wb_inputs {
        uint32_t tr_merge = 0, alloc_cast = 0, push_tag = 0, reset = 0, dbank = 0;
    };
    Wb_inputs wb_in;
    uint32_t wb_took_store = 0;     // a store went into the merge latch at this edge
    uint32_t wb_store_waiting = 0;  // the store under way waits for room
    // The last evaluation's fill request, merge-latch priority and MMU
    // result, for the priority reports.
    uint32_t wb_dld_req_seen = 0, wb_merge_hit_seen = 0, wb_mmu_ok_seen = 0;
    // The line of the last castout as its first step read it, words and
    // physical address: the write buffer holds it in no entry until its
    // last push.
    uint32_t co_words[8] = {};
    uint32_t co_pa = 0;
    // SB read buffer words.
    uint32_t sb_data[4][8] = {};

    // A plan the issue box has built for the instruction in its execute
    // stage, handed to the box when the request latches capture its first
    // access. Two: the one captured at an edge and the one issued there.
    struct Staged {
        Dside_access plan[dside_plan_max];
        int count = 0;
        int lsm = 0;
        uint32_t insn_address = 0;
    };
    Staged staged[2];
    int staged_count = 0;  // staged[0] is the older
    // The plan under way.
    Dside_access plan[dside_plan_max];
    int plan_count = 0;
    int plan_pos = 0;
    int busy = 0;               // a plan is under way
    int delivered = 0;          // its access under way is done for the issue side
    int lsm = 0;                // the plan is a load/store multiple
    uint32_t insn_address = 0;  // the instruction's address, for the abort link

    // The control state.
    enum State { IDLE, WALK, MISS, WAIT_WB, STORE_WAIT, SB_STALL, DRAIN, SLIP, CASTOUT };
    int state = IDLE;
    uint32_t slip_value = 0;  // a sign-extending hit's result, a cycle late
    int walk_level = 0;
    uint32_t beat = 0;        // fill word count
    uint32_t beat_taken = 0;  // this bus cycle's word has been taken
    uint32_t fill_bank = 0, fill_line = 0;
    uint32_t miss_abort = 0;   // the word the load waits for aborted
    uint32_t waited_word = 0;  // the word the load waits for, from the bus
    uint32_t saw_store_done = 0;
    // Inputs of the SB's bus-side latches, written in the bus clock's low
    // (or high) half and taken at its next edge.
    uint32_t sb_request_in = 0;
    uint32_t sb_fill_word_in = 0;
    uint32_t sb_fill_word_piped_in = 0;
    uint32_t sb_abort_in_in = 0;
    uint32_t sb_rclkA_last_in = 0;
    // Inputs of the SB's core-side latches, written while the core clock
    // is low: the command latches (taken when the box enters its idle
    // state), the piped copies and the end-of-fill stage (every rising
    // edge).
    struct Sb_core_in {
        uint32_t ld_ent = 0, bn = 0, dl = 0, addr = 0, addr_mask = 0;
        uint32_t inv_ent[4] = {}, inv_all = 0, ld_acc = 0;
        uint32_t cmp_msk[4] = {}, d_pa = 0, bn_piped = 0, dl_piped = 0;
        uint32_t last_pipeA1 = 0;
    } sb_in;
    // Inputs of the bus-ownership latches and of the bus-side latches of
    // the falling edge, written in the low (or high) evaluation and taken
    // at the next rising (or falling) edge.
    uint32_t bus_access_in = 0;
    uint32_t bus_access_kill2_in = 0;
    uint32_t bus_access_pipe_in = 0;
    uint32_t bus_access_latch_in = 0;
    uint32_t arb_granted_in = 0;
    uint32_t addr_dld_rd_pipe_in = 0;
    uint32_t edge_addr_dld_rd_in = 0;
    uint32_t b_store_done_in = 0;
    uint32_t b_dabort_in = 0;
    uint32_t reset_A_in = 0;
    // The read request's edge latches (miss, first and second level) and
    // the request latch.
    uint32_t state_pipe_in[3] = {};
    uint32_t edge_in[3] = {};
    uint32_t edge_pipe_in[3] = {};
    uint32_t dld_req_in = 0;
    uint32_t cntr_in = 0;  // input of dcache_cntr
    uint32_t fill_in = 0;  // input of m_fill
    // A word of the box's read that the bus interface latched, held for
    // the box's next falling edge, with its abort.
    uint32_t word_held = 0, word_data = 0, word_abort = 0;
    uint32_t addr_taken = 0;  // the bus has taken this read's address
    // The request the issue box presents: its plan's next access, until
    // the box takes it (none while idle or aborting).
    struct Request {
        uint32_t ls = 0, mcr = 0, mrc = 0, swp = 0, crn = 0, cop_opc = 0;
    };
    Request presented;
    // Inputs of the request latches, formed in the low evaluation and
    // taken at the rising edge with phiA_didle_state.
    struct Request_in {
        uint32_t ls_req = 0, read = 0, write = 0, lsm = 0, lsm_first = 0, lock = 0;
        uint32_t cfg_req = 0, rd_cfg = 0, wr_cfg = 0;
        uint32_t dc_flush_all = 0, dc_flush_ent = 0, dc_copyback_ent = 0;
        uint32_t dc_copyback_ent_flush = 0, castout_hit = 0, dc_drain_wb = 0;
        uint32_t dtb_flush_ent = 0, dtb_flush_all = 0, sb_load = 0;
        uint32_t crn = 0, cop_opc = 0;
    };
    Request_in request_in;
    uint32_t cop_opc = 0;        // opcode 2 and CRm, latched with cfg_crn
    uint32_t lookup = 0;         // a walk wrote the entry: looked up again
    uint32_t full_wait = 0;      // waiting for room in the write buffer
    uint32_t state_in[10] = {};  // inputs of the state latches
    Mbox_path_latches path;
    Mbox_dtb_latches dtb_latches;
    Mbox_walk_step walk_step = WALK_NONE;  // what the walk did in this evaluation
    Mbox_cp15_latches cp15;
    Mbox_dcache_latches dcache;
    Mbox_castout_latches castout;
    Mbox_store_latches store;
};

// The data memory box.
void mbox_latch(Core_model& m);
void mbox_rise(Core_model& m);
void mbox_settle(Core_model& m);
void mbox_reset(Core_model& m);
const char* mbox_version();
// The slot the issue box builds its next plan in.
Core_dside::Staged& mbox_plan_slot(Core_model& m);
// Hands over the plan built in mbox_plan_slot: its accesses start when the
// box captures the first; a fault aborts it with a data abort. A plan of no
// access is dropped.
void mbox_start_plan(Core_model& m, uint32_t insn_address, int lsm);
// 1 while an access handed over is not yet done (staged or under way).
int dside_outstanding(const Core_model& m);
// Coprocessor 15: the register read (cfg_load_data) the latched request
// decodes to.
uint32_t mbox_cp15_read(Core_model& m);
// The word at physical address pa as the core's loads would see it: a
// valid cache line's, else memory_word with the write buffer's words for
// it laid over.
uint32_t dside_coherent_word(const Core_model& m, uint32_t pa, uint32_t memory_word);

// The data cache.
constexpr uint32_t dcache_no_line = 34;  // lines 0 to 31 main, 32 and 33 mini
// The line of bank holding tagv (address bits 31:8 with the valid bit), or
// dcache_no_line; a second match is reported with `second` and ends the
// scan (without one, the first match ends it).
uint32_t dcache_scan(Core_model& m, uint32_t bank, uint32_t tagv, const char* second);
int dcache_lookup(Core_model& m, uint32_t va, uint32_t* line);
// A hit on a mini line makes it the bank's last used, but from a fill's
// last word to the falling edge after, the fill's choice stands.
void dcache_mini_hit(Core_model& m, uint32_t bank, uint32_t line);
void dcache_flush_all(Core_model& m);
void dcache_reset(Core_model& m);

// The data translation buffer: every entry invalidated.
void dtb_flush_all(Core_model& m);

// The write buffer. Its core side takes the data side's commands at the
// edges of their clocks: wbox_latch forms the clocks, wbox_capture the
// inputs of the latches while the core clock is low.
void wbox_latch(Core_model& m);
void wbox_capture(Core_model& m);
void wbox_rise(Core_model& m);
void wbox_fall(Core_model& m);
void wbox_bus_latch(Core_model& m);
void wbox_bus_rise(Core_model& m);
void wbox_bus_high(Core_model& m);
void wbox_bus_fall(Core_model& m);
void wbox_bus_low(Core_model& m);
void wbox_reset(Core_model& m);
void wbox_status(Core_model& m);
// Store into the merge latch: opens a new block unless merge is set and the
// store is in the latch's block; 0 when the buffer is full and the latch
// had to be pushed first (try again).
int wbox_store(Core_model& m, uint32_t va, uint32_t pa, uint32_t size, uint32_t data, int bufferable,
               int merge);
// Pushes the merge latch into the next entry; 0 when the buffer is full.
int wbox_push(Core_model& m);
// 1 from the cycle a castout is handed over until its last entry is valid.
int wbox_castout_busy(const Core_model& m);
// The merge latch's block address as its words stand: the one formed at
// the rising edge that opened it, before the falling edge takes it.
uint32_t wbox_merge_address(const Core_model& m);
// The status, push requests and consistency reports, at each core-clock
// edge.
void wbox_settle(Core_model& m);
int wbox_free_entries(const Core_model& m);
const char* wbox_version();

// The SB read buffer.
void sbox_rise(Core_model& m);
void sbox_fall(Core_model& m);
void sbox_bus_rise(Core_model& m);
void sbox_bus_high(Core_model& m);
void sbox_bus_fall(Core_model& m);
void sbox_bus_low(Core_model& m);
void sbox_reset(Core_model& m);
// The core side's gated clocks, at a core clock change.
void sbox_latch(Core_model& m);
// Every core-side evaluation: the results the data side reads (sb_hit,
// sb_stall, sb_abort, sb_data_to_core) and the traces.
void sbox_eval(Core_model& m);
// The low half's inputs of the core-side latches, after the data side's
// state equations and translation of that evaluation.
void sbox_low(Core_model& m);
const char* sbox_version();

// Coprocessor 15 register 15 and the instruction-side strobes: the test
// LFSR and the clock controls.
// The strobes' and the LFSR load's latch inputs (low evaluation), the
// LFSR's next value (every evaluation), and the rising edge's latches,
// flags and LFSR-to-r14 write.
void cp15_ibox_inputs(Core_model& m);
void cp15_ibox_network(Core_signals& c);
// The operations' strobes, level signals of the execute stage's fields
// (CRn; opcode 2 and CRm), which change only at a rising edge: formed
// there. The receivers take them with the coprocessor request.
void cp15_ibox_strobes(Core_signals& c);
void cp15_ibox_rise(Core_model& m);
void cp15_ibox_reset(Core_model& m);
// The issue box hands a coprocessor-15 register transfer to the data side.
void ibox_coprocessor(Core_model& m, uint32_t address);
// The issue box presents the plan's next access as a request until the
// data side takes it; its attributes, address and store data are the
// execute box's (e_ls_*, e_new_ls_addr), the coprocessor-15 operations'
// strobes come from the execute stage's fields (cp15_ibox_network).
void ibox_present_request(Core_model& m);
