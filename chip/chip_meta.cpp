/*
 * Checks a self-checking test while it runs and at its end. During the run amba_meta_compare takes
 * at most one returned AMBA word per call, gathers the words of the read at the cursor, and once
 * the read is complete walks the compare records its request names. The cursor, the word count and
 * the compare counters live in the chip's controls and carry the work from call to call. At the
 * end check_sram_journal walks the journal area in SRAM and hands each word to the checker of the
 * thread named in its top bits.
 */
#include "chip/chip_meta.h"

#include "chip/chip.h"
#include "chip/fbox/fbox_meta.h"
#include "chip/pci_slave_data.h"
#include "kernel/messages.h"
#include "kernel/names.h"
#include "kernel/state/array.h"
#include "kernel/state/state.h"

namespace {

// Words a request record's read returns; 0 for a write.
int read_words(const uint32_t* entry)
{
    // Bits 4..0 hold the command and bits 8..5 the word count: 0x81 is command 1 with 4 words.
    // Command 8 returns one word whatever its count field says.
    const uint32_t cmd = entry[0] & 0x1F;
    if (cmd == 0 || cmd == 1 || cmd == 17 || cmd == 20)
        return static_cast<int>(entry[0] >> 5 & 0xF);
    return cmd == 8 ? 1 : 0;
}

// The chip's 16-bit flash mode (the SRAM controller's setting).
bool flash_16(const Chip& chip)
{
    State* s = dynamic_cast<State*>(find_name(make_state_name(chip.prefix(), "sc.flash_16")));
    uint32_t w[2] = {};
    return s && s->read(w, 0, nullptr) == 1 && (w[0] & 1);
}

}  // namespace

void amba_meta_compare(Chip& chip)
{
    Chip_controls& art = chip.art;
    Array* requests = art.amba_meta.get();
    Array* records = art.amba_meta_1.get();
    if (!requests || !records)
        return;
    int32_t& cursor = art.amba_meta_cursor;
    // 1. The next read from the cursor on.
    int w = 0;
    const int entries = requests->size();
    // Passes over writes, which return no data. An entry not yet valid stops the walk without
    // moving the cursor past it, so a later call picks up there once it is loaded.
    while (cursor < entries && requests->valid_bit(cursor, 0, 0)) {
        w = read_words(requests->word_ptr(cursor));
        if (w)
            break;
        ++cursor;
    }
    if (!(cursor < entries && requests->valid_bit(cursor, 0, 0)))
        w = 0;
    // 2.
    if (w == 0 && art.outstanding_amba_compares == 0)
        return;
    uint32_t data = 0;
    if (!chip_env_hooks.amba_get_read_data || !chip_env_hooks.amba_get_read_data(chip.ax, &data))
        return;
    if (w == 0) {
        // 5.
        sim_error("%d outstanding amba refs unresolved after processing all meta data.\n",
                  static_cast<int>(art.outstanding_amba_compares));
        return;
    }
    // 3.
    if (Array* rd = art.amba_xactor_rd_data.get())
        if (art.amba_return_cnt < static_cast<uint32_t>(rd->size()))
            rd->write_lw(static_cast<int>(art.amba_return_cnt), data);
    // For a 4-word read, the first three calls with data store words 0 to 2 and return; the fourth
    // stores word 3 and goes on to the compares.
    ++art.amba_return_cnt;
    if (static_cast<int>(art.amba_return_cnt) < w)
        return;
    // 4. The read is complete: its compare records.
    ++art.meta_index;
    art.amba_return_cnt = 0;
    const uint32_t* entry = requests->word_ptr(cursor);
    ++cursor;
    // Bits 7..0 give the number of records and bits 30..8 the index of the first: 0xA02 means two
    // records from index 10.
    const int count = static_cast<int>(entry[2] & 0xFF);
    int i = static_cast<int>(entry[2] >> 8 & 0x7FFFFF);
    for (int r = 0; r < count; ++r) {
        uint32_t header = 0;
        if (!meta_read_word(*records, i, &header))
            return;
        --art.outstanding_amba_compares;
        ++art.completed_amba_compares;
        const int kind = static_cast<int>(header >> 4 & 0xF);
        Meta_target t;
        t.kind = kind;
        uint32_t* counter = nullptr;
        switch (kind) {
        case 0:
            t.state = chip.lines.sram.state();
            counter = &art.num_sram_compares;
            break;
        case 1:
            t.state = chip.lines.sdram.state();
            counter = &art.num_sdram_compares;
            break;
        case 2:
            t.state = chip.fbi.scratch_pad_mux.state();
            counter = &art.num_scratch_compares;
            break;
        case 3:
            t.state = art.amba_xactor_rd_data_view.state();
            counter = &art.num_sram_amba_rd_compares;
            break;
        case 5:
            t.state = art.amba_xactor_rd_data_view.state();
            counter = &art.num_sdram_amba_rd_compares;
            break;
        case 11:
            t.state = chip.fbi.tfifo_mux.state();
            counter = &art.num_tfifo_compares;
            break;
        case 12:
            t.state = chip.lines.flash.state();
            t.flash_16 = flash_16(chip);
            counter = &art.num_flash_compares;
            break;
        case 13:
            t.state = chip.lines.mac.state();
            counter = &art.num_mac_compares;
            break;
        case 14: i = meta_compare_pci_slave(art.num_pci_amba_rd_compares, i, header, *records); continue;
        default: sim_error("Unexpected comparison type encountered in meta_compare_p3()\n"); continue;
        }
        // Each case that reaches this call has set counter. The call returns the index at which
        // the next record's header is read.
        i = meta_compare_entry(*records, i, t, *counter, nullptr, nullptr);
    }
}

void reset_amba_meta_cursor(Chip& chip)
{
    chip.art.amba_meta_cursor = 0;
}

// Thread 9 is context 1 of microengine 2; a thread of 24 or above gets the chip's own journal
// array. The result is null when t is negative or no microengine has the number.
Array* thread_journal_array(Chip& chip, int t)
{
    if (t < 0)
        return nullptr;
    if (t / 4 > 5)
        return chip.art.amba_journal_data.get();
    Fbox* f = nullptr;
    for (Fbox* e = fbox_list(&chip); e; e = e->next)
        if (e->number == t / 4)
            f = e;
    if (!f)
        return nullptr;
    Fbox_art& a = f->art;
    Array* arrays[4] = {a.journ_data_for_thrd_0.get(), a.journ_data_for_thrd_1.get(),
                        a.journ_data_for_thrd_2.get(), a.journ_data_for_thrd_3.get()};
    return arrays[t % 4];
}

int check_sram_journal(Chip& chip)
{
    Chip_controls& art = chip.art;
    if (art.num_journal_writes == 0)
        return 1;
    if (art.journal_end < art.journal_base) {
        sim_error("Journal area does not exist when one was expected to.\n");
        return 0;
    }
    Memory* sram = chip.sram_mem.get();
    if (!sram) {
        sim_error("Journal area does not exist when one was expected to.\n");
        return 0;
    }
    const uint32_t size = art.journal_end - art.journal_base + 1;
    // The area is a ring with both ends included. With base 100, end 109 and 23 writes, size is 10
    // and the ring has wrapped, so 10 words are checked starting at 100 + 23 % 10 = 103, the
    // oldest word left.
    const bool wrapped = art.num_journal_writes > size;
    const uint32_t count = wrapped ? size : art.num_journal_writes;
    uint32_t address = wrapped ? art.journal_base + art.num_journal_writes % size : art.journal_base;
    // Slots 0..23 the microengines' contexts, 24 the core.
    constexpr int slots = 25;
    Journal_check checks[slots];
    for (int t = 0; t < slots; ++t)
        checks[t].init(thread_journal_array(chip, t), t);
    int passed = 1;
    for (uint32_t n = 0; n < count; ++n, ++address) {
        if (address > art.journal_end)
            address = art.journal_base;
        int status = 0;
        const uint32_t word = sram->read_lw(static_cast<int>(address), &status, 1);
        // A word that cannot be read fails the check, but the walk goes on, so later mismatches
        // are reported too.
        if (!status) {
            passed = 0;
        } else {
            // The top five bits name the thread: 0xC8000000 gives 25, one past the last slot, and
            // is reported.
            const uint32_t t = word >> 27;
            if (t < static_cast<uint32_t>(slots)) {
                if (!checks[t].check_entry(word, wrapped))
                    passed = 0;
            } else {
                sim_error("Invalid journal data detected in journal area:  sram[0x%X] = %08X\n", address,
                          word);
                passed = 0;
            }
        }
        ++art.num_sram_journal_compares;
    }
    return passed;
}
