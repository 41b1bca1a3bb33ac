/*
 * Predicts what one reference to memory, a FIFO, the hash unit, a CSR or a push/pop list does to
 * the generator's model, and turns the prediction into compare data. update_state carries out the
 * command on the memories and transfer registers and records values from before and after.
 * undo_state plays the old values back, guarded by the applied flag that the two methods share
 * with the destructor. meta_data then emits the recorded results, while trim_overlap uses split to
 * drop words that another reference covers. The old values are absolute, so references that touch
 * the same words must be undone newest first.
 */
#include "testgen/model/cg_mem_ref.h"

#include "kernel/messages.h"
#include "testgen/cg_chip.h"
#include "testgen/cg_fbox.h"
#include "testgen/keywords.h"
#include "testgen/model/cg_memory.h"
#include "testgen/model/hash_predict.h"
#include "testgen/model/registers.h"
#include "testgen/uword/cg_uword.h"

Cg_mem_ref::Cg_mem_ref(Reg* first, Cg_uword* u, int sig, int cmd, int n, Cg_memory* m, uint32_t a, int t)
    : signal(sig), command(cmd), address(a), memory(m), thread(t), first_xfer(first), count(n), uword(u)
{
    // The link state is sampled once, at construction, and hold_xfer_regs later restores the link
    // from it. Without a first register, or with a thread outside 0 to 3, the member keeps its
    // default.
    if (first && t >= 0 && t < 4)
        xfer_linked = first->cross_linked[first->slot(t)];
}

// Destroying an applied reference rolls the model back, so the registers and memories it points to
// must still exist. Code that wants the effect to stay has to clear applied first, as trim_overlap
// does.
Cg_mem_ref::~Cg_mem_ref()
{
    if (applied)
        undo_state();
}

// Walks the next links i times; the result is null when there is no first register or the chain is
// too short, so callers test it.
Reg* Cg_mem_ref::xfer(int i) const
{
    Reg* r = first_xfer;
    for (int k = 0; k < i && r; ++k)
        r = r->next;
    return r;
}

// Returns 0 when the command could not be carried out. Calling it again on an applied reference
// would record the already changed values as the old ones, so undo_state has to come in between.
int Cg_mem_ref::update_state()
{
    // A negative count becomes 0; cast directly to size_t it would turn into a huge length.
    const size_t n = static_cast<size_t>(count > 0 ? count : 0);
    // undo_state ignores a reference that is not marked applied, so the mark is set just for the
    // rollback, which clears it again. The loops shrink the "before" arrays to the finished words
    // first, because undo_state goes by their sizes.
    auto fail = [&] {
        // Nothing half applied stays: the words done so far go back.
        applied = true;
        undo_state();
        return 0;
    };
    switch (command) {
    case CMD_READ:
    case CMD_READ_IO:
        reg_before.assign(n, 0);
        reg_results.assign(n, 0);
        mem_read.assign(n, 0);
        for (size_t i = 0; i < n; ++i) {
            uint32_t v = 0;
            if (!memory || !memory->read(address + static_cast<uint32_t>(i), byte_enables, &v)) {
                // If word 2 of 4 cannot be read, two entries remain and the rollback restores
                // registers 0 and 1 only.
                reg_results.resize(i);
                reg_before.resize(i);
                return fail();
            }
            // Bit i of aborted stands for word i: the value 5 hits words 0 and 2. The bound on i
            // keeps the shift within a 32-bit mask.
            if (i < 32 && (aborted >> i & 1)) {
                // The unit hands back all ones, in the lanes read.
                v = Cg_memory::lanes(0xFFFFFFFFu, byte_enables);
            }
            Reg* x = xfer(static_cast<int>(i));
            reg_before[i] = x ? x->value_of(thread) : 0;
            if (x)
                x->write_value(v, thread);
            reg_results[i] = mem_read[i] = v;
        }
        // Touches the 16 words behind the burst for the effect the read has on the memory model;
        // the values are dropped and a failure is ignored. With address 0x100 and 4 words that is
        // 0x104 to 0x113.
        for (uint32_t i = 0; prefetch && i < 16; ++i) {
            uint32_t v = 0;
            memory->read(address + static_cast<uint32_t>(n) + i, 15, &v);
        }
        break;
    case CMD_READ_LOCK:
        mem_read.assign(n, 0);
        // Memory is read completely before a register is touched, which is why a failure can
        // return without a rollback.
        for (size_t i = 0; i < n; ++i) {
            // The words get initial values: the unit reads them.
            if (!memory || !memory->read(address + static_cast<uint32_t>(i), 15, &mem_read[i]))
                return 0;  // nothing changed yet
        }
        // The registers are marked invalid and their values left alone, so undo_state needs no
        // saved values and just marks them valid again.
        for (size_t i = 0; i < n; ++i)
            if (Reg* x = xfer(static_cast<int>(i)))
                x->set_valid(false, thread);
        break;
    case CMD_WRITE:
    case CMD_WRITE_IO:
    case CMD_BIT_SET:
    case CMD_BIT_CLR:
    case CMD_TEST_AND_SET:
    case CMD_TEST_AND_CLR: {
        // Bit operations also record the word read from memory, and the test variants additionally
        // return it in registers; these two flags decide which arrays are filled.
        const bool bits = command != CMD_WRITE && command != CMD_WRITE_IO;
        const bool test = command == CMD_TEST_AND_SET || command == CMD_TEST_AND_CLR;
        mem_before.assign(n, 0);
        mem_after.assign(n, 0);
        reg_written.assign(n, 0);
        if (bits)
            mem_read.assign(n, 0);
        if (test) {
            reg_results.assign(n, 0);
            reg_before.assign(n, 0);
        }
        for (size_t i = 0; i < n; ++i) {
            const uint32_t a = address + static_cast<uint32_t>(i);
            uint32_t old = 0;
            if (!memory || !memory->read(a, 15, &old)) {
                mem_before.resize(i);
                // undo_state walks reg_before separately from mem_before, so both must end at the
                // failing word. Commands that return nothing in registers keep it empty.
                reg_before.resize(test ? i : 0);
                return fail();
            }
            Reg* x = xfer(static_cast<int>(i));
            const uint32_t data = x ? x->value_of(thread) : 0;
            reg_written[i] = data;
            mem_before[i] = old;
            uint32_t v = data;
            if (bits) {
                // With 0xC in memory and 0xA in the register, setting gives 0xE and clearing gives
                // 0x4.
                mem_read[i] = old;
                v = command == CMD_BIT_SET || command == CMD_TEST_AND_SET ? old | data : old & ~data;
            }
            // With abort_drops_rest, the words after the lowest aborted one are lost as well:
            // aborted = 4 loses word 2 and everything from 3 on. The test against 0 must come
            // first, since __builtin_ctz(0) is undefined.
            const bool lost =
                aborted != 0 && ((i < 32 && (aborted >> i & 1)) ||
                                 (abort_drops_rest && i > static_cast<size_t>(__builtin_ctz(aborted))));
            // A lost word is still counted as written: its compare expects
            // the word as it was.
            memory->write(1, a, v, lost ? 0 : bits ? 255 : byte_mask);
            // Read back instead of copied from v, because byte_mask may have let through only some
            // bytes, and a lost word none.
            memory->read(a, 15, &mem_after[i]);
            // The operand sits in x, so the old memory word is returned in its partner register,
            // whose previous value is saved before it is overwritten.
            if (test) {
                Reg* p = x ? x->partner : nullptr;
                reg_before[i] = p ? p->value[p->slot(thread)] : 0;
                if (p)
                    p->write_value(old, thread);
                reg_results[i] = old;
            }
        }
        break;
    }
    case CMD_INCR:
        mem_after.assign(n, 0);
        mem_before.assign(n, 0);
        for (size_t i = 0; i < n; ++i) {
            const uint32_t a = address + static_cast<uint32_t>(i);
            uint32_t old = 0;
            if (!memory || !memory->read(a, 15, &old)) {
                mem_before.resize(i);
                return fail();
            }
            mem_before[i] = old;
            // Unsigned arithmetic makes 0xFFFFFFFF wrap to 0. No transfer register takes part.
            memory->write(1, a, old + 1, 255);
            mem_after[i] = old + 1;
        }
        break;
    case CMD_HASH48:
    case CMD_HASH64: {
        Cg_fbox* f = uword ? uword->fbox : nullptr;
        // The multipliers belong to the chip, so without one there is nothing to compute; nothing
        // has changed yet and no rollback is needed.
        if (!f || !f->chip)
            return 0;
        const bool h48 = command == CMD_HASH48;
        const uint32_t m0 = h48 ? f->chip->hash48_lo : f->chip->hash64_lo;
        const uint32_t m1 = h48 ? f->chip->hash48_hi : f->chip->hash64_hi;
        reg_written.assign(n, 0);
        reg_results.assign(n, 0);
        reg_before.assign(n, 0);
        // Two neighbouring registers form one operand, and the two result words go to their
        // partners. Both operand words are read before either result is written.
        for (size_t i = 0; i + 1 < n; i += 2) {
            Reg* x0 = xfer(static_cast<int>(i));
            Reg* x1 = xfer(static_cast<int>(i + 1));
            reg_written[i] = x0 ? x0->value_of(thread) : 0;
            reg_written[i + 1] = x1 ? x1->value_of(thread) : 0;
            uint32_t r0 = 0, r1 = 0;
            hash_unit_multiply(&r0, &r1, reg_written[i], reg_written[i + 1], m1, m0, h48 ? 0 : 1);
            Reg* p0 = x0 ? x0->partner : nullptr;
            Reg* p1 = x1 ? x1->partner : nullptr;
            reg_before[i] = p0 ? p0->value[p0->slot(thread)] : 0;
            reg_before[i + 1] = p1 ? p1->value[p1->slot(thread)] : 0;
            if (p0)
                p0->write_value(r0, thread);
            if (p1)
                p1->write_value(r1, thread);
            reg_results[i] = r0;
            reg_results[i + 1] = r1;
            // For a 48-bit hash the first operand register of each pair becomes invalid;
            // undo_state revalidates the same ones through its test for even i.
            if (h48 && x0)
                x0->set_valid(false, thread);
        }
        break;
    }
    // These change nothing here, yet they still reach applied = true below, which lets undo_state
    // remove the journal entry of an auto-pointer write.
    case CMD_UNLOCK:
    case CMD_CSR_WR:
    case CMD_FAST_WR: break;
    case CMD_CSR_RD: {
        Cg_chip* c = uword ? uword->fbox->chip : nullptr;
        uint32_t v = 0;
        // The numbers are positions in csr_names; types other than the four multiplier halves are
        // reported and refused before anything changes.
        switch (csr_type) {
        case 4: v = c ? c->hash48_lo : 0; break;
        case 5: v = c ? c->hash48_hi : 0; break;
        case 6: v = c ? c->hash64_lo : 0; break;
        case 7: v = c ? c->hash64_hi : 0; break;
        default: sim_error("Unexpected CSR type in Cg_mem_ref::update_state()\n"); return 0;
        }
        reg_before.assign(n, 0);
        // Each register of the burst receives the same CSR value.
        reg_results.assign(n, v);
        for (size_t i = 0; i < n; ++i)
            if (Reg* x = xfer(static_cast<int>(i))) {
                reg_before[i] = x->value_of(thread);
                x->write_value(v, thread);
            }
        break;
    }
    case CMD_WRITE_UNLOCK: {
        // The word the lock read, incremented by the unlocking thread: writes
        // in between are overwritten.
        uint32_t old = 0;
        if (!memory || !memory->read(address, 15, &old))
            return fail();
        // An unlock_data of 0 or more is written as it stands; a negative one means the word now
        // in memory plus one, so 7 becomes 8.
        const uint32_t v = unlock_data >= 0 ? static_cast<uint32_t>(unlock_data) : old + 1;
        mem_before.assign(1, old);
        memory->write(1, address, v, 255);
        mem_after.assign(1, v);
        reg_written.assign(1, v);
        break;
    }
    case CMD_PUSH: {
        Cg_chip* c = uword ? uword->fbox->chip : nullptr;
        // Without a chip or memory, or with a list outside 0 to 6, the push has no effect but the
        // reference still counts as applied; undo_state repeats the list check and looks for a
        // saved word before it pops.
        if (!c || !memory || list < 0 || list > 6)
            break;
        // The new element links to the old head (0: the list was empty).
        std::list<uint32_t>& l = c->push_pop_lists[list];
        memory->add_word_region(address);  // the address was drawn free
        uint32_t old = 0;
        if (!memory->read(address, 15, &old))
            return 0;
        mem_before.assign(1, old);
        // The link must be written before the list changes, while front() is still the old head.
        // With head 0x20, a push of 0x30 stores 0x20 at 0x30 and makes 0x30 the head.
        memory->write(1, address, l.empty() ? 0 : l.front(), 255);
        l.push_front(address);
        break;
    }
    case CMD_POP: {
        Cg_chip* c = uword ? uword->fbox->chip : nullptr;
        if (!c || list < 0 || list > 6)
            break;
        std::list<uint32_t>& l = c->push_pop_lists[list];
        uint32_t v = 0;
        // popped remembers the head so that undo_state can put it back. An empty list leaves
        // popped alone and yields 0.
        if (!l.empty()) {
            popped = l.front();
            l.pop_front();
            v = static_cast<uint32_t>(popped);
        }
        // The word address becomes a byte address with bit 28 set: 0x30 gives 0x100000C0. An empty
        // list therefore gives 0x10000000 here, not 0.
        if (uword && uword->fbox->is_amba)
            v = v * 4 | 0x10000000u;
        Reg* x = xfer(0);
        reg_before.assign(1, x ? x->value_of(thread) : 0);
        if (x)
            x->write_value(v, thread);
        reg_results.assign(1, v);
        break;
    }
    case CMD_R_FIFO_RD:
        // Received words move from the FIFO into memory.
        mem_before.assign(n, 0);
        mem_after.assign(n, 0);
        for (size_t i = 0; i < n; ++i) {
            const uint32_t a = address + static_cast<uint32_t>(i);
            uint32_t v = 0, old = 0;
            // Source and destination are both read before the write, so a failing word leaves no
            // trace and only the earlier ones need restoring.
            if (!second_memory || fifo_address < 0 || !memory ||
                !second_memory->read(static_cast<uint32_t>(fifo_address) + static_cast<uint32_t>(i), 15,
                                     &v) ||
                !memory->read(a, 15, &old)) {
                mem_before.resize(i);
                return fail();
            }
            mem_before[i] = old;
            memory->write(1, a, v, 255);
            mem_after[i] = v;
        }
        break;
    case CMD_T_FIFO_WR: {
        // SDRAM quadwords move into the FIFO through the byte aligner: each
        // quadword is rotated and merged with the residue of the one before.
        Cg_memory* fifo = second_memory;
        // Data moves in quadwords of two words, so an odd count is refused.
        if (!memory || !fifo || fifo_address < 0 || n % 2)
            return 0;
        const uint32_t f0 = static_cast<uint32_t>(fifo_address);
        // An unaligned transfer that does not continue a chain has no residue yet, so one extra
        // quadword is read in front. With 4 words the memory words at address + 0 to 5 are used,
        // the first two just for their residue.
        read_skip = align && !continues_chain ? 2 : 0;
        uint32_t v = 0;
        // This loop and the next probe each source and FIFO word in advance. The copying below can
        // then ignore read results and needs no rollback.
        for (uint32_t i = 0; i < n + read_skip; ++i)
            if (!memory->read(address + i, 15, &v))
                return 0;  // nothing changed yet
        for (uint32_t i = 0; i < n; ++i)
            if (!fifo->read(f0 + i, 15, &v))
                return 0;
        uint32_t data[2];
        // Run for the residue it leaves in align_carry; data is overwritten in the loop below. A
        // reference that continues a chain must come with align_carry already holding its
        // predecessor's residue.
        if (read_skip)
            memory->sdram_data_align(little_endian, align, address, data, align_carry);
        mem_read.assign(n, 0);
        mem_before.assign(n, 0);
        mem_after.assign(n, 0);
        for (size_t q = 0; q < n; q += 2) {
            const uint32_t a = address + read_skip + static_cast<uint32_t>(q);
            // mem_read keeps the words as they lie in memory, while mem_after receives the rotated
            // and merged words that enter the FIFO.
            memory->read(a, 15, &mem_read[q]);
            memory->read(a + 1, 15, &mem_read[q + 1]);
            memory->sdram_data_align(little_endian, align, a, data, align_carry);
            for (size_t j = 0; j < 2; ++j) {
                const uint32_t fa = f0 + static_cast<uint32_t>(q + j);
                fifo->read(fa, 15, &mem_before[q + j]);
                fifo->write(1, fa, data[j], 255);
                mem_after[q + j] = data[j];
            }
        }
        break;
    }
    default: sim_error("Unrecognized mem ref in Cg_mem_ref::update_state().\n"); return 1;
    }
    // Reached only when the command was not refused; the earlier returns leave the flag false, so
    // undo_state and the destructor do nothing for them.
    applied = true;
    return 1;
}

// Writes back saved values instead of reversing the arithmetic, so order matters. If two
// increments take a word from 7 to 9, undoing the later one first restores 8 and then 7; the other
// way round would end at 8.
void Cg_mem_ref::undo_state()
{
    if (!applied)
        return;
    applied = false;
    switch (command) {
    case CMD_READ:
    case CMD_READ_IO:
        // Runs over the saved entries and not over count, because after a partial failure fewer
        // words were changed.
        for (size_t i = 0; i < reg_before.size(); ++i)
            if (Reg* x = xfer(static_cast<int>(i)))
                x->write_value(reg_before[i], thread);
        break;
    case CMD_READ_LOCK:
        for (int i = 0; i < count; ++i)
            if (Reg* x = xfer(i))
                x->set_valid(true, thread);
        break;
    case CMD_TEST_AND_SET:
    case CMD_TEST_AND_CLR:
        for (size_t i = 0; i < reg_before.size(); ++i)
            if (Reg* x = xfer(static_cast<int>(i)); x && x->partner)
                x->partner->write_value(reg_before[i], thread);
        // The partner registers are restored above; the memory words then go back as for a plain
        // write.
        [[fallthrough]];
    case CMD_WRITE:
    case CMD_WRITE_IO:
    case CMD_WRITE_UNLOCK:
    case CMD_BIT_SET:
    case CMD_BIT_CLR:
    case CMD_INCR:
    case CMD_R_FIFO_RD:
        // The -1 takes back the write that update_state counted with 1. The full mask restores the
        // whole word even where byte_mask had limited the write.
        for (size_t i = 0; i < mem_before.size(); ++i)
            memory->write(-1, address + static_cast<uint32_t>(i), mem_before[i], 255);
        break;
    case CMD_HASH48:
    case CMD_HASH64:
        for (size_t i = 0; i < reg_before.size(); ++i) {
            Reg* x = xfer(static_cast<int>(i));
            if (x && x->partner)
                x->partner->write_value(reg_before[i], thread);
            if (command == CMD_HASH48 && x && i % 2 == 0)
                x->set_valid(true, thread);
        }
        break;
    case CMD_CSR_WR:
        // Only the auto-pointer write journals.
        if (uword && csr_type == 1)
            uword->fbox->journal_remove(thread);
        break;
    case CMD_CSR_RD:
        for (size_t i = 0; i < reg_before.size(); ++i)
            if (Reg* x = xfer(static_cast<int>(i)))
                x->write_value(reg_before[i], thread);
        break;
    case CMD_T_FIFO_WR:
        for (size_t i = 0; i < mem_before.size(); ++i)
            second_memory->write(-1, static_cast<uint32_t>(fifo_address) + static_cast<uint32_t>(i),
                                 mem_before[i], 255);
        break;
    case CMD_PUSH:
        if (Cg_chip* c = uword ? uword->fbox->chip : nullptr;
            c && list >= 0 && list <= 6 && !mem_before.empty()) {
            // Assumes that this push is still the head of the list, so later pushes and pops on it
            // must have been undone already.
            c->push_pop_lists[list].pop_front();
            memory->write(-1, address, mem_before[0], 255);
        }
        break;
    case CMD_POP:
        if (Cg_chip* c = uword ? uword->fbox->chip : nullptr; c && list >= 0 && list <= 6) {
            if (popped >= 0)
                c->push_pop_lists[list].push_front(static_cast<uint32_t>(popped));
            // update_state does not reset popped when the list is empty. Without this line a
            // second application could leave a stale address to be pushed back by the next undo.
            popped = -1;
            if (Reg* x = xfer(0); x && !reg_before.empty())
                x->write_value(reg_before[0], thread);
        }
        break;
    default: break;
    }
}

// Adds one hold per register when on and takes one back when off, so the calls must be balanced.
// The walk ends early if the chain is shorter than count.
void Cg_mem_ref::hold_xfer_regs(bool on)
{
    Reg* r = first_xfer;
    for (int i = 0; i < count && r; ++i, r = r->next) {
        if (on) {
            if (xfer_linked && r->partner)
                r->cross_link(true, thread);
            r->allocate(1, thread);
        } else {
            r->allocate(-1, thread);
        }
    }
}

// Builds a separate reference for words first to last, both included: split(2, 3) of one at 0x100
// covers 0x102 and 0x103. The applied flag is not copied, since the parts carry recorded data and
// did not change the model themselves.
std::unique_ptr<Cg_mem_ref> Cg_mem_ref::split(int first, int last) const
{
    auto r = std::make_unique<Cg_mem_ref>(xfer(first), uword, signal, command, last - first + 1, memory,
                                          address + static_cast<uint32_t>(first), thread);
    r->completed_by = completed_by;
    r->second_memory = second_memory;
    r->byte_enables = byte_enables;
    r->byte_mask = byte_mask;
    r->align = align;
    r->little_endian = little_endian;
    r->continues_chain = continues_chain;
    r->align_carry[0] = align_carry[0];
    r->align_carry[1] = align_carry[1];
    if (command == CMD_R_FIFO_RD || command == CMD_T_FIFO_WR)
        r->fifo_address = fifo_address + first;
    // An array that does not reach word last, such as one the command never fills, stays empty in
    // the new reference.
    auto slice = [&](const std::vector<uint32_t>& v, std::vector<uint32_t>& out) {
        if (v.size() >= static_cast<size_t>(last + 1))
            out.assign(v.begin() + first, v.begin() + last + 1);
    };
    slice(mem_after, r->mem_after);
    slice(mem_read, r->mem_read);
    slice(mem_before, r->mem_before);
    slice(reg_results, r->reg_results);
    slice(reg_before, r->reg_before);
    slice(reg_written, r->reg_written);
    return r;
}

// Cuts the words that s covers out of the reference at it. On false, list and it are unchanged. On
// true the old element is gone and it already stands on the next one to examine, possibly
// list.end(), so the caller must not advance it again.
bool trim_overlap(Mem_ref_list& list, Mem_ref_list::iterator& it, const Cg_mem_ref& s)
{
    Cg_mem_ref& r = **it;
    if (!r.has_memory_data() || !s.has_memory_data())
        return false;
    // An SDRAM r_fifo_rd writes memory like any write; only the receive
    // FIFO's own reads into registers stay out.
    auto from_fifo_read = [](const Cg_mem_ref& m) { return m.uword && m.uword->kind == K_R_FIFO_RD; };
    if (from_fifo_read(r) || from_fifo_read(s))
        return false;
    // A t_fifo_wr has its results in the FIFO, so that memory and fifo_address are what count for
    // it. Equal addresses in different memories do not overlap.
    const Cg_memory* mr = r.command == CMD_T_FIFO_WR ? r.second_memory : r.memory;
    const Cg_memory* ms = s.command == CMD_T_FIFO_WR ? s.second_memory : s.memory;
    if (!mr || mr != ms)
        return false;
    // Widened to 64 bits so that an address near the top cannot wrap and a negative fifo_address
    // stays distinct.
    auto word = [](const Cg_mem_ref& m, int i) {
        return m.command == CMD_T_FIFO_WR ? static_cast<int64_t>(m.fifo_address) + i
                                          : static_cast<int64_t>(m.address) + i;
    };
    // The first of R's words that S covers, and the run that follows S in order.
    int start = -1, s_at = -1;
    for (int i = 0; i < r.count && start < 0; ++i)
        for (int j = 0; j < s.count; ++j)
            if (word(r, i) == word(s, j)) {
                start = i;
                s_at = j;
                break;
            }
    if (start < 0)
        return false;
    // Extends the match while both references continue word for word. For r at 0x10 to 0x17 and s
    // at 0x12 to 0x13, start is 2 and end is 3, leaving pieces for 0x10 to 0x11 and 0x14 to 0x17.
    int end = start;
    while (end + 1 < r.count && s_at + (end + 1 - start) < s.count &&
           word(r, end + 1) == word(s, s_at + end + 1 - start))
        ++end;
    // list.end() stands for "no piece yet". The code below goes on using it after inserting, so
    // the container's insert must keep iterators valid, as std::list does.
    auto first_piece = list.end();
    if (start > 0)
        first_piece = list.insert(it, r.split(0, start - 1));
    // Inserting in front of the old successor puts the rear piece right behind the element to be
    // erased, which keeps the words in order.
    auto after = std::next(it);
    if (end + 1 < r.count) {
        auto p = list.insert(after, r.split(end + 1, r.count - 1));
        if (first_piece == list.end())
            first_piece = p;
    }
    // The removed record is only printed data: its effect stays applied.
    (*it)->applied = false;
    after = list.erase(it);
    // The pieces are checked again: a still later reference may rewrite
    // their words too.
    it = first_piece != list.end() ? first_piece : after;
    return true;
}

// For a unit of 2 the word address is split into quadword and half: word 7 prints as 0x3.hi_half.
// With is_amba the byte address is added, giving 0x3/1C.hi_half.
std::string Cg_mem_ref::address_text(const Cg_memory* m, uint32_t start, int i) const
{
    const uint32_t a = start + static_cast<uint32_t>(i);
    const bool amba = uword && uword->fbox->is_amba;
    if (m && m->unit == 2 && uword) {
        const char* half = a & 1 ? "hi_half" : "lo_half";
        return amba ? sim_format("0x%X/%X.%s", a / 2, a * 4, half) : sim_format("0x%X.%s", a / 2, half);
    }
    return amba ? sim_format("0x%X/%X", a, a * 4) : sim_format("0x%X", a);
}

// Appends up to two records to w, memory before registers, each made of a header, the uword
// number, an address and the expected values. Returns the number of words added. With a printer,
// the same comparisons are also written as source comments.
int Cg_mem_ref::meta_data(std::vector<uint32_t>& w, Cg_fbox* printer) const
{
    const size_t start = w.size();
    const uint32_t number = uword ? static_cast<uint32_t>(uword->number) : 0xFFFFFFFFu;
    if (has_memory_data()) {
        const Cg_memory* m = command == CMD_T_FIFO_WR && second_memory ? second_memory : memory;
        uint32_t a = command == CMD_T_FIFO_WR ? static_cast<uint32_t>(fifo_address) : address;
        // These address bits are left out of the compare data: bit 21 for flash, so 0x200010
        // becomes 0x10, and bits 20 to 22 for mac.
        if (m->name == "flash")
            a &= ~(1u << 21);
        else if (m->name == "mac")
            a &= ~(7u << 20);
        // The header has the top bit set, the compare type from bit 4 and the word count at the
        // bottom: type 2 with 4 words gives 0x80000024.
        w.push_back(0x80000000u + (static_cast<uint32_t>(m->compare_type()) * 16 |
                                   static_cast<uint32_t>(mem_after.size())));
        w.push_back(number);
        w.push_back(a);
        w.insert(w.end(), mem_after.begin(), mem_after.end());
        if (printer) {
            if (uword)
                printer->print("\t;\n\t; result comparison for uword #%d:\n", uword->number);
            for (size_t i = 0; i < mem_after.size(); ++i)
                printer->print(
                    "\t; compare:  %s == %08X\n",
                    sim_format("%s[ %s ]", m->name.c_str(), address_text(m, a, static_cast<int>(i)).c_str())
                        .c_str(),
                    mem_after[i]);
            printer->print("\t;\n");
        }
    }
    if (has_register_data()) {
        // Type 4 sets the 48-bit hash apart, because the first word of each of its pairs is
        // compared in the low 16 bits only, as the printed text below shows.
        int type = command == CMD_HASH48                            ? 4
                   : command == CMD_HASH64 || command == CMD_CSR_RD ? 3
                   : memory && memory->name == "sdram"              ? 5
                                                                    : 3;
        const bool amba = uword && uword->fbox->is_amba;
        const uint32_t reg = amba || !first_xfer ? 0u : static_cast<uint32_t>(first_xfer->address(thread));
        // The register number appears both in the header from bit 8 and as the third word:
        // register 5, type 3 and 2 words give 0x80000532.
        w.push_back(0x80000000u + reg * 256 +
                    (static_cast<uint32_t>(type) * 16 | static_cast<uint32_t>(reg_results.size())));
        w.push_back(number);
        w.push_back(reg);
        w.insert(w.end(), reg_results.begin(), reg_results.end());
        if (printer) {
            if (uword)
                printer->print("\t;\n\t; result comparison for uword #%d:\n", uword->number);
            Reg* x = first_xfer;
            // x moves along with i and stays null once the chain ends, so any further values print
            // without a name.
            for (size_t i = 0; i < reg_results.size(); ++i, x = x ? x->next : nullptr) {
                const std::string name = x ? x->display_name() : "";
                if (command == CMD_HASH48 && i % 2 == 0)
                    printer->print("\t; compare:  %s == XXXX%04X\n", name.c_str(), reg_results[i] & 0xFFFF);
                else
                    printer->print("\t; compare:  %s == %08X\n", name.c_str(), reg_results[i]);
            }
            printer->print("\t;\n");
        }
    }
    return static_cast<int>(w.size() - start);
}

// Gives the size without building the data: three leading words plus count values per record, so a
// count of 4 makes 7, or 14 when both kinds are counted. A change to the record layout in
// meta_data has to be repeated here.
int Cg_mem_ref::meta_words() const
{
    if (has_memory_data() && has_register_data() && !(uword && uword->fbox->is_amba))
        return 2 * count + 6;
    return count + 3;
}
