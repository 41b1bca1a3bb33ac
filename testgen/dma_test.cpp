/*
 * Builds chains of 16-byte DMA descriptors over random data and prints them as a microcode source
 * and a matching meta file. The step methods append descriptors while write_ptr marks how much has
 * been written and read_ptr how much has been read back, with read_ptr never passing write_ptr.
 * build adds the base addresses once a chain is finished. uc_text has to run before meta_text,
 * which places its per-microword records by the counters uc_text leaves behind.
 */
#include "testgen/dma_test.h"

#include <cstdio>

#include "kernel/messages.h"
#include "platform/output_file.h"
#include "testgen/rand.h"

namespace {

// The control word also holds the delay from bit 24 and the byte count in the low 24 bits: a
// 64-byte write with delay 2 is 0x42000040.
constexpr uint32_t WRITE_BIT = 1u << 30;
constexpr uint32_t END_BIT = 1u << 31;

uint32_t draw(uint32_t lo, uint32_t hi)
{
    return cg_rand().rand_range(lo, hi);
}

uint32_t alignment()
{
    uint32_t a = draw(0, 6);
    return a == 0 ? 1 : a <= 2 ? 4 : 64;
}

uint32_t round_up(uint32_t v, uint32_t m)
{
    return (v + m - 1) / m * m;
}

}  // namespace

const char* reg_bank(int type)
{
    switch (type) {
    case 0: return "SRAM_MEMORY";
    case 1: return "SDRAM MEMORY";
    case 2: return "SCRATCH MEMORY";
    case 3: return "SRAM_RD_XFER";
    case 5: return "SDRAM_RD_XFER";
    case 6: return "SRAM_WR_XFER";
    case 7: return "SDRAM_WR_XFER";
    case 8: return "GPR_A_BANK";
    case 9: return "GPR_B_BANK";
    default: sim_error("Should not get here in reg_bank.\n"); return "**SHOULD NOT GET HERE**";
    }
}

// Stores plain offsets; build adds the bases later. word[3] is the offset of the descriptor after
// this one, so index 2 gets 48. Nothing grows here: descriptors must already have room at count.
void Fbox_dma_test::add(uint32_t control, uint32_t offset)
{
    Descriptor& d = descriptors[static_cast<size_t>(count)];
    d.word[0] = control;
    d.word[1] = offset;
    d.word[2] = offset;
    d.word[3] = static_cast<uint32_t>(count + 1) * 16;
    ++count;
}

// Rounding down can put end at or before write_ptr, and the loop then draws again. From 100 with
// len 20, alignment 64 gives 64 and is refused, while alignment 4 gives 120, a 20-byte write.
void Fbox_dma_test::write_step()
{
    uint32_t delay = draw(0, 2);
    uint32_t end;
    do {
        uint32_t len = draw(0, 159);
        uint32_t a = alignment();
        end = (write_ptr + len + 1) / a * a;
    } while (end <= write_ptr);
    add(WRITE_BIT | delay << 24 | (end - write_ptr), write_ptr);
    write_ptr = end;
}

// A read may cover only bytes already written. When nothing is outstanding all six tries fail and
// the step becomes a write, so a chain cannot open with a read, and each call still adds exactly
// one descriptor.
void Fbox_dma_test::read_step()
{
    uint32_t delay = draw(0, 2);
    for (int i = 0; i < 6; ++i) {
        uint32_t len = draw(0, 159);
        uint32_t a = alignment();
        uint32_t end = (read_ptr + len + 1) / a * a;
        if (read_ptr < end && end <= write_ptr) {
            add(delay << 24 | (end - read_ptr), read_ptr);
            read_ptr = end;
            return;
        }
    }
    write_step();
}

void Fbox_dma_test::aligning_write()
{
    uint32_t delay = draw(0, 2);
    // Moves to the next multiple of 64 strictly above write_ptr: 100 goes to 128, 128 to 192.
    // Ending each chain on such a boundary makes the divisions by 4, 8 and 32 in the meta file
    // exact.
    uint32_t end = (write_ptr + 64) & ~63u;
    add(WRITE_BIT | delay << 24 | (end - write_ptr), write_ptr);
    write_ptr = end;
}

// Covers everything still outstanding, so the next chain starts with both pointers equal. The
// length cannot be 0 because aligning_write has just moved write_ptr on.
void Fbox_dma_test::closing_read()
{
    uint32_t delay = draw(0, 2);
    add(END_BIT | delay << 24 | (write_ptr - read_ptr), read_ptr);
    read_ptr = write_ptr;
}

// Each chain has n - 2 random steps plus two fixed ones, so n must be at least 2. By default the
// descriptors take 256 bytes, rounded up to 4096, which puts the write data at 0x1000.
void Fbox_dma_test::build(int chains, int n, uint32_t base, uint32_t pci)
{
    num_descriptors = chains * n;
    descriptors.assign(static_cast<size_t>(num_descriptors), Descriptor{});
    count = 0;
    read_ptr = write_ptr = 0;
    for (int i = 0; i < chains; ++i) {
        const int first = count;
        for (int k = 0; k < n - 2; ++k) {
            if (draw(0, 1))
                read_step();
            else
                write_step();
        }
        aligning_write();
        closing_read();
        descriptor_base = base;
        write_data_base = base + round_up(static_cast<uint32_t>(n * chains * 16), 4096);
        if (i == 0)
            first_length = write_ptr;
        pci_offset = pci;
        data_length = write_ptr;
        read_data_base = write_data_base + round_up(write_ptr, 4096);
        // Starting from first keeps the bases from being added twice to earlier chains.
        for (int k = first; k < count; ++k) {
            Descriptor& d = descriptors[static_cast<size_t>(k)];
            d.word[1] += pci_offset;
            d.word[2] += (d.word[0] & WRITE_BIT) ? write_data_base : read_data_base;
            d.word[3] += descriptor_base;
        }
    }
    data.assign(data_length / 4, 0);
    for (size_t i = data.size(); i-- > 0;) {
        uint32_t b0 = draw(0, 255), b1 = draw(0, 255), b2 = draw(0, 255), b3 = draw(0, 255);
        data[i] = b3 << 24 | b2 << 16 | b1 << 8 | b0;
    }
}

// Each instruction has to pass through here; labels and comments must not, or the microword
// numbers in the meta file shift.
std::string Fbox_dma_test::line(const std::string& instruction)
{
    ++uword_count;
    return instruction;
}

std::string Fbox_dma_test::pass_loop(int t)
{
    std::string s = sim_format("thread_%d_passed_loop#:\n", t);
    s += line("\tctx_arb[voluntary]\n");
    s += line("\tnop\n");
    s += line("\tnop\n");
    s += sim_format("thread_%d_passed#:\n", t);
    s += line(sim_format("\tbr[ thread_%d_passed_loop# ]\n", t));
    s += "\n";
    return s;
}

std::string Fbox_dma_test::descriptor_comment(int k) const
{
    const Descriptor& d = descriptors[static_cast<size_t>(k)];
    const uint32_t rel = static_cast<uint32_t>(k) * 16, a = descriptor_base + rel;
    const bool write = d.word[0] & WRITE_BIT;
    std::string s = sim_format("//  Descriptor %3d=0x%02X, addr %08X (%08X), QWD: %08X (%08X)", k, k, a, rel,
                               a / 8, rel / 8);
    s += write ? "  WRITE" : "  READ ";
    s += (d.word[0] & END_BIT) ? "  End-of-chain\n" : "\n";
    s += sim_format("//    Byte size: %6X, Interburst Delay (decimal): %d\n", d.word[0] & 0xFFFFFF,
                    (d.word[0] >> 24) & 0x3F);
    s += sim_format("//    PCI   address: %08X (%08X)\n", d.word[1], d.word[1] - pci_offset);
    uint32_t area = write ? write_data_base : read_data_base;
    s += sim_format("//    SDRAM address: %08X (%08X), QWD: %08X (%08X)\n", d.word[2], d.word[2] - area,
                    d.word[2] / 8, (d.word[2] - area) / 8);
    s += sim_format("//    SDRAM next addr: %08X (%08X), QWD: %08X (%08X)\n", d.word[3],
                    d.word[3] - descriptor_base, d.word[3] / 8, (d.word[3] - descriptor_base) / 8);
    return s;
}

std::string Fbox_dma_test::uc_text()
{
    uword_count = 0;
    std::string s = "//DMA Summary:\n//  Addresses are byte addresses in hex.\n"
                    "//  Values in parenthesis do not include offsets.\n\n";
    s += sim_format("//  Descriptor Start Addr: %08X (%08X)\n", descriptor_base, 0u);
    s += sim_format("//  Write Data Start Addr: %08X (%08X)\n", write_data_base,
                    write_data_base - descriptor_base);
    s += sim_format("//  Read Data Start Addr:  %08X (%08X)\n", read_data_base,
                    read_data_base - descriptor_base);
    s += sim_format("//  Data Length 0:         %08X  %08X\n", first_length, first_length);
    s += sim_format("//  Data Length:           %08X  %08X\n", data_length, data_length);
    s += sim_format("//  PCI Offset:            %08X\n", pci_offset);
    s += line("\tbr=ctx[1,ctx_1_entry#]\n");
    s += line("\tbr=ctx[2,ctx_2_entry#]\n");
    s += line("\tbr=ctx[3,ctx_3_entry#]\n");
    int k = 0;
    for (int ctx = 0; ctx < 2; ++ctx) {
        s += sim_format("ctx_%d_entry#:\n\n", ctx);
        uint32_t first = k < count ? descriptor_base + static_cast<uint32_t>(k) * 16 : 0;
        // The chain address goes in as 16-byte units, split into two halves: with base 0 the
        // second default chain starts at byte 128 and loads 8.
        uint32_t q = first / 16;
        s += line(sim_format("\timmed_w0[addr_base,0x%04X]\n", q & 0xFFFF));
        s += line(sim_format("\timmed_w1[addr_base,0x%04X]\n", q >> 16));
        while (k < count) {
            s += descriptor_comment(k);
            bool end = descriptors[static_cast<size_t>(k)].word[0] & END_BIT;
            ++k;
            if (end)
                break;
        }
        // Microwords are numbered from 0, so the count taken after this line is the index of the
        // nop that follows: 6 for context 0 and 14 for context 1.
        s += line("\tpci_dma[addr_base,0, any_queue], ctx_swap\n");
        (ctx == 0 ? first_dma_uword : second_dma_uword) = uword_count;
        s += line("\tnop\n");
        s += pass_loop(ctx);
    }
    for (int ctx = 2; ctx < 4; ++ctx) {
        s += sim_format("ctx_%d_entry#:\n", ctx);
        s += pass_loop(ctx);
    }
    s += "error#:\ntest_failed#:\n";
    s += line("br[ error# ]\n");
    return s;
}

std::string Fbox_dma_test::meta_text() const
{
    std::string s = "1\t(sdram initialization)\n";
    for (int k = 0; k < count; ++k)
        for (int w = 0; w < 4; ++w)
            s += sim_format("%08X %08X\n", descriptor_base / 4 + static_cast<uint32_t>(4 * k + w),
                            descriptors[static_cast<size_t>(k)].word[w]);
    for (size_t i = 0; i < data.size(); ++i)
        s += sim_format("%08X %08X\n", write_data_base / 4 + static_cast<uint32_t>(i), data[i]);
    s += sim_format("%08X %08X\t(end initialization data for sdram)\n", 0xFFFFFFFFu, 0xFFFFFFFFu);
    s += "#\t(end array initialization)\n";
    s += "1\t(sdram write_history addition)\n";
    s += sim_format("%d\n", -static_cast<int>(data_length / 8));
    for (uint32_t i = 0; i < data_length / 8; ++i)
        s += sim_format("%08X\n", read_data_base / 8 + i);
    s += "#\t(end memory write history)\n";
    for (int u = 0; u < uword_count; ++u) {
        // The low 8 bits count 32-byte blocks and the rest is the start index in the array below,
        // at nine words a block. With first_length 640 and data_length 1600 the first DMA gets
        // 0x14 and the second, 30 blocks from word 180, gets 0xB41E.
        uint32_t r = 0;
        if (u == first_dma_uword)
            r = first_length / 32;
        else if (u == second_dma_uword)
            r = ((data_length - first_length) / 32) | ((first_length / 32) * 9) << 8;
        s += sim_format(".%d %08X\n%08X %08X %08X %08X %08X\n", u, 0u, 0u, 0u, 0u, 0u, r);
    }
    s += sim_format("#%d\t(number of words in meta data array)\n", static_cast<int>(data_length / 32 * 9));
    for (uint32_t b = 0; b < data_length / 32; ++b) {
        // A read base of 0x2000 gives 00080018 for the first block and 00080818 for the next; the
        // eight words after it are the data first loaded in the write area.
        s += sim_format("%08X\n", (((read_data_base + 32 * b) << 6) & ~0xFFu) | 0x18);
        for (uint32_t w = 0; w < 8; ++w)
            s += sim_format("%08X\n", data[b * 8 + w]);
    }
    return s;
}

int Fbox_dma_test::write_files(const std::string& dir)
{
    build();
    std::string uc_name = dir + "fbox_dma.uc", meta_name = dir + "fbox_dma.meta";
    // Both written aside and put in place only when both are whole.
    platform::Output_file uc, meta;
    if (!uc.open(uc_name)) {
        sim_error("Can't open 'fbox_dma.uc'\n");
        return 0;
    }
    if (!meta.open(meta_name)) {
        sim_error("Can't open 'fbox_dma.meta'\n");
        return 0;
    }
    // The && chain keeps uc_text ahead of meta_text and stops at the first failure. Flushing
    // brings buffered write errors out before either file is put in place.
    bool ok = uc.write(uc_text()) && meta.write(meta_text()) && std::fflush(uc.file()) == 0 &&
              std::fflush(meta.file()) == 0;
    ok = ok && uc.commit() && meta.commit();
    if (!ok) {
        uc.discard();
        meta.discard();
        sim_error("Error writing the DMA test files.\n");
    }
    return ok ? 1 : 0;
}
