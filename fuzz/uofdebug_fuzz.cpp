// UOF images read by the development environment for their debug
// information (engines, labels, source lines), as the debugger reads them
// to place breakpoints. A damaged image is refused with a report, never
// read past its end; what is read answers line and address questions
// consistently: a line moved to the next line with code maps to the same
// address as that line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/harness.h"
#include "gui/debug/image_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("uofdebug");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::write_file("input.uof", data, size);
    CImageFile image("input.uof");
    image.ReadDebugInfo();
    for (int engine = 0; engine < 6; ++engine) {
        CMicrostoreDebugData* debug = nullptr;
        if (!image.GetEngineData(engine, debug)) continue;
        const CSourceLabel* label = nullptr;
        for (const CSourceLabel& l : debug->labels)
            if (!debug->FindLabel(l.name, label)) fuzz::fail("label %s not found again", l.name.c_str());
        for (int line = 0; line < 64; ++line) {
            int code_line = -1;
            const int address = debug->GetAddressOfLine(line, &code_line);
            if (address < 0) continue;
            if (code_line < line) fuzz::fail("line %d moved back to %d", line, code_line);
            if (debug->GetAddressOfLine(code_line) != address)
                fuzz::fail("line %d: address %d, its code line %d another", line, address, code_line);
            if (debug->GetLineOfAddress(static_cast<uint32_t>(address)) < 0)
                fuzz::fail("address %d of line %d has no line", address, code_line);
        }
    }
    return 0;
}
