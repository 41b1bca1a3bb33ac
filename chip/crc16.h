// CRC-16 of the UOF chunks: polynomial 0x1021, initial value 0, most
// significant bit first, no reflection, no final inversion (check value
// 0x31C3 over "123456789").
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The running value after one more byte (low 16 bits kept).
uint32_t crc16_update(uint32_t value, uint8_t byte);

// CRC-16 of length bytes; 0 for a null buffer.
uint32_t crc16_buffer(const void* bytes, size_t length);

// CRC-16 of everything from the file's position to its end.
uint32_t crc16_file(FILE* f);

// CRC-16 of the next n bytes of the file (fewer when it ends first).
uint32_t crc16_file_part(FILE* f, size_t n);
