// Running a board utility as a user runs it.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../driver/child_process.h"
#include "../driver/driver_fixture.h"

namespace tooltest {

// The status stays -1 until run() has stored the child's exit status.
struct Ran {
    int status = -1;
    std::string out, err;
};

inline std::string tool(const std::string& name)
{
    return std::string(KIT_BINARY_DIR) + "/utils/" + name;
}

// Runs the program to its end with the given standard input.
inline Ran run(const std::string& name, std::vector<std::string> args, const std::string& cwd = "",
               const std::string& input = "", const std::vector<std::string>& env = {})
{
    // The program's own path goes in front as argument 0, so callers pass only the arguments after
    // it.
    args.insert(args.begin(), tool(name));
    drvtest::Child c(args, env, cwd);
    c.send(input);
    c.close_input();
    Ran r;
    r.status = c.wait_exit(60000);
    r.out = c.out();
    r.err = c.err();
    return r;
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
inline std::vector<uint8_t> read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Replaces any old content. The stream closes on return, so a tool started next reads the complete
// file.
inline void write_file(const std::string& path, const std::vector<uint8_t>& data)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

inline void write_text(const std::string& path, const std::string& text)
{
    // The temporary stream closes at the end of this statement.
    std::ofstream(path) << text;
}

}  // namespace tooltest
