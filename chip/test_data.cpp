/*
 * Loads test files into the chip models and checks the outcome when a test ends. The load commands
 * look up their target states by name, read the file into a Meta_data, check its memory addresses,
 * and then apply configuration, journal, memories, histories and entries in that order. The AMBA
 * loader also turns entries into bus requests, which it builds completely before changing the
 * chip. Settings are reached by state name, so one a chip model lacks is skipped. The end-of-test
 * command runs the remaining comparisons and prints the totals the run has gathered.
 */
#include "chip/test_data.h"

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include "chip/chip.h"
#include "chip/chip_meta.h"
#include "chip/fbox/fbox_meta.h"
#include "chip/pci_slave_data.h"
#include "chip/refs/meta_tag.h"
#include "console/console.h"
#include "console/load_cmds.h"
#include "console/meta_file.h"
#include "console/pcit_data.h"
#include "console/script/script_builtins.h"
#include "console/sim_cmd.h"
#include "kernel/kutil.h"
#include "kernel/messages.h"
#include "kernel/names.h"
#include "kernel/parse/token_parser.h"
#include "kernel/sim/schedule.h"
#include "kernel/state/state.h"

namespace {

// ---- chip settings by name (the controllers' records register them) ----

State* chip_state(const Chip& chip, const char* name)
{
    // The chip's prefix and the setting name together give the full state name. The result is null
    // both when nothing has that name and when the object found is not a State.
    return dynamic_cast<State*>(find_name(make_state_name(chip.prefix(), name)));
}

uint32_t get_setting(const Chip& chip, const char* name)
{
    State* s = chip_state(chip, name);
    // The zeroed buffer makes a missing setting read as 0, so flash_16 answers false on a chip
    // without that setting. Only the first word is returned.
    uint32_t w[4] = {};
    if (s)
        s->read(w, 0, nullptr);
    return w[0];
}

// Settings a build's controller model does not hold are left alone.
void set_setting(const Chip& chip, const char* name, uint32_t value)
{
    if (State* s = chip_state(chip, name))
        s->write_int(static_cast<int32_t>(value));
}

void set_field(const Chip& chip, const char* name, int lsb, int width, uint32_t value)
{
    // Changes one bit field and keeps the rest of the word. With lsb 8, width 4 and value 3 the
    // mask is 0xF00 and 0x300 is merged in; a value too wide for the field is cut by the mask. A
    // width of 32 has its own case because shifting a 32-bit word by 32 is undefined.
    const uint32_t mask = (width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1) << lsb;
    set_setting(chip, name, (get_setting(chip, name) & ~mask) | (value << lsb & mask));
}

Array* state_array(State* s)
{
    // Accepts null and gives null back, so the result of a failed lookup can be passed straight
    // in.
    return s ? dynamic_cast<Array*>(s->object()) : nullptr;
}

// One memory part and the three register words it needs. load_test_config_sdram_part writes each
// word to three states: the register, its reset value and the code_gen copy.
struct Sdram_part {
    const char* name;
    uint32_t memctl0, memctl1, meminit;
};

constexpr Sdram_part sdram_parts[] = {
    {"NEC_64Mb_4M_x_16_at_81_MHz", 0x018682C8, 0x01351141, 0x00121FA4},
    {"NEC_64Mb_4M_x_16_at_100_MHz", 0x01E182C8, 0x01351141, 0x00122710},
    {"SAMSUNG_64Mb_4M_x_16_at_81_MHz", 0x04F182C8, 0x01351141, 0x00123F48},
    {"SAMSUNG_64Mb_4M_x_16_at_100_MHz", 0x061A82C8, 0x01361141, 0x00124E20},
    {"SAMSUNG_64Mb_8M_x_8_at_81_MHz", 0x04F182C9, 0x02361241, 0x00123F48},
    {"SAMSUNG_64Mb_8M_x_8_at_100_MHz", 0x061A82C9, 0x01371141, 0x00124E20},
    {"SAMSUNG_128Mb_16M_x_8_at_81_MHz", 0x04F182CA, 0x02351141, 0x00123F48},
    {"SAMSUNG_128Mb_16M_x_8_at_100_MHz", 0x061A82CA, 0x02361141, 0x00124E20},
    {"MICRON_64Mb_4M_x_16_at_81_MHz", 0x04F182B8, 0x02351141, 0x00121FA4},
    {"MICRON_64Mb_4M_x_16_at_100_MHz", 0x061A82B8, 0x02351141, 0x00122710},
    {"MICRON_64Mb_8M_x_8_at_81_MHz", 0x04F182B9, 0x02351141, 0x00121FA4},
    {"MICRON_64Mb_8M_x_8_at_100_MHz", 0x061A82B9, 0x02351141, 0x00122710},
    {"MICRON_128Mb_16M_x_8_at_81_MHz", 0x04F182C9, 0x02351141, 0x00122710},
    {"MICRON_128Mb_16M_x_8_at_100_MHz", 0x061A82C9, 0x02361141, 0x00122710},
};

// The name must match a table entry exactly, case included. The result points into the constant
// table, so it stays valid and must not be freed; null means an unknown part.
const Sdram_part* find_part(const std::string& name)
{
    for (const Sdram_part& p : sdram_parts)
        if (name == p.name)
            return &p;
    return nullptr;
}

// The SRAM controller's CSR, as it is and as a reset sets it.
void set_sram_csr_bit(const Chip& chip, int bit, uint32_t value)
{
    // The bit goes to the live register and to its reset value, so that a later reset does not
    // bring the old bit back.
    set_field(chip, "sc.sram_csr", bit, 1, value);
    set_field(chip, "sc.art.sram_csr_reset_val", bit, 1, value);
}

void reset_sdram_checker(Chip& chip)
{
    // The timing checker is optional; a chip without one needs no reset.
    if (chip.sdram_timing)
        chip.sdram_timing->reset();
}

// Returns false only when the chip has a MAC timing checker and that checker refuses the
// parameters. The settings are written before that, so they stay changed even then.
bool set_mac_rdy_pin(Chip& chip, uint32_t v)
{
    set_setting(chip, "sc.art.use_mac_rdy_pin", v);
    set_setting(chip, "sc.use_rdy_pin_for_mac_refs", v);
    set_sram_csr_bit(chip, 19, v);
    if (!chip.mac_timing)
        return true;
    // The checker gets the latency and delay settings the chip holds now, along with the new pin
    // choice. A setting the chip lacks is passed as 0.
    return chip.mac_timing->set_mac_timing_params(
               get_setting(chip, "sc.art.mac_latency"), 0, get_setting(chip, "sc.art.mac_ce_assert_delay"),
               get_setting(chip, "sc.art.mac_ce_deassert_delay"),
               get_setting(chip, "sc.art.mac_rdwr_assert_delay"),
               get_setting(chip, "sc.art.mac_rdwr_deassert_delay"), 3, v) != 0;
}

// Applies one keyword to one chip. The caller handles sdram_config itself, and a keyword with no
// branch here changes nothing and gives no message.
void apply_param(Chip& chip, const Meta_param& p)
{
    const uint32_t v = static_cast<uint32_t>(p.value);
    const std::string& k = p.keyword;
    if (k == "amba_stream") {
        set_setting(chip, "art.enable_amba_vectors", v);
    } else if (k == "pcit_stream") {
        // The scheduler flag is shared by the whole simulation, while the setting below belongs to
        // this chip. With several chips the flag is simply written again with the same value.
        if (sched)
            sched->pcit_dira_enable = v;
        set_setting(chip, "art.enable_pcit_vectors", v);
    } else if (k == "little_endian") {
        // The register bit has the opposite sense to the merge setting: a value of 1 sets the
        // merge and clears bit 1, and 0 clears the merge and sets bit 1. Both the register and its
        // reset value follow.
        set_setting(chip, "dc.little_endian_merge", v ? 1 : 0);
        set_field(chip, "dc.csr._R_sdram_ctl", 1, 1, v ? 0 : 1);
        set_field(chip, "dc.art.sdram_ctl_reset_val", 1, 1, v ? 0 : 1);
    } else if (k == "sram_journal_threads") {
        chip.art.sram_journal_threads = v;
    } else if (k == "flow_thru") {
        set_setting(chip, "sc.art.flow_thru", v);
        set_sram_csr_bit(chip, 16, v);
    } else if (k == "16-bit_flash_mem") {
        set_setting(chip, "sc.flash_16", v);
    } else if (k == "bank_switch_delay") {
        set_setting(chip, "sc.art.bank_switch_delay", v);
        set_sram_csr_bit(chip, 15, v);
    } else if (k == "num_sdram_bank_bits") {
        set_setting(chip, "dc.bank_width", v);
    } else if (k == "num_sdram_row_bits") {
        set_setting(chip, "dc.row_width", v);
    } else if (k == "num_sdram_col_bits") {
        set_setting(chip, "dc.col_width", v);
    } else if (k == "sdram_cas_latency") {
        // The latency is kept twice, as a setting of its own and in bits 11:8 of the memctl0
        // register and its reset value. A value of 3 puts 0x300 there and leaves the other bits
        // alone.
        set_setting(chip, "dc.T_cl_param", v);
        set_field(chip, "dc.csr._R_sdram_memctl0", 8, 4, v);
        set_field(chip, "dc.art.sdram_memctl0_reset_val", 8, 4, v);
        reset_sdram_checker(chip);
    } else if (k == "sdram_burst_length") {
        set_setting(chip, "dc.max_burst_size", v);
        set_field(chip, "dc.csr._R_sdram_memctl0", 12, 4, v);
        set_field(chip, "dc.art.sdram_memctl0_reset_val", 12, 1, v);
        reset_sdram_checker(chip);
    } else if (k == "use_mac_rdy_pin") {
        if (!set_mac_rdy_pin(chip, v))
            sim_error("MAC timing change failed.\n");
    } else if (k == "read_lock_order_bit") {
        set_setting(chip, "sc.rd_lk_order", v);
    }
    // sdram_refresh_cnt: accepted, nothing to set.
}

// ---- reading a file ----

// Opens the versioned ".meta" file and reads it. false after a report.
bool read_file(Ast_node* name_node, const Meta_read_options& o, Meta_data& data, std::string* shown)
{
    const std::string name = versioned_file_name(ast_text(name_node), ".meta");
    *shown = name;
    FILE* f = open_file(name.c_str(), "r", nullptr, ".meta", 1, 0);
    if (!f) {
        sim_error("File, \"%s\", could not be opened.\n", name.c_str());
        return false;
    }
    const bool ok = read_meta_file(f, name.c_str(), o, data);
    // Closed before the result is looked at, so a file that fails to parse does not stay open.
    std::fclose(f);
    return ok;
}

// ---- the destinations of the memory sections ----

struct Destination {
    Array* array = nullptr;  // null: none in this chip (or a microengine type without one)
    Memory* memory = nullptr;
    bool skip = false;  // a microengine type while no microengine loads
    bool pci = false;
    const char* what = "";
};

// Maps a section's type number to its storage. It only looks things up, so the check and apply
// passes can both call it and reach the same place.
Destination destination(Chip& chip, Fbox* fbox, int type)
{
    Destination d;
    // With no microengine, as in the AMBA load, the section is marked to be skipped and not
    // treated as an error. With a microengine that lacks the array, skip stays false and the null
    // array is reported.
    auto fbox_array = [&](Array* a, const char* what) {
        if (!fbox)
            d.skip = true;
        d.array = a;
        d.what = what;
    };
    switch (type) {
    case 0:
        d.memory = chip.sram_mem.get();
        d.what = "the SRAM";
        break;
    case 1:
        d.memory = chip.sdram_mem.get();
        d.what = "the SDRAM";
        break;
    case 2:
        d.array = chip.fbi.scratch_pad.get();
        d.what = "the scratchpad";
        break;
    case 3:
    // Types 3 and 4 both lead to the same read transfer registers.
    case 4:
        fbox_array(fbox ? fbox->dp.sram_read_xfer.get() : nullptr, "the SRAM read transfer registers");
        break;
    case 5:
        fbox_array(fbox ? fbox->dp.sdram_read_xfer.get() : nullptr, "the SDRAM read transfer registers");
        break;
    case 6:
        fbox_array(fbox ? fbox->dp.sram_write_xfer.get() : nullptr, "the SRAM write transfer registers");
        break;
    case 7:
        fbox_array(fbox ? fbox->dp.sdram_write_xfer.get() : nullptr, "the SDRAM write transfer registers");
        break;
    case 8: fbox_array(fbox ? fbox->dp.gpr_a.get() : nullptr, "the A-bank registers"); break;
    case 9: fbox_array(fbox ? fbox->dp.gpr_b.get() : nullptr, "the B-bank registers"); break;
    case 10:
        d.array = chip.fbi.rfifo.get();
        d.what = "the receive FIFO";
        break;
    case 11:
        d.array = chip.fbi.tfifo.get();
        d.what = "the transmit FIFO";
        break;
    case 12:
        d.memory = chip.flash_mem.get();
        d.what = "the flash";
        break;
    case 13:
        d.memory = chip.mac_mem.get();
        d.what = "the MAC memory";
        break;
    case 14:
        // The PCI slaves have neither an array nor a memory here; their lines go out through the
        // transactor instead.
        d.pci = true;
        d.what = "the PCI slaves";
        break;
    }
    // A Memory is also an Array, so setting both lets the size check and the plain write go
    // through d.array for memories and register arrays alike.
    if (d.memory)
        d.array = d.memory;
    return d;
}

bool flash_16(const Chip& chip)
{
    return get_setting(chip, "sc.flash_16") & 1;
}

// Returns false after reporting, so a check can hand its result straight back to its caller.
bool bad_line(const std::string& file, int line, const char* what)
{
    sim_error("Initialization error occurred when reading meta file.\nMeta file \"%s\", line %d: %s\n",
              file.c_str(), line, what);
    return false;
}

// The elements a line of a section writes, each checked against its
// destination before anything is written.
bool check_memories(Chip& chip, Fbox* fbox, const Meta_data& data, const std::string& file)
{
    const bool f16 = flash_16(chip);
    for (const Meta_mem_section& s : data.memories) {
        const Destination d = destination(chip, fbox, s.type);
        if (d.skip)
            continue;
        // PCI addresses have no array to be checked against. The section only needs the
        // transactor, and one without lines passes even when that is missing.
        if (d.pci) {
            if (!s.lines.empty() && !pcit_transactor_present())
                return bad_line(file, s.line, "the PCI bus transactor is not part of this build");
            continue;
        }
        if (!d.array) {
            // Adding 4 skips the leading "the ", so "the flash" reads as "the chip has no flash".
            // A new entry in destination must therefore start its text the same way.
            if (!s.lines.empty())
                return bad_line(file, s.line, sim_format("the chip has no %s", d.what + 4).c_str());
            continue;
        }
        const uint64_t size = static_cast<uint64_t>(d.array->size());
        for (const Meta_mem_line& l : s.lines) {
            // Works out the highest element the line will touch, using the same address rules as
            // apply_memories; the two must change together. SDRAM address 5 falls in entry 2, and
            // 16-bit flash address 5 uses halves 10 and 11, so 11 is checked. The 64-bit
            // arithmetic keeps the doubled address from wrapping round to a small one that would
            // pass.
            uint64_t last = l.address;
            if (s.type == 1)
                last = l.address / 2;
            else if (s.type == 10 || s.type == 11)
                last = l.address2 / 2;
            else if (s.type == 12 && f16)
                last = 2ull * l.address + 1;
            if (last >= size)
                return bad_line(file, l.line,
                                sim_format("address %08X lies outside %s (%llu entries)",
                                           s.type == 10 || s.type == 11 ? l.address2 : l.address, d.what,
                                           static_cast<unsigned long long>(size))
                                    .c_str());
        }
    }
    for (const Meta_history& h : data.histories) {
        // Histories belong to memories alone, so no microengine is needed, and a type that leads
        // to a plain array is refused here. apply_histories relies on this and uses the memory
        // without a null test.
        const Destination d = destination(chip, nullptr, h.type);
        if (!d.memory)
            return bad_line(file, h.line, sim_format("the chip has no %s", d.what + 4).c_str());
        for (uint32_t a : h.addresses)
            if (a >= static_cast<uint32_t>(d.memory->size()))
                return bad_line(file, h.line,
                                sim_format("history address %08X lies outside %s", a, d.what).c_str());
    }
    // apply_journal uses each thread's array without testing it, so a thread that has none has to
    // be refused now.
    for (const Meta_journal_thread& j : data.journal)
        if (!thread_journal_array(chip, j.thread))
            return bad_line(
                file, 0, sim_format("the journal names thread %d, which the chip lacks", j.thread).c_str());
    return true;
}

void write_or_report(bool ok)
{
    // A failed write is reported but does not stop the load; the lines after it are still written.
    if (!ok)
        sim_error("Initialization error occurred when reading meta file.\n");
}

// Call this only after check_memories has passed: addresses and null storage are not checked again
// here.
void apply_memories(Chip& chip, Fbox* fbox, const Meta_data& data)
{
    const bool f16 = flash_16(chip);
    for (const Meta_mem_section& s : data.memories) {
        const Destination d = destination(chip, fbox, s.type);
        if (d.skip)
            continue;
        for (const Meta_mem_line& l : s.lines) {
            const int a = static_cast<int>(l.address);
            switch (s.type) {
            // SDRAM lines are addressed by 32-bit word, two to an entry. Address 5 writes half 1
            // of entry 2.
            case 1: write_or_report(d.memory->write_word(a / 2, l.value, a & 1)); break;
            case 10:
            case 11: {
                const int e = static_cast<int>(l.address2 / 2);
                // The line's two values fill words 0 and 1 of one FIFO entry. If the first write
                // fails the second is not tried, and the line gives one message.
                write_or_report(d.array->set_entry_word(e, l.value, 0) &&
                                d.array->set_entry_word(e, l.value2, 1));
                break;
            }
            case 12:
                // A 16-bit flash holds each 32-bit value as two elements, low half first. Value
                // 0xAABBCCDD at address 3 puts 0xCCDD in element 6 and 0xAABB in element 7.
                if (f16) {
                    write_or_report(d.memory->write_lw(2 * a, l.value & 0xFFFF) &&
                                    d.memory->write_lw(2 * a + 1, l.value >> 16));
                } else {
                    write_or_report(d.memory->write_lw(a, l.value));
                }
                break;
            // Only the low 16 bits of the address are passed to the transactor.
            case 14: write_or_report(pcit_write_uword(l.address & 0xFFFF, l.value, 15) != 0); break;
            // The remaining types take one 32-bit value at the address as given, through the array
            // pointer that destination also sets for memories.
            default: write_or_report(d.array->write_lw(a, l.value)); break;
            }
        }
    }
}

void apply_histories(Chip& chip, const Meta_data& data)
{
    for (const Meta_history& h : data.histories) {
        Memory* m = destination(chip, nullptr, h.type).memory;
        std::vector<int32_t> list;
        const bool present = !m->history().empty();
        // A record with a count of 0 or more starts a new list and replaces the old history, with
        // a warning if there was one. A negative count adds its addresses to the history already
        // there.
        if (h.count >= 0) {
            if (present)
                sim_warning("Redundant memory history data detected.\n");
        } else {
            list = m->history();
        }
        for (uint32_t a : h.addresses)
            list.push_back(static_cast<int32_t>(a));
        // The joined list is sorted again because added addresses can fall anywhere among the old
        // ones. Repeated addresses are kept.
        std::sort(list.begin(), list.end());
        m->set_history(std::move(list));
    }
}

void apply_journal(Chip& chip, const Meta_data& data)
{
    // A file without a journal leaves the chip's earlier journal values standing, and
    // load_amba_meta_data_cmd falls back on them.
    if (!data.has_journal)
        return;
    chip.art.journal_base = data.journal_base;
    chip.art.journal_end = data.journal_end;
    chip.art.num_journal_writes = static_cast<uint32_t>(data.journal_writes);
    for (const Meta_journal_thread& j : data.journal) {
        Array* a = thread_journal_array(chip, j.thread);
        // The array gets one 32-bit element per word, but at least one, so a thread with no words
        // does not ask for a size of zero.
        a->resize(std::max<int>(1, static_cast<int>(j.words.size())), 32);
        for (std::size_t i = 0; i < j.words.size(); ++i)
            a->write_lw(static_cast<int>(i), j.words[i]);
    }
}

// The state named name + suffix, which must be an array (or, for the
// "_valid" suffix, any state).
State* companion(const std::string& name, const char* suffix, bool array)
{
    const std::string full = name + suffix;
    // Failures are reported here, so callers need only stop when they get null.
    State* s = dynamic_cast<State*>(find_name(full.c_str()));
    if (!s) {
        sim_error("\"%s\" not found.\n", full.c_str());
        return nullptr;
    }
    if (array && !state_array(s)) {
        sim_error("\"%s\" is not an array object.\n", full.c_str());
        return nullptr;
    }
    return s;
}

Array* named_array(const std::string& name)
{
    // Reports a missing name and an object of the wrong kind with different messages, then returns
    // null for both.
    State* s = dynamic_cast<State*>(find_name(name.c_str()));
    if (!s) {
        sim_error("\"%s\" not found.\n", name.c_str());
        return nullptr;
    }
    Array* a = state_array(s);
    if (!a)
        sim_error("\"%s\" is not an array object.\n", name.c_str());
    return a;
}

// The entries, the "_1" array and the "_valid" state, then the two lines.
void apply_entries(Array& meta, int entries, int width, int words, Array& meta_1, State& valid,
                   const Meta_data& data, const std::string& file, const std::string& name)
{
    // The width must be 32 times the word count: load_meta passes 192 and 6, the AMBA load 352 and
    // 11.
    meta.resize(entries, width);
    // Each entry goes to the position given by its own index, not to its place in the file, so the
    // list may have gaps.
    for (const Meta_entry& e : data.entries)
        for (int k = 0; k < words; ++k)
            meta.set_entry_word(static_cast<int>(e.index), e.words[k], k);
    // The comparison words are packed from element 0, and the array keeps at least one element
    // when there are none.
    meta_1.resize(std::max<int>(1, static_cast<int>(data.compare_words.size())), 32);
    for (std::size_t i = 0; i < data.compare_words.size(); ++i)
        meta_1.write_lw(static_cast<int>(i), data.compare_words[i]);
    // The valid state is set last, when both arrays hold their new contents.
    valid.write_int(1);
    sim_print("Loaded ucode meta file, \"%s\" into \"%s\"\n", file.c_str(), name.c_str());
    sim_print("Loaded ucode meta file, \"%s_1\" into \"%s\"\n", file.c_str(), (name + "_1").c_str());
}

// ---- AMBA requests ----

using Request = std::array<uint32_t, AMBA_REQ_WORDS>;

// One planned reply of a PCI slave. These are collected while the requests are built and handed to
// the transactor only after all refusals are past.
struct Slave_behavior {
    int device;
    uint32_t address;
    int count;
    int kind;
};

void pcit_behaviors(uint32_t value, int count, int kind, std::vector<Slave_behavior>& out)
{
    // Bit 10 of the value chooses between device 2 and device 1 but also stays part of the
    // address. Value 0x405 gives device 2 and address 0x08001014.
    const int device = (value >> 10 & 1) ? 2 : 1;
    const uint32_t address = 0x08000000u + 4 * (value & 0x7FF);
    // Kind 0 is recorded as 8. Kind 2 gets a second record of kind 8 at the same address, which
    // must follow the first so that the two are queued in that order.
    out.push_back({device, address, count, kind == 0 ? 8 : kind});
    if (kind == 2)
        out.push_back({device, address, count, 8});
}

// The requests of one entry. false after a report.
bool build_requests(const Meta_entry& e, bool f16, std::vector<Request>& out,
                    std::vector<Slave_behavior>& behaviors)
{
    // Word 0 packs the request: type in bits 4:0, burst length in 8:5, target in 11:9, byte mask
    // in 19:12 and tag in 27:20. Word 1 gives the address value, and data starts at word 3.
    const uint32_t w0 = e.words[0];
    const uint32_t type = w0 & 0x1F;
    uint32_t value = e.words[1];
    // An entry of type 19 succeeds without producing a request.
    if (type == 19)
        return true;
    uint32_t t = w0 >> 5 & 0xF;
    const uint32_t u = w0 >> 9 & 7;
    const uint32_t mask = w0 >> 12 & 0xFF;
    const uint32_t tag = w0 >> 20 & 0xFF;
    uint32_t base = 0;
    bool known = true;
    // Target 2 sets the base by itself, with bit 28 choosing between two, so the type no longer
    // affects the address. It still decides between read and write below.
    if (u == 2) {
        base = (w0 >> 28 & 1) ? 0xD0000000u : 0xC0000000u;
    } else {
        switch (type) {
        case 0:
        case 2:
            switch (u) {
            case 1: base = 0; break;
            case 3: base = 0x38400000u; break;
            case 0: base = 0x10000000u; break;
            case 4: base = 0x68000000u; break;
            default: known = false; break;
            }
            break;
        case 1: base = 0x12000000u; break;
        case 3: base = 0x14000000u; break;
        case 7:
            // Here the length field is part of the address, not a burst: 3 gives 0x43 shifted up
            // by 23, which is 0x21800000. It must be used before it is overwritten with a burst of
            // 1.
            base = (t | 0x40) << 23;
            t = 1;
            break;
        case 8:
            base = (t | 0x48) << 23;
            // Clearing the value makes the request go to the base address itself, whatever word 1
            // held.
            value = 0;
            t = 1;
            break;
        case 9: base = 0x18800000u; break;
        case 10: base = 0x18000000u; break;
        case 16:
        case 17: base = 0x10000000u; break;
        case 20:
        case 21: base = 0x54000000u; break;
        default: known = false; break;
        }
    }
    if (!known) {
        sim_error("Unexpected command type found in while loading amba meta array.\n");
        return false;
    }
    // The upper half of the value describes the slave, so it is read first and then cut off before
    // the address is formed. Value 0x03020010 gives a delay of 3, kind 2 and an address offset of
    // 0x40.
    if (u == 4) {
        // The rest of the value: the slave's behaviour (bits 23:16) and its
        // TRDY delay (bits 31:24).
        pcit_behaviors(value, static_cast<int>(value >> 24), static_cast<int>(value >> 16 & 0xFF), behaviors);
        value &= 0xFFFF;
    }
    // For target 2 the value counts 8-byte units, and its top bit, which the multiplication pushes
    // out of the word, selects the upper 4 bytes. Value 0x80000002 gives the offset 0x14. For the
    // other targets the value counts 4-byte words.
    const uint32_t address = base | (u == 2 ? value * 8 + ((value >> 31) ? 4 : 0) : value * 4);
    const bool read = type == 0 || type == 1 || type == 8 || type == 17 || type == 20;
    Request r{};
    r[AMBA_WRITE] = read ? 0 : 1;
    r[AMBA_ADDRESS] = address;
    r[AMBA_SIZE] = 4;
    r[AMBA_BURST] = t;
    r[AMBA_NPBC] = tag;
    // The length field can reach 15 but a request holds 8 data words, so the copy stops there.
    // Words 3 to 10 are also the last of the 11 in an AMBA entry. Reads keep zero data.
    if (!read)
        for (uint32_t k = 0; k < t && k < 8; ++k)
            r[AMBA_DATA + k] = e.words[3 + k];
    if (!read && u == 1 && f16) {
        // 16-bit flash: every word becomes two halfword beats.
        const uint32_t burst = 2 * t;
        // Lengths up to 4 pass, giving at most 8 halfwords; a length of 5 would need 10, more than
        // the request's data holds.
        if (burst > 6 && burst != 8) {
            sim_error("Flash write decomposed into amba ref with burst > 8.\n");
            return false;
        }
        Request h = r;
        // The byte address doubles because each 32-bit word takes two flash elements. The halves
        // go out low first, as apply_memories stores them: 0xAABBCCDD becomes 0xCCDD, then 0xAABB.
        h[AMBA_ADDRESS] = address * 2;
        h[AMBA_SIZE] = 2;
        h[AMBA_BURST] = burst;
        for (uint32_t k = 0; k < t; ++k) {
            h[AMBA_DATA + 2 * k] = e.words[3 + k] & 0xFFFF;
            h[AMBA_DATA + 2 * k + 1] = e.words[3 + k] >> 16;
        }
        out.push_back(h);
        return true;
    }
    // A partly masked 8-byte access is split into two requests of one word. Mask 0x3C gives the
    // low word mask 0xC, its upper two bytes, and the high word mask 0x3, its lower two bytes. A
    // half with no bits set sends nothing, so mask 0 produces no request at all.
    if (u == 2 && mask != 0xFF) {
        if (mask & 0xF) {
            Request lo = r;
            lo[AMBA_BURST] = 1;
            if (!amba_packet_apply_byte_mask(lo.data(), mask & 0xF))
                return false;
            out.push_back(lo);
        }
        if (mask > 15) {
            Request hi = r;
            hi[AMBA_ADDRESS] = address + 4;
            hi[AMBA_BURST] = 1;
            // The copy carries both data words, so the second one has to move to the front for the
            // request to the upper word.
            hi[AMBA_DATA] = r[AMBA_DATA + 1];
            if (!amba_packet_apply_byte_mask(hi.data(), mask >> 4))
                return false;
            out.push_back(hi);
        }
        return true;
    }
    if (u == 4 && (mask & 0xF) != 15) {
        // A narrowed burst would step through the bytes of one word; the
        // mask is per word, so each word goes as a request of its own.
        for (uint32_t k = 0; k < t && k < 8; ++k) {
            Request w = r;
            w[AMBA_ADDRESS] = address + 4 * k;
            w[AMBA_BURST] = 1;
            w[AMBA_DATA] = r[AMBA_DATA + k];
            if (!amba_packet_apply_byte_mask(w.data(), mask & 0xF))
                return false;
            out.push_back(w);
        }
        return true;
    }
    out.push_back(r);
    return true;
}

Chip* chip_of(const std::string& name)
{
    Chip* c = find_chip_of_state(name.c_str());
    // Reports the failure itself; the caller only has to stop on null.
    if (!c)
        sim_error("Could not find chip name, \"%s\"\n", name.c_str());
    return c;
}

}  // namespace

// Narrows a request to the bytes in the mask, which must be one byte, an aligned half or the whole
// word. Any other mask, such as 5, is reported and leaves the request unchanged.
bool amba_packet_apply_byte_mask(uint32_t* r, uint32_t mask)
{
    uint32_t size = 0, offset = 0;
    switch (mask) {
    case 1:
        size = 1;
        offset = 0;
        break;
    case 2:
        size = 1;
        offset = 1;
        break;
    case 4:
        size = 1;
        offset = 2;
        break;
    case 8:
        size = 1;
        offset = 3;
        break;
    case 3:
        size = 2;
        offset = 0;
        break;
    case 12:
        size = 2;
        offset = 2;
        break;
    case 15:
        size = 4;
        offset = 0;
        break;
    default:
        sim_error("Invalid byte mask sent to modify_amba_packet_from_byte_mask() routine.\n");
        return false;
    }
    r[AMBA_SIZE] = size;
    // The address is first brought down to its word and then moved to the first byte selected, so
    // low address bits that were already set do not add up.
    r[AMBA_ADDRESS] = (r[AMBA_ADDRESS] & ~3u) | offset;
    // The selected bytes are moved to the bottom of the data word: with mask 12, 0xAABBCCDD
    // becomes 0xAABB and the address ends in offset 2. The full word is a separate case because a
    // shift by 32 is undefined.
    const uint32_t keep = size == 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
    for (uint32_t k = 0; k < r[AMBA_BURST] && k < 8; ++k)
        r[AMBA_DATA + k] = (r[AMBA_DATA + k] >> (8 * offset)) & keep;
    return true;
}

// Changes every chip in the list, not just one. An unknown part is refused before any chip is
// touched.
bool load_test_config_sdram_part(const std::string& part)
{
    const Sdram_part* p = find_part(part);
    if (!p) {
        sim_error("Unexpected sdram part configuration:  %s\n", part.c_str());
        return false;
    }
    for (Chip* c = chip_list(); c; c = c->next()) {
        set_setting(*c, "dc.csr._R_sdram_memctl0", p->memctl0);
        set_setting(*c, "dc.csr._R_sdram_memctl1", p->memctl1);
        set_setting(*c, "dc.csr._R_sdram_meminit", p->meminit);
        set_setting(*c, "dc.art.sdram_memctl0_reset_val", p->memctl0);
        set_setting(*c, "dc.art.sdram_memctl1_reset_val", p->memctl1);
        set_setting(*c, "dc.art.sdram_meminit_reset_val", p->meminit);
        set_setting(*c, "dc.art.code_gen_memctl0_val", p->memctl0);
        set_setting(*c, "dc.art.code_gen_memctl1_val", p->memctl1);
        set_setting(*c, "dc.art.code_gen_meminit_val", p->meminit);
    }
    return true;
}

bool apply_test_config(const Meta_data& data)
{
    // A file without parameters changes nothing, so the default widths below are not forced on a
    // chip that was set up earlier.
    if (data.params.empty())
        return true;
    // An unknown part refuses the whole configuration before any of it.
    for (const Meta_param& p : data.params)
        if (p.keyword == "sdram_config" && !find_part(p.word)) {
            sim_error("Unexpected sdram part configuration:  %s\n", p.word.c_str());
            return false;
        }
    // The widths start from fixed defaults on each load, so values from an earlier configuration
    // do not linger. They must come before the parameter loop, which may override them.
    for (Chip* c = chip_list(); c; c = c->next()) {
        set_setting(*c, "dc.bank_width", 2);
        set_setting(*c, "dc.row_width", 11);
        set_setting(*c, "dc.col_width", 9);
    }
    // Parameters take effect in file order and the last one wins. An sdram_config after
    // sdram_cas_latency replaces the whole memctl0 word, the latency field included.
    for (const Meta_param& p : data.params) {
        if (p.keyword == "sdram_config") {
            // The result can be ignored because the part names were all looked up before any
            // change was made.
            load_test_config_sdram_part(p.word);
            continue;
        }
        for (Chip* c = chip_list(); c; c = c->next())
            apply_param(*c, p);
    }
    // The controller splits addresses by its masks: they follow the new
    // widths as they would after a write of the register.
    for (Chip* c = chip_list(); c; c = c->next()) {
        set_sdram_addr_bits(c->dc, get_setting(*c, "dc.row_width"), get_setting(*c, "dc.col_width"));
        reset_sdram_checker(*c);
    }
    return true;
}

int load_test_config_cmd(Ast_node* tree)
{
    if (!tree || !tree->child(0))
        return CMD_DONE;
    Meta_read_options o;
    o.kind = Meta_read::CONFIG;
    Meta_data data;
    std::string file;
    // The configuration is applied only if the whole file was read. Failures show in messages
    // alone, since the command returns CMD_DONE either way.
    if (read_file(tree->child(0), o, data, &file))
        apply_test_config(data);
    return CMD_DONE;
}

int load_meta_cmd(Ast_node* tree)
{
    if (!tree || !tree->child(0) || !tree->child(1))
        return CMD_DONE;
    const std::string name = ast_text(tree->child(0));
    Array* meta = named_array(name);
    if (!meta)
        return CMD_DONE;
    Fbox* fbox = find_fbox_of_state(name.c_str());
    // The target name must lie within a microengine that has a chip and a control store, because
    // the code below uses both.
    if (!fbox || !fbox->chip || !fbox->ctl.ustore) {
        sim_error("\"%s\" belongs to no microengine.\n", name.c_str());
        return CMD_DONE;
    }
    State* meta_1 = companion(name, "_1", true);
    // The second lookup runs only if the first succeeded, so one missing state gives one message
    // and a null valid covers both failures.
    State* valid = meta_1 ? companion(name, "_valid", false) : nullptr;
    if (!valid)
        return CMD_DONE;
    Chip& chip = *fbox->chip;
    // The array has one entry more than the control store, and the same figure limits what the
    // reader accepts.
    const int entries = fbox->ctl.ustore->size() + 1;
    Meta_read_options o;
    o.kind = Meta_read::USTORE;
    // The journal option is set only for the load into microengine 0.
    o.journal = fbox->number == 0;
    o.max_entries = entries;
    Meta_data data;
    std::string file;
    // Reading and checking come before any change, so a file refused at this point leaves the chip
    // as it was.
    if (!read_file(tree->child(1), o, data, &file) || !check_memories(chip, fbox, data, file))
        return CMD_DONE;
    if (!apply_test_config(data))
        return CMD_DONE;
    apply_journal(chip, data);
    apply_memories(chip, fbox, data);
    apply_histories(chip, data);
    apply_entries(*meta, entries, 192, 6, *state_array(meta_1), *valid, data, file, name);
    return CMD_DONE;
}

// Works in two stages. First it resolves the states, reads and checks the file, builds the
// requests and makes sure there is somewhere to send them; then it changes the chip. A new check
// that can refuse the file belongs in the first stage.
int load_amba_meta_data_cmd(Ast_node* tree)
{
    if (!tree || !tree->child(0) || !tree->child(1))
        return CMD_DONE;
    const std::string name = ast_text(tree->child(0));
    Array* meta = named_array(name);
    if (!meta)
        return CMD_DONE;
    Chip* chip = chip_of(name);
    State* meta_1 = chip ? companion(name, "_1", true) : nullptr;
    State* valid = meta_1 ? companion(name, "_valid", false) : nullptr;
    if (!valid)
        return CMD_DONE;
    constexpr int entries = AMBA_META_ENTRIES;
    Meta_read_options o;
    o.kind = Meta_read::AMBA;
    o.max_entries = entries;
    Meta_data data;
    std::string file;
    // The null microengine makes sections meant for microengine registers pass unused, both in
    // this check and in apply_memories.
    if (!read_file(tree->child(1), o, data, &file) || !check_memories(*chip, nullptr, data, file))
        return CMD_DONE;
    // Every request is built before anything is queued.
    std::vector<Request> requests;
    std::vector<Slave_behavior> behaviors;
    const bool f16 = flash_16(*chip);
    // A test of the bus master alone carries the journal in this file.
    const bool journal = data.has_journal ? data.journal_writes != 0 : chip->art.num_journal_writes != 0;
    // Two single-word writes give the journal's base and end. They are added before the entries'
    // requests and so stand first in the queue.
    if (journal) {
        Request r{};
        r[AMBA_WRITE] = 1;
        r[AMBA_SIZE] = 4;
        r[AMBA_BURST] = 1;
        r[AMBA_ADDRESS] = 0x38000004u;
        r[AMBA_DATA] = data.has_journal ? data.journal_base : chip->art.journal_base;
        requests.push_back(r);
        r[AMBA_ADDRESS] = 0x3800000Cu;
        r[AMBA_DATA] = data.has_journal ? data.journal_end : chip->art.journal_end;
        requests.push_back(r);
    }
    uint32_t expected = 0;
    for (const Meta_entry& e : data.entries) {
        // The low byte of word 2 is the number of compares to expect from the entry. The sum is
        // kept aside and reaches the chip only when the load goes through.
        expected += e.words[2] & 0xFF;
        // A refused entry may already have added a request to the list. That does no harm, as the
        // lists are local and are dropped on return.
        if (!build_requests(e, f16, requests, behaviors)) {
            sim_print("Meta file \"%s\", line %d: the AMBA entry above was refused; nothing was "
                      "loaded.\n",
                      file.c_str(), e.line);
            return CMD_DONE;
        }
    }
    // A missing queue matters only if there is something to queue, so a file that yields no
    // requests still loads.
    if (!requests.empty() && !chip_env_hooks.amba_add_req) {
        sim_error("The AMBA bus-master queue is not available in this build yet.\n");
        return CMD_DONE;
    }
    if (!behaviors.empty() && !script_device_hooks.pcit_m_add_slave_behavior) {
        sim_error("The PCI bus transactor is not available in this build yet.\n");
        return CMD_DONE;
    }
    if (!apply_test_config(data))
        return CMD_DONE;
    apply_journal(*chip, data);
    apply_memories(*chip, nullptr, data);
    apply_histories(*chip, data);
    apply_entries(*meta, entries, 352, 11, *state_array(meta_1), *valid, data, file, name);
    // Added and not assigned, so compares still outstanding from an earlier load keep counting.
    // The index and return count, by contrast, start again from 0.
    chip->art.outstanding_amba_compares += expected;
    chip->art.meta_index = 0;
    chip->art.amba_return_cnt = 0;
    reset_amba_meta_cursor(*chip);
    for (const Slave_behavior& b : behaviors) {
        // The delay behaviour is given only for a count above 0, and before the one-time behaviour
        // for the same device and address.
        if (b.count > 0)
            script_device_hooks.pcit_m_add_slave_behavior(0, b.device, 0, b.address, 7, b.count);
        script_device_hooks.pcit_m_add_slave_behavior_once(0, b.device, 0, b.address, b.kind);
    }
    // The vector stores its fixed-size arrays back to back, so a pointer to the first word passes
    // all requests as one block. The test for an empty list must come first, because requests[0]
    // does not exist then. A failure here is reported, but what was loaded stays.
    if (!requests.empty() &&
        !chip_env_hooks.amba_add_req(chip->ax, static_cast<int>(requests.size()), requests[0].data(), 0))
        sim_error("The AMBA requests of \"%s\" could not all be queued.\n", file.c_str());
    chip->art.amba_meta_valid = 1;
    // The chip cycle looks at its settings again.
    note_state_write();
    return CMD_DONE;
}

// Returns CMD_EXIT at the first stage that fails and CMD_DONE if all pass. A journal or memory
// failure ends the command before the summary is printed.
int post_test_cmp_cmd(Ast_node*)
{
    // 1. The journals.
    for (Chip* c = chip_list(); c; c = c->next())
        if (!check_sram_journal(*c))
            return CMD_EXIT;
    // 2. The end-of-test records and the memories' expected writes.
    bool memories_ok = true;
    for (Chip* c = chip_list(); c; c = c->next()) {
        for (Fbox* f = fbox_list(c); f; f = f->next)
            if (f->art.ustore_meta_valid)
                meta_compare_p3(*f, true);
        // Some of a chip's memories can be absent, so each pointer is tested first.
        for (Memory* m : {c->sram_mem.get(), c->sdram_mem.get(), c->flash_mem.get(), c->mac_mem.get()})
            if (m && !m->check_end_of_test())
                memories_ok = false;
    }
    if (!memories_ok)
        return CMD_EXIT;
    // 3. The summary of every chip.
    for (Chip* c = chip_list(); c; c = c->next()) {
        // The totals for the memories and the transmit FIFO start from the chip's own counters,
        // and the loop adds those of its microengines. The ALU, condition code and transfer
        // register totals come from the microengines alone.
        uint32_t left = 0, right = 0, alu = 0, cc = 0, sram = c->art.num_sram_compares,
                 flash = c->art.num_flash_compares, mac = c->art.num_mac_compares,
                 sdram = c->art.num_sdram_compares, scratch = c->art.num_scratch_compares,
                 tfifo = c->art.num_tfifo_compares, sram_xfer = 0, sdram_xfer = 0;
        for (Fbox* f = fbox_list(c); f; f = f->next) {
            const Fbox_art& a = f->art;
            left += a.num_a_op_compares;
            right += a.num_b_op_compares;
            alu += a.num_alu_compares;
            cc += a.num_cc_compares;
            sram += a.num_sram_compares;
            flash += a.num_flash_compares;
            mac += a.num_mac_compares;
            sdram += a.num_sdram_compares;
            scratch += a.num_scratch_compares;
            tfifo += a.num_tfifo_compares;
            sram_xfer += a.num_sram_xfer_rd_compares;
            sdram_xfer += a.num_sdram_xfer_rd_compares;
        }
        const uint32_t total = left + right + alu + cc + sram + sdram + sram_xfer + sdram_xfer;
        const uint32_t period = sched ? sched->core_clk_period : 0;
        // Simulated time divided by the core clock period gives the cycles: time 1000 at period 10
        // is 100. Without a scheduler or a period the figure is 0, which also avoids dividing by
        // zero.
        const int cycles = period ? static_cast<int>(sched->time() / period) : 0;
        auto d = [](uint32_t v) { return static_cast<int>(v); };
        sim_print("Summary of meta-data comparisons for chip:  \"%s\"\n", c->name());
        sim_print("\tNumber of ALU/SHIFT left input compares:   %d\n", d(left));
        sim_print("\tNumber of ALU/SHIFT right input compares:  %d\n", d(right));
        sim_print("\tNumber of ALU compares:                    %d\n", d(alu));
        sim_print("\tNumber of condition code compares:         %d\n", d(cc));
        sim_print("\tNumber of SRAM memory compares:            %d\n", d(sram));
        sim_print("\tNumber of SRAM journal compares:           %d\n", d(c->art.num_sram_journal_compares));
        sim_print("\tNumber of FLASH memory compares:           %d\n", d(flash));
        sim_print("\tNumber of MAC memory compares:             %d\n", d(mac));
        sim_print("\tNumber of SDRAM memory compares:           %d\n", d(sdram));
        sim_print("\tNumber of SCRATCH memory compares:         %d\n", d(scratch));
        sim_print("\tNumber of T-FIFO compares:                 %d\n", d(tfifo));
        sim_print("\tNumber of sram xfer rd reg compares:       %d\n", d(sram_xfer));
        sim_print("\tNumber of sdram xfer rd reg compares:      %d\n", d(sdram_xfer));
        sim_print("\tNumber of sram amba rd compares:           %d\n", d(c->art.num_sram_amba_rd_compares));
        sim_print("\tNumber of sdram amba rd compares:          %d\n", d(c->art.num_sdram_amba_rd_compares));
        sim_print("\tNumber of PCI slave compares:              %d\n\n", d(c->art.num_pci_amba_rd_compares));
        sim_print("\tTotal number of meta-compares:             %d\n", d(total));
        sim_print("\tTotal number of shadow compares:           %d\n",
                  d(sched ? sched->shadow_compare_count : 0));
        sim_print("\tFbox simulation cycles performed:          %d\n\n\n", cycles);
    }
    // 4.
    const int32_t live = Meta_tag::live_count();
    // Tags still alive mean that some expected comparison data was not used up. This is tested
    // after the summary, so the counts are printed even when the test fails here.
    if (live > 0) {
        sim_error("%d unconsummed meta_tags exist after completion of test.\n", live);
        return CMD_EXIT;
    }
    return CMD_DONE;
}

void install_test_data_commands()
{
    // The end-of-test check walks a 16-bit flash by longword, as its
    // history counts it.
    kind_hooks.flash_16bit = [](Chip* c) { return c && flash_16(*c); };
    set_console_handler("load_test_config", load_test_config_cmd);
    set_console_handler("load_meta", load_meta_cmd);
    set_console_handler("load_amba_meta_data", load_amba_meta_data_cmd);
    set_console_handler("post_test_cmp", post_test_cmp_cmd);
}
