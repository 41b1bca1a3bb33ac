/*
 * Loads an image file into one flash bank through an agent on the board, reached over a serial
 * line or the board channel. Flashtool::run() parses the options, connects, reads the flash
 * description with info(), then calls prepare(), send_data() and write_flash() in that order.
 * prepare() settles bank, file and offsets and leaves in ranges_ the parts to be written;
 * send_data() passes them to the agent, compressed or as fills; write_flash() has them written. A
 * failure in these steps throws Stop, which run() catches to close the port and return 1.
 */
#include "utils/flashtool.h"

#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver/client/qnvcard.h"
#include "platform/help.h"
#include "platform/zeroed_buffer.h"

namespace utils {

namespace {

// Equal to the largest bank in part_types: 32 << 18 = 0x800000.
constexpr uint32_t image_max = 0x800000;  // the image buffer
constexpr size_t answer_max = 350;
// read_line() cuts a reply at this length; what follows is then read as another line.
constexpr size_t reply_max = 79;
// Shorter runs of zeros stay in the compressed data.
constexpr uint32_t zero_run_min = 1024;

const char usage_text[] = "Usage: flashtool [options]\n"
                          "  -H                 use the board channel selected by -c\n"
                          "  -c port            port number (serial port and board channel)\n"
                          "  -n                 non-interactive: prompt for nothing\n"
                          "  -f filename        file to load\n"
                          "  -o offset          starting offset in flash\n"
                          "  -e offset          ending offset in flash\n"
                          "  -O offset          starting offset in file\n"
                          "  -d                 do not define the default regions\n"
                          "  -r name start end skip\n"
                          "                     define a region (skip is 0 or 1)\n"
                          "  -R start end       define an unnamed region that is skipped (for use with -n)\n"
                          "  -s name skip       set the skip value of the first region whose name\n"
                          "                     begins with name (case does not matter)\n"
                          "  -a skip            set the skip value of all regions\n"
                          "  -16, -32           force 16-bit or 32-bit mode\n"
                          "  -p                 print the regions and stop\n"
                          "  -h                 print this text and stop\n"
                          "  -D                 print the commands sent\n"
                          "Notes: -n uses the regions' default skip values.\n"
                          "       All numbers but the bank are hexadecimal, without a leading 0x.\n"
                          "       -r or -R imply -d.\n";

// A named stretch of flash, end exclusive. skip is the default for whether it is left alone;
// protect makes prepare() ask again before it is overwritten.
struct Region {
    uint32_t start, end;
    std::string name;
    bool skip;
    bool protect;
};

// A stretch still to be written, in flash offsets, end exclusive. ranges_ stays sorted and without
// overlap, because cut() and split_zero_runs() only divide what is there. zero marks one that is
// sent as a fill.
struct Range {
    uint32_t start, end;
    bool zero;
};

struct Part_type {
    uint8_t code;
    const char* name;
    // W is the width of the mode in use, not of the flash: 17 gives 16 << 17 = 2 MiB in 16-bit
    // mode and 4 MiB in 32-bit mode.
    int log2_units;  // bank size = W << log2_units
    bool top_boot;
};

// The six flash parts the agent can report, by the low byte of their
// device code.
const Part_type part_types[] = {
    {0x51, "16 Mbit, top boot block", 17, true}, {0x52, "16 Mbit, bottom boot block", 17, false},
    {0x53, "8 Mbit, top boot block", 16, true},  {0x54, "8 Mbit, bottom boot block", 16, false},
    {0x55, "32 Mbit, top boot block", 18, true}, {0x56, "32 Mbit, bottom boot block", 18, false},
};

// Null means the code is not a known part. next_boundary() and read_file() use the result without
// a test and rely on bank_ having been checked first.
const Part_type* part(uint8_t code)
{
    for (const Part_type& p : part_types)
        if (p.code == code)
            return &p;
    return nullptr;
}

// ---------------------------------------------------------------- ports

class Port {
public:
    virtual ~Port() = default;
    virtual bool write(const uint8_t* p, size_t n) = 0;
    // A byte, -1 on time-out, -2 on error.
    virtual int read_byte(int timeout_ms) = 0;
};

void port_error(FILE* err, const char* text, int e)
{
    std::fprintf(err, "ERROR: %s, GetLastError = %d\n", text, e);
}

class Serial_port : public Port {
public:
    // Takes over fd; the destructor closes it.
    Serial_port(int fd, FILE* err) : fd_(fd), err_(err) {}
    ~Serial_port() override { ::close(fd_); }
    bool write(const uint8_t* p, size_t n) override
    {
        // write() may accept only part of the buffer, so the rest is offered again until nothing
        // is left.
        while (n) {
            ssize_t w = ::write(fd_, p, n);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                port_error(err_, "in myWriteFile", errno);
                return false;
            }
            p += w;
            n -= size_t(w);
        }
        return true;
    }
    // poll() supplies the time-out, since with VMIN 1 a read() would wait without limit. A signal
    // restarts the wait with the full time.
    int read_byte(int timeout_ms) override
    {
        for (;;) {
            pollfd pfd{fd_, POLLIN, 0};
            int r = ::poll(&pfd, 1, timeout_ms);
            if (r < 0 && errno == EINTR)
                continue;
            if (r == 0)
                return -1;
            uint8_t b;
            ssize_t n = ::read(fd_, &b, 1);
            if (n == 1)
                return b;
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            // End of input, where read() returns 0, sets no errno, so EIO is reported for it.
            port_error(err_, "in ReadFile", n < 0 ? errno : EIO);
            return -2;
        }
    }

private:
    int fd_;
    FILE* err_;
};

class Channel_port : public Port {
public:
    Channel_port(qnvcard* h, FILE* err) : h_(h), err_(err) {}
    ~Channel_port() override { qnvcard_close(h_); }
    // The whole buffer goes out in one call; a partial write is an error and is not continued,
    // unlike on the serial port.
    bool write(const uint8_t* p, size_t n) override
    {
        uint32_t done = 0;
        uint32_t s = qnvcard_write(h_, p, uint32_t(n), &done, -1);
        if (s != QNVCARD_STATUS_SUCCESS || done != n) {
            port_error(err_, "in myWriteFile", qnvcard_errno(s));
            return false;
        }
        return true;
    }
    // Asks for a single byte. A message that holds more still passes qnvcard_read_ok(), and the
    // next calls fetch its remaining bytes.
    int read_byte(int timeout_ms) override
    {
        uint8_t b;
        uint32_t got = 0;
        uint32_t s = qnvcard_read(h_, &b, 1, &got, timeout_ms);
        if (s == QNVCARD_STATUS_IO_TIMEOUT)
            return -1;
        if (!qnvcard_read_ok(s) || got != 1) {
            port_error(err_, "in ReadFile", qnvcard_errno(s));
            return -2;
        }
        return b;
    }

private:
    qnvcard* h_;
    FILE* err_;
};

// Returns null after printing the reason. The descriptor is closed on each failure path and passes
// to Serial_port on success.
std::unique_ptr<Port> open_serial(int port, FILE* err)
{
    std::string path = serial_device(port);
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {  // exclusive, as a COM port is
        port_error(err, "Can't open com port", errno);
        if (fd >= 0)
            ::close(fd);
        return nullptr;
    }
    termios t;
    if (tcgetattr(fd, &t) != 0) {
        port_error(err, "in GetCommState", errno);
        ::close(fd);
        return nullptr;
    }
    // Raw bytes, 8 data bits, no parity, one stop bit and no hardware flow control, at 38400 baud.
    // CLOCAL ignores the modem lines, so a cable without them will do.
    cfmakeraw(&t);
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    cfsetispeed(&t, B38400);
    cfsetospeed(&t, B38400);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        port_error(err, "in SetCommState", errno);
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<Serial_port>(fd, err);
}

std::unique_ptr<Port> open_channel(int port, FILE* err)
{
    char name[32];
    // Port 2 gives \\.\QNVCARD02.
    std::snprintf(name, sizeof name, "\\\\.\\QNVCARD%02d", port);
    qnvcard* h = nullptr;
    uint32_t s = qnvcard_open(name, QNVCARD_READ | QNVCARD_WRITE, &h);
    if (s != QNVCARD_STATUS_SUCCESS) {
        port_error(err, "Can't open com port", qnvcard_errno(s));
        return nullptr;
    }
    return std::make_unique<Channel_port>(h, err);
}

// ---------------------------------------------------------------- the tool

struct Stop {};  // the run ends (a message was printed)

// One run of the tool. env_ is held by reference and must outlive the object. port_ is null until
// run() has opened a connection, and the protocol methods use it without a test.
class Flashtool {
public:
    explicit Flashtool(const Flash_env& env) : env_(env), out_(env.out), err_(env.err) {}
    int run(int argc, char** argv);

private:
    // Options
    bool parse(int argc, char** argv, bool& stop_ok);
    bool hex_arg(const char* s, uint32_t& v);
    void usage() { std::fputs(usage_text, out_); }

    // Prompts
    bool read_answer(std::string& line);
    void ask_hex(const char* label, uint32_t& v);
    void ask_int(const char* label, int& v);
    void ask_text(const char* label, std::string& v);
    bool ask_yes(const char* label, bool yes_default);

    // Protocol
    void send(const std::string& text);
    void command(const char* op, std::initializer_list<uint32_t> words);
    int read_line(std::string& line);  // 1 line, 0 time-out, -1 error
    std::string reply();
    void greet();
    void info();

    // Work
    void prepare();
    bool read_file(bool interactive);
    bool boundary(uint32_t x) const;
    uint32_t next_boundary(uint32_t y) const;
    void cut(uint32_t a, uint32_t b);
    void split_zero_runs();
    void send_data();
    void write_flash();

    const Flash_env& env_;
    FILE* out_;
    FILE* err_;

    // Settings
    bool interactive_ = true;
    std::vector<Region> regions_;
    bool default_regions_ = true;
    std::vector<std::pair<std::string, int>> set_skips_;
    // -1 means that -a was not given.
    int skip_all_ = -1;
    std::string file_;
    // file_offset_ is the place in the image that belongs to flash_start_: flash offset x is image
    // byte x - flash_start_ + file_offset_.
    uint32_t file_offset_ = 0, flash_start_ = 0, flash_end_ = 0;
    bool flash_end_set_ = false;
    int bank_ = -1;
    std::vector<Range> ranges_;
    bool use_channel_ = false;
    int channel_port_ = 2, serial_port_ = 1;
    bool debug_ = false;
    // 1 for -16, 2 for -32. If it is still 0, run() fills it in from width_ before prepare() needs
    // it.
    int mode_ = 0;
    bool print_regions_ = false;
    platform::Zeroed_buffer image_;
    uint32_t file_length_ = 0;

    // From the agent
    uint32_t revision_ = 0;
    // Flash width in bits and the agent's size factor; unit_ * width_ * 8 is the bank size in
    // KBytes.
    int width_ = 0, unit_ = 0;
    uint8_t codes_[4] = {};

    std::unique_ptr<Port> port_;
};

// Accepts only a whole, non-empty hex number that fits 32 bits; v is changed only on success.
// errno is cleared first because strtoull() reports overflow through it and otherwise leaves an
// old value standing.
bool Flashtool::hex_arg(const char* s, uint32_t& v)
{
    char* end = nullptr;
    errno = 0;
    unsigned long long x = std::strtoull(s, &end, 16);
    if (!*s || *end || errno || x > 0xFFFFFFFFull) {
        std::fprintf(err_, "Invalid hex value entered: '%s'.\n", s);
        return false;
    }
    v = uint32_t(x);
    return true;
}

// Reads the options, then builds the region list in a fixed order: default regions, -a, then each
// -s. So -s overrides -a wherever it stands on the command line. False means that run() ends;
// stop_ok tells a help request from an error.
bool Flashtool::parse(int argc, char** argv, bool& stop_ok)
{
    stop_ok = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // True when n more arguments follow argv[i]: with argc 3, -f at index 2 fails since 2 + 1
        // >= 3. It must be called before i moves on.
        auto need = [&](int n) {
            if (i + n >= argc) {
                std::fprintf(err_, "Not enough arguments for '%s'\n", a.c_str());
                usage();
                return false;
            }
            return true;
        };
        if (a == "-H") {
            use_channel_ = true;
        } else if (a == "-c") {
            if (!need(1))
                return false;
            uint32_t v;
            if (!hex_arg(argv[++i], v))
                return false;
            // The number is hexadecimal, so -c 10 selects port 16. The mask keeps it from turning
            // negative as an int. Both ports are set, as -H may still follow.
            channel_port_ = serial_port_ = int(v & 0x7FFFFFFF);
        } else if (a == "-n") {
            interactive_ = false;
        } else if (a == "-f") {
            if (!need(1))
                return false;
            file_ = argv[++i];
        } else if (a == "-o" || a == "-e" || a == "-O") {
            if (!need(1))
                return false;
            uint32_t v;
            if (!hex_arg(argv[++i], v))
                return false;
            if (a == "-o")
                flash_start_ = v;
            if (a == "-e") {
                flash_end_ = v;
                flash_end_set_ = true;
            }
            if (a == "-O")
                file_offset_ = v;
        } else if (a == "-d") {
            default_regions_ = false;
        } else if (a == "-r") {
            if (!need(4))
                return false;
            Region r;
            r.name = argv[i + 1];
            if (!hex_arg(argv[i + 2], r.start) || !hex_arg(argv[i + 3], r.end))
                return false;
            r.skip = std::atoi(argv[i + 4]) != 0;
            r.protect = false;
            regions_.push_back(r);
            default_regions_ = false;
            i += 4;
        } else if (a == "-R") {
            if (!need(2))
                return false;
            Region r;
            if (!hex_arg(argv[i + 1], r.start) || !hex_arg(argv[i + 2], r.end))
                return false;
            r.skip = true;
            r.protect = false;
            regions_.push_back(r);
            default_regions_ = false;
            i += 2;
        } else if (a == "-s") {
            if (!need(2))
                return false;
            set_skips_.push_back({argv[i + 1], std::atoi(argv[i + 2])});
            i += 2;
        } else if (a == "-a") {
            if (!need(1))
                return false;
            skip_all_ = std::atoi(argv[++i]);
        } else if (a == "-16") {
            mode_ = 1;
        } else if (a == "-32") {
            mode_ = 2;
        } else if (a == "-p") {
            print_regions_ = true;
        } else if (platform::is_help_switch(argv[i])) {
            usage();
            platform::print_manual_pointer(out_, "flashtool");
            stop_ok = true;
            return false;
        } else if (a == "-D") {
            debug_ = true;
        } else {
            std::fprintf(err_, "Unknown option: '%s'\n", a.c_str());
            usage();
            return false;
        }
    }
    // True only when none of -d, -r and -R was given. The default regions follow each other
    // without gaps from 0 to 0x200000.
    if (default_regions_) {
        regions_.insert(regions_.begin(), {{0x0, 0x8000, "Flash Utility / Boot Mgr", true, true},
                                           {0x8000, 0xC000, "Boot Parameter", true, false},
                                           {0xC000, 0x20000, "Diagnostics", false, false},
                                           {0x20000, 0x40000, "Monitor/RTOS", false, false},
                                           {0x40000, 0x140000, "RTOS", false, false},
                                           {0x140000, 0x200000, "Boot Monitor", true, false}});
    }
    if (skip_all_ >= 0)
        for (Region& r : regions_)
            r.skip = skip_all_ != 0;
    bool found_all = true;
    for (auto& [name, skip] : set_skips_) {
        bool found = false;
        for (Region& r : regions_) {
            // Compares just as many characters as were given and stops at the first hit: among the
            // default regions, boot matches Boot Parameter and not Boot Monitor.
            if (r.name.size() >= name.size() && strncasecmp(r.name.c_str(), name.c_str(), name.size()) == 0) {
                r.skip = skip != 0;
                found = true;
                break;
            }
        }
        if (!found) {
            std::fprintf(err_, "Error: Can't find region to match '%s'\n", name.c_str());
            // The loop goes on, so each name without a match is reported before the run fails.
            found_all = false;
        }
    }
    return found_all;
}

// ---------------------------------------------------------------- prompts

bool Flashtool::read_answer(std::string& line)
{
    // Reads byte by byte, so nothing past the newline is taken from the input. Characters beyond
    // answer_max are dropped. A last line that ends without a newline still counts; false means
    // the input ended with nothing read.
    line.clear();
    for (;;) {
        char c;
        ssize_t n = ::read(env_.in_fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return !line.empty();
        if (c == '\n')
            break;
        if (c != '\r' && line.size() < answer_max)
            line += c;
    }
    return true;
}

bool blank(const std::string& s)
{
    return s.find_first_not_of(" \t") == std::string::npos;
}

// Asks until the answer is valid. A blank answer keeps v, the default shown; a leading '.' or the
// end of the input ends the run through Stop.
void Flashtool::ask_hex(const char* label, uint32_t& v)
{
    for (;;) {
        std::fprintf(out_, "%s (%06X): ", label, v);
        std::fflush(out_);
        std::string a;
        if (!read_answer(a) || (!a.empty() && a[0] == '.'))
            throw Stop{};
        if (blank(a))
            return;
        // Blanks are trimmed at both ends, so whatever *end points at after the conversion is a
        // bad character.
        std::string t = a.substr(a.find_first_not_of(" \t"));
        t = t.substr(0, t.find_last_not_of(" \t") + 1);
        char* end = nullptr;
        unsigned long long x = std::strtoull(t.c_str(), &end, 16);
        if (*end || x > 0xFFFFFFFFull) {
            std::fprintf(out_, "Invalid hex value entered: '%s'.\n", a.c_str());
            continue;
        }
        v = uint32_t(x);
        return;
    }
}

// Works like ask_hex(), but the number is decimal and limited to 0 to 65535.
void Flashtool::ask_int(const char* label, int& v)
{
    for (;;) {
        std::fprintf(out_, "%s (%d): ", label, v);
        std::fflush(out_);
        std::string a;
        if (!read_answer(a) || (!a.empty() && a[0] == '.'))
            throw Stop{};
        if (blank(a))
            return;
        char* end = nullptr;
        long x = std::strtol(a.c_str(), &end, 10);
        while (*end == ' ' || *end == '\t')
            ++end;
        if (*end || x < 0 || x > 0xFFFF) {
            std::fprintf(out_, "Invalid integer value entered: '%s'.\n", a.c_str());
            continue;
        }
        v = int(x);
        return;
    }
}

// Only a lone '.' aborts here, so a file name such as ./image is accepted.
void Flashtool::ask_text(const char* label, std::string& v)
{
    std::fprintf(out_, "%s (%s): ", label, v.c_str());
    std::fflush(out_);
    std::string a;
    if (!read_answer(a) || a == ".")
        throw Stop{};
    if (!blank(a))
        v = a;
}

// Offers the default as the text Yes or No, which a blank answer keeps. Only a first letter y or Y
// counts as yes; any other answer is a no.
bool Flashtool::ask_yes(const char* label, bool yes_default)
{
    std::string v = yes_default ? "Yes" : "No";
    ask_text(label, v);
    return !v.empty() && (v[0] == 'y' || v[0] == 'Y');
}

// ---------------------------------------------------------------- protocol

void Flashtool::send(const std::string& text)
{
    if (!port_->write(reinterpret_cast<const uint8_t*>(text.data()), text.size()))
        throw Stop{};
}

// Builds one request: four letters, the words little-endian, then a newline. FILL with its three
// words is 4 + 12 + 1 = 17 bytes. op must have at least four characters, as that many are copied
// without a test.
void Flashtool::command(const char* op, std::initializer_list<uint32_t> words)
{
    if (debug_) {
        std::fprintf(err_, "DEBUG: %s", op);
        for (uint32_t w : words)
            std::fprintf(err_, " %X", w);
        std::fprintf(err_, "\n");
    }
    std::vector<uint8_t> b(op, op + 4);
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(w >> (8 * i)));
    b.push_back('\n');
    if (!port_->write(b.data(), b.size()))
        throw Stop{};
}

// Gets the next reply line without its line end. The time-out applies to each byte, not to the
// line, and after one the caller gets 0 even if part of a line had arrived. Lines starting with
// '*' are shown on the error stream and passed over. A port error throws Stop.
int Flashtool::read_line(std::string& line)
{
    for (;;) {
        line.clear();
        for (;;) {
            int c = port_->read_byte(env_.reply_timeout_ms);
            if (c == -2)
                throw Stop{};
            if (c == -1)
                return 0;
            if (c == '\n')
                break;
            line += char(c);
            if (line.size() >= reply_max)
                break;
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '*') {  // the agent speaks: not a reply
            std::fprintf(err_, "%s\n", line.c_str());
            continue;
        }
        return 1;
    }
}

// For answers that must come: here a time-out ends the run, while greet() calls read_line() itself
// in order to go on waiting.
std::string Flashtool::reply()
{
    std::string line;
    if (read_line(line) != 1) {
        std::fprintf(err_, "ERROR: connection timed out\n");
        throw Stop{};
    }
    return line;
}

// Waits for a first line of any content. With greeting_waits 3 the first three time-outs print a
// waiting message and the fourth gives up. After that line the greeting is sent once more, and the
// next reply is the one shown.
void Flashtool::greet()
{
    send("\nHELO\n");
    std::string line;
    int tries = 0;
    for (;;) {
        ++tries;
        if (read_line(line) == 1)
            break;
        if (tries > env_.greeting_waits) {
            std::fprintf(err_, "ERROR: connection timed out\n");
            throw Stop{};
        }
        std::fprintf(out_, "\nWaiting for connection %3d ...", tries);
        std::fflush(out_);
    }
    send("\nHELO\n");
    line = reply();
    if (tries > 1)
        std::fprintf(out_, " Connected\n");
    std::fprintf(out_, "%s\n", line.c_str());
}

// Reads n hex digits at a fixed column. A missing or non-hex character counts as 0, so a short
// line gives zeros and no error: 2x reads as 0x20.
uint32_t hex_field(const std::string& s, size_t at, size_t n)
{
    uint32_t v = 0;
    for (size_t i = at; i < at + n; ++i) {
        char c = i < s.size() ? s[i] : ' ';
        int d = std::isdigit(static_cast<unsigned char>(c))    ? c - '0'
                : std::isxdigit(static_cast<unsigned char>(c)) ? std::toupper(c) - 'A' + 10
                                                               : 0;
        v = v * 16 + uint32_t(d);
    }
    return v;
}

// Passes over lines until one starts with okin, so leftover answers to the greeting do no harm.
// The columns are fixed: revision at 5, width at 14, unit at 17 and the four part codes at 19, 22,
// 25 and 28. The width is hexadecimal, so the text 20 means 32 bits.
void Flashtool::info()
{
    send("INFO\n");
    std::string line;
    do {
        line = reply();
    } while (line.compare(0, 4, "okin") != 0);
    revision_ = hex_field(line, 5, 8);
    width_ = int(hex_field(line, 14, 2));
    unit_ = int(hex_field(line, 17, 1));
    for (int b = 0; b < 4; ++b)
        codes_[b] = uint8_t(hex_field(line, 19 + 3 * size_t(b), 2));
}

// ---------------------------------------------------------------- geometry

// The width the tool writes with: 16 in 16-bit mode, 32 in 32-bit mode.
uint32_t mode_width(int mode)
{
    return mode == 2 ? 32 : 16;
}

// Returns the first block boundary above y, also when y is one itself. Blocks are w * 4096 bytes,
// except that the one at the boot end of the bank is divided into eight of w * 512. In 16-bit mode
// with a bottom boot block, 0x7FFF gives 0x8000, 0x8000 gives 0xA000 and 0x10000 gives 0x20000.
uint32_t Flashtool::next_boundary(uint32_t y) const
{
    const Part_type* p = part(codes_[bank_]);
    uint32_t w = mode_width(mode_);
    uint32_t main_block = w * 4096, param_block = w * 512;
    uint32_t bank_size = w << p->log2_units;
    bool in_boot = p->top_boot ? (y >= bank_size - main_block && y < bank_size) : y < main_block;
    uint32_t s = in_boot ? param_block : main_block;
    return uint32_t((uint64_t(y) + s) / s * s);
}

// x is a boundary when the byte before it and the byte at it lie in different blocks. For x 0, x -
// 1 wraps to 0xFFFFFFFF, whose next boundary is cut to 0 in 32 bits and differs from the one above
// 0, so 0 passes. The end of the bank passes too, which an ending offset needs.
bool Flashtool::boundary(uint32_t x) const
{
    if (!part(codes_[bank_]))
        return false;
    return next_boundary(x - 1) != next_boundary(x);
}

// ---------------------------------------------------------------- preparation

bool Flashtool::read_file(bool interactive)
{
    // The bank must be settled before the file is read, since its size limits the file. False lets
    // the interactive caller ask for another name.
    const Part_type* p = part(codes_[bank_]);
    uint32_t bank_size = mode_width(mode_) << p->log2_units;
    FILE* f = std::fopen(file_.c_str(), "rb");
    if (!f) {
        std::fprintf(err_, "Error: Can't open file: '%s'\n", file_.c_str());
        return false;
    }
    if (!image_.make(image_max)) {
        std::fclose(f);
        std::fprintf(err_, "Error: unable to allocate the image buffer\n");
        return false;
    }
    size_t n = std::fread(image_.data(), 1, image_max, f);
    bool bad = std::ferror(f);
    // fread() stops at the buffer's size, so one more byte is tried to find out whether the file
    // goes on.
    bool longer = !bad && std::fgetc(f) != EOF;
    std::fclose(f);
    if (bad) {
        std::fprintf(err_, "Error reading file\n");
        return false;
    }
    if (longer) {
        std::fprintf(err_, "Error, file is longer than max size (%d)\n", int(image_max));
        return false;
    }
    file_length_ = uint32_t(n);
    if (file_length_ > bank_size) {
        std::fprintf(err_, "Error: file size (%x) is greater than the bank size (%d).\n", file_length_,
                     int(bank_size));
        return false;
    }
    (void)interactive;
    return true;
}

// Removes the stretch from a up to b from the ranges. One that surrounds it becomes two: 0 to
// 0x200000 without 0x8000 to 0xC000 leaves 0 to 0x8000 and 0xC000 to 0x200000. A range that is
// covered whole disappears.
void Flashtool::cut(uint32_t a, uint32_t b)
{
    std::vector<Range> out;
    for (const Range& r : ranges_) {
        if (b <= r.start || a >= r.end) {
            out.push_back(r);
            continue;
        }
        if (r.start < a)
            out.push_back({r.start, a, r.zero});
        if (b < r.end)
            out.push_back({b, r.end, r.zero});
    }
    ranges_ = out;
}

// Takes long runs of zeros out of the data as ranges of their own. Each range is walked from its
// end down, so its pieces come out backwards and are reversed. With zeros from 0x102 up to 0x907
// in the range 0 to 0x2000, the fill is 0x104 to 0x904, and data ranges remain on both sides.
void Flashtool::split_zero_runs()
{
    std::vector<Range> out;
    auto byte_at = [this](uint32_t x) { return image_[x - flash_start_ + file_offset_]; };
    for (const Range& r : ranges_) {
        std::vector<Range> pieces;  // built from the end toward the start
        uint32_t end = r.end;
        // x is the scan position; end is the upper edge of what has not yet been put into a piece.
        uint32_t x = r.end;
        while (x > r.start) {
            if (byte_at(x - 1) != 0) {
                --x;
                continue;
            }
            uint32_t run_end = x;
            while (x > r.start && byte_at(x - 1) == 0)
                --x;
            uint32_t run_start = x;
            // end is not moved here, so a short run stays part of the data piece around it.
            if (run_end - run_start < zero_run_min)
                continue;
            // The fill is narrowed to multiples of 4; zeros cut off at either edge go to the
            // neighbouring data.
            uint32_t a = (run_start + 3) & ~3u, b = run_end & ~3u;
            if (b <= a)
                continue;
            if (b < end)
                pieces.push_back({b, end, false});
            pieces.push_back({a, b, true});
            end = a;
        }
        if (end > r.start)
            pieces.push_back({r.start, end, false});
        std::reverse(pieces.begin(), pieces.end());
        out.insert(out.end(), pieces.begin(), pieces.end());
    }
    ranges_ = out;
}

// Settles the run in steps that build on each other: the bank gives the part type, and that gives
// the size limit for the file and the block boundaries for regions and offsets. Interactively a
// bad offset is asked for again; with -n it throws Stop. What remains in ranges_ is what the two
// sending steps work on.
void Flashtool::prepare()
{
    uint32_t w = mode_width(mode_);
    // With unit_ 8 and width_ 32 this is 8 * 32 * 8192 = 0x200000.
    uint32_t default_bank = uint32_t(unit_) * uint32_t(width_) * 8192;
    // 1. Where the write ends, and whether the regions still fit the mode.
    if (!flash_end_set_)
        flash_end_ = default_bank;
    if (mode_ == 2 && width_ == 16)
        flash_end_ *= 2;
    if (mode_ == 1 && flash_end_ > 0x400000)
        flash_end_ = 0x400000;
    // When the mode differs from the flash's own width the skip defaults are cleared, also those
    // set by -a and -s.
    if (uint32_t(width_) != w)
        for (Region& r : regions_)
            r.skip = false;

    // 2. The bank.
    if (bank_ < 0)
        for (int b = 3; b >= 0; --b)
            if (part(codes_[b]))
                bank_ = b;
    // The search above runs down to 0, so the lowest bank with a known part wins: codes 00 51 53
    // 00 choose bank 1.
    if (bank_ < 0 || bank_ > 3 || !part(codes_[bank_])) {
        std::fprintf(err_, "Error bank %d is not valid.\n", bank_);
        std::fprintf(err_, "Valid banks are:");
        for (int b = 0; b < 4; ++b)
            if (part(codes_[b]))
                std::fprintf(err_, " %d", b);
        std::fprintf(err_, "\n");
        throw Stop{};
    }
    std::fprintf(out_, "Starting at bank %d\n", bank_);
    const Part_type* p = part(codes_[bank_]);
    uint32_t bank_size = w << p->log2_units;

    // 3. The file.
    if (interactive_) {
        for (;;) {
            ask_text("Filename", file_);
            if (read_file(true))
                break;
        }
        // Assembles the first word little-endian. An ARM branch, top byte 0xEA, is accepted, and
        // so is a load of the program counter such as 0xE59FF018, which the mask reduces to
        // 0xE500F000. Another value needs a yes from the user; with -n this is not checked.
        uint32_t first = uint32_t(image_[0]) | uint32_t(image_[1]) << 8 | uint32_t(image_[2]) << 16 |
                         uint32_t(image_[3]) << 24;
        if ((first >> 24) != 0xEA && (first & 0xFF00F000u) != 0xE500F000u) {
            std::fprintf(out_, "The first instruction is not a branch instruction.\n");
            if (!ask_yes("This does not appear to be a valid ARM file, do you want to continue", false))
                throw Stop{};
        }
    } else if (!read_file(false)) {
        throw Stop{};
    }

    // 4. Regions lie on block boundaries.
    for (const Region& r : regions_) {
        // Checked for each region, also for those that will not be skipped or that lie outside the
        // area written.
        if (!boundary(r.start) || !boundary(r.end)) {
            std::fprintf(err_, "Error: region definition '%s' %06X - %06X is not a flash block boundary.\n",
                         r.name.c_str(), r.start, r.end);
            throw Stop{};
        }
    }

    // 5. Offsets.
    for (;;) {
        if (interactive_)
            ask_hex("Starting offset in flash", flash_start_);
        if (boundary(flash_start_))
            break;
        std::fprintf(err_, "Error: Starting offset %06X is not a flash block boundary.\n", flash_start_);
        if (!interactive_)
            throw Stop{};
    }
    for (;;) {
        if (interactive_)
            ask_hex("Ending offset in flash", flash_end_);
        if (!boundary(flash_end_)) {
            std::fprintf(err_, "Error: Ending offset %06X is not a flash block boundary.\n", flash_end_);
        } else if (flash_end_ <= flash_start_) {
            std::fprintf(err_, "Error: Ending offset %06X is not beyond the starting offset %06X.\n",
                         flash_end_, flash_start_);
        } else {
            break;
        }
        if (!interactive_)
            throw Stop{};
    }
    for (;;) {
        if (interactive_)
            ask_hex("Starting offset in file", file_offset_);
        // The length check below adds in 64 bits, so large offsets cannot wrap. It bounds file
        // offset plus length by the bank size, which is at most image_max, so the image indexes
        // used later stay inside the buffer.
        if (file_offset_ % 4 != 0) {
            std::fprintf(err_, "Error: Starting offset in file %06X is not a multiple of 4.\n", file_offset_);
        } else if (uint64_t(bank_size) < uint64_t(file_offset_) + flash_end_ - flash_start_) {
            std::fprintf(err_, "Error: Area specified extends beyond end of flash.\n");
        } else {
            break;
        }
        if (!interactive_)
            throw Stop{};
    }

    // 6. One range over the image.
    ranges_ = {{flash_start_, flash_end_, false}};

    // 7. Regions that are left alone.
    for (const Region& r : regions_) {
        // Tested against what is left of the ranges, so a region outside the area written, or
        // already cut away, raises no question.
        bool overlaps = false;
        for (const Range& g : ranges_)
            overlaps |= r.start < g.end && g.start < r.end;
        if (!overlaps)
            continue;
        if (!interactive_) {
            if (r.skip)
                cut(r.start, r.end);
            continue;
        }
        char q[512];
        std::snprintf(q, sizeof q, "Do you wish to skip the %s block", r.name.c_str());
        if (ask_yes(q, r.skip)) {
            cut(r.start, r.end);
            continue;
        }
        if (!r.protect)
            continue;
        std::fprintf(out_, "Updating the %s block is potentially dangerous\n", r.name.c_str());
        std::snprintf(q, sizeof q, "Do you want to update the %s block", r.name.c_str());
        // The answer offered is No when the mode matches the flash's width and Yes when it
        // differs.
        std::string v = uint32_t(width_) != w ? "Yes" : "No";
        ask_text(q, v);
        // Only an answer starting with n leaves the block alone; with another one the update goes
        // ahead.
        if (!v.empty() && (v[0] == 'n' || v[0] == 'N')) {
            cut(r.start, r.end);
            continue;
        }
        // Looks at byte 20 of the file itself, whatever file_offset_ is. With the mark in place
        // the last question is left out.
        if (std::memcmp(image_.data() + 20, "lFtB", 4) == 0)
            continue;
        std::fprintf(out_, "This file does not look like it contains a valid %s\n", r.name.c_str());
        v = "No";
        ask_text("Are you sure you want to continue", v);
        if (!v.empty() && (v[0] == 'n' || v[0] == 'N'))
            cut(r.start, r.end);
    }

    // 8. Long runs of zeros are sent as fills.
    split_zero_runs();
}

// ---------------------------------------------------------------- sending

void Flashtool::send_data()
{
    // Each step waits for the agent's answer before the next. A fill is one command; a data range
    // is DATA, the compressed bytes, a checksum and then INFL with the flash offset it belongs to.
    // An unexpected answer throws Stop, so write_flash() is reached only when all ranges have been
    // accepted.
    std::fprintf(out_, "Sending data to remote system...\n");
    uint64_t total = 0;
    for (const Range& r : ranges_)
        if (!r.zero)
            total += r.end - r.start;
    double done = 0;
    int shown = -1;
    std::vector<uint8_t> packed;
    for (const Range& r : ranges_) {
        if (r.zero) {
            command("FILL", {r.start, r.end - r.start, 0});
            std::string a = reply();
            if (a.compare(0, 4, "okfi") != 0) {
                std::fprintf(err_, "Error in doing zero fill %X %X: '%s'\n", r.start, r.end, a.c_str());
                throw Stop{};
            }
            continue;
        }
        // Room for the range compressed, whatever its bytes.
        packed.resize(compressBound(r.end - r.start));
        uLongf clen = uLongf(packed.size());
        // Turns the range's flash offset into an image index, the same way as byte_at in
        // split_zero_runs().
        const uint8_t* src = image_.data() + (r.start - flash_start_ + file_offset_);
        int z = compress(packed.data(), &clen, src, r.end - r.start);
        if (z != Z_OK) {
            std::fprintf(err_, "Error in data compression, aborting: %d\n", z);
            throw Stop{};
        }
        // The length announced is the compressed one, and the loop below sends exactly that many
        // bytes.
        command("DATA", {0, uint32_t(clen)});
        std::string a = reply();
        if (a.compare(0, 2, "ok") != 0) {
            std::fprintf(err_, "Error in doing data send %X: '%s'\n", unsigned(clen), a.c_str());
            throw Stop{};
        }
        for (uLongf at = 0; at < clen; at += 128) {
            size_t n = std::min<uLongf>(128, clen - at);
            if (!port_->write(packed.data() + at, n))
                throw Stop{};
            // Counts uncompressed bytes in proportion: a range of 0x10000 bytes packed into 512
            // goes out in four blocks, each worth 16384. total is in the same measure and leaves
            // out the fills.
            done += double(r.end - r.start) * double(n) / double(clen);
            int pct = total ? int(std::lround(100.0 * done / double(total))) : 100;
            if (pct != shown) {
                std::fprintf(out_, "\r Percent complete: %3d ", pct);
                std::fflush(out_);
                shown = pct;
            }
        }
        send("\n");
        a = reply();
        if (a.compare(0, 4, "okda") != 0) {
            std::fprintf(err_, "Error in doing data send %X: '%s'\n", unsigned(clen), a.c_str());
            throw Stop{};
        }
        // The CRC covers the compressed bytes as sent, not the image; the agent's value is the hex
        // number after okda.
        uint32_t crc = uint32_t(crc32(0L, packed.data(), uInt(clen)));
        uint32_t theirs = uint32_t(std::strtoul(a.c_str() + 4, nullptr, 16));
        if (theirs != crc) {
            std::fprintf(err_, "Error in CRC for data send: %X %X\n", theirs, crc);
            throw Stop{};
        }
        command("INFL", {0, uint32_t(clen), r.start});
        a = reply();
        if (a.compare(0, 4, "okin") != 0) {
            std::fprintf(err_, "Error in doing inflate: '%s'\n", a.c_str());
            throw Stop{};
        }
    }
}

// Has the agent write what send_data() passed to it. Data and fill ranges that touch are joined
// first, so one WRIT covers what split_zero_runs() had divided; gaps left by cut() stay gaps and
// are not written.
void Flashtool::write_flash()
{
    std::fprintf(out_, "\nUpdating flash...\n");
    std::vector<Range> joined;
    for (const Range& r : ranges_) {
        if (!joined.empty() && joined.back().end == r.start)
            joined.back().end = r.end;
        else
            joined.push_back({r.start, r.end, false});
    }
    uint64_t total = 0;
    for (const Range& r : joined)
        total += r.end - r.start;
    // The agent's bank size, brought to the width of the mode: doubled for 32-bit mode on 16-bit
    // flash, halved for 16-bit mode on 32-bit flash.
    uint32_t bank_base_size = uint32_t(unit_) * uint32_t(width_) * 8192;
    if (mode_ == 2 && width_ == 16)
        bank_base_size *= 2;
    if (mode_ == 1 && width_ == 32)
        bank_base_size /= 2;
    uint64_t base = uint64_t(bank_) * bank_base_size;
    uint64_t done = 0;
    for (const Range& r : joined) {
        // The bank number, 0 to 3, goes in the top two bits: bank 1 with start 0x20000 gives
        // 0x40020000.
        uint32_t tagged = r.start | (uint32_t(bank_) << 30);
        uint32_t mode32 = mode_ == 2 ? 1 : 0;
        command("WRIT", {r.start, r.end - r.start, tagged, mode32});
        // The positions in the stat lines are compared with base plus start, so they count from
        // the start of bank 0.
        uint64_t previous = base + r.start;
        for (;;) {
            std::string a = reply();
            if (a.compare(0, 4, "okwr") == 0)
                break;
            if (a.compare(0, 4, "stat") != 0) {
                std::fprintf(err_, "Error in doing Flash Write %X %X: '%s'\n", r.start, r.end, a.c_str());
                throw Stop{};
            }
            uint64_t now = hex_field(a, 5, 8);
            // Only forward movement counts; a repeated or lower position adds nothing to the
            // progress.
            if (now > previous) {
                done += now - previous;
                previous = now;
            }
            int pct = total ? int(std::min<uint64_t>(100, done * 100 / total)) : 100;
            std::fprintf(out_, "\r Percent Complete: %3d ", pct);
            std::fflush(out_);
        }
    }
    std::fprintf(out_, "\ndone\n");
}

// ---------------------------------------------------------------- main

int Flashtool::run(int argc, char** argv)
{
    std::fprintf(out_, "Flash Utility, Version 1.2.76\n");
    bool stop_ok = false;
    if (!parse(argc, argv, stop_ok))
        return stop_ok ? 0 : 1;
    // Comes after -a and -s have been applied, and before a port is opened, so no board is needed.
    if (print_regions_) {
        for (const Region& r : regions_)
            std::fprintf(out_, "%08X %08X %s Region, default is to%s skip\n", r.start, r.end, r.name.c_str(),
                         r.skip ? "" : " not");
        return 0;
    }
    try {
        if (interactive_) {
            std::fprintf(out_, "Numeric parameters (other than the bank and comm port) should be\n"
                               "entered as hexadecimal numbers without the leading '0x'.\n"
                               "Enter a blank line to accept the default value.\n"
                               "Enter a period ('.') to abort the program.\n");
            if (ask_yes("Use Serial Port", !use_channel_)) {
                use_channel_ = false;
                ask_int("Comm port", serial_port_);
            } else {
                use_channel_ = true;
                ask_int("BCX port", channel_port_);
            }
        }
        port_ = use_channel_ ? open_channel(channel_port_, err_) : open_serial(serial_port_, err_);
        if (!port_)
            return 1;
        // The values from info() are checked right after it, before prepare() calculates with
        // them.
        greet();
        info();
        if (width_ != 16 && width_ != 32) {
            std::fprintf(err_, "Error: the agent reports a flash width of %d bits\n", width_);
            throw Stop{};
        }
        // One known part is enough to go on; the other banks are listed as Unknown and are not
        // chosen.
        bool any = false;
        for (uint8_t c : codes_)
            any |= part(c) != nullptr;
        if (!any) {
            std::fprintf(err_, "No recognized flash types found on board: %02X %02X %02X %02X\n", codes_[0],
                         codes_[1], codes_[2], codes_[3]);
            throw Stop{};
        }
        std::fprintf(out_, "CPU Revision: %08X\n", revision_);
        std::fprintf(out_, "Flash Width: %d\n", width_);
        std::fprintf(out_, "Flash Bank Size: %d KBytes\n", unit_ * width_ * 8);
        for (int b = 0; b < 4; ++b) {
            const Part_type* p = part(codes_[b]);
            std::fprintf(out_, "Flash Type Bank[%d]: %s\n", b, p ? p->name : "Unknown");
        }
        if (mode_ == 0)
            mode_ = width_ == 16 ? 1 : 2;
        prepare();
        send_data();
        write_flash();
    } catch (const Stop&) {
        std::fflush(out_);
        port_.reset();
        return 1;
    }
    port_.reset();
    return 0;
}

}  // namespace

// An environment variable such as COM1 names the device if it is set and not empty. Otherwise port
// 1 is /dev/ttyS0, since those names count from 0; port 0 gives /dev/ttyS0 too.
std::string serial_device(int port)
{
    std::string var = "COM" + std::to_string(port);
    const char* v = std::getenv(var.c_str());
    if (v && *v)
        return v;
    return "/dev/ttyS" + std::to_string(port > 0 ? port - 1 : 0);
}

int flashtool_main(int argc, char** argv, const Flash_env& env)
{
    Flashtool t(env);
    return t.run(argc, argv);
}

}  // namespace utils
