/*
 * Drives log files through the command functions and the calls beneath them, then compares the
 * console text, the open-file count, the combined kind mask and the files' contents. The fixture
 * gives each test a fresh Schedule whose message callback appends to one shared string, so a test
 * clears that string before the step whose text it wants alone. Files must be closed before they
 * are read, because the logged text reaches its name on closing. Opening and closing also produce
 * messages of their own, which go to the console and to other open logs.
 */
#include "kernel/log_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "kernel/kernel_hooks.h"
#include "kernel/messages.h"
#include "kernel/sim/schedule.h"
#include "platform/output_file.h"
#include "tests/full_disk.h"

namespace {

std::string out;
void capture(const char* text)
{
    out += text;
}

std::string read_file(const std::string& name)
{
    std::string text;
    if (FILE* f = fopen(name.c_str(), "r")) {
        char buf[256];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        fclose(f);
    }
    return text;
}

// A trace file as the trace module makes them.
std::unique_ptr<platform::Output_file> output_of(const char* name)
{
    // This local hides the file-level string of the same name, so nothing here touches the
    // captured text.
    auto out = std::make_unique<platform::Output_file>();
    out->open(name);
    return out;
}

// The smallest concrete trace file. Tests create it with a bare new and drop the pointer, since
// construction alone makes it findable by name and the close functions take it off the list again.
class Test_trace : public Log_file {
public:
    explicit Test_trace(const char* name) : Log_file(name, LOG_VCD_TRACE, output_of(name)) {}
    int traced_signal_count() const override { return 2; }
};

class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kernel_hooks = Kernel_hooks{};
        schedule = std::make_unique<Schedule>();
        schedule->callbacks.output_message = capture;
        // In mode 0 an error still prints but neither counts nor halts, so failure texts can be
        // checked without side effects.
        schedule->error_handle_mode = 0;
        out.clear();
    }
    void TearDown() override
    {
        // Closing comes first: it prints through the Schedule's callback, and it puts the logged
        // text under the final name, so removing earlier would leave files behind. Removing a name
        // that the test never made fails harmlessly.
        close_all_log_files();
        schedule.reset();
        for (const char* n : {"a.log", "b.log", "c.vcd"})
            remove(path(n).c_str());
    }
    std::string path(const char* n) { return ::testing::TempDir() + "log_file_test_" + n; }
    std::unique_ptr<Schedule> schedule;
};

TEST_F(LogFileTest, ListingWithoutAndWithFiles)
{
    log_files_command(nullptr, nullptr, 0);
    EXPECT_EQ(out, "No log files are currently open.\n");
    // The time is set before opening because the listing reports the time at which a file was
    // established.
    schedule->set_time(40);
    std::string a = path("a.log");
    log_files_command(a.c_str(), nullptr, 0);
    std::string c = path("c.vcd");
    new Test_trace(c.c_str());
    out.clear();
    // An empty name lists just as a null one does. The trace file is open too, yet the expected
    // text has no line for it; its own print() describes it.
    log_files_command("", nullptr, 0);
    EXPECT_EQ(out, "  log file, \"" + a + "\", established at t = 40;  logs:  commands responses \n");
    out.clear();
    find_log_file(c.c_str())->print();
    EXPECT_EQ(out, "  vcd trace file, \"" + c + "\", established at t = 40;  traces 2 signals:\n");
}

TEST_F(LogFileTest, KeywordsChooseKinds)
{
    std::string a = path("a.log"), b = path("b.log");
    const char* sdram[] = {"sdram"};
    log_files_command(a.c_str(), sdram, 1);
    ASSERT_NE(find_log_file(a.c_str()), nullptr);
    EXPECT_EQ(find_log_file(a.c_str())->kinds(), LOG_SDRAM_PINS);
    // Keywords may be shortened and in either case: "sr" is enough to tell SRAM from SDRAM.
    const char* several[] = {"resp", "sr", "COM"};
    log_files_command(b.c_str(), several, 3);
    EXPECT_EQ(find_log_file(b.c_str())->kinds(), LOG_RESPONSES | LOG_SRAM_PINS | LOG_COMMANDS);
    // The mask is the union of the kinds wanted by the open files.
    EXPECT_EQ(log_mask(), LOG_SDRAM_PINS | LOG_RESPONSES | LOG_SRAM_PINS | LOG_COMMANDS);
    // A kind of -1 asks for the default set, which reads back as 3.
    Log_file* f = open_log_file(path("c.vcd").c_str(), -1);
    EXPECT_EQ(f->kinds(), 3);
    EXPECT_EQ(next_log_file(nullptr, LOG_SDRAM_PINS), find_log_file(a.c_str()));
    // A mask of 0 matches any kind, so this returns the head of the list, which is the file opened
    // last.
    EXPECT_EQ(next_log_file(nullptr, 0), f);
}

TEST_F(LogFileTest, DuplicateNameWarnsAndKeepsFirst)
{
    std::string a = path("a.log");
    Log_file* first = open_log_file(a.c_str(), LOG_COMMANDS);
    ASSERT_NE(first, nullptr);
    // The name alone decides: different kinds do not make a second open acceptable, and the caller
    // gets null, not the first file.
    EXPECT_EQ(open_log_file(a.c_str(), LOG_RESPONSES), nullptr);
    EXPECT_NE(out.find("***** %W-WARNING:  Log file, \"" + a + "\", is already open.\n"), std::string::npos);
    EXPECT_EQ(find_log_file(a.c_str()), first);
    EXPECT_EQ(open_log_count(), 1);
}

TEST_F(LogFileTest, OpenFailureIsAnError)
{
    // The directory does not exist, so the file cannot be created and must not enter the list.
    std::string bad = ::testing::TempDir() + "no_such_dir/x.log";
    EXPECT_EQ(open_log_file(bad.c_str(), 3), nullptr);
    EXPECT_NE(out.find("Could not open log file, \"" + bad + "\".\n"), std::string::npos);
    EXPECT_EQ(open_log_count(), 0);
}

TEST_F(LogFileTest, CloseAllClosesLogsAndTraces)
{
    std::string a = path("a.log"), c = path("c.vcd");
    open_log_file(a.c_str(), 3);
    new Test_trace(c.c_str());
    out.clear();
    EXPECT_EQ(close_log_command("/all"), 1);
    // Closing runs from the newest file to the oldest, so the trace opened second is reported
    // first.
    EXPECT_EQ(out, "Trace file, \"" + c + "\", closed.\nLog file, \"" + a + "\", closed.\n");
    EXPECT_EQ(open_log_count(), 0);
    EXPECT_EQ(log_mask(), 0);
}

TEST_F(LogFileTest, ClosingUnknownNameLeavesOthersOpen)
{
    std::string a = path("a.log");
    open_log_file(a.c_str(), 3);
    out.clear();
    // The command returns 1 even though nothing was closed; the failure shows in the text alone.
    EXPECT_EQ(close_log_command("nothing.log"), 1);
    EXPECT_NE(out.find("Specified log file, \"nothing.log\", is not currently open and cannot be "
                       "closed.\n"),
              std::string::npos);
    EXPECT_NE(find_log_file(a.c_str()), nullptr);
}

TEST_F(LogFileTest, TraceFilesCloseAlone)
{
    std::string a = path("a.log"), c = path("c.vcd");
    open_log_file(a.c_str(), 3);
    new Test_trace(c.c_str());
    close_all_trace_files();
    EXPECT_EQ(find_log_file(c.c_str()), nullptr);
    EXPECT_NE(find_log_file(a.c_str()), nullptr);
}

TEST_F(LogFileTest, LogsReceiveOutputButNotTheirOwnClosedLine)
{
    std::string a = path("a.log"), b = path("b.log");
    open_log_file(a.c_str(), LOG_RESPONSES);
    open_log_file(b.c_str(), LOG_RESPONSES);
    sim_print("hello %d\n", 1);
    // The closing line of a goes to b, which is still open, but not to a itself. When b closes in
    // turn, its own line reaches neither file.
    close_named_log_file(a.c_str());
    close_named_log_file(b.c_str());
    EXPECT_EQ(read_file(a), "hello 1\n");
    EXPECT_EQ(read_file(b), "hello 1\nLog file, \"" + a + "\", closed.\n");
    // A closed name can be opened again and starts afresh.
    open_log_file(a.c_str(), LOG_RESPONSES);
    // Nothing was printed since the reopening, so the earlier contents give way to an empty file.
    close_named_log_file(a.c_str());
    EXPECT_EQ(read_file(a), "");
}

TEST_F(LogFileTest, AbsoluteNamesAreNotTheAllSwitch)
{
    std::string a = path("a.log"), b = path("b.log");
    open_log_file(a.c_str(), 3);
    open_log_file(b.c_str(), 3);
    close_named_log_file(b.c_str());
    EXPECT_NE(find_log_file(a.c_str()), nullptr);
    close_named_log_file("/tmp/not_open.log");
    EXPECT_NE(find_log_file(a.c_str()), nullptr);
    // A leading slash alone does not select the switch, as the path above shows, but "/a" is
    // accepted as a short form of "/all" and closes both files.
    close_named_log_file("/a");
    EXPECT_EQ(open_log_count(), 0);
}

// Until it is closed, the name holds the file of the run before; a log
// that could not be written whole (a disk that fills: the file size limit
// stands in for it) leaves that file and is an error.
TEST_F(LogFileTest, LogReplacesTheOldFileOnlyWhenWhole)
{
    const std::string a = path("a.log");
    std::FILE* old = std::fopen(a.c_str(), "w");
    ASSERT_NE(old, nullptr);
    std::fputs("the log of the run before\n", old);
    std::fclose(old);

    open_log_file(a.c_str(), LOG_RESPONSES);
    sim_print("line %d\n", 1);
    EXPECT_EQ(read_file(a), "the log of the run before\n");
    close_named_log_file(a.c_str());
    EXPECT_EQ(read_file(a), "line 1\n");

    old = std::fopen(a.c_str(), "w");
    std::fputs("kept\n", old);
    std::fclose(old);
    auto limit = std::make_unique<full_disk::File_size_limit>(4096);
    ASSERT_TRUE(limit->set());
    open_log_file(a.c_str(), LOG_RESPONSES);
    const std::string line(100, 'x');
    // A hundred lines of 101 bytes make 10100 bytes, well past the 4096-byte limit, so the log
    // cannot be written whole.
    for (int i = 0; i < 100; ++i)
        sim_print("%s\n", line.c_str());
    out.clear();
    close_named_log_file(a.c_str());
    limit.reset();
    EXPECT_EQ(read_file(a), "kept\n");
    EXPECT_NE(out.find("%E-ERROR"), std::string::npos) << out;
    EXPECT_NE(out.find("Could not write log file, \"" + a + "\""), std::string::npos) << out;
}

}  // namespace
