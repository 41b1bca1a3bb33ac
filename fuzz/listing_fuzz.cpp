// Listings, as the linker reads them (a whole link onto microengine 0) and
// as the simulator's load_uc and load_list_file read them on a built chip.
// A listing that load_uc refuses leaves the model as it was (control store,
// labels, register names); load_list_file writes the words that fit and
// reports the others, but touches nothing outside its array.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/harness.h"

namespace {

fuzz::Session* session = nullptr;

void load_checked(const std::string& line, const char* target)
{
    const fuzz::Model_snapshot before = fuzz::snapshot(true);
    const uint32_t errors = fuzz::errors();
    fuzz::run(line);
    if (fuzz::errors() != errors)
        fuzz::check_unchanged(before, ("\"" + line + "\" refused the listing").c_str(), target);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("listing");
    fuzz::start_simulator();
    session = new fuzz::Session;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::write_file("input.list", data, size);
    fuzz::link({"-u", "0", "-o", "input.uof", "input.list"});
    {
        fuzz::Time_budget budget;
        load_checked("load_uc f0.ctl.ustore input.list", nullptr);
        load_checked("load_list_file sram input.list 0", "sram");
    }
    session->reset();
    return 0;
}
