// The compile step through the compiler driver library against a stand-in
// "mccomp" on the PATH: its arguments, its messages as tags, a compiler
// that fails without a word, and a C target's listing linked beside an
// assembled one.
#include "gui/shell/core/app_flags.h"
#include "gui/shell/core/textfile.h"

#include "build_fixture.h"

#include <sys/stat.h>

namespace {

// Runs the build's compile step with a shell script named mccomp first on PATH, so that the test
// decides what the compiler prints, writes and returns. SetUp installs the script, starts the
// managers and makes a project with two C sources and one compiler target. Stand prepares the next
// run and ArgsSeen reads back what the last run was given. Script and tests meet only in files
// under the fixture's directory, which the script finds through STANDIN_DIR, so Stand has to come
// before the build it is meant for.
class CompileStep : public BuildFixture {
protected:
    std::string proj, old_path;
    CCompilerSettings* c = nullptr;

    void SetUp() override
    {
        HostFixture::SetUp();
        AppFlags().compiler_installed = true;
        // The stand-in records its arguments, prints prepared lines, copies
        // a prepared listing to its output and exits with a chosen status.
        WriteFile(dir + "bin/mccomp",
                  "#!/bin/sh\n"
                  "printf '%s\\n' \"$@\" > \"$STANDIN_DIR/args\"\n"
                  "cat \"$STANDIN_DIR/stderr\" >&2\n"
                  "cat \"$STANDIN_DIR/stdout\"\n"
                  "for a in \"$@\"; do out=\"${a#-mP1OPT_source_file_name=}\"; done\n"
                  "[ -f \"$STANDIN_DIR/listing\" ] && cp \"$STANDIN_DIR/listing\" \"$out\"\n"
                  "exit $(cat \"$STANDIN_DIR/status\")\n");
        // The script is started by name through PATH, which works only for a file with its execute
        // bit set.
        chmod((dir + "bin/mccomp").c_str(), 0755);
        // The script reads all three files on every run, so they must exist even for a test that
        // never calls Stand; the default is a silent success.
        Stand("", "", 0);
        // getenv gives null for an unset variable, and a std::string must not be built from null.
        old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        // The script's directory goes in front, so it is found before any real mccomp further
        // along the PATH.
        setenv("PATH", (dir + "bin:" + old_path).c_str(), 1);
        setenv("STANDIN_DIR", dir.c_str(), 1);

        StartManagers();
        proj = dir + "cp/";
        WriteFile(proj + "util.c", "#include \"util.h\"\nint f(void) { return 1; }\n");
        WriteFile(proj + "util.h", "\n");
        // The blank in the name shows whether a path reaches the compiler as one argument or is
        // split in two.
        WriteFile(proj + "more c.c", "\n");
        projects->OnNewProject("cp", proj, {"chip0"}, 1);
        p = projects->GetCurrentProject();
        ASSERT_NE(p, nullptr);
        for (const char* name : {"util.c", "more c.c"}) {
            auto f = std::make_unique<CSourceFile>();
            f->SetPath(proj + name, proj);
            p->AddCSourceFile(f);
        }
        // The scan follows the include in util.c and adds util.h to the C sources, which is why
        // the loop below has to pass over it.
        projects->UpdateDependencies(*p);
        // The settings own the target; c only borrows it and is valid as long as the target stays
        // in the settings.
        c = build->Settings().AddCompilerTarget(std::make_unique<CCompilerSettings>());
        c->SetOutputFile(proj + "util.list", proj);
        for (const auto& f : p->CSourceFiles())
            if (f->GetFileName() != "util.h")
                c->AddSource(f.get());
    }

    void TearDown() override
    {
        // PATH belongs to the whole process, so without this the tests that run later would still
        // search the script's directory.
        setenv("PATH", old_path.c_str(), 1);
        AppFlags().compiler_installed = false;
        BuildFixture::TearDown();
    }

    // The status becomes the script's exit code; the two texts go to its standard error and
    // standard output unchanged.
    void Stand(const std::string& err, const std::string& out, int status)
    {
        WriteFile(dir + "stderr", err);
        WriteFile(dir + "stdout", out);
        WriteFile(dir + "status", std::to_string(status));
    }

    // The script writes one argument per line and overwrites the file on each run, so this gives
    // the latest call only, with blanks inside an argument kept.
    std::vector<std::string> ArgsSeen()
    {
        std::vector<std::string> out;
        std::stringstream in(ReadFile(dir + "args"));
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
};

TEST_F(CompileStep, ArgumentsAndMessages)
{
    // One message goes to each stream, and the script still exits with 0: the error line alone
    // must fail the build.
    Stand("util.c(2) : error: undefined symbol\n", "Compiling util.c\nutil.h(1) : warning C9: empty\n", 0);
    const std::string before = GetCurrentDir();
    EXPECT_FALSE(build->BuildProject(*p, false));
    EXPECT_EQ(GetCurrentDir(), before);
    // The output option has to stay last, because the script takes its output path from the last
    // argument.
    EXPECT_EQ(ArgsSeen(), (std::vector<std::string>{"-mP3OPT_revision_min=0", "-Qipo", proj + "more c.c",
                                                    proj + "util.c", "-O1", "-Ob0", "-W3",
                                                    "-mP1OPT_source_file_name=" + proj + "util.list"}));
    const std::string& text = build->Output().GetText();
    // Relative names in messages come out as full paths under the project, the code C9 is dropped,
    // and the plain "Compiling util.c" line does not appear.
    EXPECT_EQ(text,
              "Compiling for util.list...\n" + proj + "util.c(2): error : undefined symbol\n" + proj +
                  "util.h(1): warning :  empty\n\nBuild results: (1) errors, (1) warnings     [press F4 to "
                  "select errors/warnings]\n");
    // Nothing was written: the next build compiles again.
    Stand("", "", 0);
    ASSERT_FALSE(build->BuildProject(*p, false));  // the link has no engine yet
    // rfind with position 0 can match only at the start, so this asks whether the text begins with
    // the compile line.
    EXPECT_EQ(build->Output().GetText().rfind("Compiling for util.list...\n", 0), 0u);
}

TEST_F(CompileStep, ACompilerThatFailsSilentlyFailsTheBuild)
{
    Stand("", "", 2);
    EXPECT_FALSE(build->BuildProject(*p, false));
    EXPECT_EQ(build->Output().GetText(),
              "Compiling for util.list...\nThe compiler reported a failure without an error message.\n\n"
              "Build results: (1) errors, (0) warnings     [press F4 to select errors/warnings]\n");
    // With a PATH that leads nowhere the compiler cannot be started at all, which must fail the
    // build just as a bad exit status does.
    setenv("PATH", (dir + "nowhere").c_str(), 1);
    EXPECT_FALSE(build->BuildProject(*p, false));
    build->Output().verbose = true;
    EXPECT_FALSE(build->BuildProject(*p, false));
    EXPECT_NE(build->Output().GetText().find("mccomp: No such file or directory"), std::string::npos);
}

TEST_F(CompileStep, ACTargetsListingIsLinked)
{
    // A listing as the compiler would write it: the assembler's own.
    WriteFile(proj + "m.uc", ".areg r 0\nmain#:\n    immed[r, 5]\n    ctx_arb[kill]\n");
    auto m = std::make_unique<CSourceFile>();
    m->SetPath(proj + "m.uc", proj);
    // The plain pointer is taken before m is handed to the project, since the assembler target
    // needs it afterwards.
    CSourceFile* root = m.get();
    p->AddSourceFile(m);
    CAssemblerSettings* a = build->Settings().AddAssemblerTarget(std::make_unique<CAssemblerSettings>());
    a->SetRootFile(root, proj);
    CLinkerSettings& l = *build->Settings().linker_targets.at(0);
    l.SetLinksEngine(0, true);
    l.SetEngineAssembler(0, a);
    ASSERT_TRUE(build->BuildProject(*p, false)) << build->Output().GetText();
    // Once this file exists, the script copies it to the path in its last argument, so the next
    // compile leaves a real listing in util.list.
    WriteFile(dir + "listing", ReadFile(proj + "m.list"));

    l.SetLinksEngine(2, true);
    l.SetEngineAssembler(2, c);
    ASSERT_TRUE(build->BuildProject(*p, false)) << build->Output().GetText();
    // No assembling line appears, so m.list was reused, while util.list was compiled and then
    // linked.
    EXPECT_EQ(
        build->Output().GetText(),
        "Compiling for util.list...\nLinking for chip0.uof...\n\nBuild results: (0) errors, (0) warnings\n");
    CMicrostoreDebugData* data;
    // The label is looked up in engine 2, which is fed by the C target, so finding it proves that
    // the copied listing was linked there.
    ASSERT_TRUE(build->GetEngineImageData(*p->Chips()[0], 2, data));
    const CSourceLabel* label;
    EXPECT_TRUE(data->FindLabel("main", label));
}

TEST_F(CompileStep, CompileCommand)
{
    CSourceFile* util = nullptr;
    p->FindSourceByAbsolutePath(proj + "util.c", util);
    ASSERT_NE(util, nullptr);
    build->OnCompile(proj + "util.c");
    EXPECT_EQ(
        build->Output().GetText(),
        "Compiling list file util.list\nCompiling for util.list...\n\nCompile results: (0) errors, (0) warnings\n");

    // This source belongs to no target. Its listing still goes to the project directory, not
    // beside the source.
    WriteFile(dir + "other.c", "\n");
    build->OnCompile(dir + "other.c");
    EXPECT_EQ(build->Output().GetText(),
              "Compiling for other.list...\n\nCompile results: (0) errors, (0) warnings\n");
    EXPECT_EQ(ArgsSeen().back(), "-mP1OPT_source_file_name=" + proj + "other.list");
}

}  // namespace
