/*
 * Keeps the console's commands and help topics on linked lists, prints their help and runs console
 * lines. Constructing an entry defines its phrase in one shared grammar and links it into the
 * sorted help list, and also into the command list if it has a handler or the topic list if not.
 * Dispatching parses the text with each command's phrase, runs the first match and continues with
 * the text left over, so registration order decides between phrases that both match. The lists
 * hold plain pointers and entries are not unlinked, so an entry must outlive their use. Nested
 * dispatches share a depth count, and the outermost one clears stop requests.
 */
#include "console/sim_cmd.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "console/script/script_dialect.h"
#include "kernel/log_file.h"
#include "kernel/messages.h"
#include "kernel/sim/schedule.h"

namespace {

Sim_cmd* g_help_head = nullptr;
Sim_cmd* g_topic_head = nullptr;
// The tails let entries be appended in registration order, which the dispatcher and the topic
// pager follow.
Sim_cmd* g_topic_tail = nullptr;
Sim_cmd* g_command_head = nullptr;
Sim_cmd* g_command_tail = nullptr;

int read_help_key()
{
    // The prompt has no newline, so it might stay in the buffer while getchar waits.
    std::fflush(stdout);
    int c = std::getchar();
    // Line-buffered input: drop the rest of the answer's line.
    int d = c;
    // Starts from the character already read, so an empty answer does not swallow the next line,
    // and end of input ends the loop.
    while (d != EOF && d != '\n')
        d = std::getchar();
    return c;
}

}  // namespace

int (*help_read_key)() = read_help_key;

Token_parser& console_grammar()
{
    // Built on first use, so entries constructed before main find it ready.
    static Token_parser* grammar = new Token_parser;  // lives until exit
    return *grammar;
}

Sim_cmd* Sim_cmd::help_list()
{
    return g_help_head;
}
Sim_cmd* Sim_cmd::topic_list()
{
    return g_topic_head;
}
Sim_cmd* Sim_cmd::command_list()
{
    return g_command_head;
}

// Needs the exact name of an entry with a handler; topics are not searched. The name must not be
// null.
Sim_cmd* Sim_cmd::find_command(const char* name)
{
    for (Sim_cmd* c = g_command_head; c; c = c->next_command_)
        if (c->name_ == name)
            return c;
    return nullptr;
}

Sim_cmd::Sim_cmd(const char* name, Cmd_handler handler, const char* phrase, int code, std::string* error)
    : name_(name ? name : ""), handler_(handler)
{
    std::string local;
    std::string* err = error ? error : &local;
    err->clear();
    // A null phrase takes the same failure path as one the grammar rejects.
    phrase_ = phrase ? console_grammar().define_token(phrase, code, err) : nullptr;
    if (!phrase_) {
        if (error)
            sim_error("%s", error->c_str());
        else
            sim_error("Invalid parse definition for Sim_cmd, %s\n", name_.c_str());
        return;
    }
    listed_ = true;
    // Help list: sorted by name, a new entry before the first that is
    // greater or equal.
    Sim_cmd** p = &g_help_head;
    while (*p && std::strcmp((*p)->name(), name_.c_str()) < 0)
        p = &(*p)->next_help_;
    next_help_ = *p;
    *p = this;
    // set_handler replaces a handler only where one exists, so the list chosen here stays the
    // right one.
    if (handler_) {
        if (g_command_tail)
            g_command_tail->next_command_ = this;
        else
            g_command_head = this;
        g_command_tail = this;
    } else {
        if (g_topic_tail)
            g_topic_tail->next_topic_ = this;
        else
            g_topic_head = this;
        g_topic_tail = this;
    }
}

// Refills the text into lines that end by column 75, counted from a margin of 4, so a line takes
// up to 71 characters. Runs of blanks collapse, and a newline in the text becomes a paragraph
// break.
int Sim_cmd::add_help(const char* text)
{
    std::string out;
    size_t column = 4;
    int sep = 0;  // pending separator width: 0, 1 or 2 blanks
    const char* p = text ? text : "";
    // Room for the text and its line breaks at once, not grown word by word.
    out.reserve(std::strlen(p) + std::strlen(p) / 8 + 16);
    for (;;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!*p)
            break;
        if (*p == '\n' || *p == '\r') {
            // A carriage return writes nothing itself, so a CR LF pair gives one break.
            if (*p == '\n')
                out += "\n\n";
            ++p;
            column = 4;
            sep = 0;
            continue;
        }
        const char* w = p;
        while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r')
            ++p;
        size_t len = size_t(p - w);
        // At column 70 with one blank pending, a word of 4 reaches 75 and fits; a word of 5 would
        // reach 76 and starts a new line.
        if (size_t(sep) + len + column > 75) {
            out += '\n';
            column = 4;
            sep = 0;
        } else {
            out.append(size_t(sep), ' ');
        }
        out.append(w, len);
        column += len + size_t(sep);
        // The word has at least one character, since blanks and line breaks were skipped before
        // it. Sentence ends and colons get two blanks.
        sep = (w[len - 1] == '.' || w[len - 1] == ':') ? 2 : 1;
    }
    out += "\n\n";
    // Checked before appending, so a refused text leaves the earlier help unchanged. Reaching the
    // limit exactly is refused too.
    if (help_.size() + out.size() >= help_limit) {
        sim_print("PROGRAM ERROR:  Internal buffer for assembling help strings is too small.\n");
        return 0;
    }
    help_ += out;
    return 1;
}

void Sim_cmd::append_help(const char* text)
{
    // Null counts as empty text, but the newlines still go in, so has_help becomes true. The limit
    // of add_help is not applied here.
    help_ += text ? text : "";
    help_ += "\n\n";
}

void Sim_cmd::show_help() const
{
    // A command shows its own text and ends. A topic offers the following topics in registration
    // order, until one has no help or the answer is not y; end of input counts as no.
    for (const Sim_cmd* c = this; c; c = c->next_topic_) {
        if (c->help_.empty())
            return;
        sim_print_strings("\n", c->help_.c_str(), "\n");
        if (c->handler_ || !c->next_topic_)
            return;
        sim_print("\n  continue help?  (y/n):  ");
        int k = help_read_key();
        sim_print("\n");
        if (k != 'y' && k != 'Y')
            return;
    }
}

void Sim_cmd::list_name(std::string& line, const char* name)
{
    line += name;
    size_t len = std::strlen(name);
    // Rounds up to whole columns of 22: a name of 5 takes 22, one of 30 takes 44.
    size_t width = len < 22 ? 22 : (len + 21) / 22 * 22;
    if (len % 22 == 0 && len >= 22)
        width = len;  // already on a boundary
    line.append(width - len, ' ');
    // With the two leading blanks, three short names reach 68 and the fourth 90, so four go on a
    // line. A shorter last line is left for the caller to print.
    if (line.size() >= 80) {
        sim_print("%s\n", line.c_str());
        line = "  ";
    }
}

int no_op_cmd(Ast_node*)
{
    // Makes the dispatcher drop the rest of the line and report it as done.
    return CMD_NOTHING;
}

int help_cmd(Ast_node* tree)
{
    Ast_node* arg = tree ? tree->child(0) : nullptr;
    if (!arg || arg->empty) {
        sim_print("\nHelp available on the following topics:\n");
        std::string line = "  ";
        for (Sim_cmd* c = g_topic_head; c; c = c->next_topic())
            Sim_cmd::list_name(line, c->name());
        sim_print("%s\n\n", line.c_str());
        sim_print("Help available for the following commands:\n");
        line = "  ";
        // The help list gives alphabetical order but also holds topics, which the handler test
        // leaves out.
        for (Sim_cmd* c = g_help_head; c; c = c->next_help())
            if (c->handler() && c->has_help())
                Sim_cmd::list_name(line, c->name());
        sim_print("%s\n", line.c_str());
        return CMD_DONE;
    }
    // The argument: every character after "help" and its blanks.
    std::string text = ast_text(tree);
    // A trailing line break would defeat the exact comparison in find_command.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (Sim_cmd* c = Sim_cmd::find_command(text.c_str())) {
        c->show_help();
        return CMD_DONE;
    }
    std::string buf(1, '\0');
    buf += text;
    // No command has that name, so the text is tried as an actual command line: the first entry
    // whose phrase parses it shows its help. It is only parsed, and no handler runs.
    for (Sim_cmd* c = g_help_head; c; c = c->next_help()) {
        std::string err;
        Ast_node* t = console_grammar().parse(buf.c_str() + 1, c->phrase(), nullptr, &err);
        if (t) {
            free_ast(t);
            c->show_help();
            return CMD_DONE;
        }
        // A plain mismatch leaves err empty and the search goes on; a reported error ends it.
        if (!err.empty()) {
            sim_error("%s", err.c_str());
            return CMD_DONE;
        }
    }
    sim_print("No help available for \"%s\"\n", text.c_str());
    return CMD_DONE;
}

namespace {

std::atomic<bool> g_console_stop{false};
// Lines being dispatched now (a command file's lines and cmd() nest), with
// or without a simulator.
int g_dispatch_depth = 0;

}  // namespace

void request_console_stop()
{
    // Only raises the flag. It is cleared when an outermost line starts or ends, so a request made
    // between lines has no effect on the next one.
    g_console_stop.store(true);
}

namespace {

std::atomic<void (*)()> g_console_poll{nullptr};
std::atomic<std::thread::id> g_poll_thread{};

}  // namespace

void set_console_poll(void (*poll)())
{
    // Stored before the poll, whose release store pairs with the acquire load in
    // console_stop_requested: a thread that sees the new poll also sees whose it is.
    g_poll_thread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    g_console_poll.store(poll, std::memory_order_release);
}

bool console_stop_requested()
{
    // Other threads' checks cost a load: the poll is the setting thread's.
    if (void (*poll)() = g_console_poll.load(std::memory_order_acquire);
        poll && std::this_thread::get_id() == g_poll_thread.load(std::memory_order_relaxed))
        poll();
    // Read after the poll has run, so a stop raised by the events it lets in takes effect at this
    // same check.
    return g_console_stop.load() || (sched && sched->stop_request.load() != 0);
}

int dispatch_console_cmd(const char* line)
{
    const Sim_thread_scope on_sim_thread;
    // Only the outermost line drops an old request; a nested one must leave it for the lines
    // around it.
    if (g_dispatch_depth++ == 0)
        g_console_stop.store(false);
    Schedule* s = sched;
    if (s) {
        if (s->command_depth == 0)
            s->stop_request = 0;
        ++s->command_depth;
    }
    // The parsed text starts after a zero byte so that error excerpts know
    // where it begins.
    std::string buf(1, '\0');
    buf += line ? line : "";
    const char* text = buf.c_str() + 1;
    int result = CMD_DONE;
    for (;;) {
        Sim_cmd* match = nullptr;
        Ast_node* tree = nullptr;
        const char* end = text;
        bool broken = false;
        for (Sim_cmd* c = g_command_head; c; c = c->next_command()) {
            std::string err;
            tree = console_grammar().parse(text, c->phrase(), &end, &err);
            if (tree) {
                match = c;
                break;
            }
            // An empty err means this phrase does not fit and the next is tried. A message means
            // the text is wrong, and later phrases are not tried.
            if (!err.empty()) {
                sim_error("%s", err.c_str());
                broken = true;
                break;
            }
        }
        if (broken) {
            // An input error counts as done, so it does not end the console or a command file.
            result = CMD_DONE;
            break;
        }
        if (!match) {
            sim_print("Unrecognized command:  \"%s\"\n", text);
            result = CMD_DONE;
            break;
        }
        if (!match->handler()) {
            free_ast(tree);
            sim_error("No execution routine corresponds to cmd:  %s\n", match->name());
            result = CMD_DONE;
            break;
        }
        if (match->echo() && (log_mask() & LOG_COMMANDS)) {
            // The dialect's prompt comes before the simulator's; with neither, nothing is echoed.
            // The text shown is everything still to run, not just this command.
            const char* prompt = script_dialect().prompt ? script_dialect().prompt()
                                 : s                     ? s->prompt_text()
                                                         : nullptr;
            if (prompt)
                sim_print_mask(LOG_COMMANDS, "\\%s%s\n", prompt, text);
        }
        result = match->handler()(tree);
        // The tree and the buffer under it last only for the handler call, so a handler that keeps
        // either must copy it, as watch_cmd_body does.
        free_ast(tree);
        // The simulator's halt state overrides whatever the handler returned.
        if (s && s->halt == HALT_EXIT_ON_ERROR) {
            result = CMD_EXIT;
            break;
        }
        if (s && s->halt == HALT_STOPPED) {
            result = CMD_ABORT;
            break;
        }
        // These statuses concern more than this line, so the remaining text is dropped and the
        // caller gets them.
        if (result == CMD_EXIT || result == CMD_RETURN || result == CMD_ABORT)
            break;
        if (result == CMD_NOTHING) {
            result = CMD_DONE;
            break;
        }
        // A match that consumed nothing would only match again.
        if (end <= text) {
            result = CMD_DONE;
            break;
        }
        text = end;
    }
    // The depth test comes first, so a nested line leaves the flag set and the lines around it
    // stop too. At the top, a stop turns even an exit or abort status into done, and the console
    // goes on.
    const bool stopped = --g_dispatch_depth == 0 && g_console_stop.exchange(false);
    if (s) {
        --s->command_depth;
        // The simulator's request is likewise consumed by its outermost command.
        if (s->stop_request && s->command_depth == 0) {
            s->stop_request = 0;
            return CMD_DONE;
        }
    }
    return stopped ? CMD_DONE : result;
}
