// The differential check of the core against QEMU: a seeded generator of
// random ARMv4 instruction sequences, the GNU cross tools that assemble and
// link them, qemu-arm that runs them, and the core model that runs the same
// image from reset. Both report r0..r14 and the flags at the epilogue.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace arm_diff {

// Where the test program is linked, in QEMU and in the model's memory.
constexpr uint32_t load_address = 0x10000;
// Data area that loads and stores may use, inside the image (its segment
// is writable).
constexpr int data_words = 64;

// The epilogue every program ends at: r0 to r14 and the status go to
// `save`, which qemu-arm then writes out with the data area. A program
// places `save` (64 bytes) and `data` after it.
constexpr const char* report_epilogue = "epilogue:\n"
                                        "\tstr r0, save\n"
                                        "\tadr r0, save\n"
                                        "\tstmib r0, {r1-r14}\n"
                                        "\tmrs r1, cpsr\n"
                                        "\tstr r1, [r0, #60]\n"
                                        "\tmov r0, #1\n"
                                        "\tadr r1, save\n"
                                        "\tmov r2, #64\n"
                                        "\tmov r7, #4\n"
                                        "\tsvc #0\n"
                                        "\tmov r0, #1\n"
                                        "\tadr r1, data\n"
                                        "\tmov r2, #256\n"
                                        "\tmov r7, #4\n"
                                        "\tsvc #0\n"
                                        "\tmov r0, #0\n"
                                        "\tmov r7, #1\n"
                                        "\tsvc #0\n";

// The kinds of instructions a sequence may contain.
enum Kinds : unsigned {
    DATA = 1,       // data processing, status writes of the flags
    BRANCH = 2,     // forward B and BL, conditional
    MULTIPLY = 4,   // MUL, MLA and the long multiplies
    LOADSTORE = 8,  // word, byte, halfword and signed loads and stores
    MULTIPLE = 16,  // LDM, STM and SWP
};

struct Program {
    std::string source;  // the assembler text
    int length = 0;      // instructions in the random body
};

class Generator {
public:
    Generator(uint32_t seed, unsigned kinds) : rng_(seed), kinds_(kinds) {}

    Program make(int length)
    {
        std::ostringstream s;
        // The image's second and third words give the addresses the model
        // needs.
        s << "\t.syntax unified\n\t.arm\n\t.text\n\t.global _start\n_start:\n"
             "\tb body\n\t.word epilogue\n\t.word data\nbody:\n";
        // Random registers and flags; r11 points at the data area when the
        // sequence has memory operations.
        for (int r = 0; r <= 14; ++r)
            constant(s, r, word());
        if (kinds_ & (LOADSTORE | MULTIPLE))
            s << "\tadr r11, data\n";
        s << "\tmsr cpsr_f, #0x" << std::hex << (pick(16) << 28) << std::dec << "\n";
        int label = 0;
        pending_.clear();
        for (int i = 0; i < length; ++i) {
            for (auto it = pending_.begin(); it != pending_.end();) {
                if (it->first == i) {
                    s << "L" << it->second << ":\n";
                    it = pending_.erase(it);
                } else {
                    ++it;
                }
            }
            one(s, i, label);
        }
        for (const auto& p : pending_)
            s << "L" << p.second << ":\n";
        s << report_epilogue
          << "\t.balign 4\n"
             "save:\n\t.space 64\n"
             "data:\n";
        for (int i = 0; i < data_words; ++i)
            s << "\t.word 0x" << std::hex << word() << std::dec << "\n";
        return Program{s.str(), length};
    }

private:
    std::mt19937 rng_;
    unsigned kinds_;
    std::vector<std::pair<int, int>> pending_;  // instruction index, label

    uint32_t word() { return static_cast<uint32_t>(rng_()); }
    uint32_t pick(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }
    bool chance(int percent) { return pick(100) < static_cast<uint32_t>(percent); }

    static void constant(std::ostringstream& s, int r, uint32_t v)
    {
        s << "\tmov r" << r << ", #0x" << std::hex << (v & 0xFF) << std::dec << "\n";
        for (int b = 8; b < 32; b += 8)
            s << "\torr r" << r << ", r" << r << ", #0x" << std::hex << (v & (0xFFu << b)) << std::dec
              << "\n";
    }

    std::string cond()
    {
        static const char* const names[] = {"eq", "ne", "cs", "cc", "mi", "pl", "vs", "vc",
                                            "hi", "ls", "ge", "lt", "gt", "le", ""};
        return chance(60) ? "" : names[pick(15)];
    }
    // A data register: r11 is kept as the data pointer when memory is used.
    int reg(bool allow_pc = false)
    {
        for (;;) {
            int r = static_cast<int>(pick(allow_pc ? 16 : 15));
            if ((kinds_ & (LOADSTORE | MULTIPLE)) && r == 11)
                continue;
            return r;
        }
    }
    static std::string rn(int r) { return r == 15 ? "pc" : "r" + std::to_string(r); }

    struct Operand {
        std::string text;
        bool register_shift = false;
    };
    Operand operand2()
    {
        std::ostringstream o;
        static const char* const shifts[] = {"lsl", "lsr", "asr", "ror"};
        switch (pick(4)) {
        case 0: {
            const uint32_t imm8 = pick(256), rot = pick(16) * 2;
            const uint32_t v = rot ? (imm8 >> rot) | (imm8 << (32 - rot)) : imm8;
            o << "#0x" << std::hex << v;
            break;
        }
        case 1: o << rn(reg(true)); break;
        case 2: {
            const uint32_t t = pick(5);
            o << rn(reg(true)) << ", ";
            if (t == 4)
                o << "rrx";
            else if (t == 0)
                o << "lsl #" << pick(32);
            else if (t == 3)
                o << "ror #" << 1 + pick(31);
            else
                o << shifts[t] << " #" << 1 + pick(32);
            break;
        }
        default:
            // No PC anywhere in a register-specified shift.
            o << rn(reg()) << ", " << shifts[pick(4)] << " " << rn(reg());
            return Operand{o.str(), true};
        }
        return Operand{o.str(), false};
    }

    void data(std::ostringstream& s)
    {
        static const char* const ops[] = {"and", "eor", "sub", "rsb", "add", "adc", "sbc", "rsc",
                                          "tst", "teq", "cmp", "cmn", "orr", "mov", "bic", "mvn"};
        if (chance(5)) {
            // A write of the flags alone.
            if (chance(50))
                s << "\tmsr" << cond() << " cpsr_f, #0x" << std::hex << (pick(16) << 28) << std::dec << "\n";
            else
                s << "\tmsr" << cond() << " cpsr_f, r" << reg() << "\n";
            return;
        }
        const int op = static_cast<int>(pick(16));
        const std::string c = cond();
        const Operand o2 = operand2();
        std::string n = rn(reg(!o2.register_shift));
        // The assembler takes an add or subtract of the PC and an immediate
        // as an address, which it cannot always encode.
        if (n == "pc" && o2.text[0] == '#' && (op == 2 || op == 4))
            n = rn(reg());
        if (op >= 8 && op <= 11) {
            s << "\t" << ops[op] << c << " " << n << ", " << o2.text << "\n";
            return;
        }
        const std::string flags = chance(50) ? "s" : "";
        const std::string d = rn(reg());
        if (op == 13 || op == 15)
            s << "\t" << ops[op] << flags << c << " " << d << ", " << o2.text << "\n";
        else
            s << "\t" << ops[op] << flags << c << " " << d << ", " << n << ", " << o2.text << "\n";
    }

    void branch(std::ostringstream& s, int i, int& label)
    {
        const int l = label++;
        pending_.emplace_back(i + 1 + static_cast<int>(pick(3)), l);
        s << "\t" << (chance(30) ? "bl" : "b") << cond() << " L" << l << "\n";
    }

    void multiply(std::ostringstream& s)
    {
        const std::string c = cond();
        const int kind = static_cast<int>(pick(6));
        if (kind < 2) {
            // Rd differs from Rm.
            int d = reg(), m = reg();
            while (m == d)
                m = reg();
            if (kind == 0)
                s << "\tmul" << c << " r" << d << ", r" << m << ", r" << reg() << "\n";
            else
                s << "\tmla" << c << " r" << d << ", r" << m << ", r" << reg() << ", r" << reg() << "\n";
            return;
        }
        static const char* const longs[] = {"umull", "umlal", "smull", "smlal"};
        int lo = reg(), hi = reg(), m = reg();
        while (hi == lo)
            hi = reg();
        while (m == lo || m == hi)
            m = reg();
        s << "\t" << longs[kind - 2] << c << " r" << lo << ", r" << hi << ", r" << m << ", r" << reg()
          << "\n";
    }

    // A register that is not the data pointer nor the given ones.
    int other(int a, int b = -1)
    {
        for (;;) {
            int r = reg();
            if (r != a && r != b)
                return r;
        }
    }

    void loadstore(std::ostringstream& s)
    {
        const std::string c = cond();
        const int kind = static_cast<int>(pick(8));
        const int d = reg();
        if (kind < 4) {
            static const char* const ops[] = {"ldr", "str", "ldrb", "strb"};
            // Word accesses aligned; a byte offset anywhere in the area.
            const uint32_t off = kind < 2 ? pick(data_words) * 4 : pick(data_words * 4);
            s << "\t" << ops[kind] << c << " r" << d << ", [r11, #" << off << "]\n";
        } else {
            static const char* const ops[] = {"ldrh", "strh", "ldrsh", "ldrsb"};
            const int k = kind - 4;
            const uint32_t off = k == 3 ? pick(data_words * 4) : pick(data_words * 2) * 2;
            s << "\t" << ops[k] << c << " r" << d << ", [r11, #" << off << "]\n";
        }
    }

    void multiple(std::ostringstream& s)
    {
        const std::string c = cond();
        uint32_t list = 0;
        while (list == 0)
            list = word() & 0x77FF & ~(1u << 11);  // no PC, no base, no r13
        if (chance(30)) {
            const int d = reg();
            int m = other(d);
            s << "\tswp" << c << (chance(50) ? "b" : "") << " r" << d << ", r" << m << ", [r11]\n";
            return;
        }
        static const char* const modes[] = {"ia", "ib", "da", "db"};
        const int mode = static_cast<int>(pick(4));
        // Keep the block inside the area: start in its middle.
        s << "\tadd r11, r11, #128\n";
        s << "\t" << (chance(50) ? "ldm" : "stm") << modes[mode] << c << " r11, {";
        bool first = true;
        for (int r = 0; r < 15; ++r)
            if (list & (1u << r)) {
                s << (first ? "" : ", ") << "r" << r;
                first = false;
            }
        s << "}\n\tsub r11, r11, #128\n";
    }

    void one(std::ostringstream& s, int i, int& label)
    {
        std::vector<unsigned> k;
        for (unsigned bit : {DATA, BRANCH, MULTIPLY, LOADSTORE, MULTIPLE})
            if (kinds_ & bit)
                k.push_back(bit);
        switch (k[pick(static_cast<uint32_t>(k.size()))]) {
        case DATA: data(s); break;
        case BRANCH: branch(s, i, label); break;
        case MULTIPLY: multiply(s); break;
        case LOADSTORE: loadstore(s); break;
        default: multiple(s); break;
        }
    }
};

// The registers and flags reported at the epilogue.
struct Result {
    std::array<uint32_t, 15> r{};
    uint32_t flags = 0;          // NZCV in bits 31:28
    std::vector<uint32_t> data;  // the data area
};

// Runs a shell command; its standard output, and false when it failed.
inline bool run(const std::string& command, std::string* out)
{
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return false;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        text.append(buffer, n);
    const int status = pclose(p);
    if (out)
        *out = text;
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The CPU qemu-arm emulates: the oldest ARMv4/v5-class one it lists.
inline const char* qemu_cpu()
{
    return "arm926";
}

struct Built {
    std::vector<uint32_t> image;  // words from load_address
    uint32_t epilogue = 0;        // address of the epilogue
    uint32_t data = 0;            // address of the data area
    std::string elf;
    std::string error;
};

// The image of a linked program: its loadable segment at the load address,
// and the epilogue and data addresses from the image's second and third
// words; false (with the error set) when there is none.
inline bool read_image(const std::string& elf, Built* out)
{
    Built& b = *out;
    // The loadable segment of the ELF file.
    std::ifstream f(elf, std::ios::binary);
    const std::string e((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const auto u32 = [&e](size_t o) {
        return o + 4 > e.size() ? 0u
                                : static_cast<uint32_t>(static_cast<uint8_t>(e[o])) |
                                      static_cast<uint32_t>(static_cast<uint8_t>(e[o + 1])) << 8 |
                                      static_cast<uint32_t>(static_cast<uint8_t>(e[o + 2])) << 16 |
                                      static_cast<uint32_t>(static_cast<uint8_t>(e[o + 3])) << 24;
    };
    const uint32_t phoff = u32(0x1C);
    const uint32_t phnum = u32(0x2C) & 0xFFFF, phentsize = u32(0x28) >> 16;
    for (uint32_t i = 0; i < phnum; ++i) {
        const size_t ph = phoff + static_cast<size_t>(i) * phentsize;
        if (u32(ph) != 1 || u32(ph + 8) != load_address)
            continue;
        // A last word the segment fills only in part (a compiled program's
        // strings) is padded with zeros.
        const uint32_t offset = u32(ph + 4), size = u32(ph + 16);
        for (uint32_t w = 0; w < size; w += 4) {
            uint32_t word = 0;
            for (uint32_t i = 0; i < 4 && w + i < size && offset + w + i < e.size(); ++i)
                word |= static_cast<uint32_t>(static_cast<uint8_t>(e[offset + w + i])) << (8 * i);
            b.image.push_back(word);
        }
    }
    if (b.image.size() < 3) {
        b.error = "no segment at the load address";
        return false;
    }
    b.epilogue = b.image[1];
    b.data = b.image[2];
    b.elf = elf;
    return true;
}

// The linker script of every program: one writable and executable segment
// at the load address, so the epilogue may store next to its code; the
// startup's object (the first named) first, a compiled program's data
// after the code.
inline std::string link_script(const std::string& folder)
{
    const std::string script = folder + "/t.ld";
    std::ofstream f(script);
    char t[256];
    std::snprintf(t, sizeof t,
                  "ENTRY(_start)\nPHDRS { all PT_LOAD FLAGS(7); }\n"
                  "SECTIONS { . = 0x%x; .text : { *(.text*) *(.rodata*) *(.data*) *(.bss*) "
                  "*(COMMON) } :all }\n",
                  load_address);
    f << t;
    return script;
}

// Assembles and links a program in folder; the flat image and the
// addresses of its epilogue and data area.
inline Built build(const Program& p, const std::string& folder)
{
    Built b;
    const std::string src = folder + "/t.s", obj = folder + "/t.o", elf = folder + "/t.elf";
    {
        std::ofstream f(src);
        f << p.source;
    }
    const std::string script = link_script(folder);
    std::string out;
    if (!run("arm-none-eabi-as -march=armv4 -o " + obj + " " + src + " 2>&1 && arm-none-eabi-ld -T " +
                 script + " -o " + elf + " " + obj + " 2>&1",
             &out)) {
        b.error = "assembly failed: " + out;
        return b;
    }
    read_image(elf, &b);
    return b;
}

// A C program as the core runs it: the startup clears r0 to r12, r14 and
// the flags, sets the stack (4 KB inside the image, so that it lies in
// the first megabyte the mapped runs translate), calls main and goes to
// the epilogue. The program sees the data area as `data` (64 words).
inline std::string c_startup()
{
    std::string s = "\t.syntax unified\n\t.arm\n\t.text\n\t.global _start\n_start:\n"
                    "\tb body\n\t.word epilogue\n\t.word data\nbody:\n";
    for (int r = 0; r <= 12; ++r)
        s += "\tmov r" + std::to_string(r) + ", #0\n";
    s += "\tmov r14, #0\n\tmsr cpsr_f, #0\n\tldr sp, =stack_top\n\tbl main\n\tb epilogue\n"
         "\t.ltorg\n";
    s += report_epilogue;
    s += "\t.balign 4\nsave:\n\t.space 64\n\t.global data\ndata:\n\t.space 256\n"
         "\t.balign 8\n\t.space 4096\nstack_top:\n";
    return s;
}

// Compiles a freestanding C program for ARMv4 (options: the optimisation
// level), links it behind the startup with libgcc, whose returns become
// moves to the PC (the core has no BX), and reads its image.
inline Built build_c(const std::string& c_source, const std::string& options, const std::string& folder)
{
    Built b;
    const std::string start = folder + "/start.s", prog = folder + "/prog.c";
    std::ofstream(start) << c_startup();
    std::ofstream(prog) << c_source;
    const std::string script = link_script(folder), elf = folder + "/prog.elf";
    const std::string cc = "arm-none-eabi-gcc -marm -march=armv4 -mfloat-abi=soft -ffreestanding "
                           "-fno-builtin -fno-tree-loop-distribute-patterns -nostdlib ";
    std::string out;
    if (!run("arm-none-eabi-as -march=armv4 -o " + folder + "/start.o " + start + " 2>&1 && " + cc + options +
                 " -c -o " + folder + "/prog.o " + prog + " 2>&1 && arm-none-eabi-ld " + "--fix-v4bx -T " +
                 script + " -o " + elf + " " + folder + "/start.o " + folder + "/prog.o $(" + cc +
                 "-print-libgcc-file-name) 2>&1",
             &out)) {
        b.error = "build failed: " + out;
        return b;
    }
    read_image(elf, &b);
    return b;
}

// Runs the program under qemu-arm: the 64 bytes the epilogue writes.
inline bool run_qemu(const Built& b, Result* r, std::string* error)
{
    std::string out;
    if (!run(std::string("qemu-arm -cpu ") + qemu_cpu() + " " + b.elf, &out) ||
        out.size() != 64 + 4 * data_words) {
        *error = "qemu-arm failed or wrote " + std::to_string(out.size()) + " bytes";
        return false;
    }
    uint32_t w[16];
    for (int i = 0; i < 16; ++i)
        w[i] = static_cast<uint32_t>(static_cast<uint8_t>(out[4 * i])) |
               static_cast<uint32_t>(static_cast<uint8_t>(out[4 * i + 1])) << 8 |
               static_cast<uint32_t>(static_cast<uint8_t>(out[4 * i + 2])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(out[4 * i + 3])) << 24;
    for (int i = 0; i < 15; ++i)
        r->r[static_cast<size_t>(i)] = w[i];
    r->flags = w[15] & 0xF0000000u;
    r->data.clear();
    for (int i = 0; i < data_words; ++i) {
        const size_t o = 64 + 4 * static_cast<size_t>(i);
        r->data.push_back(static_cast<uint32_t>(static_cast<uint8_t>(out[o])) |
                          static_cast<uint32_t>(static_cast<uint8_t>(out[o + 1])) << 8 |
                          static_cast<uint32_t>(static_cast<uint8_t>(out[o + 2])) << 16 |
                          static_cast<uint32_t>(static_cast<uint8_t>(out[o + 3])) << 24);
    }
    return true;
}

// A scratch folder removed with its files when it goes.
struct Scratch {
    std::string path;
    Scratch()
    {
        char t[] = "/tmp/arm_diff_XXXXXX";
        if (mkdtemp(t))
            path = t;
    }
    ~Scratch()
    {
        if (!path.empty())
            std::system(("rm -rf " + path).c_str());
    }
};

inline bool tools_present()
{
    return run("command -v arm-none-eabi-gcc >/dev/null && command -v qemu-arm >/dev/null", nullptr);
}

}  // namespace arm_diff
