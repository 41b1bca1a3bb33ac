/*
 * Connects the simulator's start, reset and exit hooks to the test harness and provides its
 * console functions. The initialize hooks register those functions and the models; later console
 * calls set up the AMBA I/O link and start the message driver. Set-up work may finish on other
 * threads, so the waiting caller keeps clocking the simulation until an atomic flag is set or a
 * limit is reached. Harness_system holds the chip-level steps: register set-up, engine reset and
 * start, the hand-over of control, and symbol bindings.
 */
#include "variants/harness.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "chip/fast_access.h"
#include "console/console.h"
#include "kernel/dira/dira.h"
#include "kernel/sim/schedule.h"
#include "variants/amba_io.h"
#include "variants/bridge_table.h"
#include "variants/console_fns.h"
#include "variants/debug_lib.h"
#include "variants/eng_access.h"
#include "variants/fdrive.h"
#include "variants/fmon.h"
#include "variants/harness_threads.h"
#include "variants/loader_tests.h"
#include "variants/memory_cmds.h"
#include "variants/msg_driver.h"
#include "variants/pkgen.h"
#include "variants/route_cmds.h"
#include "variants/svlib.h"

namespace harness {
namespace {

// Set by the thread that start_driver launches and polled by clock_until on the caller's thread,
// hence atomic.
std::atomic<int> driver_ready_flag{0};

const char* target()
{
    return get_target_chip_name();
}

// Only a result of 1 counts as done. The read is tried even after a failed write, so both outcomes
// are printed.
void amba_io_test()
{
    const uint32_t address = 0x10000010, value = 0x12345678;
    if (amba_io::amba_io_write_now("Alpha", address, value) == 1)
        print(" -- AMBA I/O write 0x%x at 0x%x.\n", value, address);
    else
        print(" -- AMBA I/O write error.\n");
    uint32_t read = 0;
    if (amba_io::amba_io_read_now("Alpha", address, &read) == 1)
        print(" -- AMBA I/O read 0x%x at 0x%x.\n", read, address);
    else
        print(" -- AMBA I/O read error.\n");
}

// The chain stops at the first refusal: functions before it stay registered, those after it are
// not tried.
bool registered_all()
{
    using variants::register_function;
    const char* failed = "DIRA_register_console_function() failed\n";
    return register_function("ambaIoInitDone", ambaIoInitDone, failed) &&
           register_function("ambaIoTest", ambaIoTest, failed) &&
           register_function("ambaIoInit", ambaIoInit, failed) &&
           register_function("simTicks", simTicks, failed) &&
           register_function("autoAmbaIoInit", autoAmbaIoInit, failed) &&
           register_function("multiChip_ambaIoInit", multiChip_ambaIoInit, failed) &&
           register_function("FDriver_Init", FDriver_Init, failed) &&
           register_function("DiraIoInit", DiraIoInit, failed) &&
           register_function("svlibTest", svlib::svlibTest, failed);
}

// Steps 1 to 3: the harness functions with the loader tests between.
bool harness_functions()
{
    if (!variants::register_function("systemInit_Thread", systemInit_Thread,
                                     "DIRA_register_console_function() failed\n"))
        return false;
    if (!loader_tests::UcLo_Test_initialize()) {
        std::fputs("UcLo_Test_initialize() failed\n", stderr);
        return false;
    }
    return registered_all();
}

// The traffic models and the packet generator; their refusals are only
// printed (by their registrations).
void traffic_models()
{
    // A chip built again starts with its traffic models idle: their bus
    // handles belong to the chip before, until fb_init takes new ones.
    fmon::stop();
    fdrive::stop();
    pkgen::pkgen_model_initialize();
    fmon::fmon_model_initialize();
    fdrive::fdrive_model_initialize();
}

}  // namespace

// Steps the simulation one cycle at a time until flag is set, calling mark before each step. The
// flag is tested before the limits, so a flag set during the last allowed cycle still gives true.
// Time and cycles are both limited, and whichever runs out first ends the wait with an error and
// false.
bool clock_until(std::atomic<int>& flag, const std::function<void()>& mark, const char* what, int max_cycles)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(answer_limit_ms());
    int cycles = 0;
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() >= end || cycles >= max_cycles) {
            error("%s was not done within %d cycles and %u ms.\n", what, cycles, answer_limit_ms());
            return false;
        }
        mark();
        DIRA_ExecuteCommandStr("go 1");
        ++cycles;
        // The threads set up meanwhile may need the simulator's lock.
        Console_line_unlock let_in;
        std::this_thread::yield();
    }
    return true;
}

bool start_driver(const std::function<void()>& mark)
{
    // Cleared before the thread starts; a 1 left from an earlier start would end the wait at once.
    driver_ready_flag.store(0);
    // The lambda captures nothing, so the thread may outlive this call when the wait times out.
    // The flag says that FDriver_Init has returned, not what it returned.
    harness_thread_start(PRIORITY_NORMAL, [] {
        msg_driver::FDriver_Init();
        driver_ready_flag.store(1);
    });
    // Its construction writes both mailboxes of every thread.
    return clock_until(driver_ready_flag, mark, "The message driver's start", 50 * amba_io::MAX_CYCLES);
}

bool start_link(const std::function<void()>& mark)
{
    // Cleared before the set-up begins, so that a set-up finishing early is not wiped out and an
    // old one is not taken for the new one.
    amba_io::link_ready().store(0);
    // A link set up before has its interrupt path already: nothing to wait
    // for.
    if (!ambaIoInit() && amba_io::has_link(target()))
        amba_io::link_ready().store(1);
    return clock_until(amba_io::link_ready(), mark, "The AMBA I/O link's set-up", amba_io::MAX_CYCLES);
}

// ---- the system object ---------------------------------------------------------

Harness_system::Harness_system() = default;

Harness_system& harness_system()
{
    // Built on first use and never deleted, so no destructor runs at program exit while other
    // threads might still use the object.
    static Harness_system* s = new Harness_system;
    return *s;
}

int Harness_system::init()
{
    init_chip_csrs();
    return 0;
}

int Harness_system::init_chip_csrs()
{
    const uint32_t f = fbi_csr_base;
    // Each clear flag changes one byte to 0x1F: adding 0x13000000 turns the top byte 0x0C into
    // 0x1F, and subtracting 32000 (0x7D00) turns 0x9CD7 into 0x1FD7. With both flags clear the
    // value is 0x1FDB1FD7.
    uint32_t ctl1 = 0x0CDB9CD7;
    if (!first_template_flag)
        ctl1 += 0x13000000;
    if (!second_template_flag)
        ctl1 -= 32000;
    // Written from top to bottom. Addresses are offsets from fbi_csr_base, except 0x90001800,
    // which is absolute.
    const struct {
        uint32_t address, value;
    } writes[] = {
        {f + 248, 0},          // RCV_RDY_CTL
        {f + 252, 0},          // XMIT_RDY_CTL
        {f + 404, 0},          // FLOWCTL_MASK
        {f + 324, 0},          // HASH_MULTIPLIER_64_HI
        {f + 320, 0x11},       // HASH_MULTIPLIER_64_LO
        {f + 332, 0},          // HASH_MULTIPLIER_48_HI
        {f + 328, 0x11},       // HASH_MULTIPLIER_48_LO
        {f + 8, 0xFFFFFFFF},   // THREAD_DONE_REG0
        {f + 12, 0xFFFFFFFF},  // THREAD_DONE_REG1
        {0x90001800, 0x30},
        {f + 384, template_select ? 0xF00u : 0xF20u},        // RDYBUS_TEMPLATE_CTL
        {f + 388, ctl1},                                     // RDYBUS_TEMPLATE_CTL1
        {f + 392, 0},                                        // RDYBUS_TEMPLATE_CTL2
        {f + 396, second_template_flag ? 0x9C1F1F1Fu : 0u},  // RDYBUS_TEMPLATE_CTL3
        {f + 400, static_cast<uint32_t>(synch_count)},       // RDYBUS_SYNCH_COUNT_DEFAULT
    };
    for (const auto& w : writes)
        amba_io::amba_io_write(target(), w.address, w.value);
    return 0;
}

// Bit e of mask selects engine e, so 0x5 means engines 0 and 2. An empty mask skips the per-engine
// part and leaves only the closing uEng_pulse_reset16.
int Harness_system::reset_engines(uint32_t mask)
{
    if (mask) {
        eng_access::uEng_reset_assert(mask, 0);
        eng_access::uEng_reset_release(mask);
        for (int e = 0; e < eng_access::ENGINES; ++e)
            if (mask >> e & 1) {
                // Done after the release, so that the settings are not made while the engine is
                // still held in reset.
                eng_access::uEng_setCtxPCs(e, 0xF, 0);
                eng_access::uEng_setWakeupEvents(e, 0xF, 1);
            }
    }
    eng_access::uEng_pulse_reset16();
    return 0;
}

int Harness_system::start_engines(uint32_t mask)
{
    for (int e = 0; e < eng_access::ENGINES; ++e)
        if (mask >> e & 1) {
            eng_access::uEng_setCtxPCs(e, 0xF, 0);
            eng_access::uEng_setWakeupEvents(e, 0xF, 1);
        }
    // A second loop, so that every selected engine has its PCs and wakeup events set before the
    // first one is enabled.
    for (int e = 0; e < eng_access::ENGINES; ++e)
        if (mask >> e & 1)
            eng_access::uEng_enableCtx(e, 0, 0xF);
    sleep_ms(10);
    return 0;
}

int Harness_system::take_control()
{
    // The exchange lets only the call that changes the flag from 0 to 1 go on to wait; while it is
    // set, further calls return 0 at once.
    if (control_taken_.exchange(1))
        return 0;
    const int r = wait(control_, answer_limit_ms());
    if (r != WAIT_TAKEN)
        error("The microengines' control was not given back within %u ms.\n", answer_limit_ms());
    return r;
}

int Harness_system::give_control()
{
    // Clearing the flag first means that one take leads to at most one release, even when two
    // callers arrive together. The result is 0 both when there was nothing to give back and when
    // the release failed.
    if (!control_taken_.exchange(0))
        return 0;
    return control_.release() ? 1 : 0;
}

// Appends a binding and returns 0, or returns 3 when the table is full. Null names are stored as
// empty strings, and a repeated symbol gets a further entry instead of replacing the first.
int Harness_system::bind_symbol(const char* object, const char* symbol, int32_t value)
{
    if (binding_count_ >= BINDINGS)
        return 3;
    bindings_[binding_count_++] = Binding{object ? object : "", symbol ? symbol : "", value};
    return 0;
}

// ---- console functions ----------------------------------------------------------

std::atomic<int>& driver_ready()
{
    return driver_ready_flag;
}

// Bit 0 of mode sets up the link and bit 1 starts the driver. Mode 3 does both, link first, and
// leaves the driver out when the link fails. The result is 1 only if something was asked for and
// all of it succeeded, so mode 0 gives 0.
int systemInit_Thread(int mode)
{
    driver_ready_flag.store(0);
    bool waited = false, ok = true;
    if (mode & 1) {
        ok = start_link([] { print(","); });
        waited = true;
    }
    if (ok && (mode & 2)) {
        ok = start_driver([] { print("."); });
        waited = true;
    }
    return waited && ok ? 1 : 0;
}

int ambaIoInitDone()
{
    // The pause gives other threads time to run between two polls from the console.
    sleep_ms(10);
    return amba_io::link_ready().load();
}

int ambaIoTest()
{
    // The transfers run on a thread of their own, so the 0 returned here says nothing about them;
    // their outcome is only printed.
    harness_thread_start(PRIORITY_NORMAL, [] { amba_io_test(); });
    return 0;
}

int ambaIoInit()
{
    const int r = amba_io::amba_io_setup(target(), nullptr);
    // The interrupt is enabled only after a set-up that returned 1. The caller gets the set-up's
    // result, not that of the enabling.
    if (r == 1)
        amba_io::amba_io_enable_interrupt(target(), amba_io::LINK_INTERRUPT);
    return r;
}

int simTicks(int count)
{
    return amba_io::sim_ticks(count);
}

// Does the whole set-up in one call, driving the clock itself through sim_ticks. Unlike start_link
// it is limited by time alone, and it enables the interrupt only once the link is ready, returning
// that call's result.
int autoAmbaIoInit()
{
    if (!amba_io::amba_io_setup(target(), nullptr))
        return 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(answer_limit_ms());
    while (!amba_io::link_ready().load()) {
        if (std::chrono::steady_clock::now() >= end) {
            error("autoAmbaIoInit: the AMBA I/O link was not set up within %u ms.\n", answer_limit_ms());
            return 0;
        }
        amba_io::sim_ticks(1);
        Console_line_unlock let_in;
        std::this_thread::yield();
    }
    return amba_io::amba_io_enable_interrupt(target(), amba_io::LINK_INTERRUPT);
}

// Sets up the link of the named chip instead of the current target, and leaves its interrupt
// alone.
int multiChip_ambaIoInit(const char* chip)
{
    return amba_io::amba_io_setup(chip, nullptr);
}

int FDriver_Init()
{
    return msg_driver::FDriver_Init();
}

int DiraIoInit()
{
    if (!sched)
        return 0;
    // The schedule's lock is held until xactio_clear_sram has returned.
    platform::Lock_guard hold(sched->lock);
    return xactio_clear_sram();
}

// ---- hooks --------------------------------------------------------------------------

int harness_model_initialize()
{
    if (!harness_functions())
        return 0;
    debug_lib::debug_lib_initialize();
    if (!route_cmds::rtm_model_initialize()) {
        std::fputs("rtm_model_initialize() failed\n", stderr);
        return 0;
    }
    if (!brm::br_model_initialize()) {
        std::fputs("br_model_initialize() failed\n", stderr);
        return 0;
    }
    traffic_models();
    memory_cmds::memory_cmds_initialize();
    return 1;
}

// The smaller set-up: the same order as harness_model_initialize, but without the debug library,
// the bridge table and the memory commands.
int lite_model_initialize()
{
    if (!harness_functions())
        return 0;
    if (!route_cmds::rtm_model_initialize()) {
        std::fputs("rtm_model_initialize() failed\n", stderr);
        return 0;
    }
    traffic_models();
    return 1;
}

// Gives up the links but leaves the driver, the debug library and the harness threads running,
// unlike harness_model_exit.
int harness_model_reset()
{
    amba_io::amba_io_release_all();
    return 1;
}

int harness_model_exit()
{
    // The message driver and the debug library are stopped before the links are released; stop_all
    // comes last.
    msg_driver::stop();
    debug_lib::stop();
    amba_io::amba_io_release_all();
    stop_all();
    return 1;
}

}  // namespace harness
