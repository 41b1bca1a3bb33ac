/*
 * Formats the assembler's messages and sends them to the registered callback, to the open
 * intermediate file, or to both. The report routines build their text with mcasm_vformat and pass
 * it to mcasm_emit, which also counts the errors. Positioned messages are followed by one note for
 * each open macro expansion, and warnings are also collected in warning_list. The callback, the
 * file, the counters and the lists are plain globals shared by the whole process, so one run has
 * to reset them before the next starts.
 */
#include "assembler/common/messages.h"

namespace {

Mcasm_msg_callback g_callback = nullptr;
FILE* g_intermediate = nullptr;

constexpr size_t warning_list_size = 5000;
// The 56 characters held back take the truncation line, which is 55 long: added at a size of 4943
// at most, it ends at 4998, within the 5000.
constexpr size_t warning_list_room = warning_list_size - 56;

void emit_macro_notes(int severity)
{
    const char* text = severity == MCASM_MSG_ERROR ? "The previous error occurred while expanding macro.\n"
                                                   : "The previous warning occurred while expanding macro.\n";
    // The notes go through mcasm_emit, so those after an error raise mcasm_reported_errors too,
    // though not mcasm_error_count.
    for (auto it = mcasm_macro_context.rbegin(); it != mcasm_macro_context.rend(); ++it)
        mcasm_emit(it->file, it->line, severity, text);
}

}  // namespace

int mcasm_error_count = 0;
int mcasm_reported_errors = 0;
std::string warning_list;
std::vector<Source_pos> mcasm_macro_context;

Mcasm_msg_callback mcasm_register_msg_callback(Mcasm_msg_callback callback)
{
    Mcasm_msg_callback old = g_callback;
    g_callback = callback;
    return old;
}

void mcasm_set_intermediate_file(FILE* f)
{
    g_intermediate = f;
}
FILE* mcasm_intermediate_file()
{
    return g_intermediate;
}

std::string mcasm_vformat(const char* format, va_list args)
{
    va_list copy;
    // The first vsnprintf uses up its argument list, so it gets a copy and args stays fresh for
    // the second. A text of 511 characters still fits the small buffer with its NUL; one of 512
    // takes the second pass.
    va_copy(copy, args);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0)
        return std::string();
    if (static_cast<size_t>(n) < sizeof small)
        return std::string(small, static_cast<size_t>(n));
    std::string out(static_cast<size_t>(n), '\0');
    std::vsnprintf(out.data(), out.size() + 1, format, args);
    return out;
}

std::string mcasm_format(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string s = mcasm_vformat(format, ap);
    va_end(ap);
    return s;
}

void mcasm_emit(const char* file, int line, int severity, const char* text)
{
    // Counted before the callback is looked at, so a run fails on an error even when nobody
    // listens.
    if (severity == MCASM_MSG_ERROR)
        ++mcasm_reported_errors;
    if (g_callback)
        g_callback(file, line, static_cast<MCASM_MSG_SEVERITY>(severity), text);
}

void add_warning_text(const char* text)
{
    static const char head[] = "; WARNING:  ";
    size_t len = std::char_traits<char>::length(text);
    if (warning_list.size() + (sizeof head - 1) + len < warning_list_room) {
        warning_list += head;
        warning_list += text;
    } else if (warning_list.size() < warning_list_room) {
        warning_list += "; WARNING:  Too many warnings: Warning list truncated.\n";
    }
}

void mcasm_print(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string s = mcasm_vformat(format, ap);
    va_end(ap);
    if (g_intermediate)
        std::fputs(s.c_str(), g_intermediate);
    else
        mcasm_emit(nullptr, 0, MCASM_MSG_PLAIN, s.c_str());
}

void mcasm_fprint(FILE* f, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string s = mcasm_vformat(format, ap);
    va_end(ap);
    if (f)
        std::fputs(s.c_str(), f);
    else
        mcasm_emit(nullptr, 0, MCASM_MSG_PLAIN, s.c_str());
}

// Raises mcasm_reported_errors through mcasm_emit but not mcasm_error_count, which counts errors
// reported with a position.
void mcasm_error(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string s = mcasm_vformat(format, ap);
    va_end(ap);
    mcasm_emit(nullptr, 0, MCASM_MSG_ERROR, s.c_str());
}

void mcasm_warning(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string s = mcasm_vformat(format, ap);
    va_end(ap);
    mcasm_emit(nullptr, 0, MCASM_MSG_WARNING, s.c_str());
    add_warning_text(s.c_str());
}

void mcasm_warning_at(const Source_pos& pos, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string s = mcasm_vformat(format, ap);
    va_end(ap);
    bool has_line = pos.line > 0;
    mcasm_emit(has_line ? pos.file : nullptr, has_line ? pos.line : 0, MCASM_MSG_WARNING, s.c_str());
    emit_macro_notes(MCASM_MSG_WARNING);
    add_warning_text(s.c_str());
}

void mcasm_error_at(const Source_pos& pos, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string s = mcasm_vformat(format, ap);
    va_end(ap);
    ++mcasm_error_count;
    bool has_line = pos.line > 0;
    // While the front end is writing, the error also goes into the intermediate file as text; the
    // callback gets it in either case.
    if (g_intermediate) {
        if (has_line)
            std::fprintf(g_intermediate, "%s(%d): Error: %s", pos.file ? pos.file : "", pos.line, s.c_str());
        else
            std::fprintf(g_intermediate, "Error: %s", s.c_str());
    }
    mcasm_emit(has_line ? pos.file : nullptr, has_line ? pos.line : 0, MCASM_MSG_ERROR, s.c_str());
    emit_macro_notes(MCASM_MSG_ERROR);
}

void mcasm_error_at_line(int line, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string s = mcasm_vformat(format, ap);
    va_end(ap);
    Source_pos pos;
    pos.line = line;
    pos.file = "";
    // The text is already formatted and goes through "%s", so that a percent sign in it is not
    // read as a conversion.
    mcasm_error_at(pos, "%s", s.c_str());
}

const char* position_text(const Source_pos& pos)
{
    static std::string text;
    text = pos.line > 0 ? mcasm_format("%s(%d)", pos.file ? pos.file : "", pos.line) : std::string();
    return text.c_str();
}

const char* percent_text(double part, double whole)
{
    static char text[64];
    if (whole == 0)
        std::snprintf(text, sizeof text, "--");
    else
        std::snprintf(text, sizeof text, "%5.2f", part / whole * 100.0);
    return text;
}

int mcasm_fatal_status = 0;

void mcasm_fatal(int status)
{
    // A library must neither end nor block its host: no wait for a key, and
    // the run is abandoned instead of the process.
    mcasm_print("Fatal error detected...program abort.\n");
    // Stored before the throw because mcasm_main looks at it after each file to end the run. That
    // test is for a value other than 0, so callers have to pass a nonzero status.
    mcasm_fatal_status = status;
    throw Mcasm_fatal_abort{status};
}
