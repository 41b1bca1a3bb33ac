/*
 * Moves raw bytes between the debug client and an agent over either a serial port or a board
 * channel, and supplies the checksum, reader-thread and name-lookup helpers for that. A port name
 * is first turned into a device path, which the constructor opens; failure is reported through
 * state_ rather than an exception. On the serial port, get and put return 0 until the device is
 * enabled, normally through setDevCtlBlk. Board devices delegate to a channel object made by a
 * replaceable opener, which picks a path or the board driver. Reads wait at most about 100 ms, so
 * a polling thread can notice its stop flag.
 */
#include "debugclient/link_device.h"

#include "driver/client/qnvcard.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>

namespace dbglink {

// Feeds one byte, high bit first, into a CRC with polynomial 0x1021. Starting from 0, byte 0x01
// gives 0x0100; seven shifts bring it to 0x8000, and the eighth drops that top bit and XORs in the
// polynomial, leaving 0x1021.
uint16_t crc16_update(uint16_t crc, uint8_t byte)
{
    crc = static_cast<uint16_t>(crc ^ (byte << 8));
    for (int i = 0; i < 8; ++i)
        crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    return crc;
}

// The CRC starts at 0, so feeding the same bytes one at a time to crc16_update from 0 gives the
// same result. Null data and zero length both yield 0.
uint16_t crc16(const uint8_t* data, std::size_t length)
{
    uint16_t crc = 0;
    if (!data)
        return 0;
    for (std::size_t i = 0; i < length; ++i)
        crc = crc16_update(crc, data[i]);
    return crc;
}

char* lower_case_in_place(char* text)
{
    if (!text)
        return text;
    for (char* p = text; *p; ++p)
        *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    return text;
}

// The thread keeps a raw pointer to the stop flag inside the LinkThread. Moving the returned
// unique_ptr does not move that heap object, so the pointer holds until link_thread_stop frees it.
// The argument is passed through as is and must outlive the routine.
std::unique_ptr<LinkThread> link_thread_start(void (*routine)(void*, const std::atomic<bool>*), void* arg)
{
    auto t = std::make_unique<LinkThread>();
    LinkThread* raw = t.get();
    t->thread = std::thread([routine, arg, raw] { routine(arg, &raw->stop); });
    return t;
}

// Blocks until the routine returns, so the routine has to poll its flag, and this must not be
// called from the thread itself. The join comes before the reset because the routine still reads
// the flag in the object. An empty pointer is accepted, which makes a second call harmless.
int link_thread_stop(std::unique_ptr<LinkThread>& t)
{
    if (!t)
        return 0;
    t->stop = true;
    if (t->thread.joinable())
        t->thread.join();
    t.reset();
    return 0;
}

// Tries the environment, then the settings file, then the built-in COM numbering; an empty result
// means no path is known. The name must already be lower case, since both the prefix test and the
// key comparison are case-sensitive on its side. For example, com3 looks up COM3, then a com3 key,
// and finally becomes /dev/ttyS2.
std::string link_device_path(const std::string& name)
{
    // As the kit's other tools: "COMn" in the environment names the tty.
    if (name.compare(0, 3, "com") == 0) {
        std::string var = name;
        for (char& c : var)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (const char* tty = std::getenv(var.c_str()); tty && *tty)
            return tty;
    }
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // An empty XDG_CONFIG_HOME counts as unset. With neither variable available the directory
    // stays empty and the settings file is skipped.
    std::string dir = xdg && *xdg ? xdg : home ? std::string(home) + "/.config" : "";
    if (!dir.empty()) {
        std::ifstream f(dir + "/qnv7700/dbglink.conf");
        std::string line;
        while (std::getline(f, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            auto eq = line.find('=');
            if (line.empty() || line[0] == '#' || eq == std::string::npos)
                continue;
            // A string of blanks only is emptied by the first erase; the second then sees npos +
            // 1, which wraps to 0, and erases nothing.
            auto trim = [](std::string s) {
                s.erase(0, s.find_first_not_of(" \t"));
                s.erase(s.find_last_not_of(" \t") + 1);
                return s;
            };
            std::string key = trim(line.substr(0, eq));
            for (char& c : key)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // The first matching key wins, even with an empty value, which then returns an empty
            // path without reaching the COM fallback.
            if (key == name)
                return trim(line.substr(eq + 1));
        }
    }
    // The whole suffix must be a number from 1 to 256, so com1 gives /dev/ttyS0 while com and
    // com3x are refused.
    if (name.size() > 3 && name.compare(0, 3, "com") == 0) {
        char* end = nullptr;
        long n = std::strtol(name.c_str() + 3, &end, 10);
        if (end && !*end && n >= 1 && n <= 256)
            return "/dev/ttyS" + std::to_string(n - 1);
    }
    return "";
}

// ---- Serial port ---------------------------------------------------------------

namespace {

// A rate outside the table selects 115200 instead of failing.
speed_t speed_of(uint32_t baud)
{
    switch (baud) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 230400: return B230400;
    case 460800: return B460800;
    default: return B115200;
    }
}

uint32_t baud_of(speed_t s)
{
    switch (s) {
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B230400: return 230400;
    case B460800: return 460800;
    default: return 115200;
    }
}

}  // namespace

// O_NONBLOCK leaves all waiting to the polls in get and put, and O_NOCTTY keeps the port from
// becoming the process's controlling terminal. Any failure leaves fd_ at -1 and state_ at -1, and
// the other methods check fd_ before using it.
Device::Device(const std::string& name)
{
    std::string path = link_device_path(name);
    fd_ = path.empty() ? -1 : ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        std::printf("Device::Device: Error opening %s, error=%d\n", name.c_str(),
                    path.empty() ? ENOENT : errno);
        std::fflush(stdout);
        state_ = -1;
        return;
    }
    // One user of the port at a time.
    if (ioctl(fd_, TIOCEXCL) != 0 || tcflush(fd_, TCIOFLUSH) != 0) {
        std::printf("Device::Device: Error setting up comm device %s, error=%d\n", name.c_str(), errno);
        std::fflush(stdout);
        ::close(fd_);
        fd_ = -1;
        state_ = -1;
        return;
    }
    state_ = 0;
    // Raise DTR where the device has modem lines (a pseudo-terminal has none).
    int dtr = TIOCM_DTR;
    ioctl(fd_, TIOCMBIS, &dtr);
}

Device::~Device()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// Returns the number of bytes read, which may be fewer than asked for. Timeouts, hang-ups and
// errors all come back as 0, so a caller cannot tell them apart.
int Device::get(uint8_t* buffer, int length)
{
    if (!enabled_ || fd_ < 0 || length <= 0)
        return 0;
    pollfd p{fd_, POLLIN, 0};
    int n = poll(&p, 1, 100);
    if (n <= 0)
        return 0;
    if (!(p.revents & POLLIN)) {
        usleep(10000);  // the other end is gone: do not spin
        return 0;
    }
    ssize_t r = ::read(fd_, buffer, static_cast<std::size_t>(length));
    if (r < 0) {
        // EAGAIN only means nothing was there after all, and EIO is what a pseudo-terminal gives
        // once its other end has closed. Neither is worth a message on each pass of a polling
        // reader.
        if (errno != EAGAIN && errno != EIO) {
            std::printf("Device::get error reading from device, error=%d\n", errno);
            std::fflush(stdout);
        }
        if (errno == EIO)
            usleep(10000);
        return 0;
    }
    return static_cast<int>(r);
}

// Keeps writing until everything is accepted, and returns a smaller count if the port fails or
// stays full. The 1000 ms limit applies to each stall, not to the whole transfer.
int Device::put(const uint8_t* buffer, int length)
{
    if (!enabled_ || fd_ < 0 || length <= 0)
        return 0;
    int done = 0;
    while (done < length) {
        ssize_t w = ::write(fd_, buffer + done, static_cast<std::size_t>(length - done));
        if (w > 0) {
            done += static_cast<int>(w);
            continue;
        }
        if (w < 0 && errno == EAGAIN) {
            pollfd p{fd_, POLLOUT, 0};
            if (poll(&p, 1, 1000) > 0)
                continue;
        }
        std::printf("Device::put error writing to device, error=%d\n", errno);
        std::fflush(stdout);
        break;
    }
    // Wait until a real line has sent it (a pseudo-terminal has no line).
    int bits = 0;
    // Reading the modem lines succeeds only on a real port, so the drain is skipped elsewhere. A
    // failed drain is printed but does not lower the returned count.
    if (ioctl(fd_, TIOCMGET, &bits) == 0 && tcdrain(fd_) != 0)
        std::printf("Device::put; FlushFileBuffers failed; error =%d\n", errno);
    return done;
}

uint32_t Device::getBaudRate() const
{
    termios t{};
    if (fd_ < 0 || tcgetattr(fd_, &t) != 0)
        return 0;
    return baud_of(cfgetospeed(&t));
}

// Returns 0 when the settings were applied, 1 when the system refused them, and -1 for a null
// block or a port whose settings cannot be read. In that last case the port is closed for good and
// state_ becomes -1.
int Device::setDevCtlBlk(const DevCtlBlk* s)
{
    if (!s)
        return -1;
    termios t{};
    if (fd_ < 0 || tcgetattr(fd_, &t) != 0) {
        std::printf("Device::Device: Error getting DCB, error=%d\n", fd_ < 0 ? EBADF : errno);
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        state_ = -1;
        return -1;
    }
    disable();
    // Raw bytes both ways, no flow control of any kind.
    cfmakeraw(&t);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
    // The size bits must be cleared first: cfmakeraw has set CS8, and OR-ing a smaller size onto
    // it would change nothing.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    // CLOCAL ignores the modem status lines, so a missing carrier does not matter; CREAD turns the
    // receiver on.
    t.c_cflag |= CLOCAL | CREAD;
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    // dataBits is a code from 0 to 3 for 5 to 8 bits, not a bit count: 3 selects CS8, whereas 8
    // would be masked to 0 and select CS5.
    t.c_cflag |= sizes[s->dataBits & 3];
    if (s->parity == 1)
        t.c_cflag |= PARENB | PARODD;
    if (s->parity == 2)
        t.c_cflag |= PARENB;
    if (s->twoStopBits)
        t.c_cflag |= CSTOPB;
    // With both at 0 a read returns at once with whatever has arrived; the waiting is done by
    // poll.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetspeed(&t, speed_of(s->baud));
    if (s->enable)
        enable();
    return tcsetattr(fd_, TCSANOW, &t) == 0 ? 0 : 1;
}

// Uses the same codes as setDevCtlBlk, so the block can be handed back to it. Unlike that method,
// a failure here leaves the port open. The enable field is set to 1 whatever the device's current
// state.
int Device::getDevCtlBlk(DevCtlBlk* s)
{
    if (!s)
        return -1;
    termios t{};
    if (fd_ < 0 || tcgetattr(fd_, &t) != 0) {
        std::printf("Device::getDevCtlBlk: Error getting DCB, error=%d\n", fd_ < 0 ? EBADF : errno);
        return -1;
    }
    tcflag_t size = t.c_cflag & CSIZE;
    s->dataBits = size == CS5 ? 0 : size == CS6 ? 1 : size == CS7 ? 2 : 3;
    s->parity = !(t.c_cflag & PARENB) ? 0 : (t.c_cflag & PARODD) ? 1 : 2;
    s->twoStopBits = (t.c_cflag & CSTOPB) ? 1 : 0;
    s->enable = 1;
    s->baud = baud_of(cfgetospeed(&t));
    return 0;
}

// ---- Board channel -------------------------------------------------------------

namespace {

// A board channel reached through a device path (a pseudo-terminal until
// the board driver's client library is connected).
class PathChannel final : public BoardChannel {
public:
    explicit PathChannel(int fd) : fd_(fd) {}
    ~PathChannel() override { ::close(fd_); }
    // Follows the convention WinBcxDev relies on: a positive count is data, 0 means nothing yet,
    // and -1 is an error with the reason in errno.
    int read(uint8_t* buffer, int length, int timeout_ms) override
    {
        pollfd p{fd_, POLLIN, 0};
        int n = poll(&p, 1, timeout_ms);
        if (n < 0)
            return -1;
        if (n == 0)
            return 0;
        // A hang-up makes poll return immediately, so the pause keeps a polling reader from
        // spinning.
        if (!(p.revents & POLLIN)) {
            usleep(10000);
            return 0;
        }
        ssize_t r = ::read(fd_, buffer, static_cast<std::size_t>(length));
        if (r < 0)
            return errno == EAGAIN ? 0 : -1;
        return static_cast<int>(r);
    }
    int write(const uint8_t* buffer, int length, int timeout_ms) override
    {
        int done = 0;
        while (done < length) {
            ssize_t w = ::write(fd_, buffer + done, static_cast<std::size_t>(length - done));
            if (w > 0) {
                done += static_cast<int>(w);
                continue;
            }
            if (w < 0 && errno != EAGAIN)
                return -1;
            pollfd p{fd_, POLLOUT, 0};
            if (poll(&p, 1, timeout_ms) <= 0)
                return 0;
        }
        return done;
    }

private:
    int fd_;
};

// A channel of the board driver, through its daemon.
class DriverChannel final : public BoardChannel {
public:
    // Takes ownership of the handle and closes it on destruction.
    explicit DriverChannel(qnvcard* h) : h_(h) {}
    ~DriverChannel() override { qnvcard_close(h_); }
    int read(uint8_t* buffer, int length, int timeout_ms) override
    {
        uint32_t done = 0;
        uint32_t st = qnvcard_read(h_, buffer, static_cast<uint32_t>(length), &done, timeout_ms);
        // A timeout may still have delivered some bytes, so the count is returned in both cases;
        // it is 0 if none came.
        if (qnvcard_read_ok(st) || st == QNVCARD_STATUS_IO_TIMEOUT)
            return static_cast<int>(done);
        if (st == QNVCARD_STATUS_DEVICE_OFF_LINE) {
            usleep(10000);  // a board being reset: nothing to read yet
            return 0;
        }
        // The driver's status is translated into errno because WinBcxDev prints errno after a
        // failed call.
        errno = qnvcard_errno(st);
        return -1;
    }
    int write(const uint8_t* buffer, int length, int timeout_ms) override
    {
        uint32_t done = 0;
        uint32_t st = qnvcard_write(h_, buffer, static_cast<uint32_t>(length), &done, timeout_ms);
        if (st == QNVCARD_STATUS_SUCCESS)
            return static_cast<int>(done);
        if (st == QNVCARD_STATUS_IO_TIMEOUT)
            return 0;
        errno = qnvcard_errno(st);
        return -1;
    }

private:
    qnvcard* h_;
};

// A board channel listed in the settings file opens that device path (a
// pseudo-terminal, say); any other goes to the board driver.
std::unique_ptr<BoardChannel> open_path_channel(const std::string& name, std::string* error)
{
    std::string path = link_device_path(name);
    if (path.empty()) {
        qnvcard* h = nullptr;
        uint32_t st = qnvcard_open(name.c_str(), QNVCARD_READ | QNVCARD_WRITE, &h);
        if (st != QNVCARD_STATUS_SUCCESS) {
            *error = std::to_string(qnvcard_errno(st));
            return nullptr;
        }
        return std::make_unique<DriverChannel>(h);
    }
    int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = std::to_string(path.empty() ? ENOENT : errno);
        return nullptr;
    }
    termios t{};
    // Only a terminal answers tcgetattr; there, raw mode stops echo and newline translation from
    // altering the binary stream. Other kinds of device are used as they are.
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
    return std::make_unique<PathChannel>(fd);
}

std::mutex g_opener_lock;
BoardChannelOpener g_opener = open_path_channel;

}  // namespace

// Affects only devices constructed afterwards. Null restores the default opener, and the previous
// one is returned so that a caller can put it back.
BoardChannelOpener set_board_channel_opener(BoardChannelOpener opener)
{
    std::lock_guard<std::mutex> g(g_opener_lock);
    BoardChannelOpener old = g_opener;
    g_opener = opener ? opener : open_path_channel;
    return old;
}

WinBcxDev::WinBcxDev(const std::string& name)
{
    BoardChannelOpener opener;
    {
        // The opener is copied under the lock but called after its release, so a slow open blocks
        // nobody and an opener may itself call set_board_channel_opener.
        std::lock_guard<std::mutex> g(g_opener_lock);
        opener = g_opener;
    }
    std::string error;
    channel_ = opener(name, &error);
    if (!channel_) {
        std::printf("Device::Device: Error opening %s, error=%s\n", name.c_str(), error.c_str());
        std::fflush(stdout);
        state_ = -1;
        return;
    }
    state_ = 0;
}

WinBcxDev::~WinBcxDev() = default;

int WinBcxDev::get(uint8_t* buffer, int length)
{
    if (length <= 0 || !channel_)
        return 0;
    // Bounded wait, so that the reader can be stopped.
    int r = channel_->read(buffer, length, 100);
    if (r < 0) {
        std::printf("***Error reading from bcx device, error=%d\n", errno);
        std::fflush(stdout);
        usleep(10000);
        return 0;
    }
    return r;
}

int WinBcxDev::put(const uint8_t* buffer, int length)
{
    if (length <= 0 || !channel_)
        return 0;
    int r = channel_->write(buffer, length, write_timeout_ms_);
    // For a write of at least one byte, 0 from the channel means the time ran out, while a
    // negative value is an error described by errno. Both reach the caller as 0.
    if (r == 0) {
        std::printf("***Timeout writing to bcx device\n");
        std::fflush(stdout);
        return 0;
    }
    if (r < 0) {
        std::printf("***Error writing to bcx device, error=%d\n", errno);
        std::fflush(stdout);
        return 0;
    }
    return r;
}

// Only the enable field matters here, since a board channel has no line settings. A null block
// disables the device and still returns 0, unlike the serial version.
int WinBcxDev::setDevCtlBlk(const DevCtlBlk* s)
{
    if (s && s->enable)
        enable();
    else
        disable();
    return 0;
}

}  // namespace dbglink
