// The generator's own predictions of two data paths: the hash unit's
// multiply-modulo over GF(2), and the byte rotation of SDRAM quadwords.
#pragma once

#include <cstdint>

// A 64-bit value travels as two words: word 0 bits 32-63, word 1 bits 0-31.
// width64 0: the 48-bit hash (key bits above 47 ignored); 1: the 64-bit hash.
int hash_unit_multiply(uint32_t* out0, uint32_t* out1, uint32_t key0, uint32_t key1, uint32_t mult_hi,
                       uint32_t mult_lo, int width64);

// Rotates the quadword in[1]:in[0] (high:low) left by count bytes (modulo 8,
// negative counts wrap) into out.
void sdram_rotate_bytes(int count, const uint32_t in[2], uint32_t out[2]);
