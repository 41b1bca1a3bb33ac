// The development environment's options files (".fdo") as it opens them
// for a project of two chips. A file that is read is saved; from the
// second save on, what is read back and saved again is what was saved.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/gui_files.h"
#include "fuzz/harness.h"
#include "gui/shell/project/options_file.h"
#include "gui/shell/project/project.h"

namespace {

fuzz::Quiet_error_box box;
std::string scratch;

// The project the options belong to, as its project file leaves it.
std::unique_ptr<CProject> make_project()
{
    auto p = std::make_unique<CProject>();
    p->SetNameAndDirectory("opts", scratch);
    for (const char* name : {"c0", "c1"}) {
        CChip* chip = p->AddChip(std::make_unique<CChip>(p.get()));
        chip->SetName(name);
        chip->SetFbus(p->QzBusMgr().AddBus(std::make_unique<CQzBus>(std::string("bus_") + name)));
        chip->SetRdybus(p->AddRdybus(std::make_unique<CRdybus>(std::string("rdy_") + name)));
    }
    p->SetModified(false);
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("options_file");
    ErrorReporter().SetBox(&box);
    char here[4096];
    if (!getcwd(here, sizeof here))
        fuzz::fail("no working folder");
    scratch = std::string(here) + "/";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::write_file("opts.fdo", data, size);
    std::unique_ptr<CProject> project = make_project();
    CDebugWorkspace workspace;
    COptionsFileMgr reader;
    if (!reader.ReadOptionsFile(*project, workspace))
        return 0;
    std::string written;
    for (int round = 0; round < 3; ++round) {
        fuzz::remove_file("opts.fdo");
        COptionsFileMgr writer;
        if (!writer.WriteOptionsFile(*project, workspace))
            fuzz::fail("options that were read could not be written: %s", box.last.c_str());
        const std::string now = fuzz::read_file("opts.fdo");
        if (round == 2 && now != written)
            fuzz::fail("options read from their own save and saved again changed");
        written = now;
        if (round == 2)
            break;
        project = make_project();
        workspace = CDebugWorkspace();
        COptionsFileMgr next_reader;
        if (!next_reader.ReadOptionsFile(*project, workspace))
            fuzz::fail("the options file written from read options does not read back: %s", box.last.c_str());
    }
    return 0;
}
