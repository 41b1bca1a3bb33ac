// Statements, scopes and script functions, run through the console and
// through a command file with an expected transcript.
#include "tests/console/script_fixture.h"

#include <pthread.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "console/script/script_watch.h"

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

// Recursion is allowed to a fixed depth of calls at once; past it the
// statement stops with an error and the console goes on.
TEST_F(Script, RecursionDepthIsBounded)
{
    run("int sum(int n) { if (n == 0) return 0; return n + sum(n - 1); }");
    bool ok = false;
    EXPECT_EQ(eval("sum(999)", &ok), 499500);  // 1000 calls at once
    EXPECT_TRUE(ok);
    const std::string refused =
        "Function calls nested more than 1000 levels deep; the call of \"sum\" is refused.\n";
    EXPECT_TRUE(has(run("__r = sum(1000);"), refused));
    EXPECT_EQ(var("__r"), 499500);  // the assignment did not happen

    run("int deep(int n) { return deep(n + 1); }");
    const uint32_t before = sched->error_count;
    std::string out = run("deep(0);");
    EXPECT_TRUE(has(out, "Function calls nested more than 1000 levels deep; the call of \"deep\" is "
                         "refused.\n"))
        << out.substr(0, 2000);
    EXPECT_GT(sched->error_count, before);
    EXPECT_EQ(eval("sum(3)", &ok), 6);
    EXPECT_TRUE(ok);
}

// Runs f on a thread of its own with the given stack.
void on_small_stack(size_t bytes, const std::function<void()>& f)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, bytes);
    pthread_t t;
    auto body = [](void* p) -> void* {
        (*static_cast<const std::function<void()>*>(p))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&t, &attr, body, const_cast<std::function<void()>*>(&f)), 0);
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
}

// Whatever the thread's stack, recursion through functions, expressions and
// the grammar stops with an error before the stack ends.
TEST_F(Script, NestingStopsBeforeTheThreadsStackEnds)
{
    // The smaller stack first: a joined thread's stack is kept for reuse
    // by later threads that ask for less.
    run("int x;");
    const std::string nested = "x = " + std::string(300, '(') + "1" + std::string(300, ')') + ";";
    std::string out;
    on_small_stack(528 * 1024, [&] { out = run(nested); });
    EXPECT_TRUE(has(out, "Input nested too deeply for the simulator's stack; parse abandoned.\n"))
        << out.substr(0, 2000);
    EXPECT_EQ(var("x"), 0);
    // On the console's own stack the same line runs.
    run(nested);
    EXPECT_EQ(var("x"), 1);

    run("int deep(int n) { return ((((deep(n + 1))))) + n; }");
    on_small_stack(1024 * 1024, [&] { out = run("deep(0);"); });
    EXPECT_TRUE(has(out, "Script nested too deeply for the simulator's stack; the statement is "
                         "stopped.\n"))
        << out.substr(0, 2000);
}

int host_fn(const char* text, int a, int b)
{
    return static_cast<int>(std::strlen(text)) * 100 + a * 10 + b;
}

TEST_F(Script, ImportedFunctions)
{
    if (!find_name("host_fn")) {
        ASSERT_EQ(define_imported_function("host_fn", reinterpret_cast<Imported_fn>(&host_fn), 1, 2), 1);
    }
    EXPECT_EQ(eval("host_fn(\"abcd\", 5, 6)"), 456);
    EXPECT_TRUE(has(run("host_fn(1, 2, 3);"), "Input value for argument, 1, of imported function, "
                                              "host_fn, is not of type char *.\n"));
    Function* f = find_function("host_fn");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->text, "int host_fn( char *, int, int );  /* imported function */");
    // A long text (a file name deep in a tree) reaches the host whole.
    std::string longer(400, 'x');
    EXPECT_EQ(eval("host_fn(\"" + longer + "\", 0, 0)"), 40000);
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
