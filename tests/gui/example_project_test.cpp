// The example project of examples/ide/ as the project manager writes it:
// two microcode sources, one per microengine, linked into chip0.uof. The
// shipped project and options files must be exactly what the model writes,
// and the project must build. KIT_WRITE_EXAMPLE=1 writes them into the
// source tree after a change of the format.
#include "build_fixture.h"

#include "gui/shell/core/textfile.h"

#include <cstdlib>

namespace {

class ExampleProject : public BuildFixture {};

TEST_F(ExampleProject, ShippedFilesAreTheModelsAndBuild)
{
    StartManagers();
    const std::string example = std::string(KIT_SOURCE_DIR) + "/examples/ide/";
    const std::string proj = dir + "ide/";
    for (const char* name : {"engine0.uc", "engine1.uc"})
        WriteFile(proj + name, ReadFile(example + name));
    projects->OnNewProject("twoengines", proj, {"chip0"}, 1);
    p = projects->GetCurrentProject();
    ASSERT_NE(p, nullptr);
    std::vector<CAssemblerSettings*> targets;
    for (const char* name : {"engine0.uc", "engine1.uc"}) {
        auto f = std::make_unique<CSourceFile>();
        f->SetPath(proj + name, proj);
        p->AddSourceFile(f);
        CAssemblerSettings* t = build->Settings().AddAssemblerTarget(std::make_unique<CAssemblerSettings>());
        t->SetRootFile(p->SourceFiles().back().get(), proj);
        targets.push_back(t);
    }
    LinkEngines({targets[0], targets[1]});
    ASSERT_TRUE(projects->SaveProject(*p));

    for (const char* name : {"twoengines.fdp", "twoengines.fdo"}) {
        std::string written = ReadFile(proj + name);
        ASSERT_FALSE(written.empty()) << name;
        if (std::getenv("KIT_WRITE_EXAMPLE"))
            WriteFile(example + name, written);
        EXPECT_EQ(ReadFile(example + name), written)
            << name << " differs from what the project manager writes";
    }
    EXPECT_TRUE(build->BuildProject(*p, false)) << build->Output().GetText();
    EXPECT_TRUE(FileExists(proj + "chip0.uof"));
}

}  // namespace
