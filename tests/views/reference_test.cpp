/*
 * Feeds a chip's thread histories with reference records and checks what the threads then hold.
 * Rec fills in a record and Make turns it into what AddReference takes: a creation record files a
 * reference, and later ones with the same issue data update it. Tests then read events,
 * descriptions and end cycles back, trim or clear the histories, and look at the pool that lends
 * the reference objects. Faults can be raised on the recording thread and are shown later through
 * the host's prompt.
 */
#include "gui/shell/core/host.h"
#include "gui/views/history_errors.h"
#include "gui/views/thread_history.h"
#include "history_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// A reference's events flattened for comparison in one go: a cycle of -1 means the event was not
// recorded, so Events{} stands for a reference that has none.
struct Events {
    int queued = -1, done = -1, signalled = -1, consumed = -1, superseded = -1;
    std::vector<int> dequeued{};
    bool operator==(const Events&) const = default;
};
Events EventsOf(const CReference& r)
{
    Events e;
    int c = 0;
    if (r.GetPutIntoQueue(c))
        e.queued = c;
    if (r.GetDone(c))
        e.done = c;
    if (r.GetSignalled(c))
        e.signalled = c;
    if (r.GetConsumed(c))
        e.consumed = c;
    if (r.GetSuperseded(c))
        e.superseded = c;
    e.dequeued = r.RemovedFromQueue();
    return e;
}

// Each update repeats the thread and issue cycle of the creation and lands on the same record. The
// dequeue cycles 110 and 111 add up in order, and the type 3 record, which still carries 111, does
// not add it a second time.
TEST(ReferenceRecords, UpdatesOfOneReferenceCollectOnItsRecord)
{
    CChipThreadHistory chip;
    CThreadHistory& t = *chip.ThreadAt(1, 2);
    Rec r{.engine = 1, .context = 2, .issue = 100};
    chip.AddReference(r.Make());
    for (auto [type, queued, dequeued, done] :
         {std::tuple{1, 104, -1, -1}, {2, 104, 110, -1}, {2, 104, 111, -1}, {3, 104, 111, 130}}) {
        Rec u = r;
        u.type = type, u.queued = queued, u.dequeued = dequeued, u.done = done;
        chip.AddReference(u.Make());
    }
    ASSERT_EQ(t.References().References().size(), 1u);
    const CReference& ref = *t.References().References()[0];
    EXPECT_EQ(EventsOf(ref), (Events{.queued = 104, .done = 130, .dequeued = {110, 111}}));
    EXPECT_EQ(ref.latest_cycle, 130);
}

TEST(ReferenceRecords, AMissedCreationIsCaughtUpFromTheRecord)
{
    CChipThreadHistory chip;
    // Type 4 for a reference never created: words 17, 19, 16, 15, 14 that
    // are known are all stored; 19 being -1 leaves 16 as the done cycle.
    Rec u{.unit = kRecordSdram,
          .kind = 9,
          .signal = 1,
          .sig_engine = 0,
          .sig_context = 0,
          .issue = 50,
          .type = 4,
          .queued = 52,
          .dequeued = 60,
          .done = 70,
          .signalled = 75};
    chip.AddReference(u.Make());
    const auto& refs = chip.ThreadAt(0, 0)->References().References();
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(EventsOf(*refs[0]), (Events{.queued = 52, .done = 70, .signalled = 75, .dequeued = {60}}));
    EXPECT_EQ(refs[0]->latest_cycle, 75);
}

TEST(ReferenceRecords, SignalToAnotherThreadIsMirroredOnTheReceiver)
{
    CChipThreadHistory chip;
    CThreadHistory& a = *chip.ThreadAt(0, 1);
    CThreadHistory& b = *chip.ThreadAt(3, 2);
    Rec s{.unit = kRecordFbi,
          .kind = kKindInterthreadSignal,
          .signal = 5,
          .engine = 0,
          .context = 1,
          .sig_engine = 3,
          .sig_context = 2,
          .issue = 10};
    chip.AddReference(s.Make());
    for (auto [type, signalled, consumed] : {std::tuple{4, 20, -1}, {5, 20, 25}}) {
        Rec u = s;
        u.type = type, u.signalled = signalled, u.consumed = consumed;
        chip.AddReference(u.Make());
    }
    ASSERT_EQ(a.References().References().size(), 1u);
    ASSERT_EQ(b.References().References().size(), 1u);
    const CReference& sent = *a.References().References()[0];
    const CReference& got = *b.References().References()[0];
    // Threads are numbered engine * 4 + context: 3:2 is 14 and 0:1 is 1.
    EXPECT_EQ(sent.GetDescription(true), "Interthread signal to Thread14");
    EXPECT_EQ(got.GetDescription(true), "Interthread signal from Thread1");
    // The signal's events belong to the receiving thread's record; the sender's stays without any
    // and so has no end cycle.
    EXPECT_EQ(EventsOf(sent), Events{});
    EXPECT_EQ(EventsOf(got), (Events{.signalled = 20, .consumed = 25}));
    int end = 0;
    EXPECT_FALSE(sent.GetEndCycle(end));
    EXPECT_TRUE(got.GetEndCycle(end));
    EXPECT_EQ(end, 25);
}

// When sender and receiver are the same thread the two sides share one record, so the signalled
// cycle that a sender's record would lack appears here, and the text takes the sending side's
// form.
TEST(ReferenceRecords, SelfSignalIsOneRecordWithAllEvents)
{
    CChipThreadHistory chip;
    Rec s{.unit = kRecordFbi,
          .kind = kKindInterthreadSignal,
          .signal = 5,
          .engine = 2,
          .context = 0,
          .sig_engine = 2,
          .sig_context = 0,
          .issue = 10};
    chip.AddReference(s.Make());
    Rec u = s;
    u.type = 4, u.signalled = 12;
    chip.AddReference(u.Make());
    const auto& refs = chip.ThreadAt(2, 0)->References().References();
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_TRUE(refs[0]->sender_side && refs[0]->receiver_side);
    EXPECT_EQ(refs[0]->GetDescription(false), "Interthread signal to Thread8");
    EXPECT_EQ(EventsOf(*refs[0]), Events{.signalled = 12});
}

// Both records name 4:3 as the signalled thread, but only the receive operation goes there; the
// second, of the default kind, stays with its issuer 1:1.
TEST(ReferenceRecords, ReceiveOperationsAreFiledUnderTheSignalledThread)
{
    CChipThreadHistory chip;
    chip.AddReference(Rec{.unit = kRecordFbi,
                          .kind = kKindReceive,
                          .engine = 0,
                          .context = 0,
                          .sig_engine = 4,
                          .sig_context = 3,
                          .issue = 7}
                          .Make());
    chip.AddReference(Rec{.engine = 1, .context = 1, .sig_engine = 4, .sig_context = 3, .issue = 8}.Make());
    EXPECT_EQ(chip.ThreadAt(4, 3)->References().References().size(), 1u);
    EXPECT_EQ(chip.ThreadAt(1, 1)->References().References().size(), 1u);
    EXPECT_TRUE(chip.ThreadAt(4, 3)->References().References()[0]->IsReceiveRequest());
}

TEST(ReferenceRecords, RecordsNamingThreadsTheChipLacksChangeNothing)
{
    CChipThreadHistory chip;
    // Engines run from 0 to 5 and contexts from 0 to 3, so engine 6 and context -1 name no thread.
    chip.AddReference(Rec{.engine = 6, .context = 0}.Make());
    chip.AddReference(Rec{.engine = 0, .context = -1}.Make());
    // A signal to a thread that does not exist has no receiver to mirror on.
    chip.AddReference(Rec{.unit = kRecordFbi,
                          .kind = kKindInterthreadSignal,
                          .signal = 1,
                          .sig_engine = 9,
                          .sig_context = 0,
                          .issue = 3}
                          .Make());
    size_t total = 0;
    for (int e = 0; e < 6; ++e)
        for (int c = 0; c < 4; ++c)
            total += chip.ThreadAt(e, c)->References().References().size();
    // What is left is the sender's own record of the signal, filed under 0:0; its text ends where
    // the receiver's name would stand.
    EXPECT_EQ(total, 1u);
    EXPECT_EQ(chip.ThreadAt(0, 0)->References().References()[0]->GetDescription(false),
              "Interthread signal to ");
}

TEST(ReferenceRecords, Descriptions)
{
    struct Case {
        Rec rec;
        bool hex;
        std::string target, text;
    };
    // The record holds the last address and the text shows the first, last - count + 1: 257 with 2
    // longwords gives 256, and 11 with 4 quadwords gives 8. CSR 7 has a name, while 999 has none
    // and falls back to the interface's; PCI kind 99 leaves the operation blank but keeps the
    // rest.
    const Case cases[] = {
        {{.unit = kRecordSram, .kind = 1, .count = 2, .last_address = 257},
         true,
         "Sram",
         "[SRAM] Read; 2 lword(s); addr = 0x00000100"},
        {{.unit = kRecordSram, .kind = 1, .count = 2, .last_address = 257},
         false,
         "Sram",
         "[SRAM] Read; 2 lword(s); addr = 256"},
        {{.unit = kRecordSdram, .kind = 10, .count = 4, .last_address = 11, .rmw = 1},
         false,
         "Sdram",
         "[SDRAM] Read-Modify-Write(RMW); 4 qword(s); addr = 8"},
        {{.unit = kRecordFbi, .kind = kKindFbiCsrWrite, .last_address = 7},
         false,
         "rcv_req",
         "FBI CSR write; RCV_REQ"},
        {{.unit = kRecordFbi, .kind = kKindFbiCsrRead, .last_address = 999},
         false,
         "ZE Rav Interface",
         "FBI CSR read; ZE RAV INTERFACE"},
        {{.unit = kRecordFbi, .kind = kKindTfifoWrite, .count = 3, .last_address = 2},
         false,
         "TFIFO",
         "TFIFO write; 3 qword(s); addr = 0"},
        {{.unit = kRecordFbi, .kind = 21, .count = 1, .last_address = 5},
         false,
         "Scratchpad",
         "Scratchpad bit write; 1 lword(s); addr = 5"},
        {{.unit = kRecordFbi, .kind = kKindReceive}, false, "ZE rav rcv op", "ZE rav receive operation"},
        {{.unit = kRecordPci, .kind = 99, .count = 1, .last_address = 0},
         false,
         "PCI",
         "; 1 lword(s); addr = 0"},
    };
    for (const Case& c : cases) {
        CChipThreadHistory chip;
        chip.AddReference(c.rec.Make());
        const CReference& r = *chip.ThreadAt(0, 0)->References().References().at(0);
        EXPECT_EQ(r.GetTargetName(), c.target) << c.text;
        EXPECT_EQ(r.GetDescription(c.hex), c.text);
    }
    CChipThreadHistory chip;
    chip.AddReference(Rec{.unit = kRecordFbi, .kind = kKindFbiCsrWrite, .last_address = 7}.Make());
    // A write to CSR 7 counts as a receive request, just as the receive operation itself does.
    EXPECT_TRUE(chip.ThreadAt(0, 0)->References().References()[0]->IsReceiveRequest());
}

// A prompt that counts what it was asked.
struct CountingPrompt : IPrompt {
    std::vector<std::string> asked;
    Answer Ask(const std::string& text, Buttons, BoxIcon) override
    {
        asked.push_back(text);
        return Answer::Ok;
    }
};

TEST(ReferenceRecords, BadRecordsStoreNothingAndWarnOnceOnTheGuiThread)
{
    // Faults outlive a test, so those left by earlier ones are taken away first.
    HistoryFaults().Take();
    CChipThreadHistory chip;
    Rec r{.issue = 40};
    chip.AddReference(r.Make());
    std::thread worker([&] {
        for (int i = 0; i < 500; ++i) {
            Rec u = r;
            u.type = 6 + 3 * (i % 2);  // 6 and 9: no update this record applies
            // Cycles are filled in so that an update applied by mistake would show in the events.
            u.queued = u.done = u.done2 = 41;
            chip.AddReference(u.Make());
        }
        Rec bad{.unit = 7, .issue = 41};
        chip.AddReference(bad.Make());
        chip.ThreadAt(0, 0)->References().References().back()->GetDescription(true);
    });
    worker.join();
    EXPECT_EQ(EventsOf(*chip.ThreadAt(0, 0)->References().References()[0]), Events{});
    CountingPrompt prompt;
    Host().prompt = &prompt;
    HistoryFaults().ShowPending();
    // The first call shows and clears what is pending, so the second adds no box; the 500 bad
    // updates end up as one text.
    HistoryFaults().ShowPending();
    Host().prompt = nullptr;
    EXPECT_EQ(prompt.asked,
              (std::vector<std::string>{
                  "Invalid update type passed by transactor in reference status callback.",
                  "Invalid meta tag unit value passed by transactor in reference status callback."}));
}

TEST(ReferenceRecords, TrimKeepsOpenAndLateEndingReferences)
{
    CChipThreadHistory chip;
    CReferenceHistory& h = chip.ThreadAt(0, 0)->References();
    struct Ref {
        int issue, done;
    };
    // Against a limit of 500, the ends at 480 and 500 go and 501 stays; 450 stays because it is
    // open, and 520 because it ends later. An end equal to the limit is dropped.
    for (Ref r : {Ref{440, 500}, {450, -1}, {460, 480}, {470, 501}, {520, 530}}) {
        chip.AddReference(Rec{.issue = r.issue}.Make());
        if (r.done >= 0)
            chip.AddReference(Rec{.issue = r.issue, .type = 3, .done = r.done}.Make());
    }
    h.DropBefore(500);
    std::vector<int> kept;
    for (const CReference* r : h.References())
        kept.push_back(r->issue_cycle);
    EXPECT_EQ(kept, (std::vector<int>{450, 470, 520}));
}

TEST(ReferenceRecords, OpenReferencesLeftBehindByTheWindowAreBounded)
{
    // References whose completion never comes must not pile up for the
    // rest of a session: only the newest few open ones survive a trim.
    CChipThreadHistory chip;
    CReferenceHistory& h = chip.ThreadAt(0, 0)->References();
    // None of these gets a done record, so all 1000 are still open at the trim and lie far before
    // cycle 2000.
    for (int i = 0; i < 1000; ++i)
        chip.AddReference(Rec{.issue = i}.Make());
    h.DropBefore(2000);
    ASSERT_LT(h.References().size(), 100u);
    ASSERT_FALSE(h.References().empty());
    EXPECT_EQ(h.References().back()->issue_cycle, 999);
}

TEST(ReferenceRecords, PoolReusesTrimmedReferences)
{
    CChipThreadHistory chip;
    CReferenceHistory& h = chip.ThreadAt(0, 0)->References();
    auto run = [&](int from) {
        for (int i = from; i < from + 50; ++i) {
            chip.AddReference(Rec{.issue = i}.Make());
            chip.AddReference(Rec{.issue = i, .type = 2, .dequeued = i + 1}.Make());
            chip.AddReference(Rec{.issue = i, .type = 3, .done = i + 2}.Make());
        }
        // The last done cycle is from + 51, so a limit of from + 100 returns all 50 references to
        // the pool.
        h.DropBefore(from + 100);
    };
    run(0);
    const size_t made = chip.Pool().Made();
    EXPECT_EQ(chip.Pool().Spare(), made);
    for (int round = 1; round < 20; ++round)
        run(round * 100);
    EXPECT_EQ(chip.Pool().Made(), made);
    // A reused record starts empty.
    chip.AddReference(Rec{.issue = 9000}.Make());
    // The object served before with dequeue and done cycles; none of them may carry over.
    EXPECT_EQ(EventsOf(*h.References().back()), Events{});
}

// The worker files references of two engines while the GUI thread clears
// the chip, engine by engine: a clear gives references back under one
// engine's lock while the worker takes spares under the other's, so the
// shared pool must keep its own account whole.
TEST(ReferenceRecords, PoolStaysWholeWhileTheGuiClearsAndTheWorkerRecords)
{
    CChipThreadHistory chip;
    std::atomic<bool> recording{true};
    std::thread worker([&] {
        // Odd and even issues alternate between engines 1 and 0, so both engines' locks are in
        // use.
        for (int i = 0; i < 20000; ++i)
            chip.AddReference(Rec{.engine = i % 2, .issue = i}.Make());
        recording = false;
    });
    int clears = 0;
    while (recording) {
        chip.Clear();
        ++clears;
    }
    worker.join();
    // References added after the loop's last clear are still held by their threads; with the
    // worker joined this clear brings them home, and only then must spare equal made.
    chip.Clear();
    EXPECT_GT(clears, 0);
    // Without this the equality below could hold as 0 == 0.
    EXPECT_GT(chip.Pool().Made(), 0u);
    EXPECT_EQ(chip.Pool().Spare(), chip.Pool().Made());
}

}  // namespace
