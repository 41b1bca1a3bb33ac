// The compiler driver: the compiler runs from an argument vector, never
// through a command interpreter, so a file name with a blank, a quote or a
// ";" stays one argument; its standard error and output go to two private
// temporary files, which are read back line by line as messages.
#include "toollibs/mccomp/mccomp_dll.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#define MCCOMP_DLL_EXPORT extern "C" __attribute__((visibility("default")))

extern char** environ;

namespace {

Mccomp_msg_callback message_callback = nullptr;

// A private file for one captured stream; its name is unlinked at the end.
struct Capture {
    std::string path;
    int fd = -1;

    bool Create()
    {
        const char* dir = std::getenv("TMPDIR");
        path = std::string(dir && *dir ? dir : P_tmpdir) + "/mccomp_XXXXXX";
        fd = mkstemp(path.data());
        return fd >= 0;
    }
    ~Capture()
    {
        if (fd >= 0)
            close(fd);
        if (!path.empty())
            unlink(path.c_str());
    }
};

// One output line as a message: the keywords choose the severity and where
// the text starts; "file(line)" before the first "(" followed by a digit
// gives the position.
void report_line(const std::string& line)
{
    MCCOMP_MSG_SEVERITY severity = MCCOMP_MSG_REMARK;
    size_t text_start = 0;
    bool keyword = true;
    size_t at;
    size_t colon;
    if ((at = line.find("error:")) != std::string::npos) {
        severity = MCCOMP_MSG_ERROR;
        text_start = std::min(at + 7, line.size());
    } else if ((at = line.find("warning")) != std::string::npos &&
               (colon = line.find(':', at + 7)) != std::string::npos) {
        severity = MCCOMP_MSG_WARNING;
        text_start = colon + 1;
    } else if ((at = line.find("remark")) != std::string::npos &&
               (colon = line.find(':', at + 6)) != std::string::npos) {
        text_start = colon + 1;
    } else {
        keyword = false;
    }
    std::string file;
    int number = 0;
    size_t text_end = line.size();
    if (keyword) {
        size_t paren = line.find('(');
        if (paren != std::string::npos && paren + 1 < line.size() && line[paren + 1] >= '0' &&
            line[paren + 1] <= '9') {
            file = line.substr(0, paren);
            long value = 0;
            for (size_t i = paren + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
                value = std::min<long>(value * 10 + (line[i] - '0'), INT_MAX);
            number = static_cast<int>(value);
            if (paren >= text_start)
                text_end = paren;
        }
    }
    std::string text = text_start < text_end ? line.substr(text_start, text_end - text_start) : std::string();
    message_callback(file.c_str(), number, severity, text.c_str());
}

void report_output(int fd)
{
    if (lseek(fd, 0, SEEK_SET) != 0)
        return;
    int copy = dup(fd);
    if (copy < 0)
        return;
    FILE* f = fdopen(copy, "r");
    if (!f) {
        close(copy);
        return;
    }
    // Lines are read whole, whatever their length.
    char* buffer = nullptr;
    size_t capacity = 0;
    ssize_t n;
    while ((n = getline(&buffer, &capacity, f)) >= 0) {
        std::string line(buffer, static_cast<size_t>(n));
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        report_line(line);
    }
    std::free(buffer);
    std::fclose(f);
}

// Runs the compiler and waits for it; the exit status, or -1 when it could
// not be started (said in the error capture, as a shell would).
int run_compiler(const std::vector<std::string>& args, Capture& err, Capture& out)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err.fd, 2);
    pid_t pid;
    int rc = posix_spawnp(&pid, "mccomp", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        std::string said = std::string("mccomp: ") + std::strerror(rc) + "\n";
        ssize_t written = write(err.fd, said.data(), said.size());
        (void)written;
        return -1;
    }
    int status;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

MCCOMP_DLL_EXPORT int mccomp_main_dll(int argc, char** argv)
{
    // The last "-Fo" element names the output; every "-Fo" leaves its place.
    const char* output = nullptr;
    for (int i = 0; i < argc; ++i)
        if (argv[i] && std::strncmp(argv[i], "-Fo", 3) == 0)
            output = argv[i] + 3;
    std::vector<std::string> args{"mccomp"};
    for (int i = 0; i < argc; ++i)
        if (argv[i] && std::strncmp(argv[i], "-Fo", 3) != 0)
            args.push_back(argv[i]);
    if (output)
        args.push_back(std::string("-mP1OPT_source_file_name=") + output);

    Capture err, out;
    if (!err.Create() || !out.Create())
        return 0;
    int status = run_compiler(args, err, out);
    if (message_callback) {
        report_output(err.fd);
        report_output(out.fd);
    }
    return status == 0 ? 1 : 0;
}

MCCOMP_DLL_EXPORT Mccomp_msg_callback mccomp_register_msg_callback_dll(Mccomp_msg_callback callback)
{
    Mccomp_msg_callback previous = message_callback;
    message_callback = callback;
    return previous;
}
