// Memory and signal references of the microengines' threads, as the
// simulator's reference-status records report them: one CReference per
// reference, in the history of the thread it belongs to, updated by every
// later record of the same reference. References come from a pool that the
// chip's history shares, so that a run that keeps issuing and trimming
// references stops allocating once the pool holds enough of them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CThreadHistory;

// One reference-status record: twenty 32-bit words, as the simulator's
// reference-status call-back delivers them.
constexpr int kRefStatusWords = 20;
using RefStatusRecord = std::array<uint32_t, kRefStatusWords>;

// Record words by meaning.
namespace refword {
constexpr int kUnit = 1, kKind = 2, kSignal = 3, kAddress = 4, kEngine = 5, kContext = 6,
              kSignalledEngine = 7, kSignalledContext = 8, kCount = 9, kLastAddress = 10, kRmw = 11,
              kIssueCycle = 12, kUpdateType = 13, kQueued = 14, kDequeued = 15, kDone = 16, kSignalled = 17,
              kConsumed = 18, kDone2 = 19;
}

// The simulator's units in a record.
enum RecordUnit { kRecordSram = 0, kRecordSdram = 1, kRecordFbi = 2, kRecordPci = 3 };
// A reference's unit as the history draws it.
enum RefUnit { kRefSdram = 0, kRefSram = 1, kRefZeRav = 2, kRefSignal = 3, kRefReceive = 4, kRefPci = 5 };
constexpr int kKindFbiCsrRead = 14, kKindTfifoWrite = 15, kKindFbiCsrWrite = 16, kKindRfifoRead = 17,
              kKindFastWrite = 18, kKindInterthreadSignal = 24, kKindReceive = 25;

// The five reference colours (0x00BBGGRR each): SDRAM unit, SRAM unit, ZE
// Rav Interface unit, interthread signal, ZE rav receive operation.
struct CReferenceColors {
    std::array<uint32_t, 5> colors{};
    bool operator==(const CReferenceColors&) const = default;
};

class CReference {
public:
    // The receive-request CSR of the FBI unit.
    static constexpr int kRcvReqCsr = 7;

    void Init(const RefStatusRecord& r, CThreadHistory* other);
    void InitMirror(const RefStatusRecord& r, CThreadHistory* sender);

    void ApplyUpdate(const RefStatusRecord& r);
    void ApplyCatchUp(const RefStatusRecord& r);

    void SetPutIntoQueue(int cycle);
    void AddRemovedFromQueue(int cycle);
    void SetDone(int cycle);
    void SetSignalled(int cycle);
    void SetConsumed(int cycle);
    void SetSuperseded(int cycle);

    bool GetPutIntoQueue(int& cycle) const { return Get(queued_, cycle); }
    bool GetDone(int& cycle) const { return Get(done_, cycle); }
    bool GetSignalled(int& cycle) const { return Get(signalled_, cycle); }
    bool GetConsumed(int& cycle) const { return Get(consumed_, cycle); }
    bool GetSuperseded(int& cycle) const { return Get(superseded_, cycle); }
    const std::vector<int>& RemovedFromQueue() const { return dequeued_; }
    bool GetEndCycle(int& cycle) const;
    bool IsReceiveRequest() const;

    std::string GetCommandName() const;
    std::string GetTargetName() const;
    std::string GetDescription(bool hexadecimal) const;

    int unit = -1;
    int kind = 0;
    int signal = 0;
    bool sender_side = false;
    bool receiver_side = false;
    int issue_cycle = 0;
    int latest_cycle = -1;
    int count = 0;
    int last_address = 0;
    bool rmw = false;
    int lane = 0;
    CThreadHistory* other_thread = nullptr;

    bool IsReceivingOnly() const { return receiver_side && !sender_side; }

private:
    struct Event {
        bool present = false;
        int cycle = 0;
    };
    static bool Get(const Event& e, int& cycle)
    {
        cycle = e.cycle;
        return e.present;
    }
    void Set(Event& e, int cycle);
    // The sending record of a signal to another thread: its receiving
    // record takes the signalled and consumed events.
    bool IsSenderOnly() const { return sender_side && !receiver_side; }

    Event queued_, done_, signalled_, consumed_, superseded_;
    std::vector<int> dequeued_;  // kept when the pool reuses the record
};

// Spare references of one chip. Taken and given back on the session worker
// thread and, for trims and clears, on the GUI thread, each under the lock
// of its own engine: engines of one chip share the pool, so it has a lock
// of its own.
class CReferencePool {
public:
    CReferencePool() = default;
    CReferencePool(const CReferencePool&) = delete;
    CReferencePool& operator=(const CReferencePool&) = delete;
    CReference* Take();
    void Give(CReference* r);
    size_t Spare() const;
    size_t Made() const;

private:
    mutable std::mutex lock_;
    std::vector<std::unique_ptr<CReference>> all_;
    std::vector<CReference*> spare_;
    size_t made_ = 0;
};

// The references of one thread, in order of creation.
class CReferenceHistory {
public:
    CReferenceHistory(CThreadHistory* owner, CReferencePool* pool) : owner_(owner), pool_(pool) {}
    ~CReferenceHistory() { RemoveAll(); }
    CReferenceHistory(const CReferenceHistory&) = delete;
    CReferenceHistory& operator=(const CReferenceHistory&) = delete;

    void AddRecord(const RefStatusRecord& r);
    void UpdateMirror(const RefStatusRecord& r);
    CReference* CreateReference(const RefStatusRecord& r);
    CReference* CreateMirror(const RefStatusRecord& r, CThreadHistory* sender);
    void DropBefore(int first_cycle);
    void RemoveAll();

    const std::vector<CReference*>& References() const { return refs_; }

private:
    CThreadHistory* owner_;
    CReferencePool* pool_;
    std::vector<CReference*> refs_;
};

// The name of an FBI CSR by its number; "ZE Rav Interface" for a number that
// names none.
const char* GetFbiCsrName(int csr);
