// libdbglink.so as a host loads it: the 58 entry points found by name, and
// nothing else exported.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

// Both tests work from this table: each name is looked up in the loaded library, and the set built
// from it must equal what nm lists. A name here that the library lacks fails both; an export
// missing here fails only ExportsNothingElse. The order is free.
const char* const exports[] = {"Open_EtherNet_Connection",
                               "Open_Serial_Connection",
                               "Open_PCI_Connection",
                               "Open_Rtos_Connection",
                               "Close_EtherNet_Connection",
                               "Close_Serial_Connection",
                               "Close_PCI_Connection",
                               "Close_Rtos_Connection",
                               "RS_uDbg_InitLib",
                               "RS_uDbg_DeleLib",
                               "RS_uDbg_ResetUeng",
                               "RS_uDbg_StartUeng",
                               "RS_uDbg_PauseUeng",
                               "RS_uDbg_ResumeUeng",
                               "RS_uDbg_IsUengActive",
                               "RS_uDbg_GetActiveUengs",
                               "RS_uDbg_GetUthreadPC",
                               "RS_uDbg_SetUthreadsPC",
                               "RS_uDbg_SetUengPCs",
                               "RS_uDbg_GetUengPCs",
                               "RS_uDbg_GetUword",
                               "RS_uDbg_SetUword",
                               "RS_uDbg_GetNumUword",
                               "RS_uDbg_SetNumUword",
                               "RS_uDbg_WriteMem32",
                               "RS_uDbg_ReadMem32",
                               "RS_uDbg_WriteMem64",
                               "RS_uDbg_ReadMem64",
                               "RS_uDbg_SetBreakpoint",
                               "RS_uDbg_ShowBreakpoints",
                               "RS_uDbg_ClearAllBreakpoints",
                               "RS_uDbg_ClearBreakpoint",
                               "RS_uDbg_GetCSR",
                               "RS_uDbg_SetCSR",
                               "RS_uDbg_PutRelGPR",
                               "RS_uDbg_GetRelGPR",
                               "RS_uDbg_PutRelSRAM_WrXfer",
                               "RS_uDbg_PutRelSDRAM_WrXfer",
                               "RS_uDbg_PutRelSRAM_RdXfer",
                               "RS_uDbg_PutRelSDRAM_RdXfer",
                               "RS_uDbg_GetRelSRAM_WrXfer",
                               "RS_uDbg_GetRelSDRAM_WrXfer",
                               "RS_uDbg_GetRelSRAM_RdXfer",
                               "RS_uDbg_GetRelSDRAM_RdXfer",
                               "RS_uDbg_GetUengStatus",
                               "RS_uDbg_HopUeng",
                               "RS_CNTL_InitUof",
                               "RS_CNTL_Reset",
                               "RS_CNTL_Pause",
                               "RS_CNTL_Resume",
                               "RS_CNTL_Start",
                               "RS_CNTL_Hop",
                               "RS_uDbg_ClrResetUeng",
                               "RS_uDbg_DefineFreeUstore",
                               "RS_uDbg_UpdateFreeUstore",
                               "RS_uDbg_WriteFIFO_Tx",
                               "RS_uDbg_ReadFIFO_Rx",
                               "RS_uDbg_GetSysMemSize"};

// The path contains a slash, so dlopen opens exactly this file and does not search the system's
// library directories.
const std::string library = std::string(KIT_BINARY_DIR) + "/debugclient/libdbglink.so";

TEST(DbglinkLibrary, EveryEntryPointByName)
{
    // RTLD_NOW resolves the library's undefined functions at load, so a missing dependency shows
    // here and not at a later call. RTLD_LOCAL keeps its symbols out of the global scope, so they
    // are reached through dl.
    void* dl = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    // It must end the test: glibc takes a null handle in dlsym as the default search scope, so the
    // lookups below would search the wrong place.
    ASSERT_NE(dl, nullptr) << dlerror();
    // The loop cannot notice a line dropped from the table, so the count is held separately and
    // changes with it.
    EXPECT_EQ(sizeof exports / sizeof exports[0], 58u);
    for (const char* name : exports)
        EXPECT_NE(dlsym(dl, name), nullptr) << name;
    // A handle that is not the open connection is refused through the library too.
    auto get_uword =
        reinterpret_cast<int32_t (*)(void*, uint32_t, uint32_t, uint32_t*)>(dlsym(dl, "RS_uDbg_GetUword"));
    uint32_t w = 0;
    // dlsym returns an untyped pointer, so the compiler cannot check the signature in the cast
    // above; it has to be kept equal to the library's by hand.
    EXPECT_EQ(get_uword(nullptr, 0, 0, &w), 0x8101);
    // get_uword points into the library, so the close comes after its last call.
    dlclose(dl);
}

TEST(DbglinkLibrary, ExportsNothingElse)
{
    // -D reads the dynamic symbol table and --defined-only leaves out the imports. popen succeeds
    // even if the shell cannot find nm; the set then stays without the names and the comparison at
    // the end fails.
    FILE* p = popen(("nm -D --defined-only " + library + " 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::set<std::string> found;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        char addr[64], type[8], name[400];
        // A line such as "0000000000001139 T RS_CNTL_Hop" gives address, type and name. Each width
        // is one below its array's size, for the closing null. Only global code (T), data (D) and
        // zero-filled data (B) count; weak symbols, for example, are passed over.
        if (std::sscanf(line, "%63s %7s %399s", addr, type, name) == 3 &&
            (type[0] == 'T' || type[0] == 'D' || type[0] == 'B'))
            found.insert(name);
    }
    pclose(p);
    // Equality of sets checks both directions at once, and a mismatch prints both.
    EXPECT_EQ(found, std::set<std::string>(std::begin(exports), std::end(exports)));
}

}  // namespace
