/*
 * Prints references as text. Units put their printers in one process-wide table, and print_ref
 * dispatches through it by packet type, handling the types without a printer itself.
 */
#include "chip/refs/ref_display.h"

#include "chip/refs/meta_tag.h"
#include "chip/refs/ref_packet.h"
#include "kernel/messages.h"

namespace {

// By packet type; the types a unit serves are 1, 2, 6 and 7.
constexpr int REF_PRINTER_TYPES = 8;
Ref_printer ref_printers[REF_PRINTER_TYPES] = {};

// Indexes the table unchecked; print_ref passes 1, 2, 6 or 7.
void print_with(int packet_type, const Data& packet, Chip& chip)
{
    if (Ref_printer p = ref_printers[packet_type])
        p(packet, chip);
}

}  // namespace

void set_ref_printer(int packet_type, Ref_printer printer)
{
    // Keeps the index inside the eight-entry table. A null printer silences the type again.
    if (packet_type == 1 || packet_type == 2 || packet_type == 6 || packet_type == 7)
        ref_printers[packet_type] = printer;
}

void print_ref(const Data& packet, int packet_type, Chip& chip)
{
    switch (packet_type) {
    case 0: sim_print("null packet\n"); break;
    case 1:
    case 2:
    case 6:
    case 7: print_with(packet_type, packet, chip); break;
    case 3: sim_print("SRAM CSR packet\n"); break;
    case 4: break;
    default: sim_error("Unexpected packet type detected in print_ref() routine.\n"); break;
    }
}

// Takes the bit places of ref_target: issuer 0x1A0 prints fbox = 3 ctx = 1.
void print_ref_issuer(uint32_t issuer, bool amba)
{
    if (amba)
        sim_print("  amba_ref ");
    else
        sim_print("  fbox = %d ctx = %d ", static_cast<int>(issuer >> 7 & 7),
                  static_cast<int>(issuer >> 5 & 3));
}

void print_ref_meta_tag(const Data& packet, const Chip* chip)
{
    const int index = static_cast<int>(ref_get(packet, ref::TAG_INDEX));
    // Tested first because get_meta_tag reports an error for an index that names no live tag.
    if (!meta_tag_index_valid(index, chip)) {
        sim_print("  **invalid meta tag for reference**");
        return;
    }
    const Meta_tag* tag = Meta_tag::get_meta_tag(index, chip);
    if (tag)
        sim_print("  (issued at fbox cycle = %u; uPC = %u)\n", static_cast<unsigned>(tag->issue_cycle),
                  static_cast<unsigned>(tag->upc));
}
