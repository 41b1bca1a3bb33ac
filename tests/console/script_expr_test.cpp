// Expressions: precedence, the language's own integer semantics, and the
// errors of the evaluator.
#include "tests/console/script_fixture.h"

#include <cctype>
#include <cstring>
#include <functional>
#include <memory>
#include <random>

#include "kernel/state/data.h"

using script_test::Script;

namespace {

// Each row turns on how operators group: 1 << 4 + 1 shifts by 5 and gives 32, and 6 ^ 3 & 1 takes
// 3 & 1 first, so 6 ^ 1 gives 7. Rows such as 7 % 4 * 3 check left grouping: 3 * 3 is 9, where 7 %
// 12 would be 7.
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
        // Starts false, so the check below passes only if eval itself reports success.
        bool ok = false;
        EXPECT_EQ(eval(c.expr, &ok), c.value) << c.expr;
        EXPECT_TRUE(ok) << c.expr;
    }
}

// An evaluator of the language's int expressions written apart from the
// console's: precedence climbing over the text, C's precedence levels, the
// language's own || and shift rules.
class Reference_eval {
public:
    // The cursor is never rewound, so one object evaluates its text once.
    explicit Reference_eval(const std::string& text) : t_(text) {}
    // Level 0 lies below that of ||, the lowest operator, so no operator is turned away.
    int32_t value() { return binary(0); }

private:
    struct Op {
        const char* text;
        // A higher level binds tighter, from 1 for || to 10 for *.
        int level;
    };
    static int32_t shift(int32_t a, int32_t b, bool left)
    {
        // Keeps the low five bits of the two's complement count: -31 becomes 1, so 1 << -31 is 2.
        if (b < 0)
            b &= 31;
        // C++ leaves such a shift undefined. The rule covers right shifts of negative values too:
        // -8 >> 40 is 0, not -1.
        if (b >= 32)
            return 0;
        // The left shift goes through unsigned so that bits may leave at the top; the right shift
        // stays signed and copies the sign bit, so -8 >> 1 is -4.
        return left ? static_cast<int32_t>(static_cast<uint32_t>(a) << b) : a >> b;
    }
    static int32_t apply(const std::string& op, int32_t a, int32_t b)
    {
        // Signed overflow is undefined in C++, so *, + and - work on unsigned copies, which wrap
        // modulo 2^32.
        const uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
        if (op == "*")
            return static_cast<int32_t>(ua * ub);
        if (op == "+")
            return static_cast<int32_t>(ua + ub);
        if (op == "-")
            return static_cast<int32_t>(ua - ub);
        if (op == "<<")
            return shift(a, b, true);
        if (op == ">>")
            return shift(a, b, false);
        if (op == "<")
            return a < b;
        if (op == ">")
            return a > b;
        if (op == "<=")
            return a <= b;
        if (op == ">=")
            return a >= b;
        if (op == "==")
            return a == b;
        if (op == "!=")
            return a != b;
        if (op == "&")
            return a & b;
        if (op == "^")
            return a ^ b;
        if (op == "|")
            return a | b;
        if (op == "&&")
            return a != 0 && b != 0;
        // A nonzero left operand is returned as it is, otherwise the right one is reduced to 0 or
        // 1: 5 || 7 is 5, but 0 || 7 is 1. Both operands are already computed here, which changes
        // nothing because these expressions have no side effects.
        return a != 0 ? a : b != 0;  // ||
    }
    void blanks()
    {
        while (p_ < t_.size() && t_[p_] == ' ')
            ++p_;
    }
    // The binary operator at the cursor (longest first), or null.
    const Op* peek_op()
    {
        // The two-character operators must stay ahead of their one-character prefixes, or << would
        // be taken as < and || as |.
        static const Op ops[] = {{"||", 1}, {"&&", 2}, {"<<", 8}, {">>", 8}, {"<=", 7}, {">=", 7},
                                 {"==", 6}, {"!=", 6}, {"|", 3},  {"^", 4},  {"&", 5},  {"<", 7},
                                 {">", 7},  {"+", 9},  {"-", 9},  {"*", 10}};
        blanks();
        for (const Op& o : ops)
            if (t_.compare(p_, std::strlen(o.text), o.text) == 0)
                return &o;
        // Reached at the end of the text and at a closing parenthesis; the null ends the loop in
        // binary(). The cursor may equal the text's size here, since compare() accepts that
        // position and finds no match.
        return nullptr;
    }
    int32_t unary()
    {
        blanks();
        const char c = t_[p_];
        if (c == '-' || c == '~' || c == '!') {
            ++p_;
            // Recursing before applying the operator makes the innermost prefix act first: - ~ 5
            // computes ~5 = -6, then 6.
            const int32_t v = unary();
            // Negating through unsigned lets INT32_MIN map to itself instead of overflowing.
            return c == '-' ? static_cast<int32_t>(0u - static_cast<uint32_t>(v)) : c == '~' ? ~v : !v;
        }
        if (c == '(') {
            ++p_;
            // Parentheses start again at the lowest level; the inner call stops at the closing
            // one, which is then stepped over.
            const int32_t v = binary(0);
            blanks();
            ++p_;  // ')'
            return v;
        }
        // Reads decimal digits only and has no overflow check; the generated literals stay below
        // 40.
        int32_t v = 0;
        while (p_ < t_.size() && std::isdigit(static_cast<unsigned char>(t_[p_])))
            v = v * 10 + (t_[p_++] - '0');
        return v;
    }
    // Folds operators of at least min_level into left. For 1 + 2 * 3 the outer call takes +, then
    // binary(10) reads 2 * 3 as 6, and the sum is 7.
    int32_t binary(int min_level)
    {
        int32_t left = unary();
        // An operator of too low a level is only looked at, not consumed, so the caller finds it
        // still at the cursor.
        for (const Op* o = peek_op(); o && o->level >= min_level; o = peek_op()) {
            p_ += std::strlen(o->text);
            // Asking for one level higher makes equal operators group to the left: in 10 - 4 - 3
            // the right side stops at 4, giving 6 and then 3.
            const int32_t right = binary(o->level + 1);
            left = apply(o->text, left, right);
        }
        return left;
    }

    std::string t_;
    size_t p_ = 0;
};

// Random expressions: the tree the console builds from the flat operator
// sequence gives what the reference evaluator gives.
TEST_F(Script, RandomExpressionsGroupAsInC)
{
    // The count must match the pick(16) calls below. Neither / nor % is listed: a zero divisor
    // would abort the statement, and Reference_eval does not know them.
    static const char* ops[] = {"||", "&&", "|",  "^",  "&",  "==", "!=", "<",
                                ">",  "<=", ">=", "<<", ">>", "+",  "-",  "*"};
    // The fixed seed repeats the same draws on every run, so a failing expression comes up again.
    std::mt19937 rng(20240611);
    // Yields 0 to n - 1; n must be positive.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // Held in a std::function because the lambda calls itself. Parentheses appear only while depth
    // is above 0 and each lowers it by one, so recursion ends.
    std::function<std::string(int)> operand = [&](int depth) -> std::string {
        std::string prefix;
        // Blanks apart, so that two minus signs are not a decrement.
        for (int k = pick(3) == 0 ? pick(3) : 0; k > 0; --k)
            prefix += std::string(1, "-~!"[pick(3)]) + " ";
        if (depth > 0 && pick(5) == 0) {
            std::string inner = operand(depth - 1);
            for (int k = pick(4); k > 0; --k)
                inner += std::string(" ") + ops[pick(16)] + " " + operand(depth - 1);
            return prefix + "(" + inner + ")";
        }
        // Literals run from 0 to 39, so shift counts of 32 and more occur, and a minus prefix can
        // make them negative.
        return prefix + std::to_string(pick(40));
    };
    for (int round = 0; round < 400; ++round) {
        std::string e = operand(2);
        // The last 20 rounds use 300 operators, a long tree that still has to stay within the
        // console's level limit.
        const int terms = round < 380 ? 1 + pick(12) : 300;
        for (int k = 0; k < terms; ++k)
            e += std::string(" ") + ops[pick(16)] + " " + operand(2);
        bool ok = false;
        EXPECT_EQ(eval(e, &ok), Reference_eval(e).value()) << e;
        EXPECT_TRUE(ok) << e;
    }
}

// A chain of operators is as deep as it is long: up to 1000 levels
// (operators and parentheses, the assignment counted) it runs, beyond that
// it is refused with an error and nothing is assigned.
TEST_F(Script, LongExpressionsAreBounded)
{
    // Builds operators + 1 ones, so the value tells how much of the chain was evaluated:
    // chain(999) is 1000.
    auto chain = [](int operators) {
        std::string e = "1";
        for (int k = 0; k < operators; ++k)
            e += "+1";
        return e;
    };
    run("int x;");
    // 999 additions and the assignment make exactly 1000 levels.
    run("x = " + chain(999) + ";");
    EXPECT_EQ(var("x"), 1000);
    const std::string refused = "Expression too long or nested too deeply: more than 1000 levels of "
                                "operators and parentheses.\n";
    // The first line is one level over, the second far over. The third mixes both kinds: 300
    // parentheses, 700 additions and the assignment make 1001.
    for (const std::string& line :
         {"x = " + chain(1000) + ";", "x = " + chain(10000) + ";",
          "x = " + std::string(300, '(') + chain(700) + std::string(300, ')') + ";"}) {
        const uint32_t before = sched->error_count;
        EXPECT_TRUE(has(run(line), refused)) << line.substr(0, 40);
        EXPECT_GT(sched->error_count, before);
        // Still the value of the accepted line; had the first refused line been assigned, x would
        // be 1001.
        EXPECT_EQ(var("x"), 1000);
    }
    // One addition fewer than the refused mix brings it to 1000 levels, so it runs.
    run("x = " + std::string(300, '(') + chain(699) + std::string(300, ')') + ";");
    EXPECT_EQ(var("x"), 700);
}

// Covers results that C leaves undefined, such as a shift by 32, and || giving an operand where C
// would give 1.
TEST_F(Script, LanguageOwnRules)
{
    struct Case {
        const char* expr;
        int32_t value;
    } cases[] = {
        {"1 << 32", 0},  // a shift by 32 or more gives 0
        {"1 << 40", 0},
        {"-8 >> 40", 0},
        {"1 << -31", 2},  // a negative count shifts by its low 5 bits
        {"5 || 7", 5},    // || gives its left operand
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
    // Assignment groups to the right: b is set first and its value passes on to a.
    run("a = b = 5;");
    EXPECT_EQ(var("a"), 5);
    EXPECT_EQ(var("b"), 5);
    run("a += 3;");
    run("b <<= 2;");
    EXPECT_EQ(var("a"), 8);
    EXPECT_EQ(var("b"), 20);
    run("i = 2;");
    // The postfix operator binds tighter than the minus: the old value 2 is negated, and i becomes
    // 3 afterwards.
    EXPECT_EQ(eval("-i++"), -2);
    EXPECT_EQ(var("i"), 3);
    // The prefix form yields the new value, 4, before the multiplication.
    EXPECT_EQ(eval("++i * 2"), 8);
    EXPECT_EQ(eval("i--"), 4);
    EXPECT_EQ(var("i"), 3);
    // A bare expression statement prints its value, indented by three blanks.
    std::string out = run("a;");
    EXPECT_EQ(out, "   8\n");
    out = run("9;");
    EXPECT_EQ(out, "   9\n");
}

TEST_F(Script, DivideByZeroLeavesTargetAlone)
{
    run("int a;");
    run("a = 4;");
    // The division fails before anything is stored, for the compound form too. No reset happens
    // between the lines, so an error must not keep the next line from running.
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
    // Neither eval above may have entered f, since its body would have raised the counter.
    EXPECT_EQ(var("calls"), 0);
    EXPECT_EQ(eval("1 && f()"), 1);
    EXPECT_EQ(var("calls"), 1);
}

TEST_F(Script, EvaluatorErrors)
{
    struct Case {
        const char* line;
        // Looked for anywhere in the output, so other text may surround it.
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
        // Taken anew for each line, because the fixture clears the count only once per test.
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
    // Each pass reads and writes the host variable through the dotted name: 41 becomes 44 after
    // three.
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
    // The field of bits 7 to 0 fits in an int although the 40-bit register does not; 123 needs
    // only seven bits.
    eval("field(wide_reg, 7, 0)", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(eval("field(wide_reg, 7, 0)"), 123);
}

// A state that goes away while the script layer holds its binding (a chip
// rebuilt in one session, a test tearing its unit down) must not leave the
// name bound to freed storage: the next use finds the state standing then.
TEST_F(Script, NameOfADeletedStateBindsToItsSuccessor)
{
    // State and storage are held by pointers so that both can be freed in mid-test, the state
    // before the word it refers to.
    auto first_word = std::make_unique<uint32_t>();
    auto first = std::make_unique<State>("chip0.unit.gone", REGISTER, 32, first_word.get());
    *first_word = 7;
    // This first use gives the script layer a binding to the state that is deleted next.
    EXPECT_EQ(eval("chip0.unit.gone + 1"), 8);
    first.reset();
    first_word.reset();
    uint32_t second_word = 0;
    State second("chip0.unit.gone", REGISTER, 32, &second_word);
    second_word = 30;
    EXPECT_EQ(eval("chip0.unit.gone + 1"), 31);
    // Writing must follow the new binding as well as reading.
    run("chip0.unit.gone = 5;");
    EXPECT_EQ(second_word, 5u);
}

}  // namespace
