/*
 * Builds the image in memory and writes it out once every input is loaded. Options or script lines
 * fill one Build, and each file name met on the way goes to load, which copies the file over what
 * is already there, so later files win where they overlap. Settings act in the order they are met:
 * a size and an output name must come before the first file, and a limit binds only the files
 * after it. The first error ends the run before write_output, leaving the output untouched.
 */
#include "utils/romimage.h"

#include <strings.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/help.h"
#include "platform/output_file.h"
#include "platform/textio.h"

namespace utils {

namespace {

const char usage_text[] = "Usage: romimage build_script\n"
                          "   or  romimage -o output_file -s size [-f fill] [-t] [-a addr] [-l size] files\n"
                          "This will build a 32-bit wide rom image by overlaying multiple files.\n"
                          "  -o output_file  the image file to write\n"
                          "  -s size         image size in bytes: nnnn, nnnnK or nnnnM\n"
                          "  -f fill         32-bit fill pattern in hex (default 00000000)\n"
                          "  -t              truncate: remove all trailing fill\n"
                          "  -a addr         load the files that follow at this offset (hex). Several -a\n"
                          "                  directives each set the origin of the files after them:\n"
                          "                  -a 400 boot.bin -a 0 os.bin data.bin loads boot.bin at 1K\n"
                          "                  and os.bin and data.bin at 0.\n"
                          "  -l size         no file that follows may end beyond this offset (hex)\n"
                          "A build script holds these lines:\n"
                          "  OUTPUT = filename       ; define output filename\n"
                          "  SIZE = size             ; define output size\n"
                          "                          ;   nnnn, nnnnK or nnnnM\n"
                          "  FILL = 00000000         ; define fill pattern in hex\n"
                          "  TRUNCATE = 1            ; or 0\n"
                          "  LIMIT = size            ; limit following files to given size\n"
                          "  filename @ xxxx         ; load filename at given address\n"
                          "Comments start with a semicolon.\n";

// Images larger than this are refused rather than allocated.
constexpr uint64_t max_size = 0x7FFFFFFFu;

// The state of one run, shared by the command line and the script. The image is empty until the
// first load; high_water is the end of the furthest byte loaded so far, and limit starts at a
// value no image can reach.
struct Build {
    FILE* err;
    uint64_t size = 0;
    uint32_t fill = 0;
    std::string output;
    std::vector<std::string> inputs;  // the files loaded and the script read
    std::vector<uint8_t> image;
    bool loaded = false;
    uint64_t high_water = 0;
    bool truncate = false;
    uint32_t load_address = 0;
    uint32_t limit = 0xFFFFFFFFu;
};

// A size: decimal after optional blanks, then K or M; the number ends at
// the first other character. False when it does not fit.
bool parse_size(const char* s, uint64_t& out)
{
    while (*s == ' ' || *s == '\t')
        ++s;
    uint64_t v = 0;
    while (std::isdigit(static_cast<unsigned char>(*s))) {
        v = v * 10 + uint64_t(*s++ - '0');
        // Tested at each digit, so v stays below 2^31 and neither the next digit nor the factor
        // for M can overflow 64 bits.
        if (v > max_size)
            return false;
    }
    // "64K" gives 64 * 1024 = 65536. The pointer stays on the letter, so only one of the two
    // factors is applied.
    if (*s == 'K' || *s == 'k')
        v *= 1024;
    if (*s == 'M' || *s == 'm')
        v *= 1048576;
    if (v > max_size)
        return false;
    out = v;
    return true;
}

// Hexadecimal, as the C run-time reads it, after optional blanks; false
// for a value that is no number ("zz" must not pass for 0), one with more
// than blanks after it, or one beyond 32 bits.
bool parse_hex(const char* s, uint32_t& out)
{
    while (*s == ' ' || *s == '\t')
        ++s;
    // strtoull would take a sign or skip other white space; asking for a digit first refuses "-1".
    // "0x400" still passes, as its first character is a digit.
    if (!std::isxdigit(static_cast<unsigned char>(*s)))
        return false;
    char* end = nullptr;
    unsigned long long v = std::strtoull(s, &end, 16);
    while (*end == ' ' || *end == '\t')
        ++end;
    // A number too long for 64 bits comes back as the largest value, so the range test refuses it
    // too.
    if (*end || v > 0xFFFFFFFFull)
        return false;
    out = uint32_t(v);
    return true;
}

std::string trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return "";
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// Names in a script therefore end at their first blank: "os.bin extra" gives "os.bin".
std::string first_word(const std::string& s)
{
    std::string t = trim(s);
    size_t e = t.find_first_of(" \t");
    return e == std::string::npos ? t : t.substr(0, e);
}

// Lays one file over the image from offset at. The first call also allocates and fills the image,
// so the size, fill and output name checks happen here and not where the settings are read. False
// means the message has been printed and the run must stop, as the image may already hold part of
// the file.
bool load(Build& b, const std::string& name, uint32_t at)
{
    if (!b.loaded) {
        if (b.size == 0) {
            std::fprintf(b.err, "Error: No size specified\n");
            return false;
        }
        if (b.output.empty()) {
            std::fprintf(b.err, "Error: No output file specified\n");
            return false;
        }
        try {
            b.image.resize(b.size);
        } catch (const std::bad_alloc&) {
            // parse_size keeps the size within max_size, so it fits the int printed here.
            std::fprintf(b.err, "Can't allocate %d bytes\n", int(b.size));
            return false;
        }
        // The pattern is laid low byte first and aligned to offset 0: 11223344 becomes 44 33 22
        // 11, repeated. A size that is no multiple of four ends within the pattern.
        for (uint64_t i = 0; i < b.size; ++i)
            b.image[i] = uint8_t(b.fill >> (8 * (i % 4)));
        b.loaded = true;
    }
    // Size and fill count at the first load only: the image keeps its size.
    const uint64_t size = b.image.size();
    // This also keeps the subtraction for room below from wrapping, and leaves room for at least
    // one byte.
    if (at >= size) {
        std::fprintf(b.err, "Error: load address %X is beyond the image size (%X)\n", at, unsigned(size));
        return false;
    }
    FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) {
        std::fprintf(b.err, "Error: Can't open '%s' for reading\n", name.c_str());
        return false;
    }
    // Recorded for write_output, which compares the output with each input.
    b.inputs.push_back(name);
    uint64_t room = size - at;
    size_t n = std::fread(b.image.data() + at, 1, room, f);
    // Reading one byte past the room tells a file that fits exactly from one that is too long. In
    // a 1000 (hex) image at offset 400 the room is C00 bytes; a file of C01 leaves one byte to
    // find here.
    bool more = std::fgetc(f) != EOF;
    // Both reads return short on an error as well as at the end of the file, so the stream is
    // asked before it is closed.
    bool bad = std::ferror(f);
    std::fclose(f);
    if (bad) {
        std::fprintf(b.err, "Error: Can't open '%s' for reading\n", name.c_str());
        return false;
    }
    if (more) {
        std::fprintf(b.err, "Warning: file '%s' did not fit\n", name.c_str());
        return false;
    }
    // One past the last byte loaded: 200 (hex) bytes at 400 end at 600, which a limit of 600
    // allows and 5FF refuses.
    uint64_t end = uint64_t(at) + n;
    if (end > b.limit) {
        std::fprintf(b.err, "Error: file '%s' exceeds size limit: %X\n", name.c_str(), b.limit);
        return false;
    }
    // Only ever raised, since a later file may be loaded at a lower address.
    if (end > b.high_water)
        b.high_water = end;
    return true;
}

bool write_output(Build& b)
{
    if (!b.loaded) {
        std::fprintf(b.err, "No input files specified.\n");
        return false;
    }
    // Writing over an input would replace what the image is made of.
    if (const std::string* input = platform::output_among_inputs(b.output, b.inputs)) {
        std::fprintf(b.err, "Error: output file '%s' is the input file '%s'\n", b.output.c_str(),
                     input->c_str());
        return false;
    }
    // Written aside: an image that cannot be written whole leaves the old one.
    platform::Output_file output;
    if (!output.open(b.output)) {
        std::fprintf(b.err, "Can't open '%s' for output\n", b.output.c_str());
        return false;
    }
    // Truncating cuts at the end of the furthest file, not by comparing bytes with the fill: bytes
    // that came from a file stay even where they equal it.
    size_t n = b.truncate ? size_t(b.high_water) : b.image.size();
    if (!output.write(b.image.data(), n) || !output.commit()) {
        std::fprintf(b.err, "Error: Can't write '%s'\n", b.output.c_str());
        return false;
    }
    return true;
}

// Compares only the start of the line, in either case, so the blanks and the '=' after the word
// need no removing.
bool keyword(const std::string& line, const char* word)
{
    return strncasecmp(line.c_str(), word, std::strlen(word)) == 0;
}

// Runs the script line by line. A line with '=' is a setting, even if it also has an '@';
// otherwise '@' marks a file to load. Lines of neither kind, and settings with unknown names, are
// reported and skipped without failing the run, while a bad value or a failed load ends it.
int run_script(Build& b, const char* path)
{
    FILE* f = std::fopen(path, "r");
    if (!f) {
        std::fprintf(b.err, "Can't open '%s'\n", path);
        return 1;
    }
    // The script counts as an input, so an OUTPUT line naming the script itself is refused.
    b.inputs.push_back(path);
    std::string raw;
    bool ok = true;
    while (ok && platform::read_line(f, raw)) {
        // With no semicolon find gives npos, and substr then keeps the whole line.
        std::string line = raw.substr(0, raw.find(';'));
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos)
            continue;
        line = line.substr(start);
        size_t eq = line.find('=');
        if (eq != std::string::npos) {
            std::string value = trim(line.substr(eq + 1));
            if (keyword(line, "OUTPUT")) {
                b.output = first_word(value);
            } else if (keyword(line, "SIZE")) {
                if (!parse_size(value.c_str(), b.size)) {
                    std::fprintf(b.err, "Error: Invalid size: '%s'\n", value.c_str());
                    ok = false;
                }
            } else if (keyword(line, "FILL") || keyword(line, "TRUNCATE") || keyword(line, "LIMIT")) {
                // These values are hexadecimal, unlike SIZE: "LIMIT = 400" is 1024 bytes, while
                // "SIZE = 400" is 400.
                uint32_t v = 0;
                if (!parse_hex(value.c_str(), v)) {
                    std::fprintf(b.err, "Error: Invalid hex value: '%s'\n", value.c_str());
                    ok = false;
                } else if (keyword(line, "FILL")) {
                    b.fill = v;
                } else if (keyword(line, "TRUNCATE")) {
                    b.truncate = v != 0;
                } else {
                    b.limit = v;
                }
            } else {
                std::fprintf(b.err, "Unknown script file line: '%s'\n", line.c_str());
            }
            continue;
        }
        size_t at = line.find('@');
        if (at == std::string::npos) {
            std::fprintf(b.err, "Unknown line: '%s'\n", line.c_str());
            continue;
        }
        std::string offset = trim(line.substr(at + 1));
        char* end = nullptr;
        unsigned long long v = std::strtoull(offset.c_str(), &end, 16);
        // Digits must reach the end of the text, so "400 x" is refused and does not load at 400.
        if (offset.empty() || !std::isxdigit(static_cast<unsigned char>(offset[0])) || *end ||
            v > 0xFFFFFFFFull) {
            std::fprintf(b.err, "Error: Invalid load address: '%s'\n", offset.c_str());
            ok = false;
            break;
        }
        // For "boot.bin @ 400" the name is "boot.bin" and v is 0x400.
        std::string name = first_word(line.substr(0, at));
        if (name.empty()) {
            std::fprintf(b.err, "Error: Invalid file name: '%s'\n", line.c_str());
            ok = false;
            break;
        }
        ok = load(b, name, uint32_t(v));
    }
    std::fclose(f);
    if (!ok)
        return 1;
    // Output name and truncation are read only now, so script lines after the files can still
    // change them.
    return write_output(b) ? 0 : 1;
}

}  // namespace

// A single argument other than a help option is a script; with more, the arguments are handled
// from left to right, and each file is loaded as soon as it is met.
int romimage_main(int argc, char** argv, FILE* err)
{
    Build b;
    b.err = err;
    if (argc < 2) {
        std::fputs(usage_text, err);
        return 1;
    }
    // Asked for, the usage is an answer: on standard output.
    if (strcasecmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0) {
        std::fputs(usage_text, stdout);
        platform::print_manual_pointer(stdout, "romimage");
        return 0;
    }
    if (argc == 2)
        return run_script(b, argv[1]);
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.empty() || a[0] != '-') {
            if (!load(b, a, b.load_address))
                return 1;
            continue;
        }
        if (a == "-t") {
            b.truncate = true;
            continue;
        }
        // Every option left takes a value, so the check for a missing one can follow for all of
        // them.
        if (a != "-o" && a != "-s" && a != "-f" && a != "-a" && a != "-l") {
            std::fprintf(err, "Invalid parameter: '%s'\n", a.c_str());
            return 1;
        }
        if (i + 1 >= argc) {
            std::fprintf(err, "Insufficient arguments.\n");
            return 1;
        }
        // Stepping over the value here lets it begin with '-' without being read as an option.
        const char* v = argv[++i];
        bool good = true;
        if (a == "-o") {
            b.output = v;
        } else if (a == "-s") {
            good = parse_size(v, b.size);
            if (!good)
                std::fprintf(err, "Error: Invalid size: '%s'\n", v);
        } else {
            uint32_t x = 0;
            good = parse_hex(v, x);
            if (!good)
                std::fprintf(err, "Error: Invalid hex value: '%s'\n", v);
            // After a bad value x is still 0, but the return below ends the run before it is used.
            if (a == "-f")
                b.fill = x;
            // Loading does not advance this address: after "-a 0" both os.bin and data.bin start
            // at 0, the second over the first.
            if (a == "-a")
                b.load_address = x;
            if (a == "-l")
                b.limit = x;
        }
        if (!good)
            return 1;
    }
    return write_output(b) ? 0 : 1;
}

}  // namespace utils
