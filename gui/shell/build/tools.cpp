/*
 * Turns a target's settings into an argument vector, runs the matching tool library inside this
 * process and tallies the warnings and errors it reports. A runner's RegisterCallback comes before
 * its Run: it hooks a plain C callback into the library and stores the runner in a file-level
 * pointer, through which messages reach CToolRunner::Message. Each Run clears the runner's own
 * counts, checks that the old output may be replaced, removes it, calls the tool and adds the
 * counts to the caller's totals. The assembler and the compiler share RunListingTool; the linker
 * has its own sequence, because its success code is the opposite one and it runs outside the
 * project folder step.
 */
#include "gui/shell/build/tools.h"

#include "gui/shell/build/build_output.h"
#include "gui/shell/build/build_settings.h"
#include "gui/shell/build/tool_libraries.h"
#include "gui/shell/core/app_flags.h"
#include "gui/shell/core/error.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/core/textfile.h"
#include "gui/shell/project/project.h"
#include "platform/paths.h"

#include <cstdio>
#include <cstring>

namespace {

// The library callbacks carry no context argument, so these pointers tell them which runner a
// message belongs to. They stay null until RegisterCallback, and a later registration of the same
// kind takes over the messages.
CAssembler* assembler_target = nullptr;
CCompiler* compiler_target = nullptr;
CLinker* linker_target = nullptr;

void AssemblerMessageCallback(const char* file, int line, int severity, const char* text)
{
    if (assembler_target)
        assembler_target->Message(file, line, severity, text);
}

void CompilerMessageCallback(const char* file, int line, MCCOMP_MSG_SEVERITY severity, const char* text)
{
    if (compiler_target)
        compiler_target->Message(file, line, severity, text);
}

void LinkerMessageCallback(const char* file, int line, MCLINK_MSG_SEVERITY severity, const char* text)
{
    if (linker_target)
        linker_target->Message(file, line, severity, text);
}

// The result points into the strings of args, so args must stay alive and unchanged until the tool
// returns. The closing null is not part of argc: three arguments give four entries here, while the
// callers pass args.size(), 3.
std::vector<char*> pointers(std::vector<std::string>& args)
{
    std::vector<char*> out;
    for (std::string& a : args)
        out.push_back(a.data());
    out.push_back(nullptr);
    return out;
}

// The first bytes of a file, to tell what kind of file it is.
std::string head_of(const std::string& path, size_t n)
{
    std::string bytes(n, '\0');
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return std::string();
    size_t got = std::fread(bytes.data(), 1, n, f);
    std::fclose(f);
    // A file shorter than n gives a shorter string, so callers must check the size before they
    // compare bytes.
    bytes.resize(got);
    return bytes;
}

}  // namespace

std::string ResolveInProject(const std::string& path, const std::string& project_dir)
{
    // An empty path stays empty instead of turning into the project folder, so "no output name"
    // can still be told apart.
    if (path.empty())
        return path;
    std::string absolute = MakeAbsolutePath(path, project_dir);
    // The folder is joined as it stands, so this step needs project_dir to end in "/": "/work/p/"
    // and "a.list" give "/work/p/a.list".
    if (!absolute.empty() && absolute[0] != '/')
        absolute = project_dir + absolute;
    return absolute;
}

bool IsReplaceableOutput(const std::string& path, OutputKind kind, const CProject* project)
{
    FileStatus status;
    if (!GetFileStatus(path, status))
        return true;
    // A folder, a device or the like is refused whatever the step writes.
    if (!status.regular)
        return false;
    // The project's own files are refused before the content is looked at, so a source that
    // happens to begin with "+" is still kept. Without a project only the content decides.
    if (project) {
        CSourceFile* source;
        CScriptFile* script = nullptr;
        if (project->FindSourceByAbsolutePath(path, source))
            return false;
        for (const auto& s : project->ScriptFiles())
            if (s->GetAbsolutePath() == path)
                script = s.get();
        if (script)
            return false;
    }
    std::string head = head_of(path, 8);
    if (head.empty())
        return true;  // an empty file left by a run that stopped
    // One character decides for a listing: a file starting "+x" passes, one starting "; x" does
    // not.
    if (kind == OutputKind::kListing)
        return head[0] == '+';
    static const unsigned char uof_magic[] = {0xC2, 0xC6, 0x00, 0x00, 0xCC, 0xC3, 0x00, 0x00};
    // The size is tested first, so memcmp does not read past the end of a shorter head; a file of
    // five bytes is refused as an image.
    return head.size() == 8 && std::memcmp(head.data(), uof_magic, 8) == 0;
}

// ---------------------------------------------------------------- argument vectors

std::vector<std::string> BuildAssemblerArgList(const CSourceFile& root,
                                               const std::vector<std::string>& includes, int min_revision,
                                               int max_revision, const CAssemblerSettings& target,
                                               const std::string& project_dir)
{
    std::vector<std::string> args{"mcasm", Format("-REVISION_MIN=%d", min_revision)};
    // -1 stands for "no limit" and leaves the option out: a minimum of 1 with a maximum of -1
    // passes just "-REVISION_MIN=1".
    if (max_revision != -1)
        args.push_back(Format("-REVISION_MAX=%d", max_revision));
    if (target.optimize)
        args.push_back("-O");
    if (target.new_register_allocator)
        args.push_back("-new");
    // The switch and its value are separate arguments, and no shell splits them, so a define
    // holding blanks arrives whole: "A=1 2" becomes "-D" and "A=1 2".
    for (const std::string& define : target.defines) {
        args.push_back("-D");
        args.push_back(define);
    }
    for (const std::string& include : includes) {
        CFdskFile folder;
        folder.SetPath(include, project_dir);
        args.push_back("-I");
        args.push_back(ResolveInProject(folder.GetAbsolutePath(), project_dir));
    }
    args.push_back("-o");
    args.push_back(ResolveInProject(target.GetOutputFile(), project_dir));
    args.push_back("-g");
    args.push_back(root.GetAbsolutePath());
    return args;
}

std::vector<std::string> BuildCompilerArgList(const std::vector<std::string>& includes, int min_revision,
                                              int max_revision, const CCompilerSettings& settings,
                                              const std::string& project_dir)
{
    // The vector starts with an option here, whereas the assembler's and the linker's start with
    // the tool's name.
    std::vector<std::string> args{Format("-mP3OPT_revision_min=%d", min_revision)};
    if (max_revision != -1)
        args.push_back(Format("-mP3OPT_revision_max=%d", max_revision));
    args.push_back("-Qipo");
    // Each source is an argument of its own, whatever its name holds.
    for (const CSourceFile* source : settings.sources)
        args.push_back(source->GetAbsolutePath());
    for (const std::string& define : settings.defines) {
        args.push_back("-D");
        args.push_back(define);
    }
    // Level 0 has a spelling of its own: 0 gives "-Od", 2 gives "-O2".
    args.push_back(settings.optimize == 0 ? "-Od" : "-O" + std::to_string(settings.optimize));
    args.push_back("-Ob" + std::to_string(settings.inlining));
    args.push_back("-W" + std::to_string(settings.warning_level));
    // Switch and folder form one argument here, unlike the assembler's "-I" followed by the
    // folder.
    for (const std::string& include : includes)
        args.push_back("-I" + ResolveInProject(include, project_dir));
    if (settings.endian_mode == 1)
        args.push_back("-mP3OPT_bigendian");
    args.push_back("-Fo" + ResolveInProject(settings.GetOutputFile(), project_dir));
    if (settings.debug_info)
        args.push_back("-Zi");
    return args;
}

std::vector<std::string> BuildLinkerArgList(const CLinkerSettings& settings, const std::string& project_name,
                                            const std::string& project_dir, bool compiler_installed)
{
    std::vector<std::string> args{"mclink"};
    // Mode 1 passes "-f" alone, mode 2 passes "-f" with the pattern as the next argument, and
    // other modes pass neither.
    if (settings.GetFillMode() == 1)
        args.push_back("-f");
    if (settings.GetFillMode() == 2) {
        args.push_back("-f");
        args.push_back(settings.GetFillPattern());
    }
    // Engines that load the same listing are gathered into one "-u" group. With engines 0 to 3
    // linked, 0 and 2 using a.list, 1 and 3 using b.list, the result is "-u 02 a.list -u 13
    // b.list". Engine numbers run from 0 to 5, so each is a single digit and the digits can be
    // strung together.
    std::vector<int> engines;
    for (int e = 0; e < 6; ++e)
        if (settings.LinksEngine(e))
            engines.push_back(e);
    while (!engines.empty()) {
        int first = engines.front();
        // The first engine leaves the list on each pass, which is what ends the loop.
        engines.erase(engines.begin());
        args.push_back("-u");
        const CListSettings* target = settings.GetEngineAssembler(first);
        if (!target)
            continue;
        std::string listing = ResolveInProject(target->GetOutputFile(), project_dir);
        std::string digits = std::to_string(first);
        // Listings are compared by resolved path, not by settings object, so two spellings that
        // resolve to one file share a group. An engine that joins is erased and erase gives the
        // next position, so the iterator advances only in the other branch.
        for (auto it = engines.begin(); it != engines.end();) {
            const CListSettings* other = settings.GetEngineAssembler(*it);
            if (other && ResolveInProject(other->GetOutputFile(), project_dir) == listing) {
                digits += std::to_string(*it);
                it = engines.erase(it);
            } else {
                ++it;
            }
        }
        args.push_back(digits);
        args.push_back(listing);
    }
    args.push_back("-g");
    if (settings.write_c_array)
        args.push_back("-c");
    // The memory segments are passed only when the compiler is installed, each as "base:size" in
    // the text the settings hold. The segment header option depends on this too.
    if (compiler_installed) {
        args.push_back("-sc");
        args.push_back(settings.scratch_base + ":" + settings.scratch_size);
        args.push_back("-sr");
        args.push_back(settings.sram_base + ":" + settings.sram_size);
        args.push_back("-dr");
        args.push_back(settings.sdram_base + ":" + settings.sdram_size);
        if (settings.write_segment_header)
            args.push_back("-seg");
    }
    std::string output = settings.GetOutputFileName(project_name, project_dir);
    if (!output.empty()) {
        args.push_back("-o");
        args.push_back(output);
    }
    return args;
}

// ---------------------------------------------------------------- runners

void CToolRunner::Message(const char* file, int line, int severity, const char* text)
{
    // Counted also without a pane: the counts decide the build.
    if (severity == 1)
        ++warnings;
    if (severity == 2)
        ++errors;
    if (!output)
        return;
    // Plain messages get no prefix; severities 1 and 2 are led by the localised word and " : ".
    std::string message;
    if (severity == 1)
        message = std::string(LoadString(IDS_WARNING)) + " : ";
    if (severity == 2)
        message = std::string(LoadString(IDS_ERROR)) + " : ";
    message += text ? text : "";
    std::string name = file ? file : "";
    if (severity == 1 || severity == 2) {
        // Relative names are the tool's, relative to the folder it ran in.
        if (!name.empty() && name[0] != '/')
            name = GetCurrentDir() + "/" + name;
        // Warnings and errors carry file and line as a tag: "src/a.uc" reported while the tool
        // runs in "/work/p" is tagged "/work/p/src/a.uc". The name must be completed now, since
        // the current folder changes back after the run.
        output->WriteTag(CBuildFileTag{name, line, message});
    } else {
        output->WriteToolText(name.empty() ? message : name + " : " + message);
    }
}

template <typename Fn>
bool CToolRunner::InProjectFolder(const std::string& project_dir, int unrecoverable_id, Fn fn)
{
    const std::string remembered = GetCurrentDir();
    // When the folder cannot be entered, fn is not run and the failure counts as an error of this
    // run.
    if (!SetCurrentDir(project_dir)) {
        ++errors;
        if (output)
            output->Write(FormatId(IDS_COULDNT_FIND_DIRECTORY, project_dir.c_str()));
        return false;
    }
    try {
        fn();
    } catch (...) {
        // The folder is put back before the report, so whatever the reporter does already happens
        // in the old folder; the exception then goes on to the caller.
        SetCurrentDir(remembered);
        ErrorReporter().ReportStringId(unrecoverable_id);
        throw;
    }
    SetCurrentDir(remembered);
    return true;
}

// Callers come here only while errors is 0, so this is the error that makes the run count as
// failed.
void CToolRunner::FailedSilently(const char* tool)
{
    ++errors;
    if (output)
        output->Write(FormatId(IDS_TOOL_FAILED_SILENTLY, tool));
}

bool CToolRunner::MayReplace(const std::string& path)
{
    FileStatus status;
    // A missing or writable file needs no question.
    if (!GetFileStatus(path, status) || !status.read_only)
        return true;
    // Someone made the old output read-only: it goes only when the user
    // agrees (a batch run takes the default, Yes, and logs the question).
    if (AskUser(FormatId(IDS_READ_ONLY_OUTPUT, path.c_str()), Buttons::YesNo, BoxIcon::Question) ==
        Answer::Yes)
        return true;
    ++errors;
    if (output)
        output->Write(FormatId(IDS_READ_ONLY_KEPT, path.c_str()));
    return false;
}

bool CToolRunner::RefuseOutput(const std::string& path)
{
    ++errors;
    if (output)
        output->Write(FormatId(IDS_OUTPUT_NOT_OURS, path.c_str()));
    return false;
}

bool CToolRunner::RunListingTool(std::vector<std::string>& args, const std::string& listing,
                                 const CProject* project, const std::string& project_dir,
                                 int (*tool_main)(int, char**), const char* tool, int& error_count,
                                 int& warning_count)
{
    // The counts start at zero for each run, because the silent failure test below must see this
    // run's errors only. result stays 0, the listing tools' failure value, when a check stops the
    // run before the tool is called, so the function then returns false.
    errors = warnings = 0;
    int result = 0;
    const std::string list = ResolveInProject(listing, project_dir);
    InProjectFolder(project_dir, IDS_UNRECOVERABLE_ASSEMBLER, [&] {
        // Ownership is checked before the read-only question, so the user is not asked about a
        // file that would be refused anyway.
        if (!IsReplaceableOutput(list, OutputKind::kListing, project)) {
            RefuseOutput(list);
            return;
        }
        if (!MayReplace(list))
            return;
        // The old listing goes before the tool starts; otherwise a failed run would leave it
        // behind looking like a fresh result.
        RemoveFile(list);
        std::vector<char*> argv = pointers(args);
        result = tool_main(static_cast<int>(args.size()), argv.data());
        // For these tools 0 means failure, the reverse of the linker's result.
        if (result == 0 && errors == 0)
            FailedSilently(tool);
    });
    error_count += errors;
    warning_count += warnings;
    return result != 0;
}

void CAssembler::RegisterCallback(CBuildOutput* pane)
{
    mcasm_register_msg_callback_dll(AssemblerMessageCallback);
    // This resets both definition folders, so a caller that wants others must call
    // SetDefinitionFolders after registering.
    SetDefinitionFolders(platform::program_dir(), platform::program_dir());
    output = pane;
    assembler_target = this;
}

void CAssembler::SetDefinitionFolders(const std::string& uword_folder, const std::string& cmc_folder)
{
    // The file names are appended directly, so both folders must end in "/".
    uword_folder_ = uword_folder;
    cmc_folder_ = cmc_folder;
}

std::string CAssembler::GetUwordDefPath(int revision) const
{
    // The file the assembler itself takes for the lowest revision (2 and 4
    // are taken as 3 and 5).
    const char* name = revision >= 4 ? "uword5.def" : revision >= 2 ? "uword3.def" : "uword.def";
    // With the folder "/opt/t/", revision 1 gives "/opt/t/uword.def" and revision 2 gives
    // "/opt/t/uword3.def".
    return uword_folder_ + name;
}

std::string CAssembler::GetCmcDefPath() const
{
    return cmc_folder_ + "cmc.def";
}

bool CAssembler::Run(const CSourceFile& root, const std::vector<std::string>& includes, int min_revision,
                     int max_revision, const CAssemblerSettings& target, const CProject* project,
                     const std::string& project_dir, int& error_count, int& warning_count)
{
    std::vector<std::string> args =
        BuildAssemblerArgList(root, includes, min_revision, max_revision, target, project_dir);
    // The listing handed over here and the one after "-o" come from the same setting and the same
    // resolving, so the file that is checked and removed is the one the tool is told to write.
    return RunListingTool(args, target.GetOutputFile(), project, project_dir, mcasm_main_dll, "assembler",
                          error_count, warning_count);
}

void CCompiler::RegisterCallback(CBuildOutput* pane)
{
    mccomp_register_msg_callback_dll(CompilerMessageCallback);
    output = pane;
    compiler_target = this;
}

bool CCompiler::Run(const std::vector<std::string>& includes, const CCompilerSettings& settings,
                    int min_revision, int max_revision, const CProject* project,
                    const std::string& project_dir, int& error_count, int& warning_count)
{
    std::vector<std::string> args =
        BuildCompilerArgList(includes, min_revision, max_revision, settings, project_dir);
    return RunListingTool(args, settings.GetOutputFile(), project, project_dir, mccomp_main_dll, "compiler",
                          error_count, warning_count);
}

void CLinker::RegisterCallback(CBuildOutput* pane)
{
    mclink_register_msg_callback(LinkerMessageCallback);
    output = pane;
    linker_target = this;
}

void CLinker::Run(const CLinkerSettings& settings, const CProject* project, const std::string& project_name,
                  const std::string& project_dir, int& error_count, int& warning_count)
{
    std::vector<std::string> args =
        BuildLinkerArgList(settings, project_name, project_dir, AppFlags().compiler_installed);
    errors = warnings = 0;
    const std::string image = settings.GetOutputFileName(project_name, project_dir);
    // Carries the outcome of the checks out of the lambda: a refused image or a declined question
    // clears it, and the linker is then not run.
    bool replaceable = true;
    InProjectFolder(project_dir, IDS_UNRECOVERABLE_LINKER, [&] {
        replaceable = IsReplaceableOutput(image, OutputKind::kImage, project);
        if (!replaceable) {
            RefuseOutput(image);
        } else if (!MayReplace(image)) {
            replaceable = false;
        } else {
            RemoveFile(image);
        }
    });
    if (replaceable) {
        // The linker runs in the folder that was current when the step
        // began (the project folder while a project is open).
        std::vector<char*> argv = pointers(args);
        int result = 0;
        try {
            result = mclink_main(static_cast<int>(args.size()), argv.data());
        } catch (...) {
            ErrorReporter().ReportStringId(IDS_UNRECOVERABLE_LINKER);
            throw;
        }
        // A result other than 0 is the linker's failure; it gets an error of its own only when no
        // message reported one.
        if (result != 0 && errors == 0)
            FailedSilently("linker");
    }
    error_count += errors;
    warning_count += warnings;
}
