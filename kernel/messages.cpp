/*
 * Formats text and hands it to the console, the logs and the host, and builds errors, warnings and
 * miscompares on top of that. Formatted printing runs from sim_vprint_mask through format_with to
 * emit; sim_vformat uses the same formatter but collects a string. The error functions meet in
 * sim_verror_at, which prints its header and message through the plain printers. The hooks and
 * report_host are optional and are tested before use.
 */
#include "kernel/messages.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "kernel/kernel_hooks.h"
#include "kernel/log_file.h"
#include "kernel/report_host.h"

Report_host* report_host = nullptr;

namespace {

const char* const print_failure = "PROGRAM ERROR:  occurred during print operation.\n";

// Hands finished text to every output the mask selects.
void emit(int mask, const char* text, size_t length)
{
    // The hook takes the place of stdout and gets text of every mask, with or without MSG_CONSOLE.
    if (kernel_hooks.console_output) {
        kernel_hooks.console_output(mask, text, length);
    } else if (mask & MSG_CONSOLE) {
        fwrite(text, 1, length, stdout);
        fflush(stdout);
    }
    // A mask of 0 reaches every open file, as in next_log_file; otherwise the union of kinds saves
    // a walk that would find no taker.
    if (open_log_count() > 0 && (mask == 0 || (log_mask() & mask)))
        write_to_logs(mask, text, length);
    // No length is passed, so text must be zero-terminated.
    if (report_host)
        report_host->forward_output(text);
}

// Formats with bounds: a stack buffer for the common short text, the exact
// length measured for longer ones. Calls out(text, length). False when the
// format is refused.
template <class Out>
bool format_with(const char* format, va_list args, Out out)
{
    // A va_list can be walked once, so the estimate and each vsnprintf get a copy; args itself
    // stays unread.
    va_list probe;
    va_copy(probe, args);
    int estimate = format_length_estimate(format, probe);
    va_end(probe);
    // The estimate serves only as a gate: a null format or an unknown conversion is refused before
    // vsnprintf sees it. An empty format gives 1 and passes.
    if (estimate <= 0)
        return false;

    char small[400];
    va_list first;
    va_copy(first, args);
    int n = vsnprintf(small, sizeof small, format, first);
    va_end(first);
    if (n < 0)
        return false;
    // n leaves out the terminator: 399 characters fit the buffer, while 400 were cut and are
    // formatted again into 401 bytes.
    if (static_cast<size_t>(n) < sizeof small) {
        out(small, static_cast<size_t>(n));
        return true;
    }
    std::unique_ptr<char[]> big(new char[static_cast<size_t>(n) + 1]);
    va_list second;
    va_copy(second, args);
    vsnprintf(big.get(), static_cast<size_t>(n) + 1, format, second);
    va_end(second);
    out(big.get(), static_cast<size_t>(n));
    return true;
}

const char* context_name()
{
    if (kernel_hooks.context_name)
        return kernel_hooks.context_name();
    return "console input";
}

uint64_t core_cycle_for_header()
{
    return report_host ? report_host->report_cycle() : 0;
}

}  // namespace

// ---- length estimate --------------------------------------------------------

int format_length_estimate(const char* format, va_list args)
{
    if (!format)
        return -1;
    // The whole format is counted first and each conversion then adds its allowance: "%d" and a
    // line end give 3 + 50 + 1 = 54.
    long total = static_cast<long>(strlen(format));
    for (const char* p = format; *p; ++p) {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '\0')
            break;
        if (*p == '%')
            continue;
        // Flags, width, precision and length are walked through so that a
        // '*' takes its int and a length modifier picks the argument's size;
        // the amounts added ignore widths (the printer measures exactly).
        while (*p && strchr("-+ #0'", *p))
            ++p;
        if (*p == '*') {
            (void)va_arg(args, int);
            ++p;
        } else {
            while (isdigit(static_cast<unsigned char>(*p)))
                ++p;
        }
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                (void)va_arg(args, int);
                ++p;
            } else {
                while (isdigit(static_cast<unsigned char>(*p)))
                    ++p;
            }
        }
        // Arguments must be taken with the right size, or a later %s would read a wrong pointer.
        // "%lld" counts two l and takes a long long; h changes nothing, since a short is passed as
        // int.
        int longs = 0;
        bool long_double = false;
        bool size_t_arg = false;
        for (;; ++p) {
            if (*p == 'l')
                ++longs;
            else if (*p == 'h')
                ;
            else if (*p == 'L' || *p == 'q')
                long_double = true, ++longs;
            else if (*p == 'j' || *p == 'z' || *p == 't')
                size_t_arg = true;
            else
                break;
        }
        switch (*p) {
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            if (long_double)
                (void)va_arg(args, long double);
            else
                (void)va_arg(args, double);
            total += 50;
            break;
        case 'd':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
        case 'X':
        case 'c':
            if (longs >= 2 || size_t_arg)
                (void)va_arg(args, long long);
            else if (longs == 1)
                (void)va_arg(args, long);
            else
                (void)va_arg(args, int);
            total += 50;
            break;
        case 'n':
            (void)va_arg(args, void*);
            total += 50;
            break;
        case 'p':
            (void)va_arg(args, void*);
            total += 10;
            break;
        case 's': {
            // strlen runs whatever the precision, so the argument must be zero-terminated even for
            // "%.3s".
            const char* s = va_arg(args, const char*);
            total += s ? static_cast<long>(strlen(s)) : 6;
            break;
        }
        // Also catches a format that ends inside a conversion, such as "%5". The caller of
        // format_with then reports its own error after this one.
        default: sim_error("Unexpected format found in printf format string.\n"); return -1;
        }
        if (*p == '\0')
            break;
    }
    if (total + 1 > 0x7FFFFFFF)
        return 0x7FFFFFFF;
    return static_cast<int>(total + 1);
}

// ---- plain output -------------------------------------------------------------

int sim_vprint_mask(int mask, const char* format, va_list args)
{
    // The failure text goes in as a "%s" argument, a format that is accepted, so reporting it does
    // not lead back here. The result is 1 even then.
    if (!format_with(format, args, [mask](const char* t, size_t n) { emit(mask, t, n); }))
        sim_error("%s", print_failure);
    return 1;
}

int sim_print_mask(int mask, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    sim_vprint_mask(mask, format, args);
    va_end(args);
    return 1;
}

int sim_vprint(const char* format, va_list args)
{
    return sim_vprint_mask(MSG_CONSOLE, format, args);
}

int sim_print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    sim_vprint_mask(MSG_CONSOLE, format, args);
    va_end(args);
    return 1;
}

int sim_print_ok(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    sim_vprint_mask(MSG_CONSOLE, format, args);
    va_end(args);
    return 1;
}

int sim_print_fail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    sim_vprint_mask(MSG_CONSOLE, format, args);
    va_end(args);
    return 0;
}

void sim_print_strings_mask(int mask, const char* a, const char* b, const char* c)
{
    // The strings are not formats, so a '%' comes out as it is. A null is skipped and those after
    // it still print.
    for (const char* t : {a, b, c})
        if (t)
            emit(mask, t, strlen(t));
}

void sim_print_strings(const char* a, const char* b, const char* c)
{
    sim_print_strings_mask(MSG_CONSOLE, a, b, c);
}

std::string sim_vformat(const char* format, va_list args)
{
    std::string result;
    if (!format_with(format, args, [&result](const char* t, size_t n) { result.assign(t, n); }))
        sim_error("%s", print_failure);
    return result;
}

std::string sim_format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string s = sim_vformat(format, args);
    va_end(args);
    return s;
}

// ---- errors -----------------------------------------------------------------

std::string error_source_excerpt(const Src_pos& pos)
{
    // Shows up to three lines before the error line, the text through the end of the error's last
    // line, and a marker at the error column. The scan back reads q[-1], so a zero byte must stand
    // before the text, as append_command_line puts there.
    const char* p = pos.pos;
    if (!p)
        return {};
    const char* end = (pos.end && pos.end >= p) ? pos.end : p;

    // Backwards from the error: up to four line ends, or the zero byte that
    // precedes the text.
    const char* q = p;
    const char* line_end_before = nullptr;  // end of the line before the error line
    const char* fourth = nullptr;
    int found = 0;
    while (q[-1] != '\0') {
        --q;
        if (*q == '\n') {
            ++found;
            if (found == 1)
                line_end_before = q;
            if (found == 4) {
                fourth = q;
                break;
            }
        }
    }
    const char* text_start = q;  // the first character after the zero byte when no 4th end
    // Columns count from 1. With the line end before at index 2 and p at 4, the column is 2; on
    // the first line there is no line end to measure from, hence the + 1.
    int column =
        line_end_before ? static_cast<int>(p - line_end_before) : static_cast<int>(p - text_start) + 1;
    // The copy starts with the fourth line end itself, which also ends the line of the last dot
    // below.
    const char* from = fourth ? fourth : text_start;
    bool cut = fourth && fourth[-1] != '\0';

    const char* to = end;
    while (*to != '\0' && *to != '\n')
        ++to;

    std::string out;
    if (cut)
        out += ".\n.\n.";
    out.append(from, static_cast<size_t>(to - from));
    out += '\n';
    // Column 5 gives four blanks before '^' and '|', and four dashes before '+'.
    size_t pad = column > 1 ? static_cast<size_t>(column - 1) : 0;
    out.append(pad, ' ');
    out += "^\n";
    out.append(pad, ' ');
    out += "|\n";
    out.append(pad, '-');
    out += "+\n";
    return out;
}

int sim_verror_at(const Src_pos* pos, const char* format, va_list args)
{
    // An installed hook takes over entirely: the mode, the count and the printing below are
    // skipped.
    if (kernel_hooks.report_error)
        return kernel_hooks.report_error(pos, format, args);
    // Mode -1 drops the error uncounted, 0 prints it uncounted, other modes count and print it.
    // Without a host, 2 stands in and nothing is counted.
    int mode = report_host ? report_host->error_handle_mode() : 2;
    if (mode == -1)
        return 0;
    if (report_host && mode != 0)
        report_host->count_error(mode);

    const char* note;
    // Asked after count_error, so a stop brought about by this error shows in the note.
    if (!report_host || report_host->stop_requested())
        note = "---------- (NOTE:  Execution will stop ASAP due to error.):";
    else if (mode == 1)
        note = "---------- (NOTE:  Execution will stop at end of current simulation event.):";
    else
        note = "---------- (NOTE:  Execution will continue due to error_handle_mode setting.):";

    uint64_t cycle = core_cycle_for_header();
    if (pos && pos->pos) {
        std::string excerpt = error_source_excerpt(*pos);
        sim_print("***** %%E-ERROR at fbox cycle %" PRIu64 " in %s\n%s\n%s", cycle, context_name(), note,
                  excerpt.c_str());
    } else {
        sim_print("***** %%E-ERROR at fbox cycle %" PRIu64 " in %s\n%s\n", cycle, context_name(), note);
    }
    sim_vprint(format, args);
    return 0;
}

int sim_error_at(const Src_pos& pos, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    sim_verror_at(&pos, format, args);
    va_end(args);
    return 0;
}

int sim_verror(const char* format, va_list args)
{
    return sim_verror_at(nullptr, format, args);
}

int sim_error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    sim_verror_at(nullptr, format, args);
    va_end(args);
    return 0;
}

int sim_verror_obj(const Parsed_object* obj, const char* format, va_list args)
{
    Src_pos pos;
    if (obj) {
        // The object's own position wins; its parent's is tried, one level up only. With neither,
        // the error prints without an excerpt.
        pos = obj->parse_position();
        if (!pos.pos && obj->parse_parent())
            pos = obj->parse_parent()->parse_position();
    }
    return sim_verror_at(pos.pos ? &pos : nullptr, format, args);
}

int sim_error_obj(const Parsed_object* obj, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    sim_verror_obj(obj, format, args);
    va_end(args);
    return 0;
}

// ---- warnings and miscompares -----------------------------------------------------

void sim_vwarning(const char* format, va_list args)
{
    // Warnings go straight to the printers: no count, no error hook, no regard to the error mode.
    sim_print("***** %%W-WARNING:  ");
    sim_vprint(format, args);
}

void sim_warning(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    sim_vwarning(format, args);
    va_end(args);
}

void sim_miscompare(Fbox* fbox, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    if (!report_host) {
        sim_verror(format, args);
        va_end(args);
        return;
    }
    const int mode = report_host->error_handle_mode();
    // count_miscompare stands first in the test so that it runs for every miscompare, even without
    // an fbox or a hook; the context is printed only when it returns 0.
    if (report_host->count_miscompare() == 0 && fbox && kernel_hooks.print_miscompare_context)
        kernel_hooks.print_miscompare_context(fbox);
    // Below 2 the text is printed directly, so it appears even in mode -1. From 2 up it goes
    // through sim_verror and is treated as an error too.
    if (mode < 2) {
        sim_print("***** %%MISCOMPARE at fbox cycle %" PRIu64 " in %s:\n", core_cycle_for_header(),
                  context_name());
        sim_vprint(format, args);
    } else {
        sim_verror(format, args);
    }
    va_end(args);
}

// ---- PCI transactor messages ----------------------------------------------------

void sim_print_pcit(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    // The text is formatted here to see its prefix and again by the printer chosen below, which
    // needs args still unread.
    va_copy(copy, args);
    std::string text = sim_vformat(format, copy);
    va_end(copy);

    // The prefix is sought in the finished text: the format "%%W late" gives "%W late", whose W
    // leads to sim_vwarning. The prefix stays in the message, which reads "***** %W-WARNING:  %W
    // late".
    if (text.size() >= 2 && text[0] == '%') {
        char letter = static_cast<char>(toupper(static_cast<unsigned char>(text[1])));
        switch (letter) {
        case 'E': sim_verror(format, args); break;
        case 'I':
            if (report_host && report_host->pcit_debug())
                sim_vprint(format, args);
            break;
        case 'W': sim_vwarning(format, args); break;
        default:
            sim_error("The prefix \"%%%c\" was unexpected in the following pcit message:  \n%s", text[1],
                      text.c_str());
            break;
        }
    } else {
        sim_print_strings(text.c_str());
    }
    va_end(args);
}
