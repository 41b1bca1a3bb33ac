// The board debugger's own texts: the binding of the debug client library,
// the library's status codes, the transports, and the hardware debugger.
#pragma once

namespace hdw_text {

// The message is complete as it stands: it has no conversion, so it cannot say which file or
// folder the loading tried.
inline constexpr const char* kLoadLibrary = "Error loading remote services debug client DLL.";
// Also without a conversion: one missing entry and several read the same to the user, and the
// entry's name is not shown.
inline constexpr const char* kMissingEntry =
    "Error getting address of remote services debug client function.";

// The operations, as a failure names them.
inline constexpr const char* kOpUpdateFreeStore = "UpdateFreeStore";
// These names are operands, not messages: they replace the %s of the status texts below. "Set
// Breakpoint" in kStatusFailed gives "Set Breakpoint operation failed.", and in kStatusBadArgument
// it ends the sentence, "when trying to Set Breakpoint." A new name has to read well in both
// places, so it starts with a verb and carries no full stop.
inline constexpr const char* kOpClearReset = "Clear MicroEngines Reset";
inline constexpr const char* kOpSetContextsPc = "Set MicroContexts PC";
inline constexpr const char* kOpGetContextPc = "Get Context PC";
inline constexpr const char* kOpGetEnginePcs = "Get MicroEngine PCs";
inline constexpr const char* kOpSetMicrowords = "Set Multiple Microwords";
inline constexpr const char* kOpGetMicrowords = "Get Multiple Microwords";
inline constexpr const char* kOpWriteMem32 = "Write 32-bit Memory";
inline constexpr const char* kOpReadMem32 = "Read 32-bit memory";
inline constexpr const char* kOpWriteSdram = "Write SDRAM";
inline constexpr const char* kOpReadSdram = "Read SDRAM";
inline constexpr const char* kOpSetBreakpoint = "Set Breakpoint";
inline constexpr const char* kOpClearBreakpoint = "Clear Breakpoint";
inline constexpr const char* kOpWriteCsr = "Write CSR";
inline constexpr const char* kOpReadCsr = "Read CSR";
inline constexpr const char* kOpWriteGpr = "Write GPR";
inline constexpr const char* kOpReadGpr = "Read GPR";
// For the transfer registers the first verb is the access and the second word pair is the
// register's direction: "Write SRAM Read Transfer Register" writes a register of the read set. The
// eight names differ only in these words, so a mix-up would send the user to the wrong register
// set.
inline constexpr const char* kOpWriteSramWrXfer = "Write SRAM Write Transfer Register";
inline constexpr const char* kOpReadSramWrXfer = "Read SRAM Write Transfer Register";
inline constexpr const char* kOpWriteSramRdXfer = "Write SRAM Read Transfer Register";
inline constexpr const char* kOpReadSramRdXfer = "Read SRAM Read Transfer Register";
inline constexpr const char* kOpWriteSdramWrXfer = "Write SDRAM Write Transfer Register";
inline constexpr const char* kOpReadSdramWrXfer = "Read SDRAM Write Transfer Register";
inline constexpr const char* kOpWriteSdramRdXfer = "Write SDRAM Read Transfer Register";
inline constexpr const char* kOpReadSdramRdXfer = "Read SDRAM Read Transfer Register";
inline constexpr const char* kOpWriteTfifo = "Write Transmit FIFO";
inline constexpr const char* kOpReadRfifo = "Read Read FIFO";
inline constexpr const char* kOpGetEngineStatus = "Get MicroEngine Status";
inline constexpr const char* kOpLoadMicrocode = "Load microcode";
inline constexpr const char* kOpGetMemorySizes = "Get System Memory Sizes";
inline constexpr const char* kOpReset = "Reset MicroEngines";
inline constexpr const char* kOpPause = "Pause MicroEngines";
inline constexpr const char* kOpResume = "Resume MicroEngines";
inline constexpr const char* kOpStart = "Start MicroEngines";
inline constexpr const char* kOpHop = "Hop MicroEngines";

// The library's status codes.
inline constexpr const char* kStatusFailed = "%s operation failed.";
// The operation comes at the end here, after the line break, while kStatusFailed and the loader
// texts put it at the front or in the middle. Each of them takes exactly one %s.
inline constexpr const char* kStatusBadArgument =
    "Bad argument error returned from debug library\n when trying to %s.";
inline constexpr const char* kStatusDuplicateBreakpoint =
    "%s operation failed.\nAttempt to set duplicate breakpoint.";
inline constexpr const char* kStatusStoreFull =
    "%s operation could not be performed\nbecause microstore is full.";
inline constexpr const char* kStatusInvalidAddress =
    "Attempt to read/write invalid address when trying to %s.";
inline constexpr const char* kStatusEngineActive =
    "%s operation could not be performed\nbecause MicroEngine(s) is active.";
inline constexpr const char* kStatusLoader = "Loader failure error occurred during %s operation.";
inline constexpr const char* kStatusBadObject = "Bad object error occurred during %s operation.";
inline constexpr const char* kStatusMemory = "Memory failure occurred during %s operation.";
inline constexpr const char* kStatusNoObject = "'No object' error occurred during %s operation.";
inline constexpr const char* kStatusNoImage = "Image not found error occurred during %s operation.";
inline constexpr const char* kStatusNoSymbol = "Symbol not found error occurred during %s operation.";
// The exception among the status texts: it has no %s, so the operation's name does not appear. An
// argument passed along with it is simply ignored by printf-style formatting.
inline constexpr const char* kStatusOtherChip =
    "The microcode image file (.uof) was generated for a chip type\nthat is different from the actual hardware.";
// The text announces that the connection is being closed, so it fits only where the connection
// really is given up, as ReportError does for the remote-services failures.
inline constexpr const char* kStatusRemoteServices =
    "%s failed due to remote services error.\nThe connection to the chip is being closed.\nTo proceed, stop "
    "debugging and reboot the chip.";
// Same announcement as kStatusRemoteServices with another cause; a change to the advice in one
// belongs in the other too.
inline constexpr const char* kStatusTimeout =
    "%s failed due to remote services timeout.\nThe connection to the chip is being closed.\nTo proceed, stop "
    "debugging and reboot the chip.";
// Two conversions, and the number comes first: the status code for %x, then the operation for %s.
// Code 26 shows as 0x1a, and a negative code such as -1 shows as 0xffffffff.
inline constexpr const char* kStatusUnexpected =
    "Unexpected return status (0x%x) from udebug library\nwhen trying to %s.";
// The %s takes a list of engines in the form FormatEngineList makes, so the mask 0x25 reads
// "MicroEngine(s) 0,2,5 failed to pause."
inline constexpr const char* kPauseFailed = "MicroEngine(s) %s failed to pause.";
inline constexpr const char* kHopFailed = "MicroEngine(s) %s did not pause after hopping.";
// The address goes in as finished text (%s, not %x), so its base and width are chosen where the
// message is built.
inline constexpr const char* kSdramWriteBoundary =
    "Attempt to write SDRAM on non-quadword boundary - address %s.";
inline constexpr const char* kSdramReadBoundary =
    "Attempt to read SDRAM on non-quadword boundary - address %s.";
inline constexpr const char* kLoadFailed = "Microcode load failed.";

// The transports.
inline constexpr const char* kOpenNetwork = "Error opening network connection to node %s.";
// Each transport has an opening and a closing text, and the single %s in both is the target given
// to Connect: a node, a port or a device number.
inline constexpr const char* kCloseNetwork = "Error closing network connection to node %s.";
inline constexpr const char* kOpenSerial =
    "Error opening serial connection on port %s.\nMake sure you have closed all programs that could be using the "
    "port.";
inline constexpr const char* kCloseSerial = "Error closing serial connection on port %s.";
// The device number is a %s as well, since Connect takes every target as a string.
inline constexpr const char* kOpenPci = "Error opening PCI bus connection for device number %s.";
inline constexpr const char* kClosePci = "Error closing PCI bus connection for device number %s.";
inline constexpr const char* kOpenRtos = "Error opening RTOS connection to node %s.";
inline constexpr const char* kCloseRtos = "Error closing RTOS connection to node %s.";

// The hardware debugger.
inline constexpr const char* kMemorySizes =
    "Actual hardware memory sizes %sdiffer\nfrom the project's system configuration settings.\n\nSdram actual = "
    "%dMB; project = %dMB\nSram actual = %dKB; project = %dKB\nFlash actual = %dKB; project = %dKB\n\nThe project "
    "configuration is being changed to match the actual hardware.";
inline constexpr const char* kForChip = "for chip '%s '";
inline constexpr const char* kReadImage = "Error reading microcode image file %s.";
inline constexpr const char* kNotSupported = "Feature not supported.";
// The ampersand marks the menu's access key and the tab sets the shortcut apart in its own column,
// so neither shows as a character. The key is named again in kStepTip, and both must change
// together.
inline constexpr const char* kStepMenu = "   &Hop\tF10";
inline constexpr const char* kStepTip = "Hop (F10)";
inline constexpr const char* kStepStatus = "Runs each MicroEngine until the next context swap";

}  // namespace hdw_text
