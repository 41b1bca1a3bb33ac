/*
 * Runs one preprocessing job from its argument list to its result, and holds the message and
 * file-search helpers the job uses. Arguments first configure a preprocessor object; the source is
 * then found, loaded into a buffer and processed into the object's output buffer, which is
 * written, printed or handed to the caller. Messages about a buffer also raise that buffer's
 * severity, and the severity that processing returns helps to decide success. Memory exhaustion
 * travels as an exception and becomes a report and a failure code in the calls that load files.
 * The memory reserve and the new handler are shared by the whole process.
 */
#include <cstdlib>
#include <cstring>

#include "assembler/common/run_files.h"
#include "assembler/preprocessor/pp_macros.h"
#include "assembler/preprocessor/pp_preprocessor.h"
#include "assembler/preprocessor/pp_report.h"
#include "assembler/preprocessor/pp_symbols.h"
#include "kernel/kutil.h"
#include "platform/output_file.h"
#include "platform/paths.h"

namespace {

// Freed first when memory runs out, so that the report can still be made.
void* reserve_block = nullptr;
constexpr size_t reserve_size = 4096;

// Can be called repeatedly: free accepts null and the pointer is cleared, so the handler,
// ucp_out_of_memory and the destructor need not know who came first.
void release_reserve()
{
    std::free(reserve_block);
    reserve_block = nullptr;
}

void out_of_memory_handler()
{
    // operator new calls its handler again each time it returns, so the handler has to leave by
    // throwing or a failed allocation would loop forever.
    release_reserve();
    throw ucp_NoMemory{};
}

int mapped(int severity)
{
    // Both fatal levels lose their identity in the emitted class; a buffer's severity field is
    // what keeps them apart.
    if (severity == UCP_WARNING)
        return MCASM_MSG_WARNING;
    if (severity >= UCP_ERROR)
        return MCASM_MSG_ERROR;
    return MCASM_MSG_PLAIN;
}

}  // namespace

// ---- Messages ---------------------------------------------------------------

void ucp_out_of_memory(size_t size)
{
    // Serves allocators that return null instead of running the new handler. It never returns,
    // which callers such as new_node rely on, and the size rides in the exception for the catch
    // blocks to print.
    release_reserve();
    ucp_NoMemory e;
    e.size = size;
    throw e;
}

void ucp_report(int severity, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string s = mcasm_vformat(format, ap);
    va_end(ap);
    // No buffer is involved, so no severity rises: a caller that has to fail must also return its
    // own code.
    mcasm_emit(nullptr, 0, mapped(severity), s.c_str());
}

// The buffer-bound report functions all end here, which keeps the severity bookkeeping and the
// macro backtrace in one place.
void report_text(ucp_Buffer_abs& buf, int line, int severity, const char* text)
{
    const std::string& file = buf.file_name();
    mcasm_emit(file.c_str(), line, mapped(severity), text);
    // The owner may be null, and so may the expander while the preprocessor is being built or torn
    // down.
    if (ucp_Preprocessor* pp = buf.owner(); pp && pp->expander)
        pp->expander->emit_backtrace(mapped(severity));
    // Severity only climbs, and the closing notice belongs to the climb: a second UCP_FATAL in the
    // same buffer prints its text but no second notice.
    if (severity > buf.severity) {
        buf.severity = severity;
        if (severity == UCP_FATAL_FILE)
            mcasm_emit(nullptr, 0, MCASM_MSG_PLAIN, "Fatal Error: Terminating Processing of this file\n");
        else if (severity == UCP_FATAL)
            mcasm_emit(file.c_str(), line, MCASM_MSG_ERROR, "Fatal Error: Terminating Processing\n");
    }
}

void report_line(ucp_Buffer_abs& buf, int line, int severity, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string s = mcasm_vformat(format, ap);
    va_end(ap);
    report_text(buf, line, severity, s.c_str());
}

void report(ucp_Buffer_abs& buf, int severity, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string s = mcasm_vformat(format, ap);
    va_end(ap);
    report_text(buf, buf.line(), severity, s.c_str());
}

// The offset counts from the buffer's current line, so -1 names the line before it.
void report_at(ucp_Buffer_abs& buf, int line_offset, int severity, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string s = mcasm_vformat(format, ap);
    va_end(ap);
    report_text(buf, buf.line() + line_offset, severity, s.c_str());
}

void raise_severity(ucp_Buffer_abs& buf, int severity)
{
    // Same climbing rule as report_text, but without message or backtrace; a climb to UCP_FATAL
    // prints nothing here.
    if (severity <= buf.severity)
        return;
    buf.severity = severity;
    if (severity == UCP_FATAL_FILE)
        mcasm_emit(nullptr, 0, MCASM_MSG_PLAIN, "Fatal Error: Terminating Processing of this file\n");
}

// ---- Files ------------------------------------------------------------------

namespace {

FILE* open_regular(const std::string& path, long* size)
{
    // A folder of the same name is not the file that was meant.
    if (!platform::file_exists(path))
        return nullptr;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return nullptr;
    // The size stays -1 when the end can't be reached, and ftell also gives -1 on failure, so a
    // negative size means unknown, not empty. Seeking back lets the caller read from the start.
    if (size) {
        *size = -1;
        if (std::fseek(f, 0, SEEK_END) == 0) {
            *size = std::ftell(f);
            std::fseek(f, 0, SEEK_SET);
        }
    }
    return f;
}

std::string folder_of(const std::string& file)
{
    // Keeps the slash so that a name can be appended directly: "src/lib/a.uc" gives "src/lib/",
    // while "a.uc" gives an empty string and the caller then skips this try.
    size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

}  // namespace

FILE* ucp_open_source(const std::string& name_in, const std::string* including_file,
                      const std::vector<std::string>& include_path, long* size, std::string* found)
{
    std::string name = platform::native_path(name_in);
    bool absolute = platform::is_absolute(name);
    std::string folder = including_file ? folder_of(platform::native_path(*including_file)) : std::string();
    // The bare name is tried everywhere before the suffix is added. For "util" included from
    // "src/main.uc" the order is util, src/util, util in each include directory, then the same
    // places with util.uc. An absolute name gets just the two suffix tries.
    for (const char* suffix : {"", ".uc"}) {
        std::string candidate = name + suffix;
        std::vector<std::string> tries{candidate};
        if (!absolute) {
            if (!folder.empty())
                tries.push_back(folder + candidate);
            for (const std::string& dir : include_path)
                tries.push_back(platform::join_path(dir, candidate));
        }
        for (const std::string& path : tries)
            if (FILE* f = open_regular(path, size)) {
                if (found)
                    *found = path;
                mcasm_note_input(path);
                return f;
            }
    }
    return nullptr;
}

std::unique_ptr<ucp_Buffer> ucp_Preprocessor::load_file(const std::string& name,
                                                        const std::string* including_file)
{
    // Null stands for both a file that wasn't found and one that couldn't be read. The buffer is
    // named after the path that opened, with its folder and suffix, so messages show that path
    // rather than the requested name.
    long size = -1;
    std::string found;
    FILE* f = ucp_open_source(name, including_file, include_path_, &size, &found);
    if (!f)
        return nullptr;
    auto buf = std::make_unique<ucp_Buffer>(this);
    bool ok = buf->load(f, size);
    std::fclose(f);
    if (!ok)
        return nullptr;
    buf->set_file_name(found);
    return buf;
}

void ucp_Preprocessor::retain(std::unique_ptr<ucp_Buffer> buf)
{
    // Ownership stays here until the destructor, for buffers whose text is still referred to after
    // processing.
    retained_.push_back(std::move(buf));
}

// ---- The preprocessor object ------------------------------------------------

ucp_Preprocessor::ucp_Preprocessor() : output(this)
{
    ucp_tables_create();
    if (!reserve_block)
        reserve_block = std::malloc(reserve_size);
    // The handler is process-wide and the destructor puts the saved one back, so overlapping
    // preprocessor objects must be destroyed in reverse order of creation.
    saved_handler_ = std::set_new_handler(out_of_memory_handler);
    expander = std::make_unique<ucp_MacroExpander>(*this, output);
}

ucp_Preprocessor::~ucp_Preprocessor()
{
    expander.reset();
    // Macros point into the retained buffers: they go first.
    ucp_tables_destroy();
    ucp_release_retired_macros();
    retained_.clear();
    output.clear();
    release_reserve();
    std::set_new_handler(saved_handler_);
}

int ucp_Preprocessor::add_include_path(const char* directories)
{
    // Directories are appended, so those from earlier calls are searched first. Returns 0 or
    // UCP_FATAL.
    try {
        for (std::string& d : platform::split_search_path(directories))
            include_path_.push_back(std::move(d));
        return 0;
    } catch (const std::bad_alloc& e) {
        const auto* nm = dynamic_cast<const ucp_NoMemory*>(&e);
        // An exception that isn't a ucp_NoMemory carries no size and is shown as 0 bytes.
        ucp_report(UCP_FATAL, "Can't allocate memory: %d bytes\n", nm ? static_cast<int>(nm->size) : 0);
        return UCP_FATAL;
    }
}

int ucp_Preprocessor::preprocess_file(const char* name)
{
    // Declared outside the try so that the catch block can still keep the buffer alive.
    std::unique_ptr<ucp_Buffer> buf;
    try {
        buf = load_file(name, nullptr);
        if (!buf) {
            ucp_report(UCP_FATAL, "Can't open file for reading: \"%s\".\n", name);
            return UCP_FATAL;
        }
        output.set_file_name(buf->file_name());
        int severity = process_buffer(*buf);
        // Without clones the buffer dies on return; with them its text must last as long as the
        // preprocessor.
        if (buf->clone_count > 0)
            retain(std::move(buf));
        // Giving up on the main file leaves nothing to continue with, so it counts as fully fatal.
        return severity == UCP_FATAL_FILE ? UCP_FATAL : severity;
    } catch (const std::bad_alloc& e) {
        // Processing stopped midway, so the buffer is kept whatever its clone count: macros
        // already defined may point into it.
        if (buf)
            retain(std::move(buf));
        const auto* nm = dynamic_cast<const ucp_NoMemory*>(&e);
        ucp_report(UCP_FATAL, "Can't allocate memory: %d bytes\n", nm ? static_cast<int>(nm->size) : 0);
        return UCP_FATAL;
    }
}

int ucp_Preprocessor::load_unprocessed(const char* name)
{
    // Reads the file straight into the output buffer without running process_buffer, so directives
    // stay as plain text.
    try {
        long size = -1;
        std::string found;
        FILE* f = ucp_open_source(name, nullptr, include_path_, &size, &found);
        bool ok = f && output.load(f, size);
        if (f)
            std::fclose(f);
        if (!ok) {
            ucp_report(UCP_FATAL, "Can't open file for reading: \"%s\".\n", name);
            return UCP_FATAL;
        }
        output.set_file_name(found);
        expander = std::make_unique<ucp_MacroExpander>(*this, output);
        return 0;
    } catch (const std::bad_alloc& e) {
        const auto* nm = dynamic_cast<const ucp_NoMemory*>(&e);
        ucp_report(UCP_FATAL, "Can't allocate memory: %d bytes\n", nm ? static_cast<int>(nm->size) : 0);
        return UCP_FATAL;
    }
}

namespace {

// The source's path with its extension replaced by "ucp" (or ".ucp"
// appended when its last component has none).
std::string ucp_name_for(const std::string& source)
{
    // Whichever comes last, dot or separator, decides: "a/main.uc" becomes "a/main.ucp", but in
    // "dir.v1/main" the slash comes last, so the result is "dir.v1/main.ucp".
    size_t cut = source.find_last_of("./\\");
    if (cut != std::string::npos && source[cut] == '.')
        return source.substr(0, cut + 1) + "ucp";
    return source + ".ucp";
}

}  // namespace

int ucp_Preprocessor::write_output(bool to_file, const char* name)
{
    // Returns 0 on success, 2 when there is no name to write to, and UCP_FATAL when the file is
    // refused or can't be written.
    if (!to_file) {
        mcasm_emit(nullptr, 0, MCASM_MSG_PLAIN, output.text());
        return 0;
    }
    std::string file = name ? std::string(name) : std::string();
    // An empty name counts as none, and the name is then derived from the source recorded in the
    // output buffer.
    if (file.empty()) {
        if (output.file_name().empty())
            return 2;
        file = ucp_name_for(output.file_name());
    }
    file = platform::native_path(file);
    // Tested on the final path and before opening, since opening for writing could already destroy
    // an input.
    if (mcasm_output_is_input(file))
        return UCP_FATAL;
    platform::Output_file f;
    if (!open_output_file(f, file.c_str())) {
        ucp_report(UCP_FATAL, "Can't open file for writing: \"%s\".\n", file.c_str());
        return UCP_FATAL;
    }
    if (!f.write(output.base(), output.size()) || !f.commit()) {
        // A file cut short by a full disk must not pass for a good one.
        ucp_report(UCP_FATAL, "Can't write file: \"%s\".\n", file.c_str());
        return UCP_FATAL;
    }
    return 0;
}

void ucp_Preprocessor::take_output(char** text, size_t* length)
{
    // Ownership of the text passes to the caller, who releases it with std::free, as the catch
    // block in mcasm_preprocess does.
    output.take(text, length);
}

// ---- Entry ------------------------------------------------------------------

bool mcasm_preprocess(const char* source, int argc, const char* const* args, char** text, size_t* length)
{
    // Cleared first so that every false return leaves a null text and a zero length.
    if (text)
        *text = nullptr;
    if (length)
        *length = 0;
    try {
        ucp_Preprocessor pp;
        // 0 writes the file and returns the text, 1 only writes, 2 prints, 3 loads without
        // preprocessing. The last such flag wins.
        int mode = 0;
        const char* out_name = nullptr;
        for (int i = 0; i < argc; ++i) {
            const char* a = args[i] ? args[i] : "";
            auto invalid = [&] {
                ucp_report(UCP_ERROR, "Invalid flag: \"%s\".\n", a);
                return false;
            };
            if (a[0] != '-')
                return invalid();
            switch (a[1]) {
            case 'D':
            case 'I': {
                // The value may be attached or be the next argument: "-DX=1" and "-D" "X=1" are
                // equal, and the second form consumes one more entry.
                const char* value = a + 2;
                if (*value == '\0') {
                    if (i + 1 >= argc || !args[i + 1])
                        return invalid();
                    value = args[++i];
                }
                if (a[1] == 'D') {
                    if (define_from_option(value) == 2)
                        return false;
                } else if (pp.add_include_path(value) != 0) {
                    return false;
                }
                break;
            }
            case 'P': mode = 1; break;
            case 'E': mode = 2; break;
            case 'N': mode = 3; break;
            case 'o':
                if (i + 1 >= argc || !args[i + 1])
                    return invalid();
                out_name = args[++i];
                break;
            default: return invalid();
            }
        }
        // Appended after the arguments are read, so -I directories take precedence over these.
        std::string env = platform::env_or_empty("MCASM_INCLUDE");
        if (!env.empty() && pp.add_include_path(env.c_str()) != 0)
            return false;

        if (mode == 3) {
            if (pp.load_unprocessed(source) >= 2)
                return false;
            if (text && length)
                pp.take_output(text, length);
            return true;
        }
        int severity = pp.preprocess_file(source);
        switch (mode) {
        case 0:
            // A result of 2 from write_output, meaning no file name to derive from, still lets the
            // text go to the caller.
            if (severity < 2 && pp.write_output(true, nullptr) < 4) {
                if (text && length)
                    pp.take_output(text, length);
                return true;
            }
            return false;
        case 1: {
            int w = pp.write_output(true, out_name);
            return !(w == UCP_FATAL || severity > 1);
        }
        default: pp.write_output(false, nullptr); return severity <= 1;
        }
    } catch (const std::bad_alloc& e) {
        const auto* nm = dynamic_cast<const ucp_NoMemory*>(&e);
        ucp_report(UCP_FATAL, "Can't allocate memory: %d bytes\n", nm ? static_cast<int>(nm->size) : 0);
        // The text may already have been handed over when the exception came; it is freed so that
        // failure never leaves the caller owning memory.
        if (text && *text) {
            std::free(*text);
            *text = nullptr;
        }
        if (length)
            *length = 0;
        return false;
    }
}
