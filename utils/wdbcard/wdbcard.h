/* The target-server back end over a board channel: what libwdbcard.so
 * exports, and what it expects of the target server that loads it.
 *
 * The server finds wdbcardFlagsGet and wdbcardInitialize by name, parses
 * the back end's options with the table that wdbcardFlagsGet returns, and
 * calls wdbcardInitialize; the back end gives it an ONC RPC client whose
 * calls travel to the board's WDB agent as framed packets on a channel.
 * The server provides rpcCoreInit, wpwrLogErr, flagName and flagInt.
 */
#ifndef WDBCARD_H
#define WDBCARD_H

#include <rpc/rpc.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Parses one option's value into its variable; 0 on success. */
typedef int (*wdbcard_flag_parser)(const char* value, void* variable);

/* One option; the table ends with an entry whose name is NULL. */
typedef struct wdbcard_flag {
    const char* name;       /* "-device" */
    const char* short_name; /* "-d" */
    wdbcard_flag_parser parser;
    void* variable;
    const char* help;
} WDBCARD_FLAG;

/* The back-end descriptor: the back end fills in name, kind (2) and flags (0). */
typedef struct wdbcard_backend_desc {
    uint32_t head;
    const char* name;
    uint32_t kind;
    uint32_t flags;
} WDBCARD_BACKEND_DESC;

/* The input descriptor: the back end fills in size (0x20000), kind (2) and
 * its input-wait routine, which waits up to timeout seconds (-1: no limit)
 * and returns 1 when received bytes wait, 0 on time-out (or when a send
 * interrupts the wait), -1 on error. */
typedef struct wdbcard_input_desc {
    uint32_t head;
    uint32_t size;
    uint32_t kind;
    int (*input_wait)(int timeout);
} WDBCARD_INPUT_DESC;

WDBCARD_FLAG* wdbcardFlagsGet(void);
int wdbcardInitialize(int unused, WDBCARD_BACKEND_DESC* backend, WDBCARD_INPUT_DESC* input);

/* Provided by the target server. */
int rpcCoreInit(CLIENT* client, int timeout, int resend, WDBCARD_BACKEND_DESC* backend);
void wpwrLogErr(const char* format, ...);
int flagName(const char* value, void* variable);
int flagInt(const char* value, void* variable);

#ifdef __cplusplus
}
#endif

#endif
