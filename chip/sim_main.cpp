// chipsim: the console simulator. Start-up, one console run, shut-down; the
// exit status is the number of errors counted (at most 255).
#include <cstdio>
#include <cstdlib>

#include "chip/startup.h"
#include "console/console.h"
#include "console/console_cmds.h"
#include "kernel/schedule.h"

int main(int argc, char** argv) {
    // A failed start-up is a failure, not an error-free run.
    if (!DIRA_initialize()) return 1;
    set_console_program_path(argc > 0 ? argv[0] : "");
    console_main(argc, argv);
    sim_shutdown();
    std::fflush(stdout);
    std::exit(exit_status_for(sched ? sched->error_count : 0));
}
