// The debug client through the TSRV library, against the stand-in
// libtsrvapi.so (loaded by the client with dlopen, looked into by the test
// through the same library).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "debugclient/dbglink.h"
#include "export_checks.h"

namespace {

const std::string library = std::string(KIT_BINARY_DIR) + "/debugclient/tsrvstub/libtsrvapi.so";

class Tsrv : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Overwrites any earlier value, since one test points the variable at a path that does not
        // exist.
        setenv("TSRVAPI_LIBRARY", library.c_str(), 1);
        dl_ = dlopen(library.c_str(), RTLD_NOW);
        ASSERT_NE(dl_, nullptr) << dlerror();
        reset_ = reinterpret_cast<void (*)()>(dlsym(dl_, "tsrvStandin_Reset"));
        drop_ = reinterpret_cast<void (*)(const char*)>(dlsym(dl_, "tsrvStandin_DropSymbol"));
        fail_ = reinterpret_cast<void (*)(int, int)>(dlsym(dl_, "tsrvStandin_FailMemory"));
        stat_ = reinterpret_cast<int (*)(const char*)>(dlsym(dl_, "tsrvStandin_Stat"));
        raise_ = reinterpret_cast<void (*)(const char*)>(dlsym(dl_, "tsrvStandin_RaiseEvent"));
        // All five functions must be found before the first is called.
        ASSERT_TRUE(reset_ && drop_ && fail_ && stat_ && raise_);
        reset_();
    }
    void TearDown() override
    {
        if (h_)
            Close_Rtos_Connection(h_);
        dlclose(dl_);
    }
    // Keeps the handle in h_, so TearDown closes it even when an assertion fails later.
    void init()
    {
        ASSERT_EQ(Open_Rtos_Connection("board0@host", &h_), 0);
        ASSERT_EQ(RS_uDbg_InitLib(h_, nullptr), 0);
    }

    void* dl_ = nullptr;
    void (*reset_)() = nullptr;
    void (*drop_)(const char*) = nullptr;
    void (*fail_)(int, int) = nullptr;
    int (*stat_)(const char*) = nullptr;
    void (*raise_)(const char*) = nullptr;
    udbg_handle_t h_ = nullptr;
};

TEST_F(Tsrv, EveryExport)
{
    init();
    testutil::check_every_export(h_);
}

TEST_F(Tsrv, MissingAgentFunctionFailsTheOpening)
{
    drop_("uDbg_GetSysMemSize");
    // Starts as a non-null value, so the check below proves that a failed opening clears the
    // handle.
    udbg_handle_t h = reinterpret_cast<udbg_handle_t>(1);
    EXPECT_EQ(Open_Rtos_Connection("board0", &h), UDBG_ERR_CONNECTION);
    EXPECT_EQ(h, nullptr);
    reset_();
    init();  // detached and terminated: a new opening works
}

TEST_F(Tsrv, MissingLibraryOrTarget)
{
    udbg_handle_t h = nullptr;
    setenv("TSRVAPI_LIBRARY", "/nonexistent/libtsrvapi.so", 1);
    EXPECT_EQ(Open_Rtos_Connection("board0", &h), UDBG_ERR_CONNECTION);
    setenv("TSRVAPI_LIBRARY", library.c_str(), 1);
    // The library loads again here, so this failure comes from the empty target name.
    EXPECT_EQ(Open_Rtos_Connection("", &h), UDBG_ERR_CONNECTION);  // attach refused
    EXPECT_EQ(h, nullptr);
}

TEST_F(Tsrv, ScratchBlockOrTemporaryBlock)
{
    init();
    // Taken after init(), which already allocated the scratch block; from here on, a rise means a
    // temporary block.
    const int allocs = stat_("allocs");
    std::vector<uint32_t> w(65);
    ASSERT_EQ(RS_uDbg_ReadMem32(h_, 0x10000000, w.data(), 64), 0);
    EXPECT_EQ(stat_("allocs"), allocs);
    // 64 words are 256 bytes and fit the scratch block; 65 words are 260 and need a block of their
    // own, freed after the call.
    ASSERT_EQ(RS_uDbg_ReadMem32(h_, 0x10000000, w.data(), 65), 0);
    EXPECT_EQ(stat_("allocs"), allocs + 1);
    EXPECT_EQ(stat_("last_alloc"), 260);
    EXPECT_EQ(stat_("frees"), 1);

    std::vector<uint8_t> image(257, 0);
    EXPECT_EQ(RS_CNTL_InitUof(h_, image.data(), 256), 0x8201);
    EXPECT_EQ(stat_("allocs"), allocs + 1);
    // The same limit in bytes: 256 fit, 257 do not. The result is the same either way, so only the
    // counters show which block was used.
    EXPECT_EQ(RS_CNTL_InitUof(h_, image.data(), 257), 0x8201);
    EXPECT_EQ(stat_("allocs"), allocs + 2);
    EXPECT_EQ(stat_("last_alloc"), 257);
    EXPECT_EQ(stat_("live"), 1);  // only the scratch block stays
}

TEST_F(Tsrv, BreakpointEvents)
{
    init();
    udbg_breakpoint bp{};
    bp.callback = testutil::record_hit;
    // Ids count up from 0, so the fourth breakpoint gets 3, the id raised below.
    for (uint16_t a = 0; a < 4; ++a) {
        bp.uEng = 1, bp.uAddr = static_cast<uint16_t>(100 + a);
        ASSERT_EQ(RS_uDbg_SetBreakpoint(h_, &bp), 0);
    }
    ASSERT_EQ(bp.id, 3);
    // The counter is shared with other tests, so it starts from 0 here.
    testutil::g_hits = 0;
    raise_("QNV7700_BREAKPOINT 3 1 2 4660");  // no colon: ignored
    raise_("QNV7700_BREAKPOINT:3;1;2;4660;");
    ASSERT_TRUE(testutil::wait_for_hits(1));
    EXPECT_EQ(testutil::g_hit[0].load(), 3u);
    EXPECT_EQ(testutil::g_hit[1].load(), 1u);
    EXPECT_EQ(testutil::g_hit[2].load(), 2u);
    EXPECT_EQ(testutil::g_hit[3].load(), 4660u);
    raise_("QNV7700_BREAKPOINT:70;1;2;5;");  // an id beyond the table
    raise_("QNV7700_BREAKPOINT:9;1;2;5;");   // an id without an entry
    // A call-back that must not come can only be waited for; the count then has to be still 1.
    usleep(200000);
    EXPECT_EQ(testutil::g_hits.load(), 1);
    // After DeleLib no call-back comes.
    ASSERT_EQ(RS_uDbg_DeleLib(h_), 0);
    // The same text that was delivered above, so only DeleLib can explain the silence.
    raise_("QNV7700_BREAKPOINT:3;1;2;4660;");
    usleep(200000);
    EXPECT_EQ(testutil::g_hits.load(), 1);
}

TEST_F(Tsrv, TargetMemoryFailures)
{
    init();
    const uint32_t words[3] = {1, 2, 3};
    // The first argument makes writes to target memory fail, the second makes reads fail.
    fail_(1, 0);
    EXPECT_EQ(RS_uDbg_SetNumUword(h_, 1, 0, 3, words), UDBG_ERR_TARGET_MEMORY);
    // A failed image write is reported, not taken for a load.
    std::vector<uint8_t> image(300, 0);
    EXPECT_EQ(RS_CNTL_InitUof(h_, image.data(), 300), UDBG_ERR_TARGET_MEMORY);
    fail_(0, 1);
    uint32_t w = 0x77;
    EXPECT_EQ(RS_uDbg_GetUword(h_, 0, 0, &w), UDBG_ERR_TARGET_MEMORY);
    // A failed read leaves the caller's word alone, whereas the status below is cleared even
    // though its read failed.
    EXPECT_EQ(w, 0x77u);
    udbg_ueng_status st{9, 9, 9, 9, 9};
    EXPECT_EQ(RS_uDbg_GetUengStatus(h_, 0, &st), UDBG_ERR_TARGET_MEMORY);
    EXPECT_EQ(st.state, 0);
    EXPECT_EQ(st.pc, 0);
    fail_(0, 0);
    // Define and update report success whatever the agent says.
    EXPECT_EQ(RS_uDbg_DefineFreeUstore(h_, 1, 3000, 100), 0);
    EXPECT_EQ(RS_uDbg_UpdateFreeUstore(h_, 1), 0);
}

TEST_F(Tsrv, FreeStoreTableThatCannotBeWritten)
{
    // Opened without init(), which would pass no table to InitLib.
    ASSERT_EQ(Open_Rtos_Connection("board0", &h_), 0);
    udbg_free_ustore t{};
    fail_(1, 0);
    // The failure does not use up the handle: the same one is initialised successfully below.
    EXPECT_EQ(RS_uDbg_InitLib(h_, &t), UDBG_ERR_INIT);
    fail_(0, 0);
    // The same values for all six columns: 1924 and 124 reach up to 2048, and the address 1930
    // used below lies inside.
    for (int e = 0; e < 6; ++e)
        t.row[2][e] = 1924, t.row[3][e] = 124;
    ASSERT_EQ(RS_uDbg_InitLib(h_, &t), 0);
    // The whole table reached the agent: the free region is defined.
    ASSERT_EQ(RS_uDbg_SetUword(h_, 1, 1930, 5), 0);
    ASSERT_EQ(RS_uDbg_UpdateFreeUstore(h_, 1), 0);
    uint32_t w = 0;
    ASSERT_EQ(RS_uDbg_GetUword(h_, 0, 1930, &w), 0);
    // The 5 written before the update is gone, which shows that the update refilled the free
    // region.
    EXPECT_EQ(w, 0xE00C0004u);
}

}  // namespace
