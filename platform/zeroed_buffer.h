// A large buffer of zeros that costs only where it is used: calloc takes
// fresh pages, which are zero already, so the pages a program never
// touches are never made (an image buffer of megabytes for a file of a
// few kilobytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace platform {

class Zeroed_buffer {
public:
    // False (and empty) when there is no room.
    bool make(size_t size)
    {
        p_.reset(static_cast<uint8_t*>(std::calloc(size ? size : 1, 1)));
        size_ = p_ ? size : 0;
        return p_ != nullptr;
    }
    void clear()
    {
        p_.reset();
        size_ = 0;
    }
    bool empty() const { return !p_; }
    size_t size() const { return size_; }
    uint8_t* data() { return p_.get(); }
    const uint8_t* data() const { return p_.get(); }
    uint8_t& operator[](size_t i) { return p_.get()[i]; }
    uint8_t operator[](size_t i) const { return p_.get()[i]; }

private:
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, Free> p_;
    size_t size_ = 0;
};

}  // namespace platform
