// The targets' own steps: each is skipped when its output is up to date,
// says what it does in the Build pane and runs its tool; and the decisions
// of what is up to date (file times in whole seconds, a source out of date
// only when strictly newer than its output).
#include "gui/shell/build/build_output.h"
#include "gui/shell/build/build_settings.h"
#include "gui/shell/build/tools.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/core/textfile.h"
#include "gui/shell/project/project.h"

namespace {

// The file exists and is not newer than the reference time.
bool not_newer(const std::string& path, int64_t reference)
{
    FileStatus status;
    // A file whose status cannot be read fails the test too, so a missing source or list file
    // makes the step run.
    return GetFileStatus(path, status) && !IsNewer(status.mtime, reference);
}

}  // namespace

// Walks the include graph depth first and stops at the first file that fails. The caller clears
// the visited flags beforehand, because a mark left by an earlier pass would let a file through
// without comparing it with this reference time.
bool CAssemblerSettings::CheckSourceTree(CSourceFile& file, int64_t reference)
{
    if (file.visited)
        return true;
    if (!not_newer(file.GetAbsolutePath(), reference))
        return false;
    // Marked before its includes are followed, so two files that include each other end the
    // recursion instead of repeating it for ever.
    file.visited = true;
    for (CSourceFile* included : file.includes)
        if (!CheckSourceTree(*included, reference))
            return false;
    return true;
}

bool CAssemblerSettings::CheckDefinitionFiles(const CBuildSettings& settings, int64_t reference)
{
    // The assembler names the definition files, so without one there is nothing to compare.
    if (!settings.tools.assembler)
        return true;
    return not_newer(settings.tools.assembler->GetUwordDefPath(settings.min_revision), reference) &&
           not_newer(settings.tools.assembler->GetCmcDefPath(), reference);
}

void CBuildSettings::PrintToBuildOutput(int id, const std::string& text) const
{
    if (output)
        output->Write(FormatId(id, text.c_str()));
}

bool CAssemblerSettings::Build(CBuildSettings& settings, bool rebuild, int& errors, int& warnings)
{
    // This has to come before the up-to-date test: IsUpToDate accepts a target without a root, so
    // the error would go unreported, and a rebuild would dereference null below.
    if (!root_) {
        settings.PrintToBuildOutput(IDS_NO_ROOT_FILE, GetOutputFileTitle());
        ++errors;
        return false;
    }
    // The result speaks for the whole build so far: after 2 errors in earlier targets, even a
    // target skipped here returns false.
    if (!rebuild && IsUpToDate(settings))
        return errors == 0;
    settings.PrintToBuildOutput(IDS_ASSEMBLING_FOR, GetOutputFileTitle());
    if (settings.tools.assembler) {
        // The run gets its own counters, so that this target's success clears its changed mark
        // even when earlier targets had errors.
        int run_errors = 0, run_warnings = 0;
        settings.tools.assembler->Run(*root_, settings.assembler_includes, settings.min_revision,
                                      settings.max_revision, *this, settings.project,
                                      settings.ProjectDirectory(), run_errors, run_warnings);
        errors += run_errors;
        warnings += run_warnings;
        if (run_errors == 0)
            changed_since_build = false;
    }
    return errors == 0;
}

bool CAssemblerSettings::IsUpToDate(const CBuildSettings& settings) const
{
    if (!root_)
        return true;
    if (changed_since_build)
        return false;
    // The list file's time is the reference for every input. With a list from second 100, a source
    // from 100 passes and one from 101 asks for a new run.
    FileStatus list;
    if (!GetFileStatus(ResolveInProject(output_, settings.ProjectDirectory()), list))
        return false;
    if (!CheckDefinitionFiles(settings, list.mtime))
        return false;
    // The visited marks sit in the project's records, which all targets share, so each check
    // starts by clearing them.
    if (settings.project)
        for (const auto& f : settings.project->SourceFiles())
            f->visited = false;
    return CheckSourceTree(*root_, list.mtime);
}

bool CCompilerSettings::Build(CBuildSettings& settings, bool rebuild, int& errors, int& warnings)
{
    if (!rebuild && IsOutputUpToDate(settings))
        return errors == 0;
    settings.PrintToBuildOutput(IDS_COMPILING_FOR, GetOutputFileTitle());
    if (settings.tools.compiler) {
        int run_errors = 0, run_warnings = 0;
        settings.tools.compiler->Run(settings.compiler_includes, *this, settings.min_revision,
                                     settings.max_revision, settings.project, settings.ProjectDirectory(),
                                     run_errors, run_warnings);
        errors += run_errors;
        warnings += run_warnings;
        if (run_errors == 0)
            rebuild_needed = false;
    }
    return errors == 0;
}

bool CCompilerSettings::IsOutputUpToDate(const CBuildSettings& settings) const
{
    // A changed option shows in no file time, so this flag decides before any file is looked at.
    // Build clears it only after a compiler run without errors.
    if (rebuild_needed)
        return false;
    FileStatus out;
    if (!GetFileStatus(ResolveInProject(output_, settings.ProjectDirectory()), out))
        return false;
    // Without a project there are no sources to compare, and an existing output is enough.
    if (!settings.project)
        return true;
    // Every C source of the project counts, not only this target's.
    const auto& sources = settings.project->CSourceFiles();
    for (const auto& f : sources)
        f->visited = false;
    for (const auto& f : sources)
        if (!CAssemblerSettings::CheckSourceTree(*f, out.mtime))
            return false;
    return true;
}

bool CLinkerSettings::Build(CBuildSettings& settings, bool rebuild, int& errors, int& warnings)
{
    if (!rebuild && IsOutputUpToDate(settings))
        return errors == 0;
    settings.PrintToBuildOutput(IDS_LINKING_FOR,
                                GetOutputFileTitle(settings.ProjectName(), settings.ProjectDirectory()));
    if (settings.tools.linker)
        settings.tools.linker->Run(*this, settings.project, settings.ProjectName(),
                                   settings.ProjectDirectory(), errors, warnings);
    // The linker adds to the running count itself, so errors from before this image also keep
    // relink_needed set.
    if (errors == 0)
        relink_needed = false;
    return errors == 0;
}

bool CLinkerSettings::IsOutputUpToDate(const CBuildSettings& settings) const
{
    const std::string dir = settings.ProjectDirectory();
    FileStatus image;
    if (!GetFileStatus(GetOutputFileName(settings.ProjectName(), dir), image))
        return false;
    if (relink_needed)
        return false;
    // An engine counts only when it is linked and has a target. An image from second 200 is out of
    // date if one such list file is from 205 or is missing.
    for (int e = 0; e < 6; ++e) {
        if (!linked_[e] || !targets_[e])
            continue;
        if (!not_newer(ResolveInProject(targets_[e]->GetOutputFile(), dir), image.mtime))
            return false;
    }
    return true;
}

// List files come first because the link step compares their times with the image: a list
// rewritten here is what makes the image out of date.
bool CBuildSettings::Build(bool rebuild, int& errors, int& warnings)
{
    bool ok = true;
    // The call stands to the left of && so that each target runs and reports its own errors; with
    // ok in front, the first failure would skip the rest.
    for (auto& target : assembler_targets)
        ok = target->Build(*this, rebuild, errors, warnings) && ok;
    for (auto& target : compiler_targets)
        ok = target->Build(*this, rebuild, errors, warnings) && ok;
    // One failure holds back all linking, including images that do not use the failed target.
    if (!ok)
        return false;
    return LinkAll(rebuild, errors, warnings);
}

// The images share one error count, so after a failure the later ones return false as well, yet
// each is still tried.
bool CBuildSettings::LinkAll(bool rebuild, int& errors, int& warnings)
{
    bool ok = true;
    for (auto& target : linker_targets)
        ok = target->Build(*this, rebuild, errors, warnings) && ok;
    return ok;
}
