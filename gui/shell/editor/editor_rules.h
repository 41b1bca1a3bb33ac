// The editors' rules without windows: the document types and what a path
// opens as, the title's modified mark, a new text document's save name,
// how far a view scrolls to show its caret, the word under a point and
// where the manuals live.
#pragma once

#include <string>
#include <vector>

// The document classes a file opens as.
enum class DocKind { kMicrocode, kCSource, kText };

// One registered document type: its template string's seven fields.
struct CDocType {
    int id = 0;
    DocKind kind = DocKind::kText;
    std::string doc_name;     // "Source"
    std::string new_name;     // "Source File"
    std::string filter_name;  // "Source Files (*.uc)"
    std::string extension;    // ".uc"
    std::string type_id;      // "QNVUC"
    std::string type_name;    // "QNV7700 Source File"
};

// The types in the order they are registered (which also orders the Open
// dialog's filters): text, microcode, C source, header, script. A header
// is a C document only while the compiler is installed.
std::vector<CDocType> DocumentTypes(bool compiler_installed);
// The type whose extension the path has (exactly); a file of another
// extension opens as text.
CDocType DocTypeForPath(const std::string& path, bool compiler_installed);
// "Text Files (*.txt)|*.txt|...|All Files (*.*)|*.*||".
std::string OpenFilter(const std::vector<CDocType>& types);

// The extension of a path is exactly ".uc", ".ind" or ".c".
bool IsMicrocodeSourcePath(const std::string& path);
bool IsScriptFilePath(const std::string& path);
bool IsCSourceFilePath(const std::string& path);

// A modified document's title ends with one " *"; an unmodified one is cut
// before its first " *".
std::string TitleMark(const std::string& title, bool modified);

// The name offered for saving a document that has no path: its title cut
// before the first blank, '#', '%', ';', '/' or '\', and the extension.
std::string SaveFileName(const std::string& title, const std::string& extension);

// How far to scroll so that the caret shows: lines down (negative up) and
// columns right (negative left). The caret is at (x, y) in the view's
// pixels, the text area runs from left, top to right, bottom (exclusive).
struct CScrollAmounts {
    int lines = 0;
    int columns = 0;
};
CScrollAmounts ScrollAmounts(int caret_x, int caret_y, int line_height, int char_width, int left, int top,
                             int right, int bottom);

// Letters, digits, '$', '@' and '_'.
bool IsEditorWordChar(char c);
// The word around the column of a line: the character there must be a
// word character, the word runs over word characters both ways, and a
// word followed by '#' (a label) is none.
bool WordAt(const std::string& line, int column, std::string& word);

// The manuals' folder: the program folder's parent and "documentation/";
// false when the program folder has no parent.
bool DocumentationFolder(const std::string& program_folder, std::string& folder);
