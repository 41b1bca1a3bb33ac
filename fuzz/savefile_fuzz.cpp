// Save files: restore on a built chip. A file that restore refuses leaves
// the model as it was, so the next save equals the reference taken before;
// a file it takes runs a few cycles and saves again, and restoring the
// reference afterwards gives the reference back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/harness.h"
#include "kernel/save_restore.h"

namespace {

std::string reference;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("savefile");
    fuzz::start_simulator();
    fuzz::build_chip();
    // Something of every section: script objects, a watch, a pending run.
    for (const char* line : {"int counter = 3;", "#define TWICE(a) ((a) * 2)",
                             "int add3(int a) { return a + 3; }", "watch(w1, f0.ctl.p0_abort) counter = counter + 1;",
                             "go 10"})
        fuzz::run(line);
    reference = fuzz::save_bytes("reference.sav");
    if (reference.empty() || fuzz::errors() != 0)
        fuzz::fail("the reference model cannot be saved:\n%s", fuzz::output().c_str());
    fuzz::check_same_as_reference(reference, "saved twice");
    fuzz::offer_seed("reference.sav", reference);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::write_file("input.sav", data, size);
    fuzz::output().clear();
    fuzz::Time_budget budget;
    if (restore_all_state("input.sav")) {
        // The restored script objects in use, then a few cycles.
        fuzz::run("counter = add3(TWICE(counter));");
        fuzz::run("go 5");
        if (fuzz::save_bytes("again.sav").empty())
            fuzz::fail("a restored model cannot be saved again:\n%s", fuzz::output().c_str());
        if (!restore_all_state("reference.sav"))
            fuzz::fail("the reference does not restore after the input:\n%s", fuzz::output().c_str());
        fuzz::check_same_as_reference(reference, "after the reference was restored");
    } else {
        fuzz::check_same_as_reference(reference, "after a refused restore");
    }
    return 0;
}
