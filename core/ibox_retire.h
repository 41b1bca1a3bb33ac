// The retirement record of an instruction that issues while an older
// access is not yet done: its register-file and status writes are held
// back until it is certain to retire, and dropped when the older access's
// abort kills it in the execute stage.
#pragma once

#include <cstdint>

struct Core_model;

struct Ibox_retire_state {
    uint32_t r[30];
    uint32_t written[30];
    uint32_t cpsr_mode, exc_mode, cc[4];
    uint32_t spsr_mode[5], spsr_cc[5];
};

struct Ibox_retire_record {
    uint32_t open = 0;        // an instruction's writes are held back
    uint32_t taking = 0;      // its results are being computed now
    uint32_t written = 0;     // the register-file entries it wrote (by index)
    Ibox_retire_state before;  // the state it issued from
    Ibox_retire_state after;   // the state its writes leave
};

// Before the instruction's results are computed: 1 when a record was
// opened (an older access is not yet done), 0 when it writes at once.
int ibox_retire_open(Core_model& m);
// After they are computed: its writes are taken back out of the register
// file and status, into the record.
void ibox_retire_hold(Core_model& m);
// The older access is done: the held writes go in, over whatever the
// older instruction wrote meanwhile.
void ibox_retire_commit(Core_model& m);
// The older access aborted: the held writes are dropped.
void ibox_retire_kill(Core_model& m);
// A register-file entry written (rfWrite): noted while results are taken.
void ibox_retire_note_write(Core_model& m, unsigned index);
