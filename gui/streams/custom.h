// Custom frames: a header of any fixed size (a tag that a MAC device puts in
// front of each frame) before an Ethernet frame or an IP packet.
#pragma once

#include "gui/streams/ethernet.h"

class CCustomHeader : public CNetworkHeader {
public:
    int GetSize() const override { return static_cast<int>(bytes.size()); }
    uint8_t* WriteBytes(uint8_t* dst, int room, int& written) const override;
    // Takes its own size (set first) from the source.
    void ReadBytes(const uint8_t* src, int count, int& consumed) override;
    std::unique_ptr<CNetworkHeader> Clone() const override { return std::make_unique<CCustomHeader>(*this); }

    // A new size gives zero bytes.
    void SetSize(int n);

    std::vector<uint8_t> bytes;
};

class CCustomFrame : public CNetworkPacket {
public:
    std::unique_ptr<CPayload> Clone() const override;

    CCustomHeader* GetCustomHeader() const { return dynamic_cast<CCustomHeader*>(GetHeader()); }
    CEthernetFrame* GetEthernetFrame() const { return dynamic_cast<CEthernetFrame*>(GetPayload()); }
    // The IP packet, inside the Ethernet frame or directly.
    CIpPacket* GetIpPacket() const;
};
