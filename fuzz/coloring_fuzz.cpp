// The editors' colouring files as the program reads them at its start: a
// file that is read colours every line of itself with spans that lie in
// the line, in order and without overlap, with styles the file defines,
// and a block comment's state that is 0 or 1.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/harness.h"
#include "gui/shell/editor/coloring.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("coloring");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    CColoringRules rules;
    std::string error;
    if (!rules.Read(text, "input", error)) {
        if (error.empty())
            fuzz::fail("a refused file gave no message");
        return 0;
    }
    int state = 0;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        int end = 0;
        for (const CColorSpan& s : rules.ColorLine(line, state)) {
            if (s.start < end || s.length <= 0 ||
                static_cast<size_t>(s.start) + static_cast<size_t>(s.length) > line.size())
                fuzz::fail("a span at %d+%d leaves a line of %zu or overlaps", s.start, s.length,
                           line.size());
            if (s.style < 0 || static_cast<size_t>(s.style) >= rules.Styles().size())
                fuzz::fail("a span has style %d of %zu", s.style, rules.Styles().size());
            end = s.start + s.length;
        }
        if (state != 0 && state != 1)
            fuzz::fail("the block state is %d", state);
        if (nl == std::string::npos)
            break;
        pos = nl + 1;
    }
    return 0;
}
