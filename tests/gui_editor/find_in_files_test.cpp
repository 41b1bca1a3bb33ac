// Find in Files: the file-name patterns and the line test as tables, the
// dialog's history rule, and whole searches over a small tree checked
// against grep as the oracle, cancelled, and failing.
#include "gui/shell/editor/find_in_files.h"

#include "gui/shell/core/settings_store.h"
#include "gui/shell/core/strings.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST(FindFilePattern, MatchesAsAUserExpects)
{
    // A pattern must cover the whole name, and letters match in either case. "*.*" demands a real
    // dot, so it leaves out makefile, unlike "*".
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.uc", "a.uc", true},
        {"*.uc", "A.UC", true},
        {"*.uc", "a.b.uc", true},
        {"*.uc", "a.uc.uc", true},  // the star takes as much as it must
        {"*.uc", "a.uch", false},
        {"?.uc", "a.uc", true},
        {"?.uc", ".uc", false},  // '?' is one character
        {"?.uc", "ab.uc", false},
        {"*.u?", "a.uc", true},
        {"*.u?", "a.u", false},
        {"*", "anything", true},
        {"*.*", "makefile", false},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},
        {"**.h", "x.h", true},
        {"?", "", false},
        {"*.txt", "notes.TXT", true},
        {"engine?.uc", "engine10.uc", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchFileName(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

// An empty piece between two semicolons is kept, but a semicolon at the very end adds none. Blanks
// are not trimmed and so become part of the pattern.
TEST(FindFilePattern, FileTypesSplitAtEverySemicolon)
{
    EXPECT_EQ(SplitFileTypes("*.uc;*.h"), (std::vector<std::string>{"*.uc", "*.h"}));
    EXPECT_EQ(SplitFileTypes("*.uc;;*.h;"), (std::vector<std::string>{"*.uc", "", "*.h"}));
    EXPECT_EQ(SplitFileTypes(" *.uc"), (std::vector<std::string>{" *.uc"}));
    EXPECT_TRUE(SplitFileTypes("").empty());
    EXPECT_TRUE(MatchAnyPattern(SplitFileTypes("*.c;*.uc"), "x.uc"));
    EXPECT_FALSE(MatchAnyPattern(SplitFileTypes("*.c;*.h"), "x.uc"));
}

TEST(FindLine, CaseAndWholeWords)
{
    // A whole word needs a separator or the line's edge on both sides. '_' is no separator and '$'
    // is one, so "_Find" fails where "$Find" holds. In "xFind Find" the first match is rejected
    // and the search must go on to the second.
    struct Case {
        const char* line;
        bool match_case, whole_word, holds;
    } cases[] = {
        {"call find here", false, false, true}, {"FIND", false, false, true},
        {"x fInD y", false, false, true},       {"find", true, false, false},
        {"Finder", false, true, false},         {"Find(x)", false, true, true},
        {"look: Find", false, true, true},  // a match that ends the line
        {"Find", false, false, true},           {"_Find", false, true, false},
        {"$Find", false, true, true},           {"Fin", false, false, false},
        {"xFind Find", false, true, true},  // a later start is tried
    };
    for (const Case& c : cases)
        EXPECT_EQ(LineHolds(c.line, "Find", c.match_case, c.whole_word), c.holds) << c.line;
    // An empty search text is found in no line, rather than in every one.
    EXPECT_FALSE(LineHolds("anything", "", false, false));
    for (char c : std::string(" \t(){}[]\"'<>,.?/\\;$#@!~+=-\n\r|:*&^%"))
        EXPECT_TRUE(IsWordSeparator(c)) << c;
    // Checked by itself because a std::string made from a literal stops at the first zero
    // character, so the loop above could not contain it.
    EXPECT_TRUE(IsWordSeparator('\0'));
    for (char c : std::string("aZ09_`"))
        EXPECT_FALSE(IsWordSeparator(c)) << c;
}

// The store's path does not exist and is never loaded or saved here, so the history lives in
// memory only and each test starts with an empty one.
class FindHistory : public ::testing::Test {
protected:
    CSettingsStore store{"/nonexistent/settings.ini"};
    // Writes entries numbered from 1, the newest first: Find1 holds "t1", Find2 holds "t2" and so
    // on.
    void Fill(int n)
    {
        for (int i = 1; i <= n; ++i)
            store.SetString("Settings\\Find", Format("Find%d", i), Format("t%d", i));
    }
    std::vector<std::string> Read() { return ReadHistory(store, "Settings\\Find", "Find%d"); }
};

TEST_F(FindHistory, TheFirstEntryAgainChangesNothing)
{
    Fill(5);
    UpdateHistory(store, "Settings\\Find", "Find%d", "t1");
    EXPECT_EQ(Read(), (std::vector<std::string>{"t1", "t2", "t3", "t4", "t5"}));
}

// Only the entries ahead of the chosen one move down: t1 to t4 take places 2 to 5, and t6 keeps
// place 6.
TEST_F(FindHistory, AnEntryMovesToTheTop)
{
    Fill(6);
    UpdateHistory(store, "Settings\\Find", "Find%d", "t5");
    EXPECT_EQ(Read(), (std::vector<std::string>{"t5", "t1", "t2", "t3", "t4", "t6"}));
}

// The history is limited to ten. The new text takes the first place, t1 to t9 move down by one,
// and t10 is lost.
TEST_F(FindHistory, ANewTextPushesTheTenthOut)
{
    Fill(10);
    UpdateHistory(store, "Settings\\Find", "Find%d", "new");
    std::vector<std::string> h = Read();
    ASSERT_EQ(h.size(), 10u);
    EXPECT_EQ(h.front(), "new");
    EXPECT_EQ(h.back(), "t9");
    CSettingsStore empty{"/nonexistent/other.ini"};
    UpdateHistory(empty, "Settings\\FindInFiles", "Folder%d", "/src");
    EXPECT_EQ(ReadHistory(empty, "Settings\\FindInFiles", "Folder%d"), std::vector<std::string>{"/src"});
}

// The find pane as the worker sees it: every message kept in order.
struct Recorder : IPostTarget {
    // Guards the list while the worker adds to it. Texts() and Hits() read without it, so they may
    // be called only once Wait() has returned.
    std::mutex lock;
    std::vector<CPostedMessage> messages;
    // Runs on the worker's thread, before the message is stored and without the lock held, so it
    // may block or call back into the worker.
    std::function<void(const CPostedMessage&)> on_post;
    bool idle_priority = true;
    void Post(CPostedMessage m) override
    {
        // The worker runs at the lowest priority there is.
        int policy = sched_getscheduler(0);
        // Either the idle policy or the nice value 19 will do. The thread's own id is asked for,
        // because on Linux a nice value belongs to a thread and not to the whole process.
        if (policy != SCHED_IDLE && getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())) != 19)
            idle_priority = false;
        if (on_post)
            on_post(m);
        std::lock_guard<std::mutex> hold(lock);
        messages.push_back(std::move(m));
    }
    std::vector<std::string> Texts()
    {
        std::vector<std::string> out;
        for (const CPostedMessage& m : messages)
            if (m.number == kMsgFindText)
                out.push_back(m.text);
        return out;
    }
    // Each hit is written as file:line:text, the form in which grep -n prints it, so the two sets
    // can be compared directly. A set is used because the order in which the files are visited
    // does not matter.
    std::set<std::string> Hits()
    {
        std::set<std::string> out;
        for (const CPostedMessage& m : messages)
            if (m.number == kMsgFindTag)
                out.insert(m.file + ":" + std::to_string(m.value) + ":" + m.text);
        return out;
    }
};

class FindSearch : public ::testing::Test {
protected:
    std::string root;
    CFindInFilesWorker worker;

    // The folder is named after the running test and emptied first, so neither another test nor an
    // earlier run can add hits. The pause is set to zero to keep the tests quick; the comparison
    // with grep sets it again.
    void SetUp() override
    {
        const char* base = std::getenv("TEST_TMPDIR");
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        fs::path p = fs::path(base ? base : "/tmp") / (std::string("find.") + info->name());
        fs::remove_all(p);
        fs::create_directories(p);
        root = p.string();
        worker.entry_pause_ms = 0;
    }

    // The stream is a temporary that closes at the end of its statement, so the text is on disk
    // before a search starts. Binary mode keeps the line ends exactly as given.
    void Write(const std::string& rel, const std::string& text)
    {
        fs::path p = fs::path(root) / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }

    // A tree of the cases that matter: hits of every case, whole and part
    // words, one ending its line (and its file, without a line end), a
    // line far longer than any buffer, files of several kinds, folders
    // two deep, a link to a file and a link back up the tree.
    void MakeTree()
    {
        std::string long_line(1200, 'x');
        Write("a.uc",
              "alu[sum, sum, +, k]\nALU here\nxalu\nalu_x\n\nend with alu\n" + long_line + " alu\nalu\n");
        Write("b.h", "#define ALU 1\n; no hit\nalu(\n");
        Write("c.ind", "alu in a script\n");
        Write("notes.txt", "Alu in the notes\n");
        Write("UPPER.UC", "alu\n");
        Write("sub/d.uc", "  alu[x]\nnone\nlast alu");
        Write("sub/deeper/e.uc", "alu\nalu_alu alu$\n");
        Write("sub/deeper/f.c", "int alu;\n");
        fs::create_symlink(fs::path(root) / "a.uc", fs::path(root) / "sub" / "link.uc");
        fs::create_directory_symlink(root, fs::path(root) / "sub" / "loop");
    }

    // grep over the same tree: -R follows the links as the worker does and
    // skips the loop; fixed strings, binary files as text, C locale.
    std::set<std::string> Grep(const CFindSettings& s, const std::vector<std::string>& includes)
    {
        std::string cmd = "LC_ALL=C grep -RnaF";
        if (!s.match_case)
            cmd += " -i";
        if (s.whole_word)
            cmd += " -w";
        // The quotes keep the shell from expanding the stars itself, so that the patterns reach
        // grep unchanged.
        for (const std::string& inc : includes)
            cmd += " --include='" + inc + "'";
        cmd += " -e '" + s.find_what + "' '" + root + "' 2>/dev/null";
        std::set<std::string> out;
        FILE* p = popen(cmd.c_str(), "r");
        // A grep that could not be started gives an empty set, which the caller's check for a
        // non-empty expectation turns into a failure.
        if (!p)
            return out;
        char* line = nullptr;
        size_t cap = 0;
        ssize_t n;
        // getline enlarges the buffer as needed and reuses it for each line, so the long line
        // arrives whole and one free after the loop is enough.
        while ((n = getline(&line, &cap, p)) > 0) {
            std::string l(line, static_cast<size_t>(n));
            if (!l.empty() && l.back() == '\n')
                l.pop_back();
            // Drops hits from lower folders when only the top one is searched. The search for a
            // slash begins just behind the one that follows the root, and only a slash before the
            // first colon is part of the path: root/sub/d.uc:1:... is dropped, while a slash in
            // the text of root/b.h:1:... does no harm. The root itself must hold no colon.
            if (!s.subfolders && l.find('/', root.size() + 1) < l.find(':'))
                continue;
            out.insert(l);
        }
        std::free(line);
        pclose(p);
        return out;
    }

    // Waits for the end before returning, because the worker posts to the recorder by pointer and
    // the recorder belongs to the caller.
    void Run(const CFindSettings& s, Recorder& r)
    {
        EXPECT_TRUE(worker.Start(s, &r));
        worker.Wait();
        EXPECT_FALSE(worker.IsBusy());
    }
};

TEST_F(FindSearch, FindsWhatGrepFinds)
{
    if (std::system("grep --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no grep";
    MakeTree();
    worker.entry_pause_ms = 4;  // as the program runs it
    // The worker's patterns ignore case while grep's do not, so the list for grep names both
    // spellings wherever the tree has a file in capitals.
    struct Case {
        const char* types;
        std::vector<std::string> includes;  // grep compares names with case
        bool match_case, whole_word, subfolders;
    } cases[] = {
        {"*.uc;*.h", {"*.uc", "*.UC", "*.h"}, false, false, true},
        {"*.uc;*.h", {"*.uc", "*.UC", "*.h"}, false, true, true},
        {"*.uc", {"*.uc", "*.UC"}, true, false, true},
        {"*.uc;*.h", {"*.uc", "*.UC", "*.h"}, false, false, false},
        {"*.*", {"*.*"}, false, true, true},
        {"?.uc;*.c", {"?.uc", "?.UC", "*.c"}, false, false, true},
    };
    for (const Case& c : cases) {
        CFindSettings s;
        s.folder = root;
        s.find_what = "alu";
        s.file_types = c.types;
        s.match_case = c.match_case;
        s.whole_word = c.whole_word;
        s.subfolders = c.subfolders;
        Recorder r;
        Run(s, r);
        std::set<std::string> expected = Grep(s, c.includes);
        // Two empty sets would be equal too, so a case in which grep finds nothing would prove
        // nothing.
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(r.Hits(), expected) << c.types << " case " << c.match_case << " word " << c.whole_word;
        std::vector<std::string> texts = r.Texts();
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts.front(), "Searching for 'alu'...");
        // The count is of lines, not of matches: "alu_alu alu$" holds the text three times but is
        // one hit, which is why the size of grep's set is the right number.
        EXPECT_EQ(texts.back(),
                  Format("%d occurrence(s) have been found.     [press F4 to select occurrences]",
                         static_cast<int>(expected.size())));
        EXPECT_TRUE(r.idle_priority);
    }
}

TEST_F(FindSearch, LongLinesAndMatchesAtTheEnd)
{
    // The hit after a 1200-character line is on line 3; the last line has
    // no line end and its text ends there.
    Write("x.uc", std::string(1200, 'y') + "\nnothing\nFind\nlast Find");
    CFindSettings s;
    s.folder = root;
    s.find_what = "Find";
    s.file_types = "*.uc";
    Recorder r;
    Run(s, r);
    EXPECT_EQ(r.Hits(), (std::set<std::string>{root + "/x.uc:3:Find", root + "/x.uc:4:last Find"}));
}

TEST_F(FindSearch, NoHitsSaysSo)
{
    Write("x.uc", "nothing\r\nhere\r\n");
    CFindSettings s;
    // A folder given with a slash at its end is accepted as well.
    s.folder = root + "/";
    s.find_what = "absent";
    s.file_types = "*.uc";
    Recorder r;
    Run(s, r);
    EXPECT_TRUE(r.Hits().empty());
    EXPECT_EQ(r.Texts(),
              (std::vector<std::string>{"Searching for 'absent'...", "Cannot find the string 'absent'."}));
}

TEST_F(FindSearch, CancelEndsTheSearch)
{
    // Forty files of two hits each give 80 in a full search, far more than the single one expected
    // after the cancel.
    for (int i = 0; i < 40; ++i)
        Write(Format("f%02d.uc", i), "hit\nhit\n");
    CFindSettings s;
    s.folder = root;
    s.find_what = "hit";
    s.file_types = "*.uc";
    Recorder r;
    // The first hit cancels, as a second choice of the command does; it
    // waits until the search was seen running, so that a quick search does
    // not end before the checks below.
    std::promise<void> seen;
    std::shared_future<void> seen_running = seen.get_future().share();
    // The future is copied into the function, so the worker waits on its own copy; the rest is
    // captured by reference and lives until the test ends.
    r.on_post = [&, seen_running](const CPostedMessage& m) {
        if (m.number != kMsgFindTag)
            return;
        seen_running.wait();
        worker.Cancel();
    };
    ASSERT_TRUE(worker.Start(s, &r));
    // Certain to hold: the worker can't get past its first hit until the promise is set below. For
    // the same reason no check that leaves the test may stand between the start and set_value, or
    // the worker would wait for ever.
    EXPECT_TRUE(worker.IsBusy());
    CFindSettings other = s;
    other.find_what = "other";
    // A start during a search reports success but changes nothing; the settings checked below are
    // still those of the first search.
    EXPECT_TRUE(worker.Start(other, &r));  // ignored while the search runs
    seen.set_value();
    worker.Wait();
    EXPECT_FALSE(worker.IsBusy());
    // The hit that cancels is itself recorded, since the hook runs before the message is stored.
    // The second line of the same file is not, so a cancel takes effect between lines and not only
    // between files.
    EXPECT_EQ(r.Hits().size(), 1u);
    std::vector<std::string> texts = r.Texts();
    EXPECT_EQ(texts, (std::vector<std::string>{"Searching for 'hit'...", "*** Search canceled."}));
    EXPECT_EQ(worker.GetSettings().find_what, "hit");

    // The next search runs in full.
    r.on_post = nullptr;
    // The worker is idle after Wait(), so the recorder can be changed without its lock. The full
    // 80 hits then show that the earlier cancel does not linger into a new search.
    r.messages.clear();
    ASSERT_TRUE(worker.Start(s, &r));
    worker.Wait();
    EXPECT_EQ(r.Hits().size(), 80u);
}

TEST_F(FindSearch, FailuresAreReportedAndTheSearchGoesOn)
{
    CFindSettings s;
    s.folder = root + "/missing";
    s.find_what = "x";
    s.file_types = "*.uc";
    Recorder r;
    Run(s, r);
    // The opening text, the error and the closing text: a folder that can't be read is reported,
    // yet the search still ends in the ordinary way with its result.
    ASSERT_EQ(r.messages.size(), 3u);
    EXPECT_EQ(r.messages[1].value, kFindReport);
    EXPECT_EQ(r.messages[1].text,
              "System error while trying to traverse files in directory. : No such file or directory");
    EXPECT_EQ(r.messages[2].text, "Cannot find the string 'x'.");

    if (geteuid() == 0)
        return;  // the owner of everything reads every file
    Write("locked.uc", "x\n");
    Write("open.uc", "x\n");
    // Without any permission the file can be listed but not opened. It can still be removed by the
    // next run, as that depends on the folder's rights.
    fs::permissions(root + "/locked.uc", fs::perms::none);
    s.folder = root;
    Recorder r2;
    Run(s, r2);
    EXPECT_EQ(r2.Hits(), std::set<std::string>{root + "/open.uc:1:x"});
    std::vector<std::string> texts = r2.Texts();
    // The message is looked for anywhere in the list, because the order in which a folder yields
    // its files is not fixed.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Error opening file '" + root + "/locked.uc'."),
              texts.end());
}

}  // namespace
