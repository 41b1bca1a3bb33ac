/*
 * Checks a line edit's text as a whole number within a range. Exchange() hands the text to
 * Refusal(), which returns an empty string and sets the value, or returns the message to show.
 */
#include "gui/shell/controls/number_edit.h"

#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"

CNumberEdit::CNumberEdit(QWidget* parent) : QLineEdit(parent) {}

// Text already in the field is not checked again here; the new range counts from the next
// Exchange().
void CNumberEdit::SetRange(int64_t min, int64_t max, bool is_unsigned)
{
    min_ = min;
    max_ = max;
    unsigned_ = is_unsigned;
}

std::string CNumberEdit::Refusal(const std::string& text, int64_t min, int64_t max, bool is_unsigned,
                                 int64_t& value)
{
    const char* bad = LoadString(is_unsigned ? IDS_PARSE_UINT : IDS_PARSE_INT);
    size_t i = 0;
    auto blank = [&](size_t at) { return at < text.size() && (text[at] == ' ' || text[at] == '\t'); };
    while (blank(i))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        // Unsigned fields refuse either sign, so even +5 is a bad number.
        if (is_unsigned)
            return bad;
        negative = text[i++] == '-';
    }
    const size_t first = i;
    // Far beyond any range: counted as out of range, not wrapped.
    uint64_t v = 0;
    bool huge = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + static_cast<uint64_t>(text[i] - '0');
        huge |= v > (uint64_t{1} << 62);
    }
    // No digit was read, as with an empty text or a lone minus sign.
    if (i == first)
        return bad;
    while (blank(i))
        ++i;
    // Blanks may surround the number but not split it: " -7 " gives -7, while "1 2" is refused.
    if (i != text.size())
        return bad;
    const int64_t n = huge       ? (negative ? INT64_MIN : INT64_MAX)
                      : negative ? -static_cast<int64_t>(v)
                                 : static_cast<int64_t>(v);
    if (n < min || n > max)
        return FormatId(IDS_PARSE_INT_RANGE, std::to_string(min).c_str(), std::to_string(max).c_str());
    value = n;
    return std::string();
}

// On a refusal the caller's value is unchanged and the text is selected, ready to be typed over.
bool CNumberEdit::Exchange(int64_t& value)
{
    const std::string refusal = Refusal(text().toStdString(), min_, max_, unsigned_, value);
    if (refusal.empty())
        return true;
    AskUser(refusal, Buttons::Ok, BoxIcon::Warning);
    setFocus();
    selectAll();
    return false;
}
