/*
 * Gives scripts a debugger for the chip's microengines. A breakpoint swaps the word at its address
 * for a branch into a patch in free control store; the patch stops the engine and raises an
 * interrupt, whose handler wakes the handle's thread to find the context that hit and call the
 * notice. Scripts hold a handle number, which table_get turns into a Dbg_handle, and one handle at
 * most is live. Reads such as getMem32 leave their values in the shared State for calls such as
 * data32 to pick up. debug_lib_initialize sets the free ranges that patches come from, so it runs
 * before newDbg.
 */
#include "variants/debug_lib.h"

#include <cctype>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "chip/fast_access.h"
#include "variants/amba_io.h"
#include "variants/console_fns.h"
#include "variants/eng_access.h"
#include "variants/harness.h"
#include "variants/harness_threads.h"
#include "variants/msg_driver.h"

namespace debug_lib {

using eng_access::Eng_accessor;

namespace {

constexpr uint32_t NOP = 0xDE000000;
constexpr uint32_t DISABLE_ALL = 0xE0100508;    // local_csr_wr_z[ctx_enables, 0]
constexpr uint32_t RAISE_IREG_24 = 0xE1003C02;  // fast_wr[0x80, ireg]
constexpr uint32_t GIVE_UP = 0xE00C0104;        // ctx_arb[voluntary]
constexpr uint32_t BREAKPOINT_IREG_BIT = 1u << 24;
// The result words start as this, and register reads put it back first, so a read that fails does
// not show the value of the one before.
constexpr uint32_t PRESET = 0xDEADFACE;

// One breakpoint: saved is the word that its branch replaced, and patch is the start of the block
// that the branch leads to. remove() needs both to undo it.
struct Entry {
    Notice notice = nullptr;
    int32_t user = 0;
    uint32_t saved = 0;
    int16_t id = -1;
    uint16_t address = 0;
    uint16_t hit_context = 0;
    uint16_t patch = 0;
    uint8_t state = 0;  // 0 free, 1 set, 2 hit
    uint8_t engine = 0;
    // Contexts that stop here, one bit each; the others go past the stop to the saved word.
    uint32_t ctx_mask = 0;
    // Engines whose contexts are all disabled when this breakpoint hits, one bit each.
    uint32_t pause_mask = 0;
};

// Filled by setBreak and kept in State, so that clrBreak and cont act on the latest one. The id
// changes only when a breakpoint was really set.
struct Request {
    Notice notice = nullptr;
    int16_t id = -1;
    uint16_t context = 0;
    uint16_t address = 0;
    uint8_t engine = 0;
    int32_t user = 0;
    uint32_t ctx_mask = 0;
    uint32_t pause_mask = 63;
};

// A copy of an entry's fields, so listBreak can print them even after the handle is gone.
struct Listed {
    int id, engine, hit_context, address;
    uint32_t ctx_mask;
};

void default_notice(int id, int engine, int context, int32_t)
{
    harness::print("\n\n @@@@@@ BREAKPOINT: BreakpointId=%d, Micro-engine=%d, Context %d stopped! @@@@@@\n",
                   id, engine, context);
}

int contexts_in(uint32_t mask)
{
    return __builtin_popcount(mask & 0xF);
}

// The branch target of a store address: above 1024 the field holds 11 bits.
uint32_t store_address(uint32_t a)
{
    // For example, 0x405 has bit 10 set and keeps its 11 bits, while 0x30 passes through the
    // 10-bit mask unchanged.
    return a & ((a & 0x400) ? 0x7FF : 0x3FF);
}

// Owns the breakpoints of one debug session, their patch blocks and the thread that serves hits.
// Each handle starts its allocators from the same free ranges, so two at once would hand out the
// same blocks; the constructor therefore destroys the live one.
class Dbg_handle {
public:
    Dbg_handle();
    ~Dbg_handle();
    bool ready() const { return ready_; }

    int set_breakpoint(Request& r);
    int remove(Entry& e);
    int remove_id(int id);
    int remove_engines(uint32_t mask);
    int rearm(uint32_t mask);
    // On return from a completed wait, mask holds the engines that have not finished.
    int hop(uint32_t& mask, int count);
    void check_breakpoints();
    int thread_pc(int engine, int context, uint32_t* pc);
    void list(uint32_t mask, std::vector<Listed>& out);

    // Guards entries_, which both the console functions and the breakpoint thread change.
    harness::Timed_lock lock{"The debug handle"};
    platform::Semaphore breakpoint_semaphore{0, 10};

private:
    bool ready_ = false;
    int set_count_ = 0;
    Entry entries_[BREAKPOINTS];
    harness::Thread* thread_ = nullptr;
    Ustore_allocator allocators_[eng_access::ENGINES];
    // A value of -1 means no block yet; the first hop takes one and the handle keeps it. The list
    // needs a value for every engine, as a missing one would become 0 and pass for an address.
    int32_t hop_patch_[eng_access::ENGINES] = {-1, -1, -1, -1, -1, -1};
};

// The process-wide state of the console functions.
struct State {
    // Covers the handle pointers in table, current and live. It is recursive, so a function
    // holding it may call another that takes it.
    std::recursive_mutex lock;
    // A slot whose handle a later newDbg destroyed stays taken and answers
    // as invalid (until delDbg frees it).
    struct Slot {
        Dbg_handle* handle = nullptr;
        bool taken = false;
    };
    Slot table[HANDLES];
    // The handle of the latest newDbg that found a slot, while live is the one constructed last.
    // The destructor clears both if they point at its object.
    Dbg_handle* current = nullptr;
    Dbg_handle* live = nullptr;
    Free_ustore free[eng_access::ENGINES];
    Request request;
    std::vector<Listed> list;
    uint32_t data = PRESET;
    std::vector<uint32_t> more;  // the words of a multi-word read after the first
    uint32_t data64[2] = {PRESET, PRESET};
    uint32_t pc = 0;
    uint32_t status = 0;
    // How many words the memory and general register functions move; a negative count means the
    // default of one.
    int32_t count = -1;
    bool bank_b = false;
    // Engines that CNTLPause has closed in the message driver already, so that each is closed
    // once.
    uint32_t closed_engines = 0;
    Notice notice = default_notice;
};

State& state()
{
    static State* s = new State;  // the breakpoint thread may look at it at exit
    return *s;
}

Eng_accessor* engine(int e)
{
    return eng_access::accessor(e);
}

// The status of every engine of the mask: 0 when all are stopped, else the
// first other status.
int engines_stopped(uint32_t mask)
{
    for (int e = 0; e < eng_access::ENGINES; ++e)
        if (mask >> e & 1) {
            Eng_accessor* a = engine(e);
            if (!a)
                return E_NOT_READY;
            const int s = a->status();
            if (s != eng_access::E_STOPPED)
                return s;
        }
    return 0;
}

// An engine without an accessor counts as not running.
bool any_running(uint32_t mask)
{
    for (int e = 0; e < eng_access::ENGINES; ++e)
        if ((mask >> e & 1) && engine(e) && engine(e)->status() == eng_access::E_RUNNING)
            return true;
    return false;
}

// The search for the hit needs the handle's lock and calls the notice, so it is left to the
// breakpoint thread. Here the interrupt is only acknowledged and the thread woken.
void breakpoint_interrupt(void* user)
{
    eng_access::ireg_ack();
    static_cast<Dbg_handle*>(user)->breakpoint_semaphore.release();
}

bool is_live(Dbg_handle* h)
{
    State& s = state();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    return s.live == h;
}

// Takes the place of the live handle. If uEng_init fails, the object stays not ready: it can still
// hold a slot, but the functions that check ready() answer E_NOT_READY.
Dbg_handle::Dbg_handle()
{
    State& s = state();
    Dbg_handle* before;
    {
        std::lock_guard<std::recursive_mutex> hold(s.lock);
        before = s.live;
    }
    // This must not happen under the lock: the destructor stops the old thread, and that thread
    // takes the same lock in is_live(), so each could end up waiting for the other.
    delete before;
    {
        std::lock_guard<std::recursive_mutex> hold(s.lock);
        // Set before the thread starts, because the thread ends itself once is_live() says no.
        s.live = this;
    }
    if (!eng_access::uEng_init())
        return;
    // Fresh allocators treat every block as unused, which relies on the destructor having taken
    // the old handle's patches out.
    for (int e = 0; e < eng_access::ENGINES; ++e)
        allocators_[e] = Ustore_allocator(s.free[e], PATCH_WORDS);
    thread_ = harness::harness_thread_start(harness::PRIORITY_LOWEST, [this] {
        // Each release of the semaphore allows one pass. The destructor clears live before its own
        // release, so that wake-up ends the loop.
        while (harness::wait_for_work(breakpoint_semaphore) == harness::WAIT_TAKEN) {
            if (!is_live(this))
                break;
            check_breakpoints();
        }
    });
    // The interrupt is connected last, when the thread that answers it has been started.
    eng_access::ireg_install(1, BREAKPOINT_IREG_BIT, breakpoint_interrupt, this);
    ready_ = true;
}

Dbg_handle::~Dbg_handle()
{
    State& s = state();
    {
        std::lock_guard<std::recursive_mutex> hold(s.lock);
        if (s.live == this)
            s.live = nullptr;
        if (s.current == this)
            s.current = nullptr;
        // The slot keeps its taken flag, so its number is not given to another handle while a
        // script may still hold it.
        for (State::Slot& t : s.table)
            if (t.handle == this)
                t.handle = nullptr;
    }
    // A handle that never became ready has no thread, interrupt or breakpoints to undo.
    if (!ready_)
        return;
    // The order matters: first no more interrupts, then a last wake-up so that the waiting thread
    // sees its handle is no longer live, then the stop. After that the breakpoint thread no longer
    // touches entries_, and remove() can run without the lock.
    eng_access::ireg_install(1, 0, nullptr, nullptr);
    breakpoint_semaphore.release();
    harness::harness_thread_stop(thread_);
    // Its patches' blocks are free for the next handle: no branch may be
    // left leading into them.
    for (Entry& e : entries_)
        if (e.state != 0 && remove(e) != 0)
            harness::print("The breakpoint at 0x%x of microengine %d stays: the microengine runs.\n",
                           e.address, e.engine);
}

// Writes the branch as the last step, after the patch is complete, and fills an entry only when
// every write has worked. Until then a failure leaves the table of breakpoints as it was.
int Dbg_handle::set_breakpoint(Request& r)
{
    if (!ready_)
        return E_NOT_READY;
    if (!r.notice || r.engine >= eng_access::ENGINES || r.pause_mask >= 64)
        return E_BAD_ARGUMENT;
    // A result of 0 also shows that the engine has an accessor, which the code below uses without
    // asking again.
    if (int st = engines_stopped(1u << r.engine))
        return st;
    harness::Hold hold(lock);
    if (!hold.ok())
        return E_NOT_READY;
    int index = -1;
    for (int i = 0; i < BREAKPOINTS; ++i)
        if (entries_[i].state == 0) {
            index = i;
            break;
        }
    if (index < 0)
        return E_NO_STOP;
    // A second breakpoint at the same address would save the first one's branch as if it were the
    // program's own word.
    for (const Entry& e : entries_)
        if (e.state != 0 && e.engine == r.engine && e.address == r.address)
            return E_BREAKPOINT_THERE;
    const int32_t patch = allocators_[r.engine].allocate(0);
    if (patch < 0)
        return E_NO_USTORE;
    Entry e;
    e.notice = r.notice;
    e.user = r.user;
    e.address = r.address;
    e.patch = static_cast<uint16_t>(patch);
    e.engine = r.engine;
    e.ctx_mask = r.ctx_mask;
    e.pause_mask = r.pause_mask;
    Eng_accessor* a = engine(r.engine);
    uint32_t words[PATCH_WORDS];
    // Each step runs only if the ones before it gave 0. breakpoint_patch refuses a mask that names
    // none of the four contexts.
    int result = a->read_uwords(r.address, 1, &e.saved);
    if (result == 0 && !breakpoint_patch(r.address, e.patch, e.saved, e.ctx_mask, words))
        result = E_BAD_ARGUMENT;
    if (result == 0)
        result = a->write_uwords(e.patch, PATCH_WORDS, words);
    if (result == 0) {
        const uint32_t branch = branch_to(e.patch);
        result = a->write_uwords(r.address, 1, &branch);
    }
    if (result != 0) {
        // No entry will remember the block, so it has to go back here or it would stay taken as
        // long as the handle lives.
        allocators_[r.engine].release(patch);
        return result;
    }
    // The index serves as the id, so an id is used again once its breakpoint has been removed.
    e.id = static_cast<int16_t>(index);
    e.state = 1;
    entries_[index] = e;
    r.id = e.id;
    ++set_count_;
    return 0;
}

// If the saved word cannot be written back, the entry and its block stay, because the branch still
// leads there. Callers hold the lock, except the destructor, which has stopped the thread by then.
int Dbg_handle::remove(Entry& e)
{
    Eng_accessor* a = engine(e.engine);
    if (int r = a->write_uwords(e.address, 1, &e.saved))
        return r;
    // The context that hit stands inside the patch. It goes to the breakpoint's own address, where
    // it will run the restored word.
    if (e.state == 2)
        a->write_pcs(1u << e.hit_context, e.address);
    allocators_[e.engine].release(e.patch);
    e = Entry{};
    --set_count_;
    return 0;
}

int Dbg_handle::remove_id(int id)
{
    harness::Hold hold(lock);
    if (!hold.ok())
        return E_NOT_READY;
    for (Entry& e : entries_)
        if (e.state != 0 && e.id == id)
            return remove(e);
    return E_NO_STOP;
}

int Dbg_handle::remove_engines(uint32_t mask)
{
    if (any_running(mask))
        return E_RUNNING;
    harness::Hold hold(lock);
    if (!hold.ok())
        return E_NOT_READY;
    // The first entry that cannot be removed ends the loop; those before it are gone by then.
    for (Entry& e : entries_)
        if (e.state != 0 && (mask >> e.engine & 1))
            if (int r = remove(e))
                return r;
    return 0;
}

// Turns hits back into set breakpoints when their engines are about to run again. From then on
// thread_pc() no longer translates PCs for them.
int Dbg_handle::rearm(uint32_t mask)
{
    harness::Hold hold(lock);
    for (Entry& e : entries_)
        if (e.state == 2 && (mask >> e.engine & 1))
            e.state = 1;
    return 0;
}

// The semaphore does not say which breakpoint was hit, so every entry in use is compared with the
// PCs of its stopped engine.
void Dbg_handle::check_breakpoints()
{
    harness::Hold hold(lock);
    if (!hold.ok())
        return;
    for (Entry& e : entries_) {
        if (e.state != 1 && e.state != 2)
            continue;
        Eng_accessor* a = engine(e.engine);
        if (a->status() != eng_access::E_STOPPED)
            continue;
        int hit = -1;
        for (int c = 0; c < eng_access::CONTEXTS && hit < 0; ++c) {
            uint32_t pc = 0;
            a->read_pc(c, &pc);
            // A context that stopped has passed the give-up at word 7 of the patch and has not yet
            // run the saved word at word 10. With a patch at 48 that is a PC of 56 to 58.
            if (pc >= e.patch + 8u && pc <= e.patch + 10u)
                hit = c;
        }
        if (hit < 0)
            continue;
        e.hit_context = static_cast<uint16_t>(hit);
        e.state = 2;
        a->write_ctx_arb(static_cast<uint32_t>(hit) * 4);
        // The engine that hit was stopped by its patch; this brings the others named in the mask
        // to a stop too.
        for (int p = 0; p < eng_access::ENGINES; ++p)
            if ((e.pause_mask >> p & 1) && engine(p))
                engine(p)->disable_contexts(0xF);
        // The notice runs without the lock, so it may call functions that take it. It gets its
        // values from a copy, because the entry may be removed meanwhile. The lock is taken again
        // before the loop looks at the next entry.
        const Entry copy = e;
        lock.give();
        copy.notice(copy.id, copy.engine, copy.hit_context, copy.user);
        lock.take();
    }
}

// A context held in a patch is reported at the place in the program where it stopped, not at its
// place in the patch.
int Dbg_handle::thread_pc(int e, int c, uint32_t* pc)
{
    Eng_accessor* a = engine(e);
    if (!a || c < 0 || c >= eng_access::CONTEXTS)
        return E_BAD_ARGUMENT;
    a->read_pc(c, pc);
    harness::Hold hold(lock);
    // Up to word 10 the saved word has not run, so the answer is the breakpoint's address; past
    // it, the address after. With a patch at 48 for address 0x20, PC 57 reads as 0x20 and PC 59 as
    // 0x21.
    for (const Entry& x : entries_)
        if (x.state == 2 && x.engine == e && x.hit_context == c && *pc >= x.patch + 8u &&
            *pc <= x.patch + 14u) {
            *pc = *pc > x.patch + 10u ? x.address + 1u : x.address;
            break;
        }
    return 0;
}

// Replaces what out held before, so the result covers this mask alone.
void Dbg_handle::list(uint32_t mask, std::vector<Listed>& out)
{
    harness::Hold hold(lock);
    out.clear();
    for (const Entry& e : entries_)
        if (e.state != 0 && (mask >> e.engine & 1))
            out.push_back({e.id, e.engine, e.hit_context, e.address, e.ctx_mask});
}

// Works in three stages: send all contexts of each engine into a hop patch, enable them and poll
// until the engines are idle again, then give contexts that never ran their old PCs back.
int Dbg_handle::hop(uint32_t& mask, int count)
{
    if (!ready_)
        return E_NOT_READY;
    if (mask == 0 || mask >= 64)
        return E_BAD_ARGUMENT;
    if (any_running(mask))
        return E_RUNNING;
    // The patch needs the original PCs as branch targets, and the last stage needs them for
    // contexts that never started.
    uint32_t saved[eng_access::ENGINES][eng_access::CONTEXTS] = {};
    {
        harness::Hold hold(lock);
        if (!hold.ok())
            return E_NOT_READY;
        for (int e = 0; e < eng_access::ENGINES; ++e) {
            if (!(mask >> e & 1))
                continue;
            // The block is taken once and used again for every later hop on this engine.
            if (hop_patch_[e] < 0)
                hop_patch_[e] = allocators_[e].allocate(0);
            if (hop_patch_[e] < 0)
                return E_NO_USTORE;
            Eng_accessor* a = engine(e);
            for (int c = 0; c < eng_access::CONTEXTS; ++c)
                a->read_pc(c, &saved[e][c]);
            const uint32_t hop = static_cast<uint32_t>(hop_patch_[e]);
            a->write_pcs(0xF, hop);
            // Each context disables them all, then goes back to where it
            // was and runs to its next swap, where the engine stops.
            const uint32_t words[13] = {DISABLE_ALL,
                                        NOP,
                                        NOP,
                                        NOP,
                                        NOP,
                                        0xF0000007u | (store_address(hop + 10) << 7),
                                        0xF0800007u | (store_address(hop + 11) << 7),
                                        0xF1000007u | (store_address(hop + 12) << 7),
                                        NOP,
                                        branch_to(saved[e][3]),
                                        branch_to(saved[e][0]),
                                        branch_to(saved[e][1]),
                                        branch_to(saved[e][2])};
            // Words 5 to 7 send contexts 0 to 2 on to words 10 to 12, and context 3 falls through
            // to word 9. Each of those four words branches to the PC saved for its context.
            a->write_uwords(hop, 13, words);
            // Contexts held at a breakpoint move on with this hop, so its hit is over.
            for (Entry& x : entries_)
                if (x.state == 2 && x.engine == e)
                    x.state = 1;
        }
    }
    // The engines start only when all of them have their patch, and after the lock is released, so
    // the breakpoint thread can handle a hit during the hop.
    for (int e = 0; e < eng_access::ENGINES; ++e)
        if (mask >> e & 1)
            engine(e)->enable_contexts(0xF);
    // An engine has hopped once its patch disabled the contexts and the one
    // that ran gave up the engine (before it starts, it is idle too).
    const auto hopping = [](int e) {
        // Bits 8 to 11 are the context enables. While one of them is set, the patch has not yet
        // disabled the contexts.
        uint32_t enables = 0;
        engine(e)->csr_read(eng_access::CTX_ENABLES, &enables);
        return (enables & 0xF00) != 0 || engine(e)->status() == eng_access::E_RUNNING;
    };
    uint32_t still = mask;
    // Looks at most count + 1 times, with a sleep of 1 ms after each look that finds an engine
    // still busy. A count of 0 gives a single look.
    for (int k = 0; k <= count && still; ++k) {
        for (int e = 0; e < eng_access::ENGINES; ++e)
            if ((still >> e & 1) && !hopping(e))
                still &= ~(1u << e);
        if (still)
            harness::sleep_ms(1);
    }
    for (int e = 0; e < eng_access::ENGINES; ++e) {
        if (!(mask >> e & 1))
            continue;
        Eng_accessor* a = engine(e);
        uint32_t active = 0;
        a->csr_read(eng_access::ACTIVE_CTX_STS, &active);
        // Bit 2 says whether the low two bits name an active context: a value of 6 means context
        // 2, while 2 means none.
        const int ran = (active & 4) ? static_cast<int>(active & 3) : -1;
        for (int c = 0; c < eng_access::CONTEXTS; ++c) {
            uint32_t pc = 0;
            a->read_pc(c, &pc);
            // A context still at the first word of the patch never ran, and left there it would
            // start in the patch at the next resume. The one reported as active is passed over.
            if (c != ran && pc == static_cast<uint32_t>(hop_patch_[e]))
                a->write_pcs(1u << c, saved[e][c]);
        }
    }
    mask = still;
    return still ? E_HOP_UNFINISHED : 0;
}

// ---- the handle table ----------------------------------------------------------

int table_add(Dbg_handle* h)
{
    State& s = state();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    // The index of the first free slot is the handle number that scripts pass around.
    for (int i = 0; i < HANDLES; ++i)
        if (!s.table[i].taken) {
            s.table[i] = State::Slot{h, true};
            return i;
        }
    harness::print("Sorry, maximum debug objects exceeded\n");
    return -1;
}

// Null stands for a number outside the table, an empty slot or a handle destroyed by a later
// newDbg; only the first of these prints a message.
Dbg_handle* table_get(int i)
{
    State& s = state();
    if (i < 0 || i >= HANDLES) {
        harness::print("Invalid debug handle\n");
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    return s.table[i].handle;
}

// Empties the slot: false for an index outside the table or an empty slot.
bool table_take(int i, Dbg_handle** h)
{
    State& s = state();
    if (i < 0 || i >= HANDLES) {
        harness::print("Invalid debug handle\n");
        return false;
    }
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    if (!s.table[i].taken)
        return false;
    *h = s.table[i].handle;
    s.table[i] = State::Slot{};
    return true;
}

// The count from setCount holds for every later call until it is changed. A count of 0 gives 0 and
// not the fallback.
int words_wanted(int fallback = 1)
{
    const int32_t c = state().count;
    return c < 0 ? fallback : c;
}

bool valid(int e, int c)
{
    return e >= 0 && e < eng_access::ENGINES && c >= 0 && c < eng_access::CONTEXTS;
}

// The one data word of a read and the ones after it.
void keep_words(const std::vector<uint32_t>& words)
{
    State& s = state();
    s.data = words.empty() ? PRESET : words[0];
    s.more.assign(words.begin() + (words.empty() ? 0 : 1), words.end());
}

uint32_t bus_read(uint32_t address)
{
    // Starts as PRESET, so the caller gets a known word if the read leaves v alone.
    uint32_t v = PRESET;
    amba_io::amba_io_read(get_target_chip_name(), address, &v);
    return v;
}

void bus_write(uint32_t address, uint32_t value)
{
    amba_io::amba_io_write(get_target_chip_name(), address, value);
}

// The checks of a register function: -1 for a bad or empty handle slot,
// 0x8101 for an engine, context or register out of range, the status of
// an engine that must be stopped and is not; 0 to go on.
int register_checks(int h, int e, int c, int reg, int last_reg, bool stopped)
{
    if (!table_get(h))
        return -1;
    if (!valid(e, c) || reg < 0 || reg > last_reg)
        return E_BAD_ARGUMENT;
    return stopped ? engines_stopped(1u << e) : 0;
}

// An SDRAM transfer-register pair's first register: the register, or 6 for 7.
int pair_of(int reg)
{
    return reg == 7 ? 6 : reg;
}

// The caller gives lo and hi as if reg were the first register of its pair; the swap below
// corrects that for register 7.
int set_sdram_pair(bool write_side, int h, int e, int c, int reg, uint32_t lo, uint32_t hi)
{
    if (int r = register_checks(h, e, c, reg, 7, true))
        return r;
    // Register 7 is the pair's second: the value goes there.
    if (reg == 7)
        std::swap(lo, hi);
    Eng_accessor* a = engine(e);
    return write_side ? a->write_sdram_wr_xfer_pair(c, pair_of(reg), lo, hi)
                      : a->write_sdram_rd_xfer_pair(c, pair_of(reg), lo, hi);
}

int get_sdram_pair(bool write_side, int h, int e, int c, int reg)
{
    State& s = state();
    // Done before the checks, so a refusal leaves no values from an earlier read behind.
    s.data64[0] = s.data64[1] = PRESET;
    if (int r = register_checks(h, e, c, reg, 7, true))
        return r;
    uint32_t pair[2] = {PRESET, PRESET};
    Eng_accessor* a = engine(e);
    const int r = write_side ? a->read_sdram_wr_xfer_pair(c, pair_of(reg), pair)
                             : a->read_sdram_rd_xfer_pair(c, pair_of(reg), pair);
    s.data64[0] = pair[0];
    s.data64[1] = pair[1];
    return r;
}

}  // namespace

// ---- allocator and patch ------------------------------------------------------------

Ustore_allocator::Ustore_allocator(const Free_ustore& f, int block_size)
{
    // A block has at least eight words, whatever is asked for. The two regions lie in the lower
    // and upper half of 2048 words, and each has to fit its own half.
    const int b = block_size < 8 ? 8 : block_size;
    define(regions_[0], f.a_start, f.a_size, b, 0, 1024);
    define(regions_[1], f.b_start, f.b_size, b, 1024, 2048);
}

void Ustore_allocator::define(Region& r, uint32_t start, uint32_t size, int block_size, uint32_t low,
                              uint32_t high)
{
    r = Region{};
    // A range that does not fit leaves the region with a count of 0, and take() then gives nothing
    // from it.
    if (size == 0 || start < low || start > high || start + size > high)
        return;
    r.start = start;
    r.block_size = block_size;
    // Only whole blocks count: 724 words in blocks of 16 make 45 blocks, and the last 4 words stay
    // unused. The region stops at 128 blocks, however large the range is.
    r.count = static_cast<int>(size / static_cast<uint32_t>(block_size));
    if (r.count > 128)
        r.count = 128;
}

int32_t Ustore_allocator::take(Region& r)
{
    // The search goes on from the block after the last one taken and wraps round, so a block just
    // released is not used again until the search comes back to it.
    for (int k = 0; k < r.count; ++k) {
        const int i = (r.next + k) % r.count;
        if (!r.used[i]) {
            r.used[i] = true;
            r.next = (i + 1) % r.count;
            return static_cast<int32_t>(r.start + static_cast<uint32_t>(r.block_size * i));
        }
    }
    return -1;
}

// Type 1 means the lower region only and type 2 the upper only. Any other type, such as the 0 used
// for patches, tries the lower one first and then the upper.
int32_t Ustore_allocator::allocate(int type)
{
    if (type != 2)
        if (int32_t a = take(regions_[0]); a >= 0)
            return a;
    if (type != 1)
        return take(regions_[1]);
    return -1;
}

// Only the exact start of a block frees it. Addresses inside a block or outside both regions are
// ignored.
void Ustore_allocator::release(int32_t address)
{
    for (Region& r : regions_) {
        if (r.count == 0 || address < static_cast<int32_t>(r.start))
            continue;
        const int32_t i = (address - static_cast<int32_t>(r.start)) / r.block_size;
        if (i < r.count && (address - static_cast<int32_t>(r.start)) % r.block_size == 0)
            r.used[i] = false;
    }
}

// Address 48 gives 0xF8000007 | 48 << 7 = 0xF8001807.
uint32_t branch_to(uint32_t address)
{
    return 0xF8000007u | store_address(address) << 7;
}

// Lays out the detour: words 0 and 1 send unwanted contexts past the stop, words 2 to 7 stop the
// engine and raise the interrupt, word 10 is the displaced word and word 13 returns to the address
// after the breakpoint. False means that the mask names none of the four contexts.
bool breakpoint_patch(uint32_t address, uint32_t patch, uint32_t saved_word, uint32_t ctx_mask,
                      uint32_t w[PATCH_WORDS])
{
    const uint32_t a = ((patch + 10) % 1024) << 7;
    for (int i = 0; i < PATCH_WORDS; ++i)
        w[i] = NOP;
    w[2] = DISABLE_ALL;
    w[6] = RAISE_IREG_24;
    w[7] = GIVE_UP;
    w[10] = saved_word;
    w[13] = branch_to(address + 1);
    // Contexts outside the mask skip to the saved word.
    const auto skip = [a](uint32_t c) { return 0xF0000007u + c * 0x00800000u + a; };
    std::vector<uint32_t> outside;
    for (uint32_t c = 0; c < 4; ++c)
        if (!(ctx_mask >> c & 1))
            outside.push_back(c);
    // Two words are enough for every mask. For 0x5 the outside contexts are 1 and 3, and each gets
    // a skip. For 0x4 three contexts would need one, so word 1 holds the opposite branch, taken by
    // every context but 2.
    switch (contexts_in(ctx_mask)) {
    case 1: w[1] = 0xF2000007u | static_cast<uint32_t>(__builtin_ctz(ctx_mask & 0xF)) << 23 | a; break;
    case 2:
        w[0] = skip(outside[0]);
        w[1] = skip(outside[1]);
        break;
    case 3: w[1] = skip(outside[0]); break;
    case 4: break;
    default: return false;
    }
    return true;
}

Free_ustore free_ustore(int engine)
{
    return engine >= 0 && engine < eng_access::ENGINES ? state().free[engine] : Free_ustore{};
}

// ---- console functions --------------------------------------------------------------

int newDbg()
{
    // Building the handle destroys the live one, even when the table then turns out to be full.
    // The old handle's slot stays taken until delDbg.
    auto* h = new Dbg_handle;
    const int i = table_add(h);
    if (i < 0) {
        delete h;
        return -1;
    }
    State& s = state();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    s.current = h;
    return i;
}

int delDbg(int h)
{
    Dbg_handle* d = nullptr;
    if (!table_take(h, &d))
        return -1;
    // The pointer is null when a later newDbg has destroyed the handle already; the call then only
    // frees the slot.
    delete d;
    return 0;
}

int resetEngines(int h, int mask)
{
    if (!table_get(h))
        return -1;
    return eng_access::uEng_reset_assert(static_cast<uint32_t>(mask) & 0x3F, 0);
}

int startEngines(int h, int mask)
{
    Dbg_handle* d = table_get(h);
    if (!d)
        return -1;
    if (!d->ready())
        return E_NOT_READY;
    const uint32_t m = static_cast<uint32_t>(mask) & 0x3F;
    if (any_running(m))
        return E_RUNNING;
    // Breakpoints are set back before the contexts start. Done afterwards, this could wipe out a
    // fresh hit.
    d->rearm(m);
    for (int e = 0; e < eng_access::ENGINES; ++e)
        if (m >> e & 1) {
            engine(e)->write_pcs(0xF, 0);
            engine(e)->start_contexts(0, 0xF);
        }
    return 0;
}

int pauseThreads(int h, int mask, int wait_count, int)
{
    Dbg_handle* d = table_get(h);
    if (!d)
        return -1;
    if (!d->ready())
        return E_NOT_READY;
    const uint32_t m = static_cast<uint32_t>(mask) & 0x3F;
    // All engines are told to stop before any is waited for. The wait allows each engine
    // wait_count sleeps of 1 ms; the first to exceed that ends the call with E_NO_STOP, while the
    // contexts of the others stay disabled.
    for (int e = 0; e < eng_access::ENGINES; ++e)
        if (m >> e & 1)
            engine(e)->disable_contexts(0xF);
    for (int e = 0; e < eng_access::ENGINES; ++e) {
        if (!(m >> e & 1))
            continue;
        int k = 0;
        while (engine(e)->status() == eng_access::E_RUNNING) {
            if (++k > wait_count)
                return E_NO_STOP;
            harness::sleep_ms(1);
        }
    }
    return 0;
}

int hopUeng(int h, int mask, int count)
{
    Dbg_handle* d = table_get(h);
    if (!d)
        return -1;
    // The mask goes in uncut, so one that reaches beyond the six engines is refused by hop().
    // Which engines did not finish is not passed on to the script.
    uint32_t m = static_cast<uint32_t>(mask);
    return d->hop(m, count);
}

int resumeThreads(int h, int mask, int)
{
    Dbg_handle* d = table_get(h);
    if (!d)
        return -1;
    if (!d->ready())
        return E_NOT_READY;
    const uint32_t m = static_cast<uint32_t>(mask) & 0x3F;
    // Comes before the enabling for the same reason as in startEngines.
    d->rearm(m);
    for (int e = 0; e < eng_access::ENGINES; ++e)
        if (m >> e & 1)
            engine(e)->enable_contexts(0xF);
    return 0;
}

// Returns a status only; the PC itself waits in State for getPC.
int getUthreadPC(int h, int e, int c)
{
    Dbg_handle* d = table_get(h);
    if (!d)
        return -1;
    uint32_t pc = 0;
    const int r = d->thread_pc(e, c, &pc);
    state().pc = pc;
    return r;
}

int setUthreadsPC(int h, int mask, int ctx_mask, int pc)
{
    if (!table_get(h))
        return -1;
    const uint32_t m = static_cast<uint32_t>(mask) & 0x3F;
    if (int st = engines_stopped(m))
        return st;
    for (int e = 0; e < eng_access::ENGINES; ++e)
        if (m >> e & 1)
            engine(e)->write_pcs(static_cast<uint32_t>(ctx_mask) & 0xF, static_cast<uint32_t>(pc));
    return 0;
}

// Gives the first status that is not E_RUNNING. A mask without any engine therefore also answers
// E_RUNNING.
int isUengActive(int h, int mask)
{
    if (!table_get(h))
        return -1;
    for (int e = 0; e < eng_access::ENGINES; ++e)
        if ((mask >> e & 1) && engine(e)) {
            const int s = engine(e)->status();
            if (s != E_RUNNING)
                return s;
        }
    return E_RUNNING;
}

// Bit e of the result stands for engine e, so engines 0 and 3 running give 9.
int getActiveUengs(int h, int mask)
{
    if (!table_get(h))
        return -1;
    int running = 0;
    for (int e = 0; e < eng_access::ENGINES; ++e)
        if ((mask >> e & 1) && engine(e) && engine(e)->status() == eng_access::E_RUNNING)
            running |= 1 << e;
    return running;
}

int getStatus(int)
{
    return static_cast<int>(state().status);
}

int getPC(int)
{
    return static_cast<int>(state().pc);
}

int getCount()
{
    return state().count;
}

int setCount(int count)
{
    state().count = count;
    return 0;
}

// Returns the PC itself and not a status. It comes from thread_pc(), so a context held at a
// breakpoint shows an address of the program.
int getUengPCs(int h, int e, int c)
{
    Dbg_handle* d = table_get(h);
    if (!d)
        return -1;
    if (!valid(e, c))
        return E_BAD_ARGUMENT;
    uint32_t pcs[eng_access::CONTEXTS] = {};
    for (int k = 0; k < eng_access::CONTEXTS; ++k)
        d->thread_pc(e, k, &pcs[k]);
    return static_cast<int>(pcs[c]);
}

int setUengPCs(int h, int e, int pc)
{
    if (!table_get(h))
        return -1;
    if (e < 0 || e >= eng_access::ENGINES)
        return E_BAD_ARGUMENT;
    if (int st = engines_stopped(1u << e))
        return st;
    return engine(e)->write_pcs(0xF, static_cast<uint32_t>(pc));
}

int setCSR(int h, int address, int value)
{
    if (!table_get(h))
        return -1;
    bus_write(static_cast<uint32_t>(address), static_cast<uint32_t>(value));
    return 0;
}

int getCSR(int h, int address)
{
    if (!table_get(h))
        return -1;
    state().data = bus_read(static_cast<uint32_t>(address));
    return 0;
}

// Both names write (the value at the address).
int AMBA_Read(int address, int value)
{
    bus_write(static_cast<uint32_t>(address), static_cast<uint32_t>(value));
    return 1;
}

int AMBA_Write(int address, int value)
{
    return AMBA_Read(address, value);
}

// CSRdata, data32 and uWord all return the same word, whichever read filled it last.
int CSRdata(int)
{
    return static_cast<int>(state().data);
}

int data32(int)
{
    return static_cast<int>(state().data);
}

int uWord(int)
{
    return static_cast<int>(state().data);
}

int setUword(int h, int mask, int address, int word)
{
    if (!table_get(h))
        return -1;
    const uint32_t m = static_cast<uint32_t>(mask) & 0x3F;
    if (int st = engines_stopped(m))
        return st;
    const uint32_t w = static_cast<uint32_t>(word);
    // An engine that refuses the write ends the loop, and the ones before it keep the new word.
    for (int e = 0; e < eng_access::ENGINES; ++e)
        if (m >> e & 1)
            if (int r = engine(e)->write_uwords(static_cast<uint32_t>(address), 1, &w))
                return r;
    return 0;
}

// The words come from SRAM of the target chip: a script holds no arrays
// that a function could be handed.
int setNumUword(int h, int mask, int address, int count, int sram_word)
{
    if (!table_get(h))
        return -1;
    if (count < 0 || count > 20)
        return E_BAD_ARGUMENT;
    const uint32_t m = static_cast<uint32_t>(mask) & 0x3F;
    if (int st = engines_stopped(m))
        return st;
    // The words are read once, before any write, so every engine gets the same ones.
    std::vector<uint32_t> words(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k)
        eng_access::sram_read(static_cast<uint32_t>(sram_word + k), &words[static_cast<size_t>(k)]);
    for (int e = 0; e < eng_access::ENGINES; ++e)
        if (m >> e & 1)
            if (int r = engine(e)->write_uwords(static_cast<uint32_t>(address), static_cast<uint32_t>(count),
                                                words.data()))
                return r;
    return 0;
}

int getUword(int h, int e, int address)
{
    if (!table_get(h))
        return -1;
    State& s = state();
    s.data = PRESET;
    if (e < 0 || e >= eng_access::ENGINES)
        return E_BAD_ARGUMENT;
    return engine(e)->read_uwords(static_cast<uint32_t>(address), 1, &s.data);
}

int dbgCmdDone(int)
{
    return 1;
}

int setBreak(int h, int e, int c, int type, int address)
{
    Dbg_handle* d = table_get(h);
    if (!d)
        return -1;
    State& s = state();
    Request& r = s.request;
    // An engine number that does not fit a byte becomes 255, which set_breakpoint() refuses. A
    // plain cast would turn 256 into engine 0.
    r.engine = static_cast<uint8_t>(e < 0 || e > 255 ? 255 : e);
    r.context = static_cast<uint16_t>(c);
    r.address = static_cast<uint16_t>(address);
    // Types 0 to 3 name a single context, so 2 gives the mask 0x4; any other type stops all four.
    r.ctx_mask = type >= 0 && type <= 3 ? 1u << type : 0xF;
    r.pause_mask = 63;
    r.notice = s.notice;
    return d->set_breakpoint(r);
}

// Takes the snapshot that listBreak prints. Breakpoints changed afterwards do not show until the
// next showBreak.
int showBreak(int h, int mask)
{
    Dbg_handle* d = table_get(h);
    if (!d)
        return -1;
    d->list(static_cast<uint32_t>(mask), state().list);
    return 0;
}

int listBreak(int)
{
    for (const Listed& l : state().list)
        harness::print("Breakpoint: id=%d, uEng=%d, activeCtxMask=0x%x, uAddr=0x%x\n", l.id, l.engine,
                       l.hit_context, l.address);
    return 0;
}

int cont(int h)
{
    return resumeThreads(h, 1 << state().request.engine, 0);
}

int clrAllBreak(int h, int mask)
{
    Dbg_handle* d = table_get(h);
    if (!d)
        return -1;
    return d->remove_engines(static_cast<uint32_t>(mask) & 0x3F);
}

int clrBreak(int h)
{
    Dbg_handle* d = table_get(h);
    if (!d)
        return -1;
    return d->remove_id(state().request.id);
}

int getMem32(int h, int address)
{
    if (!table_get(h))
        return -1;
    std::vector<uint32_t> words;
    // With a count of 3 and address 0x100, the words come from 0x100, 0x104 and 0x108. The first
    // goes to data and the other two to more.
    for (int k = 0; k < words_wanted(); ++k)
        words.push_back(bus_read(static_cast<uint32_t>(address) + 4u * static_cast<uint32_t>(k)));
    keep_words(words);
    return 0;
}

// A value for every word of the count (a script passes no list).
int setMem32(int h, int address, int value)
{
    if (!table_get(h))
        return -1;
    for (int k = 0; k < words_wanted(); ++k)
        bus_write(static_cast<uint32_t>(address) + 4u * static_cast<uint32_t>(k),
                  static_cast<uint32_t>(value));
    return 0;
}

int getMem64(int h, int address)
{
    if (!table_get(h))
        return -1;
    State& s = state();
    s.data64[0] = s.data64[1] = PRESET;
    if (address == 0)
        return E_BAD_ARGUMENT;
    if (address % 8)
        return E_NOT_ALIGNED;
    std::vector<uint32_t> words;
    const uint32_t a = static_cast<uint32_t>(address);
    // The count is in items of 64 bits, so the address moves on by 8 for each, and each takes two
    // bus reads.
    for (int k = 0; k < words_wanted(); ++k) {
        words.push_back(bus_read(a + 8u * static_cast<uint32_t>(k)));
        words.push_back(bus_read(a + 8u * static_cast<uint32_t>(k) + 4));
    }
    s.data64[0] = words[0];
    s.data64[1] = words[1];
    s.more.assign(words.begin() + 2, words.end());
    return 0;
}

int setMem64(int h, int address, int x, int y)
{
    if (!table_get(h))
        return -1;
    if (address == 0)
        return E_BAD_ARGUMENT;
    if (address % 8)
        return E_NOT_ALIGNED;
    // y is the word at the address and x the one after it, so getMem64 at the same address
    // followed by getData64Hi looks at x.
    bus_write(static_cast<uint32_t>(address), static_cast<uint32_t>(y));
    bus_write(static_cast<uint32_t>(address) + 4, static_cast<uint32_t>(x));
    return 0;
}

int prnData32(int)
{
    harness::print("0x%x\n", state().data);
    return 0;
}

int prnData64(int)
{
    harness::print("Data Returned: 0x%x 0x%x\n", state().data64[0], state().data64[1]);
    return 0;
}

int getData64Lo(int)
{
    return static_cast<int>(state().data64[0]);
}

int getData64Hi(int)
{
    return static_cast<int>(state().data64[1]);
}

namespace {

// A register function's bank: B when the text begins with "b" or "B".
bool bank_b(const char* bank)
{
    return bank && std::toupper(static_cast<unsigned char>(bank[0])) == 'B';
}

}  // namespace

int setRelGpr(const char* bank, int h, int e, int c, int reg, int value)
{
    State& s = state();
    s.bank_b = bank_b(bank);
    const int n = words_wanted();
    // The limit is the last start register from which the whole count fits: with a count of 4 it
    // is 12, for registers 12 to 15.
    if (int r = register_checks(h, e, c, reg, 16 - n, true))
        return r;
    for (int k = 0; k < n; ++k)
        if (int r = engine(e)->write_gpr(s.bank_b ? eng_access::GPR_B : eng_access::GPR_A, c, reg + k,
                                         static_cast<uint32_t>(value)))
            return r;
    return 0;
}

int getRelGpr(const char* bank, int h, int e, int c, int reg)
{
    State& s = state();
    s.data = PRESET;
    s.bank_b = bank_b(bank);
    const int n = words_wanted();
    if (int r = register_checks(h, e, c, reg, 16 - n, true))
        return r;
    // The words are collected outside State, so a read that fails part way leaves data at PRESET.
    std::vector<uint32_t> words(static_cast<size_t>(n), PRESET);
    for (int k = 0; k < n; ++k)
        if (int r = engine(e)->read_register(s.bank_b ? eng_access::GPR_B : eng_access::GPR_A, c, reg + k,
                                             &words[static_cast<size_t>(k)]))
            return r;
    keep_words(words);
    return 0;
}

int setRelSramWrXfer(int h, int e, int c, int reg, int value)
{
    if (int r = register_checks(h, e, c, reg, 7, true))
        return r;
    return engine(e)->write_sram_wr_xfer(c, reg, static_cast<uint32_t>(value));
}

// Neither this nor setRelSramRdXfer asks for a stopped engine, as both go through the register
// window. Their counterparts do require one.
int getRelSramWrXfer(int h, int e, int c, int reg)
{
    state().data = PRESET;
    if (int r = register_checks(h, e, c, reg, 7, false))
        return r;
    return engine(e)->read_xfer_window(c, reg, &state().data);
}

int setRelSramRdXfer(int h, int e, int c, int reg, int value)
{
    if (int r = register_checks(h, e, c, reg, 7, false))
        return r;
    return engine(e)->write_xfer_window(c, reg, static_cast<uint32_t>(value));
}

int getRelSramRdXfer(int h, int e, int c, int reg)
{
    state().data = PRESET;
    if (int r = register_checks(h, e, c, reg, 7, true))
        return r;
    return engine(e)->read_register(eng_access::SRAM_XFER, c, reg, &state().data);
}

int setRelSdramWrXfer(int h, int e, int c, int reg, int value)
{
    // A pair is written whole, so the register that was not named gets 0xCCCCCCCC: naming register
    // 7 puts the filler into 6.
    return set_sdram_pair(true, h, e, c, reg, static_cast<uint32_t>(value), 0xCCCCCCCC);
}

int getRelSdramWrXfer(int h, int e, int c, int reg)
{
    return get_sdram_pair(true, h, e, c, reg);
}

int getRelSdramRdXfer(int h, int e, int c, int reg)
{
    return get_sdram_pair(false, h, e, c, reg);
}

int setRelSdramRdXfer(int h, int e, int c, int reg, int value)
{
    return set_sdram_pair(false, h, e, c, reg, static_cast<uint32_t>(value), 0xCCCCCCCC);
}

int setRelSdramRdXferLo(int h, int e, int c, int reg, int value)
{
    return setRelSdramRdXfer(h, e, c, reg, value);
}

int setRelSdramRdXferHi(int h, int e, int c, int reg, int value)
{
    return set_sdram_pair(false, h, e, c, reg, 0xCCCCCCCC, static_cast<uint32_t>(value));
}

int CNTLGiveControl(int, int)
{
    return harness::harness_system().give_control();
}

int CNTLTakeControl(int, int)
{
    return harness::harness_system().take_control();
}

int CNTLReset(int, int mask)
{
    State& s = state();
    Dbg_handle* current;
    {
        std::lock_guard<std::recursive_mutex> hold(s.lock);
        current = s.current;
    }
    harness::print("The Current debug handle = 0x%x\n",
                   static_cast<unsigned>(reinterpret_cast<uintptr_t>(current) & 0xFFFFFFFFu));
    harness::Harness_system& sys = harness::harness_system();
    const int r = sys.reset_engines(static_cast<uint32_t>(mask));
    sys.give_control();
    // The debug reset follows only when the harness's own reset worked and a debug handle exists.
    // Control has been given back by then in either case.
    if (r == 0 && current)
        eng_access::uEng_reset_assert(static_cast<uint32_t>(mask) & 0x3F, 0);
    return r;
}

int CNTLPause(int, int mask)
{
    harness::harness_system().take_control();
    State& s = state();
    const uint32_t m = static_cast<uint32_t>(mask) & 0x3F;
    // The message driver lets go of an engine at its first pause only; later pauses just disable
    // the contexts.
    for (int e = 0; e < eng_access::ENGINES; ++e)
        if ((m >> e & 1) && !(s.closed_engines >> e & 1)) {
            msg_driver::close_engine(e);
            s.closed_engines |= 1u << e;
        }
    if (m)
        for (int e = 0; e < eng_access::ENGINES; ++e)
            if ((m >> e & 1) && engine(e))
                engine(e)->disable_contexts(0xF);
    return 0;
}

int CNTLStart(int, int mask)
{
    harness::Harness_system& sys = harness::harness_system();
    // The engines start only after a successful init. Control is given up either way, so a failure
    // does not hold on to it.
    int r = sys.init();
    if (r == 0)
        r = sys.start_engines(static_cast<uint32_t>(mask));
    sys.give_control();
    return r;
}

// ---- registration ---------------------------------------------------------------

int debug_lib_initialize()
{
    DIRA_printf("Initializing debug library\n");
    State& s = state();
    // A handle builds its allocators from these ranges when it is constructed, so a change here
    // reaches only handles made later.
    for (Free_ustore& f : s.free)
        f = Free_ustore{48, 724, 0, 0};
    s.request.notice = s.notice;
    s.request.user = 0;
    s.list.clear();
    using variants::register_function;
    const bool ok =
        register_function("newDbg", newDbg) && register_function("delDbg", delDbg) &&
        register_function("resetEngines", resetEngines) && register_function("startEngines", startEngines) &&
        register_function("pauseThreads", pauseThreads) && register_function("hopUeng", hopUeng) &&
        register_function("resumeThreads", resumeThreads) &&
        register_function("getUthreadPC", getUthreadPC) &&
        register_function("setUthreadsPC", setUthreadsPC) &&
        register_function("isUengActive", isUengActive) &&
        register_function("getActiveUengs", getActiveUengs) && register_function("getStatus", getStatus) &&
        register_function("getPC", getPC) && register_function("getCount", getCount) &&
        register_function("setCount", setCount) && register_function("getUengPCs", getUengPCs) &&
        register_function("setUengPCs", setUengPCs) && register_function("setCSR", setCSR) &&
        register_function("getCSR", getCSR) && register_function("AMBA_Read", AMBA_Read) &&
        register_function("AMBA_Write", AMBA_Write) && register_function("CSRdata", CSRdata) &&
        register_function("data32", data32) && register_function("uWord", uWord) &&
        register_function("setUword", setUword) && register_function("setNumUword", setNumUword) &&
        register_function("getUword", getUword) && register_function("dbgCmdDone", dbgCmdDone) &&
        register_function("setBreak", setBreak) && register_function("showBreak", showBreak) &&
        register_function("listBreak", listBreak) && register_function("cont", cont) &&
        register_function("clrAllBreak", clrAllBreak) && register_function("clrBreak", clrBreak) &&
        register_function("getMem32", getMem32) && register_function("setMem32", setMem32) &&
        register_function("getMem64", getMem64) && register_function("setMem64", setMem64) &&
        register_function("prnData32", prnData32) && register_function("prnData64", prnData64) &&
        register_function("getData64Lo", getData64Lo) && register_function("getData64Hi", getData64Hi) &&
        register_function("setRelGpr", setRelGpr) && register_function("getRelGpr", getRelGpr) &&
        register_function("setRelSramWrXfer", setRelSramWrXfer) &&
        register_function("getRelSramWrXfer", getRelSramWrXfer) &&
        register_function("setRelSramRdXfer", setRelSramRdXfer) &&
        register_function("getRelSramRdXfer", getRelSramRdXfer) &&
        register_function("setRelSdramWrXfer", setRelSdramWrXfer) &&
        register_function("getRelSdramWrXfer", getRelSdramWrXfer) &&
        register_function("getRelSdramRdXfer", getRelSdramRdXfer) &&
        register_function("setRelSdramRdXfer", setRelSdramRdXfer) &&
        register_function("setRelSdramRdXferLo", setRelSdramRdXferLo) &&
        register_function("setRelSdramRdXferHi", setRelSdramRdXferHi) &&
        register_function("CNTLGiveControl", CNTLGiveControl) &&
        register_function("CNTLTakeControl", CNTLTakeControl) && register_function("CNTLReset", CNTLReset) &&
        register_function("CNTLPause", CNTLPause) &&
        register_function("CNTLStart", CNTLStart, "DIRA_register_console_function()  CNTLStart failed\n");
    if (!ok)
        return 0;
    DIRA_printf("uDbg_Test_LibInit completed\n");
    std::fflush(stdout);
    return 1;
}

void stop()
{
    State& s = state();
    Dbg_handle* live;
    {
        std::lock_guard<std::recursive_mutex> hold(s.lock);
        live = s.live;
    }
    // Deleted outside the lock for the same reason as in the constructor. Without a live handle
    // the pointer is null and nothing happens.
    delete live;
}

void reset_for_test()
{
    // The handle goes first, since its destructor still looks through the table and takes its
    // breakpoints out of the microcode.
    stop();
    State& s = state();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    for (State::Slot& t : s.table)
        t = State::Slot{};
    s.current = nullptr;
    s.request = Request{};
    s.request.notice = s.notice;
    s.list.clear();
    s.data = PRESET;
    s.data64[0] = s.data64[1] = PRESET;
    s.more.clear();
    s.pc = s.status = 0;
    s.count = -1;
    s.closed_engines = 0;
}

// Null brings the default back, so that set_breakpoint() never finds a request from setBreak
// without a notice. Breakpoints already set keep the notice they were given.
void set_notice(Notice notice)
{
    State& s = state();
    s.notice = notice ? notice : default_notice;
    s.request.notice = s.notice;
}

}  // namespace debug_lib
