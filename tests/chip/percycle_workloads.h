// The whole-chip workloads that the per-cycle exactness tests run as a user
// runs them (chip, mem_init, init, load_uof_file, go): console command
// texts, the microcode they load, and the helpers that build it and hash
// what the runs write.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "program_run.h"

namespace percycle {

inline std::string chip_setup()
{
    return "chip\nmem_init sram 4k\nmem_init sdram 1M\ninit\n";
}

// Enables the microengines of the list with contexts 1 to 3 ready, as the
// bundled example does.
inline std::string start_engines(const std::vector<int>& engines)
{
    std::string s;
    for (int f : engines) {
        const std::string p = "dep/s f" + std::to_string(f) + ".";
        s += p + "art.enable = 1\n";
        for (int st = 0; st < 4; ++st)
            s += p + "ctl.p" + std::to_string(st) + "_abort = 1\n";
        for (int c = 1; c < 4; ++c)
            s += p + "ctl.thread_trigger_mask_" + std::to_string(c) + " = 1\n";
    }
    return s;
}

inline const char* const traced =
    "f0.ctl.p1_uword f0.dp.alu_out f5.ctl.p0_ctx sc.sram_sdone_fbox fbi.fbi_sdone_fbox "
    "dc.sdram_sdone_fbox f2.unique_input.reset sbus_push_id sdram_pull_id fbi.cmd_drv_en "
    "dc.reset fbi.fbi_reset";

struct Workload {
    const char* name;
    const char* uof;  // built by build_programs; "" for none
    std::string commands;
};

inline void PrintTo(const Workload& w, std::ostream* os)
{
    *os << w.name;
}

// The workloads whose saves, traces and console output
// data/percycle/golden.txt records.
inline std::vector<Workload> golden_workloads()
{
    return {
        // Six busy microengines; a save and restore in the middle; a reset.
        {"six_engines", "loop.uof",
         chip_setup() + "save w0.sav\nload_uof_file loop.uof\n" + start_engines({0, 1, 2, 3, 4, 5}) +
             "trace t.bt " + traced +
             "\ngo 37\nsave w37.sav\ngo 463\nsave w500.sav\n"
             "go 1500\nsave w2000.sav\ndep/s f3.art.enable = 0\ngo 300\nsave w2300.sav\n"
             "restore w500.sav\ngo 1500\nsave r2000.sav\nsim_reset\ngo 50\nsave w50.sav\n"
             "examine stat.cmd_bus_bandwidth\nexit\n"},
        // Two microengines that finish and go idle.
        {"two_engines", "threads.uof",
         chip_setup() + "load_uof_file threads.uof\n" + start_engines({0, 1}) +
             "dep/s f2.art.enable = 0\ndep/s f3.art.enable = 0\ndep/s f4.art.enable = 0\n"
             "dep/s f5.art.enable = 0\ntrace t.bt " +
             traced + "\ngo 700\nsave w700.sav\ngo 2300\nsave w3000.sav\nexit\n"},
        // The reset level moves; then a controller is switched off and its
        // lines go undriven.
        {"reset_and_disable", "loop.uof",
         chip_setup() + "load_uof_file loop.uof\n" + start_engines({0, 2}) +
             "dep/s f1.art.enable = 0\ndep/s f3.art.enable = 0\ndep/s f4.art.enable = 0\n"
             "dep/s f5.art.enable = 0\ntrace t.bt " +
             traced +
             "\ngo 40\ndep/s art.fake_reset = 1\ngo 3\nsave w43.sav\ngo 4\n"
             "dep/s art.fake_reset = 0\ngo 30\nsave w77.sav\ngo 500\nsave w577.sav\n"
             "dep/s dc.art.enable = 0\ngo 1\nsave w578.sav\ngo 3\nexit\n"},
    };
}

// A new folder under the test's temporary folder, named from prefix.
inline std::filesystem::path make_test_folder(const std::string& prefix)
{
    std::string tmpl = testing::TempDir() + prefix + "_XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        ADD_FAILURE() << "no temporary folder " << tmpl;
    return buf.data();
}

// Assembles and links the workloads' microcode into dir: loop.uof (six
// engines of ALU work), refs.uof (memory references without waiting),
// sram.uof (SRAM writes and reads, waiting), mem.uof (SRAM, scratchpad
// and SDRAM writes and reads, waiting), threads.uof (two engines that
// finish), mixed.uof (engine 0 running mem.uc, the others sram.uc), ends.uof (two engines whose contexts end) and sparse.uof
// (one engine's SRAM writes far apart).
inline void build_programs(const std::filesystem::path& dir)
{
    namespace fs = std::filesystem;
    const std::string source = KIT_SOURCE_DIR;
    const std::string binary = KIT_BINARY_DIR;
    struct Program {
        const char* base;
        std::string file;
        const char* engines;
    };
    const Program programs[] = {
        {"loop", source + "/bench/chip/loop.uc", "012345"},
        {"refs", source + "/bench/chip/refs.uc", "012345"},
        {"sram", source + "/bench/chip/sram.uc", "012345"},
        {"mem", source + "/bench/chip/mem.uc", "012345"},
        {"threads", source + "/examples/e2e/threads.uc", "01"},
        {"ends", source + "/tests/chip/data/percycle/ends.uc", "01"},
        {"sparse", source + "/tests/chip/data/percycle/sparse.uc", "0"},
    };
    const std::string def = source + "/assembler/data/uword.def";
    for (const Program& p : programs) {
        const std::string b = p.base;
        fs::copy_file(p.file, dir / (b + ".uc"), fs::copy_options::overwrite_existing);
        program_run::Run_result r =
            program_run::run(dir, binary + "/assembler/mcasm", {"-m", def, "-o", b + ".list", b + ".uc"});
        ASSERT_EQ(r.status, 0) << r.out;
        r = program_run::run(dir, binary + "/linker/mclink",
                             {"-u", p.engines, "-o", b + ".uof", b + ".list"});
        ASSERT_EQ(r.status, 0) << r.out;
    }
    // One engine's SDRAM references now and then among the others' SRAM
    // traffic.
    const program_run::Run_result r = program_run::run(
        dir, binary + "/linker/mclink", {"-o", "mixed.uof", "-u", "0", "mem.list", "-u", "12345", "sram.list"});
    ASSERT_EQ(r.status, 0) << r.out;
}

inline uint64_t hash_from(const std::string& bytes, std::size_t from)
{
    uint64_t h = 0xCBF29CE484222325ull;
    for (std::size_t i = from; i < bytes.size(); ++i) {
        h ^= static_cast<unsigned char>(bytes[i]);
        h *= 0x100000001B3ull;
    }
    return h;
}

// The console output less the search path, which names the program's own
// folder.
inline std::string without_paths(const std::string& console)
{
    std::istringstream in(console);
    std::string line, out;
    while (std::getline(in, line)) {
        const std::size_t colon = line.find(':');
        const bool path_entry =
            colon != std::string::npos && colon > 0 && line.find_first_not_of(" 0123456789") == colon;
        if (!path_entry)
            out += line + '\n';
    }
    return out;
}

}  // namespace percycle
