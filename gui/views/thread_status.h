// The Thread Status window's texts, apart from the window: event names of
// a wakeup mask or signalled-events value, condition codes, and an engine
// row's PC while it is collapsed.
#pragma once

#include <cstdint>
#include <string>

// The names of the set bits joined with ", " in bit order. Bits without a
// name show as "bit N", so that no set bit goes unseen.
std::string WakeupEventNames(uint32_t trigger_mask);
std::string SignalledEventNames(uint32_t enabled_signals);
std::string ConditionCodesText(bool carry, bool zero, bool negative);
// "PC [context]" for a collapsed engine row.
std::string CollapsedEnginePc(int pc, int active_context);
