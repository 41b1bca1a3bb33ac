/*
 * Draws the random settings of one chip and builds the stream generators and memory models that
 * depend on them. The constructor works in a fixed order: argument checks, streams with their
 * characteristics, mode bits, hash multipliers, SDRAM geometry, and last the memories, whose sizes
 * come from the earlier draws. The draws share the generator behind cg_rand(), so adding, dropping
 * or moving one changes the values that follow for the same seed. A failing step is reported and
 * leaves the constructor early, so complete tells a finished chip from a partial one.
 */
#include "testgen/cg_chip.h"

#include <cstdarg>

#include "testgen/keywords.h"
#include "testgen/rand.h"

// The drawn geometry indexes this table, and the size switch in the constructor names its rows by
// number, so the order matters. Each size agrees with 8 bytes per location: 1 + 11 + 8 bits
// address 1M locations, which gives 8 MB.
const Sdram_config sdram_configs[9] = {
    {"1_11_8", 1, 11, 8, 8},     {"1_11_9", 1, 11, 9, 16},  {"1_13_8", 1, 13, 8, 32},
    {"1_13_9", 1, 13, 9, 64},    {"2_12_8", 2, 12, 8, 32},  {"2_12_9", 2, 12, 9, 64},
    {"2_12_10", 2, 12, 10, 128}, {"2_13_9", 2, 13, 9, 128}, {"2_13_10", 2, 13, 10, 256},
};

Cg_run_dists& cg_run_dists()
{
    static Cg_run_dists d;
    return d;
}

std::string& cg_characteristic_file()
{
    static std::string name;
    return name;
}

// Replaces all three Distributions, so weights set on earlier ones are lost. The constructor calls
// it only when uword_kinds is empty; whoever creates that one alone must create the other two as
// well.
void cg_make_run_dists()
{
    auto& d = cg_run_dists();
    d.uword_kinds = std::make_unique<Distribution>(25, uword_kind_names.data());
    d.uword_kinds->exclude(
        {keyword_index(uword_kind_names, "unsupported3"), keyword_index(uword_kind_names, "unsupported4"),
         keyword_index(uword_kind_names, "unsupported5"), keyword_index(uword_kind_names, "nop"),
         keyword_index(uword_kind_names, "load_bset_result")});
    d.sdram_parts = std::make_unique<Distribution>(sdram_part_names.size, sdram_part_names.data());
    d.sdram_configs = std::make_unique<Distribution>(9, sdram_geometry_names.data());
}

Cg_chip::Cg_chip(const char* run_name, int num_fboxes, int threads, bool amba_stream, bool pci_amba,
                 int sdram_mb, bool os, int chip_revision)
{
    os_layout = os;
    sdram_size = sdram_mb;
    // Six streams plus the bus master fill the seven entries of fboxes. Zero is accepted only when
    // the bus master gives the run its one stream.
    if (num_fboxes > 6 || num_fboxes < 0 || (num_fboxes == 0 && !amba_stream)) {
        sim_error("Illegal number of fboxes specified in Cg_chip::Cg_chip()\n");
        return;
    }
    if (pci_amba && !amba_stream) {
        sim_error("Trying to generate PCI Amba transactions without an Amba stream.\n");
        return;
    }
    pci_via_amba = pci_amba;
    num_streams = num_fboxes + (amba_stream ? 1 : 0);
    threads_per_fbox = threads;
    uwords_per_fbox = 800;
    // Only the pointer is kept, so the caller's string must outlive the chip.
    name = run_name ? run_name : "";
    Rand& rnd = cg_rand();
    if (!cg_run_dists().uword_kinds)
        cg_make_run_dists();

    const int segments = chip_revision < 3 ? 1 : 2;
    for (int i = 0; i < num_streams; ++i) {
        // The bus master takes the last index: with 6 fboxes it is stream 6. It gets 150 uwords
        // instead of uwords_per_fbox.
        bool is_amba = amba_stream && i == num_streams - 1;
        owned_fboxes_.push_back(std::make_unique<Cg_fbox>(this, name, i, is_amba, threads,
                                                          is_amba ? 150 : uwords_per_fbox, segments));
        fboxes[i] = owned_fboxes_.back().get();
        if (is_amba)
            amba_fbox = fboxes[i];
        if (!read_characteristics(fboxes[i]))
            return;
        fboxes[i]->finish_chars();
    }

    little_endian = static_cast<int>(rnd.rand_range(1, 0));
    bank_switch_delay = static_cast<int>(rnd.rand_range(1, 0));
    flow_thru = static_cast<int>(rnd.rand_range(1, 0));
    flash_16bit = static_cast<int>(rnd.rand_range(1, 0));
    read_lock_order_bit = static_cast<int>(rnd.rand_range(1, 0));
    use_mac_rdy_pin = static_cast<int>(rnd.rand_range(1, 0));

    // A multiplier with either half already non-zero is kept and uses no draws. The mask below
    // leaves 16 high bits, which with the 32 low ones make 48.
    if (hash48_lo == 0 && hash48_hi == 0) {
        hash48_lo = rnd.rand_range(0, 0);
        hash48_hi = rnd.rand_range(0, 0) & 0xFFFF;
    }
    if (hash64_lo == 0 && hash64_hi == 0) {
        hash64_lo = rnd.rand_range(0, 0);
        hash64_hi = rnd.rand_range(0, 0);
    }

    auto& dists = cg_run_dists();
    rnd.rand(dists.sdram_parts.get());  // drawn for the order of draws; the part stays 0
    sdram_part = 0;
    sdram_refresh_cnt = static_cast<int>(rnd.rand_range(100, 2000));

    // A size of 0 leaves the choice of geometry open. Up to this point sdram_size is in MB.
    if (sdram_size) {
        if (os_layout && sdram_size < 32)
            sim_warning(
                "A user-specified sdram size of %dMB is < 32MB ==> this conflicts with the embedded OS mem config.\n",
                static_cast<int>(sdram_size));
        Distribution& cfg = *dists.sdram_configs;
        switch (sdram_size) {
        // The numbers are rows of sdram_configs: 32 MB can be row 2 (1_13_8) or row 4 (2_12_8),
        // while 8, 16 and 256 MB have one row each.
        case 8: cfg.limit_to({0}); break;
        case 16: cfg.limit_to({1}); break;
        case 32: cfg.limit_to({2, 4}); break;
        case 64: cfg.limit_to({3, 5}); break;
        case 128: cfg.limit_to({6, 7}); break;
        case 256: cfg.limit_to({8}); break;
        default:
            // No configuration has that size: refused rather than drawn at random.
            sim_error("%d is an illegal sdram memory size specification.\n", static_cast<int>(sdram_size));
            return;
        }
    }
    if (dists.sdram_configs->total_weight() <= 0) {
        sim_error("No valid sdram memory configuration to randomly select.\n");
        return;
    }
    sdram_geometry = rnd.rand(dists.sdram_configs.get());
    sdram_cas_latency = static_cast<int>(rnd.rand_range(2, 3));
    sdram_max_burst = rnd.rand_range(1, 0) ? 8 : 4;
    if (sdram_geometry < 0 || sdram_geometry > 8) {
        sim_error("Unexpected SDRAM configuration:  %d\n", sdram_geometry);
        return;
    }
    const Sdram_config& g = sdram_configs[sdram_geometry];
    sdram_bank_bits = g.bank_bits;
    sdram_row_bits = g.row_bits;
    sdram_col_bits = g.col_bits;
    // The unit changes from MB to bytes here, so the switch above must have run already: 8 becomes
    // 8388608.
    sdram_size = static_cast<int64_t>(g.size_mb) << 20;

    struct Mem_def {
        int type;
        bool random;
        const char* name;
        uint32_t size;
        int per_thread, common, region;
    };
    // The rows stand in the order of enum Slot. The flash and SDRAM sizes use flash_16bit and
    // sdram_size, so the table can be built only after both are settled.
    const Mem_def defs[SLOTS] = {
        {13, true, "sram", os_layout ? 2u << 20 : 8u << 20, 4, 3, 16},
        {13, true, "flash", flash_16bit ? 4u << 20 : 8u << 20, 4, 0, 16},
        {13, true, "mac", 2u << 20, 4, 0, 16},
        {15, true, "sdram", static_cast<uint32_t>(sdram_size), 4, 0, 32},
        {14, false, "scratch", 1024, 1, 0, 8},
        {16, false, "r-fifo", 1280, 1, 0, 12},
        {17, false, "t-fifo", 1280, 1, 0, 12},
        {21, false, "pci-slaves", 16u << 10, 0, 2, 2048},
    };
    for (int s = 0; s < SLOTS; ++s) {
        const Mem_def& d = defs[s];
        owned_memories_.push_back(std::make_unique<Cg_memory>(this, d.type, d.random, d.name, d.size,
                                                              d.per_thread, d.common, d.region));
        memory_list.push_back(owned_memories_.back().get());
    }
    complete = true;
}

Cg_chip::~Cg_chip()
{
    tearing_down = true;
    // Memories hold base registers of the stream generators: free them first.
    memory_list.clear();
    owned_memories_.clear();
    owned_fboxes_.clear();
}

// Formats the text once and sends it to log_file when one is set, otherwise to the simulator's own
// output.
void Cg_chip::log(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string text = sim_vformat(format, ap);
    va_end(ap);
    if (log_file)
        std::fputs(text.c_str(), log_file);
    else
        sim_print_strings(text.c_str());
}
