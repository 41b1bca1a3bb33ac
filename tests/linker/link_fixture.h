// Shared fixture of the linker tests: a scratch folder, listing files
// written into it, runs of mclink_main and the messages they gave.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "linker/mclink.h"

namespace link_test {

// Runs the linker inside the test process and keeps what it reports. The linker hands each message
// to capture, which appends it to the one list behind messages(); find, count and all_messages
// read that list. SetUp makes the scratch folder and installs the callback, and TearDown puts the
// previous callback back and deletes the folder. The list is emptied before each link, so it
// describes the latest run alone.
struct Message {
    std::string file;
    int line;
    int severity;
    std::string text;
};

inline std::vector<Message>& messages()
{
    static std::vector<Message> m;
    return m;
}

// A plain function has no fixture to write to, hence the shared list. Null pointers become empty
// strings, because std::string cannot be built from null.
inline void capture(const char* file, int line, MCLINK_MSG_SEVERITY severity, const char* text)
{
    messages().push_back({file ? file : "", line, static_cast<int>(severity), text ? text : ""});
}

inline std::vector<uint8_t> read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Link_fixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so this must be a writable array.
        char tmpl[] = "/tmp/mclink_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        messages().clear();
        previous_ = mclink_register_msg_callback(capture);
    }
    void TearDown() override
    {
        mclink_register_msg_callback(previous_);
        // With an error code, a failed removal does not throw out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    std::string write(const std::string& name, const std::string& text)
    {
        std::string p = path(name);
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }

    // Runs one link; "mclink" is put in front of args.
    int link(std::vector<std::string> args)
    {
        messages().clear();
        args.insert(args.begin(), "mclink");
        // The pointers refer to the strings in args, which must not change until mclink_main
        // returns.
        std::vector<const char*> argv;
        for (const std::string& a : args)
            argv.push_back(a.c_str());
        return mclink_main(static_cast<int>(argv.size()), argv.data());
    }

    // The first message whose text contains text, or null.
    const Message* find(const std::string& text, int severity = -1) const
    {
        // The result points into the shared list, so the next link() invalidates it.
        for (const Message& m : messages())
            if (m.text.find(text) != std::string::npos && (severity < 0 || m.severity == severity))
                return &m;
        return nullptr;
    }

    int count(int severity) const
    {
        int n = 0;
        for (const Message& m : messages())
            n += m.severity == severity;
        return n;
    }

    std::string all_messages() const
    {
        std::string s;
        for (const Message& m : messages())
            s += std::to_string(m.severity) + " " + m.file + "(" + std::to_string(m.line) + ") " + m.text +
                 "\n";
        return s;
    }

    bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }

    std::string dir_;
    Mclink_msg_callback previous_ = nullptr;
};

}  // namespace link_test
