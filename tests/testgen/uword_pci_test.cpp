// The bus master's stream: the request records of its SRAM, SDRAM and PCI
// references, the PCI reference kind and the kinds the stream draws.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../kernel/kinds_capture.h"
#include "cg_fbox_fixture.h"
#include "file_text.h"
#include "kernel/messages.h"
#include "testgen/cg_chip.h"
#include "testgen/keywords.h"
#include "testgen/model/cg_mem_ref.h"
#include "testgen/model/cg_memory.h"
#include "testgen/model/registers.h"
#include "testgen/rand.h"
#include "testgen/uword/cg_uword.h"
#include "testgen/uword/uword_alu.h"
#include "testgen/uword/uword_chars.h"
#include "testgen/uword/uword_pci.h"
#include "testgen/uword/uword_ref.h"

namespace {

using Chars = Uword_gen_chars;

class BusMaster : public ::testing::Test {
protected:
    void SetUp() override
    {
        cg_rand().srand(11);
        cg_make_run_dists();
        cg_characteristic_file().clear();
        // One engine, the bus master and its PCI references.
        chip_ = std::make_unique<Cg_chip>("t", 1, 4, true, true, 0, false, 2);
        ASSERT_TRUE(chip_->complete) << cap_.take();
        fb_ = chip_->amba_fbox;
        ASSERT_NE(fb_, nullptr);
        fb_->in_prologue = false;
        fb_->cur_threads = Ctx(0);
        start_ = Cg_uword_nop::gen_uword(fb_, nullptr);
    }
    Chars& chars(int kind) { return *fb_->kind_chars[kind]; }
    void only(int kind, Chars::Key k, int index)
    {
        Distribution& d = *chars(kind).dist[k];
        d.limit_to({index});
        d.assign_weight(index, 1);
    }
    void delay(int kind, int lo, int hi)
    {
        chars(kind).dist[Chars::AMBA_ISSUE_DELAY_MIN]->assign_weight(0, lo);
        chars(kind).dist[Chars::AMBA_ISSUE_DELAY_MAX]->assign_weight(0, hi);
    }
    // The record line a uword writes into the meta file.
    std::string record_of(Cg_uword* u)
    {
        return printed_through(fb_->meta_file, [u] { u->print_amba_request(); });
    }
    std::string source_of(Cg_uword* u)
    {
        return printed_through(fb_->out.file, [u] { u->print_source(); });
    }
    Cg_uword_pci* pci(int command)
    {
        only(K_PCI, Chars::REF_CMD_TYPE, command);
        for (int i = 0; i < 40; ++i)
            if (Cg_uword* u = Cg_uword_pci::gen_uword(fb_, fb_->last_uword))
                return static_cast<Cg_uword_pci*>(u);
        return nullptr;
    }

    Kinds_capture cap_;
    std::unique_ptr<Cg_chip> chip_;
    Cg_fbox* fb_ = nullptr;
    Cg_uword* start_ = nullptr;
};

TEST_F(BusMaster, SdramWriteRecord)
{
    delay(K_SDRAM, 5, 5);
    auto* u = new Cg_uword_sdram(fb_, start_);
    u->command = CMD_WRITE;
    u->count = 2;
    u->byte_mask = 0x3C;
    u->alu_out = 0x12345;
    u->second_half = true;
    u->written_data = {0xAAAA0001, 0xBBBB0002};
    EXPECT_EQ(record_of(u), ".0053C442 80012345 00000000   AAAA0001 BBBB0002 \n");
    // A read carries no data; the prefetch flag is bit 28.
    u->command = CMD_READ;
    u->count = 3;
    u->byte_mask = 255;
    u->second_half = false;
    u->amba_prefetch = true;
    u->cmp_records = 0x201;
    EXPECT_EQ(record_of(u), ".105FF460 00012345 00000201   \n");
    delete u;
}

TEST_F(BusMaster, SramRecordsNameFlashAndMacByTargetBits)
{
    delay(K_SRAM, 3, 3);
    struct Case {
        int command, count;
        uint32_t address;
        const char* line;
    } cases[] = {
        {CMD_READ, 4, 0x00012345, ".00300080 00012345 00000000   \n"},
        {CMD_WRITE, 1, 0x00212345, ".00300222 00012345 00000000   0000C0DE \n"},    // flash
        {CMD_BIT_SET, 1, 0x00712345, ".00300629 00012345 00000000   0000C0DE \n"},  // mac
        {CMD_READ, 2, 0x00312345, ".00300240 00112345 00000000   \n"},              // bit 21 only
    };
    for (const Case& c : cases) {
        auto* u = new Cg_uword_sram(fb_, start_);
        u->command = c.command;
        u->count = c.count;
        u->alu_out = c.address;
        u->written_data = {0xC0DE};
        EXPECT_EQ(record_of(u), c.line) << std::hex << c.address;
        delete u;
    }
    // A push names its list where the count goes, and carries no data word.
    auto* u = new Cg_uword_sram(fb_, start_);
    u->command = CMD_PUSH;
    u->pushpop_queue = 1;
    u->count = 1;
    u->alu_out = 0x400;
    EXPECT_EQ(record_of(u), ".00300027 00000400 00000000   \n");
    delete u;
}

TEST_F(BusMaster, PciRecordCarriesTheSlaveBehaviour)
{
    delay(K_PCI, 7, 7);
    auto* u = new Cg_uword_pci(fb_, start_);
    u->command = CMD_WRITE_IO;
    u->count = 3;
    u->byte_mask = 0x33;
    u->alu_out = 0x1805;  // only the slave word index goes out
    u->spec_behavior = 2;
    u->trdy_delay = 4;
    u->written_data = {1, 2, 3};
    EXPECT_EQ(record_of(u), ".00733875 04020005 00000000   00000001 00000002 00000003 \n");
    u->command = CMD_READ;
    EXPECT_EQ(record_of(u), ".00733860 04020005 00000000   \n");
    delete u;
}

TEST_F(BusMaster, IssueDelay)
{
    // Both bounds 0: no delay, but the first request of a file waits one cycle.
    delay(K_SDRAM, 0, 0);
    auto* u = new Cg_uword_sdram(fb_, start_);
    fb_->printing = true;
    EXPECT_EQ(amba_issue_delay(u), 1u);
    EXPECT_FALSE(fb_->printing);
    EXPECT_EQ(amba_issue_delay(u), 0u);
    // The bounds in either order.
    delay(K_SDRAM, 9, 4);
    for (int i = 0; i < 50; ++i) {
        const uint32_t d = amba_issue_delay(u);
        EXPECT_GE(d, 4u);
        EXPECT_LE(d, 9u);
    }
    delete u;
}

TEST_F(BusMaster, OnlyTheBusMasterDrawsPciAndOnlyItsKinds)
{
    EXPECT_EQ(chip_->fboxes[0]->kind_dist->weight(K_PCI), 0);
    EXPECT_GT(fb_->kind_dist->weight(K_PCI), 0);
    for (int k = 0; k < fb_->kind_dist->size(); ++k) {
        const bool allowed = k == K_ALU || k == K_ALU_SHF || k == K_LD_FIELD || k == K_IMMED || k == K_SRAM ||
                             k == K_SDRAM || k == K_PCI;
        if (!allowed) {
            EXPECT_EQ(fb_->kind_dist->weight(k), 0) << uword_kind_names[k];
        }
    }
    // Without PCI over the bus master, no stream has the kind.
    cg_rand().srand(11);
    cg_make_run_dists();
    Cg_chip plain("u", 1, 4, true, false, 0, false, 2);
    ASSERT_TRUE(plain.complete);
    EXPECT_EQ(plain.amba_fbox->kind_dist->weight(K_PCI), 0);
}

TEST_F(BusMaster, PciReadsAndWritesAddressTheirSpace)
{
    Cg_memory* slaves = chip_->memory(Cg_chip::PCI_SLAVES);
    ASSERT_NE(slaves, nullptr);
    // Only behaviours that end the reference are drawn.
    for (int b = 0; b < chars(K_PCI).dist[Chars::SPEC_BEHAVIOR]->size(); ++b) {
        EXPECT_EQ(chars(K_PCI).dist[Chars::SPEC_BEHAVIOR]->weight(b) > 0, b <= 3) << b;
    }
    // What they do has its own test below.
    only(K_PCI, Chars::SPEC_BEHAVIOR, 0);
    for (int command : {CMD_WRITE, CMD_WRITE_IO, CMD_READ, CMD_READ_IO}) {
        Cg_uword_pci* u = pci(command);
        ASSERT_NE(u, nullptr) << cap_.take();
        const bool io = command == CMD_WRITE_IO || command == CMD_READ_IO;
        // I/O space is the slave word index's bit 11.
        EXPECT_EQ((u->alu_out & 0x800) != 0, io) << std::hex << u->alu_out;
        EXPECT_EQ(u->byte_mask >> 4, u->byte_mask & 15);
        EXPECT_EQ(u->held_regs, 0);  // the bus master holds no registers
        const bool write = command == CMD_WRITE || command == CMD_WRITE_IO;
        EXPECT_EQ(u->swap, write ? SIG_DONE : CTX_SWAP);
        ASSERT_NE(u->mem_ref, nullptr);
        for (int i = 0; i < u->count; ++i) {
            uint32_t v = 0;
            ASSERT_TRUE(slaves->read(u->alu_out + static_cast<uint32_t>(i), 15, &v));
            if (write) {
                // Only the lanes of the mask are written.
                uint32_t lanes = 0;
                for (int b = 0; b < 4; ++b)
                    if (u->byte_mask & (1 << b))
                        lanes |= 0xFFu << (8 * b);
                ASSERT_EQ(u->written_data.size(), static_cast<size_t>(u->count));
                EXPECT_EQ(v & lanes, u->written_data[static_cast<size_t>(i)] & lanes) << i;
                EXPECT_EQ(v, u->mem_ref->mem_after[static_cast<size_t>(i)]) << i;
            } else {
                // A read brings its lanes down from the lowest one.
                ASSERT_TRUE(slaves->read(u->alu_out + static_cast<uint32_t>(i), u->byte_mask & 15, &v));
                EXPECT_EQ(v, u->mem_ref->reg_results[static_cast<size_t>(i)]) << i;
            }
        }
        const std::string src = source_of(u);
        EXPECT_NE(src.find(sim_format("\t;Byte mask = 0x%X, trdy_delay = %d, spec_beh = %s\n", u->byte_mask,
                                      u->trdy_delay, pci_behavior_names[u->spec_behavior])),
                  std::string::npos)
            << src;
        EXPECT_NE(src.find(sim_format("\tpci[ %s, ", ref_cmd_type_names[command])), std::string::npos) << src;
        EXPECT_NE(src.find(sim_format(", %d ], Byte mask = %X\n", u->count, u->byte_mask)), std::string::npos)
            << src;
    }
}

TEST_F(BusMaster, DiscardedPciUwordsRestoreTheSlavesAndSamples)
{
    Cg_memory* slaves = chip_->memory(Cg_chip::PCI_SLAVES);
    uint32_t before[8];
    for (uint32_t i = 0; i < 8; ++i)
        slaves->read(0x800 + i, 15, &before[i]);
    Chars& c = chars(K_PCI);
    const int trdy = c.dist[Chars::TRDY_DELAY]->total_samples();
    const int beh = c.dist[Chars::SPEC_BEHAVIOR]->total_samples();
    Cg_uword_pci* u = pci(CMD_WRITE_IO);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(c.dist[Chars::TRDY_DELAY]->total_samples(), trdy + 1);
    delete u;
    EXPECT_EQ(c.dist[Chars::TRDY_DELAY]->total_samples(), trdy);
    EXPECT_EQ(c.dist[Chars::SPEC_BEHAVIOR]->total_samples(), beh);
    for (uint32_t i = 0; i < 8; ++i) {
        uint32_t v = 0;
        slaves->read(0x800 + i, 15, &v);
        EXPECT_EQ(v, before[i]) << i;
    }
}

TEST_F(BusMaster, ReadsWaitAndWritesSignal)
{
    only(K_SDRAM, Chars::REF_CMD_TYPE, CMD_WRITE);
    chars(K_SDRAM).dist[Chars::SDRAM_RMW_PROB]->assign_weight(0, 0);
    Cg_uword* w = nullptr;
    for (int i = 0; i < 40 && !w; ++i)
        w = Cg_uword_sdram::gen_uword(fb_, fb_->last_uword);
    ASSERT_NE(w, nullptr) << cap_.take();
    auto* sw = static_cast<Cg_uword_sdram*>(w);
    EXPECT_EQ(sw->swap, SIG_DONE);
    EXPECT_FALSE(sw->second_half && sw->count % 2) << "odd count from the odd half";
    EXPECT_EQ(fb_->pending_refs.size(), 1u);
    only(K_SDRAM, Chars::REF_CMD_TYPE, CMD_READ);
    Cg_uword* r = nullptr;
    for (int i = 0; i < 40 && !r; ++i)
        r = Cg_uword_sdram::gen_uword(fb_, fb_->last_uword);
    ASSERT_NE(r, nullptr) << cap_.take();
    EXPECT_EQ(static_cast<Cg_uword_sdram*>(r)->swap, CTX_SWAP);
    EXPECT_EQ(static_cast<Cg_uword_sdram*>(r)->deferment, 0);
    // The read completes both at the next uword.
    Cg_uword* after = Cg_uword_nop::gen_uword(fb_, r);
    EXPECT_TRUE(fb_->pending_refs.empty());
    EXPECT_EQ(after->completed_refs.size(), 2u);
}

// A whole stream: every reference is closed, and the compares land on the
// reads, which the simulator checks as their data returns.
TEST_F(BusMaster, StreamRecordsItsComparesOnReads)
{
    delete start_;
    fb_->in_prologue = true;
    ASSERT_EQ(fb_->gen_code(), 1) << cap_.take();
    EXPECT_TRUE(fb_->pending_refs.empty());
    const std::string dir = ::testing::TempDir() + "bus_master_" + std::to_string(::getpid());
    fb_->name = dir;
    ASSERT_EQ(fb_->print_code(false, -1), 1) << cap_.take();
    std::ifstream in(dir + ".meta");
    std::stringstream text;
    text << in.rdbuf();
    std::remove((dir + ".meta").c_str());
    std::remove((dir + ".uc").c_str());
    int requests = 0, records = 0, declared = -1, reads = 0;
    std::istringstream lines(text.str());
    for (std::string l; std::getline(lines, l);) {
        if (l.find("(number of amba refs issued)") != std::string::npos)
            declared = std::stoi(l.substr(1));
        if (l.empty() || l[0] != '.')
            continue;
        ++requests;
        const uint32_t w0 = static_cast<uint32_t>(std::stoul(l.substr(1, 8), nullptr, 16));
        const int n = static_cast<int>(std::stoul(l.substr(19, 8), nullptr, 16) & 0xFF);
        const uint32_t type = w0 & 0x1F;
        const bool read = type == 0 || type == 1 || type == 8 || type == 17 || type == 20;
        reads += read;
        if (n) {
            EXPECT_TRUE(read) << l;
        }
        records += n;
    }
    EXPECT_EQ(declared, requests);
    EXPECT_EQ(requests, fb_->uword_count);
    EXPECT_GT(reads, 0);
    EXPECT_GT(records, 0);
}

}  // namespace

namespace {

// What the unit does to references whose slave behaviours stop their
// transactions. The request records set every behaviour up on the slave
// before the run, and each transaction reaching the word uses the next
// one: a TRDY# delay in front of a behaviour leaves the behaviour to the
// next reference. A target-aborted memory write burst is dropped whole, an
// I/O write goes out word by word and loses only the aborted word, and a
// read gets all ones for the aborted word in the lanes it reads.
// Disconnects are retried to the end.
class PciBehaviour : public BusMaster {
protected:
    Cg_uword_pci* with(int command, int behavior, int trdy)
    {
        only(K_PCI, Chars::SPEC_BEHAVIOR, behavior);
        only(K_PCI, Chars::TRDY_DELAY, trdy);
        return pci(command);
    }
};

enum Outcome { DONE, FIRST_LOST, ALL_LOST };

struct Reference {
    int command, behavior, trdy;
    Outcome outcome;
};

std::ostream& operator<<(std::ostream& o, const Reference& r)
{
    return o << ref_cmd_type_names[r.command] << " " << pci_behavior_names[r.behavior] << " trdy " << r.trdy;
}

TEST_F(PciBehaviour, PredictionFollowsTheUnit)
{
    const std::vector<std::vector<Reference>> cases = {
        {{CMD_WRITE, 1, 0, ALL_LOST}},
        {{CMD_WRITE_IO, 1, 0, FIRST_LOST}},
        {{CMD_READ, 1, 0, FIRST_LOST}},
        {{CMD_READ_IO, 1, 0, FIRST_LOST}},
        {{CMD_WRITE_IO, 3, 0, DONE}, {CMD_READ, 0, 0, DONE}},
        // The abort waits behind its delay and ends the next transaction.
        {{CMD_WRITE, 1, 3, DONE}, {CMD_READ, 0, 0, FIRST_LOST}},
        {{CMD_READ, 0, 4, DONE}, {CMD_WRITE, 1, 0, DONE}, {CMD_READ_IO, 0, 0, FIRST_LOST}},
        // A retry reaches the word again and uses the barrier set up for it.
        {{CMD_WRITE, 2, 0, DONE}, {CMD_READ, 1, 0, FIRST_LOST}},
        // The delayed retry comes one transaction late, and everything after
        // it uses the behaviour set up for the reference before.
        {{CMD_READ, 2, 2, DONE},
         {CMD_WRITE_IO, 0, 0, DONE},
         {CMD_WRITE, 0, 0, DONE},
         {CMD_WRITE, 1, 0, DONE},
         {CMD_READ_IO, 0, 0, DONE},
         {CMD_WRITE, 0, 0, ALL_LOST}},
    };
    Cg_memory* slaves = chip_->memory(Cg_chip::PCI_SLAVES);
    for (const auto& sequence : cases) {
        std::vector<Cg_uword_pci*> made;
        for (const Reference& c : sequence) {
            SCOPED_TRACE(::testing::Message() << c << " after " << made.size());
            Cg_uword_pci* u = with(c.command, c.behavior, c.trdy);
            ASSERT_NE(u, nullptr) << cap_.take();
            made.push_back(u);
            ASSERT_EQ(u->spec_behavior, c.behavior);
            ASSERT_EQ(u->trdy_delay, c.trdy);
            const Cg_mem_ref& r = *u->mem_ref;
            const bool write = c.command == CMD_WRITE || c.command == CMD_WRITE_IO;
            for (int i = 0; i < u->count; ++i) {
                const size_t k = static_cast<size_t>(i);
                const bool lost = c.outcome == ALL_LOST || (c.outcome == FIRST_LOST && i == 0);
                if (write) {
                    // A lost word keeps what the slave held, and its compare says so.
                    uint32_t now = 0;
                    slaves->read(u->alu_out + k, 15, &now);
                    EXPECT_EQ(now, r.mem_after[k]) << i;
                    uint32_t lanes = 0;
                    for (int b = 0; b < 4; ++b)
                        if (u->byte_mask & (1 << b))
                            lanes |= 0xFFu << (8 * b);
                    const uint32_t written = (r.mem_before[k] & ~lanes) | (r.reg_written[k] & lanes);
                    EXPECT_EQ(r.mem_after[k], lost ? r.mem_before[k] : written) << i;
                } else {
                    uint32_t held = 0;
                    slaves->read(u->alu_out + k, u->byte_mask & 15, &held);
                    EXPECT_EQ(r.reg_results[k],
                              lost ? Cg_memory::lanes(0xFFFFFFFFu, u->byte_mask & 15) : held)
                        << i;
                }
            }
        }
        // Discarded, newest first, the references leave the slave as it was.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            delete *it;
        for (const auto& [word, list] : fb_->pci_behaviors)
            EXPECT_TRUE(list.empty()) << word;
        for (const auto& [word, used] : fb_->pci_behaviors_used)
            EXPECT_EQ(used, 0u) << word;
    }
}

// The behaviours set up on the slave's word by one request record, in the
// order the loader sets them up.
TEST(PciSlaveBehaviors, SetUpAsTheLoaderDoes)
{
    const struct {
        int behavior, trdy;
        std::vector<int> list;
    } cases[] = {
        {0, 0, {8}},    {0, 3, {7, 8}},       {1, 0, {1}},    {1, 5, {7, 1}},
        {2, 0, {2, 8}}, {2, 1, {7, 2, 7, 8}}, {3, 2, {7, 3}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Cg_uword_pci::slave_behaviors(c.behavior, c.trdy), c.list) << c.behavior << " " << c.trdy;
}

}  // namespace
