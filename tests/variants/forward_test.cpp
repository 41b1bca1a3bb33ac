// The route lookup of the forwarding example in microcode
// (examples/forward/route_lookup.uc, run over a list by receive1.uc), assembled and linked by the kit's tools
// and loaded by rt_load_ucfile into chipsim_route, against the tables its
// route functions built: for 1,000 destinations (half of them inside a
// stored prefix) the port the microcode finds is the longest-prefix
// answer, and the one route_lookup gives.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/chip/program_run.h"

namespace {

namespace fs = std::filesystem;

struct Prefix {
    uint32_t net;
    int len;
    int port;
};

uint32_t mask_of(int len)
{
    return len ? ~0u << (32 - len) : 0;
}

std::string dotted(uint32_t a)
{
    char t[20];
    std::snprintf(t, sizeof t, "%u.%u.%u.%u", a >> 24, (a >> 16) & 255, (a >> 8) & 255, a & 255);
    return t;
}

int longest_match(const std::vector<Prefix>& table, uint32_t a)
{
    int best = -1, port = -1;
    for (const Prefix& p : table)
        if ((a & mask_of(p.len)) == p.net && p.len > best) {
            best = p.len;
            port = p.port;
        }
    return port;
}

TEST(Forward, MicrocodeLookupIsTheLongestPrefix)
{
    const fs::path dir = fs::temp_directory_path() / ("forward_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const char* f : {"receive1.uc", "route_lookup.uc"})
        fs::copy_file(std::string(KIT_SOURCE_DIR "/examples/forward/") + f, dir / f,
                      fs::copy_options::overwrite_existing);
    auto mcasm = program_run::run(dir, KIT_BINARY_DIR "/assembler/mcasm",
                                  {"-m", KIT_SOURCE_DIR "/assembler/data/uword.def", "-o", "receive1.list",
                                   "receive1.uc"});
    ASSERT_EQ(mcasm.status, 0) << mcasm.out;
    auto mclink = program_run::run(dir, KIT_BINARY_DIR "/linker/mclink", {"-u", "0", "-o", "lookup.uof", "receive1.list"});
    ASSERT_EQ(mclink.status, 0) << mclink.out;

    std::mt19937 rng(7700);
    std::vector<Prefix> table;
    std::ostringstream cmd;
    cmd << "chip\nmem_init sram 4M\nmem_init sdram 16M\ninit\nrt_init();\n";
    for (int k = 0; k < 200; ++k) {
        const int len = 1 + static_cast<int>(rng() % 32);
        const uint32_t net = rng() & mask_of(len);
        if (!net)
            continue;
        bool again = false;
        for (Prefix& p : table)
            if (p.net == net && p.len == len) {
                p.port = k;  // added again: the new port
                again = true;
            }
        if (!again)
            table.push_back({net, len, k});
        cmd << "printf(\"add %d\\n\", rt_add(\"" << dotted(net) << "\", \"" << dotted(mask_of(len)) << "\", " << k
            << "));\n";
    }
    cmd << "rt_load_ucfile(\"lookup.uof\");\n";
    std::vector<uint32_t> dests;
    for (int k = 0; k < 1000; ++k) {
        uint32_t a = rng();
        if (k % 2) {
            const Prefix& p = table[rng() % table.size()];
            a = p.net | (a & ~mask_of(p.len));
        }
        dests.push_back(a);
    }
    cmd << "sram[0xFFF] = " << dests.size() << ";\n" << std::hex;
    for (size_t k = 0; k < dests.size(); ++k)
        cmd << "sram[0x" << 0x1000 + k << "] = 0x" << dests[k] << ";\n";
    cmd << std::dec << "dep/s f0.art.enable = 1\ndep/s f0.ctl.p0_abort = 1\n";
    for (int e = 1; e < 6; ++e)
        cmd << "dep/s f" << e << ".art.enable = 0\n";
    cmd << "go 1000000\nprintf(\"finished %d\\n\", sram[0xFFE]);\n";
    for (size_t k = 0; k < dests.size(); ++k)
        cmd << "printf(\"port %d " << k << " %d\\n\", sram[0x" << std::hex << 0x2000 + k << std::dec
            << "], route_lookup(\"" << dotted(dests[k]) << "\"));\n";
    cmd << "exit\n";
    std::ofstream(dir / "run.cmd") << cmd.str();

    auto r = program_run::run(dir, KIT_BINARY_DIR "/variants/chipsim_route", {"-i", "run.cmd"});
    ASSERT_EQ(r.status, 0) << r.out.substr(0, 4000);
    EXPECT_EQ(r.out.find("add 0"), std::string::npos);
    EXPECT_EQ(r.out.find("add -"), std::string::npos);
    ASSERT_NE(r.out.find("finished 1\n"), std::string::npos) << "the microcode did not finish";
    static const std::regex line(R"(port (-?\d+) (\d+) (-?\d+))");
    int checked = 0, matched = 0;
    for (std::sregex_iterator it(r.out.begin(), r.out.end(), line), end; it != end; ++it) {
        const int micro = std::stoi((*it)[1]);
        const size_t k = std::stoul((*it)[2]);
        const int host = std::stoi((*it)[3]);
        const int want = longest_match(table, dests[k]);
        EXPECT_EQ(micro, want) << "destination " << dotted(dests[k]);
        EXPECT_EQ(host, want) << "destination " << dotted(dests[k]);
        ++checked;
        matched += want >= 0;
    }
    EXPECT_EQ(checked, 1000);
    EXPECT_GT(matched, 500);  // the table was not trivially empty
    if (!HasFailure())
        fs::remove_all(dir);
}

}  // namespace
