// The board accessors against qnvagent through the hardware debugger: the
// subscript checks and their texts, write-only CSRs, memory ranges and
// their items, fields written into the word as last read, the transfer
// registers' halves, names that are no board element, and the data tips.
#include "hardware_fixture.h"

#include "gui/debug/hardware/hdw_accessors.h"

namespace {

// Runs a debug session on one chip with engine 0 linked, set up anew for each test. Tests usually
// write through an accessor and then read the board through the connection, or the other way
// round, so that an accessor is not checked against its own copy of a value.
class HdwAccessors : public HardwareFixture {
protected:
    // Destroyed before the base fixture's members, so the views and the build it was given outlive
    // it. TearDown runs earlier still and clears the debugger pointer in ElementServices.
    CHdwDebugger hw;
    CChip* chip = nullptr;
    CMicroEngine* f0 = nullptr;

    void SetUp() override
    {
        HardwareFixture::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be asked for
        // here, or the session would be started without rpcbind. The fatal failure check below has
        // the same reason.
        if (IsSkipped())
            return;
        // The agent must be serving before the session starts, because the project's chip is set
        // to connect to it on the local host.
        ASSERT_TRUE(agent.start({}));
        OpenBoardProject({""}, {0});
        if (HasFatalFailure())
            return;
        // Needs the opened project and its build, which it hands to the debugger, and has to come
        // before the session is prepared.
        Attach(hw);
        ASSERT_TRUE(hw.PrepareSession());
        ASSERT_TRUE(hw.StartSession()) << (errors.reports.empty() ? "" : errors.reports.back());
        chip = p->Chips()[0].get();
        f0 = &chip->GetEngine(0);
        // Drops whatever was asked during the start, so that a test can count its own warnings.
        prompt.asked.clear();
    }

    // Goes the way of a typed watch: the debugger finds the element by name. The watch is gone
    // when this returns, so the accessor must not depend on it afterwards. EXPECT is used because
    // ASSERT cannot return from a function with a result.
    std::unique_ptr<CElementInterface> Watch(const std::string& text, CThread* thread = nullptr,
                                             CMicroEngine* engine = nullptr)
    {
        CDataWatch watch(text);
        if (thread)
            watch.SetThreadScope(thread);
        if (engine)
            watch.SetEngineScope(engine);
        std::unique_ptr<CElementInterface> out;
        EXPECT_TRUE(hw.GetElementInterface(watch, out)) << text;
        return out;
    }

    // Returns what a watch would show: the value's words, each followed by a blank, or the status
    // text when there is no value to show.
    static std::string Text(CElementInterface& a, int radix = kRadixHex)
    {
        std::string t;
        a.FormatValue(radix, t);
        return t;
    }

    // Program registers such as "sum" are looked up in the debug data of engine 0's image, not in
    // the catalogue. The pointer stays owned by that data.
    CRegister* Register(const char* name)
    {
        CMicrostoreDebugData* data = nullptr;
        CRegister* reg = nullptr;
        EXPECT_TRUE(f0->GetDebugData(data));
        EXPECT_TRUE(data->Registers().FindRegister(name, reg));
        return reg;
    }

    // Skips the search by name, so it also serves elements that a test builds itself and the
    // catalogue does not know.
    std::unique_ptr<CElementInterface> Make(CElement& element, CDataWatch& watch)
    {
        std::unique_ptr<CElementInterface> out;
        EXPECT_TRUE(hw.CreateElementInterface(element, watch, out));
        return out;
    }
};

TEST_F(HdwAccessors, RegistersRefuseArrayAndFifoSubscripts)
{
    CRegister* sum = Register("sum");
    CDataWatch plain("sum");
    plain.SetThreadScope(&f0->GetThread(1));
    auto reg = Make(*sum, plain);
    EXPECT_EQ(reg->GetScopeText(), "{GPR} Thread1 (0)");
    EXPECT_TRUE(reg->IsEditable());
    bool invalid = false;
    ASSERT_TRUE(reg->SetValueText("0x1234", invalid));
    // Refresh tells whether the shown value changed. The first read after the write does; the
    // second, further down, finds the same value and returns false.
    EXPECT_TRUE(reg->Refresh());
    EXPECT_EQ(Text(*reg), "0x00001234 ");
    EXPECT_FALSE(reg->Refresh());
    // The same register of another context is another word of the board.
    CDataWatch other("sum");
    other.SetThreadScope(&f0->GetThread(2));
    auto reg2 = Make(*sum, other);
    EXPECT_TRUE(reg2->Refresh());
    EXPECT_EQ(Text(*reg2), "0x00000000 ");
    uint32_t value = 0;
    // Reads the register past the accessor, which proves that the value reached the context's
    // register on the board.
    ASSERT_TRUE(hw.ReadGprRel(dynamic_cast<CGPReg&>(*sum), f0->GetThread(1), &value, 1));
    EXPECT_EQ(value, 0x1234u);

    CDataWatch indexed("sum[2]");
    indexed.SetThreadScope(&f0->GetThread(1));
    // A wrong subscript does not stop the accessor from being made. The refusal is its status: it
    // shows the error as its text, never refreshes and cannot be edited.
    auto refused = Make(*sum, indexed);
    EXPECT_EQ(Text(*refused), "ERROR: State is not an array.");
    EXPECT_FALSE(refused->Refresh());
    EXPECT_FALSE(refused->IsEditable());
    CDataWatch fifo("sum[[0]");
    fifo.SetThreadScope(&f0->GetThread(1));
    EXPECT_EQ(Text(*Make(*sum, fifo)), "ERROR: State is not a FIFO");
    // Bits 32 to 0 are 33 bits, one more than the register has; 31 is the highest valid bit.
    CDataWatch bits("sum<32:0>");
    bits.SetThreadScope(&f0->GetThread(1));
    EXPECT_EQ(Text(*Make(*sum, bits)), "ERROR: Invalid bit range (data width = 32).");
}

TEST_F(HdwAccessors, CsrsByTheirBoardInformation)
{
    // A CSR the board reads and writes.
    auto csr = Watch("sram_csr");
    EXPECT_EQ(csr->GetScopeText(), "{CSR}");
    bool invalid = false;
    ASSERT_TRUE(csr->SetValueText("0x4800", invalid));
    EXPECT_TRUE(csr->Refresh());
    EXPECT_EQ(Text(*csr), "0x00004800 ");
    uint32_t value = 0;
    ASSERT_TRUE(Connection(*chip)->GetCSR(0x38000000, value));
    EXPECT_EQ(value, 0x4800u);

    // A write-only CSR is never read and still takes a value.
    auto wo = Watch("rcv_req");
    EXPECT_EQ(Text(*wo), "<<Value is write-only>>");
    EXPECT_FALSE(wo->IsSingleValue());
    EXPECT_TRUE(wo->IsEditable());
    // Changes the register behind the accessor's back. Refresh must still return false and the
    // text must stay, since a write-only CSR is not read.
    ASSERT_TRUE(Connection(*chip)->SetCSR(0xb004001c, 7));
    EXPECT_FALSE(wo->Refresh());
    EXPECT_EQ(Text(*wo), "<<Value is write-only>>");
    ASSERT_TRUE(wo->SetValueText("0x10", invalid));
    ASSERT_TRUE(Connection(*chip)->GetCSR(0xb004001c, value));
    EXPECT_EQ(value, 16u);
    // A read-only one is not edited.
    EXPECT_FALSE(Watch("rcv_cntl")->IsEditable());

    // An 8-bit CSR with a field of 9 bits.
    CChipCSReg narrow("narrow");
    CCsrHardwareInfo info;
    info.address = 0xb0040100;
    info.width = 8;
    narrow.SetHdwSpec(info);
    // Bit 8 is the ninth bit, while a width of 8 ends at bit 7.
    CDataWatch field("narrow<8:0>");
    EXPECT_EQ(Text(*Make(narrow, field)), "ERROR: Invalid bit range (data width = 8).");
    // An array CSR asks for a subscript within its size.
    CChipCSReg table("table");
    // The same info is used again, so the address set for the narrow CSR carries over and only
    // kind, size and width differ.
    info.kind = kCsrArray;
    info.array_size = 4;
    info.width = 32;
    table.SetHdwSpec(info);
    CDataWatch whole("table");
    EXPECT_EQ(Text(*Make(table, whole)), "ERROR: State is an array of 4 32-bit values, [0:3].");
    // The valid indexes are 0 to 3, so a range is refused as soon as one end, here 4, lies
    // outside.
    CDataWatch beyond("table[2:4]");
    EXPECT_EQ(Text(*Make(table, beyond)), "ERROR: Invalid array range (array size = 4)");
    CDataWatch within("table[3]");
    EXPECT_TRUE(Make(table, within)->IsOk());
    EXPECT_EQ(Text(*Watch("sram_csr[1]")), "ERROR: State is not an array.");
    // A CSR of the simulator only is no board element.
    std::unique_ptr<CElementInterface> none;
    CElement* sim_only = nullptr;
    ASSERT_TRUE(catalog.FindElement("cycle_cnt_lo", sim_only, false));
    CDataWatch sim_watch("cycle_cnt_lo");
    // Here creation itself fails, unlike the wrong subscripts above, which still give an accessor
    // with an error text.
    EXPECT_FALSE(hw.CreateElementInterface(*sim_only, sim_watch, none));
}

TEST_F(HdwAccessors, MemoryRangesTheirItemsAndFields)
{
    auto up = Watch("sram[0:3]");
    // A range has no value of its own. The parent only describes itself, has nothing to refresh,
    // and hands out one accessor per index; a position past the last one gives null.
    EXPECT_EQ(up->GetStatus(), kStatusArrayParent);
    EXPECT_EQ(Text(*up), "Array of 4 32-bit values");
    EXPECT_FALSE(up->Refresh());
    ASSERT_EQ(up->GetItemCount(), 4);
    EXPECT_EQ(up->CreateItemInterface(4), nullptr);
    for (int i = 0; i < 4; ++i) {
        auto item = up->CreateItemInterface(i);
        EXPECT_EQ(item->GetScopeText(), Format("Array element %d", i));
        EXPECT_EQ(item->GetLabel(), Format("sram[%d]", i));
        EXPECT_EQ(item->GetElementName(), "sram");
    }
    auto down = Watch("sram[3:0]");
    // Items follow the order of the subscript, so item 0 of [3:0] is index 3, at byte offset 3 * 4
    // = 12.
    auto first = down->CreateItemInterface(0);
    EXPECT_EQ(first->GetScopeText(), "Array element 3");
    bool invalid = false;
    ASSERT_TRUE(first->SetValueText("0x12345678", invalid));
    uint32_t word = 0;
    ASSERT_TRUE(Connection(*chip)->ReadMem32(0x10000000 + 12, &word, 1));
    EXPECT_EQ(word, 0x12345678u);

    // A field: 0x1ff does not fit in bits 7 to 0; 0x5a changes only them.
    auto field = Watch("sram[3]<7:0>");
    // The read supplies the other 24 bits for the later write: 0x12345678 with its low byte
    // replaced by 0x5a becomes 0x1234565A.
    EXPECT_TRUE(field->Refresh());
    EXPECT_EQ(Text(*field), "0x78 ");
    EXPECT_FALSE(field->SetValueText("0x1ff", invalid));
    // The flag separates text that was refused from a write that failed, and the user gets exactly
    // one warning.
    EXPECT_TRUE(invalid);
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0], "Value exceeds the amount that can be stored.");
    ASSERT_TRUE(field->SetValueText("0x5a", invalid));
    ASSERT_TRUE(Connection(*chip)->ReadMem32(0x10000000 + 12, &word, 1));
    EXPECT_EQ(word, 0x1234565Au);

    // SDRAM words are 64 bits, 8 bytes apart.
    auto quad = Watch("sdram[3]");
    // Entered text has the high word first, while the board's buffer has the low word first, so
    // words[0] is 2 and words[1] is 1.
    ASSERT_TRUE(quad->SetValueText("0x1 0x00000002", invalid));
    uint32_t words[2] = {};
    ASSERT_TRUE(Connection(*chip)->ReadMem64(0xC0000000 + 24, words, 1));
    EXPECT_EQ(words[0], 2u);
    EXPECT_EQ(words[1], 1u);
    EXPECT_TRUE(quad->Refresh());
    EXPECT_EQ(Text(*quad), "0x00000001 0x00000002 ");

    // Indexes beyond the chip's memory, and the scratchpad's 1024 words.
    EXPECT_EQ(Text(*Watch("sram[2097152]")), "Invalid address");
    EXPECT_TRUE(Watch("scratchpad[1023]")->IsOk());
    EXPECT_EQ(Text(*Watch("scratchpad[0:1024]")), "Invalid address");
    EXPECT_EQ(Watch("scratchpad[0:1023]")->GetItemCount(), 1024);
}

TEST_F(HdwAccessors, FifosMicrostoreTransferRegistersAndOtherNames)
{
    auto rfifo = Watch("rfifo[2]");
    EXPECT_TRUE(rfifo->IsSingleValue());
    EXPECT_FALSE(rfifo->IsEditable());
    EXPECT_TRUE(rfifo->Refresh());
    EXPECT_EQ(Text(*rfifo), "0x00000000 0x00000000 ");
    // The FIFO's 160 entries bound its subscript.
    EXPECT_EQ(Text(*Watch("rfifo[160]")), "ERROR: Invalid array range (array size = 160)");
    auto tfifo = Watch("tfifo[1]");
    // Being write-only hides the value but does not prevent editing, as with the write-only CSR.
    EXPECT_EQ(Text(*tfifo), "<<Value is write-only>>");
    EXPECT_TRUE(tfifo->IsEditable());
    bool invalid = false;
    EXPECT_TRUE(tfifo->SetValueText("0x5", invalid));

    // The microstore of engine 0, and its bound.
    CDataWatch store("ustore[0:1]");
    // Each engine has its own microstore, so the watch needs an engine scope to say which one is
    // meant.
    store.SetEngineScope(f0);
    auto words = Make(*catalog.GetMicroStore(), store);
    EXPECT_EQ(words->GetScopeText(), "MicroEngine 0");
    auto word0 = words->CreateItemInterface(0);
    ASSERT_TRUE(word0->SetValueText("0xe00c0004", invalid));
    uint32_t uword = 0;
    ASSERT_TRUE(Connection(*chip)->GetNumUword(0, 0, 1, &uword));
    EXPECT_EQ(uword, 0xE00C0004u);
    CDataWatch past("ustore[1024]");
    past.SetEngineScope(f0);
    EXPECT_EQ(Text(*Make(*catalog.GetMicroStore(), past)), "ERROR: Invalid array range (array size = 1024)");

    // A transfer register's halves.
    CSramXferReg xfer("$x", 0xE2, true);
    CDataWatch xw("$x");
    xw.SetThreadScope(&f0->GetThread(1));
    // One register number stands for two registers, one read and one written by the program. The
    // accessor is therefore a parent with an empty text, item 0 being the read half and item 1 the
    // write half.
    auto halves = Make(xfer, xw);
    EXPECT_EQ(halves->GetItemCount(), 2);
    EXPECT_EQ(Text(*halves), "");
    EXPECT_FALSE(halves->Refresh());
    EXPECT_FALSE(halves->IsEditable());
    auto read_half = halves->CreateItemInterface(0);
    auto write_half = halves->CreateItemInterface(1);
    EXPECT_EQ(halves->CreateItemInterface(2), nullptr);
    EXPECT_EQ(read_half->GetLabel(), "read");
    EXPECT_EQ(write_half->GetLabel(), "write");
    EXPECT_EQ(write_half->GetElementName(), "$x");
    ASSERT_TRUE(write_half->SetValueText("77", invalid));
    EXPECT_TRUE(read_half->Refresh());
    // The 77 written to the other half must not show up here, which proves that the halves are
    // separate registers.
    EXPECT_EQ(Text(*read_half, kRadixDecimal), "0 ");
    EXPECT_TRUE(write_half->Refresh());
    EXPECT_EQ(Text(*write_half, kRadixDecimal), "77 ");

    // A name that is neither an element nor a console state.
    auto nothing = Watch("no_such_thing");
    EXPECT_EQ(Text(*nothing), "ERROR: Not a hardware element");
    // Text entered for an unknown name is accepted without being marked invalid, although the
    // accessor is not editable.
    EXPECT_TRUE(nothing->SetValueText("anything", invalid));
    EXPECT_FALSE(invalid);
    EXPECT_FALSE(nothing->IsEditable());
    // A console state's name gets the accessor of its element.
    auto pc_state = Watch("f0.reg.sum_1");
    EXPECT_EQ(pc_state->GetScopeText(), "{GPR} Thread1 (0)");
    // The refusals above appear as accessor texts only and must not be reported as errors. The
    // message is evaluated only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(errors.reports.empty()) << errors.reports.front();
}

TEST_F(HdwAccessors, DataTipsReadThroughTheActiveDebugger)
{
    CRegister* sum = Register("sum");
    uint32_t v = 0x2a;
    // Puts the value into context 3's copy of sum on the board. The tip then reads it through the
    // debugger set in ElementServices, without an accessor; the flag selects hexadecimal, so 0x2a
    // shows as 42 when it is false.
    ASSERT_TRUE(Connection(*chip)->PutRelGPR(0, 3, 0, 0, &v, 1));
    std::string tip;
    ASSERT_TRUE(sum->GetDataTipText(f0->GetThread(3), true, tip));
    EXPECT_EQ(tip, "0x0000002a (a, rel)");
    ASSERT_TRUE(sum->GetDataTipText(f0->GetThread(3), false, tip));
    EXPECT_EQ(tip, "42 (a, rel)");
    ASSERT_TRUE(Register("fib")->GetDataTipText(f0->GetThread(3), false, tip));
    EXPECT_EQ(tip, "0 (b, rel)");
    CSdramXferReg xfer("$$d", 0xE9, true);
    v = 5;
    // The register index is the low three bits of 0xE9, 9 & 7 = 1. Only the read half is set, so
    // the tip, which shows both halves, has 5 for "rd" and 0 for "wr".
    ASSERT_TRUE(Connection(*chip)->PutRelSDRAM_RdXfer(0, 3, 1, &v, 1));
    ASSERT_TRUE(xfer.GetDataTipText(f0->GetThread(3), false, tip));
    EXPECT_EQ(tip, "rd: 5, wr: 0 (sdram, rel)");
    // The catalogue's engine CSRs are the simulator's only: no data tip.
    CElement* ctx = nullptr;
    ASSERT_TRUE(catalog.FindElement("ctx_enables", ctx, false));
    EXPECT_FALSE(ctx->GetDataTipText(f0->GetThread(3), true, tip));
    // A chip CSR's tip needs a debugger that reads watch values.
    CElement* sram_csr = nullptr;
    ASSERT_TRUE(catalog.FindElement("sram_csr", sram_csr, false));
    EXPECT_FALSE(sram_csr->GetDataTipText(f0->GetThread(3), true, tip));
}

}  // namespace
