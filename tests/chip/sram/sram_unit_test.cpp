// The SRAM controller's parts driven by hand on a chip: its states and
// reset, the CSRs and their decode, the arbiters, the lock CAM and its
// retry queue, the pin and slow-port timing, the pin checkers, the
// displays and the sr_issue and sram_config commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "chip/base/sim_params.h"
#include "chip/pins/pin_check.h"
#include "chip/refs/ref_packet.h"
#include "chip/sram/sram_ctl.h"
#include "kernel/names.h"
#include "kernel/state/kinds_io.h"
#include "tests/chip/chip_model_fixture.h"

namespace {

using chip_test::Chip_model_test;
using chip_test::output;

testing::Environment* const env = testing::AddGlobalTestEnvironment(new chip_test::Simulator_environment);

int count_of(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1))
        ++n;
    return n;
}

class Sram_unit : public Chip_model_test {
protected:
    void TearDown() override
    {
        sim_params.major_stepping = saved_stepping;
        sim_params.sram_queue_arb_toggle_rate = saved_toggle;
        sim_params.fast_flash_mac_access = saved_fast;
        Chip_model_test::TearDown();
    }
    void make_chip(const char* name = "")
    {
        init_one_chip(name);
        chip = find_chip(name);
        ASSERT_NE(chip, nullptr);
        for (int n = 0; n < 6; ++n)
            chip->fboxes[n].art.enable = 0;
        output().clear();
    }
    // A reference as the intake leaves it in a queue (internal address).
    static Data ref(uint32_t cmd, uint32_t address, uint32_t count = 0, uint32_t xfer = 0)
    {
        Data p(REF_PACKET_BITS);
        ref_clear(p);
        ref_set(p, ref::ADDR_LOW, address);
        ref_set(p, ref::CMD, cmd);
        ref_set(p, ref::XFER_CNT, count);
        ref_set(p, ref::XFER_ADDR, xfer);
        ref_set(p, ref::TAG_INDEX, 0xFFFFFFFF);
        return p;
    }
    void zero_sram(int first, int last)
    {
        for (int a = first; a <= last; ++a)
            chip->sram_mem->write_lw(a, 0);
    }

    Chip* chip = nullptr;
    uint32_t saved_stepping = sim_params.major_stepping;
    uint32_t saved_toggle = sim_params.sram_queue_arb_toggle_rate;
    uint32_t saved_fast = sim_params.fast_flash_mac_access;
};

// ---- states and reset ----

TEST_F(Sram_unit, StatesAreNamedUnderTheUnitAndCount335)
{
    make_chip();
    int n = 0;
    for (Name* s = name_list(); s; s = s->next()) {
        const std::string t = s->name();
        if (t.rfind("sc.", 0) == 0)
            ++n;
    }
    EXPECT_EQ(n, 335);
    for (const char* name :
         {"sc.seq_state", "sc.amba._R_asb_state", "sc.art.flow_thru", "sc.stat.bandwidth",
          "sc.amba._R_ppr_ram_data", "sc.cam", "sc.push_pop_regs", "sc.rd_lk_queue", "sc.reset"})
        EXPECT_NE(state(name), nullptr) << name;
    TearDown();
    SetUp();
    make_chip("chip1");
    EXPECT_NE(state("chip1.sc.seq_state"), nullptr);
    EXPECT_EQ(state("sc.seq_state"), nullptr);
}

TEST_F(Sram_unit, QueueSizesComeFromTheParametersAtInitialisation)
{
    set("param.sram_read_lock_queue_size", 4);
    make_chip();
    EXPECT_EQ(chip->sc.rd_lk_queue->capacity(), 4);
    EXPECT_EQ(chip->sc.rd_lk_queue_fullness->bucket_count(), 5);
    set("param.sram_read_lock_queue_size", 24);
    EXPECT_EQ(chip->sc.rd_lk_queue->capacity(), 4);
}

TEST_F(Sram_unit, ResetDecodesBothSetsOfCsrValues)
{
    struct Case {
        uint32_t fast;
        uint32_t slow_config, boot_config, slowport_config;
        uint32_t flash_latency, mac_latency, rdy_count;
        uint32_t flash_ce_assert, mac_rdwr_assert;
    };
    const Case cases[] = {
        {0, 0x000A2341, 0x1C200904, 0x313F0502, 35, 65, 10, 32, 49},
        {1, 0x000C0B0D, 0x090A0503, 0x0C0D0705, 11, 13, 12, 10, 12},
    };
    for (const Case& c : cases) {
        sim_params.fast_flash_mac_access = c.fast;
        make_chip();
        const Sram_ctl& u = chip->sc;
        EXPECT_EQ(u.sram_csr, 0x14810u) << c.fast;
        EXPECT_EQ(u.sram_slow_config, c.slow_config) << c.fast;
        EXPECT_EQ(u.sram_boot_config, c.boot_config);
        EXPECT_EQ(u.sram_slowport_config, c.slowport_config);
        EXPECT_EQ(u.art.flash_latency, c.flash_latency);
        EXPECT_EQ(u.art.mac_latency, c.mac_latency);
        EXPECT_EQ(u.wait_for_rdy_count, c.rdy_count);
        EXPECT_EQ(u.art.flash_ce_assert_delay, c.flash_ce_assert);
        EXPECT_EQ(u.art.mac_rdwr_assert_delay, c.mac_rdwr_assert);
        EXPECT_EQ(u.art.sram_hi_lo_en_addr_bit, 18u);
        EXPECT_EQ(u.art.flash_ce_addr_bit, 19u);
        EXPECT_EQ(u.art.flow_thru, 1u);
        EXPECT_EQ(u.stick_on_read, 1u);
        EXPECT_EQ(u.avail_cam_entries, 8u);
        EXPECT_EQ(u.ce_l, 15u);
        EXPECT_EQ(value("sc.sram_sdone_fbox"), 7u);
        // SRAM word 0, the empty link, is valid in a memory loaded with
        // nothing.
        EXPECT_TRUE(chip->sram_mem->valid_bit(0, 0, 0));
        EXPECT_TRUE(chip->flash_timing->has_timing());
        EXPECT_TRUE(chip->mac_timing->has_timing());
        EXPECT_EQ(errors(), 0) << output();
        TearDown();
        SetUp();
    }
}

// ---- CSRs ----

TEST_F(Sram_unit, CsrWordsAndAmbaAddresses)
{
    make_chip();
    Sram_ctl& u = chip->sc;
    struct Case {
        uint32_t address;
        int write;
        uint32_t value;
        uint32_t result;
        const char* message;  // null: none
    };
    const Case cases[] = {
        {0x38000004, 1, 0x55, 0x55, nullptr},
        {0x38000004, 0, 0, 0x55, nullptr},
        // Address bit 24 is absorbed by the bit the conversion sets.
        {0x39000000, 0, 0, 0x14810, nullptr},
        {0x3A000000, 1, 1, 0, "Invalid SRAM CSR address specified during write access.\n"},
        {0x38000010, 0, 0, 0, "Invalid SRAM CSR address specified during read access.\n"},
        {0x10000000, 0, 0, 0,
         "Specified amba address, 0x10000000, in sram_csr_amba_access() is invalid sram csr "
         "addr.\n"},
    };
    for (const Case& c : cases) {
        output().clear();
        EXPECT_EQ(sram_csr_amba_access(u, c.address, c.write, c.value), c.result) << std::hex << c.address;
        if (c.message)
            EXPECT_EQ(count_of(output(), c.message), 1) << output();
        else
            EXPECT_EQ(errors(), 0) << output();
    }
    EXPECT_EQ(u.sram_auto_ptr, 0x55u);
}

TEST_F(Sram_unit, SramCsrFieldsDecode)
{
    make_chip();
    Sram_ctl& u = chip->sc;
    struct Case {
        uint32_t value;
        uint32_t hi_lo_bit, flash_bit, bank_switch, flow, rdy;
        const char* message;
    };
    const Case cases[] = {
        {0x14810, 18, 19, 0, 1, 0, nullptr},
        {0x8A000, 15, 18, 1, 0, 1, nullptr},
        {0x01100, 15, 17, 0, 0, 0, nullptr},
        {0x00400, 17, 17, 0, 0, 0, nullptr},
        // Invalid fields leave their settings.
        {0x00300, 17, 17, 0, 0, 0, "Improper programming of sram memory configuration in SRAM_CSR.\n"},
        {0x03800, 18, 17, 0, 0, 0, "Improper programming of flash memory configuration in SRAM_CSR.\n"},
    };
    for (const Case& c : cases) {
        output().clear();
        sram_csr_access(u, SRAM_CSR_WORD, 1, c.value);
        EXPECT_EQ(u.sram_csr, c.value);
        EXPECT_EQ(u.art.sram_hi_lo_en_addr_bit, c.hi_lo_bit) << std::hex << c.value;
        EXPECT_EQ(u.art.flash_ce_addr_bit, c.flash_bit) << std::hex << c.value;
        EXPECT_EQ(u.art.bank_switch_delay, c.bank_switch);
        EXPECT_EQ(u.art.flow_thru, c.flow);
        EXPECT_EQ(u.use_rdy_pin_for_mac_refs, c.rdy);
        if (c.message)
            EXPECT_EQ(count_of(output(), c.message), 1) << output();
        else
            EXPECT_EQ(errors(), 0) << output();
    }
}

TEST_F(Sram_unit, AutoPointerWrapsAtItsEnd)
{
    make_chip();
    Sram_ctl& u = chip->sc;
    sram_csr_access(u, SRAM_AUTO_BASE_WORD, 1, 10);
    sram_csr_access(u, SRAM_AUTO_END_WORD, 1, 11);
    EXPECT_EQ(sram_csr_access(u, SRAM_AUTO_PTR_WORD, 1, 0), 10u | 0x200000);
    EXPECT_EQ(sram_csr_access(u, SRAM_AUTO_PTR_WORD, 1, 0), 11u | 0x200000);
    EXPECT_EQ(sram_csr_access(u, SRAM_AUTO_PTR_WORD, 1, 0), 10u | 0x200000);
    EXPECT_EQ(sram_csr_access(u, SRAM_AUTO_PTR_WORD, 0, 0), 11u);
}

TEST_F(Sram_unit, SlowPortConfigurationsAndTheirChecks)
{
    make_chip();
    Sram_ctl& u = chip->sc;
    // The cycle-time register keeps bits 0 and 8 set; the MAC cycle used
    // is the written, even one.
    sram_csr_access(u, SRAM_SLOW_CONFIG_WORD, 1, 0x000C0B0C);
    EXPECT_EQ(sram_csr_access(u, SRAM_SLOW_CONFIG_WORD, 0, 0), 0x000C0B0Du);
    EXPECT_EQ(u.art.mac_latency, 12u);
    EXPECT_EQ(count_of(output(), "Specified mac latency, 12, must be an odd number.\n "), 1) << output();
    sram_csr_access(u, SRAM_SLOW_CONFIG_WORD, 1, 0x000A2341);
    output().clear();
    sram_csr_access(u, SRAM_SLOWPORT_CONFIG_WORD, 1, 0x313F0502);
    EXPECT_EQ(errors(), 0) << output();
    sram_csr_access(u, SRAM_SLOWPORT_CONFIG_WORD, 1, 0x3F310502);
    EXPECT_EQ(count_of(output(), "SRAM_SLOWPORT_CONFIG: SRWA (Mac rd/wr assertion) programmed "
                                 "earlier than SCEA (mce_l assertion).\n"),
              1)
        << output();
    output().clear();
    sram_csr_access(u, SRAM_BOOT_CONFIG_WORD, 1, 0x1C200924);
    EXPECT_EQ(count_of(output(), "SRAM_BOOT_CONFIG: BCED (Flash ce_l de-assertion) inconsistent "
                                 "with specified SRAM_SLOW_CONFIG BCC (Flash cycle time).\n"),
              1)
        << output();
}

// The slow port's two device timing words (the MAC's and the flash's) take
// their four delay bytes and make the same three checks, each in its
// register's own words.
TEST_F(Sram_unit, BothSlowPortTimingWordsDecodeAndCheckAlike)
{
    make_chip();
    Sram_ctl& u = chip->sc;
    sram_csr_access(u, SRAM_SLOW_CONFIG_WORD, 1, 0x000A2341);  // MAC cycle 0x41, flash 0x23
    struct Case {
        int word;
        uint32_t value;
        const char* message;  // null: none
    };
    const Case cases[] = {
        {SRAM_SLOWPORT_CONFIG_WORD, 0x313F0502, nullptr},
        {SRAM_SLOWPORT_CONFIG_WORD, 0x3F310502,
         "SRAM_SLOWPORT_CONFIG: SRWA (Mac rd/wr assertion) programmed earlier than SCEA (mce_l assertion).\n"},
        {SRAM_SLOWPORT_CONFIG_WORD, 0x313F0205,
         "SRAM_SLOWPORT_CONFIG: SRWD (Mac rd/wr de-assertion) programmed later than SCED (mce_l "
         "de-assertion).\n"},
        {SRAM_SLOWPORT_CONFIG_WORD, 0x313F5050,
         "SRAM_SLOWPORT_CONFIG: SCED (Mac mce_l de-assertion) inconsistent with specified SRAM_SLOW_CONFIG SCC "
         "(Mac cycle time).\n"},
        {SRAM_BOOT_CONFIG_WORD, 0x1C200904, nullptr},
        {SRAM_BOOT_CONFIG_WORD, 0x201C0904,
         "SRAM_BOOT_CONFIG: BRWA (Flash rd/wr assertion) programmed earlier than BCEA (ce_l assertion).\n"},
        {SRAM_BOOT_CONFIG_WORD, 0x1C200409,
         "SRAM_BOOT_CONFIG: BRWD (Flash rd/wr de-assertion) programmed later than BCED (ce_l de-assertion).\n"},
        {SRAM_BOOT_CONFIG_WORD, 0x1C202424,
         "SRAM_BOOT_CONFIG: BCED (Flash ce_l de-assertion) inconsistent with specified SRAM_SLOW_CONFIG BCC "
         "(Flash cycle time).\n"},
    };
    for (const Case& c : cases) {
        output().clear();
        const int before = errors();
        sram_csr_access(u, c.word, 1, c.value);
        const bool mac = c.word == SRAM_SLOWPORT_CONFIG_WORD;
        const uint32_t got[4] = {
            mac ? u.art.mac_rdwr_assert_delay : u.art.flash_rdwr_assert_delay,
            mac ? u.art.mac_ce_assert_delay : u.art.flash_ce_assert_delay,
            mac ? u.art.mac_rdwr_deassert_delay : u.art.flash_rdwr_deassert_delay,
            mac ? u.art.mac_ce_deassert_delay : u.art.flash_ce_deassert_delay,
        };
        for (int b = 0; b < 4; ++b)
            EXPECT_EQ(got[b], (c.value >> (24 - 8 * b)) & 0xFF) << std::hex << c.value << " byte " << b;
        // Its own message once and no other check's (the pin checker may
        // then refuse the timing too); a word that passes reports nothing.
        for (const Case& other : cases)
            if (other.message)
                EXPECT_EQ(count_of(output(), other.message), other.message == c.message ? 1 : 0)
                    << std::hex << c.value << ": " << output();
        if (!c.message)
            EXPECT_EQ(errors(), before) << output();
    }
}

TEST_F(Sram_unit, ConfigurationPrintAfterReset)
{
    make_chip();
    print_sram_config(chip->sc);
    EXPECT_TRUE(said("SRAM in flow-through mode.\n")) << output();
    EXPECT_TRUE(said("dead cycle for back-to-back sram reads:  disabled\n\n"));
    EXPECT_TRUE(said("FLASH cycle time:             35 core clk cycles\n"));
    EXPECT_TRUE(said("FLASH ce_l assertion          3 core clk cycles after address is driven\n"));
    EXPECT_TRUE(said("FLASH ce_l deassertion        31 core clk cycles after address is driven\n"));
    EXPECT_TRUE(said("MAC rd/wr deassertion         60 core clk cycles after address is driven\n"));
}

// ---- the console commands ----

TEST_F(Sram_unit, SramConfigWritesAndKeepsTheRegisters)
{
    make_chip();
    run("sram_config /SRAM_CSR=4810 /sram_boot_config=1c200904");
    EXPECT_EQ(chip->sc.art.flow_thru, 0u);
    EXPECT_EQ(chip->sc.art.sram_csr_reset_val, 0x4810u);
    EXPECT_TRUE(said("SRAM not in flow-through mode.\n")) << output();
    EXPECT_EQ(errors(), 0) << output();
    // The kept value is what a reset reloads.
    chip->sc.art.flow_thru = 1;
    sram_reload_csrs(chip->sc);
    EXPECT_EQ(chip->sc.art.flow_thru, 0u);
    output().clear();
    run("sram_config /sram_csr=14810 nochip");
    EXPECT_TRUE(said("Invalid chip name specified:  \"nochip\"\n")) << output();
    EXPECT_EQ(chip->sc.art.flow_thru, 0u);
}

TEST_F(Sram_unit, SrIssuePlacesItsFieldsAndRefusesBadInput)
{
    make_chip();
    Fifo& q = *chip->sc.order_queue;
    run("sr_issue f3 RD 2 5 16");
    ASSERT_EQ(q.count(), 1) << output();
    EXPECT_TRUE(said("sram ref issued.\n"));
    int status = 0;
    const Data p = q.read(0, &status);
    EXPECT_EQ(ref_get(p, ref::CMD), 0u);
    EXPECT_EQ(ref_get(p, ref::ADDR_LOW), 16u);
    EXPECT_EQ(ref_get(p, ref::XFER_CNT), 1u);
    EXPECT_EQ(ref_get(p, ref::XFER_ADDR), 5u);
    EXPECT_EQ(ref_get(p, ref::FBOX_ADDR), 3u);
    struct Case {
        const char* line;
        const char* message;
    };
    const Case refused[] = {
        {"sr_issue f0 rd 9 0 16", "ref cnt must be >=1 and <= 8.\n"},
        {"sr_issue f0 rd 0 0 16", "ref cnt must be >=1 and <= 8.\n"},
        {"sr_issue f0 lock 1 0 16", "Invalid sram cmd issued.\n"},
        {"sr_issue f0 wr 1 0 0x800000",
         "SRAM address 0x800000 does not fit the 23-bit address field; sram ref not issued.\n"},
        {"sr_issue f0 wr 1 32 16",
         "Transfer register 32 does not fit the 5-bit transfer register field; sram ref not "
         "issued.\n"},
    };
    for (const Case& c : refused) {
        output().clear();
        run(c.line);
        EXPECT_EQ(count_of(output(), c.message), 1) << c.line << "\n" << output();
        EXPECT_FALSE(said("sram ref issued.")) << c.line;
        EXPECT_EQ(q.count(), 1) << c.line;
    }
    while (!q.full())
        q.push(p);
    output().clear();
    run("sr_issue f0 rd 1 0 16");
    EXPECT_TRUE(said("sc.order_queue is currently full...cmd aborted.\n")) << output();
}

// ---- arbitration ----

// Runs the chip with both input queues kept full of reads (read queue:
// addresses from 0x200100, order queue: from 0x200200) and returns the
// queue of each grant: 'R' or 'O'.
std::string grants(Chip& chip, int count)
{
    Sram_ctl& u = chip.sc;
    std::string order;
    uint32_t next_read = 0, next_order = 0;
    for (int cycle = 0; cycle < 4000 && static_cast<int>(order.size()) < count; ++cycle) {
        while (!u.read_queue->full()) {
            Data p(REF_PACKET_BITS);
            ref_clear(p);
            ref_set(p, ref::ADDR_LOW, 0x200100 + (next_read++ & 0xFF));
            ref_set(p, ref::TAG_INDEX, 0xFFFFFFFF);
            u.read_queue->push(p);
        }
        while (!u.order_queue->full()) {
            Data p(REF_PACKET_BITS);
            ref_clear(p);
            ref_set(p, ref::ADDR_LOW, 0x200200 + (next_order++ & 0xFF));
            ref_set(p, ref::TAG_INDEX, 0xFFFFFFFF);
            u.order_queue->push(p);
        }
        u.idle_halves = 0;
        sched->go(1, CLK_CORE);
        if (u.arb_successful)
            order += (ref_get(u.arbed_ref, ref::ADDR_LOW) & 0x300) == 0x100 ? 'R' : 'O';
    }
    return order;
}

TEST_F(Sram_unit, ArbitrationBurstsWithSteppingAndToggleRate)
{
    struct Case {
        uint32_t stepping, toggle;
        const char* expected;
    };
    const Case cases[] = {
        // Sticks to reads after four order grants, eight reads end it.
        {1, 0, "ORRRRRRRROOOORRRRRRRROOOO"},
        // Nine reads (one by the fallback), then bursts of eight.
        {0, 8, "RRRRRRRRROOOOOOOORRRRRRRR"},
        // The read queue first whenever the last command was a read (none
        // was before the first grant).
        {0, 0, "ORRRRRRRRRRRRRRRRRRRRRRRR"},
    };
    for (const Case& c : cases) {
        sim_params.major_stepping = c.stepping;
        sim_params.sram_queue_arb_toggle_rate = c.toggle;
        make_chip();
        zero_sram(0x100, 0x3FF);
        EXPECT_EQ(grants(*chip, 25), c.expected) << c.stepping << " " << c.toggle;
        EXPECT_EQ(errors(), 0) << output();
        TearDown();
        SetUp();
    }
}

// ---- the lock CAM ----

TEST_F(Sram_unit, NinthLockWaitsForAnUnlock)
{
    make_chip();
    zero_sram(0x100, 0x120);
    for (int i = 0; i < 9; ++i)
        run(("sr_issue f0 rd_lk 1 0 0x" + std::to_string(200100 + i)).c_str());
    cycles(200);
    Sram_ctl& u = chip->sc;
    EXPECT_EQ(u.cam->valid_count(), 8);
    EXPECT_EQ(u.avail_cam_entries, 0u);
    EXPECT_EQ(u.rd_lk_queue->count(), 1);
    run("sr_issue f0 unlk 1 0 0x200103");
    cycles(200);
    EXPECT_EQ(u.cam->valid_count(), 8);
    EXPECT_TRUE(u.rd_lk_queue->empty());
    EXPECT_TRUE(u.cam->lookup(0x200108));
    EXPECT_FALSE(u.cam->lookup(0x200103));
    EXPECT_EQ(errors(), 0) << output();
    // An unlock of an address that holds no lock is reported.
    run("sr_issue f0 unlk 1 0 0x200110");
    cycles(40);
    EXPECT_EQ(count_of(output(), "Attempted an sram unlock operation to addr, 00200110, which "
                                 "was not locked.\n"),
              1)
        << output();
}

// An unlock of an address that holds no lock frees no CAM entry: with all
// eight taken, a further lock still waits for a real unlock.
TEST_F(Sram_unit, UnlockOfAFreeAddressFreesNoEntry)
{
    make_chip();
    zero_sram(0x100, 0x120);
    for (int i = 0; i < 8; ++i)
        run(("sr_issue f0 rd_lk 1 0 0x" + std::to_string(200100 + i)).c_str());
    cycles(200);
    Sram_ctl& u = chip->sc;
    ASSERT_EQ(u.avail_cam_entries, 0u);
    run("sr_issue f0 unlk 1 0 0x200110");
    cycles(40);
    EXPECT_EQ(count_of(output(), "Attempted an sram unlock operation to addr, 00200110, which "
                                 "was not locked.\n"),
              1)
        << output();
    EXPECT_EQ(u.avail_cam_entries, 0u);
    run("sr_issue f0 rd_lk 1 0 0x200108");
    cycles(200);
    EXPECT_EQ(u.cam->valid_count(), 8);
    EXPECT_EQ(u.rd_lk_queue->count(), 1);
    EXPECT_FALSE(u.cam->lookup(0x200108));
    EXPECT_EQ(errors(), 1) << output();
    run("sr_issue f0 unlk 1 0 0x200103");
    cycles(200);
    EXPECT_TRUE(u.cam->lookup(0x200108));
    EXPECT_TRUE(u.rd_lk_queue->empty());
    EXPECT_EQ(u.avail_cam_entries, 0u);
    EXPECT_EQ(errors(), 1) << output();
}

TEST_F(Sram_unit, ConflictingLockIsRetriedAfterTheWriteUnlock)
{
    make_chip();
    zero_sram(0x100, 0x110);
    run("sr_issue f0 rd_lk 1 0 0x200100");
    run("sr_issue f1 rd_lk 1 1 0x200100");
    cycles(100);
    Sram_ctl& u = chip->sc;
    EXPECT_EQ(u.rd_lk_queue->count(), 1);
    EXPECT_EQ(u.cam->valid_count(), 1);
    run("sr_issue f0 wr_unlk 1 0 0x200100");
    cycles(200);
    EXPECT_TRUE(u.rd_lk_queue->empty());
    EXPECT_EQ(u.cam->valid_count(), 1);
    EXPECT_EQ(u.read_lock_retry_enable, 0u);
    EXPECT_EQ(u.seq_state, static_cast<uint32_t>(SRAM_IDLE));
    EXPECT_EQ(errors(), 0) << output();
}

// ---- timing ----

// The read data's path: taken from the data bus one SRAM cycle earlier
// with flow-through SRAM, pushed to the transfer register from rd_pipe2
// either way.
TEST_F(Sram_unit, FlowThroughTakesReadDataOneStageEarlier)
{
    for (uint32_t flow : {1u, 0u}) {
        make_chip();
        if (!flow)
            run("sram_config /sram_csr=4810");
        chip->sram_mem->write_lw(0x40, 0xABCD);
        Sram_ctl& u = chip->sc;
        run("sr_issue f0 rd 1 3 0x200040");
        int in_cmd_pipe = -1, taken = -1, pushed = -1;
        for (int c = 0; c < 60; ++c) {
            cycles(1);
            if (in_cmd_pipe < 0 && (u.cmd_pipe & sram_pipe::READ))
                in_cmd_pipe = c;
            const uint32_t latch = flow ? u.delayed_read_data : u.sram_rd_data;
            if (taken < 0 && latch == 0xABCD)
                taken = c;
            if (pushed < 0 && (u.rd_pipe2 & sram_pipe::READ) && !u.odd_cycle)
                pushed = c;
        }
        ASSERT_GE(in_cmd_pipe, 0) << flow;
        EXPECT_EQ(taken - in_cmd_pipe, flow ? 4 : 6) << flow;
        EXPECT_EQ(pushed - in_cmd_pipe, 6) << flow;
        EXPECT_EQ(u.sram_rd_data, 0xABCDu) << flow;
        EXPECT_EQ(errors(), 0) << output();
        TearDown();
        SetUp();
    }
}

// A flash read with the normal timing (cycle 35): the chip enable is low
// while the counter is in 5..32 and the read strobe while it is in 10..28.
TEST_F(Sram_unit, FlashStrobeWindows)
{
    make_chip();
    chip->flash_mem->write_lw(0x10, 0x600DF1A5);
    Sram_ctl& u = chip->sc;
    run("sr_issue f0 rd 1 2 0x10");
    int counted = 0;
    uint32_t returned = 0;
    for (int c = 0; c < 120; ++c) {
        cycles(1);
        if (!u.odd_cycle &&
            (u.rd_pipe2 & (sram_pipe::FIRST | sram_pipe::READ)) == (sram_pipe::FIRST | sram_pipe::READ))
            returned = u.sram_rd_data;
        const uint32_t n = u.slow_access_ctr;
        if (!n)
            continue;
        ++counted;
        EXPECT_EQ(u.slow_en_l, (n > 4 && n <= 32) ? 0u : 1u) << n;
        EXPECT_EQ(u.slow_rd_l, (n > 9 && n <= 28) ? 0u : 1u) << n;
        EXPECT_EQ(u.ce_l, 14u) << n;
    }
    EXPECT_EQ(counted, 35);
    EXPECT_EQ(returned, 0x600DF1A5u);
    EXPECT_EQ(errors(), 0) << output();
}

TEST_F(Sram_unit, EvenFlashLatencyIsReportedOnEachAccess)
{
    make_chip();
    chip->flash_mem->write_lw(0x10, 1);
    sram_csr_access(chip->sc, SRAM_SLOW_CONFIG_WORD, 1, 0x000A2241);
    output().clear();
    run("sr_issue f0 rd 1 0 0x10");
    run("sr_issue f0 rd 1 0 0x10");
    cycles(200);
    EXPECT_EQ(count_of(output(), "sc->next_slow_access_ctr transitioned to 0 during an odd cycle; "
                                 "even flash/mac latency values are illegal.\n"),
              2)
        << output();
}

// ---- the pin checkers by hand ----

TEST_F(Sram_unit, SlowPortCheckerTimingByHand)
{
    make_chip();
    Slowport_Timing& t = *chip->flash_timing;
    chip->flash_mem->write_lw(0x10, 0x1111);
    chip->flash_mem->write_lw(0x11, 0x2222);
    ASSERT_EQ(t.set_flash_timing_params(5, 19, 10, 3, 9, 5, 3), 1) << output();
    EXPECT_EQ(t.t_cl(), 2u);
    Bus_client& client = *chip->lines.flash_mac_chip_client;
    // Strobe and address unchanged: the data goes on the bus after one
    // stable cycle, the read completes after two.
    std::vector<int> results;
    client.driven_value = 0;
    for (int c = 0; c < 4; ++c)
        results.push_back(t.pin_check(0x10, 0, 1, 14, -1));
    EXPECT_EQ(results, (std::vector<int>{3, 3, 1, 1}));
    EXPECT_EQ(client.driven_value, 0x1111u);
    // A new address restarts the count.
    results.clear();
    for (int c = 0; c < 4; ++c)
        results.push_back(t.pin_check(0x11, 0, 1, 14, -1));
    EXPECT_EQ(results, (std::vector<int>{3, 3, 1, 1}));
    EXPECT_EQ(client.driven_value, 0x2222u);
    // Two chip enables at once.
    output().clear();
    t.pin_check(0x11, 1, 1, 12, -1);
    EXPECT_TRUE(said("Two or more flash chip enables (ce0_l thru ce3_l) are simultaneously "
                     "asserted:  C\n"))
        << output();
}

TEST_F(Sram_unit, MacReadyPinDelaysByTheLowAddressBits)
{
    make_chip();
    Slowport_Timing& t = *chip->mac_timing;
    ASSERT_EQ(t.set_mac_timing_params(5, 0, 10, 3, 9, 5, 3, 1), 1) << output();
    auto first_done = [&](uint32_t address) {
        for (int c = 0; c < 20; ++c)
            if (t.pin_check(address, 0, 1, 0, -1) == 1)
                return c;
        return -1;
    };
    const int at0 = first_done(0x20);
    t.pin_check(0, 1, 1, 15, -1);  // deselect between the reads
    const int at3 = first_done(0x23);
    EXPECT_EQ(at3 - at0, 3);
}

TEST_F(Sram_unit, RefusedCheckerSetUpIsReportedOnceAndRetriedOnChange)
{
    make_chip();
    Sram_ctl& u = chip->sc;
    // rd/wr assert 5, deassert 5: no cycles left between the strobes.
    sram_csr_access(u, SRAM_BOOT_CONFIG_WORD, 1, 0x05200504);
    EXPECT_EQ(count_of(output(), "Invalid T_cl specification in set_flash_timing_params().\n"), 1)
        << output();
    EXPECT_EQ(count_of(output(), "Flash timing change failed.\n"), 1);
    EXPECT_FALSE(chip->flash_timing->has_timing());
    output().clear();
    cycles(50);
    EXPECT_EQ(count_of(output(), "Flash pin checker failed initialization.\n"), 0) << output();
    EXPECT_FALSE(chip->flash_timing->has_timing());
    // New settings are taken.
    u.art.flash_rdwr_assert_delay = 28;
    cycles(2);
    EXPECT_TRUE(chip->flash_timing->has_timing()) << output();
    EXPECT_EQ(chip->flash_timing->t_cl(), 21u);
}

TEST_F(Sram_unit, SramCheckerLatencyLockAndEnables)
{
    make_chip();
    Sram_Timing& t = *chip->sram_timing;
    chip->sram_mem->write_lw(0x45, 0x77);
    // Output disabled: nothing scheduled and the timing stays open.
    t.set_sram_timing_params(1, 18, 0);
    EXPECT_EQ(t.pin_check(0x45, 1, 1, 0, 1, 14, 1, -1), 3);
    EXPECT_FALSE(t.locked());
    // A read seen now completes in the next SRAM cycle.
    EXPECT_EQ(t.pin_check(0x45, 1, 1, 0, 1, 14, 0, -1), 3);
    EXPECT_TRUE(t.locked());
    EXPECT_EQ(t.pin_check(0, 1, 1, 1, 1, 15, 1, -1), 1);
    EXPECT_EQ(chip->sc.sram_data_bus.raw_words()[0], 0x77u);
    output().clear();
    EXPECT_EQ(t.set_sram_timing_params(2, 18, 0), 0);
    EXPECT_TRUE(said("change to SRAM pin timing attempted after pin timing was locked.\n"));
    // Two chip enables: reported with their pattern.
    output().clear();
    t.pin_check(0x45, 1, 1, 0, 1, 12, 1, -1);
    EXPECT_TRUE(said("Two or more sram chip enables (ce0_l thru ce3_l) are simultaneously "
                     "asserted:  C\n"))
        << output();
}

// The resting cycles of the slow-port checkers (pins as last cycle, no
// strobe) take a short path; run with and without it, every result, record
// and report must match. The pins rest selected and deselected, read and
// write with the pins standing still, move the address while resting, and
// assert two flash enables at once.
TEST_F(Sram_unit, SlowPortRestingCyclesMatchTheFullCheck)
{
    struct Pins {
        uint32_t address, rd_l, we_l, ce_l, mce_l, cycles;
    };
    const Pins table[] = {
        {0x10, 1, 1, 14, 1, 6},                          // flash selected, resting
        {0x10, 0, 1, 14, 1, 5},                          // read: the data after the stable cycles
        {0x10, 1, 1, 14, 1, 4},                          // back to rest: the stable count restarts
        {0x12, 1, 1, 14, 1, 3},                          // the address moves while resting
        {0x12, 1, 0, 14, 1, 5},                          // write with the pins standing
        {0x12, 1, 1, 15, 0, 6},                          // flash deselected, MAC selected
        {0x21, 0, 1, 15, 0, 7},                          // MAC read
        {0x21, 1, 1, 15, 0, 3}, {0x21, 1, 1, 12, 1, 3},  // two flash enables, reported each cycle
        {0x21, 1, 1, 13, 1, 4},
    };
    struct Run {
        std::vector<int> mac_results;
        std::vector<std::string> records;
        std::string output;
        uint32_t flash_word = 0;
    };
    const std::string name = testing::TempDir() + "slowport_rest.rec";
    auto record = [&](Slowport_Timing& t) { return chip_test::saved_record(t, name); };
    auto run = [&](bool skip) {
        slowport_rest_skip = skip;
        make_chip();
        chip->flash_mem->write_lw(0x10, 0x1111);
        EXPECT_EQ(chip->flash_timing->set_flash_timing_params(5, 19, 10, 3, 9, 5, 3), 1);
        EXPECT_EQ(chip->mac_timing->set_mac_timing_params(5, 0, 10, 3, 9, 5, 3, 1), 1);
        chip->lines.flash_mac_data->magic_deposit(0xBEEF);
        output().clear();
        Run r;
        Sram_ctl& u = chip->sc;
        for (const Pins& p : table)
            for (uint32_t c = 0; c < p.cycles; ++c) {
                u.address = p.address;
                u.slow_rd_l = p.rd_l;
                u.slow_we_l = p.we_l;
                u.ce_l = p.ce_l;
                u.mce_l = p.mce_l;
                flash_pin_check_cycle(*chip->flash_timing);
                r.mac_results.push_back(mac_pin_check_cycle(*chip->mac_timing));
                r.records.push_back(record(*chip->flash_timing) + record(*chip->mac_timing));
            }
        // A rest longer than the history: the records the reads and the
        // write filled come round to be cleared.
        for (int c = 0; c < Slowport_Timing::HISTORY + 10; ++c) {
            u.slow_rd_l = u.slow_we_l = 1;
            u.ce_l = 15;
            u.mce_l = 1;
            flash_pin_check_cycle(*chip->flash_timing);
            r.mac_results.push_back(mac_pin_check_cycle(*chip->mac_timing));
        }
        r.records.push_back(record(*chip->flash_timing) + record(*chip->mac_timing));
        r.output = output();
        int status = 0;
        r.flash_word = chip->flash_mem->read_lw(0x12, &status);
        TearDown();
        SetUp();
        return r;
    };
    const Run full = run(false);
    const Run fast = run(true);
    slowport_rest_skip = true;
    EXPECT_EQ(fast.mac_results, full.mac_results);
    ASSERT_EQ(fast.records.size(), full.records.size());
    for (std::size_t i = 0; i < full.records.size(); ++i)
        EXPECT_EQ(fast.records[i], full.records[i]) << "cycle " << i;
    EXPECT_EQ(fast.output, full.output);
    EXPECT_EQ(fast.flash_word, full.flash_word);
    // The sequence did what it says: reads completed, the write landed, the
    // double enable was reported on each of its cycles.
    EXPECT_NE(std::count(full.mac_results.begin(), full.mac_results.end(), 1), 0);
    EXPECT_EQ(full.flash_word, 0xBEEFu);
    EXPECT_EQ(count_of(full.output, "Two or more flash chip enables"), 3) << full.output;
}

// Cycles whose pins select no SRAM (the slow port has the pins, neither
// enable, no chip enable) take a short path; with and without it, every
// result, record, data bus word and report must match. Reads scheduled
// before such a stretch complete inside it; a write, two enables at once
// and a read under the slow port's pins are in the sequence.
TEST_F(Sram_unit, SramPinsSelectingNothingMatchTheFullCheck)
{
    struct Pins {
        uint32_t slow_en_l, hi_en_l, lo_en_l, we_l, ce_l, soe_l, address, cycles;
    };
    const Pins table[] = {
        {1, 1, 1, 1, 15, 1, 0x00, 4},  // nothing selected
        {1, 0, 1, 1, 14, 0, 0x10, 1},  // read, high bank, device 0
        {1, 1, 1, 1, 15, 1, 0x10, 3},  // its data arrives while deselected
        {1, 1, 0, 0, 13, 1, 0x11, 1},  // write, low bank, device 1
        {1, 0, 1, 1, 15, 0, 0x12, 3},  // an enable without a chip enable
        {1, 0, 1, 1, 11, 0, 0x12, 1},  // read, device 2
        {0, 0, 1, 0, 14, 1, 0x13, 3},  // the slow port's pins: no SRAM cycle
        {1, 0, 0, 1, 14, 0, 0x14, 2},  // both enables low
        {1, 1, 1, 1, 15, 1, 0x00, 3},
    };
    struct Run {
        std::vector<int> results;
        std::vector<std::string> records;
        std::vector<uint32_t> bus;
        std::string output;
        uint32_t written = 0;
    };
    const std::string name = testing::TempDir() + "sram_pins_rest.rec";
    auto record = [&](Sram_Timing& t) { return chip_test::saved_record(t, name); };
    auto run = [&](bool rest) {
        sram_pin_rest = rest;
        make_chip();
        cycles(4);  // two enables at once are reported after the first cycles
        Sram_ctl& u = chip->sc;
        Sram_Timing& t = *chip->sram_timing;
        EXPECT_EQ(t.set_sram_timing_params(2, 6, 0), 1);  // banks at bit 6, devices at bit 7
        chip->sram_mem->write_lw((1 << 6) | 0x10, 0x1111);
        chip->sram_mem->write_lw((2 << 7) | (1 << 6) | 0x12, 0x2222);
        output().clear();
        Run r;
        uint32_t bus = 0xCAFE0000;
        for (const Pins& p : table)
            for (uint32_t c = 0; c < p.cycles; ++c) {
                u.odd_cycle = 0;
                u.slow_en_l = p.slow_en_l;
                u.hi_en_l = p.hi_en_l;
                u.lo_en_l = p.lo_en_l;
                u.we_l = p.we_l;
                u.ce_l = p.ce_l;
                u.soe_l = p.soe_l;
                u.address = p.address;
                u.sram_data_bus.raw_words()[0] = ++bus;
                r.results.push_back(sram_pin_check_cycle(*chip->sram_timing));
                r.records.push_back(record(t));
                r.bus.push_back(u.sram_data_bus.raw_words()[0]);
            }
        r.output = output();
        int status = 0;
        r.written = chip->sram_mem->read_lw((1 << 7) | 0x11, &status);
        TearDown();
        SetUp();
        return r;
    };
    const Run full = run(false);
    const Run fast = run(true);
    sram_pin_rest = true;
    EXPECT_EQ(fast.results, full.results);
    EXPECT_EQ(fast.bus, full.bus);
    ASSERT_EQ(fast.records.size(), full.records.size());
    for (std::size_t i = 0; i < full.records.size(); ++i)
        EXPECT_EQ(fast.records[i], full.records[i]) << "cycle " << i;
    EXPECT_EQ(fast.output, full.output);
    EXPECT_EQ(fast.written, full.written);
    // The sequence did what it says: both reads returned their words, the
    // write landed.
    EXPECT_NE(std::find(full.bus.begin(), full.bus.end(), 0x1111u), full.bus.end());
    EXPECT_NE(std::find(full.bus.begin(), full.bus.end(), 0x2222u), full.bus.end());
    EXPECT_EQ(full.written, 0xCAFE0009u);
    EXPECT_EQ(std::count(full.results.begin(), full.results.end(), 1), 2);
    EXPECT_EQ(std::count(full.results.begin(), full.results.end(), 2), 1);
    EXPECT_EQ(count_of(full.output, "Hi and Lo sram chip enables simultaneously asserted.\n"), 2)
        << full.output;
}

// ---- save files ----

TEST_F(Sram_unit, SlowPortRecordWithAnUnboundedHistoryIsRefused)
{
    make_chip();
    Slowport_Timing& t = *chip->flash_timing;
    const std::string name = testing::TempDir() + "slowport.rec";
    FILE* f = std::fopen(name.c_str(), "wb+");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(t.save_state(f), 1);
    // The same record read back is taken whole.
    std::rewind(f);
    EXPECT_EQ(t.rest_state(f), 1);
    std::fclose(f);
    f = std::fopen(name.c_str(), "wb+");
    ASSERT_NE(f, nullptr);
    const int32_t head[12] = {2, 1, 1, 5, 19, 0, 0x40000000, 0, 0, 0, 0, 0x40000000};
    for (int32_t w : head)
        kinds_io::put_word(f, w);
    std::rewind(f);
    output().clear();
    EXPECT_EQ(t.rest_state(f), 0);
    std::fclose(f);
    EXPECT_EQ(errors(), 1) << output();
    EXPECT_EQ(t.t_cycle(), 35u);
}

// ---- intake ----

// A reference that finds its queue full is reported with its reference,
// counted as an error, and not pushed.
TEST_F(Sram_unit, FullQueueLosesNoReferenceSilently)
{
    make_chip();
    Sram_ctl& u = chip->sc;
    while (!u.priority_queue->full())
        u.priority_queue->push(ref(SRAM_READ, 0x200000));
    u.queue_packet = ref(SRAM_WRITE, 0x44);
    ref_set(u.queue_packet, ref::PRIORITY_REQ, 1);
    ref_set(u.queue_packet, ref::FBOX_ADDR, 2);
    u.load_queue = 1;
    sram_queue_arbiter(u);
    EXPECT_GE(count_of(output(), "%E-ERROR"), 1) << output();
    EXPECT_EQ(count_of(output(), "Push operation on fifo, \"sc.priority_queue\", failed because "
                                 "fifo is full. The refused SRAM WRITE reference of f2, context "
                                 "0, address 0x44, is lost.\n"),
              1)
        << output();
    EXPECT_EQ(u.priority_queue->count(), u.priority_queue->capacity());
}

// ---- displays ----

TEST_F(Sram_unit, PipeAndPinPrints)
{
    make_chip();
    print_sram_pipe(chip->sc, "rd_pipe0", 0, 0x12);
    EXPECT_EQ(output(), "rd_pipe0:\n");
    output().clear();
    print_sram_pipe(chip->sc, "cmd_pipe",
                    sram_pipe::FIRST | sram_pipe::WRITE | sram_pipe::SIG | (7u << 17) | (2u << 15) |
                        (5u << 10),
                    0x200040);
    EXPECT_EQ(output(), "cmd_pipe:  *write/sig_done addr=200040 fbox=amba ctx=2 xfer_reg=5\n");
    output().clear();
    print_sram_pipe(chip->sc, "rd_pipe2", sram_pipe::READ | (1u << 17), 0x10);
    EXPECT_EQ(output(), "rd_pipe2:  read addr=000010 fbox=f1 ctx=0 xfer_reg=0\n");
    output().clear();
    EXPECT_STREQ(print_sram_seq_state(5), "RD_LK_RETRY");
    EXPECT_STREQ(print_sram_seq_state(9), "***UNKNOWN STATE***");
    EXPECT_TRUE(said("Unexpected state in print_sram_seq_state\n"));
    EXPECT_STREQ(print_asb_sm_state(13), "ASB_ATU_SEND_DATA");
    output().clear();
    print_sram_ref(ref(SRAM_BIT_WR, 0x1234, 2), *chip);
    // A packet without a tag says so, as every unit's reference print does.
    EXPECT_EQ(output(), "  BIT_WR; addr = 00001234;     fbox = 0 ctx = 0 burst_cnt = 3"
                        "  **invalid meta tag for reference**");
}

TEST_F(Sram_unit, DebugLevelsChooseHalvesAndDetail)
{
    make_chip();
    struct Case {
        uint32_t level;
        int dumps;  // in four core cycles
        bool cam_entries;
    };
    const Case cases[] = {{1, 2, false}, {2, 4, true}, {3, 2, true}, {4, 4, true}};
    for (const Case& c : cases) {
        chip->sc.art.debug = c.level;
        output().clear();
        cycles(4);
        EXPECT_EQ(count_of(output(), "SRAM CONTROLLER DEBUG"), c.dumps) << c.level;
        EXPECT_EQ(said("  CAM entries:  \n"), c.cam_entries) << c.level;
        EXPECT_TRUE(said("sram pins at cycle ")) << c.level;
    }
    chip->sc.art.debug = 0;
}

}  // namespace
