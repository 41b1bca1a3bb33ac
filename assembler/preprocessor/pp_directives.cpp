#include "assembler/preprocessor/pp_directives.h"

#include <cstring>

#include "assembler/preprocessor/pp_blocks.h"
#include "assembler/preprocessor/pp_macros.h"
#include "assembler/preprocessor/pp_preprocessor.h"
#include "assembler/preprocessor/pp_report.h"
#include "platform/paths.h"

// ---- Contexts ---------------------------------------------------------------

void ucp_Ctx_if::report_missing_end(ucp_Buffer_abs& in)
{
    report(in, UCP_FATAL_FILE, "Missing #endif, started at line: %d\n", line);
}

void ucp_Ctx_macro::report_missing_end(ucp_Buffer_abs& in)
{
    report(in, UCP_FATAL_FILE, "Missing #endm, started at line: %d\n", line);
}

void ucp_Ctx_loop::report_missing_end(ucp_Buffer_abs& in)
{
    report(in, UCP_FATAL_FILE, "Missing #endloop, started at line: %d\n", line);
}

ucp_Ctx_loop::~ucp_Ctx_loop()
{
    delete loop;
}

// ---- Directive table --------------------------------------------------------

namespace {

using Handler = void (ucp_Preprocessor::*)(ucp_Buffer_abs&);

struct Directive {
    const char* name;
    int directive_class;
    Handler handler;
};

void ifdef_handler(ucp_Preprocessor& pp, ucp_Buffer_abs& in)
{
    pp.do_ifdef(in, true);
}
void ifndef_handler(ucp_Preprocessor& pp, ucp_Buffer_abs& in)
{
    pp.do_ifdef(in, false);
}

const Directive hash_directives[] = {
    {"include", UCP_CLASS_ORDINARY, &ucp_Preprocessor::do_include},
    {"define", UCP_CLASS_ORDINARY, &ucp_Preprocessor::do_define},
    {"define_eval", UCP_CLASS_ORDINARY, &ucp_Preprocessor::do_define_eval},
    {"undef", UCP_CLASS_ORDINARY, &ucp_Preprocessor::do_undef},
    {"error", UCP_CLASS_ORDINARY, &ucp_Preprocessor::do_error},
    {"ifdef", UCP_CLASS_CONDITIONAL, nullptr},
    {"ifndef", UCP_CLASS_CONDITIONAL, nullptr},
    {"if", UCP_CLASS_CONDITIONAL, &ucp_Preprocessor::do_if},
    {"elif", UCP_CLASS_CONDITIONAL, &ucp_Preprocessor::do_elif},
    {"else", UCP_CLASS_CONDITIONAL, &ucp_Preprocessor::do_else},
    {"endif", UCP_CLASS_CONDITIONAL, &ucp_Preprocessor::do_endif},
    {"macro", UCP_CLASS_MACRO, &ucp_Preprocessor::do_macro},
    {"endm", UCP_CLASS_MACRO, &ucp_Preprocessor::do_endm},
    {"repeat", UCP_CLASS_LOOP, &ucp_Preprocessor::do_repeat},
    {"while", UCP_CLASS_LOOP, &ucp_Preprocessor::do_while},
    {"for", UCP_CLASS_LOOP, &ucp_Preprocessor::do_for},
    {"endloop", UCP_CLASS_LOOP, &ucp_Preprocessor::do_endloop},
};

const Directive dot_directives[] = {
    {"if", UCP_CLASS_ORDINARY, &ucp_Preprocessor::do_sa_if},
    {"elif", UCP_CLASS_ORDINARY, &ucp_Preprocessor::do_sa_elif},
    {"else", UCP_CLASS_ORDINARY, &ucp_Preprocessor::do_sa_else},
    {"endif", UCP_CLASS_ORDINARY, &ucp_Preprocessor::do_sa_endif},
    {"while", UCP_CLASS_ORDINARY, &ucp_Preprocessor::do_sa_while},
    {"endw", UCP_CLASS_ORDINARY, &ucp_Preprocessor::do_sa_endw},
    {"repeat", UCP_CLASS_ORDINARY, &ucp_Preprocessor::do_sa_repeat},
    {"until", UCP_CLASS_ORDINARY, &ucp_Preprocessor::do_sa_until},
    {"break", UCP_CLASS_ORDINARY, &ucp_Preprocessor::do_sa_break},
    {"continue", UCP_CLASS_ORDINARY, &ucp_Preprocessor::do_sa_continue},
};

template <size_t N>
const Directive* find_directive(const Directive (&table)[N], const ucp_Token& name)
{
    for (const Directive& d : table)
        if (token_equals(name, d.name))
            return &d;
    return nullptr;
}

// Messages of the directives name the directive's line.
int here(ucp_Buffer_abs& in)
{
    return in.saved_line();
}

std::string text_of(const ucp_Token& t)
{
    return token_text(t);
}

// A line that starts with '#' or '.' may be a directive, and an empty one
// only mirrors its line end.
bool may_be_plain(const ucp_Buffer_abs& in)
{
    const char* p = in.cursor_ptr();
    const char* limit = in.data_end();
    while (p < limit && ucp_is_blank(*p))
        ++p;
    return p < limit && *p != '#' && *p != '.' && *p != '\n';
}

bool ends_line(const ucp_Token& t)
{
    return t.kind == TK_EOL || t.kind == TK_EOF;
}

}  // namespace

// ---- Dispatcher -------------------------------------------------------------

int ucp_Preprocessor::process_buffer(ucp_Buffer_abs& in)
{
    output.append_line_marker(in.line(), in.file_name());
    while (in.severity <= 2) {
        in.mark_line_start();
        bool plain_tried = false;
        // Most lines are neither directives nor empty, and nothing on them
        // changes: those go out whole before their first token is read.
        if (in.skip_state == UCP_ACTIVE && may_be_plain(in)) {
            const ucp_MacroExpander::Line_taken taken = expander->take_line(in, in.scratch(0));
            if (taken != ucp_MacroExpander::Line_taken::no) {
                in.first_token_start = in.saved_cursor();
                if (taken == ucp_MacroExpander::Line_taken::substituted)
                    finish_substituted_line(in, in.scratch(0));
                continue;
            }
            plain_tried = true;
        }
        const char* message = nullptr;
        ucp_Token t = in.next_token(&message);
        in.first_token_start = static_cast<size_t>(t.start - in.base());
        switch (t.kind) {
        case TK_EOL:
            if (in.skip_state != UCP_LOOP_BODY)
                flush_newlines(in);
            else
                in.lines_written();
            continue;
        case TK_ERROR:
            if (in.skip_state == UCP_ACTIVE)
                report(in, UCP_ERROR, "%s", message ? message : "");
            flush_newlines(in);
            continue;
        case TK_EOF:
            while (ucp_Ctx* c = in.contexts) {
                in.contexts = c->next;
                c->report_missing_end(in);
                delete c;
            }
            while (ucp_SA* b = in.blocks) {
                in.blocks = b->outer;
                b->report_missing_end(in);
                delete b;
            }
            expander->end_of_input(in);
            return in.severity;
        default: break;
        }
        if (t.kind == TK_OTHER && t.length() == 1 && (t.text[0] == '#' || t.text[0] == '.')) {
            size_t after_mark = in.cursor();
            int line_after_mark = in.line();
            ucp_Token name = in.next_token();
            if (name.kind == TK_IDENT && name.text == t.end) {
                const Directive* d = t.text[0] == '#' ? find_directive(hash_directives, name)
                                                      : find_directive(dot_directives, name);
                if (d) {
                    if (accepts_line(d->directive_class, in)) {
                        if (d->handler)
                            (this->*d->handler)(in);
                        else if (token_equals(name, "ifdef"))
                            ifdef_handler(*this, in);
                        else
                            ifndef_handler(*this, in);
                    }
                    continue;
                }
            }
            in.set_cursor(after_mark);
            in.set_line(line_after_mark);
        }
        if (accepts_line(UCP_CLASS_ORDINARY, in))
            do_ordinary_line(in, t, plain_tried);
    }
    return in.severity;
}

bool ucp_Preprocessor::accepts_line(int directive_class, ucp_Buffer_abs& in)
{
    if (in.skip_state == UCP_ACTIVE || in.skip_state == directive_class)
        return true;
    if (in.skip_state == UCP_LOOP_BODY)
        drop_line(in);
    else
        finish_line(in);
    return false;
}

namespace {

// A definition that doubles itself on every rescan would otherwise grow
// without bound before the rescan limit is reached.
constexpr size_t max_line = 1u << 18;
constexpr int max_rescans = 50;

}  // namespace

ucp_Buffer& ucp_Preprocessor::expand_line(ucp_Buffer_abs& in, bool recognise_defined, bool drop_comments)
{
    ucp_Buffer& first = in.scratch(0);
    if (!substitute_pass(first, in, true, recognise_defined, drop_comments, UCP_SCOPE | UCP_GLOBAL, in, 0))
        return first;
    return rescan_line(in, first);
}

ucp_Buffer& ucp_Preprocessor::rescan_line(ucp_Buffer_abs& in, ucp_Buffer& first)
{
    ucp_Buffer* a = &first;
    ucp_Buffer* b = &in.scratch(1);
    for (int i = 1; i <= max_rescans; ++i) {
        a->rewind();
        bool more = substitute_pass(*b, *a, false, false, false, UCP_GLOBAL, in, -1, max_line);
        std::swap(a, b);
        if (!more)
            return *a;
        if (a->size() > max_line) {
            report_at(in, -1, UCP_ERROR, "Token expansion stopped after %d iterations.\n", i);
            return *a;
        }
    }
    report_at(in, -1, UCP_ERROR, "Token expansion stopped after %d iterations.\n", max_rescans);
    return *a;
}

void ucp_Preprocessor::do_ordinary_line(ucp_Buffer_abs& in, const ucp_Token& first, bool plain_tried)
{
    flush_newlines(in);
    in.unread(first);
    ucp_Buffer& substituted = in.scratch(0);
    if (!plain_tried) {
        const ucp_MacroExpander::Line_taken taken = expander->take_line(in, substituted);
        if (taken == ucp_MacroExpander::Line_taken::copied)
            return;
        if (taken == ucp_MacroExpander::Line_taken::substituted) {
            finish_substituted_line(in, substituted);
            return;
        }
    }
    if (!substitute_pass(substituted, in, true, false, false, UCP_SCOPE | UCP_GLOBAL, in, 0)) {
        in.lines_written();
        expander->expand_references(in, substituted);
        return;
    }
    finish_substituted_line(in, substituted);
}

void ucp_Preprocessor::finish_substituted_line(ucp_Buffer_abs& in, ucp_Buffer& substituted)
{
    // A line whose substitution put in no symbol or macro needs neither a
    // rescan nor the reference pass; one over the length bound is reported
    // by the rescan.
    if (substituted.size() <= max_line && expander->copy_plain_text(substituted)) {
        in.lines_written();
        return;
    }
    ucp_Buffer& line = rescan_line(in, substituted);
    in.lines_written();
    expander->expand_references(in, line);
}

// ---- File-level directives --------------------------------------------------

void ucp_Preprocessor::do_include(ucp_Buffer_abs& in)
{
    const char* message = nullptr;
    ucp_Token t = in.next_token(&message);
    if (t.kind == TK_STRING) {
        // Names written on Windows: '\' separates folders.
        std::string name = platform::native_path(token_text(t, true));
        if (include_depth >= UCP_MAX_INCLUDE_DEPTH) {
            report_line(in, here(in), UCP_FATAL, "#include nested deeper than %d levels: \"%s\".\n",
                        UCP_MAX_INCLUDE_DEPTH, name.c_str());
            finish_line(in);
            return;
        }
        std::unique_ptr<ucp_Buffer> buf = load_file(name, &in.file_name());
        if (buf) {
            finish_line(in);
            ++include_depth;
            int sev = 0;
            try {
                sev = process_buffer(*buf);
            } catch (...) {
                // Macros defined in it may still point into its text.
                --include_depth;
                retain(std::move(buf));
                throw;
            }
            --include_depth;
            output.append_line_marker(in.line(), in.file_name());
            if (sev == UCP_FATAL)
                raise_severity(in, UCP_FATAL);
            if (buf->clone_count > 0)
                retain(std::move(buf));
            return;
        }
        report_line(in, here(in), UCP_ERROR, "Can't open file for reading: \"%s\".\n", name.c_str());
    } else if (t.kind == TK_ERROR) {
        report_line(in, here(in), UCP_ERROR, "%s", message ? message : "");
    } else {
        report_line(in, here(in), UCP_ERROR, "Expecting String: \"%s\".\n", text_of(t).c_str());
    }
    if (!ends_line(t))
        in.skip_line();
    flush_newlines(in);
}

namespace {

// Reads the name operand of #define, #define_eval and #undef; reports and
// consumes the line when there is none.
bool read_name(ucp_Preprocessor& pp, ucp_Buffer_abs& in, std::string* name)
{
    const char* message = nullptr;
    ucp_Token t = in.next_token(&message);
    if (t.kind == TK_IDENT) {
        name->assign(t.text, t.length());
        return true;
    }
    if (t.kind == TK_ERROR)
        report_line(in, here(in), UCP_ERROR, "%s", message ? message : "");
    else
        report_line(in, here(in), UCP_ERROR, "Expecting Identifier: \"%s\".\n", text_of(t).c_str());
    if (!ends_line(t))
        in.skip_line();
    pp.flush_newlines(in);
    return false;
}

}  // namespace

void ucp_Preprocessor::do_define(ucp_Buffer_abs& in)
{
    std::string name;
    if (!read_name(*this, in, &name))
        return;
    std::string value;
    bool first = true;
    for (;;) {
        ucp_Token t = in.next_token();
        if (ends_line(t))
            break;
        if (t.kind == TK_COMMENT)
            continue;
        const char* from = first ? t.text : t.start;
        value.append(from, static_cast<size_t>(t.end - from));
        first = false;
    }
    flush_newlines(in);
    ucp_Symbol* s = ucp_lookup(name, UCP_GLOBAL);
    if (s && s->kind() == UCP_KIND_SYMBOL) {
        report_line(in, here(in), UCP_WARNING, "Symbol is redefined: \"%s\".\n", name.c_str());
        s->set_value(value.data(), value.size());
        return;
    }
    if (s) {
        report_line(in, here(in), UCP_ERROR, "Macro redefined as symbol: \"%s\".\n", name.c_str());
        ucp_delete_symbol(s);
    }
    new ucp_Symbol(name, value.data(), value.size(), UCP_GLOBAL);
}

void ucp_Preprocessor::do_define_eval(ucp_Buffer_abs& in)
{
    std::string name;
    if (!read_name(*this, in, &name))
        return;
    ucp_Symbol* s = ucp_lookup(name, UCP_GLOBAL);
    if (s && s->kind() != UCP_KIND_SYMBOL) {
        report_line(in, here(in), UCP_ERROR, "Macro redefined as symbol: \"%s\".\n", name.c_str());
        ucp_delete_symbol(s);
        s = nullptr;
    }
    if (!s)
        s = new ucp_Symbol(name, nullptr, 0, UCP_GLOBAL);
    ucp_Buffer& e = expand_line(in, false, true);
    flush_newlines(in);
    int32_t v = 0;
    bool is_name = false;
    std::string text, err;
    if (evaluate_value(expr, e.data_begin(), e.data_end(), &v, &is_name, &text, &err)) {
        if (!is_name)
            text = std::to_string(v);
    } else {
        report_line(in, here(in), UCP_ERROR, "Invalid constant expression: %s\n", err.c_str());
        text = "0";
    }
    // Looked up again: the expression cannot remove it, but stay safe.
    if (ucp_Symbol* now = ucp_lookup_symbol(name))
        now->set_value(text.data(), text.size());
}

void ucp_Preprocessor::do_undef(ucp_Buffer_abs& in)
{
    std::string name;
    if (!read_name(*this, in, &name))
        return;
    if (ucp_Symbol* s = ucp_lookup_symbol(name))
        ucp_delete_symbol(s);
    else
        report_line(in, here(in), UCP_WARNING, "Symbol not defined: \"%s\".\n", name.c_str());
    finish_line(in);
}

void ucp_Preprocessor::do_error(ucp_Buffer_abs& in)
{
    const char* message = nullptr;
    ucp_Token t = in.next_token(&message);
    int32_t severity = 0;
    if (t.kind == TK_EOL || t.kind == TK_EOF) {
        report_line(in, here(in), UCP_ERROR, "Missing arguments.\n");
        flush_newlines(in);
        return;
    }
    if (t.kind == TK_ERROR)
        report_line(in, here(in), UCP_ERROR, "%s", message ? message : "");
    else if (t.kind != TK_OTHER)
        report_line(in, here(in), UCP_ERROR, "Expecting number: \"%s\".\n", text_of(t).c_str());
    else if (!token_number(t, &severity))
        report_line(in, here(in), UCP_ERROR, "Expecting Number: \"%s\".\n", text_of(t).c_str());
    else if (severity < 0 || severity > 4)
        report_line(in, here(in), UCP_ERROR, "Error severity must be between 0 and 4 inclusive: %d.\n",
                    severity);
    else {
        t = in.next_token(&message);
        if (t.kind == TK_EOL || t.kind == TK_EOF) {
            report_line(in, here(in), UCP_ERROR, "Missing arguments.\n");
            flush_newlines(in);
            return;
        }
        if (t.kind == TK_ERROR)
            report_line(in, here(in), UCP_ERROR, "%s", message ? message : "");
        else if (t.kind != TK_STRING)
            report_line(in, here(in), UCP_ERROR, "Expecting string: \"%s\".\n", text_of(t).c_str());
        else
            report_text(in, here(in), severity, (token_text(t, true) + "\n").c_str());
    }
    finish_line(in);
}

void ucp_Preprocessor::push_if_context(ucp_Buffer_abs& in, int line, bool condition)
{
    auto* c = new ucp_Ctx_if(line);
    c->outer_skipping = in.skip_state == UCP_FALSE_BRANCH;
    c->taken = condition || c->outer_skipping;
    c->next = in.contexts;
    in.contexts = c;
    if (!condition)
        in.skip_state = UCP_FALSE_BRANCH;
}

void ucp_Preprocessor::do_ifdef(ucp_Buffer_abs& in, bool want_defined)
{
    int line = here(in);
    if (in.skip_state == UCP_FALSE_BRANCH) {
        push_if_context(in, line, false);
        finish_line(in);
        return;
    }
    const char* message = nullptr;
    ucp_Token t = in.next_token(&message);
    if (t.kind == TK_IDENT) {
        bool defined = ucp_lookup_symbol(std::string_view(t.text, t.length())) != nullptr;
        push_if_context(in, line, want_defined ? defined : !defined);
    } else if (t.kind == TK_ERROR) {
        report_line(in, line, UCP_ERROR, "%s", message ? message : "");
    } else {
        report_line(in, line, UCP_ERROR, "Expecting Identifier: \"%s\".\n", text_of(t).c_str());
    }
    if (!ends_line(t))
        in.skip_line();
    flush_newlines(in);
}

bool ucp_Preprocessor::evaluate_condition(ucp_Buffer_abs& in)
{
    ucp_Buffer& e = expand_line(in, true, true);
    flush_newlines(in);
    int32_t v = 0;
    std::string err;
    if (!evaluate_constant(expr, e.data_begin(), e.data_end(), &v, &err)) {
        report_line(in, here(in), UCP_ERROR, "Invalid constant expression: %s\n", err.c_str());
        return false;
    }
    return v != 0;
}

void ucp_Preprocessor::do_if(ucp_Buffer_abs& in)
{
    int line = here(in);
    if (in.skip_state == UCP_FALSE_BRANCH) {
        push_if_context(in, line, false);
        finish_line(in);
        return;
    }
    push_if_context(in, line, evaluate_condition(in));
}

namespace {

// The innermost #if group, or null after the placement error.
ucp_Ctx_if* innermost_if(ucp_Buffer_abs& in, const char* directive)
{
    ucp_Ctx* c = in.contexts;
    if (!c) {
        report_line(in, here(in), UCP_FATAL_FILE, "%s found with no matching #if\n", directive);
        return nullptr;
    }
    if (c->kind() != UCP_CTX_IF) {
        report_line(in, here(in), UCP_FATAL_FILE, "Internal Error: expecting ctx_if\n");
        return nullptr;
    }
    return static_cast<ucp_Ctx_if*>(c);
}

}  // namespace

void ucp_Preprocessor::do_elif(ucp_Buffer_abs& in)
{
    ucp_Ctx_if* c = innermost_if(in, "#elif");
    if (c && c->else_seen) {
        report_line(in, here(in), UCP_FATAL_FILE, "#elif found after previous #else\n");
        c = nullptr;
    }
    if (!c) {
        finish_line(in);
        return;
    }
    bool condition = false;
    if (c->taken)
        finish_line(in);
    else
        condition = evaluate_condition(in);
    in.skip_state = !c->taken && condition ? UCP_ACTIVE : UCP_FALSE_BRANCH;
    c->taken = c->taken || condition;
}

void ucp_Preprocessor::do_else(ucp_Buffer_abs& in)
{
    ucp_Ctx_if* c = innermost_if(in, "#else");
    if (c && c->else_seen) {
        report_line(in, here(in), UCP_FATAL_FILE, "#else found after previous #else\n");
        c = nullptr;
    }
    if (c) {
        c->else_seen = true;
        in.skip_state = c->taken ? UCP_FALSE_BRANCH : UCP_ACTIVE;
    }
    finish_line(in);
}

void ucp_Preprocessor::do_endif(ucp_Buffer_abs& in)
{
    if (ucp_Ctx_if* c = innermost_if(in, "#endif")) {
        in.skip_state = c->outer_skipping ? UCP_FALSE_BRANCH : UCP_ACTIVE;
        in.contexts = c->next;
        delete c;
    }
    finish_line(in);
}
