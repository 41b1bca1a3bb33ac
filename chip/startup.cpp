/*
 * Brings the simulator up and takes it down again. Start-up first refuses a big-endian host, then
 * fills the bit masks, installs hooks and console handlers, and makes sure the top object exists
 * before it reads the environment shortcuts and takes over Ctrl-C. Shutdown closes the logs and
 * runs the foreign models' exit hooks through that same top object, if there is one.
 */
#include "chip/startup.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "chip/chip.h"
#include "chip/dira_chip_services.h"
#include "console/console.h"
#include "console/err_ctx.h"
#include "console/examine.h"
#include "console/line_editor.h"
#include "console/save_cmds.h"
#include "kernel/log_file.h"
#include "kernel/messages.h"
#include "kernel/sim/schedule.h"
#include "kernel/sim/shortcuts.h"

uint32_t low_bit_masks[33];

int check_byte_order()
{
    auto block = std::make_unique<unsigned char[]>(4);
    const uint32_t word = 0x12345678;
    // Copying the word into bytes shows its memory order: a little-endian host stores the low
    // byte, 0x78, first.
    std::memcpy(block.get(), &word, 4);
    return block[0] == 0x78 ? 1 : 0;
}

int DIRA_initialize()
{
    if (!check_byte_order()) {
        sim_print("FATAL ERROR:  This compute platform was detected to execute with big endian data and\n");
        sim_print("              thus, will not correctly simulate this model....program aborted.\n");
        return 0;
    }
    low_bit_masks[0] = 0;
    // Each mask is the one before shifted up with a 1 added: entry 2 is 3, so entry 3 is 7. Entry
    // 32 comes to 0xFFFFFFFF without overflow.
    for (int n = 1; n <= 32; ++n)
        low_bit_masks[n] = low_bit_masks[n - 1] * 2 + 1;

    install_err_ctx_hooks();
    install_chip_hooks();
    install_dira_chip_services();
    if (!register_support_tokens())
        return 0;
    install_examine_handlers();
    install_save_trace_handlers();
    install_chip_commands();

    if (!sched)
        new Schedule;  // the one top object lives until exit (it sets sched)
    if (!sched)
        return 0;
    shortcuts_from_environment();
    set_ctrl_c_handler(1);

    std::fputs("\n\n***********************************************************\n", stdout);
    std::fputs("****************** QNV7700 TRANSACTOR *********************\n", stdout);
    std::fputs("***********************************************************\n", stdout);
    std::fflush(stdout);
    return 1;
}

int sim_shutdown()
{
    close_all_log_files();
    if (sched)
        sched->call_foreign_model_exit();
    set_ctrl_c_handler(0);
    if (console_line_editor_enabled())
        doskey_shutdown();
    return 1;
}

int exit_status_for(uint32_t error_count)
{
    return error_count > 255 ? 255 : int(error_count);
}
