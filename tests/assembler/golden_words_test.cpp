// The microwords that the debug library and the engine access layer patch
// into a microstore, assembled from source through the whole assembler:
// each must come out exactly as the chip's published encoding of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "assembler/driver.h"

namespace fs = std::filesystem;

namespace {

// The assembler's message callback has no argument for a fixture pointer, so the messages land at
// file scope. assemble empties the list before a run, and its first entry goes into the report
// when that run fails.
std::vector<std::string> errors;

// Installed as the assembler's message callback for the length of a test. Severities other than
// error are dropped, so a warning cannot be mistaken for the cause of a failed run.
void collect(const char* file, int line, MCASM_MSG_SEVERITY severity, const char* text)
{
    // A null file name becomes empty text, so such an entry starts with the colon and the line
    // number.
    if (severity == MCASM_MSG_ERROR)
        errors.push_back(std::string(file ? file : "") + ":" + std::to_string(line) + ": " + text);
}

// ---- The published word forms ----

constexpr uint32_t NOP = 0xDE000000;
constexpr uint32_t KILL = 0xE00C0004;              // end of an injected sequence
constexpr uint32_t VOLUNTARY = 0xE00C0104;         // breakpoint patch word 7
constexpr uint32_t DISABLE_CONTEXTS = 0xE0100508;  // patch word 2, hop word 0
constexpr uint32_t RAISE_IREG = 0xE1003C02;        // breakpoint patch word 6

// Register kinds of the injected operands.
enum Kind { GPR_A = 0, GPR_B = 1, SRAM_XFER = 2, SDRAM_XFER = 3 };

// Builds the 8-bit operand that names a destination absolutely. Bits 4-5 hold the context. For a
// GPR, bits 6-7 hold the bank and bits 0-3 the register; a transfer register sets bit 7, uses bit
// 3 to tell SDRAM from SRAM and keeps three register bits. A5 of context 2 gives 0x25, SRAM
// transfer 3 of context 1 gives 0x93. reg is masked but ctx is not, so ctx must be 0 to 3: a 4
// would reach bit 6 and turn bank A into bank B.
constexpr uint32_t dest_operand(Kind kind, int ctx, int reg)
{
    switch (kind) {
    case GPR_A:
    case GPR_B: return uint32_t(kind) << 6 | uint32_t(ctx) << 4 | uint32_t(reg & 0xF);
    case SRAM_XFER: return 0x80u | uint32_t(ctx) << 4 | uint32_t(reg & 7);
    case SDRAM_XFER: return 0x88u | uint32_t(ctx) << 4 | uint32_t(reg & 7);
    }
    // Reached just for a value outside the enumerators. Bits 6 and 7 are both set, which none of
    // the operands above has for a context of 0 to 3.
    return 0xFF;
}

// Builds the 5-bit source operand, which carries no context: 0-15 for a GPR, 16-23 for an SRAM and
// 24-31 for an SDRAM transfer register. Both GPR banks give the same number, so the bank must come
// from the word form around it, as in register_read.
constexpr uint32_t read_operand(Kind kind, int reg)
{
    switch (kind) {
    case GPR_A:
    case GPR_B: return uint32_t(reg & 0xF);
    case SRAM_XFER: return 0x10u | uint32_t(reg & 7);
    case SDRAM_XFER: return 0x18u | uint32_t(reg & 7);
    }
    return 0;
}

// Splits the 16-bit half over two fields: its low ten bits go to bits 7-16, its top six to bits
// 0-5. The destination sits at bits 21-28, and bit 18 picks the high half. For 0xBEEF into A5 of
// context 2 the parts are 0x2EF << 7 = 0x17780, 0x2F and 0x25 << 21 = 0x04A00000, which make
// 0xC4B177AF.
constexpr uint32_t load_half(bool high, uint32_t v, uint32_t d)
{
    return (high ? 0xC0140000u : 0xC0100000u) | ((v & 0x3FF) << 7) | (v >> 10 & 0x3F) | (d << 21);
}

// s carries the source's context in bits 5-6.
constexpr uint32_t move_to_xfer(uint32_t d, uint32_t s)
{
    // The mask before the second shift holds d to eight bits, which end up at bits 21-28. The
    // register part of s goes to bits 7-11, and its context moves from bits 5-6 down to bits 4-5.
    // With d = 0x93 and s = 0x20 that adds 0x12600000 and 0x10 to the base, giving 0x92600010.
    return 0x80000000u | ((((d << 14) & 0x3FFFFF) | (s & 0x1F)) << 7) | ((s >> 1) & 0x70);
}

constexpr uint32_t sdram_transfer(bool write, uint32_t r, uint32_t s)
{
    // Three bits of the transfer register land at bits 20-22 and the address operand at bits
    // 12-16; bit 0 tells a write from a read. Register 3 with address operand 2 gives 0x302 << 12
    // = 0x00302000.
    return (write ? 0xA0000031u : 0xA0000030u) | ((((r << 8) & 0x7FF) | (s & 0x1F)) << 12);
}

constexpr uint32_t register_read(Kind kind, uint32_t s)
{
    // Bank A is read through a different operand field from the other three kinds: bits 12-16
    // instead of bits 7-11. Operand 5 in bank A gives 0x26005000, while SRAM operand 0x12 gives
    // 0x06000900.
    return kind == GPR_A ? ((s & 0x1F) | 0x26000) << 12 : ((s & 0x1F) | 0xC0000) << 7;
}

constexpr uint32_t branch_to(uint32_t pc)
{
    // The target takes ten bits from bit 7 up, and the modulo wraps an address past 1023 back to
    // the start: 1024 encodes as 0.
    return 0xF8000007u | (pc % 1024) << 7;
}
// Taken when the running context is ctx. The context is added in at bit 23, so ctx 1 and target 15
// give 0xF0800007 + 0x780 = 0xF0800787. The target is not reduced as in branch_to, so it must stay
// below 1024.
constexpr uint32_t context_skip(int ctx, uint32_t target)
{
    return 0xF0000007u + uint32_t(ctx) * 0x00800000u + (target << 7);
}
// The opposite test, taken by the contexts other than ctx: the same fields with bit 25 set as
// well. One such word can stand in for three context_skip words.
constexpr uint32_t other_contexts_skip(int ctx, uint32_t target)
{
    return 0xF2000007u | uint32_t(ctx) << 23 | (target << 7);
}

// The formulas above against words worked out by hand from them.
static_assert(load_half(false, 0xBEEF, dest_operand(GPR_A, 2, 5)) == 0xC4B177AF);
// The destination is 0xBA, which shifts to 0x17400000. All sixteen value bits are set, so this
// shows both value fields at full width, 0x1FF80 and 0x3F, without touching their neighbours.
static_assert(load_half(true, 0xFFFF, dest_operand(SDRAM_XFER, 3, 2)) == 0xD755FFBF);
static_assert(move_to_xfer(dest_operand(SRAM_XFER, 1, 3), 1 << 5) == 0x92600010);
static_assert(sdram_transfer(true, 3, 2) == 0xA0302031);
static_assert(register_read(GPR_A, 5) == 0x26005000);
static_assert(register_read(SRAM_XFER, read_operand(SRAM_XFER, 2)) == 0x06000900);
static_assert(other_contexts_skip(2, 14) == 0xF3000707);
static_assert(context_skip(1, 15) == 0xF0800787);

// A count of zero or less gives an empty string; the branch test relies on that when the label
// directly follows the branch.
std::string nops(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += "    nop\n";
    return s;
}

// Gives a test its own scratch directory and message callback, and holds the path from source text
// to listed words: expect_words calls assemble, then compares. Tests that need the whole map call
// assemble directly.
class Golden_words : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the six X characters, so this must be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/mcasm_golden_XXXXXX";
        // A fatal failure in SetUp makes the framework skip the test body, so no test writes its
        // files without a directory.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        errors.clear();
        // The callback is global to the assembler; the one it replaces is kept so that TearDown
        // can put it back for later tests.
        previous_ = mcasm_register_msg_callback(collect);
    }
    void TearDown() override
    {
        mcasm_register_msg_callback(previous_);
        std::error_code ec;
        // The error_code overload reports a failed removal through ec and does not throw, so
        // leftovers in the directory do not fail a test.
        fs::remove_all(dir_, ec);
    }

    // Address -> word from the listing of the program; empty on failure.
    std::map<unsigned, uint32_t> assemble(const std::string& program)
    {
        std::map<unsigned, uint32_t> words;
        const fs::path source = dir_ / "t.uc";
        std::error_code ec;
        // A test may assemble many programs in the same directory. Without this, a run that wrote
        // no listing would be judged by the words of the program before it.
        fs::remove(dir_ / "t.list", ec);
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the assembler opens it.
        std::ofstream(source) << program;
        errors.clear();
        const std::string m = KIT_SOURCE_DIR "/assembler/data/uword.def";
        const std::string p = KIT_SOURCE_DIR "/assembler/data/cmc.def";
        const std::string s = source.string();
        // argv borrows the characters of m, p and s, so those strings have to stay alive until
        // mcasm_main returns. The program name slot is null, and the count of 6 passed below
        // includes it.
        const char* argv[] = {nullptr, "-m", m.c_str(), "-p", p.c_str(), s.c_str()};
        int ok = mcasm_main(6, argv);
        EXPECT_EQ(ok, 1) << program << (errors.empty() ? "" : errors.front());
        // The expectation above is not fatal, so the function still has to leave here; callers
        // then see an empty map.
        if (ok != 1)
            return words;
        std::ifstream in(dir_ / "t.list");
        std::string line;
        while (std::getline(in, line)) {
            unsigned address = 0, word = 0;
            // A word line starts with a dot, a decimal address and a hexadecimal word. Both
            // numbers must parse, so other lines that begin with a dot, such as directives, are
            // passed over.
            if (line.size() > 1 && line[0] == '.' &&
                std::sscanf(line.c_str(), ".%u %x", &address, &word) == 2)
                words[address] = word;
        }
        EXPECT_FALSE(words.empty()) << "no words in the listing of\n" << program;
        return words;
    }

    // Checks a run of consecutive addresses starting at first. Words outside that run are not
    // looked at, which lets a program carry surrounding code the test does not judge.
    void expect_words(const std::string& program, const std::vector<uint32_t>& expected, unsigned first = 0)
    {
        std::map<unsigned, uint32_t> words = assemble(program);
        for (size_t i = 0; i < expected.size(); ++i) {
            unsigned address = first + unsigned(i);
            // find keeps a missing address apart from a word of zero; operator[] would insert a
            // zero and report a misleading mismatch.
            auto it = words.find(address);
            if (it == words.end()) {
                ADD_FAILURE() << "no word at " << address << " for\n" << program;
                continue;
            }
            EXPECT_EQ(it->second, expected[i]) << "address " << address << std::hex << " got 0x" << it->second
                                               << " want 0x" << expected[i] << "\n"
                                               << program;
        }
    }

    fs::path dir_;
    Mcasm_msg_callback previous_ = nullptr;
};

// Register placements shared by the single-word cases: relative a2, a5,
// b3, $x2, $$d3 (paired with $$d4), $$d6; absolute @gb0 = B0 of context 1,
// @ga = A5 of context 2, @gb = B5 of context 2, @$x = SRAM 3 of context 1,
// @$$y = SDRAM 2 of context 3.
const char* const PLACEMENTS =
    ".areg a2 2\n.areg a5 5\n.breg b3 3\n"
    ".$reg $x2 2\n.$$reg $$d3 3\n.$$reg $$d4 4\n.xfer_order $$d3 $$d4\n.$$reg $$d6 6\n"
    ".breg @gb0 16\n.areg @ga 37\n.breg @gb 37\n.$reg @$x 11\n.$$reg @$$y 26\n";

struct Single {
    const char* line;
    uint32_t word;
};

// Absolute registers are numbered context * 16 + register for GPRs and context * 8 + register for
// transfer registers. So 37 is A5 or B5 of context 2 (2 * 16 + 5), 11 is SRAM 3 of context 1 (8 +
// 3) and 26 is SDRAM 2 of context 3 (3 * 8 + 2).
TEST_F(Golden_words, EachPublishedFormFromItsSourceLine)
{
    const Single cases[] = {
        {"nop", NOP},
        {"ctx_arb[kill]", KILL},
        {"ctx_arb[voluntary]", VOLUNTARY},
        {"local_csr_wr[ctx_enables, 0]", DISABLE_CONTEXTS},
        {"fast_wr[128, ireg]", RAISE_IREG},
        // Loading halves of a value into any register kind, absolute operands.
        {"immed_w0[@ga, 0xBEEF]", load_half(false, 0xBEEF, dest_operand(GPR_A, 2, 5))},
        {"immed_w1[@gb, 0xBEEF]", load_half(true, 0xBEEF, dest_operand(GPR_B, 2, 5))},
        {"immed_w0[@$x, 0x0401]", load_half(false, 0x0401, dest_operand(SRAM_XFER, 1, 3))},
        {"immed_w1[@$$y, 0xFFFF]", load_half(true, 0xFFFF, dest_operand(SDRAM_XFER, 3, 2))},
        {"immed_w0[@ga, 0]", load_half(false, 0, dest_operand(GPR_A, 2, 5))},
        // B0 of context 1 into a transfer register.
        {"alu[@$x, --, b, @gb0]",
         move_to_xfer(dest_operand(SRAM_XFER, 1, 3), 1 << 5 | read_operand(GPR_B, 0))},
        {"alu[@$$y, --, b, @gb0]",
         move_to_xfer(dest_operand(SDRAM_XFER, 3, 2), 1 << 5 | read_operand(GPR_B, 0))},
        // One SDRAM quadword through transfer register 3, address in A2.
        {"sdram[read, $$d3, a2, 0, 1]", sdram_transfer(false, 3, read_operand(GPR_A, 2))},
        {"sdram[write, $$d3, a2, 0, 1]", sdram_transfer(true, 3, read_operand(GPR_A, 2))},
        // Reading a register through the ALU output.
        {"alu_shf[--, --, b, a5, >>rot0]", register_read(GPR_A, read_operand(GPR_A, 5))},
        {"alu_shf[--, --, b, b3, >>rot0]", register_read(GPR_B, read_operand(GPR_B, 3))},
        {"alu_shf[--, --, b, $x2, >>rot0]", register_read(SRAM_XFER, read_operand(SRAM_XFER, 2))},
        {"alu_shf[--, --, b, $$d6, >>rot0]", register_read(SDRAM_XFER, read_operand(SDRAM_XFER, 6))},
    };
    for (const Single& c : cases) {
        SCOPED_TRACE(c.line);
        // The placements are directives and take up no word, so the instruction under test is
        // expected at address 0.
        expect_words(std::string(PLACEMENTS) + c.line + "\n", {c.word});
    }
}

// Branches to labels at fixed addresses: the target field carries the
// label's address, up to the last word of the store.
TEST_F(Golden_words, BranchesCarryTheLabelAddress)
{
    struct Case {
        const char* line;
        int ctx;  // -1 for an unconditional branch
        // Has a meaning just when ctx is not negative, since the choice of the expected word tests
        // ctx first.
        bool skip_others;
        int target;
    };
    const Case cases[] = {
        {"br[l#]", -1, false, 1},        {"br[l#]", -1, false, 677},       {"br[l#]", -1, false, 1023},
        {"br=ctx[0, l#]", 0, false, 12}, {"br=ctx[1, l#]", 1, false, 341}, {"br=ctx[2, l#]", 2, false, 1023},
        {"br=ctx[3, l#]", 3, false, 2},  {"br!=ctx[0, l#]", 0, true, 100}, {"br!=ctx[3, l#]", 3, true, 682},
    };
    for (const Case& c : cases) {
        // Target 1 needs no nops, and target 1023 needs 1022 of them, which fills addresses 0 to
        // 1023 exactly.
        SCOPED_TRACE(std::string(c.line) + " to " + std::to_string(c.target));
        // The branch at 0, nops up to the label.
        std::string program = std::string(c.line) + "\n" + nops(c.target - 1) + "l#: nop\n";
        uint32_t target = uint32_t(c.target);
        // For example, context 1 and target 341 give 0xF0800007 + 0xAA80 = 0xF080AA87, and the
        // plain branch to 1023 gives 0xF801FF87.
        uint32_t want = c.ctx < 0       ? branch_to(target)
                        : c.skip_others ? other_contexts_skip(c.ctx, target)
                                        : context_skip(c.ctx, target);
        expect_words(program, {want});
    }
}

// The 14-word breakpoint patch at patch address P for a breakpoint at B,
// written as source: context skips to the saved word at P + 10, the saved
// word, and the branch back to B + 1.
TEST_F(Golden_words, BreakpointPatch)
{
    struct Case {
        const char* name;
        const char* word0;  // source of patch words 0 and 1
        const char* word1;
        int skip0_ctx, skip1_ctx;  // -1 for a nop; 10 + c for the one-context form
    };
    // The skips name the contexts that must not stop: a breakpoint for contexts 1 and 3 sends 0
    // and 2 to the saved word. With a single stopping context one br!=ctx covers the other three,
    // coded as 10 + 2 = 12 for context 2.
    const Case cases[] = {
        {"context 2 only", "nop", "br!=ctx[2, saved#]", -1, 12},
        {"contexts 1 and 3", "br=ctx[0, saved#]", "br=ctx[2, saved#]", 0, 2},
        {"contexts 0, 1 and 2", "nop", "br=ctx[3, saved#]", -1, 3},
        {"all contexts", "nop", "nop", -1, -1},
    };
    // Two loads at 0 and 1 put the breakpoint at 2, and after# at 3 is B + 1, so the patch begins
    // at 4 and its saved word is at 14. Adding or removing a source line ahead of the patch means
    // changing these numbers.
    const int B = 2, P = 4;
    const uint32_t saved = P + 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string program = ".areg a1 1\n.breg b2 2\n"
                              "    immed[a1, 3]\n"
                              "    immed[b2, 4]\n"
                              "    alu[a1, a1, +, b2]\n"  // B, where the patch branch goes
                              "after#: br[after#]\n"
                              "    " +
                              std::string(c.word0) +
                              "\n"
                              "    " +
                              c.word1 +
                              "\n"
                              "    local_csr_wr[ctx_enables, 0]\n" +
                              nops(3) +
                              "    fast_wr[128, ireg]\n"
                              "    ctx_arb[voluntary]\n" +
                              nops(2) + "saved#: alu[a1, a1, +, b2]\n" + nops(2) + "    br[after#]\n";
        // Turns a case's code into its word: -1 gives a nop, 3 gives context_skip(3, 14), and 12
        // gives other_contexts_skip(2, 14) = 0xF3000707.
        auto skip = [&](int ctx) {
            if (ctx < 0)
                return NOP;
            return ctx >= 10 ? other_contexts_skip(ctx - 10, saved) : context_skip(ctx, saved);
        };
        std::map<unsigned, uint32_t> words = assemble(program);
        // Four words of program and fourteen of patch make 18. The check is fatal because a wrong
        // count would shift the patch, and the lookups below with operator[] would turn missing
        // addresses into zeros.
        ASSERT_EQ(words.size(), size_t(P + 14));
        // Entry 10 is compared with the word assembled at B and not with a formula: the saved
        // instruction must be the same word in both places.
        const uint32_t expected[14] = {skip(c.skip0_ctx),
                                       skip(c.skip1_ctx),
                                       DISABLE_CONTEXTS,
                                       NOP,
                                       NOP,
                                       NOP,
                                       RAISE_IREG,
                                       VOLUNTARY,
                                       NOP,
                                       NOP,
                                       words[B],
                                       NOP,
                                       NOP,
                                       branch_to(B + 1)};
        for (int n = 0; n < 14; ++n)
            EXPECT_EQ(words[unsigned(P + n)], expected[n]) << "patch word " << n;
    }
}

// The 13-word hop patch at H: contexts 0-2 branch to H + 10..12, context 3
// falls through to H + 9; each of those sends its context back to its PC.
TEST_F(Golden_words, HopPatch)
{
    // The four resume points sit at addresses 0 to 3, so the expected return branches have four
    // different targets and a swapped pair would show.
    const std::string program = "pc0#: nop\n"
                                "pc1#: br[pc1#]\n"
                                "pc2#: nop\n"
                                "pc3#: nop\n"
                                "hop#: local_csr_wr[ctx_enables, 0]\n" +
                                nops(4) +
                                "    br=ctx[0, back0#]\n"
                                "    br=ctx[1, back1#]\n"
                                "    br=ctx[2, back2#]\n"
                                "    nop\n"
                                "    br[pc3#]\n"
                                "back0#: br[pc0#]\n"
                                "back1#: br[pc1#]\n"
                                "back2#: br[pc2#]\n";
    // Four words come before hop#. They are outside the compared range, which begins at H.
    const uint32_t H = 4;
    expect_words(program,
                 {DISABLE_CONTEXTS, NOP, NOP, NOP, NOP, context_skip(0, H + 10), context_skip(1, H + 11),
                  context_skip(2, H + 12), NOP, branch_to(3), branch_to(0), branch_to(1), branch_to(2)},
                 H);
}

// The injected sequences, at microstore address 0 as they are run.
TEST_F(Golden_words, InjectedSequences)
{
    struct Case {
        const char* name;
        std::string source;
        std::vector<uint32_t> words;
    };
    // Source operands in the form move_to_xfer takes, with context 1 in bit 5: 0x20 for B0 and
    // 0x21 for B1.
    const uint32_t b0_ctx1 = 1 << 5 | read_operand(GPR_B, 0), b1_ctx1 = 1 << 5 | read_operand(GPR_B, 1);
    // A transfer register is not loaded directly here: the value goes into a B register half by
    // half, is moved across by the ALU, and the B register then gets its saved value back before
    // the kill. In the SDRAM cases the address register has two names, an absolute one for immed
    // and a relative one for the sdram reference; in context 2 A0 is 32 absolutely and 0
    // relatively.
    const Case cases[] = {
        {"write GPR B5 of context 2 with 0x12345678",
         ".breg @gb 37\nimmed_w0[@gb, 0x5678]\nimmed_w1[@gb, 0x1234]\nctx_arb[kill]\n",
         {load_half(false, 0x5678, dest_operand(GPR_B, 2, 5)),
          load_half(true, 0x1234, dest_operand(GPR_B, 2, 5)), KILL}},
        {"write SRAM write-transfer 3 of context 1 with 0xCAFEF00D, B0 saved as 0x00010002",
         ".breg @b0 16\n.$reg @$x 11\n"
         "immed_w0[@b0, 0xF00D]\nimmed_w1[@b0, 0xCAFE]\nalu[@$x, --, b, @b0]\n"
         "immed_w0[@b0, 0x0002]\nimmed_w1[@b0, 0x0001]\nctx_arb[kill]\n",
         {load_half(false, 0xF00D, dest_operand(GPR_B, 1, 0)),
          load_half(true, 0xCAFE, dest_operand(GPR_B, 1, 0)),
          move_to_xfer(dest_operand(SRAM_XFER, 1, 3), b0_ctx1),
          load_half(false, 2, dest_operand(GPR_B, 1, 0)), load_half(true, 1, dest_operand(GPR_B, 1, 0)),
          KILL}},
        {"write SDRAM write-transfer pair 4/5 of context 1",
         ".breg @b0 16\n.breg @b1 17\n.$$reg @$$x 12\n.$$reg @$$y 13\n"
         "immed_w0[@b0, 0x1111]\nimmed_w1[@b0, 0x2222]\nimmed_w0[@b1, 0x3333]\nimmed_w1[@b1, 0x4444]\n"
         "alu[@$$x, --, b, @b0]\nalu[@$$y, --, b, @b1]\n"
         "immed_w0[@b0, 0]\nimmed_w1[@b0, 0]\nimmed_w0[@b1, 0]\nimmed_w1[@b1, 0]\nctx_arb[kill]\n",
         {load_half(false, 0x1111, dest_operand(GPR_B, 1, 0)),
          load_half(true, 0x2222, dest_operand(GPR_B, 1, 0)),
          load_half(false, 0x3333, dest_operand(GPR_B, 1, 1)),
          load_half(true, 0x4444, dest_operand(GPR_B, 1, 1)),
          move_to_xfer(dest_operand(SDRAM_XFER, 1, 4), b0_ctx1),
          move_to_xfer(dest_operand(SDRAM_XFER, 1, 5), b1_ctx1),
          load_half(false, 0, dest_operand(GPR_B, 1, 0)), load_half(true, 0, dest_operand(GPR_B, 1, 0)),
          load_half(false, 0, dest_operand(GPR_B, 1, 1)), load_half(true, 0, dest_operand(GPR_B, 1, 1)),
          KILL}},
        {"SDRAM read into transfer register 5 of context 2, address 256 in A0",
         ".areg @a0 32\n.areg a0 0\n.$$reg $$d5 5\n.$$reg $$d6 6\n.xfer_order $$d5 $$d6\n"
         "immed_w0[@a0, 256]\nimmed_w1[@a0, 0]\nsdram[read, $$d5, a0, 0, 1]\nctx_arb[kill]\n",
         {load_half(false, 256, dest_operand(GPR_A, 2, 0)), load_half(true, 0, dest_operand(GPR_A, 2, 0)),
          sdram_transfer(false, 5, read_operand(GPR_A, 0)), KILL}},
        {"SDRAM writes of transfer register 2 at 256 (A0) and 257 (A2)",
         ".areg @a0 0\n.areg @a2 2\n.areg a0 0\n.areg a2 2\n.$$reg $$d2 2\n.$$reg $$d3 3\n.xfer_order $$d2 $$d3\n"
         "immed_w0[@a0, 256]\nimmed_w1[@a0, 0]\nimmed_w0[@a2, 257]\nimmed_w1[@a2, 0]\n"
         "sdram[write, $$d2, a0, 0, 1]\nsdram[write, $$d2, a2, 0, 1]\nctx_arb[kill]\n",
         {load_half(false, 256, dest_operand(GPR_A, 0, 0)), load_half(true, 0, dest_operand(GPR_A, 0, 0)),
          load_half(false, 257, dest_operand(GPR_A, 0, 2)), load_half(true, 0, dest_operand(GPR_A, 0, 2)),
          sdram_transfer(true, 2, read_operand(GPR_A, 0)), sdram_transfer(true, 2, read_operand(GPR_A, 2)),
          KILL}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These sources bring their own register directives, so PLACEMENTS is not put in front.
        expect_words(c.source, c.words);
    }
}

}  // namespace
