// The software harness's console start-up (chipsim_ext, chipsim_lite): the
// built-in model's hooks that register the harness functions and those of
// the other variant modules, the harness console functions, and the
// process-wide system object that programs the chip's CSRs and shares
// control of the microengines between the debug library and the embedded
// software.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/sync.h"

struct Uof_object;

namespace harness {

class Harness_system {
public:
    static constexpr int BINDINGS = 12;
    struct Binding {
        std::string object;
        std::string symbol;
        int32_t value = 0;
    };

    Harness_system();
    int init();
    int init_chip_csrs();
    int reset_engines(uint32_t mask);
    int start_engines(uint32_t mask);
    int take_control();
    int give_control();
    int bind_symbol(const char* object, const char* symbol, int32_t value);
    int binding_count() const { return binding_count_; }
    const Binding& binding(int i) const { return bindings_[i]; }

    int32_t template_select = 0;
    uint32_t sram_csr_base = 0x38000000;
    uint32_t sdram_csr_base = 0xFF000000;
    uint32_t fbi_csr_base = 0xB0040000;
    Uof_object* loaded_object = nullptr;
    uint8_t first_template_flag = 1;
    uint8_t second_template_flag = 1;
    int32_t synch_count = 120;

private:
    int binding_count_ = 0;
    std::atomic<int> control_taken_{0};
    Binding bindings_[BINDINGS];
    platform::Semaphore control_{1, 10};
};

Harness_system& harness_system();

// ---- console functions ---------------------------------------------------------
int systemInit_Thread(int mode);
int ambaIoInitDone();
int ambaIoTest();
int ambaIoInit();
int simTicks(int count);
int autoAmbaIoInit();
int multiChip_ambaIoInit(const char* chip);
int FDriver_Init();
int DiraIoInit();

// Set by the driver start-up thread of systemInit_Thread.
std::atomic<int>& driver_ready();

// The console's clocking while set-up threads do their work: until the flag
// is set, each cycle shows mark() and runs "go 1", letting the threads take
// the simulator's lock in between. False, after saying so, when the flag
// did not come within the answer limit or max_cycles.
bool clock_until(std::atomic<int>& flag, const std::function<void()>& mark, const char* what, int max_cycles);
// The target chip's link set up (ambaIoInit) and clocked until it is ready;
// a link set up before is taken as it is.
bool start_link(const std::function<void()>& mark);
// The message driver made on a thread of its own while the console clocks.
bool start_driver(const std::function<void()>& mark);

// ---- the built-in model's hooks ----------------------------------------------------
// chipsim_ext: the harness, the loader tests, the debug library, the route
// and bridge tables, the traffic models and the CSR and memory functions.
int harness_model_initialize();
// chipsim_lite: the same without the debug library, the bridge tables and
// the CSR and memory functions.
int lite_model_initialize();
// A reset releases the chips' links.
int harness_model_reset();
// At exit every harness thread ends.
int harness_model_exit();

}  // namespace harness
