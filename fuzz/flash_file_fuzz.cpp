// Flash image files as flashtool writes them into a board's flash: the
// input is the image, sent over the board driver's channel 2 (a daemon
// in-process over a card model) to a flash agent that keeps what it is
// sent, zero runs as fills. An image that flashtool writes is in the flash
// byte for byte.
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "driver/board/flash_agent.h"
#include "driver/card_model.h"
#include "driver/driver.h"
#include "driver/event_log.h"
#include "driver/server.h"
#include "driver/settings.h"
#include "fuzz/harness.h"
#include "utils/flashtool.h"

namespace {

constexpr uint8_t bottom_16 = 0x52;  // a 16-bit part, boot block at the bottom
constexpr uint32_t bank_size = 0x200000;

class No_log : public qnvdrv::Event_log {
public:
    void write(const qnvdrv::Log_entry&) override {}
};

// Channel 2's program: the flash agent of the input being run.
class Agent_of_the_input : public qnvdrv::Channel_program {
public:
    std::atomic<qnvboard::Flash_agent*> agent{nullptr};
    void on_message(qnvdrv::Chip_channel& ch, const std::vector<uint8_t>& m) override
    {
        if (qnvboard::Flash_agent* a = agent.load())
            a->feed(m.data(), m.size(), [&ch](const std::string& s) { ch.send(s); });
    }
};

struct Daemon {
    qnvdrv::Model_machine machine{1};
    qnvdrv::Settings settings{""};
    No_log log;
    std::shared_ptr<Agent_of_the_input> program = std::make_shared<Agent_of_the_input>();
    std::unique_ptr<qnvdrv::Driver> driver;
    std::unique_ptr<qnvdrv::Server> server;
};
Daemon* daemon_ = nullptr;
utils::Flash_env env;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("flash_file");
    daemon_ = new Daemon;
    daemon_->machine.add_card(0, 1).set_program(2, daemon_->program);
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
    const std::string path = std::string(here) + "/qnvcard.sock";
    daemon_->server = std::make_unique<qnvdrv::Server>(*daemon_->driver, path);
    std::string error;
    if (!daemon_->server->start(error))
        fuzz::fail("the daemon did not start: %s", error.c_str());
    std::thread([] { daemon_->server->run(); }).detach();
    setenv("QNVCARD_SOCKET", path.c_str(), 1);
    if (std::getenv("KIT_FUZZ_VERBOSE"))
        env.out = stdout, env.err = stderr;
    else
        env.out = env.err = std::fopen("/dev/null", "w");
    env.in_fd = -1;
    env.reply_timeout_ms = 5000;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qnvboard::Flash_geometry g;
    g.codes = {bottom_16, 0, 0, 0};
    g.bank_size = bank_size;
    auto agent = std::make_unique<qnvboard::Flash_agent>(g);
    daemon_->program->agent = agent.get();
    fuzz::write_file("img.bin", data, size);
    std::vector<std::string> args = {"flashtool", "-H", "-n", "-d", "-f", "img.bin", "-e", "10000"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int status = utils::flashtool_main(int(args.size()), argv.data(), env);
    daemon_->program->agent = nullptr;
    if (status == 0) {
        const std::vector<uint8_t> flash = agent->read_flash(0, 0, bank_size);
        for (size_t i = 0; i < size; ++i)
            if (flash[i] != data[i])
                fuzz::fail("flash byte %zx is %02X, the image's %02X", i, flash[i], data[i]);
    }
    return 0;
}
