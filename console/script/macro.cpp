/*
 * Keeps the console macros and rewrites text by expanding them. A #define line is parsed into a
 * Macro that holds its own copy of the definition and is linked into one list, which lookup,
 * expansion and #undef share. Expansion splits a text into tokens with the console grammar, puts
 * arguments in for parameters, replaces macro names by their bodies and expands the result again,
 * with the macro marked so that it cannot expand inside itself. Inside bodies, # and ### are
 * applied during that pass and ## at its end. A macro belongs to its named state, whose removal
 * destroys it.
 */
#include "console/script/macro.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "console/sim_cmd.h"
#include "kernel/kutil.h"
#include "kernel/messages.h"

namespace {

// Newest first. define_macro links a macro in and the destructor takes it out; the list itself
// owns nothing.
Macro* g_macros = nullptr;
// Grammar phrases are looked up on first use and kept; one that was not found is looked up again
// on the next call.
Token_def* g_token_list = nullptr;
Token_def* g_mac_define = nullptr;

// Offsets into the tokenized text, not pointers, so they also fit the std::string the text came
// from. ws equals start when no white space precedes the token.
struct Token {
    size_t ws;     // start of the white space before the token
    size_t start;  // the token's text
    size_t end;
};

Token_def* token_list_phrase()
{
    if (!g_token_list)
        g_token_list = console_grammar().find_token("macro_token_list");
    return g_token_list;
}

Token_def* mac_define_phrase()
{
    if (!g_mac_define)
        g_mac_define = console_grammar().find_token("mac_define");
    return g_mac_define;
}

// A text that starts after a zero byte, as error excerpts need.
struct Zero_text {
    explicit Zero_text(const std::string& s) : buf(1, '\0') { buf += s; }
    const char* c_str() const { return buf.c_str() + 1; }
    std::string buf;
};

// Splits text into tokens; false (after the report) when it cannot.
bool tokenize(const char* text, std::vector<Token>& out)
{
    out.clear();
    Token_def* phrase = token_list_phrase();
    std::string err;
    Ast_node* tree = phrase ? console_grammar().parse(text, phrase, nullptr, &err) : nullptr;
    if (!tree) {
        sim_error("Error in Macro::macro_expand() routine.\n");
        return false;
    }
    for (int i = 0; i < tree->child_count; ++i) {
        Ast_node* t = tree->child(i);
        Ast_node* ws = t->child(0);
        Ast_node* txt = t->child(1);
        if (!txt || txt->empty)
            continue;
        size_t ws_start = ws && !ws->empty ? size_t(ws->start - text) : size_t(txt->start - text);
        out.push_back({ws_start, size_t(txt->start - text), size_t(txt->end - text)});
    }
    free_ast(tree);
    return true;
}

std::string quoted(const std::string& s)
{
    std::string r = "\"";
    for (char c : s) {
        // Quotes and backslashes get a backslash, so the result reads back as one text constant:
        // a"b becomes "a\"b".
        if (c == '\\' || c == '"')
            r += '\\';
        r += c;
    }
    return r + "\"";
}

std::string unquoted(const std::string& s)
{
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
        return s.substr(1, s.size() - 2);
    return s;
}

// Joins the neighbours of every "##" that stands between two tokens.
std::string paste(const std::string& text)
{
    Zero_text z(text);
    std::vector<Token> toks;
    if (!tokenize(z.c_str(), toks))
        return text;
    std::string r;
    size_t copied = 0;
    auto is_paste = [&](size_t k) {
        return text.compare(toks[k].start, 2, "##") == 0 && toks[k].end - toks[k].start == 2;
    };
    // For "a ## b ## c" the first join copies "a" and moves copied to b, the second copies "b" and
    // moves it to c, and the tail completes "abc".
    for (size_t k = 0; k < toks.size(); ++k) {
        if (k > 0 && k + 1 < toks.size() && is_paste(k)) {
            // Drop the "##", the blanks before it and those before the next
            // token; a run of "##" collapses into one join.
            r.append(text, copied, toks[k].ws - copied);
            copied = toks[k + 1].start;
            size_t j = k + 1;
            while (j + 1 < toks.size() && is_paste(j)) {
                copied = toks[j + 1].start;
                ++j;
            }
            k = j - 1;
        }
    }
    r.append(text, copied, std::string::npos);
    return r;
}

std::optional<std::string> expand(const std::string& text, int top);

// Replaces every body token named as a parameter by its argument.
std::string substitute(const Macro& m, const std::vector<std::string>& params,
                       const std::vector<std::string>& args)
{
    std::string body = m.body();
    Zero_text z(body);
    std::vector<Token> toks;
    if (!tokenize(z.c_str(), toks))
        return body;
    std::string r;
    size_t copied = 0;
    // One pass over the body: the argument texts are not searched for parameter names. With
    // parameters a and b and arguments b and 1, the body "a+b" becomes "b+1".
    for (const Token& t : toks) {
        std::string word = body.substr(t.start, t.end - t.start);
        for (size_t p = 0; p < params.size(); ++p) {
            if (word != params[p])
                continue;
            r.append(body, copied, t.start - copied);
            r += args[p];
            copied = t.end;
            break;
        }
    }
    r.append(body, copied, std::string::npos);
    return r;
}

// Returns the new text, or nullopt when the input stands as it is: no macros, no change, or an
// error. The recursive calls below fall back to their own text then.
std::optional<std::string> expand(const std::string& input, int top)
{
    if (!g_macros)
        return std::nullopt;
    // A #define or #undef line must keep its macro name; expanded, "#undef A" would name the body
    // of A instead of A.
    size_t lead = input.find_first_not_of(" \t");
    if (lead != std::string::npos &&
        (input.compare(lead, 7, "#define") == 0 || input.compare(lead, 6, "#undef") == 0))
        return std::nullopt;
    Zero_text z(input);
    const char* text = z.c_str();
    std::vector<Token> toks;
    if (!tokenize(text, toks))
        return std::nullopt;
    if (toks.empty())
        return std::nullopt;
    auto tok = [&](size_t i) { return input.substr(toks[i].start, toks[i].end - toks[i].start); };

    std::string out;
    size_t copied = 0;
    bool changed = false;
    bool need_paste = false;
    // Copies the untouched input up to from, then the replacement. Calls must come in ascending
    // order, since copied only moves forward.
    auto replace = [&](size_t from, size_t to, const std::string& with) {
        out.append(input, copied, from - copied);
        out += with;
        copied = to;
        changed = true;
    };
    for (size_t i = 0; i < toks.size(); ++i) {
        std::string t = tok(i);
        if (!top) {
            if (t == "#" && i + 1 < toks.size()) {
                replace(toks[i].start, toks[i + 1].end, quoted(tok(i + 1)));
                ++i;
                continue;
            }
            if (t == "###" && i + 1 < toks.size()) {
                replace(toks[i].start, toks[i + 1].end, unquoted(tok(i + 1)));
                ++i;
                continue;
            }
            if (t == "##" && i > 0) {
                need_paste = true;
                continue;
            }
            // The neighbours of "##" are not expanded, so that paste() joins them as written.
            if ((i > 0 && tok(i - 1) == "##") || (i + 1 < toks.size() && tok(i + 1) == "##"))
                continue;
        }
        Macro* m = find_macro(t.c_str());
        if (!m || m->expanding_now())
            continue;
        if (m->param_count() == 0) {
            // The mark stops endless recursion: for "#define A A+1" the A found in the body is
            // left alone and the result is "A+1".
            m->set_expanding(true);
            std::string body = m->body();
            std::optional<std::string> e = expand(body, 0);
            m->set_expanding(false);
            replace(toks[i].start, toks[i].end, e ? *e : body);
            continue;
        }
        if (i + 1 >= toks.size() || tok(i + 1) != "(")
            continue;
        // One argument per parameter: up to the next outer ',' (the last
        // one up to the outer ')').
        std::vector<std::string> args;
        size_t k = i + 2;
        int np = m->param_count();
        bool failed = false;
        for (int p = 0; p < np && !failed; ++p) {
            size_t first = k;
            int depth = 0;
            for (;;) {
                if (k >= toks.size()) {
                    Src_pos pos{text + toks[i].start, text + toks[i].end};
                    sim_error_at(pos, "Incomplete or insufficient macro operands detected.\n");
                    failed = true;
                    break;
                }
                std::string u = tok(k);
                if (u == "(") {
                    // Inner parentheses hide their commas: in F(a,(b,c)) the two arguments are "a"
                    // and "(b,c)".
                    ++depth;
                } else if (u == ")" && depth > 0) {
                    --depth;
                } else if (depth == 0 && (u == "," || u == ")")) {
                    bool last = p == np - 1;
                    if (u == "," && last) {
                        Src_pos pos{text + toks[k].start, text + toks[k].end};
                        sim_error_at(pos, "Too many arguments found in macro, \"%s\"\n", m->name());
                        failed = true;
                    } else if (u == ")" && !last) {
                        Src_pos pos{text + toks[k].start, text + toks[k].end};
                        sim_error_at(pos, "Incomplete or insufficient macro operands detected.\n");
                        failed = true;
                    } else {
                        // The argument keeps the white space before its first token. When k has
                        // not moved past first, the argument is empty: F(,2) gives "" and "2".
                        size_t from = first < k ? toks[first].ws : toks[k].ws;
                        size_t to = first < k ? toks[k - 1].end : toks[k].ws;
                        args.push_back(input.substr(from, to - from));
                    }
                    break;
                }
                ++k;
            }
            if (!failed && p < np - 1)
                ++k;  // past the ','
        }
        if (failed)
            return std::nullopt;  // the line runs as typed
        m->set_args(args);
        // Arguments go in unexpanded and are expanded together with the body in the next pass.
        // set_args must come first, since substituted() reads the slots.
        std::string sub = m->substituted();
        m->set_expanding(true);
        std::optional<std::string> e = expand(sub, 0);
        m->set_expanding(false);
        replace(toks[i].start, toks[k].end, e ? *e : sub);
        // k stands on the closing ")", so scanning goes on after the call; the inserted text is
        // not scanned again with what follows it.
        i = k;
    }
    if (!changed && !need_paste)
        return std::nullopt;
    out.append(input, copied, std::string::npos);
    if (need_paste)
        out = paste(out);
    // A replacement can give back the same text, as "#define A A" does; that counts as no
    // expansion.
    if (out == input)
        return std::nullopt;
    return out;
}

}  // namespace

Macro* find_macro(const char* name)
{
    for (Macro* m = g_macros; m; m = m->next_)
        if (m->name_ == name)
            return m;
    return nullptr;
}

Macro* macro_list()
{
    return g_macros;
}

Macro::~Macro()
{
    for (Macro** p = &g_macros; *p; p = &(*p)->next_)
        if (*p == this) {
            *p = next_;
            break;
        }
    free_ast(tree_);
}

std::string Macro::substituted() const
{
    return substitute(*this, params_, args_);
}

std::optional<std::string> Macro::macro_expand(const char* text, int top)
{
    return expand(text ? text : "", top);
}

Macro* define_macro(Ast_node* tree, State* state)
{
    Ast_node* proto = tree ? tree->child(0) : nullptr;
    Ast_node* name_node = proto ? proto->child(0) : nullptr;
    if (!name_node || !mac_define_phrase()) {
        sim_error("Error in Macro::macro_expand() routine.\n");
        return nullptr;
    }
    std::string name = ast_text(name_node);
    if (find_macro(name.c_str())) {
        sim_error_at(Src_pos{name_node->start, name_node->end}, "Macro name, \"%s\" is already defined.\n",
                     name.c_str());
        return nullptr;
    }
    std::unique_ptr<Macro> m(new Macro);
    std::string def(tree->start, tree->end);
    // Without the line ends, definition_, body() and the saved record end at the last character of
    // the macro.
    while (!def.empty() && (def.back() == '\n' || def.back() == '\r'))
        def.pop_back();
    // Two extra bytes, for the leading and the closing zero: "#define A 1" has 11 characters and
    // takes 13 bytes.
    m->storage_ = std::make_unique<char[]>(def.size() + 2);
    m->storage_[0] = '\0';
    std::memcpy(m->storage_.get() + 1, def.c_str(), def.size() + 1);
    const char* copy = m->storage_.get() + 1;
    // The caller's tree points into the caller's text, so the macro parses its own copy, which
    // lives as long as tree_ does.
    m->tree_ = console_grammar().parse(copy, mac_define_phrase());
    if (!m->tree_) {
        sim_error("Error in Macro::macro_expand() routine.\n");
        return nullptr;
    }
    m->definition_ = def;
    m->name_ = name;
    Ast_node* p = m->tree_->child(0);
    for (int i = 1; i < p->child_count; ++i)
        if (!p->child(i)->empty)
            m->params_.push_back(ast_text(p->child(i)));
    m->args_.resize(m->params_.size());
    // Starting at the end makes body() empty for a macro without body tokens. In "#define A 1" the
    // first body token moves it to 10.
    m->body_pos_ = def.size();
    Ast_node* list = m->tree_->child(m->tree_->child_count - 1);
    if (list && list->token && list->token->name == "macro_token_list") {
        m->body_tokens_ = list->child_count;
        if (list->child_count > 0 && list->child(0)->child(1))
            m->body_pos_ = size_t(list->child(0)->child(1)->start - copy);
    }
    Macro* raw = m.release();
    raw->next_ = g_macros;
    g_macros = raw;
    // The state owns the macro from here on.
    raw->state_ = state ? state : new State(raw->name_.c_str(), MACRO, raw);
    return raw;
}

int define_cmd(Ast_node* tree)
{
    define_macro(tree);
    return CMD_DONE;
}

int undef_cmd(Ast_node* tree)
{
    Ast_node* n = tree ? tree->child(0) : nullptr;
    std::string name = n ? ast_text(n) : "";
    Macro* m = find_macro(name.c_str());
    if (m)
        State::remove(m->state());
    else
        sim_warning("Macro, \"%s\" does not exist; \"#undef %s\" ignored.\n", name.c_str(), name.c_str());
    return CMD_DONE;
}

int Macro::save_state(FILE* f) const
{
    return fwrite_str(definition_.c_str(), f);
}

int Macro::rest_state(FILE* f, State* state)
{
    char* text = nullptr;
    Macro* m = nullptr;
    if (fread_str_alloc(&text, f) && text && mac_define_phrase()) {
        Zero_text z(text);
        Ast_node* tree = console_grammar().parse(z.c_str(), mac_define_phrase());
        // define_macro copies what it needs, so the tree is freed here whether or not it
        // succeeded.
        if (tree)
            m = define_macro(tree, state);
        free_ast(tree);
    }
    std::free(text);
    if (!m) {
        sim_error("Error occurred restoring macro state.\n");
        return 0;
    }
    return 1;
}

int macro_is_defined(const char* line)
{
    Token_def* phrase = token_list_phrase();
    Zero_text z(line ? line : "");
    Ast_node* tree = phrase ? console_grammar().parse(z.c_str(), phrase) : nullptr;
    if (!tree) {
        sim_error("Error in Macro::macro_expand() routine.\n");
        return 0;
    }
    int defined = 0;
    // The name is the third token; a line with fewer tokens counts as not defined.
    if (tree->child_count >= 3) {
        Ast_node* t = tree->child(2)->child(1);
        defined = t && find_macro(ast_text(t)) ? 1 : 0;
    }
    free_ast(tree);
    return defined;
}
