/*
 * Builds a thread's memory and signal references from the simulator's status records and describes
 * them as text. AddRecord is the entry point: it creates a reference, updates the one with the
 * same issue cycle, or creates one late and fills in the events it missed. A signal to another
 * thread is held twice, by the sender and as a mirror in the receiver's history, and updates are
 * passed on to the mirror. The objects come from a CReferencePool and go back to it in DropBefore
 * and RemoveAll, so they are reused and must be initialised after each Take.
 */
#include "gui/views/reference.h"

#include "gui/views/history_errors.h"
#include "gui/views/thread_history.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

// Open references issued before the history window that a thread keeps at
// most: a reference whose completion the simulator never reports would
// otherwise stay for the rest of the session.
constexpr size_t kMaxOpenBeforeWindow = 32;

// Reading the word as signed turns an all-ones word into -1, which ApplyCatchUp takes as an event
// with no known cycle.
int Word(const RefStatusRecord& r, int i)
{
    return static_cast<int32_t>(r[static_cast<size_t>(i)]);
}

// FBI records are split by kind into receive, signal and other references. An unknown unit becomes
// -1, for which GetTargetName and GetDescription raise InvalidUnit.
int UnitOf(int record_unit, int kind)
{
    switch (record_unit) {
    case kRecordSram: return kRefSram;
    case kRecordSdram: return kRefSdram;
    case kRecordFbi:
        return kind == kKindReceive ? kRefReceive : kind == kKindInterthreadSignal ? kRefSignal : kRefZeRav;
    case kRecordPci: return kRefPci;
    default: return -1;
    }
}

struct CsrName {
    int csr;
    const char* name;
};
const CsrName csr_names[] = {
    {2, "thread_done_reg0"},
    {3, "thread_done_reg1"},
    {4, "cycle_cnt"},
    {6, "rcv_cntl"},
    {7, "rcv_req"},
    {8, "sop_seq1"},
    {9, "sop_seq2"},
    {10, "enq_seq1"},
    {11, "enq_seq2"},
    {12, "rec_fastport_ctl"},
    {48, "rcv_rdy_cnt"},
    {49, "rcv_rdy_lo"},
    {50, "rcv_rdy_hi"},
    {56, "xmit_ptr"},
    {57, "xmit_rdy_lo"},
    {58, "xmit_rdy_hi"},
    {62, "rcv_rdy_ctl"},
    {63, "xmit_rdy_ctl"},
    {96, "rdybus_template_ctl"},
    {97, "rdybus_template_prog1"},
    {98, "rdybus_template_prog2"},
    {99, "rdybus_template_prog3"},
    {100, "rdybus_sync_cnt_def"},
    {101, "flowctl_mask"},
    {102, "send_cmd"},
    {103, "rfifo_addr"},
    {105, "fp_ready_wait"},
    {108, "get_cmd"},
    {112, "inter_thd_sig"},
    {113, "thread_done"},
    {114, "thread_done_incr1"},
    {115, "thread_done_incr2"},
    {116, "xmit_validate"},
    {117, "self_destruct"},
    {118, "incr_enq_num1"},
    {119, "incr_enq_num2"},
    {120, "ireg"},
};

// For these kinds last_address holds a register number, so the text shows a register name instead
// of an address.
bool IsCsrKind(int kind)
{
    return kind == kKindFbiCsrRead || kind == kKindFbiCsrWrite || kind == kKindFastWrite;
}

}  // namespace

const char* GetFbiCsrName(int csr)
{
    for (const CsrName& c : csr_names)
        if (c.csr == csr)
            return c.name;
    return "ZE Rav Interface";
}

// A pooled object still holds its previous reference's data, so the events, sides and lane are
// reset here as well as the record's fields. Clearing dequeued_ keeps its capacity, and the
// reserve lets the first ten dequeues be added without allocating.
void CReference::Init(const RefStatusRecord& r, CThreadHistory* other)
{
    kind = Word(r, refword::kKind);
    unit = UnitOf(Word(r, refword::kUnit), kind);
    signal = Word(r, refword::kSignal);
    issue_cycle = Word(r, refword::kIssueCycle);
    count = Word(r, refword::kCount);
    last_address = Word(r, refword::kLastAddress);
    rmw = Word(r, refword::kRmw) == 1;
    other_thread = other;
    sender_side = receiver_side = false;
    latest_cycle = -1;
    lane = 0;
    queued_ = done_ = signalled_ = consumed_ = superseded_ = Event{};
    dequeued_.clear();
    if (dequeued_.capacity() < 10)
        dequeued_.reserve(10);
}

// The receiver's copy of an interthread signal. Its other_thread points back to the sender, which
// UpdateMirror needs to find it again, and it has no transfer size or address of its own.
void CReference::InitMirror(const RefStatusRecord& r, CThreadHistory* sender)
{
    Init(r, sender);
    count = 0;
    last_address = 0;
    rmw = false;
    receiver_side = true;
}

// latest_cycle only rises, because ApplyCatchUp sets events from newest to oldest: consumed at 120
// followed by queued at 100 leaves it at 120.
void CReference::Set(Event& e, int cycle)
{
    e.present = true;
    e.cycle = cycle;
    latest_cycle = std::max(latest_cycle, cycle);
}

void CReference::SetPutIntoQueue(int cycle)
{
    Set(queued_, cycle);
}
// Dequeues are collected in a list, unlike the other events, where a second call replaces the
// cycle.
void CReference::AddRemovedFromQueue(int cycle)
{
    dequeued_.push_back(cycle);
    latest_cycle = std::max(latest_cycle, cycle);
}
void CReference::SetDone(int cycle)
{
    Set(done_, cycle);
}
// Ignored on a reference that is only the sending side; the receiver's mirror gets the event
// through UpdateMirror.
void CReference::SetSignalled(int cycle)
{
    if (!IsSenderOnly())
        Set(signalled_, cycle);
}
void CReference::SetConsumed(int cycle)
{
    if (!IsSenderOnly())
        Set(consumed_, cycle);
}
void CReference::SetSuperseded(int cycle)
{
    Set(superseded_, cycle);
}

// Applies the single event that the record's type names. Type 0 creates a reference and is handled
// by AddRecord before it gets here.
void CReference::ApplyUpdate(const RefStatusRecord& r)
{
    switch (Word(r, refword::kUpdateType)) {
    case 1: SetPutIntoQueue(Word(r, refword::kQueued)); break;
    case 2: AddRemovedFromQueue(Word(r, refword::kDequeued)); break;
    // A receive reference takes its completion from type 7 instead, so this one must not mark it
    // done.
    case 3:
        if (unit != kRefReceive)
            SetDone(Word(r, refword::kDone));
        break;
    case 4: SetSignalled(Word(r, refword::kSignalled)); break;
    case 5: SetConsumed(Word(r, refword::kConsumed)); break;
    case 7: SetDone(Word(r, refword::kDone2)); break;
    // The superseding cycle travels in the same word as the consumed cycle; only the type tells
    // them apart.
    case 8: SetSuperseded(Word(r, refword::kConsumed)); break;
    default: HistoryFaults().Raise(HistoryFault::InvalidUpdateType); break;
    }
}

void CReference::ApplyCatchUp(const RefStatusRecord& r)
{
    // Each update type also carries the events that come before it; the
    // chain runs 8/5 -> 4 -> 7 -> 3 -> 2 -> 1.
    auto known = [&](int w) { return Word(r, w) != -1; };
    // The ifs below are deliberately not an else chain: each step sets the next, so entering at 4
    // runs through 7, 3, 2 and 1. A type 4 record with signalled 90, dequeued 70, queued 60 and -1
    // in both done words sets three events and leaves done unset.
    int step = Word(r, refword::kUpdateType);
    if (step == 8) {
        SetSuperseded(Word(r, refword::kConsumed));
        step = 4;
    } else if (step == 5) {
        SetConsumed(Word(r, refword::kConsumed));
        step = 4;
    }
    if (step == 4) {
        if (known(refword::kSignalled))
            SetSignalled(Word(r, refword::kSignalled));
        step = 7;
    }
    if (step == 7) {
        if (known(refword::kDone2))
            SetDone(Word(r, refword::kDone2));
        step = 3;
    }
    if (step == 3) {
        if (known(refword::kDone) && unit != kRefReceive)
            SetDone(Word(r, refword::kDone));
        step = 2;
    }
    if (step == 2) {
        if (known(refword::kDequeued))
            AddRemovedFromQueue(Word(r, refword::kDequeued));
        step = 1;
    }
    if (step == 1 && known(refword::kQueued))
        SetPutIntoQueue(Word(r, refword::kQueued));
}

// False means the reference is still open, which DropBefore relies on. Without a signal, or on the
// sending side alone, completion ends it; otherwise being done is not enough, and it stays open
// until its signal is consumed or superseded.
bool CReference::GetEndCycle(int& cycle) const
{
    if (signal == 0 || IsSenderOnly())
        return GetDone(cycle);
    if (GetConsumed(cycle))
        return true;
    return GetSuperseded(cycle);
}

// A receive can also be started by writing the receive request register, so such a CSR write
// counts along with the receive unit.
bool CReference::IsReceiveRequest() const
{
    return unit == kRefReceive ||
           (unit == kRefZeRav && kind == kKindFbiCsrWrite && last_address == kRcvReqCsr);
}

std::string CReference::GetCommandName() const
{
    // Indexed directly by kind, so the order must follow the kind numbers and the empty strings
    // must stay to hold their places. GetTargetName depends on the same numbers for 19 to 23.
    static const char* const names[] = {
        "",
        "[SRAM] Read",
        "[SRAM] Read Lock",
        "[SRAM] Write",
        "[SRAM] Write Unlock",
        "[SRAM] Unlock",
        "[SRAM] Bit Write",
        "[SRAM] Push",
        "[SRAM] Pop",
        "[SDRAM] Read",
        "[SDRAM] Read-Modify-Write",
        "[SDRAM] Write",
        "SDRAM TFIFO Write",
        "SDRAM RFIFO Read",
        "FBI CSR read",
        "TFIFO write",
        "FBI CSR write",
        "RFIFO read",
        "FBI fast write",
        "Scratchpad read",
        "Scratchpad write",
        "Scratchpad bit write",
        "Scratchpad inc",
        "Hash",
        "",
        "ZE rav receive operation",
    };
    if (kind < 0 || kind >= static_cast<int>(std::size(names)))
        return "";
    return names[kind];
}

namespace {
// The other thread is null when the reference has no signal, which gives an empty name.
std::string OtherName(const CThreadHistory* t)
{
    return t ? t->GetName() : std::string();
}
}  // namespace

std::string CReference::GetTargetName() const
{
    switch (unit) {
    case kRefSdram: return "Sdram";
    case kRefSram: return "Sram";
    case kRefZeRav:
        if (IsCsrKind(kind))
            return GetFbiCsrName(last_address);
        if (kind == kKindTfifoWrite)
            return "TFIFO";
        if (kind == kKindRfifoRead)
            return "RFIFO";
        if (kind >= 19 && kind <= 22)
            return "Scratchpad";
        if (kind == 23)
            return "Hash";
        return "ZE Rav Interface";
    case kRefSignal: return OtherName(other_thread);
    case kRefReceive: return "ZE rav rcv op";
    case kRefPci: return "PCI";
    default: HistoryFaults().Raise(HistoryFault::InvalidUnit); return "";
    }
}

// The record holds the last address, so the first is worked back from the count: last address
// 0x103 with 4 lwords gives "addr = 0x00000100". Signals, receive references and CSR accesses
// return earlier because they have no address range to show.
std::string CReference::GetDescription(bool hexadecimal) const
{
    if (unit == kRefSignal)
        return (IsReceivingOnly() ? "Interthread signal from " : "Interthread signal to ") +
               OtherName(other_thread);
    std::string text = GetCommandName();
    if (rmw)
        text += "(RMW)";
    if (unit == kRefReceive)
        return text;
    text += "; ";
    if (unit == kRefZeRav && IsCsrKind(kind)) {
        std::string csr = GetFbiCsrName(last_address);
        for (char& c : csr)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text + csr;
    }
    char buf[64];
    if (unit == kRefSdram || (unit == kRefZeRav && (kind == kKindTfifoWrite || kind == kKindRfifoRead)))
        std::snprintf(buf, sizeof buf, "%d qword(s); ", count);
    else if (unit == kRefSram || unit == kRefPci || unit == kRefZeRav)
        std::snprintf(buf, sizeof buf, "%d lword(s); ", count);
    else {
        HistoryFaults().Raise(HistoryFault::InvalidUnit);
        buf[0] = 0;
    }
    text += buf;
    // Unsigned arithmetic: the record's words are the simulator's, and a
    // count larger than the address must not overflow.
    uint32_t first = static_cast<uint32_t>(last_address) - static_cast<uint32_t>(count) + 1u;
    if (hexadecimal)
        std::snprintf(buf, sizeof buf, "addr = 0x%.8x", first);
    else
        std::snprintf(buf, sizeof buf, "addr = %d", static_cast<int32_t>(first));
    return text + buf;
}

// Hands out a spare object or makes a new one. The pool keeps ownership through all_, so callers
// hold plain pointers and must give them back rather than delete them. The contents may be stale
// until Init or InitMirror runs.
CReference* CReferencePool::Take()
{
    std::lock_guard<std::mutex> hold(lock_);
    if (spare_.empty()) {
        all_.push_back(std::make_unique<CReference>());
        ++made_;
        // Room for every reference ever made, so that giving back never
        // allocates.
        spare_.reserve(all_.capacity());
        return all_.back().get();
    }
    CReference* r = spare_.back();
    spare_.pop_back();
    return r;
}

// The caller must drop its pointer and give each object back only once; a second Give would let
// two later Takes return the same object.
void CReferencePool::Give(CReference* r)
{
    std::lock_guard<std::mutex> hold(lock_);
    spare_.push_back(r);
}

size_t CReferencePool::Spare() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return spare_.size();
}

size_t CReferencePool::Made() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return made_;
}

// Adds the reference to this history and, for a signal to another thread, a mirror to that
// thread's. The returned pointer survives growth of refs_, which stores pointers and not objects.
CReference* CReferenceHistory::CreateReference(const RefStatusRecord& r)
{
    CThreadHistory* other = nullptr;
    CChipThreadHistory* chip = owner_->GetChip();
    if (Word(r, refword::kSignal) != 0)
        other = chip->ThreadAt(Word(r, refword::kSignalledEngine), Word(r, refword::kSignalledContext));
    CReference* ref = pool_->Take();
    ref->Init(r, other);
    refs_.push_back(ref);
    if (Word(r, refword::kUnit) == kRecordFbi && Word(r, refword::kKind) == kKindInterthreadSignal) {
        ref->sender_side = true;
        // A thread that signals itself gets one reference with both sides set; a mirror would show
        // the same signal twice in one history.
        if (other == owner_)
            ref->receiver_side = true;
        else if (other)
            other->References().CreateMirror(r, owner_);
    }
    return ref;
}

// The mirror keeps the sender's issue cycle, so later records for the sender's reference can be
// matched to it.
CReference* CReferenceHistory::CreateMirror(const RefStatusRecord& r, CThreadHistory* sender)
{
    CReference* ref = pool_->Take();
    ref->InitMirror(r, sender);
    refs_.push_back(ref);
    return ref;
}

void CReferenceHistory::AddRecord(const RefStatusRecord& r)
{
    if (Word(r, refword::kUpdateType) == 0) {
        CreateReference(r);
        return;
    }
    // The issue cycle identifies a reference within its own thread, and the first match takes the
    // update.
    const int issue = Word(r, refword::kIssueCycle);
    for (CReference* ref : refs_) {
        // Mirrors carry another thread's issue cycle, which may equal this one by chance, so they
        // are passed over.
        if (ref->issue_cycle != issue || ref->IsReceivingOnly())
            continue;
        // The receiver's copy is updated from the same record, since the record reaches only the
        // sender's history directly.
        if (ref->sender_side && !ref->receiver_side && ref->other_thread)
            ref->other_thread->References().UpdateMirror(r);
        ref->ApplyUpdate(r);
        return;
    }
    // No reference with this issue cycle is held, so it is created now and given the earlier
    // events the record still carries.
    CreateReference(r)->ApplyCatchUp(r);
}

// Matches on the sender as well as the issue cycle, because two threads may signal this one with
// references issued in the same cycle. A record without a matching mirror is ignored.
void CReferenceHistory::UpdateMirror(const RefStatusRecord& r)
{
    CThreadHistory* sender =
        owner_->GetChip()->ThreadAt(Word(r, refword::kEngine), Word(r, refword::kContext));
    const int issue = Word(r, refword::kIssueCycle);
    for (CReference* ref : refs_)
        if (ref->receiver_side && ref->issue_cycle == issue && ref->other_thread == sender) {
            ref->ApplyUpdate(r);
            return;
        }
}

void CReferenceHistory::DropBefore(int first_cycle)
{
    // References issued before the window stay while they are open or end
    // inside it; of the open ones only the newest few are kept.
    size_t before = 0;
    // This relies on refs_ being in issue order: counting stops at the first reference issued
    // inside the window, and everything from there on is kept.
    while (before < refs_.size() && refs_[before]->issue_cycle < first_cycle)
        ++before;
    if (before == 0)
        return;
    size_t open = 0;
    for (size_t i = 0; i < before; ++i) {
        int end = 0;
        if (!refs_[i]->GetEndCycle(end))
            ++open;
    }
    // With 40 open references before the window, 8 are dropped. The loop below meets the oldest
    // first, so those are the ones to go.
    size_t drop_open = open > kMaxOpenBeforeWindow ? open - kMaxOpenBeforeWindow : 0;
    size_t kept = 0;
    for (size_t i = 0; i < refs_.size(); ++i) {
        CReference* ref = refs_[i];
        bool remove = false;
        if (i < before) {
            int end = 0;
            // With first_cycle 1000, a reference that ended at 1000 is removed and one that ended
            // at 1001 stays.
            if (ref->GetEndCycle(end))
                remove = end <= first_cycle;
            else if (drop_open > 0) {
                remove = true;
                --drop_open;
            }
        }
        // Compacts in place and keeps the order. kept never passes i, so no pointer is overwritten
        // before it has been read.
        if (remove)
            pool_->Give(ref);
        else
            refs_[kept++] = ref;
    }
    refs_.resize(kept);
}

void CReferenceHistory::RemoveAll()
{
    // The references go back to the pool before the list is cleared; otherwise they would stay
    // allocated there but never be handed out again.
    for (CReference* ref : refs_)
        pool_->Give(ref);
    refs_.clear();
}
