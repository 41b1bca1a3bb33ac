// What a status means, apart from the connection to the daemon (a harness
// that plays the channel in-process keeps these).
#include <cerrno>

#include "driver/client/qnvcard.h"

extern "C" {

int qnvcard_read_ok(uint32_t status)
{
    return status == QNVCARD_STATUS_SUCCESS || status == QNVCARD_STATUS_BUFFER_OVERFLOW;
}

int qnvcard_errno(uint32_t status)
{
    switch (status) {
    case QNVCARD_STATUS_SUCCESS:
    case QNVCARD_STATUS_BUFFER_OVERFLOW: return 0;
    case QNVCARD_STATUS_DEVICE_OFF_LINE: return EHOSTDOWN;
    case QNVCARD_STATUS_DEVICE_BUSY: return EBUSY;
    case QNVCARD_STATUS_INVALID_PARAMETER:
    case QNVCARD_STATUS_INVALID_BUFFER_SIZE: return EINVAL;
    case QNVCARD_STATUS_INVALID_DEVICE_REQUEST: return EIO;
    case QNVCARD_STATUS_NOT_SUPPORTED: return EOPNOTSUPP;
    case QNVCARD_STATUS_ACCESS_DENIED: return EACCES;
    case QNVCARD_STATUS_OBJECT_NAME_NOT_FOUND: return ENOENT;
    case QNVCARD_STATUS_INSUFFICIENT_RESOURCES: return ENOMEM;
    case QNVCARD_STATUS_IO_TIMEOUT: return ETIMEDOUT;
    case QNVCARD_STATUS_CANCELLED: return ECANCELED;
    case QNVCARD_STATUS_PIPE_BROKEN: return EPIPE;
    default: return EIO;
    }
}

}  // extern "C"
