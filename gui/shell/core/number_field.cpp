/*
 * Reads an unsigned decimal field in one pass, then checks its range. A refused text sets message
 * and leaves value alone; an accepted one does the reverse.
 */
#include "gui/shell/core/number_field.h"

#include "gui/shell/core/strings.h"

#include <cctype>

std::string RangeMessage(unsigned min, unsigned max) { return Format("Please enter an integer between %u and %u.", min, max); }

bool ReadUnsignedField(const std::string& text, unsigned min, unsigned max, unsigned& value, std::string& message)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const size_t first = i;
    unsigned long long v = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        v = v * 10 + static_cast<unsigned>(text[i] - '0');
        // The cap also keeps v from overflowing: 0x100000000 times ten plus a digit still fits 64
        // bits and is capped again.
        if (v > 0xFFFFFFFFull) v = 0x100000000ull;  // too large for any range
        ++i;
    }
    const bool digits = i > first;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    // "12 3" stops at the 3 and is refused, as are "-5" and a blank text.
    if (!digits || i != text.size()) {
        message = "Please enter a positive integer.";
        return false;
    }
    if (v < min || v > max) {
        message = RangeMessage(min, max);
        return false;
    }
    value = static_cast<unsigned>(v);
    return true;
}
