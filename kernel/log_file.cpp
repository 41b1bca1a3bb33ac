/*
 * Keeps the open log and trace files in one linked list, newest first, and copies message text
 * into those whose kinds meet a mask. A Log_file links itself in its constructor and unlinks
 * itself in its destructor, so closing a file means deleting the object. Both update the file
 * count and the union of kinds, which the message output tests before the list is walked. The
 * console commands at the end turn names and keywords into these opens and deletes.
 */
#include "kernel/log_file.h"

#include <cctype>
#include <cinttypes>
#include <cstring>

#include "kernel/kutil.h"
#include "kernel/messages.h"
#include "kernel/report_host.h"
#include "platform/output_file.h"

int log_kinds_open = 0;
int log_files_open = 0;

namespace {

Log_file* log_head = nullptr;

}  // namespace

// file_ comes from the member out_, which is declared before it and so already filled; the
// parameter out is empty after the move. The stream stays with out_.
Log_file::Log_file(const char* name, int kinds, std::unique_ptr<platform::Output_file> out)
    : name_(name ? name : ""), kinds_(kinds), out_(std::move(out)), file_(out_ ? out_->file() : nullptr),
      start_time_(report_host ? report_host->time() : 0)
{
    next_ = log_head;
    log_head = this;
    ++log_files_open;
    update_log_mask();
}

Log_file::~Log_file()
{
    // Unlinked before the closed line is printed, so that the line is not
    // written into the file just closed.
    for (Log_file** link = &log_head; *link; link = &(*link)->next_) {
        if (*link == this) {
            *link = next_;
            break;
        }
    }
    // Count and mask drop before the messages below, so with no other file open the output skips
    // the logs.
    --log_files_open;
    update_log_mask();
    file_ = nullptr;
    if (out_ && !out_->commit())
        sim_error("Could not write %s file, \"%s\"; the file of that name is left as it was.\n",
                  is_trace() ? "trace" : "log", name_.c_str());
    out_.reset();
    sim_print("%s file, \"%s\", closed.\n", is_trace() ? "Trace" : "Log", name_.c_str());
}

void Log_file::write(const char* text, size_t length)
{
    if (file_)
        fwrite(text, 1, length, file_);
}

void Log_file::print() const
{
    if (is_trace()) {
        const char* kind = (kinds_ & LOG_BINARY_TRACE)    ? "binary"
                           : (kinds_ & LOG_VERILOG_TRACE) ? "verilog"
                                                          : "vcd";
        sim_print("  %s trace file, \"%s\", established at t = %" PRIu64 ";  traces %d signals:\n", kind,
                  name_.c_str(), start_time_, traced_signal_count());
        return;
    }
    sim_print("  log file, \"%s\", established at t = %" PRIu64 ";  logs:  ", name_.c_str(), start_time_);
    static const struct {
        int kind;
        const char* word;
    } words[] = {{LOG_COMMANDS, "commands "},
                 {LOG_RESPONSES, "responses "},
                 {LOG_SDRAM_PINS, "sdram_pin_responses "},
                 {LOG_SRAM_PINS, "sram_pin_responses "},
                 {LOG_USER_OUTPUT, "user output "}};
    std::string line;
    for (const auto& w : words)
        if (kinds_ & w.kind)
            line += w.word;
    line += "\n";
    sim_print_strings(line.c_str());
}

void update_log_mask()
{
    // Rebuilt from the list rather than by clearing bits, since files can share a kind: closing
    // one with kinds 0x03 beside one with 0x01 must leave 0x01.
    int m = 0;
    for (Log_file* f = log_head; f; f = f->next())
        m |= f->kinds();
    log_kinds_open = m;
}

Log_file* open_log_file(const char* name, int kinds)
{
    if (!name || !*name) {
        sim_error("Could not open log file, \"%s\".\n", name ? name : "");
        return nullptr;
    }
    if (find_log_file(name)) {
        sim_warning("Log file, \"%s\", is already open.\n", name);
        return nullptr;
    }
    // -1 has every bit set: stored as it is, it would meet every non-zero mask and make is_trace()
    // true.
    if (kinds == -1)
        kinds = LOG_COMMANDS | LOG_RESPONSES;
    auto out = std::make_unique<platform::Output_file>();
    // Called without the report flag, so a failure gives one error, the one below.
    if (!open_output_file(*out, name)) {
        sim_error("Could not open log file, \"%s\".\n", name);
        return nullptr;
    }
    // The list keeps the object; the pointer is good until a close function deletes it.
    return new Log_file(name, kinds, std::move(out));
}

Log_file* find_log_file(const char* name)
{
    if (!name)
        return nullptr;
    for (Log_file* f = log_head; f; f = f->next())
        if (strcmp(f->name(), name) == 0)
            return f;
    return nullptr;
}

Log_file* next_log_file(Log_file* previous, int mask)
{
    for (Log_file* f = previous ? previous->next() : log_head; f; f = f->next())
        if (mask == 0 || (f->kinds() & mask))
            return f;
    return nullptr;
}

void write_to_logs(int mask, const char* text, size_t length)
{
    for (Log_file* f = next_log_file(nullptr, mask); f; f = next_log_file(f, mask))
        f->write(text, length);
}

void close_all_log_files()
{
    // Each delete moves log_head on to the next file, which ends the loop.
    while (log_head)
        delete log_head;
}

void close_all_trace_files()
{
    Log_file* f = log_head;
    while (f) {
        // Read before the delete, which frees the link.
        Log_file* next = f->next();
        if (f->is_trace())
            delete f;
        f = next;
    }
}

namespace {

// "/all" and its abbreviations. Absolute paths begin with '/' too, so only
// these words take the switch's meaning.
bool is_all_switch(const char* text)
{
    if (text[0] != '/' || text[1] == '\0')
        return false;
    const char* all = "all";
    // text[i] is compared with all[i - 1]: "/AL" matches at 1 and 2 and is accepted, "/allx" fails
    // at 4, where i > 3 keeps the index inside the word.
    size_t i = 1;
    for (; text[i]; ++i)
        if (i > 3 || tolower(static_cast<unsigned char>(text[i])) != all[i - 1])
            return false;
    return true;
}

}  // namespace

void close_named_log_file(const char* name)
{
    if (!name)
        name = "";
    // The exact name goes first, so a log really named "/a" can be closed alone.
    if (Log_file* f = find_log_file(name)) {
        delete f;
        return;
    }
    if (is_all_switch(name)) {
        close_all_log_files();
        return;
    }
    sim_error("Specified log file, \"%s\", is not currently open and cannot be closed.\n", name);
}

int close_log_command(const char* name)
{
    close_named_log_file(name);
    return 1;
}

int log_files_command(const char* name, const char* const* keywords, int keyword_count)
{
    if (!name || !*name) {
        bool any = false;
        for (Log_file* f = log_head; f; f = f->next()) {
            if (f->is_trace())
                continue;
            f->print();
            any = true;
        }
        if (!any)
            sim_print("No log files are currently open.\n");
        return 1;
    }
    int kinds = 0;
    for (int i = 0; i < keyword_count; ++i) {
        const char* k = keywords[i];
        if (!k)
            continue;
        char a = static_cast<char>(tolower(static_cast<unsigned char>(k[0])));
        // The second letter is read only when the first is not the terminator. "sd" and "sr" pick
        // the two pin logs; a lone "s" picks nothing.
        char b = a ? static_cast<char>(tolower(static_cast<unsigned char>(k[1]))) : '\0';
        if (a == 'c')
            kinds |= LOG_COMMANDS;
        else if (a == 'r')
            kinds |= LOG_RESPONSES;
        else if (a == 'o')
            kinds |= LOG_USER_OUTPUT;
        else if (a == 's' && b == 'd')
            kinds |= LOG_SDRAM_PINS;
        else if (a == 's' && b == 'r')
            kinds |= LOG_SRAM_PINS;
    }
    // Also reached when no keyword was recognised.
    if (kinds == 0)
        kinds = LOG_COMMANDS | LOG_RESPONSES;
    if (Log_file* f = open_log_file(name, kinds))
        f->print();
    return 1;
}
