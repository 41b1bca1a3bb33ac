// chipsim: the console simulator. Start-up, one console run, shut-down; the
// exit status is the number of errors counted (at most 255).
#include <cstdio>
#include <cstdlib>

#include "assembler/driver.h"
#include "assembler/frontend/frontend.h"
#include "chip/startup.h"
#include "console/console.h"
#include "console/console_cmds.h"
#include "console/script/script_builtins.h"
#include "kernel/sim/schedule.h"
#include "platform/help.h"
#include "testgen/code_gen.h"
#include "testgen/hw/hw_runner.h"

namespace {

// The built-in assembler: the chip library knows nothing of it, so the
// program plugs it into the console here. Its line grammar is built now,
// with any complaint shown on the console.
void install_assembler()
{
    Mcasm_msg_callback previous = mcasm_register_msg_callback(mcasm_console_msg_callback);
    init_uword_grammar();
    mcasm_register_msg_callback(previous);
    console_mcasm_runner = mcasm_run_argv;
}

// The console's code_gen command and built-in reach the generator here.
int run_code_gen_request(const Code_gen_request& r)
{
    return run_code_gen(r.seed, r.char_file.c_str(), r.base_name.c_str(), static_cast<unsigned>(r.mode), 4,
                        r.file_number, r.extra, r.revision);
}

}  // namespace

int main(int argc, char** argv)
{
    // Help is all that is asked: no simulator starts.
    if (platform::help_asked(argc, argv)) {
        std::fputs(console_usage_text(), stdout);
        platform::print_manual_pointer(stdout, "chipsim");
        return 0;
    }
    // A failed start-up is a failure, not an error-free run.
    if (!DIRA_initialize())
        return 1;
    install_assembler();
    console_code_gen_runner = run_code_gen_request;
    // The code_gen_hw_test built-in: only this program carries the board's
    // debug client.
    script_device_hooks.run_code_gen_hw_test = run_code_gen_hw_test;
    set_console_program_path(argc > 0 ? argv[0] : "");
    console_main(argc, argv);
    sim_shutdown();
    std::fflush(stdout);
    std::exit(exit_status_for(sched ? sched->error_count : 0));
}
