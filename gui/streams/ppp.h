// PPP frames as the ports receive them: the protocol field (1 or 2 bytes)
// and the IP packet, without address, control, flags or check sequence.
#pragma once

#include "gui/streams/inet.h"

#include <string>

class CPppHeader : public CNetworkHeader {
public:
    int GetSize() const override { return is_16_bit ? 2 : 1; }
    uint8_t* WriteBytes(uint8_t* dst, int room, int& written) const override;
    // The width decides how many bytes are taken.
    void ReadBytes(const uint8_t* src, int count, int& consumed) override;
    std::unique_ptr<CNetworkHeader> Clone() const override { return std::make_unique<CPppHeader>(*this); }

    // Callers that change the width set it first.
    void SetProtocol(unsigned v) { protocol = static_cast<uint16_t>(is_16_bit ? v & 0xFFFF : v & 0xFF); }
    std::string FormatProtocol() const;

    bool is_16_bit = true;
    uint16_t protocol = 0;
};

class CPppFrame : public CNetworkPacket {
public:
    std::unique_ptr<CPayload> Clone() const override;
    static std::unique_ptr<CPppFrame> CreateDefault();

    CPppHeader* GetPppHeader() const { return dynamic_cast<CPppHeader*>(GetHeader()); }
    CIpPacket* GetIpPacket() const { return dynamic_cast<CIpPacket*>(GetPayload()); }
};
