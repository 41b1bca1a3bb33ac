// From source to microword: the instruction classes write their macro
// text, the back end encodes it with the shipped definition file, and an
// independent reading of each word as the microengine decodes it shows the
// operation the source asked for (operands after any port swap, shifts,
// branch stages, deferments, references).
#include "uword_test_util.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "assembler/analysis/allocation.h"
#include "assembler/backend/backend.h"
#include "assembler/backend/backend_def.h"
#include "assembler/frontend/registers.h"
#include "assembler/frontend/scopes.h"
#include "decode_oracle.h"

namespace fs = std::filesystem;

namespace {

using uwt::Fixture;

// Returns the whole file as bytes. A file that cannot be opened gives an empty string instead of
// an error, so a missing listing shows up later as a word count of zero.
std::string read_file(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class Uword_decode : public Fixture {
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        // The process id keeps test processes that run at the same time out of each other's files.
        // Tests within one process reuse the name, and TearDown removes the directory between
        // them, so that an old t.list cannot pass for a new one.
        dir_ = fs::temp_directory_path() / ("mcasm_uw_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        Fixture::TearDown();
        fs::remove_all(dir_);
    }

    // The words of the program, in address order.
    std::vector<uint32_t> encode(const std::string& program)
    {
        // Failures are recorded with ADD_FAILURE because GoogleTest's fatal assertions need a
        // function that returns void. The caller's ASSERT_EQ on the size then catches the empty
        // vector, and has to come before a word is indexed.
        std::vector<uint32_t> words;
        if (!assemble(program)) {
            ADD_FAILURE() << first_message();
            return words;
        }
        root_scope->finish();
        check_register_usage();
        // Grouping comes before allocation, and the || stops allocation from running when grouping
        // has failed.
        if (!group_registers() || !allocate_registers()) {
            ADD_FAILURE() << first_message();
            return words;
        }
        fs::path source = dir_ / "t.uc";
        // The temporary stream is destroyed at the end of this statement, which closes t.uc and
        // puts its text on disk before the back end gets the path.
        std::ofstream(source) << program;
        FILE* f = std::fopen((dir_ / "t.uci").c_str(), "w");
        EXPECT_TRUE(write_definition_with_tables(f, read_file(KIT_SOURCE_DIR "/assembler/data/uword.def")));
        std::fputs(".PAGE \"Microcode Listing\"\n\n", f);
        for (Uword* u = uword_list.head; u; u = u->next)
            u->emit(f, false);
        // Closing writes out the buffered definitions and words, so t.uci is complete on disk
        // before the back end starts. It keeps the stem of t.uc, the one program path that is
        // passed on.
        std::fclose(f);
        if (run_back_end(KIT_SOURCE_DIR "/assembler/data/cmc.def", source.c_str(), nullptr, &options_) != 1) {
            ADD_FAILURE() << "back end failed: " << first_message();
            return words;
        }
        std::istringstream list(read_file(dir_ / "t.list"));
        std::string line;
        while (std::getline(list, line)) {
            unsigned address = 0, word = 0;
            // A line such as ".4 E0100508" gives address 4 and word 0xE0100508. Both conversions
            // must succeed, so a line with no number after the dot is passed over. Words are
            // stored in listing order; the address serves to check the form of the line, not as an
            // index.
            if (line.size() > 1 && line[0] == '.' &&
                std::sscanf(line.c_str(), ".%u %x", &address, &word) == 2)
                words.push_back(word);
        }
        return words;
    }

    fs::path dir_;
};

std::string reg(int address)
{
    char text[8];
    std::snprintf(text, sizeof text, "r%02X", address);
    return text;
}

// What reaches the ALU's A and B inputs: an immediate replaces one port,
// the swap exchanges the ports.
std::pair<std::string, std::string> alu_inputs(const oracle::Word& d)
{
    // The pair is built by port first and exchanged afterwards, so an immediate moves along with
    // its port. With a = 0x02, immed = 3 and both b_immed and swap set, it starts as {r02, #3} and
    // is returned as {#3, r02}, the result expected for alu[a1, 3, +, a2].
    std::string a = d.immed_op && !d.b_immed ? "#" + std::to_string(d.immed) : reg(d.a);
    std::string b = d.immed_op && d.b_immed ? "#" + std::to_string(d.immed) : reg(d.b);
    if (d.swap)
        std::swap(a, b);
    return {a, b};
}

using Inputs = std::pair<std::string, std::string>;

// The count field holds the count less one: 8 quadwords fit only through
// indirect_ref.
TEST_F(Uword_decode, IndirectFifoTransfersCarryCountsBeyondFourQuadwords)
{
    // Each alu is the uword that forms the indirect specifier, without which an indirect_ref is
    // refused. This puts the references at the odd indexes 1, 3, 5 and 7.
    std::vector<uint32_t> w = encode("alu[--, --, B, r3]\n"
                                     "sdram[t_fifo_wr, --, r1, r2, 6], indirect_ref\n"
                                     "alu[--, --, B, r3]\n"
                                     "sdram[r_fifo_rd, --, r1, 0, 8], indirect_ref\n"
                                     "alu[--, --, B, r3]\n"
                                     "r_fifo_rd[--, r1, 0, 8], indirect_ref\n"
                                     "alu[--, --, B, r3]\n"
                                     "t_fifo_wr[--, r1, r2, 5], indirect_ref\n");
    ASSERT_EQ(w.size(), 8u);
    // From the source counts 6, 8, 8 and 5 the field must hold 5, 7, 7 and 4. The sdram forms
    // decode as class mem, the direct FIFO instructions as rfifo and tfifo.
    const struct {
        size_t at;
        const char* cls;
        int count;
    } want[] = {{1, "mem", 5}, {3, "mem", 7}, {5, "rfifo", 7}, {7, "tfifo", 4}};
    for (const auto& x : want) {
        SCOPED_TRACE(x.at);
        const oracle::Word d = oracle::decode(w[x.at]);
        EXPECT_EQ(d.cls, x.cls);
        EXPECT_TRUE(d.indirect);
        EXPECT_EQ(d.count, x.count);
    }
}

TEST_F(Uword_decode, EachWordRunsAsItsSourceLineSays)
{
    // The declarations fix the addresses the checks rely on: a1 is 0x01, a2 0x02, b1 0x41 and b2
    // 0x42. They produce no word, so the numbers beside the source count instructions from 1, the
    // nops in the defer slots included.
    std::vector<uint32_t> w =
        encode(".areg a1 1\n.areg a2 2\n.breg b1 1\n.breg b2 2\n.$reg $x1 1\n.$reg $x2 2\n"
               "alu[a1, b1, -, a2]\n"                   // 1
               "alu[a1, 3, +, a2]\n"                    // 2
               "alu[b1, a2, +, 7]\n"                    // 3
               "alu[a1, b2, and, 7]\n"                  // 4
               "dbl_shf[a1, b1, a2, >>4]\n"             // 5
               "ld_field[b1, 0011, a1, <<8]\n"          // 6
               "immed[a1, 0x1234]\n"                    // 7
               "immed[b1, -2]\n"                        // 8
               "immed[a1, 5, <<16]\n"                   // 9
               "immed_b1[a1, 0x12]\n"                   // 10
               "alu[a1, a2, +, b1]\n"                   // 11
               "br=0[l#]\n"                             // 12
               "br_bset[a1, 5, l#]\n"                   // 13
               "nop\n"                                  // 14
               "ctx_arb[sram], defer[1]\n"              // 15
               "nop\n"                                  // 16
               "sram[read, $x1, b1, 4, 2], ctx_swap\n"  // 17
               "jump[a1, l#], defer[2]\n"               // 18
               "nop\nnop\n"                             // 19, 20
               "csr[read, $x1, rcv_cntl]\n"             // 21
               "fast_wr[5, inter_thd_sig]\n"            // 22
               "local_csr_wr[ctx_enables, 0]\n"         // 23
               "l#: nop\n");                            // 24
    ASSERT_EQ(w.size(), 24u);
    // Takes the number written beside the source line, so d(1) decodes w[0]. Label l# stands on
    // instruction 24 and therefore has address 23, the target expected of the branch and the jump.
    auto d = [&](int n) { return oracle::decode(w[static_cast<size_t>(n) - 1]); };

    EXPECT_EQ(d(1).cls, "alu");
    EXPECT_EQ(alu_inputs(d(1)), (Inputs{"r41", "r02"}));
    EXPECT_EQ(d(1).alu_op, 8);
    EXPECT_EQ(d(1).dest, 0x01);
    EXPECT_EQ(alu_inputs(d(2)), (Inputs{"#3", "r02"}));
    EXPECT_EQ(d(2).dest, 0x01);
    EXPECT_EQ(alu_inputs(d(3)), (Inputs{"r02", "#7"}));
    EXPECT_EQ(d(3).dest, 0x41);
    EXPECT_EQ(alu_inputs(d(4)), (Inputs{"r42", "#7"}));
    EXPECT_EQ(d(4).alu_op, 2);

    // The shifter takes B:A with B high; the left source is the high half.
    EXPECT_EQ(alu_inputs(d(5)), (Inputs{"r02", "r41"}));
    EXPECT_EQ(d(5).shift_cntl, 3);
    EXPECT_EQ(d(5).shift_amt, 4);

    // The destination's other bytes come in on A; the source is shifted left 8.
    EXPECT_EQ(d(6).cls, "ld_field");
    EXPECT_EQ(d(6).dest, 0x41);
    EXPECT_EQ(alu_inputs(d(6)), (Inputs{"r41", "r01"}));
    // The mask 0011 read as binary is 3. A left shift is held as the matching right rotation: <<8
    // becomes 32 - 8 = 24, just as <<16 becomes 16 in instruction 9.
    EXPECT_EQ(d(6).byte_mux, 3);
    EXPECT_EQ(d(6).shift_cntl, 2);
    EXPECT_EQ(d(6).shift_amt, 24);

    EXPECT_EQ(d(7).cls, "immed");
    EXPECT_EQ(d(7).dest, 0x01);
    EXPECT_EQ(d(7).immed, 0x1234u);
    EXPECT_EQ(d(7).alu_op, 0);
    EXPECT_EQ(d(8).alu_op, 1);  // ~B of the complemented value
    // The value -2 is stored as its complement, 1, and inverting that again gives 0xFFFFFFFE.
    EXPECT_EQ(~d(8).immed, 0xFFFFFFFEu);
    EXPECT_EQ(d(9).shift_amt, 16);  // rotated right 16: the upper half
    EXPECT_EQ(d(10).byte_mux, 2);   // byte 1 from the value, the rest kept
    EXPECT_EQ(d(10).shift_amt, 24);

    EXPECT_EQ(d(12).cls, "br");
    EXPECT_EQ(d(12).mask, 0);
    EXPECT_EQ(d(12).stage, 1);  // after a codes setter: decided in p2
    EXPECT_EQ(d(12).target, 23u);
    EXPECT_EQ(d(13).cls, "br_bit");
    EXPECT_EQ(oracle::tested_bit(d(13)), 5);
    EXPECT_EQ(d(13).segment_bit, 1);  // taken when the bit is set

    EXPECT_EQ(d(15).cls, "ctx_arb");
    EXPECT_EQ(d(15).defer, 1);
    EXPECT_EQ(d(15).wakeup, 2);

    EXPECT_EQ(d(17).cls, "mem");
    EXPECT_EQ(d(17).unit_cmd, 8);
    EXPECT_EQ(d(17).xfer, 1);
    // The source asks for 2, held as 1. The ctx_swap must show both as an arbitration and as a
    // signal request, and without a defer in the source the field stays 0.
    EXPECT_EQ(d(17).count, 1);
    EXPECT_TRUE(d(17).arbitrates);
    EXPECT_TRUE(d(17).sig_done);
    EXPECT_EQ(d(17).defer, 0);
    // Either order passes, because the check asks that both address operands arrive, not which of
    // them sits on which port.
    Inputs address = alu_inputs(d(17));
    EXPECT_TRUE(address == (Inputs{"#4", "r41"}) || address == (Inputs{"r41", "#4"}));

    EXPECT_EQ(d(18).cls, "jump");
    EXPECT_EQ(d(18).defer, 2);
    EXPECT_EQ(d(18).a, 0x01);
    EXPECT_EQ(d(18).immed, 23u);

    EXPECT_EQ(d(21).cls, "csr");
    EXPECT_EQ(d(21).csr, 6);
    EXPECT_FALSE(d(21).csr_write);
    EXPECT_EQ(d(22).cls, "fast_wr");
    EXPECT_EQ(d(22).csr, 112);
    EXPECT_EQ(d(22).fast_value, 5u);
    EXPECT_EQ(d(23).cls, "local_csr");
    EXPECT_EQ(d(23).csr, 10);
    EXPECT_TRUE(d(23).csr_write);
    // Bit 5 clear: the value written to CTX_ENABLES is forced to zero.
    EXPECT_EQ(w[22] & 0x20u, 0u);
    // A nop has no class of its own here: it is expected to decode as an immed with destination
    // 0xF0.
    EXPECT_EQ(d(24).cls, "immed");
    EXPECT_EQ(d(24).dest, 0xF0);
}

// What a local CSR write stores: the B input passed through the ALU, or 0
// when the microengine forces it; "" for a read.
std::string local_csr_value(const oracle::Word& d)
{
    if (!d.csr_write)
        return "";
    if (d.csr_write_zero)
        return "#0";
    EXPECT_EQ(d.alu_op, 0);
    return alu_inputs(d).second;
}

TEST_F(Uword_decode, LocalCsrWritesStoreTheirOperand)
{
    // The nops keep the local CSR words apart, since a local_csr_rd directly after a local_csr_wr
    // is refused.
    std::vector<uint32_t> w = encode(".areg a1 1\n.breg b2 2\n.$reg $x3 3\n.$$reg $$d5 5\n"
                                     "local_csr_wr[ctx_enables, a1]\n"            // 1
                                     "nop\n"                                      // 2
                                     "local_csr_wr[ctx_enables, b2]\n"            // 3
                                     "nop\n"                                      // 4
                                     "local_csr_wr[ctx_enables, 0]\n"             // 5
                                     "nop\n"                                      // 6
                                     "local_csr_wr[cc_enable, b2]\n"              // 7
                                     "nop\n"                                      // 8
                                     "local_csr_wr[ctx_arb_cntl, $x3]\n"          // 9
                                     "nop\n"                                      // 10
                                     "local_csr_wr[ctx_2_wakeup_events, $$d5]\n"  // 11
                                     "nop\n"                                      // 12
                                     "local_csr_rd[ctx_enables]\n"                // 13
                                     "nop\n");                                    // 14
    ASSERT_EQ(w.size(), 14u);
    auto d = [&](int n) { return oracle::decode(w[static_cast<size_t>(n) - 1]); };
    auto bit = [&](int n, int b) { return (w[static_cast<size_t>(n) - 1] >> b) & 1u; };

    struct Case {
        int n, csr;
        uint32_t bit5;
        const char* value;
    };
    // The expected registers carry the offset of their bank: b2 is 0x40 + 2, $x3 is 0x80 + 3 and
    // $$d5 is 0xA0 + 5. Bit 5 is 0 just for the constant in instruction 5, which agrees with its
    // full word 0xE0100508: bit 20 set, bit 5 clear.
    const Case cases[] = {
        {1, 10, 1, "r01"}, {3, 10, 1, "r42"}, {5, 10, 0, "#0"},
        {7, 11, 1, "r42"}, {9, 9, 1, "r83"},  {11, 23, 1, "rA5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(d(c.n).cls, "local_csr");
        EXPECT_EQ(d(c.n).csr, c.csr);
        EXPECT_EQ(bit(c.n, 20), 1u);
        EXPECT_EQ(bit(c.n, 5), c.bit5);
        EXPECT_EQ(local_csr_value(d(c.n)), c.value);
    }
    // The zero form is the word the debug library patches in.
    EXPECT_EQ(w[4], 0xE0100508u);

    EXPECT_EQ(d(13).cls, "local_csr");
    EXPECT_EQ(d(13).csr, 10);
    EXPECT_EQ(bit(13, 20), 0u);
    EXPECT_EQ(local_csr_value(d(13)), "");
}

// Only CTX_ENABLES can be written with zero without a register.
TEST_F(Uword_decode, LocalCsrZeroOnlyForCtxEnables)
{
    for (const char* csr : {"cc_enable", "ctx_arb_cntl", "ctx_0_sts"}) {
        // Each pass starts afresh, so that first_message() reports the refusal of this CSR and not
        // one left from the pass before.
        reset();
        EXPECT_FALSE(assemble(std::string("local_csr_wr[") + csr + ", 0]\n")) << csr;
        EXPECT_EQ(first_message(), "The only valid CSR for constants is CTX_ENABLES.\n") << csr;
    }
}

}  // namespace
