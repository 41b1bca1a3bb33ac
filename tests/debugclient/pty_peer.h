// A pseudo-terminal whose slave the client opens as a link device ("com1",
// "qnvcard00", ...) through the settings file, and whose master the test
// reads and writes as the other end of the line. Frames are built and
// taken apart here with their own small coder.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace testutil {

// Points $XDG_CONFIG_HOME at the test's folder and writes the device map.
inline void map_link_devices(const std::vector<std::pair<std::string, std::string>>& names)
{
    std::string dir = std::getenv("TEST_TMPDIR") ? std::getenv("TEST_TMPDIR") : "/tmp";
    // The 1 replaces an existing value, so the user's own settings are not read.
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    std::filesystem::create_directories(dir + "/qnv7700");
    // Opening truncates the file, so each call replaces the whole map; an empty list leaves just
    // the heading line. The stream closes on return, before a caller can open a device.
    std::ofstream f(dir + "/qnv7700/dbglink.conf");
    f << "# test devices\n";
    for (auto& [name, path] : names)
        f << name << " = " << path << "\n";
}

// Bitwise CRC-16: polynomial 0x1021, start value 0, high bit first, no final inversion. For the
// single byte 0x01 the register starts at 0x0100, seven shifts make it 0x8000, and the eighth
// drops the top bit and leaves 0x1021. Empty input gives 0.
inline uint16_t xmodem(const std::vector<uint8_t>& d)
{
    uint16_t crc = 0;
    for (uint8_t b : d) {
        crc ^= static_cast<uint16_t>(b << 8);
        for (int i = 0; i < 8; ++i)
            crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// The wire bytes of a frame.
inline std::vector<uint8_t> frame(int kind, int dst, int src, const std::vector<uint8_t>& payload,
                                  bool good_crc = true)
{
    // Kind 1, dst 2, src 3 give 0x0609, sent as 09 06. The addresses are cut to seven bits but
    // kind is not, so it must stay within 0 to 3 or it would spill into dst.
    uint16_t header = static_cast<uint16_t>(((src & 0x7F) << 9) | ((dst & 0x7F) << 2) | kind);
    std::vector<uint8_t> content{static_cast<uint8_t>(header), static_cast<uint8_t>(header >> 8)};
    content.insert(content.end(), payload.begin(), payload.end());
    // The CRC covers header and payload before escaping. The XOR with a nonzero constant
    // guarantees a mismatch.
    uint16_t crc = static_cast<uint16_t>(xmodem(content) ^ (good_crc ? 0 : 0x5555));
    content.push_back(static_cast<uint8_t>(crc)), content.push_back(static_cast<uint8_t>(crc >> 8));
    std::vector<uint8_t> wire{1, 2};
    // Byte 1 introduces the marks 1 2 (start) and 1 3 (end), so a 1 in the content is doubled.
    // This runs after the CRC is appended because a CRC byte can be 1 too.
    for (uint8_t b : content) {
        if (b == 1)
            wire.push_back(1);
        wire.push_back(b);
    }
    wire.push_back(1), wire.push_back(3);
    return wire;
}

// A frame as parse hands it out, with header and CRC stripped from the payload. A bad CRC does not
// suppress the frame, so callers must look at crc_ok.
struct Frame {
    int kind, dst, src;
    std::vector<uint8_t> payload;
    bool crc_ok;
};

// Owns both descriptors. Holding the slave open keeps the line up while no device has it open.
// read_bytes and next_frame read the same master, and read_bytes does not look at bytes next_frame
// has already buffered, so mixing them can miss data.
class PtyPeer {
public:
    // cooked: the slave starts with the system's default line settings.
    explicit PtyPeer(bool cooked = false)
    {
        char name[128] = {};
        termios raw{};
        cfmakeraw(&raw);
        if (openpty(&master_, &slave_, name, cooked ? nullptr : &raw, nullptr) == 0)
            path_ = name;
        // Non-blocking, so a full terminal buffer makes write fail and be retried instead of
        // hanging inside the call.
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~PtyPeer()
    {
        if (master_ >= 0)
            close(master_);
        if (slave_ >= 0)
            close(slave_);
    }
    const std::string& path() const { return path_; }
    int master() const { return master_; }
    int slave() const { return slave_; }

    // Returns once the terminal has taken every byte, retrying each millisecond. There is no time
    // limit, so a large block needs someone reading the slave.
    void write_bytes(const std::vector<uint8_t>& b)
    {
        std::size_t done = 0;
        while (done < b.size()) {
            ssize_t w = ::write(master_, b.data() + done, b.size() - done);
            if (w > 0)
                done += static_cast<std::size_t>(w);
            else
                usleep(1000);
        }
    }
    // Raw bytes that arrive within ms.
    std::vector<uint8_t> read_bytes(int ms)
    {
        // Collects for the whole period even after data has come, so unexpected extra bytes show
        // up as well.
        std::vector<uint8_t> out;
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0)
                continue;
            uint8_t buf[4096];
            ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0)
                out.insert(out.end(), buf, buf + n);
        }
        return out;
    }
    // The next whole frame within ms (escapes removed, CRC checked).
    bool next_frame(Frame* f, int ms)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            // Looks in the buffer first, since one earlier read may have brought several frames.
            if (parse(f))
                return true;
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0)
                continue;
            uint8_t buf[4096];
            ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0)
                pending_.insert(pending_.end(), buf, buf + n);
        }
        // Catches a frame completed by the last read before the deadline.
        return parse(f);
    }

private:
    // Takes the first complete frame out of pending_. On false nothing is removed, so the next
    // read can complete a partial frame.
    bool parse(Frame* f)
    {
        // Written as s + 1 < size because size - 1 would wrap round on an empty buffer.
        for (std::size_t s = 0; s + 1 < pending_.size(); ++s) {
            if (pending_[s] != 1 || pending_[s + 1] != 2)
                continue;
            std::vector<uint8_t> c;
            for (std::size_t i = s + 2; i < pending_.size(); ++i) {
                if (pending_[i] != 1) {
                    c.push_back(pending_[i]);
                    continue;
                }
                // A trailing 1 may be half of a doubled byte or of the end mark; the next byte
                // decides.
                if (i + 1 >= pending_.size())
                    return false;
                if (pending_[i + 1] == 1) {
                    c.push_back(1);
                    ++i;
                    continue;
                }
                // Another mark, or fewer than two header and two CRC bytes, ends this attempt, and
                // the search goes on for a later start.
                if (pending_[i + 1] != 3 || c.size() < 4)
                    break;
                // Drops the frame together with any noise before it; c is a separate copy and
                // stays valid.
                pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(i + 2));
                uint16_t h = static_cast<uint16_t>(c[0] | c[1] << 8);
                uint16_t crc = static_cast<uint16_t>(c[c.size() - 2] | c[c.size() - 1] << 8);
                std::vector<uint8_t> body(c.begin(), c.end() - 2);
                // Shifts bind tighter than &, so 0x0609 splits into kind 1, dst 2 and src 3, the
                // reverse of frame().
                f->kind = h & 3, f->dst = h >> 2 & 0x7F, f->src = h >> 9 & 0x7F;
                f->payload.assign(c.begin() + 2, c.end() - 2);
                f->crc_ok = xmodem(body) == crc;
                return true;
            }
        }
        return false;
    }

    int master_ = -1, slave_ = -1;
    std::string path_;
    // Bytes read from the master but not yet taken as a frame; they survive between next_frame
    // calls.
    std::vector<uint8_t> pending_;
};

}  // namespace testutil
