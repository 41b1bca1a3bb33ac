// The Build Settings sheet's rules, without windows: which revisions the
// lists offer, how the include folders and the defines the user typed are
// taken back, the linker page's file names, engine rows, fill pattern and
// reserved segments, the in-place list editors' names, and the Compiler
// Sources dialog's two lists.
#pragma once

#include <string>
#include <vector>

class CBuildSettings;
class CCompilerSettings;
class CLinkerSettings;
class CListSettings;
class CProject;
class CSourceFile;

// ---- General page -----------------------------------------------------------------

// The revisions offered: 0, 1 and 3, and 5 with the later revisions' definitions.
std::vector<int> RevisionValues(bool later_revisions);
// The minimum's list: every value not above the maximum (all of them for
// "no limit", -1). The maximum's: every value not below the minimum, then -1.
std::vector<int> MinimumRevisionChoices(const std::vector<int>& values, int maximum);
std::vector<int> MaximumRevisionChoices(const std::vector<int>& values, int minimum);
// A revision as the lists show it; -1 reads "no limit".
std::string RevisionText(int revision);

// The folders as the list editor holds them, taken back into the stored
// list. The same folders in the same order (empty entries left out) change
// nothing; otherwise each entry is stored trimmed, ending with "/" and
// relative to the project folder. True when the stored list changed.
bool TakeBackIncludeFolders(std::vector<std::string>& stored, const std::vector<std::string>& edited,
                            const std::string& project_dir);

// ---- defines ------------------------------------------------------------------------

// As the edit shows them: joined with ", ".
std::string JoinDefines(const std::vector<std::string>& defines);
// As the edit gives them back: the text cut at every comma, each piece
// trimmed; a piece before a comma counts even when empty, the rest after
// the last comma only when it is not.
std::vector<std::string> SplitDefines(const std::string& text);

// ---- Linker page ----------------------------------------------------------------------

// An image name holding one of \ / : ? " < > | * is refused.
bool HasForbiddenFileCharacters(const std::string& name);
// The refusal's text.
std::string ForbiddenFileCharactersMessage();
// The question for an image that links no engine.
std::string NoEngineSelectedQuestion(const std::string& image_name);

enum class Segment { kScratchBase, kScratchSize, kSramBase, kSramSize, kSdramBase, kSdramSize };
// An edit's text read as hexadecimal and written as "0x%.8x": the scratch
// and SRAM values rounded down to a multiple of 4 (the scratch size at most
// 0x1000), the SDRAM values to a multiple of 8.
std::string NormaliseSegment(Segment segment, const std::string& text);
// The custom fill pattern: read as hexadecimal, written as "0x%.8x".
std::string NormaliseFillPattern(const std::string& text);
// The segments of one image given to every image of its chip.
void CopySegmentsToChip(CBuildSettings& settings, const CLinkerSettings& from);

// Whether an engine's check box can be used: the row names a target, no
// other image of the chip links the engine, and an assembler target has
// its root file.
bool EngineRowEnabled(const CBuildSettings& settings, const CLinkerSettings& image, int engine,
                      const CListSettings* target);

// ---- the list editors ----------------------------------------------------------------

// An image name typed in place: ".uof" added when it has no ".".
std::string UofEditedName(const std::string& text);
// A name without its trailing blanks.
std::string CutTrailingBlanks(const std::string& text);
// A new image's name: the file's title and ".uof".
std::string UofAddedName(const std::string& text);
// A source entry typed in place: ".list" added when it has no ".".
std::string CSourceEditedName(const std::string& text);

// ---- the list file of a new target -----------------------------------------------------

enum class NewListFile { kAccepted, kInUse, kNotAnOutput };
// A list file chosen for a new target: refused when a target uses it
// already, or when a file of that name exists that the build would never
// replace (a project source, a script, a file that is no listing). The
// path is given absolute; relative is its form against the project folder.
NewListFile CheckNewListFile(const CBuildSettings& settings, const std::string& path, std::string& relative);

// ---- Compiler Sources dialog -----------------------------------------------------------

// The project's ".c" sources not yet compiled by the target (left) and the
// target's sources (right), each sorted by file name.
void CompilerSourceLists(const CProject& project, const CCompilerSettings& target,
                         std::vector<CSourceFile*>& left, std::vector<CSourceFile*>& right);
void SortByFileName(std::vector<CSourceFile*>& files);
