// The test generator's meta files as the loaders read them: the input is
// read as the parameters only, as a microengine's file (with the journal)
// and as the AMBA stream's file. A file that is taken holds what the
// loaders rely on: entries inside the table, journal threads of the chip,
// counts that match the lines.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "console/meta_file.h"
#include "fuzz/harness.h"
#include "kernel/sim/schedule.h"

namespace {

constexpr int max_entries = 1025;

void check(const Meta_data& d, const char* kind)
{
    for (const Meta_entry& e : d.entries)
        if (e.index >= uint32_t(max_entries))
            fuzz::fail("%s: entry %u past the table", kind, e.index);
    if (d.journal.size() > size_t(META_JOURNAL_SLOTS))
        fuzz::fail("%s: %zu journal threads", kind, d.journal.size());
    for (const Meta_journal_thread& t : d.journal)
        if (t.thread < 0 || t.thread >= META_JOURNAL_SLOTS)
            fuzz::fail("%s: journal thread %d", kind, t.thread);
    for (const Meta_history& h : d.histories)
        if (h.addresses.size() != size_t(h.count < 0 ? -int64_t(h.count) : h.count))
            fuzz::fail("%s: a history of %d addresses holds %zu", kind, h.count, h.addresses.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("meta");
    static Schedule schedule;
    schedule.callbacks.output_message = [](const char*) {};
    schedule.error_handle_mode = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const struct {
        Meta_read kind;
        bool journal;
        const char* name;
    } reads[] = {
        {Meta_read::CONFIG, false, "parameters"},
        {Meta_read::USTORE, true, "microengine"},
        {Meta_read::AMBA, false, "AMBA stream"},
    };
    for (const auto& r : reads) {
        FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
        if (!f) {
            if (size == 0)
                return 0;  // fmemopen takes no empty buffer
            fuzz::fail("fmemopen");
        }
        Meta_read_options o;
        o.kind = r.kind;
        o.journal = r.journal;
        o.max_entries = max_entries;
        Meta_data d;
        if (read_meta_file(f, "input.meta", o, d))
            check(d, r.name);
        std::fclose(f);
    }
    return 0;
}
