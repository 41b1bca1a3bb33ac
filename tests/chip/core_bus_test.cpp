// The core on the chip: stepped by the chip's clock generator, its bus
// interface puts transfers on the chip's ASB with the device select of the
// slave addressed (SRAM, trick box), the chip's wait holds the transfer,
// and each chip has a core of its own.
#include <gtest/gtest.h>

#include <string>

#include "chip/chip.h"
#include "chip_model_fixture.h"
#include "kernel/state/memory.h"

namespace {

using chip_test::Chip_model_test;

testing::Environment* const env = testing::AddGlobalTestEnvironment(new chip_test::Simulator_environment);

class Core_bus_test : public Chip_model_test {
protected:
    // The core enabled and out of reset on chip prefix p ("" or "c1.").
    static void start_core(const std::string& p)
    {
        set((p + "art.amba_dira_enable").c_str(), 0);  // the core masters the bus
        set((p + "art.kbox_enable").c_str(), 1);
        set((p + "k.c_reset").c_str(), 0);
        // The memory controllers' bus slaves take accesses once they have
        // seen a reset; the core starts without one here.
        set((p + "sc.amba._R_asb_initialized").c_str(), 1);
        set((p + "dc.amba._R_asb_initialized").c_str(), 1);
    }
    static uint32_t v(const std::string& name) { return value(name.c_str()); }

    // Issues a data read of one word at address on chip prefix p and
    // returns the bus address and device select of its non-sequential
    // beat; the request drops once granted, as the data side does. The
    // data side forms the read's address in each phase from its translated
    // address (with translation off, the address itself), so that is set.
    static bool data_read(const std::string& p, uint32_t address, uint32_t* bus_address, uint32_t* dsel)
    {
        set((p + "c.d_pa_temp").c_str(), static_cast<int32_t>(address));
        set((p + "c.d_pa").c_str(), static_cast<int32_t>(address));
        set((p + "c.m_dld_req").c_str(), 1);
        for (int i = 0; i < 20; ++i) {
            cycles(1);
            if (v(p + "c.b_dld_gnt"))
                set((p + "c.m_dld_req").c_str(), 0);
            if (v(p + "c.B_TRAN") == 2) {
                *bus_address = v(p + "c.B_A");
                *dsel = v(p + "c.D_SEL");
                return true;
            }
        }
        return false;
    }
};

TEST_F(Core_bus_test, TransfersReachTheChipsBus)
{
    init_one_chip();
    start_core("");
    cycles(10);
    ASSERT_EQ(v("c.c_reset"), 0u);
    EXPECT_EQ(v("c.B_RES"), 3u);
    // What the slaves read is defined: the flash word and the SDRAM line.
    Chip* chip = find_chip("");
    ASSERT_NE(chip, nullptr);
    chip->flash_mem->write_lw(0x40, 0);
    for (int q = 8; q < 16; ++q)
        chip->sdram_mem->write(q, Data(64));

    const struct {
        uint32_t address, dsel;
        const char* slave;
    } cases[] = {
        {0x00000100, 1u << 0, "SRAM"},
        {0xA0000000, 1u << 4, "trick box"},
        {0xC0000040, 1u << 6, "SDRAM"},
    };
    for (const auto& t : cases) {
        uint32_t a = 0, dsel = 0;
        ASSERT_TRUE(data_read("", t.address, &a, &dsel)) << t.slave;
        EXPECT_EQ(a, t.address) << t.slave;
        EXPECT_EQ(dsel, t.dsel) << t.slave;
        // A read from a selected slave: the core leaves the data bus to it.
        EXPECT_EQ(v("c.b__asb_next_read_in_progress"), 1u) << t.slave;
        cycles(80);
        EXPECT_EQ(v("c.B_TRAN"), 0u) << t.slave;
        EXPECT_EQ(v("c.b_d_dssm_idle"), 1u) << t.slave;
    }
    EXPECT_EQ(errors(), 0) << chip_test::output();
}

TEST_F(Core_bus_test, ChipWaitHoldsTheTransfer)
{
    init_one_chip();
    start_core("");
    cycles(10);
    // A slave's wait (the SRAM controller's, held by hand while the
    // controller is not evaluated) reaches the core and holds its burst.
    set("sc.art.enable", 0);
    set("c.m_dld_size", 1);
    uint32_t a = 0, dsel = 0;
    ASSERT_TRUE(data_read("", 0x00000200, &a, &dsel));
    set("sc.amba.B_WAIT", 1);
    cycles(12);
    EXPECT_EQ(v("c.B_WAIT"), 1u);
    EXPECT_EQ(v("c.nWAIT"), 0u);
    EXPECT_EQ(v("c.b_d_dssm_idle"), 0u);
    const uint32_t held = v("c.B_A");
    cycles(6);
    EXPECT_EQ(v("c.B_A"), held);
    // Released, the burst runs to its end.
    set("sc.amba.B_WAIT", 0);
    cycles(30);
    EXPECT_EQ(v("c.b_d_dssm_idle"), 1u);
    EXPECT_EQ(v("c.nWAIT"), 1u);
}

TEST_F(Core_bus_test, ResetHeldByTheChip)
{
    init_one_chip();
    start_core("");
    set("k.c_reset", 1);
    cycles(10);
    // The chip holds the core in reset: no request reaches the bus.
    EXPECT_EQ(v("c.c_reset"), 1u);
    set("c.m_dld_req", 1);
    cycles(10);
    EXPECT_EQ(v("c.B_TRAN"), 0u);
    EXPECT_EQ(v("c.b_d_dssm_idle"), 1u);
    EXPECT_EQ(v("c.B_RES"), 0u);
}

// The core's byte and half-word stores drive their value in every lane of
// the bus; SRAM keeps the other lanes of the word. The program, from the
// boot flash's first word: r1 = 0x10000100 (SRAM word 0x40), r2 = 0xAB,
// r3 = 0xCDEF; strb r2, [r1, #1]; strh r3, [r1, #6]; strb r2, [r1, #11];
// strh r3, [r1, #12]; str of 1 to [r1, #16] (the end mark); b .
TEST_F(Core_bus_test, ByteAndHalfWordStoresWriteOnlyTheirSramLanes)
{
    init_one_chip();
    Chip* chip = find_chip("");
    ASSERT_NE(chip, nullptr);
    const uint32_t program[] = {0xE3A01201, 0xE2811C01, 0xE3A020AB, 0xE5C12001, 0xE3A03CCD, 0xE38330EF,
                                0xE1C130B6, 0xE5C1200B, 0xE1C130BC, 0xE3A04001, 0xE5814010, 0xEAFFFFFE};
    // (The fetch reads ahead of the loop: nops.)
    for (int i = 0; i < 16; ++i)
        chip->flash_mem->write_lw(i, i < 12 ? program[i] : 0xE1A00000);
    for (int w = 0x40; w <= 0x44; ++w)
        chip->sram_mem->write_lw(w, 0x11223344);
    start_core("");
    for (int f = 0; f < 6; ++f)
        set(("f" + std::to_string(f) + ".art.enable").c_str(), 0);
    // A reset pulse readies the controllers' bus slaves for the fetches.
    set("k.c_reset", 1);
    cycles(6);
    set("k.c_reset", 0);
    int status = 0;
    for (int i = 0; i < 20000 && chip->sram_mem->read_lw(0x44, &status, 1) != 1; i += 100)
        cycles(100);
    const struct {
        int word;
        uint32_t value;
        const char* store;
    } cases[] = {
        {0x40, 0x1122AB44, "byte 1"},      {0x41, 0xCDEF3344, "half-word 1"}, {0x42, 0xAB223344, "byte 3"},
        {0x43, 0x1122CDEF, "half-word 0"}, {0x44, 1, "word"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chip->sram_mem->read_lw(c.word, &status, 1), c.value) << c.store << chip_test::output();
    EXPECT_EQ(errors(), 0) << chip_test::output();
}

TEST_F(Core_bus_test, EachChipItsOwnCore)
{
    for (const char* chip : {"a", "b"}) {
        run((std::string("chip ") + chip).c_str());
        run((std::string("mem_init ") + chip + ".sram 4k").c_str());
        run((std::string("mem_init ") + chip + ".sdram 1M").c_str());
    }
    run("init");
    ASSERT_NE(state("a.c.B_A"), nullptr);
    ASSERT_NE(state("b.c.B_A"), nullptr);
    EXPECT_EQ(state("c.B_A"), nullptr);
    start_core("a.");
    start_core("b.");
    cycles(10);
    uint32_t a = 0, dsel = 0;
    ASSERT_TRUE(data_read("b.", 0x00000300, &a, &dsel));
    EXPECT_EQ(a, 0x300u);
    // The first chip's core saw nothing of it.
    EXPECT_EQ(v("a.c.B_TRAN"), 0u);
    EXPECT_EQ(v("a.c.B_A"), 0u);
    EXPECT_EQ(v("a.c.b_dld_gnt"), 0u);
    EXPECT_EQ(v("a.c.c_reset"), 0u);
}

}  // namespace
