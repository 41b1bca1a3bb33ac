// UOF images, loaded by load_uof_file into a built chip. An image the
// loader refuses changes no memory: control stores, SRAM, SDRAM and the
// scratchpad hold what they held.
//
// Three inputs in four get their chunks' checksums put right before the
// load, so that mutations reach the parser behind the checksum test.
#include <cstddef>
#include <cstdint>
#include <string>

#include "chip/crc16.h"
#include "fuzz/harness.h"

namespace {

fuzz::Session* session = nullptr;

uint32_t le(const std::string& b, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
    return v;
}

// The file header (12 bytes, the entry count at 10) and its chunk entries
// (20 bytes: name, checksum, offset, size).
void fix_checksums(std::string& file)
{
    if (file.size() < 12)
        return;
    const uint32_t entries = le(file, 10, 2);
    for (uint32_t i = 0; i < entries && 12 + 20 * (i + 1) <= file.size(); ++i) {
        const size_t entry = 12 + 20 * i;
        const uint64_t offset = le(file, entry + 12, 4), size = le(file, entry + 16, 4);
        if (offset + size > file.size())
            continue;
        const uint32_t crc = crc16_buffer(file.data() + offset, size);
        for (int k = 0; k < 4; ++k)
            file[entry + 8 + static_cast<size_t>(k)] = static_cast<char>(crc >> (8 * k));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("uof");
    fuzz::start_simulator();
    session = new fuzz::Session;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string file(reinterpret_cast<const char*>(data), size);
    if (!fuzz::one_in(data, size, 4))
        fix_checksums(file);
    fuzz::write_file("input.uof", file);
    const fuzz::Model_snapshot before = fuzz::snapshot(true);
    const uint32_t errors = fuzz::errors();
    {
        fuzz::Time_budget budget;
        fuzz::run("load_uof_file input.uof");
    }
    if (fuzz::errors() != errors)
        fuzz::check_unchanged(before, "load_uof_file refused the image");
    session->reset();
    return 0;
}
