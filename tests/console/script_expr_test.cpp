// Expressions: precedence, the language's own integer semantics, and the
// errors of the evaluator.
#include "tests/console/script_fixture.h"
#include "kernel/data.h"

using script_test::Script;

namespace {

TEST_F(Script, PrecedenceAndCSemantics)
{
    // Where the language follows C, a 32-bit C compiler with wrapping
    // arithmetic gives the same values.
    struct Case {
        const char* expr;
        int32_t value;
    } cases[] = {
        {"1 + 2 * 3", 7},
        {"(1 + 2) * 3", 9},
        {"10 - 4 - 3", 3},
        {"100 / 10 / 5", 2},
        {"7 % 4 * 3", 9},
        {"-7 / 2", -3},
        {"-7 % 2", -1},
        {"1 << 4 + 1", 32},
        {"1 < 2 == 1", 1},
        {"6 & 3 | 8", 10},
        {"6 ^ 3 & 1", 7},
        {"1 | 2 ^ 3", 1},
        {"!0 + !5", 1},
        {"~0", -1},
        {"- -3", 3},
        {"-8 >> 1", -4},
        {"0x7fffffff + 1", INT32_MIN},
        {"0xFFFFFFFF", -1},
        {"65536 * 65536", 0},
        {"3 > 2 && 2 > 1", 1},
        {"2 && 3", 1},
        {"0 || 0", 0},
        {"5 >= 5", 1},
        {"4 != 4", 0},
    };
    for (const auto& c : cases) {
        bool ok = false;
        EXPECT_EQ(eval(c.expr, &ok), c.value) << c.expr;
        EXPECT_TRUE(ok) << c.expr;
    }
}

TEST_F(Script, LanguageOwnRules)
{
    struct Case {
        const char* expr;
        int32_t value;
    } cases[] = {
        {"1 << 32", 0},        // a shift by 32 or more gives 0
        {"1 << 40", 0},
        {"-8 >> 40", 0},
        {"1 << -31", 2},       // a negative count shifts by its low 5 bits
        {"5 || 7", 5},         // || gives its left operand
        {"0 && 7", 0},
        {"-2147483647 - 1 - 1", 2147483647},
        {"(-2147483647 - 1) / -1", INT32_MIN},  // no trap
        {"(-2147483647 - 1) % -1", 0},
    };
    for (const auto& c : cases) {
        bool ok = false;
        EXPECT_EQ(eval(c.expr, &ok), c.value) << c.expr;
        EXPECT_TRUE(ok) << c.expr;
    }
}

TEST_F(Script, AssignmentsAndIncrements)
{
    run("int a, b, i;");
    run("a = b = 5;");
    EXPECT_EQ(var("a"), 5);
    EXPECT_EQ(var("b"), 5);
    run("a += 3;");
    run("b <<= 2;");
    EXPECT_EQ(var("a"), 8);
    EXPECT_EQ(var("b"), 20);
    run("i = 2;");
    EXPECT_EQ(eval("-i++"), -2);
    EXPECT_EQ(var("i"), 3);
    EXPECT_EQ(eval("++i * 2"), 8);
    EXPECT_EQ(eval("i--"), 4);
    EXPECT_EQ(var("i"), 3);
    std::string out = run("a;");
    EXPECT_EQ(out, "   8\n");
    out = run("9;");
    EXPECT_EQ(out, "   9\n");
}

TEST_F(Script, DivideByZeroLeavesTargetAlone)
{
    run("int a;");
    run("a = 4;");
    for (const char* line : {"a = 1 / 0;", "a = 5 % 0;", "a /= 0;"}) {
        std::string out = run(line);
        EXPECT_TRUE(has(out, "Divide by zero detected.\n")) << line << out;
        EXPECT_TRUE(has(out, "C statement execution aborted due to previous error.\n")) << out;
        EXPECT_EQ(var("a"), 4) << line;
    }
}

TEST_F(Script, ShortCircuitSkipsTheRightOperand)
{
    run("int calls;");
    run("int f() { calls++; return 1; }");
    EXPECT_EQ(eval("0 && f()"), 0);
    EXPECT_EQ(eval("5 || f()"), 5);
    EXPECT_EQ(var("calls"), 0);
    EXPECT_EQ(eval("1 && f()"), 1);
    EXPECT_EQ(var("calls"), 1);
}

TEST_F(Script, EvaluatorErrors)
{
    struct Case {
        const char* line;
        const char* message;
    } cases[] = {
        {"\"abc\" + 1;", "Binary or unary operator cannot be applied to a constant string.\n"},
        {"5++;", "post-unary operator \"++\" applied to expression that is not an lvalue.\n"},
        {"nosuch + 1;", "\"nosuch\", is undefined or is an improper state type that cannot be "
                        "operated on in this expression.\n"},
        {"nosuch = 1;", "\"nosuch\" is not a recognized state variable or variable name\n"},
        {"nofunc(1);", "Function, \"nofunc\", not defined.\n"},
        {"break;", "\"break\" statement encountered outside of \"for\" or \"while\" loop.\n"},
        {"1, 2;", "A list of expressions was found when a single expression was expected.\n"},
        {"*5;", "Dereference operator, \"*\" applied to a non-pointer.\n"},
        {"&5;", "Unary \"&\" operator must operate on a modeled memory location.\n"},
        {"int x = 1, y = (3 / 0);", "Divide by zero detected.\n"},
        {"int *p;", "Pointers to ints are not currently supported.\n"},
        {"int while;", ""},
        {"char c;", "char is an unsupported typedef declaration.\n"},
    };
    for (const auto& c : cases) {
        uint32_t before = sched->error_count;
        std::string out = run(c.line);
        EXPECT_TRUE(has(out, c.message)) << c.line << "\n" << out;
        EXPECT_GT(sched->error_count, before) << c.line;
    }
    // The first declarator of the failing line was still declared.
    EXPECT_EQ(var("x"), 1);
}

TEST_F(Script, DottedStateNamesResolveOnce)
{
    uint32_t word = 0;
    State reg("chip0.unit.reg", REGISTER, 32, &word);
    word = 41;
    run("int k;");
    std::string out = run("for (k = 0; k < 3; k++) chip0.unit.reg = chip0.unit.reg + 1;");
    EXPECT_EQ(word, 44u) << out;
    EXPECT_EQ(eval("chip0.unit.reg * 2"), 88);
    out = run("chip0.unit.reg;");
    EXPECT_EQ(out, "   chip0.unit.reg:  44\n");
}

TEST_F(Script, WideRegisterMustFitInAnInt)
{
    Data wide("wide_reg", 40);
    State* s = dynamic_cast<State*>(find_name("wide_reg"));
    ASSERT_TRUE(s);
    wide.raw_words()[0] = 123;
    // A WIDE_SIGNAL is bound only where wide signals are allowed.
    bool ok = true;
    eval("field(wide_reg, 7, 0)", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(eval("field(wide_reg, 7, 0)"), 123);
}

}  // namespace
