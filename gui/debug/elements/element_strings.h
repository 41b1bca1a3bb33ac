// The chip element model's own texts: accessor states, value parsing, the
// element catalogue and its alias file, the data tips and the breakpoint
// report. Formats are our own texts (printf forms).
#pragma once

namespace element_text {

// Accessor states, by status code.
inline constexpr const char* kUndefined = "undefined (model isn't initialized yet)";
inline constexpr const char* kInvalidStateName = "ERROR: Invalid state name.";
inline constexpr const char* kWriteOnly = "<<Value is write-only>>";
inline constexpr const char* kReadError = "Read error";
// Takes the data width in bits, so a 32-bit element ends the text with (data width = 32).
inline constexpr const char* kInvalidBitRange = "ERROR: Invalid bit range (data width = %d).";
// Takes the count first and the width of one value second: 16 and 32 give Array of 16 32-bit
// values. Both are integers, so swapped arguments would still format and only mislead the reader.
inline constexpr const char* kArrayOf = "Array of %d %d-bit values";
inline constexpr const char* kNotAnArray = "ERROR: State is not an array.";
inline constexpr const char* kInvalidArrayRange = "ERROR: Invalid array range (array size = %d)";
// Takes count, width and last index. The last index is the count less one, so 16 values of 32 bits
// pass 16, 32 and 15, and the text ends in [0:15].
inline constexpr const char* kIsAnArray = "ERROR: State is an array of %d %d-bit values, [0:%d].";
inline constexpr const char* kFifoOf = "FIFO of %d %d-bit values";
// The leading space lets this text follow another one directly; the FIFO form below has it for the
// same reason.
inline constexpr const char* kArrayView = " (Array view)";
inline constexpr const char* kFifoView = " (FIFO view)";
inline constexpr const char* kNotAFifo = "ERROR: State is not a FIFO";
// Takes the size and not the last index: a FIFO of 16 entries passes 16, although its highest
// index is 15.
inline constexpr const char* kInvalidFifoRange = "ERROR: Invalid FIFO range (FIFO size = %d)";
inline constexpr const char* kIsAFifo = "ERROR: State is an FIFO of %d %d-bit values, [[0:%d].";
inline constexpr const char* kInvalidAddress = "Invalid address";

// Entered values.
inline constexpr const char* kInvalidHex = "Value contains one or more invalid hexadecimal characters.";
// Eight digits of four bits each fill one 32-bit word. The limit is written into the text, so
// changing it elsewhere means changing it here.
inline constexpr const char* kTooManyHexDigits =
    "The maximum number of hexadecimal digits in an input field is 8.";
inline constexpr const char* kValueTooLarge = "Value exceeds the amount that can be stored.";
inline constexpr const char* kInvalidDecimal = "Value contains one or more invalid decimal characters.";
inline constexpr const char* kWideDecimal =
    "For data items that are greater than 64 bits wide, you must enter values as hexadecimal.";
inline constexpr const char* kWriteSimValue = "Error writing value to transactor state.";
inline constexpr const char* kWriteHdwValue = "Error writing data element.";
inline constexpr const char* kUninitialized = "uninitialized";

// Scopes and labels.
inline constexpr const char* kGpr = "GPR";
inline constexpr const char* kCsr = "CSR";
inline constexpr const char* kFifo = "FIFO";
inline constexpr const char* kPin = "Pin";
inline constexpr const char* kRead = "read";
inline constexpr const char* kWrite = "write";
inline constexpr const char* kArrayElement = "Array element %d";
inline constexpr const char* kFifoElement = "FIFO element %d";
inline constexpr const char* kNotHardwareElement = "ERROR: Not a hardware element";

// A watch's subscript against the element's built-in one.
inline constexpr const char* kBuiltInBitRange =
    "You cannot specify a bit range because the data watch has a built-in bit range.";
// The next four names give the watch's own range first and the element's built-in one second, so
// each pairing of FIFO and array has its own text.
inline constexpr const char* kFifoOnBuiltInFifo =
    "You cannot specify a FIFO range because the data watch has a built-in FIFO range.";
inline constexpr const char* kArrayOnBuiltInArray =
    "You cannot specify a array range because the data watch has a built-in array range.";
inline constexpr const char* kArrayOnBuiltInFifo =
    "You cannot specify a array range because the data watch has a built-in FIFO range.";
inline constexpr const char* kFifoOnBuiltInArray =
    "You cannot specify a FIFO range because the data watch has a built-in array range.";

// Break on change.
inline constexpr const char* kValueChanged =
    "MicroEngine instruction execution halted.\n\n'%s' has changed value:\n\n        Previous value: %s\n"
    "              New value: %s";

// The element catalogue and its alias file.
inline constexpr const char* kAliasFileName = "ForgedeskAlias.txt";
// This and the next three messages each take one string, the file.
inline constexpr const char* kOpenFile = "Error opening file '%s'.";
inline constexpr const char* kCloseFile = "Error closing file '%s'.";
inline constexpr const char* kReadFile = "Error reading file '%s'.";
inline constexpr const char* kPrematureEof = "End-of-file reached prematurely while reading file '%s'.";
// The fixed texts from here on carry no position; kParseErrorAt can wrap one to add the line and
// the file.
inline constexpr const char* kInvalidTitle = "Invalid title line.";
inline constexpr const char* kInvalidVersion = "Invalid format version line.";
inline constexpr const char* kInvalidWarning = "Invalid warning line.";
inline constexpr const char* kUnparsable = "Unable to parse line in alias file.";
// This text and the two qualifier texts below spell the file name out instead of taking
// kAliasFileName, so renaming the file means editing them too.
inline constexpr const char* kInvalidCategory = "Invalid category '%s' found in ForgedeskAlias.txt.";
inline constexpr const char* kNonEngineQualifier =
    "Non-MicroEngine qualifier encountered on MicroEngine CSR in ForgedeskAlias.txt.";
inline constexpr const char* kNonChipQualifier =
    "Non-chip qualifier encountered on chip CSR in ForgedeskAlias.txt.";
inline constexpr const char* kWrongKind =
    "'%s' already names an element of another kind; the line is not applied.";
// Takes the message, the line number and the file, in that order. A message with a placeholder of
// its own, such as kInvalidCategory, must be formatted first, because text passed in for a %s is
// not expanded again.
inline constexpr const char* kParseErrorAt = "%s\nOccurred at line %d in\nfile %s";

// Threads and their code.
inline constexpr const char* kNoDebugInfo = "No debug information exists for the thread.";
inline constexpr const char* kBreakpointHit =
    "Breakpoint hit at line %d in thread '%s'\n(MicroEngine %d, Context %d, PC = %d).";
// Takes the chip's name as an extra third argument, after the thread's name, so it cannot share
// one argument list with the format above.
inline constexpr const char* kBreakpointHitOnChip =
    "Breakpoint hit at line %d in thread '%s'\n(Chip '%s', MicroEngine %d, Context %d, PC = %d).";

}  // namespace element_text
