// The outside compiler's output as the compiler driver library reads it:
// the harness's "mccomp" (first on the PATH: mccomp_stand_in, beside the
// harness) writes the input's bytes, the part before the first NUL to its
// standard error and the rest to its standard output, and exits with the
// status the input's length says.
//
// Each line becomes one message, the error stream's first: an error when
// the line says "error:", a warning when it says "warning" and a colon
// after it; its text is part of the line, its file (when there is one)
// the line's start; the driver reports success exactly when the compiler
// exited with 0.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "toollibs/mccomp/mccomp_dll.h"

namespace {

struct Message {
    std::string file, text;
    int line;
    MCCOMP_MSG_SEVERITY severity;
};
std::vector<Message> messages;

void keep(const char* file, int line, MCCOMP_MSG_SEVERITY severity, const char* text)
{
    messages.push_back({file ? file : "(null)", text ? text : "(null)", line, severity});
}

// The lines of a stream as a reader of lines sees them.
std::vector<std::string> lines_of(const std::string& s)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < s.size()) {
        size_t end = s.find('\n', at);
        std::string l = s.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        out.push_back(l);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("mccomp_output");
    const std::string here = std::filesystem::current_path().string();
    const std::filesystem::path stand_in =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "mccomp_stand_in";
    if (!std::filesystem::exists(stand_in))
        fuzz::fail("no %s", stand_in.c_str());
    std::filesystem::create_directories("bin");
    std::filesystem::create_symlink(stand_in, "bin/mccomp");
    setenv("KIT_FUZZ_MCCOMP_DIR", here.c_str(), 1);
    const char* path = std::getenv("PATH");
    setenv("PATH", (here + "/bin:" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    mccomp_register_msg_callback_dll(keep);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t nul = input.find('\0');
    const std::string err = input.substr(0, nul);
    const std::string out = nul == std::string::npos ? "" : input.substr(nul + 1);
    const int status = int(size % 3);
    fuzz::write_file("err.txt", err);
    fuzz::write_file("out.txt", out);
    fuzz::write_file("status", std::to_string(status) + "\n");
    messages.clear();
    char a0[] = "-Foout.list", a1[] = "in.c";
    char* argv[] = {a0, a1, nullptr};
    const int ok = mccomp_main_dll(2, argv);
    if (ok != (status == 0))
        fuzz::fail("the compiler exited with %d and the driver said %d", status, ok);
    std::vector<std::string> lines = lines_of(err);
    for (const std::string& l : lines_of(out))
        lines.push_back(l);
    if (messages.size() != lines.size())
        fuzz::fail("%zu lines gave %zu messages", lines.size(), messages.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        const Message& m = messages[i];
        const size_t error = l.find("error:"), warning = l.find("warning");
        const bool warned = warning != std::string::npos && l.find(':', warning + 7) != std::string::npos;
        const MCCOMP_MSG_SEVERITY expected = error != std::string::npos ? MCCOMP_MSG_ERROR
                                             : warned                   ? MCCOMP_MSG_WARNING
                                                                        : MCCOMP_MSG_REMARK;
        if (m.severity != expected)
            fuzz::fail("line %zu \"%s\" gave severity %d, not %d", i, l.c_str(), int(m.severity),
                       int(expected));
        if (l.find(m.text) == std::string::npos)
            fuzz::fail("line %zu \"%s\" gave the text \"%s\"", i, l.c_str(), m.text.c_str());
        if (!m.file.empty() && l.compare(0, m.file.size(), m.file) != 0)
            fuzz::fail("line %zu \"%s\" gave the file \"%s\"", i, l.c_str(), m.file.c_str());
        if (m.line < 0)
            fuzz::fail("line %zu gave the line number %d", i, m.line);
    }
    return 0;
}
