// A disk that fills, as the tests make one: the file size limit of this
// process is lowered, and a write past it fails (EFBIG) instead of ending
// the process (SIGXFSZ is ignored meanwhile); both are put back when the
// limit goes.
#pragma once

#include <signal.h>
#include <sys/resource.h>

namespace full_disk {

class File_size_limit {
public:
    explicit File_size_limit(rlim_t bytes)
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &old_action_);
        getrlimit(RLIMIT_FSIZE, &old_limit_);
        rlimit small = old_limit_;
        small.rlim_cur = bytes;
        set_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~File_size_limit()
    {
        setrlimit(RLIMIT_FSIZE, &old_limit_);
        sigaction(SIGXFSZ, &old_action_, nullptr);
    }
    File_size_limit(const File_size_limit&) = delete;
    File_size_limit& operator=(const File_size_limit&) = delete;
    bool set() const { return set_; }

private:
    struct sigaction old_action_ {};
    rlimit old_limit_{};
    bool set_ = false;
};

}  // namespace full_disk
