// Window messages that other threads and the start-up post to the main
// frame and the debug windows. A sender never touches a window: it posts a
// message, which the receiver handles later on the GUI thread, in posting
// order. The payload travels by value; objects named by pointer (a thread,
// a microengine) belong to the project and outlive the message.
#pragma once

#include <cstdint>
#include <string>

// The numbers are the window-message numbers of the kit (WM_USER + n).
enum FdMessage : int {
    kMsgAsmText = 1124,
    kMsgAsmTag = 1125,
    kMsgSimOutput = 1126,
    kMsgSimPrompt = 1127,
    kMsgLinkText = 1128,
    kMsgLinkTag = 1129,
    kMsgThreadStatusUpdate = 1130,
    kMsgBreakpointHit = 1132,
    kMsgCycleCounts = 1133,
    kMsgBreakpointEvent = 1134,
    kMsgHistoryAdvanced = 1135,
    kMsgThreadStatusRefresh = 1136,
    kMsgSimRestored = 1137,
    kMsgSimReset = 1138,
    kMsgStepUnitChanged = 1139,
    kMsgFindText = 1140,
    kMsgFindTag = 1141,
    kMsgHaltReason = 1142,
    kMsgRunBatchFile = 1143,
    kMsgDeviceStatusAdvanced = 1144,
    kMsgOpenProjectArg = 1145,
    kMsgCompileText = 1146,
    kMsgCompileTag = 1147,
};

// Core clock first, then the ZE Rav clock: whole cycles and a fractional
// part shown with two digits.
struct CCycleCounts {
    int32_t core_whole = 0;
    int32_t core_fraction = 0;
    int32_t fbus_whole = 0;
    int32_t fbus_fraction = 0;
};

struct CPostedMessage {
    int number = 0;
    void* object = nullptr;  // the thread or microengine the message names
    int64_t value = 0;       // a microstore address, a string id
    std::string text;        // output and prompt texts
    std::string file;        // a find-in-files hit's file
    CCycleCounts counts;
};

// A window that takes posted messages; Post may be called from any thread.
class IPostTarget {
public:
    virtual ~IPostTarget() = default;
    virtual void Post(CPostedMessage message) = 0;
};
