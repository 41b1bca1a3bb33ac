/*
 * Turns the text of a data watch into an element name with subscript and bit range, and keeps the
 * scope the watch is bound to. The constructor looks the text up in the shared element catalogue
 * and parses it only when it is no catalogue name, so the catalogue has to be set before the
 * watches that need it are made. The scope getters answer from the current scope where they can,
 * otherwise they ask the chooser and store its answer as the new scope. The list functions at the
 * end settle who owns a watch.
 */
#include "gui/debug/watch.h"

#include "gui/debug/chip.h"
#include "gui/shell/core/host.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>

namespace {

std::string trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    // Blank text ends here, since substr would throw with b at npos.
    if (b == std::string::npos)
        return std::string();
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::string lower(std::string s)
{
    // tolower is undefined for negative values other than EOF, so the cast to unsigned char has to
    // come first.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A subscript number: "0x" and hexadecimal digits, or decimal digits; an
// empty text is 0. Values that do not fit 31 bits are refused.
bool parse_number(const std::string& text, int32_t& value)
{
    std::string t = lower(trim(text));
    int base = 10;
    size_t i = 0;
    if (t.size() >= 2 && t[0] == '0' && t[1] == 'x')
        base = 16, i = 2;
    // v is at most INT32_MAX before each step, so 64 bits hold v * 16 + 15 and the test below sees
    // the true value. "0x1F" runs 0, 1, 31.
    int64_t v = 0;
    for (; i < t.size(); ++i) {
        char c = t[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return false;
        v = v * base + digit;
        if (v > INT32_MAX)
            return false;
    }
    value = static_cast<int32_t>(v);
    return true;
}

// Bit numbers: a sign and the leading decimal digits, as atoi reads them.
int32_t leading_decimal(const std::string& text)
{
    std::string t = trim(text);
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+'))
        negative = t[i++] == '-';
    int64_t v = 0;
    // Stops at the first non-digit, so "12ab" gives 12 and an empty text 0. The clamp keeps v
    // bounded however many digits follow, and its negation still fits 32 bits.
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i)
        v = std::min<int64_t>(v * 10 + (t[i] - '0'), INT32_MAX);
    return static_cast<int32_t>(negative ? -v : v);
}

// Reads up to the first ']': "5]" sets first and last to 5, "2:7]" sets 2 and 7. A last below
// first is accepted. On false, range.first may already be overwritten.
bool parse_subscript(const std::string& text, WatchRange& range)
{
    size_t close = text.find(']');
    if (close == std::string::npos)
        return false;
    std::string sub = text.substr(0, close);
    size_t colon = sub.find(':');
    if (colon == std::string::npos) {
        if (!parse_number(sub, range.first))
            return false;
        range.last = range.first;
        return true;
    }
    if (!parse_number(sub.substr(0, colon), range.first) || range.first < 0)
        return false;
    std::string rest = sub.substr(colon + 1);
    if (!rest.empty() && rest[0] == '+') {
        int32_t count;
        if (!parse_number(rest.substr(1), count))
            return false;
        // Both numbers can be near INT32_MAX, so the sum is tested in 64 bits before it is stored
        // in 32.
        if (int64_t{range.first} + count > INT32_MAX)
            return false;
        range.last = range.first + count;
        return true;
    }
    return parse_number(rest, range.last) && range.last >= 0;
}

// The error flag goes up first and comes down only on success, so each early return leaves it set.
// "7:4>" gives high 7 and low 4, "5>" gives 5 for both, and "4:7>" is refused because the high bit
// comes first.
bool parse_bit_range(const std::string& text, WatchRange& range)
{
    size_t close = text.find('>');
    range.bit_range_error = true;
    if (close == std::string::npos)
        return false;
    std::string bits = text.substr(0, close);
    size_t colon = bits.find(':');
    if (colon == std::string::npos) {
        range.high_bit = range.low_bit = leading_decimal(bits);
    } else {
        range.high_bit = leading_decimal(bits.substr(0, colon));
        range.low_bit = leading_decimal(bits.substr(colon + 1));
    }
    if (range.low_bit < 0 || range.high_bit < range.low_bit)
        return false;
    range.bit_range = true;
    range.bit_range_error = false;
    return true;
}

}  // namespace

// Resets the flags but not the numbers, so first, last and the bits count only while their flag is
// set. "buf[2:5]<7:0>" gives the name "buf", an array range 2 to 5 and bits 7 to 0. After a bad
// subscript the array or fifo flag stays set beside subscript_error.
bool ParseWatchExpression(const std::string& expression, std::string& element_name, WatchRange& range)
{
    range.array_range = range.fifo_range = range.bit_range = false;
    range.subscript_error = range.bit_range_error = false;
    size_t open = expression.find('[');
    if (open != std::string::npos) {
        element_name = expression.substr(0, open);
        std::string rest = expression.substr(open + 1);
        size_t second = rest.find('[');
        if (second != std::string::npos) {
            range.fifo_range = true;
            rest = rest.substr(second + 1);
        } else {
            range.array_range = true;
        }
        if (!parse_subscript(rest, range)) {
            range.subscript_error = true;
            return false;
        }
        std::string after = rest.substr(rest.find(']') + 1);
        size_t angle = after.find('<');
        if (angle != std::string::npos)
            return parse_bit_range(after.substr(angle + 1), range);
        return true;
    }
    size_t angle = expression.find('<');
    if (angle != std::string::npos) {
        element_name = expression.substr(0, angle);
        return parse_bit_range(expression.substr(angle + 1), range);
    }
    element_name = expression;
    return true;
}

namespace {

// Not owned: the catalogue must stay alive while it is set here. The atomic covers the pointer,
// not the object behind it.
std::atomic<const IElementNames*> watch_names{nullptr};

}  // namespace

void SetWatchElementNames(const IElementNames* names)
{
    watch_names = names;
}

CDataWatch::CDataWatch(const std::string& text) : text_(trim(text))
{
    const IElementNames* names = watch_names.load();
    // The lookup is in lower case, but element_name_ keeps the spelling of the text. A catalogue
    // name that holds brackets is not split, and range_ keeps its defaults.
    if (names && names->IsElementName(lower(text_))) {
        element_name_ = text_;
        return;
    }
    syntax_error_ = !ParseWatchExpression(text_, element_name_, range_);
}

// An engine or thread scope leads to its chip and stays as it is; its pointer must not be null, as
// it is followed untested. A bus scope does not help here and is replaced by the chip.
bool CDataWatch::GetChip(const std::vector<CChip*>& chips, IScopeChooser* chooser, CChip*& chip)
{
    if (scope_ == kChip)
        return (chip = chip_) != nullptr;
    if (scope_ == kEngine)
        return (chip = engine_->GetChip()) != nullptr;
    if (scope_ == kThread)
        return (chip = thread_->GetChip()) != nullptr;
    if (chips.size() == 1) {
        chip = chips.front();
    } else if (!chooser || !chooser->ChooseChip(chip)) {
        return false;
    }
    SetChipScope(chip);
    return true;
}

// An engine scope does not say which thread is meant, so the chooser is asked and the scope
// narrows to the thread.
bool CDataWatch::GetThread(IScopeChooser* chooser, CThread*& thread)
{
    if (scope_ == kThread)
        return (thread = thread_) != nullptr;
    if (!chooser || !chooser->ChooseThread(thread))
        return false;
    SetThreadScope(thread);
    return true;
}

bool CDataWatch::GetMicroEngine(IScopeChooser* chooser, CMicroEngine*& engine)
{
    if (scope_ == kEngine)
        return (engine = engine_) != nullptr;
    if (scope_ == kThread)
        return (engine = thread_->GetEngine()) != nullptr;
    if (!chooser || !chooser->ChooseMicroEngine(engine))
        return false;
    SetEngineScope(engine);
    return true;
}

bool CDataWatch::GetFbus(IScopeChooser* chooser, CQzBus*& bus)
{
    if (scope_ == kFbus)
        return (bus = fbus_) != nullptr;
    if (!chooser || !chooser->ChooseFbus(bus))
        return false;
    SetFbusScope(bus);
    return true;
}

bool CDataWatch::GetRdybus(IScopeChooser* chooser, CRdybus*& bus)
{
    if (scope_ == kRdybus)
        return (bus = rdybus_) != nullptr;
    if (!chooser || !chooser->ChooseRdybus(bus))
        return false;
    SetRdybusScope(bus);
    return true;
}

// Only the first call with a positive count allocates; later calls keep the size and the flags
// already set.
void CDataWatch::AllocSubElementFlags(int count)
{
    if (sub_flags_.empty() && count > 0)
        sub_flags_.assign(static_cast<size_t>(count), 0);
}

void CDataWatch::SetSubElementFlag(int index, bool flag)
{
    if (index >= 0 && index < GetSubElementCount())
        sub_flags_[static_cast<size_t>(index)] = flag;
}

bool CDataWatch::GetSubElementFlag(int index) const
{
    return index >= 0 && index < GetSubElementCount() && sub_flags_[static_cast<size_t>(index)] != 0;
}

// Array and fifo range exclude each other, so setting one clears the other.
void CDataWatch::SetArrayRange(int32_t first, int32_t last)
{
    range_.array_range = true;
    range_.fifo_range = false;
    range_.first = first;
    range_.last = last;
}

void CDataWatch::SetFifoRange(int32_t first, int32_t last)
{
    range_.fifo_range = true;
    range_.array_range = false;
    range_.first = first;
    range_.last = last;
}

void CDataWatch::SetBitRange(int32_t low, int32_t high)
{
    range_.bit_range = true;
    range_.low_bit = low;
    range_.high_bit = high;
}

int32_t CDataWatch::GetArrayRangeSize() const
{
    if (!range_.array_range)
        return 0;
    return std::max(range_.first, range_.last) - std::min(range_.first, range_.last);
}

// Without an array range the size is 0, which passes a positive threshold. With ask false a large
// range is refused silently.
bool CDataWatch::ConfirmLargeArray(int32_t threshold, bool ask) const
{
    int32_t size = GetArrayRangeSize();
    if (size < threshold)
        return true;
    if (!ask)
        return false;
    return AskUser("Do you really want to create " + std::to_string(size) + " Data Watches?", Buttons::YesNo,
                   BoxIcon::Question) == Answer::Yes;
}

void DeleteAllDataWatches(CDataWatchList& list)
{
    list.clear();
}

void DeleteDataWatchList(std::unique_ptr<CDataWatchList>& list)
{
    if (list)
        DeleteAllDataWatches(*list);
    list.reset();
}

std::unique_ptr<CDataWatch> RemoveDataWatch(CDataWatchList& list, const CDataWatch* watch)
{
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->get() != watch)
            continue;
        // The watch is moved out before the erase, which would otherwise delete it with its slot.
        std::unique_ptr<CDataWatch> taken = std::move(*it);
        list.erase(it);
        return taken;
    }
    return nullptr;
}
