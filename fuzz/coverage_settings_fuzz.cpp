// The settings file as execution coverage reads its options from it: the
// input is the file. Whatever the values hold, each text colour is the
// contrasting colour of its marking colour, the address column is on only
// for a stored 1, every count falls in one class, and what the setters
// write back reads back the same. The execution-state colours beside them
// take exactly their 16 bytes, or keep their defaults.
#include <cstddef>
#include <cstdint>

#include "fuzz/harness.h"
#include "gui/debug/session/coverage_options.h"
#include "gui/shell/core/settings_store.h"
#include "gui/shell/core/template_registry.h"
#include "gui/views/exec_state_colors.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("coverage_settings");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::write_file("settings.ini", data, size);
    CSettingsStore store("settings.ini");
    store.Load();
    AttachBoardSettings(&store);

    CExecCoverageOptions o;
    o.LoadFromRegistry();
    if (o.LowerTextColor != GetContrastTextColor(o.LowerColor) ||
        o.MiddleTextColor != GetContrastTextColor(o.MiddleColor) ||
        o.HigherTextColor != GetContrastTextColor(o.HigherColor))
        fuzz::fail("a text colour that does not contrast with its marking colour");
    uint32_t stored = 0;
    CRegKey key;
    if (o.DisplayAddresses &&
        !(key.Open("ExecCoverageOptions") && key.ReadDword("DisplayUcodeAddrs", stored) && stored == 1))
        fuzz::fail("the address column on without a stored 1");
    for (uint32_t count : {0u, 1u, 10u, 50u, 51u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        const int c = o.ClassOf(count);
        if (c < 0 || c > 2)
            fuzz::fail("count %u in class %d", count, c);
    }

    // Written back through the setters, the options read back the same.
    CExecCoverageOptions copy = o;
    copy.SetLowerColor(o.LowerColor);
    copy.SetMiddleColor(o.MiddleColor);
    copy.SetHigherColor(o.HigherColor);
    copy.SetHigherThreshold(o.HigherThreshold);
    copy.SetLowerThreshold(o.LowerThreshold);
    copy.SetDisplayAddresses(o.DisplayAddresses);
    CExecCoverageOptions again;
    again.LoadFromRegistry();
    if (again.LowerColor != o.LowerColor || again.MiddleColor != o.MiddleColor ||
        again.HigherColor != o.HigherColor || again.HigherThreshold != o.HigherThreshold ||
        again.LowerThreshold != o.LowerThreshold || again.DisplayAddresses != o.DisplayAddresses)
        fuzz::fail("the options changed on their way through the settings");

    std::vector<uint8_t> bytes;
    CRegKey debug_key;
    if (debug_key.Open("DebugOptions") && debug_key.ReadBinary("ExecutionStateColors", bytes)) {
        CExecStateColors colors;
        if (colors.FromBytes(bytes) ? colors.ToBytes() != bytes : colors != CExecStateColors())
            fuzz::fail("state colours from %zu bytes that do not read back", bytes.size());
    }
    AttachBoardSettings(nullptr);
    return 0;
}
