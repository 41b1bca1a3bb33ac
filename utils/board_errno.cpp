/*
 * Turns a host errno value into the board's number through a fixed table, taking the first row
 * that matches. The result cannot be turned back: ELOOP and ETXTBSY share 13 with EACCES, and
 * EOVERFLOW shares 27 with EFBIG.
 */
#include "utils/board_errno.h"

#include <cerrno>

namespace utils {

int32_t board_errno(int e)
{
    struct Pair {
        int host;
        int32_t board;
    };
    // Numbers 1 to 34 agree; above them the two numberings part.
    static const Pair table[] = {
        {EPERM, 1},      {ENOENT, 2},  {ESRCH, 3},    {EINTR, 4},         {EIO, 5},      {ENXIO, 6},
        {E2BIG, 7},      {ENOEXEC, 8}, {EBADF, 9},    {ECHILD, 10},       {EAGAIN, 11},  {ENOMEM, 12},
        {EACCES, 13},    {EFAULT, 14}, {EBUSY, 16},   {EEXIST, 17},       {EXDEV, 18},   {ENODEV, 19},
        {ENOTDIR, 20},   {EISDIR, 21}, {EINVAL, 22},  {ENFILE, 23},       {EMFILE, 24},  {ENOTTY, 25},
        {EFBIG, 27},     {ENOSPC, 28}, {ESPIPE, 29},  {EROFS, 30},        {EMLINK, 31},  {EPIPE, 32},
        {EDOM, 33},      {ERANGE, 34}, {EDEADLK, 36}, {ENAMETOOLONG, 38}, {ENOLCK, 39},  {ENOSYS, 40},
        {ENOTEMPTY, 41}, {EILSEQ, 42}, {ELOOP, 13},   {EOVERFLOW, 27},    {ETXTBSY, 13}, {EDQUOT, 28},
    };
    if (e == 0)
        return 0;
    // A negative value is no errno and gives -1, which no table row uses.
    if (e < 0)
        return -1;
    for (const Pair& p : table)
        if (p.host == e)
            return p.board;
    // A host error without a row becomes 5, the number of EIO.
    return 5;
}

}  // namespace utils
