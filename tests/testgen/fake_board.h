// Test helper: a board behind the hardware runner's link that keeps what
// it is given and, when started, ends every thread at the program counter
// the test tells it.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "testgen/hw/hw_runner.h"

// Stands in for the board by storing what is loaded through the link in plain arrays and maps,
// which a test can fill beforehand and inspect afterwards. No microcode is executed: starting the
// engines just copies end_pc to pc, so a test must set end_pc, and any registers the run should
// leave, before the start. Reads return what was last stored, apart from SRAM addresses, which can
// be made to collide through one stuck bit. Calls answer 0 for success, and init_lib() alone can
// answer otherwise.
struct Fake_board : Hw_link {
    int opens = 0;
    std::string node;
    // Sparse: a longword that was not written reads as 0, and reading it through [] creates its
    // entry.
    std::map<uint32_t, uint32_t> mem;  // byte address -> longword
    uint32_t ustore[6][2048] = {};
    std::vector<std::pair<uint32_t, uint32_t>> bulk_loads;  // (engine mask, start)
    // Indexed by engine, context, bank and register; xfer puts the transfer register type in front
    // and has no bank.
    uint32_t gpr[6][4][2][16] = {};
    uint32_t xfer[8][6][4][8] = {};
    std::map<uint32_t, uint32_t> csr;
    uint32_t pc[6][4] = {};
    uint32_t end_pc[6][4] = {};
    bool started = false;
    // Values of 32 and above switch the fault off.
    uint32_t stuck_sram_bit = 99;  // an SRAM address bit that reads as 0

    // Clears the stuck bit in the longword number, not in the byte address. With bit 5 stuck,
    // 0x10000080 is longword 0x20 and lands on longword 0 at 0x10000000. Addresses outside the
    // SRAM window pass unchanged.
    uint32_t sram_alias(uint32_t a) const
    {
        if (a >= 0x10000000 && a < 0x20000000 && stuck_sram_bit < 32) {
            uint32_t lw = (a - 0x10000000) / 4;
            lw &= ~(1u << stuck_sram_bit);
            return 0x10000000 + 4 * lw;
        }
        return a;
    }
    int32_t open(const char* n) override
    {
        ++opens;
        node = n;
        return 0;
    }
    int32_t init_lib(const udbg_free_ustore* t) override
    {
        // Accepts the table of free control store only if two of its cells hold the expected
        // values, which shows that the runner passed a filled table.
        return t->row[0][0] == 900 && t->row[2][5] == 1924 ? 0 : 1;
    }
    bool has_handle() const override { return opens > 0; }
    // Writes the same uwords to each engine whose bit is set in m: a mask of 5 loads engines 0 and
    // 2. The range a to a + n - 1 must stay below 2048.
    int32_t set_num_uword(uint32_t m, uint32_t a, uint32_t n, const uint32_t* d) override
    {
        bulk_loads.push_back({m, a});
        for (int e = 0; e < 6; ++e)
            if (m & (1u << e))
                for (uint32_t i = 0; i < n; ++i)
                    ustore[e][a + i] = d[i];
        return 0;
    }
    int32_t set_uword(uint32_t m, uint32_t a, uint32_t d) override
    {
        for (int e = 0; e < 6; ++e)
            if (m & (1u << e))
                ustore[e][a] = d;
        return 0;
    }
    int32_t get_uword(uint32_t e, uint32_t a, uint32_t* d) override
    {
        *d = ustore[e][a];
        return 0;
    }
    int32_t write_mem32(uint32_t a, const uint32_t* d, uint32_t n) override
    {
        for (uint32_t i = 0; i < n; ++i)
            mem[sram_alias(a + 4 * i)] = d[i];
        return 0;
    }
    int32_t read_mem32(uint32_t a, uint32_t* d, uint32_t n) override
    {
        for (uint32_t i = 0; i < n; ++i)
            d[i] = mem[sram_alias(a + 4 * i)];
        return 0;
    }
    int32_t write_mem64(uint32_t a, const uint32_t* d, uint32_t n) override
    {
        // Here n counts 64-bit words, so twice as many longwords are stored, low address first.
        return write_mem32(a, d, 2 * n);
    }
    int32_t read_mem64(uint32_t a, uint32_t* d, uint32_t n) override { return read_mem32(a, d, 2 * n); }
    int32_t set_csr(uint32_t a, uint32_t d) override
    {
        csr[a] = d;
        return 0;
    }
    int32_t get_csr(uint32_t a, uint32_t* d) override
    {
        *d = csr[a];
        return 0;
    }
    int32_t put_gpr(uint32_t e, uint32_t c, uint32_t b, uint32_t r, const uint32_t* d, uint32_t n) override
    {
        for (uint32_t i = 0; i < n; ++i)
            gpr[e][c][b][r + i] = d[i];
        return 0;
    }
    int32_t get_gpr(uint32_t e, uint32_t c, uint32_t b, uint32_t r, uint32_t* d, uint32_t n) override
    {
        for (uint32_t i = 0; i < n; ++i)
            d[i] = gpr[e][c][b][r + i];
        return 0;
    }
    int32_t put_xfer(int t, uint32_t e, uint32_t c, uint32_t r, const uint32_t* d, uint32_t n) override
    {
        for (uint32_t i = 0; i < n; ++i)
            xfer[t][e][c][r + i] = d[i];
        return 0;
    }
    int32_t get_xfer(int t, uint32_t e, uint32_t c, uint32_t r, uint32_t* d, uint32_t n) override
    {
        for (uint32_t i = 0; i < n; ++i)
            d[i] = xfer[t][e][c][r + i];
        return 0;
    }
    int32_t ueng_status(uint32_t, udbg_ueng_status* s) override
    {
        s->enables = 0xF;
        return 0;
    }
    int32_t start_ueng(uint32_t m) override
    {
        // True only when the six engines are started together, as 63 has the six low bits set. The
        // counters below are copied whatever the mask is.
        started = m == 63;
        for (int e = 0; e < 6; ++e)
            for (int c = 0; c < 4; ++c)
                pc[e][c] = end_pc[e][c];
        return 0;
    }
    int32_t thread_pc(uint32_t e, uint32_t c, uint32_t* p) override
    {
        *p = pc[e][c];
        return 0;
    }
};
