// A chip for the software harness's tests, set up as a harness script sets
// it up: memories, init (the built-in model registers the functions), the
// chip through reset, and the microengines' resets following the reset
// register. The service and test microcode of examples/ is assembled and
// linked once per test program. Output from every thread is captured.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "chip/chip.h"
#include "chip/chip_model.h"
#include "chip/fast_access.h"
#include "console/console.h"
#include "kernel/dira/dira.h"
#include "kernel/sim/schedule.h"
#include "tests/chip/program_run.h"
#include "variants/amba_io.h"
#include "variants/builtin_model.h"
#include "variants/eng_access.h"
#include "variants/harness.h"
#include "variants/harness_threads.h"
#include "variants/loader_tests.h"
#include "variants/msglib.h"
#include "variants/svlib.h"

namespace harness_test {

namespace fs = std::filesystem;

inline std::mutex& output_lock()
{
    static std::mutex m;
    return m;
}

inline std::string& output()
{
    static std::string text;
    return text;
}

inline void capture(const char* text)
{
    std::lock_guard<std::mutex> hold(output_lock());
    output() += text;
}

class Simulator_environment : public testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(DIRA_initialize(), 1); }
};

// Assembles and links one example program onto microengine 0; the UOF's
// path, or "" after a failure the test reports.
inline std::string build_example(const fs::path& dir, const std::string& folder, const std::string& program)
{
    fs::create_directories(dir);
    fs::copy_file(std::string(KIT_SOURCE_DIR "/examples/") + folder + "/" + program + ".uc",
                  dir / (program + ".uc"), fs::copy_options::overwrite_existing);
    auto a = program_run::run(
        dir, KIT_BINARY_DIR "/assembler/mcasm",
        {"-m", KIT_SOURCE_DIR "/assembler/data/uword.def", "-o", program + ".list", program + ".uc"});
    if (a.status != 0) {
        ADD_FAILURE() << a.out;
        return "";
    }
    auto l = program_run::run(dir, KIT_BINARY_DIR "/linker/mclink",
                              {"-u", "0", "-o", program + ".uof", program + ".list"});
    if (l.status != 0) {
        ADD_FAILURE() << l.out;
        return "";
    }
    return (dir / (program + ".uof")).string();
}

class Harness_chip : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(sched, nullptr);
        sched->reset();
        sched->error_handle_mode = 0;  // count errors, keep running
        sched->callbacks.output_message = capture;
        harness::set_print_hook(capture);
        {
            std::lock_guard<std::mutex> hold(output_lock());
            output().clear();
        }
        variants::install_builtin_model(variants::Build::EXT);
        set_console_lines_locked(true);
        // A wait that fails is reported well before CTest's time-out.
        harness::set_answer_limit_ms(30000);
        for (const char* line :
             {"chip", "mem_init sram 4M", "mem_init sdram 16M", "init", "dep/s k.c_reset = 1", "go 6",
              "dep/s k.c_reset = 0", "go 20", "dep/s art.trickbox_enable = 1",
              "dep/s art.resets_connected_to_reset_csr = 1"})
            run(line);
        // (A chip built again in the same process finds the traffic models'
        // bus clients of the chip before: those complaints are not the
        // test's.)
        std::lock_guard<std::mutex> hold(output_lock());
        output().clear();
    }
    void TearDown() override
    {
        harness::harness_model_exit();
        eng_access::reset_for_test();
        loader_tests::reset_for_test();
        svlib::reset_for_test();
        libd::reset_routes();
        destroy_chip_model();
        sched->reset();
        sched->callbacks.output_message = nullptr;
        harness::set_print_hook(nullptr);
        harness::set_answer_limit_ms(0);
        set_console_lines_locked(false);
    }

    // A line as the variant programs' console runs it: under the
    // simulator's lock.
    static void run(const std::string& line) { execute_cmd_line(line.c_str()); }

    static std::string text()
    {
        std::lock_guard<std::mutex> hold(output_lock());
        return output();
    }
    static bool said(const std::string& t) { return text().find(t) != std::string::npos; }
    static int count(const std::string& t)
    {
        const std::string all = text();
        int n = 0;
        for (size_t p = all.find(t); p != std::string::npos; p = all.find(t, p + 1))
            ++n;
        return n;
    }
    static int errors() { return count("%E-ERROR"); }

    // Runs the simulation on this thread until done() holds (true), or
    // gives up after a generous time (false).
    static bool clock_until(const std::function<bool()>& done, int seconds = 60)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            run("go 10");
        }
        return true;
    }

    static uint32_t sram(uint32_t word)
    {
        platform::Lock_guard hold(sched->lock);
        uint32_t v = 0;
        xactio_fast_read_word(XACT_SRAM, word, &v);
        return v;
    }
    static void set_sram(uint32_t word, uint32_t value)
    {
        platform::Lock_guard hold(sched->lock);
        xactio_fast_write_word(XACT_SRAM, value, word);
    }

    static fs::path scratch_dir()
    {
        return fs::temp_directory_path() / ("harness_" + std::to_string(::getpid()));
    }
};

}  // namespace harness_test
