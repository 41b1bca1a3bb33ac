// A tool that reports failure without printing a single error still fails
// the build: this program stands in for the assembler and linker libraries
// (its own definitions take the place of theirs), so each can fail quietly.
#include "gui/shell/build/tool_libraries.h"

#include "build_fixture.h"

namespace {
int assembler_result = 1;
int linker_result = 0;
int assembler_runs = 0;
int linker_runs = 0;
}  // namespace

extern "C" int mcasm_main_dll(int, char**)
{
    ++assembler_runs;
    return assembler_result;
}
extern "C" Tool_msg_callback mcasm_register_msg_callback_dll(Tool_msg_callback)
{
    return nullptr;
}
extern "C" int mclink_main(int, const char* const*)
{
    ++linker_runs;
    return linker_result;
}
extern "C" Mclink_msg_callback mclink_register_msg_callback(Mclink_msg_callback)
{
    return nullptr;
}

namespace {

class SilentTools : public BuildFixture {
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        assembler_result = 1;
        linker_result = 0;
        assembler_runs = linker_runs = 0;
        StartManagers();
        const std::string proj = dir + "q/";
        WriteFile(proj + "a.uc", "\n");
        projects->OnNewProject("q", proj, {"chip0"}, 1);
        p = projects->GetCurrentProject();
        ASSERT_NE(p, nullptr);
        auto f = std::make_unique<CSourceFile>();
        f->SetPath(proj + "a.uc", proj);
        p->AddSourceFile(f);
        CAssemblerSettings* a = build->Settings().AddAssemblerTarget(std::make_unique<CAssemblerSettings>());
        a->SetRootFile(p->SourceFiles()[0].get(), proj);
        LinkEngines({a});
    }
};

TEST_F(SilentTools, AQuietAssemblerFailureFailsTheBuildAndStopsTheLink)
{
    assembler_result = 0;
    EXPECT_FALSE(build->BuildProject(*p, false));
    EXPECT_EQ(assembler_runs, 1);
    EXPECT_EQ(linker_runs, 0);
    EXPECT_EQ(build->Output().GetText(),
              "Assembling for a.list...\nThe assembler reported a failure without an error message.\n\n"
              "Build results: (1) errors, (0) warnings     [press F4 to select errors/warnings]\n");
}

TEST_F(SilentTools, AQuietLinkerFailureFailsTheBuild)
{
    linker_result = 1;
    EXPECT_FALSE(build->BuildProject(*p, false));
    EXPECT_EQ(linker_runs, 1);
    EXPECT_EQ(build->Output().GetText(),
              "Assembling for a.list...\nLinking for chip0.uof...\n"
              "The linker reported a failure without an error message.\n\n"
              "Build results: (1) errors, (0) warnings     [press F4 to select errors/warnings]\n");
    // Nothing was marked done: the next build links again.
    linker_result = 0;
    EXPECT_TRUE(build->BuildProject(*p, false));
    EXPECT_EQ(linker_runs, 2);
}

}  // namespace
