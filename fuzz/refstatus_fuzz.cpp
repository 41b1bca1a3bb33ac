// Reference-status records as the simulator's call-back delivers them, in
// any order and with any words: each 81-byte piece of the input is one
// operation (its first byte) and one record (the 80 bytes after it). The
// records are filed, trimmed, laid out in lanes, described and cleared; no
// reference is lost or kept twice (the chip's pool accounts for every
// reference it made), and lanes are numbered from 1.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/harness.h"
#include "gui/views/history_errors.h"
#include "gui/views/thread_history.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("refstatus");
    return 0;
}

namespace {

size_t Held(CChipThreadHistory& chip)
{
    size_t n = 0;
    for (int e = 0; e < CChipThreadHistory::kEngines; ++e)
        for (int c = 0; c < 4; ++c)
            n += chip.Engine(e).Thread(c).References().References().size();
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CThreadHistoryMgr manager;
    CChipThreadHistory chip;
    manager.SetChips({&chip});
    constexpr size_t kPiece = 1 + 4 * kRefStatusWords;
    for (size_t at = 0; at + kPiece <= size; at += kPiece) {
        RefStatusRecord r;
        std::memcpy(r.data(), data + at + 1, 4 * kRefStatusWords);
        const uint8_t op = data[at];
        switch (op % 5) {
        case 0:
        case 1: chip.AddReference(r); break;
        case 2:
            for (int e = 0; e < CChipThreadHistory::kEngines; ++e)
                for (int c = 0; c < 4; ++c)
                    chip.Engine(e).Thread(c).References().DropBefore(static_cast<int32_t>(r[12]));
            break;
        case 3: {
            for (int e = 0; e < CChipThreadHistory::kEngines; ++e)
                for (int c = 0; c < 4; ++c)
                    chip.SetReferencesDisplayed(e, c, true);
            chip.LayoutRows(0, 4, 10, 12, 5, 10, 5);
            for (int e = 0; e < CChipThreadHistory::kEngines; ++e)
                for (int c = 0; c < 4; ++c)
                    for (const CReference* ref : chip.Engine(e).Thread(c).References().References()) {
                        if (ref->lane < 1)
                            fuzz::fail("a reference laid out in lane %d", ref->lane);
                        ref->GetDescription(op & 8);
                        ref->GetTargetName();
                    }
            break;
        }
        case 4: chip.Clear(); break;
        }
        if (chip.Pool().Made() != chip.Pool().Spare() + Held(chip))
            fuzz::fail("pool made %zu, spare %zu, held %zu", chip.Pool().Made(), chip.Pool().Spare(),
                       Held(chip));
    }
    HistoryFaults().Take();
    return 0;
}
