// The reference packet: its field access against the kernel's own bit
// vector operations, the decoders of the SDRAM and SRAM views, the CRC
// command byte, the FBI's queue layout and the printed command names.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "chip/refs/ref_packet.h"

namespace {

struct Field_value {
    int msb, lsb;
    uint32_t value;
};

// A packet built with Data::insert_field, the kernel's own writer.
Data packet(const std::vector<Field_value>& fields)
{
    Data p(REF_PACKET_BITS);
    for (const Field_value& f : fields)
        EXPECT_EQ(p.insert_field(static_cast<int>(f.value), f.msb, f.lsb), 1);
    return p;
}

// ref_get and ref_set agree with Data's extract_field_uint and
// insert_field on every field width and position a packet can hold.
TEST(RefPacket, FieldAccessAgreesWithTheKernelBitVector)
{
    std::mt19937 rng(99);
    for (int i = 0; i < 3000; ++i) {
        const int lsb = static_cast<int>(rng() % 100);
        const int width = 1 + static_cast<int>(rng() % 32);
        const int msb = std::min(99, lsb + width - 1);
        Data a(REF_PACKET_BITS), b(REF_PACKET_BITS);
        for (int k = 0; k < 4; ++k) {
            const uint32_t w = static_cast<uint32_t>(rng());
            a.raw_words()[k] = b.raw_words()[k] = w;
        }
        a.mask_to_width();
        b.mask_to_width();
        const uint32_t v = static_cast<uint32_t>(rng());
        ref_set(a, Ref_field{msb, lsb}, v);
        b.insert_field(static_cast<int>(v), msb, lsb);
        ASSERT_TRUE(a == b) << msb << ":" << lsb;
        unsigned expected = 0;
        ASSERT_EQ(b.extract_field_uint(msb, lsb, &expected), 1);
        ASSERT_EQ(ref_get(a, Ref_field{msb, lsb}), expected) << msb << ":" << lsb;
    }
}

struct Decode_case {
    const char* what;
    std::vector<Field_value> fields;
    unsigned sdram_addr, sram_addr, cmd, xfer_cnt, chain, sig, target, misc, crc, amba;
};

class Decoders : public testing::TestWithParam<Decode_case> {};

TEST_P(Decoders, SplitTheFields)
{
    const Decode_case& c = GetParam();
    const Data p = packet(c.fields);
    unsigned addr, cmd, cnt, chain, sig, target, misc, extra;
    decode_sdram_ref_packet(p, addr, cmd, cnt, chain, sig, target, misc, extra);
    EXPECT_EQ(addr, c.sdram_addr);
    EXPECT_EQ(cmd, c.cmd);
    EXPECT_EQ(cnt, c.xfer_cnt);
    EXPECT_EQ(chain, c.chain);
    EXPECT_EQ(sig, c.sig);
    EXPECT_EQ(target, c.target);
    EXPECT_EQ(misc, c.misc);
    EXPECT_EQ(extra, c.crc);
    decode_sram_ref_packet(p, addr, cmd, cnt, chain, sig, target, misc, extra);
    EXPECT_EQ(addr, c.sram_addr);
    EXPECT_EQ(cmd, c.cmd);
    EXPECT_EQ(cnt, c.xfer_cnt);
    EXPECT_EQ(target, c.target);
    EXPECT_EQ(misc, c.misc);
    EXPECT_EQ(extra, c.amba);
}

INSTANTIATE_TEST_SUITE_P(
    RefPacket, Decoders,
    testing::Values(
        Decode_case{"empty", {}, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        // Bits 56:55 extend the SDRAM address only.
        Decode_case{
            "high address", {{22, 0, 0x12345}, {56, 55, 3}}, 0x1812345, 0x12345, 0, 0, 0, 0, 0, 0, 0, 0},
        Decode_case{"one transfer", {{25, 23, 1}, {32, 29, 0}}, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
        Decode_case{"sixteen transfers", {{25, 23, 7}, {32, 29, 15}}, 0, 0, 7, 15, 0, 0, 0, 0, 0, 0},
        // fbox 5, ctx 2, transfer register 0x13: 5 << 7 | 2 << 5 | 0x13; the
        // register's top bit is also misc's lowest.
        Decode_case{"target", {{28, 26, 5}, {34, 33, 2}, {43, 39, 0x13}}, 0, 0, 0, 0, 0, 0, 0x2D3, 1, 0, 0},
        Decode_case{"flags", {{35, 35, 1}, {36, 36, 1}, {37, 37, 1}}, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1},
        // misc is bits 54:43: byte mask 0xA5 at 53:46 and the T-FIFO done bit.
        Decode_case{"misc", {{53, 46, 0xA5}, {54, 54, 1}}, 0, 0, 0, 0, 0, 0, 0, 0x800 | 0xA5 << 3, 0, 0},
        Decode_case{
            "crc byte and tag", {{65, 58, 0xC3}, {99, 68, 0xFFFFFFFF}}, 0, 0, 0, 0, 0, 0, 0, 0, 0xC3, 0}));

// The SDRAM fifo fields share bits with the byte mask: each is read back
// from the one misc value the decoder gives.
TEST(RefPacket, MiscSubfieldsOfTheFifoCommands)
{
    const Data p = packet({{50, 43, 0x5B}, {53, 51, 6}, {54, 54, 1}});
    unsigned addr, cmd, cnt, chain, sig, target, misc, crc;
    decode_sdram_ref_packet(p, addr, cmd, cnt, chain, sig, target, misc, crc);
    EXPECT_EQ(misc_fifo_qwd_addr(misc), 0x5Bu);
    EXPECT_EQ(misc_byte_align(misc), 6u);
    EXPECT_EQ(misc_tfifo_done(misc), 1u);
    // Bits 53:46: the alignment over the top five bits of the address.
    EXPECT_EQ(misc_byte_mask(misc), 0xCBu);
}

TEST(RefPacket, TagIndexAllOnesIsNone)
{
    Data p = packet({{99, 68, 0xFFFFFFFF}});
    EXPECT_EQ(ref_tag_index(p), -1);
    ref_set(p, ref::TAG_INDEX, 7);
    EXPECT_EQ(ref_tag_index(p), 7);
}

struct Crc_case {
    const char* what;
    std::vector<Field_value> fields;
    int active_in;  // every other field starts at 5, 1, 1, 6 (cmd, rcv, left, mask)
    int active, cmd, rcv, left, mask;
};

class Crc_commands : public testing::TestWithParam<Crc_case> {};

TEST_P(Crc_commands, FillTheByteAsTheCommandSays)
{
    const Crc_case& c = GetParam();
    const Data p = packet(c.fields);
    int active = c.active_in, cmd = 5, rcv = 1, left = 1, mask = 6;
    const int byte = decode_crc_cmd(p, active, cmd, rcv, left, mask);
    EXPECT_EQ(active, c.active) << c.what;
    EXPECT_EQ(cmd, c.cmd) << c.what;
    EXPECT_EQ(rcv, c.rcv) << c.what;
    EXPECT_EQ(left, c.left) << c.what;
    EXPECT_EQ(mask, c.mask) << c.what;
    EXPECT_EQ(byte, (c.cmd & 7) | (c.rcv & 1) << 3 | (c.left & 1) << 4 | (c.mask & 7) << 5) << c.what;
}

constexpr Field_value CHAINED{35, 35, 1};
constexpr Field_value WRITE{25, 23, 1};
constexpr Field_value READ{25, 23, 0};
constexpr Field_value START{32, 32, 1};

INSTANTIATE_TEST_SUITE_P(
    RefPacket, Crc_commands,
    testing::Values(
        // A write with bit 32 starts a CRC: command 1, or 2 with bit 31.
        Crc_case{"write start", {WRITE, START, {36, 36, 1}, {30, 29, 2}}, 0, 1, 1, 1, 1, 2},
        Crc_case{"write start 31", {WRITE, START, {31, 31, 1}, {30, 29, 1}}, 0, 1, 2, 0, 1, 1},
        // A chained write continues a running CRC.
        Crc_case{"write continue", {WRITE, CHAINED, {38, 38, 1}, {31, 29, 5}}, 1, 1, 4, 1, 1, 5},
        // Without chain_ref the CRC ends before the command is looked at.
        Crc_case{"write unchained", {WRITE, {38, 38, 1}}, 1, 0, 5, 1, 1, 6},
        // A read with bit 32 asks for a CRC of its own data; the running one
        // ends all the same when it is not chained.
        Crc_case{"read own", {READ, START, {29, 29, 1}}, 1, 0, 3, 1, 1, 6},
        Crc_case{"read continue", {READ, CHAINED, {31, 29, 3}}, 1, 1, 4, 0, 0, 3},
        Crc_case{"from rfifo", {{25, 23, 3}, CHAINED, {38, 38, 1}, {53, 51, 7}}, 1, 1, 4, 1, 1, 7},
        Crc_case{"to tfifo", {{25, 23, 2}, CHAINED, {41, 41, 1}, {36, 36, 1}}, 1, 1, 4, 0, 0, 5},
        Crc_case{"to tfifo idle", {{25, 23, 2}, CHAINED}, 0, 0, 5, 1, 1, 6},
        // Codes 4 to 7 write nothing: the previous values come back packed.
        Crc_case{"other code", {{25, 23, 6}, CHAINED, START}, 1, 1, 5, 1, 1, 6}));

TEST(RefPacket, FbiQueueEntryMovesTheCommandFields)
{
    // CSR 0x45, command 4, fbox 3, count 2, ctx 1, sig_done, xfer 0x1C, tag 9.
    const Data cmd = packet({{9, 0, 0x45},
                             {25, 23, 4},
                             {28, 26, 3},
                             {32, 29, 2},
                             {34, 33, 1},
                             {36, 36, 1},
                             {43, 39, 0x1C},
                             {99, 68, 9}});
    Data e(REF_PACKET_BITS);
    fbi_queue_entry_from_command(cmd, e);
    EXPECT_EQ(ref_get(e, ref::Q_ADDR), 0x45u);
    EXPECT_EQ(ref_get(e, ref::Q_CMD), 4u);
    EXPECT_EQ(ref_get(e, ref::Q_FBOX), 3u);
    EXPECT_EQ(ref_get(e, ref::Q_COUNT), 2u);
    EXPECT_EQ(ref_get(e, ref::Q_CTX), 1u);
    EXPECT_EQ(ref_get(e, ref::Q_SIG_DONE), 1u);
    EXPECT_EQ(ref_get(e, ref::Q_XFER), 0x1Cu);
    EXPECT_EQ(ref_get(e, ref::Q_SCRATCH), 0u);
    EXPECT_EQ(ref_tag_index(e), 9);
}

TEST(RefPacket, CommandNamesOfEachUnit)
{
    const struct {
        uint32_t type, cmd;
        const char* name;
    } cases[] = {
        {REF_SDRAM, 0, "READ"},
        {REF_SDRAM, 2, "READ_TO_TFIFO"},
        {REF_SDRAM, 3, "WRITE_FROM_RFIFO"},
        {REF_SDRAM, 4, nullptr},
        {REF_SRAM, 2, "POP"},
        {REF_SRAM, 7, "UNLOCK"},
        {REF_SRAM_CSR, 1, "WRITE"},
        {REF_SCRATCH, 6, "BIT_WR"},
        {REF_FBI, 0, "CSR_RD"},
        {REF_FBI, 2, "FBI_FAST_WR"},
        {REF_FBI, 4, "CSR_WR"},
        {REF_FBI, 6, "R-FIFO"},
        {REF_FBI, 7, "T-FIFO"},
        {REF_FBI, 1, nullptr},
    };
    for (const auto& c : cases) {
        const char* n = ref_cmd_name(c.type, c.cmd);
        if (c.name)
            EXPECT_STREQ(n, c.name) << c.type << "/" << c.cmd;
        else
            EXPECT_EQ(n, nullptr) << c.type << "/" << c.cmd;
    }
    EXPECT_TRUE(ref_type_for_sram(REF_SRAM));
    EXPECT_TRUE(ref_type_for_sram(REF_SRAM_CSR));
    EXPECT_FALSE(ref_type_for_sram(REF_SCRATCH));
}

}  // namespace
