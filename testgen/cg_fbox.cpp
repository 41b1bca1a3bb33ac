/*
 * Holds the state one microengine, or the bus master core, needs to generate random test
 * microcode, and draws operands from it. The constructor makes a weighted choice of uword kinds
 * and, through setup_chars, one record of weights per kind, cloned from a common default.
 * finish_chars then narrows those records to what a kind may use, so it has to run after the input
 * weights are in and before the first draw. The gen_ methods look up the record of the uword they
 * are given and draw from it; an empty slot there means the kind has no such choice. The journal
 * methods share a cursor and a count on the chip with the other engines, while the entries needed
 * to undo a write are kept here per thread.
 */
#include "testgen/cg_fbox.h"

#include <cstdarg>
#include <cstdio>

#include "kernel/messages.h"
#include "testgen/cg_chip.h"
#include "testgen/keywords.h"
#include "testgen/rand.h"
#include "testgen/uword/cg_uword.h"
#include "testgen/uword/op.h"
#include "testgen/uword/op_gen.h"
#include "testgen/uword/uword_pci.h"
#include "testgen/uword/uword_ref.h"

// The bus master is named by its prefix alone with "_amba", and idx does not show in its name;
// prefix "fbox" with idx 2 gives "fbox_2" for an engine and "fbox_amba" for the core. setup_chars
// comes last because it hands this object to the operand generators and to the PCI setup.
Cg_fbox::Cg_fbox(Cg_chip* owner, const char* prefix, int idx, bool amba, int thread_count, int quota,
                 int segment_count)
    : chip(owner), name(amba ? sim_format("%s_amba", prefix) : sim_format("%s_%d", prefix, idx)), index(idx),
      is_amba(amba), threads(thread_count), uword_quota(quota), segments(segment_count)
{
    const auto& run = cg_run_dists().uword_kinds;
    // The run's distribution is cloned because finish_chars changes weights per box; working on
    // the shared one would carry one engine's limits over to the next.
    kind_dist = run ? run->clone() : std::make_unique<Distribution>(25, uword_kind_names.data());
    cur_threads = Ctx::all(threads);
    setup_chars();
}

// Contexts are a four-bit set, bit t for context t, so adding one twice changes nothing. An index
// outside 0 to 3 is reported and leaves the set as it was.
void Ctx::add_ctx(int t)
{
    if (t < 0 || t > 3) {
        sim_error("Invalid value specified in Ctx::add_ctx()\n");
        return;
    }
    mask_ |= 1u << t;
}

// An index out of range is reported and counts as no match, which also keeps the shift below
// within the four bits in use.
bool Ctx::ctx_match(int t) const
{
    if (t < 0 || t > 3) {
        sim_error("Unexpected ctx spec in Ctx::ctx_match()\n");
        return false;
    }
    return mask_ & (1u << t);
}

// Turns the set into a single number: one context gives its index, all four give 5. Mask 4, for
// instance, is bit 2 and gives 2. An empty set or one of two or three contexts has no number; it
// is reported and yields 0, which a caller cannot tell from context 0.
int Ctx::value() const
{
    switch (mask_) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    case 15: return 5;
    default: sim_error("Ctx::value() called inappropriately.\n"); return 0;
    }
}

// Mask 5 gives "ctx_0 ctx_2 ", with a trailing space. The text lives in one static buffer shared
// by all Ctx objects, so a returned pointer holds only until the next call; copy the text before
// asking for a second one, even within the same print statement.
const char* Ctx::text() const
{
    static std::string buf;
    if (mask_ == 0)
        return "**INVALID context**";
    buf.clear();
    for (int t = 0; t < 4; ++t)
        if (mask_ & (1u << t))
            buf += sim_format("ctx_%d ", t);
    return buf.c_str();
}

void Cg_fbox::print(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string text = sim_vformat(format, ap);
    va_end(ap);
    out.write(text);
}

// Writes straight to the stream instead of going through out.write, so that the semicolon stands
// in column one and the indentation follows it: at indent 2 the line starts with ";" and two tabs.
// No newline is added, so the caller's format has to bring its own. Without an open file the text
// goes to stdout.
void Cg_fbox::comment(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string text = sim_vformat(format, ap);
    va_end(ap);
    std::string line = ";" + std::string(static_cast<size_t>(out.indent), '\t') + text;
    if (out.file)
        std::fputs(line.c_str(), out.file);
    else
        std::fputs(line.c_str(), stdout);
}

// delta is relative to the current depth, and the result is held within 0 to 31. A step that hits
// a bound is not undone by its opposite: from 30, +5 gives 31 and a following -5 gives 26.
void Cg_fbox::set_indentation(int delta)
{
    int n = out.indent + delta;
    if (n < 0) {
        sim_error("Negative indentation encountered in Cg_fbox::set_indentation() routine.\n ");
        n = 0;
    }
    out.indent = n > 31 ? 31 : n;
}

// Packs the writer into the top five bits and the value into the low 27; higher bits of the value
// are lost. Engine 2, thread 3 is writer 4 * 2 + 3 = 11, so value 5 becomes 0x58000005. Engines 0
// to 5 use writers 0 to 23.
uint32_t Cg_fbox::journal_tag(uint32_t value, int thread) const
{
    // The core writes as the one writer after the six engines' 24 threads:
    // the journal check knows it by 24.
    const uint32_t writer = is_amba ? 24u : static_cast<uint32_t>(4 * index + thread);
    return (value & 0x07FFFFFFu) | writer << 27;
}

// Records a journal write twice: the tagged value goes into this thread's list, and the chip's
// running count goes into the next word of the SRAM journal. A negative journal_next means there
// is no SRAM journal to fill; the entry and the count are still kept, so journal_words can be
// shorter than journal_entries.
void Cg_fbox::journal_add(int thread, uint32_t value)
{
    if (thread < 0 || thread > 3 || !chip)
        return;
    journal_entries[thread].push_back(journal_tag(value, thread));
    ++chip->journaled_writes;
    if (Cg_memory* sram = chip->memory(Cg_chip::SRAM); sram && chip->journal_next >= 0) {
        const uint32_t a = static_cast<uint32_t>(chip->journal_next);
        uint32_t before = 0;
        // The old word has to be read before the write below replaces it, since journal_remove
        // puts it back from this copy.
        sram->read(a, 15, &before);
        journal_words[thread].push_back({a, before});
        sram->write(1, a, static_cast<uint32_t>(chip->journaled_writes), 255);
        ++chip->journal_next;
        // journal_end is the last usable word, not one past it, hence the test for greater. With
        // base 100 and end 103, the write at 103 moves the cursor to 104 and then back to 100.
        if (chip->journal_next > chip->journal_end)
            chip->journal_next = chip->journal_base;
    }
}

// Takes back the thread's latest journal_add and restores the SRAM word it replaced. The cursor
// belongs to the whole chip while the lists are per thread, so it lands on the restored word only
// if removals run in the reverse order of the additions.
void Cg_fbox::journal_remove(int thread)
{
    if (thread < 0 || thread > 3 || journal_entries[thread].empty() || !chip)
        return;
    journal_entries[thread].pop_back();
    // The discarded entry's SRAM word goes with it; the count stays.
    if (!journal_words[thread].empty()) {
        auto [a, before] = journal_words[thread].back();
        journal_words[thread].pop_back();
        if (Cg_memory* sram = chip->memory(Cg_chip::SRAM))
            sram->write(-1, a, before, 255);
    }
    // Mirrors the wrap in journal_add: with base 100 and end 103, stepping back from 100 gives 99,
    // which becomes 103.
    --chip->journal_next;
    if (chip->journal_next < chip->journal_base)
        chip->journal_next = chip->journal_end;
}

Cg_fbox::~Cg_fbox()
{
    // The uwords undo their register writes: before the register model goes.
    destroy_uwords_after(this, nullptr);
}

// ---- characteristic records --------------------------------------------------------------

namespace {

using Chars = Uword_gen_chars;

std::unique_ptr<Distribution> dist_of(int size, const char* const* names, int w = 1)
{
    return std::make_unique<Distribution>(size, names, w);
}

// Resetting a slot takes the choice away from the kind altogether, unlike a zero weight, which a
// later assign_weight could raise again. Code that uses a slot therefore tests it for null first.
void delete_branch_slots(Chars& c)
{
    c.dist[Chars::BR_TAKEN].reset();
    c.dist[Chars::BR_GUESSED].reset();
    c.br_type.reset();
}

void delete_memory_slots(Chars& c)
{
    c.dist[Chars::REF_CMD_TYPE].reset();
    c.dist[Chars::CONTEXT_SWAP].reset();
    c.dist[Chars::REF_QUEUE].reset();
}

// The slots every computing kind drops once the file is read.
void delete_control_slots(Chars& c)
{
    delete_branch_slots(c);
    c.dist[Chars::DEFERMENT].reset();
    delete_memory_slots(c);
}

// A record may lack the generator or its type distribution, so null is accepted and nothing
// happens; the two helpers below do the same.
void exclude_types(Op_gen* g, std::initializer_list<int> types)
{
    if (g && g->op_type_dist)
        g->op_type_dist->exclude(types);
}

void limit_types(Op_gen* g, std::initializer_list<int> types)
{
    if (g && g->op_type_dist)
        g->op_type_dist->limit_to(types);
}

void exclude_absolute(Op_gen* g)
{
    if (g && g->reg_type_dist)
        g->reg_type_dist->exclude({ABSOLUTE});
}

// Every reference kind: no ALU or shift choice, no branch slots, at most
// one deferred slot, and either no swap or a context swap.
void finish_reference_chars(Chars& c)
{
    c.dist[Chars::ALU_OP].reset();
    c.shift_op.reset();
    delete_branch_slots(c);
    if (c.dist[Chars::DEFERMENT])
        c.dist[Chars::DEFERMENT]->exclude({2, 3});
    if (c.dist[Chars::CONTEXT_SWAP])
        c.dist[Chars::CONTEXT_SWAP]->limit_to({0, 1});
}

// The bus master's issue delays have an upper bound.
void cap_amba_delays(Chars& c)
{
    for (int k : {Chars::AMBA_ISSUE_DELAY_MIN, Chars::AMBA_ISSUE_DELAY_MAX})
        if (Distribution* d = c.dist[k].get(); d && d->weight(0) > 511)
            d->assign_weight(0, 511);
}

// These kinds start as plain copies of the defaults. Their memory and branch slots go later,
// mostly in finish_chars.
const int computing_kinds[] = {K_ALU,     K_ALU_SHF, K_FIND_BSET, K_LOAD_BSET_RESULT,
                               K_DBL_SHF, K_IMMED,   K_LD_FIELD};

}  // namespace

// Builds default_chars completely, then clones it per kind and adds the slots only that kind has.
// A clone copies the weights as they stand, so a change to the defaults has to come before the
// first clone to reach the kinds.
void Cg_fbox::setup_chars()
{
    auto d = std::make_unique<Chars>();
    d->src_op = std::make_unique<Op_gen>(this, 0, 0);
    {
        // The starting weights add up to 8, so type 0 holds 3 of 8 shares, and types 4 and 5 are
        // not drawn unless a weight is given to them later.
        Distribution& t = *d->src_op->op_type_dist;
        const int w[6] = {3, 2, 2, 1, 0, 0};
        for (int i = 0; i < 6; ++i)
            t.assign_weight(i, w[i]);
    }
    d->dest_op = std::make_unique<Op_gen>(this, 1, 0);
    d->dest_op->op_type_dist->limit_to({REG_OP, NO_DEST_OP, DEST_OP_IS_SRC_OP});
    d->src_dest_op = std::make_unique<Op_gen>(this, 2, 0);
    d->src_dest_op->op_type_dist->limit_to({REG_OP});
    for (Op_gen* g : {d->src_op.get(), d->dest_op.get(), d->src_dest_op.get()})
        g->reg_type_dist->assign_weight(RELATIVE, 4);
    d->shift_op = std::make_unique<Shift_op_gen>();
    d->dist[Chars::ALU_OP] = dist_of(15, alu_op_names.data());
    d->dist[Chars::ALU_OP]->assign_weight(9, 0);  // +IFSIGN only when asked for
    d->dist[Chars::BR_TAKEN] = dist_of(3, branch_decision_names.data());
    // The third branch decision starts without weight and takes part only if a weight is assigned
    // later.
    d->dist[Chars::BR_TAKEN]->assign_weight(2, 0);
    d->dist[Chars::BR_GUESSED] = dist_of(2, branch_guess_names.data());
    d->dist[Chars::DEFERMENT] = dist_of(4, deferment_names.data());
    d->dist[Chars::REF_CMD_TYPE] = dist_of(ref_cmd_type_names.size, ref_cmd_type_names.data());
    // Looked up by name, so the zero stays with the invalid command even if the order of the
    // keyword table changes.
    d->dist[Chars::REF_CMD_TYPE]->assign_weight(keyword_index(ref_cmd_type_names, "invalid_cmd_type"), 0);
    d->dist[Chars::CONTEXT_SWAP] = dist_of(6, ctx_swap_names.data());
    d->dist[Chars::REF_QUEUE] = dist_of(3, ref_queue_names.data());
    default_chars = std::move(d);

    for (int k : computing_kinds)
        kind_chars[k] = default_chars->clone();
    for (int k : {K_BR_XXX, K_BR_BIT, K_BR_BYTE}) {
        auto c = default_chars->clone();
        delete_memory_slots(*c);
        kind_chars[k] = std::move(c);
    }
    // Only this branch kind loses the choice of three deferred slots; the bit and byte branches
    // keep it.
    kind_chars[K_BR_XXX]->dist[Chars::DEFERMENT]->assign_weight(3, 0);
    kind_chars[K_BR_XXX]->br_type = dist_of(11, br_cc_names.data());
    kind_chars[K_BR_BIT]->br_type = dist_of(2, br_bit_names.data());
    kind_chars[K_BR_BYTE]->br_type = dist_of(2, br_byte_names.data());
    kind_chars[K_CTX_ARB] = default_chars->clone();
    kind_chars[K_CTX_ARB]->spare = dist_of(4, signal_names.data());
    {
        auto c = default_chars->clone();
        c->br_type = dist_of(2, br_byte_names.data());  // carried, never drawn
        c->spare = dist_of(4, signal_names.data());
        c->dist[Chars::REF_CMD_TYPE].reset();
        c->dist[Chars::CONTEXT_SWAP].reset();
        kind_chars[K_BR_SIG] = std::move(c);
    }

    kind_chars[K_SCRATCH] = default_chars->clone();
    // Nine entries stand for counts 0 to 8, the index being the count. That is why finish_chars
    // can list register counts directly as entries.
    kind_chars[K_SCRATCH]->dist[Chars::XFER_REG_CNT] = dist_of(9, xfer_count_names.data());
    for (int k : {K_R_FIFO_RD, K_T_FIFO_WR}) {
        kind_chars[k] = default_chars->clone();
        kind_chars[k]->dist[Chars::XFER_REG_CNT] = dist_of(9, xfer_count_names.data());
    }

    {
        auto c = default_chars->clone();
        c->dist[Chars::UNLK_COMPLETION] = dist_of(1, unlock_completion_name.data(), 4);
        c->dist[Chars::FLASH_ADDR_GEN] = dist_of(1, flash_addr_gen_name.data(), 4);
        c->dist[Chars::MAC_ADDR_GEN] = dist_of(1, mac_addr_gen_name.data(), 4);
        c->dist[Chars::SRAM_CSR_ADDR_GEN] = dist_of(1, sram_csr_addr_gen_name.data(), 4);
        c->dist[Chars::XFER_REG_CNT] = dist_of(9, xfer_count_names.data());
        c->dist[Chars::AMBA_ISSUE_DELAY_MIN] = dist_of(1, min_delay_name.data(), 0);
        c->dist[Chars::AMBA_ISSUE_DELAY_MAX] = dist_of(1, max_delay_name.data(), 0);
        c->dist[Chars::CSR_TYPE] = dist_of(8, csr_names.data());
        kind_chars[K_SRAM] = std::move(c);
    }
    kind_chars[K_HASH] = default_chars->clone();
    kind_chars[K_HASH]->dist[Chars::HASH_TYPE] = dist_of(2, hash_type_names.data());
    kind_chars[K_HASH]->dist[Chars::XFER_REG_CNT] = dist_of(9, xfer_count_names.data());
    kind_chars[K_CSR] = default_chars->clone();
    kind_chars[K_CSR]->dist[Chars::CSR_TYPE] = dist_of(8, csr_names.data());
    kind_chars[K_CSR]->dist[Chars::XFER_REG_CNT] = dist_of(9, xfer_count_names.data());

    {
        auto c = default_chars->clone();
        c->dist[Chars::SDRAM_RMW_PROB] = dist_of(1, sdram_rmw_name.data(), 2);
        // The chain weight starts at 0, so chaining stays off until a weight is assigned.
        c->dist[Chars::SDRAM_CHAIN_PROB] = dist_of(1, sdram_chain_name.data(), 0);
        c->dist[Chars::SDRAM_LITTLE_ENDIAN_PROB] = dist_of(2, endian_names.data());
        c->dist[Chars::XFER_REG_CNT] = dist_of(9, xfer_count_names.data());
        // FIFO transfers have their own, longer range of counts, 0 to 16, apart from the 0 to 8 of
        // ordinary references.
        c->dist[Chars::FIFO_XFER_REG_CNT] = dist_of(17, xfer_count_names.data());
        c->dist[Chars::AMBA_ISSUE_DELAY_MIN] = dist_of(1, min_delay_name.data(), 0);
        c->dist[Chars::AMBA_ISSUE_DELAY_MAX] = dist_of(1, max_delay_name.data(), 0);
        kind_chars[K_SDRAM] = std::move(c);
    }

    setup_pci_chars(*this);

    kind_chars[K_FAST_WR] = default_chars->clone();
    kind_chars[K_FAST_WR]->dist[Chars::FAST_WR_ADDR] = dist_of(5, fast_wr_addr_names.data());
    kind_chars[K_FAST_WR]->dist[Chars::XFER_REG_CNT] = dist_of(9, xfer_count_names.data());

    kind_chars[K_IMMED]->immed_type = dist_of(7, immed_form_names.data());
    delete_memory_slots(*kind_chars[K_IMMED]);
    kind_chars[K_LD_FIELD]->immed_type.reset();
    delete_memory_slots(*kind_chars[K_LD_FIELD]);
}

// Has the last word on the weights: whatever was assigned before, choices that a kind cannot use
// lose their weight or their slot here. The null tests are needed because a record or a slot may
// be absent. Kinds that lose an operand generator must not be asked for that operand afterwards,
// as the gen_ method reports an error and returns null.
void Cg_fbox::finish_chars()
{
    if (Chars* c = kind_chars[K_ALU].get()) {
        exclude_types(c->src_op.get(), {IMMED_OP, NO_DEST_OP, DEST_OP_IS_SRC_OP});
        c->src_dest_op.reset();
        c->shift_op.reset();
        delete_control_slots(*c);
    }
    for (int k : {K_ALU_SHF, K_DBL_SHF}) {
        Chars* c = kind_chars[k].get();
        if (!c)
            continue;
        exclude_types(c->src_op.get(), {NO_DEST_OP, DEST_OP_IS_SRC_OP});
        exclude_absolute(c->src_op.get());
        if (c->src_op)
            c->src_op->immed_width = 5;
        if (k == K_DBL_SHF)
            limit_types(c->dest_op.get(), {REG_OP, DEST_OP_IS_SRC_OP, NO_DEST_OP});
        exclude_absolute(c->dest_op.get());
        c->src_dest_op.reset();
        delete_control_slots(*c);
        // A double shift goes right only and by at least one, as amount 0 loses its weight. It
        // also has no ALU operation, which is what sets it apart from K_ALU_SHF here.
        if (k == K_DBL_SHF) {
            if (c->shift_op) {
                c->shift_op->shift_type_dist->limit_to({RIGHT_SHF, IND_RIGHT_SHF});
                c->shift_op->shift_amount_dist->assign_weight(0, 0);
            }
            c->dist[Chars::ALU_OP].reset();
        }
    }
    if (Chars* c = kind_chars[K_FIND_BSET].get()) {
        exclude_types(c->src_op.get(), {IMMED_OP, NO_DEST_OP, DEST_OP_IS_SRC_OP});
        exclude_absolute(c->src_op.get());
        if (c->src_op)
            c->src_op->immed_width = 5;
        c->dest_op.reset();
        c->src_dest_op.reset();
        delete_control_slots(*c);
    }
    // The result is only stored, so there are no sources and no shift, and a destination is
    // compulsory: NO_DEST_OP is taken out.
    if (Chars* c = kind_chars[K_LOAD_BSET_RESULT].get()) {
        exclude_types(c->dest_op.get(), {NO_DEST_OP});
        exclude_absolute(c->dest_op.get());
        c->src_op.reset();
        c->src_dest_op.reset();
        c->shift_op.reset();
        delete_control_slots(*c);
    }
    if (Chars* c = kind_chars[K_IMMED].get()) {
        limit_types(c->dest_op.get(), {REG_OP});
        if (c->shift_op) {
            c->shift_op->shift_type_dist->limit_to({LEFT_SHF});
            // Amounts are entries too, so the immediate can only be moved by whole bytes.
            c->shift_op->shift_amount_dist->limit_to({0, 8, 16});
        }
        c->src_op.reset();
        delete_control_slots(*c);
        c->dist[Chars::ALU_OP].reset();
    }
    if (Chars* c = kind_chars[K_BR_XXX].get()) {
        c->dist[Chars::ALU_OP].reset();
        c->shift_op.reset();
        c->src_op.reset();
        c->dest_op.reset();
        c->src_dest_op.reset();
    }
    if (Chars* c = kind_chars[K_BR_SIG].get()) {
        c->dist[Chars::ALU_OP].reset();
        c->src_op.reset();
        c->dest_op.reset();
        c->src_dest_op.reset();
        c->shift_op.reset();
        c->dist[Chars::REF_QUEUE].reset();
    }
    for (int k : {K_BR_BIT, K_BR_BYTE}) {
        Chars* c = kind_chars[k].get();
        if (!c)
            continue;
        c->dist[Chars::ALU_OP].reset();
        exclude_absolute(c->src_op.get());
        exclude_types(c->src_op.get(), {NO_DEST_OP, DEST_OP_IS_SRC_OP, IMMED_OP});
        c->src_dest_op.reset();
        c->dest_op.reset();
        if (k == K_BR_BIT) {
            c->shift_op.reset();
        } else if (c->shift_op) {
            c->shift_op->shift_type_dist->limit_to({RIGHT_SHF});
            // Shifting right by a multiple of 8 selects one of the four bytes of a word; byte 2,
            // for example, is amount 16.
            c->shift_op->shift_amount_dist->limit_to({0, 8, 16, 24});
        }
    }
    // Keeps little more than the context swap choice and the signals in spare, with at most one
    // deferred slot.
    if (Chars* c = kind_chars[K_CTX_ARB].get()) {
        c->dist[Chars::ALU_OP].reset();
        c->src_op.reset();
        c->dest_op.reset();
        c->src_dest_op.reset();
        c->shift_op.reset();
        delete_branch_slots(*c);
        c->dist[Chars::REF_CMD_TYPE].reset();
        c->dist[Chars::REF_QUEUE].reset();
        if (c->dist[Chars::DEFERMENT])
            c->dist[Chars::DEFERMENT]->exclude({2, 3});
    }
    if (Chars* c = kind_chars[K_SCRATCH].get()) {
        finish_reference_chars(*c);
        if (c->dist[Chars::XFER_REG_CNT])
            c->dist[Chars::XFER_REG_CNT]->exclude({0});
        if (c->dist[Chars::REF_CMD_TYPE])
            c->dist[Chars::REF_CMD_TYPE]->limit_to({CMD_READ, CMD_WRITE, CMD_BIT_SET, CMD_BIT_CLR,
                                                    CMD_TEST_AND_SET, CMD_TEST_AND_CLR, CMD_INCR});
        c->dist[Chars::REF_QUEUE].reset();
    }
    // The FBI's own FIFO transfers: whole quadwords through SRAM transfer registers.
    for (int k : {K_R_FIFO_RD, K_T_FIFO_WR}) {
        Chars* c = kind_chars[k].get();
        if (!c)
            continue;
        finish_reference_chars(*c);
        if (Distribution* d = c->dist[Chars::XFER_REG_CNT].get())
            d->limit_to({2, 4, 6, 8});
        // The direction is fixed by the kind: the receive FIFO is only read and the transmit FIFO
        // only written, so one command remains.
        if (Distribution* d = c->dist[Chars::REF_CMD_TYPE].get())
            d->limit_to({k == K_R_FIFO_RD ? CMD_READ : CMD_WRITE});
        c->dist[Chars::REF_QUEUE].reset();
    }
    if (Chars* c = kind_chars[K_SRAM].get()) {
        finish_reference_chars(*c);
        // Both CSR weights are cleared here, after the input, so no weight given earlier can turn
        // an SRAM reference towards a CSR.
        if (Distribution* d = c->dist[Chars::CSR_TYPE].get())
            d->assign_all_weights(0);
        if (Distribution* d = c->dist[Chars::SRAM_CSR_ADDR_GEN].get())
            d->assign_weight(0, 0);
        Distribution* n = c->dist[Chars::XFER_REG_CNT].get();
        Distribution* cmd = c->dist[Chars::REF_CMD_TYPE].get();
        // The bus master is held to bursts of 1, 2, 4 or 8 and gets neither the test-and-modify
        // commands nor the read lock. An engine may use any count from 1 to 8.
        if (is_amba) {
            if (n)
                n->limit_to({1, 2, 4, 8});
            if (cmd)
                cmd->limit_to({CMD_PUSH, CMD_POP, CMD_READ, CMD_WRITE, CMD_BIT_SET, CMD_BIT_CLR});
        } else {
            if (n)
                n->exclude({0});
            if (cmd)
                cmd->limit_to({CMD_PUSH, CMD_POP, CMD_READ, CMD_WRITE, CMD_BIT_SET, CMD_BIT_CLR,
                               CMD_TEST_AND_SET, CMD_TEST_AND_CLR, CMD_READ_LOCK});
        }
        cap_amba_delays(*c);
    }
    for (int k : {K_HASH, K_CSR}) {
        Chars* c = kind_chars[k].get();
        if (!c)
            continue;
        finish_reference_chars(*c);
        c->src_op.reset();
        c->dest_op.reset();
        c->src_dest_op.reset();
        c->dist[Chars::REF_QUEUE].reset();
        Distribution* n = c->dist[Chars::XFER_REG_CNT].get();
        Distribution* cmd = c->dist[Chars::REF_CMD_TYPE].get();
        if (k == K_HASH) {
            if (n)
                n->limit_to({2, 4, 6});
            if (cmd)
                cmd->limit_to({CMD_HASH48, CMD_HASH64});
        } else {
            if (n)
                n->limit_to({1});
            if (cmd)
                cmd->limit_to({CMD_CSR_WR, CMD_CSR_RD});
            // Only the last four of the eight CSR types are left for this kind.
            if (Distribution* d = c->dist[Chars::CSR_TYPE].get())
                d->exclude({0, 1, 2, 3});
        }
    }
    if (Chars* c = kind_chars[K_SDRAM].get()) {
        finish_reference_chars(*c);
        Distribution* n = c->dist[Chars::XFER_REG_CNT].get();
        Distribution* cmd = c->dist[Chars::REF_CMD_TYPE].get();
        // Engines move whole quadwords, two registers at a time, and may also transfer between
        // SDRAM and the FIFOs. The bus master may use odd counts but has plain reads and writes
        // only.
        if (is_amba) {
            if (n)
                n->limit_to({1, 2, 3, 4, 5, 6, 7, 8});
            if (cmd)
                cmd->limit_to({CMD_READ, CMD_WRITE});
        } else {
            if (n)
                n->limit_to({2, 4, 6, 8});
            if (cmd)
                cmd->limit_to({CMD_READ, CMD_WRITE, CMD_R_FIFO_RD, CMD_T_FIFO_WR});
        }
        if (Distribution* d = c->dist[Chars::FIFO_XFER_REG_CNT].get())
            d->limit_to({2, 4, 6, 8, 10, 12});
        cap_amba_delays(*c);
    }
    if (Chars* c = kind_chars[K_FAST_WR].get()) {
        finish_reference_chars(*c);
        if (Distribution* d = c->dist[Chars::REF_CMD_TYPE].get())
            d->limit_to({CMD_FAST_WR});
        if (Distribution* d = c->dist[Chars::XFER_REG_CNT].get())
            d->limit_to({1});
        // It cannot swap: the only choice is the one that says so.
        if (Distribution* d = c->dist[Chars::CONTEXT_SWAP].get()) {
            d->limit_to({CANT_SWAP});
            // finish_reference_chars has already cut this slot down to entries 0 and 1, so
            // CANT_SWAP may have no weight left; setting it to 1 makes sure there is something to
            // draw.
            d->assign_weight(CANT_SWAP, 1);
        }
        if (Distribution* d = c->dist[Chars::DEFERMENT].get())
            d->limit_to({0});
        c->src_op.reset();
        c->dest_op.reset();
        c->src_dest_op.reset();
        c->dist[Chars::REF_QUEUE].reset();
    }
    // The operating system's layout leaves the receive FIFO to its driver.
    if (chip && chip->os_layout) {
        // The receive FIFO can be reached in two ways, by its own kind and by an SDRAM command, so
        // both weights have to go.
        kind_dist->assign_weight(K_R_FIFO_RD, 0);
        if (Chars* c = kind_chars[K_SDRAM].get(); c && c->dist[Chars::REF_CMD_TYPE])
            c->dist[Chars::REF_CMD_TYPE]->assign_weight(CMD_R_FIFO_RD, 0);
    }
    finish_pci_chars(*this);
    if (is_amba) {
        // The bus master computes and references memory, nothing else.
        kind_dist->limit_to({K_ALU, K_ALU_SHF, K_LD_FIELD, K_IMMED, K_SRAM, K_SDRAM, K_PCI});
        // Gives the four computing kinds at least weight 1, so the bus master has something to
        // generate even if the input left it none of its permitted kinds. Weights already above
        // zero are kept.
        for (int k : {K_ALU, K_ALU_SHF, K_LD_FIELD, K_IMMED})
            if (kind_dist->weight(k) == 0)
                kind_dist->assign_weight(k, 1);
    } else {
        // Read after the input weights are in: if K_CTX_ARB cannot be drawn, the engine is marked
        // as having no context swaps.
        no_ctx_swaps = kind_dist->weight(K_CTX_ARB) == 0;
        kind_dist->assign_weight(K_PCI, 0);
    }
    // Together with the engine branch above, this leaves PCI accesses only to a bus master whose
    // chip has pci_via_amba set.
    if (!chip || !chip->pci_via_amba)
        kind_dist->assign_weight(K_PCI, 0);
    if (Chars* c = kind_chars[K_LD_FIELD].get()) {
        // The field is merged into a register that is both read and written, so the operand comes
        // from src_dest_op and the separate destination is dropped below.
        limit_types(c->src_dest_op.get(), {REG_OP, ALU_BYPASS_OP, WR_BYPASS_OP});
        limit_types(c->src_op.get(), {REG_OP, ALU_BYPASS_OP, WR_BYPASS_OP});
        c->dest_op.reset();
        delete_control_slots(*c);
        c->dist[Chars::ALU_OP].reset();
    }
}

// ---- operand draws --------------------------------------------------------------------

int Cg_fbox::gen_alu_op(Cg_uword* u)
{
    Chars* c = u->chars();
    if (!c) {
        sim_error("Could not find uword characteristics to generate alu op\n");
        return NO_ALU_OP;
    }
    Distribution* ops = c->dist[Chars::ALU_OP].get();
    if (!ops)
        return NO_ALU_OP;
    // Draws from a copy, because the carry restriction holds for this uword alone and must not
    // stay in the kind's weights. If entry 14 is the only one with weight and the carry is not
    // usable, the total drops to 0 and the result is NO_ALU_OP.
    auto work = ops->clone();
    if (!u->carry_usable())
        work->assign_weight(14, 0);
    if (work->total_weight() == 0)
        return NO_ALU_OP;
    const int op = cg_rand().rand(work.get());
    return op < 0 ? NO_ALU_OP : op;
}

// Returns null, with an error, for kinds whose source generator was removed, such as K_IMMED. The
// caller owns the operand and has to allow for null.
std::unique_ptr<Op> Cg_fbox::gen_src_op(Cg_uword* u, const Op* other)
{
    Chars* c = u->chars();
    if (!c || !c->src_op) {
        sim_error("No source op generation characteristics available for %s.\n", uword_kind_names[u->kind]);
        return nullptr;
    }
    return c->src_op->gen_op(u, other, nullptr);
}

// a and b are the sources already drawn, so they have to be generated before the destination.
std::unique_ptr<Op> Cg_fbox::gen_dest_op(Cg_uword* u, const Op* a, const Op* b)
{
    Chars* c = u->chars();
    if (!c || !c->dest_op) {
        sim_error("No dest op generation characteristics available for %s.\n", uword_kind_names[u->kind]);
        return nullptr;
    }
    return c->dest_op->gen_op(u, a, b);
}

// Draws one register that the uword both reads and writes, and makes two operands of it: the write
// operand is returned and the read operand is put into *src. On failure null is returned, and *src
// and dest_is_src stay untouched. src may be null if the caller does not want the read operand;
// the uword is marked all the same.
std::unique_ptr<Op> Cg_fbox::gen_src_dest_op(std::unique_ptr<Op>* src, Cg_uword* u, const Op* a, const Op* b)
{
    Chars* c = u->chars();
    if (!c || !c->src_dest_op) {
        sim_error("No dest op generation characteristics available for %s.\n", uword_kind_names[u->kind]);
        return nullptr;
    }
    auto dest = c->src_dest_op->gen_op(u, a, b);
    if (!dest)
        return nullptr;
    if (!dest->reg) {
        sim_error("Error detected in Cg_fbox::gen_src_dest_op() routine.\n");
        return nullptr;
    }
    // Saved before dest->reg may be switched to its partner. If the draw gave the read side, the
    // destination moves to the write side; if it gave the write side, the read operand takes the
    // partner. A register without a partner serves as both.
    Reg* read_side = dest->reg;
    // A transfer pair: written through the write side, read through the read side.
    if (dest->reg->rw_side == 0 && dest->reg->partner)
        dest->reg = dest->reg->partner;
    else if (dest->reg->rw_side == 1 && dest->reg->partner)
        read_side = dest->reg->partner;
    auto read = std::make_unique<Op>(Op::reg_op(read_side, dest->type));
    read->combined_read = true;
    u->dest_is_src = true;
    if (src)
        *src = std::move(read);
    return dest;
}

// Kinds without a shift, such as K_ALU after finish_chars, get an error and null here, so callers
// should ask only for kinds that shift.
std::unique_ptr<Shift_op> Cg_fbox::gen_shift_op(Cg_uword* u)
{
    Chars* c = u->chars();
    if (!c || !c->shift_op) {
        sim_error("No shift op generation characteristics available for %s.\n", uword_kind_names[u->kind]);
        return nullptr;
    }
    return c->shift_op->alloc_shift_op(u);
}
