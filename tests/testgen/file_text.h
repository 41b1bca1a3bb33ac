// Test helper: everything written to a scratch file so far.
#pragma once

#include <cstdio>
#include <string>

inline std::string file_text(FILE* f)
{
    std::rewind(f);
    std::string s;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    return s;
}
