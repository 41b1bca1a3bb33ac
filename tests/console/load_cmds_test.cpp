// The load commands (load_uc, load_list_file, load_bin_file) run as the
// console runs them against stores and arrays made here, and end to end in
// the chipsim program: a chip's control store loaded from a listing, and
// the built-in assembler run from the console.
#include "console/load_cmds.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../chip/program_run.h"
#include "console/console.h"
#include "console/err_ctx.h"
#include "kernel/sim/schedule.h"
#include "kernel/state/array.h"
#include "kernel/state/lw_array.h"
#include "kernel/state/memory.h"
#include "kernel/ucode/ucode.h"

namespace {

// Tests rely on its contents: twenty words at addresses 0 to 19, the word at address a being
// 0xF0000000 + a, with page p0 ending at address 9 and page p1 starting at 10.
const std::string twenty = std::string(KIT_SOURCE_DIR) + "/tests/kernel/data/kinds/twenty.list";

// A file that cannot be opened yields an empty string rather than a failure, so callers must check
// what they get.
std::string read_file(const std::string& name)
{
    std::ifstream f(name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_file(const std::string& name, const std::string& body)
{
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before a command or a child process opens it.
    std::ofstream(name, std::ios::binary) << body;
}

// Little-endian 32-bit words as file bytes.
std::string words_bytes(const std::vector<uint32_t>& words)
{
    std::string s;
    // Byte b is taken by shifting right 8 * b bits, so 0x89ABCDEF gives EF CD AB 89 whatever the
    // byte order of the host.
    for (uint32_t w : words)
        for (int b = 0; b < 4; ++b)
            s.push_back(static_cast<char>((w >> (8 * b)) & 0xFF));
    return s;
}

// Folders made by the tests, removed when the program ends.
class Scratch_folders : public testing::Environment {
public:
    void TearDown() override
    {
        for (const std::string& d : made)
            std::filesystem::remove_all(d);
    }
    static inline std::vector<std::string> made;
};
// Registered during static initialization, since gtest must know an environment before the tests
// are started. gtest takes ownership of the object, so nothing here deletes it.
const auto* const scratch_cleanup = testing::AddGlobalTestEnvironment(new Scratch_folders);

// A fresh folder for one test's files.
std::string scratch_dir(const std::string& tag)
{
    // The process number keeps two runs at the same time out of each other's folders. Two tests
    // with the same tag would share one folder, and the second would empty it.
    std::string d = testing::TempDir() + "load_cmds_" + tag + "_" + std::to_string(getpid());
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    Scratch_folders::made.push_back(d);
    return d;
}

bool has(const std::string& out, const std::string& text)
{
    return out.find(text) != std::string::npos;
}

// ---- in-process: the console against states made here ----------------------

std::string g_out;
// Appends, because a command may print in several calls. Load_cmds::run empties the global before
// it executes a line.
void capture(const char* text)
{
    g_out += text;
}

// The microengine side a store needs: a prefix, a chip and the register
// files that a listing's register lines refer to.
class Test_engine : public Ucode_engine {
public:
    Test_engine()
    {
        // The position in this table is the register file number. Slots 2 and 3 stay null, so
        // register_file(2) returns null just as an out-of-range number does.
        const char* names[8] = {"gpr_a",    "gpr_b",    nullptr,   nullptr,
                                "sdram_rd", "sdram_wr", "sram_rd", "sram_wr"};
        for (int t = 0; t < 8; ++t)
            if (names[t])
                files_[t] = std::make_unique<Array>((std::string("lt.f0.") + names[t]).c_str(),
                                                    t < 2 ? 64 : 32, 32, ARRAY);
    }
    const char* state_prefix() const override { return "lt.f0."; }
    const char* chip_name() const override { return "lt"; }
    int engine_number() const override { return 0; }
    Array* register_file(int t) const override { return t >= 0 && t < 8 ? files_[t].get() : nullptr; }
    int reg_map_addr(int operand, int, int context) const override
    {
        // A negative context means the operand is used as an absolute address. Otherwise its low
        // four bits are the offset within a context's 16 registers: operand 5 in context 2 gives 5
        // + 32 = 37.
        return context < 0 ? operand : (operand & 0xF) + 16 * context;
    }

private:
    std::unique_ptr<Array> files_[8];
};

// The states are made once and shared by the tests of the suite. SetUp resets them, so a test must
// not count on what another one loaded.
class Load_cmds : public ::testing::Test {
protected:
    // The order matters: a Schedule must exist before its callback is set, and the engine before
    // the store that takes a pointer to it. The states are not deleted and live until the process
    // ends.
    static void SetUpTestSuite()
    {
        install_err_ctx_hooks();
        if (!sched)
            new Schedule;  // the process's one top object
        ASSERT_EQ(register_support_tokens(), 1);
        sched->callbacks.output_message = capture;
        engine = new Test_engine;
        store = new Ucode("lt.f0.ctl.ustore", 64, 32, 4, engine);
        arr = new Array("lt.arr", 32, 32, ARRAY);
        // Four elements of two 32-bit words each. For Array the element count comes before the
        // width.
        wide = new Array("lt.wide", 4, 64, ARRAY);
        mem = new Memory(nullptr, "lt.mem", 64, 32, 4, 0);
        lw = new Lw_array;
        // Here the width comes before the element count, the reverse of Array: four 32-bit words.
        ASSERT_EQ(lw->create("lt.lw", 32, 4), 1);
    }
    void SetUp() override
    {
        // Drops the valid bits set by earlier tests or rows; the checks that a refused load stored
        // nothing expect a valid count of 0.
        State::reset_all_state(0);
        sched->error_count = 0;
        sched->halt = 0;
        sched->stop_request = 0;
        // Errors are counted but stop nothing, so a handler's status shows.
        sched->error_handle_mode = 1;
        // With -1, file names are used as typed. A version left by LoadUcOpensTheVersionedListing
        // would send later loads to names ending in _2.list.
        sched->uc_ver_num = -1;
        g_out.clear();
    }
    // Runs a line as the console does; returns what it printed.
    std::string run(const std::string& line, int* status = nullptr)
    {
        // The returned text belongs to this line alone. The error count and the loaded states are
        // kept, so they add up over the runs of one test.
        g_out.clear();
        sched->halt = 0;
        int r = execute_cmd_line(line.c_str());
        if (status)
            *status = r;
        return g_out;
    }
    static uint32_t word(Array* a, int index, int w = 0)
    {
        // A null pointer from word_ptr becomes a marker value that no test expects, so a bad index
        // shows as a failed comparison instead of a crash.
        uint32_t* p = a->word_ptr(index);
        return p ? p[w] : 0xBAD0BAD0;
    }
    static bool valid(Array* a, int index) { return a->valid_bit(index, 0, 0) != 0; }

    static inline Test_engine* engine = nullptr;
    static inline Ucode* store = nullptr;
    static inline Array* arr = nullptr;
    static inline Array* wide = nullptr;
    static inline Memory* mem = nullptr;
    static inline Lw_array* lw = nullptr;
};

// The whole output is compared, so the load message and the two page messages must come in this
// order with nothing in between.
TEST_F(Load_cmds, LoadUcFillsEveryPageAndKeepsTheSource)
{
    int status = 0;
    std::string out = run("load_uc lt.f0.ctl.ustore " + twenty + " *", &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "Loaded ucode file, \"" + twenty +
                       "\", into \"lt.f0.ctl.ustore\"\n"
                       "\"p0\" validated in \"lt.f0.ctl.ustore\" ustore\n"
                       "\"p1\" validated in \"lt.f0.ctl.ustore\" ustore\n");
    for (int a = 0; a < 20; ++a) {
        EXPECT_TRUE(valid(store, a)) << a;
        EXPECT_EQ(word(store, a), 0xF0000000u + unsigned(a)) << a;
    }
    EXPECT_FALSE(valid(store, 20));
    ASSERT_NE(store->source_line(15), nullptr);
    EXPECT_STREQ(store->source_line(15), "\t\tnop\t; word 15\n");
}

TEST_F(Load_cmds, LoadUcWritesOnlyTheNamedPages)
{
    int status = 0;
    std::string out = run("load_uc lt.f0.ctl.ustore " + twenty + " p1", &status);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(has(out, "\"p1\" validated in \"lt.f0.ctl.ustore\" ustore\n"));
    EXPECT_FALSE(has(out, "\"p0\" validated"));
    // Addresses 9 and 10 lie on either side of the page boundary: p1 must be written from its
    // first word and p0 left out.
    EXPECT_FALSE(valid(store, 9));
    EXPECT_TRUE(valid(store, 10));
    EXPECT_EQ(word(store, 19), 0xF0000013u);

    // Without page names only the page images are read.
    run("load_uc lt.f0.ctl.ustore " + twenty);
    // Both page images are known, yet no word is valid. Since the first load had made p1's words
    // valid, the 0 also shows that a new load drops what the store held.
    EXPECT_EQ(store->loaded_pages(), 2);
    EXPECT_EQ(store->valid_count(), 0);
}

TEST_F(Load_cmds, LoadUcUnknownPageIsReportedAndTheOthersStillLoad)
{
    int status = 0;
    std::string out = run("load_uc lt.f0.ctl.ustore " + twenty + " nosuch p0", &status);
    // An unknown page counts as an error but leaves the status at 1. The bad name stands before p0
    // on the line, so p0 loading proves that the command went on after it.
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(has(out, "Specified page, \"nosuch\" for ustore, \"lt.f0.ctl.ustore\" does not exist.\n"));
    EXPECT_EQ(sched->error_count, 1u);
    EXPECT_TRUE(valid(store, 0));
}

TEST_F(Load_cmds, LoadUcPreserveKeepsBreakpoints)
{
    run("load_uc lt.f0.ctl.ustore " + twenty + " *");
    // Set after the first load, because a load without /preserve empties the breakpoint list, as
    // the last step checks.
    ASSERT_NE(store->break_points().set(store, 3, 1), nullptr);
    run("load_uc /preserve lt.f0.ctl.ustore " + twenty + " *");
    EXPECT_NE(store->break_points().find(3), nullptr);
    run("load_uc lt.f0.ctl.ustore " + twenty + " *");
    EXPECT_EQ(store->break_points().count(), 0);
}

struct Uc_failure {
    const char* name;
    std::string line;
    int status;  // 7 ends every command file
    std::string text;
};

TEST_F(Load_cmds, LoadUcFailures)
{
    const std::string dir = scratch_dir("ucfail");
    // empty.list has a version line and a label line but no microword. old.list does hold a word,
    // so its refusal comes from the version line and not from a lack of words.
    write_file(dir + "/empty.list", "+version:  12/21/2000\n:start# 0\n");
    write_file(dir + "/old.list", "+version:  1/1/1997\n.0 F0000000 p0\n");
    const Uc_failure cases[] = {
        {"missing state", "load_uc lt.nosuch " + twenty, 1, "\"lt.nosuch\" not found.\n"},
        {"not a store", "load_uc lt.arr " + twenty, 1, "\"lt.arr\" is not a control store object.\n"},
        {"missing file", "load_uc lt.f0.ctl.ustore " + dir + "/none.list", 7,
         "Could not open file, \"" + dir + "/none.list\" for ucode load.\n"},
        {"no microwords", "load_uc lt.f0.ctl.ustore " + dir + "/empty.list *", 7,
         "Ucode file, \"" + dir + "/empty.list\" did not contain any microwords.\n"},
        {"old assembler", "load_uc lt.f0.ctl.ustore " + dir + "/old.list *", 7,
         "must be re-compiled to run with this version of the transactor.\n"},
    };
    for (const Uc_failure& c : cases) {
        // gtest calls SetUp once per test, so it is called again for each row; without it the
        // error count would reach 2 on the second row.
        SetUp();
        int status = 0;
        std::string out = run(c.line, &status);
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_TRUE(has(out, c.text)) << c.name << ":\n" << out;
        EXPECT_EQ(sched->error_count, 1u) << c.name;
        EXPECT_EQ(store->valid_count(), 0) << c.name;
    }
}

TEST_F(Load_cmds, VersionedFileNames)
{
    // A version of 0 or more goes before the extension, which is added when absent: "a.b.list"
    // with 3 loses ".list", gains "_3" and ends as "a.b_3.list". With -1 even a name without
    // extension is left as it is. A backslash separates folders like a slash.
    struct Case {
        int version;
        const char* name;
        const char* expected;
    } cases[] = {
        {-1, "prog.list", "prog.list"},
        {-1, "prog", "prog"},
        {2, "prog.list", "prog_2.list"},
        {2, "prog", "prog_2.list"},
        {3, "a.b.list", "a.b_3.list"},
        // Dots in folder names are no extensions.
        {3, "../lib.v2/prog", "../lib.v2/prog_3.list"},
        {3, "../lib.v2/prog.list", "../lib.v2/prog_3.list"},
        {3, "..\\lib.v2\\prog", "..\\lib.v2\\prog_3.list"},
        {0, "./.hidden", "./.hidden_0.list"},
    };
    for (const Case& c : cases) {
        sched->uc_ver_num = c.version;
        EXPECT_EQ(versioned_file_name(c.name, ".list"), c.expected) << c.name;
    }
}

TEST_F(Load_cmds, LoadUcOpensTheVersionedListing)
{
    const std::string dir = scratch_dir("ver");
    // prog.list itself is not written, so a load that ignored the version would find no file.
    write_file(dir + "/prog_2.list", read_file(twenty));
    run("sim.uc_ver_num = 2;");
    ASSERT_EQ(sched->uc_ver_num, 2);
    for (const char* typed : {"/prog.list", "/prog"}) {
        std::string out = run("load_uc lt.f0.ctl.ustore " + dir + typed + " p0");
        EXPECT_TRUE(has(out, "Loaded ucode file, \"" + dir + "/prog_2.list\"")) << typed << ":\n" << out;
        EXPECT_TRUE(valid(store, 0)) << typed;
    }
}

TEST_F(Load_cmds, LoadListFileIntoArrayAndMemory)
{
    std::string out = run("load_list_file lt.arr " + twenty + " 2");
    // Twenty words from index 2 end at 2 + 20 - 1 = 21, which is 0x15 in the second form.
    EXPECT_EQ(out, "Loaded 20 words from \"" + twenty + "\", into lt.arr[2:21] (lt.arr[0x2:0x15])\n");
    EXPECT_FALSE(valid(arr, 1));
    EXPECT_EQ(word(arr, 2), 0xF0000000u);
    EXPECT_EQ(word(arr, 21), 0xF0000013u);
    EXPECT_FALSE(valid(arr, 22));

    out = run("load_list_file lt.mem " + twenty + " 0");
    EXPECT_TRUE(has(out, "into lt.mem[0:19]"));
    int st = 0;
    EXPECT_EQ(mem->read_lw(12, &st), 0xF000000Cu);
    EXPECT_EQ(st, 1);
}

TEST_F(Load_cmds, LoadListFileFailures)
{
    // lt.arr has 32 elements, so 32 is the first index out of range. The eleven-digit index does
    // not fit in 32 bits and must be refused with the same message.
    struct Case {
        std::string line;
        std::string text;
    } cases[] = {
        {"load_list_file lt.nosuch " + twenty + " 0", "\"lt.nosuch\" not found.\n"},
        // A control store is loaded through its pages, not word by word.
        {"load_list_file lt.f0.ctl.ustore " + twenty + " 0",
         "\"lt.f0.ctl.ustore\" is not a memory or array object.\n"},
        {"load_list_file sim.time " + twenty + " 0", "\"sim.time\" is not a memory or array object.\n"},
        {"load_list_file lt.arr " + twenty + " 32",
         "Starting index for .list file load is out of range of lt.arr\n"},
        {"load_list_file lt.arr " + twenty + " 99999999999",
         "Starting index for .list file load is out of range of lt.arr\n"},
        {"load_list_file lt.arr /nonexistent/x.list 0", "Could not open file, \"/nonexistent/x.list\".\n"},
    };
    for (const Case& c : cases) {
        SetUp();
        int status = 0;
        std::string out = run(c.line, &status);
        EXPECT_EQ(status, 1) << c.line;
        EXPECT_TRUE(has(out, c.text)) << c.line << ":\n" << out;
        EXPECT_EQ(sched->error_count, 1u) << c.line;
        EXPECT_EQ(arr->valid_count(), 0) << c.line;
        EXPECT_EQ(store->valid_count(), 0) << c.line;
    }
}

TEST_F(Load_cmds, LoadBinFileStartIndexByKind)
{
    const std::string dir = scratch_dir("binstart");
    write_file(dir + "/three.bin", words_bytes({0x11111111, 0x22222222, 0x33333333}));
    // A memory starts at word 1 without an index, an array at word 0.
    run("load_bin_file lt.mem " + dir + "/three.bin");
    EXPECT_FALSE(valid(mem, 0));
    int st = 0;
    EXPECT_EQ(mem->read_lw(1, &st), 0x11111111u);
    EXPECT_EQ(mem->read_lw(3, &st), 0x33333333u);

    run("load_bin_file lt.arr " + dir + "/three.bin");
    EXPECT_EQ(word(arr, 0), 0x11111111u);
    EXPECT_EQ(word(arr, 2), 0x33333333u);

    run("int base; base = 4;");
    // The index is an expression over console variables: 4 + 3 = 7, so the three words land at 7,
    // 8 and 9.
    run("load_bin_file lt.arr[base + 3] " + dir + "/three.bin");
    EXPECT_FALSE(valid(arr, 6));
    EXPECT_EQ(word(arr, 7), 0x11111111u);
    EXPECT_EQ(word(arr, 9), 0x33333333u);
    EXPECT_EQ(sched->error_count, 0u);
}

TEST_F(Load_cmds, LoadBinFileWideArrayTakesTwoWordsPerElement)
{
    const std::string dir = scratch_dir("binwide");
    write_file(dir + "/three.bin", words_bytes({0x89ABCDEF, 0x01234567, 0x55555555}));
    std::string out = run("load_bin_file lt.wide " + dir + "/three.bin");
    // The first file word becomes word 0 of the element and the second word 1. The third has no
    // partner and is reported, while the full element before it stays loaded.
    EXPECT_EQ(word(wide, 0, 0), 0x89ABCDEFu);
    EXPECT_EQ(word(wide, 0, 1), 0x01234567u);
    EXPECT_TRUE(has(out, "Number of 32-bit data words in binary file, " + dir +
                             "/three.bin, is inconsistent with 64-bit word size of lt.wide\n"))
        << out;
}

TEST_F(Load_cmds, LoadBinFileWordArray)
{
    const std::string dir = scratch_dir("binlw");
    write_file(dir + "/six.bin", words_bytes({1, 2, 3, 4, 5, 6}));
    // lt.lw has four words, so from index 1 the file's 1, 2 and 3 fit and 4, 5 and 6 do not. What
    // fits is kept, and the overflow counts as one error.
    std::string out = run("load_bin_file lt.lw[1] " + dir + "/six.bin");
    EXPECT_EQ(lw->read(0), 0u);
    EXPECT_EQ(lw->read(1), 1u);
    EXPECT_EQ(lw->read(3), 3u);
    EXPECT_TRUE(has(out, "Binary file data exceeded size of array, lt.lw\n")) << out;
    EXPECT_EQ(sched->error_count, 1u);

    // A file that ends inside a word.
    write_file(dir + "/odd.bin", words_bytes({7}) + std::string("\x08", 1));
    // Five bytes: the whole word 7 is stored and the single byte after it is reported.
    out = run("load_bin_file lt.lw " + dir + "/odd.bin");
    EXPECT_EQ(lw->read(0), 7u);
    EXPECT_TRUE(has(out, "Number of 32-bit data words in binary file, " + dir +
                             "/odd.bin, is inconsistent with 32-bit word size of lt.lw\n"))
        << out;

    // An index past the end stores nothing.
    out = run("load_bin_file lt.lw[4] " + dir + "/six.bin");
    EXPECT_TRUE(has(out, "Binary file data exceeded size of array, lt.lw\n")) << out;
}

TEST_F(Load_cmds, LoadBinFileFailures)
{
    const std::string dir = scratch_dir("binfail");
    const std::string bin = dir + "/one.bin";
    write_file(bin, words_bytes({0xABCD}));
    // A range and a star are refused because the command takes one start index. 0-1 is evaluated
    // before the check, hence the -1 in its message. Index 40 lies past the 32 elements of lt.arr.
    struct Case {
        std::string line;
        std::string text;
    } cases[] = {
        {"load_bin_file lt.nosuch " + bin, "\"lt.nosuch\" not found.\n"},
        {"load_bin_file lt.arr[1:2] " + bin,
         "Expected a single array index expression when loading binary file.\n"},
        {"load_bin_file lt.arr[*] " + bin,
         "Expected a single array index expression when loading binary file.\n"},
        {"load_bin_file lt.arr[undefined_thing] " + bin, "Invalid expression for index of lt.arr\n"},
        {"load_bin_file lt.arr[0-1] " + bin, "Array index value, -1, is < 0.\n"},
        {"load_bin_file lt.arr " + dir + "/none.bin",
         "File, \"" + dir + "/none.bin\", could not be opened.\n"},
        {"load_bin_file sim.time " + bin,
         "State, sim.time, is not an array and is imcompatible with load_binary_data command.\n"},
        {"load_bin_file lt.f0.ctl.ustore " + bin,
         "State, lt.f0.ctl.ustore, is not an array and is imcompatible with load_binary_data command.\n"},
        {"load_bin_file lt.arr[40] " + bin, "is out of bounds of \"lt.arr\" array.\n"},
    };
    for (const Case& c : cases) {
        SetUp();
        int status = 0;
        std::string out = run(c.line, &status);
        EXPECT_EQ(status, 1) << c.line;
        EXPECT_TRUE(has(out, c.text)) << c.line << ":\n" << out;
        EXPECT_GE(sched->error_count, 1u) << c.line;
        EXPECT_EQ(arr->valid_count(), 0) << c.line;
    }
}

TEST_F(Load_cmds, FilesAreFoundThroughTheSearchPath)
{
    const std::string dir = scratch_dir("path");
    write_file(dir + "/found.list", read_file(twenty));
    write_file(dir + "/found.bin", words_bytes({0x5A5A5A5A}));
    run("path " + dir + ";%path%");
    std::string out = run("load_uc lt.f0.ctl.ustore found.list p0");
    EXPECT_TRUE(has(out, "\"p0\" validated")) << out;
    run("load_list_file lt.arr found.list 0");
    EXPECT_EQ(word(arr, 5), 0xF0000005u);
    run("load_bin_file lt.wide[3] found.bin");
    EXPECT_EQ(sched->error_count, 1u);  // one word for a 64-bit element
    run("load_bin_file lt.arr[31] found.bin");
    EXPECT_EQ(word(arr, 31), 0x5A5A5A5Au);
    // SetUp does not touch the search path, so this test sets it again itself before it ends.
    run("path ;");
}

// ---- end to end: the chipsim program ----------------------------------------

const std::string program = KIT_BINARY_DIR "/chip/chipsim";

using program_run::Run_result;

// Runs chipsim in dir on the command file (stdin empty).
Run_result run_chipsim(const std::string& dir, const std::string& commands)
{
    // The relative file name works because the program is run in dir. With /dev/null as input, a
    // read from stdin ends at once instead of waiting.
    write_file(dir + "/cmds.ind", commands);
    return program_run::run(dir, program, {"-i", "cmds.ind"}, "/dev/null", {"MCASM_INCLUDE"});
}

// Ends in a line break so that the commands a test appends begin on a line of their own.
const char* const chip_setup = "chip\nmem_init sram 4k\nmem_init sdram 1M\ninit\n";

TEST(Chipsim_load, ListingIntoAMicroenginesStore)
{
    const std::string dir = scratch_dir("e2e_uc");
    Run_result r = run_chipsim(dir, std::string(chip_setup) + "load_uc f1.ctl.ustore " + twenty +
                                        " *\nexamine f1.ctl.ustore[12]\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out, "Loaded ucode file, \"" + twenty + "\", into \"f1.ctl.ustore\"\n")) << r.out;
    EXPECT_TRUE(has(r.out, "\"p1\" validated in \"f1.ctl.ustore\" ustore\n")) << r.out;
    EXPECT_TRUE(has(r.out, "f1.ctl.ustore[12]<31:0>:  F000000C")) << r.out;
    EXPECT_TRUE(has(r.out, "alu[count, count, +, 1]")) << r.out;
}

TEST(Chipsim_load, FailedLoadUcEndsTheCommandFiles)
{
    const std::string dir = scratch_dir("e2e_abort");
    // The version command after the failing load is a probe: had it run, its "Transactor Version"
    // text would show in the output.
    Run_result r = run_chipsim(dir, std::string(chip_setup) + "sim.error_handle_mode = 0;\n"
                                                              "load_uc f0.ctl.ustore missing.list *\n"
                                                              "version\n");
    EXPECT_TRUE(has(r.out, "Could not open file, \"missing.list\" for ucode load.\n")) << r.out;
    EXPECT_FALSE(has(r.out, "Transactor Version")) << r.out;
}

TEST(Chipsim_load, LoadUofFileIsInstalled)
{
    const std::string dir = scratch_dir("e2e_uof");
    // The file need not exist: being told that it could not be opened proves that the command's
    // handler ran and looked for it.
    Run_result r = run_chipsim(dir, std::string(chip_setup) + "load_uof_file missing\n");
    EXPECT_TRUE(has(r.out, "File, \"missing\", could not be opened.\n")) << r.out;
    EXPECT_FALSE(has(r.out, "not available in this build")) << r.out;
}

TEST(Chipsim_mcasm, AssemblerMessagesNameFileAndLine)
{
    const std::string dir = scratch_dir("e2e_asm_err");
    write_file(dir + "/bad.uc", "\tnop\n\tno_such_opcode[1]\n\tctx_arb[kill]\n");
    Run_result r = run_chipsim(dir, "mcasm bad.uc\n");
    EXPECT_FALSE(has(r.out, "not built into this simulator")) << r.out;
    // The error reaches the console as "file(line): text", counted as an error.
    const std::size_t at = r.out.find("\nbad.uc(2): ");
    ASSERT_NE(at, std::string::npos) << r.out;
    // Cuts out the rest of that one line, from behind the line break found at at up to the next
    // one, so the opcode's name elsewhere in the output does not count.
    EXPECT_NE(r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1).find("no_such_opcode"),
              std::string::npos)
        << r.out;
    EXPECT_GE(r.status, 1);
}

TEST(Chipsim_mcasm, NoArgumentsShowsTheUsage)
{
    const std::string dir = scratch_dir("e2e_asm_usage");
    Run_result r = run_chipsim(dir, "mcasm\n");
    EXPECT_TRUE(has(r.out, "\nUsage:  [options] microcode_file microcode_file...\n")) << r.out;
    EXPECT_EQ(r.status, 0) << r.out;
}

// Assembles in the simulator, then loads the listing it wrote: the store
// holds the listing's own words.
TEST(Chipsim_mcasm, AssembleThenLoad)
{
    const std::string dir = scratch_dir("e2e_asm_load");
    // The label start# is address 0 and the first two nops take 0 and 1, so the branch is the word
    // at address 2, examined below.
    write_file(dir + "/loop.uc", "start#:\n\tnop\n\tnop\n\tbr[start#]\n\tnop\n\tctx_arb[kill]\n");
    Run_result r =
        run_chipsim(dir, std::string(chip_setup) + "mcasm loop.uc\nload_uc f2.ctl.ustore loop.list *\n"
                                                   "examine f2.ctl.ustore[2]\n");
    EXPECT_EQ(r.status, 0) << r.out;
    // The expected word is taken from the listing rather than written here, so the test does not
    // depend on how the branch is encoded.
    const std::string listing = read_file(dir + "/loop.list");
    // The microword line of address 2: ".2 <hex word> <page>".
    const std::size_t at = listing.find("\n.2 ");
    ASSERT_NE(at, std::string::npos) << listing;
    // The text searched for is four characters long, so the hex word starts at at + 4 and ends
    // before the next blank.
    const std::string word = listing.substr(at + 4, listing.find(' ', at + 4) - at - 4);
    // An empty word would let the check on the store's contents match whatever value was printed.
    ASSERT_FALSE(word.empty()) << listing;
    EXPECT_TRUE(has(r.out, "Loaded ucode file, \"loop.list\", into \"f2.ctl.ustore\"\n")) << r.out;
    EXPECT_TRUE(has(r.out, "f2.ctl.ustore[2]<31:0>:  " + word)) << r.out;
    EXPECT_TRUE(has(r.out, "br[start#]")) << r.out;
}

}  // namespace
