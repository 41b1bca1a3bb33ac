/*
 * Forwards progress and thread state to the history windows: a history message is queued on the
 * window's event loop, while thread state is passed on by a direct call.
 */
#include "gui/views/windows/session_links.h"

#include "gui/views/windows/history_bar.h"
#include "gui/views/windows/history_windows.h"

#include <QMetaObject>

CHistoryBarLink::CHistoryBarLink(CThreadHistoryBar* bar) : bar_(bar) {}

void CHistoryBarLink::Post(CPostedMessage message)
{
    // Messages with any other number are ignored here.
    if (message.number != kMsgHistoryAdvanced)
        return;
    CThreadHistoryBar* bar = bar_.data();
    if (!bar)
        return;
    // Queued to the window's own thread; the guard drops it when the
    // window went before the event ran.
    QPointer<CThreadHistoryBar> guard(bar);
    QMetaObject::invokeMethod(
        bar,
        [guard] {
            if (guard)
                guard->OnCycleUpdate();
        },
        Qt::QueuedConnection);
}

void CThreadStatusLink::UpdateEngineStatus(const CChip& chip, int engine, bool from_arbiter,
                                           int active_context, const std::array<int, 4>& pcs,
                                           std::optional<std::array<bool, 3>> carry_zero_negative)
{
    // Chips are compared by address, so an update for a chip other than chip_ is dropped, as is
    // one that arrives without a window. from_arbiter is passed on as 1 or 0.
    if (window_ && &chip == chip_)
        window_->UpdateEngineStatus(engine, from_arbiter ? 1 : 0, active_context, pcs, carry_zero_negative);
}

void CThreadStatusLink::UpdateThreadSignals(const CChip& chip, int engine,
                                            const std::array<uint32_t, 4>& trigger_masks,
                                            const std::array<uint32_t, 4>& enabled_signals)
{
    // The same test as in UpdateEngineStatus keeps another chip's signals out of the window.
    if (window_ && &chip == chip_)
        window_->UpdateThreadSignals(engine, trigger_masks, enabled_signals);
}
