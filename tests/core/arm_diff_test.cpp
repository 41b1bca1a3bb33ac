// Random ARMv4 sequences run on the core model from reset and under
// qemu-arm; r0..r14, the flags and the data area must agree.
//
// ARM_DIFF_SEEDS sets the number of seeds per kind (default 40) and
// ARM_DIFF_FIRST the first seed, for longer runs on demand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/core_boxes.h"
#include "tests/core/arm_diff.h"
#include "tests/core/core_rig.h"

namespace {

using namespace arm_diff;

uint32_t env(const char* name, uint32_t fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? static_cast<uint32_t>(std::strtoul(v, nullptr, 0)) : fallback;
}

// The rig's memory as the core's data port sees it.
uint32_t rig_read(void* context, uint32_t address, int size)
{
    auto& mem = static_cast<core_test::Core_rig*>(context)->memory;
    const auto it = mem.find(address & ~3u);
    const uint32_t w = it == mem.end() ? 0 : it->second;
    const uint32_t shift = (address & 3) * 8;
    if (size == 1)
        return (w >> shift) & 0xFF;
    if (size == 2)
        return (w >> shift) & 0xFFFF;
    return w;
}

void rig_write(void* context, uint32_t address, int size, uint32_t value)
{
    auto& mem = static_cast<core_test::Core_rig*>(context)->memory;
    uint32_t& w = mem[address & ~3u];
    const uint32_t shift = (address & 3) * 8;
    const uint32_t mask = size == 1 ? 0xFFu : size == 2 ? 0xFFFFu : 0xFFFFFFFFu;
    w = (w & ~(mask << shift)) | ((value & mask) << shift);
}

// Runs the image on the core model from reset until the epilogue is
// fetched; false when it is not reached.
bool run_model(const Built& b, Result* r, std::string* error)
{
    core_test::Core_rig rig;
    rig.slave_on = true;
    rig.m.issue_off = false;
    rig.m.data_port = Core_data_port{&rig, rig_read, rig_write};
    // Reset fetches from 0: a branch to the program.
    rig.memory[0] = 0xEA000000u | (((load_address - 8) >> 2) & 0xFFFFFF);
    for (size_t i = 0; i < b.image.size(); ++i)
        rig.memory[load_address + 4 * static_cast<uint32_t>(i)] = b.image[i];
    rig.run_out_of_reset();
    const Core_signals& c = rig.c;
    bool reached = false;
    for (int i = 0; i < 200000 && !reached; ++i) {
        rig.cycle();
        reached = c.i_ib_v && c.j_ild_addr == b.epilogue;
    }
    if (!reached) {
        *error = "the model did not reach the epilogue";
        return false;
    }
    const uint32_t mode = c.e_cpsr_mode & 15;
    for (unsigned n = 0; n < 15; ++n)
        r->r[n] = c.r[ibox_rf_index(n, mode)];
    r->flags = c.e_cc_n << 31 | c.e_cc_z << 30 | c.e_cc_c << 29 | c.e_cc_v << 28;
    r->data.clear();
    for (int i = 0; i < data_words; ++i) {
        const auto it = rig.memory.find(b.data + 4 * static_cast<uint32_t>(i));
        r->data.push_back(it == rig.memory.end() ? 0 : it->second);
    }
    return true;
}

void differential(unsigned kinds, int length)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-gcc and qemu-arm are needed (scripts/deps.sh)";
    Scratch dir;
    ASSERT_FALSE(dir.path.empty());
    const uint32_t first = env("ARM_DIFF_FIRST", 1), seeds = env("ARM_DIFF_SEEDS", 40);
    for (uint32_t seed = first; seed < first + seeds; ++seed) {
        Generator g(seed * 7919u + kinds, kinds);
        const Program p = g.make(length);
        const Built b = build(p, dir.path);
        ASSERT_TRUE(b.error.empty()) << b.error << "\n" << p.source;
        Result want, got;
        std::string error;
        ASSERT_TRUE(run_qemu(b, &want, &error)) << error << "\n" << p.source;
        ASSERT_TRUE(run_model(b, &got, &error)) << error << "\n" << p.source;
        std::string diff;
        for (int n = 0; n < 15; ++n)
            if (want.r[static_cast<size_t>(n)] != got.r[static_cast<size_t>(n)]) {
                char t[96];
                std::snprintf(t, sizeof t, "r%d: qemu %08x model %08x\n", n,
                              want.r[static_cast<size_t>(n)], got.r[static_cast<size_t>(n)]);
                diff += t;
            }
        if (want.flags != got.flags) {
            char t[96];
            std::snprintf(t, sizeof t, "flags: qemu %x model %x\n", want.flags >> 28,
                          got.flags >> 28);
            diff += t;
        }
        for (int i = 0; i < data_words; ++i)
            if (want.data[static_cast<size_t>(i)] != got.data[static_cast<size_t>(i)]) {
                char t[96];
                std::snprintf(t, sizeof t, "data word %d: qemu %08x model %08x\n", i,
                              want.data[static_cast<size_t>(i)], got.data[static_cast<size_t>(i)]);
                diff += t;
            }
        ASSERT_TRUE(diff.empty()) << "seed " << seed << "\n" << diff << p.source;
    }
}

TEST(ArmDiff, DataProcessing) { differential(DATA, 40); }
TEST(ArmDiff, DataProcessingAndBranches) { differential(DATA | BRANCH, 40); }
TEST(ArmDiff, Multiplies) { differential(DATA | MULTIPLY, 30); }
TEST(ArmDiff, LoadsAndStores) { differential(DATA | LOADSTORE, 30); }
TEST(ArmDiff, LoadStoreMultipleAndSwap) { differential(DATA | LOADSTORE | MULTIPLE, 30); }
TEST(ArmDiff, Everything) { differential(DATA | BRANCH | MULTIPLY | LOADSTORE | MULTIPLE, 50); }

}  // namespace
