// Link devices of the framed channel link: a serial port (termios) and a
// board driver channel; and the link's small utilities.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace dbglink {

// CRC-16/XMODEM: polynomial 0x1021, initial 0, no reflection, no final XOR.
uint16_t crc16_update(uint16_t crc, uint8_t byte);
uint16_t crc16(const uint8_t* data, std::size_t length);

// Lower-cases in place and returns text; null stays null.
char* lower_case_in_place(char* text);

// The link's own threads live for the process; a thread is started with a
// routine and its argument and stopped by asking it (stop flag) and joining.
struct LinkThread {
    std::thread thread;
    std::atomic<bool> stop{false};
};
std::unique_ptr<LinkThread> link_thread_start(void (*routine)(void*, const std::atomic<bool>*), void* arg);
int link_thread_stop(std::unique_ptr<LinkThread>& t);

// Line settings as the link sees them.
struct DevCtlBlk {
    uint8_t dataBits = 3;  // number of data bits minus 5
    uint8_t parity = 0;    // 0 none, 1 odd, 2 even
    uint8_t twoStopBits = 0;
    uint8_t enable = 0;
    uint32_t baud = 115200;
};

// The path a link device name stands for: "comN" is the tty named by the
// environment variable COMn; "comN" and "qnvcardBC" names are then looked up
// in $XDG_CONFIG_HOME/qnv7700/dbglink.conf ("name = path" lines); an
// unlisted "comN" is /dev/ttyS(N-1). Empty when there is none (a board
// channel then goes to the board driver).
std::string link_device_path(const std::string& name);

class Device {
public:
    // Opens the serial port that the lower-case name stands for.
    explicit Device(const std::string& name);
    virtual ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Bytes moved; 0 when nothing moved. get waits at most about 100 ms.
    virtual int get(uint8_t* buffer, int length);
    virtual int put(const uint8_t* buffer, int length);
    virtual bool isOpen() const { return state_ >= 0; }
    virtual void enable() { enabled_ = true; }
    virtual void disable() { enabled_ = false; }
    virtual uint32_t setBaudRate(uint32_t rate) { return rate; }
    virtual uint32_t getBaudRate() const;
    virtual int setDevCtlBlk(const DevCtlBlk* settings);
    virtual int getDevCtlBlk(DevCtlBlk* settings);

protected:
    Device() = default;
    int state_ = -1;
    std::atomic<bool> enabled_{false};
    int fd_ = -1;
};

// The board driver's channel, as the link needs it: the driver's client
// library supplies one, or a device path listed in the settings file (a
// pseudo-terminal in the tests).
class BoardChannel {
public:
    virtual ~BoardChannel() = default;
    // One message of at most length bytes; 0 after timeout_ms, -1 on failure.
    virtual int read(uint8_t* buffer, int length, int timeout_ms) = 0;
    // The whole message, or 0 after timeout_ms, -1 on failure.
    virtual int write(const uint8_t* buffer, int length, int timeout_ms) = 0;
};
using BoardChannelOpener = std::unique_ptr<BoardChannel> (*)(const std::string& name, std::string* error);
// Replaces how board channels are opened; returns the previous opener.
BoardChannelOpener set_board_channel_opener(BoardChannelOpener opener);

class WinBcxDev : public Device {
public:
    explicit WinBcxDev(const std::string& name);
    ~WinBcxDev() override;
    int get(uint8_t* buffer, int length) override;
    int put(const uint8_t* buffer, int length) override;
    uint32_t setBaudRate(uint32_t rate) override { return rate; }
    uint32_t getBaudRate() const override { return 230401; }
    int setDevCtlBlk(const DevCtlBlk* settings) override;
    int getDevCtlBlk(DevCtlBlk*) override { return 0; }

private:
    std::unique_ptr<BoardChannel> channel_;
    int write_timeout_ms_ = 1000;
};

}  // namespace dbglink
