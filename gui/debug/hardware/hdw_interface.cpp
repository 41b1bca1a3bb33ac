/*
 * Binds the board debug library at run time and turns its C entries into calls on one open
 * connection. A transport's Connect loads the library and binds its entries into api_, then Open
 * obtains handle_; the wrappers do nothing without that handle. A non-zero status normally passes
 * through Done to ReportError, which picks the text and, for time-outs and remote-service codes,
 * drops the connection, so handle_ can be null after a failed call. Texts end in Report, which
 * shows them at once or, on a thread other than the GUI's, queues them until ShowPendingReports
 * runs.
 */
#include "gui/debug/hardware/hdw_interface.h"

#include "gui/debug/hardware/hdw_strings.h"
#include "gui/shell/core/error.h"
#include "gui/shell/core/strings.h"
#include "platform/paths.h"

#include <dlfcn.h>

#include <mutex>
#include <thread>
#include <vector>

namespace {

// Guards library_folder, which is shared by the connections of the process.
std::mutex folder_mutex;
std::string library_folder;  // empty: the program's folder

// Guards the queue and both GUI thread variables below, so that Report decides and queues in one
// step.
std::mutex report_mutex;
std::vector<std::string> pending_reports;
std::thread::id gui_thread;
// Needed because a default thread id equals no running thread: without the flag, reports made
// before the first ShowPendingReports would be queued even on the GUI thread.
bool gui_thread_known = false;

}  // namespace

// The library's entries in the order they are bound; a name that is
// missing stops the binding there, also when no wrapper calls it.
#define DBGLINK_ENTRIES(X)                                                                                   \
    X(Open_Rtos_Connection)                                                                                  \
    X(Close_Rtos_Connection) X(Open_EtherNet_Connection) X(Close_EtherNet_Connection) X(                     \
        Open_Serial_Connection) X(Close_Serial_Connection) X(Open_PCI_Connection) X(Close_PCI_Connection)    \
        X(RS_uDbg_InitLib) X(RS_uDbg_DeleLib) X(RS_uDbg_DefineFreeUstore) X(RS_uDbg_UpdateFreeUstore) X(     \
            RS_uDbg_ResetUeng) X(RS_uDbg_ClrResetUeng) X(RS_uDbg_StartUeng) X(RS_uDbg_PauseUeng)             \
            X(RS_uDbg_ResumeUeng) X(RS_uDbg_IsUengActive) X(RS_uDbg_GetActiveUengs) X(RS_uDbg_SetUthreadsPC) \
                X(RS_uDbg_GetUthreadPC) X(RS_uDbg_SetUengPCs) X(RS_uDbg_GetUengPCs) X(RS_uDbg_SetUword)      \
                    X(RS_uDbg_GetUword) X(RS_uDbg_SetNumUword) X(RS_uDbg_GetNumUword) X(RS_uDbg_WriteMem32)  \
                        X(RS_uDbg_ReadMem32) X(RS_uDbg_WriteMem64) X(RS_uDbg_ReadMem64)                      \
                            X(RS_uDbg_SetBreakpoint) X(RS_uDbg_ShowBreakpoints) X(RS_uDbg_ClearBreakpoint)   \
                                X(RS_uDbg_ClearAllBreakpoints) X(RS_uDbg_SetCSR) X(RS_uDbg_GetCSR)           \
                                    X(RS_uDbg_PutRelGPR) X(RS_uDbg_GetRelGPR) X(RS_uDbg_PutRelSRAM_WrXfer)   \
                                        X(RS_uDbg_GetRelSRAM_WrXfer) X(RS_uDbg_PutRelSRAM_RdXfer)            \
                                            X(RS_uDbg_GetRelSRAM_RdXfer) X(RS_uDbg_PutRelSDRAM_WrXfer)       \
                                                X(RS_uDbg_GetRelSDRAM_WrXfer) X(RS_uDbg_PutRelSDRAM_RdXfer)  \
                                                    X(RS_uDbg_GetRelSDRAM_RdXfer) X(RS_uDbg_WriteFIFO_Tx)    \
                                                        X(RS_uDbg_ReadFIFO_Rx) X(RS_uDbg_GetUengStatus)      \
                                                            X(RS_uDbg_HopUeng) X(RS_CNTL_InitUof)            \
                                                                X(RS_uDbg_GetSysMemSize) X(RS_CNTL_Reset)    \
                                                                    X(RS_CNTL_Pause) X(RS_CNTL_Resume)       \
                                                                        X(RS_CNTL_Start) X(RS_CNTL_Hop)

// The bound entry points, one pointer per name in the list. The types come from the library
// header's declarations through decltype, which does not evaluate its operand, so the program
// needs no link against the library and a changed signature shows up at compile time.
struct CHdwInterface::Entries {
#define DBGLINK_FIELD(name) decltype(&::name) name = nullptr;
    DBGLINK_ENTRIES(DBGLINK_FIELD)
#undef DBGLINK_FIELD

    void BindAll(void* library)
    {
// Inside the struct the bare name means the member pointer, which hides the global function, while
// #name gives the string that dlsym looks up.
#define DBGLINK_BIND(name) Bind(library, name, #name);
        DBGLINK_ENTRIES(DBGLINK_BIND)
#undef DBGLINK_BIND
    }

    // F is deduced from the field, so the cast fits the declared signature. A missing symbol
    // throws, which ends BindAll and leaves the later names unbound; LoadDebugClient catches it.
    template <class F>
    static void Bind(void* library, F& entry, const char* name)
    {
        // Clears an older error, so that the text read after a failed dlsym belongs to this
        // lookup.
        dlerror();
        entry = reinterpret_cast<F>(dlsym(library, name));
        if (!entry) {
            const char* why = dlerror();
            throw CFatalError(std::string(hdw_text::kMissingEntry) + " : " + (why ? why : name));
        }
    }
};

// Expands the list to one increment per name, so the count follows the list without a number kept
// by hand.
int DebugClientEntryCount()
{
    int n = 0;
#define DBGLINK_COUNT(name) ++n;
    DBGLINK_ENTRIES(DBGLINK_COUNT)
#undef DBGLINK_COUNT
    return n;
}

// Takes effect at the next load; a connection that has its module already keeps it. An empty
// folder selects the program's own.
void CHdwInterface::SetLibraryFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> hold(folder_mutex);
    library_folder = folder;
    // The library's name is appended without a separator, so the slash is added here: "/opt/dbg"
    // becomes "/opt/dbg/". The empty string is left alone because it means the program's folder.
    if (!library_folder.empty() && library_folder.back() != '/')
        library_folder += '/';
}

std::string CHdwInterface::GetLibraryFolder()
{
    std::lock_guard<std::mutex> hold(folder_mutex);
    return library_folder.empty() ? platform::program_dir() : library_folder;
}

// Until ShowPendingReports has run once, the GUI thread is unknown and a text is shown on whatever
// thread raised it. The lock is released before the reporter is called, since the mutex is not
// recursive and a second Report from within the display would block on it.
void CHdwInterface::Report(const std::string& text)
{
    {
        std::lock_guard<std::mutex> hold(report_mutex);
        if (gui_thread_known && std::this_thread::get_id() != gui_thread) {
            pending_reports.push_back(text);
            return;
        }
    }
    ErrorReporter().ReportText(text);
}

// Must be called on the GUI thread, as the caller's thread is recorded as that one. Texts queued
// by other threads wait for the next call.
void CHdwInterface::ShowPendingReports()
{
    std::vector<std::string> reports;
    {
        std::lock_guard<std::mutex> hold(report_mutex);
        gui_thread = std::this_thread::get_id();
        gui_thread_known = true;
        // Swapping empties the queue under the lock and lets the texts be shown without it, in the
        // order they were raised. A text queued meanwhile goes to the next call.
        reports.swap(pending_reports);
    }
    for (const std::string& r : reports)
        ErrorReporter().ReportText(r);
}

CHdwInterface::CHdwInterface() = default;

// Defined here because deleting api_ needs the complete Entries type. It runs after the
// transport's destructor, which still uses the entries to close the connection.
CHdwInterface::~CHdwInterface()
{
    delete api_;
}

// A repeated call returns at once when the module is loaded. An explicit library_path_ takes
// precedence over the folder and the standard name. Failures are reported here and come back as
// false, so no CFatalError from loading or binding leaves this method.
bool CHdwInterface::LoadDebugClient()
{
    if (module_)
        return true;
    const std::string path = library_path_.empty() ? GetLibraryFolder() + kLibraryName : library_path_;
    try {
        // RTLD_NOW resolves the library's own undefined symbols now, so a missing dependency fails
        // here and not in the middle of a session. RTLD_LOCAL keeps its symbols from resolving
        // references in libraries loaded later.
        module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module_) {
            const char* why = dlerror();
            throw CFatalError(std::string(hdw_text::kLoadLibrary) + " : " + (why ? why : path));
        }
        // The table stays in the unique_ptr until it is fully bound: a throw from BindAll frees it
        // and api_ is not set to a half-filled table.
        auto entries = std::make_unique<Entries>();
        entries->BindAll(module_);
        api_ = entries.release();
        return true;
    } catch (const CFatalError& error) {
        Report(error.GetMessage());
        if (module_)
            dlclose(module_);
        // Nulling the module lets a later call try again, for instance after SetLibraryFolder;
        // left set, it would pass for a loaded library.
        module_ = nullptr;
        return false;
    }
}

// The common end of the wrappers: 0 is success, anything else is reported under the operation's
// name. ReportError may disconnect, so a caller must not assume that handle_ is still set after
// false.
bool CHdwInterface::Done(int32_t code, const char* operation)
{
    if (code == 0)
        return true;
    ReportError(code, operation);
    return false;
}

// Unlike the wrappers below, it reports nothing when the library refuses.
bool CHdwInterface::InitLib()
{
    return handle_ && api_->RS_uDbg_InitLib(handle_, nullptr) == 0;
}

void CHdwInterface::DeleLib()
{
    if (handle_)
        api_->RS_uDbg_DeleLib(handle_);
}

// The wrapper of an entry: nothing without a connection, a report with the
// operation's name for any status but 0.
#define HDW_CALL(operation, call) (handle_ && Done(api_->call, operation))

bool CHdwInterface::UpdateFreeUstore(uint32_t mask)
{
    return HDW_CALL(hdw_text::kOpUpdateFreeStore, RS_uDbg_UpdateFreeUstore(handle_, mask));
}

bool CHdwInterface::ClrResetUeng(uint32_t mask)
{
    return HDW_CALL(hdw_text::kOpClearReset, RS_uDbg_ClrResetUeng(handle_, mask));
}

// The library's return value is the mask itself and not a status, so nothing is reported. A result
// of 0 can mean that no engine is active or that there is no connection.
uint32_t CHdwInterface::GetActiveUengs(uint32_t mask)
{
    return handle_ ? static_cast<uint32_t>(api_->RS_uDbg_GetActiveUengs(handle_, mask)) : 0;
}

bool CHdwInterface::SetUthreadsPC(uint32_t engine_mask, uint32_t context_mask, uint32_t pc)
{
    return HDW_CALL(hdw_text::kOpSetContextsPc,
                    RS_uDbg_SetUthreadsPC(handle_, engine_mask, context_mask, pc));
}

bool CHdwInterface::GetUthreadPC(int engine, int context, uint32_t& pc)
{
    return HDW_CALL(hdw_text::kOpGetContextPc, RS_uDbg_GetUthreadPC(handle_, static_cast<uint32_t>(engine),
                                                                    static_cast<uint32_t>(context), &pc));
}

// The caller supplies room for four values, one per context of the engine.
bool CHdwInterface::GetUengPCs(int engine, uint32_t pcs[4])
{
    return HDW_CALL(hdw_text::kOpGetEnginePcs,
                    RS_uDbg_GetUengPCs(handle_, static_cast<uint32_t>(engine), pcs));
}

bool CHdwInterface::SetNumUword(uint32_t mask, uint32_t address, uint32_t count, const uint32_t* words)
{
    return HDW_CALL(hdw_text::kOpSetMicrowords, RS_uDbg_SetNumUword(handle_, mask, address, count, words));
}

bool CHdwInterface::GetNumUword(int engine, uint32_t address, uint32_t count, uint32_t* words)
{
    return HDW_CALL(hdw_text::kOpGetMicrowords,
                    RS_uDbg_GetNumUword(handle_, static_cast<uint32_t>(engine), address, count, words));
}

bool CHdwInterface::WriteMem32(uint32_t address, const uint32_t* words, uint32_t count)
{
    return HDW_CALL(hdw_text::kOpWriteMem32, RS_uDbg_WriteMem32(handle_, address, words, count));
}

bool CHdwInterface::ReadMem32(uint32_t address, uint32_t* words, uint32_t count)
{
    return HDW_CALL(hdw_text::kOpReadMem32, RS_uDbg_ReadMem32(handle_, address, words, count));
}

// Status 0x8104 is caught before Done, because here it gets the boundary text with the address,
// where ReportError would give the general invalid-address text. Other codes take the usual way.
bool CHdwInterface::WriteMem64(uint32_t address, const uint32_t* words, uint32_t count)
{
    if (!handle_)
        return false;
    const int32_t code = api_->RS_uDbg_WriteMem64(handle_, address, words, count);
    if (code == 0x8104) {
        Report(Format(hdw_text::kSdramWriteBoundary, std::to_string(address).c_str()));
        return false;
    }
    return Done(code, hdw_text::kOpWriteSdram);
}

// Treats 0x8104 as WriteMem64 does, with the text for reading.
bool CHdwInterface::ReadMem64(uint32_t address, uint32_t* words, uint32_t count)
{
    if (!handle_)
        return false;
    const int32_t code = api_->RS_uDbg_ReadMem64(handle_, address, words, count);
    if (code == 0x8104) {
        Report(Format(hdw_text::kSdramReadBoundary, std::to_string(address).c_str()));
        return false;
    }
    return Done(code, hdw_text::kOpReadSdram);
}

bool CHdwInterface::SetBreakpoint(udbg_breakpoint& record)
{
    return HDW_CALL(hdw_text::kOpSetBreakpoint, RS_uDbg_SetBreakpoint(handle_, &record));
}

// The library takes a 16-bit id, so the value must fit an int16_t.
bool CHdwInterface::ClearBreakpoint(int id)
{
    return HDW_CALL(hdw_text::kOpClearBreakpoint, RS_uDbg_ClearBreakpoint(handle_, static_cast<int16_t>(id)));
}

bool CHdwInterface::SetCSR(uint32_t address, uint32_t value)
{
    return HDW_CALL(hdw_text::kOpWriteCsr, RS_uDbg_SetCSR(handle_, address, value));
}

bool CHdwInterface::GetCSR(uint32_t address, uint32_t& value)
{
    return HDW_CALL(hdw_text::kOpReadCsr, RS_uDbg_GetCSR(handle_, address, &value));
}

bool CHdwInterface::PutRelGPR(int engine, int context, int bank, uint32_t reg, const uint32_t* words,
                              uint32_t count)
{
    return HDW_CALL(hdw_text::kOpWriteGpr,
                    RS_uDbg_PutRelGPR(handle_, static_cast<uint32_t>(engine), static_cast<uint32_t>(context),
                                      static_cast<uint32_t>(bank), reg, words, count));
}

bool CHdwInterface::GetRelGPR(int engine, int context, int bank, uint32_t reg, uint32_t* words,
                              uint32_t count)
{
    return HDW_CALL(hdw_text::kOpReadGpr,
                    RS_uDbg_GetRelGPR(handle_, static_cast<uint32_t>(engine), static_cast<uint32_t>(context),
                                      static_cast<uint32_t>(bank), reg, words, count));
}

// Defines a wrapper per transfer register entry. The name is pasted after RS_uDbg_, so it must
// match the library's entry exactly; words_type is const for the writing ones and plain for the
// reading ones.
#define HDW_XFER(name, op, words_type)                                                                       \
    bool CHdwInterface::name(int engine, int context, uint32_t reg, words_type words, uint32_t count)        \
    {                                                                                                        \
        return HDW_CALL(op, RS_uDbg_##name(handle_, static_cast<uint32_t>(engine),                           \
                                           static_cast<uint32_t>(context), reg, words, count));              \
    }
HDW_XFER(PutRelSRAM_WrXfer, hdw_text::kOpWriteSramWrXfer, const uint32_t*)
HDW_XFER(GetRelSRAM_WrXfer, hdw_text::kOpReadSramWrXfer, uint32_t*)
HDW_XFER(PutRelSRAM_RdXfer, hdw_text::kOpWriteSramRdXfer, const uint32_t*)
HDW_XFER(GetRelSRAM_RdXfer, hdw_text::kOpReadSramRdXfer, uint32_t*)
HDW_XFER(PutRelSDRAM_WrXfer, hdw_text::kOpWriteSdramWrXfer, const uint32_t*)
HDW_XFER(GetRelSDRAM_WrXfer, hdw_text::kOpReadSdramWrXfer, uint32_t*)
HDW_XFER(PutRelSDRAM_RdXfer, hdw_text::kOpWriteSdramRdXfer, const uint32_t*)
HDW_XFER(GetRelSDRAM_RdXfer, hdw_text::kOpReadSdramRdXfer, uint32_t*)
#undef HDW_XFER

bool CHdwInterface::WriteFIFO_Tx(uint32_t entry, const uint32_t* words, uint32_t count, uint32_t flag)
{
    return HDW_CALL(hdw_text::kOpWriteTfifo, RS_uDbg_WriteFIFO_Tx(handle_, 0, entry, words, count, flag));
}

bool CHdwInterface::ReadFIFO_Rx(uint32_t entry, uint32_t* words, uint32_t count)
{
    return HDW_CALL(hdw_text::kOpReadRfifo, RS_uDbg_ReadFIFO_Rx(handle_, 0, entry, words, count));
}

bool CHdwInterface::GetUengStatus(int engine, udbg_ueng_status& status)
{
    return HDW_CALL(hdw_text::kOpGetEngineStatus,
                    RS_uDbg_GetUengStatus(handle_, static_cast<uint32_t>(engine), &status));
}

// A failed load gives two reports: the one for the status, then the general load failure. Without
// a connection it returns false with no report.
bool CHdwInterface::InitUof(const uint8_t* image, uint32_t bytes)
{
    if (!handle_)
        return false;
    if (Done(api_->RS_CNTL_InitUof(handle_, image, bytes), hdw_text::kOpLoadMicrocode))
        return true;
    Report(hdw_text::kLoadFailed);
    return false;
}

// The library fills five separate outputs; the array must have five elements and receives them in
// the library's order.
bool CHdwInterface::GetSysMemSize(uint32_t sizes[5])
{
    return HDW_CALL(hdw_text::kOpGetMemorySizes,
                    RS_uDbg_GetSysMemSize(handle_, &sizes[0], &sizes[1], &sizes[2], &sizes[3], &sizes[4]));
}

bool CHdwInterface::Reset(uint32_t mask, uint32_t a, uint32_t b)
{
    return HDW_CALL(hdw_text::kOpReset, RS_CNTL_Reset(handle_, mask, a, b));
}

// Status 0x8100 is handled here to name the engines that did not stop, where ReportError would
// give just the general failure.
bool CHdwInterface::Pause(uint32_t mask, uint32_t ports, uint32_t timeout_ms)
{
    if (!handle_)
        return false;
    const int32_t code = api_->RS_CNTL_Pause(handle_, mask, ports, timeout_ms);
    if (code == 0x8100) {
        std::string list;
        // Asks the board again which engines of the mask still run. If mask 0x2C comes back as
        // 0x24, the report lists "2,5".
        FormatEngineList(GetActiveUengs(mask), list);
        Report(Format(hdw_text::kPauseFailed, list.c_str()));
        return false;
    }
    return Done(code, hdw_text::kOpPause);
}

bool CHdwInterface::Resume(uint32_t mask, uint32_t ports)
{
    return HDW_CALL(hdw_text::kOpResume, RS_CNTL_Resume(handle_, mask, ports));
}

bool CHdwInterface::Start(uint32_t mask, uint32_t ports)
{
    return HDW_CALL(hdw_text::kOpStart, RS_CNTL_Start(handle_, mask, ports));
}

// The mask goes in and out: the library gets its address and may change it, so a caller that needs
// the original must keep a copy. For 0x810A the report lists the engines in the mask as the
// library left it.
bool CHdwInterface::Hop(uint32_t& mask, uint32_t ports, uint32_t timeout_ms)
{
    if (!handle_)
        return false;
    const int32_t code = api_->RS_CNTL_Hop(handle_, &mask, ports, timeout_ms);
    if (code == 0x810A) {
        std::string list;
        FormatEngineList(mask, list);
        Report(Format(hdw_text::kHopFailed, list.c_str()));
        return false;
    }
    return Done(code, hdw_text::kOpHop);
}

#undef HDW_CALL

// Chooses the text by status and drops the connection for codes 0x8600 to 0x860C, which concern
// the link rather than the request. The other codes leave it open.
void CHdwInterface::ReportError(int32_t code, const char* operation)
{
    using namespace hdw_text;
    bool disconnect = false;
    std::string text;
    switch (code) {
    case 0x8100: text = Format(kStatusFailed, operation); break;
    case 0x8101:
    case 0x8204: text = Format(kStatusBadArgument, operation); break;
    case 0x8102: text = Format(kStatusDuplicateBreakpoint, operation); break;
    case 0x8103: text = Format(kStatusStoreFull, operation); break;
    case 0x8104: text = Format(kStatusInvalidAddress, operation); break;
    case 0x8107: text = Format(kStatusEngineActive, operation); break;
    case 0x8200: text = Format(kStatusLoader, operation); break;
    case 0x8202: text = Format(kStatusBadObject, operation); break;
    case 0x8203: text = Format(kStatusMemory, operation); break;
    case 0x8205: text = Format(kStatusNoObject, operation); break;
    case 0x8206: text = Format(kStatusNoImage, operation); break;
    case 0x8207: text = Format(kStatusNoSymbol, operation); break;
    // This text takes no operation name, so it is not passed through Format.
    case 0x820A: text = kStatusOtherChip; break;
    case 0x860B:
        text = Format(kStatusTimeout, operation);
        disconnect = true;
        break;
    default:
        // 0x860B has its own case above, which is why the range leaves it out. For example, 0x8605
        // reports remote services and disconnects, while 0x8108 reports an unexpected status and
        // keeps the connection.
        if ((code >= 0x8600 && code <= 0x860A) || code == 0x860C) {
            text = Format(kStatusRemoteServices, operation);
            disconnect = true;
        } else {
            text = Format(kStatusUnexpected, static_cast<unsigned>(code), operation);
        }
        break;
    }
    // Reported before disconnecting, so the cause comes ahead of a possible close failure.
    Report(text);
    if (disconnect)
        Disconnect();
}

// Appends the numbers of the set bits in rising order: 0x25 gives "0,2,5" and 0 adds nothing. The
// text should come in empty, since no comma is put between old content and the first number.
void CHdwInterface::FormatEngineList(uint32_t mask, std::string& text)
{
    bool first = true;
    for (int n = 0; n < 32; ++n) {
        if (!(mask >> n & 1))
            continue;
        if (!first)
            text += ",";
        text += std::to_string(n);
        first = false;
    }
}

// ---- the transports -----------------------------------------------------------

CHdwTransport::CHdwTransport(Kind kind) : kind_(kind) {}

// The connection must be closed here, while api_ exists; the base destructor deletes it
// afterwards.
CHdwTransport::~CHdwTransport()
{
    Disconnect();
}

bool CHdwTransport::Connect(const std::string& target)
{
    if (!LoadDebugClient())
        return false;
    // A node may be written as a UNC name: it connects alike without the
    // two backslashes.
    target_ = (kind_ == kNetwork || kind_ == kRtos) && target.compare(0, 2, "\\\\") == 0 ? target.substr(2)
                                                                                         : target;
    return Open();
}

// Uses the target_ kept by Connect, so it can also reopen a dropped connection. It does not load
// the library itself and returns false without a report when the entries are not bound.
bool CHdwTransport::Open()
{
    if (!api_)
        return false;
    int32_t code = 0;
    switch (kind_) {
    case kNetwork: code = api_->Open_EtherNet_Connection(target_.c_str(), &handle_); break;
    case kSerial: code = api_->Open_Serial_Connection(target_.c_str(), &handle_); break;
    case kPci: code = api_->Open_PCI_Connection(target_.c_str(), &handle_); break;
    case kRtos: code = api_->Open_Rtos_Connection(target_.c_str(), &handle_); break;
    }
    if (code != 0) {
        // Clears whatever the failed open may have left, since a non-null handle counts as
        // connected throughout the class.
        handle_ = nullptr;
        Report(Format(OpenFailureText(), target_.c_str()));
        return false;
    }
    InitLib();
    return true;
}

// Does nothing when already disconnected, so ReportError and the destructor can both call it.
// target_ is kept for a later EnsureConnected.
void CHdwTransport::Disconnect()
{
    if (!handle_)
        return;
    // Comes before the close, as it still needs the open handle.
    DeleLib();
    int32_t code = 0;
    switch (kind_) {
    case kNetwork: code = api_->Close_EtherNet_Connection(handle_); break;
    case kSerial: code = api_->Close_Serial_Connection(handle_); break;
    case kPci: code = api_->Close_PCI_Connection(handle_); break;
    case kRtos: code = api_->Close_Rtos_Connection(handle_); break;
    }
    // Cleared whether or not the close succeeded, and before the report, so calls made while the
    // text is shown find no connection. The failure goes straight to Report and not to
    // ReportError, which could call back into this method.
    handle_ = nullptr;
    if (code != 0)
        Report(Format(CloseFailureText(), target_.c_str()));
}

// Reopens with the last target after a drop. The handle is tested first, so a live connection is
// not opened a second time.
bool CHdwTransport::EnsureConnected()
{
    return handle_ || Open();
}

const char* CHdwTransport::OpenFailureText() const
{
    switch (kind_) {
    case kNetwork: return hdw_text::kOpenNetwork;
    case kSerial: return hdw_text::kOpenSerial;
    case kPci: return hdw_text::kOpenPci;
    // Stands for kRtos and also gives the function a return value on every path.
    default: return hdw_text::kOpenRtos;
    }
}

const char* CHdwTransport::CloseFailureText() const
{
    switch (kind_) {
    case kNetwork: return hdw_text::kCloseNetwork;
    case kSerial: return hdw_text::kCloseSerial;
    case kPci: return hdw_text::kClosePci;
    default: return hdw_text::kCloseRtos;
    }
}
