/*
 * Runs the life of the one open project: opening, creating, saving and closing it, inserting
 * files, following includes and tying chips to buses. project_ owns the project and settings_
 * holds the build targets that point into it, so the two are filled together and torn down
 * together in DeleteProject. Opening and creating both end in FinishOpen, which binds buses,
 * changes directory, tells the debugger and the views, and scans for includes. Commands that
 * replace the project pass through CloseProject first, and it can refuse. The debugger and the
 * builder are optional and are tested before use; the views are not.
 */
#include "gui/shell/project/project_mgr.h"

#include "gui/shell/build/build_output.h"
#include "gui/shell/build/build_settings.h"
#include "gui/shell/core/error.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/core/template_registry.h"
#include "gui/shell/core/textfile.h"
#include "gui/shell/editor/file_dialogs.h"
#include "gui/shell/project/project.h"

#include <cerrno>
#include <filesystem>
#include <set>
#include <sys/stat.h>

namespace {

// Works on the text alone and never asks the file system, so "/w/inc/../a.uc" becomes "/w/a.uc"
// even where inc is a symbolic link.
std::string lexically_normal(const std::string& path)
{
    return std::filesystem::path(path).lexically_normal().string();
}

}  // namespace

CProjectMgr::CProjectMgr(CBuildSettings& settings, CBuildOutput& output)
    : settings_(settings), output_(output)
{
}

CProjectMgr::~CProjectMgr()
{
    // Frees the project directly instead of through CloseProject, so nothing is asked, saved or
    // passed to the views at this point.
    DeleteProject();
    if (store_) {
        recent_.WriteList(*store_);
        store_->Save();
    }
    // The board settings are detached only if they still point at this manager's store; a store
    // attached by someone else in the meantime stays in place.
    if (BoardSettings() == store_)
        AttachBoardSettings(nullptr);
}

void CProjectMgr::Attach(CSettingsStore* store)
{
    // A null store is accepted: the recent list then keeps what it holds, and the destructor
    // writes nothing.
    store_ = store;
    if (store_)
        recent_.ReadList(*store_);
    // The board records keep their templates and address lists there too.
    AttachBoardSettings(store);
}

void CProjectMgr::DeleteProject()
{
    // Targets refer to the project's chips and files: they go first.
    settings_.Reset();
    // The back pointer is cleared before the project is freed, so the build settings never hold
    // the address of a deleted project.
    settings_.project = nullptr;
    project_.reset();
}

// ---------------------------------------------------------------- open, close, save

bool CProjectMgr::OpenProject(const std::string& given)
{
    // A relative path is taken from the current directory, which FinishOpen moves to the folder of
    // each project it opens. An empty path goes on unchanged to the reader.
    std::string path = given;
    if (!path.empty() && path[0] != '/')
        path = GetCurrentDir() + "/" + path;
    // The commands close the current project before coming here, since this assignment frees the
    // old project without resetting the targets that refer to it. The new one has to be in
    // project_ before FinishOpen runs, because FinishOpen turns away a project that is not the
    // current one.
    project_ = std::make_unique<CProject>();
    project_->SetBuildSettings(&settings_);
    settings_.project = project_.get();
    if (file_mgr_.ReadProjectFile(path, *project_, settings_) && FinishOpen(*project_)) {
        views_->RefreshFileIcons();
        return true;
    }
    // Whether reading or finishing failed, the half-built project and the targets read so far go
    // together, and no project is open afterwards.
    DeleteProject();
    return false;
}

bool CProjectMgr::FinishOpen(CProject& project)
{
    // The default binding comes first, so that BindXswBuses can replace it for the chips its
    // configuration names.
    BindUnboundChips(project);
    if (project.XswConfig().use_config) {
        std::vector<std::string> names;
        for (const auto& chip : project.Chips())
            names.push_back(chip->GetName());
        project.XswConfig().BuildForeignModelCommand(names);
        BindXswBuses(project);
    }
    // From here on relative paths resolve against the project folder. If the folder can't be
    // entered the user is told and the opening fails; the caller then deletes the project.
    if (!SetCurrentDir(project.GetDirectory())) {
        AskUser(FormatId(IDS_COULDNT_FIND_DIRECTORY, project.GetDirectory().c_str()), Buttons::Ok,
                BoxIcon::None);
        return false;
    }
    if (project_.get() != &project)
        return false;
    // The debugger may veto the project. It is asked before the views hear of it, so a refusal
    // leaves nothing to undo there.
    if (debug_ && !debug_->OnProjectOpened(project))
        return false;
    // The views get the project before the scan, because the scan reports each macro and each
    // newly found file to them.
    views_->SetProject(project);
    UpdateDependencies(project);
    views_->SetProjectTitle(project);
    // The recent entry carries no extension: folder "/w/" and name "demo" give "/w/demo", and
    // OnRecentProject adds ".fdp" again when it opens the entry.
    recent_.Add(project.GetDirectory() + project.GetName());
    views_->LoadProjectDocuments(project.GetDirectory() + project.GetName());
    return true;
}

bool CProjectMgr::CloseProject(bool close_documents)
{
    // Both points where the user can back out, this one and QuerySaveProject, come before any
    // teardown, so a false result leaves the project open. Documents are dealt with even when no
    // project is open.
    if (!views_->SaveModifiedDocuments(true))
        return false;
    if (!project_)
        return true;
    if (QuerySaveProject(true))
        return false;
    // Stored under the same folder and name that FinishOpen loads from, and done while the
    // documents are still open.
    views_->SaveProjectDocuments(project_->GetDirectory() + project_->GetName());
    // Debugging stops before the bus manager lets go of the simulator, and only then is the
    // debugger told that the project is closed.
    if (debug_ && debug_->IsDebugging())
        debug_->StopDebugging(1);
    project_->QzBusMgr().ReleaseSimulator();
    if (debug_)
        debug_->OnProjectClosed();
    if (build_)
        build_->OnProjectClosed();
    output_.Clear();
    if (close_documents)
        views_->CloseAllDocuments();
    views_->RestoreTitle();
    // The views drop their hold on the project before DeleteProject frees it.
    views_->ClearProject();
    DeleteProject();
    return true;
}

// The result is reversed from what one might expect: true means the close must stop. Cancel gives
// true, and so does a save that fails after Yes; No gives false and the changes are dropped. With
// ask false the project is saved without a question.
bool CProjectMgr::QuerySaveProject(bool ask)
{
    if (!project_)
        return false;
    // An unmodified project file is not rewritten, but the debugger's options are still saved, and
    // a failure there stops the close as well. Without a debugger the result is false.
    if (!project_->IsModified())
        return debug_ && !debug_->SaveOptionsFile(*project_);
    if (ask) {
        switch (AskUser(FormatId(IDS_SAVE_CHANGES, project_->GetName().c_str()), Buttons::YesNoCancel,
                        BoxIcon::Question)) {
        case Answer::Yes: return !SaveProject(*project_);
        case Answer::No: return false;
        default: return true;
        }
    }
    return !SaveProject(*project_);
}

bool CProjectMgr::SaveProject(CProject& project)
{
    // The project file goes first. If the options file fails afterwards the result is false
    // although the project file has already been written.
    if (!file_mgr_.WriteProjectFile(project, settings_))
        return false;
    return !debug_ || debug_->SaveOptionsFile(project);
}

void CProjectMgr::EndQzBusPortSessions()
{
    if (project_)
        project_->QzBusMgr().CloseDllPorts();
}

// ---------------------------------------------------------------- commands

void CProjectMgr::OnNewProject(const std::string& name, const std::string& directory,
                               const std::vector<std::string>& chip_names, int chip_type)
{
    // The new project's targets wait aside until the current project is
    // closed (closing resets the build settings), so that a project given up
    // on the way leaves no target behind.
    CBuildSettings staged;
    // Null means the folder could not be made; the current project has not been touched by then.
    std::unique_ptr<CProject> project = CreateNewProject(name, directory, chip_names, chip_type, staged);
    if (!project)
        return;
    CWaitCursor wait;
    if (!CloseProject(true))
        return;
    // Closing has just reset settings_, so the staged targets can move in now without being wiped.
    // The vector left behind holds only null pointers and is cleared.
    for (auto& target : staged.linker_targets)
        settings_.AddLinkerTarget(std::move(target));
    staged.linker_targets.clear();
    project_ = std::move(project);
    project_->SetBuildSettings(&settings_);
    settings_.project = project_.get();
    // The new project is saved at once, so its file exists before it enters the recent list. If
    // either step fails the project is dropped from memory, while files and folders already made
    // stay on disk.
    if (!SaveProject(*project_) || !FinishOpen(*project_))
        DeleteProject();
}

void CProjectMgr::OnOpenProject()
{
    if (!Host().chooser)
        return;
    FileDialog dialog;
    dialog.title = LoadString(IDS_OPEN_PROJECT_TITLE);
    dialog.filter = LoadString(IDS_OPEN_PROJECT_FILTER);
    std::vector<std::string> paths;
    // The file is chosen before anything is closed, so cancelling the dialog keeps the current
    // project.
    if (!Host().chooser->ChooseFiles(dialog, paths) || paths.empty())
        return;
    CWaitCursor wait;
    if (CloseProject(true))
        OpenProject(paths.front());
}

void CProjectMgr::OnSaveProject()
{
    if (project_)
        SaveProject(*project_);
}

void CProjectMgr::OnCloseProject()
{
    // Without document windows there is nothing to ask and the flag stays false. Cancel returns
    // before anything is closed, and CloseProject can still refuse after a Yes or No.
    bool close_documents = false;
    if (views_->HasDocumentWindows()) {
        Answer answer = AskUser(LoadString(IDS_CLOSE_DOCUMENTS), Buttons::YesNoCancel, BoxIcon::Question);
        if (answer == Answer::Cancel)
            return;
        close_documents = answer == Answer::Yes;
    }
    CWaitCursor wait;
    CloseProject(close_documents);
}

void CProjectMgr::OnRecentProject(int index)
{
    if (index < 0 || index >= recent_.GetSize())
        return;
    // Taken as a copy, because FinishOpen adds to this same list and may shift its entries.
    std::string entry = recent_[index];
    CWaitCursor wait;
    if (!CloseProject(true))
        return;
    // An entry that can't be opened is dropped. If the user refuses to close the current project,
    // the method has already returned and the entry is kept.
    if (!OpenProject(entry + ".fdp")) {
        // The list may have changed while opening: drop the entry by name.
        for (int i = 0; i < recent_.GetSize(); ++i)
            if (recent_[i] == entry) {
                recent_.Remove(i);
                break;
            }
    }
}

bool CProjectMgr::ChooseFilesToInsert(int title, int filter, const char* extension,
                                      std::vector<std::string>& paths)
{
    // Failing without a project is what lets the insert commands use project_ unchecked after a
    // true result.
    if (!project_)
        return false;
    return CFileSelectionDlg(extension, LoadString(filter), "", title, IDS_INSERT_BUTTON, true).Choose(paths);
}

void CProjectMgr::OnInsertScriptFiles()
{
    std::vector<std::string> paths;
    if (!ChooseFilesToInsert(IDS_INSERT_SCRIPT_TITLE, IDS_SCRIPT_FILTER, ".ind", paths))
        return;
    for (const std::string& path : paths) {
        auto file = std::make_unique<CScriptFile>();
        file->SetPath(path, project_->GetDirectory());
        // The plain pointer is taken before the project takes over the file, and it is used only
        // when the project accepted it.
        CScriptFile* raw = file.get();
        if (project_->AddScriptFile(file))
            views_->AddScript(*raw);
    }
    views_->RepaintFileView();
}

void CProjectMgr::OnInsertSourceFiles()
{
    InsertSourceFiles(IDS_INSERT_SOURCE_TITLE, IDS_SOURCE_FILTER, ".uc", false);
}

void CProjectMgr::OnInsertCSourceFiles()
{
    InsertSourceFiles(IDS_INSERT_C_SOURCE_TITLE, IDS_C_SOURCE_FILTER, ".c", true);
}

// Files already in the project are passed over; the new ones are scanned
// for what they include. Only microcode sources define macros.
void CProjectMgr::InsertSourceFiles(int title, int filter, const char* extension, bool c_source)
{
    std::vector<std::string> paths;
    if (!ChooseFilesToInsert(title, filter, extension, paths))
        return;
    std::vector<CSourceFile*> added;
    for (const std::string& path : paths) {
        // Set by the lookup but not needed here; only whether the file is known matters.
        CSourceFile* existing;
        if (project_->FindSourceByAbsolutePath(path, existing))
            continue;
        auto file = std::make_unique<CSourceFile>();
        file->SetPath(path, project_->GetDirectory());
        CSourceFile* raw = file.get();
        if (c_source ? project_->AddCSourceFile(file) : project_->AddSourceFile(file)) {
            if (c_source)
                views_->AddCSource(*raw);
            else
                views_->AddAsmSource(*raw);
            added.push_back(raw);
        }
    }
    // All accepted files are scanned together once the loop is over, so a chosen file that another
    // chosen file includes is already in the project and is not added a second time.
    ScanIncludes(added, *project_, c_source);
    if (!c_source)
        views_->SortMacrosByName();
    views_->RepaintFileView();
}

void CProjectMgr::OnUpdateDependencies()
{
    if (!CanUpdateDependencies())
        return;
    // The scan reads the files from disk, so edits still in the editor have to be written out
    // first.
    views_->SaveModifiedDocuments(false);
    output_.Clear();
    ShowStatusText(IDS_UPDATING_DEPENDENCIES);
    UpdateDependencies(*project_);
    views_->RepaintFileView();
    ShowStatusText(IDS_DONE);
}

bool CProjectMgr::CanSaveProject() const
{
    return project_ && project_->IsModified();
}

bool CProjectMgr::CanUpdateDependencies() const
{
    return project_ && (!project_->SourceFiles().empty() || !project_->CSourceFiles().empty());
}

// ---------------------------------------------------------------- dependency scan

void CProjectMgr::UpdateDependencies(CProject& project)
{
    views_->ClearMacrosByName();
    // The pointers are copied out before scanning, because the scan adds files to the project's
    // own lists while it runs. The macro list is emptied above and refilled by the microcode scan.
    std::vector<CSourceFile*> sources, c_sources;
    for (const auto& f : project.SourceFiles())
        sources.push_back(f.get());
    for (const auto& f : project.CSourceFiles())
        c_sources.push_back(f.get());
    ScanSourceIncludes(sources, project);
    ScanCSourceIncludes(c_sources, project);
    views_->SortMacrosByName();
}

void CProjectMgr::RescanSourceFile(CSourceFile& file)
{
    if (!project_)
        return;
    // The file's old macros go first; the scan adds every macro it finds, and they would otherwise
    // be listed twice.
    views_->RemoveMacrosOfFile(file);
    ScanSourceIncludes({&file}, *project_);
    views_->SortMacrosByName();
    views_->RepaintFileView();
}

void CProjectMgr::RescanCSourceFile(CSourceFile& file)
{
    if (!project_)
        return;
    // C sources record no macros, so the macro list needs neither clearing nor sorting here.
    ScanCSourceIncludes({&file}, *project_);
    views_->RepaintFileView();
}

void CProjectMgr::ScanSourceIncludes(std::vector<CSourceFile*> files, CProject& project)
{
    // The list is taken by value and moved along, because ScanIncludes reuses it as its work list.
    ScanIncludes(std::move(files), project, false);
}

void CProjectMgr::ScanCSourceIncludes(std::vector<CSourceFile*> files, CProject& project)
{
    ScanIncludes(std::move(files), project, true);
}

// Round by round: the files one round adds are scanned in the next, last found first.
void CProjectMgr::ScanIncludes(std::vector<CSourceFile*> files, CProject& project, bool c_source)
{
    const std::vector<std::string>& include_dirs =
        c_source ? settings_.compiler_includes : settings_.assembler_includes;
    // Only files new to the project enter the next round, so sources that include each other still
    // come to an end. If A includes B and then C, round one scans A and round two scans C, then B;
    // an include of A found in B adds nothing.
    while (!files.empty()) {
        std::vector<CSourceFile*> added;
        for (CSourceFile* file : files)
            ScanFile(*file, added, include_dirs, project, c_source);
        files.assign(added.rbegin(), added.rend());
    }
}

void CProjectMgr::ScanSourceFile(CSourceFile& file, std::vector<CSourceFile*>& added,
                                 const std::vector<std::string>& include_dirs, CProject& project)
{
    // Scans this one file only. New files are appended to added, and scanning those in turn is
    // left to the caller.
    ScanFile(file, added, include_dirs, project, false);
}

void CProjectMgr::ScanCSourceFile(CSourceFile& file, std::vector<CSourceFile*>& added,
                                  const std::vector<std::string>& include_dirs, CProject& project)
{
    ScanFile(file, added, include_dirs, project, true);
}

bool CProjectMgr::ReadScanLine(CLineReader& in, std::string& line, int& line_number, const std::string& path)
{
    // Lines are taken whole, however long; empty ones only count.
    for (;;) {
        CLineReader::Result r = in.Read(line);
        if (r == CLineReader::kEnd)
            return false;
        if (r == CLineReader::kError)
            throw CFatalError(IDS_ERROR_READING_FILE, path);
        if (!line.empty())
            return true;
        // Numbers start at 0. With text, an empty line and text again, the first comes back as 0;
        // ScanFile then counts to 1, the empty line makes it 2, and the third line is returned
        // with number 2.
        ++line_number;
    }
}

void CProjectMgr::ShowStatusText(int id)
{
    output_.Write(LoadString(id));
}

void CProjectMgr::ShowStatusText(int id, const std::string& text)
{
    output_.Write(FormatId(id, text.c_str()));
}

void CProjectMgr::ShowStatusText(int id, const std::string& text1, const std::string& text2)
{
    output_.Write(FormatId(id, text1.c_str(), text2.c_str()));
}

// Microcode sources record their macros and add what they include as
// microcode sources; C sources add theirs as C sources.
void CProjectMgr::ScanFile(CSourceFile& file, std::vector<CSourceFile*>& added,
                           const std::vector<std::string>& include_dirs, CProject& project, bool c_source)
{
    const std::string& path = file.GetAbsolutePath();
    CLineReader in;
    // A failure to open, read or close is reported and ends this file only; the caller goes on
    // with the next one. Macros and includes found before the failure are kept.
    try {
        if (!in.Open(path))
            throw CFatalError(IDS_ERROR_OPENING_FILE, path, SystemError{errno});
        int line_number = 0;
        std::string line;
        while (ReadScanLine(in, line, line_number, path)) {
            CMacroDefinitionInfo* macro;
            if (!c_source && file.ParseMacroLine(line, line_number, macro))
                views_->AddMacro(*macro);
            std::string name;
            if (ParseIncludeLine(line, name)) {
                std::string found;
                if (FindIncludeFile(name, include_dirs, project, found)) {
                    CSourceFile* included;
                    // A file already in the project is not scanned again, but the link between the
                    // two files is still recorded below.
                    if (!project.FindSourceByAbsolutePath(found, included)) {
                        auto made = std::make_unique<CSourceFile>();
                        made->SetPath(found, project.GetDirectory());
                        included = made.get();
                        bool ok = c_source ? project.AddCSourceFile(made) : project.AddSourceFile(made);
                        if (ok) {
                            added.push_back(included);
                            ShowStatusText(IDS_INCLUDE_ADDED, name);
                            if (c_source)
                                views_->AddCSource(*included);
                            else
                                views_->AddAsmSource(*included);
                        } else {
                            // When the project refuses the file, the pointer is cleared so that no
                            // link is made to an object that is not part of the project.
                            included = nullptr;
                        }
                    }
                    if (included) {
                        // The link is kept in both directions, from the including file to the
                        // included one and back.
                        file.AddInclude(included);
                        included->AddIncludedBy(&file);
                    }
                } else {
                    ShowStatusText(IDS_CANT_FIND_INCLUDE, name, file.GetFileName());
                }
            }
            ++line_number;
        }
        if (!in.Close())
            throw CFatalError(IDS_ERROR_CLOSING_FILE, path, SystemError{errno});
    } catch (const CFatalError& error) {
        // Needed for errors thrown while reading, when the file is still open.
        in.Close();
        ErrorReporter().ReportFatalError(error);
    }
}

// Accepts only a line that starts with the directive in its first column and has a name in double
// quotes; leading blanks or a plain angle-bracket include give false. In #include "a.uc" the
// quotes are at 9 and 14, so 14 - 9 - 1 = 4 characters are taken from position 10.
bool CProjectMgr::ParseIncludeLine(const std::string& line, std::string& name)
{
    if (line.rfind("#include", 0) != 0)
        return false;
    size_t open = line.find('"');
    if (open == std::string::npos)
        return false;
    size_t close = line.find('"', open + 1);
    if (close == std::string::npos)
        return false;
    name = line.substr(open + 1, close - open - 1);
    return true;
}

bool CProjectMgr::FindIncludeFile(const std::string& written, const std::vector<std::string>& include_dirs,
                                  const CProject& project, std::string& path) const
{
    // A name is looked up in the project folder, then in each include
    // folder (with a separator between them, as the tools join them); "\"
    // from sources written on Windows separates folders.
    const std::string name = PathFromFile(written);
    const std::string& dir = project.GetDirectory();
    // Leaves an empty or absolute path alone and puts the project folder in front of the rest, so
    // include folders may be written relative to the project.
    auto absolute = [&dir](const std::string& p) { return p.empty() || p[0] == '/' ? p : dir + p; };
    // A folder that happens to have the right name does not count as a match.
    auto regular = [](const std::string& p) {
        FileStatus status;
        return GetFileStatus(p, status) && status.regular;
    };
    // The first match wins, so order matters. The two entries are the same for a relative name;
    // for "/x/a.h" in project "/w/" the first is "/w//x/a.h" and the second the path as written.
    std::vector<std::string> candidates{dir + name, absolute(name)};
    for (const std::string& include : include_dirs) {
        // With project folder "/w/", include folder "inc" and name "a.uc" the candidate is
        // "/w/inc/a.uc". An empty include folder gets no separator, which leaves the bare name.
        std::string folder = absolute(PathFromFile(include));
        if (!folder.empty() && folder.back() != '/')
            folder += '/';
        candidates.push_back(folder + name);
    }
    for (const std::string& candidate : candidates)
        if (!name.empty() && regular(candidate)) {
            // Normalized so that one file reached by two spellings gives the same path when the
            // project is searched for it; otherwise it could be added twice.
            path = lexically_normal(candidate);
            return true;
        }
    path.clear();
    return false;
}

// ---------------------------------------------------------------- chips, buses, new projects

bool CProjectMgr::CreateDirectoryPath(const std::string& directory)
{
    if (directory.empty())
        return false;
    // Starting behind the leading "/" keeps the root itself from being a level. "/a/b" is made as
    // "/a/" and then "/a/b".
    size_t at = directory[0] == '/' ? 1 : 0;
    while (at < directory.size()) {
        size_t slash = directory.find('/', at);
        size_t end = slash == std::string::npos ? directory.size() : slash + 1;
        std::string level = directory.substr(0, end);
        // Levels that already exist are accepted, so the call can be repeated on the same path.
        if (mkdir(level.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
        at = end;
    }
    // EEXIST is also what mkdir reports when a plain file has the name, so the end result is
    // checked to be a folder.
    FileStatus status;
    return GetFileStatus(directory, status) && status.directory;
}

std::unique_ptr<CProject> CProjectMgr::CreateNewProject(const std::string& name, const std::string& directory,
                                                        const std::vector<std::string>& chip_names,
                                                        int chip_type, CBuildSettings& settings)
{
    if (!CreateDirectoryPath(directory))
        return nullptr;
    // Builds everything in memory and puts the targets into the settings passed in, not into the
    // manager's own. Apart from the folder nothing reaches the disk.
    auto project = std::make_unique<CProject>();
    project->SetNameAndDirectory(name, directory);
    for (const std::string& chip_name : chip_names) {
        CChip* chip = NewChip(*project);
        chip->SetName(chip_name);
        auto linker = std::make_unique<CLinkerSettings>(chip);
        CFdskFile output;
        // A chip without a name takes the project's name for its output file, so project "demo"
        // with one unnamed chip links to "demo" in the project folder.
        output.SetPath(chip_name.empty() ? name : chip_name, project->GetDirectory());
        linker->SetOutputFile(output);
        settings.AddLinkerTarget(std::move(linker));
        BindChipBuses(*project, *chip, chip_name, chip_name);
    }
    project->SetChipType(chip_type);
    return project;
}

CChip* CProjectMgr::NewChip(CProject& project)
{
    return project.AddChip(std::make_unique<CChip>(&project));
}

void CProjectMgr::BindChipBuses(CProject& project, CChip& chip, const std::string& bus_name,
                                const std::string& rdybus_name)
{
    // Buses are shared by name: one that exists is reused, and only a newly made bus records this
    // chip as its own. A second chip naming the same bus is attached without replacing the first.
    CQzBus* bus;
    if (!project.QzBusMgr().FindBus(bus_name, bus)) {
        bus = project.QzBusMgr().AddBus(std::make_unique<CQzBus>(bus_name));
        bus->SetChip(&chip);
    }
    chip.SetFbus(bus);
    CRdybus* rdybus;
    if (!project.FindRdybus(rdybus_name, rdybus))
        rdybus = project.AddRdybus(std::make_unique<CRdybus>(rdybus_name));
    chip.SetRdybus(rdybus);
}

void CProjectMgr::BindUnboundChips(CProject& project)
{
    CQzBus* bus = nullptr;
    CRdybus* rdybus = nullptr;
    for (const auto& chip : project.Chips()) {
        // The first chip that already has a bus ends the whole loop, so chips after it are left as
        // they are.
        if (chip->GetFbus())
            break;
        // Done once, for the first unbound chip. With unbound chips A and B, a bus and an rdybus
        // named "A" are found or made, and B is attached to the same two.
        if (!bus) {
            // The buses join the project's lists, so that they are found,
            // saved and deleted with it.
            const std::string& name = chip->GetName();
            if (!project.QzBusMgr().FindBus(name, bus)) {
                bus = project.QzBusMgr().AddBus(std::make_unique<CQzBus>(name));
                bus->SetChip(chip.get());
            }
            if (!project.FindRdybus(name, rdybus))
                rdybus = project.AddRdybus(std::make_unique<CRdybus>(name));
        }
        chip->SetFbus(bus);
        chip->SetRdybus(rdybus);
    }
}

void CProjectMgr::BindXswBuses(CProject& project)
{
    const CXswQzBusConfig& config = project.XswConfig();
    if (!config.use_config)
        return;
    for (int index = 0; index < config.num_buses; ++index) {
        // Mode 2 joins two chips on one bus and mode 3 attaches one chip of a pair. Any other mode
        // ends the loop, and the buses after it are not bound.
        int mode = config.GetChipBusMode(index);
        if (mode == 2)
            BindXswPairBus(project, index);
        else if (mode == 3)
            BindXswSidedBus(project, index);
        else
            break;
    }
}

void CProjectMgr::BindXswPairBus(CProject& project, int index)
{
    const CXswQzBusConfig& config = project.XswConfig();
    CChip *a, *b;
    // If either chip is not in the project this bus is passed over before anything is created.
    if (!project.FindChip(config.GetLinkPeerA(index), a) || !project.FindChip(config.GetLinkPeerB(index), b))
        return;
    std::string name = config.GetChipBusName(index);
    CQzBus* bus;
    if (!project.QzBusMgr().FindBus(name, bus))
        bus = project.QzBusMgr().AddBus(std::make_unique<CQzBus>(name));
    // Set on a reused bus too, so an existing bus of that name takes on the pair from the
    // configuration.
    bus->SetChipPair(a, b);
    a->SetFbus(bus);
    b->SetFbus(bus);
    CRdybus* rdybus;
    if (!project.FindRdybus(name, rdybus))
        rdybus = project.AddRdybus(std::make_unique<CRdybus>(name));
    a->SetRdybus(rdybus);
    b->SetRdybus(rdybus);
}

void CProjectMgr::BindXswSidedBus(CProject& project, int index)
{
    const CXswQzBusConfig& config = project.XswConfig();
    CChip *odd, *even;
    if (!project.FindChip(config.GetOddChipBusName(index), odd) ||
        !project.FindChip(config.GetEvenChipBusName(index), even))
        return;
    bool side = config.IsOddChip(index);
    std::string name = config.GetChipBusName(index);
    CQzBus* bus;
    if (!project.QzBusMgr().FindBus(name, bus))
        bus = project.QzBusMgr().AddBus(std::make_unique<CQzBus>(name));
    bus->SetChipPairWithSide(odd, even, side);
    // The bus is told of both chips, but only the one on the chosen side is attached to it: the
    // odd chip when side is true, otherwise the even one. The other chip keeps its present buses.
    CChip* bound = side ? odd : even;
    bound->SetFbus(bus);
    CRdybus* rdybus;
    if (!project.FindRdybus(name, rdybus))
        rdybus = project.AddRdybus(std::make_unique<CRdybus>(name));
    bound->SetRdybus(rdybus);
}

void CProjectMgr::OnSystemConfiguration(const std::function<bool(CSystemConfigCopies&)>& run_sheet)
{
    if (!project_ || !run_sheet)
        return;
    // The sheet edits copies, so when it returns false they are simply dropped and the project's
    // clocks, chip type and chip settings stay unchanged.
    CSystemConfigCopies copies;
    copies.clocks = project_->ClockFrequencies();
    copies.chip_type = project_->GetChipType();
    for (const auto& chip : project_->Chips())
        copies.configs.push_back(chip->GetConfigInfo());
    if (!run_sheet(copies))
        return;
    ApplySystemConfiguration(copies.configs, copies.clocks, copies.chip_type);
}

void CProjectMgr::ApplySystemConfiguration(std::vector<CChipConfigInfo>& edited,
                                           const CClockFrequencies& clocks, int chip_type)
{
    if (!project_)
        return;
    CProject& project = *project_;
    bool changed = false;
    for (CChipConfigInfo& info : edited) {
        if (info.IsChangedSinceConfigured()) {
            // The mark is cleared before the settings are handed to the chip, so the chip does not
            // take it over; changed remembers it for the rebinding below.
            info.SetChangedSinceConfigured(false);
            changed = true;
        }
        if (info.IsModified() && info.GetOwner())
            info.GetOwner()->SetConfigInfo(info);
    }
    CXswQzBusConfig& xsw = project.XswConfig();
    CForeignModelOptions* options = debug_ ? debug_->GetForeignModelOptions() : nullptr;
    // Buses are rebound only when something that affects them has changed. With the configuration
    // in use, its own modified flag decides; without it, a change to a chip is enough as well.
    if (xsw.use_config && xsw.modified) {
        std::vector<std::string> names;
        for (const CChipConfigInfo& info : edited)
            names.push_back(info.GetName());
        std::string command = xsw.BuildForeignModelCommand(names);
        BindXswBuses(project);
        // Orphans are looked for after binding, since a bus counts as used when a chip is attached
        // to it at that moment.
        DeleteOrphanBuses(edited);
        DeleteOrphanRdybuses(edited);
        if (options) {
            options->xsw_config = command;
            options->use_xsw_foreign_model = true;
        }
    } else if (!xsw.use_config && (changed || xsw.modified)) {
        for (CChipConfigInfo& info : edited) {
            CChip* chip = info.GetOwner();
            if (!chip)
                continue;
            // A chip that names no bus gets one called after itself, for the fbus and the rdybus
            // separately.
            BindChipBuses(project, *chip, info.GetFbusName().empty() ? chip->GetName() : info.GetFbusName(),
                          info.GetRdybusName().empty() ? chip->GetName() : info.GetRdybusName());
        }
        DeleteOrphanBuses(edited);
        DeleteOrphanRdybuses(edited);
        if (options) {
            options->xsw_config.clear();
            options->use_xsw_foreign_model = false;
        }
    }
    project.SetClockFrequencies(clocks);
    // The debugger is asked for a reload only when the type really differs. The builder checks its
    // revision range after the new type is stored.
    if (chip_type != project.GetChipType()) {
        if (debug_)
            debug_->RequestSimulatorReload();
        project.SetChipType(chip_type);
        if (build_)
            build_->CheckRevisionRange(chip_type);
    }
}

void CProjectMgr::DeleteOrphanBuses(const std::vector<CChipConfigInfo>& edited)
{
    if (!project_)
        return;
    // Use is judged by bus name, through the chips that own the edited settings. Settings without
    // an owner keep no bus alive.
    std::set<std::string> used;
    for (const CChipConfigInfo& info : edited)
        if (info.GetOwner() && info.GetOwner()->GetFbus())
            used.insert(info.GetOwner()->GetFbus()->name);
    // Collected first and removed afterwards, because removing a bus changes the list being
    // walked.
    std::vector<CQzBus*> orphans;
    for (const auto& bus : project_->QzBusMgr().buses)
        if (!used.count(bus->name))
            orphans.push_back(bus.get());
    for (CQzBus* bus : orphans) {
        // The debugger hears of the bus while it still exists, so it can let go of its pointer.
        if (debug_)
            debug_->OnBusDeleted(bus);
        project_->QzBusMgr().RemoveBus(bus);
    }
}

void CProjectMgr::DeleteOrphanRdybuses(const std::vector<CChipConfigInfo>& edited)
{
    if (!project_)
        return;
    // Follows the same steps as DeleteOrphanBuses, except that these buses are held by the project
    // itself and not by its bus manager.
    std::set<std::string> used;
    for (const CChipConfigInfo& info : edited)
        if (info.GetOwner() && info.GetOwner()->GetRdybus())
            used.insert(info.GetOwner()->GetRdybus()->name);
    std::vector<CRdybus*> orphans;
    for (const auto& bus : project_->Rdybuses())
        if (!used.count(bus->name))
            orphans.push_back(bus.get());
    for (CRdybus* bus : orphans) {
        if (debug_)
            debug_->OnRdybusDeleted(bus);
        project_->RemoveRdybus(bus);
    }
}
