/*
 * Times the regular expression matcher and compiler on patterns of the kind a command parser
 * needs, and the block pool against malloc. The matching cases share one helper, which compiles
 * the pattern once before the timed loop and frees it afterwards, so that they measure matching
 * alone. Compilation has its own case, which compiles and frees in each pass. The two allocation
 * cases run the same sequence of requests, so their times can be compared directly.
 */
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kernel/block_pool.h"
#include "kernel/parse/regex.h"

namespace {

// Aborts on a pattern that doesn't compile, since the patterns are constants of this benchmark and
// a null tree would leave nothing to measure. The caller owns the result and releases it with
// free_regex.
Regex_node* compile_or_die(const char* text)
{
    const char* p = text;
    std::string error;
    Regex_node* re = compile_regex(p, &error);
    if (!re)
        std::abort();
    return re;
}

void match_bench(benchmark::State& state, const char* pattern, const std::string& subject)
{
    Regex_node* re = compile_or_die(pattern);
    const char* end = nullptr;
    for (auto _ : state) {
        benchmark::DoNotOptimize(match_regex(re, subject.c_str(), &end));
        benchmark::DoNotOptimize(end);
    }
    // Counts the whole subject per pass, even where the match fails or stops early: "deposit
    // me.r0" counts as 13 bytes however few are looked at.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(subject.size()));
    free_regex(re);
}

void BM_keyword(benchmark::State& state)
{
    match_bench(state, "/(examine){i,#2}/", "EXAMINE me.r0");
}
BENCHMARK(BM_keyword);

void BM_keyword_miss(benchmark::State& state)
{
    match_bench(state, "/(examine){i,#2}/", "deposit me.r0");
}
BENCHMARK(BM_keyword_miss);

void BM_hex_number(benchmark::State& state)
{
    match_bench(state, "/(0(x{i}))?[0-9a-f]{1,i}/", "0xDEADBEEF ");
}
BENCHMARK(BM_hex_number);

void BM_blanks_and_comments(benchmark::State& state)
{
    // Fifty lines of 28 characters and a closing x, 1401 bytes in all; the x is neither blank nor
    // the start of a comment.
    std::string text;
    for (int i = 0; i < 50; ++i)
        text += "  /* note */ \t// to the end\n";
    match_bench(state, "/(\\s|\\/\\/.*|!\\/.*|\\/\\*(\\*\\/){>+})*/", text + "x");
}
BENCHMARK(BM_blanks_and_comments);

void BM_compile_keyword(benchmark::State& state)
{
    for (auto _ : state) {
        Regex_node* re = compile_or_die("/(go_clk_domain){i,#3}/");
        benchmark::DoNotOptimize(re);
        free_regex(re);
    }
}
BENCHMARK(BM_compile_keyword);

void BM_block_pool(benchmark::State& state)
{
    Block_pool pool(48, 10);
    // All 32 blocks are held at once and then released in the order they were allocated, so a pass
    // isn't just one block going back and forth.
    std::vector<void*> blocks(32);
    for (auto _ : state) {
        for (auto& b : blocks)
            b = pool.alloc(48);
        for (auto* b : blocks)
            pool.free(b, 48);
    }
}
BENCHMARK(BM_block_pool);

void BM_malloc_same_pattern(benchmark::State& state)
{
    std::vector<void*> blocks(32);
    for (auto _ : state) {
        for (auto& b : blocks)
            benchmark::DoNotOptimize(b = std::malloc(48));
        for (auto* b : blocks)
            std::free(b);
    }
}
BENCHMARK(BM_malloc_same_pattern);

}  // namespace
