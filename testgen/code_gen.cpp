/*
 * Runs one test generation from seed to files, keeping the model in a single function-local slot.
 * run_code_gen decodes the mode word and seeds the shared random source, then builds the model,
 * which must report itself complete before any stream is generated. One flag, ok, runs through the
 * later stages, so the first failure skips the rest and leads to removal of the listed files. Both
 * exits tear the model down before returning.
 */
#include "testgen/code_gen.h"

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "kernel/messages.h"
#include "testgen/cg_chip.h"
#include "testgen/dma_test.h"
#include "testgen/rand.h"

namespace {

std::unique_ptr<Cg_chip>& code_gen_model()
{
    static std::unique_ptr<Cg_chip> chip;
    return chip;
}

bool build_code_gen_model(const char* name, int engines, bool amba, bool pci_amba, int sdram_mb,
                          bool os_layout, int revision)
{
    cg_make_run_dists();
    code_gen_model() =
        std::make_unique<Cg_chip>(name, engines, 4, amba, pci_amba, sdram_mb, os_layout, revision);
    return code_gen_model()->complete;
}

// Works with an empty slot too. The flag is set while the chip still exists, so code run by its
// destruction can see it, and the three distributions go only after the chip.
void destroy_code_gen_model()
{
    auto& chip = code_gen_model();
    if (chip)
        chip->tearing_down = true;
    chip.reset();
    auto& d = cg_run_dists();
    d.uword_kinds.reset();
    d.sdram_parts.reset();
    d.sdram_configs.reset();
}

}  // namespace

int run_code_gen(int seed, const char* char_file, const char* output_name, unsigned mode, int, int index,
                 int sdram_mb, int revision)
{
    const int engines = static_cast<int>(mode & 0xF);
    const bool os_layout = mode & 0x10000;
    // Bit 16 overrides bit 4: mode 0x10012 gives two engines with os_layout true and amba false.
    const bool amba = (mode & 0x10) && !os_layout;
    const bool pcit = mode & 0xF00;
    const bool pci_amba = mode & 0xF000;
    const bool dma = mode & 0xF00000;

    Rand& rnd = cg_rand();
    if (seed == -1) {
        rnd.seed = static_cast<uint32_t>(std::time(nullptr)) & 0x7FFF;
        rnd.seed_from_clock = true;
    } else {
        rnd.seed = static_cast<uint32_t>(seed);
        rnd.seed_from_clock = false;
    }
    rnd.srand(rnd.seed);
    std::printf("Initial seed = %d\n", static_cast<int>(rnd.seed));
    std::fflush(stdout);
    cg_characteristic_file() = char_file ? char_file : "";

    const std::string name = output_name && *output_name ? output_name : code_gen_default_name;
    if (!build_code_gen_model(name.c_str(), engines, amba, pci_amba, sdram_mb, os_layout, revision)) {
        destroy_code_gen_model();
        return 0;
    }
    Cg_chip& chip = *code_gen_model();
    bool ok = !pcit || chip.gen_pcit_masters();
    // All streams are generated before the first is printed, so a failure here leaves print_code
    // uncalled.
    for (int i = 0; ok && i < chip.num_streams; ++i)
        ok = chip.fboxes[i]->gen_code();
    for (int i = 0; ok && i < chip.num_streams; ++i)
        ok = chip.fboxes[i]->print_code(i == 0, index);
    // Each file is listed once it is in place: one that could not be
    // written whole never replaced the one before.
    if (ok && pcit)
        ok = chip.write_pcit_stream();
    if (ok && dma) {
        Fbox_dma_test test;
        test.build();
        ok = test.write_files();
        if (ok) {
            // These names must match what write_files creates, because the cleanup below removes
            // files by this list.
            chip.written_files.push_back("fbox_dma.uc");
            chip.written_files.push_back("fbox_dma.meta");
        }
    }
    if (!ok) {
        sim_error("Code_gen failed to generate a complete ucode set.\n");
        // A partial test would load and fail for the wrong reason.
        for (const std::string& f : chip.written_files)
            std::remove(f.c_str());
    }
    destroy_code_gen_model();
    return ok ? 1 : 0;
}
