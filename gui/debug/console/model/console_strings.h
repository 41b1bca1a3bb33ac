// The texts of the console windows and of the simulation commands.
#pragma once

namespace console_text {

// 7475, after an automatic halt's reason.
inline constexpr const char* kSeeCommandLine = "\nSee Command Line window output for details.";

// The automatic halts' reasons (strings 7379 to 7386); null for another.
inline const char* HaltReason(int id)
{
    // An id without a case gives null, which HaltMessageText tests before it builds a string;
    // constructing a std::string straight from the result would be undefined for such an id.
    switch (id) {
    case 7379: return "Simulation halted due to internal program error.";
    case 7380: return "Simulation halted due to reading uninitialized model state.";
    case 7381: return "Simulation halted due to error in external foreign model.";
    case 7382:
        return "Simulation halted due to error detected during\nsimulation and/or during .ind file execution.";
    case 7383: return "Simulation halted due to error during .ind file execution.";
    case 7384: return "Simulation halted due to simulation error.";
    case 7385: return "Simulation halted because sim.halt was set to 1.";
    case 7386: return "Exiting simulation because sim.error_handle_model\nindicates to do so on an error.";
    default: return nullptr;
    }
}

// Run Control (7130, 7418 to 7422).
inline constexpr const char* kAllThreads = "All threads";
// GoFor's refusal of an empty count.
inline constexpr const char* kEnterGoForCycles = "Please enter number of cycles to Go For.";
inline constexpr const char* kEnterGotoCycle = "Please enter the cycle count that you want to go to.";
// GotoCycle's answer to text with anything but digits, so "-5" and "1 000" are refused as well.
inline constexpr const char* kValueMustBeNumber = "Value must be a number.";
// Shown only when the label and the address text are both empty; either one alone is enough for
// GotoLabels.
inline constexpr const char* kSpecifyLabels =
    "Please specify the label(s) and/or address(es) that you want to go to. ";
// Spaces and commas pass beside digits, so "16, 32" is accepted and "0x10" brings up this text.
inline constexpr const char* kAddressMustBeNumeric = "Address must be a numeric value.";

// Hardware Options (7376, 7326, 7328, 7661).
inline constexpr const char* kHardwareOptions = "Hardware Options";
// Serves both the RTOS and the network node; the focus value in CSaveResult tells which field is
// meant.
inline constexpr const char* kSpecifyNodeName = "You must specify a node name.";
inline constexpr const char* kSelectSerialPort = "You must select a serial port.";
// A printf-style pattern that needs exactly one int argument: 3 gives "Port 3".
inline constexpr const char* kPortFormat = "Port %d";

}  // namespace console_text
