// The Thread Status window's texts, apart from the window: event names of
// a wakeup mask or signalled-events value, condition codes, and an engine
// row's PC while it is collapsed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

class CChip;

// The names of the set bits joined with ", " in bit order. Bits without a
// name show as "bit N", so that no set bit goes unseen.
std::string WakeupEventNames(uint32_t trigger_mask);
std::string SignalledEventNames(uint32_t enabled_signals);
std::string ConditionCodesText(bool carry, bool zero, bool negative);
// "PC [context]" for a collapsed engine row.
std::string CollapsedEnginePc(int pc, int active_context);

// Where a thread-status refresh puts what it read: the Thread Status
// window, per chip and engine.
class IThreadStatusView {
public:
    virtual ~IThreadStatusView() = default;
    // from_arbiter: the active context was taken from the arbiter register;
    // a PC of -1 is one no pipeline stage holds.
    virtual void UpdateEngineStatus(const CChip& chip, int engine, bool from_arbiter, int active_context,
                                    const std::array<int, 4>& pcs,
                                    std::optional<std::array<bool, 3>> carry_zero_negative) = 0;
    virtual void UpdateThreadSignals(const CChip& chip, int engine, const std::array<uint32_t, 4>& trigger_masks,
                                     const std::array<uint32_t, 4>& enabled_signals) = 0;
};
