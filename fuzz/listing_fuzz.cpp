// Listings, as the linker reads them (a whole link onto microengine 0) and
// as the simulator's load_uc and load_list_file read them on a built chip.
// A listing that load_uc refuses leaves the model as it was (control store,
// labels, register names); load_list_file writes the words that fit and
// reports the others, but touches nothing outside its memory.
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/sim_cmd.h"
#include "fuzz/harness.h"

namespace {

fuzz::Session* session = nullptr;

// load_uc ends every command file (status 7) when it refuses a listing;
// errors it reports while it loads one (an unknown register class) do not
// undo the load. load_list_file then writes the words that fit and reports
// the others. The model after load_uc, taken once, is both load_uc's result
// and what load_list_file starts from.
void load_checked()
{
    const fuzz::Model_snapshot before = fuzz::snapshot(true);
    const bool refused = fuzz::run("load_uc f0.ctl.ustore input.list") == CMD_ABORT;
    const fuzz::Model_snapshot loaded = fuzz::snapshot(true);
    if (refused)
        fuzz::check_unchanged(before, loaded, "load_uc refused the listing");
    fuzz::run("load_list_file sram input.list 0");
    fuzz::check_unchanged(loaded, "load_list_file wrote outside its memory", "sram");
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
        load_checked();
    }
    session->reset();
    return 0;
}
