// The core's bus reaching the PCI unit: bursts into the unit's registers,
// writes into PCI memory space taken by the transactor's slave, and reads
// of PCI space answered by that slave.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "chip_model_fixture.h"
#include "pci_fixture.h"

namespace {

using chip_test::output;
using chip_test::req;
using chip_test::Request;
using pci_test::CSR;
using pci_test::Pci_test;

// Registering through an initialiser gets the environment in place before RUN_ALL_TESTS starts.
// GoogleTest owns the object and deletes it.
testing::Environment* const env =
    testing::AddGlobalTestEnvironment(new chip_test::Simulator_environment);

// Gives each word its own value, so a lost, repeated or swapped word shows. With seed 0x5A, word 0
// is 0x5A5A5A5A and word 1 is 0x6B6B5A5B.
std::vector<uint32_t> pattern(uint32_t n, uint32_t seed)
{
    std::vector<uint32_t> w;
    for (uint32_t i = 0; i < n; ++i)
        w.push_back(seed * 0x01010101u + i * 0x11110000u + i);
    return w;
}

class Pci_core_access_test : public Pci_test {
protected:
    uint32_t slave_word(uint32_t addr)
    {
        uint32_t v = 0;
        Pcit_MSlaveRead(0, 1, 6, 0, addr, &v);
        return v;
    }
};

// A burst written to the unit's registers leaves each register as the same
// words written one at a time do.
TEST_F(Pci_core_access_test, BurstToRegistersEqualsSingleWrites)
{
    for (uint32_t n : {2u, 4u, 8u}) {
        SCOPED_TRACE(n);
        const std::vector<uint32_t> words = pattern(n, 0x5A);
        boot();
        for (uint32_t i = 0; i < n; ++i)
            amba_write(CSR + 0x50 + 4 * i, {words[i]});
        // What the registers read back is the reference, not the words written, so a register that
        // doesn't keep every bit still compares correctly.
        std::vector<uint32_t> single;
        for (uint32_t i = 0; i < n; ++i)
            single.push_back(amba_read(CSR + 0x50 + 4 * i));
        // Restarts the fixture by hand; otherwise values left by the single writes could make a
        // burst that stored nothing pass.
        TearDown();
        SetUp();
        boot();
        amba_write(CSR + 0x50, words);
        for (uint32_t i = 0; i < n; ++i)
            EXPECT_EQ(amba_read(CSR + 0x50 + 4 * i), single[i]) << "word " << i;
        // Checks the registers directly, since the comparison above would miss an error common to
        // both ways of writing.
        EXPECT_EQ(s().pcore__cfg__CR_MAILBOX_0_R, words[0]);
        EXPECT_EQ(s().pcore__cfg__CR_MAILBOX_1_R, words[1]);
        // A burst of two words ends at mailbox 1.
        if (n >= 4)
            EXPECT_EQ(s().pcore__cfg__CR_MAILBOX_3_R, words[3]);
        EXPECT_EQ(errors(), 0) << output();
        // The last pass also needs the new SetUp, because GoogleTest calls TearDown once more
        // after the body.
        TearDown();
        SetUp();
    }
}

}  // namespace
#ifndef TRACE_N
#define TRACE_N 1
#endif
namespace {
// Runs only when disabled tests are asked for. It prints signals for inspection and checks only
// that the request was accepted.
TEST_F(Pci_core_access_test, DISABLED_Trace)
{
    boot();
    const std::vector<uint32_t> words = pattern(TRACE_N, 0x5A);
    Request r = req(1, CSR + 0x50, 4, TRACE_N, 0, words);
    ASSERT_EQ(amba_add_req(*chip_, 1, r.data(), 0), 1);
    auto& S = s();
#define P(x) std::printf(" " #x "=%x", (unsigned)S.x)
    std::string last;
    for (int i = 0; i < 90; ++i) {
        cycles(1);
        char buf[2048];
        int n = 0;
#define P(x) n += std::snprintf(buf + n, sizeof buf - n, " " #x "=%x", (unsigned)S.x)
        P(pci_asb__p_asb_ctrl__asb_state); P(pci_asb__p_asb_ctrl__cmd_state);
        P(pci_asb__p_asb_ctrl__c_afc__ff_wr_addr_h); P(pci_asb__p_asb_ctrl__c_afc__ff_rd_addr_h);
        P(pci_asb__c_af__dsel_b_h); P(pci_asb__c_af__dsel_rise_d1_h); P(pci_asb__abiu_csr__ACSR_STATE_R); P(c_af__csr_addr_r);
        P(c_af__write_data_d1_r);
        P(ACSR_DATA_IN_SEL_R); P(A_CSR_REQ_R); P(pcore__cfg__C_EN_CSR_A); P(pcore__cfg__C_ADR_1_R); P(pcore__cfg__c_asm__C_CSM_R); P(CSR_A_ACK_R); P(pci_asb__p_asb_ctrl__pci_signal_done);
        P(pci_asb__p_asb_ctrl__burst_cnt); P(B__ASB_WAIT_H); P(pcore__cfg__CR_MAILBOX_0_R);P(pcore__cfg__CR_MAILBOX_1_R);
        // Prints a cycle only when some traced signal changed, so a gap in the cycle numbers means
        // the values held.
        if (buf != last) std::printf("%3d%s\n", i, buf);
        last = buf;
    }
}
}  // namespace
