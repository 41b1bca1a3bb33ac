/*
 * Turns source text into the linked list of line objects and keeps the tables that belong to one
 * file. parse_source_text walks the text: each line is read by the lexer or, failing that, by the
 * grammar. Both readings go through build_token, and dispatch_uword then makes an instruction or a
 * directive, appends it to uword_list and binds it. Token names are resolved against the synonyms
 * on demand and cached. init_uword_grammar has to run before any parsing and begin_file before
 * each file, because the lists, counters and position are globals. The rest handles the
 * intermediate file, listing positions, register value tables and statistics.
 */
#include "assembler/frontend/frontend.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>

#include "assembler/common/options.h"
#include "assembler/common/run_files.h"
#include "assembler/frontend/directives.h"
#include "assembler/frontend/line_lexer.h"
#include "assembler/frontend/scopes.h"
#include "assembler/frontend/uword.h"
#include "assembler/frontend/uword_alu.h"
#include "assembler/frontend/uword_branch.h"
#include "assembler/frontend/uword_ref.h"
#include "assembler/preprocessor/pp_expr.h"
#include "kernel/kutil.h"
#include "kernel/parse/token_parser.h"
#include "platform/output_file.h"

// Owns its objects: free_all deletes them, while unlink hands one back to the caller.
Uword_list uword_list;
Token_list pending_labels;
// Null until init_uword_grammar has run. Name resolution checks for that and skips the import
// forms, but the line grammar is used without a check.
Token_parser* uword_grammar = nullptr;
int uword_instruction_count = 0;
// Indexed by UK_ kind. new_instruction adds to it for the kinds its switch counts; the two ALU
// kinds and the default case return before the count.
int uword_kind_count[UWORD_KIND_COUNT] = {};
int directive_kind_count[UWORD_KIND_COUNT] = {};
int segments_in_use = 1;
int highest_segment_allowed = 1;
int current_segment = 0;
// The place up to which newlines have been counted, with the line and file there. Its pointer
// refers into the text being parsed, so it means nothing once that text is gone.
Running_pos running_pos;

namespace {

// A std::set does not move its elements, so the character pointers handed out stay valid while
// other names are added. They die with the table in free_file_objects.
std::set<std::string>* file_name_table = nullptr;
std::string uci_name;
// Non-null from a successful open until the file is closed or discarded; close_intermediate_file
// uses that to tell whether there is anything to commit.
FILE* uci_file = nullptr;
platform::Output_file uci_output;
// Kept from file to file: free_file_objects calls these functions but does not clear the list, so
// registering once is enough.
std::vector<void (*)()> file_releases;
// The listing bytes from start up to but not including end, and the source position they came
// from.
struct Listing_span {
    long start;
    long end;
    Source_pos pos;
};
std::vector<Listing_span> listing_spans;  // in file order

// The line grammar's descriptors, in definition order, with their tags.
struct Rule {
    const char* descriptor;
    // Becomes the code of the tree nodes the rule makes. Rules with 0 are told apart by name, as
    // build_token_list does.
    int tag;
};
// Ast_word relies on the order of parts in token, sub_token, label and the directive rules: child
// 0 is the leading comment, child 1 the name, child 2 the operands and the last child the trailing
// comment. A part added in front or between shifts them all.
const Rule grammar_rules[] = {
    {R"~(ws!( /\s+/ ))~", 0},
    {R"~(token_name( /(&\s*)?[-+$<>!=_@#a-zA-Z0-9~]+/ | const_expr ))~", 0},
    {R"~(const_expr( /\(/! const_expr2 /\)/! ))~", UTAG_CONST_EXPR},
    {R"~(const_expr2( (/[^]()]+/ | ( /\(/ const_expr2 /\)/ )+ )* ))~", 0},
    {R"~(pre_comment( /(\s|(;.*\n))*/ ))~", 0},
    {R"~(post_comment( /( |\t)*(;.*)?(\n)?/ ))~", 0},
    {R"~(token_operands( =/\[/! sub_token (=/,/! sub_token)* /]/! ))~", 0},
    {R"~(token( pre_comment token_name token_operands? post_comment ))~", UTAG_TOKEN},
    {R"~(sub_token( pre_comment token_name token_operands? pre_comment ))~", UTAG_SUB_TOKEN},
    {R"~(label( pre_comment /(\w)+#?/ /:/! post_comment ))~", UTAG_LABEL},
    {R"~(uword( label* token (/,/! token)* ))~", 0},
    {R"~(directive_pre_comment( /( |\t)*/ ))~", 0},
    {R"~(quoted_string ( /\"/! /[^"]*/ /\"/! ))~", UTAG_QUOTED},
    {R"~(directive_name( /\.[a-zA-Z0-9_$]+/ ))~", 0},
    {R"~(directive_operands( directive_operand ((=/,/!)? directive_operand)* ))~", 0},
    {R"~(directive_operand( directive_pre_comment (token_name|quoted_string) directive_sub_operand? directive_dummy? ))~",
     0},
    {R"~(directive_sub_operand( /This is a place holder for sub-operands that don't exist/ ))~", 0},
    {R"~(directive_dummy( /This is a place holder for sub-operands that don't exist/ ))~", 0},
    {R"~(directive_parse( pre_comment directive_name directive_operands? post_comment ))~", 0},
    {R"~(directive( label* (directive_parse2|directive_parse) ))~", 0},
    {R"~(shift_spec( /(<<rot|<<|>>rot|>>)(indirect)?/ inum? eol! ))~", 0},
    {R"~(generic_line( directive | uword ))~", 0},
    {R"~(directive_parse2( pre_comment directive_name2 directive_operands2? post_comment ))~", 0},
    {R"~(directive_name2( /\.macro_ref/ | /\.if/ | /\.elif/ | /\.while/ | /\.until/ ))~", 0},
    {R"~(directive_operands2( directive_operand2 directive_dummy* ))~", 0},
    {R"~(directive_operand2( directive_pre_comment directive_eol directive_dummy? directive_dummy? ))~", 0},
    {R"~(directive_eol( /.*/ ))~", 0},
    {R"~(restricted_token_name( /\|?[-+$<!=_@#a-zA-Z0-9~]+/ ))~", 0},
    {R"~(import_shift( />>/! inum ))~", 0},
    {R"~(import_token( restricted_token_name import_shift? ))~", 0},
};

// With their lengths: a name is told from most of them by its length alone.
constexpr std::string_view alu_operators[] = {"b",   "~b",  "+",      "-",       "or",  "and", "~and", "and~",
                                              "b-a", "xor", "+carry", "+ifsign", "+16", "+8",  "+4"};

// True when n is a number; *value receives its low 32 bits and *beyond
// (when given) whether it needs more: above 0xFFFFFFFF, or below
// -0x80000000.
bool is_number_text(const std::string& n, int32_t* value, bool* beyond = nullptr)
{
    // Clamping at every digit keeps the product far below 64 bits however long the number is. Once
    // at the limit the value stays there, so the excess is still seen at the end.
    constexpr uint64_t limit = uint64_t{1} << 33;  // saturates well past 32 bits
    uint64_t magnitude = 0;
    bool negative = false;
    // At least one digit must follow the prefix: a bare "0x" goes to the decimal branch and fails
    // on the "x". So does "-0x10", since a sign is accepted for decimal numbers alone.
    if (n.size() > 2 && n[0] == '0' && (n[1] == 'x' || n[1] == 'X')) {
        for (size_t i = 2; i < n.size(); ++i) {
            // The digits are the same in every locale: tested directly.
            const char c = n[i];
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                return false;
            magnitude = std::min(magnitude * 16 + static_cast<uint64_t>(digit), limit);
        }
    } else {
        // Reading n[0] of an empty std::string gives a NUL, so an empty name gets past this line
        // and is refused by the length test, like a lone sign.
        size_t i = n[0] == '+' || n[0] == '-' ? 1 : 0;
        if (i >= n.size())
            return false;
        negative = n[0] == '-';
        for (size_t k = i; k < n.size(); ++k) {
            if (n[k] < '0' || n[k] > '9')
                return false;
            magnitude = std::min(magnitude * 10 + static_cast<uint64_t>(n[k] - '0'), limit);
        }
    }
    // The negation is done unsigned, where it wraps: "-1" gives 0xFFFFFFFF and is stored as -1.
    // "4294967295" gives the same bits and also ends up as -1.
    uint32_t low = static_cast<uint32_t>(magnitude);
    *value = static_cast<int32_t>(negative ? 0u - low : low);
    // The negative limit is one more than the largest positive int32_t: "-2147483648" still fits
    // and "-2147483649" is beyond.
    if (beyond)
        *beyond = negative ? magnitude > 0x80000000u : magnitude > 0xFFFFFFFFu;
    return true;
}

void count_lines_to(Running_pos& pos, const char* to)
{
    // The position moves forward and not back, so a newline is counted once even when callers pass
    // overlapping ends. A null position, as begin_file leaves it, is left alone.
    if (!pos.at || !to || to <= pos.at)
        return;
    for (const char* p = pos.at; p < to; ++p)
        if (*p == '\n')
            ++pos.line;
    pos.at = to;
}

std::string lower(std::string s)
{
    // tolower is undefined for negative values, which a plain char above 127 may be; hence the
    // cast through unsigned char.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string node_text(Ast_node* n)
{
    // An optional part that did not match reads as empty text, so callers need no test of their
    // own.
    return n && !n->empty ? std::string(ast_text(n)) : std::string();
}

// Non-placeholder children of a list node.
std::vector<Ast_node*> list_children(Ast_node* n)
{
    std::vector<Ast_node*> out;
    if (!n || n->empty)
        return out;
    // Skipped children close up, so an index into the result is not the child's index in the node.
    for (int i = 0; i < n->child_count; ++i)
        if (n->child(i) && !n->child(i)->empty)
            out.push_back(n->child(i));
    return out;
}

// The name of a token from its name node: constant expressions become their
// value, the address operator is taken off, the rest lower-cased.
void set_token_name(Uword_token& t, Ast_node* name_node)
{
    Ast_node* inner = name_node;
    // A token_name node may merely wrap a constant expression as its one child. Stepping inside
    // brings the tag that decides the treatment into view.
    if (inner && inner->code() == 0 && inner->child_count == 1 && inner->child(0) &&
        (inner->child(0)->code() == UTAG_CONST_EXPR || inner->child(0)->code() == UTAG_QUOTED))
        inner = inner->child(0);
    if (inner && inner->code() == UTAG_QUOTED) {
        // Quoted text keeps its case and is not looked up as a synonym; the flag also makes write
        // put the quotes back.
        t.is_quoted = true;
        t.name = node_text(inner);
        return;
    }
    if (inner && inner->code() == UTAG_CONST_EXPR) {
        std::string expr = node_text(inner);
        ucp_ExprStack stack;
        int32_t value = 0;
        std::string error;
        // The name becomes the decimal text of the value, so "(2+3)" turns into "5" and later
        // counts as a number. A failed evaluation is reported and leaves "0", so that the line can
        // still be built.
        if (evaluate_constant(stack, expr.data(), expr.data() + expr.size(), &value, &error)) {
            t.name = std::to_string(value);
        } else {
            mcasm_error("Invalid constant expression: %s : %s\n", expr.c_str(), error.c_str());
            t.name = "0";
        }
        return;
    }
    std::string text = node_text(name_node);
    // Spaces may stand between the operator and the name: "& $Xfer" becomes the name "$xfer" with
    // is_address set. Whether the name can take an address is checked in build_token, once any
    // index has been joined on.
    if (!text.empty() && text[0] == '&') {
        size_t i = 1;
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        text = text.substr(i);
        t.is_address = true;
    }
    t.name = lower(text);
}

// The two readings of a line give their words through one face, so that
// the tokens are made from them the same way.

// A node of the line grammar's tree.
class Ast_word {
public:
    explicit Ast_word(Ast_node* node) : node_(node)
    {
        // A label's third child is not an operand list, so its operands stay empty.
        if (is_label())
            return;
        Ast_node* list = node->child(2);
        operands_ = list_children(list);
        // Directive operands have placeholder children where a token has its
        // operand list.
        if (!operands_.empty() && list->code() == 0 && std::strcmp(list->name(), "token_operands") != 0 &&
            std::strcmp(list->name(), "directive_operands") != 0 &&
            std::strcmp(list->name(), "directive_operands2") != 0)
            operands_.clear();
    }
    bool is_label() const { return node_->code() == UTAG_LABEL; }
    bool is_sub() const { return node_->code() == UTAG_SUB_TOKEN; }
    void leading_into(std::string& out) const { out = node_text(node_->child(0)); }
    void name_into(Uword_token& t) const { set_token_name(t, node_->child(1)); }
    const char* name_end() const { return node_->child(1) ? node_->child(1)->end : nullptr; }
    size_t operand_count() const { return operands_.size(); }
    Ast_word operand(size_t i) const { return Ast_word(operands_[i]); }
    void trailing_into(std::string& out) const
    {
        // A node that ends with its name has no trailing text, and the name must not be written
        // twice.
        Ast_node* last = node_->child(node_->child_count - 1);
        if (last && last != node_->child(1))
            out = node_text(last);
    }

private:
    // Borrowed: the tree has to outlive the words made from it. The tokens copy their texts, so
    // the tree can be freed once they are built.
    Ast_node* node_;
    std::vector<Ast_node*> operands_;
};

inline void append_span(std::string& out, const char* begin, const char* end)
{
    if (begin != end)
        out.append(begin, static_cast<size_t>(end - begin));
}

// A word of the lexer's reading: plain names only.
class Lexed_view {
public:
    Lexed_view(const Lexed_line& line, int index) : line_(line), w_(line.words[static_cast<size_t>(index)]) {}
    bool is_label() const { return w_.is_label; }
    bool is_sub() const { return w_.is_sub; }
    // The texts go straight into the new token's empty strings, and an
    // empty text costs no call.
    void leading_into(std::string& out) const { append_span(out, w_.leading_begin, w_.leading_end); }
    void name_into(Uword_token& t) const
    {
        // The name is appended, which relies on the token being new and its name empty.
        append_span(t.name, w_.name_begin, w_.name_end);
        for (char& c : t.name)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
    }
    const char* name_end() const { return w_.name_end; }
    size_t operand_count() const { return static_cast<size_t>(w_.operand_count); }
    Lexed_view operand(size_t i) const
    {
        // A word's operands are a run in line_.operands, and each entry there is an index into
        // line_.words. With first_operand 4, operand 1 is the word whose index stands in
        // operands[5].
        return Lexed_view(line_, line_.operands[static_cast<size_t>(w_.first_operand) + i]);
    }
    void trailing_into(std::string& out) const { append_span(out, w_.trailing_begin, w_.trailing_end); }

private:
    // Both references point into the lexer's line, whose buffers are used again for the next line,
    // so a view must not be kept past the line it was made for.
    const Lexed_line& line_;
    const Lexed_word& w_;
};

// Compared after lower-casing, so a spelling in any mix of cases is caught; a quoted name is
// caught in this spelling alone.
constexpr std::string_view reserved_name = "_default_value_";

// Builds one token and, by recursion, its operands in text order. The order matters because
// count_lines_to moves forward only: the token takes the line on which its name ends, with the
// newlines of its leading comment already counted.
template <class Word>
std::unique_ptr<Uword_token> build_token(const Word& node, Running_pos& pos)
{
    // Default-initialised: the members' own initialisers are all it needs,
    // without clearing the whole object first.
    std::unique_ptr<Uword_token> t(new Uword_token);
    bool label = node.is_label();
    t->is_label = label;
    node.leading_into(t->leading);
    node.name_into(*t);
    if (const char* end = node.name_end())
        count_lines_to(pos, end);
    t->pos = Source_pos{pos.line, pos.file};
    if (t->name.size() == reserved_name.size() && t->name == reserved_name)
        mcasm_error("The name \"_DEFAULT_VALUE_\" is reserved and cannot be used.\n");
    if (!label && node.operand_count() > 0) {
        // The index is itself built as a token, so it may be an expression or have an index of its
        // own: "x[(1+2)]" first gives the index name "3" and then the register name "x3".
        if (node.is_sub()) {
            // name[3] is the register name3.
            if (node.operand_count() != 1) {
                mcasm_error("Error in array index for %s.\n", t->name.c_str());
                // The results are dropped, but building them still reports errors inside them and
                // moves the line count past their names.
                for (size_t i = 0; i < node.operand_count(); ++i)
                    build_token(node.operand(i), pos);
            } else {
                auto index = build_token(node.operand(0), pos);
                t->name += index->name;
            }
        } else {
            // On a top-level token the brackets hold an operand list. Its tokens stay separate,
            // and write puts the brackets back unless flat text is asked for.
            t->has_brackets = true;
            t->subs.reserve(node.operand_count());
            for (size_t i = 0; i < node.operand_count(); ++i)
                t->subs.push_back(build_token(node.operand(i), pos));
        }
    }
    node.trailing_into(t->trailing);
    // Checked last because the tests below resolve the name and cache what they find, so an index
    // must already be part of it: "&$x[2]" is tested as "$x2".
    if (t->is_address) {
        if (!t->is_register_name())
            mcasm_error("Address operator applied to non-register: \"%s\".\n", t->name.c_str());
        else if (!t->is_transfer_register())
            mcasm_error("Address operator applied to GPR: \"%s\".\n", t->name.c_str());
    }
    return t;
}

Uword* make_instruction(Token_list tokens, int kind)
{
    // The factory picks the class for the kind and counts it.
    return new_instruction(std::move(tokens), kind);
}

// The characters of a restricted name (an import's name): those of a
// name but ">".
bool is_restricted_name_char(char c)
{
    // strchr also finds the terminating NUL of its string, so a NUL character has to be excluded
    // first.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != '\0' && std::strchr("-+$<!=_@#~", c) != nullptr);
}

bool starts(const std::string& s, const char* prefix)
{
    // Searching backwards from position 0 compares at the start alone and does not scan the rest
    // of the string.
    return s.rfind(prefix, 0) == 0;
}

// The instruction kind an opcode names, or -1 for a directive (or an
// unknown opcode). The whole names come first; then the families, whose
// order matters ("br=byte" before "br_bset" before the other branches).
int opcode_kind(const std::string& n)
{
    // The keys view string literals, which live as long as the program, and the lookup views n, so
    // no string is copied.
    static const std::unordered_map<std::string_view, int> whole = {
        {"alu", UK_ALU},
        {"alu_shf", UK_ALU_SHF},
        {"dbl_shf", UK_DBL_SHF},
        {"ld_field", UK_LD_FIELD},
        {"ld_field_w_clr", UK_LD_FIELD},
        {"load_addr", UK_LOAD_ADDR},
        {"ctx_arb", UK_CTX_ARB},
        {"jump", UK_JUMP},
        {"pci_dma", UK_PCI_DMA},
        {"rtn", UK_RTN},
        {"sdram", UK_SDRAM},
        {"sram", UK_SRAM},
        {"scratch", UK_SCRATCH},
        {"t_fifo_wr", UK_T_FIFO_WR},
        {"r_fifo_rd", UK_R_FIFO_RD},
        {"csr", UK_CSR},
        {"local_csr_rd", UK_LOCAL_CSR_RD},
        {"local_csr_wr", UK_LOCAL_CSR_WR},
        {"fast_wr", UK_FAST_WR},
        {"find_bset", UK_FIND_BSET},
        {"find_bset_with_mask", UK_FIND_BSET},
        {"load_bset_result1", UK_LOAD_BSET_RESULT},
        {"load_bset_result2", UK_LOAD_BSET_RESULT},
        {"nop", UK_NOP},
    };
    struct Family {
        const char* prefix;
        int kind;
    };
    // The first matching prefix wins: "br_bset" stops at "br_b", while "br=ctx" passes the first
    // four and stops at "br". Whatever begins with "br" or "immed" is taken as that family, so a
    // misspelt ending is not reported as an unknown opcode by dispatch_uword.
    static const Family families[] = {
        {"immed", UK_IMMED}, {"br=by", UK_BBYTE}, {"br!=by", UK_BBYTE},
        {"br_b", UK_BBS},    {"br", UK_BRANCH},   {"hash", UK_HASH},
    };
    auto it = whole.find(std::string_view(n));
    if (it != whole.end())
        return it->second;
    // The CRC form of the SDRAM reference came with revision 5.
    if (n == "sdram_crc" && mcasm_options && mcasm_options->revision_min > 4)
        return UK_SDRAM;
    for (const Family& f : families)
        if (starts(n, f.prefix))
            return f.kind;
    // A directive name begins with a dot and so matches no prefix; dispatch_uword passes it on to
    // make_directive.
    return -1;
}

}  // namespace

// ---- Uword_token ----------------------------------------------------------------

// Several tokens a line: each must be a block of the pool.
static_assert(sizeof(Uword_token) <= file_pool_largest);

void* Uword_token::operator new(size_t size)
{
    return file_pool_take(size);
}

void Uword_token::operator delete(void* p, size_t size) noexcept
{
    // The size has to equal the one taken, because it selects the free list: 100 bytes go to step
    // 7, the 112-byte blocks. A different size would put the block among blocks of another length.
    file_pool_give(p, size);
}

const std::string& Uword_token::resolve_name_first()
{
    if (is_quoted)
        return resolve_to_name();
    // A local name's value replaces the name itself, so write puts out the value, and the old name
    // is kept for tested_name. Any other synonym fills resolved alone, and the token is still
    // written under its own name.
    if (Syn* syn = synonym_list.find(name)) {
        if (syn->is_local_name()) {
            name_before_substitution = name;
            name = syn->value;
            return resolve_to_name();
        }
        resolved = syn->value;
        return *resolved;
    }
    // A name without ">" has no import shift: it names an import when it is
    // one restricted name ("|" allowed in front) that names one.
    if (uword_grammar && name.find('>') == std::string::npos) {
        // Without the "|" it is the name just looked up, and found nothing.
        const bool bar = !name.empty() && name[0] == '|';
        bool restricted = bar && name.size() > 1;
        for (size_t i = 1; i < name.size() && restricted; ++i)
            restricted = is_restricted_name_char(name[i]);
        Syn* syn = restricted ? synonym_list.find(name.substr(1)) : nullptr;
        if (!syn || !syn->is_import())
            return resolve_to_name();
        // An import counts as the number 0 here, so it passes wherever a numeric operand is
        // accepted.
        resolved.emplace("0");
        return *resolved;
    }
    if (uword_grammar) {
        const char* end = nullptr;
        Ast_node* tree = uword_grammar->parse_name(name.c_str(), "import_token", &end);
        // The whole name has to match. When text is left over after the import form, the token is
        // treated as an ordinary name.
        if (tree && end && *end == '\0') {
            std::string base = node_text(tree->child(0));
            if (!base.empty() && base[0] == '|')
                base.erase(0, 1);
            Syn* syn = synonym_list.find(base);
            if (syn && syn->is_import()) {
                Ast_node* shift = tree->child(1);
                int amount = 0;
                // Without a shift the amount stays 0. A shift that cannot be read as an int
                // becomes -1, so that the range test below reports both cases; 0 to 31 are
                // accepted.
                if (shift && !shift->empty && shift->child(0) && !ast_to_int(shift->child(0), &amount))
                    amount = -1;
                // Both returns below leave before the free at the end of the block, and the amount
                // has already been copied out of the tree.
                free_ast(tree);
                if (amount < 0 || amount > 31) {
                    mcasm_error("Invalid import shift specifier: %d\n", amount);
                    return resolve_to_name();
                }
                resolved = "0";
                return *resolved;
            }
        }
        free_ast(tree);
    }
    return resolve_to_name();
}

bool Uword_token::resolved_number(int32_t* value, bool* beyond)
{
    // The text is examined once and a failure is remembered too, so asking again about a name that
    // is no number costs no second scan. set_name resets the state.
    if (number_state_ == NUMBER_UNREAD) {
        const std::string& n = resolve_name();
        number_state_ = is_number_text(n, &number_value_, &number_beyond_) ? NUMBER_READ : NUMBER_NONE;
    }
    if (number_state_ == NUMBER_NONE)
        return false;
    *value = number_value_;
    if (beyond)
        *beyond = number_beyond_;
    return true;
}

bool Uword_token::numeric_value_first(int32_t* value)
{
    const std::string& n = resolve_name();
    if (n.empty())
        return false;
    // An empty name is no number; otherwise the cached reading answers.
    return resolved_number(value, nullptr);
}

bool Uword_token::beyond_32_bits_first()
{
    const std::string& n = resolve_name();
    int32_t v;
    bool beyond = false;
    return !n.empty() && resolved_number(&v, &beyond) && beyond;
}

bool Uword_token::does_not_fit(uint32_t mask)
{
    int32_t v;
    // A name that is no number is not reported as too large; the caller has to test for that
    // separately.
    if (!numeric_value(&v))
        return false;
    if (beyond_32_bits())
        return true;
    // A negative number fits when all its bits outside the mask are ones. With mask 0xFF, 255 and
    // -256 (0xFFFFFF00) fit, while 256 and -257 (0xFFFFFEFF) do not. The literal 0xFFFFFFFF reads
    // as -1 and therefore fits as well.
    uint32_t u = static_cast<uint32_t>(v);
    if (v >= 0)
        return (u & mask) != u;
    return (u & ~mask) != ~mask;
}

const std::string& Uword_token::tested_name()
{
    // Resolving comes first, because it is what fills name_before_substitution.
    const std::string& r = resolve_name();
    if (name_before_substitution)
        return *name_before_substitution;
    return r;
}

namespace {

// What isalnum answers in the C locale (the assembler never sets another),
// and "_", without a call a character: every operand of every word is
// tested.
inline bool is_register_name_char(char c)
{
    const unsigned u = static_cast<unsigned char>(c);
    // Unsigned subtraction wraps, so one comparison tests both ends of a range. Setting bit 0x20
    // folds upper case onto lower; "@" becomes 0x60, one below "a", and wraps out of range.
    return u - '0' < 10u || (u | 0x20u) - 'a' < 26u || c == '_';
}

}  // namespace

bool Uword_token::register_name_first()
{
    // The address operator makes a token count as the number 0; the name
    // itself decides.
    int32_t v;
    const std::string& r = resolve_name();
    if (r.empty() || resolved_number(&v, nullptr))
        return false;
    // A "#" anywhere in the token's own name rules out a register, even where the name tested
    // afterwards is a different text.
    if (name.find('#') != std::string::npos)
        return false;
    const std::string& n = tested_name();
    // Takes off an optional "@" and up to two "$" in that order; at least one letter, digit or "_"
    // must follow. "@$$x1" passes on "x1", while "$$" alone and "$$$x" fail.
    size_t i = 0;
    if (i < n.size() && n[i] == '@')
        ++i;
    if (i < n.size() && n[i] == '$')
        ++i;
    if (i < n.size() && n[i] == '$')
        ++i;
    if (i >= n.size())
        return false;
    for (; i < n.size(); ++i)
        if (!is_register_name_char(n[i]))
            return false;
    return true;
}

bool Uword_token::is_transfer_register()
{
    if (!is_register_name())
        return false;
    // Looks at the resolved name, not the one before substitution, so a synonym is classed by the
    // register it stands for.
    const std::string& n = resolve_name();
    size_t i = !n.empty() && n[0] == '@' ? 1 : 0;
    return i < n.size() && n[i] == '$';
}

bool Uword_token::is_sram_transfer_register()
{
    if (!is_transfer_register())
        return false;
    // One "$" means SRAM and two mean SDRAM, after an optional "@": "$x" and "@$x" are SRAM, "$$x"
    // is SDRAM. The first character can be read without a length test because the transfer test
    // has already required a "$".
    const std::string& n = resolve_name();
    size_t i = n[0] == '@' ? 1 : 0;
    return !(i + 1 < n.size() && n[i + 1] == '$');
}

bool Uword_token::is_sdram_transfer_register()
{
    return is_transfer_register() && !is_sram_transfer_register();
}

bool Uword_token::is_absolute()
{
    return is_register_name() && !resolve_name().empty() && resolve_name()[0] == '@';
}

bool Uword_token::is_alu_operator()
{
    const std::string& n = resolve_name();
    for (std::string_view op : alu_operators)
        if (n == op)
            return true;
    return false;
}

void Uword_token::set_name(const std::string& text, const char* suffix)
{
    // Built in place: the text may be the name itself.
    if (&text != &name)
        name.assign(text);
    if (suffix)
        name.append(suffix);
    // The limit covers name and suffix together, so on a long name it is the suffix that gets cut.
    if (name.size() > 79)
        name.resize(79);
    // Everything derived from the old name is dropped together. A state left behind would go on
    // answering for a name the token no longer has.
    resolved.reset();
    resolved_is_name_ = false;
    number_state_ = NUMBER_UNREAD;
    register_state_ = REGISTER_UNREAD;
    register_generation_ = 0;
}

void Uword_token::swap_names(Uword_token& other)
{
    // The name moves with its resolution and number reading, so neither has to be worked out
    // again. Position, surrounding text, operands and flags stay with their own token.
    std::swap(name, other.name);
    std::swap(resolved, other.resolved);
    std::swap(resolved_is_name_, other.resolved_is_name_);
    std::swap(number_state_, other.number_state_);
    std::swap(number_beyond_, other.number_beyond_);
    std::swap(number_value_, other.number_value_);
    // The name tested may be the token's own name before substitution,
    // which stays: both are read again.
    register_state_ = REGISTER_UNREAD;
    other.register_state_ = REGISTER_UNREAD;
    register_generation_ = 0;
    other.register_generation_ = 0;
}

void Text_sink::grow(size_t more)
{
    // Starts at 256 bytes or twice the present size and doubles until the addition fits: an empty
    // sink asked for 600 bytes goes from 256 through 512 to 1024.
    size_t capacity = std::max<size_t>(capacity_ * 2, 256);
    while (capacity - size_ < more)
        capacity *= 2;
    // realloc leaves the old block alone when it fails, and data_ still points to it then, so
    // nothing is lost when the exception is thrown.
    char* data = static_cast<char*>(std::realloc(data_, capacity));
    if (!data)
        throw std::bad_alloc();
    data_ = data;
    capacity_ = capacity;
}

void Uword_token::write(std::string& out, bool flat, bool comma)
{
    Text_sink text;
    write(text, flat, comma);
    out.append(text.data(), text.size());
}

void Uword_token::write(Text_sink& out, bool flat, bool comma)
{
    // Leading and trailing text are written around the token, so the comments and spacing of the
    // source line come through. With flat set, the operands follow without brackets or commas.
    out.put_c_text(leading);
    if (is_address) {
        // An address operand is written as a number worked out from its register, so the register
        // must be known by the time the line is written.
        out.put(std::to_string(register_address_text_value(Register::get_Reg(this))));
    } else if (is_quoted) {
        out.put('"');
        out.put_c_text(name);
        out.put('"');
    } else {
        out.put_c_text(name);
    }
    if (is_label)
        out.put(':');
    if (has_brackets) {
        if (!flat)
            out.put('[');
        for (size_t i = 0; i < subs.size(); ++i) {
            // Flat operands lose their commas: keep them apart.
            if (flat && subs[i]->leading.empty())
                out.put(' ');
            subs[i]->write(out, flat, !flat && i + 1 < subs.size());
        }
        if (!flat)
            out.put(']');
    }
    // The comma goes before the trailing text: that text may hold a ";" comment, which would
    // otherwise swallow it.
    if (comma)
        out.put(',');
    out.put_c_text(trailing);
}

// ---- Lists ------------------------------------------------------------------------

void Uword_list::append(Uword* u)
{
    // The list takes over the object, which must not be in a list already, since both its links
    // are overwritten.
    u->prev = tail;
    u->next = nullptr;
    if (tail)
        tail->next = u;
    else
        head = u;
    tail = u;
    ++count;
}

void Uword_list::insert_after(Uword* where, Uword* u)
{
    // A null place means the front of the list, which also covers the empty list, where the tail
    // has to be set too.
    if (!where) {
        u->prev = nullptr;
        u->next = head;
        if (head)
            head->prev = u;
        head = u;
        if (!tail)
            tail = u;
        ++count;
        return;
    }
    u->prev = where;
    u->next = where->next;
    if (where->next)
        where->next->prev = u;
    else
        tail = u;
    where->next = u;
    ++count;
}

void Uword_list::unlink(Uword* u)
{
    // The object must be in this list: a missing neighbour is taken to mean that it is the head or
    // the tail. It is not deleted. Its links are cleared, so a loop has to fetch the next object
    // before unlinking.
    if (u->prev)
        u->prev->next = u->next;
    else
        head = u->next;
    if (u->next)
        u->next->prev = u->prev;
    else
        tail = u->prev;
    u->next = u->prev = nullptr;
    --count;
}

void Uword_list::free_all()
{
    for (Uword* u = head; u;) {
        // The next pointer is read before its owner is deleted.
        Uword* n = u->next;
        delete u;
        u = n;
    }
    head = tail = nullptr;
    count = 0;
}

const char* intern_file_name(const std::string& name)
{
    if (!file_name_table)
        file_name_table = new std::set<std::string>;
    // Inserting an existing name returns the entry already there, so equal names give the same
    // pointer until free_file_objects deletes the table.
    return file_name_table->insert(name).first->c_str();
}

const std::string& intermediate_file_name()
{
    // Remains set after the file is closed; the next open or begin_file changes it.
    return uci_name;
}

FILE* open_intermediate_file(const char* source_file)
{
    uci_file = nullptr;
    // The name is settled before anything is made, so that the source (a
    // file named x.uci) is never the one written.
    uci_name = output_file_name(source_file, ".uci", 1);
    // The name has been stored by now, so intermediate_file_name gives it even when this or the
    // open below returns null.
    if (mcasm_output_is_input(uci_name))
        return nullptr;
    if (!uci_output.open(uci_name)) {
        mcasm_error("Could not open output file:  %s\n", uci_name.c_str());
        return nullptr;
    }
    uci_file = uci_output.file();
    // Every word's place in the file is asked for as it is written. A seek
    // in place lets the stream learn its offset once, so that those
    // questions are answered from the stream's buffer and not by the
    // system, once a word.
    std::fseek(uci_file, 0, SEEK_CUR);
    mcasm_set_intermediate_file(uci_file);
    return uci_file;
}

bool close_intermediate_file()
{
    // With nothing open, closing succeeds, so a second call does no harm. Otherwise the result
    // says whether the finished file could be committed.
    if (!uci_file)
        return true;
    uci_file = nullptr;
    mcasm_set_intermediate_file(nullptr);
    return uci_output.commit();
}

void discard_intermediate_file()
{
    // Unlike closing, this does not ask whether a file is open; free_file_objects calls it for
    // every file.
    uci_file = nullptr;
    mcasm_set_intermediate_file(nullptr);
    uci_output.discard();
}

void note_listing_position(long start, long end, const Source_pos& pos)
{
    // Empty spans, negative offsets (ftell gives -1 on failure) and lines without a source
    // position are left out, since they could not answer a lookup.
    if (start < 0 || end <= start || pos.line <= 0)
        return;
    // A second writing of the listing starts over.
    if (!listing_spans.empty() && start <= listing_spans.back().start)
        listing_spans.clear();
    listing_spans.push_back(Listing_span{start, end, pos});
}

Source_pos listing_source_position(long offset)
{
    // The back end asks in file order: the span found last, or the one after
    // it, is tried before the search. A span holds the offset's place when
    // it starts at or before it and the next one starts after it.
    static size_t hint = 0;
    const size_t count = listing_spans.size();
    // Also checks the index against the present count, so a hint left from an earlier, longer
    // listing is refused and the search takes over.
    auto holds = [&](size_t i) {
        return i < count && listing_spans[i].start <= offset &&
               (i + 1 == count || offset < listing_spans[i + 1].start);
    };
    size_t at;
    if (holds(hint)) {
        at = hint;
    } else if (holds(hint + 1)) {
        at = hint + 1;
    } else {
        // upper_bound finds the first span starting after the offset, so the one before it is the
        // candidate. With spans 0 to 40 and 50 to 90, offset 60 finds the second.
        auto it = std::upper_bound(listing_spans.begin(), listing_spans.end(), offset,
                                   [](long o, const Listing_span& s) { return o < s.start; });
        if (it == listing_spans.begin())
            return Source_pos{};
        at = static_cast<size_t>(it - listing_spans.begin()) - 1;
    }
    hint = at;
    const Listing_span& span = listing_spans[at];
    // Spans may have gaps between them: with spans 0 to 40 and 50 to 90, offset 45 picks the first
    // but lies past its end, and gets the empty position.
    return offset < span.end ? span.pos : Source_pos{};
}

void on_file_release(void (*release)())
{
    // Each function is kept once, so a caller may register it anew for every file without having
    // it called twice.
    for (auto r : file_releases)
        if (r == release)
            return;
    file_releases.push_back(release);
}

Uword* first_instruction()
{
    // Directives share the list with the instructions. This and the three functions below step
    // over them, and give null when no instruction is left in that direction.
    Uword* u = uword_list.head;
    while (u && u->is_directive())
        u = u->next;
    return u;
}

Uword* last_instruction()
{
    Uword* u = uword_list.tail;
    while (u && u->is_directive())
        u = u->prev;
    return u;
}

Uword* next_instruction(const Uword* u)
{
    Uword* n = u ? u->next : nullptr;
    while (n && n->is_directive())
        n = n->next;
    return n;
}

Uword* previous_instruction(const Uword* u)
{
    Uword* p = u ? u->prev : nullptr;
    while (p && p->is_directive())
        p = p->prev;
    return p;
}

Uword* instruction_at_offset(const Uword* u, int offset)
{
    // Steps count instructions, not list entries, and running off either end gives null. Offset 0
    // gives u itself, even when it is a directive.
    Uword* at = const_cast<Uword*>(u);
    for (; at && offset > 0; --offset)
        at = next_instruction(at);
    for (; at && offset < 0; ++offset)
        at = previous_instruction(at);
    return at;
}

int highest_set_bit(uint32_t value)
{
    // Counts down from bit 31, so 0x50 gives 6; zero has no bit set and gives -1.
    for (int i = 31; i >= 0; --i)
        if (value & (1u << i))
            return i;
    return -1;
}

int lowest_set_bit(uint32_t value)
{
    // The counterpart from below: 0x50 gives 4, and zero again gives -1.
    for (int i = 0; i < 32; ++i)
        if (value & (1u << i))
            return i;
    return -1;
}

// ---- Grammar ----------------------------------------------------------------------

void init_uword_grammar()
{
    // A second initialisation replaces the grammar and the lists of the first.
    free_file_objects();
    delete uword_grammar;
    uword_grammar = new Token_parser;
    // The rules go in one by one and may name rules further down, as token_name does with
    // const_expr. One that is refused is reported and the rest are still defined.
    for (const Rule& r : grammar_rules) {
        std::string error;
        if (!uword_grammar->define_token(r.descriptor, r.tag, &error))
            mcasm_error("Internal Error: line grammar rule \"%s\": %s\n", r.descriptor, error.c_str());
    }
}

Token_list build_token_list(Ast_node* node, Uword_token** opcode, Running_pos& pos)
{
    // The list returned owns the tokens; *opcode is a plain pointer to the first one that is no
    // label, or null when the line has labels alone.
    Token_list out;
    *opcode = nullptr;
    Ast_node* line = node;
    // generic_line wraps either a directive or an instruction line, and the labels and tokens are
    // the children of that inner node.
    if (line && std::strcmp(line->name(), "generic_line") == 0)
        line = line->child(0);
    for (Ast_node* child : list_children(line)) {
        const char* name = child->name();
        if (std::strcmp(name, "label") != 0 && std::strcmp(name, "token") != 0 &&
            std::strcmp(name, "directive_parse") != 0 && std::strcmp(name, "directive_parse2") != 0)
            continue;
        out.push_back(build_token(Ast_word(child), pos));
        if (!*opcode && !out.back()->is_label)
            *opcode = out.back().get();
    }
    return out;
}

// ---- Instruction objects -------------------------------------------------------------

Uword* new_instruction(Token_list tokens, int kind)
{
    Uword* u = nullptr;
    switch (kind) {
    // The ALU kinds return before the count at the end; their class is handed the kind to start
    // from.
    case UK_ALU:
    case UK_ALU_SHF:
        // Counted once its form is known.
        return new Uword_alu_shf(std::move(tokens), kind);
    case UK_DBL_SHF: u = new Uword_dbl_shf(std::move(tokens)); break;
    case UK_LD_FIELD: u = new Uword_ld_field(std::move(tokens)); break;
    case UK_IMMED: u = new Uword_immed(std::move(tokens)); break;
    case UK_FIND_BSET: u = new Uword_find_bset(std::move(tokens)); break;
    case UK_LOAD_BSET_RESULT: u = new Uword_load_bset_result(std::move(tokens)); break;
    case UK_NOP: u = new Uword_nop(std::move(tokens)); break;
    case UK_BRANCH: u = new Uword_branch(std::move(tokens)); break;
    case UK_BBS: u = new Uword_bbs(std::move(tokens)); break;
    case UK_BBYTE: u = new Uword_bbyte(std::move(tokens)); break;
    case UK_JUMP: u = new Uword_jump(std::move(tokens)); break;
    case UK_RTN: u = new Uword_rtn(std::move(tokens)); break;
    case UK_CTX_ARB: u = new Uword_ctx_arb(std::move(tokens)); break;
    case UK_LOAD_ADDR: u = new Uword_load_addr(std::move(tokens)); break;
    case UK_SDRAM:
    case UK_SRAM:
    case UK_SCRATCH: u = new Uword_mem(std::move(tokens), kind); break;
    case UK_PCI_DMA: u = new Uword_pci_dma(std::move(tokens)); break;
    case UK_R_FIFO_RD:
    case UK_T_FIFO_WR: u = new Uword_fifo(std::move(tokens), kind); break;
    case UK_CSR: u = new Uword_csr(std::move(tokens)); break;
    case UK_HASH: u = new Uword_hash(std::move(tokens)); break;
    case UK_FAST_WR: u = new Uword_fast_wr(std::move(tokens)); break;
    case UK_LOCAL_CSR_RD: u = new Uword_local_csr_rd(std::move(tokens)); break;
    case UK_LOCAL_CSR_WR: u = new Uword_local_csr_wr(std::move(tokens)); break;
    // A kind without a class of its own becomes a plain Uword and is not counted here.
    default: return new Uword(std::move(tokens), kind);
    }
    // Counts the kind the object holds rather than the argument, as many of the classes are not
    // passed one.
    ++uword_kind_count[u->kind];
    return u;
}

int dispatch_uword(Token_list tokens, Uword_token* opcode, const Source_pos& pos)
{
    // Name and position are copied first: the opcode token belongs to the list moved away below,
    // and when no object results it may be gone by the time the error is written.
    const std::string n = opcode ? opcode->name : std::string();
    // The tokens go to the new object; an unknown opcode is reported here.
    const Source_pos opcode_pos = opcode ? opcode->pos : pos;
    const int kind = opcode_kind(n);
    Uword* u = kind >= 0 ? make_instruction(std::move(tokens), kind) : make_directive(std::move(tokens), n);
    if (!u) {
        mcasm_error_at(opcode_pos, "Unexpected opcode detected:  \"%s\".\n", n.c_str());
        return 0;
    }
    // Appended before binding, so that the list owns the object and frees it even when bind fails.
    // The result is 1 for a bound line and 0 for an unknown opcode or a failed bind.
    uword_list.append(u);
    return u->bind(pos) ? 1 : 0;
}

void free_file_objects()
{
    // Drops an intermediate file still being written, so a file that is to be kept must be closed
    // before this runs.
    discard_intermediate_file();
    for (auto release : file_releases)
        release();
    uword_list.free_all();
    listing_spans.clear();
    free_registers();
    free_scopes();
    free_labels();
    pending_labels.clear();
    mcasm_macro_context.clear();
    // Tokens and listing spans hold pointers to these names in their positions, so they are freed
    // first.
    delete file_name_table;
    file_name_table = nullptr;
    running_pos = Running_pos{};
}

// ---- Value tables ---------------------------------------------------------------------

namespace {

void value_line(FILE* f, const Register& r, int value)
{
    std::string head = r.name + " = ";
    // Pads the name and " = " to 25 characters so that the values line up; a longer name is
    // written whole. The value follows in at least two hex digits.
    if (head.size() < 25)
        head.resize(25, ' ');
    std::fprintf(f, "\t%s%02X\n", head.c_str(), static_cast<unsigned>(value));
}

int rel_op_value(const Register& r)
{
    // The register type is marked in bits above the address: address 3 gives 0x13 for SRAM, 0x1B
    // for SDRAM and 0x03 for the rest.
    if (r.type == REG_SRAM)
        return r.address | 0x10;
    if (r.type == REG_SDRAM)
        return r.address | 0x18;
    return r.address;
}

int abs_op_value(const Register& r)
{
    int a = r.address;
    // A relative register keeps its address below a type mark with bit 7 set: address 5 gives
    // 0x85, or 0x95 for SRAM and 0x9D for SDRAM.
    if (r.relative)
        return a | (r.type == REG_SRAM ? 0x90 : r.type == REG_SDRAM ? 0x98 : 0x80);
    // The address is split around bit 4, which stays clear: 0x35 keeps its low digit 5, the 3
    // moves up to bit 5, and the result is 0x65.
    if (r.type == REG_GPR)
        return (a & 0xF) | ((a >> 4) << 5);
    // Here bit 4 is set, and the address is split after its low three bits to leave room for the
    // SDRAM mark in bit 3: address 11 gives 0x33 for SRAM and 0x3B for SDRAM.
    return ((a >> 3) << 5) | 0x10 | (a & 7) | (r.type == REG_SDRAM ? 0x08 : 0);
}

int rel_src_value(const Register& r)
{
    // Address 3 gives 0x23 for SRAM, 0x2B for SDRAM, 0x13 for a B bank register and 0x03
    // otherwise.
    if (r.type == REG_SRAM)
        return r.address | 0x20;
    if (r.type == REG_SDRAM)
        return r.address | 0x28;
    return r.is_b_bank() ? r.address | 0x10 : r.address;
}

int abs_dest_value(const Register& r)
{
    int a = r.address;
    // Relative registers have bits 6 and 7 set: address 3 gives 0xE3 for SRAM, 0xEB for SDRAM,
    // 0xC3 in the A bank and 0xD3 otherwise.
    if (r.relative) {
        if (r.type == REG_SRAM)
            return a | 0xE0;
        if (r.type == REG_SDRAM)
            return a | 0xE8;
        return r.is_a_bank() ? a | 0xC0 : a | 0xD0;
    }
    if (r.type == REG_GPR)
        return r.is_a_bank() ? a : a | 0x40;
    // The bits above the low three move up by one to free bit 3 for the SDRAM mark, and bit 7
    // tells the result from a GPR's: address 11 gives 0x93, or 0x9B for SDRAM.
    return ((a >> 3) << 4) | (r.type == REG_SDRAM ? 0x88 : 0x80) | (a & 7);
}

template <class Pick, class Value>
void write_table(FILE* f, Pick pick, Value value)
{
    // Lines come out in the order of register_list, one for each register that pick accepts.
    for (const auto& [name, r] : register_list)
        if (pick(*r))
            value_line(f, *r, value(*r));
}

}  // namespace

bool write_definition_with_tables(FILE* f, const std::string& definition)
{
    // The position of a marker here is the case number in the switch below, so the two have to
    // change together.
    static const char* const markers[] = {"REL_A_OP/=<", "ABS_A_OP/=<", "REL_B_OP/=<", "AB_REL_SRC/=<",
                                          "ABS_B_OP/=<", "REL_DEST/=<", "ABS_DEST/=<", "XFER_REG/=<"};
    // Every marker must be there, in order, before anything is written.
    std::vector<size_t> line_ends;
    size_t from = 0;
    for (const char* m : markers) {
        size_t at = definition.find(m, from);
        if (at == std::string::npos)
            return false;
        size_t eol = definition.find('\n', at);
        eol = eol == std::string::npos ? definition.size() : eol + 1;
        line_ends.push_back(eol);
        // The next search starts on the following line, so every marker needs a line of its own.
        // When one is missing or out of order, false is returned with nothing written.
        from = eol;
    }
    size_t copied = 0;
    for (size_t i = 0; i < line_ends.size(); ++i) {
        std::fwrite(definition.data() + copied, 1, line_ends[i] - copied, f);
        // A marker on an unfinished last line gets its newline here, so that the table starts on a
        // new line.
        if (line_ends[i] > 0 && definition[line_ends[i] - 1] != '\n')
            std::fputc('\n', f);
        copied = line_ends[i];
        // The filters exclude a bank instead of asking for one, so a register that is in neither
        // bank is listed in the A tables and the B tables alike.
        auto not_b = [](const Register& r) { return !r.is_b_bank(); };
        auto not_a = [](const Register& r) { return !r.is_a_bank(); };
        auto rel = [](const Register& r) { return r.relative; };
        switch (i) {
        case 0:
            write_table(
                f, [&](const Register& r) { return r.relative && not_b(r); }, rel_op_value);
            break;
        case 1: write_table(f, not_b, abs_op_value); break;
        case 2:
            write_table(
                f, [&](const Register& r) { return r.relative && not_a(r); }, rel_op_value);
            break;
        case 3: write_table(f, rel, rel_src_value); break;
        case 4: write_table(f, not_a, abs_op_value); break;
        case 5: write_table(f, rel, rel_src_value); break;
        case 6:
            // One marker takes two passes: the registers outside the B bank come first, then those
            // outside the A bank.
            write_table(f, not_b, abs_dest_value);
            write_table(f, not_a, abs_dest_value);
            break;
        case 7:
            // Transfer registers are listed with their bare address, without a type mark.
            write_table(
                f, [](const Register& r) { return r.relative && !r.is_gpr(); },
                [](const Register& r) { return r.address; });
            break;
        }
    }
    // The text after the last marker's line follows unchanged.
    std::fwrite(definition.data() + copied, 1, definition.size() - copied, f);
    return true;
}

// ---- Statistics ----------------------------------------------------------------------

void print_uword_statistics()
{
    struct Line {
        const char* format;
        int kind;
    };
    static const Line lines[] = {
        {";   alu:        %3d  (%s%%)\n", UK_ALU},
        {";   alu_shf:    %3d  (%s%%)\n", UK_ALU_SHF},
        {";   dbl_shf:    %3d  (%s%%)\n", UK_DBL_SHF},
        {";   ld_field:   %3d  (%s%%)\n", UK_LD_FIELD},
        {";   sram:       %3d  (%s%%)\n", UK_SRAM},
        {";   scratch:    %3d  (%s%%)\n", UK_SCRATCH},
        {";   sdram:      %3d  (%s%%)\n", UK_SDRAM},
        {"; pci_dma:      %3d  (%s%%)\n", UK_PCI_DMA},
        {";   t_fifo_wr:  %3d  (%s%%)\n", UK_T_FIFO_WR},
        {";   r_fifo_rd:  %3d  (%s%%)\n", UK_R_FIFO_RD},
        {";   hash:       %3d  (%s%%)\n", UK_HASH},
        {";   csr:        %3d  (%s%%)\n", UK_CSR},
        {";   fast_wr:    %3d  (%s%%)\n", UK_FAST_WR},
        {";   branch:     %3d  (%s%%)\n", UK_BRANCH},
        {";   br_bit:     %3d  (%s%%)\n", UK_BBS},
        {";   br?=byte:   %3d  (%s%%)\n", UK_BBYTE},
        {";   jump:       %3d  (%s%%)\n", UK_JUMP},
        {";   rtn:        %3d  (%s%%)\n", UK_RTN},
        {";   ctx_arb:    %3d  (%s%%)\n", UK_CTX_ARB},
        {";   load_addr:  %3d  (%s%%)\n", UK_LOAD_ADDR},
        {";   find_bset:  %3d  (%s%%)\n", UK_FIND_BSET},
        {";   load_bset_resultx:  %3d  (%s%%)\n", UK_LOAD_BSET_RESULT},
        {";   immed:      %3d  (%s%%)\n", UK_IMMED},
        {";   local_csr_rd:%3d  (%s%%)\n", UK_LOCAL_CSR_RD},
        {";   local_csr_wr:%3d  (%s%%)\n", UK_LOCAL_CSR_WR},
        {";   nop:        %3d  (%s%%)\n", UK_NOP},
    };
    mcasm_print(";\n;\n;   Static Uword Distribution:\n;\n");
    // Percentages are taken of uword_instruction_count, which is kept apart from the counts per
    // kind and is not their sum by construction.
    for (const Line& l : lines)
        mcasm_print(l.format, uword_kind_count[l.kind],
                    percent_text(uword_kind_count[l.kind], uword_instruction_count));
    mcasm_print(";\n;   total:      %3d\n;\n", uword_instruction_count);
}

int count_latency_bubbles(int* total)
{
    int bubbles = 0, sum = 0;
    for (Uword* u = first_instruction(); u; u = next_instruction(u)) {
        // Only instructions with a branch latency count, and each defers part of it: latencies 3
        // and 2 with 1 and 0 deferred give a total of 5 and 4 bubbles.
        int latency = u->branch_latency();
        if (!latency)
            continue;
        sum += latency;
        bubbles += latency - u->defer_count();
    }
    if (total)
        *total = sum;
    return bubbles;
}

// ---- One source file -------------------------------------------------------------------

void begin_file(const Mcasm_options* options)
{
    // Nothing of an earlier file (or an abandoned run) may leak into this one.
    free_file_objects();
    file_name_table = new std::set<std::string>;
    mcasm_set_intermediate_file(nullptr);
    uci_name.clear();
    mcasm_error_count = 0;
    uword_instruction_count = 0;
    std::fill(std::begin(uword_kind_count), std::end(uword_kind_count), 0);
    std::fill(std::begin(directive_kind_count), std::end(directive_kind_count), 0);
    pending_labels.clear();
    mcasm_macro_context.clear();
    // Must come after free_file_objects, which frees the scopes.
    create_root_scope();
    current_segment = 0;
    segments_in_use = 1;
    // With a special definition a second segment may be used.
    highest_segment_allowed = options && options->special_definition ? 2 : 1;
    local_region_number = 0;
    // The null pointer keeps count_lines_to idle until parse_source_text sets the position on its
    // text.
    running_pos = Running_pos{nullptr, 1, intern_file_name("")};
}

bool lexed_line_tokens(const char* text, Token_list* tokens, Uword_token** opcode, Running_pos& pos,
                       const char** end)
{
    // The buffers of the reading are kept from line to line.
    static Lexed_line line;
    *opcode = nullptr;
    // On refusal the tokens and the position are still untouched, so the grammar can read the same
    // text from the same place.
    if (!*text || !lex_instruction_line(text, line))
        return false;
    tokens->clear();
    tokens->reserve(line.top.size());
    // Only the top-level words are walked; build_token reaches the operands through them.
    for (int index : line.top) {
        tokens->push_back(build_token(Lexed_view(line, index), pos));
        if (!*opcode && !tokens->back()->is_label)
            *opcode = tokens->back().get();
    }
    *end = line.end;
    return true;
}

bool grammar_line_tokens(const char* text, Token_list* tokens, Uword_token** opcode, Running_pos& pos,
                         const char** end, std::string* error)
{
    *opcode = nullptr;
    if (!*text)
        return false;
    const char* tree_end = nullptr;
    Ast_node* tree = uword_grammar->parse_name(text, "generic_line", &tree_end, error);
    // A match that consumed nothing counts as a failure; otherwise parse_source_text would read
    // the same place for ever.
    if (!tree || tree_end <= text) {
        free_ast(tree);
        return false;
    }
    *tokens = build_token_list(tree, opcode, pos);
    // The tokens hold copies of their texts by now, so nothing refers to the tree any more.
    free_ast(tree);
    *end = tree_end;
    return true;
}

int parse_source_text(const char* text, std::string* trailing_text, size_t length)
{
    if (!text)
        text = "";
    // SIZE_MAX means that the length is not given and the text ends at its NUL.
    const char* text_end = length == SIZE_MAX ? text + std::strlen(text) : text + length;
    running_pos = Running_pos{text, 1, intern_file_name("")};
    const char* cursor = text;
    for (;;) {
        const char* end = nullptr;
        std::string error;
        Uword_token* opcode = nullptr;
        Token_list tokens;
        // Most lines are plain instruction lines, which the lexer reads; the
        // grammar reads the rest.
        if (lexed_line_tokens(cursor, &tokens, &opcode, running_pos, &end) ||
            grammar_line_tokens(cursor, &tokens, &opcode, running_pos, &end, &error)) {
            // The tokens moved the position to the end of the last name; this adds the newlines in
            // the text that follows it on the line.
            count_lines_to(running_pos, end);
            cursor = end;
            Source_pos pos = opcode ? opcode->pos : Source_pos{running_pos.line, running_pos.file};
            // The first line that fails ends the whole reading with 0, so later lines are not
            // examined for errors.
            if (!dispatch_uword(std::move(tokens), opcode, pos))
                return 0;
            continue;
        }
        // An error text means that the grammar itself went wrong; a line that simply does not
        // match leaves it empty.
        if (!error.empty())
            mcasm_error("Internal Error: line grammar: %s\n", error.c_str());
        const char* rest = cursor;
        // Neither reading matched, which is normal at the end: blanks and comments may be left
        // over, and anything beyond them is a syntax error.
        Ast_node* comment = uword_grammar->parse_name(cursor, "pre_comment", &rest);
        free_ast(comment);
        // A NUL byte ends the parser's text, not the file's.
        if (rest && (*rest || rest < text_end)) {
            mcasm_error_at(Source_pos{running_pos.line, running_pos.file},
                           "Unexpected syntax detected on or after line\n");
            return 0;
        }
        // Comments after the last line belong to no token, so they are handed back for the caller
        // to keep.
        if (trailing_text)
            *trailing_text = cursor;
        return 1;
    }
}
