/*
 * Holds the bit and text handling behind element values, along with the status texts, item labels
 * and subscript rules that watches use. A value is sized by Setup, after which the shown words are
 * either the raw state itself or a separate field copy. ExtractField fills that copy from the raw
 * words and InsertField merges it back, so both matter only when a field narrower than the state
 * is shown. Parsing, formatting and change detection work on the shown words alone, so an edited
 * field reaches the raw state only through InsertField.
 */
#include "gui/debug/elements/element.h"

#include "gui/debug/elements/element_strings.h"
#include "gui/shell/core/error.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>

namespace {

// Up to 32 bits of words starting at bit pos; bits past the words read 0.
uint32_t get_bits(const std::vector<uint32_t>& words, int pos, int count)
{
    // A 64-bit window over two neighbouring words lets a field cross a word boundary. With pos 28
    // and count 8, the top 4 bits of word 0 become the low half of the result and the low 4 bits
    // of word 1 the high half.
    uint64_t v = 0;
    const size_t w = static_cast<size_t>(pos / 32);
    const int shift = pos % 32;
    if (w < words.size())
        v = words[w];
    if (w + 1 < words.size())
        v |= uint64_t{words[w + 1]} << 32;
    v >>= shift;
    return static_cast<uint32_t>(count >= 32 ? v : v & ((uint64_t{1} << count) - 1));
}

// Writes bit by bit, so neighbours of the field in the same word keep their values. Bits that
// would land past the last word are dropped.
void set_bits(std::vector<uint32_t>& words, int pos, int count, uint32_t value)
{
    for (int i = 0; i < count; ++i) {
        const size_t w = static_cast<size_t>((pos + i) / 32);
        if (w >= words.size())
            return;
        const uint32_t bit = uint32_t{1} << ((pos + i) % 32);
        if (value >> i & 1)
            words[w] |= bit;
        else
            words[w] &= ~bit;
    }
}

std::string trim_lower(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return std::string();
    size_t e = s.find_last_not_of(" \t\r\n");
    std::string t = s.substr(b, e - b + 1);
    // The cast to unsigned char is needed because tolower is undefined for negative char values
    // other than EOF.
    for (char& c : t)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
}

}  // namespace

// ---- elements -----------------------------------------------------------------

CElement::CElement(std::string name) : name_(std::move(name)) {}

CElement::~CElement() = default;

// The default offers no tip and leaves the text untouched; elements that have one override this.
bool CElement::GetDataTipText(CThread&, bool, std::string&)
{
    return false;
}

void CElement::SetDescriptor(const CAccessDescriptor& descriptor)
{
    descriptor_ = descriptor;
    subscripted_ = descriptor.array_range || descriptor.fifo_range || descriptor.bit_range;
}

// ---- values -------------------------------------------------------------------

void CElementValue::Setup(int state_width, int bit_high, int bit_low)
{
    // At least one bit, so raw_ has at least one word and current_ points at real storage.
    state_width_ = std::max(state_width, 1);
    raw_.assign(static_cast<size_t>((state_width_ + 31) / 32), 0);
    field_width_ = bit_high - bit_low + 1;
    bit_low_ = bit_low;
    // A field as wide as the state, or wider, is shown straight from raw_. For example Setup(32,
    // 15, 8) extracts an 8-bit field, while Setup(32, 31, 0) extracts nothing.
    extracting_ = field_width_ < state_width_;
    if (extracting_) {
        field_.assign(static_cast<size_t>((field_width_ + 31) / 32), 0);
        // current_ points into a vector's buffer, so resizing raw_ or field_ elsewhere would leave
        // it dangling; it has to be set again after each assign.
        current_ = field_.data();
    } else {
        field_.clear();
        field_width_ = state_width_;
        current_ = raw_.data();
    }
    full_words_ = field_width_ / 32;
    remaining_bits_ = field_width_ % 32;
    // A 40-bit value gives one full word, 8 remaining bits and a mask of 0xFF. The zero case is
    // separate because shifting a 32-bit value by 32 is undefined.
    top_mask_ = remaining_bits_ ? 0xFFFFFFFFu >> (32 - remaining_bits_) : 0;
    word_count_ = full_words_ + (remaining_bits_ ? 1 : 0);
    previous_.assign(static_cast<size_t>(word_count_), 0);
}

void CElementValue::ExtractField()
{
    if (!extracting_)
        return;
    for (int i = 0; i < word_count_; ++i) {
        // The last word may be partial: a 40-bit field takes 32 bits, then 8.
        const int bits = std::min(32, field_width_ - 32 * i);
        field_[static_cast<size_t>(i)] = get_bits(raw_, bit_low_ + 32 * i, bits);
    }
}

// Only the field's bits in raw_ are replaced, so raw_ must already hold the state whose other bits
// are to be kept.
void CElementValue::InsertField()
{
    if (!extracting_)
        return;
    for (int i = 0; i < word_count_; ++i) {
        const int bits = std::min(32, field_width_ - 32 * i);
        set_bits(raw_, bit_low_ + 32 * i, bits, field_[static_cast<size_t>(i)]);
    }
}

bool CElementValue::HasChanged() const
{
    for (int i = 0; i < full_words_; ++i)
        if (current_[i] != previous_[static_cast<size_t>(i)])
            return true;
    // The partial top word is compared under the mask, so stray bits above the value's width do
    // not count as a change.
    return remaining_bits_ &&
           ((current_[full_words_] ^ previous_[static_cast<size_t>(full_words_)]) & top_mask_);
}

void CElementValue::SavePrevious()
{
    if (current_)
        std::copy(current_, current_ + word_count_, previous_.begin());
}

// Puts back the shown words only; for an extracted field raw_ stays as it is until InsertField.
void CElementValue::RestorePrevious()
{
    if (current_)
        std::copy(previous_.begin(), previous_.end(), current_);
}

void CElementValue::Format(int radix, std::string& text)
{
    text.clear();
    if (!current_)
        return;
    const bool hex = radix == kRadixHex;
    // Most significant group first, each followed by a blank. A 40-bit value with words 0x34567890
    // and 0x12 gives "0x12 0x34567890 ", the top group having (8 + 3) / 4 = 2 digits. The :: is
    // needed because this method hides the free Format.
    if (remaining_bits_) {
        const uint32_t top = current_[full_words_] & top_mask_;
        text += hex ? ::Format("0x%.*x ", (remaining_bits_ + 3) / 4, top)
                    : ::Format("%d ", static_cast<int32_t>(top));
    }
    for (int i = full_words_ - 1; i >= 0; --i)
        text += hex ? ::Format("0x%.8x ", current_[i]) : ::Format("%d ", static_cast<int32_t>(current_[i]));
}

bool CElementValue::CheckFits(uint32_t value, int bits)
{
    // Returning early also keeps the shift below under 32, where it would be undefined. For 8 bits
    // the limit is 255.
    if (bits > 31)
        return true;
    if (bits <= 0)
        return value == 0;
    return value <= (uint32_t{1} << bits) - 1;
}

bool CElementValue::CheckHexDigits(const std::string& text)
{
    return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

bool CElementValue::CheckDecimalDigits(const std::string& text)
{
    return text.find_first_not_of("0123456789") == std::string::npos;
}

bool CElementValue::Refuse(const char* message)
{
    if (message)
        AskUser(message, Buttons::Ok, BoxIcon::Warning);
    return false;
}

// Expects lower-case text, as ParseText supplies it. Blank-separated groups each fill one word;
// text without blanks is cut into eights from the right, so for a 40-bit field "12 0x34567890" and
// "1234567890" both give words 0x34567890 and 0x12.
bool CElementValue::ParseHex(const std::string& text)
{
    // Groups from the right (least significant word first). Groups beyond
    // the value's words must be 0: nothing is stored past the last word.
    std::vector<uint32_t> words(static_cast<size_t>(word_count_), 0);
    auto take = [&](const std::string& group, int index) {
        if (!CheckHexDigits(group))
            return Refuse(element_text::kInvalidHex);
        if (group.size() > 8)
            return Refuse(element_text::kTooManyHexDigits);
        // A bare "0x" after a blank leaves an empty group, which counts as 0; stoul would throw on
        // it.
        const uint32_t v = group.empty() ? 0 : static_cast<uint32_t>(std::stoul(group, nullptr, 16));
        // The width left for this word: for a 40-bit field, 40 at index 0 and 8 at index 1. At
        // index 2 it is negative, and CheckFits then accepts only 0.
        if (!CheckFits(v, field_width_ - 32 * index))
            return Refuse(element_text::kValueTooLarge);
        if (index < word_count_)
            words[static_cast<size_t>(index)] = v;
        return true;
    };
    if (text.find(' ') != std::string::npos) {
        std::string rest = text;
        int index = 0;
        while (true) {
            const size_t blank = rest.rfind(' ');
            std::string group = blank == std::string::npos ? rest : rest.substr(blank + 1);
            // Every group that had a blank before it may carry its own "0x";
            // the leftmost group's was taken with the text's.
            if (blank != std::string::npos && group.compare(0, 2, "0x") == 0)
                group = group.substr(2);
            if (!take(group, index++))
                return false;
            if (blank == std::string::npos)
                break;
            rest = rest.substr(0, blank);
            // A run of blanks counts as one separator, so it does not produce empty groups that
            // would shift the later words.
            while (!rest.empty() && rest.back() == ' ')
                rest.pop_back();
            // Reached when the text began with a blank, as "0x 5" does once its prefix is off.
            if (rest.empty())
                break;
        }
    } else {
        // Checking the whole text first makes a bad digit win over a size complaint from a lower
        // group: for an 8-bit field "g00000100" is reported as invalid, not as too large.
        if (!CheckHexDigits(text))
            return Refuse(element_text::kInvalidHex);
        int index = 0;
        for (size_t end = text.size(); end > 0; end = end > 8 ? end - 8 : 0)
            if (!take(text.substr(end > 8 ? end - 8 : 0, end > 8 ? 8 : end), index++))
                return false;
    }
    // The shown words are written only after every group has passed, so a refusal partway leaves
    // the old value intact.
    std::copy(words.begin(), words.end(), current_);
    return true;
}

bool CElementValue::ParseDecimal(const std::string& text)
{
    // Several decimal groups are refused without a message box, unlike the other refusals here.
    if (text.find(' ') != std::string::npos)
        return false;
    if (text.empty() || !CheckDecimalDigits(text))
        return Refuse(element_text::kInvalidDecimal);
    // The largest value of the field, all ones from 64 bits on, compared as
    // text: longer, or as long and greater, is too large. Leading zeros
    // count as characters.
    const uint64_t max = field_width_ >= 64 ? ~uint64_t{0} : (uint64_t{1} << field_width_) - 1;
    // For an 8-bit field the limit is "255", so "256" fails on the text comparison and "1000" on
    // length. Since the limit never exceeds 2^64 - 1, stoull below cannot go out of range.
    const std::string limit = ::Format("%" PRIu64, max);
    if (text.size() > limit.size() || (text.size() == limit.size() && text > limit))
        return Refuse(field_width_ > 64 ? element_text::kWideDecimal : element_text::kValueTooLarge);
    // Unsigned: every value up to 2^64 - 1 that passed the check is taken
    // whole (a signed conversion would clip the upper half).
    const uint64_t v = std::stoull(text, nullptr, 10);
    // Clears words above the second too, as a decimal can fill at most 64 bits of a wider field.
    std::fill(current_, current_ + word_count_, 0);
    current_[0] = static_cast<uint32_t>(v);
    if (word_count_ > 1)
        current_[1] = static_cast<uint32_t>(v >> 32);
    return true;
}

bool CElementValue::ParseText(const std::string& text)
{
    // Before Setup there are no words to fill, and ParseDecimal would write through a null
    // pointer.
    if (!current_)
        return false;
    const std::string t = trim_lower(text);
    if (t.compare(0, 2, "0x") == 0)
        return ParseHex(t.substr(2));
    return ParseDecimal(t);
}

// ---- accessors ----------------------------------------------------------------

CElementInterface::CElementInterface(const CAccessDescriptor& descriptor) : descriptor_(descriptor)
{
    // [7:0] gives 8 items. A subscript naming a single entry, such as [5:5], leaves the count at
    // 0, which the default IsSingleValue and IsEditable take as one plain value.
    if ((descriptor.array_range || descriptor.fifo_range) && descriptor.first != descriptor.last)
        item_count_ = std::abs(descriptor.last - descriptor.first) + 1;
}

std::unique_ptr<CElementInterface> CElementInterface::CreateItemInterface(int)
{
    return nullptr;
}

void CElementInterface::GetStatusText(std::string& text) const
{
    using namespace element_text;
    // kStatusOk also leaves the text unchanged, so callers should not expect it to be cleared.
    switch (status_) {
    case kStatusOk: break;
    case kStatusUndefined: text = kUndefined; break;
    case kStatusInvalidName: text = kInvalidStateName; break;
    case kStatusWriteOnly: text = kWriteOnly; break;
    case kStatusReadError: text = kReadError; break;
    case kStatusBadBitRange: text = Format(kInvalidBitRange, data_width_); break;
    case kStatusArrayParent: text = Format(kArrayOf, item_count_, data_width_); break;
    case kStatusNotArray: text = kNotAnArray; break;
    case kStatusBadArrayRange: text = Format(kInvalidArrayRange, array_size_); break;
    case kStatusWholeArray: text = Format(kIsAnArray, array_size_, data_width_, array_size_ - 1); break;
    case kStatusFifoParent:
        text = Format(kFifoOf, item_count_, data_width_);
        if (descriptor_.array_range)
            text += kArrayView;
        else if (descriptor_.fifo_range)
            text += kFifoView;
        break;
    case kStatusNotFifo: text = kNotAFifo; break;
    case kStatusBadFifoRange: text = Format(kInvalidFifoRange, array_size_); break;
    case kStatusWholeFifo: text = Format(kIsAFifo, array_size_, data_width_, array_size_ - 1); break;
    case kStatusBadAddress: text = kInvalidAddress; break;
    default: break;
    }
}

// Item 2 of [7:0] is entry 5, and item 2 of [4:7] is entry 6.
int ItemEntryIndex(const CAccessDescriptor& parent, int item)
{
    return parent.first < parent.last ? parent.first + item : parent.first - item;
}

// Entry 5 of a FIFO view with bits 15 to 8 reads "name[[5]<15:8>"; an array view has a single
// opening bracket.
std::string ItemLabel(const std::string& parent_name, const CAccessDescriptor& parent, int entry)
{
    std::string label = parent_name + Format(parent.fifo_range ? "[[%d]" : "[%d]", entry);
    if (parent.bit_range)
        label += Format("<%d:%d>", parent.high_bit, parent.low_bit);
    return label;
}

// ---- watches of catalogue elements ------------------------------------------------

CDataWatch::CDataWatch(const CElement& element) : text_(element.GetName()), element_name_(element.GetName())
{
    // Copying the element's own subscript lets such a watch pass TakeBuiltInRange as the same
    // view.
    if (element.IsSubscripted())
        range_ = element.GetAccessDescriptor();
}

bool TakeBuiltInRange(const CElement& element, CDataWatch& watch)
{
    const CAccessDescriptor& own = element.GetAccessDescriptor();
    const WatchRange& given = watch.GetRange();
    // The element's own subscript, given again (a watch made from the
    // element), agrees with it.
    const bool same_view = given.array_range == own.array_range && given.fifo_range == own.fifo_range &&
                           given.first == own.first && given.last == own.last;
    // Bounds are compared in written order, here and for the view above, so [0:7] on an element
    // built as [7:0] is a different view and is refused.
    const bool same_bits = given.high_bit == own.high_bit && given.low_bit == own.low_bit;
    const char* refused = nullptr;
    if (own.array_range && (given.array_range || given.fifo_range) && !same_view)
        refused = given.array_range ? element_text::kArrayOnBuiltInArray : element_text::kFifoOnBuiltInArray;
    else if (own.fifo_range && (given.array_range || given.fifo_range) && !same_view)
        refused = given.fifo_range ? element_text::kFifoOnBuiltInFifo : element_text::kArrayOnBuiltInFifo;
    else if (own.bit_range && given.bit_range && !same_bits)
        refused = element_text::kBuiltInBitRange;
    // All conflicts are settled before the watch is touched, so a refused watch keeps the range it
    // came with.
    if (refused) {
        ErrorReporter().ReportText(refused);
        return false;
    }
    // Only the parts the element defines are set. An element with just a bit range therefore
    // leaves the watch's own array or FIFO view in place.
    if (own.array_range)
        watch.SetArrayRange(own.first, own.last);
    if (own.fifo_range)
        watch.SetFifoRange(own.first, own.last);
    if (own.bit_range)
        watch.SetBitRange(own.low_bit, own.high_bit);
    return true;
}
