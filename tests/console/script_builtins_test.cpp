// Built-in functions, and the formatter of printf, fprintf and rec_error
// against a table of formats, including every refused form.
#include "tests/console/script_fixture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "kernel/log_file.h"
#include "kernel/state/bus.h"
#include "kernel/state/memory.h"
#include "kernel/state/statistics.h"

using script_test::Script;

namespace {

TEST_F(Script, PrintfFormats)
{
    // The calls are raw strings, so escapes such as \t and \x41 reach the script's own parser
    // unchanged. Some rows pass integers where C would expect another type: %s prints 12 as text,
    // %.1f turns 3 into 3.0, and %u shows -1 as 4294967295.
    struct Case {
        const char* call;
        const char* out;
    } cases[] = {
        {R"(printf("100%%");)", "100%"},
        {R"(printf("%d%%", 5);)", "5%"},
        {R"(printf("[%5d|%-5d|%05d]", 42, 42, 42);)", "[   42|42   |00042]"},
        {R"(printf("%+d % d %i", 3, 4, -5);)", "+3  4 -5"},
        {R"(printf("%x %X %#x %o %#o", 255, 255, 255, 8, 8);)", "ff FF 0xff 10 010"},
        {R"(printf("%u", -1);)", "4294967295"},
        {R"(printf("%.3d|%8.3d", 7, -7);)", "007|    -007"},
        {R"(printf("%c%c", 72, 105);)", "Hi"},
        {R"(printf("<%s|%6s|%-6s|%.2s>", "abc", "abc", "abc", "abc");)", "<abc|   abc|abc   |ab>"},
        {R"(printf("%s", 12);)", "12"},
        {R"(printf("%.1f %e", 3, 2);)", "3.0 2.000000e+00"},
        {R"(printf("%p", 10);)", "0000000A"},
        {R"(printf("tab\there\x41\101\\q\"");)", "tab\there"
                                                 "AA\\q\""},
        {R"(printf("%d", -2147483647 - 1);)", "-2147483648"},
        // Length modifiers of C's printf are taken and ignored.
        {R"(printf("%ld|%lx|%hd|%lld|%llu|%lu", -3, 255, 70000, 5, -1, 6);)", "-3|ff|70000|5|4294967295|6"},
        {R"(printf("[%-4ld]", 9);)", "[9   ]"},
        // A zero character does not end the line.
        {R"(printf("a%cb", 0);)", "ab"},
    };
    for (const auto& c : cases) {
        std::string out = run(c.call);
        // The output ends in a newline that none of the formats contains, so the table leaves it
        // out and it is added here.
        EXPECT_EQ(out, std::string(c.out) + "\n") << c.call;
    }
}

TEST_F(Script, PrintfRefusedForms)
{
    // A message may be only part of the real one, as it is searched for in the output. Some rows
    // fix how modifiers are parsed: in %ln the l is taken and the n refused, in %llld the third l
    // is refused, and in %l*d the star stands where a conversion should be.
    struct Case {
        const char* call;
        const char* message;
    } cases[] = {
        {R"(printf("%n", 1);)", "The %n conversion is not supported in \"printf\" format strings.\n"},
        {R"(printf("%*d", 5, 1);)", "A '*' field width or precision is not supported in \"printf\" "
                                    "format strings.\n"},
        {R"(printf("%.*d", 5, 1);)", "A '*' field width or precision is not supported"},
        {R"(printf("%hhd", 1);)", "Length modifier 'hh' is not supported in \"printf\" format strings.\n"},
        {R"(printf("%llld", 1);)", "Length modifier 'l' is not supported"},
        {R"(printf("%Lf", 1);)", "Length modifier 'L' is not supported"},
        {R"(printf("%zu", 1);)", "Length modifier 'z' is not supported"},
        {R"(printf("%ln", 1);)", "The %n conversion is not supported in \"printf\" format strings.\n"},
        {R"(printf("%l*d", 1, 2);)", "Unsupported conversion"},
        {R"(printf("100%");)", "Invalid format string detected in printf statement.\n"},
        {R"(printf("%d");)", "Insufficient arguments found in \"printf\" function call.\n"},
        {R"(printf();)", "Insufficient arguments found in \"printf\" function call.\n"},
        {R"(printf("%99999d", 1);)", "Field width or precision above 4999"},
        {R"(rec_error("%n");)", "The %n conversion is not supported in \"rec_error\" format"},
    };
    for (const auto& c : cases) {
        // Read again for each case because the count keeps rising. A rise by any amount passes, as
        // one refused call may report both its own error and the abort of the statement.
        uint32_t before = sched->error_count;
        std::string out = run(c.call);
        EXPECT_TRUE(has(out, c.message)) << c.call << "\n" << out;
        EXPECT_GT(sched->error_count, before) << c.call;
    }
}

TEST_F(Script, RecErrorAndFprintf)
{
    uint32_t before = sched->error_count;
    EXPECT_TRUE(has(run(R"(rec_error("bad %d\n", 7);)"), "bad 7\n"));
    EXPECT_EQ(sched->error_count, before + 1);
    EXPECT_TRUE(has(run(R"(rec_error("x%cy %ld\n", 0, 8);)"), "xy 8\n"));
    std::string path = (std::filesystem::temp_directory_path() / "script_fprintf.txt").string();
    // Both fprintf calls below add to this one file, so a copy from an earlier run is removed
    // first.
    std::filesystem::remove(path);
    run("fprintf(\"" + path + "\", \"v=%d\\n\", 12);");
    run("fprintf(\"" + path + "\", \"w=%s\\n\", \"x\");");
    // The log file stays open between the calls; closing it gets the text written out before the
    // test reads it.
    close_named_log_file(path.c_str());
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    EXPECT_EQ(s.str(), "v=12\nw=x\n");
}

TEST_F(Script, FieldAndFieldInsert)
{
    uint32_t word = 0;
    State reg("breg", REGISTER, 32, &word);
    word = 0xF0A5;
    // Bits 7 to 4 of 0xF0A5 are 0xA, and the bounds may come in either order.
    EXPECT_EQ(eval("field(breg, 7, 4)"), 0xA);
    EXPECT_EQ(eval("field(breg, 4, 7)"), 0xA);
    // <32:1> is 32 bits wide, so it passes the width check and fails for reaching past bit 31.
    // <32:0> below is 33 bits and is refused for its width.
    EXPECT_TRUE(has(run("field(breg, 32, 1);"), "Specified field range, <32:1>, is not inside "
                                                "breg<31:0>.\n"));
    EXPECT_TRUE(has(run("field(breg, 32, 0);"), "Specified field range in \"field\" function must be "
                                                "<= 32 bits.\n"));
    // Puts 3 into bits 11 to 8, turning 0xF0A5 into 0xF3A5 with the other bits kept.
    EXPECT_EQ(eval("field_insert(breg, 3, 11, 8)"), 1);
    EXPECT_EQ(word, 0xF3A5u);
    run("int gv;");
    run("field_insert(gv, 0xFF, 15, 8);");
    EXPECT_EQ(var("gv"), 0xFF00);
    EXPECT_TRUE(has(run("field(5, 1, 0);"), "Operand is not a simulation state.\n"));
}

TEST_F(Script, RandomStateTypeAndInquiries)
{
    run("srand(7);");
    for (int i = 0; i < 20; ++i) {
        // Both ends are included: rand(10) may return 10 itself, and rand(5, 5) can only return 5.
        int32_t v = eval("rand(10)");
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 10);
    }
    EXPECT_EQ(eval("rand(5, 5)"), 5);
    Statistic st("bstat", "title", nullptr, 0, 0, 1);
    EXPECT_EQ(eval("state_type(bstat)"), 22);
    EXPECT_EQ(eval("state_type(\"nosuch\")"), 0);
    EXPECT_EQ(eval("is_valid_state(\"bstat\")"), 1);
    EXPECT_EQ(eval("is_valid_state(\"nosuch\")"), 0);
    EXPECT_EQ(eval("env_var(\"PATH\")"), 1);
    EXPECT_EQ(eval("core_active()"), 1);
    EXPECT_EQ(eval("uninitialized()"), 1);
    // An argument fails the call without a message of its own: only the
    // statement's abort is reported.
    uint32_t before = sched->error_count;
    std::string out = run("v_model(1);");
    EXPECT_EQ(sched->error_count, before + 1);
    EXPECT_TRUE(has(out, "C statement execution aborted due to previous error.\n")) << out;
    // The result is the command's exit code, not the raw wait status, which would be 768 on Linux.
    EXPECT_EQ(eval("system(\"exit 3\")"), 3);
    EXPECT_TRUE(has(run("system(5);"), "Argument in \"system\" function, (unnamed), was not a "
                                       "string argument.\n"));
}

TEST_F(Script, CmdReturnEndsTheCommandFile)
{
    std::string path = (std::filesystem::temp_directory_path() / "script_cmd_return.ind").string();
    // q = 2 sits in the same block as the return, and q = 3 on the next line of the file. A final
    // 1 shows that both were dropped; 2 would mean the block was finished, and 3 that the file
    // went on.
    std::ofstream(path) << "int q;\n{ q = 1; cmd(\"return\"); q = 2; }\nq = 3;\n";
    run("@" + path);
    EXPECT_EQ(var("q"), 1);
}

TEST_F(Script, UnavailableUnitsSaySo)
{
    EXPECT_TRUE(has(run("pcit_init(1);"), "The PCI bus transactor is not available in this build "
                                          "yet.\n"));
    // Arguments are checked before the unavailable unit is reported: slave 3 and command 4 each
    // get their own message.
    EXPECT_TRUE(has(run("pcit_add_req(3, 2, 0, 0, 1, 0);"), "Slave number must be between 1 and 2: "
                                                            "3.\n"));
    EXPECT_TRUE(has(run("pcit_add_req(1, 4, 0, 0, 1, 0);"), "CMD parameter in \"pcit_add_req\" must "
                                                            "be 2, 3, 6, 7, 10-12, 14, or 15.\n"));
    EXPECT_TRUE(has(run("amba_add_req(\"c\", 1, 0, 4, 1, 0, 5);"),
                    "The AMBA bus-master queue is not available in this build yet.\n"));
}

TEST_F(Script, BusBuiltins)
{
    Bus bus;
    ASSERT_TRUE(bus.init("bbus", Bus::CLK_FBOX, 32));
    // The four numbers differ so that a mix-up would show: the first must land in min_dead_warning
    // and the last in max_dead_limit.
    EXPECT_EQ(eval("set_bus_validity_checks(bbus, 1, 2, 3, 4)"), 0);
    EXPECT_EQ(bus.min_dead_warning, 1);
    EXPECT_EQ(bus.max_dead_limit, 4);
    EXPECT_EQ(eval("add_bus_client(bbus, bcl)"), 1);
    EXPECT_TRUE(find_name("bcl"));
    // The first call made a state named bcl, so the same name is refused the second time.
    EXPECT_TRUE(has(run("add_bus_client(bbus, bcl);"), "State \"bcl\" already exists for "
                                                       "\"add_bus_client\" function call.\n"));
    State::reset_all_state(0);
}

}  // namespace
