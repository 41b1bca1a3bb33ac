// Script statements, one line at a time through the host's console entry
// (as a front end feeds them), on a simulator with a built chip. Whatever
// script objects an input leaves (variables, structs, functions, macros,
// watches) survive a save and a restore: the file saved again after the
// restore is the same, byte for byte (checked for one input in four while
// fuzzing: three whole-model saves cost more than most inputs).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/harness.h"
#include "kernel/dira/dira.h"
#include "kernel/sim/save_restore.h"
#include "kernel/state/state.h"

namespace {

fuzz::Session* session = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("script");
    fuzz::start_simulator();
    session = new fuzz::Session;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::feed_console_lines(data, size);
    if (State::user_state_count() > 0 && fuzz::sampled(data, size, 4)) {
        fuzz::output().clear();
        std::string first = fuzz::save_bytes("first.sav");
        if (!first.empty()) {
            if (!restore_all_state("first.sav"))
                fuzz::fail("the model does not restore from its own save file:\n%s", fuzz::output().c_str());
            std::string again = fuzz::save_bytes("again.sav");
            if (again != first)
                fuzz::fail("saved, restored and saved again, the file changed (%zu and %zu bytes)",
                           first.size(), again.size());
        }
    }
    session->reset();
    return 0;
}
