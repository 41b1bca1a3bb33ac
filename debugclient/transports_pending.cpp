/*
 * Stubs for a transport that cannot be opened: open fails, close does nothing, no target results.
 */
#include "debugclient/debug_target.h"
namespace dbglink {
int32_t wtx_open(DebugConnection*, const char*) { return UDBG_ERR_CONNECTION; }
void wtx_close(DebugConnection*) {}
std::unique_ptr<DebugTarget> make_wtx_target(DebugConnection*, const udbg_free_ustore*) { return nullptr; }
}
