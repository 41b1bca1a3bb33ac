// The variant builds' console functions with whatever arguments a script
// gives them: route and bridge tables, the packet generator, the traffic
// models and the memory functions, one line at a time on a chip of
// chipsim_ext whose built-in model has registered them. Nothing may crash
// or overrun; a fresh chip comes for every input.
#include <cstddef>
#include <cstdint>

#include "fuzz/harness.h"
#include "variants/builtin_model.h"
#include "variants/pkgen.h"

namespace {

void build()
{
    fuzz::clear_session();
    for (const char* line : {"chip", "mem_init sram 1M", "mem_init sdram 4M", "init"})
        if (!fuzz::run(line))
            fuzz::fail("building the chip failed at \"%s\":\n%s", line, fuzz::output().c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("variants");
    fuzz::start_simulator();
    variants::install_builtin_model(variants::Build::EXT);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    build();
    fuzz::feed_console_lines(data, size);
    pkgen::reset_for_test();
    return 0;
}
