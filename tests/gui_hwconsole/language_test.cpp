// The console language as the board's console runs it: names reach the
// board's states, the built-ins of the board's table, declarations, and the
// prompts of statements that span lines.
#include "hw_console_fixture.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "console/sim_cmd.h"

namespace {

constexpr uint32_t kSramCsr = 0x38000000;  // sram_csr on the agent's board
constexpr uint32_t kSram = 0x10000000;     // SRAM's first word

class HwLanguage : public HwConsoleFixture {
protected:
    void SetUp() override
    {
        HardwareFixture::SetUp();
        if (IsSkipped())
            return;
        StartBoardSession();
    }

    uint32_t Csr()
    {
        uint32_t v = 0;
        EXPECT_TRUE(Connection(*chip)->GetCSR(kSramCsr, v));
        return v;
    }
    uint32_t SramWord(int index)
    {
        uint32_t v = 0;
        EXPECT_TRUE(Connection(*chip)->ReadMem32(kSram + 4 * index, &v, 1));
        return v;
    }
};

// An error reported at a position of the typed line: the heading, the
// excerpt with its marker lines under the column, the message.
std::string ErrorAt(const std::string& line, int column, const std::string& message)
{
    const std::string pad(static_cast<size_t>(column - 1), ' ');
    return "***** %E-ERROR in command line\n" + line + "\n" + pad + "^\n" + pad + "|\n" +
           std::string(static_cast<size_t>(column - 1), '-') + "+\n" + message;
}

const std::string kAborted =
    "***** %E-ERROR in command line\nC statement execution aborted due to previous error.\n";

TEST_F(HwLanguage, NamesReadAndWriteTheBoardsStates)
{
    // A name without a declaration is the board's state of that name.
    EXPECT_EQ(Run("sram_csr = 12;"), "   sram_csr:  12\n");
    EXPECT_EQ(Csr(), 12u);
    ASSERT_TRUE(Connection(*chip)->SetCSR(kSramCsr, 0x40));
    EXPECT_EQ(Run("sram_csr;"), "   sram_csr:  64\n");
    EXPECT_EQ(Run("sram_csr += 2;"), "   sram_csr:  66\n");
    EXPECT_EQ(Run("sram_csr++;"), "   66 = 0x00000042\n");
    EXPECT_EQ(Csr(), 67u);
    // A dotted name is looked up whole, here a thread's PC on the board.
    EXPECT_EQ(Run("f2.ctl.pc_ctx_1 = 6;"), "   f2.ctl.pc_ctx_1:  6\n");
    uint32_t pc = 0;
    ASSERT_TRUE(Connection(*chip)->GetUthreadPC(2, 1, pc));
    EXPECT_EQ(pc, 6u);

    // Array entries are read by index and written only by deposit.
    const uint32_t word = 0x99;
    ASSERT_TRUE(Connection(*chip)->WriteMem32(kSram + 12, &word, 1));
    EXPECT_EQ(Run("sram[3] + 1;"), "   154 = 0x0000009A\n");
    EXPECT_EQ(
        Run("sram[3] = 5;"),
        "***** %E-ERROR in command line\nOperator, \"=\" applied to \"sram\" which is not supported.\n" +
            kAborted);
    EXPECT_EQ(
        Run("sram[3]++;"),
        "***** %E-ERROR in command line\nOperator, \"++\" applied to \"sram\" which is not supported.\n" +
            kAborted);
    EXPECT_EQ(SramWord(3), 0x99u);
    EXPECT_EQ(Run("sram = 1;"), ErrorAt("sram = 1;", 1, "Variable, sram, is not assignable.\n") + kAborted);
    EXPECT_EQ(
        Run("f0.ctl.ustore[100000];"),
        ErrorAt("f0.ctl.ustore[100000];", 8, "f0.ctl.ustore[100000] is outside its defined array bounds.\n") +
            kAborted);
    EXPECT_EQ(Run("sram_csr[1];"),
              ErrorAt("sram_csr[1];", 1, "Indexing into sram_csr in not supported.\n") + kAborted);
    // A pointer is an entry's index: "*" of "&" is the entry again, and
    // sums are plain ints.
    EXPECT_EQ(Run("*&sram[3];"), "   sram[3]:  153\n");
    EXPECT_EQ(Run("&sram[3] + 1;"), "   4\n");
    EXPECT_EQ(Run("*5;"),
              "***** %E-ERROR in command line\nDereference operator, \"*\" applied to a non-pointer.\n" +
                  kAborted);

    // What no state has stays unresolved.
    EXPECT_EQ(Run("x.y = 1;"), ErrorAt("x.y = 1;", 2, "Variable, x.y, is not assignable.\n") + kAborted);
    EXPECT_EQ(
        Run("nowhere + 1;"),
        ErrorAt("nowhere + 1;", 9,
                "\"nowhere\", is undefined or is an improper state type that cannot be operated on in this "
                "expression.\n") +
            kAborted);
    EXPECT_EQ(Run("s.a->b;"),
              ErrorAt("s.a->b;", 4, "left side of \"->\" is not a pointer to a struct.\n") + kAborted);
}

TEST_F(HwLanguage, DeclarationsMakeVariablesAndRefuseTheRest)
{
    EXPECT_EQ(Run("int count = 3;"), "   3\n");
    EXPECT_EQ(Run("count = count * 5;"), "   15 = 0x0000000F\n");
    EXPECT_EQ(Run("{ int i; int sum = 0; for (i = 0; i < 4; i++) sum += i; count = sum; }"), "");
    EXPECT_EQ(Run("count;"), "   6\n");
    // A board state's name cannot be declared again; the name stays the board's.
    EXPECT_EQ(Run("int sram_csr;"),
              ErrorAt("int sram_csr;", 5,
                      "sram_csr is previously defined and cannot be declared as another variable.\n"));
    EXPECT_EQ(Run("{ int a; int a; }"), ErrorAt("{ int a; int a; }", 14, "a defined twice in same scope.\n"));
    EXPECT_EQ(Run("int *p;"), ErrorAt("int *p;", 5, "Pointers to ints are not currently supported.\n"));
    // There are no structs on the board.
    EXPECT_EQ(Run("struct s q;"), ErrorAt("struct s q;", 1, "Unsupported typedef declaration.\n") + kAborted);
    EXPECT_EQ(Run("char c;"), ErrorAt("char c;", 1, "char is an unsupported typedef declaration.\n"));
    // A function of the user's hides a built-in of its name.
    Run("int gui() { return 7; }");
    EXPECT_EQ(Run("gui();"), "   7\n");
}

TEST_F(HwLanguage, TheBoardsBuiltIns)
{
    ASSERT_TRUE(Connection(*chip)->SetCSR(kSramCsr, 12));
    struct Case {
        const char* line;
        std::string out;
    } cases[] = {
        {"field(sram_csr, 3, 2);", "   3\n"},
        {"field(sram_csr, 2, 3);", "   3\n"},
        {"field(sram_csr, 0, 31);", "   12 = 0x0000000C\n"},
        {"field(sram_csr, 40, 0);",
         ErrorAt("field(sram_csr, 40, 0);", 1,
                 "Specified field range in \"field\" function must be <= 32 bits.\n") +
             kAborted},
        {"field(sram_csr, 33, 32);",
         ErrorAt("field(sram_csr, 33, 32);", 1,
                 "Specified field range, <33:32>, is not inside sram_csr<31:0>.\n") +
             kAborted},
        {"field(5, 1, 0);",
         "***** %E-ERROR in command line\nstate_var_mapper called with variable that was not = NAME.\n" +
             ErrorAt("field(5, 1, 0);", 7, "Operand is not a simulation state.\n") + kAborted},
        {"field_insert(sram_csr, 3, 1, 0);", "   1\n"},
        {"sram_csr;", "   sram_csr:  15\n"},
        {"gui();", "   1\n"},
        {"uninitialized();", "   0\n"},
        {"is_valid_state(\"f0.ctl.ustore\");", "   1\n"},
        {"is_valid_state(\"f0.ctl.ustor\");", "   0\n"},
        {"is_valid_state();",
         ErrorAt("is_valid_state();", 1, "No arguments found in \"is_valid_state\" function call.\n") +
             kAborted},
        {"state_type(\"sram\");", "   8\n"},
        {"state_type(\"sdram\");", "   9\n"},
        {"state_type(\"sram_csr\");", "   3\n"},
        {"state_type(\"f2.ctl.pc_ctx_0\");", "   1\n"},
        {"state_type(\"__hardware\");", "   15 = 0x0000000F\n"},
        {"state_type(\"nothing\");", "   0\n"},
        {"kludge(1, 2, 3);", "   0\n"},
        {"kludge(1, 2);",
         ErrorAt("kludge(1, 2);", 1, "Not enough arguments found in \"kludge\" function call.\n") + kAborted},
        {"env_var(\"PATH\");", "   1\n"},
        // The text that a format gives is built whole, however wide.
        {"printf(\"%300d|\\n\", 7);", std::string(299, ' ') + "7|\n\n"},
        {"cmd(\"sram_csr;\");", "   sram_csr:  15\n   1\n"},
        // The simulator's other built-ins do not exist here.
        {"uaddr(1, 2);", ErrorAt("uaddr(1, 2);", 1, "Function, \"uaddr\", not defined.\n") + kAborted},
        {"alloc_array(2);",
         ErrorAt("alloc_array(2);", 1, "Function, \"alloc_array\", not defined.\n") + kAborted},
        {"valid_elements(sram);",
         ErrorAt("valid_elements(sram);", 1, "Function, \"valid_elements\", not defined.\n") + kAborted},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.line), c.out) << c.line;
    EXPECT_EQ(Csr(), 15u);

    // A field across both words of an SDRAM entry; inserting into a whole
    // one-word entry writes it without reading.
    EXPECT_EQ(Run("deposit sdram[1] = 0x12345678"), "sdram[1]:  00000000 12345678\n");
    EXPECT_EQ(Run("deposit sdram[1]<39:32> = 0xab"), "sdram[1]:  000000AB 12345678\n");
    EXPECT_EQ(Run("field(sdram[1], 39, 28);"), "   2737 = 0x00000AB1\n");
    EXPECT_EQ(Run("field_insert(sram[2], 0x5a5a, 31, 0);"), "   1\n");
    EXPECT_EQ(SramWord(2), 0x5a5au);

    // fprintf opens the file as a user-output log and keeps it open.
    const std::string log = dir + "fprintf.log";
    EXPECT_EQ(Run("fprintf(\"" + log + "\", \"x=%d\\n\", 5);"), "\n");
    Run("close " + log);
    EXPECT_EQ(ReadFile(log), "x=5\n");
}

TEST_F(HwLanguage, RandomNumbersFollowTheSeed)
{
    // The first draw of the program seeds from the clock, whatever srand
    // said; afterwards a seed gives the same numbers every time.
    Run("rand();");
    EXPECT_EQ(Run("srand(1);"), "   1\n");
    EXPECT_EQ(Run("seed();"), "   1\n");
    // seed 1: 1 * 214013 + 2531011 = 2745024, whose number is 41.
    EXPECT_EQ(Run("rand(1000);"), "   41 = 0x00000029\n");
    EXPECT_EQ(Run("seed();"), "   2745024 = 0x0029E2C0\n");
    // Without bounds three numbers make a 32-bit value.
    uint32_t x = 1;
    auto step = [&x] {
        x = x * 214013u + 2531011u;
        return (x >> 16) & 0x7FFF;
    };
    const uint32_t r = step(), second = step(), third = step();
    const int32_t whole = static_cast<int32_t>(((second << 10) & 0x1FFFFF) | (r & 0x3FF) | (third << 21));
    Run("srand(1);");
    std::string hex = Format(" = 0x%08X", static_cast<uint32_t>(whole));
    EXPECT_EQ(Run("rand();"), Format("   %d", whole) + (whole < 0 || whole > 9 ? hex : "") + "\n");
    // One bound gives 0 to it, either side of 0.
    Run("int r;");
    for (int i = 0; i < 20; ++i) {
        const int low = std::atoi(Run("r = rand(-3);").c_str());
        EXPECT_TRUE(low >= -3 && low <= 0) << low;
        const int high = std::atoi(Run("r = rand(3);").c_str());
        EXPECT_TRUE(high >= 0 && high <= 3) << high;
    }
}

TEST_F(HwLanguage, PromptsFollowWhatTheLineLeavesOpen)
{
    struct Step {
        const char* line;
        const char* prompt;
    } steps[] = {
        {"{", "expecting \"}\"-> "},
        {"  int a = 2; {", "expecting \"}}\"-> "},
        {"  } sram_csr = a;", "expecting \"}\"-> "},
        {"}", "> "},
        {"/* a comment", "expecting \"*/\" comment-> "},
        {"   ends here */", "> "},
        {"sram_csr = \\", "more-> "},
        {"4;", "> "},
        {"#ifdef not_defined", "ignoring-> "},
        {"sram_csr = 9;", "ignoring-> "},
        {"#else", "> "},
        {"#endif", "> "},
    };
    for (const Step& s : steps) {
        window.prompts.clear();
        hwconsole::hw_console_execute_line(s.line);
        ASSERT_EQ(window.prompts.size(), 1u) << s.line;
        EXPECT_EQ(window.prompts[0], s.prompt) << s.line;
        EXPECT_EQ(hwconsole::hw_console_prompt(), s.prompt);
    }
    EXPECT_EQ(Csr(), 4u);
    // Every line is echoed after the prompt it was typed at.
    window.output.clear();
    hwconsole::hw_console_execute_line("{");
    hwconsole::hw_console_execute_line("sram_csr = 3;\n");
    hwconsole::hw_console_execute_line("}");
    EXPECT_EQ(window.output, "> {\nexpecting \"}\"-> sram_csr = 3;\nexpecting \"}\"-> }\n");
    EXPECT_EQ(Csr(), 3u);
    // The session defines __hardware, which command files test.
    EXPECT_EQ(Run("#ifdef __hardware"), "");
    EXPECT_EQ(Run("printf(\"board\\n\");"), "board\n\n");
    EXPECT_EQ(Run("#endif"), "");
    // A new session forgets a statement left open.
    hwconsole::hw_console_execute_line("{");
    window.prompts.clear();
    ASSERT_TRUE(hw.StartSession());
    ASSERT_FALSE(window.prompts.empty());
    EXPECT_EQ(window.prompts.back(), "> ");
    EXPECT_EQ(Run("sram_csr;"), "   sram_csr:  3\n");
}

// A board session has no simulator whose stop request a script could end
// on: the console's own stop, asked from another thread while the line
// runs (as a user's Stop), ends a loop without end, a function that loops
// and a command file that loops, and the next line runs as usual.
TEST_F(HwLanguage, TheConsolesStopEndsAScriptThatRunsOn)
{
    WriteFile(dir + "forever.ind", "printf(\"in file\\n\");\nwhile (1) { }\nprintf(\"not reached\\n\");\n");
    ASSERT_EQ(Run("int spin() { while (1) { } return 1; }"), "");
    const std::string lines[] = {"while (1) { }", "for (;;) { sram_csr = 5; }", "spin();",
                                 "@" + dir + "forever"};
    for (const std::string& line : lines) {
        std::atomic<bool> ended{false};
        // The line starts without a stop asked before it: asked again until
        // it has ended.
        std::thread stopper([&ended] {
            while (!ended.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                request_console_stop();
            }
        });
        const std::string out = Run(line);
        ended = true;
        stopper.join();
        EXPECT_EQ(out.find("not reached"), std::string::npos) << line;
        EXPECT_EQ(hwconsole::hw_console_prompt(), "> ") << line;
        EXPECT_EQ(Run("sram_csr = 2;"), "   sram_csr:  2\n") << line;
        EXPECT_EQ(Csr(), 2u) << line;
    }
}

}  // namespace
