/*
 * Does arithmetic and text conversion on 48-bit addresses, and hands out one address per GetNext
 * call as the mode directs. Typed text goes through Validate before Parse, because Parse reports
 * no errors. Sequential modes keep their place in range_current and list_position, which Reset
 * rewinds. LoadList and SaveList move the list between memory and settings values numbered from 0.
 */
#include "gui/board/mac/mac_addr.h"

#include "gui/shell/core/error.h"
#include "gui/shell/core/program_random.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/core/template_registry.h"

#include <cctype>

namespace {

int HexValue(char c)
{
    // Only lower-case letters count as digits, so callers lower the character first; 'A' itself
    // gives -1.
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string ValueName(int index)
{
    return ::Format("MAC Address %d", index);
}

// The list key of a kind; on failure the message has been shown.
bool OpenListKey(bool is_source, CRegKey& key)
{
    if (key.Open(std::string("MAC Address List\\") +
                 (is_source ? "Source MAC Addresses" : "Dest MAC Addresses")))
        return true;
    // The message appears only while BoardSettings() gives something; otherwise the failure is
    // silent.
    if (BoardSettings())
        ErrorReporter().ReportStringId(IDS_TEMPLATE_KEY_FAILED);
    return false;
}

}  // namespace

void CMacAddr::Set(const uint8_t* six)
{
    for (int i = 0; i < 6; ++i)
        bytes[i] = six[i];
}

bool CMacAddr::Increment()
{
    // Carries from the last byte upward: ending in 01 ff, the ff becomes 00 and the 01 becomes 02.
    for (int i = 5; i >= 0; --i) {
        if (bytes[i] != 0xFF) {
            ++bytes[i];
            return true;
        }
        bytes[i] = 0;
    }
    return false;
}

bool CMacAddr::IsGreater(const CMacAddr& other) const
{
    for (int i = 0; i < 6; ++i)
        if (bytes[i] != other.bytes[i])
            return bytes[i] > other.bytes[i];
    return false;
}

bool CMacAddr::operator==(const CMacAddr& other) const
{
    for (int i = 0; i < 6; ++i)
        if (bytes[i] != other.bytes[i])
            return false;
    return true;
}

void CMacAddr::Format(std::string& text) const
{
    text = ::Format("%.2x%.2x%.2x%.2x%.2x%.2x", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5]);
}

void CMacAddr::Parse(const std::string& text)
{
    for (int i = 0; i < 6; ++i) {
        int value = 0;
        // The size check lets a short text end early: missing digits leave their bytes 0, and a
        // lone digit "a" reads as 0a.
        for (size_t at = 2 * static_cast<size_t>(i); at < 2 * static_cast<size_t>(i) + 2 && at < text.size();
             ++at) {
            int d = HexValue(static_cast<char>(std::tolower(static_cast<unsigned char>(text[at]))));
            if (d < 0)
                break;
            value = value * 16 + d;
        }
        bytes[i] = static_cast<uint8_t>(value);
    }
}

bool CMacAddr::Validate(std::string& text, std::string& message)
{
    // The caller's text is lowered even when a later check fails.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char c : text)
        if (HexValue(c) < 0) {
            message = LoadString(IDS_MAC_INVALID_HEX);
            return false;
        }
    if (text.size() > 12) {
        message = LoadString(IDS_MAC_TOO_LONG);
        return false;
    }
    // The length check above must come first, or this unsigned subtraction would wrap. "1f" gains
    // ten zeros, and an empty text becomes the zero address.
    text.insert(0, 12 - text.size(), '0');
    return true;
}

void CMacAddr::SetRandomInRange(const CMacAddr& minimum, const CMacAddr& maximum)
{
    *this = minimum;
    int p = 0;
    for (;;) {
        // Bytes where the minimum has reached the maximum's are kept as they are. This also keeps
        // the divisor below from being zero or negative.
        while (p <= 5 && bytes[p] >= maximum.bytes[p])
            ++p;
        if (p > 5)
            return;
        // Both ends can be drawn: from 10 to 20 the divisor is 11, giving 10 + 0..10.
        bytes[p] =
            static_cast<uint8_t>(bytes[p] + ProgramRandom().Next() % (maximum.bytes[p] - bytes[p] + 1));
        // A byte equal to the maximum's leaves the next one still bound by the maximum, so the
        // loop goes on.
        if (bytes[p] != maximum.bytes[p]) {
            for (int later = p + 1; later <= 5; ++later)
                bytes[later] = static_cast<uint8_t>(ProgramRandom().Next() % 256);
            return;
        }
        if (p == 5)
            return;
        ++p;
    }
}

CMacAddrSource::CMacAddrSource(bool source) : is_source(source)
{
    const uint8_t all_ones[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // With range_min zero by default, a new source's range spans all addresses.
    range_max.Set(all_ones);
}

void CMacAddrSource::Reset()
{
    list_position = 0;
    range_current = range_min;
    ProgramRandom().SeedFromClock();
}

void CMacAddrSource::GetNext(CMacAddr& address)
{
    switch (mode) {
    case kFixed: address = fixed; break;
    case kRange:
        if (!range_sequential) {
            address.SetRandomInRange(range_min, range_max);
            break;
        }
        address = range_current;
        // Wraps after the maximum: 01 to 03 gives 01, 02, 03, 01. The Increment test matters when
        // the maximum is all ones, where the next address would be zero and never greater.
        if (!range_current.Increment() || range_current.IsGreater(range_max))
            range_current = range_min;
        break;
    case kList:
        if (list.empty()) {
            address = CMacAddr();
        } else if (list_sequential) {
            // The list can shrink between calls, so the position is checked before use.
            if (list_position < 0 || list_position >= static_cast<int>(list.size()))
                list_position = 0;
            address = list[static_cast<size_t>(list_position++)];
        } else {
            address = list[static_cast<size_t>(ProgramRandom().Next()) % list.size()];
        }
        break;
    default: break;
    }
}

void CMacAddrSource::SetRange(bool sequential, const CMacAddr& minimum, const CMacAddr& maximum)
{
    // range_current is not moved here; Reset sets it to the new minimum.
    range_sequential = sequential;
    range_min = minimum;
    range_max = maximum;
}

void CMacAddrSource::SetListSize(int size)
{
    // Old entries are not kept: every entry becomes the zero address, and a negative size gives an
    // empty list.
    list.assign(static_cast<size_t>(size > 0 ? size : 0), CMacAddr());
}

bool CMacAddrSource::GetListEntry(int index, CMacAddr& address) const
{
    if (index < 0 || index >= static_cast<int>(list.size()))
        return false;
    address = list[static_cast<size_t>(index)];
    return true;
}

bool CMacAddrSource::SetListEntry(int index, const CMacAddr& address)
{
    if (index < 0 || index >= static_cast<int>(list.size()))
        return false;
    list[static_cast<size_t>(index)] = address;
    return true;
}

void CMacAddrSource::GetDescription(std::string& text) const
{
    switch (mode) {
    case kFixed: fixed.Format(text); break;
    case kRange: text = LoadString(range_sequential ? IDS_MAC_SEQUENTIAL_RANGE : IDS_MAC_RANDOM_RANGE); break;
    case kList: text = LoadString(list_sequential ? IDS_MAC_SEQUENTIAL_LIST : IDS_MAC_RANDOM_LIST); break;
    default: text.clear(); break;
    }
}

void CMacAddrSource::LoadList()
{
    CRegKey key;
    if (!OpenListKey(is_source, key))
        return;
    // The list is sized before reading, so a failure midway leaves the remaining entries zero.
    SetListSize(key.CountBinaryValues());
    for (size_t i = 0; i < list.size(); ++i) {
        std::vector<uint8_t> stored;
        // Room for seven bytes: a longer value is not an address.
        if (!key.ReadBinary(ValueName(static_cast<int>(i)), stored) || stored.size() > 7) {
            ErrorReporter().ReportStringId(IDS_TEMPLATE_READ_FAILED);
            return;
        }
        // A shorter value is filled with zeros at the end; a seventh byte is dropped.
        stored.resize(6);
        list[i].Set(stored.data());
    }
}

void CMacAddrSource::SaveList() const
{
    CRegKey key;
    if (!OpenListKey(is_source, key))
        return;
    // Deletes upward from 0 until a number is missing. Otherwise, saving three entries over five
    // would leave two old values for LoadList to count.
    for (int i = 0; key.DeleteValue(ValueName(i)); ++i) {
    }
    for (size_t i = 0; i < list.size(); ++i) {
        const uint8_t* b = list[i].bytes;
        // A failed write does not stop the loop, so each failed entry shows its own message.
        if (!key.WriteBinary(ValueName(static_cast<int>(i)), {b, b + 6}))
            ErrorReporter().ReportStringId(IDS_TEMPLATE_WRITE_FAILED);
    }
}
