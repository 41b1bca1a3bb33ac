// A client process for the daemon tests: opens a channel through the client
// library, reports the status, and holds the channel until its standard
// input closes.
//   channel_probe NAME ACCESS [--uid N] [--control CODE] [--hold]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/client/qnvcard.h"

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    unsigned access = unsigned(std::strtoul(argv[2], nullptr, 0));
    bool hold = false;
    long uid = -1;
    std::vector<unsigned long> controls;
    for (int i = 3; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--hold")
            hold = true;
        if (a == "--uid" && i + 1 < argc)
            uid = std::strtol(argv[++i], nullptr, 0);
        if (a == "--control" && i + 1 < argc)
            controls.push_back(std::strtoul(argv[++i], nullptr, 0));
    }
    if (uid >= 0 && setuid(uid_t(uid)) != 0) {
        std::perror("setuid");
        return 2;
    }
    qnvcard* h = nullptr;
    uint32_t s = qnvcard_open(argv[1], access, &h);
    std::printf("open %08X\n", s);
    std::fflush(stdout);
    if (s != QNVCARD_STATUS_SUCCESS)
        return 1;
    for (unsigned long code : controls) {
        uint8_t out[QNVCARD_STATUS_BLOCK_SIZE];
        uint32_t done = 0;
        uint32_t c = qnvcard_ioctl(h, uint32_t(code), nullptr, 0, out, sizeof out, &done);
        std::printf("control %08lX %08X\n", code, c);
        std::fflush(stdout);
    }
    if (hold) {
        char buf[64];
        while (read(0, buf, sizeof buf) > 0) {
        }
    }
    qnvcard_close(h);
    std::printf("closed\n");
    return 0;
}
