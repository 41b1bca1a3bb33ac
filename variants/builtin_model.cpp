#include "variants/builtin_model.h"

#include <cstdio>
#include <cstdlib>

#include "assembler/driver.h"
#include "assembler/frontend/frontend.h"
#include "chip/startup.h"
#include "console/console.h"
#include "console/console_cmds.h"
#include "console/script/script_builtins.h"
#include "kernel/messages.h"
#include "kernel/sim/schedule.h"
#include "platform/help.h"
#include "testgen/code_gen.h"
#include "variants/fdrive.h"
#include "variants/fmon.h"
#include "variants/foreign_models.h"
#include "variants/harness.h"
#include "variants/pkgen.h"
#include "variants/route_cmds.h"

namespace variants {
namespace {

int succeed()
{
    return 1;
}

// chipsim_route's traffic models and packet generator: their failures are
// only printed (by their registrations), the hook goes on.
void traffic_models()
{
    // A chip built again starts with its traffic models idle: their bus
    // handles belong to the chip before, until fb_init takes new ones.
    fmon::stop();
    fdrive::stop();
    pkgen::pkgen_model_initialize();
    fdrive::fdrive_model_initialize();
    fmon::fmon_model_initialize();
}

int route_initialize()
{
    if (!route_cmds::route_model_initialize())
        return 0;
    traffic_models();
    return 1;
}

// In chipsim_route the traffic models sit out the cycles after a reset
// until fb_init sets them up again; the bus links, as in the other builds,
// belong to the chip as it was.
int route_reset()
{
    harness::harness_model_reset();
    fmon::stop();
    fdrive::stop();
    return 1;
}

int run_code_gen_request(const Code_gen_request& r)
{
    return run_code_gen(r.seed, r.char_file.c_str(), r.base_name.c_str(), static_cast<unsigned>(r.mode), 4,
                        r.file_number, r.extra, r.revision);
}

}  // namespace

void install_builtin_model(Build build)
{
    install_foreign_model_calls();
    if (!sched)
        return;
    Foreign_model& m = sched->foreign_models[0];
    m.name = "Unnamed";
    m.initialize = build == Build::EXT    ? harness::harness_model_initialize
                   : build == Build::LITE ? harness::lite_model_initialize
                                          : route_initialize;
    m.pre_sim = succeed;
    m.post_sim = succeed;
    m.exit = harness::harness_model_exit;
    m.reset = build == Build::ROUTE ? route_reset : harness::harness_model_reset;
    sched->foreign_model_count = 1;
}

int variant_main(int argc, char** argv, Build build)
{
    if (platform::help_asked(argc, argv)) {
        std::fputs(console_usage_text(), stdout);
        platform::print_manual_pointer(stdout, build == Build::EXT    ? "chipsim_ext"
                                               : build == Build::LITE ? "chipsim_lite"
                                                                      : "chipsim_route");
        return 0;
    }
    if (!DIRA_initialize())
        return 1;
    // The built-in assembler and the generator are plugged into the
    // console here, as chipsim does; the grammar's complaints go to it.
    Mcasm_msg_callback before = mcasm_register_msg_callback(mcasm_console_msg_callback);
    init_uword_grammar();
    mcasm_register_msg_callback(before);
    console_mcasm_runner = mcasm_run_argv;
    console_code_gen_runner = run_code_gen_request;
    install_builtin_model(build);
    // The harness's host threads run "go 1" themselves.
    set_console_lines_locked(true);
    set_console_program_path(argc > 0 ? argv[0] : "");
    console_main(argc, argv);
    sim_shutdown();
    std::fflush(stdout);
    std::exit(exit_status_for(sched ? sched->error_count : 0));
}

}  // namespace variants
