// The monitor's command language, loader and run loop; and a session of
// the coremon program on its standard input.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "core/core_boxes.h"
#include "monitor_fixture.h"

namespace {

using Session = MonitorTest;

TEST_F(Session, LoaderModesAndAShortLastGroup)
{
    const std::string file = dir + "/prog.bin";
    write_file(file, std::string("\x01\x02\x03\x04\x05\x06", 6));
    struct Case {
        const char* command;
        const char* memory;  // bytes from 0x8000
        const char* message;
    };
    const Case cases[] = {
        {"l", "\x01\x02\x03\x04\x05\x06\x00\x00", "into XBOX memory"},
        {"lB", "\x02\x01\x04\x03\x06\x05\x00\x00", "into 16bit big endian memory"},
        {"lR", "\x04\x03\x02\x01\x00\x00\x06\x05", "into XBOX memory"},
    };
    for (const Case& c : cases) {
        monitor().memory.clear();
        run("a 8000");
        const std::string out = run((std::string(c.command) + " " + file).c_str());
        EXPECT_EQ(out, "Loaded 6 bytes from file ->" + file + "<- " + c.message +
                           " starting at address 0x8000.\n");
        for (uint32_t i = 0; i < 8; ++i)
            EXPECT_EQ(monitor().memory.load(0x8000 + i), static_cast<uint8_t>(c.memory[i]))
                << c.command << " byte " << i;
    }
}

TEST_F(Session, LoaderSkipsAHeaderAndLoadsTheBootStubForDram)
{
    const std::string file = dir + "/image.bin";
    write_file(file, std::string(128, 'h') + "\x11\x22\x33\x44");
    EXPECT_EQ(run(("L " + file).c_str()),
              "Loaded 132 bytes from file ->" + file + "<- into XBOX memory starting at address 0x0.\n");
    EXPECT_EQ(monitor().memory.load_word(0), 0x44332211u);
    const std::string out = run(("lD " + file).c_str());
    EXPECT_EQ(out, "Loaded 132 bytes from file ->" + file +
                       "<- into DRAM memory starting at address 0x0.\nFile ->bs<- can not be opened.\n");
    EXPECT_EQ(run("l /no/such/file"), "File ->/no/such/file<- can not be opened.\n");
}

// A program as words, little-endian, in a file of the test folder.
std::string program_file(const std::string& dir, std::initializer_list<uint32_t> words)
{
    std::string bytes;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            bytes += static_cast<char>(w >> (8 * i));
    const std::string path = dir + "/run.bin";
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Load, reset and run: the core fetches what was loaded, from reset and
// with the instruction cache on (the core then runs on its own clock and
// drops to the bus clock for its bus transfers), also with translation,
// the data cache and the write buffer on, and its store lands in the
// monitor's memory.
TEST_F(Session, ALoadedProgramRunsAndStoresIntoTheMemory)
{
    core->issue_off = false;
    struct Case {
        const char* what;
        std::initializer_list<uint32_t> words;
        int steps;
        std::initializer_list<std::pair<unsigned, uint32_t>> registers;
        uint32_t stored;  // the word at 0x2000 in the monitor's memory, or 0
    };
    const Case cases[] = {
        {"two moves", {0xE3A00005, 0xE3A01007, 0xEAFFFFFE}, 400, {{0, 5}, {1, 7}}, 0},
        // The instruction cache on, then 10 + 9 + ... + 1 stored at 0x2000.
        {"a loop with the instruction cache on",
         {0xE3A00A01, 0xEE010F10, 0xE3A01000, 0xE3A0200A, 0xE0811002, 0xE2522001, 0x1AFFFFFC, 0xE3A03A02,
          0xE5831000, 0xEAFFFFFE},
         4000,
         {{1, 55}},
         55},
        // A section table entry at 0x4000 maps the first megabyte onto
        // itself, cacheable and bufferable, in domain 0 (a manager); then
        // translation, the data cache, the write buffer and the instruction
        // cache go on (0x107D) and the loop stores its sum at 0x2000 and
        // loads it back through the data cache at each pass; at the end
        // r5 = the word loaded again plus the last load.
        {"a loop with translation, the data cache, the write buffer and the instruction cache on",
         {0xE3A00901,   // mov r0, #0x4000
          0xE3A01B03,   // mov r1, #0xC00
          0xE381100E,   // orr r1, r1, #0x0E
          0xE5801000,   // str r1, [r0]
          0xEE020F10,   // mcr p15, 0, r0, c2, c0, 0
          0xE3A01003,   // mov r1, #3
          0xEE031F10,   // mcr p15, 0, r1, c3, c0, 0
          0xE3A01A01,   // mov r1, #0x1000
          0xE381107D,   // orr r1, r1, #0x7D
          0xEE011F10,   // mcr p15, 0, r1, c1, c0, 0
          0xE3A01000,   // mov r1, #0
          0xE3A0200A,   // mov r2, #10
          0xE3A03A02,   // mov r3, #0x2000
          0xE0811002,   // loop: add r1, r1, r2
          0xE5831000,   // str r1, [r3]
          0xE5934000,   // ldr r4, [r3]
          0xE2522001,   // subs r2, r2, #1
          0x1AFFFFFA,   // bne loop
          0xE5935000,   // ldr r5, [r3]
          0xE0855004,   // add r5, r5, r4
          0xEAFFFFFE},  // b .
         8000,
         {{1, 55}, {2, 0}, {4, 55}, {5, 110}},
         0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        monitor().memory.clear();
        run(("l " + program_file(dir, k.words)).c_str());
        run("reset");
        run(("s " + std::to_string(k.steps)).c_str());
        EXPECT_EQ(core->bugchk_count, 0u) << take();
        const uint32_t mode = core->c.e_cpsr_mode & 15;
        for (const auto& [n, value] : k.registers)
            EXPECT_EQ(core->c.r[ibox_rf_index(n, mode)], value) << "r" << n;
        if (k.stored) {
            EXPECT_EQ(monitor().memory.load_word(0x2000), k.stored);
        }
    }
}

// What cannot be loaded is said so, and the memory is left as it was.
TEST_F(Session, LoaderRefusesWhatItCannotLoad)
{
    const std::string eight = dir + "/eight.bin";
    write_file(eight, "ABCDEFGH");
    monitor().memory.store(monitor_memory_size - 4, 0x5A);
    char near_end[32], end[16];
    snprintf(near_end, sizeof near_end, "a %x", monitor_memory_size - 4);
    snprintf(end, sizeof end, "0x%x", monitor_memory_size - 4);
    run(near_end);
    struct Case {
        std::string path;
        std::string printed;
    };
    const std::string no_room =
        "<- does not fit in the 4 bytes of memory from address " + std::string(end) + "; nothing loaded.\n";
    const Case cases[] = {
        // An endless file is read no further than the memory reaches.
        {"/dev/zero", "File ->/dev/zero" + no_room},
        {eight, "File ->" + eight + no_room},
        {dir, "File ->" + dir + "<- can not be read.\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(("l " + c.path).c_str()), c.printed);
        EXPECT_EQ(monitor().memory.load(monitor_memory_size - 4), 0x5A) << c.path;
    }
    // Past the memory's end nothing fits.
    char beyond[32];
    snprintf(beyond, sizeof beyond, "a %x", monitor_memory_size);
    run(beyond);
    EXPECT_NE(run(("l " + eight).c_str()).find("does not fit in the 0 bytes"), std::string::npos);
    // Four bytes fit exactly.
    run(near_end);
    write_file(eight, "WXYZ");
    EXPECT_NE(run(("l " + eight).c_str()).find("Loaded 4 bytes"), std::string::npos);
    EXPECT_EQ(monitor().memory.load_word(monitor_memory_size - 4), 0x5A595857u);
}

TEST_F(Session, BreakpointsAreBoundedAndClearedInOrder)
{
    for (int i = 0; i < 30; ++i) {
        char hex[16];
        snprintf(hex, sizeof hex, "%x", 0x100 + 4 * i);
        EXPECT_EQ(run((std::string("b ") + hex).c_str()),
                  "Breakpoint " + std::to_string(i) + " set at 0x" + hex + "\n");
    }
    EXPECT_EQ(run("b 9000"), "Too many breakpoints.  Breakpoint not set.\n");
    EXPECT_EQ(monitor().breakpoint_count, 30);
    EXPECT_EQ(run("bc 104"), "Clearing breakpoint at 0x104\n");
    const std::string list = run("b");
    EXPECT_EQ(list.rfind("Breakpoint 0 at 0x00000100\nBreakpoint 1 at 0x00000108\n", 0), 0u) << list;
    EXPECT_EQ(monitor().breakpoints[29], monitor_free_entry);
}

TEST_F(Session, AddressTracesAreBounded)
{
    for (int i = 0; i < 29; ++i)
        run(("tm " + std::to_string(1000 + 4 * i + 3)).c_str());
    EXPECT_EQ(run("tm 5000"), "Too many address traces.  Trace not set.\nTrace a=0 e=0 i=0 x=0 k=0\n");
    EXPECT_EQ(monitor().address_traces[0], 0x1000u);
    const std::string list = run("tm");
    EXPECT_EQ(list.rfind("Trace 0 on address 0x00001000\nTrace 1 on address 0x00001004\n", 0), 0u);
    EXPECT_EQ(run("tmc 1004"), "Clearing trace 1 at address 0x1004\nTrace a=0 e=0 i=0 x=0 k=0\n");
    EXPECT_EQ(monitor().address_trace_count, 28);
}

TEST_F(Session, TraceWords)
{
    EXPECT_EQ(run("t 3"), "Trace a=3 e=0 i=0 x=0 k=0\n");
    EXPECT_EQ(run("te 5"), "Trace a=3 e=5 i=0 x=0 k=0\n");
    EXPECT_EQ(run("tk 7"), "Trace a=3 e=5 i=0 x=0 k=7\n");
    EXPECT_EQ(run("tx"), "Trace a=3 e=5 i=0 x=0 k=7\n");  // no number: kept
    EXPECT_EQ(run("T*"), "Trace a=FFFFFFFF e=FFFFFFFF i=FFFFFFFF x=FFFFFFFF k=7\n");
    EXPECT_EQ(run("toff"), "");
    EXPECT_EQ(run("tq"), "Trace a=0 e=0 i=0 x=0 k=7\n");
}

TEST_F(Session, CommandTable)
{
    struct Case {
        const char* line;
        const char* printed;
    };
    const Case cases[] = {
        {"F", "Invalid command\n>>>F<<<\n"},
        {"@x", "Invalid command\n>>>@x<<<\n"},
        {"{", "Invalid command\n>>>{<<<\n"},
        {"W", ""},
        {"q", ""},
        {"n", "NOT in Path Back In Mode N ignored\n"},
        {"x", "in calldbx\n"},
        {"set fiq 150", "Error: Invalid percentage\nFIQ percentage set to 0.000000%\n"},
        {"set irq 12.5", "IRQ percentage set to 12.500000%\n"},
        {"SET ABORT x", "Error: Invalid percentage\nABORT percentage set to 0.000000%\n"},
        {"set seed -5", "Random seed set to 5\n"},
        {"chango_stop_on_mismatch 3", "chango_stop_on_mismatch set to 3\n"},
        {"cx", "Cannot execute chango command.  Model was not run with chango option\n"},
        {"i m 1 2", "Invalid number of arguments: initialize memory <start address> <end address "
                    "(not inclusive)> <modulus>\n"},
        {"i m 1 2 3", ""},
        {"i z", "Invalid argument\n"},
        {"disass 8000 eafffffe", "B        0x8000\n"},
        {"disass 0 e1a01000", "MOV      r1,r0\n"},
        {"a 8000", "Load address set to 0x8000\n"},
        // A word that is not an address is refused and changes nothing.
        {"a zz", "Invalid argument\n"},
        {"a", "Invalid argument\n"},
        {"restore", ""},
        {"save", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.line), c.printed) << c.line;
    EXPECT_EQ(monitor().irq_percent, 12.5);
    EXPECT_EQ(monitor().chango_stop_on_mismatch, 3u);
    EXPECT_EQ(monitor().load_address, 0x8000u);
}

TEST_F(Session, QuitEndsOnlyWhenTypedOut)
{
    EXPECT_EQ(monitor_execute("q"), 0);
    EXPECT_EQ(monitor_execute("qu"), 0);
    EXPECT_EQ(monitor_execute("QUIT"), 1);
    EXPECT_EQ(monitor_execute("qzemfromccli"), 1);
}

TEST_F(Session, HelpTopics)
{
    EXPECT_EQ(run("h s"), "*Help on the command 's'*\n\n  Step through the code. Default step amount is 1.\n"
                          "  Example:  s 100\n");
    EXPECT_EQ(run("? de").rfind("*Help on the command 'de'*\n\n  Deposit a value into a variable.\n", 0), 0u);
    EXPECT_NE(run("h d").find("  Displays the current status of a state machine.\n"), std::string::npos);
    EXPECT_NE(run("h EX").find("  Examines the value of a variable.  Displays values in hex and int.\n"),
              std::string::npos);
    const std::string index = run("h");
    EXPECT_EQ(index.rfind("*Help*\n\n", 0), 0u);
    EXPECT_NE(index.find("    View          W             dbX debugger  Y\n    Z\n"), std::string::npos);
    EXPECT_EQ(run("h k").rfind("*Help on the command 'k'*\n\n*Help*\n\n", 0), 0u);
    // The topic does not stay.
    EXPECT_EQ(monitor().help_topic[0], ' ');
}

TEST_F(Session, StepsAndTheRunLoop)
{
    Core_signals& c = core->c;
    EXPECT_EQ(run(""), "");
    EXPECT_EQ(c.cycle, 1u);
    run("s 9");
    EXPECT_EQ(c.cycle, 10u);
    EXPECT_EQ(run("S 2"), "Bugcheck count = 0\n");
    EXPECT_EQ(run("stat on"), "Statistics counting turned on\n");
    EXPECT_EQ(c.cycle, 13u);
    EXPECT_EQ(run("stat bogus"), "Illegal stat command option: bogus\n");
    EXPECT_EQ(run("o"), "");
    EXPECT_EQ(c.cycle, 0u);
    // The clock toggles each step: a fall every second one.
    const int fell = c.phiA == 1;
    EXPECT_EQ(monitor_step(), fell);
    EXPECT_EQ(monitor_step(), !fell);
}

TEST_F(Session, CycleLineWithTheInstructionBeingDecoded)
{
    Core_signals& c = core->c;
    run("t 1");
    c.i_id_v = 1;
    c.i_id.q = 0xE1A01000;
    c.i_pcQue[0].q = 0x8008;
    c.i_pc.q = 0x800C;
    c.i_ib = 0xE3A00009;
    c.i_ib_v = 1;
    c.nWAIT = 1;  // the bus does not hold the clock
    // The first fall of the core clock, on the bus clock, ends step 3.
    EXPECT_EQ(run("s 4"), "Cycle =          3 Fpc=0000800C ib= E3A00009 1 : Ipc=00008008 MOV      r1,r0\n");
}

TEST_F(Session, InitialRegisters)
{
    run("i");
    EXPECT_EQ(core->c.r[0], 0x10000u);
    EXPECT_EQ(core->c.r[29], 0x10000u + 4 * 29);
    EXPECT_EQ(core->c.r[13], 0x00F00000u);
}

TEST_F(Session, BreakpointHaltAndHang)
{
    Core_signals& c = core->c;
    run("reset");
    EXPECT_EQ(c.nRESET, 1u);
    EXPECT_EQ(c.cycle, 0u);
    run("s 20");
    ASSERT_EQ(c.c_reset, 0u);
    run("de i_pc = 8000 8000");
    run("b 8000");
    const std::string halt = run("s 100");
    EXPECT_EQ(halt, "Model Halt.  Cycle =         21 Fpc=00008000 ib= 00000000 0\n");
    EXPECT_EQ(monitor().breakpoint_count, 0);  // fired once
    EXPECT_EQ(c.halt_pipe[3], 0u);
    EXPECT_EQ(run("s 5"), "");
    run("de i_hold_F = 1");
    EXPECT_EQ(run("s 20000"), "Model Hung.  Cycle =      10026 Fpc=00008000 ib= 00000000 0\n");
}

// Ctrl-C stops the run after the step; the console's handler is back after.
void raise_at_five(Monitor& m)
{
    monitor_standalone_advance(m);
    if (m.half_periods == 5)
        raise(SIGINT);
}

void previous_handler(int) {}

TEST_F(Session, InterruptStopsTheRunAndTheHandlerIsRestored)
{
    struct sigaction console, old;
    memset(&console, 0, sizeof console);
    console.sa_handler = previous_handler;
    sigaction(SIGINT, &console, &old);
    feed("s 100\n");
    EXPECT_EQ(monitor_main(1, nullptr), -1);
    monitor().advance = raise_at_five;
    take();
    monitor_command_loop();
    EXPECT_NE(take().find("\nCaught ^C @ cycle 5 !\n"), std::string::npos);
    EXPECT_EQ(core->c.cycle, 5u);
    struct sigaction now;
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, previous_handler);
    sigaction(SIGINT, &old, nullptr);
}

TEST_F(Session, ObsoleteModelSelector)
{
    char prog[] = "coremon", sel[] = "coreavs";
    char* argv[] = {prog, sel, nullptr};
    EXPECT_EQ(monitor_main(2, argv), 1);
    EXPECT_EQ(take(), "Core model no longer supported just full\n");
}

TEST_F(Session, StartUpFromTheEnvironmentAndDefaultFiles)
{
    setenv("TCK_BYP", "2", 1);  // bit 0 clear: the phase is forced
    setenv("ROM_SEL", "ff", 1);
    EXPECT_EQ(monitor_main(1, nullptr), -1);
    EXPECT_EQ(core->c.TCK_BYP, 0u);
    EXPECT_EQ(core->c.k_phase, 3u);
    EXPECT_EQ(core->c.ROM_SEL, 1u);
    unsetenv("TCK_BYP");
    unsetenv("ROM_SEL");
    monitor_restore_interrupt();
    EXPECT_EQ(monitor_main(1, nullptr), -1);
    EXPECT_EQ(core->c.TCK_BYP, 1u);
    monitor_restore_interrupt();
    // The default start loads aprog from the working folder.
    write_file(dir + "/aprog", "\x01\x02\x03\x04");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    take();
    monitor_init_default();
    EXPECT_EQ(chdir(cwd), 0);
    EXPECT_EQ(take(), "Loaded 4 bytes from file ->aprog<- into XBOX memory starting at address 0x0.\n");
    EXPECT_EQ(monitor().memory.load_word(0), 0x04030201u);
    EXPECT_EQ(core->c.nRESET, 1u);
    EXPECT_EQ(core->c.cycle, 0u);
}

TEST_F(Session, PinTickFile)
{
    const std::string file = dir + "/ticks.txt";
    run(("tick_pins " + file).c_str());
    EXPECT_TRUE(monitor().tick_pins);
    run("tick_pins off");
    EXPECT_FALSE(monitor().tick_pins);
    EXPECT_EQ(slurp(file),
              "\ncycle   |M| ADDRESS  |MAS|   DATA   |MRQ|nRW|CLF|SEQ|ABT|LCK|ADBE|nWT|IF|A|C|RST\n");
}

// An output the program could not write fails its run.
TEST(CoremonProgram, OutputThatCannotBeWrittenFailsTheRun)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    const char* t = getenv("TEST_TMPDIR");
    const std::string dir = t ? t : "/tmp";
    std::ofstream(dir + "/full_script.txt") << "dump_wb /dev/full\n";
    const std::string cmd =
        "cd " + dir + " && " KIT_BINARY_DIR "/core/monitor/coremon < full_script.txt > full_out.txt 2>&1";
    const int status = system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(MonitorTest::slurp(dir + "/full_out.txt").find("Dump file ->/dev/full<- can not be written.\n"),
              std::string::npos);
}

// The program as a user runs it: a script on standard input.
TEST(CoremonProgram, ScriptedSession)
{
    const char* t = getenv("TEST_TMPDIR");
    const std::string dir = t ? t : "/tmp";
    {
        std::ofstream prog(dir + "/prog.bin", std::ios::binary);
        prog << std::string("\x00\x10\xa0\xe1\x0a\x00\xa0\xe3", 8);
        // mov pc, #0x08000000: past the end of the memory.
        std::ofstream(dir + "/jump.bin", std::ios::binary) << std::string("\x02\xf3\xa0\xe3", 4);
        std::ofstream script(dir + "/script.txt");
        script << "a 8000\nl prog.bin\nreset\ns 20\nde i_pc = 8000 8000\nb 8000\ns 100\n"
                  "a 0\nl jump.bin\nreset\ns 20000\nex i_hold_F\n";  // ends without quit
    }
    const std::string cmd =
        "cd " + dir + " && " KIT_BINARY_DIR "/core/monitor/coremon < script.txt > out.txt 2>&1";
    ASSERT_EQ(system(cmd.c_str()), 0);
    const std::string out = MonitorTest::slurp(dir + "/out.txt");
    EXPECT_EQ(out.rfind("Corvex Full Model Versions\n", 0), 0u) << out;
    EXPECT_NE(
        out.find("Loaded 8 bytes from file ->prog.bin<- into XBOX memory starting at address 0x8000.\n"),
        std::string::npos);
    EXPECT_NE(out.find("Breakpoint 0 set at 0x8000\n"), std::string::npos);
    EXPECT_NE(out.find("Model Halt.  Cycle =         21 Fpc=00008000"), std::string::npos) << out;
    // Nothing answers a fetch past the memory's end: the fetch holds and
    // the monitor gives up after its limit of held cycles.
    EXPECT_NE(out.find("Model Hung.  Cycle =      10039 Fpc=08000000"), std::string::npos) << out;
    EXPECT_NE(out.find("i_hold_F:\t0x1    1\nTL5400zem"), std::string::npos);
}

TEST(CoremonProgram, BatchRun)
{
    const char* t = getenv("TEST_TMPDIR");
    const std::string dir = t ? t : "/tmp";
    {
        std::ofstream prog(dir + "/batch.bin", std::ios::binary);
        prog << std::string("\x00\x10\xa0\xe1", 4);
    }
    const std::string cmd =
        "cd " + dir + " && " KIT_BINARY_DIR "/core/monitor/coremon full batch.bin 1 10 > batch.txt 2>&1";
    ASSERT_EQ(system(cmd.c_str()), 0);
    const std::string out = MonitorTest::slurp(dir + "/batch.txt");
    EXPECT_NE(out.find("Loaded 4 bytes from file ->batch.bin<- into XBOX memory"), std::string::npos);
    // Trace bit 0: a cycle line at each fall of the core clock, which
    // out of reset is the bus clock: every fourth step.
    EXPECT_NE(out.find("Cycle =          3 Fpc="), std::string::npos) << out;
    EXPECT_NE(out.find("Cycle =          7 Fpc="), std::string::npos) << out;
    EXPECT_EQ(out.find("Cycle =          5"), std::string::npos) << out;
    EXPECT_EQ(out.find("Cycle =         11"), std::string::npos) << out;
    EXPECT_NE(out.find("Bugcheck count = 0\n"), std::string::npos);
    // An obsolete model ends with status 1.
    const std::string old =
        "cd " + dir + " && " KIT_BINARY_DIR "/core/monitor/coremon core x > /dev/null 2>&1";
    EXPECT_EQ(WEXITSTATUS(system(old.c_str())), 1);
}

}  // namespace
