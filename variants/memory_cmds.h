// CSR and memory console functions (chipsim_ext): every call is one AMBA
// transaction of the target chip, as the chip's control core makes it.
#pragma once

#include <cstdint>

namespace memory_cmds {

// Registers the functions; false after a refused one.
bool memory_cmds_initialize();

// CSR base addresses on the core's bus.
constexpr uint32_t FBI_CSR_BASE = 0xB0040000;
constexpr uint32_t SRAM_CSR_BASE = 0x38000000;
constexpr uint32_t SDRAM_CSR_BASE = 0xFF000000;
// The microengine registers are those of microengine 0's window on the
// core's bus (the functions name no engine).
constexpr uint32_t UENG_CSR_BASE = 0xB0000000;

int csr_get(const char* unit, const char* csr);
int csr_set(const char* unit, const char* csr, int value);
int sdram_read(int w);
int sdram_write(int w, int value);
int sram_read(int w);
int sram_write(int w, int value);
int sram_push(int q, int a);
int sram_pop(int q, int ignored);
int sram_set_bits(int a, int mask);
int sram_clear_bits(int a, int mask);
int sram_test_and_set_bits(int w, int mask);
int sram_test_and_clear_bits(int w, int mask);
int sram_write_unlock(int w, int value);
int sram_read_lock(int w, int ignored);

}  // namespace memory_cmds
