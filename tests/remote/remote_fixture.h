// What the remote tests share: one test process at a time talks to the
// portmapper (a file lock), programs started as child processes with their
// output in files, and raw ONC RPC clients.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <rpc/pmap_clnt.h>
#include <rpc/rpc.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// libtirpc keeps small allocations of its own until the process ends.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libtirpc.so\n";
}

namespace remote_test {

inline const std::string bin = KIT_BINARY_DIR;

// The programs of these tests register the same program numbers: test
// processes take turns.
class Portmapper_turn : public ::testing::Environment {
public:
    void SetUp() override
    {
        fd_ = open("/tmp/qnv7700-remote-tests.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
        if (fd_ >= 0)
            flock(fd_, LOCK_EX);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_NE(pmap_getport(&local, 100000, 2, IPPROTO_TCP), 0)
            << "no portmapper on this host: start rpcbind (scripts/test.sh does)";
    }
    void TearDown() override
    {
        if (fd_ >= 0)
            close(fd_);
    }

private:
    int fd_ = -1;
};

inline const ::testing::Environment* const portmapper_turn =
    ::testing::AddGlobalTestEnvironment(new Portmapper_turn);

inline unsigned short registered_port(unsigned long prog, unsigned proto = IPPROTO_TCP)
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return pmap_getport(&local, prog, 1, proto);
}

inline bool answers(unsigned short port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

inline std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A program run as a child, its standard output and error in files.
class Child {
public:
    Child(const std::string& name, std::vector<std::string> args, const std::string& stdin_file = "")
        : out_(name + ".out"), err_(name + ".err")
    {
        pid_ = fork();
        if (pid_ == 0) {
            int in = open(stdin_file.empty() ? "/dev/null" : stdin_file.c_str(), O_RDONLY);
            int o = open(out_.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
            int e = open(err_.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
            dup2(in, 0);
            dup2(o, 1);
            dup2(e, 2);
            setenv("LSAN_OPTIONS", "suppressions=" KIT_SOURCE_DIR "/tests/remote/lsan.supp", 1);
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Child() { stop(); }

    // Waits until the portmapper hands out a port that answers.
    bool wait_registered(unsigned long prog)
    {
        for (int i = 0; i < 200; ++i) {
            unsigned short port = registered_port(prog);
            if (port != 0 && alive() && answers(port))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }
    bool alive()
    {
        if (pid_ <= 0)
            return false;
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            status_ = status;
            pid_ = -1;
            return false;
        }
        return true;
    }
    // Waits for the child to end by itself (at most ten seconds); its exit
    // code, or -1.
    int wait_exit()
    {
        for (int i = 0; i < 400 && alive(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        if (alive())
            return -1;
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }
    // SIGTERM, then the exit code.
    int stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
            status_ = status;
            pid_ = -1;
        }
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }
    pid_t pid() const { return pid_; }
    std::string out() const { return read_file(out_); }
    std::string err() const { return read_file(err_); }

private:
    pid_t pid_ = -1;
    int status_ = 0;
    std::string out_, err_;
};

// Raw bytes as a call's argument, encoded as they are.
struct Raw {
    std::vector<unsigned char> bytes;
};
inline bool_t xdr_raw(XDR* x, Raw* r)
{
    return xdr_opaque(x, reinterpret_cast<char*>(r->bytes.data()), static_cast<u_int>(r->bytes.size()));
}
inline bool_t xdr_skip(XDR*, void*)
{
    return TRUE;
}

inline enum clnt_stat raw_call(CLIENT* c, unsigned long proc, Raw arg, int seconds = 10)
{
    timeval t{seconds, 0};
    return clnt_call(c, proc, reinterpret_cast<xdrproc_t>(xdr_raw), reinterpret_cast<caddr_t>(&arg),
                     reinterpret_cast<xdrproc_t>(xdr_skip), nullptr, t);
}

// Big-endian words and XDR strings, built by hand.
inline void put_word(Raw& r, uint32_t w)
{
    for (int s = 24; s >= 0; s -= 8)
        r.bytes.push_back(static_cast<unsigned char>(w >> s));
}
inline void put_string(Raw& r, const std::string& s)
{
    put_word(r, static_cast<uint32_t>(s.size()));
    for (char c : s)
        r.bytes.push_back(static_cast<unsigned char>(c));
    while (r.bytes.size() % 4)
        r.bytes.push_back(0);
}

// Assembles and links the bundled example into dir: threads.uof.
inline bool build_example(const std::string& dir)
{
    std::string cmd = "mkdir -p " + dir + " && cp " KIT_SOURCE_DIR "/examples/e2e/threads.uc " + dir +
                      "/ && cd " + dir + " && " + bin +
                      "/assembler/mcasm -m " KIT_SOURCE_DIR
                      "/assembler/data/uword.def -o threads.list threads.uc >/dev/null && " +
                      bin + "/linker/mclink -u 01 -o threads.uof threads.list >/dev/null";
    return std::system(cmd.c_str()) == 0;
}

}  // namespace remote_test
