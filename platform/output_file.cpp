#include "platform/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace platform {

namespace {

// ---- the temporary names a signal removes ------------------------------------------------

// The handler may run at any moment on any thread: it reads only these
// slots, each the name of one open output (with the process that made it:
// a child forked without a new program leaves its parent's files alone) or
// null.
struct Temp_name {
    pid_t owner;
    char name[1];  // as long as it needs
};
constexpr int name_slots = 64;
std::atomic<Temp_name*> temp_names[name_slots];

const int cleanup_signals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void remove_temporaries(int signal_number)
{
    const int saved = errno;
    const pid_t self = getpid();
    for (std::atomic<Temp_name*>& slot : temp_names)
        if (Temp_name* t = slot.load(); t && t->owner == self)
            unlink(t->name);
    errno = saved;
    // The handler was reset on entry: once this returns, the signal ends
    // the program as it would have without us.
    raise(signal_number);
}

void install_cleanup()
{
    for (int s : cleanup_signals) {
        struct sigaction old {};
        if (sigaction(s, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL)
            continue;
        struct sigaction sa {};
        sa.sa_handler = remove_temporaries;
        sigemptyset(&sa.sa_mask);
        for (int other : cleanup_signals)
            sigaddset(&sa.sa_mask, other);
        sa.sa_flags = SA_RESETHAND;
        sigaction(s, &sa, nullptr);
    }
}

std::once_flag cleanup_once;

// A slot for the name; -1 when all are taken (the output still works, a
// signal just leaves its temporary file).
int register_name(const std::string& name)
{
    auto* t = static_cast<Temp_name*>(std::malloc(sizeof(Temp_name) + name.size()));
    if (!t)
        return -1;
    t->owner = getpid();
    std::memcpy(t->name, name.c_str(), name.size() + 1);
    for (int i = 0; i < name_slots; ++i) {
        Temp_name* expected = nullptr;
        if (temp_names[i].compare_exchange_strong(expected, t))
            return i;
    }
    std::free(t);
    return -1;
}

void unregister_name(const std::string& name)
{
    for (std::atomic<Temp_name*>& slot : temp_names) {
        Temp_name* held = slot.load();
        if (held && name == held->name && slot.compare_exchange_strong(held, nullptr)) {
            std::free(held);
            return;
        }
    }
}

// Signals that would remove the temporary files wait while a name is made
// and entered, so that none is made and missed.
class Signals_held {
public:
    Signals_held()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int s : cleanup_signals)
            sigaddset(&set, s);
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~Signals_held() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

private:
    sigset_t old_;
};

// ---- names -------------------------------------------------------------------------------

// The file a name leads to: a symbolic link's target (the link stays a
// link), or the name itself.
std::string final_target(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved))
        return resolved;
    return path;
}

// ".name.XXXXXX" in the target's folder, shortened where the name is
// near the longest a folder entry may be.
std::string temp_stem(const std::string& target)
{
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string leaf = slash == std::string::npos ? target : target.substr(slash + 1);
    constexpr size_t room = NAME_MAX - 8;
    if (leaf.size() > room)
        leaf.resize(room);
    return folder + "." + leaf + ".";
}

int make_temp(const std::string& stem, std::string* name)
{
    static std::atomic<unsigned> counter{0};
    static const char digits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        unsigned long v = static_cast<unsigned long>(getpid()) * 2654435761u ^
                          (counter.fetch_add(1) * 40503u) ^ static_cast<unsigned long>(now.tv_nsec);
        std::string suffix;
        for (int i = 0; i < 6; ++i, v /= 62)
            suffix += digits[v % 62];
        *name = stem + suffix;
        // The kernel gives the new file the permissions an ordinary create
        // gives it (umask applied).
        const int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

Output_file::~Output_file()
{
    discard();
}

bool Output_file::open(const std::string& path)
{
    discard();
    std::call_once(cleanup_once, install_cleanup);
    path_ = path;
    failed_ = false;
    error_ = 0;
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    target_ = final_target(path);
    struct stat st;
    const bool exists = stat(target_.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // Nothing to rename over: a device or a pipe takes the data as it
        // comes; a folder is refused by fopen.
        file_ = std::fopen(target_.c_str(), "w");
        return file_ != nullptr;
    }
    int fd = -1;
    {
        Signals_held hold;
        fd = make_temp(temp_stem(target_), &temp_);
        if (fd >= 0)
            register_name(temp_);
    }
    if (fd < 0) {
        const int e = errno;
        temp_.clear();
        // A file the user may write in a folder where he may make none is
        // written in place, as before: whole or not, it is his to replace.
        if ((e == EACCES || e == EPERM) && exists && access(target_.c_str(), W_OK) == 0) {
            file_ = std::fopen(target_.c_str(), "w");
            return file_ != nullptr;
        }
        errno = e;
        return false;
    }
    // The old file's permission bits carry over to the new one.
    if (exists)
        fchmod(fd, st.st_mode & 07777);
    file_ = fdopen(fd, "w");
    if (!file_) {
        const int e = errno;
        ::close(fd);
        discard();
        errno = e;
        return false;
    }
    return true;
}

bool Output_file::write(std::string_view data)
{
    return write(data.data(), data.size());
}

bool Output_file::write(const void* data, size_t size)
{
    if (!file_) {
        errno = EBADF;
        return false;
    }
    if (size == 0)
        return true;
    if (std::fwrite(data, 1, size, file_) != size) {
        if (!failed_)
            error_ = errno ? errno : EIO;
        failed_ = true;
        return false;
    }
    return true;
}

bool Output_file::commit()
{
    if (!file_) {
        errno = EBADF;
        return false;
    }
    int error = 0;
    auto fail = [&](int e) {
        if (!error)
            error = e ? e : EIO;
    };
    if (std::fflush(file_) != 0)
        fail(errno);
    if (failed_ || std::ferror(file_))
        fail(error_);
    // A device written in place may not take a sync: only files are synced.
    if (!error && !temp_.empty() && fsync(fileno(file_)) != 0)
        fail(errno);
    if (std::fclose(file_) != 0)
        fail(errno);
    file_ = nullptr;
    if (!error && !temp_.empty() && std::rename(temp_.c_str(), target_.c_str()) != 0)
        fail(errno);
    if (error) {
        discard();
        errno = error;
        return false;
    }
    if (!temp_.empty())
        unregister_name(temp_);
    temp_.clear();
    return true;
}

void Output_file::discard()
{
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
    if (!temp_.empty()) {
        unlink(temp_.c_str());
        unregister_name(temp_);
    }
    temp_.clear();
}

bool write_whole_file(const std::string& path, std::string_view data)
{
    Output_file f;
    return f.open(path) && f.write(data) && f.commit();
}

bool same_file(const std::string& a, const std::string& b)
{
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

const std::string* output_among_inputs(const std::string& output, const std::vector<std::string>& inputs)
{
    for (const std::string& in : inputs)
        if (same_file(output, in))
            return &in;
    return nullptr;
}

void remove_outputs_on_signals()
{
    std::call_once(cleanup_once, install_cleanup);
}

}  // namespace platform
