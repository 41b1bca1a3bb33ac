/*
 * Takes apart, joins and converts paths purely as text, so the files need not exist. A PathStyle
 * chooses the separator, the root's length and whether case matters. MakeRelativePath and
 * MakeAbsolutePath convert between the two forms, and CFdskFile uses them to keep both forms of
 * one path.
 */
#include "gui/shell/core/fdskfile.h"

#include <cctype>

const PathStyle kPosixPaths{'/', false};
const PathStyle kWindowsPaths{'\\', true};

namespace {

size_t root_length(const PathStyle& style)
{
    // "C:\" has three characters, "/" has one.
    return style.windows ? 3 : 1;
}

bool same_text(const std::string& a, const std::string& b, size_t n, const PathStyle& style)
{
    // A text shorter than n never matches, which also keeps the loop within both strings.
    if (a.size() < n || b.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (style.windows ? std::tolower(x) != std::tolower(y) : x != y)
            return false;
    }
    return true;
}

bool starts_with(const std::string& s, const std::string& prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

std::string dot_prefix(const PathStyle& style)
{
    return std::string(".") + style.separator;
}
std::string up_prefix(const PathStyle& style)
{
    return std::string("..") + style.separator;
}

}  // namespace

std::string GetPathDirectory(const std::string& path, const PathStyle& style)
{
    size_t start = 0;
    // A drive without a separator still counts as a directory: "C:name" gives "C:", while "name"
    // gives an empty string.
    if (style.windows && path.size() >= 2 && path[1] == ':')
        start = 2;
    size_t last = style.windows ? path.find_last_of("\\/") : path.rfind('/');
    if (last == std::string::npos || last < start)
        return path.substr(0, start);
    return path.substr(0, last + 1);
}

bool IsRelativePath(const std::string& path, const PathStyle& style)
{
    if (starts_with(path, dot_prefix(style)))
        return true;
    if (starts_with(path, up_prefix(style)))
        return true;
    // Besides the two prefixes only a bare name is relative; "src/a.c" is not. MakeRelativePath
    // therefore matters for its "./", which this test recognises.
    return GetPathDirectory(path, style).empty();
}

std::string MakeRelativePath(std::string path, std::string base, const PathStyle& style)
{
    const char sep = style.separator;
    if (path.find_first_of(style.windows ? ":\\/" : "/") == std::string::npos)
        return dot_prefix(style) + path;
    const size_t root = root_length(style);
    if (!same_text(path, base, root, style))
        return path;  // another drive, or not absolute
    path.erase(0, root);
    base.erase(0, root);
    // The closing separator makes the base's last folder count as a whole component, both in the
    // comparison and in the climb.
    if (!base.empty() && base.back() != sep)
        base += sep;
    // Strips the leading folders both share. From "/home/p/src/a.c" and base "/home/p/lib",
    // "home/" and "p/" go; "src" differs from "lib", the one folder left in the base gives one
    // "../", and the result is "../src/a.c".
    for (;;) {
        // A base that is used up (the root itself included) means the rest
        // of the path lies below it.
        if (base.empty())
            return dot_prefix(style) + path;
        size_t i = path.find(sep);
        if (i == std::string::npos)
            break;
        // Separators at the same place mean names of equal length, so "lib" does not match the
        // start of "library".
        if (base.find(sep) != i || !same_text(path, base, i, style))
            break;
        path.erase(0, i + 1);
        base.erase(0, i + 1);
    }
    std::string up;
    for (char c : base)
        if (c == sep)
            up += up_prefix(style);
    return up + path;
}

std::string MakeAbsolutePath(const std::string& path, std::string base, const PathStyle& style)
{
    const char sep = style.separator;
    if (path.empty())
        return std::string();
    // The separator is added only where the path will be appended to the base.
    if (!base.empty() && base.back() != sep && (path[0] == '.' || GetPathDirectory(path, style).empty()))
        base += sep;
    if (path[0] == '.') {
        if (starts_with(path, dot_prefix(style)))
            return base + path.substr(2);
        if (starts_with(path, up_prefix(style))) {
            std::string rest = path;
            const size_t root = root_length(style);
            while (starts_with(rest, up_prefix(style))) {
                // Climbing stops at the root of the base.
                if (base.size() > root) {
                    // The closing separator goes first, so that rfind finds the one before the
                    // last folder: "/home/p/" becomes "/home/", and "../x.c" ends as "/home/x.c".
                    // Only leading "../" parts are resolved; later ones stay in the text.
                    base.pop_back();
                    size_t last = base.rfind(sep);
                    base.erase(last == std::string::npos ? 0 : last + 1);
                }
                rest.erase(0, 3);
            }
            return base + rest;
        }
        // A name that merely begins with a dot, such as ".profile", is joined whole.
        return base + path;
    }
    if (GetPathDirectory(path, style).empty())
        return base + path;
    return path;
}

std::string GetPathFileName(const std::string& path)
{
    size_t last = path.rfind('/');
    return last == std::string::npos ? path : path.substr(last + 1);
}

std::string GetPathExtension(const std::string& path)
{
    // Searching the file name alone ignores dots in folders. "a.tar.gz" gives ".gz", and
    // ".profile" counts as all extension, which leaves GetPathFileTitle empty.
    std::string name = GetPathFileName(path);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string GetPathFileTitle(const std::string& path)
{
    std::string name = GetPathFileName(path);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string PathFromFile(const std::string& text)
{
    std::string path = text;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    // The drive letter is dropped after the slashes are turned: "C:\proj\a.uc" becomes
    // "/proj/a.uc".
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
        path.erase(0, 2);
    return path;
}

void CFdskFile::SetAbsolutePath(const std::string& path)
{
    absolute_ = path;
    // With no base to work from, both forms hold the same text.
    relative_ = path;
    given_as_relative_ = false;
}

void CFdskFile::SetPath(const std::string& path, const std::string& base)
{
    // The form that was given is kept word for word and the other is derived from it;
    // given_as_relative_ records which was which.
    if (IsRelativePath(path)) {
        relative_ = path;
        given_as_relative_ = true;
        absolute_ = MakeAbsolutePath(path, base);
    } else {
        absolute_ = path;
        given_as_relative_ = false;
        relative_ = MakeRelativePath(path, base);
    }
}
