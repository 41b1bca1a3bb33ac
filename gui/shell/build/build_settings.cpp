/*
 * Stores what a project builds with: include folders, the revision range, and the assembler,
 * compiler and linker targets. Simple setters pass new values through store, so a value equal to
 * the old one leaves the flags alone, while a real change marks the target as modified and due for
 * building. Linker targets point at the assembler or compiler targets that supply each engine's
 * listing, so copying the settings redirects these pointers and removing a target clears them.
 * Assembler targets also keep a count in their root file up to date.
 */
#include "gui/shell/build/build_settings.h"

#include "gui/debug/chip.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/project/project.h"

#include <algorithm>

namespace {

template <typename T>
bool store(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

}  // namespace

void CListSettings::SetOutputFile(const std::string& path, const std::string& project_dir)
{
    output_ = path.empty() ? std::string() : MakeRelativePath(path, project_dir);
}

std::string CListSettings::GetOutputFileTitle() const
{
    return GetPathFileName(output_);
}

void CListSettings::CopyBase(const CListSettings& other)
{
    unused_text = other.unused_text;
    output_ = other.output_;
    modified = other.modified;
}

// The count is written through root_, so the source file must outlive each target that names it as
// root.
CAssemblerSettings::~CAssemblerSettings()
{
    if (root_)
        --root_->root_count;
}

CAssemblerSettings& CAssemblerSettings::operator=(const CAssemblerSettings& other)
{
    if (this == &other)
        return *this;
    CopyBase(other);
    changed_since_build = other.changed_since_build;
    edit_override = other.edit_override;
    defines = other.defines;
    optimize = other.optimize;
    new_register_allocator = other.new_register_allocator;
    // The counts move only when the root differs, which keeps them at one per target. While
    // CBuildMgr::OnSettings holds its working copy, the root of one target counts 2, and drops
    // back to 1 when the copy is destroyed.
    if (root_ != other.root_) {
        if (root_)
            --root_->root_count;
        root_ = other.root_;
        if (root_)
            ++root_->root_count;
    }
    return *this;
}

void CAssemblerSettings::SetRootFile(CSourceFile* file, const std::string& project_dir)
{
    if (file == root_)
        return;
    if (root_)
        --root_->root_count;
    root_ = file;
    if (root_) {
        ++root_->root_count;
        // Only a target without a listing name gets one: the root title "rx" in "/p/" gives
        // "/p/rx.list", stored relative to the project. A later change of root keeps the name.
        if (output_.empty())
            SetOutputFile(project_dir + root_->GetFileTitle() + ".list", project_dir);
    }
    MarkChanged();
}

void CAssemblerSettings::SetOptimize(bool flag)
{
    if (store(optimize, flag))
        MarkChanged();
}

void CAssemblerSettings::SetNewRegisterAllocator(bool flag)
{
    if (store(new_register_allocator, flag))
        MarkChanged();
}

void CAssemblerSettings::AddDefine(const std::string& text)
{
    defines.push_back(text);
    MarkChanged();
}

void CAssemblerSettings::RemoveAllDefines()
{
    defines.clear();
    MarkChanged();
}

void CAssemblerSettings::MarkChanged()
{
    modified = true;
    changed_since_build = true;
}

CCompilerSettings& CCompilerSettings::operator=(const CCompilerSettings& other)
{
    if (this == &other)
        return *this;
    CopyBase(other);
    rebuild_needed = other.rebuild_needed;
    edit_override = other.edit_override;
    optimize = other.optimize;
    inlining = other.inlining;
    endian_mode = other.endian_mode;
    debug_info = other.debug_info;
    memory_region = other.memory_region;
    warning_level = other.warning_level;
    defines = other.defines;
    // The copies share the same source files by pointer, and no count is kept on them as with an
    // assembler root.
    sources = other.sources;
    return *this;
}

void CCompilerSettings::SetOptimize(int level)
{
    if (store(optimize, level))
        MarkModified();
}
void CCompilerSettings::SetInlining(int level)
{
    if (store(inlining, level))
        MarkModified();
}
void CCompilerSettings::SetEndianMode(int mode)
{
    if (store(endian_mode, mode))
        MarkModified();
}
void CCompilerSettings::SetWarningLevel(int level)
{
    if (store(warning_level, level))
        MarkModified();
}
void CCompilerSettings::SetDebugInfo(bool flag)
{
    if (store(debug_info, flag))
        MarkModified();
}
void CCompilerSettings::SetEditOverride(bool flag)
{
    if (store(edit_override, flag))
        MarkModified();
}
void CCompilerSettings::SetMemoryRegion(const std::string& region)
{
    if (store(memory_region, region))
        MarkModified();
}

void CCompilerSettings::ClearDefines()
{
    defines.clear();
    MarkModified();
}

void CCompilerSettings::AddDefine(const std::string& text)
{
    defines.push_back(text);
    MarkModified();
}

void CCompilerSettings::AddSource(CSourceFile* file)
{
    if (file)
        sources.push_back(file);
}

void CCompilerSettings::RemoveSource(CSourceFile* file)
{
    // Just the first entry goes if the file was added twice; a file not in the list is ignored, as
    // erase must not be given end().
    auto it = std::find(sources.begin(), sources.end(), file);
    if (it != sources.end())
        sources.erase(it);
}

void CCompilerSettings::MarkModified()
{
    modified = true;
    rebuild_needed = true;
}

CLinkerSettings::CLinkerSettings(CChip* chip) : chip_(chip)
{
    // Region sizes start from the whole address space, cut to whole words
    // (SRAM) and quad words (SDRAM).
    sram_size = Format("0x%.8x", 0xFFFFFFFFu & ~3u);
    // The masks clear the low two bits for SRAM and the low three for SDRAM, giving "0xfffffffc"
    // and "0xfffffff8".
    sdram_size = Format("0x%.8x", 0xFFFFFFFFu & ~7u);
}

// chip_ is not copied: the constructor sets it, so a full copy has to be constructed with the
// other's chip first. targets_ is copied as plain pointers and still refers to the other settings'
// targets until CBuildSettings::operator= redirects them.
CLinkerSettings& CLinkerSettings::operator=(const CLinkerSettings& other)
{
    if (this == &other)
        return *this;
    output_ = other.output_;
    fill_mode_ = other.fill_mode_;
    fill_pattern_ = other.fill_pattern_;
    write_c_array = other.write_c_array;
    write_segment_header = other.write_segment_header;
    modified = other.modified;
    relink_needed = other.relink_needed;
    scratch_base = other.scratch_base;
    scratch_size = other.scratch_size;
    sram_base = other.sram_base;
    sram_size = other.sram_size;
    sdram_base = other.sdram_base;
    sdram_size = other.sdram_size;
    linked_ = other.linked_;
    targets_ = other.targets_;
    return *this;
}

void CLinkerSettings::MarkModified()
{
    modified = true;
    relink_needed = true;
}

void CLinkerSettings::SetOutputFile(const CFdskFile& file)
{
    if (file.GetAbsolutePath() == output_.GetAbsolutePath())
        return;
    output_ = file;
    MarkModified();
}

void CLinkerSettings::SetWriteCArray(bool flag)
{
    if (store(write_c_array, flag))
        MarkModified();
}
void CLinkerSettings::SetWriteSegmentHeader(bool flag)
{
    if (store(write_segment_header, flag))
        MarkModified();
}
void CLinkerSettings::SetScratchBase(const std::string& text)
{
    if (store(scratch_base, text))
        MarkModified();
}
void CLinkerSettings::SetScratchSize(const std::string& text)
{
    if (store(scratch_size, text))
        MarkModified();
}
void CLinkerSettings::SetSramBase(const std::string& text)
{
    if (store(sram_base, text))
        MarkModified();
}
void CLinkerSettings::SetSramSize(const std::string& text)
{
    if (store(sram_size, text))
        MarkModified();
}
void CLinkerSettings::SetSdramBase(const std::string& text)
{
    if (store(sdram_base, text))
        MarkModified();
}
void CLinkerSettings::SetSdramSize(const std::string& text)
{
    if (store(sdram_size, text))
        MarkModified();
}

// Engines run from 0 to 5; a number outside is ignored, which protects the index into linked_.
void CLinkerSettings::SetLinksEngine(int engine, bool flag)
{
    if (engine < 0 || engine >= 6)
        return;
    if (store(linked_[engine], flag))
        MarkModified();
}

// A null target is allowed and means the engine has no listing, which
// CBuildMgr::IsLinkOutputUpToDate treats as out of date when the engine is linked.
void CLinkerSettings::SetEngineAssembler(int engine, CListSettings* target)
{
    if (engine < 0 || engine >= 6)
        return;
    if (store(targets_[engine], target))
        MarkModified();
}

void CLinkerSettings::SetFill(int mode, const std::string& pattern)
{
    if (store(fill_mode_, mode))
        MarkModified();
    if (mode == 2) {
        if (store(fill_pattern_, pattern))
            MarkModified();
    } else if (fill_pattern_ != kDefaultFill) {
        fill_pattern_ = pattern;
        MarkModified();
    }
}

bool CLinkerSettings::AnyEngineLinked() const
{
    return std::any_of(linked_.begin(), linked_.end(), [](bool b) { return b; });
}

std::string CLinkerSettings::GetOutputFileName(const std::string& project_name,
                                               const std::string& project_dir) const
{
    // Without a chosen file the image is named after the chip, or after the project when the chip
    // is missing or unnamed: chip "c1" in "/p/" gives "/p/c1.uof".
    if (output_.IsEmpty()) {
        const std::string& chip = chip_ ? chip_->GetName() : std::string();
        return project_dir + (chip.empty() ? project_name : chip) + ".uof";
    }
    std::string path = output_.GetAbsolutePath();
    if (GetPathExtension(path).empty())
        path += ".uof";
    return path;
}

std::string CLinkerSettings::GetOutputFileTitle(const std::string& project_name,
                                                const std::string& project_dir) const
{
    return GetPathFileName(GetOutputFileName(project_name, project_dir));
}

// Replaces all targets with deep copies, and so invalidates pointers to the old ones. The project,
// output and tools are not copied: the receiver keeps its own. Linker targets are copied first,
// because remap then searches them for each original assembler or compiler target and puts its
// copy in place.
CBuildSettings& CBuildSettings::operator=(const CBuildSettings& other)
{
    // Needed for more than speed: DeleteAllTargets below would otherwise destroy the very targets
    // about to be copied.
    if (this == &other)
        return *this;
    modified = other.modified;
    max_revision = other.max_revision;
    min_revision = other.min_revision;
    assembler_includes = other.assembler_includes;
    compiler_includes = other.compiler_includes;
    library_includes = other.library_includes;
    DeleteAllTargets();
    for (const auto& linker : other.linker_targets) {
        auto copy = std::make_unique<CLinkerSettings>(linker->GetChip());
        *copy = *linker;
        linker_targets.push_back(std::move(copy));
    }
    // Engine assignments follow the copies; the copied linker targets keep
    // their modified and relink flags as they were.
    auto remap = [this](const CListSettings* from, CListSettings* to) {
        for (auto& linker : linker_targets) {
            // SetEngineAssembler marks the linker target whenever the pointer changes. Without
            // saving and restoring both flags, each copy with a redirected engine would count as
            // edited and be linked again.
            bool modified_flag = linker->modified, relink = linker->relink_needed;
            for (int e = 0; e < 6; ++e)
                if (linker->GetEngineAssembler(e) == from)
                    linker->SetEngineAssembler(e, to);
            linker->modified = modified_flag;
            linker->relink_needed = relink;
        }
    };
    for (const auto& target : other.assembler_targets) {
        auto copy = std::make_unique<CAssemblerSettings>();
        *copy = *target;
        // If engine 2 of the original links listing target A, the linker copy still points at A
        // here; this call changes it to the copy of A.
        remap(target.get(), copy.get());
        assembler_targets.push_back(std::move(copy));
    }
    for (const auto& target : other.compiler_targets) {
        auto copy = std::make_unique<CCompilerSettings>();
        *copy = *target;
        remap(target.get(), copy.get());
        compiler_targets.push_back(std::move(copy));
    }
    return *this;
}

void CBuildSettings::Reset()
{
    modified = true;
    min_revision = 0;
    // CBuildMgr::CheckRevisionRange reads -1 as no upper limit.
    max_revision = -1;
    assembler_includes.clear();
    compiler_includes.clear();
    library_includes.clear();
    DeleteAllTargets();
}

void CBuildSettings::DeleteAllTargets()
{
    // Linker targets point at the others: they go first here.
    linker_targets.clear();
    assembler_targets.clear();
    compiler_targets.clear();
}

void CBuildSettings::AddAssemblerInclude(const std::string& text)
{
    assembler_includes.push_back(text);
    modified = true;
}

void CBuildSettings::AddCompilerInclude(const std::string& text)
{
    compiler_includes.push_back(text);
    modified = true;
}

void CBuildSettings::AddLibraryInclude(const std::string& text)
{
    library_includes.push_back(text);
    modified = true;
}

// Takes ownership; the target must not be null, because the loops over the lists dereference every
// entry. The returned pointer survives growth of the vector, which moves only the unique_ptrs, and
// is good for as long as the target itself lives.
CAssemblerSettings* CBuildSettings::AddAssemblerTarget(std::unique_ptr<CAssemblerSettings> target)
{
    assembler_targets.push_back(std::move(target));
    modified = true;
    return assembler_targets.back().get();
}

CCompilerSettings* CBuildSettings::AddCompilerTarget(std::unique_ptr<CCompilerSettings> target)
{
    compiler_targets.push_back(std::move(target));
    modified = true;
    return compiler_targets.back().get();
}

CLinkerSettings* CBuildSettings::AddLinkerTarget(std::unique_ptr<CLinkerSettings> target)
{
    linker_targets.push_back(std::move(target));
    modified = true;
    return linker_targets.back().get();
}

namespace {

// A target going away: no engine's listing comes from it any more.
void ForgetTarget(CBuildSettings& settings, const CListSettings* target)
{
    // Clearing through SetEngineAssembler sets the linker target's modified and relink flags, and
    // unlike in operator= they stay set, since the engine has lost its listing. The engine itself
    // remains linked.
    for (auto& linker : settings.linker_targets)
        for (int e = 0; e < 6; ++e)
            if (linker->GetEngineAssembler(e) == target)
                linker->SetEngineAssembler(e, nullptr);
}

}  // namespace

std::unique_ptr<CAssemblerSettings> CBuildSettings::RemoveAssemblerTarget(CAssemblerSettings* target)
{
    // The caller becomes the owner. The target pointer stays usable in ForgetTarget because out
    // keeps the object alive.
    std::unique_ptr<CAssemblerSettings> out = TakeFromList(assembler_targets, target);
    if (out)
        ForgetTarget(*this, target);
    return out;
}

std::unique_ptr<CCompilerSettings> CBuildSettings::RemoveCompilerTarget(CCompilerSettings* target)
{
    std::unique_ptr<CCompilerSettings> out = TakeFromList(compiler_targets, target);
    if (out)
        ForgetTarget(*this, target);
    return out;
}

std::unique_ptr<CLinkerSettings> CBuildSettings::RemoveLinkerTarget(CLinkerSettings* target)
{
    return TakeFromList(linker_targets, target);
}

void CBuildSettings::RemoveLinkerTargetsOfChip(const CChip* chip)
{
    // Linker targets hold the chip by raw pointer and GetOutputFileName follows it, so they have
    // to go before the chip is deleted.
    std::erase_if(linker_targets, [chip](const auto& t) { return t->GetChip() == chip; });
}

bool CBuildSettings::SetMinRevision(int value)
{
    if (!store(min_revision, value))
        return false;
    modified = true;
    return true;
}

bool CBuildSettings::SetMaxRevision(int value)
{
    if (!store(max_revision, value))
        return false;
    modified = true;
    return true;
}

bool CBuildSettings::SetRevisionRange(int minimum, int maximum)
{
    // Both setters run before the results are combined; with || between the calls, a changed
    // minimum would skip the maximum. The order of the two bounds is not checked.
    bool a = SetMinRevision(minimum);
    bool b = SetMaxRevision(maximum);
    return a || b;
}

// Reaches only the settings' own flag. The targets keep theirs, and IsModified goes on answering
// true while one of them is set.
void CBuildSettings::SetModified(bool flag)
{
    modified = flag;
}

bool CBuildSettings::IsModified() const
{
    for (const auto& t : assembler_targets)
        if (t->modified)
            return true;
    for (const auto& t : compiler_targets)
        if (t->modified)
            return true;
    for (const auto& t : linker_targets)
        if (t->modified)
            return true;
    return modified;
}

// Compares the stored text exactly, so path must be relative to the project in the same form.
// Assembler targets are searched first and win over a compiler target with the same output.
CListSettings* CBuildSettings::FindTargetByOutput(const std::string& path) const
{
    for (const auto& t : assembler_targets)
        if (t->GetOutputFile() == path)
            return t.get();
    for (const auto& t : compiler_targets)
        if (t->GetOutputFile() == path)
            return t.get();
    return nullptr;
}

// Appends to list without clearing it, which lets CBuildMgr::CollectTargetsForFile gather the
// targets of several files in one list. Roots are compared by address.
bool CBuildSettings::FindTargetsWithRoot(const CSourceFile* file,
                                         std::vector<CAssemblerSettings*>& list) const
{
    bool found = false;
    for (const auto& t : assembler_targets)
        if (t->GetRootFile() == file) {
            list.push_back(t.get());
            found = true;
        }
    return found;
}

bool CBuildSettings::GetLinkerSettingsForChip(std::vector<CLinkerSettings*>& list, const CChip* chip) const
{
    bool found = false;
    for (const auto& t : linker_targets)
        if (t->GetChip() == chip) {
            list.push_back(t.get());
            found = true;
        }
    return found;
}

bool CBuildSettings::HasLinkerSettingsForChip(const CChip* chip) const
{
    return std::any_of(linker_targets.begin(), linker_targets.end(),
                       [chip](const auto& t) { return t->GetChip() == chip; });
}

// The first target in list order wins if several link the same engine of the chip; on failure
// target is set to null.
bool CBuildSettings::FindLinkerSettings(const CChip* chip, int engine, CLinkerSettings*& target) const
{
    for (const auto& t : linker_targets)
        if (t->GetChip() == chip && t->LinksEngine(engine)) {
            target = t.get();
            return true;
        }
    target = nullptr;
    return false;
}

bool CBuildSettings::HasLinkerOutputs() const
{
    return std::any_of(linker_targets.begin(), linker_targets.end(),
                       [](const auto& t) { return t->AnyEngineLinked(); });
}

std::string CBuildSettings::ProjectDirectory() const
{
    // Empty without a project, so names built from it carry no folder.
    return project ? project->GetDirectory() : std::string();
}

std::string CBuildSettings::ProjectName() const
{
    return project ? project->GetName() : std::string();
}
