/*
 * Turns the text of configuration fields into register values and back, and packs list choices
 * into the bit fields of SDRAM and ready-control records. The text parsers share two digit readers
 * that stop growing on long input, so range checks still see an oversized value as oversized.
 * SDRAM fields are driven by one table whose rows say where a field's bits lie, which numbers are
 * offered and how a number maps to its stored code. The autopush part unpacks two control words
 * into choices and writes them back, deriving the prevent-time code on the way.
 */
#include "gui/board/config/field_rules.h"

#include "gui/shell/core/strings.h"

#include <cctype>

namespace {

// Leading decimal digits with an optional sign; false when there are none.
bool LeadingDecimal(const std::string& text, long long& value)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    // A lone sign or a leading letter ends here with value untouched. Characters after the digits
    // are ignored, so "12ab" reads as 12.
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
        return false;
    long long v = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        v = v > (1LL << 40) ? v : v * 10 + (text[i] - '0');  // far beyond any field; never overflows
    value = negative ? -v : v;
    return true;
}

// Hexadecimal digits from position i up to the first other character.
uint64_t LeadingHex(const std::string& text, size_t i)
{
    uint64_t v = 0;
    for (; i < text.size(); ++i) {
        int d = HexDigit(text[i]);
        if (d < 0)
            break;
        // Growth stops once v is past 36 bits, so the result stays within 40 bits and still
        // compares greater than any 32-bit limit. With no digits at all the result is 0.
        v = v > 0xFFFFFFFFFull ? v : v * 16 + static_cast<uint64_t>(d);
    }
    return v;
}

}  // namespace

FieldValue ParseField(const std::string& text, int width, bool refuse_minus)
{
    FieldValue r;
    // A shift by 32 would be undefined for a 32-bit value, so full width is handled apart. Width
    // 12 gives 4095.
    const uint32_t max = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
    if (text.empty())
        return r;
    if (refuse_minus && text[0] == '-') {
        r.refusal = IDS_NEGATIVE_NOT_ALLOWED;
        return r;
    }
    if (text.compare(0, 2, "0x") == 0) {
        // A bare prefix counts as empty text: it is not refused, and r goes back as constructed.
        if (text.size() == 2)
            return r;
        const uint64_t v = LeadingHex(text, 2);
        // The text may be no longer than the maximum written out. For width 12 that is "0xfff", so
        // "0x0001" is refused for its six characters although its value fits.
        if (text.size() > Format("0x%x", max).size() || v > max)
            r.refusal = IDS_VALUE_TOO_LARGE;
        else
            r.value = static_cast<uint32_t>(v);
        return r;
    }
    long long v = 0;
    // The same length rule holds in decimal: at width 12 "00012" is refused. Text without leading
    // digits gets this refusal too, as does a negative number when refuse_minus is off.
    if (text.size() > Format("%u", max).size() || !LeadingDecimal(text, v) || v < 0 || v > max)
        r.refusal = IDS_VALUE_TOO_LARGE;
    else
        r.value = static_cast<uint32_t>(v);
    return r;
}

// Empty text counts as 0 and succeeds. On failure value keeps what it held. Unlike ParseField,
// this sets no limit on length, so leading zeros are accepted.
bool ParseBoundedDecimal(const std::string& text, int max, int& value)
{
    if (text.empty()) {
        value = 0;
        return true;
    }
    long long v = 0;
    if (!LeadingDecimal(text, v) || v < 0 || v > max)
        return false;
    value = static_cast<int>(v);
    return true;
}

uint32_t ParseHexAddress(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    // After the blanks i may equal text.size(), which compare accepts; a larger position would
    // throw.
    if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0)
        i += 2;
    const uint64_t v = LeadingHex(text, i);
    // An address too long for 32 bits becomes the highest one: "123456789" gives 0xFFFFFFFF, not
    // its low digits.
    return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

// Pads to eight lowercase digits, so 0x1F becomes "0x0000001f", a length ParseField still accepts
// at width 32.
std::string FormatWord(uint32_t value)
{
    return Format("0x%.8x", value);
}

const std::vector<SdramField>& SdramFields()
{
    using F = SdramField;
    using R = CSdramConfigInfo;
    const std::vector<int> one_to_16 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const std::vector<int> zero_to_15 = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const std::vector<int> zero_to_14 = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    // Built on the first call and then shared. In each row the bit range text, the shift, the mask
    // and the setter must describe the same bits: "27:16" goes with shift 16 and mask 0xFFF. A
    // register's name stands only on its first row. kEdit rows have a maximum and no numbers; the
    // other kinds have numbers and no maximum.
    static const std::vector<SdramField> fields = {
        {1468,
         1652,
         "SDRAM_MEMCTL0",
         "27:16",
         "RFRSH",
         "Refresh Count = Refresh Period (0-4095)",
         F::kEdit,
         {},
         4095,
         IDS_REFRESH_COUNT_RANGE,
         &R::sdram_memctl0,
         16,
         0xFFF,
         &R::SetRfrsh},
        {1620,
         1638,
         "",
         "15:12",
         "BURSTL",
         "BURST length (1,2,4,8)",
         F::kTable,
         {1, 2, 4, 8},
         0,
         0,
         &R::sdram_memctl0,
         12,
         0xF,
         &R::SetBurstl},
        {1789,
         1639,
         "",
         "11:8",
         "CASL",
         "CAS latency (2,3)",
         F::kTable,
         {2, 3},
         0,
         0,
         &R::sdram_memctl0,
         8,
         0xF,
         &R::SetCasl},
        {1790,
         1640,
         "",
         "7:4",
         "ROW_ADR_WIDTH",
         "Row address width (11,12,13)",
         F::kTable,
         {11, 12, 13},
         0,
         0,
         &R::sdram_memctl0,
         4,
         0xF,
         &R::SetRowAdrWidth},
        {1791,
         1641,
         "",
         "3:0",
         "COL_ADR_WIDTH",
         "Column address width (8,9,10)",
         F::kTable,
         {8, 9, 10},
         0,
         0,
         &R::sdram_memctl0,
         0,
         0xF,
         &R::SetColAdrWidth},
        {1792, 1642, "SDRAM_MEMCTL1", "31:28", "tRWT", "Read/write turnaround time (1-16)", F::kMinusOne,
         one_to_16, 0, 0, &R::sdram_memctl1, 28, 0xF, &R::SetTrwt},
        // The description names 1-16; the list offers 0-15 and stores the number.
        {1793, 1643, "", "27:24", "tDPL", "Data in to precharge time (1-16)", F::kSame, zero_to_15, 0, 0,
         &R::sdram_memctl1, 24, 0xF, &R::SetTdpl},
        {1794, 1644, "", "23:20", "tDQZ", "DQM data out disable latency (0-14)", F::kPlusOne, zero_to_14, 0,
         0, &R::sdram_memctl1, 20, 0xF, &R::SetTdqz},
        {1795, 1645, "", "19:16", "tRC", "Bank cycle time (1-16)", F::kMinusOne, one_to_16, 0, 0,
         &R::sdram_memctl1, 16, 0xF, &R::SetTrc},
        {1796, 1646, "", "15:12", "tRRD", "Bank-to-bank delay time (1-16)", F::kMinusOne, one_to_16, 0, 0,
         &R::sdram_memctl1, 12, 0xF, &R::SetTrrd},
        {1797, 1647, "", "11:8", "tRCD", "RAS-to-CAS delay (1-16)", F::kMinusOne, one_to_16, 0, 0,
         &R::sdram_memctl1, 8, 0xF, &R::SetTrcd},
        {1798, 1648, "", "7:4", "tRASmin", "Active command period (1-16)", F::kMinusOne, one_to_16, 0, 0,
         &R::sdram_memctl1, 4, 0xF, &R::SetTrasmin},
        {1799, 1649, "", "3:0", "tRP", "Precharge time (1-16)", F::kMinusOne, one_to_16, 0, 0,
         &R::sdram_memctl1, 0, 0xF, &R::SetTrp},
        {1800, 1650, "SDRAM_MEMINIT", "23:20", "tRSC", "Delay after mode register set command (1-16)",
         F::kMinusOne, one_to_16, 0, 0, &R::sdram_meminit, 20, 0xF, &R::SetTrsc},
        {1801, 1651, "", "19:16", "INIT_RFRSH", "Initialization refresh count (0-15)", F::kSame, zero_to_15,
         0, 0, &R::sdram_meminit, 16, 0xF, &R::SetInitRfrsh},
        {1483,
         1653,
         "",
         "15:0",
         "INIT_DLY",
         "Initialization delay (0-65535)",
         F::kEdit,
         {},
         65535,
         IDS_INIT_DELAY_RANGE,
         &R::sdram_meminit,
         0,
         0xFFFF,
         &R::SetInitDelay},
    };
    return fields;
}

int SdramFieldCode(const SdramField& field, const CSdramConfigInfo& record)
{
    return static_cast<int>((record.*field.word >> field.shift) & field.mask);
}

// Takes the stored code, not the number shown in the list; SdramCodeOfIndex makes that conversion.
// The code is passed to the setter without a range check here.
void SetSdramFieldCode(const SdramField& field, CSdramConfigInfo& record, int code)
{
    (record.*field.set)(code);
}

// The inverse of SdramCodeOfIndex for codes that have a list entry.
int SdramListIndex(const SdramField& field, int code)
{
    const int count = static_cast<int>(field.numbers.size());
    int index = -1;
    switch (field.kind) {
    case SdramField::kEdit: return -1;
    case SdramField::kTable:
        for (int i = 0; i < count; ++i)
            if (field.numbers[static_cast<size_t>(i)] == code)
                return i;
        return 0;  // the record keeps its code; the list shows its first entry
    // Both kinds use the code as the index, because a kMinusOne list starts at 1 and a kSame list
    // at 0. Code 0 of tRWT is thus the first entry, number 1. Reordering those lists would break
    // this.
    case SdramField::kMinusOne:
    case SdramField::kSame: index = code; break;
    case SdramField::kPlusOne: index = code - 1; break;
    }
    // A code outside the list gives -1, as code 0 of tDQZ does, whose codes run from 1 to 15.
    return index >= 0 && index < count ? index : -1;
}

int SdramCodeOfIndex(const SdramField& field, int index)
{
    // No selection (-1) gives code 0, and so does any index of a kEdit field, whose list is empty.
    if (index < 0 || index >= static_cast<int>(field.numbers.size()))
        return 0;
    const int number = field.numbers[static_cast<size_t>(index)];
    switch (field.kind) {
    case SdramField::kMinusOne: return number - 1;
    case SdramField::kPlusOne: return number + 1;
    default: return number;
    }
}

AutopushChoice AutopushChoice::FromRecord(const CQzbiConfigInfo& record)
{
    AutopushChoice c;
    const uint32_t rx = record.rcv_rdy_ctl, tx = record.xmit_rdy_ctl;
    c.rx_action = static_cast<int>((rx >> 9) & 1);
    // The two bits hold the choice plus one, and 0 means none. For rx = 0x2A3 they hold 2, so
    // rx_push is 1, with action 1, the signal on and thread 3.
    const int rx_push = static_cast<int>((rx >> 6) & 3) - 1;
    c.rx_push = rx_push >= 0 && rx_push <= 2 ? rx_push : -1;
    c.rx_signal = (rx >> 5) & 1;
    c.rx_thread = static_cast<int>(rx & 0x1F);
    c.tx_push = (tx >> 9) & 1;
    // Here the offset is two: stored 2 and 3 become choices 0 and 1, and anything lower becomes
    // -1.
    const int tx_push = static_cast<int>((tx >> 6) & 3) - 2;
    c.tx_push_radio = tx_push >= 0 && tx_push <= 1 ? tx_push : -1;
    c.tx_signal = (tx >> 5) & 1;
    c.tx_thread = static_cast<int>(tx & 0x1F);
    return c;
}

// Gives the larger of the stored push counts of the sides that are switched on, or 0 when neither
// counts. The tests must run from the highest code down: rx_push 0 alone gives 1, but together
// with tx_push_radio 0 the answer is 2.
int AutopushChoice::PreventTimeCode() const
{
    const bool rx = rx_action == 1;
    if ((rx && rx_push == 2) || (tx_push && tx_push_radio == 1))
        return 3;
    if ((rx && rx_push == 1) || (tx_push && tx_push_radio == 0))
        return 2;
    if (rx && rx_push == 0)
        return 1;
    return 0;
}

void AutopushChoice::Apply(CQzbiConfigInfo& record) const
{
    record.SetRxPushRegisters(rx_action == 1);
    // Adds back the offsets FromRecord took off, one for receive and two for transmit, so both
    // places must change together.
    record.SetRxPushCount(rx_push + 1);
    record.SetTxPushCount(tx_push_radio + 2);
    record.SetTxPushRegisters(tx_push);
    record.SetTxSignalThread(tx_signal);
    record.SetRxSignalThread(rx_signal ? 1 : 0);
    record.SetRxSignalledThread(rx_thread);
    record.SetTxSignalledThread(tx_thread);
    // FromRecord does not read this code. It is worked out from the current choices, so it follows
    // every change to them.
    record.SetRxPreventTime(PreventTimeCode());
}
