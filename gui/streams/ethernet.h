// Ethernet: MAC addresses and their rules, the 14-byte header, the frame
// with its check sequence, the header template, and the 8-byte LLC/SNAP
// header that ATM frames put in front of an IP packet.
#pragma once

#include "gui/board/mac/mac_addr.h"
#include "gui/streams/inet.h"

#include <string>

class CEthernetHeader : public CFixedHeader<14> {
public:
    CEthernetHeader() { SetTypeLength(1501); }

    std::unique_ptr<CNetworkHeader> Clone() const override
    {
        return std::make_unique<CEthernetHeader>(*this);
    }

    void SetDestMac(const uint8_t mac[6]);
    void SetSourceMac(const uint8_t mac[6]);
    void SetTypeLength(uint16_t value) { Put16(12, value); }
    std::string FormatDestAddr() const;
    std::string FormatSourceAddr() const;
};

// The frame check sequence: the frame computes it over its header and
// payload each time it writes itself; the trailer only holds its place.
class CEnetFcsTrailer : public CNetworkTrailer {
public:
    int GetSize() const override { return 4; }
    uint8_t* WriteBytes(uint8_t* dst, int room, int& written) const override;
    void ReadBytes(const uint8_t* src, int count) override;
    std::unique_ptr<CNetworkTrailer> Clone() const override
    {
        return std::make_unique<CEnetFcsTrailer>(*this);
    }

    uint8_t value[4] = {};
};

// The IEEE 802.3 CRC-32 (reflected, as the FCS goes on the wire) of count
// bytes.
uint32_t EthernetCrc32(const uint8_t* bytes, int count);

class CEthernetFrame : public CNetworkPacket {
public:
    CEthernetFrame() { SetTrailer(std::make_unique<CEnetFcsTrailer>()); }

    // Header, payload and the check sequence over both.
    uint8_t* WriteBytes(uint8_t* dst, int room, int& written) const override;
    std::unique_ptr<CPayload> Clone() const override;

    static std::unique_ptr<CEthernetFrame> CreateDefaultIp();
    static std::unique_ptr<CEthernetFrame> CreateDefaultTcpIp();

    CEthernetHeader* GetEthernetHeader() const { return dynamic_cast<CEthernetHeader*>(GetHeader()); }
    CIpPacket* GetIpPacket() const { return dynamic_cast<CIpPacket*>(GetPayload()); }
};

class CEthernetHeaderTemplate {
public:
    bool fixed = false;
    uint16_t type_length = 1501;
    CMacAddrSource dest{false};
    CMacAddrSource source{true};

    void LoadFromHeader(const CEthernetHeader& header);
    void SetFixedMode(bool value);
    void ResetAddressSequences();
    void FillHeader(CEthernetHeader& header);
    std::unique_ptr<CEthernetHeader> CreateHeader();
};

// LLC (3 bytes), OUI (3 bytes) and PID (2 bytes).
class CLlcSnapHeader : public CFixedHeader<8> {
public:
    std::unique_ptr<CNetworkHeader> Clone() const override { return std::make_unique<CLlcSnapHeader>(*this); }

    void SetLlc(uint32_t value);
    void SetOui(uint32_t value);
    void SetPid(uint16_t value) { Put16(6, value); }
    uint32_t GetLlc() const { return static_cast<uint32_t>(bytes[0] << 16 | bytes[1] << 8 | bytes[2]); }
    uint32_t GetOui() const { return static_cast<uint32_t>(bytes[3] << 16 | bytes[4] << 8 | bytes[5]); }
    uint16_t GetPid() const { return Get16(6); }
};
