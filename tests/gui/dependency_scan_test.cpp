// The include and macro scan over a small source tree: included files join
// the project and are scanned in turn, include lists stay symmetric and
// without repeats, and what cannot be found is said in the Build pane.
#include "gui/shell/build/build_output.h"
#include "gui/shell/build/build_settings.h"
#include "gui/shell/project/project.h"
#include "gui/shell/project/project_mgr.h"

#include "gui_test_support.h"

namespace {

class DependencyScan : public HostFixture {
protected:
    CBuildSettings settings;
    CBuildOutput output;
    CProject project;
    CProjectMgr mgr{settings, output};

    void SetUp() override
    {
        HostFixture::SetUp();
        // Lines that must count are mixed with ones that must not: angle brackets, a missing
        // closing quote, and a leading blank before c.h. The two macros differ in spacing and in
        // the bracket after the name.
        WriteFile(dir + "a.uc", "#include \"b.h\"\n"
                                "\n"
                                "#macro SEND[a, b]\n"
                                "#include <sys.h>\n"
                                "#include \"one\n"
                                " #include \"c.h\"\n"
                                "#include \"sub\\d.h\"\n"
                                "#include \"x.h\"\n"
                                "#macro  LOOP (x)\n"
                                "#include \"missing.h\"\n");
        // b.h includes itself, which must not make the scan run forever, and it shares x.h with
        // a.uc, so that file is reached twice.
        WriteFile(dir + "b.h", "#include \"b.h\"\n#include \"x.h\"\n");
        WriteFile(dir + "c.h", "\n");
        WriteFile(dir + "sub/d.h", "\n");
        // x.h lies in inc, so it is found only through the include directory set below.
        WriteFile(dir + "inc/x.h", "\n");
        project.SetNameAndDirectory("scan", dir);
        project.SetBuildSettings(&settings);
        settings.AddAssemblerInclude("./inc");  // no trailing separator
        auto a = std::make_unique<CSourceFile>();
        a->SetPath("./a.uc", dir);
        project.AddSourceFile(a);
    }

    CSourceFile* Find(const std::string& relative)
    {
        // Starts as null so that a file the project does not know gives null, which the tests use
        // to check for absence.
        CSourceFile* f = nullptr;
        project.FindSourceByAbsolutePath(dir + relative, f);
        return f;
    }
};

TEST_F(DependencyScan, IncludedFilesJoinTheProjectAndAreScannedInTurn)
{
    mgr.UpdateDependencies(project);
    // x.h is announced after sub\d.h although b.h includes it too: a.uc is read to its end before
    // b.h is scanned. Names appear as written in the include line, backslash included.
    EXPECT_EQ(output.GetText(), "Included file 'b.h' added to project as source file.\n"
                                "Included file 'sub\\d.h' added to project as source file.\n"
                                "Included file 'x.h' added to project as source file.\n"
                                "Can't find file 'missing.h' (included in a.uc).\n");
    CSourceFile *a = Find("a.uc"), *b = Find("b.h"), *d = Find("sub/d.h"), *x = Find("inc/x.h");
    ASSERT_TRUE(a && b && d && x);
    EXPECT_EQ(Find("c.h"), nullptr);
    EXPECT_EQ(project.SourceFiles().size(), 4u);
    // The lists hold the newest entry first: a.uc names b.h, then sub\d.h, then x.h, and the
    // result is x, d, b.
    EXPECT_EQ(a->includes, (std::vector<CSourceFile*>{x, d, b}));
    // a.uc was linked first and b.h's include of itself second, so b stands in front.
    EXPECT_EQ(b->included_by, (std::vector<CSourceFile*>{b, a}));
    EXPECT_EQ(b->includes, (std::vector<CSourceFile*>{x, b}));
    EXPECT_EQ(x->included_by, (std::vector<CSourceFile*>{b, a}));
    EXPECT_EQ(x->GetRelativePath(), "./inc/x.h");

    CMacroDefinitionInfo* m;
    ASSERT_TRUE(project.FindMacroDefinition("SEND", m));
    // Macro lines are counted from 0: SEND is on the third line of a.uc and gives 2, LOOP on the
    // ninth gives 8.
    EXPECT_EQ(m->line, 2);  // blank lines count
    ASSERT_TRUE(project.FindMacroDefinition("LOOP", m));
    EXPECT_EQ(m->line, 8);
    EXPECT_EQ(m->file, a);
}

TEST_F(DependencyScan, ScanningAgainAddsNothingTwice)
{
    mgr.UpdateDependencies(project);
    output.Clear();
    mgr.UpdateDependencies(project);
    // Files already in the project are not announced again, but a missing file is reported on
    // every scan.
    EXPECT_EQ(output.GetText(), "Can't find file 'missing.h' (included in a.uc).\n");
    CSourceFile *a = Find("a.uc"), *b = Find("b.h");
    EXPECT_EQ(a->includes.size(), 3u);
    EXPECT_EQ(b->included_by.size(), 2u);
    EXPECT_EQ(a->macros.size(), 2u);
}

TEST_F(DependencyScan, AnUnreadableFileIsReportedOnceAndSkipped)
{
    // gone.uc is added to the project but never written to disk, so opening it fails during the
    // scan.
    auto gone = std::make_unique<CSourceFile>();
    gone->SetPath("./gone.uc", dir);
    project.AddSourceFile(gone);
    mgr.UpdateDependencies(project);
    ASSERT_EQ(errors.reports.size(), 1u);
    EXPECT_EQ(errors.reports[0], "Error opening file '" + dir + "gone.uc'. : No such file or directory");
    EXPECT_NE(Find("b.h"), nullptr);  // the other files were scanned
}

TEST_F(DependencyScan, IncludeLinesAreRecognisedOnlyAtTheirStart)
{
    std::string name;
    EXPECT_TRUE(CProjectMgr::ParseIncludeLine("#include \"a.h\" // note", name));
    EXPECT_EQ(name, "a.h");
    // Each refused line breaks one rule: angle brackets, no closing quote, leading blanks, and a
    // capital letter in the keyword.
    EXPECT_FALSE(CProjectMgr::ParseIncludeLine("#include <a.h>", name));
    EXPECT_FALSE(CProjectMgr::ParseIncludeLine("#include \"a.h", name));
    EXPECT_FALSE(CProjectMgr::ParseIncludeLine("  #include \"a.h\"", name));
    EXPECT_FALSE(CProjectMgr::ParseIncludeLine("#Include \"a.h\"", name));
}

TEST_F(DependencyScan, CSourcesAddTheirHeadersAsCSources)
{
    // The #macro line is there to show that the scan of C sources does not collect macros.
    WriteFile(dir + "main.c", "#include \"cdefs.h\"\n#macro NOT_A_MACRO\n");
    WriteFile(dir + "cdefs.h", "\n");
    auto c = std::make_unique<CSourceFile>();
    c->SetPath(dir + "main.c", dir);
    // The project holds its files through owning pointers, so this one stays good when cdefs.h is
    // inserted ahead of main.c.
    CSourceFile* main = c.get();
    project.AddCSourceFile(c);
    mgr.ScanCSourceIncludes({main}, project);
    ASSERT_EQ(project.CSourceFiles().size(), 2u);
    // The header comes first although it was added last, so the list is not in order of addition.
    EXPECT_EQ(project.CSourceFiles()[0]->GetFileName(), "cdefs.h");
    EXPECT_TRUE(main->macros.empty());
}

}  // namespace
