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

#include "percycle_workloads.h"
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

const std::string binary_dir = KIT_BINARY_DIR;

using percycle::hash_from;
using percycle::without_paths;
using percycle::Workload;
using program_run::read_file;

int run(const fs::path& dir, const std::string& program, const std::vector<std::string>& args,
        std::string* output)
{
    program_run::Run_result r = program_run::run(dir, program, args);
    *output = r.out;
    return r.status;
}

class PercycleExact : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = percycle::make_test_folder("kit_percycle");
        percycle::build_programs(dir_);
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
    for (const Workload& w : percycle::golden_workloads()) {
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
        EXPECT_EQ(it->second, h) << key << " differs; console of " << wl << ":\n" << consoles[wl];
    }
    EXPECT_EQ(all.size(), expected.size());
}

// Save, run, restore, run: the second run ends in the same state (no trace
// is open, whose file position the save would also hold).
TEST_F(PercycleExact, RestoreAndRunAgainGivesTheSameState)
{
    const Workload w{"restore", "loop.uof",
                     percycle::chip_setup() + "load_uof_file loop.uof\n" +
                         percycle::start_engines({0, 1, 2, 3, 4, 5}) +
                         "go 503\nsave a.sav\ngo 1500\nsave b.sav\nrestore a.sav\ngo 1500\n"
                         "save c.sav\nexit\n"};
    std::string console;
    const auto h = run_workload(w, &console);
    ASSERT_TRUE(h.count("b.sav") && h.count("c.sav")) << console;
    EXPECT_EQ(h.at("b.sav"), h.at("c.sav")) << console;
    EXPECT_NE(h.at("a.sav"), h.at("b.sav"));
}

}  // namespace
