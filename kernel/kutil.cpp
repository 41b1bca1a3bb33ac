/*
 * Opens files with search paths and default extensions, stores strings with a length prefix in
 * binary files, wraps counting semaphores, edits C strings and gathers commands that span several
 * lines. open_file passes the host's search path to open_file_in, which tries each candidate
 * through open_one; open_output_file follows similar extension rules but searches no path.
 * fwrite_str sets the format that fread_str and fread_str_alloc read back. For a long command,
 * brace_depth_scan takes each line with the same state variable and tells whether another must
 * follow. The text built by append_command_line has to be released by free_command_text.
 */
#include "kernel/kutil.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "kernel/messages.h"
#include "kernel/report_host.h"
#include "platform/output_file.h"
#include "platform/paths.h"

// ---- Files ---------------------------------------------------------------

namespace {

// fopen takes no 't'; text and binary are one on this platform.
std::string fopen_mode(const char* mode)
{
    std::string m;
    for (const char* p = mode; *p; ++p)
        if (*p != 't')
            m += *p;
    return m;
}

// Position of the extension's '.', or npos: the last '.' after every '/'.
std::size_t extension_dot(const std::string& name)
{
    // A dot in a folder name does not count: "a.b/c" has its last dot before the slash and gives
    // npos, while "a/b.c" gives 3.
    std::size_t dot = name.rfind('.');
    std::size_t slash = name.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string::npos;
    return dot;
}

FILE* try_open(const std::string& name, const std::string& mode, std::string* full_name)
{
    // Set before the attempt, so after a failure it still holds the last name tried, which the
    // error message shows.
    if (full_name)
        *full_name = name;
    return std::fopen(name.c_str(), mode.c_str());
}

// One attempt at a name that is not searched for; ext has no leading '.'.
FILE* open_one(std::string name, const std::string& mode, std::string* full_name, const char* ext,
               int replace)
{
    // Needs a non-null ext, which default_extension ensures. With ext "new", "x.old" becomes
    // "x.new", and no other name is tried.
    if (replace) {
        std::size_t dot = extension_dot(name);
        if (dot != std::string::npos)
            name.erase(dot);
        name += '.';
        name += ext;
    }
    FILE* f = try_open(name, mode, full_name);
    if (f || !ext || replace)
        return f;
    // A second attempt is made only for a name without an extension: "run" is then tried with the
    // default one added.
    if (extension_dot(name) != std::string::npos)
        return nullptr;
    return try_open(name + "." + ext, mode, full_name);
}

// The default extension without its '.'; null, after an error, when a
// replacement was asked for without one (*refused set).
const char* default_extension(const char* def_ext_name, int replace, bool* refused)
{
    // Accepts "log" and ".log" alike. The result points into the caller's string and lives only as
    // long as that does.
    const char* ext = def_ext_name;
    if (ext && *ext == '.')
        ++ext;
    *refused = replace && !ext;
    if (*refused)
        sim_error("No def_ext_name specified in open_file when\n"
                  "one was required for file type replacement\n");
    return ext;
}

}  // namespace

FILE* open_file(const char* name, const char* mode, std::string* full_name, const char* def_ext_name,
                int replace, int report)
{
    // Without a host the path is null, and the name is then opened just as given.
    return open_file_in(report_host ? report_host->search_path() : nullptr, name, mode, full_name,
                        def_ext_name, replace, report);
}

FILE* open_file_in(const Node_list<char>* path, const char* name, const char* mode, std::string* full_name,
                   const char* def_ext_name, int replace, int report)
{
    if (full_name)
        full_name->clear();
    if (!name || !mode)
        return nullptr;
    bool refused = false;
    const char* ext = default_extension(def_ext_name, replace, &refused);
    if (refused)
        return nullptr;

    const std::string fmode = fopen_mode(mode);
    const bool reading = mode[0] == 'r';
    std::string native = platform::native_path(name);
    std::string tried;
    FILE* f = nullptr;

    // Only a bare name opened for reading is searched for. A name with a '/', any other mode, or
    // an empty path leads to a single place. While searching, the name is not tried outside the
    // listed folders.
    if (native.find('/') == std::string::npos && reading && path && !path->empty()) {
        const char* bare = name;
        // Leading blanks would end up in the middle of the joined path, so they are dropped first.
        while (std::isspace(static_cast<unsigned char>(*bare)))
            ++bare;
        const std::string leaf = platform::native_path(bare);
        for (auto* n = path->head(); n && !f; n = n->next) {
            if (!n->elem)
                continue;
            f = open_one(platform::join_path(platform::native_path(n->elem), leaf), fmode, &tried, ext,
                         replace);
        }
    } else {
        f = open_one(native, fmode, &tried, ext, replace);
    }
    // The name that opened, or on failure the last one tried.
    if (full_name)
        *full_name = tried;
    // One report when every place failed: a file found in a later folder of
    // the path is not an error.
    if (!f && report)
        sim_error("File, \"%s\", could not be opened for %s access.\n", tried.c_str(),
                  reading ? "read" : "write");
    return f;
}

// Only works out the name and opens nothing. Unlike the open functions it does not complain about
// a replacement without an extension; the name then stays as it is.
std::string output_file_name(const char* name, const char* def_ext_name, int replace)
{
    std::string target = platform::native_path(name ? name : "");
    const char* ext = def_ext_name;
    if (ext && *ext == '.')
        ++ext;
    if (replace && ext) {
        const std::size_t dot = extension_dot(target);
        if (dot != std::string::npos)
            target.erase(dot);
        target += '.';
        target += ext;
    }
    return target;
}

bool open_output_file(platform::Output_file& out, const char* name, std::string* full_name,
                      const char* def_ext_name, int replace, int report)
{
    if (full_name)
        full_name->clear();
    if (!name)
        return false;
    bool refused = false;
    const char* ext = default_extension(def_ext_name, replace, &refused);
    if (refused)
        return false;
    std::string target = output_file_name(name, ext, replace);
    bool ok = out.open(target);
    // As open_file: a name without an extension that cannot be written as
    // it is gets the default one.
    if (!ok && !replace && ext && extension_dot(target) == std::string::npos) {
        // target itself is extended, so both full_name and the error message give the second name.
        target += '.';
        target += ext;
        ok = out.open(target);
    }
    if (full_name)
        *full_name = target;
    if (!ok && report)
        sim_error("File, \"%s\", could not be opened for write access.\n", target.c_str());
    return ok;
}

// ---- Strings of save files -------------------------------------------------

namespace {

// Writes the low byte first whatever the machine's own byte order, so 300 is stored as 44, 1, 0,
// 0.
int put_length(FILE* f, int32_t v)
{
    const uint32_t u = static_cast<uint32_t>(v);
    const unsigned char b[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                                static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
    return std::fwrite(b, 1, 4, f) == 4;
}

// Leaves *v alone on a short read. Four bytes of 255 give -1, the mark of a null string.
bool get_length(FILE* f, int32_t* v)
{
    unsigned char b[4];
    if (std::fread(b, 1, 4, f) != 4)
        return false;
    *v = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                              (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
    return true;
}

const char corrupt_text[] = "Binary file corruption detected while reading string.\n";

// Reads len characters in slices, so a corrupt length costs no huge
// allocation before the short read shows.
bool read_chars(FILE* f, int32_t len, std::string& out)
{
    out.clear();
    while (static_cast<int32_t>(out.size()) < len) {
        // A length of 100000 is read as 65536 and then 34464 characters. After a short read out
        // holds filler as well, so the caller must not use it.
        std::size_t want = std::min<std::size_t>(len - out.size(), 65536);
        std::size_t at = out.size();
        out.resize(at + want);
        if (std::fread(&out[at], 1, want, f) != want)
            return false;
    }
    return true;
}

}  // namespace

int fwrite_str(const char* text, FILE* f)
{
    if (!f)
        return 0;
    // A null string is a length of -1 with nothing behind it, which keeps it apart from an empty
    // one with length 0. No terminator is written for any string.
    if (!text)
        return put_length(f, -1) ? 1 : 0;
    std::size_t n = std::strlen(text);
    // The length is stored in a signed 32-bit field.
    if (n > 0x7FFFFFFFu)
        return 0;
    if (!put_length(f, static_cast<int32_t>(n)))
        return 0;
    return std::fwrite(text, 1, n, f) == n ? 1 : 0;
}

// size counts the whole buffer, terminator included. A stored null string and an empty one both
// leave an empty buffer and return 1; use fread_str_alloc where the difference matters.
int fread_str(char* buffer, FILE* f, int size)
{
    if (!buffer) {
        sim_error("NULL string detected in fread_str.\n");
        return 0;
    }
    if (size > 0)
        buffer[0] = '\0';
    int32_t len = 0;
    if (!f || !get_length(f, &len) || len < -1) {
        sim_error(corrupt_text);
        return 0;
    }
    if (len <= 0)
        return 1;
    // Equal is already too large because of the terminator: 10 characters need a size of 11. The
    // characters are not read, so the file stays positioned just behind the length.
    if (len >= size) {
        sim_error("String read from binary file too large to fit space.\n");
        return 0;
    }
    if (std::fread(buffer, 1, static_cast<std::size_t>(len), f) != static_cast<std::size_t>(len)) {
        // A short read may have left characters without a terminator, so the buffer is emptied.
        buffer[0] = '\0';
        sim_error(corrupt_text);
        return 0;
    }
    buffer[len] = '\0';
    return 1;
}

int fread_str_alloc(char** text, FILE* f)
{
    if (!text) {
        sim_error("NULL string detected in fread_str routine.\n");
        return 0;
    }
    // *text must be null or a block from malloc, since it is released before the read; after a
    // failure it is null. The new block belongs to the caller, who releases it with free.
    std::free(*text);
    *text = nullptr;
    int32_t len = 0;
    std::string chars;
    if (!f || !get_length(f, &len) || len < -1 || (len > 0 && !read_chars(f, len, chars))) {
        sim_error(corrupt_text);
        return 0;
    }
    // A stored null string succeeds with *text left null, while an empty one gets a block holding
    // just the terminator.
    if (len == -1)
        return 1;
    char* copy = static_cast<char*>(std::malloc(chars.size() + 1));
    if (!copy)
        return 0;
    std::memcpy(copy, chars.data(), chars.size());
    copy[chars.size()] = '\0';
    *text = copy;
    return 1;
}

// ---- Counting semaphores ---------------------------------------------------

namespace {
constexpr long semaphore_maximum = 10;
}

// Returns null for a count outside 0 to 10. The caller owns the semaphore and ends it with
// close_handle.
Semaphore_handle create_semaphore(long initial)
{
    if (initial < 0 || initial > semaphore_maximum)
        return nullptr;
    return new platform::Semaphore(initial, semaphore_maximum);
}

int close_handle(Semaphore_handle h)
{
    delete h;
    return 0;
}

// Returns 0 when the semaphore was obtained, 1 when there is none and 2 when the wait did not
// succeed.
int wait_semaphore(Semaphore_handle h, uint32_t ms)
{
    if (!h)
        return 1;
    return h->wait(ms) ? 0 : 2;
}

bool release_semaphore(Semaphore_handle h)
{
    return h && h->release(1);
}

// ---- Text ----------------------------------------------------------------

char* text_to_lower(char* text)
{
    if (!text)
        return text;
    // The cast matters: tolower is undefined for negative values, which a plain char above 127 can
    // be.
    for (char* p = text; *p; ++p)
        *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    return text;
}

namespace {

// Copies at most size - 1 characters of [from, from + n) and terminates.
char* bounded_copy(char* dest, std::size_t size, const char* from, std::size_t n)
{
    // Also keeps size - 1 below from wrapping round. With a size of 4, "abcdef" is cut to "abc".
    if (size == 0)
        return dest;
    if (n > size - 1)
        n = size - 1;
    // memmove, because dest may overlap the source, as when a text is trimmed into its own buffer.
    std::memmove(dest, from, n);
    dest[n] = '\0';
    return dest;
}

}  // namespace

char* text_lower_copy(char* dest, std::size_t dest_size, char* text)
{
    if (!text)
        return dest;
    // Without a destination the caller's text itself is changed and returned.
    if (!dest)
        return text_to_lower(text);
    bounded_copy(dest, dest_size, text, std::strlen(text));
    // With size 0 nothing was written, so dest may lack a terminator and must not be scanned.
    return dest_size ? text_to_lower(dest) : dest;
}

char* trim_chars(char* dest, std::size_t dest_size, char* text, const char* set)
{
    if (!text)
        return dest;
    if (!set)
        set = "";
    char* first = text + std::strspn(text, set);
    char* end = first + std::strlen(first);
    // When all characters are in the set, first already stands on the terminator and the result is
    // empty. end[-1] is never the terminator, which strchr would find in any set.
    while (end > first && std::strchr(set, end[-1]))
        --end;
    if (dest)
        return bounded_copy(dest, dest_size, first, static_cast<std::size_t>(end - first));
    *end = '\0';
    // With no dest the text is cut in place, and the result may point into its middle, so it must
    // not be freed in place of text.
    return first;
}

bool value_fits_width(int width, int32_t value, int is_unsigned)
{
    // Widths of 32 and up must leave here, since shifting a 32-bit value that far is undefined.
    if (width >= 32)
        return true;
    if (width <= 0)
        return value == 0;
    // A negative value has its top bits set and so never fits below 32 bits. Four unsigned bits
    // hold 0 to 15, four signed ones -8 to 7.
    if (is_unsigned)
        return (static_cast<uint32_t>(value) >> width) == 0;
    const int64_t half = int64_t{1} << (width - 1);
    return value >= -half && value < half;
}

// ---- Commands spanning several lines ---------------------------------------

int brace_depth_scan(char* line, int* state)
{
    if (!line || !state)
        return 0;
    // Zero or more is the number of open braces. Inside a comment the state is the complement of
    // that number, which is always negative: 0 becomes -1 and 2 becomes -3, and a second
    // complement brings it back.
    int s = *state;
    for (const char* p = line; *p; ++p) {
        if (s < 0) {
            // Inside a comment: ~depth.
            if (p[0] == '*' && p[1] == '/') {
                s = ~s;
                // Steps over the '/', which could otherwise open a new comment together with a
                // following '*'.
                ++p;
            }
            continue;
        }
        // The rest of the line is ignored, so braces behind "//" do not count.
        if (p[0] == '/' && p[1] == '/')
            break;
        if (p[0] == '/' && p[1] == '*') {
            s = ~s;
            ++p;
        } else if (*p == '{') {
            ++s;
        } else if (*p == '}') {
            if (s == 0) {
                sim_error("Non-matched \"}\" encountered.\n");
                *state = 0;
                return 0;
            }
            --s;
        }
    }
    *state = s;
    // An open brace or comment asks for another line by itself; a trailing backslash is then left
    // in the text.
    if (s != 0)
        return 1;
    // A trailing backslash continues the line; the first character is not
    // taken for one.
    std::size_t n = std::strlen(line);
    // Looks past blanks and a line end that may follow the backslash.
    while (n > 1 && std::isspace(static_cast<unsigned char>(line[n - 1])))
        --n;
    if (n > 1 && line[n - 1] == '\\') {
        // Changes the caller's line, so the backslash does not reach the joined command.
        line[n - 1] = ' ';
        return 1;
    }
    return 0;
}

// text must be null or the result of an earlier call, because its block is released here; the
// caller goes on with the returned pointer.
char* append_command_line(char* text, const char* line)
{
    if (!line)
        line = "";
    // Lengths are measured, never carried over from an earlier call.
    const std::size_t old_len = text ? std::strlen(text) : 0;
    const std::size_t line_len = std::strlen(line);
    const std::size_t len = text ? old_len + 1 + line_len : line_len;
    // One byte goes in front and one to the terminator: "ab" and "cd" make the five characters of
    // "ab", a line break and "cd" in a block of seven.
    char* block = static_cast<char*>(std::malloc(len + 2));
    if (!block)
        return text;
    block[0] = '\0';
    // The text starts one byte into the block, so passing it to free directly would be wrong;
    // free_command_text steps back first.
    char* out = block + 1;
    if (text) {
        std::memcpy(out, text, old_len);
        out[old_len] = '\n';
        std::memcpy(out + old_len + 1, line, line_len + 1);
        // Released only after its characters have been copied. When the allocation above fails,
        // the old text is returned unchanged instead.
        free_command_text(text);
    } else {
        std::memcpy(out, line, line_len + 1);
    }
    return out;
}

void free_command_text(char* text)
{
    if (text)
        std::free(text - 1);
}
