// Engines and threads in the element model: execution counts per
// microstore address, the engine's CSR base, names found through the
// engine's debug information and the catalogue, and the report of a
// breakpoint stop on the listing line of its address.
#include "element_fixture.h"

namespace {

TEST(ThreadElements, ExecutionCountsFollowTheMicrostore)
{
    CChip chip(nullptr);
    CThread& t = chip.GetThread(3, 2);
    EXPECT_EQ(t.GetDefaultName(), "Thread14");
    EXPECT_EQ(chip.GetEngine(3).GetCsrBase(), 0xB0001800u);
    EXPECT_EQ(chip.GetEngine(0).GetCsrBase(), 0xB0000000u);
    t.CountExecution(5);
    t.CountExecution(1023);
    t.CountExecution(1023);
    t.CountExecution(7);
    EXPECT_EQ(t.GetExecCount(5), 1);
    EXPECT_EQ(t.GetExecCount(1023), 2);
    EXPECT_EQ(t.GetHighestExecCount(), 2);
    // Addresses outside the microstore (1024 words) are not counted.
    t.CountExecution(1024);
    t.CountExecution(-1);
    EXPECT_EQ(t.GetExecCount(1024), 0);
    EXPECT_EQ(t.GetExecCount(-1), 0);
    // A chip type with a larger microstore reallocates the counts.
    chip.SetChipType(3);
    EXPECT_EQ(t.GetExecCount(5), 0);
    EXPECT_EQ(t.GetHighestExecCount(), 0);
    t.CountExecution(2000);
    EXPECT_EQ(t.GetExecCount(2000), 1);
    chip.GetEngine(3).ClearExecCounts();
    EXPECT_EQ(t.GetExecCount(2000), 0);
    EXPECT_EQ(t.GetHighestExecCount(), 0);
    // So does an engine's own size.
    CThread& other = chip.GetThread(2, 1);
    other.CountExecution(2047);
    chip.GetEngine(2).SetMicrostoreSize(4096);
    EXPECT_EQ(other.GetExecCount(2047), 0);
    other.CountExecution(4095);
    EXPECT_EQ(other.GetExecCount(4095), 1);
}

class ThreadLookUp : public ElementFixture {};

TEST_F(ThreadLookUp, NamesAreFoundOnlyWithDebugInformation)
{
    OpenThreadsProject({"c1"});
    CChip& chip = *p->Chips()[0];
    CElement* e = nullptr;
    // Engine 1 has no image: not even the catalogue's elements.
    EXPECT_FALSE(chip.GetThread(1, 0).FindElement("sram_csr", e, true));
    EXPECT_EQ(e, nullptr);
    CThread& t = chip.GetThread(0, 1);
    ASSERT_TRUE(t.FindElement("sum", e, false));
    EXPECT_NE(dynamic_cast<CGPReg*>(e), nullptr);
    EXPECT_FALSE(t.FindElement("SUM", e, false));
    ASSERT_TRUE(t.FindElement("sram_csr", e, false));
    EXPECT_NE(dynamic_cast<CChipCSReg*>(e), nullptr);
    EXPECT_FALSE(t.FindElement("sram", e, false));
    EXPECT_TRUE(t.FindElement("sram", e, true));
    CAddressLineMap* map = nullptr;
    EXPECT_TRUE(t.GetLineMap(map));
    EXPECT_FALSE(chip.GetThread(1, 0).GetLineMap(map));
}

TEST_F(ThreadLookUp, ABreakpointStopIsReportedOnItsListingLine)
{
    OpenThreadsProject({"c1"});
    CChip& chip = *p->Chips()[0];
    CMicrostoreDebugData* data = nullptr;
    ASSERT_TRUE(build->GetEngineImageData(chip, 0, data));
    const CSourceLabel* done = nullptr;
    ASSERT_TRUE(data->FindLabel("done#", done));
    const int line = data->GetLineOfAddress(done->address);
    CThread& t = chip.GetThread(0, 2);
    t.SetName("worker");
    ASSERT_TRUE(t.ReportBreakpointHit(static_cast<int>(done->address)));
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0],
              Format("Breakpoint hit at line %d in thread 'worker'\n(Chip 'c1', MicroEngine 0, "
                     "Context 2, PC = %d).",
                     line + 1, static_cast<int>(done->address)));
    CChip unnamed(nullptr);
    EXPECT_EQ(unnamed.GetThread(1, 3).GetBreakpointMessage(9, 40),
              "Breakpoint hit at line 10 in thread 'Thread7'\n(MicroEngine 1, Context 3, PC = 40).");
    // The option off: the stop says nothing.
    ElementServices().announce_breakpoints = false;
    prompt.asked.clear();
    ASSERT_TRUE(t.ReportBreakpointHit(static_cast<int>(done->address)));
    EXPECT_TRUE(prompt.asked.empty());
    // An engine without debug information.
    EXPECT_FALSE(chip.GetThread(4, 0).ReportBreakpointHit(0));
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0], "No debug information exists for the thread.");
}

}  // namespace

namespace {

class DebugMgrCatalog : public SessionFixture {};

TEST_F(DebugMgrCatalog, TheDebugManagerOwnsTheCatalogueAndGivesTheModelItsProjectAndImages)
{
    debug->AttachMainFrame();
    EXPECT_EQ(ElementServices().catalog, &debug->Catalog());
    EXPECT_EQ(debug->Catalog().FbiCsrs().items.size(), 43u);
    OpenThreadsProject();
    EXPECT_EQ(ElementServices().project, p);
    // The active debugger's element operations serve the model.
    EXPECT_EQ(ElementServices().debugger.load(),
              static_cast<CElementOperations*>(debug->GetActiveDebugger()));
    CMicrostoreDebugData* data = nullptr;
    EXPECT_TRUE(p->Chips()[0]->GetEngine(0).GetDebugData(data));
    ASSERT_TRUE(CloseWithoutSaving());
    EXPECT_EQ(ElementServices().project, nullptr);
    // A debugger another owner made current stays while a project opens.
    CElementOperations board;
    ElementServices().debugger = &board;
    OpenThreadsProject({""}, "again");
    EXPECT_EQ(ElementServices().debugger.load(), &board);
    ASSERT_TRUE(CloseWithoutSaving());
    ElementServices().debugger = static_cast<CSimDebugger*>(&debug->LocalDebugger());
    debug.reset();
    EXPECT_EQ(ElementServices().catalog, nullptr);
    EXPECT_FALSE(ElementServices().engine_debug_data);
    EXPECT_EQ(ElementServices().debugger.load(), nullptr);
}

}  // namespace
