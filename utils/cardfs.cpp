/*
 * Serves file requests that a program on the board sends over one channel, working below the
 * folder the tool is started in. cardfs_main checks the arguments, opens the channel and the
 * folder, and hands both to File_server. Its serve() loop reads a request into req_, picks a
 * handler by the low half of the first word, and the handler answers with one or two messages.
 * Open files live in table_, whose index is the board's handle. A reset of the board closes them
 * all, and the request in hand is abandoned.
 */
#include "utils/cardfs.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "driver/client/qnvcard.h"
#include "platform/help.h"
#include "utils/board_errno.h"
#include "utils/open_beneath.h"

namespace utils {

namespace {

const char usage_text[] = "Usage: cardfs [-d] [-l] channel\n"
                          "-d specifies that debug info should be printed on stderr.\n"
                          "-l specifies that file opens and closes should be printed.\n"
                          "channel is a two-digit string indicating what channel should\n"
                          "   should be opened. An example would be 00\n";

constexpr uint32_t op_open = 0xF201, op_del = 0xF202, op_close = 0xF203, op_read = 0xF204, op_write = 0xF205,
                   op_ioctl = 0xF206;
constexpr size_t max_request = 296;
constexpr int table_size = 1024;
// The board asks for any count; more than this at once is not granted.
constexpr uint32_t max_transfer = 1u << 20;

// Outcome of an exchange with the board. After reset the files are already closed and the current
// request must be dropped; after fatal the message has already been printed and serve() returns 1.
enum class Io { ok, reset, fatal };

class File_server {
public:
    File_server(qnvcard* h, int root, bool debug, bool log, const Tool_env& env)
        : h_(h), root_(root), debug_(debug), log_(log), env_(env), table_(table_size, -1)
    {
    }
    ~File_server() { close_all(); }

    int serve();

private:
    // Reads little-endian word i of the request. Bytes past len_ count as 0, so a short request
    // does not pick up bytes left from the one before: with len_ 6, word(1) is req_[4] | req_[5]
    // << 8.
    uint32_t word(size_t i) const
    {
        uint32_t v = 0;
        for (size_t b = 0; b < 4; ++b)
            if (4 * i + b < len_)
                v |= uint32_t(req_[4 * i + b]) << (8 * b);
        return v;
    }
    Io read_message(uint8_t* to, uint32_t n, uint32_t& got, bool& longer);
    Io drain();
    Io send(const std::vector<uint32_t>& words);
    Io send_bytes(const uint8_t* p, uint32_t n);
    bool target_reset();
    void close_all();
    bool grow(uint32_t count);
    // A name of the request from byte at; false with the board's error
    // number when there is none.
    bool name_at(size_t at, std::string& name, int32_t& error) const;
    int32_t check_path(const std::string& name) const;
    // EXDEV is answered with the same access error that check_path() gives; other values go
    // through board_errno().
    int32_t fail_status(int e) const { return e == EXDEV ? board_error::access : board_errno(e); }

    Io do_open();
    Io do_del();
    Io do_close();
    Io do_read();
    Io do_write();
    Io do_ioctl();

    qnvcard* h_;
    int root_;
    bool debug_, log_;
    const Tool_env& env_;
    std::vector<int> table_;
    int next_ = 0;
    std::vector<uint8_t> buffer_;
    uint8_t req_[max_request] = {};
    uint32_t len_ = 0;
    bool req_longer_ = false;
    // Offline results in a row; a successful read sets it back to 0, a successful write does not.
    int offline_ = 0;
};

// Setting each entry to -1 frees the slot and lets this be called again, as a reset and the
// destructor both come through here.
void File_server::close_all()
{
    for (int& fd : table_) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

// Called when a read or write finds the board offline. With retry_limit 3 the first three in a row
// each wait retry_ms and return true; the fourth prints the error and returns false.
bool File_server::target_reset()
{
    // The board was reset: what it had open is gone.
    close_all();
    if (debug_)
        std::fprintf(env_.err, "Target reset\n");
    if (++offline_ > env_.retry_limit) {
        std::fprintf(env_.err, "Unexpected error in ReadFile: %d\n",
                     qnvcard_errno(QNVCARD_STATUS_DEVICE_OFF_LINE));
        return false;
    }
    sleep_ms(env_.retry_ms);
    return true;
}

// Offline becomes reset or fatal, another failure is fatal, and a message larger than n is a
// success with longer set. The caller must then fetch the rest with drain(), or the next read
// would return the tail of this message.
Io File_server::read_message(uint8_t* to, uint32_t n, uint32_t& got, bool& longer)
{
    uint32_t s = qnvcard_read(h_, to, n, &got, -1);
    if (s == QNVCARD_STATUS_DEVICE_OFF_LINE)
        return target_reset() ? Io::reset : Io::fatal;
    if (!qnvcard_read_ok(s)) {
        std::fprintf(env_.err, "Unexpected error in ReadFile: %d\n", qnvcard_errno(s));
        return Io::fatal;
    }
    offline_ = 0;
    longer = s == QNVCARD_STATUS_BUFFER_OVERFLOW;
    return Io::ok;
}

// Takes the rest of a message off the channel.
Io File_server::drain()
{
    uint8_t scrap[4096];
    for (;;) {
        uint32_t got = 0;
        bool longer = false;
        Io r = read_message(scrap, sizeof scrap, got, longer);
        if (r != Io::ok || !longer)
            return r;
    }
}

Io File_server::send_bytes(const uint8_t* p, uint32_t n)
{
    uint32_t done = 0;
    uint32_t s = qnvcard_write(h_, p, n, &done, -1);
    if (s == QNVCARD_STATUS_DEVICE_OFF_LINE)
        return target_reset() ? Io::reset : Io::fatal;
    if (s != QNVCARD_STATUS_SUCCESS) {
        std::fprintf(env_.err, "Unexpected error in WriteFile: %d\n", qnvcard_errno(s));
        return Io::fatal;
    }
    if (done != n) {
        std::fprintf(env_.err, "Too few bytes written %d vs %d\n", int(done), int(n));
        return Io::fatal;
    }
    return Io::ok;
}

// Packs the words little-endian into one message, the order word() reads: 0x00030000 goes out as
// 00 00 03 00.
Io File_server::send(const std::vector<uint32_t>& words)
{
    std::vector<uint8_t> b;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(w >> (8 * i)));
    return send_bytes(b.data(), uint32_t(b.size()));
}

// Makes buffer_ at least count bytes, rounded up to 4096: 1 gives 4096, 4097 gives 8192. Growing
// discards the old contents, so it must be called before data is read in.
bool File_server::grow(uint32_t count)
{
    size_t want = (size_t(count) + 4095) / 4096 * 4096;
    if (want <= buffer_.size())
        return true;
    try {
        buffer_.clear();
        buffer_.shrink_to_fit();
        buffer_.resize(want);
    } catch (const std::bad_alloc&) {
        std::fprintf(env_.err, "Error: unable to allocate buffer of size 0x%X\n", unsigned(want));
        return false;
    }
    return true;
}

// Finds the terminating zero within the bytes received and turns backslashes into slashes, so the
// path checks see one separator. On failure name stays as it was and error is set.
bool File_server::name_at(size_t at, std::string& name, int32_t& error) const
{
    for (size_t i = at; i < len_; ++i) {
        if (req_[i] == 0) {
            name.assign(reinterpret_cast<const char*>(req_ + at), i - at);
            for (char& c : name)
                if (c == '\\')
                    c = '/';
            return true;
        }
    }
    // No terminator: cut off by the request's size, or never there.
    error = req_longer_ ? board_error::name_too_long : board_error::not_open;
    return false;
}

// Judges the text alone; 0 means accepted. Empty names, absolute names and names with a drive such
// as c:x are refused, and so is a component of exactly two dots: a/../b fails, a..b passes.
int32_t File_server::check_path(const std::string& name) const
{
    if (name.empty())
        return board_errno(ENOENT);
    if (name[0] == '/' || (name.size() >= 2 && name[1] == ':'))
        return board_error::access;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0)
            return board_error::access;
        start = end + 1;
    }
    return 0;
}

// Picks a slot, checks the path, opens below root_ and answers with a status and a handle. Each
// step runs only if those before it succeeded, so a full table is reported before a bad path.
Io File_server::do_open()
{
    uint32_t flags = word(1), mode = word(2);
    std::string name;
    int32_t status = 0;
    bool named = name_at(12, name, status);
    if (debug_)
        std::fprintf(env_.err, "OPEN %X %X '%s'\n", flags, mode, name.c_str());
    int slot = -1;
    if (named) {
        // The search begins after the slot used last and wraps from 1023 to 0, so a freed handle
        // is not given out again until the search comes round to it.
        for (int i = 0, at = next_; i < table_size; ++i, at = (at + 1) % table_size) {
            if (table_[at] < 0) {
                slot = at;
                break;
            }
        }
        if (slot < 0)
            status = board_error::table_full;
    }
    if (named && slot >= 0)
        status = check_path(name);
    if (named && slot >= 0 && status == 0) {
        int f = 0;
        if (flags & 0x01)
            f |= O_CREAT;
        if (flags & 0x02)
            f |= O_TRUNC;
        if (flags & 0x04)
            f |= O_APPEND;
        if (flags & 0x08)
            f |= O_EXCL;
        // 0x40 alone is write-only, both bits are read and write; 0x00 and 0x20 open for reading.
        uint32_t access = flags & 0x60;
        f |= access == 0x40 ? O_WRONLY : access == 0x60 ? O_RDWR : O_RDONLY;
        mode_t m = 0;
        if (mode & 0x100)
            m |= S_IRUSR | S_IRGRP | S_IROTH;
        if (mode & 0x80)
            m |= S_IWUSR | S_IWGRP | S_IWOTH;
        int fd = open_beneath(root_, name.c_str(), f, m);
        if (fd < 0) {
            status = fail_status(errno);
        } else {
            table_[slot] = fd;
            next_ = (slot + 1) % table_size;
            if (log_)
                std::fprintf(env_.err, "Opening \"%s\" on channel %d.\n", name.c_str(), slot);
        }
    }
    // The slot goes in the upper half, where later requests carry it: slot 3 gives 0x00030000.
    // Slot 0 gives 0, the value also sent on failure, so only the status tells them apart.
    uint32_t handle = status == 0 ? uint32_t(slot) << 16 : 0;
    if (debug_)
        std::fprintf(env_.err, "open<- %X %X\n", uint32_t(status), handle);
    return send({uint32_t(status), handle});
}

// Splits the name into parent and last part, opens the parent below root_ and unlinks in it. For
// a/b/c.txt that is folder a/b and name c.txt; a name without a slash uses the root itself.
Io File_server::do_del()
{
    std::string name;
    int32_t status = 0;
    bool named = name_at(4, name, status);
    if (debug_)
        std::fprintf(env_.err, "DEL '%s'\n", name.c_str());
    if (named)
        status = check_path(name);
    if (named && status == 0) {
        if (log_)
            std::fprintf(env_.err, "Deleting \"%s\".\n", name.c_str());
        size_t slash = name.rfind('/');
        std::string folder = slash == std::string::npos ? "." : name.substr(0, slash);
        std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
        int dir = open_beneath(root_, folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY, 0);
        if (dir < 0) {
            status = fail_status(errno);
        } else {
            // Flag 0 makes unlinkat refuse a folder, and a symbolic link is removed itself rather
            // than its target. errno is read before close() can change it.
            if (::unlinkat(dir, base.c_str(), 0) != 0)
                status = fail_status(errno);
            ::close(dir);
        }
    }
    if (debug_)
        std::fprintf(env_.err, "del<- %X\n", uint32_t(status));
    return send({uint32_t(status)});
}

Io File_server::do_close()
{
    uint32_t handle = word(0) >> 16;
    if (debug_)
        std::fprintf(env_.err, "CLOSE %X\n", handle);
    int32_t status = 0;
    // The upper 16 bits can hold values up to 65535, so the handle is tested before it indexes
    // table_.
    if (handle >= table_size) {
        status = board_error::bad_handle;
    } else if (table_[handle] < 0) {
        status = board_error::not_open;
    } else {
        if (log_)
            std::fprintf(env_.err, "Closing channel %d.\n", int(handle));
        if (::close(table_[handle]) != 0)
            status = board_errno(errno);
        // The slot is freed even when close() fails, since Linux releases the descriptor in any
        // case.
        table_[handle] = -1;
    }
    if (debug_)
        std::fprintf(env_.err, "close<- %X\n", uint32_t(status));
    return send({uint32_t(status)});
}

// Answers in two messages: status and byte count, then the data. The second is sent only on
// success with a non-zero count, so end of file is status 0, count 0 and nothing more.
Io File_server::do_read()
{
    uint32_t handle = word(0) >> 16, count = word(1);
    if (debug_)
        std::fprintf(env_.err, "READ %X %d\n", handle, int(count));
    int32_t status = 0;
    uint32_t done = count;
    if (handle >= table_size) {
        status = board_error::bad_handle;
    } else if (table_[handle] < 0) {
        status = board_error::not_open;
    } else {
        // A larger request is cut to 1 MiB: for 0x300000 the board gets at most 0x100000 bytes,
        // and the count sent says how many.
        uint32_t take = count < max_transfer ? count : max_transfer;
        if (!grow(take))
            return Io::fatal;
        ssize_t n = take ? ::read(table_[handle], buffer_.data(), take) : 0;
        if (n < 0) {
            status = board_errno(errno);
            done = 0;
        } else {
            done = uint32_t(n);
        }
    }
    if (debug_)
        std::fprintf(env_.err, "read<- %X %X\n", uint32_t(status), done);
    Io r = send({uint32_t(status), done});
    if (r == Io::ok && status == 0 && done != 0)
        r = send_bytes(buffer_.data(), done);
    return r;
}

// Takes the data message off the channel before looking at the handle; left there, serve() would
// read it as the next request. A count of 0 has no data message.
Io File_server::do_write()
{
    uint32_t handle = word(0) >> 16, count = word(1);
    if (debug_)
        std::fprintf(env_.err, "WRITE %X %d\n", handle, int(count));
    // The data message comes first, whatever the handle.
    uint32_t got = 0;
    bool too_big = count > max_transfer;
    if (count != 0) {
        bool longer = false;
        Io r;
        if (too_big) {
            r = drain();
        } else {
            if (!grow(count))
                return Io::fatal;
            r = read_message(buffer_.data(), count, got, longer);
            // Bytes beyond the announced count are discarded. A message shorter than count is
            // written as it is, got bytes long.
            if (r == Io::ok && longer)
                r = drain();
        }
        if (r != Io::ok)
            return r;
    }
    int32_t status = 0;
    uint32_t done = count;
    if (handle >= table_size) {
        status = board_error::bad_handle;
    } else if (table_[handle] < 0) {
        status = board_error::not_open;
    } else if (too_big) {
        status = board_errno(EINVAL);
        done = 0;
    } else {
        ssize_t n = got ? ::write(table_[handle], buffer_.data(), got) : 0;
        if (n < 0) {
            status = board_errno(errno);
            done = 0;
        } else {
            done = uint32_t(n);
        }
    }
    if (debug_)
        std::fprintf(env_.err, "write<- %X %X\n", uint32_t(status), done);
    return send({uint32_t(status), done});
}

// Each control request ends in an error; the handle only decides which one.
Io File_server::do_ioctl()
{
    uint32_t handle = word(0) >> 16;
    if (debug_)
        std::fprintf(env_.err, "IOCTL %X %X %X\n", handle, word(1), word(2));
    int32_t status = handle >= table_size ? board_error::bad_handle
                     : table_[handle] < 0 ? board_error::not_open
                                          : board_error::open_file;  // no control function is served
    if (debug_)
        std::fprintf(env_.err, "ioctl<- %X\n", uint32_t(status));
    return send({uint32_t(status)});
}

// Runs until a fatal error and then returns 1; there is no other way out. A reset, even in the
// middle of a handler, just leads to the next read.
int File_server::serve()
{
    close_all();
    for (;;) {
        uint32_t got = 0;
        bool longer = false;
        Io r = read_message(req_, sizeof req_, got, longer);
        if (r == Io::fatal)
            return 1;
        if (r == Io::reset)
            continue;
        // Set before drain(), which reads into its own scrap buffer, so req_ keeps the first 296
        // bytes for the handler.
        len_ = got;
        req_longer_ = longer;
        if (longer) {
            r = drain();  // a request is at most 296 bytes; the rest is not ours
            if (r == Io::fatal)
                return 1;
            if (r == Io::reset)
                continue;
        }
        // The low half is the operation and the high half the handle: 0x0003F204 is a read on
        // handle 3.
        uint32_t code = word(0) & 0xFFFF;
        switch (code) {
        case op_open: r = do_open(); break;
        case op_del: r = do_del(); break;
        case op_close: r = do_close(); break;
        case op_read: r = do_read(); break;
        case op_write: r = do_write(); break;
        case op_ioctl: r = do_ioctl(); break;
        default:
            std::fprintf(env_.err, "Unknown function requested: 0x%X\n", word(0));
            // No answer is sent for an unknown code; the loop goes on.
            r = Io::ok;
            break;
        }
        std::fflush(env_.err);
        if (r == Io::fatal)
            return 1;
    }
}

}  // namespace

int cardfs_main(int argc, char** argv, const Tool_env& env)
{
    bool debug = false, log = false;
    const char* channel = nullptr;
    if (platform::help_asked(argc, argv)) {
        std::fputs(usage_text, env.out);
        platform::print_manual_pointer(env.out, "cardfs");
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-d") == 0)
            debug = true;
        else if (std::strcmp(argv[i], "-l") == 0)
            log = true;
        else
            channel = argv[i];
    }
    if (!channel) {
        std::fprintf(env.err, "No channel specified.\n");
        std::fputs(usage_text, env.err);
        return 1;
    }
    if (std::strlen(channel) != 2 || !std::isdigit(static_cast<unsigned char>(channel[0])) ||
        !std::isdigit(static_cast<unsigned char>(channel[1]))) {
        std::fprintf(env.err, "Channel '%s' is invalid.\n", channel);
        std::fputs(usage_text, env.err);
        return 1;
    }
    std::string name = channel_device(channel);
    qnvcard* h = nullptr;
    uint32_t s = qnvcard_open(name.c_str(), QNVCARD_READ | QNVCARD_WRITE, &h);
    if (s == QNVCARD_STATUS_OBJECT_NAME_NOT_FOUND) {
        std::fprintf(env.err, "Device %s not found. Make sure driver is started.\n", name.c_str());
        return 1;
    }
    if (s != QNVCARD_STATUS_SUCCESS) {
        std::fprintf(env.err, "Can't open %s: %d\n", name.c_str(), qnvcard_errno(s));
        return 1;
    }
    // The board may hold 1024 files at once.
    rlimit files;
    // Raises only the soft limit, and no higher than the hard one or 4096: soft 1024 with hard
    // 2048 becomes 2048. If this fails, the server runs with the old limit.
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 1100 && files.rlim_max > files.rlim_cur) {
        files.rlim_cur = files.rlim_max < 4096 ? files.rlim_max : 4096;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    int root = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) {
        std::fprintf(env.err, "Can't open %s: %d\n", ".", errno);
        qnvcard_close(h);
        return 1;
    }
    int status;
    {
        // The inner block ends the server's life, and with it the files still open, before root
        // and the channel are closed.
        File_server server(h, root, debug, log, env);
        status = server.serve();
    }
    ::close(root);
    qnvcard_close(h);
    return status;
}

}  // namespace utils
