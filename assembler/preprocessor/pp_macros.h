// Text macros and assembly-time loops. A body is never copied: it is a
// clone over the text of the buffer that defined it, and every expansion or
// iteration runs the line dispatcher over that clone again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "assembler/preprocessor/pp_buffer.h"
#include "assembler/preprocessor/pp_symbols.h"

class ucp_Preprocessor;

class ucp_Macro_abs : public ucp_Symbol {
public:
    ucp_Macro_abs(std::string_view name, int table, ucp_Buffer_abs& defining, size_t start, int line);
    std::unique_ptr<ucp_CloneBuffer> body;
};

class ucp_Macro : public ucp_Macro_abs {
public:
    ucp_Macro(std::string_view name, std::vector<std::string> params, ucp_Buffer_abs& defining, size_t start,
              int line)
        : ucp_Macro_abs(name, UCP_GLOBAL, defining, start, line), params(std::move(params))
    {
    }
    int kind() const override { return UCP_KIND_MACRO; }

    std::vector<std::string> params;
    // A macro in use (a reference being read, or an expansion running) is
    // not destroyed when it is redefined; see ucp_delete_symbol.
    int references = 0;
    int running = 0;
};

// Deletes a global symbol or macro. A macro still in use leaves the table
// at once and is destroyed when the preprocessor ends.
void ucp_delete_symbol(ucp_Symbol* s);
// Destroys the macros set aside by ucp_delete_symbol.
void ucp_release_retired_macros();

class ucp_AssmLoop : public ucp_Macro_abs {
public:
    ucp_AssmLoop(ucp_Buffer_abs& defining, size_t start, int line)
        : ucp_Macro_abs("", UCP_NO_TABLE, defining, start, line)
    {
    }
    int kind() const override { return UCP_KIND_LOOP; }
    virtual void expand(ucp_Preprocessor& pp, ucp_Buffer_abs& in) = 0;
};

class ucp_AL_repeat : public ucp_AssmLoop {
public:
    ucp_AL_repeat(ucp_Buffer_abs& defining, size_t start, int line, int32_t count)
        : ucp_AssmLoop(defining, start, line), count(count)
    {
    }
    void expand(ucp_Preprocessor& pp, ucp_Buffer_abs& in) override;
    int32_t count;
};

class ucp_AL_while : public ucp_AssmLoop {
public:
    ucp_AL_while(ucp_Buffer_abs& defining, size_t start, int line, std::unique_ptr<ucp_CloneBuffer> condition,
                 int directive_line)
        : ucp_AssmLoop(defining, start, line), condition(std::move(condition)), directive_line(directive_line)
    {
    }
    void expand(ucp_Preprocessor& pp, ucp_Buffer_abs& in) override;
    std::unique_ptr<ucp_CloneBuffer> condition;
    int directive_line;
};

class ucp_AL_for : public ucp_AssmLoop {
public:
    ucp_AL_for(ucp_Buffer_abs& defining, size_t start, int line, std::string variable,
               std::vector<std::pair<size_t, size_t>> items, int directive_line)
        : ucp_AssmLoop(defining, start, line), variable(std::move(variable)), items(std::move(items)),
          directive_line(directive_line)
    {
    }
    void expand(ucp_Preprocessor& pp, ucp_Buffer_abs& in) override;
    std::string variable;
    std::vector<std::pair<size_t, size_t>> items;  // offsets in the defining text
    int directive_line;
};

// Makes the local labels of one expansion unique.
class ucp_LabelScope {
public:
    ucp_LabelScope(std::string prefix, ucp_Buffer& out, ucp_Buffer_abs& input)
        : prefix(std::move(prefix)), out(out), input(input)
    {
    }
    ~ucp_LabelScope();

    // text is "name#:".
    void define_label(const char* text, size_t length);
    // text is "name#".
    void reference_label(const char* text, size_t length);

    std::string prefix;
    ucp_Buffer& out;
    ucp_Buffer_abs& input;  // held the reference
    std::vector<ucp_Mark*> pending;
    std::vector<ucp_Mark*> definitions;
};

class ucp_MacroExpander {
public:
    ucp_MacroExpander(ucp_Preprocessor& pp, ucp_Buffer& out);
    ~ucp_MacroExpander();

    // Writes a substituted line, with any macro expansions, to the output.
    void expand_references(ucp_Buffer_abs& in, ucp_Buffer& line);
    // The input's line at its cursor, when neither substitution nor the
    // reference pass would change it beyond replacing symbols: no
    // reference is open, no name on it is a macro, and it holds no string,
    // no C or "//" comment and, inside an expansion, no local label. Most
    // lines are such, and both token passes are spared.
    enum class Line_taken {
        no,           // nothing read or written
        copied,       // no name on it was a symbol: it is in the output
        substituted,  // read, and its substituted text is in substituted
    };
    Line_taken take_line(ucp_Buffer_abs& in, ucp_Buffer& substituted);
    // A substituted line copied whole to the output when no name on it is
    // a symbol or macro (it needs no rescan then either); false otherwise.
    bool copy_plain_text(const ucp_Buffer& text);
    void feed_token(ucp_Buffer_abs& in, const ucp_Token& t);
    void end_of_input(ucp_Buffer_abs& in);

    // The notes after a positioned message, innermost expansion first.
    void emit_backtrace(int mapped_severity) const;
    int depth() const { return static_cast<int>(scopes_.size()); }
    int state() const { return state_; }

private:
    // Writes a line found plain (its text up to text_end, then a line end)
    // and sets what the reference pass would have set after it: the mark of
    // its last label definition (label, label_end; none when null) and
    // whether one ends it (label_last 1; 0 no; -1 it holds only comments).
    void copy_plain(const char* from, const char* text_end, const char* label, const char* label_end,
                    int label_last);
    void copy(const ucp_Token& t);
    void copy_label_ref(const ucp_Token& t);
    void expand_macro(ucp_Buffer_abs& in);
    // The reference line ends: copy its end, then expand what it named.
    void end_line_and_expand(const ucp_Token& eol, ucp_Buffer_abs& in);
    void drop_reference();
    void free_args();

    ucp_Preprocessor& pp_;
    ucp_Buffer& out_;
    int state_ = 0;
    bool at_line_start_ = true;
    bool label_on_line_ = false;
    ucp_Mark* label_mark_;
    ucp_Mark* arg_mark_;
    ucp_Macro* macro_ = nullptr;
    std::vector<ucp_Mark*> args_;
    int ref_line_ = 0;
    int bracket_depth_ = 0;
    std::vector<std::unique_ptr<ucp_LabelScope>> scopes_;  // innermost last
    int counter_ = 0;
    int continuation_ = 0;
    bool after_line_end_ = false;
};
