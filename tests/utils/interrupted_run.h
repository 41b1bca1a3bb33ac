// A tool stopped by a signal while it writes its output: the folder's
// entries before and after, and an input that holds the tool at a point of
// the test's choosing (a FIFO the tool reads while its output is open).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

namespace interrupted {

inline std::set<std::string> entries(const std::string& dir)
{
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        out.insert(e.path().filename().string());
    return out;
}

// True once the folder holds an entry that was not there before (the
// tool's temporary file), within ms.
inline bool new_entry_appears(const std::string& dir, const std::set<std::string>& before, int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        for (const std::string& e : entries(dir))
            if (!before.count(e))
                return true;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
}

// The writing end of a FIFO, once the tool has opened it for reading
// (within ms); -1 when it did not.
inline int fifo_writer(const std::string& path, int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            return fd;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
}

}  // namespace interrupted
