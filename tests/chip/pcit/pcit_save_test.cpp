// The transactor's save file: its fixed layout, a restore in a fresh
// process that goes on exactly as the saving process went on, and damaged
// files that leave the bus as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "pcit_fixture.h"
#include "tests/full_disk.h"

namespace {

using pcit_test::messages;
using pcit_test::Pcit_test;

// Each test works in a private temporary directory, because save and restore are given a bus
// number only and use the relative name Pcit0.svs. busy_bus() builds a bus stopped in mid-burst,
// Pcit_MSave() writes it out, and pcit_image() supplies the bytes by which two states are
// compared. The image leaves out the slave memories and the sequence queues, so these are checked
// separately through slave_word() and seq. One test runs this same executable again to restore
// into untouched process state, and passes results back through files in the shared directory. The
// others damage or block the save file and check what survives.
std::vector<uint8_t> read_bytes(const std::string& name)
{
    std::ifstream f(name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void write_bytes(const std::string& name, const std::vector<uint8_t>& bytes)
{
    // Truncation matters when a shorter file replaces a longer one: leftover bytes would otherwise
    // stay at the end.
    std::ofstream f(name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class Pcit_save_test : public Pcit_test {
protected:
    void SetUp() override
    {
        Pcit_test::SetUp();
        // mkdtemp() replaces the X's in place, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/pcit_save_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // The old directory has to be read before the chdir(), since TearDown() returns to it.
        ASSERT_NE(getcwd(old_dir, sizeof old_dir), nullptr);
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void TearDown() override
    {
        // Leave the directory before deleting it, so that later tests do not run in one that no
        // longer exists.
        ASSERT_EQ(chdir(old_dir), 0);
        std::system(("rm -rf " + dir).c_str());
    }

    // A bus with something in every part: memories and their lists,
    // address behaviours, sequence queues of one and of three entries,
    // commands queued, and a transaction under way.
    static void busy_bus()
    {
        plain_devices();
        Pcit_MSlaveWrite(0, 2, 2, 0, 0x2100, 0xABCD, 0);
        // Mask bit 0 keeps byte 0 from being written. The word starts as its own address, 0x1300,
        // so it becomes 0x1200 and not 0x1234; the restoring child looks for that value.
        Pcit_MSlaveWrite(0, 1, 6, 0, 0x1300, 0x1234, 0x1);
        Pcit_MDisableReadCompare(0);
        Pcit_MAddSlaveBehavior(0, 2, 0, 0x2020, ABSB_TrdySlip, 4);
        Pcit_MAddSlaveBehaviorOnce(0, 2, 0, 0x2FF0, ABSB_TargetAbort);
        Pcit_MSetSpecialBehavior(0, 1, 1, 2, 1);
        // The arguments after the device are phase, kind and count. This entry is saved as the
        // words 3, 1, 3, 2: kind 3, count 1, phase 3, then the link to entry 2.
        Pcit_MSetSpecialBehavior(0, 2, 3, 3, 1);
        Pcit_MSetSpecialBehavior(0, 2, 1, 2, 1);
        Pcit_MSetSpecialBehavior(0, 2, 1, 0, 2);
        Pcit_MSetRandomRequests(0, 20, 3);
        command(1, 0x2000, 7, {1, 2, 3, 4, 5, 6, 7, 8});
        command(1, 0x2018, 6, {6, 7, 8, 9});
        command(2, 0x1000, 7, {0x10, 0x11}, 0, 30);
        command(1, 0x2020, 7, {0x20, 0x21, 0x22});
        command(1, 0x2000, 6, {1, 2, 3, 4, 5, 6, 7, 8});
        clocks(9);  // mid-burst
        // A failed ASSERT returns from busy_bus() only; the calling test still carries on, with
        // the failure recorded.
        ASSERT_NE(bus().dev[1].m.state, M_IDLE);
    }

    std::string dir;
    char old_dir[4096] = {};
};

TEST_F(Pcit_save_test, FileLayout)
{
    busy_bus();
    ASSERT_EQ(pcit_image(bus()).size(), PCIT_IMAGE_BYTES);
    ASSERT_EQ(Pcit_MSave(0), 0);
    EXPECT_TRUE(said("Saving structures for  PCI Bus   = 00000000", 2));
    EXPECT_EQ(errors(), 0);
    const std::vector<uint8_t> f = read_bytes("Pcit0.svs");
    ASSERT_GT(f.size(), PCIT_HEADER_BYTES + PCIT_IMAGE_BYTES + 4 * 16);
    // The explicit length of 7 takes in the NUL, at which a plain C string would end.
    EXPECT_EQ(std::string(f.begin(), f.begin() + 7), std::string("Pcit0\n\0", 7));
    for (size_t i = 7; i < PCIT_HEADER_BYTES; ++i)
        ASSERT_EQ(f[i], 0) << i;
    const std::vector<uint8_t> image = pcit_image(bus());
    // The comparison uses an image taken after the save, so it also shows that saving did not
    // alter the bus.
    EXPECT_TRUE(std::equal(image.begin(), image.end(), f.begin() + PCIT_HEADER_BYTES));
    // The sequence queues follow: device 1's one entry (no link), then
    // device 2's three, linked 2, 3 and back to 1; little-endian words.
    auto word = [&](size_t at) {
        // Each byte is widened to unsigned 32 bits before its shift; as a promoted int, a high
        // byte shifted by 24 could run into the sign bit.
        return uint32_t{f[at]} | uint32_t{f[at + 1]} << 8 | uint32_t{f[at + 2]} << 16 |
               uint32_t{f[at + 3]} << 24;
    };
    const size_t q = PCIT_HEADER_BYTES + PCIT_IMAGE_BYTES;
    // Four words make one entry: kind, count, phase, link. Links count from 1 within a device, and
    // 0 means no link.
    const uint32_t expected[] = {2, 1, 1, 0, 3, 1, 3, 2, 2, 1, 1, 3, 0, 2, 1, 1};
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(word(q + 4 * i), expected[i]) << i;
}

// Saved mid-transaction, restored in a new process: both go on alike.
TEST_F(Pcit_save_test, RestoreInAFreshProcessGoesOnAlike)
{
    busy_bus();
    ASSERT_EQ(Pcit_MSave(0), 0);
    // This must equal the number of clocks the child runs after its restore, or the two images are
    // taken at different moments.
    clocks(150);
    write_bytes("expected.img", pcit_image(bus()));
    EXPECT_EQ(slave_word(2, 0x2100, 2), 0xABCDu);

    const pid_t pid = fork();
    if (pid == 0) {
        setenv("PCIT_RESTORE_DIR", dir.c_str(), 1);
        // Replacing the process image discards all static state inherited through fork(), so the
        // restore cannot lean on what the parent had in memory. The filter picks the child's test
        // alone.
        execl("/proc/self/exe", "pcit_save_test", "--gtest_filter=PcitRestoreChild.*", nullptr);
        // Reached only when execl() fails. _exit() ends the copy without running the parent's exit
        // handlers, and the status makes the parent's check fail.
        _exit(126);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
    // An exit status of 0 is not enough: a skipped test, or a filter that matches nothing, gives
    // it too. The marker proves that the child ran through to its end.
    EXPECT_EQ(read_bytes("child.ok"), std::vector<uint8_t>{'1'});
}

// Runs only in the child of the test above.
TEST(PcitRestoreChild, RestoresAndRunsOn)
{
    // In an ordinary run of the whole suite the variable is not set, and the test skips itself.
    const char* d = std::getenv("PCIT_RESTORE_DIR");
    if (!d)
        GTEST_SKIP() << "run by RestoreInAFreshProcessGoesOnAlike";
    ASSERT_EQ(chdir(d), 0);
    // This is a plain TEST with no fixture SetUp(), so the message callback and the bus are set up
    // by hand before the restore.
    Pcit_SetMsgCallback(pcit_test::record);
    Pcit_MInitBus(0);
    ASSERT_EQ(Pcit_MRestore(0), 0) << Pcit_test::all_text();
    EXPECT_TRUE(Pcit_test::said("Restoring  structures for  PCI Bus   = 00000000", 2));
    // What the image cannot hold came back too.
    EXPECT_EQ(Pcit_test::slave_word(2, 0x2100, 2), 0xABCDu);
    EXPECT_EQ(Pcit_test::slave_word(1, 0x1300, 6), 0x1200u);
    EXPECT_EQ(Pcit_test::bus().dev[1].seq.size(), 1u);
    EXPECT_EQ(Pcit_test::bus().dev[2].seq.size(), 3u);
    EXPECT_EQ(Pcit_test::bus().dev[2].addr_behaviors.size(), 2u);
    Pcit_test::clocks(150);
    const std::vector<uint8_t> mine = pcit_image(Pcit_test::bus());
    const std::vector<uint8_t> theirs = read_bytes("expected.img");
    ASSERT_EQ(mine.size(), theirs.size());
    size_t at = 0;
    // Finding the first differing byte gives a failure an offset that can be matched to a field;
    // reaching the end means the images are equal.
    while (at < mine.size() && mine[at] == theirs[at])
        ++at;
    EXPECT_EQ(at, mine.size()) << "first difference at byte " << at;
    if (!testing::Test::HasFailure())
        write_bytes("child.ok", {'1'});
}

// Offset of a field in the image, found by changing it.
size_t offset_of(void (*change)(Pcit_bus&))
{
    Pcit_bus& b = Pcit_test::bus();
    const std::vector<uint8_t> before = pcit_image(b);
    change(b);
    const std::vector<uint8_t> after = pcit_image(b);
    size_t at = 0;
    while (at < before.size() && before[at] == after[at])
        ++at;
    return at;
}

// Damaged files: the restore fails with its message and the bus keeps
// what it had, memories included.
TEST_F(Pcit_save_test, DamagedFilesLeaveTheBusAsItWas)
{
    busy_bus();
    ASSERT_EQ(Pcit_MSave(0), 0);
    const std::vector<uint8_t> good = read_bytes("Pcit0.svs");
    const size_t image_at = PCIT_HEADER_BYTES;
    const size_t master_state = image_at + offset_of([](Pcit_bus& b) { b.dev[1].m.state ^= 0x40; });
    // A second XOR with the same bit undoes the change that offset_of() left behind. Without it
    // the bus would differ from the saved one.
    bus().dev[1].m.state ^= 0x40;
    const size_t queue_at = image_at + PCIT_IMAGE_BYTES;
    struct Case {
        const char* what;
        // The damage works on its own copy of the good file, so the cases do not add up. A null
        // pointer means that no file is written.
        std::vector<uint8_t> (*damage)(std::vector<uint8_t>, size_t, size_t);
        const char* message;
    };
    const Case cases[] = {
        {"no file", nullptr, "Error opening restore file Pcit0.svs"},
        {"cut in the header",
         [](std::vector<uint8_t> f, size_t, size_t) {
             f.resize(100);
             return f;
         },
         "Error reading save file header."},
        {"another bus's header",
         [](std::vector<uint8_t> f, size_t, size_t) {
             f[4] = '1';
             return f;
         },
         "Error reading save file header."},
        {"cut in the image",
         [](std::vector<uint8_t> f, size_t, size_t) {
             f.resize(500000);
             return f;
         },
         "Error Reading into - pPcit - from Restore file."},
        {"a master state out of range",
         [](std::vector<uint8_t> f, size_t state, size_t) {
             f[state] = 0x63;
             return f;
         },
         "Error Reading into - pPcit - from Restore file."},
        {"a queue link that goes nowhere",
         [](std::vector<uint8_t> f, size_t, size_t q) {
             // Skip device 1's single 16-byte entry, then 12 bytes to the fourth word, the link.
             // Device 2 has three entries, so 9 points at none of them.
             f[q + 16 + 12] = 9;  // device 2's first entry
             return f;
         },
         "Error Reading into dynamically allocated memory (SplBeh) from SAVE file."},
        {"cut in the queues",
         [](std::vector<uint8_t> f, size_t, size_t q) {
             // 20 bytes hold device 1's entry and just the first word of device 2's first one.
             f.resize(q + 20);
             return f;
         },
         "Error Reading into dynamically allocated memory (SplBeh) from SAVE file."},
        {"cut in the memories",
         [](std::vector<uint8_t> f, size_t, size_t) {
             f.resize(f.size() - 6);
             return f;
         },
         "Error reading slave memories from restore file."},
        {"a memory count beyond the file",
         [](std::vector<uint8_t> f, size_t, size_t q) {
             // The memories start after four 16-byte queue entries. The count is the word 8 bytes
             // in, and byte 3 is its highest, so the count becomes at least 0x7F000000.
             f[q + 4 * 16 + 8 + 3] = 0x7F;  // device 0's first count
             return f;
         },
         "Error reading slave memories from restore file."},
        {"bytes after the end",
         [](std::vector<uint8_t> f, size_t, size_t) {
             f.push_back(0);
             return f;
         },
         "Error reading slave memories from restore file."},
    };
    // Taken once, before the loop: the same bus goes through every case, so a change made by one
    // failed restore would show in the later cases too.
    const std::vector<uint8_t> image = pcit_image(bus());
    for (const Case& c : cases) {
        messages().clear();
        std::remove("Pcit0.svs");
        if (c.damage)
            write_bytes("Pcit0.svs", c.damage(good, master_state, queue_at));
        EXPECT_EQ(Pcit_MRestore(0), 1) << c.what;
        EXPECT_TRUE(said(c.message, 0)) << c.what << "\n" << all_text();
        EXPECT_TRUE(said("Pcit Restore FAILED", 0)) << c.what;
        EXPECT_TRUE(pcit_image(bus()) == image) << c.what;
        // The image does not cover memories or queues, so a restore that replaced them before
        // failing would be seen only here and in the next check.
        EXPECT_EQ(slave_word(2, 0x2100, 2), 0xABCDu) << c.what;
        EXPECT_EQ(bus().dev[2].seq.size(), 3u) << c.what;
    }
    // The good file still restores.
    write_bytes("Pcit0.svs", good);
    messages().clear();
    EXPECT_EQ(Pcit_MRestore(0), 0) << all_text();
}

TEST_F(Pcit_save_test, SaveThatCannotOpenItsFile)
{
    // A directory under the save file's name blocks the save even for root, whom permission bits
    // would not stop.
    ASSERT_EQ(mkdir("Pcit0.svs", 0700), 0);
    EXPECT_EQ(Pcit_MSave(0), 1);
    EXPECT_TRUE(said("Error opening save file Pcit0.svs", 0));
    EXPECT_TRUE(said("Pcit Save FAILED", 0));
}

// A save the disk does not take whole (the file size limit stands in for a
// full one) fails and leaves the save file that was there.
TEST_F(Pcit_save_test, SaveThatCannotBeWrittenKeepsTheOldFile)
{
    busy_bus();
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    write_bytes("Pcit0.svs", old);
    // The limit lets the header and 16 bytes of the image through, so the save fails partway and
    // not at its first byte.
    auto limit = std::make_unique<full_disk::File_size_limit>(PCIT_HEADER_BYTES + 16);
    ASSERT_TRUE(limit->set());
    const int result = Pcit_MSave(0);
    // The limit object is destroyed before the checks, so that reading back and reporting happen
    // outside its scope.
    limit.reset();
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(said("Pcit Save FAILED", 0));
    EXPECT_EQ(read_bytes("Pcit0.svs"), old);
    // The iterator leaves out "." and "..", so a count of 1 means that no partial or temporary
    // file was left beside the old one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()),
              1);
}

}  // namespace
