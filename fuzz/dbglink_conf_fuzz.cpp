// The debug client's device map, $XDG_CONFIG_HOME/qnv7700/dbglink.conf
// ("name = path" lines): the input is the file, and the names the link
// looks up are the serial ports and board channels a user names. A name
// the file lists gives the path of its first line, without the blanks
// around it; an unlisted "comN" port its serial device; anything else
// nothing (a board channel then goes to the board driver).
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "debugclient/link_device.h"
#include "fuzz/harness.h"

namespace {

const char* const names[] = {"com1", "com2",      "com9",      "com256", "com257",
                             "com0", "qnvcard00", "qnvcard12", "com"};

std::string trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// The path the file gives a name, read line by line as the file's lines
// are written (a separate reading, for the check).
bool listed(const std::string& text, const std::string& name, std::string& path)
{
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string::npos)
            continue;
        std::string key = trim(line.substr(0, eq));
        for (char& c : key)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (key == name) {
            path = trim(line.substr(eq + 1));
            return true;
        }
    }
    return false;
}

std::string conf;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("dbglink_conf");
    const std::string here = std::filesystem::current_path().string();
    setenv("XDG_CONFIG_HOME", here.c_str(), 1);
    for (int i = 0; i <= 257; ++i)
        unsetenv(("COM" + std::to_string(i)).c_str());
    std::filesystem::create_directories("qnv7700");
    conf = here + "/qnv7700/dbglink.conf";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::write_file(conf, data, size);
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const char* name : names) {
        const std::string got = dbglink::link_device_path(name);
        std::string want;
        if (!listed(text, name, want)) {
            const std::string n = name;
            const int port = n.size() > 3 ? std::atoi(n.c_str() + 3) : 0;
            want = port >= 1 && port <= 256 && n.find_first_not_of("0123456789", 3) == std::string::npos
                       ? "/dev/ttyS" + std::to_string(port - 1)
                       : "";
        }
        if (got != want)
            fuzz::fail("%s is \"%s\", not \"%s\"", name, got.c_str(), want.c_str());
    }
    return 0;
}
