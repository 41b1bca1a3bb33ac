// The Build Settings sheet's rules without windows: the revision lists,
// include folders and defines taken back, the linker page's names, rows,
// fill and segments, a new target's list file, and the Compiler Sources
// lists.
#include "gui/shell/build/build_settings.h"
#include "gui/shell/build/settings_rules.h"
#include "gui/shell/project/project.h"

#include "gui_test_support.h"

namespace {

using Texts = std::vector<std::string>;

TEST(SettingsRules, RevisionLists)
{
    // The flag adds revision 5 to the list; the first three values are the same either way.
    std::vector<int> three = RevisionValues(false);
    EXPECT_EQ(three, (std::vector<int>{0, 1, 3}));
    std::vector<int> four = RevisionValues(true);
    EXPECT_EQ(four, (std::vector<int>{0, 1, 3, 5}));
    // A maximum of -1 means no limit, so every revision may be the minimum. With a maximum of 1
    // only 0 and 1 remain, which keeps the minimum from passing the maximum.
    EXPECT_EQ(MinimumRevisionChoices(four, -1), four);
    EXPECT_EQ(MinimumRevisionChoices(four, 1), (std::vector<int>{0, 1}));
    // The maximum's choices start at the chosen minimum and end with -1, the "no limit" entry.
    EXPECT_EQ(MaximumRevisionChoices(four, 3), (std::vector<int>{3, 5, -1}));
    EXPECT_EQ(MaximumRevisionChoices(three, 3), (std::vector<int>{3, -1}));
    EXPECT_EQ(RevisionText(-1), "no limit");
    EXPECT_EQ(RevisionText(3), "3");
}

TEST(SettingsRules, IncludeFoldersTakenBack)
{
    // The list is changed in place, and the return value says whether it changed.
    Texts stored{"./inc/", "/opt/mc/"};
    // The same folders (an empty entry left out): nothing changes.
    EXPECT_FALSE(TakeBackIncludeFolders(stored, {"./inc/", "", "/opt/mc/"}, "/proj/"));
    EXPECT_EQ(stored, (Texts{"./inc/", "/opt/mc/"}));
    // A folder typed in full becomes relative, with its "/".
    EXPECT_TRUE(TakeBackIncludeFolders(stored, {"./inc/", "/opt/mc/", "  /proj/inc2 "}, "/proj/"));
    // The entries are compared as typed, but once one differs the whole list is rewritten relative
    // to the project folder. That is why /opt/mc/, left alone by the first call, turns into
    // ../opt/mc/ here.
    EXPECT_EQ(stored, (Texts{"./inc/", "../opt/mc/", "./inc2/"}));
    // The folder is made relative and gets its "/", giving the ./inc/ already stored; the change
    // is that the other two entries go.
    EXPECT_TRUE(TakeBackIncludeFolders(stored, {"/proj/inc"}, "/proj/"));
    EXPECT_EQ(stored, (Texts{"./inc/"}));
    // Order counts.
    stored = {"a/", "b/"};
    EXPECT_TRUE(TakeBackIncludeFolders(stored, {"b/", "a/"}, "/proj/"));
    EXPECT_EQ(stored, (Texts{"b/", "a/"}));
    // An entry of blanks alone is dropped like an empty one, so this clears the list.
    EXPECT_TRUE(TakeBackIncludeFolders(stored, {"   "}, "/proj/"));
    EXPECT_TRUE(stored.empty());
}

TEST(SettingsRules, DefinesSplitAtEveryComma)
{
    // The joined form is also the first row of the table below, so defines shown in the edit field
    // come back as the same list.
    EXPECT_EQ(JoinDefines({"A", "B=2"}), "A, B=2");
    // Blanks around a piece are cut off, while those rows with stray commas fix which empty pieces
    // survive.
    struct Case {
        const char* text;
        Texts defines;
    } cases[] = {
        {"A, B=2", {"A", "B=2"}},
        {"  A ,B  ", {"A", "B"}},
        {"A,,B", {"A", "", "B"}},  // a piece before a comma counts even when empty
        {"A,", {"A"}},             // the rest after the last comma only when not empty
        {",", {""}},
        {"", {}},
        {"   ", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitDefines(c.text), c.defines) << c.text;
}

TEST(SettingsRules, ImageNamesAndSegments)
{
    // Each name holds a different one of the nine characters in the message, at the start, middle
    // or end.
    for (const char* bad : {"a\\b", "a/b", "c:", "a?", "a\"", "<a", "a>", "a|b", "*.uof"})
        EXPECT_TRUE(HasForbiddenFileCharacters(bad)) << bad;
    EXPECT_FALSE(HasForbiddenFileCharacters("chip0.uof"));
    EXPECT_EQ(ForbiddenFileCharactersMessage(),
              "A filename cannot contain any of the following characters:\n\\ / : ? \" < > | *");
    EXPECT_EQ(
        NoEngineSelectedQuestion("x.uof"),
        "You have not selected at least 1 microengine\nfor microcode file.x.uof\nDo you wish to fix that now?");

    // Text is read as hexadecimal with or without "0x", limited, rounded down and written with
    // eight digits. Scratch size 0x2001 is cut to its limit of 0x1000, and 0xffe drops to 0xffc, a
    // multiple of 4. SDRAM size 0xffffffff drops to 0xfffffff8, a multiple of 8. Text that is no
    // number gives zero.
    struct Case {
        Segment segment;
        const char* text;
        const char* shown;
    } cases[] = {
        {Segment::kScratchSize, "0x2001", "0x00001000"}, {Segment::kScratchSize, "0xffe", "0x00000ffc"},
        {Segment::kScratchBase, "7", "0x00000004"},      {Segment::kSramSize, "fffffffe", "0xfffffffc"},
        {Segment::kSdramBase, "0x1003", "0x00001000"},   {Segment::kSdramSize, "0xffffffff", "0xfffffff8"},
        {Segment::kSramBase, "nonsense", "0x00000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NormaliseSegment(c.segment, c.text), c.shown) << c.text;
    // Seven digits are filled up on the left to eight.
    EXPECT_EQ(NormaliseFillPattern("e0c0004"), "0x0e0c0004");

    // The extension is added only when the typed name has none; chip0.bin is left as it is.
    EXPECT_EQ(UofEditedName("chip0"), "chip0.uof");
    EXPECT_EQ(UofEditedName("chip0.bin"), "chip0.bin");
    // Only the end is trimmed; the blank inside the name stays.
    EXPECT_EQ(CutTrailingBlanks("a b  \t"), "a b");
    // For an added image the folder is dropped and the extension replaced, not kept as in the
    // edited name.
    EXPECT_EQ(UofAddedName("/x/y/image.bin"), "image.uof");
    EXPECT_EQ(CSourceEditedName("main"), "main.list");
}

// Gives each test a project with one chip and build settings tied to it. The project owns the chip
// and the sources; the tests hold plain pointers to them.
class SettingsRulesProject : public HostFixture {
protected:
    CProject project;
    CBuildSettings settings;
    CChip* chip = nullptr;

    void SetUp() override
    {
        // Has to come first, since the project folder below is the base fixture's dir.
        HostFixture::SetUp();
        project.SetNameAndDirectory("p", dir);
        // The link is needed both ways: the settings reach the project through this pointer, and
        // the project reaches its targets through the next call.
        settings.project = &project;
        project.SetBuildSettings(&settings);
        auto c = std::make_unique<CChip>(&project);
        c->SetName("chip0");
        chip = project.AddChip(std::move(c));
    }
    // Writes a real file and adds its record to the C list or the microcode list. The raw pointer
    // is taken before the add empties f, and stays usable because the project then owns the
    // record.
    CSourceFile* AddSource(const std::string& name, bool c_source)
    {
        WriteFile(dir + name, "x\n");
        auto f = std::make_unique<CSourceFile>();
        f->SetPath(dir + name, dir);
        CSourceFile* raw = f.get();
        EXPECT_TRUE(c_source ? project.AddCSourceFile(f) : project.AddSourceFile(f));
        return raw;
    }
};

TEST_F(SettingsRulesProject, EngineRowsNeedATargetWithARootAndAFreeEngine)
{
    CSourceFile* root = AddSource("a.uc", false);
    CAssemblerSettings* with_root = settings.AddAssemblerTarget(std::make_unique<CAssemblerSettings>());
    with_root->SetRootFile(root, dir);
    CAssemblerSettings* rootless = settings.AddAssemblerTarget(std::make_unique<CAssemblerSettings>());
    // A C target has no root file, so it qualifies for an engine row without one.
    CCompilerSettings* c = settings.AddCompilerTarget(std::make_unique<CCompilerSettings>());
    CLinkerSettings* one = settings.AddLinkerTarget(std::make_unique<CLinkerSettings>(chip));
    CLinkerSettings* two = settings.AddLinkerTarget(std::make_unique<CLinkerSettings>(chip));
    // Engine 3 now belongs to the second image of the same chip, which blocks it for the first.
    two->SetLinksEngine(3, true);

    // With no target chosen there is nothing to put on the engine.
    EXPECT_FALSE(EngineRowEnabled(settings, *one, 0, nullptr));
    EXPECT_TRUE(EngineRowEnabled(settings, *one, 0, with_root));
    EXPECT_FALSE(EngineRowEnabled(settings, *one, 0, rootless));
    EXPECT_TRUE(EngineRowEnabled(settings, *one, 0, c));
    EXPECT_FALSE(EngineRowEnabled(settings, *one, 3, with_root));  // the other image links it
    EXPECT_TRUE(EngineRowEnabled(settings, *two, 3, with_root));   // its own

    // Segments are common to the chip's images.
    one->SetScratchSize("0x00000800");
    // Writes the segments of this image to the other images of its chip, so they cannot disagree.
    CopySegmentsToChip(settings, *one);
    EXPECT_EQ(two->scratch_size, "0x00000800");

    // A target's deletion clears the engines that used it.
    one->SetEngineAssembler(2, c);
    settings.RemoveCompilerTarget(c);
    EXPECT_EQ(one->GetEngineAssembler(2), nullptr);
}

TEST_F(SettingsRulesProject, ANewListFileIsNeitherUsedNorSomeoneElsesFile)
{
    AddSource("main.uc", false);
    CAssemblerSettings* a = settings.AddAssemblerTarget(std::make_unique<CAssemblerSettings>());
    a->SetOutputFile(dir + "a.list", dir);
    std::string relative;
    EXPECT_EQ(CheckNewListFile(settings, dir + "a.list", relative), NewListFile::kInUse);
    // The relative name is filled in even when the file is refused.
    EXPECT_EQ(relative, "./a.list");
    // A C target's list file counts too.
    settings.AddCompilerTarget(std::make_unique<CCompilerSettings>())->SetOutputFile(dir + "c.list", dir);
    EXPECT_EQ(CheckNewListFile(settings, dir + "c.list", relative), NewListFile::kInUse);
    // No target uses this name and no such file exists.
    EXPECT_EQ(CheckNewListFile(settings, dir + "new.list", relative), NewListFile::kAccepted);
    // The build would never replace these.
    EXPECT_EQ(CheckNewListFile(settings, dir + "main.uc", relative), NewListFile::kNotAnOutput);
    // The right extension is not enough: an existing file is judged by its content, so these notes
    // are protected while the listing below may be replaced.
    WriteFile(dir + "notes.list", "my notes\n");
    EXPECT_EQ(CheckNewListFile(settings, dir + "notes.list", relative), NewListFile::kNotAnOutput);
    WriteFile(dir + "old.list", "+ a listing the build wrote\n");
    EXPECT_EQ(CheckNewListFile(settings, dir + "old.list", relative), NewListFile::kAccepted);
}

TEST_F(SettingsRulesProject, CompilerSourceListsTakeOnlyCFiles)
{
    CSourceFile* b = AddSource("b.c", true);
    CSourceFile* a = AddSource("a.c", true);
    // Neither this header nor upper.C shows up in the lists: the extension must be exactly ".c",
    // in lower case.
    AddSource("h.h", true);
    AddSource("upper.C", true);
    CSourceFile* z = AddSource("z.c", true);
    CCompilerSettings target;
    // Added as z, then b, yet the right list shows b first: both lists follow the project's sorted
    // order, not the target's.
    target.AddSource(z);
    target.AddSource(b);
    std::vector<CSourceFile*> left, right;
    CompilerSourceLists(project, target, left, right);
    // The left list offers the C files the target does not have yet.
    EXPECT_EQ(left, (std::vector<CSourceFile*>{a}));
    EXPECT_EQ(right, (std::vector<CSourceFile*>{b, z}));
}

}  // namespace
