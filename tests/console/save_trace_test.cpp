// The save, restore and trace commands through the console: script
// objects across a restore, refused files leaving them alone, traces
// re-created from a save file only as traces, and the chipsim program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/err_ctx.h"
#include "console/examine.h"
#include "console/save_cmds.h"
#include "kernel/kernel_hooks.h"
#include "kernel/log_file.h"
#include "kernel/sim/save_restore.h"
#include "kernel/sim/schedule.h"
#include "kernel/sim/trace.h"
#include "kernel/state/kinds_io.h"
#include "kernel/state/state.h"
#include "tests/console/console_session.h"
#include "tests/full_disk.h"

namespace {

// Holds what the console printed. run() empties it before each command, so a test that checks a
// command's result sees that command's text alone.
std::string g_out;
void capture(const char* text)
{
    g_out += text;
}

// The chip-side states a binary trace needs, and one that counts.
struct Signals {
    // The words come before the states that take their addresses: members are built in this order
    // and destroyed in reverse, so no state outlives its word.
    uint32_t odd = 0, count = 0, flag = 0;
    State odd_state{"art.fbox_odd_cycle", MODEL_ARTIFACT, 32, &odd};
    State count_state{"m.count", REGISTER, 16, &count};
    State flag_state{"m.flag", SIGNAL, 1, &flag};
};
// The step hook captures nothing and reaches the current test's signals through this pointer, so
// it may be followed only while that test's sig exists.
Signals* g_sig = nullptr;

class SaveTrace : public ::testing::Test {
protected:
    static void SetUpTestSuite() { console_test::open_session(capture); }
    void SetUp() override
    {
        console_test::start_test();
        sig = std::make_unique<Signals>();
        g_sig = sig.get();
        // Advances the model by one step: count rises by 3 within 16 bits, flag toggles, and odd
        // takes the low bit of the core cycle. From zero, two steps leave count at 6 and flag at
        // 0; expected values in the tests below rest on this.
        kernel_hooks.domain_step[0] = [] {
            g_sig->count = (g_sig->count + 3) & 0xFFFF;
            g_sig->flag ^= 1;
            g_sig->odd = sched->core_clk_cycle & 1;
        };
        // The process number keeps test processes that run side by side off each other's files.
        dir = testing::TempDir() + "savetrace_" + std::to_string(getpid()) + "_";
        g_out.clear();
    }
    void TearDown() override
    {
        close_all_log_files();
        run("sim_reset");
        // The hook goes before the signals it writes to; in the other order a step could write
        // through a pointer to freed memory.
        kernel_hooks.domain_step[0] = nullptr;
        sig.reset();
        sched->reset();
    }

    // Runs one console line and returns what that line printed. halt is cleared afterwards so that
    // a command that sets it does not hold up the next one; a test can therefore go on after an
    // expected error.
    std::string run(const std::string& line)
    {
        g_out.clear();
        execute_cmd_line(line.c_str());
        sched->halt = 0;
        return g_out;
    }
    static State* st(const char* name) { return dynamic_cast<State*>(find_name(name)); }
    // Reads the low word of a state. A missing state, or a read that does not return 1, gives
    // -999, so the comparison fails without a null pointer being used.
    static int32_t value(const char* name)
    {
        uint32_t w[4] = {0, 0, 0, 0};
        State* s = st(name);
        return s && s->read(w) == 1 ? static_cast<int32_t>(w[0]) : -999;
    }
    static std::string read_file(const std::string& name)
    {
        std::ifstream f(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    static void write_file(const std::string& name, const std::string& bytes)
    {
        std::ofstream f(name, std::ios::binary | std::ios::trunc);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    std::unique_ptr<Signals> sig;
    std::string dir;
};

TEST_F(SaveTrace, ScriptObjectsComeBackAndLaterOnesGo)
{
    run("int kept = 41;");
    run("#define TWICE(a) ((a) * 2)");
    run("int add3(int a) { return a + 3; }");
    run("watch(w1, m.flag) kept = kept + 1;");
    ASSERT_NE(st("kept"), nullptr) << g_out;
    ASSERT_NE(st("TWICE"), nullptr) << g_out;
    ASSERT_NE(st("add3"), nullptr) << g_out;
    const std::string file = dir + "script.sav";
    ASSERT_EQ(run("save " + file), "");

    // Changes made after the save give the restore something to undo: kept holds another value,
    // and later and LATER are names the file does not have.
    run("kept = 7;");
    run("int later = 1;");
    run("#define LATER 2");
    ASSERT_NE(st("later"), nullptr);

    EXPECT_EQ(run("restore " + file), "") << g_out;
    EXPECT_EQ(value("kept"), 41);
    EXPECT_EQ(st("later"), nullptr);
    EXPECT_EQ(st("LATER"), nullptr);
    ASSERT_NE(st("TWICE"), nullptr);
    EXPECT_EQ(st("TWICE")->type(), MACRO);
    ASSERT_NE(st("add3"), nullptr);
    EXPECT_EQ(st("add3")->type(), USER_DEFINED_C_FUNCTION);
    // The function and macro work as defined; the watch runs again.
    run("kept = add3(TWICE(2));");
    EXPECT_EQ(value("kept"), 7);
    // flag toggles on both cycles, and the restored watch adds one each time: 7, 8, 9.
    run("go 2");
    EXPECT_EQ(value("kept"), 9) << g_out;
}

TEST_F(SaveTrace, RefusedFileLeavesUserStatesAlone)
{
    run("int mine = 5;");
    const std::string file = dir + "geom.sav";
    run("save " + file);
    run("mine = 6;");
    run("int newer = 8;");
    State* const mine = st("mine");
    {
        uint32_t w = 0;
        // The extra state exists only inside this block. While it does, the file no longer fits
        // the set of states; afterwards the set is as it was at the save.
        State extra("m.extra", REGISTER, 8, &w);  // another geometry
        const std::string out = run("restore " + file);
        EXPECT_NE(out.find("restore file, " + file + " is not compatible with current simulation build.\n"),
                  std::string::npos)
            << out;
    }
    // Refused before the user states were touched: the very same states.
    EXPECT_EQ(st("mine"), mine);
    EXPECT_EQ(value("mine"), 6);
    EXPECT_EQ(value("newer"), 8);
    run("go 1");
    EXPECT_EQ(sched->core_clk_cycle, 1u);
}

TEST_F(SaveTrace, DamagedUserSectionPutsTheModelBack)
{
    run("int a1 = 11;");
    run("int a2 = 12;");
    const std::string file = dir + "user.sav";
    run("save " + file);
    run("int b1 = 21;");
    run("a1 = 99;");
    std::string bytes = read_file(file);
    // Cut inside the user section: after the name of a2's record.
    const size_t at = bytes.rfind("a2");
    ASSERT_NE(at, std::string::npos);
    // Keeps the two letters of the name and the four bytes after them, so the file ends inside the
    // record and not at a boundary between records.
    write_file(file, bytes.substr(0, at + 6));
    const std::string out = run("restore " + file);
    EXPECT_NE(out.find("failed; the simulation state is as it was before"), std::string::npos) << out;
    // The file holds a1 as 11 and has no b1. Seeing 99 and 21 shows that the variables of before
    // the restore are back, not those of the file.
    EXPECT_EQ(value("a1"), 99);
    EXPECT_EQ(value("b1"), 21);
    EXPECT_EQ(value("a2"), 12);
}

// A global variable's record must describe what a global variable can be:
// a persistent int or struct pointer. Anything else is refused and the
// variables stay as they were (a temporary taken for a global would be
// freed by the first expression that used it).
TEST_F(SaveTrace, VariableRecordsAreValidated)
{
    run("int gv_check = 5;");
    const std::string file = dir + "var.sav";
    run("save " + file);
    const std::string good = read_file(file);
    // After the name: the kind word and the relation, flags and width bytes;
    // then the words pointer, kind, memory name (-1), struct name (-1), high
    // half, value, index, persistent.
    const size_t name_at = good.find("gv_check");
    ASSERT_NE(name_at, std::string::npos);
    // Eight letters of the name, the four-byte kind word and the three single bytes bring the
    // offset to the first of the 4-byte words.
    const size_t record = name_at + 8 + 4 + 3;
    auto word_at = [&](int k) { return record + 4 * static_cast<size_t>(k); };
    // Guards the offsets: the value starts 20 bytes into the words, low byte first, so this byte
    // must be 5. If the layout changed, the test should stop here before it damages some other
    // field.
    ASSERT_EQ(good[word_at(5)], 5);  // the value, where the layout says
    struct Case {
        const char* what;
        int word;
        int32_t value;
    } cases[] = {
        {"not persistent", 7, 0}, {"persistent 2", 7, 2},  {"a pointer", 0, 1},     {"a text", 1, 2},
        {"kind none", 1, 0},      {"a memory cell", 6, 3}, {"the high half", 4, 1},
    };
    run("gv_check = 6;");
    for (const Case& c : cases) {
        std::string bad = good;
        for (int k = 0; k < 4; ++k)
            bad[word_at(c.word) + static_cast<size_t>(k)] = static_cast<char>(c.value >> (8 * k));
        write_file(file, bad);
        const std::string out = run("restore " + file);
        EXPECT_NE(out.find("Incompatible restore file detected.\n"), std::string::npos) << c.what << out;
        EXPECT_NE(out.find("failed; the simulation state is as it was before"), std::string::npos) << c.what;
        EXPECT_EQ(value("gv_check"), 6) << c.what;
        // Two separate statements are needed: if the variable had become a temporary, the first
        // would free it and only the second would miss it. From 6 they give 7 and then 8.
        run("gv_check = gv_check + 1;");
        run("gv_check = gv_check + 1;");
        EXPECT_EQ(value("gv_check"), 8) << c.what;
        run("gv_check = 6;");
    }
    write_file(file, good);
    run("restore " + file);
    EXPECT_EQ(value("gv_check"), 5);
}

// A save file's trace text and definitions are read as what they claim to
// be; nothing in them runs as a command.
TEST_F(SaveTrace, CraftedTextsDoNotRunCommands)
{
    const std::string marker = dir + "ran";
    std::remove(marker.c_str());
    // The first text tries a second line, the next a semicolon, the last an option in front of the
    // name. Each must return 0 and open no trace, and the absent marker shows that touch did not
    // run.
    EXPECT_EQ(reopen_saved_trace(("x.bt m.count\nsystem(\"touch " + marker + "\")").c_str()), 0);
    EXPECT_EQ(reopen_saved_trace(("x.bt m.count; system(\"touch " + marker + "\");").c_str()), 0);
    EXPECT_EQ(reopen_saved_trace("/vcd x.vcd m.count"), 0);
    EXPECT_EQ(trace_file_count(), 0);
    EXPECT_NE(access(marker.c_str(), F_OK), 0);

    // A file that is not a binary trace is not overwritten.
    const std::string precious = dir + "precious.txt";
    write_file(precious, "keep me");
    EXPECT_EQ(reopen_saved_trace((precious + " m.count").c_str()), 0);
    EXPECT_EQ(read_file(precious), "keep me");

    // A macro record must hold that macro's definition: a statement, or
    // another macro's definition, is refused and nothing of it runs.
    run("#define GOOD 1");
    const std::string file = dir + "macro.sav";
    run("save " + file);
    const std::string bytes = read_file(file);
    const std::string def = "#define GOOD 1";
    const size_t at = bytes.find(def);
    ASSERT_NE(at, std::string::npos);
    for (const std::string evil : {"int evil = 1;", "#define OTHER 1", "#define GOOD 1 ;int evil = 1;"}) {
        // The four bytes before the text hold its length, low byte first. They are written anew to
        // match the replacement, 13 for "int evil = 1;", so that the record still reads correctly
        // and the text itself gets judged.
        std::string crafted = bytes.substr(0, at - 4);
        for (int k = 0; k < 4; ++k)
            crafted += static_cast<char>(evil.size() >> (8 * k));
        crafted += evil + bytes.substr(at + def.size());
        write_file(file, crafted);
        run("int survivor = 3;");
        const std::string out = run("restore " + file);
        // Either outcome is accepted, as the third text begins with GOOD's own definition. The
        // checks after the branch hold for both: neither evil nor OTHER may exist.
        if (out.find("failed") != std::string::npos) {
            EXPECT_EQ(value("survivor"), 3) << evil;
        } else {
            // Taken as GOOD's definition text: defined, not run.
            EXPECT_NE(st("GOOD"), nullptr) << evil;
        }
        EXPECT_EQ(st("evil"), nullptr) << evil << "\n" << out;
        EXPECT_EQ(st("OTHER"), nullptr) << evil;
        run("sim_reset");
    }
}

TEST_F(SaveTrace, BinaryTraceIsRecreatedAtItsStartTime)
{
    const std::string bt = dir + "run.bt";
    const std::string out = run("trace " + bt + " m.count m.flag");
    EXPECT_NE(out.find("binary trace file, \"" + bt +
                       "\", established at t = 0;  traces 7 "
                       "signals:\n"),
              std::string::npos)
        << out;
    const std::string file = dir + "trace.sav";
    // Saved at the very time the trace began, with nothing run in between, which is the condition
    // for the restore to open the trace again.
    run("save " + file);
    run("go 5");
    run("close " + bt);
    const std::string first = read_file(bt);

    EXPECT_EQ(run("restore " + file).find("ERROR"), std::string::npos) << g_out;
    EXPECT_EQ(trace_file_count(), 1);
    run("go 5");
    run("close " + bt);
    // Equal bytes need both the trace reopened at t = 0 and the model put back: five steps take
    // count to 15, and a run that began there would record other values.
    EXPECT_EQ(read_file(bt), first);

    // Saved at another time than the trace began: not re-created.
    run("trace " + bt + " m.count");
    run("go 1");
    run("save " + file);
    run("close " + bt);
    run("restore " + file);
    EXPECT_EQ(trace_file_count(), 0);
}

// A save or trace file that cannot be written whole (a disk that fills:
// the file size limit stands in for it) is an error and leaves the file
// that was there; one written whole replaces it only when closed.
TEST_F(SaveTrace, OutputThatCannotBeWrittenLeavesTheOldFile)
{
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> commands;  // a "%" is the file's name
        const char* error;
    } cases[] = {
        {"save file", dir + "full.sav", {"save %"}, "Error writing save file, \""},
        {"vcd trace",
         dir + "full.vcd",
         {"trace /vcd % m.*", "go 40", "close %"},
         "Could not write trace file, \""},
        {"binary trace",
         dir + "full.bt",
         {"trace % m.count m.flag", "go 40", "close %"},
         "Could not write trace file, \""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Runs a case's commands in order and joins their output, with the file name in place of
        // the first %. Only trace and go are followed by the check of the old contents, because
        // save and close are what replaces the file.
        auto commands = [&] {
            std::string out;
            for (std::string line : c.commands) {
                if (line.find('%') != std::string::npos)
                    line.replace(line.find('%'), 1, c.file);
                out += run(line);
                if (line.rfind("trace", 0) == 0 || line.rfind("go", 0) == 0)
                    EXPECT_EQ(read_file(c.file), "the file before") << "replaced before it was closed";
            }
            return out;
        };
        write_file(c.file, "the file before");
        commands();
        // The first pass runs without a limit to learn the full size. Above 300, a limit of 256 is
        // sure to cut the second pass short, while the 15 bytes of the old file fit under it.
        const size_t whole = read_file(c.file).size();
        ASSERT_GT(whole, 300u);

        write_file(c.file, "the file before");
        auto limit = std::make_unique<full_disk::File_size_limit>(256);
        ASSERT_TRUE(limit->set());
        const std::string out = commands();
        limit.reset();
        EXPECT_NE(out.find(c.error + c.file + "\""), std::string::npos) << out;
        EXPECT_EQ(read_file(c.file), "the file before");
        std::remove(c.file.c_str());
    }
}

TEST_F(SaveTrace, TraceCommandForms)
{
    sched->model_initialized = false;
    EXPECT_NE(run("trace x.bt m.count")
                  .find("Cannot create a trace until a simulation model has "
                        "been initialized.\n"),
              std::string::npos);
    sched->model_initialized = true;
    EXPECT_NE(run("trace").find("No trace files are currently open.\n"), std::string::npos);

    const std::string vcd = dir + "forms.vcd";
    EXPECT_NE(run("trace /vcd " + vcd + " m.*").find("vcd trace file"), std::string::npos);
    const std::string v = dir + "forms.v";
    EXPECT_NE(run("trace /verilog /dots_to_underscores " + v + " m.count<3:0>").find("verilog trace file"),
              std::string::npos)
        << g_out;
    run("go 2");
    run("close /all");
    EXPECT_NE(read_file(vcd).find("$var wire 16 ! m.count $end\n$var wire 1 \" m.flag $end\n"),
              std::string::npos)
        << read_file(vcd);
    // count is 0 at the start, then 3 and 6 after the two cycles. The <3:0> range makes the values
    // four bits wide, and the option turns the dot of m.count into an underscore.
    EXPECT_EQ(read_file(v), "m_count=4'h0;\n#6\nm_count=4'h3;\n#6\nm_count=4'h6;\n");

    EXPECT_NE(run("trace " + dir + "none.bt nothing.here")
                  .find("did not match any existing state "
                        "name"),
              std::string::npos);
    EXPECT_EQ(trace_file_count(), 0);

    // List files come through the search path; one naming itself stops at
    // a depth limit.
    sched->search_path_append(testing::TempDir().c_str());
    const std::string list = "savetrace_" + std::to_string(getpid()) + "_self.lst";
    write_file(testing::TempDir() + list, "m.flag @" + list + "\n");
    EXPECT_NE(run("trace " + dir + "l.bt @" + list).find("nests list files too deeply"), std::string::npos)
        << g_out;
    EXPECT_EQ(trace_file_count(), 0);
    write_file(testing::TempDir() + list, "m.flag\nm.count\n");
    EXPECT_NE(run("trace /vcd " + dir + "l.vcd @" + list).find("traces 2 signals"), std::string::npos)
        << g_out;
    sched->search_path_clear();
}

// ---- the chipsim program ------------------------------------------------------------------

std::string run_chipsim(const std::string& script, const std::string& folder, int* status = nullptr)
{
    const std::string program = KIT_BINARY_DIR "/chip/chipsim";
    const std::string in = folder + "in.txt", out = folder + "out.txt";
    {
        std::ofstream(in) << script;
    }
    pid_t pid = fork();
    if (pid == 0) {
        int i = open(in.c_str(), O_RDONLY);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The files are opened before the change of folder and the program starts after it, so
        // relative names in the script resolve in folder. _exit skips the exit handlers and
        // buffers copied from the test process; 125 means this setup failed, 126 that the program
        // did not start.
        if (i < 0 || o < 0 || chdir(folder.c_str()) != 0)
            _exit(125);
        dup2(i, 0);
        dup2(o, 1);
        dup2(o, 2);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(126);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    // A child ended by a signal has no exit status and is reported as -1.
    if (status)
        *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    std::ifstream f(out);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(Chipsim, SaveRunRestoreRunGivesTheSameRun)
{
    const std::string folder = testing::TempDir();
    const std::string setup = "chip\nmem_init sram 1m\nmem_init sdram 8m\ninit\n";
    const std::string probe = run_chipsim(setup + "save p.sav\nexit\n", folder);
    if (probe.find("not available in this build yet") != std::string::npos ||
        probe.find("Simulation initialized.") == std::string::npos)
        GTEST_SKIP() << "chipsim cannot build a model and save it yet";

    // The save is at cycle 5 and both runs go 20 further, so each examine should show cycle 25.
    const std::string out =
        run_chipsim(setup + "go 5\nsave s.sav\ngo 20\nexamine sim.*cycle\nrestore s.sav\ngo 20\n"
                            "examine sim.*cycle\nexit\n",
                    folder);
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
    const size_t first = out.find("sim.core_clk_cycle");
    // If the first search fails, first + 1 wraps to 0 and this search fails too, so the one
    // assertion covers both.
    const size_t second = out.find("sim.core_clk_cycle", first + 1);
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_EQ(out.substr(first, out.find('\n', first) - first),
              out.substr(second, out.find('\n', second) - second));
}

// A restore of a damaged file is an error of chipsim's (the exit status
// says so), and the model is what it was.
TEST(Chipsim, FailedRestoreIsAnError)
{
    const std::string folder = testing::TempDir();
    const std::string setup = "chip\nmem_init sram 1m\nmem_init sdram 8m\ninit\n";
    // This file is saved at cycle 5 while the restoring run stands at cycle 2, so the 2 examined
    // below can only be the model left alone.
    run_chipsim(setup + "go 5\nsave whole.sav\nexit\n", folder);
    std::ifstream in(folder + "whole.sav", std::ios::binary);
    const std::string good((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(good.size(), 1000u);
    // Cuts near the start, in the middle and one byte short of the end. The size check keeps them
    // well apart: 1001 bytes would give 50, 500 and 1000.
    for (size_t cut : {good.size() / 20, good.size() / 2, good.size() - 1}) {
        {
            std::ofstream(folder + "cut.sav", std::ios::binary | std::ios::trunc) << good.substr(0, cut);
        }
        int status = -1;
        const std::string out =
            run_chipsim(setup + "go 2\nrestore cut.sav\nexamine sim.core_clk_cycle\nexit\n", folder, &status);
        EXPECT_NE(out.find("***** %E-ERROR"), std::string::npos) << cut << out;
        EXPECT_NE(out.find("Restore of \"cut.sav\" failed; the simulation state is as it was before.\n"),
                  std::string::npos)
            << cut << out;
        EXPECT_NE(out.find("sim.core_clk_cycle<31:0>:                 0x00000002  (2)"), std::string::npos)
            << cut << out;
        EXPECT_NE(status, 0) << cut;
    }
}

}  // namespace
