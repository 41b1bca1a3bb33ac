/*
 * Remembers the names of the files a run has read and refuses an output that is one of them. The
 * comparison is left to the platform layer; a match is reported through mcasm_error, which also
 * makes the run fail.
 */
#include "assembler/common/run_files.h"

#include <vector>

#include "assembler/common/messages.h"
#include "platform/output_file.h"

namespace {

std::vector<std::string> g_inputs;

}  // namespace

void mcasm_clear_inputs()
{
    g_inputs.clear();
}

void mcasm_note_input(const std::string& name)
{
    if (!name.empty())
        g_inputs.push_back(name);
}

bool mcasm_output_is_input(const std::string& output)
{
    const std::string* input = platform::output_among_inputs(output, g_inputs);
    if (!input)
        return false;
    mcasm_error("Output file, \"%s\", is the input file, \"%s\"; it is not written.\n", output.c_str(),
                input->c_str());
    return true;
}
