/* The part of the WTX C interface of an RTOS target server that the debug
 * client uses: the types and the entry points it fetches by name from the
 * WTX library (libwtxapi.so). Valid C and C++. */
#ifndef DBGLINK_WTX_API_H
#define DBGLINK_WTX_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct wtx_handle* HWTX;
typedef uint32_t TGT_ADDR_T;
typedef int32_t TGT_INT_T;
typedef uint32_t TGT_ARG_T;
typedef int32_t WTX_STATUS; /* 0 success, -1 failure */

typedef struct wtx_symbol {
    char* name;
    TGT_ADDR_T value; /* the symbol's target address */
    uint8_t type;
} WTX_SYMBOL;

typedef struct wtx_event_desc {
    char* event; /* "name:field;field;..." */
    int32_t addlDataLen;
    void* addlData;
} WTX_EVENT_DESC;

typedef void (*WTX_HANDLER_FUNC)(WTX_EVENT_DESC* event);

typedef WTX_STATUS (*wtxInitialize_fn)(HWTX* handle);
typedef WTX_STATUS (*wtxToolAttach_fn)(HWTX h, const char* target, const char* tool);
typedef WTX_STATUS (*wtxToolDetach_fn)(HWTX h);
typedef WTX_STATUS (*wtxTerminate_fn)(HWTX h);
typedef WTX_SYMBOL* (*wtxSymFind_fn)(HWTX h, const char* name, TGT_ADDR_T value, int exact, uint8_t type,
                                     uint8_t mask);
typedef WTX_STATUS (*wtxResultFree_fn)(HWTX h, void* result);
typedef int32_t (*wtxStrToInt32_fn)(HWTX h, const char* text);
typedef TGT_ADDR_T (*wtxMemAlloc_fn)(HWTX h, uint32_t bytes);
/* Bytes moved, or (uint32_t)-1 on failure. */
typedef uint32_t (*wtxMemWrite_fn)(HWTX h, const void* from, TGT_ADDR_T to, uint32_t bytes);
typedef uint32_t (*wtxMemRead_fn)(HWTX h, TGT_ADDR_T from, void* to, uint32_t bytes);
typedef WTX_STATUS (*wtxMemFree_fn)(HWTX h, TGT_ADDR_T address);
typedef WTX_STATUS (*wtxDirectCall_fn)(HWTX h, TGT_ADDR_T function, TGT_INT_T* result, TGT_ARG_T a0, TGT_ARG_T a1,
                                       TGT_ARG_T a2, TGT_ARG_T a3, TGT_ARG_T a4, TGT_ARG_T a5, TGT_ARG_T a6,
                                       TGT_ARG_T a7, TGT_ARG_T a8, TGT_ARG_T a9);
typedef WTX_STATUS (*wtxRegisterForEvent_fn)(HWTX h, const char* pattern);
typedef WTX_STATUS (*wtxUnregisterForEvent_fn)(HWTX h, const char* pattern);
typedef WTX_STATUS (*wtxAsyncNotifyEnable_fn)(HWTX h, WTX_HANDLER_FUNC handler);
typedef WTX_STATUS (*wtxAsyncNotifyDisable_fn)(HWTX h);

#ifdef __cplusplus
}
#endif

#endif
