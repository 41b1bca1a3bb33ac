// The test generator's characteristic files, read into a chip's stream
// records (an ALU record as the generator makes one) and into the PCI
// settings. Whatever a file sets, every distribution keeps weights of zero
// or more that add up to its total.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/harness.h"
#include "kernel/sim/schedule.h"
#include "testgen/cg_chip.h"
#include "testgen/keywords.h"
#include "testgen/rand.h"

namespace {

void check(const Distribution* d, const char* what)
{
    if (!d)
        return;
    long long sum = 0;
    for (int i = 0; i < d->size(); ++i) {
        if (d->weight(i) < 0)
            fuzz::fail("%s: weight %d is %d", what, i, d->weight(i));
        sum += d->weight(i);
    }
    if (sum != d->total_weight())
        fuzz::fail("%s: weights add up to %lld, the total says %d", what, sum, d->total_weight());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("characteristics");
    static Schedule schedule;
    schedule.callbacks.output_message = [](const char*) {};
    schedule.error_handle_mode = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::write_file("input.chr", data, size);
    for (bool streams : {true, false}) {
        sched->error_count = 0;  // a chip is made only while no error stands
        cg_rand().srand(5);
        cg_make_run_dists();
        cg_characteristic_file().clear();  // the chip reads the file as it is made: not yet
        auto chip = std::make_unique<Cg_chip>("t", 1, 4, false, false, 0, false, 3);
        if (!chip->complete)
            fuzz::fail("no chip to read into");
        Cg_fbox* fb = chip->fboxes[0];
        auto rec = std::make_unique<Uword_gen_chars>();
        rec->src_op = std::make_unique<Op_gen>(fb, 0, 16);
        rec->shift_op = std::make_unique<Shift_op_gen>();
        rec->dist[Uword_gen_chars::ALU_OP] = std::make_unique<Distribution>(15, alu_op_names.data());
        rec->dist[Uword_gen_chars::CONTEXT_SWAP] = std::make_unique<Distribution>(6, ctx_swap_names.data());
        fb->kind_chars[0] = std::move(rec);
        chip->pcit_settings.byte_mask_dist = std::make_unique<Distribution>(16);
        chip->pcit_settings.pci_cmd = std::make_unique<Distribution>(9, pci_cmd_names.data());
        cg_characteristic_file() = "input.chr";
        if (!chip->read_characteristics(streams ? fb : nullptr))
            continue;
        const Uword_gen_chars& alu = *fb->kind_chars[0];
        check(fb->kind_dist.get(), "kinds");
        check(alu.src_op->op_type_dist.get(), "operand types");
        check(alu.src_op->reg_bank_dist.get(), "register banks");
        check(alu.shift_op->shift_type_dist.get(), "shift types");
        check(alu.shift_op->shift_amount_dist.get(), "shift amounts");
        check(alu.dist[Uword_gen_chars::ALU_OP].get(), "ALU operations");
        check(alu.dist[Uword_gen_chars::CONTEXT_SWAP].get(), "context swaps");
        check(chip->pcit_settings.byte_mask_dist.get(), "byte masks");
        check(chip->pcit_settings.pci_cmd.get(), "PCI commands");
    }
    cg_characteristic_file().clear();
    return 0;
}
