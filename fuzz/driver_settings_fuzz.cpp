// The board driver daemon's settings file (qnvcardd --settings FILE): the
// input is the file. One it cannot read as settings is reported and left
// byte for byte as it was, whatever is set afterwards; one it reads is
// written back as it was read: read again it holds the same, and its next
// save differs only by what was added.
#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/settings.h"
#include "fuzz/harness.h"

namespace {

const std::string file = "settings.ini";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("driver_settings");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::remove_file(file + ".tmp");
    fuzz::write_file(file, data, size);
    const std::string input(reinterpret_cast<const char*>(data), size);
    qnvdrv::Settings first(file);
    if (!first.load_error().empty()) {
        if (!first.path().empty())
            fuzz::fail("a settings file it could not read is still its file: %s", first.load_error().c_str());
        first.create_key("Cards\\0");
        first.set_dword("Cards\\0", "Probe", 1);
        if (fuzz::read_file(file) != input)
            fuzz::fail("a settings file it could not read was written over");
        return 0;
    }
    // A key the file does not have: its save is the file as read, with
    // the key.
    std::string added = "\x01probe";
    while (first.key_exists(added))
        added += "+";
    if (first.create_key(added) != 0)
        fuzz::fail("a key could not be made");
    const std::string saved = fuzz::read_file(file);
    qnvdrv::Settings again(file);
    if (!again.load_error().empty())
        fuzz::fail("the file it wrote does not read back: %s", again.load_error().c_str());
    std::string next = "\x02probe";
    while (again.key_exists(next))
        next += "+";
    if (again.create_key(next) != 0)
        fuzz::fail("a key could not be made");
    // The same lines, less the key's.
    std::string resaved = fuzz::read_file(file);
    const std::string line = "[" + next + "]\n";
    size_t at = 0;
    while (at < resaved.size() && resaved.compare(at, line.size(), line) != 0) {
        at = resaved.find('\n', at);
        at = at == std::string::npos ? resaved.size() : at + 1;
    }
    if (at >= resaved.size())
        fuzz::fail("the key added is not in the file");
    resaved.erase(at, line.size());
    if (resaved != saved)
        fuzz::fail("read back and saved again, the settings changed (%zu and %zu bytes)", saved.size(),
                   resaved.size());
    return 0;
}
