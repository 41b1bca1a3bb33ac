/*
 * Prints the state of the attached core as fixed-layout text, either to the terminal or to a named
 * file. Live signals are read straight from the core, while the arrays of the caches, buffers and
 * translation tables are first copied into one record that is refreshed only after the core has
 * moved on. Each file dump writes through an output object whose destructor completes the file, so
 * a dump is finished only when its function returns. The two cache dumps share one bank loop and
 * the two translation buffers share one table printer. A core must be attached before any dump is
 * called, because the signals are reached through the monitor's core pointer without a check.
 */
#include "core/monitor/dumps.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/core_boxes.h"
#include "core/core_model.h"
#include "core/monitor/monitor.h"
#include "kernel/messages.h"

namespace {

Core_signals& sig()
{
    return monitor().core->c;
}

// Storage of the memory boxes: taken from the core once it has run since
// the last dump (so storage set by hand stays until the core steps).
const Monitor_box_storage& boxes()
{
    // Stands in when the monitor has no record of its own. It is static, so the reference handed
    // out stays valid after the return.
    static Monitor_box_storage own;
    Monitor& m = monitor();
    Monitor_box_storage& b = m.boxes ? *m.boxes : own;
    // Equal counts mean the core has not moved since the last copy, so several dumps in a row
    // share one copy. Without this test, values placed in the record by hand would be overwritten
    // by the next dump.
    if (m.core && m.boxes_filled_at != m.half_periods) {
        monitor_fill_box_storage(*m.core, b);
        m.boxes_filled_at = m.half_periods;
    }
    return b;
}

}  // namespace

// Everything is copied by value, so b stays a snapshot while the core runs on. The array bounds
// here must match those of Monitor_box_storage and of the core's arrays; a change to one needs a
// change to the others.
void monitor_fill_box_storage(const Core_model& core, Monitor_box_storage& b)
{
    const Core_dside& d = core.dside;
    const Core_signals& c = core.c;
    for (int bank = 0; bank < 8; ++bank) {
        b.dcache_fill_ptr[bank] = c.dcache_fill_ptr[bank];
        for (int line = 0; line < 34; ++line) {
            b.dcache_tags[bank][line] = d.dcache_tags[bank][line];
            const uint32_t pa = d.dcache_pa[bank][line];  // bits 31:8
            for (int w = 0; w < 8; ++w) {
                b.dcache_data[bank][line][w] = d.dcache_data[bank][line][w];
                // Cuts the 24 address bits into eight groups of three, the top group first. For
                // example pa 0x123456 gives 0, 4, 4, 3, 2, 1, 2, 6. monitor_dump_dcache joins them
                // again in the same order, so both loops must change together.
                b.dcache_pa_strips[bank][line][w] = (pa >> (21 - 3 * w)) & 7;
            }
        }
    }
    const Core_icache& ic = core.icache;
    for (int bank = 0; bank < 16; ++bank) {
        b.icache_fill_ptr[bank] = c.icache_fill_ptr[bank];
        for (int line = 0; line < 32; ++line) {
            b.icache_tag[bank][line] = ic.tag[bank * 32 + line];
            for (int w = 0; w < 8; ++w)
                b.icache_data[bank][line][w] = ic.data[bank * 256 + line * 8 + w];
        }
    }
    for (int k = 0; k < 8; ++k) {
        b.wb[k].flags = d.wb[k].flags;
        b.wb[k].address = d.wb[k].address;
        for (int w = 0; w < 4; ++w) {
            b.wb[k].data[w] = d.wb[k].data[w];
            b.wb[k].code[w] = d.wb[k].code[w];
        }
    }
    for (int w = 0; w < 4; ++w) {
        b.wb_merge_data[w] = d.merge_data[w];
        b.wb_merge_code[w] = d.merge_code[w];
    }
    for (int k = 0; k < 4; ++k)
        for (int w = 0; w < 8; ++w)
            b.sb_data[k][w] = d.sb_data[k][w];
    for (int e = 0; e < 32; ++e)
        for (int i = 0; i < 3; ++i) {
            // Both translation buffers end up as 32 rows of three words, which is what lets
            // tlb_dump print either one. The instruction side is flat in the core, so row 4 starts
            // at index 12.
            b.dtb_entries[e][i] = d.dtb[e][i];
            b.itb_entries[e][i] = ic.itb[3 * e + i];
        }
}

namespace {

// Only the low four bits count, so a 26-bit mode and its 32-bit counterpart, such as 0x03 and
// 0x13, get the same name. The result is null for a number that is no mode, and callers must test
// for that before printing it.
const char* mode_name(uint32_t mode)
{
    switch (mode & 15) {
    case 0: return "_User";
    case 1: return "_FIQ";
    case 2: return "_IRQ";
    case 3: return "_Super";
    case 7: return "_Abort";
    case 11: return "_Und";
    case 15: return "_System";
    default: return nullptr;
    }
}

// "nzcvif", upper case where set.
std::string status_letters(uint32_t cc, uint32_t mode)
{
    std::string s = "nzcvif";
    // The condition bits come as a four-bit number with N on top, while the interrupt masks are
    // bits 7 and 6 of the mode word. For example cc 6 with mode 0xD3 gives "nZCvIF".
    const bool set[6] = {(cc >> 3 & 1) != 0, (cc >> 2 & 1) != 0,   (cc >> 1 & 1) != 0,
                         (cc & 1) != 0,      (mode >> 7 & 1) != 0, (mode >> 6 & 1) != 0};
    for (int i = 0; i < 6; ++i)
        if (set[i])
            s[static_cast<size_t>(i)] = static_cast<char>(s[static_cast<size_t>(i)] - 'a' + 'A');
    return s;
}

// The output of a file dump: the named file, or the monitor's output.
class Dump_out {
public:
    // A null or empty name selects the monitor's output, which is borrowed and never closed here.
    // When a named file cannot be opened, f_ stays null and the object tests false, so a dump must
    // check it before writing.
    explicit Dump_out(const char* file)
    {
        if (!file || !*file) {
            f_ = monitor().output;
            return;
        }
        // Written aside and put in place whole.
        owned_ = out_.open(file);
        f_ = out_.file();
        if (!f_)
            sim_print_ok("Dump file ->%s<- can not be opened.\n", file);
    }
    // A named file takes its place only here, at the end of the dump's scope. A failed commit is
    // reported and counted in output_errors, since the dump functions return nothing that could
    // carry the failure. The monitor's own output is just flushed, so that the text appears before
    // the next prompt.
    ~Dump_out()
    {
        if (owned_ && !out_.commit()) {
            sim_print_ok("Dump file ->%s<- can not be written.\n", out_.path().c_str());
            ++monitor().output_errors;
        } else if (f_ && !owned_) {
            fflush(f_);
        }
    }
    explicit operator bool() const { return f_ != nullptr; }
    FILE* f() const { return f_; }

private:
    platform::Output_file out_;
    FILE* f_ = nullptr;
    bool owned_ = false;
};

// "Which bank? " and the answer, for a dump to the terminal.
unsigned ask_bank()
{
    sim_print_ok("Which bank? ");
    char line[8] = {};
    // At most five characters are read. End of input selects bank 0, and so does an answer that
    // does not start with a number, because strtoul then returns 0.
    if (!fgets(line, 6, monitor().input))
        return 0;
    return static_cast<unsigned>(strtoul(line, nullptr, 10));
}

void print_two_banked(uint32_t r8, uint32_t r9, uint32_t r10, uint32_t r11, uint32_t r12, uint32_t r13,
                      uint32_t r14)
{
    sim_print_ok(" r8=%08x  r9=%08x r10=%08x r11=%08x\n", r8, r9, r10, r11);
    sim_print_ok("r12=%08x  sp=%08x  rl=%08x\n", r12, r13, r14);
}

// Joins the separately kept halves of a saved status register: the condition bits go to bits 31:28
// above the mode word. Mode 0x13 with cc 6 gives 0x60000013.
uint32_t saved_status(uint32_t mode, uint32_t cc)
{
    return mode | cc << 28;
}

// Prints all 32 entries, valid or not, so that stale contents can be seen too. Word 0 holds the
// virtual page in bits 31:12 and the valid bit in bit 0, word 1 the physical address, and word 2
// the attributes. The argument fill is the entry to be marked as the fill position.
void tlb_dump(const char* file, const char* title, const uint32_t (*e)[3], uint32_t fill)
{
    Dump_out out(file);
    if (!out)
        return;
    FILE* f = out.f();
    fprintf(f, "%s dump at cycle %d\n\n", title, static_cast<int>(sig().cycle));
    fprintf(f, "line  VirtAddr    PhysAddr    Type Dom  AP3  AP2  AP1  AP0  |VCB|\n");
    static const char* const types[4] = {"  INV", "  SEC", "  LP ", "  SP "};
    for (uint32_t i = 0; i < 32; ++i) {
        const uint32_t w0 = e[i][0], w1 = e[i][1], w2 = e[i][2];
        fprintf(f, "%c", i == fill ? '>' : ' ');
        fprintf(f, " %2d", static_cast<int>(i));
        fprintf(f, "  0x%08X", w0 & 0xFFFFF000);
        fprintf(f, "  0x%08X", w1);
        // Word 2 holds the type in bits 1:0, B in bit 2, C in bit 3, AP0 to AP3 in pairs from bit
        // 4 up and the domain in bits 16:13. For example 0x2FFE is a large page, cacheable and
        // bufferable, with every AP field 3 and domain 1.
        fprintf(f, "%s", types[w2 & 3]);
        fprintf(f, "  0x%01x", (w2 >> 13) & 15);
        fprintf(f, "  0x%01x", (w2 >> 10) & 3);
        fprintf(f, "  0x%01x", (w2 >> 8) & 3);
        fprintf(f, "  0x%01x", (w2 >> 6) & 3);
        fprintf(f, "  0x%01x", (w2 >> 4) & 3);
        fprintf(f, "  |%c", (w0 & 1) ? 'V' : '.');
        fprintf(f, "%c", (w2 & 8) ? 'C' : '.');
        fprintf(f, "%c|", (w2 & 4) ? 'B' : '.');
        fprintf(f, "\n");
    }
}

// A cache dump: the one bank asked for at the terminal, every bank to a file.
template <class Dump_bank>
void dump_banks(const char* file, const char* cache, unsigned banks, const char* columns,
                Dump_bank&& dump_bank)
{
    // The name is tested in the same way as in Dump_out, so the question is asked exactly when the
    // output goes to the terminal. The mask keeps the answer in range and needs banks to be a
    // power of two: with 8 banks an answer of 9 shows bank 1.
    unsigned first = 0, last = banks - 1;
    if (!file || !*file)
        first = last = ask_bank() & (banks - 1);
    Dump_out out(file);
    if (!out)
        return;
    FILE* f = out.f();
    fprintf(f, "%s dump at cycle %d\n", cache, static_cast<int>(sig().cycle));
    for (unsigned bank = first; bank <= last; ++bank) {
        fprintf(f, "\nBANK %d\n", bank);
        fputs(columns, f);
        dump_bank(f, bank);
    }
}

// The eight words of a cache line, then the end of its row.
void print_line_words(FILE* f, const uint32_t (&words)[8])
{
    for (int w = 0; w < 8; ++w)
        fprintf(f, "0x%08X ", words[w]);
    fprintf(f, "\n");
}

}  // namespace

// The current registers are read with the live mode and form. With all set, the banked registers
// of the other modes follow, whatever mode the core is in.
void monitor_dump_registers(bool all)
{
    const Core_signals& c = sig();
    const unsigned m = c.e_cpsr_mode & 15;
    // Bit 4 of the mode is clear in the 26-bit modes. The flag is passed on to the register read
    // and also adds "26" to the printed mode name.
    const bool psr_form = !(c.e_cpsr_mode & 0x10);
    uint32_t r[16];
    for (unsigned n = 0; n < 16; ++n)
        r[n] = ibox_rf_read(*monitor().core, n, m, psr_form);
    sim_print_ok("\nCurrent Regs\n");
    sim_print_ok(" r0=%08x  r1=%08x  r2=%08x  r3=%08x\n", r[0], r[1], r[2], r[3]);
    sim_print_ok(" r4=%08x  r5=%08x  r6=%08x  r7=%08x\n", r[4], r[5], r[6], r[7]);
    sim_print_ok(" r8=%08x  r9=%08x r10=%08x r11=%08x\n", r[8], r[9], r[10], r[11]);
    sim_print_ok("r12=%08x  sp=%08x  rl=%08x\n pc=%08x ", r[12], r[13], r[14], r[15]);
    // The four condition flags are separate signals, and they are packed here in the order that
    // status_letters expects.
    const uint32_t cc = c.e_cc_n << 3 | c.e_cc_z << 2 | c.e_cc_c << 1 | c.e_cc_v;
    const std::string st = status_letters(cc, c.e_cpsr_mode);
    sim_print_ok("psr= %c%c%c%c%c%c", st[0], st[1], st[2], st[3], st[4], st[5]);
    if (const char* name = mode_name(c.e_cpsr_mode))
        sim_print_ok("%s", name);
    if (psr_form)
        sim_print_ok("26");
    // Rebuilds the whole status word from the mode and the single flags: mode 0xD3 with Z and C
    // set prints 600000d3.
    sim_print_ok(" cpsr=%x\n",
                 c.e_cpsr_mode | c.e_cc_n << 31 | c.e_cc_z << 30 | c.e_cc_c << 29 | c.e_cc_v << 28);
    if (!all)
        return;
    // Reads a register as the given mode would see it, always with the 26-bit form off. The mode
    // is the same four-bit number that mode_name takes.
    auto bank = [&](unsigned mode, unsigned n) { return ibox_rf_read(*monitor().core, n, mode, 0); };
    sim_print_ok("\nUser  Regs \n");
    print_two_banked(bank(0, 8), bank(0, 9), bank(0, 10), bank(0, 11), bank(0, 12), bank(0, 13), bank(0, 14));
    sim_print_ok("\nFIQ   Regs \n");
    print_two_banked(bank(1, 8), bank(1, 9), bank(1, 10), bank(1, 11), bank(1, 12), bank(1, 13), bank(1, 14));
    sim_print_ok("spsr_FIQ=%x\n", saved_status(c.e_spsr_mode_fiq, c.e_spsr_cc_fiq));
    // One row for each mode that banks only sp and the link register. FIQ also banks r8 to r12 and
    // is therefore printed on its own above.
    struct Bank {
        const char* title;
        int mode;
        const char* label;
        uint32_t spsr;
    };
    const Bank banks[] = {
        {"\nSuper Regs \n", 3, "SVC", saved_status(c.e_spsr_mode_svc, c.e_spsr_cc_svc)},
        {"\nAbort Regs \n", 7, "ABT", saved_status(c.e_spsr_mode_abt, c.e_spsr_cc_abt)},
        {"\nIRQ   Regs \n", 2, "IRQ", saved_status(c.e_spsr_mode_irq, c.e_spsr_cc_irq)},
        {"\nUndef Regs \n", 11, "UND", saved_status(c.e_spsr_mode_und, c.e_spsr_cc_und)},
    };
    for (const Bank& b : banks) {
        sim_print_strings(b.title);
        sim_print_ok("sp=%08x  rl=%08x\n", bank(b.mode, 13), bank(b.mode, 14));
        sim_print_ok("spsr_%s=%x\n", b.label, b.spsr);
    }
}

// Register 0 prints a constant and the others come from the core's signals. Registers shown as x
// are placeholders in the layout and are not read.
void monitor_dump_cp15()
{
    const Core_signals& c = sig();
    sim_print_ok("Coprocessor 15 registers:\n");
    sim_print_ok("c0 = 0x%08X\n", monitor_cp15_id);
    const uint32_t c1 = c.con_reg[1].q;
    // The letters run from bit 12 down to bit 0, and a set bit prints in upper case. For example
    // 0x1005 has bits 12, 2 and 0 set and prints "IzfrsbldpwCaM". The array has one element more
    // than there are letters, which stays zero and ends the string.
    const char* letters = "IZFRSBLDPWCAM";
    char flags[14] = {};
    for (int i = 0; i < 13; ++i) {
        const int bit = 12 - i;
        const char l = letters[i];
        flags[i] = ((c1 >> bit) & 1) ? l : static_cast<char>(l - 'A' + 'a');
    }
    sim_print_ok("c1 = 0x%08X  (%s)\n", c1, flags);
    const uint32_t c2 = c.con_reg[2].q;
    // The translation table starts on a 16 KB boundary, so the low 14 bits are masked off to show
    // its base.
    sim_print_ok("c2 = 0x%08X  (Base=0x%08X)\n", c2, c2 & 0xFFFFC000);
    // The domain register is kept as sixteen two-bit fields and is put together here, domain 0
    // lowest. Domain 1 with the value 3 contributes 0xC.
    uint32_t c3 = 0;
    for (int d = 0; d < 16; ++d)
        c3 |= (c.dom_reg[d] & 3) << (2 * d);
    sim_print_ok("c3 = 0x%08X\n", c3);
    sim_print_ok("c4 = xxxxxxxxxx\n");
    const uint32_t c5 = c.con_reg[5].q;
    // Bits 7:4 are the domain and bits 3:0 the status, so 0x25 prints as domain 2, status 5.
    sim_print_ok("c5 = 0x%08X  (Domain=%d, Status=%d)\n", c5, static_cast<int>((c5 >> 4) & 15),
                 static_cast<int>(c5 & 15));
    sim_print_ok("c6 = 0x%08X\n", c.con_reg[6].q);
    sim_print_ok("c7-c15 = xxxxxx\n");
    sim_print_ok("\nSPSR's:\n");
    // The mode and the condition bits stay apart here because status_letters takes them
    // separately; monitor_dump_registers prints the same registers as joined numbers.
    struct Saved {
        const char* label;
        uint32_t mode, cc;
    };
    const Saved saved[] = {
        {"SPSR_fiq   = ", c.e_spsr_mode_fiq, c.e_spsr_cc_fiq},
        {"SPSR_irq   = ", c.e_spsr_mode_irq, c.e_spsr_cc_irq},
        {"SPSR_svc   = ", c.e_spsr_mode_svc, c.e_spsr_cc_svc},
        {"SPSR_abort = ", c.e_spsr_mode_abt, c.e_spsr_cc_abt},
        {"SPSR_undef = ", c.e_spsr_mode_und, c.e_spsr_cc_und},
    };
    for (const Saved& s : saved) {
        const std::string st = status_letters(s.cc, s.mode);
        const char* name = mode_name(s.mode);
        // A saved mode can hold a number without a name, for which mode_name returns null. Passing
        // that null to a %s would be undefined, so a text is put in its place.
        sim_print_ok("%s%s%s\n", s.label, st.c_str(), name ? name : " -- Invalid mode");
    }
}

void monitor_dump_dcache(const char* file)
{
    // The record is brought up to date before the bank is asked for and before the file is opened.
    // The reference is then used by the lambda for the whole dump.
    const Monitor_box_storage& b = boxes();
    dump_banks(file, "DCACHE", 8,
               " line Tag        Physaddr  (V/D)| word[0]    word[1]    word[2]    word[3]    "
               "word[4]    word[5]    word[6]    word[7]\n",
               [&](FILE* f, unsigned bank) {
                   for (unsigned line = 0; line < 34; ++line) {
                       const uint32_t tag = b.dcache_tags[bank][line];
                       uint32_t strips = 0;
                       for (int s = 0; s < 8; ++s)
                           strips = strips << 3 | (b.dcache_pa_strips[bank][line][s] & 7);
                       // The strips give bits 31:8 and the bank number gives bits 7:5, which the
                       // cache does not store. Strips that join to 0x123456 in bank 3 print as
                       // 0x12345660.
                       const uint32_t pa = strips << 8 | bank << 5;
                       // The low three bits of the tag are state and are masked out of the printed
                       // address. Bit 0 is printed first, then bit 2, then bit 1, so a tag of
                       // 0x12345005 shows as 0x12345000 with 110. The arrow marks the line that
                       // the bank's fill pointer selects.
                       fprintf(f, "%c %2d  0x%08X 0x%08X %d%d%d | ",
                               b.dcache_fill_ptr[bank] == line ? '>' : ' ', line, tag & ~7u, pa, tag & 1,
                               (tag >> 2) & 1, (tag >> 1) & 1);
                       print_line_words(f, b.dcache_data[bank][line]);
                   }
               });
}

void monitor_dump_icache(const char* file)
{
    const Monitor_box_storage& b = boxes();
    dump_banks(file, "ICACHE", 16,
               " line Tag       (V)| word[0]    word[1]    word[2]    word[3]    word[4]    "
               "word[5]    word[6]    word[7]\n",
               [&](FILE* f, unsigned bank) {
                   for (unsigned line = 0; line < 32; ++line) {
                       const uint32_t tag = b.icache_tag[bank][line];
                       // Here just bit 0 of the tag is state, the valid bit. The instruction cache
                       // is never written by stores, so there are no dirty bits to show.
                       fprintf(f, "%c %2d  0x%08X %d | ", b.icache_fill_ptr[bank] == line ? '>' : ' ', line,
                               tag & ~1u, tag & 1);
                       print_line_words(f, b.icache_data[bank][line]);
                   }
               });
}

void monitor_dump_wb(const char* file)
{
    Dump_out out(file);
    if (!out)
        return;
    FILE* f = out.f();
    const Core_signals& c = sig();
    const Monitor_box_storage& b = boxes();
    // Shows a flag as its letter when the bit is set and as a dot when it is clear.
    auto flag = [](uint32_t flags, int bit, char letter) { return ((flags >> bit) & 1) ? letter : '.'; };
    fprintf(f, "WB dump at cycle %d\n\n", static_cast<int>(c.cycle));
    fprintf(f, "line Physaddr   |USV| word[0](mask) word[1](mask) word[2](mask) word[3](mask) M C\n");
    for (uint32_t i = 0; i < 8; ++i) {
        // The entry that the input pointer selects is marked I, the one of the output pointer O,
        // and B when both point to the same entry.
        const bool in = i == c.wb_ptr_in, o = i == c.wb_tag_ptr_out;
        const char mark = in && o ? 'B' : in ? 'I' : o ? 'O' : ' ';
        const Monitor_box_storage::Wb_entry& e = b.wb[i];
        fprintf(f, "%c %d  0x%08X |%c%c%c|", mark, static_cast<int>(i), e.address, flag(e.flags, 2, 'U'),
                flag(e.flags, 1, 'S'), flag(e.flags, 0, 'V'));
        for (int w = 0; w < 4; ++w)
            fprintf(f, " 0x%08X(%X)", e.data[w], e.code[w]);
        // The last two columns are core signals kept beside the entry and do not come from the
        // copied storage.
        fprintf(f, " %d %d\n", static_cast<int>(c.mc_valid[i]), static_cast<int>(c.cc_valid[i]));
    }
    // The line for the merge latch takes its flags and address from signals but its data and byte
    // codes from the copied record. The flag bits have the same layout as in an entry.
    const uint32_t mflags = c.wb_merge_tag[0];
    fprintf(f, "\n ML  0x%08x |%c%c%c|", c.wb_merge_tag[1], flag(mflags, 2, 'U'), flag(mflags, 1, 'S'),
            flag(mflags, 0, 'V'));
    for (int w = 0; w < 4; ++w)
        fprintf(f, " 0x%08X(%X)", b.wb_merge_data[w], b.wb_merge_code[w]);
    fprintf(f, "\n");
}

// The tags and states of the four buffers are separate signals, gathered into arrays so that one
// loop can print them. The VM column is worked out here and is not stored in the core.
void monitor_dump_sb(const char* file)
{
    Dump_out out(file);
    if (!out)
        return;
    FILE* f = out.f();
    const Core_signals& c = sig();
    const Monitor_box_storage& b = boxes();
    const uint32_t tag[4] = {c.sb_tag0, c.sb_tag1, c.sb_tag2, c.sb_tag3};
    const uint32_t pa[4] = {c.sb_pa0, c.sb_pa1, c.sb_pa2, c.sb_pa3};
    const uint32_t done[4] = {c.sb_done0, c.sb_done1, c.sb_done2, c.sb_done3};
    const uint32_t req[4] = {c.sb_req0, c.sb_req1, c.sb_req2, c.sb_req3};
    const uint32_t abort[4] = {c.sb_abort0, c.sb_abort1, c.sb_abort2, c.sb_abort3};
    const uint32_t mask[4] = {c.sb_cmp_msk0, c.sb_cmp_msk1, c.sb_cmp_msk2, c.sb_cmp_msk3};
    uint32_t valid[4] = {};
    // Each bit of valid stands for one word, with bit 7 for word 0. A buffer that is not done
    // keeps 0, which means no word of it has arrived for certain.
    for (int k = 0; k < 4; ++k) {
        if (!done[k])
            continue;
        // Bits 4:2 of the mask tell which word address bits count, and so how much was read: none
        // for the whole line, bit 4 for half a line, all three for one word. With 7 and a physical
        // address ending in 0x14 the word is 5 and valid becomes 0x80 >> 5 = 0x04. With 4, address
        // bit 4 picks words 4 to 7 when set and words 0 to 3 when clear.
        switch ((mask[k] >> 2) & 7) {
        case 0: valid[k] = 0xFF; break;
        case 4: valid[k] = (pa[k] & 0x10) ? 0x0F : 0xF0; break;
        case 7: valid[k] = 0x80u >> ((pa[k] >> 2) & 7); break;
        default:
            // Nothing of the entry is known to be there.
            fprintf(f, "Possible invalid sb_cmp_msk%d = 0x%08X, cycle %d \n", k, mask[k],
                    static_cast<int>(c.cycle));
            break;
        }
    }
    fprintf(f, "SB dump at cycle %d\n\n", static_cast<int>(c.cycle));
    fprintf(f, "Buf   VirtTag   Physaddr  |DRA|VM|   word[0]    word[1]    word[2]    word[3]    "
               "word[4]    word[5]    word[6]    word[7]\n");
    for (int k = 0; k < 4; ++k) {
        const uint32_t* d = b.sb_data[k];
        fprintf(f,
                " %d  0x%08X 0x%08X |%c%c%c|%02X| 0x%08X 0x%08X 0x%08X 0x%08X 0x%08X 0x%08X "
                "0x%08X 0x%08X\n",
                k, tag[k], pa[k], done[k] == 1 ? 'D' : '.', req[k] == 1 ? 'R' : '.',
                abort[k] == 1 ? 'A' : '.', valid[k], d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
    }
}

void monitor_dump_counters(const char* file)
{
    Dump_out out(file);
    if (!out)
        return;
    FILE* f = out.f();
    const Core_signals& c = sig();
    // The counters are unsigned and the formats use %d, so each value is converted first. A count
    // above 0x7FFFFFFF therefore prints as negative.
    auto i = [](uint32_t v) { return static_cast<int>(v); };
    fprintf(f, "Monitor dump at cycle %d\n\n", i(c.cycle));
    fprintf(f, "WBOX monitors:\n");
    fprintf(f, "    allocates:         %d\n", i(c.wb_mon_allocate));
    fprintf(f, "    unbuf allocates:   %d\n", i(c.wb_mon_unbuf));
    fprintf(f, "    buf allocates:     %d\n", i(c.wb_mon_buf));
    fprintf(f, "    merges:            %d\n", i(c.wb_mon_merge));
    fprintf(f, "    block castouts:    %d\n", i(c.wb_mon_co_block));
    fprintf(f, "    sb0 castouts:      %d\n", i(c.wb_mon_co_sb0));
    fprintf(f, "    sb1 castouts:      %d\n", i(c.wb_mon_co_sb1));
    fprintf(f, "    flushes:           %d\n", i(c.wb_mon_flush));
    fprintf(f, "    swaps:             %d\n", i(c.wb_mon_swap));
    fprintf(f, "    edge_store_done:   %d\n", i(c.wb_mon_edge_store_done));
    fprintf(f, "    ptr_in_overflow:   %d\n", i(c.wb_mon_ptr_in_overflow));
    fprintf(f, "    push_merge_flush:  %d\n", i(c.wb_mon_push_merge_flush));
    fprintf(f, "    push_both_castout: %d\n", i(c.wb_mon_push_both_co));
    fprintf(f, "    wb full:           %d\n", i(c.wb_mon_wb_full));
    // The labels count from 1 and the array from 0, hence n - 1.
    for (int n = 1; n <= 4; ++n)
        fprintf(f, "    push %d dirty:      %d\n", n, i(c.wb_mon_push_dirty[n - 1]));
}

void monitor_dump_dtb(const char* file)
{
    // The table comes from the copied record and the fill position from the live signals. They
    // agree because boxes() refreshes the record whenever the core has stepped.
    tlb_dump(file, "DTB", boxes().dtb_entries, sig().dtlb_fill_entry);
}

void monitor_dump_itb(const char* file)
{
    tlb_dump(file, "ITB", boxes().itb_entries, sig().itlb_fill_entry);
}

// The selector picks one group of state signals, in either case: b for the bus, i for the
// instruction cache, m for the data cache and w for the write buffer. Any other letter prints
// nothing. The values are read live, so no copy of the storage is needed.
void monitor_show_state_machines(char selector)
{
    const Core_signals& c = sig();
    auto i = [](uint32_t v) { return static_cast<int>(v); };
    switch (selector) {
    case 'b':
    case 'B':
        sim_print_ok("issm Idle=%d Nseq=%d,Seq=%d\n", i(c.b_i_issm_idle.q), i(c.b_i_issm_nseq.q),
                     i(c.b_i_issm_seq.q));
        sim_print_ok("dssm Idle=%d Nseq=%d,Seq=%d\n", i(c.b_d_dssm_idle.q), i(c.b_d_dssm_nseq.q),
                     i(c.b_d_dssm_seq.q));
        sim_print_ok("sbsm Idle=%d Nseq=%d,Seq=%d\n", i(c.b_s_sbsm_idle.q), i(c.b_s_sbsm_nseq.q),
                     i(c.b_s_sbsm_seq.q));
        sim_print_ok("wbsm Idle=%d Nseq=%d,Seq=%d\n", i(c.b_w_wbsm_idle.q), i(c.b_w_wbsm_nseq.q),
                     i(c.b_w_wbsm_seq.q));
        return;
    case 'i':
    case 'I':
        sim_print_ok("iidle_state   = %d\n", i(c.iidle_state));
        sim_print_ok("imiss_state   = %d\n", i(c.imiss_state));
        sim_print_ok("ilevel1_fetch = %d\n", i(c.ilevel1_fetch));
        sim_print_ok("ilevel2_fetch = %d\n", i(c.ilevel2_fetch));
        return;
    case 'm':
    case 'M':
        sim_print_ok("didle_state        = %d\n", i(c.didle_state));
        sim_print_ok("dmiss_state        = %d\n", i(c.dmiss_state));
        sim_print_ok("dfull_state        = %d\n", i(c.dfull_state));
        sim_print_ok("d_wb_stall         = %d\n", i(c.d_wb_stall));
        sim_print_ok("dlookup_state      = %d\n", i(c.dlookup_state));
        sim_print_ok("dlevel1_fetch      = %d\n", i(c.dlevel1_fetch));
        sim_print_ok("dlevel2_fetch      = %d\n", i(c.dlevel2_fetch));
        sim_print_ok("sign_ext_slip      = %d\n", i(c.sign_ext_slip));
        sim_print_ok("castout_hit_bubble = %d\n", i(c.castout_hit_bubble));
        return;
    case 'w':
    case 'W':
        sim_print_ok("wb_castout_state = %d\n", i(c.wb_castout_state));
        sim_print_ok("set_castout_state = %d\n", i(c.set_castout_state));
        return;
    default: return;
    }
}
