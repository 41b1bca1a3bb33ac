// The assembler benchmarks' generated sources: a text written a line at a
// time, and a scratch folder of the benchmark's own for the source and
// what the assembler writes beside it.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

namespace bench_source {

class Lines {
public:
    void add(const std::string& line)
    {
        text_ += line;
        text_ += '\n';
        ++count_;
    }
    int count() const { return count_; }
    const std::string& text() const { return text_; }

private:
    std::string text_;
    int count_ = 0;
};

class Scratch_folder {
public:
    explicit Scratch_folder(const std::string& prefix)
        : dir_(std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(dir_);
    }
    ~Scratch_folder() { std::filesystem::remove_all(dir_); }
    Scratch_folder(const Scratch_folder&) = delete;
    Scratch_folder& operator=(const Scratch_folder&) = delete;
    std::string file(const std::string& name) const { return (dir_ / name).string(); }

private:
    std::filesystem::path dir_;
};

}  // namespace bench_source
