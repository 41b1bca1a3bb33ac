// Where a stream generator writes its comment lines: the generated source
// of its microengine, or the console when no file is open.
#pragma once

#include <cstdio>
#include <string>

class Cg_out {
public:
    FILE* file = nullptr;  // none: the console
    int indent = 0;        // tabs after the ';' of a comment line

    void write(const std::string& text);
    // ";" and the indentation, the start of every comment line.
    void comment_prefix();
};
