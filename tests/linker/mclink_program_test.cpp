// The mclink program as a user runs it, on the bundled example.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>

#include "../driver/child_process.h"
#include "../utils/interrupted_run.h"
#include "link_fixture.h"
#include "uof_walker.h"

using namespace link_test;

namespace {

const std::string program = std::string(KIT_BINARY_DIR) + "/linker/mclink";

struct Result {
    int status;
    std::string out;
};

// The status is -1 when the pipe could not be opened or the shell itself was ended by a signal, so
// a test that expects 0 fails in those cases too.
Result run(const std::string& args)
{
    // Standard error joins standard output, so one string holds the listing and the messages;
    // input from /dev/null gives end of file at once instead of waiting on a terminal.
    std::string command = "'" + program + "' " + args + " </dev/null 2>&1";
    FILE* p = popen(command.c_str(), "r");
    Result r{-1, ""};
    if (!p)
        return r;
    char buf[4096];
    size_t n;
    // Reading to the end comes before pclose: closing earlier could cut off a program that is
    // still writing.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

class Mclink_program : public Link_fixture {};

TEST_F(Mclink_program, LinksTheExample)
{
    if (!std::filesystem::exists(program))
        GTEST_SKIP() << "mclink not built";
    std::string list =
        write("hello.list", read_text(std::string(KIT_SOURCE_DIR) + "/examples/linker/hello.list"));
    Result r = run("-g -c -seg -o '" + path("hello.uof") + "' '" + list + "'");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "\nFile: " + list + " , Lines: 59 , Image Name: hello, Errors: 0\n\n");
    auto w = uof_walk::walk(read_bytes(path("hello.uof")));
    ASSERT_TRUE(w.ok) << w.error;
    EXPECT_TRUE(w.has_debug);
    ASSERT_EQ(w.images.size(), 1u);
    const auto& img = w.images[0];
    EXPECT_EQ(w.str(img.name), "hello");
    // With no -u among the arguments bits 0 to 5 are set, 0x3F.
    EXPECT_EQ(img.engines, 0x3F);
    EXPECT_EQ(img.flags, 0x01);  // thread 0 is a service thread
    EXPECT_EQ(img.max_rev, 15);
    const auto& pg = img.pages.at(0);
    EXPECT_EQ(pg.low, 34u);
    EXPECT_EQ(pg.words.at(0), 0xF0000C02u);
    EXPECT_EQ(pg.words.at(8), 0xE00C0004u);  // unwritten words keep the fill word
    ASSERT_EQ(pg.exports.size(), 1u);
    EXPECT_EQ(pg.exports[0].address, 1);
    ASSERT_EQ(pg.imports.size(), 1u);
    EXPECT_EQ(w.str(pg.imports[0].name), "__uengine_id");
    EXPECT_EQ(w.debug_images.at(0).lines.size(), 12u);
    EXPECT_TRUE(exists("hello.c"));
    EXPECT_TRUE(exists("hello.h"));
}

TEST_F(Mclink_program, FailureIsReportedInTheExitStatus)
{
    if (!std::filesystem::exists(program))
        GTEST_SKIP() << "mclink not built";
    std::string list = write("bad.list", ".0 1 p\n.3000 1 p\n");
    // The object takes the listing's name when -o is absent, so this old file stands where the
    // failed link would have written and has to be gone afterwards.
    write("bad.uof", "stale");
    Result r = run("'" + list + "'");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find("ERROR: " + list +
                         "(2) Microword definition error; uword address 3000 is outside 0..2047\n"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(exists("bad.uof"));
    // Nothing but the listing is left in the folder: no temporary files.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()),
              1);

    Result usage = run("");
    EXPECT_NE(usage.status, 0);
    EXPECT_NE(usage.out.find("Usage: mclink"), std::string::npos);
}

// Stopped by SIGTERM or SIGINT while the object is open (the listing, a
// FIFO, holds the linker in its reading): the temporary file goes, the old
// object stays, and the signal still ends the linker.
TEST_F(Mclink_program, StoppedBySignalLeavesNoTemporaryFile)
{
    if (!std::filesystem::exists(program))
        GTEST_SKIP() << "mclink not built";
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        // The second round finds the first round's FIFO, and mkfifo fails on a name that exists.
        std::filesystem::remove(path("hello.list"));
        ASSERT_EQ(mkfifo(path("hello.list").c_str(), 0600), 0);
        write("hello.uof", "the old object");
        // Taken once the FIFO and the old object are in place, so that a new name can only be one
        // the linker makes.
        const std::set<std::string> before = interrupted::entries(dir_);
        drvtest::Child c({program, "-o", "hello.uof", "hello.list"}, {}, dir_);
        c.close_input();
        // The write end stays open with nothing written, so the linker gets neither data nor end
        // of file and remains in its read.
        const int fifo = interrupted::fifo_writer(path("hello.list"), 10000);
        ASSERT_GE(fifo, 0);
        EXPECT_TRUE(interrupted::new_entry_appears(dir_, before, 10000)) << "no temporary file seen";
        // Sent only after the temporary file has been looked for; an earlier signal could end the
        // linker before there was anything to remove.
        c.signal(sig);
        // SIGTERM is 15 and SIGINT is 2, so the values are 143 and 130.
        EXPECT_EQ(c.wait_exit(10000), 128 + sig) << c.out();
        ::close(fifo);
        EXPECT_EQ(interrupted::entries(dir_), before);
        EXPECT_EQ(read_text(path("hello.uof")), "the old object");
    }
}

}  // namespace
