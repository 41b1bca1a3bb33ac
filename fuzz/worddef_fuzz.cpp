// Microword definition files: the input is the definition file that
// mcasm_main's -m names, for a fixed source that uses the common
// instruction classes. A listing that comes out reads back without a
// complaint.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/harness.h"

namespace {

// Every piece ends in \n because the compiler joins the adjacent literals into one string, and
// without it two instructions would run together on one line. The text never varies, so what
// changes from one input to the next is the definition file alone.
const char* const source = ".local t\n"
                           "start#:\n"
                           "    immed[a, 0x1234]\n"
                           "    immed_w1[b, 0x55]\n"
                           "    alu[t, a, +, b]\n"
                           "    alu_shf[a, --, b, t, <<3]\n"
                           "    dbl_shf[b, a, t, >>8]\n"
                           "    ld_field[a, 0101, t, >>rot8]\n"
                           "    find_bset[t]\n"
                           "    load_bset_result1[b]\n"
                           "    br=ctx[1, next#], defer[1]\n"
                           "    nop\n"
                           "next#:\n"
                           "    sram[read, $x, a, 0, 1], ctx_swap\n"
                           "    alu[b, --, b, $x]\n"
                           "    local_csr_wr[ctx_enables, a]\n"
                           "    ctx_arb[voluntary]\n"
                           "    alu[--, a, -, b]\n"
                           "    br<0[start#], guess_branch\n"
                           "    br!=0[start#]\n"
                           "    rtn[t]\n"
                           "    nop\n"
                           ".endlocal\n"
                           "    ctx_arb[kill]\n";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("worddef");
    // The source is written once for the whole process. Each input reads it again, so nothing in
    // the loop may use this name for output.
    fuzz::write_file("fixed.uc", source);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::write_file("input.def", data, size);
    // The names are the same for every input, so a listing left by an earlier one would pass the
    // file_exists test below and be checked as if this definition file had produced it.
    fuzz::remove_file("fixed.list");
    // A definition file that does not assemble is an ordinary outcome and ends the input quietly.
    // Only a listing that was really written goes on to be read back.
    if (fuzz::assemble({"-m", "input.def", "-o", "fixed.list", "fixed.uc"}) &&
        fuzz::file_exists("fixed.list"))
        fuzz::check_listing_rereads("fixed.list");
    return 0;
}
