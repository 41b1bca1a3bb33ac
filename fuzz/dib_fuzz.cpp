// Bitmap files as the bitmap display reads them: a file that is read
// decodes to width x height pixels and writes a file that reads back to
// the same pixels; a refused file says why.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "gui/shell/editor/dib.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("dib");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    CDib dib;
    if (dib.ReadBytes(bytes, "input") == 0) {
        if (dib.GetError().empty())
            fuzz::fail("a refused bitmap gave no message");
        return 0;
    }
    std::vector<uint32_t> pixels;
    if (!dib.Decode(pixels))
        fuzz::fail("a bitmap that was read does not decode");
    if (pixels.size() != static_cast<size_t>(dib.GetWidth()) * static_cast<size_t>(dib.GetHeight()))
        fuzz::fail("%zu pixels for %d x %d", pixels.size(), dib.GetWidth(), dib.GetHeight());
    CDib again;
    if (again.ReadBytes(dib.WriteBytes(), "written") == 0)
        fuzz::fail("a bitmap that was read writes a file that does not read: %s", again.GetError().c_str());
    std::vector<uint32_t> back;
    if (!again.Decode(back) || back != pixels)
        fuzz::fail("the written bitmap shows other pixels");
    return 0;
}
