/*
 * Offers handles for two groups of libd services, memory and hash, and runs test cases against
 * them. An Init function binds one LibD_Call per service to a new endpoint; the caller then sets
 * thread and mode in the handle, and the service functions all go through call, which sends the
 * request and waits if the mode asks for it. svlibTest loads the microcode object on first use and
 * starts a thread per case. The object, the setup count and the thread assignment are shared in
 * Test_state under its lock.
 */
#include "variants/svlib.h"

#include <mutex>
#include <vector>

#include "chip/fast_access.h"
#include "chip/uof_reader.h"
#include "chip/ustore_load.h"
#include "console/console.h"
#include "kernel/sim/schedule.h"
#include "variants/eng_access.h"
#include "variants/harness.h"
#include "variants/harness_threads.h"

namespace svlib {
namespace {

using libd::LibD_Call;

// A call of the service in the handle's mode: the transaction slot, or
// 1032 for a refusal.
int call(LibD_Call* c, int thread, int mode, const void* request, void* reply, void* wait_reply)
{
    if (!c)
        return E_REFUSED;
    // Cleared before the checks, so that a refusal does not leave the slot of an earlier call in
    // c.
    libd::call_clear_slot(c);
    // The range test relies on SEND_AND_WAIT lying between SYNCHRONOUS and SEND_ONLY.
    if (thread < 0 || thread >= libd::THREADS || mode < SYNCHRONOUS || mode > SEND_ONLY)
        return E_REFUSED;
    libd::call_set(c, thread, mode == SYNCHRONOUS);
    if (libd::LibD_CallSend(c, request, reply) != 0)
        return E_REFUSED;
    // Only SEND_AND_WAIT waits as a separate step; a SEND_ONLY call returns its slot without
    // waiting here.
    if (mode == SEND_AND_WAIT && libd::LibD_CallWaitReply(c, wait_reply) != 0)
        return E_REFUSED;
    return libd::call_slot(c);
}

// The services whose reply nobody reads: it goes to a scratch record, and
// a wait takes it with none.
int call_without_reply(LibD_Call* c, int thread, int mode, const void* request)
{
    uint32_t scratch[libd::MESSAGE_WORDS] = {};
    return call(c, thread, mode, request, scratch, nullptr);
}

// The 12 is the length in bytes of the three 32-bit words. These services get a length and a
// pointer, where the others get the bare words.
int call_block(LibD_Call* c, int thread, int mode, const uint32_t words[3])
{
    const libd::LibD_Var v{12, words};
    return call_without_reply(c, thread, mode, &v);
}

// Pairs of member pointer and label let one body serve both handle types. Either all labels are
// bound and the caller owns the handle, or what was made so far is released and the result is
// null.
template <class H>
H* init_handle(Uof_object* object, int id,
               std::initializer_list<std::pair<LibD_Call * H::*, const char*>> labels)
{
    if (id < 0 || id > 255)
        return nullptr;
    libd::LibD_Endpoint* e = libd::LibD_CreateEndpoint(object, id);
    if (!e)
        return nullptr;
    libd::LibD_AssignUThreadId(0, 0, libd::THREADS);
    auto* h = new H;
    h->endpoint = e;
    for (const auto& [member, label] : labels) {
        LibD_Call* c = libd::LibD_BindService(e, label);
        if (!c) {
            // This passes over all members, also those not bound yet, so a new H must start with
            // values there that LibD_FreeCall accepts.
            for (const auto& [m, l] : labels)
                libd::LibD_FreeCall(h->*m);
            libd::LibD_DestroyEndpoint(e);
            delete h;
            return nullptr;
        }
        h->*member = c;
    }
    return h;
}

}  // namespace

// A service added to this list also needs its member in the separate list in MemSv_Free.
MemSv* MemSv_Init(Uof_object* object, int id)
{
    return init_handle<MemSv>(object, id,
                              {{&MemSv::bzero, "memsv_bzero#"},
                               {&MemSv::testandset, "memsv_testandset#"},
                               {&MemSv::bcopy, "memsv_bcopy#"},
                               {&MemSv::gather, "memsv_gather#"},
                               {&MemSv::scatter, "memsv_scatter#"}});
}

HashSv* HashSv_Init(Uof_object* object, int id)
{
    return init_handle<HashSv>(object, id,
                               {{&HashSv::ldmult48, "hashsv_ldmult48#"},
                                {&HashSv::ldmult64, "hashsv_ldmult64#"},
                                {&HashSv::exec48, "hashsv_exec48#"},
                                {&HashSv::exec64, "hashsv_exec64#"}});
}

// Accepts null. The endpoint, the five calls and the handle itself are released, so the handle
// must not be used afterwards.
void MemSv_Free(MemSv* h)
{
    if (!h)
        return;
    libd::LibD_DestroyEndpoint(h->endpoint);
    for (LibD_Call* c : {h->testandset, h->bzero, h->bcopy, h->gather, h->scatter})
        libd::LibD_FreeCall(c);
    delete h;
}

void HashSv_Free(HashSv* h)
{
    if (!h)
        return;
    libd::LibD_DestroyEndpoint(h->endpoint);
    for (LibD_Call* c : {h->ldmult48, h->ldmult64, h->exec48, h->exec64})
        libd::LibD_FreeCall(c);
    delete h;
}

// reply is passed for the send and again for the wait, so the answer lands in the same buffer in
// either mode. A null handle is refused, as in the other service functions.
int MemSv_TestAndSet(MemSv* h, const uint32_t request[2], uint32_t* reply)
{
    return h ? call(h->testandset, h->thread, h->mode, request, reply, reply) : E_REFUSED;
}

int MemSv_BZero(MemSv* h, const uint32_t request[2])
{
    return h ? call_without_reply(h->bzero, h->thread, h->mode, request) : E_REFUSED;
}

// request must hold three words, since call_block states a fixed length of 12 bytes.
int MemSv_BCopy(MemSv* h, const uint32_t request[3])
{
    return h ? call_block(h->bcopy, h->thread, h->mode, request) : E_REFUSED;
}

int MemSv_Gather(MemSv* h, const uint32_t request[3])
{
    return h ? call_block(h->gather, h->thread, h->mode, request) : E_REFUSED;
}

int MemSv_Scatter(MemSv* h, const uint32_t request[3])
{
    return h ? call_block(h->scatter, h->thread, h->mode, request) : E_REFUSED;
}

int HashSv_LdMult48(HashSv* h, const uint32_t request[2])
{
    return h ? call_without_reply(h->ldmult48, h->thread, h->mode, request) : E_REFUSED;
}

int HashSv_LdMult64(HashSv* h, const uint32_t request[2])
{
    return h ? call_without_reply(h->ldmult64, h->thread, h->mode, request) : E_REFUSED;
}

int HashSv_Exec48(HashSv* h, const uint32_t request[2], uint32_t* reply)
{
    return h ? call(h->exec48, h->thread, h->mode, request, reply, reply) : E_REFUSED;
}

int HashSv_Exec64(HashSv* h, const uint32_t request[2], uint32_t* reply)
{
    return h ? call(h->exec64, h->thread, h->mode, request, reply, reply) : E_REFUSED;
}

// ---- svlibTest -------------------------------------------------------------------

namespace {

// lock guards the other three members. The object is owned here, and the test threads only borrow
// it.
struct Test_state {
    std::mutex lock;
    Uof_object* object = nullptr;
    int setups = 0;
    bool assigned = false;
};

// Allocated once and never deleted, so a test thread still running at program exit does not meet a
// destroyed mutex.
Test_state& state()
{
    static Test_state* s = new Test_state;
    return *s;
}

// The order is relied on: op_names is indexed by these values, and is_memsv takes everything up to
// SCATTER as a memory service.
enum Op {
    TEST_AND_SET,
    BZERO,
    BCOPY,
    GATHER,
    SCATTER,
    LD_MULT48,
    LD_MULT64,
    EXEC48,
    EXEC64,
    TEST_AND_SET_LOOP
};

// number is what svlibTest is asked for, mode goes into the handle, and id is used to create the
// endpoint.
struct Case {
    int number;
    Op op;
    int mode;
    int id;
};

// Numbers must be unique, because svlibTest starts every row that matches. Modes 1 and 3 share the
// ids of an operation, while mode 2 has its own.
const Case cases[] = {
    {1, TEST_AND_SET, 1, 81},   {2, BZERO, 1, 82},
    {3, BCOPY, 1, 83},          {4, GATHER, 1, 84},
    {5, SCATTER, 1, 85},        {11, LD_MULT48, 1, 97},
    {12, LD_MULT64, 1, 98},     {13, EXEC48, 1, 99},
    {14, EXEC64, 1, 100},       {33, TEST_AND_SET_LOOP, 1, 133},
    {21, TEST_AND_SET, 2, 113}, {22, BZERO, 2, 114},
    {23, BCOPY, 2, 115},        {24, GATHER, 2, 116},
    {25, SCATTER, 2, 117},      {26, LD_MULT48, 2, 129},
    {27, LD_MULT64, 2, 130},    {28, EXEC48, 2, 131},
    {29, EXEC64, 2, 132},       {43, TEST_AND_SET_LOOP, 2, 134},
    {101, TEST_AND_SET, 3, 81}, {102, BZERO, 3, 82},
    {103, BCOPY, 3, 83},        {104, GATHER, 3, 84},
    {105, SCATTER, 3, 85},      {111, LD_MULT48, 3, 97},
    {112, LD_MULT64, 3, 98},    {113, EXEC48, 3, 99},
    {114, EXEC64, 3, 100},      {133, TEST_AND_SET_LOOP, 3, 133},
};

const char* const op_names[] = {"MemSv_TestAndSet", "MemSv_BZero",     "MemSv_BCopy",     "MemSv_Gather",
                                "MemSv_Scatter",    "HashSv_LdMult48", "HashSv_LdMult64", "HashSv_Exec48",
                                "HashSv_Exec64",    "MemSv_TestAndSet"};

bool is_memsv(Op op)
{
    return op <= SCATTER || op == TEST_AND_SET_LOOP;
}

// SRAM words of the target chip, written as the loader writes them.
void set_sram(uint32_t first, uint32_t count, uint32_t value)
{
    if (!sched)
        return;
    // Held across the loop, so that others who take this lock see the range written as a whole.
    platform::Lock_guard hold(sched->lock);
    for (uint32_t w = first; w < first + count; ++w)
        xactio_fast_write_word(XACT_SRAM, value, w);
}

// Addresses here count words, while the requests in run_case partly use byte addresses, four times
// as large. BZERO gets {64, 4160}: byte 4160 is word 1040, and 64 bytes are the 16 words filled
// here. The hash services need no memory and fall to the default.
void prepare(Op op)
{
    switch (op) {
    case TEST_AND_SET: set_sram(1024, 1, 0xFFFF0000); break;
    case BZERO: set_sram(1040, 16, 0xA5A5A5A5); break;
    case BCOPY:
        set_sram(1072, 16, 0x33333333);
        set_sram(1088, 16, 0x44444444);
        break;
    // Two source areas of 16 words, then two pairs of length and byte address: 4416 is word 1104
    // and 4480 is word 1120. The 32 words cleared from 1152 have room for both areas.
    case GATHER:
        set_sram(1104, 16, 0x55555555);
        set_sram(1120, 16, 0x66666666);
        set_sram(1136, 1, 64);
        set_sram(1137, 1, 4416);
        set_sram(1138, 1, 64);
        set_sram(1139, 1, 4480);
        set_sram(1152, 32, 0);
        break;
    // The reverse of GATHER: 32 source words from 1280, in halves with different patterns, and
    // pairs naming bytes 5312 and 5376. Those are words 1328 and 1344, both in the cleared area.
    case SCATTER:
        set_sram(1280, 16, 0x77777777);
        set_sram(1296, 16, 0x88888888);
        set_sram(1328, 32, 0);
        set_sram(1312, 1, 64);
        set_sram(1313, 1, 5312);
        set_sram(1314, 1, 64);
        set_sram(1315, 1, 5376);
        break;
    case TEST_AND_SET_LOOP: set_sram(1025, 1, 0); break;
    default: break;
    }
}

void result_line(Op op, int r, const uint32_t* reply)
{
    const char* name = op_names[op];
    // A call that went through returns a slot from 0 to 7; E_REFUSED lies outside that range.
    if (r < 0 || r > 7) {
        harness::print("ERROR: %s() failed\n", name);
        return;
    }
    if (op == TEST_AND_SET || op == TEST_AND_SET_LOOP) {
        harness::print("SUCCESSSUCCESS: %s() return: %x\n", name, reply[0]);
        return;
    }
    harness::print("SUCCESSSUCCESS: %s()\n", name);
    if (op == EXEC48 || op == EXEC64)
        harness::print("return: %08X  %08X\n", reply[1], reply[0]);
}

// assigned is set only on success, so a later case tries again after a failure. The lock stays
// held during the assignment, so two cases cannot both make it.
bool assign_threads_once()
{
    Test_state& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.assigned)
        return true;
    if (libd::LibD_AssignUThreadId(0, 0, libd::THREADS) != 0) {
        harness::print("LibD_AssignUThreadId failed\n");
        return false;
    }
    s.assigned = true;
    return true;
}

void run_case(const Case& c, Uof_object* object)
{
    harness::print(" -- %s() (testCase_%d) ----------------------\n", op_names[c.op], c.number);
    prepare(c.op);
    // Starts as zeros, so a call that leaves the reply unwritten prints 0 and not stack contents.
    uint32_t reply[libd::MESSAGE_WORDS] = {};
    if (is_memsv(c.op)) {
        MemSv* h = MemSv_Init(object, c.id);
        if (!h) {
            harness::print("ERROR: MemSv_Init() failed\n");
            return;
        }
        assign_threads_once();
        // Thread and mode must be in the handle before the service function runs, as it reads both
        // from there.
        h->thread = 0;
        h->mode = c.mode;
        switch (c.op) {
        case TEST_AND_SET: {
            const uint32_t req[2] = {0xDEADBEEF, 1024};
            result_line(c.op, MemSv_TestAndSet(h, req, reply), reply);
            break;
        }
        case BZERO: {
            const uint32_t req[2] = {64, 4160};
            result_line(c.op, MemSv_BZero(h, req), reply);
            break;
        }
        case BCOPY: {
            const uint32_t req[3] = {64, 4288, 4352};
            result_line(c.op, MemSv_BCopy(h, req), reply);
            break;
        }
        case GATHER: {
            // Two pairs, listed from word 1136, with word 1152 as the destination. These are word
            // addresses, unlike the byte addresses inside the pairs.
            const uint32_t req[3] = {2, 1136, 1152};
            result_line(c.op, MemSv_Gather(h, req), reply);
            break;
        }
        case SCATTER: {
            const uint32_t req[3] = {2, 1280, 1312};
            result_line(c.op, MemSv_Scatter(h, req), reply);
            break;
        }
        // Only TEST_AND_SET_LOOP gets here. Word 1024 is restored before each round so that all
        // ten start alike, and word 1025 ends up holding the number of successes.
        default: {
            const uint32_t req[2] = {0xDEADA5A5, 1024};
            uint32_t successes = 0;
            for (int round = 1; round <= 10; ++round) {
                set_sram(1024, 1, 0xFFFF0000);
                harness::print(" -- call function %dth time\n", round);
                const int r = MemSv_TestAndSet(h, req, reply);
                result_line(c.op, r, reply);
                if (r >= 0 && r <= 7)
                    set_sram(1025, 1, ++successes);
            }
            break;
        }
        }
        MemSv_Free(h);
        return;
    }
    HashSv* h = HashSv_Init(object, c.id);
    if (!h) {
        harness::print("ERROR: HashSv_Init() failed\n");
        return;
    }
    assign_threads_once();
    h->thread = 0;
    h->mode = c.mode;
    switch (c.op) {
    case LD_MULT48: {
        const uint32_t req[2] = {0x00001234, 0x56789ABC};
        result_line(c.op, HashSv_LdMult48(h, req), reply);
        break;
    }
    case LD_MULT64: {
        const uint32_t req[2] = {0x12345678, 0x9ABCDEF0};
        result_line(c.op, HashSv_LdMult64(h, req), reply);
        break;
    }
    default: {
        const uint32_t req[2] = {0x12345678, 0x9ABCDEF0};
        reply[0] = reply[1] = 0;
        result_line(c.op, c.op == EXEC48 ? HashSv_Exec48(h, req, reply) : HashSv_Exec64(h, req, reply),
                    reply);
        break;
    }
    }
    HashSv_Free(h);
}

// Some numbers stand for a group: 35 runs nine cases of mode 1, 45 and 135 the same operations in
// modes 2 and 3. The loop cases belong to no group and run only by their own number. An unknown
// number gives an empty list.
std::vector<int> case_numbers(int number)
{
    switch (number) {
    case 34: return {1, 2};
    case 35: return {1, 2, 3, 4, 5, 11, 12, 13, 14};
    case 44: return {21, 22};
    case 45: return {21, 22, 23, 24, 25, 26, 27, 28, 29};
    case 134: return {101, 102};
    case 135: return {101, 102, 103, 104, 105, 111, 112, 113, 114};
    default:
        for (const Case& c : cases)
            if (c.number == number)
                return {number};
        return {};
    }
}

// Only the first call loads; later ones return at once, whatever file they name, until
// reset_for_test zeroes setups. The state lock is taken before the scheduler's, an order that code
// needing both has to keep.
bool set_up(const char* file)
{
    Test_state& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.setups > 0)
        return true;
    if (s.object) {
        uof_free_object(s.object);
        s.object = nullptr;
    }
    eng_access::uEng_init();
    // Starts as failed, so a missing scheduler is reported like an unreadable file.
    int status = UOF_FAILED;
    if (sched) {
        platform::Lock_guard sim(sched->lock);
        Uof_object* o = nullptr;
        status = uof_read_object_file(&o, file);
        if (status == UOF_OK) {
            // The object is kept only once its microcode is written; otherwise it is freed here
            // and s.object stays null.
            status = uof_write_ustores(o);
            if (status == UOF_OK)
                s.object = o;
            else
                uof_free_object(o);
        }
    }
    if (status != UOF_OK)
        harness::print("ERROR: UcLo_LoadObjFile failed\n");
    if (eng_access::uEng_enableCtx(0, 0, 0xF) != 0)
        harness::print("ERROR: uEng_enableCtx failed\n");
    ++s.setups;
    return true;
}

}  // namespace

// Returns the number of cases started, not of those that succeeded; their outcome is only printed.
// A null file is passed on as an empty name.
int svlibTest(const char* file, int number)
{
    set_up(file ? file : "");
    Uof_object* object = loaded_object();
    int started = 0;
    const std::vector<int> numbers = case_numbers(number);
    if (numbers.empty())
        harness::print("ERROR: bad test case.\n");
    for (int n : numbers)
        for (const Case& c : cases)
            if (c.number == n) {
                // The case and the object pointer are copied into the closure, since the thread
                // may outlive this function. The object has to stay loaded until the thread ends.
                harness::harness_thread_start(harness::PRIORITY_NORMAL, [c, object] { run_case(c, object); });
                ++started;
            }
    {
        // The test threads run the simulation meanwhile.
        Console_line_unlock let_in;
        // A fixed wait and not a join: a case that needs more than two seconds is still running
        // when this returns.
        harness::sleep_ms(2000);
    }
    return started;
}

// Null until a load has succeeded. Ownership stays with Test_state, so callers must not free the
// result.
Uof_object* loaded_object()
{
    Test_state& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.object;
}

// Makes the next svlibTest load and assign again. No test thread may still be running, because
// those threads hold a plain pointer to the object freed here.
void reset_for_test()
{
    Test_state& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.object)
        uof_free_object(s.object);
    s.object = nullptr;
    s.setups = 0;
    s.assigned = false;
}

}  // namespace svlib
