// A generated 20,000-line source of ordinary microcode (labels, ALU work,
// shifts, immediates, memory references with their context swaps,
// branches with deferred slots, definitions, comments) through the whole
// assembler as the mcasm program runs it: preprocessor, front end,
// register allocation, intermediate file and back end to the listing.
// Reported in source lines a second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "assembler/common/messages.h"
#include "assembler/driver.h"
#include "bench/assembler/generated_source.h"

namespace {

constexpr int source_lines = 20000;

std::string generate_source(int lines)
{
    bench_source::Lines source;
    auto line = [&](const std::string& text) { source.add(text); };
    line("; Generated workload of the assembler benchmark.");
    line("#define STEP 4");
    line("#define BASE 0x100");
    line(".areg count 0");
    line(".breg total 0");
    // Eight words a block: no branch crosses a bank of the store.
    for (int block = 0; source.count() < lines - 1; ++block) {
        const std::string b = std::to_string(block);
        line("; block " + b);
        line("top" + b + "#:");
        line("    alu[count, count, +, 1]          ; one more turn");
        line("    alu_shf[total, count, OR, total, <<2]");
        line("    immed[count, BASE]");
        line("    sram[read, $xfer0, count, 0, 1], ctx_swap");
        line("    alu[total, --, b, $xfer0]");
        line("    br!=0[top" + b + "#], defer[1]");
        line("    alu[count, count, -, STEP]     ; deferred");
        line("    sram[write, $xfer0, count, 4, 1], ctx_swap");
    }
    line("    ctx_arb[kill]");
    return source.text();
}

class Workload {
public:
    Workload()
        : folder_("asm_bench_"), source_(folder_.file("bench.uc")), listing_(folder_.file("bench.list")),
          definition_(folder_.file("uword.def"))
    {
        std::ofstream(source_) << generate_source(source_lines);
        // The generated program is larger than one control store: its copy
        // of the microword definition gives the listing room for it.
        const std::string data = std::string(KIT_SOURCE_DIR) + "/assembler/data/";
        std::ifstream in(data + "uword.def");
        std::stringstream def;
        def << in.rdbuf();
        std::string text = def.str();
        const std::string size_line = ".ucode_size 1024";
        const size_t at = text.find(size_line);
        if (at != std::string::npos)
            text.replace(at, size_line.size(), ".ucode_size 65536");
        std::ofstream(definition_) << text;
        parse_ = data + "cmc.def";
    }
    int run() const
    {
        std::vector<const char*> argv = {"mcasm",        "-m", definition_.c_str(), "-p",
                                         parse_.c_str(), "-o", listing_.c_str(),    source_.c_str()};
        return mcasm_main(static_cast<int>(argv.size()), argv.data());
    }

private:
    bench_source::Scratch_folder folder_;
    std::string source_, listing_, definition_, parse_;
};

void BM_Assemble20000Lines(benchmark::State& state)
{
    static Workload workload;
    // Warnings and errors go to stderr, so that a failed run says why.
    mcasm_register_msg_callback(
        [](const char* file, int line, MCASM_MSG_SEVERITY severity, const char* text) {
            if (severity != MCASM_MSG_PLAIN)
                std::fprintf(stderr, "%s:%d: %s", file ? file : "", line, text ? text : "");
        });
    for (auto _ : state) {
        if (workload.run() != 1) {
            state.SkipWithError("assembling failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * source_lines);
}
BENCHMARK(BM_Assemble20000Lines)->Unit(benchmark::kMillisecond);

}  // namespace
