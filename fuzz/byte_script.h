// An input taken a byte at a time (past its end, zeros) by the harnesses
// whose input is a script of actions and answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz {

class Byte_script {
public:
    Byte_script() = default;
    Byte_script(const uint8_t* data, size_t size) { start(data, size); }
    void start(const uint8_t* data, size_t size) { data_ = data, left_ = size; }
    bool empty() const { return left_ == 0; }
    uint8_t byte()
    {
        if (!left_)
            return 0;
        --left_;
        return *data_++;
    }
    uint32_t u16() { return byte() | uint32_t(byte()) << 8; }
    uint32_t u32() { return u16() | u16() << 16; }
    std::vector<uint8_t> bytes(size_t n)
    {
        n = n < left_ ? n : left_;
        std::vector<uint8_t> v(data_, data_ + n);
        data_ += n, left_ -= n;
        return v;
    }

private:
    const uint8_t* data_ = nullptr;
    size_t left_ = 0;
};

}  // namespace fuzz
