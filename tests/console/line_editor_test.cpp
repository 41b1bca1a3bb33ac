// The line editor driven through a pseudo-terminal: raw mode, the terminal's
// key sequences, editing, history recall and completion.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/line_editor.h"
#include "kernel/names.h"
#include "platform/console_input.h"

namespace {

// The editor on the slave side of a pty; the test types on the master side.
class Pty_io : public Key_io {
public:
    Pty_io() { EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0); }
    ~Pty_io() override
    {
        close(master_);
        close(slave_);
    }
    int read_byte(int timeout_ms) override { return platform::read_byte(slave_, timeout_ms); }
    void write(const char* text, size_t n) override { screen_.append(text, n); }
    void type(const std::string& keys)
    {
        ASSERT_EQ(::write(master_, keys.data(), keys.size()), ssize_t(keys.size()));
    }
    int slave() const { return slave_; }
    int master() const { return master_; }
    std::string take_screen()
    {
        std::string s;
        s.swap(screen_);
        return s;
    }

private:
    int master_ = -1, slave_ = -1;
    std::string screen_;
};

struct Editor_fixture : ::testing::Test {
    Pty_io io;
    platform::Raw_terminal term{io.slave()};
    Line_editor ed{io};
    void SetUp() override
    {
        ASSERT_TRUE(term.enter());
        ASSERT_TRUE(ed.init(30, "rec"));
        io.take_screen();
    }
    std::string line(const std::string& keys)
    {
        io.type(keys);
        std::string l;
        EXPECT_TRUE(ed.read_line("> ", l));
        return l;
    }
};

TEST_F(Editor_fixture, RawModeIsRestored)
{
    struct termios t;
    ASSERT_EQ(tcgetattr(io.slave(), &t), 0);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_NE(t.c_lflag & ISIG, 0u);  // Ctrl-C still reaches the handler
    term.leave();
    ASSERT_EQ(tcgetattr(io.slave(), &t), 0);
    EXPECT_NE(t.c_lflag & ICANON, 0u);
}

TEST_F(Editor_fixture, EditingKeys)
{
    struct Case {
        const char* keys;
        const char* expect;
    } cases[] = {
        {"abc\r", "abc"},
        {"abc\x1b[D\x1b[DX\r", "aXbc"},  // left twice, insert
        {"abc\x1b[H\x1b[3~\r", "bc"},    // home, delete
        {"abc\x01Z\x05Y\r", "ZabcY"},    // Ctrl-A, Ctrl-E
        {"abc\x7f\x7f\r", "a"},          // DEL is backspace
        {"abc\b\r", "ab"},
        {"abc\x1b[2~\x1b[D\x1b[DXY\x1b[2~\r", "aXY"},  // insert toggles overwrite
        {"junk\x1bxy\r", "xy"},                        // lone ESC clears the line
        {"ab\x1b[D\x1bOC!\r", "ab!"},                  // application-mode right
        {"ab\x1b[99Zc\r", "abc"},                      // unknown sequence ignored
        {"ab\xE0\x4B"
         "c\r",
         "acb"},             // extended-key prefix
        {"\t1\r", "    1"},  // tab without a word
    };
    for (const auto& c : cases)
        EXPECT_EQ(line(c.keys), c.expect) << c.keys;
}

TEST_F(Editor_fixture, LoneEscapeTimesOut)
{
    io.type("abc\x1b");
    // Nothing follows the ESC: after the time-out it is Clear-line alone.
    std::thread later([&] {
        usleep(300 * 1000);
        io.type("[Dz\r");
    });
    std::string l;
    ASSERT_TRUE(ed.read_line("> ", l));
    later.join();
    EXPECT_EQ(l, "[Dz");
}

TEST_F(Editor_fixture, HistoryRecallByKeyNumberAndPrefix)
{
    line("go 1\r");
    line("examine sim.time\r");
    line("go 1\r");  // moves to the front, kept once
    ASSERT_EQ(ed.history().size(), 2u);
    EXPECT_EQ(ed.history()[0], "go 1");
    EXPECT_EQ(line("\x1b[A\r"), "go 1");                    // Up: newest
    EXPECT_EQ(line("\x1b[A\x1b[A\r"), "examine sim.time");  // now the newest again
    EXPECT_EQ(line("\x1b[A\x1b[A\x1b[A\x1b[B\r"), "examine sim.time");
    EXPECT_EQ(line("\x1b[B\r"), "");  // Down at once: empty
    io.take_screen();
    // "rec" lists oldest first, numbered from the newest, then re-prompts.
    EXPECT_EQ(line("rec\rx\r"), "x");
    std::string screen = io.take_screen();
    EXPECT_NE(screen.find("\n2:  go 1\n1:  examine sim.time\n> "), std::string::npos) << screen;
    EXPECT_EQ(line("rec 3\r\r"), "go 1");  // "x" is entry 1 now
    EXPECT_EQ(line("REC exa\r!\r"), "examine sim.time!");
    EXPECT_EQ(line("rec nothing\rok\r"), "ok");
    EXPECT_NE(io.take_screen().find("  No buffered cmd matches \"nothing\".\n"), std::string::npos);
}

TEST_F(Editor_fixture, HistoryKeepsThirtyNewest)
{
    for (int i = 0; i < 35; ++i)
        ed.add_history("cmd " + std::to_string(i));
    ASSERT_EQ(ed.history().size(), 30u);
    EXPECT_EQ(ed.history().front(), "cmd 34");
    EXPECT_EQ(ed.history().back(), "cmd 5");
    ed.add_history("   ");
    EXPECT_EQ(ed.history().size(), 30u);
}

TEST_F(Editor_fixture, LineLengthIsBounded)
{
    std::string keys(400, 'a');
    EXPECT_EQ(line(keys + "\r").size(), Line_editor::max_line);
}

TEST_F(Editor_fixture, EndOfInput)
{
    io.type("\x04");
    std::string l;
    EXPECT_FALSE(ed.read_line("> ", l));
}

struct Names_fixture : Editor_fixture {
    std::vector<std::unique_ptr<Name>> names;
    void SetUp() override
    {
        Editor_fixture::SetUp();
        for (const char* n : {"zq.alpha", "zq.beta1", "zq.beta2", "zq.bet"})
            names.push_back(std::make_unique<Name>(n));
    }
};

TEST_F(Names_fixture, StateNameCompletion)
{
    Completion c = complete_state_name("zq.b");
    EXPECT_EQ(c.text, "zq.bet");
    EXPECT_EQ(c.count, -3);  // several, and "zq.bet" is itself a name
    EXPECT_EQ(c.next_chars_text(), "a");
    c = complete_state_name("zq.beta");
    EXPECT_EQ(c.count, 2);
    EXPECT_EQ(c.next_chars_text(), "12");
    EXPECT_EQ(complete_state_name("zq.x").count, 0);
    EXPECT_EQ(complete_state_name("zq.x").text, "zq.x");
}

TEST_F(Names_fixture, CompletionWhileTyping)
{
    // Tab completes the word and shows what may follow; a character that
    // would match nothing is refused; Tab again ends completion.
    io.type("ex zq.a\t");
    io.type("\t\r");
    std::string l;
    ASSERT_TRUE(ed.read_line("> ", l));
    EXPECT_EQ(l, "ex zq.alpha");
    EXPECT_NE(io.take_screen().find("#==#"), std::string::npos);

    io.type("zq.beta\t3");  // 3 follows neither beta1 nor beta2
    io.type("1 x\r");
    ASSERT_TRUE(ed.read_line("> ", l));
    EXPECT_EQ(l, "zq.beta1 x");
    EXPECT_NE(io.take_screen().find("#\"12\"#"), std::string::npos);

    io.type("zq.q\t\t\r");
    ASSERT_TRUE(ed.read_line("> ", l));
    EXPECT_EQ(l, "zq.q");
    EXPECT_NE(io.take_screen().find("#!=#"), std::string::npos);

    io.type("9ab\t\r");  // a word starting with a digit: Tab inserts blanks
    ASSERT_TRUE(ed.read_line("> ", l));
    EXPECT_EQ(l, "9ab    ");
}

TEST(Completion, CommandFileNames)
{
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("le_test_" + std::to_string(getpid()));
    fs::create_directories(dir);
    for (const char* f : {"setup_a.ind", "setup_b.ind", "other.ind", "setup_c.txt"})
        std::fclose(std::fopen((dir / f).c_str(), "w"));
    Completion c = complete_file_name("@set", dir.string());
    EXPECT_EQ(c.text, "@setup_");
    EXPECT_EQ(c.count, 2);
    EXPECT_EQ(c.next_chars_text(), "ab");
    EXPECT_EQ(complete_file_name("@o", dir.string()).text, "@other");
    EXPECT_EQ(complete_file_name("@zz", dir.string()).count, 0);
    fs::remove_all(dir);
}

TEST(Keys, TableRefusesPrefixConflictsAndRoundTrips)
{
    Key_table t;
    t.clear();
    EXPECT_TRUE(t.add("ab", KEY_UP));
    EXPECT_FALSE(t.add("a", KEY_DOWN));    // prefix of another key
    EXPECT_FALSE(t.add("abc", KEY_DOWN));  // extends one
    EXPECT_TRUE(t.add("ac", KEY_DOWN));
    FILE* f = tmpfile();
    ASSERT_TRUE(t.save(f));
    rewind(f);
    char text[64] = {};
    ASSERT_GT(fread(text, 1, sizeof text - 1, f), 0u);
    EXPECT_STREQ(text, "106 61 62\n107 61 63\n");
    rewind(f);
    Key_table u;
    ASSERT_TRUE(u.load(f));
    fclose(f);
    struct Bytes : Key_io {
        std::string in;
        size_t pos = 0;
        int read_byte(int) override { return pos < in.size() ? (unsigned char)in[pos++] : -2; }
        void write(const char*, size_t) override {}
    } io;
    io.in = "acx";
    EXPECT_EQ(u.read_key(io), KEY_DOWN);
    EXPECT_EQ(u.read_key(io), 'x');
}

TEST(Keys, CalibrationReplacesTable)
{
    struct Bytes : Key_io {
        std::string in, out;
        size_t pos = 0;
        int read_byte(int) override { return pos < in.size() ? (unsigned char)in[pos++] : -2; }
        void write(const char* t, size_t n) override { out.append(t, n); }
    } io;
    // Enter is CR; Cursor Up becomes "~u"; every other key is skipped.
    io.in = "dos_key_calibrate\r" + std::string("\r") + "~u\r" + std::string(13 + 10, '\r') + "go\r";
    Line_editor ed(io);
    std::string l;
    ASSERT_TRUE(ed.read_line("> ", l));
    EXPECT_EQ(l, "go");
    EXPECT_NE(io.out.find("\ndos key calibration complete!\n> "), std::string::npos);
    EXPECT_NE(io.out.find("Press the \"Cursor Up\" key followed by the \"Enter\" key: ~u"),
              std::string::npos);
    io.in += "~u\r";
    ASSERT_TRUE(ed.read_line("> ", l));
    EXPECT_EQ(l, "go");
}

}  // namespace
