// cardfs serving the board's file requests: the input is what the board
// sends on the channel, as records (the first byte of each picks its kind):
// open, delete, close, read, write (its data message follows), control, a
// raw message of any bytes, and a reset of the board. The names of the
// requests are the input's bytes: paths of any kind.
//
// The served folder holds files, a folder and symbolic links that lead out
// of it (to the folder above, to a folder beside it by a relative and by an
// absolute path, to a file there). cardfs must keep every request inside
// the served folder: the folder beside it is byte for byte what it was,
// and nothing else appears beside it. Each request gets its reply, of the
// request's shape, before the next one is read (a read's data in a message
// of its own, of the size the reply gives and no more than was asked); a
// path that starts with "/" or has a ".." part is refused as outside the
// folder; and cardfs leaves no file open when it ends.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/client/qnvcard.h"
#include "fuzz/card_link.h"
#include "fuzz/harness.h"
#include "utils/board_errno.h"
#include "utils/cardfs.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t op_open = 0xF201, op_del = 0xF202, op_close = 0xF203, op_read = 0xF204, op_write = 0xF205,
                   op_ioctl = 0xF206;
constexpr size_t max_request = 296;

std::string scratch;
std::string outside_before;
std::string beside_before;
FILE* quiet = nullptr;

// Every entry below a folder with its kind and, for files and links, what
// they hold; in name order.
void fingerprint(const fs::path& dir, const fs::path& rel, std::string& out)
{
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        entries.push_back(e);
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    for (const auto& e : entries) {
        const fs::path r = rel / e.path().filename();
        if (e.is_symlink(ec)) {
            out += "L " + r.string() + " -> " + fs::read_symlink(e.path(), ec).string() + "\n";
        } else if (e.is_directory(ec)) {
            out += "D " + r.string() + "\n";
            fingerprint(e.path(), r, out);
        } else {
            out += "F " + r.string() + " " + fuzz::read_file(e.path().string()) + "\n";
        }
    }
}

std::string fingerprint(const std::string& dir)
{
    std::string out;
    fingerprint(dir, "", out);
    return out;
}

// The scratch folder's own entries (the served folder and what is beside it).
std::string beside()
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(scratch))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& n : names)
        out += n + "\n";
    return out;
}

void make_served()
{
    std::error_code ec;
    fs::remove_all(scratch + "served", ec);
    fs::create_directories(scratch + "served/sub");
    fuzz::write_file(scratch + "served/a.txt", "alpha\n");
    fuzz::write_file(scratch + "served/sub/b.txt", "beta\n");
    fs::create_directory_symlink("..", scratch + "served/up");
    fs::create_directory_symlink("../outside", scratch + "served/out");
    fs::create_directory_symlink(scratch + "outside", scratch + "served/abs");
    fs::create_symlink("../outside/secret", scratch + "served/secret");
    fs::create_directory_symlink("../../outside", scratch + "served/sub/deep");
    fs::create_directory_symlink("sub", scratch + "served/inside");
}

int open_files()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

void put32(std::vector<uint8_t>& m, uint32_t w)
{
    for (int i = 0; i < 4; ++i)
        m.push_back(uint8_t(w >> (8 * i)));
}

uint32_t le32(const std::vector<uint8_t>& m, size_t at)
{
    uint32_t v = 0;
    for (size_t b = 0; b < 4; ++b)
        if (at + b < m.size())
            v |= uint32_t(m[at + b]) << (8 * b);
    return v;
}

// What the board expects back for a request it sent.
struct Expect {
    uint32_t op = 0;  // 0: no reply
    uint32_t count = 0;
    bool outside = false;  // the name leaves the folder: refused
    bool named = false;
};

// The request's name from byte at, as cardfs reads it, and whether it
// names a place outside the folder.
Expect name_of(const std::vector<uint8_t>& m, size_t at, Expect e)
{
    const size_t n = std::min(m.size(), max_request);
    for (size_t i = at; i < n; ++i) {
        if (m[i] != 0)
            continue;
        std::string name(m.begin() + long(at), m.begin() + long(i));
        std::replace(name.begin(), name.end(), '\\', '/');
        e.named = true;
        e.outside = !name.empty() && name[0] == '/';
        size_t start = 0;
        while (start <= name.size()) {
            size_t end = name.find('/', start);
            if (end == std::string::npos)
                end = name.size();
            if (name.compare(start, end - start, "..") == 0)
                e.outside = true;
            start = end + 1;
        }
        break;
    }
    return e;
}

Expect expectation(const std::vector<uint8_t>& m)
{
    Expect e;
    const uint32_t op = le32(m, 0) & 0xFFFF;
    switch (op) {
    case op_open: e.op = op; return name_of(m, 12, e);
    case op_del: e.op = op; return name_of(m, 4, e);
    case op_close:
    case op_ioctl:
    case op_write: e.op = op; return e;
    case op_read:
        e.op = op;
        e.count = le32(m, 4);
        return e;
    default: return e;
    }
}

class Board : public fuzz::Card_board {
public:
    Board(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint32_t on_write(const uint8_t* p, size_t n) override
    {
        replies_.emplace_back(p, p + n);
        return QNVCARD_STATUS_SUCCESS;
    }

    // cardfs reads the next request: the last one has had its answer.
    void on_idle() override
    {
        check_replies();
        next_record();
    }

    void finish() { check_replies(); }

private:
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t u16()
    {
        const uint32_t lo = byte();
        return lo | uint32_t(byte()) << 8;
    }
    std::vector<uint8_t> bytes(size_t n)
    {
        n = std::min(n, size_ - at_);
        std::vector<uint8_t> v(data_ + at_, data_ + at_ + n);
        at_ += n;
        return v;
    }
    // A name: its length, its bytes, and the terminator unless the
    // length's top bit leaves it off.
    void name(std::vector<uint8_t>& m)
    {
        const uint8_t n = byte();
        const std::vector<uint8_t> b = bytes(n & 0x7F);
        m.insert(m.end(), b.begin(), b.end());
        if (!(n & 0x80))
            m.push_back(0);
    }
    void send(const std::vector<uint8_t>& m, bool request)
    {
        fuzz::card_link::queue(m.data(), m.size());
        if (request)
            expect_ = expectation(m);
    }
    // The data message that follows a write request with a count.
    void data_after(const std::vector<uint8_t>& request)
    {
        if ((le32(request, 0) & 0xFFFF) == op_write && le32(request, 4) != 0)
            send(bytes(u16() % 4096), false);
    }

    void next_record()
    {
        expect_ = Expect{};
        if (at_ >= size_)
            return;
        const uint8_t kind = byte() % 8;
        std::vector<uint8_t> m;
        switch (kind) {
        case 0:
            put32(m, op_open);
            put32(m, byte());         // the flags
            put32(m, u16() & 0x1FF);  // the mode
            name(m);
            break;
        case 1:
            put32(m, op_del);
            name(m);
            break;
        case 2: put32(m, op_close | u16() << 16); break;
        case 3:
            put32(m, op_read | u16() << 16);
            put32(m, u16());
            break;
        case 4:
            put32(m, op_write | u16() << 16);
            put32(m, u16() % 4096);
            break;
        case 5:
            put32(m, op_ioctl | u16() << 16);
            put32(m, u16());
            put32(m, u16());
            break;
        case 6: m = bytes(u16() % 512); break;
        default:
            fuzz::card_link::go_offline();
            reset_ = true;
            return;
        }
        send(m, true);
        data_after(m);
    }

    void check_replies()
    {
        const Expect e = expect_;
        std::vector<std::vector<uint8_t>> r;
        r.swap(replies_);
        expect_ = Expect{};
        if (reset_) {
            reset_ = false;
            if (!r.empty())
                fuzz::fail("cardfs answered a board that was reset");
            return;
        }
        if (e.op == 0) {
            if (!r.empty())
                fuzz::fail("cardfs answered a request it does not know (%zu messages)", r.size());
            return;
        }
        const size_t words = e.op == op_open || e.op == op_read || e.op == op_write ? 2 : 1;
        if (r.empty() || r[0].size() != 4 * words)
            fuzz::fail("request %04X got %zu messages, the first of %zu bytes, not one of %zu", e.op,
                       r.size(), r.empty() ? 0 : r[0].size(), 4 * words);
        const int32_t status = int32_t(le32(r[0], 0));
        if (e.op == op_read && status == 0 && le32(r[0], 4) != 0) {
            const uint32_t done = le32(r[0], 4);
            if (done > e.count || r.size() != 2 || r[1].size() != done)
                fuzz::fail("a read of %u bytes said %u and sent %zu messages", e.count, done, r.size());
            return;
        }
        if (r.size() != 1)
            fuzz::fail("request %04X got %zu messages", e.op, r.size());
        if (e.op == op_open && status != 0 && le32(r[0], 4) != 0)
            fuzz::fail("a refused open gave a handle");
        if ((e.op == op_open || e.op == op_del) && e.named && e.outside &&
            status != utils::board_error::access)
            fuzz::fail("a path outside the served folder got status %d, not %d", status,
                       utils::board_error::access);
    }

    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
    Expect expect_;
    bool reset_ = false;
    std::vector<std::vector<uint8_t>> replies_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("cardfs");
    char here[4096];
    if (!getcwd(here, sizeof here))
        fuzz::fail("no working folder");
    scratch = std::string(here) + "/";
    fs::create_directories(scratch + "outside/folder");
    fuzz::write_file(scratch + "outside/secret", "not the board's\n");
    fuzz::write_file(scratch + "outside/folder/x", "nor this\n");
    make_served();
    outside_before = fingerprint(scratch + "outside");
    beside_before = beside();
    quiet = std::getenv("KIT_FUZZ_VERBOSE") ? stderr : std::fopen("/dev/null", "w");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    make_served();
    Board board(data, size);
    fuzz::card_link::attach(&board);
    utils::Tool_env env;
    env.in_fd = -1;
    env.out = env.err = quiet;
    env.retry_limit = 3;
    env.retry_ms = 0;
    char arg0[] = "cardfs", arg1[] = "-d", arg2[] = "-l", arg3[] = "02";
    char* argv[] = {arg0, arg1, arg2, arg3, nullptr};
    const int files = open_files();
    if (chdir("served") != 0)
        fuzz::fail("cannot enter the served folder");
    utils::cardfs_main(4, argv, env);
    if (chdir(scratch.c_str()) != 0)
        fuzz::fail("cannot leave the served folder");
    board.finish();
    fuzz::card_link::attach(nullptr);
    if (open_files() != files)
        fuzz::fail("cardfs left %d files open", open_files() - files);
    if (fuzz::card_link::open_channels() != 0)
        fuzz::fail("cardfs left its channel open");
    if (fingerprint(scratch + "outside") != outside_before)
        fuzz::fail("a request reached outside the served folder:\n%s",
                   fingerprint(scratch + "outside").c_str());
    if (beside() != beside_before)
        fuzz::fail("a request made something beside the served folder:\n%s", beside().c_str());
    return 0;
}
