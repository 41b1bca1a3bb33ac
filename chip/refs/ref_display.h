// References in text, as every unit's display shows them: a packet printed
// by the unit that serves it (each unit registers its printer here at
// start-up), the issuer's part and the meta tag's part of a printed
// reference.
#pragma once

#include <cstdint>

class Chip;
class Data;

// The packet by its type (Ref_type): the SDRAM, SRAM and FBI references
// in their units' words (through the printer registered for the type;
// none prints nothing), the others as a note.
void print_ref(const Data& packet, int packet_type, Chip& chip);

// A unit's printer of the references it serves.
using Ref_printer = void (*)(const Data& packet, Chip& chip);
// Registers printer for packet_type (1 SDRAM, 2 and 7 SRAM, 6 FBI);
// another type is refused.
void set_ref_printer(int packet_type, Ref_printer printer);

// The tail of a printed reference: who issued it, and its meta tag.
void print_ref_issuer(uint32_t issuer, bool amba);
void print_ref_meta_tag(const Data& packet, const Chip* chip);
