// Statements, scopes and script functions, run through the console and
// through a command file with an expected transcript.
#include "tests/console/script_fixture.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "console/script_watch.h"

using script_test::Script;

namespace {

std::string read_file(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST_F(Script, CommandFileTranscript)
{
    sched->error_handle_mode = 1;  // errors counted, the file goes on
    std::string out = run(std::string("@") + KIT_TEST_DATA + "/script/loops.ind");
    // Every value line of the transcript, in order.
    std::string values;
    std::istringstream lines(out);
    for (std::string l; std::getline(lines, l);)
        if (l.rfind("   ", 0) == 0)
            values += l + "\n";
    EXPECT_EQ(values, read_file(std::string(KIT_TEST_DATA) + "/script/loops.expected")) << out;
    EXPECT_TRUE(has(out, "A return path in function, noret, does not return int\n")) << out;
    EXPECT_TRUE(has(out, "after\n"));
    EXPECT_FALSE(has(out, "never"));  // the return command ended the file
    EXPECT_EQ(var("n"), 100);
}

TEST_F(Script, ScopesAndRedeclaration)
{
    sched->error_handle_mode = 1;
    run("int a, b = 3;");
    EXPECT_EQ(var("a"), 0);
    EXPECT_EQ(var("b"), 3);
    State* s = dynamic_cast<State*>(find_name("a"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->type(), USER_DEFINED_VARIABLE);
    EXPECT_TRUE(has(run("int a;"), "a is previously defined and cannot be declared as another "
                                   "variable.\n"));
    std::string out = run("{ int a; a = 1; { int a; a = 2; b = a; } int a; b = b + a; }");
    EXPECT_TRUE(has(out, "a defined twice in same scope.\n")) << out;
    EXPECT_EQ(var("b"), 3);  // the rest of the block still ran: 2 + 1
    EXPECT_EQ(var("a"), 0);  // the globals were shadowed
}

TEST_F(Script, FunctionCallsAndErrors)
{
    run("int add(int x, int y) { return x + y; }");
    EXPECT_EQ(eval("add(2, 40)"), 42);
    // Arguments are evaluated before the parameters exist.
    run("int swap_sub(int x, int y) { return add(y, x) - x - x; }");
    EXPECT_EQ(eval("swap_sub(1, 10)"), 9);
    EXPECT_TRUE(has(run("add(1);"), "Too few input arguments specified for function call, "
                                    "\"add\"\n"));
    EXPECT_TRUE(has(run("add(1, 2, 3);"), "Too many input arguments specified for function call, "
                                          "\"add\"\n"));
    EXPECT_TRUE(has(run("add = 1;"), "\"add\" is a function and is not assignable.\n"));
    EXPECT_TRUE(has(run("int add(int q) { return q; }"),
                    "\"add\" cannot be defined as a function because it's already associated with "
                    "another state.\n"));
    EXPECT_TRUE(has(run("examine add"), "Function \"add\" defined as:\nint add(int x, int y) { "
                                        "return x + y; }\n"));
}

int host_fn(const char* text, int a, int b)
{
    return static_cast<int>(std::strlen(text)) * 100 + a * 10 + b;
}

TEST_F(Script, ImportedFunctions)
{
    if (!find_name("host_fn")) {
        ASSERT_EQ(define_imported_function("host_fn", reinterpret_cast<Imported_fn>(&host_fn), 1, 2),
                  1);
    }
    EXPECT_EQ(eval("host_fn(\"abcd\", 5, 6)"), 456);
    EXPECT_TRUE(has(run("host_fn(1, 2, 3);"), "Input value for argument, 1, of imported function, "
                                              "host_fn, is not of type char *.\n"));
    Function* f = find_function("host_fn");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->text, "int host_fn( char *, int, int );  /* imported function */");
    // A long text is cut to the host's buffer, never overrun.
    std::string longer(400, 'x');
    EXPECT_EQ(eval("host_fn(\"" + longer + "\", 0, 0)"), 19900);
    // Imported functions survive a reset.
    State::reset_all_state(0);
    EXPECT_TRUE(find_function("host_fn"));
}

TEST_F(Script, StopRequestEndsLoop)
{
    // An error in mode 2 requests a stop: the endless loop ends between
    // statements and the halt code records the stop.
    run("int c;");
    sched->error_handle_mode = 2;
    std::string out = run("while (1) { c++; if (c == 3) rec_error(\"stop\"); }");
    EXPECT_EQ(var("c"), 3) << out;
    EXPECT_EQ(sched->halt, static_cast<uint32_t>(HALT_STOPPED));
}

}  // namespace
