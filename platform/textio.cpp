/*
 * Reads lines byte by byte through stdio, with or without a length limit, and tells from fstat
 * what kind of file a stream is on.
 */
#include "platform/textio.h"

#include <sys/stat.h>

namespace platform {

bool read_line(FILE* f, std::string& line)
{
    line.clear();
    int c;
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        line.push_back(static_cast<char>(c));
    }
    // Tells end of file from an empty line, which returns true with line empty.
    if (!any)
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

bool read_line(FILE* f, std::string& line, size_t max, bool* too_long)
{
    line.clear();
    int c;
    bool any = false;
    bool over = false;
    // One character more than max is kept: it may be the CR of a CR LF.
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        // With max 3, "abc" CR LF keeps four characters and loses the CR below; "abcd" LF also
        // keeps four, then is cut to "abc" and marked too long.
        if (line.size() <= max)
            line.push_back(static_cast<char>(c));
        else
            over = true;
    }
    if (!over && !line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.size() > max) {
        over = true;
        line.resize(max);
    }
    *too_long = over;
    return any;
}

bool is_file_or_pipe(FILE* f)
{
    struct stat st;
    if (!f || fstat(fileno(f), &st) != 0)
        return false;
    return S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode);
}

}  // namespace platform
