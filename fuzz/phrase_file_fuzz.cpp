// The assembler's phrase file (mcasm -p FILE, the parse definition file)
// and parses against its phrases: the input is the file, then, after a
// line "%%", parse requests, one a line: phrase names, "|", the text.
//
// A file with an error fails its load and leaves the phrases read before
// in force (a phrase of the file read first still parses as it did); a
// parse fills at most the result table, with texts no longer than a
// result keeps, and stops inside its text; and the assembler takes any
// file that loads as its parse definitions (one input in four, through a
// small source) without harm.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/harness.h"
#include "kernel/parse/phrase_file.h"

namespace {

const char base[] = "! read before each input\n"
                    "probe\n"
                    " INUM >= 0 <= 1000\n"
                    " EOL\n";

const char source[] = "start#:\n    nop\n    nop ; second\n";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("phrase_file");
    fuzz::write_file("base.phr", base);
    fuzz::write_file("tiny.uc", source);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find("\n%%\n");
    const std::string file = input.substr(0, split);
    const std::string requests = split == std::string::npos ? "" : input.substr(split + 4);
    if (read_phrase_defs("base.phr") != 1)
        fuzz::fail("the base phrases do not load");
    // Two names by turns: the assembler reads a file again only under a
    // new name.
    static int turn = 0;
    const std::string name = ++turn % 2 ? "a.phr" : "b.phr";
    fuzz::write_file(name, file);
    const int loaded = read_phrase_defs(name.c_str());
    if (!loaded && (parse_fixed_phrase("42", "probe", 0) != 2 || phrase_result_int(0) != 42))
        fuzz::fail("a phrase file that failed to load changed the phrases in force");
    size_t at = 0;
    while (at < requests.size()) {
        size_t end = requests.find('\n', at);
        if (end == std::string::npos)
            end = requests.size();
        const std::string line = requests.substr(at, end - at);
        at = end + 1;
        const size_t bar = line.find('|');
        if (bar == std::string::npos)
            continue;
        const std::string names = line.substr(0, bar), text = line.substr(bar + 1);
        const char* stop = nullptr;
        const int n = parse_fixed_phrase(text.c_str(), names.c_str(), names.size() % 2, &stop);
        if (n < 0 || n > PHRASE_RESULT_COUNT)
            fuzz::fail("a parse filled %d results", n);
        if (n > 0 && (!stop || stop < text.c_str() || stop > text.c_str() + text.size()))
            fuzz::fail("a parse stopped outside its text");
        for (int i = 0; i < PHRASE_RESULT_COUNT; ++i)
            if (std::strlen(phrase_result_text(i)) > size_t(PHRASE_RESULT_TEXT_MAX))
                fuzz::fail("result %d keeps %zu characters", i, std::strlen(phrase_result_text(i)));
    }
    if (loaded && fuzz::sampled(data, size, 4)) {
        fuzz::remove_file("tiny.list");
        fuzz::assemble({"-p", name, "-o", "tiny.list", "tiny.uc"});
    }
    return 0;
}
