/*
 * Turns a listing into assembler source: each line that starts with a dot and a digit gives one
 * DCD word, and the rest are skipped. Lines pass one at a time from the input to a pending output,
 * which is committed only after the whole input was read without error. The first malformed line
 * stops the run. Messages go to the caller's stream, and the result is 0 or 1.
 */
#include "utils/listconv.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "platform/help.h"
#include "platform/output_file.h"
#include "platform/textio.h"

namespace utils {

namespace {

// The cast matters: isdigit is undefined for negative char values other than EOF.
bool is_digit(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

int listconv_main(int argc, char** argv, FILE* out)
{
    std::fprintf(out, "\nVireon .LIST File to .S File Translator Utility Version 1.1\n");
    std::fprintf(out, "Microword lines become DCD lines; everything else is left out.\n");
    const bool help = platform::help_asked(argc, argv);
    // A help request wins even when both file names are given, and returns 0; a wrong argument
    // count returns 1.
    if (argc != 3 || help) {
        std::fprintf(out, "\nlistconv utility syntax: \n");
        std::fprintf(out, "\t\tlistconv inputfile outputfile\n");
        if (!help)
            return 1;
        platform::print_manual_pointer(out, "listconv");
        return 0;
    }
    FILE* in = std::fopen(argv[1], "r");
    if (!in) {
        std::fprintf(out, "Input file [%s] open failed\n", argv[1]);
        return 1;
    }
    // Writing the input would end it before it was read.
    if (platform::same_file(argv[1], argv[2])) {
        std::fprintf(out, "Output file [%s] is the input file\n", argv[2]);
        std::fclose(in);
        return 1;
    }
    platform::Output_file output;
    if (!output.open(argv[2])) {
        std::fprintf(out, "Output file [%s] open failed\n", argv[2]);
        std::fclose(in);
        return 1;
    }
    FILE* s = output.file();
    std::string line;
    int number = 0;
    bool ok = true;
    // Lines are read whole: a long line cut into pieces could make a piece
    // look like a microword line.
    while (platform::read_line(in, line)) {
        ++number;
        if (line.size() < 2 || line[0] != '.' || !is_digit(line[1]))
            continue;
        // In ".12 E3A00001" the blank is at 3, so the digits fill 4 to 11 and the line needs at
        // least 3 + 9 = 12 characters. Text after the eighth digit is ignored.
        size_t blank = line.find(' ', 2);
        bool good = blank != std::string::npos && line.size() >= blank + 9;
        for (size_t i = 1; good && i <= 8; ++i)
            good = std::isxdigit(static_cast<unsigned char>(line[blank + i])) != 0;
        if (!good) {
            std::fprintf(out, "Error: %s(%d): not a microword line: '%s'\n", argv[1], number, line.c_str());
            ok = false;
            break;
        }
        std::fprintf(s, "\tDCD 0x%s\n", line.substr(blank + 1, 8).c_str());
    }
    // Must be asked before fclose, which ends the stream; it tells a failed read from a plain end
    // of file.
    bool read_error = std::ferror(in) != 0;
    std::fclose(in);
    if (read_error) {
        std::fprintf(out, "Input file [%s] read failed\n", argv[1]);
        ok = false;
    }
    if (!ok)
        return 1;  // the old output stays; no half-made source replaces it
    std::fprintf(s, "\tEND");
    if (!output.commit()) {
        std::fprintf(out, "Output file [%s] write failed\n", argv[2]);
        return 1;
    }
    return 0;
}

}  // namespace utils
