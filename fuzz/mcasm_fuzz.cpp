// Microcode sources through the whole assembler (preprocessor, front end,
// register allocation, back end), as mcasm_main runs them. A first line
// ";!" followed by options picks them from -O, -new, -i, -f, -g, -CPU=1
// and -REVISION=n (the line stays a comment to the assembler). A source
// that assembles gives a listing that the linker and the simulator read
// back without a complaint.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/harness.h"

namespace {

fuzz::Session* session = nullptr;

std::vector<std::string> options_of(const std::string& source)
{
    std::vector<std::string> args;
    if (source.compare(0, 2, ";!") != 0)
        return args;
    std::istringstream line(
        source.substr(2, source.find('\n') == std::string::npos ? std::string::npos : source.find('\n') - 2));
    std::string word;
    while (line >> word) {
        if (word == "-O" || word == "-new" || word == "-i" || word == "-f" || word == "-g" ||
            word == "-CPU=1")
            args.push_back(word);
        else if (word.compare(0, 10, "-REVISION=") == 0 && word.size() <= 12)
            args.push_back(word);
    }
    return args;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("mcasm");
    fuzz::start_simulator();
    session = new fuzz::Session;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string source(reinterpret_cast<const char*>(data), size);
    fuzz::write_file("input.uc", source);
    fuzz::remove_file("input.list");
    std::vector<std::string> args = options_of(source);
    args.insert(args.end(), {"-o", "input.list", "input.uc"});
    if (fuzz::assemble(args) && fuzz::file_exists("input.list")) {
        fuzz::check_listing_rereads("input.list");
        session->reset();
    }
    return 0;
}
