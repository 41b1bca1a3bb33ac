// IPv4 and TCP: the 20-byte headers with their checksums, the IP packet and
// the TCP segment, and the templates and address rules that the frame
// dialogs build every new header from.
#pragma once

#include "gui/streams/packet.h"

#include <string>

class CSettingsStore;

// Adds big-endian 16-bit words (an odd last byte is the high half of a
// word) to a one's complement sum; the result may still carry above bit 15.
uint32_t OnesSum(const uint8_t* bytes, int count, uint32_t sum = 0);
// The sum's carries folded in, complemented: the checksum field.
uint16_t OnesComplement(uint32_t sum);

// Never with options: 20 bytes whatever the header length field says.
class CIpHeader : public CFixedHeader<20> {
public:
    CIpHeader();

    std::unique_ptr<CNetworkHeader> Clone() const override { return std::make_unique<CIpHeader>(*this); }

    void SetTotalLength(uint16_t value) { Put16(2, value); }
    void SetIdentification(uint16_t value) { Put16(4, value); }
    void SetFragmentOffset(uint16_t value);
    void SetSourceAddr(uint32_t addr) { Put32(12, addr); }
    void SetDestAddr(uint32_t addr) { Put32(16, addr); }
    uint16_t GetTotalLength() const { return Get16(2); }
    uint32_t GetSourceAddr() const { return Get32(12); }
    uint32_t GetDestAddr() const { return Get32(16); }
    void ComputeChecksum();
    std::string FormatSourceAddr() const { return FormatAddr(GetSourceAddr()); }
    std::string FormatDestAddr() const { return FormatAddr(GetDestAddr()); }
    static std::string FormatAddr(uint32_t addr);

    bool compute_checksum = true;
    bool compute_packet_length = true;
};

// The two switches that every IP header template of the program shares.
struct CIpSwitches {
    bool compute_checksum = true;
    bool compute_packet_length = true;
};
CIpSwitches& IpSwitches();

class CIpAddrGenerator {
public:
    enum Mode { kFixed = 0, kRange = 1, kList = 2 };
    explicit CIpAddrGenerator(bool source_side) : source_side(source_side) {}

    void SetFixedAddress(uint32_t addr) { fixed_address = addr; }
    void ResetSequence();
    uint32_t GetNextAddress();
    void GetRange(bool& counts_up, uint32_t& low, uint32_t& high) const;
    void SetRange(bool counts_up, uint32_t low, uint32_t high);
    void SetListSize(int count) { list.assign(static_cast<size_t>(count > 0 ? count : 0), 0); }
    uint32_t GetListEntry(int index) const { return list.at(static_cast<size_t>(index)); }
    void SetListEntry(int index, uint32_t addr) { list.at(static_cast<size_t>(index)) = addr; }
    // The list of this rule's side in the settings ("IP Address List" with
    // its "Source IP Addresses" or "Dest IP Addresses" part).
    // The side's list in the settings ("IP Address List"), shared by every
    // rule of that side; failures are shown in message boxes and go no
    // further.
    void LoadAddressList();
    void SaveAddressList() const;

    const bool source_side;
    int mode = kFixed;
    uint32_t fixed_address = 0;
    bool range_counts_up = true;
    uint8_t current[4] = {0, 0, 0, 0};
    uint8_t low[4] = {0, 0, 0, 0};
    uint8_t high[4] = {255, 255, 255, 255};
    std::vector<uint32_t> list;
    bool list_in_order = true;
    int list_position = 0;

private:
    uint32_t NextInRange();
    uint32_t NextFromList();
};

class CIpHeaderTemplate {
public:
    bool fixed = false;
    uint8_t version = 4;
    uint8_t header_length = 5;
    uint8_t type_of_service = 0;
    uint16_t total_length = 20;
    uint16_t identifier = 0;
    uint8_t flags = 0;
    uint16_t fragment_offset = 0;
    uint8_t time_to_live = 4;
    uint8_t protocol = 6;
    uint16_t checksum = 0;
    CIpAddrGenerator source{true};
    CIpAddrGenerator dest{false};

    void LoadFromHeader(const CIpHeader& header);
    void SetFixedMode(bool value);
    void ResetAddressSequences();
    void FillHeader(CIpHeader& header, int packet_length);
    std::unique_ptr<CIpHeader> CreateHeader(int packet_length);
};

class CTcpHeader : public CFixedHeader<20> {
public:
    std::unique_ptr<CNetworkHeader> Clone() const override { return std::make_unique<CTcpHeader>(*this); }

    void SetSourcePort(uint16_t v) { Put16(0, v); }
    void SetDestPort(uint16_t v) { Put16(2, v); }
    void SetSequenceNumber(uint32_t v) { Put32(4, v); }
    void SetAckNumber(uint32_t v) { Put32(8, v); }
    void SetWindow(uint16_t v) { Put16(14, v); }
    void SetChecksum(uint16_t v) { Put16(16, v); }
    void SetUrgentPointer(uint16_t v) { Put16(18, v); }
    // The checksum over the pseudo header, this header and the segment's
    // data (none when data is null): what a receiver checks.
    void ComputeChecksum(uint32_t source, uint32_t dest, int tcp_length, const uint8_t* data = nullptr,
                         int data_size = 0);

    bool compute_checksum = true;
};

class CTcpSegment : public CNetworkPacket {
public:
    void SetSize(int total) override;
    std::unique_ptr<CPayload> Clone() const override;
    static std::unique_ptr<CTcpSegment> CreateDefault();

    CTcpHeader* GetTcpHeader() const { return dynamic_cast<CTcpHeader*>(GetHeader()); }
    CDataPayload* GetDataPayload() const { return dynamic_cast<CDataPayload*>(GetPayload()); }
    // When the header's checksum is computed: computes it again over the
    // segment as it now stands, for the IP addresses given.
    void UpdateChecksum(uint32_t source, uint32_t dest);
};

// The program-wide switch shared by the TCP header templates.
bool& TcpComputeChecksum();

class CTcpHeaderTemplate {
public:
    uint16_t source_port = 0;
    uint16_t dest_port = 0;
    uint32_t sequence_number = 0;
    uint32_t ack_number = 0;
    uint8_t data_offset = 0;
    uint8_t flags = 0;
    uint16_t window = 0;
    uint16_t checksum = 0;
    uint16_t urgent_pointer = 0;

    std::unique_ptr<CTcpHeader> CreateHeader(uint32_t source, uint32_t dest, int tcp_length);
    void FillHeader(CTcpHeader& header, uint32_t source, uint32_t dest, int tcp_length);
    void LoadFromHeader(const CTcpHeader& header);
};

class CIpPacket : public CNetworkPacket {
public:
    void SetSize(int size) override;
    std::unique_ptr<CPayload> Clone() const override;
    void GetSizeRange(int& min, int& max) const override;

    void CopyFrom(const CIpPacket& source);
    static std::unique_ptr<CIpPacket> CreateDefault();
    static std::unique_ptr<CIpPacket> CreateDefaultTcp();

    CIpHeader* GetIpHeader() const { return dynamic_cast<CIpHeader*>(GetHeader()); }
    CTcpSegment* GetTcpSegment() const { return dynamic_cast<CTcpSegment*>(GetPayload()); }
    // The data payload: the packet's own, or its TCP segment's.
    CDataPayload* GetDataPayload() const;
    // The checksums that are computed, brought up to date with the bytes:
    // the TCP segment's first (it does not cover the IP header's checksum
    // field), then the IP header's.
    void UpdateChecksums();
};
