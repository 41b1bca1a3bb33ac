// The microengine's text displays: the execution summary of the word in
// p3, the five stage displays, the context and reference-latch status, the
// fbox command, and the small formatters other units' displays share. All
// of it reads state only; the per-cycle path calls fbox_debug_dump after
// testing art.debug.
#pragma once

#include <cstdint>

class Chip;
class Data;
class Fbox;

// The debug display of one microengine, by its art.debug level.
void fbox_debug_dump(Fbox& f);
// One stage's display (0..4).
void fbox_debug_pipe(Fbox& f, int stage);
void print_uword_execution_summary(Fbox& f);
void print_fbox_status(Fbox& f);

// Names of the set bits of a context's signal set. The texts of these
// formatters live in buffers of their own that the next call overwrites.
const char* signal_state(uint32_t signals);
// The condition codes: the registers (new false) or the ALU's flags.
const char* cc_text(bool new_ccs, const Fbox& f);
// The text without its blank, ";" and "." lines while
// sim.prune_prefix_comments is set; else the text itself (null stays null).
const char* prune_prefix_comments(const char* text);

// The tail of a printed reference: who issued it, and its meta tag.
void print_ref_issuer(uint32_t issuer, bool amba);
void print_ref_meta_tag(const Data& packet, const Chip* chip);

// Shown before the first miscompare of a run (installed as the kernel's
// hook).
void print_ucode_miscompare_context(Fbox* f);
// The FBI's ready-bit and auto-push notes of this cycle.
void print_fbi_ready_bit_writes(Chip& chip);
