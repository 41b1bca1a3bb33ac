// The development environment's project files as it opens them (the
// questions it asks, about sources that are not there, get the cautious
// answer). A file that is read is written out and read again: what the
// second read writes must be what the first wrote.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unistd.h>

#include "fuzz/gui_files.h"
#include "fuzz/harness.h"
#include "gui/shell/build/build_settings.h"
#include "gui/shell/project/project.h"
#include "gui/shell/project/project_file.h"

namespace {

fuzz::Quiet_error_box box;

// Written under its own name in the scratch folder; its text, or "" when
// the write failed.
std::string write_again(CProject& p, CBuildSettings& s)
{
    const std::string file = p.GetName() + ".fdp";
    fuzz::remove_file(file);
    CProjectFileMgr mgr;
    return mgr.WriteProjectFile(p, s) ? fuzz::read_file(file) : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("project_file");
    ErrorReporter().SetBox(&box);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::write_file("input.fdp", data, size);
    CProject project;
    CBuildSettings settings;
    project.SetBuildSettings(&settings);
    CProjectFileMgr reader;
    // A name that is a path would be written outside the scratch folder.
    if (!reader.ReadProjectFile("input.fdp", project, settings) ||
        project.GetName().find_first_of("/\\") != std::string::npos || project.GetName() == "input")
        return 0;
    // What a save writes must open again. The first save may drop what the
    // format cannot hold (an assembler target whose root file is gone);
    // from the second on, a save writes what it read.
    const std::string file = project.GetName() + ".fdp";
    std::string written = write_again(project, settings);
    for (int round = 0; round < 2; ++round) {
        if (written.empty())
            fuzz::fail("a project that was read could not be written");
        CProject again;
        CBuildSettings again_settings;
        again.SetBuildSettings(&again_settings);
        CProjectFileMgr next_reader;
        if (!next_reader.ReadProjectFile(file, again, again_settings))
            fuzz::fail("the project file written from a read project does not read back: %s",
                       box.last.c_str());
        const std::string next = write_again(again, again_settings);
        if (round == 1 && next != written)
            fuzz::fail("a project read from its own save and saved again changed");
        written = next;
    }
    return 0;
}
