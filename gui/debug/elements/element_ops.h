// What a debugger does for the chip's elements: the register, CSR, memory,
// FIFO and microstore reads and writes that data tips, console states and
// board accessors make, each with the check whether it can be done now.
// Every debugger has them; a target that cannot do one answers false.
// Counts are of items (always one from the views); a 64-bit item is two
// words.
#pragma once

#include <cstdint>

class CChip;
class CChipCSReg;
class CGPReg;
class CMemoryElement;
class CMicroEngine;
class CMicroEngineCSReg;
class CMicroStore;
class CThread;
class CXferReg;

class CElementOperations {
public:
    virtual ~CElementOperations() = default;

    virtual bool CanReadWatchValues() { return false; }

    virtual bool WriteGpr(const CGPReg&, CMicroEngine&, const uint32_t*, int) { return false; }
    virtual bool WriteGprRel(const CGPReg&, CThread&, const uint32_t*, int) { return false; }
    virtual bool CanWriteGpr(CMicroEngine&) { return false; }
    virtual bool ReadGpr(const CGPReg&, CMicroEngine&, uint32_t*, int) { return false; }
    virtual bool ReadGprRel(const CGPReg&, CThread&, uint32_t*, int) { return false; }
    virtual bool CanReadGpr(CMicroEngine&) { return false; }

    // read_half: the transfer register's read half, else its write half.
    virtual bool WriteSramXfer(const CXferReg&, bool, CMicroEngine&, const uint32_t*, int) { return false; }
    virtual bool WriteSramXferRel(const CXferReg&, bool, CThread&, const uint32_t*, int) { return false; }
    virtual bool CanWriteSramXfer(bool, CMicroEngine&) { return false; }
    virtual bool ReadSramXfer(const CXferReg&, bool, CMicroEngine&, uint32_t*, int) { return false; }
    virtual bool ReadSramXferRel(const CXferReg&, bool, CThread&, uint32_t*, int) { return false; }
    virtual bool CanReadSramXfer(bool, CMicroEngine&) { return false; }
    virtual bool WriteSdramXfer(const CXferReg&, bool, CMicroEngine&, const uint32_t*, int) { return false; }
    virtual bool WriteSdramXferRel(const CXferReg&, bool, CThread&, const uint32_t*, int) { return false; }
    virtual bool CanWriteSdramXfer(bool, CMicroEngine&) { return false; }
    virtual bool ReadSdramXfer(const CXferReg&, bool, CMicroEngine&, uint32_t*, int) { return false; }
    virtual bool ReadSdramXferRel(const CXferReg&, bool, CThread&, uint32_t*, int) { return false; }
    virtual bool CanReadSdramXfer(bool, CMicroEngine&) { return false; }

    virtual bool WriteEngineCsr(const CMicroEngineCSReg&, CMicroEngine&, uint32_t) { return false; }
    virtual bool WriteChipCsr(const CChipCSReg&, CChip&, uint32_t) { return false; }
    virtual bool CanWriteCsr() { return false; }
    virtual bool ReadEngineCsr(const CMicroEngineCSReg&, CMicroEngine&, uint32_t&) { return false; }
    virtual bool ReadChipCsr(const CChipCSReg&, CChip&, uint32_t&) { return false; }
    virtual bool CanReadCsr() { return false; }
    // 1 a single value, 2 a FIFO, 3 an array; a target that learns it
    // keeps it in the register.
    virtual bool GetChipCsrKind(CChipCSReg&, CThread*, int&) { return false; }
    virtual bool CanGetChipCsrKind() { return false; }

    virtual bool ReadMemory32(const CMemoryElement&, int64_t, CChip&, uint32_t*, int) { return false; }
    virtual bool WriteMemory32(const CMemoryElement&, int64_t, CChip&, const uint32_t*, int) { return false; }
    virtual bool CanReadMemory32() { return false; }
    virtual bool CanWriteMemory32() { return false; }
    virtual bool ReadSdram(const CMemoryElement&, int64_t, CChip&, uint32_t*, int) { return false; }
    virtual bool WriteSdram(const CMemoryElement&, int64_t, CChip&, const uint32_t*, int) { return false; }
    virtual bool CanReadSdram() { return false; }
    virtual bool CanWriteSdram() { return false; }

    // FIFO entries are 64 bits: two words per item.
    virtual bool WriteTFifo(int, CChip&, const uint32_t*, int, int) { return false; }
    virtual bool ReadTFifo(int, CChip&, uint32_t*, int) { return false; }
    virtual bool CanWriteTFifo() { return false; }
    virtual bool CanReadTFifo() { return false; }
    virtual bool WriteRFifo(int, CChip&, const uint32_t*, int) { return false; }
    virtual bool ReadRFifo(int, CChip&, uint32_t*, int) { return false; }
    virtual bool CanWriteRFifo() { return false; }
    virtual bool CanReadRFifo() { return false; }

    virtual bool ReadMicrostore(const CMicroStore&, int, CMicroEngine&, uint32_t*, int) { return false; }
    virtual bool WriteMicrostore(const CMicroStore&, int, CMicroEngine&, const uint32_t*, int)
    {
        return false;
    }
    virtual bool CanReadMicrostore() { return false; }
    virtual bool CanWriteMicrostore() { return false; }

    // A thread's program counter (the board's console names it).
    virtual bool GetThreadPC(CThread&, uint32_t&) { return false; }
    virtual bool SetThreadPC(CThread&, uint32_t) { return false; }
};
