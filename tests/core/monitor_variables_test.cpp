// Core signals by name: patterns, examine and deposit.
#include "core/monitor/variables.h"

#include <cstring>

#include "monitor_fixture.h"

namespace {

using Variables = MonitorTest;

// EXPECT is used because ASSERT returns without a value and cannot stand in a function that
// returns one.
Monitor_pattern pattern(const char* text)
{
    parse_set_line(text);
    Monitor_pattern p;
    EXPECT_EQ(parse_pattern(p), 0) << text;
    return p;
}

TEST(MonitorPattern, Wildcards)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // After a star, the next piece is taken at the first place it fits and no later place is
    // tried. So "a*b" stops at the first b of "axbxb" and fails on the rest, where a shell pattern
    // would match.
    const Case cases[] = {
        {"a*b", "axbxb", false},  // the first b is not at the end
        {"a*b*", "axbxb", true},     {"a*b", "axb", true},           {"*", "anything", true},
        {"phiA*", "phiA_E", true},   {"phiA*", "xphiA", false},      {"ab*", "abab", true},
        {"*trace", "e_trace", true}, {"*trace", "e_trace_x", false}, {"*_pc*", "i_pc", true},
        {"i**pc", "i_pc", true},  // a run of stars is one wildcard
        {"i_pc", "i_pc", true},      {"i_pc", "i_pcQue", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(monitor_pattern_matches(pattern(c.pattern), c.name), c.match) << c.pattern << " " << c.name;
}

TEST(MonitorTable, SortedForTheExactLookup)
{
    // The strict comparison rules out duplicate names as well as wrong order. strcmp goes by
    // character code, so capitals sort before small letters.
    for (int i = 1; i < monitor_signal_count; ++i)
        ASSERT_LT(strcmp(monitor_signals[i - 1].name, monitor_signals[i].name), 0) << monitor_signals[i].name;
    // Every name is found at its own index.
    for (int i = 0; i < monitor_signal_count; i += 97)
        EXPECT_EQ(find_signal(pattern(monitor_signals[i].name), 0), i);
    // Not found is -1, because 0 is the index of a real signal.
    EXPECT_EQ(find_signal(pattern("no_such_signal"), 0), -1);
}

TEST(MonitorParser, Numbers)
{
    struct Case {
        const char* text;
        int base;
        int result;
        uint32_t value;
    };
    // Leading spaces and a 0x prefix are accepted, and all 32 bits may be used. "100000000" in
    // base 16 needs a 33rd bit and is refused, as is text without a digit.
    const Case cases[] = {
        {"  ff", 16, 0, 0xFF},
        {"0x80000000", 16, 0, 0x80000000},
        {"ffffffff", 16, 0, 0xFFFFFFFF},
        {"100000000", 16, -1, 0},
        {"12", 10, 0, 12},
        {"zz", 16, -1, 0},
        {"", 16, -1, 0},
    };
    for (const Case& c : cases) {
        parse_set_line(c.text);
        uint32_t v = 0;
        EXPECT_EQ(parse_number(c.base, &v), c.result) << c.text;
        // After a refusal the value is not looked at; only the result counts.
        if (c.result == 0) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    // A variable naming an element without "]" is refused.
    parse_set_line("r[3");
    Monitor_pattern p;
    int index = 0;
    EXPECT_EQ(parse_variable_spec(p, &index), -1);
}

TEST_F(Variables, ExamineArraysAndBounds)
{
    // Each element holds 0x100 plus its index, so a printed value shows which element was read:
    // r[9] is 0x109 = 265 and r[29] is 0x11D = 285.
    for (int k = 0; k < 30; ++k)
        core->c.r[k] = 0x100 + static_cast<uint32_t>(k);
    std::string out = run("ex r");
    // rfind with position 0 can only match at the start, so this checks that the warning comes
    // first.
    EXPECT_EQ(out.rfind("WARNING: Big array, just printing first ten elements...\n", 0), 0u);
    EXPECT_NE(out.find(std::string(31, ' ') + "r[0]:\t0x100    256\n"), std::string::npos);
    EXPECT_NE(out.find("r[9]:\t0x109    265\n"), std::string::npos);
    EXPECT_EQ(out.find("r[10]"), std::string::npos);
    EXPECT_EQ(run("ex r[29]"), std::string(31, ' ') + "r[29]:\t0x11D    285\n");
    EXPECT_EQ(run("ex r[30]"), "? Array index out of bounds.\n");
    EXPECT_EQ(run("ex cycle[1]"), "? Variable is not an array.\n");
    EXPECT_EQ(run("ex no_such"), "? Can't find variable name.\n");
    // An index that is not a number fails in the parser and gets "What?", unlike a well-formed
    // index that is out of range.
    EXPECT_EQ(run("ex r[x]"), "What?\n");
}

TEST_F(Variables, ExamineLayoutsByKind)
{
    // The decimal column is signed, so all ones print as -1 beside the unsigned hex.
    core->c.cycle = 0xFFFFFFFF;
    EXPECT_EQ(run("ex cycle"), std::string(30, ' ') + "cycle:\t0xFFFFFFFF    -1\n");
    core->c.i_pc.q = 0x8000;
    core->c.i_pc.d = 0x8004;
    EXPECT_EQ(run("EX i_pc"), std::string(31, ' ') + "i_pc:\ta: 0x8000 b: 0x8004    a: 32768 b: 32772\n");
}

TEST_F(Variables, ExamineWildcardInTableOrder)
{
    // The expected names are gathered from the table itself, so the test still holds when phiA
    // signals are added to it.
    std::string expected;
    int n = 0;
    for (int i = 0; i < monitor_signal_count; ++i)
        if (strncmp(monitor_signals[i].name, "phiA", 4) == 0) {
            ++n;
            expected += monitor_signals[i].name;
            expected += ' ';
        }
    // With only one or two matches the order would show little.
    ASSERT_GT(n, 2);
    const std::string out = run("ex phiA*");
    std::string seen;
    size_t pos = 0;
    // Each printed name ends at a colon and a tab and begins after the last space or line break
    // before them.
    while ((pos = out.find(":\t", pos)) != std::string::npos) {
        const size_t start = out.find_last_of(" \n", pos) + 1;
        seen += out.substr(start, pos - start) + ' ';
        // Steps past the separator just found; otherwise find would return the same place for
        // ever.
        pos += 2;
    }
    EXPECT_EQ(seen, expected);
}

TEST_F(Variables, DepositByKind)
{
    // A latch takes two values, q first and then d.
    EXPECT_EQ(run("de i_pc = 1 2"), "");
    EXPECT_EQ(core->c.i_pc.q, 1u);
    EXPECT_EQ(core->c.i_pc.d, 2u);
    EXPECT_EQ(run("de r[4] = 0x1234"), "");
    EXPECT_EQ(core->c.r[4], 0x1234u);
    // Values with the top bit set go in like any other.
    EXPECT_EQ(run("de r[5] = ffffffff"), "");
    EXPECT_EQ(core->c.r[5], 0xFFFFFFFFu);
    EXPECT_EQ(run("de r[6] = 80000000"), "");
    EXPECT_EQ(core->c.r[6], 0x80000000u);
}

TEST_F(Variables, DepositRefusals)
{
    // No case below deposits 7 or 8, so a refused command that had stored even one word would show
    // in the checks after the loop.
    core->c.i_pc.q = 7;
    core->c.i_pc.d = 8;
    struct Case {
        const char* line;
        const char* printed;
    };
    const Case cases[] = {
        {"de i_pc 1 2", "What?\n"},
        {"de r = 1", "? Variable is an array.\n"},
        {"de r[30] = 1", "? Array index out of bounds.\n"},
        {"de cycle[0] = 1", "? Variable is not an array.\n"},
        {"de i_p* = 1 2", "? Wildcards not allowed in deposit commands.\n"},
        {"de nothing_like_it = 1", "? Can't find variable name.\n"},
        {"de i_pc = 1 100000000", "What?\n"},  // too wide: neither word stored
        {"de i_pc = 5", "What?\n"},            // a latch takes two
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.line), c.printed) << c.line;
    EXPECT_EQ(core->c.i_pc.q, 7u);
    EXPECT_EQ(core->c.i_pc.d, 8u);
}

TEST_F(Variables, ClassifyByTheFirstTwoLetters)
{
    struct Case {
        const char* line;
        int kind;
    };
    // Case is ignored and letters after the second do not matter, so "DEPOSIT" counts as "de". In
    // "e all" the second character is a space, and "du" starts no command of this group; both give
    // -1.
    const Case cases[] = {{"de x", 0}, {"DEPOSIT x", 0}, {"ex x", 1},   {"Examine", 1},
                          {"tr x", 3}, {"un x", 4},      {"e all", -1}, {"dump_dc", -1}};
    for (const Case& c : cases) {
        parse_set_line(c.line);
        EXPECT_EQ(classify_command(), c.kind) << c.line;
    }
}

}  // namespace
