#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "platform/paths.h"
#include "platform/sync.h"
#include "platform/textio.h"

using namespace platform;

TEST(Semaphore, EnforcesMaximumAndTimesOut) {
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

TEST(Semaphore, WakesWaiterOnRelease) {
    Semaphore s(0, 1);
    std::thread t([&] { s.release(); });
    EXPECT_TRUE(s.wait(5000));
    t.join();
}

TEST(Paths, SearchPathAcceptsBothSeparatorsAndBackslashes) {
    auto v = split_search_path("a;b:c\\d;;");
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0], "a");
    EXPECT_EQ(v[1], "b");
    EXPECT_EQ(v[2], "c/d");
    EXPECT_EQ(join_path("x/", "y"), "x/y");
    EXPECT_EQ(join_path("x", "y"), "x/y");
    EXPECT_EQ(program_dir().back(), '/');
}

TEST(TextIo, StripsCrAndReadsLongLines) {
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    std::string big(10000, 'x');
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
