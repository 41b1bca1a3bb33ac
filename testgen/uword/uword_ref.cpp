#include "testgen/uword/uword_ref.h"

#include <cctype>

#include "kernel/messages.h"
#include "testgen/cg_chip.h"
#include "testgen/keywords.h"
#include "testgen/model/cg_memory.h"
#include "testgen/model/registers.h"
#include "testgen/rand.h"
#include "testgen/uword/uword_alu.h"
#include "testgen/uword/uword_chars.h"
#include "testgen/uword/uword_kind.h"
#include "testgen/uword/uword_pci.h"

namespace {

using Chars = Uword_gen_chars;

using cg_kind::draw;
using cg_kind::fail;
using cg_kind::slot;

}  // namespace

int64_t ind_overlapping_data(int alignment, int fifo_address, int quadwords, int byte_mask)
{
    if (fifo_address >= 0 && byte_mask >= 0) {
        sim_error("Conflicting fields being set in Cg_uword_io_ref::ind_overlapping_data()\n");
        return -1;
    }
    uint32_t w = static_cast<uint32_t>(alignment) << 12;
    if (fifo_address >= 0)
        w |= (static_cast<uint32_t>(fifo_address) & 0xFF) << 4;
    if (quadwords >= 0)
        w |= (static_cast<uint32_t>(quadwords - 1) & 15) << 16 | 1u << 20;
    if (byte_mask >= 0)
        w |= (static_cast<uint32_t>(byte_mask) & 0xFF) << 7 | 1u << 15;
    return w;
}

int microengine_byte_mask()
{
    return static_cast<int>(cg_rand().rand_range(0, 254));
}

int bus_master_byte_mask()
{
    static const char* const names[16] = {"0", "1", "2",  "3",  "4",  "5",  "6",  "7",
                                          "8", "9", "10", "11", "12", "13", "14", "15"};
    static const std::unique_ptr<Distribution> halves = [] {
        auto d = std::make_unique<Distribution>(16, names);
        d->limit_to({0, 1, 2, 4, 8, 3, 12, 15});
        return d;
    }();
    for (;;) {
        const int hi = cg_rand().rand(halves.get());
        const int lo = cg_rand().rand(halves.get());
        const int m = hi << 4 | lo;
        if (m != 0 && m != 255)
            return m;
    }
}

int pci_byte_mask()
{
    static const char* const names[16] = {"0", "1", "2",  "3",  "4",  "5",  "6",  "7",
                                          "8", "9", "10", "11", "12", "13", "14", "15"};
    // Single bytes, aligned pairs and whole longwords, the wider the likelier.
    static const std::unique_ptr<Distribution> halves = [] {
        auto d = std::make_unique<Distribution>(16, names);
        d->limit_to({1, 2, 4, 8, 3, 12, 15});
        d->assign_weight(3, 2);
        d->assign_weight(12, 2);
        d->assign_weight(15, 4);
        return d;
    }();
    const int h = cg_rand().rand(halves.get());
    return h << 4 | h;
}

namespace {

// A write becomes a read-modify-write one time in SDRAM_RMW_PROB.
bool sdram_rmw(Cg_uword* u)
{
    Distribution* d = slot(u, Uword_gen_chars::SDRAM_RMW_PROB);
    const uint32_t n = d ? static_cast<uint32_t>(d->weight(0)) : 0;
    return n != 0 && cg_rand().rand_range(1, n) == 1;
}

}  // namespace

Cg_uword_io_ref* nearest_ref(Cg_uword* u, int sig)
{
    for (Cg_uword* w = u->prev; w; w = w->prev)
        if (w->signal == sig)
            return w->is_io_ref() ? static_cast<Cg_uword_io_ref*>(w) : nullptr;
    return nullptr;
}

Cg_uword_io_ref* open_sdram_chain(Cg_uword* u, bool include_self)
{
    if (u->threads.is_multiple())
        return nullptr;
    const int t = u->context();
    for (Cg_uword* w = include_self ? u : u->prev; w; w = w->prev) {
        if (w->kind == K_SDRAM && !w->threads.is_multiple() && w->context() == t) {
            auto* r = static_cast<Cg_uword_sdram*>(w);
            return r->chain_ref ? r : nullptr;
        }
        if (w->kind == K_CTX_ARB && w->signal == 1)
            return nullptr;
    }
    return nullptr;
}

void Cg_uword_io_ref::set_swap(int s)
{
    if (Distribution* d = slot(this, Chars::CONTEXT_SWAP); d && samples_[1]) {
        d->remove_sample(swap);
        if (s >= 0 && s < d->size())
            d->record_sample(s);
    }
    swap = s;
}

int ref_ordering_class(int c)
{
    switch (c) {
    case CMD_READ_LOCK:
    case CMD_WRITE_UNLOCK:
    case CMD_UNLOCK:
    case CMD_PUSH:
    case CMD_POP: return 6;
    case CMD_HASH48:
    case CMD_HASH64: return 5;
    case CMD_READ:
    case CMD_R_FIFO_RD: return 3;
    default: return c >= 17 ? 3 : 4;
    }
}

Cg_uword_io_ref::Cg_uword_io_ref(Cg_fbox* f, Cg_uword* p, int k, int sig) : Cg_uword(f, p, k)
{
    signal = sig;
}

Cg_uword_io_ref::~Cg_uword_io_ref()
{
    if (samples_[0])
        if (Distribution* d = slot(this, Chars::REF_CMD_TYPE))
            d->remove_sample(command);
    if (samples_[1])
        if (Distribution* d = slot(this, Chars::CONTEXT_SWAP))
            d->remove_sample(swap);
    if (samples_[2])
        if (Distribution* d = slot(this, Chars::DEFERMENT))
            d->remove_sample(deferment);
    Reg* r = first_xfer;
    for (int i = 0; i < held_regs && r; ++i, r = r->next)
        r->allocate(-1, context());
}

const char* Cg_uword_io_ref::command_name() const
{
    switch (command) {
    case CMD_BIT_SET:
    case CMD_BIT_CLR:
    case CMD_TEST_AND_SET:
    case CMD_TEST_AND_CLR: return "bit_wr";
    default: return command >= 0 && command < ref_cmd_type_names.size ? ref_cmd_type_names[command] : "";
    }
}

void Cg_uword_io_ref::record_command()
{
    if (Distribution* d = slot(this, Chars::REF_CMD_TYPE); d && !samples_[0]) {
        d->record_sample(command);
        samples_[0] = true;
    }
}

std::string Cg_uword_io_ref::count_text() const
{
    switch (command) {
    case CMD_PUSH:
    case CMD_POP: return sim_format("%d", pushpop_queue);
    case CMD_BIT_SET: return "set_bits";
    case CMD_BIT_CLR: return "clear_bits";
    case CMD_TEST_AND_SET: return "test_and_set_bits";
    case CMD_TEST_AND_CLR: return "test_and_clear_bits";
    default: return sim_format("%d", print_count());
    }
}

Cg_uword* Cg_uword_io_ref::gen_common(Cg_uword_io_ref* u, Reg_bank* rb, Reg_bank* wb, Cg_memory* m, int c,
                                      int s)
{
    Cg_fbox* f = u->fbox;
    if (u->shadowing_uword() || u->threads.is_multiple())
        return fail(u);
    // An open SDRAM chain admits only the transfer that continues it.
    Cg_uword_io_ref* open = open_sdram_chain(u, false);
    Cg_uword_sdram* sd = u->kind == K_SDRAM ? static_cast<Cg_uword_sdram*>(u) : nullptr;
    if (sd)
        sd->chain_prev = static_cast<Cg_uword_sdram*>(open);
    else if (open)
        return fail(u);
    u->command = c != 19 ? c : draw(slot(u, Chars::REF_CMD_TYPE));
    if (u->command < 0)
        return fail(u);
    if (sd && sd->chain_prev)
        u->command = CMD_T_FIFO_WR;
    u->record_command();
    u->ref_memory = m;
    const int t = u->context();
    auto* sram = u->kind == K_SRAM ? static_cast<Cg_uword_sram*>(u) : nullptr;
    // Locks, lists and bit operations address the SRAM itself.
    auto back_to_sram = [&] {
        if (!sram)
            return;
        sram->flash_ref = sram->mac_ref = false;
        m = u->ref_memory = f->chip->memory(Cg_chip::SRAM);
    };
    const bool slow_sram = u->slow_port_pending && sram;
    // k transfer registers of a bank, all or none.
    auto take = [&](Reg_bank* bank, int k, int kind) {
        int n = k;
        Reg* r = bank ? bank->alloc(t, kind, false, &n, 0, 3, -1) : nullptr;
        if (!r || n != k) {
            if (r)
                for (int i = 0; i < n; ++i, r = r->next)
                    r->allocate(-1, t);
            return false;
        }
        u->first_xfer = r;
        u->held_regs = k;
        return true;
    };
    const bool io = u->command == CMD_READ_IO || u->command == CMD_WRITE_IO;
    bool window = false;
    uint32_t at = 0;
    auto address = [&] {
        Op a, b;
        const bool pci = u->kind == K_PCI;
        // Starting at a quadword's second half takes one longword more.
        const int span = u->count + (u->second_half && m && m->unit == 2 ? 1 : 0);
        if (!m || !m->gen_address(!pci, f->index, t, span, &a, &b, false, &at, &window))
            return false;
        // The PCI slaves' I/O space is the second common region: bit 11 of
        // the slave word index.
        if (pci && ((at & 0x800) != 0) != io)
            return false;
        u->op_a = std::make_unique<Op>(a);
        u->op_b = std::make_unique<Op>(b);
        return true;
    };
    bool ok = false;
    switch (u->command) {
    case CMD_READ:
    case CMD_READ_IO: {
        const int n = draw(slot(u, Chars::XFER_REG_CNT));
        if (n <= 0)
            return fail(u);
        u->count = n;
        ok = take(rb, n, 0) && address();
        if (ok && u->kind == K_PCI)
            u->byte_mask = pci_byte_mask();
        if (ok && f->is_amba) {
            // The bus master waits for every read.
            s = CTX_SWAP;
            if (u->kind == K_SDRAM) {
                // The unit then reads 16 longwords past the transfer: they
                // must lie in the region, from the half the read starts at.
                const uint32_t lw = at * 2 + (u->second_half ? 1 : 0);
                Mem_region* r = window ? m->find_region(lw) : nullptr;
                static_cast<Cg_uword_sdram*>(u)->amba_prefetch =
                    r && lw + static_cast<uint32_t>(n) + 16 <= r->base + static_cast<uint32_t>(r->length);
            }
        }
        // The read behind a slow-port write waits for it.
        if (ok && sram && u->slow_port_pending) {
            s = CTX_SWAP;
            u->slow_port_pending = false;
        }
        break;
    }
    case CMD_READ_LOCK: {
        if (!sram || f->outstanding_lock[t] || u->slow_port_pending)
            return fail(u);
        back_to_sram();
        const int n = draw(slot(u, Chars::XFER_REG_CNT));
        if (n <= 0)
            return fail(u);
        u->count = n;
        ok = take(rb, n, 0) && address();
        s = CTX_SWAP;
        break;
    }
    case CMD_WRITE:
    case CMD_WRITE_IO: {
        if (u->kind == K_T_FIFO_WR && u->tfifo_wr_pending)
            return fail(u);
        if (u->kind == K_SDRAM && sdram_rmw(u)) {
            // Read-modify-write: one quadword under a byte mask the uword
            // before it leaves on the ALU output.
            u->second_half = false;
            u->indirect_ref = true;
            u->count = 2;
            u->byte_mask = f->is_amba ? bus_master_byte_mask() : microengine_byte_mask();
            ok = take(wb, 2, 1) && address() &&
                 u->load_constant(
                     static_cast<uint32_t>(ind_overlapping_data(0, -1, -1, u->byte_mask)),
                     sim_format("Generate SDRAM byte mask for read-modify-write:  0x%02X", u->byte_mask),
                     nullptr);
            if (f->is_amba)
                s = SIG_DONE;
            break;
        }
        const bool slow = sram && (sram->flash_ref || sram->mac_ref);
        // A slow-port write is followed by a read: one must be possible.
        if (slow && (!rb || rb->readable_of(t) == 0))
            return fail(u);
        int n = -1;
        if (Distribution* d = slot(u, Chars::XFER_REG_CNT); d && f->is_amba && sram && f->chip->flash_16bit) {
            // A 16-bit flash takes a word as two halfword beats: at most 8.
            auto work = d->clone();
            work->exclude({5, 6, 7, 8});
            n = draw(work.get());
        } else {
            n = draw(d);
        }
        if (n <= 0)
            return fail(u);
        // The bus master writes a quadword memory from the odd half only
        // with an even count.
        if (f->is_amba && u->second_half && n % 2)
            return fail(u);
        u->count = n;
        ok = take(wb, n, 1) && address();
        if (ok && u->kind == K_PCI)
            u->byte_mask = pci_byte_mask();
        if (ok && slow) {
            u->slow_port_pending = true;
            s = NO_SWAP;
        }
        if (ok && f->is_amba) {
            if (u->kind == K_SDRAM)
                static_cast<Cg_uword_sdram*>(u)->amba_prefetch = cg_rand().rand_range(1, 0) == 1;
            if (!slow)
                s = SIG_DONE;
        }
        break;
    }
    case CMD_BIT_SET:
    case CMD_BIT_CLR:
        back_to_sram();
        u->count = 1;
        ok = take(wb, 1, 1) && address();
        if (f->is_amba)
            s = SIG_DONE;
        break;
    case CMD_TEST_AND_SET:
    case CMD_TEST_AND_CLR:
        back_to_sram();
        if (slow_sram)
            return fail(u);
        u->count = 1;
        ok = take(wb, 1, 2) && address();
        break;
    case CMD_INCR:
        u->count = 1;
        ok = address();
        break;
    case CMD_PUSH:
    case CMD_POP: {
        back_to_sram();
        // One list per engine, used by its thread 0 (any thread of the bus master).
        u->pushpop_queue = t == 0 || f->is_amba ? f->index : 7;
        if (u->pushpop_queue > 6 || !m)
            return fail(u);
        u->count = 1;
        if (u->command == CMD_POP) {
            if (slow_sram)
                return fail(u);
            // Popping an empty list makes the unit read its link from word 0,
            // which no test gives a value.
            if (f->chip->push_pop_lists[u->pushpop_queue].empty())
                return fail(u);
            if (!take(rb, 1, 0))
                return fail(u);
            Distribution banks(4, reg_bank_names.data());
            banks.limit_to({GPR_A, GPR_B});
            Distribution types(2, reg_type_names.data());
            types.limit_to({RELATIVE});
            Reg* g = f->regs.alloc_reg(t, &banks, 0, &types);
            if (!g)
                return fail(u);
            g->allocate(-1, t);  // only named: a pop ignores its address
            u->op_a = std::make_unique<Op>(Op::immed_op(0));
            u->op_b = std::make_unique<Op>(Op::reg_op(g));
            if (f->is_amba)
                s = CTX_SWAP;
            ok = true;
            break;
        }
        uint32_t c = 0;
        Reg* g = nullptr;
        if (!m->random_free_address(1, &c) ||
            !u->load_constant(c, sim_format("Generate\tsram PUSH address:  0x%X", c), &g))
            return fail(u);
        u->op_a = std::make_unique<Op>(Op::immed_op(0));
        u->op_b = std::make_unique<Op>(Op::reg_op(g));
        if (f->is_amba)
            s = SIG_DONE;
        ok = true;
        break;
    }
    case CMD_HASH48:
    case CMD_HASH64: {
        const int n = draw(slot(u, Chars::XFER_REG_CNT));
        if (n <= 0 || n % 2)
            return fail(u);
        u->count = n;
        ok = take(wb, n, 2);
        break;
    }
    case CMD_CSR_WR:
    case CMD_CSR_RD: {
        u->count = 1;
        if (Reg* given = u->first_xfer) {
            // The prologue's register: taken for this reference.
            ok = !given->allocated_in(t);
            if (ok) {
                given->allocate(1, t);
                u->held_regs = 1;
            }
        } else {
            ok = take(u->command == CMD_CSR_WR ? wb : rb, 1, u->command == CMD_CSR_WR ? 1 : 0);
        }
        if (f->is_amba)
            s = u->command == CMD_CSR_WR ? SIG_DONE : CTX_SWAP;
        break;
    }
    case CMD_R_FIFO_RD: {
        // Only the SDRAM side of the receive FIFO is generated so far.
        if (u->kind != K_SDRAM)
            return fail(u);
        const int n = draw(slot(u, Chars::FIFO_XFER_REG_CNT));
        if (n <= 0 || n % 2)
            return fail(u);
        u->count = n;
        u->indirect_ref = true;
        Cg_memory* rf = f->chip->memory(Cg_chip::R_FIFO);
        Op d1, d2;
        uint32_t q = 0;
        if (!address() || !rf || !rf->gen_address(true, f->index, t, n, &d1, &d2, false, &q, nullptr))
            return fail(u);
        u->fifo_address = static_cast<int64_t>(q) * 2;
        Reg* g = nullptr;
        ok = u->load_constant(static_cast<uint32_t>(ind_overlapping_data(0, static_cast<int>(q), n / 2, -1)),
                              sim_format("Generate R-fifo read address:  0x%X;  xfer cnt:  %d", q, n), &g);
        break;
    }
    case CMD_T_FIFO_WR: {
        // Only the SDRAM side of the transmit FIFO is generated so far.
        if (!sd || u->fbi_tfifo_pending)
            return fail(u);
        int n = draw(slot(u, Chars::FIFO_XFER_REG_CNT));
        if (n <= 0 || n % 2)
            return fail(u);
        u->indirect_ref = true;
        u->tfifo_align =
            sd->chain_prev ? sd->chain_prev->tfifo_align : static_cast<int>(cg_rand().rand_range(0, 7));
        // An unaligned transfer reads a quadword more than it moves.
        int span = n;
        if (u->tfifo_align && n > 2) {
            span = n + 2;
            n -= 2;
        } else {
            u->tfifo_align = 0;
        }
        u->count = span;
        if (!address())
            return fail(u);
        u->count = n;
        Cg_memory* tf = f->chip->memory(Cg_chip::T_FIFO);
        Op d1, d2;
        uint32_t q = 0;
        if (!tf || !tf->gen_address(true, f->index, t, n, &d1, &d2, false, &q, nullptr))
            return fail(u);
        u->fifo_address = static_cast<int64_t>(q) * 2;
        if (!f->is_amba && u->tfifo_align && !f->no_ctx_swaps && s != CTX_SWAP && s != SIG_DONE) {
            Distribution* d = slot(u, Chars::SDRAM_CHAIN_PROB);
            const uint32_t p = d ? static_cast<uint32_t>(d->weight(0)) : 0;
            int chained = 0;
            for (Cg_uword_sdram* w = sd->chain_prev; w && w->chain_ref; w = w->chain_prev)
                ++chained;
            if (p != 0 && chained < 2 && cg_rand().rand_range(0, p) == 0) {
                sd->chain_ref = true;
                s = NO_SWAP;
            }
        }
        Reg* g = nullptr;
        ok = u->load_constant(
            static_cast<uint32_t>(ind_overlapping_data(u->tfifo_align, static_cast<int>(q), -1, -1)),
            sim_format(
                "Generate\tT-fifo write address:  0x%X;  xfer cnt:  %d;  T-fifo byte alignment = %d (%s endian)",
                q, n, u->tfifo_align, f->chip->little_endian ? "little" : "big"),
            &g);
        break;
    }
    case CMD_FAST_WR: ok = true; break;
    case CMD_WRITE_UNLOCK:
    case CMD_UNLOCK:
        // Only the completion of a lock makes these.
        ok = false;
        break;
    default:
        sim_error("Should not get here in Cg_uword_io_ref::gen_uword()\n");
        ok = false;
        break;
    }
    if (!ok)
        return fail(u);
    // The read that ends a slow-port write's wait needs an SRAM read
    // transfer register: nothing in between may take the last one.
    if (u->slow_port_pending && f->regs.bank(Registers::SRAM_RD).readable_of(t) == 0)
        return fail(u);
    // The bus master holds no transfer registers: they only carry the data.
    if (f->is_amba && u->command != CMD_READ_LOCK && u->command != CMD_WRITE_UNLOCK) {
        Reg* r = u->first_xfer;
        for (int i = 0; i < u->held_regs && r; ++i, r = r->next)
            r->allocate(-1, t);
        u->held_regs = 0;
    }
    if (u->first_xfer) {
        u->op_dest = std::make_unique<Op>(Op::reg_op(u->first_xfer));
    } else {
        u->op_dest = std::make_unique<Op>();
        u->op_dest->type = NO_DEST_OP;
    }
    return finish_reference(u, s);
}

bool Cg_uword_io_ref::load_constant(uint32_t v, const std::string& comment, Reg** reg)
{
    Cg_fbox* f = fbox;
    const int t = context();
    Reg* g = nullptr;
    if (reg) {
        Distribution banks(4, reg_bank_names.data());
        banks.limit_to({GPR_A, GPR_B});
        Distribution types(2, reg_type_names.data());
        types.limit_to({RELATIVE});
        g = f->regs.alloc_reg(t, &banks, 0, &types);
        if (!g)
            return false;
    }
    unlink();
    Cg_uword* last = gen_load_constant(f, v, comment.c_str(), g);
    if (g)
        g->allocate(-1, t);
    link();
    if (!last)
        return false;
    lead_uword = last;
    if (reg)
        *reg = g;
    return true;
}

Cg_uword* Cg_uword_io_ref::finish_reference(Cg_uword_io_ref* u, int s)
{
    Cg_fbox* f = u->fbox;
    const bool test = u->command == CMD_TEST_AND_SET || u->command == CMD_TEST_AND_CLR;
    if (s == SWAP_UNDRAWN)
        s = f->no_ctx_swaps || test ? CTX_SWAP : draw(slot(u, Chars::CONTEXT_SWAP));
    if (s < 0)
        return fail(u);
    u->swap = s;
    if (Distribution* d = slot(u, Chars::CONTEXT_SWAP)) {
        d->record_sample(s);
        u->samples_[1] = true;
    }
    if (s == NO_SWAP && test)
        return fail(u);
    u->deferment = 0;
    if (s == CTX_SWAP && !f->is_amba && !f->closing) {
        Distribution* d = slot(u, Chars::DEFERMENT);
        auto work = d ? d->clone() : nullptr;
        if (work) {
            work->assign_weight(2, 0);
            work->assign_weight(3, 0);
            if (u->prev && u->prev->is_guessed())
                work->limit_to({0});
        }
        if (!work || work->total_weight() == 0) {
            sim_error("Could not select a branch deferment in Cg_uword_io_ref::gen_uword().\n");
            return fail(u);
        }
        u->deferment = cg_rand().rand(work.get());
    }
    if (Distribution* d = slot(u, Chars::DEFERMENT)) {
        d->record_sample(u->deferment);
        u->samples_[2] = true;
    }
    if (!u->check_queue() || !u->is_valid())
        return fail(u);
    u->record_samples();
    if (!u->apply())
        return fail(u);
    return u;
}

bool Cg_uword_io_ref::check_queue()
{
    if (command == CMD_FAST_WR || fbox->is_amba)
        return true;
    queue = ref_ordering_class(command);
    for (Cg_uword* w = prev; w; w = w->prev) {
        if (!w->is_fbi_ref())
            continue;
        if (w->swaps_context())
            return true;
        auto* r = static_cast<Cg_uword_io_ref*>(w);
        if (r->queue == queue)
            return true;
        return !(w->threads.mask() == threads.mask());
    }
    return true;
}

bool Cg_uword_io_ref::is_valid()
{
    if (fbox->is_amba)
        return true;
    if (shadowing_uword())
        return false;
    if (prev && (prev->is_guessed() || prev->max_defer() == 3))
        return false;
    if (swaps_context() && prev && prev->is_cc_branch() && prev->decision_stage() == 3)
        return false;
    for (Cg_uword* w : {prev, prev ? prev->prev : nullptr})
        if (w && w->is_signal_wait() && w->signal == signal)
            return false;
    if (indirect_ref && prev && prev->shadowing_uword())
        return false;
    if (swaps_context() && kind != K_SDRAM && open_sdram_chain(this, false))
        return false;
    return Cg_uword::is_valid();
}

int Cg_uword_io_ref::apply()
{
    const int t = context();
    if (command == CMD_T_FIFO_WR)
        tfifo_wr_pending = !swaps_context();
    if (kind == K_T_FIFO_WR)
        fbi_tfifo_pending = !swaps_context();
    const bool addressed = command != CMD_HASH48 && command != CMD_HASH64 && command != CMD_CSR_WR &&
                           command != CMD_CSR_RD && command != CMD_FAST_WR;
    if (addressed && op_a && op_b) {
        a_value = op_a->value(t);
        b_value = op_b->value(t);
        // The A slot holds the A bank's value.
        const bool swapped =
            (op_a->reg && op_a->reg->bank_type == GPR_B) || (op_b->reg && op_b->reg->bank_type == GPR_A);
        if (swapped)
            std::swap(a_value, b_value);
        alu_out = alu_shift_function(a_value, 0, b_value, nullptr);
        a_valid = b_valid = alu_valid = true;
    }
    if (command == CMD_FAST_WR || command == CMD_UNLOCK)
        return 1;
    Cg_memory* m = ref_memory;
    uint32_t a = alu_out;
    if (m && m->unit == 2)
        a = a * 2 + (second_half ? 1 : 0);
    auto ref = std::make_unique<Cg_mem_ref>(first_xfer, this, signal, command, count, m, a, t);
    if (command == CMD_PUSH || command == CMD_POP)
        ref->list = pushpop_queue;
    if (kind == K_SDRAM) {
        ref->byte_mask = byte_mask;
        ref->prefetch = command == CMD_READ && static_cast<Cg_uword_sdram*>(this)->amba_prefetch;
    }
    if (kind == K_PCI) {
        // A PCI reference goes out under its mask: a read brings only its lanes.
        ref->byte_mask = byte_mask;
        ref->byte_enables = byte_mask & 15;
        auto* pci = static_cast<Cg_uword_pci*>(this);
        pci->meet_slave();
        ref->aborted = pci->aborted_words;
        ref->abort_drops_rest = pci->abort_drops_rest;
    }
    if (command == CMD_R_FIFO_RD) {
        ref->fifo_address = fifo_address;
        ref->second_memory = fbox->chip->memory(Cg_chip::R_FIFO);
    }
    if (command == CMD_T_FIFO_WR && kind == K_SDRAM) {
        ref->fifo_address = fifo_address;
        ref->second_memory = fbox->chip->memory(Cg_chip::T_FIFO);
        ref->align = tfifo_align;
        ref->little_endian = fbox->chip->little_endian != 0;
        // A chain's residue carries over from the reference it continues.
        if (const Cg_uword_sdram* p = static_cast<Cg_uword_sdram*>(this)->chain_prev; p && p->mem_ref) {
            ref->continues_chain = true;
            ref->align_carry[0] = p->mem_ref->align_carry[0];
            ref->align_carry[1] = p->mem_ref->align_carry[1];
        }
    }
    if (command == CMD_WRITE_UNLOCK)
        if (const Cg_uword_sram* lock = static_cast<Cg_uword_sram*>(this)->lock_for;
            lock && lock->mem_ref && !lock->mem_ref->mem_read.empty())
            ref->unlock_data = lock->mem_ref->mem_read[0] + 1;
    if (kind == K_CSR) {
        auto* csr = static_cast<Cg_uword_csr*>(this);
        ref->csr_type = csr->csr_type;
        if (first_xfer)
            csr->write_data = first_xfer->value_of(t);
    }
    if (!ref->update_state())
        return 0;
    written_data = ref->reg_written;
    mem_ref = ref.get();
    fbox->pending_refs.push_front(std::move(ref));
    if (command == CMD_WRITE_UNLOCK && first_xfer) {
        // The unlock's data is not predicted after it.
        if (threads.mask() == 15)
            for (int k = 0; k < 4; ++k)
                first_xfer->set_valid(false, k);
        else
            first_xfer->set_valid(false, t);
    }
    return 1;
}

std::string Cg_uword_io_ref::suffix(const std::string& markers) const
{
    std::string s;
    if (swap != NO_SWAP)
        s += std::string(", ") + ctx_swap_names[swap];
    s += markers;
    if (swap != NO_SWAP && swap != SIG_DONE)
        s += std::string(", ") + deferment_names[deferment & 3];
    return s;
}

void Cg_uword_io_ref::print_common_source()
{
    const Cg_chip* c = fbox->chip;
    if (command == CMD_HASH48) {
        fbox->print("\t; 48-bit hash operation with multiplier:  %04X %08X\n", c->hash48_hi, c->hash48_lo);
        fbox->print("\t; hash data:\n");
    } else if (command == CMD_HASH64) {
        fbox->print("\t; 64-bit hash operation with multiplier:  %08X %08X\n", c->hash64_hi, c->hash64_lo);
        fbox->print("\t; hash data:\n");
    } else if (command != CMD_CSR_WR && command != CMD_CSR_RD) {
        fbox->print("\t; addr = %08X = %08X + %08X;  %s\n", alu_out, a_value, b_value, cc_text().c_str());
        fbox->print("\t; mem data:\n");
    }
    Cg_mem_ref* r = nullptr;
    for (const auto& p : fbox->pending_refs)
        if (p.get() == mem_ref)
            r = mem_ref;
    for (Cg_uword* w = this; w && !r; w = w->next)
        for (const auto& p : w->completed_refs)
            if (p->uword == this)
                r = p.get();
    if (!r)
        return;
    // Trimming may have cut the reference in pieces: each piece's words.
    Reg* x = first_xfer;
    for (int i = 0; i < count; ++i, x = x ? x->next : nullptr) {
        std::string line = "\t;\t";
        const std::string name = x ? x->display_name() : "";
        auto at = [&](const std::vector<uint32_t>& v) { return static_cast<size_t>(i) < v.size(); };
        if (at(r->reg_written))
            line += sim_format("%s.write = %08X ", name.c_str(), r->reg_written[static_cast<size_t>(i)]);
        const std::string where = r->memory ? r->address_text(r->memory, r->address + r->read_skip, i) : "";
        if (command == CMD_R_FIFO_RD && r->second_memory && at(r->mem_after))
            line += sim_format(
                " %s[ %s ] = %08X ", r->second_memory->name.c_str(),
                r->address_text(r->second_memory, static_cast<uint32_t>(r->fifo_address), i).c_str(),
                r->mem_after[static_cast<size_t>(i)]);
        if (at(r->mem_read) && r->memory)
            line += sim_format("%s%s%s[ %s ] = %08X ", at(r->reg_written) ? " ==> " : "",
                               at(r->mem_after) ? "initial:" : "", r->memory->name.c_str(), where.c_str(),
                               r->mem_read[static_cast<size_t>(i)]);
        if (command == CMD_T_FIFO_WR && r->second_memory && at(r->mem_after))
            line += sim_format(
                " ==> %s[ %s ] = %08X  (with byte alignment = %d)", r->second_memory->name.c_str(),
                r->address_text(r->second_memory, static_cast<uint32_t>(r->fifo_address), i).c_str(),
                r->mem_after[static_cast<size_t>(i)], tfifo_align);
        else if (at(r->mem_after) && r->memory)
            line += sim_format(" ==> %s%s[ %s ] = %08X ", at(r->mem_read) ? "final:" : "",
                               r->memory->name.c_str(), where.c_str(), r->mem_after[static_cast<size_t>(i)]);
        if (line.size() == 3 && !at(r->reg_results))
            continue;  // nothing this reference reads or writes here
        if (at(r->reg_results)) {
            // A hash or CSR read lands in the read side of the pair.
            Reg* to = x && (command == CMD_HASH48 || command == CMD_HASH64) && x->partner ? x->partner : x;
            line += sim_format(" ==> %s.read = %08X ", to ? to->display_name().c_str() : "",
                               r->reg_results[static_cast<size_t>(i)]);
        }
        fbox->print("%s\n", line.c_str());
    }
    if (command == CMD_T_FIFO_WR && kind == K_SDRAM)
        fbox->print("\t; resulting residue data:  %08X %08X\n", r->align_carry[1], r->align_carry[0]);
}

// ---- scratch -------------------------------------------------------------------------

Cg_uword_scratch::Cg_uword_scratch(Cg_fbox* f, Cg_uword* p) : Cg_uword_io_ref(f, p, K_SCRATCH, 2) {}

Cg_uword* Cg_uword_scratch::gen_uword(Cg_fbox* f, Cg_uword* previous)
{
    if (f->in_prologue)
        return nullptr;
    auto* u = new Cg_uword_scratch(f, previous);
    return gen_common(u, &f->regs.bank(Registers::SRAM_RD), &f->regs.bank(Registers::SRAM_WR),
                      f->chip->memory(Cg_chip::SCRATCH), 19, SWAP_UNDRAWN);
}

void Cg_uword_scratch::print_source()
{
    print_common_source();
    const std::string n = count_text();
    fbox->print("\t%s[ %s, %s, %s, %s, %s ]%s\n", "scratch", command_name(),
                op_dest ? std::string(op_dest->print()).c_str() : "--",
                op_a ? std::string(op_a->print()).c_str() : "",
                op_b ? std::string(op_b->print()).c_str() : "", n.c_str(), suffix("").c_str());
}

// ---- the FBI's FIFO transfers --------------------------------------------------------

Cg_uword_rfifo::Cg_uword_rfifo(Cg_fbox* f, Cg_uword* p) : Cg_uword_io_ref(f, p, K_R_FIFO_RD, 2) {}

Cg_uword* Cg_uword_rfifo::gen_uword(Cg_fbox* f, Cg_uword* previous)
{
    if (f->in_prologue)
        return nullptr;
    auto* u = new Cg_uword_rfifo(f, previous);
    return gen_common(u, &f->regs.bank(Registers::SRAM_RD), &f->regs.bank(Registers::SRAM_WR),
                      f->chip->memory(Cg_chip::R_FIFO), 19, SWAP_UNDRAWN);
}

void Cg_uword_rfifo::print_source()
{
    print_common_source();
    fbox->print("\t%s[ %s, %s, %s, %s ]%s\n", "r_fifo_rd",
                op_dest ? std::string(op_dest->print()).c_str() : "--",
                op_a ? std::string(op_a->print()).c_str() : "",
                op_b ? std::string(op_b->print()).c_str() : "", count_text().c_str(), suffix("").c_str());
}

Cg_uword_tfifo::Cg_uword_tfifo(Cg_fbox* f, Cg_uword* p) : Cg_uword_io_ref(f, p, K_T_FIFO_WR, 2) {}

Cg_uword* Cg_uword_tfifo::gen_uword(Cg_fbox* f, Cg_uword* previous)
{
    auto* u = new Cg_uword_tfifo(f, previous);
    return gen_common(u, &f->regs.bank(Registers::SRAM_RD), &f->regs.bank(Registers::SRAM_WR),
                      f->chip->memory(Cg_chip::T_FIFO), 19, SWAP_UNDRAWN);
}

void Cg_uword_tfifo::print_source()
{
    print_common_source();
    fbox->print("\t%s[ %s, %s, %s, %s ]%s\n", "t_fifo_wr",
                op_dest ? std::string(op_dest->print()).c_str() : "--",
                op_a ? std::string(op_a->print()).c_str() : "",
                op_b ? std::string(op_b->print()).c_str() : "", count_text().c_str(), suffix("").c_str());
}

// ---- sdram ---------------------------------------------------------------------------

Cg_uword_sdram::Cg_uword_sdram(Cg_fbox* f, Cg_uword* p) : Cg_uword_io_ref(f, p, K_SDRAM, 1) {}

Cg_uword_sdram::~Cg_uword_sdram()
{
    if (queue_sampled)
        if (Distribution* d = slot(this, Chars::REF_QUEUE))
            d->remove_sample(queue);
}

Cg_uword* Cg_uword_sdram::gen_uword(Cg_fbox* f, Cg_uword* previous)
{
    auto* u = new Cg_uword_sdram(f, previous);
    u->second_half = f->is_amba && cg_rand().rand_range(1, 0) == 1;
    return gen_common(u, &f->regs.bank(Registers::SDRAM_RD), &f->regs.bank(Registers::SDRAM_WR),
                      f->chip->memory(Cg_chip::SDRAM), 19, SWAP_UNDRAWN);
}

bool Cg_uword_sdram::check_queue()
{
    if (fbox->is_amba) {
        queue = 0;
        return true;
    }
    queue = 6;
    Cg_uword* earlier = nullptr;
    for (Cg_uword* w = prev; w && !earlier; w = w->prev)
        if (w->kind == K_SDRAM)
            earlier = w;
    if (earlier && !earlier->swaps_context())
        queue = static_cast<Cg_uword_sdram*>(earlier)->queue;
    Distribution* d = slot(this, Chars::REF_QUEUE);
    if (queue == 6) {
        if (!d)
            return true;
        // Reordering is only safe between two references that each wait.
        auto work = d->clone();
        if (!(earlier && earlier->swaps_context() && swaps_context()))
            work->assign_weight(1, 0);
        queue = draw(work.get());
        if (queue < 0)
            queue = 0;
    }
    if (d) {
        d->record_sample(queue);
        queue_sampled = true;
    }
    return true;
}

void Cg_uword_sdram::print_source()
{
    print_common_source();
    std::string markers;
    if (chain_ref)
        markers += ", chain_ref";
    if (queue == 1)
        markers += ", optimize_mem";
    else if (queue == 2)
        markers += ", priority";
    if (indirect_ref)
        markers += ", indirect_ref";
    if (amba_prefetch)
        markers += ", amba_prefetch_ref";
    std::string n = count_text();
    if (command == CMD_READ || command == CMD_WRITE)
        n = sim_format("%d%s", print_count(), count % 2 ? ".5" : "");
    fbox->print("\t%s[ %s, %s, %s, %s, %s ]%s\n", "sdram", command_name(),
                op_dest ? std::string(op_dest->print()).c_str() : "--",
                op_a ? std::string(op_a->print()).c_str() : "",
                op_b ? std::string(op_b->print()).c_str() : "", n.c_str(), suffix(markers).c_str());
}

// ---- fast_wr -------------------------------------------------------------------------

Cg_uword_fast_wr::Cg_uword_fast_wr(Cg_fbox* f, Cg_uword* p) : Cg_uword_io_ref(f, p, K_FAST_WR, NO_SIGNAL) {}

Cg_uword_fast_wr::~Cg_uword_fast_wr()
{
    if (fast_wr_addr != 5)
        if (Distribution* d = slot(this, Chars::FAST_WR_ADDR))
            d->remove_sample(fast_wr_addr);
}

Cg_uword* Cg_uword_fast_wr::gen_uword(Cg_fbox* f, Cg_uword* previous)
{
    auto* u = new Cg_uword_fast_wr(f, previous);
    u->fast_wr_data = cg_rand().rand_range(0, 1023);
    Distribution* d = slot(u, Chars::FAST_WR_ADDR);
    const int a = draw(d);
    if (a < 0)
        return fail(u);
    u->fast_wr_addr = a;
    d->record_sample(a);
    return gen_common(u, nullptr, nullptr, nullptr, CMD_FAST_WR, CANT_SWAP);
}

void Cg_uword_fast_wr::print_source()
{
    print_common_source();
    // The assembler knows the registers by their lower-case names.
    std::string name = fast_wr_addr >= 0 && fast_wr_addr < 5 ? fast_wr_addr_names[fast_wr_addr] : "";
    for (char& ch : name)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    fbox->print("\tfast_wr[ 0x%03X, %s ]\n", fast_wr_data, name.c_str());
}

// ---- sram ----------------------------------------------------------------------------

Cg_uword_sram::Cg_uword_sram(Cg_fbox* f, Cg_uword* p) : Cg_uword_io_ref(f, p, K_SRAM, 0) {}

Cg_uword_sram::~Cg_uword_sram()
{
    const int t = threads.is_multiple() ? -1 : context();
    if (t >= 0 && fbox->outstanding_lock[t] == this) {
        fbox->outstanding_lock[t] = nullptr;
        --fbox->num_outstanding_locks;
    }
    if (unlocked && t >= 0) {
        // The lock is outstanding again and holds its registers.
        Reg* r = unlocked->first_xfer;
        for (int i = 0; i < unlocked_regs && r; ++i, r = r->next)
            r->allocate(1, t);
        unlocked->held_regs = unlocked_regs;
        fbox->outstanding_lock[t] = unlocked;
        ++fbox->num_outstanding_locks;
    }
    if (queue_sampled)
        if (Distribution* d = slot(this, Chars::REF_QUEUE))
            d->remove_sample(queue);
}

Cg_memory* Cg_uword_sram::target() const
{
    Cg_chip* c = fbox->chip;
    return c->memory(flash_ref ? Cg_chip::FLASH : mac_ref ? Cg_chip::MAC : Cg_chip::SRAM);
}

Cg_uword* Cg_uword_sram::gen_uword(Cg_fbox* f, Cg_uword* previous)
{
    auto* u = new Cg_uword_sram(f, previous);
    // Some references go to the flash or the MAC behind the unit's slow port.
    auto one_in = [&](int key) {
        Distribution* d = slot(u, key);
        const uint32_t n = d ? static_cast<uint32_t>(d->weight(0)) : 0;
        return n != 0 && cg_rand().rand_range(1, n) == 1;
    };
    Cg_chip* c = f->chip;
    u->flash_ref = !c->os_layout && (!c->flash_16bit || f->is_amba) && one_in(Chars::FLASH_ADDR_GEN);
    u->mac_ref = !c->os_layout && one_in(Chars::MAC_ADDR_GEN);
    if (u->flash_ref && u->mac_ref) {
        const bool mac = cg_rand().rand_range(1, 0) == 1;
        u->flash_ref = !mac;
        u->mac_ref = mac;
    }
    return gen_common(u, &f->regs.bank(Registers::SRAM_RD), &f->regs.bank(Registers::SRAM_WR), u->target(),
                      19, SWAP_UNDRAWN);
}

bool Cg_uword_sram::check_queue()
{
    if (fbox->is_amba) {
        queue = 0;
        return true;
    }
    queue = 6;
    for (Cg_uword* w = prev; w; w = w->prev)
        if (w->kind == K_SRAM) {
            if (!w->swaps_context())
                queue = static_cast<Cg_uword_sram*>(w)->queue;
            break;
        }
    const int t = context();
    if (fbox->outstanding_lock[t])
        queue = 0;
    // Only reads may be reordered against the unit's other traffic.
    const bool ordered = command != CMD_READ && command != CMD_READ_LOCK;
    if (queue == 6) {
        Distribution* d = slot(this, Chars::REF_QUEUE);
        if (!d)
            return false;
        auto work = d->clone();
        if (ordered)
            work->assign_weight(1, 0);
        queue = draw(work.get());
    }
    if (queue == 1 && ordered) {
        queue = 6;
        return false;
    }
    if (queue < 0 || queue > 2)
        return false;
    if (Distribution* d = slot(this, Chars::REF_QUEUE)) {
        d->record_sample(queue);
        queue_sampled = true;
    }
    return true;
}

int Cg_uword_sram::apply()
{
    if (!Cg_uword_io_ref::apply())
        return 0;
    if (command == CMD_READ_LOCK) {
        fbox->outstanding_lock[context()] = this;
        ++fbox->num_outstanding_locks;
    }
    return 1;
}

void Cg_uword_sram::print_source()
{
    print_common_source();
    std::string markers;
    if (queue == 1)
        markers += ", optimize_mem";
    else if (queue == 2)
        markers += ", priority";
    if (indirect_ref)
        markers += ", indirect_ref";
    std::string tail = suffix(markers);
    if (swap == SIG_DONE2) {
        // The second sig_done prints no deferment either.
        tail = std::string(", ") + ctx_swap_names[swap] + markers;
    }
    fbox->print("\t%s[ %s, %s, %s, %s, %s ]%s\n", "sram", command_name(),
                op_dest ? std::string(op_dest->print()).c_str() : "--",
                op_a ? std::string(op_a->print()).c_str() : "",
                op_b ? std::string(op_b->print()).c_str() : "", count_text().c_str(), tail.c_str());
}

// ---- lock completion -----------------------------------------------------------------

Cg_uword* try_unlock_completion(Cg_fbox* f)
{
    if (f->cur_threads.is_multiple() || !f->outstanding_lock[f->cur_threads.value()])
        return nullptr;
    return gen_unlock_completion(f);
}

namespace {

bool waits_on_sram(Cg_uword* w)
{
    return w && w->is_signal_wait() && w->signal == 0;
}

// An operand of another uword, with none of that uword's samples.
std::unique_ptr<Op> fresh_copy(const Op& o)
{
    auto c = std::make_unique<Op>(o);
    c->sampled = false;
    c->sampled_in = nullptr;
    return c;
}

// The lock's address operands in the other order, as the unlock gives them.
void copy_address(Cg_uword_sram* u, const Cg_uword_sram* lock)
{
    if (lock->op_b)
        u->op_a = fresh_copy(*lock->op_b);
    if (lock->op_a)
        u->op_b = fresh_copy(*lock->op_a);
}

// The lock is done: its registers go back and the thread may lock again.
void complete_lock(Cg_uword_sram* unlock, Cg_uword_sram* lock, int t)
{
    Cg_fbox* f = lock->fbox;
    Reg* r = lock->first_xfer;
    for (int i = 0; i < lock->held_regs && r; ++i, r = r->next)
        r->allocate(-1, t);
    unlock->unlocked = lock;
    unlock->unlocked_regs = lock->held_regs;
    lock->held_regs = 0;
    f->outstanding_lock[t] = nullptr;
    --f->num_outstanding_locks;
}

}  // namespace

Cg_uword* gen_unlock_completion(Cg_fbox* f)
{
    const int t = f->cur_threads.value();
    auto* lock = static_cast<Cg_uword_sram*>(f->outstanding_lock[t]);
    if (!lock)
        return nullptr;
    if (!f->closing) {
        Distribution* d =
            f->kind_chars[K_SRAM] ? f->kind_chars[K_SRAM]->slot(Chars::UNLK_COMPLETION) : nullptr;
        const uint32_t n = d ? static_cast<uint32_t>(d->weight(0)) : 0;
        if (cg_rand().rand_range(1, n) != 1)
            return nullptr;
    }
    Cg_uword* tail = f->last_uword;
    if (!tail || tail->shadowing_uword() || waits_on_sram(tail) || waits_on_sram(tail->prev) ||
        open_sdram_chain(tail, true))
        return nullptr;
    if (lock->deferment == 1 && lock == tail)
        return nullptr;

    if (f->closing) {
        auto* u = new Cg_uword_sram(f, tail);
        u->command = CMD_UNLOCK;
        u->count = 1;
        u->queue = 0;
        u->ref_memory = lock->ref_memory;
        copy_address(u, lock);
        u->op_dest = std::make_unique<Op>();
        u->op_dest->type = NO_DEST_OP;
        u->record_command();
        if (!Cg_uword_io_ref::finish_reference(u, NO_SWAP)) {
            sim_error("Unexpected uword generation during unlock completion sequence...\n");
            return nullptr;
        }
        complete_lock(u, lock, t);
        return u;
    }

    int one = 1;
    // The increment writes it: its old value and read side do not matter.
    Reg* r = f->regs.bank(Registers::SRAM_WR).alloc(t, 1, false, &one, 0, 0, -1);
    if (!r || one != 1) {
        if (r)
            r->allocate(-1, t);
        return nullptr;
    }
    // The increment must not land in a deferred shadow.
    Cg_uword* probe = Cg_uword_nop::gen_uword(f, tail);
    const bool shadowed = probe && probe->shadowing_uword();
    delete probe;
    if (shadowed || !lock->op_dest || !lock->op_dest->reg) {
        r->allocate(-1, t);
        return nullptr;
    }
    Shift_op none;
    none.type = LEFT_SHF;
    none.amount = 0;
    Cg_uword* inc = Cg_uword_alu_shf::gen_uword(
        f, tail, std::make_unique<Op>(Op::reg_op(r)), fresh_copy(*lock->op_dest),
        std::make_unique<Op>(Op::immed_op(1)), 0, std::make_unique<Shift_op>(none));
    if (!inc || !inc->is_valid()) {
        sim_error("Unexpected uword generation during write_unlock completion sequence.\n");
        delete inc;
        r->allocate(-1, t);
        return nullptr;
    }
    auto* u = new Cg_uword_sram(f, inc);
    u->command = CMD_WRITE_UNLOCK;
    u->count = 1;
    u->queue = 0;
    u->ref_memory = lock->ref_memory;
    copy_address(u, lock);
    u->first_xfer = r;
    u->held_regs = 1;  // released with the uword when it fails
    u->op_dest = std::make_unique<Op>(Op::reg_op(r));
    u->lock_for = lock;
    u->record_command();
    if (!Cg_uword_io_ref::finish_reference(u, CTX_SWAP)) {
        sim_error("Unexpected uword generation during write_unlock completion sequence...\n");
        delete inc;
        return nullptr;
    }
    complete_lock(static_cast<Cg_uword_sram*>(u), lock, t);
    return u;
}

// ---- hash ----------------------------------------------------------------------------

Cg_uword_hash::Cg_uword_hash(Cg_fbox* f, Cg_uword* p) : Cg_uword_io_ref(f, p, K_HASH, 2) {}

Cg_uword_hash::~Cg_uword_hash()
{
    if (hash_type != 2)
        if (Distribution* d = slot(this, Chars::HASH_TYPE))
            d->remove_sample(hash_type);
}

Cg_uword* Cg_uword_hash::gen_uword(Cg_fbox* f, Cg_uword* previous)
{
    if (f->in_prologue)
        return nullptr;
    auto* u = new Cg_uword_hash(f, previous);
    Distribution* d = slot(u, Chars::HASH_TYPE);
    const int type = draw(d);
    if (type < 0)
        return fail(u);
    u->hash_type = type;
    d->record_sample(type);
    return gen_common(u, &f->regs.bank(Registers::SRAM_RD), &f->regs.bank(Registers::SRAM_WR), nullptr,
                      type == 1 ? CMD_HASH64 : CMD_HASH48, SWAP_UNDRAWN);
}

void Cg_uword_hash::print_source()
{
    print_common_source();
    fbox->print("\t%s%d_%s[ %s ]%s\n", "hash", print_count() / 2, command == CMD_HASH64 ? "64" : "48",
                op_dest ? std::string(op_dest->print()).c_str() : "--", suffix("").c_str());
}

// ---- csr -----------------------------------------------------------------------------

Cg_uword_csr::Cg_uword_csr(Cg_fbox* f, Cg_uword* p) : Cg_uword_io_ref(f, p, K_CSR, 2) {}

Cg_uword_csr::~Cg_uword_csr()
{
    if (type_sampled)
        if (Distribution* d = slot(this, Chars::CSR_TYPE))
            d->remove_sample(csr_type);
}

Cg_uword* Cg_uword_csr::gen_uword(Cg_fbox* f, Cg_uword* previous, int command, Reg* reg, int type, int swap)
{
    Chars* c = f->kind_chars[K_CSR].get();
    if (!c)
        return nullptr;
    if (command == 19)
        command = draw(c->slot(Chars::REF_CMD_TYPE));
    if (command != CMD_CSR_RD && command != CMD_CSR_WR)
        return nullptr;
    if (type == 8) {
        Distribution* all = c->slot(Chars::CSR_TYPE);
        if (!all)
            return nullptr;
        auto work = all->clone();
        if (command == CMD_CSR_RD)
            work->limit_to({4, 5, 6, 7});
        else
            work->limit_to({1});
        if (work->total_weight() == 0)
            return nullptr;
        type = draw(work.get());
    }
    // Reads: the hash multipliers; writes: the auto pointer and the multipliers.
    const bool fits = (type >= 4 && type <= 7) || (command == CMD_CSR_WR && type == 1);
    if (!fits)
        return nullptr;
    auto* u = new Cg_uword_csr(f, previous);
    u->csr_type = type;
    u->command = command;
    u->record_command();
    if (Distribution* d = c->slot(Chars::CSR_TYPE)) {
        d->record_sample(type);
        u->type_sampled = true;
    }
    u->first_xfer = reg;
    return gen_common(u, &f->regs.bank(Registers::SRAM_RD), &f->regs.bank(Registers::SRAM_WR), nullptr,
                      command, swap);
}

void Cg_uword_csr::print_source()
{
    print_common_source();
    const int t = threads.is_multiple() ? 0 : context();
    if (command == CMD_CSR_WR && first_xfer) {
        const uint32_t v = write_data;
        fbox->print("\t; csr write data = %08X", v);
        if (csr_type == 1)
            fbox->print("  (journal data = %08X)", fbox->journal_tag(v, t));
        fbox->print("\n");
    }
    // The assembler knows the CSRs by their lower-case names.
    std::string name = csr_type >= 0 && csr_type < 8 ? csr_names[csr_type] : "";
    for (char& ch : name)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    fbox->print("\t%s[ %s, %s, %s ]%s\n", "csr", command == CMD_CSR_RD ? "read" : "write",
                op_dest ? std::string(op_dest->print()).c_str() : "--", name.c_str(), suffix("").c_str());
}

int gen_hash_prologue(Cg_fbox* f)
{
    const int t = f->cur_threads.value();
    Distribution banks(4, reg_bank_names.data());
    Distribution types(2, reg_type_names.data());
    types.limit_to({RELATIVE});
    Reg* g = nullptr;
    for (int i = 0; i < 100 && !g; ++i) {
        banks.limit_to({i % 2 ? GPR_B : GPR_A});
        banks.assign_weight(i % 2 ? GPR_B : GPR_A, 1);
        g = f->regs.alloc_reg(t, &banks, 2, &types);
    }
    if (!g)
        return 0;
    const Cg_chip* c = f->chip;
    const uint32_t words[4] = {c->hash64_hi, c->hash64_lo, c->hash48_hi, c->hash48_lo};
    int ok = 1;
    for (int k = 0; k < 4 && ok; ++k) {
        Reg* x = f->regs.bank(Registers::SRAM_WR).reg(k);
        Cg_uword* done = nullptr;
        for (int i = 0; i < 100 && !done; ++i) {
            Cg_uword* mark = f->last_uword;
            Cg_uword* last = gen_load_constant(f, words[k], nullptr, g);
            Cg_uword* copy = last ? Cg_uword_alu::gen_uword(f, last, std::make_unique<Op>(Op::reg_op(x)),
                                                            std::make_unique<Op>(Op::immed_op(0)),
                                                            std::make_unique<Op>(Op::reg_op(g)), 10)
                                  : nullptr;
            done = copy ? Cg_uword_csr::gen_uword(f, copy, CMD_CSR_WR, x, 7 - k, CTX_SWAP) : nullptr;
            if (!done)
                destroy_uwords_after(f, mark);
        }
        ok = done != nullptr;
    }
    g->allocate(-1, t);
    return ok;
}
