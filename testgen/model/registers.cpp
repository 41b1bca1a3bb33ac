/*
 * Keeps the state of the registers per slot: a relative register has four slots, one for each
 * thread, and an absolute one uses slot 0 alone. Registers builds six banks and pairs the read and
 * write transfer registers as partners. An allocation draws a register type, then a bank with
 * room, then a start inside that bank, and updates the use counts and the bank's free counts
 * together. Reads and writes of values leave access marks, and these later decide which registers
 * appear in the initialization and result dumps.
 */
#include "testgen/model/registers.h"

#include "kernel/messages.h"
#include "testgen/cg_out.h"
#include "testgen/distribution.h"
#include "testgen/rand.h"

namespace {

// Runs f for one thread, or for 0..3 when thread is ALL_THREADS.
template <class F>
void each_thread(int thread, F f)
{
    // Other thread numbers are passed over without a message, so value_of(4) returns 0 and marks
    // nothing.
    if (thread == ALL_THREADS) {
        for (int t = 0; t < 4; ++t)
            f(t);
    } else if (thread >= 0 && thread < 4) {
        f(thread);
    }
}

const char* bank_prefix(int bank_type)
{
    switch (bank_type) {
    case 0: return "a";
    case 1: return "b";
    case 2: return "$";
    default: return "$$";
    }
}

}  // namespace

// The first access settles first_access for good: a register read and later written stays at 1 and
// still needs its initial value in the dump. Once both marks are set there is nothing left to
// change, so the journal gets an entry only when a mark really changes, taken before the change so
// that it can be put back.
void Reg::mark(int s, int first)
{
    if (accessed[s] && first_access[s] != 0)
        return;
    if (bank && bank->journal)
        bank->journal->push_back({this, s, accessed[s], first_access[s]});
    accessed[s] = true;
    if (first_access[s] == 0)
        first_access[s] = first;
}

// Reading has a side effect, the access mark, so this is not for merely peeking at a value. With
// ALL_THREADS every slot is marked and the value of thread 3, the last one visited, is returned.
uint32_t Reg::value_of(int thread)
{
    uint32_t v = 0;
    each_thread(thread, [&](int t) {
        int s = slot(t);
        mark(s, 1);
        v = value[s];
    });
    return v;
}

void Reg::write_value(uint32_t v, int thread)
{
    each_thread(thread, [&](int t) {
        int s = slot(t);
        // The old value is not journaled here; the journal holds marks only.
        value[s] = v;
        mark(s, 2);
    });
}

// Sets the current value along with the initial one and leaves no mark, so a later read still
// counts as the first access.
void Reg::set_initial_value(uint32_t v, int thread)
{
    each_thread(thread, [&](int t) {
        initial_value[slot(t)] = v;
        value[slot(t)] = v;
    });
}

// One result cannot stand for four threads, so ALL_THREADS is reported as an error and gives 0.
uint32_t Reg::init_value(int thread) const
{
    if (thread == ALL_THREADS) {
        sim_error("Reg::init_value can only return 1 value.\n");
        return 0;
    }
    return thread >= 0 && thread < 4 ? initial_value[slot(thread)] : 0;
}

// A positive delta adds that many uses; zero or any negative delta gives up exactly one, and does
// nothing if there is none. A cross-linked partner follows with the same change. For example, a
// linked pair with one use each and delta -1 ends with both counts at 0, the link gone and one
// more free register in each bank.
void Reg::allocate(int delta, int thread)
{
    each_thread(thread, [&](int t0) {
        int t = slot(t0);
        int d = delta;
        if (d <= 0) {
            if (alloc_count[t] == 0)
                return;
            d = -1;
        }
        int before = alloc_count[t];
        alloc_count[t] += d;
        if (cross_linked[t] && partner) {
            // Lift the link while the partner changes, so it does not come back.
            cross_linked[t] = false;
            partner->cross_linked[partner->slot(t0)] = false;
            partner->allocate(d, t0);
            // The link lasts only as long as the register is in use.
            bool keep = alloc_count[t] != 0;
            cross_linked[t] = keep;
            partner->cross_linked[partner->slot(t0)] = keep;
        }
        // Free counts move only when the use count leaves or reaches zero; a second use of the
        // same register takes nothing more from the bank.
        if ((before == 0) != (alloc_count[t] == 0) && bank) {
            int& free = absolute ? bank->free_absolute : bank->free_relative[t];
            free += alloc_count[t] == 0 ? 1 : -1;
        }
    });
}

// Marks both sides, so that allocate() on either one carries over to the other. It changes no use
// counts itself.
int Reg::cross_link(bool on, int thread)
{
    if (!partner || !partner->partner) {
        sim_error("Program error in Reg::cross_link() routine.\n");
        return 0;
    }
    each_thread(thread, [&](int t) {
        cross_linked[slot(t)] = on;
        partner->cross_linked[partner->slot(t)] = on;
    });
    return 1;
}

void Reg::set_valid(bool v, int thread)
{
    each_thread(thread, [&](int t) { valid[slot(t)] = v; });
}

// Each thread's block spans all registers of the bank. In a bank of 64 without absolute registers
// a block is 16 long, so register 5 of thread 2 is at 5 + 2 * 16 = 37. Absolute registers ignore
// the thread.
int Reg::address(int thread) const
{
    if (absolute || !bank)
        return number;
    return number + thread * (bank->num_relative + bank->num_absolute);
}

std::string Reg::display_name(int thread) const
{
    if (!absolute && thread >= 0)
        return sim_format("%s/thd=%d", name.c_str(), thread);
    return name;
}

Reg_bank::Reg_bank(const char* bank_name, int type, int side, int bank_size, int absolutes)
    : num_absolute(absolutes), size(bank_size), bank_type(type), rw_side(side), name(bank_name)
{
    num_relative = size / 4 - absolutes % 2 - absolutes / 4;
    // A transfer bank of 32 with 64 absolute registers would come to 8 - 0 - 16 = -8.
    if (num_relative < 0)
        num_relative = 0;
    for (int t = 0; t < 4; ++t)
        free_relative[t] = num_relative;
    free_absolute = num_absolute;
    Reg* prev = nullptr;
    for (int i = 0; i < num_relative + num_absolute; ++i) {
        auto r = std::make_unique<Reg>();
        r->absolute = i >= num_relative;
        // Absolute registers follow the relative ones in thread 0's block.
        r->number = i;
        r->name = sim_format("%s%s_%d", r->absolute ? "@" : "", bank_prefix(type),
                             r->absolute ? i - num_relative : i);
        r->bank_type = type;
        r->rw_side = side;
        r->bank = this;
        for (int t = 0; t < (r->absolute ? 1 : 4); ++t) {
            // The range 0 to 0 yields a whole 32-bit word, not zero, so registers start with
            // random contents.
            uint32_t v = cg_rand().rand_range(0, 0);
            r->initial_value[t] = v;
            r->value[t] = v;
        }
        if (prev)
            prev->next = r.get();
        prev = r.get();
        regs.push_back(std::move(r));
    }
}

// Returns the first register of the block, or null. Each block size gets one random start; if the
// block there is unusable, a positive step shrinks it and draws again, while step 0 gives up. Null
// therefore does not prove that no other start would have worked. On success *count holds the size
// obtained; on failure it is untouched.
Reg* Reg_bank::alloc(int thread, int kind, bool absolute, int* count, int step, int flags, int highest_start)
{
    int t = absolute ? 0 : thread;
    int n = count ? *count : 1;
    if (n <= 0)
        return nullptr;
    auto enough = [&] { return free_of(absolute, t) >= n; };
    // Cuts the request down to what the free count allows before any draw: with 5 free, a request
    // for 8 in steps of 2 becomes 4.
    if (step > 0) {
        while (n > 0 && !enough())
            n -= step;
        if (n <= 0)
            return nullptr;
    } else if (!enough()) {
        return nullptr;
    }
    const bool xfer = bank_type >= 2;
    for (;;) {
        // Without a limit from the caller, the last start is where the block still fits: 8
        // registers and a block of 2 give 6.
        int g = highest_start >= 0 ? highest_start : count_regs() - n;
        Reg* found = nullptr;
        int start = -1;
        if (g >= 0) {
            // rand_range(0, 0) would be a 32-bit word: a single start needs no draw.
            int f = g ? static_cast<int>(cg_rand().rand_range(0, static_cast<uint32_t>(g))) : 0;
            // The scan runs upward from the draw and does not wrap round to lower registers.
            for (int i = f; i <= g && i < count_regs(); ++i) {
                Reg* r = reg(i);
                if (r->absolute == absolute && !r->allocated_in(t)) {
                    found = r;
                    start = i;
                    break;
                }
            }
        }
        // A caller's highest_start may leave too little room behind it, hence the check against
        // the end of the bank.
        bool ok = found && start + n <= count_regs();
        for (int i = 0; ok && i < n; ++i) {
            Reg* r = reg(start + i);
            if (r->absolute != absolute || r->allocated_in(t))
                ok = false;
            else if (kind == 2 && xfer && r->partner && r->partner->allocated_in(t))
                ok = false;
            else {
                // A general register is both its own read side and its own write side; a transfer
                // register finds the opposite side in its partner.
                Reg* read_side = rw_side == 1 ? r->partner : r;
                Reg* write_side = rw_side == 0 ? r->partner : r;
                if ((flags & 1) && read_side && !read_side->valid[read_side->slot(t)])
                    ok = false;
                if ((flags & 2) && write_side && !write_side->valid[write_side->slot(t)])
                    ok = false;
            }
        }
        // Nothing has been changed up to here, so a rejected block needs no undo.
        if (ok) {
            for (int i = 0; i < n; ++i) {
                Reg* r = reg(start + i);
                // The link must come before allocate(), which then counts the use on the partner
                // as well.
                if (kind == 2 && xfer && r->partner)
                    r->cross_link(true, t);
                r->allocate(1, t);
            }
            if (count)
                *count = n;
            return found;
        }
        if (step <= 0)
            return nullptr;
        n -= step;
        if (n <= 0)
            return nullptr;
    }
}

// The number that heads this bank's section in both dumps. The two sides of a transfer bank type
// get different numbers.
int Reg_bank::reg_compare_type() const
{
    switch (bank_type) {
    case 0: return 8;
    case 1: return 9;
    case 2: return rw_side == 1 ? 6 : 3;
    case 3: return rw_side == 1 ? 7 : 5;
    default: sim_error("Unrecognized bank type in Reg_bank::reg_compare_type()\n"); return 1;
    }
}

int Reg_bank::meta_data_initialize(FILE* f) const
{
    if (!f) {
        sim_error("NULL meta file passed to Reg_bank::meta_data_initialize()\n");
        return 0;
    }
    std::fprintf(f, "%d\t(%s initialization)\n", reg_compare_type(), name.c_str());
    for (const auto& r : regs)
        for (int t = 0; t < (r->absolute ? 1 : 4); ++t)
            if (r->first_access[t] == 1)
                std::fprintf(f, "%08X %08X\n", static_cast<unsigned>(r->address(t)), r->initial_value[t]);
    std::fprintf(f, "FFFFFFFF FFFFFFFF\t(end initialization data for %s)\n", name.c_str());
    return 1;
}

int Reg_bank::meta_data_final_results(FILE* f) const
{
    if (!f) {
        sim_error("NULL meta file passed to Reg_bank::meta_data_final_results()\n");
        return 0;
    }
    std::fprintf(f, "%d\t(%s results)\n", reg_compare_type(), name.c_str());
    for (const auto& r : regs)
        for (int t = 0; t < (r->absolute ? 1 : 4); ++t)
            if (r->accessed[t] && r->valid[t])
                std::fprintf(f, "%08X %08X\n", static_cast<unsigned>(r->address(t)), r->value[t]);
    std::fprintf(f, "FFFFFFFF FFFFFFFF\t(end results data for %s)\n", name.c_str());
    return 1;
}

Registers::Registers(int absolute_gprs, int absolute_sram, int absolute_sdram)
{
    if (absolute_gprs < 0 || absolute_gprs > 128 || absolute_sram < 0 || absolute_sram > 64 ||
        absolute_sdram < 0 || absolute_sdram > 32) {
        sim_error("Invalid number of absolute registers specified in Registers::Registers.\n");
        // Construction goes on with what fits.
        auto clamp = [](int v, int hi) { return v < 0 ? 0 : v > hi ? hi : v; };
        absolute_gprs = clamp(absolute_gprs, 128);
        absolute_sram = clamp(absolute_sram, 64);
        absolute_sdram = clamp(absolute_sdram, 32);
    }
    // An odd absolute register goes to bank A: 5 are split into 3 and 2. Transfer banks get the
    // full number on each side, so equal indexes match when they are paired below.
    banks_[GPR_A] = std::make_unique<Reg_bank>("GPR_A", 0, 2, 64, (absolute_gprs + 1) / 2);
    banks_[GPR_B] = std::make_unique<Reg_bank>("GPR_B", 1, 2, 64, absolute_gprs / 2);
    banks_[SRAM_RD] = std::make_unique<Reg_bank>("SRAM_RD", 2, 0, 32, absolute_sram);
    banks_[SRAM_WR] = std::make_unique<Reg_bank>("SRAM_WR", 2, 1, 32, absolute_sram);
    banks_[SDRAM_RD] = std::make_unique<Reg_bank>("SDRAM_RD", 3, 0, 32, absolute_sdram);
    banks_[SDRAM_WR] = std::make_unique<Reg_bank>("SDRAM_WR", 3, 1, 32, absolute_sdram);
    for (int rd : {SRAM_RD, SDRAM_RD}) {
        Reg_bank& r = bank(rd);
        // Relies on the enum placing each write bank right after its read bank.
        Reg_bank& w = bank(rd + 1);
        for (int i = 0; i < r.count_regs() && i < w.count_regs(); ++i) {
            r.reg(i)->partner = w.reg(i);
            w.reg(i)->partner = r.reg(i);
        }
    }
}

// Returns 0 or 1 for the general banks, 2 or 3 for the SRAM or SDRAM transfer pair, and 4 when
// nothing has room. These are not the enum's values: 3 means the SDRAM pair here, but SRAM_WR in
// the enum.
int Registers::select_reg_bank(const Distribution* banks, int kind, bool absolute, int thread)
{
    if (!banks || banks->total_weight() == 0) {
        sim_error("Zero distribution input to Registers::select_reg_bank()\n");
        return 4;
    }
    // Full banks lose their weight in a copy, so the caller's distribution keeps its settings.
    auto d = banks->clone();
    int t = absolute ? 0 : thread;
    for (int b : {GPR_A, GPR_B})
        if (d->weight(b) && bank(b).free_of(absolute, t) == 0)
            d->assign_weight(b, 0);
    // Kind 2 passes through both blocks, so a pair stays eligible only with free registers on both
    // sides.
    if (kind == 1 || kind == 2) {
        if (bank(SRAM_WR).free_of(absolute, t) == 0)
            d->assign_weight(2, 0);
        if (bank(SDRAM_WR).free_of(absolute, t) == 0)
            d->assign_weight(3, 0);
    }
    if (kind == 0 || kind == 2) {
        if (bank(SRAM_RD).free_of(absolute, t) == 0)
            d->assign_weight(2, 0);
        if (bank(SDRAM_RD).free_of(absolute, t) == 0)
            d->assign_weight(3, 0);
    }
    if (d->total_weight() == 0)
        return 4;
    return cg_rand().rand(d.get());
}

Reg* Registers::alloc_reg(int thread, const Distribution* banks, int kind, const Distribution* types)
{
    if (!types || types->total_weight() == 0) {
        sim_error("Zero distribution input to Registers::alloc_reg()\n");
        return nullptr;
    }
    auto ty = types->clone();
    int type = cg_rand().rand(ty.get());
    if (type < 0)
        return nullptr;
    int b = select_reg_bank(banks, kind, type == 1, thread);
    // No bank has room for the drawn type, so the other type is tried, provided it has weight of
    // its own.
    if (b == 4) {
        ty->assign_weight(type, 0);
        if (ty->total_weight() == 0)
            return nullptr;
        type = 1 - type;
        b = select_reg_bank(banks, kind, type == 1, thread);
        if (b == 4)
            return nullptr;
    }
    const bool absolute = type == 1;
    int t = absolute ? 0 : thread;
    Reg_bank* from = nullptr;
    switch (b) {
    case 0: from = &bank(GPR_A); break;
    case 1: from = &bank(GPR_B); break;
    case 2: from = &bank(kind == 1 ? SRAM_WR : SRAM_RD); break;
    case 3: from = &bank(kind == 1 ? SDRAM_WR : SDRAM_RD); break;
    default: return nullptr;
    }
    // Kind 2 cross-links the pair inside the bank's allocation.
    return from->alloc(t, kind, absolute, nullptr, 0, 3, -1);
}

int Reg_bank::readable_of(int thread) const
{
    int n = 0;
    for (const auto& r : regs) {
        // A register without a partner on the read side counts as readable.
        const Reg* read_side = rw_side == 1 ? r->partner : r.get();
        n += !r->absolute && !r->allocated_in(thread) &&
             (!read_side || read_side->valid[read_side->slot(thread)]);
    }
    return n;
}

void Registers::set_journal(Reg_mark_journal* journal)
{
    // The pointer is stored, not the journal, so the journal must outlive its use by the banks.
    for (auto& b : banks_)
        b->journal = journal;
}

void Registers::print_declarations(Cg_out& out) const
{
    std::string s = ".xfer_order ";
    for (const auto& r : bank(SRAM_RD).regs)
        s += r->display_name() + " ";
    s += "\n.xfer_order ";
    for (const auto& r : bank(SDRAM_RD).regs)
        s += r->display_name() + " ";
    s += "\n\n; Register Allocation:\n";
    // Only the read side is declared: its write partners are built with the same names and
    // numbers.
    struct {
        int bank;
        const char* directive;
    } decl[] = {{GPR_A, ".areg"}, {GPR_B, ".breg"}, {SRAM_RD, ".$reg"}, {SDRAM_RD, ".$$reg"}};
    for (int i = 0; i < 4; ++i) {
        if (i)
            s += "\n";
        for (const auto& r : bank(decl[i].bank).regs)
            s += sim_format("%s %s %d\n", decl[i].directive, r->name.c_str(), r->address(0));
    }
    out.write(s);
}
