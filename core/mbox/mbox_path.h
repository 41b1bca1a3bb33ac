// The data memory box's data path, access checks and bus-request outputs,
// evaluated in each phase of the core clock.
#pragma once

#include <cstdint>

struct Core_model;
struct Core_signals;

// Inputs of the path's latches, written in a level evaluation and taken at
// the next edge, and the kind of the read under way.
struct Mbox_path_latches {
    uint32_t dld_size_in = 0;
    uint32_t dld_byte_in = 0;
    uint32_t dld_hword_in = 0;
    uint32_t lock_in = 0;
    uint32_t biu_cacheable_in = 0;
    uint32_t tr_flush_in = 0;
    uint32_t push_no_c_buf_in = 0;
    uint32_t ext_abort_piped_in = 0;
    uint32_t pa_in = 0;
    uint32_t pa_pipe_in = 0;
    uint32_t dstream_in = 0;
    uint32_t line_read = 0;  // the read under way is a line fill
};

// The latches of the path that take their inputs at this edge: call at the
// start of every evaluation, before anything reads them.
void mbox_path_edges(Core_model& m);
// The path's combinational network and the inputs of its latches, in the
// order the box evaluates them: checks, buses, write-buffer interface,
// read request, fault status.
void mbox_path_eval(Core_model& m);

// Access permission, domain, alignment, vector and breakpoint checks and
// the verdict d_mmu_ok.
void mbox_path_checks(Core_model& m);
// The domain class of the hitting entry and the access attributes.
void mbox_path_attributes(Core_signals& c);
// The fault status word (wr_flt_status) for the checks and states as they
// stand; dabort stands for the bus abort the box has seen.
uint32_t mbox_path_fault_status(Core_signals& c, uint32_t dabort);
// A store's data on every lane its size covers (a byte wins over a
// halfword).
uint32_t mbox_path_replicate(uint32_t data, uint32_t byte, uint32_t hword);
// The load result from a bus word: lane rotation and the slow multiplexer's
// sign or zero fill, the multiplier result or the coprocessor read. report
// names the evaluations that report a multiplexer with several controls.
uint32_t mbox_path_load(Core_model& m, uint32_t word, int report);
// The write-buffer interface terms.
void mbox_path_wb_interface(Core_model& m);
