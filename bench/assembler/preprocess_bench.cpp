// Preprocessing a generated 5,000-line source: symbols, macros with local
// labels, loops, conditionals and structured blocks.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "assembler/common/messages.h"
#include "assembler/preprocessor/pp_preprocessor.h"
#include "bench/assembler/generated_source.h"

namespace {

// Builds the source text from a fixed preamble of two symbols and two macros, followed by numbered
// blocks that each use every construct once. Nothing in it is random, so equal line counts give
// equal text.
std::string generate_source(int lines)
{
    bench_source::Lines source;
    auto line = [&](const std::string& text) { source.add(text); };
    line("#define BASE 0x100");
    line("#define STEP 4");
    line("#macro load_add[dst, src, k]");
    line("again#:");
    line("    alu[dst, src, +, k]          ; add");
    line("    br!=0[again#]");
    line("#endm");
    line("#macro clear_regs[first, second]");
    line("    immed[first, 0]");
    line("    immed[second, BASE]");
    line("#endm");
    // The count is tested only between blocks, so no block is cut short. The preamble has 11 lines
    // and a block 18, so a request for 5000 gives 278 blocks and 5015 lines.
    for (int block = 0; source.count() < lines; ++block) {
        line("; block " + std::to_string(block));
        line("load_add[r" + std::to_string(block % 16) + ", r1, STEP]");
        line("lab" + std::to_string(block) + "#: clear_regs[a0, a1]");
        // BASE is 256, so the parity of the block number picks the branch: block 0 gives 256 & 1 =
        // 0 and takes the #else part, block 1 gives 257 & 1 = 1 and takes the first.
        line("#if (BASE + " + std::to_string(block) + ") & 1");
        line("    alu[a2, a2, +, 1]");
        line("#else");
        line("    alu[a2, a2, -, 1]");
        line("#endif");
        line("#repeat 3");
        line("    nop");
        line("#endloop");
        line("#for reg [b0, b1]");
        line("    alu[reg, reg, +, STEP * 2]");
        line("#endloop");
        line(".if (r3 > 10)");
        line("    alu[r3, r3, -, 1]");
        line(".endif");
        line("    alu_shf[r4, --, B, r5, <<2]");
    }
    return source.text();
}

// Owns the scratch folder and the generated file in it. folder_ has to be declared before path_,
// because path_ is initialised from it.
class Source {
public:
    Source() : folder_("asmpp_bench_"), path_(folder_.file("bench.uc"))
    {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // anything reads it.
        std::ofstream(path_) << generate_source(5000);
    }
    const std::string& path() const { return path_; }

private:
    bench_source::Scratch_folder folder_;
    std::string path_;
};

void BM_Preprocess5000Lines(benchmark::State& state)
{
    // Static, so the file is written once, outside the timed loop, even when the library calls
    // this function again with another iteration count.
    static Source source;
    mcasm_register_msg_callback(nullptr);
    size_t out_bytes = 0;
    for (auto _ : state) {
        // A new preprocessor for each pass keeps definitions held in the object from reaching the
        // next one.
        ucp_Preprocessor pp;
        int severity = pp.preprocess_file(source.path().c_str());
        if (severity > 1)
            state.SkipWithError("preprocessing failed");
        out_bytes = pp.output.size();
        benchmark::DoNotOptimize(out_bytes);
    }
    state.SetItemsProcessed(state.iterations() * 5000);
    state.counters["output_bytes"] = static_cast<double>(out_bytes);
}
BENCHMARK(BM_Preprocess5000Lines)->Unit(benchmark::kMillisecond);

// A 412-byte source whose definition names itself 200 times: the expansion
// grows until the line limit stops it (an error); the time is what that
// growth costs.
void BM_SelfReferringDefinition(benchmark::State& state)
{
    static const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("asmpp_bench_self_" + std::to_string(::getpid()));
    // The folder is made on each call, since the end of the function removes it.
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "self.uc").string();
    // 9 bytes here, 400 from the loop and 3 for the closing line that uses X make the 412.
    std::string text = "#define X";
    for (int i = 0; i < 200; ++i)
        text += " X";
    std::ofstream(path) << text << "\nX\n";
    mcasm_register_msg_callback(nullptr);
    size_t out_bytes = 0;
    for (auto _ : state) {
        ucp_Preprocessor pp;
        // The result is ignored because the line limit error is the expected outcome.
        pp.preprocess_file(path.c_str());
        out_bytes = pp.output.size();
        benchmark::DoNotOptimize(out_bytes);
    }
    state.counters["output_bytes"] = static_cast<double>(out_bytes);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SelfReferringDefinition)->Unit(benchmark::kMillisecond);

}  // namespace
