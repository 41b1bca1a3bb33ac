// The command table: every console command and help topic with its phrase,
// handler and help, registered in dispatch order.
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/console_cmds.h"
#include "console/load_cmds.h"
#include "console/pcit_data.h"
#include "console/script/macro.h"
#include "console/script/script_phrases.h"
#include "kernel/kernel_hooks.h"
#include "kernel/log_file.h"
#include "kernel/messages.h"

namespace {

std::string g_program_path;

// Commands whose handlers live in units outside the console run this until
// the unit installs its own (set_console_handler).
int unit_missing_cmd(Ast_node* tree)
{
    // Stays empty when the tree is null or no command's phrase matches its token; the message is
    // printed all the same.
    const char* name = "";
    // One handler serves many commands and is not told which one ran, so the name is recovered by
    // comparing each command's phrase with the token the parse tree carries. The loop does not
    // stop at a match: if two phrases were equal, the later one would give the name.
    for (Sim_cmd* c = Sim_cmd::command_list(); c; c = c->next_command())
        if (tree && c->phrase() == tree->token)
            name = c->name();
    sim_error("The \"%s\" command is not available in this build yet.\n", name);
    return CMD_DONE;
}

}  // namespace

// Unpacks the optional part of the log phrase into a file name and a list of option words and
// hands both to log_files_command. For "log run.txt commands" the name is run.txt and the only
// option word is commands, with a count of 1.
int log_cmd(Ast_node* tree)
{
    Ast_node* ext = tree ? tree->child(0) : nullptr;
    // The optional part can be a missing child or a node flagged empty. Both mean the bare
    // command, which lists the open logs.
    if (!ext || ext->empty)
        return log_files_command(nullptr, nullptr, 0);
    std::string name = ast_text(ext->child(0));
    std::vector<std::string> words;
    // Child 0 was the name, so the options start at 1. Empty nodes stand for options that were not
    // typed and must not be passed on as blank words.
    for (int i = 1; i < ext->child_count; ++i)
        if (!ext->child(i)->empty)
            words.push_back(ast_text(ext->child(i)));
    // The pointers are collected in a second loop because push_back on words may move its strings,
    // and a pointer taken earlier would then dangle.
    std::vector<const char*> ptrs;
    for (auto& w : words)
        ptrs.push_back(w.c_str());
    // name, words and ptrs last only until this function returns, so log_files_command has to copy
    // whatever it keeps. With no options the count is 0 and the pointer may be null.
    return log_files_command(name.c_str(), ptrs.data(), int(ptrs.size()));
}

// Passes on what the phrase captured without telling the /all switch from a file name; that is
// left to close_log_command. A missing tree or argument becomes empty text instead of a null
// dereference.
int close_cmd(Ast_node* tree)
{
    Ast_node* arg = tree ? tree->child(0) : nullptr;
    return close_log_command(arg ? ast_text(arg) : "");
}

namespace {

// One row of the table below. register_support_tokens() turns each row into a Sim_cmd, while
// console_help_text() reads the rows directly. The rows are const: a handler installed later
// changes the Sim_cmd, and the row keeps the one it started with.
struct Entry {
    // Key for set_console_handler() and console_help_text(), compared exactly. What the user may
    // type is decided by the phrase instead: the row named "examine" also accepts shorter forms.
    const char* name;
    const char* phrase;
    // Handed to Sim_cmd unchanged; 0 except for the function declaration, c_statement, return and
    // exit.
    int code;
    // A command still waiting for its unit needs unit_missing_cmd here, not null:
    // set_console_handler() skips commands without a handler, so a null would leave no way to
    // install one.
    Cmd_handler handler;  // null: a help topic
    // Null is allowed for commands and topics alike; console_help_text() then finds nothing for
    // the name.
    const char* help;     // null: none
};

// Phrases are the console's fixed grammar; help texts start with the usage
// line, then a short description.
const Entry entries[] = {
    {"", R"d(=no_cmd( /\n|\0/ ))d", 0, no_op_cmd, nullptr},
    {"go",
     R"d(=go( /(go){i}/! /\s*\/((fbus){i,#3}|(pci){i,#1}|(fbox){i,#3})/? /\s*\/(silent){i,#1}/? (ws /(\w|\.)+/ =/\//! =/[0-3]/)? ((ws inum =eol!) | =eol!) ))d",
     0, go_cmd,
     "go |/clk_domain| |/silent| |fbox_name/thread_num| |count|\n"
     "Runs count cycles (default 1) of the clock domain (/fbox, /fbus or /pci; default: see "
     "go_clk_domain); a count of -1 runs until something stops the simulation. With "
     "fbox_name/thread_num, runs until that thread has executed count microinstructions. "
     "/silent suppresses the per-cycle debug displays."},
    {"go_clk_domain",
     R"d(=go_clk_domain( /(go_clk_domain){i,#3}/! /\s*((fbus){i,#3}|(pci){i,#1}|(fbox){i,#3})/? =eol! ))d", 0,
     go_clk_domain_cmd,
     "go_clk_domain |clock_domain_name|\nSets (fbox, fbus or pci) or shows the clock domain that "
     "\"go\" uses when none is given; the prompt counts cycles of that domain."},
    {"examine", R"d(=exam_var( /(examine){i,#2}/! exam_qual? (eol | (ws state_name? =eol!)) ))d", 0,
     unit_missing_cmd,
     "ex|amine| |qualifier_list| state_spec|[index_range]||<bit_range>|\nShows the value of every "
     "state whose name matches state_spec (* is a wildcard)."},
    {"deposit", R"d(=dep_var( /(deposit){i,#3}/! dep_qual? ws state_name =/=/! expr =eol! ))d", 0,
     unit_missing_cmd,
     "dep|osit|  |deposit_qualifiers| state_spec|[index_range]||<bit_range>| = deposit_expr\n"
     "Writes the value of the expression into the state."},
    {"goto",
     R"d(=goto( /(goto){i}/! /\s*\/(silent){i,#1}/? ws (((=/\d+#/ | =label_tok)+ =(/\s*(,)\s*/! inum)? ) | inum) =eol! ))d",
     0, goto_cmd,
     "goto goto_spec\ngoto N runs up to core cycle N. goto addr# or goto label# runs until a "
     "microengine selected by art.fbox_mask reaches that microword in a context selected by "
     "art.ctx_mask; \", max\" limits the run to max cycles."},
    {"debug", R"d(=debug( /(debug){i, #3}/! /\s*\/(status){i,#1}/? =eol!) ))d", 0, debug_cmd,
     "deb|ug||/status|\nShows the debug displays of the units whose art.debug is set; /status "
     "lists which displays are enabled."},
    {"fbox", R"d(=fbox_cmd( /(fbox){i,#1}/! =eol! ))d", 0, unit_missing_cmd,
     "f|box|\nShows the status of every microengine and the simulation time."},
    {"save", R"d(=save( /(save){i}/! ws file_name =eol! ))d", 0, unit_missing_cmd,
     "save file_name\nSaves the whole simulation state into the file."},
    {"restore", R"d(=rest( /(restore){i,#4}/! ws file_name =eol! ))d", 0, unit_missing_cmd,
     "rest|ore| file_name\nRestores a simulation state saved with \"save\"."},
    {"ubreak",
     R"d(=ubreak( /(ubreak){i}/! (ws state_name)? (ws ((uaddr_tok | label_tok) =/=/! =(xnum | inum)))* =eol! ))d",
     0, ubreak_cmd,
     "ubreak ustore_state_name |uaddr_or_label = thread_mask|\nSets microword breakpoints "
     "(addr# or label# = mask of threads 0 to 3; a mask of 0 removes one) in the matching "
     "control stores, then lists every breakpoint."},
    {"sim", R"d(=sim( /(sim){i}/! ws inum =eol! ))d", 0, sim_time_cmd, nullptr},
    {"@", R"d(=ind_file( /@/! file_name =eol! ))d", 0, ind_file_cmd,
     "@cmd_file_name\nExecutes the commands of the file (default extension .ind, found through "
     "the search path; see \"path\")."},
    {"load_uof_file", R"d(=load_uof_file( /(load_uof_file){i}/! ws file_name ((ws /\w+/?) | =eol!) ))d", 0,
     unit_missing_cmd,
     "load_uof_file uof_file_name |chip_name|\nLoads a UOF object image into the microstores."},
    {"load_list_file",
     R"d(=load_list_file( /(load_list_file){i}/! ws state_name ws file_name ws inum =eol! ))d", 0,
     load_list_file_cmd,
     "load_list_file ustore_state_name ucode_file_name starting_load_addr\nLoads the microwords of "
     "a listing file into an array or memory, from the given index on."},
    {"load_uc",
     R"d(=load_uc( /(load_uc){i}/! (=/\//! =/(preserve){i,#1}/)? ws state_name ws file_name page_name* =eol! ))d",
     0, load_uc_cmd,
     "load_uc |/preserve| ustore_state_name ucode_file_name |page_name_list|\nLoads a listing into "
     "a control store; /preserve keeps its breakpoints."},
    {"load_bin_file", R"d(=load_bin_file( /(load_bin_file){i}/! ws state_name ws file_name =eol! ))d", 0,
     load_bin_file_cmd,
     "load_bin_file array_name|[index_expression]| binary_file_name\nLoads a binary file into an "
     "array or memory."},
    {"load_test_config", R"d(=load_test_config( /(load_test_config){i}/! ws file_name =eol! ))d", 0,
     unit_missing_cmd, nullptr},
    {"load_meta", R"d(=load_meta( /(load_meta){i}/! ws state_name ws file_name =eol! ))d", 0,
     unit_missing_cmd, nullptr},
    {"load_amba_meta_data",
     R"d(=load_amba_meta_data( /(load_amba_meta_data){i}/! ws state_name ws file_name =eol! ))d", 0,
     unit_missing_cmd, nullptr},
    {"load_pcit_data", R"d(=load_pcit_data( /(load_pcit_data){i}/! ws file_name =eol! ))d", 0,
     load_pcit_data_cmd, nullptr},
    // The switches may follow blanks, as the usage line shows them.
    {"chip",
     R"d(inst_chip( =/(chip){i}/! (ws? fbus_prefix_state)? (ws? rdybus_prefix_state)? ((ws /\w+/?) | =eol!) ))d",
     0, unit_missing_cmd,
     "chip |/fbus=chip_name| |/rdybus=chip_name| |chip_name|\nCreates a chip before \"init\"; "
     "its states are named chip_name.unit.state (no prefix for the unnamed chip). /fbus= and "
     "/rdybus= name the chip whose ZE Rav and ready bus it shares."},
    {"init",
     R"d(init_chip( =/(init){i}/! /\/(v_model_pollute){i,#1}/? /\/(ones){i,#3}/? /(\w|\.)+/* =eol! ))d", 0,
     unit_missing_cmd,
     "init\n Initializes the model for simulation by allocating and initializing  all pre-defined "
     "simulator state.  Note that all chip instantiations and  SDRAM and SRAM instantiations must "
     "occur prior to performing this operation.\n"},
    {"mem_init",
     R"d(=mem_init( =/mem_init/! /\s*\/\s*(tag){i,#1}/? ws /\w+\./? (/sram/ | /sdram/ | /flash/ | /mac/) =/[0-9]+/ =(/k{i}B?/ | /m{i}B?/)? =eol ))d",
     0, unit_missing_cmd,
     "mem_init |/tag| mem_spec num_bytes\nCreates a chip memory (|chip.|sram, sdram, flash or "
     "mac) of num_bytes (k or m multiply by 1024 or 1048576) before \"init\"."},
    {"sram_config", R"d(=sram_config  ( =/sram_config/!   /\s*/? sram_config_params+  (ws /\w+/)? =eol ))d",
     0, unit_missing_cmd, nullptr},
    {"sdram_config", R"d(=sdram_config ( =/sdram_config/!  /\s*/? sdram_config_params+ (ws /\w+/)? =eol ))d",
     0, unit_missing_cmd, nullptr},
    {"config", R"d(=config( =/config{i}/! =eol ))d", 0, config_cmd,
     "config\nShows the simulated configuration."},
    {"bank_analysis", R"d(=bank_analysis( =/bank_analysis{i}/! =eol ))d", 0, unit_missing_cmd,
     "bank_analysis\nShows the SDRAM bank analysis."},
    {"log", R"d(=log_cmd( /(log){i}/! log_ext? ))d", 0, log_cmd,
     "log file_name |commands| |responses| |sdram|\nCopies commands and/or responses (both by "
     "default) into the file until it is closed; without a name, lists the open logs."},
    {"trace",
     R"d(=trace_cmd( /(trace){i}/! trace_type_switch? /\s*\/(dots_to_underscores){i,#1}/? trace_ext? ))d", 0,
     unit_missing_cmd,
     "trace |/verilog||/vcd||/dots_to_underscores/| file_name name_list\nWrites the named "
     "signals into a trace file as they change."},
    {"mcasm", R"d(=mcasm_cmd( /(mcasm){i}/! =/\S+/* =eol! ))d", 0, mcasm_cmd,
     "mcasm\nRuns the microcode assembler with the given arguments; the search path is passed "
     "on as include folders."},
    {"code_gen",
     R"d(=code_gen_cmd( /(code_gen){i}/! (/\/(seed){i,#1}/! =/=/! =inum)?  ws (xnum | inum) ws file_name (ws file_name)? (ws inum)? (ws inum)? ))d",
     0, code_gen_cmd, nullptr},
    {"close", R"d(=close_log_cmd( /(close){i}/! ((/\s*/! /\/(all){i,#1}/ =eol!) | (ws file_name) ) ))d", 0,
     close_cmd, "close log_or_trace_file_name\nCloses a log or trace file; /all closes every one."},
    {"time", R"d(=time_cmd( /(time){i}/! =eol! ))d", 0, time_cmd, "time\nShows the wall-clock time."},
    {"path", R"d(=path_cmd( /(path){i}/! (=eol! | (=/;/ =eol!) | (/\s/! path_spec (/;/! path_spec)*) ) ))d",
     0, path_cmd,
     "path |;||path_spec||;path_spec||...|\nSets or shows the folders searched for files named "
     "without a folder. \"path ;\" leaves only the current folder; %path% stands for the current "
     "list."},
    {"set_clk_freq", R"d(=set_clk_freq_cmd( /(set_clk_freq){i,#7}/! =enum =enum =enum =eol! ))d", 0,
     set_clk_freq_cmd,
     "set_clk_freq core_clk_freq_in_MHz fbus_clk_freq_in_MHz pci_clk_freq_in_MHz\nSets the three "
     "clock frequencies before the first cycle; fbus and pci must be slower than the core."},
    {"connect", R"d(=connect_cmd( /(connect){i}/! ws state_name ws state_name =eol! ))d", 0, connect_cmd,
     "connect fbi_input_pin fbi_output_pin\nCopies the output pin into the input pin on every "
     "fbus cycle."},
    {"sim_reset", R"d(=sim_reset_cmd( /(sim_reset){i}/! (=/\//! =/(preserve){i,#1}/)? =eol! ))d", 0,
     sim_reset_cmd, "sim_reset\nResets the simulation to time 0; /preserve keeps script objects and macros."},
    {"sd_issue",
     R"d(sd_issue( =/(sd_issue){i}/! ws /(f){i}[0-5]/ ws /\w+/ ws number ws number ws number (ws number)? ))d",
     0, unit_missing_cmd, nullptr},
    {"sr_issue",
     R"d(sr_issue( =/(sr_issue){i}/! ws /(f){i}[0-5]/ ws /\w+/ ws number ws number ws number (ws number)? ))d",
     0, unit_missing_cmd, nullptr},
    {"", R"d(decl_function( =typedef =/\w+/ function_arg_list code_block  ))d", 123, decl_function_cmd,
     nullptr},
    {"c_statement",
     R"d(c_statement( if | while | for | code_block | break | continue | declare | return | expr_statement ))d",
     114, c_statement_cmd, nullptr},
    {"watch",
     R"d(watch( =/watch/! =/\(/! =state_name (/\/(priority){i,#1}\s*=/! =inum)? =/,/! expr =/)/! c_statement ))d",
     0, watch_cmd,
     "watch( watch_name|/priority=integer|, state_name1, state_name2, ..., state_namen ) "
     "C_statement\nRuns the statement whenever one of the states changes."},
    {"#ifndef", R"d(=ifndef_cmd(=/#ifndef/! /\s+/! /\w+/ =eol!))d", 0, no_op_cmd,
     "#ifndef macro_name\nThe following lines run only when the macro is not defined."},
    {"#ifdef", R"d(=ifdef_cmd(=/#ifdef/! /\s+/! /\w+/ =eol!))d", 0, no_op_cmd,
     "#ifdef macro_name\nThe following lines run only when the macro is defined."},
    {"#elifdef", R"d(=elifdef_cmd(=/#elifdef/! /\s+/! /\w+/ =eol!))d", 0, no_op_cmd,
     "#elifdef macro_name\nAn alternative branch of #ifdef or #ifndef."},
    {"#else", R"d(=else_cmd(=/#else/! =eol!))d", 0, no_op_cmd, "#else\nThe branch taken when no other was."},
    {"#endif", R"d(=endif_cmd(=/#endif/! =eol!))d", 0, no_op_cmd, "#endif\nEnds a conditional."},
    {"#define", R"d(=mac_define( =/#define/! /\s+/! pre_proc_macro (/\s+/! | =eol!) macro_token_list ))d", 0,
     define_cmd,
     "#define macro_name|( comma_separated_macro_arguments )| macro_text\nDefines a macro that "
     "is expanded in every later line; in the text, # quotes an argument, ### unquotes it and "
     "## joins two tokens."},
    {"#undef", R"d(=mac_undefine( =/#undef/! /\s+/! /\w+/ =eol! ))d", 0, undef_cmd,
     "#undef macro_name\nRemoves a macro."},
    {"statistics", R"d(=stat_cmd( =/(statistics){i,#4}/! =eol! ))d", 0, statistics_cmd,
     "stat|istics|\nShows the statistics collected so far."},
    {"sdram_min_timing", R"d(=sdram_min_timing_cmd( =/(sdram_min_timing){i,#5}/! =eol! ))d", 0,
     unit_missing_cmd, nullptr},
    {"help", R"d(=help_cmd( =/(help){i}/! (ws /./+)? ))d", 0, help_cmd, nullptr},
    {"post_test_cmp", R"d(=post_test_cmp( =/(post_test_cmp){i}/! =eol! ))d", 0, unit_missing_cmd, nullptr},
    {"return", R"d(=ind_return( /(return){i}/ =eol! ))d", 1001, return_cmd,
     "return\nEnds the command file that is running."},
    {"version", R"d(=version( /(version){i}/ =eol! ))d", 0, version_cmd,
     "version\nShows the simulator's version."},
    {"dev_test", R"d(=dev_test( /(dev_test){i}/ =eol! ))d", 0, dev_test_cmd,
     "dev_test\nReserved for developer testing; does nothing."},
    {"exit", R"d(=exit( /(exit){i}/ =eol! ))d", 1000, exit_cmd, "exit\nEnds the simulator."},
    {"CTRL-C", R"d(=cntl_c( /(ctrl-c){i, #2}/ =eol! ))d", 0, nullptr,
     "If a simulation is currently running, the CTRL-C keyboard sequence shows the status of the "
     "microengines and the simulation goes on. Two CTRL-C within one second stop the simulation "
     "and every command file."},
    {"Overview", R"d(=overview( /(overview){i, #2}/ =eol! ))d", 0, nullptr,
     "The TL-5400 transactor is designed to model one or more QNV7700 chips cycle by cycle, with "
     "their microengines, memory controllers, FBI unit, PCI unit and core processor, driven by "
     "three clocks: core (fbox), fbus and pci."},
    {"Command Interface", R"d(=o1( /(command interface){i, #2}/ =eol! ))d", 0, nullptr,
     "The command interface performs the following functions: it reads commands from the "
     "console or from command files (@file), applies #define macros and the #ifdef family, and "
     "runs each command; several statements may share a line, and a statement with open braces "
     "or a trailing backslash continues on the next line."},
    {"C-Interpretor", R"d(=ci( /(C-interpretor){i, #2}/ =eol! ))d", 0, nullptr,
     "The C interpretor implements a subset of the ANSI C language on int values: if, while, "
     "for, blocks, declarations and expressions, in which simulator states are used by name."},
    {"Model Initialization", R"d(=mi( /(model initialization){i, #2}/ =eol! ))d", 0, nullptr, nullptr},
    {"Built-In C Functions", R"d(=predefined_c_funcs( /(Built-In C Functions){i, #3}/ =eol! ))d", 0, nullptr,
     "Several C functions are predefined which may prove useful in scripts; examine /function "
     "lists them."},
    {"Simulation Switches", R"d(=sim_switches( /(Simulation Switches){i, #4}/ =eol! ))d", 0, nullptr,
     "Several pre-defined simulation states exist that act as switches of the simulator, such "
     "as sim.error_handle_mode, sim.silent and sim.default_go_clk_domain; examine sim.* lists "
     "them."},
};

// The commands that were accepted, in table order. set_console_handler() searches this list, and
// register_support_tokens() takes a non-empty list as the sign that it has already run.
std::vector<Sim_cmd*>& registered()
{
    // Created on first use, so the order of static initialisation does not matter, and never
    // deleted, so the list stays usable while static objects are destroyed at exit.
    static std::vector<Sim_cmd*>* all = new std::vector<Sim_cmd*>;
    return *all;
}

}  // namespace

// Returns the help of the row with exactly this name, or null if there is no such row or it has no
// help. Case and abbreviations are not resolved: "go" is found, "GO" is not, nor is "ex" for
// "examine". command must not be null. The result is a string literal, so the caller must not free
// it. Only the constant table is read, so this works before registration too.
const char* console_help_text(const char* command)
{
    // Commands are searched before topics, so a topic that shared a command's name could not hide
    // the command's help.
    for (const Entry& e : entries)
        if (e.handler && e.help && !std::strcmp(e.name, command))
            return e.help;
    // Second pass, over the topics. "CTRL-C" is found here because its null handler kept it out of
    // the first; "Model Initialization" has no text and falls through to the null below.
    for (const Entry& e : entries)
        if (!e.handler && e.help && !std::strcmp(e.name, command))
            return e.help;
    return nullptr;
}

void set_console_program_path(const char* path)
{
    g_program_path = path ? path : "";
}
// Never null. The pointer belongs to g_program_path, so copy the text if it has to outlast the
// next set_console_program_path().
const char* console_program_path()
{
    return g_program_path.c_str();
}

// Puts a unit's own handler in place of the one a command was registered with. Returns 1 if the
// command was found, else 0. It has to run after register_support_tokens(): before that the list
// is empty, the call returns 0 and nothing is remembered for later. The name must match the
// table's exactly, so "examine" works and "ex" does not.
int set_console_handler(const char* name, Cmd_handler handler)
{
    // Topics have no handler and are skipped, so "CTRL-C" gives 0. Only the first match in table
    // order is changed.
    for (Sim_cmd* c : registered())
        if (c->handler() && !std::strcmp(c->name(), name)) {
            c->set_handler(handler);
            return 1;
        }
    return 0;
}

// Builds the live command list from the table: the grammar first, then one Sim_cmd per row, then
// the kernel hook. Returns 1 on success or when the commands are already there, and 0 when the
// grammar cannot be defined. After a 0 the list is still empty, so a later call starts again from
// the grammar.
int register_support_tokens()
{
    // Running twice would create a second Sim_cmd for every row, and set_console_handler() would
    // reach only the first copy.
    if (!registered().empty())
        return 1;  // once per process
    // The phrases use rules they do not define themselves, such as ws, eol and expr, so the script
    // grammar must exist before the first Sim_cmd is built from a phrase.
    if (!define_script_grammar()) {
        sim_error("error occurred in register_support_tokens routine.\n");
        return 0;
    }
    // Rows are registered from top to bottom, so moving one can change which command takes an
    // input that two phrases both match.
    for (const Entry& e : entries) {
        std::string err;
        Sim_cmd* c = new Sim_cmd(e.name, e.handler, e.phrase, e.code, &err);  // lives until exit
        // A command that did not get onto the list is left out without stopping the rest. It gets
        // no help here, and set_console_handler() cannot find it.
        if (!c->listed())
            continue;
        if (e.help)
            c->add_help(e.help);
        registered().push_back(c);
    }
    // Set last, so the kernel can run command lines through this hook only once the commands
    // exist. After a grammar failure the hook is left as it was.
    kernel_hooks.execute_line = execute_cmd_line;
    return 1;
}
