// The lexer of plain instruction lines against the line grammar: wherever
// the lexer reads a line, its tokens (texts, names, operands, positions),
// its messages and its line end are the grammar's; lines of other shapes
// it leaves to the grammar. Over the kit's own sources, tricky lines and
// random ones.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "assembler/common/options.h"
#include "assembler/frontend/uword.h"
#include "assembler/preprocessor/pp_preprocessor.h"
#include "tests/assembler/line_reading.h"

namespace fs = std::filesystem;

using line_reading::read_with;
using line_reading::Reading;

namespace {

// Compares the two readings at every line of text that the grammar reads;
// returns how many lines the lexer read.
int compare_lines(const std::string& text, const std::string& what)
{
    // Counts the lines the lexer took, so that callers can tell real agreement from a lexer that
    // declined everything: a declined line is not a failure here.
    int lexed = 0;
    const char* cursor = text.c_str();
    // The bound ends the loop even if a reading succeeds without moving the cursor.
    for (int guard = 0; guard < 100000; ++guard) {
        // Both readings start from the same place, and the grammar's result is the reference for
        // the lexer's.
        Reading grammar = read_with(false, cursor);
        Reading lexer = read_with(true, cursor);
        // The grammar reads nothing at the end of the text or at something it cannot take. The
        // lexer must not claim a line there either, and the comparison stops.
        if (!grammar.read) {
            EXPECT_FALSE(lexer.read) << what << " at offset " << cursor - text.c_str();
            break;
        }
        if (lexer.read) {
            ++lexed;
            EXPECT_EQ(lexer.tokens, grammar.tokens) << what << " at offset " << cursor - text.c_str();
            EXPECT_EQ(lexer.messages, grammar.messages) << what << " at offset " << cursor - text.c_str();
            EXPECT_EQ(lexer.end, grammar.end) << what << " at offset " << cursor - text.c_str();
            EXPECT_EQ(lexer.line, grammar.line) << what << " at offset " << cursor - text.c_str();
        }
        // Steps by the grammar's end, which is counted from the cursor. Lines the lexer declined
        // are passed over this way, and a wrong end from the lexer does not throw the following
        // lines out of step.
        cursor += grammar.end;
    }
    return lexed;
}

// Sends the assembler's messages to the collector in line_reading, readies the grammar and opens a
// file without options, so that a test body can start reading at once.
class Line_lexer : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous_ = mcasm_register_msg_callback(line_reading::collect);
        init_uword_grammar();
        begin_file(nullptr);
    }
    void TearDown() override
    {
        // The objects made while reading are released first, and the earlier callback comes back
        // last.
        free_file_objects();
        mcasm_register_msg_callback(previous_);
    }

private:
    Mcasm_msg_callback previous_ = nullptr;
};

struct Line_case {
    const char* text;
    bool lexed;  // whether the lexer reads the first line
};

// Two checks for a case: whether the lexer takes the first line at all, and whether what it takes
// agrees with the grammar over the whole text. The flag catches a lexer that starts declining
// lines it used to read, which compare_lines alone would let through.
TEST_F(Line_lexer, TrickyLinesReadAsTheGrammarReadsThem)
{
    const Line_case cases[] = {
        {"alu[a, b, +, c]\n", true},
        {"  ALU [A,B,+,C]   ; add them\n", true},
        {"lab#: alu[a, b, +, c], defer[1]\n", true},
        {"lab#:\n; a comment line\n\n    br!=0[lab#], defer[1] ; back\nnop\n", true},
        {"one: two#:three#: nop\n", true},
        {"alu[a,\n    b, ; the second\n; a whole comment line\n    +, c]  ; done\n", true},
        {"alu[a, b, +, c] , defer[2]\n", true},
        {"alu[a, b, +, c] ; first\n,defer[2]\n", true},
        {"immed[a, 0x1F]\nimmed[b, -12]\nimmed[c, +7]\nimmed[d, 077]\nimmed[e, 0XfF]\n", true},
        {"alu_shf[a, --, b, c, <<2]\nalu_shf[a, --, b, c, >>rot31]\n", true},
        {"sram[read, $xfer0, a, 0, 1], ctx_swap\nsdram[write, $$x1, @b, 4, 2], sig_done\n", true},
        {"br=0[done#]\nbr!=cout[x#]\nbr_bset[r, 3, y#]\nbr=byte[r, 0, 0x12, z#]\n", true},
        {"frobnicate[a, b]\n", true},
        {"alu[r[1], b, +, c]\n", true},
        {"alu[r[1, 2], b, +, c]\n", true},
        {"alu[r[x[2]], b, +, c]\n", true},
        {"alu[_DEFAULT_VALUE_, b, +, c]\n", true},
        {"nop ; no line end", true},
        {"nop", true},
        {"nop\n[x]\n", true},
        {"nop\r\nnop\r\n", true},
        {"nop\f\n", true},
        {"nop ; caf\xc3\xa9 \t \x01\n", true},
        {"a&b\n", true},
        {"nop ; comment\n; a last comment without its line end", true},
        // Left to the grammar.
        {"nop\v\n", true},
        {"\vnop\n", false},
        {".areg a 0\n", false},
        {"lab#: .if (a > 1)\n", false},
        {"alu[a, (1 + 2), +, c]\n", false},
        {"alu[&$x, b, +, c]\n", false},
        {"alu[a, b\n", false},
        {"alu[a, , b]\n", false},
        {"alu[a], , b\n", false},
        {"alu[a, b, +, c],\n", false},
        {"alu[a, \"b\"]\n", false},
        {"x[[[[[[[[[[[[[[[[[[[[[[[[a]]]]]]]]]]]]]]]]]]]]]]]\n", false},
        {"lab#:\n", false},
        {"; only a comment\n", false},
        {"", false},
        {"x::\n", false},
    };
    for (const Line_case& c : cases) {
        Reading lexer = read_with(true, c.text);
        EXPECT_EQ(lexer.read, c.lexed) << c.text;
        // The count is ignored because the flag speaks for the first line alone; the later lines
        // of a case may be read by either.
        compare_lines(c.text, c.text);
    }
}

// Whole texts whose lexed lines come before the fault: the message and its
// line are those of the fault.
TEST_F(Line_lexer, FaultsAfterLexedLinesNameTheirLine)
{
    struct Fault_case {
        const char* text;
        const char* message;
        int line;
    };
    const Fault_case cases[] = {
        {"alu[a,\n  b, ; b\n  +, c]\n; note\n  frob[q]\n", "Unexpected opcode detected:  \"frob\".\n", 5},
        {"l#: nop ; x\n\n\tFROB[q], defer[1]\n", "Unexpected opcode detected:  \"frob\".\n", 3},
        {"nop\nnop\n  ]\n", "Unexpected syntax detected on or after line\n", 3},
        // The grammar reads the opcode alone when its list is not closed.
        {"nop\nalu[a, b\n", "Insufficient or invalid operands supplied for alu opcode.\n", 2},
    };
    for (const Fault_case& c : cases) {
        // Starts afresh for the case, and the messages are emptied with it, so a match cannot come
        // from the case before.
        begin_file(nullptr);
        line_reading::messages.clear();
        EXPECT_EQ(parse_source_text(c.text), 0) << c.text;
        bool found = false;
        // A collected message is file, line, severity and text joined by colons. The file is empty
        // here, hence the leading colon. The whole string must match, but other messages may stand
        // beside it.
        for (const std::string& m : line_reading::messages)
            found = found || m == ":" + std::to_string(c.line) + ":" + std::to_string(MCASM_MSG_ERROR) + ":" +
                                      c.message;
        EXPECT_TRUE(found) << c.text << (line_reading::messages.empty() ? "" : line_reading::messages.back());
    }
}

// The opcode table: whole names, then the families in their order; the
// CRC form of the SDRAM reference only from revision 5.
TEST_F(Line_lexer, OpcodesMakeTheObjectsOfTheirKinds)
{
    struct Kind_case {
        const char* opcode;
        int revision;
        int kind;  // -1: no instruction
    };
    // The last two entries extend a known opcode by one letter, so a table that matched by prefix
    // would wrongly make an object for them.
    const Kind_case cases[] = {
        {"alu", 0, UK_ALU},
        {"alu_shf", 0, UK_ALU_SHF},
        {"dbl_shf", 0, UK_DBL_SHF},
        {"immed", 0, UK_IMMED},
        {"immed_w1", 0, UK_IMMED},
        {"ld_field_w_clr", 0, UK_LD_FIELD},
        {"load_addr", 0, UK_LOAD_ADDR},
        {"br=byte", 0, UK_BBYTE},
        {"br!=byte", 0, UK_BBYTE},
        {"br_bset", 0, UK_BBS},
        {"br_bclr", 0, UK_BBS},
        {"br!=0", 0, UK_BRANCH},
        {"br", 0, UK_BRANCH},
        {"ctx_arb", 0, UK_CTX_ARB},
        {"jump", 0, UK_JUMP},
        {"rtn", 0, UK_RTN},
        {"pci_dma", 0, UK_PCI_DMA},
        {"sdram", 0, UK_SDRAM},
        {"sdram_crc", 5, UK_SDRAM},
        {"sdram_crc", 4, -1},
        {"sram", 0, UK_SRAM},
        {"scratch", 0, UK_SCRATCH},
        {"t_fifo_wr", 0, UK_T_FIFO_WR},
        {"r_fifo_rd", 0, UK_R_FIFO_RD},
        {"csr", 0, UK_CSR},
        {"local_csr_rd", 0, UK_LOCAL_CSR_RD},
        {"local_csr_wr", 0, UK_LOCAL_CSR_WR},
        {"hash1_48", 0, UK_HASH},
        {"fast_wr", 0, UK_FAST_WR},
        {"find_bset_with_mask", 0, UK_FIND_BSET},
        {"load_bset_result2", 0, UK_LOAD_BSET_RESULT},
        {"nop", 0, UK_NOP},
        {"alu_shfx", 0, -1},
        {"nops", 0, -1},
    };
    Mcasm_options options;
    for (const Kind_case& c : cases) {
        // The revision has to be set before begin_file gets the options and before the text is
        // parsed, since sdram_crc is expected to be an opcode at 5 and not at 4.
        options.revision_min = c.revision;
        mcasm_options = &options;
        begin_file(&options);
        // The same operand list goes to every opcode, whether it suits it or not. The parse result
        // is therefore ignored, and just the kind of the object made is checked.
        const std::string text = std::string(c.opcode) + "[a]\n";
        parse_source_text(text.c_str());
        const Uword* u = uword_list.tail;
        // Expecting no object after cases that made one also needs begin_file to leave the list
        // empty.
        if (c.kind < 0) {
            EXPECT_EQ(u, nullptr) << c.opcode;
        } else {
            ASSERT_NE(u, nullptr) << c.opcode;
            EXPECT_EQ(u->kind, c.kind) << c.opcode;
        }
        mcasm_options = nullptr;
    }
}

TEST_F(Line_lexer, TextAfterANulIsNotRead)
{
    // The explicit length keeps the NUL and what follows: 3 letters, the NUL and 16 more
    // characters make 20. Built from the literal alone, the string would end after nop.
    const std::string text("nop\0alu[a, b, +, c]\n", 20);
    // The readers get a bare pointer, so the NUL at offset 3 is the end of the text for them and
    // the alu line must not be counted.
    EXPECT_EQ(compare_lines(text, "NUL"), 1);
    Reading lexer = read_with(true, text.c_str());
    EXPECT_EQ(lexer.end, 3);
}

// The kit's own microcode, preprocessed as the assembler does it: the
// lexer reads most of its lines, each as the grammar does.
TEST_F(Line_lexer, KitSourcesReadAsTheGrammarReadsThem)
{
    std::vector<fs::path> sources;
    for (const char* dir : {"/examples", "/bench", "/tests/assembler/data", "/tests/chip"})
        for (const auto& f : fs::recursive_directory_iterator(std::string(KIT_SOURCE_DIR) + dir))
            if (f.path().extension() == ".uc")
                sources.push_back(f.path());
    // Guards against a pass with nothing compared, should the directories hold few sources.
    ASSERT_GT(sources.size(), 10u);
    int lexed = 0, lines = 0;
    for (const fs::path& p : sources) {
        ucp_Preprocessor pp;
        std::string text;
        // A result up to 1 means the output is used. Above that the raw bytes of the file are
        // compared, so a source that does not preprocess still takes part.
        if (pp.preprocess_file(p.string().c_str()) <= 1) {
            text.assign(pp.output.data_begin(), pp.output.data_end());
        } else {
            std::ifstream in(p, std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        begin_file(nullptr);
        lexed += compare_lines(text, p.string());
        // Counts line ends, including those of comments, blank lines and instructions spread over
        // several lines, while lexed counts instructions. That is why the bound below is a quarter
        // and not closer to the whole.
        for (char c : text)
            lines += c == '\n';
    }
    // Most lines are instructions.
    EXPECT_GT(lexed, lines / 4) << lines << " lines";
}

// Random lines from the pieces of the language and a few that break it.
TEST_F(Line_lexer, RandomLinesReadAsTheGrammarReadsThem)
{
    const char* const pieces[] = {
        "alu", "immed", "br=0", "lab#",     "a",    "$x",   "@b",  "0x1f", "-3",  "<<2",   "[",    "]",  ",",
        ":",   " ",     "\t",   "\n",       ";c ",  ";c\n", "(1)", "&",    ".if", "\"q\"", "\r",   "\v", "#",
        "_",   "~",     "!",    "defer[1]", "x[1]", "\f",   "=",   "+",    "--",  "B",     "\n;\n"};
    // The fixed seed makes the generator's sequence the same on each run, so a failing text comes
    // up again.
    std::mt19937 rng(7700);
    // Both bounds are inclusive, hence the size less one.
    std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(1, 14);
    int lexed = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        // The length is drawn once, before the loop, and gives 1 to 14 pieces. They are joined
        // without separators, so neighbours may fuse into new names or numbers.
        for (int n = length(rng); n > 0; --n)
            text += pieces[pick(rng)];
        lexed += compare_lines(text, "random text \"" + text + "\"");
        // Stops at the first text that disagrees, so the report is not buried under thousands of
        // others.
        if (HasFailure())
            break;
    }
    // Most random texts are broken; this makes sure that enough lines got through the lexer for
    // the comparison to mean something.
    EXPECT_GT(lexed, 300);
}

}  // namespace
