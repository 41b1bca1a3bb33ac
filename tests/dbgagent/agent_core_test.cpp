// The board agent's core on its own: images, breakpoints and their hits,
// running engines and the bounds of every store.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/agent/agent_core.h"

using namespace dbgagent;

namespace {

// The image is read from the build tree, so the build must have produced it first. A file that
// can't be opened gives an empty vector rather than an error, and the size check in the caller is
// what reports that.
std::vector<uint8_t> built_image()
{
    std::ifstream f(std::string(KIT_BINARY_DIR) + "/debugclient/dbgtest/image/dbgtest.uof", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

TEST(AgentCore, ImagesFromOurLinkerAreTakenDamagedOnesRefused)
{
    AgentCore core;
    std::vector<uint8_t> image = built_image();
    ASSERT_GT(image.size(), 100u);
    EXPECT_EQ(core.cntl_init_uof(image), st_ok);
    // A byte inside the object chunk changed: its CRC no longer holds.
    std::size_t objs = 0;
    // The walk starts behind a 12-byte header and steps over 20-byte entries, each opening with an
    // 8-byte name. The chunk's offset is put together low byte first from bytes 12 to 14 of the
    // entry.
    for (std::size_t at = 12; at + 20 <= image.size() && !objs; at += 20)
        if (std::string(image.begin() + at, image.begin() + at + 8) == "UOF_OBJS")
            objs = image[at + 12] | image[at + 13] << 8 | image[at + 14] << 16;
    // Without this stop an offset of 0 would put the changed byte at index 10, inside the header,
    // and the refusal would prove nothing about the object chunk.
    ASSERT_GT(objs, 0u);
    std::vector<uint8_t> bad = image;
    bad[objs + 10] ^= 0x40;
    EXPECT_EQ(core.cntl_init_uof(bad), st_bad_image);
    // Thirty bytes hold the 12-byte header but not one whole entry, which would end at 32.
    EXPECT_EQ(core.cntl_init_uof(std::vector<uint8_t>(image.begin(), image.begin() + 30)), st_bad_image);
    EXPECT_EQ(core.cntl_init_uof({}), st_bad_image);
    // 0x31C3 is the known check value for CRC-16 with polynomial 0x1021 and initial value 0;
    // starting from 0xFFFF would give 0x29B1.
    EXPECT_EQ(image_crc16(reinterpret_cast<const uint8_t*>("123456789"), 9), 0x31C3);
}

TEST(AgentCore, BreakpointIdsDuplicatesAndFullTable)
{
    AgentCore core;
    uint32_t id = 99;
    Breakpoint bp;
    // Sixty-four different addresses spread over six engines fill the table without a repeated
    // pair, and ids are handed out upwards from 0.
    for (uint16_t a = 0; a < 64; ++a) {
        bp.uEng = static_cast<uint8_t>(a % 6), bp.uAddr = a;
        ASSERT_EQ(core.set_breakpoint(bp, &id), st_ok);
        EXPECT_EQ(id, a);
    }
    bp.uAddr = 100;
    EXPECT_EQ(core.set_breakpoint(bp, &id), st_full);
    bp.uEng = 0, bp.uAddr = 0;
    // Engine 0, address 0 is the pair behind id 0. The table is still full here, so the duplicate
    // has to be noticed before the lack of room.
    EXPECT_EQ(core.set_breakpoint(bp, &id), st_bp_exists);
    EXPECT_EQ(core.clear_breakpoint(5), st_ok);
    bp.uAddr = 100;
    ASSERT_EQ(core.set_breakpoint(bp, &id), st_ok);
    EXPECT_EQ(id, 5u);  // the lowest free id
    EXPECT_EQ(core.clear_breakpoint(64), st_bad_address);
    EXPECT_EQ(core.clear_breakpoint(-1), st_bad_address);
    std::vector<Breakpoint> list;
    // Bit 2 selects engine 2, which got addresses 2, 8, ... 62, eleven in all. Id 5 moved from
    // engine 5 to engine 0, so it doesn't change this count.
    core.show_breakpoints(1u << 2, &list);
    EXPECT_EQ(list.size(), 11u);
}

TEST(AgentCore, AContextParkedOnABreakpointStopsItsEngine)
{
    AgentCore core;
    std::vector<std::vector<uint32_t>> hits;
    core.set_hit_sink(origin_rpc, [&](uint16_t id, uint8_t e, uint8_t c, uint32_t u) {
        hits.push_back({id, e, c, u});
    });
    ASSERT_NE(core.init_lib(origin_rpc, "host", {}, {}), 0);
    Breakpoint bp;
    // Mask 0x4 is context 2 alone; usrData comes back as the sink's fourth argument.
    bp.uEng = 3, bp.uAddr = 7, bp.onCtxMask = 0x4, bp.usrData = 0x1234;
    uint32_t id = 0;
    ASSERT_EQ(core.set_breakpoint(bp, &id), st_ok);
    ASSERT_EQ(core.set_uthreads_pc(1u << 3, 0x3, 7), st_ok);  // contexts 0 and 1: not in the mask
    ASSERT_EQ(core.start_ueng(1u << 3), st_ok);
    EXPECT_TRUE(hits.empty());
    EXPECT_EQ(core.is_ueng_active(1u << 3), st_running);
    ASSERT_EQ(core.pause_ueng(1u << 3, 0), st_ok);
    ASSERT_EQ(core.set_uthreads_pc(1u << 3, 0x4, 7), st_ok);
    // The breakpoint is checked as the engine resumes: context 2 already stands at 7, so the hit
    // is in the list when the call returns.
    ASSERT_EQ(core.resume_ueng(1u << 3), st_ok);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0], (std::vector<uint32_t>{id, 3, 2, 0x1234}));
    EXPECT_EQ(core.is_ueng_active(1u << 3), st_ok);
    EngineStatus st{};
    ASSERT_EQ(core.get_ueng_status(3, &st), st_ok);
    EXPECT_EQ(st.breakId, id);
    EXPECT_EQ(st.ctx, 2);
    EXPECT_EQ(st.pc, 7);
    // Hits go to the front end the context was opened through.
    ASSERT_NE(core.init_lib(origin_link, "com1", {}, {}), 0);
    // Context 2 is still parked on the breakpoint, but the latest open came through origin_link,
    // so the sink registered for origin_rpc gets no second hit.
    ASSERT_EQ(core.start_ueng(1u << 3), st_ok);
    EXPECT_EQ(hits.size(), 1u);
}

TEST(AgentCore, BoundsOfEveryStore)
{
    AgentCore core;
    std::vector<uint32_t> out;
    // The calls run while this table is being filled. The ranges overrun by little: 2047 + 2 ends
    // at 2049 of 2048 words, 15 + 2 at 17 of 16 registers, 7 + 2 at 9 of 8.
    const struct {
        const char* what;
        int32_t got;
    } cases[] = {
        {"ustore end", core.get_uwords(0, 2047, 2, &out)},
        {"engine 6", core.get_uwords(6, 0, 1, &out)},
        {"no engine in mask", core.set_uwords(0x40, 0, {1})},
        {"gpr past 16", core.put_gpr(0, 0, 0, 15, {1, 2})},
        {"bank 2", core.get_gpr(0, 0, 2, 0, 1, &out)},
        {"context 4", core.get_xfer(Xfer::sram_rd, 0, 4, 0, 1, &out)},
        {"xfer past 8", core.put_xfer(Xfer::sdram_wr, 0, 0, 7, {1, 2})},
        {"pc past store", core.set_uthreads_pc(1, 1, 2048)},
        {"three pcs", core.set_ueng_pcs(0, {1, 2, 3})},
        {"unaligned", core.read_mem(0x10000002, 1, &out)},
        {"free region past store", core.define_free_ustore(1, 2000, 100)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, st_bad_address) << c.what;
    EXPECT_EQ(core.read_mem(0, 2u << 20, &out), st_full);
}

}  // namespace

namespace {

// The open request carries each engine's free control-store region; the
// fill of procedure 48 then writes exactly there, so a region that does not
// fit the store refuses the open and leaves the store alone.
TEST(AgentCore, OpenRequestFreeRegionsMustFitTheControlStore)
{
    // A region fits when start + size is at most 2048, so an empty one at 2048 is taken. For 1 and
    // 65535 the sum is 65536, which would wrap to 0 in 16 bits and seem to fit.
    const struct {
        uint16_t start, size;
        bool taken;
    } cases[] = {
        {0, 2048, true},  {2047, 1, true},  {2048, 0, true},   {2000, 100, false},
        {2049, 0, false}, {0, 2049, false}, {65535, 0, false}, {1, 65535, false},
    };
    for (const auto& c : cases) {
        AgentCore core;
        // Every word of all six engines starts as 7, so a fill outside the region shows up.
        ASSERT_EQ(core.set_uwords(0x3F, 0, std::vector<uint32_t>(ustore_words, 7)), st_ok);
        // The lists are indexed by engine; the third entry is engine 2, the one read back below.
        const int32_t h = core.init_lib(origin_rpc, "host", {0, 0, c.start}, {0, 0, c.size});
        EXPECT_EQ(h != 0, c.taken) << c.start << "+" << c.size;
        EXPECT_EQ(core.update_free_ustore(0x3F), st_ok);
        std::vector<uint32_t> words;
        ASSERT_EQ(core.get_uwords(2, 0, ustore_words, &words), st_ok);
        for (uint32_t a = 0; a < ustore_words; ++a) {
            const bool in_region = c.taken && a >= c.start && a < uint32_t(c.start) + c.size;
            ASSERT_EQ(words[a], in_region ? fill_word : 7u) << c.start << "+" << c.size << " at " << a;
        }
    }
    // A start without its size keeps the size the engine had: together
    // they must fit too.
    AgentCore core;
    // Mask 4 is engine 2. With size 2048 kept, start 100 would end at 2148 and is refused, while
    // start 0 ends exactly at 2048.
    ASSERT_EQ(core.define_free_ustore(4, 0, 2048), st_ok);
    EXPECT_EQ(core.init_lib(origin_rpc, "host", {0, 0, 100}, {}), 0);
    EXPECT_NE(core.init_lib(origin_rpc, "host", {0, 0, 0}, {}), 0);
}

}  // namespace
