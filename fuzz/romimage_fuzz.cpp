// ROM image build scripts, as romimage reads the one file its command line
// names. The script loads two files of the scratch folder (a.bin, b.bin)
// and may name an image that is there already (old.rom). A script that is
// refused leaves every file as it was; one that is taken writes an image
// no longer than its size.
#include <strings.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "utils/romimage.h"

namespace {

const std::string a_bin(100, 'a'), b_bin(1024, 'b'), old_rom(64, 'o');
FILE* quiet = nullptr;

// Images past a few MiB only cost the run time: such inputs are skipped.
bool too_large(const std::string& script)
{
    size_t at = 0;
    while (at < script.size()) {
        size_t end = script.find('\n', at);
        if (end == std::string::npos)
            end = script.size();
        std::string line = script.substr(at, end - at);
        at = end + 1;
        size_t b = line.find_first_not_of(" \t");
        size_t eq = line.find('=');
        if (b == std::string::npos || eq == std::string::npos ||
            strncasecmp(line.c_str() + b, "SIZE", 4) != 0)
            continue;
        const char* p = line.c_str() + eq + 1;
        while (*p == ' ' || *p == '\t')
            ++p;
        uint64_t v = 0;
        while (std::isdigit(static_cast<unsigned char>(*p)) && v < (1ull << 40))
            v = v * 10 + uint64_t(*p++ - '0');
        if (*p == 'K' || *p == 'k')
            v <<= 10;
        if (*p == 'M' || *p == 'm')
            v <<= 20;
        if (v > (16u << 20))
            return true;
    }
    return false;
}

void expect_file(const char* name, const std::string& bytes)
{
    if (fuzz::read_file(name) != bytes)
        fuzz::fail("a refused script changed %s", name);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("romimage");
    quiet = std::fopen("/dev/null", "w");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string script(reinterpret_cast<const char*>(data), size);
    if (too_large(script))
        return 0;
    fuzz::write_file("a.bin", a_bin);
    fuzz::write_file("b.bin", b_bin);
    fuzz::write_file("old.rom", old_rom);
    fuzz::write_file("build.txt", data, size);
    char arg0[] = "romimage", arg1[] = "build.txt";
    char* argv[] = {arg0, arg1, nullptr};
    const int status = utils::romimage_main(2, argv, quiet);
    if (status != 0) {
        expect_file("a.bin", a_bin);
        expect_file("b.bin", b_bin);
        expect_file("old.rom", old_rom);
        expect_file("build.txt", script);
    }
    return 0;
}
