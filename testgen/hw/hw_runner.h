// Runs a generated test on a board through the microcode debug client:
// loads control stores and the initial state, starts the engines, waits
// for every thread's end and compares the results. Also the board's
// array and memory self-tests.
#pragma once

#include <cstdint>
#include <memory>

#include "debugclient/dbglink.h"

// What the runner needs of the debug client; every call returns 0 on
// success, as the client's do. Tests put a fake board behind it.
class Hw_link {
public:
    virtual ~Hw_link() = default;
    virtual int32_t open(const char* node) = 0;
    virtual int32_t init_lib(const udbg_free_ustore* table) = 0;
    virtual bool has_handle() const = 0;
    virtual int32_t set_num_uword(uint32_t mask, uint32_t addr, uint32_t count, const uint32_t* data) = 0;
    virtual int32_t set_uword(uint32_t mask, uint32_t addr, uint32_t data) = 0;
    virtual int32_t get_uword(uint32_t engine, uint32_t addr, uint32_t* data) = 0;
    virtual int32_t write_mem32(uint32_t addr, const uint32_t* data, uint32_t count) = 0;
    virtual int32_t read_mem32(uint32_t addr, uint32_t* data, uint32_t count) = 0;
    virtual int32_t write_mem64(uint32_t addr, const uint32_t* data, uint32_t quadwords) = 0;
    virtual int32_t read_mem64(uint32_t addr, uint32_t* data, uint32_t quadwords) = 0;
    virtual int32_t set_csr(uint32_t addr, uint32_t data) = 0;
    virtual int32_t get_csr(uint32_t addr, uint32_t* data) = 0;
    virtual int32_t put_gpr(uint32_t engine, uint32_t ctx, uint32_t bank, uint32_t reg, const uint32_t* data,
                            uint32_t count) = 0;
    virtual int32_t get_gpr(uint32_t engine, uint32_t ctx, uint32_t bank, uint32_t reg, uint32_t* data,
                            uint32_t count) = 0;
    // Transfer banks by compare type: 3 SRAM read, 5 SDRAM read, 6 SRAM write, 7 SDRAM write.
    virtual int32_t put_xfer(int type, uint32_t engine, uint32_t ctx, uint32_t reg, const uint32_t* data,
                             uint32_t count) = 0;
    virtual int32_t get_xfer(int type, uint32_t engine, uint32_t ctx, uint32_t reg, uint32_t* data,
                             uint32_t count) = 0;
    virtual int32_t ueng_status(uint32_t engine, udbg_ueng_status* status) = 0;
    virtual int32_t start_ueng(uint32_t mask) = 0;
    virtual int32_t thread_pc(uint32_t engine, uint32_t ctx, uint32_t* pc) = 0;
};

// The debug client itself.
std::unique_ptr<Hw_link> make_dbglink_hw_link();

struct Hw_runner_settings {
    int poll_wait_ms = 1000;  // between program-counter checks
    int polls = 5;
};
Hw_runner_settings& hw_runner_settings();
// Replaces the link (and forgets the connection); none: the debug client.
void hw_runner_use_link(std::unique_ptr<Hw_link> link);

// test "": the array checks; "sram:N" / "sdram:N": the memory tests;
// otherwise the generated test of that name. 1 passed, 0 not.
int run_code_gen_hw_test(const char* test, const char* node);
