/*
 * Runs the project's build and the one-file Assemble and Compile commands, and caches the debug
 * information of linked images. Each run saves the open documents, clears the pane, lets the
 * targets in settings_ or a temporary target call the tools, and writes a result line with the
 * counts. settings_ holds the targets and pointers to this object's pane and tools. Cached images
 * stay in images_ until a build, a project close or an unload empties it.
 */
#include "gui/shell/build/build_mgr.h"

#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/core/textfile.h"
#include "gui/shell/project/project.h"
#include "platform/paths.h"

#include <algorithm>

CBuildMgr::CBuildMgr()
{
    // settings_ holds raw pointers into this object, so the manager must stay at one address while
    // its settings are in use.
    settings_.output = &output_;
    settings_.tools = CToolRunners{&assembler_, &compiler_, &linker_};
    // Until the callbacks are registered the runners already know where the
    // definition files are, so up-to-date tests work.
    assembler_.SetDefinitionFolders(platform::program_dir(), platform::program_dir());
}

void CBuildMgr::Attach(CProjectMgr* projects, IDebugSide* debug, IProjectViews* views)
{
    projects_ = projects;
    debug_ = debug;
    views_ = views;
}

void CBuildMgr::ConnectTools()
{
    assembler_.RegisterCallback(&output_);
    compiler_.RegisterCallback(&output_);
    linker_.RegisterCallback(&output_);
}

CProject* CBuildMgr::Project() const
{
    return projects_ ? projects_->GetCurrentProject() : settings_.project;
}

void CBuildMgr::SaveModifiedDocuments()
{
    if (views_)
        views_->SaveModifiedDocuments(false);
}

void CBuildMgr::ResultLine(int id, int errors, int warnings)
{
    std::string line = FormatId(id, errors, warnings);
    if (errors > 0 || warnings > 0)
        line += LoadString(IDS_PRESS_F4);
    output_.Write(line);
}

// Builds what settings_ describes; the project argument is not read. Documents are saved first so
// that the files on disk match the editors, and cached images are dropped because their files may
// be rewritten. Warnings alone still count as success.
bool CBuildMgr::BuildProject(CProject&, bool rebuild)
{
    CWaitCursor wait;
    SaveModifiedDocuments();
    output_.Clear();
    images_.clear();
    int errors = 0, warnings = 0;
    settings_.Build(rebuild, errors, warnings);
    ResultLine(IDS_BUILD_RESULTS, errors, warnings);
    return errors == 0;
}

void CBuildMgr::OnBuild()
{
    if (debug_ && debug_->IsDebugging()) {
        if (AskUser(LoadString(IDS_BUILD_STOPS_DEBUGGING), Buttons::YesNo, BoxIcon::Question) != Answer::Yes)
            return;
        debug_->StopDebugging(0);
    }
    if (CProject* p = Project())
        BuildProject(*p, false);
}

void CBuildMgr::OnRebuild()
{
    if (debug_ && debug_->IsDebugging()) {
        if (AskUser(LoadString(IDS_BUILD_STOPS_DEBUGGING), Buttons::YesNo, BoxIcon::Question) != Answer::Yes)
            return;
        debug_->StopDebugging(0);
    }
    if (CProject* p = Project())
        BuildProject(*p, true);
}

bool CBuildMgr::CanBuild() const
{
    return Project() && settings_.HasLinkerOutputs();
}

// Needs an existing image, a clear relink flag, and for each linked engine a listing no newer than
// the image. With an image from 10:00 and a listing from 10:05 the answer is false, as it is when
// a linked engine has no listing target or the listing file is missing.
bool CBuildMgr::IsLinkOutputUpToDate(const CLinkerSettings& target) const
{
    const std::string dir = settings_.ProjectDirectory();
    FileStatus image;
    if (!GetFileStatus(target.GetOutputFileName(settings_.ProjectName(), dir), image))
        return false;
    if (target.relink_needed)
        return false;
    for (int e = 0; e < 6; ++e) {
        if (!target.LinksEngine(e))
            continue;
        const CListSettings* list = target.GetEngineAssembler(e);
        FileStatus status;
        if (!list || !GetFileStatus(ResolveInProject(list->GetOutputFile(), dir), status) ||
            IsNewer(status.mtime, image.mtime))
            return false;
    }
    return true;
}

bool CBuildMgr::IsAssemblyUpToDate(const CAssemblerSettings& target) const
{
    return target.IsUpToDate(settings_);
}

bool CBuildMgr::IsBuildNeeded()
{
    for (const auto& linker : settings_.linker_targets)
        if (linker->AnyEngineLinked() && !IsLinkOutputUpToDate(*linker))
            return true;
    for (const auto& target : settings_.assembler_targets)
        if (target->GetRootFile() && !IsAssemblyUpToDate(*target))
            return true;
    return false;
}

void CBuildMgr::OnAssemble(const std::string& path)
{
    CProject* p = Project();
    CSourceFile* file;
    if (p && p->FindSourceByAbsolutePath(path, file))
        AssembleSourceFile(*file);
    else
        AssembleStandalone(path);
}

void CBuildMgr::CollectTargetsForFile(const CSourceFile& file,
                                      std::vector<CAssemblerSettings*>& targets) const
{
    // Depth first up the included-by lists; a file already on the way up
    // (one that includes itself, a loop of includes) is not walked again.
    std::vector<const CSourceFile*> path;
    // A lambda cannot name itself, so it is handed itself as self. path holds just the files
    // between the start and f: if a.h is included by b.uc, walking a.h adds the targets rooted at
    // a.h, then those rooted at b.uc. Popping f afterwards lets another branch reach it again.
    auto walk = [&](auto& self, const CSourceFile& f) -> void {
        settings_.FindTargetsWithRoot(&f, targets);
        path.push_back(&f);
        for (const CSourceFile* including : f.included_by)
            if (std::find(path.begin(), path.end(), including) == path.end())
                self(self, *including);
        path.pop_back();
    };
    walk(walk, file);
}

// Assembles the targets whose root is this file or includes it, directly or through other files.
// With no such target the user is asked, and only Yes clears the pane and assembles the file
// alone.
void CBuildMgr::AssembleSourceFile(CSourceFile& file)
{
    CWaitCursor wait;
    SaveModifiedDocuments();
    std::vector<CAssemblerSettings*> targets;
    CollectTargetsForFile(file, targets);
    if (targets.empty()) {
        if (AskUser(FormatId(IDS_NOT_A_ROOT_FILE, file.GetFileName().c_str()), Buttons::YesNo,
                    BoxIcon::Question) == Answer::Yes) {
            output_.Clear();
            AssembleFile(file.GetAbsolutePath());
        }
        return;
    }
    output_.Clear();
    for (CAssemblerSettings* target : targets) {
        if (!target->GetRootFile())
            continue;
        output_.Write(FormatId(IDS_ASSEMBLING_ROOT, target->GetRootFile()->GetFileName().c_str(),
                               target->GetOutputFileTitle().c_str()));
        int errors = 0, warnings = 0;
        target->Build(settings_, true, errors, warnings);
        ResultLine(IDS_ASSEMBLY_RESULTS, errors, warnings);
    }
}

void CBuildMgr::AssembleStandalone(const std::string& path)
{
    CWaitCursor wait;
    SaveModifiedDocuments();
    output_.Clear();
    AssembleFile(path);
}

void CBuildMgr::AssembleFile(const std::string& path)
{
    // A file outside the targets is assembled with a target's defaults into
    // "<title>.list" in the project folder (the file's own folder when no
    // project is open), with the project's include folders and revisions.
    CProject* p = Project();
    // The folder is joined to the title with no separator added, so it has to end with one: "/p/"
    // and the title "rx" give "/p/rx.list".
    const std::string dir = p ? p->GetDirectory() : GetPathDirectory(path);
    CSourceFile root;
    root.SetPath(path, dir);
    CAssemblerSettings target;
    target.SetOutputFile(dir + root.GetFileTitle() + ".list", dir);
    output_.Write(FormatId(IDS_ASSEMBLING_FOR, target.GetOutputFileTitle().c_str()));
    int errors = 0, warnings = 0;
    assembler_.Run(root, settings_.assembler_includes, settings_.min_revision, settings_.max_revision, target,
                   p, dir, errors, warnings);
    ResultLine(IDS_ASSEMBLY_RESULTS, errors, warnings);
}

void CBuildMgr::OnCompile(const std::string& path)
{
    CProject* p = Project();
    CSourceFile* file;
    if (p && p->FindSourceByAbsolutePath(path, file))
        CompileSourceFile(*file);
    else
        CompileStandalone(path);
}

// Unlike an assembly, which climbs the included-by lists, this matches only targets that list the
// file itself as a source. The comparison is by address, so file must be the project's own object
// and not a copy.
void CBuildMgr::CompileSourceFile(CSourceFile& file)
{
    CWaitCursor wait;
    SaveModifiedDocuments();
    if (settings_.compiler_targets.empty()) {
        if (AskUser(LoadString(IDS_NO_C_SOURCE), Buttons::YesNo, BoxIcon::Question) == Answer::Yes) {
            output_.Clear();
            CompileFile(file.GetAbsolutePath());
        }
        return;
    }
    output_.Clear();
    for (const auto& target : settings_.compiler_targets) {
        bool holds = false;
        for (const CSourceFile* source : target->sources)
            holds = holds || source == &file;
        if (!holds)
            continue;
        output_.Write(FormatId(IDS_COMPILING_LIST_FILE, target->GetOutputFileTitle().c_str()));
        int errors = 0, warnings = 0;
        target->Build(settings_, true, errors, warnings);
        ResultLine(IDS_COMPILE_RESULTS, errors, warnings);
    }
}

void CBuildMgr::CompileStandalone(const std::string& path)
{
    CWaitCursor wait;
    SaveModifiedDocuments();
    output_.Clear();
    CompileFile(path);
}

void CBuildMgr::CompileFile(const std::string& path)
{
    CProject* p = Project();
    const std::string dir = p ? p->GetDirectory() : GetPathDirectory(path);
    CSourceFile source;
    source.SetPath(path, dir);
    CCompilerSettings target;
    target.SetOutputFile(dir + source.GetFileTitle() + ".list", dir);
    // The target keeps a pointer to the local source, so both have to live until Run returns.
    target.AddSource(&source);
    output_.Write(FormatId(IDS_COMPILING_FOR, target.GetOutputFileTitle().c_str()));
    int errors = 0, warnings = 0;
    compiler_.Run(settings_.compiler_includes, target, settings_.min_revision, settings_.max_revision, p, dir,
                  errors, warnings);
    ResultLine(IDS_COMPILE_RESULTS, errors, warnings);
}

void CBuildMgr::OnSettings(
    const std::function<void(CBuildSettings& copy, const std::function<void()>& apply)>& run_sheet)
{
    CProject* p = Project();
    if (!p || !run_sheet)
        return;
    CBuildSettings copy;
    copy = settings_;
    // operator= copies the targets but not project, which is therefore set by hand; without it the
    // copy would have an empty project name and folder.
    copy.project = settings_.project;
    // The callback refers to the local copy, so run_sheet must not keep it beyond its own return.
    run_sheet(copy, [this, &copy] { ApplyBuildSettings(copy); });
}

void CBuildMgr::ApplyBuildSettings(const CBuildSettings& edited)
{
    // Assignment replaces all target objects, so target pointers taken from settings_ earlier are
    // dead after this line. The project, pane and tools of settings_ stay, as operator= does not
    // copy them.
    settings_ = edited;
    if (views_)
        views_->RefreshFileIcons();
    if (CProject* p = Project())
        CheckRevisionRange(p->GetChipType());
}

void CBuildMgr::CheckRevisionRange(int revision)
{
    // A maximum of -1 means no limit and is replaced by 10000 for the comparison. With a range of
    // 2 to 4, revision 5 brings the warning; with 2 to -1 it passes.
    int upper = settings_.max_revision == -1 ? 10000 : settings_.max_revision;
    if (revision >= settings_.min_revision && revision <= upper)
        return;
    std::string maximum =
        settings_.max_revision == -1 ? LoadString(IDS_NO_LIMIT) : std::to_string(settings_.max_revision);
    AskUser(FormatId(IDS_REVISION_OUT_OF_RANGE, revision, settings_.min_revision, maximum.c_str()),
            Buttons::Ok, BoxIcon::Warning);
}

void CBuildMgr::OnProjectClosed()
{
    output_.Clear();
    images_.clear();
    // Reset destroys the assembler targets, whose destructors still write to their root files, so
    // this has to run before the project's source files are deleted.
    settings_.Reset();
}

void CBuildMgr::LoadImageFiles()
{
    const std::string dir = settings_.ProjectDirectory();
    for (const auto& linker : settings_.linker_targets) {
        if (!linker->AnyEngineLinked())
            continue;
        std::string path = linker->GetOutputFileName(settings_.ProjectName(), dir);
        bool cached = false;
        for (const auto& image : images_)
            cached = cached || image->GetPath() == path;
        if (cached)
            continue;
        // An image that cannot be read is dropped without a message and tried again on the next
        // call.
        auto image = std::make_unique<CImageFile>(path);
        if (image->ReadDebugInfo())
            images_.push_back(std::move(image));
    }
}

// Finds the linker target that links this engine of the chip and looks for its image by path,
// first in the cache and then on disk. A file read here is cached only if it holds data for the
// engine; otherwise data is null.
bool CBuildMgr::GetEngineImageData(const CChip& chip, int engine, CMicrostoreDebugData*& data)
{
    data = nullptr;
    CLinkerSettings* linker;
    if (!settings_.FindLinkerSettings(&chip, engine, linker))
        return false;
    const std::string path = linker->GetOutputFileName(settings_.ProjectName(), settings_.ProjectDirectory());
    for (const auto& image : images_)
        if (image->GetPath() == path)
            return image->GetEngineData(engine, data);
    auto image = std::make_unique<CImageFile>(path);
    if (!image->Exists() || !image->ReadDebugInfo() || !image->GetEngineData(engine, data)) {
        data = nullptr;
        return false;
    }
    // Moving the unique_ptr leaves the image object where it is, so data obtained from it above is
    // unaffected.
    images_.push_back(std::move(image));
    return true;
}
