// The project model: sorted file lists, look-ups, modified state, removal of
// files from targets, the search path; and the chip records it holds.
#include "gui/shell/build/build_settings.h"
#include "gui/shell/project/project.h"

#include <gtest/gtest.h>

namespace {

// The record belongs to the caller until an add function takes it. AddSourceFile gets the
// unique_ptr by reference and empties it on success, so a test that still needs the record
// afterwards keeps a raw pointer first.
std::unique_ptr<CSourceFile> source(const std::string& path, const std::string& base = "/proj/")
{
    auto f = std::make_unique<CSourceFile>();
    f->SetPath(path, base);
    return f;
}

// Copies the names out in list order, so a single comparison checks both the content and the
// order.
std::vector<std::string> names(const FileList<CSourceFile>& list)
{
    std::vector<std::string> out;
    for (const auto& f : list)
        out.push_back(f->GetFileName());
    return out;
}

TEST(ProjectModel, FolderAlwaysEndsWithASeparator)
{
    CProject p;
    p.SetNameAndDirectory("p", "/work/p");
    EXPECT_EQ(p.GetDirectory(), "/work/p/");
    // A folder that already ends in "/" must not get a second one.
    p.SetNameAndDirectory("p", "/work/p/");
    EXPECT_EQ(p.GetDirectory(), "/work/p/");
}

TEST(ProjectModel, InsertSortedKeepsNameOrderAndRefusesTheSameFile)
{
    CProject p;
    p.SetNameAndDirectory("p", "/proj/");
    // The paths arrive out of name order, so the sorted result below cannot come from appending
    // alone.
    for (const char* path : {"/proj/b.uc", "/proj/A.uc", "/proj/c.uc"}) {
        auto f = source(path);
        EXPECT_TRUE(p.AddSourceFile(f));
        // A successful add moves the record into the list and leaves the caller's pointer null.
        EXPECT_EQ(f, nullptr);
    }
    EXPECT_EQ(names(p.SourceFiles()), (std::vector<std::string>{"A.uc", "b.uc", "c.uc"}));

    // The same name from another folder is kept, after the first one.
    auto other = source("/lib/b.uc");
    EXPECT_TRUE(p.AddSourceFile(other));
    // Index 2 follows A.uc and /proj/b.uc: files of equal name stay in the order they were added,
    // ahead of c.uc.
    EXPECT_EQ(p.SourceFiles()[2]->GetAbsolutePath(), "/lib/b.uc");

    // Clears the flag set by the earlier adds, so the check below sees only what the refused add
    // does: it marks the project modified as well.
    p.SetModified(false);
    auto again = source("/proj/c.uc");
    EXPECT_FALSE(p.AddSourceFile(again));
    ASSERT_NE(again, nullptr);  // refused: still the caller's
    EXPECT_TRUE(p.IsModified());
    // Three files from the loop plus /lib/b.uc; the refused c.uc is not counted.
    EXPECT_EQ(p.SourceFiles().size(), 4u);
}

// Chip names match without regard to case, while bus, source and script names must match exactly.
// Each look-up returns whether it succeeded and hands the object back through its second argument.
TEST(ProjectModel, LookUps)
{
    CProject p;
    p.SetNameAndDirectory("p", "/proj/");
    CChip* chip0 = p.AddChip(std::make_unique<CChip>(&p));
    chip0->SetName("chip0");
    CChip* chip1 = p.AddChip(std::make_unique<CChip>(&p));
    chip1->SetName("Second");
    // Left unset on purpose of the call contract: a look-up writes this pointer on failure too, as
    // the null after "third" shows.
    CChip* found;
    EXPECT_TRUE(p.FindChip("CHIP0", found));
    EXPECT_EQ(found, chip0);
    EXPECT_TRUE(p.FindChip("", found));
    EXPECT_EQ(found, chip0);
    EXPECT_TRUE(p.FindChip("second", found));
    EXPECT_EQ(found, chip1);
    EXPECT_FALSE(p.FindChip("third", found));
    EXPECT_EQ(found, nullptr);

    p.AddRdybus(std::make_unique<CRdybus>("Rb0"));
    CRdybus* bus;
    EXPECT_TRUE(p.FindRdybus("Rb0", bus));
    EXPECT_FALSE(p.FindRdybus("rb0", bus));

    // A path given as "./A.uc" is kept in that relative form, which is the key the relative
    // look-up compares.
    auto a = source("./A.uc");
    p.AddSourceFile(a);
    // C sources go in through their own add function, yet the same absolute look-up finds them.
    auto c = source("/proj/prog.c");
    p.AddCSourceFile(c);
    CSourceFile* file;
    EXPECT_TRUE(p.FindSourceByRelativePath("./A.uc", file));
    EXPECT_FALSE(p.FindSourceByRelativePath("./a.uc", file));  // as the file system compares
    EXPECT_TRUE(p.FindSourceByAbsolutePath("/proj/prog.c", file));
    EXPECT_EQ(file->GetFileName(), "prog.c");

    auto script = std::make_unique<CScriptFile>();
    // The script lies in a subfolder but is looked up by its bare file name.
    script->SetPath("/proj/scripts/Init.ind", "/proj/");
    p.AddScriptFile(script);
    CScriptFile* s;
    EXPECT_TRUE(p.FindScriptFile("Init.ind", s));
    EXPECT_FALSE(p.FindScriptFile("init.ind", s));
    EXPECT_EQ(s, nullptr);
}

TEST(ProjectModel, ChipTypeAndModifiedState)
{
    CProject p;
    CChip* chip = p.AddChip(std::make_unique<CChip>(&p));
    EXPECT_EQ(chip->GetEngine(0).GetMicrostoreSize(), 1024);
    // The type reaches chips that are already in the project: all six engines go from 1024 to
    // 2048.
    p.SetChipType(3);
    for (int e = 0; e < 6; ++e)
        EXPECT_EQ(chip->GetEngine(e).GetMicrostoreSize(), 2048);
    p.SetModified(false);
    // Engines carry a modified flag of their own; each is cleared so that the following checks
    // start from a known state.
    for (int e = 0; e < 6; ++e)
        chip->GetEngine(e).modified = false;
    EXPECT_FALSE(p.IsModified());
    // Setting the type it already has is no change and must leave the project unmodified.
    p.SetChipType(3);
    EXPECT_FALSE(p.IsModified());
    // A change to one thread, deep inside a chip, must show at the project, which gathers the
    // state of what it holds.
    chip->GetThread(1, 2).SetName("rx");
    EXPECT_TRUE(p.IsModified());
}

TEST(ProjectModel, RemovingARootFileLeavesTheTargetWithoutRoot)
{
    CProject p;
    p.SetNameAndDirectory("p", "/proj/");
    CBuildSettings settings;
    p.SetBuildSettings(&settings);
    auto loop = source("/proj/loop.uc");
    // Taken before the add, which empties the unique_ptr.
    CSourceFile* root = loop.get();
    p.AddSourceFile(loop);
    auto header = source("/proj/defs.h");
    CSourceFile* defs = header.get();
    p.AddSourceFile(header);
    // An include is recorded on both sides. Removing the file has to undo the header's side too,
    // or included_by would keep pointing at a file outside the project.
    root->AddInclude(defs);
    defs->AddIncludedBy(root);

    CAssemblerSettings* target = settings.AddAssemblerTarget(std::make_unique<CAssemblerSettings>());
    // Choosing a root also derives the list file from it, loop.uc giving ./loop.list, and counts
    // the use in root_count.
    target->SetRootFile(root, p.GetDirectory());
    EXPECT_EQ(target->GetOutputFile(), "./loop.list");
    EXPECT_EQ(root->root_count, 1);

    // Ownership comes back to the caller, which keeps the record alive for the checks that follow.
    auto removed = p.RemoveSourceFile(root);
    ASSERT_EQ(removed.get(), root);
    EXPECT_EQ(target->GetRootFile(), nullptr);
    EXPECT_EQ(removed->root_count, 0);
    EXPECT_TRUE(defs->included_by.empty());
    // The target itself survives the removal; it only lost its root.
    EXPECT_EQ(settings.assembler_targets.size(), 1u);
}

TEST(ProjectModel, SearchPathAddsEachScriptFolderOnce)
{
    CProject p;
    p.SetNameAndDirectory("p", "/Proj/");
    for (const char* path : {"/Proj/a.ind", "/Proj/sub/b.ind", "/Proj/sub/c.ind", "/other/d.ind"}) {
        auto s = std::make_unique<CScriptFile>();
        s->SetPath(path, p.GetDirectory());
        p.AddScriptFile(s);
    }
    // Folders appear in order of first use, joined by ";" with none at the end. b.ind and c.ind
    // share /Proj/sub/, so four scripts give three folders.
    EXPECT_EQ(p.GetSearchPath(), "/Proj/;/Proj/sub/;/other/");
}

TEST(ProjectModel, MacroDefinitionsAreFoundByName)
{
    CProject p;
    auto f = source("/proj/m.uc");
    CSourceFile* file = f.get();
    p.AddSourceFile(f);
    CMacroDefinitionInfo* m;
    // The name ends at the bracket, so the parameters are not part of it; the second argument is
    // the line number to remember.
    EXPECT_TRUE(file->ParseMacroLine("#macro SEND[a, b]", 4, m));
    EXPECT_EQ(m->name, "SEND");
    // Extra blanks before the name and one before "(" do not end up in it.
    EXPECT_TRUE(file->ParseMacroLine("#macro  LOOP (x)", 9, m));
    EXPECT_EQ(m->name, "LOOP");
    EXPECT_TRUE(file->ParseMacroLine("#macro SEND[c]", 12, m));
    EXPECT_EQ(file->macros.size(), 2u);
    // "#macro" must begin the line; one leading blank makes it no definition.
    EXPECT_FALSE(file->ParseMacroLine(" #macro X", 1, m));
    ASSERT_TRUE(p.FindMacroDefinition("SEND", m));
    EXPECT_EQ(m->line, 12);
    EXPECT_EQ(m->file, file);
}

// One row of the size tables: the size asked for, then the bank size code and the number of banks
// expected from it.
struct SizeCase {
    int64_t bytes;
    int code;
    int count;
};

// In these rows code c stands for banks of c * 128 KB. A size that divides evenly takes the
// largest such bank: 768 KB is 3 * 256 KB. Otherwise the smallest bank that needs at most eight is
// used, rounding up: 1 MB + 4 KB would need nine of 128 KB, so it gets five of 256 KB. 9 MB + 4 KB
// stops at eight banks of 1 MB, though an even 9 MB gets nine.
TEST(ChipConfig, SramSizeCodes)
{
    const int64_t KB = 1024, MB = 1024 * KB;
    const SizeCase cases[] = {
        {2 * MB, 8, 2},          {768 * KB, 2, 3},        {100 * KB, 1, 1},
        {5 * MB + 4 * KB, 8, 6}, {9 * MB, 8, 9},          {9 * MB + 4 * KB, 8, 8},
        {512 * KB, 4, 1},        {3 * MB + 4 * KB, 4, 7}, {1 * MB + 4 * KB, 2, 5},
    };
    for (const SizeCase& c : cases) {
        // A fresh chip for each row, so no code or count carries over from the previous one.
        CChip chip(nullptr);
        chip.GetConfigInfo().SetSramSize(c.bytes);
        EXPECT_EQ(chip.GetConfigInfo().sram.GetSramBankSizeCode(), c.code) << c.bytes;
        EXPECT_EQ(chip.GetConfigInfo().sram.num_sram_banks, c.count) << c.bytes;
    }
}

// The same scheme with banks of code * 512 KB and four banks as the limit for uneven sizes: 4 MB +
// 4 KB would need five of 1 MB, so it becomes three of 2 MB. An even 5 MB still gets five of 1 MB.
TEST(ChipConfig, FlashSizeCodes)
{
    const int64_t KB = 1024, MB = 1024 * KB;
    const SizeCase cases[] = {
        {2 * MB, 4, 1}, {1536 * KB, 1, 3},       {300 * KB, 1, 1},        {3 * MB + 4 * KB, 2, 4},
        {5 * MB, 2, 5}, {4 * MB + 4 * KB, 4, 3}, {9 * MB + 4 * KB, 4, 4}, {1 * MB, 2, 1},
    };
    for (const SizeCase& c : cases) {
        CChip chip(nullptr);
        chip.GetConfigInfo().SetFlashSize(c.bytes);
        EXPECT_EQ(chip.GetConfigInfo().sram.GetBootRomSizeCode(), c.code) << c.bytes;
        EXPECT_EQ(chip.GetConfigInfo().sram.num_boot_rom_banks, c.count) << c.bytes;
    }
    // The codes live in the control word beside other bits.
    CSramConfigInfo s;
    s.sram_csr = 0x0000C800;
    s.SetBootRomSizeCode(1);
    // 0xC800 has bits 15, 14 and 11 set. Code 1 clears bit 14 and sets bit 12, while bits 15 and
    // 11 belong to other settings and must stay.
    EXPECT_EQ(s.sram_csr, 0x00009800u);
}

TEST(ChipConfig, NamesPrefixesAndBusBinding)
{
    CChip chip(nullptr);
    EXPECT_EQ(chip.GetConfigInfo().GetDisplayName(), "<unnamed>");
    EXPECT_EQ(chip.GetEngine(2).GetStateName(), "f2");
    chip.SetName("c1");
    EXPECT_EQ(chip.GetNamePrefix(), "c1.");
    // An engine's state name takes the chip's prefix when asked, so renaming the chip changes it
    // from f0 to c1.f0.
    EXPECT_EQ(chip.GetEngine(0).GetStateName(), "c1.f0");
    chip.SetName("");
    EXPECT_EQ(chip.GetConfigInfo().GetDisplayName(), "<unnamed>");
    EXPECT_EQ(chip.GetNamePrefix(), "");

    CThread& t = chip.GetThread(3, 2);
    // Threads are numbered through the whole chip, four to an engine: engine 3, thread 2 is 3 * 4
    // + 2 = 14. The display name adds the engine in brackets.
    EXPECT_EQ(t.GetName(), "Thread14");
    EXPECT_EQ(t.GetDisplayName(), "Thread14 (3)");
    CThread* found;
    EXPECT_TRUE(chip.FindThreadByName("Thread14", found));
    EXPECT_EQ(found, &t);

    CQzBus bus("b0");
    chip.SetModified(false);
    chip.SetFbus(&bus);
    EXPECT_TRUE(chip.IsModified());
    EXPECT_EQ(chip.GetConfigInfo().GetFbusName(), "b0");
    chip.SetModified(false);
    // Binding the bus that is already bound must not count as a change.
    chip.SetFbus(&bus);
    EXPECT_FALSE(chip.GetConfigInfo().IsModified());
}

}  // namespace
