// What the stream dialogs do that needs no window: reading the hexadecimal
// fields of the header pages, the data payload page's start value and its
// across-packets text, the IP address dialog's choice with its checks, and
// the cells of the frame and stream lists.
#pragma once

#include "gui/streams/builders.h"

#include <cstdint>
#include <string>
#include <vector>

// A header field typed in hexadecimal: blanks, an optional "0x", then the
// digits up to the first other character; a number wider than 32 bits
// keeps its low 32 bits, as a narrower field then keeps its own low bits.
// False, and value unchanged, when the text holds no hexadecimal number.
bool ScanHex(const std::string& text, uint32_t& value);
// The field's value when the text reads, else the value it had: a field
// whose text is not hexadecimal keeps what it held.
template <typename T>
T ReadHexField(const std::string& text, T previous)
{
    uint32_t value = previous;
    return ScanHex(text, value) ? static_cast<T>(value) : previous;
}

// The data payload page. Patterns 13 to 16 count through their values and
// show a start value: two digits for the byte patterns, four for the word
// patterns.
bool PatternHasStartValue(int pattern);
std::string FormatStartValue(int pattern, int value);
// What a newly chosen pattern starts from: 0 counting up, all ones down.
int DefaultStartValue(int pattern);
// "Increment across packets" or "Decrement across packets" (a string id);
// 0 for a pattern that does not count.
int AcrossPacketsText(int pattern);
// The custom bytes of an edited payload cut or grown (with zeros) to n.
void ResizeCustomBytes(std::vector<uint8_t>& bytes, int n);

// An address typed into the IP address dialog's list: four numbers of 0
// to 255 between dots, blanks around it allowed.
bool ParseDottedAddress(const std::string& text, uint32_t& address);

// The IP address dialog's controls.
struct CIpAddrChoice {
    int mode = CIpAddrGenerator::kFixed;
    uint32_t single = 0;
    uint32_t low = 0, high = 0xFFFFFFFF;
    bool range_sequential = true;
    std::vector<uint32_t> list;
    bool list_sequential = true;

    static CIpAddrChoice FromRule(const CIpAddrGenerator& rule);
    // 0 when OK may go on, else the warning that keeps the dialog open:
    // an empty list in list mode, a maximum below the minimum in range
    // mode (both compared as numbers).
    int Check() const;
    // The rule as chosen; a mode other than list leaves the rule's list.
    void ApplyTo(CIpAddrGenerator& rule) const;
};

// The cells of one row of a stream's frame list, from the second column
// on (the first is the row's number); empty cells for layers a frame read
// from a file does not have.
enum class FrameList { kEthernetIp, kEthernetTcpIp, kCustom, kPool, kAtm, kPpp };
std::vector<std::string> FrameRowCells(FrameList list, const CPayload& frame);
// Whether the list's frame dialog can edit the frame: it is of the kind
// the stream makes, with the layers its dialog rewrites.
bool CanEditFrame(FrameList list, const CPayload& frame);
// The Data Streams list: name, frame count, type.
std::vector<std::string> StreamRowCells(const CDataStream& stream);
