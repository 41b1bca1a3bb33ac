// The core monitor's disassembler: fixed cases, then random words checked
// against GNU binutils (as and objdump for arm-none-eabi).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/monitor/disasm.h"

namespace {

// Decodes one ARM word with no symbol callback and hands back the text for the caller to compare.
// The returned length must be 4; a wrong one fails the test but the text still comes back. With
// addr32 left at 0, branch targets are cut to 26 bits, so a test that wants the full address has
// to pass 1.
std::string arm_text(uint32_t w, uint32_t address = 0x8000, int addr32 = 0)
{
    std::string s;
    EXPECT_EQ(disassemble_arm_flagged(w, address, s, nullptr, nullptr, addr32), 4);
    return s;
}

std::string thumb_text(uint32_t w, uint32_t next = 0, uint32_t address = 0x8000, int* size = nullptr)
{
    std::string s;
    const int n = disassemble_thumb(w, next, address, s, nullptr, nullptr);
    if (size)
        *size = n;
    return s;
}

// One word and the exact text expected for it, column padding included. address matters to rows
// whose text shows a target worked out from pc; many of the others carry 0.
struct Case {
    uint32_t word;
    uint32_t address;
    const char* text;
};

TEST(Disassembler, ArmFixedCases)
{
    // Targets count from pc, which reads 8 ahead: 0xE59F0004 at 0x8000 gives 0x8008 + 4 = 0x800c,
    // and 0xEA000000 at 0x3FFFFFC passes 26 bits and wraps to 0x4. Numbers up to 9 are decimal,
    // larger ones hexadecimal. LFM and SFM take their count from bit 22 (high) and bit 15 (low),
    // with 0 meaning 4, hence 1 for 0xEDA1C203 and 3 for 0xEDE1C203. The " ; (?)" tail marks words
    // with bits set that the text does not show.
    const Case cases[] = {
        {0xE1A00000, 0, "NOP"},
        {0xE1A01000, 0, "MOV      r1,r0"},
        {0xE3A0000A, 0, "MOV      r0,#0xa"},
        {0xE3A00009, 0, "MOV      r0,#9"},
        {0xE1A01220, 0, "MOV      r1,r0,LSR #4"},
        {0xE1A01020, 0, "MOV      r1,r0,LSR #32"},
        {0xE1A01040, 0, "MOV      r1,r0,ASR #32"},
        {0xE1A01060, 0, "MOV      r1,r0,RRX"},
        {0xE1A01312, 0, "MOV      r1,r2,LSL r3"},
        {0xE8BD0006, 0, "LDMIA    r13!,{r1,r2}"},
        {0xE8BD0070, 0, "LDMIA    r13!,{r4-r6}"},
        {0xE92D4FF0, 0, "STMDB    r13!,{r4-r11,r14}"},
        {0xE8FD8001, 0, "LDMIA    r13!,{r0,pc}^"},
        {0xE15210B4, 0, "LDRH     r1,[r2,#-4]"},
        {0xE15214B4, 0, "LDRH     r1,[r2,#-0x44]"},
        {0xE1D210D3, 0, "LDRSB    r1,[r2,#3]"},
        {0xE09210F3, 0, "LDRSH    r1,[r2],r3"},
        {0xE13210F3, 0, "LDRSH    r1,[r2,-r3]!"},
        {0xE5121004, 0, "LDR      r1,[r2,#-4]"},
        // A down offset of 0 keeps its sign, as it is another word than #0.
        {0xE5121000, 0, "LDR      r1,[r2,#-0]"},
        {0xE4121000, 0, "LDR      r1,[r2],#-0"},
        {0xE15210B0, 0, "LDRH     r1,[r2,#-0]"},
        {0xED110200, 0, "LFM      f0,4,[r1,#-0]"},
        {0xE5921000, 0, "LDR      r1,[r2,#0]"},
        {0xE4F21004, 0, "LDRBT    r1,[r2],#4"},
        {0xE7921103, 0, "LDR      r1,[r2,r3,LSL #2]"},
        {0xE59F0004, 0x8000, "LDR      r0,0x800c"},
        {0xE58F0004, 0x8000, "STR      r0,0x800c"},
        {0xEAFFFFFE, 0x8000, "B        0x8000"},
        {0xEBFFFFFE, 0x3FFFFF8, "BL       0x3fffff8"},
        {0xEA000000, 0x3FFFFFC, "B        0x4"},
        {0x0AFFFFFE, 0x8000, "BEQ      0x8000"},
        {0xE1300000, 0, "TEQ      r0,r0"},
        {0xE13FF000, 0, "TEQP     pc,r0"},
        {0xE351F001, 0, "CMPP     r1,#1"},
        {0xE10F0000, 0, "MRS      r0,cpsr"},
        {0xE14F0000, 0, "MRS      r0,spsr"},
        {0xE10F0001, 0, "MRS      r0,cpsr ; (?)"},
        {0xE129F001, 0, "MSR      cpsr_all,r1"},
        {0xE321F01F, 0, "MSR      cpsr_ctl,#0x1f"},
        {0xE368F20F, 0, "MSR      spsr_flg,#0xf0000000"},
        {0xE1210000, 0, "MSR      cpsr_ctl,r0 ; (?)"},
        {0xE0010392, 0, "MUL      r1,r2,r3"},
        {0xE0314392, 0, "MLAS     r1,r2,r3,r4"},
        {0xE0821394, 0, "UMULL    r1,r2,r4,r3"},
        {0x10E21394, 0, "SMLALNE  r1,r2,r4,r3"},
        {0xE1021093, 0, "SWP      r1,r3,[r2]"},
        {0xE1421093, 0, "SWPB     r1,r3,[r2]"},
        {0xE12FFF1E, 0, "BX       r14"},
        {0xE7F000F0, 0, "Undefined Instruction"},
        {0xEF123456, 0, "SWI      0x123456"},
        {0xEE010F10, 0, "MCR      P15,0x0,r0,C1,C0,#0"},
        {0xEE110F30, 0, "MRC      P15,0x0,r0,C1,C0,#1"},
        {0xEE123405, 0, "CDP      P4,0x1,C3,C2,C5,#0"},
        {0xECE14304, 0, "STCL     P3,C4,[r1],#0x10"},
        {0xED929102, 0, "LDFD     f1,[r2,#8]"},
        {0xED910200, 0, "LFM      f0,4,[r1,#0]"},
        {0xEDA1C203, 0, "SFM      f4,1,[r1,#0xc]!"},
        {0xEDE1C203, 0, "SFM      f4,3,[r1,#0xc]!"},
        {0xED214200, 0, "SFM      f4,4,[r1,#-0]!"},
        {0x0E010102, 0, "ADFEQS   f0,f1,f2"},
        {0xEE1001EE, 0, "MUFDZ    f0,f0,#0.5"},
        {0xEE00010F, 0, "ADFS     f0,f0,#10"},
        {0xEE408185, 0, "SQTD     f0,f5"},
        {0xEE488125, 0, "SQTEP    f0,f5"},
        {0xEE498125, 0, "SQTEP    f0,f5 ; (?)"},
        {0xEE000110, 0, "FLTS     f0,r0"},
        {0xEE100111, 0, "FIXS     r0,f1"},
        {0xEE90F113, 0, "CMF      f0,f3"},
        {0xEEF0F11B, 0, "CNFE     f0,#3"},
        {0xF1A00000, 0, "MOVNV    r0,r0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(arm_text(c.word, c.address), c.text) << std::hex << c.word;
}

TEST(Disassembler, BranchTargetsKeep32BitsOnRequest)
{
    // The target is 0x80000000 + 8 = 0x80000008. Cut to 26 bits it reads 0x8; with addr32 set, the
    // top bits stay.
    EXPECT_EQ(arm_text(0xEA000000, 0x80000000), "B        0x8");
    EXPECT_EQ(arm_text(0xEA000000, 0x80000000, 1), "B        0x80000008");
}

// Word and block transfers whose offset or list has bits 7 and 4 set stay
// word and block transfers.
TEST(Disassembler, HalfwordFormsOnlyInTheirClass)
{
    // Bits 7 to 4 of 0xE59210B0 are 0xB, as in LDRH, but its bits 27 to 25 are 010 where the
    // halfword forms have 000. A decoder that tested the low pattern before the class would get
    // both of these words wrong.
    EXPECT_EQ(arm_text(0xE59210B0), "LDR      r1,[r2,#0xb0]");
    EXPECT_EQ(arm_text(0xE89200F0), "LDMIA    r2,{r4-r7}");
}

TEST(Disassembler, ThumbFixedCases)
{
    // Here pc reads 4 ahead and is rounded down to a word for LDR and ADR: 0x4F01 at 0x8002 gives
    // 0x8006, then 0x8004, plus 4 = 0x8008. Offsets are scaled by the transfer's size, so a field
    // of 1 shows as #4, #2 and #1 in the LDR, LDRH and LDRB rows. An ADD of #0 reads as MOV, and a
    // shift whose source is its destination names the register once.
    const Case cases[] = {
        {0x0088, 0, "LSL      r0,r1,#2"},
        {0x0880, 0, "LSR      r0,#2"},
        {0x1C08, 0, "MOV      r0,r1"},
        {0x1C48, 0, "ADD      r0,r1,#1"},
        {0x1A48, 0, "SUB      r0,r1,r1"},
        {0x2105, 0, "MOV      r1,#5"},
        {0x3A20, 0, "SUB      r2,#0x20"},
        {0x4348, 0, "MUL      r0,r1"},
        {0x4488, 0, "ADD      r8,r1"},
        {0x46F7, 0, "MOV      pc,r14"},
        {0x4770, 0, "BX       r14"},
        {0x4400, 0, "Undefined"},
        {0x4F01, 0x8002, "LDR      r7,0x8008"},
        {0x5688, 0, "LDSB     r0,[r1,r2]"},
        {0x6848, 0, "LDR      r0,[r1,#4]"},
        {0x8848, 0, "LDRH     r0,[r1,#2]"},
        {0x7848, 0, "LDRB     r0,[r1,#1]"},
        {0x9103, 0, "STR      r1,[r13,#0xc]"},
        {0xA103, 0x8002, "ADR      r1,0x8010"},
        {0xA903, 0, "ADD      r1,r13,#0xc"},
        {0xB082, 0, "SUB      r13,#8"},
        {0xB503, 0, "PUSH     {r0,r1,r14}"},
        {0xBD0E, 0, "POP      {r1-r3,pc}"},
        {0xB300, 0, "Undefined"},
        {0xC10E, 0, "STMIA    r1!,{r1-r3}"},
        {0xDF12, 0, "SWI      0x12"},
        {0xD0FE, 0x8000, "BEQ      0x8000"},
        {0xE7FE, 0x8000, "B        0x8000"},
        {0xE800, 0, "Undefined"},
        {0xF800, 0, "???"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(thumb_text(c.word, 0, c.address), c.text) << std::hex << c.word;
}

TEST(Disassembler, ThumbBranchWithLink)
{
    int size = 0;
    // The prefix holds the signed upper half and the suffix the lower: 0x7FF is -1, times 0x1000
    // is -0x1000, and 0x7FE times 2 is 0xFFC, together -4. Added to pc, 0x8004, that gives 0x8000.
    EXPECT_EQ(thumb_text(0xF7FF, 0xFFFE, 0x8000, &size), "BL       0x8000");
    EXPECT_EQ(size, 4);
    EXPECT_EQ(thumb_text(0xF000, 0xF802, 0x8000, &size), "BL       0x8008");
    // A prefix without its suffix is not a BL.
    EXPECT_EQ(thumb_text(0xF000, 0x2000, 0x8000, &size), "???");
    // The size drops back to 2, so a caller stepping through code decodes the following halfword
    // as an instruction of its own.
    EXPECT_EQ(size, 2);
}

// What the symbol callback was last told. kind and size start at -1, a value no row of the table
// expects, so a callback that was not called shows up as a mismatch.
struct Seen {
    int kind = -1;
    long value = 0;
    unsigned long target = 0;
    int size = -1;
};

// Records its arguments in the Seen behind user, which must not be null, and writes "sym" in place
// of the address. The returned position moves on by 3, the length of what was appended, and has to
// change along with that text.
size_t symbol_writer(int kind, long value, unsigned long target, int size, void* user, std::string& out,
                     size_t pos)
{
    Seen* seen = static_cast<Seen*>(user);
    seen->kind = kind;
    seen->value = value;
    seen->target = target;
    seen->size = size;
    out += "sym";
    return pos + 3;
}

TEST(Disassembler, SymbolCallbackKinds)
{
    struct Sym {
        uint32_t word;
        bool thumb;
        int kind;
        long value;
        unsigned long target;
        int size;
        const char* text;
    };
    // value is the byte offset. target is the resolved address for the forms based on pc, but the
    // register's number when a load or store uses another base, such as 2 for r2 or 13 for r13.
    // The ADD and SUB rows on pc pass pc itself, 0x8008, and a positive 16 in both, so the kind
    // alone tells the direction. A Thumb branch arrives as kind 1, an ARM branch as kind 0.
    const Sym cases[] = {
        {0xEB000002, false, 0, 8, 0x8010, 0, "BL       sym"},
        {0xE59F0004, false, 1, 4, 0x800c, 4, "LDR      r0,sym"},
        {0xE5CF0004, false, 2, 4, 0x800c, 1, "STRB     r0,sym"},
        {0xE5120004, false, 3, -4, 2, 4, "LDR      r0,sym"},
        {0xE5820004, false, 4, 4, 2, 4, "STR      r0,sym"},
        {0xE28F0010, false, 5, 16, 0x8008, 0, "ADD      r0,pc,sym"},
        {0xE24F0010, false, 6, 16, 0x8008, 0, "SUB      r0,pc,sym"},
        {0xEF000011, false, 7, 0x11, 0, 0, "SWI      sym"},
        {0x4801, true, 1, 4, 0x8008, 0, "LDR      r0,sym"},
        {0x9801, true, 3, 4, 13, 4, "LDR      r0,sym"},
        {0x9001, true, 4, 4, 13, 4, "STR      r0,sym"},
        {0xE7FE, true, 1, -4, 0x8000, 0, "B        sym"},
    };
    for (const Sym& c : cases) {
        // A new record for each row keeps the values of the row before from satisfying this one.
        Seen seen;
        std::string s;
        if (c.thumb)
            disassemble_thumb(c.word, 0, 0x8000, s, &seen, symbol_writer);
        else
            disassemble_arm(c.word, 0x8000, s, &seen, symbol_writer);
        EXPECT_EQ(s, c.text) << std::hex << c.word;
        EXPECT_EQ(seen.kind, c.kind) << std::hex << c.word;
        EXPECT_EQ(seen.value, c.value) << std::hex << c.word;
        EXPECT_EQ(seen.target, c.target) << std::hex << c.word;
        EXPECT_EQ(seen.size, c.size) << std::hex << c.word;
    }
    // Thumb SWI: the callback is told, the number written anyway.
    Seen seen;
    std::string s;
    disassemble_thumb(0xDF07, 0, 0, s, &seen, symbol_writer);
    EXPECT_EQ(seen.kind, 7);
    EXPECT_EQ(s, "SWI      sym0x7");
    // The monitor's callback writes nothing.
    s.clear();
    // Since this callback adds no text, the disassembler falls back to the plain target: 0x8000 +
    // 8 + 8 = 0x8010.
    disassemble_arm(0xEB000002, 0x8000, s, nullptr, monitor_symbol_callback);
    EXPECT_EQ(s, "BL       0x8010");
}

TEST(Disassembler, NamesAndPrefix)
{
    static const char* const regs[16] = {"a1", "a2", "a3", "a4", "v1", "v2", "v3", "v4",
                                         "v5", "v6", "sl", "fp", "ip", "sp", "lr", "pc"};
    static const char* const fps[8] = {"F0", "F1", "F2", "F3", "F4", "F5", "F6", "F7"};
    // Names and prefix are settings of the whole disassembler and outlast this call, so they must
    // be put back before the test ends or the tests run after it would see them. The checks
    // between are EXPECTs, which do not leave the test early, so the restoring calls are reached
    // even when one fails.
    disassembler_set_names(regs, fps);
    disassembler_set_hex_prefix("&");
    EXPECT_EQ(arm_text(0xE3A0E0FF), "MOV      lr,#&ff");
    EXPECT_EQ(arm_text(0x0E010102), "ADFEQS   F0,F1,F2");
    disassembler_set_names(nullptr, nullptr);
    disassembler_set_hex_prefix(nullptr);
    // Passing null restored the defaults: the same word reads r14 and 0x again.
    EXPECT_EQ(arm_text(0xE3A0E0FF), "MOV      r14,#0xff");
}

// ---- GNU binutils ----

std::string tmpdir()
{
    const char* t = getenv("TEST_TMPDIR");
    return t ? t : "/tmp";
}

// Asks the shell whether name can be run, with the output thrown away. The tests that need
// binutils skip themselves when it cannot.
bool have_tool(const char* name)
{
    return system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The whole file as text. A file that cannot be opened reads as an empty string, with no error
// raised.
std::string slurp(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The whole file as raw bytes. The stream buffer iterator does not skip blanks, so bytes such as
// 0x20 survive. A file that cannot be opened gives an empty vector.
std::vector<unsigned char> slurp_bytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), {});
}

// Bits hi down to lo of w, moved to the bottom: field(0xE1A01220, 11, 7) is 4, the shift amount of
// "LSR #4". The range must be narrower than 32 bits, since shifting 1u by 32 is undefined.
inline uint32_t field(uint32_t w, int hi, int lo)
{
    return (w >> lo) & ((1u << (hi - lo + 1)) - 1);
}

// Assembles the lines; the words of .text, or an empty vector with the
// assembler's messages in err.
std::vector<unsigned char> assemble(const std::vector<std::string>& lines, bool thumb, std::string* err)
{
    const std::string dir = tmpdir();
    const std::string src = dir + (thumb ? "/t.s" : "/a.s");
    const std::string obj = dir + "/rt.o", bin = dir + "/rt.bin", log = dir + "/as.log";
    {
        // The inner block closes the stream, and so flushes the source file, before the assembler
        // is started on it.
        std::ofstream f(src);
        // These two directives put lines[0] on the file's third line. refused_lines subtracts 3 to
        // get back to an index, so a directive added or removed here changes that number too. The
        // divided syntax puts the condition before suffixes such as S, the order our own text
        // uses.
        f << ".syntax divided\n" << (thumb ? ".thumb\n" : ".arm\n");
        for (const std::string& l : lines)
            f << l << "\n";
    }
    // objcopy runs only when as succeeded, and the redirection belongs to as, so the log holds its
    // messages alone. The binary is the bare .text contents, with no header to skip.
    std::string cmd = "arm-none-eabi-as -march=armv4t -mfpu=fpa -W -o " + obj + " " + src + " >" + log +
                      " 2>&1 && arm-none-eabi-objcopy -O binary -j .text " + obj + " " + bin;
    // Returning here on failure also keeps a binary left by an earlier call from being read as
    // this one's result.
    if (system(cmd.c_str()) != 0) {
        *err = slurp(log);
        return {};
    }
    return slurp_bytes(bin);
}

// The lines (0-based, in the order given) that as refused for a use of
// r15 that the machine leaves unpredictable; false with the other
// messages when there were others.
bool refused_lines(const std::string& log, const std::vector<std::string>& source, std::vector<size_t>* lines,
                   std::string* others)
{
    // These are compared with the start of the message, right after ": Error: ", so whatever as
    // adds behind them does not matter. Any refusal not listed counts as an error in our text.
    static const char* const allowed[] = {
        "r15 not allowed here",
        "pc may not be used with write-back",
        "cannot use register index with PC-relative addressing",
        "cannot use writeback with PC-relative addressing",
        "cannot use post-indexing with PC-relative addressing",
    };
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        // Lines without this marker, such as the heading as prints over its messages, are passed
        // over. The marker is 9 characters long, which is where the e + 9 below comes from.
        const size_t e = line.find(": Error: ");
        if (e == std::string::npos)
            continue;
        bool ok = false;
        for (const char* a : allowed)
            ok = ok || line.compare(e + 9, strlen(a), a) == 0;
        if (!ok) {
            *others += line + "\n";
            const size_t c2 = line.rfind(':', e - 1);
            // The line number stands between the colon found here and the marker: in "a.s:5:
            // Error: ..." it is 5, which is source[2]. An error in one of the two directives wraps
            // round to a huge index, and the check below then leaves out the quotation.
            const size_t n = std::stoul(line.substr(c2 + 1, e - c2 - 1)) - 3;
            if (n < source.size())
                *others += "    from \"" + source[n] + "\"\n";
            continue;
        }
        const size_t c2 = line.rfind(':', e - 1);
        lines->push_back(std::stoul(line.substr(c2 + 1, e - c2 - 1)) - 3);
    }
    // Both outputs are appended to, so the caller has to pass them empty for this answer to be
    // about this log alone.
    return others->empty();
}

// Our text to what GNU as accepts for the same word; "" for words whose
// text has no such form (undefined encodings, empty lists, unpredictable
// register combinations that as refuses).
std::string arm_for_gas(uint32_t w, uint32_t address, const std::string& text)
{
    // The " ; (?)" tail is a remark of ours, not syntax. Once it is off, the first blank splits
    // the text into mnemonic and operands; a text without a blank, such as "NOP", has no operands.
    std::string t = text;
    const size_t warn = t.find(" ; (?)");
    if (warn != std::string::npos)
        t.erase(warn);
    if (t.find("Undefined") != std::string::npos || t.find("???") != std::string::npos)
        return "";
    const size_t blank = t.find(' ');
    std::string mn = t.substr(0, blank);
    std::string ops = blank == std::string::npos ? "" : t.substr(t.find_first_not_of(' ', blank));
    // NV is assembled as AL and its condition put back after.
    if (field(w, 31, 28) == 15) {
        const size_t p = mn.find("NV", mn.rfind("MVN", 0) == 0 ? 3 : 0);
        if (p == std::string::npos)
            return "";
        mn.erase(p, 2);
    }
    const uint32_t cls = field(w, 27, 25);
    // Absolute targets become PC-relative expressions.
    const size_t hexpos = ops.rfind("0x");
    if (cls == 5) {
        // ".+(n)" counts from the instruction itself and leaves the pipeline offset to as, so a
        // line means the same wherever it lands in the source and still does when lines before it
        // are removed. A branch to its own address becomes ".+(0)". The signed cast makes backward
        // targets negative.
        const uint32_t target = static_cast<uint32_t>(std::stoul(ops.substr(hexpos), nullptr, 16));
        ops = ".+(" + std::to_string(static_cast<long>(static_cast<int32_t>(target - address))) + ")";
    } else if ((cls == 2 || cls == 6) && field(w, 24, 24) && field(w, 19, 16) == 15 &&
               ops.find('[') == std::string::npos) {
        // A load or store relative to pc, whose text shows a bare target instead of brackets. as
        // wants the offset from pc, 8 past the instruction: "LDR r0,0x800c" at 0x8000 becomes "LDR
        // r0,[pc,#4]".
        const uint32_t target = static_cast<uint32_t>(std::stoul(ops.substr(hexpos), nullptr, 16));
        const long off = static_cast<int32_t>(target - (address + 8));
        ops = ops.substr(0, hexpos) + "[pc,#" + std::to_string(off) + "]";
    }
    if (mn.rfind("MSR", 0) == 0) {
        // Our text writes "_?" for a field mask that has no name of its own. The question mark is
        // replaced by one letter for each set bit from 16 up, so bits 16 and 17 give "_cx". With
        // no bit set there is nothing to write and the word is dropped.
        const size_t q = ops.find("_?");
        if (q != std::string::npos) {
            std::string f;
            const char* letters = "cxsf";
            for (int i = 0; i < 4; ++i)
                if (field(w, 16 + i, 16 + i))
                    f += letters[i];
            if (f.empty())
                return "";
            ops.replace(q + 1, 1, f);
        }
    }
    if (ops.find("{}") != std::string::npos)
        return "";
    // as takes the status and control transfers without precision or
    // rounding.
    if (cls == 7 && !field(w, 24, 24) && field(w, 11, 8) == 1 && field(w, 4, 4) && field(w, 15, 12) != 15 &&
        field(w, 23, 20) >= 2 && field(w, 23, 20) <= 5)
        mn = mn.substr(0, mn.size() - (field(w, 6, 5) ? 2 : 1));
    // Unindexed transfers of coprocessors 1 and 2 read back as the
    // floating-point forms; as keeps coprocessor 9 for an extension.
    if (cls == 6 &&
        ((!field(w, 24, 24) && !field(w, 21, 21) && (field(w, 11, 8) == 1 || field(w, 11, 8) == 2)) ||
         field(w, 11, 8) == 9))
        return "";
    // Packed precision belongs to the transfers, XX1 to XX3 are no
    // operations.
    if (cls == 7 && !field(w, 24, 24) && field(w, 11, 8) == 1 &&
        ((field(w, 19, 19) && field(w, 7, 7)) || mn.rfind("XX", 0) == 0))
        return "";
    // The shift of an MSR register operand is not part of its syntax.
    if (mn.rfind("MSR", 0) == 0 && cls == 0 && field(w, 11, 4) != 0)
        return "";
    // Multiplies that as refuses outright.
    if (field(w, 27, 24) == 0 && field(w, 7, 4) == 9 &&
        (mn.find("MULL") != std::string::npos || mn.find("MLAL") != std::string::npos)) {
        // A long multiply is kept only when its two result registers and the register in bits 3 to
        // 0 all differ, and none of its four registers is r15.
        const uint32_t lo = field(w, 15, 12), hi = field(w, 19, 16), rm = field(w, 3, 0);
        if (lo == hi || lo == rm || hi == rm || lo == 15 || hi == 15 || rm == 15 || field(w, 11, 8) == 15)
            return "";
    }
    return ops.empty() ? mn : mn + " " + ops;
}

// Bits of an ARM word that its text does not show, so that as may set
// them otherwise.
uint32_t arm_hidden_bits(uint32_t w)
{
    // The order of the tests below matters. Multiplies, swaps and halfword transfers share class
    // 000 with data processing, so they must be picked out before the class test. Reaching it, a
    // long multiply would have its bit 7 excused as if it were a shift by a register.
    const uint32_t cls = field(w, 27, 25);
    const bool b4 = field(w, 4, 4), b7 = field(w, 7, 7);
    uint32_t hidden = 0;
    if (field(w, 27, 24) == 0 && field(w, 23, 23) && field(w, 7, 4) == 9)
        return 0;
    if (b4 && b7 && field(w, 6, 5) == 0 && field(w, 27, 22) == 0)
        return field(w, 21, 21) ? 0 : 0xF000;  // MUL has no accumulator
    if (b4 && b7 && field(w, 6, 5) == 0 && field(w, 27, 23) == 2 && field(w, 11, 8) == 0)
        return 0x300000;  // SWP: bits 21-20 not decoded
    // Bit 6 marks the signed forms, which exist as loads only, so a store with it set is not taken
    // here. For 0xE09210F3, post-indexed with a register offset, the result is bit 21 and bits 11
    // to 8.
    if (b4 && b7 && field(w, 6, 5) != 0 && cls == 0 && (field(w, 20, 20) || !field(w, 6, 6)))
        // Post-indexed has no write-back form; a register offset no bits 11-8.
        return (field(w, 24, 24) ? 0 : 1u << 21) | (field(w, 22, 22) ? 0 : 0xF00);
    // The excluded pattern is BX, such as 0xE12FFF1E. It looks like a test operation without S,
    // but its text shows all that varies, so it falls through to 0.
    if (cls <= 1 && !(field(w, 27, 4) == 0x12FFF1)) {
        const uint32_t op = field(w, 24, 21);
        const bool test = op >= 8 && op <= 11;
        if (test && !field(w, 20, 20)) {
            if (field(w, 21, 21))
                return 0xF000 | (cls == 0 ? 0xFF0 : 0xFFF);  // MSR
            return 0x20F0FFF;                                // MRS: neither the operand form nor its fields
        }
        // The destination field of a test operation has no effect and is not shown, except that 15
        // is written as the P suffix. With 15 the field therefore stays under comparison.
        if (test && field(w, 15, 12) != 15)
            hidden |= 0xF000;
        if (op == 13 || op == 15)
            hidden |= 0xF0000;
        // One value can have several encodings: 4 is 0x004, and also 0xF01, which is 1 rotated
        // right by 30. as may choose another than the random word did.
        if (cls == 1)
            hidden |= 0xFFF;  // the value is compared instead
        else if (b4)
            hidden |= 0x80;  // a shift by a register has bit 7 clear
        return hidden;
    }
    if (cls == 2 || cls == 3) {
        const bool pre = field(w, 24, 24);
        // A PC-relative address shows the target, not the offset's sign.
        if (cls == 2 && pre && field(w, 19, 16) == 15 && field(w, 11, 0) == 0)
            hidden |= 1u << 23;
        // The form that shows a bare target has no place for a write-back mark, so bit 21 is lost
        // as well.
        if (cls == 2 && pre && field(w, 19, 16) == 15)
            hidden |= 1u << 21;
        return hidden;
    }
    if (cls == 6) {
        // The same loss of the offset's sign as for LDR, except that a coprocessor transfer keeps
        // its offset in bits 7 to 0.
        if (field(w, 24, 24) && field(w, 19, 16) == 15 && field(w, 7, 0) == 0)
            hidden |= 1u << 23;
        if (!field(w, 24, 24) && !field(w, 21, 21))
            hidden |= 1u << 21;  // unindexed shows as post-indexed
        if (field(w, 24, 24) && field(w, 19, 16) == 15)
            hidden |= 1u << 21;
        return hidden;
    }
    if (cls == 7 && !field(w, 24, 24) && field(w, 11, 8) == 1) {
        if (!field(w, 4, 4))
            return field(w, 15, 15) ? 0x70000 : 0;  // monadic: no first source
        if (field(w, 15, 12) == 15)
            return 0x800E0;  // compares: no precision or rounding
        switch (field(w, 23, 20)) {
        case 0: return 0xF;                // FLT: no second source
        case 1: return 0x70000 | 0x80080;  // FIX: no first source, no precision
        // What remains under comparison here is the operation and the register in bits 15 to 12.
        default: return 0xF00FF | 0x80080;
        }
    }
    return 0;
}

// The operand of an immediate: bits 7 to 0 rotated right by twice bits 11 to 8, so 0x20F is 0xF
// rotated by 4, or 0xF0000000. No rotation is a case of its own, because v << 32 is undefined.
uint32_t rotated_immediate(uint32_t w)
{
    const uint32_t rot = 2 * field(w, 11, 8), v = field(w, 7, 0);
    return rot ? (v >> rot) | (v << (32 - rot)) : v;
}

TEST(Disassembler, ArmRoundTripThroughGnuAs)
{
    if (!have_tool("arm-none-eabi-as"))
        GTEST_SKIP() << "binutils-arm-none-eabi is not installed";
    // Targets of every branch lie inside 26 bits from here.
    const uint32_t address = 0x1FFFFF8;
    // The fixed seed produces the same words in every run, so a reported failure can be repeated.
    std::mt19937 rng(7700);
    std::vector<uint32_t> words;
    std::vector<std::string> texts, lines;
    for (int i = 0; words.size() < 3000; ++i) {
        const uint32_t w = static_cast<uint32_t>(rng());
        // At this address pc reads 0x2000000, so a branch reaches from 0 to 0x3FFFFFC. The cut to
        // 26 bits then loses nothing, and arm_for_gas can turn the target back into a
        // displacement.
        const std::string t = arm_text(w, address);
        const std::string g = arm_for_gas(w, address, t);
        if (g.empty())
            continue;
        // The three vectors run in parallel: entry i is a word, our text for it and the line given
        // to as. The refusal loop and the byte offsets below rely on that, so an entry has to be
        // added to or removed from all three together.
        words.push_back(w);
        texts.push_back(t);
        lines.push_back(g);
    }
    std::string err;
    std::vector<unsigned char> bytes = assemble(lines, false, &err);
    // as refuses some uses of r15 that the machine leaves unpredictable;
    // those lines go, any other refusal is a fault of ours. It reports in
    // passes, so this may take a few rounds.
    const size_t generated = words.size();
    for (int round = 0; bytes.empty() && round < 4; ++round) {
        std::vector<size_t> refused;
        std::string others;
        ASSERT_TRUE(refused_lines(err, texts, &refused, &others)) << others;
        // as may report one line more than once, and erasing an index twice would take out a
        // neighbour. The erasing then runs from the highest index down, so the indices still to
        // come keep pointing at their own entries.
        std::sort(refused.begin(), refused.end());
        refused.erase(std::unique(refused.begin(), refused.end()), refused.end());
        for (auto it = refused.rbegin(); it != refused.rend(); ++it) {
            words.erase(words.begin() + static_cast<long>(*it));
            texts.erase(texts.begin() + static_cast<long>(*it));
            lines.erase(lines.begin() + static_cast<long>(*it));
        }
        bytes = assemble(lines, false, &err);
    }
    // Keeps the refusals from hollowing out the test: of 3000 generated words more than 2700 must
    // still be there.
    EXPECT_GT(words.size(), generated * 9 / 10);
    // Four bytes for each word, or byte 4 * i would no longer belong to words[i].
    ASSERT_EQ(bytes.size(), words.size() * 4) << err;
    int bad = 0;
    for (size_t i = 0; i < words.size() && bad < 20; ++i) {
        // The bytes are little-endian. The top one is made unsigned before its shift, as a value
        // from 0x80 up moved by 24 does not fit an int.
        uint32_t w2 = bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 |
                      static_cast<uint32_t>(bytes[4 * i + 3]) << 24;
        const uint32_t w = words[i];
        // The line was assembled without its condition and came back as AL; setting the top four
        // bits makes it NV again.
        if (field(w, 31, 28) == 15)
            w2 |= 0xF0000000;
        const uint32_t hidden = arm_hidden_bits(w);
        bool same = ((w ^ w2) & ~hidden) == 0;
        // The encoding bits were excused, so the operand's value is compared in their place. MRS
        // has bit 25 among its hidden bits; there the bit does not mean an immediate, and the
        // comparison is left out.
        if (field(w, 27, 25) == 1 && !(hidden & (1u << 25)) && same)
            same = rotated_immediate(w) == rotated_immediate(w2);
        // The warning marks bits that the text does not show.
        auto plain = [](std::string t) { return t.substr(0, t.find(" ; (?)")); };
        const std::string t2 = arm_text(w2, address);
        if (!same || plain(t2) != plain(texts[i])) {
            ++bad;
            ADD_FAILURE() << std::hex << w << " \"" << texts[i] << "\" as \"" << lines[i] << "\" gives " << w2
                          << " \"" << t2 << "\"";
        }
    }
}

std::string thumb_for_gas(uint32_t w, uint32_t address, const std::string& text)
{
    if (text.find("Undefined") != std::string::npos || text.find("???") != std::string::npos ||
        text.find("{}") != std::string::npos)
        return "";
    const uint32_t op = field(w, 15, 11);
    const size_t blank = text.find(' ');
    std::string mn = text.substr(0, blank);
    std::string ops = text.substr(text.find_first_not_of(' ', blank));
    const size_t hexpos = ops.rfind("0x");
    // A lambda, so that the number is parsed only in the branches where the text has a target.
    // Many other texts hold no "0x", and substr would throw on them.
    auto target = [&]() { return static_cast<uint32_t>(std::stoul(ops.substr(hexpos), nullptr, 16)); };
    if (op == 26 || op == 27) {
        if (mn == "SWI")
            return text;
        if (field(w, 11, 8) == 14)
            return "";  // no condition AL in this form
        return mn + " .+(" + std::to_string(static_cast<int32_t>(target() - address)) + ")";
    }
    if (op == 28)
        return "B .+(" + std::to_string(static_cast<int32_t>(target() - address)) + ")";
    if (op == 9 || (op == 20 && mn == "ADR")) {
        // Here pc is the address plus 4, rounded down to a word. For 0x8002 that is 0x8004, so
        // "LDR r7,0x8008" becomes "LDR r7,[pc,#4]".
        const long off = static_cast<int32_t>(target() - ((address + 4) & ~3u));
        const std::string rd = ops.substr(0, ops.find(','));
        return mn == "ADR" ? "ADD " + rd + ",pc,#" + std::to_string(off)
                           : "LDR " + rd + ",[pc,#" + std::to_string(off) + "]";
    }
    // A shift by 0 of LSR or ASR means 32 to the machine.
    if (op == 1 || op == 2) {
        if (field(w, 10, 6) == 0)
            return "";
    }
    // The high-register forms with two low registers are not defined.
    if (op == 8 && field(w, 10, 10) && field(w, 9, 8) < 3 && !field(w, 7, 6))
        return "";
    return text;
}

TEST(Disassembler, ThumbRoundTripThroughGnuAs)
{
    if (!have_tool("arm-none-eabi-as"))
        GTEST_SKIP() << "binutils-arm-none-eabi is not installed";
    const uint32_t address = 0x100000;
    std::mt19937 rng(5400);
    std::vector<uint32_t> words;
    std::vector<std::string> texts, lines;
    while (words.size() < 2000) {
        const uint32_t w = static_cast<uint32_t>(rng()) & 0xFFFF;
        if (field(w, 15, 11) >= 30)
            continue;  // BL pairs are checked below
        const std::string t = thumb_text(w, 0, address);
        const std::string g = thumb_for_gas(w, address, t);
        if (g.empty())
            continue;
        words.push_back(w);
        texts.push_back(t);
        lines.push_back(g);
    }
    // BL pairs, one line each.
    std::vector<std::pair<uint32_t, uint32_t>> bl;
    for (int i = 0; i < 200; ++i) {
        const uint32_t hi = 0xF000 | (static_cast<uint32_t>(rng()) & 0x7FF);
        const uint32_t lo = 0xF800 | (static_cast<uint32_t>(rng()) & 0x7FF);
        bl.emplace_back(hi, lo);
    }
    // The BL lines go after all the single halfwords. The first words.size() * 2 bytes then index
    // plainly by word, and the pairs start right behind them.
    std::vector<std::string> all = lines;
    std::vector<std::string> bl_texts;
    for (auto [hi, lo] : bl) {
        int size = 0;
        const std::string t = thumb_text(hi, lo, address, &size);
        EXPECT_EQ(size, 4);
        bl_texts.push_back(t);
        const uint32_t target = static_cast<uint32_t>(std::stoul(t.substr(t.rfind("0x")), nullptr, 16));
        all.push_back("BL .+(" + std::to_string(static_cast<int32_t>(target - address)) + ")");
    }
    std::string err;
    const std::vector<unsigned char> bytes = assemble(all, true, &err);
    ASSERT_EQ(bytes.size(), words.size() * 2 + bl.size() * 4) << err;
    int bad = 0;
    for (size_t i = 0; i < words.size() && bad < 20; ++i) {
        const uint32_t w2 = bytes[2 * i] | bytes[2 * i + 1] << 8;
        const std::string t2 = thumb_text(w2, 0, address);
        // as may choose another encoding for the same text, so a changed halfword passes as long
        // as it reads back alike; a fault needs both to differ.
        if (w2 != words[i] && t2 != texts[i]) {
            ++bad;
            ADD_FAILURE() << std::hex << words[i] << " \"" << texts[i] << "\" gives " << w2 << " \"" << t2
                          << "\"";
        }
    }
    const size_t base = words.size() * 2;
    for (size_t i = 0; i < bl.size(); ++i) {
        const size_t p = base + 4 * i;
        // A displacement has a single split into prefix and suffix, so the pairs must return bit
        // for bit, without the allowance for an equal text made above.
        EXPECT_EQ(static_cast<uint32_t>(bytes[p] | bytes[p + 1] << 8), bl[i].first) << bl_texts[i];
        EXPECT_EQ(static_cast<uint32_t>(bytes[p + 2] | bytes[p + 3] << 8), bl[i].second) << bl_texts[i];
    }
}

// objdump's mnemonic of each word, field by field against ours: the
// operation, the condition and the registers named.
std::vector<std::string> objdump_lines(const std::vector<uint32_t>& words, bool thumb)
{
    const std::string dir = tmpdir();
    const std::string bin = dir + "/od.bin", out = dir + "/od.txt";
    {
        std::ofstream f(bin, std::ios::binary);
        // Writes each word low byte first, 2 bytes for Thumb and 4 for ARM, the order objdump
        // reads by default for this target.
        for (uint32_t w : words) {
            const int n = thumb ? 2 : 4;
            for (int b = 0; b < n; ++b)
                f.put(static_cast<char>(w >> (8 * b)));
        }
    }
    const std::string cmd = "arm-none-eabi-objdump -D -b binary -marm " +
                            std::string(thumb ? "-M force-thumb " : "") + bin + " > " + out;
    if (system(cmd.c_str()) != 0)
        return {};
    std::vector<std::string> result;
    std::istringstream in(slurp(out));
    std::string line;
    while (std::getline(in, line)) {
        // "   4:\te1a01000 \tmov\tr1, r0"
        const size_t colon = line.find(":\t");
        // Keeps the lines with nothing but blanks and hexadecimal digits before the colon, such as
        // "   4:", and drops the headings.
        if (colon == std::string::npos || line.find_first_not_of(" 0123456789abcdef") != colon)
            continue;
        // The search starts behind the colon and its tab, so it finds the tab after the raw word;
        // what follows is like "mov\tr1, r0". A line without that tab still adds an empty string,
        // which keeps the results in step with the words.
        const size_t tab = line.find('\t', colon + 2);
        result.push_back(tab == std::string::npos ? "" : line.substr(tab + 1));
    }
    return result;
}

// The register operands of a line, in order: "r<n>", and sp, lr, pc
// folded to r13, r14, r15.
std::vector<int> registers_of(const std::string& ops)
{
    std::vector<int> regs;
    for (size_t i = 0; i < ops.size(); ++i) {
        // A name counts only where a word begins, so the r that ends "lsr" or "lr" is not taken
        // for the start of a register. This also passes over the digits of a register already
        // read.
        if (i > 0 && (isalnum(static_cast<unsigned char>(ops[i - 1])) || ops[i - 1] == '_'))
            continue;
        // Tries one alias at position i and records its number when it is a whole word. ip, fp and
        // sl are folded too, to 12, 11 and 10, as objdump may use those names where our text has
        // r12, r11 and r10.
        auto named = [&](const char* n, int r) {
            const size_t len = strlen(n);
            if (ops.compare(i, len, n) == 0 &&
                (i + len == ops.size() || !isalnum(static_cast<unsigned char>(ops[i + len])))) {
                regs.push_back(r);
                return true;
            }
            return false;
        };
        if (ops[i] == 'r' && i + 1 < ops.size() && isdigit(static_cast<unsigned char>(ops[i + 1]))) {
            size_t j = i + 1;
            int n = 0;
            while (j < ops.size() && isdigit(static_cast<unsigned char>(ops[j])))
                n = n * 10 + (ops[j++] - '0');
            if (j == ops.size() || !isalnum(static_cast<unsigned char>(ops[j])))
                regs.push_back(n);
        } else if (!named("sp", 13) && !named("lr", 14) && !named("pc", 15) && !named("ip", 12) &&
                   !named("fp", 11) && !named("sl", 10)) {
        }
    }
    return regs;
}

// Data-processing words, the class where both sides agree on syntax
// apart from case and blanks: same operation, condition, S flag, and the
// same registers in the same order.
TEST(Disassembler, DataProcessingAgreesWithObjdump)
{
    if (!have_tool("arm-none-eabi-objdump"))
        GTEST_SKIP() << "binutils-arm-none-eabi is not installed";
    std::mt19937 rng(31);
    std::vector<uint32_t> words;
    while (words.size() < 1500) {
        uint32_t w = static_cast<uint32_t>(rng());
        // Clearing bit 4 also keeps out multiplies, swaps and halfword transfers, which share
        // class 000 but have bits 7 and 4 set.
        w = (w & 0xE3FFFFFF) & ~0x10u;  // class 000/001, shift by an amount
        if (field(w, 31, 28) == 15)
            continue;
        const uint32_t op = field(w, 24, 21);
        if (op >= 8 && op <= 11 && !field(w, 20, 20))
            continue;  // PSR transfers are in the round trip
        // Our text for this word is "NOP", which has neither the mnemonic nor the registers the
        // comparison expects.
        if (w == 0xE1A00000)
            continue;
        // Only the canonical forms: test operations with Rd 0, moves with Rn 0.
        if (op >= 8 && op <= 11)
            w &= ~0xF000u;
        if (op == 13 || op == 15)
            w &= ~0xF0000u;
        words.push_back(w);
    }
    const std::vector<std::string> theirs = objdump_lines(words, false);
    ASSERT_EQ(theirs.size(), words.size());
    static const char* const names[16] = {"and", "eor", "sub", "rsb", "add", "adc", "sbc", "rsc",
                                          "tst", "teq", "cmp", "cmn", "orr", "mov", "bic", "mvn"};
    // Indexed by bits 31 to 28, with AL, 14, as the empty string. There is no entry 15, so NV
    // words must not get this far.
    static const char* const conds[15] = {"eq", "ne", "cs", "cc", "mi", "pl", "vs", "vc",
                                          "hi", "ls", "ge", "lt", "gt", "le", ""};
    int bad = 0;
    for (size_t i = 0; i < words.size() && bad < 20; ++i) {
        const uint32_t w = words[i];
        std::string ours = arm_text(w);
        for (char& c : ours)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        const std::string& t = theirs[i];
        const std::string their_mn = t.substr(0, t.find('\t'));
        const std::string their_ops = t.find('\t') == std::string::npos ? "" : t.substr(t.find('\t') + 1);
        const std::string our_mn = ours.substr(0, ours.find(' '));
        const std::string our_ops = ours.substr(ours.find_first_not_of(' ', our_mn.size()));
        // objdump writes the unified form: operation, S, condition.
        const uint32_t op = field(w, 24, 21);
        const bool test = op >= 8 && op <= 11;
        // Test operations set the flags by nature, and neither side writes an S for them.
        const bool s = field(w, 20, 20) && !test;
        // The two orders differ when S and a condition meet: an ADD with both is "addseq" to
        // objdump and "addeqs" to us.
        const std::string expect_theirs = std::string(names[op]) + (s ? "s" : "") + conds[field(w, 31, 28)];
        const std::string expect_ours = std::string(names[op]) + conds[field(w, 31, 28)] + (s ? "s" : "") +
                                        (test && field(w, 15, 12) == 15 ? "p" : "");
        // objdump writes a move by a shift as the shift itself.
        const bool shift_alias = (op == 13) && !field(w, 25, 25) && field(w, 11, 5) != 0;
        bool ok = our_mn == expect_ours;
        if (!shift_alias)
            ok = ok && their_mn == expect_theirs;
        // objdump puts remarks behind an "@". They are cut off so that nothing in them can be read
        // as an operand.
        const std::string their_ops_clean = their_ops.substr(0, their_ops.find('@'));
        ok = ok && registers_of(our_ops) == registers_of(their_ops_clean);
        if (!ok) {
            ++bad;
            ADD_FAILURE() << std::hex << w << " ours \"" << ours << "\" objdump \"" << t << "\"";
        }
    }
}

}  // namespace
