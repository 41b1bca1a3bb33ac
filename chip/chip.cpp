#include "chip/chip.h"

#include <cinttypes>
#include <cstring>

#include "chip/pci_eval.h"
#include "chip/sim_params.h"
#include "kernel/kernel_hooks.h"
#include "kernel/messages.h"
#include "kernel/schedule.h"

namespace {

Chip* chips_head = nullptr;

// First components of state names that belong to the unnamed default chip.
const char* const unit_names[] = {"f0",  "f1",  "f2", "f3",  "f4",    "f5",   "fbi",
                                  "sc",  "dc",  "pci", "sdram", "sram", "flash"};

}  // namespace

Chip::Chip(const char* name) : name_(name ? name : "")
{
    if (!name_.empty())
        prefix_ = name_ + ".";
    Chip** link = &chips_head;
    while (*link)
        link = &(*link)->next_;
    *link = this;
}

Chip::~Chip()
{
    for (Chip** link = &chips_head; *link; link = &(*link)->next_) {
        if (*link == this) {
            *link = next_;
            break;
        }
    }
}

void Chip::print_status() const
{
    sim_print("  chip \"%s\"\n", name_.c_str());
}

Chip* chip_list()
{
    return chips_head;
}

int chip_count()
{
    int n = 0;
    for (Chip* c = chips_head; c; c = c->next())
        ++n;
    return n;
}

Chip* find_chip(const char* name)
{
    if (!name)
        return nullptr;
    const char* dot = strchr(name, '.');
    size_t len = dot ? static_cast<size_t>(dot - name) : strlen(name);
    Chip* unnamed = nullptr;
    for (Chip* c = chips_head; c; c = c->next()) {
        if (!*c->name())
            unnamed = c;
        else if (strlen(c->name()) == len && strncmp(c->name(), name, len) == 0)
            return c;
    }
    if (!unnamed)
        return nullptr;
    for (const char* unit : unit_names)
        if (strlen(unit) == len && strncmp(unit, name, len) == 0)
            return unnamed;
    return nullptr;
}

void print_chips_status()
{
    for (Chip* c = chips_head; c; c = c->next())
        c->print_status();
}

int fbox_cmd(const Ast_node*)
{
    if (!sched)
        return 1;
    sim_print("\nSimulation Time:  %" PRIu64 " (core cycles); %" PRIu64 " (f_bus cycles) %" PRIu64
              " (pci cycles)\n\n",
              sched->clock_cycle(CLK_CORE), sched->clock_cycle(CLK_FBUS),
              sched->clock_cycle(CLK_PCI));
    sim_print("NOTE:  \"double click\" CTRL-C to halt simulation.\n\n");
    return 1;
}

void core_domain_step()
{
}

void fbus_domain_step()
{
    sched->copy_pin_connections();
}

void pci_domain_step()
{
}

namespace {

int show_status()
{
    return fbox_cmd(nullptr);
}

}  // namespace

void install_chip_hooks()
{
    kernel_hooks.domain_step[CLK_CORE] = core_domain_step;
    kernel_hooks.domain_step[CLK_FBUS] = fbus_domain_step;
    kernel_hooks.domain_step[CLK_PCI] = pci_domain_step;
    kernel_hooks.show_status = show_status;
    kernel_hooks.chip_count = chip_count;
    kernel_hooks.print_chips_status = print_chips_status;
    kernel_hooks.register_sim_params = register_sim_params;
    kernel_hooks.set_sim_param_defaults = [] { set_sim_param_defaults(); };
    kernel_hooks.pci_message_number = &pci_message_number;
}
