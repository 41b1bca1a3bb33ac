/*
 * Exercises the platform layer's semaphore, path helpers, line reader, file-kind check and stack
 * measurement on the real system, with threads, temporary files, pipes and device nodes. The cases
 * share no state and can run in any order. The stack case leans on two helpers defined just above
 * it: one recurses to use up stack, the other reports from inside a thread whose stack size the
 * test chose.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/paths.h"
#include "platform/stack.h"
#include "platform/sync.h"
#include "platform/textio.h"

using namespace platform;

TEST(Semaphore, EnforcesMaximumAndTimesOut)
{
    // Starts at 1 with a maximum of 2: the first release makes it 2 and hands back the count
    // before it, 1. The refused release leaves 2, so exactly two waits succeed.
    Semaphore s(1, 2);
    long prev = -1;
    EXPECT_TRUE(s.release(1, &prev));
    EXPECT_EQ(prev, 1);
    EXPECT_FALSE(s.release(1));  // would pass the maximum
    EXPECT_EQ(s.count(), 2);
    EXPECT_TRUE(s.wait(0));
    EXPECT_TRUE(s.wait(0));
    EXPECT_FALSE(s.wait(0));
    EXPECT_FALSE(s.wait(20));
}

TEST(Semaphore, WakesWaiterOnRelease)
{
    Semaphore s(0, 1);
    // The release may come before or after the wait begins; the count keeps it, so both orders
    // pass. The long timeout matters just when the wake-up fails.
    std::thread t([&] { s.release(); });
    EXPECT_TRUE(s.wait(5000));
    t.join();
}

TEST(Paths, SearchPathAcceptsBothSeparatorsAndBackslashes)
{
    // The empty entries that ";;" makes are dropped, which leaves three.
    auto v = split_search_path("a;b:c\\d;;");
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0], "a");
    EXPECT_EQ(v[1], "b");
    EXPECT_EQ(v[2], "c/d");
    EXPECT_EQ(join_path("x/", "y"), "x/y");
    EXPECT_EQ(join_path("x", "y"), "x/y");
    EXPECT_EQ(program_dir().back(), '/');
}

TEST(TextIo, StripsCrAndReadsLongLines)
{
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    std::string big(10000, 'x');
    // The last line ends in a CR with no newline, so end of file has to finish a line too.
    fprintf(f, "one\r\n%s\ntwo\r", big.c_str());
    rewind(f);
    std::string line;
    ASSERT_TRUE(read_line(f, line));
    EXPECT_EQ(line, "one");
    ASSERT_TRUE(read_line(f, line));
    EXPECT_EQ(line.size(), big.size());
    ASSERT_TRUE(read_line(f, line));
    EXPECT_EQ(line, "two");
    EXPECT_FALSE(read_line(f, line));
    fclose(f);
}

TEST(TextIo, BoundedLinesAreReadToTheirEnd)
{
    struct Case {
        std::string text;   // the file
        std::string first;  // the first line read
        bool too_long;
        std::string second;  // the next line
    } cases[] = {
        {"abc\nnext\n", "abc", false, "next"},
        {"abcde\nnext\n", "abcde", false, "next"},    // exactly the bound
        {"abcde\r\nnext\n", "abcde", false, "next"},  // the bound and a CR LF
        {"abcdef\nnext\n", "abcde", true, "next"},    // one character more
        {"abcdef\r\nnext\n", "abcde", true, "next"},
        {std::string(100000, 'z') + "\nnext", "zzzzz", true, "next"},
    };
    for (const Case& c : cases) {
        FILE* f = tmpfile();
        ASSERT_NE(f, nullptr);
        fwrite(c.text.data(), 1, c.text.size(), f);
        rewind(f);
        std::string line;
        // Starts as the opposite of the expected answer, so a read that leaves the flag unset
        // fails.
        bool too_long = !c.too_long;
        ASSERT_TRUE(read_line(f, line, 5, &too_long)) << c.text.substr(0, 20);
        EXPECT_EQ(line, c.first) << c.text.substr(0, 20);
        EXPECT_EQ(too_long, c.too_long) << c.text.substr(0, 20);
        // Shows that the excess was consumed: after "abcdef" cut to "abcde", this read must give
        // "next", not "f".
        ASSERT_TRUE(read_line(f, line, 5, &too_long));
        EXPECT_EQ(line, c.second);
        EXPECT_FALSE(too_long);
        EXPECT_FALSE(read_line(f, line, 5, &too_long));
        fclose(f);
    }
}

TEST(TextIo, FilesAndPipesAreNotFoldersOrDevices)
{
    FILE* regular = tmpfile();
    EXPECT_TRUE(is_file_or_pipe(regular));
    fclose(regular);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    FILE* p = fdopen(fds[0], "r");
    EXPECT_TRUE(is_file_or_pipe(p));
    // Closes fds[0] as well, which the stream took over; the write end is left to close by hand.
    fclose(p);
    close(fds[1]);
    for (const char* name : {"/dev/null", "/tmp", "/"}) {
        FILE* f = fopen(name, "r");
        ASSERT_NE(f, nullptr) << name;
        EXPECT_FALSE(is_file_or_pipe(f)) << name;
        fclose(f);
    }
}

namespace {

size_t left_at_depth(int depth)
{
    // Volatile, and read after the recursive call, so each level keeps a frame of at least 1 KiB;
    // depth 100 uses over 100 KiB.
    volatile char pad[1024];
    pad[0] = 0;
    size_t r = depth == 0 ? stack_left() : left_at_depth(depth - 1);
    return r + pad[0];
}

void* stack_of_small_thread(void* out)
{
    *static_cast<size_t*>(out) = stack_left();
    return nullptr;
}

}  // namespace

TEST(Stack, LeftShrinksWithDepthAndKnowsTheThreadsSize)
{
    const size_t top = stack_left();
    EXPECT_GT(top, 1024u * 1024u);  // the main thread's stack is megabytes
    EXPECT_LT(left_at_depth(100), top);
    EXPECT_FALSE(stack_low(64 * 1024));
    EXPECT_TRUE(stack_low(top + 1024 * 1024));

    // A thread given 256 KiB knows it has less than that.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    size_t left = 0;
    pthread_t t;
    ASSERT_EQ(pthread_create(&t, &attr, stack_of_small_thread, &left), 0);
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_LT(left, 256u * 1024u);
    // Together the two bounds show that the thread's own stack was measured, not the main
    // thread's.
    EXPECT_GT(left, 128u * 1024u);
}
