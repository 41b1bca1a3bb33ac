// The variant builds' console functions with whatever arguments a script
// gives them: route and bridge tables, the packet generator, the traffic
// models and the memory functions, one line at a time on a chip of
// chipsim_ext whose built-in model has registered them. Nothing may crash
// or overrun; every input starts from the chip as first built (reset, or
// built again where a reset does not bring it back), and the harness's
// threads, links and handles an input started end with it.
#include <cstddef>
#include <cstdint>

#include "console/console.h"
#include "fuzz/harness.h"
#include "variants/builtin_model.h"
#include "variants/debug_lib.h"
#include "variants/eng_access.h"
#include "variants/harness.h"
#include "variants/harness_threads.h"
#include "variants/loader_tests.h"
#include "variants/msglib.h"
#include "variants/pkgen.h"
#include "variants/svlib.h"

namespace {

fuzz::Session* session = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("variants");
    fuzz::start_simulator();
    variants::install_builtin_model(variants::Build::EXT);
    // As in the program: the harness's threads run "go 1" themselves.
    set_console_lines_locked(true);
    // A wait for a chip that serves nothing ends soon. Most such waits are
    // for a simulation that an error stopped, which no cycle of the wait can
    // run again, so each of them lasts the whole limit; a served request
    // takes a few cycles, well within it even under the sanitizers.
    harness::set_answer_limit_ms(50);
    session = new fuzz::Session({"chip", "mem_init sram 1M", "mem_init sdram 4M", "init"}, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::feed_console_lines(data, size);
    pkgen::reset_for_test();
    harness::harness_model_exit();
    debug_lib::reset_for_test();
    eng_access::reset_for_test();
    loader_tests::reset_for_test();
    svlib::reset_for_test();
    libd::reset_routes();
    session->reset();
    return 0;
}
