/*
 * Turns fixed lists of bus signals into display rows and refreshes their values and changed marks.
 * The four manager classes differ in nothing but the list they hand to the base constructor, which
 * Bidirectional and Unidirectional assemble from the timing flag. SetBus makes the rows from that
 * list, and Update then refills them in place, so a bus has to be set before an update has any
 * effect.
 */
#include "gui/board/devsim/signal_list.h"

namespace {

using S = CQzBus::Signal;

// The bus-switch device's rows, last on every manager.
constexpr const char* kXswNames[] = {"TXSEL (QZB)", "FPS (QZB)", "RDYBUS (QZB)", "RDYCTL (QZB)"};
// Paired by index with kXswNames, whose size bounds the loop in SetBus; both arrays must keep the
// same length and order.
constexpr S kXswSignals[] = {CQzBus::SIG_TXSEL, CQzBus::SIG_XSW_FPS, CQzBus::SIG_RDYBUS_T,
                             CQzBus::SIG_XSW_RDYCTL};

}  // namespace

void CQzBusSigListMgr::SetBus(CQzBus* bus)
{
    // Cleared before the null test, so that a null bus leaves an empty list and not the rows of
    // the previous bus.
    rows_.clear();
    bus_ = bus;
    if (!bus)
        return;
    for (const Signal& s : signals_)
        rows_.push_back({s.name, s.signal, false, 0, false, {}});
    if (bus->connection_kind == 3)
        for (size_t i = 0; i < std::size(kXswNames); ++i)
            rows_.push_back({kXswNames[i], kXswSignals[i], true, 0, false, {}});
    // The new rows start with last = 0, which is no real sample; without this flag every nonzero
    // signal would be marked at once.
    first_update_ = true;
}

void CQzBusSigListMgr::Update(bool show_logical)
{
    if (!bus_)
        return;
    for (CSignalRow& row : rows_) {
        const uint32_t x = bus_->SignalValue(row.signal);
        // Compared before last is overwritten. With last 0x0F and a sample of 0x0E the row is
        // marked; a further update that reads 0x0E again removes the mark.
        row.changed = x != row.last && !first_update_;
        row.last = x;
        bus_->GetSignalText(row.signal, show_logical, row.text);
    }
    first_update_ = false;
}

namespace {

using Rows = std::vector<CQzBusSigListMgr::Signal>;

Rows Join(Rows rows, const Rows& more)
{
    // The first list is taken by value, so the append works on a copy and the caller's list stays
    // as it was.
    rows.insert(rows.end(), more.begin(), more.end());
    return rows;
}

// A bidirectional bus: the data and byte enables, with the two flow-control
// enables only in 1-2 MAC timing, then the packet marks and the ready lines.
Rows Bidirectional(bool one_two_macs)
{
    Rows rows = {{"PORTCTL#[3:0]", CQzBus::SIG_PORTCTL},
                 {"FPS[2:0]", CQzBus::SIG_FPS},
                 {"FDAT[31:0]", CQzBus::SIG_FDAT_LO},
                 {"FDAT[63:32]", CQzBus::SIG_FDAT_HI},
                 {"FBE#[7:0]", CQzBus::SIG_FBE}};
    // Joined at this point because the order of the list is the order of the rows: the enables
    // come after FBE# and before SOP.
    if (one_two_macs)
        rows = Join(rows, {{"FC_EN0#", CQzBus::SIG_GPIO_0}, {"FC_EN1#", CQzBus::SIG_RDYCTL_4}});
    return Join(rows, {{"SOP", CQzBus::SIG_SOP},
                       {"EOP", CQzBus::SIG_EOP},
                       {"RDYCTL#[3:0]", CQzBus::SIG_RDYCTL},
                       {"RDYBUS", CQzBus::SIG_RDYBUS}});
}

// A unidirectional bus: the two enables are the flow-control enables
// (active low both ways) in 1-2 MAC timing; otherwise the receive enable
// shows its level and the transmit enable is active high.
Rows Unidirectional(bool one_two_macs)
{
    // Both choices have two rows, so the packet marks after them keep their row positions in
    // either timing.
    const Rows enables = one_two_macs
                             ? Rows{{"FC_EN0#", CQzBus::SIG_GPIO_0}, {"FC_EN1#", CQzBus::SIG_RDYCTL_4}}
                             : Rows{{"RXPEN#", CQzBus::SIG_GPIO_0_PLAIN}, {"TXPEN", CQzBus::SIG_RDYCTL_4_B}};
    const Rows head = {{"PORTCTL#[1:0]", CQzBus::SIG_PORTCTL_1_0},
                       {"PORTCTL#[3:2]", CQzBus::SIG_PORTCTL_3_2},
                       {"FPS[2:0]", CQzBus::SIG_FPS},
                       {"GPIO[3:1]", CQzBus::SIG_GPIO_3_1},
                       {"FDAT[31:0]", CQzBus::SIG_FDAT_LO},
                       {"FDAT[63:32]", CQzBus::SIG_FDAT_HI},
                       {"FBE#[3:0]", CQzBus::SIG_FBE_LO},
                       {"FBE#[7:4]", CQzBus::SIG_FBE_HI}};
    return Join(Join(head, enables), {{"SOP_RX", CQzBus::SIG_SOP},
                                      {"EOP_RX", CQzBus::SIG_EOP},
                                      {"SOP_TX", CQzBus::SIG_SOP32},
                                      {"EOP_TX", CQzBus::SIG_EOP32},
                                      {"RDYCTL#[3:0]", CQzBus::SIG_RDYCTL},
                                      {"RDYBUS", CQzBus::SIG_RDYBUS}});
}

}  // namespace

CBi1_2MacSigListMgr::CBi1_2MacSigListMgr() : CQzBusSigListMgr(Bidirectional(true)) {}
CBi3PlusMacSigListMgr::CBi3PlusMacSigListMgr() : CQzBusSigListMgr(Bidirectional(false)) {}
CUni1_2MacSigListMgr::CUni1_2MacSigListMgr() : CQzBusSigListMgr(Unidirectional(true)) {}
CUni3PlusMacSigListMgr::CUni3PlusMacSigListMgr() : CQzBusSigListMgr(Unidirectional(false)) {}
