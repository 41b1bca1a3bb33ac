// How the configuration dialogs read what is typed into their number
// fields, and the tables that turn a field's offered numbers into the codes
// a register holds: the boot-ROM and slow-port byte fields, the SDRAM
// timing fields, the bounded decimal edits, the hexadecimal address edits
// and the Autopush dialog's choices.
#pragma once

#include "gui/board/config_info.h"

#include <cstdint>
#include <string>
#include <vector>

// A byte field's text (width bits, 8 in every dialog): empty is 0; "0x"
// and lower-case hexadecimal, or decimal, each no longer than the largest
// value written that way. The result names the message that refuses it
// (0 when accepted). refuse_minus: a leading "-" has its own message.
struct FieldValue {
    uint32_t value = 0;
    int refusal = 0;  // 0, IDS_NEGATIVE_NOT_ALLOWED or IDS_VALUE_TOO_LARGE
};
FieldValue ParseField(const std::string& text, int width, bool refuse_minus);

// A decimal edit bounded by max: empty is 0; false for a number above max
// or below 0. A text that does not begin with a digit is refused too.
bool ParseBoundedDecimal(const std::string& text, int max, int& value);

// An address edit: an optional "0x", then hexadecimal digits up to the
// first other character; none gives 0, a value beyond 32 bits 0xffffffff.
uint32_t ParseHexAddress(const std::string& text);
std::string FormatWord(uint32_t value);  // "0x%.8x"

// One timing field of the SDRAM dialog: its list (or edit), its bits and
// its texts, how a listed number becomes the stored code and back.
struct SdramField {
    enum Kind { kEdit, kTable, kMinusOne, kSame, kPlusOne };
    int control;       // the list or edit
    int code_text;     // the text showing the stored code
    const char* reg;   // "SDRAM_MEMCTL0", ...
    const char* bits;  // "27:16"
    const char* name;  // "RFRSH"
    const char* description;
    Kind kind;
    std::vector<int> numbers;  // the list's numbers in rising order
    int max = 0;               // an edit's largest value
    int refusal = 0;           // an edit's message above max
    uint32_t CSdramConfigInfo::*word = nullptr;
    int shift = 0;
    uint32_t mask = 0;
    void (CSdramConfigInfo::*set)(int) = nullptr;
};
// The sixteen fields in dialog order: RFRSH, BURSTL, CASL, ROW_ADR_WIDTH,
// COL_ADR_WIDTH, tRWT, tDPL, tDQZ, tRC, tRRD, tRCD, tRASmin, tRP, tRSC,
// INIT_RFRSH, INIT_DLY.
const std::vector<SdramField>& SdramFields();
int SdramFieldCode(const SdramField& field, const CSdramConfigInfo& record);
void SetSdramFieldCode(const SdramField& field, CSdramConfigInfo& record, int code);
// The list entry that shows a code: a table list the entry of that number,
// else its first; a 1..16 list, tDPL and INIT_RFRSH the entry at the code;
// tDQZ the entry at code - 1 (-1, none, for code 0).
int SdramListIndex(const SdramField& field, int code);
// The code that the list entry stores.
int SdramCodeOfIndex(const SdramField& field, int index);

// The Autopush dialog's controls. A radio group with nothing chosen is -1,
// so is a list without a selection.
struct AutopushChoice {
    int rx_action = -1;  // 1586 (0) don't push, 1615 (1) push
    int rx_push = -1;    // 1588..1590: one to three registers
    bool rx_signal = false;
    int rx_thread = -1;
    bool tx_push = false;
    int tx_push_radio = -1;  // 1592, 1593: two or three registers
    bool tx_signal = false;
    int tx_thread = -1;

    static AutopushChoice FromRecord(const CQzbiConfigInfo& record);
    // The prevent time code 0..3 (the dialog shows twice the code in cycles).
    int PreventTimeCode() const;
    // OK: the setters in the dialog's order, the prevent time last.
    void Apply(CQzbiConfigInfo& record) const;
};
