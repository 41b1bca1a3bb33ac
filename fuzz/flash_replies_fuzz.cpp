// The flash agent's replies as flashtool reads them: flashtool writes one
// image (64 KiB with a run of zeros that goes as a fill) to a board whose
// answers the input changes, message by message (fuzz/flash_board.h): a
// line of its own in place of the agent's, a remark line first, no answer,
// a reset of the board.
//
// flashtool must never write the flash after a transfer the board did not
// confirm (a DATA not answered "ok", data whose CRC the board did not give
// back, an inflate not answered "okin", a fill not answered "okfi"), nor
// report success then; it ends with a message whenever it fails; and
// against a board that answers everything as the agent does it writes the
// image, byte for byte.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/flash_board.h"

namespace {

std::vector<uint8_t> image;

// The board, watching the exchange as flashtool sees it.
class Board : public fuzz::Flash_board {
public:
    using Flash_board::Flash_board;
    bool unconfirmed = false;

    void watch(const uint8_t* p, size_t n, const std::vector<std::string>& lines, Act act) override
    {
        if (n == 21 && std::memcmp(p, "WRIT", 4) == 0 && data_left_ == 0 && unconfirmed)
            fuzz::fail("flashtool wrote the flash after a transfer the board did not confirm");
        // A reset loses whatever was under way (flashtool's next read or
        // write fails).
        if (act == reset)
            unconfirmed = true;
        if (data_left_ > 0) {
            const size_t k = size_t(std::min<uint64_t>(n, data_left_));
            data_.insert(data_.end(), p, p + k);
            data_left_ -= k;
            return;
        }
        const std::string m(reinterpret_cast<const char*>(p), n);
        std::string answer;
        for (const std::string& l : lines)
            if (!l.empty() && l[0] != '*') {
                answer = l;
                break;
            }
        if (n == 13 && m.compare(0, 4, "DATA") == 0) {
            data_left_ = le32(p + 8);
            data_.clear();
            after_data_ = true;
            confirm(answer.compare(0, 2, "ok") == 0);
        } else if (m == "\n" && after_data_) {
            after_data_ = false;
            const uint32_t crc = uint32_t(crc32(0L, data_.data(), uInt(data_.size())));
            confirm(answer.compare(0, 4, "okda") == 0 &&
                    uint32_t(std::strtoul(answer.c_str() + 4, nullptr, 16)) == crc);
        } else if (n == 17 && m.compare(0, 4, "INFL") == 0) {
            confirm(answer.compare(0, 4, "okin") == 0);
        } else if (n == 17 && m.compare(0, 4, "FILL") == 0) {
            confirm(answer.compare(0, 4, "okfi") == 0);
        }
    }

private:
    static uint32_t le32(const uint8_t* p)
    {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    void confirm(bool ok)
    {
        if (!ok)
            unconfirmed = true;
    }

    uint64_t data_left_ = 0;
    bool after_data_ = false;
    std::vector<uint8_t> data_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("flash_replies");
    image.resize(0x10000);
    uint32_t x = 12345;
    for (size_t i = 0; i < image.size(); ++i) {
        x = x * 1103515245u + 12345u;
        image[i] = i >= 0x4000 && i < 0x6000 ? 0 : uint8_t(x >> 16);
    }
    fuzz::write_file("img.bin", image.data(), image.size());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qnvboard::Flash_agent agent(fuzz::flash_geometry());
    Board board(agent);
    board.set_script(data, size);
    fuzz::card_link::attach(&board);
    std::string said;
    const int status = fuzz::run_flashtool(said);
    fuzz::card_link::attach(nullptr);
    if (status != 0 && !fuzz::says_error(said))
        fuzz::fail("flashtool failed without saying why:\n%s", said.c_str());
    if (status == 0 && board.unconfirmed)
        fuzz::fail("flashtool reported success after a transfer the board did not confirm:\n%s",
                   said.c_str());
    if (!board.altered()) {
        if (status != 0)
            fuzz::fail("flashtool failed against a board that answered as its agent does:\n%s", said.c_str());
        const std::vector<uint8_t> flash = agent.read_flash(0, 0, uint32_t(image.size()));
        if (flash != image)
            fuzz::fail("the flash does not hold the image flashtool wrote");
    }
    return 0;
}
