// A stream's program and its files: the thread dispatch, each thread's
// code between its entry and its passed loop, the error block, and the
// .uc, .meta and .res files written from them.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "kernel/messages.h"
#include "platform/output_file.h"
#include "testgen/cg_chip.h"
#include "testgen/cg_fbox.h"
#include "testgen/keywords.h"
#include "testgen/rand.h"
#include "testgen/uword/cg_uword.h"
#include "testgen/uword/uword_alu.h"
#include "testgen/uword/uword_branch.h"
#include "testgen/uword/uword_chars.h"
#include "testgen/uword/uword_pci.h"
#include "testgen/uword/uword_ref.h"

namespace {

// Appends n nops and returns the last word. A null last, passed in or met on the way, stops the
// loop and is returned.
Cg_uword* nops(Cg_fbox* f, Cg_uword* last, int n)
{
    for (int i = 0; i < n && last; ++i)
        last = Cg_uword_nop::gen_uword(f, last);
    return last;
}

// The labelled uword at the end of the list, or the uword whose deferred
// slot the label's uword fills (a label goes before the whole branch).
void label_last(Cg_fbox* f, const std::string& text)
{
    // The list must not be empty here; gen_thread_code() appends its entry nop just before the
    // call.
    Cg_uword* u = f->last_uword;
    if (Cg_uword* s = u->shadowing_uword())
        u = s;
    u->set_label(text);
}

}  // namespace

// Turns a word's number into its address. Words beyond the segment break are counted from 1024:
// with a break at 700, word 710 is at 1034, while word 650 keeps its number. A break of -1 means
// the stream has a single segment.
int Cg_fbox::uword_address(int n) const
{
    return segment_break_number >= 0 && segment_break_number < n ? n - segment_break_number + 1024 : n;
}

// Builds the stream afresh: the dispatch branches, the code of each thread with the segment
// crossings between, the shared error block, and then the final numbers and branch targets.
// Returns 1, or 0 at the first step that fails, leaving the words made so far in the list until
// the next call clears it.
int Cg_fbox::gen_code()
{
    destroy_uwords_after(this, nullptr);
    uword_count = 0;
    segment_break_number = -1;
    for (auto& e : end_uwords)
        e = nullptr;
    error_uword = nullptr;
    // With 4 threads and 2 segments, threads 0 and 1 go to segment 0 and threads 2 and 3 to
    // segment 1. The clamp puts any remainder into the last segment: with 3 segments, thread 3
    // joins thread 2.
    const int per_segment = threads / (segments > 0 ? segments : 1);
    auto segment_of = [&](int n) {
        int s = per_segment ? n / per_segment : 0;
        return s < segments ? s : segments - 1;
    };

    cur_threads = Ctx::all(threads);
    segment = 0;
    // Thread 0 needs no branch, because its code is generated first and follows the dispatch
    // directly. A thread of a later segment is sent to a br_to_ctx label instead of its entry;
    // end_segment() lays down that stub in the segment before.
    for (int n = 1; n < threads; ++n) {
        const std::string target =
            segment_of(n) == 0 ? sim_format("ctx_%d_entry#", n) : sim_format("br_to_ctx_%d_entry#", n);
        if (!Cg_uword_branch::gen_uword(this, last_uword, 9, target.c_str(), 0, n))
            return 0;
        Ctx rest(0);
        for (int t = n + 1; t < threads; ++t)
            rest.add_ctx(t);
        cur_threads = rest;
    }
    for (int n = 0; n < threads; ++n) {
        segment = segment_of(n);
        // Each thread gets an equal share: a quota of 800 over 4 threads passes 200.
        if (!gen_thread_code(n, uword_quota / threads))
            return 0;
        // The crossing stubs must stand between the last thread of one segment and the first of
        // the next.
        if (n + 1 < threads && segment_of(n + 1) > segment)
            end_segment(segment);
    }

    // The error block.
    cur_threads = Ctx::all(threads);
    Cg_uword* last = Cg_uword_nop::gen_uword(this, last_uword);
    last->set_label("error#");
    last = nops(this, last, 2);
    auto* arb = static_cast<Cg_uword_ctx_arb*>(Cg_uword_ctx_arb::gen_uword(this, last, 3, 0));
    if (!arb)
        return 0;
    // With the OS layout the thread is killed here, and the word is remembered so that
    // write_result_file() can report its address. Otherwise the thread stays in the block,
    // branching back to error# from the word labelled test_failed#.
    if (chip->os_layout) {
        arb->kill = true;
        error_uword = arb;
    } else {
        last = nops(this, arb, 2);
        Cg_uword* b = Cg_uword_branch::gen_uword(this, last, 0, "error#", 0);
        if (!b)
            return 0;
        b->set_label("test_failed#");
    }

    // The list is final now, so the words are numbered from 0 in list order; uword_address() takes
    // these numbers. Targets are updated in a separate pass, when the labels of forward branches,
    // such as those to later threads, are in place.
    int i = 0;
    for (Cg_uword* u = first_uword; u; u = u->next)
        u->number = i++;
    for (Cg_uword* u = first_uword; u; u = u->next)
        u->update_target_label();
    // Every lock is given back by one unlock; a mismatch is reported but
    // the test is still written.
    if (kind_chars[K_SRAM])
        if (const Distribution* d = kind_chars[K_SRAM]->dist[Uword_gen_chars::REF_CMD_TYPE].get();
            d && d->samples(CMD_WRITE_UNLOCK) + d->samples(CMD_UNLOCK) != d->samples(CMD_READ_LOCK))
            sim_error("Insufficient \"unlock\" ops generated for \"read_locks\"\n");
    return 1;
}

// Generates thread n in three stretches: the entry and optional hash set-up, random words up to
// the target, and a closing stretch that completes what is still open before the passed loop.
// Returns 1, or 0 when a needed word can't be generated. gen_code() must call it in thread order,
// because the words go to the end of the list and the target is cumulative.
int Cg_fbox::gen_thread_code(int n, int q)
{
    cur_threads = Ctx(n);
    in_prologue = true;
    Cg_uword_nop::gen_uword(this, last_uword);
    label_last(this, sim_format("ctx_%d_entry#", n));
    // uword_count runs over the whole stream, so the target does too: with q = 200, thread 0 fills
    // up to 200 and thread 1 up to 400. The closing words come on top, which leaves the next
    // thread fewer random ones.
    const int target = q * (n + 1);
    // Hashes and CSR reads need the chip's multipliers in the hash unit.
    if ((kind_dist->weight(K_HASH) || kind_dist->weight(K_CSR)) && !gen_hash_prologue(this))
        return 0;
    in_prologue = false;

    Cg_uword* last = last_uword;
    // The count is tested again after each call, and last is whatever word the generator returned.
    while (uword_count < target) {
        last = Cg_uword::gen_uword(this, last);
        if (!last)
            return 0;
    }

    last = nops(this, last, 4);
    closing = true;
    // The stream's setting is saved because swaps are switched off only for the closing stretch;
    // it is put back at the end for the next thread.
    const bool saved_no_swaps = no_ctx_swaps;
    no_ctx_swaps = true;
    // An open SDRAM chain ends with one more transfer before the thread does.
    if (open_sdram_chain(last, true)) {
        Cg_uword* w = nullptr;
        // A generation attempt may come back empty, so it is repeated, up to 100 times, before it
        // counts as a failure.
        for (int i = 0; i < 100 && !w; ++i)
            w = Cg_uword_sdram::gen_uword(this, last);
        if (!w) {
            sim_error("Failed to generate a final sdram t_fifo uword to close a chained seq.\n");
            return 0;
        }
        last = nops(this, w, 2);
    }
    // Every outstanding reference of the thread completes before it ends.
    auto outstanding = [&]() -> Cg_mem_ref* {
        // pending_refs may also hold references of other threads, so only those whose word can be
        // run by thread n count.
        for (const auto& r : pending_refs)
            if (r->uword && r->uword->threads.ctx_match(n))
                return r.get();
        return nullptr;
    };
    // Both conditions are evaluated again on each pass, since any word added may complete a
    // reference. The limit of 100 turns a reference that can't be closed into the error below
    // instead of an endless loop.
    for (int pass = 0; pass < 100 && (outstanding() || outstanding_lock[n]); ++pass) {
        if (!outstanding()) {
            // The lock is given back last; a nop may move it out of a shadow.
            Cg_uword* u = gen_unlock_completion(this);
            if (!u) {
                Cg_uword* pad = Cg_uword_nop::gen_uword(this, last);
                u = gen_unlock_completion(this);
                if (!u) {
                    // The nop didn't help, so it is deleted and last is left as it was; the next
                    // pass starts from the same word.
                    delete pad;
                    continue;
                }
            }
            last = u;
            continue;
        }
        Cg_uword* w = nullptr;
        if (is_amba) {
            // The bus master waits for nothing: a later read of the same
            // unit returns after its writes, and carries their compares.
            const int sig = outstanding()->signal;
            for (int i = 0; i < 100 && !w; ++i)
                w = sig == 0   ? Cg_uword_sram::gen_uword(this, last)
                    : sig == 1 ? Cg_uword_sdram::gen_uword(this, last)
                               : Cg_uword_pci::gen_uword(this, last);
        } else {
            // One reference may need what another still holds (the SRAM
            // read that ends a slow-port write needs a read transfer
            // register that a CSR read may hold): each signal is tried in
            // turn, newest first, until one closes.
            std::vector<int> signals;
            // Collects each signal once, in the order of the list: references on 2, 0 and 2 give
            // the signals 2 and 0.
            for (const auto& r : pending_refs)
                if (r->uword && r->uword->threads.ctx_match(n) &&
                    std::find(signals.begin(), signals.end(), r->signal) == signals.end())
                    signals.push_back(r->signal);
            for (size_t k = 0; k < signals.size() && !w; ++k) {
                if (signals[k] == 0 && last->slow_port_pending) {
                    // Only an SRAM read ends a slow-port write's wait.
                    for (int i = 0; i < 100 && !w; ++i)
                        w = Cg_uword_sram::gen_uword(this, last);
                } else {
                    // A null result is no error here: the loop goes on to the next signal.
                    w = Cg_uword_ctx_arb::gen_uword(this, last, signals[k], 0);
                }
            }
        }
        // Each pass ends with a nop, even when no closing word could be made, so last moves
        // forward and the next pass tries from a new place.
        if (!w)
            w = Cg_uword_nop::gen_uword(this, last);
        else
            w = Cg_uword_nop::gen_uword(this, w);
        last = w;
    }
    // The loop also ends when its passes run out, so the same conditions are tested once more to
    // tell success from giving up.
    if (outstanding() || outstanding_lock[n]) {
        sim_error("Failed to close off all outstanding refs at end of code stream.\n");
        return 0;
    }
    last = nops(this, last, 3);
    auto* arb = static_cast<Cg_uword_ctx_arb*>(Cg_uword_ctx_arb::gen_uword(this, last, 3, 0));
    if (!arb)
        return 0;
    // Only the OS layout records an end word. For other layouts end_uwords keeps the null set by
    // gen_code().
    if (chip->os_layout) {
        arb->kill = true;
        end_uwords[n] = arb;
    }
    // The loop runs from this word to the branch below, two nops later. The branch carries the
    // label without "loop", so a jump to thread_N_passed# enters at the branch and goes round from
    // there.
    arb->set_label(sim_format("thread_%d_passed_loop#", n));
    last = nops(this, arb, 2);
    const std::string loop = sim_format("thread_%d_passed_loop#", n);
    Cg_uword* b = Cg_uword_branch::gen_uword(this, last, 0, loop.c_str(), 0);
    if (!b)
        return 0;
    b->set_label(sim_format("thread_%d_passed#", n));
    closing = false;
    no_ctx_swaps = saved_no_swaps;
    return 1;
}

// Closes segment s with stubs that lead out of it: one for each thread of the later segments, one
// for the error block, and then the nop that opens the next segment. The last segment has nothing
// to cross to and returns at once. gen_code() must call it right after the last thread of s,
// because the stubs are appended at the end of the list.
void Cg_fbox::end_segment(int s)
{
    if (s >= segments - 1)
        return;
    const int per_segment = threads / segments;
    Cg_uword* last = last_uword;
    bool first = true;
    // Covers the threads of all later segments, not just the next one: with 4 threads in 2
    // segments and s = 0, these are threads 2 and 3. The labels match the br_to_ctx targets made
    // by the dispatch.
    for (int n = (s + 1) * per_segment; n < threads; ++n) {
        const std::string entry = sim_format("ctx_%d_entry#", n);
        // Only the first stub opens with a nop, which carries its label; in the others the label
        // is on the branch itself. The newlines in the label text put blank lines before each stub
        // in the source.
        if (first) {
            last = Cg_uword_nop::gen_uword(this, last);
            last->set_label("\n\nbr_to_" + entry);
            last = Cg_uword_branch::gen_uword(this, last, 0, entry.c_str(), 0);
            first = false;
        } else {
            last = Cg_uword_branch::gen_uword(this, last, 0, entry.c_str(), 0);
            last->set_label("\n\nbr_to_" + entry);
        }
    }
    last = Cg_uword_nop::gen_uword(this, last);
    // Two segments have one crossing, so a plain name is enough. With three, the calls for s = 0
    // and s = 1 would both define it, and the number keeps br_to_error0# and br_to_error1# apart.
    last->set_label(segments >= 3 ? sim_format("\n\nbr_to_error%d#", s) : std::string("\n\nbr_to_error#"));
    last->add_comment(
        "2 NOPs are required on an incorrect a guess_branch to the following cross-segment branch");
    last = Cg_uword_nop::gen_uword(this, last);
    last = Cg_uword_branch::gen_uword(this, last, 0, "error#", 0);
    last = Cg_uword_nop::gen_uword(this, last);
    last->add_comment("Fill defer shadow with something.");
    last = Cg_uword_nop::gen_uword(this, last);
    // The label text holds two lines, so the .next_segment directive is printed just ahead of the
    // label.
    last->set_label(".next_segment\nnext_segment#");
    // uword_address() shifts the words after this one to the second range of addresses.
    segment_break_number = last->number;
}

// ---- the files -----------------------------------------------------------------------

namespace {

// Writes the seed and the drawn settings as assembler comments at the top of the source, so that a
// run can be traced from its output, followed by the register declarations.
void print_header(Cg_fbox& f)
{
    Cg_chip& c = *f.chip;
    f.print(";*****************************************************************\n");
    f.print(";***************** RANDOM FBOX CODE GENERATOR ********************\n");
    f.print(";*****************************************************************\n");
    f.print(";\n;\n; initial seed:  %u (%s)\n;\n;\n", cg_rand().seed,
            cg_rand().seed_from_clock ? "randomly generated" : "user-specified");
    f.print("; Hash multipliers:  %04X %08X (48-bit)     %08X %08X (64-bit)\n;\n", c.hash48_hi, c.hash48_lo,
            c.hash64_hi, c.hash64_lo);
    // sdram_size holds bytes by now and is shifted back to MB for the text: 8388608 prints as 8.
    f.print("; SDRAM address space:  %d bank bits; %d row bits; %d col bits (%d MB)\n;\n", c.sdram_bank_bits,
            c.sdram_row_bits, c.sdram_col_bits, static_cast<int>(c.sdram_size >> 20));
    f.print("; randomized SDRAM config params:  T_cl = %d; max_burst_size = %d\n;\n", c.sdram_cas_latency,
            c.sdram_max_burst);
    // A run without a journal still has -1 in these fields, which prints as FFFFFFFF for both
    // addresses and -1 for the length.
    f.print("; SRAM journal region:  %08X to %08X (inclusive)  (length = %d words)\n\n",
            static_cast<unsigned>(c.journal_base), static_cast<unsigned>(c.journal_end),
            static_cast<int>(c.journal_length));
    f.print("; Number of fbox code sets generated with this output file:  %d\n", c.num_streams);
    f.print("; Number of code threads per fbox:                           %d\n;\n", c.threads_per_fbox);
    for (Cg_memory* m : c.memory_list)
        m->print_configuration(f);
    f.kind_dist->print(f.out, "Uword selection characteristics  \n");
    if (f.default_chars)
        f.default_chars->print(f.out, "Default uword generation characteristics:  \n");
    // The 25 kinds are those given to the uword_kinds Distribution in cg_make_run_dists(). A kind
    // without settings of its own is still listed, with a note that the defaults apply.
    for (int k = 0; k < 25; ++k) {
        const std::string title =
            sim_format("\"%s\" opcode generation characteristics:  \n", uword_kind_names[k]);
        if (f.kind_chars[k]) {
            f.kind_chars[k]->print(f.out, title.c_str());
        } else {
            f.comment("%s", title.c_str());
            f.comment("\tdefault uword generation characteristics applied.\n\n");
        }
    }
    f.regs.print_declarations(f.out);
}

// Writes the starting state to the meta file. The settings and register banks go into the file of
// each stream, but the memories, journal and write history belong to the whole chip and are
// written only when first is set.
void print_state_init(Cg_fbox& f, bool first)
{
    Cg_chip& c = *f.chip;
    FILE* m = f.meta_file;
    f.print(";*****************************************************************\n");
    f.print(";******************** STATE INITIALIZATION ***********************\n");
    f.print(";*****************************************************************\n");
    std::fprintf(m, "*16-bit_flash_mem = %d\n", c.flash_16bit);
    std::fprintf(m, "*use_mac_rdy_pin = %d\n", c.use_mac_rdy_pin);
    std::fprintf(m, "*read_lock_order_bit = %d\n", c.read_lock_order_bit);
    std::fprintf(m, "*num_sdram_bank_bits = %d\n", c.sdram_bank_bits);
    std::fprintf(m, "*num_sdram_row_bits = %d\n", c.sdram_row_bits);
    std::fprintf(m, "*num_sdram_col_bits = %d\n", c.sdram_col_bits);
    std::fprintf(m, "*sdram_cas_latency = %d\n", c.sdram_cas_latency);
    std::fprintf(m, "*sdram_burst_length = %d\n", c.sdram_max_burst);
    std::fprintf(m, "*sdram_refresh_cnt = %d\n", c.sdram_refresh_cnt);
    std::fprintf(m, "*amba_stream = %d\n", c.amba_fbox ? 1 : 0);
    std::fprintf(m, "*pcit_stream = %d\n", c.pcit_masters.empty() ? 0 : 1);
    std::fprintf(m, "*little_endian = %d\n", c.little_endian);
    std::fprintf(m, "*flow_thru = %d\n", c.flow_thru);
    std::fprintf(m, "*bank_switch_delay = %d\n", c.bank_switch_delay);
    std::fprintf(m, "*sram_journal_threads = %d\n", c.journal_threads);
    // The entries of all streams are gathered here, each list preceded by its length. The bus
    // master counts as one thread whatever its threads field says.
    if (first && c.journal_threads != 0) {
        std::fprintf(m, "%08X %08X %d\t(journal base addr, journal end addr, num journaled writes)\n",
                     static_cast<unsigned>(c.journal_base), static_cast<unsigned>(c.journal_end),
                     c.journaled_writes);
        for (int i = 0; i < c.num_streams; ++i) {
            Cg_fbox* g = c.fboxes[i];
            const int threads = g->is_amba ? 1 : g->threads;
            for (int t = 0; t < threads; ++t) {
                std::fprintf(m, "%d = number of journal entries for fbox=%d, ctx=%d\n",
                             static_cast<int>(g->journal_entries[t].size()), g->index, t);
                for (uint32_t e : g->journal_entries[t])
                    std::fprintf(m, "%08X\n", e);
            }
        }
    }
    if (first)
        for (Cg_memory* mem : c.memory_list)
            mem->meta_data_initialize(m);
    // Registers come after the memories and before the end marker. write_result_file() lists the
    // banks in this same order, so a change here belongs there too.
    const int banks[] = {Registers::GPR_A,   Registers::GPR_B,    Registers::SRAM_WR,
                         Registers::SRAM_RD, Registers::SDRAM_WR, Registers::SDRAM_RD};
    for (int b : banks)
        f.regs.bank(b).meta_data_initialize(m);
    std::fprintf(m, "#\t(end array initialization)\n");
    if (first) {
        for (int s : {Cg_chip::SRAM, Cg_chip::FLASH, Cg_chip::MAC, Cg_chip::SDRAM})
            if (c.memories[s])
                c.memories[s]->dump_write_history(m);
        std::fprintf(m, "#\t(end memory write history)\n");
    }
}

// Gives the address after u, wrapping within its block of 1024: 500 gives 501, 1023 gives 0 and
// 2047 gives 1024.
int end_address(const Cg_fbox& f, const Cg_uword* u)
{
    const int a = f.uword_address(u->number);
    return a == 1023 ? 0 : a == 2047 ? 1024 : a + 1;
}

// Writes the expected end state for the OS layout: the end addresses, the memory results when
// first is set, and the register results. A failure is reported through sim_error() but not
// returned to print_code().
void write_result_file(Cg_fbox& f, bool first)
{
    const std::string name = f.name + ".res";
    // The generated files are written aside and put in place whole.
    platform::Output_file out;
    FILE* r = out.open(name) ? out.file() : nullptr;
    if (!r) {
        sim_error("Could not open file %s for output.\n", name.c_str());
        return;
    }
    // Four lines are written whatever the number of threads; a thread with no end word gets 0.
    for (int t = 0; t < 4; ++t)
        std::fprintf(r, "%d\t\t(uPC value at end of test)\n",
                     f.end_uwords[t] ? end_address(f, f.end_uwords[t]) : 0);
    std::fprintf(r, "%d\t\t(uPC value representing error# uword)\n",
                 f.error_uword ? f.uword_address(f.error_uword->number) + 1 : 0);
    if (first)
        for (int s : {Cg_chip::SRAM, Cg_chip::SDRAM, Cg_chip::SCRATCH})
            if (f.chip->memories[s])
                f.chip->memories[s]->meta_data_final_results(r);
    const int banks[] = {Registers::GPR_A,   Registers::GPR_B,    Registers::SRAM_WR,
                         Registers::SRAM_RD, Registers::SDRAM_WR, Registers::SDRAM_RD};
    for (int b : banks)
        f.regs.bank(b).meta_data_final_results(r);
    std::fprintf(r, "#\t(end array results)\n");
    if (!out.commit()) {
        sim_error("Could not write %s in full.\n", name.c_str());
        return;
    }
    // Recorded only after the commit, so a failing run removes only files it has put in place.
    f.chip->written_files.push_back(name);
    sim_print_strings(sim_format("Result file written:  %s\n", name.c_str()).c_str());
}

}  // namespace

// Writes the generated stream as a .uc and a .meta file, and a .res file with the OS layout. A k
// of 0 or more is added to the names: stream x with k = 2 gives x_2.uc and x_2.meta, while a
// negative k gives x.uc and x.meta. Needs a successful gen_code() first. Returns 1 once both files
// are in place, otherwise 0.
int Cg_fbox::print_code(bool first, int k)
{
    if (!first_uword) {
        sim_error("Cg_fbox::print_code() routine invoked when no code was generated.\n");
        return 0;
    }
    const std::string uc = k >= 0 ? sim_format("%s_%d.uc", name.c_str(), k) : name + ".uc";
    const std::string meta = k >= 0 ? sim_format("%s_%d.meta", name.c_str(), k) : name + ".meta";
    platform::Output_file uc_out, meta_out;
    FILE* u = uc_out.open(uc) ? uc_out.file() : nullptr;
    if (!u) {
        sim_error("Could not open, %s, for output.\n", uc.c_str());
        return 0;
    }
    FILE* m = meta_out.open(meta) ? meta_out.file() : nullptr;
    if (!m) {
        sim_error("Could not open, %s, for output.\n", meta.c_str());
        return 0;
    }
    // print() and the words write through these two members, so they must be set before
    // print_header() and are cleared again before the files are committed.
    out.file = u;
    meta_file = m;
    // The count and the array start from nothing on each call, so one printing doesn't carry into
    // the next.
    printed_uwords = 0;
    meta_array.clear();
    // A word rewritten by a later reference of the same list is compared
    // for the later one only.
    for (Cg_uword* w = first_uword; w; w = w->next) {
        auto& list = w->completed_refs;
        // Each reference is compared with those after it. When trim_overlap() reports a split, the
        // search starts over at the same position without advancing, because the list has changed
        // under it; the iterator moves on only when no later entry splits it.
        for (auto it = list.begin(); it != list.end();) {
            bool split = false;
            for (auto later = std::next(it); later != list.end() && !split; ++later)
                split = trim_overlap(list, it, **later);
            if (!split)
                ++it;
        }
    }
    print_header(*this);
    print_state_init(*this, first);
    if (chip->os_layout)
        write_result_file(*this, first);
    // Each word of the bus master's stream counts as one reference, so the length of the list is
    // the number reported.
    if (is_amba) {
        int n = 0;
        for (Cg_uword* w = first_uword; w; w = w->next)
            ++n;
        std::fprintf(m, "#%d (number of amba refs issued)\n", n);
    }
    printing = true;
    for (Cg_uword* w = first_uword; w; w = w->next) {
        w->print_uword(false);
        w->print_source();
    }
    printing = false;
    // This must wait until the loop above is done, because the array can grow while words are
    // printed and its length goes out first.
    std::fprintf(m, "#%d   (number of words in meta data array)\n", static_cast<int>(meta_array.size()));
    for (uint32_t w : meta_array)
        std::fprintf(m, "%08X\n", w);
    out.file = nullptr;
    meta_file = nullptr;
    // Both or neither: a source without its meta data is no test.
    const bool u_whole = std::fflush(u) == 0 && !std::ferror(u);
    // Flushing brings out write errors still hidden in the buffer, and ferror() catches earlier
    // ones. Both files are checked before either is committed.
    const bool m_whole = std::fflush(m) == 0 && !std::ferror(m);
    if (!u_whole || !m_whole) {
        uc_out.discard();
        meta_out.discard();
    }
    const bool closed = u_whole && m_whole && uc_out.commit() && meta_out.commit();
    if (!closed) {
        sim_error("Could not write %s and %s in full.\n", uc.c_str(), meta.c_str());
        return 0;
    }
    // A run that fails later takes them away again; a file it could not
    // write whole was never put in place, and the one before stays.
    chip->written_files.push_back(uc);
    chip->written_files.push_back(meta);
    sim_print_strings(sim_format("Ucode file written:  %s\n", uc.c_str()).c_str());
    sim_print_strings(sim_format("Meta file written:   %s\n", meta.c_str()).c_str());
    return 1;
}
