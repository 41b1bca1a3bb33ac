// Linking a full microstore with many references, end to end through
// mclink_main into a scratch folder.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "linker/mclink.h"

namespace {

std::string make_listing(const std::string& dir)
{
    std::string path = dir + "/full.list";
    std::ofstream out(path);
    out << ".cpu_version 0xffffffff 0 15\n";
    for (int v = 0; v < 200; ++v)
        out << ".%global_mem var" << v << " sram 16\n";
    for (int a = 0; a < 2048; ++a) {
        // Only the address is written in hex, and the stream goes back to decimal at once because
        // the numbers after it, starting with the .%line number, are decimal.
        out << "." << a << " " << std::hex << (0xE0000000u + static_cast<unsigned>(a)) << std::dec
            << " common_code\n";
        out << "\t.%line " << a + 1 << " \"full.uc\" 1\n\talu[x, x, +, 1]\n";
        // Only even words refer to a variable, and an even a leaves an even remainder, so a = 202
        // names var2 and the odd-numbered variables are declared but never referenced.
        if (a % 2 == 0)
            out << ".%uc_var var" << (a % 200) << "+4 common_code " << a << " <15:0:0>\n";
        if (a % 7 == 0)
            out << ".%import_var __uengine_id common_code " << a << " <9:2:0>\n";
    }
    // Leaving the function destroys out, which flushes and closes the listing before the linker
    // reads it.
    return path;
}

void BM_link_full_microstore(benchmark::State& state)
{
    // mkdtemp overwrites the X's in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/mclink_bench_XXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::string listing = make_listing(dir);
    std::string object = dir + "/full.uof";
    mclink_register_msg_callback(nullptr);
    const char* argv[] = {"mclink", "-g", "-o", object.c_str(), listing.c_str()};
    for (auto _ : state) {
        if (mclink_main(5, argv) != 0)
            state.SkipWithError("link failed");
    }
    // Each iteration counts the listing's size as its bytes, so the size has to be read before the
    // folder is removed.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(std::filesystem::file_size(listing)));
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_link_full_microstore)->Unit(benchmark::kMillisecond);

}  // namespace
