// One run of the linker: the command line's choices, the listings with
// their images, the variables and regions, and the error count.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "linker/debug_info.h"
#include "linker/link_image.h"

namespace mclink {

constexpr const char* linker_version = "1.2.76";
constexpr uint32_t default_fill_word = 0xE00C0004;

struct List_file {
    List_file(std::string path, uint16_t engine_mask, uint32_t fill_word)
        : path(std::move(path)), engine_mask(engine_mask), image(engine_mask, fill_word)
    {
    }

    std::string path;
    int line_count = 0;
    int error_count = 0;
    uint16_t engine_mask;
    Link_image image;
    std::unique_ptr<Debug_info> debug;  // only with -g
    uint16_t last_uword_address = 0;
};

struct Linker {
    bool version_wanted = false;
    bool full_output = false;
    bool debug = false;
    bool c_array_wanted = false;
    bool ignore_cpu_versions = false;
    bool header_wanted = false;
    uint32_t fill_word = default_fill_word;

    std::vector<std::string> listing_names;
    std::vector<uint16_t> engine_masks;
    uint16_t assigned_engines = 0;
    std::string c_file_name;
    std::string object_file_name;
    std::string header_file_name;

    int error_count = 0;
    Variables variables;
    std::vector<std::unique_ptr<List_file>> listings;

    // The object's range: the intersection of the images' ranges.
    uint32_t cpu_type = 0xFFFFFFFF;
    uint16_t min_revision = 0;
    uint16_t max_revision = 0xFFFF;
};

// Command line into the run's choices; false (reported or usage printed)
// when the run must stop.
bool parse_mclink_args(Linker& linker, int argc, const char* const argv[]);
void mclink_usage();

// Reads every listing and checks the images against each other; 0 on
// success, 1 on failure.
int link_listings(Linker& linker);
// Reads one listing into its image; returns its error count.
int read_list_file(Linker& linker, List_file& list);
// One listing line with leading blanks removed: 0 handled, 1 error, 3 not
// a line of this kind.
int parse_list_directive(Linker& linker, List_file& list, std::string_view text);
// One debug definition line (only with -g): 0 or 1 (error).
int parse_list_definition(List_file& list, std::string_view raw_line);

// The generated C files; 0 on success, 1 on failure.
int write_uof_c_array(Linker& linker);
int write_uof_header_file(Linker& linker);
// True when the file must not be written: it is the object file, or an
// existing file that this linker did not generate.
bool may_overwrite(const Linker& linker, const std::string& file_name);
// Names the generated files take without a name of their own.
std::string default_c_file_name(const std::string& object_name);
std::string default_header_file_name(const std::string& object_name);
// First line of every generated file.
extern const char* const generated_banner;

}  // namespace mclink
