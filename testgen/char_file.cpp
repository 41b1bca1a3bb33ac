// The characteristic file: the user's weights for the generator's
// Distributions, the PCI transactor ranges and the hash multipliers.
#include <cstring>
#include <memory>
#include <string>

#include "kernel/kutil.h"
#include "kernel/messages.h"
#include "kernel/parse/token_parser.h"
#include "testgen/cg_chip.h"
#include "testgen/keywords.h"

namespace {

constexpr size_t MAX_FILE = 100000;
// Weights and bounds above this are refused: the sums of a Distribution
// stay far from overflow and no range asks for absurd work.
constexpr int MAX_WEIGHT = 1000000;

// Codes that get_gen_char uses to tell parse nodes apart. Grammar rules that need no such test are
// defined with code 0.
enum { CODE_HASH = 1, CODE_H48LO = 2, CODE_H48HI = 3, CODE_H64LO = 4, CODE_H64HI = 5, CODE_COMMENT = 6 };

// The parser and whether all its rules are in place; defined is set only after the last rule was
// accepted.
struct Grammar {
    std::unique_ptr<Token_parser> parser = std::make_unique<Token_parser>();
    bool defined = false;
};

// Created on first use and shared by all later reads, so the rules are defined once per process.
Grammar& grammar()
{
    static Grammar g;
    return g;
}

// The largest sensible high bound of each PCI range key.
int pcit_range_limit(int key)
{
    // Keys 3 and 8 do not reach this switch, because apply_pcit_entry handles them as
    // distributions and returns first.
    switch (key) {
    case 0: return 64;           // masters
    case 1: return 4096;         // longwords per transaction
    case 2: return 100000;       // transactions per master
    case 5: return 255;          // IRDY delay is a byte in the stream
    default: return MAX_WEIGHT;  // retry, frame and start delays
    }
}

// Where the current line stands in the file, for the reports.
struct Line_pos {
    const char* file;
    const char* text;
};

int line_of(const Line_pos& lp, const char* at)
{
    int line = 1;
    for (const char* p = lp.text; p && at && p < at; ++p)
        line += *p == '\n';
    return line;
}

// Returns 0 so that a caller can report the place and fail in one statement. The node's start must
// point into the text held by the position.
int fail_at(const Line_pos& lp, Ast_node* node)
{
    sim_print("    (characteristic file %s, line %d)\n", lp.file, line_of(lp, node ? node->start : nullptr));
    return 0;
}

int words_in(Ast_node* phrase)
{
    return phrase ? phrase->child_count : 0;
}

// Entries may carry no word beyond what their key reads.
bool no_extra_words(Ast_node* phrase, int used)
{
    if (words_in(phrase) <= used)
        return true;
    // Children count from 0, so the index equal to the number of words used is the first surplus
    // word.
    sim_error("\"%s\" is an unexpected token in \"%s\".\n", ast_text(phrase->child(used)),
              gen_char_phrase_text(phrase).c_str());
    return false;
}

// Applies one entry of the form kind.key, with further words for some keys. Word 0 selects the
// uword kind, word 1 the key, and the generators read on from word 2. Returns 1 when applied and 0
// when refused.
int apply_stream_entry(Cg_fbox& fb, Ast_node* phrase, int w, int w2)
{
    int kind = 0, key = 0;
    if (!match_gen_char_word(phrase, 0, uword_kind_names.data(), uword_kind_names.size, &kind) ||
        !match_gen_char_word(phrase, 1, gen_char_key_names.data(), gen_char_key_names.size, &key))
        return 0;
    if (key == Uword_gen_chars::WEIGHT) {
        if (!no_extra_words(phrase, 2))
            return 0;
        fb.kind_dist->assign_weight(kind, w, w2);
        return 1;
    }
    // Kind 25 stands for the default record; the other kinds have their own, which is null until
    // that kind was set up. An entry for such a kind is an error and is not ignored.
    Uword_gen_chars* rec = kind == 25 ? fb.default_chars.get() : fb.kind_chars[kind].get();
    auto missing = [&] {
        sim_error("The %s uword kind has no %s characteristics in \"%s\".\n", uword_kind_names[kind],
                  gen_char_key_names[key], gen_char_phrase_text(phrase).c_str());
        return 0;
    };
    if (!rec)
        return missing();
    switch (key) {
    case Uword_gen_chars::SRC_OP:
    case Uword_gen_chars::DEST_OP:
    case Uword_gen_chars::SRC_DEST_OP: {
        // The three operand keys differ only in the generator they address. Each may use words 2
        // and 3, hence the limit of four words in the phrase.
        Op_gen* g = key == Uword_gen_chars::SRC_OP    ? rec->src_op.get()
                    : key == Uword_gen_chars::DEST_OP ? rec->dest_op.get()
                                                      : rec->src_dest_op.get();
        if (!g)
            return missing();
        return g->validate_words(w, w2, phrase, 2) && no_extra_words(phrase, 4);
    }
    case Uword_gen_chars::SHFT_OP:
        if (!rec->shift_op)
            return missing();
        return rec->shift_op->validate_words(w, w2, phrase, 2) && no_extra_words(phrase, 4);
    default:
        // Other keys index the record's distributions directly and take a single word after the
        // key, so three words is the limit.
        if (!rec->dist[key])
            return missing();
        return rec->dist[key]->validate_word(w, w2, phrase, 2) && no_extra_words(phrase, 3);
    }
}

// Handles entries whose first word the caller has already matched as the PCI one, so matching
// starts at word 1.
int apply_pcit_entry(Cg_chip& chip, Ast_node* phrase, int w, int w2)
{
    int key = 0;
    if (!match_gen_char_word(phrase, 1, pcit_key_names.data(), pcit_key_names.size, &key))
        return 0;
    Cg_pcit_settings& ps = chip.pcit_settings;
    // These two keys weight a distribution and need a word to name the entry; the rest set a range
    // and take none. The distributions are created by gen_pcit_masters before it reads the file.
    if (key == 3 || key == 8) {
        Distribution* d = key == 3 ? ps.byte_mask_dist.get() : ps.pci_cmd.get();
        return d && d->validate_word(w, w2, phrase, 2) && no_extra_words(phrase, 3);
    }
    if (!no_extra_words(phrase, 2))
        return 0;
    // Checks both bounds, since nothing before this has ordered them.
    if (w2 > pcit_range_limit(key) || w > pcit_range_limit(key)) {
        sim_error("The range %d:%d is too large for %s (at most %d).\n", w, w2, pcit_key_names[key],
                  pcit_range_limit(key));
        return 0;
    }
    // Indexed by key. Slot 3 is null to keep the later keys in position, and it is not reached
    // because key 3 returned above.
    Cg_range* r[] = {&ps.num_masters, &ps.lw_xfer_size, &ps.num_xfer_packets, nullptr,
                     &ps.retry_dly,   &ps.irdy_dly,     &ps.frame_dly,        &ps.start_dly};
    r[key]->lo = w;
    r[key]->hi = w2;
    return 1;
}

}  // namespace

// Defines the file's grammar on the first call and returns 1 at once on later ones.
int define_gen_char_grammar()
{
    Grammar& g = grammar();
    if (g.defined)
        return 1;
    // Apart from xnum and inum, each rule refers only to names defined above it. The equals sign
    // and the colon are matched but get no node, so get_gen_char finds the phrase and the weight
    // as children 0 and 1 of a line, and the two numbers as children 0 and 1 of the weight.
    static const struct {
        const char* text;
        int code;
    } phrases[] = {
        {"weight_spec( (=xnum | =inum) (=/:/! (=xnum | =inum))? )", 0},
        {"word( /(\\w|[-+~]|]|\\[)+/ )", 0},
        {"phrase( =word (/\\./! word)* )", 0},
        {"hash_mult48lo( =/HASH48_MULT_LO/! =/=/! =xnum )", CODE_H48LO},
        {"hash_mult48hi( =/HASH48_MULT_HI/! =/=/! =xnum )", CODE_H48HI},
        {"hash_mult64lo( =/HASH64_MULT_LO/! =/=/! =xnum )", CODE_H64LO},
        {"hash_mult64hi( =/HASH64_MULT_HI/! =/=/! =xnum )", CODE_H64HI},
        {"hash_mult( hash_mult48lo | hash_mult48hi | hash_mult64lo | hash_mult64hi )", CODE_HASH},
        {"hash_comment( =/;.*/ )", CODE_COMMENT},
        {"gen_char_line( hash_comment | hash_mult | (=phrase =/=/! =weight_spec ) )", 0},
        {"gen_char_lines( gen_char_line* /\\s*/! )", 0},
    };
    for (const auto& p : phrases) {
        std::string error;
        if (!g.parser->define_token(p.text, p.code, &error)) {
            sim_error("%s", error.c_str());
            // A fresh grammar next time: the definitions are all retried.
            g.parser = std::make_unique<Token_parser>();
            return 0;
        }
    }
    g.defined = true;
    return 1;
}

// Reads and parses the whole file on each call, then applies one part of it: the stream entries
// when given an fbox, the PCI entries when given null. With no file named it succeeds and leaves
// the settings as they are.
int Cg_chip::read_characteristics(Cg_fbox* fbox)
{
    const std::string& file = cg_characteristic_file();
    if (file.empty())
        return 1;
    FILE* f = open_file(file.c_str(), "r");
    if (!f) {
        sim_error("Could not open generation characteristics file:  %s\n", file.c_str());
        return 0;
    }
    // The parser's texts follow a zero byte.
    std::string text(1, '\0');
    char buf[4096];
    size_t n;
    // Stops soon after the limit is passed, so an oversized file is not loaded whole.
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && text.size() <= MAX_FILE)
        text.append(buf, n);
    std::fclose(f);
    // The leading zero byte is not counted. A file of 99999 bytes is accepted, one of 100000 is
    // refused.
    if (text.size() - 1 >= MAX_FILE) {
        sim_error("Internal buffer too small for reading file:  %s\n", file.c_str());
        return 0;
    }
    if (!define_gen_char_grammar())
        return 0;
    const char* body = text.c_str() + 1;
    const char* end = nullptr;
    std::string error;
    Ast_node* tree = grammar().parser->parse_name(body, "gen_char_lines", &end, &error);
    // Anything left after the parsed lines refuses the file as a whole, before a single entry is
    // applied. The reported line is where the parser stopped.
    if (!tree || !end || *end != '\0') {
        sim_error("File, %s, was incompletely parsed.\n", file.c_str());
        if (tree || end)
            sim_print("    (characteristic file %s, line %d)\n", file.c_str(),
                      line_of(Line_pos{file.c_str(), body}, end));
        free_ast(tree);
        return 0;
    }
    int ok = get_gen_char(tree, fbox, Line_pos_text{file.c_str(), body});
    // The tree is released while the text its nodes point into still exists, and on failure as
    // well as success.
    free_ast(tree);
    return ok;
}

// Applies the lines in file order. A later multiplier or range replaces an earlier one, and when a
// line fails, the lines before it stay applied.
int Cg_chip::get_gen_char(Ast_node* tree, Cg_fbox* fbox, Line_pos_text where)
{
    Line_pos lp{where.file, where.text};
    for (int i = 0; tree && i < tree->child_count; ++i) {
        Ast_node* line = tree->child(i);
        Ast_node* first = line ? line->child(0) : nullptr;
        // A missing or empty line node ends the walk as a success.
        if (!first || line->empty)
            return 1;
        if (first->code() == CODE_COMMENT)
            continue;
        // Multipliers are set on every pass, with or without an fbox, because this comes before
        // the split below.
        if (first->code() == CODE_HASH) {
            Ast_node* which = first->child(0);
            int iv = 0;
            if (!which || !ast_to_int(which->child(0), &iv)) {
                sim_error("Expected a number instead of \"%s\".\n", ast_text(which));
                return fail_at(lp, first);
            }
            // The conversion keeps all 32 bits: an int of -1 becomes 0xFFFFFFFF.
            const uint32_t v = static_cast<uint32_t>(iv);
            switch (which->code()) {
            case CODE_H48LO: hash48_lo = v; break;
            case CODE_H48HI: hash48_hi = v; break;
            case CODE_H64LO: hash64_lo = v; break;
            case CODE_H64HI: hash64_hi = v; break;
            default: break;
            }
            continue;
        }
        Ast_node* phrase = first;
        Ast_node* weight = line->child(1);
        int w = 0, w2 = 0;
        Ast_node* n1 = weight ? weight->child(0) : nullptr;
        Ast_node* n2 = weight ? weight->child(1) : nullptr;
        if (!n1 || !ast_to_int(n1, &w)) {
            sim_error("Expected a number instead of \"%s\".\n", ast_text(n1));
            return fail_at(lp, phrase);
        }
        if (n2 && !n2->empty) {
            if (!ast_to_int(n2, &w2)) {
                sim_error("Expected a number instead of \"%s\".\n", ast_text(n2));
                return fail_at(lp, phrase);
            }
        } else {
            // A single number stands for both bounds, so 5 means 5:5, while 5:10 gives w 5 and w2
            // 10.
            w2 = w;
        }
        // Tested before the entry's kind is known, so a bad weight fails the pass even on a line
        // that pass would skip.
        if (w < 0 || w2 < 0 || w > MAX_WEIGHT || w2 > MAX_WEIGHT) {
            sim_error("The weight %d:%d in \"%s\" lies outside 0..%d.\n", w, w2,
                      gen_char_phrase_text(phrase).c_str(), MAX_WEIGHT);
            return fail_at(lp, phrase);
        }
        // Only the exact word counts. A misspelt one is taken for a stream entry, which the PCI
        // pass skips and the stream pass tries to match as a uword kind.
        bool pcit = phrase->child(0) && std::strcmp(ast_text(phrase->child(0)), "pcit_mast") == 0;
        if (fbox) {
            if (pcit)
                continue;
            if (!apply_stream_entry(*fbox, phrase, w, w2))
                return fail_at(lp, phrase);
        } else {
            if (!pcit)
                continue;
            if (!apply_pcit_entry(*this, phrase, w, w2))
                return fail_at(lp, phrase);
        }
    }
    return 1;
}
