// Where the MAC addresses of generated Ethernet headers come from: a fixed
// address, a range counted up or drawn at random, or a list taken in turn
// or at random. The lists are shared by every stream, one for source and
// one for destination addresses, under the settings key "MAC Address List".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CMacAddr {
public:
    // Byte 0 is the most significant, the first on the wire.
    uint8_t bytes[6] = {};

    void Set(const uint8_t* six);
    // Adds one as a 48-bit number; false when it wrapped to zero.
    bool Increment();
    // Compared from byte 0; equal addresses are not greater.
    bool IsGreater(const CMacAddr& other) const;
    bool operator==(const CMacAddr& other) const;
    // Twelve lower-case hexadecimal digits.
    void Format(std::string& text) const;
    // Reads the twelve-digit form that Validate makes; a pair that is not
    // hexadecimal reads as far as its digits go.
    void Parse(const std::string& text);
    // Normalises a typed address in place: lower case, padded on the left
    // with "0" to twelve digits. False with the message for a text with
    // other characters than hexadecimal digits or longer than twelve.
    static bool Validate(std::string& text, std::string& message);
    // Draws byte by byte from the minimum's bytes up to the maximum's; once
    // a byte falls below the maximum's the rest are drawn whole, so an
    // address may leave the range (it is what the traffic tests expect).
    void SetRandomInRange(const CMacAddr& minimum, const CMacAddr& maximum);
};

class CMacAddrSource {
public:
    enum Mode { kFixed = 0, kRange = 1, kList = 2 };

    explicit CMacAddrSource(bool is_source);

    bool is_source;
    int mode = kFixed;
    CMacAddr fixed;
    bool range_sequential = true;
    CMacAddr range_current;
    CMacAddr range_min;
    CMacAddr range_max;
    std::vector<CMacAddr> list;
    bool list_sequential = true;
    int list_position = 0;

    // Back to the first address; seeds the program's random numbers with
    // the time.
    void Reset();
    // An empty list gives the zero address.
    void GetNext(CMacAddr& address);
    void SetFixedAddr(const CMacAddr& address) { fixed = address; }
    void SetRange(bool sequential, const CMacAddr& minimum, const CMacAddr& maximum);
    void SetListSize(int size);
    bool GetListEntry(int index, CMacAddr& address) const;
    bool SetListEntry(int index, const CMacAddr& address);
    void GetDescription(std::string& text) const;

    // The stored list of this source's kind ("Source MAC Addresses" or
    // "Dest MAC Addresses"), one six-byte value "MAC Address <i>" an entry.
    // Failures are shown in message boxes and go no further.
    void LoadList();
    void SaveList() const;
};
