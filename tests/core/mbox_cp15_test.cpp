// The data side's coprocessor-15 registers phase by phase: the cycle in
// which a register write is decoded, the edge at which each register takes
// the written word, what reset loads, the read decode of every register
// number, and the byte-lane latches taken with an access's address. The
// request's latches are set by hand and the box's register network
// evaluated as its phases run it.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/core_model.h"
#include "core/dside.h"
#include "core/mbox/mbox_cp15.h"
#include "core/mbox/mbox_fault.h"
#include "kernel/sim/schedule.h"

namespace {

enum Phase { RISE, HIGH, FALL, LOW };

std::string& printed()
{
    static std::string text;
    return text;
}

void capture(const char* text)
{
    printed() += text;
}

struct Cp15 {
    std::unique_ptr<Core_model> model = std::make_unique<Core_model>();
    Core_model& m = *model;
    Core_signals& c = m.c;
    Schedule schedule;

    Cp15()
    {
        schedule.callbacks.output_message = capture;
        printed().clear();
    }
    // A level evaluation, or an edge: the gated clocks for the new level,
    // then (at a rising edge) the request latches through take, the phase-A
    // registers, and the network (registers 5 and 6 take their inputs from
    // the fault terms that follow it).
    void eval(Phase p, const std::function<void()>& take = {})
    {
        const uint32_t level = p == RISE || p == HIGH;
        if (p == RISE || p == FALL) {
            c.phiA = level;
            c.phiB = !level;
            mbox_cp15_latch(m);
        }
        c.phiA_rising_phase = p == RISE;
        c.phiA_falling_phase = p == FALL;
        if (p == RISE) {
            if (take)
                take();
            mbox_cp15_rise(m);
        }
        mbox_cp15_eval(m);
        mbox_fault_eval(m);
        c.phiA_rising_phase = c.phiA_falling_phase = 0;
    }
    // The request latches take a register write (or drop it) at a rising
    // edge, as the box's idle state lets them.
    void request(uint32_t write, uint32_t crn, uint32_t word)
    {
        c.d_wr_cfg = c.d_cfg_req = write;
        c.cfg_crn = crn;
        c.d_hold = word;
    }
};

// What the register under test holds.
using Reader = uint32_t (*)(const Core_signals&);

TEST(MboxCp15, EachRegisterTakesAWriteAtTheEdgeOfItsClock)
{
    const struct {
        const char* what;
        uint32_t crn, select;  // select: register 14's CRm, 0 elsewhere
        uint32_t munged;
        uint32_t word, expected;
        bool at_fall;  // written at the falling edge of the write's cycle
        Reader read;
    } cases[] = {
        {"control", 1, 0, 0, 0xFFFFFFFFu, 0x33FFu, true,
         [](const Core_signals& c) { return c.con_reg[1].q; }},
        {"control, cleared", 1, 0, 0, 0, 0x70u, true, [](const Core_signals& c) { return c.con_reg[1].q; }},
        {"table base", 2, 0, 0, 0x12345678u, 0x12344000u, false,
         [](const Core_signals& c) { return c.con_reg[2].q; }},
        {"domains", 3, 0, 0, 0xE4E4E4E4u, 0xE4E4E4E4u, true,
         [](const Core_signals& c) {
             uint32_t v = 0;
             for (int i = 0; i < 16; ++i)
                 v |= c.dom_reg[i] << (2 * i);
             return v;
         }},
        {"fault status keeps all 32 bits", 5, 0, 0, 0xFFFFF5A5u, 0xFFFFF5A5u, false,
         [](const Core_signals& c) { return c.con_reg[5].q; }},
        {"fault address", 6, 0, 0, 0xFE345678u, 0xFE345678u, false,
         [](const Core_signals& c) { return c.con_reg[6].q; }},
        {"fault address of a relocated access", 6, 0, 1, 0xFE345678u, 0x00345678u, false,
         [](const Core_signals& c) { return c.con_reg[6].q; }},
        {"process identifier", 13, 0, 0, 0xFFFFFFFFu, 0x7E000000u, false,
         [](const Core_signals& c) { return c.m_pid; }},
        {"breakpoint address", 14, 0, 0, 0xA1A1A1A1u, 0xA1A1A1A1u, false,
         [](const Core_signals& c) { return c.m_dsa; }},
        {"breakpoint data", 14, 1, 0, 0xA2A2A2A2u, 0xA2A2A2A2u, false,
         [](const Core_signals& c) { return c.m_dsd; }},
        {"breakpoint mask", 14, 2, 0, 0xA3A3A3A3u, 0xA3A3A3A3u, false,
         [](const Core_signals& c) { return c.m_dsdm; }},
        {"breakpoint control", 14, 3, 0, 0xA4A4A4A4u, 0xA4A4A4A4u, false,
         [](const Core_signals& c) { return c.m_dsc; }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Cp15 p;
        Core_signals& c = p.c;
        // Every register starts with a value no case writes.
        c.con_reg[1].q = 0x1234;
        for (int n : {2, 5, 6})
            c.con_reg[n].q = 0x5A5A5A5Au;
        for (auto& d : c.dom_reg)
            d = 1;
        c.m_pid = c.m_dsa = c.m_dsd = c.m_dsdm = c.m_dsc = 0x5A5A5A5Au;
        const uint32_t before = k.read(c);
        ASSERT_NE(before, k.expected);
        // The selects come from the issue box in the low half before the
        // write is taken.
        c.i_db_dsa = k.crn == 14 && k.select == 0;
        c.i_db_dsd = k.crn == 14 && k.select == 1;
        c.i_db_dsdm = k.crn == 14 && k.select == 2;
        c.i_db_dsc = k.crn == 14 && k.select == 3;
        p.eval(LOW);
        p.eval(RISE, [&] {
            p.request(1, k.crn, k.word);
            c.m_ls_addr_munged = k.munged;
        });
        p.eval(HIGH);
        EXPECT_EQ(k.read(c), before) << "nothing written before the write's falling edge";
        p.eval(FALL);
        EXPECT_EQ(k.read(c), k.at_fall ? k.expected : before) << "at the falling edge";
        p.eval(LOW);
        // The next rising edge takes the next request (none) and the
        // phase-A registers; a word left in the address latch afterwards
        // is not written again.
        p.eval(RISE, [&] { p.request(0, 0, 0xDEADBEEFu); });
        EXPECT_EQ(k.read(c), k.expected) << "at the next rising edge";
        for (Phase ph : {HIGH, FALL, LOW, RISE})
            p.eval(ph);
        EXPECT_EQ(k.read(c), k.expected) << "held";
    }
}

TEST(MboxCp15, OnlyTheSelectedBreakpointRegisterIsWritten)
{
    Cp15 p;
    Core_signals& c = p.c;
    c.i_db_dsdm = 1;
    p.eval(LOW);
    p.eval(RISE, [&] { p.request(1, 14, 0x77u); });
    for (Phase ph : {HIGH, FALL, LOW})
        p.eval(ph);
    p.eval(RISE, [&] { p.request(0, 0, 0); });
    EXPECT_EQ(c.m_dsdm, 0x77u);
    EXPECT_EQ(c.m_dsa, 0u);
    EXPECT_EQ(c.m_dsd, 0u);
    EXPECT_EQ(c.m_dsc, 0u);
    // A register-13 number with a select left over writes the identifier
    // only.
    c.i_db_dsdm = 0;
    c.m_db_dsdm = 1;
    p.eval(LOW);
    p.eval(RISE, [&] { p.request(1, 13, 0x02000000u); });
    for (Phase ph : {HIGH, FALL, LOW})
        p.eval(ph);
    p.eval(RISE, [&] { p.request(0, 0, 0); });
    EXPECT_EQ(c.m_pid, 0x02000000u);
    EXPECT_EQ(c.m_dsdm, 0x77u);
}

TEST(MboxCp15, ResetLoadsControlIdentifierAndBreakpointControlOnly)
{
    Cp15 p;
    Core_signals& c = p.c;
    c.con_reg[1].q = 0x33FF;
    c.con_reg[2].q = 0x4000;
    c.m_pid = 0x7E000000u;
    c.m_dsa = 0x100;
    c.m_dsc = 7;
    c.dom_reg[0] = 3;
    c.d_hold = 0xFFFFFFFFu;
    c.c_reset = 1;
    for (Phase ph : {LOW, RISE, HIGH, FALL, LOW, RISE})
        p.eval(ph);
    EXPECT_EQ(c.con_reg[1].q, 0x70u);
    EXPECT_EQ(c.m_pid, 0u);
    EXPECT_EQ(c.m_dsc, 0u);
    EXPECT_EQ(c.con_reg[2].q, 0x4000u);
    EXPECT_EQ(c.m_dsa, 0x100u);
    EXPECT_EQ(c.dom_reg[0], 3u);
    EXPECT_EQ(c.dtrans, 0u);
    EXPECT_EQ(c.big_endian, 0u);
    EXPECT_EQ(printed().find("Turning MMU"), std::string::npos) << "no trace in reset";
}

TEST(MboxCp15, ControlWritePrintsTheTranslationSwitchAtItsEdge)
{
    for (uint32_t word : {0x1u, 0x80u}) {
        Cp15 p;
        Core_signals& c = p.c;
        c.cycle = 42;
        p.eval(LOW);
        p.eval(RISE, [&] { p.request(1, 1, word); });
        p.eval(HIGH);
        EXPECT_EQ(printed(), "");
        p.eval(FALL);
        EXPECT_EQ(printed(),
                  word & 1 ? "mbox Turning MMU ON in cycle 42\n" : "mbox Turning MMU OFF in cycle 42\n");
        EXPECT_EQ(c.dtrans, word & 1);
        EXPECT_EQ(c.big_endian, word >> 7);
    }
}

TEST(MboxCp15, ReadDecodeOfEveryRegisterNumber)
{
    Cp15 p;
    Core_signals& c = p.c;
    c.con_reg[1].q = 0x3FFF;
    c.con_reg[2].q = 0xABCD4000u;
    c.con_reg[5].q = 0xFFFFF5A5u;
    c.con_reg[6].q = 0x12345678u;
    for (int i = 0; i < 16; ++i)
        c.dom_reg[i] = i & 3;
    c.m_pid = 0x7E000000u;
    c.m_dsa = 0xA1;
    c.m_dsd = 0xA2;
    c.m_dsdm = 0xA3;
    c.m_dsc = 0xA4;
    const uint32_t combined = 0xABCD4000u | 0x3FFF;
    const uint32_t expected[16] = {dside_cp15_id, combined,      combined,
                                   0xE4E4E4E4u,   dside_cp15_id, 0xABCD4000u | 0x3C00 | 0xA5,
                                   0x12345678u,   dside_cp15_id, dside_cp15_id,
                                   dside_cp15_id, dside_cp15_id, dside_cp15_id,
                                   dside_cp15_id, 0x7E000000u,   0xA1,
                                   dside_cp15_id};
    for (uint32_t crn = 0; crn < 16; ++crn) {
        SCOPED_TRACE(crn);
        c.d_rd_cfg = c.d_cfg_req = 1;
        c.cfg_crn = crn;
        p.eval(RISE);
        EXPECT_EQ(c.cfg_load_data, expected[crn]);
        EXPECT_EQ(c.cfg_m_dvalid, 1u) << "valid while the core clock is high";
        EXPECT_EQ(__builtin_popcount(c.rd_cfg_ctl),
                  crn == 1 || crn == 2 || crn == 3 || crn == 5 || crn == 6 || crn == 13 || crn == 14);
        EXPECT_EQ(c.rd_cfg0, c.rd_cfg_ctl == 0);
        p.eval(FALL);
        EXPECT_EQ(c.cfg_m_dvalid, 0u) << "cleared while it is low";
    }
    // Register 14 by its selects; two at once leave the last data.
    const struct {
        uint32_t dsd, dsdm, dsc, expected;
    } selects[] = {{1, 0, 0, 0xA2}, {0, 1, 0, 0xA3}, {0, 0, 1, 0xA4},
                   {0, 0, 0, 0xA1}, {1, 1, 0, 0xA1}, {0, 1, 1, 0xA1}};
    c.cfg_crn = 14;
    for (const auto& s : selects) {
        c.m_db_dsd = s.dsd;
        c.m_db_dsdm = s.dsdm;
        c.m_db_dsc = s.dsc;
        p.eval(LOW);
        EXPECT_EQ(c.cfg_load_data, s.expected) << s.dsd << s.dsdm << s.dsc;
    }
    // No read: the identification is on the read data.
    c.d_rd_cfg = c.d_cfg_req = 0;
    p.eval(LOW);
    EXPECT_EQ(c.cfg_load_data, dside_cp15_id);
    EXPECT_EQ(c.rd_cfg0, 1u);
}

TEST(MboxCp15, ByteLanesAreTakenWithTheAddress)
{
    const struct {
        uint32_t big, byte, hword, address, lane;
    } cases[] = {
        {0, 1, 0, 0x1002, 2},
        {1, 1, 0, 0x1002, 1},
        {1, 1, 0, 0x1000, 3},
        {1, 1, 0, 0x1003, 0},
        {0, 0, 1, 0x1002, 2},
        {1, 0, 1, 0x1002, 0},
        {1, 0, 1, 0x1000, 2},
        {1, 0, 1, 0x1001, 3},
        {0, 0, 0, 0x1001, 1},
        {1, 0, 0, 0x1001, 1},
        {1, 0, 0, 0x1000, 0},
        // Both size bits: a byte.
        {1, 1, 1, 0x1001, 2},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.big << k.byte << k.hword << std::hex << k.address);
        Cp15 p;
        Core_signals& c = p.c;
        c.con_reg[1].q = 0x70 | k.big << 7;
        c.e_ls_byte_hold = k.byte;
        c.e_ls_hword_hold = k.hword;
        c.e_new_ls_addr = c.e_ls_addr_in = k.address;
        p.eval(LOW);
        p.eval(RISE);
        EXPECT_EQ(c.endian_byte, 0u) << "not without the address clock";
        EXPECT_EQ(c.dc_byte, 0u) << "not without the cache clock";
        p.eval(HIGH);
        p.eval(FALL);
        p.eval(LOW);
        c.phiA_lat_addr = 1;
        c.phiA_cache_instr = 1;
        // The clocks are the box's: set for this edge only.
        c.phiA = 1;
        c.phiA_rising_phase = 1;
        mbox_cp15_rise(p.m);
        c.phiA_rising_phase = 0;
        EXPECT_EQ(c.endian_byte, k.lane);
        EXPECT_EQ(c.endian_bit0, k.lane & 1);
        EXPECT_EQ(c.endian_bit1, k.lane >> 1);
        EXPECT_EQ(c.dc_byte, k.lane);
    }
}

}  // namespace

namespace {

// With bit 20 of the monitor's a_trace, every evaluation of a register
// access or operation names what it reads, writes or does, then the cycle.
TEST(MboxCp15, AccessTraceInEveryEvaluationOfARequest)
{
    const struct {
        const char* what;
        uint32_t read, write, crn;
        uint32_t Core_signals::*operation;
        const char* lines;
    } cases[] = {
        {"read 1", 1, 0, 1, nullptr, "reading ctl reg\n"},
        {"read 5", 1, 0, 5, nullptr, "reading fsr\n"},
        {"read 13: no line of its own", 1, 0, 13, nullptr, ""},
        {"write 2", 0, 1, 2, nullptr, "writing table_base reg\n"},
        {"write 6", 0, 1, 6, nullptr, "writing far\n"},
        {"drain", 0, 1, 7, &Core_signals::d_dc_drain_wb, "drain wb\n"},
        {"copy back and invalidate", 0, 1, 7, &Core_signals::d_dc_copyback_ent_flush,
         "copyback entry dcache flush\n"},
        {"flush one translation", 0, 1, 8, &Core_signals::d_dtb_flush_ent, "flush ent dtb\n"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Cp15 p;
        Core_signals& c = p.c;
        p.m.a_trace = 0x100000;
        c.cycle = 9;
        c.d_rd_cfg = k.read;
        c.d_wr_cfg = k.write;
        c.cfg_crn = k.crn;
        if (k.operation)
            c.*k.operation = 1;
        p.eval(LOW);
        const std::string once = std::string(k.lines) + "config access in cycle 9\n";
        EXPECT_EQ(printed(), once);
        p.eval(LOW);
        EXPECT_EQ(printed(), once + once) << "again in the next evaluation";
    }
    // No register access: nothing, whatever else is requested.
    Cp15 p;
    p.m.a_trace = 0x100000;
    p.c.d_dc_drain_wb = 1;
    p.eval(LOW);
    EXPECT_EQ(printed(), "");
    // The trace bit off: nothing.
    Cp15 q;
    q.c.d_rd_cfg = 1;
    q.c.cfg_crn = 1;
    q.eval(LOW);
    EXPECT_EQ(printed(), "");
}

}  // namespace
