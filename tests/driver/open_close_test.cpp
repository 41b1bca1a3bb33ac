// Opening and closing channels: one reader and one writer per channel, the
// slots of each handle, names, and what a handle may do.
#include "driver_fixture.h"

using namespace drvtest;

namespace {

// Runs the open and close rules against one loaded board with four channels. Setup must add the
// card before load(), because loading scans for boards. The tests then open channels under
// different process numbers and compare the status of each attempt. Handles that open() and
// try_open() obtain stay open in the fixture, so an earlier success can decide a later answer.
class Driver_open_close : public Driver_fixture {
protected:
    void SetUp() override
    {
        Driver_fixture::SetUp();
        add_card(0, 1);
        ASSERT_TRUE(load());
    }
};

TEST_F(Driver_open_close, BusyRules)
{
    struct Case {
        const char* what;
        unsigned held;    // slots process 1 holds first
        int pid;          // who asks next
        unsigned access;  // for what
        uint32_t want;
    };
    // The second row shows that a slot belongs to a handle, not a process: process 1 is refused
    // the reader it already holds. The third is refused as a whole although the writer is free.
    const Case cases[] = {
        {"reader taken by another process", QNVCARD_READ, 2, QNVCARD_READ, status_device_busy},
        {"reader taken by the same process", QNVCARD_READ, 1, QNVCARD_READ, status_device_busy},
        {"read and write while the reader is held", QNVCARD_READ, 2, QNVCARD_READ | QNVCARD_WRITE,
         status_device_busy},
        {"writer free beside a held reader", QNVCARD_READ, 2, QNVCARD_WRITE, status_success},
        {"writer taken", QNVCARD_WRITE, 2, QNVCARD_WRITE, status_device_busy},
        {"no access takes nothing", QNVCARD_READ | QNVCARD_WRITE, 2, 0, status_success},
    };
    for (const Case& c : cases) {
        // Drops both the held handle and one that try_open() was granted in the previous case, so
        // every case starts with free slots.
        channels_.clear();
        open("QNVCARD02", c.held, 1);
        EXPECT_EQ(try_open("QNVCARD02", c.access, c.pid), c.want) << c.what;
    }
}

TEST_F(Driver_open_close, RefusedOpenTakesNoSlot)
{
    open("QNVCARD00", QNVCARD_READ, 1);
    // Were the writer slot taken before the busy reader was noticed, and not given back, the open
    // by process 3 below would be refused.
    EXPECT_EQ(try_open("QNVCARD00", QNVCARD_READ | QNVCARD_WRITE, 2), status_device_busy);
    // The writer slot stayed free.
    EXPECT_EQ(try_open("QNVCARD00", QNVCARD_WRITE, 3), status_success);
}

TEST_F(Driver_open_close, CloseFreesOnlyThatHandlesSlot)
{
    // Held here and not in channels_, so that the test can close each handle on its own. Both
    // handles come from process 7, which shows that closing one does not release what the process
    // holds elsewhere.
    std::unique_ptr<Local_channel> reader, writer;
    ASSERT_EQ(Local_channel::open(*driver_, "QNVCARD01", QNVCARD_READ, process(7), reader), status_success);
    ASSERT_EQ(Local_channel::open(*driver_, "QNVCARD01", QNVCARD_WRITE, process(7), writer), status_success);
    reader.reset();
    // The reader slot is free again; the writer handle keeps its slot.
    EXPECT_EQ(try_open("QNVCARD01", QNVCARD_READ, 8), status_success);
    EXPECT_EQ(try_open("QNVCARD01", QNVCARD_WRITE, 8), status_device_busy);
    EXPECT_EQ(writer->write(bytes("still mine")).status, status_success);
    writer.reset();
    // Process 8 gets the writer only now, after the same request was refused while process 7 held
    // it.
    EXPECT_EQ(try_open("QNVCARD01", QNVCARD_WRITE, 8), status_success);
}

TEST_F(Driver_open_close, Names)
{
    struct Case {
        const char* name;
        uint32_t want;
    };
    const Case cases[] = {
        {"QNVCARD03", status_success},
        {"\\\\.\\QNVCARD03", status_success},
        {"qnvcard03", status_success},
        {"QNVCARD04", status_object_name_not_found},  // four channels
        {"QNVCARD13", status_object_name_not_found},  // one board
        {"QNVCARD003", status_object_name_not_found},
        {"QNVCARD0", status_object_name_not_found},
        {"QNVCARD0x", status_object_name_not_found},
        {"QNVCARD", status_object_name_not_found},
        {"", status_object_name_not_found},
    };
    // Access 0 takes no slot, so the three spellings of channel 3 can all stay open together.
    for (const Case& c : cases)
        EXPECT_EQ(try_open(c.name, 0, 1), c.want) << c.name;
    // The name is valid here; a bad access value gives the same status as an unknown name.
    EXPECT_EQ(try_open("QNVCARD00", 4, 1), status_object_name_not_found);  // no such access
}

TEST_F(Driver_open_close, HandleReadsAndWritesOnlyAsOpened)
{
    Local_channel& none = open("QNVCARD00", 0, 1);
    EXPECT_EQ(none.read(10).status, status_access_denied);
    EXPECT_EQ(none.write(bytes("x")).status, status_access_denied);
    // Control requests need neither read nor write access.
    EXPECT_EQ(none.ioctl(IOCTL_QNVCARD_NOP).status, status_success);
    Local_channel& r = open("QNVCARD00", QNVCARD_READ, 1);
    EXPECT_EQ(r.write(bytes("x")).status, status_access_denied);
}

TEST_F(Driver_open_close, ClosedHandleIsDead)
{
    Local_channel& ch = open("QNVCARD00", QNVCARD_READ | QNVCARD_WRITE, 1);
    // close() ends the handle but the object stays in channels_, so ch can still be used below.
    // The handle had both accesses, so the refusals come from its being closed.
    ch.close();
    EXPECT_EQ(ch.write(bytes("x")).status, status_invalid_device_request);
    EXPECT_EQ(ch.ioctl(IOCTL_QNVCARD_NOP).status, status_invalid_device_request);
}

// Compares two blocks instead of absolute counts, so requests made before the first block do not
// matter.
TEST_F(Driver_open_close, EveryRequestIsCountedInTheStatusBlock)
{
    Local_channel& ch = open("QNVCARD00", QNVCARD_WRITE, 1);
    std::vector<uint8_t> before = status_block(ch);
    ch.ioctl(IOCTL_QNVCARD_NOP);
    ch.write(bytes("x"));
    std::vector<uint8_t> after = status_block(ch);
    // GET_STATUS itself, the NOP and the write.
    EXPECT_EQ(word(after, 4) - word(before, 4), 3u);
    // Word 6 rises by one over the same three requests, so it does not count them all.
    EXPECT_EQ(word(after, 6) - word(before, 6), 1u);
}

}  // namespace
