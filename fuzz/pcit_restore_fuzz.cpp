// The PCI transactor's restore file (Pcit0.svs, written by its save),
// restored over a busy bus (slave memories, address behaviours, sequence
// queues, commands queued and one under way). The first byte of the input
// says how the rest makes the file: as it is; as edits of the busy bus's
// own file (each a 3-byte offset, a length byte and the bytes); or as all
// of that file after the bus's image (the sequence queues and memories).
// The image alone is some 900 KB, more than any input. A file
// that is refused leaves the bus as it was: saved again, it is the file of
// before, byte for byte (its record is the one of before); a file that is
// taken is the bus's from then on:
// saved, restored and saved again, the file is the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "chip/pcit/pcit.h"
#include "chip/pcit/pcit_bus.h"
#include "fuzz/harness.h"

namespace {

const std::string file = "Pcit0.svs";
std::string reference;  // the busy bus's save

int quiet(int, const char*, int, const char*)
{
    return 1;
}
void no_halt(int, int) {}

void command(int m, uint32_t address, int cmd, std::initializer_list<uint32_t> data, int delay = 0)
{
    Pcit_MCommand(0, m, 0, address, cmd, 0, 0, int(data.size()), delay);
    int phase = 0;
    for (uint32_t d : data)
        Pcit_MSetData(0, m, ++phase, d);
    Pcit_MValidate(0, m);
}

std::string save()
{
    fuzz::remove_file(file);
    if (Pcit_MSave(0) != 0)
        fuzz::fail("the bus cannot be saved");
    return fuzz::read_file(file);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("pcit_restore");
    Pcit_SetMsgCallback(quiet);
    Pcit_SetHaltCallback(no_halt);
    Pcit_MInitBus(0);
    for (int d = 1; d <= 2; ++d) {
        Pcit_MUnSetBit64Device(0, d);
        Pcit_MUnSetSlv64Device(0, d);
        Pcit_MSetSlaveAddress(0, d, 0, 0x1000u * d, 0, 0x1000u * d + 0xFFF);
    }
    Pcit_MSlaveWrite(0, 2, 2, 0, 0x2100, 0xABCD, 0);
    Pcit_MSlaveWrite(0, 1, 6, 0, 0x1300, 0x1234, 0x1);
    Pcit_MAddSlaveBehavior(0, 2, 0, 0x2020, ABSB_TrdySlip, 4);
    Pcit_MAddSlaveBehaviorOnce(0, 2, 0, 0x2FF0, ABSB_TargetAbort);
    Pcit_MSetSpecialBehavior(0, 1, 1, 2, 1);
    Pcit_MSetSpecialBehavior(0, 2, 3, 3, 1);
    Pcit_MSetSpecialBehavior(0, 2, 1, 2, 1);
    Pcit_MSetRandomRequests(0, 20, 3);
    command(1, 0x2000, 7, {1, 2, 3, 4, 5, 6, 7, 8});
    command(2, 0x1000, 7, {0x10, 0x11}, 30);
    command(1, 0x2000, 6, {1, 2, 3, 4});
    for (int i = 0; i < 18; ++i)  // mid-burst
        Pcit_MUpdate(0);
    reference = save();
    if (Pcit_MRestore(0) != 0 || save() != reference)
        fuzz::fail("the busy bus does not restore from its own file");
    fuzz::offer_seed("busy_bus", reference);
    return 0;
}

namespace {

std::string file_of(const uint8_t* data, size_t size)
{
    if (size == 0)
        return "";
    const uint8_t how = data[0] % 3;
    ++data, --size;
    if (how == 0)
        return std::string(reinterpret_cast<const char*>(data), size);
    if (how == 2)
        return reference.substr(0, PCIT_HEADER_BYTES + PCIT_IMAGE_BYTES) +
               std::string(reinterpret_cast<const char*>(data), size);
    std::string f = reference;
    size_t at = 0;
    while (size - at >= 4) {
        const size_t offset =
            (size_t(data[at]) | size_t(data[at + 1]) << 8 | size_t(data[at + 2]) << 16) % f.size();
        const size_t n = std::min<size_t>(data[at + 3], size - at - 4);
        f.replace(offset, std::min(n, f.size() - offset), reinterpret_cast<const char*>(data + at + 4), n);
        at += 4 + n;
    }
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The busy bus again, from its file, when the input before changed it
    // (that its file gives it back was seen at the start).
    static bool changed = false;
    if (changed) {
        fuzz::write_file(file, reference);
        if (Pcit_MRestore(0) != 0)
            fuzz::fail("the busy bus does not restore from its own file");
        changed = false;
    }
    fuzz::write_file(file, file_of(data, size));
    const Pcit_bus* before = pcit_bus(0);
    if (Pcit_MRestore(0) != 0) {
        // The bus keeps its record; saved again (for one input in four
        // while fuzzing: a save of the bus costs more than the restore),
        // it is the file of before.
        if (pcit_bus(0) != before || (fuzz::sampled(data, size, 4) && save() != reference))
            fuzz::fail("a refused restore file changed the bus");
        return 0;
    }
    changed = true;
    const std::string first = save();
    if (Pcit_MRestore(0) != 0)
        fuzz::fail("the bus does not restore from the file it saved");
    if (save() != first)
        fuzz::fail("saved, restored and saved again, the file changed");
    return 0;
}
