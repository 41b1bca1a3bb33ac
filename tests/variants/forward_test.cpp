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

// Assembles and links one program of the example onto microengine 0.
void build(const fs::path& dir, const std::string& program, const std::string& uof)
{
    for (const std::string& f : {program + ".uc", std::string("route_lookup.uc")})
        fs::copy_file(KIT_SOURCE_DIR "/examples/forward/" + f, dir / f, fs::copy_options::overwrite_existing);
    auto mcasm = program_run::run(
        dir, KIT_BINARY_DIR "/assembler/mcasm",
        {"-m", KIT_SOURCE_DIR "/assembler/data/uword.def", "-o", program + ".list", program + ".uc"});
    ASSERT_EQ(mcasm.status, 0) << mcasm.out;
    auto mclink =
        program_run::run(dir, KIT_BINARY_DIR "/linker/mclink", {"-u", "0", "-o", uof, program + ".list"});
    ASSERT_EQ(mclink.status, 0) << mclink.out;
}

fs::path test_dir()
{
    const fs::path dir =
        fs::temp_directory_path() / ("forward_" + std::to_string(::getpid()) + "_" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    return dir;
}

// The chip through reset (its memories serve the bus only after one), the
// microengines' resets on the reset register, and the route tables with
// the link rt_init opens.
const char* const session_start =
    "chip\nmem_init sram 4M\nmem_init sdram 16M\ninit\n"
    "dep/s k.c_reset = 1\ngo 6\ndep/s k.c_reset = 0\ngo 20\n"
    "dep/s art.trickbox_enable = 1\ndep/s art.resets_connected_to_reset_csr = 1\nrt_init();\n";
// rt_load_ucfile leaves every context disabled: context 0 of microengine 0
// (its CTX_ENABLES) is started, last of all. The write runs cycles on the
// link, and how many pass after it lands depends on the host's threads: a
// context started earlier could run into the pipeline's flush below (an
// aborted immed left a register 0) or read its input before it stands.
const char* const start_context_0 = "IO_Write(0xB0000028, 0x100);\n";

const char* const engine_setup =
    "dep/s f0.art.enable = 1\ndep/s f0.ctl.p0_abort = 1\ndep/s f1.art.enable = 0\n"
    "dep/s f2.art.enable = 0\ndep/s f3.art.enable = 0\ndep/s f4.art.enable = 0\ndep/s f5.art.enable = 0\n";

TEST(Forward, MicrocodeLookupIsTheLongestPrefix)
{
    const fs::path dir = test_dir();
    ASSERT_NO_FATAL_FAILURE(build(dir, "receive1", "lookup.uof"));

    std::mt19937 rng(7700);
    std::vector<Prefix> table;
    std::ostringstream cmd;
    cmd << session_start;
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
        cmd << "printf(\"add %d\\n\", rt_add(\"" << dotted(net) << "\", \"" << dotted(mask_of(len)) << "\", "
            << k << "));\n";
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
    cmd << std::dec << engine_setup << start_context_0;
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
    // rt_load_ucfile bound route_table_base in receive1 and warned of every
    // symbol it could not bind: hi64k_base there (not imported), both in
    // the three images the object lacks.
    int warnings = 0;
    for (size_t at = 0; (at = r.out.find("Warning: could not bind symbol", at)) != std::string::npos; ++at)
        ++warnings;
    EXPECT_EQ(warnings, 7);
    EXPECT_EQ(r.out.find("'route_table_base' to image  receive1"), std::string::npos);
    EXPECT_NE(r.out.find("Warning: could not bind symbol 'hi64k_base' to image  receive1\n"),
              std::string::npos);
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

// The packets PkGen wrote, one text block (eight lines and an empty one)
// per packet.
std::vector<std::string> packet_blocks(const std::string& text)
{
    std::vector<std::string> blocks;
    size_t at = 0;
    for (size_t end; (end = text.find("\n\n", at)) != std::string::npos; at = end + 2)
        blocks.push_back(text.substr(at, end + 2 - at));
    return blocks;
}

TEST(Forward, PacketsLeaveOnTheirRoutesPort)
{
    const fs::path dir = test_dir();
    ASSERT_NO_FATAL_FAILURE(build(dir, "receive0", "forward.uof"));
    constexpr int pool = 500, sends = 1000;
    std::mt19937 rng(77);
    // Wide prefixes route most destinations; those under 0.0.0.0/2 that no
    // longer prefix takes have no route (a zero network cannot be stored)
    // and are dropped.
    std::vector<Prefix> table = {{0x40000000u, 2, 0}, {0x80000000u, 1, 1}};
    for (int k = 0; k < 150; ++k) {
        const int len = 2 + static_cast<int>(rng() % 31);
        const uint32_t net = rng() & mask_of(len);
        bool known = net == 0;
        for (Prefix& p : table)
            known |= p.net == net && p.len == len;
        if (!known)
            table.push_back({net, len, static_cast<int>(rng() % 8)});
    }
    std::ostringstream cmd;
    cmd << session_start;
    for (const Prefix& p : table)
        cmd << "printf(\"add %d\\n\", rt_add(\"" << dotted(p.net) << "\", \"" << dotted(mask_of(p.len))
            << "\", " << p.port << "));\n";
    cmd << "rt_load_ucfile(\"forward.uof\");\n"
        << "int sent;\nsent = pk_fopen(\"sent.txt\", \"w\");\n";
    std::vector<uint32_t> dests;
    for (int k = 0; k < pool; ++k) {
        uint32_t a = rng();
        if (k % 2) {
            const Prefix& p = table[2 + rng() % (table.size() - 2)];
            a = p.net | (a & ~mask_of(p.len));
        }
        dests.push_back(a);
        cmd << "pk_create(64);\npk_set_field(15, 0x" << std::hex << a << std::dec
            << ");\npkpool_add();\npk_write(sent);\n";
    }
    cmd << "pk_fclose(sent);\nfb_init(64, 1);\nrport_on(0, 0);\n";
    for (int p = 0; p < 8; ++p)
        cmd << "tport_on(0, " << p << ");\ntport_fopen(\"port" << p << ".txt\", 0, " << p << ");\n";
    // Started once the pool, the ports, the count and the flushed pipeline
    // stand (see above).
    cmd << "fbi.scratch_pad[0x3FE] = " << sends << ";\n" << engine_setup << start_context_0;
    cmd << "go 800000\nfm_fclose();\nprintf(\"taken %d\\n\", fbi.scratch_pad[0x3FF]);\nexit\n";
    std::ofstream(dir / "run.cmd") << cmd.str();

    auto r = program_run::run(dir, KIT_BINARY_DIR "/variants/chipsim_route", {"-i", "run.cmd"});
    ASSERT_EQ(r.status, 0) << r.out.substr(r.out.size() > 4000 ? r.out.size() - 4000 : 0);
    EXPECT_EQ(r.out.find("add 0"), std::string::npos);
    EXPECT_EQ(r.out.find("add -"), std::string::npos);
    ASSERT_NE(r.out.find("taken 1000\n"), std::string::npos) << "the program did not take every packet";

    const std::vector<std::string> sent = packet_blocks(program_run::read_file(dir / "sent.txt"));
    ASSERT_EQ(sent.size(), static_cast<size_t>(pool));
    std::string want[8];
    int dropped = 0;
    for (int k = 0; k < sends; ++k) {
        const int port = longest_match(table, dests[static_cast<size_t>(k % pool)]);
        if (port < 0)
            ++dropped;
        else
            want[port] += sent[static_cast<size_t>(k % pool)];
    }
    EXPECT_GT(dropped, 0);
    int ports_used = 0;
    for (int p = 0; p < 8; ++p) {
        const std::string got = program_run::read_file(dir / ("port" + std::to_string(p) + ".txt"));
        EXPECT_EQ(got.size(), want[p].size()) << "port " << p;
        EXPECT_TRUE(got == want[p]) << "port " << p << " differs";
        ports_used += !want[p].empty();
    }
    EXPECT_GE(ports_used, 6);
    if (!HasFailure())
        fs::remove_all(dir);
}

}  // namespace
