// The preprocessor's growable buffers: appending grows them geometrically,
// so output of any size costs linear time.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "assembler/preprocessor/pp_buffer.h"

namespace {

template <class Buffer>
int growths_to(size_t size)
{
    Buffer buffer(nullptr);
    int growths = 0;
    size_t capacity = buffer.capacity();
    const std::string piece = "0123456";
    while (buffer.size() < size) {
        buffer.append(piece);
        if (buffer.capacity() != capacity) {
            ++growths;
            capacity = buffer.capacity();
        }
    }
    EXPECT_GE(capacity, size);
    return growths;
}

TEST(Buffers, GrowGeometrically)
{
    // 2 MB from a first allocation of 10240 bytes: eight doublings.
    EXPECT_LE(growths_to<ucp_Buffer>(2u << 20), 10);
    EXPECT_LE(growths_to<ucp_SmallBuffer>(2u << 20), 10);
}

TEST(Buffers, AGrowthMakesRoomForALargeAppend)
{
    ucp_SmallBuffer buffer(nullptr);
    std::string big(100000, 'x');
    buffer.append("a");
    buffer.append(big);
    EXPECT_EQ(buffer.size(), big.size() + 1);
    EXPECT_EQ(std::string(buffer.text()), "a" + big);
}

// A file is read as text: CR LF becomes LF wherever it stands, a CR on its
// own stays unless it ends the file, and a final line end is added.
TEST(Buffers, LoadReadsLineEndsOfEitherSystem)
{
    const std::string long_start(5000, 'a');
    const struct {
        std::string file;
        std::string text;
    } cases[] = {
        {"", ""},
        {"x", "x\n"},
        {"a\nb\n", "a\nb\n"},
        {"a\r\nb\r\n", "a\nb\n"},
        {"\r\n", "\n"},
        {"a\rb\n", "a\rb\n"},
        {"a\r", "a\n"},
        {"a\r\r\n", "a\r\n"},
        {"a\nb\r\nc", "a\nb\nc\n"},
        {long_start + "\r\n" + long_start + "\r", long_start + "\n" + long_start + "\n"},
    };
    for (const auto& c : cases) {
        for (bool sized : {true, false}) {
            FILE* f = std::tmpfile();
            ASSERT_NE(f, nullptr);
            std::fwrite(c.file.data(), 1, c.file.size(), f);
            std::rewind(f);
            ucp_Buffer buffer(nullptr);
            ASSERT_TRUE(buffer.load(f, sized ? static_cast<long>(c.file.size()) : -1));
            std::fclose(f);
            EXPECT_EQ(std::string(buffer.text(), buffer.size()), c.text)
                << "file \"" << c.file.substr(0, 20) << "\" sized " << sized;
        }
    }
}

}  // namespace
