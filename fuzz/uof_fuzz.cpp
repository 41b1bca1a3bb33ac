// UOF images, loaded by load_uof_file into a built chip. An image the
// loader refuses changes no memory: control stores, SRAM, SDRAM and the
// scratchpad hold what they held.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/harness.h"

namespace {

fuzz::Session* session = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("uof");
    fuzz::start_simulator();
    session = new fuzz::Session;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::write_file("input.uof", data, size);
    const fuzz::Model_snapshot before = fuzz::snapshot(true);
    const uint32_t errors = fuzz::errors();
    {
        fuzz::Time_budget budget;
        fuzz::run("load_uof_file input.uof");
    }
    if (fuzz::errors() != errors)
        fuzz::check_unchanged(before, "load_uof_file refused the image");
    session->reset();
    return 0;
}
