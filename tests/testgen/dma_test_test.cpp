// The fixed DMA test: descriptor chains, the microcode and the meta data.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "../kernel/kinds_capture.h"
#include "kernel/messages.h"
#include "testgen/dma_test.h"
#include "testgen/rand.h"

namespace {

// Seeds the shared random generator, builds the DMA test and checks the result at three levels:
// the descriptors and data in memory, the microcode and meta text made from them, and the files
// written to disk. The seed must be set before build() or write_files(), because the contents are
// drawn from that generator. In word 0 of a descriptor the low 24 bits hold the byte count, and
// the two masks here mark a write and the end of a chain. A last test covers the register bank
// names.
constexpr uint32_t WRITE_BIT = 1u << 30, END_BIT = 1u << 31;

// Replays the 16 descriptors of 40 seeds in order, tracking how far the writes and the reads have
// got, and checks each descriptor against that state.
TEST(DmaTest, ChainsKeepTheirInvariants)
{
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        cg_rand().srand(seed);
        Fbox_dma_test t;
        t.build();
        ASSERT_EQ(t.count, 16);
        // The first step can read nothing: it is always a write.
        EXPECT_TRUE(t.descriptors[0].word[0] & WRITE_BIT) << seed;
        // Both streams are contiguous: a descriptor must start where the previous one of its
        // direction ended.
        uint32_t read_end = 0, write_end = 0;
        for (int k = 0; k < 16; ++k) {
            const auto& d = t.descriptors[static_cast<size_t>(k)];
            uint32_t bytes = d.word[0] & 0xFFFFFF;
            // Word 1 holds the PCI address, so taking off the base gives an offset that both
            // directions share. Word 2 adds the same offset to a separate base for each direction.
            uint32_t off = d.word[1] - t.pci_offset;
            EXPECT_GT(bytes, 0u);
            EXPECT_LE((d.word[0] >> 24) & 0x3F, 2u);
            if (d.word[0] & WRITE_BIT) {
                EXPECT_EQ(off, write_end);
                EXPECT_EQ(d.word[2], t.write_data_base + off);
                write_end = off + bytes;
            } else {
                EXPECT_EQ(off, read_end);
                EXPECT_EQ(d.word[2], t.read_data_base + off);
                read_end = off + bytes;
                EXPECT_LE(read_end, write_end) << "no read beyond what was written";
            }
            // Four 32-bit words make a descriptor 16 bytes long, so this is the byte offset just
            // after the current one: 16 for k = 0, 128 for k = 7.
            EXPECT_EQ(d.word[3], static_cast<uint32_t>(k + 1) * 16);
            // The 16 descriptors form two chains of eight. Each ends with a read that catches up
            // with the writes, at a multiple of 64 bytes.
            bool chain_end = k == 7 || k == 15;
            EXPECT_EQ(static_cast<bool>(d.word[0] & END_BIT), chain_end);
            if (chain_end) {
                EXPECT_FALSE(d.word[0] & WRITE_BIT);
                EXPECT_EQ(read_end, write_end);
                EXPECT_EQ(write_end % 64, 0u);
            }
        }
        EXPECT_EQ(t.data_length, write_end);
        EXPECT_EQ(t.write_data_base, 4096u);
        // The written data starts at 4096 and the read data at 8192, so a longer run would make
        // the two areas overlap.
        ASSERT_LE(t.data_length, 4096u);
        EXPECT_EQ(t.read_data_base, 8192u);
        EXPECT_EQ(t.data.size(), t.data_length / 4);
    }
}

// Checks the generated text at chosen places, with numbers worked out from the fields of the same
// build.
TEST(DmaTest, MicrocodeShapeAndMeta)
{
    cg_rand().srand(9);
    Fbox_dma_test t;
    t.build();
    std::string uc = t.uc_text();
    // These numbers return in the meta text: the DMA uwords as .6 and .14, and the last uword as
    // .27, one below the count.
    EXPECT_EQ(t.uword_count, 28);
    EXPECT_EQ(t.first_dma_uword, 6);
    EXPECT_EQ(t.second_dma_uword, 14);
    EXPECT_EQ(uc.rfind("//DMA Summary:\n//  Addresses are byte addresses in hex.\n", 0), 0u);
    EXPECT_NE(uc.find("//  Write Data Start Addr: 00001000 (00001000)\n"), std::string::npos);
    EXPECT_NE(
        uc.find(
            "\tbr=ctx[1,ctx_1_entry#]\n\tbr=ctx[2,ctx_2_entry#]\n\tbr=ctx[3,ctx_3_entry#]\nctx_0_entry#:\n\n"
            "\timmed_w0[addr_base,0x0000]\n\timmed_w1[addr_base,0x0000]\n//  Descriptor   0=0x00, addr 00000000 (00000000), QWD: 00000000 (00000000)  WRITE\n"),
        std::string::npos);
    EXPECT_NE(uc.find("ctx_1_entry#:\n\n\timmed_w0[addr_base,0x0008]\n"), std::string::npos);
    EXPECT_NE(uc.find("thread_3_passed_loop#:\n\tctx_arb[voluntary]\n\tnop\n\tnop\nthread_3_passed#:\n"
                      "\tbr[ thread_3_passed_loop# ]\n\nerror#:\ntest_failed#:\nbr[ error# ]\n"),
              std::string::npos);
    std::string meta = t.meta_text();
    EXPECT_EQ(meta.rfind("1\t(sdram initialization)\n", 0), 0u);
    EXPECT_NE(meta.find(sim_format("00000000 %08X\n", t.descriptors[0].word[0])), std::string::npos);
    // The address counts 32-bit words: byte address 4096 / 4 = 0x400.
    EXPECT_NE(meta.find(sim_format("00000400 %08X\n", t.data[0])), std::string::npos);
    EXPECT_NE(
        meta.find("FFFFFFFF FFFFFFFF\t(end initialization data for sdram)\n#\t(end array initialization)\n"
                  "1\t(sdram write_history addition)\n" +
                  sim_format("%d\n00000400\n", -static_cast<int>(t.data_length / 8))),
        std::string::npos);
    EXPECT_NE(
        meta.find(sim_format(".6 00000000\n00000000 00000000 00000000 00000000 %08X\n", t.first_length / 32)),
        std::string::npos);
    // The low part is the second chain's length in 32-byte blocks, and from bit 8 up stands where
    // its meta data starts, at nine words per block. With a first length of 64 and a total of 192
    // bytes this is 4 | 18 << 8 = 0x1204.
    uint32_t r2 = ((t.data_length - t.first_length) / 32) | ((t.first_length / 32) * 9) << 8;
    EXPECT_NE(meta.find(sim_format(".14 00000000\n00000000 00000000 00000000 00000000 %08X\n", r2)),
              std::string::npos);
    EXPECT_NE(meta.find(".27 00000000\n"), std::string::npos);
    EXPECT_EQ(meta.find(".28 "), std::string::npos);
    // Each 32-byte block takes nine words, one leading word and eight of data. For the read base
    // 8192 the first leading word is 0x80000 | 0x18 = 0x80018.
    EXPECT_NE(meta.find(sim_format("#%d\t(number of words in meta data array)\n%08X\n%08X\n",
                                   static_cast<int>(t.data_length / 32 * 9), ((8192u << 6) & ~0xFFu) | 0x18,
                                   t.data[0])),
              std::string::npos);
}

TEST(DmaTest, SameSeedSameFiles)
{
    std::string dir = ::testing::TempDir();
    // A file that cannot be opened reads as empty text, which is why the test also checks that the
    // microcode is not empty.
    auto read = [&](const char* n) {
        std::ifstream in(dir + n);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    Kinds_capture cap;
    cg_rand().srand(1234);
    ASSERT_EQ(Fbox_dma_test().write_files(dir), 1);
    std::string uc = read("fbox_dma.uc"), meta = read("fbox_dma.meta");
    // The first run advanced the generator, so it is seeded again to repeat the same draws.
    cg_rand().srand(1234);
    ASSERT_EQ(Fbox_dma_test().write_files(dir), 1);
    EXPECT_EQ(read("fbox_dma.uc"), uc);
    EXPECT_EQ(read("fbox_dma.meta"), meta);
    EXPECT_FALSE(uc.empty());
    EXPECT_EQ(Fbox_dma_test().write_files("/nonexistent-dir/"), 0);
    EXPECT_TRUE(cap.take().ends_with("Can't open 'fbox_dma.uc'\n"));
}

// Numbers 4 and 10 have no bank: the call reports that and still returns a printable placeholder
// instead of null.
TEST(DmaTest, RegBankNames)
{
    Kinds_capture cap;
    EXPECT_STREQ(reg_bank(1), "SDRAM MEMORY");
    EXPECT_STREQ(reg_bank(9), "GPR_B_BANK");
    for (int bad : {4, 10}) {
        EXPECT_STREQ(reg_bank(bad), "**SHOULD NOT GET HERE**");
        EXPECT_TRUE(cap.take().ends_with("Should not get here in reg_bank.\n"));
    }
}

}  // namespace
