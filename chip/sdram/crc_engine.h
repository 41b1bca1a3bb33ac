// CRC arithmetic of the SDRAM controller's CRC units: a bitwise engine
// with width, polynomial, initial value, reflection and final XOR; three
// presets that carry their accumulator from call to call (no reflection,
// no final XOR); a table-driven CRC-10 that folds each byte in below the
// lookup; the dispatcher by CRC kind; and two byte-order helpers.
#pragma once

#include <cstddef>
#include <cstdint>

struct Crc_model {
    int width = 32;
    uint32_t polynomial = 0;
    uint32_t init = 0;
    uint8_t reflect_in = 0;
    uint8_t reflect_out = 0;
    uint32_t xor_out = 0;
    uint32_t reg = 0;
};

// The low n bits of value in reverse order; the higher bits unchanged.
uint32_t reflect(uint32_t value, int n);
uint32_t crc_width_mask(const Crc_model& m);
void crc_model_init(Crc_model& m);
// One byte in; returns the width mask.
uint32_t crc_model_next(Crc_model& m, uint8_t byte);
void crc_model_block(Crc_model& m, const uint8_t* bytes, size_t n);
uint32_t crc_model_result(const Crc_model& m);
// One entry of a lookup table for the model.
uint32_t crc_model_table_entry(const Crc_model& m, int index);

// Presets: the accumulator is the initial value.
uint32_t crc32_model(const uint8_t* bytes, size_t n, uint32_t accumulator);  // 0x04C11DB7
uint32_t crc16_model(const uint8_t* bytes, size_t n, uint32_t accumulator);  // 0x8005
uint32_t crc10_model(const uint8_t* bytes, size_t n, uint32_t accumulator);  // 0x233

// The table CRC-10. Prints every step and the result, as the controller's
// trace of it has always done.
uint32_t crc10_table(uint32_t accumulator, const uint8_t* bytes, size_t n);

// Kind 0 CRC-32, 1 CRC-16, 2 the table CRC-10 (16 bits); any other kind
// returns the accumulator.
uint32_t crc_by_type(const uint8_t* bytes, size_t n, uint32_t accumulator, uint32_t kind);

void reverse_bits_in_bytes(uint8_t* bytes, size_t n);
void byte_swap_words(uint32_t* words, size_t n);

// The complement of the ones'-complement sum of the 16-bit little-endian
// words (an odd last byte added alone), carried in from start.
uint32_t ones_complement_sum(const uint8_t* bytes, size_t n, uint32_t start);
