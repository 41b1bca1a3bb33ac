// Save files: restore on a built chip. A file that restore refuses leaves
// the model as it was, so the next save equals the reference taken before;
// a file it takes runs a statement over its script objects and a few
// cycles and saves again, and restoring the reference afterwards gives the
// reference back.
//
// An input that begins with "edit\n" stands for the reference file with
// edits, one a line (numbers and byte strings in hex):
//   set ANCHOR OFFSET BYTES   overwrite at OFFSET (signed) from the first
//                             place the bytes ANCHOR occur
//   cut ANCHOR OFFSET         end the file there
//   add BYTES                 append
// so that a regression input stays small and follows the model's geometry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "fuzz/harness.h"
#include "kernel/sim/save_restore.h"

namespace {

std::string reference;

std::string unhex(const std::string& text)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        char pair[3] = {text[i], text[i + 1], 0};
        char* end = nullptr;
        long v = std::strtol(pair, &end, 16);
        if (*end)
            break;
        bytes += static_cast<char>(v);
    }
    return bytes;
}

std::string apply_edits(const std::string& script)
{
    std::string file = reference;
    std::istringstream lines(script);
    std::string line;
    std::getline(lines, line);  // "edit"
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string op, anchor, offset_text, bytes_text;
        words >> op;
        if (op == "add") {
            words >> bytes_text;
            file += unhex(bytes_text);
            continue;
        }
        words >> anchor >> offset_text >> bytes_text;
        size_t at = file.find(unhex(anchor));
        if (anchor.empty() || at == std::string::npos)
            continue;
        long long offset = std::strtoll(offset_text.c_str(), nullptr, 16);
        if (offset < -static_cast<long long>(at) || offset > static_cast<long long>(file.size() - at))
            continue;
        size_t place = at + static_cast<size_t>(offset);
        if (op == "cut") {
            file.resize(place);
        } else if (op == "set") {
            std::string bytes = unhex(bytes_text);
            if (place + bytes.size() > file.size())
                file.resize(place + bytes.size());
            file.replace(place, bytes.size(), bytes);
        }
    }
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("savefile");
    fuzz::start_simulator();
    fuzz::build_chip();
    // Something of every section: script objects, a watch, a pending run.
    for (const char* line :
         {"int counter = 3;", "#define TWICE(a) ((a) * 2)", "int add3(int a) { return a + 3; }",
          "watch(w1, f0.ctl.p0_abort) counter = counter + 1;", "go 10"})
        fuzz::run(line);
    reference = fuzz::save_bytes("reference.sav");
    if (reference.empty() || fuzz::errors() != 0)
        fuzz::fail("the reference model cannot be saved:\n%s", fuzz::output().c_str());
    fuzz::check_same_as_reference(reference, "saved twice");
    fuzz::offer_seed("reference.sav", reference);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string input(reinterpret_cast<const char*>(data), size);
    if (input.compare(0, 5, "edit\n") == 0)
        input = apply_edits(input);
    fuzz::write_file("input.sav", input);
    fuzz::output().clear();
    fuzz::Time_budget budget;
    if (restore_all_state("input.sav")) {
        // The restored script objects in use, then a few cycles.
        fuzz::run("counter = add3(TWICE(counter));");
        fuzz::run("go 5");
        if (fuzz::save_bytes("again.sav").empty())
            fuzz::fail("a restored model cannot be saved again:\n%s", fuzz::output().c_str());
        if (!restore_all_state("reference.sav"))
            fuzz::fail("the reference does not restore after the input:\n%s", fuzz::output().c_str());
        fuzz::check_same_as_reference(reference, "after the reference was restored");
    } else {
        fuzz::check_same_as_reference(reference, "after a refused restore");
    }
    return 0;
}
