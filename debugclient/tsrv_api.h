/* The part of the TSRV C interface of an RTOS target server that the debug
 * client uses: the types and the entry points it fetches by name from the
 * TSRV library (libtsrvapi.so). Valid C and C++. */
#ifndef DBGLINK_TSRV_API_H
#define DBGLINK_TSRV_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tsrv_handle* HTSRV;
typedef uint32_t TGT_ADDR_T;
typedef int32_t TGT_INT_T;
typedef uint32_t TGT_ARG_T;
typedef int32_t TSRV_STATUS; /* 0 success, -1 failure */

typedef struct tsrv_symbol {
    char* name;
    TGT_ADDR_T value; /* the symbol's target address */
    uint8_t type;
} TSRV_SYMBOL;

typedef struct tsrv_event_desc {
    char* event; /* "name:field;field;..." */
    int32_t addlDataLen;
    void* addlData;
} TSRV_EVENT_DESC;

typedef void (*TSRV_HANDLER_FUNC)(TSRV_EVENT_DESC* event);

typedef TSRV_STATUS (*tsrvInitialize_fn)(HTSRV* handle);
typedef TSRV_STATUS (*tsrvToolAttach_fn)(HTSRV h, const char* target, const char* tool);
typedef TSRV_STATUS (*tsrvToolDetach_fn)(HTSRV h);
typedef TSRV_STATUS (*tsrvTerminate_fn)(HTSRV h);
typedef TSRV_SYMBOL* (*tsrvSymFind_fn)(HTSRV h, const char* name, TGT_ADDR_T value, int exact, uint8_t type,
                                       uint8_t mask);
typedef TSRV_STATUS (*tsrvResultFree_fn)(HTSRV h, void* result);
typedef int32_t (*tsrvStrToInt32_fn)(HTSRV h, const char* text);
typedef TGT_ADDR_T (*tsrvMemAlloc_fn)(HTSRV h, uint32_t bytes);
/* Bytes moved, or (uint32_t)-1 on failure. */
typedef uint32_t (*tsrvMemWrite_fn)(HTSRV h, const void* from, TGT_ADDR_T to, uint32_t bytes);
typedef uint32_t (*tsrvMemRead_fn)(HTSRV h, TGT_ADDR_T from, void* to, uint32_t bytes);
typedef TSRV_STATUS (*tsrvMemFree_fn)(HTSRV h, TGT_ADDR_T address);
typedef TSRV_STATUS (*tsrvDirectCall_fn)(HTSRV h, TGT_ADDR_T function, TGT_INT_T* result, TGT_ARG_T a0,
                                         TGT_ARG_T a1, TGT_ARG_T a2, TGT_ARG_T a3, TGT_ARG_T a4, TGT_ARG_T a5,
                                         TGT_ARG_T a6, TGT_ARG_T a7, TGT_ARG_T a8, TGT_ARG_T a9);
typedef TSRV_STATUS (*tsrvRegisterForEvent_fn)(HTSRV h, const char* pattern);
typedef TSRV_STATUS (*tsrvUnregisterForEvent_fn)(HTSRV h, const char* pattern);
typedef TSRV_STATUS (*tsrvAsyncNotifyEnable_fn)(HTSRV h, TSRV_HANDLER_FUNC handler);
typedef TSRV_STATUS (*tsrvAsyncNotifyDisable_fn)(HTSRV h);

#ifdef __cplusplus
}
#endif

#endif
