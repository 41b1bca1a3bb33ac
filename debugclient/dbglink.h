/* dbglink: the client of a board's microcode debug agent.
 *
 * One connection at a time: Open_*, RS_uDbg_InitLib, operations,
 * RS_uDbg_DeleLib, Close_*. Every export returns 0 on success, 0x8100 or
 * 0x8101 for interface errors, 0x860B, 0x860C or 0x8606 for transport
 * errors, and otherwise the agent's own status unchanged.
 * Valid C and C++. */
#ifndef DBGLINK_H
#define DBGLINK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define UDBG_OK 0
#define UDBG_ERR_INIT 0x8100          /* target could not be built or opened */
#define UDBG_ERR_HANDLE 0x8101        /* bad handle, or no target / target exists */
#define UDBG_ERR_BP_EXISTS 0x8102     /* agent: breakpoint already set */
#define UDBG_ERR_FULL 0x8103          /* agent: no room */
#define UDBG_ERR_ADDRESS 0x8104       /* agent: address out of range */
#define UDBG_ERR_UENG_ACTIVE 0x8107   /* agent: microengine running */
#define UDBG_ERR_TARGET_MEMORY 0x8606 /* target memory could not be written or read */
#define UDBG_ERR_NO_ANSWER 0x860B     /* the request got no answer */
#define UDBG_ERR_CONNECTION 0x860C    /* connection could not be opened or closed */

#define UDBG_MAX_BREAKPOINTS 64

typedef void* udbg_handle_t;

/* Called on the library's call-back thread with the breakpoint id, the
 * microengine, the context and the usrData value the agent reports. */
typedef int (*udbg_breakpoint_cb)(uint16_t id, uint8_t uEng, uint8_t ctx, uint32_t usrData);

/* Free control-store table: four rows of six (one column per engine):
 * starts and sizes sent with the open request, then starts and sizes set
 * per engine with DefineFreeUstore. */
typedef struct udbg_free_ustore {
    uint16_t row[4][6];
} udbg_free_ustore;

typedef struct udbg_breakpoint {
    udbg_breakpoint_cb callback; /* never sent to the agent */
    uint16_t id;                 /* filled in from the agent's answer */
    uint16_t ctxMask;
    uint16_t uAddr;
    uint8_t uEng;
    uint8_t reserved;
    uint32_t usrData;
    uint32_t onCtxMask;
    uint32_t uEngMask;
} udbg_breakpoint;

typedef struct udbg_breakpoint_list {
    uint16_t count;
    uint16_t reserved;
    udbg_breakpoint list[UDBG_MAX_BREAKPOINTS];
} udbg_breakpoint_list;

typedef struct udbg_ueng_status {
    uint8_t state;
    uint8_t ctx;
    uint8_t enables;
    uint8_t breakId;
    uint16_t pc;
} udbg_ueng_status;

/* Connections */
int32_t Open_EtherNet_Connection(const char* host, udbg_handle_t* handle);
int32_t Open_Serial_Connection(const char* port, udbg_handle_t* handle);
int32_t Open_PCI_Connection(const char* board, udbg_handle_t* handle);
int32_t Open_Rtos_Connection(const char* target, udbg_handle_t* handle);
int32_t Close_EtherNet_Connection(udbg_handle_t handle);
int32_t Close_Serial_Connection(udbg_handle_t handle);
int32_t Close_PCI_Connection(udbg_handle_t handle);
int32_t Close_Rtos_Connection(udbg_handle_t handle);

/* Agent context */
int32_t RS_uDbg_InitLib(udbg_handle_t h, const udbg_free_ustore* table);
int32_t RS_uDbg_DeleLib(udbg_handle_t h);

/* Operations */
int32_t RS_uDbg_ResetUeng(udbg_handle_t h, uint32_t uEngMask, uint32_t value);
int32_t RS_uDbg_StartUeng(udbg_handle_t h, uint32_t uEngMask);
int32_t RS_uDbg_PauseUeng(udbg_handle_t h, uint32_t uEngMask, uint32_t delay);
int32_t RS_uDbg_ResumeUeng(udbg_handle_t h, uint32_t uEngMask);
int32_t RS_uDbg_IsUengActive(udbg_handle_t h, uint32_t uEngMask);
int32_t RS_uDbg_GetActiveUengs(udbg_handle_t h, uint32_t uEngMask);
int32_t RS_uDbg_GetUthreadPC(udbg_handle_t h, uint32_t uEng, uint32_t ctx, uint32_t* upc);
int32_t RS_uDbg_SetUthreadsPC(udbg_handle_t h, uint32_t uEngMask, uint32_t ctxMask, uint32_t upc);
int32_t RS_uDbg_SetUengPCs(udbg_handle_t h, uint32_t uEng, uint32_t pc0, uint32_t pc1, uint32_t pc2,
                           uint32_t pc3);
int32_t RS_uDbg_GetUengPCs(udbg_handle_t h, uint32_t uEng, uint32_t pcs[4]);
int32_t RS_uDbg_GetUword(udbg_handle_t h, uint32_t uEng, uint32_t addr, uint32_t* data);
int32_t RS_uDbg_SetUword(udbg_handle_t h, uint32_t uEngMask, uint32_t addr, uint32_t data);
int32_t RS_uDbg_GetNumUword(udbg_handle_t h, uint32_t uEng, uint32_t addr, uint32_t cnt, uint32_t* data);
int32_t RS_uDbg_SetNumUword(udbg_handle_t h, uint32_t uEngMask, uint32_t addr, uint32_t cnt,
                            const uint32_t* data);
int32_t RS_uDbg_WriteMem32(udbg_handle_t h, uint32_t addr, const uint32_t* data, uint32_t len);
int32_t RS_uDbg_ReadMem32(udbg_handle_t h, uint32_t addr, uint32_t* data, uint32_t len);
int32_t RS_uDbg_WriteMem64(udbg_handle_t h, uint32_t addr, const uint32_t* data, uint32_t len);
int32_t RS_uDbg_ReadMem64(udbg_handle_t h, uint32_t addr, uint32_t* data, uint32_t len);
int32_t RS_uDbg_SetBreakpoint(udbg_handle_t h, udbg_breakpoint* bp);
int32_t RS_uDbg_ShowBreakpoints(udbg_handle_t h, uint32_t uEngMask, udbg_breakpoint_list* list);
int32_t RS_uDbg_ClearAllBreakpoints(udbg_handle_t h, uint32_t uEngMask);
int32_t RS_uDbg_ClearBreakpoint(udbg_handle_t h, int16_t id);
int32_t RS_uDbg_GetCSR(udbg_handle_t h, uint32_t addr, uint32_t* data);
int32_t RS_uDbg_SetCSR(udbg_handle_t h, uint32_t addr, uint32_t data);
int32_t RS_uDbg_PutRelGPR(udbg_handle_t h, uint32_t uEng, uint32_t ctx, uint32_t aBank, uint32_t regNum,
                          const uint32_t* data, uint32_t cnt);
int32_t RS_uDbg_GetRelGPR(udbg_handle_t h, uint32_t uEng, uint32_t ctx, uint32_t aBank, uint32_t regNum,
                          uint32_t* data, uint32_t cnt);
int32_t RS_uDbg_PutRelSRAM_WrXfer(udbg_handle_t h, uint32_t uEng, uint32_t ctx, uint32_t regNum,
                                  const uint32_t* data, uint32_t cnt);
int32_t RS_uDbg_PutRelSDRAM_WrXfer(udbg_handle_t h, uint32_t uEng, uint32_t ctx, uint32_t regNum,
                                   const uint32_t* data, uint32_t cnt);
int32_t RS_uDbg_PutRelSRAM_RdXfer(udbg_handle_t h, uint32_t uEng, uint32_t ctx, uint32_t regNum,
                                  const uint32_t* data, uint32_t cnt);
int32_t RS_uDbg_PutRelSDRAM_RdXfer(udbg_handle_t h, uint32_t uEng, uint32_t ctx, uint32_t regNum,
                                   const uint32_t* data, uint32_t cnt);
int32_t RS_uDbg_GetRelSRAM_WrXfer(udbg_handle_t h, uint32_t uEng, uint32_t ctx, uint32_t regNum,
                                  uint32_t* data, uint32_t cnt);
int32_t RS_uDbg_GetRelSDRAM_WrXfer(udbg_handle_t h, uint32_t uEng, uint32_t ctx, uint32_t regNum,
                                   uint32_t* data, uint32_t cnt);
int32_t RS_uDbg_GetRelSRAM_RdXfer(udbg_handle_t h, uint32_t uEng, uint32_t ctx, uint32_t regNum,
                                  uint32_t* data, uint32_t cnt);
int32_t RS_uDbg_GetRelSDRAM_RdXfer(udbg_handle_t h, uint32_t uEng, uint32_t ctx, uint32_t regNum,
                                   uint32_t* data, uint32_t cnt);
int32_t RS_uDbg_GetUengStatus(udbg_handle_t h, uint32_t uEng, udbg_ueng_status* status);
int32_t RS_uDbg_HopUeng(udbg_handle_t h, uint32_t* inout, uint32_t value);
int32_t RS_CNTL_InitUof(udbg_handle_t h, const uint8_t* image, uint32_t length);
int32_t RS_CNTL_Reset(udbg_handle_t h, uint32_t a, uint32_t b, uint32_t c);
int32_t RS_CNTL_Pause(udbg_handle_t h, uint32_t a, uint32_t b, uint32_t c);
int32_t RS_CNTL_Resume(udbg_handle_t h, uint32_t a, uint32_t b);
int32_t RS_CNTL_Start(udbg_handle_t h, uint32_t a, uint32_t b);
int32_t RS_CNTL_Hop(udbg_handle_t h, uint32_t* inout, uint32_t b, uint32_t c);
int32_t RS_uDbg_ClrResetUeng(udbg_handle_t h, uint32_t uEngMask);
int32_t RS_uDbg_DefineFreeUstore(udbg_handle_t h, uint32_t uEngMask, uint32_t start, uint32_t size);
int32_t RS_uDbg_UpdateFreeUstore(udbg_handle_t h, uint32_t uEngMask);
int32_t RS_uDbg_WriteFIFO_Tx(udbg_handle_t h, uint8_t a, uint32_t b, const uint32_t* data, uint32_t n,
                             uint32_t e);
int32_t RS_uDbg_ReadFIFO_Rx(udbg_handle_t h, uint8_t a, uint32_t b, uint32_t* data, uint32_t n);
int32_t RS_uDbg_GetSysMemSize(udbg_handle_t h, uint32_t* s0, uint32_t* s1, uint32_t* s2, uint32_t* s3,
                              uint32_t* s4);

#ifdef __cplusplus
}
#endif

#endif
