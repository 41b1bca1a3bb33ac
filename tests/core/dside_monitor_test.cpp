// The core monitor's view of the data side: its address traces and the
// boxes' storage it reads.
#include <gtest/gtest.h>

#include "tests/core/dside_rig.h"

namespace {

using namespace dside_test;

// The data cache tests' program: its line fill is what the traces see.
const std::string cache_program = dside_program("cache.s");

// ---- the monitor's address traces ----

TEST(Dside, TracedAddressesAreReported)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    static std::string printed;
    printed.clear();
    Schedule schedule;
    schedule.callbacks.output_message = [](const char* text) { printed += text; };
    static uint32_t table[2] = {0x2000, 0x1000};
    static int count = 2;
    Outcome out = run_program(cache_program, [](core_test::Core_rig& rig) {
        cache_setup(rig);
        rig.m.address_traces = table;
        rig.m.address_trace_count = &count;
    });
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_NE(printed.find("MBOX read of addr 0x00002000 in cycle"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("MBOX write of addr 0x00002008"), std::string::npos) << "another word of the line";
    EXPECT_EQ(printed.find("0x00001000"), std::string::npos);
}

// ---- the monitor's view of the storage ----

TEST(Dside, MonitorStorageIsTheBoxes)
{
    Core_model m;
    Core_dside& d = m.dside;
    d.dcache_tags[3][5] = 0x12345607;
    d.dcache_pa[3][5] = 0xABCDEF;  // physical bits 31:8
    d.dcache_data[3][5][7] = 0xCAFE;
    m.c.dcache_fill_ptr[3] = 6;
    d.wb[2] = {5, 0x1000, {1, 0, 0, 3}, {0xAA, 0, 0, 0xBB}};
    d.merge_data[1] = 0x77;
    d.merge_code[1] = 2;
    d.sb_data[2][7] = 0x99;
    d.dtb[4][0] = 0x00100001;
    m.icache.tag[1 * 32 + 2] = 0x801;
    m.icache.itb[3 * 6 + 1] = 0x4000;
    auto b = std::make_unique<Monitor_box_storage>();
    monitor_fill_box_storage(m, *b);
    EXPECT_EQ(b->dcache_tags[3][5], 0x12345607u);
    EXPECT_EQ(b->dcache_data[3][5][7], 0xCAFEu);
    EXPECT_EQ(b->dcache_fill_ptr[3], 6u);
    // Three bits per strip, strip 0 the most significant of bits 31:8.
    uint32_t pa = 0;
    for (int k = 0; k < 8; ++k)
        pa = pa << 3 | b->dcache_pa_strips[3][5][k];
    EXPECT_EQ(pa, 0xABCDEFu);
    EXPECT_EQ(b->wb[2].flags, 5u);
    EXPECT_EQ(b->wb[2].address, 0x1000u);
    EXPECT_EQ(b->wb[2].code[3], 3u);
    EXPECT_EQ(b->wb[2].data[3], 0xBBu);
    EXPECT_EQ(b->wb_merge_data[1], 0x77u);
    EXPECT_EQ(b->wb_merge_code[1], 2u);
    EXPECT_EQ(b->sb_data[2][7], 0x99u);
    EXPECT_EQ(b->dtb_entries[4][0], 0x00100001u);
    EXPECT_EQ(b->icache_tag[1][2], 0x801u);
    EXPECT_EQ(b->itb_entries[6][1], 0x4000u);
}

}  // namespace
