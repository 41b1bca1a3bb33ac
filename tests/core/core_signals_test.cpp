// The registration of the core's signals: the table's totals and widths,
// the three routines and their boundaries, byte order, the storage each
// state reaches, several cores side by side, and a registration whose
// allocation fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>

#include "core/core_model.h"
#include "kernel/names.h"
#include "kernel/sim/schedule.h"
#include "kernel/state/lw_array.h"
#include "kernel/state/state.h"
#include "schedule_test.h"

// The replacement pair below is malloc and free underneath.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Allocations of exactly this size fail while it is set (a State's).
static std::size_t failing_size = 0;

void* operator new(std::size_t n)
{
    if (failing_size != 0 && n == failing_size) {
        failing_size = 0;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

class CoreSignals : public core_test::Schedule_test {
protected:
    static State* state(const std::string& name) { return dynamic_cast<State*>(find_name(name.c_str())); }
};

TEST_F(CoreSignals, TableTotalsAndWidths)
{
    // 2,610 signals over 17 widths and 83 word arrays of 1,154 words.
    std::map<int, int> widths;
    std::map<std::pair<int, int>, int> shapes;
    int signals = 0, arrays = 0, words = 0;
    for (int i = 0; i < core_signal_entry_count; ++i) {
        const Core_signal_entry& e = core_signal_entries[i];
        if (e.count < 0) {
            ++signals;
            ++widths[e.width];
        } else {
            ++arrays;
            words += e.count;
            ++shapes[{e.count, e.width}];
        }
    }
    EXPECT_EQ(signals, 2610);
    EXPECT_EQ(arrays, 83);
    EXPECT_EQ(words, 1154);
    // The lists' widths. Two variables carry more than their registered
    // width: a read's low address bits (five, registered 3) and the next
    // replacement pointer (0 to 31, registered 1).
    const std::map<int, int> expected = {{1, 1967}, {2, 82}, {3, 59}, {4, 60}, {5, 24},  {6, 2},
                                         {7, 4},    {8, 28}, {10, 2}, {12, 5}, {13, 1},  {16, 5},
                                         {20, 4},   {24, 1}, {26, 2}, {28, 2}, {32, 362}};
    EXPECT_EQ(widths, expected);
    const struct {
        const char* name;
        int width;
    } narrow[] = {{"dld_config_word", 3}, {"m_new_dtlb_fill_entry", 1}};
    for (const auto& n : narrow) {
        const Core_signal_entry* found = nullptr;
        for (int i = 0; i < core_signal_entry_count; ++i)
            if (std::strcmp(core_signal_entries[i].name, n.name) == 0)
                found = &core_signal_entries[i];
        ASSERT_NE(found, nullptr) << n.name;
        EXPECT_EQ(found->width, n.width) << n.name;
    }
    EXPECT_EQ(shapes[std::make_pair(8, 32)], 22);
    EXPECT_EQ(shapes[std::make_pair(128, 32)], 2);
    EXPECT_EQ(shapes[std::make_pair(30, 32)], 2);  // r and rWritten
}

TEST_F(CoreSignals, RoutinesAndByteOrder)
{
    // Each name sorts strictly after the one before, byte by byte.
    for (int i = 1; i < core_signal_entry_count; ++i)
        ASSERT_LT(std::strcmp(core_signal_entries[i - 1].name, core_signal_entries[i].name), 0)
            << core_signal_entries[i].name;
    const struct {
        int first;
        const char* first_name;
        const char* last_name;
        int count;
        int arrays;
    } routines[] = {
        {0, "A", "i_dec_11_8_0", 952, 21},
        {952, "i_dec_12bit_lit", "nTRST", 995, 8},
        {1947, "nWAIT", "zero_ext", 746, 54},
    };
    for (const auto& r : routines) {
        EXPECT_STREQ(core_signal_entries[r.first].name, r.first_name);
        EXPECT_STREQ(core_signal_entries[r.first + r.count - 1].name, r.last_name);
        int arrays = 0;
        for (int i = r.first; i < r.first + r.count; ++i)
            arrays += core_signal_entries[i].count >= 0;
        EXPECT_EQ(arrays, r.arrays) << r.first_name;
    }
    EXPECT_EQ(core_signal_entry_count, 2693);

    // Each routine registers its run of names, in order.
    auto m = std::make_unique<Core_model>();
    ASSERT_EQ(register_core_signals_2(*m, "t2.c."), 1);
    EXPECT_EQ(m->states.size() + m->arrays.size(), 995u);
    EXPECT_NE(state("t2.c.i_dec_12bit_lit"), nullptr);
    EXPECT_NE(state("t2.c.nTRST"), nullptr);
    EXPECT_EQ(state("t2.c.i_dec_11_8_0"), nullptr);
    EXPECT_EQ(state("t2.c.nWAIT"), nullptr);
}

TEST_F(CoreSignals, StatesReachTheirOwnWords)
{
    auto m = std::make_unique<Core_model>();
    m->c.B_A = 0x1234;
    m->c.r[29] = 77;
    ASSERT_EQ(register_core_signals(*m, ""), 1);
    EXPECT_EQ(m->states.size(), 2610u);
    EXPECT_EQ(m->arrays.size(), 83u);
    // Signals read 0 after registration; word arrays keep their words.
    EXPECT_EQ(m->c.B_A, 0u);
    EXPECT_EQ(m->c.r[29], 77u);

    State* ba = state("c.B_A");
    ASSERT_NE(ba, nullptr);
    EXPECT_EQ(ba->type(), SIGNAL);
    EXPECT_EQ(ba->width(), 32);
    EXPECT_EQ(ba->word_ptr(), &m->c.B_A);
    // A latch's state shows its output word.
    EXPECT_EQ(state("c.b_ild_gnt")->word_ptr(), &m->c.b_ild_gnt.q);
    EXPECT_EQ(state("c.A")->width(), 26);

    // Case makes distinct names over distinct words.
    State* upper = state("c.i_FIQ");
    State* lower = state("c.i_fiq");
    ASSERT_NE(upper, nullptr);
    ASSERT_NE(lower, nullptr);
    EXPECT_NE(upper->word_ptr(), lower->word_ptr());

    // A word array: its count, width and words.
    State* r = state("c.r");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->type(), LONGWORD_ARRAY);
    EXPECT_EQ(r->array_size(), 30);
    EXPECT_STREQ(r->description(), "array of 30 32-bit signals");
    uint32_t w[2] = {};
    ASSERT_EQ(r->read(w, 29), 1);
    EXPECT_EQ(w[0], 77u);
    EXPECT_EQ(r->read(w, 30), 0);
    EXPECT_NE(out.find("Lw_array index is out-of-bounds."), std::string::npos);
    ASSERT_EQ(r->read(w, 0), 1);
    State* sbq = state("c.sb_queue_bn");
    ASSERT_NE(sbq, nullptr);
    EXPECT_EQ(sbq->array_size(), 4);
    EXPECT_EQ(sbq->width(), 2);

    // A registered width is what the state says, not what the variable
    // holds: the replacement pointer counts 0 to 31 under its 1-bit name.
    State* fill = state("c.m_new_dtlb_fill_entry");
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->width(), 1);
    m->c.m_new_dtlb_fill_entry = 17;
    ASSERT_EQ(fill->read(w, 0), 1);
    EXPECT_EQ(w[0], 17u);

    // Writes through a state are whole words, as the model keeps them.
    ASSERT_EQ(state("c.B_WRITE")->write_int(-1), 1);
    EXPECT_EQ(m->c.B_WRITE, 0xFFFFFFFFu);

    // mux_wb_high < nCAS < new_ibeat_cntr in the name list.
    const Name* n = find_name("c.mux_wb_high");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(std::string(n->next()->name()), "c.nCAS");
    const Name* last = find_name("c.zero_ext");
    ASSERT_NE(last, nullptr);
}

TEST_F(CoreSignals, EachChipItsOwnCore)
{
    auto first = std::make_unique<Core_model>();
    auto second = std::make_unique<Core_model>();
    ASSERT_EQ(register_core_signals(*first, ""), 1);
    first->c.B_A = 0xA0000010;
    first->c.r[3] = 5;
    ASSERT_EQ(register_core_signals(*second, "chip1."), 1);
    // The second registration leaves the first core's values alone.
    EXPECT_EQ(first->c.B_A, 0xA0000010u);
    EXPECT_EQ(first->c.r[3], 5u);
    State* a = state("c.B_A");
    State* b = state("chip1.c.B_A");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->word_ptr(), &first->c.B_A);
    EXPECT_EQ(b->word_ptr(), &second->c.B_A);
    ASSERT_EQ(b->write_int(7), 1);
    EXPECT_EQ(first->c.B_A, 0xA0000010u);
    // Names stay unique: one state per name.
    const Name* n = find_name("c.B_A");
    EXPECT_NE(std::string(n->next()->name()), "c.B_A");
}

TEST_F(CoreSignals, FailedAllocationIsReportedAndTheRestRegistered)
{
    auto m = std::make_unique<Core_model>();
    m->states.reserve(4000);
    failing_size = sizeof(State);
    EXPECT_EQ(register_core_signals(*m, "t5."), 0);
    EXPECT_NE(out.find("Out of memory registering core signal \"t5.c.A\".\n"), std::string::npos) << out;
    EXPECT_EQ(state("t5.c.A"), nullptr);
    EXPECT_NE(state("t5.c.A_drv"), nullptr);
    EXPECT_EQ(m->states.size(), 2609u);
}

}  // namespace
