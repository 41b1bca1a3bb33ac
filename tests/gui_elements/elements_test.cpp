// The element kinds' own rules: register numbers and state names, the
// memories' board addresses and valid index ranges, a watch made for a
// catalogue element, and a watch's subscript against an element's own.
#include "gui/debug/chip.h"
#include "gui/debug/elements/catalog.h"
#include "gui/debug/elements/element_strings.h"
#include "gui/shell/core/strings.h"

#include "../gui/gui_test_support.h"

#include <gtest/gtest.h>

namespace {

// Checks names and numbers without any board or session. The state names leave out the chip until
// it gets a name, so the order of the steps matters: everything checked after SetName("c1")
// carries the "c1." prefix, apart from the states that take no engine.
TEST(Elements, RegisterNumbersAndStateNames)
{
    CChip chip(nullptr);
    // A name with "!" is the register's whole name.
    CGPReg count("count!a5", 0x25, false, true);
    EXPECT_EQ(count.GetStateName(chip.GetEngine(0)), "f0.reg.count!a5");
    // The number packs bank and index: 0x25 splits into bank 2 from the upper four bits and index
    // 5 from the lower four.
    uint32_t bank = 0, index = 0;
    count.DecodeNumber(bank, index);
    EXPECT_EQ(bank, 2u);
    EXPECT_EQ(index, 5u);
    CGPReg name("NAME", 0xC3, true, true);
    // A thread's state name adds the thread's number within its engine, here "_2" for thread 2 of
    // engine 1.
    EXPECT_EQ(name.GetThreadStateName(chip.GetThread(1, 2)), "f1.reg.NAME_2");
    EXPECT_EQ(name.GetRegisterIndex(), 3u);
    CSdramXferReg xfer("$$d", 0xEE, true);
    // A transfer register's index is the lower three bits only: 0xEE ends in 14, and 14 & 7 is 6.
    // The flag of the state names below picks the half, true for "_rd" and false for "_wr", ahead
    // of any thread suffix.
    EXPECT_EQ(xfer.GetRegisterIndex(), 6u);
    EXPECT_EQ(xfer.GetStateName(chip.GetEngine(4), true), "f4.reg.$$d_rd");
    EXPECT_EQ(xfer.GetThreadStateName(chip.GetThread(4, 1), false), "f4.reg.$$d_wr_1");
    chip.SetName("c1");
    CMicroEngineCSReg csr("ctx_enables");
    csr.SetStateSpec("ctl.ctx_enables_csr", kAccessRW, kQualEngine);
    EXPECT_EQ(csr.GetStateName(chip.GetEngine(2)), "c1.f2.ctl.ctx_enables_csr");
    CCsrHardwareInfo info;
    info.address = 0x30;
    csr.SetHdwSpec(info);
    // An engine CSR has only an offset of its own. For engine 2 the offset 0x30 lands at
    // 0xB0000000 + 0x1000 + 0x30.
    EXPECT_EQ(csr.GetHardwareAddress(chip.GetEngine(2)), 0xB0001030u);
    CMicroStore store;
    EXPECT_EQ(store.GetStateName(chip.GetEngine(5)), "c1.f5.ctl.ustore");
    // These memories are shared by the chip's engines, and their state names are asked for without
    // a chip, so the name set above cannot appear in them.
    EXPECT_EQ(CSram().GetStateName(), "sram");
    EXPECT_EQ(CScratchPad().GetStateName(), "fbi.scratch_pad");
}

TEST(Elements, MemoryAddressesAndRanges)
{
    CChip chip(nullptr);
    CChipConfigInfo& config = chip.GetConfigInfo();
    // The SDRAM size is given in megabytes, the other two in bytes. 8 MB hold 1048576 words of 8
    // bytes, so 1048575 is the last index; 1 << 20 bytes hold 262144 words of 4 bytes.
    config.SetSdramSize(8);
    config.SetFlashSize(1 << 20);
    config.SetSramSize(1 << 20);
    CSdram sdram;
    CFlash flash;
    CSram sram;
    CScratchPad scratch;
    EXPECT_TRUE(sdram.IsRangeValid(config, 0, 1048575));
    EXPECT_FALSE(sdram.IsRangeValid(config, 0, 1048576));
    EXPECT_FALSE(sdram.IsRangeValid(config, -1, 0));
    EXPECT_TRUE(flash.IsRangeValid(config, 262143, 262143));
    EXPECT_FALSE(flash.IsRangeValid(config, 262144, 0));
    // The ends may come in either order, so a descending range is valid as long as both lie inside
    // the memory.
    EXPECT_TRUE(sram.IsRangeValid(config, 262143, 0));
    // The scratchpad's bound is a fixed 1024 words and does not follow the configured sizes.
    config.SetSdramSize(1);
    EXPECT_TRUE(scratch.IsRangeValid(config, 0, 1023));
    EXPECT_FALSE(scratch.IsRangeValid(config, 0, 1024));
    // An address is the base plus the index times the word size: 3 * 8 = 24 for SDRAM, 3 * 4 = 12
    // for SRAM. Flash starts at 0, so its index 2 is address 8.
    EXPECT_EQ(sdram.GetAddress(3), 0xC0000000u + 24);
    EXPECT_EQ(sram.GetAddress(3), 0x10000000u + 12);
    EXPECT_EQ(scratch.GetAddress(1), 0xB0044004u);
    EXPECT_EQ(flash.GetAddress(2), 8u);
    EXPECT_TRUE(sdram.Is64Bit());
    EXPECT_FALSE(sram.Is64Bit());
}

TEST(Elements, AWatchOfACatalogueElementTakesItsSubscript)
{
    CElementCatalog catalog;
    catalog.BuildDefaults();
    CElement* e = nullptr;
    ASSERT_TRUE(catalog.FindElement("rfifo_e3", e, false));
    CDataWatch watch(*e);
    EXPECT_EQ(watch.GetText(), "rfifo_e3");
    EXPECT_EQ(watch.GetElementName(), "rfifo_e3");
    EXPECT_TRUE(watch.GetRange().array_range);
    // Eight entries belong to each receive FIFO element, so number 3 covers 3 * 8 = 24 up to 31,
    // given highest first. The watch's text stays the bare name; the range comes from the element.
    EXPECT_EQ(watch.GetRange().first, 31);
    EXPECT_EQ(watch.GetRange().last, 24);
    ASSERT_TRUE(catalog.FindElement("rcv_rdy_lo", e, false));
    CDataWatch plain(*e);
    EXPECT_FALSE(plain.GetRange().array_range);
    EXPECT_FALSE(plain.HasSyntaxError());
}

// An element with a built-in subscript, as the alias file gives one.
class SubscriptedElement : public CElement {
public:
    explicit SubscriptedElement(const std::string& state_text) : CElement("e")
    {
        // Only the parsed subscript is kept. The parsed name is dropped, as the element is always
        // called "e".
        std::string name;
        CAccessDescriptor d;
        ParseWatchExpression(state_text, name, d);
        SetDescriptor(d);
    }
    bool CreateHdwInterface(CDataWatch&, CElementOperations&, std::unique_ptr<CElementInterface>&) override
    {
        return false;
    }
    bool CreateSimInterface(CDataWatch&, CSimSession&, std::unique_ptr<CElementInterface>&) override
    {
        return false;
    }
};

class BuiltInRange : public HostFixture {};

TEST_F(BuiltInRange, AWatchMayNotGiveAnotherSubscriptOfTheKindTheElementHas)
{
    struct Case {
        const char* element;  // the element's own subscript
        const char* watch;
        const char* refusal;  // null: taken
        const char* range;    // the watch's range afterwards: "a|f first last" and "b high low"
    } cases[] = {
        {"e[7:0]", "e[1:2]", element_text::kArrayOnBuiltInArray, nullptr},
        {"e[7:0]", "e[[1:2]", element_text::kFifoOnBuiltInArray, nullptr},
        {"e[[0:3]", "e[[1:2]", element_text::kFifoOnBuiltInFifo, nullptr},
        {"e[[0:3]", "e[1:2]", element_text::kArrayOnBuiltInFifo, nullptr},
        {"e<7:4>", "e<3:0>", element_text::kBuiltInBitRange, nullptr},
        // The element's own subscript given again agrees with it.
        {"e[7:0]", "e[7:0]", nullptr, "a 7 0"},
        // What the element lacks the watch may add, and it takes the rest.
        {"e[7:0]", "e<3:0>", nullptr, "a 7 0 b 3 0"},
        {"e<7:4>", "e[[2:5]", nullptr, "f 2 5 b 7 4"},
        {"e", "e[1:2]<3:0>", nullptr, "a 1 2 b 3 0"},
        {"e[[0:3]", "e", nullptr, "f 0 3"},
    };
    // Both sides go through the same parser, then TakeBuiltInRange either refuses with one report
    // or completes the watch's range in place. For "e[7:0]" watched as "e<3:0>" the watch ends up
    // with both parts, "a 7 0 b 3 0".
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.element) + " watched as " + c.watch);
        SubscriptedElement element(c.element);
        CDataWatch watch(c.watch);
        errors.reports.clear();
        const bool taken = TakeBuiltInRange(element, watch);
        EXPECT_EQ(taken, c.refusal == nullptr);
        if (c.refusal) {
            ASSERT_EQ(errors.reports.size(), 1u);
            EXPECT_EQ(errors.reports[0], c.refusal);
            // A refused case has a null range text, which must not reach the string comparison at
            // the end of the loop.
            continue;
        }
        EXPECT_TRUE(errors.reports.empty());
        const WatchRange& r = watch.GetRange();
        std::string got;
        if (r.array_range || r.fifo_range)
            got = Format("%s %d %d", r.array_range ? "a" : "f", r.first, r.last);
        // The blank is needed only after an array or FIFO part, so a bit range alone would read "b
        // 7 4".
        if (r.bit_range)
            got += Format("%sb %d %d", got.empty() ? "" : " ", r.high_bit, r.low_bit);
        EXPECT_EQ(got, c.range);
    }
}

}  // namespace
