#include "variants/builtin_model.h"

#include <cstdio>
#include <cstdlib>

#include "assembler/driver.h"
#include "assembler/frontend/frontend.h"
#include "chip/startup.h"
#include "console/console.h"
#include "console/console_cmds.h"
#include "console/script_builtins.h"
#include "kernel/schedule.h"
#include "kernel/messages.h"
#include "testgen/code_gen.h"
#include "variants/amba_io.h"
#include "variants/bridge_table.h"
#include "variants/fdrive.h"
#include "variants/fmon.h"
#include "variants/loader_tests.h"
#include "variants/foreign_models.h"
#include "variants/memory_cmds.h"
#include "variants/pkgen.h"
#include "variants/route_cmds.h"

namespace variants {
namespace {

int succeed()
{
    return 1;
}

// A table step whose failure fails the whole hook.
bool required(bool ok, const char* failure)
{
    if (!ok)
        std::fputs(failure, stderr);
    return ok;
}

// The traffic models and the packet generator: their failures are only
// printed (by their registrations), the hook goes on.
void traffic_models(Build build)
{
    // A chip built again starts with its traffic models idle: their bus
    // handles belong to the chip before, until fb_init takes new ones.
    fmon::stop();
    fdrive::stop();
    pkgen::pkgen_model_initialize();
    if (build == Build::ROUTE) {
        fdrive::fdrive_model_initialize();
        fmon::fmon_model_initialize();
    } else {
        fmon::fmon_model_initialize();
        fdrive::fdrive_model_initialize();
    }
}

int ext_initialize()
{
    if (!required(loader_tests::UcLo_Test_initialize(), "UcLo_Test_initialize() failed\n") ||
        !required(route_cmds::rtm_model_initialize(), "rtm_model_initialize() failed\n") ||
        !required(brm::br_model_initialize(), "br_model_initialize() failed\n"))
        return 0;
    traffic_models(Build::EXT);
    memory_cmds::memory_cmds_initialize();
    return 1;
}

int lite_initialize()
{
    if (!required(loader_tests::UcLo_Test_initialize(), "UcLo_Test_initialize() failed\n") ||
        !required(route_cmds::rtm_model_initialize(), "rtm_model_initialize() failed\n"))
        return 0;
    traffic_models(Build::LITE);
    return 1;
}

int route_initialize()
{
    if (!route_cmds::route_model_initialize())
        return 0;
    traffic_models(Build::ROUTE);
    return 1;
}

// The bus links belong to the chip as it was: a reset forgets them.
int harness_reset()
{
    amba_io::release_all();
    return 1;
}

// In chipsim_route the traffic models sit out the cycles after a reset
// until fb_init sets them up again.
int route_reset()
{
    harness_reset();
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
    m.initialize = build == Build::EXT ? ext_initialize : build == Build::LITE ? lite_initialize : route_initialize;
    m.pre_sim = succeed;
    m.post_sim = succeed;
    m.exit = succeed;
    m.reset = build == Build::ROUTE ? route_reset : harness_reset;
    sched->foreign_model_count = 1;
}

int variant_main(int argc, char** argv, Build build)
{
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
    set_console_program_path(argc > 0 ? argv[0] : "");
    console_main(argc, argv);
    sim_shutdown();
    std::fflush(stdout);
    std::exit(exit_status_for(sched ? sched->error_count : 0));
}

}  // namespace variants
