// The PCI transactor stream: masters, transactions, the read-back and the
// binary stream and summary files.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../kernel/kinds_capture.h"
#include "testgen/cg_chip.h"
#include "testgen/rand.h"

namespace {

// Drives the PCI transactor part of a generated chip and checks the outcome both in memory and on
// disk. The fixture builds a freshly seeded chip for each test; the test fills pcit_masters,
// through gen_pcit_masters or by hand, and write_pcit_stream turns them into a binary stream and a
// text summary. The two helpers load the stream and pick words out of it, so that tests can walk
// it by offset. Masters must exist before the write, and settings passed through chars must be in
// place before gen_pcit_masters runs.
std::vector<uint8_t> bytes_of(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Assembles a little-endian word. The top byte is cast before its shift because a promoted int
// cannot hold a byte of 0x80 or more moved up by 24 bits. off + 3 must lie inside the vector.
uint32_t word_at(const std::vector<uint8_t>& b, size_t off)
{
    return b[off] | b[off + 1] << 8 | b[off + 2] << 16 | static_cast<uint32_t>(b[off + 3]) << 24;
}

class CgPcit : public ::testing::Test {
protected:
    // Seeding comes first so that the run distributions and the chip draw the same values in each
    // run. The characteristic path is emptied before the chip is built because the constructor
    // reads that file too, and a path left by another test would change the chip.
    void SetUp() override
    {
        prefix_ = ::testing::TempDir() + "pcit_" + std::to_string(n_++);
        cg_rand().srand(41);
        cg_make_run_dists();
        cg_characteristic_file().clear();
        chip_ = std::make_unique<Cg_chip>(prefix_.c_str(), 1, 4, false, false, 0, false, 3);
        ASSERT_TRUE(chip_->complete);
    }
    void TearDown() override
    {
        cg_characteristic_file().clear();
        std::remove((prefix_ + "_pcit.bin").c_str());
        std::remove((prefix_ + "_pcit.sum").c_str());
        std::remove((prefix_ + ".chr").c_str());
    }
    // The output stream is a temporary that closes at the end of its statement, so the text is on
    // disk before the path is published. The chip already exists at this point; the settings take
    // effect because gen_pcit_masters reads the file.
    void chars(const std::string& text)
    {
        std::ofstream(prefix_ + ".chr") << text;
        cg_characteristic_file() = prefix_ + ".chr";
    }
    static inline int n_ = 0;
    std::string prefix_;
    std::unique_ptr<Cg_chip> chip_;
    Kinds_capture cap_;
};

TEST_F(CgPcit, NoPacketsMeansAnEmptyMasterRecord)
{
    ASSERT_EQ(chip_->gen_pcit_masters(), 1) << cap_.take();
    ASSERT_EQ(chip_->pcit_masters.size(), 1u);
    EXPECT_TRUE(chip_->pcit_masters.front()->transactions.empty());
    ASSERT_EQ(chip_->write_pcit_stream(), 1);
    auto b = bytes_of(prefix_ + "_pcit.bin");
    // 8 bytes of file header plus 16 for the single master record, which is written even without
    // transactions.
    ASSERT_EQ(b.size(), 24u);
    EXPECT_EQ(word_at(b, 0), 0u);
    EXPECT_EQ(word_at(b, 4), 1u);
    EXPECT_EQ(word_at(b, 8), 1u);   // id
    EXPECT_EQ(word_at(b, 16), 0u);  // no transactions
    EXPECT_EQ(word_at(b, 20), 0u);  // no bytes
    EXPECT_TRUE(cap_.saw("pcit transaction summary written to:  "));
}

TEST_F(CgPcit, TransactionsMatchTheSdramModel)
{
    chars("pcit_mast.num_pcit_masters = 3\n"
          "pcit_mast.lw_xfer_size_range = 3:7\n"
          "pcit_mast.num_xfer_packets_range = 20\n"
          "pcit_mast.irdy_dly_range = 0:3\n");
    ASSERT_EQ(chip_->gen_pcit_masters(), 1) << cap_.take();
    ASSERT_EQ(chip_->pcit_masters.size(), 3u);
    EXPECT_EQ(chip_->pcit_masters.front()->id, 3) << "newest first";
    Cg_memory* sd = chip_->memory(Cg_chip::SDRAM);
    for (auto& m : chip_->pcit_masters) {
        ASSERT_EQ(m->regions.size(), 5u);
        // 14 is twice the upper end of lw_xfer_size_range, 7; ReadBackSplitsLongRuns gets 300 from
        // 150 in the same way.
        for (Mem_region* r : m->regions)
            EXPECT_EQ(r->length, 14);
        ASSERT_GE(m->transactions.size(), 20u);
        for (const auto& t : m->transactions) {
            int c = t.index();
            EXPECT_TRUE(c == 2 || c == 3 || c == 6 || c == 8) << c;
            EXPECT_EQ(t.is_write(), c == 3 || c == 8);
            if (c == 2 || c == 3) {
                EXPECT_EQ(t.length, 1u);
            }
            for (uint8_t bm : t.byte_mask)
                EXPECT_NE(bm, 0) << "mask 0 is never drawn";
            for (uint8_t d : t.irdy_delay)
                EXPECT_LE(d, 3);
        }
        // The read-back returns what the model holds at the end.
        for (size_t k = 20; k < m->transactions.size(); ++k) {
            const auto& t = m->transactions[k];
            ASSERT_EQ(t.index(), PCI_MEM_READ_MULT);
            for (uint32_t i = 0; i < t.length; ++i) {
                uint32_t v = 0;
                ASSERT_TRUE(sd->read(t.address + i, 15, &v));
                EXPECT_EQ(t.data[i], v);
            }
        }
    }
    ASSERT_EQ(chip_->write_pcit_stream(), 1);
    // Walk the stream with the layout the transactor reads.
    auto b = bytes_of(prefix_ + "_pcit.bin");
    size_t off = 8;
    for (auto& m : chip_->pcit_masters) {
        EXPECT_EQ(word_at(b, off), static_cast<uint32_t>(m->id));
        uint32_t count = word_at(b, off + 8), total = word_at(b, off + 12);
        EXPECT_EQ(count, m->transactions.size());
        off += 16;
        size_t start = off;
        for (const auto& t : m->transactions) {
            EXPECT_EQ(word_at(b, off), t.command);
            EXPECT_EQ(word_at(b, off + 8), t.length);
            off += 20;
            EXPECT_EQ(word_at(b, off), t.is_write() ? t.write_data[0] : t.data[0]);
            // Per word, a write carries 4 data bytes, a mask byte and a delay byte, a read only
            // data and delay. A write of 3 words takes 20 + 18 = 38 bytes and is padded to 40.
            size_t payload = t.length * (t.is_write() ? 6 : 5);
            off += payload;
            while (off % 4) {
                EXPECT_EQ(b[off], 0);
                ++off;
            }
        }
        EXPECT_EQ(off - start, total);
    }
    EXPECT_EQ(off, b.size());
    std::ifstream sum(prefix_ + "_pcit.sum");
    std::stringstream ss;
    ss << sum.rdbuf();
    std::string s = ss.str();
    // rfind limited to position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(
        s.rfind("\n\tPCIT TRANSACTION SUMMARY\n\nNumber of PCIT masters:  3\n" + std::string(74, '=') + "\n",
                0),
        0u);
    EXPECT_NE(s.find("\n\nSummary data for pcit master #3:\n\n"), std::string::npos);
    EXPECT_NE(s.find("Retry count:                  0\n"), std::string::npos);
    EXPECT_NE(s.find(".lo_half ] = "), std::string::npos);
}

TEST_F(CgPcit, ReadBackSplitsLongRuns)
{
    chars("pcit_mast.lw_xfer_size_range = 150\n");
    ASSERT_EQ(chip_->gen_pcit_masters(), 1) << cap_.take();
    Cg_pcit_master& m = *chip_->pcit_masters.front();
    Mem_region* r = m.regions.front();
    ASSERT_EQ(r->length, 300);
    Cg_memory* sd = chip_->memory(Cg_chip::SDRAM);
    // Each word holds its own index, so a wrong split shows in the data: the third transaction
    // starts at word 270, and its entry 29 must be 299.
    for (int i = 0; i < 300; ++i)
        sd->write(1, r->base + static_cast<uint32_t>(i), static_cast<uint32_t>(i), 255);
    ASSERT_EQ(chip_->pcit_read_back(m), 1);
    ASSERT_EQ(m.transactions.size(), 3u);
    EXPECT_EQ(m.transactions[0].length, 135u);
    EXPECT_EQ(m.transactions[1].length, 135u);
    EXPECT_EQ(m.transactions[2].length, 30u);
    EXPECT_EQ(m.transactions[2].address, r->base + 270);
    EXPECT_EQ(m.transactions[2].data[29], 299u);
}

TEST_F(CgPcit, PaddingOfOddWritesAndReads)
{
    Cg_pcit_master m;
    m.id = 1;
    Cg_pcit_transaction w;
    w.command = 0x80000000u | PCI_MEM_WRITE_INVAL;
    w.length = 3;
    w.write_data = w.data = w.previous_data = {1, 2, 3};
    w.byte_mask = {0xF, 0xF, 0xF};
    w.irdy_delay = {0, 0, 0};
    Cg_pcit_transaction rd;
    rd.command = PCI_MEM_READ_MULT;
    rd.length = 5;
    rd.data = {1, 2, 3, 4, 5};
    rd.irdy_delay = {1, 1, 1, 1, 1};
    m.transactions = {w, rd};
    chip_->pcit_masters.push_back(std::make_unique<Cg_pcit_master>(m));
    ASSERT_EQ(chip_->write_pcit_stream(), 1);
    auto b = bytes_of(prefix_ + "_pcit.bin");
    // 20 + 12 + 3 + 3 + 2 padding; 20 + 20 + 5 + 3 padding.
    EXPECT_EQ(word_at(b, 20), 40u + 48u);
    EXPECT_EQ(b.size(), 24u + 40u + 48u);
    EXPECT_EQ(b[24 + 38], 0);
    EXPECT_EQ(b[24 + 39], 0);
}

TEST_F(CgPcit, UnwritableStreamIsAFailure)
{
    // Only the chip's name changes. prefix_ keeps its value, so TearDown still removes the usual
    // paths.
    chip_->name = "/nonexistent-dir/x";
    EXPECT_EQ(chip_->write_pcit_stream(), 0);
    EXPECT_TRUE(cap_.saw("Could not open, /nonexistent-dir/x_pcit.sum, for output.\n"));
}

}  // namespace
