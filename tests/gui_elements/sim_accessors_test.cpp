// The simulator accessors on the build tree's simulator library: how a
// watch's subscript meets the state's shape (arrays of 199 and 200
// entries, FIFO views and ranges, bit fields, plain states), a handle that
// went stale, writes, the element kinds' state names and scopes, and a
// stop when a watched register changes while the threads example runs.
#include "gui/debug/elements/catalog.h"
#include "gui/debug/elements/element_services.h"
#include "gui/debug/elements/sim_accessors.h"
#include "gui/debug/session/sim_targets.h"

#include "element_fixture.h"

namespace {

std::string Text(CElementInterface& a, int radix = kRadixHex)
{
    std::string t;
    a.FormatValue(radix, t);
    return t;
}

CAccessDescriptor Range(const std::string& text, std::string& name)
{
    CAccessDescriptor d;
    ParseWatchExpression(text, name, d);
    return d;
}

// A simulator of its own, with memories sized so that their states are
// arrays of 199 and 200 entries.
class SimAccessors : public HostFixture {
protected:
    std::unique_ptr<CLocalDiraInterfaceMgr> mgr;
    RecordingWindow frame, command_line;
    CChip chip{nullptr};

    void SetUp() override
    {
        HostFixture::SetUp();
        CLocalDiraInterface::SetLibraryFolder(KIT_BINARY_DIR "/simcore/");
        Host().main_frame = &frame;
        Host().command_line = &command_line;
        mgr = std::make_unique<CLocalDiraInterfaceMgr>();
        ASSERT_TRUE(mgr->StartSession()) << (errors.reports.empty() ? "" : errors.reports.back());
        for (const char* line : {"chip", "mem_init sdram 1M", "mem_init sram 800", "mem_init flash 796"})
            ASSERT_TRUE(mgr->ExecuteCommand(line, 10000)) << line;
        ASSERT_TRUE(mgr->ExecuteCommand("init", 60000));
        ASSERT_TRUE(mgr->IsSimulationInitialized());
    }

    void TearDown() override
    {
        mgr->EndSession();
        mgr.reset();
        Host().main_frame = nullptr;
        Host().command_line = nullptr;
        HostFixture::TearDown();
    }

    std::unique_ptr<CSimStateInterface> Watch(const std::string& text)
    {
        std::string name;
        const CAccessDescriptor d = Range(text, name);
        return std::make_unique<CSimStateInterface>(d, *mgr, name);
    }
};

TEST_F(SimAccessors, ArraysOfLessThan200EntriesExpandIntoTheirEntries)
{
    auto flash = Watch("flash");
    EXPECT_TRUE(flash->Refresh());
    EXPECT_EQ(flash->GetStatus(), kStatusArrayParent);
    EXPECT_EQ(flash->GetItemCount(), 199);
    EXPECT_FALSE(flash->IsSingleValue());
    EXPECT_EQ(Text(*flash), "Array of 199 32-bit values");
    EXPECT_FALSE(flash->Refresh());
    auto last = flash->CreateItemInterface(198);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(flash->CreateItemInterface(199), nullptr);
    EXPECT_EQ(flash->CreateItemInterface(-1), nullptr);
    EXPECT_TRUE(last->Refresh());
    EXPECT_TRUE(last->IsOk());
    EXPECT_EQ(last->GetLabel(), "flash[198]");
    EXPECT_EQ(last->GetScopeText(), "Array element 198");
    bool invalid = false;
    EXPECT_TRUE(last->SetValueText("0xbeef", invalid));
    // The written words are the ones shown: the next read finds no change.
    EXPECT_FALSE(last->Refresh());
    EXPECT_EQ(Text(*last), "0x0000beef ");
    EXPECT_EQ(Text(*last, kRadixDecimal), "48879 ");
    std::string full;
    last->GetFullName(full);
    EXPECT_EQ(full, "flash[198]");

    auto sram = Watch("sram");
    EXPECT_TRUE(sram->Refresh());
    EXPECT_EQ(sram->GetStatus(), kStatusWholeArray);
    EXPECT_EQ(Text(*sram), "ERROR: State is an array of 200 32-bit values, [0:199].");
    EXPECT_EQ(sram->CreateItemInterface(0), nullptr);
    EXPECT_FALSE(sram->Refresh());

    auto range = Watch("sram[199:198]");
    EXPECT_TRUE(range->Refresh());
    EXPECT_EQ(Text(*range), "Array of 2 32-bit values");
    auto down = range->CreateItemInterface(0);
    EXPECT_EQ(down->GetLabel(), "sram[199]");
    auto beyond = Watch("sram[198:200]");
    EXPECT_TRUE(beyond->Refresh());
    EXPECT_EQ(Text(*beyond), "ERROR: Invalid array range (array size = 200)");
    auto fifo_view = Watch("sram[[3]");
    EXPECT_TRUE(fifo_view->Refresh());
    EXPECT_EQ(Text(*fifo_view), "ERROR: State is not a FIFO");
}

TEST_F(SimAccessors, FifoViewsRangesAndFields)
{
    // The ZE Rav send queue: a FIFO of 8 entries of 32 bits.
    auto entry = Watch("fbi.fbus.sendq[[2]");
    EXPECT_TRUE(entry->Refresh());
    ASSERT_TRUE(entry->IsOk()) << Text(*entry);
    // An entry beyond those in use is shown as never written.
    EXPECT_TRUE(entry->IsUninitialized());
    EXPECT_EQ(Text(*entry), "uninitialized");
    EXPECT_NE(entry->GetHandle(), mgr->Target().get_handle("fbi.fbus.sendq", -1));

    auto beyond = Watch("fbi.fbus.sendq[[8]");
    EXPECT_TRUE(beyond->Refresh());
    EXPECT_EQ(Text(*beyond), "ERROR: Invalid FIFO range (FIFO size = 8)");
    auto range = Watch("fbi.fbus.sendq[[0:3]");
    EXPECT_TRUE(range->Refresh());
    EXPECT_EQ(Text(*range), "FIFO of 4 32-bit values (FIFO view)");
    auto item = range->CreateItemInterface(1);
    EXPECT_TRUE(item->Refresh());
    EXPECT_TRUE(item->IsOk());
    EXPECT_EQ(item->GetScopeText(), "FIFO element 1");
    EXPECT_EQ(item->GetLabel(), "fbi.fbus.sendq[[1]");
    auto whole = Watch("fbi.fbus.sendq");
    EXPECT_TRUE(whole->Refresh());
    EXPECT_EQ(Text(*whole), "FIFO of 8 32-bit values (FIFO view)");
    auto array_view = Watch("fbi.fbus.sendq[0:1]");
    EXPECT_TRUE(array_view->Refresh());
    EXPECT_EQ(Text(*array_view), "FIFO of 2 32-bit values (Array view)");

    auto scalar_index = Watch("fbi.rec_ready_bits_lo[2]");
    EXPECT_TRUE(scalar_index->Refresh());
    EXPECT_EQ(Text(*scalar_index), "ERROR: State is not an array.");
    auto scalar_fifo = Watch("fbi.rec_ready_bits_lo[[0]");
    EXPECT_TRUE(scalar_fifo->Refresh());
    EXPECT_EQ(Text(*scalar_fifo), "ERROR: State is not a FIFO");
    auto wide = Watch("fbi.rec_ready_bits_lo<40:8>");
    EXPECT_TRUE(wide->Refresh());
    EXPECT_EQ(Text(*wide), "ERROR: Invalid bit range (data width = 32).");
    auto unknown = Watch("no.such.state");
    EXPECT_TRUE(unknown->Refresh());
    EXPECT_EQ(Text(*unknown), "ERROR: Invalid state name.");

    // A field is written into the state without the bits around it.
    auto word = Watch("sram[5]");
    EXPECT_TRUE(word->Refresh());
    bool invalid = false;
    ASSERT_TRUE(word->SetValueText("0x12345678", invalid));
    auto field = Watch("sram[5]<15:8>");
    EXPECT_TRUE(field->Refresh());
    EXPECT_EQ(Text(*field), "0x56 ");
    ASSERT_TRUE(field->SetValueText("0xab", invalid));
    EXPECT_FALSE(field->SetValueText("0x1ff", invalid));
    EXPECT_TRUE(invalid);
    EXPECT_TRUE(word->Refresh());
    EXPECT_EQ(Text(*word), "0x1234ab78 ");
    EXPECT_FALSE(word->Refresh());
}

TEST_F(SimAccessors, AStaleHandleIsReplacedByANewOneForTheSameEntry)
{
    auto entry = Watch("sram[3]");
    EXPECT_TRUE(entry->Refresh());
    bool invalid = false;
    ASSERT_TRUE(entry->SetValueText("4660", invalid));
    EXPECT_FALSE(entry->Refresh());
    auto whole = Watch("fbi.rec_ready_bits_lo");
    EXPECT_TRUE(whole->Refresh());
    const int old_entry = entry->GetHandle();
    const int old_whole = whole->GetHandle();

    // A simulator that rebuilds its states drops every handle it gave out.
    CDiraInterface& t = mgr->Target();
    t.delete_handle(old_entry);
    t.delete_handle(old_whole);
    uint32_t words[64] = {};
    ASSERT_EQ(mgr->GetStateValue(old_entry, words), 0);

    EXPECT_FALSE(entry->Refresh());
    EXPECT_TRUE(entry->IsOk());
    EXPECT_NE(entry->GetHandle(), old_entry);
    EXPECT_EQ(Text(*entry, kRadixDecimal), "4660 ");
    // Entry 3 again, not the whole memory.
    EXPECT_EQ(mgr->Target().get_state_value(entry->GetHandle(), words), 1);
    EXPECT_EQ(words[0], 4660u);
    EXPECT_FALSE(whole->Refresh());
    EXPECT_TRUE(whole->IsOk());
    EXPECT_NE(whole->GetHandle(), old_whole);

    // The simulator's reset keeps its states: the handles stay good.
    ASSERT_TRUE(mgr->ExecuteCommand("sim_reset", 20000));
    const int kept = entry->GetHandle();
    entry->Refresh();
    EXPECT_TRUE(entry->IsOk());
    EXPECT_EQ(entry->GetHandle(), kept);
}

TEST_F(SimAccessors, NothingIsReadBeforeTheSimulationIsInitialised)
{
    CLocalDiraInterfaceMgr idle;
    CSimStateInterface a(CAccessDescriptor{}, idle, "sram");
    EXPECT_FALSE(a.Refresh());
    EXPECT_EQ(Text(a), "undefined (model isn't initialized yet)");
    EXPECT_FALSE(a.IsEditable());
}

// The element kinds on the threads example, built and debugged.
class SimElements : public ElementFixture {
protected:
    // The image's register of that name on microengine 0 of the first chip.
    CRegister* ImageRegister(const char* name)
    {
        CMicrostoreDebugData* data = nullptr;
        CRegister* reg = nullptr;
        EXPECT_TRUE(build->GetEngineImageData(*p->Chips()[0], 0, data));
        if (data) {
            EXPECT_TRUE(data->Registers().FindRegister(name, reg));
        }
        return reg;
    }

    std::unique_ptr<CElementInterface> Make(CElement& element, CDataWatch& watch)
    {
        std::unique_ptr<CElementInterface> out;
        EXPECT_TRUE(element.CreateSimInterface(watch, debug->GetActiveSimDebugger()->Manager(), out));
        return out;
    }
};

TEST_F(SimElements, StateNamesScopesAndValuesOfTheElementKinds)
{
    OpenThreadsProject({"c1"});
    ElementServices().project = p;
    ASSERT_TRUE(debug->StartDebugging());
    CChip& chip = *p->Chips()[0];
    CMicroEngine& f0 = chip.GetEngine(0);

    // A thread-relative register of the image, for context 2.
    CRegister* sum = ImageRegister("sum");
    ASSERT_NE(sum, nullptr);
    CDataWatch reg_watch("sum");
    reg_watch.SetThreadScope(&f0.GetThread(2));
    auto reg = Make(*sum, reg_watch);
    auto* sim_reg = dynamic_cast<CSimElementInterface*>(reg.get());
    EXPECT_EQ(sim_reg->GetStateName(), "c1.f0.reg.sum_2");
    EXPECT_EQ(reg->GetScopeText(), "{GPR} Thread2 (0) [c1]");
    EXPECT_TRUE(reg->Refresh());
    EXPECT_TRUE(reg->IsOk()) << Text(*reg);
    EXPECT_EQ(reg->CreateItemInterface(0), nullptr);
    // A register watched with a subscript is refused without the simulator.
    CDataWatch indexed("sum[2]");
    indexed.SetThreadScope(&f0.GetThread(0));
    auto refused = Make(*sum, indexed);
    EXPECT_EQ(Text(*refused), "ERROR: State is not an array.");
    EXPECT_FALSE(refused->Refresh());

    // An engine CSR and a chip CSR of the catalogue.
    CElement* e = nullptr;
    ASSERT_TRUE(catalog.FindElement("ctx_enables", e, false));
    CDataWatch csr_watch("ctx_enables");
    csr_watch.SetEngineScope(&f0);
    auto csr = Make(*e, csr_watch);
    EXPECT_EQ(dynamic_cast<CSimElementInterface*>(csr.get())->GetStateName(), "c1.f0.ctl.ctx_enables_csr");
    EXPECT_EQ(csr->GetScopeText(), "{CSR} MicroEngine 0 [c1]");
    EXPECT_TRUE(csr->Refresh());
    EXPECT_TRUE(csr->IsOk()) << Text(*csr);
    ASSERT_TRUE(catalog.FindElement("rcv_rdy_lo", e, false));
    CDataWatch chip_watch("rcv_rdy_lo");
    auto chip_csr = Make(*e, chip_watch);  // the project's only chip
    EXPECT_EQ(dynamic_cast<CSimElementInterface*>(chip_csr.get())->GetStateName(),
              "c1.fbi.rec_ready_bits_lo");
    EXPECT_EQ(chip_csr->GetScopeText(), "{CSR}[c1]");
    // A FIFO element with its own subscript: the receive FIFO's element 1.
    ASSERT_TRUE(catalog.FindElement("rfifo_e1", e, false));
    CDataWatch fifo_watch("rfifo_e1");
    auto fifo = Make(*e, fifo_watch);
    EXPECT_EQ(fifo->GetScopeText(), "{FIFO}[c1]");
    EXPECT_TRUE(fifo->Refresh());
    EXPECT_EQ(Text(*fifo), "Array of 8 64-bit values");
    EXPECT_EQ(fifo->CreateItemInterface(0)->GetLabel(), "rfifo_e1[15]");

    // The microstore holds the image's words; memories are the chip's.
    CDataWatch store_watch("ustore[0:1]");
    store_watch.SetEngineScope(&f0);
    auto store = Make(*catalog.GetMicroStore(), store_watch);
    EXPECT_EQ(store->GetScopeText(), "MicroEngine 0 [c1]");
    EXPECT_TRUE(store->Refresh());
    EXPECT_EQ(Text(*store), "Array of 2 32-bit values") << Text(*store);
    auto word0 = store->CreateItemInterface(0);
    EXPECT_TRUE(word0->Refresh());
    EXPECT_EQ(Text(*word0), "0xda200000 ");
    CDataWatch mem_watch("scratchpad[4]");
    auto mem = Make(*catalog.GetScratchPad(), mem_watch);
    EXPECT_EQ(dynamic_cast<CSimElementInterface*>(mem.get())->GetStateName(), "c1.fbi.scratch_pad");
    EXPECT_EQ(mem->GetScopeText(), "[c1]");
    EXPECT_TRUE(mem->Refresh());
    EXPECT_TRUE(mem->IsOk()) << Text(*mem);

    // A pin the alias file gave another qualifier cannot be watched.
    CPin bus_pin("bus_pin");
    bus_pin.SetStateSpec("fb.pin", kAccessRW, kQualFbus);
    CDataWatch pin_watch("bus_pin");
    std::unique_ptr<CElementInterface> none;
    EXPECT_FALSE(bus_pin.CreateSimInterface(pin_watch, debug->GetActiveSimDebugger()->Manager(), none));
}

// The simulation debugger as the element model's current debugger: data
// tips read the states the elements stand for, and a watch by name gets
// the catalogue element's accessor or the simulator state's.
TEST_F(SimElements, TheSimulationDebuggerReadsDataTipsAndMakesAWatchsAccessor)
{
    OpenThreadsProject();
    ElementServices().project = p;
    CSimDebugger& d = *debug->GetActiveSimDebugger();
    EXPECT_EQ(CurrentElementOperations(), static_cast<CElementOperations*>(&d));
    CChip& chip = *p->Chips()[0];
    CMicroEngine& f0 = chip.GetEngine(0);
    CRegister* sum = ImageRegister("sum");
    ASSERT_NE(sum, nullptr);
    std::string tip;
    // No microcode in the simulator yet: no tip.
    EXPECT_FALSE(sum->GetDataTipText(f0.GetThread(0), false, tip));

    ASSERT_TRUE(debug->StartDebugging());
    ASSERT_TRUE(debug->SetBreakpointAtLabel(f0, "done#"));
    d.Go();
    ASSERT_TRUE(d.Manager().WaitUntilIdle(60000));
    uint32_t words[2] = {};
    ASSERT_TRUE(d.Manager().ReadStateByName("f0.reg.sum_0", words));
    const uint32_t sum_0 = words[0];
    ASSERT_NE(sum_0, 0u);
    ASSERT_TRUE(sum->GetDataTipText(f0.GetThread(0), true, tip));
    EXPECT_EQ(tip, Format("0x%.8x (%s, rel)", sum_0, static_cast<CGPReg*>(sum)->IsBankA() ? "a" : "b"));
    // A chip CSR's kind is asked of the simulator once and kept.
    CElement* e = nullptr;
    ASSERT_TRUE(catalog.FindElement("rdybus_template_ctl", e, false));
    auto& template_ctl = static_cast<CChipCSReg&>(*e);
    ASSERT_TRUE(template_ctl.GetDataTipText(f0.GetThread(0), true, tip));
    EXPECT_EQ(template_ctl.GetSimKind(), kCsrSingle);
    ASSERT_TRUE(d.Manager().ReadStateByName("fbi.fbus.rdybus_template_ctl", words));
    EXPECT_EQ(tip, Format("0x%.8x", words[0]));

    // A watch by name: a catalogue element, or else a simulator state.
    std::unique_ptr<CElementInterface> out;
    CDataWatch csr_watch("rdybus_template_ctl");
    ASSERT_TRUE(d.GetElementInterface(csr_watch, out));
    EXPECT_EQ(dynamic_cast<CSimElementInterface*>(out.get())->GetStateName(), "fbi.fbus.rdybus_template_ctl");
    EXPECT_TRUE(out->Refresh());
    EXPECT_TRUE(out->IsOk()) << Text(*out);
    CDataWatch state_watch("f0.reg.sum_0");
    ASSERT_TRUE(d.GetElementInterface(state_watch, out));
    ASSERT_NE(dynamic_cast<CSimStateInterface*>(out.get()), nullptr);
    EXPECT_TRUE(out->Refresh());
    EXPECT_EQ(Text(*out, kRadixDecimal), std::to_string(sum_0) + " ");
    // The element's own subscript takes the watch's place; another one is
    // refused.
    CDataWatch fifo_watch("rfifo_e1");
    ASSERT_TRUE(d.GetElementInterface(fifo_watch, out));
    EXPECT_TRUE(fifo_watch.GetRange().array_range);
    CDataWatch clashing("rfifo_e1[0:1]");
    errors.reports.clear();
    EXPECT_FALSE(d.GetElementInterface(clashing, out));
    ASSERT_EQ(errors.reports.size(), 1u);
    EXPECT_EQ(errors.reports[0],
              "You cannot specify a array range because the data watch has a built-in array range.");
}

TEST_F(SimElements, ARegisterWatchedForAChangeStopsTheRunWhenItChanges)
{
    OpenThreadsProject();
    ElementServices().project = p;
    ASSERT_TRUE(debug->StartDebugging());
    CSimDebugger& d = *debug->GetActiveSimDebugger();
    CMicroEngine& f0 = p->Chips()[0]->GetEngine(0);
    CRegister* sum = ImageRegister("sum");
    ASSERT_NE(sum, nullptr);
    CDataWatch watch("sum");
    watch.SetThreadScope(&f0.GetThread(0));
    auto reg = Make(*sum, watch);
    reg->Refresh();
    ASSERT_TRUE(reg->IsOk()) << Text(*reg);
    EXPECT_TRUE(reg->CanSetBreakOnChange());
    std::string before;
    reg->FormatValue(kRadixDecimal, before);
    reg->SetBreakOnChange(true);

    prompt.asked.clear();
    d.Go();
    ASSERT_TRUE(d.Manager().WaitUntilIdle(60000));
    d.Manager().ShowPendingNotices();
    ASSERT_EQ(prompt.asked.size(), 1u);
    // Context 0's first step adds 4 to the sum.
    EXPECT_EQ(prompt.asked[0], "MicroEngine instruction execution halted.\n\n'sum' has changed value:\n\n"
                               "        Previous value: " +
                                   before + "\n              New value: 4 ");
    // The run stopped there, long before the threads are done.
    EXPECT_TRUE(FrameMessages(kMsgBreakpointHit).empty());
    uint32_t words[2] = {};
    ASSERT_TRUE(d.Manager().ReadStateByName("f0.reg.sum_0", words));
    EXPECT_EQ(words[0], 4u);
    // The views' next refresh sees the change too.
    EXPECT_TRUE(reg->Refresh());

    // Disarmed, a run goes on without a word.
    reg->SetBreakOnChange(false);
    prompt.asked.clear();
    ASSERT_TRUE(debug->ExecuteCommand("go 300", 60000, false));
    d.Manager().ShowPendingNotices();
    EXPECT_TRUE(prompt.asked.empty());
    EXPECT_TRUE(reg->Refresh());
}

}  // namespace
