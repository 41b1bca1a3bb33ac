// The core's part of a save file: the storage no named signal holds. The
// named states alone would pair a saved moment's outputs with the inputs
// and caches of a later one: a restore into a line fill would find the
// line already valid, and every latch would take at its next edge the
// input the later run had formed.
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "core/core_model.h"
#include "kernel/sim/save_restore.h"
#include "kernel/state/kinds_io.h"

namespace {

// A stretch of the record: words copied as they are. check (may be null)
// names what is wrong with the stretch as a file holds it, or returns
// null.
struct Stretch {
    size_t bytes;
    void* (*at)(Core_model& m);
    const char* (*check)(const void* words);
};

template <class T>
constexpr size_t bytes_of()
{
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % sizeof(uint32_t) == 0,
                  "a stretch is whole words");
    // Padding would put bytes no run sets into the file, so two runs in
    // the same state would save different files.
    static_assert(std::has_unique_object_representations_v<T>, "a stretch has no padding");
    return sizeof(T);
}

// check_as<T, F>: F run on a copy of the words as a T.
template <class T, const char* (*F)(const T&)>
const char* check_as(const void* words)
{
    const auto t = std::make_unique<T>();
    std::memcpy(static_cast<void*>(t.get()), words, sizeof(T));
    return F(*t);
}

const char* check_ybox_inputs(const Ybox_inputs& in)
{
    // It indexes the sixteen banks' fill pointers.
    return in.ibank_piped > 15 ? "core instruction cache bank out of range" : nullptr;
}

bool plan_fits(const Dside_access* plan, int count)
{
    if (count < 0 || count > dside_plan_max)
        return false;
    for (int i = 0; i < dside_plan_max; ++i) {
        const Dside_access& a = plan[i];
        if (a.kind > Dside_access::CP15_WRITE || (a.size != 1 && a.size != 2 && a.size != 4) || a.sext > 1 ||
            a.lock > 1 || a.user > 1 || a.crn > 15 || a.cop_opc > 0x7F)
            return false;
    }
    return true;
}

const char* check_dside(const Core_dside& d)
{
    // The plans' counts and position index their accesses, the fill bank
    // and line the cache's arrays, the castout's first half the write
    // buffer's entries; the state and walk step select the control's arms.
    if (d.staged_count < 0 || d.staged_count > 2 || !plan_fits(d.staged[0].plan, d.staged[0].count) ||
        !plan_fits(d.staged[1].plan, d.staged[1].count))
        return "core data side staged plan out of range";
    if (!plan_fits(d.plan, d.plan_count) || d.plan_pos < 0 || d.plan_pos > d.plan_count)
        return "core data side plan out of range";
    if (d.fill_bank > 7 || d.fill_line >= dcache_no_line)
        return "core data cache fill line out of range";
    if (d.wb_co_first < -1 || d.wb_co_first > 7)
        return "core write buffer entry out of range";
    if (d.state < Core_dside::IDLE || d.state > Core_dside::CASTOUT || d.walk_step < WALK_NONE ||
        d.walk_step > WALK_ABORT)
        return "core data side state out of range";
    return nullptr;
}

const char* check_ebox_inputs(const Ebox_inputs& in)
{
    // A shift by the count must stay below the word's width.
    return in.shift_cnt > 31 ? "core shift count out of range" : nullptr;
}

// The instruction cache's lines, tags and translation entries and the
// fetch box's latch inputs; the data side's storage and plans; the issue,
// execute and multiply boxes' latch inputs and what the issue box's decode
// read; and the count of cycles since the reset.
const Stretch stretches[] = {
    {sizeof(Core_icache::data), [](Core_model& m) -> void* { return m.icache.data; }, nullptr},
    {sizeof(Core_icache::tag), [](Core_model& m) -> void* { return m.icache.tag; }, nullptr},
    {sizeof(Core_icache::itb), [](Core_model& m) -> void* { return m.icache.itb; }, nullptr},
    {bytes_of<Ybox_inputs>(), [](Core_model& m) -> void* { return &m.icache.in; },
     check_as<Ybox_inputs, check_ybox_inputs>},
    {bytes_of<Core_dside>(), [](Core_model& m) -> void* { return &m.dside; },
     check_as<Core_dside, check_dside>},
    {bytes_of<uint32_t>(), [](Core_model& m) -> void* { return &m.i_issue_pending; }, nullptr},
    {bytes_of<uint32_t>(), [](Core_model& m) -> void* { return &m.i_issue_now; }, nullptr},
    {sizeof(Core_model::ibox_decode_seen), [](Core_model& m) -> void* { return m.ibox_decode_seen; },
     nullptr},
    {bytes_of<Ebox_inputs>(), [](Core_model& m) -> void* { return &m.ebox_in; },
     check_as<Ebox_inputs, check_ebox_inputs>},
    {bytes_of<Mul_inputs>(), [](Core_model& m) -> void* { return &m.mul_in; }, nullptr},
    {bytes_of<uint32_t>(), [](Core_model& m) -> void* { return &m.ebox_spsr_clock; }, nullptr},
    {bytes_of<uint32_t>(), [](Core_model& m) -> void* { return &m.cycles_out_of_reset; }, nullptr},
};

// A word of the core's signal record that no state registers: a latch's
// input, or a word of a box's own array. Each holds a value of its
// signal's width.
struct Unnamed_word {
    uint32_t offset;
    uint32_t mask;
    const char* name;
};

constexpr uint32_t width_mask(int width)
{
    return width >= 32 ? ~uint32_t{0} : (uint32_t{1} << width) - 1;
}

std::vector<Unnamed_word> make_unnamed_words()
{
    std::vector<Unnamed_word> v;
    // A latch's words: the output, the input, then a spare no box writes.
    constexpr uint32_t latch_words = sizeof(Core_latch) / sizeof(uint32_t);
    const auto add_latch_input = [&v](const char* name, uint32_t offset, int width, int latch) {
        if (latch)
            v.push_back({offset + 1, width_mask(width), name});
    };
    const auto add_box_array = [&v](const char* name, uint32_t offset, int count, int width, int latch) {
        for (int e = 0; e < count; ++e) {
            if (latch) {
                v.push_back({offset + e * latch_words, width_mask(width), name});
                v.push_back({offset + e * latch_words + 1, width_mask(width), name});
            } else {
                v.push_back({offset + static_cast<uint32_t>(e), width_mask(width), name});
            }
        }
    };
#define CORE_WORD(n) static_cast<uint32_t>(offsetof(Core_signals, n) / sizeof(uint32_t))
#define CORE_SIGNAL(n, w, k, l) add_latch_input(#n, CORE_WORD(n), w, l);
#define CORE_ARRAY(n, c, w, k)
#define CORE_BOX_ARRAY(n, c, w, k, l) add_box_array(#n, CORE_WORD(n), c, w, l);
#include "core/core_signal_table.inc"
#undef CORE_SIGNAL
#undef CORE_ARRAY
#undef CORE_BOX_ARRAY
#undef CORE_WORD
    return v;
}

const std::vector<Unnamed_word>& unnamed_words()
{
    static const std::vector<Unnamed_word> v = make_unnamed_words();
    return v;
}

size_t stretch_words()
{
    size_t n = 0;
    for (const Stretch& s : stretches)
        n += s.bytes / sizeof(uint32_t);
    return n;
}

size_t record_words()
{
    return stretch_words() + unnamed_words().size();
}

}  // namespace

int core_model_save(const Core_model& m, FILE* f)
{
    // The stretches only read here.
    Core_model& from = const_cast<Core_model&>(m);
    std::vector<uint32_t> w(record_words());
    size_t at = 0;
    for (const Stretch& s : stretches) {
        std::memcpy(w.data() + at, s.at(from), s.bytes);
        at += s.bytes / sizeof(uint32_t);
    }
    for (const Unnamed_word& u : unnamed_words())
        w[at++] = *core_signal_word(from.c, u.offset);
    for (uint32_t v : w)
        if (!kinds_io::put_word(f, static_cast<int32_t>(v)))
            return 0;
    return 1;
}

int core_model_restore(Core_model& m, FILE* f)
{
    // Read whole and checked before any of it is taken.
    std::vector<uint32_t> w(record_words());
    for (uint32_t& v : w) {
        int32_t x = 0;
        if (!kinds_io::get_word(f, &x))
            return save_file_damaged("core record truncated");
        v = static_cast<uint32_t>(x);
    }
    size_t at = 0;
    for (const Stretch& s : stretches) {
        if (s.check) {
            const char* wrong = s.check(w.data() + at);
            if (wrong)
                return save_file_damaged(wrong);
        }
        at += s.bytes / sizeof(uint32_t);
    }
    // Some of them index arrays (a fill pointer, a bank): none may be
    // wider than its signal.
    for (const Unnamed_word& u : unnamed_words()) {
        if (w[at++] & ~u.mask) {
            char what[160];
            std::snprintf(what, sizeof what, "core signal %s out of range", u.name);
            return save_file_damaged(what);
        }
    }
    at = 0;
    for (const Stretch& s : stretches) {
        std::memcpy(s.at(m), w.data() + at, s.bytes);
        at += s.bytes / sizeof(uint32_t);
    }
    for (const Unnamed_word& u : unnamed_words())
        *core_signal_word(m.c, u.offset) = w[at++];
    // What the settling passes remember belongs to the state before.
    m.icache.settle_valid = 0;
    m.ebox_level_valid = 0;
    m.ebox_datapath_epoch = ~uint64_t{0};
    m.ibox_low_valid = 0;
    m.bus_level_valid = 0;
    m.bus_carry = 0;
    m.dside_level_valid = 0;
    m.ibox_decode_valid = 0;
    return 1;
}
