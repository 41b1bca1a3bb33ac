// The whole chip run as a user runs it (chipsim: init, load_uof_file, go),
// checked against save files recorded on the model that drove every line,
// bus and statistic each cycle: the skips of idle lines, buses and units
// must leave every saved state and every trace exactly as it was. Each
// workload saves at chosen cycles; each save (less its first word, which
// holds the date) and each binary trace is hashed and compared with
// data/percycle/golden.txt.
//
// To record the sequence again after a deliberate change of behaviour, run
// with PERCYCLE_GOLDEN_WRITE=1 (PERCYCLE_CHIPSIM names another chipsim).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "program_run.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string source_dir = KIT_SOURCE_DIR;
const std::string binary_dir = KIT_BINARY_DIR;

using program_run::read_file;

int run(const fs::path& dir, const std::string& program, const std::vector<std::string>& args,
        std::string* output)
{
    program_run::Run_result r = program_run::run(dir, program, args);
    *output = r.out;
    return r.status;
}

// The console output less the search path, which names the program's own
// folder.
std::string without_paths(const std::string& console)
{
    std::istringstream in(console);
    std::string line, out;
    while (std::getline(in, line)) {
        const std::size_t colon = line.find(':');
        const bool path_entry = colon != std::string::npos && colon > 0 &&
                                line.find_first_not_of(" 0123456789") == colon;
        if (!path_entry)
            out += line + '\n';
    }
    return out;
}

uint64_t hash_from(const std::string& bytes, std::size_t from)
{
    uint64_t h = 0xCBF29CE484222325ull;
    for (std::size_t i = from; i < bytes.size(); ++i) {
        h ^= static_cast<unsigned char>(bytes[i]);
        h *= 0x100000001B3ull;
    }
    return h;
}

std::string chip_setup()
{
    return "chip\nmem_init sram 4k\nmem_init sdram 1M\ninit\n";
}

// Enables the microengines of the list with contexts 1 to 3 ready, as the
// bundled example does.
std::string start_engines(const std::vector<int>& engines)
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

const char* const traced =
    "f0.ctl.p1_uword f0.dp.alu_out f5.ctl.p0_ctx sc.sram_sdone_fbox fbi.fbi_sdone_fbox "
    "dc.sdram_sdone_fbox f2.unique_input.reset sbus_push_id sdram_pull_id fbi.cmd_drv_en "
    "dc.reset fbi.fbi_reset";

struct Workload {
    const char* name;
    const char* uof;
    std::string commands;
};

std::vector<Workload> workloads()
{
    return {
        // Six busy microengines; a save and restore in the middle; a reset.
        {"six_engines", "loop.uof",
         chip_setup() + "save w0.sav\nload_uof_file loop.uof\n" + start_engines({0, 1, 2, 3, 4, 5}) +
             "trace t.bt " + traced + "\ngo 37\nsave w37.sav\ngo 463\nsave w500.sav\n"
             "go 1500\nsave w2000.sav\ndep/s f3.art.enable = 0\ngo 300\nsave w2300.sav\n"
             "restore w500.sav\ngo 1500\nsave r2000.sav\nsim_reset\ngo 50\nsave w50.sav\n"
             "examine stat.cmd_bus_bandwidth\nexit\n"},
        // Two microengines that finish and go idle.
        {"two_engines", "threads.uof",
         chip_setup() + "load_uof_file threads.uof\n" + start_engines({0, 1}) +
             "dep/s f2.art.enable = 0\ndep/s f3.art.enable = 0\ndep/s f4.art.enable = 0\n"
             "dep/s f5.art.enable = 0\ntrace t.bt " + traced +
             "\ngo 700\nsave w700.sav\ngo 2300\nsave w3000.sav\nexit\n"},
        // The reset level moves; then a controller is switched off and its
        // lines go undriven.
        {"reset_and_disable", "loop.uof",
         chip_setup() + "load_uof_file loop.uof\n" + start_engines({0, 2}) +
             "dep/s f1.art.enable = 0\ndep/s f3.art.enable = 0\ndep/s f4.art.enable = 0\n"
             "dep/s f5.art.enable = 0\ntrace t.bt " + traced +
             "\ngo 40\ndep/s art.fake_reset = 1\ngo 3\nsave w43.sav\ngo 4\n"
             "dep/s art.fake_reset = 0\ngo 30\nsave w77.sav\ngo 500\nsave w577.sav\n"
             "dep/s dc.art.enable = 0\ngo 1\nsave w578.sav\ngo 3\nexit\n"},
    };
}

class PercycleExact : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string tmpl = testing::TempDir() + "kit_percycle_XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        dir_ = buf.data();
        std::string out;
        fs::copy_file(source_dir + "/bench/chip/loop.uc", dir_ / "loop.uc");
        fs::copy_file(source_dir + "/examples/e2e/threads.uc", dir_ / "threads.uc");
        const std::string def = source_dir + "/assembler/data/uword.def";
        for (const char* base : {"loop", "threads"}) {
            const std::string b = base;
            ASSERT_EQ(run(dir_, binary_dir + "/assembler/mcasm",
                          {"-m", def, "-o", b + ".list", b + ".uc"}, &out),
                      0)
                << out;
            ASSERT_EQ(run(dir_, binary_dir + "/linker/mclink",
                          {"-u", b == "loop" ? "012345" : "01", "-o", b + ".uof", b + ".list"},
                          &out),
                      0)
                << out;
        }
    }
    static void TearDownTestSuite()
    {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Runs the workload in a folder of its own; returns "file hash" lines
    // for its saves and trace, in name order.
    static std::map<std::string, uint64_t> run_workload(const Workload& w, std::string* console)
    {
        const fs::path d = dir_ / w.name;
        fs::create_directories(d);
        fs::copy_file(dir_ / w.uof, d / w.uof, fs::copy_options::overwrite_existing);
        std::ofstream(d / "run.cmd") << w.commands;
        const char* other = std::getenv("PERCYCLE_CHIPSIM");
        const std::string chipsim = other ? other : binary_dir + "/chip/chipsim";
        run(d, chipsim, {"-i", "run.cmd"}, console);
        std::map<std::string, uint64_t> hashes;
        for (const auto& e : fs::directory_iterator(d)) {
            const std::string n = e.path().filename().string();
            if (e.path().extension() == ".sav")
                hashes[n] = hash_from(read_file(e.path()), 4);
            else if (n == "t.bt")
                hashes[n] = hash_from(read_file(e.path()), 0);
        }
        return hashes;
    }

    static inline fs::path dir_;
};

std::string golden_path()
{
    return std::string(KIT_TEST_DATA) + "/percycle/golden.txt";
}

TEST_F(PercycleExact, SavesAndTracesMatchTheEveryCycleModel)
{
    std::map<std::string, uint64_t> all;
    std::map<std::string, std::string> consoles;
    for (const Workload& w : workloads()) {
        std::string console;
        for (const auto& [file, h] : run_workload(w, &console))
            all[std::string(w.name) + "/" + file] = h;
        // The console output (messages and examine) is part of what must
        // not move; paths and dates are not in it.
        all[std::string(w.name) + "/console"] = hash_from(without_paths(console), 0);
        consoles[w.name] = console;
    }
    if (std::getenv("PERCYCLE_GOLDEN_WRITE")) {
        std::ofstream out(golden_path());
        for (const auto& [k, h] : all)
            out << k << ' ' << std::hex << h << std::dec << '\n';
        return;
    }
    std::ifstream in(golden_path());
    ASSERT_TRUE(in.good()) << golden_path();
    std::map<std::string, uint64_t> expected;
    std::string k, hex;
    while (in >> k >> hex)
        expected[k] = std::stoull(hex, nullptr, 16);
    ASSERT_FALSE(expected.empty());
    for (const auto& [key, h] : expected) {
        auto it = all.find(key);
        ASSERT_NE(it, all.end()) << key << " was not written";
        const std::string wl = key.substr(0, key.find('/'));
        EXPECT_EQ(it->second, h) << key << " differs; console of " << wl << ":\n"
                                 << consoles[wl];
    }
    EXPECT_EQ(all.size(), expected.size());
}

// Save, run, restore, run: the second run ends in the same state (no trace
// is open, whose file position the save would also hold).
TEST_F(PercycleExact, RestoreAndRunAgainGivesTheSameState)
{
    const Workload w{"restore", "loop.uof",
                     chip_setup() + "load_uof_file loop.uof\n" + start_engines({0, 1, 2, 3, 4, 5}) +
                         "go 503\nsave a.sav\ngo 1500\nsave b.sav\nrestore a.sav\ngo 1500\n"
                         "save c.sav\nexit\n"};
    std::string console;
    const auto h = run_workload(w, &console);
    ASSERT_TRUE(h.count("b.sav") && h.count("c.sav")) << console;
    EXPECT_EQ(h.at("b.sav"), h.at("c.sav")) << console;
    EXPECT_NE(h.at("a.sav"), h.at("b.sav"));
}

}  // namespace
