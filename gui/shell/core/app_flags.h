// What the application learns at start-up and other parts read: whether
// the outside C compiler is installed, the remote-simulation switch of the
// command line, whether a batch file runs and whether a batch run may load
// the simulator plug-in libraries a project names.
#pragma once

#include <string>

struct CAppFlags {
    bool compiler_installed = false;
    bool remote_simulation = false;
    bool batch_run = false;
    // "uword5.def" is in the program's folder: the later chip revisions are offered.
    bool later_revision_defs = false;
    // Set by kAllowPluginsSwitch: a batch run has no one to ask, so it
    // loads no plug-in library unless the command line allows it.
    bool allow_plugins = false;
};

inline constexpr const char* kAllowPluginsSwitch = "--allow-plugins";

CAppFlags& AppFlags();

// The compiler counts as installed when its back end "mcback" is in the
// program's folder or on the PATH.
bool DetectCompilerInstalled();
