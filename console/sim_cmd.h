// Console commands and help topics: each is a name, a phrase of the console
// grammar, a handler that receives the parse tree, and a help text. The
// dispatcher runs a line by trying every command's phrase in registration
// order.
#pragma once

#include <string>

#include "kernel/parse/token_parser.h"

// Handler statuses.
enum Cmd_status : int {
    CMD_EXIT = 0,  // the console ends
    CMD_DONE = 1,
    CMD_RETURN = 2,   // the current command file ends
    CMD_NOTHING = 6,  // nothing more on this line (counted as done)
    CMD_ABORT = 7,    // every command file ends
};

using Cmd_handler = int (*)(Ast_node* tree);

class Sim_cmd {
public:
    // Defines the phrase in the console grammar. On failure the reason is
    // put in *error (or reported when error is null) and the entry stays out
    // of every list.
    Sim_cmd(const char* name, Cmd_handler handler, const char* phrase, int code,
            std::string* error = nullptr);
    Sim_cmd(const Sim_cmd&) = delete;
    Sim_cmd& operator=(const Sim_cmd&) = delete;

    // Formats a help text and appends it; 0 when the result would reach the
    // help buffer's limit.
    int add_help(const char* text);
    // Appends the text unformatted, then two newlines.
    void append_help(const char* text);
    void show_help() const;

    // A unit outside the console installs its handler at start-up.
    void set_handler(Cmd_handler handler)
    {
        if (handler && handler_)
            handler_ = handler;
    }

    const char* name() const { return name_.c_str(); }
    Token_def* phrase() const { return phrase_; }
    Cmd_handler handler() const { return handler_; }
    bool has_help() const { return !help_.empty(); }
    const std::string& help() const { return help_; }
    bool echo() const { return echo_; }
    bool listed() const { return listed_; }

    Sim_cmd* next_help() const { return next_help_; }
    Sim_cmd* next_topic() const { return next_topic_; }
    Sim_cmd* next_command() const { return next_command_; }

    static Sim_cmd* help_list();
    static Sim_cmd* topic_list();
    static Sim_cmd* command_list();
    static Sim_cmd* find_command(const char* name);

    // Appends a name to a name-list line (22 columns a name), printing the
    // line when it has reached 80 columns.
    static void list_name(std::string& line, const char* name);

    static constexpr size_t help_limit = 10000;

private:
    std::string name_;
    Token_def* phrase_ = nullptr;
    std::string help_;
    Sim_cmd* next_help_ = nullptr;
    Sim_cmd* next_topic_ = nullptr;
    Sim_cmd* next_command_ = nullptr;
    Cmd_handler handler_ = nullptr;
    bool echo_ = true;
    bool listed_ = false;
};

// The console grammar (the command phrases and the script language).
Token_parser& console_grammar();

// Executes a line through the commands' phrases; returns the status.
int dispatch_console_cmd(const char* line);

// The console language's own stop. Its loops, blocks, function calls and
// command files end on it as they do on the simulator's stop request, so
// that a console without a simulator (a board session's, whose scheduler
// does not exist) can end a script that would run on: a user's Stop, or a
// harness's time budget. Any thread may ask (the flag is atomic). The line
// running at the top when it is asked ends; the next line at the top
// starts without it.
void request_console_stop();
// Either stop was asked for: the console's own or the simulator's.
bool console_stop_requested();
// A console that runs on a program's event thread lets that thread's events
// in while a script runs on (so that its Stop can be pressed): poll is
// called from the stop checks of the loops and blocks, only on the thread
// that set it. Null ends it.
void set_console_poll(void (*poll)());

int help_cmd(Ast_node* tree);
int no_op_cmd(Ast_node* tree);

// Help-topic pager: reads the answer to "continue help?"; replaceable so
// that tests and hosts need no terminal.
extern int (*help_read_key)();
