#include "chip/dira_chip_services.h"

#include "chip/base/board.h"
#include "chip/chip.h"
#include "kernel/dira/dira_services.h"
#include "kernel/messages.h"
#include "kernel/ucode/ucode.h"

namespace {

void* service_find_chip(const char* name)
{
    return find_chip(name);
}

// Every chip searched that lacks the microengine warns (Chip::find_fbox),
// as the host is told which chips were looked at.
Ucode* service_find_fbox_store(const char* fbox_name)
{
    if (!fbox_name)
        return nullptr;
    for (Chip* c = chip_list(); c; c = c->next())
        if (Fbox* f = c->find_fbox(fbox_name))
            return f->ctl.ustore.get();
    return nullptr;
}

// The AMBA entries reach the chip's bus-master transactor through the
// environment hooks; a build without one says so rather than pretending
// the chip is unknown.
bool amba_master_present(const void* chip, bool present)
{
    if (present)
        return true;
    sim_error("This build has no AMBA bus master; chip \"%s\" takes no AMBA requests.\n",
              static_cast<const Chip*>(chip)->name());
    return false;
}

int service_amba_add_req(void* chip, int count, const uint32_t* records, int end_marker)
{
    if (!amba_master_present(chip, chip_env_hooks.amba_add_req != nullptr))
        return 0;
    return chip_env_hooks.amba_add_req(static_cast<Chip*>(chip)->ax, count, records, end_marker);
}

int service_amba_get_read_data(void* chip, uint32_t* word)
{
    if (!amba_master_present(chip, chip_env_hooks.amba_get_read_data != nullptr))
        return 0;
    return chip_env_hooks.amba_get_read_data(static_cast<Chip*>(chip)->ax, word);
}

void service_amba_set_callback_delay(void* chip, int32_t cycles)
{
    if (amba_master_present(chip, chip_env_hooks.amba_set_callback_delay != nullptr))
        chip_env_hooks.amba_set_callback_delay(static_cast<Chip*>(chip)->ax, cycles);
}

void service_amba_set_callback(void* chip, Dira_amba_callback callback, void* user)
{
    if (amba_master_present(chip, chip_env_hooks.amba_set_callback != nullptr))
        chip_env_hooks.amba_set_callback(static_cast<Chip*>(chip)->ax, callback, user);
}

// Buses a host adds once the board stands join the board's own lists; before
// that the interface keeps them and the domain steps evaluate them there.
Bus** service_board_bus_list(int domain)
{
    Board* b = board();
    if (!b || domain < 0 || domain > 2)
        return nullptr;
    return &b->bus_lists[domain];
}

}  // namespace

void install_dira_chip_services()
{
    dira_services.find_chip = service_find_chip;
    dira_services.find_fbox_store = service_find_fbox_store;
    dira_services.amba_add_req = service_amba_add_req;
    dira_services.amba_get_read_data = service_amba_get_read_data;
    dira_services.amba_set_callback_delay = service_amba_set_callback_delay;
    dira_services.amba_set_callback = service_amba_set_callback;
    // (the meta tags install their own copy: install_meta_tag_hooks)
    dira_services.board_bus_list = service_board_bus_list;
}
