/*
 * Compares what a microengine holds with expectations stored beside its program. At the end of a
 * cycle the stage checks run first, then the p3 and p4 compares for words that were not aborted.
 * An expectation record is found by microword address; its last word points into a second array of
 * variable-length compare records, which meta_compare_entry walks one after another, each call
 * returning where the next record starts. Differences go to sim_miscompare and the counters in art
 * record how much was checked. Journal_check is separate and keeps its own position in a list of
 * expected words.
 */
#include "chip/fbox/fbox_meta.h"

#include <string>

#include "chip/fbox/fbox.h"
#include "kernel/messages.h"
#include "kernel/sim/schedule.h"
#include "kernel/state/array.h"
#include "kernel/state/state.h"

bool meta_read_word(const Array& a, int i, uint32_t* w)
{
    // The const is cast away to reach the array's accessors; nothing is written here. On failure
    // *w keeps its old value, so callers must look at the result before using it.
    Array& arr = const_cast<Array&>(a);
    if (i < 0 || i >= arr.size() || !arr.valid_bit(i, 0, 0))
        return false;
    *w = arr.word_ptr(i)[0];
    return true;
}

namespace {

void invalid_read(const Array& a, int j, const char* thread)
{
    sim_error("Invalid read of %s[ %X ] during meta data compare operation associated with %s.\n",
              a.display_name(), static_cast<unsigned>(j), thread);
}

// One element (or one 32-bit half of it) of a target against the expected
// word, under mask; a difference is a miscompare.
void compare_element(const Meta_target& t, int element, int half, uint32_t expected, uint32_t mask,
                     const char* thread, Fbox* fbox)
{
    State* s = t.state;
    // A target without a state is passed over silently, but the caller still moves on through the
    // record and counts its words.
    if (!s)
        return;
    uint32_t words[4] = {};
    if (s->read(words, element, nullptr) != 1) {
        sim_error("Error reading %s[ 0x%X ] in State_mux::compare_at_array_index()\n", s->name(),
                  static_cast<unsigned>(element));
        return;
    }
    // Word 0 of the element is its low half and word 1 its high half. The mask is applied to both
    // sides: under 0xFFFF an expected 12345678 matches an observed 00005678.
    const uint32_t observed = words[half & 1] & mask;
    const uint32_t e = expected & mask;
    if (observed != e)
        sim_miscompare(fbox, "for %s;  %s[ 0x%X ]:  expected value = %08X;  observed value = %08X\n", thread,
                       s->name(), static_cast<unsigned>(element), e, observed);
}

// A scalar state of the microengine against the expected value.
void compare_scalar(const char* thread, Fbox& f, const char* field, uint32_t observed, uint32_t expected)
{
    // The whole values are compared without a mask, so a one-bit flag has to be held as exactly 0
    // or 1 to match its expected bit.
    if (observed == expected)
        return;
    sim_miscompare(&f,
                   "Miscompare associated with %s in %s:  expected value = %08X;  observed value = "
                   "%08X\n",
                   thread, (f.prefix + field).c_str(), expected, observed);
}

std::string thread_text(const Fbox& f, uint32_t ctx)
{
    return sim_format("fbox/ctx %d/%d", f.number, static_cast<int>(ctx & 3));
}

// The microengine's target of a record kind, with its counter; false for a
// kind the microengine checks do not know.
bool fbox_target(Fbox& f, int kind, Meta_target* t, uint32_t** counter)
{
    const Fbox_wires& w = f.wires;
    Fbox_art& a = f.art;
    t->kind = kind;
    // The numbers are the kind field of a compare record, bits 7:4 of its header. The views are
    // used without a test, so they must be connected before a record of their kind is reached.
    switch (kind) {
    case 0:
        t->state = w.sram_view->state();
        *counter = &a.num_sram_compares;
        return true;
    case 1:
        t->state = w.sdram_view->state();
        *counter = &a.num_sdram_compares;
        return true;
    case 2:
        t->state = w.scratch_view->state();
        *counter = &a.num_scratch_compares;
        return true;
    // Both kinds read the same transfer registers. They differ in the mask that meta_compare_entry
    // applies, which is why the kind is kept in the target.
    case 3:
    case 4:
        t->state = f.mux.sram_read_xfer.state();
        *counter = &a.num_sram_xfer_rd_compares;
        return true;
    case 5:
        t->state = f.mux.sdram_read_xfer.state();
        *counter = &a.num_sdram_xfer_rd_compares;
        return true;
    case 11:
        t->state = w.tfifo_view->state();
        *counter = &a.num_tfifo_compares;
        return true;
    case 12:
        t->state = w.flash_view->state();
        t->flash_16 = w.flash_16 && (*w.flash_16 & 1);
        *counter = &a.num_flash_compares;
        return true;
    case 13:
        t->state = w.mac_view->state();
        *counter = &a.num_mac_compares;
        return true;
    default: return false;
    }
}

// The compare records of an expectation record (word 5: count in 7:0,
// first index in 31:8).
void compare_records(Fbox& f, uint32_t word5, const char* thread)
{
    Array* records = f.art.ustore_meta_1.get();
    if (!records)
        return;
    // Word 5 of 0x00000502 means two records, the first with its header at index 5. A count of
    // zero compares nothing.
    const int count = static_cast<int>(word5 & 0xFF);
    int i = static_cast<int>(word5 >> 8);
    for (int r = 0; r < count; ++r) {
        uint32_t header = 0;
        // The records vary in length, so without a header the start of the next one is unknown and
        // the walk has to stop.
        if (!meta_read_word(*records, i, &header))
            return;
        Meta_target t;
        uint32_t* counter = nullptr;
        if (!fbox_target(f, static_cast<int>(header >> 4 & 0xF), &t, &counter)) {
            // The index stays: the next pass reads the same header again.
            sim_error("Unexpected comparison type encountered in meta_compare_p3()\n");
            continue;
        }
        i = meta_compare_entry(*records, i, t, *counter, thread, &f);
    }
}

// The expectation record at an index (six words), or false.
bool expectation(Fbox& f, int index, uint32_t w[6])
{
    // Validity is asked of the first bit alone, and six words are then copied, so an element of
    // this array must be at least six words wide. Most callers treat false as a word without
    // expectations.
    Array* m = f.art.ustore_meta.get();
    if (!m || index < 0 || index >= m->size() || !m->valid_bit(index, 0, 0))
        return false;
    const uint32_t* p = m->word_ptr(index);
    for (int k = 0; k < 6; ++k)
        w[k] = p[k];
    return true;
}

bool checks_disabled(const Fbox& f)
{
    return f.chip && f.wires.disable_codegen_checks && *f.wires.disable_codegen_checks;
}

}  // namespace

// Header layout: count in 3:0, kind in 7:4, address in 30:8, AMBA form in bit 31. Header
// 0x00001203 at index i means three words of kind 0 from address 0x12; they lie at i+1 to i+3 and
// i+4 is returned. If the header or an AMBA word cannot be read, the index of that word is
// returned and the counter stays as it was.
int meta_compare_entry(Array& records, int i, const Meta_target& target, uint32_t& counter,
                       const char* thread, Fbox* fbox)
{
    uint32_t header = 0;
    if (!meta_read_word(records, i, &header))
        return i;
    const int n = static_cast<int>(header & 0xF);
    uint32_t a = header >> 8 & 0x7FFFFF;
    int j = i + 1;
    int amba_uword = -1;
    // The AMBA form puts two words between header and data: the microword number, then a full
    // 32-bit address that replaces the one from the header. The data then begins at i + 3.
    if (header & 0x80000000u) {
        uint32_t w = 0;
        if (!meta_read_word(records, i + 1, &w))
            return i + 1;
        amba_uword = static_cast<int>(w);
        if (!meta_read_word(records, i + 2, &a))
            return i + 2;
        j = i + 3;
    }
    // Declared at function level because thread may point into it, and the messages of all later
    // compares use that pointer.
    std::string amba_text;
    if (!thread) {
        amba_text = sim_format("\"amba uword\" %d", amba_uword);
        thread = amba_text.c_str();
    }
    const bool wide = target.state && target.state->width() > 32;
    uint32_t h = 0;
    // For elements wider than 32 bits the address counts 32-bit words, so its low bit selects the
    // half: address 7 becomes element 3, high half.
    if (wide) {
        h = a & 1;
        a >>= 1;
    }
    // A failed read of an expected word is reported and the word skipped.
    auto expected = [&](int at, uint32_t* x) {
        if (meta_read_word(records, at, x))
            return true;
        invalid_read(records, at, thread);
        return false;
    };
    // A wide record of four words at address 7 runs like this: the first word is the high half of
    // element 3, the next two are both halves of element 4, the last is the low half of element 5.
    // Only the first word can start on a high half; after it the walk is aligned to whole
    // elements.
    for (int k = 0; k < n; ++k, ++j, ++a) {
        uint32_t x = 0;
        const bool have = expected(j, &x);
        const int element = static_cast<int>(a);
        if (wide) {
            if (k == 0 && h == 1) {
                if (have)
                    compare_element(target, element, 1, x, 0xFFFFFFFFu, thread, fbox);
            } else if (k == n - 1) {
                // A last single word (or the only one): the low half.
                if (have)
                    compare_element(target, element, 0, x, 0xFFFFFFFFu, thread, fbox);
            } else {
                // Both halves of the element in one step.
                uint32_t y = 0;
                // Two expected words belong to one element, so k and j take an additional step
                // while a advances once. The branch before this has already taken the last word,
                // so the second one still lies inside the record.
                ++k;
                ++j;
                const bool have_y = expected(j, &y);
                if (have)
                    compare_element(target, element, 0, x, 0xFFFFFFFFu, thread, fbox);
                if (have_y)
                    compare_element(target, element, 1, y, 0xFFFFFFFFu, thread, fbox);
            }
            continue;
        }
        if (!have)
            continue;
        // For this kind the words alternate by their place in the record, not by address: the
        // first, third and so on are checked in their low 16 bits, the others in full.
        if (target.kind == 4) {
            compare_element(target, element, 0, x, (k & 1) ? 0xFFFFFFFFu : 0xFFFFu, thread, fbox);
        } else if (target.kind == 12 && target.flash_16) {
            // The low half of the expected word belongs to the even element. Address 3 with
            // AAAA5555 expects 5555 in element 6 and AAAA in element 7.
            compare_element(target, 2 * element, 0, x & 0xFFFF, 0xFFFF, thread, fbox);
            compare_element(target, 2 * element + 1, 0, x >> 16, 0xFFFF, thread, fbox);
        } else {
            compare_element(target, element, 0, x, 0xFFFFFFFFu, thread, fbox);
        }
    }
    // Counts the words of the record, including those skipped because their expected value could
    // not be read.
    counter += static_cast<uint32_t>(n);
    return j;
}

void fbox_end_of_cycle_checks_work(Fbox& f)
{
    Fbox_ctl& c = f.ctl;
    Fbox_art& a = f.art;
    if (a.cc_eval_stages) {
        // Bits 0, 1 and 2 stand for p1, p2 and p3. A branch in an aborted stage no longer counts:
        // 5 means p1 and p3 both evaluated, but with p1 aborted it becomes 4, which is allowed.
        uint32_t s = a.cc_eval_stages;
        if (c.p1_abort)
            s &= ~1u;
        if (c.p2_abort)
            s &= ~2u;
        if (c.p3_abort)
            s &= ~4u;
        // The reduced set is stored back, so an aborted stage's bit is gone for later users of the
        // field too.
        a.cc_eval_stages = s;
        if (s != 0 && s != 1 && s != 2 && s != 4)
            sim_error("More than one branch in %s evaluated the conditions during this cycle.\n",
                      f.state_prefix());
    }
    const bool in_reset = fbox_reset_level(f) != 0;
    // An engine whose store was never loaded idles through empty words; a
    // loaded program that runs into one is reported.
    const bool loaded = c.ustore && c.ustore->valid_count() > 0;
    if (!c.p1_abort && !a.p1_uword_valid && !in_reset && loaded)
        sim_error("Fbox%d: Invalid uword 0x%08x at address %d propagated into stage P1 without "
                  "being aborted.\n",
                  f.number, c.p1_uword, static_cast<int>(a.p1_uaddr));
    if (a.ustore_meta_valid != 1)
        return;
    if (!c.p3_abort && !in_reset)
        meta_compare_p3(f, false);
    if (a.ustore_meta_valid == 1 && !c.p4_abort && !in_reset)
        meta_compare_p4(f);
}

void meta_compare_p3(Fbox& f, bool end_of_test)
{
    fbox_produce_signals(f);  // the flags compared are produced lazily
    if (checks_disabled(f))
        return;
    Array* store = f.ctl.ustore.get();
    const int index = end_of_test ? (store ? store->size() : 0) : static_cast<int>(f.art.p3_uaddr);
    uint32_t w[6];
    if (!expectation(f, index, w))
        return;
    const std::string thread = thread_text(f, f.ctl.p3_ctx);
    const char* th = thread.c_str();
    Fbox_art& a = f.art;
    // The end-of-test record belongs to no microword in the pipe, so the flag, operand and ALU
    // checks are left out and just its compare records are run.
    if (!end_of_test) {
        const Fbox_ctl& c = f.ctl;
        if (w[0] & META_CMP_CC) {
            // A word that loads the condition codes is judged by the ALU's flags of this cycle,
            // because the registers do not show its result yet; otherwise the registers are
            // compared.
            const bool alu = c.p3_load_cc_en != 0;
            compare_scalar(th, f, alu ? "dp.p3_alu_zero" : "ctl.cc_zero", alu ? f.dp.p3_alu_zero : c.cc_zero,
                           w[0] >> 12 & 1);
            compare_scalar(th, f, alu ? "dp.p3_alu_neg" : "ctl.cc_neg", alu ? f.dp.p3_alu_neg : c.cc_neg,
                           w[0] >> 11 & 1);
            // Nested under the condition code flag, so META_CMP_CARRY has no effect alone. Word 0
            // of 0x1008 expects zero set and negative clear and leaves carry unchecked.
            if (w[0] & META_CMP_CARRY)
                compare_scalar(th, f, alu ? "dp.p3_alu_carry_out" : "ctl.cc_carry",
                               alu ? f.dp.p3_alu_carry_out : c.cc_carry, w[0] >> 10 & 1);
            ++a.num_cc_compares;
        }
        if (w[0] & META_CMP_A) {
            compare_scalar(th, f, "dp.p3_a_in", f.dp.p3_a_in, w[1]);
            ++a.num_a_op_compares;
        }
        if (w[0] & META_CMP_B) {
            compare_scalar(th, f, "dp.p3_b_in", f.dp.p3_b_in, w[2]);
            ++a.num_b_op_compares;
        }
        if (w[0] & META_CMP_ALU) {
            compare_scalar(th, f, "dp.alu_out", f.dp.alu_out, w[3]);
            ++a.num_alu_compares;
        }
    }
    compare_records(f, w[5], th);
}

void meta_compare_p4(Fbox& f)
{
    if (checks_disabled(f))
        return;
    uint32_t w[6];
    // The record is looked up with the address of the word in p4, which is not the one the p3
    // check used in this cycle.
    if (!expectation(f, static_cast<int>(f.art.p4_uaddr), w) || !(w[0] & META_CMP_DEST))
        return;
    const std::string thread = thread_text(f, f.ctl.p4_ctx);
    State* file = nullptr;
    // Word 4 holds the register file in 7:0 and the element in 31:8: 0x00000C08 names element 12
    // of gpr_a. An unknown file is reported and nothing is compared, though the check is still
    // counted.
    switch (w[4] & 0xFF) {
    case 6: file = f.mux.sram_write_xfer.state(); break;
    case 7: file = f.mux.sdram_write_xfer.state(); break;
    case 8: file = f.mux.gpr_a.state(); break;
    case 9: file = f.mux.gpr_b.state(); break;
    default: sim_error("Unexpected compare type in meta_compare_p4()\n"); break;
    }
    if (file) {
        Meta_target t;
        t.state = file;
        // The expected value is word 3, the same word the ALU check in p3 uses.
        compare_element(t, static_cast<int>(w[4] >> 8), 0, w[3], 0xFFFFFFFFu, thread.c_str(), &f);
    }
    ++f.art.num_dest_compares;
}

void Journal_check::init(Array* expected, int t)
{
    // The pointer is kept, not the contents, so the array must outlive the checks. Thread 9 gives
    // fbox 2, context 1; the two numbers serve the messages alone.
    expected_ = expected;
    fbox_ = t / 4;
    ctx_ = t % 4;
    position_ = -1;
}

int Journal_check::check_entry(uint32_t word, bool wrapped)
{
    // The count of valid words is used as the upper index, which relies on the expected words
    // lying together from index 0.
    const int valid = expected_ ? expected_->valid_count() : 0;
    // The first word seen fixes the starting place, which need not be the beginning of the list.
    // If the value occurs more than once, the lowest index is taken.
    if (position_ < 0) {
        for (int i = 0; i < valid; ++i) {
            uint32_t x = 0;
            if (meta_read_word(*expected_, i, &x) && x == word) {
                position_ = i;
                break;
            }
        }
        if (position_ < 0) {
            // Without any match, a wrapped journal brings a warning and counts as passed, an
            // unwrapped one is an error. The position stays unset in both cases, so the next word
            // searches again.
            if (wrapped) {
                sim_warning("No valid journal entries for fbox=%d; thread=%d were found in journal "
                            "area.\n",
                            fbox_, ctx_);
                return 1;
            }
            sim_error("Unexpected journal entry detected for fbox=%d; thread=%d;  data = %08X\n", fbox_, ctx_,
                      word);
            return 0;
        }
    }
    uint32_t x = 0;
    if (position_ >= valid || !meta_read_word(*expected_, position_, &x)) {
        sim_error("Unexpected journal entry detected for fbox=%d; thread=%d;  data = %08X\n", fbox_, ctx_,
                  word);
        return 0;
    }
    // The position moves on even when the word differs, so one wrong word gives one error and the
    // following words are still compared with their own entries. After expected entries A, B, C,
    // the words B and X match entry 1 and then fail at entry 2.
    const int entry = position_++;
    if (x == word)
        return 1;
    sim_error("Journal data miscompare (entry number %d for fbox=%d; thread=%d):  expected data = "
              "%08X; observed data = %08X\n",
              entry, fbox_, ctx_, x, word);
    return 0;
}
