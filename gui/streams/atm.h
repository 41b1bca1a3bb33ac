// ATM AAL5: a PDU is one packet of a 4-byte cell header, the CS-SDU (an
// optional LLC/SNAP header and an IP packet) and the AAL5 trailer (padding
// to a whole number of 48-byte cell payloads, UU, CPI, Length and CRC-32).
// Generated, it becomes 52-byte cells: the 4 header bytes and 48 PDU bytes.
#pragma once

#include "gui/streams/ethernet.h"

#include <array>

// The AAL5 CRC-32: polynomial 0x04C11DB7, most significant bit first; a
// whole CRC starts at 0xFFFFFFFF and is complemented at the end.
const std::array<uint32_t, 256>& Crc32Table();
uint32_t UpdateCrc32(const std::array<uint32_t, 256>& table, uint32_t crc, const uint8_t* bytes, int count);

// The UNI cell header without HEC: GFC, VPI, VCI, PT and CLP.
class CAtmHeader : public CFixedHeader<4> {
public:
    std::unique_ptr<CNetworkHeader> Clone() const override { return std::make_unique<CAtmHeader>(*this); }

    void SetVpi(unsigned v);
    void SetVci(unsigned v);
    unsigned GetVpi() const { return (bytes[0] & 0x0F) << 4 | bytes[1] >> 4; }
    unsigned GetVci() const { return (bytes[1] & 0x0F) << 12 | bytes[2] << 4 | bytes[3] >> 4; }
    // GFC in the high half of byte 0, PT in bits 3-1 and CLP in bit 0 of
    // byte 3; each setter keeps the field's low bits.
    unsigned GetGfc() const { return bytes[0] >> 4; }
    void SetGfc(unsigned v) { bytes[0] = static_cast<uint8_t>((bytes[0] & 0x0F) | (v & 0x0F) << 4); }
    unsigned GetPt() const { return bytes[3] >> 1 & 7; }
    void SetPt(unsigned v) { bytes[3] = static_cast<uint8_t>((bytes[3] & 0xF1) | (v & 7) << 1); }
    unsigned GetClp() const { return bytes[3] & 1; }
    void SetClp(unsigned v) { bytes[3] = static_cast<uint8_t>((bytes[3] & 0xFE) | (v & 1)); }
    std::string FormatVpi() const;
    std::string FormatVci() const;
    // One cell's header: with automatic PTI the PT field says whether the
    // cell ends the PDU (1) or not (0); otherwise the stored bytes.
    uint8_t* WriteCellHeader(bool is_last, uint8_t* dst, int room, int& written) const;

    bool auto_pti = true;
};

class CCsSduInfoField : public CPayload {
public:
    CCsSduInfoField() : packet(std::make_unique<CIpPacket>()) {}
    CCsSduInfoField(const CCsSduInfoField& other);

    void SetSize(int n) override;
    int GetSize() const override;
    uint8_t* WriteBytes(uint8_t* dst, int room, int& written) const override;
    void ReadBytes(const uint8_t* src, int count) override;
    std::unique_ptr<CPayload> Clone() const override { return std::make_unique<CCsSduInfoField>(*this); }
    void GetSizeRange(int& min, int& max) const override;

    void SetLlcSnapHeader(std::unique_ptr<CLlcSnapHeader> header) { llc_snap = std::move(header); }
    bool HasLlcSnap() const { return llc_snap != nullptr; }

    std::unique_ptr<CLlcSnapHeader> llc_snap;  // none: VC multiplexing
    std::unique_ptr<CIpPacket> packet;
};

class CAal5Trailer : public CNetworkTrailer {
public:
    static constexpr uint8_t kPadByte = 0x6A;
    // The Length field holds 16 bits.
    static constexpr int kMaxSduLength = 65535;

    int GetSize() const override { return static_cast<int>(padding.size()) + 8; }
    uint8_t* WriteBytes(uint8_t* dst, int room, int& written) const override;
    // Needs 8 bytes at least: what comes before the last 8 is padding.
    void ReadBytes(const uint8_t* src, int count) override;
    std::unique_ptr<CNetworkTrailer> Clone() const override { return std::make_unique<CAal5Trailer>(*this); }

    // Padding, Length and CRC for the CS-SDU; UU and CPI stay. False, and
    // the trailer unchanged, when the CS-SDU is too long for the Length
    // field.
    bool Compute(const CPayload& sdu);
    unsigned GetLength() const { return static_cast<unsigned>(trailer[2] << 8 | trailer[3]); }
    uint32_t GetCrc() const;

    std::vector<uint8_t> padding;
    uint8_t trailer[8] = {};  // UU, CPI, Length, CRC
};

// A packet descriptor's piece of the generated image.
struct CSegment {
    int length = 0;
    const uint8_t* data = nullptr;
};

class CAtmFrame : public CNetworkPacket {
public:
    CAtmFrame();

    std::unique_ptr<CPayload> Clone() const override;
    // The trailer and the cell count follow the new CS-SDU.
    void SetPayload(std::unique_ptr<CPayload> part) override;

    // False when the CS-SDU is too long for the AAL5 Length field: the
    // trailer keeps what it held and the PDU has no cells.
    bool Recompute();
    int GetCellBytes() const { return (CAtmHeader::kSize + 48) * cell_count; }
    int GetPduLength() const { return GetSize() - (GetHeader() ? GetHeader()->GetSize() : 0); }
    CAtmHeader* GetAtmHeader() const { return dynamic_cast<CAtmHeader*>(GetHeader()); }
    CAal5Trailer* GetAal5Trailer() const { return dynamic_cast<CAal5Trailer*>(GetTrailer()); }
    CCsSduInfoField* GetCsSdu() const { return dynamic_cast<CCsSduInfoField*>(GetPayload()); }
    CIpPacket* GetIpPacket() const { return GetCsSdu() ? GetCsSdu()->packet.get() : nullptr; }
    // Appends the cells: one segment each, 52 bytes each, never past room.
    void WriteCells(CSegment* segment, uint8_t*& out, int room, int& written) const;

    // A PDU of a new header and trailer around a default IP packet
    // (VC multiplexing).
    static std::unique_ptr<CAtmFrame> CreateDefault();

    int cell_count = 0;
};
