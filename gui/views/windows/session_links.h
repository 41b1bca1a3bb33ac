// What joins the run-state windows to a debug session: the Thread History
// window as the target of the session's "history advanced" message (posted
// from the session's worker, handled on the GUI thread), and the Thread
// Status window as the view a thread-status refresh writes to, for the chip
// it shows.
#pragma once

#include "gui/shell/core/posted.h"
#include "gui/views/thread_status.h"

#include <QPointer>

class CThreadHistoryBar;
class CThreadStatusWnd;

class CHistoryBarLink : public IPostTarget {
public:
    explicit CHistoryBarLink(CThreadHistoryBar* bar);
    // Any thread: the window takes the new cycles on the GUI thread; a
    // window that is gone takes nothing.
    void Post(CPostedMessage message) override;

private:
    QPointer<CThreadHistoryBar> bar_;
};

class CThreadStatusLink : public IThreadStatusView {
public:
    explicit CThreadStatusLink(CThreadStatusWnd* window) : window_(window) {}
    // The chip the window shows; the others' statuses pass it by.
    void ShowChip(const CChip* chip) { chip_ = chip; }
    void UpdateEngineStatus(const CChip& chip, int engine, bool from_arbiter, int active_context,
                            const std::array<int, 4>& pcs,
                            std::optional<std::array<bool, 3>> carry_zero_negative) override;
    void UpdateThreadSignals(const CChip& chip, int engine, const std::array<uint32_t, 4>& trigger_masks,
                             const std::array<uint32_t, 4>& enabled_signals) override;

private:
    QPointer<CThreadStatusWnd> window_;
    const CChip* chip_ = nullptr;
};
