// The microengine debug library of chipsim_ext: debug handles that reset,
// start, pause, resume and "hop" the microengines of the target chip, read
// and write their registers, control stores and memory, and set
// breakpoints by patching a microword with a branch into 14 words of free
// control store; and the CNTL functions that share control of the engines
// with the embedded software. Everything goes through the AMBA link and
// the engine access layer.
//
// Console functions answer -1 for a bad or empty handle slot; the handle
// operations answer 0 or a code: 0x8100 (an engine did not stop, or no such
// breakpoint), 0x8101 (bad argument), 0x8102 (a breakpoint is there
// already), 0x8103 (no free control store), 0x8104 (memory address not
// 8-byte aligned), 0x8105 (handle not ready), 0x8106 (stopped), 0x8107
// (running), 0x8109 (held in reset), 0x810A (a hop did not finish).
#pragma once

#include <cstdint>

namespace debug_lib {

constexpr int HANDLES = 10;
constexpr int BREAKPOINTS = 64;
constexpr int PATCH_WORDS = 14;

constexpr int E_NO_STOP = 0x8100;
constexpr int E_BAD_ARGUMENT = 0x8101;
constexpr int E_BREAKPOINT_THERE = 0x8102;
constexpr int E_NO_USTORE = 0x8103;
constexpr int E_NOT_ALIGNED = 0x8104;
constexpr int E_NOT_READY = 0x8105;
constexpr int E_RUNNING = 0x8107;
constexpr int E_HOP_UNFINISHED = 0x810A;

// Registers the 59 functions (after "Initializing debug library\n"); 1,
// or 0 after a refused registration.
int debug_lib_initialize();
// Ends the live handle's breakpoint thread (shut-down).
void stop();

// The free control store an engine's handles allocate patches from: a
// region below 1024 and one above (start, size in words).
struct Free_ustore {
    uint32_t a_start, a_size, b_start, b_size;
};
Free_ustore free_ustore(int engine);

// The allocator of a handle's patches: blocks of a region taken round
// robin, region A then B (type 0), A only (1) or B only (2).
class Ustore_allocator {
public:
    Ustore_allocator() = default;
    Ustore_allocator(const Free_ustore& f, int block_size);
    int32_t allocate(int type);
    void release(int32_t address);
    int blocks(int region) const { return regions_[region].count; }

private:
    struct Region {
        uint32_t start = 0;
        int next = 0;
        int count = 0;
        int block_size = 0;
        bool used[128] = {};
    };
    static void define(Region& r, uint32_t start, uint32_t size, int block_size, uint32_t low, uint32_t high);
    static int32_t take(Region& r);
    Region regions_[2];
};

// The 14 patch words of a breakpoint at address, whose patch lies at patch,
// for the contexts of the mask; false for a mask of no context.
bool breakpoint_patch(uint32_t address, uint32_t patch, uint32_t saved_word, uint32_t ctx_mask,
                      uint32_t words[PATCH_WORDS]);
// The branch to a control-store address.
uint32_t branch_to(uint32_t address);

// ---- console functions -----------------------------------------------------------
int newDbg();
int delDbg(int h);
int resetEngines(int h, int mask);
int startEngines(int h, int mask);
int pauseThreads(int h, int mask, int wait_count, int ignored);
int hopUeng(int h, int mask, int count);
int resumeThreads(int h, int mask, int ignored);
int getUthreadPC(int h, int engine, int context);
int setUthreadsPC(int h, int mask, int ctx_mask, int pc);
int isUengActive(int h, int mask);
int getActiveUengs(int h, int mask);
int getStatus(int ignored);
int getPC(int ignored);
int getCount();
int setCount(int count);
int getUengPCs(int h, int engine, int context);
int setUengPCs(int h, int engine, int pc);
int setCSR(int h, int address, int value);
int getCSR(int h, int address);
int AMBA_Read(int address, int value);
int AMBA_Write(int address, int value);
int CSRdata(int ignored);
int data32(int ignored);
int uWord(int ignored);
int setUword(int h, int mask, int address, int word);
int setNumUword(int h, int mask, int address, int count, int sram_word);
int getUword(int h, int engine, int address);
int dbgCmdDone(int ignored);
int setBreak(int h, int engine, int context, int type, int address);
int showBreak(int h, int mask);
int listBreak(int ignored);
int cont(int h);
int clrAllBreak(int h, int mask);
int clrBreak(int h);
int getMem32(int h, int address);
int setMem32(int h, int address, int value);
int getMem64(int h, int address);
int setMem64(int h, int address, int x, int y);
int prnData32(int ignored);
int prnData64(int ignored);
int getData64Lo(int ignored);
int getData64Hi(int ignored);
int setRelGpr(const char* bank, int h, int engine, int context, int reg, int value);
int getRelGpr(const char* bank, int h, int engine, int context, int reg);
int setRelSramWrXfer(int h, int engine, int context, int reg, int value);
int getRelSramWrXfer(int h, int engine, int context, int reg);
int setRelSramRdXfer(int h, int engine, int context, int reg, int value);
int getRelSramRdXfer(int h, int engine, int context, int reg);
int setRelSdramWrXfer(int h, int engine, int context, int reg, int value);
int getRelSdramWrXfer(int h, int engine, int context, int reg);
int getRelSdramRdXfer(int h, int engine, int context, int reg);
int setRelSdramRdXfer(int h, int engine, int context, int reg, int value);
int setRelSdramRdXferLo(int h, int engine, int context, int reg, int value);
int setRelSdramRdXferHi(int h, int engine, int context, int reg, int value);
int CNTLGiveControl(int h, int ignored);
int CNTLTakeControl(int h, int ignored);
int CNTLReset(int h, int mask);
int CNTLPause(int h, int mask);
int CNTLStart(int h, int mask);

// Forgets every handle and the last results (tests).
void reset_for_test();
// A notice routine of breakpoint hits (tests); null restores the default.
using Notice = void (*)(int id, int engine, int context, int32_t user);
void set_notice(Notice notice);

}  // namespace debug_lib
