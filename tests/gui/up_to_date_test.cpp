// Up-to-date decisions over every included file, with file times set in
// whole seconds, checked against make -q on Makefiles that mirror each
// target's own rule.
#include "gui/shell/build/build_mgr.h"
#include "gui/shell/project/project.h"

#include "gui_test_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

constexpr time_t T0 = 1609459200;  // 2021-01-01 00:00:00 UTC

// Lays out one project on disk with two assembler targets, one compiler target and one linker
// target, and beside them four makefiles with the same dependencies written by hand. The raw
// pointers a to l own nothing: each target is handed over as a unique_ptr and the pointer that
// comes back is kept for the tests.
class UpToDate : public HostFixture {
protected:
    CProject project;
    CBuildMgr build;
    CAssemblerSettings* a = nullptr;
    CAssemblerSettings* b = nullptr;
    CCompilerSettings* c = nullptr;
    CLinkerSettings* l = nullptr;

    CSourceFile* Add(const std::string& name, bool c_source)
    {
        WriteFile(dir + name, "\n");
        auto f = std::make_unique<CSourceFile>();
        f->SetPath(dir + name, dir);
        // Taken before the hand-over, because the project's Add calls receive f itself and may
        // empty it; reading f afterwards could give null.
        CSourceFile* raw = f.get();
        if (c_source)
            project.AddCSourceFile(f);
        else
            project.AddSourceFile(f);
        return raw;
    }

    void SetUp() override
    {
        HostFixture::SetUp();
        project.SetNameAndDirectory("u", dir);
        CBuildSettings& s = build.Settings();
        s.project = &project;
        project.SetBuildSettings(&s);
        std::filesystem::create_directories(dir + "defs");
        WriteFile(dir + "defs/uword.def", "\n");
        WriteFile(dir + "defs/cmc.def", "\n");
        build.Assembler().SetDefinitionFolders(dir + "defs/", dir + "defs/");

        // a.uc includes x.h, which includes y.h; b.uc includes y.h.
        CSourceFile* au = Add("a.uc", false);
        CSourceFile* x = Add("x.h", false);
        CSourceFile* y = Add("y.h", false);
        CSourceFile* bu = Add("b.uc", false);
        // An include is recorded at both ends by two separate calls, so a link made with one of
        // them alone would leave the graph one-sided.
        auto link = [](CSourceFile* from, CSourceFile* to) {
            from->AddInclude(to);
            to->AddIncludedBy(from);
        };
        link(au, x);
        link(x, y);
        link(bu, y);
        CSourceFile* cu = Add("c.c", true);
        CSourceFile* ch = Add("c.h", true);
        link(cu, ch);

        a = s.AddAssemblerTarget(std::make_unique<CAssemblerSettings>());
        a->SetRootFile(au, dir);
        b = s.AddAssemblerTarget(std::make_unique<CAssemblerSettings>());
        b->SetRootFile(bu, dir);
        c = s.AddCompilerTarget(std::make_unique<CCompilerSettings>());
        c->SetOutputFile(dir + "c.list", dir);
        c->AddSource(cu);
        CChip* chip = project.AddChip(std::make_unique<CChip>(&project));
        chip->SetName("chip");
        l = s.AddLinkerTarget(std::make_unique<CLinkerSettings>(chip));
        for (int e : {0, 1, 2})
            l->SetLinksEngine(e, true);
        l->SetEngineAssembler(0, a);
        l->SetEngineAssembler(1, b);
        l->SetEngineAssembler(2, c);
        // The targets start as if just built. With these flags down, file times alone decide the
        // answers until a test raises a flag or changes a setting.
        a->changed_since_build = b->changed_since_build = false;
        c->rebuild_needed = false;
        l->relink_needed = false;

        for (const char* f : {"a.list", "b.list", "c.list", "chip.uof"})
            WriteFile(dir + f, "\n");
        // The prerequisites are flat: a.list names y.h although a.uc reaches it only through x.h,
        // as make does not look inside the sources. l.mk has no rules for the listings, so a stale
        // listing does not by itself make the image stale; only its file time counts.
        WriteFile(dir + "a.mk", "a.list: a.uc x.h y.h defs/uword.def defs/cmc.def\n\t@true\n");
        WriteFile(dir + "b.mk", "b.list: b.uc y.h defs/uword.def defs/cmc.def\n\t@true\n");
        WriteFile(dir + "c.mk", "c.list: c.c c.h\n\t@true\n");
        WriteFile(dir + "l.mk", "chip.uof: a.list b.list c.list\n\t@true\n");
        // Sources at 0, listings at 10 and the image at 20 leave room to move one file between two
        // levels without touching the others.
        for (const char* f : {"a.uc", "x.h", "y.h", "b.uc", "c.c", "c.h", "defs/uword.def", "defs/cmc.def"})
            Time(f, 0);
        for (const char* f : {"a.list", "b.list", "c.list"})
            Time(f, 10);
        Time("chip.uof", 20);
    }

    // Sets a file's time to T0 + seconds, in whole seconds.
    void Time(const std::string& name, int seconds)
    {
        // Access and modification time are both set, with zero nanoseconds, so two files given the
        // same second compare as equal at full precision. The file must exist already. A failed
        // ASSERT here leaves this helper only, not the calling test.
        timespec times[2] = {{T0 + seconds, 0}, {T0 + seconds, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (dir + name).c_str(), times, 0), 0) << name;
    }

    // make's answer for one target: true when it needs nothing done.
    bool MakeSaysUpToDate(const std::string& makefile, const std::string& target)
    {
        // With -q make runs no recipe and answers by exit status: 0 for up to date, anything else
        // is read here as stale. -r and -R drop the built-in rules and variables, so only the
        // written rule decides, and -C makes the names in it relative to dir.
        std::string command =
            "make -r -R -s -q -C '" + dir + "' -f " + makefile + " " + target + " >/dev/null 2>&1";
        int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status)) << command;
        // 127 is the shell's status for a command it cannot find. Without this check a machine
        // without make would look like one where every target is stale.
        EXPECT_NE(WEXITSTATUS(status), 127) << "make must be installed (scripts/deps.sh)";
        return WEXITSTATUS(status) == 0;
    }

    // Asks both sides about all four targets, so a step that should affect one target also shows
    // that the others did not move. The last comparison leaves make out: it holds the linker
    // target's own test against the build manager's.
    void ExpectAgreement(const char* step)
    {
        EXPECT_EQ(build.IsAssemblyUpToDate(*a), MakeSaysUpToDate("a.mk", "a.list")) << step;
        EXPECT_EQ(build.IsAssemblyUpToDate(*b), MakeSaysUpToDate("b.mk", "b.list")) << step;
        EXPECT_EQ(c->IsOutputUpToDate(build.Settings()), MakeSaysUpToDate("c.mk", "c.list")) << step;
        EXPECT_EQ(build.IsLinkOutputUpToDate(*l), MakeSaysUpToDate("l.mk", "chip.uof")) << step;
        EXPECT_EQ(l->IsOutputUpToDate(build.Settings()), build.IsLinkOutputUpToDate(*l)) << step;
    }
};

TEST_F(UpToDate, DecisionsAgreeWithMake)
{
    ExpectAgreement("fresh");
    EXPECT_FALSE(build.IsBuildNeeded());

    Time("y.h", 10);  // the same second as the listings: still up to date
    ExpectAgreement("y.h at the listings' second");
    EXPECT_TRUE(build.IsAssemblyUpToDate(*a));

    Time("y.h", 11);  // newer: both targets that reach it, directly or not
    ExpectAgreement("y.h newer");
    EXPECT_FALSE(build.IsAssemblyUpToDate(*a));
    EXPECT_FALSE(build.IsAssemblyUpToDate(*b));
    EXPECT_TRUE(build.IsBuildNeeded());

    // 21 is later than y.h at 11 and the image at 20, so the same step makes both assemblies
    // current and the link stale.
    Time("a.list", 21);
    Time("b.list", 21);
    ExpectAgreement("listings remade");
    EXPECT_FALSE(build.IsLinkOutputUpToDate(*l));  // now newer than the image

    Time("chip.uof", 21);
    ExpectAgreement("image at the listings' second");
    EXPECT_TRUE(build.IsLinkOutputUpToDate(*l));

    // 22 is later than both assembler listings at 21. The compiler target does not depend on the
    // definition files and keeps its answer.
    Time("defs/cmc.def", 22);
    ExpectAgreement("definition file newer");
    EXPECT_FALSE(build.IsAssemblyUpToDate(*b));

    // Put back first, so that c.h at 11 against c.list at 10 is the one stale pair left.
    Time("defs/cmc.def", 0);
    Time("c.h", 11);
    ExpectAgreement("C header newer");
    EXPECT_FALSE(c->IsOutputUpToDate(build.Settings()));
    EXPECT_FALSE(build.IsBuildNeeded());  // C targets count only through the image

    // 22 is past c.h at 11, which settles the compiler target, and past the image at 21, which now
    // needs linking.
    Time("c.list", 22);
    ExpectAgreement("compiled again, image older than its listing");
    EXPECT_FALSE(build.IsLinkOutputUpToDate(*l));
}

TEST_F(UpToDate, ChangesAndMissingFilesMakeTargetsStale)
{
    // No file time moves here; the changed setting alone makes the target stale. Target b is used
    // for the missing file below, since a is stale from now on.
    a->AddDefine("X");
    EXPECT_FALSE(build.IsAssemblyUpToDate(*a));
    std::filesystem::remove(dir + "defs/uword.def");
    EXPECT_FALSE(build.IsAssemblyUpToDate(*b));
    std::filesystem::remove(dir + "c.list");
    EXPECT_FALSE(c->IsOutputUpToDate(build.Settings()));
    EXPECT_FALSE(build.IsLinkOutputUpToDate(*l));  // a linked listing is missing
    l->SetEngineAssembler(2, nullptr);
    // With the flag down, the refusal below rests on engine 2, which is still linked but has no
    // target to supply a listing.
    l->relink_needed = false;
    EXPECT_FALSE(build.IsLinkOutputUpToDate(*l));  // a linked engine without listing
    Time("chip.uof", 30);
    EXPECT_TRUE(l->IsOutputUpToDate(build.Settings()));  // the target's own test skips it
    // The image at 30 is newer than everything it is linked from, so this refusal comes from the
    // flag alone.
    l->relink_needed = true;
    EXPECT_FALSE(l->IsOutputUpToDate(build.Settings()));
}

}  // namespace
