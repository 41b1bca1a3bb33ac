/*
 * Holds the open project in memory: it owns the chips, ready buses, source and script files and
 * the per-project records, and hands out raw pointers to them. Lookups return such pointers, which
 * stay valid while the project keeps the object, because the lists hold unique_ptr and may shift
 * without moving what they own. Removing a file first takes it out of its list, then cuts the
 * references other records hold to it, then returns ownership to the caller. The modified state is
 * spread over the project and its parts, so setting and asking it both walk those parts. Build
 * settings are only borrowed and may be null.
 */
#include "gui/shell/project/project.h"

#include "gui/shell/build/build_settings.h"
#include "gui/shell/core/strings.h"

#include <algorithm>
#include <cctype>

namespace {

std::string lower(std::string s)
{
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char can hold for non-ASCII bytes.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void add_to_head(std::vector<CSourceFile*>& list, CSourceFile* file)
{
    // A file already listed keeps its place, so adding the same link twice leaves one entry and a
    // single removal is enough to undo it.
    if (std::find(list.begin(), list.end(), file) == list.end())
        list.insert(list.begin(), file);
}

bool remove_from(std::vector<CSourceFile*>& list, CSourceFile* file)
{
    auto it = std::find(list.begin(), list.end(), file);
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

}  // namespace

// Clears only this file's own lists of unowned pointers. Neighbours that still point here are not
// told, so a file must be unlinked from them before it is destroyed.
CSourceFile::~CSourceFile()
{
    included_by.clear();
    includes.clear();
}

void CSourceFile::AddIncludedBy(CSourceFile* file)
{
    add_to_head(included_by, file);
}
void CSourceFile::AddInclude(CSourceFile* file)
{
    add_to_head(includes, file);
}
bool CSourceFile::RemoveIncludedBy(CSourceFile* file)
{
    return remove_from(included_by, file);
}
bool CSourceFile::RemoveInclude(CSourceFile* file)
{
    return remove_from(includes, file);
}

// Returns false and leaves macro untouched when the line does not begin with "#macro" in its first
// column. A name already known in this file only gets its new line number, so parsing a file again
// adds no duplicates and keeps earlier pointers valid.
bool CSourceFile::ParseMacroLine(const std::string& line, int line_number, CMacroDefinitionInfo*& macro)
{
    if (line.rfind("#macro", 0) != 0)
        return false;
    std::string name = TrimBlanks(line.substr(6));
    // The name ends at the first "[", or at the first "(" when there is no "[". For "#macro add[a,
    // b]" the text after the keyword is "add[a, b]", the cut is at 3 and the name becomes "add".
    size_t cut = name.find('[');
    if (cut == std::string::npos)
        cut = name.find('(');
    if (cut != std::string::npos)
        name = TrimBlanks(name.substr(0, cut));
    if (FindMacroDefinition(name, macro)) {
        macro->line = line_number;
        return true;
    }
    macros.push_back(std::make_unique<CMacroDefinitionInfo>(CMacroDefinitionInfo{name, this, line_number}));
    macro = macros.back().get();
    return true;
}

bool CSourceFile::FindMacroDefinition(const std::string& name, CMacroDefinitionInfo*& macro) const
{
    for (const auto& m : macros)
        if (m->name == name) {
            macro = m.get();
            return true;
        }
    macro = nullptr;
    return false;
}

// The bus manager and the streams manager get pointers into this object, which is one reason the
// project cannot be copied.
CProject::CProject()
    : startup_(std::make_unique<CSimStartupOptions>()),
      pci_transactor_(std::make_unique<CPciTransactorConfigInfo>()),
      xsw_(std::make_unique<CXswQzBusConfig>()), qzbus_(std::make_unique<CQzBusMgr>(this)),
      streams_(std::make_unique<CDataStreamsMgr>(&directory_))
{
    pci_transactor_->owner = this;
    xsw_->ScanTemplateFiles();
    streams_->LoadStreamTypeNames();
    // The callback reads qzbus_ when it runs, so removing a stream also takes it off the bus ports
    // that use it.
    streams_->remove_from_ports = [this](CDataStream* stream) { qzbus_->RemoveStream(stream); };
}

CProject::~CProject()
{
    // The explicit order matters: left to the members' own destruction, streams_ would go before
    // qzbus_. Here the bus manager goes first, and the records go before the chips and files.
    qzbus_.reset();
    streams_.reset();
    startup_.reset();
    pci_transactor_.reset();
    xsw_.reset();
    chips_.clear();
    rdybuses_.clear();
    sources_.clear();
    c_sources_.clear();
    scripts_.clear();
}

bool CProject::SetNameAndDirectory(const std::string& name, const std::string& directory)
{
    name_ = name;
    directory_ = directory;
    if (directory_.empty() || directory_.back() != '/')
        directory_ += '/';
    modified_ = true;
    return true;
}

void CProject::SetChipType(int type)
{
    // Choosing the current type again must not mark the project as modified.
    if (type == chip_type_)
        return;
    chip_type_ = type;
    for (auto& chip : chips_)
        chip->SetChipType(type);
    modified_ = true;
}

// Passes the flag to the same parts that IsModified asks. A new part with its own flag has to be
// added to both, or a change in it goes unnoticed or is never cleared.
void CProject::SetModified(bool flag)
{
    modified_ = flag;
    for (auto& chip : chips_)
        chip->SetModified(flag);
    startup_->modified = flag;
    qzbus_->SetModified(flag);
    xsw_->modified = flag;
    clocks_.modified = flag;
    if (build_settings_)
        build_settings_->SetModified(flag);
}

bool CProject::IsModified() const
{
    if (modified_)
        return true;
    for (const auto& chip : chips_)
        if (chip->IsModified())
            return true;
    return startup_->modified || qzbus_->IsModified() || xsw_->modified || clocks_.modified ||
           (build_settings_ && build_settings_->IsModified());
}

void CProject::SetPciTransactorConfig(const CPciTransactorConfigInfo& config)
{
    *pci_transactor_ = config;
    // The copy has just overwritten owner with the caller's value, so it is pointed back at this
    // project.
    pci_transactor_->owner = this;
}

CChip* CProject::AddChip(std::unique_ptr<CChip> chip)
{
    modified_ = true;
    chips_.push_back(std::move(chip));
    // The chip takes the project's type whatever it had before, which keeps all chips of one type.
    chips_.back()->SetChipType(chip_type_);
    return chips_.back().get();
}

bool CProject::FindChip(const std::string& name, CChip*& chip) const
{
    chip = nullptr;
    if (name.empty()) {
        if (chips_.empty())
            return false;
        chip = chips_.front().get();
        return true;
    }
    std::string wanted = lower(name);
    for (const auto& c : chips_)
        if (lower(c->GetName()) == wanted) {
            chip = c.get();
            return true;
        }
    return false;
}

CRdybus* CProject::AddRdybus(std::unique_ptr<CRdybus> bus)
{
    rdybuses_.push_back(std::move(bus));
    modified_ = true;
    return rdybuses_.back().get();
}

std::unique_ptr<CRdybus> CProject::RemoveRdybus(CRdybus* bus)
{
    std::unique_ptr<CRdybus> out = TakeFromList(rdybuses_, bus);
    if (out)
        modified_ = true;
    return out;
}

// Unlike chip names, bus names must match in case.
bool CProject::FindRdybus(const std::string& name, CRdybus*& bus) const
{
    for (const auto& b : rdybuses_)
        if (b->name == name) {
            bus = b.get();
            return true;
        }
    bus = nullptr;
    return false;
}

// Sorts by lower-cased file name but judges identity by absolute path, so two files of the same
// name in different folders can both be listed. On refusal the caller's pointer is left unmoved.
template <typename T>
bool CProject::InsertSorted(FileList<T>& list, std::unique_ptr<T>& file)
{
    const std::string name = lower(file->GetFileName());
    for (auto it = list.begin(); it != list.end(); ++it) {
        if ((*it)->GetAbsolutePath() == file->GetAbsolutePath())
            return false;
        // The strict comparison puts a new file after those of equal name. Adding "B.uc" to
        // "a.uc", "c.uc" passes "a.uc" and stops at "c.uc", giving a, B, c.
        if (lower((*it)->GetFileName()) > name) {
            // Identity is checked against the whole list before inserting.
            for (auto rest = it; rest != list.end(); ++rest)
                if ((*rest)->GetAbsolutePath() == file->GetAbsolutePath())
                    return false;
            list.insert(it, std::move(file));
            return true;
        }
    }
    // Reaching this point means no name sorts later and each listed path has been compared, so no
    // further duplicate check is needed.
    list.push_back(std::move(file));
    return true;
}

bool CProject::AddSourceFile(std::unique_ptr<CSourceFile>& file)
{
    modified_ = true;
    return InsertSorted(sources_, file);
}

bool CProject::AddCSourceFile(std::unique_ptr<CSourceFile>& file)
{
    modified_ = true;
    return InsertSorted(c_sources_, file);
}

bool CProject::AddScriptFile(std::unique_ptr<CScriptFile>& file)
{
    modified_ = true;
    return InsertSorted(scripts_, file);
}

// Each link is stored at both ends, so the far ends are removed first while this file's lists
// still tell where they are.
void CProject::Unlink(CSourceFile* file)
{
    for (CSourceFile* including : file->included_by)
        including->RemoveInclude(file);
    for (CSourceFile* included : file->includes)
        included->RemoveIncludedBy(file);
    file->included_by.clear();
    file->includes.clear();
}

std::unique_ptr<CSourceFile> CProject::RemoveSourceFile(CSourceFile* file)
{
    std::unique_ptr<CSourceFile> out = TakeFromList(sources_, file);
    if (!out)
        return out;
    // Targets hold plain pointers to their root file. Those naming this file are reset before
    // ownership leaves the project, or they would dangle once the caller drops it.
    if (build_settings_)
        for (auto& target : build_settings_->assembler_targets)
            if (target->GetRootFile() == file)
                target->SetRootFile(nullptr, directory_);
    Unlink(file);
    modified_ = true;
    return out;
}

std::unique_ptr<CSourceFile> CProject::RemoveCSourceFile(CSourceFile* file)
{
    std::unique_ptr<CSourceFile> out = TakeFromList(c_sources_, file);
    if (!out)
        return out;
    if (build_settings_)
        for (auto& target : build_settings_->compiler_targets)
            target->RemoveSource(file);
    Unlink(file);
    modified_ = true;
    return out;
}

std::unique_ptr<CScriptFile> CProject::RemoveScriptFile(CScriptFile* file)
{
    std::unique_ptr<CScriptFile> out = TakeFromList(scripts_, file);
    if (!out)
        return out;
    startup_->RemoveStartupScript(file);
    modified_ = true;
    return out;
}

bool CProject::FindSourceByRelativePath(const std::string& path, CSourceFile*& file) const
{
    // Iterates over pointers to the two lists, as they cannot be copied. Microcode sources come
    // first and win if both lists hold the path.
    for (const auto* list : {&sources_, &c_sources_})
        for (const auto& f : *list)
            if (f->GetRelativePath() == path) {
                file = f.get();
                return true;
            }
    file = nullptr;
    return false;
}

bool CProject::FindSourceByAbsolutePath(const std::string& path, CSourceFile*& file) const
{
    for (const auto* list : {&sources_, &c_sources_})
        for (const auto& f : *list)
            if (f->GetAbsolutePath() == path) {
                file = f.get();
                return true;
            }
    file = nullptr;
    return false;
}

bool CProject::FindScriptFile(const std::string& name, CScriptFile*& file) const
{
    for (const auto& f : scripts_)
        if (f->GetFileName() == name) {
            file = f.get();
            return true;
        }
    file = nullptr;
    return false;
}

// Looks through the microcode sources only, in list order, so the first file defining the name
// wins.
bool CProject::FindMacroDefinition(const std::string& name, CMacroDefinitionInfo*& macro) const
{
    for (const auto& f : sources_)
        if (f->FindMacroDefinition(name, macro))
            return true;
    // Needed when there are no sources, since then no per-file search has run to clear the result.
    macro = nullptr;
    return false;
}

std::string CProject::GetSearchPath() const
{
    std::string result = directory_;
    for (const auto& script : scripts_) {
        std::string dir = script->GetDirectory();
        if (result.find(dir) == std::string::npos)
            result += ";" + dir;
    }
    return result;
}

std::vector<CChip*> CProject::ChipPointers() const
{
    std::vector<CChip*> out;
    for (const auto& c : chips_)
        out.push_back(c.get());
    return out;
}

std::vector<CMicroEngine*> ChosenMicroEngines(const CProject& project,
                                              const std::vector<ChipSelection>& selection)
{
    std::vector<CMicroEngine*> chosen;
    const std::vector<CChip*> chips = project.ChipPointers();
    // Selection entries pair with chips by index. Chips without an entry are skipped, and surplus
    // entries are ignored.
    for (size_t c = 0; c < chips.size() && c < selection.size(); ++c)
        for (int e = 0; e < CChip::kEngines; ++e)
            if (selection[c].chip_selected || selection[c].engines[static_cast<size_t>(e)])
                chosen.push_back(&chips[c]->GetEngine(e));
    return chosen;
}
