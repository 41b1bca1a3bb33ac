// The monitor's table of a core's storage, built from the same signal
// table as the registration: byte order, every registered signal with its
// own words, latches laid out as output, input and spare, and the boxes'
// further arrays beside them.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "core/core_boxes.h"
#include "core/core_model.h"
#include "core/monitor/signal_table.h"

namespace {

const Monitor_signal* entry(const char* name)
{
    for (int i = 0; i < monitor_signal_count; ++i)
        if (std::strcmp(monitor_signals[i].name, name) == 0)
            return &monitor_signals[i];
    return nullptr;
}

TEST(CoreMonitorTable, ByteOrderAndTheRegisteredSignals)
{
    for (int i = 1; i < monitor_signal_count; ++i)
        ASSERT_LT(std::strcmp(monitor_signals[i - 1].name, monitor_signals[i].name), 0)
            << monitor_signals[i].name;

    // Every registration is in the table over the same words, width and
    // count; what else the table holds are box arrays.
    std::map<std::string, const Core_signal_entry*> registered;
    for (int i = 0; i < core_signal_entry_count; ++i)
        registered[core_signal_entries[i].name] = &core_signal_entries[i];
    int found = 0;
    for (int i = 0; i < monitor_signal_count; ++i) {
        const Monitor_signal& s = monitor_signals[i];
        auto it = registered.find(s.name);
        if (it == registered.end()) {
            EXPECT_GT(s.count, 0) << s.name << ": only arrays join the registered signals";
            continue;
        }
        ++found;
        EXPECT_EQ(s.offset, it->second->offset) << s.name;
        EXPECT_EQ(s.width, it->second->width) << s.name;
        EXPECT_EQ(s.count, it->second->count) << s.name;
        EXPECT_TRUE(s.kind >= 0 && s.kind <= 15) << s.name;
    }
    EXPECT_EQ(found, core_signal_entry_count);
}

TEST(CoreMonitorTable, StorageByKind)
{
    auto m = std::make_unique<Core_model>();
    Core_signals& c = m->c;

    // A latch: output, then the input the next edge takes.
    const Monitor_signal* gnt = entry("b_ild_gnt");
    ASSERT_NE(gnt, nullptr);
    EXPECT_EQ(gnt->kind, 6);
    EXPECT_EQ(monitor_signal_storage(c, *gnt, 0), &c.b_ild_gnt.q);
    EXPECT_EQ(monitor_signal_storage(c, *gnt, 0) + 1, &c.b_ild_gnt.d);

    // A word array: element i is i words on.
    const Monitor_signal* r = entry("r");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->count, 30);
    EXPECT_EQ(monitor_signal_storage(c, *r, 29), &c.r[29]);

    // A box array of latches: three words per element.
    const Monitor_signal* pc = entry("i_buf_alu_wr_pc");
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(pc->kind, 6);
    EXPECT_EQ(monitor_signal_storage(c, *pc, 3), &c.i_buf_alu_wr_pc[3].q);
    EXPECT_EQ(monitor_kind_words(6, 1), 3);

    // A plain signal, a gated clock, the byte-order fix.
    const struct {
        const char* name;
        int kind;
        uint32_t* word;
    } cases[] = {
        {"B_A", 15, &c.B_A},
        {"B_WRITE", 14, &c.B_WRITE},
        {"rclkB_W", 1, &c.rclkB_W},
        {"big_endian_fix", 11, &c.big_endian_fix},
    };
    for (const auto& t : cases) {
        const Monitor_signal* s = entry(t.name);
        ASSERT_NE(s, nullptr) << t.name;
        EXPECT_EQ(s->kind, t.kind) << t.name;
        EXPECT_EQ(s->count, -1) << t.name;
        EXPECT_EQ(monitor_signal_storage(c, *s, 0), t.word) << t.name;
    }
    EXPECT_EQ(entry("c.B_A"), nullptr);  // names carry no "c."
}

TEST(MonitorSignalTable, FetchAndShifterBoxStorageIsReachable)
{
    auto m = std::make_unique<Core_model>();
    Core_signals& c = m->c;
    const struct {
        const char* name;
        int count, kind;
        uint32_t* last;
    } arrays[] = {
        {"icache_fill_ptr", 16, 14, &c.icache_fill_ptr[15]},
        {"e_shiftIn", 2, 15, &c.e_shiftIn[1]},
        {"idom_reg", 16, 15, &c.idom_reg[15]},
    };
    for (const auto& t : arrays) {
        const Monitor_signal* s = entry(t.name);
        ASSERT_NE(s, nullptr) << t.name;
        EXPECT_EQ(s->count, t.count) << t.name;
        EXPECT_EQ(s->kind, t.kind) << t.name;
        EXPECT_EQ(monitor_signal_storage(c, *s, t.count - 1), t.last) << t.name;
    }

    // The shifter's input pair holds the selection of the last shifting
    // instruction; one that passes its operand through keeps it. Each
    // instruction enters execute at a rising edge, its operand and
    // controls formed in the low half before.
    const auto enter_execute = [&m, &c](uint32_t rm, uint32_t gets_rm) {
        c.i_rf_rd_rm = rm;
        c.i_shf_low_rm_h = c.i_shf_high_zero_h = 1;  // a right shift
        c.i_shiftCnt = 1;
        c.i_shift_out_gets_rm = gets_rm;
        c.phiA = 0;
        ebox_low(*m);
        c.phiA = c.phiA_E = 1;
        ebox_latch(*m);
        ebox_rise(*m);
    };
    enter_execute(0x80000001u, 0);
    EXPECT_EQ(c.e_shiftIn[0], 0x80000001u);
    EXPECT_EQ(c.e_shiftIn[1], 0u);
    EXPECT_EQ(c.e_shiftOut, 0x40000000u);
    enter_execute(0x1234u, 1);
    EXPECT_EQ(c.e_shiftOut, 0x1234u);
    EXPECT_EQ(c.e_shiftIn[0], 0x80000001u);
}

}  // namespace
