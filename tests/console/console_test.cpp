// The console in-process: dispatching, help, macros, the conditional
// directives, command files and the configuration commands, seen through the
// text the simulator prints.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "console/console.h"
#include "console/console_cmds.h"
#include "console/err_ctx.h"
#include "console/line_editor.h"
#include "console/script/macro.h"
#include "kernel/sim/schedule.h"

namespace {

// Collects what the simulator prints through the output callback. SetUp and each run() empty it,
// so a match after run() belongs to that one line. A test that calls the dispatcher or the host
// console directly has to clear it first, or it may match older text.
std::string g_out;
// Appends instead of assigning, so that a report printed in several pieces can be matched as one
// text.
void capture(const char* text)
{
    g_out += text;
}

// The tests share one scheduler. SetUp puts back the conditional state, error count, halt code,
// error mode and captured text, but not macros, the search path, clock periods or the default go
// domain. Tests that change one of the last three restore it at their end. A test that defines a
// macro needs a name no earlier test left defined, because a second #define of a name is refused.
class Console : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        install_err_ctx_hooks();
        // Another suite in the same process may have created the scheduler already; then it is
        // reused.
        if (!sched)
            new Schedule;  // the process's one top object
        ASSERT_EQ(register_support_tokens(), 1);
        sched->callbacks.output_message = capture;
    }
    void SetUp() override
    {
        // An #ifdef left open by the test before would make run() skip the lines of this one.
        reset_cond_state();
        sched->error_count = 0;
        sched->halt = 0;
        sched->error_handle_mode = 2;
        g_out.clear();
    }
    // Runs a line as the console does and returns what it printed.
    std::string run(const std::string& line, int* status = nullptr)
    {
        // A line goes through the same two stages as in the console: the conditional directives
        // decide whether it runs, then the dispatcher runs it.
        g_out.clear();
        // A line that the conditional stage swallows keeps status 1, the same as an ordinary
        // command after which the console goes on.
        int r = 1;
        if (preprocess_cond_line(line.c_str(), nullptr))
            r = execute_cmd_line(line.c_str());
        // Must come before g_out is returned, so that the text explaining a halt is part of the
        // result. It also clears the halt code that sim_reset leaves.
        report_stop_reason();
        if (status)
            *status = r;
        return g_out;
    }
    // Writes text to a file of the given name in the temporary folder, replacing one left there
    // earlier, and returns its path. The stream is a temporary object, so the file is flushed and
    // closed before the path is handed out.
    static std::string temp_file(const std::string& name, const std::string& text)
    {
        std::filesystem::path p = std::filesystem::temp_directory_path() / name;
        std::ofstream(p) << text;
        return p.string();
    }
};

// Status 1 means carry on, 2 ends the current command file, and 0 ends the console. The lines go
// straight to execute_cmd_line, without run(), because the conditional stage would otherwise keep
// "#ifdef x" from the dispatcher.
TEST_F(Console, DispatchStatuses)
{
    struct Case {
        const char* line;
        int status;
        // An empty string is found in any output, so rows with "" check the status alone.
        const char* output;  // expected to be contained
    } cases[] = {
        {"", 1, ""},
        {"   // just a comment", 1, ""},
        {"return", 2, ""},
        {"exit", 0, ""},
        {"g", 1, "Unrecognized command:  \"g\"\n"},
        {"goto", 1, "Unrecognized command:  \"goto\"\n"},  // goto needs a target
        {"f", 1, "\"fbox\" command is not available"},     // one-letter abbreviation
        {"ex", 1, "\"examine\" command is not available"},
        {"#ifdef x", 1, ""},  // a directive reaching the dispatcher does nothing
    };
    for (const auto& c : cases) {
        // Starts at a value that no row expects.
        int status = -1;
        g_out.clear();
        status = execute_cmd_line(c.line);
        EXPECT_EQ(status, c.status) << c.line;
        EXPECT_NE(g_out.find(c.output), std::string::npos) << c.line << " printed " << g_out;
    }
}

TEST_F(Console, ErrorShowsSourceExcerpt)
{
    // The caret stands under column 0, where the offending command begins. The excerpt and the
    // message are matched as one string, which also fixes their order.
    std::string out = run("sim_reset");
    EXPECT_NE(out.find("***** %E-ERROR at fbox cycle 0 in console input\n"), std::string::npos) << out;
    EXPECT_NE(out.find("sim_reset\n^\n|\n+\nSimulation must be initialized before being reset.\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Model not initialized for simulation.\n"), std::string::npos);
    EXPECT_EQ(sched->halt, 0u);  // the report clears code 7
    // Two messages were printed, the error and the reason for the stop, but they count as one
    // error.
    EXPECT_EQ(sched->error_count, 1u);
}

TEST_F(Console, HelpListsTopicsAndCommands)
{
    std::string out = run("help");
    // Position 0 means that the output begins with this text; a match further on would fail.
    EXPECT_EQ(out.find("\nHelp available on the following topics:\n  CTRL-C                Overview"), 0u)
        << out;
    EXPECT_NE(out.find("Help available for the following commands:\n  #define"), std::string::npos);
    EXPECT_NE(out.find("go_clk_domain"), std::string::npos);
    EXPECT_EQ(out.find("sdram_min_timing"), std::string::npos);  // no help text: not listed
    // The abbreviation is enough: "ex" finds the entry named examine.
    EXPECT_NE(run("help ex").find("ex|amine|"), std::string::npos);
    EXPECT_NE(run("help xyz").find("No help available for \"xyz\"\n"), std::string::npos);
    // Answers the "continue help?" question without a keyboard. With 'n' the text ends at the
    // question, so the part about the C interpretor must be missing; with 'Y' below it must
    // follow, which also shows that a capital letter is accepted. SetUp does not remove this hook.
    help_read_key = [] { return int('n'); };
    std::string co = run("help co");
    EXPECT_NE(co.find("The command interface performs the following functions:"), std::string::npos) << co;
    EXPECT_NE(co.find("continue help?  (y/n):  "), std::string::npos);
    EXPECT_EQ(co.find("The C interpretor"), std::string::npos);
    help_read_key = [] { return int('Y'); };
    co = run("help co");
    EXPECT_NE(co.find("The C interpretor"), std::string::npos);
}

// Every entry's help as help shows it: the usage line each command's help
// begins with (formatted: blanks collapsed, lines broken before column 75),
// the whole text where it is fixed, the first words of each topic, and no
// help for the entries that have none.
TEST_F(Console, EveryHelpTextIsTheCommandsOwn)
{
    struct Case {
        const char* name;
        const char* help;  // null: no help text
        bool whole;        // the entire text, else its beginning
    } cases[] = {
        {"go", "go |/clk_domain| |/silent| |fbox_name/thread_num| |count|\n\n", false},
        {"go_clk_domain", "go_clk_domain |clock_domain_name|\n\n", false},
        {"examine", "ex|amine| |qualifier_list| state_spec|[index_range]||<bit_range>|\n\n", false},
        {"deposit",
         "dep|osit| |deposit_qualifiers| state_spec|[index_range]||<bit_range>| =\ndeposit_expr\n\n", false},
        {"goto", "goto goto_spec\n\n", false},
        {"debug", "deb|ug||/status|\n\n", false},
        {"fbox", "f|box|\n\n", false},
        {"save", "save file_name\n\n", false},
        {"restore", "rest|ore| file_name\n\n", false},
        {"ubreak", "ubreak ustore_state_name |uaddr_or_label = thread_mask|\n\n", false},
        {"sim", nullptr, false},
        {"@", "@cmd_file_name\n\n", false},
        {"load_uof_file", "load_uof_file uof_file_name |chip_name|\n\n", false},
        {"load_list_file", "load_list_file ustore_state_name ucode_file_name starting_load_addr\n\n", false},
        {"load_uc", "load_uc |/preserve| ustore_state_name ucode_file_name |page_name_list|\n\n", false},
        {"load_bin_file", "load_bin_file array_name|[index_expression]| binary_file_name\n\n", false},
        {"load_test_config", nullptr, false},
        {"load_meta", nullptr, false},
        {"load_amba_meta_data", nullptr, false},
        {"load_pcit_data", nullptr, false},
        {"chip", "chip |/fbus=chip_name| |/rdybus=chip_name| |chip_name|\n\n", false},
        {"init",
         "init\n\nInitializes the model for simulation by allocating and initializing all\n"
         "pre-defined simulator state.  Note that all chip instantiations and\n"
         "SDRAM and SRAM instantiations must occur prior to performing this\n"
         "operation.\n\n\n\n",
         true},
        {"mem_init", "mem_init |/tag| mem_spec num_bytes\n\n", false},
        {"sram_config", nullptr, false},
        {"sdram_config", nullptr, false},
        {"config", "config\n\n", false},
        {"bank_analysis", "bank_analysis\n\n", false},
        {"log", "log file_name |commands| |responses| |sdram|\n\n", false},
        {"trace", "trace |/verilog||/vcd||/dots_to_underscores/| file_name name_list\n\n", false},
        {"mcasm", "mcasm\n\n", false},
        {"code_gen", nullptr, false},
        {"close", "close log_or_trace_file_name\n\n", false},
        {"time", "time\n\n", false},
        {"path", "path |;||path_spec||;path_spec||...|\n\n", false},
        {"set_clk_freq", "set_clk_freq core_clk_freq_in_MHz fbus_clk_freq_in_MHz\npci_clk_freq_in_MHz\n\n",
         false},
        {"connect", "connect fbi_input_pin fbi_output_pin\n\n", false},
        {"sim_reset", "sim_reset\n\n", false},
        {"sd_issue", nullptr, false},
        {"sr_issue", nullptr, false},
        {"c_statement", nullptr, false},
        {"watch",
         "watch( watch_name|/priority=integer|, state_name1, state_name2, ...,\n"
         "state_namen ) C_statement\n\n",
         false},
        {"#ifndef", "#ifndef macro_name\n\n", false},
        {"#ifdef", "#ifdef macro_name\n\n", false},
        {"#elifdef", "#elifdef macro_name\n\n", false},
        {"#else", "#else\n\n", false},
        {"#endif", "#endif\n\n", false},
        {"#define", "#define macro_name|( comma_separated_macro_arguments )| macro_text\n\n", false},
        {"#undef", "#undef macro_name\n\n", false},
        {"statistics", "stat|istics|\n\n", false},
        {"sdram_min_timing", nullptr, false},
        {"help", nullptr, false},
        {"post_test_cmp", nullptr, false},
        {"return", "return\n\n", false},
        {"version", "version\n\n", false},
        {"dev_test", "dev_test\n\n", false},
        {"exit", "exit\n\n", false},
        {"CTRL-C", "If a simulation is currently running, the CTRL-C keyboard", false},
        {"Overview", "The TL-5400 transactor is designed to model one or more", false},
        {"Command Interface", "The command interface performs the following functions:", false},
        {"C-Interpretor", "The C interpretor implements a subset of the ANSI C", false},
        {"Model Initialization", nullptr, false},
        {"Built-In C Functions", "Several C functions are predefined which may prove useful", false},
        {"Simulation Switches", "Several pre-defined simulation states exist that act as", false},
    };
    // Entries with an empty name are left out of the count. As each row is also looked up by name
    // below, equal counts mean that a new command or topic fails this test until it gets a row.
    int entries = 0;
    for (Sim_cmd* c = Sim_cmd::help_list(); c; c = c->next_help())
        if (*c->name())
            ++entries;
    EXPECT_EQ(entries, int(std::size(cases)));  // every named entry is in the table
    for (const Case& k : cases) {
        const Sim_cmd* c = nullptr;
        for (Sim_cmd* e = Sim_cmd::help_list(); e; e = e->next_help())
            if (!std::strcmp(e->name(), k.name))
                c = e;
        // Has to be an ASSERT, because the entry is dereferenced right below.
        ASSERT_NE(c, nullptr) << k.name;
        if (!k.help) {
            // On failure the text that was not expected is printed, ready to be put in the table.
            EXPECT_FALSE(c->has_help()) << k.name << ": " << c->help();
        } else if (k.whole) {
            EXPECT_EQ(c->help(), k.help) << k.name;
        } else {
            // Compares just as many characters as the row holds, so text after the usage line may
            // change without failing the test.
            EXPECT_EQ(c->help().substr(0, std::strlen(k.help)), k.help) << k.name;
        }
    }
    // help shows the text between blank lines.
    for (const Case& k : cases)
        if (!std::strcmp(k.name, "init")) {
            EXPECT_EQ(run("help init"), std::string("\n") + k.help + "\n");
        }
}

TEST(Help, FormatterWrapsAndSpacesSentences)
{
    Sim_cmd c("zz_help_test", no_op_cmd, "zz_help_test( /zz_help_test/ )", 0);
    // The sentences are given with one blank between them; the two blanks in the expected text
    // come from the formatter. The first word takes 6 columns and each further one 8, so a tenth
    // would end at column 82. Twelve words therefore split into nine and three.
    std::string words;
    for (int i = 0; i < 12; ++i)
        words += "wordy. ";
    // Column 4 + 6 + 8 * 8 = 74: nine words fit a line, the tenth does not.
    ASSERT_EQ(c.add_help(("usage line\n" + words).c_str()), 1);
    // Paragraph break, sentences followed by two blanks, lines within 75
    // columns (4 columns are taken by the output's indentation).
    EXPECT_EQ(c.help(),
              "usage line\n\nwordy.  wordy.  wordy.  wordy.  wordy.  wordy.  wordy.  wordy.  wordy.\n"
              "wordy.  wordy.  wordy.\n\n");
    // Success is 1 and refusal 0. This text of help_limit characters is offered after the entry
    // has already taken the one above.
    std::string huge(Sim_cmd::help_limit, 'x');
    EXPECT_EQ(c.add_help(huge.c_str()), 0);
}

TEST_F(Console, MacrosExpandOnceAndReportMisuse)
{
    // macro_expand returns an optional that is empty when nothing in the line was expanded. The
    // results below are dereferenced where an expansion must have happened.
    run("#define NN 5");
    EXPECT_EQ(*Macro::macro_expand("go NN", 1), "go 5");
    // A second definition is reported and dropped: NN still expands to 5 afterwards.
    std::string out = run("#define NN 6");
    EXPECT_NE(out.find("Macro name, \"NN\" is already defined.\n"), std::string::npos);
    EXPECT_EQ(*Macro::macro_expand("go NN", 1), "go 5");

    // A macro's own name inside its body is left as it is. Expanding it again would never come to
    // an end.
    run("#define SELF SELF + 1");
    EXPECT_EQ(*Macro::macro_expand("x = SELF", 1), "x = SELF + 1");
    run("#define PING PONG");
    run("#define PONG PING");
    // Each expands once inside the other, which gives the text back.
    EXPECT_EQ(Macro::macro_expand("PING", 1).value_or("PING"), "PING");

    // The # operator puts quotes around the argument, ## joins its two neighbours without the
    // blanks between them, and ### takes the quotes off: "q" in quotes becomes a bare q.
    run("#define STR(x) # x");
    EXPECT_EQ(*Macro::macro_expand("print STR(abc)", 1), "print \"abc\"");
    EXPECT_FALSE(Macro::macro_expand("# abc", 1));  // operators only in bodies
    run("#define JOIN(a, b) a ## b");
    EXPECT_EQ(*Macro::macro_expand("JOIN(x, y)", 1), "xy");
    run("#define UNQ(a) ### a");
    EXPECT_EQ(*Macro::macro_expand("UNQ(\"q\")", 1), "q");

    // Misuse is checked through run(), since the messages appear when the line is executed. In the
    // last case the comma inside the inner parentheses does not separate arguments, so a is "(1,
    // 2)" and b is " 3". The body's blank after the plus and the one kept in b give two blanks.
    run("#define F2(a, b) a + b");
    out = run("F2(1)");
    EXPECT_NE(out.find("Incomplete or insufficient macro operands detected.\n"), std::string::npos) << out;
    out = run("F2(1, 2, 3)");
    EXPECT_NE(out.find("Too many arguments found in macro, \"F2\"\n"), std::string::npos) << out;
    // An argument keeps the blanks before its first token.
    EXPECT_EQ(*Macro::macro_expand("F2((1, 2), 3)", 1), "(1, 2) +  3");

    out = run("#undef NOPE");
    EXPECT_NE(out.find("Macro, \"NOPE\" does not exist; \"#undef NOPE\" ignored.\n"), std::string::npos);
    // Once removed, NN is neither found by name nor expanded in a later line, so the last result
    // is empty.
    run("#undef NN");
    EXPECT_FALSE(find_macro("NN"));
    EXPECT_FALSE(Macro::macro_expand("#define A NN", 1));
}

TEST_F(Console, ConditionalDirectives)
{
    // The steps below depend on their order, as each one continues from the state the last one
    // left. The expected number is 1 for a line to execute and 0 for one that is skipped or is
    // itself a directive. Once the #ifdef branch has been taken, "b" is skipped although its
    // #elifdef condition is true as well. The final "e" shows that both groups were closed.
    run("#define DEFINED_X 1");
    struct Step {
        const char* line;
        int executed;
    } steps[] = {
        {"#ifdef DEFINED_X", 0},
        {"a", 1},
        {"#elifdef DEFINED_X", 0},
        {"b", 0},
        {"#else", 0},
        {"c", 0},
        {"#endif", 0},
        {"#ifndef NOT_DEFINED", 0},
        {"#else", 0},
        {"d", 0},
        {"#endif", 0},
        {"e", 1},
    };
    for (const auto& s : steps)
        EXPECT_EQ(preprocess_cond_line(s.line, nullptr), s.executed) << s.line;

    // The groups above are balanced, so this #endif has nothing to close.
    std::string out = run("#endif");
    EXPECT_NE(out.find("#endif encountered with no previous #ifdef or #ifndef\n"), std::string::npos);
    run("#ifdef DEFINED_X");
    run("#else");
    EXPECT_NE(run("#else").find("Two #else's encountered with no intervening #ifdef\n"), std::string::npos);
    EXPECT_NE(run("#elifdef Q").find("#elifdef encountered after an #else\n"), std::string::npos);
    // The #ifdef of the misuse cases is still open; without this reset the nesting count below
    // would start one level too deep.
    reset_cond_state();

    // 99 nested levels are accepted and the next #ifdef reports the limit. The levels stay open at
    // the end of the test, and the next SetUp clears them.
    for (int i = 0; i < 99; ++i)
        EXPECT_EQ(preprocess_cond_line("#ifdef DEFINED_X", nullptr), 0);
    g_out.clear();
    // Starts at -1 so that the 0 expected at the end must have been written by a call. That 0,
    // with status 1 for "z", shows that the refused #ifdef does not cause the following lines to
    // be skipped.
    int ignoring = -1;
    preprocess_cond_line("#ifdef DEFINED_X", &ignoring);
    EXPECT_NE(g_out.find("Exceeded maximum conditional nesting levels (100)\n"), std::string::npos);
    EXPECT_EQ(preprocess_cond_line("z", &ignoring), 1);
    EXPECT_EQ(ignoring, 0);
}

TEST_F(Console, CommandFiles)
{
    // The return ends the inner file before its exit is reached, and the outer file goes on to
    // sim_reset. Had the exit run, the status would be 0 and the error would be missing.
    std::string inner = temp_file("ctest_inner.ind", "return\nexit\n");
    std::string outer = temp_file("ctest_outer.ind", "@" + inner + "\nsim_reset\n");
    int status = -1;
    std::string out = run("@" + outer, &status);
    EXPECT_EQ(status, 1);
    // The error in the outer file names it and stops the file.
    EXPECT_NE(out.find("in script file, \"" + outer + "\""), std::string::npos) << out;
    EXPECT_NE(out.find("Model not initialized for simulation.\n"), std::string::npos);

    // An exit inside a file passes its status 0 out through the @ command, and the line after it
    // does not run.
    std::string exits = temp_file("ctest_exit.ind", "exit\nsim_reset\n");
    out = run("@" + exits, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out.find("Simulation must be"), std::string::npos);

    // Lines of any length run as one command, and a logged prompt is stripped.
    std::string long_name(600, 'a');
    // The file's line begins with a prompt as a log would hold it. The macro can be found under
    // its full 600-character name only if the prompt was removed and the line was not cut.
    std::string longf = temp_file("ctest_long.ind", "\\fbox:0> #define " + long_name + " 1\n");
    run("@" + longf);
    EXPECT_TRUE(find_macro(long_name.c_str()));

    // The brace opens a statement that the file never closes, so the end of the file is reported.
    // The depth must be back at 0 even after files that ended in an error.
    std::string cont = temp_file("ctest_cont.ind", "{\n");
    out = run("@" + cont);
    EXPECT_NE(out.find("Last line of file, " + cont + ", was a line continuation.\n"), std::string::npos);
    EXPECT_EQ(sched->command_file_depth, 0);

    out = run("@no_such_file_here");
    EXPECT_NE(out.find("File, \"no_such_file_here\", not found.\n"), std::string::npos);
}

// Command files are bounded: a file that runs itself stops at a depth
// limit, folders and devices are refused, and a line longer than any
// console line stops its file instead of running part of it.
TEST_F(Console, CommandFileBounds)
{
    // The file is first created empty to learn its path, then rewritten with a line that runs that
    // same path.
    const std::string self = temp_file("ctest_self.ind", "");
    std::ofstream(self) << "@" << self << "\n";
    int status = -1;
    std::string out = run("@" + self, &status);
    EXPECT_EQ(status, 1);
    const std::string deep = "Command files nested more than 256 levels deep; \"" + self + "\" is not run.\n";
    ASSERT_NE(out.find(deep), std::string::npos) << out.substr(0, 2000);
    // The second search starts one character after the first hit. Leaving the many nested levels
    // must not repeat the message, and the error count of 1 below checks the same.
    EXPECT_EQ(out.find(deep, out.find(deep) + 1), std::string::npos);  // reported once
    EXPECT_EQ(sched->command_file_depth, 0);
    EXPECT_EQ(sched->error_count, 1u);

    const std::string folder = std::filesystem::temp_directory_path().string();
    for (const std::string& name : {folder, std::string("/dev/null")}) {
        out = run("@" + name);
        EXPECT_NE(out.find("\"" + name + "\" is a folder or a device, not a command file.\n"),
                  std::string::npos)
            << out;
    }

    // The three characters of "// " and the filler make exactly CONSOLE_LINE_MAX, the longest line
    // allowed. The carriage return before the newline must not count towards it. CT_AFTER being
    // defined shows that the file ran on past this line.
    const std::string longest = "// " + std::string(CONSOLE_LINE_MAX - 3, 'y');
    std::string f =
        temp_file("ctest_longest.ind", "#define CT_BEFORE 1\n" + longest + "\r\n#define CT_AFTER 1\n");
    out = run("@" + f);
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out.substr(0, 500);
    EXPECT_TRUE(find_macro("CT_AFTER"));

    // The text before the filler takes this line over the limit. The line before it has already
    // taken effect, while neither a shortened CT_LONG nor anything after it may be defined.
    f = temp_file("ctest_too_long.ind", "#define CT_FIRST 1\n#define CT_LONG " +
                                            std::string(CONSOLE_LINE_MAX, 'z') + "\n#define CT_LATER 1\n");
    out = run("@" + f);
    EXPECT_NE(out.find("Line 2 of file, " + f +
                       ", is longer than 65535 characters; the file is not run "
                       "further.\n"),
              std::string::npos)
        << out.substr(0, 500);
    EXPECT_TRUE(find_macro("CT_FIRST"));
    EXPECT_FALSE(find_macro("CT_LONG"));
    EXPECT_FALSE(find_macro("CT_LATER"));

    // Inside a statement that spans lines as well.
    f = temp_file("ctest_too_long2.ind",
                  "{\n// " + std::string(CONSOLE_LINE_MAX, 'z') + "\n}\n#define CT_LATER2 1\n");
    out = run("@" + f);
    // The number counts lines of the file, not statements: the long line is the second line
    // although the statement began on the first.
    EXPECT_NE(out.find("Line 2 of file, " + f + ", is longer than"), std::string::npos) << out.substr(0, 500);
    EXPECT_FALSE(find_macro("CT_LATER2"));
    EXPECT_EQ(sched->command_file_depth, 0);
}

TEST_F(Console, ErrorModeThreeEndsTheConsole)
{
    // In mode 3 an error ends the console. Here this shows on the line after the error: even an
    // empty one, which otherwise gives 1, returns 0 like exit.
    sched->error_handle_mode = 3;
    run("sim_reset");
    int status = -1;
    run("", &status);
    EXPECT_EQ(status, 0);
    sched->error_handle_mode = 2;
}

// A logged prompt is a backslash, a name, a colon, a number and ">". The blank after it stays in
// the result, and text without the whole pattern comes back unchanged, backslash included.
TEST(LoggedPrompt, Stripping)
{
    EXPECT_EQ(strip_logged_prompt("\\fbox:12> go 5"), " go 5");
    EXPECT_EQ(strip_logged_prompt("go 5"), "go 5");
    EXPECT_EQ(strip_logged_prompt("\\no prompt"), "\\no prompt");
}

TEST_F(Console, PathCommand)
{
    // A lone semicolon sets the list to the current folder. It is used again at the end to undo
    // the changes for later tests.
    std::string out = run("path ;");
    EXPECT_NE(out.find("    1:  .\n"), std::string::npos);
    // %path% stands for the list as it was, so this line extends it instead of replacing it. The
    // slash at the end of the new entry is dropped.
    out = run("path %path%;/tmp/lib/");
    EXPECT_NE(out.find("    1:  .\n    2:  /tmp/lib\n\n"), std::string::npos) << out;
    // Both the colon and the semicolon separate entries, and the current folder is not added
    // unless it is named.
    out = run("path /a:/b;c");
    EXPECT_NE(out.find("    1:  /a\n    2:  /b\n    3:  c\n"), std::string::npos) << out;
    run("path ;");
}

TEST_F(Console, SetClockFrequencies)
{
    // Frequencies become periods in small whole numbers: 200, 100 and 50 MHz give 1, 2 and 4. For
    // 166 and 88 the ratio is about 1.89, and 6 to 11 comes near it. The rows depend on their
    // order: a refused line must leave the periods of the second row, 6, 11 and 11, in place.
    struct Case {
        const char* line;
        uint32_t core, fbus, pci;
        const char* error;
    } cases[] = {
        {"set_clk_freq 200 100 50", 1, 2, 4, nullptr},
        {"set_clk_freq 166 88 88", 6, 11, 11, nullptr},
        {"set_clk_freq 100 100 50", 6, 11, 11, "Fbus clock frequency cannot be >= core clock frequency.\n"},
        {"set_clk_freq 100 50 100", 6, 11, 11, "PCI clock frequency cannot be >= core clock frequency.\n"},
        {"set_clk_freq 100 1 50", 6, 11, 11, "Fbus clock frequency value must be greater than 1 MHz"},
    };
    for (const auto& c : cases) {
        std::string out = run(c.line);
        EXPECT_EQ(sched->core_clk_period, c.core) << c.line;
        EXPECT_EQ(sched->fbus_clk_period, c.fbus) << c.line;
        EXPECT_EQ(sched->pci_clk_period, c.pci) << c.line;
        if (c.error) {
            EXPECT_NE(out.find(c.error), std::string::npos) << out;
        }
    }
    // The periods belong to the shared scheduler and SetUp does not restore them.
    sched->set_default_clocks();
}

TEST_F(Console, GoClockDomain)
{
    EXPECT_NE(run("go_clk_domain PCI").find("\"go\" command:  PCI\n"), std::string::npos);
    EXPECT_EQ(sched->default_go_clk_domain, 2);
    // Three letters are enough to tell FBUS from fbox, and case does not matter. Without an
    // argument the command prints the current domain and leaves it unchanged.
    EXPECT_NE(run("go_clk_domain fbu").find("FBUS\n"), std::string::npos);
    EXPECT_NE(run("go_clk_domain").find("FBUS\n"), std::string::npos);
    run("go_clk_domain fbox");
    EXPECT_EQ(sched->default_go_clk_domain, 0);
}

TEST_F(Console, HostConsoleJoinsLines)
{
    std::string last_prompt;
    static std::string* prompt_sink = &last_prompt;
    sched->callbacks.set_prompt = [](const char* p) { *prompt_sink = p; };
    DIRA_init_gui_console();
    // An open brace makes the console collect lines until the closing one, and the prompt says
    // what it waits for.
    DIRA_gui_execute_command("{");
    EXPECT_EQ(last_prompt, "\nexpecting \"}\"-> ");
    // While lines are being skipped, the prompt says so instead of asking for the brace, although
    // the block is still open. After #endif the block can be closed as usual.
    DIRA_gui_execute_command("#ifdef NOT_DEFINED_HERE");
    EXPECT_EQ(last_prompt, "ignoring-> ");
    DIRA_gui_execute_command("#endif");
    // Keeps the check below to the output of the closing line, the one that makes the joined block
    // run.
    g_out.clear();
    DIRA_gui_execute_command("}");
    // The joined block ran as one statement: no error, and the prompt is plain again.
    EXPECT_EQ(g_out.find("ERROR"), std::string::npos) << g_out;
    EXPECT_EQ(last_prompt.find("expecting"), std::string::npos) << last_prompt;
    // The callback writes into a string local to this test, so it must not stay installed once the
    // test returns.
    sched->callbacks.set_prompt = nullptr;
}

}  // namespace
