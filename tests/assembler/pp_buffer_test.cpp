// The preprocessor's growable buffers: appending grows them geometrically,
// so output of any size costs linear time.
#include <gtest/gtest.h>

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

}  // namespace
