// Meta tags: the simulator's bookkeeping record of one reference in flight,
// from its issue by a microengine thread (or the FBI's own receive request)
// through the unit that serves it and the completion signal to the wake-up
// of the waiting context. The packet carries the tag's index in bits 99:68,
// so every unit that handles the reference can find its tag in constant
// time, stamp a milestone on it and report the milestone to the host.
//
// All tags of all chips live in one process-wide table that owns them. A
// tag is live from creation until it is retired (nothing more can happen
// to it), stays in its slot for 100 more core cycles and is then deleted.
// The table stores the tags in blocks of 50 that never move, so creating
// and deleting a tag allocates nothing once the table has grown.
#pragma once

#include <cstdint>
#include <cstdio>

class Chip;

// Signal kinds of a tag.
enum Meta_sig : int32_t {
    META_TAG_SIG__NONE = 0,
    META_TAG_SIG__SRAM = 1,
    META_TAG_SIG__SDRAM = 2,
    META_TAG_SIG__FBI = 3,
    META_TAG_SIG__INTER_THREAD = 5,
    META_TAG_SIG__REC_REQ = 9,
};

// Event codes of the reference-status record.
enum Meta_event : int32_t {
    META_EVENT_CREATED = 0,
    META_EVENT_STARTED = 1,
    META_EVENT_SERVICED = 2,
    META_EVENT_DONE = 3,
    META_EVENT_SIGNALLED = 4,
    META_EVENT_WOKEN = 5,
    META_EVENT_QUERIED = 6,
    META_EVENT_REC_CTL = 7,
    META_EVENT_SUPERSEDED = 8,
};

// Target unit codes (as the packet types number them).
enum Meta_unit : int32_t {
    META_UNIT_SDRAM = 1,
    META_UNIT_SRAM = 2,
    META_UNIT_SRAM_CSR = 3,
    META_UNIT_PCI = 4,
    META_UNIT_FBI = 6,
    META_UNIT_SCRATCH = 7,
};

// Words of the host's reference-status record.
constexpr int REF_STATUS_WORDS = 20;

// A thread's pending-signal slot when the signal on its way comes from no
// reference (the core's inter-thread signal): there is no tag to follow.
constexpr uint32_t META_TAG_UNTAGGED_SIGNAL = 0xFFFFFFFEu;

// What Meta_tag::init is told about a microengine reference.
struct Meta_tag_init {
    Chip* chip = nullptr;
    int32_t unit = 0;
    int32_t kind = 0;  // the unit's command field of the packet
    uint32_t address = 0;
    int32_t sdram_len_flag = 0;  // SDRAM: packet bits 53:51
    int32_t byte_mask = 0;       // SDRAM: packet bits 53:46
    int32_t tfifo_prev = 0;      // the previous READ_TO_TFIFO flag of the issuer
    int32_t count_minus_1 = 0;
    int32_t sig_requested = 0;
    int32_t fbox = 0;
    int32_t ctx = 0;
    int32_t sig_fbox = 0;
    int32_t sig_ctx = 0;
    int32_t upc = 0;
    int32_t thread_number = 0;  // inter-thread target: microengine * 4 + context
};

class Meta_tag {
public:
    // ---- the record (cycles are core cycles, -1 until they happen) ----
    Chip* chip = nullptr;
    int32_t unit = 0;
    int32_t cmd = 0;
    int32_t issue_cycle = -1;
    int32_t upc = -1;
    int32_t fbox = -1;
    int32_t ctx = -1;
    int32_t sig_fbox = -1;
    int32_t sig_ctx = -1;
    int32_t sig_type = META_TAG_SIG__NONE;
    int32_t count = -1;
    int32_t last_addr = -1;
    int32_t rmw = 0;
    int32_t space = 7;
    int32_t start_cycle = -1;
    int32_t service_cycle = -1;
    int32_t done_cycle = -1;
    int32_t signal_cycle = -1;
    int32_t wakeup_cycle = -1;
    int32_t superseded_cycle = -1;
    int32_t rec_ctl_cycle = -1;
    int32_t rdy_load_cycle = -1;
    int32_t rdy_sig_pending = 0;
    int32_t rdy_sig_fbox = -1;
    int32_t rdy_sig_ctx = -1;
    int32_t retire_cycle = 0;  // 0 while live
    int32_t index = -1;
    int32_t older_tag = -1;

    bool retired() const { return retire_cycle != 0; }

    // ---- the table ----
    // A new tag with the defaults above, in the lowest empty slot; its
    // index.
    static int create();
    // The live tag of an index, or null: silently for -1 and, with a chip
    // given, while that chip or one of its microengines is not evaluated
    // (unless sim.v_model_disable is set); with an error for any other
    // index that names no live tag.
    static Meta_tag* get_meta_tag(int index, const Chip* chip);
    // Deletes a tag just created that its creator cannot use.
    static void discard(int index);

    // Fills the tag of a microengine reference.
    void init(const Meta_tag_init& a);

    // ---- milestones ----
    // Stamps the milestone's field (started, serviced, signalled, receive
    // control loaded) with the cycle and reports the event.
    void stamp(Meta_event event, int32_t cycle);
    // A word or step of the reference completed at address.
    void record_reference_done(int32_t address);
    // The waiting context consumed the tag's signal; *followed tells that an
    // older tag of the chain took the wake-up. 1 when a wake-up was
    // recorded on a tag of the chain.
    int record_wakeup_time(bool* followed);
    void record_reference_superseded();
    void record_signal_superseded();
    void supersede_older_signals();
    void record_rdy_signal_consumed();

    // ---- retirement ----
    void retire();
    // Deletes the retired tags whose time has come (once per core clock
    // event, after every chip's cycle). Mostly nothing is retired: the look
    // at the list is inline.
    static void free_retired()
    {
        if (retired_head_ != -1)
            free_retired_due();
    }
    static void free_retired_due();
    // The retire list's first slot (-1: none), in deadline order.
    static inline int32_t retired_head_ = -1;
    static void free_all();

    // ---- the host ----
    // The 20-word record: word 0 untouched, word 13 (the event) left for
    // the caller.
    void copy_to_ref_record(uint32_t* record) const;
    // Reports the event to the host's reference-status callback, if one is
    // defined.
    void report_event(int32_t event) const;

    // Counts of the table.
    static int32_t slot_count();
    static int32_t live_count();
    static int32_t retired_count();

    // Stamps the milestone on the tag a packet names (through the lookup
    // with the chip), when it has one.
    static void stamp_tag_index(int32_t index, const Chip* chip, Meta_event event, int32_t cycle);
};

// The same tests as Meta_tag::get_meta_tag, without messages.
bool meta_tag_index_valid(int index, const Chip* chip);

// The current core cycle: sim.time over the core clock period (0 when the
// period is 0).
int32_t meta_now();

// The save-file section of the table. Both return 1, or 0 after a report
// (a damaged section).
int save_meta_tags(FILE* f);
int rest_meta_tags(FILE* f);

// Fills the kernel's hooks: save and restore, the reset of all states, the
// interface's tag copy and the memory tags' issue lookup.
void install_meta_tag_hooks();

// What the tags ask of the chip they belong to, provided by the chip's top
// level (chip.cpp): whether the chip and all its microengines are
// evaluated (art.enable), the chip's name, and the chip a name gives (a
// restored tag's; null for none).
bool meta_tag_chip_enabled(const Chip& chip);
const char* meta_tag_chip_name(const Chip& chip);
Chip* meta_tag_chip_named(const char* name);

// A reference that will never signal leaves its context's pending row in
// the microengine that issued it: the older reference of the chain, if it
// is live, takes the slot back (the top level's, chip.cpp, which hands it
// to that engine; the units that drop such a reference call it).
void fbox_forget_pending_tag(Chip& chip, const Meta_tag& tag);
