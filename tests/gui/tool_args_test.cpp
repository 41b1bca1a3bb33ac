// The tools' argument vectors as the build hands them over, the
// revision-range warning, and how the runners count and show messages.
#include "gui/shell/build/build_mgr.h"
#include "gui/shell/build/build_output.h"
#include "gui/shell/build/tools.h"
#include "gui/shell/project/project.h"

#include "gui_test_support.h"

namespace {

using Args = std::vector<std::string>;

// The tests own these records themselves, without a project. The targets below receive plain
// pointers, so a record has to outlive the calls that build the arguments.
std::unique_ptr<CSourceFile> source(const std::string& path)
{
    auto f = std::make_unique<CSourceFile>();
    f->SetPath(path, "/proj/");
    return f;
}

TEST(AssemblerArgs, Table)
{
    auto root = source("/proj/loop.uc");
    // With only a root set, the optimiser is on and the list file takes the root's name.
    CAssemblerSettings defaults;
    defaults.SetRootFile(root.get(), "/proj/");
    // A maximum of -1 writes no -REVISION_MAX at all. The folder "inc" is completed against the
    // project folder, since the tool gets absolute paths.
    EXPECT_EQ(BuildAssemblerArgList(*root, {"inc"}, 0, -1, defaults, "/proj/"),
              (Args{"mcasm", "-REVISION_MIN=0", "-O", "-I", "/proj/inc", "-o", "/proj/loop.list", "-g",
                    "/proj/loop.uc"}));

    CAssemblerSettings all;
    all.SetRootFile(root.get(), "/proj/");
    // The optimiser has no "off" argument: -O is simply missing from the list below.
    all.SetOptimize(false);
    all.SetNewRegisterAllocator(true);
    all.AddDefine("DEBUG");
    all.AddDefine("N=3");
    all.SetOutputFile("/proj/out/x.list", "/proj/");
    // Each define and each folder is a separate argument after its own -D or -I. The list file,
    // set below the project folder, comes out absolute again.
    EXPECT_EQ(BuildAssemblerArgList(*root, {"./inc/", "/opt/mc/"}, 3, 5, all, "/proj/"),
              (Args{"mcasm", "-REVISION_MIN=3", "-REVISION_MAX=5", "-new", "-D", "DEBUG", "-D", "N=3", "-I",
                    "/proj/inc/", "-I", "/opt/mc/", "-o", "/proj/out/x.list", "-g", "/proj/loop.uc"}));
}

TEST(CompilerArgs, Table)
{
    CCompilerSettings none;
    none.SetOutputFile("/proj/c.list", "/proj/");
    // Unlike the assembler's and the linker's lists, this one does not start with a program name.
    // The levels -O1, -Ob0 and -W3 are what an untouched target gives.
    EXPECT_EQ(BuildCompilerArgList({}, 0, -1, none, "/proj/"),
              (Args{"-mP3OPT_revision_min=0", "-Qipo", "-O1", "-Ob0", "-W3", "-Fo/proj/c.list"}));

    // The blank in the name must not split the path into two arguments.
    auto a = source("/proj/my file.c");
    auto b = source("/proj/b.c");
    CCompilerSettings all;
    all.SetOutputFile("./out/c.list", "/proj/");
    all.AddSource(a.get());
    all.AddSource(b.get());
    all.AddDefine("X=1");
    // Optimisation level 0 is written as -Od, not -O0; level 2 further down gives -O2.
    all.SetOptimize(0);
    all.SetInlining(2);
    all.SetWarningLevel(4);
    all.SetEndianMode(1);
    all.SetDebugInfo(true);
    // Each source is its own argument.
    EXPECT_EQ(BuildCompilerArgList({"cinc", "/usr/mc/"}, 1, 7, all, "/proj/"),
              (Args{"-mP3OPT_revision_min=1", "-mP3OPT_revision_max=7", "-Qipo", "/proj/my file.c",
                    "/proj/b.c", "-D", "X=1", "-Od", "-Ob2", "-W4", "-I/proj/cinc", "-I/usr/mc/",
                    "-mP3OPT_bigendian", "-Fo/proj/out/c.list", "-Zi"}));
    // Only mode 1 asks for big-endian; mode 2 must leave the argument out.
    all.SetEndianMode(2);
    all.SetOptimize(2);
    Args args = BuildCompilerArgList({}, 1, 7, all, "/proj/");
    EXPECT_EQ(std::count(args.begin(), args.end(), "-mP3OPT_bigendian"), 0);
    EXPECT_EQ(std::count(args.begin(), args.end(), "-O2"), 1);
}

TEST(LinkerArgs, Table)
{
    CProject p;
    p.SetNameAndDirectory("proj", "/proj/");
    CChip* chip = p.AddChip(std::make_unique<CChip>(&p));
    chip->SetName("c0");
    // The linker needs just the list file names here, so these two targets have no root.
    CAssemblerSettings a, b;
    a.SetOutputFile("/proj/A.list", "/proj/");
    b.SetOutputFile("/proj/B.list", "/proj/");

    CLinkerSettings shared(chip);
    // Engines using the same target are grouped: 0 and 2 both run A.list and become "02" before
    // that one path, while B.list gets "1". Engine 4 has no listing, so its number appears nowhere
    // in the arguments.
    shared.SetLinksEngine(0, true);
    shared.SetLinksEngine(1, true);
    shared.SetLinksEngine(2, true);
    shared.SetLinksEngine(4, true);  // linked without a listing
    shared.SetEngineAssembler(0, &a);
    shared.SetEngineAssembler(1, &b);
    shared.SetEngineAssembler(2, &a);
    EXPECT_EQ(BuildLinkerArgList(shared, "proj", "/proj/", false),
              (Args{"mclink", "-u", "02", "/proj/A.list", "-u", "1", "/proj/B.list", "-u", "-g", "-o",
                    "/proj/c0.uof"}));

    CLinkerSettings none(chip);
    // Fill mode 2 passes its pattern after -f. Mode 1 with the default pattern, set further down,
    // gives a bare -f.
    none.SetFill(2, "0x12345678");
    none.SetWriteCArray(true);
    none.SetWriteSegmentHeader(true);
    CFdskFile out;
    out.SetPath("./img/boot.bin", "/proj/");
    none.SetOutputFile(out);
    // The last argument is true here, which adds the scratch, SRAM and SDRAM ranges as base:size
    // pairs, and -seg.
    EXPECT_EQ(
        BuildLinkerArgList(none, "proj", "/proj/", true),
        (Args{"mclink", "-f", "0x12345678", "-g", "-c", "-sc", "0x00000000:0x00001000", "-sr",
              "0x00000004:0xfffffffc", "-dr", "0x00000000:0xfffffff8", "-seg", "-o", "/proj/img/boot.bin"}));
    none.SetFill(1, CLinkerSettings::kDefaultFill);
    // The same target with false: the ranges and -seg disappear although the segment header is
    // still set, while -c stays.
    EXPECT_EQ(BuildLinkerArgList(none, "proj", "/proj/", false),
              (Args{"mclink", "-f", "-g", "-c", "-o", "/proj/img/boot.bin"}));

    chip->SetName("");
    CLinkerSettings unnamed(chip);
    // With no chip name to use, the image is named after the project, where the chip called c0
    // gave c0.uof.
    EXPECT_EQ(unnamed.GetOutputFileName("proj", "/proj/"), "/proj/proj.uof");
    out.SetPath("./noext", "/proj/");
    unnamed.SetOutputFile(out);
    // A name typed without an extension gets .uof in the title.
    EXPECT_EQ(unnamed.GetOutputFileTitle("proj", "/proj/"), "noext.uof");
}

// Adds nothing; it only gives these tests a suite name of their own on top of the host fixture,
// whose prompt records the questions.
class Revisions : public HostFixture {};

TEST_F(Revisions, RangeWarning)
{
    CBuildMgr mgr;
    mgr.Settings().SetRevisionRange(3, -1);
    // With no upper limit set, 10000 still counts as inside the range, and 10001 is the first
    // value to warn.
    mgr.CheckRevisionRange(10000);
    EXPECT_TRUE(prompt.asked.empty());
    mgr.CheckRevisionRange(10001);
    // Below the minimum of 3, so this asks the second question, whose full text is compared next.
    mgr.CheckRevisionRange(2);
    ASSERT_EQ(prompt.asked.size(), 2u);
    EXPECT_EQ(
        prompt.asked[1],
        "The project chip type corresponds to processor revision 2.  \nHowever, the build settings' revision "
        "range (3 - no limit) does \nnot include this revision number.  This means that the \nmicrocode images "
        "that get built may not run correctly on the \nspecified chip type.");
    mgr.Settings().SetRevisionRange(0, 1);
    mgr.CheckRevisionRange(3);
    EXPECT_NE(prompt.asked.back().find("(0 - 1)"), std::string::npos);

    // The settings sheet's copy comes back, and the range is checked again.
    CProject p;
    // The chip type serves as the revision when settings are applied, and it is read through the
    // settings' project pointer.
    p.SetChipType(3);
    mgr.Settings().project = &p;
    CBuildSettings edited;
    edited = mgr.Settings();
    edited.SetRevisionRange(5, -1);
    edited.AddAssemblerInclude("./inc/");
    // Remembered so that the check below proves exactly one further question.
    size_t asked = prompt.asked.size();
    // Takes over the edited copy and checks the range again: type 3 is below the new minimum of 5,
    // so it warns once.
    mgr.ApplyBuildSettings(edited);
    EXPECT_EQ(mgr.Settings().min_revision, 5);
    EXPECT_EQ(mgr.Settings().assembler_includes, std::vector<std::string>{"./inc/"});
    // The project pointer has to survive the copy out and back, or the settings would lose their
    // project.
    EXPECT_EQ(mgr.Settings().project, &p);
    ASSERT_EQ(prompt.asked.size(), asked + 1);
    EXPECT_NE(prompt.asked.back().find("revision 3.  "), std::string::npos);
}

TEST(BuildSettingsCopy, TargetsFollowTheCopy)
{
    CBuildSettings from;
    CAssemblerSettings* a = from.AddAssemblerTarget(std::make_unique<CAssemblerSettings>());
    CLinkerSettings* l = from.AddLinkerTarget(std::make_unique<CLinkerSettings>(nullptr));
    l->SetLinksEngine(0, true);
    l->SetEngineAssembler(0, a);
    // Cleared by hand because the setters above raised them; otherwise the checks at the end could
    // not show that copying leaves them down.
    l->modified = false;
    l->relink_needed = false;
    CBuildSettings to;
    to = from;
    ASSERT_EQ(to.linker_targets.size(), 1u);
    // The copied image must point at the copied target. A pointer into the source settings would
    // dangle once those are gone.
    EXPECT_EQ(to.linker_targets[0]->GetEngineAssembler(0), to.assembler_targets[0].get());
    EXPECT_FALSE(to.linker_targets[0]->modified);
    EXPECT_FALSE(to.linker_targets[0]->relink_needed);
}

TEST(AssemblerTarget, SettersMarkOnlyRealChanges)
{
    CAssemblerSettings t;
    t.modified = t.changed_since_build = false;
    // A new target already optimises, so this sets the value it has and must not cause a rebuild.
    t.SetOptimize(true);
    EXPECT_FALSE(t.changed_since_build);
    t.AddDefine("X");
    EXPECT_TRUE(t.changed_since_build);
    CCompilerSettings c;
    c.modified = c.rebuild_needed = false;
    // The region a new target starts with; the same word in lower case below counts as a change,
    // since the text is compared exactly.
    c.SetMemoryRegion("Sram");
    EXPECT_FALSE(c.modified);
    c.SetMemoryRegion("sram");
    EXPECT_TRUE(c.rebuild_needed);
}

TEST(ToolMessages, CountedTaggedAndPlain)
{
    CBuildOutput pane;
    CToolRunner runner;
    runner.output = &pane;
    // Level 2 is an error, 1 a warning and 0 plain text. Without a file the name is left empty, in
    // the line shown and in its tag.
    runner.Message(nullptr, 0, 2, "no file");
    runner.Message("/p/a.uc", 7, 2, "first");
    // A message for the same file and line is not merged with the one before, so the error count
    // reaches three.
    runner.Message("/p/a.uc", 7, 2, "follow-up");
    runner.Message("/p/b.h", 3, 1, "careful");
    // Plain text is neither counted nor shown while the pane is not verbose.
    runner.Message("/p/a.uc", 0, 0, "plain");
    EXPECT_EQ(runner.errors, 3);
    EXPECT_EQ(runner.warnings, 1);
    EXPECT_EQ(pane.GetText(),
              "(0): error : no file\n/p/a.uc(7): error : first\n/p/a.uc(7): error : follow-up\n"
              "/p/b.h(3): warning : careful\n");
    // One tag for each line shown, so the suppressed plain message has none.
    ASSERT_EQ(pane.GetTags().size(), 4u);
    EXPECT_EQ(pane.GetTags()[0].tag.file, "");
    pane.verbose = true;
    runner.Message("/p/a.uc", 0, 0, "plain");
    // In verbose mode the plain message appears with its file but without a line number or a
    // level.
    EXPECT_NE(pane.GetText().find("/p/a.uc : plain\n"), std::string::npos);

    // Without a pane (no windows yet) the counts still decide the build.
    CToolRunner quiet;
    quiet.Message("a.uc", 1, 2, "e");
    quiet.Message("a.uc", 2, 1, "w");
    EXPECT_EQ(quiet.errors, 1);
    EXPECT_EQ(quiet.warnings, 1);
}

}  // namespace
