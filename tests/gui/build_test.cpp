// A fixture project with two assembler targets and a linker target built
// headless with the real assembler and linker libraries: errors keep the
// other target building but stop the link, the tags name the right file
// and line, up-to-date targets are skipped, the working folder comes back,
// and a second build in the same process gives the same listings and
// messages.
#include "gui/shell/core/app_flags.h"
#include "gui/shell/core/textfile.h"

#include "build_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace {

class Build : public BuildFixture {
protected:
    std::string proj;
    CAssemblerSettings* a = nullptr;
    CAssemblerSettings* b = nullptr;

    void SetUp() override
    {
        HostFixture::SetUp();
        // The managers have to exist before the project is made, since the calls below go through
        // them.
        StartManagers();

        proj = dir + "fx/";
        WriteFile(proj + "a.uc",
                  "; target one\n#include \"regs.h\"\n.areg x 0\nstart#:\n    immed[x, COUNT]\n"
                  "    ctx_arb[kill]\n");
        // COUNT is defined only here, so a.uc does not assemble without the header.
        WriteFile(proj + "inc/regs.h", "#define COUNT 3\n");
        WriteFile(proj + "b.uc", "; target two\n.areg y 0\ngo#:\n    immed[y, 7]\n    ctx_arb[kill]\n");
        projects->OnNewProject("fx", proj, {"chip0"}, 1);
        p = projects->GetCurrentProject();
        ASSERT_NE(p, nullptr);
        // Set ahead of the dependency scan below, which has to find regs.h for a.uc.
        build->Settings().AddAssemblerInclude("./inc/");
        for (const char* name : {"a.uc", "b.uc"}) {
            auto f = std::make_unique<CSourceFile>();
            f->SetPath(proj + name, proj);
            p->AddSourceFile(f);
        }
        projects->UpdateDependencies(*p);
        // The settings take over the target; a and b only point to it and are valid as long as the
        // settings keep it.
        a = build->Settings().AddAssemblerTarget(std::make_unique<CAssemblerSettings>());
        a->SetRootFile(p->SourceFiles()[0].get(), proj);
        b = build->Settings().AddAssemblerTarget(std::make_unique<CAssemblerSettings>());
        b->SetRootFile(p->SourceFiles()[1].get(), proj);
        // The position in the list is the engine number: a runs on engine 0 and b on engine 1.
        LinkEngines({a, b});
    }

    // Moves a file's time back by whole seconds, so the next build sees it
    // as older than what is written now.
    static void Age(const std::string& path, int seconds)
    {
        // Works from the file's own time, not from the clock, and drops the fraction of a second.
        // A failed assertion here leaves only this helper; the calling test goes on.
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        timespec times[2] = {{st.st_mtime - seconds, 0}, {st.st_mtime - seconds, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
};

TEST_F(Build, AnErrorStopsTheLinkButNotTheOtherTarget)
{
    WriteFile(proj + "inc/regs.h", "#define COUNT 3\n\n    br[nowhere#]\n");
    // The working folder has to be put back after a failed build as well.
    const std::string before = GetCurrentDir();
    EXPECT_FALSE(build->BuildProject(*p, false));
    EXPECT_EQ(GetCurrentDir(), before);
    const std::string& text = build->Output().GetText();
    // rfind with position 0 looks only at the start of the text, so this tests for a prefix.
    EXPECT_EQ(text.rfind("Assembling for a.list...\n", 0), 0u) << text;
    EXPECT_NE(text.find("Assembling for b.list...\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Linking for"), std::string::npos) << text;
    EXPECT_TRUE(FileExists(proj + "b.list"));
    EXPECT_FALSE(FileExists(proj + "a.list"));
    EXPECT_FALSE(FileExists(proj + "chip0.uof"));
    ASSERT_FALSE(build->Output().GetTags().empty());
    const CBuildFileTag& tag = build->Output().GetTags()[0].tag;
    EXPECT_EQ(tag.file, proj + "inc/regs.h");
    EXPECT_EQ(tag.line, 3);
    EXPECT_EQ(tag.text.rfind("error : ", 0), 0u) << tag.text;
    // The number of errors is counted from the tags and not fixed, so the summary line is checked
    // against the list the user can step through.
    int errors = 0;
    for (const auto& t : build->Output().GetTags())
        errors += t.tag.text.rfind("error : ", 0) == 0;
    std::string results = "\nBuild results: (" + std::to_string(errors) + ") errors, (";
    EXPECT_NE(text.find(results), std::string::npos) << text;
    // The closing hint is 42 characters long: five spaces, 36 for the bracketed text and the line
    // end.
    EXPECT_EQ(text.substr(text.size() - 42), "     [press F4 to select errors/warnings]\n");
}

TEST_F(Build, UpToDateTargetsAreSkippedAndRebuildRunsEverything)
{
    ASSERT_TRUE(build->BuildProject(*p, false)) << build->Output().GetText();
    EXPECT_NE(build->Output().GetText().find("Linking for chip0.uof...\n"), std::string::npos);
    EXPECT_TRUE(FileExists(proj + "chip0.uof"));
    const std::string& text = build->Output().GetText();
    // The whole summary is 41 characters with its two line ends; comparing the very end shows that
    // the F4 hint is absent when there is nothing to select.
    EXPECT_EQ(text.substr(text.size() - 41), "\nBuild results: (0) errors, (0) warnings\n");
    EXPECT_FALSE(build->IsBuildNeeded());

    ASSERT_TRUE(build->BuildProject(*p, false));
    // Nothing but the summary: no tool ran, and the text of the build before was cleared.
    EXPECT_EQ(build->Output().GetText(), "\nBuild results: (0) errors, (0) warnings\n");

    // The header is touched: only the target that includes it, then the link.
    for (const char* f : {"a.list", "b.list", "chip0.uof"})
        Age(proj + f, 5);
    // After the ageing the sources are 10 seconds back, the outputs 5 and the header 2. The header
    // is thus newer than a.list, so a is assembled again, while b.list is newer than b.uc and is
    // left. The fresh a.list is then newer than the image, which brings on the link.
    Age(proj + "a.uc", 10);
    Age(proj + "b.uc", 10);
    Age(proj + "inc/regs.h", 2);
    EXPECT_TRUE(build->IsBuildNeeded());
    ASSERT_TRUE(build->BuildProject(*p, false));
    EXPECT_EQ(
        build->Output().GetText(),
        "Assembling for a.list...\nLinking for chip0.uof...\n\nBuild results: (0) errors, (0) warnings\n");

    // Nothing is out of date now, so all three steps appear only because the rebuild is forced.
    ASSERT_TRUE(build->BuildProject(*p, true));
    EXPECT_EQ(build->Output().GetText(),
              "Assembling for a.list...\nAssembling for b.list...\nLinking for chip0.uof...\n\n"
              "Build results: (0) errors, (0) warnings\n");
}

TEST_F(Build, TheSameBuildTwiceGivesTheSameListingsAndMessages)
{
    // Adds a register that no instruction uses, and verbose output below, so that there is more
    // text to compare.
    WriteFile(proj + "b.uc",
              "; target two\n.areg y 0\n.areg unused 1\ngo#:\n    immed[y, 7]\n    ctx_arb[kill]\n");
    build->Output().verbose = true;
    ASSERT_TRUE(build->BuildProject(*p, true));
    std::string first_text = build->Output().GetText();
    std::string first_a = ReadFile(proj + "a.list"), first_b = ReadFile(proj + "b.list");
    // Both builds run in one process with the tools as libraries, so anything they kept from the
    // first build would show as a difference in the second.
    ASSERT_TRUE(build->BuildProject(*p, true));
    // Cuts from the date mark up to the line end, which stays; a listing without the mark is
    // returned unchanged.
    auto strip_dates = [](std::string s) {
        // Listings carry the time they were made.
        size_t at = s.find("+current_date:");
        if (at != std::string::npos)
            s.erase(at, s.find('\n', at) - at);
        return s;
    };
    EXPECT_EQ(build->Output().GetText(), first_text);
    EXPECT_EQ(strip_dates(ReadFile(proj + "a.list")), strip_dates(first_a));
    EXPECT_EQ(strip_dates(ReadFile(proj + "b.list")), strip_dates(first_b));
}

TEST_F(Build, ATargetWithoutRootCountsAnErrorAndStopsTheLink)
{
    // This third target has an output file but no root file and is linked to no engine. Its error
    // still counts, and it stops the link although the image does not need it.
    build->Settings()
        .AddAssemblerTarget(std::make_unique<CAssemblerSettings>())
        ->SetOutputFile(proj + "none.list", proj);
    EXPECT_FALSE(build->BuildProject(*p, false));
    const std::string& text = build->Output().GetText();
    EXPECT_NE(
        text.find("Error : Can't assemble for target list file none.list; It has no assigned root file.\n"),
        std::string::npos);
    EXPECT_NE(text.find("Assembling for b.list..."), std::string::npos);
    EXPECT_EQ(text.find("Linking"), std::string::npos);
    EXPECT_NE(
        text.find("\nBuild results: (1) errors, (0) warnings     [press F4 to select errors/warnings]\n"),
        std::string::npos);
}

TEST_F(Build, AnOutputThatIsNoListingIsNeverDeleted)
{
    // The target's list file names one of the project's sources.
    b->SetOutputFile(proj + "a.uc", proj);
    const std::string source = ReadFile(proj + "a.uc");
    EXPECT_FALSE(build->BuildProject(*p, true));
    EXPECT_EQ(ReadFile(proj + "a.uc"), source);
    EXPECT_NE(build->Output().GetText().find("'" + proj + "a.uc' is not a file that the build writes"),
              std::string::npos);
    // A folder, or a file of another kind, in the image's place.
    b->SetOutputFile(proj + "b.list", proj);
    std::filesystem::create_directories(proj + "chip0.uof");
    EXPECT_FALSE(build->BuildProject(*p, true));
    EXPECT_TRUE(std::filesystem::is_directory(proj + "chip0.uof"));
    // The folder is empty, so a plain remove is enough to make room for the text file.
    std::filesystem::remove(proj + "chip0.uof");
    WriteFile(proj + "chip0.uof", "notes I keep\n");
    EXPECT_FALSE(build->BuildProject(*p, true));
    EXPECT_EQ(ReadFile(proj + "chip0.uof"), "notes I keep\n");
    std::filesystem::remove(proj + "chip0.uof");
    // Once the foreign file is gone the same build succeeds, so the refusals left nothing behind
    // that blocks later builds.
    ASSERT_TRUE(build->BuildProject(*p, true));
}

TEST_F(Build, AReadOnlyOutputIsReplacedOnlyWhenTheUserAgrees)
{
    // A first full build creates the outputs that are made read-only below.
    ASSERT_TRUE(build->BuildProject(*p, true));
    const std::string listing = ReadFile(proj + "a.list");
    chmod((proj + "a.list").c_str(), 0444);
    chmod((proj + "chip0.uof").c_str(), 0444);
    // Two answers are ready but only one may be used. If the link were still tried after the first
    // No, a second question about the image would show up in prompt.asked.
    prompt.answers = {Answer::No, Answer::No};
    EXPECT_FALSE(build->BuildProject(*p, true));
    ASSERT_EQ(prompt.asked.size(), 1u);  // no link after the refusal
    EXPECT_EQ(prompt.asked[0],
              "'" + proj + "a.list' is read-only.\nDelete it so that the build can write it again?");
    EXPECT_EQ(ReadFile(proj + "a.list"), listing);
    EXPECT_NE(build->Output().GetText().find(
                  "'" + proj + "a.list' is read-only; it is left as it is and the step is not run."),
              std::string::npos)
        << build->Output().GetText();

    prompt.asked.clear();
    // Yes lets the listing be written anew and the link begin; No then keeps the image. b.list is
    // writable, so there is no question about it.
    prompt.answers = {Answer::Yes, Answer::No};
    EXPECT_FALSE(build->BuildProject(*p, true));  // the listing replaced, the image kept
    ASSERT_EQ(prompt.asked.size(), 2u);
    EXPECT_EQ(prompt.asked[1],
              "'" + proj + "chip0.uof' is read-only.\nDelete it so that the build can write it again?");
    EXPECT_TRUE(std::filesystem::exists(proj + "chip0.uof"));

    // One answer is enough: the listing was replaced by a writable one in the build before, and
    // only the image is still read-only.
    prompt.answers = {Answer::Yes};
    EXPECT_TRUE(build->BuildProject(*p, true));
}

TEST_F(Build, AssembleOnAnIncludeFileAssemblesEveryTargetThatUsesIt)
{
    WriteFile(proj + "b.uc", "; target two\n#include \"regs.h\"\n.areg y 0\ngo#:\n    immed[y, COUNT]\n"
                             "    ctx_arb[kill]\n");
    // The new include line in b.uc is known only after this scan; without it the header would
    // still count as used by a.uc alone.
    projects->UpdateDependencies(*p);
    build->OnAssemble(proj + "inc/regs.h");
    // In the order of the header's included-by list (the latest scanned first).
    EXPECT_EQ(build->Output().GetText(),
              "Assembling root file 'b.uc' for list file b.list\nAssembling for b.list...\n"
              "\nAssembly results: (0) errors, (0) warnings\n"
              "Assembling root file 'a.uc' for list file a.list\nAssembling for a.list...\n"
              "\nAssembly results: (0) errors, (0) warnings\n");

    // A file outside the project, after its question, is assembled alone.
    WriteFile(dir + "alone.uc", ".areg q 0\n    immed[q, 1]\n    ctx_arb[kill]\n");
    build->OnAssemble(dir + "alone.uc");
    EXPECT_EQ(build->Output().GetText(),
              "Assembling for alone.list...\n\nAssembly results: (0) errors, (0) warnings\n");
    // The listing goes to the project's folder, although the source lies outside it.
    EXPECT_TRUE(FileExists(proj + "alone.list"));
}

TEST_F(Build, ASourceNoTargetUsesIsAssembledAloneOnlyWhenTheUserAgrees)
{
    WriteFile(proj + "spare.uc", ".areg s 0\n    immed[s, 2]\n    ctx_arb[kill]\n");
    // The file joins the project but no target has it as root or includes it, which is what leads
    // to the question.
    auto f = std::make_unique<CSourceFile>();
    f->SetPath(proj + "spare.uc", proj);
    p->AddSourceFile(f);
    build->Output().Clear();
    // Marks the output so that a refusal can be shown to leave the old text alone; Write adds the
    // line end seen below.
    build->Output().Write("earlier");
    prompt.answers = {Answer::No};
    build->OnAssemble(proj + "spare.uc");
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0],
              "'spare.uc' is not a root file or dependency for\nany MicroEngine in the project.\nAssemble as "
              "standalone file?");
    EXPECT_EQ(build->Output().GetText(), "earlier\n");
    EXPECT_FALSE(FileExists(proj + "spare.list"));

    prompt.answers = {Answer::Yes};
    build->OnAssemble(proj + "spare.uc");
    // After a Yes the earlier text is gone: the assembly starts with an empty output.
    EXPECT_EQ(build->Output().GetText(),
              "Assembling for spare.list...\n\nAssembly results: (0) errors, (0) warnings\n");
    EXPECT_TRUE(FileExists(proj + "spare.list"));
}

TEST_F(Build, ImagesAreReadForTheirDebugInformation)
{
    ASSERT_TRUE(build->BuildProject(*p, false));
    CMicrostoreDebugData* data;
    // Engine 1 runs target b, so its data knows the label "go" but not "start", which belongs to
    // engine 0.
    ASSERT_TRUE(build->GetEngineImageData(*p->Chips()[0], 1, data));
    const CSourceLabel* label;
    // Found with or without the "#" the source gave it.
    EXPECT_TRUE(data->FindLabel("go", label));
    EXPECT_TRUE(data->FindLabel("go#", label));
    EXPECT_FALSE(data->FindLabel("start", label));
    // No target is linked to engine 3, so there is no data to give.
    EXPECT_FALSE(build->GetEngineImageData(*p->Chips()[0], 3, data));
    // Engines 0 and 1 share chip0.uof, so one image serves both.
    EXPECT_EQ(build->Images().size(), 1u);
    build->LoadImageFiles();
    // Loading again must not add a second copy of the image.
    EXPECT_EQ(build->Images().size(), 1u);
    // The data is fetched afresh after the load instead of going on with the pointer from before
    // it.
    ASSERT_TRUE(build->GetEngineImageData(*p->Chips()[0], 0, data));
    EXPECT_TRUE(data->FindLabel("start", label));
    build->UnloadImageFiles();
    EXPECT_TRUE(build->Images().empty());
}

TEST_F(Build, VerboseOutputShowsTheToolsPlainMessages)
{
    ASSERT_TRUE(build->BuildProject(*p, true));
    std::string quiet = build->Output().GetText();
    // Switches the output from quiet to verbose. Both builds are forced, so the tools run each
    // time and the extra text comes from the switch alone.
    build->OnVerboseOutput();
    ASSERT_TRUE(build->BuildProject(*p, true));
    std::string loud = build->Output().GetText();
    EXPECT_GT(loud.size(), quiet.size());
    EXPECT_NE(loud.find("Preprocessing successful"), std::string::npos);
    EXPECT_EQ(quiet.find("Preprocessing successful"), std::string::npos);
}

}  // namespace
