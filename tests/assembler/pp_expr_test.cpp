/*
 * Feeds expression text to the evaluator and checks the numbers, names, trees and error texts that
 * come back. evaluate_constant accepts only a number as its result, while evaluate_value may also
 * yield a name. The stack's parse, called here with true as its last argument, keeps names and
 * function calls in a tree that the caller must release with free_expr. Arithmetic is signed
 * 32-bit and wraps around.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "assembler/preprocessor/pp_expr.h"
#include "pp_test_util.h"

namespace {

struct Eval {
    bool ok;
    int32_t value;
    std::string error;
};

// A new stack for each call keeps a failed expression from affecting the next. The text is passed
// as a begin and end pointer, with the end one past the last character.
Eval eval(const std::string& text)
{
    ucp_ExprStack stack;
    Eval e{false, 0, ""};
    e.ok = evaluate_constant(stack, text.data(), text.data() + text.size(), &e.value, &e.error);
    return e;
}

TEST(ConstantExpression, Values)
{
    struct Case {
        const char* text;
        int32_t value;
    };
    // Shift counts are taken modulo 32, so 1 << 33 shifts by 1 and gives 2. A leading 0 does not
    // mean octal. strstr counts positions from 1, ignores case and gives 0 for no match; an
    // argument of the wrong kind gives -1. Division by zero is ignored where the left operand
    // already settles the result, as in 1 || 5 / 0.
    const Case cases[] = {
        {"1 + 2 * 3", 7},
        {"(1 + 2) * 3", 9},
        {"- 2 * 3", -6},
        {"2 - 3 - 4", -5},
        {"1 ? 2 : 3 ? 4 : 5", 2},
        {"0 ? 2 : 0 ? 4 : 5", 5},
        {"1 || 5 / 0", 1},
        {"0 && 1 / 0", 0},
        {"0x10", 16},
        {"0XfF", 255},
        {"010", 10},
        {"1 << 33", 2},
        {"-8 >> 1", -4},
        {"-8 >> 33", -4},
        {"7 / -2", -3},
        {"-7 % 2", -1},
        {"0x7fffffff + 1", INT32_MIN},
        {"0xffffffff", -1},
        {"4294967295", -1},
        {"65536 * 65536", 0},
        {"!0 + !5 + ~0", 0},
        {"3 > 2 == 1", 1},
        {"1 < 2 && 2 <= 2 && 3 >= 4 == 0 && 5 != 6", 1},
        {"6 & 3 | 8 ^ 1", 11},
        {"+5", 5},
        {"- -5", 5},
        {"strlen(abc)", 3},
        {"strlen(5)", -1},
        {"strstr(abcdef, CD)", 3},
        {"strstr(abcdef, x)", 0},
        {"strstr(abcdef, 3)", -1},
        {"streq(a, A)", 1},
        {"streq(a, b)", 0},
        {"streq(4, 2 + 2)", 1},
        {"isnum(name)", 0},
        {"isnum(12)", 1},
        {"isnum(1 / 0)", 1},
        {"ISNUM(3)", 1},
        {"(1 ? 2 : 3) + 1", 3},
        {"1 ? 2 : 3 + 1", 2},
        {"\t1\n+\n1", 2},
    };
    for (const Case& c : cases) {
        Eval e = eval(c.text);
        EXPECT_TRUE(e.ok) << c.text << ": " << e.error;
        EXPECT_EQ(e.value, c.value) << c.text;
    }
}

TEST(ConstantExpression, Errors)
{
    struct Case {
        const char* text;
        const char* error;
    };
    // Here the failing division does decide the result: 1 && 5 / 0 needs its right side. "a + 1"
    // and strleft parse but leave no number, hence the separate message. 4294967296 is the first
    // value past 32 bits, and the very long number must not wrap back into range while its digits
    // are read.
    const Case cases[] = {
        {"5 / 0", "Divide by 0 in constant expression"},
        {"5 % 0", "Divide by 0 in constant expression"},
        {"1 && 5 / 0", "Divide by 0 in constant expression"},
        {"0 || 5 % 0", "Divide by 0 in constant expression"},
        {"0 ? 1 : 1 / 0", "Divide by 0 in constant expression"},
        {"1 / 0 ? 1 : 2", "Divide by 0 in constant expression"},
        {"0x ", "Illegal character"},
        {"1 2", "Missing operator"},
        {"(1 + 2", "Invalid expression"},
        {"", "Invalid expression"},
        {"1 +", "Invalid expression"},
        {"1 !", "Invalid expression"},
        {"\"a\"", "Illegal character"},
        {"a + 1", "Invalid constant expression"},
        {"foo(1)", "Invalid constant expression"},
        {"strleft(abc, 2)", "Invalid constant expression"},
        {"0x100000000", "Number out of range"},
        {"4294967296", "Number out of range"},
        {"99999999999999999999999999999999999999999999999999999999999999999999999999999999999999",
         "Number out of range"},
    };
    for (const Case& c : cases) {
        Eval e = eval(c.text);
        EXPECT_FALSE(e.ok) << c.text;
        EXPECT_EQ(e.error, c.error) << c.text;
    }
}

TEST(ConstantExpression, ExtremeQuotientsDoNotTrap)
{
    // The true quotient, 2147483648, does not fit in 32 bits, and C++ leaves such a division
    // undefined. The evaluator must therefore produce the wrapped value without dividing, and
    // likewise 0 for the remainder.
    EXPECT_EQ(eval("(-2147483647 - 1) / -1").value, INT32_MIN);
    EXPECT_EQ(eval("(-2147483647 - 1) % -1").value, 0);
    EXPECT_EQ(eval("-2147483648 * -1").value, INT32_MIN);
}

TEST(ConstantExpression, SingleEqualsWarnsEachTime)
{
    pp_test::Capture cap;
    // "=" still compares like "==", so both sides are 1. Each use brings its own warning of
    // severity 1 without making the evaluation fail.
    Eval e = eval("1 = 1 && 2 = 2");
    EXPECT_TRUE(e.ok);
    EXPECT_EQ(e.value, 1);
    EXPECT_EQ(cap.text(),
              "-(0) 1: Future assembler versions will not allow \"=\" for equality expressions. Please use "
              "\"==\".\\n\n"
              "-(0) 1: Future assembler versions will not allow \"=\" for equality expressions. Please use "
              "\"==\".\\n\n");
}

TEST(ValueExpression, NameResults)
{
    ucp_ExprStack stack;
    // Returns whether the result is a name; the name itself goes to the caller's string. Failure
    // to evaluate is recorded as a test failure with the text.
    auto value = [&](const std::string& text, std::string* name) {
        int32_t v = 0;
        bool is_name = false;
        std::string err;
        EXPECT_TRUE(evaluate_value(stack, text.data(), text.data() + text.size(), &v, &is_name, name, &err))
            << text << ": " << err;
        return is_name;
    };
    std::string n;
    EXPECT_TRUE(value("strleft(abcdef, 2)", &n));
    EXPECT_EQ(n, "ab");
    EXPECT_TRUE(value("strright(abcdef, 4)", &n));
    EXPECT_EQ(n, "cdef");
    EXPECT_TRUE(value("strleft(abc, 10)", &n));
    EXPECT_EQ(n, "abc");
    // A negative count is taken as zero and a count past the end as the full length. The empty
    // result is still a name.
    EXPECT_TRUE(value("strleft(abc, -1)", &n));
    EXPECT_EQ(n, "");
    // Arguments of the wrong kind do not fail the evaluation: the result is the name "error".
    EXPECT_TRUE(value("strright(5, 1)", &n));
    EXPECT_EQ(n, "error");
    EXPECT_TRUE(value("strleft(abc, x)", &n));
    EXPECT_EQ(n, "error");
    EXPECT_TRUE(value("plain_name", &n));
    EXPECT_EQ(n, "plain_name");
    // The name made by the inner call feeds strlen, so the outcome is the number 4 and not a name.
    EXPECT_FALSE(value("strlen(strleft(abcdef, 3)) + 1", &n));
}

TEST(ConditionParse, TreesKeepNames)
{
    ucp_ExprStack stack;
    // Writes the root and its direct arguments only. A nested operator appears as its bare sign,
    // so "|| && c" shows that || is the root with && as its left side.
    auto parse = [&](const std::string& text) -> std::string {
        std::string err;
        ucp_ExprNode* n = stack.parse(text.data(), text.data() + text.size(), &err, true);
        if (!n)
            return "error: " + err;
        std::string out = n->to_text();
        // Arguments are read only for operator and function nodes; a name or number is complete
        // with its own text.
        if (n->cls == EC_OPERAND && (n->kind == EK_OP || n->kind == EK_FUNC))
            for (int i = 0; i < n->count; ++i)
                out += " " + n->arg[i]->to_text();
        free_expr(n);
        return out;
    };
    EXPECT_EQ(parse("r1 == 2 + 3"), "== r1 5");
    EXPECT_EQ(parse("< 0"), "< 0");
    // The left operand may be left out only in a comparison with 0; the same form with 1 is
    // refused below.
    EXPECT_EQ(parse(">= 0"), ">= 0");
    EXPECT_EQ(parse("< 1"), "error: Invalid expression");
    EXPECT_EQ(parse("bit(r, 3)"), "bit r 3");
    EXPECT_EQ(parse("ctx()"), "ctx");
    EXPECT_EQ(parse("!r"), "! r");
    EXPECT_EQ(parse("a && b || c"), "|| && c");
    EXPECT_EQ(parse("r << 4"), "<< r 4");
    // In a tree a division by zero becomes a node of its own instead of a parse error.
    EXPECT_EQ(parse("1 / 0"), "div_error");
    EXPECT_EQ(parse("f(a, b, c)"), "error: Invalid expression");
}

TEST(ConditionParse, DeepTreesAreFreedWithoutRecursion)
{
    ucp_ExprStack stack;
    std::string text;
    // Each minus sign adds a level, so the tree is 200000 deep. Freeing it with one call frame per
    // level could exhaust the program stack.
    for (int i = 0; i < 200000; ++i)
        text += "-";
    text += "a";
    std::string err;
    ucp_ExprNode* n = stack.parse(text.data(), text.data() + text.size(), &err, true);
    ASSERT_NE(n, nullptr) << err;
    free_expr(n);
}

}  // namespace
