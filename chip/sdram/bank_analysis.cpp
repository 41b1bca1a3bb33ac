/*
 * Keeps one Eval_mem_entry for each candidate bank-bit position and offers every recorded
 * reference to all of them. The counters build up from init until clear, and print turns them into
 * ratings scaled against the best one. A single walk order, each_entry, serves printing, saving
 * and restoring, which lets the saved stream go without labels. While the analysis is disabled,
 * recording does nothing and a save holds just the flag.
 */
#include "chip/sdram/bank_analysis.h"

#include <string>

#include "kernel/messages.h"
#include "kernel/sim/save_restore.h"

int Eval_mem::init(int hi, int lo)
{
    if (hi < lo || lo < 0 || hi > 25) {
        sim_error("Invalid argument passed to Eval_mem constructor.\n");
        return 0;
    }
    clear();
    // With hi 5 and lo 0, n is 5: single-bit entries sit at positions 0 to 5 and two-bit entries
    // at 0 to 4. The extra single-bit entry exists because a pair at position n - 1 already
    // reaches bit n. Equal bounds leave one single-bit entry and no pairs.
    n = hi - lo;
    a.assign(static_cast<size_t>(n) + 1, Eval_mem_entry{});
    b.assign(static_cast<size_t>(n), Eval_mem_entry{});
    for (int i = 0; i < n; ++i) {
        a[static_cast<size_t>(i)].init(false, i);
        b[static_cast<size_t>(i)].init(true, i);
    }
    a[static_cast<size_t>(n)].init(false, n);
    enabled = true;
    return 1;
}

void Eval_mem::clear()
{
    a.clear();
    b.clear();
    // Clearing a vector keeps its capacity; this asks for the memory back too.
    a.shrink_to_fit();
    b.shrink_to_fit();
    n = 0;
    enabled = false;
}

void Eval_mem::record_ref(uint32_t address, uint32_t xfer_cnt)
{
    if (!enabled)
        return;
    // The reference travels to the entries through statics shared by every analysis, so both must
    // be set before the loop.
    Eval_mem_entry::cur_address = address;
    Eval_mem_entry::cur_length = xfer_cnt;
    for (int i = 0; i < n; ++i) {
        b[static_cast<size_t>(i)].record_ref();
        a[static_cast<size_t>(i)].record_ref();
    }
    a[static_cast<size_t>(n)].record_ref();
}

namespace {

// The print order: B[0], A[0], B[1], A[1], ..., A[n].
template <class F>
void each_entry(Eval_mem& m, F f)
{
    for (int i = 0; i < m.n; ++i) {
        f(m.b[static_cast<size_t>(i)]);
        f(m.a[static_cast<size_t>(i)]);
    }
    // After clear, n is 0 and a is empty, so this test prevents an access to a[0].
    if (!m.a.empty())
        f(m.a[static_cast<size_t>(m.n)]);
}
template <class F>
void each_entry(const Eval_mem& m, F f)
{
    // Dropping const lets save_state share the walk; a callback used this way must leave the
    // entries unchanged.
    each_entry(const_cast<Eval_mem&>(m), f);
}

}  // namespace

void Eval_mem::print()
{
    sim_print("  bank      aggregate   empirical theoretical intra-ref   bank0    bank1    bank2    "
              "bank3\n");
    sim_print("  bits      goodness      bank     max bank     bank       refs     refs     refs     "
              "refs\n");
    sim_print("  bits       rating     crossings  crossings  crossings\n");
    sim_print("%s\n", std::string(92, '-').c_str());
    // The maximum must start afresh, and the first pass must finish before the second, because
    // each printed rating is divided by the maximum over all entries.
    Eval_mem_entry::max_rating = 0;
    each_entry(*this, [](Eval_mem_entry& e) { e.compute_rating(); });
    each_entry(*this, [](Eval_mem_entry& e) {
        // An entry starts with last_bank 0, so a first reference to another bank already counts
        // one crossing. One crossing with nothing theoretical therefore shows no real movement,
        // and the row is left out.
        if (e.crossings <= 1 && e.theoretical == 0)
            return;
        const double scaled =
            Eval_mem_entry::max_rating == 0
                ? 0.0
                : static_cast<double>(e.rating) / static_cast<double>(Eval_mem_entry::max_rating);
        sim_print("0x%06X    %6.2f   %8d   %8d   %8d   %8d %8d %8d %8d\n", e.mask, scaled,
                  e.crossings - e.intra_crossings, e.theoretical - e.intra_crossings, e.intra_crossings,
                  e.refs_per_bank[0], e.refs_per_bank[1], e.refs_per_bank[2], e.refs_per_bank[3]);
    });
}

namespace {

// Words are written as they lie in memory, so the file follows the host's byte order.
bool put(FILE* f, int32_t v)
{
    return std::fwrite(&v, 4, 1, f) == 1;
}
bool get(FILE* f, int32_t* v)
{
    return std::fread(v, 4, 1, f) == 1;
}

}  // namespace

int Eval_mem::save_state(FILE* f) const
{
    bool ok = put(f, enabled ? 1 : 0);
    if (!enabled)
        return ok ? 1 : 0;
    ok = ok && put(f, n);
    // After a failed write, ok stops all further ones although the walk goes on. Each entry takes
    // ten words, so n = 5 gives 11 entries and 440 bytes after the two leading words. The
    // theoretical count and rating are left out because print computes them again.
    each_entry(*this, [&](Eval_mem_entry& e) {
        ok = ok && put(f, static_cast<int32_t>(e.mask)) && put(f, static_cast<int32_t>(e.upper_mask)) &&
             put(f, e.s);
        for (int k = 0; k < 4; ++k)
            ok = ok && put(f, e.refs_per_bank[k]);
        ok = ok && put(f, e.crossings) && put(f, e.intra_crossings) && put(f, e.last_bank);
    });
    return ok ? 1 : 0;
}

int Eval_mem::rest_state(FILE* f)
{
    int32_t on = 0;
    if (!get(f, &on) || on < 0 || on > 1)
        return save_file_damaged("SDRAM bank analysis record");
    if (!on) {
        clear();
        return 1;
    }
    int32_t count = 0;
    // At most 25 positions fit the address; the file must also hold them.
    if (!get(f, &count) || count < 0 || count > 25)
        return save_file_damaged("SDRAM bank analysis record");
    // Reading fills a local object, which replaces this one only after the last check.
    Eval_mem m;
    m.enabled = true;
    m.n = count;
    m.a.assign(static_cast<size_t>(count) + 1, Eval_mem_entry{});
    m.b.assign(static_cast<size_t>(count), Eval_mem_entry{});
    bool ok = true;
    each_entry(m, [&](Eval_mem_entry& e) {
        int32_t mask = 0, upper = 0;
        ok = ok && get(f, &mask) && get(f, &upper) && get(f, &e.s);
        for (int k = 0; k < 4; ++k)
            ok = ok && get(f, &e.refs_per_bank[k]);
        ok = ok && get(f, &e.crossings) && get(f, &e.intra_crossings) && get(f, &e.last_bank);
        e.mask = static_cast<uint32_t>(mask);
        e.upper_mask = static_cast<uint32_t>(upper);
        // The position serves as a shift count in record_ref, where 32 or more would be undefined
        // for a 32-bit word.
        ok = ok && e.s >= 0 && e.s < 32;
    });
    if (!ok)
        return save_file_damaged("SDRAM bank analysis record");
    *this = std::move(m);
    return 1;
}
