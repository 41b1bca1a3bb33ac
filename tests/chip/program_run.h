// Runs the kit's programs from tests: in a folder of the test's own, stdin
// from a file (empty by default), stdout and stderr captured together.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace program_run {

inline std::string read_file(const std::filesystem::path& name)
{
    std::ifstream f(name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

struct Run_result {
    int status = -1;  // exit status, -1 when the program did not exit by itself
    std::string out;
    std::string err;  // standard error, when run_apart kept it apart
};

namespace detail {

inline Run_result run(const std::filesystem::path& dir, const std::string& program,
                      const std::vector<std::string>& args, const std::string& input,
                      const std::vector<std::string>& unset, bool err_apart)
{
    const std::string base = std::filesystem::path(program).filename().string();
    const std::filesystem::path out_name = dir / ("out_" + base), err_name = dir / ("err_" + base);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(125);
        int in = open(input.c_str(), O_RDONLY);
        int out = open(out_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = err_apart ? open(err_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644) : out;
        if (in < 0 || out < 0 || err < 0)
            _exit(125);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (const auto& name : unset)
            unsetenv(name.c_str());
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(126);
    }
    Run_result r;
    int st = 0;
    if (pid > 0 && waitpid(pid, &st, 0) == pid)
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = read_file(out_name);
    if (err_apart)
        r.err = read_file(err_name);
    return r;
}

}  // namespace detail

// unset: environment variables the program must not see from the caller's.
inline Run_result run(const std::filesystem::path& dir, const std::string& program,
                      const std::vector<std::string>& args, const std::string& input = "/dev/null",
                      const std::vector<std::string>& unset = {})
{
    return detail::run(dir, program, args, input, unset, false);
}

// The same with standard error kept apart from standard output.
inline Run_result run_apart(const std::filesystem::path& dir, const std::string& program,
                            const std::vector<std::string>& args, const std::vector<std::string>& unset = {})
{
    return detail::run(dir, program, args, "/dev/null", unset, true);
}

}  // namespace program_run
