// AAL5 PDUs: padding and cell counts at the cell boundaries, the CRC, the
// cell headers with and without automatic PTI, cells that reassemble into
// the PDU, the ATM stream's image, and PPP and custom frames.
#include "gui/streams/builders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A PDU whose IP packet is ip_size bytes, with or without LLC/SNAP.
std::unique_ptr<CAtmFrame> Pdu(int ip_size, bool llc_snap)
{
    auto sdu = std::make_unique<CCsSduInfoField>();
    sdu->packet = CIpPacket::CreateDefault();
    sdu->packet->SetSize(ip_size);
    // The pattern repeats only after 256 bytes, so cells that are swapped or shifted do not
    // compare equal by chance.
    for (size_t i = 0; i < sdu->packet->GetDataPayload()->bytes.size(); ++i)
        sdu->packet->GetDataPayload()->bytes[i] = static_cast<uint8_t>(i * 7);
    if (llc_snap) {
        auto h = std::make_unique<CLlcSnapHeader>();
        // AA-AA-03 with OUI 0 and PID 0x0800 is the usual LLC/SNAP encapsulation of IPv4. It takes
        // 3 + 3 + 2 = 8 bytes, which is the 8 added to the lengths in the tests below.
        h->SetLlc(0xAAAA03);
        h->SetOui(0);
        h->SetPid(0x0800);
        sdu->SetLlcSnapHeader(std::move(h));
    }
    auto frame = std::make_unique<CAtmFrame>();
    // The header and the packet size are set before this, and the tests read length, padding and
    // cell count straight from the returned frame.
    frame->SetPayload(std::move(sdu));
    return frame;
}

// The cells of one PDU as the stream generates them.
std::vector<Bytes> Cells(const CAtmFrame& frame)
{
    // Sized from cell_count, with one segment per cell, so the frame's counts must be up to date
    // before this is called.
    std::vector<CSegment> segments(static_cast<size_t>(frame.cell_count));
    Bytes image(static_cast<size_t>(frame.GetCellBytes()));
    uint8_t* out = image.data();
    int written = 0;
    frame.WriteCells(segments.data(), out, static_cast<int>(image.size()), written);
    EXPECT_EQ(written, frame.GetCellBytes());
    std::vector<Bytes> cells;
    // The segments only point at their bytes and image ends with this function, so the cells are
    // returned as copies.
    for (const CSegment& s : segments)
        cells.emplace_back(s.data, s.data + s.length);
    return cells;
}

TEST(Crc32, TheAal5CheckValue)
{
    const char* text = "123456789";
    // UpdateCrc32 is the bare step: the caller supplies the all-ones start value and inverts the
    // result.
    uint32_t crc = ~UpdateCrc32(Crc32Table(), 0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(text), 9);
    EXPECT_EQ(crc, 0xFC891918u);
    // With no bytes the running value comes back unchanged, so a CRC can be carried over empty
    // pieces.
    EXPECT_EQ(UpdateCrc32(Crc32Table(), 0x1234, nullptr, 0), 0x1234u);
    // The Ethernet CRC uses the same polynomial but takes the bits in reflected order, so the same
    // text gives a different value. EthernetCrc32 does the start value and the inversion itself.
    EXPECT_EQ(EthernetCrc32(reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
}

TEST(Aal5, PaddingAndCellsAtTheBoundaries)
{
    struct Case {
        int ip_size;
        bool llc;
        int length, pad, cells;
    };
    // The padding brings length + 8 trailer bytes up to a multiple of 48. For 41 that is 49, so 96
    // - 49 = 47; for 72 it is 80, so 16; for 20 it is 28, so 20.
    const Case cases[] = {
        {40, false, 40, 0, 1},   // 40 + 8 fills one cell exactly
        {41, false, 41, 47, 2},  // one byte more needs a whole cell of padding
        {64, true, 72, 16, 2},   // LLC/SNAP counts in the Length field
        {20, false, 20, 20, 1},
    };
    for (const Case& c : cases) {
        auto frame = Pdu(c.ip_size, c.llc);
        const CAal5Trailer& t = *frame->GetAal5Trailer();
        EXPECT_EQ(static_cast<int>(t.GetLength()), c.length) << c.ip_size;
        EXPECT_EQ(t.padding, Bytes(static_cast<size_t>(c.pad), 0x6A)) << c.ip_size;
        EXPECT_EQ(frame->cell_count, c.cells) << c.ip_size;
        EXPECT_EQ(frame->GetPduLength(), 48 * c.cells) << c.ip_size;
        // A cell takes 52 bytes here, a 4-byte header and 48 of payload; the header checksum byte
        // is not part of the image.
        EXPECT_EQ(frame->GetCellBytes(), 52 * c.cells) << c.ip_size;
    }
}

TEST(Aal5, TheCrcCoversSduPaddingUuCpiAndLength)
{
    auto frame = Pdu(41, true);
    CAal5Trailer& t = *frame->GetAal5Trailer();
    t.trailer[0] = 0x5A;  // UU and CPI stay as they are and are covered
    t.trailer[1] = 0x01;
    ASSERT_TRUE(frame->Recompute());
    Bytes pdu = frame->GetPayload()->Bytes();
    pdu.insert(pdu.end(), t.padding.begin(), t.padding.end());
    // Only the first four trailer bytes, UU, CPI and the two of Length, go in. The last four hold
    // the CRC itself.
    pdu.insert(pdu.end(), t.trailer, t.trailer + 4);
    uint32_t want = ~UpdateCrc32(Crc32Table(), 0xFFFFFFFFu, pdu.data(), static_cast<int>(pdu.size()));
    EXPECT_EQ(t.GetCrc(), want);
    EXPECT_EQ(t.trailer[0], 0x5A);
    // Recomputing an unchanged frame must give the same trailer, which would fail if the old CRC
    // or old padding leaked into the new result.
    const Bytes once(t.trailer, t.trailer + 8);
    ASSERT_TRUE(frame->Recompute());
    EXPECT_EQ(Bytes(t.trailer, t.trailer + 8), once);
}

TEST(Aal5, CellsReassembleIntoThePduAndMarkItsEnd)
{
    // 100 + 8 + 8 = 116 bytes, padded to 144, which makes three cells.
    auto frame = Pdu(100, true);
    frame->GetAtmHeader()->SetVpi(0x12);
    frame->GetAtmHeader()->SetVci(0x3456);
    std::vector<Bytes> cells = Cells(*frame);
    ASSERT_EQ(cells.size(), 3u);
    Bytes pdu;
    for (size_t k = 0; k < cells.size(); ++k) {
        ASSERT_EQ(cells[k].size(), 52u);
        // Automatic PTI sets PT to 1 in the last cell only. PT sits just above the CLP bit, so the
        // fourth header byte is 0x60 in the first two cells and 0x62 in the last.
        const uint8_t pt = k + 1 == cells.size() ? 1 : 0;
        EXPECT_EQ(Bytes(cells[k].begin(), cells[k].begin() + 4),
                  (Bytes{0x01, 0x23, 0x45, uint8_t(0x60 | pt << 1)}));
        pdu.insert(pdu.end(), cells[k].begin() + 4, cells[k].end());
    }
    Bytes want = frame->GetPayload()->Bytes();
    // The trailer's size includes the padding: 28 + 8 = 36 bytes here.
    Bytes tail(static_cast<size_t>(frame->GetTrailer()->GetSize()));
    int n = 0;
    frame->GetTrailer()->WriteBytes(tail.data(), static_cast<int>(tail.size()), n);
    want.insert(want.end(), tail.begin(), tail.end());
    EXPECT_EQ(pdu, want);
    EXPECT_EQ(frame->GetAtmHeader()->FormatVpi(), "12");
    EXPECT_EQ(frame->GetAtmHeader()->FormatVci(), "3456");

    // Without automatic PTI every cell carries the stored header.
    frame->GetAtmHeader()->auto_pti = false;
    frame->GetAtmHeader()->bytes[3] |= 0x05;  // PT 2, CLP 1
    for (const Bytes& cell : Cells(*frame))
        EXPECT_EQ(cell[3], 0x65);

    // A clone makes the same cells.
    std::unique_ptr<CPayload> copy = frame->Clone();
    // The comparison comes after the header edits, so the clone has to carry the changed header
    // and the automatic PTI setting too.
    EXPECT_EQ(Cells(static_cast<CAtmFrame&>(*copy)), Cells(*frame));
}

TEST(Aal5, ACsSduTooLongForTheLengthFieldIsRefused)
{
    // With the 8 LLC/SNAP bytes this is 65535, the largest value the 16-bit Length field can hold.
    // The resize below makes it 65543, which would wrap to 7.
    auto frame = Pdu(65535 - 8, true);
    EXPECT_EQ(frame->GetAal5Trailer()->GetLength(), 65535u);
    frame->GetIpPacket()->SetSize(65535);
    EXPECT_FALSE(frame->Recompute());
    EXPECT_EQ(frame->GetAal5Trailer()->GetLength(), 65535u);  // not cut to 7
    EXPECT_EQ(frame->cell_count, 0);
    CAtmStream stream;
    // AddPacket takes a CPayload pointer by reference, so the frame first has to move into a
    // variable of that type.
    std::unique_ptr<CPayload> p = std::move(frame);
    EXPECT_FALSE(stream.AddPacket(p));
}

TEST(AtmStream, TheImageHoldsEveryCellAndOneSegmentPerCell)
{
    CAtmStream stream;
    std::unique_ptr<CPayload> two = Pdu(41, false), one = Pdu(40, false);
    // Taken before AddPacket moves the PDU into the stream. It stays usable for the edit below
    // because the stream keeps the object alive.
    const CPayload* first = two.get();
    ASSERT_TRUE(stream.AddPacket(two));
    ASSERT_TRUE(stream.AddPacket(one));
    std::unique_ptr<CPayload> ip = CIpPacket::CreateDefault();
    EXPECT_FALSE(stream.AddPacket(ip));  // only PDUs
    // A refused packet stays with the caller.
    EXPECT_NE(ip, nullptr);
    stream.Generate();
    // Two cells and one cell of 52 bytes make 156, so the second PDU begins at 2 * 52 = 104.
    ASSERT_EQ(stream.GetImage().size(), 156u);
    const auto& d = stream.GetDescriptors();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].segment_count, 2);
    EXPECT_EQ(d[1].segment_count, 1);
    EXPECT_EQ(d[1].segments[0].data, stream.GetImage().data() + 104);
    for (const auto& desc : d)
        for (const CSegment& s : desc.segments)
            EXPECT_EQ(s.length, 52);

    // A PDU edited in place is generated whole.
    auto* edited = const_cast<CAtmFrame*>(static_cast<const CAtmFrame*>(first));
    edited->GetIpPacket()->SetSize(200);
    stream.FreeGenerated();
    stream.Generate();
    // 200 + 8 = 208 bytes are padded to 240, five cells, and the untouched second PDU adds the
    // sixth. The test calls no Recompute of its own after the resize.
    EXPECT_EQ(stream.GetDescriptors()[0].segment_count, 5);
    EXPECT_EQ(stream.GetImage().size(), 52u * 6);
}

TEST(Ppp, ProtocolFieldWidths)
{
    CPppHeader h;
    // Filled with 0xEE so that the zeros expected below must have been written.
    uint8_t field[2] = {0xEE, 0xEE};
    int n = 0;
    h.WriteBytes(field, 2, n);
    EXPECT_EQ(Bytes(field, field + n), (Bytes{0x00, 0x00}));
    h.SetProtocol(0x0021);
    EXPECT_EQ(h.FormatProtocol(), "0021");
    h.is_16_bit = false;
    h.SetProtocol(0x1234);
    // In 8-bit mode only the low byte is kept. Widening again afterwards gives 0x0034, as the high
    // byte is gone.
    EXPECT_EQ(h.protocol, 0x34);
    EXPECT_EQ(h.FormatProtocol(), "34");
    h.is_16_bit = true;
    EXPECT_EQ(h.protocol, 0x0034);

    auto frame = CPppFrame::CreateDefault();
    frame->GetPppHeader()->SetProtocol(0x21);
    EXPECT_EQ(frame->GetSize(), 42);
    EXPECT_EQ(frame->Bytes()[1], 0x21);
    frame->GetPppHeader()->is_16_bit = false;
    EXPECT_EQ(frame->GetSize(), 41);
    EXPECT_EQ(frame->Bytes()[0], 0x21);
    // 0x45 is the first byte of an IPv4 header without options, so the packet follows directly
    // after the one-byte protocol field.
    EXPECT_EQ(frame->Bytes()[1], 0x45);
}

TEST(Custom, AHeaderOfItsOwnSizeInFrontOfTheFrame)
{
    CCustomHeader h;
    h.SetSize(3);
    EXPECT_EQ(h.bytes, Bytes(3, 0));
    h.bytes = {1, 2, 3};
    // Setting the size it already has must keep the contents, not zero them again.
    h.SetSize(3);
    EXPECT_EQ(h.bytes, (Bytes{1, 2, 3}));
    CCustomFrame frame;
    frame.SetHeader(h.Clone());
    frame.SetPayload(CEthernetFrame::CreateDefaultIp());
    // The size given to the outer frame is passed inwards: 64 - 3 = 61 for the Ethernet frame, and
    // 61 - 14 of header - 4 of FCS = 43 for the IP packet.
    frame.SetSize(64);
    EXPECT_EQ(frame.GetEthernetFrame()->GetSize(), 61);
    EXPECT_EQ(frame.GetIpPacket()->GetSize(), 43);
    Bytes bytes = frame.Bytes();
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 3), (Bytes{1, 2, 3}));
}

}  // namespace

namespace {

TEST(AtmHeader, EachFieldKeepsItsOwnBits)
{
    CAtmHeader h;
    // Each value is too wide for its field, so a setter that did not mask would spill into its
    // neighbour. For example 0x12345 keeps 0x2345 in the 16-bit VCI, and 9 keeps 1 in the 3-bit
    // PT.
    h.SetGfc(0x1F);
    h.SetVpi(0x1FF);
    h.SetVci(0x12345);
    h.SetPt(9);
    h.SetClp(3);
    EXPECT_EQ(h.GetGfc(), 0xFu);
    EXPECT_EQ(h.GetVpi(), 0xFFu);
    EXPECT_EQ(h.GetVci(), 0x2345u);
    EXPECT_EQ(h.GetPt(), 1u);
    EXPECT_EQ(h.GetClp(), 1u);
    EXPECT_EQ(Bytes(h.bytes, h.bytes + 4), (Bytes{0xFF, 0xF2, 0x34, 0x53}));
    // The last byte shares the low four VCI bits with PT and CLP, so clearing those two must take
    // 0x53 to 0x50 and leave the VCI alone.
    h.SetPt(0);
    h.SetClp(0);
    EXPECT_EQ(h.GetVci(), 0x2345u);
    EXPECT_EQ(h.bytes[3], 0x50);
}

}  // namespace
