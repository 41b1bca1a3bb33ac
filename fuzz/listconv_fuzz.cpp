// Listings as listconv reads them, converted into a source that is there
// already (old.s). A listing that converts gives data lines of eight
// characters each and the closing END; one that is refused leaves the
// listing and the old source as they were.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/harness.h"
#include "utils/listconv.h"

namespace {

const std::string old_source = "\tDCD 0x00000000\n\tEND";
FILE* quiet = nullptr;

void check_source(const std::string& s)
{
    size_t at = 0;
    const std::string data = "\tDCD 0x";
    while (s.compare(at, data.size(), data) == 0) {
        size_t end = s.find('\n', at);
        if (end == std::string::npos || end - at != data.size() + 8)
            fuzz::fail("a data line of the source is not eight characters long");
        at = end + 1;
    }
    if (s.substr(at) != "\tEND")
        fuzz::fail("the source does not end with END after its data lines");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("listconv");
    quiet = std::fopen("/dev/null", "w");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string listing(reinterpret_cast<const char*>(data), size);
    fuzz::write_file("in.list", listing);
    fuzz::write_file("old.s", old_source);
    char arg0[] = "listconv", arg1[] = "in.list", arg2[] = "old.s";
    char* argv[] = {arg0, arg1, arg2, nullptr};
    const int status = utils::listconv_main(3, argv, quiet);
    if (fuzz::read_file("in.list") != listing)
        fuzz::fail("the listing changed");
    if (status == 0)
        check_source(fuzz::read_file("old.s"));
    else if (fuzz::read_file("old.s") != old_source)
        fuzz::fail("a refused listing changed the old source");
    return 0;
}
