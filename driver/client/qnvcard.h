/* Board channels for user programs.
 *
 * Every board found by the driver offers four channels; a program opens one
 * by its name, "QNVCARDbc" (board b, channel c, decimal; "\\.\" before it and
 * any letter case are accepted), asking for the reader slot, the writer slot
 * or both. A channel has one reader and one writer at a time.
 *
 * A write is one message to the board and completes when the board has taken
 * its last byte. A read returns at most one message: STATUS_SUCCESS when it
 * ends the message, QNVCARD_STATUS_BUFFER_OVERFLOW (the default read mode)
 * when the message goes on and the rest waits for the next read; both carry
 * data. While a board is offline (reset, lost), requests fail with
 * QNVCARD_STATUS_DEVICE_OFF_LINE: wait and try again.
 *
 * The driver runs in the qnvcardd daemon; the library reaches it through the
 * Unix socket named by $QNVCARD_SOCKET, else $XDG_RUNTIME_DIR/qnvcard.sock,
 * else /tmp/qnvcard-<uid>/qnvcard.sock.
 */
#ifndef QNVCARD_CLIENT_H
#define QNVCARD_CLIENT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Status values (NT-style: 0 success, 0x8... warnings, 0xC... errors). */
#define QNVCARD_STATUS_SUCCESS 0x00000000u
#define QNVCARD_STATUS_BUFFER_OVERFLOW 0x80000005u
#define QNVCARD_STATUS_DEVICE_OFF_LINE 0x80000010u
#define QNVCARD_STATUS_DEVICE_BUSY 0x80000011u
#define QNVCARD_STATUS_INVALID_PARAMETER 0xC000000Du
#define QNVCARD_STATUS_INVALID_DEVICE_REQUEST 0xC0000010u
#define QNVCARD_STATUS_ACCESS_DENIED 0xC0000022u
#define QNVCARD_STATUS_OBJECT_NAME_NOT_FOUND 0xC0000034u
#define QNVCARD_STATUS_INSUFFICIENT_RESOURCES 0xC000009Au
#define QNVCARD_STATUS_IO_TIMEOUT 0xC00000B5u
#define QNVCARD_STATUS_NOT_SUPPORTED 0xC00000BBu
#define QNVCARD_STATUS_CANCELLED 0xC0000120u
#define QNVCARD_STATUS_PIPE_BROKEN 0xC000014Bu /* the daemon went away */
#define QNVCARD_STATUS_INVALID_BUFFER_SIZE 0xC0000206u
#define QNVCARD_STATUS_RESET_NOT_WRITTEN 0xE4800000u  /* reset register not written */
#define QNVCARD_STATUS_RESET_NOT_RESTORED 0xE4800001u /* configuration not restored */

/* Device-control codes. */
#define IOCTL_QNVCARD_GET_STATUS 0x90002000u /* out: 220-byte status block */
#define IOCTL_QNVCARD_RESET 0x90002004u      /* in: 4-byte reset value, optional */
#define IOCTL_QNVCARD_CLEAR_STATUS 0x90002008u
#define IOCTL_QNVCARD_SET_READ_MODE 0x9000200Cu   /* in: 0 or 4096 */
#define IOCTL_QNVCARD_PCI_TEST 0x90002010u        /* in: offset, value; out: the same 8 bytes */
#define IOCTL_QNVCARD_SET_DEBUG_LEVEL 0x90002014u /* in: 0..3 */
#define IOCTL_QNVCARD_NOP 0x90002018u
#define IOCTL_QNVCARD_SET_BIT_BUCKET_MASK 0x9000201Cu /* in: bit c = channel c */
#define IOCTL_QNVCARD_GET_CHANNEL_STATE 0x90002020u   /* out: read and write buffer-state words */

#define QNVCARD_STATUS_BLOCK_SIZE 220u

/* Access asked for at open. 0 takes no slot (device control only). */
#define QNVCARD_READ 0x1u
#define QNVCARD_WRITE 0x2u

/* Largest read or write one request may carry. */
#define QNVCARD_MAX_TRANSFER (16u * 1024u * 1024u)

typedef struct qnvcard qnvcard;       /* an open channel */
typedef struct qnvcard_io qnvcard_io; /* a read or write in flight */

/* Opens a channel. Returns a status; *out is set only on success. A channel
 * or board that does not exist, and a daemon that does not run, give
 * QNVCARD_STATUS_OBJECT_NAME_NOT_FOUND; a slot held by anyone,
 * QNVCARD_STATUS_DEVICE_BUSY. */
uint32_t qnvcard_open(const char* name, unsigned access, qnvcard** out);

/* Cancels what is in flight on the handle, frees its slots, frees it. */
void qnvcard_close(qnvcard* h);

/* Blocking forms. timeout_ms < 0 waits without limit; a request that times
 * out is cancelled and gives QNVCARD_STATUS_IO_TIMEOUT (bytes it had
 * already delivered are reported in *done). done may be NULL. */
uint32_t qnvcard_read(qnvcard* h, void* buf, uint32_t len, uint32_t* done, int timeout_ms);
uint32_t qnvcard_write(qnvcard* h, const void* buf, uint32_t len, uint32_t* done, int timeout_ms);
uint32_t qnvcard_ioctl(qnvcard* h, uint32_t code, const void* in, uint32_t in_len, void* out,
                       uint32_t out_len, uint32_t* done);

/* Overlapped forms. The buffer must stay valid until qnvcard_io_free. */
uint32_t qnvcard_start_read(qnvcard* h, void* buf, uint32_t len, qnvcard_io** io);
uint32_t qnvcard_start_write(qnvcard* h, const void* buf, uint32_t len, qnvcard_io** io);
/* 1 when the request has completed, 0 on time-out, -1 when qnvcard_wake
 * ended the wait. */
int qnvcard_io_wait(qnvcard_io* io, int timeout_ms);
/* Asks the driver to cancel; the request still completes (maybe with data). */
void qnvcard_io_cancel(qnvcard_io* io);
/* Status and byte count of a completed request. */
uint32_t qnvcard_io_result(const qnvcard_io* io, uint32_t* done);
/* Cancels the request if it is still in flight, waits for it, frees it. */
void qnvcard_io_free(qnvcard_io* io);
/* Ends every qnvcard_io_wait in progress on the handle with -1. */
void qnvcard_wake(qnvcard* h);

/* The errno value that best describes a status (0 for success and for
 * QNVCARD_STATUS_BUFFER_OVERFLOW): OFF_LINE is EHOSTDOWN, BUSY is EBUSY,
 * OBJECT_NAME_NOT_FOUND is ENOENT, ... */
int qnvcard_errno(uint32_t status);

/* True for the two statuses that carry data of a read. */
int qnvcard_read_ok(uint32_t status);

/* The socket the library connects to. */
const char* qnvcard_socket_path(void);

#ifdef __cplusplus
}
#endif

#endif
