// Flash image files as flashtool writes them into a board's flash: the
// input is the image, sent over the board's channel 2 to a flash agent
// that keeps what it is sent, zero runs as fills (the board is played
// in-process, fuzz/flash_board.h). An image that flashtool writes is in
// the flash byte for byte, and one it refuses is refused with a message.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/flash_board.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("flash_file");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qnvboard::Flash_agent agent(fuzz::flash_geometry());
    fuzz::Flash_board board(agent);
    fuzz::card_link::attach(&board);
    fuzz::write_file("img.bin", data, size);
    std::string said;
    const int status = fuzz::run_flashtool(said);
    fuzz::card_link::attach(nullptr);
    if (status == 0) {
        const std::vector<uint8_t> flash = agent.read_flash(0, 0, uint32_t(size));
        for (size_t i = 0; i < size; ++i)
            if (flash[i] != data[i])
                fuzz::fail("flash byte %zx is %02X, the image's %02X", i, flash[i], data[i]);
    } else if (!fuzz::says_error(said)) {
        fuzz::fail("flashtool failed without saying why:\n%s", said.c_str());
    }
    return 0;
}
