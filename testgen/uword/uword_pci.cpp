#include "testgen/uword/uword_pci.h"

#include "testgen/cg_chip.h"
#include "testgen/cg_fbox.h"
#include "testgen/keywords.h"
#include "testgen/model/cg_memory.h"
#include "testgen/model/registers.h"
#include "testgen/rand.h"
#include "testgen/uword/uword_chars.h"
#include "testgen/uword/uword_kind.h"

namespace {

using Chars = Uword_gen_chars;
using cg_kind::draw;
using cg_kind::fail;
using cg_kind::slot;

// The behaviours a slave can show for one reference and still end it.
constexpr int behaviors_used[] = {0, 1, 2, 3};

}  // namespace

void setup_pci_chars(Cg_fbox& f)
{
    auto c = f.default_chars->clone();
    c->dist[Chars::XFER_REG_CNT] = std::make_unique<Distribution>(9, xfer_count_names.data());
    c->dist[Chars::AMBA_ISSUE_DELAY_MIN] = std::make_unique<Distribution>(1, min_delay_name.data(), 0);
    c->dist[Chars::AMBA_ISSUE_DELAY_MAX] = std::make_unique<Distribution>(1, max_delay_name.data(), 0);
    c->dist[Chars::TRDY_DELAY] = std::make_unique<Distribution>(6, small_count_names.data());
    c->dist[Chars::SPEC_BEHAVIOR] = std::make_unique<Distribution>(10, pci_behavior_names.data());
    f.kind_chars[K_PCI] = std::move(c);
}

void finish_pci_chars(Cg_fbox& f)
{
    Chars* c = f.kind_chars[K_PCI].get();
    if (!c)
        return;
    // As every reference kind: no ALU, shift or branch choice.
    c->dist[Chars::ALU_OP].reset();
    c->shift_op.reset();
    c->dist[Chars::BR_TAKEN].reset();
    c->dist[Chars::BR_GUESSED].reset();
    c->br_type.reset();
    if (Distribution* d = c->dist[Chars::DEFERMENT].get())
        d->exclude({2, 3});
    if (Distribution* d = c->dist[Chars::CONTEXT_SWAP].get())
        d->limit_to({NO_SWAP, CTX_SWAP});
    if (Distribution* d = c->dist[Chars::XFER_REG_CNT].get())
        d->limit_to({1, 2, 3, 4, 5, 6, 7, 8});
    if (Distribution* d = c->dist[Chars::REF_CMD_TYPE].get())
        d->limit_to({CMD_READ, CMD_WRITE, CMD_READ_IO, CMD_WRITE_IO});
    if (Distribution* d = c->dist[Chars::SPEC_BEHAVIOR].get())
        d->limit_to(std::vector<int>(std::begin(behaviors_used), std::end(behaviors_used)));
    for (int k : {Chars::AMBA_ISSUE_DELAY_MIN, Chars::AMBA_ISSUE_DELAY_MAX})
        if (Distribution* d = c->dist[k].get(); d && d->weight(0) > 511)
            d->assign_weight(0, 511);
}

// The signal is none: the bus master's PCI reads end by their own return.
Cg_uword_pci::Cg_uword_pci(Cg_fbox* f, Cg_uword* p) : Cg_uword_io_ref(f, p, K_PCI, NO_SIGNAL) {}

Cg_uword_pci::~Cg_uword_pci()
{
    undo_slave();
    if (trdy_delay != 6)
        if (Distribution* d = slot(this, Chars::TRDY_DELAY))
            d->remove_sample(trdy_delay);
    if (spec_behavior != 10)
        if (Distribution* d = slot(this, Chars::SPEC_BEHAVIOR))
            d->remove_sample(spec_behavior);
}

Cg_uword* Cg_uword_pci::gen_uword(Cg_fbox* f, Cg_uword* previous)
{
    auto* u = new Cg_uword_pci(f, previous);
    u->second_half = cg_rand().rand_range(1, 0) == 1;
    Distribution* trdy = slot(u, Chars::TRDY_DELAY);
    const int t = draw(trdy);
    if (t < 0)
        return fail(u);
    u->trdy_delay = t;
    trdy->record_sample(t);
    Distribution* beh = slot(u, Chars::SPEC_BEHAVIOR);
    const int b = draw(beh);
    if (b < 0)
        return fail(u);
    u->spec_behavior = b;
    beh->record_sample(b);
    return gen_common(u, &f->regs.bank(Registers::SRAM_RD), &f->regs.bank(Registers::SRAM_WR),
                      f->chip->memory(Cg_chip::PCI_SLAVES), 19, SWAP_UNDRAWN);
}

void Cg_uword_pci::print_source()
{
    print_common_source();
    fbox->print("\t;Byte mask = 0x%X, trdy_delay = %d, spec_beh = %s\n", byte_mask, trdy_delay,
                spec_behavior >= 0 && spec_behavior < 10 ? pci_behavior_names[spec_behavior] : "");
    fbox->print("\t%s[ %s, %s, %s, %s, %s ], Byte mask = %X\n", "pci", command_name(),
                op_dest ? std::string(op_dest->print()).c_str() : "--",
                op_a ? std::string(op_a->print()).c_str() : "",
                op_b ? std::string(op_b->print()).c_str() : "", count_text().c_str(), byte_mask);
}

int Cg_uword_pci::print_amba_request()
{
    if (!fbox->is_amba || !fbox->meta_file)
        return 1;
    const uint32_t d = amba_issue_delay(this);
    const uint32_t first = static_cast<uint32_t>(command & 0x1F) | static_cast<uint32_t>(count & 0x1F) << 5 |
                           1u << 11 | static_cast<uint32_t>(byte_mask & 0xFF) << 12 | (d & 0xFF) << 20;
    const uint32_t second = (alu_out & 0x7FF) | static_cast<uint32_t>(spec_behavior & 0xFF) << 16 |
                            static_cast<uint32_t>(trdy_delay & 0xFF) << 24;
    const bool writes = command == CMD_WRITE || command == CMD_WRITE_IO;
    return write_amba_request(this, first, second, writes ? written_data : std::vector<uint32_t>{});
}

std::vector<int> Cg_uword_pci::slave_behaviors(int spec_behavior, int trdy_delay)
{
    std::vector<int> v;
    const int kind = spec_behavior == 0 ? 8 : spec_behavior;
    for (int pass = 0; pass < (spec_behavior == 2 ? 2 : 1); ++pass) {
        if (trdy_delay > 0)
            v.push_back(7);
        v.push_back(pass == 0 ? kind : 8);
    }
    return v;
}

// Every request's behaviours are set up on the slave before the run, and
// each transaction that reaches a word uses that word's next one, whoever
// set it up: a behaviour behind a TRDY# delay acts on a later transaction.
// A disconnect without data is retried, the retry reaching the word again;
// a target abort ends the transaction; the rest only delay or disconnect
// with data, which the unit finishes.
void Cg_uword_pci::meet_slave()
{
    undo_slave();
    aborted_words = 0;
    abort_drops_rest = false;
    set_up_at_ = slave_key(alu_out);
    const std::vector<int> mine = slave_behaviors(spec_behavior, trdy_delay);
    std::vector<int>& list = fbox->pci_behaviors[set_up_at_];
    list.insert(list.end(), mine.begin(), mine.end());
    set_up_ = mine.size();
    // A memory write is one burst, dropped from the aborted word on; the
    // rest goes out word by word.
    const bool burst = command == CMD_WRITE;
    abort_drops_rest = burst;
    for (int i = 0; i < count && i < 32; ++i) {
        const uint32_t key = slave_key(alu_out + static_cast<uint32_t>(i));
        auto it = fbox->pci_behaviors.find(key);
        const std::vector<int>* at = it == fbox->pci_behaviors.end() ? nullptr : &it->second;
        size_t& used = fbox->pci_behaviors_used[key];
        int kind = 0;
        do {
            kind = at && used < at->size() ? (*at)[used] : 0;
            ++used;
            used_.push_back(key);
        } while (kind == 2);
        if (kind == 1) {
            aborted_words |= 1u << i;
            if (burst)
                break;
        }
    }
}

void Cg_uword_pci::undo_slave()
{
    for (auto it = used_.rbegin(); it != used_.rend(); ++it)
        --fbox->pci_behaviors_used[*it];
    used_.clear();
    if (set_up_) {
        std::vector<int>& list = fbox->pci_behaviors[set_up_at_];
        list.resize(list.size() - set_up_);
        set_up_ = 0;
    }
}

// ---- the bus master's request records --------------------------------------------------

uint32_t amba_issue_delay(Cg_uword* u)
{
    Chars* c = u->chars();
    Distribution* lo = c ? c->slot(Chars::AMBA_ISSUE_DELAY_MIN) : nullptr;
    Distribution* hi = c ? c->slot(Chars::AMBA_ISSUE_DELAY_MAX) : nullptr;
    const uint32_t a = lo ? static_cast<uint32_t>(lo->weight(0)) : 0;
    const uint32_t b = hi ? static_cast<uint32_t>(hi->weight(0)) : 0;
    // Both 0 is no delay: a draw there would give a whole random word.
    uint32_t d = a == 0 && b == 0 ? 0 : cg_rand().rand_range(a, b);
    if (u->fbox->printing) {
        u->fbox->printing = false;
        if (d < 1)
            d = 1;
    }
    return d;
}

int write_amba_request(Cg_uword* u, uint32_t first, uint32_t second, const std::vector<uint32_t>& data)
{
    FILE* m = u->fbox->meta_file;
    if (!m)
        return 0;
    std::fprintf(m, ".%08X %08X %08X   ", first, second, u->cmp_records);
    for (uint32_t w : data)
        std::fprintf(m, "%08X ", w);
    std::fprintf(m, "\n");
    return 1;
}

// ---- SRAM and SDRAM requests of the bus master -----------------------------------------

int Cg_uword_sram::print_amba_request()
{
    if (!fbox->is_amba || !fbox->meta_file)
        return 1;
    const uint32_t d = amba_issue_delay(this);
    const bool list = command == CMD_PUSH || command == CMD_POP;
    uint32_t first = static_cast<uint32_t>(command & 0x1F) |
                     static_cast<uint32_t>((list ? pushpop_queue : count) & 0xF) << 5 | (d & 0xFF) << 20;
    uint32_t address = alu_out;
    // Flash and MAC are told apart by address bits the request carries as
    // a target field instead.
    if (address & 1u << 21) {
        if ((address & 7u << 20) == 7u << 20) {
            address &= ~(7u << 20);
            first |= 3u << 9;
        } else {
            address &= ~(1u << 21);
            first |= 1u << 9;
        }
    }
    const bool writes =
        command == CMD_WRITE || command == CMD_BIT_SET || command == CMD_BIT_CLR || command == CMD_WRITE_IO;
    // A push's data word is the address itself: the record carries none.
    return write_amba_request(this, first, address, writes ? written_data : std::vector<uint32_t>{});
}

int Cg_uword_sdram::print_amba_request()
{
    if (!fbox->is_amba || !fbox->meta_file)
        return 1;
    const uint32_t d = amba_issue_delay(this);
    const uint32_t first = static_cast<uint32_t>(command & 0x1F) | static_cast<uint32_t>(count & 0x1F) << 5 |
                           1u << 10 | static_cast<uint32_t>(byte_mask & 0xFF) << 12 | (d & 0xFF) << 20 |
                           (amba_prefetch ? 1u : 0u) << 28;
    const uint32_t second = (alu_out & 0x7FFFFFFF) | (second_half ? 1u : 0u) << 31;
    return write_amba_request(this, first, second,
                              command == CMD_WRITE ? written_data : std::vector<uint32_t>{});
}
