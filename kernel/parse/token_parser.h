// Token and phrase grammars: a grammar is a set of token descriptors such as
//   "=help_cmd( =/(help){i}/! (ws /./+)? )"
// and parsing a text against one of its tokens matches a prefix of the text
// by recursive descent with backtracking, giving a tree of Ast_node.
//
// Descriptor notation:
//   [=]name[!]( phrase )       '=' lets delimiters precede the token's items,
//                              '!' keeps the token's matches out of trees
//   phrase: items in sequence, or alternatives "a | b | c" (one level is one
//           or the other; a sequence inside an alternative needs parentheses)
//   item:   [=] /pattern/ | ( phrase ) | token_name
//           then an optional qualifier * + ? {m} {m,n}, then an optional '!'
//           ('=' lets delimiters precede the item, '!' drops it from trees)
// Delimiters are the grammar's "default_delimiter" token when it has one,
// else white space.
//
// Trees point into the parsed text, which must outlive them (or use
// copy_ast_with_text). A tree node's children are the kept items that
// matched, in input order: one child per kept repetition, one empty
// placeholder (empty set) for a kept optional item that is absent; groups
// make no nodes of their own. Handlers index children by position.
//
// Errors are formatted into the caller's error text (dropped when it is
// null). A parse that does not match returns null and leaves the error text
// empty, so a non-empty text means a broken grammar or an input nested too
// deeply. Errors found while matching (a token used before its definition,
// left recursion) are also written to standard output.
//
// Grammars live as long as their Token_parser; a tree must be freed (with
// free_ast) before the grammar whose tokens it names. One thread parses a
// given grammar at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct Regex_node;
struct Phrase_item;

// Token_def::flags
enum : uint8_t {
    TOKEN_KEEP = 1 << 0,       // matches appear in trees
    TOKEN_DELIMITED = 1 << 1,  // delimiters may precede items that refer to it
    TOKEN_DEFINED = 1 << 2,    // its phrase has compiled
};

// Phrase_item::flags
enum : uint8_t {
    ITEM_KEEP = 1 << 0,
    ITEM_DELIMITED = 1 << 1,
};

// Codes of the default tokens every grammar defines first.
enum : int {
    TOKEN_CODE_INUM = -1,
    TOKEN_CODE_HNUM = -2,
    TOKEN_CODE_XNUM = -3,
    TOKEN_CODE_FNUM = -4,
    TOKEN_CODE_ENUM = -5,
    TOKEN_CODE_EOL = -6,
    TOKEN_CODE_DELIMITER = -7,
};

// Longest token name a descriptor may give.
constexpr int TOKEN_NAME_MAX = 131;
// Longest pattern text between the slashes of a pattern item.
constexpr int TOKEN_PATTERN_MAX = 999;
// Deepest nesting of token matches in one parse; deeper input is refused
// with a message instead of exhausting the stack.
constexpr int PARSE_DEPTH_MAX = 1000;

struct Token_def {
    Token_def* next = nullptr;  // next entry of its list
    // Named tokens: the name. Pattern tokens: the pattern with its slashes
    // ("/(go){i}/"). Group tokens: "()".
    std::string name;
    Regex_node* pattern = nullptr;  // pattern tokens only
    int code = 0;                   // the definer's; -1..-7 for the defaults
    uint8_t flags = TOKEN_KEEP;
    Phrase_item* phrase = nullptr;  // null until defined
    // Input positions at which a match of this token is in progress, newest
    // last; empty between parses.
    std::vector<const char*> guard;

    // Kept by the grammar's analysis: the characters a match can begin
    // with (bit 0 stands for the end of the text), whether a match can be
    // empty, and whether the set may rule out an attempt.
    uint32_t first_chars[8] = {};
    bool nullable = true;
    bool prefilter = false;

    bool kept() const { return flags & TOKEN_KEEP; }
    bool delimited() const { return flags & TOKEN_DELIMITED; }
    bool defined() const { return flags & TOKEN_DEFINED; }
};

struct Phrase_item {
    Phrase_item* next = nullptr;         // next item of the sequence
    Phrase_item* alternative = nullptr;  // next alternative at the same level
    Phrase_item* group = nullptr;        // first item of a parenthesised sub-phrase
    // The referenced token; the pattern token of a pattern item; the "()"
    // token of a group.
    Token_def* token = nullptr;
    uint8_t min = 1;  // repeat counts; max 0 means unbounded
    uint8_t max = 1;
    uint8_t flags = ITEM_KEEP;

    bool kept() const { return flags & ITEM_KEEP; }
    bool delimited() const { return flags & ITEM_DELIMITED; }
};

struct Ast_node {
    const char* start = nullptr;  // matched span in the parsed text
    const char* end = nullptr;
    std::optional<std::string> text;  // cache of ast_text
    bool empty = false;               // placeholder of an absent optional item
    Token_def* token = nullptr;       // the token (or pattern) that matched
    int child_count = 0;
    Ast_node** children = nullptr;  // in input order

    // Child i, or null when there is none.
    Ast_node* child(int i) const { return i >= 0 && i < child_count ? children[i] : nullptr; }
    int code() const { return token ? token->code : 0; }
    const char* name() const { return token ? token->name.c_str() : ""; }
};

class Token_parser {
public:
    Token_parser() = default;
    ~Token_parser();  // frees every token, phrase and pattern of the grammar
    Token_parser(const Token_parser&) = delete;
    Token_parser& operator=(const Token_parser&) = delete;

    // Makes this grammar the current one (every operation below does so).
    void activate();
    // The current grammar, null before any was activated.
    static Token_parser* current();

    // Defines a token from its descriptor with a code. Returns the token,
    // or null with the reason in *error. The first definition of a grammar
    // defines its default tokens first.
    Token_def* define_token(const char* descriptor, int code, std::string* error = nullptr);
    // Defines the default tokens (once per grammar): 1, or 0 on failure.
    int define_default_tokens();
    // The entry of this name, created undefined when there is none. A null
    // name or one beginning with '/' or '(' always gets a new anonymous entry.
    Token_def* get_token(const char* name);
    // The named entry, or null; never creates one.
    Token_def* find_token(const char* name) const;

    // Matches token at the start of text. Returns the tree's root and sets
    // *end (when given) to the end of the matched prefix; or null (with
    // *error empty when the text just does not match).
    Ast_node* parse(const char* text, Token_def* token, const char** end = nullptr,
                    std::string* error = nullptr);
    // The same for the token named by name (letters, digits and underscores
    // after optional white space), taken as get_token does.
    Ast_node* parse_name(const char* text, const char* name, const char** end = nullptr,
                         std::string* error = nullptr);

    // Named entries, sorted by strcmp (the hidden default delimiter, renamed
    // "#sys_default_delimiter", keeps its original place).
    Token_def* named_tokens() const { return named_; }
    Token_def* anonymous_tokens() const { return anonymous_; }
    Token_def* delimiter_token() const { return delimiter_; }
    bool has_default_tokens() const { return defaults_; }

    // Parsing skips an attempt at a token whose first characters rule out
    // the text at hand; this never changes a result. Off: try everything.
    void use_first_char_filter(bool on) { filter_ = on; }

private:
    friend class Token_matcher;
    Token_def* define_defaults_now();
    Token_def* new_anonymous(const char* name);
    void analyze();

    Token_def* named_ = nullptr;          // sorted ascending by strcmp
    std::vector<Token_def*> sorted_;      // named_'s entries in order, without the hidden delimiter
    Token_def* anonymous_ = nullptr;      // pattern and group tokens, newest first
    Token_def* delimiter_ = nullptr;      // the entry named "default_delimiter"
    bool defaults_ = false;               // default tokens defined
    Token_def* sys_delimiter_ = nullptr;  // "#sys_default_delimiter"
    bool stale_ = true;                   // tokens changed since the analysis
    bool filter_ = true;
    bool delimiter_filter_ = false;  // the delimiter's set may rule out a skip
};

// The node's text: the concatenated texts of its children, else its span
// ("" for a placeholder or a null node). Owned by the node.
const char* ast_text(Ast_node* node);

// Frees a tree (null is ignored).
void free_ast(Ast_node* node);

// Numeric values of a node: 1 with *value set, or 0 with *value untouched
// when the text is no number of the kind or lies outside the type's range.
int ast_to_int(Ast_node* node, int* value);
int ast_to_unsigned(Ast_node* node, unsigned int* value);
int ast_hex_to_int(Ast_node* node, int* value);
int ast_to_float(Ast_node* node, float* value);
int ast_to_double(Ast_node* node, double* value);

// While a file is set, every parse writes the token's definition, the text
// and the resulting tree to it. Null switches the trace off.
void set_parse_trace_file(FILE* file);

// One line a node, pre-order: a tab per depth level, then name: "text".
void print_ast(FILE* file, Ast_node* node, int depth = 0);

// Copies a tree with a private copy of the text its root spans, so that the
// copy outlives the parsed text; *text_copy receives that text.
Ast_node* copy_ast_with_text(Ast_node* node, std::unique_ptr<char[]>* text_copy);
// Moves every span of a tree from old_base to new_base (same offsets).
void rebase_ast(Ast_node* node, const char* old_base, const char* new_base);

// Writes a token's definition as the trace shows it.
void print_token_def(FILE* file, const Token_def* token);
