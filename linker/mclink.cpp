// The linker's run: command line, phases in order, and the clean-up that
// leaves no object behind a failed link.
#include <cctype>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

#include "linker/linker.h"
#include "linker/mclink.h"
#include "linker/messages.h"
#include "linker/output_file.h"
#include "linker/text.h"
#include "linker/uof_writer.h"

namespace mclink {
namespace {

// A null s gives false, which covers "-f" as the last argument, when the caller's next is null.
bool starts_with_digit(const char* s)
{
    return s && s[0] >= '0' && s[0] <= '9';
}

// "-sr", "-dr" or "-sc" with byteAddr:byteSize as the next argument.
bool parse_region_arg(Linker& linker, Region region, const char* arg)
{
    std::string_view text = arg ? arg : "";
    size_t colon = text.find(':');
    std::string_view address_text = text.substr(0, colon);
    if (address_text.empty()) {
        report_error(nullptr, 0, "Missing memory region base address");
        return false;
    }
    uint32_t address = 0, size = 0;
    if (!parse_number(address_text, address)) {
        report_error(nullptr, 0, "Invalid memory region base address");
        return false;
    }
    // Without a colon the first substr took the whole text as the address, so the reader gets an
    // empty view here and the argument fails as a missing size.
    Word_reader r(colon == std::string_view::npos ? std::string_view{} : text.substr(colon + 1));
    std::string_view size_text = r.next(" \t");
    if (size_text.empty()) {
        report_error(nullptr, 0, "Missing memory region size");
        return false;
    }
    if (!parse_number(size_text, size)) {
        report_error(nullptr, 0, "Invalid memory region size");
        return false;
    }
    switch (region) {
    case region_sram:
        if (address % 4) {
            report_error(nullptr, 0, "SRAM segment address 0x%x must be word aligned", address);
            return false;
        }
        break;
    case region_sdram:
        // SDRAM needs 8-byte alignment although its segment is still kept in 4-byte words below,
        // so address 8 becomes base_word 2.
        if (address % 8) {
            report_error(nullptr, 0, "SDRAM segment address 0x%x must be quadword aligned", address);
            return false;
        }
        break;
    case region_scratch:
        if (address % 4) {
            report_error(nullptr, 0, "SCRATCH segment address 0x%x must be word aligned", address);
            return false;
        }
        break;
    }
    Mem_segment& seg = linker.variables.segment(region);
    // Arguments are in bytes, segments in 4-byte words, and end_word is one past the last whole
    // word. For "256:64", base_word and next_free are 64 and end_word is 64 + 16 = 80. A size that
    // is not a multiple of 4 is rounded down. Dividing before adding also keeps the sum within 32
    // bits for the largest address and size.
    seg.base_word = address / 4;
    seg.next_free = seg.base_word;
    seg.end_word = seg.base_word + size / 4;
    return true;
}

// Records one listing with the engines it is to run on. Linker state changes only after every
// check has passed, and listing_names and engine_masks grow together, so the same index in both
// refers to the same listing.
bool add_list_file(Linker& linker, const char* name, const std::optional<std::string>& pattern)
{
    if (!name || !name[0]) {
        report_error(nullptr, 0, "Invalid command line argument; list filename is NULL");
        return false;
    }
    // The caller clears the pattern after each listing, so a second listing without its own "-u"
    // stops here.
    if (!pattern) {
        report_error(name, 0, "Invalid command line argument; MicroEngine assignment missing for file");
        return false;
    }
    if (linker.listing_names.size() >= static_cast<size_t>(max_listings)) {
        report_error(name, 0, "Invalid command line argument; at most %d list files can be linked",
                     max_listings);
        return false;
    }
    uint16_t mask = 0;
    for (char c : *pattern) {
        if (c < '0' || c > '5') {
            report_error(name, 0, "Invalid value %c in MicroEngine option '%s'", c, pattern->c_str());
            return false;
        }
        int engine = c - '0';
        uint16_t bit = static_cast<uint16_t>(1u << engine);
        // Testing both masks catches an engine taken by an earlier listing as well as a digit
        // repeated in this pattern. With "-u 01 a.list -u 12 b.list", a.list gets mask 0x3, and
        // b.list fails at '1' because bit 0x2 is already assigned.
        if ((linker.assigned_engines | mask) & bit) {
            report_error(name, 0, "MicroEngine %d is re-assigned or duplicated", engine);
            return false;
        }
        mask |= bit;
    }
    linker.assigned_engines |= mask;
    linker.listing_names.push_back(name);
    linker.engine_masks.push_back(mask);
    return true;
}

// The object name from the first listing: its extension, in the last path
// component, becomes ".uof".
std::string derive_object_name(const std::string& listing)
{
    size_t base = listing.size() - base_name(listing).size();
    size_t dot = listing.rfind('.');
    // A dot before the last path component belongs to a directory and must not be cut.
    // "out.d/prog" becomes "out.d/prog.uof", while "out.d/prog.list" also becomes
    // "out.d/prog.uof".
    if (dot == std::string::npos || dot < base)
        return listing + ".uof";
    return listing.substr(0, dot) + ".uof";
}

}  // namespace

// The text is a printf format whose one conversion takes ustore_words, so a literal percent sign
// added here must be doubled. The '012345' default is set separately in parse_mclink_args, and the
// two must agree.
void mclink_usage()
{
    std::printf(
        "\n"
        "Usage: mclink [options] mcasm_list_file...\n"
        "   where options are:\n"
        "     -o file        -- names the output object file.\n"
        "     -f [pattern]   -- generates output for all %d micro-words.  If 'pattern' is specified,\n"
        "                       then fill the unused micro-words with the four-byte constant.\n"
        "     -u uEngine     -- associates the specified uEngine(s) to subsequent\n"
        "                       mcasm_list_file.  uEngine is a string of digits, without\n"
        "                       space, 0 through 5 and defaults to '012345'.\n"
        "                       This option can be repeated for subsequent mcasm_list_files.\n"
        "     -g             -- include debugging information in the object file.\n"
        "     -c file        -- creates a hexidecimal representation of the output object to a 'C' module.\n"
        "     -i             -- ignore CPU versions incompatability.\n"
        "     -v             -- prints the version of the linker.\n"
        "     -h             -- prints this message.\n"
        "     -seg file      -- creates a 'C' header file defining the variables memory segments.\n"
        "     -sr byteAddr:byteSize   -- define SRAM data allocation region. Default is 4:0xffffffff\n"
        "     -sc byteAddr:byteSize   -- define SCRATCH data allocation region. Default is 0:0x1000\n"
        "     -dr byteAddr:byteSize   -- define SDRAM data allocation region. Default is 0:0xffffffff\n",
        ustore_words);
}

// Fills the linker from the arguments, left to right. Returns false when no link should follow,
// which includes help and a version request without listings as well as errors. Order matters for
// "-u", which applies to the next listing only.
bool parse_mclink_args(Linker& linker, int argc, const char* const argv[])
{
    if (argc < 2 || !argv) {
        mclink_usage();
        return false;
    }
    // The default assigns all six engines to the first listing, so linking several listings needs
    // a "-u" before the first one too.
    std::optional<std::string> pattern = "012345";
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i] ? argv[i] : "";
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        // An argument starting with '-' is never taken as a value. Anything else is, so "-c
        // prog.list" names the C file prog.list and does not add a listing.
        auto next_is_value = [&] { return next && next[0] != '-'; };
        if (arg[0] != '-') {
            if (!add_list_file(linker, arg, pattern))
                return false;
            pattern.reset();
            continue;
        }
        std::string_view opt(arg);
        // These options are compared in full, ahead of the switch, which looks only at the
        // character after the dash and would reject them as unknown.
        if (opt == "-i") {
            linker.ignore_cpu_versions = true;
            continue;
        }
        if (opt == "-seg") {
            linker.header_wanted = true;
            if (next_is_value())
                linker.header_file_name = argv[++i];
            continue;
        }
        if (opt == "-sr" || opt == "-dr" || opt == "-sc") {
            Region r = opt == "-sr" ? region_sram : opt == "-dr" ? region_sdram : region_scratch;
            if (!parse_region_arg(linker, r, next))
                return false;
            ++i;
            continue;
        }
        switch (arg[1]) {
        case '?':
        case 'h':
        case 'H': mclink_usage(); return false;
        case 'v':
        case 'V': linker.version_wanted = true; break;
        case 'o':
            if (!next_is_value()) {
                mclink_usage();
                return false;
            }
            linker.object_file_name = argv[++i];
            break;
        case 'f':
            linker.full_output = true;
            // Only a leading digit marks the next argument as the fill pattern, so in "-f
            // prog.list" the name is left to be read as a listing.
            if (starts_with_digit(next)) {
                // A fill word that does not read whole would fill the
                // microstore with something other than what was asked for.
                if (!parse_number(next, linker.fill_word)) {
                    report_error(nullptr, 0, "Invalid fill pattern '%s'", next);
                    return false;
                }
                ++i;
            }
            break;
        case 'u':
            if (next_is_value())
                pattern = argv[++i];
            break;
        case 'g': linker.debug = true; break;
        case 'c':
            linker.c_array_wanted = true;
            if (next_is_value())
                linker.c_file_name = argv[++i];
            break;
        default:
            report_error(nullptr, 0, "Invalid command argument '%s'", arg);
            mclink_usage();
            return false;
        }
    }
    // Handled after the loop so that "-v" works anywhere on the line: with listings the version is
    // printed and the link goes on, without them the run ends here.
    if (linker.version_wanted) {
        std::printf("\nVireon Corporation Ucode Linker\n    mclink Version %s\n", linker_version);
        if (linker.listing_names.empty())
            return false;
    }
    if (linker.listing_names.empty()) {
        report_error(nullptr, 0, "Input file not specified");
        return false;
    }
    // The name must be settled before the check below, since a derived name can collide too: a
    // first listing called "prog.uof" yields "prog.uof" again.
    if (linker.object_file_name.empty())
        linker.object_file_name = derive_object_name(linker.listing_names.front());
    // Writing the object over one of its own listings would destroy the input.
    for (const std::string& listing : linker.listing_names) {
        if (same_file(listing, linker.object_file_name)) {
            report_error(linker.object_file_name.c_str(), 0, "Would overwrite an existing file");
            return false;
        }
    }
    return true;
}

namespace {

// One link, from arguments to written files. The state lives in members so that mclink_main can
// call fail() after an exception has left execute().
class Run {
public:
    // Returns 0 on success and 1 otherwise. Failures before accepted_ is set return directly,
    // because no file on disk may be removed for a command line that was refused.
    int execute(int argc, const char* const argv[])
    {
        if (!parse_mclink_args(linker_, argc, argv))
            return 1;
        if (!create_output(object_, linker_.object_file_name)) {
            report_error(linker_.object_file_name.c_str(), 0, "Opening file for write");
            return 1;
        }
        accepted_ = true;
        // Set before link_listings runs: the revision range starts at its full 16-bit width and
        // cpu_type with all 32 bits set.
        linker_.min_revision = 0;
        linker_.max_revision = 0xFFFF;
        linker_.cpu_type = 0xFFFFFFFF;

        if (link_listings(linker_) != 0)
            return fail();
        // The whole image is built in memory first, so a failure while building it happens before
        // any image bytes are handed to the output file.
        Byte_buffer file;
        if (!write_uof_file(linker_, file)) {
            ++linker_.error_count;
            return fail();
        }
        if (!commit_output(object_, file.bytes().data(), file.size())) {
            report_error(linker_.object_file_name.c_str(), 0, "Error writing image file");
            ++linker_.error_count;
            return fail();
        }
        // The object is complete and stays even when a generated C file
        // cannot be written.
        if (linker_.c_array_wanted && write_uof_c_array(linker_) != 0)
            return 1;
        if (linker_.header_wanted && write_uof_header_file(linker_) != 0)
            return 1;
        return 0;
    }

    // A link that failed leaves neither its object nor stale generated
    // files of an earlier run under the names it was asked to write.
    int fail()
    {
        object_.discard();
        if (!accepted_)
            return 1;
        // An exception can lead here without any error having been counted; a failed link must not
        // end with a count of zero.
        if (linker_.error_count == 0)
            ++linker_.error_count;
        // The output name may refer to something other than a plain file, such as a device, which
        // must not be deleted.
        if (is_regular_file(linker_.object_file_name))
            std::remove(linker_.object_file_name.c_str());
        for (const std::string* name : {&linker_.c_file_name, &linker_.header_file_name}) {
            if (!name->empty() && !may_overwrite(linker_, *name))
                std::remove(name->c_str());
        }
        return 1;
    }

private:
    Linker linker_;
    platform::Output_file object_;
    // True once the arguments are valid and the output has been created. Until then fail() only
    // discards object_ and deletes nothing by name.
    bool accepted_ = false;
};

}  // namespace
}  // namespace mclink

// Entry point with C linkage, so exceptions are turned into a message and exit code 1 here.
extern "C" int mclink_main(int argc, const char* const argv[])
{
    // Declared outside the try block so that it is still alive for the clean-up below; it stays
    // null if constructing the Run itself throws.
    std::unique_ptr<mclink::Run> run;
    try {
        run = std::make_unique<mclink::Run>();
        return run->execute(argc, argv);
    } catch (const std::bad_alloc&) {
        mclink::report_error(nullptr, 0, "System memory allocation failed");
    } catch (const std::exception& e) {
        mclink::report_error(nullptr, 0, "Internal Error: %s", e.what());
    } catch (...) {
        mclink::report_error(nullptr, 0, "Internal Error: unexpected failure");
    }
    // Clean-up may throw as well. Such an exception is swallowed, since the error that led here
    // has already been reported and the result is 1 either way.
    try {
        if (run)
            run->fail();
    } catch (...) {
    }
    return 1;
}
