/*
 * Runs the assembler for one command line: reads the options, settles the chip revisions and the
 * definition files, then preprocesses and assembles the sources one after another. mcasm_main does
 * the work and returns 1 for success and 0 for failure; mcasm_run builds a command line from
 * separate values, and both it and mcasm_run_argv put the console callback in place for the length
 * of the call. Because mcasm_main resets and then uses process-wide state (options pointer,
 * counters, warning list, input list), two calls must not overlap.
 */
#include "assembler/driver.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assembler/assemble.h"
#include "assembler/common/run_files.h"
#include "assembler/frontend/frontend.h"
#include "assembler/preprocessor/pp_preprocessor.h"
#include "kernel/messages.h"
#include "platform/paths.h"

namespace {

// Set until the first call of mcasm_main has run; that call builds the line
// grammar unless the simulator's start-up already did.
bool first_call = true;

// Longest definition or parse definition file name the assembler takes.
constexpr size_t definition_name_max = 255;

bool starts_with(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

void print_version()
{
    mcasm_print("mcasm Version: %s\n", mcasm_version_text);
    mcasm_print("Compiled on %s at %s\n", __DATE__, __TIME__);
}

// One of the revision options: name is the option as the user wrote its
// family ("-REVISION", "-VER"...), which bounds it sets.
void set_revision(const char* name, int value, int* min, int* max, bool set_min, bool set_max)
{
    // A bound of -1 has not been set yet, so a warning appears only where an earlier option is
    // replaced; the last option wins. The warnings show the value as typed, before
    // check_chip_revision may change it: -REVISION=2 ends with both bounds at 3.
    if (set_min && set_max) {
        if (*min != -1)
            mcasm_warning("Option %s=%d overrides previous Minimum Version of %d.\n", name, value, *min);
        if (*max != -1)
            mcasm_warning("Option %s=%d overrides previous Maximum Version of %d.\n", name, value, *max);
    } else if (set_min && *min != -1) {
        mcasm_warning("Option %s=%d overrides previous Minimum of %d.\n", name, value, *min);
    } else if (set_max && *max != -1) {
        mcasm_warning("Option %s=%d overrides previous Maximum of %d.\n", name, value, *max);
    }
    int checked = check_chip_revision(value);
    if (set_min)
        *min = checked;
    if (set_max)
        *max = checked;
}

// These outlive the call, unlike the options, and stay until the next one clears them. They are
// empty after a call that ended before the names were settled.
std::string chosen_definition_file;
std::string chosen_parse_file;

bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

}  // namespace

const std::string& mcasm_definition_file()
{
    return chosen_definition_file;
}
const std::string& mcasm_parse_file()
{
    return chosen_parse_file;
}

int check_chip_revision(int revision)
{
    // Only 2 and 4 are moved up, to 3 and 5. Any other number passes unchanged, including -1,
    // which the bounds then treat as not set.
    if (revision == 2 || revision == 4) {
        int used = revision + 1;
        mcasm_warning(
            "%d is not a valid chip revision. Valid values are A=0, B=1, C=3.\nAutomatically using %d.\n\n",
            revision, used);
        return used;
    }
    return revision;
}

void mcasm_usage()
{
    // The option loop also accepts flags that this text does not list, such as -S, -CPU=n, -f and
    // -d.
    static const char* const lines[] = {
        "\nUsage:  [options] microcode_file microcode_file...\n",
        "   where options are:\n",
        "      -m file\t\t-- microword definition file\n",
        "      -p file\t\t-- parse definition file\n",
        "      -o file\t\t-- output file (only valid for one input file)\n",
        "      -O\t\t-- turns on optimization\n",
        "      -g\t\t-- add debugging info to output file\n",
        "      -v\t\t-- prints the version of the assembler\n",
        "      -P\t\t-- preprocess only to file.ucp\n",
        "      -E\t\t-- preprocess only to stdout\n",
        "      -Idir\t\t-- add directory to #include search path\n",
        "      -Dname=def\t-- define the named symbol as def\n",
        "      -Dname\t\t-- define the named symbol as 1\n",
        "      -N\t\t-- do not run preprocessor\n",
        "      -new-- Use new register allocator (only partially tested)\n",
        "      -REVISION=n\t\t-- set chip revision (A=0, B=1, C=3)\n",
        "      -REVISION_MIN=n\t-- set minimum chip revision (A=0, B=1, C=3)\n",
        "      -REVISION_MAX=n\t-- set maximum chip revision (A=0, B=1, C=3)\n",
        "      -h\t\t-- prints this message\n",
    };
    for (const char* line : lines)
        mcasm_print("%s", line);
}

// Options come first: the first argument that is null or does not begin with '-' ends them, and
// what follows is taken as source files, even if it begins with '-'. argv[0] is skipped.
int mcasm_main(int argc, const char* const* argv)
{
    // Every error reported during the call makes it fail, even where a
    // stage goes on after it.
    mcasm_reported_errors = 0;
    mcasm_fatal_status = 0;
    // Leftovers of an earlier call (an abandoned file, warnings of a
    // preprocess-only run) must not reach this one.
    mcasm_set_intermediate_file(nullptr);
    warning_list.clear();
    mcasm_macro_context.clear();
    mcasm_error_count = 0;
    mcasm_clear_inputs();

    chosen_definition_file.clear();
    chosen_parse_file.clear();
    Mcasm_options options;
    mcasm_options = &options;
    // The options live on this call's stack, so the guard clears the global pointer on every way
    // out, an exception included.
    struct Options_guard {
        ~Options_guard() { mcasm_options = nullptr; }
    } options_guard;

    bool optimize = false, preprocess_only = false, skip_front_end = false, debug_info = false;
    std::string output_file;
    bool have_output = false;

    // Leaves without finish, so first_call stays set and the grammar is still built by the next
    // call that has arguments.
    if (argc < 2 || !argv) {
        mcasm_error("Insufficient arguments presented on command line.\n");
        mcasm_usage();
        return 0;
    }
    if (first_call)
        init_uword_grammar();

    std::string definition_file, parse_file;
    std::vector<std::string> pp_args;

    int result = 1;
    int i = 1;
    // Each return from here on goes through finish, which turns a success into 0 when an error was
    // reported along the way.
    auto finish = [&](int r) {
        first_call = false;
        if (mcasm_reported_errors > 0)
            r = 0;
        return r;
    };
    // The value of an option that takes the next argument.
    auto next_value = [&](const char** value) {
        // Advances the loop's own index, so the value is not read again as an option. It is taken
        // as it stands, even when it begins with '-'.
        if (i + 1 >= argc || !argv[i + 1])
            return false;
        *value = argv[++i];
        return true;
    };

    for (; i < argc; ++i) {
        const char* arg = argv[i];
        if (!arg || arg[0] != '-')
            break;
        const char* value = nullptr;
        // The second character picks the case, and many cases look no further: "-output" is read
        // as -o and takes the next argument as its value. A lone "-" has NUL there and ends up as
        // an invalid flag.
        switch (arg[1]) {
        case 'm':
            if (!next_value(&value)) {
                mcasm_usage();
                return finish(0);
            }
            definition_file = value;
            break;
        case 'p':
            if (!next_value(&value)) {
                mcasm_usage();
                return finish(0);
            }
            parse_file = value;
            break;
        case 'o':
            if (!next_value(&value)) {
                mcasm_usage();
                return finish(0);
            }
            output_file = value;
            have_output = true;
            // Needed twice: the preprocessor gets the name through its arguments, the assembler
            // through output_file.
            pp_args.push_back("-o");
            pp_args.push_back(value);
            break;
        case 'O': optimize = true; break;
        case 'g': debug_info = true; break;
        case 'S':
        case 's': skip_front_end = true; break;
        case 'E':
        case 'P':
            preprocess_only = true;
            pp_args.push_back(arg);
            break;
        case 'N': pp_args.push_back(arg); break;
        case 'D':
        case 'I':
            pp_args.push_back(arg);
            // "-DX=1" goes on as one argument; "-D X=1" goes on as two, with the value taken from
            // the next place.
            if (arg[2] == '\0') {
                if (!next_value(&value)) {
                    mcasm_usage();
                    return finish(0);
                }
                pp_args.push_back(value);
            }
            break;
        case 'R':
            // The offsets are the lengths of the prefixes, 14 for "-REVISION_MIN=" and 10 for
            // "-REVISION=". atoi gives 0 for text that is no number, which selects revision 0.
            if (starts_with(arg, "-REVISION_MIN="))
                set_revision("-REVISION_MIN", std::atoi(arg + 14), &options.revision_min,
                             &options.revision_max, true, false);
            else if (starts_with(arg, "-REVISION_MAX="))
                set_revision("-REVISION_MAX", std::atoi(arg + 14), &options.revision_min,
                             &options.revision_max, false, true);
            else if (starts_with(arg, "-REVISION="))
                set_revision("-REVISION", std::atoi(arg + 10), &options.revision_min, &options.revision_max,
                             true, true);
            else
                goto invalid;
            break;
        case 'V':
        case 'v':
            if (starts_with(arg, "-VER_MIN=")) {
                int v = std::atoi(arg + 9);
                mcasm_warning("Option -VER_MIN=n will be phased out. Please use -REVISION_MIN=n.\n\n");
                set_revision("-VER_MIN", v, &options.revision_min, &options.revision_max, true, false);
            } else if (starts_with(arg, "-VER_MAX=")) {
                int v = std::atoi(arg + 9);
                mcasm_warning("Option -VER_MAX=n will be phased out. Please use -REVISION_MAX=n.\n\n");
                set_revision("-VER_MAX", v, &options.revision_min, &options.revision_max, false, true);
            } else if (starts_with(arg, "-VER=")) {
                int v = std::atoi(arg + 5);
                mcasm_warning("Option -VER=n will be phased out. Please use -REVISION=n.\n\n");
                set_revision("-VER", v, &options.revision_min, &options.revision_max, true, true);
            } else {
                // Whatever else begins with -v or -V prints the version and ends the call, so
                // sources named after it are not assembled.
                print_version();
                return finish(1);
            }
            break;
        case '2':
            mcasm_warning("The '-2' option has been retired, please use option -REVISION=n.\n\n");
            // Sets both bounds directly, past check_chip_revision, so they stay at 2 instead of
            // becoming 3. The later rule sets special_definition only above 2, hence the explicit
            // flag.
            options.revision_min = options.revision_max = 2;
            options.special_definition = true;
            break;
        case 'C':
            if (!starts_with(arg, "-CPU="))
                goto invalid;
            options.cpu = std::atoi(arg + 5);
            break;
        case 'n':
            if (std::strcmp(arg, "-new") != 0)
                goto invalid;
            options.new_allocator = true;
            break;
        case 'i': options.relaxed_gpr_check = true; break;
        case 'f': options.fill_microstore = true; break;
        // The braces are required: without them the jumps to later cases would cross the
        // initialization of mask, which C++ forbids.
        case 'd': {
            unsigned mask = 0;
            // Hexadecimal with or without 0x: -d48 is 0x40 + 0x8, the extra listing and the uword
            // trace. Text that is no number leaves the mask as it was.
            if (std::sscanf(arg + 2, "%x", &mask) == 1)
                options.debug_mask = static_cast<int>(mask);
            break;
        }
        case 'A':
        // Accepted and ignored.
        case 'a': break;
        case 'h':
        case 'H':
        case '?': mcasm_usage(); return finish(1);
        default:
        // Cases that find their flag misspelt jump here, so that they report it like an unknown
        // one.
        invalid:
            mcasm_error("Invalid flag on command line: \"%s\".\n", arg);
            mcasm_usage();
            return finish(0);
        }
    }
    int first_source = i;
    int source_count = argc - first_source;

    // Defaults are filled in only after the loop, since set_revision needs -1 to tell whether a
    // bound was given. -REVISION_MIN=3 alone gives 3 to 15, -REVISION_MAX=1 alone gives 0 to 1.
    if (options.revision_min == -1)
        options.revision_min = 0;
    if (options.revision_max == -1)
        options.revision_max = 15;
    if (options.revision_max < options.revision_min) {
        mcasm_error("Illegal range specified by options -REVISION_MIN=%d and -REVISION_MAX=%d\n",
                    options.revision_min, options.revision_max);
        return finish(0);
    }
    // Sources can test the range under either pair of names; both carry the same values. They are
    // added after the defaults and the range check, so the preprocessor sees the final bounds.
    pp_args.push_back(mcasm_format("-DVERSION_MIN=%d", options.revision_min));
    pp_args.push_back(mcasm_format("-DVERSION_MAX=%d", options.revision_max));
    pp_args.push_back(mcasm_format("-D__REVISION_MIN=%d", options.revision_min));
    pp_args.push_back(mcasm_format("-D__REVISION_MAX=%d", options.revision_max));

    if (options.revision_min > 2) {
        options.special_definition = true;
        // Only a file chosen with -m can be the wrong one, so the default is not questioned. The
        // test looks for the name anywhere in the path and only warns; the file is used all the
        // same.
        if (options.revision_min == 3 && !definition_file.empty() && !contains(definition_file, "uword3.def"))
            mcasm_warning("This chip version requires special microword definition file, uword3.def.\n");
    }
    if (options.revision_min > 4 && !definition_file.empty() && !contains(definition_file, "uword5.def"))
        mcasm_warning("This chip version requires special microword definition file, uword5.def.\n");
    const std::string& folder = platform::program_dir();
    // The names are joined to the folder with nothing between them, so program_dir has to end in a
    // separator.
    if (definition_file.empty()) {
        // The first match wins, so the order matters: a minimum of 6 also has special_definition
        // set and must meet the uword5.def test first. A minimum of 3, or -2, gives uword3.def, a
        // minimum of 0 gives uword.def, and -CPU=1 goes before any revision.
        const char* name = options.cpu == 1             ? "uwordTolvern.def"
                           : options.revision_min >= 5  ? "uword5.def"
                           : options.special_definition ? "uword3.def"
                                                        : "uword.def";
        definition_file = folder + name;
    }
    if (parse_file.empty())
        parse_file = folder + "cmc.def";
    // Checked after the defaults are in place, so the length of the program's folder counts as
    // well.
    if (definition_file.size() > definition_name_max) {
        mcasm_error("Microword definition file name longer than %d characters: \"%s\".\n",
                    static_cast<int>(definition_name_max), definition_file.c_str());
        return finish(0);
    }
    if (parse_file.size() > definition_name_max) {
        mcasm_error("Parse definition file name longer than %d characters: \"%s\".\n",
                    static_cast<int>(definition_name_max), parse_file.c_str());
        return finish(0);
    }

    chosen_definition_file = definition_file;
    chosen_parse_file = parse_file;

    // Comes before the test for missing sources, so -o without a source gets this message and not
    // the next one.
    if (have_output && source_count != 1) {
        mcasm_error("The -o option is only valid for a single input file.\n");
        return finish(0);
    }
    if (source_count <= 0) {
        mcasm_error("No Microcode file was specified.\n");
        mcasm_usage();
        return finish(0);
    }

    // Holds pointers into the strings of pp_args, which therefore must not change until the last
    // file is done.
    std::vector<const char*> pp_argv;
    for (const std::string& a : pp_args)
        pp_argv.push_back(a.c_str());
    for (int s = first_source; s < argc; ++s) {
        const char* source = argv[s];
        // A bad entry fails the call but does not stop it; the remaining sources are still tried.
        // The same holds for a file that fails to preprocess or assemble.
        if (!source) {
            result = 0;
            continue;
        }
        char* text = nullptr;
        size_t length = 0;
        if (!mcasm_preprocess(source, static_cast<int>(pp_argv.size()), pp_argv.data(), &text, &length)) {
            // The text is a malloc buffer that this loop owns. It is released on failure too,
            // where text may still be null, which free accepts.
            std::free(text);
            result = 0;
            continue;
        }
        if (!preprocess_only) {
            int ok = mcasm_assemble_file(definition_file.c_str(), parse_file.c_str(), source, optimize,
                                         skip_front_end, text ? text : "",
                                         // the preprocessor counts the NUL it added
                                         text && length > 0 ? length - 1 : 0,
                                         have_output ? output_file.c_str() : nullptr, debug_info, &options);
            if (!ok)
                result = 0;
        }
        std::free(text);
        // A fatal stop ends the run: no further file is assembled.
        if (mcasm_fatal_status)
            return finish(0);
    }
    return finish(result);
}

int mcasm_run(const char* definition_file, const char* parse_file, const char* source_file, int optimize,
              int skip_front_end, int revision)
{
    std::vector<std::string> args;
    // Stands in the place of the program name, which mcasm_main skips.
    args.push_back("");
    if (definition_file && *definition_file) {
        args.push_back("-m");
        args.push_back(definition_file);
    }
    if (parse_file && *parse_file) {
        args.push_back("-p");
        args.push_back(parse_file);
    }
    if (optimize)
        args.push_back("-O");
    if (skip_front_end)
        args.push_back("-S");
    // A revision of -1 means none was asked for. Any other goes in as -VER, so the run also shows
    // that option's phase-out warning.
    if (revision != -1)
        args.push_back(mcasm_format("-VER=%d", revision));
    // A null source becomes an empty name, which still counts as one source file.
    args.push_back(source_file ? source_file : "");
    // Filled only when args is complete, because adding to args can move its strings and leave the
    // pointers dangling.
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());

    // The caller's callback is replaced for the run and put back afterwards.
    Mcasm_msg_callback previous = mcasm_register_msg_callback(mcasm_console_msg_callback);
    int result = mcasm_main(static_cast<int>(argv.size()), argv.data());
    mcasm_register_msg_callback(previous);
    return result;
}

int mcasm_run_argv(int argc, char** argv)
{
    Mcasm_msg_callback previous = mcasm_register_msg_callback(mcasm_console_msg_callback);
    int result = mcasm_main(argc, argv);
    mcasm_register_msg_callback(previous);
    return result;
}

void mcasm_console_msg_callback(const char* file, int line, MCASM_MSG_SEVERITY severity, const char* text)
{
    std::string body = text ? std::string(text) : std::string();
    // Only the message body is cut to 200 characters; the position is put in front afterwards. A
    // body that is cut also loses its closing line end.
    if (body.size() > 200)
        body.resize(200);
    // A null file means no position. An empty name still has one, so an error given only a line
    // prints as "(12): ...".
    std::string out = file ? mcasm_format("%s(%d): %s", file, line, body.c_str()) : body;
    switch (severity) {
    // Passed through "%s" because the text may hold percent signs from the source.
    case MCASM_MSG_PLAIN: sim_print("%s", out.c_str()); break;
    case MCASM_MSG_WARNING: sim_warning("%s", out.c_str()); break;
    case MCASM_MSG_ERROR: sim_error("%s", out.c_str()); break;
    default: break;
    }
}
