// The board driver daemon's channel messages as a local process can send
// them on its socket: one connection per input carrying the input's bytes
// (open, read, write, control and cancel frames, well formed or not), then
// closed. The daemon runs in-process over a card model with an echo
// program on every channel, and must go on serving: the connection is
// dropped and a new client can open a channel afterwards.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "driver/card_model.h"
#include "driver/client/qnvcard.h"
#include "driver/driver.h"
#include "driver/event_log.h"
#include "driver/server.h"
#include "driver/settings.h"
#include "fuzz/harness.h"

namespace {

class No_log : public qnvdrv::Event_log {
public:
    void write(const qnvdrv::Log_entry&) override {}
};

struct Daemon {
    qnvdrv::Model_machine machine{1};
    qnvdrv::Settings settings{""};
    No_log log;
    std::unique_ptr<qnvdrv::Driver> driver;
    std::unique_ptr<qnvdrv::Server> server;
    std::thread thread;
    std::string path;
};
Daemon* daemon_ = nullptr;

int connect_daemon()
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", daemon_->path.c_str());
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        fuzz::fail("the daemon takes no connection");
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("driver_channel");
    daemon_ = new Daemon;
    for (uint32_t slot = 1; slot <= 2; ++slot) {
        qnvdrv::Card_model& card = daemon_->machine.add_card(0, slot);
        for (int c = 0; c < 4; ++c)
            card.set_program(c, std::make_shared<qnvdrv::Echo_program>());
    }
    qnvdrv::Driver_options o;
    o.hal = &daemon_->machine;
    o.settings = &daemon_->settings;
    o.log = &daemon_->log;
    o.owner_uid = getuid();
    uint32_t status = 0;
    daemon_->driver = qnvdrv::Driver::load(o, &status);
    if (!daemon_->driver)
        fuzz::fail("the driver did not start: 0x%08X", status);
    char here[4096];
    if (!getcwd(here, sizeof here))
        fuzz::fail("no working folder");
    daemon_->path = std::string(here) + "/qnvcard.sock";
    daemon_->server = std::make_unique<qnvdrv::Server>(*daemon_->driver, daemon_->path);
    std::string error;
    if (!daemon_->server->start(error))
        fuzz::fail("the daemon did not start: %s", error.c_str());
    daemon_->thread = std::thread([] { daemon_->server->run(); });
    setenv("QNVCARD_SOCKET", daemon_->path.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int fd = connect_daemon();
    // libFuzzer's time-out timer interrupts these calls now and then: an
    // interrupted call is made again, it is no answer of the daemon's.
    size_t done = 0;
    while (done < size) {
        ssize_t n = send(fd, data + done, size - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;  // the daemon dropped the connection
        done += size_t(n);
    }
    shutdown(fd, SHUT_WR);
    // The daemon has taken everything once it closes its end. The wait is
    // long: the fuzzing run keeps every processor busy with sanitized
    // harnesses.
    uint8_t buf[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, 60000);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            fuzz::fail("the daemon keeps a connection whose client has closed");
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
    }
    close(fd);
    if (fuzz::sampled(data, size, 16)) {
        qnvcard* h = nullptr;
        const uint32_t s = qnvcard_open("QNVCARD12", QNVCARD_READ | QNVCARD_WRITE, &h);
        if (s != QNVCARD_STATUS_SUCCESS)
            fuzz::fail("a channel no longer opens after the input: 0x%08X", s);
        qnvcard_close(h);
    }
    return 0;
}
