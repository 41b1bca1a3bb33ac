// The preprocessor object: one per source file. It owns the output text,
// the expression stack, the macro-reference expander, the include path and
// the include buffers that macro bodies still point into.
#pragma once

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "assembler/preprocessor/pp_buffer.h"
#include "assembler/preprocessor/pp_expr.h"

class ucp_MacroExpander;
class ucp_Macro;

// Nesting bounds: a macro that expands itself, or a file that includes
// itself, stops here instead of exhausting the stack.
constexpr int UCP_MAX_INCLUDE_DEPTH = 64;
constexpr int UCP_MAX_MACRO_DEPTH = 64;
// Each loop stops at 2000 runs, but nested loops multiply: all loops of a
// file together may generate this many lines (a run counts at least one),
// a hundred times what the largest microstore holds.
constexpr long UCP_MAX_LOOP_LINES = 200000;

class ucp_Preprocessor {
public:
    ucp_Preprocessor();
    ~ucp_Preprocessor();
    ucp_Preprocessor(const ucp_Preprocessor&) = delete;
    ucp_Preprocessor& operator=(const ucp_Preprocessor&) = delete;

    // ---- Entry and files
    int preprocess_file(const char* name);
    int load_unprocessed(const char* name);
    int write_output(bool to_file, const char* name);
    void take_output(char** text, size_t* length);
    int add_include_path(const char* directories);
    const std::vector<std::string>& include_path() const { return include_path_; }
    // Finds and loads a file; null when it cannot be opened.
    std::unique_ptr<ucp_Buffer> load_file(const std::string& name, const std::string* including_file);
    // Keeps an include buffer that clones still point into.
    void retain(std::unique_ptr<ucp_Buffer> buf);

    // ---- Dispatcher
    int process_buffer(ucp_Buffer_abs& in);
    bool accepts_line(int directive_class, ucp_Buffer_abs& in);
    // Symbol substitution of the rest of the input's current line.
    ucp_Buffer& expand_line(ucp_Buffer_abs& in, bool recognise_defined, bool drop_comments);
    // The rescans of a substituted line (first, a scratch of in) until
    // nothing more is substituted.
    ucp_Buffer& rescan_line(ucp_Buffer_abs& in, ucp_Buffer& first);

    // Writes the line ends read on the input's current line so far.
    void flush_newlines(ucp_Buffer_abs& in)
    {
        output.append_newlines(in.unwritten_lines());
        in.lines_written();
    }
    // Consumes the rest of the line, mirroring its line ends.
    void finish_line(ucp_Buffer_abs& in)
    {
        in.skip_line();
        flush_newlines(in);
    }
    // Consumes the rest of the line without writing anything.
    void drop_line(ucp_Buffer_abs& in)
    {
        in.skip_line();
        in.lines_written();
    }

    void do_include(ucp_Buffer_abs& in);
    void do_define(ucp_Buffer_abs& in);
    void do_define_eval(ucp_Buffer_abs& in);
    void do_undef(ucp_Buffer_abs& in);
    void do_error(ucp_Buffer_abs& in);
    void do_ifdef(ucp_Buffer_abs& in, bool want_defined);
    void do_if(ucp_Buffer_abs& in);
    void do_elif(ucp_Buffer_abs& in);
    void do_else(ucp_Buffer_abs& in);
    void do_endif(ucp_Buffer_abs& in);
    // plain_tried: the expander's take_line refused the line already.
    void do_ordinary_line(ucp_Buffer_abs& in, const ucp_Token& first, bool plain_tried = false);
    // A line read and substituted once (its text in substituted, a scratch
    // of in): rescanned and then read for macro references.
    void finish_substituted_line(ucp_Buffer_abs& in, ucp_Buffer& substituted);
    void push_if_context(ucp_Buffer_abs& in, int line, bool condition);
    // #if and #elif: substitutes and evaluates the rest of the line.
    bool evaluate_condition(ucp_Buffer_abs& in);

    // ---- Macros and loops
    void do_macro(ucp_Buffer_abs& in);
    void do_endm(ucp_Buffer_abs& in);
    void do_repeat(ucp_Buffer_abs& in);
    void do_while(ucp_Buffer_abs& in);
    void do_for(ucp_Buffer_abs& in);
    void do_endloop(ucp_Buffer_abs& in);
    int run_body(ucp_Buffer_abs& body);
    // Loop expansion in progress (nesting depth), and the lines its body
    // runs have generated so far.
    struct Loop_scope {
        explicit Loop_scope(ucp_Preprocessor& pp);
        ~Loop_scope() { --pp.loop_depth; }
        ucp_Preprocessor& pp;
    };
    // After a body run: false once the loops' lines exceed their bound
    // (reported once, at the loop's line of in).
    bool loop_lines_left(ucp_Buffer_abs& in);

    // ---- Structured blocks
    void do_sa_if(ucp_Buffer_abs& in);
    void do_sa_elif(ucp_Buffer_abs& in);
    void do_sa_else(ucp_Buffer_abs& in);
    void do_sa_endif(ucp_Buffer_abs& in);
    void do_sa_while(ucp_Buffer_abs& in);
    void do_sa_endw(ucp_Buffer_abs& in);
    void do_sa_repeat(ucp_Buffer_abs& in);
    void do_sa_until(ucp_Buffer_abs& in);
    void do_sa_break(ucp_Buffer_abs& in);
    void do_sa_continue(ucp_Buffer_abs& in);

    ucp_Buffer output;
    ucp_ExprStack expr;
    std::unique_ptr<ucp_MacroExpander> expander;
    int block_counter = 0;
    int include_depth = 0;
    int loop_depth = 0;
    long loop_lines = 0;
    size_t loop_lines_counted_to = 0;  // output offset up to which lines are counted
    bool loop_bound_reported = false;

private:
    std::vector<std::string> include_path_;
    std::vector<std::unique_ptr<ucp_Buffer>> retained_;
    std::new_handler saved_handler_ = nullptr;
};

// Runs the preprocessor over one source file. args holds the options
// (-D, -I, -P, -E, -N, -o), each its own element, never the source name. On
// success in the default and -N modes text receives a malloc'ed,
// NUL-terminated copy of the preprocessed text and length its size with the
// NUL; in the -P and -E modes text is null and length 0.
bool mcasm_preprocess(const char* source, int argc, const char* const* args, char** text, size_t* length);

// Where a source or include file is found: the name as given, then beside
// the including file, then in each include folder; each first as written
// and then with ".uc" appended. Null when nothing opens.
FILE* ucp_open_source(const std::string& name, const std::string* including_file,
                      const std::vector<std::string>& include_path, long* size, std::string* found);
