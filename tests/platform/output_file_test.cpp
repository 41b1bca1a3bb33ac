// Outputs written aside and renamed into place: what a failed, dropped or
// interrupted output leaves, and which names count as one file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/output_file.h"
#include "tests/full_disk.h"

namespace fs = std::filesystem;
using platform::Output_file;

namespace {

// Runs Output_file and its helper functions on real files in a folder named after the process. A
// typical test puts an old file in place, opens an output over it, writes, and ends by commit,
// discard, destruction or a signal. It then checks the text under the final name and the number of
// folder entries: two while an output over an existing file is open, one once the temporary file
// is gone. Forked children leave by _exit or a signal, so they never run the parent's teardown or
// the remaining tests.
class Output_file_test : public testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::path(testing::TempDir()) / ("output_file_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& leaf) const { return (dir_ / leaf).string(); }
    static std::string read(const std::string& p)
    {
        // A file that cannot be opened reads as an empty string, so comparing it with expected
        // text still fails.
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void put(const std::string& p, const std::string& text)
    {
        // The unnamed stream closes at the end of this statement, so the text is in the file
        // before the caller goes on.
        std::ofstream(p, std::ios::binary) << text;
    }
    // The folder's entries: a temporary file left behind shows here.
    size_t entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {})); }

    fs::path dir_;
};

TEST_F(Output_file_test, CommitReplacesTheFileWholeAndKeepsItsPermissions)
{
    const std::string p = path("out.list");
    put(p, "old");
    // With the common mask 022 a new file would get 0644, so finding 0640 after the commit shows
    // the mode was taken from the old file.
    chmod(p.c_str(), 0640);
    Output_file f;
    ASSERT_TRUE(f.open(p));
    std::fprintf(f.file(), "new %d\n", 1);
    ASSERT_TRUE(f.write("and more\n"));
    EXPECT_EQ(read(p), "old");  // nothing under the final name before the commit
    EXPECT_EQ(entries(), 2u);
    ASSERT_TRUE(f.commit());
    EXPECT_EQ(read(p), "new 1\nand more\n");
    EXPECT_EQ(entries(), 1u);
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(Output_file_test, NewFileGetsTheUsualPermissions)
{
    // A fixed mask makes the result independent of the environment: 0666 without 022 is 0644. The
    // old mask returns before the first assertion that could leave the test.
    const mode_t old_mask = umask(022);
    // The length is given because the text starts with a zero byte, which would otherwise end it
    // at once.
    EXPECT_TRUE(platform::write_whole_file(path("new.bin"), std::string("\0\1\2", 3)));
    umask(old_mask);
    struct stat st;
    ASSERT_EQ(stat(path("new.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(read(path("new.bin")), std::string("\0\1\2", 3));
}

// A disk that fills half-way: the file size limit stands in for it.
TEST_F(Output_file_test, WriteErrorFailsTheCommitAndLeavesTheOldFile)
{
    const std::string p = path("image.rom");
    put(p, "the old image");
    // The limit holds for the whole process, so it is held by a pointer and lifted before the
    // results are checked and reported.
    auto limit = std::make_unique<full_disk::File_size_limit>(4096);
    ASSERT_TRUE(limit->set());
    // Starts as true so that a failed open, which skips the commit, also fails the test.
    bool committed = true;
    int error = 0;
    {
        Output_file f;
        if (f.open(p)) {
            const std::string block(1000, 'x');
            // 20 blocks of 1000 bytes are 20000, well past the limit of 4096. The results of fputs
            // are ignored, so it is the commit that has to report the failure.
            for (int i = 0; i < 20; ++i)
                std::fputs(block.c_str(), f.file());
            committed = f.commit();
            // Saved at once, because the destructor and lifting the limit may change errno.
            error = errno;
        }
    }
    limit.reset();
    EXPECT_FALSE(committed);
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(read(p), "the old image");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(Output_file_test, DroppedOutputLeavesTheOldFile)
{
    const std::string p = path("save.sav");
    put(p, "saved");
    {
        // The inner scope ends without a commit, so the destructor has to drop the output.
        Output_file f;
        ASSERT_TRUE(f.open(p));
        f.write("half");
    }
    EXPECT_EQ(read(p), "saved");
    Output_file g;
    ASSERT_TRUE(g.open(p));
    g.write("other");
    g.discard();
    // A commit after discard must report failure and leave the old file as it was.
    EXPECT_FALSE(g.commit());
    EXPECT_EQ(read(p), "saved");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(Output_file_test, SymbolicLinkStaysALinkToTheNewFile)
{
    fs::create_directories(dir_ / "real");
    put(path("real/target.c"), "old");
    // A relative link target is resolved from the link's own folder, here dir_.
    fs::create_symlink("real/target.c", dir_ / "link.c");
    ASSERT_TRUE(platform::write_whole_file(path("link.c"), "new"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.c"));
    EXPECT_EQ(read(path("real/target.c")), "new");
    // Counted in the target's folder: no temporary file may remain beside the target either.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "real"), {}), 1);
}

TEST_F(Output_file_test, WhatCannotBeRenamedOverIsWrittenInPlace)
{
    Output_file null_out;
    // Renaming over a device would put an ordinary file in its place.
    ASSERT_TRUE(null_out.open("/dev/null"));
    EXPECT_TRUE(null_out.write("gone"));
    EXPECT_TRUE(null_out.commit());

    if (access("/dev/full", W_OK) == 0) {
        Output_file full;
        ASSERT_TRUE(full.open("/dev/full"));
        // The result is not checked here, since buffered bytes may meet the error only later; the
        // commit must report it.
        full.write(std::string(10000, 'x'));
        EXPECT_FALSE(full.commit());
        EXPECT_EQ(errno, ENOSPC);
    }

    Output_file folder;
    EXPECT_FALSE(folder.open(dir_.string()));
    EXPECT_EQ(errno, EISDIR);
    Output_file nowhere;
    EXPECT_FALSE(nowhere.open(path("no/such/folder/file")));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(entries(), 0u);
}

// A file the user may write in a folder where he may make no file is
// written in place, as a plain write would.
TEST_F(Output_file_test, WritableFileInAFolderClosedToNewFilesIsWrittenInPlace)
{
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char folder[] = "/tmp/output_file_closed_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string p = std::string(folder) + "/open.txt";
    put(p, "old");
    chmod(p.c_str(), 0666);
    // Without write permission on the folder no entry can be made or renamed in it, while the
    // file's 0666 still lets any user write to it.
    chmod(folder, 0555);
    auto write_it = [&] {
        Output_file f;
        return f.open(p) && f.write("new") && f.commit();
    };
    bool written = false;
    if (getuid() == 0) {
        // Root may make files anywhere: the write is made as nobody.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // Giving up root cannot be undone, so a child does it and reports by exit status; the
        // parent keeps the rights it needs for cleaning up.
        if (child == 0)
            _exit(setuid(65534) == 0 && write_it() ? 0 : 1);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        written = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    } else {
        written = write_it();
    }
    EXPECT_TRUE(written);
    EXPECT_EQ(read(p), "new");
    // An ordinary user needs write permission on the folder again before its file can be removed.
    chmod(folder, 0755);
    fs::remove_all(folder);
}

TEST_F(Output_file_test, SameFileComparesTheFileNotTheName)
{
    put(path("a.uc"), "source");
    put(path("b.uc"), "other");
    fs::create_hard_link(dir_ / "a.uc", dir_ / "hard.uc");
    fs::create_symlink("a.uc", dir_ / "soft.uc");
    fs::create_directories(dir_ / "sub");
    struct Case {
        std::string other;
        bool same;
    } cases[] = {
        {path("a.uc"), true},  {path("sub/../a.uc"), true}, {path("hard.uc"), true}, {path("soft.uc"), true},
        {path("b.uc"), false}, {path("missing.uc"), false}, {path("sub"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::same_file(path("a.uc"), c.other), c.same) << c.other;
    const std::vector<std::string> inputs = {path("b.uc"), path("soft.uc")};
    // The result points to the matching input under its own name, soft.uc, not under the output's
    // name.
    const std::string* hit = platform::output_among_inputs(path("a.uc"), inputs);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(*hit, path("soft.uc"));
    // An output that does not exist yet matches no input.
    EXPECT_EQ(platform::output_among_inputs(path("new.uc"), inputs), nullptr);
}

// A program stopped by a signal while an output is open: the temporary file
// goes, the old file stays, and the signal still ends the program.
TEST_F(Output_file_test, SignalRemovesTheTemporaryFileAndStillEndsTheProgram)
{
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        const std::string p = path("listing.list");
        put(p, "old listing");
        // The pipe tells the parent that the temporary file exists; without it the signal could
        // arrive before the open.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            Output_file f;
            if (!f.open(p))
                _exit(3);
            f.write("half of the new listing");
            std::fflush(f.file());
            char c = 1;
            if (::write(ready[1], &c, 1) != 1)
                _exit(4);
            for (;;)
                pause();
        }
        // With the parent's write end closed, a child that exits early makes the read return 0, so
        // the test fails instead of hanging.
        close(ready[1]);
        char c = 0;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        close(ready[0]);
        EXPECT_EQ(entries(), 2u) << "the child's temporary file";
        kill(child, sig);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // True only if the signal itself ended the child; a handler that cleaned up and then
        // called exit would fail here.
        ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << sig << " status " << status;
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_EQ(read(p), "old listing");
        EXPECT_EQ(entries(), 1u) << "signal " << sig;
    }
}

// A child forked without a new program, stopped by a signal, leaves the
// outputs of its parent alone.
TEST_F(Output_file_test, ForkedChildStoppedBySignalLeavesTheParentsOutput)
{
    const std::string p = path("parent.list");
    Output_file f;
    ASSERT_TRUE(f.open(p));
    f.write("the parent's listing");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child has inherited the open output's state, so any cleanup on the signal must tell
        // that another process opened it.
        raise(SIGTERM);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    // parent.list does not exist before the commit, so the single entry is the temporary file.
    EXPECT_EQ(entries(), 1u) << "the parent's temporary file";
    ASSERT_TRUE(f.commit());
    EXPECT_EQ(read(p), "the parent's listing");
}

// A program that handles a signal itself keeps its handler.
TEST_F(Output_file_test, SignalHandledByTheProgramKeepsItsHandler)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct sigaction sa {};
        // Installed before the open, which must not replace it. Exit status 7 means this handler
        // ran, 3 that the open failed, and 5 that the signal had no effect; death by the signal
        // fails the WIFEXITED check.
        sa.sa_handler = [](int) { _exit(7); };
        sigaction(SIGINT, &sa, nullptr);
        Output_file f;
        if (!f.open(path("x")))
            _exit(3);
        raise(SIGINT);
        _exit(5);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

}  // namespace
