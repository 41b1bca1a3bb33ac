// Values through handles: scalars, arrays, FIFO entries, CAM data,
// statistics, buses, imported states, chip identification and reference
// packets.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kernel/state/array.h"
#include "kernel/state/bus.h"
#include "kernel/state/cam.h"
#include "kernel/state/data.h"
#include "kernel/state/fifo.h"
#include "kernel/state/lw_array.h"
#include "kernel/state/statistics.h"
#include "kernel/ucode/ucode.h"
#include "tests/kernel/dira_fixture.h"

namespace {

using DiraValues = DiraTest;

// Looks for a piece only, because the captured output may hold other text around the expected
// message.
bool has(const std::string& text, const std::string& piece)
{
    return text.find(piece) != std::string::npos;
}

// An imported state has no storage of its own: the handle reads and writes the host's word, so a
// change on either side shows on the other at once.
TEST_F(DiraValues, ImportedStateIsReadAndWrittenThroughItsHandle)
{
    uint32_t word = 77;
    ASSERT_EQ(DIRA_import_state("host.word", &word, 0), 1);
    EXPECT_EQ(word, 0u);  // registration clears it
    DIRA_HANDLE h = DIRA_get_handle("host.word", -1);
    uint32_t v = 0x12345678;
    EXPECT_EQ(DIRA_set_state_value(h, &v), 1);
    EXPECT_EQ(word, 0x12345678u);
    // Written directly by the host, without telling the interface; the read below must still see
    // 5.
    word = 5;
    uint32_t out = 0;
    EXPECT_EQ(DIRA_get_state_value(h, &out), 1);
    EXPECT_EQ(out, 5u);

    // A name can be imported once. The second attempt fails with a message even though the word is
    // the same one.
    EXPECT_EQ(DIRA_import_state("host.word", &word, 0), 0);
    EXPECT_TRUE(has(take(), "State name, \"host.word\", could not be imported because it already "
                            "exists.\n"));
    // A null word is refused before anything is registered, so the name stays unknown.
    EXPECT_EQ(DIRA_import_state("host.null", nullptr, 0), 0);
    EXPECT_EQ(find_name("host.null"), nullptr);

    uint32_t excluded_word = 0;
    // The last argument set to 1 marks the state as excluded; it is permanent as well.
    ASSERT_EQ(DIRA_import_state("host.excluded", &excluded_word, 1), 1);
    auto* s = dynamic_cast<State*>(find_name("host.excluded"));
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->excluded());
    EXPECT_TRUE(s->is_permanent());

    EXPECT_EQ(DIRA_get_state_value(h, nullptr), 0);
    EXPECT_TRUE(has(take(), "NULL pointer passed to DIRA_get_state_value()\n"));
    EXPECT_EQ(DIRA_set_state_value(h, nullptr), 0);
    EXPECT_TRUE(has(take(), "NULL pointer passed to DIRA_set_state_value()\n"));
    // Both states refer to local words of this test, so they are removed before those words go out
    // of scope.
    delete s;
    delete dynamic_cast<State*>(find_name("host.word"));
}

// A handle of a whole array names no single value. The plain get and set entries refuse it, while
// the array entries take the same handle together with an index.
TEST_F(DiraValues, WholeArrayHandleNeedsAnIndexWhileElementAccessWorks)
{
    Array array("t.arr", 8, 32, ARRAY);
    array.write_lw(3, 0xABCD);
    DIRA_HANDLE whole = DIRA_get_handle("t.arr", -1);
    uint32_t w = 0;
    // The get and set entries word their refusals differently, so each text is checked separately.
    EXPECT_EQ(DIRA_get_state_value(whole, &w), 0);
    EXPECT_TRUE(has(take(), "Cannot get state value of a handle of array, \"t.arr\" without an "
                            "array index in DIRA_get_state_value()\n"));
    EXPECT_EQ(DIRA_set_state_value(whole, &w), 0);
    EXPECT_TRUE(has(take(), "Handle, " + std::to_string(whole) +
                                ", addresses array \"t.arr\" without an array index in "
                                "DIRA_set_state_value()\n"));

    EXPECT_EQ(DIRA_get_array_state_value(whole, 3, &w), 1);
    EXPECT_EQ(w, 0xABCDu);
    // An element never written reads as not valid, without a message.
    EXPECT_EQ(DIRA_get_array_state_value(whole, 4, &w), -1);
    // Result -1 means a proper element without a valid value; 0 is for misuse and comes with a
    // message.
    EXPECT_EQ(take(), "");
    uint32_t nine = 9;
    // The write makes element 4 valid, so the element handle taken next can read it.
    EXPECT_EQ(DIRA_set_array_state_value(whole, 4, &nine), 1);
    DIRA_HANDLE elem = DIRA_get_handle("t.arr", 4);
    EXPECT_EQ(DIRA_get_state_value(elem, &w), 1);
    EXPECT_EQ(w, 9u);
    uint32_t ten = 10;
    EXPECT_EQ(DIRA_set_state_value(elem, &ten), 1);
    int status = 0;
    // Reads past the interface, straight from the Array, to show that the handle wrote into the
    // model's own storage.
    EXPECT_EQ(array.read_lw(4, &status), 10u);

    // Out of bounds and non-arrayed states fail with their reports.
    EXPECT_EQ(DIRA_set_array_state_value(whole, 8, &ten), 0);
    EXPECT_TRUE(has(take(), "\"t.arr\" is not an arrayed state in DIRA_set_array_state_value()\n"));
    DIRA_HANDLE scalar = DIRA_get_handle("sim.time", -1);
    EXPECT_EQ(DIRA_get_array_state_value(scalar, 0, &w), 0);
    EXPECT_TRUE(has(take(), "\"sim.time\" is not an arrayed state in DIRA_get_array_state_value()\n"));
    EXPECT_EQ(DIRA_get_array_state_value(12345, 0, &w), 0);
    // The number is printed in hexadecimal here: 12345 is 0x3039.
    EXPECT_TRUE(has(take(), "DIRA_get_array_state_value(): Invalid state handle 0x3039\n"));
    EXPECT_EQ(DIRA_set_array_state_value(12345, 0, &w), 0);
    EXPECT_TRUE(has(take(), "DIRA_set_array_state_value(): Invalid state handle 0x3039\n"));
}

// Elements of this other array class are reached through the same handle entries. With 4 elements,
// index 4 is already outside and gets no handle.
TEST_F(DiraValues, LongwordArrayElementsReadThroughHandles)
{
    Lw_array lw;
    ASSERT_EQ(lw.create("t.lw", 16, 4), 1);
    lw.write(2, 0xBEEF);
    DIRA_HANDLE h = DIRA_get_handle("t.lw", 2);
    uint32_t w = 0;
    EXPECT_EQ(DIRA_get_state_value(h, &w), 1);
    EXPECT_EQ(w, 0xBEEFu);
    EXPECT_EQ(DIRA_get_handle("t.lw", 4), -1);
}

// A FIFO can be addressed in two ways: by a handle that means whatever entry is oldest now, or by
// one tied to a fixed slot of the ring.
TEST_F(DiraValues, FifoHandleFollowsTheOldestEntry)
{
    Fifo fifo("t.q", 32, 4);
    fifo.push(Data(32, 11));
    fifo.push(Data(32, 22));
    DIRA_HANDLE oldest = DIRA_get_fifo_handle("t.q", 0);
    uint32_t w = 0;
    EXPECT_EQ(DIRA_get_state_value(oldest, &w), 1);
    EXPECT_EQ(w, 11u);
    int status = 0;
    fifo.pop(&status);
    // The same handle now reads 22, because the pop made the second entry the oldest.
    EXPECT_EQ(DIRA_get_state_value(oldest, &w), 1);
    EXPECT_EQ(w, 22u);
    fifo.pop(&status);
    EXPECT_EQ(DIRA_get_state_value(oldest, &w), -1);  // empty

    // A slot handle stands for the ring slot itself.
    fifo.push(Data(32, 33));  // lands in slot 2
    // The pushes of 11 and 22 used slots 0 and 1, so 33 went into slot 2 although the FIFO was
    // empty.
    DIRA_HANDLE slot2 = DIRA_get_handle("t.q", 2);
    EXPECT_EQ(DIRA_get_state_value(slot2, &w), 1);
    EXPECT_EQ(w, 33u);
    uint32_t v = 44;
    EXPECT_EQ(DIRA_set_state_value(slot2, &v), 1);
    // The only entry is at position 0 and lives in slot 2, so the value written through the slot
    // handle is read back here.
    EXPECT_EQ(fifo.read(0, &status).to_unsigned(), 44u);
    DIRA_HANDLE slot0 = DIRA_get_handle("t.q", 0);
    // Slot 0 was emptied by the first pop. Writing to it is refused and does not create an entry.
    EXPECT_EQ(DIRA_set_state_value(slot0, &v), 0);  // slot holds no entry
}

// Here the index is a position counted from the oldest entry. With 1 entry of 3 in use, position 0
// reads as 1, positions 1 and 2 lie beyond the fill, and 3 or -1 is out of bounds and returns 0.
TEST_F(DiraValues, FifoEntriesByPosition)
{
    Fifo fifo("t.q2", 32, 3);
    fifo.push(Data(32, 5));
    DIRA_HANDLE h = DIRA_get_handle("t.q2", -1);
    int used = 0, capacity = 0;
    EXPECT_EQ(DIRA_get_fifo_fullness(h, &used, &capacity), 1);
    EXPECT_EQ(used, 1);
    EXPECT_EQ(capacity, 3);
    // Both outputs are required; one null pointer fails the call.
    EXPECT_EQ(DIRA_get_fifo_fullness(h, &used, nullptr), 0);
    EXPECT_TRUE(has(take(), "NULL pointer passed to DIRA_get_fifo_fullness()\n"));

    uint32_t w = 0;
    EXPECT_EQ(DIRA_get_fifo_state_value(h, 0, &w), 1);
    EXPECT_EQ(w, 5u);
    EXPECT_EQ(DIRA_get_fifo_state_value(h, 2, &w), -1);  // inside capacity, beyond fill
    take();
    EXPECT_EQ(DIRA_get_fifo_state_value(h, 3, &w), 0);
    EXPECT_TRUE(has(take(), "Fifo index, 3, for fifo, t.q2, is out of bounds.\n"));
    EXPECT_EQ(DIRA_get_fifo_state_value(h, -1, &w), 0);

    uint32_t v = 9;
    EXPECT_EQ(DIRA_set_fifo_state_value(h, 0, &v), 1);
    int status = 0;
    EXPECT_EQ(fifo.read(0, &status).to_unsigned(), 9u);
    EXPECT_EQ(DIRA_set_fifo_state_value(h, 1, &v), 0);  // written, but beyond fill
    EXPECT_EQ(DIRA_set_fifo_state_value(h, 3, &v), 0);
    // A set by position changes existing entries only and never adds one, so the count is still 1
    // after the writes at 1 and 3.
    EXPECT_EQ(fifo.count(), 1);

    DIRA_HANDLE scalar = DIRA_get_handle("sim.time", -1);
    take();
    // All three FIFO entries refuse a scalar, each naming itself in the message.
    EXPECT_EQ(DIRA_get_fifo_fullness(scalar, &used, &capacity), 0);
    EXPECT_TRUE(has(take(), "Non-fifo state, sim.time, referenced in DIRA_get_fifo_fullness.\n"));
    EXPECT_EQ(DIRA_get_fifo_state_value(scalar, 0, &w), 0);
    EXPECT_TRUE(has(take(), "Non-fifo state, sim.time, referenced in DIRA_get_fifo_state_value.\n"));
    EXPECT_EQ(DIRA_set_fifo_state_value(scalar, 0, &w), 0);
    EXPECT_TRUE(has(take(), "Non-fifo state, sim.time, referenced in DIRA_set_fifo_state_value.\n"));
}

// 100 bits are three full words and 4 bits of a fourth. Data takes its words with the highest
// first, while the interface hands them over with the lowest first, so 0xF, 3, 2, 1 arrives as 1,
// 2, 3, 0xF.
TEST_F(DiraValues, WideFifoEntriesUseEveryWordAndKeepTheWidth)
{
    Fifo fifo("t.packets", 100, 2);
    fifo.push(Data(100, 0xF, 3, 2, 1));
    DIRA_HANDLE h = DIRA_get_fifo_handle("t.packets", 0);
    // A read fills as many words as the state's width needs, so a 100-bit entry requires room for
    // four.
    uint32_t w[4] = {};
    ASSERT_EQ(DIRA_get_state_value(h, w), 1);
    EXPECT_EQ(w[0], 1u);
    EXPECT_EQ(w[1], 2u);
    EXPECT_EQ(w[2], 3u);
    EXPECT_EQ(w[3], 0xFu);
    // Bits above the width are dropped, not stored.
    const uint32_t v[4] = {10, 20, 30, 0xFFFFFFFF};
    // Of the top word 0xFFFFFFFF only the 4 bits inside the width survive, which leaves 0xF.
    ASSERT_EQ(DIRA_set_fifo_state_value(h, 0, v), 1);
    int status = 0;
    Data d = fifo.read(0, &status);
    EXPECT_EQ(d.raw_words()[2], 30u);
    EXPECT_EQ(d.raw_words()[3], 0xFu);
}

// The width reported is that of the stored packet, 100 bits, and not the 32 given for the CAM
// itself. An entry that was never written has no data to return.
TEST_F(DiraValues, CamDataOfEntriesInUse)
{
    Cam cam("t.cam", 4, 32);
    Data packet(100, 0xA, 3, 2, 1);
    ASSERT_EQ(cam.write(0x55, &packet), 1);
    DIRA_HANDLE h = DIRA_get_handle("t.cam", -1);
    uint32_t w[4] = {};
    int width = 0;
    EXPECT_EQ(DIRA_get_cam_data(h, 0, w, 4, &width), 1);
    EXPECT_EQ(width, 100);
    EXPECT_EQ(w[0], 1u);
    EXPECT_EQ(w[3], 0xAu);
    // The capacity is counted in words: three hold 96 bits, so the 100-bit packet is refused with
    // -1 instead of being cut.
    EXPECT_EQ(DIRA_get_cam_data(h, 0, w, 3, &width), -1);  // no room for 100 bits
    EXPECT_EQ(DIRA_get_cam_data(h, 1, w, 4, &width), 0);   // not in use
    EXPECT_EQ(DIRA_get_cam_data(h, 4, w, 4, &width), 0);   // outside
    // The width output is required, even when the buffer is large enough.
    EXPECT_EQ(DIRA_get_cam_data(h, 0, w, 4, nullptr), 0);
    EXPECT_TRUE(has(take(), "NULL pointer passed to DIRA_get_cam_data()\n"));
    DIRA_HANDLE scalar = DIRA_get_handle("sim.time", -1);
    EXPECT_EQ(DIRA_get_cam_data(scalar, 0, w, 4, &width), 0);
    EXPECT_TRUE(has(take(), "Non-CAM state, sim.time, referenced in DIRA_get_cam_data.\n"));
}

// Four buckets of width 10 start at 0: sample 1 falls into bucket 0, while 12 and 15 fall into
// bucket 1. Sample 99 lies above the last bucket but still counts in the number of samples, the
// maximum and the total, 1 + 12 + 15 + 99 = 127.
TEST_F(DiraValues, StatisticsCharacteristicsAndBuckets)
{
    Statistic st("t.stat", "queue depth", "entries", 4, 0, 10);
    // The name is attached by value: 10 is the start of bucket 1, so that bucket carries it.
    st.define_bucket_name(10, "busy");
    for (int v : {1, 12, 15, 99})
        st.add_sample(v);
    DIRA_HANDLE h = DIRA_get_handle("t.stat", -1);
    DIRA_STAT_CHARACTERISTIC c{};
    ASSERT_EQ(DIRA_get_stat_characteristic(h, &c), 1);
    EXPECT_EQ(c.samples, 4);
    EXPECT_EQ(c.min, 1);
    EXPECT_EQ(c.max, 99);
    EXPECT_EQ(c.total, 127);
    EXPECT_EQ(c.bucket_count, 4);
    EXPECT_EQ(c.bucket_width, 10);
    EXPECT_EQ(c.has_bucket_names, 1);
    EXPECT_STREQ(c.title, "queue depth");
    EXPECT_STREQ(c.units, "entries");

    int32_t count = 0;
    char name[16];
    EXPECT_EQ(DIRA_get_stat_bucket_data(h, 1, &count, name, sizeof name), 1);
    EXPECT_EQ(count, 2);
    // The name comes back with a colon added; a bucket without a name gives an empty text.
    EXPECT_STREQ(name, "busy:");
    EXPECT_EQ(DIRA_get_stat_bucket_data(h, 0, &count, name, sizeof name), 1);
    EXPECT_STREQ(name, "");
    // The count may be null. Three bytes hold "bu" and the terminator, and -1 tells that the name
    // was cut.
    EXPECT_EQ(DIRA_get_stat_bucket_data(h, 1, nullptr, name, 3), -1);
    EXPECT_STREQ(name, "bu");
    EXPECT_EQ(DIRA_get_stat_bucket_data(h, 4, &count, name, sizeof name), 0);
    DIRA_HANDLE scalar = DIRA_get_handle("sim.time", -1);
    EXPECT_EQ(DIRA_get_stat_characteristic(scalar, &c), 0);
    EXPECT_EQ(DIRA_get_stat_bucket_data(scalar, 0, &count, name, sizeof name), 0);
}

// Buses made through the interface go on this test's board list.
Bus* board_buses[3] = {};
// Returns the address of the list head and not the head itself, so that the interface can link a
// new bus in. The array has heads for domains 0 to 2 only.
Bus** board_list(int domain)
{
    return &board_buses[domain];
}

// Adds a place for new buses to live and frees them after each test, together with the clients
// attached to them.
class DiraBuses : public DiraTest {
protected:
    void SetUp() override
    {
        DiraTest::SetUp();
        // Must come after the base SetUp, which resets dira_services and would wipe this entry.
        dira_services.board_bus_list = board_list;
    }
    // The buses are freed while the Schedule still exists; the base TearDown that destroys it runs
    // last.
    void TearDown() override
    {
        for (Bus*& head : board_buses)
            while (Bus* b = head) {
                // The head moves on before the bus is deleted, since its next pointer cannot be
                // read afterwards.
                head = b->next;
                // Asks for the first client again each time, so the loop relies on a deleted
                // client having left the bus.
                while (Bus_client* c = b->first_client())
                    delete c;
                delete b;
            }
        DiraTest::TearDown();
    }
};

// The result tells three cases apart: 1 for a new bus, -1 when a bus of that name exists already,
// and 0 for a name taken by another kind of state, a domain outside 0 to 2 or a collecting list
// that is not empty.
TEST_F(DiraBuses, AddBusChecksNameDomainAndTheCollectingList)
{
    EXPECT_EQ(DIRA_add_bus("t.bus", 1, 8), 1);
    ASSERT_NE(board_buses[1], nullptr);
    EXPECT_STREQ(board_buses[1]->name(), "t.bus");
    // A new bus passes through the static collecting list of its domain and is moved to the board
    // list, so the former is empty again.
    EXPECT_EQ(Bus::bus_list_fbus_clk, nullptr);
    EXPECT_EQ(DIRA_add_bus("t.bus", 1, 8), -1);
    EXPECT_EQ(DIRA_add_bus("sim.time", 1, 8), 0);
    EXPECT_EQ(DIRA_add_bus("t.bus3", 3, 8), 0);
    EXPECT_TRUE(has(take(), "Unsupported clock type 3"));
    Bus stray;
    // Puts a bus on the collecting list of domain 2 without moving it on, which makes the next add
    // for that domain fail.
    stray.init("t.stray", 2, 4);  // left on the collecting list
    EXPECT_EQ(DIRA_add_bus("t.bus2", 2, 8), 0);
    EXPECT_TRUE(has(take(), "Bus::bus_list_pci_clk is unexpectedly non-NULL\n"));
    // The list head is static and outlives this test, so it is cleared before the local bus is
    // destroyed; otherwise it would point at a dead object.
    Bus::bus_list_pci_clk = nullptr;
    stray.next = nullptr;
}

TEST_F(DiraBuses, ClientsOnlyDuringInitialisationAndTheySurviveReset)
{
    ASSERT_EQ(DIRA_add_bus("t.b", 0, 16), 1);
    // An unknown name and a name of the wrong kind are reported differently.
    EXPECT_EQ(DIRA_add_bus_client("t.nobus", "c"), 0);
    EXPECT_TRUE(has(take(), "The state element, \"t.nobus\" was not found in DIRA_add_bus_client()\n"));
    EXPECT_EQ(DIRA_add_bus_client("sim.time", "c"), 0);
    EXPECT_TRUE(has(take(), "\"sim.time\" is not a valid BUS state, in DIRA_add_bus_client()\n"));
    int32_t users = State::user_state_count();
    ASSERT_EQ(DIRA_add_bus_client("t.b", "t.b.client"), 1);
    EXPECT_EQ(State::user_state_count(), users);  // a model's client, not a user state
    EXPECT_EQ(DIRA_add_bus_client("t.b", "t.b.client"), 0);
    EXPECT_TRUE(has(take(), "The bus client name, \"t.b.client\" was previously defined.\n"));

    // A client added through the interface is not counted as a user state, and this reset leaves
    // it attached to its bus.
    board_buses[0]->reset(0);  // sim_reset without "preserve"
    EXPECT_NE(find_name("t.b.client"), nullptr);
    EXPECT_EQ(board_buses[0]->client_count(), 1);

    // Set by hand to stand for the end of model initialisation; from then on adding a client is
    // refused.
    schedule->model_initialized = true;
    EXPECT_EQ(DIRA_add_bus_client("t.b", "t.b.late"), 0);
    EXPECT_TRUE(has(take(), "The routine DIRA_add_bus_client must be called from "
                            "\"foreign_model_initialize()\".\n"));
}

// Follows one bus through four conditions: a single driver, contention, undriven, and undriven
// with a deposited value. The writes by the clients take effect at the next evaluate, so each
// condition needs its own call.
TEST_F(DiraBuses, DriversDepositsAndValidity)
{
    ASSERT_EQ(DIRA_add_bus("t.d", 0, 32), 1);
    ASSERT_EQ(DIRA_add_bus_client("t.d", "t.d.one"), 1);
    ASSERT_EQ(DIRA_add_bus_client("t.d", "t.d.two"), 1);
    Bus* bus = board_buses[0];
    DIRA_HANDLE hb = DIRA_get_handle("t.d", -1);
    DIRA_HANDLE h1 = DIRA_get_handle("t.d.one", -1);
    DIRA_HANDLE h2 = DIRA_get_handle("t.d.two", -1);
    // None of the expected results is -5, so the checks below also show that the outputs were
    // written.
    int count = -5, valid = -5;
    char names[32];

    // The second client drives through its handle.
    uint32_t v = 0x77;
    ASSERT_EQ(DIRA_set_state_value(h2, &v), 1);
    bus->evaluate();
    // The result is the handle of the sole driver, the same number as h2 because handles of one
    // state are shared.
    EXPECT_EQ(DIRA_client_driving_bus(hb, &count, names, sizeof names), h2);
    EXPECT_EQ(count, 1);
    EXPECT_STREQ(names, "t.d.two");
    EXPECT_EQ(DIRA_bus_data_validity(hb, &valid), 1);
    EXPECT_EQ(valid, 1);
    // A deposit may only fill in for a missing driver, so it is refused while a client's value is
    // on the bus.
    EXPECT_EQ(DIRA_deposit_bus_data(hb, 5), 0);
    EXPECT_TRUE(has(take(), "Model magic deposit on bus, \"t.d\" failed because a previous source "
                            "drove this bus.\n"));

    // Both drive: contention, no single driver.
    DIRA_set_state_value(h1, &v);
    DIRA_set_state_value(h2, &v);
    // Both clients offer the same 0x77, yet two drivers count as contention and the bus data is
    // not valid.
    bus->evaluate();
    take();
    EXPECT_EQ(DIRA_client_driving_bus(hb, &count, names, sizeof names), -1);
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(names, "t.d.one,t.d.two");
    // Five bytes cut the list of names to "t.d." and the terminator. The result is -1 as before,
    // so it does not tell a cut list from contention.
    EXPECT_EQ(DIRA_client_driving_bus(hb, &count, names, 5), -1);
    EXPECT_STREQ(names, "t.d.");
    EXPECT_EQ(DIRA_bus_data_validity(hb, &valid), 1);
    EXPECT_EQ(valid, 0);
    // A client's write lasts for one evaluation. Nobody has written since, so now nothing drives
    // the bus.
    bus->evaluate();  // undriven
    EXPECT_EQ(DIRA_bus_client_data_validity(h1, &valid), 1);
    EXPECT_EQ(valid, 0);

    // A deposit on an undriven bus.
    EXPECT_EQ(DIRA_deposit_bus_data(hb, 0x1234), 1);
    // -2 marks a deposited value, which has no client and thus no handle to return; the count is 1
    // and a fixed text takes the place of the name.
    EXPECT_EQ(DIRA_client_driving_bus(hb, &count, names, sizeof names), -2);
    EXPECT_EQ(count, 1);
    EXPECT_STREQ(names, "model magic");
    uint32_t w = 0;
    EXPECT_EQ(DIRA_get_state_value(hb, &w), 1);
    EXPECT_EQ(w, 0x1234u);

    // Bus entries do not accept a handle of a client, nor the client entry that of a bus.
    EXPECT_EQ(DIRA_client_driving_bus(h1, &count, names, sizeof names), -1);
    EXPECT_TRUE(has(take(), "State, t.d.one, must be of bus type in DIRA_client_driving_bus()\n"));
    EXPECT_EQ(DIRA_client_driving_bus(999, &count, names, sizeof names), -1);
    EXPECT_TRUE(has(take(), "Invalid DIRA_HANDLE detected in DIRA_client_driving_bus()\n"));
    EXPECT_EQ(DIRA_bus_client_data_validity(hb, &valid), 0);
    EXPECT_TRUE(has(take(), "State, t.d, must be of bus client type in "
                            "DIRA_bus_client_data_validity()\n"));
    EXPECT_EQ(DIRA_bus_data_validity(hb, nullptr), 0);
    EXPECT_TRUE(has(take(), "NULL pointer passed to DIRA_bus_data_validity()\n"));
    // The four limits are stored in the order given; the checks below look at the first and the
    // last.
    EXPECT_EQ(DIRA_set_bus_validity_checks("t.d", 1, 2, 3, 4), 1);
    EXPECT_EQ(bus->min_dead_warning, 1);
    EXPECT_EQ(bus->max_dead_limit, 4);
    EXPECT_EQ(DIRA_set_bus_validity_checks("t.d.one", 1, 2, 3, 4), 0);
    EXPECT_TRUE(has(take(), "\"t.d.one\" is not a valid BUS state, in DIRA_set_bus_validity_checks()\n"));
}

TEST_F(DiraValues, StateBornUserDefinedCountsAsAUserState)
{
    // Permanence is decided at construction: a script's bus client must be
    // born user-defined to be counted as a user state.
    int32_t permanent = State::permanent_state_count();
    int32_t users = State::user_state_count();
    // Both objects are handed over here. The removal below frees them, so the test deletes
    // neither.
    auto* s = new State("t.user_client", BUS_CLIENT, 8, new Bus_client, State::USER_DEFINED);
    EXPECT_FALSE(s->is_permanent());
    EXPECT_TRUE(s->user_defined());
    EXPECT_EQ(State::permanent_state_count(), permanent);
    EXPECT_EQ(State::user_state_count(), users + 1);
    EXPECT_EQ(State::remove(s), 1);  // deletes its client too
    EXPECT_EQ(State::user_state_count(), users);
}

// The low 4 bits of the chip id carry the stepping and the rest stays at 0x77000000. Larger
// steppings are clamped to 15 and not masked: 16 gives 15, where a mask would give 0.
TEST_F(DiraValues, ChipIdCarriesTheClampedStepping)
{
    EXPECT_EQ(DIRA_get_chip_id(), 0x77000001u);  // no parameter table: revision 1
    uint32_t stepping = 0;
    // The entry finds the stepping by this name. The state refers to the local word, so each
    // assignment in the loop is seen without registering again.
    State s("param.major_stepping", MODEL_ARTIFACT, 32, static_cast<void*>(&stepping));
    for (uint32_t v : {0u, 3u, 15u, 16u, 0xFFFFFFFFu}) {
        stepping = v;
        uint32_t id = DIRA_get_chip_id();
        EXPECT_EQ(id & ~0xFu, 0x77000000u);
        EXPECT_EQ(DIRA_get_chip_revision(), v > 15 ? 15u : v);
    }
}

// One row of the decoding table. Judging by the rows, unit 0 is SRAM, 1 is SDRAM and 2 is scratch;
// the code is expected in result word 0 and the address in word 1.
struct Packet_case {
    int unit;
    uint32_t packet[4];
    uint32_t code;
    uint32_t address;
};

// Packets are four words with the lowest bits first, so bit 35 of a packet is bit 3 of word 1. The
// unit chooses how the same bits are read.
TEST_F(DiraValues, DecomposeReferencePackets)
{
    // Puts the command above a 23-bit address. The SDRAM rows use it too; there bits 56:55, which
    // are bits 24:23 of word 1, extend the address at the top, so 5 becomes 5 | (3 << 23).
    auto sram = [](uint32_t cmd, uint32_t addr) { return (cmd << 23) | addr; };
    Packet_case cases[] = {
        {0, {sram(4, 0x123), 0, 0, 0}, DIRA_REF_SRAM_READ_LOCK, 0x123},
        {0, {sram(0, 0x7FFFFF), 0x01800000, 0, 0}, DIRA_REF_SRAM_READ, 0x7FFFFF},  // bits 56:55 dropped
        {1, {sram(1, 5), 0x01800000, 0, 0}, DIRA_REF_SDRAM_WRITE, 5u | (3u << 23)},
        {1, {sram(2, 6), 0, 0, 0}, DIRA_REF_SDRAM_READ_TO_TFIFO, 6},
        {2, {(1u << 28) | (6u << 10) | 0x3FF, 0, 0, 0}, 14, 0x3FF},
        {2, {(4u << 10) | (4u << 4), 0, 0, 0}, 19, 0x40},
        {2, {(4u << 10) | (5u << 4), 0, 0, 0}, 20, 0x50},
        {2, {(7u << 10), 0, 0, 0}, 16, 0},
    };
    for (const Packet_case& c : cases) {
        uint32_t r[DIRA_DECOMPOSED_REF_WORDS];
        ASSERT_EQ(DIRA_decompose_ref_packet(c.packet, r, c.unit), 1);
        EXPECT_EQ(r[0], c.code) << c.unit << " " << std::hex << c.packet[0];
        EXPECT_EQ(r[1], c.address) << c.unit << " " << std::hex << c.packet[0];
    }
    // No row of the table may cause a message. This matters because an unknown command also
    // returns 1 and only its message gives it away.
    EXPECT_EQ(take(), "");

    // SDRAM fields: B from the misc bits for a write, A for a FIFO command.
    uint32_t p[4] = {(1u << 23) | (1u << 29) | (1u << 31), (0x3Cu << 11) | (1u << 3), 0, 0};
    uint32_t r[DIRA_DECOMPOSED_REF_WORDS];
    ASSERT_EQ(DIRA_decompose_ref_packet(p, r, 1), 1);
    uint32_t misc = (0x3Cu << 11 >> 11);  // bits 54..43 = word 1 bits 22..11
    // The misc value 0x3C shifted right by 2 gives 0xF for B.
    EXPECT_EQ(r[4], (misc >> 2) & 0xFF);  // B value
    EXPECT_EQ(r[5], 1u);                  // B present
    EXPECT_EQ(r[3], 0u);                  // A absent
    // Bits 32 to 29 read 0101: bits 31 and 29 were set, while bit 32 is bit 0 of word 1 and is
    // clear.
    EXPECT_EQ(r[6], 0x5u);                // C = bits 32..29
    EXPECT_EQ(r[12], 1u);                 // F = bit 35
    EXPECT_EQ(r[13], 1u);                 // F present

    uint32_t scratch_bad[4] = {(1u << 28) | (2u << 10), 0, 0, 0};
    // A command or unit that is not known still returns 1 and is only reported; 0 is kept for null
    // pointers.
    EXPECT_EQ(DIRA_decompose_ref_packet(scratch_bad, r, 2), 1);
    EXPECT_TRUE(has(take(), "Unexpected scratch cmd type in DIRA_decompose_ref_packet().\n"));
    EXPECT_EQ(DIRA_decompose_ref_packet(p, r, 3), 1);
    EXPECT_TRUE(has(take(), "Unexpected case type in DIRA_decompose_ref_packet().\n"));
    EXPECT_EQ(DIRA_decompose_ref_packet(nullptr, r, 0), 0);
    EXPECT_EQ(DIRA_decompose_ref_packet(p, nullptr, 0), 0);
}

// ---- what needs the chip models goes through dira_services ----

int fake_chip;
// The request as the chip would receive it: word 0 is the write flag, then address, size and burst
// size, eight data words in 4 to 11, and in word 12 the argument that follows the burst size in
// the call.
uint32_t queued[13];
int queued_marker = -1;
// Takes the place of the chip's own function. It copies the record into queued, so the test can
// look at it after the call has returned.
int fake_add(void* chip, int count, const uint32_t* records, int end_marker)
{
    EXPECT_EQ(chip, &fake_chip);
    EXPECT_EQ(count, 1);
    std::memcpy(queued, records, sizeof queued);
    queued_marker = end_marker;
    return 1;
}

TEST_F(DiraValues, AmbaRequestsAreCheckedAndHandedToTheChip)
{
    uint32_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // With no find_chip service installed, every chip name is invalid.
    EXPECT_EQ(DIRA_amba_add_req("chipX", 0, 0x100, 4, 1, 0, data, 0), 0);
    EXPECT_TRUE(has(take(), "Invalid chip name: \"chipX\".\n"));

    dira_services.find_chip = [](const char* name) -> void* {
        return std::strcmp(name, "c0") == 0 ? &fake_chip : nullptr;
    };
    dira_services.amba_add_req = fake_add;
    struct Case {
        int write, size, burst;
        const char* message;
    } bad[] = {
        {2, 4, 1, "WRITE parameter in \"DIRA_amba_add_req\" function call must be 0 or 1.\n"},
        {0, 3, 1, "SIZE parameter in \"DIRA_amba_add_req\" function call must be 1, 2, or 4.\n"},
        {0, 4, 0, "BURST_SIZE parameter in \"amba_add_req\" function call must be between 1 and 8.\n"},
        {0, 4, 9, "BURST_SIZE parameter in \"amba_add_req\" function call must be between 1 and 8.\n"},
    };
    // Each row breaks a single parameter and leaves the others valid, so the message must come
    // from that one check. Burst sizes 0 and 9 lie just outside the range 1 to 8.
    for (const Case& c : bad) {
        EXPECT_EQ(DIRA_amba_add_req("c0", c.write, 0x100, c.size, c.burst, 0, data, 0), 0);
        EXPECT_TRUE(has(take(), c.message)) << c.message;
    }
    // A burst of 8 is the largest allowed and fills all data words: data[0] lands in word 4 and
    // data[7] in word 11.
    ASSERT_EQ(DIRA_amba_add_req("c0", 1, 0x100, 2, 8, 7, data, 1), 1);
    EXPECT_EQ(queued[0], 1u);
    EXPECT_EQ(queued[1], 0x100u);
    EXPECT_EQ(queued[2], 2u);
    EXPECT_EQ(queued[3], 8u);
    EXPECT_EQ(queued[4], 1u);
    EXPECT_EQ(queued[11], 8u);
    EXPECT_EQ(queued[12], 7u);
    EXPECT_EQ(queued_marker, 1);
    EXPECT_EQ(DIRA_amba_set_callback_delay("nope", 3), 0);
    EXPECT_TRUE(has(take(), "Invalid chip name: \"nope\".\n"));
}

// The entry cuts the tag out of the packet and leaves the lookup to the copy_meta_tag service.
// Without that service it returns 0.
TEST_F(DiraValues, MetaTagNumberComesFromTheTopPacketBits)
{
    uint32_t record[DIRA_REF_STATUS_WORDS] = {};
    uint32_t packet[4] = {0, 0, 0xABCDEF10u, 0x9u};
    EXPECT_EQ(DIRA_get_meta_tag(packet, record), 0);  // no chip models
    // Static, so that the lambda can write it without a capture.
    static uint32_t seen_tag;
    dira_services.copy_meta_tag = [](uint32_t tag, uint32_t* r) {
        seen_tag = tag;
        r[1] = 2;
        return tag != 0;
    };
    record[0] = 0x5EED;
    ASSERT_EQ(DIRA_get_meta_tag(packet, record), 1);
    // Word 3 gives the top digit, 9, and word 2 without its lowest 4 bits gives ABCDEF1.
    EXPECT_EQ(seen_tag, 0x9ABCDEF1u);  // bits 99..68
    // Word 0 belongs to the caller and is left alone. Word 1 was filled by the service, and word
    // 13 is set to 6 outside it.
    EXPECT_EQ(record[0], 0x5EEDu);
    EXPECT_EQ(record[1], 2u);
    EXPECT_EQ(record[13], 6u);
    uint32_t zero[4] = {};
    // The service returns false for tag 0, and that becomes the result of the entry.
    EXPECT_EQ(DIRA_get_meta_tag(zero, record), 0);
}

TEST_F(DiraValues, UcodeLabelsThroughTheChipsMicrostores)
{
    char text[16];
    EXPECT_EQ(DIRA_get_ucode_label("f0", 0, text, sizeof text), 0);  // no chips
    // The lambda below has no capture, so it reaches the local microstore through this static
    // pointer.
    static Ucode* store = nullptr;
    Ucode ustore("t.ustore", 16, 32, 4, nullptr);
    store = &ustore;
    dira_services.find_fbox_store = [](const char* name) -> Ucode* {
        return std::strcmp(name, "f1") == 0 ? store : nullptr;
    };
    // An address without a label is a success with an empty text; the old content shows that the
    // buffer was really cleared.
    std::strcpy(text, "junk");
    EXPECT_EQ(DIRA_get_ucode_label("f1", 3, text, sizeof text), 1);
    EXPECT_STREQ(text, "");
    // The store has 16 words, so 15 is the last address and 16 fails.
    EXPECT_EQ(DIRA_get_ucode_label("f1", 16, text, sizeof text), 0);
    EXPECT_EQ(DIRA_get_ucode_label("f2", 3, text, sizeof text), 0);
}

// The batched read gives, handle by handle, what the single read gives:
// the value's low word, the result and the message (naming the batched
// entry), so that a host may read its set of states either way.
TEST_F(DiraValues, BatchedReadsGiveWhatEachSingleReadGives)
{
    uint32_t word = 0x1234;
    ASSERT_EQ(DIRA_import_state("host.batch", &word, 0), 1);
    // Set again because importing has just cleared the word.
    word = 0x1234;
    Array array("t.barr", 8, 32, ARRAY);
    array.write_lw(3, 0xABCD);
    Fifo fifo("t.bq", 100, 4);
    // The last constructor argument is the lowest word, so 7 is what a batched read returns of
    // this 100-bit entry.
    fifo.push(Data(100, 0xF, 3, 2, 7));
    Fifo empty("t.bempty", 32, 4);

    // Released before the table below asks for its handles. Numbers are not reused, so none of
    // those can bring this one back to life.
    const DIRA_HANDLE stale = DIRA_get_handle("t.barr", 5);
    ASSERT_EQ(DIRA_delete_handle(stale), 1);
    struct Case {
        const char* what;
        DIRA_HANDLE handle;
        int result;
        uint32_t value;
        // A format: %s is filled with the name of the entry called, %d with the handle.
        const char* message;
    };
    const Case cases[] = {
        {"imported word", DIRA_get_handle("host.batch", -1), 1, 0x1234, ""},
        {"array element", DIRA_get_handle("t.barr", 3), 1, 0xABCD, ""},
        {"element never written", DIRA_get_handle("t.barr", 4), -1, 0, ""},
        {"whole array", DIRA_get_handle("t.barr", -1), 0, 0,
         "Cannot get state value of a handle of array, \"t.barr\" without an array index in %s()\n"},
        {"wide FIFO entry", DIRA_get_fifo_handle("t.bq", 0), 1, 7, ""},
        {"empty FIFO", DIRA_get_fifo_handle("t.bempty", 0), -1, 0, ""},
        {"never issued", 12345, 0, 0, "Invalid handle value, 12345, specified.\n"},
        {"stale", stale, 0, 0, "Stale handle value, %d, specified.\n"},
    };
    // Chooses the argument by the placeholder found. Messages with neither take the second branch,
    // where printf ignores the surplus argument.
    auto expand = [](const char* format, const char* entry, DIRA_HANDLE h) {
        char text[300];
        const std::string f = format;
        if (f.find("%s") != std::string::npos)
            std::snprintf(text, sizeof text, format, entry);
        else
            std::snprintf(text, sizeof text, format, h);
        return std::string(text);
    };
    // Nothing reported when nothing is expected, else the report's text.
    auto reports = [](const std::string& message, const char* what) {
        const std::string got = take();
        // Where a message is expected, only the end of the output is compared, so text in front of
        // it does not matter.
        if (message.empty())
            EXPECT_EQ(got, "") << what;
        else
            EXPECT_TRUE(got.ends_with(message)) << what << ": " << got;
    };
    std::vector<DIRA_HANDLE> handles;
    for (const Case& c : cases) {
        uint32_t single[4] = {};
        const int r = DIRA_get_state_value(c.handle, single);
        EXPECT_EQ(r, c.result) << c.what;
        // After a failure with 0 the content of the buffer is not looked at.
        if (r != 0) {
            EXPECT_EQ(single[0], c.value) << c.what;
        }
        reports(expand(c.message, "DIRA_get_state_value", c.handle), c.what);

        // Neither start value is a possible outcome here, so both outputs must have been written,
        // for failed handles too.
        uint32_t value = 0xDEAD;
        int result = 9;
        // The return value counts the handles read with result 1; an element that is not valid
        // does not count.
        EXPECT_EQ(DIRA_get_state_values(&c.handle, 1, &value, &result), r == 1 ? 1 : 0) << c.what;
        EXPECT_EQ(result, r) << c.what;
        // Unlike the single read, the batched one is held to give 0 for every handle whose result
        // is not 1.
        EXPECT_EQ(value, r == 1 ? single[0] : 0u) << c.what;
        reports(expand(c.message, "DIRA_get_state_values", c.handle), c.what);
        handles.push_back(c.handle);
    }

    // All at once: the same values and results in the caller's order.
    std::vector<uint32_t> values(handles.size(), 0xDEAD);
    std::vector<int> results(handles.size(), 9);
    // Three of the eight handles hold a valid value: the imported word, the written array element
    // and the wide FIFO entry. The failures among them do not stop the batch.
    EXPECT_EQ(DIRA_get_state_values(handles.data(), static_cast<int>(handles.size()), values.data(),
                                    results.data()),
              3);
    // The messages were compared one by one above, so here they are only thrown away.
    take();
    for (size_t i = 0; i < handles.size(); ++i) {
        EXPECT_EQ(results[i], cases[i].result) << cases[i].what;
        EXPECT_EQ(values[i], cases[i].result == 1 ? cases[i].value : 0u) << cases[i].what;
    }
    // Without results, the values alone.
    values.assign(handles.size(), 0xDEAD);
    // The results array is optional, and the count limits the call to the first two handles.
    EXPECT_EQ(DIRA_get_state_values(handles.data(), 2, values.data(), nullptr), 2);
    EXPECT_EQ(values[1], 0xABCDu);
    EXPECT_EQ(values[2], 0xDEADu);  // past the count: untouched

    EXPECT_EQ(DIRA_get_state_values(nullptr, 1, values.data(), nullptr), 0);
    reports("NULL pointer passed to DIRA_get_state_values()\n", "null handles");
    EXPECT_EQ(DIRA_get_state_values(handles.data(), 1, nullptr, nullptr), 0);
    reports("NULL pointer passed to DIRA_get_state_values()\n", "null values");
    // A count of zero or less returns 0 without a message, even with null pointers; those are
    // reported only when there is something to read.
    EXPECT_EQ(DIRA_get_state_values(handles.data(), -1, values.data(), nullptr), 0);
    EXPECT_EQ(DIRA_get_state_values(nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(take(), "");
    // Removes the state before the local word behind it goes away.
    delete dynamic_cast<State*>(find_name("host.batch"));
}

}  // namespace
