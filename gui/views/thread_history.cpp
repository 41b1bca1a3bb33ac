/*
 * Records what each thread of a chip did per cycle and works out where its rows are drawn. For a
 * cycle, the manager's OnCycle advances each chip's range, then an engine's RecordCycle extends
 * the threads' runs of equal state, stores a sample in a ring and updates the statistics. When the
 * ring is full, the cycle that falls out also trims the runs and references. References arrive
 * separately through AddReference. Display changes only clear layout_valid_, and LayoutRows does
 * the work when next called. Where both locks are needed, the manager's is taken before an
 * engine's.
 */
#include "gui/views/thread_history.h"

#include <algorithm>

// The capacity must be a power of two, because positions wrap with a bit mask. Growth keeps it so:
// an empty buffer becomes 16, then 32, and so on.
void CSegmentRing::push_back(const CThreadHistorySegment& s)
{
    if (size_ == buf_.size()) {
        // Only a thread with more runs than ever before comes here.
        std::vector<CThreadHistorySegment> bigger(std::max<size_t>(16, buf_.size() * 2));
        // Copies in order from the oldest entry, which is why head_ can restart at 0.
        for (size_t i = 0; i < size_; ++i)
            bigger[i] = (*this)[i];
        buf_.swap(bigger);
        head_ = 0;
    }
    // With a capacity of 16, head_ at 14 and three entries, the new one goes to 17 & 15 = 1.
    buf_[(head_ + size_) & (buf_.size() - 1)] = s;
    ++size_;
}

// The ring must not be empty; DropBefore checks that before calling.
void CSegmentRing::pop_front()
{
    head_ = (head_ + 1) & (buf_.size() - 1);
    --size_;
}

// ---- CThreadHistory ----

CThreadHistory::CThreadHistory(CMicroEngineHistory* engine, int context, CThreadHistoryFlags* flags,
                               CReferencePool* pool)
    : engine_(engine), context_(context), flags_(flags), references_(this, pool)
{
}

int CThreadHistory::GetCommandId() const
{
    // Four consecutive ids per engine: engine 2, context 3 is kFirstCommandId + 11.
    return kFirstCommandId + 4 * engine_->GetNumber() + context_;
}
CChipThreadHistory* CThreadHistory::GetChip() const
{
    return engine_->GetChip();
}
std::string CThreadHistory::GetName() const
{
    return GetChip()->ThreadName(engine_->GetNumber(), context_);
}
bool CThreadHistory::IsDisplayed() const
{
    return flags_->displayed;
}
bool CThreadHistory::AreReferencesDisplayed() const
{
    return flags_->references_displayed;
}
bool CThreadHistory::AreLabelsDisplayed() const
{
    return flags_->labels_displayed;
}

// Extends the last run only if it ended on the cycle before with the same state. Stalls at cycles
// 10, 11 and 12 make one segment 10 to 12; another at 14 starts a new one, and the gap at 13 shows
// that the thread was not recorded then.
void CThreadHistory::RecordState(int cycle, int state)
{
    if (!segments_.empty()) {
        CThreadHistorySegment& last = segments_.back();
        if (last.last == cycle - 1 && last.state == state) {
            last.last = cycle;
            return;
        }
    }
    AddSegment(cycle, state);
}

void CThreadHistory::AddSegment(int cycle, int state)
{
    segments_.push_back({cycle, cycle, state});
}

// Looks at the oldest segment only. That is enough because StoreSample calls it for each single
// step of the first cycle. With first_cycle 6, a segment 3 to 5 is removed and one from 3 to 9
// becomes 6 to 9.
void CThreadHistory::DropBefore(int first_cycle)
{
    if (!segments_.empty()) {
        CThreadHistorySegment& s = segments_.front();
        if (s.last < first_cycle)
            segments_.pop_front();
        else if (s.first < first_cycle)
            s.first = first_cycle;
    }
    // Done even without segments, since references are kept independently of them.
    references_.DropBefore(first_cycle);
}

void CThreadHistory::ClearSegments()
{
    segments_.clear();
}

// ---- CMicroEngineHistory ----

CMicroEngineHistory::CMicroEngineHistory(CChipThreadHistory* chip, int number,
                                         std::array<CThreadHistoryFlags, 4>& flags, CReferencePool* pool,
                                         int history_cycles)
    : chip_(chip), number_(number), flags_(flags), ring_(static_cast<size_t>(std::max(1, history_cycles)))
{
    // Each thread gets a pointer to its flags in the chip's own array, so a change made through
    // the chip takes effect without being passed on.
    for (int c = 0; c < 4; ++c)
        threads_[static_cast<size_t>(c)] =
            std::make_unique<CThreadHistory>(this, c, &flags_[static_cast<size_t>(c)], pool);
}

// Empties the ring but not the threads' segments and references, so SetHistoryCycles clears those
// first. At least one slot is kept, as the index arithmetic divides by the size.
void CMicroEngineHistory::SetHistoryLength(int cycles)
{
    ring_.assign(static_cast<size_t>(std::max(1, cycles)), Sample{});
    newest_ = oldest_ = first_cycle_ = last_cycle_ = -1;
}

void CMicroEngineHistory::Clear()
{
    // A newest_ of -1 marks the ring as empty. The old samples stay in memory, but CycleToIndex no
    // longer reaches them. The statistics are not part of this and keep counting.
    newest_ = oldest_ = first_cycle_ = last_cycle_ = -1;
    for (auto& t : threads_) {
        t->ClearSegments();
        t->References().RemoveAll();
    }
}

void CMicroEngineHistory::RecordCycle(int cycle, int context, int address, int state)
{
    std::lock_guard<std::mutex> g(lock_);
    // States up to kStateIdle concern the whole engine and go to all four threads. Any other state
    // belongs to the one running context, and the other threads get a gap.
    if (state <= kStateIdle)
        for (auto& t : threads_)
            t->RecordState(cycle, state);
    else if (context >= 0 && context < 4)
        threads_[static_cast<size_t>(context)]->RecordState(cycle, state);
    StoreSample(cycle, context, address);
    CountState(cycle, context, state);
}

// The caller must hold the engine's lock and come once per consecutive cycle: after the first
// sample, last_cycle_ is counted up instead of being taken from cycle.
void CMicroEngineHistory::StoreSample(int cycle, int context, int address)
{
    const int capacity = static_cast<int>(ring_.size());
    if (newest_ < 0) {
        newest_ = oldest_ = 0;
        first_cycle_ = last_cycle_ = cycle;
    } else {
        newest_ = newest_ + 1 == capacity ? 0 : newest_ + 1;
        ++last_cycle_;
        // The new sample has taken the oldest slot. With four slots holding cycles 10 to 13, cycle
        // 14 goes to slot 0, oldest_ moves to 1 and first_cycle_ to 11, and the threads drop what
        // lies before 11.
        if (newest_ == oldest_) {
            oldest_ = oldest_ + 1 == capacity ? 0 : oldest_ + 1;
            ++first_cycle_;
            for (auto& t : threads_)
                t->DropBefore(first_cycle_);
        }
    }
    // Samples are narrowed to save room, so an address has to fit 16 signed bits and a context 8.
    ring_[static_cast<size_t>(newest_)] = {static_cast<int16_t>(address), static_cast<int8_t>(context)};
}

void CMicroEngineHistory::CountState(int cycle, int context, int state)
{
    // Disabled cycles are left out of the sample count, so the percentages refer to enabled cycles
    // only.
    if (state == kStateDisabled)
        return;
    if (stats_samples_ == 0)
        stats_first_ = cycle;
    ++stats_samples_;
    if (state == kStateIdle) {
        ++stats_idle_;
        return;
    }
    if (context < 0 || context >= 4)
        return;
    ContextCounts& c = stats_[static_cast<size_t>(context)];
    if (state == kStateStalled)
        ++c.stalled;
    else if (state == kStateAborted)
        ++c.aborted;
    else if (state == kStateExecuting)
        ++c.executing;
}

// Adds the distance from the first kept cycle to the oldest slot. With four slots, oldest_ 1 and
// first_cycle_ 11, cycle 14 gives (1 + 3) % 4 = 0. The sum is 64 bits wide so that it cannot
// overflow.
int CMicroEngineHistory::CycleToIndex(int cycle) const
{
    if (newest_ < 0 || cycle < first_cycle_ || cycle > last_cycle_)
        return -1;
    return static_cast<int>((static_cast<int64_t>(oldest_) + (cycle - first_cycle_)) %
                            static_cast<int64_t>(ring_.size()));
}

// A cycle outside the kept range returns false and leaves the outputs as they were.
bool CMicroEngineHistory::GetSample(int cycle, int& context, int& address) const
{
    int i = CycleToIndex(cycle);
    if (i < 0)
        return false;
    context = ring_[static_cast<size_t>(i)].context;
    address = ring_[static_cast<size_t>(i)].address;
    return true;
}

void CMicroEngineHistory::ShowCodeLabels(bool on)
{
    for (auto& f : flags_)
        f.labels_displayed = on;
    // Rows with labels need extra height, so the row positions have to be worked out again.
    chip_->InvalidateLayout();
}

void CMicroEngineHistory::ShowReferences(bool on)
{
    for (auto& f : flags_)
        f.references_displayed = on;
    chip_->InvalidateLayout();
}

bool CMicroEngineHistory::OwnsCommandId(int id) const
{
    return id == GetShowReferencesId() || id == GetHideReferencesId() || id == GetShowCodeLabelsId() ||
           id == GetHideCodeLabelsId();
}

void CMicroEngineHistory::ResetStatistics()
{
    // Moves the start past the samples being dropped: a start of 100 with 50 samples becomes 150.
    // The next counted cycle then sets it anew.
    stats_first_ += stats_samples_;
    stats_samples_ = stats_idle_ = 0;
    stats_.fill({});
}

namespace {
// No samples gives 0 instead of a division by zero. The product is 64 bits wide, since a count
// above 21474836 times 100 would overflow 32 bits.
float Percent(int count, int samples)
{
    return samples == 0
               ? 0.0f
               : static_cast<float>(static_cast<double>(static_cast<int64_t>(count) * 100) / samples);
}
}  // namespace

void CMicroEngineHistory::GetEngineStats(float& executing, float& aborted, float& stalled, float& idle) const
{
    int e = 0, a = 0, s = 0;
    for (const ContextCounts& c : stats_) {
        e += c.executing;
        a += c.aborted;
        s += c.stalled;
    }
    executing = Percent(e, stats_samples_);
    aborted = Percent(a, stats_samples_);
    stalled = Percent(s, stats_samples_);
    idle = Percent(stats_idle_, stats_samples_);
}

void CMicroEngineHistory::GetThreadStats(int context, float& executing, float& aborted, float& stalled,
                                         float& swapped_out) const
{
    // Unlike the recording methods, this throws std::out_of_range for a context that does not
    // exist.
    const ContextCounts& c = stats_.at(static_cast<size_t>(context));
    executing = Percent(c.executing, stats_samples_);
    aborted = Percent(c.aborted, stats_samples_);
    stalled = Percent(c.stalled, stats_samples_);
    // What remains counts as swapped out, engine idle cycles included. Of 200 samples with 50
    // executing, 10 aborted and 20 stalled, 120 remain, which is 60 percent.
    swapped_out = Percent(stats_samples_ - c.executing - c.aborted - c.stalled, stats_samples_);
}

// ---- CChipThreadHistory ----

CChipThreadHistory::CChipThreadHistory()
{
    // The engines keep pointers to this chip, its flags and its pool, so the chip must stay at the
    // same address while they exist.
    for (int e = 0; e < kEngines; ++e)
        engines_[static_cast<size_t>(e)] =
            std::make_unique<CMicroEngineHistory>(this, e, threads[static_cast<size_t>(e)], &pool_);
}

// Like the two setters below, throws std::out_of_range for a bad index.
void CChipThreadHistory::SetThreadDisplayed(int engine, int context, bool on)
{
    threads.at(static_cast<size_t>(engine)).at(static_cast<size_t>(context)).displayed = on;
    layout_valid_ = false;
}
void CChipThreadHistory::SetLabelsDisplayed(int engine, int context, bool on)
{
    threads.at(static_cast<size_t>(engine)).at(static_cast<size_t>(context)).labels_displayed = on;
    layout_valid_ = false;
}
void CChipThreadHistory::SetReferencesDisplayed(int engine, int context, bool on)
{
    threads.at(static_cast<size_t>(engine)).at(static_cast<size_t>(context)).references_displayed = on;
    layout_valid_ = false;
}

// Returns null for numbers out of range, which AddReference relies on to discard records it cannot
// file.
CThreadHistory* CChipThreadHistory::ThreadAt(int engine, int context)
{
    if (engine < 0 || engine >= kEngines || context < 0 || context >= 4)
        return nullptr;
    return &Engine(engine).Thread(context);
}

std::string CChipThreadHistory::ThreadName(int engine, int context) const
{
    if (thread_namer)
        return thread_namer(engine, context);
    // Used when no namer is set: engine 2, context 3 is "Thread11".
    return "Thread" + std::to_string(context + 4 * engine);
}

void CChipThreadHistory::RefreshCodeLabels()
{
    for (int e = 0; e < kEngines; ++e) {
        const LabelFinder find = label_finder ? label_finder(e) : LabelFinder();
        Engine(e).Labels().Resolve(find);
    }
    layout_valid_ = false;
}

// A chip without a manager shows its labels, and likewise its references; the threads' own flags
// still apply on top.
bool CChipThreadHistory::CodeLabelsShown() const
{
    return !manager_ || manager_->code_label_display;
}
bool CChipThreadHistory::ReferencesShown() const
{
    return !manager_ || manager_->reference_display;
}

void CChipThreadHistory::RecordCycle(int cycle)
{
    last_cycle_ = cycle;
    if (has_data_) {
        // Keeps the range at history_length_ cycles. With a length of 100 and a first cycle of 0,
        // cycle 100 moves the start to 1. It moves one step per call, so it relies on being called
        // for each cycle.
        if (cycle - history_length_ >= first_cycle_)
            ++first_cycle_;
    } else {
        first_cycle_ = cycle;
        has_data_ = true;
    }
    layout_valid_ = false;
}

void CChipThreadHistory::GetCycleRange(int& first, int& last) const
{
    first = first_cycle_;
    last = last_cycle_;
}

// Locks one engine at a time. With has_data_ false, the next recorded cycle starts a new range.
void CChipThreadHistory::Clear()
{
    for (auto& e : engines_) {
        std::lock_guard<std::mutex> g(e->Lock());
        e->Clear();
    }
    has_data_ = false;
    first_cycle_ = last_cycle_ = 0;
    layout_valid_ = false;
}

void CChipThreadHistory::AddReference(const RefStatusRecord& r)
{
    // A receive record is filed under the thread it signals, all others under the thread that
    // issued them.
    const bool receive = static_cast<int32_t>(r[refword::kKind]) == kKindReceive;
    const int engine = static_cast<int32_t>(r[receive ? refword::kSignalledEngine : refword::kEngine]);
    const int context = static_cast<int32_t>(r[receive ? refword::kSignalledContext : refword::kContext]);
    CThreadHistory* thread = ThreadAt(engine, context);
    if (!thread)
        return;  // a thread this chip does not have: nothing to file it under
    // A signal to a thread of another engine touches that engine's records
    // as well; engines are locked in number order so that two records
    // crossing each other cannot deadlock.
    const int signalled = static_cast<int32_t>(r[refword::kSignalledEngine]);
    CMicroEngineHistory& own = *thread->GetEngine();
    CMicroEngineHistory* other = nullptr;
    // An engine signalling one of its own threads is excluded, since taking the same mutex twice
    // would deadlock.
    if (r[refword::kSignal] != 0 && signalled >= 0 && signalled < kEngines && signalled != engine)
        other = &Engine(signalled);
    if (!other) {
        std::lock_guard<std::mutex> g(own.Lock());
        thread->References().AddRecord(r);
        return;
    }
    // A record from engine 4 to 1 and one from engine 1 to 4 both lock engine 1 first.
    CMicroEngineHistory* first = own.GetNumber() < other->GetNumber() ? &own : other;
    CMicroEngineHistory* second = first == &own ? other : &own;
    std::lock_guard<std::mutex> g1(first->Lock());
    std::lock_guard<std::mutex> g2(second->Lock());
    thread->References().AddRecord(r);
}

// Compares the id with each thread's in turn; thread is set to null when none matches.
bool CChipThreadHistory::FindThreadByCommandId(int id, CThreadHistory*& thread)
{
    for (int e = 0; e < kEngines; ++e)
        for (int c = 0; c < 4; ++c)
            if (Engine(e).Thread(c).GetCommandId() == id) {
                thread = &Engine(e).Thread(c);
                return true;
            }
    thread = nullptr;
    return false;
}

bool CChipThreadHistory::FindEngineByCommandId(int id, CMicroEngineHistory*& engine)
{
    for (int e = 0; e < kEngines; ++e)
        if (Engine(e).OwnsCommandId(id)) {
            engine = &Engine(e);
            return true;
        }
    engine = nullptr;
    return false;
}

// Returns true only if the rows were worked out again. y runs down the chip, while pending holds
// the space owed below the last displayed row and is added only when another displayed row
// follows, so hidden threads take no room.
bool CChipThreadHistory::LayoutRows(int /*reserved*/, int label_gap, int row_pitch, int label_height,
                                    int label_spacing, int lane_height, int top_offset)
{
    if (layout_valid_)
        return false;
    const bool labels_on = CodeLabelsShown();
    const bool refs_on = ReferencesShown();
    std::vector<CReference*> holders;
    int y = 0;
    int pending = top_offset;
    bool first_row = true;
    for (auto& engine : engines_) {
        // Held for the whole engine because the loop reads its reference list and writes the
        // references' lanes.
        std::lock_guard<std::mutex> g(engine->Lock());
        int band_top = -1;
        int row_bottom = 0;
        engine->has_displayed_rows = false;
        for (int c = 0; c < 4; ++c) {
            CThreadHistory& t = engine->Thread(c);
            if (!t.IsDisplayed())
                continue;
            engine->has_displayed_rows = true;
            y += pending;
            int label_room = 0;
            if (labels_on && t.AreLabelsDisplayed()) {
                if (!first_row)
                    y += label_gap;
                label_room = label_height + label_spacing;
                y += label_room;
            } else if (!first_row) {
                y += row_pitch;
            }
            first_row = false;
            // The band starts above the labels of the engine's first displayed row or, without
            // labels, half a row pitch above it.
            if (band_top == -1)
                band_top = label_room ? y - label_room : y - row_pitch / 2;
            int lane_room = 0;
            if (refs_on && t.AreReferencesDisplayed()) {
                holders.clear();
                for (CReference* r : t.References().References()) {
                    bool placed = false;
                    // Each holder is the latest reference in its lane, and the first lane already
                    // free is reused. References over cycles 10 to 20, 15 to 30 and 21 to 25 get
                    // lanes 1, 2 and 1.
                    for (CReference*& h : holders) {
                        int end = 0;
                        // The comparison is strict, so a reference issued in the cycle another
                        // ends gets a different lane. One without an end keeps its lane occupied.
                        if (h->GetEndCycle(end) && end < r->issue_cycle) {
                            r->lane = h->lane;
                            h = r;
                            placed = true;
                            break;
                        }
                    }
                    if (!placed) {
                        // A replaced holder passes on its lane, so holders stay sorted by lane and
                        // the last one has the highest number.
                        r->lane = holders.empty() ? 1 : holders.back()->lane + 1;
                        holders.push_back(r);
                    }
                }
                lane_room = holders.empty() ? 0 : holders.back()->lane * lane_height;
            }
            t.SetRowLayout(y, label_room, lane_room);
            // Overwritten by each displayed row, so the engine's last one sets the bottom of its
            // band.
            row_bottom = lane_room ? y + lane_room : y + row_pitch / 2;
            pending = lane_room;
        }
        if (engine->has_displayed_rows) {
            engine->SetRowRange(band_top, row_bottom);
            // Half a pitch more separates this engine's band from the next displayed row.
            pending += row_pitch / 2;
        }
    }
    layout_valid_ = true;
    return true;
}

// ---- CThreadHistoryMgr ----

void CThreadHistoryMgr::CopySettings(const CThreadHistoryMgr& o)
{
    // Copies display settings only; the chips, the stop condition and the history length stay as
    // they are.
    colors = o.colors;
    reference_display = o.reference_display;
    code_label_display = o.code_label_display;
}

void CThreadHistoryMgr::SetChips(std::vector<CChipThreadHistory*> chips)
{
    std::lock_guard<std::mutex> g(lock_);
    chips_ = std::move(chips);
    for (CChipThreadHistory* c : chips_)
        c->SetManager(this);
}

// Does not lock: both display setters call it with lock_ held, and locking again would deadlock.
void CThreadHistoryMgr::InvalidateLayouts()
{
    for (CChipThreadHistory* c : chips_)
        c->InvalidateLayout();
}

void CThreadHistoryMgr::RefreshCodeLabels()
{
    for (CChipThreadHistory* c : chips_)
        c->RefreshCodeLabels();
}

void CThreadHistoryMgr::SetReferenceDisplay(bool on)
{
    std::lock_guard<std::mutex> g(lock_);
    reference_display = on;
    InvalidateLayouts();
}

void CThreadHistoryMgr::SetCodeLabelDisplay(bool on)
{
    std::lock_guard<std::mutex> g(lock_);
    code_label_display = on;
    InvalidateLayouts();
}

void CThreadHistoryMgr::OnCycle(int cycle)
{
    bool stop = false;
    {
        std::lock_guard<std::mutex> g(lock_);
        for (CChipThreadHistory* c : chips_)
            c->RecordCycle(cycle);
        // Compares for equality, so the stop is requested at exactly that cycle and not at later
        // ones.
        stop = stop_when_done && cycle == stop_cycle;
    }
    // Called after the lock is released, so that the callback can use the manager's locking
    // methods without deadlocking.
    if (stop && stop_simulation)
        stop_simulation();
}

void CThreadHistoryMgr::SetHistoryCycles(int cycles)
{
    std::lock_guard<std::mutex> g(lock_);
    // Comes first because the engines' SetHistoryLength resets only the ring; older segments and
    // references would otherwise outlast it. ClearAll would lock a second time here.
    ClearAllLocked();
    history_cycles = cycles;
    for (CChipThreadHistory* c : chips_) {
        c->SetHistoryLength(cycles);
        for (int e = 0; e < CChipThreadHistory::kEngines; ++e) {
            std::lock_guard<std::mutex> ge(c->Engine(e).Lock());
            c->Engine(e).SetHistoryLength(cycles);
        }
    }
}

void CThreadHistoryMgr::ClearAll()
{
    std::lock_guard<std::mutex> g(lock_);
    ClearAllLocked();
}

// The caller must hold lock_. Each chip's Clear then takes the engine locks itself, so none of
// them may be held here.
void CThreadHistoryMgr::ClearAllLocked()
{
    for (CChipThreadHistory* c : chips_)
        c->Clear();
}
