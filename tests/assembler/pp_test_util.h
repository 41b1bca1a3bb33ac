// Helpers of the preprocessor tests: messages captured through the
// assembler's callback, scratch folders, and running the preprocessor over
// a file with its output taken whole.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "assembler/common/messages.h"
#include "assembler/preprocessor/pp_preprocessor.h"
#include "assembler/preprocessor/pp_symbols.h"

namespace pp_test {

struct Message {
    std::string file;  // "-" without position
    int line;
    int severity;
    std::string text;
};

inline std::vector<Message>& messages()
{
    static std::vector<Message> list;
    return list;
}

inline void capture(const char* file, int line, MCASM_MSG_SEVERITY severity, const char* text)
{
    messages().push_back({file ? file : "-", line, static_cast<int>(severity), text});
}

// One line per message, its line ends written as "\n".
inline std::string format_messages(const std::vector<Message>& list)
{
    std::string out;
    for (const Message& m : list) {
        out += m.file + "(" + std::to_string(m.line) + ") " + std::to_string(m.severity) + ": ";
        for (char c : m.text)
            out += c == '\n' ? std::string("\\n") : std::string(1, c);
        out += "\n";
    }
    return out;
}

inline std::string read_file(const std::filesystem::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void write_file(const std::filesystem::path& p, const std::string& text)
{
    if (p.has_parent_path())
        std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f << text;
}

// A fresh folder that the test runs in; the previous working folder comes
// back afterwards.
class Scratch_dir {
public:
    explicit Scratch_dir(const std::string& name)
    {
        old_ = std::filesystem::current_path();
        dir_ = std::filesystem::temp_directory_path() / ("asmpp_" + name + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        std::filesystem::current_path(dir_);
    }
    ~Scratch_dir()
    {
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }
    const std::filesystem::path& path() const { return dir_; }

private:
    std::filesystem::path old_, dir_;
};

// Captures the messages of one test.
class Capture {
public:
    Capture()
    {
        messages().clear();
        old_ = mcasm_register_msg_callback(capture);
    }
    ~Capture() { mcasm_register_msg_callback(old_); }
    std::string text() const { return format_messages(messages()); }
    const std::vector<Message>& list() const { return messages(); }

private:
    Mcasm_msg_callback old_;
};

struct Result {
    int severity;
    std::string text;
};

// Preprocesses a file from the working folder; options are -D and -I.
inline Result preprocess(const std::string& name, const std::vector<std::string>& options = {})
{
    ucp_Preprocessor pp;
    for (const std::string& o : options) {
        if (o.rfind("-D", 0) == 0)
            define_from_option(o.c_str() + 2);
        if (o.rfind("-I", 0) == 0)
            pp.add_include_path(o.c_str() + 2);
    }
    int sev = pp.preprocess_file(name.c_str());
    return {sev, std::string(pp.output.text(), pp.output.size())};
}

// Writes source to main.uc in the working folder and preprocesses it.
inline Result preprocess_text(const std::string& source, const std::vector<std::string>& options = {})
{
    write_file("main.uc", source);
    return preprocess("main.uc", options);
}

inline int count_of(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size()))
        ++n;
    return n;
}

}  // namespace pp_test
