/*
 * Checks a parser whose grammar is itself given as text: each descriptor defines a named token
 * from other tokens, regular expressions, alternatives and repetitions, and a parse returns a tree
 * over the input. The early tests use small grammars to pin down matching, delimiters, messages,
 * recursion, number conversion and tree copying. The later ones load the console's grammar from
 * fixture files and try its command phrases in order. A plain mismatch gives no tree and no error
 * text; null arguments, an undefined start token and input nested too deep give an error. Faults
 * met inside a grammar are reported on standard output instead.
 */
#include "kernel/parse/token_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// ---- Helpers -------------------------------------------------------------

struct Parse {
    Ast_node* root = nullptr;
    // Points into the parsed text just behind the match, so it is of use only while that text
    // lives.
    const char* end = nullptr;
    // Stays empty when the text merely does not match, which is how the tests tell a mismatch from
    // a refused parse.
    std::string error;
};

// Owns a tree for the length of a test.
struct Tree {
    // May be null, since results of failed parses are wrapped as well and the destructor still
    // runs for them.
    Ast_node* root = nullptr;
    explicit Tree(Ast_node* r = nullptr) : root(r) {}
    ~Tree() { free_ast(root); }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
    Ast_node* operator->() const { return root; }
};

// The names of a node's children, "<>" for an empty placeholder.
std::string child_names(Ast_node* n)
{
    // Goes one level deep. Placeholders are tested first because they carry a token name of their
    // own, such as "()", that would hide that nothing matched.
    std::string s;
    for (int i = 0; i < n->child_count; ++i) {
        if (i)
            s += ' ';
        s += n->children[i]->empty ? std::string("<>") : n->children[i]->token->name;
    }
    return s;
}

// One node a line as print_ast writes it.
std::string dump(Ast_node* n)
{
    // print_ast writes to a stream, so the text takes a detour through a temporary file; the
    // rewind is needed between writing and reading the same stream.
    FILE* f = tmpfile();
    print_ast(f, n, 0);
    std::string s;
    rewind(f);
    for (int c; (c = fgetc(f)) != EOF;)
        s += static_cast<char>(c);
    fclose(f);
    return s;
}

Token_def* define(Token_parser& g, const char* descriptor, int code = 0)
{
    std::string err;
    Token_def* t = g.define_token(descriptor, code, &err);
    EXPECT_NE(t, nullptr) << descriptor << ": " << err;
    return t;
}

std::vector<std::string> fixture_lines(const char* name)
{
    std::ifstream in(std::string(KIT_TEST_DATA) + "/grammar/" + name);
    EXPECT_TRUE(in.good()) << name;
    std::vector<std::string> lines;
    // Blank lines and lines that begin with // are left out; a // further along is part of the
    // entry.
    for (std::string l; std::getline(in, l);)
        if (!l.empty() && l.rfind("//", 0) != 0)
            lines.push_back(l);
    return lines;
}

std::vector<std::string> split_tabs(const std::string& l)
{
    std::vector<std::string> f;
    size_t s = 0;
    // N tabs give N + 1 fields and empty ones are kept, which lets a command have an empty name: a
    // tab at the very start yields "" as field 0.
    for (size_t t; (t = l.find('\t', s)) != std::string::npos; s = t + 1)
        f.push_back(l.substr(s, t - s));
    f.push_back(l.substr(s));
    return f;
}

// The console's grammar: the script phrases, then every command phrase.
struct Console_grammar {
    struct Command {
        std::string name;
        Token_def* phrase;
    };
    Token_parser g;
    std::vector<Command> commands;
    // Filled by the constructor and compared with an empty list by the test that checks every
    // descriptor, which thereby shows each rejected descriptor together with its message.
    std::vector<std::string> failures;

    Console_grammar()
    {
        for (const std::string& l : fixture_lines("script_grammar.txt")) {
            // Field 0 is the code and field 1 the descriptor. at and stoi throw on a short or
            // non-numeric line, so a damaged fixture stops the setup at once.
            std::vector<std::string> f = split_tabs(l);
            std::string d = f.at(1);
            // In these descriptors \" stands for a double quote.
            for (size_t i = 0; (i = d.find("\\\"", i)) != std::string::npos; ++i)
                d.replace(i, 2, "\"");
            std::string err;
            if (!g.define_token(d.c_str(), std::stoi(f.at(0)), &err))
                failures.push_back(d + ": " + err);
        }
        for (const std::string& l : fixture_lines("console_commands.txt")) {
            // The order differs from the script file: name, code, descriptor. Commands keep the
            // order of the file, and that order decides which of several matching phrases wins.
            std::vector<std::string> f = split_tabs(l);
            std::string err;
            Token_def* t = g.define_token(f.at(2).c_str(), std::stoi(f.at(1)), &err);
            if (!t)
                failures.push_back(f.at(2) + ": " + err);
            else
                commands.push_back({f.at(0), t});
        }
    }

    // The first command whose phrase matches, as the dispatcher tries them.
    const Command* dispatch(const char* line, Parse& p)
    {
        // The order matters, since more than one phrase may match the same start of a line. On a
        // match p.root passes to the caller, who must free it; a phrase that fails leaves it null.
        for (const Command& c : commands) {
            p.root = g.parse(line, c.phrase, &p.end, &p.error);
            EXPECT_EQ(p.error, "") << c.name;
            if (p.root)
                return &c;
        }
        return nullptr;
    }
};

// ---- Default tokens and the edge cases of the notation -------------------

TEST(TokenParser, DefaultTokensComeFirstAndKeepTheListSorted)
{
    Token_parser g;
    ASSERT_EQ(g.define_default_tokens(), 1);
    std::vector<std::string> names;
    for (Token_def* t = g.named_tokens(); t; t = t->next)
        names.push_back(t->name);
    EXPECT_EQ(names, (std::vector<std::string>{"#sys_default_delimiter", "enum", "eol", "fnum", "hnum",
                                               "inum", "xnum"}));
    EXPECT_EQ(g.find_token("inum")->code, TOKEN_CODE_INUM);
    EXPECT_EQ(g.find_token("eol")->code, TOKEN_CODE_EOL);
    // No descriptor can reach the hidden delimiter: the name makes a new entry.
    define(g, "zz( _sys_default_delimiter )");
    Parse p;
    // A reference to an undefined token is printed on standard output while the parse just fails,
    // so p.error stays empty.
    testing::internal::CaptureStdout();
    EXPECT_EQ(g.parse_name("   ", "zz", &p.end, &p.error), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR:  \"_sys_default_delimiter\" token was not defined before being used.\n");
    EXPECT_EQ(p.error, "");
    define(g, "Beta( /b/ )");
    define(g, "alpha( /a/ )");
    names.clear();
    for (Token_def* t = g.named_tokens(); t; t = t->next)
        names.push_back(t->name);
    // Order goes by character code, not by alphabet: Beta comes before _sys_default_delimiter, and
    // that before alpha. The head of the list is left out of the check.
    EXPECT_TRUE(std::is_sorted(names.begin() + 1, names.end())) << testing::PrintToString(names);
}

// Entries are found and placed by halving an ordered array, yet the list
// must stay what a walk from its head gives: each new name before the
// first entry that is not below it, the hidden delimiter passed by every
// name above '#' and found again by its own text.
TEST(TokenParser, NamedEntriesArePlacedAsAWalkDownTheListPlacesThem)
{
    Token_parser g;
    ASSERT_EQ(g.define_default_tokens(), 1);
    define(g, "Beta( /b/ )");  // the hidden delimiter is no longer first
    std::vector<Token_def*> model;
    for (Token_def* t = g.named_tokens(); t; t = t->next)
        model.push_back(t);
    const char alphabet[] = {'!', '#', '$', '0', 'A', 'Z', '_', 'a', 's', 'z'};
    std::vector<std::string> names = {"#sys_default_delimiter", "#sys", "#sys_default_delimiter_x", "",
                                      "_sys"};
    // A fixed seed gives the same 400 names on each run. They have one to four characters from an
    // alphabet of ten, which leaves room for repeats that exercise the lookup of names already
    // present.
    unsigned seed = 12345;
    for (int i = 0; i < 400; ++i) {
        std::string n;
        for (int len = 1 + static_cast<int>(seed % 4); len > 0; --len) {
            // The low bits of such a generator repeat with short periods, so the letter is taken
            // from bits 16 and up.
            seed = seed * 1103515245u + 12345u;
            n += alphabet[(seed >> 16) % sizeof alphabet];
        }
        names.push_back(n);
    }
    for (const std::string& n : names) {
        size_t at = 0;
        while (at < model.size() && strcmp(model[at]->name.c_str(), n.c_str()) < 0)
            ++at;
        Token_def* t = g.get_token(n.c_str());
        if (at < model.size() && model[at]->name == n) {
            EXPECT_EQ(t, model[at]) << n;
        } else {
            model.insert(model.begin() + static_cast<long>(at), t);
        }
        EXPECT_EQ(t->name, n);
    }
    std::vector<Token_def*> list;
    for (Token_def* t = g.named_tokens(); t; t = t->next)
        list.push_back(t);
    EXPECT_EQ(list, model);
    EXPECT_EQ(g.get_token("#sys_default_delimiter")->code, TOKEN_CODE_DELIMITER);
}

TEST(TokenParser, EolMatchesNewlineOrEndOfText)
{
    Token_parser g;
    g.define_default_tokens();
    Parse p;
    // At the end of the text eol matches with zero length, whereas the newline below is consumed
    // and moves the end on by one.
    Tree a(g.parse_name("", "eol", &p.end));
    ASSERT_NE(a.root, nullptr);
    EXPECT_EQ(a->end - a->start, 0);
    const char* nl = "\nrest";
    Tree b(g.parse_name(nl, "eol", &p.end));
    ASSERT_NE(b.root, nullptr);
    EXPECT_EQ(b->end - b->start, 1);
    EXPECT_EQ(p.end, nl + 1);
    EXPECT_EQ(g.parse_name("x", "eol", &p.end), nullptr);
}

struct TokenParserHelp : testing::Test {
    Token_parser g;
    Token_def* help = nullptr;
    void SetUp() override
    {
        // The '!' behind a name or item drops its node from the tree, '=' lets a delimiter come
        // before it, and {i} ignores case. So the tree of help_cmd holds just the characters of
        // the argument.
        define(g, "ws!( /\\s/+ )");
        help = define(g, "=help_cmd( =/(help){i}/! (ws /./+)? )");
    }
};

TEST_F(TokenParserHelp, AbsentArgumentIsOneEmptyPlaceholder)
{
    const char* text = "help";
    Parse p;
    Tree t(g.parse(text, help, &p.end, &p.error));
    ASSERT_NE(t.root, nullptr);
    EXPECT_EQ(p.error, "");
    // The optional group did not match, yet it leaves one child as a placeholder, so an absent
    // argument is recognised by the empty flag and not by the child count.
    ASSERT_EQ(t->child_count, 1);
    EXPECT_TRUE(t->children[0]->empty);
    EXPECT_STREQ(ast_text(t->children[0]), "");
    EXPECT_EQ(t->children[0]->token->name, "()");
    EXPECT_EQ(p.end, text + 4);
}

TEST_F(TokenParserHelp, EachKeptRepetitionIsAChild)
{
    Parse p;
    Tree t(g.parse("help go", help, &p.end));
    ASSERT_NE(t.root, nullptr);
    ASSERT_EQ(t->child_count, 2);  // ws is unkept; the group makes no node
    EXPECT_STREQ(ast_text(t->children[0]), "g");
    EXPECT_STREQ(ast_text(t->children[1]), "o");
    EXPECT_EQ(t->children[0]->token->name, "/./");
    // Text is put together from the kept parts, so the dropped keyword is not in it, unlike in the
    // span checked next.
    EXPECT_STREQ(ast_text(t.root), "go");
    // The span covers the dropped keyword and the delimiter.
    EXPECT_EQ(std::string(t->start, t->end), "help go");
}

TEST_F(TokenParserHelp, KeywordIgnoresCaseAndTheRestIsTheCallers)
{
    const char* text = "HeLp";
    Parse p;
    Tree a(g.parse(text, help, &p.end));
    EXPECT_NE(a.root, nullptr);
    const char* x = "helpx";
    Tree b(g.parse(x, help, &p.end));
    ASSERT_NE(b.root, nullptr);
    EXPECT_EQ(b->end, x + 4);
    EXPECT_EQ(p.end, x + 4);
    EXPECT_EQ(g.parse("  xhelp", help, &p.end, &p.error), nullptr);
    EXPECT_EQ(p.error, "");
}

TEST(TokenParser, RepeatCountsAndOnlyCountsAreBacktracked)
{
    Token_parser g;
    define(g, "x( /x/ )");
    define(g, "two_three( x{2,3} )");
    // x* takes all it can and then gives back one at a time until x fits: on "xxx" it takes three,
    // gives back one, and x matches the third, which makes 2 + 1 = 3 children.
    define(g, "star_then_one( x* x )");
    define(g, "plus_then_one( x+ x )");
    // A single number is a minimum without an upper bound: five x in a row are all taken.
    define(g, "at_least( x{ 2 } )");
    struct Case {
        const char* token;
        const char* text;
        int children;  // -1: no match
    } cases[] = {
        {"two_three", "x", -1},      {"two_three", "xx", 2},     {"two_three", "xxxx", 3},
        {"star_then_one", "x", -1},  // once x* matched, zero repetitions are not tried
        {"star_then_one", "xxx", 3}, {"plus_then_one", "xx", 2}, {"plus_then_one", "x", -1},
        {"at_least", "x", -1},       {"at_least", "xxxxx", 5},
    };
    for (const Case& c : cases) {
        Parse p;
        Tree t(g.parse_name(c.text, c.token, &p.end, &p.error));
        EXPECT_EQ(p.error, "");
        if (c.children < 0) {
            EXPECT_EQ(t.root, nullptr) << c.token << " " << c.text;
        } else {
            ASSERT_NE(t.root, nullptr) << c.token << " " << c.text;
            EXPECT_EQ(t->child_count, c.children) << c.token << " " << c.text;
        }
    }
}

TEST(TokenParser, FirstAlternativeWinsAndSubTokensAreNotRematched)
{
    Token_parser g;
    define(g, "a( /a/ )");
    define(g, "ab( /ab/ )");
    // On "ab" the first alternative matches just the a and is taken at once, which leaves "b"
    // unread; a longer alternative must therefore be listed first, as in the next definition.
    define(g, "short_first( a | ab )");
    define(g, "long_first( ab | a )");
    define(g, "t( (a | ab) /c/ )");
    Parse p;
    Tree s(g.parse_name("ab", "short_first", &p.end));
    ASSERT_NE(s.root, nullptr);
    EXPECT_EQ(child_names(s.root), "a");
    EXPECT_STREQ(p.end, "b");
    Tree l(g.parse_name("ab", "long_first", &p.end));
    ASSERT_NE(l.root, nullptr);
    EXPECT_EQ(child_names(l.root), "ab");
    // The group matched a; it is not tried again as ab when c fails.
    EXPECT_EQ(g.parse_name("abc", "t"), nullptr);
    Tree t(g.parse_name("ac", "t"));
    ASSERT_NE(t.root, nullptr);
    EXPECT_EQ(child_names(t.root), "a /c/");
}

TEST(TokenParser, UnkeptTokensAndDroppedItemsMakeNoNodes)
{
    Token_parser g;
    define(g, "w!( /[a-z]+/ )");
    define(g, "n( /[0-9]+/ )");
    // On "ab-12cd34x" w takes ab, the dash is dropped, n takes 12, and the dropped group takes
    // cd34. Dropping a group also drops the n inside it, so 34 leaves no node.
    define(g, "t( w /-/! n (w n)! /x/! )");
    Tree t(g.parse_name("ab-12cd34x", "t"));
    ASSERT_NE(t.root, nullptr);
    EXPECT_EQ(child_names(t.root), "n");
    EXPECT_STREQ(ast_text(t.root), "12");
    // The span still covers what the unkept parts matched.
    EXPECT_EQ(std::string(t->start, t->end), "ab-12cd34x");
}

TEST(TokenParser, DelimitersPrecedeOnlyMarkedItems)
{
    Token_parser g;
    define(g, "n( /[0-9]+/ )");
    // With '=' on the definition, the delimiter is allowed wherever dn is used; in marked it
    // applies to that one reference.
    define(g, "=dn( /[0-9]+/ )");
    define(g, "plain( n n )");
    define(g, "marked( n =n )");
    define(g, "by_token( n dn )");
    define(g, "=first( (n | /x/) /y/ )");  // marks the group's first items, not /y/
    EXPECT_EQ(g.parse_name("1 2", "plain"), nullptr);
    Tree a(g.parse_name("1 2", "marked"));
    EXPECT_NE(a.root, nullptr);
    Tree b(g.parse_name("1 \t 2", "by_token"));
    EXPECT_NE(b.root, nullptr);
    Tree c(g.parse_name("  1y", "first"));
    ASSERT_NE(c.root, nullptr);
    EXPECT_EQ(child_names(c.root), "n /y/");
    Tree d(g.parse_name("  xy", "first"));
    ASSERT_NE(d.root, nullptr);
    EXPECT_EQ(child_names(d.root), "/x/ /y/");
    // The blank before y is not skipped, because the mark covers the first item of the phrase and
    // not the rest.
    EXPECT_EQ(g.parse_name("  1 y", "first"), nullptr);
}

TEST(TokenParser, GrammarDelimiterTokenReplacesWhiteSpace)
{
    Token_parser g;
    // Defining a token by this name changes the delimiter of the whole grammar. Here it takes any
    // mix of white space and # comments, so " # note\n " counts as one delimiter.
    define(g, "default_delimiter( /(\\s|#.*)*/ )");
    define(g, "=t( /a/ /b/ )");
    define(g, "=u( /a/ =/b/ )");
    EXPECT_NE(g.delimiter_token(), nullptr);
    Tree t(g.parse_name(" # note\n a", "t"));
    EXPECT_EQ(t.root, nullptr);  // b is not delimited
    Tree u(g.parse_name(" # note\n a # more\n b", "u"));
    ASSERT_NE(u.root, nullptr);
    EXPECT_EQ(child_names(u.root), "/a/ /b/");
    // Another grammar keeps plain white space.
    Token_parser other;
    define(other, "=u( /a/ =/b/ )");
    EXPECT_EQ(other.parse_name("a # x\n b", "u"), nullptr);
}

// ---- Descriptor errors ---------------------------------------------------

TEST(TokenParser, MalformedDescriptorsAreReported)
{
    struct Case {
        const char* descriptor;
        const char* message;
    } cases[] = {
        {"", "Expected 1 or more alphanumeric of \"_\" characters to form token name.\n"},
        {"  =( a )", "Expected 1 or more alphanumeric of \"_\" characters to form token name.\n"},
        {"abc", "Expected \"(\" when defining token, abc.\n"},
        {"abc [ a ]", "Expected \"(\" when defining token, abc.\n"},
        {"t( )", "No phrase contained within parenthesis of token descriptor.\n"},
        {"t( a () )", "No phrase contained within parenthesis of token descriptor.\n"},
        {"t( a | | b )", "Improper placment of \"|\" OR symbols detected in token descriptor.\n"},
        {"t( | a )", "ERROR:  \"|\" character not preceded by phrase.\n"},
        {"t( a | )", "No phrase follows an \"|\" specifier in a token descriptor.\n"},
        {"t( a b | c )", "Incomplete use of \"|\" within a level of parenthesis.\n"},
        {"t( a | b c )", "Incomplete use of \"|\" within a level of parenthesis.\n"},
        {"t( (a b | c) )", "Incomplete use of \"|\" within a level of parenthesis.\n"},
        {"t( = a )", "\"=\" not prefixed to a phrase descriptor.\n"},
        {"t( a{ )", "ERROR:  expected number in \"{n}\" qualifier\n"},
        {"t( a{2, } )", "ERROR:  expected number in \"{n}\" qualifier\n"},
        {"t( a{2 )", "Expected \"}\" to complete phrase qualifier .\n"},
        {"t( a{2,3 b )", "Expected \"}\" to complete phrase qualifier .\n"},
        {"t( a{256} )", "ERROR:  number in \"{n}\" qualifier must not exceed 255\n"},
        {"t( a{3,2} )", "ERROR:  2nd number in \"{m,n}\" qualifier must be >= 1st number\n"},
        {"t( a # )", "Invalid token_name found in token descriptor.\n"},
        {"t( a | ) b", "No phrase follows an \"|\" specifier in a token descriptor.\n"},
        {"t( /abc )", "ERROR:  Regular expression not properly terminated.\n"},
        {"t( /[b-a]/ )", "ERROR:  b > a in character range specifier in character set.\n"},
    };
    for (const Case& c : cases) {
        // Each case gets a parser of its own, because a failed definition can leave an undefined
        // entry behind in the list.
        Token_parser g;
        std::string err;
        EXPECT_EQ(g.define_token(c.descriptor, 0, &err), nullptr) << c.descriptor;
        EXPECT_EQ(err, c.message) << c.descriptor;
        EXPECT_EQ(g.define_token(c.descriptor, 0, nullptr), nullptr);  // no buffer: dropped
    }
}

TEST(TokenParser, OverlongNamesAndPatternsAreRefused)
{
    Token_parser g;
    std::string err;
    // The limit itself is still allowed: a name of TOKEN_NAME_MAX characters passes and one more
    // fails, both when it is defined and when it is referred to.
    std::string ok_name(TOKEN_NAME_MAX, 'n');
    EXPECT_NE(g.define_token((ok_name + "( /a/ )").c_str(), 0, &err), nullptr) << err;
    EXPECT_EQ(g.define_token((ok_name + "x( /a/ )").c_str(), 0, &err), nullptr);
    EXPECT_NE(err.find("longer than 131"), std::string::npos) << err;
    std::string ref = "r( " + ok_name + "x )";
    EXPECT_EQ(g.define_token(ref.c_str(), 0, &err), nullptr);
    EXPECT_NE(err.find("longer than 131"), std::string::npos) << err;
    std::string groups;
    // Grows by three characters until it is past the limit; with a limit of 999 it ends at 1002.
    while (groups.size() <= TOKEN_PATTERN_MAX)
        groups += "(a)";
    std::string long_pattern = "p( /" + groups + "/ )";
    EXPECT_EQ(g.define_token(long_pattern.c_str(), 0, &err), nullptr);
    EXPECT_NE(err.find("longer than 999"), std::string::npos) << err;
}

TEST(TokenParser, ToleratedDescriptors)
{
    struct Case {
        const char* descriptor;
        const char* text;
        const char* children;
    } cases[] = {
        {"t( a b", "ab", "a b"},                      // no closing parenthesis
        {"t( (a | b) )  anything here )", "b", "b"},  // text after the phrase
        {"t( a ) )", "a", "a"},                       // one parenthesis too many
        {"  t  !  ( a )", "a", nullptr},              // blanks around name and '!'
        {"t( a (b", "ab", "a b"},                     // open group at the end
        {"t(a|b)", "b", "b"},
        {"t( (a b) | c )", "ab", "a b"},  // a sequence as one alternative
        {"t( a* )", "", "<>"},
        {"t( a{0,1} )", "", "<>"},
    };
    for (const Case& c : cases) {
        Token_parser g;
        define(g, "a( /a/ )");
        define(g, "b( /b/ )");
        Token_def* t = define(g, c.descriptor);
        ASSERT_NE(t, nullptr);
        Tree tree(g.parse(c.text, t));
        ASSERT_NE(tree.root, nullptr) << c.descriptor;
        if (c.children)
            EXPECT_EQ(child_names(tree.root), c.children) << c.descriptor;
        else
            EXPECT_FALSE(t->kept());
    }
}

TEST(TokenParser, RedefinitionFailsAndKeepsTheFirst)
{
    Token_parser g;
    Token_def* first = define(g, "t( /a/ )", 5);
    std::string err;
    // The new descriptor is valid in itself, so the refusal is due to the name alone; code and
    // phrase stay as they were, and "a" still matches.
    EXPECT_EQ(g.define_token("=t( /b/ )", 6, &err), nullptr);
    EXPECT_EQ(err, "Token, \"t\" was previously defined.\n");
    EXPECT_EQ(first->code, 5);
    Tree tree(g.parse_name("a", "t"));
    EXPECT_NE(tree.root, nullptr);
}

TEST(TokenParser, FailedDefinitionCanBeRetried)
{
    Token_parser g;
    std::string err;
    // The failed call leaves an entry for t without a phrase. Parsing with that entry is reported
    // as an error until a later definition fills it in.
    EXPECT_EQ(g.define_token("t( a | )", 0, &err), nullptr);
    ASSERT_NE(g.find_token("t"), nullptr);
    EXPECT_FALSE(g.find_token("t")->defined());
    EXPECT_EQ(g.parse_name("a", "t", nullptr, &err), nullptr);
    EXPECT_EQ(err, "Token \"t\" is not defined...parse operaion aborted.\n");
    define(g, "a( /a/ )");
    define(g, "t( a )");
    Tree tree(g.parse_name("a", "t", nullptr, &err));
    EXPECT_NE(tree.root, nullptr);
}

// ---- Broken grammars and hostile input -----------------------------------

TEST(TokenParser, NullArgumentsAndUndefinedTokens)
{
    Token_parser g;
    // A token may be named before it exists; whether it is defined matters only when a parse
    // reaches the reference.
    define(g, "t( missing /x/ )");
    std::string err;
    EXPECT_EQ(g.parse(nullptr, g.find_token("t"), nullptr, &err), nullptr);
    EXPECT_EQ(err, "NULL arguments input on parse operation\n");
    EXPECT_EQ(g.parse("x", nullptr, nullptr, &err), nullptr);
    EXPECT_EQ(err, "NULL arguments input on parse operation\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(g.parse_name("x", "t", nullptr, &err), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR:  \"missing\" token was not defined before being used.\n");
    // err still held the message of the call before, so the parse must have cleared it.
    EXPECT_EQ(err, "");
}

TEST(TokenParser, LeftRecursionIsReportedAndFails)
{
    Token_parser g;
    // lr begins with itself, so it would be entered again at the same position without having read
    // anything, and never end.
    define(g, "lr( lr /a/ )");
    define(g, "p( q /x/ )");
    // The cycle runs through two tokens: p starts with q and q with p. The text "yx" has no blank
    // to skip, so p is met again at the same place and is the one named in the message.
    define(g, "q( =p /y/ )");
    define(g, "safe( lr | /a/ )");
    std::string err;
    testing::internal::CaptureStdout();
    EXPECT_EQ(g.parse_name("aaa", "lr", nullptr, &err), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " ERROR:  infinite recursion detected involving lr token.\n");
    EXPECT_EQ(err, "");
    testing::internal::CaptureStdout();
    EXPECT_EQ(g.parse_name("yx", "p", nullptr, &err), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " ERROR:  infinite recursion detected involving p token.\n");
    // The failing path is abandoned and the other alternative still matches.
    testing::internal::CaptureStdout();
    Tree t(g.parse_name("a", "safe"));
    testing::internal::GetCapturedStdout();
    EXPECT_NE(t.root, nullptr);
    // Guards are empty between parses.
    EXPECT_TRUE(g.find_token("lr")->guard.empty());
    EXPECT_TRUE(g.find_token("p")->guard.empty());
}

TEST(TokenParser, RightRecursionNests)
{
    Token_parser g;
    // Each level reads one a before it enters r again, so this recursion moves on and ends. Four
    // letters give four levels, and the innermost holds a placeholder where a fifth r would be.
    define(g, "r( /a/ r? )");
    Tree t(g.parse_name("aaaa", "r"));
    ASSERT_NE(t.root, nullptr);
    int depth = 0;
    for (Ast_node* n = t.root; n && !n->empty; n = n->child(1))
        ++depth;
    EXPECT_EQ(depth, 4);
    EXPECT_STREQ(ast_text(t.root), "aaaa");
}

TEST(TokenParser, DeepInputIsRefusedNotOverflowed)
{
    Token_parser g;
    define(g, "nest( /\\(/ nest? /\\)/ )");
    // 100 levels are within the limit of 1000, 200000 are far past it; without a limit, recursion
    // that deep could exhaust the call stack.
    std::string ok(100, '(');
    ok += std::string(100, ')');
    Tree shallow(g.parse_name(ok.c_str(), "nest"));
    EXPECT_NE(shallow.root, nullptr);

    std::string deep(200000, '(');
    deep += std::string(200000, ')');
    std::string err;
    EXPECT_EQ(g.parse_name(deep.c_str(), "nest", nullptr, &err), nullptr);
    EXPECT_EQ(err, "Input nested more than 1000 levels deep; parse abandoned.\n");
    EXPECT_TRUE(g.find_token("nest")->guard.empty());
    // Without a buffer the refusal is still shown.
    testing::internal::CaptureStdout();
    EXPECT_EQ(g.parse_name(deep.c_str(), "nest"), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("nested more than"), std::string::npos);
    // The grammar is usable afterwards.
    Tree again(g.parse_name("(())", "nest"));
    EXPECT_NE(again.root, nullptr);
}

TEST(TokenParser, RepetitionThatConsumesNothingEnds)
{
    Token_parser g;
    // opt can match without reading anything, so opt* would repeat forever at one place unless an
    // empty match ended it.
    define(g, "opt( /a?/ )");
    define(g, "t( opt* /b/ )");
    define(g, "u( (/c*/)+ /d/ )");
    Tree t(g.parse_name("aab", "t"));
    ASSERT_NE(t.root, nullptr);
    EXPECT_EQ(child_names(t.root), "opt opt opt /b/");  // a, a, then one empty repetition
    Tree u(g.parse_name("d", "u"));
    ASSERT_NE(u.root, nullptr);
    EXPECT_EQ(child_names(u.root), "/c*/ /d/");
}

// ---- Numbers -------------------------------------------------------------

struct Number_case {
    const char* text;
    // The expected return value; when it is 0 the output argument must be left alone.
    int ok;
    double value;
};

class TokenParserNumbers : public testing::Test {
protected:
    Token_parser g;
    void SetUp() override
    {
        // The star lets the empty string match too, so the case "" still gives a node to convert.
        define(g, "any( /\\S*/ )");
        define(g, "word( /[^ ]+/ )");
    }
    // A node that is no number token, so the accessor re-reads its text.
    Ast_node* text_node(const char* text) { return g.parse_name(text, "any"); }
};

TEST_F(TokenParserNumbers, Int)
{
    Number_case cases[] = {
        {"-2147483648", 1, -2147483648.0},
        {"2147483647", 1, 2147483647},
        {"+5", 1, 5},
        {"2147483648", 0, 0},
        {"-2147483649", 0, 0},
        {"00000000000042", 1, 42},
        {"17abc", 1, 17},
        {"abc", 0, 0},
        {"", 0, 0},
        {"-0", 1, 0},
        {"99999999999999999999", 0, 0},
    };
    for (const Number_case& c : cases) {
        Tree t(text_node(c.text));
        ASSERT_NE(t.root, nullptr);
        // A value that no case converts to, so it shows whether a failed conversion wrote to its
        // output.
        int v = 12345;
        EXPECT_EQ(ast_to_int(t.root, &v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? static_cast<int>(c.value) : 12345) << c.text;
    }
    // An inum or xnum token converts by its kind.
    Tree a(g.parse_name("-17", "inum"));
    int v = 0;
    EXPECT_EQ(ast_to_int(a.root, &v), 1);
    EXPECT_EQ(v, -17);
    // The token's kind chooses the base: an xnum is read as hexadecimal, so 0x1F gives 1 * 16 + 15
    // = 31.
    Tree b(g.parse_name("0x1F", "xnum"));
    EXPECT_EQ(ast_to_int(b.root, &v), 1);
    EXPECT_EQ(v, 31);
    EXPECT_EQ(ast_to_int(nullptr, &v), 0);
}

TEST_F(TokenParserNumbers, Unsigned)
{
    // A minus sign is accepted and wraps modulo 2^32, so -1 gives 4294967295, while 4294967296 is
    // one too many and fails.
    Number_case cases[] = {
        {"4294967295", 1, 4294967295.0}, {"4294967296", 0, 0}, {"0", 1, 0}, {"+7", 1, 7},
        {"-1", 1, 4294967295.0},         {"x", 0, 0},
    };
    for (const Number_case& c : cases) {
        Tree t(text_node(c.text));
        unsigned v = 777;
        EXPECT_EQ(ast_to_unsigned(t.root, &v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? static_cast<unsigned>(c.value) : 777u) << c.text;
    }
}

TEST_F(TokenParserNumbers, Hex)
{
    // The value counts, not the number of digits: sixteen digits with leading zeros fit, nine
    // significant ones do not. All 32 bits may be used, so FFFFFFFF comes out as -1, and a bare 0x
    // is read as 0.
    Number_case cases[] = {
        {"0x0000000012345678", 1, 0x12345678},
        {"0x123456789", 0, 0},
        {"FFFFFFFF", 1, -1.0},
        {"0XaB", 1, 0xab},
        {"a5", 1, 0xa5},
        {"0", 1, 0},
        {"0x", 1, 0},
        {"zz", 0, 0},
        {"000000000", 1, 0},
    };
    for (const Number_case& c : cases) {
        Tree t(text_node(c.text));
        int v = 4242;
        EXPECT_EQ(ast_hex_to_int(t.root, &v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? static_cast<int>(static_cast<int64_t>(c.value)) : 4242) << c.text;
    }
}

TEST_F(TokenParserNumbers, FloatAndDouble)
{
    struct Case {
        const char* text;
        // Kept apart from double_ok because a float ends near 3.4e38: 9e99 fails as a float and
        // converts as a double. 1e1025 is too large for both, and 1e-1022 too small for both.
        int float_ok;
        int double_ok;
        double value;
    } cases[] = {
        {"1.5e-3", 1, 1, 1.5e-3}, {"2e38", 1, 1, 2e38},  {"1e129", 0, 1, 1e129}, {"1e1025", 0, 0, 0},
        {"1e-1022", 0, 0, 0},     {"-.25", 1, 1, -0.25}, {"+3.", 1, 1, 3.0},     {"1E+0010", 1, 1, 1e10},
        {"9e99", 0, 1, 9e99},     {"x1", 0, 0, 0},
    };
    for (const Case& c : cases) {
        Tree t(text_node(c.text));
        float f = 7.0f;
        double d = 7.0;
        EXPECT_EQ(ast_to_float(t.root, &f), c.float_ok) << c.text;
        EXPECT_EQ(ast_to_double(t.root, &d), c.double_ok) << c.text;
        if (c.float_ok)
            EXPECT_FLOAT_EQ(f, static_cast<float>(c.value)) << c.text;
        else
            EXPECT_EQ(f, 7.0f) << c.text;
        if (c.double_ok)
            EXPECT_DOUBLE_EQ(d, c.value) << c.text;
        else
            EXPECT_EQ(d, 7.0) << c.text;
    }
    // A mantissa long enough to overflow is refused although its exponent is small.
    std::string big = "1" + std::string(60, '0');
    // This is 1e60 written out, above the range of a float and well within that of a double.
    Tree t(text_node(big.c_str()));
    float f = 0;
    double d = 0;
    EXPECT_EQ(ast_to_float(t.root, &f), 0);
    EXPECT_EQ(ast_to_double(t.root, &d), 1);
}

// ---- Trees ---------------------------------------------------------------

TEST(TokenParser, CopyWithTextOutlivesTheParsedText)
{
    Token_parser g;
    define(g, "=pair( /[a-z]+/ =/=/! =/[0-9]+/ )");
    // Declared before the Tree that holds the copy, so it is destroyed after it; the copied nodes
    // point into this buffer.
    std::unique_ptr<char[]> copy_text;
    Ast_node* copy;
    {
        std::string line = "  name = 42 trailing";
        Tree t(g.parse_name(line.c_str(), "pair"));
        ASSERT_NE(t.root, nullptr);
        ast_text(t->children[0]);  // a cached text is copied too
        copy = copy_ast_with_text(t.root, &copy_text);
        // Overwrites the old text, so a copy that still pointed into it would read '#' characters.
        line.assign(line.size(), '#');
    }
    Tree c(copy);
    // The buffer holds the matched span alone, without the leading blanks and the trailing word.
    // In "name = 42" the digits start at offset 7, which is checked below.
    EXPECT_STREQ(copy_text.get(), "name = 42");
    EXPECT_EQ(copy->start, copy_text.get());
    EXPECT_STREQ(ast_text(copy->children[0]), "name");
    EXPECT_STREQ(ast_text(copy->children[1]), "42");
    EXPECT_EQ(copy->children[1]->start, copy_text.get() + 7);
}

TEST(TokenParser, PrintAstAndTrace)
{
    Token_parser g;
    define(g, "ws!( /\\s/+ )");
    Token_def* help = define(g, "=help_cmd( =/(help){i}/! (ws /./+)? )");
    define(g, "q( (/a/ | =/b/)* /c/{2,4}! ws? )");
    FILE* f = tmpfile();
    // The setting takes no parser, so it outlives this one unless it is reset; that has to happen
    // before fclose, or a later parse would write to a closed stream.
    set_parse_trace_file(f);
    Tree t(g.parse("help go", help));
    Tree u(g.parse_name("none", "q"));
    set_parse_trace_file(nullptr);
    Tree v(g.parse("help", help));  // no longer traced
    rewind(f);
    std::string s;
    for (int ch; (ch = fgetc(f)) != EOF;)
        s += static_cast<char>(ch);
    fclose(f);
    // A parse that fails is traced too, with its phrase and text but no tree. The traced tree is
    // indented one tab deeper than the dump compared below.
    EXPECT_EQ(s, "===============================================\n"
                 "=Token def:  help_cmd( =/(help){i}/! ( ws /./+ )? )\n"
                 "str to parse:  \"help go\"\n"
                 "\thelp_cmd: \"go\"\n"
                 "\t\t/./: \"g\"\n"
                 "\t\t/./: \"o\"\n"
                 "===============================================\n"
                 "Token def:  q( ( /a/ | =/b/ )* /c/{2,4}! ws? )\n"
                 "str to parse:  \"none\"\n");
    EXPECT_EQ(dump(t.root), "help_cmd: \"go\"\n\t/./: \"g\"\n\t/./: \"o\"\n");
}

// ---- The console grammar -------------------------------------------------

class TokenParserConsole : public testing::Test {
protected:
    // Shared by all tests of the suite and built once, so a test that added or changed tokens
    // would affect the others.
    static Console_grammar* grammar;
    static void SetUpTestSuite() { grammar = new Console_grammar; }
    static void TearDownTestSuite()
    {
        delete grammar;
        grammar = nullptr;
    }

    // Dispatches a line, checking that it was recognised as command.
    Ast_node* run(const char* line, const char* command, const char** end = nullptr)
    {
        Parse p;
        const Console_grammar::Command* c = grammar->dispatch(line, p);
        EXPECT_NE(c, nullptr) << line;
        if (!c)
            return nullptr;
        EXPECT_EQ(c->name, command) << line;
        if (end)
            *end = p.end;
        // The fixture takes the tree, so the returned node stays valid to the end of the test even
        // when the caller reuses its variable for another line.
        trees_.push_back(std::make_unique<Tree>(p.root));
        return p.root;
    }
    std::vector<std::unique_ptr<Tree>> trees_;
};
Console_grammar* TokenParserConsole::grammar = nullptr;

TEST_F(TokenParserConsole, EveryDescriptorCompilesIntoOneGrammar)
{
    EXPECT_EQ(grammar->failures, std::vector<std::string>());
    EXPECT_EQ(grammar->commands.size(), 65u);
    // Every token a phrase refers to is defined.
    for (Token_def* t = grammar->g.named_tokens(); t; t = t->next)
        EXPECT_TRUE(t->defined()) << t->name;
    // The malformed three compiled to what their text means.
    Token_def* page = grammar->g.find_token("page_name");
    ASSERT_NE(page, nullptr);
    Tree p(grammar->g.parse(" main", page));
    ASSERT_NE(p.root, nullptr);
    EXPECT_STREQ(ast_text(p.root), "main");
    Tree idx(grammar->g.parse_name("3:1", "index_spec"));
    ASSERT_NE(idx.root, nullptr);
    EXPECT_EQ(child_names(idx.root), "inum inum");
    EXPECT_EQ(grammar->g.find_token("string")->code, 110);
    EXPECT_EQ(grammar->g.find_token("exit")->code, 1000);
}

TEST_F(TokenParserConsole, LinesSelectTheirCommand)
{
    // Near misses stand side by side: ex and stat are long enough as abbreviations while g and sta
    // are not, and the semicolon alone sends "return;" to the statement phrase and not to return.
    struct Case {
        const char* line;
        // Null and "" differ: one means that no phrase matches, the other is the real name of the
        // command that accepts blank and comment lines.
        const char* command;  // null: unrecognized
    } cases[] = {
        {"", ""},
        {"   // just a comment", ""},
        {"  /* c */ !/ bang comment", ""},
        {"f", "fbox"},
        {"ex", "examine"},
        {"EXAM f0.ctl.pc", "examine"},
        {"g", nullptr},
        {"goto 5", "goto"},
        {"go_c fbus", "go_clk_domain"},
        {"sim 100", "sim"},
        {"sim_reset /p", "sim_reset"},
        {"@startup.ind", "@"},
        {"time", "time"},
        {"return", "return"},
        {"return;", "c_statement"},
        {"exit", "exit"},
        {"int x;", "c_statement"},
        {"int f(int a) { return a + 1; }", ""},
        {"stat", "statistics"},
        {"statistics", "statistics"},
        {"sta", nullptr},
        {"#ifdef FOO", "#ifdef"},
        {"#endif", "#endif"},
        {"help ex", "help"},
        {"mcasm -o x.list a.uc", "mcasm"},
        {"set_clk_freq 200 66.5 3.3e1", "set_clk_freq"},
        {"mem_init /tag sram 16kB", "mem_init"},
        {"sram_config /sram_csr=0x1f", "sram_config"},
        {"trace /vcd out.vcd a b", "trace"},
        {"log out.log commands", "log"},
        {"close /all", "close"},
        {"path ;", "path"},
        {"chip /fbus=c0 c1", "chip"},
        {"init", "init"},
        {"ubreak f0.ctl.ustore 12#=0xf", "ubreak"},
        {"sd_issue f0 rd 1 2 0x10", "sd_issue"},
        {"watch(w1, a) b = a;", "watch"},
        {"load_uc /preserve f0.ctl.ustore prog.list main *", "load_uc"},
        {"CTRL-C", "CTRL-C"},
    };
    for (const Case& c : cases) {
        Parse p;
        const Console_grammar::Command* cmd = grammar->dispatch(c.line, p);
        Tree t(p.root);
        if (!c.command) {
            EXPECT_EQ(cmd, nullptr) << c.line << " ran " << (cmd ? cmd->name : "");
        } else {
            ASSERT_NE(cmd, nullptr) << c.line;
            EXPECT_EQ(cmd->name, c.command) << c.line;
        }
    }
}

TEST_F(TokenParserConsole, GoShapes)
{
    Ast_node* t = run("go 1000\n", "go");
    ASSERT_NE(t, nullptr);
    // clock domain, silent, thread: absent; then the count.
    EXPECT_EQ(child_names(t), "<> <> <> inum");
    EXPECT_STREQ(ast_text(t->child(3)), "1000");
    int v = 0;
    EXPECT_EQ(ast_to_int(t->child(3), &v), 1);
    EXPECT_EQ(v, 1000);

    // An absent count leaves no placeholder, unlike the three options before it, so there are
    // three children here and four above.
    t = run("go", "go");
    EXPECT_EQ(child_names(t), "<> <> <>");

    // Clock domain and silent switches keep their leading blanks; the thread
    // group gives its engine and thread; the count follows.
    t = run("GO /fbus /s f1/2 7", "go");
    // The options are one child each, but the thread group adds its two parts directly to the
    // list, which makes 1 + 1 + 2 + 1 = 5 and moves the count from index 3 to 4.
    ASSERT_EQ(t->child_count, 5);
    EXPECT_STREQ(ast_text(t->child(0)), " /fbus");
    EXPECT_STREQ(ast_text(t->child(1)), " /s");
    EXPECT_STREQ(ast_text(t->child(2)), "f1");
    EXPECT_STREQ(ast_text(t->child(3)), "2");
    EXPECT_STREQ(ast_text(t->child(4)), "7");
}

TEST_F(TokenParserConsole, ExamineAndDepositShapes)
{
    Ast_node* t = run("examine chip0.me0.ctx0.pc", "examine");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(child_names(t), "<> state_name");
    Ast_node* s = t->child(1);
    // The two placeholders stand for the index and the bit field, which the next input fills in; a
    // state_name thus has its parts at fixed places.
    EXPECT_EQ(child_names(s), "/(*|\\w|\\.|@|\\$)+/ <> <>");
    EXPECT_STREQ(ast_text(s), "chip0.me0.ctx0.pc");

    t = run("ex /reg /sig f0.ctl.pc[3:1]<7:4>", "examine");
    ASSERT_EQ(t->child_count, 2);
    EXPECT_EQ(t->child(0)->token->name, "exam_qual");
    EXPECT_EQ(t->child(0)->child_count, 2);
    EXPECT_STREQ(ast_text(t->child(0)->child(1)), "sig");
    s = t->child(1);
    ASSERT_EQ(s->child_count, 3);
    EXPECT_EQ(s->child(1)->token->name, "array_index");
    EXPECT_EQ(s->child(2)->token->name, "bit_field_spec");
    EXPECT_EQ(child_names(s->child(2)), "inum inum");

    t = run("ex", "examine");
    // eol matches the end of the text, so an absent name shows up as an eol node, not as a
    // placeholder.
    EXPECT_EQ(child_names(t), "<> eol");

    t = run("dep /m f0.a = 5 + x", "deposit");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(child_names(t), "dep_qual state_name expr");
    EXPECT_STREQ(ast_text(t->child(2)), "5+x");
}

TEST_F(TokenParserConsole, ScriptStatementShapes)
{
    const char* end = nullptr;
    // A phrase takes one statement and no more; the caller goes on from the returned end, as the
    // steps below do until the line is used up.
    const char* line = "a = 1; b = 2;";
    Ast_node* t = run(line, "c_statement", &end);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->code(), 114);
    ASSERT_EQ(t->child_count, 1);
    Ast_node* st = t->child(0);
    EXPECT_EQ(st->token->name, "expr_statement");
    EXPECT_EQ(st->code(), 115);
    Ast_node* e = st->child(0);
    EXPECT_EQ(e->code(), 100);
    // uop* operand post_uop? then (bin_op uop* operand post_uop?) once.
    EXPECT_EQ(child_names(e), "<> operand <> bin_op <> operand <>");
    EXPECT_EQ(e->child(3)->child(0)->token->name, "assign");
    EXPECT_EQ(e->child(3)->child(0)->code(), 2);
    // The rest of the line is the second statement.
    EXPECT_STREQ(end, " b = 2;");
    t = run(end, "c_statement", &end);
    EXPECT_STREQ(ast_text(t), "b=2");
    EXPECT_STREQ(end, "");
    run(end, "");

    t = run("if (a >= 0x10) x++; else { y = -x; }", "c_statement");
    Ast_node* i = t->child(0);
    EXPECT_EQ(i->code(), 117);
    EXPECT_EQ(child_names(i), "expr c_statement c_statement");
    EXPECT_EQ(i->child(0)->child(3)->child(0)->token->name, "geq");
    // An expression gives three children to its first operand and, with one prefix slot each, four
    // more to every operator that follows. Here the operator is at 3, the prefix placeholder at 4
    // and the second operand at 5.
    Ast_node* n = i->child(0)->child(4 + 1)->child(0);  // operand -> number
    EXPECT_EQ(n->code(), 106);
    EXPECT_EQ(n->child(0)->code(), 107);
    EXPECT_EQ(i->child(2)->child(0)->code(), 116);

    t = run("if (a) b;", "c_statement");
    // A missing else leaves a placeholder, so the third child exists in either form.
    EXPECT_EQ(child_names(t->child(0)), "expr c_statement <>");

    t = run("for (i = 0; i < 3; i++) x = x + i;", "c_statement");
    Ast_node* f = t->child(0);
    EXPECT_EQ(f->code(), 118);
    EXPECT_EQ(child_names(f), "expr_statement expr_statement expr c_statement");
    EXPECT_STREQ(ast_text(f->child(2)), "i++");
    EXPECT_EQ(f->child(2)->child(2)->child(0)->token->name, "auto_incr");

    t = run("for (;;) break;", "c_statement");
    EXPECT_EQ(child_names(t->child(0)), "expr_statement expr_statement <> c_statement");
    // An empty expression statement is still a node and holds a placeholder; the third part of the
    // for has no semicolon and is a bare placeholder itself.
    EXPECT_EQ(t->child(0)->child(0)->child(0)->empty, true);

    t = run("x = a[3] <<= f(1, \"s\\\"q\" \"t\");", "c_statement");
    e = t->child(0)->child(0);
    // Three operands and two operators: 3 + 2 * 4 = 11 children, with the operators at 3 and 7 and
    // the operands at 1, 5 and 9.
    ASSERT_EQ(e->child_count, 11);
    EXPECT_EQ(e->child(7)->child(0)->token->name, "assign_rsh");  // matches "<<="
    Ast_node* call = e->child(1 + 4)->child(0);
    EXPECT_EQ(call->token->name, "ext_c_var");
    EXPECT_EQ(child_names(call), "/(\\w|@|\\$)+/ index");
    call = e->child(9)->child(0);
    EXPECT_EQ(child_names(call), "/(\\w|@|\\$)+/ arguments");
    // The whole argument list is one expression in which the comma is an operator, so the second
    // argument is the second operand, at index 5.
    Ast_node* args = call->child(1)->child(0);
    EXPECT_EQ(args->code(), 100);
    Ast_node* str = args->child(5)->child(0);
    EXPECT_EQ(str->code(), 110);
    // Adjacent string literals are joined in one node, one child each; the outer quotes are not in
    // the text, but the backslash before the inner one stays.
    EXPECT_EQ(str->child_count, 2);
    EXPECT_STREQ(ast_text(str->child(0)), "s\\\"q");

    t = run("int *p, q;", "c_statement");
    Ast_node* d = t->child(0);
    EXPECT_EQ(d->code(), 124);
    EXPECT_EQ(child_names(d), "typedef declare_arg declare_arg");
}

TEST_F(TokenParserConsole, MacroAndFileShapes)
{
    Ast_node* t = run("#define FOO(a, b) a + \"x y\" ## b", "#define");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(child_names(t), "pre_proc_macro macro_token_list");
    EXPECT_EQ(child_names(t->child(0)), "/\\w+/ /\\w+/ /\\w+/");
    EXPECT_STREQ(ast_text(t->child(0)->child(2)), "b");
    Ast_node* list = t->child(1);
    // The five entries are a, +, "x y", ## and b. A quoted string is one entry and keeps its
    // quotes here, unlike the string token of a script expression.
    ASSERT_EQ(list->child_count, 5);
    EXPECT_STREQ(ast_text(list->child(2)->child(1)), "\"x y\"");
    EXPECT_STREQ(ast_text(list->child(3)->child(1)), "##");

    t = run("load_uc f0.ctl.ustore \"my dir/prog.list\" main", "load_uc");
    EXPECT_EQ(child_names(t), "<> state_name file_name page_name");
    EXPECT_STREQ(ast_text(t->child(2)), "my dir/prog.list");
    EXPECT_STREQ(ast_text(t->child(3)), "main");

    t = run("@cmds/startup.ind", "@");
    EXPECT_EQ(child_names(t), "file_name");
    EXPECT_STREQ(ast_text(t->child(0)), "cmds/startup.ind");

    t = run("help CO", "help");
    EXPECT_STREQ(ast_text(t), "CO");
}

TEST_F(TokenParserConsole, FirstCharacterFilterChangesNoResult)
{
    // A second grammar is needed because the filter is switched per parser; it reads the same
    // files, so command i means the same phrase in both.
    Console_grammar plain;
    plain.g.use_first_char_filter(false);
    ASSERT_EQ(plain.commands.size(), grammar->commands.size());
    const char* lines[] = {
        "",
        "  // c",
        "go 1000",
        "go /pci /silent f0/3",
        "goto lbl# , 3",
        "examine chip0.me0.ctx0.pc",
        "ex /bus_client x[1:2]<3:0>",
        "dep f0.a = (1 + 2) * -x++",
        "a = 1; b = 2;",
        "int *p = 0, q;",
        "struct s { word a; int b[4]; } *p;",
        "if (a) { b; } else c;",
        "while (x--) y += x << 2;",
        "for (;;) break;",
        "return;",
        "f(\"a\\\"b\" \"c\", 0x1F, 'q');",
        "#define M(a,b) a##b",
        "#ifdef X",
        "help",
        "help go",
        "mem_init /t sram 16kB",
        "sram_config /sram_csr=0x1",
        "sd_issue f0 rd 1 2 3 4",
        "watch(w, /p=2, a) a = 1;",
        "@x.ind",
        "load_uc /p s f p1 p2",
        "chip /fbus=a /rdybus=b c",
        "init /v /ones a.b",
        "trace /vcd t.vcd a b",
        "path %path%:/x",
        "log f commands responses",
        "close /all",
        "set_clk_freq 1 2 3",
        "code_gen /seed=3 0x10 f",
        "ubreak s 3#=1 lbl#=0x2",
        "~!@#$%^&*()",
        "g",
        "123",
        "\t\n",
        "version",
        "Overview",
    };
    for (const char* line : lines) {
        // Every phrase is tried on the line, also those a dispatcher would not reach, so a match
        // wrongly filtered out anywhere shows up.
        for (size_t i = 0; i < plain.commands.size(); ++i) {
            Parse a, b;
            // Messages about undefined or recursive tokens go to standard output, so they are
            // compared along with the trees.
            testing::internal::CaptureStdout();
            Tree ta(grammar->g.parse(line, grammar->commands[i].phrase, &a.end, &a.error));
            std::string out_a = testing::internal::GetCapturedStdout();
            testing::internal::CaptureStdout();
            Tree tb(plain.g.parse(line, plain.commands[i].phrase, &b.end, &b.error));
            std::string out_b = testing::internal::GetCapturedStdout();
            std::string where = std::string(line) + " / " + plain.commands[i].name;
            ASSERT_EQ(ta.root != nullptr, tb.root != nullptr) << where;
            EXPECT_EQ(a.error, b.error) << where;
            EXPECT_EQ(out_a, out_b) << where;
            if (ta.root) {
                EXPECT_EQ(a.end - line, b.end - line) << where;
                EXPECT_EQ(dump(ta.root), dump(tb.root)) << where;
            }
        }
    }
}

TEST(TokenParser, FirstCharacterFilterKeepsBrokenGrammarMessages)
{
    // Each descriptor is broken or refers to one that is: lr and e start with themselves, u names
    // an undefined token, w and v reach those through others. A filter that skipped such an
    // alternative would also skip its message.
    const char* descriptors[] = {
        "lr( lr /a/ )", "e( (e /+/ /a/) | /a/ )", "u( /x/ | missing )", "w( (u /y/) | lr )", "=v( /q/ | e )",
    };
    const char* texts[] = {"+a", "a", "b", "xy", "zz", " q", "qa", ""};
    Token_parser on, off;
    off.use_first_char_filter(false);
    for (const char* d : descriptors) {
        define(on, d);
        define(off, d);
    }
    for (const char* d : descriptors) {
        // Takes the name up to the parenthesis or blank; the '=' goes next, because parse_name
        // expects the bare name.
        std::string name(d, strcspn(d, "( "));
        if (name[0] == '=')
            name.erase(0, 1);
        for (const char* text : texts) {
            testing::internal::CaptureStdout();
            Tree a(on.parse_name(text, name.c_str()));
            std::string out_a = testing::internal::GetCapturedStdout();
            testing::internal::CaptureStdout();
            Tree b(off.parse_name(text, name.c_str()));
            std::string out_b = testing::internal::GetCapturedStdout();
            EXPECT_EQ(a.root != nullptr, b.root != nullptr) << name << " " << text;
            EXPECT_EQ(out_a, out_b) << name << " " << text;
        }
    }
    // A left-recursive delimiter is still tried, and reported, before items.
    Token_parser don, doff;
    doff.use_first_char_filter(false);
    for (Token_parser* g : {&don, &doff}) {
        // The first alternative starts with the delimiter itself and fails after the report; the
        // second then matches the blank between a and b, so the parse still succeeds.
        define(*g, "default_delimiter( (default_delimiter /x/) | /\\s*/ )");
        define(*g, "=t( /a/ =/b/ )");
    }
    testing::internal::CaptureStdout();
    Tree a(don.parse_name("a b", "t"));
    std::string out_a = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    Tree b(doff.parse_name("a b", "t"));
    std::string out_b = testing::internal::GetCapturedStdout();
    EXPECT_NE(a.root, nullptr);
    EXPECT_NE(out_a.find("infinite recursion detected involving default_delimiter"), std::string::npos);
    EXPECT_EQ(out_a, out_b);
}

TEST_F(TokenParserConsole, DeepScriptExpressionIsRefused)
{
    // 5000 levels are beyond the limit of 1000, and the 50 further down are within it.
    std::string line = "x = " + std::string(5000, '(') + "1" + std::string(5000, ')') + ";";
    Parse p;
    bool refused = false;
    // The phrases are tried directly, because dispatch expects an empty error after every attempt
    // and would record a failure here.
    for (const Console_grammar::Command& c : grammar->commands) {
        Tree t(grammar->g.parse(line.c_str(), c.phrase, &p.end, &p.error));
        if (!p.error.empty()) {
            refused = true;
            EXPECT_EQ(c.name, "c_statement");
            EXPECT_NE(p.error.find("nested more than"), std::string::npos);
            break;
        }
        EXPECT_EQ(t.root, nullptr) << c.name;
    }
    EXPECT_TRUE(refused);
    std::string modest = "x = " + std::string(50, '(') + "1" + std::string(50, ')') + ";";
    run(modest.c_str(), "c_statement");
}

}  // namespace
