// References in text, as every unit's display shows them: a packet printed
// by the unit that serves it (each unit provides its printer), the
// issuer's part and the meta tag's part of a printed reference.
#pragma once

#include <cstdint>

class Chip;
class Data;

// The packet by its type (Ref_type): the SDRAM, SRAM and FBI references
// in their units' words, the others as a note.
void print_ref(const Data& packet, int packet_type, Chip& chip);

// The units' printers of their own references.
void print_sdram_ref(const Data& packet, Chip& chip);
void print_sram_ref(const Data& packet, Chip& chip);
void print_fbi_ref(const Data& packet, Chip& chip);

// The tail of a printed reference: who issued it, and its meta tag.
void print_ref_issuer(uint32_t issuer, bool amba);
void print_ref_meta_tag(const Data& packet, const Chip* chip);
