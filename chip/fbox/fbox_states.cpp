// Microengine registration, reset, lookup and statistics.
#include <cstdio>
#include <cstring>

#include "chip/base/sim_params.h"
#include "chip/fbox/fbox.h"
#include "kernel/messages.h"
#include "kernel/names.h"
#include "kernel/sim/schedule.h"

namespace {

// REG_WORD pastes the kind column of the state lists onto fbox_kind_, so these suffixes must match
// the letters used there. RE and SE register exactly as R and S do.
constexpr STATE_TYPE fbox_kind_R = REGISTER;
constexpr STATE_TYPE fbox_kind_S = SIGNAL;
constexpr STATE_TYPE fbox_kind_M = MODEL_ARTIFACT;
constexpr STATE_TYPE fbox_kind_RE = REGISTER;
constexpr STATE_TYPE fbox_kind_SE = SIGNAL;

// The chips' microengine lists, in creation order of the microengines, with
// the chip-wide thread-start bookkeeping of the latency statistics.
struct Chip_fboxes {
    // Key of the record; one record stands for one chip and is dropped when the chip's last engine
    // leaves.
    const Chip* chip = nullptr;
    Fbox* head = nullptr;
    Fbox* tail = nullptr;
    int count = 0;
    // Cycle of the latest measured start on any engine of the chip. -1 means none since the reset,
    // and then fbox_start_thread_run takes no sample.
    int32_t last_thread_start = -1;
    // Not owned: fbox_connect looks it up by name and leaves null when there is no such statistic.
    Statistic* thread_start_spacing = nullptr;
};

// The vector is built on first use, so the order of static initialisation does not matter. Its
// records move when it grows or shrinks, so a Chip_fboxes pointer holds only until the next
// registration of a new chip or removal of a record.
std::vector<Chip_fboxes>& registry()
{
    static std::vector<Chip_fboxes> r;
    return r;
}

// The record found last (every cycle asks for the same chip's); cleared
// whenever the registry changes.
const Chip* last_chip = nullptr;
// Points into the registry's vector, so it would dangle after an insertion or an erase. Code that
// does either must call forget_last_record.
Chip_fboxes* last_record = nullptr;

Chip_fboxes* chip_record(const Chip* chip)
{
    // The null test keeps a null chip from matching the cleared cache; it goes through the search
    // instead.
    if (chip == last_chip && chip)
        return last_record;
    for (Chip_fboxes& r : registry())
        if (r.chip == chip) {
            last_chip = chip;
            last_record = &r;
            return &r;
        }
    return nullptr;
}

void forget_last_record()
{
    last_chip = nullptr;
    last_record = nullptr;
}

// Takes the engine out of its chip's singly linked list, carrying the predecessor along because
// the nodes have no back link. When the last engine goes, the chip's record goes with it,
// including its last thread start.
void unlink_fbox(Fbox* f)
{
    // The chip's engines rest on alone.
    if (f->wires.rest_group)
        fbox_rest_group_end(*f->wires.rest_group);
    auto& reg = registry();
    for (std::size_t i = 0; i < reg.size(); ++i) {
        Chip_fboxes& r = reg[i];
        if (r.chip != f->chip)
            continue;
        Fbox* prev = nullptr;
        for (Fbox* p = r.head; p; prev = p, p = p->next) {
            if (p != f)
                continue;
            (prev ? prev->next : r.head) = p->next;
            // Removing the last node makes its predecessor the tail, or null for an emptied list,
            // so that the next registration starts again at head.
            if (r.tail == p)
                r.tail = prev;
            --r.count;
            break;
        }
        if (!r.head) {
            // The erase moves later records down and invalidates r, hence the cleared cache and
            // the return without another look at the record.
            reg.erase(reg.begin() + static_cast<std::ptrdiff_t>(i));
            forget_last_record();
        }
        return;
    }
}

// Registration under prefix + group: the word kinds become State objects of
// the record; the object kinds register themselves.
class Registrar {
public:
    // Keeps the group pointer without copying the text, so it must outlive the Registrar; the
    // callers pass literals.
    Registrar(Fbox& f, const char* group) : f_(f), group_(group) {}

    // Joins the engine's prefix, the group and the name: prefix "f0.", group "dp." and "gpr_a"
    // give "f0.dp.gpr_a". The result points into buf_ and is overwritten by the next call.
    const char* name(const char* n)
    {
        // Built in place: the buffer's room is reused from name to name.
        buf_.assign(f_.prefix);
        buf_ += group_;
        buf_ += n;
        return buf_.c_str();
    }
    void word(const char* n, STATE_TYPE kind, int width, uint32_t* field)
    {
        // The State is given the address of the field inside the Fbox, so the Fbox must stay in
        // place while it is registered.
        f_.word_states.emplace_back(new State(name(n), kind, width, field));
    }
    void text(const char* n, char** field)
    {
        f_.word_states.emplace_back(new State(name(n), STRING_POINTER, field));
    }
    void array(const char* n, int count, std::unique_ptr<Array>& field)
    {
        field.reset(new Array(name(n), count, 32, ARRAY));
    }
    void lw_array(const char* n, int count, Lw_array& field) { field.create(name(n), 32, count); }
    void data(const char* n, int width, std::unique_ptr<Data>& field)
    {
        field.reset(new Data(name(n), width));
    }
    // Creates the control store together with what is derived from it: the table of decoded words,
    // the index mask and the direct pointers to words and valid bits. f_.large_store must already
    // be set, since it picks the size here.
    void store(const char* n, std::unique_ptr<Ucode>& field)
    {
        const int size = f_.large_store ? Fbox::LARGE_STORE : Fbox::SMALL_STORE;
        field.reset(new Ucode(name(n), size, 32, Fbox::STORE_PAGES, &f_));
        Fbox_decoded zero;
        fbox_decode_word(0, zero);
        // Each entry starts as the decoding of word 0, so a lookup before the first write finds a
        // properly decoded entry and not a default-constructed one.
        f_.decoded.assign(static_cast<std::size_t>(size), zero);
        // A raw pointer into the vector: anything that resizes decoded must set this again.
        f_.decoded_at = f_.decoded.data();
        for (Fbox_decoded& e : f_.scratch)
            e = zero;
        // size - 1 works as an index mask only for a power of two; 2048 words, for example, give
        // 0x7FF.
        f_.decoded_mask = static_cast<uint32_t>(size - 1);
        // Installed after the decoded table has its size, so a write reported to the observer
        // finds the table in place.
        field->set_write_observer(fbox_store_written, &f_);
        f_.store_words = Fbox_array_access::words(*field);
        // A store without valid bits reads as all invalid.
        static const uint32_t no_valid_bits[Fbox::LARGE_STORE / 32] = {};
        f_.store_valid = Fbox_array_access::valid_bits(*field);
        if (!f_.store_valid)
            f_.store_valid = no_valid_bits;
    }

private:
    Fbox& f_;
    const char* group_;
    std::string buf_;
};

// The macros turn each entry of the state list into a registration whose name is the field's own
// name. The bank and transfer pointers can be taken only afterwards, when the arrays exist, and
// they hold only as long as those Array objects are not replaced.
void register_datapath(Fbox& f)
{
    Registrar r(f, "dp.");
    Fbox_dp& g = f.dp;
#define REG_ARRAY(n, c) r.array(#n, c, g.n);
#define REG_WORD(n, k, w) r.word(#n, fbox_kind_##k, w, &g.n);
    FBOX_DP_STATES(REG_ARRAY, REG_WORD)
#undef REG_ARRAY
#undef REG_WORD
    f.bank_words[0] = g.gpr_a->Array::word_ptr(0);
    f.bank_words[1] = g.gpr_b->Array::word_ptr(0);
    f.bank_valid[0] = Fbox_array_access::valid_bits(*g.gpr_a);
    f.bank_valid[1] = Fbox_array_access::valid_bits(*g.gpr_b);
    f.read_xfer_words[0] = Fbox_array_access::words(*g.sram_read_xfer);
    f.read_xfer_words[1] = Fbox_array_access::words(*g.sdram_read_xfer);
}

// The list contains the control store as well as plain words, so f.large_store has to be decided
// before this call.
void register_control(Fbox& f)
{
    Registrar r(f, "ctl.");
    Fbox_ctl& g = f.ctl;
#define REG_WORD(n, k, w) r.word(#n, fbox_kind_##k, w, &g.n);
#define REG_DATA(n, w) r.data(#n, w, g.n);
#define REG_STORE(n) r.store(#n, g.n);
    FBOX_CTL_STATES(REG_WORD, REG_DATA, REG_STORE)
#undef REG_WORD
#undef REG_DATA
#undef REG_STORE
}

void register_instrumentation(Fbox& f)
{
    Registrar r(f, "art.");
    Fbox_art& g = f.art;
#define REG_ARRAY(n, c) r.array(#n, c, g.n);
#define REG_WORD(n, k, w) r.word(#n, fbox_kind_##k, w, &g.n);
#define REG_TEXT(n) r.text(#n, &g.n);
#define REG_LW(n, c) r.lw_array(#n, c, g.n);
    FBOX_ART_STATES(REG_ARRAY, REG_WORD, REG_TEXT, REG_LW)
#undef REG_ARRAY
#undef REG_WORD
#undef REG_TEXT
#undef REG_LW
}

// A title in the list is a format that receives the engine's name, cut to 255 characters by the
// buffer. A null title selects the latency title, which is kept in a string because it names the
// engine's prefix twice. A count of 0 selects the size of the control store.
void register_statistics(Fbox& f)
{
    Registrar r(f, "stat.");
    const int store_size = f.large_store ? Fbox::LARGE_STORE : Fbox::SMALL_STORE;
    std::string latency_title = std::string("Thread latency defined from ") + f.prefix +
                                "art.thread_start_addr to " + f.prefix + "art.thread_stop_addr for " + f.name;
    char title[256];
#define REG_STAT(n, t, u, c, first, w)                                                                       \
    {                                                                                                        \
        const char* fmt = t;                                                                                 \
        if (fmt)                                                                                             \
            std::snprintf(title, sizeof title, fmt ? fmt : "", f.name.c_str());                              \
        f.stat.n.reset(new Statistic(r.name(#n), fmt ? title : latency_title.c_str(), u,                     \
                                     (c) ? (c) : store_size, first, w));                                     \
    }
    FBOX_STATISTICS(REG_STAT)
#undef REG_STAT
    static const char* const ctx_buckets[3] = {"non-aborted", "aborted", "stalled"};
    char bucket[64];
    // Buckets 0 to 11 hold three kinds for each of four contexts: context 2, stalled, is 3 * 2 + 2
    // = 8. Bucket 12, named below, is the first one after them.
    for (int ctx = 0; ctx < 4; ++ctx)
        for (int k = 0; k < 3; ++k) {
            std::snprintf(bucket, sizeof bucket, "ctx %d %s cycles", ctx, ctx_buckets[k]);
            f.stat.compute_cycles->define_bucket_name(3 * ctx + k, bucket);
        }
    f.stat.compute_cycles->define_bucket_name(12, "no ctx active cycles");
    f.stat.compute_cycles->set_read_hook(fbox_fold_compute_counts, &f);
    f.stat.thread0_pc_during_idle_cycles->set_read_hook(fbox_fold_idle_pc_run, &f);
    f.stat.thread1_pc_during_idle_cycles->set_read_hook(fbox_fold_idle_pc_run, &f);
    f.stat.thread2_pc_during_idle_cycles->set_read_hook(fbox_fold_idle_pc_run, &f);
    f.stat.thread3_pc_during_idle_cycles->set_read_hook(fbox_fold_idle_pc_run, &f);
}

// Binds the group's muxes right after the group is registered.
void bind_muxes(Fbox& f, const char* group)
{
// The list covers the muxes of all groups and the string comparison picks those of the group asked
// for, so create_fbox_unit can call this once per group. A group name that matches no entry binds
// nothing.
#define BIND_MUX(g, n)                                                                                       \
    if (std::strcmp(#g, group) == 0)                                                                         \
        f.mux.n.init((f.prefix + #g "." #n).c_str());
    FBOX_STATE_MUXES(BIND_MUX)
#undef BIND_MUX
}

// Whether the lines that raise thread signals can raise nothing: each
// completion line unbound and idling at another microengine's number, each
// sequence-number line unbound and idling low.
void update_signal_lines_idle(Fbox& f)
{
    const uint32_t me = static_cast<uint32_t>(f.number);
    const Fbox_links& k = f.links;
    bool idle = true;
    // fbox_context_arbitration raises a signal when a completion line's value equals the engine's
    // number. An unbound line idling at that very number would therefore raise one in each cycle,
    // and cannot count as idle.
    for (const Line_in* l : {&k.sram_sdone_fbox, &k.sdram_sdone_fbox, &k.fbi_sdone_fbox,
                             &k.ithread_sdone_fbox, &k.signal_rec_ctl_fbox, &k.pci_sdone_fbox})
        idle = idle && !l->bound() && l->idle() != me;
    for (const Line_in* l : {&k.seq_num1_change, &k.seq_num2_change})
        idle = idle && !l->bound() && l->idle() == 0;
    // While this is set, fbox_context_arbitration returns before it looks at the lines. It must be
    // worked out again whenever a line is bound or the number changes, or signals would be lost.
    f.signal_lines_idle = idle;
    f.signal_lines_list = nullptr;
}

// An array whose words() is null is left alone.
void fill(Lw_array& a, uint32_t value)
{
    uint32_t* w = a.words();
    for (int i = 0; w && i < a.count(); ++i)
        w[i] = value;
}

}  // namespace

Fbox::Fbox() = default;

// The body runs before the members are destroyed, so the views go while the register files still
// exist. Leaving the chip's list here keeps the registry from holding a pointer to a dead engine.
Fbox::~Fbox()
{
    // The named register views a listing's load or a restore made go with
    // the files they show.
    for (int t : {Ucode_reg::GPR_A, Ucode_reg::GPR_B, Ucode_reg::SDRAM_RD, Ucode_reg::SDRAM_WR,
                  Ucode_reg::SRAM_RD, Ucode_reg::SRAM_WR})
        Ucode_reg::drop_views_of(register_file(t));
    if (chip)
        unlink_fbox(this);
}

const char* Fbox::chip_name() const
{
    return chip ? wires.chip_name : "";
}

// The engine keeps ownership. The result is null for any other register type, and also before
// registration has created the arrays.
Array* Fbox::register_file(int reg_type) const
{
    switch (reg_type) {
    case Ucode_reg::GPR_A: return dp.gpr_a.get();
    case Ucode_reg::GPR_B: return dp.gpr_b.get();
    case Ucode_reg::SDRAM_RD: return dp.sdram_read_xfer.get();
    case Ucode_reg::SDRAM_WR: return dp.sdram_write_xfer.get();
    case Ucode_reg::SRAM_RD: return dp.sram_read_xfer.get();
    case Ucode_reg::SRAM_WR: return dp.sram_write_xfer.get();
    default: return nullptr;
    }
}

int Fbox::reg_map_addr(int operand, int operand_kind, int context) const
{
    // The leading :: is needed: without it the name would find this member function. The free
    // function takes the context first and the operand second.
    return static_cast<int>(::reg_map_addr(static_cast<uint32_t>(context), static_cast<uint32_t>(operand),
                                           operand_kind, BANK_NONE));
}

// Returns 1 on success and 0 on a refused call, which leaves f unchanged. The order matters: the
// prefix comes before every registration because all names start with it, the store size before
// the control group, and the registers of a group before its muxes. f joins the chip's list by
// address, so it must not be moved or copied elsewhere afterwards.
int create_fbox_unit(Fbox& f, Chip* owner, const Fbox_wires& wires, const char* name, int number)
{
    // The chip pointer doubles as the mark of a registered engine; the destructor and fbox_connect
    // test it too.
    if (f.chip) {
        sim_error("Fbox, \"%s\", is already registered.\n", f.prefix.c_str());
        return 0;
    }
    if (!name || !*name) {
        sim_error("Fbox name missing for fbox %d.\n", number);
        return 0;
    }
    f.number = number;
    f.name = name;
    f.chip = owner;
    f.wires = wires;
    fbox_summary_moved(f);  // a list with one more engine
    // An empty chip prefix and the name "f0" give "f0.", the three-character form that
    // find_fbox_of_state looks for first.
    f.prefix = std::string(wires.chip_prefix) + name + ".";
    // The chip revision fixes the control store's size for the chip's life.
    f.large_store = sim_params.major_stepping >= 3;

    // No line is bound yet, so this judges the idle values alone; fbox_connect repeats it after
    // binding.
    update_signal_lines_idle(f);
    register_datapath(f);
    bind_muxes(f, "dp");
    register_control(f);
    bind_muxes(f, "ctl");
    f.reset_input.reset(
        new Delay((f.prefix + "unique_input.reset").c_str(), 1, 1, Delay::CLK_FBOX, Delay::MODE_CHECKED));
    register_instrumentation(f);
    // Registered apart from the list because the counter is signed and its address needs the cast.
    // The -1 of a reset shows as 0xFFFFFFFF through this state.
    f.time_slice_state.reset(new State((f.prefix + "art.time_slice_counter").c_str(), MODEL_ARTIFACT, 32,
                                       reinterpret_cast<uint32_t*>(&f.time_slice_counter)));
    bind_muxes(f, "art");
    register_statistics(f);

    auto& reg = registry();
    Chip_fboxes* rec = chip_record(owner);
    if (!rec) {
        // Adding a record can reallocate the vector and leave the cached pointer to another chip's
        // record dangling.
        forget_last_record();
        reg.emplace_back();
        rec = &reg.back();
        rec->chip = owner;
    }
    // The chip's engines no longer rest as one: the new engine is not
    // resting.
    if (f.wires.rest_group)
        fbox_rest_group_end(*f.wires.rest_group);
    // The engine goes in at the tail, which keeps the list in creation order; the first engine of
    // a chip becomes both head and tail.
    f.next = nullptr;
    (rec->tail ? rec->tail->next : rec->head) = &f;
    rec->tail = &f;
    ++rec->count;

    f.cmd_req.reset(new Delay((f.prefix + "cmd_req").c_str(), 3, 1, Delay::CLK_FBOX, Delay::MODE_CHECKED));
    fbox_keep_signals_lazily(f);
    return 1;
}

// Binds the engine's lines by name and then renews what was concluded from the old bindings. It
// can run repeatedly, as every reset ends with it, and does nothing for an engine that is not
// registered.
void fbox_connect(Fbox& f)
{
    if (!f.chip)
        return;
    // The lines a rest and the list's summary stand on are bound again.
    fbox_rest_end(f);
    fbox_summary_moved(f);
    const std::string cp = f.wires.chip_prefix;
    // Names are built on the chip's prefix and not on the engine's, so all engines of a chip look
    // up the same lines. An engine picks out its own signals by comparing the value with its
    // number.
    auto in = [&](Line_in& l, const char* n) { l.connect((cp + n).c_str()); };
    auto out = [&](Line_out& l, const char* n) { l.connect((cp + n).c_str()); };
    Fbox_links& k = f.links;
    in(k.sram_sdone_fbox, "sc.sram_sdone_fbox");
    in(k.sram_sdone_ctx, "sc.sram_sdone_ctx");
    in(k.sdram_sdone_fbox, "dc.sdram_sdone_fbox");
    in(k.sdram_sdone_ctx, "dc.sdram_sdone_ctx");
    in(k.fbi_sdone_fbox, "fbi.fbi_sdone_fbox");
    in(k.fbi_sdone_ctx, "fbi.fbi_sdone_ctx");
    in(k.fbi_sdone_type, "fbi.fbi_sdone_type");
    in(k.ithread_sdone_fbox, "fbi.ithread_sdone_fbox");
    in(k.ithread_sdone_ctx, "fbi.ithread_sdone_ctx");
    in(k.signal_rec_ctl_fbox, "fbi.signal_rec_ctl_fbox");
    in(k.signal_rec_ctl_ctx, "fbi.signal_rec_ctl_ctx");
    in(k.pci_sdone_fbox, "p.pci_sdone_fbox");
    in(k.pci_sdone_ctx, "p.pci_sdone_ctx");
    in(k.seq_num1_change, "fbi.seq_num1_change");
    in(k.seq_num2_change, "fbi.seq_num2_change");
    in(k.rec_req_avail, "fbi.rec_req_avail");
    in(k.fbox_push_protect, "fbi.fbox_push_protect");
    in(k.sdram_tfifo_xfer_done_p2, "fbi.sdram_tfifo_xfer_done_p2");
    in(k.rec_ready_control, "fbi.rec_ready_control");
    in(k.xmit_ready_control, "fbi.xmit_ready_control");
    in(k.dc_odd_cycle, "dc.odd_cycle");
    in(k.sdram_push_id, "sdram_push_id");
    in(k.sdram_push_addr, "sdram_push_addr");
    in(k.sdram_push_data, "sdram_push_data");
    in(k.sdram_pull_id, "sdram_pull_id");
    in(k.sdram_pull_addr, "sdram_pull_addr");
    in(k.sbus_push_id, "sbus_push_id");
    in(k.sbus_push_addr, "sbus_push_addr");
    in(k.sbus_push_data, "sbus_push_data");
    in(k.sbus_pull_id, "sbus_pull_id");
    in(k.sbus_pull_addr, "sbus_pull_addr");
    in(k.cmd_drv_en, "fbi.cmd_drv_en");
    out(k.sdram_pull_data, "sdram_pull_data");
    out(k.sbus_pull_data, "sbus_pull_data");
    update_signal_lines_idle(f);
    f.xfer_quiet = false;
    f.xfer_quiet_writes = FBOX_NOT_QUIET;

    if (Chip_fboxes* rec = chip_record(f.chip)) {
        // The name may be missing or belong to something else: the cast gives null for an object
        // that is not a State, and the type is checked before the object is taken as a Statistic.
        State* s = dynamic_cast<State*>(find_name((cp + "stat.thread_start_spacing").c_str()));
        rec->thread_start_spacing = s && s->type() == STATISTIC ? s->object_as<Statistic>() : nullptr;
    }
}

// Sets the values that must not stay zero after the general state reset, drops conclusions drawn
// from the old state, and reconnects the lines last. It returns 1 in all cases.
int reset_fbox_unit(Fbox& f)
{
    // The signals left to the hook are of the state before the reset; a
    // rest ends there.
    fbox_produce_signals(f);
    fbox_rest_end(f);
    // One bit per context: 15 has bits 0 to 3 set, so fbox_context_arbitration considers all four
    // contexts.
    f.ctl.ctx_enables_csr = 15;
    f.ctl.cc_enables_csr = 2;
    f.time_slice_counter = -1;
    // All ones lies beyond any address of a 2048-word store.
    f.art.thread_start_addr = 0xFFFFFFFFu;
    f.art.thread_stop_addr = 0xFFFFFFFFu;
    fill(f.art.thread_start_cycle, 0xFFFFFFFFu);
    fill(f.art.pending_meta_tags_0, 0xFFFFFFFFu);
    fill(f.art.pending_meta_tags_1, 0xFFFFFFFFu);
    fill(f.art.pending_meta_tags_2, 0xFFFFFFFFu);
    fill(f.art.pending_meta_tags_3, 0xFFFFFFFFu);
    f.art.enable = 1;
    f.p1_flags_writes = ~uint64_t(0);
    fbox_ready_moving(f);
    f.signals_quiet_writes = FBOX_NOT_QUIET;
    fbox_summary_moved(f);
    // The words the state reset left in the pipeline are zeros, which decode
    // as register writes: the next edge moves them on as bubbles, so the
    // pipeline starts empty.
    Fbox_ctl& c = f.ctl;
    // Both sets of flags are needed: the branch logic tests p1_abort, for instance, while the
    // arbitration tests p1_piped_abort.
    c.p0_abort = c.p1_abort = c.p2_abort = c.p3_abort = c.p4_abort = 1;
    c.p1_piped_abort = c.p2_piped_abort = c.p3_piped_abort = c.p4_piped_abort = 1;
    if (f.cmd_req)
        f.cmd_req->reset();
    // The last start is shared by the whole chip, so only the reset of the first engine on the
    // list clears it. Resetting another engine by itself keeps the chip's value.
    if (Chip_fboxes* rec = chip_record(f.chip))
        if (rec->head == &f)
            rec->last_thread_start = -1;
    fbox_connect(f);
    return 1;
}

// The first engine created comes first, and the rest follow through next. A chip without
// registered engines gives null.
Fbox* fbox_list(const Chip* chip)
{
    Chip_fboxes* rec = chip_record(chip);
    return rec ? rec->head : nullptr;
}

int fbox_count(const Chip* chip)
{
    Chip_fboxes* rec = chip_record(chip);
    return rec ? rec->count : 0;
}

// A number that is not found is reported as an error and gives null, which callers have to check.
// If two engines shared a number, the one created first would be returned.
Fbox* find_fbox_by_number(const Chip* chip, int number)
{
    for (Fbox* f = fbox_list(chip); f; f = f->next)
        if (f->number == number)
            return f;
    sim_error("Fbox address, %d, is invalid.\n", number);
    return nullptr;
}

// Finds the engine whose prefix begins the state's name: "f2.dp.gpr_a" belongs to the engine with
// prefix "f2.". No match gives null without an error message.
Fbox* find_fbox_of_state(const char* name)
{
    if (!name)
        return nullptr;
    // f0. .. f5. name a microengine of the unnamed chip.
    // Every chip's engines are on the lists (a chip's list holds exactly
    // the engines registered for it).
    if (name[0] == 'f' && name[1] >= '0' && name[1] <= '5' && name[2] == '.') {
        for (const Chip_fboxes& r : registry())
            for (Fbox* f = r.head; f; f = f->next)
                if (f->prefix.size() == 3 && f->prefix.compare(0, 3, name, 3) == 0)
                    return f;
        return nullptr;
    }
    for (const Chip_fboxes& r : registry())
        for (Fbox* f = r.head; f; f = f->next) {
            // The prefix ends in a dot, so "f1." does not match a name that starts with "f10.".
            // The length is tested because a comparison over 0 characters would match every name.
            const std::size_t n = f->prefix.size();
            if (n && std::strncmp(f->prefix.c_str(), name, n) == 0)
                return f;
        }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Statistics of the cycle.

int32_t fbox_now()
{
    // Gives 0 as long as there is no scheduler, so it can be called early.
    return sched ? static_cast<int32_t>(sched->clock_cycle(CLK_CORE)) : 0;
}

// A context starts a measured run at the start address.
void fbox_start_thread_run(Fbox& f, uint32_t& start, int32_t now)
{
    // The spacing runs between consecutive starts on any engines of the chip: starts at cycles 100
    // and 140 add a sample of 40. The last start is stored even without a statistic to feed.
    if (Chip_fboxes* rec = chip_record(f.chip)) {
        if (rec->last_thread_start != -1 && rec->thread_start_spacing)
            rec->thread_start_spacing->add_sample(now - rec->last_thread_start);
        rec->last_thread_start = now;
    }
    start = static_cast<uint32_t>(now);
}

// ---------------------------------------------------------------------------
// Read latencies.

namespace {

// The FBI's auto-push maps the register (0..31) of microengine fbox.
bool auto_push_mapped(const Fbox& f, int fbox, uint32_t reg)
{
    // In each control word bit 9 must be set, bits 4..2 give the engine, bits 1..0 the block of
    // eight registers, and bits 7..6 how many registers from the start of that block are mapped.
    // 0x2C9 has count 3, engine 2 and block 1, so it maps registers 8, 9 and 10 of engine 2.
    for (uint32_t ctl : {f.links.rec_ready_control.value(), f.links.xmit_ready_control.value()}) {
        if ((ctl & 0x200) && ((ctl >> 2) & 7) == static_cast<uint32_t>(fbox) && (ctl & 3) == reg / 8 &&
            (reg & 7) < ((ctl >> 6) & 3))
            return true;
    }
    return false;
}

}  // namespace

// Marks the target's transfer registers at the issue of a read, for fbox_sample_read_latency to
// pick up later. The tag holds the cycle from bit 4 up, the kind in bits 3..1 and the lock flag in
// bit 0: cycle 100, kind 1, locked, gives 0x643.
void fbox_tag_read_latency(Fbox& issuer, int target, int first_reg, int xfer_cnt, int kind, int lock)
{
    Fbox* t = find_fbox_by_number(issuer.chip, target);
    if (!t)
        return;
    Array* arr = kind == 2 ? t->art.sdram_xfer_read_latency.get() : t->art.sram_xfer_read_latency.get();
    // xfer_cnt is one less than the number of units, and kinds 2 and 4 move two registers per
    // unit. A count of 1 covers four registers for them and two for the other kinds.
    const int n = (kind == 2 || kind == 4) ? 2 * (xfer_cnt + 1) : xfer_cnt + 1;
    const uint32_t tag =
        (static_cast<uint32_t>(fbox_now()) << 4) | (static_cast<uint32_t>(kind & 7) << 1) | (lock ? 1u : 0u);
    for (int i = 0; i < n; ++i) {
        const int reg = first_reg + i;
        // Data the FBI pushes on its own is not the reference's to time.
        if (kind != 2 && reg >= 0 && auto_push_mapped(issuer, target, static_cast<uint32_t>(reg))) {
            sim_warning("Read to fbox %d, ctx %d issued using an xfer reg mapped to an auto-push "
                        "function\n",
                        target, reg / 8);
            continue;
        }
        // Only the last register carries the tag, so one reference gives at most one sample. The
        // others get 0, whose kind field selects no statistic when they are read.
        arr->write_lw(reg, i == n - 1 ? tag : 0);
    }
}

// Turns a tag left by fbox_tag_read_latency into a latency sample when the register is read.
// Reading cycle 130 against the tag 0x643 gives 130 - 100 = 30 in the locked SRAM statistic.
void fbox_sample_read_latency(Fbox& f, bool sdram, uint32_t reg)
{
    if (auto_push_mapped(f, f.number, reg))
        return;
    Array* arr = sdram ? f.art.sdram_xfer_read_latency.get() : f.art.sram_xfer_read_latency.get();
    const int index = static_cast<int>(reg);
    // The range is checked before the valid bit is asked for, and an entry without a valid bit has
    // no tag to read.
    if (index < 0 || index >= arr->size() || !arr->Array::valid_bit(index, 0, 0))
        return;
    const uint32_t entry = *arr->Array::word_ptr(index);
    if (entry == 0xFFFFFFFFu)
        return;
    // The tag is used up here, so further reads of the same register add no second sample.
    arr->write_lw(index, 0xFFFFFFFFu);
    Statistic* s = nullptr;
    // Only kind 1 splits by the lock bit. Kinds 0 and 7 leave s null and count nowhere.
    switch ((entry >> 1) & 7) {
    case 1: s = (entry & 1) ? f.stat.sram_read_lk_latency.get() : f.stat.sram_read_latency.get(); break;
    case 2: s = f.stat.sdram_read_latency.get(); break;
    case 3: s = f.stat.scratch_read_latency.get(); break;
    case 4: s = f.stat.rfifo_read_latency.get(); break;
    case 5: s = f.stat.fbi_csr_read_latency.get(); break;
    case 6: s = f.stat.hash_read_latency.get(); break;
    default: break;
    }
    if (s)
        s->add_sample(fbox_now() - static_cast<int32_t>(entry >> 4));
}
