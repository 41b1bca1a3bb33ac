// The monitor's dumps from small fixtures.
#include "core/monitor/dumps.h"

#include <sys/stat.h>

#include "core/monitor/traces.h"

#include "monitor_fixture.h"
#include "tests/full_disk.h"

namespace {

using Dumps = MonitorTest;

// Cuts the line out of a dump from the first place `start` occurs, which need not be at a line's
// beginning, up to but not including the newline. On a last line without a newline the count is
// huge and substr clamps it to the end. No match gives an empty string, so a comparison with the
// expected row fails and prints both.
std::string line_with(const std::string& text, const std::string& start)
{
    size_t p = text.find(start);
    if (p == std::string::npos)
        return "";
    return text.substr(p, text.find('\n', p) - p);
}

TEST_F(Dumps, RegistersOfTheCurrentModeIn26BitMode)
{
    // Each register slot holds 0x100 plus its own index, so the printed value shows which slot was
    // read: sp=00000118 means slot 0x18, the supervisor's banked r13, and not slot 13.
    Core_signals& c = core->c;
    for (uint32_t k = 0; k < 30; ++k)
        c.r[k] = 0x100 + k;
    c.i_pc_plus4 = 0x8008;
    c.e_cpsr_mode = 0x83;  // 26-bit supervisor, I set
    c.e_cc_n = 1;
    c.e_cc_c = 1;
    EXPECT_EQ(run("e"), "\nCurrent Regs\n"
                        " r0=00000100  r1=00000101  r2=00000102  r3=00000103\n"
                        " r4=00000104  r5=00000105  r6=00000106  r7=00000107\n"
                        " r8=00000108  r9=00000109 r10=0000010a r11=0000010b\n"
                        "r12=0000010c  sp=00000118  rl=00000119\n"
                        " pc=a800800b psr= NzCvIf_Super26 cpsr=a0000083\n");
}

TEST_F(Dumps, AllBanks)
{
    Core_signals& c = core->c;
    // The value is the slot's index, so the checks below pin the bank layout: FIQ r8 to r14 in
    // slots 15 to 21, supervisor sp and rl in 24 and 25, undefined in 28 and 29.
    for (uint32_t k = 0; k < 30; ++k)
        c.r[k] = k;
    c.e_cpsr_mode = 0x10;  // 32-bit user: no "26"
    c.e_spsr_mode_fiq = 0xD1;
    // The condition codes are kept apart from the mode byte and joined for printing: 0x9 << 28
    // with 0xD1 gives 900000d1.
    c.e_spsr_cc_fiq = 0x9;
    const std::string out = run("r all");
    EXPECT_NE(out.find("psr= nzcvif_User cpsr=10\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nFIQ   Regs \n r8=0000000f  r9=00000010 r10=00000011 r11=00000012\n"
                       "r12=00000013  sp=00000014  rl=00000015\nspsr_FIQ=900000d1\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\nSuper Regs \nsp=00000018  rl=00000019\nspsr_SVC=0\n"), std::string::npos);
    EXPECT_NE(out.find("\nUndef Regs \nsp=0000001c  rl=0000001d\nspsr_UND=0\n"), std::string::npos);
}

TEST_F(Dumps, Coprocessor15)
{
    Core_signals& c = core->c;
    // Bits 0, 2 to 6 and 12 are set. The letters run from bit 12 down to bit 0, a capital for a
    // set bit, hence IzfrsbLDPWCaM.
    c.con_reg[1].q = 0x107D;
    // The table base keeps bits 31 to 14 only, so 0x12345678 is shown as 0x12344000.
    c.con_reg[2].q = 0x12345678;
    c.dom_reg[0] = 1;
    // Each domain takes two bits of c3, domain 0 lowest: 3 << 30 with 1 gives 0xC0000001.
    c.dom_reg[15] = 3;
    c.con_reg[5].q = 0x2F;
    c.e_spsr_mode_irq = 0x12;
    c.e_spsr_cc_irq = 0x4;
    // 0x14 is no processor mode, so the dump must say so instead of printing a mode name.
    c.e_spsr_mode_und = 0x14;
    const std::string out = run("ec");
    EXPECT_NE(out.find("c0 = 0x00017700\n"), std::string::npos);
    EXPECT_NE(out.find("c1 = 0x0000107D  (IzfrsbLDPWCaM)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("c2 = 0x12345678  (Base=0x12344000)\n"), std::string::npos);
    EXPECT_NE(out.find("c3 = 0xC0000001\n"), std::string::npos);
    EXPECT_NE(out.find("c5 = 0x0000002F  (Domain=2, Status=15)\n"), std::string::npos);
    EXPECT_NE(out.find("SPSR_irq   = nZcvif_IRQ\n"), std::string::npos) << out;
    EXPECT_NE(out.find("SPSR_undef = nzcvif -- Invalid mode\n"), std::string::npos) << out;
}

TEST_F(Dumps, DataCacheAddressFromStrips)
{
    // The physical address is rebuilt from eight strips of three bits. All ones fill bits 31 to 8,
    // and bank 3 supplies 3 << 5 = 0x60, which gives 0xFFFFFF60.
    for (int s = 0; s < 8; ++s)
        boxes->dcache_pa_strips[3][5][s] = 7;
    boxes->dcache_tags[3][5] = 0x12345687;  // valid, both halves dirty
    boxes->dcache_fill_ptr[3] = 5;
    boxes->dcache_data[3][5][7] = 0xCAFE;
    const std::string file = dir + "/dc.txt";
    run(("dump_dc " + file).c_str());
    const std::string text = slurp(file);
    // rfind with position 0 can match only at the very start, so this checks how the text begins.
    EXPECT_EQ(text.rfind("DCACHE dump at cycle 0\n", 0), 0u);
    size_t banks = 0;
    for (size_t p = 0; (p = text.find("\nBANK ", p)) != std::string::npos; ++p)
        ++banks;
    EXPECT_EQ(banks, 8u);
    EXPECT_EQ(line_with(text, ">  5"),
              ">  5  0x12345680 0xFFFFFF60 111 | 0x00000000 0x00000000 0x00000000 0x00000000 "
              "0x00000000 0x00000000 0x00000000 0x0000CAFE ");
    // Entry 33 is not the one the fill pointer names, so a blank stands where entry 5 has its ">".
    EXPECT_NE(text.find("  33  0x00000000"), std::string::npos);
}

TEST_F(Dumps, CacheToTheTerminalAsksForOneBank)
{
    capture_terminal();
    // The answer wraps around the eight banks: 9 selects bank 1. The prompt goes through the
    // message callback, which run() returns, while the dump itself goes to the captured terminal.
    feed("9\n");
    boxes->dcache_tags[1][0] = 0x41;
    EXPECT_EQ(run("dump_dc"), "Which bank? ");
    const std::string text = terminal_text();
    EXPECT_NE(text.find("\nBANK 1\n"), std::string::npos);
    EXPECT_EQ(text.find("\nBANK 0\n"), std::string::npos);
    EXPECT_NE(text.find("  0  0x00000040 0x00000020 100 | "), std::string::npos) << text;
    // The instruction cache has 16 banks.
    feed("17\n");
    // The answer 17 wraps to bank 1 of 16. The terminal file still holds the data cache dump, but
    // this row has a single flag digit where a data cache row has three, so it cannot be mistaken
    // for one.
    boxes->icache_tag[1][2] = 0x81;
    boxes->icache_fill_ptr[1] = 2;
    run("dump_ic");
    EXPECT_NE(terminal_text().find(">  2  0x00000080 1 | "), std::string::npos);
}

TEST_F(Dumps, WriteBufferMarkers)
{
    Core_signals& c = core->c;
    c.wb_ptr_in = 2;
    c.wb_tag_ptr_out = 2;
    boxes->wb[2].flags = 5;
    boxes->wb[2].address = 0x1000;
    boxes->wb[2].data[0] = 0xAA;
    boxes->wb[2].code[0] = 0xF;
    c.mc_valid[2] = 1;
    // The merge tag is a pair, flags first and address second. Flag value 2 sets just the middle
    // letter, as 5 sets the outer two in entry 2.
    c.wb_merge_tag[0] = 2;
    c.wb_merge_tag[1] = 0xabc0;
    const std::string file = dir + "/wb.txt";
    run(("dump_wb " + file).c_str());
    const std::string text = slurp(file);
    EXPECT_EQ(line_with(text, "B 2"),
              "B 2  0x00001000 |U.V| 0x000000AA(F) 0x00000000(0) 0x00000000(0) 0x00000000(0) 1 0");
    c.wb_tag_ptr_out = 3;
    run(("dump_wb " + file).c_str());
    const std::string text2 = slurp(file);
    EXPECT_NE(text2.find("\nI 2  "), std::string::npos);
    EXPECT_NE(text2.find("\nO 3  "), std::string::npos);
    EXPECT_NE(text2.find("\n ML  0x0000abc0 |.S.|"), std::string::npos);
}

TEST_F(Dumps, ReadBufferWordValidColumn)
{
    Core_signals& c = core->c;
    c.sb_done0 = 1;
    // The size code sits from bit 2 up, and the valid column has word 0 as its leftmost bit. Code
    // 0 gives FF, code 4 with address bit 4 set gives words 4 to 7 or 0F, and code 7 at word 3
    // gives 0x80 >> 3 = 10.
    c.sb_cmp_msk0 = 0;  // eight words
    c.sb_done1 = 1;
    c.sb_cmp_msk1 = 4 << 2;
    c.sb_pa1 = 0x10;  // upper four
    c.sb_done2 = 1;
    c.sb_cmp_msk2 = 7 << 2;
    c.sb_pa2 = 3 << 2;  // word 3
    c.sb_done3 = 1;
    // An unknown code is reported ahead of the dump's heading with its unshifted field, 2 << 2 =
    // 8, and its row shows no valid words.
    c.sb_cmp_msk3 = 2 << 2;  // no such code
    c.sb_req3 = 1;
    boxes->sb_data[2][7] = 0x77;
    capture_terminal();
    run("dump_sb");
    const std::string text = terminal_text();
    EXPECT_EQ(text.rfind("Possible invalid sb_cmp_msk3 = 0x00000008, cycle 0 \nSB dump at cycle 0\n", 0), 0u)
        << text;
    EXPECT_NE(text.find("\n 0  0x00000000 0x00000000 |D..|FF| "), std::string::npos);
    EXPECT_NE(text.find("\n 1  0x00000000 0x00000010 |D..|0F| "), std::string::npos);
    EXPECT_NE(text.find("\n 2  0x00000000 0x0000000C |D..|10| 0x00000000 0x00000000 0x00000000 "
                        "0x00000000 0x00000000 0x00000000 0x00000000 0x00000077\n"),
              std::string::npos);
    EXPECT_NE(text.find("\n 3  0x00000000 0x00000000 |DR.|00| "), std::string::npos);
}

TEST_F(Dumps, TranslationBufferAndCounters)
{
    boxes->dtb_entries[4][0] = 0x12345FFF;
    boxes->dtb_entries[4][1] = 0x00100000;
    // Bits 0 and 3 show as V and C; the fields at bits 13, 10 and 4 show as 0x5, 0x2 and 0x3. The
    // low 12 bits of the first word are dropped from its column.
    boxes->dtb_entries[4][2] = 1 | 8 | (3 << 4) | (2 << 10) | (5 << 13);
    core->c.dtlb_fill_entry = 4;
    core->c.wb_mon_merge = 12;
    // The index is one less than the number of dirty words in the label, so [3] is printed as
    // "push 4 dirty".
    core->c.wb_mon_push_dirty[3] = 2;
    capture_terminal();
    run("dump_dtb");
    run("dump_mon");
    const std::string text = terminal_text();
    EXPECT_NE(text.find(">  4  0x12345000  0x00100000  SEC  0x5  0x2  0x0  0x0  0x3  |VC.|\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("    merges:            12\n"), std::string::npos);
    EXPECT_NE(text.find("    push 4 dirty:      2\n"), std::string::npos);
}

TEST_F(Dumps, UnopenableFileIsReportedAndNothingWritten)
{
    capture_terminal();
    const std::string bad = dir + "/no/such/folder/dump.txt";
    EXPECT_EQ(run(("dump_wb " + bad).c_str()), "Dump file ->" + bad + "<- can not be opened.\n");
    EXPECT_EQ(run(("dump_dc " + bad).c_str()), "Dump file ->" + bad + "<- can not be opened.\n");
    // A dump whose file fails to open must not fall back to the terminal.
    EXPECT_EQ(terminal_text(), "");
}

// A dump, pin log or VCD trace that cannot be written whole (a disk that
// fills: the file size limit stands in for it) is reported and leaves the
// file that was there.
TEST_F(Dumps, OutputThatCannotBeWrittenIsReportedAndKeepsTheOldFile)
{
    struct Case {
        const char* what;
        std::vector<std::string> commands;  // a "%" is the file's name
        const char* message;
    } cases[] = {
        {"dump", {"dump_wb %"}, "Dump file ->%<- can not be written.\n"},
        {"pin log", {"tick_pins %", "tick_pins off"}, "File ->%<- can not be written.\n"},
        {"vcd trace", {"tr/bin % -i %.list", "tr/close"}, "Could not write trace file, \"%\""},
    };
    const std::string file = dir + "/out.txt";
    // Puts the file's path in place of each "%", in commands and expected messages alike. The
    // search restarts at the front after each replacement, so the path itself must not contain a
    // "%".
    auto named = [&](std::string text) {
        for (size_t at; (at = text.find('%')) != std::string::npos;)
            text.replace(at, 1, file);
        return text;
    };
    write_file(file + ".list", "cycle\nphiA\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(file, "the old file");
        // The old file's 12 bytes and the signal list are written before the 16-byte limit is set,
        // so only the monitor's own output runs into it.
        auto limit = std::make_unique<full_disk::File_size_limit>(16);
        ASSERT_TRUE(limit->set());
        std::string out;
        for (const std::string& command : c.commands) {
            // A cycle is recorded just before closing, so that the trace has data to write.
            if (command == "tr/close")
                bin_trace_record_cycle(1);
            // The text of all commands is gathered, since run() returns one command's output at a
            // time and the failure may be reported by either.
            out += run(named(command).c_str());
        }
        // Lifted before the checks, so that later writes, including a failure report, are not cut
        // short.
        limit.reset();
        EXPECT_NE(out.find(named(c.message)), std::string::npos) << out;
        EXPECT_EQ(slurp(file), "the old file");
    }
}

TEST_F(Dumps, StateMachinesBySelector)
{
    core->c.didle_state = 1;
    core->c.b_w_wbsm_seq.q = 1;
    const std::string m = run("d M");
    EXPECT_EQ(m.rfind("didle_state        = 1\ndmiss_state        = 0\n", 0), 0u);
    EXPECT_NE(m.find("castout_hit_bubble = 0\n"), std::string::npos);
    // An unknown selector prints nothing.
    EXPECT_EQ(run("d q"), "");
    EXPECT_NE(run("d b").find("wbsm Idle=0 Nseq=0,Seq=1\n"), std::string::npos);
    // An empty word 2 keeps the last selector.
    EXPECT_NE(run("d").find("wbsm Idle=0"), std::string::npos);
}

}  // namespace
