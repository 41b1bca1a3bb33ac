// The CSR and memory functions: the bus address and data of every access
// (the bus replaced by a recorder), the CSR tables' names and directions,
// and the messages for what is not there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/kernel/dira_fixture.h"
#include "variants/amba_io.h"
#include "variants/memory_cmds.h"

namespace {

using namespace memory_cmds;

// One bus access. The defaulted comparison lets whole vectors of them be compared, order included.
struct Access {
    int write;
    uint32_t address;
    uint32_t value;
    bool operator==(const Access&) const = default;
};

std::vector<Access>& accesses()
{
    static std::vector<Access> a;
    return a;
}

// Reads answer with the address's low bits, so a result shows where it came from.
int record(const char*, int write, uint32_t address, uint32_t* value)
{
    if (!write)
        *value = address & 0xFFFF;
    // A read is stored with value 0, so expected lists need not repeat the answer; the answer is
    // checked through the function's result instead.
    accesses().push_back({write, address, write ? *value : 0});
    return 1;
}

class Memory_cmds : public DiraTest {
protected:
    void SetUp() override
    {
        DiraTest::SetUp();
        // The recorder must be in place before a test makes its first call, and TearDown takes it
        // out again so that it does not stay behind for other tests.
        amba_io::use_transport(record);
        accesses().clear();
    }
    void TearDown() override
    {
        amba_io::use_transport(nullptr);
        DiraTest::TearDown();
    }
    // The accesses of one call, without the link's opening write.
    static std::vector<Access> of_call()
    {
        std::vector<Access> a;
        // All three fields must match for an access to be dropped. 0xB00401E0 is also the address
        // of the FBI's IREG, and the write of 5 to it in the CSR test has to stay in the list.
        for (const Access& x : accesses())
            if (!(x.write && x.address == 0xB00401E0 && x.value == 0xC0000000))
                a.push_back(x);
        // Emptying the list here makes the next call's accesses start from nothing.
        accesses().clear();
        return a;
    }
};

TEST_F(Memory_cmds, WordOperationsAddressTheirWindows)
{
    struct Case {
        const char* what;
        int (*call)();
        std::vector<Access> want;
        int result;
    };
    // Word functions scale the index by four: word 3 lands at offset 0xC, word 5 at 0x14. The
    // plain set and clear bits calls use the number as it is, so 3 stays 3, while their
    // test-and-set forms scale it, 2 becoming 8. List 0x10001 pushes to the same window as list 1.
    // The test forms write first and then read 0x38000010, whose low bits give the result 0x0010.
    const Case cases[] = {
        {"sram_write 3", [] { return sram_write(3, 9); }, {{1, 0x1000000C, 9}}, 1},
        {"sram_read 3", [] { return sram_read(3); }, {{0, 0x1000000C, 0}}, 0x000C},
        {"sdram_write 5", [] { return sdram_write(5, 7); }, {{1, 0xC0000014, 7}}, 1},
        {"sdram_read 5", [] { return sdram_read(5); }, {{0, 0xC0000014, 0}}, 0x0014},
        {"set bits 3 (bytes)", [] { return sram_set_bits(3, 0xF0); }, {{1, 0x18800003, 0xF0}}, 1},
        {"clear bits 8", [] { return sram_clear_bits(8, 1); }, {{1, 0x18000008, 1}}, 1},
        {"pop list 2", [] { return sram_pop(2, 99); }, {{0, 0x25000000, 0}}, 0},
        {"push list 1", [] { return sram_push(1, 0x40); }, {{1, 0x20800040, 0}}, 1},
        {"push list 0x10001", [] { return sram_push(0x10001, 0); }, {{1, 0x20800000, 0}}, 1},
        {"test and set 2",
         [] { return sram_test_and_set_bits(2, 4); },
         {{1, 0x19800008, 4}, {0, 0x38000010, 0}},
         0x0010},
        {"test and clear 2",
         [] { return sram_test_and_clear_bits(2, 4); },
         {{1, 0x19000008, 4}, {0, 0x38000010, 0}},
         0x0010},
        {"write unlock 1", [] { return sram_write_unlock(1, 5); }, {{1, 0x14000004, 5}}, 1},
        {"read lock 1", [] { return sram_read_lock(1, 0); }, {{0, 0x12000004, 0}}, 0x0004},
    };
    for (const Case& c : cases) {
        // The call must come before of_call, which collects what it recorded.
        EXPECT_EQ(c.call(), c.result) << c.what;
        EXPECT_EQ(of_call(), c.want) << c.what;
    }
}

TEST_F(Memory_cmds, CsrsByUnitNameAndDirection)
{
    struct Case {
        const char* unit;
        const char* csr;
        uint32_t address;  // 0: refused
        bool set;
    };
    const Case cases[] = {
        {"FBI", "IREG", 0xB00401E0, true},
        {"FBI", "IREG", 0xB00401E0, false},
        {"FBI", "SEND_CMD", 0xB0040198, true},
        {"FBI", "SEND_CMD", 0, false},         // write-only
        {"FBI", "THREAD_DONE_REG1", 0, true},  // read-only
        {"FBI", "XMIT_PTR", 0xB00400E0, false},
        {"SRAM", "SRAM_SLOWPORT_CONFIG", 0x38000028, true},
        {"SDRAM", "SDRAM_MEM_INIT", 0xFF00000C, false},
        {"UENG", "CTX_3_WAKEUP_EVENTS", 0xB0000060, true},
        {"UENG", "ALU_OUTPUT", 0, true},
        {"FBI", "ireg", 0, false},  // names match exactly
    };
    for (const Case& c : cases) {
        // 5 is an arbitrary value to set. A set that is accepted returns 1; a get returns what the
        // recorder answers, so IREG at 0xB00401E0 reads as 0x01E0.
        int r = c.set ? csr_set(c.unit, c.csr, 5) : csr_get(c.unit, c.csr);
        // Collected before the refusal branch, so that its continue leaves nothing over for the
        // next case.
        std::vector<Access> got = of_call();
        if (!c.address) {
            EXPECT_EQ(r, -1) << c.csr;
            EXPECT_TRUE(got.empty()) << c.csr;
            // The message names the unit and the direction but not the register: setting
            // THREAD_DONE_REG1 gives "Unknown FBI CSR specified, Set command."
            EXPECT_EQ(take(), std::string("Unknown ") + c.unit + " CSR specified, " +
                                  (c.set ? "Set" : "Get") + " command.\n");
            continue;
        }
        // Stops the test here if the count is wrong, since the lines below index got[0].
        ASSERT_EQ(got.size(), 1u) << c.csr;
        EXPECT_EQ(got[0].address, c.address) << c.csr;
        EXPECT_EQ(got[0].write, c.set ? 1 : 0) << c.csr;
        EXPECT_EQ(r, c.set ? 1 : static_cast<int>(c.address & 0xFFFF)) << c.csr;
    }
    // IREG exists, but only under FBI. An unknown unit has its own message, and the bus is not
    // touched.
    EXPECT_EQ(csr_get("PCI", "IREG"), -1);
    EXPECT_EQ(take(), "Unknown Unit\n");
    EXPECT_TRUE(of_call().empty());
}

}  // namespace
