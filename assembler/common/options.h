// What every stage of the assembler may read of the call in progress: its
// options and the assembler's version text.
#pragma once

// Version text of the assembler (usage, listing header).
extern const char* const mcasm_version_text;

// Options of one call of mcasm_main, reached through mcasm_options while
// the call runs.
struct Mcasm_options {
    int revision_min = -1;            // -1 until set; 0 when nothing sets it
    int revision_max = -1;            // -1 until set; 15 when nothing sets it
    int cpu = 0;                      // -CPU=n; 1 selects the Tolvern definition file
    bool special_definition = false;  // needs uword3.def (-2, revision above 2)
    bool relaxed_gpr_check = false;   // -i
    bool fill_microstore = false;     // -f
    bool new_allocator = false;       // -new
    int debug_mask = 0;               // -d<hex>
};

// Trace switches of -d.
enum : int {
    MCASM_DEBUG_LIVE_SETS = 0x1,
    MCASM_DEBUG_SPLIT_TRACE = 0x2,
    MCASM_DEBUG_STOP_BEFORE_SPLIT = 0x4,
    MCASM_DEBUG_UWORD_TRACE = 0x8,
    MCASM_DEBUG_INTERFERENCE = 0x10,
    MCASM_DEBUG_GROUPS = 0x20,
    MCASM_DEBUG_EXTRA_LISTING = 0x40,
    MCASM_DEBUG_COLOUR_ADDRESSES = 0x80,
    MCASM_DEBUG_COLOUR_FAILURE = 0x100,
    MCASM_DEBUG_COLOUR_SUCCESS = 0x200,
};

// The options of the call in progress (null between calls).
extern Mcasm_options* mcasm_options;
