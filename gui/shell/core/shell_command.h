// The development environment's command line: a project file to open, "@"
// and a batch file to run, or a document; "-r" (or "/r") switches remote
// simulation on and ends the arguments.
#pragma once

#include <string>
#include <vector>

struct CCmdLineInfo {
    std::string file;  // the first plain argument; empty for none
    bool remote_simulation = false;
    // "--allow-plugins": a batch run may load the plug-in libraries its
    // project names (nobody is there to be asked).
    bool allow_plugins = false;
};

// The arguments after the program name.
CCmdLineInfo ParseCommandLine(const std::vector<std::string>& args);

enum class ShellAction {
    None,          // no argument: start with no document
    OpenProject,   // the argument names a project file (".fdp", case-sensitive)
    RunBatch,      // "@" and the batch file
    OpenDocument,  // anything else is opened as a document
};

// What the start-up does with the parsed line; argument is the project
// path, the batch file without its "@", or the document.
ShellAction ClassifyShellCommand(const CCmdLineInfo& info, std::string& argument);
