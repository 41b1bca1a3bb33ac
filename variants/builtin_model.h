// The simulator variants: chipsim_ext, chipsim_lite and chipsim_route are
// the console simulator with one built-in foreign model, "Unnamed", whose
// initialise hook (run by a successful init) registers the build's own
// console functions and whose reset hook tidies up after sim_reset.
#pragma once

namespace variants {

enum class Build { EXT, LITE, ROUTE };

// Puts the build's model into slot 0 of the top object's table (the only
// model these programs have) and makes the kernel call the models.
void install_builtin_model(Build build);

// The three programs' whole main: start-up, console, shut-down; the exit
// status is the simulator's error count.
int variant_main(int argc, char** argv, Build build);

}  // namespace variants
