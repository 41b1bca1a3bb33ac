// Register allocation and the latency optimiser on a generated branchy
// program of 2,048 microwords: the default allocator (grouping, bank
// search, transfer packing) with the optimiser, and the -new pipeline
// (paths, liveness, splitting, interference, colouring).
#include <benchmark/benchmark.h>

#include <string>

#include "assembler/analysis/allocation.h"
#include "assembler/analysis/flow.h"
#include "assembler/analysis/interference.h"
#include "assembler/analysis/optimizer.h"
#include "assembler/common/messages.h"
#include "assembler/driver.h"
#include "assembler/frontend/checks.h"
#include "assembler/frontend/registers.h"
#include "tests/assembler/regalloc_fake_uword.h"

namespace {

// Blocks of ALU work with forward and backward conditional branches,
// subroutine calls through load_addr/rtn, and memory references with their
// signal waits. A operands come from one register set and B operands from
// another, so the pairings can always be banked.
std::string branchy_program(int words)
{
    // Appends blocks of five ALU words plus a random ending, while counting the words written so
    // far. The result is assembler text for load_program.
    std::string s;
    // The fixed seed makes each run of a build work on the same program, so timings can be
    // compared.
    unsigned seed = 12345;
    auto rnd = [&](unsigned n) {
        // Unsigned arithmetic wraps by definition. The upper half of the state is used because the
        // low bits of such a generator repeat after short periods.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    int written = 0;
    int block = 0;
    s += "immed[ret, 0]\n";
    // Writes a0 to a9 and b0 to b9 first, so that later blocks read only general registers that
    // already have a value. With ret that makes the 21 words counted below.
    for (int i = 0; i < 10; ++i)
        s += mcasm_format("immed[a%d, %d]\nimmed[b%d, %d]\n", i, i, i, i);
    written += 21;
    // A block adds 6 or 8 words. For 2048 the loop therefore ends with a count between 2040 and
    // 2047, and the three closing words come on top.
    while (written < words - 8) {
        s += mcasm_format("blk%d#: ", block);
        for (int k = 0; k < 5; ++k) {
            s += mcasm_format("alu[%c%u, a%u, +, b%u]\n", rnd(2) ? 'a' : 'b', rnd(10), rnd(10), rnd(10));
            ++written;
        }
        switch (rnd(4)) {
        // Forward by one to four blocks: block 10 may go to blk11 up to blk14.
        case 0: s += mcasm_format("br=0[blk%d#]\n", block + 1 + static_cast<int>(rnd(4))); break;
        // Back by one block; block 0 has none before it and branches to itself.
        case 1: s += mcasm_format("br!=0[blk%d#]\n", block > 0 ? block - 1 : 0); break;
        case 2:
            s += mcasm_format("sram[read, $x%u, a%u, b%u, 1]\nctx_arb[sram]\nalu[a%u, $x%u, +, b%u]\n",
                              rnd(6), rnd(10), rnd(10), rnd(10), rnd(6), rnd(10));
            written += 2;
            break;
        default:
            // A call: ret receives the address of this block's own back label, and the rtn in sub#
            // returns through it.
            s += mcasm_format("load_addr[ret, back%d#]\nbr[sub#]\nback%d#: alu[a0, a1, +, b1]\n", block,
                              block);
            written += 2;
            break;
        }
        ++written;
        ++block;
    }
    // Forward branches near the end may name blocks that were never written, so their labels all
    // land on this last word.
    s += mcasm_format("blk%d#: blk%d#: blk%d#: blk%d#: blk%d#: ctx_arb[kill]\n", block, block + 1, block + 2,
                      block + 3, block + 4);
    // Placed behind the kill, so the subroutine is entered only through br[sub#].
    s += "sub#: alu[a2, a3, +, b3]\nrtn[ret]\n";
    return s;
}

// Replaces the message callback for the lifetime of the object and puts the former one back on
// leaving the scope.
struct Quiet {
    Quiet() { previous = mcasm_register_msg_callback(nullptr); }
    ~Quiet() { mcasm_register_msg_callback(previous); }
    Mcasm_msg_callback previous;
};

// Sets up the global assembler state for one pass. The global pointer keeps the address of
// options, so the caller's object must outlive its use. Each call is paired with free_file_objects
// at the end of the pass.
void load_program(const std::string& text, Mcasm_options& options)
{
    // The grammar is built once and kept across passes.
    if (!uword_grammar)
        init_uword_grammar();
    begin_file(&options);
    mcasm_options = &options;
    fake::load(text);
    // Has to follow the load of the whole text, because branches also name labels further down.
    resolve_branch_targets();
    root_scope->finish();
}

// Loading and freeing lie inside the timed loop, so the reported time includes them as well as
// allocation and optimiser.
void BM_default_allocation_and_optimizer(benchmark::State& state)
{
    Quiet quiet;
    std::string text = branchy_program(static_cast<int>(state.range(0)));
    Mcasm_options options;
    for (auto _ : state) {
        load_program(text, options);
        check_register_usage();
        // A failed grouping skips the allocation, and either failure is reported below.
        bool ok = group_registers() && allocate_registers();
        int filled = optimize_branch_latency();
        benchmark::DoNotOptimize(filled);
        if (!ok)
            state.SkipWithError("allocation failed");
        free_file_objects();
    }
    // options is about to go out of scope, so the global pointer must not keep its address.
    mcasm_options = nullptr;
}
BENCHMARK(BM_default_allocation_and_optimizer)->Arg(2048)->Unit(benchmark::kMillisecond);

// Same program and frame as the default benchmark, but flow analysis comes before grouping and a
// colouring allocator then takes the groups.
void BM_colouring_allocation(benchmark::State& state)
{
    Quiet quiet;
    std::string text = branchy_program(static_cast<int>(state.range(0)));
    Mcasm_options options;
    // Set before the loop, so that begin_file already sees the choice.
    options.new_allocator = true;
    for (auto _ : state) {
        load_program(text, options);
        build_paths();
        compute_liveness();
        build_interference();
        clear_roots();
        check_register_usage();
        bool ok = group_registers();
        // Created anew in each pass, as the groups it works on are rebuilt each time.
        Color_allocator allocator;
        ok = ok && allocator.allocate(group_list);
        if (!ok)
            state.SkipWithError("allocation failed");
        free_file_objects();
    }
    mcasm_options = nullptr;
}
// The argument reaches branchy_program through state.range(0) as the word count aimed at.
BENCHMARK(BM_colouring_allocation)->Arg(2048)->Unit(benchmark::kMillisecond);

}  // namespace
