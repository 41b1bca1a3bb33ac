/*
 * Expands macro references and loops into the preprocessor's output. do_macro and the loop
 * directives record a body as a range of the input buffer and set in.skip_state; do_endm and
 * do_endloop close that range, and do_endloop replays it at once. ucp_MacroExpander is fed a
 * line's tokens, writes the reference to the output, then opens a label scope and a symbol scope
 * and runs the macro's body through run_body, which may feed the same expander again. Positions in
 * the output are held as marks, because label prefixes can be inserted into text already written.
 * Open directives form a stack linked from in.contexts.
 */
#include "assembler/preprocessor/pp_macros.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "assembler/preprocessor/pp_directives.h"
#include "assembler/preprocessor/pp_preprocessor.h"
#include "assembler/preprocessor/pp_report.h"

namespace {

// Owns macros that were deleted while a reference or a run still pointed at them, until
// ucp_release_retired_macros destroys them.
std::vector<std::unique_ptr<ucp_Symbol>> retired_macros;

bool equal_nocase(const char* a, size_t an, const char* b, size_t bn)
{
    if (an != bn)
        return false;
    for (size_t i = 0; i < an; ++i)
        if (ucp_lower(a[i]) != ucp_lower(b[i]))
            return false;
    return true;
}

std::string text_of(const ucp_Token& t)
{
    return token_text(t);
}

// A line that take_line may take whole.
struct Plain_line {
    const char* text_end = nullptr;  // where its text ends: blanks before the line end are dropped
    const char* end = nullptr;       // after its line end
    const char* label = nullptr;     // the last label definition ("name#:")
    const char* label_end = nullptr;
    int label_last = -1;  // 1: a label definition is its last token; 0: another; -1: only comments
    // The symbols replaced, when a buffer for the substituted text was
    // given: the text up to here is in it.
    const char* copied_to = nullptr;
};

// What scan_plain_line tells apart; digits and blanks need no look of
// their own as they pass (a name start looks back for a digit).
enum : uint8_t { PL_OTHER, PL_NAME_START, PL_LINE_END, PL_COMMENT, PL_QUOTE, PL_SLASH };

constexpr std::array<uint8_t, 256> make_plain_classes()
{
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c)
        if ((ucp_char_class[c] & (UCP_CC_LETTER | UCP_CC_NAME_MARK)) != 0)
            t[c] = PL_NAME_START;
    // These entries are set after the loop so that they win over whatever class the loop gave the
    // same characters.
    t['\n'] = PL_LINE_END;
    t[';'] = PL_COMMENT;
    t['"'] = PL_QUOTE;
    t['/'] = PL_SLASH;
    return t;
}

constexpr std::array<uint8_t, 256> plain_classes = make_plain_classes();

// Reads a line as the symbol lexer and the reference lexer both split it,
// outside strings and comments: a name starts at a letter, '_', '$' or '@'
// that does not follow a digit (one after a digit belongs to the number-like
// text before it) and runs over every name character; a name followed by '#'
// is a label (a definition with a ':' after it). With substituted given, a
// name that is a symbol is replaced there as the substitution pass replaces
// it (the text before it copied first); without, it ends the scan. False for
// what this does not follow: a string, a C or "//" comment, a line without
// its line end, a label where labels may not be, or a macro's name.
bool scan_plain_line(const char* p, const char* limit, bool labels_allowed, Plain_line& line,
                     ucp_Buffer* substituted)
{
    const char* const begin = p;
    const ucp_SymbolTable* scope = ucp_scope_table();
    const ucp_SymbolTable* global = ucp_global_table();
    // The text ends at the last token before the line end or the comment:
    // a label definition there is what the line ends with.
    auto finish = [&](const char* stop) {
        const char* e = stop;
        while (e > begin && ucp_is_blank(e[-1]))
            --e;
        line.text_end = e;
        // On a blank or comment-only line label_last stays -1, which tells copy_plain to leave the
        // label state of the line before as it is.
        if (e > begin)
            line.label_last = line.label && e == line.label_end ? 1 : 0;
    };
    for (;;) {
        while (p < limit && plain_classes[static_cast<unsigned char>(*p)] == PL_OTHER)
            ++p;
        if (p >= limit)
            return false;
        switch (plain_classes[static_cast<unsigned char>(*p)]) {
        case PL_LINE_END:
            finish(p);
            line.end = p + 1;
            return true;
        case PL_COMMENT: {
            // finish judges the text before the ';', so "loop#: ; note" still counts as ending in
            // its label definition. The text end it set is then replaced below, so that the
            // comment is copied too.
            finish(p);
            // A comment runs to the line end, its blanks included.
            const void* eol = std::memchr(p, '\n', static_cast<size_t>(limit - p));
            if (!eol)
                return false;
            line.text_end = static_cast<const char*>(eol);
            line.end = line.text_end + 1;
            return true;
        }
        case PL_QUOTE: return false;
        case PL_SLASH:
            if (limit - p > 1 && (p[1] == '/' || p[1] == '*'))
                return false;
            ++p;
            continue;
        default: break;
        }
        // Digits pass as PL_OTHER, so the character before has to be looked at here; p > begin
        // keeps that look inside the line.
        if (p > begin && ucp_is_digit(p[-1])) {
            ++p;
            continue;
        }
        const char* name = p;
        while (p < limit && ucp_is_name_char(*p))
            ++p;
        const std::string_view text(name, static_cast<size_t>(p - name));
        // may_hold is asked first so that a name neither table can hold costs no full lookup.
        // Either table may be absent.
        if ((scope && scope->may_hold(text)) || (global && global->may_hold(text)))
            if (const ucp_Symbol* s = ucp_lookup(text, UCP_SCOPE | UCP_GLOBAL)) {
                if (!substituted || s->kind() != UCP_KIND_SYMBOL)
                    return false;
                // The buffer is cleared at the first replacement, not on entry, so a line without
                // symbols leaves it untouched. When the scan fails later in the line, the buffer
                // is left partly filled and its content must not be used.
                if (!line.copied_to) {
                    substituted->clear();
                    line.copied_to = begin;
                }
                // With X worth 5, "mov r0, X" appends "mov r0, " and then "5", and copied_to moves
                // past the X. The text after the last replacement is left for take_line to append.
                substituted->append(line.copied_to, static_cast<size_t>(name - line.copied_to));
                const std::string_view value = s->value();
                substituted->append(value.data(), value.size());
                line.copied_to = p;
            }
        // Labels are refused while a macro is being expanded, since they then need the prefix that
        // ucp_LabelScope adds and a plain copy would lose it.
        if (p < limit && *p == '#') {
            if (!labels_allowed)
                return false;
            ++p;
            if (p < limit && *p == ':') {
                ++p;
                line.label = name;
                line.label_end = p;
            }
        }
    }
}

}  // namespace

// ---- Symbols in use ---------------------------------------------------------

void ucp_delete_symbol(ucp_Symbol* s)
{
    // Null is ignored. A macro counts as in use from the moment its name is fed to the expander
    // (references) until expand_macro has finished with it, so callers may delete a symbol without
    // knowing whether it is running.
    if (!s)
        return;
    if (auto* m = dynamic_cast<ucp_Macro*>(s); m && (m->references > 0 || m->running > 0)) {
        // Its body may be running right now (a body that redefines its own
        // macro): leave the table, go on living until the end.
        if (ucp_SymbolTable* t = ucp_global_table())
            t->remove(m);
        retired_macros.emplace_back(m);
        return;
    }
    delete s;
}

// Destroys the retired macros, so call it only when no expansion is under way: expand_macro keeps
// using its macro pointer after the body has run.
void ucp_release_retired_macros()
{
    retired_macros.clear();
}

// The body starts at offset start of the defining buffer. Where it stops is not known yet; do_endm
// sets the end when it meets the closing directive.
ucp_Macro_abs::ucp_Macro_abs(std::string_view name, int table, ucp_Buffer_abs& defining, size_t start,
                             int line)
    : ucp_Symbol(name, nullptr, 0, table), body(std::make_unique<ucp_CloneBuffer>(defining, start, line))
{
}

// ---- Label scopes -----------------------------------------------------------

ucp_LabelScope::~ucp_LabelScope()
{
    // The marks came from out.new_mark and go back to it, so the output buffer must outlive the
    // scope.
    for (ucp_Mark* m : pending)
        out.free_mark(m);
    for (ucp_Mark* m : definitions)
        out.free_mark(m);
}

// Takes the name with its "#:" and writes it with the scope's prefix. References met earlier were
// written bare and are patched first: with prefix "M007_", a pending "loop#" becomes "M007_loop#"
// in place. Patching shifts the text behind it, so the marks have to move with their text.
void ucp_LabelScope::define_label(const char* text, size_t length)
{
    size_t key = length - 1;  // without the colon
    for (size_t i = 0; i < pending.size();) {
        ucp_Mark* m = pending[i];
        if (equal_nocase(out.base() + m->start, m->end - m->start, text, key)) {
            out.insert_text(m->start, prefix.data(), prefix.size());
            out.free_mark(m);
            // The next entry slides into place i, so i advances only when nothing was erased. The
            // search goes on after a match because the same label may have been referenced several
            // times.
            pending.erase(pending.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
    out.append(prefix);
    // The mark starts after the prefix and leaves out the colon, so that later references compare
    // with the name as written in the source.
    ucp_Mark* d = out.new_mark();
    d->start = out.size();
    out.append(text, length);
    d->end = d->start + key;
    definitions.push_back(d);
}

// A label defined earlier in this scope gets the prefix at once. Otherwise the bare text is
// written and marked, and define_label adds the prefix if a definition follows; if none does, the
// name stays as it was written. Case does not matter in the comparison.
void ucp_LabelScope::reference_label(const char* text, size_t length)
{
    for (ucp_Mark* d : definitions)
        if (equal_nocase(out.base() + d->start, d->end - d->start, text, length)) {
            out.append(prefix);
            out.append(text, length);
            return;
        }
    ucp_Mark* m = out.new_mark();
    m->start = out.size();
    out.append(text, length);
    m->end = out.size();
    pending.push_back(m);
}

// ---- Expander ---------------------------------------------------------------

ucp_MacroExpander::ucp_MacroExpander(ucp_Preprocessor& pp, ucp_Buffer& out)
    : pp_(pp), out_(out), label_mark_(out.new_mark()), arg_mark_(out.new_mark())
{
}

ucp_MacroExpander::~ucp_MacroExpander()
{
    // The scopes go first because their destructors hand marks back to out_. A reference still
    // open gives its count back as well, so that the macro does not look in use for good.
    scopes_.clear();
    free_args();
    drop_reference();
    out_.free_mark(label_mark_);
    out_.free_mark(arg_mark_);
}

void ucp_MacroExpander::free_args()
{
    for (ucp_Mark* m : args_)
        out_.free_mark(m);
    args_.clear();
}

// For a reference given up before its expansion. expand_macro takes macro_ over, sets it to null
// and lowers the count itself, so the count is not lowered twice.
void ucp_MacroExpander::drop_reference()
{
    if (macro_)
        --macro_->references;
    macro_ = nullptr;
}

void ucp_MacroExpander::emit_backtrace(int mapped_severity) const
{
    // Runs from the innermost expansion outwards. One is subtracted because the input has already
    // moved past the line that holds the reference.
    for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
        ucp_Buffer_abs& in = (*it)->input;
        mcasm_emit(in.file_name().c_str(), in.line() - 1, mapped_severity,
                   "The previous error occurred while expanding macro\n");
    }
}

void ucp_MacroExpander::copy(const ucp_Token& t)
{
    out_.append(t.start, t.full_length());
}

void ucp_MacroExpander::copy_label_ref(const ucp_Token& t)
{
    // The blanks before the name are copied apart, so that a prefix lands directly before the name
    // and not before the blanks.
    out_.append(t.start, static_cast<size_t>(t.text - t.start));
    if (scopes_.empty())
        out_.append(t.text, t.length());
    else
        scopes_.back()->reference_label(t.text, t.length());
}

// Feeds a line whose symbols are already replaced. The input in is passed along for its line
// numbers and file name, while the tokens come from line.
void ucp_MacroExpander::expand_references(ucp_Buffer_abs& in, ucp_Buffer& line)
{
    line.rewind();
    for (;;) {
        ucp_Token t = line.next_ref_token();
        if (t.kind == TK_EOF)
            break;
        feed_token(in, t);
        if (line.cursor() >= line.end_offset())
            break;
    }
}

// Fast path for a whole line. "no" leaves the input where it was, for the token path; "copied"
// means the line is in the output; "substituted" means it was consumed but its text is only in the
// given buffer, which the caller still has to pass on.
ucp_MacroExpander::Line_taken ucp_MacroExpander::take_line(ucp_Buffer_abs& in, ucp_Buffer& substituted)
{
    // A text that the output holds itself would move as the output grows.
    if (state_ != 0 || in.base() == out_.base() || &substituted == &out_)
        return Line_taken::no;
    const char* from = in.cursor_ptr();
    Plain_line line;
    line.text_end = from;
    if (!scan_plain_line(from, in.data_end(), scopes_.empty(), line, &substituted))
        return Line_taken::no;
    // The input moves only after the scan has succeeded, which is what lets a refused line be read
    // again from its start.
    in.set_cursor(in.cursor() + static_cast<size_t>(line.end - from));
    in.set_line(in.line() + 1);
    if (line.copied_to) {
        // When a replaced symbol ends the line, the dropped trailing blanks leave nothing to add:
        // "mov r0, X  " with X worth 5 gives "mov r0, 5" and the line end.
        if (line.text_end > line.copied_to)
            substituted.append(line.copied_to, static_cast<size_t>(line.text_end - line.copied_to));
        substituted.append("\n", 1);
        return Line_taken::substituted;
    }
    copy_plain(from, line.text_end, line.label, line.label_end, line.label_last);
    in.lines_written();
    return Line_taken::copied;
}

// Accepts exactly one line that holds no symbol to replace, as the null buffer makes the scan fail
// at the first one. Empty text and text without a line end are refused, and nothing has been
// written then.
bool ucp_MacroExpander::copy_plain_text(const ucp_Buffer& text)
{
    const char* from = text.data_begin();
    if (state_ != 0 || from == out_.base())
        return false;
    Plain_line line;
    line.text_end = from;
    // A text of more lines is rescanned past its first.
    if (!scan_plain_line(from, text.data_end(), scopes_.empty(), line, nullptr) ||
        line.end != text.data_end())
        return false;
    copy_plain(from, line.text_end, line.label, line.label_end, line.label_last);
    return true;
}

void ucp_MacroExpander::copy_plain(const char* from, const char* text_end, const char* label,
                                   const char* label_end, int label_last)
{
    // The label pointers refer to the source, so they are turned into output offsets: a label 4
    // characters into the line, with 100 already written, starts at 104.
    const size_t at = out_.size();
    out_.append(from, static_cast<size_t>(text_end - from));
    out_.append("\n", 1);
    if (label) {
        label_mark_->start = at + static_cast<size_t>(label - from);
        label_mark_->end = at + static_cast<size_t>(label_end - from);
    }
    // Blank and comment-only lines keep label_on_line_, so a label on a line of its own can still
    // name the prefix of a macro reference that follows them.
    if (label_last >= 0)
        label_on_line_ = label_last == 1;
    at_line_start_ = true;
}

// State 0 is ordinary text, 1 follows a macro name, 2 is inside the argument list, 3 follows its
// closing bracket and 4 copies the rest of a faulty line. The reference is written to the output
// as it is read; arguments are marks over that written text, so their labels already carry the
// caller's prefix where it is known.
void ucp_MacroExpander::feed_token(ucp_Buffer_abs& in, const ucp_Token& t)
{
    switch (state_) {
    case 0:
        switch (t.kind) {
        case TK_EOL:
            copy(t);
            at_line_start_ = true;
            return;
        case TK_COMMENT: copy(t); return;
        case TK_IDENT: {
            ucp_Symbol* s = ucp_lookup(std::string_view(t.text, t.length()), UCP_GLOBAL);
            if (s && s->kind() == UCP_KIND_MACRO) {
                macro_ = static_cast<ucp_Macro*>(s);
                ++macro_->references;
                // The .macro_ref directive has to begin a line, so a reference behind a label or
                // other text is moved to a new one, with a line marker to keep the source position
                // right.
                if (!at_line_start_) {
                    out_.append("\n", 1);
                    out_.append_line_marker(in.line() - 1, in.file_name());
                }
                out_.append(".macro_ref ");
                copy(t);
                state_ = 1;
                at_line_start_ = false;
                ref_line_ = in.line() - 1;
                return;
            }
            break;
        }
        case TK_LABEL_DEF:
            // Leading blanks stay outside label_mark_, but a prefix written by define_label falls
            // inside it. A macro called on a label within another macro therefore builds its
            // prefix on the outer one.
            out_.append(t.start, static_cast<size_t>(t.text - t.start));
            label_mark_->start = out_.size();
            if (scopes_.empty())
                out_.append(t.text, t.length());
            else
                scopes_.back()->define_label(t.text, t.length());
            label_mark_->end = out_.size();
            label_on_line_ = true;
            at_line_start_ = false;
            return;
        case TK_LABEL_REF:
            copy_label_ref(t);
            label_on_line_ = false;
            at_line_start_ = false;
            return;
        default: break;
        }
        copy(t);
        label_on_line_ = false;
        at_line_start_ = false;
        return;
    case 1:
        if (t.kind == TK_EOL) {
            end_line_and_expand(t, in);
        } else if (t.kind == TK_COMMENT) {
            copy(t);
        } else if (t.kind == TK_OPEN) {
            copy(t);
            state_ = 2;
            arg_mark_->start = out_.size();
            bracket_depth_ = 0;
            continuation_ = 0;
            after_line_end_ = false;
        } else {
            // The error does not drop the reference: state 4 copies the line to its end and then
            // expands with the arguments gathered so far.
            report_at(in, -1, UCP_ERROR, "Invalid text follows macro reference.\n");
            copy(t);
            state_ = 4;
        }
        return;
    case 2: {
        ucp_Token tok = t;
        // The line end was already written as one blank, so the indentation of the continued line
        // is dropped: "m[a," followed by an indented "b]" comes out as "m[a, b]".
        if (after_line_end_) {
            tok.start = tok.text;
            after_line_end_ = false;
        }
        switch (tok.kind) {
        case TK_EOL:
            // Counts the extra lines of the reference, so that an unfinished one can be reported
            // at the line where it began.
            ++continuation_;
            out_.append(" ", 1);
            after_line_end_ = true;
            return;
        case TK_COMMENT: return;
        case TK_OPEN:
            ++bracket_depth_;
            copy(tok);
            return;
        case TK_CLOSE:
            // Nested brackets and the commas in them belong to the argument: "m[x[1,2],3]" has two
            // arguments, "x[1,2]" and "3".
            if (bracket_depth_ > 0) {
                --bracket_depth_;
                copy(tok);
                return;
            }
            arg_mark_->end = out_.size();
            // An empty last argument is not counted, so "m[]" has none and "m[a,]" has one. An
            // empty argument before a comma does count. When nothing is pushed, the mark is kept
            // for the next reference.
            if (arg_mark_->end > arg_mark_->start) {
                args_.push_back(arg_mark_);
                arg_mark_ = out_.new_mark();
            }
            copy(tok);
            state_ = 3;
            return;
        case TK_COMMA:
            if (bracket_depth_ > 0) {
                copy(tok);
                return;
            }
            arg_mark_->end = out_.size();
            args_.push_back(arg_mark_);
            arg_mark_ = out_.new_mark();
            copy(tok);
            arg_mark_->start = out_.size();
            return;
        case TK_LABEL_REF: copy_label_ref(tok); return;
        default: copy(tok); return;
        }
    }
    case 3:
        if (t.kind == TK_EOL) {
            end_line_and_expand(t, in);
        } else if (t.kind == TK_COMMENT) {
            copy(t);
        } else {
            report_at(in, -1, UCP_ERROR, "Invalid text follows macro reference.\n");
            copy(t);
            state_ = 4;
        }
        return;
    default:
        copy(t);
        // Cleared before the expansion here, unlike in end_line_and_expand, so after a faulty
        // reference the prefix comes from the counter and not from the label.
        label_on_line_ = false;
        if (t.kind == TK_EOL) {
            at_line_start_ = true;
            state_ = 0;
            expand_macro(in);
        }
        return;
    }
}

// The state must be back at 0 before the body runs, because the body's tokens come through this
// same expander. label_on_line_ is cleared afterwards, as expand_macro still reads it to choose
// the prefix.
void ucp_MacroExpander::end_line_and_expand(const ucp_Token& eol, ucp_Buffer_abs& in)
{
    copy(eol);
    at_line_start_ = true;
    state_ = 0;
    expand_macro(in);
    label_on_line_ = false;
}

// Expects the complete reference line in the output. The macro and its arguments are moved into
// locals first, since references in the body reuse macro_ and args_. The closing .end_macro_ref is
// written even if the expansion was refused, so that it pairs with the .macro_ref before it.
void ucp_MacroExpander::expand_macro(ucp_Buffer_abs& in)
{
    ucp_Macro* m = macro_;
    macro_ = nullptr;  // the body may start references of its own
    std::vector<ucp_Mark*> args;
    args.swap(args_);
    if (!m)
        return;
    size_t want = m->params.size();
    if (args.size() != want) {
        report_at(in, -1, UCP_ERROR, "Wrong number of arguments for macro: %d should be %d.\n",
                  static_cast<int>(args.size()), static_cast<int>(want));
    } else if (depth() >= UCP_MAX_MACRO_DEPTH) {
        // Stops a macro that goes on expanding itself.
        report_at(in, -1, UCP_FATAL, "Macro expansion nested deeper than %d levels: \"%s\".\n",
                  UCP_MAX_MACRO_DEPTH, m->name().c_str());
    } else {
        std::string prefix;
        // The mark ends in "#:", which is cut off: "loop#:" gives the prefix "loop_". Without a
        // label the counter supplies it, so 7 gives "M007_", which keeps the labels of separate
        // expansions apart.
        if (label_on_line_ && label_mark_->end >= label_mark_->start + 2) {
            prefix.assign(out_.base() + label_mark_->start, label_mark_->end - label_mark_->start - 2);
            prefix += '_';
        } else {
            prefix = mcasm_format("M%03d_", counter_++);
        }
        scopes_.push_back(std::make_unique<ucp_LabelScope>(std::move(prefix), out_, in));
        ucp_push_scope();
        // Each argument's text becomes the value of a symbol named after its parameter, in the
        // scope just pushed. The marks locate that text, so they can be freed only after this
        // loop.
        for (size_t i = 0; i < want; ++i)
            new ucp_Symbol(m->params[i], out_.base() + args[i]->start, args[i]->end - args[i]->start,
                           UCP_SCOPE);
        for (ucp_Mark* a : args)
            out_.free_mark(a);
        args.clear();

        // A macro already running (one that expands itself) gets a reader
        // of its own, so the outer run keeps its place and its scratch.
        std::unique_ptr<ucp_CloneBuffer> own;
        ucp_CloneBuffer* body = m->body.get();
        if (m->running > 0) {
            own = std::make_unique<ucp_CloneBuffer>(*body, body->begin_offset(), body->start_line());
            own->set_end(body->end_offset());
            body = own.get();
        }
        // While this is above zero, a body that redefines its own macro has it retired by
        // ucp_delete_symbol instead of destroyed under the running reader.
        ++m->running;
        int sev = pp_.run_body(*body);
        --m->running;
        raise_severity(in, sev);
        ucp_pop_scope();
        // The body ended inside a reference it had started. The open line is closed and the
        // expander reset, or the caller's next tokens would be taken as arguments.
        if (state_ != 0) {
            report_at(*body, -continuation_, UCP_ERROR, "Incomplete macro reference.\n");
            out_.append("\n", 1);
            state_ = 0;
            at_line_start_ = true;
            free_args();
            drop_reference();
        }
        scopes_.pop_back();
    }
    // The marker returns the output to the position of the input after the reference.
    out_.append(".end_macro_ref\n");
    out_.append_line_marker(in.line(), in.file_name());
    for (ucp_Mark* a : args)
        out_.free_mark(a);
    // Last use of m: until here the count kept a redefined macro alive, and afterwards it may be
    // released.
    --m->references;
}

// Abandons a reference left open when the input ends. It is reported at the line where it began,
// and the macro is not expanded.
void ucp_MacroExpander::end_of_input(ucp_Buffer_abs& in)
{
    if (state_ == 0)
        return;
    report(in, UCP_ERROR, "End of file while scanning macro starting at line: %d\n", ref_line_);
    // The open reference must not run into the line marker that follows.
    if (out_.size() > 0 && out_.base()[out_.size() - 1] != '\n')
        out_.append("\n", 1);
    state_ = 0;
    at_line_start_ = true;
    label_on_line_ = false;
    bracket_depth_ = 0;
    free_args();
    drop_reference();
}

// ---- Directives -------------------------------------------------------------

int ucp_Preprocessor::run_body(ucp_Buffer_abs& body)
{
    // A body is run many times from one buffer, so its position and the state of the last run are
    // reset first.
    body.rewind();
    body.clear_state();
    return process_buffer(body);
}

// Reads the header, as in "name", "name()" or "name[a, b]", and starts recording the body after
// that line. A faulty header is reported and its line skipped, with no macro made and no context
// pushed.
void ucp_Preprocessor::do_macro(ucp_Buffer_abs& in)
{
    int line = in.saved_line();
    // A #macro inside a body being recorded pushes a nested context, so that its #endm does not
    // close the outer macro.
    if (in.skip_state == UCP_MACRO_BODY) {
        auto* c = new ucp_Ctx_macro(line, true, nullptr);
        c->next = in.contexts;
        in.contexts = c;
        finish_line(in);
        return;
    }
    enum { NAME, AFTER_NAME, PARAM, AFTER_PARAM } st = NAME;
    std::string name;
    std::vector<std::string> params;
    for (;;) {
        const char* msg = nullptr;
        ucp_Token t = in.next_token(&msg);
        const char* expected = nullptr;
        bool done = false;
        // Set when a bracket ends the header, as the rest of that line is still unread; a header
        // ended by its line end has nothing left to skip.
        bool rest_to_skip = false;
        switch (st) {
        case NAME:
            if (t.kind == TK_IDENT) {
                name.assign(t.text, t.length());
                st = AFTER_NAME;
            } else {
                expected = "identifier";
            }
            break;
        case AFTER_NAME:
            if (t.kind == TK_EOL || t.kind == TK_EOF) {
                done = true;
            } else if (t.kind == TK_COMMENT) {
            } else if (t.kind == TK_OTHER && (token_equals(t, "[") || token_equals(t, "("))) {
                st = PARAM;
            } else if (t.kind == TK_OTHER && token_equals(t, "()")) {
                done = rest_to_skip = true;
            } else {
                expected = "\"[\" or \"(\" or EOL";
            }
            break;
        // A closing bracket is accepted here too, so an empty list is allowed and "m[a,]" has one
        // parameter.
        case PARAM:
            if (t.kind == TK_IDENT) {
                params.emplace_back(t.text, t.length());
                st = AFTER_PARAM;
            } else if (t.kind == TK_OTHER && (token_equals(t, "]") || token_equals(t, ")"))) {
                done = rest_to_skip = true;
            } else {
                expected = "identifier";
            }
            break;
        case AFTER_PARAM:
            if (t.kind == TK_OTHER && (token_equals(t, "]") || token_equals(t, ")"))) {
                done = rest_to_skip = true;
            } else if (t.kind == TK_OTHER && token_equals(t, ",")) {
                st = PARAM;
            } else {
                expected = "\",\" or \"]\" or \")\"";
            }
            break;
        }
        if (expected) {
            if (t.kind == TK_EOL || t.kind == TK_COMMENT || t.kind == TK_EOF) {
                report_line(in, line, UCP_FATAL_FILE, "Incomplete macro definition");
                if (t.kind == TK_COMMENT)
                    in.skip_line();
            } else if (t.kind == TK_ERROR) {
                report_line(in, line, UCP_FATAL_FILE, "%s", msg ? msg : "");
                in.skip_line();
            } else {
                report_line(in, line, UCP_FATAL_FILE, "Expecting %s: \"%s\".\n", expected,
                            text_of(t).c_str());
                in.skip_line();
            }
            flush_newlines(in);
            return;
        }
        if (done) {
            if (rest_to_skip)
                in.skip_line();
            break;
        }
    }
    flush_newlines(in);
    // The earlier holder of the name is removed in both cases, with a warning for a macro and an
    // error for a symbol. This comes before the new macro is made, so that the two do not share
    // the name.
    if (ucp_Symbol* old = ucp_lookup(name, UCP_GLOBAL)) {
        if (old->kind() == UCP_KIND_MACRO)
            report_line(in, line, UCP_WARNING, "Refinition of macro: \"%s\".\n", name.c_str());
        else
            report_line(in, line, UCP_ERROR, "Macro name conflicts with Symbol: \"%s\".\n", name.c_str());
        ucp_delete_symbol(old);
    }
    auto* m = new ucp_Macro(name, std::move(params), in, in.cursor(), in.line());
    auto* c = new ucp_Ctx_macro(line, false, m);
    c->next = in.contexts;
    in.contexts = c;
    // From here the text is recorded and not processed; do_endm sets the state back.
    in.skip_state = UCP_MACRO_BODY;
}

void ucp_Preprocessor::do_endm(ucp_Buffer_abs& in)
{
    int line = in.saved_line();
    ucp_Ctx* c = in.contexts;
    if (!c) {
        report_line(in, line, UCP_FATAL_FILE, "#endm found with no matching #macro\n");
    } else if (c->kind() != UCP_CTX_MACRO) {
        report_line(in, line, UCP_FATAL_FILE, "Internal Error: expecting ctx_macro\n");
    } else {
        auto* mc = static_cast<ucp_Ctx_macro*>(c);
        // A nested context is just popped and recording goes on. The outermost one ends the body
        // at in.first_token_start, which keeps the closing directive out of it.
        if (!mc->nested) {
            in.skip_state = UCP_ACTIVE;
            if (mc->macro)
                mc->macro->body->set_end(in.first_token_start);
        }
        in.contexts = c->next;
        delete c;
    }
    finish_line(in);
}

namespace {

// A null loop marks a directive met while a loop body is being recorded: its context only matches
// up the #endloop. Otherwise the context holds the loop until do_endloop takes it out.
void push_loop(ucp_Buffer_abs& in, int line, ucp_AssmLoop* loop)
{
    auto* c = new ucp_Ctx_loop(line, loop == nullptr, loop);
    c->next = in.contexts;
    in.contexts = c;
}

}  // namespace

void ucp_Preprocessor::do_repeat(ucp_Buffer_abs& in)
{
    int line = in.saved_line();
    if (in.skip_state == UCP_LOOP_BODY) {
        push_loop(in, line, nullptr);
        drop_line(in);
        return;
    }
    ucp_Buffer& e = expand_line(in, false, true);
    in.lines_written();
    int32_t count = 0;
    std::string err;
    // The count is worked out once, before the body is read. A bad or negative count becomes 0,
    // and the loop is still pushed so that its #endloop finds a match.
    if (!evaluate_constant(expr, e.data_begin(), e.data_end(), &count, &err)) {
        report_at(in, -1, UCP_ERROR, "Invalid constant expression: %s\n", err.c_str());
        count = 0;
    } else if (count < 0) {
        report_at(in, -1, UCP_ERROR, "Repeat count < 0: %d\n", count);
        count = 0;
    }
    push_loop(in, line, new ucp_AL_repeat(in, in.cursor(), in.line(), count));
    in.skip_state = UCP_LOOP_BODY;
}

void ucp_Preprocessor::do_while(ucp_Buffer_abs& in)
{
    int line = in.saved_line();
    if (in.skip_state == UCP_LOOP_BODY) {
        push_loop(in, line, nullptr);
        drop_line(in);
        return;
    }
    // The condition is not evaluated here. Its text, line end included, is kept as a range of the
    // input, so that expand can evaluate it afresh before each round with the symbols as they
    // stand then.
    size_t cond_start = in.cursor();
    int cond_line = in.line();
    drop_line(in);
    auto cond = std::make_unique<ucp_CloneBuffer>(in, cond_start, cond_line);
    cond->set_end(in.cursor());
    push_loop(in, line, new ucp_AL_while(in, in.cursor(), in.line(), std::move(cond), line));
    in.skip_state = UCP_LOOP_BODY;
}

void ucp_Preprocessor::do_for(ucp_Buffer_abs& in)
{
    int line = in.saved_line();
    if (in.skip_state == UCP_LOOP_BODY) {
        push_loop(in, line, nullptr);
        drop_line(in);
        return;
    }
    auto fail = [&](const ucp_Token& t, const char* expected) {
        bool incomplete = t.kind == TK_EOL || t.kind == TK_COMMENT || t.kind == TK_EOF || t.kind == TK_ERROR;
        if (incomplete)
            report_line(in, line, UCP_FATAL_FILE, "Incomplete list specification");
        if (expected)
            report_line(in, line, UCP_FATAL_FILE, "Expecting %s: \"%s\".\n", expected, text_of(t).c_str());
        // A line end or end of file means the line is already used up; skipping then would swallow
        // the following one.
        if (t.kind != TK_EOL && t.kind != TK_EOF)
            in.skip_line();
        in.lines_written();
    };
    ucp_Token t = in.next_ref_token();
    if (t.kind != TK_IDENT)
        return fail(t, "identifier");
    std::string variable(t.text, t.length());
    t = in.next_ref_token();
    if (t.kind != TK_OPEN || !token_equals(t, "["))
        return fail(t, "\"[\"");
    // Items are kept as offsets into the buffer, and the body reads them later through its own
    // base. A line end inside the list is passed over, so the list may span lines.
    std::vector<std::pair<size_t, size_t>> items;
    const char* base = in.base();
    size_t item_start = static_cast<size_t>(t.end - base);
    int depth = 0;
    for (bool listed = false; !listed;) {
        t = in.next_ref_token();
        switch (t.kind) {
        case TK_OPEN: ++depth; break;
        case TK_CLOSE:
            if (depth > 0) {
                --depth;
            } else {
                // Pushed even when empty, so "[]" gives one empty item and the loop runs once,
                // unlike an empty macro argument list. In "[a,b[1,2]]" the inner comma is at depth
                // 1, so the items are "a" and "b[1,2]".
                items.emplace_back(item_start, static_cast<size_t>(t.start - base));
                listed = true;
            }
            break;
        case TK_COMMA:
            if (depth == 0) {
                items.emplace_back(item_start, static_cast<size_t>(t.start - base));
                item_start = static_cast<size_t>(t.end - base);
            }
            break;
        case TK_COMMENT:
        case TK_EOF:
        case TK_ERROR: return fail(t, nullptr);
        default: break;
        }
    }
    for (;;) {
        t = in.next_ref_token();
        if (t.kind == TK_EOL || t.kind == TK_EOF)
            break;
        if (t.kind == TK_COMMENT)
            continue;
        report_line(in, line, UCP_WARNING, "Garbage at end of #for directive.\n");
        in.unread(t);
        break;
    }
    in.lines_written();
    push_loop(in, line,
              new ucp_AL_for(in, in.cursor(), in.line(), std::move(variable), std::move(items), line));
    in.skip_state = UCP_LOOP_BODY;
}

void ucp_Preprocessor::do_endloop(ucp_Buffer_abs& in)
{
    int line = in.saved_line();
    drop_line(in);
    ucp_Ctx* c = in.contexts;
    if (!c) {
        report_line(in, line, UCP_FATAL_FILE, "#endloop found with no matching loop directive\n");
        return;
    }
    if (c->kind() != UCP_CTX_LOOP) {
        report_line(in, line, UCP_FATAL_FILE, "Internal Error: expecting ctx_loop\n");
        return;
    }
    auto* lc = static_cast<ucp_Ctx_loop*>(c);
    in.contexts = c->next;
    // The loop is taken out of the context before the context is deleted, so that it lives on for
    // expand and is freed on return.
    std::unique_ptr<ucp_AssmLoop> loop(lc->loop);
    lc->loop = nullptr;
    bool nested = lc->nested;
    delete lc;
    if (nested || !loop)
        return;
    // Recording has to be over and the end of the body set before the loop is run.
    in.skip_state = UCP_ACTIVE;
    loop->body->set_end(in.first_token_start);
    loop->expand(*this, in);
}

// ---- Loop expansion ---------------------------------------------------------

namespace {

// The warnings in the expand methods spell this number out, so change them together.
constexpr int max_iterations = 2000;

}  // namespace

ucp_Preprocessor::Loop_scope::Loop_scope(ucp_Preprocessor& pp) : pp(pp)
{
    // An outermost loop counts from here: lines between loops are no
    // loop's.
    if (pp.loop_depth++ == 0)
        pp.loop_lines_counted_to = pp.output.end_offset();
}

// Limits what loops may generate together, as nested loops could otherwise reach 2000 times 2000
// rounds. It counts the line ends written since the last call, and at least 1 per call, so rounds
// that write nothing also use up the limit. Once it is exceeded the answer stays false, which ends
// the enclosing loops too without a second message.
bool ucp_Preprocessor::loop_lines_left(ucp_Buffer_abs& in)
{
    if (loop_bound_reported)
        return false;
    const char* text = output.base();
    const size_t end = output.end_offset();
    long lines = 0;
    for (size_t i = loop_lines_counted_to; i < end; ++i)
        lines += text[i] == '\n';
    // Moves the starting point on, so that lines counted in an inner loop are not counted again by
    // the outer one.
    loop_lines_counted_to = end;
    loop_lines += lines > 0 ? lines : 1;
    if (loop_lines <= UCP_MAX_LOOP_LINES)
        return true;
    loop_bound_reported = true;
    report_at(in, -1, UCP_FATAL, "Loop expansion stopped: the loops generated more than %ld lines.\n",
              UCP_MAX_LOOP_LINES);
    return false;
}

void ucp_AL_repeat::expand(ucp_Preprocessor& pp, ucp_Buffer_abs& in)
{
    ucp_Preprocessor::Loop_scope scope(pp);
    int32_t n = count;
    if (n > max_iterations) {
        report_at(in, -1, UCP_WARNING, "Repeat Count greater than 2000, truncating loop.\n");
        n = max_iterations;
    }
    for (int32_t i = 0; i < n; ++i) {
        int sev = pp.run_body(*body);
        raise_severity(in, sev);
        // A severity above 2 ends the loop early; the line marker after the loop is written all
        // the same.
        if (sev > 2 || !pp.loop_lines_left(in))
            break;
    }
    pp.output.append_line_marker(in.line(), in.file_name());
}

void ucp_AL_while::expand(ucp_Preprocessor& pp, ucp_Buffer_abs& in)
{
    ucp_Preprocessor::Loop_scope scope(pp);
    for (int runs = 0;; ++runs) {
        // The same condition buffer is expanded each round, so it is rewound and its state cleared
        // first.
        condition->rewind();
        condition->clear_state();
        ucp_Buffer& e = pp.expand_line(*condition, false, true);
        raise_severity(in, condition->severity);
        int32_t value = 0;
        std::string err;
        if (!evaluate_constant(pp.expr, e.data_begin(), e.data_end(), &value, &err)) {
            report_line(in, directive_line, UCP_ERROR, "Invalid constant expression: %s\n", err.c_str());
            break;
        }
        if (value == 0)
            break;
        // Tested after the condition, so a loop that ends by itself after exactly 2000 rounds
        // gives no warning.
        if (runs == max_iterations) {
            report_at(in, -1, UCP_WARNING, "While loop truncated at 2000 iterations.\n");
            break;
        }
        int sev = pp.run_body(*body);
        raise_severity(in, sev);
        if (sev >= 3 || !pp.loop_lines_left(in))
            break;
    }
    pp.output.append_line_marker(in.line(), in.file_name());
}

void ucp_AL_for::expand(ucp_Preprocessor& pp, ucp_Buffer_abs& in)
{
    ucp_Preprocessor::Loop_scope scope(pp);
    ucp_define_or_clear(variable, nullptr, 0);
    ucp_SmallBuffer item(&pp);
    item.set_file_name(in.file_name());
    for (const auto& [b, e] : items) {
        item.clear();
        const char* base = body->base();
        for (size_t i = b; i < e; ++i) {
            // Line ends become blanks so that an item spread over several lines is expanded as one
            // line.
            char c = base[i] == '\n' ? ' ' : base[i];
            item.append(&c, 1);
        }
        item.rewind();
        item.clear_state();
        item.set_line(directive_line);
        // An item is expanded just before its own round, so it sees symbols that the body changed
        // in earlier rounds.
        ucp_Buffer& value = pp.expand_line(item, false, false);
        raise_severity(in, item.severity);
        // Looked up again each time: the body may have redefined it.
        ucp_define_or_clear(variable, value.text(), value.size());
        int sev = pp.run_body(*body);
        raise_severity(in, sev);
        if (sev > 2 || !pp.loop_lines_left(in))
            break;
    }
    pp.output.append_line_marker(in.line(), in.file_name());
}
