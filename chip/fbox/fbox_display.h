// The microengine's text displays: the execution summary of the word in
// p3, the five stage displays, the context and reference-latch status, the
// fbox command and the small formatters it uses (those of a reference,
// which every unit's display shows, are in chip/refs/ref_display.h). All
// of it reads state only; the per-cycle path calls fbox_debug_dump after
// testing art.debug.
#pragma once

#include <cstdint>

#include "chip/refs/ref_display.h"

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

// Shown before the first miscompare of a run (installed as the kernel's
// hook).
void print_ucode_miscompare_context(Fbox* f);
