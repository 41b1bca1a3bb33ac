// The chips' record of the save file and the chips' status print.
//
// The record holds what is not itself a named state: the chip count, then
// for every chip in creation order its name and prefix and one section per
// unit, in the order of chip_record_sections below. Each unit writes and
// reads its own section.
#include <cstdlib>
#include <cstring>

#include "chip/base/sim_params.h"
#include "chip/chip.h"
#include "kernel/kutil.h"
#include "kernel/messages.h"
#include "kernel/sim/save_restore.h"
#include "kernel/state/kinds_io.h"

using kinds_io::get_word;
using kinds_io::put_word;

namespace {

// ---- the SDRAM controller's current reference queue ----

// Codes of the five queues; 0 says none of them (restoring it reports).
enum Sdram_queue_code : int32_t {
    SDRAM_QUEUE_NONE = 0,
    SDRAM_QUEUE_PRIORITY = 1,
    SDRAM_QUEUE_ORDER = 2,
    SDRAM_QUEUE_EVEN_BANK = 3,
    SDRAM_QUEUE_ODD_BANK = 4,
    SDRAM_QUEUE_PCI = 5,
};

Fifo* sdram_queue_of_code(const Sdram_ctl& dc, int32_t code)
{
    switch (code) {
    case SDRAM_QUEUE_PRIORITY: return dc.priority_queue.get();
    case SDRAM_QUEUE_ORDER: return dc.order_queue.get();
    case SDRAM_QUEUE_EVEN_BANK: return dc.even_bank_queue.get();
    case SDRAM_QUEUE_ODD_BANK: return dc.odd_bank_queue.get();
    case SDRAM_QUEUE_PCI: return dc.pci_reference.get();
    default: return nullptr;
    }
}

int save_sdram_queue(const Chip& chip, FILE* f)
{
    int32_t code = SDRAM_QUEUE_NONE;
    for (int32_t c = SDRAM_QUEUE_PRIORITY; c <= SDRAM_QUEUE_PCI; ++c)
        if (chip.dc.current && chip.dc.current == sdram_queue_of_code(chip.dc, c))
            code = c;
    if (code == SDRAM_QUEUE_NONE)
        sim_error("error detected in Chip::save_state routine.\n");
    return put_word(f, code);
}

int rest_sdram_queue(Chip& chip, FILE* f)
{
    int32_t code = 0;
    if (!get_word(f, &code))
        return save_file_damaged("chip record truncated");
    if (Fifo* q = sdram_queue_of_code(chip.dc, code))
        chip.dc.current = q;
    else
        sim_error("error detected in Chip::rest_state routine.\n");  // the queue stays
    return 1;
}

// ---- pin checkers ----

int save_sdram_pins(const Chip& chip, FILE* f)
{
    return chip.sdram_timing->save_state(f);
}

int rest_sdram_pins(Chip& chip, FILE* f)
{
    return chip.sdram_timing->rest_state(f);
}

int save_sram_pins(const Chip& chip, FILE* f)
{
    return chip.sram_timing->save_state(f);
}

int rest_sram_pins(Chip& chip, FILE* f)
{
    return chip.sram_timing->rest_state(f);
}

int save_flash_pins(const Chip& chip, FILE* f)
{
    return chip.flash_timing->save_state(f);
}

int rest_flash_pins(Chip& chip, FILE* f)
{
    if (!chip.flash_timing->rest_state(f))
        return 0;
    chip.flash_timing->flash_device = true;
    return 1;
}

int save_mac_pins(const Chip& chip, FILE* f)
{
    return chip.mac_timing->save_state(f);
}

int rest_mac_pins(Chip& chip, FILE* f)
{
    return chip.mac_timing->rest_state(f);
}

// ---- SDRAM bank analysis ----

int save_bank_analysis(const Chip& chip, FILE* f)
{
    return chip.dc.eval_mem.save_state(f);
}

int rest_bank_analysis(Chip& chip, FILE* f)
{
    return chip.dc.eval_mem.rest_state(f);
}

// ---- trick box ----

int save_trick_line(const Chip& chip, FILE* f)
{
    return save_trick_box_line(chip.trick, f);
}

int rest_trick_line(Chip& chip, FILE* f)
{
    return rest_trick_box_line(chip.trick, f);
}

// ---- the AMBA meta-data cursor ----

int save_amba_cursor(const Chip& chip, FILE* f)
{
    return put_word(f, chip.art.amba_meta_cursor);
}

int rest_amba_cursor(Chip& chip, FILE* f)
{
    int32_t cursor = 0;
    if (!get_word(f, &cursor))
        return save_file_damaged("chip record truncated");
    // It indexes the request entries: one past the last is "all taken".
    if (cursor < 0 || cursor > AMBA_META_ENTRIES)
        return save_file_damaged("AMBA meta cursor out of range");
    chip.art.amba_meta_cursor = cursor;
    return 1;
}

// ---- the core's storage ----

int save_core(const Chip& chip, FILE* f)
{
    return core_model_save(chip.core, f);
}

int rest_core(Chip& chip, FILE* f)
{
    return core_model_restore(chip.core, f);
}

struct Chip_record_section {
    const char* what;
    int (*save)(const Chip& chip, FILE* f);
    // 0 (after a report) ends the restore.
    int (*rest)(Chip& chip, FILE* f);
};

const Chip_record_section chip_record_sections[] = {
    {"current SDRAM queue", save_sdram_queue, rest_sdram_queue},
    {"SDRAM pin checker", save_sdram_pins, rest_sdram_pins},
    {"SRAM pin checker", save_sram_pins, rest_sram_pins},
    {"flash pin checker", save_flash_pins, rest_flash_pins},
    {"MAC pin checker", save_mac_pins, rest_mac_pins},
    {"SDRAM bank analysis", save_bank_analysis, rest_bank_analysis},
    // The line the core's program is writing: a restore gives the same
    // text as the run that was saved.
    {"trick box line", save_trick_line, rest_trick_line},
    // Where the AMBA compares go on after a restore.
    {"AMBA meta cursor", save_amba_cursor, rest_amba_cursor},
    // The core's instruction cache goes with its fetch state.
    {"core storage", save_core, rest_core},
};

bool texts_equal(const char* a, const char* b)
{
    return std::strcmp(a ? a : "", b ? b : "") == 0;
}

}  // namespace

int Chip::save_state(FILE* f)
{
    if (!put_word(f, chip_count()))
        return 0;
    for (Chip* c = chip_list(); c; c = c->next()) {
        if (!fwrite_str(c->name(), f) || !fwrite_str(c->prefix(), f))
            return 0;
        // A chip before init (its units not made) has nothing of its own.
        if (!c->model_built())
            continue;
        for (const Chip_record_section& s : chip_record_sections)
            if (!s.save(*c, f))
                return 0;
    }
    return 1;
}

int Chip::rest_state(FILE* f)
{
    // The file must come from this very chip configuration: its count and
    // names are compared, never taken over (the states are named by them).
    int32_t count = 0;
    if (!get_word(f, &count))
        return save_file_damaged("chip record truncated");
    if (count != chip_count())
        return sim_error("Restore file incompatible with current simulation build.\n");
    for (Chip* c = chip_list(); c; c = c->next()) {
        char* name = nullptr;
        char* prefix = nullptr;
        const bool read = fread_str_alloc(&name, f) && fread_str_alloc(&prefix, f);
        const bool same = read && texts_equal(name, c->name()) && texts_equal(prefix, c->prefix());
        std::free(name);
        std::free(prefix);
        if (!read)
            return 0;
        if (!same)
            return sim_error("Restore file incompatible with current simulation build.\n");
        if (!c->model_built())
            continue;
        for (const Chip_record_section& s : chip_record_sections)
            if (!s.rest(*c, f))
                return 0;
    }
    return 1;
}

void Chip::print_status() const
{
    static const char* const rule = "=============================================================\n";
    sim_print("%s", rule);
    sim_print("chip:  \"%s\"\n", name());
    if (sram_mem)
        sram_mem->print();
    else
        sim_print("No SRAM currently defined.\n");
    if (flash_mem)
        flash_mem->print();
    const Sim_params& p = sim_params;
    sim_print("SRAM priority queue depth:    %d\n", static_cast<int>(p.sram_priority_queue_size));
    sim_print("SRAM read queue depth:        %d\n", static_cast<int>(p.sram_read_queue_size));
    sim_print("SRAM order queue depth:       %d\n", static_cast<int>(p.sram_order_queue_size));
    sim_print("SRAM read lock queue depth:   %d\n", static_cast<int>(p.sram_read_lock_queue_size));
    sim_print("\n");
    print_sram_config(sc);
    sim_print("\n");
    if (sdram_mem)
        sdram_mem->print();
    else
        sim_print("No SDRAM currently defined.\n");
    sim_print("SDRAM priority queue depth:   %d\n", static_cast<int>(p.sdram_priority_queue_size));
    sim_print("SDRAM odd bank queue depth:   %d\n", static_cast<int>(p.sdram_odd_bank_queue_size));
    sim_print("SDRAM even bank queue depth:  %d\n", static_cast<int>(p.sdram_even_bank_queue_size));
    sim_print("SDRAM order queue depth:      %d\n", static_cast<int>(p.sdram_order_queue_size));
    print_sdram_config(dc);
    sim_print("\nNumber of fboxes:  %d\n", fbox_count(this));
    for (Fbox* f = fbox_list(this); f; f = f->next)
        if (f->ctl.ustore)
            f->ctl.ustore->print();
    sim_print("%s", rule);
}
