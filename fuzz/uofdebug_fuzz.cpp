// UOF images read by the development environment for their debug
// information (engines, registers, labels, listing lines), as the debugger
// reads them to place breakpoints and a code window to show the listing.
// A damaged image is refused with a report, never read past its end; what
// is read answers line and address questions consistently: a line moved to
// the next line with code maps to the same address as that line, and every
// address has a line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
    // The object chunk as a board's loader takes it: one entry, its data at 32.
    std::vector<uint8_t> one;
    if (ReadUofObjectImage("input.uof", one)) {
        if (one.size() < 32 || one[8] != 1 || one[10] != 1 || one[24] != 32 || one[25] || one[26] || one[27])
            fuzz::fail("a one-chunk image of %zu bytes with another header", one.size());
        const uint32_t length = one[28] | one[29] << 8 | one[30] << 16 | static_cast<uint32_t>(one[31]) << 24;
        if (length != one.size() - 32)
            fuzz::fail("a chunk of %u bytes in an image of %zu", length, one.size());
    }
    CImageFile image("input.uof");
    // A damaged table leaves what came before it: an engine whose tables
    // were not all read may have no line map, a whole read always has one.
    const bool whole = image.ReadDebugInfo();
    for (int engine = 0; engine < 6; ++engine) {
        CMicrostoreDebugData* debug = nullptr;
        if (!image.GetEngineData(engine, debug))
            continue;
        const CSourceLabel* label = nullptr;
        for (const auto& l : debug->Labels().Labels())
            if (!debug->Labels().FindLabel(l->name, label) || label->name != l->name)
                fuzz::fail("label %s not found again", l->name.c_str());
        CAddressLineMap* map = nullptr;
        if (!debug->GetLineMap(map)) {
            if (whole)
                fuzz::fail("no line map after a whole read");
            continue;
        }
        const int last = map->Empty() ? -1 : map->GetLineOfAddress(map->GetLastAddress());
        for (int line = 0; line < 64; ++line) {
            int code_line = -1;
            const int address = debug->GetAddressOfLine(line, &code_line);
            if (address < 0) {
                if (!map->Empty())
                    fuzz::fail("line %d of a filled map has no address", line);
                continue;
            }
            // Past the last line with code the highest address answers.
            if (code_line < line && static_cast<uint32_t>(address) != map->GetLastAddress())
                fuzz::fail("line %d moved back to %d", line, code_line);
            if (debug->GetAddressOfLine(code_line) != address && code_line >= line)
                fuzz::fail("line %d: address %d, its code line %d another", line, address, code_line);
            if (debug->GetLineOfAddress(static_cast<uint32_t>(address)) < 0)
                fuzz::fail("address %d of line %d has no line", address, code_line);
        }
        if (last >= 0 && debug->GetLineOfAddress(map->GetLastAddress() + 1) != last)
            fuzz::fail("an address past the last takes another line than the last");
        // The listing from the strings again, and its line table.
        std::string listing;
        if (debug->BuildListing(listing)) {
            CLineTable* table = nullptr;
            if (!debug->GetLineTable(table))
                fuzz::fail("no line table after the listing");
        }
    }
    return 0;
}
