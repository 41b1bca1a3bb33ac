/*
 * Checks the exact text and the side effects of the print, warning, error and miscompare
 * functions. Messages pass from the function under test to the Schedule's output callback, which
 * appends them to a shared string, while halt codes gather in a vector. The Schedule also carries
 * the settings that steer the functions, such as the error mode, and the counters and halt state
 * they change, so tests set the former and read the latter. The last test runs without a Schedule
 * to pin what the interface functions return then.
 */
#include "kernel/messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kernel/kernel_hooks.h"
#include "kernel/log_file.h"
#include "kernel/sim/schedule.h"

namespace {

std::string out;
// A list rather than the last code, so a test can tell one halt from several.
std::vector<int> halts;

void capture(const char* text)
{
    out += text;
}
void on_halt(int code)
{
    halts.push_back(code);
}

class MessagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The hooks are global and some tests install their own, so they are put back to defaults
        // before each test.
        kernel_hooks = Kernel_hooks{};
        schedule = std::make_unique<Schedule>();
        schedule->callbacks.output_message = capture;
        schedule->callbacks.automatic_sim_halt = on_halt;
        out.clear();
        halts.clear();
    }
    void TearDown() override { schedule.reset(); }
    std::unique_ptr<Schedule> schedule;
};

const char* const note_asap = "---------- (NOTE:  Execution will stop ASAP due to error.):";
const char* const note_event = "---------- (NOTE:  Execution will stop at end of current simulation event.):";
const char* const note_continue =
    "---------- (NOTE:  Execution will continue due to error_handle_mode setting.):";

// One row of the error mode table: the Schedule's settings before a single error, then the state
// and note expected after it.
struct Mode_case {
    int mode;
    bool running;
    bool in_file;
    bool gui;
    uint32_t counted;
    uint32_t halt;  // expected sim.halt afterwards
    const char* note;
    bool stop_request;
};

class ErrorModeTest : public MessagesTest, public ::testing::WithParamInterface<Mode_case> {};

TEST_P(ErrorModeTest, CountHaltAndNote)
{
    const Mode_case& c = GetParam();
    schedule->error_handle_mode = c.mode;
    schedule->run_active = c.running;
    schedule->command_file_depth = c.in_file ? 1 : 0;
    schedule->gui_mode = c.gui;
    sim_error("bad thing %d\n", 7);
    EXPECT_EQ(schedule->error_count, c.counted);
    EXPECT_EQ(schedule->halt, c.halt);
    // The code stored in the Schedule must also reach the halt callback, exactly once; a code of 0
    // means no call.
    if (c.halt)
        EXPECT_EQ(halts, std::vector<int>{static_cast<int>(c.halt)});
    else
        EXPECT_TRUE(halts.empty());
    EXPECT_EQ(schedule->stop_request.load() != 0, c.stop_request);
    std::string expected =
        std::string("***** %E-ERROR at fbox cycle 0 in console input\n") + c.note + "\nbad thing 7\n";
    // An unknown mode is reported ahead of the error itself, which is then handled with the same
    // note as modes 2 and 3.
    if (c.mode == 5)
        expected = "***** PROGRAM ERROR *****:  Unexpected error handle mode: 5.\n" + expected;
    EXPECT_EQ(out, expected);
    schedule->run_active = false;
}

// In mode 1 an error halts only during a run, with code 3. Mode 2 halts with 3 during a run, 4 in
// a command file and 5 when both hold, and idle console input gets no halt. In mode 3 the idle row
// halts as well, with 9. The stop request is set in the rows from mode 2 up.
INSTANTIATE_TEST_SUITE_P(Modes, ErrorModeTest,
                         ::testing::Values(Mode_case{0, true, false, false, 0, 0, note_continue, false},
                                           Mode_case{1, false, false, false, 1, 0, note_event, false},
                                           Mode_case{1, true, false, false, 1, 3, note_event, false},
                                           Mode_case{2, false, false, false, 1, 0, note_asap, true},
                                           Mode_case{2, false, true, false, 1, 4, note_asap, true},
                                           Mode_case{2, true, false, false, 1, 3, note_asap, true},
                                           Mode_case{2, true, true, false, 1, 5, note_asap, true},
                                           Mode_case{3, false, false, false, 1, 9, note_asap, true},
                                           Mode_case{3, false, true, true, 1, 4, note_asap, true},
                                           Mode_case{5, false, false, false, 1, 8, note_asap, true}));

TEST_F(MessagesTest, SilentModePrintsAndCountsNothing)
{
    schedule->error_handle_mode = -1;
    // The zero byte ahead of the text marks where it begins, since a position holds just two
    // pointers and the start of the line has to be found by going backwards.
    static const char text[] = "\0go 5";
    Src_pos pos{text + 1, text + 3};
    sim_error_at(pos, "oops\n");
    sim_error("oops\n");
    EXPECT_EQ(out, "");
    EXPECT_EQ(schedule->error_count, 0u);
    EXPECT_EQ(schedule->halt, 0u);
}

TEST_F(MessagesTest, HeaderShowsCoreCycleAndContext)
{
    schedule->error_handle_mode = 0;
    // Time 25 is inside core cycle 4, at six time units to a cycle: the cycle is rounded down.
    schedule->set_time(25);
    static const char* names[] = {"script file, \"a.ind\""};
    kernel_hooks.context_name = [] { return names[0]; };
    sim_error("x\n");
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // output begins with the header.
    EXPECT_EQ(out.rfind("***** %E-ERROR at fbox cycle 4 in script file, \"a.ind\"\n", 0), 0u);
}

// Both offsets count from the first character of text, and end_at is one past the item.
struct Excerpt_case {
    const char* text;  // after the leading zero byte
    int error_at;
    int end_at;
    const char* expected;
};

class ExcerptTest : public ::testing::TestWithParam<Excerpt_case> {};

TEST_P(ExcerptTest, MarksTheColumn)
{
    const Excerpt_case& c = GetParam();
    // The zero byte is added by count and character, because a string built from the literal "\0"
    // would be empty.
    std::string buffer(1, '\0');
    buffer += c.text;
    const char* base = buffer.c_str() + 1;
    Src_pos pos{base + c.error_at, base + c.end_at};
    EXPECT_EQ(error_source_excerpt(pos), c.expected);
}

// The caret stands under the item's first character, and the last line has as many dashes as there
// are columns before it. In "go xyz" the item starts at offset 3, giving three spaces and three
// dashes. In the third case offset 15 is column 2 of its line, and "next" is left out.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExcerptTest,
    ::testing::Values(
        // First character of a one-line command.
        Excerpt_case{"go 5", 0, 2, "go 5\n^\n|\n+\n"},
        Excerpt_case{"go xyz", 3, 6, "go xyz\n   ^\n   |\n---+\n"},
        // The excerpt runs to the end of the line holding the item's end.
        Excerpt_case{"a\nbb\nc = 1 +\n  zz;\nnext", 15, 17, "a\nbb\nc = 1 +\n  zz;\n  ^\n  |\n--+\n"},
        // More than three lines before: cut, with the dots, from a line end.
        Excerpt_case{"l1\nl2\nl3\nl4\nl5 err", 15, 18, ".\n.\n.\nl2\nl3\nl4\nl5 err\n   ^\n   |\n---+\n"}));

TEST_F(MessagesTest, ErrorAtPrintsExcerptAfterNote)
{
    schedule->error_handle_mode = 0;
    static const char text[] = "\0go x";
    // Offset 4 counts the zero byte, so it points at the x in column 3. The excerpt belongs
    // between the note and the message text.
    Src_pos pos{text + 4, text + 5};
    sim_error_at(pos, "Bad count.\n");
    EXPECT_EQ(out, std::string("***** %E-ERROR at fbox cycle 0 in console input\n") + note_continue +
                       "\ngo x\n   ^\n   |\n---+\nBad count.\n");
}

TEST_F(MessagesTest, ErrorObjUsesOwnThenParentPosition)
{
    static const char text[] = "\0int x = y;";
    struct Obj : Parsed_object {
        Src_pos own;
        const Parsed_object* parent = nullptr;
        Src_pos parse_position() const override { return own; }
        const Parsed_object* parse_parent() const override { return parent; }
    };
    Obj parent, child;
    // The child has no position of its own, so the error must be placed by its parent's, which
    // points at the y in column 8.
    parent.own = {text + 9, text + 10};
    child.parent = &parent;
    schedule->error_handle_mode = 0;
    sim_error_obj(&child, "Unknown.\n");
    EXPECT_NE(out.find("int x = y;\n        ^\n"), std::string::npos) << out;
    out.clear();
    // With neither a position nor a parent the message is still printed, but without an excerpt.
    Obj orphan;
    sim_error_obj(&orphan, "Unknown.\n");
    EXPECT_EQ(out.find('^'), std::string::npos);
}

TEST_F(MessagesTest, LongAndWideTextsArePrintedWhole)
{
    std::string long_text(1000, 'x');
    sim_print("%s!\n", long_text.c_str());
    EXPECT_EQ(out, long_text + "!\n");
    out.clear();
    // A field width the estimate does not count must not overflow anything.
    sim_print("[%600d]", 5);
    EXPECT_EQ(out, "[" + std::string(599, ' ') + "5]");
    out.clear();
    // Each * takes an int argument of its own, ahead of the value: width 4 pads the 7 and
    // precision 2 cuts "abc" to "ab".
    sim_print("%*d|%.*s|%lld|%zu", 4, 7, 2, "abc", 1234567890123LL, static_cast<size_t>(9));
    EXPECT_EQ(out, "   7|ab|1234567890123|9");
}

TEST_F(MessagesTest, UnknownConversionIsRefused)
{
    schedule->error_handle_mode = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
    // The bad conversion is deliberate, so the compiler's format warning is switched off around
    // this call.
    sim_print("%y");
#pragma GCC diagnostic pop
    EXPECT_NE(out.find("Unexpected format found in printf format string.\n"), std::string::npos);
    EXPECT_NE(out.find("PROGRAM ERROR:  occurred during print operation.\n"), std::string::npos);
}

TEST_F(MessagesTest, PrintStringsNeverFormats)
{
    // Percent signs come out unchanged, and a null among the strings is skipped without ending the
    // list.
    sim_print_strings("100%d", nullptr, " %s\n");
    EXPECT_EQ(out, "100%d %s\n");
}

TEST_F(MessagesTest, WarningHasHeaderAndIsNotCounted)
{
    sim_warning("careful %d\n", 3);
    EXPECT_EQ(out, "***** %W-WARNING:  careful 3\n");
    EXPECT_EQ(schedule->error_count, 0u);
}

TEST_F(MessagesTest, MiscompareByMode)
{
    // Static storage lets the hook use the counter without a capture. It is set to 0 separately
    // because a static keeps its value if the test is repeated in one process.
    static int context_calls;
    context_calls = 0;
    kernel_hooks.print_miscompare_context = [](Fbox*) { ++context_calls; };
    Fbox* fbox = reinterpret_cast<Fbox*>(&context_calls);  // only passed through
    schedule->error_handle_mode = 1;
    sim_miscompare(fbox, "first\n");
    sim_miscompare(fbox, "second\n");
    // Two miscompares are counted and printed, but the context hook runs for the first one alone.
    EXPECT_EQ(context_calls, 1);
    EXPECT_EQ(schedule->num_miscompares, 2u);
    EXPECT_EQ(out, "***** %MISCOMPARE at fbox cycle 0 in console input:\nfirst\n"
                   "***** %MISCOMPARE at fbox cycle 0 in console input:\nsecond\n");
    out.clear();
    schedule->error_handle_mode = 2;
    // In mode 2 a miscompare is also raised as an error and counted as one.
    sim_miscompare(nullptr, "third\n");
    EXPECT_EQ(schedule->error_count, 1u);
    EXPECT_NE(out.find("%E-ERROR"), std::string::npos);
}

TEST_F(MessagesTest, PcitMessagesAreRouted)
{
    schedule->error_handle_mode = 0;
    // The prefix is judged after formatting, so "%%I" arrives as "%I". Information messages, in
    // either case, are dropped until the slave debug flag is set.
    sim_print_pcit("%%I info %d\n", 1);
    EXPECT_EQ(out, "");
    schedule->pcit_slave_debug = 1;
    sim_print_pcit("%%i info %d\n", 2);
    EXPECT_EQ(out, "%i info 2\n");
    out.clear();
    sim_print_pcit("%%W careful\n");
    EXPECT_EQ(out, "***** %W-WARNING:  %W careful\n");
    out.clear();
    sim_print_pcit("%%E broken\n");
    EXPECT_NE(out.find("%E-ERROR"), std::string::npos);
    EXPECT_NE(out.find("%E broken\n"), std::string::npos);
    out.clear();
    // An unknown letter after the percent sign is reported together with the message, whereas a
    // text without a prefix is printed as it stands.
    sim_print_pcit("%%Q odd\n");
    EXPECT_NE(out.find("The prefix \"%Q\" was unexpected in the following pcit message:  \n%Q odd\n"),
              std::string::npos);
    out.clear();
    sim_print_pcit("plain\n");
    EXPECT_EQ(out, "plain\n");
}

TEST_F(MessagesTest, MaskSelectsLogsAndConsole)
{
    std::string name = ::testing::TempDir() + "messages_test_sdram.log";
    Log_file* f = open_log_file(name.c_str(), LOG_SDRAM_PINS);
    ASSERT_NE(f, nullptr);
    out.clear();
    sim_print_mask(LOG_SDRAM_PINS, "pins %d\n", 1);
    // This line is not of the kind the log was opened for, so it must be missing from the file.
    sim_print("response\n");
    close_all_log_files();
    FILE* in = fopen(name.c_str(), "r");
    ASSERT_NE(in, nullptr);
    char buf[64] = {};
    size_t n = fread(buf, 1, sizeof buf - 1, in);
    fclose(in);
    EXPECT_EQ(std::string(buf, n), "pins 1\n");
    remove(name.c_str());
}

TEST_F(MessagesTest, FormatHelpers)
{
    EXPECT_EQ(sim_format("%s-%d", "a", 3), "a-3");
    // Both helpers print their text; they differ in the value returned, so a caller can print and
    // return a result in one statement.
    EXPECT_EQ(sim_print_fail("x"), 0);
    EXPECT_EQ(sim_print_ok("y"), 1);
    EXPECT_EQ(DIRA_printf("%d\n", 12), 1);
    EXPECT_EQ(out, "xy12\n");
}

// A plain test without the fixture, so no Schedule exists; the interface functions must then
// return 0 instead of printing.
TEST(MessagesNoSchedule, InterfaceEntriesNeedTheTopObject)
{
    EXPECT_EQ(DIRA_printf("x"), 0);
    EXPECT_EQ(DIRA_output_to_console("x"), 0);
    EXPECT_EQ(DIRA_error_printf("x"), 0);
}

}  // namespace
