/*
 * Turns what a user types or picks for the build settings into the form the targets store, and
 * works out which choices and names to offer. The functions keep no state of their own: they take
 * settings, lists or text and hand back a value or fill the caller's lists. Text goes through a
 * normalising function before it is stored, while copying segments between images goes through the
 * targets' setters, so their modified marks stay right. The checks on engines and list files read
 * the current targets, so their answers hold only until those change.
 */
#include "gui/shell/build/settings_rules.h"

#include "gui/shell/build/build_settings.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/core/textfile.h"
#include "gui/shell/project/project.h"

#include <algorithm>
#include <cstdlib>

std::vector<int> RevisionValues(bool later_revisions)
{
    std::vector<int> values{0, 1, 3};
    if (later_revisions)
        values.push_back(5);
    return values;
}

// Keeps the minimum from passing the maximum: with values 0, 1, 3 and a maximum of 1 the choices
// are 0 and 1. A maximum of -1 means no limit and lets every value through.
std::vector<int> MinimumRevisionChoices(const std::vector<int>& values, int maximum)
{
    std::vector<int> out;
    for (int v : values)
        if (maximum == -1 || v <= maximum)
            out.push_back(v);
    return out;
}

std::vector<int> MaximumRevisionChoices(const std::vector<int>& values, int minimum)
{
    std::vector<int> out;
    for (int v : values)
        if (v >= minimum)
            out.push_back(v);
    // No limit fits any minimum, so it is added last whatever the filter left: a minimum of 1
    // gives 1, 3, -1.
    out.push_back(-1);
    return out;
}

std::string RevisionText(int revision)
{
    return revision == -1 ? LoadString(IDS_NO_LIMIT) : std::to_string(revision);
}

// Returns true when the stored list was rewritten. The comparison uses the text as typed, before
// trimming and slashes, so a difference in blanks alone also counts as an edit.
bool TakeBackIncludeFolders(std::vector<std::string>& stored, const std::vector<std::string>& edited,
                            const std::string& project_dir)
{
    std::vector<std::string> entries;
    for (const std::string& e : edited)
        if (!e.empty())
            entries.push_back(e);
    // Folders are names of the file system, which tells case apart.
    if (entries == stored)
        return false;
    stored.clear();
    for (const std::string& e : entries) {
        std::string folder = TrimBlanks(e);
        // An entry of blanks passes the first filter and becomes empty only here; it must be
        // dropped before back(), which needs at least one character.
        if (folder.empty())
            continue;
        if (folder.back() != '/')
            folder += '/';
        stored.push_back(MakeRelativePath(folder, project_dir));
    }
    return true;
}

std::string JoinDefines(const std::vector<std::string>& defines)
{
    std::string text;
    for (const std::string& d : defines) {
        if (!text.empty())
            text += ", ";
        text += d;
    }
    return text;
}

// Reverses JoinDefines: "A=1, B" gives "A=1" and "B". A comma at the end adds no entry, because
// the rest after it is empty.
std::vector<std::string> SplitDefines(const std::string& typed)
{
    std::vector<std::string> defines;
    std::string text = TrimBlanks(typed);
    size_t start = 0;
    for (size_t comma = text.find(','); comma != std::string::npos; comma = text.find(',', start)) {
        defines.push_back(TrimBlanks(text.substr(start, comma - start)));
        start = comma + 1;
    }
    // After a final comma start equals the length, which substr still accepts, giving an empty
    // string.
    std::string rest = TrimBlanks(text.substr(start));
    if (!rest.empty())
        defines.push_back(rest);
    return defines;
}

bool HasForbiddenFileCharacters(const std::string& name)
{
    // Both slashes are in the set, so this suits a bare file name; a path with folders would be
    // refused.
    return name.find_first_of("\\/:?\"<>|*") != std::string::npos;
}

std::string ForbiddenFileCharactersMessage()
{
    return LoadString(IDS_FILENAME_CHARACTERS);
}

std::string NoEngineSelectedQuestion(const std::string& image_name)
{
    return std::string(LoadString(IDS_NO_ENGINE_SELECTED)) + image_name + LoadString(IDS_FIX_IT_NOW);
}

namespace {

uint32_t ReadHex(const std::string& text)
{
    // The 0x prefix is optional, reading stops at the first character that is not a hex digit, and
    // text without a number gives 0. The cast keeps the low 32 bits: "0x100000004" becomes 4.
    return static_cast<uint32_t>(std::strtoull(TrimBlanks(text).c_str(), nullptr, 16));
}

}  // namespace

std::string NormaliseSegment(Segment segment, const std::string& text)
{
    uint32_t value = ReadHex(text);
    switch (segment) {
    // The cap comes before the rounding this case falls into: 0x2000 becomes 0x1000, and 0xffe
    // becomes 0xffc.
    case Segment::kScratchSize: value = std::min<uint32_t>(value, 0x1000); [[fallthrough]];
    case Segment::kScratchBase:
    case Segment::kSramBase:
    case Segment::kSramSize: value &= ~3u; break;
    // SDRAM values are rounded down to a multiple of 8, the others to a multiple of 4: 0x1f
    // becomes 0x18 here but 0x1c for SRAM.
    case Segment::kSdramBase:
    case Segment::kSdramSize: value &= ~7u; break;
    }
    return Format("0x%.8x", value);
}

std::string NormaliseFillPattern(const std::string& text)
{
    return Format("0x%.8x", ReadHex(text));
}

// Gives all images of one chip the same memory segments. The fields are public, but writing them
// directly would bypass the setters that mark an image for relinking.
void CopySegmentsToChip(CBuildSettings& settings, const CLinkerSettings& from)
{
    for (auto& image : settings.linker_targets) {
        if (image.get() == &from || image->GetChip() != from.GetChip())
            continue;
        image->SetScratchBase(from.scratch_base);
        image->SetScratchSize(from.scratch_size);
        image->SetSramBase(from.sram_base);
        image->SetSramSize(from.sram_size);
        image->SetSdramBase(from.sdram_base);
        image->SetSdramSize(from.sdram_size);
    }
}

bool EngineRowEnabled(const CBuildSettings& settings, const CLinkerSettings& image, int engine,
                      const CListSettings* target)
{
    if (!target)
        return false;
    // An engine that another image of the same chip already links is not offered again. The image
    // itself is left out, so its own choice can still be undone.
    for (const auto& other : settings.linker_targets)
        if (other.get() != &image && other->GetChip() == image.GetChip() && other->LinksEngine(engine))
            return false;
    // An assembler target without a root file could only fail to build. The cast gives null for a
    // C target, which needs no root and passes.
    auto* assembler = dynamic_cast<const CAssemblerSettings*>(target);
    return !assembler || assembler->GetRootFile() != nullptr;
}

std::string UofEditedName(const std::string& text)
{
    // Any dot counts as an extension: "image" becomes "image.uof", but "image.v2" stays as it is.
    return text.find('.') == std::string::npos ? text + ".uof" : text;
}

std::string CutTrailingBlanks(const std::string& text)
{
    size_t end = text.find_last_not_of(" \t");
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

std::string UofAddedName(const std::string& text)
{
    return GetPathFileTitle(text) + ".uof";
}

std::string CSourceEditedName(const std::string& text)
{
    // The added extension is that of a list file, which is what a C target produces.
    return text.find('.') == std::string::npos ? text + ".list" : text;
}

// The relative path is filled in even when the file is refused, so the caller must look at the
// result before using it.
NewListFile CheckNewListFile(const CBuildSettings& settings, const std::string& path, std::string& relative)
{
    // Targets keep their outputs relative to the project folder, so the path has to be converted
    // before the search can match.
    relative = MakeRelativePath(path, settings.ProjectDirectory());
    if (settings.FindTargetByOutput(relative))
        return NewListFile::kInUse;
    // The build replaces a target's list file; a file it would never
    // replace must not be taken for one.
    if (!IsReplaceableOutput(path, OutputKind::kListing, settings.project))
        return NewListFile::kNotAnOutput;
    return NewListFile::kAccepted;
}

void SortByFileName(std::vector<CSourceFile*>& files)
{
    // The stable sort keeps files with the same name in their earlier order.
    std::stable_sort(files.begin(), files.end(), [](const CSourceFile* a, const CSourceFile* b) {
        return a->GetFileName() < b->GetFileName();
    });
}

// Splits the sources for a two-sided choice: with a.c and b.c in the project and b.c in the
// target, left gets a.c and right gets b.c. Right is a copy, so sorting it leaves the target's own
// order alone.
void CompilerSourceLists(const CProject& project, const CCompilerSettings& target,
                         std::vector<CSourceFile*>& left, std::vector<CSourceFile*>& right)
{
    left.clear();
    right = target.sources;
    for (const auto& file : project.CSourceFiles()) {
        if (GetPathExtension(file->GetAbsolutePath()) != ".c")
            continue;
        // Compares record addresses, not names, so files of the same name in different folders
        // stay distinct.
        if (std::find(right.begin(), right.end(), file.get()) != right.end())
            continue;
        left.push_back(file.get());
    }
    SortByFileName(left);
    SortByFileName(right);
}
