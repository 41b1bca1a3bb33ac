// Frames of the framed channel link as the debug client receives them from
// a board: the input's bytes arrive on the serial port (a pseudo-terminal)
// that the link reads, with local channel 1 open. The link must take them
// without harm and go on working: a well-formed data frame sent after them
// (behind two frame ends that close whatever they left open) reaches
// channel 1, after any data the input delivered there.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "debugclient/scomm.h"
#include "fuzz/harness.h"
#include "fuzz/link_frames.h"

namespace {

int master = -1;
int channel = -1;
const std::string sentinel = "\xA5-end of input-\x5A";

void send(const uint8_t* p, size_t n)
{
    size_t done = 0;
    while (done < n) {
        ssize_t w = write(master, p + done, n - done);
        if (w > 0) {
            done += size_t(w);
            continue;
        }
        pollfd q{master, POLLOUT, 0};
        if (poll(&q, 1, 10000) <= 0)
            fuzz::fail("the link takes no more bytes");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("framed_link");
    int slave = -1;
    char name[256];
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master, &slave, name, &raw, nullptr) != 0)
        fuzz::fail("no pseudo-terminal");
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    setenv("COM7", name, 1);
    if (dbglink::SComm_OpenPort("com7") != 0)
        fuzz::fail("the link does not open %s", name);
    channel = dbglink::SComm_OpenChannel("com7", 1);
    if (channel < 0)
        fuzz::fail("channel 1 does not open");
    // What the link sends back (status, ready) is read and dropped.
    std::thread([] {
        uint8_t buf[4096];
        for (;;) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 1000) > 0 && read(master, buf, sizeof buf) < 0 && errno != EAGAIN)
                return;
        }
    }).detach();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    send(data, size);
    static const uint8_t close_any[] = {0x01, 0x03, 0x01, 0x03};
    send(close_any, sizeof close_any);
    const std::vector<uint8_t> last = fuzz::wire_frame(0, 1, 2, sentinel);
    send(last.data(), last.size());
    std::string got;
    while (got.size() < sentinel.size() ||
           got.compare(got.size() - sentinel.size(), sentinel.size(), sentinel) != 0) {
        uint8_t b = 0;
        if (dbglink::SComm_Receive(channel, &b, 1, 10) != 1)
            fuzz::fail("a well-formed frame after the input never reached its channel");
        got.push_back(char(b));
        if (got.size() > (1u << 20))
            got.erase(0, got.size() - sentinel.size());
    }
    return 0;
}
