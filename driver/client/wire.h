// Frames between the client library and the qnvcardd daemon on the Unix
// socket: a 4-byte little-endian length of what follows, a type byte, then
// the body. One connection is one open channel handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qnvcard_wire {

enum Type : uint8_t {
    // client to daemon
    open = 1,    // access u32, name bytes
    read = 2,    // tag u32, length u32
    write = 3,   // tag u32, data
    ioctl = 4,   // tag u32, code u32, output length u32, input bytes
    cancel = 5,  // tag u32
    // daemon to client
    opened = 0x81,  // status u32
    done = 0x82,    // tag u32, status u32, information u32, data
};

// Bodies larger than this are refused (the connection is dropped).
constexpr uint32_t max_body = 16u * 1024u * 1024u + 64u;
constexpr size_t header_size = 5;

inline void put_u32(std::vector<uint8_t>& v, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(x >> (8 * i)));
}

inline uint32_t get_u32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Starts a frame of the given type; finish() fills in the length.
inline std::vector<uint8_t> begin(Type t)
{
    std::vector<uint8_t> v(header_size, 0);
    v[4] = t;
    return v;
}

inline void finish(std::vector<uint8_t>& v)
{
    uint32_t n = uint32_t(v.size() - 4);
    for (int i = 0; i < 4; ++i)
        v[i] = uint8_t(n >> (8 * i));
}

// A frame as read: its type and body.
struct Frame {
    uint8_t type = 0;
    std::vector<uint8_t> body;

    bool has(size_t n) const { return body.size() >= n; }
    uint32_t word(size_t i) const { return get_u32(body.data() + 4 * i); }
};

// Splits complete frames off the front of buf. Returns false when a frame
// announces an impossible length (the peer is not speaking this protocol).
inline bool take_frames(std::vector<uint8_t>& buf, std::vector<Frame>& out)
{
    size_t at = 0;
    while (buf.size() - at >= 4) {
        uint32_t n = get_u32(buf.data() + at);
        if (n < 1 || n > max_body)
            return false;
        if (buf.size() - at - 4 < n)
            break;
        Frame f;
        f.type = buf[at + 4];
        f.body.assign(buf.begin() + long(at) + 5, buf.begin() + long(at) + 4 + n);
        out.push_back(std::move(f));
        at += 4 + n;
    }
    buf.erase(buf.begin(), buf.begin() + long(at));
    return true;
}

// The socket path the library and the daemon agree on.
std::string default_socket_path();

}  // namespace qnvcard_wire
