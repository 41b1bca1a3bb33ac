/*
 * Resets one board chosen by a number from 0 to 9. The driver does the work: cardreset_main opens
 * channel 0 of the board, sends one reset control request, closes the handle and turns the result
 * into a message and an exit status.
 */
#include "utils/cardreset.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/client/qnvcard.h"
#include "platform/help.h"

namespace utils {

namespace {

const char usage_text[] = "Usage: cardreset [device]\n"
                          "       cardreset -h\n"
                          "Reset the specified BCX device.\n"
                          "'device' is a number starting with 0. If it is not specified\n"
                          "then 0 is assumed.\n"
                          "If '-h' is specified, then this help is printed\n";

}  // namespace

int cardreset_main(int argc, char** argv, const Tool_env& env)
{
    int board = 0;
    // Asked for, the usage is an answer: on standard output.
    if (argc > 1 && (std::strncmp(argv[1], "-h", 2) == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::fputs(usage_text, env.out);
        platform::print_manual_pointer(env.out, "cardreset");
        return 0;
    }
    if (argc > 2) {
        std::fprintf(env.err, "Invalid number of arguments.\n");
        std::fputs(usage_text, env.err);
        return 1;
    }
    if (argc == 2)
        board = std::atoi(argv[1]);
    // The limit keeps the channel string at one digit for the board and one for the channel: board
    // 3 gives 30.
    if (board < 0 || board > 9) {
        std::fprintf(env.err, "Device must be between 0 and 9: %d\n", board);
        return 1;
    }
    // No read or write access: the open takes no slot, so it works while
    // other programs use the channel.
    std::string name = channel_device(std::to_string(board) + "0");
    qnvcard* h = nullptr;
    uint32_t s = qnvcard_open(name.c_str(), 0, &h);
    if (s != QNVCARD_STATUS_SUCCESS) {
        int e = qnvcard_errno(s);
        std::fprintf(env.err, "Can't open %s: %d %u %X\n", name.c_str(), e, unsigned(e), unsigned(e));
        return 1;
    }
    // The request carries no data in either direction, hence the null buffers with length 0.
    s = qnvcard_ioctl(h, IOCTL_QNVCARD_RESET, nullptr, 0, nullptr, 0, nullptr);
    // Closed before the result is looked at, so success and failure both release the handle.
    qnvcard_close(h);
    if (s == QNVCARD_STATUS_SUCCESS) {
        std::fprintf(env.out, "DeviceIoControl RESET succeeded\n");
        return 0;
    }
    int e = qnvcard_errno(s);
    std::fprintf(env.out, "DeviceIoControl failed: %d %u %X\n", e, unsigned(e), unsigned(e));
    return 1;
}

}  // namespace utils
