// Save and restore of the whole simulated state in one binary file: the
// top object (time, clocks, pending events), the chips, the meta tags,
// every permanent state, every user state, the AMBA request queues, the
// watch statements and the open binary traces. Every object writes and
// reads its own record, field by field, as 4-byte little-endian words and
// length-prefixed strings.
//
// A save file is outside input. Restore checks every length and count it
// reads, refuses a file of another build or geometry before any user state
// is deleted, and when a file turns out damaged part way the model is put
// back as it was before the command.
#pragma once

#include <cstdint>
#include <cstdio>

#include "kernel/messages.h"
#include "kernel/state/state.h"

// What save and restore need of the layers above the kernel. Every entry
// may be null; the kernel then writes (and expects back) the empty form of
// that section.
struct Save_restore_hooks {
    // ---- chip models ----
    // The chip records: a configuration word and every chip's record.
    int (*save_chips)(FILE* f) = nullptr;
    int (*rest_chips)(FILE* f) = nullptr;
    // The meta-tag table.
    int (*save_meta_tags)(FILE* f) = nullptr;
    int (*rest_meta_tags)(FILE* f) = nullptr;
    // Every chip's AMBA request queue, in chip order.
    int (*save_amba_queues)(FILE* f) = nullptr;
    int (*rest_amba_queues)(FILE* f) = nullptr;

    // ---- script language ----
    // The payload of a user state of kind STRUCT, USER_DEFINED_VARIABLE,
    // USER_DEFINED_C_FUNCTION or MACRO.
    int (*save_user_object)(const State* s, FILE* f) = nullptr;
    // Reads such a payload and creates the state named so with its object;
    // null after a report.
    State* (*rest_user_object)(const char* name, STATE_TYPE kind, FILE* f) = nullptr;
    // Watch statements: their count, deletion and section.
    int (*watch_count)() = nullptr;
    void (*delete_watches)() = nullptr;
    int (*save_watches)(FILE* f) = nullptr;
    int (*rest_watches)(FILE* f) = nullptr;
    // Re-creates a binary trace from the file-and-signals text saved with
    // it; 1 when the trace was opened.
    int (*reopen_trace)(const char* text) = nullptr;
};

extern Save_restore_hooks save_restore_hooks;

// The save command's worker: writes the file. at (may be null) is the file
// name's position for messages. 1 when the file was written.
int save_all_state(const char* file_name, const Src_pos* at = nullptr);

// The restore command's worker. 1 when the file was restored; 0 after a
// report, the model then being as it was before the call. The host's
// Restore callback is called in every case.
int restore_all_state(const char* file_name, const Src_pos* at = nullptr);

// One state record after the name (and, for a user state, the kind): the
// relation, flags and width bytes and the payload. 1, or 0 after a report.
int save_state_record(const State* s, FILE* f);
int rest_state_record(State* s, FILE* f);

// The top-object record.
int save_top_record(FILE* f);
int rest_top_record(FILE* f);

// The save and restore of states counted by the permanent section: every
// permanent state that is not excluded.
int32_t saved_permanent_count();

// For the records that the layers above write: a count read from a save
// file is refused when count records of at least min_record_bytes each
// cannot be in the rest of the file.
bool save_file_count_fits(FILE* f, int32_t count, int64_t min_record_bytes);
// Reports "Restore file is damaged:  <what>." as an error; 0.
int save_file_damaged(const char* what);
