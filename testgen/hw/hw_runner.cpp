/*
 * Drives a generated test on six microengines through an Hw_link, or runs pattern checks on the
 * hardware's own arrays and memories. run_code_gen_hw_test connects, then picks the work from the
 * test string: empty for the array checks, "sram:N" or "sdram:N" for a memory test, otherwise the
 * path prefix of a generated test. A generated test goes through initialize_test, run_test and
 * check_results in that order, and a 0 from one stage stops the chain. The stages share one
 * Runner, which holds the link, the memory limits, the expected PCs and the compare counters. Most
 * helpers return 1 or 0; those that read a section of a file add -1 for a file that ends inside
 * it.
 */
#include "testgen/hw/hw_runner.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kernel/messages.h"
#include "testgen/dma_test.h"

namespace {

// Binary 111111, one bit for each of the six engines. It must agree with the loops that count to 6
// and with the 1u << e masks.
constexpr uint32_t ENGINE_MASK = 63;
// Control store words per engine, handled as two pages of 1024.
constexpr int USTORE = 2048;
// Byte addresses. Callers turn longword offsets into bytes (times 4) before adding them.
constexpr uint32_t SRAM_BASE = 0x10000000, SDRAM_BASE = 0xC0000000, SCRATCH_BASE = 0xB0044000;
// Bitwise complements of each other, so a pass with P2 flips the bits that a pass with P1 wrote.
constexpr uint32_t P1 = 0x5A5A5A5A, P2 = 0xA5A5A5A5;

// The debug client over a connection handle.
class Dbglink_link : public Hw_link {
public:
    // The one call that hands out the address of h_; the other methods pass its value. A handle
    // that is still null afterwards is caught by has_handle() in connect().
    int32_t open(const char* node) override { return Open_EtherNet_Connection(node, &h_); }
    int32_t init_lib(const udbg_free_ustore* t) override { return RS_uDbg_InitLib(h_, t); }
    bool has_handle() const override { return h_ != nullptr; }
    int32_t set_num_uword(uint32_t m, uint32_t a, uint32_t n, const uint32_t* d) override
    {
        return RS_uDbg_SetNumUword(h_, m, a, n, d);
    }
    int32_t set_uword(uint32_t m, uint32_t a, uint32_t d) override { return RS_uDbg_SetUword(h_, m, a, d); }
    int32_t get_uword(uint32_t e, uint32_t a, uint32_t* d) override { return RS_uDbg_GetUword(h_, e, a, d); }
    int32_t write_mem32(uint32_t a, const uint32_t* d, uint32_t n) override
    {
        return RS_uDbg_WriteMem32(h_, a, d, n);
    }
    int32_t read_mem32(uint32_t a, uint32_t* d, uint32_t n) override
    {
        return RS_uDbg_ReadMem32(h_, a, d, n);
    }
    int32_t write_mem64(uint32_t a, const uint32_t* d, uint32_t n) override
    {
        return RS_uDbg_WriteMem64(h_, a, d, n);
    }
    int32_t read_mem64(uint32_t a, uint32_t* d, uint32_t n) override
    {
        return RS_uDbg_ReadMem64(h_, a, d, n);
    }
    int32_t set_csr(uint32_t a, uint32_t d) override { return RS_uDbg_SetCSR(h_, a, d); }
    int32_t get_csr(uint32_t a, uint32_t* d) override { return RS_uDbg_GetCSR(h_, a, d); }
    int32_t put_gpr(uint32_t e, uint32_t c, uint32_t b, uint32_t r, const uint32_t* d, uint32_t n) override
    {
        return RS_uDbg_PutRelGPR(h_, e, c, b, r, d, n);
    }
    int32_t get_gpr(uint32_t e, uint32_t c, uint32_t b, uint32_t r, uint32_t* d, uint32_t n) override
    {
        return RS_uDbg_GetRelGPR(h_, e, c, b, r, d, n);
    }
    // Types 3, 5 and 6 have their own case and anything else takes the SDRAM write bank. Callers
    // here pass just 3, 5, 6 or 7, so the default stands for 7.
    int32_t put_xfer(int type, uint32_t e, uint32_t c, uint32_t r, const uint32_t* d, uint32_t n) override
    {
        switch (type) {
        case 3: return RS_uDbg_PutRelSRAM_RdXfer(h_, e, c, r, d, n);
        case 5: return RS_uDbg_PutRelSDRAM_RdXfer(h_, e, c, r, d, n);
        case 6: return RS_uDbg_PutRelSRAM_WrXfer(h_, e, c, r, d, n);
        default: return RS_uDbg_PutRelSDRAM_WrXfer(h_, e, c, r, d, n);
        }
    }
    // Must map types to banks exactly as put_xfer does, or a read-back would be compared with what
    // went into another bank.
    int32_t get_xfer(int type, uint32_t e, uint32_t c, uint32_t r, uint32_t* d, uint32_t n) override
    {
        switch (type) {
        case 3: return RS_uDbg_GetRelSRAM_RdXfer(h_, e, c, r, d, n);
        case 5: return RS_uDbg_GetRelSDRAM_RdXfer(h_, e, c, r, d, n);
        case 6: return RS_uDbg_GetRelSRAM_WrXfer(h_, e, c, r, d, n);
        default: return RS_uDbg_GetRelSDRAM_WrXfer(h_, e, c, r, d, n);
        }
    }
    int32_t ueng_status(uint32_t e, udbg_ueng_status* s) override { return RS_uDbg_GetUengStatus(h_, e, s); }
    int32_t start_ueng(uint32_t m) override { return RS_uDbg_StartUeng(h_, m); }
    int32_t thread_pc(uint32_t e, uint32_t c, uint32_t* pc) override
    {
        return RS_uDbg_GetUthreadPC(h_, e, c, pc);
    }

private:
    udbg_handle_t h_ = nullptr;
};

// A memory the test may write: its size in longwords and the range the
// generator kept out of its regions.
struct Mem_limits {
    uint32_t words;
    // Both ends are inclusive, counted in longwords, and -1 means that nothing is reserved. The
    // 64-bit type leaves room for -1 beside the full range of 32-bit addresses.
    int64_t reserved_lo = -1, reserved_hi = -1;
};

// The state that outlives a single call, so a second test can reuse the connection. What belongs
// to one test has to be reset by the stage that fills it.
struct Runner {
    // Empty until hw_runner_use_link sets one or the first run creates the debug client.
    std::unique_ptr<Hw_link> link;
    bool connected = false;
    // Stored without the leading backslashes, which is the form connect() compares against.
    std::string node;
    // Reset by check_results; array_checks resets the failures alone.
    int successes = 0, failures = 0;
    uint32_t image[6][USTORE] = {};
    // Instruction lines loaded per engine and page, used as the word count of the bulk load.
    int page_uwords[6][2] = {};
    // Highest page used plus one, for the engine whose listing was loaded last.
    int pages = 0;
    // PC at which each context is expected to come to rest, indexed by engine and context.
    uint32_t end_pc[6][4] = {};
    // One per engine; check_pcs marks a context found at this PC as stopped on an error.
    uint32_t error_pc[6] = {};
    // Engine whose signals check_pcs printed last, or -1 when none was printed in this run.
    int last_reported = -1;
    // Indexed by section type 0 to 2. In bytes these sizes are 8 MB, 256 MB and 4 KB.
    Mem_limits limits[3] = {{0x200000}, {0x4000000}, {1024}};  // sram, sdram, scratch
};

// The static is built on first use and lives until the program ends. Nothing locks it, so calls
// that use it must not overlap.
Runner& runner()
{
    static Runner r;
    return r;
}

const char* xfer_bank_name(int type)
{
    return reg_bank(type);
}

bool starts_with(const char* s, const char* p)
{
    return std::strncmp(s, p, std::strlen(p)) == 0;
}

// Reads a line; false at the end of the file.
bool get_line(FILE* f, std::string* line)
{
    line->clear();
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        // The newline is dropped, so a blank line gives true with an empty string and does not
        // look like the end of the file.
        if (c == '\n')
            return true;
        line->push_back(static_cast<char>(c));
    }
    // A last line without a newline still counts as a line.
    return !line->empty();
}

// Makes sure the link talks to the named board. A leading pair of backslashes is cut off, so
// \\board and board count as the same node.
int connect(const char* node)
{
    Runner& r = runner();
    std::string n = node ? node : "";
    if (starts_with(n.c_str(), "\\\\"))
        n = n.substr(2);
    // A call naming another board connects to it; no name keeps the board.
    if (r.connected && (n.empty() || n == r.node))
        return 1;
    // Cleared before the attempt, so that a failed open or init leaves no stale connection for the
    // next call to reuse.
    r.connected = false;
    if (r.link->open(n.c_str()) != 0) {
        sim_error("Failed to successfully initialize ethernet connection to node \"%s\".\n", n.c_str());
        return 0;
    }
    // The four rows are the same for the six engines. 900 + 124 = 1024 and 1924 + 124 = 2048, the
    // ends of the two control store pages.
    udbg_free_ustore table{};
    for (int e = 0; e < 6; ++e) {
        table.row[0][e] = 900;
        table.row[1][e] = 124;
        table.row[2][e] = 1924;
        table.row[3][e] = 124;
    }
    int32_t status = r.link->init_lib(&table);
    // An open that returned 0 is not enough: the handle must exist and the library must have
    // accepted the table.
    if (!r.link->has_handle() || status != 0) {
        sim_error("Failed to open debug library handle.\n");
        return 0;
    }
    // Set only after both steps succeeded, together with the name that later calls are compared
    // with.
    r.connected = true;
    r.node = n;
    return 1;
}

// ---- memory sections ----

bool write_allowed(int type, uint32_t first, uint32_t count)
{
    const Mem_limits& m = runner().limits[type];
    // Done in 64 bits so the sum cannot wrap: first = FFFFFFFF with count = 2 gives 100000000,
    // which fails the size test instead of turning into address 0. A count of 0 is refused by the
    // test on the next line.
    uint64_t last = static_cast<uint64_t>(first) + count - 1;
    bool ok = count > 0 && last < m.words;
    // The run must end below the reserved range or start above it. With 0x100 to 0x1FF reserved,
    // 16 longwords from 0xF0 end at 0xFF and pass, while 17 reach 0x100 and are refused.
    if (ok && m.reserved_lo >= 0)
        ok = static_cast<int64_t>(last) < m.reserved_lo || static_cast<int64_t>(first) > m.reserved_hi;
    if (!ok)
        sim_error("Refusing to write %s outside the test's memory: longwords %08X to %08X.\n", reg_bank(type),
                  first, static_cast<uint32_t>(last));
    return ok;
}

// One run of consecutive longwords of a memory section.
int load_run(int type, uint32_t first, const std::vector<uint32_t>& v)
{
    Hw_link& l = *runner().link;
    // for_each_run hands over an empty run when a section holds no data, and that counts as
    // success.
    if (v.empty())
        return 1;
    if (!write_allowed(type, first, static_cast<uint32_t>(v.size())))
        return 0;
    if (type == 1) {
        // SDRAM is written in quadwords, so a run must hold an even number of longwords.
        if (v.size() % 2) {
            sim_error("Odd burst count detected when writing to sdram.\n");
            return 0;
        }
        // The address advances 4 bytes per longword while the count is in quadwords. For first =
        // 0x10 and 6 values this writes 3 quadwords from 0xC0000040.
        if (l.write_mem64(SDRAM_BASE + 4 * first, v.data(), static_cast<uint32_t>(v.size() / 2)) != 0) {
            sim_error("Mem init write to sdram at addr %08X failed.\n", first);
            return 0;
        }
        return 1;
    }
    uint32_t base = type == 0 ? SRAM_BASE : SCRATCH_BASE;
    if (l.write_mem32(base + 4 * first, v.data(), static_cast<uint32_t>(v.size())) != 0) {
        sim_error("Mem init write to %08X failed.\n", first);
        return 0;
    }
    return 1;
}

// Counterpart of load_run: reads the whole run back in one transfer and compares it with the
// expected values. The first mismatch adds one failure and returns 0, which ends the checking of
// the test; a failed read returns 0 without touching the counters.
int check_run(int type, uint32_t first, const std::vector<uint32_t>& v)
{
    Runner& r = runner();
    if (v.empty())
        return 1;
    std::vector<uint32_t> got(v.size());
    if (type == 1) {
        if (v.size() % 2)
            return 0;
        if (r.link->read_mem64(SDRAM_BASE + 4 * first, got.data(), static_cast<uint32_t>(v.size() / 2)) !=
            0) {
            sim_error("Mem compare read of sdram at addr %08X failed.\n", first);
            return 0;
        }
        // SDRAM is compared by quadword, so a matching pair of longwords counts as one success,
        // whereas SRAM and scratch count each longword.
        for (size_t i = 0; i < v.size(); i += 2) {
            if (got[i] != v[i] || got[i + 1] != v[i + 1]) {
                sim_error("Sdram data miscompared at addr 0x%X\n", first + static_cast<uint32_t>(i));
                ++r.failures;
                return 0;
            }
            ++r.successes;
        }
        return 1;
    }
    uint32_t base = type == 0 ? SRAM_BASE : SCRATCH_BASE;
    if (r.link->read_mem32(base + 4 * first, got.data(), static_cast<uint32_t>(v.size())) != 0) {
        sim_error("Mem compare read to %08X failed.\n", first);
        return 0;
    }
    for (size_t i = 0; i < v.size(); ++i) {
        if (got[i] != v[i]) {
            sim_error("Data compare of 32-bit %s data miscompared at addr %08X; exp = %08X; obs = %08X\n",
                      type == 0 ? "sram" : "scratch", first + static_cast<uint32_t>(i), v[i], got[i]);
            ++r.failures;
            return 0;
        }
        ++r.successes;
    }
    return 1;
}

// The next data line of a section: 1 with its address and value, 0 at the
// section's end line, -1 when the file ends first.
int next_data_line(FILE* f, unsigned* a, unsigned* v)
{
    std::string line;
    while (get_line(f, &line)) {
        // Lines that do not start with two hex numbers, such as blank ones or text, are passed
        // over.
        if (std::sscanf(line.c_str(), "%x %x", a, v) != 2)
            continue;
        // The end line holds FFFFFFFF in both columns. With FFFFFFFF in just one of them the line
        // is still data.
        return *a == 0xFFFFFFFFu && *v == 0xFFFFFFFFu ? 0 : 1;
    }
    return -1;
}

// Data lines up to the end line, in runs of at most 1024 consecutive
// longwords handed to act. -1: the file ended inside the section.
int for_each_run(FILE* f, int type, int (*act)(int, uint32_t, const std::vector<uint32_t>&))
{
    std::vector<uint32_t> run;
    uint32_t first = 0;
    // Once act has failed it is not called again, but the lines are still read up to the end line,
    // so a file cut short is still reported as -1.
    int ok = 1;
    unsigned a = 0, v = 0;
    for (int got; (got = next_data_line(f, &a, &v)) >= 0;) {
        if (got == 0) {
            // The last run has no following line to flush it, so the end line does. The run is
            // empty if the section had no data.
            if (ok)
                ok = act(type, first, run);
            return ok;
        }
        // Addresses 10, 11, 13 become the runs {10, 11} and {13}; a repeated address also starts a
        // new run. The limit of 1024 is even, so splitting a long SDRAM run there does not cut a
        // quadword in two.
        if (!run.empty() && (a != first + run.size() || run.size() == 1024)) {
            if (ok)
                ok = act(type, first, run);
            run.clear();
        }
        if (run.empty())
            first = a;
        run.push_back(v);
    }
    // The run collected so far is dropped here without being handed to act.
    return -1;
}

// ---- register sections ----

int load_xfer(FILE* f, int type, int e)
{
    Runner& r = runner();
    sim_print("Initing xfer reg bank %s for fbox %d.\n", xfer_bank_name(type), e);
    // Registers that the section does not mention are loaded with 0.
    uint32_t regs[32] = {};
    unsigned a = 0, v = 0;
    int got;
    // The address is context * 8 + register, taken modulo 32 to stay inside the array: 0x13 is 19,
    // which is register 3 of context 2.
    while ((got = next_data_line(f, &a, &v)) > 0)
        regs[a % 32] = v;
    if (got < 0)
        return -1;
    // The bank is written after the end line was seen, so a section that is cut short changes no
    // register. Each context takes its 8 values in one call.
    for (uint32_t c = 0; c < 4; ++c) {
        int32_t sts = r.link->put_xfer(type, static_cast<uint32_t>(e), c, 0, regs + 8 * c, 8);
        if (sts != 0) {
            sim_error("Init error (sts = %d) occurred when loading xfer reg bank:  %s\n", sts,
                      xfer_bank_name(type));
            return 0;
        }
    }
    return 1;
}

// Writes each register as its line is read, unlike load_xfer, so registers absent from the section
// keep their contents and a truncated section leaves the earlier ones loaded.
int load_gpr(FILE* f, int type, int e)
{
    const char* bank = type == 8 ? "A" : "B";
    sim_print("Initing GPR bank %s for fbox %d.\n", bank, e);
    unsigned a = 0, v = 0;
    int got;
    while ((got = next_data_line(f, &a, &v)) > 0) {
        // Bits 4 and 5 select the context and the low four bits the register: 0x25 is context 2,
        // register 5. check_regs must split the address in the same way.
        uint32_t ctx = (a >> 4) & 3, reg = a & 15;
        if (runner().link->put_gpr(static_cast<uint32_t>(e), ctx, type == 8 ? 0 : 1, reg, &v, 1) != 0) {
            sim_error("Init failed for GPR bank %s of fbox %d; ctx %d\n", bank, e, static_cast<int>(ctx));
            return 0;
        }
    }
    return got < 0 ? -1 : 1;
}

// Compares one register per data line. A mismatch is counted and the loop goes on, so one run
// reports them all, and the function still returns 1; the verdict comes from the failure counter
// at the end of check_results. Only a failed read returns 0.
int check_regs(FILE* f, int type, int e)
{
    Runner& r = runner();
    const bool gpr = type == 8 || type == 9;
    if (gpr)
        sim_print("Checking %s bank GPRs for fbox %d...\n", type == 8 ? "A" : "B", e);
    else
        sim_print("Checking %s for fbox %d...\n", xfer_bank_name(type), e);
    unsigned a = 0, v = 0;
    int got;
    while ((got = next_data_line(f, &a, &v)) > 0) {
        uint32_t obs = 0;
        if (gpr) {
            const char* bank = type == 8 ? "A" : "B";
            uint32_t ctx = (a >> 4) & 3, reg = a & 15;
            if (r.link->get_gpr(static_cast<uint32_t>(e), ctx, type == 8 ? 0 : 1, reg, &obs, 1) != 0) {
                sim_error("Read of GPR failed for GPR bank %s of fbox %d; ctx %d\n", bank, e,
                          static_cast<int>(ctx));
                return 0;
            }
            if (obs != v) {
                sim_error(
                    "Result check failed for GPR bank %s of fbox %d; ctx %d; reg %d:  exp_data = %08X  obs_data = %08X\n",
                    bank, e, static_cast<int>(ctx), static_cast<int>(reg), v, obs);
                ++r.failures;
            } else {
                ++r.successes;
            }
        } else {
            // Eight registers per context here, against sixteen for GPRs: 0x1D is context 3,
            // register 5, matching the layout that load_xfer uses.
            uint32_t ctx = (a >> 3) & 3, reg = a & 7;
            if (r.link->get_xfer(type, static_cast<uint32_t>(e), ctx, reg, &obs, 1) != 0) {
                sim_error("Error during read of observed result in xfer reg bank:  %s\n",
                          xfer_bank_name(type));
                return 0;
            }
            if (obs != v) {
                sim_error(
                    "Miscompare of read-back data for xfer reg bank:  %s; fbox %d; ctx %d; reg %d:  exp_data = %08X  obs_data = %08X\n",
                    xfer_bank_name(type), e, static_cast<int>(ctx), static_cast<int>(reg), v, obs);
                ++r.failures;
            } else {
                ++r.successes;
            }
        }
    }
    return got < 0 ? -1 : 1;
}

// Skips a section's data lines; -1 when the file ends inside it.
int skip_section(FILE* f)
{
    // The data has to be consumed so that the caller goes on at the next section's header.
    unsigned a = 0, v = 0;
    int got;
    while ((got = next_data_line(f, &a, &v)) > 0) {
    }
    return got < 0 ? -1 : 1;
}

// 0 is SRAM, 1 SDRAM and 2 scratch; these values also index Runner::limits.
bool is_memory(int t)
{
    return t >= 0 && t <= 2;
}
// Type 4 is in none of the three groups, so a section with that number is skipped.
bool is_xfer(int t)
{
    return t == 3 || t == 5 || t == 6 || t == 7;
}
// 8 is bank A and 9 is bank B.
bool is_gpr(int t)
{
    return t == 8 || t == 9;
}

// ---- the generated test ----

int load_ustore(FILE* f, int e)
{
    // Copies the instruction lines of a listing into the engine's image, then loads the image page
    // by page. The result is the number of instructions, so a listing without any gives 0, which
    // the caller treats as a failure.
    Runner& r = runner();
    sim_print("Initing ustore for fbox %d.\n", e);
    r.page_uwords[e][0] = r.page_uwords[e][1] = 0;
    r.pages = 0;
    int lines = 0;
    std::string line;
    while (get_line(f, &line)) {
        // An instruction line is a dot, a decimal address and a hex word, as in ".12 F0000000" for
        // address 12. Other lines of the listing are ignored.
        if (line.size() < 2 || line[0] != '.' || !std::isdigit(static_cast<unsigned char>(line[1])))
            continue;
        int addr = 0;
        unsigned word = 0;
        if (std::sscanf(line.c_str() + 1, "%d %X", &addr, &word) != 2)
            continue;
        // Keeps the write below inside image, which has 2048 entries per engine.
        if (addr < 0 || addr >= USTORE) {
            sim_error("Listing address %d lies outside the control store (0 to %d).\n", addr, USTORE - 1);
            return 0;
        }
        r.image[e][addr] = word;
        int page = addr >= 1024 ? 1 : 0;
        ++r.page_uwords[e][page];
        // A word at address 1500 lies in page 1 and raises pages to 2.
        if (page + 1 > r.pages)
            r.pages = page + 1;
        ++lines;
    }
    for (int p = 0; p < r.pages; ++p) {
        // The engine is given as a bit mask, and the page starts at 1024 * p both in the control
        // store and in the image.
        if (r.link->set_num_uword(1u << e, static_cast<uint32_t>(1024 * p),
                                  static_cast<uint32_t>(r.page_uwords[e][p]), &r.image[e][1024 * p]) != 0) {
            sim_error("bulk ustore load failed\n");
            return 0;
        }
    }
    return lines;
}

int load_state(FILE* f, const std::string& name, int e)
{
    Runner& r = runner();
    // Push/pop registers and memories are shared by the engines, so they are set up once, with the
    // first file. The eight registers lie 0x800000 apart, from 0x20000000 to 0x23800000.
    if (e == 0) {
        for (uint32_t k = 0; k < 8; ++k)
            if (r.link->set_csr(0x20000000u + k * 0x800000u, 0) != 0) {
                sim_error("Error initing push/pop reg #%d.\n", static_cast<int>(k));
                return 0;
            }
        uint32_t zero = 0;
        // Clears SRAM longword 0 before the sections are read, so a section that covers address 0
        // has the last word.
        if (r.link->write_mem32(SRAM_BASE, &zero, 1) != 0) {
            sim_error("SRAM mem write to addr 0 failed.\n");
            return 0;
        }
    }
    std::string line;
    while (get_line(f, &line)) {
        // A line starting with # closes the file. Reaching the end without one is an error, which
        // is how a truncated file is noticed.
        if (!line.empty() && line[0] == '#')
            return 1;
        if (line.find("initialization)") == std::string::npos)
            continue;
        // atoi stops at the first character that is not a digit, so the header has to begin with
        // its type number.
        int type = std::atoi(line.c_str());
        int ok;
        // A memory section in the file of another engine falls through to skip_section.
        if (is_memory(type) && e == 0) {
            sim_print("Initing %s.\n", reg_bank(type));
            ok = for_each_run(f, type, load_run);
        } else if (is_xfer(type)) {
            ok = load_xfer(f, type, e);
        } else if (is_gpr(type)) {
            ok = load_gpr(f, type, e);
        } else {
            ok = skip_section(f);
        }
        if (ok < 0) {
            sim_error("Unexpected end of file for %s\n", name.c_str());
            return 0;
        }
        if (!ok)
            return 0;
    }
    sim_error("Unexpected end of file, %s\n", name.c_str());
    return 0;
}

// Reads the declared memory configuration of the generated source, when
// there is one, to bound what the test may write.
void read_memory_limits(const std::string& test)
{
    Runner& r = runner();
    // The Runner outlives a test, so the limits of the previous one must be put back to the
    // defaults first.
    r.limits[0] = {0x200000};
    r.limits[1] = {0x4000000};
    r.limits[2] = {1024};
    FILE* f = std::fopen((test + "_0.uc").c_str(), "r");
    // Without this file the defaults stay in force.
    if (!f)
        return;
    std::string line;
    int cur = -1;
    while (get_line(f, &line)) {
        const char* p = std::strstr(line.c_str(), "; Memory Configuration for ");
        if (p) {
            std::string n = p + std::strlen("; Memory Configuration for ");
            // The name must match exactly. An unknown memory gives -1, and the lines after it are
            // ignored until the next header.
            cur = n == "sram" ? 0 : n == "sdram" ? 1 : n == "scratch" ? 2 : -1;
            continue;
        }
        if (cur < 0)
            continue;
        unsigned words = 0, lo = 0, hi = 0;
        // A size of 0 is ignored and leaves the default. The units are longwords, as write_allowed
        // compares these values with longword addresses.
        if (std::sscanf(line.c_str(), ";\tsize:  %u", &words) == 1 && words > 0)
            r.limits[cur].words = words;
        else if (std::sscanf(line.c_str(), ";\trestricted memory allocation range:  0x%X to 0x%X", &lo,
                             &hi) == 2) {
            r.limits[cur].reserved_lo = lo;
            r.limits[cur].reserved_hi = hi;
        }
    }
    std::fclose(f);
}

// Loads everything a test needs before an engine is started: the limits first, because load_run
// checks its writes against them, then the six control stores, then the register and memory state.
int initialize_test(const std::string& test)
{
    sim_print("Initializing state for test...\n");
    read_memory_limits(test);
    for (int i = 0; i < 6; ++i) {
        std::string n = sim_format("%s_%d.list", test.c_str(), i);
        FILE* f = std::fopen(n.c_str(), "r");
        if (!f) {
            sim_error("Could not open file, %s\n", n.c_str());
            return 0;
        }
        int loaded = load_ustore(f, i);
        // Closed before the result is looked at, so the failure path does not leave the file open.
        std::fclose(f);
        if (loaded == 0) {
            sim_error("initialize_code_gen_hw_test(): load_fbox_ustore() failed for file %s\n", n.c_str());
            return 0;
        }
    }
    for (int i = 0; i < 6; ++i) {
        std::string n = sim_format("%s_%d.meta", test.c_str(), i);
        FILE* f = std::fopen(n.c_str(), "r");
        if (!f) {
            sim_error("Could not open file, %s\n", n.c_str());
            return 0;
        }
        int ok = load_state(f, n, i);
        std::fclose(f);
        if (!ok) {
            sim_error("initialize_code_gen_hw_test(): load_fbox_state() failed for file %s\n", n.c_str());
            return 0;
        }
    }
    return 1;
}

// Prints an engine's context enables and the signal and wakeup masks of its four contexts. With
// wakeup set it also writes 1 to each wakeup CSR, which run_test needs before the start; check_pcs
// passes false so that polling just observes.
int show_signals(int e, bool wakeup)
{
    Hw_link& l = *runner().link;
    udbg_ueng_status st{};
    if (l.ueng_status(static_cast<uint32_t>(e), &st) != 0) {
        sim_error("Failed to read status.\n");
        return 0;
    }
    sim_print("Fbox %d context enables:  %1X\n", e, st.enables & 0xF);
    for (uint32_t t = 0; t < 4; ++t) {
        // The engine number goes in from bit 11 up, and contexts are 4 bytes apart: engine 2,
        // context 1 gives B0001048, with its wakeup CSR at B0001058.
        uint32_t mask_csr = 0xB0000000u | static_cast<uint32_t>(e) << 11 | (0x44 + 4 * t);
        uint32_t wake_csr = mask_csr + 0x10;
        uint32_t mask = 0, wake = 0;
        if (l.get_csr(mask_csr, &mask) != 0) {
            sim_error("Error reading fbox signal mask CSR.\n");
            return 0;
        }
        if (wakeup && l.set_csr(wake_csr, 1) != 0) {
            sim_error("Error writing fbox wakeup CSR.\n");
            return 0;
        }
        // Read after the optional write, so the printed value shows the effect of the wakeup.
        if (l.get_csr(wake_csr, &wake) != 0) {
            sim_error("Error reading fbox wakeup CSR.\n");
            return 0;
        }
        sim_print("Signal data for fbox/thrd %d/%d:  sig_mask = %08X;  wake_mask = %08X\n", e,
                  static_cast<int>(t), mask, wake);
    }
    return 1;
}

// One poll of the 24 contexts, giving 1 when they all stand at their expected end PC. A failed
// read also gives 0, which run_test treats like a test that is still running and polls again.
int check_pcs()
{
    Runner& r = runner();
    int mismatches = 0;
    for (int e = 0; e < 6; ++e)
        for (uint32_t c = 0; c < 4; ++c) {
            uint32_t pc = 0;
            if (r.link->thread_pc(static_cast<uint32_t>(e), c, &pc) != 0) {
                sim_error("Failed to read PC for fbox %d; ctx %d\n", e, static_cast<int>(c));
                return 0;
            }
            if (pc == r.end_pc[e][c])
                continue;
            ++mismatches;
            // If a single engine lags, its signals are printed once and not on every poll. When
            // two lag, they take turns as the last one reported and are printed each time.
            if (e != r.last_reported) {
                r.last_reported = e;
                if (!show_signals(e, false))
                    return 0;
            }
            sim_print("fbox/thrd:  %d/%d:  exp pc = %d;  obs pc = %d%s\n", e, static_cast<int>(c),
                      static_cast<int>(r.end_pc[e][c]), static_cast<int>(pc),
                      pc == r.error_pc[e] ? " <--error# PC " : " <--unexpected PC ");
        }
    return mismatches == 0;
}

// Takes the expected PCs from the .res files, wakes the contexts, starts the engines together and
// polls until check_pcs is satisfied or the polls run out. It relies on initialize_test having
// loaded the engines.
int run_test(const std::string& test)
{
    Runner& r = runner();
    sim_print("Running test...\n");
    for (int i = 0; i < 6; ++i) {
        std::string n = sim_format("%s_%d.res", test.c_str(), i);
        FILE* f = std::fopen(n.c_str(), "r");
        if (!f) {
            sim_error("Unable to open file %s.\n", n.c_str());
            return 0;
        }
        std::string line;
        // A result file opens with five decimal numbers: the end PCs of contexts 0 to 3, then the
        // error PC.
        for (int k = 0; k < 5; ++k) {
            if (!get_line(f, &line)) {
                std::fclose(f);
                sim_error("Unexpected end of file, %s\n", n.c_str());
                return 0;
            }
            uint32_t v = static_cast<uint32_t>(std::strtoul(line.c_str(), nullptr, 10));
            if (k < 4)
                r.end_pc[i][k] = v;
            else
                r.error_pc[i] = v;
        }
        std::fclose(f);
    }
    // The contexts of all engines are woken before the first engine starts.
    for (int e = 0; e < 6; ++e)
        if (!show_signals(e, true))
            return 0;
    if (r.link->start_ueng(ENGINE_MASK) != 0) {
        sim_error("Could not start fboxes.\n");
        return 0;
    }
    r.last_reported = -1;
    const Hw_runner_settings& s = hw_runner_settings();
    // The wait comes before the check, so even a test that finishes at once takes one interval. 10
    // polls of 100 ms would give up after about 1000 ms, plus the time spent on the reads.
    for (int i = 0; i < s.polls; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(s.poll_wait_ms));
        if (check_pcs())
            return 1;
    }
    sim_error("Code_gen test timed out on hardware (%d msec).\n", s.polls * s.poll_wait_ms);
    return 0;
}

// Goes through the .res files again, this time for their result sections, and passes only if no
// compare failed. Link errors, malformed files and memory mismatches return early; register
// mismatches are collected and decide the result at the end.
int check_results(const std::string& test)
{
    Runner& r = runner();
    r.successes = r.failures = 0;
    sim_print("Checking test results...\n");
    for (int i = 0; i < 6; ++i) {
        std::string n = sim_format("%s_%d.res", test.c_str(), i);
        FILE* f = std::fopen(n.c_str(), "r");
        if (!f) {
            sim_error("Could not open file, %s\n", n.c_str());
            return 0;
        }
        std::string line;
        bool sections = false, ended = false;
        int ok = 1;
        while (ok && get_line(f, &line)) {
            if (!line.empty() && line[0] == '#') {
                ended = true;
                break;
            }
            // Lines that are not a section header are passed over, among them a bare PC number
            // from the top of the file.
            if (line.find(" results)") == std::string::npos)
                continue;
            sections = true;
            int type = std::atoi(line.c_str());
            // Shared memory is checked once, from the file of engine 0.
            if (is_memory(type) && i == 0) {
                static const char* what[] = {"Checking SRAM memory...\n", "Checking SDRAM memory...\n",
                                             "Checking SCRATCH memory...\n"};
                sim_print("%s", what[type]);
                ok = for_each_run(f, type, check_run);
            } else if (is_xfer(type) || is_gpr(type)) {
                ok = check_regs(f, type, i);
            } else {
                ok = skip_section(f);
            }
            if (ok < 0) {
                sim_error("Unexpected end of file, %s\n", n.c_str());
                ok = 0;
            }
        }
        std::fclose(f);
        if (!ok)
            return 0;
        // The closing # line is required, so results cut off between two sections do not pass as
        // complete.
        if (!ended) {
            sim_error("Unexpected end of file, %s\n", n.c_str());
            return 0;
        }
        // A file without a single result section would compare nothing, so it is treated as an
        // error.
        if (!sections) {
            sim_error("Parse error in file %s\n", n.c_str());
            return 0;
        }
    }
    sim_print("Successful compares:  %d\n", r.successes);
    sim_print("Failed compares:      %d\n", r.failures);
    return r.failures == 0;
}

// ---- self-tests ----

void array_pass(uint32_t p)
{
    // Writes a pattern to the lower 1024 control store words, scratch, the GPRs and the transfer
    // registers, and reads it back. This destroys their contents, so a loaded test has to be
    // initialized again afterwards.
    Runner& r = runner();
    Hw_link& l = *r.link;
    // Even positions hold p and odd ones ~p, so neighbours differ in every bit.
    auto alt = [p](uint32_t i) { return i % 2 ? ~p : p; };
    for (int e = 0; e < 6; ++e) {
        sim_print("%s ustore for fbox %d\n", "Writing", e);
        // A link error clears ok and ends the work on this engine's store. A miscompare does not,
        // so further bad words are still reported.
        bool ok = true;
        for (uint32_t a = 0; a < 1024 && ok; ++a)
            if (l.set_uword(1u << e, a, alt(a)) != 0) {
                sim_error("Failed to load uword at addr %d\n", static_cast<int>(a));
                ok = false;
            }
        sim_print("%s ustore for fbox %d\n", "Reading", e);
        // Reading starts after the whole range was written, so a word disturbed by a later write
        // can still be noticed.
        for (uint32_t a = 0; a < 1024 && ok; ++a) {
            uint32_t v = 0;
            if (l.get_uword(static_cast<uint32_t>(e), a, &v) != 0) {
                sim_error("Uword read op failed.\n");
                ok = false;
            } else if (v != alt(a)) {
                sim_error("Ustore miscompare:  fbox %d; addr %d; exp = %08X; obs = %08X\n", e,
                          static_cast<int>(a), alt(a), v);
                ++r.failures;
            }
        }
    }
    {
        std::vector<uint32_t> w(1024), got(1024);
        for (uint32_t i = 0; i < 1024; ++i)
            w[i] = alt(i);
        sim_print("%s scratch memory\n", "Writing");
        if (l.write_mem32(SCRATCH_BASE, w.data(), 1024) != 0) {
            sim_error("Scratch write op failed.\n");
        } else {
            sim_print("%s scratch memory\n", "Reading");
            if (l.read_mem32(SCRATCH_BASE, got.data(), 1024) != 0)
                sim_error("Scratch read op failed.\n");
            else
                for (uint32_t i = 0; i < 1024; ++i)
                    if (got[i] != w[i]) {
                        sim_error("Scratch miscompare:  addr %d; exp = %08X; obs = %08X\n",
                                  static_cast<int>(i), w[i], got[i]);
                        ++r.failures;
                    }
        }
    }
    for (int e = 0; e < 6; ++e) {
        sim_print("%s GPRs for fbox %d\n", "Writing", e);
        bool ok = true;
        for (uint32_t c = 0; c < 4 && ok; ++c)
            for (uint32_t g = 0; g < 16 && ok; ++g) {
                // The same register number holds p in bank A and ~p in bank B, so an access that
                // reaches the wrong bank shows up as a miscompare.
                uint32_t a = p, b = ~p;
                if (l.put_gpr(static_cast<uint32_t>(e), c, 0, g, &a, 1) != 0) {
                    sim_error("GPR write for GPR bank A of fbox %d; ctx %d\n", e, static_cast<int>(c));
                    ok = false;
                } else if (l.put_gpr(static_cast<uint32_t>(e), c, 1, g, &b, 1) != 0) {
                    sim_error("GPR write for GPR bank B of fbox %d; ctx %d\n", e, static_cast<int>(c));
                    ok = false;
                }
            }
        sim_print("%s GPRs for fbox %d\n", "Reading", e);
        for (uint32_t c = 0; c < 4 && ok; ++c)
            for (uint32_t g = 0; g < 16 && ok; ++g)
                for (uint32_t bank = 0; bank < 2 && ok; ++bank) {
                    uint32_t v = 0, want = bank ? ~p : p;
                    const char* bn = bank ? "B" : "A";
                    if (l.get_gpr(static_cast<uint32_t>(e), c, bank, g, &v, 1) != 0) {
                        sim_error("read-back failed for GPR bank %s of fbox %d; ctx %d, addr %d\n", bn, e,
                                  static_cast<int>(c), static_cast<int>(g));
                        ok = false;
                    } else if (v != want) {
                        sim_error(
                            "Read-back data compare failed for GPR bank %s of fbox %d; ctx %d; reg %d; exp = %08X; obs = %08X\n",
                            bn, e, static_cast<int>(c), static_cast<int>(g), want, v);
                        ++r.failures;
                    }
                }
    }
    for (int type : {3, 6, 5, 7}) {
        const char* bank = reg_bank(type);
        for (int e = 0; e < 6; ++e) {
            sim_print("%s %s for fbox %d\n", "Writing", bank, e);
            bool ok = true;
            for (uint32_t c = 0; c < 4 && ok; ++c)
                for (uint32_t g = 0; g < 8 && ok; ++g) {
                    uint32_t v = alt(g);
                    if (l.put_xfer(type, static_cast<uint32_t>(e), c, g, &v, 1) != 0) {
                        sim_error("%s failed to %s.\n", "Write", bank);
                        ok = false;
                    }
                }
            sim_print("%s %s for fbox %d\n", "Reading", bank, e);
            for (uint32_t c = 0; c < 4 && ok; ++c)
                for (uint32_t g = 0; g < 8 && ok; ++g) {
                    uint32_t v = 0;
                    if (l.get_xfer(type, static_cast<uint32_t>(e), c, g, &v, 1) != 0) {
                        sim_error("%s failed to %s.\n", "Read", bank);
                        ok = false;
                    } else if (v != alt(g)) {
                        sim_error(
                            "Read-back data compare failed for %s of fbox %d; ctx %d; reg %d; exp = %08X; obs = %08X\n",
                            bank, e, static_cast<int>(c), static_cast<int>(g), alt(g), v);
                        ++r.failures;
                    }
                }
        }
    }
}

int array_checks()
{
    sim_print("Performing internal array integrity checks...\n");
    // The counter may still hold failures from an earlier test.
    runner().failures = 0;
    // Two passes with complementary patterns make each tested bit hold both 0 and 1.
    array_pass(P1);
    array_pass(P2);
    return runner().failures == 0;
}

// Tests the address lines one at a time by writing different patterns to unit 2^b and to unit 0
// and reading both back. Only units 0 and the powers of two below the size are touched, and their
// old contents are lost.
int alias_test(bool sdram, uint32_t n)
{
    Runner& r = runner();
    Hw_link& l = *r.link;
    sim_print("Performing address alias test...\n");
    const char* m = sdram ? "sdram" : "sram";
    int fails = 0;
    uint32_t units = sdram ? n / 2 : n;  // quadwords for SDRAM
    // A single unit has no address bit to test.
    if (units < 2) {
        sim_print("Alias test %s.\n", "passed");
        return 1;
    }
    const uint32_t a_pat[2] = {P1, P2}, b_pat[2] = {0xDEADBEEF, 0xFEEDCAFE};
    auto write = [&](uint32_t unit, const uint32_t* v) {
        return sdram ? l.write_mem64(SDRAM_BASE + 8 * unit, v, 1) : l.write_mem32(SRAM_BASE + 4 * unit, v, 1);
    };
    auto read = [&](uint32_t unit, uint32_t* v) {
        return sdram ? l.read_mem64(SDRAM_BASE + 8 * unit, v, 1) : l.read_mem32(SRAM_BASE + 4 * unit, v, 1);
    };
    // In SRAM the probe carries P1 and address 0 P2; in SDRAM the two quadword patterns.
    const uint32_t probe_sram = P1, zero_sram = P2;
    // 1 MB of SRAM is 2^18 longwords, so bits 0 to 17 are tested. The same size in SDRAM is 2^17
    // quadwords, which gives bits 0 to 16.
    for (uint32_t b = 0; (1u << b) < units; ++b) {
        uint32_t at = 1u << b;
        int32_t sts;
        uint32_t pv[2] = {probe_sram, 0}, zv[2] = {zero_sram, 0};
        if (sdram) {
            pv[0] = a_pat[0];
            pv[1] = a_pat[1];
            zv[0] = b_pat[0];
            zv[1] = b_pat[1];
        }
        // The order matters: if both addresses reach the same cell, the second write replaces the
        // probe, and reading the probe address returns the pattern meant for unit 0. The short
        // circuit leaves the first failing status in sts.
        if ((sts = write(at, pv)) != 0 || (sts = write(0, zv)) != 0) {
            sim_error("Block write to %s failed; sts = %d.\n", m, sts);
            sim_print("Alias test %s.\n", "failed");
            return 0;
        }
        uint32_t got[2] = {};
        if ((sts = read(at, got)) != 0) {
            sim_error("Read to %s failed; sts = %d.\n", m, sts);
            sim_print("Alias test %s.\n", "failed");
            return 0;
        }
        // The second longword exists only in a quadword, so SRAM compares just the first.
        bool is_probe = sdram ? got[0] == pv[0] && got[1] == pv[1] : got[0] == pv[0];
        bool is_zero = sdram ? got[0] == zv[0] && got[1] == zv[1] : got[0] == zv[0];
        if (is_zero) {
            sim_error("%s addr bit %d stuck at 0\n", m, static_cast<int>(b));
            ++fails;
        } else if (!is_probe) {
            sim_error("%s write-readback of %s[ 0x%X ] failed.\n", m, m, at);
            ++fails;
        }
        if ((sts = read(0, got)) != 0) {
            sim_error("Read to %s failed; sts = %d.\n", m, sts);
            sim_print("Alias test %s.\n", "failed");
            return 0;
        }
        is_probe = sdram ? got[0] == pv[0] && got[1] == pv[1] : got[0] == pv[0];
        is_zero = sdram ? got[0] == zv[0] && got[1] == zv[1] : got[0] == zv[0];
        if (is_probe) {
            sim_error("%s addr bit %d stuck at 1\n", m, static_cast<int>(b));
            ++fails;
        } else if (!is_zero) {
            sim_error("%s write-readback of %s[ 0x%X ] failed.\n", m, m, 0u);
            ++fails;
        }
    }
    r.failures += fails;
    sim_print("Alias test %s.\n", fails ? "failed" : "passed");
    return fails == 0;
}

// Writes the data from the start of the memory, reads it back and compares it. The alias test
// comes first because it overwrites some of the same cells and because a block compare says little
// when addresses overlap.
int block_test(bool sdram, const std::vector<uint32_t>& data)
{
    Hw_link& l = *runner().link;
    const uint32_t n = static_cast<uint32_t>(data.size());
    if (!alias_test(sdram, n))
        return 0;
    const char* m = sdram ? "sdram" : "sram";
    sim_print(sdram ? "Writing %d sdram words...\n" : "Writing %d sram words...\n", static_cast<int>(n));
    // The SDRAM count is in quadwords. n is even, as memory_test sizes its data in whole
    // megabytes.
    int32_t sts =
        sdram ? l.write_mem64(SDRAM_BASE, data.data(), n / 2) : l.write_mem32(SRAM_BASE, data.data(), n);
    if (sts != 0) {
        sim_error("Block write to %s failed; sts = %d.\n", m, sts);
        return 0;
    }
    sim_print(sdram ? "Reading %d sdram words...\n" : "Reading %d sram words...\n", static_cast<int>(n));
    std::vector<uint32_t> got(n);
    sts = sdram ? l.read_mem64(SDRAM_BASE, got.data(), n / 2) : l.read_mem32(SRAM_BASE, got.data(), n);
    if (sts != 0) {
        sim_error("Read to %s failed; sts = %d.\n", m, sts);
        return 0;
    }
    sim_print("Comparing data...\n");
    bool ok = true;
    for (uint32_t j = 0; j < n; ++j)
        if (got[j] != data[j]) {
            ok = false;
            // For SDRAM the index is that of the quadword, so both of its halves report the same
            // number. The XOR leaves the differing bits: 00000005 against 00000007 gives 00000002.
            sim_error("Integrity check for %s[ 0x%X ] failed:  exp = %08X; obs = %08X; failed bits = %08X\n",
                      m, sdram ? j / 2 : j, data[j], got[j], data[j] ^ got[j]);
        }
    sim_print(sdram ? "Sdram Integrity check %s.\n" : "Sram Integrity check %s.\n", ok ? "passed" : "failed");
    return ok;
}

int memory_test(bool sdram, int mb)
{
    // Also bounds the buffers: at 256 MB the data and its read-back copy take 256 MB each on the
    // host.
    if (mb <= 0 || mb > 256) {
        sim_error("A memory test of %d MB is outside 1 to 256 MB.\n", mb);
        return 0;
    }
    std::vector<uint32_t> data(static_cast<size_t>(mb) * (1u << 20) / 4);
    // Each longword holds its own index, so a value that turns up in the wrong place tells where
    // it belonged. 1 MB gives 262144 longwords.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint32_t>(i);
    if (!block_test(sdram, data))
        return 0;
    // The second round uses the complement, so each bit is tested with the opposite value as well.
    for (auto& w : data)
        w = ~w;
    return block_test(sdram, data);
}

}  // namespace

std::unique_ptr<Hw_link> make_dbglink_hw_link()
{
    return std::make_unique<Dbglink_link>();
}

// One shared, changeable instance; a change made through the reference applies to later runs.
Hw_runner_settings& hw_runner_settings()
{
    static Hw_runner_settings s;
    return s;
}

// Takes ownership and destroys the previous link. Forgetting the connection forces the next run to
// open the new link, and passing null makes that run create the debug client instead.
void hw_runner_use_link(std::unique_ptr<Hw_link> link)
{
    Runner& r = runner();
    r.link = std::move(link);
    r.connected = false;
    r.node.clear();
}

// Returns 1 when the chosen test passed and 0 otherwise. A null test counts as empty and a null
// node keeps the board already connected.
int run_code_gen_hw_test(const char* test, const char* node)
{
    Runner& r = runner();
    if (!r.link)
        r.link = make_dbglink_hw_link();
    if (!connect(node))
        return 0;
    std::string t = test ? test : "";
    if (t.empty())
        return array_checks();
    int mb = 0;
    // The digit after the colon is required: "sram:8" tests 8 MB, while "sram:x" is taken as the
    // path prefix of a generated test. "sram:0" gets as far as memory_test, which refuses it.
    if (starts_with(t.c_str(), "sram:") && t.size() > 5 && std::isdigit(static_cast<unsigned char>(t[5]))) {
        std::sscanf(t.c_str() + 5, "%d", &mb);
        return memory_test(false, mb);
    }
    if (starts_with(t.c_str(), "sdram:") && t.size() > 6 && std::isdigit(static_cast<unsigned char>(t[6]))) {
        std::sscanf(t.c_str() + 6, "%d", &mb);
        return memory_test(true, mb);
    }
    // The short circuit matters: engines are started only after a complete load, and results are
    // read only after the contexts reached their end PCs.
    return initialize_test(t) && run_test(t) && check_results(t);
}
