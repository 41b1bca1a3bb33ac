/*
 * Wraps the C and POSIX file calls for reading lines, asking for a file's status and preparing a
 * file to be saved over. CLineReader owns its FILE and closes it on Close, on a second Open or
 * when destroyed. The status functions share GetFileStatus, and CheckFileWritable combines it with
 * access and MakeWritable, asking the user before it changes a file's permissions.
 */
#include "gui/shell/core/textfile.h"

#include "gui/shell/core/host.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

CLineReader::~CLineReader()
{
    if (file_)
        std::fclose(file_);
}

bool CLineReader::Open(const std::string& path)
{
    if (file_)
        std::fclose(file_);
    file_ = std::fopen(path.c_str(), "r");
    return file_ != nullptr;
}

CLineReader::Result CLineReader::Read(std::string& line)
{
    line.clear();
    if (!file_) {
        errno = EBADF;
        return kError;
    }
    char* buffer = nullptr;
    size_t capacity = 0;
    // Cleared so that a value left by an earlier call is not taken for the cause of this read's
    // failure.
    errno = 0;
    ssize_t n = getline(&buffer, &capacity, file_);
    if (n < 0) {
        // Kept before free, which may change errno. getline can allocate the buffer even when it
        // fails, so both paths free it.
        int error = errno;
        std::free(buffer);
        if (std::ferror(file_)) {
            errno = error ? error : EIO;
            return kError;
        }
        return kEnd;
    }
    line.assign(buffer, static_cast<size_t>(n));
    std::free(buffer);
    // A CR goes only together with an LF: a last line without LF keeps its CR.
    if (!line.empty() && line.back() == '\n') {
        line.pop_back();
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
    }
    return kLine;
}

bool CLineReader::Close()
{
    if (!file_)
        return true;
    int rc = std::fclose(file_);
    // The stream is gone even when fclose fails; a pointer left here would be closed again by the
    // destructor.
    file_ = nullptr;
    return rc == 0;
}

bool GetFileStatus(const std::string& path, FileStatus& status)
{
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0) {
        if (path.empty())
            errno = ENOENT;
        return false;
    }
    status.regular = S_ISREG(st.st_mode);
    status.directory = S_ISDIR(st.st_mode);
    // Read-only means no write bit for owner, group or others: 0444 counts, 0644 does not.
    status.read_only = (st.st_mode & 0222) == 0;
    status.mtime = static_cast<int64_t>(st.st_mtime);
    return true;
}

bool FileExists(const std::string& path)
{
    FileStatus status;
    return GetFileStatus(path, status);
}

bool MakeWritable(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return false;
    // The mask drops the file type bits that st_mode also holds and keeps the existing
    // permissions.
    return chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

bool RemoveFile(const std::string& path)
{
    FileStatus status;
    if (GetFileStatus(path, status) && status.read_only && !MakeWritable(path))
        return false;
    return unlink(path.c_str()) == 0;
}

std::string GetCurrentDir()
{
    char buffer[PATH_MAX];
    if (!getcwd(buffer, sizeof buffer))
        return std::string();
    return buffer;
}

bool SetCurrentDir(const std::string& path)
{
    return !path.empty() && chdir(path.c_str()) == 0;
}

SaveCheck CheckFileWritable(const std::string& path)
{
    FileStatus status;
    if (!GetFileStatus(path, status))
        return SaveCheck::kProceed;
    bool read_only = status.read_only;
    // The mode bits do not tell whether this process may write: a 0644 file of another user, or
    // one on a read-only file system, is caught here.
    if (!read_only && access(path.c_str(), W_OK) != 0) {
        if (errno == EACCES || errno == EROFS) {
            read_only = true;
        } else if (errno == ENOENT || errno == ENOTDIR) {
            AskUser("Error in file path:\n" + path + "\nFile not saved", Buttons::Ok, BoxIcon::Information);
            return SaveCheck::kFailed;
        } else {
            AskUser("Unhandled file error:\n" + path + "\nFile not saved", Buttons::Ok, BoxIcon::Information);
            return SaveCheck::kFailed;
        }
    }
    if (!read_only)
        return SaveCheck::kProceed;
    Answer answer =
        AskUser("File is Read Only: " + path + "\nDo you wish to make file writable so save can continue ?",
                Buttons::YesNoCancel, BoxIcon::Question);
    if (answer == Answer::Cancel)
        return SaveCheck::kFailed;
    if (answer == Answer::No) {
        AskUser(path + "\nFile not saved", Buttons::Ok, BoxIcon::Information);
        return SaveCheck::kDeclined;
    }
    // This still fails for a file owned by someone else or on a read-only file system, so a Yes
    // can end as declined too.
    if (!MakeWritable(path)) {
        AskUser("Error making file writable\n" + path + "\nFile not saved", Buttons::Ok,
                BoxIcon::Information);
        return SaveCheck::kDeclined;
    }
    return SaveCheck::kProceed;
}
