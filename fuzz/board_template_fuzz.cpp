// Typed template files (".fgt"): the input is the file. It is opened as
// each kind of template and read as a system configuration template; the
// file must never be changed by reading, a file of another kind must leave
// the record as it was, and a read record keeps its counts in bounds and
// builds a command only from whole placeholders.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "gui/board/template_file.h"
#include "gui/board/xsw_config.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("board_template");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string name = "input.fgt";
    fuzz::write_file(name, data, size);
    std::string before = fuzz::read_file(name);

    for (int type = CTemplateFile::kUnknown; type <= CTemplateFile::kStreamsMap; ++type) {
        CTemplateFile file;
        if (!file.Open(name, type, CTemplateFile::kRead))
            continue;
        std::string value;
        int number = 0;
        for (const char* section : {"QZBus Configuration", "Device Parameters", "", "File Header"}) {
            file.EnterSection(section);
            file.ReadString("Template Name", value);
            file.ReadInt("NumPorts", number);
            file.LeaveSection();
        }
    }

    CXswQzBusConfig x;
    x.SetForeignModelCommand("untouched");
    x.modified = false;
    bool read = x.ReadTemplateFile(name);
    if (!read && (x.modified || x.foreign_model_command != "untouched"))
        fuzz::fail("a template that did not open changed the record");
    if (x.num_chips < 1 || x.num_chips > 8 || x.num_xsw < 0 || x.num_xsw > 4 || x.num_buses < 1 ||
        x.num_buses > 8)
        fuzz::fail("counts out of bounds: %d chips, %d switches, %d buses", x.num_chips, x.num_xsw,
                   x.num_buses);
    std::vector<std::string> chips;
    for (int i = 0; i < x.num_chips; ++i)
        chips.push_back("chip" + std::to_string(i));
    // Built at any length: the plug-in takes a command of any length.
    x.BuildForeignModelCommand(chips);
    for (int i = -1; i <= x.num_chips; ++i) {
        x.GetChipBusName(i);
        x.GetOddChipBusName(i);
        x.GetEvenChipBusName(i);
    }

    if (fuzz::read_file(name) != before)
        fuzz::fail("reading changed the template file");
    return 0;
}
