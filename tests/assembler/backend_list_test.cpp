// The back end run over hand-written intermediate files built on the shipped
// microword definition file: golden microwords, the decode of each form,
// the exact listing layout, segments, pages, defaults and conflicts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "assembler/backend/backend.h"
#include "assembler/backend/backend_def.h"
#include "assembler/backend/backend_list.h"
#include "assembler/common/messages.h"
#include "assembler/driver.h"
#include "tests/assembler/decode_oracle.h"

namespace {

std::vector<std::string> messages;

void capture(const char*, int, MCASM_MSG_SEVERITY severity, const char* text)
{
    if (severity == MCASM_MSG_ERROR)
        messages.push_back(text);
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string pad(const std::string& name, int v)
{
    std::string t = "\t" + name + " = ";
    while (t.size() < 25)
        t += ' ';
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X", v);
    return t + hex + "\n";
}

// The register tables that the front end would insert for these registers:
// a0, a1 (bank A), b0, b2 (bank B), $x0, $x1 (SRAM), $$d0, $$d3 (SDRAM).
std::map<std::string, std::string> register_tables()
{
    struct R {
        const char* name;
        int kind;  // 0 A, 1 B, 2 SRAM, 3 SDRAM
        int addr;
    };
    const R regs[] = {{"$$d0", 3, 0}, {"$$d3", 3, 3}, {"$x0", 2, 0}, {"$x1", 2, 1},
                      {"a0", 0, 0},   {"a1", 0, 1},   {"b0", 1, 0},  {"b2", 1, 2}};
    std::map<std::string, std::string> t;
    for (const R& r : regs) {
        int rel = r.kind <= 1 ? r.addr : r.addr | (r.kind == 2 ? 0x10 : 0x18);
        int ab = r.kind == 0 ? r.addr : r.kind == 1 ? r.addr | 0x10 : r.addr | (r.kind == 2 ? 0x20 : 0x28);
        int abs_op = r.kind <= 1 ? r.addr | 0x80 : r.addr | (r.kind == 2 ? 0x90 : 0x98);
        if (r.kind != 1)
            t["REL_A_OP"] += pad(r.name, rel), t["ABS_A_OP"] += pad(r.name, abs_op);
        if (r.kind != 0)
            t["REL_B_OP"] += pad(r.name, rel), t["ABS_B_OP"] += pad(r.name, abs_op);
        t["AB_REL_SRC"] += pad(r.name, ab);
        t["REL_DEST"] += pad(r.name, ab);
        if (r.kind >= 2)
            t["XFER_REG"] += pad(r.name, r.addr);
    }
    for (const R& r : regs) {
        int dest = r.kind == 0   ? r.addr | 0xC0
                   : r.kind == 1 ? r.addr | 0xD0
                                 : r.addr | (r.kind == 2 ? 0xE0 : 0xE8);
        if (r.kind != 1)
            t["ABS_DEST"] += pad(r.name, dest);
    }
    for (const R& r : regs) {
        int dest = r.kind == 1 ? r.addr | 0xD0 : r.addr | (r.kind == 2 ? 0xE0 : 0xE8);
        if (r.kind != 0)
            t["ABS_DEST"] += pad(r.name, dest);
    }
    return t;
}

std::string with_tables(const std::string& def_text)
{
    auto tables = register_tables();
    std::string out;
    std::istringstream in(def_text);
    std::string line;
    while (std::getline(in, line)) {
        out += line + "\n";
        for (auto& t : tables)
            if (line.find(t.first + "/=<") != std::string::npos)
                out += t.second;
    }
    return out;
}

struct Result {
    int result = 0;
    std::string list;
    std::vector<uint32_t> words;
    std::vector<std::string> errors;
};

class Backend : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override
    {
        char tmpl[] = "/tmp/asmbe_XXXXXX";
        dir = mkdtemp(tmpl);
        messages.clear();
        previous_ = mcasm_register_msg_callback(capture);
    }
    void TearDown() override
    {
        mcasm_register_msg_callback(previous_);
        std::string cmd = "rm -rf " + dir;
        std::system(cmd.c_str());
    }

    Result assemble(const std::string& listing_text, const char* def = "uword.def", bool fill = false)
    {
        std::string def_text = read_file(std::string(KIT_SOURCE_DIR) + "/assembler/data/" + def);
        std::ofstream(dir + "/t.uci") << with_tables(def_text) << ";\n; Register Allocation:\n"
                                      << ".PAGE \"Microcode Listing\"\n\n"
                                      << listing_text;
        messages.clear();
        Mcasm_options options;
        options.revision_min = 0;
        options.revision_max = 15;
        options.fill_microstore = fill;
        Result r;
        r.result = run_back_end(KIT_SOURCE_DIR "/assembler/data/cmc.def", (dir + "/t.uc").c_str(), nullptr,
                                &options);
        r.list = read_file(dir + "/t.list");
        std::regex word_line(R"(^\.(\d+) ([0-9A-F]{8}) (\S+)$)");
        std::istringstream in(r.list);
        std::string line;
        while (std::getline(in, line)) {
            std::smatch m;
            if (std::regex_match(line, m, word_line))
                r.words.push_back(uint32_t(std::stoul(m[2], nullptr, 16)));
        }
        r.errors = messages;
        return r;
    }

    uint32_t one(const std::string& line)
    {
        Result r = assemble(line + "\n");
        EXPECT_EQ(r.result, 1) << line << (r.errors.empty() ? "" : r.errors[0]);
        EXPECT_EQ(r.words.size(), 1u) << line;
        return r.words.empty() ? 0 : r.words[0];
    }

private:
    Mcasm_msg_callback previous_ = nullptr;
};

// The canonical words that the debug library injects and patches.
TEST_F(Backend, GoldenWords)
{
    struct Case {
        const char* text;
        uint32_t word;
    };
    const uint32_t imm = 0x1234;
    const Case cases[] = {
        {"nop", 0xDE000000},
        {"ctx_arb[kill]", 0xE00C0004},
        {"ctx_arb[voluntary]", 0xE00C0104},
        {"local_csr_wr_z[ctx_enables, 0]", 0xE0100508},
        {"fast_wr[0x80, ireg]", 0xE1003C02},
        {"immed_w0[a0, 0x1234]", 0xC0100000u | ((imm & 0x3FF) << 7) | (imm >> 10 & 0x3F) | (0xC0u << 21)},
        {"immed_w1[b2, 0x1234]", 0xC0140000u | ((imm & 0x3FF) << 7) | (imm >> 10 & 0x3F) | (0xD2u << 21)},
        {"sdram_bi[read, $$d3, a1, 0, word_cnt_1]", 0xA0000030u | (((3u << 8) & 0x7FF) | 1u) << 12},
        {"sdram_bi[write, $$d3, a1, 0, word_cnt_1]", 0xA0000031u | (((3u << 8) & 0x7FF) | 1u) << 12},
        {"alu[$x1, --, b, b2]",
         0x80000000u | ((((0xE1u << 14) & 0x3FFFFF) | (0x82 & 0x1F)) << 7) | ((0x82 >> 1) & 0x70)},
        {"alu_shf_[--, --, b, a1,  0]", (1u | 0x26000) << 12},
        {"alu_shf[--, --, b, b2,  0]", (2u | 0xC0000) << 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(one(c.text), c.word) << c.text;
}

// Words naming the same macros over and over, in changing order, each
// encode as the macro named: forty names, so that some share a place in
// the pass's table of names looked up. A name no macro has is still
// refused after them.
TEST_F(Backend, MacrosNamedAgainFindTheirOwnDefinition)
{
    std::vector<std::string> lines;
    const std::string def_text = read_file(std::string(KIT_SOURCE_DIR) + "/assembler/data/uword.def");
    const std::regex plain(R"(^([a-z_]+) :=)");
    const std::regex branch(R"(^([a-z_=!<>0-9]+)\[target\] :=)");
    std::istringstream in(def_text);
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_search(line, m, plain))
            lines.push_back(m[1].str());
        else if (std::regex_search(line, m, branch))
            lines.push_back(m[1].str() + "[here#]");
    }
    ASSERT_GE(lines.size(), 40u);
    // Each word alone, at the address it has below.
    std::vector<uint32_t> alone;
    for (const std::string& l : lines) {
        Result r = assemble("here#: nop\n " + l + "\n");
        ASSERT_EQ(r.words.size(), 2u) << l;
        alone.push_back(r.words[1]);
    }
    std::string listing_text = "here#: nop\n";
    std::vector<uint32_t> expected = {0xDE000000};
    const size_t count = lines.size();
    for (size_t round = 0; round < 3; ++round)
        for (size_t i = 0; i < count; ++i) {
            const size_t k = (i * (2 * round + 1) + round) % count;  // a changing order
            listing_text += " " + lines[k] + "\n";
            expected.push_back(alone[k]);
        }
    Result r = assemble(listing_text);
    EXPECT_EQ(r.words, expected);
    r = assemble(listing_text + " no_such_macro\n");
    EXPECT_EQ(r.result, 0);
    bool refused = false;
    for (const std::string& e : r.errors)
        refused |= e.find("Undefined macro, \"no_such_macro\"") != std::string::npos;
    EXPECT_TRUE(refused);
}

TEST_F(Backend, BranchesToLabels)
{
    Result r = assemble("start: nop\n nop\n nop\n nop\n nop\nhere: br[here#]\n br=ctx[1, start#]\n"
                        " br!=ctx[2, here#]\n");
    ASSERT_EQ(r.result, 1);
    ASSERT_EQ(r.words.size(), 8u);
    EXPECT_EQ(r.words[5], 0xF8000007u | (5u << 7));
    EXPECT_EQ(r.words[6], 0xF0000007u + 1 * 0x00800000u + 0);
    EXPECT_EQ(r.words[7], 0xF0000007u + 0x02000000u + 2 * 0x00800000u + (5u << 7));
    EXPECT_NE(r.list.find(":here 5\n"), std::string::npos);
    EXPECT_NE(r.list.find(":start 0\n"), std::string::npos);
}

// The label lines name each label as the listing writes it, "#" included;
// a reference finds a label with or without its "#".
TEST_F(Backend, LabelLinesKeepTheNameAsWritten)
{
    Result r = assemble("start#: nop\n nop\nhere#: br[start#]\n br[here]\nbare: br[bare#]\n");
    ASSERT_EQ(r.result, 1) << (r.errors.empty() ? "" : r.errors[0]);
    ASSERT_EQ(r.words.size(), 5u);
    EXPECT_EQ(r.words[2], 0xF8000007u | (0u << 7));
    EXPECT_EQ(r.words[3], 0xF8000007u | (2u << 7));
    EXPECT_EQ(r.words[4], 0xF8000007u | (4u << 7));
    EXPECT_NE(r.list.find("\n:bare 4\n:here# 2\n:start# 0\n"), std::string::npos) << r.list;
}

// The listing's lines are read in lower case whatever their length (they
// are lowered eight characters at a time): a word written in capitals or
// mixed case encodes as the same word in lower case, and the listing keeps
// the source line as written, bytes above 0x7F included.
TEST_F(Backend, WordsReadInAnyCase)
{
    const char* const lines[] = {
        "NOP",
        "Ctx_Arb[VOLUNTARY]",
        "LOCAL_CSR_WR_Z[CTX_ENABLES, 0]",
        "ALU[$X1, --, B, B2]",
        "Sdram_Bi[READ, $$D3, A1, 0, WORD_CNT_1]   ; Caf\xC3\xA9 \xC4 AND MORE",
        "alu_SHF[--, --, B, B2,  0]",
    };
    for (const char* line : lines) {
        std::string lower = line;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        const uint32_t expected = one(lower);
        Result r = assemble(std::string(line) + "\n");
        ASSERT_EQ(r.result, 1) << line << (r.errors.empty() ? "" : r.errors[0]);
        ASSERT_EQ(r.words.size(), 1u) << line;
        EXPECT_EQ(r.words[0], expected) << line;
        EXPECT_NE(r.list.find(std::string("\t") + line + "\n"), std::string::npos) << r.list;
    }
}

// Each form decodes to the operation its source names.
TEST_F(Backend, FormsDecodeAsWritten)
{
    using oracle::decode;
    auto d = decode(one("alu[a1, a0, +, b2]"));
    EXPECT_EQ(d.cls, "alu");
    EXPECT_EQ(d.dest, 0x01);
    EXPECT_EQ(d.a, 0x00);
    EXPECT_EQ(d.b, 0x42);
    EXPECT_EQ(d.alu_op, 14);
    EXPECT_FALSE(d.swap);

    d = decode(one("alu_[a1, b2, -, a0]"));  // left source in bank B: ports swapped
    EXPECT_TRUE(d.swap);
    EXPECT_EQ(d.a, 0x00);
    EXPECT_EQ(d.b, 0x42);
    EXPECT_EQ(d.alu_op, 8);

    d = decode(one("alu_shf_ri[a1, a0, or, 7, <<3]"));
    EXPECT_EQ(d.cls, "alu_shf");
    EXPECT_EQ(d.dest, 0x01);
    EXPECT_TRUE(d.immed_op && d.b_immed);
    EXPECT_EQ(d.immed, 7u);
    EXPECT_EQ(d.alu_op, 6);
    EXPECT_EQ(d.shift_cntl, 2);
    EXPECT_EQ((32 - d.shift_amt) % 32, 3);  // left shift by 3

    d = decode(one("alu_shf[a0, a1, +, b0, >>rot5]"));
    EXPECT_EQ(d.shift_cntl, 0);
    EXPECT_EQ(d.shift_amt, 5);

    d = decode(one("dbl_shf[a0, a1, b0, >>12]"));
    EXPECT_EQ(d.shift_cntl, 3);
    EXPECT_EQ(d.shift_amt, 12);
    EXPECT_EQ(d.alu_op, 0);

    d = decode(one("ld_field_w_clr_b[a0, 0101, b2, <<8]"));
    EXPECT_EQ(d.cls, "ld_field");
    EXPECT_EQ(d.dest, 0x00);
    EXPECT_EQ(d.b, 0x42);
    EXPECT_EQ(d.byte_mux, 5);

    d = decode(one("immed_neg[a1, -2]"));
    EXPECT_EQ(d.cls, "immed");
    EXPECT_EQ(d.dest, 0x01);
    EXPECT_EQ(d.alu_op, 1);  // NOT of the complement
    EXPECT_EQ(~d.immed, 0xFFFFFFFEu);

    d = decode(one("immed[a0, 0x55, <<8]"));
    EXPECT_EQ(d.immed, 0x55u);
    EXPECT_EQ((32 - d.shift_amt) % 32, 8);  // rotate right 24 = left 8

    d = decode(one("immed_b1[a0, 0x7f]"));
    EXPECT_EQ(d.byte_mux, 2);    // byte 1 only
    EXPECT_EQ(d.shift_amt, 24);  // rotated right 24: the byte moves up one

    Result r = assemble("x: nop\n br_bclr[b2, 9, x#], defer[2], guess_branch\n");
    ASSERT_EQ(r.words.size(), 2u);
    d = decode(r.words[1]);
    EXPECT_EQ(d.cls, "br_bit");
    EXPECT_EQ(d.a, 0x42);
    EXPECT_EQ(oracle::tested_bit(d), 9);
    EXPECT_EQ(d.segment_bit, 0);  // branch when the bit is clear
    EXPECT_EQ(d.defer, 2);
    EXPECT_TRUE(d.guess);

    r = assemble("x: nop\n br=byte[a1, 2, 0x9c, x#]\n");
    d = decode(r.words[1]);
    EXPECT_EQ(d.cls, "bbyte");
    EXPECT_EQ(d.immed, 0x9Cu);
    EXPECT_EQ(d.shift_amt, 16);
    EXPECT_TRUE(d.guess);  // equal sense

    r = assemble("x: nop\n br=0__[x#]\n br_!signal[sdram, x#]\n");
    d = decode(r.words[1]);
    EXPECT_EQ(d.mask, 0);
    EXPECT_EQ(d.stage, 2);
    d = decode(r.words[2]);
    EXPECT_EQ(d.mask, 15);
    EXPECT_EQ(d.ext_type, 1);

    d = decode(one("ctx_arb[sram], swap_defer[1]"));
    EXPECT_EQ(d.wakeup, 2);
    EXPECT_EQ(d.defer, 1);

    d = decode(one("sram[read, $x1, a0, b2, word_cnt_4], ctx_swap, priority"));
    EXPECT_EQ(d.cls, "mem");
    EXPECT_EQ(d.unit_cmd, 8);
    EXPECT_EQ(d.xfer, 1);
    EXPECT_EQ(d.count, 3);
    EXPECT_TRUE(d.sig_done && d.arbitrates);
    EXPECT_TRUE(d.priority_req);
    EXPECT_FALSE(d.order_req);

    d = decode(one("scratch_ai[incr, --, 3, b0, word_cnt_1], sig_done"));
    EXPECT_EQ(d.unit_cmd, 0xD);
    EXPECT_TRUE(d.scratch);
    EXPECT_TRUE(d.immed_op && !d.b_immed);
    EXPECT_EQ(d.immed, 3u);

    d = decode(one("sdram[read, $$d0, a0, b0, word_cnt_2], chain_ref"));
    EXPECT_TRUE(d.chain_ref);
    EXPECT_TRUE(d.order_req);

    d = decode(one("pci_dma[a1, b2, any_queue], ctx_swap"));
    EXPECT_EQ(d.unit_cmd, 0);
    EXPECT_TRUE(d.priority_req && d.order_req);  // the DMA request
    EXPECT_EQ(d.count & 1, 1);

    d = decode(one("csr[read, $x0, cycle_cnt]"));
    EXPECT_EQ(d.cls, "csr");
    EXPECT_EQ(d.csr, 4);
    EXPECT_FALSE(d.csr_write);

    d = decode(one("hash2_64[$x0]"));
    EXPECT_EQ(d.csr, 65);
    EXPECT_TRUE(d.csr_write);
    EXPECT_EQ(d.count, 3);

    d = decode(one("r_fifo_rd[$x1, a0, b2, word_cnt_2], ctx_swap"));
    EXPECT_EQ(d.cls, "rfifo");
    EXPECT_EQ(d.count, 1);

    d = decode(one("local_csr_wr[ctx_3_wakeup_events, b2]"));
    EXPECT_EQ(d.csr, 24);
    EXPECT_EQ(d.a, 0x42);
    EXPECT_TRUE(d.csr_write);

    d = decode(one("load_bset_result2_a[b2]"));
    EXPECT_EQ(d.cls, "find_bset");
    EXPECT_EQ(d.dest, 0x42);
    EXPECT_TRUE(d.immed_op && !d.b_immed && d.swap);

    r = assemble("x: nop\n jump[a1, x#], defer[3]\n rtn[b2]\n load_addr[a0, y#]\n nop\ny: nop\n");
    ASSERT_EQ(r.result, 1);
    d = decode(r.words[1]);
    EXPECT_EQ(d.cls, "jump");
    EXPECT_EQ(d.a, 0x01);
    EXPECT_EQ(d.defer, 3);
    d = decode(r.words[3]);
    EXPECT_EQ(d.cls, "immed");
    EXPECT_EQ(d.immed, 5u);
}

TEST_F(Backend, ConflictsFailTheRun)
{
    // One field sets bit 5 (load_cc), another clears it (the immediate flag).
    Result r = assemble("ld_field_b[a0, 0011, b0, 0], load_cc\n");
    EXPECT_EQ(r.result, 1);  // same bit to 1 twice is no conflict
    r = assemble(" sram[read, $x1, a0, b2, word_cnt_1], ctx_swap, sig_done\n");
    EXPECT_EQ(r.result, 0);
    ASSERT_FALSE(r.errors.empty());
    EXPECT_NE(r.errors[0].find("Bit conflicts detected at addr, 0"), std::string::npos);
    bool bit18 = false;
    for (auto& e : r.errors)
        bit18 |= e == " 19,";
    EXPECT_TRUE(bit18);
    EXPECT_EQ(r.words.size(), 1u);  // still written for the listing
}

// A word written over two lines keeps both: the conflict message ends with
// each line, and the listing shows each under the word.
TEST_F(Backend, AWordKeepsEachOfItsLines)
{
    Result r = assemble(" sram[read, $x1, a0, b2, word_cnt_1],\n\tctx_swap, sig_done\n nop\n");
    EXPECT_EQ(r.result, 0);
    ASSERT_GE(r.errors.size(), 2u);
    EXPECT_EQ(r.errors[r.errors.size() - 2], " sram[read, $x1, a0, b2, word_cnt_1],\n");
    EXPECT_EQ(r.errors.back(), "\tctx_swap, sig_done\n");
    ASSERT_EQ(r.words.size(), 2u);
    EXPECT_NE(
        r.list.find(" common_code\n\t sram[read, $x1, a0, b2, word_cnt_1],\n\t\tctx_swap, sig_done\n.1 "),
        std::string::npos)
        << r.list;
    EXPECT_NE(r.list.find("\n\t nop\n"), std::string::npos) << r.list;
}

// A listing long enough that the words' operand texts fill more than one
// of the pass's blocks, with words of five, four and no operands in turn
// so that some word's operands run over a block's end: every word encodes
// as it does alone, and each keeps its own source line. (The larger store
// of the third revision holds the words.)
TEST_F(Backend, ManyWordsEncodeAsEachAlone)
{
    const char* const forms[] = {"sdram_bi[read, $$d3, a1, 0, word_cnt_1]", "alu[$x1, --, b, b2]", "nop",
                                 "sdram_bi[write, $$d3, a1, 0, word_cnt_1]"};
    std::vector<uint32_t> alone;
    for (const char* f : forms) {
        Result r = assemble(std::string(" ") + f + "\n", "uword3.def");
        ASSERT_EQ(r.words.size(), 1u) << f;
        alone.push_back(r.words[0]);
    }
    std::string text;
    const size_t words = 2000;
    for (size_t i = 0; i < words; ++i)
        text += std::string(" ") + forms[i % 4] + " ; word " + std::to_string(i) + "\n";
    Result r = assemble(text, "uword3.def");
    ASSERT_EQ(r.result, 1) << (r.errors.empty() ? "" : r.errors[0]);
    ASSERT_EQ(r.words.size(), words);
    for (size_t i = 0; i < words; ++i)
        ASSERT_EQ(r.words[i], alone[i % 4]) << "word " << i << ": " << forms[i % 4];
    const std::string last =
        "\t " + std::string(forms[(words - 1) % 4]) + " ; word " + std::to_string(words - 1) + "\n+ucode_end";
    EXPECT_NE(r.list.find(last), std::string::npos);
}

TEST_F(Backend, UnknownOperandValuesFailTheRun)
{
    Result r = assemble(" alu[a1, nosuch, +, b2]\n");
    EXPECT_EQ(r.result, 0);
    ASSERT_FALSE(r.errors.empty());
    EXPECT_EQ(r.errors[0],
              "\"nosuch\" is not a recognized value for field, \"abs_a_op\" in macro, \"alu\".\n");
    r = assemble(" alu[a1, a0, +]\n");
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.errors.at(0), "Insufficient operands specified for macro, \"alu\".\n");
    r = assemble(" br=0[far#]\n .segment 1\nfar: nop\n", "uword3.def");
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.errors.at(0), "Label \"far\" with address 1024 must reside within the same bank.\n");
}

// An operand with no macro before its brackets stops the pass, the message
// naming the operand (after a synonym, what it stands for).
TEST_F(Backend, AnOperandWithoutItsMacroNamesItself)
{
    const struct {
        const char* listing;
        const char* message;
    } cases[] = {
        {"here: [abc, d]\n", ": \"abc\"\n"},
        {"here: [abc]\n", ": \"abc\"\n"},
        {".operand_synonym x y\nhere: [x]\n", ": \"y\"\n"},
    };
    for (const auto& c : cases) {
        mcasm_fatal_status = 0;
        Result r = assemble(c.listing);
        EXPECT_EQ(r.result, 0) << c.listing;
        ASSERT_FALSE(r.errors.empty()) << c.listing;
        const std::string& e = r.errors[0];
        EXPECT_EQ(e.rfind("PARSE ERROR:  deadlocked on line num:  ", 0), 0u) << e;
        const std::string tail = c.message;
        EXPECT_TRUE(e.size() > tail.size() && e.compare(e.size() - tail.size(), tail.size(), tail) == 0)
            << c.listing << e;
        EXPECT_EQ(mcasm_fatal_status, 2);
    }
    mcasm_fatal_status = 0;
}

// Fatal stops: the back end fails with status 2 and writes no listing.
TEST_F(Backend, TokenizerDeadlockUndefinedSegmentAndDuplicatePageFailCleanly)
{
    mcasm_fatal_status = 0;
    Result r = assemble(" nop\n alu[a1 a0 ]] ??\n");
    EXPECT_EQ(r.result, 0);
    ASSERT_FALSE(r.errors.empty());
    EXPECT_NE(r.errors[0].find("PARSE ERROR:  deadlocked on line num:"), std::string::npos);
    EXPECT_EQ(mcasm_fatal_status, 2);
    mcasm_fatal_status = 0;
    r = assemble(".page nosuch_seg p1\n nop\n");
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.errors.at(0), "\"nosuch_seg\" is not a defined segment.\n");
    EXPECT_EQ(mcasm_fatal_status, 2);
    mcasm_fatal_status = 0;
    r = assemble(".page common_code_seg p1\n nop\n.page common_code_seg p1\n nop\n");
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.errors.at(0), "The page name, \"p1\", was previously defined.\n");
    EXPECT_EQ(mcasm_fatal_status, 2);
    EXPECT_TRUE(r.list.empty());
    mcasm_fatal_status = 0;
}

// The padding of an empty stretch sits between the words around it, in
// address order.
TEST_F(Backend, PaddingSitsBetweenItsWords)
{
    Result r = assemble("first: nop\n.segment 1\n ctx_arb[kill]\n", "uword3.def", true);
    ASSERT_EQ(r.result, 1);
    EXPECT_NE(r.list.find(":first 0\n"), std::string::npos);
    EXPECT_NE(
        r.list.find(".0 DE000000 common_code\n\tfirst: nop\n"
                    ".1 DE000000 common_code\n\tnop ; automatically padding empty region of microstore\n"),
        std::string::npos)
        << r.list.substr(0, 600);
    EXPECT_NE(r.list.find("\tnop ; automatically padding empty region of microstore\n"
                          ".1024 E00C0004 common_code\n\t.segment 1\n\t ctx_arb[kill]\n+ucode_end\n"),
              std::string::npos);
}

TEST_F(Backend, SubstituteFillAndPageLimit)
{
    Result r = assemble(" ctx_arb[kill]\n#substitute\n nop\n ctx_arb[voluntary]\n");
    ASSERT_EQ(r.result, 1);
    EXPECT_NE(r.list.find(".0 E00C0004 common_code\n.substitute DE000000\n"), std::string::npos);
    EXPECT_NE(r.list.find(".1 E00C0104 common_code\n"), std::string::npos);

    // With -f the stretch before the next segment is padded with nops.
    r = assemble(" nop\n.segment 1\n ctx_arb[kill]\n", "uword3.def", true);
    ASSERT_EQ(r.result, 1);
    ASSERT_EQ(r.words.size(), 1024u + 1u);
    EXPECT_EQ(r.words[1], 0xDE000000u);
    EXPECT_NE(
        r.list.find(".1023 DE000000 common_code\n\tnop ; automatically padding empty region of microstore\n"
                    ".1024 E00C0004 common_code\n"),
        std::string::npos);

    std::string big;
    for (int i = 0; i < 1025; ++i)
        big += " nop\n";  // the last one at address 1024
    r = assemble(big);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.errors.back(), "Page, common_code, exceeds the 1024 address limit! ********\n");
    // The listing stays, ending with the statistics written so far.
    const std::string tail =
        "\n\n PAGE ADDRESS RANGE STATISTICS\n\nPage:  common_code\taddress range:  0-1024\n"
        "******* ERROR:  Page, common_code, exceeds the 1023 address limit! ********\n";
    ASSERT_GE(r.list.size(), tail.size());
    EXPECT_EQ(r.list.substr(r.list.size() - tail.size()), tail);
    EXPECT_NE(r.list.find(".1024 DE000000 common_code\n"), std::string::npos);
}

// Every revision's file defines the same forms; the store size and the
// CRC forms differ.
TEST_F(Backend, EveryDefinitionFileLoads)
{
    struct Case {
        const char* file;
        int store;
    };
    const Case cases[] = {
        {"uword.def", 1024}, {"uword3.def", 2048}, {"uword5.def", 2048}, {"uwordTolvern.def", 1024}};
    for (const Case& c : cases) {
        Result r = assemble(" nop\n ctx_arb[kill]\n", c.file);
        EXPECT_EQ(r.result, 1) << c.file << (r.errors.empty() ? "" : r.errors[0]);
        EXPECT_EQ(r.list.rfind("+version:  1/24/2000\n", 0), 0u) << c.file;
        ASSERT_EQ(r.words.size(), 2u) << c.file;
        EXPECT_EQ(r.words[0], 0xDE000000u);
        EXPECT_EQ(backend.ucode_size, c.store) << c.file;
    }
    Result r = assemble(" sdram_crc[write, $$d0, a0, b0, word_cnt_1], indirect_ref, compute_crc, mask_left\n",
                        "uword5.def");
    EXPECT_EQ(r.result, 1) << (r.errors.empty() ? "" : r.errors[0]);
    r = assemble(" sdram_crc[write, $$d0, a0, b0, word_cnt_1]\n", "uword.def");
    EXPECT_EQ(r.result, 0);
}

}  // namespace
